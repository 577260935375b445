// The one owner of the engine's records: a restart rebuilds every record in place, back at its
// defaults, while the data root start-up chose stays; the services answer only once installed;
// and the engine's folders include no folder above their own layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/source_dir.h"

namespace records_test {

engine::Engine& TheEngine() { return testsupport::EngineEnvironment::Current(); }

// Addresses are compared, not values: an accessor that returned a second record with equal
// contents would still fail.
TEST(EngineRecords, AccessorsReachTheOwnersRecords) {
  engine::EngineRecords& records = TheEngine().records();
  EXPECT_EQ(&engine::GetInputReplay(), &records.input_replay);
  EXPECT_EQ(&engine::GetVariableStore(), &records.variable_store);
  EXPECT_EQ(&engine::GetBasicData(), &records.basic_data);
  EXPECT_EQ(&engine::SystemDatabase(), &records.system_database);
  EXPECT_EQ(&engine::UserDatabase(), &records.user_database);
  EXPECT_EQ(&engine::VariableDatabase(), &records.variable_database);
  EXPECT_EQ(&engine::GetCommonEventList(), &records.common_events);
  EXPECT_EQ(&engine::GetTileSetList(), &records.tile_sets);
  EXPECT_EQ(&engine::GetSystemState(), &records.system_state);
  EXPECT_EQ(&engine::GetSceneState(), &records.scene_state);
  EXPECT_TRUE(TheEngine().PhysicsBodyExists());
}

TEST(EngineRecords, StartState) {
  EXPECT_EQ(engine::DataRoot(), "Data/");
  EXPECT_EQ(engine::ArchiveExtension(), ".vexa");
  const engine::InputReplay& replay = engine::GetInputReplay();
  // A fresh replay is not empty: its counts already hold the one seed record. The restart test
  // expects the same single entry.
  EXPECT_EQ(replay.counts, std::vector<uint8_t>{engine::kReplaySeedRecord});
  EXPECT_EQ(engine::GetCommonEventList().size(), 1);
  EXPECT_EQ(engine::GetTileSetList().sets.size(), 1u);
  // Ten variable sets exist from the start, but they hold no cells until they are resized or
  // assigned.
  EXPECT_EQ(engine::GetVariableStore().variableSets, std::vector<std::vector<int32_t>>(10));
  EXPECT_EQ(engine::GetVariableStore().mapOverride, -1);
  EXPECT_EQ(engine::SystemDatabase().TypeCount(), 0);
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  ASSERT_NE(engine::GetSystemState().main_interpreter, nullptr);
  EXPECT_TRUE(engine::GetSystemState().main_interpreter->isMain);
  // No map yet, and the player with its five followers in the map state's party.
  const engine::MapState& map = TheEngine().records().map_state;
  EXPECT_EQ(map.mapId, -1);
  EXPECT_EQ(map.party[0], &TheEngine().records().player);
  // Starts at 1 because slot 0 was just compared with the player's own record; the index is
  // printed for a slot that is null.
  for (size_t i = 1; i < map.party.size(); ++i) EXPECT_NE(map.party[i], nullptr) << i;
}

// Variables, databases, replay state and the other records changed, then the restart: every
// record is found back at its default, at the same address, and the services read the new ones.
TEST(EngineRecords, RestartPutsEveryRecordBackAtItsDefault) {
  // From here on the records are moved away from the values StartState lists, so that a record the
  // rebuild skipped shows up as a difference afterwards.
  for (int t = 0; t < 16; ++t) data_test_support::AddType(engine::SystemDatabase(), "S", {1000}, 20);
  data_test_support::AddType(engine::UserDatabase(), "U", {1000}, 3);
  data_test_support::AddType(engine::VariableDatabase(), "V", {1000}, 3);
  engine::GetCommonEventList().Resize(5);
  engine::VariableStore& store = engine::GetVariableStore();
  // The sets start without cells, so they are sized before the numbers are written.
  store.ResizeSets();
  store.SetNumber(2000007, 41);
  store.SetString(3000002, nullptr, "text");
  store.SetNumber(15000403, 9);
  store.mapOverride = 3;
  store.SetNumber(1000012, 6);
  store.SetNumber(1000000002, 77);
  store.SetNumber(1100000102, 78);
  store.SetNumber(1300000003, 79);
  engine::InputReplay& replay = engine::GetInputReplay();
  // Two equal frames and then a different one give the recorder both a repeat and a change. The
  // cursor and the played count belong to playback, so they are set by hand.
  replay.RecordFrame(3);
  replay.RecordFrame(3);
  replay.RecordFrame(1);
  replay.cursor = 2;
  replay.frames_played = 9;
  engine::GetBasicData().texts[0] = "changed";
  engine::GetBasicData().numbers[16] = 800;
  engine::GetTileSetList().sets.resize(4);
  engine::GetSystemState().play_time = 1234;
  engine::GetSystemState().current_music = 3;
  engine::GetSceneState().scene_index = 1;
  engine::GetSceneState().reserved_start_event = 12;
  engine::SetDataRoot("Game2/");
  // Proves that the write took effect and that the neighbours read this store; without it, the
  // checks after the restart could pass on records that never changed.
  ASSERT_EQ(engine::GetRecordNeighbours().ReadVariableNumber(2000007), 41);

  // Taken before the rebuild, because pointers and references to the records held elsewhere stay
  // usable only if the new ones stand at the same address.
  engine::EngineRecords* const address = &TheEngine().records();
  TheEngine().RebuildRecords();
  engine::EngineRecords& records = TheEngine().records();
  EXPECT_EQ(&records, address);

  // A newly built BasicData supplies the expected values, so a changed default needs no edit here.
  // Whole containers are compared, which covers more than the two entries changed above.
  const engine::BasicData fresh_data;
  EXPECT_EQ(records.basic_data.texts, fresh_data.texts);
  EXPECT_EQ(records.basic_data.numbers, fresh_data.numbers);
  EXPECT_EQ(records.basic_data.options, fresh_data.options);
  for (const engine::Database* database :
       {&records.system_database, &records.user_database, &records.variable_database}) {
    EXPECT_EQ(database->TypeCount(), 0);
    EXPECT_TRUE(database->type_data.empty());
  }
  EXPECT_EQ(records.common_events.size(), 1);
  EXPECT_EQ(records.tile_sets.sets.size(), 1u);

  // Read through the owner's records; the accessor's view of the same store is checked separately
  // below.
  const engine::VariableStore& rebuilt = records.variable_store;
  EXPECT_EQ(rebuilt.variableSets, std::vector<std::vector<int32_t>>(10));
  EXPECT_TRUE(rebuilt.selfVariables.empty());
  EXPECT_TRUE(rebuilt.stringVariables.empty());
  EXPECT_TRUE(rebuilt.commonSelfValues.empty());
  EXPECT_TRUE(rebuilt.commonSelfTexts.empty());
  EXPECT_EQ(rebuilt.mapOverride, -1);
  EXPECT_EQ(engine::GetVariableStore().GetNumber(1000000002), 0);  // no user database cell left

  EXPECT_EQ(records.input_replay.counts, std::vector<uint8_t>{engine::kReplaySeedRecord});
  // The run in progress has to be cleared along with the counts, or the next recorded frame would
  // continue a run from before the restart.
  EXPECT_EQ(records.input_replay.run_length, 0);
  EXPECT_EQ(records.input_replay.cursor, 0);
  EXPECT_EQ(records.input_replay.frames_played, 0);

  // Not every default is zero: current_music goes from 3 and reserved_start_event from 12 back to
  // -1, while play_time and scene_index return to 0.
  EXPECT_EQ(records.system_state.play_time, 0);
  EXPECT_EQ(records.system_state.current_music, -1);
  EXPECT_EQ(records.scene_state.scene_index, 0);
  EXPECT_EQ(records.scene_state.reserved_start_event, -1);

  // The data root is start-up's choice and outlasts the restart.
  EXPECT_EQ(engine::DataRoot(), "Game2/");
  // The services read the rebuilt records.
  engine::GetVariableStore().variableSets[0].assign(10, 0);
  // The rebuild left set 0 without cells, hence the ten just assigned. 2000007 is 2000000 plus 7,
  // cell 7 of that set; reading back 8 rather than the old 41 shows that the neighbours follow the
  // new store.
  engine::GetVariableStore().SetNumber(2000007, 8);
  EXPECT_EQ(engine::GetRecordNeighbours().ReadVariableNumber(2000007), 8);
}

// A second engine takes over the accessors while it lives and hands them back when it goes.
TEST(EngineRecords, ANestedEngineHandsTheRecordsBack) {
  // Both references are taken while the outer engine is current, since inside the block the
  // accessors lead to the inner one.
  engine::EngineRecords& outer = TheEngine().records();
  engine::EngineServices& outer_services = engine::Services();
  {
    // Construction alone switches the accessors, and the end of the block destroys the engine,
    // which must switch them back.
    engine::Engine inner;
    EXPECT_EQ(&engine::GetSystemState(), &inner.records().system_state);
    EXPECT_EQ(&engine::Services(), &inner.services());
    engine::SetDataRoot("Inner/");
  }
  EXPECT_EQ(&engine::GetSystemState(), &outer.system_state);
  EXPECT_EQ(&engine::GetVariableStore(), &outer.variable_store);
  EXPECT_EQ(&engine::SystemDatabase(), &outer.system_database);
  EXPECT_EQ(&engine::Services(), &outer_services);
  // The root set inside the block went with the inner engine, so "Inner/" must not leak out.
  EXPECT_EQ(engine::DataRoot(), "Data/");
}

TEST(EngineServicesDeathTest, UsingServicesBeforeTheyAreInstalledEndsTheProgram) {
  // The statement runs in a child process, so taking the services away does not disturb the tests
  // that follow in this one. The last argument is a pattern matched against the child's standard
  // error.
  EXPECT_DEATH(
      {
        engine::InstallServices(nullptr);
        engine::GetDataServices().MessageBox("text", "caption", 0);
      },
      "services were used before start-up installed them");
}

// The engine's layers, lowest first: a folder may include its own layer and those below.
TEST(EngineLayers, NoFolderIncludesUpward) {
  // Folders with the same number may include each other, as map, text_sound and pictures do at 3.
  // That would also let messages include data, both at 0, so messages gets a stricter check in the
  // loop. A new engine folder needs an entry here.
  const std::map<std::string, int> layer = {{"messages", 0}, {"data", 0},       {"shell", 1},
                                            {"events", 2},   {"map", 3},        {"text_sound", 3},
                                            {"pictures", 3}, {"game", 4}};
  const std::filesystem::path root = std::filesystem::path(testsupport::SourceDir()) / "engine";
  // Captures the folder after "engine/": "engine/data/database.h" gives "data". Includes from
  // outside the engine do not match and are skipped.
  const std::regex include(R"(#include\s+"engine/([a-z_]+)/)");
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    // Only the name of the directly enclosing folder counts, so a source file placed straight in
    // engine, or in a subfolder whose name is not in the table, stops the test at the next check.
    const std::string folder = entry.path().parent_path().filename().string();
    ASSERT_TRUE(layer.count(folder)) << entry.path();
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch match;
      // The search is not tied to the start of the line, so an include that is commented out is
      // judged as well.
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = match[1].str();
      ASSERT_TRUE(layer.count(target)) << entry.path() << ": " << line;
      // A file in events (2) may include shell (1), but including game (4) fails, as 4 is greater
      // than 2.
      EXPECT_LE(layer.at(target), layer.at(folder)) << entry.path() << ": " << line;
      // engine/messages sits beside engine/data but below it: it includes no other engine folder.
      if (folder == "messages") {
        EXPECT_EQ(target, "messages") << entry.path();
      }
    }
  }
  // Guards against a walk that found few or no sources, where the loop would pass without having
  // checked much.
  EXPECT_GT(files, 50);
}

}  // namespace records_test
