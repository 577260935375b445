// The debug window's save: the largest debug text the game keeps (16 MiB of short lines, each
// ending in "\r\n") made "\n"-ended, its escapes undone and written to "DebugLog.txt", against
// writing the same text to the same file as it is. Compare the times of the pair.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/support/temp_path.h"
#include "engine/data/file_helpers.h"
#include "engine/game/engine.h"
#include "engine/shell/error_report.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/service_fakes.h"

namespace debug_log_bench {

// The engine's services wired as in play; the fakes below stand in for the report, the opening
// of the file and nothing else.
engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

std::string LargestText() {
  std::string text;
  text.reserve(engine::kDebugTextLimit);
  while (text.size() + 4 <= engine::kDebugTextLimit) text += "ab\r\n";
  return text;
}

// A folder of this process's own, the current one while it lives.
struct Folder {
  Folder() : path(bench_support::ProcessTempPath("debug_log_bench")), before(std::filesystem::current_path()) {
    std::filesystem::create_directories(path);
    std::filesystem::current_path(path);
  }
  ~Folder() {
    std::filesystem::current_path(before);
    std::filesystem::remove_all(path);
  }
  const std::filesystem::path path, before;
};

void BM_SaveDebugLog(benchmark::State& state) {
  Wired();
  const Folder folder;
  data_test_support::RecordedServices services;
  testsupport::ScriptedShellNeighbours neighbours;
  testsupport::ScriptedShellPlatform platform;
  int opened = 0;
  platform.open_with_associated_program = [&opened](const std::string&) { ++opened; };
  const std::string text = LargestText();
  for (auto _ : state) {
    engine::DebugText() = text;
    engine::SaveDebugLog();
  }
  if (opened != static_cast<int>(state.iterations())) state.SkipWithError("the log was not saved");
  engine::DebugText().clear();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SaveDebugLog)->Unit(benchmark::kMillisecond);

void BM_WriteTheSameTextPeer(benchmark::State& state) {
  Wired();
  const Folder folder;
  data_test_support::RecordedServices services;
  const std::string text = LargestText();
  for (auto _ : state) {
    if (!engine::WriteTextFile(text, "DebugLog.txt")) state.SkipWithError("the text was not written");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteTheSameTextPeer)->Unit(benchmark::kMillisecond);

}  // namespace debug_log_bench

BENCHMARK_MAIN();
