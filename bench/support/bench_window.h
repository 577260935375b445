#pragma once
// The window of a benchmark that draws through the graphics system: headless, of a window class
// that belongs to this run alone (a class name is held machine-wide while registered), and the
// active main window of the window state, so that a draw never waits for activation.
#include <unistd.h>

#include <string>

#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace bench_support {

class BenchMainWindow {
 public:
  // A window whose client area is width x height; `name` names the class before the run's own
  // number.
  BenchMainWindow(const std::string& name, int width, int height) {
    platform::InitializeWindowSystem();
    const std::string unique = name + "_" + std::to_string(::getpid()) + "_" + std::to_string(width);
    class_name_.assign(unique.begin(), unique.end());
    platform::RegisterWindowClass(class_name_.c_str(), nullptr);
    window_ = platform::CreateClassWindow(class_name_.c_str(), u"bench", {1, 0, 0, 0}, {0, 0, width, height});
    ZiDiv::WindowSystemState& s = ZiDiv::GetWindowSystemState();
    s.main_window = window_;
    s.client = s.window_rect = {0, 0, width, height};
    s.active = 1;
  }
  ~BenchMainWindow() {
    ZiDiv::GetWindowSystemState().main_window = 0;
    platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(class_name_.c_str());
    platform::TerminateWindowSystem();
  }
  BenchMainWindow(const BenchMainWindow&) = delete;
  BenchMainWindow& operator=(const BenchMainWindow&) = delete;

  platform::WindowHandle handle() const { return window_; }

 private:
  std::u16string class_name_;
  platform::WindowHandle window_ = 0;
};

}  // namespace bench_support
