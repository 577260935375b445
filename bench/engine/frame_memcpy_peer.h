#pragma once
// The peer of the frame benchmarks: a memcpy of one whole frame of the given bytes per
// iteration, measured in the same run as the frame it stands beside.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_support {

inline void CopyFramesWithMemcpy(benchmark::State& state, size_t frame_bytes) {
  std::vector<uint8_t> from(frame_bytes, 0x5A), to(frame_bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), frame_bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame_bytes));
}

}  // namespace bench_support
