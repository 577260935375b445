/*
 * Owns the four module tables and hands them out by reference, so an entry filled through one
 * getter is seen by later callers.
 */
#include "media/window/media_modules.h"

namespace ZiDiv {

namespace media_modules_detail {
GraphicsModule g_graphics;
InputModule g_input;
SoundModule g_sound;
ModelModule g_model;
}  // namespace media_modules_detail

GraphicsModule& GetGraphicsModule() { return media_modules_detail::g_graphics; }
InputModule& GetInputModule() { return media_modules_detail::g_input; }
SoundModule& GetSoundModule() { return media_modules_detail::g_sound; }
ModelModule& GetModelModule() { return media_modules_detail::g_model; }

void GetModuleScreenMode(int* width, int* height, int* color_bits) {
  int w = 640, h = 480, bits = 32;
  // The entry need not write all three: what it leaves untouched stays 640, 480 or 32.
  if (media_modules_detail::g_graphics.get_screen_mode != nullptr)
    media_modules_detail::g_graphics.get_screen_mode(&w, &h, &bits);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (color_bits != nullptr) *color_bits = bits;
}

}  // namespace ZiDiv
