// A writer-made game changes maps: events with their pages, tile sets, map settings, music and
// the map section of save images across versions.
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/common_event.h"
#include "engine/data/file_helpers.h"
#include "engine/data/save_text.h"
#include "engine/events/variable_world.h"
#include "engine/map/map_save_section.h"
#include "engine/map/map_state_queries.h"
#include "engine/shell/scene_state.h"
#include "tests/engine/map/map_fixture.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/save_section_writer.h"

namespace {

using map_test_support::MapWorldTest;
using map_test_support::SoundCall;

// Flags of the fixture's tile set by tile number: 32 open ground, 33 a wall, 34 a counter with
// tag 3, 35 quarter mode with the top-left quarter blocked.
std::vector<int32_t> FixtureFlags() {
  std::vector<int32_t> flags(40, 0);
  flags[33] = 0xF;
  flags[34] = 0x80;
  flags[35] = 0x28;
  return flags;
}

testsupport::PageContent Page(const std::string& graphic, uint8_t trigger = 0, uint8_t flags = 0) {
  testsupport::PageContent page;
  page.graphic_file = graphic;
  page.trigger = trigger;
  page.route.options[4] = flags;
  page.route.options[2] = 4;  // move speed
  return page;
}

testsupport::MapContent FixtureMap(int32_t w, int32_t h, int32_t tile_set) {
  testsupport::MapContent map;
  map.width = w;
  map.height = h;
  map.tile_set = tile_set;
  map.cells.assign(static_cast<size_t>(3 * w * h), 100000);
  for (int32_t i = 0; i < w * h; ++i) map.cells[static_cast<size_t>(i)] = 0;  // layer 1: ground
  if (w > 2) map.cells[static_cast<size_t>(2 * h + 1)] = 1;                   // wall at tile (2, 1)
  testsupport::MapEventContent door;
  door.id = 0;
  door.name = "Door";
  door.x = 1;
  door.y = 1;
  door.pages = {Page("door.png", 0, 0x40)};  // starts half a tile higher
  testsupport::MapEventContent guard;
  guard.id = 3;
  guard.name = "Door";
  guard.x = 2;
  guard.y = 3;
  testsupport::PageContent held = Page("guardT.png", 1, 0x08);
  testsupport::PageContent never = Page("never.png");
  never.condition_flags[0] = 0x01 | (2 << 4);  // variable 2,000,000 equal to 5: does not hold
  never.condition_variables[0] = 2000000;
  never.condition_values[0] = 5;
  guard.pages = {held, never};
  map.events = {door, guard};
  return map;
}

class MapChangeTest : public MapWorldTest {
 protected:
  void SetUp() override {
    MapWorldTest::SetUp();
    executable_folder_ = engine::GetExecutableFolderUtf8();
    // Map and tile-set files are found below the executable's folder, databases below the data
    // root alone.
    engine::SetExecutableFolder(folder.path().string() + "/");
    testsupport::TileSetFileContent sets;
    testsupport::TileSetContent field = testsupport::NumberedTileSet(4, "Field");
    field.flags = FixtureFlags();
    field.tags.assign(40, 0);
    field.tags[34] = 3;
    sets.sets = {field};
    folder.Write("Data/BasicData/TileSetData.dat", testsupport::WriteTileSetFile(sets));
    engine::GetTileSetList().Load();
    folder.Write("Data/MapData/Map001.mps", testsupport::WriteMap(FixtureMap(6, 5, 0)));
    folder.Write("Data/MapData/Flat.mps", testsupport::WriteMap(FixtureMap(0, 5, 0)));
    folder.Write("Data/MapData/Other.mps", testsupport::WriteMap(FixtureMap(8, 8, 9)));
    WriteSystemDatabase();
    engine::GetSceneState().scene_index = 1;
  }
  void TearDown() override {
    engine::SaveImageTextForm() = engine::SaveTextForm();
    engine::SaveCursor().Release();
    engine::SetDataRoot("Data/");
    engine::SetExecutableFolder(executable_folder_);
    engine::SystemDatabase() = engine::Database();
    MapWorldTest::TearDown();
  }

  // System database type 0 lists the maps: item 0 file, 1 music, 2 background sound, 3 looping,
  // 4 panorama, 5 music file, 6 background-sound file, 7 panorama text.
  void WriteSystemDatabase() {
    auto row = [](std::vector<int32_t> numbers, std::vector<std::string> texts) {
      testsupport::DbEntryContent entry;
      entry.numbers = std::move(numbers);
      entry.texts = std::move(texts);
      return entry;
    };
    testsupport::DbTypeBlockContent maps;
    maps.kinds = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
    maps.entries = {
        row({0, 0, 0, 0}, {"", "", "", ""}),
        row({4, -3, 3, -3}, {"MapData/Map001.mps", "", "rain.ogg", "sky.png\r\n2\r\n-3\n5"}),
        row({-1, -1, 0, 3}, {"MapData/Flat.mps", "", "", ""}),
        row({-3, -1, 1, -3}, {"MapData/Other.mps", "theme.ogg", "", "\r\n"}),
        row({-7, 6, 2, -9}, {"MapData/Missing.mps", "", "", ""}),
        row({0, 0, 0, 3}, {"MapData/Map001.mps", "", "", ""}),
        row({0, 0, 0, -1}, {"MapData/Other.mps", "", "", ""}),
        row({0, 0, 0, -9}, {"MapData/Map001.mps", "", "", ""}),
    };
    testsupport::DbDatContent dat;
    dat.types = {maps};
    testsupport::DbTypeDefinition definition;
    definition.name = "Maps";
    definition.item_names = {"file", "music", "sound", "loop", "panorama", "music file", "sound file", "text"};
    definition.data_names = {"none", "one", "flat", "other", "missing", "three", "minus one", "minus nine"};
    folder.Write("Data/BasicData/SysDataBase.dat", testsupport::WriteDatabaseDat(dat));
    folder.Write("Data/BasicData/SysDataBase.project", testsupport::WriteDatabaseProject({definition}));
    engine::SetDataRoot(folder.path().string() + "/Data/");
    ASSERT_EQ(engine::SystemDatabase().Load("BasicData/SysDataBase"), 1);
    engine::SetDataRoot("Data/");
  }

  testsupport::TempFolder folder;
  std::string executable_folder_;
};

TEST_F(MapChangeTest, ChangeMapBuildsEventsTilesAndSettings) {
  map.ChangeMap(1);
  ASSERT_EQ(engine::GetSceneState().scene_index, 1);
  EXPECT_EQ(map.mapId, 1);
  EXPECT_EQ(map.Width(), 6);
  EXPECT_EQ(map.tileFlags, FixtureFlags());
  EXPECT_EQ(map.tileSetFlags, FixtureFlags());
  EXPECT_EQ(map.tileTags[34], 3);
  EXPECT_EQ(map.baseTileImage, "0.png");
  EXPECT_EQ(map.autoTileImages[0], "1.png");
  EXPECT_EQ(map.autoTileImages[30], "31.png");
  EXPECT_TRUE(map.loopX && map.loopY);
  EXPECT_EQ(map.scrollStepX, 4);
  ASSERT_EQ(map.events.size(), 2u);
  const engine::Game_Event& door = *map.events[0];
  EXPECT_EQ(door.gridX, 2);
  EXPECT_EQ(door.gridY, 1);  // half a tile higher than row 2
  EXPECT_EQ(door.posY, 1 * 64);
  EXPECT_EQ(door.graphicFile, "door.png");
  EXPECT_EQ(door.moveSpeed, 4);
  const engine::Game_Event& guard = *map.events[1];
  EXPECT_EQ(guard.currentPage, 0);  // page 1's condition does not hold
  EXPECT_EQ(guard.sheetForm, 1);
  EXPECT_EQ(guard.passThrough, 1);
  EXPECT_EQ(guard.trigger, 1);
  EXPECT_EQ(map.eventNameIndex.at("Door"), 3);
  // The panorama comes from the map's text: line 1, then the numbers after each line break.
  const engine::SystemState& system = engine::GetSystemState();
  EXPECT_EQ(system.panorama_file, "sky.png");
  EXPECT_EQ(system.panorama[1], 2);
  EXPECT_EQ(system.panorama[2], -3);
  EXPECT_EQ(system.panorama_value, 5);
  EXPECT_EQ(engine::GetSceneState().map_image_flags[0], 1);  // the panorama layer parses it
  // Movement on it: the wall at tile (2, 1) stops a step into it.
  Stand(player, 2, 2);
  EXPECT_FALSE(player.CanStep(2, 2, 6));
  EXPECT_TRUE(player.CanStep(2, 2, 2));
}

// The panorama text of a map (item 7, panorama -3): carriage returns dropped, line 1 the file,
// each number after its line break; a number whose line break is missing is read from the start
// of the whole text (its leading integer, 0 when it has none).
TEST_F(MapChangeTest, APanoramaTextWithFewerLineBreaksReadsTheMissingNumbersFromItsStart) {
  struct Case {
    const char* text;
    const char* file;
    int32_t horizontal, vertical, parallax, number, flag;
  } cases[] = {
      {"sky.png\r\n2\r\n-3\n5", "sky.png", 2, -3, 5, 3, 1},
      {"12sky\n4", "12sky", 4, 12, 12, 3, 1},
      {"sky\n4\n-6", "sky", 4, -6, 0, 3, 1},
      {"-7", "-7", -7, -7, -7, 3, 1},
      {"\nx\n8\n9", "", 0, 8, 9, -1, 0},
      {"", "", 0, 0, 0, -1, 0},
  };
  const engine::SystemState& system = engine::GetSystemState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    engine::GetSystemState().panorama[0] = 3;
    ASSERT_TRUE(engine::SystemDatabase().SetText(0, 1, 7, c.text));
    map.ChangeMap(1);
    ASSERT_EQ(engine::GetSceneState().scene_index, 1);
    EXPECT_EQ(system.panorama_file, c.file);
    EXPECT_EQ(system.panorama[1], c.horizontal);
    EXPECT_EQ(system.panorama[2], c.vertical);
    EXPECT_EQ(system.panorama_value, c.parallax);
    EXPECT_EQ(system.panorama[0], c.number);
    EXPECT_EQ(engine::GetSceneState().map_image_flags[0], c.flag);
  }
}

// The map list's panorama number: -1 and above is taken as it is, -1 being none; an empty panorama
// text clears it; other values below -1 leave the panorama as it was.
TEST_F(MapChangeTest, ThePanoramaNumberIsTakenClearedOrKeptAsTheMapListSays) {
  const engine::SystemState& system = engine::GetSystemState();
  map.ChangeMap(5);
  ASSERT_EQ(engine::GetSceneState().scene_index, 1);
  EXPECT_EQ(system.panorama[0], 3);
  map.ChangeMap(7);
  EXPECT_EQ(system.panorama[0], 3);
  map.ChangeMap(6);
  EXPECT_EQ(system.panorama[0], -1);
  map.ChangeMap(5);
  map.ChangeMap(3);  // a text of a carriage return and a line break
  EXPECT_EQ(system.panorama[0], -1);
  EXPECT_EQ(system.panorama_file, "");
  EXPECT_EQ(engine::GetSceneState().map_image_flags[0], 0);
  ASSERT_EQ(engine::GetSceneState().scene_index, 1);
}

TEST_F(MapChangeTest, MapMusicCallsTheSoundManagerAsTheMapListSays) {
  map.ChangeMap(1);
  map.PlayMapMusic();
  EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"play", 0, 4, ""},
                                                 {"volume", 0, 80, ""},
                                                 {"file", 1, 0, "rain.ogg"},
                                                 {"play", 1, 12, ""},
                                                 {"volume", 1, 70, ""}}));
  sound.calls.clear();
  sound.file_answer = -10;  // already playing: not started again
  map.ChangeMap(3);
  map.PlayMapMusic();
  EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"file", 0, 0, "theme.ogg"},
                                                 {"volume", 0, 70, ""},
                                                 {"play", 1, -1, ""},
                                                 {"volume", 1, 80, ""}}));
  // Map 3: one text of a carriage return and a line break gives no panorama.
  EXPECT_EQ(engine::GetSystemState().panorama[0], -1);
  EXPECT_EQ(engine::GetSceneState().map_image_flags[0], 0);
  EXPECT_TRUE(map.loopX);
  EXPECT_FALSE(map.loopY);
  // Values below -1 other than -3 play nothing; the last recorded volume restarts.
  sound.calls.clear();
  map.mapId = 4;
  map.PlayMapMusic();
  EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"volume", 0, 70, ""}, {"play", 1, 6, ""}, {"volume", 1, 80, ""}}));
}

// The background sound by file name: when the sound manager answers -10 the answer is still
// played unless the background sound playing is one started by file name (number -3).
TEST_F(MapChangeTest, ABackgroundSoundFileAnsweredMinusTenIsSkippedOnlyWhileAFileSoundPlays) {
  const int32_t current_before = engine::GetSystemState().current_sound;
  sound.file_answer = -10;
  map.ChangeMap(1);  // music 4, background sound -3 with the file "rain.ogg"
  for (const int32_t current : {5, -3}) {
    SCOPED_TRACE(current);
    engine::GetSystemState().current_sound = current;
    sound.calls.clear();
    map.PlayMapMusic();
    std::vector<SoundCall> expected = {{"play", 0, 4, ""}, {"volume", 0, 80, ""}, {"file", 1, 0, "rain.ogg"}};
    if (current != -3) expected.push_back({"play", 1, -10, ""});
    expected.push_back({"volume", 1, 70, ""});
    EXPECT_EQ(sound.calls, expected);
  }
  engine::GetSystemState().current_sound = current_before;
}

// A reset clears the map, the scroll position, the zoom block, the refresh request, the frame
// counter, the shake, the events, the parallel entries and the reserved values; it keeps the
// layers, the tile images and flags, the looping switches and the pending scroll.
TEST_F(MapChangeTest, AResetClearsThePlayStateAndKeepsTheTilesAndThePendingScroll) {
  map.ChangeMap(1);
  map.scrollX = 9;
  map.scrollY = 8;
  map.scrollDirX = 6;
  map.scrollRemainX = 40;
  map.scrollStepX = 7;
  map.zoomTargetX = map.zoomStartX = map.zoomTargetY = map.zoomStartY = 3;
  map.zoomTarget = map.zoomStart = 150;
  map.zoomDuration = map.zoomRemaining = 10;
  map.zoomCentreX = map.zoomCentreY = 4;
  map.zoom = 120;
  map.refreshRequest = 1;
  map.frameCounter = 77;
  map.shakeOffsetX = map.shakeOffsetY = map.shakePowerX = map.shakeSpeedX = map.shakePowerY = 2;
  map.shakeSpeedY = map.shakeFramesX = map.shakeFramesY = map.shakeValueX = map.shakeValueY = 2;
  map.shakeSignX = map.shakeSignY = -1;
  map.reservedValues = {1, 2};
  const engine::MapLayer layer0 = map.mapData.layers[0];
  const std::vector<int32_t> flags = map.tileFlags;
  map.Reset();
  EXPECT_EQ(map.mapId, -1);
  const std::vector<int32_t> cleared = {map.scrollX, map.scrollY, map.zoomTargetX, map.zoomStartX, map.zoomTargetY,
                                        map.zoomStartY, map.zoomDuration, map.zoomRemaining, map.zoomCentreX,
                                        map.zoomCentreY, map.refreshRequest, map.frameCounter, map.shakeOffsetX,
                                        map.shakeOffsetY, map.shakePowerX, map.shakeSpeedX, map.shakePowerY,
                                        map.shakeSpeedY, map.shakeFramesX, map.shakeFramesY, map.shakeValueX,
                                        map.shakeValueY, map.shakeSignX, map.shakeSignY};
  EXPECT_EQ(cleared, std::vector<int32_t>(cleared.size(), 0));
  EXPECT_EQ(map.zoomTarget, 100);
  EXPECT_EQ(map.zoomStart, 100);
  EXPECT_EQ(map.zoom, 100);
  EXPECT_TRUE(map.events.empty());
  EXPECT_TRUE(map.parallelCommonEvents.empty());
  EXPECT_TRUE(map.reservedValues.empty());
  // Kept as they were.
  EXPECT_EQ(map.mapData.layers[0], layer0);
  EXPECT_EQ(map.tileFlags, flags);
  EXPECT_EQ(map.baseTileImage, "0.png");
  EXPECT_TRUE(map.loopX && map.loopY);
  EXPECT_EQ(map.scrollDirX, 6);
  EXPECT_EQ(map.scrollRemainX, 40);
  EXPECT_EQ(map.scrollStepX, 7);
}

TEST_F(MapChangeTest, MapsThatCannotBeUsedEndTheGame) {
  map.ChangeMap(1);
  map.ChangeMap(2);  // 0 tiles wide
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  EXPECT_EQ(map.mapId, 2);
  EXPECT_EQ(map.Width(), 6);  // the rest is left as it was
  EXPECT_EQ(map.events.size(), 2u);
  engine::GetSceneState().scene_index = 1;
  map.ChangeMap(4);  // no such file
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
  engine::GetSceneState().scene_index = 1;
  map.LoadMapData(2);
  EXPECT_EQ(engine::GetSceneState().scene_index, -1);
}

TEST_F(MapChangeTest, ATileSetNumberOutsideTheListGivesAnEmptyTileSet) {
  map.ChangeMap(3);
  ASSERT_EQ(engine::GetSceneState().scene_index, 1);
  EXPECT_TRUE(map.tileFlags.empty());
  EXPECT_TRUE(map.baseTileImage.empty());
  EXPECT_FALSE(map.CanPass(2, 2, 0, 0));
  EXPECT_FALSE(map.IsPassable(2, 2));
  EXPECT_EQ(map.TileTagAt(2, 2), 0);
}

TEST_F(MapChangeTest, ParallelCommonEventsRunOnAcrossMapChanges) {
  engine::CommonEventList& commons = engine::GetCommonEventList();
  commons.Resize(3);
  commons.events[1].trigger = 0x23;  // runs always, in parallel, while 0 equals 0
  map.ChangeMap(1);
  ASSERT_EQ(map.parallelCommonEvents.size(), 1u);
  EXPECT_EQ(map.parallelCommonEvents[0].number, 1);
  ASSERT_EQ(map.parallelCommonEvents[0].interpreter.size(), 1u);
  const engine::EventInterpreter* running = map.parallelCommonEvents[0].interpreter[0].get();
  // Held here too, so that a new interpreter could not take the address of a freed one.
  const engine::InterpreterHandle held = map.parallelCommonEvents[0].interpreter[0];
  map.ChangeMap(3);
  ASSERT_EQ(map.parallelCommonEvents.size(), 1u);
  EXPECT_EQ(map.parallelCommonEvents[0].interpreter[0].get(), running);
  EXPECT_EQ(map.parallelCommonEvents[0].interpreter[0], held);
}

TEST_F(MapChangeTest, TheEventWorldAnswersFromTheMap) {
  map.ChangeMap(1);
  engine::MapEventWorld world(&map);
  EXPECT_EQ(world.EventIds(), (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(world.PageCount(3), 2);
  EXPECT_EQ(world.CurrentPage(3), 0);
  EXPECT_EQ(world.PageTrigger(3), 1);
  EXPECT_EQ(world.PageCommands(3, 2), nullptr);
  EXPECT_FALSE(world.HasEvent(1));
  world.SetStartRequest(0, true);
  EXPECT_TRUE(world.StartRequested(0));
  // The player below the door: locking turns the door to it, releasing turns it back.
  Stand(player, 2, 5);
  map.events[0]->direction = 8;
  world.LockFacingPlayer(0);
  EXPECT_EQ(map.events[0]->direction, 2);
  world.ReleaseLock(0);
  EXPECT_EQ(map.events[0]->direction, 8);
  // A second lock keeps the direction the first one saved; the release turns back to it.
  world.LockFacingPlayer(0);
  map.events[0]->direction = 4;
  world.LockFacingPlayer(0);
  world.ReleaseLock(0);
  EXPECT_EQ(map.events[0]->locked, 0);
  EXPECT_EQ(map.events[0]->direction, 8);
  // An event of fixed direction keeps the direction it has at the release, and so does one whose
  // saved direction is 0.
  world.LockFacingPlayer(0);
  map.events[0]->direction = 6;
  map.events[0]->fixedDirection = 1;
  world.ReleaseLock(0);
  EXPECT_EQ(map.events[0]->direction, 6);
  map.events[0]->fixedDirection = 0;
  map.events[0]->locked = 1;
  map.events[0]->savedDirection = 0;
  world.ReleaseLock(0);
  EXPECT_EQ(map.events[0]->direction, 6);
  map.events[0]->direction = 8;
  // A fading erase keeps the opacity until the frames run; one without a fade takes it at once
  // and keeps the opacity it had as the start of the fade.
  engine::Game_Event& unfaded = *map.FindEvent(3);
  unfaded.opacity = 200;
  world.StartEraseFade(3, 0);
  EXPECT_EQ(unfaded.opacity, 0);
  EXPECT_EQ(unfaded.eraseStartOpacity, 200);
  // A fading erase runs its frames, then the event loses its page and graphic for good.
  map.events[0]->opacity = 180;
  world.StartEraseFade(0, 3);
  EXPECT_EQ(map.events[0]->opacity, 180);
  EXPECT_TRUE(world.BeingErased(0));
  for (int frame = 0; frame < 5; ++frame) map.UpdateFrame();
  EXPECT_EQ(map.events[0]->erased, 1);
  EXPECT_EQ(world.CurrentPage(0), -1);
  EXPECT_TRUE(map.events[0]->graphicFile.empty());
  map.RefreshEventPages();
  EXPECT_EQ(world.CurrentPage(0), -1);
  // Moving characters and the scroll.
  EXPECT_FALSE(world.AnyCharacterMoving());
  player.StepDown(true);
  EXPECT_TRUE(world.CharacterMoving(-2));
  EXPECT_TRUE(world.AnyCharacterMoving());
  EXPECT_FALSE(world.CharacterMoving(-3));
  world.SetScroll(true, 96);
  const engine::MapScroll scroll = world.Scroll();
  EXPECT_EQ(scroll.x, 96);
  EXPECT_EQ(scroll.width, 6);
  EXPECT_TRUE(scroll.loop_x);
  map.StartScroll(64, 0, 3);
  EXPECT_TRUE(world.ScrollRunning());
  world.RequestPageRefresh();
  EXPECT_TRUE(world.PageRefreshRequested());
  world.RefreshPages();
  EXPECT_FALSE(world.PageRefreshRequested());
}

TEST_F(MapChangeTest, TestPlayReloadReadsTheEditedDataAndKeepsTheScroll) {
  map.ChangeMap(1);
  map.scrollX = 77;
  map.scrollY = 33;
  // The edits: the map holds one event, tile 33 is open ground,
  // and common event 1 runs in parallel.
  testsupport::MapContent edited = FixtureMap(6, 5, 0);
  edited.events.resize(1);
  folder.Write("Data/MapData/Map001.mps", testsupport::WriteMap(edited));
  testsupport::TileSetFileContent sets;
  testsupport::TileSetContent field = testsupport::NumberedTileSet(4, "Field");
  field.flags = FixtureFlags();
  field.flags[33] = 0;
  field.tags.assign(40, 0);
  sets.sets = {field};
  folder.Write("Data/BasicData/TileSetData.dat", testsupport::WriteTileSetFile(sets));
  testsupport::CommonEventFileContent commons;
  commons.events.resize(3);
  commons.events[1].id = 1;
  commons.events[1].trigger = 0x23;
  commons.events[1].name = "Patrol";
  commons.events[1].commands = testsupport::CommandListBuilder().EndlessLoop().Break().EndLoop().Build();
  commons.events[2].id = 2;
  commons.events[2].trigger = 0x21;  // auto-run (its condition is for the main interpreter to test)
  folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
  testsupport::DbTypeBlockContent user;
  user.kinds = {1000};
  user.entries = {testsupport::DbEntryContent{{1}, {}}};
  testsupport::DbDatContent user_dat;
  user_dat.types = {user};
  testsupport::DbTypeDefinition user_type;
  user_type.name = "Items";
  user_type.item_names = {"value"};
  user_type.data_names = {"first"};
  folder.Write("Data/BasicData/DataBase.dat", testsupport::WriteDatabaseDat(user_dat));
  folder.Write("Data/BasicData/DataBase.project", testsupport::WriteDatabaseProject({user_type}));
  sound.calls.clear();
  // Before the reload: a parallel entry of the old list, a panorama number, and a main
  // interpreter with a list started.
  map.parallelCommonEvents.emplace_back();
  map.parallelCommonEvents.back().number = 0;
  engine::GetSystemState().panorama[0] = 5;
  engine::InterpreterHandle& main = engine::GetSystemState().main_interpreter;
  main = engine::EventInterpreter::Make(true);
  main->StartOwnCopy({engine::EventCommand({engine::kEndOfList})}, -1, -1);

  // The databases are read below the data root, the map files below the executable's folder.
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  map.ReloadGameData();
  std::filesystem::current_path(working);

  EXPECT_TRUE(services.exit_codes.empty());
  EXPECT_EQ(map.mapId, 1);
  EXPECT_EQ(map.scrollX, 77);
  EXPECT_EQ(map.scrollY, 33);
  EXPECT_EQ(map.events.size(), 1u);
  EXPECT_EQ(map.tileFlags[33], 0);
  ASSERT_EQ(map.parallelCommonEvents.size(), 1u);
  EXPECT_EQ(map.parallelCommonEvents[0].number, 1);
  // The name index is rebuilt and the lists are prepared again: the break knows its loop's end.
  const engine::CommonEventList& reloaded = engine::GetCommonEventList();
  ASSERT_EQ(reloaded.name_index.count("Patrol"), 1u);
  EXPECT_EQ(reloaded.name_index.at("Patrol"), 1);
  EXPECT_EQ(reloaded.events[1].commands[1].code(), 171000);
  EXPECT_EQ(engine::UserDatabase().TypeCount(), 1);
  // The sound tables are sized for the reloaded lists before the map's music plays again.
  ASSERT_GE(sound.calls.size(), 2u);
  EXPECT_EQ(sound.calls[0], (SoundCall{"resize", 0, 0, ""}));
  EXPECT_EQ(sound.calls[1], (SoundCall{"play", 0, 4, ""}));
  // The old parallel entries are gone and the list is made again from the edited events; the
  // panorama number is cleared (the map's panorama text leaves it so); the main interpreter
  // stands idle as the main one, with the edited auto-run events to test.
  EXPECT_EQ(engine::GetSystemState().panorama[0], -1);
  EXPECT_FALSE(main->Running());
  EXPECT_TRUE(main->isMain);
  ASSERT_EQ(main->autoRunCommonEvents.size(), 1u);
  EXPECT_EQ(main->autoRunCommonEvents[0].id, 2);
  main.reset();
}

TEST_F(MapChangeTest, TheVariableQueriesAnswerFromTheMap) {
  engine::MapStateQueries queries(map);
  EXPECT_EQ(queries.Width(), 0);  // no map yet
  map.ChangeMap(1);
  EXPECT_EQ(queries.Width(), 6);
  EXPECT_EQ(queries.Height(), 5);
  EXPECT_EQ(queries.TileSetNumber(), 0);
  EXPECT_TRUE(queries.LoopsHorizontally());
  EXPECT_EQ(queries.TileAt(0, 4, 2), 33);
  EXPECT_EQ(queries.FlagsOf(33), 0xF);
  EXPECT_EQ(queries.FlagsOf(500), -1);
  EXPECT_EQ(queries.TagOf(34), 3);
  EXPECT_FALSE(queries.IsPassable(4, 2));
  EXPECT_TRUE(queries.IsPassable(2, 2));
  EXPECT_FALSE(queries.CanPass(3, 1, 0));
  EXPECT_TRUE(queries.CanPass(0, 1, 0));
  const engine::Game_Event& door = *map.events[0];
  EXPECT_EQ(queries.PixelX(0), door.posX);
  EXPECT_EQ(queries.ScreenX(0, false), door.ScreenX(false));
  EXPECT_EQ(queries.PixelX(99), 0);
  EXPECT_FALSE(queries.FreeOfBlockingEvents(2, 1, true));
  EXPECT_TRUE(queries.FreeOfBlockingEvents(1, 0, false));
  EXPECT_FALSE(queries.MovingForQuery(0));
}

class MapSectionTest : public MapChangeTest {
 protected:
  bool Read(engine::MapState& target, const std::string& bytes, int32_t version, bool rebuild = false) {
    return target.ReadSaveSection(map_test_support::SaveImageOf(bytes, version), rebuild);
  }
  static std::string Written(const engine::MapState& source) {
    return map_test_support::WrittenImage([&](engine::BinaryCursor& out) { source.WriteSaveSection(out); });
  }
};

TEST_F(MapSectionTest, ALiveMapRoundTrips) {
  map.ChangeMap(1);
  map.scrollX = 40;
  map.zoomTarget = 150;
  map.reservedValues = {7, -7};
  map.events[1]->ShiftByPixels(5, 0);
  map.tileFlags[32] = 0x40;
  const std::string bytes = Written(map);
  engine::MapState copy;
  ASSERT_TRUE(Read(copy, bytes, 138));
  EXPECT_EQ(copy.mapId, 1);
  EXPECT_EQ(copy.scrollX, 40);
  EXPECT_EQ(copy.zoomTarget, 150);
  EXPECT_EQ(copy.reservedValues, map.reservedValues);
  EXPECT_EQ(copy.tileFlags, map.tileFlags);
  EXPECT_EQ(copy.autoTileImages, map.autoTileImages);
  for (int layer = 0; layer < 3; ++layer) {
    EXPECT_TRUE(std::equal(copy.mapData.layers[layer].begin(), copy.mapData.layers[layer].end(),
                           map.mapData.layers[layer].begin(), map.mapData.layers[layer].end()));
  }
  ASSERT_EQ(copy.events.size(), 2u);
  EXPECT_EQ(copy.events[1]->id, 3);
  EXPECT_EQ(copy.events[1]->shiftX, 5);
  EXPECT_EQ(copy.events[1]->homeMapId, -1);  // made by the reader
  EXPECT_EQ(Written(copy), bytes);
}

TEST_F(MapSectionTest, ALoadReachesTheLiveMapOnlyWhenCommitted) {
  map.ChangeMap(1);
  map.scrollX = 200;
  map.events[1]->gridX = 9;
  engine::MapSaveSection saved(map);
  saved.CopyFromLive();
  const std::string image = map_test_support::WrittenImage([&](engine::BinaryCursor& out) { saved.Write(out); });

  map.ChangeMap(3);
  engine::MapSaveSection loading(map);
  ASSERT_TRUE(loading.Read(map_test_support::SaveImageOf(image, engine::kSaveVersionCurrent), true));
  EXPECT_EQ(map.mapId, 3);  // staged only
  EXPECT_EQ(loading.staged().mapId, 1);
  loading.CommitToLive();
  EXPECT_EQ(map.mapId, 1);
  EXPECT_EQ(map.scrollX, 200);
  ASSERT_EQ(map.events.size(), 2u);
  EXPECT_EQ(map.events[1]->gridX, 9);
  EXPECT_EQ(map.events[1]->homeMapId, 1);  // rebuilt by the map change, then restored
  EXPECT_EQ(map.events[1]->record.pages.size(), 2u);
  EXPECT_EQ(loading.staged().mapId, -1);
}

TEST_F(MapSectionTest, EveryVersionGateReadsItsFields) {
  for (int32_t version : {99, 100, 104, 105, 113, 114, 115, 137, 138}) {
    testsupport::MapSectionContent s;
    s.map_id = 1;
    s.width = 2;
    s.height = 3;
    s.cells = {1, 2, 3, 4, 5, 6, 100000, 100000, 100000, 100000, 100000, 100000, 7, 8, 9, 10, 11, 12};
    s.base_tile_image = "base.png";
    s.auto_tile_images = std::vector<std::string>(31, "auto.png");
    s.flags = std::vector<int32_t>(48, 0x81);
    s.events = {testsupport::CharacterRecordContent{}};
    s.events[0].id = 9;
    s.zoom[4] = 300;
    s.reserved = {1, 2, 3};
    engine::MapState target;
    ASSERT_TRUE(Read(target, testsupport::WriteMapSection(s, version), version)) << version;
    EXPECT_EQ(engine::SaveCursor().position, engine::SaveCursor().size());
    EXPECT_EQ(target.Width(), version >= 105 ? 2 : 20);
    if (version >= 105) {
      EXPECT_EQ(target.mapData.Cell(2, 1, 2), 12);
    }
    const size_t names = version < 115 ? 7 : version < 138 ? 15 : 31;
    for (size_t i = 0; i < 31; ++i) EXPECT_EQ(target.autoTileImages[i], i < names ? "auto.png" : "") << version;
    if (version < 115) {
      // Old saves take the flags from the tile set of the map header (number 0).
      EXPECT_EQ(target.tileFlags, FixtureFlags()) << version;
    } else if (version < 138) {
      ASSERT_EQ(target.tileFlags.size(), 64u);
      EXPECT_EQ(target.tileFlags[15], 0x81);
      EXPECT_EQ(target.tileFlags[16], 0);
      EXPECT_EQ(target.tileFlags[31], 0);
      EXPECT_EQ(target.tileFlags[32], 0x81);
    } else {
      EXPECT_EQ(target.tileFlags, std::vector<int32_t>(48, 0x81));
    }
    EXPECT_EQ(target.zoomTarget, version >= 114 ? 300 : 100);
    EXPECT_EQ(target.reservedValues, (std::vector<int32_t>{1, 2, 3}));
    ASSERT_EQ(target.events.size(), 1u);
    EXPECT_EQ(target.events[0]->id, 9);
  }
}

// An image older than the saved layers read into the slot cache takes the saved map's size,
// cells and tile flags from its file, without a map change of the running game, so that the
// state written back (with layers, as saves are now written) keeps the map as it is.
TEST_F(MapSectionTest, AnImageOlderThanTheLayersReadForTheCacheTakesTheMapFromItsFile) {
  map.ChangeMap(1);
  const std::array<int32_t, 3> panorama = engine::GetSystemState().panorama;
  services.reports.clear();
  testsupport::MapSectionContent s;
  s.map_id = 3;  // "Other": 8 x 8, tile set 9, outside the list
  s.events.resize(2);
  s.events[1].id = 3;
  engine::MapSaveSection section(map);
  ASSERT_TRUE(section.Read(map_test_support::SaveImageOf(testsupport::WriteMapSection(s, 104), 104), false));
  const engine::MapState& cached = section.staged();
  EXPECT_EQ(cached.Width(), 8);
  EXPECT_EQ(cached.Height(), 8);
  EXPECT_EQ(cached.mapData.Cell(0, 2, 1), 1);
  EXPECT_TRUE(cached.tileFlags.empty());  // not tile set 0's
  // The running game's map, panorama and reports are as they were.
  EXPECT_EQ(map.mapId, 1);
  EXPECT_EQ(map.Width(), 6);
  EXPECT_EQ(engine::GetSystemState().panorama, panorama);
  EXPECT_TRUE(services.reports.empty()) << services.reports.front();

  engine::MapState again;
  ASSERT_TRUE(Read(again, Written(cached), engine::kSaveVersionCurrent));
  EXPECT_EQ(again.Width(), 8);
  EXPECT_EQ(again.Height(), 8);
  EXPECT_EQ(again.mapData.Cell(0, 2, 1), 1);
  EXPECT_FALSE(again.layersPending);
}

TEST_F(MapSectionTest, ASaveWithoutLayersWaitsForTheMapFile) {
  map.ChangeMap(1);
  engine::GetSystemState().map_save_value = 1;
  const std::string bytes = Written(map);
  engine::GetSystemState().map_save_value = 0;
  engine::MapState copy;
  ASSERT_TRUE(Read(copy, bytes, 138));
  EXPECT_TRUE(copy.layersPending);
  EXPECT_EQ(copy.mapData.Cell(0, 0, 0), 0);
  EXPECT_EQ(copy.mapData.Cell(0, 2, 1), 0);
  copy.LoadMapData(1);
  EXPECT_EQ(copy.mapData.Cell(0, 2, 1), 1);
}

// A save without layers whose map file has since been made another size: the save's size stands,
// the file's cells do not fit it, and every query and the tile rectangle command see no cell
// rather than reading past the file's cells.
TEST_F(MapSectionTest, ASaveWithoutLayersOfAnotherSizeThanItsMapFileReadsNoCellOfTheFile) {
  testsupport::MapSectionContent s;
  s.map_id = 1;  // the file is 6 x 5
  s.width = 21;
  s.height = 17;
  engine::MapState copy;
  ASSERT_TRUE(Read(copy, testsupport::WriteMapSection(s, 138), 138));
  ASSERT_TRUE(copy.layersPending);
  copy.LoadMapData(1);
  EXPECT_EQ(copy.Width(), 21);
  EXPECT_EQ(copy.Height(), 17);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{4, 2}, std::pair{41, 33}, std::pair{-1, -1}}) {
    for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(copy.TileAt(x, y, layer), -1) << x << "," << y << " layer " << layer;
  }
}

// A save's copy of the live map reads the section back without changing maps: its fresh record
// has fewer events than the section, which is no edited map and warns of nothing.
TEST_F(MapSectionTest, ASavesCopyOfTheLiveMapWarnsOfNothing) {
  map.ChangeMap(1);
  services.reports.clear();
  engine::MapSaveSection section(map);
  section.CopyFromLive();
  EXPECT_EQ(section.staged().events.size(), 2u);
  EXPECT_TRUE(services.reports.empty()) << services.reports.front();
}

TEST_F(MapSectionTest, MoreEventsThanTheMapHoldsAreWarnedAbout) {
  testsupport::MapSectionContent s;
  s.map_id = 1;
  s.width = 6;
  s.height = 5;
  s.events.resize(3);
  for (int i = 0; i < 3; ++i) s.events[static_cast<size_t>(i)].id = i;
  engine::MapState target;
  ASSERT_TRUE(Read(target, testsupport::WriteMapSection(s, 138), 138, true));
  ASSERT_EQ(target.events.size(), 3u);
  EXPECT_EQ(target.events[0]->homeMapId, 1);
  EXPECT_EQ(target.events[2]->homeMapId, -1);
  ASSERT_FALSE(services.reports.empty());
  EXPECT_EQ(services.reports.back(),
            "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！");
  EXPECT_EQ(services.details.back(), "安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。");
  EXPECT_EQ(services.locations.back(), "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります");
}

TEST_F(MapSectionTest, DamagedSectionsAreRefused) {
  testsupport::MapSectionContent s;
  s.width = 2;
  s.height = 2;
  s.cells.assign(12, 0);
  s.flags = {1, 2};
  s.events.resize(2);
  s.reserved = {5};
  const std::string whole = testsupport::WriteMapSection(s, 138);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    engine::MapState target;
    EXPECT_FALSE(Read(target, whole.substr(0, cut), 138)) << "cut at " << cut;
    EXPECT_TRUE(engine::SaveCursor().overrun);
  }
  struct Case {
    const char* what;
    testsupport::MapSectionContent content;
  };
  std::vector<Case> cases;
  auto with = [&](const char* what, auto change) {
    testsupport::MapSectionContent c = s;
    change(c);
    cases.push_back({what, c});
  };
  with("0 tiles wide", [](auto& c) { c.width = 0; c.cells.clear(); });
  with("negative height", [](auto& c) { c.height = -2; c.cells.clear(); });
  with("larger than any map file", [](auto& c) { c.width = 5000; c.height = 5000; c.cells = {1}; });
  with("layers beyond the image", [](auto& c) { c.width = 4000; c.height = 4000; c.cells = {1}; });
  with("flag count beyond the image", [](auto& c) { c.stored_flag_count = 0x10000000; });
  with("negative flag count", [](auto& c) { c.stored_flag_count = -1; });
  with("event count beyond the image", [](auto& c) { c.stored_event_count = 0x7FFFFFFF; });
  with("reserved count beyond the image", [](auto& c) { c.stored_reserved_count = 1000; });
  for (const Case& k : cases) {
    engine::MapState target;
    EXPECT_FALSE(Read(target, testsupport::WriteMapSection(k.content, 138), 138)) << k.what;
    EXPECT_TRUE(engine::SaveCursor().overrun) << k.what;
    EXPECT_LE(target.events.size(), 2u) << k.what;
  }
}

}  // namespace

namespace {

// The engine's services answer the map entries from the live map record.
TEST(LiveMapWorld, TheEngineServicesAnswerFromTheLiveMap) {
  engine::MapState& live = engine::CurrentMapState();
  EXPECT_EQ(engine::GetVariableWorld().CurrentMapId(), -1);
  live.mapId = 5;
  engine::MapEventData record;
  record.id = 7;
  live.events.push_back(std::make_unique<engine::Game_Event>(5, record));
  EXPECT_EQ(engine::GetVariableWorld().CurrentMapId(), 5);
  EXPECT_EQ(engine::GetVariableWorld().MapEvent(7), live.events[0].get());
  EXPECT_EQ(engine::GetEventNeighbours().world->EventIds(), (std::vector<int32_t>{7}));
  EXPECT_EQ(engine::GetVariableWorld().GetSystemValue(127), 0);  // the rest of the world answers on
}

// The eleven zoom values come back each into its own field, in the block's order, and the
// writer stores them in that order again.
TEST_F(MapSectionTest, TheZoomBlockKeepsItsOrder) {
  testsupport::MapSectionContent s;
  s.map_id = 1;
  s.width = 2;
  s.height = 3;
  s.cells.assign(18, 0);
  s.auto_tile_images = std::vector<std::string>(31, "");
  const int32_t values[11] = {11, 12, 13, 14, 150, 120, 30, 17, 18, 19, 135};
  std::copy(std::begin(values), std::end(values), std::begin(s.zoom));
  engine::MapState target;
  const std::string bytes = testsupport::WriteMapSection(s, 138);
  ASSERT_TRUE(Read(target, bytes, 138));
  const int32_t read[11] = {target.zoomTargetX, target.zoomStartX, target.zoomTargetY, target.zoomStartY,
                            target.zoomTarget,  target.zoomStart,  target.zoomDuration, target.zoomRemaining,
                            target.zoomCentreX, target.zoomCentreY, target.zoom};
  for (size_t i = 0; i < 11; ++i) EXPECT_EQ(read[i], values[i]) << i;
  EXPECT_TRUE(Written(target) == bytes) << "the section written back differs from the one read";
}

}  // namespace
