#include "engine/shell/shell_platform.h"

#include <cstdio>

namespace engine {
namespace shell_platform_detail {

ShellPlatform Defaults() {
  ShellPlatform table;
  table.message_box = [](const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  };
  table.clip_cursor = [](const ScreenRect*) {};
  table.client_origin = [](int& x, int& y) { x = y = 0; };
  table.window_scale_rate = [] { return 1.0; };
  table.window_mode = [] { return 1; };
  table.show_mouse_cursor = [](int) {};
  return table;
}

}  // namespace shell_platform_detail

ShellPlatform& GetShellPlatform() {
  static ShellPlatform table = shell_platform_detail::Defaults();
  return table;
}

void ResetShellPlatform() { GetShellPlatform() = shell_platform_detail::Defaults(); }

}  // namespace engine
