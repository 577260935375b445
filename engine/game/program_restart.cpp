/*
 * Steps for restarting the program: close the debug window, shut down the media layer, remove the
 * registered fonts and spawn the executable again. Each step stands alone, and the caller decides
 * their order.
 */
#include "engine/game/program_restart.h"

#include <spawn.h>
#include <sys/types.h>

#include <algorithm>

#include "engine/game/debug_window.h"
#include "engine/shell/game_ini.h"
#include "media/font/font_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/sound/sound.h"
#include "media/window/library_init.h"
#include "platform/gdi/font_system.h"

extern char** environ;

namespace engine {

// The file to run comes from program alone; argv[0] is just the name the child sees, and program
// stands in when argv is empty.
int SpawnProgram(const std::string& program, const std::vector<std::string>& argv) {
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 2);
  std::string name = argv.empty() ? program : argv[0];
  arguments.push_back(name.data());
  for (size_t i = 1; i < argv.size(); ++i) arguments.push_back(const_cast<char*>(argv[i].c_str()));
  arguments.push_back(nullptr);
  pid_t child = 0;
  return posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environ);
}

int SpawnOwnProgram(const std::vector<std::string>& argv) { return SpawnProgram("/proc/self/exe", argv); }

// A setting of 5 gives 2, and -1 gives 0.
int32_t ProcessRestart::FrameSkip() { return std::clamp(GetGameIniSettings().frame_skip, 0, 2); }

void ProcessRestart::DestroyDebugWindow() {
  if (DebugWindow::IsOpen() || DebugWindow::Handle() != 0) DebugWindow::Destroy();
}

void ProcessRestart::ReleaseMedia() {
  // Set before the early return, so it marks the restart even when no media library was running.
  media_released = true;
  if (ZiDiv::IsMediaLibraryInitialised() == 0) return;
  // Handles go while the library that owns them is still up.
  ZiDiv::ReleaseAllGraphHandles();
  ZiDiv::DeleteAllSoundHandles();
  ZiDiv::DeleteAllFontHandles();
  ZiDiv::TerminateMediaLibrary();
}

void ProcessRestart::RemovePrivateFonts() {
  for (const std::string& font : private_fonts) platform::RemovePrivateFontFile(font);
}

}  // namespace engine
