#pragma once
// The drawing-context stand-in: what a program needs to show a software-drawn image in a
// window. Each window gets one renderer (a software one when headless) and one streaming
// texture of the size and format of the last image copied in; a context collects the copies
// and fills of one update, and releasing it presents them. The window keeps what was shown
// until the next release, so parts not drawn in an update stay as they were.
//
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "platform/win32/window_system.h"

namespace platform {

using DrawContext = std::uintptr_t;  // 0: none

// How an image of bit fields lies in memory: rows of `width` pixels (which is also the row
// pitch in pixels), top-down when `height` is negative, 16 or 32 bits a pixel, and the masks
// of red, green and blue.
struct BitFieldImageInfo {
  int width;
  int height;
  int bit_count;
  std::uint32_t red_mask, green_mask, blue_mask;
};

// The context of the window's client area; 0 when the window is unknown or has no renderer.
DrawContext GetWindowDrawContext(WindowHandle window);
// Presents what was drawn through the context and gives it back; 0 or -1.
int ReleaseWindowDrawContext(WindowHandle window, DrawContext context);

// Copies the source rectangle of the image unscaled to (dest_x, dest_y) of the client area.
int CopyBitsToContext(DrawContext context, int dest_x, int dest_y, int width, int height,
                      int source_x, int source_y, const void* bits,
                      const BitFieldImageInfo& info);
// How the context's stretches scale: nearest sampling (the setting of a new context) or
// smoothed by linear filtering, the way the devices' linear filtering smooths. 0, or -1 for an
// unknown context.
enum class StretchMode { kNearest, kSmooth };
int SetContextStretchMode(DrawContext context, StretchMode mode);
// Stretches the source rectangle to the destination rectangle as the context's mode says.
int StretchBitsToContext(DrawContext context, int dest_x, int dest_y, int dest_width,
                         int dest_height, int source_x, int source_y, int source_width,
                         int source_height, const void* bits, const BitFieldImageInfo& info);
// The rule of every nearest stretch the window pictures are made by: destination pixel `offset`
// (counted from the destination's edge) of `destination_length` takes source texel
// floor((offset + 1/2) * source_length / destination_length), computed exactly, so that a pixel
// centre on a texel edge takes the texel after the edge.
constexpr int NearestSourceIndex(int offset, int source_length, int destination_length) {
  return static_cast<int>((2 * static_cast<std::int64_t>(offset) + 1) * source_length /
                          (2 * static_cast<std::int64_t>(destination_length)));
}

// Paints the rectangle (right and bottom exclusive) black.
int FillContextBlack(DrawContext context, const ScreenRect& rect);

// Reads what the window shows now, as 32-bit 0x00RRGGBB pixels, row after row; 0 or -1.
int ReadWindowPixels(WindowHandle window, const ScreenRect& rect, std::uint32_t* pixels);

}  // namespace platform
