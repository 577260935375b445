#pragma once
// The font stand-in: faces, metrics, glyph bitmaps and kerning pairs as a program that draws
// text through the system's font interface expects them, over FreeType and fontconfig.
//
// The stand-in keeps a font set of its own: the font folders (the system's, or the files a
// test names), the private font files added at run time, and a shipped alias file that maps
// the usual Windows face names to installed families. Names are UTF-8. One lock guards every
// call, so fonts may be made on any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct GdiFontObject;
using GdiFont = GdiFontObject*;

// The font set: null files use the system's font folders; otherwise exactly these files.
// Rebuilds the set (private files stay). 0 or -1.
int SetFontSetFiles(const std::vector<std::string>* files);
// Private font files: added to the set, or removed (the set is rebuilt without it). 0 or -1.
int AddPrivateFontFile(const std::string& path);
int RemovePrivateFontFile(const std::string& path);

// The installed family an alias maps `face` to, or empty.
std::string FaceAliasTarget(const std::string& face);

// Language filter of a character-set index: 0 and 7 none, 1 Japanese, 2 Korean, 3
// traditional Chinese, 4 simplified Chinese, 5 and 6 Latin.
// 1 when `face` is an alias or one of the localised names of an installed family that has the
// index's language (a negative index: any language), 0 when not, -1 on failure.
int IsFaceInstalled(const std::string& face, int char_set_index);
// Every localised family name of the set, once each, sorted; Japanese-only lists outline
// faces that cover Japanese.
int ListFaceNames(bool japanese_only, std::vector<std::string>* names);

// Makes a font whose cell height (ascent plus descent) is `height` pixels. The face is found
// by alias, then by family name, then by fontconfig's best match; weight is 100 to 900 and a
// missing bold or italic is synthesised. Null when no font at all can be made.
GdiFont CreateGdiFontObject(const std::string& face, int height, int weight, int italic,
                            int char_set_index);
void DestroyGdiFontObject(GdiFont font);
// The face name the font reports: the asked name when it was an alias or installed, else the
// family that was matched.
std::string GdiFontFaceName(GdiFont font);

struct GdiTextMetrics {
  int height;            // ascent + descent
  int ascent;
  int descent;
  int internal_leading;  // height - em
  int external_leading;
  int max_char_width;
  int outline;           // 1: glyph outlines can be had (else draw whole text)
};
int GetGdiTextMetrics(GdiFont font, GdiTextMetrics* metrics);

struct GdiKerningPair {
  uint16_t first;   // UTF-16 codes
  uint16_t second;
  int amount;       // pixels
};
std::vector<GdiKerningPair> GetGdiKerningPairs(GdiFont font);

// The glyph of a code with a variation selector (0: none); a sequence the face does not know
// gives the base character's glyph, a character it does not know 0.
uint32_t GetGdiGlyphIndex(GdiFont font, uint32_t code, uint32_t variant);

enum GdiGlyphFormat : int {
  kGdiBitmap = 1,      // 1 bit per pixel, most significant first, rows of 4-byte multiples
  kGdiGray4 = 5,       // one byte per pixel, 0..16, rows of 4-byte multiples
  kGdiGray8 = 6,       // one byte per pixel, 0..64
  kGdiGlyphIndex = 0x80,
};

struct GdiGlyphMetrics {
  int black_box_x;
  int black_box_y;
  int origin_x;      // left of the box from the pen
  int origin_y;      // top of the box above the baseline
  int cell_inc_x;    // advance
};

// The bitmap of a glyph (a code, or a glyph index with kGdiGlyphIndex): with a null buffer
// the bytes it needs; else writes it. -1 on failure (no outlines, no glyph, small buffer).
long GetGdiGlyphOutline(GdiFont font, uint32_t code, int format, GdiGlyphMetrics* metrics,
                        void* buffer, size_t buffer_size);

// Draws the code (and selector) of a font without outlines at (0, 0) into an 8-bit image,
// nonzero where there is ink; gives the text's extent. 0 or -1.
int GdiTextOut(GdiFont font, uint32_t code, uint32_t variant, uint8_t* pixels, int pitch,
               int width, int height, int* extent_x, int* extent_y);

}  // namespace platform
