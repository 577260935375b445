// What the desktop's window manager did with a window, read from the X server: the frame it
// draws around the window, the states it keeps for it, and where the window's client area lies.
// These are the window manager's own hints (_NET_FRAME_EXTENTS, _NET_WM_STATE), so they hold
// whatever the window system library believes it asked for.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include "platform/win32/window_internal.h"

namespace platform::window_system_detail {

namespace {

struct X11Window {
  Display* display = nullptr;
  Window window = 0;
};

X11Window X11Of(SDL_Window* sdl) {
  X11Window x;
  if (sdl == nullptr) return x;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(sdl, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return x;
  x.display = info.info.x11.display;
  x.window = info.info.x11.window;
  return x;
}

// The 32-bit items of a property of the window (at most `limit`); -1 when it has none.
int ReadCardinals(const X11Window& x, const char* name, Atom type, long* items, int limit) {
  const Atom property = XInternAtom(x.display, name, False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x.display, x.window, property, 0, limit, False, type, &actual, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return -1;
  }
  int read = -1;
  if (format == 32) {
    read = static_cast<int>(count < static_cast<unsigned long>(limit) ? count : static_cast<unsigned long>(limit));
    // Items of format 32 come as longs, whatever the width of a long.
    std::memcpy(items, data, sizeof(long) * static_cast<size_t>(read));
  }
  XFree(data);
  return read;
}

}  // namespace

bool IsManagedWindow(SDL_Window* sdl) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  // A window manager of the desktop hints names its check window on the root window.
  const X11Window root{x.display, DefaultRootWindow(x.display)};
  long check = 0;
  return ReadCardinals(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) == 1 && check != 0;
}

bool ReadFrameExtents(SDL_Window* sdl, FrameExtents* frame) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  long items[4] = {};
  if (ReadCardinals(x, "_NET_FRAME_EXTENTS", XA_CARDINAL, items, 4) != 4) return false;
  *frame = {static_cast<int>(items[0]), static_cast<int>(items[2]), static_cast<int>(items[1]),
            static_cast<int>(items[3])};
  return true;
}

void RequestFrameExtents(SDL_Window* sdl) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = x.window;
  event.xclient.message_type = XInternAtom(x.display, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(x.display);
}

bool MoveManagedClient(SDL_Window* sdl, int left, int top) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  // The window manager takes the position of a framed window as its frame's (the window's
  // gravity is the north-west one): the frame goes that much up and to the left.
  long items[4] = {};
  if (ReadCardinals(x, "_NET_FRAME_EXTENTS", XA_CARDINAL, items, 4) == 4) {
    left -= static_cast<int>(items[0]);
    top -= static_cast<int>(items[2]);
  }
  XMoveWindow(x.display, x.window, left, top);
  XFlush(x.display);
  return true;
}

bool ReadManagedPlacement(SDL_Window* sdl, ManagedPlacement* placement) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  *placement = {};
  long states[16] = {};
  const int count = ReadCardinals(x, "_NET_WM_STATE", XA_ATOM, states, 16);
  const Atom vertical = XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horizontal = XInternAtom(x.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  const Atom full_screen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
  const Atom hidden = XInternAtom(x.display, "_NET_WM_STATE_HIDDEN", False);
  int maximised = 0;
  for (int i = 0; i < count; ++i) {
    const Atom state = static_cast<Atom>(states[i]);
    if (state == vertical || state == horizontal) ++maximised;
    if (state == full_screen) placement->full_screen = true;
    if (state == hidden) placement->hidden = true;
  }
  placement->maximised = maximised == 2;
  Window root = 0, child = 0;
  int left = 0, top = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(x.display, x.window, &root, &left, &top, &width, &height, &border, &depth) == 0 ||
      XTranslateCoordinates(x.display, x.window, root, 0, 0, &left, &top, &child) == 0) {
    return false;
  }
  placement->client = {left, top, left + static_cast<int>(width), top + static_cast<int>(height)};
  return true;
}

}  // namespace platform::window_system_detail
