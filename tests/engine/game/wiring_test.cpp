// The engine's parts together, through their public functions, over a game folder written by
// the fixture writers: the system state stores music ids by the system database's real counts,
// the transition mask comes from the data root and the system database, the common self
// variables are sized by the loaded common events, and page and parallel conditions read the
// variable store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/map_data.h"
#include "engine/events/variable_store.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/temp_folder.h"

namespace wiring_test {

using data_test_support::Block;
using data_test_support::Definition;
using testsupport::DbDatContent;
using testsupport::DbEntryContent;
using testsupport::DbTypeDefinition;

// A game folder whose data root is "Game2/": a system database of 24 types (type 1 with 100
// entries, type 11 entry 0 "mask.png", type 14 the normal variables with 10 entries), empty
// user and variable databases, three common events and one map. The game folder is the current
// folder while the fixture lives.
class WiredGame : public testing::Test {
 protected:
  WiredGame() {
    char* here = getcwd(nullptr, 0);
    previous_folder_ = here;
    free(here);
    EXPECT_EQ(chdir(folder_.path().c_str()), 0);
    // The game folder is fixed at its first use; each test names its own.
    engine::SetExecutableFolder(folder_.path().string());
    engine::SetDataRoot("Game2/");

    DbDatContent system;
    std::vector<DbTypeDefinition> definitions;
    for (int t = 0; t < 24; ++t) {
      const int entries = t == 1 ? 100 : t == 14 ? 10 : 1;
      if (t == 11) {
        system.types.push_back(Block({2000}, {{{}, {"mask.png"}}}));
      } else {
        system.types.push_back(Block({1000}, std::vector<DbEntryContent>(entries, DbEntryContent{{0}, {}})));
      }
      definitions.push_back(Definition("type" + std::to_string(t), {"item"},
                                       std::vector<std::string>(t == 11 ? 1 : entries)));
    }
    WriteDatabase("BasicData/SysDataBase", system, definitions);
    DbDatContent empty;
    WriteDatabase("BasicData/DataBase", empty, {});
    WriteDatabase("BasicData/CDataBase", empty, {});
    EXPECT_TRUE(engine::LoadDatabases(false));
  }
  ~WiredGame() override {
    engine::SetExecutableFolder("");
    EXPECT_EQ(chdir(previous_folder_.c_str()), 0);
  }

  void WriteDatabase(const std::string& base, const DbDatContent& dat, const std::vector<DbTypeDefinition>& types) {
    folder_.Write("Game2/" + base + ".dat", testsupport::WriteDatabaseDat(dat));
    folder_.Write("Game2/" + base + ".project", testsupport::WriteDatabaseProject(types));
  }

  // Three common events; event 2 runs in parallel while V[0] (id 2000000) equals 5.
  void WriteCommonEvents() {
    testsupport::CommonEventFileContent file;
    file.events.resize(3);
    for (int i = 0; i < 3; ++i) file.events[static_cast<size_t>(i)].id = i;
    file.events[2].trigger = 0x22;
    file.events[2].condition_variable = 2000000;
    file.events[2].condition_value = 5;
    folder_.Write("Game2/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(file));
  }

  std::string previous_folder_;
  testsupport::TempFolder folder_;
  data_test_support::RecordedServices services_;
};

// The save section's music and background-sound ids (bytes 10 to 17).
std::pair<int32_t, int32_t> StoredSoundIds(const engine::SystemState& state) {
  const std::vector<uint8_t> bytes = state.SaveSectionBytes();
  int32_t music = 0, sound = 0;
  std::memcpy(&music, bytes.data() + 10, 4);
  std::memcpy(&sound, bytes.data() + 14, 4);
  return {music, sound};
}

TEST_F(WiredGame, MusicIsStoredByTheSystemDatabasesRealCount) {
  engine::SystemState& state = engine::GetSystemState();
  // Type 1 holds 100 entries and 10 spares; type 2 one entry and 10 spares.
  ASSERT_EQ(engine::SystemDatabase().DataCount(1), 110);
  state.current_music = 5;
  state.current_sound = 0;
  EXPECT_EQ(StoredSoundIds(state), std::make_pair(5, 0));
  state.current_sound = 1;
  EXPECT_EQ(StoredSoundIds(state).second, -3);
  state.current_music = 99;  // the last real entry
  EXPECT_EQ(StoredSoundIds(state).first, 99);
  state.current_music = 100;  // the first spare
  EXPECT_EQ(StoredSoundIds(state).first, -3);
}

TEST_F(WiredGame, TheTransitionMaskComesFromTheDataRoot) {
  shell_test_support::RecordingGraphics graphics;
  engine::SceneState& scene = engine::GetSceneState();
  scene.LoadTransitionGraphic(0, 30, 1);
  EXPECT_EQ(scene.transition_mask_file, "Game2/mask.png");
  EXPECT_EQ(graphics.calls, std::vector<std::string>{"load Game2/mask.png"});
  EXPECT_EQ(scene.transition_plain, 0);
}

TEST_F(WiredGame, CommonSelfVariablesFollowTheLoadedCommonEvents) {
  WriteCommonEvents();
  ASSERT_EQ(engine::GetCommonEventList().Load("BasicData/CommonEvent.dat"), 1);
  ASSERT_EQ(engine::GetCommonEventList().size(), 3);
  engine::VariableStore& store = engine::GetVariableStore();
  store.ResizeSets();
  ASSERT_EQ(store.commonSelfValues.size(), 3u);
  store.SetNumber(15000203, 7);
  EXPECT_EQ(store.GetNumber(15000203), 7);
  // Beyond the third common event nothing is kept.
  store.SetNumber(15000303, 7);
  EXPECT_EQ(store.GetNumber(15000303), 0);
  EXPECT_TRUE(services_.reports.empty());
}

TEST_F(WiredGame, ConditionsReadTheVariableStore) {
  WriteCommonEvents();
  testsupport::MapContent map;
  map.events.resize(1);
  map.events[0].id = 0;
  testsupport::PageContent& page = map.events[0].pages[0];
  page.condition_flags[0] = 0x21;  // enabled, operator "equal"
  page.condition_variables[0] = 2000000;
  page.condition_values[0] = 5;
  folder_.Write("Game2/MapData/Map001.mps", testsupport::WriteMap(map));
  engine::MapData loaded;
  ASSERT_TRUE(loaded.Load("MapData/Map001.mps"));
  ASSERT_EQ(engine::GetCommonEventList().Load("BasicData/CommonEvent.dat"), 1);
  engine::VariableStore& store = engine::GetVariableStore();
  store.ResizeSets();

  engine::ParallelCommonEvent parallel;
  parallel.number = 2;
  store.SetNumber(2000000, 4);
  EXPECT_FALSE(loaded.events[0].pages[0].ConditionsHold(0));
  engine::UpdateParallelCommonEvent(parallel);
  EXPECT_TRUE(parallel.interpreter.empty());

  store.SetNumber(2000000, 5);
  EXPECT_EQ(engine::GetRecordNeighbours().ReadVariableNumber(2000000), 5);
  EXPECT_TRUE(loaded.events[0].pages[0].ConditionsHold(0));
  engine::UpdateParallelCommonEvent(parallel);
  EXPECT_EQ(parallel.interpreter.size(), 1u);
}

}  // namespace wiring_test
