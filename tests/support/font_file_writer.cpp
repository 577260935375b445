/*
 * Turns a font description held in memory into the bytes of a font data file. The glyph bits are
 * laid end to end first, because the records in the info block need each glyph's offset and the
 * header needs the largest decoded size. The info block is then built, packed and placed between
 * the header and the bits. Optional override fields replace single computed numbers and leave the
 * rest of the layout as it was.
 */
#include "tests/support/font_file_writer.h"

namespace testsupport::font_file_writer_detail {

// Low byte first, keeping only the low 16 bits: 0x1234 becomes 34 12.
void Put16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Zeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// The glyph bits as stored, in file order, and each glyph's offset.
struct StoredGlyphs {
  Bytes data;
  std::vector<uint32_t> offsets;
  uint32_t largest_decoded = 0;
};

// An offset is the data size before the glyph is appended, so it counts from the start of the
// glyph bits and not of the file. Raw glyphs of 32 and 16 bytes get offsets 0 and 32. Only
// compressed glyphs raise largest_decoded, which stays 0 without them.
StoredGlyphs StoreGlyphs(const FontFileContents& contents) {
  StoredGlyphs s;
  for (const FontFileGlyph& g : contents.glyphs) {
    s.offsets.push_back(uint32_t(s.data.size()));
    if (g.compressed) {
      const Bytes packed = EncodeArchiveLz(g.bits);
      s.data.insert(s.data.end(), packed.begin(), packed.end());
      if (g.bits.size() > s.largest_decoded) s.largest_decoded = uint32_t(g.bits.size());
    } else {
      s.data.insert(s.data.end(), g.bits.begin(), g.bits.end());
    }
  }
  return s;
}

}  // namespace testsupport::font_file_writer_detail

namespace testsupport {

Bytes BuildFontInfoBlock(const FontFileContents& contents) {
  using namespace font_file_writer_detail;
  const StoredGlyphs stored = StoreGlyphs(contents);
  Bytes out;
  // Face: 128 UTF-16LE units, zero-terminated.
  for (size_t i = 0; i < 128; ++i) Put16(out, i < contents.face.size() && i < 127 ? contents.face[i] : 0);
  // Settings: thickness, size, cell height, extra height, italic, reserved, maximum width,
  // character set, code format, ascent, reserved (20 bytes in both versions).
  Put16(out, contents.thickness);
  Put16(out, contents.size);
  Put16(out, contents.cell_height);
  Put16(out, contents.extra_height);
  out.push_back(contents.italic);
  out.push_back(0);
  Put16(out, contents.max_width);
  Put16(out, contents.char_set_index);
  Put16(out, contents.code_format);
  Put16(out, uint16_t(contents.ascent));
  Put16(out, 0);
  if (contents.version == 1) {
    // An override changes this number alone; the pairs written at the end still follow the list.
    Put32(out, contents.kerning_pair_count.value_or(uint32_t(contents.kerning.size())));
    Zeros(out, 40);
  }
  out.push_back(uint8_t(contents.bit_format));
  Zeros(out, 67);
  for (size_t i = 0; i < contents.glyphs.size(); ++i) {
    const FontFileGlyph& g = contents.glyphs[i];
    Put32(out, g.code);
    out.push_back(g.compressed ? 1 : 0);
    out.push_back(0);
    Put16(out, uint16_t(g.draw_x));
    Put16(out, uint16_t(g.draw_y));
    Put16(out, uint16_t(g.advance));
    Put16(out, g.width);
    Put16(out, g.height);
    Put32(out, g.stored_offset.value_or(stored.offsets[i]));
    Put32(out, g.pitch);
    Zeros(out, 8);
  }
  for (const FontFileKerning& k : contents.kerning) {
    Put32(out, k.first);
    Put32(out, k.second);
    Put32(out, uint32_t(k.amount));
    Put32(out, 0);
  }
  return out;
}

Bytes WriteFontFile(const FontFileContents& contents) {
  using namespace font_file_writer_detail;
  const StoredGlyphs stored = StoreGlyphs(contents);
  // Packed before the header is written, since the glyph data offset depends on the packed size:
  // 100 packed bytes put the glyph bits at 124.
  const Bytes packed = EncodeArchiveLz(BuildFontInfoBlock(contents));
  uint32_t long_count = 0;
  // Counts codes that don't fit in 16 bits: 0xFFFF is not counted, 0x10000 is.
  for (const FontFileGlyph& g : contents.glyphs) long_count += g.code >= 0x10000 ? 1 : 0;
  Bytes out = {'F', 'N', 'T', 'F'};
  Put16(out, uint16_t(contents.version));
  Put16(out, 0);
  Put32(out, contents.glyph_data_offset.value_or(uint32_t(24 + packed.size())));
  Put32(out, contents.decode_buffer_size.value_or(stored.largest_decoded));
  Put32(out, contents.record_count.value_or(uint32_t(contents.glyphs.size())));
  Put32(out, contents.long_code_count.value_or(long_count));
  out.insert(out.end(), packed.begin(), packed.end());
  out.insert(out.end(), stored.data.begin(), stored.data.end());
  return out;
}

FontFileGlyph MakeFontFileGlyph(uint32_t code, int bit_format, const std::vector<std::string>& rows,
                                int16_t draw_x, int16_t draw_y, int16_t advance) {
  FontFileGlyph g;
  g.code = code;
  g.draw_x = draw_x;
  g.draw_y = draw_y;
  g.advance = advance;
  g.height = uint16_t(rows.size());
  // The first row alone sets the width, so no later row may be longer.
  g.width = rows.empty() ? 0 : uint16_t(rows[0].size());
  const int bits = bit_format == 0 ? 1 : bit_format == 1 ? 4 : 8;
  // Rounds each row up to whole bytes: a width of 10 gives 2 bytes at 1 bit, 5 at 4 bits and 10 at
  // 8 bits.
  g.pitch = (uint32_t(g.width) * bits + 7) / 8;
  g.bits.assign(size_t(g.pitch) * g.height, 0);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      const char c = rows[y][x];
      // '#' is the highest nibble value, so it becomes full ink in each format, 15 x 17 = 255 at 8
      // bits.
      int v = c == '#' ? 15 : c == '.' ? 0 : (c >= '0' && c <= '9') ? c - '0' : c - 'a' + 10;
      uint8_t& byte = g.bits[y * g.pitch + x * bits / 8];
      // The leftmost pixel takes the highest bits: at 1 bit, x = 9 sets 0x40 in the row's second
      // byte. Pixels sharing a byte are merged with OR, which relies on the zero fill above.
      if (bits == 1) byte |= uint8_t((v != 0 ? 1 : 0) << (7 - x % 8));
      else if (bits == 4) byte |= uint8_t(v << (x % 2 == 0 ? 4 : 0));
      else byte = uint8_t(v * 17);
    }
  }
  return g;
}

FontFileContents BuiltInFontFileContents() {
  FontFileContents contents;
  contents.face = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
  return contents;
}

}  // namespace testsupport
