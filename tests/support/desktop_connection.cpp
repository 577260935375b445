// The desktop's X server read and asked directly: windows, the screen, the window manager's
// requests. Kept out of the folder's unity batches, since the X headers define common words as
// macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/virtual_display.h"

namespace testsupport {

namespace desktop_connection_detail {

// A window that went away between two questions is an answer, not the end of the process (the
// library's own handler ends it). Errors on the program's own connections go on to the handler
// the program had, so that a test of the program's handling is not covered up.
constexpr int kConnectionLimit = 8;
Display* g_connections[kConnectionLimit] = {};
XErrorHandler g_program_handler = nullptr;

int IgnoreError(Display* display, XErrorEvent* error) {
  for (Display* own : g_connections)
    if (own != nullptr && own == display) return 0;
  return g_program_handler != nullptr ? g_program_handler(display, error) : 0;
}

// A request about the window to the window manager, as a client message to the root window
// with its first four items.
void AskWindowManager(Display* display, Window window, const char* type, long item0, long item1, long item2,
                      long item3) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = item0;
  event.xclient.data.l[1] = item1;
  event.xclient.data.l[2] = item2;
  event.xclient.data.l[3] = item3;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace desktop_connection_detail

DesktopConnection::DesktopConnection(const std::string& environment) {
  const size_t equals = environment.find('=');
  const std::string name = equals == std::string::npos ? environment : environment.substr(equals + 1);
  display_ = XOpenDisplay(name.c_str());
  using namespace desktop_connection_detail;
  for (Display*& slot : g_connections) {
    if (slot != nullptr) continue;
    slot = static_cast<Display*>(display_);
    break;
  }
  const XErrorHandler before = XSetErrorHandler(IgnoreError);
  if (before != IgnoreError) g_program_handler = before;
}

DesktopConnection::~DesktopConnection() {
  if (display_ == nullptr) return;
  XCloseDisplay(static_cast<Display*>(display_));
  for (Display*& slot : desktop_connection_detail::g_connections)
    if (slot == display_) slot = nullptr;
}

namespace desktop_connection_detail {

// The 32-bit items of a window's property (at most `limit`); -1 when it has none.
int ReadLongs(Display* display, Window window, const char* name, Atom type, long* items, int limit) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, limit, False, type, &actual,
                         &format, &count, &after, &data) != Success ||
      data == nullptr)
    return -1;
  int read = -1;
  if (format == 32) {
    read = static_cast<int>(std::min<unsigned long>(count, static_cast<unsigned long>(limit)));
    std::memcpy(items, data, sizeof(long) * static_cast<size_t>(read));
  }
  XFree(data);
  return read;
}

}  // namespace desktop_connection_detail

ManagedWindow DesktopConnection::Describe(unsigned long window) {
  using namespace desktop_connection_detail;
  ManagedWindow w;
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr || window == 0) return w;
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) == 0 ||
      XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) == 0)
    return w;
  w.known = true;
  w.left = x;
  w.top = y;
  w.width = static_cast<int>(width);
  w.height = static_cast<int>(height);
  long extents[4] = {};
  if (ReadLongs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, extents, 4) == 4) {
    w.frame_left = static_cast<int>(extents[0]);
    w.frame_right = static_cast<int>(extents[1]);
    w.frame_top = static_cast<int>(extents[2]);
    w.frame_bottom = static_cast<int>(extents[3]);
  }
  long states[16] = {};
  const int count = ReadLongs(display, window, "_NET_WM_STATE", XA_ATOM, states, 16);
  int maximised = 0;
  for (int i = 0; i < count; ++i) {
    const Atom state = static_cast<Atom>(states[i]);
    if (state == XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False) ||
        state == XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False))
      ++maximised;
    if (state == XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)) w.full_screen = true;
    if (state == XInternAtom(display, "_NET_WM_STATE_HIDDEN", False)) w.minimised = true;
  }
  w.maximised = maximised == 2;
  return w;
}

std::vector<uint32_t> DesktopConnection::Screenshot(int* width, int* height) {
  auto* display = static_cast<Display*>(display_);
  std::vector<uint32_t> pixels;
  if (display == nullptr) return pixels;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, root, &attributes) == 0) return pixels;
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  // The display's 24-bit visual: red, green and blue in the masks the image names.
  const auto shift_of = [](unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int red = shift_of(image->red_mask), green = shift_of(image->green_mask), blue = shift_of(image->blue_mask);
  pixels.resize(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height));
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(attributes.width) + static_cast<size_t>(x)] =
          static_cast<uint32_t>(((p & image->red_mask) >> red) << 16 | ((p & image->green_mask) >> green) << 8 |
                                ((p & image->blue_mask) >> blue));
    }
  XDestroyImage(image);
  *width = attributes.width;
  *height = attributes.height;
  return pixels;
}

void DesktopConnection::RequestMaximised(unsigned long window, bool maximised) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  desktop_connection_detail::AskWindowManager(
      display, window, "_NET_WM_STATE", maximised ? 1 : 0,  // add or remove
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
      static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)),
      2);  // from a pager or the like, as a player's own request
}

void DesktopConnection::RequestMinimised(unsigned long window) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XIconifyWindow(display, window, DefaultScreen(display));
  XFlush(display);
}

void DesktopConnection::RequestActivated(unsigned long window) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  desktop_connection_detail::AskWindowManager(display, window, "_NET_ACTIVE_WINDOW", 2,  // from a task bar
                                              0, 0, 0);  // no time stamp, no active window
}

void DesktopConnection::RequestSize(unsigned long window, int width, int height) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display);
}

void DesktopConnection::RequestClose(unsigned long window) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  desktop_connection_detail::AskWindowManager(display, window, "_NET_CLOSE_WINDOW", 0,  // no time stamp
                                              2, 0, 0);  // from a pager or the like
}

void DesktopConnection::DestroyWindow(unsigned long window) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  XDestroyWindow(display, window);
  XSync(display, False);
}

unsigned long DesktopConnection::OpenWindow(const char* title, int left, int top, int width, int height) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return 0;
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(display, screen), WhitePixel(display, screen));
  if (window == 0) return 0;
  XStoreName(display, window, title);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

unsigned long DesktopConnection::ActiveWindow() {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return 0;
  long active = 0;
  return desktop_connection_detail::ReadLongs(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW,
                                              &active, 1) == 1
             ? static_cast<unsigned long>(active)
             : 0;
}

void DesktopConnection::RequestFramePosition(unsigned long window, int left, int top) {
  auto* display = static_cast<Display*>(display_);
  if (display == nullptr) return;
  // A client's position is its frame's, under the north-west gravity windows have.
  XMoveWindow(display, window, left, top);
  XFlush(display);
}

void PressKey(const std::string& environment, unsigned long window, const char* key, bool down) {
  std::system((environment + " xdotool windowactivate --sync " + std::to_string(window) + (down ? " keydown " : " keyup ") +
               key + " >/dev/null 2>&1")
                  .c_str());
}

}  // namespace testsupport
