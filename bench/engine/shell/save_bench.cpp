// A save (copy of the live game, image built twice, scrambled, written beside the target,
// synced and renamed, the folder synced) against writing, syncing and renaming the same number
// of bytes, with and without the folder's sync; and a
// staged load (read, unscramble, parse and check into a staging state) against reading the same
// file and unscrambling it with a plain loop that draws every key from the generator in turn.
// The game holds ten variable sets of 10,000, 2,000 strings and a variable database of
// 100 entries of 100 numbers. Compare the times of each pair.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/runtime_random.h"
#include "engine/events/variable_store.h"
#include "engine/game/engine.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "tests/support/database_writer.h"
#include "tests/support/temp_folder.h"

namespace save_bench {

constexpr int kItems = 100;
constexpr int kEntries = 100;

struct Game {
  Game() {
    engine::SetExecutableFolder(folder.path().string());
    engine::SetDataRoot(folder.path().string() + "/Data/");
    testsupport::DbTypeDefinition type;
    type.name = "Cells";
    for (int i = 0; i < kItems; ++i) type.item_names.push_back("item" + std::to_string(i));
    folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({type}));

    engine::GetBasicData().texts[0] = "Bench";
    engine::VariableStore& store = engine::GetVariableStore();
    store.variableSets.assign(10, std::vector<int32_t>(10000));
    for (size_t s = 0; s < store.variableSets.size(); ++s) {
      for (size_t k = 0; k < 10000; ++k) store.variableSets[s][k] = static_cast<int32_t>(s * 100003 + k * 7);
    }
    store.stringVariables.clear();
    for (int k = 0; k < 2000; ++k) store.stringVariables.push_back("string variable number " + std::to_string(k));

    engine::Database& database = engine::VariableDatabase();
    database.type_data.assign(1, engine::DatabaseTypeData());
    engine::DatabaseTypeData& block = database.type_data[0];
    for (int i = 0; i < kItems; ++i) block.item_kinds.push_back(1000 + i);
    block.entries.assign(kEntries, engine::DatabaseData());
    for (int d = 0; d < kEntries; ++d) {
      for (int i = 0; i < kItems; ++i) block.entries[static_cast<size_t>(d)].numbers.push_back(d * 1000 + i);
    }
    database.types.assign(1, engine::DatabaseType());
  }
  ~Game() { engine::SetExecutableFolder(""); }

  engine::Engine engine;
  testsupport::TempFolder folder;
};

Game& TheGame() {
  static Game* const game = new Game;
  return *game;
}

void BM_Save(benchmark::State& state) {
  TheGame();
  for (auto _ : state) {
    if (!engine::GetSaveManager().Save(1, true)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

// The same bytes written to a new file, synced, closed and renamed over the target.
void BM_WriteSyncRenamePeer(benchmark::State& state) {
  Game& game = TheGame();
  engine::GetSaveManager().Save(1, true);
  const std::string target = (game.folder.path() / "Save/SaveData01.sav").string();
  const std::string temp = (game.folder.path() / "Save/peer.tmp").string();
  const std::string bytes = game.folder.Read("Save/SaveData01.sav");
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    const int file = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    ::fsync(file);
    ::close(file);
    std::rename(temp.c_str(), target.c_str());
  }
}
BENCHMARK(BM_WriteSyncRenamePeer)->Unit(benchmark::kMillisecond);

// The same, and the folder synced after the rename, as a save must for its new name to last.
void BM_WriteSyncRenameSyncFolderPeer(benchmark::State& state) {
  Game& game = TheGame();
  engine::GetSaveManager().Save(1, true);
  const std::string folder = (game.folder.path() / "Save").string();
  const std::string target = folder + "/SaveData01.sav";
  const std::string temp = folder + "/peer.tmp";
  const std::string bytes = game.folder.Read("Save/SaveData01.sav");
  for (auto _ : state) {
    const int file = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
    ::fsync(file);
    ::close(file);
    std::rename(temp.c_str(), target.c_str());
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(handle);
    ::close(handle);
  }
}
BENCHMARK(BM_WriteSyncRenameSyncFolderPeer)->Unit(benchmark::kMillisecond);

void BM_StagedLoad(benchmark::State& state) {
  TheGame();
  engine::GetSaveManager().Save(1, true);
  for (auto _ : state) {
    if (!engine::GetSaveManager().Load(1, true, false)) state.SkipWithError("load failed");
    engine::GetSaveManager().DiscardPendingLoad();
  }
}
BENCHMARK(BM_StagedLoad)->Unit(benchmark::kMillisecond);

// The same file read whole.
void BM_ReadPeer(benchmark::State& state) {
  Game& game = TheGame();
  engine::GetSaveManager().Save(1, true);
  const std::string target = (game.folder.path() / "Save/SaveData01.sav").string();
  std::vector<char> buffer(std::filesystem::file_size(target));
  for (auto _ : state) {
    const int file = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (::read(file, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) state.SkipWithError("read");
    ::close(file);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_ReadPeer)->Unit(benchmark::kMillisecond);

// The same file read whole and unscrambled by a plain loop: each of the three passes (every
// byte, every second byte, every fifth byte after the header) draws its keys one after the
// other from the generator seeded with its header byte. This is the least a load must do.
void BM_ReadAndUnscramblePeer(benchmark::State& state) {
  Game& game = TheGame();
  engine::GetSaveManager().Save(1, true);
  const std::string target = (game.folder.path() / "Save/SaveData01.sav").string();
  std::vector<uint8_t> buffer(std::filesystem::file_size(target));
  const int32_t size = static_cast<int32_t>(buffer.size());
  constexpr int32_t kHeader = 20;
  constexpr int kSeedAt[3] = {0, 3, 9};
  constexpr int32_t kStep[3] = {1, 2, 5};
  for (auto _ : state) {
    const int file = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (::read(file, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) state.SkipWithError("read");
    ::close(file);
    for (int pass = 0; pass < 3; ++pass) {
      engine::RuntimeRandom random;
      random.Seed(buffer[kSeedAt[pass]]);
      for (int32_t i = kHeader; i < size; i += kStep[pass]) {
        buffer[static_cast<size_t>(i)] ^= static_cast<uint8_t>((random.Draw() >> 12) & 7);
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  // The image's first byte after the header is its marker once unscrambled.
  if (buffer[kHeader] != 0x19) state.SkipWithError("not unscrambled");
}
BENCHMARK(BM_ReadAndUnscramblePeer)->Unit(benchmark::kMillisecond);

}  // namespace save_bench

BENCHMARK_MAIN();
