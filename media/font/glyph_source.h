#pragma once
// Where the glyphs of fonts made from a face come from. A source makes the per-font object,
// renders single glyphs through RasterizeGlyphToCache and releases what it made. The system
// source (the platform's font stand-in) is in place from the start; the absent one makes no
// font, so that the default font is the built-in bitmap font.
#include <cstdint>

#include "media/font/font_records.h"

namespace ZiDiv {

struct GlyphSource {
  const char* name;
  // Fills the font's cell metrics (base.max_width, base.cell_height, base.extra_height,
  // base.ascent), may replace the face name with the face made, and may set a kerning table.
  int (*create_font)(const FontCreateParams* params, FontHandleData* font, int face_test);
  void (*release_font)(FontHandleData* font);
  int (*create_text_out_dib)(const FontCreateParams* params, FontHandleData* font, int async);
  void (*release_source)(FontHandleData* font);
  int (*begin_rendering)(FontHandleData* font);
  void (*end_rendering)(FontHandleData* font);
  int (*render_glyph)(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code,
                      uint32_t variant, int update);
};

// The source whose font creation always fails.
const GlyphSource* AbsentGlyphSource();
// Fonts from the system's faces.
const GlyphSource* SystemGlyphSource();
// Null puts the system source back.
void SetGlyphSource(const GlyphSource* source);
const GlyphSource* GetGlyphSource();

// The calls the font code makes; each does nothing (0) for a font from a font data file.
int CreateGdiFont(const FontCreateParams* params, FontHandleData* font, int face_test);
void ReleaseGdiFont(FontHandleData* font);
int CreateTextOutDib(const FontCreateParams* params, FontHandleData* font, int async);
void ReleaseGdiGlyphSource(FontHandleData* font);
int BeginGlyphRendering(FontHandleData* font);
void EndGlyphRendering(FontHandleData* font);
int RenderGdiGlyph(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code, uint32_t variant,
                   int update);

}  // namespace ZiDiv
