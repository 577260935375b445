/*
 * Replaces the library's graphics, input, sound and model hooks with fakes that log to one shared
 * list, so a test can compare the exact order of calls. Setup first copies the window state and
 * core hooks, then changes the environment and settings, and installs the fakes last. Teardown
 * runs the other way: it ends the library while the fakes are still in place, empties the module
 * tables, and puts the copies back last. A derived fixture has to run this setup before it starts
 * the library.
 */
#include "tests/media/window/window_fixture.h"

#include <cstdlib>

#include "media/core/log.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace window_fixture {

// The list is one static object for the whole process, which lets fakes that capture nothing reach
// it; entries stay until someone clears them.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::u16string& TypedCharacters() {
  static std::u16string typed;
  return typed;
}

// The lambda captures nothing, so the argument must be usable without a capture, such as a string
// literal.
#define WINDOW_FIXTURE_RECORD(name) [] { Calls().push_back(name); return 0; }

void HeadlessLibraryTest::InstallRecordingModules() {
  using namespace ZiDiv;
  GraphicsModule& g = GetGraphicsModule();
  // Resetting the whole table first drops hooks an earlier test added; those not assigned below
  // keep their default value.
  g = {};
  g.reset_graphics_restore_callback = WINDOW_FIXTURE_RECORD("SetGraphicsRestoreCallback");
  g.start_soft_image_manager = WINDOW_FIXTURE_RECORD("StartSoftImageManager");
  g.start_graphics_system = WINDOW_FIXTURE_RECORD("StartGraphicsSystem");
  // The argument becomes part of the entry: screen -2 is logged as "SetDrawTargetScreen -2".
  g.set_draw_target_screen = [](int screen) {
    Calls().push_back("SetDrawTargetScreen " + std::to_string(screen));
    return 0;
  };
  g.release_all_soft_image_handles = WINDOW_FIXTURE_RECORD("ReleaseAllSoftImageHandles");
  g.end_graphics_system = WINDOW_FIXTURE_RECORD("EndGraphicsSystem");
  g.end_soft_image_manager = WINDOW_FIXTURE_RECORD("EndSoftImageManager");
  InputModule& i = GetInputModule();
  i = {};
  i.initialize_input_system = WINDOW_FIXTURE_RECORD("InitializeInputSystem");
  i.terminate_input_system = WINDOW_FIXTURE_RECORD("TerminateInputSystem");
  i.initialize_input_char_buffer = WINDOW_FIXTURE_RECORD("InitializeInputCharBuffer");
  i.terminate_input_char_buffer = WINDOW_FIXTURE_RECORD("TerminateInputCharBuffer");
  // Characters go to their own string, so typing adds no entries to Calls().
  i.push_input_char = [](char16_t c) {
    TypedCharacters() += c;
    return 0;
  };
  i.apply_ime_use = WINDOW_FIXTURE_RECORD("ApplyImeUse");
  i.notify_activation = [](int active) {
    Calls().push_back(active != 0 ? "Activated" : "Deactivated");
    return 0;
  };
  SoundModule& s = GetSoundModule();
  s = {};
  s.initialize_sound_convert_module = WINDOW_FIXTURE_RECORD("InitializeSoundConvertModule");
  s.initialize_sound_module = WINDOW_FIXTURE_RECORD("InitializeSoundModule");
  s.initialize_movie_module = WINDOW_FIXTURE_RECORD("InitializeMovieModule");
  s.terminate_movie_module = WINDOW_FIXTURE_RECORD("TerminateMovieModule");
  s.terminate_sound_module = WINDOW_FIXTURE_RECORD("TerminateSoundModule");
  s.terminate_sound_convert_module = WINDOW_FIXTURE_RECORD("TerminateSoundConvertModule");
  s.stop_current_music = WINDOW_FIXTURE_RECORD("StopCurrentMusic");
  ModelModule& m = GetModelModule();
  m = {};
  m.mv1_startup = WINDOW_FIXTURE_RECORD("MV1_Startup");
  m.live2d_startup = WINDOW_FIXTURE_RECORD("Live2D_Startup");
  m.mv1_shutdown = WINDOW_FIXTURE_RECORD("MV1_Shutdown");
  m.live2d_shutdown = WINDOW_FIXTURE_RECORD("Live2D_Shutdown");
}

#undef WINDOW_FIXTURE_RECORD

void HeadlessLibraryTest::SetUp() {
  saved_state_ = ZiDiv::GetWindowSystemState();
  saved_hooks_ = ZiDiv::GetNeighbourHooks();
  setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
  setenv("OSTEL_HEADLESS", "1", 1);
  ZiDiv::SetLogFileEnabled(0);
  Calls().clear();
  TypedCharacters().clear();
  // The title, class name and scale are settings that outlive a run; each test starts without them.
  ZiDiv::WindowSystemState& state = ZiDiv::GetWindowSystemState();
  state.title_set = 0;
  state.title[0] = 0;
  state.class_name[0] = 0;
  state.scale_x = state.scale_y = 0;
  state.scale_set = 0;
  // The library starts in full screen; these runs want a window, as a program asks for one.
  state.window_mode = 1;
  InstallRecordingModules();
}

void HeadlessLibraryTest::TearDown() {
  // Must run before the tables are emptied, so that shutdown still calls the fakes. A test may
  // already have ended the library, making this a second call.
  ZiDiv::TerminateMediaLibrary();
  ZiDiv::GetGraphicsModule() = {};
  ZiDiv::GetInputModule() = {};
  ZiDiv::GetSoundModule() = {};
  ZiDiv::GetModelModule() = {};
  platform::SetDesktopColorBitsForTest(0);
  platform::SetDisplayDpiForTest(0);
  platform::SetClipboardBrokenForTest(0);
  // Restored after termination, which itself changes this state.
  ZiDiv::GetWindowSystemState() = saved_state_;
  ZiDiv::GetNeighbourHooks() = saved_hooks_;
}

}  // namespace window_fixture
