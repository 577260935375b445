/*
 * Writes a font as BDF text: font header, properties, then one block per glyph with its rows as
 * hex. The glyphs are walked once beforehand for the widest one, since the header lines already
 * state the font's box.
 */
#include "tests/support/bdf_writer.h"

#include <cstdio>

namespace testsupport {

std::string WriteBdfFont(const BdfFont& font) {
  int box_width = 1;
  for (const BdfGlyph& g : font.glyphs) {
    if (!g.rows.empty() && static_cast<int>(g.rows[0].size()) > box_width) {
      box_width = static_cast<int>(g.rows[0].size());
    }
  }
  const int height = font.ascent + font.descent;
  std::string out;
  char line[256];
  out += "STARTFONT 2.1\n";
  std::snprintf(line, sizeof(line), "FONT -ostel-%s-medium-r-normal--%d-%d-75-75-c-%d-iso10646-1\n",
                font.family.c_str(), font.pixel_size, font.pixel_size * 10, box_width * 10);
  out += line;
  std::snprintf(line, sizeof(line), "SIZE %d 75 75\n", font.pixel_size);
  out += line;
  std::snprintf(line, sizeof(line), "FONTBOUNDINGBOX %d %d 0 %d\n", box_width, height, -font.descent);
  out += line;
  // The number must equal the count of property lines up to ENDPROPERTIES; the PIXEL_SIZE format
  // string holds three of them.
  out += "STARTPROPERTIES 7\n";
  out += "FAMILY_NAME \"" + font.family + "\"\n";
  std::snprintf(line, sizeof(line), "PIXEL_SIZE %d\nFONT_ASCENT %d\nFONT_DESCENT %d\n",
                font.pixel_size, font.ascent, font.descent);
  out += line;
  out += "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nDEFAULT_CHAR 32\n";
  out += "ENDPROPERTIES\n";
  std::snprintf(line, sizeof(line), "CHARS %zu\n", font.glyphs.size());
  out += line;
  for (const BdfGlyph& g : font.glyphs) {
    const int w = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size());
    const int h = static_cast<int>(g.rows.size());
    // SWIDTH is the advance in thousandths of the pixel size: 8 at size 16 gives 500. The size
    // must not be 0, as it divides.
    std::snprintf(line, sizeof(line),
                  "STARTCHAR U+%04X\nENCODING %u\nSWIDTH %d 0\nDWIDTH %d 0\nBBX %d %d %d %d\nBITMAP\n",
                  g.code, g.code, g.advance * 1000 / font.pixel_size, g.advance, w, h, g.offset_x,
                  g.offset_y);
    out += line;
    for (const std::string& row : g.rows) {
      std::string hex;
      // Each 8 columns make a byte, leftmost column in the top bit, missing columns as 0: a row of
      // 10 with ink at both ends gives 8040.
      for (size_t x = 0; x < row.size(); x += 8) {
        int byte = 0;
        for (size_t b = 0; b < 8; ++b) {
          if (x + b < row.size() && row[x + b] == '#') byte |= 0x80 >> b;
        }
        std::snprintf(line, sizeof(line), "%02X", byte);
        hex += line;
      }
      out += hex + "\n";
    }
    out += "ENDCHAR\n";
  }
  out += "ENDFONT\n";
  return out;
}

}  // namespace testsupport
