#pragma once
// Graphics without a device for the font module's tests, fuzz target and benchmark: texture
// formats as a device would give them, and graphics calls whose graphs are plain numbers.
#include "media/font/font_graphics.h"
#include "media/image/base_image.h"

namespace font_stand_in {

// 32 bits: ARGB 8-8-8-8; 16 bits: A4R4G4B4 with alpha, A1R5G5B5 with a colour key.
const ZiDiv::ColorFormat* TextureFormat(int alpha, int color_key, int is_32bit);

// Hardware drawing as given (the cache is then a texture image no device ever sees), a
// 640 x 480 32-bit screen, and the maximum texture size.
void SetGraphics(int hardware, int max_texture);
const ZiDiv::FontGraphicsCalls* Graphics();

}  // namespace font_stand_in
