// Reads through the stream table against the C library and plain read() on the same files.
//   whole-file reads of 1,000 small files (1 to 64 KiB): stream table (archive-aware set,
//   no archive present) vs fopen/fread
//   sequential reads of a 100 MB file, opened once: direct and threaded streams vs read()
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/memory.h"
#include "media/file/archive_reader.h"
#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "tests/support/temp_folder.h"

namespace file_stream_bench {

using namespace ZiDiv;

constexpr int kSmallFiles = 1000;
constexpr std::size_t kBigFileBytes = 100 * 1000 * 1000;
constexpr std::size_t kChunkBytes = 1 << 20;

std::vector<std::string> g_names;
std::vector<std::u16string> g_wide_names;
std::vector<char> g_buffer(64 * 1024);
std::vector<char> g_chunk(kChunkBytes);

void CreateFiles(const testsupport::TempFolder& folder) {
  std::mt19937 random(1);
  std::string bytes(64 * 1024, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (int i = 0; i < kSmallFiles; ++i) {
    std::size_t size = 1024 + random() % (63 * 1024 + 1);
    std::string name = "Data/Picture/pic" + std::to_string(i) + ".png";
    folder.Write(name, std::string_view(bytes).substr(0, size));
    g_names.push_back(name);
    g_wide_names.emplace_back(name.begin(), name.end());
  }
  std::FILE* big = std::fopen((folder.path() / "big.bin").c_str(), "wb");
  std::string block(kChunkBytes, '\0');
  for (char& c : block) c = static_cast<char>(random());
  for (std::size_t done = 0; done < kBigFileBytes; done += block.size()) {
    std::fwrite(block.data(), 1, std::min(block.size(), kBigFileBytes - done), big);
  }
  std::fclose(big);
}

void SmallFilesStreamTable(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    for (const std::u16string& name : g_wide_names) {
      StreamHandle stream = CallStreamOpen(name.c_str(), 0, 1, 0);
      CallStreamSeek(stream, 0, kSeekFromEnd);
      std::int64_t size = CallStreamTell(stream);
      CallStreamSeek(stream, 0, kSeekFromStart);
      total += CallStreamRead(g_buffer.data(), 1, static_cast<std::size_t>(size), stream);
      CallStreamClose(stream);
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void SmallFilesFread(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) {
    for (const std::string& name : g_names) {
      std::FILE* file = std::fopen(name.c_str(), "rb");
      std::fseek(file, 0, SEEK_END);
      long size = std::ftell(file);
      std::fseek(file, 0, SEEK_SET);
      total += std::fread(g_buffer.data(), 1, static_cast<std::size_t>(size), file);
      std::fclose(file);
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

// The file is opened once; each pass reads it from the start to the end in 1 MiB reads.
void BigFileStream(benchmark::State& state, int cache, int async) {
  std::size_t total = 0;
  StreamHandle stream = PlainStreamOpen(u"big.bin", cache, 1, async);
  for (auto _ : state) {
    PlainStreamSeek(stream, 0, kSeekFromStart);
    while (std::size_t got = PlainStreamRead(g_chunk.data(), 1, g_chunk.size(), stream)) total += got;
  }
  PlainStreamClose(stream);
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void BigFileDirect(benchmark::State& state) { BigFileStream(state, 0, 0); }
void BigFileThreaded(benchmark::State& state) { BigFileStream(state, 1, 0); }

void BigFileRead(benchmark::State& state) {
  std::size_t total = 0;
  int file = open("big.bin", O_RDONLY);
  for (auto _ : state) {
    lseek(file, 0, SEEK_SET);
    while (true) {
      ssize_t got = read(file, g_chunk.data(), g_chunk.size());
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
  }
  close(file);
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

BENCHMARK(SmallFilesStreamTable)->Unit(benchmark::kMillisecond);
BENCHMARK(SmallFilesFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BigFileDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BigFileThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BigFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time per iteration of every run, for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the median stands for the benchmark.
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      const double time = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[run.run_name.function_name] = time;
        medians_[run.run_name.function_name] = true;
      } else if (run.run_type == Run::RT_Iteration && !medians_[run.run_name.function_name]) {
        times_[run.run_name.function_name] = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& peer) const {
    auto a = times_.find(ours);
    auto b = times_.find(peer);
    if (a == times_.end() || b == times_.end() || a->second <= 0) return;
    std::printf("%-48s time ratio %.3f  throughput ratio %.3f\n", what, a->second / b->second,
                b->second / a->second);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

}  // namespace file_stream_bench

int main(int argc, char** argv) {
  namespace b = file_stream_bench;
  // Runs of the three big-file readers are interleaved, so that the page cache and the clock
  // speed of the moment weigh on each alike; flags given on the command line still win.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=9";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, repetitions, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  // Reads go through the archive-aware set, as in a game: every open looks for archives that
  // stand for the folders of its path ("Data.VAV", "Data/Picture.VAV", ...), none of which
  // exists here.
  ZiDiv::SetArchivePriority(0);
  ZiDiv::EnableArchiveAccess(1);
  // A running library always holds blocks in both heaps (handle tables, images), so the heaps
  // keep their regions; without these, every open and close would map and unmap a region.
  void* small_block = ZIDIV_ALLOC(64);
  void* large_block = ZIDIV_ALLOC(1 << 20);
  const std::filesystem::path previous = std::filesystem::current_path();
  {
    testsupport::TempFolder folder;
    b::CreateFiles(folder);
    std::filesystem::current_path(folder.path());
    b::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("small files, stream table / fopen+fread", "SmallFilesStreamTable", "SmallFilesFread");
    reporter.PrintRatio("100 MB, direct stream / read()", "BigFileDirect", "BigFileRead");
    reporter.PrintRatio("100 MB, threaded stream / read()", "BigFileThreaded", "BigFileRead");
    std::filesystem::current_path(previous);
  }
  ZIDIV_FREE(large_block);
  ZIDIV_FREE(small_block);
  benchmark::Shutdown();
  return 0;
}
