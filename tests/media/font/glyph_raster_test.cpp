// Glyph cells of every source kind in both caches, without and with edges 1 to 5, against
// the plain model; the level of single pixels per kind; metrics, spaces, clipping and
// negative origins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/font/text_draw.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "tests/media/font/cell_model.h"
#include "tests/media/font/font_fixture.h"

namespace font_test {

using ZiDiv::FontHandleData;
using ZiDiv::GlyphCacheEntry;

struct CellCase {
  std::string name;
  bool texture;
  int type;
  int edge;
  int kind;  // -1: what the fake source gives the type
};

std::vector<CellCase> CellCases() {
  std::vector<CellCase> cases;
  const int memory_types[] = {0, 0x12, 0x22, 0x32, 2};
  const int texture_types[] = {0, 0x12, 0x22, 0x32, 2};
  for (bool texture : {false, true}) {
    for (int type : texture ? texture_types : memory_types) {
      for (int edge = 0; edge <= 5; ++edge) {
        const int t = edge == 0 ? type : type | 1;
        char name[64];
        std::snprintf(name, sizeof name, "%s_type%02x_edge%d", texture ? "texture" : "memory", t, edge);
        cases.push_back({name, texture, t, edge, -1});
      }
    }
    // The kinds of font data files and the TextOut DIB.
    for (int kind : {4, 5, 8}) {
      for (int edge : {0, 2}) {
        const int type = kind == 5 ? (edge ? 1 : 0) : (edge ? 0x13 : 0x12);
        char name[64];
        std::snprintf(name, sizeof name, "%s_kind%d_edge%d", texture ? "texture" : "memory", kind, edge);
        cases.push_back({name, texture, type, edge, kind});
      }
    }
    if (!texture) cases.push_back({"memory_kind6", false, 2, 0, 6});
    if (!texture) cases.push_back({"memory_kind6_edge3", false, 3, 3, 6});
  }
  return cases;
}

class CellTest : public FontTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CellTest, CellMatchesTheModel) {
  const CellCase& c = GetParam();
  Recorded().hardware = c.texture ? 1 : 0;
  FakeSource().force_kind = c.kind;
  StartModule();
  const int font = MakeFont(c.type, c.edge == 0 ? -1 : c.edge);
  ASSERT_GE(font, 0);
  FontHandleData* f = Font(font);
  ASSERT_EQ(f->texture_cache, c.texture ? 1 : 0);
  ASSERT_EQ(f->type, c.type);
  for (uint32_t code : {0x41u, 0x3042u}) {
    const GlyphCacheEntry* slot = ZiDiv::FindGlyph(f, code, 0);
    ASSERT_NE(slot, nullptr);
    const SourceBitmap source = FakeGlyphBitmap(code, FakeKindFor(f), FakeSource().glyph_width, FakeSource().glyph_height);
    const CellPixels want = ModelCell(f, source);
    const CellPixels got = ReadCell(f, slot);
    ASSERT_EQ(got.size, want.size);
    for (size_t i = 0; i < want.glyph.size(); ++i) {
      ASSERT_EQ(got.glyph[i], want.glyph[i]) << "glyph pixel " << i % want.size << "," << i / want.size;
    }
    ASSERT_EQ(got.edge.size(), want.edge.size());
    for (size_t i = 0; i < want.edge.size(); ++i) {
      ASSERT_EQ(got.edge[i], want.edge[i]) << "edge pixel " << i % want.size << "," << i / want.size;
    }
    const int e = (c.type & 1) ? f->edge_size : 0;
    const int w = source.kind == 1 ? 4 : source.kind == 2 ? 8 : source.kind == 3 ? 16 : 1;
    EXPECT_EQ(slot->advance, (source.advance + w / 4) / w + 2 * e);
    EXPECT_EQ(slot->width, (source.width + w - 1) / w + 2 * e);
    EXPECT_EQ(slot->draw_x, (source.origin_x + w / 4) / w);
    EXPECT_EQ(slot->draw_y, source.origin_y / w);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CellTest, ::testing::ValuesIn(CellCases()),
                         [](const ::testing::TestParamInfo<CellCase>& i) { return i.param.name; });

// The two caches' edge cases, through the rasterizer and, for a memory cache, the software
// draw into a font screen (32 bits with alpha, cleared to 0): one ink pixel (an 8 x 8 block of
// `bits` set bits, or one bit of a plain font) and its neighbours. A memory cache keeps 16
// levels and stamps an edge of size 1 on the four direct neighbours (and the pixel itself); a
// texture cache keeps 64 levels and stamps all eight.
struct EdgeCase {
  const char* name;
  bool texture;
  int type;
  int edge;       // edge size, 0 without
  int bits;       // set bits of the 8 x 8 block (anti-aliased types)
  uint32_t cell;  // the cell at the pixel (texture: the glyph half's pixel)
  // The cell at a direct and at a diagonal neighbour (texture: the edge half's pixels, and the
  // edge half at the pixel itself in `cell_edge`).
  uint32_t direct, diagonal, cell_edge;
  // Memory: the font screen's pixels drawn at the pixel, a direct and a diagonal neighbour.
  uint32_t drawn, drawn_direct, drawn_diagonal;
};

// Text colour FF8040, edge colour 2040A0.
const EdgeCase kEdgeCases[] = {
    // A full level is stored 15 and drawn at alpha 16 x 15 = 240 without edge.
    {"memory_full_without_edge", false, 0x22, 0, 64, 15, 0, 0, 0, 0xF0FF8040u, 0, 0},
    // With edge it is drawn at 255; the four direct neighbours hold edge level 15 (alpha 240),
    // the diagonals nothing.
    {"memory_full_with_edge_1", false, 0x23, 1, 64, 0xFF, 0xF0, 0, 0, 0xFFFF8040u, 0xF02040A0u, 0},
    // 20 of 64 bits: level 20 / 4 = 5, stored 4. Without edge: alpha 64.
    {"memory_partial_without_edge", false, 0x22, 0, 20, 4, 0, 0, 0, 0x40FF8040u, 0, 0},
    // With edge the pixel's own stamp gives edge level 4: alpha 16 x 4 + 11 x 4 = 108, the glyph's
    // share 4 x 4096 / 108 = 151 of 256: red 32 + 223 x 151 / 256 = 163, green 64 + 64 x 151 / 256
    // = 101, blue 160 - 96 x 151 / 256 = 104 (truncated toward zero); the neighbours alpha 64.
    {"memory_partial_with_edge_1", false, 0x23, 1, 20, 0x44, 0x40, 0, 0, 0x6CA36568u, 0x402040A0u, 0},
    // A plain edge font: 1 glyph, 2 edge on the four direct neighbours, both opaque.
    {"memory_plain_with_edge_1", false, 1, 1, 0, 1, 2, 0, 0, 0xFFFF8040u, 0xFF2040A0u, 0},
    // A texture cache: full level 64 is alpha 4 x 63 = 252 without edge; with edge the glyph is
    // opaque, the edge under it transparent and all eight neighbours at 4 x 64 - 1 = 255.
    {"texture_full_without_edge", true, 0x22, 0, 64, 0xFCFFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0, 0, 0, 0},
    {"texture_full_with_edge_1", true, 0x23, 1, 64, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, 0},
    // 20 bits: level 20 through 4 x level - 1 = 79; the stamps (the pixel's own too) give
    // 0 + 64 x 20 / 64 = 20, also 79.
    {"texture_partial_with_edge_1", true, 0x23, 1, 20, 0x4FFFFFFFu, 0x4FFFFFFFu, 0x4FFFFFFFu, 0x4FFFFFFFu, 0, 0, 0},
    // A 16 x 16 block: all 256 bits are the full level, stored 255 and opaque, so the edge under
    // it is transparent; the stamps give 0 + 256 x 255 / 256 = 255 around it.
    {"texture_sixteen_full_with_edge_1", true, 0x33, 1, 256, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00FFFFFFu, 0, 0, 0},
    // 128 of 256 bits: level 128 is alpha 128 on both halves (0 + 256 x 128 / 256 = 128).
    {"texture_sixteen_half_with_edge_1", true, 0x33, 1, 128, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0, 0, 0},
};

class EdgeCaseTest : public FontTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeCaseTest, LevelAndNeighboursOfOneInkPixel) {
  const EdgeCase& c = GetParam();
  Recorded().hardware = c.texture ? 1 : 0;
  StartModule();
  const int handle = MakeFont(c.type, c.edge == 0 ? -1 : c.edge);
  FontHandleData* f = Font(handle);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->texture_cache, c.texture ? 1 : 0);
  const bool aa = (c.type & 2) != 0;
  // Anti-aliased types: one block of 8 x 8 bits (16 x 16 for the 0x3_ types), row after row.
  const int w = !aa ? 1 : (c.type & 0xF0) == 0x30 ? 16 : 8;
  uint8_t bits[16 * 4] = {};
  for (int i = 0; i < (aa ? c.bits : 1); ++i) {
    bits[i / w * 4 + i % w / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  }
  GlyphCacheEntry* slot = &f->slots[0];
  const int kind = !aa ? 0 : w == 16 ? 3 : 2;
  ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 'A', 0, 0, kind, bits, w, w, 4, 0, 0, w, 1), 0);
  ASSERT_EQ(slot->width, 1 + 2 * c.edge);
  const CellPixels cell = ReadCell(f, slot);
  const int m = c.texture ? 1 : 0;
  const auto at = [&](const std::vector<uint32_t>& half, int dx, int dy) {
    return half[static_cast<size_t>(m + c.edge + dy) * cell.size + m + c.edge + dx];
  };
  EXPECT_EQ(at(cell.glyph, 0, 0), c.cell);
  const std::vector<uint32_t>& around = c.texture && c.edge != 0 ? cell.edge : cell.glyph;
  if (c.edge != 0 || c.texture) {
    for (const int d : {-1, 1}) {
      EXPECT_EQ(at(around, d, 0), c.direct) << "left or right";
      EXPECT_EQ(at(around, 0, d), c.direct) << "above or below";
      EXPECT_EQ(at(around, d, d), c.diagonal) << "diagonal";
      EXPECT_EQ(at(around, d, -d), c.diagonal) << "diagonal";
    }
  }
  if (c.texture && c.edge != 0) {
    EXPECT_EQ(at(cell.edge, 0, 0), c.cell_edge);
  }
  if (c.texture) return;

  // The software draw of the character into a cleared font screen, with the software kernels'
  // state as the graphics start leaves it (their tables built, no blending, white brightness,
  // the whole screen to draw on), whatever a test before this one left; put back after.
  ZiDiv::MEMIMG screen{};
  ASSERT_EQ(ZiDiv::CreateMemImg(&screen, 33, 17, -1, 0, ZiDiv::kMemImgFormatXrgb8888, 0, 1), 0);
  struct KernelState {
    ZiDiv::IntRect area = ZiDiv::MemImgDrawArea;
    int32_t mode = ZiDiv::MemImgBlendMode, param = ZiDiv::MemImgBlendParam;
    uint32_t brightness = ZiDiv::MemImgDrawBrightness;
    ~KernelState() {
      ZiDiv::SetMemImgDrawArea(&area);
      ZiDiv::SetMemImgBlendMode(mode, param);
      ZiDiv::SetMemImgDrawBrightness(brightness);
    }
  } kept;
  ZiDiv::BuildMemImgTables();
  const ZiDiv::IntRect whole{0, 0, screen.width, screen.height};
  ZiDiv::SetMemImgDrawArea(&whole);
  ZiDiv::SetMemImgBlendMode(0, 255);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
  ZiDiv::FillMemImgRect(&screen, nullptr, 0);
  ZiDiv::TextLayoutRequest r{};
  r.draw = 1;
  r.x = 10;
  r.y = 5;
  r.integer_position = 1;
  r.scale_x = r.scale_y = 1;
  r.text = u"A";
  r.length = -1;
  r.color = 0xFF8040;
  r.edge_color = 0x2040A0;
  r.destination = &screen;
  r.clip = {0, 0, screen.width, screen.height};
  r.font = handle;
  EXPECT_GE(ZiDiv::LayoutAndDrawText(r, nullptr), 0.0f);
  const int x0 = r.x + slot->draw_x + c.edge, y0 = r.y - f->base.extra_height / 2 + slot->draw_y + c.edge;
  const auto drawn = [&](int dx, int dy) {
    uint32_t p;
    std::memcpy(&p, screen.pixels + static_cast<ptrdiff_t>(y0 + dy) * screen.base->pitch + 4 * (x0 + dx), 4);
    return p;
  };
  EXPECT_EQ(drawn(0, 0), c.drawn);
  for (const int d : {-1, 1}) {
    EXPECT_EQ(drawn(d, 0), c.drawn_direct) << "left or right";
    EXPECT_EQ(drawn(0, d), c.drawn_direct) << "above or below";
    EXPECT_EQ(drawn(d, d), c.drawn_diagonal) << "diagonal";
    EXPECT_EQ(drawn(d, -d), c.drawn_diagonal) << "diagonal";
  }
  // Nothing lies outside the glyph's square.
  int written = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      uint32_t p;
      std::memcpy(&p, screen.pixels + static_cast<ptrdiff_t>(y) * screen.base->pitch + 4 * x, 4);
      const bool inside = std::abs(x - x0) <= c.edge && std::abs(y - y0) <= c.edge;
      if (!inside) {
        EXPECT_EQ(p, 0u) << x << "," << y;
      }
      written += p != 0;
    }
  }
  EXPECT_EQ(written, c.edge == 0 ? 1 : 5);
  ZiDiv::ReleaseMemImg(&screen);
}

INSTANTIATE_TEST_SUITE_P(Caches, EdgeCaseTest, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.name); });

// One source pixel (a full block for supersampled kinds) and the value its cell pixel holds.
struct LevelCase {
  std::string name;
  bool texture;
  int type;
  int kind;
  int value;        // the source value (1 for a set bit)
  uint32_t stored;  // memory: the byte or bit; texture: the ARGB pixel
};

class LevelTest : public FontTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, OnePixel) {
  const LevelCase& c = GetParam();
  Recorded().hardware = c.texture ? 1 : 0;
  StartModule();
  const int font = MakeFont(c.type);
  ASSERT_GE(font, 0);
  FontHandleData* f = Font(font);
  const int w = c.kind == 1 ? 4 : c.kind == 2 ? 8 : c.kind == 3 ? 16 : 1;
  const int pitch = 4;
  std::vector<uint8_t> bits(static_cast<size_t>(pitch) * w, 0);
  for (int y = 0; y < w; ++y) {
    if (c.kind <= 3) {
      for (int x = 0; x < w; ++x) bits[y * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    } else if (c.kind == 4) {
      bits[0] = static_cast<uint8_t>(c.value << 4);
    } else {
      bits[0] = static_cast<uint8_t>(c.value);
    }
  }
  GlyphCacheEntry* slot = &f->slots[0];
  ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x41, 0, 0, c.kind, bits.data(), w, w, pitch, 0, 0, w, 1), 0);
  const CellPixels cell = ReadCell(f, slot);
  const int m = c.texture ? 1 : 0;
  EXPECT_EQ(cell.glyph[m * cell.size + m], c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LevelTest,
    ::testing::Values(
        LevelCase{"x4_full_texture_64", true, 0x12, 1, 1, 0xFCFFFFFFu},   // 4 x (64 - 1)
        LevelCase{"x4_full_memory_16", false, 0x12, 1, 1, 15},             // level 16, stored - 1
        LevelCase{"x8_full_texture_64", true, 0x22, 2, 1, 0xFCFFFFFFu},
        LevelCase{"x8_full_memory_16", false, 0x22, 2, 1, 15},             // 64 / 4 = 16
        LevelCase{"x16_full_texture_255", true, 0x32, 3, 1, 0xFFFFFFFFu},  // 256 stored as 255
        LevelCase{"x16_full_memory_16", false, 0x32, 3, 1, 15},            // 256 / 16 = 16
        LevelCase{"nibble1_memory_2", false, 0x12, 4, 1, 1},               // level 2, stored - 1
        LevelCase{"nibble1_texture_4", true, 0x12, 4, 1, 0x0CFFFFFFu},     // level 4
        LevelCase{"nibble15_texture_64", true, 0x12, 4, 15, 0xFCFFFFFFu},
        LevelCase{"gray16_5_memory", false, 2, 6, 5, 4},
        LevelCase{"gray64_64_texture", true, 2, 7, 64, 0xFCFFFFFFu},
        LevelCase{"gray64_33_memory", false, 2, 7, 33, 7},                 // 33 / 4 = 8
        LevelCase{"gray256_128_texture", true, 0x22, 8, 128, 0x80FFFFFFu},
        LevelCase{"gray256_128_memory", false, 0x22, 8, 128, 7},           // 128 x 16 / 255 = 8
        LevelCase{"gray256_255_memory", false, 0x22, 8, 255, 15},
        LevelCase{"bit_memory", false, 0, 0, 1, 1},
        LevelCase{"bit_texture16", true, 0, 0, 1, 0xFFFFu},                // A1R5G5B5 opaque white
        LevelCase{"dib_memory", false, 0, 5, 9, 1}),
    [](const ::testing::TestParamInfo<LevelCase>& i) { return i.param.name; });

TEST_F(FontTest, KindsThatDoNotFitTheCacheAreRefused) {
  Recorded().hardware = 1;
  StartModule();
  FontHandleData* plain = Font(MakeFont(0));
  FontHandleData* smooth = Font(MakeFont(2));
  uint8_t bits[64] = {0xFF};
  GlyphCacheEntry* slot = &plain->slots[0];
  EXPECT_EQ(ZiDiv::RasterizeGlyphToCache(plain, slot, 0x41, 0, 0, 8, bits, 2, 2, 4, 0, 0, 2, 1), -1);
  EXPECT_EQ(slot->in_use, 0);
  EXPECT_EQ(plain->code_table[0x41].cached, 0);
  // Grey 16 is never used by an anti-aliased texture cache.
  EXPECT_EQ(ZiDiv::RasterizeGlyphToCache(smooth, &smooth->slots[0], 0x41, 0, 0, 6, bits, 2, 2, 4, 0, 0, 2, 1), -1);
  EXPECT_EQ(ZiDiv::RasterizeGlyphToCache(smooth, &smooth->slots[0], 0x41, 0, 0, 9, bits, 2, 2, 4, 0, 0, 2, 1), -1);
}

TEST_F(FontTest, SpaceOfAnEdgeFontAdvancesByItsEdges) {
  StartModule();
  FontHandleData* f = Font(MakeFont(1, 2));
  const GlyphCacheEntry* space = ZiDiv::FindGlyph(f, 32, 0);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->advance, 9 + 4);
  EXPECT_EQ(space->width, 0);
  EXPECT_EQ(space->height, 0);
  EXPECT_EQ(space->draw_x, 0);
  const CellPixels cell = ReadCell(f, space);
  for (uint32_t v : cell.glyph) ASSERT_EQ(v, 0u);
}

TEST_F(FontTest, EdgeUnderAFullGlyphPixelIsTransparentAndUnderAHalfOneKept) {
  Recorded().hardware = 1;
  StartModule();
  FontHandleData* f = Font(MakeFont(0x13, 1));
  // Two 4 x 4 blocks: one full, one half covered.
  const uint8_t bits[4 * 4] = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0};
  GlyphCacheEntry* slot = &f->slots[0];
  ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x41, 0, 0, 1, bits, 8, 4, 4, 0, 0, 8, 1), 0);
  const CellPixels cell = ReadCell(f, slot);
  const int at_full = 2 * cell.size + 2, at_half = 2 * cell.size + 3;  // margin 1 + edge 1
  EXPECT_EQ(cell.glyph[at_full], 0xFFFFFFFFu);
  EXPECT_EQ(cell.edge[at_full], 0x00FFFFFFu);
  EXPECT_EQ(cell.glyph[at_half] >> 24, 4u * 32 - 1);   // level 32 through 4L - 1
  EXPECT_EQ(cell.edge[at_half] >> 24, 255u);          // the full pixel's stamp reaches it: 64
}

TEST_F(FontTest, OversizedBitmapsAreCutToTheCellAndANegativeOriginYFloors) {
  StartModule();
  FontHandleData* f = Font(MakeFont(0x22));
  const int cell = f->base.max_width;
  // 8x8 supersampled, 3 cells wide and high, with a negative origin.
  const int side = 3 * cell * 8;
  const int pitch = side / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(pitch) * side, 0xFF);
  GlyphCacheEntry* slot = &f->slots[1];
  ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x42, 0, 0, 2, bits.data(), side, side, pitch, -13, -13, 40, 1), 0);
  EXPECT_EQ(slot->width, cell);
  EXPECT_EQ(slot->height, cell);
  EXPECT_EQ(slot->draw_x, -1);  // (-13 + 2) / 8, cut toward zero
  EXPECT_EQ(slot->draw_y, -2);  // floor(-13 / 8), remainder 3
  // The neighbouring cells are untouched.
  for (int y = 0; y < cell; ++y) {
    const uint8_t* before = ZiDiv::GetMemoryCellRow(f, 0, y);
    const uint8_t* after = ZiDiv::GetMemoryCellRow(f, 2, y);
    for (int x = 0; x < cell; ++x) ASSERT_EQ(before[x] | after[x], 0);
  }
  // The first row of blocks has 3 blank source rows above the bitmap: 40 of 64 bits, level
  // 40 / 4 = 10, stored 9.
  EXPECT_EQ(ZiDiv::GetMemoryCellRow(f, 1, 0)[0], 40 / 4 - 1);
  EXPECT_EQ(ZiDiv::GetMemoryCellRow(f, 1, 1)[0], 15);
}

// A supersampled glyph whose origin lies left of the pen (a negative left bearing) is placed
// at (origin x + w / 4) / w cut toward zero, and its advance likewise; the cell keeps every
// block column and row of its ink, whatever the origin. Values worked by hand: -14 at 4x4 is
// -13 / 4 = -3 (floor -4), -13 at 8x8 is -11 / 8 = -1 (floor -2), -13 at 16x16 is
// -9 / 16 = 0 (floor -1); an advance of -13 at 8x8 is -1, at 16x16 0.
TEST_F(FontTest, ANegativeLeftBearingIsCutTowardZeroAndKeepsAllItsInk) {
  struct Case {
    int type, kind, origin_x, advance, draw_x, want_advance;
  };
  const Case cases[] = {
      {0x12, 1, -14, -13, -3, -3},
      {0x22, 2, -13, -13, -1, -1},
      {0x32, 3, -13, -13, 0, 0},
  };
  Recorded().hardware = 1;
  StartModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FontHandleData* f = Font(MakeFont(c.type));
    ASSERT_EQ(f->texture_cache, 1);
    const int w = c.kind == 1 ? 4 : c.kind == 2 ? 8 : 16;
    // Solid ink 21 source pixels wide and 13 high: the last block column and row are partial.
    const int width = 21, height = 13, pitch = 4;
    std::vector<uint8_t> bits(static_cast<size_t>(pitch) * height, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) bits[static_cast<size_t>(y) * pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    GlyphCacheEntry* slot = &f->slots[0];
    ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x6A, 0, 0, c.kind, bits.data(), width, height, pitch,
                                           c.origin_x, 0, c.advance, 1), 0);
    EXPECT_EQ(slot->draw_x, c.draw_x);
    EXPECT_EQ(slot->advance, c.want_advance);
    const int columns = (width + w - 1) / w, rows = (height + w - 1) / w;
    EXPECT_EQ(slot->width, columns);
    EXPECT_EQ(slot->height, rows);
    // Every block of the glyph holds ink (alpha above 0) and nothing outside it does.
    const CellPixels cell = ReadCell(f, slot);
    int inked = 0;
    for (int y = 0; y < cell.size; ++y) {
      for (int x = 0; x < cell.size; ++x) {
        const bool ink = (cell.glyph[static_cast<size_t>(y) * cell.size + x] >> 24) != 0;
        const bool inside = x >= 1 && x < 1 + columns && y >= 1 && y < 1 + rows;  // margin 1
        ASSERT_EQ(ink, inside) << x << "," << y;
        inked += ink ? 1 : 0;
      }
    }
    EXPECT_EQ(inked, columns * rows);
    // A space takes its advance the same way.
    ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, &f->slots[1], 32, 0, 1, c.kind, nullptr, 0, 0, 0, 0, 0, c.advance, 1), 0);
    EXPECT_EQ(f->slots[1].advance, c.want_advance);
  }
}

// An anti-aliased edge font of the memory cache stamps a glyph that fills its cell within the
// cell and its work buffer, which stays whole.
TEST_F(FontTest, AnEdgeFontOfTheMemoryCacheStampsAFullCellWithinItsWorkBuffer) {
  StartModule();
  FontHandleData* f = Font(MakeFont(0x23, 2));
  ASSERT_EQ(f->texture_cache, 0);
  const int cell = f->base.max_width;
  const int side = 3 * cell * 8;
  const int pitch = side / 8;
  std::vector<uint8_t> bits(static_cast<size_t>(pitch) * side, 0xFF);
  GlyphCacheEntry* slot = &f->slots[1];
  ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x42, 0, 0, 2, bits.data(), side, side, pitch, 0, 0, 40, 1), 0);
  EXPECT_EQ(slot->width, cell);
  // A damaged guard after the work buffer stops the program here.
  EXPECT_EQ(ZiDiv::CheckTrackedMemory(), 0);
}


// A cell smaller than its margins and the edge on both sides holds no glyph: the cell is
// cleared, the slot has no size, and nothing around it is written (the edge alone would have
// reached the cells below, and past the sheet from the last one).
TEST_F(FontTest, ACellTooSmallForItsEdgeHoldsNoGlyphAndLeavesItsNeighbours) {
  StartModule();
  for (const bool texture : {false, true}) {
    SCOPED_TRACE(texture ? "texture cache" : "memory cache");
    Recorded().hardware = texture ? 1 : 0;
    FontHandleData* f = Font(MakeFont(0x23, 5));
    ASSERT_EQ(f->texture_cache, texture ? 1 : 0);
    ASSERT_EQ(f->edge_size, 5);
    // Shrink the cell below 2 x 5 plus the margins; the sheet keeps its bytes.
    const int cell = 2 * 5 + (texture ? 2 : 0) - 1;
    ASSERT_LT(cell, f->base.max_width);
    f->base.max_width = cell;
    uint8_t* base = texture ? static_cast<uint8_t*>(f->cache_image.pixels) : f->memory;
    const size_t pitch = texture ? static_cast<size_t>(f->cache_image.pitch) : static_cast<size_t>(f->memory_pitch);
    const size_t rows = static_cast<size_t>(texture ? f->cache_image.height : f->sheet_height);
    std::memset(base, 0x5A, pitch * rows);
    GlyphCacheEntry* slot = &f->slots[1];
    const int side = 3 * cell * 8;
    std::vector<uint8_t> bits(static_cast<size_t>(side / 8) * side, 0xFF);
    ASSERT_EQ(ZiDiv::RasterizeGlyphToCache(f, slot, 0x42, 0, 0, 2, bits.data(), side, side, side / 8, 0, 0, 40, 1), 0);
    EXPECT_EQ(slot->width, 0);
    EXPECT_EQ(slot->height, 0);
    const size_t top = static_cast<size_t>(slot->row) * cell, bottom = top + static_cast<size_t>(cell);
    for (size_t y = 0; y < rows; ++y) {
      if (y >= top && y < bottom) continue;
      for (size_t x = 0; x < pitch; ++x) ASSERT_EQ(base[y * pitch + x], 0x5A) << "row " << y << " byte " << x;
    }
    EXPECT_EQ(ZiDiv::CheckTrackedMemory(), 0);
  }
}

}  // namespace font_test
