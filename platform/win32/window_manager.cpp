// What the desktop's window manager did with a window, read from the X server: the frame it
// draws around the window, the states it keeps for it, and where the window's client area lies.
// These are the window manager's own hints (_NET_FRAME_EXTENTS, _NET_WM_STATE), so they hold
// whatever the window system library believes it asked for.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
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

// The X windows watched for destruction from outside, and the one found destroyed (0: none).
// The error handler runs inside any X request of the program, so it reads only these.
std::atomic<unsigned long> watched_windows[kWatchedWindowLimit];
std::atomic<unsigned long> destroyed_window{0};
std::atomic<unsigned long> watched_box{0};  // a message box's window, while the box is up
Display* box_display = nullptr;              // its display
// Message boxes' windows found destroyed from outside: the video layer's other connection to
// the X server may still hear of a request about one after the box is gone.
constexpr int kGoneBoxes = 4;
std::atomic<unsigned long> gone_boxes[kGoneBoxes];
std::atomic<int> next_gone_box{0};
unsigned long reported_window = 0;  // the destroyed window the pump was told of
XErrorHandler handler_before_watch = nullptr;
Display* watched_display = nullptr;  // the display of the watched windows, on the pump's thread
// Windows of ours outside the window table (the hidden one an OpenGL context is made on): an
// error about one says it was destroyed from outside.
constexpr int kUnlistedLimit = 4;
std::atomic<unsigned long> unlisted_windows[kUnlistedLimit];
std::atomic<int> unlisted_gone[kUnlistedLimit];

// An error about a watched window that says the window does not exist (or one about a window
// already found so) is the watch's news, and the request that failed is done with. Any other
// request about a window that does not exist is done with too: it had no effect, and ending the
// program over it would lose what a close saves. Such requests follow a window's destruction
// from outside (the video layer asks after the parent or the coordinates of the window it was
// told of, naming a window it could not read), and whether the window was one of ours the pump
// finds at its next pass, asking after each. Every other error goes on to the handler that was
// in place before the watch.
int OnXError(Display* display, XErrorEvent* error) {
  const unsigned long id = error->resourceid;
  for (int i = 0; i < kUnlistedLimit; ++i) {
    if (id == 0 || unlisted_windows[i].load() != id) continue;
    unlisted_gone[i].store(1);
    return 0;
  }
  const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
  for (const auto& watched : watched_windows) {
    if (id == 0 || watched.load() != id) continue;
    if (gone || destroyed_window.load() == id) {
      destroyed_window.store(id);
      return 0;
    }
  }
  // A message box's window draws through whatever the video layer chose (OpenGL among them,
  // whose errors have codes of its own): any error about it says it is gone. Once it is known
  // gone, the video layer's requests that follow from that (about a window it read from the
  // destroyed one) fail too, and are done with.
  const unsigned long box = watched_box.load();
  if (id != 0 && box == id) {
    destroyed_window.store(id);
    return 0;
  }
  for (const auto& gone_box : gone_boxes)
    if (id != 0 && gone_box.load() == id) return 0;
  if (gone) return 0;
  return handler_before_watch != nullptr ? handler_before_watch(display, error) : 0;
}

}  // namespace

void InstallDestructionWatch() {
  const XErrorHandler before = XSetErrorHandler(OnXError);
  if (before != OnXError) handler_before_watch = before;
}

void WatchWindows(SDL_Window* const* windows, int count) {
  for (int i = 0; i < kWatchedWindowLimit; ++i) {
    const X11Window x = i < count ? X11Of(windows[i]) : X11Window{};
    if (x.display != nullptr) watched_display = x.display;
    watched_windows[i].store(x.window);
  }
}

SDL_Window* TakeDestroyedWindow(SDL_Window* const* windows, int count) {
  // Each window is asked after, so that its destruction is known whatever the program draws with
  // and whoever hears of the error: a request about a window that is gone fails.
  for (int i = 0; i < count; ++i) {
    const X11Window x = X11Of(windows[i]);
    if (x.display == nullptr || x.window == destroyed_window.load()) continue;
    Window root = 0;
    int left = 0, top = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(x.display, x.window, &root, &left, &top, &width, &height, &border, &depth) == 0)
      destroyed_window.store(x.window);
  }
  const unsigned long id = destroyed_window.load();
  if (id == 0 || id == reported_window) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (X11Of(windows[i]).window != id) continue;
    reported_window = id;
    return windows[i];
  }
  return nullptr;
}

void ReadyDestroyedWindowForRelease(SDL_Window* sdl) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr || x.window == 0 || x.window != destroyed_window.load()) return;
  // Releasing a shown window hides it first and waits for the X server's note that it is
  // unmapped, which never comes for a window that no longer exists: the note is put in the
  // window's queue here, as the server would have sent it.
  XEvent unmapped{};
  unmapped.xunmap.type = UnmapNotify;
  unmapped.xunmap.display = x.display;
  unmapped.xunmap.event = x.window;
  unmapped.xunmap.window = x.window;
  XPutBackEvent(x.display, &unmapped);
}

bool FillWindowArea(SDL_Window* sdl, int left, int top, int width, int height, std::uint32_t rgb) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr || x.window == 0) return false;
  if (width <= 0 || height <= 0) return true;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x.display, x.window, &attributes) == 0) return false;
  // A true-colour visual (every visual a window gets on today's servers) takes the channels at
  // its masks; another asks the window's colour map for the nearest colour it holds.
  unsigned long pixel = 0;
  const Visual* visual = attributes.visual;
  const auto place = [](std::uint32_t channel, unsigned long mask) {
    if (mask == 0) return 0ul;
    int shift = 0, bits = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    const unsigned long value = bits >= 8 ? channel << (bits - 8) : channel >> (8 - bits);
    return (value << shift) & mask;
  };
  if (visual != nullptr && (visual->c_class == TrueColor || visual->c_class == DirectColor)) {
    pixel = place((rgb >> 16) & 0xFF, visual->red_mask) | place((rgb >> 8) & 0xFF, visual->green_mask) |
            place(rgb & 0xFF, visual->blue_mask);
  } else {
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(x.display, attributes.colormap, &colour) == 0) return false;
    pixel = colour.pixel;
  }
  GC gc = XCreateGC(x.display, x.window, 0, nullptr);
  if (gc == nullptr) return false;
  XSetForeground(x.display, gc, pixel);
  XFillRectangle(x.display, x.window, gc, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(x.display, gc);
  XFlush(x.display);
  return true;
}

void SettleWindowRequests() {
  if (watched_display != nullptr) XSync(watched_display, False);
}

bool WatchMessageBox(SDL_Window* box) {
  const X11Window x = X11Of(box);
  if (x.display == nullptr || x.window == 0) return false;
  InstallDestructionWatch();
  box_display = x.display;
  watched_box.store(x.window);
  return true;
}

bool IsMessageBoxDestroyed(SDL_Window* box, const SDL_Event* event) {
  const X11Window x = X11Of(box);
  if (x.display == nullptr || x.window == 0) return false;
  if (event != nullptr && event->type == SDL_SYSWMEVENT && event->syswm.msg != nullptr &&
      event->syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& e = event->syswm.msg->msg.x11.event;
    if (e.type == DestroyNotify && e.xdestroywindow.window == x.window) destroyed_window.store(x.window);
  }
  return destroyed_window.load() == x.window;
}

void EndMessageBoxWatch() {
  // The answers to the requests about the box (its release among them) reach the watch first.
  if (box_display != nullptr) XSync(box_display, False);
  const unsigned long box = watched_box.exchange(0);
  if (box != 0 && destroyed_window.load() == box) gone_boxes[next_gone_box++ % kGoneBoxes].store(box);
  box_display = nullptr;
}

void EndDestructionWatch() {
  for (auto& watched : watched_windows) watched.store(0);
  watched_display = nullptr;
}

bool IsManagedWindow(SDL_Window* sdl) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  // A window manager of the desktop hints names its check window on the root window.
  const X11Window root{x.display, DefaultRootWindow(x.display)};
  long check = 0;
  return ReadCardinals(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) == 1 && check != 0;
}

bool QueryPointerOnDisplay(SDL_Window* sdl, int* x, int* y) {
  const X11Window w = X11Of(sdl);
  if (w.display == nullptr) return false;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned int mask = 0;
  if (XQueryPointer(w.display, w.window, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask) == False)
    return false;
  *x = root_x;
  *y = root_y;
  return true;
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

bool RequestAboveState(SDL_Window* sdl, bool above) {
  const X11Window x = X11Of(sdl);
  if (x.display == nullptr) return false;
  constexpr long kRemove = 0, kAdd = 1, kFromApplication = 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = x.window;
  event.xclient.message_type = XInternAtom(x.display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = above ? kAdd : kRemove;
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(x.display, "_NET_WM_STATE_ABOVE", False));
  event.xclient.data.l[3] = kFromApplication;
  XSendEvent(x.display, DefaultRootWindow(x.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
  XFlush(x.display);
  return true;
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

namespace platform {

using namespace window_system_detail;

int WatchUnlistedWindow(void* native) {
  const X11Window x = X11Of(static_cast<SDL_Window*>(native));
  if (x.display == nullptr || x.window == 0) return -1;
  InstallDestructionWatch();
  for (int i = 0; i < kUnlistedLimit; ++i) {
    unsigned long free_slot = 0;
    if (!unlisted_windows[i].compare_exchange_strong(free_slot, x.window)) continue;
    unlisted_gone[i].store(0);
    return 0;
  }
  return -1;
}

namespace {

int UnlistedSlot(const X11Window& x) {
  for (int i = 0; i < kUnlistedLimit; ++i)
    if (x.window != 0 && unlisted_windows[i].load() == x.window) return i;
  return -1;
}

}  // namespace

int IsUnlistedWindowGone(void* native) {
  const X11Window x = X11Of(static_cast<SDL_Window*>(native));
  const int slot = UnlistedSlot(x);
  if (slot < 0) return 0;
  if (unlisted_gone[slot].load() != 0) return 1;
  // Asked of the X server: an error about the window (taken by the watch) says it is gone.
  Window root = 0;
  int left = 0, top = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(x.display, x.window, &root, &left, &top, &width, &height, &border, &depth) == 0)
    unlisted_gone[slot].store(1);
  return unlisted_gone[slot].load();
}

void ReleaseUnlistedWindow(void* native) {
  const X11Window x = X11Of(static_cast<SDL_Window*>(native));
  SDL_DestroyWindow(static_cast<SDL_Window*>(native));
  const int slot = UnlistedSlot(x);
  if (slot < 0) return;
  // The X server's answers to the release's requests reach the watch before it forgets the
  // window (whose number the X library may give a later window).
  XSync(x.display, False);
  unlisted_windows[slot].store(0);
}

}  // namespace platform
