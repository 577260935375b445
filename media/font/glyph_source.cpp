/*
 * Forwards the font code's calls to the glyph source in force: the one installed, or the system
 * source while none is. Each call first looks at from_file, so a font from a data file never
 * reaches a source. The source is looked up anew on every call and is not remembered per font, so
 * a font's create, render and release calls reach the same source only while the setting stays
 * unchanged.
 */
#include "media/font/glyph_source.h"

namespace ZiDiv {

namespace glyph_source_detail {

int AbsentCreateFont(const FontCreateParams*, FontHandleData*, int) { return -1; }
void AbsentRelease(FontHandleData*) {}
int AbsentCreateDib(const FontCreateParams*, FontHandleData*, int) { return 0; }
int AbsentBegin(FontHandleData*) { return -1; }
int AbsentRender(FontHandleData*, GlyphCacheEntry*, uint32_t, uint32_t, int) { return -1; }

const GlyphSource kAbsentGlyphSource = {
    "absent", AbsentCreateFont, AbsentRelease, AbsentCreateDib, AbsentRelease,
    AbsentBegin, AbsentRelease, AbsentRender,
};

const GlyphSource* g_source = nullptr;  // the system source

}  // namespace glyph_source_detail

const GlyphSource* AbsentGlyphSource() { return &glyph_source_detail::kAbsentGlyphSource; }

void SetGlyphSource(const GlyphSource* source) {
  // Only the pointer is kept, so the record must outlive its use here. Release fonts made by the
  // old source before switching.
  glyph_source_detail::g_source = source;
}

const GlyphSource* GetGlyphSource() {
  return glyph_source_detail::g_source != nullptr ? glyph_source_detail::g_source
                                                  : SystemGlyphSource();
}

int CreateGdiFont(const FontCreateParams* params, FontHandleData* font, int face_test) {
  if (font->from_file != 0) return 0;
  return GetGlyphSource()->create_font(params, font, face_test);
}

void ReleaseGdiFont(FontHandleData* font) {
  if (font->from_file == 0) GetGlyphSource()->release_font(font);
}

int CreateTextOutDib(const FontCreateParams* params, FontHandleData* font, int async) {
  if (font->from_file != 0) return 0;
  return GetGlyphSource()->create_text_out_dib(params, font, async);
}

void ReleaseGdiGlyphSource(FontHandleData* font) {
  if (font->from_file == 0) GetGlyphSource()->release_source(font);
}

int BeginGlyphRendering(FontHandleData* font) {
  if (font->from_file != 0) return 0;
  return GetGlyphSource()->begin_rendering(font);
}

void EndGlyphRendering(FontHandleData* font) {
  if (font->from_file == 0) GetGlyphSource()->end_rendering(font);
}

int RenderGdiGlyph(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code, uint32_t variant,
                   int update) {
  // Unlike the calls above, this answers -1 for a file font, since no glyph was put in the slot.
  if (font->from_file != 0) return -1;
  return GetGlyphSource()->render_glyph(font, slot, code, variant, update);
}

}  // namespace ZiDiv
