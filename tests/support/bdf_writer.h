#pragma once
// Writer of bitmap-only fonts in the Glyph Bitmap Distribution Format (BDF 2.1, text), for
// tests of faces that have no outlines.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct BdfGlyph {
  uint32_t code = 0;
  int advance = 8;                 // DWIDTH
  std::vector<std::string> rows;   // '#' ink, '.' none; all rows as wide as the first
  int offset_x = 0, offset_y = 0;  // BBX offsets from the origin (y up)
};

struct BdfFont {
  std::string family = "Ostel Bitmap";
  int pixel_size = 16;
  int ascent = 14;
  int descent = 2;
  std::vector<BdfGlyph> glyphs;
};

std::string WriteBdfFont(const BdfFont& font);

}  // namespace testsupport
