// Glyph cells of every source kind in both caches, without and with edges 1 to 5, against
// the plain model; the level of single pixels per kind; metrics, spaces, clipping and
// negative origins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/media/font/cell_model.h"
#include "media/core/memory.h"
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

// Text from either cache blends the same coverage: an anti-aliased font's memory cell holds, byte
// for byte, the alphas its texture cell's pixels carry (glyph and edge halves; the texture cell
// has a margin of one pixel), for the supersampled and grey types and the kinds of font files,
// without and with edges.
TEST_F(FontTest, MemoryCellsHoldTheAlphasOfTextureCells) {
  struct Case {
    int type, edge, kind;
  };
  const Case cases[] = {{0x12, 0, -1}, {0x13, 1, -1}, {0x22, 0, -1}, {0x23, 2, -1}, {0x32, 0, -1},
                        {0x33, 3, -1}, {2, 0, -1},    {3, 1, -1},    {0x12, 0, 4},  {0x13, 2, 8}};
  StartModule();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " edge " << c.edge << " kind " << c.kind);
    FakeSource().force_kind = c.kind;
    Recorded().hardware = 1;
    FontHandleData* texture = Font(MakeFont(c.type, c.edge == 0 ? -1 : c.edge));
    Recorded().hardware = 0;
    FontHandleData* memory = Font(MakeFont(c.type, c.edge == 0 ? -1 : c.edge));
    ASSERT_TRUE(texture != nullptr && memory != nullptr);
    ASSERT_EQ(texture->texture_cache, 1);
    ASSERT_EQ(memory->texture_cache, 0);
    const ZiDiv::ColorFormat& f = texture->cache_image.color_format;
    ASSERT_EQ(f.alpha_width, 8);
    int partial = 0;
    for (uint32_t code : {0x41u, 0x3042u}) {
      const CellPixels t = ReadCell(texture, ZiDiv::FindGlyph(texture, code, 0));
      const CellPixels m = ReadCell(memory, ZiDiv::FindGlyph(memory, code, 0));
      ASSERT_EQ(t.size, m.size);
      ASSERT_EQ(t.edge.size(), m.edge.size());
      for (int y = 0; y + 1 < t.size; ++y) {
        for (int x = 0; x + 1 < t.size; ++x) {
          const size_t at = static_cast<size_t>(y) * m.size + x, in_texture = at + t.size + 1;
          ASSERT_EQ(m.glyph[at], (t.glyph[in_texture] & f.alpha_mask) >> f.alpha_shift) << x << "," << y;
          if (!m.edge.empty()) {
            ASSERT_EQ(m.edge[at], (t.edge[in_texture] & f.alpha_mask) >> f.alpha_shift) << "edge " << x << "," << y;
          }
          partial += m.glyph[at] > 0 && m.glyph[at] < 252;
        }
      }
    }
    EXPECT_GT(partial, 4);
  }
}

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
        LevelCase{"x4_full_memory_64", false, 0x12, 1, 1, 252},            // the same alpha
        LevelCase{"x8_full_texture_64", true, 0x22, 2, 1, 0xFCFFFFFFu},
        LevelCase{"x8_full_memory_64", false, 0x22, 2, 1, 252},
        LevelCase{"x16_full_texture_255", true, 0x32, 3, 1, 0xFFFFFFFFu},  // 256 stored as 255
        LevelCase{"x16_full_memory_255", false, 0x32, 3, 1, 255},
        LevelCase{"nibble1_memory_4", false, 0x12, 4, 1, 12},              // level 4: 4 x 3
        LevelCase{"nibble1_texture_4", true, 0x12, 4, 1, 0x0CFFFFFFu},     // level 4
        LevelCase{"nibble15_texture_64", true, 0x12, 4, 15, 0xFCFFFFFFu},
        LevelCase{"gray16_5_memory", false, 2, 6, 5, 76},                  // level 20: 4 x 19
        LevelCase{"gray64_64_texture", true, 2, 7, 64, 0xFCFFFFFFu},
        LevelCase{"gray64_33_memory", false, 2, 7, 33, 128},               // 4 x 32
        LevelCase{"gray256_128_texture", true, 0x22, 8, 128, 0x80FFFFFFu},
        LevelCase{"gray256_128_memory", false, 0x22, 8, 128, 128},
        LevelCase{"gray256_255_memory", false, 0x22, 8, 255, 255},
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

TEST_F(FontTest, OversizedBitmapsAreCutToTheCellAndNegativeOriginsFloor) {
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
  EXPECT_EQ(slot->draw_x, -2);  // floor((-13 + 2) / 8)
  EXPECT_EQ(slot->draw_y, -2);  // floor(-13 / 8), remainder 3
  // The neighbouring cells are untouched.
  for (int y = 0; y < cell; ++y) {
    const uint8_t* before = ZiDiv::GetMemoryCellRow(f, 0, y);
    const uint8_t* after = ZiDiv::GetMemoryCellRow(f, 2, y);
    for (int x = 0; x < cell; ++x) ASSERT_EQ(before[x] | after[x], 0);
  }
  // The first row of blocks has 3 blank source rows above the bitmap: 40 of 64 bits, level 40.
  EXPECT_EQ(ZiDiv::GetMemoryCellRow(f, 1, 0)[0], 4 * (40 - 1));
  EXPECT_EQ(ZiDiv::GetMemoryCellRow(f, 1, 1)[0], 4 * (64 - 1));
}

// An anti-aliased edge font of the memory cache stamps its edges in the work buffer's grid as
// a texture cache's does: a glyph that fills its cell fits the buffer, which stays whole.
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
