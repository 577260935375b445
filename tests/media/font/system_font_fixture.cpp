/*
 * Brings up the software font front end before each test and takes it down afterwards, and gives
 * tests the screen as plain colour values, so that they can compare drawn text pixel by pixel.
 */
#include "tests/media/font/system_font_fixture.h"

#include <cstring>

#include "media/core/char_code.h"
#include "media/core/neighbour_hooks.h"
#include "media/font/font_handle.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_restore.h"
#include "media/soft/mem_img.h"
#include "tests/media/font/software_font_setup.h"
#include "tests/support/font_packages.h"

namespace font_test {

void SystemFontTest::SetUp() {
  ResetSoftwareFontState();
  testsupport::UsePackageFonts();
  ZiDiv::SetCharCodeFormat(ZiDiv::kCharCodeUtf8);
  ASSERT_TRUE(StartSoftwareFontGraphics(kWidth, kHeight));
  ASSERT_EQ(ZiDiv::IsFontModuleInitialised(), 1);
  // Tests compare the whole screen with expected pixels, so each starts from zeros.
  ClearScreen();
}

void SystemFontTest::TearDown() {
  ResetSoftwareFontState();
  ZiDiv::SetGraphicsFontHooks(nullptr, nullptr, nullptr);
  ZiDiv::GetNeighbourHooks().delete_font_handle = nullptr;
  // Some tests replace the font set with their own files; this puts the package fonts back for the
  // next test.
  testsupport::UsePackageFonts();
}

std::vector<uint32_t> SystemFontTest::ScreenPixels() {
  std::vector<uint32_t> pixels;
  const ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
  if (screen == nullptr) return pixels;
  pixels.resize(static_cast<size_t>(screen->width) * screen->height);
  for (int y = 0; y < screen->height; ++y) {
    // Rows are copied singly because the pitch, in bytes, need not equal width x 4; the result is
    // packed, so at width 320 row 2 starts at index 640.
    std::memcpy(&pixels[static_cast<size_t>(y) * screen->width],
                screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch,
                static_cast<size_t>(screen->width) * 4);
  }
  // Drops the top byte, so comparisons see colour only.
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  return pixels;
}

void SystemFontTest::ClearScreen() {
  ZiDiv::MEMIMG* screen = ZiDiv::GetSoftwareScreenImage();
  if (screen != nullptr) ZiDiv::FillMemImgRect(screen, nullptr, 0);
}

}  // namespace font_test
