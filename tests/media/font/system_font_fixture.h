#pragma once
// The font module with the system glyph source over the package fonts and the real software
// front end (a 32-bit screen of 320 x 240).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace font_test {

class SystemFontTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

 protected:
  void SetUp() override;
  void TearDown() override;
  // The software screen's pixels, row after row, as 0x00RRGGBB.
  static std::vector<uint32_t> ScreenPixels();
  static void ClearScreen();
};

}  // namespace font_test
