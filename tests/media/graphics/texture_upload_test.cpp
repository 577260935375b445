// The alpha a device texture gets from an image sent to its graph: the image's own alpha in a
// graph with an alpha channel or an alpha test (the glyph cache of a plain font keeps its
// transparency in the alpha bit of its 16-bit image), opaque in a graph with neither, and the
// colour key's pixels transparent when the transfer asks for the key. The mip levels of an
// upload are made in a work buffer of twice the power-of-two rectangle, and an upload that
// cannot have it says so and fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/memory.h"
#include "media/core/work_memory.h"

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/texture_upload.h"
#include "media/image/base_image.h"
#include "media/soft/clip_rect.h"
#include "tests/media/core/log_folder.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

struct UploadCase {
  const char* name;
  uint8_t alpha_channel, alpha_test;
  bool source_alpha;  // a 16-bit image with an alpha bit, else one of 32 bits without alpha
  int color_key_option;
  uint32_t ink_alpha, clear_alpha;  // of a pixel with ink (alpha bit set) and one without
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.name; }

class TextureUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(TextureUpload, GivesTheAlphaTheGraphKeeps) {
  const UploadCase& c = GetParam();
  GraphOrigImage orig{};
  orig.format.alpha_channel = c.alpha_channel;
  orig.format.alpha_test = c.alpha_test;
  orig.width = orig.height = 2;
  orig.color_key = 0x000000;  // the pixel without ink is black in the 32-bit image
  GraphHandleData graph{};
  graph.image = &orig;
  graph.width = graph.height = 2;
  BASEIMAGE image{};
  if (c.source_alpha) {
    // White with the alpha bit (ink) and white without it, as a plain font's glyph cell.
    ASSERT_EQ(CreateBaseImageInFormat(2, 1, GetTextureColorData(0, 1, 0, 0), &image), 0);
    ASSERT_EQ(image.color_format.alpha_width, 1);
    const uint16_t pixels[2] = {0xFFFF, 0x7FFF};
    std::memcpy(image.pixels, pixels, sizeof pixels);
  } else {
    ASSERT_EQ(CreateBaseImageXRGB8(2, 1, &image), 0);
    const uint32_t pixels[2] = {0xFFFFFF, 0x000000};
    std::memcpy(image.pixels, pixels, sizeof pixels);
  }
  const IntRect rect{0, 0, 2, 1};
  GraphUpload upload;
  ASSERT_EQ(PrepareGraphUpload(&rect, 0, 0, &graph, &image, nullptr, 0, c.color_key_option, 1, &upload), 1);
  const auto* argb = static_cast<const uint32_t*>(upload.pixels.pixels);
  EXPECT_EQ(argb[0] >> 24, c.ink_alpha);
  EXPECT_EQ(argb[1] >> 24, c.clear_alpha);
  EXPECT_EQ(argb[0] & 0xFFFFFF, 0xFFFFFFu);
  ReleaseGraphUpload(&upload);
  ReleaseBaseImage(&image);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextureUpload,
    ::testing::Values(UploadCase{"alpha_test_keeps_the_alpha_bit", 0, 1, true, 0, 255, 0},
                      UploadCase{"alpha_channel_keeps_it", 1, 0, true, 0, 255, 0},
                      UploadCase{"neither_makes_it_opaque", 0, 0, true, 0, 255, 255},
                      UploadCase{"no_source_alpha_is_opaque", 0, 1, false, 0, 255, 255},
                      UploadCase{"the_key_is_transparent_when_asked", 0, 1, false, 1, 255, 0}),
    [](const ::testing::TestParamInfo<UploadCase>& i) { return std::string(i.param.name); });

// The work buffer of the levels, seen from inside the walk: twice the rectangle raised to powers
// of two, of 32-bit pixels; none for a single level, which is written from the caller's pixels.
TEST(ArgbLevels, AreMadeInABufferOfTwiceThePowerOfTwoRectangle) {
  struct Case {
    const char* name;
    int w, h, levels;
    uint64_t buffer_bytes;
  };
  const Case cases[] = {{"100 x 60: 128 x 64 a half", 100, 60, 3, 2 * 128 * 64 * 4},
                        {"5 x 3: 8 x 4 a half", 5, 3, 2, 2 * 8 * 4 * 4},
                        {"64 x 64 stays 64 x 64", 64, 64, 2, 2 * 64 * 64 * 4},
                        {"7 x 1: 8 x 1 a half", 7, 1, 3, 2 * 8 * 1 * 4},
                        {"one level: no buffer", 100, 60, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> pixels(static_cast<size_t>(c.w) * c.h, 0xFF102030u);
    const uint64_t before = GetTrackedAllocTotal();
    std::vector<uint64_t> held;
    std::vector<int> levels;
    EXPECT_EQ(ForEachArgbLevel(pixels.data(), c.w, c.h, 0, 0, c.w, c.h, c.levels,
                               [&](const ArgbLevel& l) {
                                 held.push_back(GetTrackedAllocTotal() - before);
                                 levels.push_back(l.level);
                                 EXPECT_EQ(l.pixels[0], 0xFF102030u);
                                 return 0;
                               }),
              0);
    ASSERT_EQ(static_cast<int>(levels.size()), c.levels);
    for (int k = 0; k < c.levels; ++k) {
      EXPECT_EQ(levels[static_cast<size_t>(k)], k);
      EXPECT_EQ(held[static_cast<size_t>(k)], c.buffer_bytes) << k;
    }
    EXPECT_EQ(GetTrackedAllocTotal(), before);
  }
}

// Without the buffer nothing is written: the log says why and the walk fails. One level needs
// none and is written all the same.
TEST(ArgbLevels, ABufferThatCannotBeHadIsSaidAndNothingIsWritten) {
  log_folder::LogFolder log;
  const std::vector<uint32_t> pixels(100 * 60, 0xFF000000u);
  int written = 0;
  const auto count = [&](const ArgbLevel&) {
    ++written;
    return 0;
  };
  SetWorkMemoryFailureForTest(true);
  const int several = ForEachArgbLevel(pixels.data(), 100, 60, 0, 0, 128, 64, 3, count);
  const int single = ForEachArgbLevel(pixels.data(), 100, 60, 0, 0, 128, 64, 1, count);
  SetWorkMemoryFailureForTest(false);
  EXPECT_EQ(several, -1);
  EXPECT_EQ(single, 0);
  EXPECT_EQ(written, 1);
  const std::string text = log.Read();
  const std::string line = "テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << text;
}

}  // namespace
}  // namespace graphics_test
