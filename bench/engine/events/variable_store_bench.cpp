// Variable-store reads and stores over a mix of id kinds (variable sets, map-event and
// common-event self variables, literals and database cells) against indexing a plain vector
// of int32 with the same sequence. Compare the items-per-second figures of each pair.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/data/database.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"

namespace variable_store_bench {

constexpr size_t kIds = 4096;

struct Mix {
  std::vector<int32_t> ids;
  std::vector<int32_t> indexes;  // the peer's positions, one per id
};

// The engine whose records the benchmarks use, built once.
engine::Engine& Records() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

// kind 0 to 4: only that kind of id; 5: all five in turn.
Mix MakeMix(int kind) {
  Records();
  engine::Database& user = engine::UserDatabase();
  if (user.TypeCount() == 0) {
    user.type_data.emplace_back();
    user.type_data[0].item_kinds = {1000, 1001, 1002};
    user.types.emplace_back();
    user.SetDataCount(0, 100);
  }
  Mix mix;
  uint32_t state = 99;
  for (size_t k = 0; k < kIds; ++k) {
    state = state * 1664525u + 1013904223u;
    const int32_t r = static_cast<int32_t>(state >> 8);
    int32_t id = 0;
    switch (kind < 5 ? static_cast<size_t>(kind) : k % 5) {
      case 0: id = 2000000 + r % 5000; break;                          // normal variables
      case 1: id = 1000000 + (r % 500) * 10 + r % 10; break;           // map-event self variables
      case 2: id = 15000000 + (r % 4) * 100 + r % 5; break;            // common self variables
      case 3: id = r % 1000; break;                                    // literals
      default: id = 1000000000 + (r % 100) * 100 + r % 3; break;       // user database cells
    }
    mix.ids.push_back(id);
    mix.indexes.push_back(r % 5000);
  }
  return mix;
}

// A store whose normal variables number 5,000 and whose map 1 holds 500 events.
engine::VariableStore& MakeStore() {
  engine::VariableStore& store = Records().records().variable_store;
  store.variableSets[0].assign(5000, 1);
  store.commonSelfValues = engine::CommonSelfValues::FromLists(std::vector<std::vector<int32_t>>(4, std::vector<int32_t>(100, 2)));
  store.mapOverride = 1;
  store.SetNumber(1004999, 3);
  return store;
}

void BM_VariableStoreGetSet(benchmark::State& state) {
  const Mix mix = MakeMix(static_cast<int>(state.range(0)));
  engine::VariableStore& store = MakeStore();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t id : mix.ids) {
      store.mapOverride = 1;
      const int32_t value = store.GetNumber(id);
      sum += value;
      store.mapOverride = 1;
      store.SetNumber(id, value + 1);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIds));
}
// 0 normal variables, 1 map-event self variables, 2 common self variables, 3 literals,
// 4 user database cells, 5 the mix.
BENCHMARK(BM_VariableStoreGetSet)->DenseRange(0, 5);

void BM_PlainVectorPeer(benchmark::State& state) {
  const Mix mix = MakeMix(5);
  std::vector<int32_t> values(5000, 1);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int32_t index : mix.indexes) {
      const int32_t value = values[static_cast<size_t>(index)];
      sum += value;
      values[static_cast<size_t>(index)] = value + 1;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kIds));
}
BENCHMARK(BM_PlainVectorPeer);

}  // namespace variable_store_bench

BENCHMARK_MAIN();
