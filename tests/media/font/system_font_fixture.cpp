#include "tests/media/font/system_font_fixture.h"

#include <cstring>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_source.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/soft/mem_img.h"
#include "tests/support/font_packages.h"

namespace font_test {

namespace {

void ResetAll() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::TerminateFontModule();
  ZiDiv::ResetFontModuleForTest();
  ZiDiv::SetGlyphSource(nullptr);
  ZiDiv::SetFontGraphicsCalls(nullptr);
  ZiDiv::SetTextDrawCalls(nullptr);
}

}  // namespace

void SystemFontTest::SetUp() {
  ResetAll();
  testsupport::UsePackageFonts();
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  ZiDiv::InstallFontModule();
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  ZiDiv::SetScreenMode(kWidth, kHeight, 32, 60);
  ZiDiv::StartSoftImageManager();
  ASSERT_EQ(ZiDiv::StartGraphicsSystem(), 0);
  ASSERT_EQ(ZiDiv::IsFontModuleInitialised(), 1);
  ClearScreen();
}

void SystemFontTest::TearDown() {
  ResetAll();
  ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
  ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
  testsupport::UsePackageFonts();
}

std::vector<uint32_t> SystemFontTest::ScreenPixels() {
  std::vector<uint32_t> pixels;
  const ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
  if (screen == nullptr) return pixels;
  pixels.resize(static_cast<size_t>(screen->width) * screen->height);
  for (int y = 0; y < screen->height; ++y) {
    std::memcpy(&pixels[static_cast<size_t>(y) * screen->width],
                screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch,
                static_cast<size_t>(screen->width) * 4);
  }
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

void SystemFontTest::ClearScreen() {
  ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
  if (screen != nullptr) ZiDiv::FillMemImgRect(screen, nullptr, 0);
}

}  // namespace font_test
