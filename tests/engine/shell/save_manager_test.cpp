// Save files in a temporary game folder: the image layout against the format's own writer, the
// round trip through a staged load, the slot cache and slot variables, refused names, damaged
// and foreign files that must leave the running game as it was, and saves interrupted at each
// file step that must leave the previous save whole.
#include "engine/shell/save_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/binary_cursor.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/scrambled_file.h"
#include "engine/events/variable_store.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "media/file/plain_stream.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/shell/save_game_folder.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/language_scope.h"
#include "tests/support/save_image_writer.h"
#include "tests/support/save_section_writer.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/service_fakes.h"
#include "tests/support/system_state_writer.h"
#include "tests/support/temp_folder.h"

namespace save_manager_test {

namespace fs = std::filesystem;
using data_test_support::Block;
using data_test_support::Definition;
using engine::GetSaveManager;
using engine::GetSystemState;
using engine::GetVariableStore;
using testsupport::SaveImageContent;

constexpr char kTitle[] = "Save Test Game";

// What a load may change in the running game.
struct LiveSnapshot {
  std::vector<uint8_t> system;
  std::vector<std::vector<int32_t>> sets;
  std::vector<std::string> strings;
  std::vector<engine::DatabaseTypeData> database;
  uint32_t random = 0;
  std::vector<uint8_t> replay_counts;
  int32_t scene_index = 0;
  uint8_t restart_byte = 0;

  static LiveSnapshot Take() {
    LiveSnapshot s;
    s.system = GetSystemState().SaveSectionBytes();
    s.sets = GetVariableStore().variableSets;
    s.strings = GetVariableStore().stringVariables;
    s.database = engine::VariableDatabase().type_data;
    s.random = engine::GameRandom(engine::kGameRandomGet);
    s.replay_counts = engine::GetInputReplay().counts;
    s.scene_index = engine::GetSceneState().scene_index;
    s.restart_byte = engine::GetSceneState().restart_byte;
    return s;
  }
  void ExpectEqual(const LiveSnapshot& o) const {
    EXPECT_EQ(system, o.system);
    EXPECT_EQ(sets, o.sets);
    EXPECT_EQ(strings, o.strings);
    ASSERT_EQ(database.size(), o.database.size());
    for (size_t t = 0; t < database.size(); ++t) {
      ASSERT_EQ(database[t].entries.size(), o.database[t].entries.size());
      for (size_t d = 0; d < database[t].entries.size(); ++d) {
        EXPECT_EQ(database[t].entries[d].numbers, o.database[t].entries[d].numbers);
        EXPECT_EQ(database[t].entries[d].texts, o.database[t].entries[d].texts);
      }
    }
    EXPECT_EQ(random, o.random);
    EXPECT_EQ(replay_counts, o.replay_counts);
    EXPECT_EQ(scene_index, o.scene_index);
    EXPECT_EQ(restart_byte, o.restart_byte);
  }
};

class SaveFiles : public testing::Test {
 protected:
  SaveFiles() {
    shell_test_support::SetUpSaveGame(files, kTitle);
    engine::VariableStore& store = GetVariableStore();
    store.variableSets.assign(10, std::vector<int32_t>(100, 0));
    store.variableSets[0][5] = 42;
    store.stringVariables = {"first", "second"};
    GetSystemState().play_time = 777;
    files.services.reports.clear();
  }
  ~SaveFiles() override {
    // A save makes the game folder the current one; it goes with the test.
    fs::current_path(working_folder);
    engine::SetSaveFileLayer(nullptr);
    engine::SetExecutableFolder("");
    engine::ReplayMode = 0;
  }

  fs::path SavePath(const std::string& name) const { return files.folder.path() / name; }
  std::string Read(const std::string& name) const { return files.folder.Read(name); }
  void Write(const std::string& name, const std::string& bytes) const { files.folder.Write(name, bytes); }
  // Names in a folder of the game folder.
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(SavePath(folder))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A writer-made image of this game: a distinct system section, variables and the database.
  SaveImageContent WriterImage() const {
    SaveImageContent image;
    image.title = kTitle;
    testsupport::SystemSection system = testsupport::DistinctSystemSection();
    system.transition_graphic = -1;  // no transition mask to load
    image.system = testsupport::WriteSystemSection(system, 138);
    testsupport::VariableStoreSection variables;
    variables.random_state = 123456;
    variables.sets = {{0, 11, 22, 33}};
    variables.strings = {"saved text"};
    image.variables = testsupport::WriteVariableStoreSection(variables);
    image.database = testsupport::WriteDatabaseSaveSection({Block({1000, 2000}, {{{70}, {"s"}}, {{80}, {"t"}}})});
    return image;
  }

  const fs::path working_folder = fs::current_path();
  data_test_support::DatabaseFolder files;
};

// The writer lays a plain image out byte by byte as the format says.
TEST(SaveImageWriter, MatchesAHandComputedDump) {
  SaveImageContent image;
  image.title = "AB";
  image.seeds[0] = image.seeds[1] = image.seeds[2] = 0;
  image.map = std::string();  // the sections given by hand: none but the database's
  image.party = std::string();
  image.database = std::string("o\0\0\0\0", 5);
  const std::string expected =
      std::string("\x00\xEE\xB1\x00\xEE\xEE" "U" "\xEE\x00\x00\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE\xEE", 20) +
      std::string("\x19\x03\x00" "AB" "\x00\x8A\x00" "\x00\x00" "o\x00\x00\x00\x00" "\x00" "\x19", 17);
  EXPECT_EQ(testsupport::WriteSaveImage(image), expected);
}

TEST_F(SaveFiles, ASaveRoundTripsThroughAStagedLoad) {
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  EXPECT_TRUE(fs::exists(SavePath("Save/SaveData03.sav")));
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData03.sav"});
  EXPECT_EQ(GetSystemState().last_slot, 3);

  GetVariableStore().variableSets[0][5] = 1;
  GetVariableStore().stringVariables[1] = "changed";
  GetSystemState().play_time = 1;
  const LiveSnapshot before = LiveSnapshot::Take();
  ASSERT_TRUE(GetSaveManager().Load(3, true, false));
  // Staged: nothing of the running game has changed yet.
  EXPECT_TRUE(GetSaveManager().LoadPending());
  before.ExpectEqual(LiveSnapshot::Take());

  // The loaded world is refreshed once every section is in the live game.
  testsupport::ScriptedShellNeighbours neighbours;
  std::vector<int32_t> seen_at_refresh;
  neighbours.refresh_loaded_world = [&] {
    seen_at_refresh = {GetVariableStore().variableSets[0][5], GetSystemState().play_time};
  };
  ASSERT_TRUE(GetSaveManager().CommitPendingLoad());
  EXPECT_EQ(seen_at_refresh, (std::vector<int32_t>{42, 777}));
  EXPECT_FALSE(GetSaveManager().LoadPending());
  EXPECT_EQ(GetVariableStore().variableSets[0][5], 42);
  EXPECT_EQ(GetVariableStore().stringVariables[1], "second");
  EXPECT_EQ(GetSystemState().play_time, 777);
  EXPECT_EQ(GetSystemState().last_slot, 3);
  EXPECT_EQ(engine::GetSceneState().restart_byte, 1);
  EXPECT_TRUE(files.services.reports.empty());
}

// A save's file against a model of the format: the runtime generator seeded with the time in
// seconds gives the three seeds ((draw >> 4) & 0xFF), the plain image from byte 20 (start marker,
// title, version 138, ..., end marker) sums to byte 2 and is scrambled by the format's three
// passes, and bytes 0 to 19 are (draw >> 8) & 0xFF of the generator where the third pass left
// it, with the seeds at 0, 3 and 9, the sum at 2, 0 at 8 and 'U' at 6. Two saves of the same game
// a second apart differ in their header and scrambled bytes and read back alike.
TEST_F(SaveFiles, AWrittenSaveIsScrambledFromTheTimeAsTheFormatSays) {
  testsupport::FixedClock clock;
  std::string files_of[2];
  for (int k = 0; k < 2; ++k) {
    clock.wall_time = 1700000000 + k;
    ASSERT_TRUE(GetSaveManager().Save(k + 1, true));
    std::string bytes = Read("Save/SaveData0" + std::to_string(k + 1) + ".sav");
    files_of[k] = bytes;
    ASSERT_GT(bytes.size(), 40u);
    const size_t n = bytes.size();
    testsupport::FormatRandom time(static_cast<uint32_t>(clock.wall_time));
    uint8_t seeds[3];
    for (uint8_t& seed : seeds) seed = static_cast<uint8_t>((time.Draw() >> 4) & 0xFF);
    ASSERT_FALSE(seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0);  // (a time that draws three zeros draws again)
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), seeds[0]);
    EXPECT_EQ(static_cast<uint8_t>(bytes[3]), seeds[1]);
    EXPECT_EQ(static_cast<uint8_t>(bytes[9]), seeds[2]);
    EXPECT_EQ(bytes[6], 'U');
    EXPECT_EQ(bytes[8], '\0');
    // The third pass takes a draw for every fifth byte from 20; the header goes on from there.
    testsupport::FormatRandom third(seeds[2]);
    for (size_t at = 20; at < n; at += 5) third.Draw();
    for (size_t i = 0; i < 20; ++i) {
      const auto filler = static_cast<uint8_t>((third.Draw() >> 8) & 0xFF);
      if (i == 0 || i == 2 || i == 3 || i == 6 || i == 8 || i == 9) continue;  // written over
      EXPECT_EQ(static_cast<uint8_t>(bytes[i]), filler) << "byte " << i;
    }
    std::string plain = bytes;
    testsupport::ScrambleRegion(plain, 20, n, seeds);  // the passes are their own inverse
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), testsupport::RegionSum(plain, 20, n));
    const std::string title(kTitle);
    EXPECT_EQ(plain.substr(20, 3 + title.size() + 1 + 2),
              std::string("\x19") + static_cast<char>(title.size() + 1) + '\0' + title + '\0' + std::string("\x8A\0", 2));
    EXPECT_EQ(plain.back(), '\x19');
  }
  // The same game: equal lengths and equal plain images, but other seeds, headers and bytes.
  ASSERT_EQ(files_of[0].size(), files_of[1].size());
  EXPECT_NE(files_of[0].substr(0, 20), files_of[1].substr(0, 20));
  EXPECT_NE(files_of[0].substr(20), files_of[1].substr(20));
  GetSaveManager().Reset();
  for (const int32_t slot : {1, 2}) {
    EXPECT_EQ(GetSaveManager().ReadSlotNumber(slot, 2000005), 42);
    EXPECT_EQ(GetSaveManager().ReadSlotText(slot, 3000001), "second");
  }
  EXPECT_TRUE(files.services.reports.empty());
}

// A time whose first three draws all give a zero seed (found by a search over the generator's
// formula): the three seeds are drawn once more from the generator as it goes on, so the save is
// still scrambled and summed, and it reads back.
TEST_F(SaveFiles, ATimeThatDrawsThreeZeroSeedsDrawsThemAgain) {
  constexpr uint32_t kZeroSeedTime = 1783115930;
  testsupport::FormatRandom time(kZeroSeedTime);
  uint8_t first[3];
  for (uint8_t& seed : first) seed = static_cast<uint8_t>((time.Draw() >> 4) & 0xFF);
  ASSERT_EQ(first[0] | first[1] | first[2], 0);
  uint8_t again[3];
  for (uint8_t& seed : again) seed = static_cast<uint8_t>((time.Draw() >> 4) & 0xFF);
  ASSERT_NE(again[0] | again[1] | again[2], 0);

  testsupport::FixedClock clock;
  clock.wall_time = kZeroSeedTime;
  ASSERT_TRUE(GetSaveManager().Save(1, true));
  const std::string bytes = Read("Save/SaveData01.sav");
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), again[0]);
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), again[1]);
  EXPECT_EQ(static_cast<uint8_t>(bytes[9]), again[2]);
  std::string plain = bytes;
  testsupport::ScrambleRegion(plain, 20, bytes.size(), again);
  EXPECT_EQ(plain[20], '\x19');
  EXPECT_EQ(static_cast<uint8_t>(bytes[2]), testsupport::RegionSum(plain, 20, bytes.size()));
  GetSaveManager().Reset();
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(1, 2000005), 42);
  EXPECT_TRUE(files.services.reports.empty());
}

// A load into the running game takes its steps in order: the music and background sound stop,
// every graph goes, the screens are made again and the restart byte set, the font cache is
// emptied and the icons loaded, in test play the common events are read again, the sound
// requests are dropped, the sections go into the game, the loaded world is refreshed, the saved
// font faces are set; outside test play the title bar is written anew.
TEST_F(SaveFiles, ALoadIntoTheGameTakesItsStepsInOrder) {
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  for (const int32_t test_play : {0, 1}) {
    SCOPED_TRACE(test_play);
    engine::GetShellGlobals().test_play = test_play;
    testsupport::ScriptedShellNeighbours neighbours;
    std::vector<std::string> steps;
    const auto note = [&steps](const char* step) { return [&steps, step] { steps.push_back(step); }; };
    neighbours.stop_music_and_sound = note("stop music");
    neighbours.release_all_graphs = [&] {
      steps.push_back(engine::GetSceneState().restart_byte == 0 ? "release graphs" : "release graphs late");
    };
    neighbours.clear_font_cache_and_reload_icons = note("fonts and icons");
    neighbours.reload_common_events = note("common events");
    neighbours.clear_sound_requests = note("sound requests");
    neighbours.refresh_loaded_world = [&] {
      steps.push_back(GetVariableStore().variableSets[0][5] == 42 ? "refresh after the sections" : "refresh early");
    };
    neighbours.set_font_faces = [&](const std::vector<std::string>&) { steps.push_back("font faces"); };
    GetVariableStore().variableSets[0][5] = 1;
    engine::GetSceneState().restart_byte = 0;
    engine::GetSceneState().overlay_toggle = 1;
    ASSERT_TRUE(GetSaveManager().Load(3, true, false));
    ASSERT_TRUE(GetSaveManager().CommitPendingLoad());
    std::vector<std::string> expected = {"stop music", "release graphs", "fonts and icons"};
    if (test_play != 0) expected.push_back("common events");
    expected.insert(expected.end(), {"sound requests", "refresh after the sections", "font faces"});
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(engine::GetSceneState().restart_byte, 1);
    EXPECT_EQ(engine::GetSceneState().overlay_toggle, test_play != 0 ? 1 : -10);
  }
  engine::GetShellGlobals().test_play = 0;
}

// A load into the running game renews what a new game starts with and takes the rest from the
// file and the files of the game: "Game.ini"'s frame skip clamped to 0..2 with its speed, the
// saved transition settings, the replay record the file holds, the databases as their files are
// now, a variable store as a new one has it, and an empty cell cache, whose graphs go before
// every other graph.
TEST_F(SaveFiles, ALoadIntoTheGameRenewsTheGameFromTheFileAndGameIni) {
  struct Case {
    int32_t game_ini;
    int32_t frame_skip;
    float speed;
  };
  const Case cases[] = {{-3, 0, 1.0f}, {0, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}, {7, 2, 0.25f}};
  SaveImageContent image = WriterImage();
  testsupport::SystemSection system = testsupport::DistinctSystemSection();
  system.transition_graphic = -1;
  system.transition_value = 45;
  system.transition_byte = 3;
  image.system = testsupport::WriteSystemSection(system, 138);
  image.replay = testsupport::WriteReplayFile({{5, 0x11}, {9, 0x20}}, 4321);
  Write("Save/SaveData07.sav", testsupport::WriteSaveImage(image));
  // The user database's file changed since the game started.
  testsupport::DbDatContent dat;
  dat.types = {Block({1000, 2000}, {{{91}, {"ninety-one"}}, {{8}, {"eight"}}})};
  files.Write("BasicData/DataBase", dat, {Definition("V", {"n", "t"}, {"a", "b"})});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.game_ini);
    testsupport::ScriptedShellNeighbours neighbours;
    testsupport::ScriptedGraphFunctions graphs;
    std::vector<std::string> releases;
    graphs.release_graph = [&releases](int32_t graph) { releases.push_back("cell " + std::to_string(graph)); };
    neighbours.release_all_graphs = [&releases] { releases.push_back("all graphs"); };
    engine::GraphicCellCache& cells = engine::GetGraphicCellCache();
    cells.name_index = {{"CharaChip/a.png", 0}};
    cells.entries = {{31, 32, 33}};
    cells.columns = {1};
    cells.rows = {2};
    engine::GetGameIniSettings().frame_skip = c.game_ini;
    GetSystemState().frame_skip = 1;
    GetSystemState().speed_factor = 0.5f;
    engine::GetSceneState().transition_value = 0;
    engine::GetSceneState().transition_wait = 0;
    engine::GetInputReplay() = engine::InputReplay();
    engine::UserDatabase().type_data[0].entries[0].numbers[0] = 7;
    GetVariableStore().mapOverride = 12;
    GetVariableStore().textCutReported = true;

    ASSERT_TRUE(GetSaveManager().Load(7, true, false));
    ASSERT_TRUE(GetSaveManager().CommitPendingLoad());

    EXPECT_EQ(releases, (std::vector<std::string>{"cell 31", "cell 32", "cell 33", "all graphs"}));
    EXPECT_TRUE(cells.entries.empty());
    EXPECT_TRUE(cells.name_index.empty());
    EXPECT_EQ(GetSystemState().frame_skip, c.frame_skip);
    EXPECT_EQ(GetSystemState().speed_factor, c.speed);
    EXPECT_EQ(engine::GetSceneState().transition_value, 45);
    EXPECT_EQ(engine::GetSceneState().transition_wait, 3);
    EXPECT_EQ(engine::GetInputReplay().counts, (std::vector<uint8_t>{250, 5, 9}));
    EXPECT_EQ(engine::GetInputReplay().values, (std::vector<int32_t>{4321, 0x11, 0x20}));
    EXPECT_EQ(engine::UserDatabase().type_data[0].entries[0].numbers[0], 91);
    EXPECT_EQ(GetVariableStore().mapOverride, -1);
    EXPECT_FALSE(GetVariableStore().textCutReported);
  }
  engine::GetGameIniSettings() = engine::GameIniSettings();
}

// Saves build their images in one buffer kept from save to save: a save smaller than the one
// before it holds its own bytes alone, none of the larger image's.
TEST_F(SaveFiles, ASmallSaveAfterALargeOneHoldsNothingOfIt) {
  const std::string large(60000, 'Q');
  GetVariableStore().stringVariables[1] = large;
  ASSERT_TRUE(GetSaveManager().Save(1, true));
  GetVariableStore().stringVariables[1] = "small";
  ASSERT_TRUE(GetSaveManager().Save(2, true));

  std::string bytes = Read("Save/SaveData02.sav");
  ASSERT_GT(bytes.size(), 20u);
  const uint8_t seeds[3] = {static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[3]), static_cast<uint8_t>(bytes[9])};
  engine::CheckDataFile(reinterpret_cast<uint8_t*>(bytes.data()), 20, static_cast<int32_t>(bytes.size()), 3, seeds, 0,
                        nullptr, "");
  EXPECT_LT(bytes.size(), large.size());
  EXPECT_EQ(bytes.find(std::string(64, 'Q')), std::string::npos);
  EXPECT_NE(bytes.find("small"), std::string::npos);
  EXPECT_EQ(GetSaveManager().ReadSlotText(2, 3000001), "small");
  EXPECT_EQ(GetSaveManager().ReadSlotText(1, 3000001), large);
}

TEST_F(SaveFiles, AWriterMadeImageLoadsIntoTheCacheAndTheGame) {
  Write("Save/SaveData07.sav", testsupport::WriteSaveImage(WriterImage()));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(7, 2000002), 22);
  EXPECT_EQ(GetSaveManager().ReadSlotText(7, 3000000), "saved text");
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(7, 1100000000 + 100), 80);  // variable database cell 0/1/0

  ASSERT_TRUE(GetSaveManager().Load(7, true, false));
  ASSERT_TRUE(GetSaveManager().CommitPendingLoad());
  EXPECT_EQ(GetSystemState().play_time, testsupport::DistinctSystemSection().play_time);
  EXPECT_EQ(GetVariableStore().variableSets[0][3], 33);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 123456u);
  EXPECT_EQ(engine::VariableDatabase().GetNumber(0, 0, 0), 70);
  EXPECT_TRUE(files.services.reports.empty());
}

TEST_F(SaveFiles, APlainImageReadsWithoutASumCheck) {
  SaveImageContent image = WriterImage();
  image.seeds[0] = image.seeds[1] = image.seeds[2] = 0;
  image.sum_adjust = 1;  // no sum is checked for a plain image
  Write("Save/SaveData01.sav", testsupport::WriteSaveImage(image));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(1, 2000001), 11);
  EXPECT_TRUE(files.services.exit_codes.empty());
}

// A save whose texts are in the game's code page (byte 6 not "U", as older saves are): its title
// is read from code page 932 before it is compared, so a Japanese game's own save is no save of
// another game and keeps its name, and its texts come out as UTF-8.
TEST_F(SaveFiles, ACodePageSaveMatchesItsJapaneseTitleAndReadsItsTextsAsUtf8) {
  const std::string title = "セーブの試験ゲーム";
  engine::GetBasicData().texts[0] = title;
  SaveImageContent image = WriterImage();
  image.utf8 = false;
  image.title = testsupport::ToCodePage(title, 932);
  testsupport::VariableStoreSection variables;
  variables.sets = {{0, 11}};
  variables.strings = {"保存した文"};
  variables.code_page = 932;
  image.variables = testsupport::WriteVariableStoreSection(variables);
  Write("Save/SaveData04.sav", testsupport::WriteSaveImage(image));
  EXPECT_EQ(GetSaveManager().ReadSlotText(4, 3000000), "保存した文");
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(4, 2000001), 11);
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData04.sav"});
  EXPECT_TRUE(files.services.reports.empty());
}

// Each damaged or foreign file is refused before anything of the running game changes; a
// damaged one is moved aside with ".broken" whenever the report says it was.
struct Damage {
  const char* name;
  void (*change_image)(SaveImageContent& image);
  void (*change_bytes)(std::string& bytes);
  const char* file_after;  // the name the file has afterwards
  const char* message;     // a part of the report
  bool ends_program;
};

constexpr size_t kTitleEnd = 20 + 1 + 2 + sizeof kTitle;  // the image up to its title's zero byte

const Damage kDamages[] = {
    {"start marker", [](SaveImageContent& i) { i.start_marker = 0x18; }, nullptr, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"end marker", [](SaveImageContent& i) { i.end_marker = 0x18; }, nullptr, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"ends before its start marker", nullptr, [](std::string& b) { b.resize(13); }, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"ends inside its title", nullptr, [](std::string& b) { b.resize(kTitleEnd - 3); }, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"ends before its end marker", nullptr, [](std::string& b) { b.pop_back(); }, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"short section", nullptr, [](std::string& b) { b.resize(b.size() - 30); }, "SaveData04.sav.broken",
     ".brokenファイルに置き換えました", false},
    {"250 bytes after the end", [](SaveImageContent& i) { i.trailing.assign(250, '\0'); }, nullptr,
     "SaveData04.sav.broken", ".brokenファイルに置き換えました", false},
    {"another game", [](SaveImageContent& i) { i.title = "Other Game"; }, nullptr, "SaveData04.sav.anotherGame",
     "【セーブエラー】", false},
    {"newer version", [](SaveImageContent& i) { i.version = 139; }, nullptr, "SaveData04.sav.anotherGame",
     "【セーブエラー】", false},
    // A bit of the play time: the image still parses, only its sum tells.
    {"flipped byte", nullptr, [](std::string& b) { b[kTitleEnd + 2 + 3] ^= 0x40; }, "SaveData04.sav.broken",
     "ファイル名を変更しました", true},
};

class DamagedSaves : public SaveFiles {
 protected:
  SaveImageContent WriteImageFor(const Damage& damage) const {
    SaveImageContent image = WriterImage();
    if (damage.change_image != nullptr) damage.change_image(image);
    return image;
  }
  // Writes the damaged file as slot 4 of an empty "Save" folder; its bytes.
  std::string WriteDamaged(const Damage& damage) {
    fs::remove_all(SavePath("Save"));
    files.services.reports.clear();
    files.services.details.clear();
    files.services.locations.clear();
    files.services.exit_codes.clear();
    std::string bytes = testsupport::WriteSaveImage(WriteImageFor(damage));
    if (damage.change_bytes != nullptr) damage.change_bytes(bytes);
    Write("Save/SaveData04.sav", bytes);
    return bytes;
  }
};

TEST_F(DamagedSaves, LeaveTheGameAsItWas) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const std::string bytes = WriteDamaged(damage);
    const LiveSnapshot before = LiveSnapshot::Take();
    EXPECT_FALSE(GetSaveManager().Load(4, true, false));
    EXPECT_FALSE(GetSaveManager().LoadPending());
    before.ExpectEqual(LiveSnapshot::Take());
    EXPECT_EQ(Names("Save"), std::vector<std::string>{damage.file_after});
    EXPECT_EQ(Read("Save/" + std::string(damage.file_after)), bytes);
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_NE(files.services.reports[0].find(damage.message), std::string::npos) << files.services.reports[0];
    EXPECT_EQ(files.services.exit_codes, damage.ends_program ? std::vector<int>{1} : std::vector<int>{});
  }
}

// A save of another game, or of a newer executable, is told with what it is and which file to
// delete: the file as it was renamed.
TEST_F(DamagedSaves, AForeignSaveIsToldWithWhatItIsAndTheFileToDelete) {
  const std::pair<const char*, std::string> cases[] = {
      {"another game", "異なるゲーム「Other Game」のセーブデータをロードしようとしました。セーブファイル名を変更します"},
      {"newer version",
       "新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。"},
  };
  const std::string location_end = "SaveData04.sav.anotherGame」 を削除して下さい";
  for (const auto& [name, detail] : cases) {
    SCOPED_TRACE(name);
    const Damage* damage = nullptr;
    for (const Damage& d : kDamages) damage = std::string(d.name) == name ? &d : damage;
    ASSERT_NE(damage, nullptr);
    WriteDamaged(*damage);
    EXPECT_FALSE(GetSaveManager().Load(4, true, false));
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_EQ(files.services.reports[0], "【セーブエラー】");
    ASSERT_EQ(files.services.details.size(), 1u);
    EXPECT_EQ(files.services.details[0], detail);
    ASSERT_EQ(files.services.locations.size(), 1u);
    const std::string& location = files.services.locations[0];
    EXPECT_EQ(location.rfind("ファイル 「", 0), 0u) << location;
    ASSERT_GE(location.size(), location_end.size());
    EXPECT_EQ(location.substr(location.size() - location_end.size()), location_end);
  }
}

// The same refusals in English: the other game's report names the game without the Japanese
// sentence about the renaming, the newer executable's report is an English text of two lines,
// and a damaged save is told as renamed; each report is in the player's language, so one
// written past the catalogue in its Japanese form shows here.
TEST_F(DamagedSaves, ForeignAndDamagedSavesAreToldInEnglish) {
  // English for this test only, also when an assertion ends it early.
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  auto plain_ascii = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  const struct {
    const char* damage;
    const char* report;   // nullptr: an English text of its own (checked below)
    const char* detail;   // nullptr: an English text of two lines
    const char* location_start;
  } cases[] = {
      {"another game", nullptr, "Attempted to load save data from a different game [Other Game]", "Please delete file ["},
      {"newer version", nullptr, nullptr, "Please delete file ["},
      {"start marker", "Save data is corrupted. Save data has been renamed.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    const Damage* damage = nullptr;
    for (const Damage& d : kDamages) damage = std::string(d.name) == c.damage ? &d : damage;
    ASSERT_NE(damage, nullptr);
    WriteDamaged(*damage);
    EXPECT_FALSE(GetSaveManager().Load(4, true, false));
    ASSERT_EQ(files.services.reports.size(), 1u);
    ASSERT_EQ(files.services.details.size(), 1u);
    ASSERT_EQ(files.services.locations.size(), 1u);
    const std::string& report = files.services.reports[0];
    const std::string& detail = files.services.details[0];
    const std::string& location = files.services.locations[0];
    if (c.report != nullptr) {
      EXPECT_EQ(report, c.report);
      EXPECT_NE(detail.find("SaveData04.sav"), std::string::npos) << detail;  // the file's path
      continue;
    }
    EXPECT_TRUE(plain_ascii(report)) << report;
    EXPECT_NE(report, "<ERROR STRING>");
    if (c.detail != nullptr) {
      EXPECT_EQ(detail, c.detail);
    } else {
      EXPECT_TRUE(plain_ascii(detail)) << detail;
      EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 1) << detail;
      EXPECT_EQ(detail.find('\r'), std::string::npos) << detail;
    }
    EXPECT_EQ(location.rfind(c.location_start, 0), 0u) << location;
    EXPECT_EQ(location.substr(location.size() - std::string("SaveData04.sav.anotherGame]").size()),
              "SaveData04.sav.anotherGame]");
  }
}

// A save of another game whose ".anotherGame" name is taken by an earlier one gets "x" added
// until the name is free; the earlier file stays as it was and the report names the new one.
TEST_F(DamagedSaves, AForeignSaveWhoseNewNameIsTakenGetsAnXAdded) {
  const Damage* damage = nullptr;
  for (const Damage& d : kDamages) damage = std::string(d.name) == "another game" ? &d : damage;
  ASSERT_NE(damage, nullptr);
  const std::string bytes = WriteDamaged(*damage);
  Write("Save/SaveData04.sav.anotherGame", "earlier");
  Write("Save/SaveData04.sav.anotherGamex", "earlier x");
  EXPECT_FALSE(GetSaveManager().Load(4, false, false));
  EXPECT_EQ(Names("Save"), (std::vector<std::string>{"SaveData04.sav.anotherGame", "SaveData04.sav.anotherGamex",
                                                     "SaveData04.sav.anotherGamexx"}));
  EXPECT_EQ(Read("Save/SaveData04.sav.anotherGame"), "earlier");
  EXPECT_EQ(Read("Save/SaveData04.sav.anotherGamex"), "earlier x");
  EXPECT_EQ(Read("Save/SaveData04.sav.anotherGamexx"), bytes);
  ASSERT_EQ(files.services.locations.size(), 1u);
  const std::string location_end = "SaveData04.sav.anotherGamexx」 を削除して下さい";
  const std::string& location = files.services.locations[0];
  ASSERT_GE(location.size(), location_end.size());
  EXPECT_EQ(location.substr(location.size() - location_end.size()), location_end);
}

// With the game's own "Game.dat" damaged, its title is not the game's: a save whose title
// differs is refused with the data file's report and left under its own name, never renamed as
// another game's; once "Game.dat" reads again, the same save loads.
TEST_F(DamagedSaves, WithADamagedGameDatASaveIsRefusedAndKeepsItsName) {
  engine::BasicData& data = engine::GetBasicData();
  const std::string own_title = data.texts[0];
  WriteDamaged(kDamages[0]);
  Write("Save/SaveData04.sav", testsupport::WriteSaveImage(WriterImage()));
  const std::string bytes = Read("Save/SaveData04.sav");
  data.texts[0].clear();
  data.unreadable = true;
  EXPECT_FALSE(GetSaveManager().Load(4, true, false));
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData04.sav"});
  EXPECT_EQ(Read("Save/SaveData04.sav"), bytes);
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_EQ(files.services.reports[0], "【セーブエラー】");
  ASSERT_EQ(files.services.details.size(), 1u);
  EXPECT_EQ(files.services.details[0], "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
  ASSERT_EQ(files.services.locations.size(), 1u);
  EXPECT_NE(files.services.locations[0].find("SaveData04.sav"), std::string::npos);
  EXPECT_TRUE(files.services.exit_codes.empty());
  data.texts[0] = own_title;
  data.unreadable = false;
  EXPECT_TRUE(GetSaveManager().Load(4, true, false));
  fs::remove_all(SavePath("Save"));
}

// While "Game.dat" could not be read (the title kept is the default one, which here equals the
// save's), every operation on a save is refused: a good save keeps its name and bytes, a slot
// that has no file gets none, and the commands that save or load tell the player each time,
// the slot-variable reads and writes once for their file.
TEST_F(DamagedSaves, WhileGameDatIsUnreadNoSaveIsReadRenamedOrWritten) {
  engine::BasicData& data = engine::GetBasicData();
  fs::remove_all(SavePath("Save"));
  Write("Save/SaveData04.sav", testsupport::WriteSaveImage(WriterImage()));
  const std::string bytes = Read("Save/SaveData04.sav");
  data.unreadable = true;
  struct Step {
    const char* name;
    std::function<bool()> run;  // the operation's own result
    size_t reports_after;       // reports so far
  };
  engine::SaveManager& saves = GetSaveManager();
  const std::vector<Step> steps = {
      {"the save command over a good save", [&] { return saves.Save(4, true, "Save/SaveData"); }, 1},
      {"the save command into an empty slot", [&] { return saves.Save(5, true, "Save/SaveData"); }, 2},
      {"the load command", [&] { return saves.Load(4, true, false); }, 3},
      {"a replay load", [&] { return saves.Load(4, false, true); }, 4},
      {"a slot read", [&] { return saves.ReadSlotNumber(4, 2000003) != 0; }, 5},
      {"the same slot read again", [&] { return saves.ReadSlotNumber(4, 2000003) != 0; }, 5},
      {"a slot write", [&] { saves.WriteSlotNumber(4, 2000003, 9); return false; }, 5},
      {"a slot write into an empty slot", [&] { saves.WriteSlotText(6, 3000000, "x"); return false; }, 6},
      {"the same empty slot written again", [&] { saves.WriteSlotText(6, 3000000, "y"); return false; }, 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_FALSE(step.run());
    EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData04.sav"});
    EXPECT_EQ(Read("Save/SaveData04.sav"), bytes);
    EXPECT_FALSE(saves.LoadPending());
    EXPECT_EQ(engine::ReplayMode, 0);
    ASSERT_EQ(files.services.reports.size(), step.reports_after);
    EXPECT_EQ(files.services.reports.back(), "【セーブエラー】");
    EXPECT_EQ(files.services.details.back(), "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
  }
  EXPECT_NE(files.services.locations[1].find("SaveData05.sav"), std::string::npos);
  EXPECT_TRUE(files.services.exit_codes.empty());
  data.unreadable = false;
  EXPECT_EQ(saves.ReadSlotNumber(4, 2000003), 33);
  fs::remove_all(SavePath("Save"));
}

// A save longer than any whole-file read takes (a sparse file, so that the test writes almost
// nothing) is reported and moved aside as damaged, not taken for a missing one.
TEST_F(DamagedSaves, ASaveTooLongToReadIsReportedAsDamaged) {
  WriteDamaged(kDamages[0]);
  fs::resize_file(SavePath("Save/SaveData04.sav"), engine::kWholeFileLimit + 1);
  EXPECT_FALSE(GetSaveManager().Load(4, true, false));
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData04.sav.broken"});
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_NE(files.services.reports[0].find(".brokenファイルに置き換えました"), std::string::npos);
  EXPECT_TRUE(files.services.exit_codes.empty());
  fs::remove_all(SavePath("Save"));
}

// When every name the rename tries is taken, the damaged file keeps its own and the report says
// the load stopped, for the save's own damage and for a failed sum alike.
TEST_F(DamagedSaves, AFileThatCannotBeMovedAsideIsReportedAsKept) {
  for (const Damage& damage : {kDamages[0], kDamages[4], kDamages[std::size(kDamages) - 1]}) {
    SCOPED_TRACE(damage.name);
    const std::string bytes = WriteDamaged(damage);
    std::vector<std::string> names = {"SaveData04.sav"};
    for (std::string taken = "SaveData04.sav.broken"; taken.size() < 21 + 8; taken += "x") {
      Write("Save/" + taken, "taken");
      names.push_back(taken);
    }
    std::sort(names.begin(), names.end());
    EXPECT_FALSE(GetSaveManager().Load(4, true, false));
    EXPECT_EQ(Names("Save"), names);
    EXPECT_EQ(Read("Save/SaveData04.sav"), bytes);
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_NE(files.services.reports[0].find("ロードを中止します"), std::string::npos) << files.services.reports[0];
    EXPECT_EQ(files.services.reports[0].find("ファイル名を変更"), std::string::npos);
    EXPECT_EQ(files.services.reports[0].find(".broken"), std::string::npos);
    EXPECT_EQ(files.services.exit_codes, damage.ends_program ? std::vector<int>{1} : std::vector<int>{});
  }
}

// A slot file that is a link to a file outside the game folder is neither read nor written
// through: loads, slot reads and saves report it as the save command reports a folder that
// leads out, in play as in test play, and the file outside stays as it was.
TEST_F(SaveFiles, ASlotFileLinkedOutOfTheGameFolderIsReportedAsAFolderThatLeadsOut) {
  const testsupport::TempFolder outside;
  const std::string elsewhere = testsupport::WriteSaveImage(WriterImage());
  outside.Write("elsewhere.sav", elsewhere);
  fs::create_directories(SavePath("Save"));
  fs::create_symlink(outside.path() / "elsewhere.sav", SavePath("Save/SaveData03.sav"));
  const struct {
    const char* step;
    std::function<bool()> run;
  } kSteps[] = {
      {"load", [] { return GetSaveManager().Load(3, true, false); }},
      {"slot read", [] { return GetSaveManager().ReadSlotNumber(3, 2000002) != 0; }},
      {"save", [] { return GetSaveManager().Save(3, true); }},
  };
  for (const int32_t test_play : {0, 1}) {
    engine::GetShellGlobals().test_play = test_play;
    for (const auto& step : kSteps) {
      SCOPED_TRACE(std::string(step.step) + (test_play != 0 ? " in test play" : ""));
      GetSaveManager().Reset();
      files.services.reports.clear();
      files.services.details.clear();
      EXPECT_FALSE(step.run());
      ASSERT_EQ(files.services.reports.size(), 1u);
      EXPECT_NE(files.services.reports[0].find("ゲームフォルダ外部"), std::string::npos) << files.services.reports[0];
      EXPECT_EQ(files.services.details[0], "Save/SaveData03.sav");
    }
  }
  engine::GetShellGlobals().test_play = 0;
  EXPECT_FALSE(GetSaveManager().LoadPending());
  EXPECT_EQ(outside.Read("elsewhere.sav"), elsewhere);
  EXPECT_TRUE(fs::is_symlink(SavePath("Save/SaveData03.sav")));
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData03.sav"});
}

TEST_F(SaveFiles, UpTo199BytesAfterTheEndAreAccepted) {
  SaveImageContent image = WriterImage();
  image.trailing.assign(199, '\0');
  Write("Save/SaveData04.sav", testsupport::WriteSaveImage(image));
  EXPECT_TRUE(GetSaveManager().Load(4, true, false));
  GetSaveManager().DiscardPendingLoad();
}

TEST_F(SaveFiles, TheSlotCacheOpensAFileOnceUntilAFullLoad) {
  // Reads that only fill the cache leave the sound alone.
  testsupport::ScriptedShellNeighbours neighbours;
  neighbours.stop_music_and_sound = [] { ADD_FAILURE() << "a slot read stopped the music"; };
  Write("Save/SaveData02.sav", testsupport::WriteSaveImage(WriterImage()));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(2, 2000001), 11);
  fs::remove(SavePath("Save/SaveData02.sav"));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(2, 2000001), 11);  // from the cache
  // A save puts what it wrote into the cache: a read gives the value just saved without the file.
  ASSERT_TRUE(GetSaveManager().Save(6, true));
  fs::remove(SavePath("Save/SaveData06.sav"));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(6, 2000005), 42);

  // A missing file is marked, and read as 0 without another attempt: a file that comes later is
  // not looked at.
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(9, 2000001), 0);
  EXPECT_TRUE(GetSaveManager().MarkedMissing(GetSaveManager().last_file()));
  Write("Save/SaveData09.sav", testsupport::WriteSaveImage(WriterImage()));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(9, 2000001), 0);
  EXPECT_EQ(GetSaveManager().ReadSlotText(-1, 3000000), "ERROR -1番目以下のデータを読みに行っています");
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(2, 1600000), 0);

  // A full load empties the cache: the next slot read of any file opens it again, and a file
  // marked missing is looked for again.
  Write("Save/SaveData04.sav", testsupport::WriteSaveImage(WriterImage()));
  neighbours.stop_music_and_sound = nullptr;
  ASSERT_TRUE(GetSaveManager().Load(4, true, false));
  ASSERT_TRUE(GetSaveManager().CommitPendingLoad());
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(2, 2000001), 0);
  EXPECT_TRUE(GetSaveManager().MarkedMissing(GetSaveManager().last_file()));
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(9, 2000001), 11);
}

// A slot read fills the cache alone: the random state the file holds goes to the cached state,
// never to the game's generator, and the running game's variables stay as they are.
TEST_F(SaveFiles, ASlotReadLeavesTheGamesGeneratorAndVariablesAlone) {
  Write("Save/SaveData02.sav", testsupport::WriteSaveImage(WriterImage()));
  engine::GameRandom(engine::kGameRandomSet, 777);
  const LiveSnapshot before = LiveSnapshot::Take();
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(2, 2000001), 11);
  EXPECT_EQ(GetSaveManager().ReadSlotText(2, 3000000), "saved text");
  before.ExpectEqual(LiveSnapshot::Take());
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 777u);
}

TEST_F(SaveFiles, WritingASlotVariableOfAMissingFileSavesAnEmptyGameWithIt) {
  GetSaveManager().WriteSlotText(5, 3000000, "only this");
  ASSERT_TRUE(fs::exists(SavePath("Save/SaveData05.sav")));
  GetSaveManager().Reset();
  EXPECT_EQ(GetSaveManager().ReadSlotText(5, 3000000), "only this");
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(5, 2000005), 0);
}

// Slot-variable writes to the ids no save holds, 1,100,000 to 1,199,999 and 1,600,000 to
// 1,699,999, change nothing and write no file; the ids on either side of each range are written
// into the slot's file.
TEST_F(SaveFiles, SlotWritesToTheIdsNoSaveHoldsWriteNoFile) {
  struct Case {
    int32_t id;
    bool written;
  };
  const Case cases[] = {{1099999, true},  {1100000, false}, {1150007, false}, {1199999, false}, {1200000, true},
                        {1599999, true},  {1600000, false}, {1600001, false}, {1699999, false}, {1700000, true}};
  int32_t slot = 10;
  for (const Case& c : cases) {
    for (const bool text : {false, true}) {
      SCOPED_TRACE(std::to_string(c.id) + (text ? " text" : " number"));
      ++slot;
      if (text) {
        GetSaveManager().WriteSlotText(slot, c.id, "t");
      } else {
        GetSaveManager().WriteSlotNumber(slot, c.id, 3);
      }
      EXPECT_EQ(fs::exists(SavePath("Save/SaveData" + std::to_string(slot) + ".sav")), c.written);
    }
  }
}

// Fails nothing; reports the given free bytes.
class FreeSpace final : public engine::SaveFileLayer {
 public:
  explicit FreeSpace(int64_t free) : free_(free) {}
  int64_t FreeBytes(const std::string&) override { return free_; }

 private:
  int64_t free_;
};

// A save of n bytes is written while at least n - 200 bytes are free on the disk; with one byte
// fewer it is refused with the full-disk report and no file.
TEST_F(SaveFiles, ASaveNeedsItsSizeLessTwoHundredBytesFree) {
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  const int64_t n = static_cast<int64_t>(fs::file_size(SavePath("Save/SaveData03.sav")));
  fs::remove(SavePath("Save/SaveData03.sav"));
  struct Case {
    int64_t free;
    bool written;
  };
  const Case cases[] = {{n - 201, false}, {n - 200, true}, {n - 199, true}, {0, false}, {n, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    files.services.reports.clear();
    files.services.details.clear();
    FreeSpace space(c.free);
    engine::SetSaveFileLayer(&space);
    EXPECT_EQ(GetSaveManager().Save(3, true), c.written);
    engine::SetSaveFileLayer(nullptr);
    EXPECT_EQ(fs::exists(SavePath("Save/SaveData03.sav")), c.written);
    if (c.written) {
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(SavePath("Save/SaveData03.sav"))), n);
      EXPECT_TRUE(files.services.reports.empty());
      fs::remove(SavePath("Save/SaveData03.sav"));
    } else {
      ASSERT_EQ(files.services.reports.size(), 1u);
      EXPECT_EQ(files.services.reports[0], "セーブ処理エラー：ハードディスク容量が足りませんでした");
      EXPECT_EQ(files.services.details[0], "不要なデータを削除して、ファイル容量を増やしてください");
    }
  }
}

// A load as a replay reads the file into the cache, restarts the game and plays the record of its
// replay section: a save this program wrote holds none, so the record the cache keeps holds only
// its seed, and the first frame reports the end of the replay.
TEST_F(SaveFiles, AReplayOfASaveWithoutARecordRestartsAndEndsAtItsFirstFrame) {
  ASSERT_TRUE(GetSaveManager().Save(2, true));
  GetSaveManager().Reset();
  engine::GetSceneState().scene_index = 1;
  engine::ReplayEnded = 1;
  ASSERT_TRUE(GetSaveManager().Load(2, false, true));
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  EXPECT_EQ(engine::ReplayMode, 1);
  EXPECT_EQ(engine::ReplayEnded, 0);
  EXPECT_FALSE(GetSaveManager().LoadPending());
  engine::InputReplay& live = engine::GetInputReplay();
  EXPECT_EQ(live.counts, std::vector<uint8_t>{engine::kReplaySeedRecord});
  EXPECT_EQ(live.cursor, 0);
  EXPECT_EQ(live.frames_played, 0);
  engine::ReplayButtons buttons;
  live.PlayFrame(buttons);
  EXPECT_EQ(engine::ReplayEnded, 1);
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_EQ(files.services.reports[0], "リプレイデータが終了しました");
  engine::ReplayEnded = 0;
  live = engine::InputReplay();
}

TEST_F(SaveFiles, ASaveDuringAReplayWritesNothingAndSucceeds) {
  engine::ReplayMode = 1;
  EXPECT_TRUE(GetSaveManager().Save(6, true));
  EXPECT_FALSE(fs::exists(SavePath("Save")));
}

TEST_F(SaveFiles, NamesOutsideTheGameFolderAreRefused) {
  const fs::path outside = files.folder.path().parent_path() / "outside.sav";
  int32_t& test_play = engine::GetShellGlobals().test_play;
  for (const std::string& name : {std::string("../x.sav"), std::string("C:x.sav"), outside.string()}) {
    SCOPED_TRACE(name);
    files.services.reports.clear();
    test_play = 0;
    EXPECT_FALSE(GetSaveManager().Save(0, true, name));
    EXPECT_TRUE(files.services.reports.empty());
    test_play = 1;
    EXPECT_FALSE(GetSaveManager().Save(0, true, name));
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_NE(files.services.reports[0].find("ﾃｽﾄ専用ｴﾗｰ"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(GetSaveManager().Save(0, true, "Save/Named.sav"));
  EXPECT_TRUE(fs::exists(SavePath("Save/Named.sav")));
}

// A save writes over its file as the game folder holds it: a slot file and folder whose names
// differ in case from the name asked for, or a slot file that is a link to another file of the
// game, are written through, and no other file stays beside them.
TEST_F(SaveFiles, ASaveReplacesItsFileAsFoundWhateverItsCaseOrThroughALinkInside) {
  Write("save/savedata03.sav", "old");
  Write("Other/Slot.sav", "old");
  fs::create_directories(SavePath("Links"));
  fs::create_symlink("../Other/Slot.sav", SavePath("Links/SaveData04.sav"));
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  ASSERT_TRUE(GetSaveManager().Save(4, true, "Links/SaveData"));
  EXPECT_EQ(Names("save"), std::vector<std::string>{"savedata03.sav"});
  EXPECT_FALSE(fs::exists(SavePath("Save")));
  EXPECT_EQ(Names("Links"), std::vector<std::string>{"SaveData04.sav"});
  EXPECT_TRUE(fs::is_symlink(SavePath("Links/SaveData04.sav")));
  EXPECT_EQ(Names("Other"), std::vector<std::string>{"Slot.sav"});
  GetSaveManager().Reset();
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(3, 2000005), 42);
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(4, 2000005, "Links/SaveData"), 42);
  EXPECT_TRUE(files.services.reports.empty());
}

// Fails one step of the file layer.
class FailingFiles final : public engine::SaveFileLayer {
 public:
  explicit FailingFiles(int step) : step_(step) {}
  int CreateTemporary(const std::string& folder, const std::string& stem, std::string& temp) override {
    return step_ == 0 ? -1 : SaveFileLayer::CreateTemporary(folder, stem, temp);
  }
  bool WriteAll(int file, const uint8_t* bytes, size_t size) override {
    // A short write: half the bytes reach the file.
    if (step_ == 1) return SaveFileLayer::WriteAll(file, bytes, size / 2) && false;
    return SaveFileLayer::WriteAll(file, bytes, size);
  }
  bool Sync(int file) override { return step_ != 2 && SaveFileLayer::Sync(file); }
  bool Close(int file) override { return SaveFileLayer::Close(file) && step_ != 3; }
  bool Rename(const std::string& from, const std::string& to) override {
    return step_ != 4 && SaveFileLayer::Rename(from, to);
  }
  int64_t FreeBytes(const std::string& folder) override { return step_ == 5 ? 10 : SaveFileLayer::FreeBytes(folder); }

 private:
  int step_;
};

TEST_F(SaveFiles, AnInterruptedSaveKeepsThePreviousOne) {
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  const std::string previous = Read("Save/SaveData03.sav");
  GetVariableStore().variableSets[0][5] = 5000;
  for (int step = 0; step <= 5; ++step) {
    SCOPED_TRACE(step);
    files.services.reports.clear();
    FailingFiles failing(step);
    engine::SetSaveFileLayer(&failing);
    EXPECT_FALSE(GetSaveManager().Save(3, true));
    engine::SetSaveFileLayer(nullptr);
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_EQ(Read("Save/SaveData03.sav"), previous);
    EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData03.sav"});  // no temporary file stays
  }
  GetSaveManager().Reset();
  EXPECT_EQ(GetSaveManager().ReadSlotNumber(3, 2000005), 42);
}

// Notes whether a save says it is under way at each of its file steps.
class WatchedFiles final : public engine::SaveFileLayer {
 public:
  bool WriteAll(int file, const uint8_t* bytes, size_t size) override {
    seen.push_back(engine::SaveUnderWay());
    return SaveFileLayer::WriteAll(file, bytes, size);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    seen.push_back(engine::SaveUnderWay());
    return SaveFileLayer::Rename(from, to);
  }
  std::vector<int> seen;
};

// A save is under way (so that an end signal's watch lets it finish) from its start to its
// rename into place, and not before or after it, whether it is written or refused.
TEST_F(SaveFiles, ASaveIsUnderWayUntilItsFileIsInPlace) {
  WatchedFiles watched;
  engine::SetSaveFileLayer(&watched);
  EXPECT_EQ(engine::SaveUnderWay(), 0);
  ASSERT_TRUE(GetSaveManager().Save(3, true));
  EXPECT_EQ(watched.seen, (std::vector<int>{1, 1}));
  EXPECT_EQ(engine::SaveUnderWay(), 0);
  EXPECT_FALSE(GetSaveManager().Save(0, true, "../x.sav"));
  EXPECT_EQ(engine::SaveUnderWay(), 0);
  engine::SetSaveFileLayer(nullptr);
}

// The program ends at once (the removal an end signal makes) in the middle of writing the save.
class EndedDuringTheWrite final : public engine::SaveFileLayer {
 public:
  bool WriteAll(int file, const uint8_t* bytes, size_t size) override {
    const bool written = SaveFileLayer::WriteAll(file, bytes, size / 2);
    ZiDiv::RemoveTemporaryFilesNow();
    return SaveFileLayer::WriteAll(file, bytes + size / 2, size - size / 2) && written;
  }
};

// An end at once during a save removes the save's temporary file and leaves the previous save.
// The saves before it, more than the removal keeps names for, each forgot their file once it
// was renamed, so the one ended still has its name kept.
TEST_F(SaveFiles, AnEndAtOnceDuringASaveLeavesNoTemporaryFile) {
  for (int k = 0; k < 70; ++k) ASSERT_TRUE(GetSaveManager().Save(3, true));
  const std::string previous = Read("Save/SaveData03.sav");
  GetVariableStore().variableSets[0][5] = 5000;
  EndedDuringTheWrite ending;
  engine::SetSaveFileLayer(&ending);
  GetSaveManager().Save(3, true);
  engine::SetSaveFileLayer(nullptr);
  EXPECT_EQ(Names("Save"), std::vector<std::string>{"SaveData03.sav"});
  EXPECT_EQ(Read("Save/SaveData03.sav"), previous);
}

TEST_F(SaveFiles, ALoadWithoutVariableDatabaseTypesIsRefusedUnapplied) {
  SaveImageContent image = WriterImage();
  image.database = testsupport::WriteDatabaseSaveSection({});
  // The project defines no types either, so the loaded database would have none.
  files.folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({}));
  Write("Save/SaveData08.sav", testsupport::WriteSaveImage(image));
  const LiveSnapshot before = LiveSnapshot::Take();
  EXPECT_FALSE(GetSaveManager().Load(8, true, false));
  EXPECT_FALSE(GetSaveManager().LoadPending());
  before.ExpectEqual(LiveSnapshot::Take());
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_NE(files.services.reports[0].find("可変DB情報"), std::string::npos);
}

// The reports of a refused save, a full disk, a failed write and a load without the variable
// database, in English: each is the catalogue's English text, so one written past the
// catalogue in its Japanese form shows here.
TEST_F(SaveFiles, TheSaveAndLoadReportsAreInThePlayersLanguage) {
  const int32_t language = GetSystemLanguage();
  SetSystemLanguage(kSystemLanguageEnglish);
  const struct {
    const char* what;
    int failing_step;  // -1: no failing file step
    const char* name;
    std::vector<std::string> texts;
  } cases[] = {
      {"outside the game folder", -1, "../x.sav",
       {"[Save] Test Play Error: An absolute path or a parent folder (..) was specified.",
        "Files cannot be written outside the game folder."}},
      {"a full disk", 5, "", {"Save Error: Not enough disk space", "Please delete unneeded data to free up disk space"}},
      {"a short write", 1, "",
       {"Error: Save data could not be saved. Please check the file access permissions"}},
  };
  engine::GetShellGlobals().test_play = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    files.services.reports.clear();
    files.services.details.clear();
    FailingFiles failing(c.failing_step);
    if (c.failing_step >= 0) engine::SetSaveFileLayer(&failing);
    EXPECT_FALSE(GetSaveManager().Save(3, true, c.name));
    engine::SetSaveFileLayer(nullptr);
    ASSERT_EQ(files.services.reports.size(), 1u);
    EXPECT_EQ(files.services.reports[0], c.texts[0]);
    if (c.texts.size() > 1) {
      EXPECT_EQ(files.services.details[0], c.texts[1]);
    }
  }
  engine::GetShellGlobals().test_play = 0;

  // A save kept in English (its system record names the language).
  SaveImageContent image = WriterImage();
  testsupport::SystemSection system = testsupport::DistinctSystemSection();
  system.transition_graphic = -1;
  system.language = 1;
  image.system = testsupport::WriteSystemSection(system, 138);
  image.database = testsupport::WriteDatabaseSaveSection({});
  files.folder.Write("Data/BasicData/CDataBase.project", testsupport::WriteDatabaseProject({}));
  Write("Save/SaveData08.sav", testsupport::WriteSaveImage(image));
  files.services.reports.clear();
  EXPECT_FALSE(GetSaveManager().Load(8, true, false));
  ASSERT_EQ(files.services.reports.size(), 1u);
  EXPECT_EQ(files.services.reports[0], "Loaded save data without available DB data included.Load process aborted");
  SetSystemLanguage(language);
}

}  // namespace save_manager_test
