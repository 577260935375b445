// System values read and written through the variable store (plain fields, limited stores and
// computed reads), against reading and writing the same system-state fields directly with the
// same limits. Compare the items-per-second figures of the pair.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "engine/events/system_values.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace system_values_bench {

constexpr int32_t kRounds = 100;  // each round: 5 reads and 5 stores
constexpr int32_t kOperationsPerRound = 10;

engine::Engine& Wired() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

void BM_SystemValuesThroughStore(benchmark::State& state) {
  Wired();
  engine::VariableStore& store = engine::GetVariableStore();
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kRounds; ++k) {
      store.SetNumber(9000009, k);            // plain field
      store.SetNumber(9000015, k - 50);       // at least 1
      store.SetNumber(9000129, k * 200);      // limited to 0..10,000
      store.SetNumber(9000131, k * 5000);     // limited to +-99,999
      store.SetNumber(9000061, k);            // plain field of a list
      sum += store.GetNumber(9000009);
      sum += store.GetNumber(9000015);
      sum += store.GetNumber(9000129);
      sum += store.GetNumber(9000116);        // computed: screen width / resolution factor
      sum += store.GetNumber(9000118);        // computed: tile size
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * kOperationsPerRound);
}
BENCHMARK(BM_SystemValuesThroughStore);

void BM_SystemStateFieldsDirect(benchmark::State& state) {
  Wired();
  engine::SystemState& system = engine::GetSystemState();
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kRounds; ++k) {
      system.message_value_a = k;
      system.key_repeat_delay = std::max(k - 50, 1);
      system.character_values[0] = std::clamp(k * 200, 0, 10000);
      system.scroll_values[0] = std::clamp(k * 5000, -99999, 99999);
      system.fog[0] = k;
      benchmark::ClobberMemory();
      sum += system.message_value_a;
      sum += system.key_repeat_delay;
      sum += system.character_values[0];
      sum += engine::ScreenWidth() / engine::WindowScaleAtLeastOne();
      sum += engine::TileSize();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * kOperationsPerRound);
}
BENCHMARK(BM_SystemStateFieldsDirect);

}  // namespace system_values_bench

namespace system_values_bench {

void BM_SystemValueFunctionsOnly(benchmark::State& state) {
  Wired();
  int64_t sum = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < kRounds; ++k) {
      engine::SetSystemValue(9, k);
      engine::SetSystemValue(15, k - 50);
      engine::SetSystemValue(129, k * 200);
      engine::SetSystemValue(131, k * 5000);
      engine::SetSystemValue(61, k);
      sum += engine::GetSystemValue(9);
      sum += engine::GetSystemValue(15);
      sum += engine::GetSystemValue(129);
      sum += engine::GetSystemValue(116);
      sum += engine::GetSystemValue(118);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRounds * kOperationsPerRound);
}
BENCHMARK(BM_SystemValueFunctionsOnly);

}  // namespace system_values_bench
