// The library's print engine against the C library's vsnprintf on a typical log line in UTF-8:
// a few integers, a text and a float. The ratio of the two times is the figure to watch.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "media/core/print.h"

namespace print_bench {

constexpr const char* kFormat = "%s: frame %d took %d ms (%5.2f%%), handle %08x, count %u\n";

int Library(char* buffer, int capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result =
      ZiDiv::CodeFormatVSnPrintf(65001, 0, 65001, 1200, buffer, capacity, format, arguments);
  va_end(arguments);
  return result;
}

int CLibrary(char* buffer, int capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vsnprintf(buffer, static_cast<size_t>(capacity), format, arguments);
  va_end(arguments);
  return result;
}

template <int (*Print)(char*, int, const char*, ...)>
void LogLine(benchmark::State& state) {
  char buffer[256];
  int frame = 12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Print(buffer, sizeof buffer, kFormat, "グラフィック読み込み", frame, 17, 93.75, 0x4F2A, 65535u));
    benchmark::ClobberMemory();
    ++frame;
  }
}

BENCHMARK_TEMPLATE(LogLine, Library)->Name("CodeFormatVSnPrintf/log_line");
BENCHMARK_TEMPLATE(LogLine, CLibrary)->Name("vsnprintf/log_line");

// Floating-point conversions alone, over values of every size from 1e-30 to 1e30.
template <int (*Print)(char*, int, const char*, ...)>
void Floats(benchmark::State& state) {
  char buffer[512];
  double values[64];
  double v = 1.234567e-30;
  for (double& value : values) {
    value = v;
    v *= 2.9e1;
  }
  size_t i = 0;
  for (auto _ : state) {
    const double value = values[i++ % 64];
    benchmark::DoNotOptimize(Print(buffer, sizeof buffer, "%g %.3f %e", value, value, value));
    benchmark::ClobberMemory();
  }
}

BENCHMARK_TEMPLATE(Floats, Library)->Name("CodeFormatVSnPrintf/floats");
BENCHMARK_TEMPLATE(Floats, CLibrary)->Name("vsnprintf/floats");

}  // namespace print_bench

BENCHMARK_MAIN();
