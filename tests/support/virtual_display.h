#pragma once
// Runs one test of the current test program again inside a virtual X display (Xvfb,
// 1024 x 768 x 24), for tests that need a real window system.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

bool ProgramExists(const char* name);
// The standard output of a shell command.
std::string ReadCommand(const std::string& command);

// The environment variable that holds the folder in the child run.
inline constexpr const char* kVirtualDisplayChild = "OSTEL_XVFB_CHILD";
// The exit code a child gives when the display went away under it (another program may have
// taken the same display number); the run is then tried on a fresh display.
inline constexpr int kDisplayUnreachable = 77;

// Starts Xvfb and runs `test_name` of this program on it with kVirtualDisplayChild set to
// `folder`; the child's output goes to `output`. The child's exit status (as from system()),
// or -1 when Xvfb did not start.
int RunTestOnVirtualDisplay(const std::string& test_name, const std::string& folder,
                            std::string* output);

// Inside the virtual display: the pixels (0x00RRGGBB, row by row) that the display shows in the
// top-left width x height of the client area of the window with the title; empty, with `error`
// set, when the window or the screenshot cannot be had.
std::vector<uint32_t> ReadWindowOnDisplay(const std::string& title, int width, int height, const std::string& folder,
                                          std::string* error);

// A virtual X display of its own (Xvfb, width x height x 24, a black root) with a window
// manager on it (openbox), for as long as the object lives; for runs of the program that need a
// desktop a player would have: windows with frames that can be maximised and made full screen.
class VirtualDesktop {
 public:
  VirtualDesktop(int width, int height);
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  // Both run, and the window manager manages the display.
  bool ok() const { return ok_; }
  // Why not, when not.
  const std::string& error() const { return error_; }
  // "DISPLAY=:N", for a command's environment.
  std::string Environment() const { return "DISPLAY=:" + std::to_string(display_); }
  // The programs the desktop and its tests use, all present: Xvfb, the window manager, xdotool,
  // xprop, xwininfo and ImageMagick's import.
  static bool ToolsExist();

 private:
  int display_ = -1;
  int server_ = 0, manager_ = 0;  // process ids
  bool ok_ = false;
  std::string error_;
};

// A top-level window on a display as the X server and the window manager see it.
struct DesktopWindow {
  unsigned long id = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::string state;  // _NET_WM_STATE's atoms, as xprop lists them ("" for none)
};

// The visible window of the process on the display; id 0 when there is none.
DesktopWindow FindDesktopWindow(const std::string& environment, int pid);
// The whole display as 0x00RRGGBB pixels, row by row (width x height); empty when it cannot be had.
std::vector<uint32_t> ScreenshotDisplay(const std::string& environment, int width, int height,
                                        const std::string& folder);

}  // namespace testsupport
