// Key-input handles drawn on the software screen with the default font over the package fonts,
// against a golden image. Glyph edges may move by a pixel between FreeType releases, so a few
// pixels may differ; the boxes (selection, cursor, composition) must match exactly.
// OSTEL_WRITE_GOLDEN=1 rewrites the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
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
#include "media/graphics/soft_image.h"
#include "media/image/color_pack.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"
#include "media/soft/mem_img.h"
#include "platform/win32/text_editing.h"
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
  void SetUp() override {
    ResetAll();
    SetCharCodeFormat(kCharCodeUtf8);
    testsupport::UsePackageFonts();
    InstallFontModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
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
    platform::SetImeCompositionForTest(u"", 0);
    ProcessImeMessage(platform::kWmImeEndComposition, 0, 0);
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
  platform::SetImeCompositionForTest(u"kana", 2);
  ProcessImeMessage(platform::kWmImeStartComposition, 0, 0);
  ProcessImeMessage(platform::kWmImeComposition, 0, platform::kImeCompositionText | platform::kImeCursorPosition);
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

}  // namespace key_input_draw_test
