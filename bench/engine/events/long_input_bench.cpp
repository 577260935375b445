// Work that grows with long event data, each against a peer that only reads the same data once:
// the preparation pass over a common event of N number branches followed by their case markers
// and N label jumps over N loops (against copying that list), at N and 4 N; and the string
// branch's "contains" over 4 MiB repeating one byte with a search text of 64 KiB of the byte and
// one other (against finding that other byte in the text); and the backslash collapse of a
// graphic or save name over a text that is one run of 1 MiB or 4 MiB of backslashes (against
// copying that text). The pass's items per second stay about the same from N to 4 N, the
// search's bytes per second stay within a small factor of its peer's, and the collapse's bytes
// per second stay about the same from 1 MiB to 4 MiB (a collapse that grows with the square of
// the run's length takes seconds for the first).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/scene_state.h"

namespace long_input_bench {

engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// N branches on a normal variable, then their case markers; N jumps to one label past N
// endless loops.
std::vector<engine::EventCommand> LongList(int32_t n) {
  std::vector<engine::EventCommand> list;
  for (int32_t k = 0; k < n; ++k) list.emplace_back(std::vector<int32_t>{111, 1, 2000001, 5, 16});
  for (int32_t k = 0; k < n; ++k) list.emplace_back(std::vector<int32_t>{401, 1});
  for (int32_t k = 0; k < n; ++k) {
    engine::EventCommand jump(std::vector<int32_t>{213});
    jump.strings = {"L"};
    list.push_back(jump);
  }
  for (int32_t k = 0; k < n; ++k) {
    list.emplace_back(std::vector<int32_t>{170});
    list.emplace_back(std::vector<int32_t>{498});
  }
  engine::EventCommand label(std::vector<int32_t>{212});
  label.strings = {"L"};
  list.push_back(label);
  list.emplace_back(std::vector<int32_t>{engine::kEndOfList});
  return list;
}

void BM_PreparationPassOverLongList(benchmark::State& state) {
  Wired();
  const std::vector<engine::EventCommand> list = LongList(static_cast<int32_t>(state.range(0)));
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.Resize(1);
  engine::GetVariableStore().ResizeSets();
  for (auto _ : state) {
    state.PauseTiming();
    commons.events[0].commands = list;
    state.ResumeTiming();
    engine::GetVariableStore().PrepareCommonEvents();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_PreparationPassOverLongList)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ListCopyPeer(benchmark::State& state) {
  const std::vector<engine::EventCommand> list = LongList(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<engine::EventCommand> copy = list;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
}
BENCHMARK(BM_ListCopyPeer)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

constexpr size_t kSearch = 64 * 1024;

void BM_StringBranchContainsOverRepeatingText(benchmark::State& state) {
  Wired();
  const auto text_bytes = static_cast<size_t>(state.range(0));
  engine::VariableStore& store = engine::GetVariableStore();
  store.stringVariables.assign(2, std::string());
  store.stringVariables[0].assign(text_bytes, 'a');
  store.stringVariables[1].assign(kSearch, 'a');
  store.stringVariables[1] += 'b';
  engine::GetSceneState().scene_index = 1;
  const std::vector<engine::EventCommand> list = {
      engine::EventCommand(std::vector<int32_t>{112, 1, (2 << 28) | (1 << 24) | 3000000, 3000001}),
      engine::EventCommand(std::vector<int32_t>{engine::kEndOfList})};
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  for (auto _ : state) {
    interpreter->StartOwnCopy(list, -1, -1);
    engine::GetEventRunState().step_counter = 0;
    interpreter->RunFrame();
  }
  if (interpreter->branchResults[0] != 0) state.SkipWithError("the search text was found");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text_bytes));
}
BENCHMARK(BM_StringBranchContainsOverRepeatingText)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_FindOtherBytePeer(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    const void* found = std::memchr(text.data(), 'b', text.size());
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindOtherBytePeer)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_CollapseOfOneLongBackslashRun(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), '\\');
  for (auto _ : state) {
    const std::string name = engine::CollapseBackslashes(text);
    if (name != "\\") state.SkipWithError("the run did not end as one backslash");
    benchmark::DoNotOptimize(name.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CollapseOfOneLongBackslashRun)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_CopyTextPeer(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), '\\');
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_CopyTextPeer)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace long_input_bench
