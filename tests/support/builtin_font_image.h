#pragma once
// The built-in 8 x 16 bitmap font: our own shapes for the codes 32 to 126, drawn as 5 x 7
// dot patterns doubled in height, laid out 16 across and 8 down in the top 128 rows of a
// 128 x 256 1-bit Windows bitmap (palette magenta, white); and the source text that carries
// it (and the built-in font data file) in the media layer.
#include <string>

#include "tests/support/archive_encode.h"

namespace testsupport {

// The bitmap file.
Bytes BuildBuiltInFontBitmap();
// A Base64 text block: six characters of the little-endian 32-bit size, then the data,
// without padding.
std::string EncodeBase64Block(const Bytes& data);
// The text of media/font/builtin_font_data.inc.
std::string BuildBuiltInFontSource();
// 1 when the glyph of `code` has ink at (x, y) of its 8 x 16 cell.
int BuiltInGlyphPixel(int code, int x, int y);

}  // namespace testsupport
