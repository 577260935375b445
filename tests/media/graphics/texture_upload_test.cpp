// The alpha a device texture gets from an image sent to its graph: the image's own alpha in a
// graph with an alpha channel or an alpha test (the glyph cache of a plain font keeps its
// transparency in the alpha bit of its 16-bit image), opaque in a graph with neither, and the
// colour key's pixels transparent when the transfer asks for the key.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/texture_upload.h"
#include "media/image/base_image.h"
#include "media/soft/clip_rect.h"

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
  const auto* argb = static_cast<const uint32_t*>(upload.argb.pixels);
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

}  // namespace
}  // namespace graphics_test
