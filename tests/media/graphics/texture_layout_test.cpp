// The texture layout of images: sizes along one axis, the format index of a format
// description, the mip chain.
#include <gtest/gtest.h>

#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

// The first three numbers go into the graphics state and the next five are arguments of
// ListTextureSizes, so one row holds everything a result may depend on. The expected sizes are in
// the order the function writes them.
struct SizeCase {
  // Also the suffix of the test's name, for which googletest takes only letters, digits and
  // underscores, without duplicates.
  const char* name;
  int power_of_two, conditional, device_max;
  int size, one_texture, force, max_size, block;
  std::vector<int> expected;
};

// Googletest finds this by the argument's type and prints the name where it would otherwise dump
// the bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class TextureSizes : public ::testing::TestWithParam<SizeCase> {
 protected:
  // The state is shared by the whole process, so the limits of a case must not reach the next
  // test, even when an assertion ends the body early.
  void TearDown() override { ResetGraphicsSystemStateForTest(); }
};

TEST_P(TextureSizes, ListsTheTexturesOfOneAxis) {
  const SizeCase& c = GetParam();
  // The reset comes before the assignments: it would wipe them if it came later.
  ResetGraphicsSystemStateForTest();
  GraphicsSystemState& s = GetGraphicsSystemState();
  s.power_of_two_required = c.power_of_two;
  s.non_power_of_two_conditional = c.conditional;
  s.max_texture_size = c.device_max;
  // One width for all cases, so that results differ only through the fields of the row.
  s.screen_width = 640;
  // With a null array the call only counts. The vector is sized from that count, and the second
  // call, with the same arguments, must fill it and return the same number.
  const int count = ListTextureSizes(c.size, nullptr, c.one_texture, c.force, c.max_size, c.block);
  std::vector<int> sizes(static_cast<size_t>(count));
  ASSERT_EQ(ListTextureSizes(c.size, sizes.data(), c.one_texture, c.force, c.max_size, c.block), count);
  EXPECT_EQ(sizes, c.expected);
  // Rounding up may make the sum larger than the image, never smaller: 1000 becomes 1024, while
  // 600 cut at 256 is exactly 256 + 256 + 64 + 16 + 8.
  int total = 0;
  for (int v : sizes) total += v;
  EXPECT_GE(total, c.size) << "the textures must cover the image";
}

// The remainder after the full textures differs by mode. At powers of two, 5000 - 4096 = 904 is
// rounded up to one texture of 1024. At any size, 600 - 512 = 88 is split into 64, 16 and 8. A
// device maximum of 0 counts as 1, so size 3 gives three textures of 1. A maximum passed by the
// caller cuts 1536 at 1024 although the device allows 4096.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureSizes,
    ::testing::Values(
        SizeCase{"any_size", 0, 0, 4096, 1000, 1, 0, 0, 0, {1000}},
        SizeCase{"any_size_block_rounds_to_4", 0, 0, 4096, 5, 1, 0, 0, 1, {8}},
        SizeCase{"conditional_counts_as_any", 1, 1, 4096, 700, 1, 0, 0, 0, {700}},
        SizeCase{"power_of_two_one_texture", 1, 0, 2048, 1000, 1, 0, 0, 0, {1024}},
        SizeCase{"power_of_two_height_700", 1, 0, 2048, 700, 1, 0, 0, 0, {1024}},
        SizeCase{"cut_5000_at_4096", 1, 0, 4096, 5000, 1, 0, 0, 0, {4096, 1024}},
        SizeCase{"any_size_above_max_is_cut", 0, 0, 256, 600, 1, 0, 0, 0, {256, 256, 64, 16, 8}},
        SizeCase{"exact_multiple", 0, 0, 256, 768, 1, 0, 0, 0, {256, 256, 256}},
        SizeCase{"forced_power_of_two", 0, 0, 4096, 300, 1, 1, 0, 0, {512}},
        SizeCase{"at_minimum", 1, 0, 4096, 1, 1, 0, 0, 0, {1}},
        SizeCase{"block_minimum_4", 1, 0, 4096, 2, 1, 0, 0, 1, {4}},
        SizeCase{"given_maximum_wins", 1, 0, 4096, 1536, 0, 0, 1024, 0, {1024, 512}},
        SizeCase{"screen_rule_without_flag", 1, 0, 4096, 600, 0, 0, 0, 0, {1024}},
        SizeCase{"no_device_maximum_is_one", 1, 0, 0, 3, 1, 0, 0, 0, {1, 1, 1}}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

struct FormatCase {
  const char* name;
  GraphImageFormat format;
  int expected;
};

// Starts from an all-zero format, so a field that is not named here stays 0. The defaults leave
// out the channel form, the float flag and the base format, which is what the plain colour and
// palette cases need.
GraphImageFormat Format(int bits, int alpha, int test, int drawable, int channels = 0,
                        int channel_bits = 0, int is_float = 0, int base = 0) {
  GraphImageFormat f{};
  f.color_bits = static_cast<uint8_t>(bits);
  f.alpha_channel = static_cast<uint8_t>(alpha);
  f.alpha_test = static_cast<uint8_t>(test);
  f.drawable = static_cast<uint8_t>(drawable);
  f.channel_count = static_cast<uint8_t>(channels);
  f.channel_bits = static_cast<uint8_t>(channel_bits);
  f.float_channels = static_cast<uint8_t>(is_float);
  f.base_format = static_cast<uint8_t>(base);
  return f;
}

TEST(TextureFormatIndex, FollowsTheFirstMatchingRule) {
  // Several rules could match a row, and the order decides. A base format wins over the 32 bits
  // beside it: code 1 gives 12. A channel count wins over the depth: 8 bits with one channel give
  // 27, without one the palette row 1. With two channels and no channel bits, the total depth is
  // shared out: 32 bits give the 16-bit form at 32, and 64 drawable float bits the 32-bit form at
  // 48.
  const FormatCase cases[] = {
      {"dxt1", Format(32, 0, 0, 0, 0, 0, 0, 1), 12},
      {"code_11", Format(32, 0, 0, 0, 0, 0, 0, 11), 22},
      {"one_channel_8", Format(8, 0, 0, 0, 1, 8), 27},
      {"one_channel_16", Format(16, 0, 0, 0, 1, 16), 28},
      {"one_channel_float_16", Format(16, 0, 0, 0, 1, 16, 1), 29},
      {"one_channel_float_32", Format(32, 0, 0, 0, 1, 32, 1), 30},
      {"one_channel_drawable", Format(8, 0, 0, 1, 1, 8), 41},
      {"two_channels_depth_32", Format(32, 0, 0, 0, 2, 0), 32},
      {"two_channels_drawable_float", Format(64, 0, 0, 1, 2, 0, 1), 48},
      {"palette_4_alpha", Format(4, 1, 0, 0), 2},
      {"palette_8_test", Format(8, 0, 1, 0), 5},
      {"palette_8", Format(8, 0, 0, 0), 1},
      {"drawable_float_64", Format(64, 0, 0, 1, 0, 0, 1), 39},
      {"drawable_float_128", Format(128, 0, 0, 1, 0, 0, 1), 40},
      {"drawable_16", Format(16, 0, 0, 1), 35},
      {"drawable_32", Format(32, 0, 0, 1), 36},
      {"drawable_alpha", Format(32, 1, 0, 1), 37},
      {"drawable_wide_channels", Format(32, 0, 0, 1, 0, 16), 38},
      {"float_128", Format(128, 0, 0, 0, 0, 0, 1), 26},
      {"wide_channels", Format(64, 0, 0, 0, 0, 16), 24},
      {"r5g6b5", Format(16, 0, 0, 0), 6},
      {"a4r4g4b4", Format(16, 1, 0, 0), 8},
      {"a1r5g5b5", Format(16, 0, 1, 0), 10},
      {"x8r8g8b8", Format(32, 0, 0, 0), 7},
      {"a8r8g8b8", Format(32, 1, 0, 0), 9},
      {"alpha_test_32", Format(32, 0, 1, 0), 11},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(GetTextureFormatIndex(&c.format), c.expected) << c.name;
}

// Every row of the texture-format table by its index: bits, the masks, the channel form, the
// format code; the palette rows, row 23 and anything past 48 give no format.
TEST(TextureFormatIndex, ColourFormatsOfTheTable) {
  // A row is compared by its code, by its channel form or by its masks, whichever applies first,
  // so the fields of the other two kinds are only fillers.
  struct Row {
    const char* name;
    int index;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channel_bits, float_flag, code;
  };
  const uint32_t R = 0xFF0000, G = 0xFF00, B = 0xFF, A = 0xFF000000u;
  std::vector<Row> rows = {
      {"16-bit colour", 6, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0, 0},
      {"32-bit colour", 7, 32, R, G, B, 0, 0, 0, 0, 0},
      {"16-bit with alpha", 8, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0, 0},
      {"32-bit with alpha", 9, 32, R, G, B, A, 0, 0, 0, 0},
      {"16-bit with alpha test", 10, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0, 0},
      {"32-bit with alpha test", 11, 32, R, G, B, A, 0, 0, 0, 0},
      {"drawable 16-bit", 35, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0, 0},
      {"drawable 32-bit", 36, 32, R, G, B, 0, 0, 0, 0, 0},
      {"drawable 32-bit with alpha", 37, 32, R, G, B, A, 0, 0, 0, 0},
  };
  // Codes 1 to 11 take the indexes 12 to 22. The 32 bits given here are not compared, as the check
  // below derives the depth from the code.
  for (int code = 1; code <= 11; ++code)
    rows.push_back({"base format code", 11 + code, 32, R, G, B, A, 0, 0, 0, code});
  // The channel forms 24 to 34, and their drawable forms 38 to 48 in the same order.
  const int forms[11][3] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}, {1, 8, 0}, {1, 16, 0}, {1, 16, 1},
                            {1, 32, 1}, {2, 8, 0},  {2, 16, 0}, {2, 16, 1}, {2, 32, 1}};
  // For example i = 3, one channel of 8 bits, is checked at 24 + 3 = 27 and at 38 + 3 = 41. The
  // depth of -1 is never compared.
  for (int i = 0; i < 11; ++i)
    for (int base : {24, 38})
      rows.push_back({"channel form", base + i, -1, 0, 0, 0, 0, forms[i][0], forms[i][1], forms[i][2], 0});
  for (const Row& r : rows) {
    const ColorFormat* f = GetTextureColorFormat(r.index);
    // Must be an assertion that ends the test, since the next lines read through the pointer.
    ASSERT_NE(f, nullptr) << r.name << " " << r.index;
    EXPECT_EQ(f->format_code, r.code) << r.name << " " << r.index;
    if (r.code != 0) {
      // The special codes carry the A8R8G8B8 layout at 4 bits a pixel (code 1) or 8.
      EXPECT_EQ(f->color_bits, r.code == 1 ? 4 : 8) << r.index;
      EXPECT_EQ(f->alpha_mask, A) << r.index;
      continue;
    }
    if (r.channels != 0) {
      EXPECT_EQ(f->channel_count, r.channels) << r.index;
      EXPECT_EQ(f->bits_per_channel, r.channel_bits) << r.index;
      EXPECT_EQ(f->float_flag, r.float_flag) << r.index;
      continue;
    }
    EXPECT_EQ(f->color_bits, r.bits) << r.name;
    EXPECT_EQ(f->red_mask, r.red) << r.name;
    EXPECT_EQ(f->green_mask, r.green) << r.name;
    EXPECT_EQ(f->blue_mask, r.blue) << r.name;
    EXPECT_EQ(f->alpha_mask, r.alpha) << r.name;
  }
  // A caller has to expect null even for an index that GetTextureFormatIndex returns: an 8-bit
  // palette image gives 1, which has no colour format.
  for (int none : {-1, 0, 1, 2, 3, 4, 5, 23, 49, 1000}) EXPECT_EQ(GetTextureColorFormat(none), nullptr) << none;
  // Pointers are compared, so both functions must hand out the same table entry, not an equal
  // copy. The flags stand for alpha channel, alpha test, 32 bits and drawable, in that order.
  EXPECT_EQ(GetTextureColorData(1, 0, 1, 0), GetTextureColorFormat(9));
  EXPECT_EQ(GetTextureColorData(0, 1, 0, 0), GetTextureColorFormat(10));
  EXPECT_EQ(GetTextureColorData(0, 0, 1, 1), GetTextureColorFormat(36));
}

// The five standard formats of the presents, by index; none outside 0 to 4.
TEST(TextureFormatIndex, StandardColourFormats) {
  // Formats 0 to 2 differ only in where the sixteenth bit goes: to green, to nothing at the
  // bottom, or to nothing at the top. Formats 3 and 4 are the same layout with red and blue
  // exchanged.
  const struct {
    int index, bits;
    uint32_t red, green, blue;
  } rows[] = {{0, 16, 0xF800, 0x07E0, 0x001F},
              {1, 16, 0xF800, 0x07C0, 0x003E},
              {2, 16, 0x7C00, 0x03E0, 0x001F},
              {3, 32, 0xFF, 0xFF00, 0xFF0000},
              {4, 32, 0xFF0000, 0xFF00, 0xFF}};
  for (const auto& r : rows) {
    const ColorFormat* f = GetStandardColorData(r.index);
    ASSERT_NE(f, nullptr) << r.index;
    EXPECT_EQ(f->color_bits, r.bits) << r.index;
    EXPECT_EQ(f->red_mask, r.red) << r.index;
    EXPECT_EQ(f->green_mask, r.green) << r.index;
    EXPECT_EQ(f->blue_mask, r.blue) << r.index;
    EXPECT_EQ(f->alpha_mask, 0u) << r.index;
  }
  EXPECT_EQ(GetStandardColorData(-1), nullptr);
  EXPECT_EQ(GetStandardColorData(5), nullptr);
}

TEST(MipLevels, FullChainAndHalving) {
  ResetGraphicsSystemStateForTest();
  GetGraphicsSystemState().api_type = kGraphicsApiDirect3D11;  // mips belong to device images
  GetGraphicsSystemState().device_in_use = 1;
  GraphCreateSettings settings{};
  // -1 in the settings asks for the full chain, and -1 as the last argument of the call leaves the
  // choice to the settings.
  settings.mip_levels = -1;
  GraphImageFormat format;
  SetupGraphImageFormat(&format, &settings, 256, 64, 0, 0, 0, 0, -1);
  // The longer side counts: 256, 128, 64, 32, 16, 8, 4, 2, 1 are nine levels.
  EXPECT_EQ(format.mip_count, 9);
  settings.mip_levels = 0;
  SetupGraphImageFormat(&format, &settings, 256, 64, 0, 0, 0, 0, -1);
  EXPECT_EQ(format.mip_count, 1);
  // A count passed by the image wins over the 0 in the settings.
  SetupGraphImageFormat(&format, &settings, 256, 64, 0, 0, 0, 0, 3);
  EXPECT_EQ(format.mip_count, 3);
  // A count past the full chain, from an image or from the settings, is the full chain.
  struct Past {
    int width, height, asked, settings_levels, expected;
  };
  // The full chain halves the longer side, rounding down, until it is 1: 63, 31, 15, 7, 3, 1 are
  // six levels, and 100, 50, 25, 12, 6, 3, 1 are seven. The last row asks through the settings
  // instead.
  const Past past[] = {{256, 64, 10, 0, 9}, {64, 64, 32, 0, 7}, {64, 1, 1000, 0, 7}, {63, 47, 255, 0, 6},
                       {1, 1, 2, 0, 1},     {100, 60, -1, 200, 7}};
  for (const Past& p : past) {
    SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << " asking " << p.asked);
    settings.mip_levels = p.settings_levels;
    SetupGraphImageFormat(&format, &settings, p.width, p.height, 0, 0, 0, 0, p.asked);
    EXPECT_EQ(format.mip_count, p.expected);
  }
  int w = 0, h = 0;
  // 256 >> 7 is 2, but 64 >> 7 is 0, and a side is held at 1 at least.
  HalveSizeByMipLevel(256, 64, 7, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // This test has no fixture to clean up after it, so it puts the shared state back itself.
  ResetGraphicsSystemStateForTest();
}

}  // namespace
}  // namespace graphics_test
