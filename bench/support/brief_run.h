#pragma once
// The brief run that CI makes of every benchmark program, only to see that each still runs
// whole against its peer: OSTEL_BENCH_BRIEF set (and not "0") in the environment, with
// --benchmark_min_time=0 --benchmark_repetitions=1 on the command line. Benchmarks that fix
// their own time, repetitions or workload take them from here, so that a brief run does the
// least Google Benchmark allows; every other run is unchanged.
#include <cstdlib>

namespace bench_support {

inline bool BriefRun() {
  static const bool brief = [] {
    const char* value = std::getenv("OSTEL_BENCH_BRIEF");
    return value != nullptr && value[0] != 0 && !(value[0] == '0' && value[1] == 0);
  }();
  return brief;
}

// The least time a benchmark runs; in a brief run the shortest Google Benchmark takes (one
// iteration: it must be above 0).
inline double MinTime(double seconds) { return BriefRun() ? 1e-9 : seconds; }

inline int Repetitions(int count) { return BriefRun() ? 1 : count; }

// A fixed amount of work (frames, waits, events, bytes): full, or brief in a brief run.
inline int Amount(int full, int brief) { return BriefRun() ? brief : full; }

}  // namespace bench_support
