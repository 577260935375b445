#include "platform/win32/window_system.h"

#include "platform/input/input_method.h"
#include "platform/input/text_services.h"
#include "platform/win32/message_box.h"
#include "platform/win32/window_internal.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace window_system_detail {

struct ClassRecord {
  WindowProcedure procedure = nullptr;
  int lock_fd = -1;
};

struct WindowRecord {
  SDL_Window* sdl = nullptr;
  std::u16string class_name;
  WindowLook look{};
  ScreenRect client{};
  // Maximised: a window with a title bar fills the display's usable part, one without fills
  // the whole display at the desktop's own mode. `restored` is the client rectangle to go back
  // to.
  bool maximised = false;
  ScreenRect restored{};
  // The window manager maximised or restored the window on its own (its button, a double click
  // on the title, a key): the system command that says so is queued, and the window's sizes are
  // not announced before it is carried out. `before_system_maximise` is where the window was.
  bool system_maximise_pending = false;
  bool system_restore_pending = false;
  ScreenRect before_system_maximise{};
  // A window manager of the desktop hints manages the window: its hints tell where the window
  // lies and what frame it has.
  bool managed = false;
  // The frame the window manager gave the window's framed look, once it was seen.
  FrameExtents frame{};
  bool frame_known = false;
  // The window manager did not give the window the size last asked for: the size it gives is
  // taken as it is, not corrected again (which it would refuse again).
  bool size_refused = false;
  // The desktop's input method was switched on for the window (EnableWindowInputMethod).
  bool input_method_on = false;
  // Minimised, and the client rectangle it had then: a window restored from minimised comes back
  // there. Where the window manager shows it meanwhile (its animation of the window going away
  // and coming back) is no place of the window's.
  bool minimised = false;
  ScreenRect before_minimise{};
};

struct TimerRecord {
  std::uint32_t period = 0;
  std::uint32_t due = 0;
  TimerProcedure procedure = nullptr;
  bool pending = false;
};

struct TouchRecord {
  std::vector<TouchPoint> points;
};

struct State {
  std::recursive_mutex mutex;
  int init_count = 0;
  std::map<std::u16string, ClassRecord> classes;
  std::map<WindowHandle, WindowRecord> windows;
  WindowHandle next_handle = 0x10;
  std::deque<WindowMessage> queue;
  std::map<std::pair<WindowHandle, std::uint64_t>, TimerRecord> timers;
  std::map<std::int64_t, TouchRecord> touches;
  std::int64_t next_touch = 1;
  std::map<SDL_FingerID, TouchPoint> fingers;
  int cursor_count = 0;
  int gl_windows = 0;
  int forced_color_bits = 0;
  int forced_dpi = 0;
  int desktop_dpi = 0;  // read once per start of the window system; 0: not yet
  bool settings_injected = false;
  std::string injected_gdk_scale;
  std::string injected_x_resources;
  bool injected_has_gdk_scale = false;
  int clipboard_broken = 0;
  std::u16string local_clipboard;
  // How often the default procedure took each message (for tests).
  std::map<std::uint32_t, int> default_procedure_calls;
  // The last frame a window manager gave a framed window of this process: the frame a window
  // yet to be made can expect.
  FrameExtents last_frame{};
  bool last_frame_known = false;
  // The left Alt held without Ctrl at the last key event translated (the text events that
  // follow a key event are typed with its modifiers).
  bool system_keys = false;
};

State& Get() {
  static State state;
  return state;
}

// The X resources of the display (the text "xrdb -query" shows), or "" without an X display.
std::string ReadXResources() {
  std::string text;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return text;
  if (const char* resources = XResourceManagerString(display)) text = resources;
  XCloseDisplay(display);
  return text;
}

// The desktop's density, from the injected settings or the desktop's own. Called under the
// mutex while the window system runs.
int DesktopDpi() {
  State& state = Get();
  if (state.desktop_dpi != 0) return state.desktop_dpi;
  if (state.settings_injected) {
    state.desktop_dpi = DesktopDpiFromSettings(state.injected_has_gdk_scale ? state.injected_gdk_scale.c_str() : nullptr,
                                               state.injected_x_resources.c_str());
    return state.desktop_dpi;
  }
  // Headless runs stand for an unscaled desktop, whatever the machine's settings.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) return state.desktop_dpi = 96;
  const std::string resources = std::strcmp(driver, "x11") == 0 ? ReadXResources() : std::string();
  state.desktop_dpi = DesktopDpiFromSettings(std::getenv("GDK_SCALE"), resources.c_str());
  return state.desktop_dpi;
}


std::string ToUtf8(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

char32_t DecodeUtf8Character(const unsigned char*& p) {
  char32_t c = *p++;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (c >= 0x80 && c < 0xC0) return 0xFFFD;
  c &= extra == 0 ? 0x7F : (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if ((*p & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (*p++ & 0x3F);
  }
  return c;
}

std::u16string ToUtf16(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint32_t c = DecodeUtf8Character(p);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

WindowRecord* FindWindow(WindowHandle window) {
  auto found = Get().windows.find(window);
  return found == Get().windows.end() ? nullptr : &found->second;
}

SDL_Window* SdlWindowOf(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  return record != nullptr ? record->sdl : nullptr;
}

WindowHandle FindBySdlId(uint32_t id) {
  for (auto& [handle, record] : Get().windows) {
    if (record.sdl != nullptr && SDL_GetWindowID(record.sdl) == id) return handle;
  }
  return 0;
}

WindowHandle FirstWindow() {
  return Get().windows.empty() ? 0 : Get().windows.begin()->first;
}

void Post(WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  Get().queue.push_back({window, message, wparam, lparam});
}

uint32_t Milliseconds() { return SDL_GetTicks(); }

// The virtual key of an SDL key, for the keys the library looks at; 0 for the others.
uint64_t VirtualKeyOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    default: break;
  }
  if (key >= SDLK_0 && key <= SDLK_9) return 0x30 + (key - SDLK_0);
  if (key >= SDLK_a && key <= SDLK_z) return 0x41 + (key - SDLK_a);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
  return 0;
}

// Whether keys pressed with these modifiers are system keys: with the left Alt held and no Ctrl
// they come as system key and system character messages, which text input does not take (an
// Alt+Enter does not end a text being typed). The right Alt is left out, and so is Alt with
// Ctrl: on many keyboards they are the AltGr that types characters.
bool SystemKeys(std::uint16_t modifiers) {
  return (modifiers & KMOD_LALT) != 0 && (modifiers & KMOD_CTRL) == 0;
}

// Posts the characters of a UTF-8 text as system characters, one UTF-16 unit each.
void PostSystemCharacters(WindowHandle window, const char* text) {
  char* wide = SDL_iconv_string("UTF-16LE", "UTF-8", text, std::strlen(text) + 1);
  if (wide == nullptr) return;
  for (const char* unit = wide;; unit += 2) {
    const std::uint64_t value = static_cast<std::uint8_t>(unit[0]) | static_cast<std::uint8_t>(unit[1]) << 8;
    if (value == 0) break;
    Post(window, kWmSysChar, value, 1);
  }
  SDL_free(wide);
}

// The character a key press types when the window system gives no text for it: line end,
// backspace, tab, escape, and the Ctrl letters.
uint64_t TypedControlOf(const SDL_KeyboardEvent& key) {
  switch (key.keysym.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_ESCAPE: return 0x1B;
    default: break;
  }
  if ((key.keysym.mod & KMOD_CTRL) != 0 && key.keysym.sym >= SDLK_a && key.keysym.sym <= SDLK_z)
    return 1 + (key.keysym.sym - SDLK_a);
  return 0;
}

void PostTouch(WindowHandle window, const SDL_TouchFingerEvent& finger, bool lifted) {
  State& state = Get();
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return;
  int width = record->client.right - record->client.left;
  int height = record->client.bottom - record->client.top;
  TouchPoint point{};
  point.x = static_cast<int32_t>(std::lround((record->client.left + finger.x * static_cast<double>(width)) * 100.0));
  point.y = static_cast<int32_t>(std::lround((record->client.top + finger.y * static_cast<double>(height)) * 100.0));
  point.id = static_cast<uint32_t>(finger.fingerId);
  point.time = finger.timestamp;
  point.flags = lifted ? kTouchUp : 0;
  state.fingers[finger.fingerId] = point;
  TouchRecord touch;
  for (auto& [id, p] : state.fingers) touch.points.push_back(p);
  if (lifted) state.fingers.erase(finger.fingerId);
  int64_t name = state.next_touch++;
  int count = static_cast<int>(touch.points.size());
  state.touches[name] = std::move(touch);
  Post(window, kWmTouch, static_cast<uint64_t>(count), name);
}

bool SameRect(const ScreenRect& a, const ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

ScreenRect RectOf(const SDL_Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// Waits until the window manager has done what was asked of it: `settled` holds for the
// window's placement as the X server has it. The X server is asked a bounded number of times, a
// few milliseconds apart; the window system's events that arrive meanwhile stay queued for the
// message queue. Without a window manager there is nothing to wait for (false).
constexpr int kSettleTries = 150;
constexpr Uint32 kSettleStepMilliseconds = 2;

template <typename Settled>
bool AwaitWindowManager(const WindowRecord& record, Settled settled) {
  if (!record.managed) return false;
  for (int attempt = 0;; ++attempt) {
    ManagedPlacement placement{};
    if (ReadManagedPlacement(record.sdl, &placement) && settled(placement)) return true;
    if (attempt == kSettleTries) return false;
    SDL_PumpEvents();
    SDL_Delay(kSettleStepMilliseconds);
  }
}

// Where the window's client area lies now: as the X server has it under a window manager, else
// as the record keeps it.
ScreenRect CurrentClient(const WindowRecord& record) {
  ManagedPlacement placement{};
  if (record.managed && ReadManagedPlacement(record.sdl, &placement)) return placement.client;
  return record.client;
}

// The frame the window manager draws around the window's framed look: read from its hint while
// the window shows that look as a normal window, else the one seen last (on this window, or on
// an earlier one). False when none is known.
bool FramedLookExtents(WindowRecord* record, FrameExtents* frame) {
  State& state = Get();
  if (record != nullptr && record->managed && record->look.caption != 0 && record->look.fullscreen == 0 &&
      !record->maximised) {
    FrameExtents read{};
    bool known = ReadFrameExtents(record->sdl, &read);
    if (!known) {
      // A window not shown yet has no frame: the window manager says what it would be.
      RequestFrameExtents(record->sdl);
      for (int attempt = 0; attempt < kSettleTries && !known; ++attempt) {
        SDL_Delay(kSettleStepMilliseconds);
        known = ReadFrameExtents(record->sdl, &read);
      }
    }
    if (known && read.left + read.top + read.right + read.bottom > 0) {
      record->frame = state.last_frame = read;
      record->frame_known = state.last_frame_known = true;
    }
  }
  if (record != nullptr && record->frame_known) {
    *frame = record->frame;
    return true;
  }
  if (state.last_frame_known) *frame = state.last_frame;
  return state.last_frame_known;
}

// Moves and sizes the window's client area to the rectangle and waits until the window manager
// has put it there; the record takes the place the window has then.
void MoveClient(WindowRecord& record, const ScreenRect& rect) {
  const int width = std::max(rect.right - rect.left, 1), height = std::max(rect.bottom - rect.top, 1);
  const ScreenRect wanted{rect.left, rect.top, rect.left + width, rect.top + height};
  SDL_SetWindowSize(record.sdl, width, height);
  record.client = wanted;
  // Under a window manager the frame it states now counts (the window system library may not
  // have heard of it yet).
  if (!record.managed || !MoveManagedClient(record.sdl, wanted.left, wanted.top)) {
    SDL_SetWindowPosition(record.sdl, wanted.left, wanted.top);
    return;
  }
  if (AwaitWindowManager(record, [&](const ManagedPlacement& p) { return SameRect(p.client, wanted); })) return;
  record.client = CurrentClient(record);
  record.size_refused = record.client.right - record.client.left != width || record.client.bottom - record.client.top != height;
}

// A new size of a window nobody holds at its size: a drag of the frame. It goes to the
// procedure first as the framed rectangle, which may correct it; the window takes the corrected
// size, which is announced.
void HandleResize(WindowHandle window, int width, int height) {
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return;
  FrameExtents frame{};
  if (record->look.caption == 0 || !FramedLookExtents(record, &frame)) frame = {};
  const ScreenRect& c = record->client;
  ScreenRect proposed{c.left - frame.left, c.top - frame.top, c.left + width + frame.right,
                      c.top + height + frame.bottom};
  SendWindowMessage(window, kWmSizing, kSizingBottomRight,
                    static_cast<int64_t>(reinterpret_cast<std::intptr_t>(&proposed)));
  record = FindWindow(window);
  if (record == nullptr) return;
  const int new_width = proposed.right - proposed.left - frame.left - frame.right;
  const int new_height = proposed.bottom - proposed.top - frame.top - frame.bottom;
  const ScreenRect corrected{record->client.left, record->client.top, record->client.left + new_width,
                             record->client.top + new_height};
  if (new_width != width || new_height != height) {
    MoveClient(*record, corrected);
  } else {
    record->client = corrected;
  }
  Post(window, kWmSize, kSizeRestored, PackPoint(new_width, new_height));
}

// The display that holds the middle of the window, else the first.
int DisplayOfWindow(const WindowRecord& record) {
  const int index = SDL_GetWindowDisplayIndex(record.sdl);
  return index < 0 ? 0 : index;
}

// Carries out a maximise: a window with a title bar is maximised by the window manager (it
// fills the display's usable part with the window manager's frame around it), one without
// covers its whole display at the desktop's mode. Once the window manager has done so, the
// window takes the place it was given; without a window manager, the place it asked for. True
// with the new client rectangle when the maximise is to be announced.
bool MaximiseWindow(WindowHandle window, ScreenRect* client) {
  WindowRecord* record = FindWindow(window);
  if (record == nullptr || record->maximised) return false;
  const bool by_system = record->system_maximise_pending;
  record->system_maximise_pending = false;
  const int display = DisplayOfWindow(*record);
  SDL_Rect bounds{}, usable{};
  if (SDL_GetDisplayBounds(display, &bounds) != 0) return false;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = bounds;
  const bool whole_display = record->look.caption == 0;
  record->restored = by_system ? record->before_system_maximise : record->client;
  record->maximised = true;
  if (!by_system) {
    if (whole_display) {
      SDL_SetWindowFullscreen(record->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      SDL_SetWindowResizable(record->sdl, SDL_TRUE);  // window managers maximise only resizable windows
      SDL_MaximizeWindow(record->sdl);
    }
  }
  const ScreenRect display_rect = RectOf(bounds), usable_rect = RectOf(usable);
  AwaitWindowManager(*record, [&](const ManagedPlacement& p) {
    if (whole_display) return p.full_screen && SameRect(p.client, display_rect);
    // Maximised, and the frame the window manager gives a maximised window placed around it.
    FrameExtents f{};
    return p.maximised && ReadFrameExtents(record->sdl, &f) &&
           SameRect(p.client, ScreenRect{usable_rect.left + f.left, usable_rect.top + f.top,
                                         usable_rect.right - f.right, usable_rect.bottom - f.bottom});
  });
  record->client = record->managed ? CurrentClient(*record) : whole_display ? display_rect : usable_rect;
  *client = record->client;
  return true;
}

// Carries out a restore: a maximised window goes back to where it was before; a minimised one
// is shown again. True with the new client rectangle when a maximised window was restored.
bool RestoreWindow(WindowHandle window, ScreenRect* client) {
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return false;
  record->system_restore_pending = false;
  if (!record->maximised) {
    if ((SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(record->sdl);
    return false;
  }
  record->maximised = false;
  if (record->look.fullscreen == 0) SDL_SetWindowFullscreen(record->sdl, 0);
  SDL_RestoreWindow(record->sdl);
  SDL_SetWindowResizable(record->sdl, record->look.resizable != 0 ? SDL_TRUE : SDL_FALSE);
  // The window manager puts the window back where it kept it first; then it goes where it was.
  AwaitWindowManager(*record, [](const ManagedPlacement& p) { return !p.maximised && !p.full_screen; });
  MoveClient(*record, record->restored);
  *client = record->client;
  return true;
}

// Where a window restored from minimised settles. A window manager that animates the window
// coming back shows it elsewhere for a while, so the X server is asked until the window is where
// it was before, or until it stays in one place for a while (a move the window manager carried
// out while the program did not look, between its last look and the minimise); a bounded number
// of times, a few milliseconds apart. Without a window manager, or when the window never settles
// within the bound, the place it had before.
constexpr int kRestoreSettleTries = 300;
constexpr int kRestoreStillReads = 30;  // 60 ms without a change: an animation has ended

ScreenRect SettledPlaceAfterMinimise(const WindowRecord& record) {
  if (!record.managed) return record.before_minimise;
  ScreenRect last{};
  int still = -1;
  for (int attempt = 0; attempt < kRestoreSettleTries; ++attempt) {
    ManagedPlacement p{};
    if (ReadManagedPlacement(record.sdl, &p) && !p.hidden) {
      if (SameRect(p.client, record.before_minimise)) return p.client;
      still = still >= 0 && SameRect(p.client, last) ? still + 1 : 0;
      if (still == kRestoreStillReads) return p.client;
      last = p.client;
    }
    SDL_PumpEvents();
    SDL_Delay(kSettleStepMilliseconds);
  }
  return record.before_minimise;
}

// The window manager changed the window by itself: maximised or restored it (its button, a
// double click on the title, a key, a request of another program), moved it, or sized it. A
// maximise or restore is told to the procedure as the system command a title-bar button sends,
// and carried out when that is dispatched; a new place is announced; a new size of a normal
// window is a drag of its frame. What the window manager keeps (the X server's answer) counts,
// not the event that reported it, which may be older.
void FollowWindowManager(WindowHandle window, WindowRecord& record) {
  ManagedPlacement p{};
  if (record.minimised || !ReadManagedPlacement(record.sdl, &p) || p.hidden) return;
  if (record.system_maximise_pending || record.system_restore_pending) return;
  if (p.maximised && !record.maximised && record.look.fullscreen == 0) {
    record.system_maximise_pending = true;
    record.before_system_maximise = record.client;
    Post(window, kWmSysCommand, kScMaximize, 0);
    return;
  }
  if (record.maximised && !p.maximised && !p.full_screen) {
    record.system_restore_pending = true;
    Post(window, kWmSysCommand, kScRestore, 0);
    return;
  }
  const ScreenRect& c = record.client;
  const bool moved = p.client.left != c.left || p.client.top != c.top;
  const int width = p.client.right - p.client.left, height = p.client.bottom - p.client.top;
  const bool sized = width != c.right - c.left || height != c.bottom - c.top;
  if (!moved && !sized) return;
  const bool refused = record.size_refused;
  record.size_refused = false;
  if (record.maximised || record.look.fullscreen != 0 || !sized || refused) {
    // Held by the window manager at its size (maximised or full screen, still settling, or
    // the size it gave in place of the one asked for), or only moved.
    record.client = p.client;
    if (moved) Post(window, kWmMove, 0, PackPoint(p.client.left, p.client.top));
    if (sized) Post(window, kWmSize, record.maximised ? kSizeMaximized : kSizeRestored, PackPoint(width, height));
    return;
  }
  if (moved) {
    record.client = {p.client.left, p.client.top, p.client.left + (c.right - c.left), p.client.top + (c.bottom - c.top)};
    Post(window, kWmMove, 0, PackPoint(p.client.left, p.client.top));
  }
  HandleResize(window, width, height);
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  WindowHandle window = FindBySdlId(event.windowID);
  if (window == 0) window = FirstWindow();
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: Post(window, kWmClose, 0, 0); return;
    // Activation is sent to the procedure at once, as the window system does while it is asked
    // for messages; it never passes through the queue.
    case SDL_WINDOWEVENT_FOCUS_GAINED: SendWindowMessage(window, kWmActivate, 1, 0); return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      SendWindowMessage(window, kWmActivate, 0, 0);
      SendWindowMessage(window, kWmActivateApp, 0, 0);
      return;
    case SDL_WINDOWEVENT_MINIMIZED:
      if (!record->minimised) {
        record->minimised = true;
        record->before_minimise = record->client;
      }
      Post(window, kWmSize, kSizeMinimized, 0);
      SendWindowMessage(window, kWmActivate, 0x10000, 0);  // inactive, minimised
      return;
    case SDL_WINDOWEVENT_EXPOSED: Post(window, kWmPaint, 0, 0); return;
    default: break;
  }
  if (event.event == SDL_WINDOWEVENT_RESTORED && record->minimised) {
    // Back from minimised: the window is where it was.
    record->minimised = false;
    const ScreenRect place = SettledPlaceAfterMinimise(*record);
    const bool moved = place.left != record->client.left || place.top != record->client.top;
    record->client = place;
    if (moved) Post(window, kWmMove, 0, PackPoint(place.left, place.top));
    Post(window, kWmSize, record->maximised ? kSizeMaximized : kSizeRestored,
         PackPoint(place.right - place.left, place.bottom - place.top));
    SendWindowMessage(window, kWmActivate, 1, 0);
    return;
  }
  if (record->managed) {
    if (event.event == SDL_WINDOWEVENT_MOVED || event.event == SDL_WINDOWEVENT_RESIZED ||
        event.event == SDL_WINDOWEVENT_MAXIMIZED || event.event == SDL_WINDOWEVENT_RESTORED)
      FollowWindowManager(window, *record);
    record = FindWindow(window);
    if (event.event == SDL_WINDOWEVENT_RESTORED && record != nullptr && !record->system_maximise_pending &&
        !record->system_restore_pending) {
      // Back from minimised: the window has its size again, and is active.
      const ScreenRect& c = record->client;
      Post(window, kWmSize, record->maximised ? kSizeMaximized : kSizeRestored,
           PackPoint(c.right - c.left, c.bottom - c.top));
      SendWindowMessage(window, kWmActivate, 1, 0);
    }
    return;
  }
  // Without a window manager the event says it all.
  const int w = record->client.right - record->client.left;
  const int h = record->client.bottom - record->client.top;
  switch (event.event) {
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (record->maximised || record->system_maximise_pending) break;
      record->system_maximise_pending = true;
      record->before_system_maximise = record->client;
      Post(window, kWmSysCommand, kScMaximize, 0);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      // Back from minimised, or restored from maximised by the window system.
      if (record->maximised && !record->system_restore_pending) {
        record->system_restore_pending = true;
        Post(window, kWmSysCommand, kScRestore, 0);
      } else {
        Post(window, kWmSize, record->maximised ? kSizeMaximized : kSizeRestored, PackPoint(w, h));
      }
      SendWindowMessage(window, kWmActivate, 1, 0);
      break;
    case SDL_WINDOWEVENT_MOVED:
      record->client = {event.data1, event.data2, event.data1 + w, event.data2 + h};
      Post(window, kWmMove, 0, PackPoint(event.data1, event.data2));
      break;
    case SDL_WINDOWEVENT_RESIZED:
      if (w == event.data1 && h == event.data2) break;
      if (record->maximised || record->look.fullscreen != 0) {
        record->client.right = record->client.left + event.data1;
        record->client.bottom = record->client.top + event.data2;
        Post(window, kWmSize, record->maximised ? kSizeMaximized : kSizeRestored, PackPoint(event.data1, event.data2));
      } else {
        HandleResize(window, event.data1, event.data2);
      }
      break;
    default: break;
  }
}

// The window a key, a mouse button, the wheel or a finger belongs to: the one the event names
// (the one with the keyboard focus, or under the mouse), else `fallback` when it names none of
// ours.
WindowHandle InputWindowOf(const SDL_Event& event, WindowHandle fallback) {
  uint32_t id = 0;
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = event.key.windowID; break;
    case SDL_MOUSEMOTION: id = event.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = event.button.windowID; break;
    case SDL_MOUSEWHEEL: id = event.wheel.windowID; break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: id = event.tfinger.windowID; break;
    case SDL_TEXTINPUT: id = event.text.windowID; break;
    default: break;
  }
  const WindowHandle window = id != 0 ? FindBySdlId(id) : 0;
  return window != 0 ? window : fallback;
}

void TranslateEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      platform_input::TranslateImeEvent(event);  // the input method follows the focus
      TranslateWindowEvent(event.window);
      return;
    case SDL_QUIT: {
      WindowHandle window = FirstWindow();
      if (window != 0) Post(window, kWmClose, 0, 0);
      return;
    }
    default: break;
  }
  const WindowHandle first = FirstWindow();
  if (first == 0) return;
  State& state = Get();
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) state.system_keys = SystemKeys(event.key.keysym.mod);
  if (event.type == SDL_TEXTINPUT && state.system_keys) {
    PostSystemCharacters(InputWindowOf(event, first), event.text.text);
    return;
  }
  if (TranslateTextEvent(first, event)) return;
  const WindowHandle window = InputWindowOf(event, first);
  switch (event.type) {
    case SDL_KEYDOWN: {
      const bool system = SystemKeys(event.key.keysym.mod);
      uint64_t key = VirtualKeyOf(event.key.keysym.sym);
      if (key != 0) Post(window, system ? kWmSysKeyDown : kWmKeyDown, key, 1);
      uint64_t typed = TypedControlOf(event.key);
      if (typed != 0) Post(window, system ? kWmSysChar : kWmChar, typed, 1);
      break;
    }
    case SDL_MOUSEMOTION: Post(window, kWmMouseMove, 0, PackPoint(event.motion.x, event.motion.y)); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      bool down = event.type == SDL_MOUSEBUTTONDOWN;
      uint32_t message = 0;
      if (event.button.button == SDL_BUTTON_LEFT) message = down ? kWmLButtonDown : kWmLButtonUp;
      if (event.button.button == SDL_BUTTON_RIGHT) message = down ? kWmRButtonDown : kWmRButtonUp;
      if (event.button.button == SDL_BUTTON_MIDDLE) message = down ? kWmMButtonDown : kWmMButtonUp;
      if (message != 0) Post(window, message, 0, PackPoint(event.button.x, event.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      if (event.wheel.y != 0) {
        auto delta = static_cast<uint16_t>(event.wheel.y * sign * kWheelDelta);
        Post(window, kWmMouseWheel, static_cast<uint64_t>(delta) << 16, 0);
      }
      if (event.wheel.x != 0) {
        auto delta = static_cast<uint16_t>(event.wheel.x * sign * kWheelDelta);
        Post(window, kWmMouseHWheel, static_cast<uint64_t>(delta) << 16, 0);
      }
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION: PostTouch(window, event.tfinger, false); break;
    case SDL_FINGERUP: PostTouch(window, event.tfinger, true); break;
    default: break;
  }
}

// Queues one message for each due timer that has none pending.
void PostDueTimers() {
  const uint32_t now = Milliseconds();
  for (auto& [key, timer] : Get().timers) {
    if (timer.pending || static_cast<int32_t>(now - timer.due) < 0) continue;
    timer.pending = true;
    timer.due = now + timer.period;
    Post(key.first, kWmTimer, key.second,
         static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(timer.procedure)));
  }
}

void DropTimerMessages(WindowHandle window, std::uint64_t id) {
  std::erase_if(Get().queue, [&](const WindowMessage& m) {
    return m.window == window && m.message == kWmTimer && (id == ~0ull || m.wparam == id);
  });
}

// SIGTERM and SIGINT. The first asks the program to close, as closing the window does, and
// starts a watch: a program that has not come back to its message pump within a second (held
// inside one frame), or that is still running five seconds later, ends there, but not while a
// write it must finish is under way (a save being written): that one is given until the write's
// limit after the signal, looked at every 20 ms, and the program ends as soon as it is done. A
// second signal ends it at once. Every save is renamed into place whole, so none is lost half
// written.
namespace end_signals {

volatile sig_atomic_t received = 0;
volatile sig_atomic_t close_posted = 0;
volatile sig_atomic_t pumped = 0;
volatile sig_atomic_t watch_seconds = 0;
// The window system runs; its pump has passed since (from the first pass to the window system's
// end); and whether it had, at the signal. A pump that had passed at the signal and has not come
// back a second later is held inside one frame. A signal that comes before the pump's first pass
// (the program still starting, however long its window and graphics take to start) is answered
// at that pass; only the five seconds' limit holds until then, and during the end.
volatile sig_atomic_t running = 0;
volatile sig_atomic_t pump_passed = 0;
volatile sig_atomic_t pump_passed_at_signal = 0;
constexpr int kWatchLimitSeconds = 5;
// What must not outlive a program that the watch or a second signal ends at once.
std::atomic<void (*)()> cleanup{nullptr};
// The write that must finish before the watch ends the program, and its limit after the signal.
std::atomic<int (*)()> writing{nullptr};
std::atomic<int> write_limit_seconds{0};
// The end is due; the watch waits only for the write in flight.
volatile sig_atomic_t ending = 0;
// The program is starting (StartingUp until StartedUp), and how long a start may go on after
// the signal.
std::atomic<int> starting{0};
volatile sig_atomic_t start_limit_seconds = 0;
volatile sig_atomic_t start_seconds = 0;
timespec signal_time{};
constexpr long kWriteLookMilliseconds = 20;

long MillisecondsSinceSignal() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - signal_time.tv_sec) * 1000 + (now.tv_nsec - signal_time.tv_nsec) / 1000000;
}

// The watch's next look, after the milliseconds (the same timer alarm() sets).
void LookAgainIn(long milliseconds) {
  itimerval next{};
  next.it_value.tv_sec = milliseconds / 1000;
  next.it_value.tv_usec = (milliseconds % 1000) * 1000;
  setitimer(ITIMER_REAL, &next, nullptr);
}

[[noreturn]] void EndAtOnce(int status) {
  if (void (*const clean)() = cleanup.load()) clean();
  _exit(status);
}

void OnWatch(int) {
  if (received == 0) return;
  if (ending == 0) {
    // The start's seconds and the end's are counted apart: the end's count, which StartedUp
    // sets to 0 on another thread than the one this alarm may come on, is only counted once the
    // start is seen over, and so never carries a second of the start.
    if (starting.load() != 0) {
      // Busy starting, not held: the close request waits for the start to end.
      start_seconds = start_seconds + 1;
      if (start_seconds < start_limit_seconds) {
        alarm(1);
        return;
      }
    } else {
      watch_seconds = watch_seconds + 1;
      // A full second of a running pump that has not come back.
      const bool held = pumped == 0 && pump_passed_at_signal != 0 && running != 0;
      if (!held && watch_seconds < kWatchLimitSeconds) {
        alarm(1);
        return;
      }
    }
    ending = 1;
  }
  int (*const in_flight)() = writing.load();
  if (in_flight != nullptr && in_flight() != 0 && MillisecondsSinceSignal() < write_limit_seconds.load() * 1000L) {
    LookAgainIn(kWriteLookMilliseconds);
    return;
  }
  EndAtOnce(128 + received);
}

void OnEnd(int signal) {
  if (received != 0) EndAtOnce(128 + signal);
  clock_gettime(CLOCK_MONOTONIC, &signal_time);
  received = signal;
  pump_passed_at_signal = running != 0 ? pump_passed : 0;
  alarm(1);
}

void Install() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // The watch's alarm comes every second on whichever thread takes it: a call it breaks into
  // goes on rather than failing with EINTR (a read of the game's data, a library's wait).
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnEnd;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnWatch;
  sigaction(SIGALRM, &action, nullptr);
}

// At each pump: the close request once a signal came, and the note that the pump was reached.
void AtPump() {
  pump_passed = 1;
  if (received == 0) return;
  if (close_posted == 0) {
    if (WindowHandle window = FirstWindow(); window != 0) {
      Post(window, kWmClose, 0, 0);
      close_posted = 1;
    }
  }
  pumped = 1;
}

}  // namespace end_signals

// Watches the windows for destruction from outside, and closes one destroyed as its close box
// would.
void CloseDestroyedWindows() {
  SDL_Window* windows[kWatchedWindowLimit] = {};
  WindowHandle handles[kWatchedWindowLimit] = {};
  int count = 0;
  for (const auto& [handle, record] : Get().windows) {
    if (record.sdl == nullptr || count == kWatchedWindowLimit) continue;
    windows[count] = record.sdl;
    handles[count++] = handle;
  }
  WatchWindows(windows, count);
  SDL_Window* destroyed = TakeDestroyedWindow(windows, count);
  for (int i = 0; i < count; ++i)
    if (windows[i] == destroyed) Post(handles[i], kWmClose, 0, 0);
}

void TranslatePendingEvents() {
  if (Get().init_count == 0) return;
  end_signals::AtPump();
  CloseDestroyedWindows();
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    TranslateEvent(event);
  }
  platform_input::PumpInputMethod();
}

void ReleaseSdlWindow(SDL_Window* sdl) {
  if (sdl == nullptr) return;
  ReadyDestroyedWindowForRelease(sdl);
  SDL_DestroyWindow(sdl);
}

uint32_t SdlFlagsOf(const WindowLook& look) {
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (look.caption == 0) flags |= SDL_WINDOW_BORDERLESS;
  if (look.resizable != 0) flags |= SDL_WINDOW_RESIZABLE;
  if (look.topmost != 0) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (look.fullscreen != 0) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  return flags;
}

}  // namespace window_system_detail

using namespace window_system_detail;

int IsHeadlessRun() {
  const char* forced = std::getenv("OSTEL_HEADLESS");
  if (forced != nullptr && forced[0] != 0 && std::strcmp(forced, "0") != 0) return 1;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && std::strcmp(driver, "dummy") == 0) return 1;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x == nullptr || x[0] == 0) && (wayland == nullptr || wayland[0] == 0) ? 1 : 0;
}

void DrawWindowsThroughEgl(bool egl) { SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, egl ? "1" : "0"); }

int InitializeWindowSystem() {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count > 0) {
    ++Get().init_count;
    return 0;
  }
  // With a display, only a real window system will do: a window nobody can see is a failure.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, IsHeadlessRun() != 0 ? "dummy" : "x11,wayland");
  // A click that activates a window is also a click in it (on a button of a second window, on
  // the game's own screen), as the desktop's windows take it.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return -1;
  // In place of the handlers the event subsystem installs, which only queue a quit event.
  end_signals::Install();
  end_signals::pump_passed = 0;
  end_signals::running = 1;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) InstallDestructionWatch();
  SDL_StartTextInput();
  StartTextInputMessages(SDL_GetCurrentVideoDriver());
  Get().init_count = 1;
  Get().cursor_count = 0;
  return 0;
}

void InstallEndSignalHandlers() { end_signals::Install(); }

void StartingUp(int limit_seconds) {
  end_signals::start_limit_seconds = limit_seconds;
  end_signals::start_seconds = 0;
  end_signals::starting.store(1);
}

void StartedUp() {
  if (end_signals::starting.load() == 0) return;
  // A signal that came during the start is answered from here: the watch's seconds count anew,
  // and the pump (which the start may have left for long) is not held. Both are set before the
  // start is marked over, which the watch reads first.
  end_signals::watch_seconds = 0;
  end_signals::pump_passed_at_signal = 0;
  end_signals::starting.store(0);
}

void SetEndAtOnceCleanup(void (*cleanup)()) { end_signals::cleanup.store(cleanup); }

void SetEndAtOnceDeferral(int (*writing)(), int limit_seconds) {
  end_signals::write_limit_seconds.store(limit_seconds);
  end_signals::writing.store(writing);
}

void TerminateWindowSystem() {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0 || --Get().init_count > 0) return;
  end_signals::running = 0;
  end_signals::pump_passed = 0;
  for (auto& [handle, record] : Get().windows) {
    ReleaseWindowDrawing(handle);
    ReleaseSdlWindow(record.sdl);
  }
  SettleWindowRequests();
  EndDestructionWatch();
  Get().windows.clear();
  Get().timers.clear();
  Get().queue.clear();
  Get().touches.clear();
  Get().fingers.clear();
  StopTextInputMessages();
  SDL_StopTextInput();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  Get().desktop_dpi = 0;  // the desktop's settings may change until the next start
}

const char* GetVideoDriverName() {
  std::lock_guard lock(Get().mutex);
  const char* name = Get().init_count > 0 ? SDL_GetCurrentVideoDriver() : nullptr;
  return name != nullptr ? name : "";
}

int GetClassLockPath(const char16_t* class_name, char* buffer, std::size_t size) {
  const char* folder = std::getenv("OSTEL_LOCK_DIR");
  if (folder == nullptr || folder[0] == 0) folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  // A digest, so that a name of any length gives a file name the file system takes.
  const std::string digest = Sha256Hex(ToUtf8(class_name));
  if (digest.empty()) return -1;
  const std::string name = std::string(folder) + "/ostel-window-" + digest + ".lock";
  if (name.size() + 1 > size) return -1;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

int RegisterWindowClass(const char16_t* class_name, WindowProcedure procedure) {
  std::lock_guard lock(Get().mutex);
  if (class_name == nullptr || Get().classes.count(class_name) != 0) return -1;
  char path[4096];
  if (GetClassLockPath(class_name, path, sizeof path) != 0) return -1;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  Get().classes[class_name] = {procedure, fd};
  return 0;
}

int UnregisterWindowClass(const char16_t* class_name) {
  std::lock_guard lock(Get().mutex);
  if (class_name == nullptr) return -1;
  auto found = Get().classes.find(class_name);
  if (found == Get().classes.end()) return -1;
  // The file stays: removing it could let two later programs lock two different files.
  flock(found->second.lock_fd, LOCK_UN);
  close(found->second.lock_fd);
  Get().classes.erase(found);
  return 0;
}

WindowHandle FindClassWindow(const char16_t* class_name) {
  std::lock_guard lock(Get().mutex);
  if (class_name == nullptr) return 0;
  for (auto& [handle, record] : Get().windows) {
    if (record.class_name == class_name) return handle;
  }
  return 0;
}

int WindowClassInUse(const char16_t* class_name) {
  if (FindClassWindow(class_name) != 0) return 1;
  std::lock_guard lock(Get().mutex);
  if (class_name == nullptr || Get().classes.count(class_name) != 0) return 0;
  char path[4096];
  if (GetClassLockPath(class_name, path, sizeof path) != 0) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int held = flock(fd, LOCK_SH | LOCK_NB) != 0 ? 1 : 0;
  close(fd);
  return held;
}

WindowHandle CreateClassWindow(const char16_t* class_name, const char16_t* title,
                               const WindowLook& look, const ScreenRect& client) {
  WindowHandle handle = 0;
  {
    std::lock_guard lock(Get().mutex);
    if (Get().init_count == 0 || class_name == nullptr || Get().classes.count(class_name) == 0)
      return 0;
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    SDL_Window* sdl = nullptr;
    // With a display, every window is made able to carry OpenGL: the drawing contexts draw
    // with it there, and a window made without would be made anew by them, which loses the
    // first key pressed in it.
    if (Get().gl_windows != 0 || IsHeadlessRun() == 0)
      sdl = SDL_CreateWindow(ToUtf8(title).c_str(), client.left, client.top, width, height,
                             SdlFlagsOf(look) | SDL_WINDOW_OPENGL);
    if (sdl == nullptr)
      sdl = SDL_CreateWindow(ToUtf8(title).c_str(), client.left, client.top, width, height,
                             SdlFlagsOf(look));
    if (sdl == nullptr) return 0;
    handle = Get().next_handle++;
    WindowRecord& record = Get().windows[handle];
    record.sdl = sdl;
    record.class_name = class_name;
    record.look = look;
    record.client = {client.left, client.top, client.left + width, client.top + height};
    record.managed = IsManagedWindow(sdl);
  }
  SendWindowMessage(handle, kWmCreate, 0, 0);
  return handle;
}

int DestroyClassWindow(WindowHandle window) {
  if (FindWindow(window) == nullptr) return -1;
  SendWindowMessage(window, kWmDestroy, 0, 0);
  bool input_method_on = false;
  {
    std::lock_guard lock(Get().mutex);
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    input_method_on = record->input_method_on;
    ReleaseWindowDrawing(window);
    ReleaseSdlWindow(record->sdl);
    SettleWindowRequests();
    Get().windows.erase(window);
    std::erase_if(Get().timers, [window](const auto& t) { return t.first.first == window; });
    // Messages still queued for the window have no receiver any more.
    std::erase_if(Get().queue, [window](const WindowMessage& m) { return m.window == window; });
  }
  // The input method switched on for the window serves no window once it is gone.
  if (input_method_on) platform_input::SetImeAssociated(0);
  return 0;
}

int EnableWindowInputMethod(WindowHandle window, int enable) {
  bool before = false;
  {
    std::lock_guard lock(Get().mutex);
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return -1;
    before = record->input_method_on || platform_input::GetImeAssociated() != 0;
    record->input_method_on = enable != 0;
  }
  // Outside the lock: the input method tells the window of its open status at once.
  platform_input::SetImeAssociated(enable != 0 ? 1 : 0);
  return before ? 1 : 0;
}

int AcceptDroppedFiles(WindowHandle window, int accept) {
  SDL_Window* sdl = SdlWindowOf(window);
  if (sdl == nullptr) return -1;
  // The video layer offers its windows as drop targets while any drop event is wanted, and
  // takes the offer back from every window when none is.
  const int state = accept != 0 ? SDL_ENABLE : SDL_DISABLE;
  for (const Uint32 type : {SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPBEGIN, SDL_DROPCOMPLETE}) SDL_EventState(type, state);
  return 0;
}

int IsWindowAlive(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  return FindWindow(window) != nullptr ? 1 : 0;
}

int ShowClassWindow(WindowHandle window, int maximised) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  SDL_ShowWindow(record->sdl);
  if (maximised != 0) SDL_MaximizeWindow(record->sdl);
  return 0;
}

int SetWindowLook(WindowHandle window, const WindowLook& look) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  // A window maximised without a title bar covers its display, as it did when it was maximised.
  const bool cover = look.fullscreen != 0 || (record->maximised && look.caption == 0);
  const bool covers = (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
  const bool framed = look.caption != 0 && !cover;
  const bool was_framed = record->look.caption != 0 && !covers;
  if (cover != covers) SDL_SetWindowFullscreen(record->sdl, cover ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_SetWindowBordered(record->sdl, look.caption != 0 ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(record->sdl, look.resizable != 0 || record->maximised ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(record->sdl, look.topmost != 0 ? SDL_TRUE : SDL_FALSE);
  record->look = look;
  // A shown window whose frame comes or goes has the frame of its new look once the window
  // manager has drawn it, so that what is placed next is measured with that frame.
  if (framed != was_framed && (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_SHOWN) != 0) {
    AwaitWindowManager(*record, [&](const ManagedPlacement&) {
      FrameExtents f{};
      return ReadFrameExtents(record->sdl, &f) && (f.left + f.top + f.right + f.bottom > 0) == framed;
    });
  }
  return 0;
}

int SetWindowTitle(WindowHandle window, const char16_t* title) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  SDL_SetWindowTitle(record->sdl, ToUtf8(title).c_str());
  return 0;
}

int PlaceWindow(WindowHandle window, int left, int top, int width, int height) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  const ScreenRect wanted{left, top, left + std::max(width, 1), top + std::max(height, 1)};
  // A maximised window keeps the place the window system gave it until it is restored; another
  // place asked for is where the restore takes it.
  if (record->maximised) {
    if (!SameRect(wanted, record->client)) record->restored = wanted;
    return 0;
  }
  MoveClient(*record, wanted);
  return 0;
}

void window_system_detail::KeepWindowPlacement(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return;
  record->managed = IsManagedWindow(record->sdl);
  if (!record->managed || record->maximised || record->look.fullscreen != 0) return;
  // A window made anew is placed by the window manager as it likes: it goes back where it was.
  if (!SameRect(CurrentClient(*record), record->client)) MoveClient(*record, record->client);
}

void SetGlCapableWindows(int on) {
  std::lock_guard lock(Get().mutex);
  Get().gl_windows = on != 0 ? 1 : 0;
}

void* NativeWindowOf(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  return record != nullptr ? record->sdl : nullptr;
}

int ConfineCursor(WindowHandle window, const ScreenRect* rect) {
  ScreenRect client{};
  if (GetWindowClientRect(window, &client) != 0) return -1;
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(window));
  if (sdl == nullptr) return -1;
  if (rect == nullptr) return SDL_SetWindowMouseRect(sdl, nullptr) == 0 ? 0 : -1;
  // The window's own coordinates, cut to its client area.
  const int left = std::max(rect->left - client.left, 0);
  const int top = std::max(rect->top - client.top, 0);
  const int right = std::min(rect->right - client.left, client.right - client.left);
  const int bottom = std::min(rect->bottom - client.top, client.bottom - client.top);
  const SDL_Rect area{left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  return SDL_SetWindowMouseRect(sdl, &area) == 0 ? 0 : -1;
}

int GetCursorConfinement(WindowHandle window, ScreenRect* rect) {
  ScreenRect client{};
  if (GetWindowClientRect(window, &client) != 0) return 0;
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(window));
  const SDL_Rect* area = sdl != nullptr ? SDL_GetWindowMouseRect(sdl) : nullptr;
  if (area == nullptr) return 0;
  *rect = ScreenRect{client.left + area->x, client.top + area->y, client.left + area->x + area->w,
                     client.top + area->y + area->h};
  return 1;
}

int IsGlCapableWindow(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  return record != nullptr && (SDL_GetWindowFlags(record->sdl) & SDL_WINDOW_OPENGL) != 0 ? 1 : 0;
}

int RaiseClassWindow(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  SDL_RaiseWindow(record->sdl);
  return 0;
}

int SetWindowTopmost(WindowHandle window, int topmost) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  SDL_SetWindowAlwaysOnTop(record->sdl, topmost != 0 ? SDL_TRUE : SDL_FALSE);
  // The library only rewrites the window's state hint, which a window manager reads when the
  // window is shown and ignores after: a shown window is asked for the change.
  if (record->managed) RequestAboveState(record->sdl, topmost != 0);
  record->look.topmost = topmost != 0 ? 1 : 0;
  return 0;
}

int MinimiseWindow(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  if (record->minimised) return 0;
  record->minimised = true;
  record->before_minimise = record->client;
  SDL_MinimizeWindow(record->sdl);
  Post(window, kWmSize, kSizeMinimized, 0);
  return 0;
}

int FillWindowClientArea(WindowHandle window, std::uint32_t rgb) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr) return -1;
  int width = 0, height = 0;
  SDL_GetWindowSize(record->sdl, &width, &height);
  return FillWindowArea(record->sdl, 0, 0, width, height, rgb) ? 0 : -1;
}

int GetWindowClientRect(WindowHandle window, ScreenRect* rect) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr || rect == nullptr) return -1;
  *rect = record->client;
  return 0;
}

void AdjustClientToWindow(WindowHandle window, ScreenRect* rect, const WindowLook& look) {
  if (rect == nullptr || look.caption == 0 || look.fullscreen != 0) return;
  std::lock_guard lock(Get().mutex);
  FrameExtents frame{};
  if (!FramedLookExtents(FindWindow(window), &frame)) return;
  rect->left -= frame.left;
  rect->top -= frame.top;
  rect->right += frame.right;
  rect->bottom += frame.bottom;
}

int GetWindowFrameRect(WindowHandle window, ScreenRect* rect) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  if (record == nullptr || rect == nullptr) return -1;
  *rect = record->client;
  FrameExtents frame{};
  if (record->managed && record->look.caption != 0 && ReadFrameExtents(record->sdl, &frame)) {
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
  }
  return 0;
}

int PeekWindowMessage(WindowMessage* message, WindowHandle filter, int remove) {
  return PeekWindowMessageOfId(message, filter, 0, remove);
}

int PeekWindowMessageOfId(WindowMessage* message, WindowHandle filter, std::uint32_t id, int remove) {
  std::lock_guard lock(Get().mutex);
  TranslatePendingEvents();
  PostDueTimers();
  auto& queue = Get().queue;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    bool matches = filter == 0 || (filter == static_cast<WindowHandle>(-1) ? it->window == 0
                                                                           : it->window == filter);
    if (!matches || (id != 0 && it->message != id)) continue;
    if (message != nullptr) *message = *it;
    if (remove != 0) queue.erase(it);
    return 1;
  }
  return 0;
}

int PostWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                      std::int64_t lparam) {
  std::lock_guard lock(Get().mutex);
  if (window != 0 && FindWindow(window) == nullptr) return -1;
  Post(window, message, wparam, lparam);
  return 0;
}

int PostQuitMessage(int code) {
  std::lock_guard lock(Get().mutex);
  Post(0, kWmQuit, static_cast<std::uint64_t>(code), 0);
  return 0;
}

std::int64_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                               std::int64_t lparam) {
  WindowProcedure procedure = nullptr;
  {
    std::lock_guard lock(Get().mutex);
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    auto found = Get().classes.find(record->class_name);
    if (found != Get().classes.end()) procedure = found->second.procedure;
  }
  if (procedure == nullptr) return DefaultWindowProcedure(window, message, wparam, lparam);
  return procedure(window, message, wparam, lparam);
}

std::int64_t DispatchWindowMessage(const WindowMessage& message) {
  if (message.window == 0) return 0;
  // The text services' events, reached in the queue's order, go to their sink.
  if (message.message == platform_input::kWmTextServicesEvents) {
    platform_input::RunTextServicesEvents(message.wparam);
    return 0;
  }
  if (message.message == kWmTimer) {
    TimerProcedure procedure = nullptr;
    {
      std::lock_guard lock(Get().mutex);
      auto found = Get().timers.find({message.window, message.wparam});
      if (found == Get().timers.end()) return 0;  // killed since it was queued
      found->second.pending = false;
      procedure = found->second.procedure;
    }
    if (procedure != nullptr) {
      procedure(message.window, kWmTimer, message.wparam, Milliseconds());
      return 0;
    }
  }
  return SendWindowMessage(message.window, message.message, message.wparam, message.lparam);
}

int IsDialogMessage(WindowHandle dialog, const WindowMessage& message) {
  if (dialog == 0 || message.window != dialog || IsWindowAlive(dialog) == 0) return 0;
  DispatchWindowMessage(message);
  return 1;
}

std::int64_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                                    std::int64_t lparam) {
  if (message == kWmClose) DestroyClassWindow(window);
  {
    std::lock_guard lock(Get().mutex);
    ++Get().default_procedure_calls[message];
  }
  // The input method shows those of its own windows that the window lets it show.
  if (message == platform_input::kWmImeSetContext) platform_input::SetImeOwnWindows(lparam);
  if (message == kWmSysCommand) {
    const std::uint64_t command = wparam & 0xFFF0;
    ScreenRect client{};
    bool announce = false;
    {
      std::lock_guard lock(Get().mutex);
      if (command == kScMaximize) announce = MaximiseWindow(window, &client);
      if (command == kScRestore) announce = RestoreWindow(window, &client);
    }
    // The new size is sent before the command returns, so that whatever the caller does next
    // finds the window maximised or restored.
    if (announce)
      SendWindowMessage(window, kWmSize, command == kScMaximize ? kSizeMaximized : kSizeRestored,
                        PackPoint(client.right - client.left, client.bottom - client.top));
  }
  return 0;
}

int CountDefaultProcedureCalls(std::uint32_t message) {
  std::lock_guard lock(Get().mutex);
  const auto found = Get().default_procedure_calls.find(message);
  return found == Get().default_procedure_calls.end() ? 0 : found->second;
}

int IsWindowMaximised(WindowHandle window) {
  std::lock_guard lock(Get().mutex);
  WindowRecord* record = FindWindow(window);
  return record != nullptr && record->maximised ? 1 : 0;
}

int GetTouchPoints(std::int64_t touch, int count, TouchPoint* points) {
  std::lock_guard lock(Get().mutex);
  auto found = Get().touches.find(touch);
  if (found == Get().touches.end() || points == nullptr || count < 0) return 0;
  int n = std::min<int>(count, static_cast<int>(found->second.points.size()));
  for (int i = 0; i < n; ++i) points[i] = found->second.points[i];
  return 1;
}

int CloseTouchPoints(std::int64_t touch) {
  std::lock_guard lock(Get().mutex);
  return Get().touches.erase(touch) != 0 ? 0 : -1;
}

int ShowCursorCount(int show) {
  std::lock_guard lock(Get().mutex);
  Get().cursor_count += show != 0 ? 1 : -1;
  if (Get().init_count > 0) SDL_ShowCursor(Get().cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return Get().cursor_count;
}

void RemoveCursorShape() {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count > 0) SDL_ShowCursor(SDL_DISABLE);
}

namespace window_system_detail {

// Whether the pointer moves on a desktop of its own. The headless driver has none: its pointer
// only ever lies over a window, so its place on the screen is that window's client origin plus
// its place in the window.
bool PointerOnDesktop() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// The window the headless pointer lies over: the one that has it, else the first.
WindowRecord* WindowUnderHeadlessPointer() {
  SDL_Window* focus = SDL_GetMouseFocus();
  WindowHandle window = focus != nullptr ? FindBySdlId(SDL_GetWindowID(focus)) : 0;
  return FindWindow(window != 0 ? window : FirstWindow());
}

}  // namespace window_system_detail

int GetCursorScreenPosition(int* x, int* y) {
  int gx = 0, gy = 0;
  {
    std::lock_guard lock(Get().mutex);
    if (Get().init_count > 0) {
      if (PointerOnDesktop()) {
        // The video layer's own answer is what it last heard of the pointer's device, which a
        // pointer moved by another program (a remote desktop, a tool) need not tell it: the X
        // server is asked, and the video layer only where there is no X window to ask through.
        const WindowRecord* first = FindWindow(FirstWindow());
        if (first == nullptr || !QueryPointerOnDisplay(first->sdl, &gx, &gy)) SDL_GetGlobalMouseState(&gx, &gy);
      } else {
        SDL_GetMouseState(&gx, &gy);
        if (const WindowRecord* record = WindowUnderHeadlessPointer()) {
          gx += record->client.left;
          gy += record->client.top;
        }
      }
    }
  }
  if (x != nullptr) *x = gx;
  if (y != nullptr) *y = gy;
  return 0;
}

int SetCursorScreenPosition(int x, int y) {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0) return -1;
  if (PointerOnDesktop()) return SDL_WarpMouseGlobal(x, y) == 0 ? 0 : -1;
  // Headless: the pointer goes over the window that holds the point, else over the first.
  WindowRecord* record = nullptr;
  for (auto& [handle, r] : Get().windows) {
    if (record == nullptr || (x >= r.client.left && x < r.client.right && y >= r.client.top && y < r.client.bottom))
      record = &r;
  }
  if (record == nullptr || record->sdl == nullptr) return -1;
  SDL_WarpMouseInWindow(record->sdl, x - record->client.left, y - record->client.top);
  return 0;
}

int GetDisplayCount() {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0) return 0;
  int count = SDL_GetNumVideoDisplays();
  return count < 0 ? 0 : count;
}

int GetDisplayInfo(int index, DisplayInfo* info) {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0 || info == nullptr) return -1;
  SDL_Rect bounds, usable;
  SDL_DisplayMode mode;
  if (SDL_GetDisplayBounds(index, &bounds) != 0 || SDL_GetDesktopDisplayMode(index, &mode) != 0)
    return -1;
  if (SDL_GetDisplayUsableBounds(index, &usable) != 0) usable = bounds;
  info->bounds = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
  info->usable = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
  int bits = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
  if (SDL_BYTESPERPIXEL(mode.format) == 4) bits = 32;
  if (Get().forced_color_bits != 0) bits = Get().forced_color_bits;
  info->color_bits = bits;
  info->refresh_rate = mode.refresh_rate;
  // The desktop's logical scale, not the screen's physical density (which would enlarge
  // windows on unscaled desktops).
  info->dpi_x = info->dpi_y = Get().forced_dpi != 0 ? Get().forced_dpi : DesktopDpi();
  return 0;
}

int GetDisplayName(int index, char* buffer, std::size_t size) {
  std::lock_guard lock(Get().mutex);
  if (buffer == nullptr || size == 0) return -1;
  buffer[0] = 0;
  if (Get().init_count == 0) return -1;
  const char* name = SDL_GetDisplayName(index);
  if (name == nullptr) return -1;
  std::snprintf(buffer, size, "%s", name);
  return 0;
}

int GetDisplayModeCount(int index) {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0) return -1;
  int count = SDL_GetNumDisplayModes(index);
  return count < 0 ? -1 : count;
}

int GetDisplayMode(int index, int mode, DisplayMode* out) {
  std::lock_guard lock(Get().mutex);
  SDL_DisplayMode m;
  if (Get().init_count == 0 || out == nullptr || SDL_GetDisplayMode(index, mode, &m) != 0)
    return -1;
  int bits = static_cast<int>(SDL_BITSPERPIXEL(m.format));
  if (SDL_BYTESPERPIXEL(m.format) == 4) bits = 32;
  *out = {m.w, m.h, bits, m.refresh_rate};
  return 0;
}

int SetWindowTimer(WindowHandle window, std::uint64_t id, std::uint32_t period_ms,
                   TimerProcedure procedure) {
  std::lock_guard lock(Get().mutex);
  if (FindWindow(window) == nullptr) return -1;
  TimerRecord& timer = Get().timers[{window, id}];
  timer.period = period_ms;
  timer.due = Milliseconds() + period_ms;
  timer.procedure = procedure;
  timer.pending = false;
  DropTimerMessages(window, id);
  return 0;
}

int KillWindowTimer(WindowHandle window, std::uint64_t id) {
  std::lock_guard lock(Get().mutex);
  if (Get().timers.erase({window, id}) == 0) return -1;
  DropTimerMessages(window, id);
  return 0;
}

int TaskBarFromUsableBounds(const ScreenRect& b, const ScreenRect& u, ScreenRect* rect) {
  int sides = (u.left > b.left) + (u.top > b.top) + (u.right < b.right) + (u.bottom < b.bottom);
  if (sides != 1 || rect == nullptr) return -1;
  *rect = b;
  if (u.left > b.left) rect->right = u.left;
  if (u.top > b.top) rect->bottom = u.top;
  if (u.right < b.right) rect->left = u.right;
  if (u.bottom < b.bottom) rect->top = u.bottom;
  return 0;
}

int FindTaskBarRect(int index, ScreenRect* rect) {
  DisplayInfo info;
  if (GetDisplayInfo(index, &info) != 0) return -1;
  return TaskBarFromUsableBounds(info.bounds, info.usable, rect);
}

void SetDesktopColorBitsForTest(int bits) {
  std::lock_guard lock(Get().mutex);
  Get().forced_color_bits = bits;
}

int DesktopDpiFromSettings(const char* gdk_scale, const char* x_resources) {
  if (gdk_scale != nullptr && gdk_scale[0] != 0) {
    char* end = nullptr;
    const long scale = std::strtol(gdk_scale, &end, 10);
    if (*end == 0 && scale >= 1 && scale <= 16) return static_cast<int>(96 * scale);
  }
  // One "name:\tvalue" entry per line; the entry that names Xft.dpi exactly.
  const char* line = x_resources != nullptr ? x_resources : "";
  while (*line != 0) {
    const char* end = std::strchr(line, '\n');
    const std::string entry(line, end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line));
    const size_t colon = entry.find(':');
    if (colon != std::string::npos && entry.compare(0, colon, "Xft.dpi") == 0) {
      char* rest = nullptr;
      const double dpi = std::strtod(entry.c_str() + colon + 1, &rest);
      while (*rest == ' ' || *rest == '\t') ++rest;
      if (*rest == 0 && dpi >= 24 && dpi <= 96 * 16) return static_cast<int>(std::lround(dpi));
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return 96;
}

void SetDesktopSettingsForTest(const char* gdk_scale, const char* x_resources) {
  std::lock_guard lock(Get().mutex);
  Get().settings_injected = gdk_scale != nullptr || x_resources != nullptr;
  Get().injected_has_gdk_scale = gdk_scale != nullptr;
  Get().injected_gdk_scale = gdk_scale != nullptr ? gdk_scale : "";
  Get().injected_x_resources = x_resources != nullptr ? x_resources : "";
  Get().desktop_dpi = 0;
}

void SetDisplayDpiForTest(int dpi) {
  std::lock_guard lock(Get().mutex);
  Get().forced_dpi = dpi;
}

int SetScreenSaverEnabled(int enabled) {
  std::lock_guard lock(Get().mutex);
  if (Get().init_count == 0) return -1;
  if (enabled != 0) SDL_EnableScreenSaver(); else SDL_DisableScreenSaver();
  return 0;
}

int ReadClipboardUtf16(char16_t* buffer, std::size_t units) {
  std::lock_guard lock(Get().mutex);
  if (Get().clipboard_broken != 0) return -1;
  std::u16string text;
  if (IsHeadlessRun() != 0 || Get().init_count == 0) {
    text = Get().local_clipboard;
    if (text.empty()) return -1;
  } else {
    if (SDL_HasClipboardText() != SDL_TRUE) return -1;
    char* utf8 = SDL_GetClipboardText();
    if (utf8 == nullptr) return -1;
    text = ToUtf16(utf8);
    SDL_free(utf8);
  }
  if (buffer != nullptr && units > 0) {
    std::size_t n = std::min(units - 1, text.size());
    std::memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  return static_cast<int>(text.size() + 1);
}

int WriteClipboardUtf16(const char16_t* text) {
  std::lock_guard lock(Get().mutex);
  if (Get().clipboard_broken != 0 || text == nullptr) return -1;
  if (IsHeadlessRun() != 0 || Get().init_count == 0) {
    Get().local_clipboard = text;
    return 0;
  }
  return SDL_SetClipboardText(ToUtf8(text).c_str()) == 0 ? 0 : -1;
}

void SetClipboardBrokenForTest(int broken) {
  std::lock_guard lock(Get().mutex);
  Get().clipboard_broken = broken;
}

// How long a message box with no event to take waits before it looks again.
constexpr int kMessageBoxPollMs = 10;

int ShowMessageBox(const char16_t* text, const char16_t* caption) {
  const std::string body = ToUtf8(text), title = ToUtf8(caption);
  // The text goes to standard error too, where it reads whatever the window system shows.
  std::fprintf(stderr, "[%s] %s\n", title.c_str(), body.c_str());
  if (IsHeadlessRun() != 0) return 0;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return -1;
  const MessageBoxPicture picture = DrawMessageBoxPicture(body);
  SDL_Window* box = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture.width,
                                     picture.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
  SDL_Renderer* renderer = box != nullptr ? SDL_CreateRenderer(box, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  // Watched from before it is shown, and once its drawing is set up (which may make its X window
  // anew): the box destroyed from outside (a tool, the session's end) is closed as its button
  // closes it, the X server's note of the destruction coming as a window-system event, and the
  // errors about the gone window done with.
  const bool watched = renderer != nullptr && WatchMessageBox(box);
  const Uint8 window_system_events = SDL_EventState(SDL_SYSWMEVENT, watched ? SDL_ENABLE : SDL_QUERY);
  SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                                 SDL_TEXTUREACCESS_STATIC, picture.width,
                                                                 picture.height)
                                             : nullptr;
  int result = -1;
  bool destroyed = false;
  if (texture != nullptr &&
      SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), picture.width * 4) == 0) {
    const Uint32 id = SDL_GetWindowID(box);
    // The box's close is the box's: it asks the program to end no more than its button does,
    // even where the box is the program's only window.
    const char* const quit_hint = SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    const std::string quit_on_last_close = quit_hint != nullptr ? quit_hint : "";
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_ShowWindow(box);
    SDL_RaiseWindow(box);
    // Events of other windows wait until the box is gone, as their messages wait behind a
    // modal box.
    std::vector<SDL_Event> others;
    bool shown = false, done = false;
    while (!done) {
      // An end signal closes the box as its button does (the program then ends on its own way,
      // where the signal's watch would otherwise wait out the whole start's limit behind it).
      if (end_signals::received != 0) break;
      if (!shown && !destroyed) {
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        shown = true;
      }
      // Looks for events in short steps rather than waiting on the video layer: a destruction an
      // X error told of is seen too, and the video layer's wait would wake itself through the
      // window, which may be gone (an error it reads only when it ends, with no handler of ours).
      SDL_Event event;
      const bool got = SDL_PollEvent(&event) != 0;
      if (watched && IsMessageBoxDestroyed(box, got ? &event : nullptr)) {
        destroyed = done = true;
        break;
      }
      if (!got) {
        SDL_Delay(kMessageBoxPollMs);
        continue;
      }
      switch (event.type) {
        case SDL_SYSWMEVENT:
          // Only where something else of the program asked for them.
          if (window_system_events == SDL_ENABLE) others.push_back(event);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.windowID != id) {
            others.push_back(event);
          } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            done = true;
          } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            shown = false;
          }
          break;
        case SDL_KEYDOWN: {
          const SDL_Keycode key = event.key.keysym.sym;
          if (event.key.windowID != id) others.push_back(event);
          else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE) done = true;
          break;
        }
        case SDL_MOUSEBUTTONUP:
          if (event.button.windowID != id) {
            others.push_back(event);
          } else if (event.button.button == SDL_BUTTON_LEFT && event.button.x >= picture.button_left &&
                     event.button.x < picture.button_right && event.button.y >= picture.button_top &&
                     event.button.y < picture.button_bottom) {
            done = true;
          }
          break;
        case SDL_QUIT:
          others.push_back(event);
          done = true;
          break;
        default:
          if (event.type != SDL_KEYUP && event.type != SDL_MOUSEMOTION && event.type != SDL_MOUSEBUTTONDOWN &&
              event.type != SDL_TEXTINPUT)
            others.push_back(event);
          break;
      }
    }
    if (quit_hint != nullptr) SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, quit_on_last_close.c_str());
    else SDL_ResetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    if (!others.empty()) SDL_PeepEvents(others.data(), static_cast<int>(others.size()), SDL_ADDEVENT, 0, 0);
    result = 0;
  }
  if (texture != nullptr) SDL_DestroyTexture(texture);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  if (box != nullptr) {
    if (destroyed) ReadyDestroyedWindowForRelease(box);
    SDL_DestroyWindow(box);
  }
  if (watched) {
    SDL_EventState(SDL_SYSWMEVENT, window_system_events);
    EndMessageBoxWatch();
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  return result;
}

}  // namespace platform
