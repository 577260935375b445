// Sizing of the texture sheet and the memory block, the ring of slots, the long-code list,
// text decoding, and the texture cache on a recording stand-in for the graphics calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "media/core/memory.h"
#include "tests/media/font/font_fixture.h"

namespace font_test {

using ZiDiv::FontHandleData;
using ZiDiv::GlyphCacheEntry;

struct SheetCase {
  std::string name;
  bool texture;
  int max_width;
  int cell_height;
  int type;
  int wanted;
  int max_texture;
  int cell;
  int width;
  int height;
  int capacity;
  int screen_width = 640;
  int screen_height = 480;
};

class SheetTest : public FontTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(SheetTest, Size) {
  const SheetCase& c = GetParam();
  Recorded().hardware = c.texture ? 1 : 0;
  Recorded().max_texture = c.max_texture;
  Recorded().screen_width = c.screen_width;
  Recorded().screen_height = c.screen_height;
  FakeSource().max_width = c.max_width;
  FakeSource().cell_height = c.cell_height;
  ZiDiv::SetFontCacheCharCount(c.wanted);
  StartModule();
  const int font = MakeFont(c.type, (c.type & 1) ? 1 : -1);
  ASSERT_GE(font, 0);
  const FontHandleData* f = Font(font);
  EXPECT_EQ(f->base.max_width, c.cell);
  EXPECT_EQ(f->texture_cache, c.texture && c.width != c.cell ? 1 : 0);
  EXPECT_EQ(f->sheet_width, c.width);
  EXPECT_EQ(f->sheet_height, c.height);
  EXPECT_EQ(f->capacity, c.capacity);
  EXPECT_EQ(f->cells_per_column, c.height / c.cell);
  EXPECT_EQ(f->slots[c.capacity].slot_index, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetTest,
    ::testing::Values(
        // 262,144 pixels reach 85% of 640 x 480 with 17 x 17 cells.
        SheetCase{"texture_cell30", true, 20, 30, 0, 0, 8192, 30, 512, 512, 289},
        // The sheet grows while it is smaller than 85 hundredths of the screen, cut to a whole
        // pixel: 147 x 1049 = 154,203 pixels give 131,072 (512 x 256 is not smaller: it stays);
        // 76 x 2029 = 154,204 give 131,073 (512 x 256 is smaller: it doubles).
        SheetCase{"texture_screen_85_is_reached", true, 20, 30, 0, 0, 8192, 30, 512, 256, 136, 147, 1049},
        SheetCase{"texture_screen_85_is_passed", true, 20, 30, 0, 0, 8192, 30, 512, 512, 289, 76, 2029},
        SheetCase{"texture_wanted250_cell32", true, 32, 16, 0, 250, 8192, 32, 512, 512, 256},
        SheetCase{"texture_cell8_passes_2023", true, 8, 8, 0, 0, 8192, 8, 512, 256, 2024},
        // Edge fonts halve the width limit: 128 across, then the height grows to its limit.
        SheetCase{"texture_edge_limit", true, 24, 16, 1, 0, 256, 32, 128, 256, 32},
        // No sheet of 16 pixels holds a cell of 40: the memory cache takes it.
        SheetCase{"texture_cell_beyond_sheet", true, 40, 16, 0, 0, 16, 40, 40, 40 * 204, 204},
        SheetCase{"memory_cell16", false, 16, 16, 0, 0, 8192, 16, 16, 16 * 1280, 1280},
        SheetCase{"memory_cell200", false, 200, 16, 0, 0, 8192, 200, 200, 200 * 20, 20},
        SheetCase{"memory_wanted5", false, 16, 16, 0, 5, 8192, 16, 16, 16 * 5, 5},
        SheetCase{"memory_wanted_capped", false, 16, 16, 0, 99999, 8192, 16, 16, 16 * 2024, 2024}),
    [](const ::testing::TestParamInfo<SheetCase>& i) { return i.param.name; });

TEST_F(FontTest, CellsBeyondTheSixteenBitSizeAreRefused) {
  StartModule();
  EXPECT_EQ(ZiDiv::CreateFontToHandle(nullptr, 5000, -1, 0, 0, -1, 0, -1), -1);
  EXPECT_EQ(ZiDiv::CreateFontToHandle(nullptr, 16, -1, 1, 0, 65, 0, -1), -1);
  EXPECT_GE(ZiDiv::CreateFontToHandle(nullptr, 16, -1, 1, 0, 64, 0, -1), 0);
  FakeSource().max_width = 4100;
  EXPECT_EQ(ZiDiv::CreateFontToHandle(nullptr, 16, -1, 0, 0, -1, 0, -1), -1);
  EXPECT_EQ(ZiDiv::GetHandleManager(ZiDiv::HandleType::Font)->count, 2);  // with the default font
}

TEST_F(FontTest, TheRingOverwritesTheOldestSlot) {
  ZiDiv::SetFontCacheCharCount(3);
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  ASSERT_EQ(f->capacity, 3);
  int count = 0;
  const uint32_t* codes = nullptr;
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, u"ABACD", -1, &codes, nullptr, &count), 0);
  ASSERT_EQ(count, 5);
  EXPECT_EQ(codes[4], static_cast<uint32_t>('D'));
  // Candidates stop at the capacity: A, B and C in one batch.
  EXPECT_EQ(FakeSource().rendered, (std::vector<uint32_t>{'A', 'B', 'C'}));
  EXPECT_EQ(FakeSource().batches, 1);
  // D takes the oldest slot, so A is gone from the code table and is rendered again.
  const GlyphCacheEntry* d = ZiDiv::FindGlyph(f, 'D', 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->slot_index, 0);
  EXPECT_EQ(f->code_table[static_cast<unsigned char>('A')].cached, 0);
  EXPECT_EQ(ZiDiv::FindGlyph(f, 'B', 0)->slot_index, 1);
  EXPECT_EQ(ZiDiv::FindGlyph(f, 'A', 0)->slot_index, 1);
  EXPECT_EQ(f->code_table[static_cast<unsigned char>('B')].cached, 0);
  EXPECT_EQ(FakeSource().rendered.size(), 5u);
}

// A slot the ring takes back from a supplementary character leaves the long-code list: the
// entries after it move up and the list is one shorter, so the character is rendered again when
// next needed and the list never holds a slot twice.
TEST_F(FontTest, ReusingASlotOfALongCodeTakesItOutOfTheLongList) {
  ZiDiv::SetFontCacheCharCount(3);
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  ASSERT_EQ(f->capacity, 3);
  const uint32_t codes[] = {0x20000, 0x20001, 0x20002};
  ASSERT_NE(ZiDiv::CacheGlyphs(3, codes, nullptr, f, 1), nullptr);
  ASSERT_EQ(f->long_count, 3);
  // 'D' takes slot 0 from 0x20000.
  ASSERT_EQ(ZiDiv::FindGlyph(f, 'D', 0)->slot_index, 0);
  ASSERT_EQ(f->long_count, 2);
  EXPECT_EQ(f->long_list[0]->code, 0x20001u);
  EXPECT_EQ(f->long_list[1]->code, 0x20002u);
  // 0x20000 is rendered again into slot 1, which 0x20001 leaves.
  const size_t rendered = FakeSource().rendered.size();
  const GlyphCacheEntry* again = ZiDiv::FindGlyph(f, 0x20000, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot_index, 1);
  EXPECT_EQ(FakeSource().rendered.size(), rendered + 1);
  ASSERT_EQ(f->long_count, 2);
  EXPECT_EQ(f->long_list[0]->code, 0x20002u);
  EXPECT_EQ(f->long_list[1], again);
}

TEST_F(FontTest, TheLongCodeListKeeps1024Entries) {
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  ASSERT_GE(f->capacity, 1025);
  std::vector<uint32_t> codes;
  for (uint32_t i = 0; i < 1025; ++i) codes.push_back(0x20000 + i);
  ASSERT_NE(ZiDiv::CacheGlyphs(1025, codes.data(), nullptr, f, 1), nullptr);
  EXPECT_EQ(f->long_count, 1024);
  EXPECT_EQ(f->long_list[0]->code, 0x20001u);
  EXPECT_EQ(f->slots[0].in_use, 0);  // the first one was dropped
  const size_t rendered = FakeSource().rendered.size();
  const GlyphCacheEntry* again = ZiDiv::FindGlyph(f, 0x20000, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(FakeSource().rendered.size(), rendered + 1);
  EXPECT_EQ(f->long_count, 1024);
  EXPECT_EQ(f->long_list[1023]->code, 0x20000u);
  // Looking up a kept one renders nothing.
  ASSERT_NE(ZiDiv::FindGlyph(f, 0x20400, 0), nullptr);
  EXPECT_EQ(FakeSource().rendered.size(), rendered + 1);
}

TEST_F(FontTest, TextDecodingTakesSurrogatesAndVariationSelectors) {
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  const std::u16string text = u"A\U000E0100\U00020B9F\u3042";
  const uint32_t* codes = nullptr;
  const uint32_t* variants = nullptr;
  int count = 0;
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, text.c_str(), static_cast<int>(text.size()), &codes, &variants, &count), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(codes[0], 0x41u);
  EXPECT_EQ(variants[0], 0xE0100u);
  EXPECT_EQ(codes[1], 0x20B9Fu);
  EXPECT_EQ(codes[2], 0x3042u);
  EXPECT_EQ(f->long_count, 2);
  EXPECT_EQ(f->code_table[0x41].cached, 0);  // A with a selector is another character
  EXPECT_EQ(f->code_table[0x3042].cached, 1);
  // A length that cuts a surrogate pair ends the text before it.
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, u"B\U00020B9F", 2, &codes, &variants, &count), 0);
  EXPECT_EQ(count, 1);
  int bytes = 0;
  EXPECT_EQ(ZiDiv::ReadWideCharCode(u"", 1200, &bytes), 0u);
  EXPECT_EQ(bytes, 2);
  const uint8_t big_endian[] = {0xD8, 0x42, 0xDF, 0x9F};
  EXPECT_EQ(ZiDiv::ReadWideCharCode(big_endian, 1201, &bytes), 0x20B9Fu);
  EXPECT_EQ(bytes, 4);
}

// Only a character of U+E0100 to U+E01EF after another is taken as that one's variation
// selector; the codes just outside the range are characters of their own.
TEST_F(FontTest, VariationSelectorsAreTheCodesFromE0100ToE01EF) {
  struct Row {
    const char* name;
    char32_t follower;
    int count;
    uint32_t variant;
  };
  const Row rows[] = {{"below_the_range", 0xE00FF, 2, 0},
                      {"first_selector", 0xE0100, 1, 0xE0100},
                      {"an_odd_one_inside", 0xE0111, 1, 0xE0111},
                      {"last_selector", 0xE01EF, 1, 0xE01EF},
                      {"above_the_range", 0xE01F0, 2, 0}};
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string text = u"A";
    const char32_t v = row.follower - 0x10000;
    text += static_cast<char16_t>(0xD800 + (v >> 10));
    text += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    const uint32_t* codes = nullptr;
    const uint32_t* variants = nullptr;
    int count = 0;
    ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, text.c_str(), static_cast<int>(text.size()), &codes, &variants, &count), 0);
    ASSERT_EQ(count, row.count);
    EXPECT_EQ(codes[0], 0x41u);
    EXPECT_EQ(variants[0], row.variant);
    if (row.count == 2) {
      EXPECT_EQ(codes[1], static_cast<uint32_t>(row.follower));
      EXPECT_EQ(variants[1], 0u);
    }
  }
}

TEST_F(FontTest, LongTextsUseTheirOwnBuffer) {
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  std::u16string text(3000, u'x');
  text[2999] = u'y';
  const uint32_t* codes = nullptr;
  int count = 0;
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, text.c_str(), -1, &codes, nullptr, &count), 0);
  EXPECT_EQ(count, 3000);
  EXPECT_EQ(codes[2999], static_cast<uint32_t>('y'));
  EXPECT_EQ(FakeSource().rendered, (std::vector<uint32_t>{'x', 'y'}));
}

// The buffer of a long text lives until the next long text or the module's end, which leaves no
// allocation of the module behind (the library's end lists every one left in its log).
TEST_F(FontTest, TheModulesEndLeavesNoLongTextBufferBehind) {
  const int before = ZiDiv::GetTrackedAllocCount();
  StartModule();
  FontHandleData* f = Font(MakeFont(0));
  std::u16string text(1025, u'x');
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, text.c_str(), -1, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(ZiDiv::TerminateFontModule(), 0);
  EXPECT_EQ(ZiDiv::GetTrackedAllocCount(), before);
}

// A batch uploads the rectangle that covers the cell squares of the glyphs it rendered (and
// its copy in the edge half): for one glyph exactly its square, for three the union of theirs,
// and nothing when every glyph was cached already. The squares come from the slots' columns and
// rows.
TEST_F(FontTest, ABatchUploadsTheCellSquaresOfTheGlyphsItRendered) {
  Recorded().hardware = 1;
  StartModule();
  const int font = MakeFont(3, 1);  // anti-aliased with edge
  FontHandleData* f = Font(font);
  ASSERT_EQ(f->texture_cache, 1);
  const int cell = f->base.max_width;
  struct Step {
    const char16_t* text;
    const char* rendered;  // the glyphs the batch renders
  };
  const Step steps[] = {{u"A", "A"}, {u"BCD", "BCD"}, {u"DAB", ""}, {u"E", "E"}};
  for (const Step& s : steps) {
    Recorded().blts.clear();
    int count = 0;
    ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, s.text, -1, nullptr, nullptr, &count), 0);
    if (s.rendered[0] == 0) {
      EXPECT_TRUE(Recorded().blts.empty()) << s.rendered;
      continue;
    }
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    for (const char* c = s.rendered; *c != 0; ++c) {
      const GlyphCacheEntry* g = f->code_table[static_cast<unsigned char>(*c)].entry;
      ASSERT_NE(g, nullptr) << *c;
      left = std::min(left, g->column * cell);
      top = std::min(top, g->row * cell);
      right = std::max(right, g->column * cell + cell);
      bottom = std::max(bottom, g->row * cell + cell);
    }
    ASSERT_EQ(Recorded().blts.size(), 2u) << s.rendered;
    for (int half = 0; half < 2; ++half) {
      const RecordedBlt& b = Recorded().blts[static_cast<size_t>(half)];
      const int shift = half * f->sheet_width;
      EXPECT_EQ(b.left, left + shift) << s.rendered << " " << half;
      EXPECT_EQ(b.top, top) << s.rendered << " " << half;
      EXPECT_EQ(b.right, right + shift) << s.rendered << " " << half;
      EXPECT_EQ(b.bottom, bottom) << s.rendered << " " << half;
    }
  }
}

TEST_F(FontTest, TextureCacheIsMadeOnTheGraphicsCalls) {
  Recorded().hardware = 1;
  StartModule();
  Recorded().graphs.clear();  // the default font's
  Recorded().lost_flags.clear();
  const int font = MakeFont(3, 1);  // anti-aliased with edge
  FontHandleData* f = Font(font);
  ASSERT_EQ(f->texture_cache, 1);
  EXPECT_EQ(f->cache_bits, 32);
  ASSERT_EQ(Recorded().graphs.size(), 2u);
  const RecordedGraph sheet = Recorded().graphs[0];
  EXPECT_EQ(sheet.bits, 32);
  EXPECT_EQ(sheet.alpha, 1);
  EXPECT_EQ(sheet.width, 2 * f->sheet_width);
  EXPECT_EQ(sheet.height, f->sheet_height);
  const RecordedGraph edge = Recorded().graphs[1];
  EXPECT_EQ(edge.derived_from, sheet.handle);
  EXPECT_EQ(edge.bits, f->sheet_width);  // the derived graph's x
  EXPECT_EQ(edge.width, f->sheet_width);
  EXPECT_EQ(f->texture_width, 2 * f->sheet_width);
  EXPECT_FLOAT_EQ(f->texture_inv_width, 1.0f / static_cast<float>(2 * f->sheet_width));
  ASSERT_EQ(Recorded().lost_flags.size(), 1u);
  EXPECT_EQ(Recorded().lost_flags[0].first, sheet.handle);
  EXPECT_EQ(Recorded().lost_flags[0].second, &f->texture_lost);

  // One batch, one upload of the changed rectangle and of its copy in the edge half.
  int count = 0;
  ASSERT_EQ(ZiDiv::CacheTextGlyphs(f, u"AB", -1, nullptr, nullptr, &count), 0);
  const int cell = f->base.max_width;
  const int rows = f->cells_per_column;
  ASSERT_EQ(Recorded().blts.size(), 2u);
  const RecordedBlt& left = Recorded().blts[0];
  EXPECT_EQ(left.graph, sheet.handle);
  EXPECT_EQ(left.left, 0);
  EXPECT_EQ(left.top, 0);
  EXPECT_EQ(left.right, rows >= 2 ? cell : 2 * cell);
  EXPECT_EQ(left.bottom, rows >= 2 ? 2 * cell : cell);
  EXPECT_EQ(Recorded().blts[1].left, left.left + f->sheet_width);
  EXPECT_EQ(Recorded().blts[1].right, left.right + f->sheet_width);

  // The device loses the texture: the next use makes it again and empties the cache.
  f->texture_lost = 1;
  ASSERT_EQ(ZiDiv::CreateGlyphCacheTexture(f, 0), 0);
  EXPECT_EQ(Recorded().graphs.size(), 4u);
  EXPECT_EQ(f->code_table[static_cast<unsigned char>('A')].cached, 0);
  EXPECT_EQ(f->texture_lost, 0);
  EXPECT_EQ(ZiDiv::CreateGlyphCacheTexture(f, 0), 0);  // nothing to do
  EXPECT_EQ(Recorded().graphs.size(), 4u);

  // Without a device nothing is cached.
  Recorded().device = 0;
  const size_t rendered = FakeSource().rendered.size();
  EXPECT_EQ(ZiDiv::FindGlyph(f, 'C', 0), nullptr);
  EXPECT_EQ(FakeSource().rendered.size(), rendered);

  // Deleting the font releases its graphs (the lost texture's edge graph went when it was
  // made again).
  ZiDiv::DeleteHandle(font);
  EXPECT_EQ(Recorded().released, (std::vector<int>{edge.handle, Recorded().graphs[2].handle, Recorded().graphs[3].handle}));
}

TEST_F(FontTest, AFailedTextureFallsBackToMemory) {
  Recorded().hardware = 1;
  Recorded().fail_texture = true;
  StartModule();
  const FontHandleData* f = Font(MakeFont(0x22));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->texture_cache, 0);
  EXPECT_NE(f->memory, nullptr);
  EXPECT_EQ(f->cache_image.pixels, nullptr);
  EXPECT_EQ(ZiDiv::GetFontCacheUsesTexture(f->header.handle), 0);
}

TEST_F(FontTest, PlainTextureCachesAreSixteenBitsWithAColourKey) {
  Recorded().hardware = 1;
  StartModule();
  Recorded().graphs.clear();
  const FontHandleData* f = Font(MakeFont(0));
  EXPECT_EQ(f->cache_bits, 16);
  EXPECT_EQ(Recorded().graphs[0].bits, 16);
  EXPECT_EQ(Recorded().graphs[0].alpha, 0);
  EXPECT_EQ(Recorded().graphs[0].width, f->sheet_width);
  ZiDiv::SetFontCacheUseTexture(0);
  EXPECT_EQ(Font(MakeFont(0))->texture_cache, 0);
}

}  // namespace font_test
