#pragma once
// What the parts of the window-system stand-in share among themselves.
#include <SDL.h>

#include <string>

#include "platform/win32/window_system.h"

namespace platform::window_system_detail {

// The window's SDL window, or null.
SDL_Window* SdlWindowOf(WindowHandle window);
// Gives back the window's renderer and texture; called when the window goes.
void ReleaseWindowDrawing(WindowHandle window);
// The character that starts at p, which is moved past it; a byte that starts no character, or a
// sequence cut short, gives U+FFFD (and the next character starts at the byte that broke it).
char32_t DecodeUtf8Character(const unsigned char*& p);
// UTF-8 to UTF-16.
std::u16string ToUtf16(const char* text);
// The first window, or 0.
WindowHandle FirstWindow();
// Turns the input method's events and device changes into window messages; false for any
// other event.
bool TranslateTextEvent(WindowHandle window, const SDL_Event& event);
// The input method's messages go to the first window from the start of the video layer to its
// end.
void StartTextInputMessages(const char* video_driver);
void StopTextInputMessages();

}  // namespace platform::window_system_detail
