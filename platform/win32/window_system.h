#pragma once
// The window-system stand-in: one top-level window, its messages, the cursor, the displays,
// the clipboard and message boxes, over SDL2.
//
// The window is driven the way the media layer expects of a desktop window system: events of
// the window system become messages in a per-thread queue, and dispatching a message calls the
// procedure registered with the window's class. Window classes are exclusive between
// processes: registering one takes a lock file named after the class, so a second program
// with the same class name finds the first.
//
// Headless (OSTEL_HEADLESS set to anything but "0", SDL_VIDEODRIVER=dummy, or no display at
// all) the dummy video driver is used, message boxes print to standard error and return at
// once, and the clipboard is a buffer of this process.
#include <cstddef>
#include <cstdint>

namespace platform {

using WindowHandle = std::uintptr_t;  // 0: no window
using WindowProcedure = std::int64_t (*)(WindowHandle window, std::uint32_t message,
                                         std::uint64_t wparam, std::int64_t lparam);

struct WindowMessage {
  WindowHandle window;  // 0 for a thread message
  std::uint32_t message;
  std::uint64_t wparam;
  std::int64_t lparam;
};

struct ScreenRect {
  int left, top, right, bottom;
};

// Messages that the stand-in produces or understands.
inline constexpr std::uint32_t kWmCreate = 0x1, kWmDestroy = 0x2, kWmMove = 0x3, kWmSize = 0x5,
                               kWmActivate = 0x6, kWmPaint = 0xF, kWmClose = 0x10,
                               kWmQuit = 0x12, kWmActivateApp = 0x1C, kWmSetCursor = 0x20,
                               kWmKeyDown = 0x100, kWmSysKeyDown = 0x104, kWmTimer = 0x113, kWmChar = 0x102, kWmSysChar = 0x106,
                               kWmSysCommand = 0x112, kWmMouseMove = 0x200,
                               kWmLButtonDown = 0x201, kWmLButtonUp = 0x202,
                               kWmRButtonDown = 0x204, kWmRButtonUp = 0x205,
                               kWmMButtonDown = 0x207, kWmMButtonUp = 0x208,
                               kWmMouseWheel = 0x20A, kWmMouseHWheel = 0x20E, kWmSizing = 0x214,
                               kWmTouch = 0x240;
inline constexpr std::uint64_t kSizeRestored = 0, kSizeMinimized = 1, kSizeMaximized = 2;
// System commands (kWmSysCommand's wparam, low four bits aside) that the default procedure
// carries out.
inline constexpr std::uint64_t kScMaximize = 0xF030, kScRestore = 0xF120;
inline constexpr std::uint64_t kSizingBottomRight = 8;
inline constexpr int kWheelDelta = 120;

// Packs two signed 16-bit values as a message parameter does (low word x, high word y).
inline std::int64_t PackPoint(int x, int y) {
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                   static_cast<std::uint32_t>(x & 0xFFFF));
}
inline int LowWordSigned(std::int64_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }
inline int HighWordSigned(std::int64_t value) {
  return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

// ---- The window system as a whole ----------------------------------------------------------

int IsHeadlessRun();
// How OpenGL reaches the windows on X, chosen before the first window is made (later calls
// change nothing): through EGL (true) or GLX (false, the default). Mesa's GLX loader for its
// software rasteriser takes a window's size from a geometry request without looking at the
// answer: once another program has destroyed the window (which the destruction watch lets the
// program live through), the request fails, the rasteriser sizes its buffers from whatever the
// stack held and draws past their end; EGL's loader checks the answer. The software path draws
// into its window on every frame and asks for EGL. EGL's loader sends each frame to the X
// server through its socket where GLX's shares memory with it, which makes a full-screen window
// several times slower to show: the devices, which draw into pictures of their own and show
// them once a frame, keep GLX.
void DrawWindowsThroughEgl(bool egl);
// Starts the video and event parts of the window system; 0 or -1. Counted: every successful
// call needs one TerminateWindowSystem.
int InitializeWindowSystem();
void TerminateWindowSystem();
// Takes SIGTERM and SIGINT from the program's start: the first asks the program to close, as
// closing its window does (the request waits for the message pump's first pass when the window
// system has not started yet), and starts a watch that ends a program that does not come back to
// its pump within a second of the pump's running, or that still runs five seconds later; a second
// signal ends it at once. InitializeWindowSystem installs them again over the window system's own.
void InstallEndSignalHandlers();
// What the watch, or a second signal, calls just before it ends the program at once (null:
// nothing). It runs in a signal handler, so it must be async-signal-safe.
void SetEndAtOnceCleanup(void (*cleanup)());
// A write the program must finish before the watch ends it (null: none): while `writing` gives
// non-zero, the watch whose end is due waits, looking every 20 ms, and ends the program as soon as
// it gives 0, or `limit_seconds` after the first signal. A second signal does not wait. `writing`
// runs in a signal handler, so it must be async-signal-safe.
void SetEndAtOnceDeferral(int (*writing)(), int limit_seconds);
// The program's start: from StartingUp until StartedUp, a first signal only asks the program to
// close (at the pump's first pass) and the watch neither finds it held nor counts its five
// seconds, since a start under load may leave the pump for seconds and take longer than that;
// a start still going `limit_seconds` after the signal is ended then. StartedUp gives the end its
// five seconds from there. Without StartingUp the watch counts from the signal.
void StartingUp(int limit_seconds);
void StartedUp();
// The name of the video driver in use ("x11", "wayland", "dummy"), or "" when not started.
const char* GetVideoDriverName();

// ---- Classes (the double-start check) ------------------------------------------------------

// Takes the class's lock file and remembers the procedure; -1 when another holder has it.
int RegisterWindowClass(const char16_t* class_name, WindowProcedure procedure);
// Gives the lock file back; 0, or -1 when this process did not register the class.
int UnregisterWindowClass(const char16_t* class_name);
// 1 when a window of the class exists: this process's window of that class, or another holder
// of the class's lock file.
int WindowClassInUse(const char16_t* class_name);
// This process's window of the class, or 0.
WindowHandle FindClassWindow(const char16_t* class_name);
// The lock file of a class: "ostel-window-" and the SHA-256 digest of the class name's UTF-8
// bytes in 64 lower-case hexadecimal digits, ".lock", in the folder of the lock files
// ($OSTEL_LOCK_DIR, else $TMPDIR, else "/tmp"). One file per name, of one length whatever the
// name's. 0, or -1 when the buffer is too small.
int GetClassLockPath(const char16_t* class_name, char* buffer, std::size_t size);

// ---- The window -----------------------------------------------------------------------------

struct WindowLook {
  int caption;    // has a title bar and border
  int resizable;  // the user may drag the frame
  int topmost;
  int fullscreen;  // covers its display (desktop full screen)
};

// Creates the window hidden at the client rectangle (screen coordinates) and sends it
// kWmCreate; 0 when the class is not registered or the window cannot be made.
WindowHandle CreateClassWindow(const char16_t* class_name, const char16_t* title,
                               const WindowLook& look, const ScreenRect& client);
// Sends kWmDestroy, then removes the window (an input method switched on for it is switched
// off). 0, or -1 for an unknown window.
int DestroyClassWindow(WindowHandle window);
// Switches the desktop's input method on (1) or off (0) for the window: on, it takes the keys
// typed into the window and gives its composition and text to it (the input-method stand-in's
// association, over the video layer's text input). It stays on until switched off or until the
// window is gone. Whether it was on before (1 or 0), or -1 for an unknown window.
int EnableWindowInputMethod(WindowHandle window, int enable);
// Lets the window take files dragged onto it from the desktop (1) or refuses them (0): a window
// that refuses them is no drop target on the desktop, and no drop is reported for it. 0, or -1
// for an unknown window.
int AcceptDroppedFiles(WindowHandle window, int accept);
int IsWindowAlive(WindowHandle window);
int ShowClassWindow(WindowHandle window, int maximised);
int SetWindowLook(WindowHandle window, const WindowLook& look);
int SetWindowTitle(WindowHandle window, const char16_t* title);
// Places the client area at (left, top) with the given size, once the window manager has put it
// there (asked a bounded number of times). A maximised window stays as it is and goes there
// when it is restored.
int PlaceWindow(WindowHandle window, int left, int top, int width, int height);
// Windows made while this is on can carry an OpenGL context (where the window system cannot
// make such a window, an ordinary one is made). Off by default; with a display (not headless)
// windows are made so all the same.
void SetGlCapableWindows(int on);
// The window system's own object of the window (an SDL_Window), or null.
void* NativeWindowOf(WindowHandle window);
// 1 when the window was made able to carry an OpenGL context.
int IsGlCapableWindow(WindowHandle window);
// A hidden window of the window system's own (an SDL_Window) made outside the windows above, to
// carry a drawing context, which something outside the program may destroy (a tool, a session's
// end). Once watched, the X server's errors about it, which would otherwise end the process, say
// it is gone. 0, or -1 where it is no X window or too many are watched.
int WatchUnlistedWindow(void* native);
// 1 when a watched window is gone (asked of the X server), else 0.
int IsUnlistedWindowGone(void* native);
// Releases the window (SDL_DestroyWindow) once what was made on it is released; the watch then
// forgets it.
void ReleaseUnlistedWindow(void* native);
int RaiseClassWindow(WindowHandle window);
// 1 while the window is maximised (by kScMaximize, or by the window manager, whose maximise and
// restore reach the window's procedure as kWmSysCommand kScMaximize and kScRestore, as a
// title-bar button sends them).
int IsWindowMaximised(WindowHandle window);
int SetWindowTopmost(WindowHandle window, int topmost);
// Minimises the window (iconified by the window manager; the window system leaves a full-screen
// window's full screen while it is minimised and gives it back when the window is restored). The
// window counts as minimised at once and kWmSize kSizeMinimized is posted to it, as the window
// system announces a minimise; the window is back once it is restored (by the player, through
// the window manager), which kWmSize and an activation announce. 0, or -1 for an unknown window.
int MinimiseWindow(WindowHandle window);
// Fills the whole client area of the window with the colour (0x00RRGGBB), as a brush fills a
// painted area; -1 for an unknown window or one the window system cannot draw into (no display).
int FillWindowClientArea(WindowHandle window, std::uint32_t rgb);
// The client rectangle in screen coordinates.
int GetWindowClientRect(WindowHandle window, ScreenRect* rect);
// The window's rectangle with the frame the desktop's window manager draws around it (its
// _NET_FRAME_EXTENTS hint), in screen coordinates; the client rectangle where there is none.
int GetWindowFrameRect(WindowHandle window, ScreenRect* rect);
// Widens a client rectangle by the frame a window of the look gets: none without a title bar or
// in full screen; with one, the frame the window manager gives the window (0: a window yet to
// be made) in that look, or the one it gave an earlier window; none where no window manager
// said.
void AdjustClientToWindow(WindowHandle window, ScreenRect* rect, const WindowLook& look);

// ---- Messages -------------------------------------------------------------------------------

// Takes the next message of the calling thread. `filter` 0 takes any message, (WindowHandle)-1
// only thread messages, else only that window's. Window-system events are turned into messages
// first. 1 when one was found, else 0.
int PeekWindowMessage(WindowMessage* message, WindowHandle filter, int remove);
// The same, taking only messages whose id is `id` (0: any id), as a peek bounded to one message
// from the lowest to the highest id asks.
int PeekWindowMessageOfId(WindowMessage* message, WindowHandle filter, std::uint32_t id, int remove);
int PostWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                      std::int64_t lparam);
int PostQuitMessage(int code);
std::int64_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uint64_t wparam,
                               std::int64_t lparam);
std::int64_t DispatchWindowMessage(const WindowMessage& message);
// A dialog window takes the messages meant for it: such a message goes to the dialog's
// procedure, and the answer is 1 (handled); any other message, or a dialog that is gone, 0.
int IsDialogMessage(WindowHandle dialog, const WindowMessage& message);
// What the window system does with a message the procedure passes on: kWmClose destroys the
// window; kWmSysCommand kScMaximize maximises it (a window with a title bar fills its display's
// usable part, one without covers the whole display at the desktop's mode) and kScRestore puts
// a maximised window back where it was, each carried out (the window manager given a bounded
// time to settle) and announced by kWmSize, sent before the command returns;
// kWmImeSetContext tells the input method which of its own windows it may show (its lParam, as
// platform_input::SetImeOwnWindows takes it). Every message gives 0.
std::int64_t DefaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                    std::uint64_t wparam, std::int64_t lparam);
// How many times the default procedure has taken the message in this process (for tests).
int CountDefaultProcedureCalls(std::uint32_t message);

// The touch points of one kWmTouch message (its lparam names them). Positions are in
// hundredths of a screen pixel; the flag kTouchUp marks a lifted finger.
inline constexpr std::uint32_t kTouchUp = 4;
struct TouchPoint {
  std::int32_t x, y;
  std::uint32_t id;
  std::uint32_t flags;
  std::uint32_t time;  // milliseconds
};
int GetTouchPoints(std::int64_t touch, int count, TouchPoint* points);
int CloseTouchPoints(std::int64_t touch);

// ---- Timers --------------------------------------------------------------------------------

// A timer procedure: called with the window, kWmTimer, the timer's id and the time in
// milliseconds when the pump dispatches the timer's message.
using TimerProcedure = void (*)(WindowHandle window, std::uint32_t message, std::uint64_t id,
                                std::uint32_t time);
// Starts (or restarts) the window's timer `id`: every `period_ms` milliseconds the message
// queue yields one kWmTimer message for it (wparam the id, lparam the procedure), never more
// than one pending at a time; dispatching it calls the procedure, or the window's procedure
// when there is none. 0, or -1 for an unknown window.
int SetWindowTimer(WindowHandle window, std::uint64_t id, std::uint32_t period_ms,
                   TimerProcedure procedure);
// Stops the timer and drops its pending message; 0, or -1 when there is no such timer.
int KillWindowTimer(WindowHandle window, std::uint64_t id);

// ---- Cursor ----------------------------------------------------------------------------------

// Raises (show 1) or lowers the cursor's display count and returns the new count; the cursor
// shows while the count is 0 or more.
int ShowCursorCount(int show);
void RemoveCursorShape();
// Where the cursor lies on the screen.
int GetCursorScreenPosition(int* x, int* y);
// Moves the cursor to a point of the screen; 0, or -1 when no window system runs or it refuses.
int SetCursorScreenPosition(int x, int y);
// Keeps the cursor inside a rectangle in screen coordinates while it is over the window's client
// area; null lets it go. 0, or -1 for an unknown window.
int ConfineCursor(WindowHandle window, const ScreenRect* rect);
// The rectangle the cursor is kept in, in screen coordinates: 1 with one set, else 0.
int GetCursorConfinement(WindowHandle window, ScreenRect* rect);

// ---- Displays --------------------------------------------------------------------------------

struct DisplayInfo {
  ScreenRect bounds;
  ScreenRect usable;  // bounds less the desktop's panels
  int color_bits;     // 32 for 4-byte pixels, whatever the count of used bits
  int refresh_rate;
  int dpi_x, dpi_y;   // the desktop's logical scale; 96: not scaled
};
int GetDisplayCount();
int GetDisplayInfo(int index, DisplayInfo* info);
// The rectangle of the desktop panel (the part of the display's bounds outside its usable
// bounds) when exactly one side is taken by one; 0 then, else -1.
int FindTaskBarRect(int index, ScreenRect* rect);
// The same from a display's bounds and usable bounds.
int TaskBarFromUsableBounds(const ScreenRect& bounds, const ScreenRect& usable, ScreenRect* rect);
// For tests: the colour depth the displays report (0 restores the real one).
void SetDesktopColorBitsForTest(int bits);
// For tests: the density the displays report (0: unscaled, 96).
void SetDisplayDpiForTest(int dpi);
// The desktop's logical density from its settings: a GDK_SCALE of a whole number from 1 to 16
// gives 96 times it; else the Xft.dpi entry of the X resources ("Xft.dpi:\t144" lines, as X
// keeps them), rounded; else 96. The screen's physical density is never used. Displays report
// it with the desktop's own settings (GDK_SCALE, and Xft.dpi on X11); headless runs report 96.
int DesktopDpiFromSettings(const char* gdk_scale, const char* x_resources);
// For tests: the desktop settings the displays read (both null: the desktop's own).
void SetDesktopSettingsForTest(const char* gdk_scale, const char* x_resources);

// The display's name ("" when unknown) and its modes, as the window system lists them.
struct DisplayMode {
  int width, height, color_bits, refresh_rate;
};
int GetDisplayName(int index, char* buffer, std::size_t size);
int GetDisplayModeCount(int index);  // -1 for a bad index
int GetDisplayMode(int index, int mode, DisplayMode* out);

int SetScreenSaverEnabled(int enabled);

// ---- Clipboard and message boxes -------------------------------------------------------------

// The clipboard's text in UTF-16 with its terminator, copied into `buffer` (at most `units`
// units, cut and terminated). Returns the units the whole text takes with its terminator, or
// -1 when there is no text or the clipboard cannot be opened.
int ReadClipboardUtf16(char16_t* buffer, std::size_t units);
// 0, or -1 when the clipboard cannot be opened.
int WriteClipboardUtf16(const char16_t* text);
// For tests: the clipboard refuses to open.
void SetClipboardBrokenForTest(int broken);

// Shows a message box with one button and returns once it is dismissed (Enter, Space, Escape,
// the button, the window's close box, or an end signal taken by the handlers above); at once,
// headless. The text is drawn with the system's
// faces, so it reads whatever the locale, and "[caption] text" goes to standard error as well.
int ShowMessageBox(const char16_t* text, const char16_t* caption);

}  // namespace platform
