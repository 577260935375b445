// Real files made by ImageMagick and libtiff's tools, decoded by the reader chain and compared
// pixel for pixel with what ImageMagick decodes from the same file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/dib.h"
#include "media/image/image_load.h"
#include "media/image/image_readers.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace image_files_test {

using namespace ZiDiv;
using namespace image_test_util;

enum class Png { kNotPng, kDirect, kLibraryOnly };

struct FileCase {
  const char* name;
  const char* make;  // ImageMagick arguments before the output name
  const char* output;
  bool alpha;        // the decoded image carries alpha
  int tolerance;     // per channel; 0 for lossless formats
  Png png = Png::kNotPng;
};

// A small, many-coloured source; the alpha runs across the width.
#define ROSE "rose: "
#define RAMP "rose: -alpha set -channel A -fx i/w +channel "
#define KEYED "rose: -fill '#102030' -draw 'rectangle 0,0 5,5' -transparent '#102030' "

const FileCase kCases[] = {
    {"png_grey1", "rose: -monochrome -define png:color-type=0 -define png:bit-depth=1", "PNG:", false, 0, Png::kDirect},
    {"png_grey2", "rose: -colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", "PNG:", false, 0, Png::kDirect},
    {"png_grey4", "rose: -colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", "PNG:", false, 0, Png::kDirect},
    {"png_grey8", "rose: -colorspace gray -define png:color-type=0 -define png:bit-depth=8", "PNG:", false, 0, Png::kDirect},
    {"png_grey16", "rose: -colorspace gray -define png:color-type=0 -define png:bit-depth=16", "PNG:", false, 0, Png::kDirect},
    {"png_grey8_trns", "rose: -colorspace gray -fill '#808080' -draw 'rectangle 0,0 5,5' -transparent '#808080' -define png:color-type=0", "PNG:", true, 0, Png::kDirect},
    {"png_grey_alpha8", RAMP "-colorspace gray -define png:color-type=4 -define png:bit-depth=8", "PNG:", true, 0, Png::kDirect},
    {"png_grey_alpha16", RAMP "-colorspace gray -define png:color-type=4 -define png:bit-depth=16", "PNG:", true, 0, Png::kDirect},
    {"png_rgb8", ROSE, "PNG24:", false, 0, Png::kDirect},
    {"png_rgb16", ROSE, "PNG48:", false, 0, Png::kDirect},
    {"png_rgb8_trns", KEYED, "PNG24:", true, 0, Png::kDirect},
    {"png_rgb16_trns", KEYED "-define png:color-type=2 -define png:bit-depth=16", "PNG:", true, 0, Png::kDirect},
    {"png_rgba8", RAMP, "PNG32:", true, 0, Png::kDirect},
    // ImageMagick rounds 16-bit samples to 8 bits; the readers keep the high byte.
    {"png_rgba16", RAMP, "PNG64:", true, 1, Png::kDirect},
    {"png_palette2", "rose: -colors 4 -define png:bit-depth=2", "PNG8:", false, 0, Png::kDirect},
    {"png_palette4", "rose: -colors 16 -define png:bit-depth=4", "PNG8:", false, 0, Png::kDirect},
    {"png_palette8_short", "rose: -colors 200", "PNG8:", false, 0, Png::kLibraryOnly},
    {"png_palette_trns", "rose: -colors 16 -fill '#102030' -draw 'rectangle 0,0 5,5' -transparent '#102030'", "PNG8:", true, 0, Png::kLibraryOnly},
    {"png_rgb8_interlaced", "rose: -interlace PNG", "PNG24:", false, 0, Png::kLibraryOnly},
    {"png_rgba8_interlaced", RAMP "-interlace PNG", "PNG32:", true, 0, Png::kLibraryOnly},
    {"png_grey2_interlaced", "rose: -colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2 -interlace PNG", "PNG:", false, 0, Png::kLibraryOnly},
    {"bmp_1bit", "rose: -monochrome", "BMP3:", false, 0},
    {"bmp_4bit", "rose: -colors 16", "BMP3:", false, 0},
    {"bmp_8bit", "rose: -colors 200 -type palette", "BMP3:", false, 0},
    // A palette after a header longer than 40 bytes.
    {"bmp_8bit_long_header", "rose: -colors 200 -type palette", "BMP:", false, 0},
    {"bmp_rle8", "rose: -colors 200 -type palette -compress RLE", "BMP3:", false, 0},
    {"bmp_24bit", "rose: -type truecolor", "BMP3:", false, 0},
    {"bmp_32bit_fields", RAMP, "BMP:", false, 0},
    // 5- and 6-bit channels are widened to 8 bits one way here and another way there.
    {"bmp_565_fields", "rose: -define bmp:subtype=RGB565", "BMP:", false, 7},
    {"bmp_555_fields", "rose: -define bmp:subtype=RGB555", "BMP:", false, 7},
    // The core header (3-byte colour entries), and bit fields that only the drawing takes.
    {"bmp_core_24", ROSE, "BMP2:", false, 0},
    {"bmp_core_4", "rose: -colors 16", "BMP2:", false, 0},
    // ImageMagick widens 4-bit channels by shifting (2 becomes 32); the drawing scales them
    // (2 becomes 34), as the writer-made layouts check exactly.
    {"bmp_argb4444_fields", RAMP "-define bmp:subtype=ARGB4444", "BMP:", false, 15},
    {"bmp_argb1555_fields", RAMP "-define bmp:subtype=ARGB1555", "BMP:", false, 7},
    {"bmp_argb8888_fields", RAMP "-define bmp:subtype=ARGB8888", "BMP:", false, 0},
    {"tga_24", ROSE, "TGA:", false, 0},
    {"tga_24_rle", "rose: -compress RLE", "TGA:", false, 0},
    {"tga_32", RAMP, "TGA:", true, 0},
    {"tga_mapped", "rose: -colors 200 -type palette", "TGA:", false, 0},
    {"tga_mapped_rle", "rose: -colors 200 -type palette -compress RLE", "TGA:", false, 0},
    {"tiff_strips", "rose: -define tiff:rows-per-strip=5", "TIFF:", true, 0},
    {"tiff_one_strip", "rose: -define tiff:rows-per-strip=1000", "TIFF:", true, 0},
    {"jpeg_rgb", "rose: -quality 90", "JPEG:", false, 0},
    {"jpeg_grey", "rose: -colorspace gray", "JPEG:", false, 0},
    {"jpeg_cmyk", "rose: -colorspace cmyk", "JPEG:", false, 1},
    // Block decoders round their interpolations differently; a step of one or two remains.
    {"dds_dxt1_mips", "rose: -define dds:compression=dxt1 -define dds:mipmaps=3", "DDS:", false, 2},
    {"dds_dxt5_mips", RAMP "-define dds:compression=dxt5 -define dds:mipmaps=3", "DDS:", true, 2},
    {"dds_plain", RAMP "-define dds:compression=none", "DDS:", true, 0},
};

class ImageFilesTest : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    base_image_module_.Start();
  }
  testsupport::TempFolder folder_;
  image_test_util::BaseImageModuleScope base_image_module_;
};

TEST_P(ImageFilesTest, DecodesAsImageMagickDoes) {
  const FileCase& c = GetParam();
  // ImageMagick knows some formats only by their extension.
  std::string extension;
  for (const char* p = c.output; *p != ':' && *p != 0; ++p) {
    if (*p >= 'A' && *p <= 'Z') extension += static_cast<char>(*p - 'A' + 'a');
  }
  const std::string path = (folder_.path() / (std::string(c.name) + "." + extension)).string();
  ASSERT_TRUE(Magick(std::string(c.make) + " " + c.output + "{out0}", path)) << c.make;
  const std::vector<uint8_t> theirs = MagickRgba(path);
  ASSERT_FALSE(theirs.empty());

  OwnedImage loaded;
  ASSERT_EQ(LoadBaseImageDefault(Wide(path).c_str(), nullptr, 0, 0, 0, 0, 0, &loaded.image, nullptr, nullptr), 0);
  // Block-compressed images keep their blocks until their pixels are needed.
  if (loaded.image.color_format.format_code == kColorFormatPlain) {
    EXPECT_EQ(loaded.image.color_format.alpha_width != 0, c.alpha);
  }
  EXPECT_TRUE(SamePixels(ToRgba(&loaded.image), theirs, loaded.image.width, c.alpha, c.tolerance));

  if (extension == "bmp") {
    // The same bitmap handed over in memory: header and table, then the rows.
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    const uint32_t offset = static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8;
    std::vector<uint32_t> info((sizeof(BitmapInfo) + 256) / 4, 0);
    std::vector<uint32_t> bits((file.size() - offset) / 4 + 1, 0);
    std::memcpy(info.data(), file.data() + 14, offset - 14);
    std::memcpy(bits.data(), file.data() + offset, file.size() - offset);
    OwnedImage converted;
    ASSERT_EQ(ConvertDIBToBaseImage(reinterpret_cast<const BitmapInfo*>(info.data()), bits.data(), &converted.image, 1), 0);
    EXPECT_TRUE(SamePixels(ToRgba(&converted.image), theirs, converted.image.width, false, c.tolerance));
  }
  if (c.png == Png::kNotPng) return;
  // Both PNG decoders, on their own, give the same pixels.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  OwnedImage direct;
  const int direct_result = ReadWith(ReadPngImageDirect, bytes.str(), &direct.image);
  EXPECT_EQ(direct_result == 0, c.png == Png::kDirect);
  if (direct_result == 0) {
    EXPECT_TRUE(SamePixels(ToRgba(&direct.image), theirs, direct.image.width, c.alpha, c.tolerance));
  }
  OwnedImage library;
  ASSERT_EQ(ReadWith(ReadPngImageLibrary, bytes.str(), &library.image), 0);
  EXPECT_TRUE(SamePixels(ToRgba(&library.image), theirs, library.image.width, c.alpha, c.tolerance));
}

INSTANTIATE_TEST_SUITE_P(Files, ImageFilesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace image_files_test
