// 1,000 plain variable operations (a set entry += a set entry) run through the interpreter's
// dispatcher, against the same arithmetic (64-bit, limited to +-2,000,000,000) as a plain loop
// over a vector of int32. Compare the items-per-second figures of the pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/scene_state.h"

namespace dispatcher_bench {

constexpr int32_t kOperations = 1000;
constexpr int32_t kEntries = 5000;

// The operation k: target and source entries.
int32_t TargetOf(int32_t k) { return (k * 37) % kEntries; }
int32_t SourceOf(int32_t k) { return (k * 101 + 7) % kEntries; }

engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

void BM_DispatcherVariableOperations(benchmark::State& state) {
  Wired();
  engine::VariableStore& store = engine::GetVariableStore();
  store.variableSets[0].assign(kEntries, 1);
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.Resize(1);
  std::vector<engine::EventCommand>& list = commons.events[0].commands;
  list.clear();
  for (int32_t k = 0; k < kOperations; ++k) {
    // Target += operand 1 + 0 (operand 2 a plain number).
    list.emplace_back(std::vector<int32_t>{121, 2000000 + TargetOf(k), 2000000 + SourceOf(k), 0, 0x8 | 0x100});
  }
  list.emplace_back(std::vector<int32_t>{engine::kEndOfList});
  engine::GetSceneState().scene_index = 1;
  const engine::InterpreterHandle interpreter = engine::EventInterpreter::Make(false);
  for (auto _ : state) {
    interpreter->StartCommonEvent(0, -1);
    engine::GetEventRunState().step_counter = 0;
    interpreter->ExecuteCommands();
  }
  benchmark::DoNotOptimize(store.variableSets[0][0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kOperations);
}
BENCHMARK(BM_DispatcherVariableOperations);

void BM_PlainLoopPeer(benchmark::State& state) {
  std::vector<int32_t> values(kEntries, 1);
  std::vector<int32_t> targets, sources;
  for (int32_t k = 0; k < kOperations; ++k) {
    targets.push_back(TargetOf(k));
    sources.push_back(SourceOf(k));
  }
  for (auto _ : state) {
    for (int32_t k = 0; k < kOperations; ++k) {
      const int64_t sum = int64_t{values[static_cast<size_t>(targets[static_cast<size_t>(k)])]} +
                          (int64_t{values[static_cast<size_t>(sources[static_cast<size_t>(k)])]} + 0);
      values[static_cast<size_t>(targets[static_cast<size_t>(k)])] =
          static_cast<int32_t>(std::clamp<int64_t>(sum, -2000000000, 2000000000));
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(values[0]);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kOperations);
}
BENCHMARK(BM_PlainLoopPeer);

}  // namespace dispatcher_bench
