// Text on the graphics devices (Direct3D 11 and Direct3D 9 over OpenGL, headless) with fonts
// whose glyph cache is a texture: what the screen shows is each glyph's cell of the cache image
// as the rasterizer wrote it, in the text colour, also after the cache's ring has wrapped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_backend.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/mask_screen.h"
#include "media/image/color_pack.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/support/font_packages.h"
#include "tests/support/graphics_window_test.h"

namespace font_test {
namespace {

constexpr int kWidth = 320, kHeight = 240;

enum class Device { kD3D11, kD3D9 };

class DeviceTextTest : public testsupport::GraphicsWindowTest, public ::testing::WithParamInterface<Device> {
 protected:
  DeviceTextTest() : GraphicsWindowTest(u"fonts") {}
  void ResetGraphics() override {
    ResetSoftwareFontState();
    testsupport::ResetSharedGraphicsGlobals();
    ZiDiv::ResetDirect3D11ForTest();
    ZiDiv::ResetDirect3D9ForTest();
  }
  void SetUp() override {
    GraphicsWindowTest::SetUp();
    if (HasFatalFailure()) return;
    testsupport::UsePackageFonts();
    OpenWindow(kWidth, kHeight);
    ZiDiv::InstallFontModule();
    PrepareStart(kWidth, kHeight, 32);
    if (GetParam() == Device::kD3D11) {
      ZiDiv::SetGraphicsBackend(ZiDiv::kGraphicsApiDirect3D11, ZiDiv::GetDirect3D11Backend());
    } else {
      ZiDiv::SetGraphicsBackendRequest(1);
      ZiDiv::InstallDirect3D9Backend();
    }
    ZiDiv::StartSoftImageManager();
    ASSERT_EQ(ZiDiv::StartGraphicsSystem(), 0);
    ASSERT_EQ(ZiDiv::GetGraphicsApiType(),
              GetParam() == Device::kD3D11 ? ZiDiv::kGraphicsApiDirect3D11 : ZiDiv::kGraphicsApiDirect3D9);
    ASSERT_EQ(ZiDiv::IsFontModuleInitialised(), 1);
  }
  void TearDown() override {
    ResetSoftwareFontState();
    GraphicsWindowTest::TearDown();
    platform::d3d9::SetD3D9Runtime(nullptr);
    ResetGraphics();
    ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
    testsupport::UsePackageFonts();
  }

  // The screen inside (left, top) to (left + width, top + height), 0x00RRGGBB.
  static std::vector<uint32_t> ScreenRect(int left, int top, int width, int height) {
    std::vector<uint32_t> out;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) out.push_back(static_cast<uint32_t>(ZiDiv::GetDrawScreenPixel(x, y)) & 0xFFFFFF);
    return out;
  }

  // The pixels of the screen that differ from the model (0x00RRGGBB, width x height from the
  // screen's top-left) inside the box of the model's ink and 4 pixels around it (each one
  // reported, up to 5); the model must ink more than `least` pixels.
  static int DifferencesAroundInk(const std::vector<uint32_t>& model, int width, int height, int least) {
    int left = width, top = height, right = 0, bottom = 0, inked = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (model[static_cast<size_t>(y) * width + x] == 0) continue;
        ++inked;
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
      }
    }
    EXPECT_GT(inked, least);
    if (inked == 0) return 0;
    left = std::max(0, left - 4), top = std::max(0, top - 4);
    right = std::min(width, right + 4), bottom = std::min(height, bottom + 4);
    const std::vector<uint32_t> shown = ScreenRect(left, top, right - left, bottom - top);
    int apart = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        const uint32_t want = model[static_cast<size_t>(y) * width + x];
        const uint32_t have = shown[static_cast<size_t>(y - top) * (right - left) + x - left];
        if (have != want && apart++ < 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << " shows " << have << " not " << want;
      }
    }
    return apart;
  }

  // The screen a plain font's text must show at (x, y) on black in white: each glyph's cell of
  // the cache image, where its pixel is opaque (or of the memory cache, where its bit is set), at
  // the pen plus the glyph's offsets.
  static std::vector<uint32_t> ModelOfText(const ZiDiv::FontHandleData* f, const std::u16string& text, int x, int y,
                                           int left, int top, int width, int height) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0);
    const ZiDiv::BASEIMAGE& image = f->cache_image;
    const int cell = f->base.max_width;
    int pen = 0;
    for (char16_t code : text) {
      const ZiDiv::GlyphCacheEntry* g = f->code_table[code].entry;
      if (g == nullptr) continue;
      for (int gy = 0; gy < g->height; ++gy) {
        for (int gx = 0; gx < g->width; ++gx) {
          const int sx = g->column * cell + 1 + gx, sy = g->row * cell + 1 + gy;
          if (f->texture_cache == 0) {
            if ((ZiDiv::GetMemoryCellRow(f, g->slot_index, gy)[gx >> 3] >> (7 - (gx & 7)) & 1) == 0) continue;
          } else {
            uint32_t pixel = 0;
            const uint8_t* row = static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(sy) * image.pitch;
            std::memcpy(&pixel, row + static_cast<size_t>(sx) * image.color_format.bytes_per_pixel,
                        static_cast<size_t>(image.color_format.bytes_per_pixel));
            if ((pixel & image.color_format.alpha_mask) == 0) continue;
          }
          const int px = x + pen + g->draw_x + gx - left, py = y + g->draw_y + gy - f->base.extra_height / 2 - top;
          if (px >= 0 && py >= 0 && px < width && py < height) out[static_cast<size_t>(py) * width + px] = 0xFFFFFF;
        }
      }
      pen += g->advance + f->spacing;
    }
    return out;
  }
};

// A cache of few cells fills its ring with one text and wraps with the next, whose glyphs then lie
// both right of and left of where that batch began: the texture takes every one of them, so each
// character of the second text shows its own glyph.
TEST_P(DeviceTextTest, GlyphsCachedAcrossTheRingsWrapInOneTextShowOnTheScreen) {
  ZiDiv::SetFontCacheCharCount(4);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 16, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  ASSERT_EQ(f->type, 0);
  const int capacity = f->capacity, per_column = f->cells_per_column;
  // The first text takes every slot but the last two; the second starts in a later column than
  // the first slot and wraps into it.
  ASSERT_GE(capacity, 5);
  ASSERT_GT((capacity - 2) / per_column, 0);
  std::u16string first, second;
  for (int i = 0; i < capacity - 2; ++i) first += static_cast<char16_t>(u'a' + i);
  for (const char16_t c : std::u16string(u"MWQHK")) second += c;
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(4, 4, first.c_str(), -1, white, font, 0, 0), 0);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 40, second.c_str(), -1, white, font, 0, 0), 0);
  // The second text's glyphs: two in the last slots, three wrapped into the first ones.
  EXPECT_EQ(f->code_table[u'M'].entry->slot_index, capacity - 2);
  EXPECT_EQ(f->code_table[u'Q'].entry->slot_index, 0);
  EXPECT_EQ(f->code_table[u'K'].entry->slot_index, 2);
  const int left = 0, top = 20, width = 200, height = 60;
  const std::vector<uint32_t> shown = ScreenRect(left, top, width, height);
  const std::vector<uint32_t> model = ModelOfText(f, second, 10, 40, left, top, width, height);
  int inked = 0, apart = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    inked += model[i] != 0 ? 1 : 0;
    if (shown[i] != model[i] && apart++ < 5) ADD_FAILURE() << "at " << i % width + left << "," << i / width + top;
  }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(apart, 0);
}

// The sheet's slots run down a column and then on in the next one to the right: one text whose
// new glyphs fill the first column and go on into the second is uploaded as one rectangle over
// both, so its glyphs in the second column show as well as those in the first.
TEST_P(DeviceTextTest, OneTextsGlyphsInTwoColumnsOfTheSheetShowOnTheScreen) {
  ZiDiv::SetFontCacheCharCount(4);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 16, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  const int capacity = f->capacity, per_column = f->cells_per_column;
  ASSERT_GT(capacity, per_column);  // there is a second column
  std::u16string text;
  for (int i = 0; i < per_column + 1; ++i) text += static_cast<char16_t>(u"MWQHKRBE"[i % 8]);
  ASSERT_LE(per_column + 1, 8);
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(10, 40, text.c_str(), -1, white, font, 0, 0), 0);
  EXPECT_EQ(f->code_table[text[0]].entry->column, 0);
  EXPECT_EQ(f->code_table[text[per_column]].entry->column, 1);
  const int left = 0, top = 20, width = 200, height = 60;
  const std::vector<uint32_t> shown = ScreenRect(left, top, width, height);
  const std::vector<uint32_t> model = ModelOfText(f, text, 10, 40, left, top, width, height);
  int inked = 0, apart = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    inked += model[i] != 0 ? 1 : 0;
    if (shown[i] != model[i] && apart++ < 5) ADD_FAILURE() << "at " << i % width + left << "," << i / width + top;
  }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(apart, 0);
}

// The graphics front end deletes a font's cache texture (as a device loss does): the next draw
// makes the texture again, empties the cache and renders the text's glyphs anew, so the text
// shows as it did.
TEST_P(DeviceTextTest, TextDrawnAfterItsCacheTextureWasDeletedShowsItsGlyphs) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  const std::u16string text = u"Rgq#";
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(7, 11, text.c_str(), -1, white, font, 0, 0), 0);
  const int sheet = f->texture_graph;
  ASSERT_EQ(ZiDiv::ReleaseGraphHandle(sheet), 0);
  ASSERT_EQ(f->texture_lost, 1);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(7, 11, text.c_str(), -1, white, font, 0, 0), 0);
  EXPECT_EQ(f->texture_lost, 0);
  EXPECT_GE(f->texture_graph, 0);
  const int left = 0, top = 0, width = 120, height = 50;
  const std::vector<uint32_t> shown = ScreenRect(left, top, width, height);
  const std::vector<uint32_t> model = ModelOfText(f, text, 7, 11, left, top, width, height);
  int inked = 0, apart = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    inked += model[i] != 0 ? 1 : 0;
    if (shown[i] != model[i] && apart++ < 5) ADD_FAILURE() << "at " << i % width + left << "," << i / width + top;
  }
  EXPECT_GT(inked, 60);
  EXPECT_EQ(apart, 0);
}

// With the mask screen in use and clear, every line of a text shows: the second line, one line
// advance below the first, lies outside the first line's cell.
TEST_P(DeviceTextTest, MaskedTextShowsEveryLine) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  ASSERT_EQ(ZiDiv::MakeMaskScreen(), 0);
  ASSERT_EQ(ZiDiv::IsMaskScreenActive(), 1);
  ZiDiv::ClearMaskScreen(0);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(7, 11, u"Rg\nq#", -1, white, font, 0, 0), 0);
  const int width = 120, height = 70;
  const int line = f->base.cell_height - f->base.extra_height;
  std::vector<uint32_t> model = ModelOfText(f, u"Rg", 7, 11, 0, 0, width, height);
  const std::vector<uint32_t> second = ModelOfText(f, u"q#", 7, 11 + line, 0, 0, width, height);
  for (size_t i = 0; i < model.size(); ++i) model[i] |= second[i];
  EXPECT_EQ(DifferencesAroundInk(model, width, height, 60), 0);
  ZiDiv::ReleaseMaskScreen();
}

// A pattern graph that lets nothing through stays out of text: the text shows whole, and the
// draw after it goes through the pattern again.
TEST_P(DeviceTextTest, TextIsDrawnPastThePatternGraphWhichHoldsForTheDrawsAfterIt) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  const int pattern = ZiDiv::MakeScreenGraph(kWidth, kHeight, 0);
  ASSERT_GE(pattern, 0);
  ASSERT_EQ(ZiDiv::FillGraph(pattern, 0, 0, 0, 255), 0);
  const int image = ZiDiv::MakeScreenGraph(40, 30, 0);
  ASSERT_GE(image, 0);
  ASSERT_EQ(ZiDiv::FillGraph(image, 255, 255, 255, 255), 0);
  ASSERT_EQ(ZiDiv::SetPatternGraphBorder(pattern, 255, 0), 0);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  // Through the black pattern at border 255 an image leaves the screen black.
  ASSERT_EQ(ZiDiv::DrawGraphAt(200, 100, image, 0), 0);
  for (uint32_t v : ScreenRect(200, 100, 40, 30)) ASSERT_EQ(v, 0u);
  const std::u16string text = u"Rgq#";
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(7, 11, text.c_str(), -1, white, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::GetDrawSettings().pattern_graph, pattern);
  const std::vector<uint32_t> shown = ScreenRect(0, 0, 120, 50);
  const std::vector<uint32_t> model = ModelOfText(f, text, 7, 11, 0, 0, 120, 50);
  int inked = 0, apart = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    inked += model[i] != 0 ? 1 : 0;
    if (shown[i] != model[i] && apart++ < 5) ADD_FAILURE() << "at " << i % 120 << "," << i / 120;
  }
  EXPECT_GT(inked, 60);
  EXPECT_EQ(apart, 0);
  ASSERT_EQ(ZiDiv::DrawGraphAt(200, 100, image, 0), 0);
  for (uint32_t v : ScreenRect(200, 100, 40, 30)) ASSERT_EQ(v, 0u);
  // A pattern of another kind comes back as that kind, with its value.
  ASSERT_EQ(ZiDiv::SetPatternGraphWithParams(pattern, 0, 77, 0), 0);
  ASSERT_EQ(ZiDiv::DrawTextWithFontCore(7, 11, text.c_str(), -1, white, font, 0, 0), 0);
  EXPECT_EQ(ZiDiv::GetDrawSettings().pattern_graph, pattern);
  EXPECT_EQ(ZiDiv::GetDrawSettings().pattern_kind, 0);
  EXPECT_EQ(ZiDiv::GetDrawSettings().pattern_fade, 77);
  ASSERT_EQ(ZiDiv::SetPatternGraphWithParams(0, 0, 0, 0), 0);
}

// An edge font's text on the screen, across and down (each glyph turned a quarter clockwise, its
// top at the pen's line, the line's top at x - extra height / 2 + cell height): each character's
// edge cell (the sheet's right half) in the edge colour, then its glyph cell over it in the text
// colour, a later character over an earlier one; both colours scaled by the draw brightness
// (white at half grey 128 shows as 255 x 128 / 255 = 128), which comes back as it was.
TEST_P(DeviceTextTest, EdgeTextShowsEdgeThenGlyphInItsColoursAtTheBrightnessAcrossAndDown) {
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, 1, 0, 1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  ASSERT_EQ(f->type, 1);
  const std::u16string text = u"Rgq#";
  const int x = 37, y = 11, width = 120, height = 100;
  for (const int bright : {255, 128}) {
    for (const int vertical : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "brightness " << bright << " vertical " << vertical);
      ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
      ASSERT_EQ(ZiDiv::SetBrightnessRGB(bright, bright, bright), 0);
      ASSERT_EQ(ZiDiv::DrawTextWithFontCore(x, y, text.c_str(), -1, ZiDiv::PackScreenColor(255, 255, 255), font,
                                            ZiDiv::PackScreenColor(0, 0, 255), vertical),
                0);
      int r = 0, g = 0, b = 0;
      ASSERT_EQ(ZiDiv::GetBrightnessRGB(&r, &g, &b), 0);
      EXPECT_EQ(r, bright);
      ASSERT_EQ(ZiDiv::SetBrightnessRGB(255, 255, 255), 0);
      const uint32_t text_shown = uint32_t(255 * bright / 255) * 0x010101u, edge_shown = uint32_t(255 * bright / 255);
      const ZiDiv::BASEIMAGE& image = f->cache_image;
      const int cell = f->base.max_width, half_extra = f->base.extra_height / 2;
      std::vector<uint32_t> model(static_cast<size_t>(width) * height, 0);
      int pen = 0;
      for (const char16_t code : text) {
        const ZiDiv::GlyphCacheEntry* glyph = f->code_table[code].entry;
        ASSERT_NE(glyph, nullptr);
        for (const int edge : {1, 0}) {
          for (int gy = 0; gy < glyph->height; ++gy) {
            for (int gx = 0; gx < glyph->width; ++gx) {
              const int sx = glyph->column * cell + 1 + gx + edge * f->sheet_width, sy = glyph->row * cell + 1 + gy;
              uint32_t pixel = 0;
              std::memcpy(&pixel,
                          static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(sy) * image.pitch +
                              static_cast<size_t>(sx) * image.color_format.bytes_per_pixel,
                          static_cast<size_t>(image.color_format.bytes_per_pixel));
              if ((pixel & image.color_format.alpha_mask) == 0) continue;
              const int px = vertical != 0 ? x - half_extra + f->base.cell_height - glyph->draw_y - 1 - gy
                                           : x + pen + glyph->draw_x + gx;
              const int py = vertical != 0 ? y + pen + glyph->draw_x + gx : y - half_extra + glyph->draw_y + gy;
              if (px >= 0 && py >= 0 && px < width && py < height)
                model[static_cast<size_t>(py) * width + px] = edge != 0 ? edge_shown : text_shown;
            }
          }
        }
        pen += glyph->advance;
      }
      int edges = 0, glyphs = 0;
      for (const uint32_t v : model) edges += v == edge_shown, glyphs += v == text_shown;
      EXPECT_GT(edges, 60);
      EXPECT_GT(glyphs, 60);
      EXPECT_EQ(DifferencesAroundInk(model, width, height, 120), 0);
    }
  }
}

// A font whose glyph cache lives in memory (the texture switch off) draws on a device too: its
// text is each glyph's memory cell, value 1 in the text colour and value 2 in the edge colour,
// scaled by the draw brightness, at the pen plus the glyph's offsets (down the screen turned a
// quarter clockwise); stretched twice its size each pixel is a 2 x 2 block. The brightness
// comes back as it was.
TEST_P(DeviceTextTest, MemoryCacheTextShowsItsCellsOnTheDevice) {
  ZiDiv::SetFontCacheUseTexture(0);
  const int width = 120, height = 64;
  for (const int type : {0, 1}) {
    const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, type, 0, 1, 0, -1);
    ASSERT_GE(font, 0);
    ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_EQ(f->texture_cache, 0);
    ASSERT_EQ(f->type, type);
    const std::u16string text = u"Rgq#";
    const int x = 37, y = 11;
    for (const int bright : {255, 128}) {
      for (const int vertical : {0, 1}) {
        for (const int scale : {1, 2}) {
          if (vertical != 0 && scale != 1) continue;
          SCOPED_TRACE(::testing::Message() << "type " << type << " brightness " << bright << " vertical "
                                            << vertical << " scale " << scale);
          ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
          ASSERT_EQ(ZiDiv::SetBrightnessRGB(bright, bright, bright), 0);
          const uint32_t text_color = ZiDiv::PackScreenColor(255, 255, 0), edge_color = ZiDiv::PackScreenColor(0, 0, 255);
          if (scale == 1) {
            ASSERT_EQ(ZiDiv::DrawTextWithFontCore(x, y, text.c_str(), -1, text_color, font, edge_color, vertical), 0);
          } else {
            ASSERT_EQ(ZiDiv::DrawScaledTextCore(static_cast<float>(x), static_cast<float>(y), scale, scale,
                                                text.c_str(), -1, text_color, font, edge_color, vertical),
                      0);
          }
          int r = 0, g = 0, b = 0;
          ASSERT_EQ(ZiDiv::GetBrightnessRGB(&r, &g, &b), 0);
          EXPECT_EQ(r, bright);
          ASSERT_EQ(ZiDiv::SetBrightnessRGB(255, 255, 255), 0);
          const uint32_t level = static_cast<uint32_t>(255 * bright / 255);
          const uint32_t text_shown = level << 16 | level << 8, edge_shown = level;
          const int half_extra = f->base.extra_height / 2;
          std::vector<uint32_t> model(static_cast<size_t>(width) * height, 0);
          int pen = 0;
          for (const char16_t code : text) {
            const ZiDiv::GlyphCacheEntry* glyph = ZiDiv::FindGlyph(f, code, 0);
            ASSERT_NE(glyph, nullptr);
            for (int gy = 0; gy < glyph->height; ++gy) {
              const uint8_t* row = ZiDiv::GetMemoryCellRow(f, glyph->slot_index, gy);
              for (int gx = 0; gx < glyph->width; ++gx) {
                const int v = f->memory_bits == 1 ? (row[gx >> 3] >> (7 - (gx & 7)) & 1) : row[gx];
                if (v == 0) continue;
                const int px = vertical != 0 ? x - half_extra + f->base.cell_height - glyph->draw_y - 1 - gy
                                             : x + (pen + glyph->draw_x + gx) * scale;
                const int py = vertical != 0 ? y + pen + glyph->draw_x + gx : y + (glyph->draw_y + gy - half_extra) * scale;
                for (int dy = 0; dy < scale; ++dy) {
                  for (int dx = 0; dx < scale; ++dx) {
                    if (px + dx >= 0 && py + dy >= 0 && px + dx < width && py + dy < height)
                      model[static_cast<size_t>(py + dy) * width + px + dx] = v == 1 ? text_shown : edge_shown;
                  }
                }
              }
            }
            pen += glyph->advance;
          }
          int glyphs = 0, edges = 0;
          for (const uint32_t v : model) glyphs += v == text_shown, edges += v == edge_shown;
          EXPECT_GT(glyphs, 60);
          EXPECT_EQ(edges > 60, type == 1);
          EXPECT_EQ(DifferencesAroundInk(model, width, height, 60), 0);
        }
      }
    }
  }
}

// Turned text lies about its text point as plain text lies about its position, raised by half
// the font's extra height: a turn by 0 at scale 1 shows what the plain entry shows at (x - centre
// x, y - centre y), and turns by quarters show each of those pixels (u, v) of the text where
// the turn about the point puts it: a half turn at (x + centre x - u - 1, y + centre y - v - 1),
// a quarter at (x + centre y - v - 1, y + u - centre x), three at (x + v - centre y,
// y + centre x - u - 1).
TEST_P(DeviceTextTest, TurnedTextLiesAboutItsPointAsPlainTextDoes) {
  for (const int texture : {1, 0}) {
  SCOPED_TRACE(texture != 0 ? "texture cache" : "memory cache");
  ZiDiv::SetFontCacheUseTexture(texture);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, 0, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, texture);
  ASSERT_GE(f->base.extra_height / 2, 1);
  const std::u16string text = u"Rgq#";
  const uint32_t white = ZiDiv::PackScreenColor(255, 255, 255);
  const int width = 240, height = 140, cx = 3, cy = 4;
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  ASSERT_EQ(ZiDiv::DrawRotatedTextCore(100 + cx, 60 + cy, 1.0, 1.0, cx, cy, 0.0, white, font, 0, 0, text.c_str(), -1), 0);
  // The text's pixels about its point: the plain text at (100, 60), from the cells just cached.
  const std::vector<uint32_t> plain = ModelOfText(f, text, 100, 60, 0, 0, width, height);
  EXPECT_EQ(DifferencesAroundInk(plain, width, height, 60), 0);
  const int x = 150, y = 90;
  for (const int quarters : {1, 2, 3}) {
    SCOPED_TRACE(::testing::Message() << "quarters " << quarters);
    std::vector<uint32_t> turned(plain.size(), 0);
    int inked = 0;
    for (int v = 0; v < height; ++v) {
      for (int u = 0; u < width; ++u) {
        if (plain[static_cast<size_t>(v) * width + u] == 0) continue;
        const int tx = u - 100, ty = v - 60;
        const int X = quarters == 1 ? x + cy - ty - 1 : quarters == 2 ? x + cx - tx - 1 : x + ty - cy;
        const int Y = quarters == 1 ? y + tx - cx : quarters == 2 ? y + cy - ty - 1 : y + cx - tx - 1;
        ASSERT_TRUE(X >= 0 && Y >= 0 && X < width && Y < height);
        turned[static_cast<size_t>(Y) * width + X] = 0xFFFFFF;
        ++inked;
      }
    }
    ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
    ASSERT_EQ(ZiDiv::DrawRotatedTextCore(x, y, 1.0, 1.0, cx, cy, quarters * M_PI / 2, white, font, 0, 0, text.c_str(), -1),
              0);
    EXPECT_EQ(DifferencesAroundInk(turned, width, height, 60), 0);
  }
  ZiDiv::DeleteAllFontHandles();
  }
}

// Text at a float position, at its size and stretched two and three times, across and down,
// with and without an edge: each pixel the plain text covers about its point (the edge's cells,
// then the glyph's over them) becomes a block of scale x scale pixels about the point given,
// exactly, on either device (the rectangle draws place their corners on the device's pixel
// centres themselves: a second half-pixel move would put every glyph a pixel up and left, and
// at scale 1 sample it between texels).
TEST_P(DeviceTextTest, TextAtAFloatPositionIsThePlainTextScaledAboutItsPoint) {
  const int width = 240, height = 200;
  const uint32_t text_shown = 0xFFFF00, edge_shown = 0x0000FF;
  for (const int type : {0, 1}) {
    const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, type, 0, 1, 0, -1);
    ASSERT_GE(font, 0);
    const ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_EQ(f->texture_cache, 1);
    const std::u16string text = u"Rgq#";
    for (const int vertical : {0, 1}) {
      for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " vertical " << vertical << " scale " << scale);
        const int x = vertical != 0 ? 150 : 7, y = 9;
        ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
        ASSERT_EQ(ZiDiv::DrawScaledTextCore(static_cast<float>(x), static_cast<float>(y), scale, scale, text.c_str(), -1,
                                            ZiDiv::PackScreenColor(255, 255, 0), font, ZiDiv::PackScreenColor(0, 0, 255),
                                            vertical),
                  0);
        const ZiDiv::BASEIMAGE& image = f->cache_image;
        const int cell = f->base.max_width, half_extra = f->base.extra_height / 2;
        std::vector<uint32_t> model(static_cast<size_t>(width) * height, 0);
        int pen = 0;
        for (const char16_t code : text) {
          const ZiDiv::GlyphCacheEntry* glyph = f->code_table[code].entry;
          ASSERT_NE(glyph, nullptr);
          for (const int edge : {1, 0}) {
            if (edge != 0 && type == 0) continue;
            for (int gy = 0; gy < glyph->height; ++gy) {
              for (int gx = 0; gx < glyph->width; ++gx) {
                const int sx = glyph->column * cell + 1 + gx + edge * f->sheet_width, sy = glyph->row * cell + 1 + gy;
                uint32_t pixel = 0;
                std::memcpy(&pixel,
                            static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(sy) * image.pitch +
                                static_cast<size_t>(sx) * image.color_format.bytes_per_pixel,
                            static_cast<size_t>(image.color_format.bytes_per_pixel));
                if ((pixel & image.color_format.alpha_mask) == 0) continue;
                // The pixel about the text's point at scale 1, then its block.
                const int u = vertical != 0 ? -half_extra + f->base.cell_height - glyph->draw_y - 1 - gy : pen + glyph->draw_x + gx;
                const int v = vertical != 0 ? pen + glyph->draw_x + gx : -half_extra + glyph->draw_y + gy;
                for (int by = 0; by < scale; ++by) {
                  for (int bx = 0; bx < scale; ++bx) {
                    const int px = x + scale * u + bx, py = y + scale * v + by;
                    ASSERT_TRUE(px >= 0 && py >= 0 && px < width && py < height);
                    model[static_cast<size_t>(py) * width + px] = edge != 0 ? edge_shown : text_shown;
                  }
                }
              }
            }
          }
          pen += glyph->advance;
        }
        EXPECT_EQ(DifferencesAroundInk(model, width, height, 100), 0);
      }
    }
  }
}

// Anti-aliased text of a memory cache on a device (grey levels without and with an edge, and 8 x 8
// supersampling with an edge): each cell value gives the font screen's colour
// and alpha by the level formulas (a glyph level g alone: the text colour at 16 g; with an edge
// level e: g = 15 the text colour at 255, g = 0 the edge colour at 16 e, else alpha
// a = 16 g + (15 - g) e and each channel edge + (text - edge) x (g x 4096 / a) / 256), and the
// device lays it over the black screen by its alpha: each channel round(c x a / 255).
TEST_P(DeviceTextTest, AntialiasedMemoryCacheTextIsTheLevelFormulasOverTheScreen) {
  ZiDiv::SetFontCacheUseTexture(0);
  const int width = 80, height = 40;
  const int text_rgb[3] = {255, 200, 100}, edge_rgb[3] = {0, 0, 255};
  for (const int type : {2, 3, 0x23}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    const int font = ZiDiv::CreateFontToHandle("DejaVu Sans Mono", 17, 4, type, 0, 1, 0, -1);
    ASSERT_GE(font, 0);
    ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
    ASSERT_EQ(f->texture_cache, 0);
    ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
    ASSERT_EQ(ZiDiv::DrawTextWithFontCore(20, 10, u"Rg", -1, ZiDiv::PackScreenColor(255, 200, 100), font,
                                          ZiDiv::PackScreenColor(0, 0, 255), 0),
              0);
    std::vector<uint32_t> model(static_cast<size_t>(width) * height, 0);
    const bool edge = (type & 1) != 0;
    int pen = 0, partial = 0;
    for (const char16_t code : std::u16string(u"Rg")) {
      const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, code, 0);
      ASSERT_NE(g, nullptr);
      for (int gy = 0; gy < g->height; ++gy) {
        const uint8_t* row = ZiDiv::GetMemoryCellRow(f, g->slot_index, gy);
        for (int gx = 0; gx < g->width; ++gx) {
          const int level = edge ? row[gx] & 15 : row[gx], e = edge ? row[gx] >> 4 : 0;
          int a = 0;
          int c[3] = {text_rgb[0], text_rgb[1], text_rgb[2]};
          if (!edge) {
            a = 16 * level;
          } else if (level == 15) {
            a = 255;
          } else if (level == 0) {
            a = 16 * e;
            for (int k = 0; k < 3; ++k) c[k] = edge_rgb[k];
          } else {
            a = 16 * level + (15 - level) * e;
            const int share = level * 4096 / a;
            for (int k = 0; k < 3; ++k) c[k] = edge_rgb[k] + (text_rgb[k] - edge_rgb[k]) * share / 256;
          }
          if (a == 0) continue;
          partial += a != 255;
          const int px = 20 + pen + g->draw_x + gx, py = 10 + g->draw_y + gy - f->base.extra_height / 2;
          ASSERT_TRUE(px >= 0 && py >= 0 && px < width && py < height);
          uint32_t pixel = 0;
          for (int k = 0; k < 3; ++k) pixel |= static_cast<uint32_t>((c[k] * a + 127) / 255) << (16 - 8 * k);
          model[static_cast<size_t>(py) * width + px] = pixel;
        }
      }
      pen += g->advance;
    }
    EXPECT_GT(partial, 20);
    EXPECT_EQ(DifferencesAroundInk(model, width, height, 60), 0);
    ZiDiv::DeleteAllFontHandles();
  }
}

// A grey-level face font (type 2) on a device keeps its glyphs in a 32-bit texture cache with 64
// coverage levels: each glyph is cached, and each inked pixel of its cell is white with the
// alpha 4 x (level - 1), so every alpha is a multiple of 4 up to 252 (a fully covered pixel),
// with more distinct values than 16 levels could give.
TEST_P(DeviceTextTest, GreyLevelFontsCacheSixtyFourLevelGlyphsInTheTexture) {
  ZiDiv::SetFontCacheUseTexture(1);
  const int font = ZiDiv::CreateFontToHandle("DejaVu Sans", 29, 4, 2, 0, -1, 0, -1);
  ASSERT_GE(font, 0);
  ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  ASSERT_EQ(f->texture_cache, 1);
  ASSERT_EQ(f->type, 2);
  ASSERT_EQ(f->cache_image.color_format.bytes_per_pixel, 4);
  const ZiDiv::ColorFormat& format = f->cache_image.color_format;
  ASSERT_EQ(format.alpha_width, 8);
  const uint32_t white = format.red_mask | format.green_mask | format.blue_mask;
  const int cell = f->base.max_width;
  std::set<uint32_t> alphas;
  for (const char16_t code : std::u16string(u"HOgs@")) {
    SCOPED_TRACE(static_cast<int>(code));
    const ZiDiv::GlyphCacheEntry* glyph = ZiDiv::FindGlyph(f, code, 0);
    ASSERT_NE(glyph, nullptr);
    ASSERT_GT(glyph->width, 0);
    for (int gy = 0; gy < glyph->height; ++gy) {
      const uint8_t* row = static_cast<const uint8_t*>(f->cache_image.pixels) +
                           static_cast<size_t>(glyph->row * cell + 1 + gy) * f->cache_image.pitch;
      for (int gx = 0; gx < glyph->width; ++gx) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, row + static_cast<size_t>(glyph->column * cell + 1 + gx) * 4, 4);
        ASSERT_EQ(pixel & white, white);
        const uint32_t alpha = (pixel & format.alpha_mask) >> format.alpha_shift;
        EXPECT_EQ(alpha % 4, 0u) << gx << "," << gy;
        alphas.insert(alpha);
      }
    }
  }
  EXPECT_EQ(*alphas.rbegin(), 252u);
  EXPECT_GT(alphas.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceTextTest, ::testing::Values(Device::kD3D11, Device::kD3D9),
                         [](const ::testing::TestParamInfo<Device>& info) {
                           return std::string(info.param == Device::kD3D11 ? "D3D11" : "D3D9");
                         });

}  // namespace
}  // namespace font_test
