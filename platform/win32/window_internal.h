#pragma once
// What the parts of the window-system stand-in share among themselves.
#include <SDL.h>

#include <cstdint>
#include <string>

#include "platform/win32/window_system.h"

namespace platform::window_system_detail {

// The window's SDL window, or null.
SDL_Window* SdlWindowOf(WindowHandle window);
// Gives back the window's renderer and texture; called when the window goes.
void ReleaseWindowDrawing(WindowHandle window);
// Puts a normal window back where the record has it: a renderer may have made the window system's
// window anew (to draw into it with OpenGL), which the window manager then placed on its own.
void KeepWindowPlacement(WindowHandle window);
// The character that starts at p, which is moved past it; a byte that starts no character, or a
// sequence cut short, gives U+FFFD (and the next character starts at the byte that broke it).
char32_t DecodeUtf8Character(const unsigned char*& p);
// UTF-8 to UTF-16.
std::u16string ToUtf16(const char* text);
// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string ToUtf8(const char16_t* text);
// The SHA-256 digest of the bytes, in 64 lower-case hexadecimal digits; "" when it cannot be had.
std::string Sha256Hex(const std::string& bytes);
// The first window, or 0.
WindowHandle FirstWindow();
// Turns the input method's events and device changes into window messages; false for any
// other event.
bool TranslateTextEvent(WindowHandle window, const SDL_Event& event);
// The input method's messages go to the first window from the start of the video layer to its
// end.
void StartTextInputMessages(const char* video_driver);
void StopTextInputMessages();

// ---- The desktop's window manager, read from the X server ----------------------------------

// The widths of the frame the window manager draws around a window's client area.
struct FrameExtents {
  int left, top, right, bottom;
};
// What the window manager keeps for a window: its states and where its client area lies on the
// display.
struct ManagedPlacement {
  ScreenRect client;
  bool maximised;  // both ways
  bool full_screen;
  bool hidden;
};
// 1 when the window lives on an X display that a window manager of the usual desktop hints
// manages (so that its hints say what became of the window).
bool IsManagedWindow(SDL_Window* sdl);
// The frame's widths from the window manager's hint; false while it has given none.
bool ReadFrameExtents(SDL_Window* sdl, FrameExtents* frame);
// Asks the window manager to state the frame it would give the window (before it is shown).
void RequestFrameExtents(SDL_Window* sdl);
// Asks the window manager to keep the shown window above others, or no longer; false without an
// X window. (A window's own state hint is the window manager's once it is shown: a change of it
// is a request.)
bool RequestAboveState(SDL_Window* sdl, bool above);
// Asks the window manager to put the window's client area at (left, top) of the display, its
// frame (as the window manager states it now) around it; false without an X window.
bool MoveManagedClient(SDL_Window* sdl, int left, int top);
// The window's states and client rectangle as the X server has them; false when unknown.
bool ReadManagedPlacement(SDL_Window* sdl, ManagedPlacement* placement);
// Where the pointer is on the window's display, asked of the X server now; false without an X
// window or when the pointer is on another screen.
bool QueryPointerOnDisplay(SDL_Window* sdl, int* x, int* y);
// Fills the rectangle of the window's client area with the colour (0x00RRGGBB) by the X server's
// own drawing, which leaves the window free for any renderer made on it later; false without an
// X window.
bool FillWindowArea(SDL_Window* sdl, int left, int top, int width, int height, std::uint32_t rgb);

// Something outside the program may destroy one of its windows (a tool, a session ending). The
// X server then answers each later request about the window with an error, which the X client
// library hands to the process's error handler, whose default ends the process at once (no
// settings written). The watch takes such an error about a window of ours as news that the
// window is gone, so that the pump closes it as its close box would.
// Installs the watch's error handler before the one in place (after the video layer started).
void InstallDestructionWatch();
// The windows of ours to watch (those past the first kWatchedWindowLimit go unwatched); called at
// each pass of the pump, as the video layer may make a window's X window anew.
inline constexpr int kWatchedWindowLimit = 8;
void WatchWindows(SDL_Window* const* windows, int count);
// The window among `windows` that was destroyed from outside since the last call, once; null
// when none was.
SDL_Window* TakeDestroyedWindow(SDL_Window* const* windows, int count);
// Before a window destroyed from outside is released (no effect on any other window).
void ReadyDestroyedWindowForRelease(SDL_Window* sdl);
// Waits for the X server's answers to the requests made so far on the watched windows' display,
// so that errors about a window destroyed from outside reach the watch before the video layer
// takes its handler away.
void SettleWindowRequests();
// Forgets the watched windows and their display (before the video layer ends).
void EndDestructionWatch();
// A message box's window destroyed from outside: the box's loop takes the X server's note of
// the destruction (SDL_SYSWMEVENT, which the box switches on while it is up) or an error about
// the window as its close. WatchMessageBox starts the watch (false where the box is no X
// window); IsMessageBoxDestroyed says whether the window is gone, the event (null: none) taken
// into account; EndMessageBoxWatch, after the box's release (before the video layer ends),
// settles the requests about it and forgets it.
bool WatchMessageBox(SDL_Window* box);
bool IsMessageBoxDestroyed(SDL_Window* box, const SDL_Event* event);
void EndMessageBoxWatch();

}  // namespace platform::window_system_detail
