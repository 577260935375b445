#pragma once
// What a window shows when the device stand-ins draw it: one picture of the window's size per
// window, which every present copies into and which is then put on the screen whole. So the
// parts of the window a present leaves alone keep what they showed (as a window keeps what was
// painted on it), they can be painted like a window's client area, and what the window shows can
// be read back; headless, where no window is seen, the picture is all there is of the window.
//
// Rows are kept top-down (row 0 the top of the window), as the device stand-ins keep their
// surfaces. Main thread only, as every call on a context.
#include <cstdint>

#include "platform/gl/gl_context.h"
#include "platform/win32/window_system.h"

namespace platform::gl {

// Where a present's picture comes from: a two-dimensional texture of that size (rows top-down),
// or, with texture 0, the framebuffer bound to GL_READ_FRAMEBUFFER (its read buffer set).
struct WindowImageSource {
  unsigned texture;
  int width, height;
};

// Copies the source rectangle of the picture into the destination rectangle of the window's
// picture, scaled with linear filtering when `linear` is set and the sizes differ, else by
// nearest sampling in whole numbers (destination pixel p takes source texel
// floor((p + 1/2) * source size / destination size), a centre on a texel edge taking the texel
// after it, as every nearest stretch of a window picture does); then shows the picture in the window (swapping after `swap_interval`
// vertical blanks) when the context can draw into it. The copies are drawn, so that a rasteriser
// spreads them over its threads. The picture follows the window's size, keeping what it showed
// where the old and new sizes meet and black elsewhere. Leaves the framebuffer bindings at 0.
// 0, or -1 when the window is unknown.
int PresentToWindowImage(Context* context, WindowHandle window, const WindowImageSource& picture,
                         const ScreenRect& source, const ScreenRect& destination, int linear, int swap_interval);

// Paints the rectangle (window coordinates, right and bottom exclusive) of the window's picture
// in one colour and shows the picture again. 0, or -1 when the window has no picture (no device
// presented into it yet).
int FillWindowImage(Context* context, WindowHandle window, const ScreenRect& rect, std::uint8_t red,
                    std::uint8_t green, std::uint8_t blue);

// What the window's picture holds in the rectangle, as 0x00RRGGBB pixels row after row. 0, or -1
// when the window has no picture or the rectangle does not lie inside it.
int ReadWindowImage(WindowHandle window, const ScreenRect& rect, std::uint32_t* pixels);

// The size the window's picture has at the window's present size (for a present into the whole
// window); -1 for an unknown window.
int GetWindowImageSize(Context* context, WindowHandle window, int* width, int* height);

// The size of the picture the window has now; -1 when it has none.
int GetWindowImageExtent(WindowHandle window, int* width, int* height);

// Lets the pictures the context holds go (before the context goes).
void ReleaseWindowImages(Context* context);

}  // namespace platform::gl
