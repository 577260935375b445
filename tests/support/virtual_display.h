#pragma once
// Runs one test of the current test program again inside a virtual X display (Xvfb,
// 1024 x 768 x 24), for tests that need a real window system.
#include <unistd.h>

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

// Runs `test_name` of this program on the desktop, as RunTestOnVirtualDisplay does on a bare
// display.
int RunTestOnDesktop(const VirtualDesktop& desktop, const std::string& test_name, const std::string& folder,
                     std::string* output);

// The visible window of the process on the display; id 0 when there is none.
DesktopWindow FindDesktopWindow(const std::string& environment, int pid);

// A window as the X server has it: where its client area lies on the display, the frame the
// window manager says it draws around it (_NET_FRAME_EXTENTS, 0 where it gives none) and the
// states it keeps for it (_NET_WM_STATE).
struct ManagedWindow {
  bool known = false;
  int left = 0, top = 0, width = 0, height = 0;  // the client area
  int frame_left = 0, frame_top = 0, frame_right = 0, frame_bottom = 0;
  bool maximised = false;  // both ways
  bool full_screen = false;
  bool minimised = false;  // _NET_WM_STATE_HIDDEN: iconified
  // The framed window's rectangle, right and bottom exclusive.
  int OuterLeft() const { return left - frame_left; }
  int OuterTop() const { return top - frame_top; }
  int OuterRight() const { return left + width + frame_right; }
  int OuterBottom() const { return top + height + frame_bottom; }
};

// A connection to a desktop's X server (`environment` is "DISPLAY=:N"), for reading windows and
// the screen and for asking the window manager what a player asks of it.
class DesktopConnection {
 public:
  explicit DesktopConnection(const std::string& environment);
  ~DesktopConnection();
  DesktopConnection(const DesktopConnection&) = delete;
  DesktopConnection& operator=(const DesktopConnection&) = delete;
  bool ok() const { return display_ != nullptr; }

  ManagedWindow Describe(unsigned long window);
  // The whole screen as 0x00RRGGBB pixels, row by row; empty when it cannot be read.
  std::vector<uint32_t> Screenshot(int* width, int* height);
  // The window manager's maximise (true) or restore, asked as a title bar's button asks it: a
  // _NET_WM_STATE request for both maximised states.
  void RequestMaximised(unsigned long window, bool maximised);
  // The window manager's minimise, asked as a title bar's button asks it (ICCCM's WM_CHANGE_STATE
  // to the iconic state).
  void RequestMinimised(unsigned long window);
  // The window brought back from minimised as a task bar's button brings it (_NET_ACTIVE_WINDOW).
  void RequestActivated(unsigned long window);
  // A new client size, asked of the window manager as the end of a drag of the frame gives it.
  void RequestSize(unsigned long window, int width, int height);
  // The framed window moved to (left, top), as a drag of its title bar ends.
  void RequestFramePosition(unsigned long window, int left, int top);
  // The window manager's close, asked as a title bar's close button asks it (_NET_CLOSE_WINDOW).
  void RequestClose(unsigned long window);
  // The window destroyed by another program (XDestroyWindow), as a tool or a session's end does.
  void DestroyWindow(unsigned long window);
  // A plain window of this connection's own, shown at (left, top) with the title (it lives as
  // long as the connection), for a window that takes the focus from another; 0 when none was made.
  unsigned long OpenWindow(const char* title, int left, int top, int width, int height);
  // The window the window manager names active (_NET_ACTIVE_WINDOW on the root); 0 for none.
  unsigned long ActiveWindow();

 private:
  void* display_ = nullptr;  // the X connection
};

// Presses the key (an X key name: "F4", "F11") on the window as a player does: the window is
// activated and the key goes down; it comes up once `seen` holds (asked every 10 ms, at most
// `tries` times), as a player lets go of a key once the game has answered it.
template <typename Seen>
void HoldKeyUntil(const std::string& environment, unsigned long window, const char* key, int tries, Seen seen);
void PressKey(const std::string& environment, unsigned long window, const char* key, bool down);

template <typename Seen>
void HoldKeyUntil(const std::string& environment, unsigned long window, const char* key, int tries, Seen seen) {
  PressKey(environment, window, key, true);
  for (int attempt = 0; attempt < tries && !seen(); ++attempt) usleep(10 * 1000);
  PressKey(environment, window, key, false);
}
// The whole display as 0x00RRGGBB pixels, row by row (width x height); empty when it cannot be had.
std::vector<uint32_t> ScreenshotDisplay(const std::string& environment, int width, int height,
                                        const std::string& folder);

}  // namespace testsupport
