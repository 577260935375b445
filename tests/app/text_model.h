#pragma once
// What text on the screen must look like on each path, computed here from the glyph cells and
// the two pixel rules, for the end-to-end runs to hold captured frames against.
//
// The glyph cells come from the media layer's own font module in this process, over the same
// package fonts as the program: a memory cell for the software renderer, a texture cell for a
// device. The rules are written out here from their description, not taken from the drawing
// code:
// - software: each cell value becomes one pixel of a font screen (32 bits with alpha): a glyph
//   level g (0 to 15) alone is the text colour at alpha 16 g; with an edge level e, g = 15 is
//   the text colour at 255, 0 < g < 15 alpha a = 16 g + (15 - g) e and each channel
//   edge + (text - edge) x (g x 4096 / a) / 256, g = 0 the edge colour at 16 e; the font screen
//   is blended over the screen by its alpha, each channel to floor((256 d + (c - d) a) / 256).
//   Plain fonts write the text colour on a glyph mark and the edge colour on an edge mark.
// - a device: each character's edge half and then its glyph half are blended over the screen
//   at the texture cell's alphas, each channel to d + (c - d) a / 255 rounded to the nearest step.
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace text_model {

// One character as the text box draws it: the text's point (x, y), the font's pixel size, edge
// width (0 without) and quality, and the colours as 0xRRGGBB.
struct PlacedCharacter {
  char16_t code = 0;
  int x = 0, y = 0;
  int size = 0;
  int edge = 0;
  bool antialiased = true;
  uint32_t colour = 0xFFFFFF;
  uint32_t edge_colour = 0;
};

// The cells of one character in both caches. The glyph's rectangle lies at (left, top) from the
// text's point (extra height and edge included); `memory` holds the memory cell's values (a glyph
// mark, 1 glyph and 2 edge, or the anti-aliased byte), `glyph_alpha` and `edge_alpha` the texture
// cell's alphas of its two halves in 255ths.
struct Glyph {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> glyph_alpha, edge_alpha;
};

// The glyph cells of one face at the program's settings, made on first use.
class GlyphCells {
 public:
  explicit GlyphCells(std::string face);
  ~GlyphCells();
  GlyphCells(const GlyphCells&) = delete;
  GlyphCells& operator=(const GlyphCells&) = delete;
  // False (with the reason) when the font module or the face could not be made.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The cells of the character, or null when its font has no glyph for it.
  const Glyph* Of(const PlacedCharacter& c);
  // The face's ascent in pixels (from the line top to the baseline) and its extra height, for
  // the font of the character.
  int Ascent(const PlacedCharacter& c);
  int ExtraHeight(const PlacedCharacter& c);

 private:
  int Font(const PlacedCharacter& c, bool texture);
  std::string face_;
  std::string error_;
  std::map<std::tuple<int, int, bool, bool>, int> fonts_;
  std::map<std::tuple<int, int, bool, char16_t>, Glyph> glyphs_;
};

// A 32-bit RGBA frame (as RgbaOf reads it, `width` pixels a row) with the characters drawn over
// it in order, by the software renderer's rule or by a device's.
std::string SoftwareFrame(std::string background, int width, const std::vector<PlacedCharacter>& text,
                          GlyphCells& cells);
std::string DeviceFrame(std::string background, int width, const std::vector<PlacedCharacter>& text,
                        GlyphCells& cells);

// The two rules for one channel: the software renderer's blend of a font screen pixel and a
// device's blend of a texture pixel.
inline int SoftwareBlend(int under, int colour, int alpha) { return (256 * under + (colour - under) * alpha) / 256; }
inline int DeviceBlend(int under, int colour, int alpha) {
  return (under * (255 - alpha) + colour * alpha + 127) / 255;
}

// Where a device frame departs from the software renderer's frame of a screen whose text is not
// modelled here (the demo's): a pixel within the rounding of the two paths (the device above by
// at most `above`, below by at most `below`) agrees; any other pixel must be what text gives on
// the two paths over one background, within that rounding: a glyph pixel of one of the colours,
// over the pixel of a glyph of the shadow colour or not, each of a coverage that gives the
// software renderer a memory level and the device the texture level of the same coverage
// (supersampled 8 x 8 and grey fonts without outline). Faint levels alone fit a small change of
// any pixel, so such pixels count as text only in a group of departing pixels that touch one
// another and hold a pixel of a level from 128 up (the inside of a stroke).
struct TextDeparture {
  long long pixels = 0;        // pixels neither within rounding nor text of the two rules
  long long text_pixels = 0;   // pixels beyond rounding that the two rules give
  int first_x = -1, first_y = -1;
  int most_apart = 0;          // the largest channel difference among the text pixels
};
TextDeparture CompareWithText(const std::string& device, const std::string& software, int above, int below,
                              std::vector<uint32_t> colours, uint32_t shadow, int width = 640);

}  // namespace text_model
