// RasterizeGlyphToCache of 2,000 glyphs drawn (untimed) by FreeType in 1-bit form at 8 times
// the size (8 x 8 supersampling), into a memory and a texture cache, without and with an
// edge of 2; against FreeType loading and rendering the same glyphs anti-aliased at 24 pixels,
// in the same run. The font is DejaVu Sans from Debian's fonts-dejavu-core.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

#include "media/core/log.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "tests/media/font/stand_in_graphics.h"

namespace glyph_rasterize_bench {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kGlyphCount = 2000;
constexpr int kPixelSize = 24;

// Measures are in pixels of the 8-times size. A glyph without a picture, or one that failed to
// load, has empty bits.
struct MonoGlyph {
  int width, rows, pitch, left, top, advance;
  std::vector<uint8_t> bits;
};

FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
std::vector<MonoGlyph> g_glyphs;

bool OpenFace() {
  if (g_face != nullptr) return true;
  if (FT_Init_FreeType(&g_library) != 0 || FT_New_Face(g_library, kFontPath, 0, &g_face) != 0) return false;
  // The loops use indices 1 to 2,000, so the face needs at least 2,001 glyphs, counting index 0.
  return g_face->num_glyphs > kGlyphCount;
}

const std::vector<MonoGlyph>& MonoGlyphs() {
  if (!g_glyphs.empty()) return g_glyphs;
  // 24 * 8 gives 192 pixels; the width of 0 tells FreeType to use the height for both.
  FT_Set_Pixel_Sizes(g_face, 0, kPixelSize * 8);
  for (int i = 1; i <= kGlyphCount; ++i) {
    MonoGlyph g{};
    if (FT_Load_Glyph(g_face, static_cast<FT_UInt>(i), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
      const FT_Bitmap& b = g_face->glyph->bitmap;
      g.width = static_cast<int>(b.width);
      g.rows = static_cast<int>(b.rows);
      g.pitch = b.pitch;
      g.left = g_face->glyph->bitmap_left;
      // The baseline lies 192 * 3 / 4 = 144 rows below the line top, so a glyph rising 140 rows
      // above it starts at row 4. This matches the ascent of 18 in CreateFont, since 18 * 8 = 144.
      g.top = kPixelSize * 8 * 3 / 4 - g_face->glyph->bitmap_top;  // origin y from the line top
      // FreeType gives the advance in 64ths of a pixel.
      g.advance = static_cast<int>(g_face->glyph->advance.x >> 6);
      // The bits are copied because the next load reuses the face's glyph slot.
      g.bits.assign(b.buffer, b.buffer + static_cast<size_t>(b.pitch) * b.rows);
    }
    // A failed glyph is stored too, which keeps entry i equal to glyph i + 1.
    g_glyphs.push_back(std::move(g));
  }
  return g_glyphs;
}

// A glyph source that only sets the metrics of a 24-pixel font.
int CreateFont(const ZiDiv::FontCreateParams*, ZiDiv::FontHandleData* font, int) {
  font->base.max_width = 40;
  font->base.cell_height = 40;
  font->base.ascent = 18;
  return 0;
}
void Nothing(ZiDiv::FontHandleData*) {}
int NoDib(const ZiDiv::FontCreateParams*, ZiDiv::FontHandleData*, int) { return 0; }
int Begin(ZiDiv::FontHandleData*) { return 0; }
int Render(ZiDiv::FontHandleData*, ZiDiv::GlyphCacheEntry*, uint32_t, uint32_t, int) { return -1; }
const ZiDiv::GlyphSource kSource = {"bench", CreateFont, Nothing, NoDib, Nothing, Begin, Nothing, Render};

void Rasterize(benchmark::State& state) {
  const bool texture = state.range(0) != 0;
  const int edge = static_cast<int>(state.range(1));
  if (!OpenFace()) {
    state.SkipWithError("DejaVuSans.ttf is missing (fonts-dejavu-core)");
    return;
  }
  const std::vector<MonoGlyph>& glyphs = MonoGlyphs();
  ZiDiv::SetLogFileEnabled(0);  // the font module's start and end lines
  ZiDiv::SetGlyphSource(&kSource);
  font_stand_in::SetGraphics(texture ? 1 : 0, 4096);
  ZiDiv::SetFontGraphicsCalls(font_stand_in::Graphics());
  ZiDiv::SetFontCacheCharCount(kGlyphCount);
  ZiDiv::InitializeFontModule();
  const int handle = ZiDiv::CreateFontToHandle(nullptr, kPixelSize, -1, edge > 0 ? 0x23 : 0x22, 0, edge, 0, -1);
  ZiDiv::FontHandleData* font = ZiDiv::GetFontHandleData(handle);
  // The timed loop indexes the slots directly, without a lookup, so there must be one for every
  // glyph.
  if (font == nullptr || font->capacity < kGlyphCount) {
    state.SkipWithError("font set-up failed");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kGlyphCount; ++i) {
      const MonoGlyph& g = glyphs[static_cast<size_t>(i)];
      // The codes run from 0x10000 to 0x107CF, so no two slots share one. A glyph without bits is
      // passed with its flag set to 1 and a null bitmap.
      ZiDiv::RasterizeGlyphToCache(font, &font->slots[i], 0x10000u + static_cast<uint32_t>(i) % 0xF000u, 0,
                                   g.bits.empty() ? 1 : 0, ZiDiv::kGlyphBits1x8,
                                   g.bits.empty() ? nullptr : g.bits.data(), g.width, g.rows, g.pitch,
                                   g.left, g.top, g.advance, 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphCount);
  // Every argument pair repeats the whole set-up, so the module is ended and the settings are put
  // back here.
  ZiDiv::TerminateFontModule();
  ZiDiv::SetFontCacheCharCount(0);
  ZiDiv::SetGlyphSource(nullptr);
  ZiDiv::SetFontGraphicsCalls(nullptr);
}
BENCHMARK(Rasterize)
    ->ArgNames({"texture", "edge"})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 2})
    ->Unit(benchmark::kMicrosecond);

void FreeTypeRender(benchmark::State& state) {
  if (!OpenFace()) {
    state.SkipWithError("DejaVuSans.ttf is missing (fonts-dejavu-core)");
    return;
  }
  // Called for its side effect: the first call sets the face to 192 pixels, so it has to come
  // before the size of 24 is set, not inside or after the loop.
  MonoGlyphs();
  FT_Set_Pixel_Sizes(g_face, 0, kPixelSize);
  for (auto _ : state) {
    for (int i = 1; i <= kGlyphCount; ++i) {
      FT_Load_Glyph(g_face, static_cast<FT_UInt>(i), FT_LOAD_DEFAULT);
      FT_Render_Glyph(g_face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(g_face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kGlyphCount);
}
BENCHMARK(FreeTypeRender)->Unit(benchmark::kMicrosecond);

}  // namespace glyph_rasterize_bench

BENCHMARK_MAIN();
