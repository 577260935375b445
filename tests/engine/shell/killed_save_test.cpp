// A run killed while it saves: a child process writes a large save again and again and is
// killed with SIGKILL at moments spread over the save's own duration. After each kill the save
// file must read back whole, as the previous image or the new one and never a mix of both, and
// the temporary file a killed save leaves must never be read as a save, and goes with the next
// save of the same file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/file_helpers.h"
#include "engine/events/variable_store.h"
#include "engine/shell/save_manager.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/shell/save_game_folder.h"

namespace killed_save_test {

namespace fs = std::filesystem;
using engine::GetSaveManager;
using engine::GetVariableStore;

constexpr int32_t kSlot = 3;
constexpr int32_t kSetSize = 25000;

class KilledSave : public testing::Test {
 protected:
  KilledSave() {
    shell_test_support::SetUpSaveGame(files, "Killed Save Game");
    files.services.reports.clear();
  }
  ~KilledSave() override {
    fs::current_path(working_folder);
    engine::SetExecutableFolder("");
  }

  // Every variable of the ten sets holds the generation's number, so that an image made of two
  // generations cannot read back as one.
  static void FillGeneration(int32_t generation) {
    GetVariableStore().variableSets.assign(10, std::vector<int32_t>(kSetSize, generation));
    GetVariableStore().stringVariables = {"generation " + std::to_string(generation)};
  }

  // The generation the slot's file holds, read through a fresh cache; -1 when it does not read
  // back whole and the same all through.
  int32_t ReadGeneration() {
    GetSaveManager().Reset();
    const int32_t first = GetSaveManager().ReadSlotNumber(kSlot, 2000000);
    for (const int32_t id : {2000000 + kSetSize - 1, 2500000 + kSetSize / 2, 2900000 + kSetSize - 1}) {
      if (GetSaveManager().ReadSlotNumber(kSlot, id) != first) return -1;
    }
    if (GetSaveManager().ReadSlotText(kSlot, 3000000) != "generation " + std::to_string(first)) return -1;
    return first;
  }

  std::vector<std::string> SaveFolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(files.folder.path() / "Save")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const fs::path working_folder = fs::current_path();
  data_test_support::DatabaseFolder files;
};

TEST_F(KilledSave, LeavesAWholeSaveAtEveryMoment) {
  FillGeneration(1);
  ASSERT_TRUE(GetSaveManager().Save(kSlot, true));
  ASSERT_EQ(ReadGeneration(), 1);
  // One save's duration, to spread the kills over it (only the moments depend on it).
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(GetSaveManager().Save(kSlot, true));
  const int64_t save_us = std::max<int64_t>(
      200, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());

  constexpr int kKills = 24;
  int32_t newest = 1;
  int new_images = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round));
    const int32_t base = newest;
    // The child reports each save it has finished, so that every other round can wait for one
    // before its kill: on a loaded machine a fork may not finish a save within the time measured
    // here, and the kills must still fall after a new image is in place as well as before.
    int saved[2];
    ASSERT_EQ(pipe(saved), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(saved[0]);
      for (int32_t generation = base + 1;; ++generation) {
        FillGeneration(generation);
        if (!GetSaveManager().Save(kSlot, true)) _exit(3);
        const char done = 1;
        if (write(saved[1], &done, 1) != 1) _exit(4);
      }
    }
    close(saved[1]);
    if (round % 2 == 1) {
      char done = 0;
      ASSERT_EQ(read(saved[0], &done, 1), 1) << "the saving child ended before its first save";
    }
    // From at once to three saves later, in steps that fall at different points of a save.
    usleep(static_cast<useconds_t>(save_us * ((round * 7) % 24) / 8));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(saved[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << status;

    const int32_t generation = ReadGeneration();
    ASSERT_GE(generation, base) << "the save did not read back whole";
    EXPECT_TRUE(files.services.reports.empty()) << files.services.reports.front();
    new_images += generation > base ? 1 : 0;
    newest = generation;
    // Beside the save only the hidden temporary file of the last killed save may stay (each
    // save removes those of the saves killed before it), named so that no slot's name finds it.
    int temporaries = 0;
    for (const std::string& name : SaveFolderNames()) {
      if (name == "SaveData03.sav") continue;
      ++temporaries;
      EXPECT_EQ(name.rfind(".SaveData03.sav.", 0), 0u) << name;
      EXPECT_NE(name.substr(name.size() - 4), ".sav") << name;
    }
    EXPECT_LE(temporaries, 1);
  }
  // The kills fell both before and after a new image was in place.
  EXPECT_GT(new_images, 0);
  EXPECT_LT(new_images, kKills);
  // The next whole save leaves the save alone in its folder.
  ASSERT_TRUE(GetSaveManager().Save(kSlot, true));
  EXPECT_EQ(SaveFolderNames(), std::vector<std::string>{"SaveData03.sav"});
}

// A save removes the temporary files that killed saves of the same file left, and nothing else.
TEST_F(KilledSave, ASaveRemovesOnlyTheTemporariesKilledSavesOfItsFileLeft) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {".SaveData03.sav.Ab12Cd", true},    // as a killed save of slot 3 leaves it
      {".SaveData03.sav.zzzzzz", true},
      {".SaveData04.sav.Ab12Cd", false},   // another slot's
      {".SaveData03.sav.Ab12C", false},    // not six letters
      {".SaveData03.sav.Ab12Cde", false},
      {".SaveData03.sav.Ab-2Cd", false},
      {"SaveData03.sav.Ab12Cd", false},    // not hidden
      {".SaveData03.sav", false},
      {"SaveData05.sav", false},
  };
  for (const Case& c : cases) files.folder.Write(std::string("Save/") + c.name, "left");
  FillGeneration(1);
  ASSERT_TRUE(GetSaveManager().Save(kSlot, true));
  const std::vector<std::string> names = SaveFolderNames();
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(names.begin(), names.end(), c.name) == names.end(), c.removed) << c.name;
  }
  EXPECT_EQ(ReadGeneration(), 1);
}

// The order of the file steps: the bytes reach the disk before the rename makes them the save,
// and the folder's entry after it, so that a power loss cannot leave the name on an empty file.
class RecordingFiles final : public engine::SaveFileLayer {
 public:
  void RemoveLeftTemporaries(const std::string& folder, const std::string& stem) override {
    steps.push_back("remove left " + stem);
    SaveFileLayer::RemoveLeftTemporaries(folder, stem);
  }
  int CreateTemporary(const std::string& folder, const std::string& stem, std::string& temp) override {
    const int file = SaveFileLayer::CreateTemporary(folder, stem, temp);
    steps.push_back("create " + fs::path(temp).filename().string());
    return file;
  }
  bool WriteAll(int file, const uint8_t* bytes, size_t size) override {
    steps.push_back("write");
    return SaveFileLayer::WriteAll(file, bytes, size);
  }
  bool Sync(int file) override {
    steps.push_back("sync file");
    return SaveFileLayer::Sync(file);
  }
  bool Close(int file) override {
    steps.push_back("close");
    return SaveFileLayer::Close(file);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    steps.push_back("rename " + fs::path(from).filename().string() + " " + fs::path(to).filename().string());
    return SaveFileLayer::Rename(from, to);
  }
  bool SyncFolder(const std::string& folder) override {
    steps.push_back("sync folder " + fs::path(folder).parent_path().filename().string());
    return SaveFileLayer::SyncFolder(folder);
  }
  void Remove(const std::string& path) override {
    steps.push_back("remove");
    SaveFileLayer::Remove(path);
  }
  std::vector<std::string> steps;
};

TEST_F(KilledSave, TheBytesReachTheDiskBeforeTheRenameAndTheFolderAfterIt) {
  FillGeneration(1);
  RecordingFiles recording;
  engine::SetSaveFileLayer(&recording);
  const bool saved = GetSaveManager().Save(kSlot, true);
  engine::SetSaveFileLayer(nullptr);
  ASSERT_TRUE(saved);
  ASSERT_EQ(recording.steps.size(), 7u);
  const std::string temp = recording.steps[1].substr(7);
  EXPECT_EQ(temp.rfind(".SaveData03.sav.", 0), 0u) << temp;
  const std::vector<std::string> expected = {"remove left SaveData03.sav", "create " + temp, "write", "sync file", "close",
                                             "rename " + temp + " SaveData03.sav", "sync folder Save"};
  EXPECT_EQ(recording.steps, expected);
  EXPECT_EQ(SaveFolderNames(), std::vector<std::string>{"SaveData03.sav"});
  EXPECT_EQ(ReadGeneration(), 1);
}

}  // namespace killed_save_test
