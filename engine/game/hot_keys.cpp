/*
 * Acts on the function keys, the Windows key and the screenshot keys: window size, full screen,
 * frame skip, test-play overlays, data reload, reset to the title and screenshots. HandleHotKeys
 * reads the input state and calls a routine for a key that is pressed and allowed, by test play,
 * an option byte of the basic data or a "Game.ini" setting. The routines reach the window, debug
 * window and downloader through HotKeyNeighbours, which PlayHotKeyNeighbours implements on the
 * live program. The only state kept here between calls is windows_key_pending; the rest is in the
 * shared scene, system and settings records.
 */
#include "engine/game/hot_keys.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/variable_world.h"
#include "engine/game/debug_window.h"
#include "engine/game/game_scene.h"
#include "engine/game/test_play_overlays.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/shell/downloader.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/message_icons.h"
#include "media/core/system_services.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/input/sdl_input.h"
#include "platform/win32/window_system.h"

namespace engine {

namespace {

// The Win32 system commands SC_RESTORE and SC_MAXIMIZE, sent as the parameter of WM_SYSCOMMAND.
constexpr uint64_t kSysRestore = 0xF120;
constexpr uint64_t kSysMaximise = 0xF030;
// Index of the print-screen key in the 256-entry key table; key_allowed is indexed the same way.
constexpr int kScanPrintScreen = 183;

// Set to 1 by a press of the Windows key and cleared once the full-screen window is active again
// and has been restored.
int32_t windows_key_pending = 0;

// An index past the end of the option bytes reads as off, so a short table disables the key.
bool KeySwitch(size_t index) {
  const std::vector<uint8_t>& options = GetBasicData().options;
  return index < options.size() && options[index] != 0;
}

// The rate is set first to 0.001 above the target and then to the target, so the last call is a
// real change even if the window already had that rate.
void RestoreWindowAtScale(HotKeyNeighbours& s, double scale) {
  s.SelectWindowStyle(kWindowStyleCaptioned);
  s.SetWindowScaleRate(scale + 0.001, -1.0);
  s.SelectWindowStyle(kWindowStyleCaptioned);
  s.SetWindowScaleRate(scale, -1.0);
}

// Only the top edge is corrected: a window at top -40 moves to 0 and keeps its left position,
// which leaves its title bar within reach.
void KeepWindowTopOnScreen(HotKeyNeighbours& s) {
  int left = 0, top = 0;
  s.MainWindowPosition(&left, &top);
  if (top < 0) s.SetWindowPosition(left, 0);
}

// In window mode each press goes one whole scale up while the next size fits, then to a borderless
// maximised window, then back to 1. With a 640 by 480 screen and 1920 by 1040 usable, scale 2 fits
// (480 * 2.01 = 964.8), but scale 3 needs 1444.8 in height, so the window is maximised instead.
// Outside window mode the rate only returns to 1.
void WindowSizeKey(HotKeyNeighbours& s) {
  GameIniSettings& ini = GetGameIniSettings();
  SceneState& scene = GetSceneState();
  if (ini.window_mode != 1) {
    s.SetWindowScaleRate(1.0, -1.0);
    KeepWindowTopOnScreen(s);
    scene.ClipMouse(-1);
    return;
  }
  int avail_w = 0, avail_h = 0;
  s.UsableBounds(&avail_w, &avail_h);
  const double rate = s.WindowScaleRate();
  // The 0.01 keeps a rate stored as 1.9999 from being cut down to 1.
  const int n = static_cast<int>(rate + 0.01);
  const double w = ScreenWidth(), h = ScreenHeight();
  bool resized = true;
  if (GetShellGlobals().maximised != 0) {
    s.SendWindowCommand(kCommandRestore);
    RestoreWindowAtScale(s, 1.0);
  } else if (w * (n + 1.01) <= avail_w && h * (n + 1.01) <= avail_h) {
    s.SendWindowCommand(kCommandRestore);
    RestoreWindowAtScale(s, n + 1.0);
  } else {
    s.SelectWindowStyle(kWindowStyleBorderless);
    s.SendWindowCommand(kCommandMaximise);
    resized = false;
  }
  if (resized) {
    s.SetWindowIcon(100);
    KeepWindowTopOnScreen(s);
  }
  s.SetMouseCursorVisible(static_cast<int>(GetSystemState().mouse_cursor_shown));
  scene.ClipMouse(-1);
}

// Handles three starting points: real full screen goes to a window, a maximised window goes back
// to scale 1, and a plain window is maximised without a border. That last state still has
// window_mode 1, so the next press recognises it by the maximised flag.
void FullScreenKey(HotKeyNeighbours& s) {
  GameIniSettings& ini = GetGameIniSettings();
  const auto to_window = [&] {
    RestoreWindowAtScale(s, 1.0);
    ini.window_mode = 1;
    s.SetWindowIcon(100);
  };
  if (ini.window_mode <= 0) {
    s.ChangeWindowMode(1);
    // After the mode change the draw target is chosen again and the graphics are reloaded, before
    // to_window sizes the window.
    GetShellGraphics().SetDrawTargetScreen(kBackScreen);
    s.ReloadAllGraphics();
    s.SetMouseCursorVisible(static_cast<int>(GetSystemState().mouse_cursor_shown));
    to_window();
  } else if (GetShellGlobals().maximised != 0) {
    s.SendWindowCommand(kCommandRestore);
    to_window();
  } else {
    s.SelectWindowStyle(kWindowStyleBorderless);
    s.SendWindowCommand(kCommandMaximise);
    ini.window_mode = 1;
  }
}

// Both sides are rounded down to a multiple of the window scale: a width of 1280 at scale 3 gives
// 426 * 3 = 1278. The scale is at least 1, so the division is valid.
void BlackScreenBox() {
  ShellGraphics& g = GetShellGraphics();
  const int s = WindowScaleAtLeastOne();
  g.DrawBoxShape(0, 0, (ScreenWidth() / s) * s, (ScreenHeight() / s) * s, 0, 0, 0, 1);
}

// The notice is drawn and presented before the reload starts, since no frame is shown while the
// reload runs. Font size 10 is a shared setting, so the game's base size is put back at the end.
void ReloadKey(HotKeyNeighbours& s) {
  ShellGraphics& g = GetShellGraphics();
  g.SetBlendModeAndParam(kBlendAlpha, 180);
  g.SetDefaultFontSize(10);
  BlackScreenBox();
  g.SetBlendModeAndParam(kBlendAlpha, 255);
  static const struct {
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
  for (const auto& line : kLines)
    g.DrawTextDefaultFont(50, line.y, MessageCatalog::TextUtf8(line.key), 0xC8C8FF, 0);
  g.PresentScreen();
  s.ReloadGameData();
  GetSceneState().restart_byte = 1;
  CurrentFrameStepState().clear_screen_request = 1;
  g.SetDefaultFontSize(GetSystemState().base_font_size);
}

// Leaves the game scene: the frame loop runs only while the scene index is 1, so setting 0 ends
// it. The black frame is presented first, so the old picture is not left showing while the
// download is stopped and the graphics are released.
void ResetKey(HotKeyNeighbours& s) {
  s.SetResetCause(1);
  BlackScreenBox();
  GetShellGraphics().PresentScreen();
  s.AbortDownload();
  s.ResetForTitle();
  GetSceneState().scene_index = 0;
  GetSceneState().restart_byte = 1;
}

void TakeScreenshot(HotKeyNeighbours& s) {
  ShellGraphics& g = GetShellGraphics();
  s.SetWindowTitle(std::string(MessageCatalog::TextUtf8("スクリーンショット撮影中です、しばらくお待ち下さい")));
  const std::string name = ScreenshotFileName(s.Now());
  const int w = ScreenWidth(), h_full = ScreenHeight();
  bool saved = false;
  {
    // Written inside the game folder, following no link there.
    const GameFileScope inside;
    // Saved before the notice below is drawn, so the picture does not contain it.
    saved = SaveScreenToPng(name);
  }

  // The notice, in a font of its own (the default face at size 12, plain), so that the default
  // font keeps its size and type; a failed save says so instead of claiming success.
  const int s_ = WindowScaleAtLeastOne();
  const int h = h_full / s_;
  const int font = g.CreateFontToHandle("", 12, -1, 0, -1, -1, 0);
  const std::string message = MessageCatalog::TextUtf8(
      saved ? "スクリーンショットを撮影しました" : "スクリーンショットの保存に失敗しました.");
  const int message_width = g.GetTextWidthWithFont(message, font);
  const int name_width = g.GetTextWidthWithFont(name, font);
  g.SetBlendModeAndParam(kBlendAlpha, 180);
  g.DrawBoxShape(0, static_cast<int>(h * 0.4 * s_), (w / s_) * s_, static_cast<int>(h * 0.6 * s_),
                 0, 90, 0, 1);
  g.SetBlendModeAndParam(kBlendNormal, 0);
  const int yo = TileSize() == 16 ? (s_ == 1 ? -10 : -20) : 0;
  // The centre is worked out in unscaled pixels and then multiplied, so it falls on a multiple of
  // the scale: 1280 at scale 3 gives 213 * 3 = 639.
  const int centre = ((w / s_) / 2) * s_;
  g.DrawTextWithFont(centre - message_width / 2, yo + static_cast<int>(h / 2.1) * s_, message, 0xFFFFFF, font, 0);
  g.DrawTextWithFont(centre - name_width / 2, yo + static_cast<int>(h / 1.9) * s_, name, 0xFFFFFF, font, 0);
  g.DeleteFontToHandle(font);
  g.PresentScreen();
  s.WaitAnyKey();
  GetSceneState().overlay_toggle = -10;
}

}  // namespace

HotKeyNeighbours& GetHotKeyNeighbours() { return *Services().hot_keys; }

// Copies the draw screen into a temporary graph, writes that as a PNG and releases it whether or
// not the save worked. The result is true only if the graph was made and the save returned 0.
bool SaveScreenToPng(const std::string& file_name) {
  ShellGraphics& g = GetShellGraphics();
  const int w = ScreenWidth(), h = ScreenHeight();
  const int graph = g.MakeScreenGraph(w, h, 0);
  g.CopyDrawScreenToGraph(0, 0, w, h, graph);
  const bool saved = graph != -1 && g.SaveGraphRectToPng(graph, 0, 0, w, h, file_name, 6) == 0;
  g.ReleaseGraphHandle(graph);
  return saved;
}

// Month 3, day 7 at 9:05:02 gives the ending _0307_09_05_02.png; the zero padding makes names sort
// in order of time.
std::string ScreenshotFileName(const LocalTime& t) {
  char name[256];
  std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return name;
}

void ResetHotKeyState() { windows_key_pending = 0; }

// The screenshot check comes last, so overlays drawn by F7 or F9 in the same call are in the
// picture.
void HandleHotKeys() {
  HotKeyNeighbours& s = GetHotKeyNeighbours();
  InputState& input = GetInputState();
  SceneState& scene = GetSceneState();
  SystemState& system = GetSystemState();
  GameIniSettings& ini = GetGameIniSettings();
  const bool test_play = GetShellGlobals().test_play != 0;
  const auto pressed = [&](FunctionKey key) { return input.function_pressed[key] != 0; };

  if (pressed(kF3) && test_play) {
    if (s.DebugWindowOpen())
      s.CloseDebugWindow();
    else
      s.OpenDebugWindow();
  }
  if (pressed(kF4) && KeySwitch(kOptionKeyF4)) WindowSizeKey(s);
  if (pressed(kF5) && KeySwitch(kOptionKeyF5)) {
    // Steps through 0, 1, 2 and back to 0, with speed factors 1, 0.5 and 0.25. The clamp covers a
    // negative stored value: -5 gives -4 % 3 = -1, which becomes 0.
    int32_t skip = (system.frame_skip + 1) % 3;
    skip = skip < 0 ? 0 : skip > 2 ? 2 : skip;
    system.frame_skip = skip;
    ini.frame_skip = skip;
    system.speed_factor = skip == 0 ? 1.0f : skip == 1 ? 0.5f : 0.25f;
  }
  if (pressed(kF8) && KeySwitch(kOptionKeyF8)) scene.overlay_toggle = (scene.overlay_toggle + 1) % 2;
  if (pressed(kF7) && test_play) s.DrawPictureWatch();
  if (pressed(kF9) && scene.mouse_clip_active != 0) {
    scene.ClipMouse(1 - scene.mouse_clip_mode);
    scene.overlay_toggle = -10;
  }
  if (pressed(kF9) && test_play) s.DrawWatchOverlay(1);
  if (pressed(kF11)) {
    // In test play Shift decides between full screen and reload, and the option byte is not asked;
    // outside test play only the option byte counts.
    if (test_play ? input.shift_held != 0 : KeySwitch(kOptionKeyF11)) FullScreenKey(s);
    if (test_play && input.shift_held == 0) ReloadKey(s);
  }
  if (pressed(kF12) && ini.f12_reset != 0 && KeySwitch(kOptionKeyF12)) ResetKey(s);

  const bool active = s.WindowActive();
  // Tested before the flag is set below, so a press is acted on in a later call at the earliest,
  // and only once the window is active in full screen.
  if (windows_key_pending == 1 && active && ini.window_mode == 0) {
    s.SetWindowScaleRate(1.0, -1.0);
    s.ReloadAllGraphics();
    s.SetMouseCursorVisible(static_cast<int>(system.mouse_cursor_shown));
    windows_key_pending = 0;
  }
  if (input.windows_key_pressed != 0) windows_key_pending = 1;

  if (active && ini.screenshot != 0 && KeySwitch(kOptionKeyScreenshot) &&
      (input.screenshot_held != 0 ||
       (s.PrintScreenDown() && input.key_allowed[kScanPrintScreen] != 0)))
    TakeScreenshot(s);
}

void PlayHotKeyNeighbours::ChangeWindowMode(int flag) { ZiDiv::ChangeWindowMode(flag); }

void PlayHotKeyNeighbours::SelectWindowStyle(int kind) { ZiDiv::SelectWindowStyle(kind); }

void PlayHotKeyNeighbours::SetWindowScaleRate(double x, double y) { ZiDiv::SetWindowScaleRate(x, y); }

// Only the horizontal rate is returned; both start at 1.0 in case the query writes nothing.
double PlayHotKeyNeighbours::WindowScaleRate() {
  double x = 1.0, y = 1.0;
  ZiDiv::GetWindowScaleRate(&x, &y);
  return x;
}

void PlayHotKeyNeighbours::MainWindowPosition(int* left, int* top) { ZiDiv::GetMainWindowPosition(left, top); }

void PlayHotKeyNeighbours::SetWindowPosition(int left, int top) { ZiDiv::SetWindowPosition(left, top); }

void PlayHotKeyNeighbours::SetWindowIcon(int id) { ZiDiv::SetWindowIconResourceId(id); }

void PlayHotKeyNeighbours::SetWindowTitle(const std::string& title) { ZiDiv::SetWindowTitle(title.c_str()); }

bool PlayHotKeyNeighbours::WindowActive() { return ZiDiv::GetWindowActiveFlag() != 0; }

void PlayHotKeyNeighbours::SetMouseCursorVisible(int visible) { ZiDiv::SetMouseCursorVisible(visible); }

void PlayHotKeyNeighbours::SendWindowCommand(int command) {
  platform::SendWindowMessage(ZiDiv::GetMainWindowHandle(), platform::kWmSysCommand,
                              command == kCommandMaximise ? kSysMaximise : kSysRestore, 0);
}

// The client area a window with a title bar may have on the first display: its usable part, less
// the height of the title bar, so that a window sized to it still fits on the desktop with its
// title bar.
void PlayHotKeyNeighbours::UsableBounds(int* width, int* height) {
  GetShellPlatform().FullScreenClientSize(width, height);
}

// The top bit of a key's byte marks it as held down. The table starts zeroed, so entries that are
// not filled in read as released.
bool PlayHotKeyNeighbours::PrintScreenDown() {
  uint8_t keys[256] = {};
  platform_input::ReadKeyboard(keys, 1);
  return (keys[kScanPrintScreen] & 0x80) != 0;
}

// A headless run has nobody to press a key, so waiting there would never end.
void PlayHotKeyNeighbours::WaitAnyKey() {
  if (platform::IsHeadlessRun() == 0) ZiDiv::WaitAnyKey();
}

LocalTime PlayHotKeyNeighbours::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0, hence the two corrections.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool PlayHotKeyNeighbours::DebugWindowOpen() { return DebugWindow::IsOpen(); }

void PlayHotKeyNeighbours::OpenDebugWindow() { DebugWindow::Open(); }

void PlayHotKeyNeighbours::CloseDebugWindow() { DebugWindow::Destroy(); }

// The engine:: prefix is needed: the bare name would find this method and call itself without end.
// The same holds for DrawWatchOverlay and ReloadAllGraphics below.
void PlayHotKeyNeighbours::DrawPictureWatch() { engine::DrawPictureWatch(); }

void PlayHotKeyNeighbours::DrawWatchOverlay(int reset_offset) { engine::DrawWatchOverlay(reset_offset); }

void PlayHotKeyNeighbours::ReloadAllGraphics() { engine::ReloadAllGraphics(); }

// The edited data, and the message icons as the editor has them now.
void PlayHotKeyNeighbours::ReloadGameData() {
  CurrentMapState().ReloadGameData();
  LoadIconList();
}

void PlayHotKeyNeighbours::AbortDownload() { GetDownloader().Abort(); }

// The cells, the fonts and the pictures go before the restart; the icons are loaded again.
void PlayHotKeyNeighbours::ResetForTitle() {
  ReleaseGraphicCells();
  GetFontCache().Clear();
  LivePictures().Clear(true);
  LoadIconList();
}

// Stores the cause in system value 120; ResetKey passes 1 for a reset by key.
void PlayHotKeyNeighbours::SetResetCause(int cause) { GetVariableWorld().SetSystemValue(120, cause); }

}  // namespace engine
