// Text drawing on the software screen with fonts from writer-made font data files, compared
// with images computed here from the glyph rows, the layout rules and the pixel formulas; and
// the texture path's draw calls on a recording fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/file/archive_codec.h"
#include "media/font/font_file.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "tests/media/font/font_fixture.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/media/font/system_font_fixture.h"
#include "tests/support/font_file_writer.h"

namespace {

using font_test::SystemFontTest;

const std::vector<std::string> kRowsA = {"..#..", ".#.#.", "#...#", "#####", "#...#"};
const std::vector<std::string> kRowsB = {"####.", "#...#", "####.", "#...#", "####."};
// Ink past the advance, as an italic glyph's tail.
const std::vector<std::string> kRowsTail = {".....##", "....##.", "...##..", "..##...",
                                            ".##...."};

// The font screen's pixel of a glyph's memory cell value v, as its alpha and 8-bit colour: a
// glyph level g (0 to 15) alone is the text colour at alpha 16 g; with an edge level e (the high
// nibble, g the low one), g = 15 is the text colour at 255, 0 < g < 15 alpha a = 16 g + (15 - g) e
// and each channel edge + (text - edge) x (g x 4096 / a) / 256, g = 0 the edge colour at 16 e.
// Alpha 0 leaves the pixel.
struct CellLayer {
  int alpha;
  std::array<int, 3> rgb;
};
CellLayer CellLevelsLayer(int v, bool edge, const std::array<int, 3>& text, const std::array<int, 3>& edge_rgb) {
  const int g = edge ? v & 15 : v, e = edge ? v >> 4 : 0;
  if (!edge) return {g == 0 ? 0 : 16 * g, text};
  if (g == 15) return {255, text};
  if (g == 0) return {16 * e, edge_rgb};
  const int a = 16 * g + (15 - g) * e;
  const int f = g * 4096 / a;
  CellLayer out{a, {}};
  for (int k = 0; k < 3; ++k) out.rgb[k] = edge_rgb[k] + (text[k] - edge_rgb[k]) * f / 256;
  return out;
}

// The same as alpha << 24 | 0xRRGGBB of 0xRRGGBB colours; 0 where it leaves the pixel.
uint32_t CellLevelsPixel(int v, bool edge, uint32_t text_color, uint32_t edge_color) {
  const auto rgb = [](uint32_t c) {
    return std::array<int, 3>{static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)};
  };
  const CellLayer l = CellLevelsLayer(v, edge, rgb(text_color), rgb(edge_color));
  if (l.alpha == 0) return 0;
  return static_cast<uint32_t>(l.alpha) << 24 | static_cast<uint32_t>(l.rgb[0]) << 16 |
         static_cast<uint32_t>(l.rgb[1]) << 8 | static_cast<uint32_t>(l.rgb[2]);
}

struct GlyphFields {
  uint32_t code;
  const std::vector<std::string>* rows;  // null: a space
  int draw_x, draw_y, advance;
};

// A descender reaching the cell's last row, with grey levels (digits are 4-bit levels).
const std::vector<std::string> kRowsG = {".5#5.", "3...#", ".7###", "....#", ".#b8."};

const GlyphFields kGlyphs[] = {
    {'A', &kRowsA, 1, 3, 7}, {'B', &kRowsB, 0, 4, 6}, {'T', &kRowsTail, 0, 2, 4},
    {'g', &kRowsG, 0, 7, 6}, {' ', nullptr, 0, 0, 5},
};

const GlyphFields* FieldsOf(uint32_t code) {
  for (const GlyphFields& g : kGlyphs) {
    if (g.code == code) return &g;
  }
  return nullptr;
}

// Equal images, or the first differing pixels.
::testing::AssertionResult SameImage(const std::vector<uint32_t>& got,
                                     const std::vector<uint32_t>& want) {
  if (got == want) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  int shown = 0;
  for (size_t i = 0; i < got.size() && i < want.size() && shown < 6; ++i) {
    if (got[i] == want[i]) continue;
    failure << "(" << i % SystemFontTest::kWidth << "," << i / SystemFontTest::kWidth << ") got "
            << std::hex << got[i] << " want " << want[i] << std::dec << "; ";
    ++shown;
  }
  return failure;
}

class FileFontTextTest : public SystemFontTest {
 protected:
  // The settings of the test fonts, without glyphs.
  static testsupport::FontFileContents BaseContents(const char16_t* face) {
    testsupport::FontFileContents contents;
    contents.face = face;
    contents.size = 10;
    contents.cell_height = 12;
    contents.max_width = 12;
    contents.ascent = 9;
    return contents;
  }
  // A font with a memory cache from the written file.
  static int MakeFontOf(const testsupport::FontFileContents& contents, int edge = 0) {
    const testsupport::Bytes file = testsupport::WriteFontFile(contents);
    ZiDiv::FontCreateParams params{};
    ZiDiv::CopyFontCreateDefaults(&params);
    params.no_texture_cache = 1;
    return ZiDiv::CreateFontFromFileImage(&params, file.data(), file.size(), edge, -1, 0);
  }
  // A file font of the glyphs above: bit format 0 (plain) or 1 (4-bit levels).
  int MakeFileFont(int bit_format, int edge, int extra_height = 0, int italic = 0) {
    testsupport::FontFileContents contents = BaseContents(u"Writer Face");
    contents.extra_height = static_cast<uint16_t>(extra_height);
    contents.italic = static_cast<uint8_t>(italic);
    contents.bit_format = bit_format;
    for (const GlyphFields& g : kGlyphs) {
      if (g.rows == nullptr) {
        contents.glyphs.push_back({g.code, false, 0, 0, static_cast<int16_t>(g.advance), 0, 0, 0, {}, {}});
      } else {
        contents.glyphs.push_back(testsupport::MakeFontFileGlyph(
            g.code, bit_format, *g.rows, static_cast<int16_t>(g.draw_x),
            static_cast<int16_t>(g.draw_y), static_cast<int16_t>(g.advance)));
      }
    }
    return MakeFontOf(contents, edge);
  }

  // The screen expected after drawing `text` with a plain font at (x, y): ink of every glyph
  // at the pen plus its offsets, lines one line advance apart; vertical text turned a quarter
  // clockwise with lines going left.
  static std::vector<uint32_t> PlainImage(const std::u16string& text, int x, int y,
                                          uint32_t color, int line_advance, int cell_height,
                                          bool vertical, int spacing = 0) {
    std::vector<uint32_t> image(static_cast<size_t>(kWidth) * kHeight, 0);
    int pen = 0, offset = 0;
    for (char16_t ch : text) {
      if (ch == u'\n') {
        pen = 0;
        offset += line_advance;
        continue;
      }
      const GlyphFields* g = FieldsOf(ch);
      if (g->rows != nullptr) {
        for (int gy = 0; gy < static_cast<int>(g->rows->size()); ++gy) {
          for (int gx = 0; gx < static_cast<int>((*g->rows)[gy].size()); ++gx) {
            if ((*g->rows)[gy][gx] == '.') continue;
            const int px = vertical ? x - offset + (cell_height - g->draw_y) - 1 - gy
                                    : x + g->draw_x + pen + gx;
            const int py = vertical ? y + pen + g->draw_x + gx : y + g->draw_y + offset + gy;
            if (px >= 0 && px < kWidth && py >= 0 && py < kHeight) {
              image[static_cast<size_t>(py) * kWidth + px] = color;
            }
          }
        }
      }
      pen += g->advance + spacing;
    }
    return image;
  }
};

TEST_F(FileFontTextTest, SpacesAdvanceWithoutDrawingEvenWithInk) {
  // Spaces and the ideographic space whose glyphs carry ink: the pen moves, nothing is drawn.
  testsupport::FontFileContents contents = BaseContents(u"Inked Spaces");
  contents.glyphs.push_back(testsupport::MakeFontFileGlyph(' ', 0, kRowsB, 0, 4, 5));
  contents.glyphs.push_back(testsupport::MakeFontFileGlyph(0x3000, 0, kRowsA, 1, 3, 11));
  const int font = MakeFontOf(contents);
  ASSERT_GE(font, 0);
  ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_NE(ZiDiv::FindGlyph(f, ' ', 0), nullptr);
  ASSERT_GT(ZiDiv::FindGlyph(f, ' ', 0)->width, 0);
  ASSERT_GT(ZiDiv::FindGlyph(f, 0x3000, 0)->width, 0);
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 30, u" \u3000 ", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0)));
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u" \u3000 ", 0, -1, font, 0), 5 + 11 + 5);
}

TEST_F(FileFontTextTest, ACharacterWithoutGlyphKernsFromTheFontsTable) {
  // X has no glyph: it advances by the spacing only, and its pair with A is found in the
  // font's own table.
  testsupport::FontFileContents contents = BaseContents(u"Kerned");
  contents.glyphs.push_back(testsupport::MakeFontFileGlyph('A', 0, kRowsA, 1, 3, 7));
  contents.kerning = {{'A', 'A', -1}, {'X', 'A', -2}, {'X', 'B', -4}};
  const int font = MakeFontOf(contents);
  ASSERT_GE(font, 0);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"A", 0, -1, font, 0), 7);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"AA", 0, -1, font, 0), 7 - 1 + 7);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"XA", 0, -1, font, 0), -2 + 7);
  ZiDiv::SetFontSpacing(3, font);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"XA", 0, -1, font, 0), 3 - 2 + 7 + 3);
}

// A scaled measure multiplies every step of the pen by the scale (the advance with the spacing,
// the spacing alone of a character without glyph, the kerning amount) and cuts the sum to whole
// pixels towards zero. The scales are exact in binary, so the model's sums are exact too.
TEST_F(FileFontTextTest, ScaledWidthsScaleAdvanceSpacingAndKerningAndCutTheSum) {
  testsupport::FontFileContents contents = BaseContents(u"Kerned Scaled");
  contents.glyphs.push_back(testsupport::MakeFontFileGlyph('A', 0, kRowsA, 1, 3, 7));
  contents.kerning = {{'A', 'A', -1}, {'X', 'A', -2}};
  const int font = MakeFontOf(contents);
  ASSERT_GE(font, 0);
  struct Row {
    const char* name;
    const char16_t* text;
    int spacing;
    double scale;
    int vertical;
    double model;  // from the layout rule: sum of (advance + spacing) x scale, plus kerning x scale
  };
  const Row rows[] = {
      {"advance", u"A", 0, 1.5, 0, 7 * 1.5},                                   // 10.5
      {"advance and spacing", u"A", 3, 1.25, 0, (7 + 3) * 1.25},               // 12.5
      {"kerning pair", u"AA", 0, 1.5, 0, 7 * 1.5 - 1 * 1.5 + 7 * 1.5},         // 19.5
      {"no glyph: spacing only, then its pair", u"XA", 3, 1.5, 0,
       3 * 1.5 - 2 * 1.5 + (7 + 3) * 1.5},                                     // 16.5
      {"vertical, no glyph and pair", u"XAA", 1, 0.75, 1,
       1 * 0.75 - 2 * 0.75 + (7 + 1) * 0.75 - 1 * 0.75 + (7 + 1) * 0.75},      // 10.5
  };
  for (const Row& row : rows) {
    ZiDiv::SetFontSpacing(row.spacing, font);
    EXPECT_EQ(ZiDiv::GetScaledTextWidthWithFont(row.scale, row.text, 0, -1, font, row.vertical),
              static_cast<int>(std::trunc(row.model)))
        << row.name;
  }
}

// A variation selector is taken only when the whole of it lies within the text's length: "A"
// and the first unit of U+E0100 is the plain "A" (a file font has no glyph for a variation, so
// "A" with its selector measures and draws nothing).
TEST_F(FileFontTextTest, AVariationSelectorCutByTheLengthLeavesThePlainCharacter) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const char16_t text[] = u"A\U000E0100";
  ASSERT_EQ(sizeof(text) / sizeof(text[0]), 4u);
  const auto inked = [] {
    int n = 0;
    for (uint32_t v : ScreenPixels()) n += v != 0 ? 1 : 0;
    return n;
  };
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(text, 2, -1, font, 0), 7);
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(text, 3, -1, font, 0), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 30, text, 3, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(inked(), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 30, text, 2, 0xFFFFFF, font, 0, 0), 0);
  int rows_ink = 0;
  for (const std::string& row : kRowsA) rows_ink += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  EXPECT_EQ(inked(), rows_ink);
}

TEST_F(FileFontTextTest, TextStartingAtTheRightOfTheDrawAreaIsNeitherDrawnNorCached) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(kWidth, 30, u"A", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(f->code_table['A'].cached, 0);  // nothing was laid out
  EXPECT_TRUE(SameImage(ScreenPixels(), std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0)));
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(kWidth - 1, 30, u"A", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(f->code_table['A'].cached, 1);
}

TEST_F(FileFontTextTest, PlainTextEqualsItsGlyphRows) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 30, u"AB A\nBA", -1, 0xFFFF00, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB A\nBA", 20, 30, 0xFFFF00, line, 0, false)));
  // Spacing moves every character after the first.
  ClearScreen();
  ZiDiv::SetFontSpacing(2, font);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(5, 6, u"ABBA", -1, 0x00FFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"ABBA", 5, 6, 0x00FFFF, line, 0, false, 2)));
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(u"ABBA", 0, -1, font, 0), 7 + 6 + 6 + 7 + 4 * 2);
}

// With the mask screen in use, text lands only where the mask byte is 0: wholly protected, the
// screen stays as it was; unprotected, the text is its glyph rows.
TEST_F(FileFontTextTest, MaskedTextLandsOnlyWhereTheMaskIsClear) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  ASSERT_EQ(ZiDiv::MakeMaskScreen(), 0);
  ASSERT_EQ(ZiDiv::IsMaskScreenActive(), 1);
  ClearScreen();
  ZiDiv::ClearMaskScreen(1);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(21, 30, u"AB\nBA", -1, 0xFFFF00, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0)));
  ZiDiv::ClearMaskScreen(0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(21, 30, u"AB\nBA", -1, 0xFFFF00, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB\nBA", 21, 30, 0xFFFF00, line, 0, false)));
  // A negative line spacing puts the second line above the first.
  ClearScreen();
  ZiDiv::SetFontLineSpacing(-13, font);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(21, 40, u"AB\nBA", -1, 0xFFFF00, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB\nBA", 21, 40, 0xFFFF00, -13, 0, false)));
  // Vertical text with extra height: its base lies half the extra height left of x, so a glyph
  // reaching the cell's last row (g) reaches left of x; the second line lies further left.
  const int tall = MakeFileFont(0, 0, 4);
  ASSERT_GE(tall, 0);
  const ZiDiv::FontHandleData* t = ZiDiv::GetFontHandleData(tall);
  const int tall_line = t->base.cell_height - t->base.extra_height;
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(101, 20, u"gA\nBg", -1, 0x00FFFF, tall, 0, 1), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"gA\nBg", 101 - 2, 20, 0x00FFFF, tall_line, t->base.cell_height, true)));
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(101, 20, u"g", -1, 0x00FFFF, tall, 0, 1), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"g", 101 - 2, 20, 0x00FFFF, tall_line, t->base.cell_height, true)));
  ZiDiv::ReleaseMaskScreen();
}

TEST_F(FileFontTextTest, ExtraHeightRaisesTheTextAndVerticalTextTurns) {
  const int font = MakeFileFont(0, 0, 4);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 30, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB", 20, 28, 0xFFFFFF, line, 0, false)));
  // Vertical: the base moves left by half the extra height; the second line lies one line
  // advance to the left of the first.
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(100, 40, u"AB\nA", -1, 0xFFFFFF, font, 0, 1), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB\nA", 98, 40, 0xFFFFFF, line, f->base.cell_height, true)));
}

TEST_F(FileFontTextTest, EdgeFontsWriteTextAndEdgeValuesOfTheCache) {
  const int font = MakeFileFont(0, 1);
  ASSERT_GE(font, 0);
  ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"AB", -1, 0xFFFFFF, font, 0x0000FF, 0), 0);
  // Expected: the cache's 1 and 2 values at the pen, text then edge colours.
  std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight, 0);
  int pen = 0;
  int edges = 0;
  for (char16_t ch : std::u16string(u"AB")) {
    const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, ch, 0);
    ASSERT_NE(g, nullptr);
    for (int gy = 0; gy < g->height; ++gy) {
      const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
      for (int gx = 0; gx < g->width; ++gx) {
        const int px = 10 + g->draw_x + pen + gx, py = 10 + g->draw_y + gy;
        if (row[gx] == 1) expected[static_cast<size_t>(py) * kWidth + px] = 0xFFFFFF;
        if (row[gx] == 2) {
          expected[static_cast<size_t>(py) * kWidth + px] = 0x0000FF;
          ++edges;
        }
      }
    }
    pen += g->advance;
  }
  EXPECT_GT(edges, 20);
  EXPECT_TRUE(SameImage(ScreenPixels(), expected));
}

// Anti-aliased text goes through the font screen (32 bits with alpha, cleared to alpha 0): each
// glyph's cell values become pixels there, a later glyph's pixel replacing an earlier one's: a
// glyph level g (0 to 15) alone is the text colour at alpha 16 g; with an edge level e, g = 15
// is the text colour at 255, 0 < g < 15 alpha a = 16 g + (15 - g) e and each channel
// edge + (text - edge) x (g x 4096 / a) / 256, g = 0 the edge colour at 16 e. The font screen is
// then blended over the screen by its alpha a, each channel to floor((256 d + (c - d) a) / 256)
// (alpha 255 too: an image with alpha has no colour key, so no pixel is copied whole). Over a
// background of every colour, with edges, a tail overlapping the next character, a descender
// and extra height, horizontal and vertical; every pixel exact.
TEST_F(FileFontTextTest, AntialiasedTextIsTheCellLevelsThroughTheFontScreen) {
  const std::u16string text = u"gATBg\nBgTB";
  const uint32_t text_color = 0xFF8040, edge_color = 0x2040A0;
  const auto background = [](int x, int y) {
    return uint32_t(x * 37 % 256) << 16 | uint32_t(y * 53 % 256) << 8 | uint32_t((x + y) * 11 % 256);
  };
  // The font screen pixel of a cell value, as alpha << 24 | colour; 0 leaves the pixel.
  const auto formula = [&](int v, bool edge) { return CellLevelsPixel(v, edge, text_color, edge_color); };
  for (int edge : {0, 1}) {
    for (int vertical : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "edge " << edge << " vertical " << vertical);
      const int font = MakeFileFont(1, edge, 4);
      ASSERT_GE(font, 0);
      ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
      ASSERT_EQ(f->texture_cache, 0);
      ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const uint32_t p = background(x, y);
          std::memcpy(screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch + 4 * x, &p, 4);
        }
      }
      const int x0 = 60, y0 = 40;
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(x0, y0, text.c_str(), -1, text_color, font, edge_color, vertical), 0);
      // The font screen: every glyph's cell values at its place, in order.
      std::vector<uint32_t> layer(static_cast<size_t>(kWidth) * kHeight, 0);
      const int half_extra = f->base.extra_height / 2;
      const int line = f->base.cell_height - f->base.extra_height;
      int pen = 0, offset = 0, partial = 0, overlaps = 0;
      for (char16_t ch : text) {
        if (ch == u'\n') {
          pen = 0;
          offset += line;
          continue;
        }
        const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, ch, 0);
        ASSERT_NE(g, nullptr);
        const int gx0 = vertical ? x0 - half_extra - offset + f->base.cell_height - g->draw_y : x0 + g->draw_x + pen;
        const int gy0 = vertical ? y0 + pen + g->draw_x : y0 - half_extra + g->draw_y + offset;
        for (int gy = 0; gy < g->height; ++gy) {
          const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
          for (int gx = 0; gx < g->width; ++gx) {
            const int px = vertical ? gx0 - 1 - gy : gx0 + gx, py = vertical ? gy0 + gx : gy0 + gy;
            const uint32_t v = formula(row[gx], edge != 0);
            if (v == 0 || px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
            uint32_t& under = layer[static_cast<size_t>(py) * kWidth + px];
            overlaps += under != 0;
            under = v;
            const int level = row[gx] & 15;
            partial += level > 0 && level < 15;
          }
        }
        pen += g->advance;
      }
      EXPECT_GT(partial, 10);
      EXPECT_GT(overlaps, 0);  // the tail of T under the B after it
      const std::vector<uint32_t> got = ScreenPixels();
      int inked = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const uint32_t l = layer[static_cast<size_t>(y) * kWidth + x], d = background(x, y);
          const uint32_t a = l >> 24;
          // Alpha 255 is copied exactly; any other alpha is mixed over the screen.
          uint32_t want = a == 255 ? l & 0xFFFFFF : d;
          if (a != 0 && a != 255) {
            want = 0;
            for (int shift : {16, 8, 0}) {
              const int dc = static_cast<int>(d >> shift & 255), c = static_cast<int>(l >> shift & 255);
              want |= static_cast<uint32_t>((256 * dc + (c - dc) * static_cast<int>(a)) / 256) << shift;
            }
          }
          const uint32_t have = got[static_cast<size_t>(y) * kWidth + x];
          ASSERT_EQ(have, want) << x << "," << y << " got " << std::hex << have << " want " << want << " layer " << l;
          inked += have != d;
        }
      }
      EXPECT_GT(inked, 100);
      ZiDiv::DeleteAllFontHandles();
    }
  }
}

// On a 16-bit screen anti-aliased text goes through a font screen of the screen's format with
// an alpha byte: each cell value gives the level formulas' colour (on the screen colours widened
// to 8 bits) packed into R5G6B5 with its alpha, and the blit lays it over the screen's 5-6-5
// fields, an alpha of 255 copied exactly. Odd screen sizes; text cut by the screen's right edge;
// text stretched twice its size makes 2 x 2 blocks of the same font-screen pixels.
TEST_F(FileFontTextTest, AntialiasedTextOnA16BitScreenIsTheCellLevelsBlendedInFiveSixFive) {
  struct Case {
    const char* name;
    int width, height;
    int edge, vertical, extra;
    int x0, y0;
    int scale;  // 1: the plain entry; 2: the stretched entry at twice the size
  };
  const Case cases[] = {
      {"plain", 161, 97, 0, 0, 0, 60, 40, 1},
      {"edge_extra_height", 161, 97, 1, 0, 4, 21, 33, 1},
      {"edge_cut_by_the_right_edge", 163, 95, 1, 0, 0, 140, 11, 1},
      {"vertical_edge", 161, 97, 1, 1, 4, 90, 9, 1},
      {"stretched_edge", 159, 99, 1, 0, 0, 7, 13, 2},
  };
  const std::u16string text = u"gATBg\nBgTB";
  // R5G6B5 words of the text and edge colours, as a 16-bit screen's colours are given.
  const uint32_t text_color = 0xFC08, edge_color = 0x2214;
  const auto widen = [](uint32_t raw, int bits) { return static_cast<int>(raw * 255 / ((1u << bits) - 1)); };
  const auto channels = [&](uint32_t c) {
    return std::array<int, 3>{widen(c >> 11 & 31, 5), widen(c >> 5 & 63, 6), widen(c & 31, 5)};
  };
  const auto background = [](int x, int y) {
    return static_cast<uint16_t>((x * 7 % 32) << 11 | (y * 13 % 64) << 5 | (x + y) * 3 % 32);
  };
  // The font screen pixel of a cell value: alpha, and the 8-bit colour of the level formulas.
  using Layer = CellLayer;
  const std::array<int, 3> t8 = channels(text_color), e8 = channels(edge_color);
  const auto formula = [&](int v, bool edge) { return CellLevelsLayer(v, edge, t8, e8); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font_test::ResetSoftwareFontState();
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(c.width, c.height, 16));
    ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->base->format, ZiDiv::kMemImgFormatRgb565);
    const int font = MakeFileFont(1, c.edge, c.extra);
    ASSERT_GE(font, 0);
    ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_TRUE(ZiDiv::FontTypeIsAntialiased(f->type));
    ASSERT_EQ(f->texture_cache, 0);
    const auto at = [&](int x, int y) {
      return reinterpret_cast<uint16_t*>(screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch) + x;
    };
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) *at(x, y) = background(x, y);
    }
    if (c.scale == 1) {
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(c.x0, c.y0, text.c_str(), -1, text_color, font, edge_color, c.vertical), 0);
    } else {
      ASSERT_EQ(ZiDiv::DrawScaledTextCore(static_cast<float>(c.x0), static_cast<float>(c.y0), c.scale, c.scale,
                                          text.c_str(), -1, text_color, font, edge_color, c.vertical),
                0);
    }
    // The text at scale 1 with its point at (x0, y0): every glyph's cell values at its place,
    // a later glyph over an earlier one. Kept wide enough for the stretched text's source.
    const int lw = c.width * 2, lh = c.height * 2;
    std::vector<Layer> layer(static_cast<size_t>(lw) * lh, Layer{0, {}});
    const int half_extra = f->base.extra_height / 2;
    const int line = f->base.cell_height - f->base.extra_height;
    int pen = 0, offset = 0;
    for (char16_t ch : text) {
      if (ch == u'\n') {
        pen = 0;
        offset += line;
        continue;
      }
      const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, ch, 0);
      ASSERT_NE(g, nullptr);
      const int gx0 = c.vertical ? c.x0 - half_extra - offset + f->base.cell_height - g->draw_y : c.x0 + g->draw_x + pen;
      const int gy0 = c.vertical ? c.y0 + pen + g->draw_x : c.y0 - half_extra + g->draw_y + offset;
      for (int gy = 0; gy < g->height; ++gy) {
        const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
        for (int gx = 0; gx < g->width; ++gx) {
          const int px = c.vertical ? gx0 - 1 - gy : gx0 + gx, py = c.vertical ? gy0 + gx : gy0 + gy;
          const Layer v = formula(row[gx], c.edge != 0);
          if (v.alpha == 0 || px < 0 || py < 0 || px >= lw || py >= lh) continue;
          layer[static_cast<size_t>(py) * lw + px] = v;
        }
      }
      pen += g->advance;
    }
    int inked = 0, copied = 0, mixed = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int lx = c.x0 + (x - c.x0 >= 0 ? (x - c.x0) / c.scale : -1);
        const int ly = c.y0 + (y - c.y0 >= 0 ? (y - c.y0) / c.scale : -1);
        const Layer l = c.scale == 1 ? layer[static_cast<size_t>(y) * lw + x]
                        : lx >= 0 && ly >= 0 ? layer[static_cast<size_t>(ly) * lw + lx]
                                             : Layer{0, {}};
        const uint16_t d = background(x, y);
        uint16_t want = d;
        if (l.alpha != 0) {
          // The font screen's R5G6B5 fields, then the mix over the screen's fields.
          const int s[3] = {l.rgb[0] >> 3, l.rgb[1] >> 2, l.rgb[2] >> 3};
          const int dv[3] = {d >> 11 & 31, d >> 5 & 63, d & 31};
          int r[3];
          for (int k = 0; k < 3; ++k) {
            r[k] = l.alpha == 255 ? s[k] : static_cast<int>(std::floor((256.0 * dv[k] + (s[k] - dv[k]) * l.alpha) / 256.0));
          }
          want = static_cast<uint16_t>(r[0] << 11 | r[1] << 5 | r[2]);
          copied += l.alpha == 255;
          mixed += l.alpha != 255;
        }
        const uint16_t have = *at(x, y);
        ASSERT_EQ(have, want) << x << "," << y << " got " << std::hex << have << " want " << want;
        inked += have != d;
      }
    }
    EXPECT_GT(inked, 60);
    EXPECT_GT(mixed, 20);
    if (c.edge != 0) {
      EXPECT_GT(copied, 5);
    }
    ZiDiv::DeleteAllFontHandles();
  }
}

// A character image of an anti-aliased font lies over the glyph before it in the font screen:
// where both have ink the two layers are joined by the over rule (alpha a + b (255 - a) / 255,
// each colour weighted by its layer's share of it, rounded to the nearest step), so that the
// blit gives the screen what laying the glyph and then the image over it would give. The image's
// pixels are tinted by the text colour; on 32-bit and 16-bit screens (the font screen's colours
// then held in 5-6-5 fields).
TEST_F(FileFontTextTest, ACharacterImageOfAnAntialiasedFontIsJoinedOverTheGlyphUnderIt) {
  struct Case {
    const char* name;
    int color_bits;
    uint32_t text_color;  // in the screen's format
  };
  const Case cases[] = {{"screen_32", 32, 0xFF8040}, {"screen_16", 16, 0xFC08}};
  constexpr int kW = 161, kH = 97, kImageW = 3, kImageH = 5, x0 = 40, y0 = 30;
  const int kAlphas[5] = {0, 40, 128, 200, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font_test::ResetSoftwareFontState();
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(kW, kH, c.color_bits));
    const bool deep = c.color_bits == 32;
    const int bits[3] = {deep ? 8 : 5, deep ? 8 : 6, deep ? 8 : 5};
    // An 8-bit channel as the format holds it and as it reads back.
    const auto narrow = [&](int v, int k) { return v >> (8 - bits[k]); };
    const auto widen = [&](int f, int k) { return f * 255 / ((1 << bits[k]) - 1); };
    const auto held = [&](int v, int k) { return widen(narrow(v, k), k); };
    const auto split = [&](uint32_t p) {
      return deep ? std::array<int, 3>{int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)}
                  : std::array<int, 3>{widen(p >> 11 & 31, 0), widen(p >> 5 & 63, 1), widen(p & 31, 2)};
    };
    const std::array<int, 3> text = split(c.text_color);
    // The image: alphas and colours varying over its pixels, stored in the graph's format.
    ZiDiv::GraphCreateSettings settings;
    ZiDiv::InitGraphCreateSettings(&settings);
    settings.alpha_channel = 1;
    const int graph = ZiDiv::MakeGraphFromSettings(&settings, kImageW, kImageH, 0, 0, 0, 0, 0);
    ASSERT_GE(graph, 0);
    ZiDiv::MEMIMG& image = ZiDiv::GetGraphData(graph)->mem_img;
    ASSERT_EQ(image.base->use_alpha, 1);
    ASSERT_EQ(image.base->format, deep ? ZiDiv::kMemImgFormatXrgb8888 : ZiDiv::kMemImgFormatRgb565);
    const auto image_alpha = [&](int ix, int iy) { return kAlphas[(ix + 2 * iy) % 5]; };
    const auto image_rgb = [&](int ix, int iy) { return std::array<int, 3>{90 * ix + 20, 60 * iy, 250 - 40 * ix}; };
    for (int iy = 0; iy < kImageH; ++iy) {
      for (int ix = 0; ix < kImageW; ++ix) {
        const std::array<int, 3> rgb = image_rgb(ix, iy);
        const uint32_t a = static_cast<uint32_t>(image_alpha(ix, iy));
        const uint32_t pixel = deep ? a << 24 | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2])
                                    : a << 16 | uint32_t(narrow(rgb[0], 0)) << 11 | uint32_t(narrow(rgb[1], 1)) << 5 |
                                          uint32_t(narrow(rgb[2], 2));
        std::memcpy(image.pixels + static_cast<ptrdiff_t>(iy) * image.base->pitch + 4 * ix, &pixel, 4);
      }
    }
    const int font = MakeFileFont(1, 0);
    ASSERT_GE(font, 0);
    ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    // 'A' is the image, drawn 5 to the left of its pen: over the columns 1 to 3 of the 'g'.
    ASSERT_EQ(ZiDiv::RegisterFontCharImage(font, "A", graph, -5, 7, 6), 0);
    ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
    const int size = deep ? 4 : 2;
    const auto background = [&](int x, int y) {
      return deep ? uint32_t(x * 37 % 256) << 16 | uint32_t(y * 53 % 256) << 8 | uint32_t((x + y) * 11 % 256)
                  : uint32_t((x * 7 % 32) << 11 | (y * 13 % 64) << 5 | (x + y) * 3 % 32);
    };
    const auto at = [&](int x, int y) { return screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch + size * x; };
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const uint32_t p = background(x, y);
        std::memcpy(at(x, y), &p, static_cast<size_t>(size));
      }
    }
    ASSERT_EQ(ZiDiv::DrawTextWithFontCore(x0, y0, u"gA", -1, c.text_color, font, 0, 0), 0);
    // The font screen: alpha and 8-bit colour (as held) of each pixel.
    struct Layer {
      int alpha;
      std::array<int, 3> rgb;
    };
    std::vector<Layer> layer(static_cast<size_t>(kW) * kH, Layer{0, {}});
    const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, u'g', 0);
    ASSERT_NE(g, nullptr);
    for (int gy = 0; gy < g->height; ++gy) {
      const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
      for (int gx = 0; gx < g->width; ++gx) {
        if (row[gx] == 0) continue;
        Layer& l = layer[static_cast<size_t>(y0 + g->draw_y + gy) * kW + x0 + g->draw_x + gx];
        l.alpha = 16 * row[gx];
        for (int k = 0; k < 3; ++k) l.rgb[k] = held(text[k], k);
      }
    }
    int joined_pixels = 0;
    for (int iy = 0; iy < kImageH; ++iy) {
      for (int ix = 0; ix < kImageW; ++ix) {
        const int a = image_alpha(ix, iy);
        if (a == 0) continue;
        Layer& l = layer[static_cast<size_t>(y0 + 7 + iy) * kW + x0 + g->advance - 5 + ix];
        std::array<int, 3> top{};
        for (int k = 0; k < 3; ++k) top[k] = held(image_rgb(ix, iy)[k], k) * text[k] / 255;
        if (a == 255 || l.alpha == 0) {
          l.alpha = a;
          for (int k = 0; k < 3; ++k) l.rgb[k] = held(top[k], k);
          continue;
        }
        ++joined_pixels;
        const int joined = a * 255 + l.alpha * (255 - a);
        for (int k = 0; k < 3; ++k) {
          l.rgb[k] = held((top[k] * a * 255 + l.rgb[k] * l.alpha * (255 - a) + joined / 2) / joined, k);
        }
        l.alpha = (joined + 127) / 255;
      }
    }
    EXPECT_GE(joined_pixels, 3);
    int inked = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const Layer& l = layer[static_cast<size_t>(y) * kW + x];
        const uint32_t d = background(x, y);
        uint32_t want = d;
        if (l.alpha != 0) {
          want = 0;
          int shift = deep ? 16 : 11;
          for (int k = 0; k < 3; ++k) {
            const int field_d = static_cast<int>(d >> shift) & ((1 << bits[k]) - 1), field_s = narrow(l.rgb[k], k);
            const int r = l.alpha == 255 ? field_s
                                         : static_cast<int>(std::floor((256.0 * field_d + (field_s - field_d) * l.alpha) / 256.0));
            want |= static_cast<uint32_t>(r) << shift;
            shift -= k + 1 < 3 ? bits[k + 1] : 0;
          }
        }
        uint32_t have = 0;
        std::memcpy(&have, at(x, y), static_cast<size_t>(size));
        if (deep) have &= 0xFFFFFF;
        ASSERT_EQ(have, want) << x << "," << y << " got " << std::hex << have << " want " << want;
        inked += have != d;
      }
    }
    EXPECT_GT(inked, 15);
    ZiDiv::DeleteAllFontHandles();
  }
}

TEST_F(FileFontTextTest, ScaledAndUnturnedRotatedTextThroughTheFontScreen) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  const std::vector<uint32_t> plain = PlainImage(u"AB", 0, 0, 0xFFFFFF, line, 0, false);
  // Twice the size: every pixel of the plain text becomes a 2 x 2 block.
  ASSERT_EQ(ZiDiv::DrawScaledTextCore(30.0f, 40.0f, 2.0, 2.0, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  std::vector<uint32_t> expected(plain.size(), 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if (plain[static_cast<size_t>(y) * kWidth + x] == 0) continue;
      for (int d = 0; d < 4; ++d) {
        expected[static_cast<size_t>(40 + 2 * y + d / 2) * kWidth + 30 + 2 * x + d % 2] = 0xFFFFFF;
      }
    }
  }
  EXPECT_TRUE(SameImage(ScreenPixels(), expected));
  // Turning by 0 at scale 1 draws at (x - centre x, y - centre y).
  ClearScreen();
  ASSERT_EQ(ZiDiv::DrawRotatedTextCore(50, 60, 1.0, 1.0, 3.0, 4.0, 0.0, 0xFFFFFF, font, 0, 0,
                                       u"AB", -1),
            0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB", 47, 56, 0xFFFFFF, line, 0, false)));
  // A half turn about the text's centre: the text upside down in the same box.
  ClearScreen();
  const int w = ZiDiv::GetTextWidthWithFont(u"AB", 0, -1, font, 0);
  const int h = f->base.cell_height;
  ASSERT_EQ(ZiDiv::DrawRotatedTextCore(100, 100, 1.0, 1.0, w / 2.0, h / 2.0, M_PI, 0xFFFFFF, font,
                                       0, 0, u"AB", -1),
            0);
  const std::vector<uint32_t> turned = ScreenPixels();
  int ink = 0, plain_ink = 0;
  for (uint32_t p : turned) ink += p != 0;
  for (uint32_t p : plain) plain_ink += p != 0;
  EXPECT_EQ(ink, plain_ink);
}

// Turned text lies about its text point (centre x, centre y) as the plain text lies about its
// position (raised by half the extra height), turned clockwise: each pixel (u, v) of the text
// about its point lands, for a quarter turn, at (x + cy - v - 1, y + u - cx), for a half turn
// at (x + cx - u - 1, y + cy - v - 1), for three quarters at (x + v - cy, y + cx - u - 1);
// exactly, whether the text point falls on an even or an odd column and row of the text, and
// whether the text's ink is of an even or an odd width and height (the rotated blit turns about
// the middle of pixel (width / 2, height / 2), which lies off the image's middle for even sizes).
TEST_F(FileFontTextTest, TurnedTextLiesAboutItsPointByQuarterTurns) {
  const int font = MakeFileFont(0, 0, 4);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  const int x = 100, y = 100;
  bool width_parity[2] = {false, false}, height_parity[2] = {false, false};
  for (const std::u16string text : {u"AgB", u"AB", u"BA", u"Ag"}) {
    // The size of the text's ink, as the font screen holds it.
    ZiDiv::MEMIMG* screen = nullptr;
    int ink_width = 0, ink_height = 0, origin_x = 0, origin_y = 0;
    ZiDiv::IntRect saved_area{};
    uint32_t saved_brightness = 0;
    ASSERT_EQ(ZiDiv::RenderTextToFontScreen(font, text.c_str(), -1, 0xFFFFFF, 0, 0, &screen, &ink_width, &ink_height,
                                            &saved_area, &saved_brightness, &origin_x, &origin_y),
              0);
    ZiDiv::SetMemImgDrawArea(&saved_area);
    ZiDiv::SetMemImgDrawBrightness(saved_brightness);
    width_parity[ink_width % 2] = true;
    height_parity[ink_height % 2] = true;
    // The text about its point, put at (0, 20).
    const std::vector<uint32_t> plain = PlainImage(text, 0, 20 - f->base.extra_height / 2, 0xFFFFFF, line, 0, false);
    for (const int quarters : {1, 2, 3}) {
      for (const int cx : {3, 4}) {
        for (const int cy : {2, 3}) {
          SCOPED_TRACE(::testing::Message() << "ink " << ink_width << " x " << ink_height << " quarters " << quarters
                                            << " centre " << cx << "," << cy);
          ClearScreen();
          ASSERT_EQ(ZiDiv::DrawRotatedTextCore(x, y, 1.0, 1.0, cx, cy, quarters * M_PI / 2, 0xFFFFFF, font, 0, 0,
                                               text.c_str(), -1),
                    0);
          std::vector<uint32_t> expected(plain.size(), 0);
          int inked = 0;
          for (int py = 0; py < 50; ++py) {
            for (int px = 0; px < 50; ++px) {
              if (plain[static_cast<size_t>(py) * kWidth + px] == 0) continue;
              const int u = px, v = py - 20;
              const int X = quarters == 1 ? x + cy - v - 1 : quarters == 2 ? x + cx - u - 1 : x + v - cy;
              const int Y = quarters == 1 ? y + u - cx : quarters == 2 ? y + cy - v - 1 : y + cx - u - 1;
              expected[static_cast<size_t>(Y) * kWidth + X] = 0xFFFFFF;
              ++inked;
            }
          }
          ASSERT_GT(inked, 20);
          EXPECT_TRUE(SameImage(ScreenPixels(), expected));
        }
      }
    }
  }
  // The texts' ink is of both parities, across and down.
  EXPECT_TRUE(width_parity[0] && width_parity[1]);
  EXPECT_TRUE(height_parity[0] && height_parity[1]);
}

// Stretched text through the font screen, across and down, of two lines, with and without extra
// height, at 2 and 3 times: each pixel the plain text covers about its position (raised, or for
// vertical text moved left, by half the extra height; the second line one line advance below,
// or left) is a block of scale x scale pixels about the point given.
TEST_F(FileFontTextTest, StretchedTextIsThePlainTextScaledAboutItsPoint) {
  for (const int extra : {0, 4}) {
    for (const int vertical : {0, 1}) {
      for (const int scale : {2, 3}) {
        SCOPED_TRACE(::testing::Message() << "extra " << extra << " vertical " << vertical << " scale " << scale);
        const int font = MakeFileFont(0, 0, extra);
        ASSERT_GE(font, 0);
        const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
        const int line = f->base.cell_height - f->base.extra_height;
        // The plain text with its point at (100, 100).
        const std::vector<uint32_t> plain =
            PlainImage(u"AgB\nBA", vertical != 0 ? 100 - extra / 2 : 100, vertical != 0 ? 100 : 100 - extra / 2,
                       0xFFFFFF, line, f->base.cell_height, vertical != 0);
        const int x = vertical != 0 ? 60 : 5, y = 5;
        ClearScreen();
        ASSERT_EQ(ZiDiv::DrawScaledTextCore(static_cast<float>(x), static_cast<float>(y), scale, scale, u"AgB\nBA", -1,
                                            0xFFFFFF, font, 0, vertical),
                  0);
        std::vector<uint32_t> expected(plain.size(), 0);
        int inked = 0;
        for (int v = 0; v < kHeight; ++v) {
          for (int u = 0; u < kWidth; ++u) {
            if (plain[static_cast<size_t>(v) * kWidth + u] == 0) continue;
            ++inked;
            for (int d = 0; d < scale * scale; ++d) {
              const int px = x + scale * (u - 100) + d % scale, py = y + scale * (v - 100) + d / scale;
              ASSERT_TRUE(px >= 0 && py >= 0 && px < kWidth && py < kHeight);
              expected[static_cast<size_t>(py) * kWidth + px] = 0xFFFFFF;
            }
          }
        }
        ASSERT_GT(inked, 40);
        EXPECT_TRUE(SameImage(ScreenPixels(), expected));
        ZiDiv::DeleteAllFontHandles();
      }
    }
  }
}

TEST_F(FileFontTextTest, BlendingColourKeyBrightnessAndClipping) {
  const int font = MakeFileFont(0, 0, 0, 0);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const int line = f->base.cell_height - f->base.extra_height;
  // Alpha 128: through the font screen, blended as a whole over black (the blit's blend
  // gives 127 of 255).
  ZiDiv::SetBlendModeAndParam(1, 128);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"AB", 10, 10, 0x7F7F7F, line, 0, false)));
  std::vector<uint32_t> expected = PlainImage(u"AB", 10, 10, 0x808080, line, 0, false);
  // Text of the key's colour (0) over a screen of another colour: the key moves past the text
  // and edge colours, so the text shows, black blended at 128 over the background (each channel
  // halved), and every other pixel keeps the background.
  ZiDiv::MEMIMG* target = ZiDiv::GetSoftwareScreenImage();
  ZiDiv::FillMemImgRect(target, nullptr, 0x4080C0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"AB", -1, 0x000000, font, 0x000001, 0), 0);
  std::vector<uint32_t> keyed = PlainImage(u"AB", 10, 10, 0x204060, line, 0, false);
  int shown = 0;
  for (uint32_t& p : keyed) {
    shown += p != 0;
    if (p == 0) p = 0x4080C0;
  }
  EXPECT_GT(shown, 20);
  EXPECT_TRUE(SameImage(ScreenPixels(), keyed));
  ZiDiv::SetBlendModeAndParam(0, 255);
  ZiDiv::MEMIMG* screen = nullptr;
  int width = 0, height = 0, origin_x = 0, origin_y = 0;
  ZiDiv::IntRect area{};
  uint32_t brightness = 0;
  ASSERT_EQ(ZiDiv::RenderTextToFontScreen(font, u"AB", -1, 0, 1, 0, &screen, &width, &height, &area,
                                          &brightness, &origin_x, &origin_y),
            0);
  ZiDiv::SetMemImgDrawArea(&area);
  ZiDiv::SetMemImgDrawBrightness(brightness);
  EXPECT_NE(screen->base->color_key & 0xFFFFFF, 0u);
  EXPECT_NE(screen->base->color_key & 0xFFFFFF, 1u);
  // Half-grey brightness draws white text half grey, and is left as it was.
  ClearScreen();
  ZiDiv::SetBrightnessRGB(128, 128, 128);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 10, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), expected));
  int r = 0, g = 0, b = 0;
  ZiDiv::GetBrightnessRGB(&r, &g, &b);
  EXPECT_EQ(r, 128);
  ZiDiv::SetBrightnessRGB(255, 255, 255);
  // Text starting right of the draw area draws nothing.
  ClearScreen();
  ZiDiv::SetDrawAreaRect(0, 0, 50, 50);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(50, 10, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_TRUE(SameImage(ScreenPixels(), std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight, 0)));
  // Text crossing the area's edge is cut there.
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(40, 10, u"AB", -1, 0xFFFFFF, font, 0, 0), 0);
  expected = PlainImage(u"AB", 40, 10, 0xFFFFFF, line, 0, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 50; x < kWidth; ++x) expected[static_cast<size_t>(y) * kWidth + x] = 0;
  }
  EXPECT_TRUE(SameImage(ScreenPixels(), expected));
  // Stretched and turned text stays inside the draw area too.
  ClearScreen();
  EXPECT_EQ(ZiDiv::DrawScaledTextCore(30.0f, 10.0f, 3.0, 3.0, u"ABBA", -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::DrawRotatedTextCore(40, 30, 2.0, 2.0, 0.0, 0.0, 0.3, 0xFFFFFF, font, 0, 0,
                                       u"ABBA", -1),
            0);
  const std::vector<uint32_t> pixels = ScreenPixels();
  int inside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * kWidth + x];
      if (x >= 50 || y >= 50) {
        ASSERT_EQ(p, 0u) << x << "," << y;
      }
      inside += p != 0;
    }
  }
  EXPECT_GT(inside, 50);
}

// Under a dark draw brightness the text is written into the font screen in its dimmed colours,
// and on a 16-bit screen those share every value with the colour key: white text at brightness 0
// is black text, which must not be taken for the key. Whichever entry takes the text through the
// font screen (alpha 128), and whatever key the screen held before, every glyph pixel comes out
// darker than the grey background and every other pixel keeps it.
TEST_F(FileFontTextTest, DimmedTextOfTheKeysColourStillShowsThroughTheFontScreen) {
  constexpr int kScreenW = 97, kScreenH = 61;
  constexpr uint16_t kGrey = 0x8410;  // 16 of 31, 32 of 63, 16 of 31
  const struct {
    const char* entry;
    int (*draw)(int font);
  } entries[] = {
      {"plain", [](int f) { return ZiDiv::DrawTextWithFontCore(10, 10, u"AB", -1, 0xFFFF, f, 0x2104, 0); }},
      {"stretched",
       [](int f) { return ZiDiv::DrawScaledTextCore(10.0f, 10.0f, 1.0, 1.0, u"AB", -1, 0xFFFF, f, 0x2104, 0); }},
      {"turned",
       [](int f) { return ZiDiv::DrawRotatedTextCore(10, 10, 1.0, 1.0, 0.0, 0.0, 0.0, 0xFFFF, f, 0x2104, 0, u"AB", -1); }},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.entry);
    font_test::ResetSoftwareFontState();
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(kScreenW, kScreenH, 16));
    const int font = MakeFileFont(0, 0, 0, 0);
    ASSERT_GE(font, 0);
    const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    const int line = f->base.cell_height - f->base.extra_height;
    // The font screen's key set to black, the colour the dimmed text is written in.
    ZiDiv::MEMIMG* font_screen = nullptr;
    int width = 0, height = 0, origin_x = 0, origin_y = 0;
    ZiDiv::IntRect area{};
    uint32_t brightness = 0;
    ASSERT_EQ(ZiDiv::RenderTextToFontScreen(font, u"A", -1, 0xFFFF, 0x2104, 0, &font_screen, &width, &height,
                                            &area, &brightness, &origin_x, &origin_y),
              0);
    ZiDiv::SetMemImgDrawArea(&area);
    ZiDiv::SetMemImgDrawBrightness(brightness);
    font_screen->base->color_key = 0;
    ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
    ASSERT_EQ(screen->base->format, ZiDiv::kMemImgFormatRgb565);
    const auto at = [&](int x, int y) {
      return reinterpret_cast<uint16_t*>(screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch) + x;
    };
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) *at(x, y) = kGrey;
    }
    ZiDiv::SetBlendModeAndParam(1, 128);
    ZiDiv::SetBrightnessRGB(0, 0, 0);
    ASSERT_EQ(e.draw(font), 0);
    ZiDiv::SetBrightnessRGB(255, 255, 255);
    ZiDiv::SetBlendModeAndParam(0, 255);
    // Where the glyphs lie: the layout of the text at (10, 10) on a screen of the fixture's size.
    const std::vector<uint32_t> ink = PlainImage(u"AB", 10, 10, 1, line, 0, false);
    int glyph_pixels = 0, wrong = 0;
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        const uint16_t p = *at(x, y);
        if (ink[static_cast<size_t>(y) * kWidth + x] != 0) {
          ++glyph_pixels;
          const bool darker = (p >> 11) < 16 && (p >> 5 & 63) < 32 && (p & 31) < 16;
          if (!darker && wrong++ < 4) ADD_FAILURE() << "glyph pixel (" << x << "," << y << ") " << std::hex << p;
        } else if (p != kGrey && wrong++ < 4) {
          ADD_FAILURE() << "background pixel (" << x << "," << y << ") " << std::hex << p;
        }
      }
    }
    EXPECT_GT(glyph_pixels, 20);
    EXPECT_EQ(wrong, 0);
  }
}

// The blit of the font screen runs at white brightness under its own draw area; both are put
// back afterwards, so that what is drawn after the text gets the brightness and the draw area
// the program set: for text through the font screen plainly (alpha 128), stretched and turned.
TEST_F(FileFontTextTest, TheFontScreensBlitGivesBackTheDrawAreaAndBrightness) {
  const int font = MakeFileFont(0, 0, 0, 0);
  ASSERT_GE(font, 0);
  ZiDiv::SetDrawAreaRect(5, 7, 201, 153);
  ZiDiv::SetBrightnessRGB(128, 64, 32);
  ZiDiv::SetBlendModeAndParam(1, 128);
  const uint32_t brightness = ZiDiv::MemImgDrawBrightness;
  const ZiDiv::IntRect area = ZiDiv::MemImgDrawArea;
  ASSERT_EQ(brightness, 0x804020u);
  ASSERT_EQ(area.left, 5);
  ASSERT_EQ(area.bottom, 153);
  const struct {
    const char* entry;
    int (*draw)(int font);
  } entries[] = {
      {"plain", [](int f) { return ZiDiv::DrawTextWithFontCore(20, 20, u"AB", -1, 0xFFFFFF, f, 0, 0); }},
      {"stretched",
       [](int f) { return ZiDiv::DrawScaledTextCore(20.0f, 20.0f, 3.0, 2.0, u"AB", -1, 0xFFFFFF, f, 0, 0); }},
      {"turned",
       [](int f) { return ZiDiv::DrawRotatedTextCore(60, 60, 1.0, 1.0, 3.0, 2.0, 0.5, 0xFFFFFF, f, 0, 0, u"AB", -1); }},
  };
  for (const auto& e : entries) {
    ASSERT_EQ(e.draw(font), 0) << e.entry;
    EXPECT_EQ(ZiDiv::MemImgDrawBrightness, brightness) << e.entry;
    EXPECT_EQ(ZiDiv::MemImgDrawArea.left, area.left) << e.entry;
    EXPECT_EQ(ZiDiv::MemImgDrawArea.top, area.top) << e.entry;
    EXPECT_EQ(ZiDiv::MemImgDrawArea.right, area.right) << e.entry;
    EXPECT_EQ(ZiDiv::MemImgDrawArea.bottom, area.bottom) << e.entry;
  }
  ZiDiv::SetBlendModeAndParam(0, 255);
  ZiDiv::SetBrightnessRGB(255, 255, 255);
}

// Text through the font screen (alpha 128) keeps every pixel of its glyphs: the tail past the last
// character's advance, italic or not, the descender below the line of a font with extra height,
// and the rows that the extra height lifts above the position.
TEST_F(FileFontTextTest, TextThroughTheFontScreenKeepsEveryGlyphPixel) {
  for (int italic : {0, 1}) {
    for (int extra : {0, 4}) {
      ClearScreen();
      const int font = MakeFileFont(0, 0, extra, italic);
      ASSERT_GE(font, 0);
      const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
      ZiDiv::SetBlendModeAndParam(1, 128);
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 1, u"gT", -1, 0xFFFFFF, font, 0, 0), 0);
      ZiDiv::SetBlendModeAndParam(0, 255);
      EXPECT_TRUE(SameImage(ScreenPixels(), PlainImage(u"gT", 10, 1 - extra / 2, 0x7F7F7F, f->base.cell_height, 0, false)))
          << "italic " << italic << " extra " << extra;
      ZiDiv::DeleteAllFontHandles();
    }
  }
}

// An edge font of 16 x 16 sampling (type 0x33) draws as one of 8 x 8 sampling (type 0x23): its
// memory cells hold the glyph level in the low nibble and the edge level in the high nibble, and
// each cell becomes the font screen's pixel by the edge formulas (g = 15 the text colour at 255;
// 0 < g < 15 alpha a = 16 g + (15 - g) e, each channel edge + (text - edge) x (g x 4096 / a) / 256;
// g = 0 the edge colour at 16 e), blended over the black screen to floor(c a / 256), alpha 255
// copied. Every pixel exact, for both types, with the text colour below the edge colour in one
// channel (the formula's division then truncates a negative step toward zero).
TEST_F(SystemFontTest, EdgeFontsOfEitherSamplingDrawTheirCellsByTheEdgeFormulas) {
  const uint32_t text_color = 0xFF8040, edge_color = 0x2040A0;
  const auto formula = [&](int v) { return CellLevelsPixel(v, true, text_color, edge_color); };
  ZiDiv::SetFontCacheUseTexture(0);
  for (int type : {0x23, 0x33}) {
    SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << type);
    ClearScreen();
    const int font = ZiDiv::CreateFontToHandle("IPAGothic", 21, 3, type, 1, 1, 0, -1);
    ASSERT_GE(font, 0);
    ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_EQ(f->type, type);
    ASSERT_EQ(f->texture_cache, 0);
    // One character at a time: no kerning between them.
    const std::u16string chars = u"gW";
    const int xs[] = {11, 47}, y0 = 9;
    std::vector<uint32_t> layer(static_cast<size_t>(kWidth) * kHeight, 0);
    int partial = 0, edge_only = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
      const char16_t one[2] = {chars[i], 0};
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(xs[i], y0, one, -1, text_color, font, edge_color, 0), 0);
      const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, chars[i], 0);
      ASSERT_NE(g, nullptr);
      const int gx0 = xs[i] + g->draw_x, gy0 = y0 - f->base.extra_height / 2 + g->draw_y;
      for (int gy = 0; gy < g->height; ++gy) {
        const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
        for (int gx = 0; gx < g->width; ++gx) {
          const uint32_t v = formula(row[gx]);
          const int px = gx0 + gx, py = gy0 + gy;
          if (v == 0 || px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
          layer[static_cast<size_t>(py) * kWidth + px] = v;
          partial += (row[gx] & 15) > 0 && (row[gx] & 15) < 15;
          edge_only += (row[gx] & 15) == 0;
        }
      }
    }
    EXPECT_GT(partial, 10);
    EXPECT_GT(edge_only, 10);
    std::vector<uint32_t> want(layer.size());
    for (size_t i = 0; i < layer.size(); ++i) {
      const uint32_t l = layer[i], a = l >> 24;
      if (a == 255) {
        want[i] = l & 0xFFFFFF;
        continue;
      }
      for (int shift : {16, 8, 0}) want[i] |= ((l >> shift & 255) * a / 256) << shift;
    }
    std::vector<uint32_t> got = ScreenPixels();
    for (uint32_t& p : got) p &= 0xFFFFFF;
    EXPECT_TRUE(SameImage(got, want));
    ZiDiv::DeleteAllFontHandles();
  }
}

// A narrow text's unit limit counts from its start and ends at its terminator: the first two
// units of "ABA" measure as "AB" (7 + 6), and a limit past the end of a text held in exactly its
// own bytes measures the whole text without reading past its terminator (in one-byte and in
// two-byte text formats).
TEST_F(FileFontTextTest, NarrowWidthsTakeTheFirstUnitsAndStopAtTheTerminator) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont("ABA", 2, font, 0), 13);
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont("ABA", -1, font, 0), 20);
  const std::unique_ptr<char[]> narrow(new char[3]{'A', 'B', 0});
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont(narrow.get(), 4096, font, 0), 13);
  ASSERT_EQ(ZiDiv::SetFontTextFormat(ZiDiv::kCharCodeUtf16Le, font), 0);
  const std::unique_ptr<char[]> wide(new char[6]{'A', 0, 'B', 0, 0, 0});
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont(wide.get(), 1, font, 0), 7);
  EXPECT_EQ(ZiDiv::GetNarrowTextWidthWithFont(wide.get(), 4096, font, 0), 13);
}

TEST_F(FileFontTextTest, LongTextsDefaultFontAndBadFonts) {
  const int font = MakeFileFont(0, 0);
  ASSERT_GE(font, 0);
  const std::u16string text(1025, u'A');
  EXPECT_EQ(ZiDiv::GetTextWidthWithFont(text.c_str(), 0, -1, font, 0), 1025 * 7);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(0, 0, text.c_str(), -1, 0xFFFFFF, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(0, 0, u"A", -1, 0xFFFFFF, 4321, 0, 0), -1);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(0, 0, u"", -1, 0xFFFFFF, 4321, 0, 0), 0);
  EXPECT_EQ(ZiDiv::DrawTextWithFontCore(0, 100, u"AB", -1, 0xFFFFFF, -2, 0, 0), 0);
  EXPECT_GT(ZiDiv::GetTextWidthDefaultFont("AB", -1, 0), 0);
  EXPECT_EQ(ZiDiv::DrawTextDefaultFont(0, 100, "AB", 0xFFFFFF, 0), 0);
  EXPECT_EQ(ZiDiv::DrawFormattedText(0, 120, 0xFFFFFF, "%d%s", 42, "AB"), 0);
}

// ---- The built-in default font on the software screen ---------------------------------------

// The built-in font's glyph bits, read here from its own packed bitmap: a 1-bit bottom-up
// bitmap of 16 x 8 cells of 8 x 16 pixels, ink where the palette entry is not magenta.
class BuiltInBits {
 public:
  BuiltInBits() {
    size_t length = 0;
    const char* text = ZiDiv::BuiltInFontBitmapText(&length);
    std::vector<uint8_t> packed(static_cast<size_t>(ZiDiv::DecodeBase64Block(text, length, nullptr, 0)));
    ZiDiv::DecodeBase64Block(text, length, packed.data(), packed.size());
    bmp_.resize(static_cast<size_t>(ZiDiv::DecompressArchiveLz(packed.data(), packed.size(), nullptr, 0)));
    ZiDiv::DecompressArchiveLz(packed.data(), packed.size(), bmp_.data(), bmp_.size());
  }
  bool Ink(int code, int x, int y) const {
    const int offset = static_cast<int>(Read32(10));
    const int width = static_cast<int>(Read32(18));
    const int height = static_cast<int>(Read32(22));
    const int stride = (width + 31) / 32 * 4;
    const int px = code % 16 * 8 + x, py = code / 16 * 16 + y;
    const uint8_t byte = bmp_.at(static_cast<size_t>(offset + (height - 1 - py) * stride + px / 8));
    const int index = byte >> (7 - px % 8) & 1;
    const size_t entry = 14 + Read32(14) + static_cast<size_t>(index) * 4;  // blue, green, red
    return !(bmp_.at(entry) == 255 && bmp_.at(entry + 1) == 0 && bmp_.at(entry + 2) == 255);
  }

 private:
  uint32_t Read32(size_t at) const {
    return uint32_t(bmp_.at(at)) | uint32_t(bmp_.at(at + 1)) << 8 | uint32_t(bmp_.at(at + 2)) << 16 |
           uint32_t(bmp_.at(at + 3)) << 24;
  }
  std::vector<uint8_t> bmp_;
};

class BuiltInFontTextTest : public SystemFontTest {
 protected:
  void SetUp() override {
    font_test::ResetSoftwareFontState();
    ZiDiv::SetGlyphSource(ZiDiv::AbsentGlyphSource());
    ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
    ASSERT_TRUE(font_test::StartSoftwareFontGraphics(kWidth, kHeight));
    ASSERT_GE(ZiDiv::GetDefaultFontHandle(), 0);
    ASSERT_EQ(ZiDiv::IsDefaultFontBuiltIn(), 1);
    ClearScreen();
  }
};

TEST_F(BuiltInFontTextTest, DefaultFontDrawsItsBitmapGlyphs) {
  const BuiltInBits bits;
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(-2);
  ASSERT_NE(f, nullptr);
  const int cell_height = f->base.cell_height;
  const std::u16string text = u"Hi!7";
  const struct {
    int vertical;
    uint32_t color;
  } kCases[] = {{0, 0xFFFF00}, {0, 0x40C0FF}, {1, 0x40C0FF}};
  // The same before and after the graphs are refilled after a device loss.
  for (int restored = 0; restored < 2; ++restored) {
    if (restored != 0) {
      ASSERT_EQ(ZiDiv::RunGraphicsRestore(), 0);
    }
    for (const auto& k : kCases) {
      ClearScreen();
      const int x = k.vertical != 0 ? 60 : 10, y = 20;
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(x, y, text.c_str(), -1, k.color, -2, 0, k.vertical), 0);
      std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight, 0);
      int inked = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        const int pen = static_cast<int>(i) * 8;
        for (int gy = 0; gy < 16; ++gy) {
          for (int gx = 0; gx < 8; ++gx) {
            if (!bits.Ink(text[i], gx, gy)) continue;
            ++inked;
            const int px = k.vertical != 0 ? x + cell_height - 1 - gy : x + pen + gx;
            const int py = k.vertical != 0 ? y + pen + gx : y + gy;
            expected[static_cast<size_t>(py) * kWidth + px] = k.color;
          }
        }
      }
      ASSERT_GT(inked, 20);
      EXPECT_TRUE(SameImage(ScreenPixels(), expected)) << k.vertical << " " << restored;
    }
  }
  // Through the font screen (alpha blending at 255 - 1) the glyphs keep their shape.
  ClearScreen();
  ZiDiv::SetBlendModeAndParam(1, 254);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 20, u"H", -1, 0xFFFFFF, -2, 0, 0), 0);
  ZiDiv::SetBlendModeAndParam(0, 255);
  const std::vector<uint32_t> got = ScreenPixels();
  for (int gy = 0; gy < 16; ++gy) {
    for (int gx = 0; gx < 8; ++gx) {
      EXPECT_EQ(got[static_cast<size_t>(20 + gy) * kWidth + 10 + gx] != 0, bits.Ink('H', gx, gy))
          << gx << "," << gy;
    }
  }
}

// The formatted entry draws what the print engine makes of its format and arguments, in the
// default font at the point given: "%d%s" of 47 and "i!" shows the glyphs of "47i!" at pens 0,
// 8, 16 and 24, and the measuring entry gives that text's 4 x 8 pixels.
TEST_F(BuiltInFontTextTest, FormattedTextShowsTheFormattedCharacters) {
  const BuiltInBits bits;
  ASSERT_EQ(ZiDiv::DrawFormattedText(13, 21, 0x40C0FF, "%d%s", 47, "i!"), 0);
  const std::u16string shown = u"47i!";
  std::vector<uint32_t> expected(static_cast<size_t>(kWidth) * kHeight, 0);
  for (size_t i = 0; i < shown.size(); ++i) {
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        if (bits.Ink(shown[i], gx, gy)) expected[static_cast<size_t>(21 + gy) * kWidth + 13 + 8 * static_cast<int>(i) + gx] = 0x40C0FF;
      }
    }
  }
  EXPECT_TRUE(SameImage(ScreenPixels(), expected));
  EXPECT_EQ(ZiDiv::GetTextWidthDefaultFont("47i!", -1, 0), 32);
  EXPECT_EQ(ZiDiv::GetTextWidthDefaultFont("47i!", 3, 0), 24);
}

// ---- The texture path on a recording fake ---------------------------------------------------

struct DrawCall {
  std::string what;
  float a, b, c, d;
  int graph;
};
std::vector<DrawCall> g_calls;
int g_bright[3] = {255, 255, 255};

const ZiDiv::TextDrawCalls kRecording = {
    [](int x, int y, int sx, int sy, int w, int h, int graph) {
      g_calls.push_back({"rect " + std::to_string(sx) + "," + std::to_string(sy) + " " +
                             std::to_string(w) + "x" + std::to_string(h),
                         float(x), float(y), 0, 0, graph});
      return 0;
    },
    [](float x1, float y1, float x2, float y2, int, int, int, int, int graph) {
      g_calls.push_back({"stretched", x1, y1, x2, y2, graph});
      return 0;
    },
    [](int x, int y, int graph) {
      g_calls.push_back({"graph", float(x), float(y), 0, 0, graph});
      return 0;
    },
    [](float x1, float y1, float x2, float y2, int graph) {
      g_calls.push_back({"graph stretched", x1, y1, x2, y2, graph});
      return 0;
    },
    [](float x1, float y1, float, float, float, float, float x4, float y4, int graph) {
      g_calls.push_back({"quad", x1, y1, x4, y4, graph});
      return 0;
    },
    [](int r, int g, int b) {
      g_bright[0] = r;
      g_bright[1] = g;
      g_bright[2] = b;
      g_calls.push_back({"bright " + std::to_string(r) + "," + std::to_string(g) + "," +
                             std::to_string(b),
                         0, 0, 0, 0, 0});
      return 0;
    },
    [](int* r, int* g, int* b) {
      *r = g_bright[0];
      *g = g_bright[1];
      *b = g_bright[2];
      return 0;
    },
};

class TextureTextTest : public font_test::FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    font_test::Recorded().hardware = 1;
    g_calls.clear();
    g_bright[0] = g_bright[1] = g_bright[2] = 255;
    ZiDiv::SetTextDrawCalls(&kRecording);
  }
  void TearDown() override {
    ZiDiv::SetTextDrawCalls(nullptr);
    FontTest::TearDown();
  }
  static float Draw(int font, const char16_t* text, int vertical, int x = 10, int y = 20,
                    uint32_t color = 0xFFFFFF, uint32_t edge = 0x0000FF) {
    ZiDiv::TextLayoutRequest r{};
    r.draw = 1;
    r.x = x;
    r.y = y;
    r.integer_position = 1;
    r.scale_x = r.scale_y = 1;
    r.text = text;
    r.length = -1;
    r.color = color;
    r.edge_color = edge;
    r.clip = {0, 0, 640, 480};
    r.font = font;
    r.vertical = vertical;
    return ZiDiv::LayoutAndDrawText(r, nullptr);
  }
};

TEST_F(TextureTextTest, EdgeFontsDrawEdgeThenGlyphPerCharacterFromCellOriginPlusOne) {
  const int font = MakeFont(ZiDiv::kFontTypeEdge, 1);
  ASSERT_GE(font, 0);
  ZiDiv::FontHandleData* f = Font(font);
  ASSERT_EQ(f->texture_cache, 1);
  ASSERT_GE(Draw(font, u"ab", 0), 0.0f);
  const ZiDiv::GlyphCacheEntry* a = ZiDiv::FindGlyph(f, 'a', 0);
  const ZiDiv::GlyphCacheEntry* b = ZiDiv::FindGlyph(f, 'b', 0);
  const int cell = f->base.max_width;
  auto rect = [&](const ZiDiv::GlyphCacheEntry* g) {
    return "rect " + std::to_string(g->column * cell + 1) + "," + std::to_string(g->row * cell + 1) +
           " " + std::to_string(g->width) + "x" + std::to_string(g->height);
  };
  const std::vector<std::string> want = {
      "bright 0,0,255", rect(a), "bright 255,255,255", rect(a),
      "bright 0,0,255", rect(b), "bright 255,255,255", rect(b)};
  std::vector<std::string> got;
  for (const DrawCall& c : g_calls) got.push_back(c.what);
  EXPECT_EQ(got, want);
  EXPECT_EQ(g_calls[1].graph, f->edge_graph);
  EXPECT_EQ(g_calls[3].graph, f->texture_graph);
  // Positions: base + draw offset + pen.
  EXPECT_EQ(g_calls[3].a, 10 + a->draw_x);
  EXPECT_EQ(g_calls[3].b, 20 + a->draw_y);
  EXPECT_EQ(g_calls[7].a, 10 + a->advance + b->draw_x);
}

TEST_F(TextureTextTest, BrightnessScalesColoursAndIsRestored) {
  const int font = MakeFont(ZiDiv::kFontTypeNormal);
  g_bright[0] = g_bright[1] = g_bright[2] = 128;
  // White at half grey is half grey: the brightness in force already, so it is not set.
  ASSERT_GE(Draw(font, u"a", 0), 0.0f);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].what.substr(0, 4), "rect");
  // Half grey at half grey is a quarter, set for the glyph and put back afterwards.
  g_calls.clear();
  ASSERT_GE(Draw(font, u"a", 0, 10, 20, 0x808080), 0.0f);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].what, "bright 64,64,64");
  EXPECT_EQ(g_calls[2].what, "bright 128,128,128");
}

TEST_F(TextureTextTest, CharacterImagesDrawAsTheirGraphsInTheTextColour) {
  const int font = MakeFont(ZiDiv::kFontTypeNormal);
  ASSERT_GE(font, 0);
  ASSERT_EQ(ZiDiv::RegisterFontCharImage(font, "A", 77, 1, 2, 8), 0);
  ASSERT_GE(Draw(font, u"AA", 0, 10, 20, 0x40C0FF), 0.0f);
  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[0].what, "bright 64,192,255");
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(g_calls[i].what, "graph");
    EXPECT_EQ(g_calls[i].graph, 77);
    EXPECT_EQ(g_calls[i].a, 10 + 1 + 8 * (i - 1));
    EXPECT_EQ(g_calls[i].b, 20 + 2);
  }
  EXPECT_EQ(g_calls[3].what, "bright 255,255,255");
}

TEST_F(TextureTextTest, VerticalLinesGoLeftByOneLineAdvance) {
  const int font = MakeFont(ZiDiv::kFontTypeNormal);
  ZiDiv::FontHandleData* f = Font(font);
  ASSERT_GE(Draw(font, u"a\na", 1, 100, 20), 0.0f);
  std::vector<DrawCall> quads;
  for (const DrawCall& c : g_calls) {
    if (c.what == "quad") quads.push_back(c);
  }
  ASSERT_EQ(quads.size(), 2u);
  const float line = f->base.cell_height - f->base.extra_height;
  EXPECT_FLOAT_EQ(quads[0].a - quads[1].a, line);
  EXPECT_FLOAT_EQ(quads[0].b, quads[1].b);
  // A missing device gives -1.
  font_test::Recorded().device = 0;
  EXPECT_EQ(Draw(font, u"a", 0), -1.0f);
}

TEST_F(TextureTextTest, StretchedVerticalAndRotatedGlyphs) {
  const int font = MakeFont(ZiDiv::kFontTypeNormal);
  ZiDiv::FontHandleData* f = Font(font);
  const ZiDiv::GlyphCacheEntry* a = ZiDiv::FindGlyph(f, 'a', 0);
  ASSERT_NE(a, nullptr);
  const float line = f->base.cell_height - f->base.extra_height;
  ZiDiv::TextLayoutRequest r{};
  r.draw = 1;
  r.fx = 100.5f;
  r.fy = 20.25f;
  r.stretch = 1;
  r.scale_x = 3.0f;
  r.scale_y = 2.0f;
  r.text = u"a\na";
  r.length = -1;
  r.color = 0xFFFFFF;
  r.clip = {0, 0, 640, 480};
  r.font = font;
  r.vertical = 1;
  ZiDiv::TextLayoutResult result{};
  ASSERT_GE(ZiDiv::LayoutAndDrawText(r, &result), 0.0f);
  std::vector<DrawCall> quads;
  for (const DrawCall& c : g_calls) {
    if (c.what == "quad") quads.push_back(c);
  }
  ASSERT_EQ(quads.size(), 2u);
  // Stretched vertical text: the line advance times scale x to the left.
  EXPECT_FLOAT_EQ(quads[0].a - quads[1].a, line * 3.0f);
  EXPECT_EQ(result.line_count, 2);
  EXPECT_FLOAT_EQ(result.width, line * 3.0f * 2);
  // Turned by 0 at scale 1 about (2, 3): the glyph's grown rectangle at (x - 2, y - 3).
  g_calls.clear();
  r = ZiDiv::TextLayoutRequest{};
  r.draw = 1;
  r.fx = 50.0f;
  r.fy = 60.0f;
  r.stretch = 1;
  r.scale_x = r.scale_y = 1.0f;
  r.rotate = 1;
  r.centre_x = 2.0f;
  r.centre_y = 3.0f;
  r.text = u"a";
  r.length = -1;
  r.color = 0xFFFFFF;
  r.clip = {0, 0, 640, 480};
  r.font = font;
  ASSERT_GE(ZiDiv::LayoutAndDrawText(r, nullptr), 0.0f);
  ASSERT_EQ(g_calls.size(), 1u);
  const float offset = ZiDiv::GetNoHalfPixelOffset() == 0 ? -0.5f : 0.0f;
  EXPECT_NEAR(g_calls[0].a, 50 - 2 + a->draw_x - 1 + offset, 1e-4);   // top-left x
  EXPECT_NEAR(g_calls[0].b, 60 - 3 + a->draw_y - 1 + offset, 1e-4);   // top-left y
  EXPECT_NEAR(g_calls[0].d, 60 - 3 + a->draw_y + a->height + 1 + offset, 1e-4);  // bottom-left y
  // Turned vertical text is laid out as horizontal text turned a quarter more: at a turn of 0
  // the glyph's grown rectangle about (2, 3) is turned a quarter clockwise, (u, v) to (-v, u).
  g_calls.clear();
  r.vertical = 1;
  ASSERT_GE(ZiDiv::LayoutAndDrawText(r, nullptr), 0.0f);
  ASSERT_EQ(g_calls.size(), 1u);
  const float u = a->draw_x - 1 - 2.0f;
  const float v = a->draw_y - 1 - f->base.extra_height / 2 - 3.0f;
  EXPECT_NEAR(g_calls[0].a, 50 - v + offset, 1e-4);                      // top-left x
  EXPECT_NEAR(g_calls[0].b, 60 + u + offset, 1e-4);                      // top-left y
  EXPECT_NEAR(g_calls[0].c, 50 - (v + a->height + 2) + offset, 1e-4);    // bottom-left x
  EXPECT_NEAR(g_calls[0].d, 60 + u + offset, 1e-4);                      // bottom-left y
}

}  // namespace
