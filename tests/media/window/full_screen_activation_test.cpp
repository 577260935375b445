// The window losing and regaining the activation, row by row of the window mode, the full-screen
// fit, the graphics path and always-run: in full screen with a display-mode change (a fit other
// than 0) the deactivation leaves the full-screen state (the Direct3D 11 swap chain out of it,
// every device object released on the other paths) and minimises the window, and the activation
// restores the full-screen state (the swap chain back into it, the graphics system rebuilt) and
// plays everything again whatever always-run says; the vertical-blank object's branch pauses
// whatever always-run says and marks the full-screen pause, or, without a restore callback,
// closes the program. Windowed and on the desktop's mode nothing of that happens.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/core/log.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/window/window_fixture.h"

namespace full_screen_activation_test {

using namespace ZiDiv;
using window_fixture::Calls;

struct Graphics {
  int fit = 0, api = 0, device = 0, display_changed = 0, directdraw = 0, callback = 1;
};
Graphics g_graphics;

#define RECORD(text) [] { Calls().push_back(text); return 0; }
#define RECORD_FLAG(text) [](int flag) { Calls().push_back(std::string(text " ") + std::to_string(flag)); return 0; }

void InstallRecorders() {
  GraphicsModule& g = GetGraphicsModule();
  g.full_screen_fit_mode = [] { return g_graphics.fit; };
  g.graphics_api_type = [] { return g_graphics.api; };
  g.graphics_device_in_use = [] { return g_graphics.device; };
  g.display_mode_changed = [] { return g_graphics.display_changed; };
  g.directdraw_object_exists = [] { return g_graphics.directdraw; };
  g.has_graphics_restore_callback = [] { return g_graphics.callback; };
  g.set_fullscreen_state = RECORD_FLAG("SetFullscreenState");
  g.release_device_objects = RECORD("ReleaseDeviceObjects");
  g.restore_graphics_device = RECORD("RestoreGraphicsDevice");
  g.check_device_lost = RECORD("CheckDeviceLost");
  SoundModule& s = GetSoundModule();
  s.pause_all_movies = RECORD("PauseAllMovies");
  s.resume_all_movies = RECORD("ResumeAllMovies");
  s.pause_all_sounds = RECORD_FLAG("PauseAllSounds");
  s.pause_soft_sound_players = RECORD_FLAG("PauseSoftSoundPlayers");
  InputModule& i = GetInputModule();
  i.reacquire_devices = RECORD("ReacquireDevices");
  i.refresh_pad_vibration = RECORD("RefreshPadVibration");
}

#undef RECORD
#undef RECORD_FLAG

// Takes every message the window system has for the program: a minimise ("Minimised") and a
// close ("Close", not carried out, so that the rows go on) are recorded; the rest is dispatched.
void DrainMessages() {
  platform::WindowMessage m{};
  while (platform::PeekWindowMessage(&m, 0, 1) != 0) {
    if (m.message == platform::kWmSize && m.wparam == platform::kSizeMinimized) Calls().push_back("Minimised");
    if (m.message == platform::kWmClose) {
      Calls().push_back("Close");
      continue;
    }
    platform::DispatchWindowMessage(m);
  }
}

// The window back from minimised, as the player brings it back through the window manager.
void BringBack() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_RESTORED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  DrainMessages();
}

class FullScreenActivationTest : public window_fixture::HeadlessLibraryTest {
 protected:
  void SetUp() override {
    HeadlessLibraryTest::SetUp();
    ASSERT_EQ(InitializeMediaLibrary(), 0);
    ASSERT_EQ(PumpWindowMessages(), 0);
    InstallRecorders();
    Calls().clear();
  }
  void TearDown() override {
    g_graphics = Graphics{};
    GetWindowSystemState().window_mode = 1;
    SetAlwaysRunFlag(0);
    HeadlessLibraryTest::TearDown();
  }
};

using Strings = std::vector<std::string>;
const Strings kPause = {"PauseAllMovies", "PauseAllSounds 1", "PauseSoftSoundPlayers 1"};
const Strings kResume = {"ResumeAllMovies", "PauseAllSounds 0", "PauseSoftSoundPlayers 0"};

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(FullScreenActivationTest, DisplayModeFullScreenIsLeftAndRestoredOnEveryPathAndNothingElseIs) {
  struct Row {
    const char* name;
    int window_mode, always_run;
    Graphics graphics;
    Strings deactivation;
    int deactivation_result;
    int paused_in_full_screen;
    Strings activation;
  };
  // Graphics: fit, api, device, display changed, vertical-blank object, restore callback.
  const Row rows[] = {
      {"windowed", 1, 0, {0, 2, 1, 0, 0, 1},
       Join({{"Deactivated"}, kPause, {"ReacquireDevices", "RefreshPadVibration"}}), 0, 0,
       Join({{"Activated", "CheckDeviceLost"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"windowed, always-run", 1, 1, {0, 2, 1, 0, 0, 1},
       {"Deactivated", "ReacquireDevices", "RefreshPadVibration"}, 0, 0,
       {"Activated", "CheckDeviceLost", "ReacquireDevices", "RefreshPadVibration"}},
      {"windowed with a fit of 2 (the fit counts in full screen only)", 1, 0, {2, 1, 1, 1, 1, 1},
       Join({{"Deactivated"}, kPause, {"ReacquireDevices", "RefreshPadVibration"}}), 0, 0,
       Join({{"Activated", "CheckDeviceLost"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"full screen on the desktop's mode (fit 0)", 0, 0, {0, 2, 1, 1, 1, 1},
       Join({{"Deactivated"}, kPause, {"ReacquireDevices", "RefreshPadVibration"}}), 0, 0,
       Join({{"Activated", "CheckDeviceLost"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"full screen on the desktop's mode, always-run", 0, 1, {0, 0, 0, 0, 0, 1},
       {"Deactivated", "ReacquireDevices", "RefreshPadVibration"}, 0, 0,
       {"Activated", "CheckDeviceLost", "ReacquireDevices", "RefreshPadVibration"}},
      {"display-mode full screen, Direct3D 11 (fit 1)", 0, 0, {1, 2, 1, 0, 0, 1},
       Join({{"Deactivated", "SetFullscreenState 0"}, kPause,
             {"ReacquireDevices", "RefreshPadVibration", "Minimised"}}), 0, 0,
       Join({{"Activated", "SetFullscreenState 1"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display-mode full screen, Direct3D 11, always-run (fit 3)", 0, 1, {3, 2, 1, 0, 0, 1},
       {"Deactivated", "SetFullscreenState 0", "ReacquireDevices", "RefreshPadVibration", "Minimised"}, 0, 0,
       Join({{"Activated", "SetFullscreenState 1"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display-mode full screen, Direct3D 9 (fit 2)", 0, 0, {2, 1, 1, 1, 0, 1},
       Join({{"Deactivated", "ReleaseDeviceObjects"}, kPause,
             {"ReacquireDevices", "RefreshPadVibration", "Minimised"}}), 0, 0,
       Join({{"Activated", "RestoreGraphicsDevice"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display-mode full screen, Direct3D 9, always-run", 0, 1, {2, 1, 1, 0, 0, 1},
       {"Deactivated", "ReleaseDeviceObjects", "ReacquireDevices", "RefreshPadVibration", "Minimised"}, 0, 0,
       Join({{"Activated", "RestoreGraphicsDevice"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display-mode full screen, software", 0, 0, {1, 0, 0, 1, 0, 0},
       Join({{"Deactivated", "ReleaseDeviceObjects"}, kPause,
             {"ReacquireDevices", "RefreshPadVibration", "Minimised"}}), 0, 0,
       Join({{"Activated", "RestoreGraphicsDevice"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display mode changed with the vertical-blank object, Direct3D 9", 0, 0, {2, 1, 1, 1, 1, 1},
       Join({{"Deactivated", "ReleaseDeviceObjects"}, kPause, {"RefreshPadVibration", "Minimised"}}), 0, 1,
       Join({{"Activated", "RestoreGraphicsDevice"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display mode changed with the vertical-blank object, Direct3D 11, always-run", 0, 1, {1, 2, 1, 1, 1, 1},
       Join({{"Deactivated", "SetFullscreenState 0"}, kPause, {"RefreshPadVibration", "Minimised"}}), 0, 1,
       Join({{"Activated", "SetFullscreenState 1"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"display mode changed with the vertical-blank object but no restore callback", 0, 0, {2, 1, 1, 1, 1, 0},
       {"Deactivated", "ReleaseDeviceObjects", "Minimised", "Close"}, -1, 0,
       Join({{"Activated", "RestoreGraphicsDevice"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
  };
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  WindowSystemState& s = GetWindowSystemState();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_graphics = row.graphics;
    s.window_mode = row.window_mode;
    SetAlwaysRunFlag(row.always_run);
    s.desktop_composition = 0;
    ASSERT_EQ(GetWindowActiveFlag(), 1);
    Calls().clear();
    EXPECT_EQ(HandleWindowActivation(0, 0, 0), row.deactivation_result);
    DrainMessages();
    EXPECT_EQ(Calls(), row.deactivation);
    EXPECT_EQ(GetWindowActiveFlag(), 0);
    EXPECT_EQ(s.fullscreen_pause, row.paused_in_full_screen);
    EXPECT_EQ(s.desktop_composition, row.graphics.directdraw != 0 && row.graphics.display_changed != 0 &&
                                             row.window_mode == 0 && row.graphics.fit != 0
                                         ? 1
                                         : 0);
    const bool minimised = std::find(row.deactivation.begin(), row.deactivation.end(), "Minimised") !=
                           row.deactivation.end();
    EXPECT_EQ(s.minimised, minimised ? 1 : 0);

    Calls().clear();
    EXPECT_EQ(HandleWindowActivation(1, 0, 0), 0);
    EXPECT_EQ(Calls(), row.activation);
    EXPECT_EQ(GetWindowActiveFlag(), 1);
    EXPECT_EQ(s.fullscreen_pause, 0);
    if (minimised) BringBack();
    EXPECT_EQ(s.minimised, 0);
  }
  SetLogFileEnabled(0);
  // The one close the program asked for, and its reason, once.
  const std::string text = log.Read();
  // (The log ends its lines as the system does: carriage return, line feed.)
  const std::string reason = ":復元関数が登録されていないため終了します\r\n";
  const size_t at = text.find(reason);
  EXPECT_NE(at, std::string::npos) << text;
  if (at != std::string::npos) {
    EXPECT_EQ(text.find(reason, at + 1), std::string::npos) << text;
  }
  EXPECT_EQ(s.close_requested, 1);
  s.close_requested = 0;  // the close was taken from the queue above, not carried out
}

// A window already minimised by the deactivation is not minimised again, and the window system's
// own announcement of the minimise (its event) leaves the window minimised and inactive; coming
// back through the window manager activates the window and restores the full-screen state.
TEST_F(FullScreenActivationTest, TheWindowManagersRestoreBringsDisplayModeFullScreenBack) {
  WindowSystemState& s = GetWindowSystemState();
  g_graphics = {2, 2, 1, 0, 0, 1};
  s.window_mode = 0;
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&focus), 1);
  DrainMessages();
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  EXPECT_EQ(s.minimised, 1);
  EXPECT_EQ(platform::MinimiseWindow(GetMainWindowHandle()), 0);
  SDL_Event minimised{};
  minimised.type = SDL_WINDOWEVENT;
  minimised.window.event = SDL_WINDOWEVENT_MINIMIZED;
  ASSERT_EQ(SDL_PushEvent(&minimised), 1);
  Calls().clear();
  DrainMessages();
  EXPECT_EQ(Calls(), Strings{"Minimised"});  // the window system's own announcement alone
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  Calls().clear();
  BringBack();
  EXPECT_EQ(GetWindowActiveFlag(), 1);
  EXPECT_EQ(s.minimised, 0);
  EXPECT_EQ(Calls(), Join({{"Activated", "SetFullscreenState 1"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}}));
  EXPECT_EQ(platform::MinimiseWindow(0x7FFFFFFF), -1);  // no such window
}

// While the library's start is still under way (no device yet, nothing that the full screen
// could be restored to), regaining the activation in full screen with a display-mode change
// neither restores a device nor sets a swap chain's state: it resumes as a window does (unless
// always-run) and re-acquires the input devices.
TEST_F(FullScreenActivationTest, ActivationBeforeTheLibraryIsStartedRestoresNoFullScreenState) {
  const struct {
    const char* name;
    Graphics graphics;
    int always_run;
    Strings activation;
  } kRows[] = {
      {"Direct3D 11", {1, 2, 1, 0, 0, 1}, 0, Join({{"Activated"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"Direct3D 9", {2, 1, 1, 0, 0, 1}, 0, Join({{"Activated"}, kResume, {"ReacquireDevices", "RefreshPadVibration"}})},
      {"software, always-run", {3, 0, 0, 0, 0, 1}, 1, {"Activated", "ReacquireDevices", "RefreshPadVibration"}},
  };
  WindowSystemState& s = GetWindowSystemState();
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    g_graphics = row.graphics;
    s.window_mode = 0;
    SetAlwaysRunFlag(row.always_run);
    s.active = 0;
    SetMediaLibraryInitialisedForTest(0);
    Calls().clear();
    EXPECT_EQ(HandleWindowActivation(1, 0, 0), 0);
    SetMediaLibraryInitialisedForTest(1);
    DrainMessages();
    EXPECT_EQ(Calls(), row.activation);
    EXPECT_EQ(GetWindowActiveFlag(), 1);
  }
  SetAlwaysRunFlag(0);
  s.window_mode = 1;
}

}  // namespace full_screen_activation_test
