// The play-time hot keys under scripted input: the window-size steps against the desktop's usable
// size, frame skip, the title-bar toggle, full screen and the test-play reload, the reset to the
// title and screenshots with their notice.
#include "engine/game/hot_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/events/system_values.h"
#include "engine/game/game_scene.h"
#include "engine/messages/message_catalog.h"
#include "engine/messages/system_language.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/engine/game/game_fakes.h"
#include "tests/support/language_scope.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/temp_folder.h"

namespace hot_keys_test {

using engine::FunctionKey;

class HotKeys : public testing::Test {
 protected:
  HotKeys() : basic_data_before_(engine::GetBasicData()), window_scale_before_(engine::GetShellGlobals().window_scale) {
    SetSystemLanguage(kSystemLanguageJapanese);
    engine::BasicData& data = engine::GetBasicData();
    data.options.assign(40, 1);
    data.options[0] = 32;
    data.numbers.assign(20, 0);
    data.numbers[16] = 640;
    data.numbers[17] = 480;
    engine::GetShellGlobals().window_scale = 1;
    engine::GetShellGlobals().test_play = 0;
    engine::GetShellGlobals().maximised = 0;
    engine::GetGameIniSettings() = engine::GameIniSettings();
    engine::ResetHotKeyState();
    game_test_support::ScriptedHotKeyNeighbours& s = hot_keys;
    s.select_window_style = [this](int kind) { Log("style " + std::to_string(kind)); };
    s.set_window_scale_rate = [this](double x, double) {
      scale = x;
      Log("scale " + std::to_string(static_cast<int>(x * 1000 + 0.5)));
    };
    s.window_scale_rate = [this] { return scale; };
    // The command is carried out on a real window of the window system stand-in, as the
    // program's own neighbours send it; the flag is what the program's window hook keeps.
    s.send_window_command = [this](int command) {
      Log(command == engine::kCommandMaximise ? "maximise" : "restore");
      engine::PlayHotKeyNeighbours().SendWindowCommand(command);
      engine::GetShellGlobals().maximised = command == engine::kCommandMaximise ? 1 : 0;
    };
    s.usable_bounds = [this](int* w, int* h) { *w = usable_w, *h = usable_h; };
    s.change_window_mode = [this](int flag) { Log("mode " + std::to_string(flag)); };
    s.reload_game_data = [this] { Log("reload"); };
    s.reload_all_graphics = [this] { Log("graphics"); };
    s.abort_download = [this] { Log("abort"); };
    s.reset_for_title = [this] { Log("title"); };
    s.set_reset_cause = [this](int cause) { Log("cause " + std::to_string(cause)); };
    s.draw_picture_watch = [this] { Log("picture watch"); };
    s.draw_watch_overlay = [this](int) { Log("watch"); };
    s.open_debug_window = [this] { Log("debug open"); };
    s.local_time = [] { return engine::LocalTime{2024, 3, 5, 14, 7, 9}; };
    s.wait_any_key = [this] { Log("wait"); };
    // Every other window call does nothing here.
    s.main_window_position = [](int* left, int* top) { *left = *top = 0; };
    s.set_window_position = [](int, int) {};
    s.set_window_icon = [](int) {};
    s.set_window_title = [](const std::string&) {};
    s.window_active = [] { return true; };
    s.set_mouse_cursor_visible = [](int) {};
    s.print_screen_down = [] { return false; };
    s.debug_window_open = [] { return false; };
    s.close_debug_window = [] {};
  }
  // A borderless window of the stand-in as the media layer's main window.
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", lock_folder_.path().c_str(), 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    ASSERT_EQ(platform::RegisterWindowClass(u"hot keys", platform::DefaultWindowProcedure), 0);
    window_ = platform::CreateClassWindow(u"hot keys", u"t", platform::WindowLook{0, 0, 0, 0}, placed_);
    ASSERT_NE(window_, 0u);
    ZiDiv::GetWindowSystemState().main_window = window_;
  }
  void TearDown() override {
    ZiDiv::GetWindowSystemState().main_window = 0;
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(u"hot keys");
    platform::TerminateWindowSystem();
  }
  // Later tests find the game's data and the window's scale as they were before this one.
  ~HotKeys() override {
    engine::GetBasicData() = basic_data_before_;
    engine::GetShellGlobals().window_scale = window_scale_before_;
  }
  // Whether the window covers the whole display, as a maximised borderless window does, or lies
  // where it was made.
  void ExpectWindowCoversDisplay(bool covers) {
    platform::DisplayInfo display{};
    ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
    platform::ScreenRect client{};
    ASSERT_EQ(platform::GetWindowClientRect(window_, &client), 0);
    const platform::ScreenRect expected = covers ? display.bounds : placed_;
    EXPECT_EQ(platform::IsWindowMaximised(window_), covers ? 1 : 0);
    EXPECT_EQ(client.left, expected.left);
    EXPECT_EQ(client.top, expected.top);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);
  }

  void Press(FunctionKey key, bool shift = false) {
    engine::InputState& input = engine::GetInputState();
    input.function_pressed.fill(0);
    input.function_pressed[key] = 1;
    input.shift_held = shift ? 1 : 0;
    engine::HandleHotKeys();
    input.function_pressed.fill(0);
    input.shift_held = 0;
  }
  void Log(const std::string& line) { log.push_back(line); }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  const engine::BasicData basic_data_before_;
  const int32_t window_scale_before_;
  shell_test_support::RecordingGraphics graphics;
  game_test_support::ScriptedHotKeyNeighbours hot_keys;
  std::vector<std::string> log;
  double scale = 1.0;
  int usable_w = 1920, usable_h = 1040;
  testsupport::TempFolder lock_folder_;
  const platform::ScreenRect placed_{31, 17, 31 + 641, 17 + 481};
  platform::WindowHandle window_ = 0;
};

TEST_F(HotKeys, F5ThreeTimesComesBackAndStepsTheSpeedFactor) {
  engine::SystemState& system = engine::GetSystemState();
  system.frame_skip = 0;
  const struct {
    int skip;
    float speed;
  } kSteps[] = {{1, 0.5f}, {2, 0.25f}, {0, 1.0f}};
  for (const auto& step : kSteps) {
    Press(engine::kF5);
    EXPECT_EQ(system.frame_skip, step.skip);
    EXPECT_EQ(engine::GetGameIniSettings().frame_skip, step.skip);
    EXPECT_EQ(system.speed_factor, step.speed);
  }
  engine::GetBasicData().options[engine::kOptionKeyF5] = 0;
  Press(engine::kF5);
  EXPECT_EQ(system.frame_skip, 0);
}

TEST_F(HotKeys, F8TwiceRestoresTheTitleBarDisplay) {
  engine::SceneState& scene = engine::GetSceneState();
  scene.overlay_toggle = 1;
  Press(engine::kF8);
  EXPECT_EQ(scene.overlay_toggle, 0);
  Press(engine::kF8);
  EXPECT_EQ(scene.overlay_toggle, 1);
  // After F9 or a screenshot (-10) the remainder keeps the dividend's sign.
  scene.overlay_toggle = -10;
  Press(engine::kF8);
  EXPECT_EQ(scene.overlay_toggle, -9 % 2);
}

TEST_F(HotKeys, F12ResetsOnlyWhenGameIniAllowsIt) {
  engine::GetGameIniSettings().f12_reset = 0;
  engine::GetSceneState().scene_index = 1;
  Press(engine::kF12);
  EXPECT_EQ(engine::GetSceneState().scene_index, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(graphics.calls.empty());

  engine::GetGameIniSettings().f12_reset = 1;
  Press(engine::kF12);
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  EXPECT_EQ(engine::GetSceneState().restart_byte, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"cause 1", "abort", "title"}));
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"box 0,0,640,480,0,0,0,1", "present"}));
}

// The live reset: the cause goes to system value 120, the fonts and the pictures are forgotten
// (the pictures with their image cache); the test-play reload asks the next frame step for a
// cleared screen and a restore as after a load.
TEST_F(HotKeys, TheLiveResetRecordsItsCauseAndForgetsThePictures) {
  engine::PlayHotKeyNeighbours live;
  engine::PictureSetup setup;
  engine::LivePictures().ShowStringPicture({3, 4}, setup, "left over");
  ASSERT_EQ(engine::LivePictures().pictures.size(), 2u);
  for (const int cause : {1, 2, 0}) {
    live.SetResetCause(cause);
    EXPECT_EQ(engine::GetSystemValue(120), cause);
  }
  engine::FontCache& fonts = engine::GetFontCache();
  fonts.List(0, 0, 0).assign(engine::FontCache::kListLength, 0);
  fonts.List(0, 0, 0)[12] = 77;
  live.ResetForTitle();
  EXPECT_EQ(fonts.List(0, 0, 0), std::vector<int32_t>(engine::FontCache::kListLength, 0));
  EXPECT_TRUE(engine::LivePictures().pictures.empty());
  EXPECT_TRUE(engine::GetPictureImageCache().entries.empty());

  engine::GetShellGlobals().test_play = 1;
  engine::CurrentFrameStepState().clear_screen_request = 0;
  Press(engine::kF11);
  EXPECT_TRUE(Logged("reload"));
  EXPECT_EQ(engine::CurrentFrameStepState().clear_screen_request, 1);
  // The frame step that follows restores the game as after a load.
  EXPECT_EQ(engine::GetSceneState().restart_byte, 1);
  engine::CurrentFrameStepState().clear_screen_request = 0;
  engine::GetSceneState().restart_byte = 0;
  engine::GetShellGlobals().test_play = 0;
}

TEST_F(HotKeys, F11TogglesFullScreenOutsideTestPlayAndReloadsInIt) {
  // Outside test play F11 alone: borderless maximised, then back to a window at scale 1.
  Press(engine::kF11);
  EXPECT_EQ(log, (std::vector<std::string>{"style 2", "maximise"}));
  ExpectWindowCoversDisplay(true);
  log.clear();
  Press(engine::kF11);
  EXPECT_EQ(log, (std::vector<std::string>{"restore", "style 7", "scale 1001", "style 7",
                                           "scale 1000"}));
  ExpectWindowCoversDisplay(false);
  log.clear();
  // From exclusive full screen: back to a window.
  engine::GetGameIniSettings().window_mode = 0;
  Press(engine::kF11);
  EXPECT_TRUE(Logged("mode 1"));
  EXPECT_TRUE(Logged("graphics"));
  EXPECT_EQ(engine::GetGameIniSettings().window_mode, 1);
  log.clear();

  // In test play F11 alone reloads; Shift+F11 switches the screen.
  engine::GetShellGlobals().test_play = 1;
  engine::GetSceneState().restart_byte = 0;
  Press(engine::kF11);
  EXPECT_EQ(log, std::vector<std::string>{"reload"});
  EXPECT_EQ(engine::GetSceneState().restart_byte, 1);
  log.clear();
  Press(engine::kF11, true);
  EXPECT_EQ(log, (std::vector<std::string>{"style 2", "maximise"}));
}

// The test-play reload's notice: a black box at alpha 180 over the screen, the default font at
// size 10, its seven lines at x 50 in (200, 200, 255) from the catalogue, presented before the
// data are read again; then the base font size.
TEST_F(HotKeys, TheTestPlayReloadShowsItsNoticeBeforeItReads) {
  engine::GetShellGlobals().test_play = 1;
  engine::GetSystemState().base_font_size = 22;
  hot_keys.reload_game_data = [this] { Log("reload after " + std::to_string(graphics.calls.size())); };
  Press(engine::kF11);
  std::vector<std::string> expected = {"blend 1,180", "fontsize 10", "box 0,0,640,480,0,0,0,1", "blend 1,255"};
  const struct {
    int y;
    const char* key;
  } kLines[] = {
      {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
      {168, "・マップファイル"},
      {186, "・タイルセット設定"},
      {204, "・ユーザデータベース・システムデータベース"},
      {222, "・コモンイベント"},
      {249, "以上のファイルを最新版に更新しています。"},
      {294, "※可変データベースは更新されませんのでご注意下さい。"},
  };
  for (const auto& line : kLines) {
    expected.push_back("text 50," + std::to_string(line.y) + " " + MessageCatalog::TextUtf8(line.key) + " " +
                       std::to_string(0xC8C8FF) + ",0");
  }
  expected.push_back("present");
  const size_t drawn = expected.size();
  expected.push_back("fontsize 22");
  EXPECT_EQ(graphics.calls, expected);
  EXPECT_EQ(log, std::vector<std::string>{"reload after " + std::to_string(drawn)});
  engine::GetShellGlobals().test_play = 0;
  engine::GetSceneState().restart_byte = 0;
  engine::CurrentFrameStepState().clear_screen_request = 0;
}

// The same notice in English: the English texts of its lines run one line ahead of their keys,
// so the first five lines name the five data files and no line tells of full screen.
TEST_F(HotKeys, TheEnglishReloadNoticeListsFiveDataFilesAndNoFullScreenNote) {
  const testsupport::LanguageScope english(kSystemLanguageEnglish);
  engine::GetShellGlobals().test_play = 1;
  Press(engine::kF11);
  engine::GetShellGlobals().test_play = 0;
  engine::GetSceneState().restart_byte = 0;
  engine::CurrentFrameStepState().clear_screen_request = 0;
  std::vector<std::string> texts;
  for (const std::string& call : graphics.calls) {
    if (call.rfind("text 50,", 0) == 0) texts.push_back(call);
  }
  const std::string colour = " " + std::to_string(0xC8C8FF) + ",0";
  const std::vector<std::string> expected_first = {
      "text 50,150 - Map File" + colour,       "text 50,168 - Tile Setting" + colour,
      "text 50,186 - User Database" + colour,  "text 50,204 - System Database" + colour,
      "text 50,222 - Common Event" + colour,
  };
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5), expected_first);
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("F11"), std::string::npos) << text;
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << text;
  }
}

// The Windows key in full screen: once the window is active again (a later call), the scale goes
// back to 1, every graph is loaded again and the cursor shown as the game asks, once.
TEST_F(HotKeys, AfterTheWindowsKeyInFullScreenTheActiveWindowIsScaledOneAndReloaded) {
  engine::ResetHotKeyState();
  engine::GetGameIniSettings().window_mode = 0;
  bool active = false;
  hot_keys.window_active = [&active] { return active; };
  hot_keys.set_mouse_cursor_visible = [this](int visible) { Log("cursor " + std::to_string(visible)); };
  engine::GetSystemState().mouse_cursor_shown = 0;
  engine::GetInputState().windows_key_pressed = 1;
  engine::HandleHotKeys();
  engine::GetInputState().windows_key_pressed = 0;
  EXPECT_TRUE(log.empty());
  engine::HandleHotKeys();  // still inactive: nothing yet
  EXPECT_TRUE(log.empty());
  active = true;
  engine::HandleHotKeys();
  EXPECT_EQ(log, (std::vector<std::string>{"scale 1000", "graphics", "cursor 0"}));
  log.clear();
  engine::HandleHotKeys();
  EXPECT_TRUE(log.empty());
  engine::GetGameIniSettings().window_mode = 1;
  engine::GetSystemState().mouse_cursor_shown = 1;
}

TEST_F(HotKeys, F4StepsThroughScalesThatFitTheUsableDesktop) {
  // 640 x 480 on 1920 x 1040: scale 2 fits (1286 x 965), scale 3 does not (1926 wide).
  Press(engine::kF4);
  EXPECT_EQ(scale, 2.0);
  ExpectWindowCoversDisplay(false);
  Press(engine::kF4);
  EXPECT_EQ(engine::GetShellGlobals().maximised, 1);
  EXPECT_EQ(log.back(), "maximise");
  ExpectWindowCoversDisplay(true);
  Press(engine::kF4);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(engine::GetShellGlobals().maximised, 0);
  ExpectWindowCoversDisplay(false);
  // A desktop too small for scale 2 goes straight to the maximised window.
  usable_w = 1200;
  log.clear();
  Press(engine::kF4);
  EXPECT_EQ(log, (std::vector<std::string>{"style 2", "maximise"}));
}

// A mouse confined to the window is confined again to the window as F4 leaves it: at its new
// scale, over the maximised window, and freed in full screen (the window reports its own rate;
// the game is of odd size, 641 x 481).
TEST_F(HotKeys, F4ConfinesAClippedMouseToTheWindowAsTheStepLeavesIt) {
  struct Case {
    const char* name;
    int32_t window_mode;
    int usable_width;
    int window_reports_mode;
    double window_reports_rate;
    std::vector<std::string> clips;
  };
  const Case cases[] = {
      {"next scale", 1, 1920, 1, 2.0, {"31,17,1313,979"}},  // 31 + 2 x 641, 17 + 2 x 481
      {"maximised", 1, 1200, 1, 1.5, {"31,17,992,738"}},    // 31 + trunc(961.5), 17 + trunc(721.5)
      {"full screen", 0, 1920, 0, 1.0, {"free"}},
  };
  engine::BasicData& data = engine::GetBasicData();
  data.numbers[16] = 641;
  data.numbers[17] = 481;
  engine::SceneState& scene = engine::GetSceneState();
  scene.mouse_clip_active = 1;
  scene.mouse_clip_mode = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RecordingCursorWindow window;
    window.window_mode = c.window_reports_mode;
    window.scale_rate = c.window_reports_rate;
    window.origin_x = 31;
    window.origin_y = 17;
    engine::GetGameIniSettings().window_mode = c.window_mode;
    engine::GetShellGlobals().maximised = 0;
    usable_w = c.usable_width;
    scale = 1.0;
    Press(engine::kF4);
    EXPECT_EQ(window.clips, c.clips);
    if (engine::GetShellGlobals().maximised != 0) engine::PlayHotKeyNeighbours().SendWindowCommand(engine::kCommandRestore);
  }
  scene.mouse_clip_active = 0;
  scene.mouse_clip_mode = 0;
  engine::GetGameIniSettings().window_mode = 1;
  engine::GetShellGlobals().maximised = 0;
}

// A window whose top lies above the screen after F4 is put back at top 0 with its left kept, in
// window mode after a step to the next scale (with the window's icon set again) and in full
// screen; a step to the maximised window sets neither.
TEST_F(HotKeys, F4PutsAWindowAboveTheScreenBackAtTopZero) {
  struct Case {
    const char* name;
    int32_t window_mode;
    int usable_w;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"next scale", 1, 1920, {"icon 100", "position -7,0"}},
      {"maximised", 1, 1200, {}},
      {"full screen", 0, 1920, {"position -7,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GetGameIniSettings().window_mode = c.window_mode;
    engine::GetShellGlobals().maximised = 0;
    usable_w = c.usable_w;
    scale = 1.0;
    std::vector<std::string> calls;
    hot_keys.main_window_position = [](int* left, int* top) { *left = -7, *top = -40; };
    hot_keys.set_window_position = [&calls](int left, int top) {
      calls.push_back("position " + std::to_string(left) + "," + std::to_string(top));
    };
    hot_keys.set_window_icon = [&calls](int id) { calls.push_back("icon " + std::to_string(id)); };
    Press(engine::kF4);
    EXPECT_EQ(calls, c.expected);
    if (engine::GetShellGlobals().maximised != 0) engine::PlayHotKeyNeighbours().SendWindowCommand(engine::kCommandRestore);
  }
}

TEST_F(HotKeys, TestPlayKeysDoNothingOutsideTestPlay) {
  for (FunctionKey key : {engine::kF3, engine::kF7, engine::kF9}) Press(key);
  EXPECT_TRUE(log.empty());
  engine::GetShellGlobals().test_play = 1;
  for (FunctionKey key : {engine::kF3, engine::kF7, engine::kF9}) Press(key);
  EXPECT_EQ(log, (std::vector<std::string>{"debug open", "picture watch", "watch"}));
}

TEST_F(HotKeys, ScreenshotIsNamedFromTheLocalTimeAndSavesTheFrame) {
  EXPECT_EQ(engine::ScreenshotFileName({2024, 3, 5, 14, 7, 9}), "ScreenShot_2024_0305_14_07_09.png");
  engine::GetInputState().screenshot_held = 1;
  engine::HandleHotKeys();
  engine::GetInputState().screenshot_held = 0;
  const std::vector<std::string> expected_start = {
      "screen 640,480,0", "copy 0,0,640,480,100",
      "png 100,0,0,640,480,6 ScreenShot_2024_0305_14_07_09.png", "release 100"};
  ASSERT_GE(graphics.calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(graphics.calls.begin(), graphics.calls.begin() + 4),
            expected_start);
  EXPECT_TRUE(Logged("wait"));
  EXPECT_EQ(engine::GetSceneState().overlay_toggle, -10);
}

// While a screenshot is taken the title says so, in the player's language: in English, the
// catalogue's English text, so a title written past the catalogue in its Japanese form shows.
TEST_F(HotKeys, TheScreenshotTitleIsInThePlayersLanguage) {
  std::vector<std::string> titles;
  hot_keys.set_window_title = [&titles](const std::string& title) { titles.push_back(title); };
  SetSystemLanguage(kSystemLanguageEnglish);
  engine::GetInputState().screenshot_held = 1;
  engine::HandleHotKeys();
  engine::GetInputState().screenshot_held = 0;
  SetSystemLanguage(kSystemLanguageJapanese);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.front(), "Taking a screenshot, please wait");
}

// The notice of a 320 x 240 game shown doubled, in a font of its own: made with the default face
// at size 12, plain (type 0), the default thickness, character set and edge; both texts drawn
// with it, centred by its widths; deleted before the present. The default font is left as it was
// (no size or type set). A failed save says so instead of success.
TEST_F(HotKeys, ScreenshotNoticeDrawsWithAFontOfItsOwnAndLeavesTheDefaultFont) {
  engine::GetBasicData().numbers[16] = 320;
  engine::GetBasicData().numbers[17] = 240;
  engine::GetShellGlobals().window_scale = 2;
  for (int result : {0, -1}) {
    SCOPED_TRACE(result);
    graphics.calls.clear();
    graphics.save_result = result;
    engine::GetInputState().screenshot_held = 1;
    engine::HandleHotKeys();
    engine::GetInputState().screenshot_held = 0;
    const auto at = [&](const std::string& line) {
      return std::find(graphics.calls.begin(), graphics.calls.end(), line) - graphics.calls.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(graphics.calls.size());
    const std::ptrdiff_t made = at("font 12,-1,0,-1,-1,0 ");
    ASSERT_LT(made, count);
    const int font = graphics.next_handle - 1;
    EXPECT_LT(at("box 0,192,640,288,0,90,0,1"), count);
    const std::string success = MessageCatalog::TextUtf8("スクリーンショットを撮影しました");
    const std::string failure = MessageCatalog::TextUtf8("スクリーンショットの保存に失敗しました.");
    const std::string shown = result == 0 ? success : failure;
    // Centred on 320 by the font's width (the recording font: half its size for a one-byte
    // character, its size for a longer one).
    const auto width = [&](const std::string& text) { return graphics.GetTextWidthWithFont(text, font); };
    graphics.font_sizes[font] = 12;  // measured as it was while it lived
    const std::string name = engine::ScreenshotFileName({2024, 3, 5, 14, 7, 9});
    const std::ptrdiff_t message =
        at("text " + std::to_string(320 - width(shown) / 2) + ",228 " + shown + " 16777215,0 " + std::to_string(font));
    const std::ptrdiff_t file =
        at("text " + std::to_string(320 - width(name) / 2) + ",252 " + name + " 16777215,0 " + std::to_string(font));
    const std::ptrdiff_t deleted = at("deletefont " + std::to_string(font));
    const std::ptrdiff_t present = at("present");
    EXPECT_LT(made, message);
    EXPECT_LT(message, file);
    EXPECT_LT(file, deleted);
    EXPECT_LT(deleted, present);
    EXPECT_LT(present, count);
    EXPECT_EQ(at("text " + std::to_string(320 - width(result == 0 ? failure : success) / 2) + ",228 " +
                 (result == 0 ? failure : success) + " 16777215,0 " + std::to_string(font)),
              count);
    for (const std::string& call : graphics.calls) {
      EXPECT_NE(call.rfind("fontsize", 0), 0u) << call;
      EXPECT_NE(call.rfind("fonttype", 0), 0u) << call;
    }
  }
}

TEST_F(HotKeys, ScreenshotNeedsTheSwitchesAndAnActiveWindow) {
  const auto shoot = [&] {
    graphics.calls.clear();
    engine::GetInputState().screenshot_held = 1;
    engine::HandleHotKeys();
    engine::GetInputState().screenshot_held = 0;
    return !graphics.calls.empty();
  };
  engine::GetGameIniSettings().screenshot = 0;
  EXPECT_FALSE(shoot());
  engine::GetGameIniSettings().screenshot = 1;
  hot_keys.window_active = [] { return false; };
  EXPECT_FALSE(shoot());
  hot_keys.window_active = [] { return true; };
  EXPECT_TRUE(shoot());
}

// F3 in test play opens the debug window when it is closed and closes it when it is open.
TEST_F(HotKeys, F3InTestPlayOpensAClosedDebugWindowAndClosesAnOpenOne) {
  engine::GetShellGlobals().test_play = 1;
  bool open = false;
  hot_keys.debug_window_open = [&open] { return open; };
  hot_keys.close_debug_window = [this] { Log("debug close"); };
  Press(engine::kF3);
  open = true;
  Press(engine::kF3);
  EXPECT_EQ(log, (std::vector<std::string>{"debug open", "debug close"}));
  engine::GetShellGlobals().test_play = 0;
}

// F9 while the mouse clip is active flips the clip mode and has the title rewritten on the next
// frame (toggle -10); with the clip inactive it leaves both alone.
TEST_F(HotKeys, F9FlipsTheMouseClipOnlyWhileTheClipIsActive) {
  struct Case {
    const char* name;
    int32_t active, mode_before, mode_after, toggle_after;
  };
  const Case cases[] = {
      {"active, clip off", 1, 0, 1, -10},
      {"active, clip on", 1, 1, 0, -10},
      {"inactive", 0, 1, 1, 3},
  };
  engine::SceneState& scene = engine::GetSceneState();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.mouse_clip_active = c.active;
    scene.mouse_clip_mode = c.mode_before;
    scene.overlay_toggle = 3;
    Press(engine::kF9);
    EXPECT_EQ(scene.mouse_clip_mode, c.mode_after);
    EXPECT_EQ(scene.overlay_toggle, c.toggle_after);
  }
  scene.mouse_clip_active = 0;
  scene.mouse_clip_mode = 0;
  scene.overlay_toggle = 0;
}

// Print Screen seen down by the system takes a screenshot only while its key (scan code 183) is
// allowed; the held screenshot keys need no such permission.
TEST_F(HotKeys, APrintScreenSeenByTheSystemShootsOnlyWhileItsKeyIsAllowed) {
  hot_keys.print_screen_down = [] { return true; };
  engine::InputState& input = engine::GetInputState();
  for (const uint8_t allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    graphics.calls.clear();
    input.key_allowed[183] = allowed;
    engine::HandleHotKeys();
    const auto saved = std::count_if(graphics.calls.begin(), graphics.calls.end(),
                                     [](const std::string& call) { return call.rfind("png ", 0) == 0; });
    EXPECT_EQ(saved, allowed) << testing::PrintToString(graphics.calls);
  }
  input.key_allowed[183] = 0;
}

// The notice's box and its two lines, worked by hand from the game's size, scale and tile size
// (h = H / s; box from trunc(h x 0.4 x s) to trunc(h x 0.6 x s); lines at yo + trunc(h / 2.1) x s
// and yo + trunc(h / 1.9) x s, yo -10 for 16-pixel tiles at scale 1, -20 at scale 2, else 0;
// centred on ((W / s) / 2) x s). The box is drawn at alpha 180 and the lines without blending.
TEST_F(HotKeys, TheScreenshotNoticeStandsWhereTheGameSizeScaleAndTileSizePutIt) {
  struct Case {
    const char* name;
    int tile, scale, game_w, game_h;
    int box_top, box_right, box_bottom, centre, message_y, name_y;
  };
  const Case cases[] = {
      {"16-pixel tiles, scale 1", 16, 1, 640, 480, 192, 640, 288, 320, 218, 242},
      {"16-pixel tiles, scale 2", 16, 2, 320, 240, 192, 640, 288, 320, 208, 232},
      {"16-pixel tiles, scale 2, odd size", 16, 2, 321, 241, 192, 642, 289, 320, 208, 232},
      {"32-pixel tiles, odd size", 32, 1, 641, 361, 144, 641, 216, 320, 171, 190},
      {"48-pixel tiles, odd size", 48, 1, 799, 599, 239, 799, 359, 399, 285, 315},
  };
  const std::string name = engine::ScreenshotFileName({2024, 3, 5, 14, 7, 9});
  const std::string message = MessageCatalog::TextUtf8("スクリーンショットを撮影しました");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::BasicData& data = engine::GetBasicData();
    data.options[0] = static_cast<uint8_t>(c.tile);
    data.numbers[16] = static_cast<int16_t>(c.game_w);
    data.numbers[17] = static_cast<int16_t>(c.game_h);
    engine::GetShellGlobals().window_scale = c.scale;
    graphics.calls.clear();
    engine::GetInputState().screenshot_held = 1;
    engine::HandleHotKeys();
    engine::GetInputState().screenshot_held = 0;
    const int font = graphics.next_handle - 1;
    graphics.font_sizes[font] = 12;  // measured as it was while it lived
    const auto width = [&](const std::string& text) { return graphics.GetTextWidthWithFont(text, font); };
    const auto at = [&](const std::string& line) {
      return std::find(graphics.calls.begin(), graphics.calls.end(), line) - graphics.calls.begin();
    };
    const auto count = static_cast<std::ptrdiff_t>(graphics.calls.size());
    const std::ptrdiff_t box = at("box 0," + std::to_string(c.box_top) + "," + std::to_string(c.box_right) + "," +
                                  std::to_string(c.box_bottom) + ",0,90,0,1");
    ASSERT_LT(box, count) << testing::PrintToString(graphics.calls);
    ASSERT_GT(box, 0);
    EXPECT_EQ(graphics.calls[static_cast<size_t>(box - 1)], "blend 1,180");
    ASSERT_LT(box + 1, count);
    EXPECT_EQ(graphics.calls[static_cast<size_t>(box + 1)], "blend 0,0");
    EXPECT_LT(at("text " + std::to_string(c.centre - width(message) / 2) + "," + std::to_string(c.message_y) + " " +
                 message + " 16777215,0 " + std::to_string(font)),
              count)
        << testing::PrintToString(graphics.calls);
    EXPECT_LT(at("text " + std::to_string(c.centre - width(name) / 2) + "," + std::to_string(c.name_y) + " " + name +
                 " 16777215,0 " + std::to_string(font)),
              count)
        << testing::PrintToString(graphics.calls);
  }
}

// The window steps of F4 and F11, call by call, by the window's state before the key: the scale
// set twice around each restyle, the cursor shown as the game asks (0 here) after every F4 in a
// window and on the way back from full screen, never on the way to the maximised window by F11.
TEST_F(HotKeys, F4AndF11StepTheWindowAndShowTheCursorAsTheGameAsks) {
  struct Case {
    const char* name;
    FunctionKey key;
    int32_t window_mode, maximised;
    int usable_width;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"F4 in full screen", engine::kF4, 0, 0, 1920, {"scale 1000"}},
      {"F4 to the next scale", engine::kF4, 1, 0, 1920,
       {"restore", "style 7", "scale 2001", "style 7", "scale 2000", "cursor 0"}},
      {"F4 where the next scale does not fit", engine::kF4, 1, 0, 1200, {"style 2", "maximise", "cursor 0"}},
      {"F4 from the maximised window", engine::kF4, 1, 1, 1920,
       {"restore", "style 7", "scale 1001", "style 7", "scale 1000", "cursor 0"}},
      {"F11 from full screen", engine::kF11, 0, 0, 1920,
       {"mode 1", "graphics", "cursor 0", "style 7", "scale 1001", "style 7", "scale 1000"}},
      {"F11 from the maximised window", engine::kF11, 1, 1, 1920,
       {"restore", "style 7", "scale 1001", "style 7", "scale 1000"}},
      {"F11 from a window", engine::kF11, 1, 0, 1920, {"style 2", "maximise"}},
  };
  hot_keys.set_mouse_cursor_visible = [this](int visible) { Log("cursor " + std::to_string(visible)); };
  engine::GetSystemState().mouse_cursor_shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::GetGameIniSettings().window_mode = c.window_mode;
    engine::GetShellGlobals().maximised = c.maximised;
    usable_w = c.usable_width;
    scale = 1.0;
    log.clear();
    Press(c.key);
    EXPECT_EQ(log, c.expected);
    if (engine::GetShellGlobals().maximised != 0) engine::PlayHotKeyNeighbours().SendWindowCommand(engine::kCommandRestore);
  }
  engine::GetSystemState().mouse_cursor_shown = 1;
  engine::GetGameIniSettings().window_mode = 1;
  engine::GetShellGlobals().maximised = 0;
}

}  // namespace hot_keys_test
