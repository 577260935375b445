#pragma once
// Writer of font data files ("FNTF"): the plain 24-byte header, the LZ-packed info block (face,
// settings, bit format, glyph records, kerning pairs) and the glyph bits, in version 0 or 1.
// Written from the format's description, independently of the reader.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/archive_encode.h"

namespace testsupport {

struct FontFileGlyph {
  uint32_t code = 0;
  bool compressed = false;
  int16_t draw_x = 0;
  int16_t draw_y = 0;
  int16_t advance = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t pitch = 0;
  Bytes bits;  // pitch x height bytes (before compression)
  // The offset stored in the record in place of where the bits really are (damaged files).
  std::optional<uint32_t> stored_offset;
};

struct FontFileKerning {
  uint32_t first = 0;
  uint32_t second = 0;
  int32_t amount = 0;
};

struct FontFileContents {
  int version = 1;
  std::u16string face;
  uint16_t thickness = 0;
  uint16_t size = 16;
  uint16_t cell_height = 18;
  uint16_t extra_height = 0;
  uint8_t italic = 0;
  uint16_t max_width = 40;
  uint16_t char_set_index = 1;
  uint16_t code_format = 0xFFFF;
  int16_t ascent = 15;
  int bit_format = 0;  // 0: 1 bit, 1: 4 bits, 2: 8 bits per pixel
  std::vector<FontFileGlyph> glyphs;
  std::vector<FontFileKerning> kerning;  // written in the given order
  // Header fields written in place of the computed ones (damaged files).
  std::optional<uint32_t> decode_buffer_size;
  std::optional<uint32_t> long_code_count;
  std::optional<uint32_t> glyph_data_offset;
  std::optional<uint32_t> record_count;
  std::optional<uint32_t> kerning_pair_count;  // the settings field (version 1)
};

// The decoded info block (everything after the 24-byte header), in the contents's version form.
Bytes BuildFontInfoBlock(const FontFileContents& contents);
Bytes WriteFontFile(const FontFileContents& contents);

// Glyph bits: rows of '#' (ink) and '.' in the given bit format (4 and 8 bits: digits '0'-'9'
// and 'a'-'f' give nibble values, scaled to 0..255 for 8 bits as value x 17).
FontFileGlyph MakeFontFileGlyph(uint32_t code, int bit_format, const std::vector<std::string>& rows,
                                int16_t draw_x, int16_t draw_y, int16_t advance);

// The built-in font's data file: version 1, face "ＭＳ ゴシック", size 16, cell height 18,
// maximum width 40, character set 1, ascent 15, no glyphs.
FontFileContents BuiltInFontFileContents();

}  // namespace testsupport
