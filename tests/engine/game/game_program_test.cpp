// Start-up, the restart pass, the scene loop and shutdown in writer-made game folders, with the
// media library's start, the clock and the scene's neighbours injected: every data-location
// branch with its message box, the crash marker, a 24-bit desktop, the preload budget, damaged
// game files, the restart's records and the exit codes.
#include "engine/game/game_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/data/archive_keys.h"
#include "engine/data/basic_data.h"
#include "engine/data/code_page.h"
#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/data/file_helpers.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_store.h"
#include "engine/events/variable_world.h"
#include "engine/game/game_options.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/sound_manager.h"
#include "engine/game/engine.h"
#include "engine/game/midi_library.h"
#include "engine/game/program_restart.h"
#include "media/core/log.h"
#include "media/file/archive_reader.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graph_handle.h"
#include "media/font/font_handle.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "media/graphics/screen_mode.h"
#include "media/sound/sound_buffer.h"
#include "media/sound/sound_state.h"
#include "media/window/window_state.h"
#include "media/input/input.h"
#include "media/input/input_state.h"
#include "platform/input/sdl_input.h"
#include "engine/game/frame_timing.h"
#include "engine/game/game_scene.h"
#include "engine/game/media_input_devices.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/input_devices.h"
#include "engine/game/hot_keys.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "platform/gdi/font_system.h"
#include "platform/midi/midi_library.h"
#include "platform/midi/midi_player.h"
#include "platform/midi/sound_font.h"
#include "platform/win32/window_system.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/engine/game/recording_scene_world.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/game_folder_scope.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/font_packages.h"
#include "tests/support/game_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/map_writer.h"
#include "tests/support/midi_file_writer.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace game_program_test {

using testsupport::WriteArchiveHead;

constexpr uint16_t kArchiveMagic = 0x5844;

class ProgramTest : public testing::Test {
 protected:
  ProgramTest() {
    folder.Write("meminfo", "MemTotal: 16000000 kB\nMemAvailable:    4194304 kB\n");
  }
  ~ProgramTest() override {
    testsupport::EngineEnvironment::Current().UseGraphicsFrontEnd(false);
    // The start-up set the default font from the game; no font was created (the media library
    // never started), so the font module goes back to its own defaults for later tests.
    ZiDiv::ResetFontModuleForTest();
    engine::ReplayMode = 0;
    engine::ReplayEnded = 0;
  }

  engine::StartUpEnvironment Environment(std::vector<std::string> arguments = {}) {
    engine::StartUpEnvironment environment;
    environment.arguments = std::move(arguments);
    environment.lang = lang;
    environment.meminfo_path = (folder.path() / "meminfo").string();
    environment.desktop_color_bits = desktop_bits;
    environment.media_start = &media_start;
    environment.clock = &clock;
    environment.world = &world;
    return environment;
  }

  std::unique_ptr<engine::GameProgram> Program(std::vector<std::string> arguments = {}) {
    return std::make_unique<engine::GameProgram>(testsupport::EngineEnvironment::Current(),
                                                 Environment(std::move(arguments)));
  }

  // A program through both halves of its start, ready for its restart passes.
  std::unique_ptr<engine::GameProgram> StartedProgram(std::vector<std::string> arguments = {}) {
    auto program = Program(std::move(arguments));
    EXPECT_EQ(program->StartFirstHalf(), 0);
    program->StartSecondHalf();
    return program;
  }

  // A game with one variable database type and a save folder whose map 0, 7 x 5, shows the
  // panorama (-1 none) and holds the events 0, 1 and 2, the last with `last_event_pages` pages.
  // Returns the map as written, for a case to write it again edited.
  testsupport::MapContent WriteGameOfThreeEvents(int32_t panorama, size_t last_event_pages) {
    testsupport::GameFolderContent content;
    content.variable_database_types = 1;
    content.map_panorama = panorama;
    content.map_width = 7;
    content.map_height = 5;
    testsupport::WriteGameFolder(folder.path(), content);
    std::filesystem::create_directories(folder.path() / "Save");
    testsupport::MapContent map;
    map.width = 7;
    map.height = 5;
    map.cells.assign(3 * 7 * 5, 0);
    map.events.resize(3);
    for (int32_t i = 0; i < 3; ++i) map.events[static_cast<size_t>(i)].id = i;
    map.events[2].pages.resize(last_event_pages);
    folder.Write("Data/MapData/Map000.mps", testsupport::WriteMap(map));
    return map;
  }

  // Graphs made from memory through `graphs` take the handles *next, *next + 1, ... and are all
  // 13 x 11; releasing one does nothing more.
  static void MakeNumberedGraphsOf13By11(testsupport::ScriptedGraphFunctions* graphs, int32_t* next) {
    graphs->make_graph_from_memory = [next](const void*, int32_t) { return (*next)++; };
    graphs->get_graph_size = [](int32_t, int32_t& w, int32_t& h) {
      w = 13;
      h = 11;
      return int32_t{0};
    };
    graphs->release_graph = [](int32_t) {};
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& box : services.boxes) captions.push_back(box.caption);
    return captions;
  }

  testsupport::TempFolder folder;
  testsupport::GameFolderScope game_folder{folder.path()};
  data_test_support::RecordedServices services;
  game_test_support::FakeFrameClock clock;
  game_test_support::RecordingSceneWorld world;
  const char* lang = "ja_JP.UTF-8";  // the messages compare in Japanese
  int desktop_bits = 32;
  // The media library's start as the tests want it to end: it never really starts.
  struct ScriptedMediaStart : engine::MediaStart {
    int Start() override {
      if (on_start) on_start();
      return result;
    }
    int result = 0;
    std::function<void()> on_start;  // what the start sees of the settings made before it
  } media_start;
  int& media_start_result = media_start.result;
  // The map world of play, for the tests that run the program's own.
  engine::MapSceneWorld map_world{testsupport::EngineEnvironment::Current().text_windows(),
                                  testsupport::EngineEnvironment::Current().sound_manager()};
};

TEST_F(ProgramTest, EachDataLocationBranchWithItsMessage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int result;
    const char* message_start;  // empty: no message
    const char* message_end;    // the path it names; {folder} is the game folder
  };
  const std::string old_game = "以下のゲームデータが古すぎるバージョンで読み込めないか";
  const std::vector<Case> cases = {
      {"nothing", {}, -1, "以下のゲームデータのフォルダが見つかりませんでした", "\r\n\r\n {folder}Data/"},
      {"archive of unknown flags", {{"Data.vexa", WriteArchiveHead(kArchiveMagic, 8, 1u << 16)}}, -1,
       "以下のゲームデータの読み込みに失敗しました", "\r\n\r\n {folder}Data.vexa"},
      {"archive of an old version", {{"Data.vexa", WriteArchiveHead(kArchiveMagic, 7, 0)}}, -1, old_game.c_str(),
       "\r\n\r\n {folder}Data.vexa"},
      {"not an archive", {{"Data.vexa", "plain text, not an archive at all"}}, -1, old_game.c_str(),
       "\r\n\r\n {folder}Data.vexa"},
      {"two kinds in the folder",
       {{"Data/a.vexa", WriteArchiveHead(kArchiveMagic, 8, 0)}, {"Data/b.vexa", WriteArchiveHead(kArchiveMagic, 8, 300u << 16)}},
       -1, "以下の2つの暗号化データの種類が異なります", "\r\n\r\n a.vexa\r\n\r\n b.vexa"},
      {"unknown kind in the folder", {{"Data/a.vexa", WriteArchiveHead(kArchiveMagic, 8, 1u << 16)}}, -1,
       "以下の暗号化データは、現在の Ostel.exe では", "\r\n\r\n a.vexa"},
      {"old format in the folder", {{"Data/a.vexa", WriteArchiveHead(kArchiveMagic, 7, 0)}}, -1,
       "以下の暗号化データは、古すぎるフォーマットのため", "\r\n\r\n a.vexa"},
      {"a folder of plain files", {{"Data/BasicData/readme.txt", "x"}}, 0, "", ""},
      // The folder's last file decides, and the message names it under the data root.
      {"non-archives in the folder are skipped", {{"Data/x.vexa", "not an archive"}}, -1, old_game.c_str(),
       "\r\n\r\n Data/x.vexa"},
  };
  for (const Case& c : cases) {
    testsupport::TempFolder game;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    engine::SetExecutableFolder(game.path().string());
    for (const auto& [path, bytes] : c.files) game.Write(path, bytes);
    services.boxes.clear();
    auto program = Program();
    EXPECT_EQ(program->StartFirstHalf(), c.result) << c.name;
    const std::string first = services.boxes.empty() ? "" : services.boxes.front().text;
    if (c.message_start[0] == '\0') {
      // "Game.dat" is missing: only the reader's own box.
      for (const auto& box : services.boxes) EXPECT_NE(box.caption, "Error!") << c.name;
    } else {
      EXPECT_EQ(first.rfind(c.message_start, 0), 0u) << c.name << ": " << first;
      std::string end = c.message_end;
      if (end.find("{folder}") != std::string::npos) {
        end.replace(end.find("{folder}"), 8, engine::GetExecutableFolderUtf8());
      }
      EXPECT_TRUE(first.size() >= end.size() && first.compare(first.size() - end.size(), end.size(), end) == 0)
          << c.name << ": " << first;
      // The paths take the places of the format: the text ends in a blank line and a path.
      EXPECT_EQ(first.find('%'), std::string::npos) << c.name << ": " << first;
      const size_t path_at = first.rfind("\r\n\r\n ");
      ASSERT_NE(path_at, std::string::npos) << c.name;
      EXPECT_GT(first.size(), path_at + 5) << c.name << ": " << first;
      EXPECT_EQ(services.boxes.front().caption, "Error!") << c.name;
      EXPECT_EQ(program->ShutDown(), 1) << c.name;
    }
  }
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
}

// What the first half hands the media layer from "Game.dat": the older volume formula up to
// editor version 210, the full-screen scaling mode by the smoothing byte, the window style 7 and
// a scale rate of 1; the two option bytes raised to at least 4 and the ten set to 1; then the
// eleven waits of 16 ms that end it.
TEST_F(ProgramTest, TheFirstHalfHandsTheMediaLayerTheGamesSettings) {
  const struct {
    int16_t editor;
    uint8_t smoothing;
    int old_volume, scaling;
  } kCases[] = {{210, 1, 1, 0}, {211, 0, 0, 1}, {100, 2, 1, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.editor);
    testsupport::GameFolderContent content;
    content.game_dat.numbers[15] = c.editor;
    content.game_dat.options[6] = c.smoothing;
    content.game_dat.options[15] = 2;
    content.game_dat.options[16] = 9;
    for (size_t option = 22; option <= 31; ++option) content.game_dat.options[option] = 0;
    testsupport::WriteGameFolder(folder.path(), content);
    clock.waits.clear();
    ZiDiv::GetWindowSystemState().style_kind = 0;
    ZiDiv::SetWindowScaleRate(2.0, -1.0);
    ZiDiv::SetAlwaysRunFlag(0);
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    // The start goes on while its window is in the background, until "Game.dat" decides.
    EXPECT_EQ(ZiDiv::GetAlwaysRunFlag(), 1);
    EXPECT_EQ(ZiDiv::GetSoundState().old_volume_formula, c.old_volume);
    EXPECT_EQ(ZiDiv::GetScreenModeState().scaling_mode, c.scaling);
    EXPECT_EQ(ZiDiv::GetWindowSystemState().style_kind, 7);
    EXPECT_EQ(ZiDiv::GetWindowScaleRate(nullptr, nullptr), 1.0);
    const std::vector<uint8_t>& options = engine::GetBasicData().options;
    EXPECT_EQ(options[15], 4);
    EXPECT_EQ(options[16], 9);
    for (size_t option = 22; option <= 31; ++option) EXPECT_EQ(options[option], 1) << option;
    ASSERT_GE(clock.waits.size(), 11u);
    EXPECT_EQ(std::vector<int32_t>(clock.waits.end() - 11, clock.waits.end()), std::vector<int32_t>(11, 16));
    program->ShutDown();
  }
}

// What the window starts with: the title made from the key-hint template with the game's title and
// its suffix (in the start's language), a frame the player may resize, the display "Game.ini"
// names (0: the one under the cursor; one that does not exist: none chosen), and the window
// hook's result left unused.
TEST_F(ProgramTest, TheWindowStartsWithTheTitleTemplateResizableOnTheDisplayOfGameIni) {
  const struct {
    uint8_t language;
    const char* display_number;
    int selected, index;
    std::string title;
  } kCases[] = {
      {0, "0", 1, 0, "Quest II 　　　　 F4:画面変更 / F8:情報変更"},
      {1, "1", 1, 0, "Quest II          F4:Change Display / F8:Change Info"},
      {0, "2", 0, 0, "Quest II 　　　　 F4:画面変更 / F8:情報変更"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.display_number);
    testsupport::GameFolderContent content;
    content.title = "Quest";
    content.game_dat.texts[8] = " II";
    content.game_dat.options[20] = c.language;
    testsupport::WriteGameFolder(folder.path(), content);
    folder.Write("Game.ini", std::string("Start=0\r\nDisplay_Number=") + c.display_number + "\r\n");
    ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
    window.resize_allowed = 0;
    window.keep_client_size = 1;
    window.use_hook_result = 1;
    ZiDiv::GetScreenModeState().display_selected = 0;
    ZiDiv::GetScreenModeState().display_index = 0;
    std::string title_at_start;
    media_start.on_start = [&] { title_at_start = engine::Utf16ToUtf8(window.title); };
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    EXPECT_EQ(title_at_start, c.title);
    EXPECT_EQ(window.resize_allowed, 1);
    EXPECT_EQ(window.keep_client_size, 0);
    EXPECT_EQ(ZiDiv::GetScreenModeState().display_selected, c.selected);
    EXPECT_EQ(ZiDiv::GetScreenModeState().display_index, c.index);
    program->StartSecondHalf();
    EXPECT_EQ(window.use_hook_result, 0);
    program->ShutDown();
    media_start.on_start = nullptr;
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

// The title bar's text from a game's title and suffix: the title's own suffix marks are
// replaced too; a title of many marks before a long suffix gives what the window shows (its
// first 512 bytes of UTF-16) without building the whole expansion, 200 MB here; marks that
// vanish keep everything after them, however many there are.
TEST(TitleBarTextTest, TitleMarksExpandInOrderAndALongExpansionStopsPastWhatTheWindowShows) {
  const std::string hints = "<TITLE><TITLE_PLUS> F4";
  std::string marks;
  for (int i = 0; i < 100000; ++i) marks += "<TITLE_PLUS>";
  const std::string long_suffix(2001, 's');
  const struct {
    const char* name;
    std::string title, suffix;
    std::string expected_start;  // the whole text when shorter than the bound
    bool whole;
  } kCases[] = {
      {"plain", "Quest", " II", "Quest II F4", true},
      {"a mark in the title", "A<TITLE_PLUS>B", "+", "A+B+ F4", true},
      {"marks before a long suffix", marks, long_suffix, long_suffix + long_suffix, false},
      {"marks that vanish", marks + "X", "", "X F4", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string text = engine::MakeTitleBarText(hints, c.title, c.suffix);
    if (c.whole) {
      EXPECT_EQ(text, c.expected_start);
    } else {
      EXPECT_EQ(text.substr(0, c.expected_start.size()), c.expected_start);
      EXPECT_GE(text.size(), 765u);        // all a window's title can show, in UTF-8
      EXPECT_LE(text.size(), 4096u + 2001u);  // one suffix past the bound at most
    }
  }
}

TEST_F(ProgramTest, PackedGameUsesTheBuiltInKeyOfItsKind) {
  testsupport::GameFolderContent content;
  content.packed = true;
  testsupport::WriteGameFolder(folder.path(), content);
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(program->choice().archive_kind, 10);
  EXPECT_EQ(program->choice().archive_key, std::string(engine::kArchiveKeyKind10));
  // "Game.dat" was read from the archive.
  EXPECT_EQ(engine::GetBasicData().texts[0], content.title);
  program->StartSecondHalf();
  EXPECT_EQ(program->choice().preload_budget, 2576980377ULL);
  // Only the archive beside the data folder is a candidate; one the reader has open already
  // without preloading is not ready and is let go again.
  EXPECT_LE(program->choice().preloaded.size(), 1u);
  EXPECT_TRUE(program->choice().preloaded.empty()) << "the archive the start read \"Game.dat\" from";
  EXPECT_EQ(program->ShutDown(), 0);
}

// A packed game whose data folder also holds a loose "Game.dat" reads the one in its archive: the
// archive comes before a plain file of the same path.
TEST_F(ProgramTest, APackedGameReadsItsArchiveBeforeALooseFileOfTheSamePath) {
  testsupport::GameFolderContent content;
  content.packed = true;
  content.title = "Packed";
  testsupport::WriteGameFolder(folder.path(), content);
  testsupport::GameFolderContent loose;
  loose.title = "Loose";
  for (const auto& [path, bytes] : testsupport::GameDataFiles(loose)) {
    if (path == "BasicData/Game.dat") folder.Write("Data/BasicData/Game.dat", bytes);
  }
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(program->choice().archive_kind, 10);
  EXPECT_EQ(engine::GetBasicData().texts[0], "Packed");
  program->ShutDown();
}

TEST_F(ProgramTest, CommandLineDataRootAndScreenFromGameDat) {
  testsupport::GameFolderContent content;
  content.data_root = "MyData";
  content.game_dat.options[18] = 1;  // snapping
  content.game_dat.numbers[16] = 850;
  content.game_dat.numbers[17] = 500;
  content.game_dat.options[21] = 1;  // a custom screen size
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("Game.ini", "FrameSkip=5\r\n");
  auto program = Program({"-f", "MyData", "Test_Of_Main"});
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(engine::DataRoot(), "MyData/");
  EXPECT_EQ(engine::GetShellGlobals().test_play, 1);
  EXPECT_EQ(engine::ScreenWidth(), 848);
  EXPECT_EQ(engine::ScreenHeight(), 480);
  EXPECT_TRUE(services.boxes.empty());
  // The restart starts the same command line again in the folder of this start.
  engine::ProgramRestart& restart = *engine::GetEventNeighbours().restart;
  EXPECT_EQ(restart.CommandLine(), (std::vector<std::string>{"ostel", "-f", "MyData", "Test_Of_Main"}));
  EXPECT_EQ(restart.WorkingFolder(), std::filesystem::current_path().string());
  EXPECT_EQ(program->choice().frame_skip, 5);
  EXPECT_EQ(restart.FrameSkip(), 2);
  program->StartSecondHalf();
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::ScreenWidth(), 848);
  EXPECT_EQ(engine::ScreenHeight(), 480);
  program->ShutDown();
  engine::GetShellGlobals().test_play = 0;
}

// Files a download left in its work folder when the last run ended join the game's data at the
// next start, in the data folder the command line names, before anything is read from it.
TEST_F(ProgramTest, TheStartMovesALeftDownloadIntoTheDataFolderOfItsDataRoot) {
  for (const char* root : {"Data", "MyData"}) {
    SCOPED_TRACE(root);
    testsupport::GameFolderContent content;
    content.data_root = root;
    testsupport::WriteGameFolder(folder.path(), content);
    const std::string data = std::string(root) + "/";
    folder.Write(data + "_NetDownloadData/Picture/fetched.png", "png");
    auto program = Program(std::string(root) == "Data" ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"-f", root});
    ASSERT_EQ(program->StartFirstHalf(), 0);
    EXPECT_EQ(folder.Read(data + "Picture/fetched.png"), "png");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / (data + "_NetDownloadData")));
    program->ShutDown();
  }
}

// The window title: a gauge of four empty cells after the first half of the start, then the
// game's title and its suffix in the key-hint template, each in the start's language.
TEST_F(ProgramTest, TitleBarShowsTheStartGaugeEmptyThenFullInEachLanguage) {
  const auto title = [] {
    const char16_t* wide = ZiDiv::GetWindowSystemState().title;
    std::string out;
    for (; *wide != 0; ++wide) {
      const uint32_t c = *wide;
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else if (c < 0x800) {
        out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
      } else {
        out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
      }
    }
    return out;
  };
  struct Case {
    const char* name;
    uint8_t language;       // the language byte of "Game.dat" (option 20)
    std::string gauge_end;  // after the start-up text
    std::string full_gauge; // the gauge at the end of the restart pass
  };
  const Case cases[] = {
      {"Japanese", 0, " □ □ □ □ ", " ■ ■ ■ ■ "},
      {"English", 1, " ||||", " ////"},
  };
  for (const Case& c : cases) {
    testsupport::GameFolderContent content;
    content.title = "Quest";
    content.game_dat.texts[8] = " II";
    content.game_dat.options[20] = c.language;
    content.game_dat.texts[7] = c.name;
    testsupport::WriteGameFolder(folder.path(), content);
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0) << c.name;
    EXPECT_EQ(GetSystemLanguage(), c.language) << c.name;
    EXPECT_EQ(title(), MessageCatalog::TextUtf8("起動中です、初期化処理を行っています") + c.gauge_end) << c.name;
    program->StartSecondHalf();
    ASSERT_TRUE(program->RestartPass()) << c.name;
    // The restart pass leaves its gauge full; the title template follows from the title-bar
    // status at the first frame.
    EXPECT_EQ(title(), MessageCatalog::TextUtf8("起動中です、初期化処理を行っています") + c.full_gauge) << c.name;
    program->ShutDown();
  }
  SetSystemLanguage(kSystemLanguageJapanese);
}

// In test play the start writes its three steps to the library log, in order.
TEST_F(ProgramTest, TestPlayLogsTheStartUpStepsInOrder) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  ZiDiv::ResetLogForTest();
  auto program = Program({"Test_Of_Main"});
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  char path[4096] = {};
  ASSERT_EQ(ZiDiv::BuildLogFilePath(path, sizeof path), 0);
  const std::string log = folder.Read(std::filesystem::path(path).filename().string());
  program->ShutDown();
  ZiDiv::ResetLogForTest();
  engine::GetShellGlobals().test_play = 0;
  ASSERT_EQ(chdir(before.c_str()), 0);
  size_t at = 0;
  for (const char* step : {"Main 初期化開始\r\n", "ゲーム基本情報ファイル読み込み完了\r\n", "タイトル処理開始\r\n"}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " in\n" << log;
    at = found + 1;
  }
}

// Movement settings (options 7 to 9) and font faces (texts 3 to 6) are not start-up switches:
// a whole-tile game with its own font face starts in the locale's language without looking
// for the MIDI player; the language text and the MIDI-use byte do their own work.
TEST_F(ProgramTest, GameDatSwitchesAreReadFromTheirOwnEntries) {
  testsupport::GameFolderContent content;
  content.game_dat.options[7] = 5;
  content.game_dat.options[8] = 1;
  content.game_dat.options[9] = 1;
  content.game_dat.options[19] = 0;
  content.game_dat.texts[3] = "MS Gothic";
  content.game_dat.texts[2] = "English";
  testsupport::WriteGameFolder(folder.path(), content);
  engine::MidiLibrary::Instance().ForgetForTest();
  // Without the library, opening the device gives 15 and clearing the list is skipped.
  EXPECT_EQ(engine::MidiOpenDevice(-1), 15);
  engine::MidiClearList();
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  ASSERT_TRUE(program->RestartPass());
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_FALSE(engine::MidiLibrary::Instance().loaded());
  EXPECT_EQ(GetSystemLanguage(), kSystemLanguageJapanese);
  program->ShutDown();

  // MIDI asked for, but the MIDI player finds no sound font: the library is missing.
  content.game_dat.options[19] = 1;
  content.game_dat.options[13] = 0;
  content.game_dat.texts[7] = "English";
  testsupport::WriteGameFolder(folder.path(), content);
  platform::EndMidiPlayer();
  const char* font = std::getenv(platform::kSoundFontVariable);
  const std::string saved_font = font != nullptr ? font : "";
  setenv(platform::kSoundFontVariable, (folder.path() / "none.sf2").c_str(), 1);
  auto second = Program();
  ASSERT_EQ(second->StartFirstHalf(), 0);
  second->StartSecondHalf();
  ASSERT_TRUE(second->RestartPass());
  EXPECT_EQ(Captions(), std::vector<std::string>{"初期化失敗"});
  EXPECT_EQ(services.boxes[0].text,
            "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。");
  EXPECT_FALSE(engine::MidiLibrary::Instance().loaded());
  EXPECT_EQ(second->choice().midi_flag, 0);
  EXPECT_EQ(GetSystemLanguage(), kSystemLanguageEnglish);
  second->ShutDown();
  SetSystemLanguage(kSystemLanguageJapanese);
  if (font != nullptr) {
    setenv(platform::kSoundFontVariable, saved_font.c_str(), 1);
  } else {
    unsetenv(platform::kSoundFontVariable);
  }

  // With a sound font the library loads and no message shows. Its twelve entries are the
  // library's own, found by their names; a song in its list is gone once the program has ended.
  services.boxes.clear();
  auto third = Program();
  ASSERT_EQ(third->StartFirstHalf(), 0);
  third->StartSecondHalf();
  ASSERT_TRUE(third->RestartPass());
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_TRUE(engine::MidiLibrary::Instance().loaded());
  EXPECT_EQ(third->choice().midi_flag, 1);
  EXPECT_EQ(platform::LastOpenedMidiDevice(), -1) << "the device of device byte 0";
  const engine::MidiEntryPoints& e = engine::MidiLibrary::Instance().entries;
  const std::pair<const char*, const void*> entries[] = {
      {"GGS4OpenDevice", reinterpret_cast<const void*>(e.open_device)},
      {"GGS4Play", reinterpret_cast<const void*>(e.play)},
      {"GGS4Stop", reinterpret_cast<const void*>(e.stop)},
      {"GGS4Pause", reinterpret_cast<const void*>(e.pause)},
      {"GGS4Restart", reinterpret_cast<const void*>(e.restart)},
      {"GGS4SetMasterTempo", reinterpret_cast<const void*>(e.set_master_tempo)},
      {"GGS4SetMasterVolume", reinterpret_cast<const void*>(e.set_master_volume)},
      {"GGS4GetPlayerStatus", reinterpret_cast<const void*>(e.get_player_status)},
      {"GGS4AddListFromMemory", reinterpret_cast<const void*>(e.add_list_from_memory)},
      {"GGS4DeleteListItem", reinterpret_cast<const void*>(e.delete_list_item)},
      {"GGS4ClearList", reinterpret_cast<const void*>(e.clear_list)},
      {"GGS4GetSmfInformation", reinterpret_cast<const void*>(e.get_smf_information)},
  };
  for (const auto& [name, entry] : entries) {
    EXPECT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry, platform::FindMidiLibraryEntry(name)) << name;
  }
  testsupport::MidiTrackWriter track;
  track.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(0);
  const std::string song = testsupport::WriteMidiFile(0, 96, {track});
  ASSERT_EQ(e.add_list_from_memory(song.data(), static_cast<int32_t>(song.size()), 1, 5), 0);
  platform::MidiSongInfo info{};
  ASSERT_EQ(platform::GetMidiSongInfo(5, &info), 0);
  third->ShutDown();
  EXPECT_EQ(platform::GetMidiSongInfo(5, &info), -1) << "the list was not cleared at the end";

  // The device byte of "Game.dat" chooses the device the start opens: -1 for 0, -1100 for any
  // other (each case opens a device other than the one before it).
  const std::pair<uint8_t, int32_t> devices[] = {{2, -1100}, {0, -1}, {1, -1100}};
  for (const auto& [device_byte, device] : devices) {
    SCOPED_TRACE(static_cast<int>(device_byte));
    engine::MidiLibrary::Instance().ForgetForTest();
    content.game_dat.options[13] = device_byte;
    testsupport::WriteGameFolder(folder.path(), content);
    auto next = Program();
    ASSERT_EQ(next->StartFirstHalf(), 0);
    next->StartSecondHalf();
    EXPECT_TRUE(engine::MidiLibrary::Instance().loaded());
    EXPECT_EQ(platform::LastOpenedMidiDevice(), device);
    next->ShutDown();
  }
  SetSystemLanguage(kSystemLanguageJapanese);
  engine::MidiLibrary::Instance().ForgetForTest();
}

// Each restart reads "Game.dat" again and builds the player from it: its step width (whole or
// half tiles), its centre pattern (three or five patterns a direction) and its tall collision
// follow the file as it is at that restart, and a graphic an event gave it before is gone (the
// file stores none). And the restart forgets every picture.
TEST_F(ProgramTest, EachRestartGivesThePlayerTheMovementSettingsOfGameDatAndForgetsThePictures) {
  const struct {
    uint8_t patterns, whole_tiles, tall;
    int32_t step_width;
    int16_t centre;
  } kCases[] = {{3, 0, 0, 1, 1}, {5, 1, 1, 2, 2}, {3, 1, 0, 2, 1}};
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;
  testsupport::WriteGameFolder(folder.path(), content);
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.patterns) * 100 + c.whole_tiles * 10 + c.tall);
    content.game_dat.options[7] = c.patterns;
    content.game_dat.options[8] = c.whole_tiles;
    content.game_dat.options[9] = c.tall;
    testsupport::WriteGameFolder(folder.path(), content);
    // A party command may have named another graphic before the restart.
    engine::CurrentPlayer()->SetGraphicFile("CharaChip/other.png");
    engine::PictureSetup setup;
    engine::LivePictures().ShowStringPicture({1, 1}, setup, "left over");
    ASSERT_EQ(engine::LivePictures().pictures.size(), 1u);
    ASSERT_TRUE(program->RestartPass());
    const engine::Game_Player& player = *engine::CurrentPlayer();
    EXPECT_EQ(player.stepWidth, c.step_width);
    EXPECT_EQ(player.centrePattern, c.centre);
    EXPECT_EQ(player.tallCollision, c.tall);
    EXPECT_EQ(player.graphicFile, "");
    EXPECT_TRUE(engine::LivePictures().pictures.empty());
    EXPECT_TRUE(engine::GetPictureImageCache().entries.empty());
  }
  program->ShutDown();
}

// The animation intervals are the run's: its first motion update decides them from the pattern
// count of "Game.dat" then, and a restart that reads a "Game.dat" of another pattern count keeps
// them (0, 3, 5, 8, 12, 40, 63 frames after a first update with five patterns, 0, 6, 10, 16, 24,
// 60, 84 with three). Each case is a run of its own.
TEST_F(ProgramTest, ARestartWithAnotherPatternCountKeepsTheRunsAnimationIntervals) {
  const std::array<int32_t, 7> kLong = {0, 6, 10, 16, 24, 60, 84};
  const std::array<int32_t, 7> kShort = {0, 3, 5, 8, 12, 40, 63};
  const struct {
    uint8_t first, after_restart;
    std::array<int32_t, 7> intervals;
  } kCases[] = {{5, 3, kShort}, {3, 5, kLong}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.after_restart));
    testsupport::EngineEnvironment::Current().RebuildRecords();
    testsupport::GameFolderContent content;
    content.game_dat.options[19] = 0;
    content.game_dat.options[7] = c.first;
    testsupport::WriteGameFolder(folder.path(), content);
    auto program = StartedProgram();
    engine::CurrentPlayer()->UpdateMotion();
    content.game_dat.options[7] = c.after_restart;
    testsupport::WriteGameFolder(folder.path(), content);
    ASSERT_TRUE(program->RestartPass());
    // The restart read the file again: the centre pattern follows its pattern count.
    ASSERT_EQ(engine::CurrentPlayer()->centrePattern, c.after_restart == 5 ? 2 : 1);
    engine::CurrentPlayer()->UpdateMotion();
    std::array<int32_t, 7> intervals{};
    for (int32_t i = 0; i < 7; ++i) {
      intervals[static_cast<size_t>(i)] = engine::AnimationInterval(i);
    }
    EXPECT_EQ(intervals, c.intervals);
    program->ShutDown();
  }
}

// Start-up finds the monitor the debug window keeps to: the display "Game.ini" names, or the
// one under the mouse cursor.
TEST_F(ProgramTest, StartUpFindsTheMonitorOfTheGame) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  platform::DisplayInfo display{};
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  ASSERT_GT(display.bounds.right, display.bounds.left);
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  for (const char* number : {"0", "1"}) {
    SCOPED_TRACE(number);
    engine::GetShellGlobals().monitor = {};
    folder.Write("Game.ini", std::string("Start=0\r\nDisplay_Number=") + number + "\r\n");
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    const engine::MonitorRect& monitor = engine::GetShellGlobals().monitor;
    EXPECT_EQ(monitor.left, display.bounds.left);
    EXPECT_EQ(monitor.top, display.bounds.top);
    EXPECT_EQ(monitor.right, display.bounds.right);
    EXPECT_EQ(monitor.bottom, display.bounds.bottom);
    program->ShutDown();
  }
  engine::GetShellGlobals().monitor = {};
  platform::TerminateWindowSystem();
}

std::string WindowTitle() { return engine::Utf16ToUtf8(ZiDiv::GetWindowSystemState().title); }

// The start in test play, step by step: its log lines in order, the progress gauge in the title
// (one more full box at each step, ending full), the old error log removed, the window hook that
// keeps the maximised flag (only for the exact restore and maximise commands) with its result
// unused, and the scene table (nothing in slot 0, the game scene's frames in slot 1).
TEST_F(ProgramTest, TheStartInTestPlayLogsItsStepsShowsItsGaugeAndHooksTheWindow) {
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;
  testsupport::WriteGameFolder(folder.path(), content);
  folder.Write("Game_ErrorLog.txt", "an old report");
  // The log opens afresh in this game's folder.
  ZiDiv::ResetLogForTest();
  const std::string gauge_text = "起動中です、初期化処理を行っています ";
  auto program = Program({"Test_Of_Main"});
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(WindowTitle(), gauge_text + "□ □ □ □ ");
  const std::string first_log = folder.Read("Log.txt");
  const size_t started = first_log.find("Main 初期化開始");
  const size_t read = first_log.find("ゲーム基本情報ファイル読み込み完了");
  ASSERT_NE(started, std::string::npos) << first_log;
  ASSERT_NE(read, std::string::npos) << first_log;
  EXPECT_LT(started, read);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt"));

  program->StartSecondHalf();
  EXPECT_EQ(WindowTitle(), gauge_text + "■ □ □ □ ");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt"));
  EXPECT_NE(folder.Read("Log.txt").find("タイトル処理開始", read), std::string::npos);
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  ASSERT_NE(window.user_hook, nullptr);
  EXPECT_EQ(window.use_hook_result, 0);
  engine::GetShellGlobals().maximised = 0;
  window.user_hook(0, platform::kWmSysCommand, platform::kScMaximize, 0);
  EXPECT_EQ(engine::GetShellGlobals().maximised, 1);
  window.user_hook(0, platform::kWmSysCommand, platform::kScRestore + 1, 0);  // not exactly the restore
  EXPECT_EQ(engine::GetShellGlobals().maximised, 1);
  EXPECT_EQ(window.user_hook(0, platform::kWmSysCommand, platform::kScRestore, 0), 0);
  EXPECT_EQ(engine::GetShellGlobals().maximised, 0);
  EXPECT_EQ(program->scene_table()[0], &engine::DoNothing);
  EXPECT_EQ(program->scene_table()[1], &engine::RunGameScene);

  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(WindowTitle(), gauge_text + "■ ■ ■ ■ ");
  program->ShutDown();
  engine::GetShellGlobals().test_play = 0;
  ZiDiv::ResetLogForTest();
}

// "Game.ini"'s frame skip is one value: read at the start, taken by each restart (which clamps it
// and gives the system state its speed), changed by F5, read again by a load, and written back at
// the end and by the restart command.
TEST_F(ProgramTest, TheFrameSkipOfGameIniIsTheOneValueRestartsF5AndTheEndShare) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  folder.Write("Game.ini", "Start=0\r\nFrameSkip=1\r\n");
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(engine::GetGameIniSettings().frame_skip, 1);
  program->StartSecondHalf();
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::GetSystemState().frame_skip, 1);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.5f);
  // F5 twice: 1 -> 2 -> 0 in the system state and in "Game.ini"'s value.
  engine::GetGameIniSettings().frame_skip = 2;
  engine::GetSystemState().frame_skip = 2;
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::GetSystemState().frame_skip, 2);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.25f);
  EXPECT_EQ(engine::GetEventNeighbours().restart->FrameSkip(), 2);
  program->ShutDown();
  EXPECT_NE(folder.Read("Game.ini").find("\r\nFrameSkip=2\r\n"), std::string::npos) << folder.Read("Game.ini");
}

TEST_F(ProgramTest, CrashMarkerForcesWindowAndSoftwareDrawingWithOneMessage) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  folder.Write("Game.ini", "Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\n");
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_EQ(Captions(), std::vector<std::string>{"起動中です、初期化処理を行っています"});
  EXPECT_EQ(services.boxes[0].text,
            "前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。");
  EXPECT_EQ(program->choice().window_mode, 1);
  EXPECT_EQ(engine::GetGameIniSettings().window_mode, 1);
  // The media layer opens the recovery start in a window, though "Game.ini" asked for full screen.
  EXPECT_EQ(ZiDiv::GetWindowModeFlag(), 1);
  EXPECT_EQ(program->choice().soft_mode, 1);
  EXPECT_FALSE(program->choice().software_drawing_before_start);
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=1", 0), 0u);
  EXPECT_EQ(engine::GetShellGlobals().safe_start, 1);  // characters drawn at most at 254

  // A clean start: hardware drawing stays asked for, and the marker is written 1 before the
  // media library starts and 0 once the start is through.
  services.boxes.clear();
  folder.Write("Game.ini", "Start=0\r\n");
  auto second = Program();
  ASSERT_EQ(second->StartFirstHalf(), 0);
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_TRUE(second->choice().software_drawing_before_start);
  EXPECT_EQ(engine::GetShellGlobals().safe_start, 0);
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=1", 0), 0u);
  second->StartSecondHalf();
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0", 0), 0u);
  second->ShutDown();
}

// A start on the software renderer, asked for by "Game.ini" or forced by a failed start before it,
// writes the whole file with the marker 1 before the media library starts, as a device start does:
// a crash during the media start is then seen by the next start. The recovery writes the file
// before it takes the software flag, with the window mode it forced.
TEST_F(ProgramTest, ASoftwareStartWritesTheStartMarkerBeforeTheMediaStart) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  struct Case {
    const char* ini;
    const char* written;
  };
  const Case cases[] = {
      {"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n", "Start=1\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\n"},
      {"Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\n", "Start=1\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"},
  };
  for (const Case& c : cases) {
    services.boxes.clear();
    folder.Write("Game.ini", c.ini);
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    EXPECT_EQ(program->choice().soft_mode, 1) << c.ini;
    const std::string written = folder.Read("Game.ini");
    EXPECT_EQ(written.rfind(c.written, 0), 0u) << written;
    EXPECT_NE(written.find("\r\nMainText_to_ClipBoard=0\r\n"), std::string::npos) << written;
  }
}

TEST_F(ProgramTest, TwentyFourBitDesktopForcesFullScreenOnlyFromWindowMode) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  desktop_bits = 24;
  for (const char* window_flag : {"1", "0"}) {
    services.boxes.clear();
    folder.Write("Game.ini", std::string("Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=") + window_flag + "\r\n");
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    EXPECT_EQ(program->choice().window_mode, 0);
    // Kept for the hot keys and written back: the game starts in full screen again next time.
    EXPECT_EQ(engine::GetGameIniSettings().window_mode, 0);
    EXPECT_NE(folder.Read("Game.ini").find("WindowModeFlag=0"), std::string::npos);
    EXPECT_EQ(Captions(), window_flag[0] == '1' ? std::vector<std::string>{"画面モード調整"} : std::vector<std::string>{});
    if (!services.boxes.empty()) {
      EXPECT_EQ(services.boxes[0].text,
                "24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します。");
    }
    program->ShutDown();
  }
}

// "WindowModeFlag" of 1 starts in a window and any other value in full screen; the value kept
// for the hot keys (which take 1 as a window and 0 or less as full screen) and written back is
// the mode the game started in, so no value leaves the keys unable to return to a window.
TEST_F(ProgramTest, AWindowModeFlagOtherThanOneStartsFullScreenAndIsKeptAndWrittenBackAsZero) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  struct Case {
    const char* flag;
    int mode;
  };
  for (const Case& c : {Case{"-1", 0}, Case{"0", 0}, Case{"1", 1}, Case{"2", 0}, Case{"99", 0}}) {
    SCOPED_TRACE(c.flag);
    folder.Write("Game.ini", std::string("Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=") + c.flag + "\r\n");
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    EXPECT_EQ(ZiDiv::GetWindowModeFlag(), c.mode);
    EXPECT_EQ(program->choice().window_mode, c.mode);
    EXPECT_EQ(engine::GetGameIniSettings().window_mode, c.mode);
    EXPECT_NE(folder.Read("Game.ini").find("WindowModeFlag=" + std::to_string(c.mode) + "\r\n"), std::string::npos)
        << folder.Read("Game.ini");
    program->ShutDown();
  }
}

// The end after a refused media start writes the start marker 0 and the frame-skip clamped, as
// every end does, though no restart has clamped it yet.
TEST_F(ProgramTest, RefusedMediaStartEndsWithExitCodeOneAndMarkerZero) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  folder.Write("Game.ini", "FrameSkip=9\r\n");
  media_start_result = -1;
  auto program = Program();
  EXPECT_EQ(program->StartUp(), -1);
  EXPECT_EQ(Captions(), std::vector<std::string>{"エラー"});
  EXPECT_EQ(services.boxes[0].text,
            "起動に失敗しました。\r\nすでにOstel.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもOstelを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からOstelプロセスを切ってください。");
  EXPECT_EQ(program->ShutDown(), 1);
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0", 0), 0u);
  EXPECT_NE(folder.Read("Game.ini").find("\r\nFrameSkip=2\r\n"), std::string::npos) << folder.Read("Game.ini");
}

// A game whose "Game.dat" lies beside the program and not in the data folder: the start reports
// it missing and goes on with the defaults, and the restart pass reads the one beside the program
// (silently looking in the data folder first).
TEST_F(ProgramTest, TheRestartReadsAGameDatBesideTheProgramWhenTheDataFolderHasNone) {
  testsupport::GameFolderContent content;
  content.title = "Beside";
  testsupport::WriteGameFolder(folder.path(), content);
  std::filesystem::rename(folder.path() / "Data/BasicData/Game.dat", folder.path() / "Game.dat");
  auto program = StartedProgram();
  ASSERT_EQ(services.boxes.size(), 1u);
  EXPECT_NE(engine::GetBasicData().texts[0], "Beside");
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::GetBasicData().texts[0], "Beside");
  EXPECT_EQ(services.boxes.size(), 1u);
  program->ShutDown();
}

TEST_F(ProgramTest, DamagedGameFilesAreReportedNeverACrash) {
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"Data/BasicData/Game.dat", "VexaM"},
      {"Data/BasicData/Game.dat", std::string(3000, '\xff')},
      {"Data/BasicData/CommonEvent.dat", std::string(17, '\x90')},
      {"Data/BasicData/TileSetData.dat", "garbage"},
  };
  for (const auto& [path, bytes] : damaged) {
    testsupport::TempFolder game;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    engine::SetExecutableFolder(game.path().string());
    testsupport::WriteGameFolder(game.path(), testsupport::GameFolderContent{});
    game.Write(path, bytes);
    auto program = Program();
    clock.on_pump = [this] {
      if (clock.pumps > 60) clock.end = true;
    };
    clock.pumps = 0;
    clock.end = false;
    program->StartUp();
    const int code = program->ShutDown();
    EXPECT_TRUE(code == 0 || code == 1) << path;
  }
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
}

TEST_F(ProgramTest, DamagedPackedArchivesAreReportedNeverACrash) {
  for (int damage = 0; damage < 3; ++damage) {
    testsupport::TempFolder game;
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    engine::SetExecutableFolder(game.path().string());
    testsupport::GameFolderContent content;
    content.packed = true;
    testsupport::WriteGameFolder(game.path(), content);
    std::string bytes = game.Read("Data.vexa");
    if (damage == 0) bytes.resize(bytes.size() / 2);              // cut short
    if (damage == 1) bytes.resize(80);                            // the head and a little
    if (damage == 2) {
      for (size_t i = 64; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);  // scrambled body
    }
    game.Write("Data.vexa", bytes);
    clock.pumps = 0;
    clock.end = false;
    clock.on_pump = [this] {
      if (clock.pumps > 60) clock.end = true;
    };
    auto program = Program();
    program->StartUp();
    const int code = program->ShutDown();
    EXPECT_TRUE(code == 0 || code == 1) << damage;
  }
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
}

TEST_F(ProgramTest, RunsFramesUntilTheWindowClosesThenShutsDownCleanly) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = Program();
  clock.on_pump = [this] {
    if (clock.pumps > 200) clock.end = true;
  };
  EXPECT_EQ(program->StartUp(), 0);
  EXPECT_GT(program->frames_run(), 10);
  // The start map (entry 0 of type 7) was loaded on the first frame, the player placed at
  // twice the stored position.
  EXPECT_EQ(world.calls[std::find(world.calls.begin(), world.calls.end(), "load 0") - world.calls.begin() + 2],
            "place 18 14 facing 2");
  EXPECT_EQ(program->ShutDown(), 0);
  EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0", 0), 0u);
}

// The game's own font files, beside the program and in the data folder ("*.ttf", then "*.ttc"),
// join the font set for the whole run: a face only they hold is installed from the second half
// of the start, through the restart pass, until the end removes every one of them. A file of
// the same name in both folders is listed twice; a file that is no font is left out.
TEST_F(ProgramTest, TheGamesOwnFontsServeFromTheStartToTheEnd) {
  const std::string serif = testsupport::PackageFontFile("DejaVuSerif.ttf");
  if (serif.empty()) GTEST_SKIP() << "no DejaVuSerif.ttf among the package fonts";
  // The font set without the family (its bold file too), so that only the game's copies bring it.
  std::vector<std::string> others;
  for (const std::string& file : testsupport::PackageFontFiles())
    if (std::filesystem::path(file).filename().string().rfind("DejaVuSerif", 0) != 0) others.push_back(file);
  struct PackageFontsAgain {
    ~PackageFontsAgain() { testsupport::UsePackageFonts(); }
  } package_fonts_again;
  ASSERT_EQ(platform::SetFontSetFiles(&others), 0);
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  std::filesystem::copy_file(serif, folder.path() / "Serif.ttf");
  std::filesystem::copy_file(serif, folder.path() / "Data" / "Serif.ttf");
  std::filesystem::copy_file(serif, folder.path() / "Data" / "Second.ttc");
  folder.Write("Data/Broken.ttf", "no font");
  EXPECT_EQ(platform::IsFaceInstalled("DejaVu Serif", -1), 0);
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  EXPECT_EQ(program->choice().private_fonts,
            (std::vector<std::string>{"Serif.ttf", "Data/Serif.ttf", "Data/Second.ttc"}));
  EXPECT_EQ(platform::IsFaceInstalled("DejaVu Serif", -1), 1);
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(platform::IsFaceInstalled("DejaVu Serif", -1), 1);
  EXPECT_EQ(program->ShutDown(), 0);
  EXPECT_TRUE(program->choice().private_fonts.empty());
  EXPECT_EQ(platform::IsFaceInstalled("DejaVu Serif", -1), 0) << "a font of the game outlived its end";
}

// After a restart has started the program anew (its media layer ended, "Game.ini" written and
// its fonts removed), the end of the old program leaves "Game.ini" to the new one.
TEST_F(ProgramTest, TheShutDownAfterARestartHandedOverWritesNoGameIni) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = Program();
  clock.on_pump = [this] {
    if (clock.pumps > 20) clock.end = true;
  };
  EXPECT_EQ(program->StartUp(), 0);
  engine::ProcessRestart& restart = testsupport::EngineEnvironment::Current().restart();
  restart.ReleaseMedia();
  EXPECT_TRUE(restart.media_released);
  folder.Write("Game.ini", "Start=1 of the new program");
  EXPECT_EQ(program->ShutDown(), 0);
  EXPECT_EQ(folder.Read("Game.ini"), "Start=1 of the new program");
  restart.media_released = false;
}

TEST_F(ProgramTest, AStartedGameLoadsItsStartMapAndUpdatesItEveryFrame) {
  testsupport::GameFolderContent content;
  content.map_width = 60;
  content.map_height = 45;
  content.start_x = 30;
  content.start_y = 22;
  testsupport::WriteGameFolder(folder.path(), content);
  testsupport::MapContent start_map;
  start_map.width = content.map_width;
  start_map.height = content.map_height;
  start_map.cells.assign(static_cast<size_t>(3 * start_map.width * start_map.height), 0);
  start_map.events.resize(2);
  start_map.events[0].id = 0;
  start_map.events[1].id = 1;
  start_map.events[1].name = "Guard";
  folder.Write("Data/MapData/Map000.mps", testsupport::WriteMap(start_map));
  engine::StartUpEnvironment environment = Environment();
  environment.world = &map_world;  // the program's own map world
  engine::GameProgram program(testsupport::EngineEnvironment::Current(), environment);
  int32_t centred_x = -1;
  int32_t centred_y = -1;
  clock.on_pump = [&] {
    engine::MapState& map = engine::CurrentMapState();
    // Once the first frame has loaded the map, a scroll to the right starts.
    if (map.mapId == 0 && centred_x == -1) {
      centred_x = map.scrollX;
      centred_y = map.scrollY;
      map.StartScroll(64, 0, 4);
    }
    if (clock.pumps > 200) clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  const engine::MapState& map = engine::CurrentMapState();
  EXPECT_EQ(engine::GetSceneState().scene_index, 1);
  EXPECT_EQ(map.mapId, 0);
  EXPECT_EQ(map.Width(), 60);
  ASSERT_EQ(map.events.size(), 2u);
  EXPECT_EQ(map.eventNameIndex.at("Guard"), 1);
  // One update settles the map change, then one per frame.
  EXPECT_GT(program.frames_run(), 10);
  EXPECT_EQ(map.frameCounter, program.frames_run() + 1);
  // The map change centred the view on the start position (half tiles 60, 44).
  const int32_t tile = engine::TileSize();
  EXPECT_EQ(centred_x, 4 * (30 * tile + tile / 2) - 2 * engine::MapState::ScreenPixelWidth());
  EXPECT_EQ(centred_y, 4 * (22 * tile + tile / 2) - 2 * engine::MapState::ScreenPixelHeight());
  // The frames ran the scroll to its end.
  EXPECT_GT(map.scrollX, centred_x);
  EXPECT_EQ(map.scrollY, centred_y);
  EXPECT_EQ(map.scrollRemainX, 0);
  EXPECT_EQ(program.ShutDown(), 0);
}

// Records the messages handed to the windows and lets their waiters go on at once.
class RecordingMessages final : public engine::MessageHandoff {
 public:
  bool Busy() override { return false; }
  void ShowMessage(const std::string& text, const std::string&, const engine::InterpreterRef& waiter) override {
    texts.push_back(text);
    if (engine::InterpreterHandle interpreter = waiter.Resolve()) interpreter->waitMessage = false;
  }
  void ShowChoices(const engine::ChoiceSetup&) override {}
  void NoChoices(const engine::ChoiceSetup&) override {}
  void RequestCloseChoices() override {}
  void RequestCloseMessage() override {}
  int32_t ChoiceCursor() override { return -1; }

  std::vector<std::string> texts;
};

// A game of two maps played headless through the frame step by a replay: the player walks
// right onto a message event's area, presses confirm, walks on and bumps the touch event that
// moves it to the second map with a transition.
TEST_F(ProgramTest, AReplayWalksIntoAMessageAndATransferToTheSecondMap) {
  testsupport::GameFolderContent content;
  content.start_x = 9;
  content.start_y = 7;
  testsupport::MapContent first;
  first.width = 20;
  first.height = 15;
  first.cells.assign(static_cast<size_t>(3 * first.width * first.height), 0);
  testsupport::MapContent second = first;
  // A see-through confirm event whose area reaches six half tiles to each side of tile (10, 7).
  testsupport::MapEventContent sign;
  sign.id = 0;
  sign.x = 10;
  sign.y = 7;
  sign.pages[0].trigger = 0;
  sign.pages[0].extra_bytes = {0, 6, 0};
  sign.pages[0].commands = testsupport::CommandListBuilder().Message("Welcome").Build();
  // A solid touch event at tile (14, 7) that moves the player to tile (5, 7) of map 1.
  testsupport::MapEventContent door;
  door.id = 1;
  door.x = 14;
  door.y = 7;
  door.pages[0].graphic_file = "door.png";
  door.pages[0].trigger = 3;
  door.pages[0].commands = testsupport::CommandListBuilder().Command(130, {-1, 5, 7, 1, 0x10}).Build();
  first.events = {sign, door};
  content.maps = {first, second};
  testsupport::WriteGameFolder(folder.path(), content);
  // 40 frames right, a pause, confirm, a pause, then right until the door has been bumped.
  const std::string replay =
      testsupport::WriteReplayFile({{40, 0x08}, {10, 0x00}, {1, 0x10}, {20, 0x00}, {120, 0x08}, {60, 0x00}});
  RecordingMessages messages;
  engine::MessageHandoff* messages_before = engine::GetEventNeighbours().messages;
  engine::GetEventNeighbours().messages = &messages;
  engine::StartUpEnvironment environment = Environment();
  environment.world = &map_world;  // the program's own map world
  engine::GameProgram program(testsupport::EngineEnvironment::Current(), environment);
  program.PlayReplay(std::vector<uint8_t>(replay.begin(), replay.end()));
  std::vector<int32_t> maps_seen;
  int arrival_pump = -1, transition_end_pump = -1;
  int32_t arrival_x = -1, arrival_y = -1, follower_x = -1;
  bool transition_at_arrival = false;
  clock.on_pump = [&] {
    engine::GetEventNeighbours().messages = &messages;
    const int32_t id = engine::CurrentMapState().mapId;
    if (maps_seen.empty() || maps_seen.back() != id) maps_seen.push_back(id);
    const engine::Game_Player* player = engine::CurrentPlayer();
    if (id == 1 && arrival_pump < 0 && player != nullptr) {
      arrival_pump = clock.pumps;
      arrival_x = player->gridX;
      arrival_y = player->gridY;
      follower_x = player->follower(0).gridX;
      transition_at_arrival = engine::GetSceneState().transition_running != 0;
    }
    if (arrival_pump >= 0 && transition_end_pump < 0 && engine::GetSceneState().transition_running == 0) {
      transition_end_pump = clock.pumps;
    }
    // The second map until the transition has ended, then the end; a bound in case it never is.
    if (transition_end_pump >= 0 || clock.pumps > 3000) clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  engine::GetEventNeighbours().messages = messages_before;
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Welcome"});
  EXPECT_EQ(maps_seen, (std::vector<int32_t>{-1, 0, 1}));
  EXPECT_EQ(arrival_x, 10);  // tile (5, 7) in half tiles
  EXPECT_EQ(arrival_y, 14);
  EXPECT_EQ(follower_x, 10);  // the followers were gathered there
  EXPECT_TRUE(transition_at_arrival);
  EXPECT_GT(transition_end_pump, arrival_pump);  // the transition runs its frames and ends
  EXPECT_EQ(engine::CurrentMapState().mapId, 1);
  EXPECT_EQ(engine::GetSceneState().transfer_request[0], 0);
  EXPECT_EQ(program.ShutDown(), 0);
}

TEST_F(ProgramTest, RestartReplacesRecordsInPlaceAndKeepsAPlayingReplay) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  ASSERT_TRUE(program->RestartPass());
  engine::SystemState* system = &engine::GetSystemState();
  engine::SceneState* scene = &engine::GetSceneState();
  EXPECT_EQ(scene->scene_index, 1);
  EXPECT_EQ(scene->transfer_request[1], 0);
  EXPECT_EQ(scene->transfer_request[2], 18);
  // The renewed map state knows the party, which the map view draws from.
  ASSERT_NE(engine::CurrentPlayer(), nullptr);
  EXPECT_EQ(engine::CurrentMapState().party[0], engine::CurrentPlayer());
  EXPECT_EQ(engine::CurrentMapState().party[1], &engine::CurrentPlayer()->follower(0));
  // The variables are sized from the databases: the writer's ten normal variables.
  ASSERT_EQ(engine::GetVariableStore().variableSets.size(), 10u);
  EXPECT_EQ(engine::GetVariableStore().variableSets[0].size(), 10u);
  system->play_time = 77;
  scene->restart_byte = 1;
  engine::GetInputReplay().counts = {250, 5};
  engine::GetInputReplay().values = {4242, 1};
  engine::ReplayMode = 1;
  world.calls.clear();
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(&engine::GetSystemState(), system);
  EXPECT_EQ(&engine::GetSceneState(), scene);
  EXPECT_EQ(system->play_time, 0);
  EXPECT_EQ(scene->restart_byte, 0);
  EXPECT_EQ(engine::GetInputReplay().values.size(), 2u);  // kept while it plays
  EXPECT_EQ(world.calls.front(), "reset windows");
  // Without a replay the record is new.
  engine::ReplayMode = 0;
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::GetInputReplay().counts.size(), 1u);
  program->ShutDown();
}

// From the media library's start on, the frame loop's input poll reads the media layer's
// keyboard, mouse and pads.
TEST_F(ProgramTest, TheInputPollReadsTheMediaLayersInputOnceItStarts) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = Program();
  EXPECT_EQ(dynamic_cast<engine::MediaInputDevices*>(&engine::GetInputDevices()), nullptr);
  ASSERT_EQ(program->StartFirstHalf(), 0);
  EXPECT_NE(dynamic_cast<engine::MediaInputDevices*>(&engine::GetInputDevices()), nullptr);
  program->ShutDown();
}

// The poll reads pad 1 alone: a keyboard key that the media layer's keyboard-to-pad map names as
// a pad button (Z as button 1, the confirm button's pad bit) is a key and never a pad button. So a
// game that moves confirm to another key, or forbids Z, is not confirmed by Z, and the pad-button
// input of an event does not report Z as button 1.
TEST_F(ProgramTest, AKeyboardKeyIsNeverReadAsAPadButton) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  // The media library is not started here: its input starts alone, afresh, reading keys by scan
  // code. What a player run before left behind is put aside for the test and back after it: an
  // input system still running (started on a read), and the end's quit flag, with which the
  // keyboard's update pumps no messages and reads no keys.
  const ZiDiv::InputSwitches switches_before = ZiDiv::GetInputSwitches();
  const int input_was_started = ZiDiv::GetInputState().started;
  ASSERT_EQ(ZiDiv::TerminateInputSystem(), 0);
  ZiDiv::SetUseDirectInput(1);
  ZiDiv::WindowSystemState& window = ZiDiv::GetWindowSystemState();
  const int was_active = window.active;
  const int had_quit = window.quit;
  window.active = 1;
  window.quit = 0;
  ASSERT_EQ(ZiDiv::InitializeInputSystem(), 0);
  engine::SystemState& system = engine::GetSystemState();
  ASSERT_EQ(system.keys.confirm_pad, 0x10);  // button 1
  constexpr int kZ = 44, kM = 50;
  ASSERT_EQ(platform_input::PushKeyEvent(kZ, 1), 0);
  engine::InputState& input = engine::GetInputState();
  struct Case {
    const char* name;
    int confirm_key;   // keyboard code of confirm
    uint8_t z_allowed;
    uint8_t confirm;   // confirm held with Z held
  };
  const Case cases[] = {
      {"Z assigned and allowed", 100 + kZ, 1, 1},
      {"M assigned", 100 + kM, 1, 0},
      {"Z assigned but forbidden", 100 + kZ, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.keys.confirm_key = c.confirm_key;
    input.key_allowed[kZ] = c.z_allowed;
    input.Poll();
    EXPECT_EQ(input.raw_key_states[kZ], 1);
    EXPECT_EQ(input.pad_bits, 0u);
    EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], c.confirm);
    int32_t slot = 0;
    EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, -1, input), 0);
    EXPECT_EQ(engine::PollPadButtonCode(0, 0, slot, 301, input), 0);
  }
  input.key_allowed[kZ] = 1;
  system.keys.confirm_key = 100 + kZ;
  EXPECT_EQ(platform_input::PushKeyEvent(kZ, 0), 0);
  platform_input::ReleaseAllKeys();
  EXPECT_EQ(ZiDiv::TerminateInputSystem(), 0);
  ZiDiv::GetInputSwitches() = switches_before;
  if (input_was_started != 0) {
    EXPECT_EQ(ZiDiv::InitializeInputSystem(), 0);
  }
  window.active = was_active;
  window.quit = had_quit;
  program->ShutDown();
}

TEST_F(ProgramTest, RestartPassIndexesAndPreparesTheCommonEvents) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  testsupport::CommonEventFileContent commons;
  commons.events.resize(2);
  commons.events[1].id = 1;
  commons.events[1].name = "Patrol";
  commons.events[1].commands = testsupport::CommandListBuilder().EndlessLoop().Break().EndLoop().Build();
  folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  ASSERT_TRUE(program->RestartPass());
  const engine::CommonEventList& list = engine::GetCommonEventList();
  ASSERT_EQ(list.name_index.count("Patrol"), 1u);
  EXPECT_EQ(list.name_index.at("Patrol"), 1);
  // Prepared: the break knows the end of its loop.
  EXPECT_EQ(list.events[1].commands[1].code(), 171000);
  program->ShutDown();
}

// A load into the running game reads "BasicData/CommonEvent.dat" again in test play, where the
// editor may have changed it since the start: the list, its name index (names only, the later
// of two equal names) and the prepared commands are those of the file as it is now. Outside
// test play the common events stay as the start read them.
TEST_F(ProgramTest, ALoadInTestPlayReadsTheCommonEventsAgain) {
  for (bool test_play : {false, true}) {
    SCOPED_TRACE(test_play);
    testsupport::GameFolderContent content;
    content.variable_database_types = 1;  // a save without them is refused
    testsupport::WriteGameFolder(folder.path(), content);
    std::filesystem::create_directories(folder.path() / "Save");
    testsupport::CommonEventFileContent commons;
    commons.events.resize(2);
    commons.events[1].id = 1;
    commons.events[1].name = "Patrol";
    folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
    auto program = StartedProgram(test_play ? std::vector<std::string>{"Test_Of_Main"} : std::vector<std::string>{});
    ASSERT_TRUE(program->RestartPass());
    ASSERT_TRUE(engine::GetSaveManager().Save(1, true));

    // Edited after the start: three events, a loop in the second, the name "Guard" twice.
    commons.events.resize(3);
    commons.events[1].name = "Guard";
    commons.events[1].commands = testsupport::CommandListBuilder().EndlessLoop().Break().EndLoop().Build();
    commons.events[2].id = 2;
    commons.events[2].name = "Guard";
    folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
    ASSERT_TRUE(engine::GetSaveManager().Load(1, true, false));
    ASSERT_TRUE(engine::GetSaveManager().CommitPendingLoad());

    const engine::CommonEventList& list = engine::GetCommonEventList();
    if (test_play) {
      EXPECT_EQ(list.size(), 3);
      EXPECT_EQ(list.name_index.count("Patrol"), 0u);
      ASSERT_EQ(list.name_index.count("Guard"), 1u);
      EXPECT_EQ(list.name_index.at("Guard"), 2);
      EXPECT_EQ(list.name_index.count(""), 0u);
      // Prepared: the break knows the end of its loop.
      EXPECT_EQ(list.events[1].commands[1].code(), 171000);
    } else {
      EXPECT_EQ(list.size(), 2);
      EXPECT_EQ(list.name_index.count("Patrol"), 1u);
      EXPECT_EQ(list.name_index.count("Guard"), 0u);
    }
    program->ShutDown();
  }
  engine::GetShellGlobals().test_play = 0;
}

// A slot read only fills the save cache: the saved map is not changed to, so nothing of the
// running game moves, whatever became of the map since the save: the game goes on, the
// panorama it shows stays, and nobody is warned of an edited map.
TEST_F(ProgramTest, ASlotReadOfASaveLeavesTheRunningGameAsItWas) {
  enum class Since { kNothing, kMapFileGone, kMapHasFewerEvents };
  const struct {
    const char* name;
    Since since;
  } cases[] = {
      {"the map as saved", Since::kNothing},
      {"the map file removed", Since::kMapFileGone},
      {"the map edited to fewer events", Since::kMapHasFewerEvents},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::MapContent map = WriteGameOfThreeEvents(2, 1);
    auto program = StartedProgram();
    ASSERT_TRUE(program->RestartPass());
    engine::CurrentMapState().ChangeMap(0);
    ASSERT_EQ(engine::CurrentMapState().events.size(), 3u);
    ASSERT_EQ(engine::GetSystemState().panorama[0], 2);
    engine::GetVariableStore().variableSets[0][3] = 31;
    ASSERT_TRUE(engine::GetSaveManager().Save(1, true));
    // The cache forgets the save, as a restart does: the read opens the file.
    engine::GetSaveManager().Reset();

    engine::GetSystemState().panorama[0] = 5;
    const int32_t scene = engine::GetSceneState().scene_index;
    if (c.since == Since::kMapFileGone) std::filesystem::remove(folder.path() / "Data/MapData/Map000.mps");
    if (c.since == Since::kMapHasFewerEvents) {
      map.events.resize(1);
      folder.Write("Data/MapData/Map000.mps", testsupport::WriteMap(map));
    }
    services.reports.clear();
    EXPECT_EQ(engine::GetSaveManager().ReadSlotNumber(1, 2000003), 31);
    EXPECT_EQ(engine::GetSceneState().scene_index, scene);
    EXPECT_EQ(engine::GetSystemState().panorama[0], 5);
    EXPECT_TRUE(services.reports.empty()) << services.reports.front();
    program->ShutDown();
  }
}

// A load into the running game changes to the saved map: its events come from the map file with
// their pages, the saved positions over them; a map edited since the save to fewer events is
// warned about.
TEST_F(ProgramTest, ALoadIntoTheGameChangesToTheSavedMapFromItsFile) {
  for (const bool fewer_events : {false, true}) {
    SCOPED_TRACE(fewer_events ? "the map edited to fewer events" : "the map as saved");
    testsupport::MapContent map = WriteGameOfThreeEvents(-1, 2);
    auto program = StartedProgram();
    ASSERT_TRUE(program->RestartPass());
    engine::CurrentMapState().ChangeMap(0);
    engine::CurrentMapState().events[2]->gridX = 11;
    ASSERT_TRUE(engine::GetSaveManager().Save(1, true));

    if (fewer_events) {
      map.events.resize(1);
      folder.Write("Data/MapData/Map000.mps", testsupport::WriteMap(map));
    }
    services.reports.clear();
    ASSERT_TRUE(engine::GetSaveManager().Load(1, true, false));
    ASSERT_TRUE(engine::GetSaveManager().CommitPendingLoad());
    const engine::MapState& live = engine::CurrentMapState();
    EXPECT_EQ(live.mapId, 0);
    ASSERT_EQ(live.events.size(), 3u);
    EXPECT_EQ(live.events[2]->gridX, 11);
    if (fewer_events) {
      ASSERT_EQ(services.reports.size(), 1u);
      EXPECT_EQ(services.reports[0],
                "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！");
      EXPECT_EQ(live.events[0]->record.pages.size(), 1u);
    } else {
      EXPECT_TRUE(services.reports.empty()) << services.reports.front();
      EXPECT_EQ(live.events[2]->record.pages.size(), 2u);
      EXPECT_EQ(live.events[2]->homeMapId, 0);
    }
    program->ShutDown();
  }
}

// Every restart pass releases the graphs of the game before and loads the message icons again,
// so that a game restarted by its events shows its icons through live graphs.
TEST_F(ProgramTest, EveryRestartPassLoadsTheMessageIconsAgain) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  folder.Write("Data/BasicData/icon003.png", "icon");
  auto program = StartedProgram();
  // Over the graph functions the start installed.
  testsupport::ScriptedGraphFunctions graphs;
  int32_t next = 100;
  MakeNumberedGraphsOf13By11(&graphs, &next);
  engine::FontCache& fonts = engine::GetFontCache();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    fonts.iconHandles = {0, 9};  // the icons of the game before the pass
    fonts.iconWidths[1] = 5;
    const int32_t made = next;
    ASSERT_TRUE(program->RestartPass());
    EXPECT_EQ(fonts.iconHandles, (std::vector<int32_t>{0, 0, 0, made}));
    EXPECT_EQ(fonts.iconWidths[3], 13);
    EXPECT_EQ(fonts.iconHeights[3], 11);
    EXPECT_EQ(fonts.iconWidths[1], 0);
  }
  program->ShutDown();
  fonts = engine::FontCache();
}

// The test-play reload of the edited data takes the message icons as they are now too: an icon
// added in the editor since the start shows, one removed no longer does.
TEST_F(ProgramTest, TheTestPlayReloadLoadsTheMessageIconsAgain) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  folder.Write("Data/BasicData/icon003.png", "icon");
  auto program = StartedProgram({"Test_Of_Main"});
  testsupport::ScriptedGraphFunctions graphs;  // over the graph functions the start installed
  int32_t next = 100;
  MakeNumberedGraphsOf13By11(&graphs, &next);
  ASSERT_TRUE(program->RestartPass());
  engine::CurrentMapState().ChangeMap(0);
  engine::FontCache& fonts = engine::GetFontCache();
  ASSERT_EQ(fonts.iconHandles.size(), 4u);

  std::filesystem::remove(folder.path() / "Data/BasicData/icon003.png");
  folder.Write("Data/BasicData/icon005.png", "icon");
  const int32_t made = next;
  engine::PlayHotKeyNeighbours().ReloadGameData();
  EXPECT_EQ(fonts.iconHandles, (std::vector<int32_t>{0, 0, 0, 0, 0, made}));
  EXPECT_EQ(fonts.iconWidths[5], 13);
  EXPECT_EQ(fonts.iconWidths[3], 0);
  program->ShutDown();
  engine::GetShellGlobals().test_play = 0;
  fonts = engine::FontCache();
}

TEST_F(ProgramTest, TheFirstPassReloadsTheDatabasesOnlyInTestPlay) {
  for (bool test_play : {false, true}) {
    testsupport::GameFolderContent content;
    testsupport::WriteGameFolder(folder.path(), content);
    auto program = Program(test_play ? std::vector<std::string>{"Test_Of_Main"} : std::vector<std::string>{});
    ASSERT_EQ(program->StartFirstHalf(), 0);
    program->StartSecondHalf();
    // The start position changes on disk after start-up read the databases.
    content.start_x = 3;
    testsupport::WriteGameFolder(folder.path(), content);
    ASSERT_TRUE(program->RestartPass());
    EXPECT_EQ(engine::GetSceneState().transfer_request[2], test_play ? 6 : 18) << test_play;
    // Every later pass reloads them.
    ASSERT_TRUE(program->RestartPass());
    EXPECT_EQ(engine::GetSceneState().transfer_request[2], 6) << test_play;
    program->ShutDown();
  }
  engine::GetShellGlobals().test_play = 0;
}

TEST_F(ProgramTest, MissingCommonEventsEndTheProgramWithExitCodeOne) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  std::filesystem::remove(folder.path() / "Data/BasicData/CommonEvent.dat");
  auto program = Program();
  program->StartUp();
  EXPECT_FALSE(services.boxes.empty() && services.reports.empty());
  EXPECT_EQ(program->ShutDown(), 1);
}

// A game saved by the save command comes back through the load command with its variables,
// its map and its party, both in the same run and after a restart, with its main interpreter
// idle and nothing after the load command run. The frames play a two-map game; between the
// steps the test changes what the save must bring back and moves the party as the move command
// would.
TEST_F(ProgramTest, SavedGameReturnsThroughTheLoadCommandAlsoAfterARestart) {
  constexpr int32_t kNumber = 2000001, kAfterLoad = 2000003, kText = 3000000, kCommonSelf = 15000100;
  testsupport::GameFolderContent content;
  testsupport::MapContent blank;
  blank.width = content.map_width;
  blank.height = content.map_height;
  blank.cells.assign(static_cast<size_t>(3 * blank.width * blank.height), 0);
  content.maps = {blank, blank};
  content.variable_database_types = 1;
  content.game_dat.options[19] = 0;  // no MIDI music
  content.game_dat.options[5] = 0;   // no character shadows (the game has no shadow images)
  content.common_event_commands = {
      testsupport::CommandListBuilder().Build(),
      testsupport::CommandListBuilder().Command(220, {0, 1}).Build(),                    // save to slot 1
      testsupport::CommandListBuilder().Command(220, {1, 1}).Set(kAfterLoad, 5).Build(),  // load slot 1
  };
  testsupport::WriteGameFolder(folder.path(), content);
  std::filesystem::create_directories(folder.path() / "Save");
  engine::StartUpEnvironment environment = Environment();
  environment.world = &map_world;  // the program's own map world
  engine::GameProgram program(testsupport::EngineEnvironment::Current(), environment);

  struct Party {
    int32_t x = 0, y = 0, direction = 0;
    std::string follower_graphic;
    bool operator==(const Party&) const = default;
  };
  const auto party = [] {
    const engine::Game_Player& player = *engine::CurrentPlayer();
    return Party{player.gridX, player.gridY, player.direction, player.follower(4).graphicFile};
  };
  struct Loaded {
    int32_t map = -1, number = 0, after_load = -1, common_self = 0;
    std::string text;
    bool main_running = true;
    Party party;
  };
  Party saved_party;
  std::vector<Loaded> loads;
  int stage = 0;
  const auto transfer = [](int32_t map, int32_t x, int32_t y) {
    engine::GetSceneState().transfer_request = {1, map, x, y};
  };
  const auto start = [](int32_t common_event) {
    engine::GetSystemState().main_interpreter->StartCommonEvent(common_event, -1);
  };
  clock.on_pump = [&] {
    const int32_t map = engine::CurrentMapState().mapId;
    engine::VariableStore& store = engine::GetVariableStore();
    const bool idle = !engine::GetSystemState().main_interpreter->Running();
    if (clock.pumps > 2000) clock.end = true;
    if (engine::GetSceneState().scene_index != 1) return;
    if (!idle && stage != 4 && stage != 6) return;  // a loaded game is looked at as it comes
    switch (stage) {
      case 0:  // the start map: over to map 1, where the game is saved
        if (map == 0) {
          transfer(1, 6, 4);
          ++stage;
        }
        break;
      case 1:
        if (map != 1) break;
        store.SetNumber(kNumber, 42);
        store.SetString(kText, nullptr, "kept");
        store.SetNumber(kCommonSelf, -9);
        engine::CurrentPlayer()->direction = 8;
        engine::CurrentPlayer()->follower(4).graphicFile = "Follower.png";
        saved_party = party();
        start(1);
        ++stage;
        break;
      case 2:  // saved; the game goes on elsewhere with other values
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "Save/SaveData01.sav"));
        store.SetNumber(kNumber, 7);
        store.SetString(kText, nullptr, "changed");
        store.SetNumber(kCommonSelf, 0);
        engine::CurrentPlayer()->direction = 2;
        engine::CurrentPlayer()->follower(4).graphicFile.clear();
        transfer(0, 20, 12);
        ++stage;
        break;
      case 3:
      case 5:
        if (map != 0) break;
        EXPECT_FALSE(party() == saved_party);
        store.SetNumber(kAfterLoad, 0);
        start(2);
        ++stage;
        break;
      case 4:
      case 6:
        if (engine::GetSaveManager().LoadPending() || map != 1) break;
        loads.push_back({map, store.GetNumber(kNumber), store.GetNumber(kAfterLoad), store.GetNumber(kCommonSelf),
                         store.GetString(kText), !idle, party()});
        if (stage == 4) {
          engine::GetSceneState().scene_index = 0;  // a restart: every record built again
        } else {
          clock.end = true;
        }
        ++stage;
        break;
      default:
        break;
    }
  };
  // A database miss counted before the start (by an earlier game) is reported by no command here.
  engine::DatabaseErrorFlag() = 1;
  EXPECT_EQ(program.StartUp(), 0);
  ASSERT_EQ(loads.size(), 2u) << "stage " << stage;
  for (const Loaded& loaded : loads) {
    EXPECT_EQ(loaded.map, 1);
    EXPECT_EQ(loaded.number, 42);
    EXPECT_EQ(loaded.text, "kept");
    EXPECT_EQ(loaded.common_self, -9);
    EXPECT_EQ(loaded.after_load, 0);  // the list that loaded did not go on in the loaded game
    EXPECT_FALSE(loaded.main_running);
    EXPECT_TRUE(loaded.party == saved_party);
    EXPECT_EQ(loaded.party.follower_graphic, "Follower.png");
  }
  // The map view draws the party, and the test gave the last follower a sheet that its folder
  // lacks: the reports about that file are all that may be reported.
  for (size_t i = services.reports.size(); i-- > 0;) {
    if (services.details[i].find("/Data/Follower.png") != std::string::npos ||
        services.locations[i].find("/Data/Follower.png") != std::string::npos) {
      services.reports.erase(services.reports.begin() + static_cast<std::ptrdiff_t>(i));
      services.details.erase(services.details.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  EXPECT_TRUE(services.reports.empty()) << services.reports.front() << " / " << services.details.front();
  EXPECT_TRUE(services.boxes.empty());
  EXPECT_EQ(program.ShutDown(), 0);
}

}  // namespace game_program_test

namespace game_program_test {

// The demo game's door moves the party to tile (5, 7) of the second map, half tiles (10, 14);
// where a replay keeps the right key held past the door, the party walks on from there while
// it is held and stands still once it is let go. (Screens late in the demo's replay show the
// party further right for that reason alone.)
TEST_F(ProgramTest, TheDemoDoorPlacesThePartyOnItsTileAndAHeldKeyWalksItOn) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.extra_files.clear();  // no sounds or pictures are needed here
  content.map_music = -1;
  testsupport::WriteGameFolder(folder.path(), content);
  constexpr int kHeldFrames = 200;
  const std::string replay = testsupport::WriteReplayFile({{kHeldFrames, 0x08}, {100, 0x00}});
  engine::StartUpEnvironment environment = Environment();
  environment.world = &map_world;  // the program's own map world
  engine::GameProgram program(testsupport::EngineEnvironment::Current(), environment);
  program.PlayReplay(std::vector<uint8_t>(replay.begin(), replay.end()));
  int32_t arrival_x = -1, arrival_y = -1, released_x = -1, last_x = -1, last_y = -1;
  clock.on_pump = [&] {
    const engine::Game_Player* player = engine::CurrentPlayer();
    if (player == nullptr) return;
    const bool second_map = engine::CurrentMapState().mapId == 1;
    if (second_map && arrival_x < 0) {
      arrival_x = player->gridX;
      arrival_y = player->gridY;
    }
    const int played = engine::GetInputReplay().frames_played;
    if (played == kHeldFrames + 20 && released_x < 0) released_x = player->gridX;
    last_x = player->gridX;
    last_y = player->gridY;
    if (played >= kHeldFrames + 90 || clock.pumps > 3000) clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  EXPECT_EQ(arrival_x, 10);
  EXPECT_EQ(arrival_y, 14);
  EXPECT_GT(released_x, arrival_x);  // walked on while the key was held
  EXPECT_EQ(last_x, released_x);     // and stood still after
  EXPECT_EQ(last_y, 14);
  EXPECT_EQ(program.ShutDown(), 0);
}

// The second map's door leads back: the party, walked right through the first map's door and
// then left on the second map into its door at tile (2, 7), lands on tile (11, 7) of the first
// map, half tiles (22, 14).
TEST_F(ProgramTest, TheDemoSecondMapsDoorLeadsBackToTheFirstMap) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.extra_files.clear();  // no sounds or pictures are needed here
  content.map_music = -1;
  testsupport::WriteGameFolder(folder.path(), content);
  const std::string replay = testsupport::WriteReplayFile({{200, 0x08}, {200, 0x04}, {100, 0x00}});
  engine::StartUpEnvironment environment = Environment();
  environment.world = &map_world;  // the program's own map world
  engine::GameProgram program(testsupport::EngineEnvironment::Current(), environment);
  program.PlayReplay(std::vector<uint8_t>(replay.begin(), replay.end()));
  bool was_on_second = false;
  int32_t back_x = -1, back_y = -1;
  clock.on_pump = [&] {
    const engine::Game_Player* player = engine::CurrentPlayer();
    if (player == nullptr) return;
    const int32_t map = engine::CurrentMapState().mapId;
    if (map == 1) was_on_second = true;
    if (map == 0 && was_on_second && back_x < 0) {
      back_x = player->gridX;
      back_y = player->gridY;
    }
    if (back_x >= 0 || engine::GetInputReplay().frames_played >= 490 || clock.pumps > 6000) clock.end = true;
  };
  EXPECT_EQ(program.StartUp(), 0);
  EXPECT_TRUE(was_on_second);
  EXPECT_EQ(back_x, 22);
  EXPECT_EQ(back_y, 14);
  EXPECT_EQ(program.ShutDown(), 0);
}

}  // namespace game_program_test

namespace game_program_test {

// An input script is pressed as the player's own input in normal play: the live record takes
// its frames down as it would a player's, the same runs after its seed, and past the script's
// end nothing is pressed. Bytes without a record are refused.
TEST_F(ProgramTest, AnInputScriptIsRecordedAsLiveInput) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  for (const std::string& refused : {std::string(), std::string(1, '\0'), std::string("\x01\x05", 2)}) {
    EXPECT_FALSE(Program()->PressInputScript(std::vector<uint8_t>(refused.begin(), refused.end())));
  }
  const std::string script = testsupport::WriteReplayFile({{5, 0x08}, {3, 0x11}, {4, 0x00}, {2, 0x24}});
  auto program = Program();
  ASSERT_TRUE(program->PressInputScript(std::vector<uint8_t>(script.begin(), script.end())));
  // By frames, not pumps: how many pumps a frame takes depends on the frame timing's state.
  clock.on_pump = [this, &program] {
    if (program->frames_run() >= 30 || clock.pumps > 3000) clock.end = true;
  };
  EXPECT_EQ(program->StartUp(), 0);
  EXPECT_EQ(engine::ReplayMode, 0);
  engine::InputReplay& record = engine::GetInputReplay();
  record.FlushRun();
  ASSERT_GE(record.counts.size(), 6u);
  EXPECT_EQ(record.counts[0], engine::kReplaySeedRecord);
  const std::vector<uint8_t> counts(record.counts.begin() + 1, record.counts.begin() + 5);
  const std::vector<int32_t> values(record.values.begin() + 1, record.values.begin() + 5);
  EXPECT_EQ(counts, (std::vector<uint8_t>{5, 3, 4, 2}));
  EXPECT_EQ(values, (std::vector<int32_t>{0x08, 0x11, 0x00, 0x24}));
  // After the script: nothing held for the rest of the run.
  EXPECT_EQ(record.values[5], 0);
  EXPECT_EQ(record.counts.size(), 6u);
  EXPECT_EQ(program->ShutDown(), 0);
}

}  // namespace game_program_test

namespace game_program_test {

// Each restart pass puts back what the play before it changed: a table of what the play left
// and what the restart must give, each checked after a restart that follows the play.
TEST_F(ProgramTest, EachRestartPutsBackWhatThePlayBeforeItChanged) {
  testsupport::GameFolderContent content;
  content.game_dat.options[engine::kOptionAlwaysRun] = 0;
  content.save_folder = true;
  testsupport::WriteGameFolder(folder.path(), content);
  testsupport::CommonEventFileContent commons;
  commons.events.resize(3);
  for (int32_t i = 0; i < 3; ++i) commons.events[static_cast<size_t>(i)].id = i;
  commons.events[2].trigger = engine::CommonEvent::kAutoRun;
  commons.events[2].commands = testsupport::CommandListBuilder().EndlessLoop().Break().EndLoop().Build();
  folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
  auto program = StartedProgram();
  ASSERT_TRUE(program->RestartPass());
  engine::SoundManager& sound = testsupport::EngineEnvironment::Current().sound_manager();
  const struct {
    const char* what;
    std::function<void()> play;
    std::function<void()> expect_after_restart;
  } kRows[] = {
      {"the media layer's always-run switch comes from \"Game.dat\"", [] { ZiDiv::SetAlwaysRunFlag(1); },
       [] { EXPECT_EQ(ZiDiv::GetAlwaysRunFlag(), 0); }},
      {"a hidden mouse cursor stays hidden", [] { engine::GetSystemState().mouse_cursor_shown = 0; },
       [] { EXPECT_EQ(ZiDiv::GetMouseCursorVisible(), 0); }},
      {"a shown mouse cursor shows",
       [] {
         engine::GetSystemState().mouse_cursor_shown = 1;
         ZiDiv::SetMouseCursorVisible(0);
       },
       [] { EXPECT_EQ(ZiDiv::GetMouseCursorVisible(), 1); }},
      {"a load under way is forgotten", [] { engine::GetEventRunState().load_pending = true; },
       [] { EXPECT_FALSE(engine::GetEventRunState().load_pending); }},
      {"the pad's trigger is forgotten", [] { engine::GetInputState().left_trigger = 9; },
       [] { EXPECT_EQ(engine::GetInputState().left_trigger, 0); }},
      // The default places for the writer's 32-pixel tiles at scale 1: the message window at
      // (T / 2, trunc(T x 9.5)), the choice window at (T x 10, 170 / scale).
      {"the message and choice places are the defaults",
       [] {
         for (int32_t value = 1; value <= 4; ++value) engine::GetVariableWorld().SetSystemValue(value, 55);
       },
       [] {
         const int32_t expected[4] = {16, 304, 320, 170};
         for (int32_t value = 1; value <= 4; ++value)
           EXPECT_EQ(engine::GetVariableWorld().GetSystemValue(value), expected[value - 1]) << value;
       }},
      {"a delayed sound request is dropped", [&sound] { sound.Play(2, -1, 10, 0, 5); },
       [&sound] { EXPECT_TRUE(sound.pending_effects().empty()); }},
      {"the sound tables are sized from the system database", [] {},
       [&sound] {
         for (int32_t kind = 0; kind < 3; ++kind)
           EXPECT_EQ(sound.list_count(kind), engine::SystemDatabase().DataCount(kind + 1) - 10) << kind;
       }},
      // A mask the game could not load is kept by its name as -1, like one it could.
      {"the masks kept by name are let go", [] { engine::GetMaskTransition().maskHandles["Mask/gone.png"] = -1; },
       [] { EXPECT_TRUE(engine::GetMaskTransition().maskHandles.empty()); }},
      {"the test-play overlays stay off outside test play", [] { engine::GetSceneState().overlay_toggle = 1; },
       [] { EXPECT_EQ(engine::GetSceneState().overlay_toggle, -10); }},
      {"the main interpreter knows the auto-run common events", [] {},
       [] {
         const engine::EventInterpreter* main = engine::GetSystemState().main_interpreter.get();
         ASSERT_NE(main, nullptr);
         EXPECT_TRUE(main->isMain);
         ASSERT_EQ(main->autoRunCommonEvents.size(), 1u);
         EXPECT_EQ(main->autoRunCommonEvents[0].id, 2);
         // Its copy is of the prepared list: the break knows the end of its loop.
         ASSERT_GE(main->autoRunCommonEvents[0].commands.size(), 2u);
         EXPECT_EQ(main->autoRunCommonEvents[0].commands[1].code(), 171000);
       }},
      {"the save cache is emptied: a slot deleted since is missing",
       [this] {
         ASSERT_TRUE(engine::GetSaveManager().Save(1, true));
         std::filesystem::remove(folder.path() / "Save" / "SaveData01.sav");
         ASSERT_TRUE(engine::GetSaveManager().Load(1, false, false)) << "the cache answers for the file";
       },
       [] { EXPECT_FALSE(engine::GetSaveManager().Load(1, false, false)); }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.what);
    row.play();
    ASSERT_TRUE(program->RestartPass());
    row.expect_after_restart();
  }
  program->ShutDown();
}

// In a replay the restart starts the random generator from the seed the record began with.
TEST_F(ProgramTest, ARestartInAReplayStartsTheGeneratorFromTheRecordsSeed) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = StartedProgram();
  ASSERT_TRUE(program->RestartPass());
  engine::GetInputReplay().counts = {250, 5};
  engine::GetInputReplay().values = {4242, 1};
  engine::ReplayMode = 1;
  engine::GameRandom(engine::kGameRandomSet, 7);
  ASSERT_TRUE(program->RestartPass());
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 4242u);
  program->ShutDown();
}

}  // namespace game_program_test

namespace game_program_test {

// Outside test play the start writes no library log; it hands the media layer the image-load
// switch 0 and the graphics-restore callback, and keeps the clipboard's text for the game.
TEST_F(ProgramTest, TheStartOutsideTestPlayLogsNothingAndPreparesTheMediaLayer) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  ZiDiv::ResetLogForTest();
  // The media layer's own reload until the start hands it the engine's.
  ZiDiv::SetGraphicsRestoreCallback(nullptr);
  ASSERT_EQ(platform::WriteClipboardUtf16(u"クリップ 7"), 0);
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  ZiDiv::LogErrorText("a line only test play may write\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "Log.txt"));
  // The switch as the second half must leave it, then the other way.
  ZiDiv::SetImageLoadSwitch(0);
  const int switch_off = ZiDiv::GetImageLoadSwitch();
  ZiDiv::SetImageLoadSwitch(1);
  ASSERT_NE(ZiDiv::GetImageLoadSwitch(), switch_off);
  program->StartSecondHalf();
  EXPECT_EQ(ZiDiv::GetImageLoadSwitch(), switch_off);
  EXPECT_EQ(program->choice().clipboard_text, "クリップ 7");
  // The restore after a device loss runs the engine's reload, which asks the map view to draw its
  // tiles again.
  ASSERT_TRUE(program->RestartPass());
  engine::CurrentFrameStepState().tile_view_refresh = 0;
  ZiDiv::RunGraphicsRestore();
  EXPECT_EQ(engine::CurrentFrameStepState().tile_view_refresh, 1);
  program->ShutDown();
  ZiDiv::ResetLogForTest();
  platform::TerminateWindowSystem();
}

// With the packed archive beside the data folder, that archive alone is a candidate for the
// preload: archives that also lie in a data folder beside it, packed with the game's own key (so
// that they could be preloaded), are not. Nor are they when the packed archive is too large for
// the memory's budget and the data folder's archives would fit in it.
TEST_F(ProgramTest, BesideThePackedArchiveTheDataFoldersArchivesAreNotPreloaded) {
  testsupport::GameFolderContent content;
  content.packed = true;
  testsupport::WriteGameFolder(folder.path(), content);
  testsupport::ArchiveWriteOptions options;
  options.key_string = std::string(engine::kArchiveKeyKind10);
  uintmax_t largest_part = 0;
  for (int i = 0; i < 3; ++i) {
    const std::filesystem::path part = folder.path() / "Data" / ("part" + std::to_string(i) + ".vexa");
    testsupport::WriteArchiveFile(part, {{"part.txt", testsupport::Bytes(static_cast<size_t>(41 + i), 'p')}}, options);
    largest_part = std::max(largest_part, std::filesystem::file_size(part));
  }
  const uintmax_t packed = std::filesystem::file_size(folder.path() / "Data.vexa");
  // The budget is 0.6 of the available memory: the fewest kilobytes whose budget takes every
  // part leave it below the packed archive's size.
  const uintmax_t small_kb = (largest_part + 1) * 10 / 6 / 1024 + 1;
  const uintmax_t small_budget = small_kb * 1024 * 6 / 10;
  ASSERT_GT(small_budget, largest_part);
  ASSERT_LE(small_budget, packed);
  for (const uintmax_t available_kb : {uintmax_t{4194304}, small_kb}) {
    SCOPED_TRACE(available_kb);
    folder.Write("meminfo", "MemTotal: 16000000 kB\nMemAvailable: " + std::to_string(available_kb) + " kB\n");
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    ASSERT_EQ(program->choice().archive_kind, 10);
    program->StartSecondHalf();
    for (const std::string& path : program->choice().preloaded) {
      EXPECT_EQ(path.find("part"), std::string::npos) << path;
    }
    EXPECT_TRUE(program->choice().preloaded.empty()) << "the archive the start read \"Game.dat\" from";
    EXPECT_EQ(program->ShutDown(), 0);
  }
}

// The archives found in the data folder are preloaded one by one, each followed by a turn of the
// message pump, so that the window stays answered through a long preload.
TEST_F(ProgramTest, EachArchiveOfTheDataFolderIsFollowedByATurnOfThePump) {
  int base = -1;
  for (const int archives : {0, 1, 3}) {
    SCOPED_TRACE(archives);
    testsupport::TempFolder game;
    testsupport::GameFolderScope scope{game.path()};
    testsupport::WriteGameFolder(game.path(), testsupport::GameFolderContent{});
    for (int i = 0; i < archives; ++i) {
      testsupport::WriteArchiveFile(game.path() / "Data" / ("part" + std::to_string(i) + ".vexa"),
                                    {{"part.txt", testsupport::Bytes(static_cast<size_t>(37 + i), 'a')}},
                                    testsupport::ArchiveWriteOptions{});
    }
    clock.pumps = 0;
    auto program = Program();
    ASSERT_EQ(program->StartFirstHalf(), 0);
    const int before = clock.pumps;
    program->StartSecondHalf();
    const int pumps = clock.pumps - before;
    if (base < 0) base = pumps;
    EXPECT_EQ(pumps, base + archives);
    program->ShutDown();
  }
}

// The end lets go of every archive the start preloaded: none is still held in memory after it.
TEST_F(ProgramTest, TheEndReleasesEveryPreloadedArchive) {
  testsupport::TempFolder game;
  testsupport::GameFolderScope scope{game.path()};
  testsupport::WriteGameFolder(game.path(), testsupport::GameFolderContent{});
  testsupport::ArchiveWriteOptions options;
  options.key_string = std::string(engine::kArchiveKeyKind10);
  for (int i = 0; i < 3; ++i) {
    testsupport::WriteArchiveFile(game.path() / "Data" / ("part" + std::to_string(i) + ".vexa"),
                                  {{"part.txt", testsupport::Bytes(static_cast<size_t>(37 + i), 'a')}}, options);
  }
  folder.Write("meminfo", "MemTotal: 16000000 kB\nMemAvailable: 4194304 kB\n");
  auto program = Program();
  ASSERT_EQ(program->StartFirstHalf(), 0);
  program->StartSecondHalf();
  const std::vector<std::string> preloaded = program->choice().preloaded;
  ASSERT_EQ(preloaded.size(), 3u);
  for (const std::string& path : preloaded) ASSERT_EQ(ZiDiv::CheckArchivePreloadReady(path.c_str()), 1) << path;
  EXPECT_EQ(program->ShutDown(), 0);
  for (const std::string& path : preloaded) EXPECT_EQ(ZiDiv::CheckArchivePreloadReady(path.c_str()), 0) << path;
}

}  // namespace game_program_test

namespace game_program_test {

// The end cancels a download still under way: its worker is stopped and nothing of it is left.
TEST_F(ProgramTest, TheEndCancelsADownloadStillUnderWay) {
  testsupport::HttpTestServer server;
  testsupport::ScriptedResponse stalled;
  stalled.body = std::string(4097, 'b');
  stalled.stall_after = 100;
  stalled.stall_ms = 60000;  // until the server stops
  server.Script("/big.bin", stalled);
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = StartedProgram();
  engine::Downloader& downloader = engine::GetDownloader();
  auto interpreter = engine::EventInterpreter::Make(false);
  ASSERT_TRUE(downloader.Start(server.Url("/big.bin"), "", false, 0, interpreter->Ref(), false, "", false));
  for (int poll = 0; poll < 5000 && downloader.Published()[0] < 100; ++poll) {
    downloader.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(downloader.Published()[0], 100);
  program->ShutDown();
  EXPECT_FALSE(downloader.Busy());
  EXPECT_EQ(downloader.Published()[5], -1);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "big.bin"));
  downloader.Abort();  // a program that left it running leaves it to the test
  server.Stop();
}

}  // namespace game_program_test

namespace game_program_test {

// Each restart sends the drawing to the back screen again, whatever the play left as the target.
TEST_F(ProgramTest, EachRestartDrawsToTheBackScreenAgain) {
  testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
  auto program = StartedProgram();
  ASSERT_TRUE(program->RestartPass());
  shell_test_support::RecordingGraphics graphics;
  graphics.draw_target = 77;  // a picture's graph, left as the target by the play
  ASSERT_TRUE(program->RestartPass());
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), "target -2"), graphics.calls.end());
  program->ShutDown();
}

// A run that captures its sound draws every frame, as one that captures its frames does: the
// frame loop, late by its clock, would skip drawing single frames, and what a drawing does (a
// movie picks up its frame and pauses at its end there) would come with the machine's load. The
// clock here is late on every frame; without a capture the loop skips every other drawing.
TEST_F(ProgramTest, ARunThatCapturesItsSoundDrawsEveryFrameHoweverLateItsClock) {
  struct Case {
    const char* name;
    bool capture_sound;
  } cases[] = {{"capturing its sound", true}, {"not capturing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteGameFolder(folder.path(), testsupport::GameFolderContent{});
    world.calls.clear();
    auto program = Program();
    if (c.capture_sound) {
      ASSERT_TRUE(program->CaptureSound((folder.path() / "sound.f32").string()));
    }
    clock.end = false;
    clock.pumps = 0;
    clock.pump_cost_us = 40000;  // each turn of the pump takes 40 ms: every frame is late
    clock.on_pump = [this] {
      if (clock.pumps > 60) clock.end = true;
    };
    // The frame counter lives for the process: earlier runs' frames per second would put the
    // loop in its precise branch, which never skips. Counted afresh, fewer than 54 frames a
    // second keep it in the branch that skips.
    engine::GetFrameCounter() = engine::FrameCounter{};
    engine::GetSystemState().measured_frames = 0;
    EXPECT_EQ(program->StartUp(), 0);
    const int64_t frames = program->frames_run();
    const auto drawn = std::count(world.calls.begin(), world.calls.end(), "draw map");
    ASSERT_GT(frames, 5);
    if (c.capture_sound) {
      EXPECT_EQ(drawn, frames);
    } else {
      // Late on every frame, the loop skips one drawing and draws the next, never skipping two
      // in a row: the first frame is skipped, then every other one is drawn.
      EXPECT_EQ(drawn, frames / 2);
    }
    EXPECT_EQ(program->ShutDown(), 0);
    ZiDiv::ResetSoundOutputLayout();
  }
}

}  // namespace game_program_test
