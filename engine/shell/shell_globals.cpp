#include "engine/shell/shell_globals.h"

namespace engine {
namespace shell_globals_detail {

ShellNeighbours DefaultNeighbours() {
  ShellNeighbours hooks;
  hooks.system_database_count = [](int32_t) { return -1; };
  hooks.system_database_text = [](int32_t, int32_t, int32_t) { return std::string(); };
  hooks.make_main_interpreter = [] { return std::shared_ptr<void>(); };
  hooks.expand_old_control_codes = [](std::string_view text) { return std::string(text); };
  return hooks;
}

}  // namespace shell_globals_detail

ShellGlobals& GetShellGlobals() {
  static ShellGlobals globals;
  return globals;
}

int32_t FrameStepAtLeastOne() {
  const int32_t step = GetShellGlobals().frame_step;
  return step > 0 ? step : 1;
}

int32_t WindowScaleAtLeastOne() {
  const int32_t scale = GetShellGlobals().window_scale;
  return scale > 0 ? scale : 1;
}

ShellNeighbours& GetShellNeighbours() {
  static ShellNeighbours hooks = shell_globals_detail::DefaultNeighbours();
  return hooks;
}

void ResetShellNeighbours() { GetShellNeighbours() = shell_globals_detail::DefaultNeighbours(); }

}  // namespace engine
