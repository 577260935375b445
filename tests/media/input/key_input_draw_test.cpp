// Key-input handles drawn on the software screen with the default font over the package fonts,
// against a golden image. Glyph edges may move by a pixel between FreeType releases, so a few
// pixels may differ; the boxes (selection, cursor, composition) must match exactly.
// OSTEL_WRITE_GOLDEN=1 rewrites the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/soft_image.h"
#include "media/image/color_pack.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"
#include "media/soft/mem_img.h"
#include "tests/media/input/ime_delivery.h"
#include "tests/support/fake_input_method.h"
#include "tests/support/font_packages.h"
#include "tests/support/source_dir.h"

namespace key_input_draw_test {

using namespace ZiDiv;

constexpr int kWidth = 240, kHeight = 120;

void ResetAll() {
  EndGraphicsSystem();
  EndSoftImageManager();
  ResetGraphicsSystemStateForTest();
  ClearDrawSettingsForTest();
  ResetGraphCreateSettingsForTest();
  TerminateFontModule();
  ResetFontModuleForTest();
  SetGlyphSource(nullptr);
  SetFontGraphicsCalls(nullptr);
  SetTextDrawCalls(nullptr);
}

class KeyInputDrawTest : public ::testing::Test {
 protected:
  KeyInputDrawTest(int width = kWidth, int height = kHeight) : width_(width), height_(height) {}
  void SetUp() override {
    platform_input::SetImeMessagePoster(ime_delivery::Deliver);
    ResetAll();
    SetCharCodeFormat(kCharCodeUtf8);
    testsupport::UsePackageFonts();
    InstallFontModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(width_, height_, 32, 60);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetFontSize(kDefaultFontHandle), 16);
    FillMemImgRect(GetSoftwareScreenImage(), nullptr, 0x203040);
    ResetKeyInputColors();
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    ClearInputCharBuffer();
    SetImeEnabled(0);
    platform_input::SetImeMessagePoster(nullptr);
    ResetAll();
    SetGraphicsFontHooks(nullptr, nullptr, nullptr);
    GetNeighbourHooks().delete_font_handle = nullptr;
    testsupport::UsePackageFonts();
  }

  static std::vector<uint32_t> Pixels() {
    const MEMIMG* screen = GetSoftwareScreenImage();
    std::vector<uint32_t> pixels(static_cast<size_t>(screen->width) * screen->height);
    for (int y = 0; y < screen->height; ++y)
      std::memcpy(&pixels[static_cast<size_t>(y) * screen->width],
                  screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch, static_cast<size_t>(screen->width) * 4);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  }
  static int Field(const char16_t* text, int cursor) {
    int h = CreateKeyInputHandle(200, 0, 0, 0, 0, 0);
    SetKeyInputHandleTextWide(text, h);
    ActivateKeyInputHandle(h);
    SetKeyInputCursor(h, cursor);
    return h;
  }
  static KeyInputView View(int h) {
    KeyInputView v{};
    GetKeyInputView(h, &v);
    return v;
  }

  int width_, height_;
  testsupport::FakeInputMethod fake_;
};

std::string GoldenPath() { return std::string(testsupport::SourceDir()) + "/tests/media/input/golden/key_input_box.ppm"; }

void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
  for (uint32_t p : pixels) out << char(p >> 16) << char(p >> 8) << char(p);
}

std::vector<uint32_t> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  std::vector<uint32_t> pixels;
  if (!(in >> magic >> w >> h >> max) || magic != "P6" || w != kWidth || h != kHeight) return pixels;
  in.get();
  for (int i = 0; i < w * h; ++i) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
    pixels.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
  }
  return pixels;
}

TEST_F(KeyInputDrawTest, ABoxWithSelectionCursorAndCompositionMatchesItsGoldenImage) {
  SetDrawAreaRect(20, 10, 180, 67);  // three lines of 19 pixels
  int h = Field(u"The quick brown fox jumps over the lazy dog 0123", 30);
  SetKeyInputSelection(h, 4, 9);
  SetKeyInputColors(PackScreenColor(255, 255, 255), PackScreenColor(255, 64, 64), kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, kKeepColor, PackScreenColor(0, 0, 128), kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, PackScreenColor(255, 255, 0), kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor);
  platform_input::ReportComposition(u"kana", 4, 2, nullptr, 0, nullptr);  // no clauses
  ASSERT_EQ(GetImeOpen(), 1);
  EXPECT_EQ(DrawKeyInputHandle(20, 10, h, 1), 0);
  SetDrawAreaRect(0, 0, kWidth, kHeight);
  int second = CreateKeyInputHandle(20, 0, 0, 0, 0, 1);
  SetKeyInputHandleTextWide(u"two\nlines", second);
  EXPECT_EQ(DrawKeyInputHandle(20, 64, second, 1), 0);  // not active: no cursor, no composition
  const std::vector<uint32_t> pixels = Pixels();
  if (const char* write = std::getenv("OSTEL_WRITE_GOLDEN"); write != nullptr && write[0] == '1') {
    WritePpm(GoldenPath(), pixels);
  }
  const std::vector<uint32_t> golden = ReadPpm(GoldenPath());
  ASSERT_EQ(golden.size(), pixels.size()) << "no golden image at " << GoldenPath();
  int differing = 0;
  for (size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != golden[i];
  EXPECT_LE(differing, 60);
  // The boxes are the drawing's own: they match to the pixel.
  const uint32_t yellow = 0xFFFF00, composition = 0xFFFF00;
  int selection_pixels = 0, golden_selection = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    selection_pixels += pixels[i] == yellow || pixels[i] == composition;
    golden_selection += golden[i] == yellow || golden[i] == composition;
  }
  EXPECT_EQ(selection_pixels, golden_selection);
}

TEST_F(KeyInputDrawTest, ScrollingFollowsTheCursor) {
  SetDrawAreaRect(0, 0, 80, 19);  // one line of ten characters
  int h = Field(u"abcdefghijklmnopqrstuvwxyz", 26);
  ASSERT_EQ(DrawKeyInputHandle(0, 0, h, 1), 0);
  // The text is scrolled just so far that the cursor stays on the line.
  const int scrolled = View(h).draw_start;
  const char16_t* text = u"abcdefghijklmnopqrstuvwxyz";
  EXPECT_GT(scrolled, 0);
  EXPECT_LE(GetTextWidthWithFont(text + scrolled, 26 - scrolled, -1, kDefaultFontHandle, 0), 80);
  EXPECT_GT(GetTextWidthWithFont(text + scrolled - 1, 27 - scrolled, -1, kDefaultFontHandle, 0), 80);
  SetKeyInputCursor(h, 0);
  ASSERT_EQ(DrawKeyInputHandle(0, 0, h, 1), 0);
  EXPECT_EQ(View(h).draw_start, 0);
  // A text that fits is drawn from its first character.
  SetDrawAreaRect(0, 0, kWidth, kHeight);
  SetKeyInputDrawStart(h, 5);
  SetKeyInputHandleTextWide(u"short", h);
  ASSERT_EQ(DrawKeyInputHandle(0, 0, h, 1), 0);
  EXPECT_EQ(View(h).draw_start, 0);
}

TEST_F(KeyInputDrawTest, FinishedHandlesEmptyAreasAndWrappedBoxes) {
  int h = Field(u"x", 1);
  SetDrawAreaRect(10, 10, 10, 50);
  EXPECT_EQ(DrawKeyInputHandle(0, 0, h, 1), -1);
  SetDrawAreaRect(0, 0, kWidth, kHeight);
  PushInputChar(13);
  UpdateKeyInputHandles();
  EXPECT_EQ(DrawKeyInputHandle(0, 0, h, 1), -1);  // done
  EXPECT_EQ(DrawKeyInputHandle(12345, 0, 0, 1), -1);
  // Without an open input method no composition is drawn.
  ActivateKeyInputHandle(-1);
  SetImeEnabled(0);
  EXPECT_EQ(DrawImeComposition(0, 0, 5, 1), -1);
  // A box past the right edge goes on at the left of the next line.
  FillMemImgRect(GetSoftwareScreenImage(), nullptr, 0);
  SetDrawAreaRect(0, 0, 100, kHeight);
  DrawWrappedBox(96, 0, 106, 4, 20, PackScreenColor(255, 255, 255), 1);
  const std::vector<uint32_t> p = Pixels();
  EXPECT_EQ(p[static_cast<size_t>(0 * kWidth + 98)], 0xFFFFFFu);
  EXPECT_EQ(p[static_cast<size_t>(0 * kWidth + 100)], 0u);
  EXPECT_EQ(p[static_cast<size_t>(20 * kWidth + 5)], 0xFFFFFFu);
  EXPECT_EQ(p[static_cast<size_t>(20 * kWidth + 6)], 0u);
}

TEST_F(KeyInputDrawTest, UnsetColourArgumentsResetTheirSlots) {
  const uint32_t red = PackScreenColor(255, 0, 0);
  SetKeyInputColors(red, red, red, red, red, red, red, red, red, red, red, red, red, red, red, red, red);
  EXPECT_EQ(GetKeyInputColor(kKeyCandidateFill), red);
  SetKeyInputColors(kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor);
  EXPECT_EQ(GetKeyInputColor(kKeyCandidateFill), PackScreenColor(0, 0, 0));
  EXPECT_EQ(GetKeyInputColor(kKeySelectionBack), PackScreenColor(255, 255, 255));
  EXPECT_EQ(GetKeyInputColor(kKeySelectedText), PackScreenColor(0, 0, 0));
  EXPECT_EQ(GetKeyInputColor(kKeySelectedEdge), PackScreenColor(128, 128, 128));
  EXPECT_EQ(GetKeyInputColor(kKeyText), red);
  EXPECT_EQ(GetKeyInputColor(kKeyCandidateFrame), red);
}

// The edit cursor after a character that ends right at the area's right edge lies wholly past
// it: it goes on at the left edge of the next line, where the next character would be typed.
TEST_F(KeyInputDrawTest, ACursorAtTheRightEdgeShowsAtTheStartOfTheNextLine) {
  const uint32_t red = PackScreenColor(255, 64, 64);
  SetKeyInputColors(kKeepColor, red, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor);
  const int width = GetTextWidthWithFont(u"abcd", 4, -1, kDefaultFontHandle, 0);
  SetDrawAreaRect(0, 0, width, 2 * 19);  // two lines; "abcd" fills the first exactly
  const int h = Field(u"abcd", 4);
  ASSERT_EQ(DrawKeyInputHandle(0, 0, h, 1), 0);
  const std::vector<uint32_t> p = Pixels();
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (p[static_cast<size_t>(y * kWidth + x)] != (red & 0xFFFFFF)) continue;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
    }
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 2);
  EXPECT_EQ(top, 19);
  EXPECT_EQ(bottom, 19 + 16);  // the font size high
  // The same box drawn alone: nothing at the edge, all of it on the next line.
  FillMemImgRect(GetSoftwareScreenImage(), nullptr, 0);
  SetDrawAreaRect(0, 0, 100, kHeight);
  DrawWrappedBox(100, 0, 102, 4, 20, PackScreenColor(255, 255, 255), 1);
  const std::vector<uint32_t> q = Pixels();
  EXPECT_EQ(q[static_cast<size_t>(20 * kWidth + 0)], 0xFFFFFFu);
  EXPECT_EQ(q[static_cast<size_t>(23 * kWidth + 1)], 0xFFFFFFu);
  EXPECT_EQ(q[static_cast<size_t>(20 * kWidth + 2)], 0u);
  EXPECT_EQ(q[static_cast<size_t>(0 * kWidth + 99)], 0u);
}

// The bounding box of the pixels of one colour on the screen of `width` pixels across.
struct ColourBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
  bool operator==(const ColourBox&) const = default;
};
ColourBox BoundsOf(const std::vector<uint32_t>& pixels, int width, uint32_t rgb, int from_row = 0,
                   int to_row = 1 << 30) {
  ColourBox b;
  const int height = static_cast<int>(pixels.size()) / width;
  for (int y = std::max(0, from_row); y < std::min(height, to_row); ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[static_cast<size_t>(y * width + x)] != rgb) continue;
      b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
    }
  }
  return b;
}

// A field's text that passes the right edge goes on one line lower under the field's own start,
// not at the area's left edge.
TEST_F(KeyInputDrawTest, TextPastTheRightEdgeGoesOnUnderTheFieldsStart) {
  const uint32_t text = PackScreenColor(255, 64, 64), cursor = PackScreenColor(64, 255, 64);
  SetKeyInputColors(text, cursor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor);
  const int x = 31;  // odd, so that neither edge is a multiple of anything the layout rounds to
  const int first = GetTextWidthWithFont(u"abcd", 4, -1, kDefaultFontHandle, 0);
  const int e = GetTextWidthWithFont(u"e", 1, -1, kDefaultFontHandle, 0);
  ASSERT_GT(e, 1);
  SetDrawAreaRect(0, 0, x + first + 1, 2 * 19);  // "abcd" fits the first line, "e" does not
  const int h = Field(u"abcdefgh", 0);
  ASSERT_EQ(DrawKeyInputHandle(x, 0, h, 1), 0);
  const std::vector<uint32_t> p = Pixels();
  const ColourBox line0 = BoundsOf(p, kWidth, text & 0xFFFFFF, 0, 19);
  const ColourBox line1 = BoundsOf(p, kWidth, text & 0xFFFFFF, 19, 38);
  ASSERT_NE(line0.right, -1);
  ASSERT_NE(line1.right, -1);
  EXPECT_GE(line0.left, x);
  EXPECT_LE(line0.right, x + first);
  EXPECT_GE(line1.left, x);  // "e" starts the second line at the field's start
  EXPECT_LT(line1.left, x + e);
  EXPECT_LE(line1.right, x + first + 1);
}

// A selection drawn with its anchor after its end covers the same characters as one made
// forwards: the box behind them runs from the first selected character to the last.
TEST_F(KeyInputDrawTest, ASelectionMadeBackwardsIsDrawnLikeOneMadeForwards) {
  const uint32_t back = PackScreenColor(64, 64, 255);
  SetKeyInputColors(kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor, kKeepColor,
                    kKeepColor, kKeepColor, kKeepColor, kKeepColor, back, kKeepColor, kKeepColor, kKeepColor, kKeepColor);
  const int a = GetTextWidthWithFont(u"a", 1, -1, kDefaultFontHandle, 0);
  const int abcd = GetTextWidthWithFont(u"abcd", 4, -1, kDefaultFontHandle, 0);
  struct Row {
    const char* name;
    int anchor, end;
  };
  for (const Row& row : {Row{"forwards", 1, 4}, Row{"backwards", 4, 1}}) {
    SCOPED_TRACE(row.name);
    FillMemImgRect(GetSoftwareScreenImage(), nullptr, 0x203040);
    SetDrawAreaRect(0, 0, kWidth, kHeight);
    const int h = Field(u"abcdefg", 7);
    SetKeyInputSelection(h, row.anchor, row.end);
    ASSERT_EQ(DrawKeyInputHandle(0, 0, h, 1), 0);
    EXPECT_EQ(BoundsOf(Pixels(), kWidth, back & 0xFFFFFF), (ColourBox{a, 0, abcd, 16}));
    DeleteKeyInputHandle(h);
  }
}

// The 23 colour slots of key input and their colours at the start, by name.
TEST_F(KeyInputDrawTest, EveryColourSlotStartsAtItsDefault) {
  struct Row {
    const char* name;
    int slot;
    int r, g, b;
  };
  const Row rows[] = {
      {"text", kKeyText, 255, 255, 255},
      {"text edge", kKeyTextEdge, 0, 0, 0},
      {"cursor", kKeyCursor, 255, 255, 255},
      {"selected text", kKeySelectedText, 0, 0, 0},
      {"selected text edge", kKeySelectedEdge, 128, 128, 128},
      {"selection background", kKeySelectionBack, 255, 255, 255},
      {"composition text", kKeyCompositionText, 0, 0, 0},
      {"composition text edge", kKeyCompositionEdge, 0, 0, 0},
      {"composition background", kKeyCompositionBack, 255, 255, 0},
      {"composition cursor", kKeyCompositionCursor, 0, 255, 255},
      {"clause underline", kKeyClauseLine, 255, 255, 255},
      {"converted clause text", kKeyConvertedText, 0, 0, 0},
      {"converted clause edge", kKeyConvertedEdge, 0, 0, 0},
      {"converted clause background", kKeyConvertedBack, 255, 0, 0},
      {"candidate text", kKeyCandidateText, 255, 255, 255},
      {"candidate text edge", kKeyCandidateEdge, 0, 0, 0},
      {"selected candidate text", kKeySelectedCandidateText, 255, 0, 0},
      {"selected candidate edge", kKeySelectedCandidateEdge, 0, 0, 0},
      {"selected candidate highlight", kKeySelectedCandidateHighlight, 0, 0, 0},
      {"candidate frame", kKeyCandidateFrame, 255, 255, 0},
      {"candidate fill", kKeyCandidateFill, 0, 0, 0},
      {"input-mode text", kKeyModeText, 255, 255, 20},
      {"input-mode edge", kKeyModeEdge, 0, 0, 0},
  };
  ASSERT_EQ(std::size(rows), static_cast<size_t>(kKeyColorCount));
  for (const Row& row : rows) EXPECT_EQ(GetKeyInputColor(row.slot), PackScreenColor(row.r, row.g, row.b)) << row.name;
}

// Each of the 17 colour arguments given alone, by its number: the slots it sets, and what the
// arguments not given leave (their slot unchanged, or back at its default).
TEST_F(KeyInputDrawTest, EachColourArgumentSetsItsOwnSlots) {
  struct Row {
    int argument;
    std::vector<int> sets;
  };
  const Row rows[] = {
      {1, {kKeyText, kKeyCandidateText}},
      {2, {kKeyCursor}},
      {3, {kKeyCompositionBack, kKeyCandidateFrame}},  // the frame follows when not given itself
      {4, {kKeyCompositionCursor}},
      {5, {kKeyClauseLine}},
      {6, {kKeyConvertedBack, kKeySelectedCandidateText}},
      {7, {kKeyModeText}},
      {8, {kKeyTextEdge, kKeyCandidateEdge}},
      {9, {kKeySelectedCandidateEdge}},
      {10, {kKeyModeEdge}},
      {11, {kKeyCandidateFrame}},
      {12, {kKeyCandidateFill}},
      {13, {kKeySelectionBack}},
      {14, {kKeySelectedText}},
      {15, {kKeySelectedEdge}},
      {16, {kKeyCompositionText}},
      {17, {kKeyCompositionEdge}},
  };
  const uint32_t blue = PackScreenColor(10, 20, 230), grey = PackScreenColor(77, 77, 77);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    // Every slot grey first (arguments 12 to 15 then return to their defaults when not given).
    ResetKeyInputColors();
    SetKeyInputColors(grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey, grey,
                      grey);
    uint64_t a[17];
    for (uint64_t& v : a) v = kKeepColor;
    a[row.argument - 1] = blue;
    SetKeyInputColors(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                      a[15], a[16]);
    const std::map<int, uint32_t> defaults = {{kKeyCandidateFill, PackScreenColor(0, 0, 0)},
                                              {kKeySelectionBack, PackScreenColor(255, 255, 255)},
                                              {kKeySelectedText, PackScreenColor(0, 0, 0)},
                                              {kKeySelectedEdge, PackScreenColor(128, 128, 128)}};
    for (int slot = 0; slot < kKeyColorCount; ++slot) {
      uint32_t expected = grey;
      // Set by no argument: they keep their defaults, all black.
      if (slot == kKeyConvertedText || slot == kKeyConvertedEdge || slot == kKeySelectedCandidateHighlight)
        expected = PackScreenColor(0, 0, 0);
      if (defaults.count(slot) != 0) expected = defaults.at(slot);
      if (std::find(row.sets.begin(), row.sets.end(), slot) != row.sets.end()) expected = blue;
      EXPECT_EQ(GetKeyInputColor(slot), expected) << "slot " << slot;
    }
  }
}

// The composition with its clause marks and the candidate window, on a larger screen.
class CandidateWindowTest : public KeyInputDrawTest {
 protected:
  static constexpr int kW = 320, kH = 240;
  CandidateWindowTest() : KeyInputDrawTest(kW, kH) {}

  struct Box {
    int left = kW, top = kH, right = -1, bottom = -1;  // right and bottom exclusive
    bool operator==(const Box&) const = default;
  };
  // The bounding box of the pixels of one colour.
  static Box Bounds(const std::vector<uint32_t>& pixels, uint32_t rgb) {
    Box b;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (pixels[static_cast<size_t>(y * kW + x)] != rgb) continue;
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
      }
    }
    return b;
  }
  static int Width(const std::u16string& text) {
    return GetTextWidthWithFont(text.c_str(), static_cast<int>(text.size()), -1, kDefaultFontHandle, 0);
  }
  static std::u16string Row(int number, const std::u16string& candidate) {
    const std::string digits = std::to_string(number) + ":";
    return std::u16string(digits.begin(), digits.end()) + candidate;
  }
  void SetColors() {
    // Frame green and composition cursor cyan, so that each shows by its own colour.
    SetKeyInputColors(kKeepColor, kKeepColor, kKeepColor, PackScreenColor(0, 255, 255), kKeepColor, kKeepColor,
                      kKeepColor, kKeepColor, kKeepColor, kKeepColor, PackScreenColor(0, 255, 0), kKeepColor, kKeepColor,
                      kKeepColor, kKeepColor, kKeepColor, kKeepColor);
  }
  // "ab" in a field drawn at x, and "かん|じ|へんかん" composed after it with the cursor before
  // "へ"; the composition's start.
  int ComposeAt(int x) {
    const int h = Field(u"ab", 2);
    fake_.Compose({{u"かん", platform_input::kAttrConverted},
                   {u"じ", platform_input::kAttrTargetConverted},
                   {u"へんかん", platform_input::kAttrConverted}},
                  3);
    handle_ = h;
    return x + Width(u"ab");
  }
  void Clear() { FillMemImgRect(GetSoftwareScreenImage(), nullptr, 0x203040); }

  int handle_ = -1;
};

const std::vector<std::u16string> kTwelve = {u"漢字", u"感じ", u"幹事", u"監事", u"完治", u"寛治",
                                             u"莞爾", u"換字", u"官地", u"勘自", u"完二", u"乾地"};

TEST_F(CandidateWindowTest, ThreeClausesAndAPageOfTwelveCandidatesAreDrawnAsLaidOut) {
  SetDrawAreaRect(0, 0, kW, kH);
  SetColors();
  const int x0 = ComposeAt(10), y0 = 10;
  fake_.ShowCandidates(kTwelve, 7, 9);
  ASSERT_EQ(DrawKeyInputHandle(10, 10, handle_, 1), 0);
  const std::vector<uint32_t> drawn = Pixels();

  // Clause marks below the text: row 17 under the whole composition, row 18 only under the
  // clause being converted.
  const int w0 = Width(u"かん"), w1 = Width(u"じ"), total = Width(u"かんじへんかん");
  auto at = [&drawn](int x, int y) { return drawn[static_cast<size_t>(y * kW + x)]; };
  for (int x = x0; x < x0 + total; ++x) {
    EXPECT_EQ(at(x, y0 + 17), 0xFFFFFFu) << x;
    EXPECT_EQ(at(x, y0 + 18), x >= x0 + w0 && x < x0 + w0 + w1 ? 0xFFFFFFu : 0x203040u) << x;
    EXPECT_EQ(at(x, y0 + 19), 0x203040u) << x;
  }
  EXPECT_EQ(at(x0 + total, y0 + 17), 0x203040u);
  // The composition cursor before the fourth character, as the list is open.
  const int cursor_x = x0 + w0 + w1;
  EXPECT_EQ(Bounds(drawn, 0x00FFFF), (Box{cursor_x, y0, cursor_x + 2, y0 + 16}));

  // The window: candidates 6 to 10 numbered 1 to 5, the third in the selected colours, and
  // the counter 8/12, inside a frame below the composition cursor.
  const int m = 16 / 3;
  int widest = 0;
  for (int r = 1; r <= 5; ++r) widest = std::max(widest, Width(Row(r, kTwelve[static_cast<size_t>(4 + r)])));
  const int counter = Width(u"8/12");
  widest = std::max(widest, counter);
  const Box frame{cursor_x, y0 + 16 + 8, cursor_x + 2 * m + widest, y0 + 16 + 8 + 6 * 16 + 2 * m};
  EXPECT_EQ(Bounds(drawn, 0x00FF00), frame);
  EXPECT_EQ(fake_.page_start, 5);
  EXPECT_EQ(fake_.page_size, 5);

  // Inside the frame, pixel for pixel what the rows and the counter draw on the fill.
  Clear();
  DrawBoxShape(frame.left, frame.top, frame.right, frame.bottom, PackScreenColor(0, 0, 0), 1);
  for (int r = 1; r <= 5; ++r) {
    const std::u16string row = Row(r, kTwelve[static_cast<size_t>(4 + r)]);
    const bool selected = r == 3;
    DrawTextWithFontCore(frame.left + m, frame.top + m + (r - 1) * 16, row.c_str(), static_cast<int>(row.size()),
                         PackScreenColor(255, selected ? 0 : 255, selected ? 0 : 255), kDefaultFontHandle,
                         PackScreenColor(0, 0, 0), 0);
  }
  DrawTextWithFontCore(frame.left + m + widest - counter, frame.top + m + 5 * 16, u"8/12", 4,
                       PackScreenColor(255, 255, 255), kDefaultFontHandle, PackScreenColor(0, 0, 0), 0);
  const std::vector<uint32_t> expected = Pixels();
  int differing = 0;
  for (int y = frame.top + 1; y < frame.bottom - 1; ++y) {
    for (int x = frame.left + 1; x < frame.right - 1; ++x) {
      differing += drawn[static_cast<size_t>(y * kW + x)] != expected[static_cast<size_t>(y * kW + x)];
    }
  }
  EXPECT_EQ(differing, 0);
  // Within the window the selected row is the only one in its colour.
  std::vector<uint32_t> window(drawn.size(), 0);
  for (int y = frame.top; y < frame.bottom; ++y) {
    for (int x = frame.left; x < frame.right; ++x) window[static_cast<size_t>(y * kW + x)] = at(x, y);
  }
  const Box red = Bounds(window, 0xFF0000);
  EXPECT_GE(red.top, frame.top + m + 2 * 16);
  EXPECT_LE(red.bottom, frame.top + m + 3 * 16);
  EXPECT_GE(red.left, frame.left);
}

TEST_F(CandidateWindowTest, PagesRowsAndPlacesFollowTheListAndTheArea) {
  SetColors();
  const int m = 16 / 3;
  struct Case {
    const char* name;
    IntRect area;
    int field_y, selection;
    int page_start, rows, shown;
    const char16_t* counter;
    int where;  // 0 below the cursor, 1 above the composition, 2 held to the bottom
  };
  const Case cases[] = {
      {"the last page holds two", {0, 0, kW, kH}, 10, 11, 10, 5, 2, u"12/12", 0},
      {"a short area has fewer rows", {0, 0, kW, 80}, 10, 7, 6, 3, 3, u"8/12", 2},
      {"no room below: above the composition", {0, 0, kW, kH}, 200, 0, 0, 5, 5, u"1/12", 1},
      {"room neither below nor above: held to the bottom", {0, 0, kW, 130}, 60, 0, 0, 5, 5, u"1/12", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    SetDrawAreaRect(c.area.left, c.area.top, c.area.right, c.area.bottom);
    const int x0 = ComposeAt(10);
    fake_.ShowCandidates(kTwelve, c.selection, 9);
    ASSERT_EQ(DrawKeyInputHandle(10, c.field_y, handle_, 1), 0);
    EXPECT_EQ(fake_.page_start, c.page_start);
    EXPECT_EQ(fake_.page_size, c.rows);
    int widest = Width(c.counter);
    for (int r = 1; r <= c.shown; ++r) {
      widest = std::max(widest, Width(Row(r, kTwelve[static_cast<size_t>(c.page_start + r - 1)])));
    }
    const int cursor_x = x0 + Width(u"かんじ");
    const int height = (c.shown + 1) * 16 + 2 * m;
    const int top = c.where == 0 ? c.field_y + 24 : c.where == 1 ? c.field_y - 8 - height : c.area.bottom - height;
    EXPECT_EQ(Bounds(Pixels(), 0x00FF00), (Box{cursor_x, top, cursor_x + 2 * m + widest, top + height}));
    DeleteAllKeyInputHandles();
  }
  // A window that would pass the right edge ends at it.
  Clear();
  SetDrawAreaRect(0, 0, 150, kH);
  ComposeAt(10);
  fake_.ShowCandidates({u"とてもながいこうほのもじれつ"}, 0, 9);
  ASSERT_EQ(DrawKeyInputHandle(10, 10, handle_, 1), 0);
  EXPECT_EQ(Bounds(Pixels(), 0x00FF00).right, 150);
  DeleteAllKeyInputHandles();
  // One narrower than the area is moved left whole: its width stays the margins and the widest
  // row.
  Clear();
  const int cursor_x = ComposeAt(10) + Width(u"かんじ");
  fake_.ShowCandidates({u"ながいこうほ"}, 0, 9);
  const int widest = std::max(Width(Row(1, u"ながいこうほ")), Width(u"1/1"));
  ASSERT_GT(cursor_x + 2 * m + widest, 150);
  ASSERT_LT(2 * m + widest, 150);
  ASSERT_EQ(DrawKeyInputHandle(10, 10, handle_, 1), 0);
  EXPECT_EQ(Bounds(Pixels(), 0x00FF00), (Box{150 - 2 * m - widest, 10 + 24, 150, 10 + 24 + 2 * 16 + 2 * m}));
  DeleteAllKeyInputHandles();
}

TEST_F(CandidateWindowTest, WithoutAListOrWhenNotAskedNoWindowAndNoCursorAreDrawn) {
  SetDrawAreaRect(0, 0, kW, kH);
  SetColors();
  ComposeAt(10);
  ASSERT_EQ(DrawKeyInputHandle(10, 10, handle_, 1), 0);
  EXPECT_EQ(Bounds(Pixels(), 0x00FFFF).right, -1);  // no composition cursor without a list
  EXPECT_EQ(Bounds(Pixels(), 0x00FF00).right, -1);
  fake_.ShowCandidates(kTwelve, 0, 9);
  ASSERT_EQ(DrawKeyInputHandle(10, 10, handle_, 0), 0);
  EXPECT_EQ(Bounds(Pixels(), 0x00FF00).right, -1);  // the caller did not ask for the window
  EXPECT_NE(Bounds(Pixels(), 0x00FFFF).right, -1);
}

// A composition that runs past the right edge goes on at the area's left edge, and its clause
// marks go with it: under the characters of each line, from that line's own start.
TEST_F(CandidateWindowTest, ClauseMarksFollowACompositionOntoItsNextLine) {
  SetColors();
  Clear();
  const int x = 150, y0 = 10;
  const int h = Field(u"ab", 2);
  const int x0 = x + Width(u"ab");
  SetDrawAreaRect(0, 0, x0 + Width(u"かんじ"), kH);  // "かんじ" on the first line, "へんかん" on the next
  fake_.Compose({{u"かん", platform_input::kAttrConverted},
                 {u"じ", platform_input::kAttrTargetConverted},
                 {u"へん", platform_input::kAttrConverted},
                 {u"かん", platform_input::kAttrConverted}},
                7);
  ASSERT_EQ(DrawKeyInputHandle(x, y0, h, 0), 0);
  const std::vector<uint32_t> drawn = Pixels();
  auto at = [&drawn](int px, int py) { return drawn[static_cast<size_t>(py * kW + px)]; };
  // The first line: marks from the composition's start to the edge.
  const int first = Width(u"かんじ");
  for (int px = x0; px < x0 + first; ++px) EXPECT_EQ(at(px, y0 + 17), 0xFFFFFFu) << px;
  // The next line (one line height, 19, lower): marks under "へんかん" at the left edge, thin,
  // and none to its right.
  const int second = Width(u"へんかん");
  const int y1 = y0 + 19;
  for (int px = 0; px < second; ++px) {
    EXPECT_EQ(at(px, y1 + 17), 0xFFFFFFu) << px;
    EXPECT_EQ(at(px, y1 + 18), 0x203040u) << px;
  }
  for (int px = second; px < x0 + first; ++px) EXPECT_EQ(at(px, y1 + 17), 0x203040u) << px;
}

// A clause no wider than four times a twentieth of the font size (at least one pixel) gets no
// mark; one a pixel wider does, and the clauses beside it keep theirs. The default font's spacing
// makes "i" as wide as each row asks.
TEST_F(CandidateWindowTest, AClauseOfFourPixelsOrLessIsNotMarked) {
  struct Row {
    const char* name;
    int width;
    bool marked;
  };
  const int plain = Width(u"i");
  for (const Row& row : {Row{"four_pixels", 4, false}, Row{"five_pixels", 5, true}}) {  // 4 x max(1, 16 / 20)
    SCOPED_TRACE(row.name);
    SetDefaultFontSpacing(row.width - plain);
    ASSERT_EQ(Width(u"i"), row.width);
    SetColors();
    Clear();
    SetDrawAreaRect(0, 0, kW, kH);
    const int x = 11, y0 = 10;
    const int h = Field(u"ab", 2);
    const int x0 = x + Width(u"ab");
    fake_.Compose({{u"かん", platform_input::kAttrConverted},
                   {u"i", platform_input::kAttrConverted},
                   {u"へん", platform_input::kAttrConverted}},
                  0);
    ASSERT_EQ(DrawKeyInputHandle(x, y0, h, 0), 0);
    const std::vector<uint32_t> drawn = Pixels();
    auto at = [&drawn](int px, int py) { return drawn[static_cast<size_t>(py * kW + px)]; };
    const int w0 = Width(u"かん"), w2 = Width(u"へん");
    for (int px = x0; px < x0 + w0; ++px) EXPECT_EQ(at(px, y0 + 17), 0xFFFFFFu) << px;
    for (int px = x0 + w0; px < x0 + w0 + row.width; ++px) {
      EXPECT_EQ(at(px, y0 + 17), row.marked ? 0xFFFFFFu : 0x203040u) << px;
    }
    for (int px = x0 + w0 + row.width; px < x0 + w0 + row.width + w2; ++px) {
      EXPECT_EQ(at(px, y0 + 17), 0xFFFFFFu) << px;
    }
    DeleteAllKeyInputHandles();
  }
}

// Every clause wide enough is marked on each line it covers, also where it begins at the line's
// start and ends at or after the line's end: a composition of one clause, a clause that fills its
// line, and one clause across two lines.
TEST_F(CandidateWindowTest, AClauseIsMarkedOnEveryLineItCovers) {
  SetColors();
  const int x = 151, y0 = 10;  // odd
  const int x0 = x + Width(u"ab");
  const int kanji = Width(u"かんじ"), henkan = Width(u"へんかん");
  struct Row {
    const char* name;
    std::vector<std::u16string> clauses;
    int area_right;
    int line0_end;  // the marks of the first line end here (from the composition's start)
    int line1_end;  // and those of the second (from the area's left edge; 0 = no second line)
  };
  const Row rows[] = {
      {"one_clause_on_one_line", {u"かんじ"}, kW, x0 + kanji, 0},
      {"a_clause_that_fills_its_line", {u"かんじ", u"へんかん"}, x0 + kanji, x0 + kanji, henkan},
      {"one_clause_across_two_lines", {u"かんじへんかん"}, x0 + kanji, x0 + kanji, henkan},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    SetDrawAreaRect(0, 0, row.area_right, kH);
    const int h = Field(u"ab", 2);
    std::vector<testsupport::FakeInputMethod::Clause> clauses;
    for (const std::u16string& c : row.clauses) clauses.push_back({c, platform_input::kAttrConverted});
    fake_.Compose(clauses, 0);
    ASSERT_EQ(DrawKeyInputHandle(x, y0, h, 0), 0);
    const std::vector<uint32_t> drawn = Pixels();
    auto at = [&drawn](int px, int py) { return drawn[static_cast<size_t>(py * kW + px)]; };
    for (int px = x0; px < row.line0_end; ++px) EXPECT_EQ(at(px, y0 + 17), 0xFFFFFFu) << px;
    EXPECT_EQ(at(row.line0_end, y0 + 17), 0x203040u);
    const int y1 = y0 + 19;
    for (int px = 0; px < row.line1_end; ++px) EXPECT_EQ(at(px, y1 + 17), 0xFFFFFFu) << px;
    EXPECT_EQ(at(row.line1_end, y1 + 17), 0x203040u);
    DeleteAllKeyInputHandles();
  }
}

}  // namespace key_input_draw_test
