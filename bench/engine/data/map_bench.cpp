// Loading a 500 x 500 map with 1,000 events and 10,000 commands (read and parse, and the parse
// alone, into the record that held the map before as play does, and into a fresh one),
// against reading the same file's bytes through the same whole-file read. Compare the times
// against the peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/map_data.h"
#include "engine/game/engine.h"
#include "tests/support/map_writer.h"
#include "tests/support/temp_folder.h"

namespace map_bench {

constexpr char kMapName[] = "MapData/Bench.mps";

testsupport::MapContent BigMap() {
  testsupport::MapContent content;
  content.name = "Benchmark";
  content.width = 500;
  content.height = 500;
  content.cells.resize(3 * 500 * 500);
  for (size_t i = 0; i < content.cells.size(); ++i) content.cells[i] = static_cast<int32_t>(i % 4096);
  for (int32_t id = 0; id < 1000; ++id) {
    testsupport::MapEventContent event;
    event.id = (id * 7919) % 1000;  // stored out of order
    event.name = "EV" + std::to_string(id);
    event.x = id % 500;
    event.y = id / 2;
    event.pages[0].graphic_file = "CharaChip/people.png";
    event.pages[0].route.steps = {{1, {}, std::nullopt}, {44, {2, 3}, "a"}};
    event.pages[0].commands.resize(10);
    for (int k = 0; k < 10; ++k) {
      testsupport::CommandContent& command = event.pages[0].commands[k];
      command.arguments = {101 + k, k, 2000000 + k, 0};
      command.indent = static_cast<int8_t>(k % 3);
      if (k % 2 == 0) command.strings = {"Hello, traveller. The inn is to the east."};
    }
    content.events.push_back(event);
  }
  return content;
}

// The engine whose records (the data root among them) the map load reads, built once.
engine::Engine& Records() {
  static engine::Engine* const engine = new engine::Engine;
  return *engine;
}

class MapFixture : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    Records();
    engine::SetExecutableFolder(Folder().path().string());
  }
  void TearDown(benchmark::State&) override { engine::SetExecutableFolder(""); }

 private:
  // Written once for every benchmark of the run, and removed when the run ends.
  static const testsupport::TempFolder& Folder() {
    static const testsupport::TempFolder folder;
    static const bool written = [] {
      folder.Write(std::string("Data/") + kMapName, testsupport::WriteMap(BigMap()));
      return true;
    }();
    (void)written;
    return folder;
  }
};

BENCHMARK_DEFINE_F(MapFixture, LoadMap)(benchmark::State& state) {
  engine::MapData map;
  for (auto _ : state) {
    if (!map.Load(kMapName)) state.SkipWithError("map not read");
    benchmark::DoNotOptimize(map.events.data());
  }
  state.counters["events"] = static_cast<double>(map.events.size());
}
BENCHMARK_REGISTER_F(MapFixture, LoadMap)->Unit(benchmark::kMillisecond);

// The parse alone, from the file's bytes already in memory (the copy into the data cursor is
// not timed).
BENCHMARK_DEFINE_F(MapFixture, ParseMap)(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  engine::LoadWholeFile(engine::DataFolderPath() + kMapName, bytes);
  engine::MapData map;
  for (auto _ : state) {
    state.PauseTiming();
    engine::DataCursor().Attach(bytes);
    state.ResumeTiming();
    if (!map.LoadFromDataCursor(kMapName)) state.SkipWithError("map not read");
    benchmark::DoNotOptimize(map.events.data());
  }
}
BENCHMARK_REGISTER_F(MapFixture, ParseMap)->Unit(benchmark::kMillisecond);

// The parse into a record that never held a map (made and destroyed outside the timing), as
// the first map of a run is read: every list is allocated afresh.
BENCHMARK_DEFINE_F(MapFixture, ParseMapFresh)(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  engine::LoadWholeFile(engine::DataFolderPath() + kMapName, bytes);
  auto map = std::make_unique<engine::MapData>();
  for (auto _ : state) {
    state.PauseTiming();
    map = std::make_unique<engine::MapData>();
    engine::DataCursor().Attach(bytes);
    state.ResumeTiming();
    if (!map->LoadFromDataCursor(kMapName)) state.SkipWithError("map not read");
    benchmark::DoNotOptimize(map->events.data());
  }
}
BENCHMARK_REGISTER_F(MapFixture, ParseMapFresh)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(MapFixture, ReadFileBytesPeer)(benchmark::State& state) {
  const std::string path = engine::DataFolderPath() + kMapName;
  size_t size = 0;
  for (auto _ : state) {
    // A fresh buffer each time, as every map load has.
    std::vector<uint8_t> bytes;
    if (engine::LoadWholeFile(path, bytes) != engine::FileLoad::kLoaded) state.SkipWithError("not read");
    benchmark::DoNotOptimize(bytes.data());
    size = bytes.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK_REGISTER_F(MapFixture, ReadFileBytesPeer)->Unit(benchmark::kMillisecond);

}  // namespace map_bench

BENCHMARK_MAIN();
