// The BMP, DDS, JPEG and PNG writers: files written here and read back by ImageMagick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_readers.h"
#include "media/core/log.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/image/image_test_util.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/capped_child.h"

namespace image_writers_test {

using namespace ZiDiv;
using namespace image_test_util;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A 7x5 ARGB image with distinct colours and an alpha ramp.
void MakeSource(BASEIMAGE* image) {
  ASSERT_EQ(CreateBaseImageARGB8(7, 5, image), 0);
  for (int y = 0; y < 5; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image->pixels) + y * image->pitch;
    for (int x = 0; x < 7; ++x) {
      row[x * 4] = static_cast<uint8_t>(x * 30);
      row[x * 4 + 1] = static_cast<uint8_t>(y * 50);
      row[x * 4 + 2] = static_cast<uint8_t>(200 - x * 10 - y);
      row[x * 4 + 3] = static_cast<uint8_t>(x * 40 + 10);
    }
  }
}

class Writers : public ::testing::Test {
 protected:
  image_test_util::BaseImageModuleScope base_image_module_;
  void SetUp() override {
    if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    base_image_module_.Start();
    MakeSource(&source_.image);
  }
  std::string Path(const char* name) const { return (folder_.path() / name).string(); }
  std::vector<uint8_t> SourceRgba(bool with_alpha) {
    std::vector<uint8_t> rgba = ToRgba(&source_.image);
    if (!with_alpha) {
      for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    }
    return rgba;
  }
  testsupport::TempFolder folder_;
  OwnedImage source_;
};

TEST_F(Writers, PngWithAndWithoutAlpha) {
  ASSERT_EQ(SaveBaseImagePng(Wide(Path("a.png")).c_str(), &source_.image, 6), 0);
  EXPECT_EQ(ReadFile(Path("a.png"))[25], 6);  // colour type RGB with alpha
  EXPECT_TRUE(SamePixels(MagickRgba(Path("a.png")), SourceRgba(true), 7, true));
  OwnedImage rgb;
  ASSERT_EQ(CreateBaseImageRGB24(7, 5, &rgb.image), 0);
  ASSERT_EQ(BltBaseImageAt(0, 0, &source_.image, &rgb.image), 0);
  // The narrow name is used when there is no wide one.
  ASSERT_EQ(WritePngFile(nullptr, Path("b.png").c_str(), &rgb.image, 9), 0);
  EXPECT_EQ(ReadFile(Path("b.png"))[25], 2);
  EXPECT_TRUE(SamePixels(MagickRgba(Path("b.png")), SourceRgba(false), 7, true));
}

// A float picture's channels are read as value x 255, truncated: values below 0 and above 1 are
// written as 0 and 255, never wrapped around into other colours (1.5 would give 382, stored
// in a byte as 126). A float picture has no alpha width, so the file is RGB.
TEST_F(Writers, FloatChannelsPastZeroToOneAreWrittenAsTheirLimits) {
  OwnedImage floats;
  ASSERT_EQ(CreateBaseImageFloat4(3, 1, &floats.image), 0);
  const float values[3][4] = {{1.5f, -0.5f, 0.25f, 1.0f}, {0.0f, 1.0f, 2.0f, -1.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  std::memcpy(floats.image.pixels, values, sizeof values);
  ASSERT_EQ(SaveBaseImagePng(Wide(Path("float.png")).c_str(), &floats.image, 6), 0);
  EXPECT_EQ(ReadFile(Path("float.png"))[25], 2);
  EXPECT_EQ(MagickRgba(Path("float.png")),
            (std::vector<uint8_t>{255, 0, 63, 255, 0, 255, 255, 255, 127, 127, 127, 255}));
}

// The compression level reaches zlib: its stream header names the level class (FLEVEL, the top
// two bits of its second byte: 0 for levels 0 and 1, 3 for levels 7 to 9).
TEST_F(Writers, PngCompressionLevelReachesTheStream) {
  for (const int level : {0, 1, 6, 9}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(SaveBaseImagePng(Wide(Path("level.png")).c_str(), &source_.image, level), 0);
    const std::string file = ReadFile(Path("level.png"));
    const size_t idat = file.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const int flevel = static_cast<uint8_t>(file[idat + 5]) >> 6;
    EXPECT_EQ(flevel, level <= 1 ? 0 : level == 6 ? 2 : 3);
    EXPECT_TRUE(SamePixels(MagickRgba(Path("level.png")), SourceRgba(true), 7, true));
  }
}

TEST_F(Writers, JpegIsReadBackCloseToTheSource) {
  ASSERT_EQ(SaveBaseImageJpeg(Wide(Path("a.jpg")).c_str(), &source_.image, 100), 0);
  const std::vector<uint8_t> back = MagickRgba(Path("a.jpg"));
  ASSERT_EQ(back.size(), size_t{7 * 5 * 4});
  // Lossy: the mean difference stays small at quality 100.
  const std::vector<uint8_t> expected = SourceRgba(false);
  long total = 0;
  for (size_t i = 0; i < back.size(); ++i) total += std::abs(back[i] - expected[i]);
  EXPECT_LT(total / static_cast<long>(back.size()), 6);
  EXPECT_EQ(SaveBaseImageJpeg(Wide(Path("no/such/dir.jpg")).c_str(), &source_.image, 90), -1);
}

// Without a wide name the JPEG and PNG writers take the narrow one, converted through a buffer
// of 512 characters: a name that fits is written there; a name of about 560 characters, in
// folders that exist, is refused whole (cut short, it would name another file: nothing is written
// anywhere), while its wide form is written.
TEST_F(Writers, AWriterWithoutAWideNameWritesUnderItsNarrowNameOnlyWhenItFits) {
  const struct {
    const char* name;
    int (*write)(const char16_t*, const char*, BASEIMAGE*, int);
    int setting;
    std::string magic;
  } writers[] = {{"JPEG", WriteJpegFile, 100, std::string("\xFF\xD8", 2)},
                 {"PNG", WritePngFile, 6, std::string("\x89PNG", 4)}};
  std::string folder = Path("deep");
  while (folder.size() < 550) folder += "/" + std::string(99, 'd');
  std::filesystem::create_directories(folder);
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const std::string path = Path("narrow.out");
    ASSERT_EQ(w.write(nullptr, path.c_str(), &source_.image, w.setting), 0);
    const std::string file = ReadFile(path);
    EXPECT_EQ(file.substr(0, w.magic.size()), w.magic);
    EXPECT_EQ(MagickRgba(path).size(), size_t{7 * 5 * 4});

    const std::string long_path = folder + "/x.out";
    ASSERT_GT(long_path.size(), 512u);
    EXPECT_EQ(w.write(nullptr, long_path.c_str(), &source_.image, w.setting), -1);
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("deep")))
      files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 0u);
    ASSERT_EQ(w.write(Wide(long_path).c_str(), nullptr, &source_.image, w.setting), 0);
    EXPECT_TRUE(std::filesystem::exists(long_path));
    std::filesystem::remove(long_path);
  }
}

// The quality reaches the quantisation tables, whose values stay within 8 bits however low the
// quality: the file stays a baseline one (start-of-frame 0xC0, every table of 8-bit precision),
// which every decoder reads. The luminance table's first value is the standard table's 16 scaled
// by the quality's factor (5,000 / q below 50, else 200 - 2q, in per cent, rounded), clamped to
// 1 to 255.
TEST_F(Writers, JpegQualityScalesTheTablesAndStaysBaseline) {
  const struct {
    int quality;
    int first_luminance_value;
  } cases[] = {{1, 255}, {10, 80}, {24, 33}, {50, 16}, {90, 3}, {100, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    ASSERT_EQ(SaveBaseImageJpeg(Wide(Path("q.jpg")).c_str(), &source_.image, c.quality), 0);
    const std::string file = ReadFile(Path("q.jpg"));
    int frames = 0, tables = 0, first = -1;
    for (size_t at = 2; at + 4 <= file.size() && static_cast<uint8_t>(file[at]) == 0xFF;) {
      const int marker = static_cast<uint8_t>(file[at + 1]);
      const size_t length = static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]);
      if (marker == 0xDA) break;
      if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ADD_FAILURE() << "frame marker " << marker;
      if (marker == 0xC0) ++frames;
      if (marker == 0xDB) {
        for (size_t t = at + 4; t < at + 2 + length; t += 65, ++tables) {
          EXPECT_EQ(static_cast<uint8_t>(file[t]) >> 4, 0) << "table precision";
          if ((static_cast<uint8_t>(file[t]) & 15) == 0) first = static_cast<uint8_t>(file[t + 1]);
        }
      }
      at += 2 + length;
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(tables, 2);
    EXPECT_EQ(first, c.first_luminance_value);
  }
}

TEST_F(Writers, BmpLayouts) {
  ASSERT_EQ(SaveBaseImageBmp(Wide(Path("a.bmp")).c_str(), &source_.image), 0);
  EXPECT_TRUE(SamePixels(MagickRgba(Path("a.bmp")), SourceRgba(false), 7, true));

  OwnedImage pal;
  ASSERT_EQ(CreateBaseImagePal8(7, 5, &pal.image, 0), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) static_cast<uint8_t*>(pal.image.pixels)[y * pal.image.pitch + x] = static_cast<uint8_t>(x * 30 + y);
  }
  ASSERT_EQ(SaveBaseImageBmp(Wide(Path("p.bmp")).c_str(), &pal.image), 0);
  const std::string file = ReadFile(Path("p.bmp"));
  EXPECT_EQ(file[28], 8);
  std::vector<uint8_t> expected = ToRgba(&pal.image);
  for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
  EXPECT_TRUE(SamePixels(MagickRgba(Path("p.bmp")), expected, 7, true));

  // A 16-bit R5G6B5 pixel: green 63 is written as 252.
  OwnedImage r565;
  ColorFormat format{};
  InitColorFormatR5G6B5(&format);
  ASSERT_EQ(CreateBaseImageInFormat(1, 1, &format, &r565.image), 0);
  static_cast<uint16_t*>(r565.image.pixels)[0] = 0x07E0;
  ASSERT_EQ(SaveBaseImageBmp(Wide(Path("g.bmp")).c_str(), &r565.image), 0);
  EXPECT_EQ(static_cast<uint8_t>(ReadFile(Path("g.bmp"))[55]), 252);

  // A channel format has no colour bits: nothing is written and the save fails.
  OwnedImage channels;
  ASSERT_EQ(CreateBaseImageFloat4(1, 1, &channels.image), 0);
  EXPECT_EQ(SaveBaseImageBmp(Wide(Path("f.bmp")).c_str(), &channels.image), -1);
  EXPECT_TRUE(ReadFile(Path("f.bmp")).empty());
}

// The 24-bit file of each pixel layout that the writer reads byte by byte, by masks, by channel
// or pixel by pixel: each reads back as the source's colours (an odd width, so that every row
// carries padding).
TEST_F(Writers, BmpOfEachLayoutHoldsItsColours) {
  const struct {
    const char* name;
    int bits;
    uint32_t masks[4];
    // Channels narrower than 8 bits come back with their low bits 0; 10-bit ones, widened and
    // then scaled back to 255 (each rounding down), may lose one step.
    int tolerance;
  } layouts[] = {
      {"ABGR", 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0},
      {"XRGB", 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {"RGB24", 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
      {"BGR24", 24, {0xFF, 0xFF00, 0xFF0000, 0}, 0},
      {"R5G6B5", 16, {0xF800, 0x7E0, 0x1F, 0}, 7},
      {"A4R4G4B4", 16, {0xF00, 0xF0, 0xF, 0xF000}, 15},
      {"10-10-10", 32, {0x3FF00000, 0xFFC00, 0x3FF, 0}, 1},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.name);
    ColorFormat format{};
    InitColorFormatFromMasks(&format, l.bits, l.masks[0], l.masks[1], l.masks[2], l.masks[3], 0, 0, 0);
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageInFormat(7, 5, &format, &image.image), 0);
    ASSERT_EQ(BltBaseImageAt(0, 0, &source_.image, &image.image), 0);
    const std::string path = Path("layout.bmp");
    ASSERT_EQ(SaveBaseImageBmp(Wide(path).c_str(), &image.image), 0);
    EXPECT_EQ(ReadFile(path)[28], 24);
    EXPECT_TRUE(SamePixels(MagickRgba(path), SourceRgba(false), 7, false, l.tolerance));
  }
}

TEST_F(Writers, ABmpWhoseFileCannotBeMadeIsLogged) {
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  EXPECT_EQ(SaveBaseImageBmp(Wide(Path("no/such/folder.bmp")).c_str(), &source_.image), -1);
  EXPECT_NE(log.Read().find("ＢＭＰセーブ用ファイルのオープンに失敗しました\r\n"), std::string::npos) << log.Read();
}

// Without memory for its rows the BMP writer logs its line, writes no file and fails; with it,
// the same image is written. The child processes run under a cap on their address space a few
// MiB above what they hold: the rows of a 4,001 x 4,000 image (12,004 x 4,000 bytes) do not fit,
// then, 256 MiB higher, they do.
TEST_F(Writers, ABmpWithoutMemoryForItsRowsIsLoggedAndNotWritten) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSTEL_CAPPED_WRITE_SKIPPED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTEL_CAPPED_WRITE_SKIPPED 1
#endif
#endif
#ifdef OSTEL_CAPPED_WRITE_SKIPPED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any cap";
#else
  OwnedImage large;
  ASSERT_EQ(CreateBaseImageARGB8(4001, 4000, &large.image), 0);
  std::memset(large.image.pixels, 0x5A, static_cast<size_t>(large.image.pitch) * 4000);
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  const std::string line = "グラフィック保存用メモリの確保に失敗しました\r\n";
  const std::string path = Path("large.bmp");
  // The child's exit code is the writer's result + 1 (0 for -1, 1 for 0), or 3 when the cap could
  // not be set or the child did not exit.
  auto save_capped = [&](size_t extra) {
    const int outcome = testsupport::RunWithAddressRoom(
        extra, [&] { return SaveBaseImageBmp(Wide(path).c_str(), &large.image) + 1; }, 3);
    return outcome < 0 ? 3 : outcome;
  };
  const struct {
    const char* name;
    size_t extra;
    int exit_code;
    bool logged, written;
  } cases[] = {{"8 MiB more", size_t{8} << 20, 0, true, false}, {"264 MiB more", size_t{264} << 20, 1, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = log.Read().size();
    EXPECT_EQ(save_capped(c.extra), c.exit_code);
    EXPECT_EQ(log.Read().substr(before).find(line) != std::string::npos, c.logged) << log.Read();
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    if (c.written) {
      EXPECT_EQ(std::filesystem::file_size(path), uintmax_t{54} + uintmax_t{12004} * 4000);
    }
  }
  CloseLogFile();
#endif
}

TEST_F(Writers, DdsPlainMipsFloatsAndPalettes) {
  // Two levels: 7x5 and a 3x2 second level.
  BASEIMAGE levels[2];
  levels[0] = source_.image;
  OwnedImage small;
  ASSERT_EQ(CreateBaseImageARGB8(3, 2, &small.image), 0);
  ASSERT_EQ(BltBaseImageAt(0, 0, &source_.image, &small.image), 0);
  levels[1] = small.image;
  ASSERT_EQ(SaveBaseImageDds(Wide(Path("a.dds")).c_str(), levels, 0, 2), 0);
  EXPECT_TRUE(SamePixels(MagickRgba(Path("a.dds")), SourceRgba(true), 7, true));
  OwnedImage back;
  ASSERT_EQ(ReadWith(ReadDdsImage, ReadFile(Path("a.dds")), &back.image), 0);
  EXPECT_EQ(back.image.mip_count, 2);
  EXPECT_EQ(ToRgba(&back.image), SourceRgba(true));

  // Six faces of 2x2 and 1x1 levels: the 4-byte last levels are written as they are, so every
  // face after the first reads back where it was.
  OwnedImage cube[12];
  std::string packed;
  BASEIMAGE faces[12];
  for (int i = 0; i < 12; ++i) {
    const int edge = i % 2 == 0 ? 2 : 1;
    ASSERT_EQ(CreateBaseImageARGB8(edge, edge, &cube[i].image), 0);
    for (int p = 0; p < edge * edge; ++p) {
      const uint32_t v = 0xFF000000u | static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(p) << 8 | 0x5Au;
      std::memcpy(static_cast<uint8_t*>(cube[i].image.pixels) + p * 4, &v, 4);
      packed.append(reinterpret_cast<const char*>(&v), 4);
    }
    faces[i] = cube[i].image;
  }
  ASSERT_EQ(SaveBaseImageDds(Wide(Path("c.dds")).c_str(), faces, 1, 2), 0);
  const std::string cube_file = ReadFile(Path("c.dds"));
  EXPECT_EQ(cube_file.size(), 128 + packed.size());
  OwnedImage cube_back;
  ASSERT_EQ(ReadWith(ReadDdsImage, cube_file, &cube_back.image), 0);
  EXPECT_EQ(cube_back.image.cube_map, 6);
  EXPECT_EQ(cube_back.image.mip_count, 2);
  EXPECT_EQ(std::string(static_cast<const char*>(cube_back.image.pixels), packed.size()), packed);

  // Four 32-bit floats: code 116, no masks.
  OwnedImage floats;
  ASSERT_EQ(CreateBaseImageFloat4(2, 2, &floats.image), 0);
  ASSERT_EQ(SaveBaseImageDds(Wide(Path("f.dds")).c_str(), &floats.image, 0, 0), 0);
  const std::string file = ReadFile(Path("f.dds"));
  EXPECT_EQ(file[84], 116);
  EXPECT_EQ(file.substr(92, 16), std::string(16, '\0'));
  EXPECT_EQ(file.size(), size_t{128 + 2 * 2 * 16});

  // A palette image is stored as 32-bit ARGB with its colours.
  OwnedImage pal;
  ASSERT_EQ(CreateBaseImagePal8(2, 1, &pal.image, 0), 0);
  static_cast<uint8_t*>(pal.image.pixels)[0] = 0x07;
  static_cast<uint8_t*>(pal.image.pixels)[1] = 0xE0;
  ASSERT_EQ(SaveBaseImageDds(Wide(Path("p.dds")).c_str(), &pal.image, 0, 0), 0);
  OwnedImage pal_back;
  ASSERT_EQ(ReadWith(ReadDdsImage, ReadFile(Path("p.dds")), &pal_back.image), 0);
  EXPECT_EQ(pal_back.image.color_format.bytes_per_pixel, 4);
  std::vector<uint8_t> expected = ToRgba(&pal.image);
  std::vector<uint8_t> got = ToRgba(&pal_back.image);
  for (size_t i = 3; i < got.size(); i += 4) got[i] = expected[i];
  EXPECT_EQ(got, expected);
}

uint32_t Le32At(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
         static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// The DDS header and pixel format of each kind of image the writer takes, read back from the
// file's bytes (offsets from the file's start: flags 8, pitch 20, level count 28, pixel format
// 76, caps 108, caps 2 112), and the kinds it refuses with their log lines.
TEST_F(Writers, DdsHeaderAndPixelFormatOfEachKind) {
  auto channels = [](int count, int bits, int is_float) {
    ColorFormat f{};
    InitColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, is_float);
    return f;
  };
  auto masks = [](int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    ColorFormat f{};
    InitColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
    return f;
  };
  const struct {
    const char* name;
    ColorFormat format;
    int levels;
    int cube;
    uint32_t pf_flags, code, bit_count, mask[4], caps;
  } kinds[] = {
      {"int16_1", channels(1, 16, 0), 0, 0, 0x4, 81, 0, {}, 0x1000},
      {"int16_2", channels(2, 16, 0), 0, 0, 0x4, 34, 0, {}, 0x1000},
      {"int16_4", channels(4, 16, 0), 0, 0, 0x4, 36, 0, {}, 0x1000},
      {"int8_1", channels(1, 8, 0), 0, 0, 0x40, 0, 8, {0xFF, 0, 0, 0}, 0x1000},
      {"int8_2", channels(2, 8, 0), 0, 0, 0x40, 0, 16, {0xFF00, 0xFF, 0, 0}, 0x1000},
      {"int8_3", channels(3, 8, 0), 0, 0, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0x1000},
      {"int8_4", channels(4, 8, 0), 0, 0, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x1000},
      {"r5g6b5", masks(16, 0xF800, 0x7E0, 0x1F, 0), 0, 0, 0x40, 0, 16, {0xF800, 0x7E0, 0x1F, 0}, 0x1000},
      {"a4r4g4b4", masks(16, 0xF00, 0xF0, 0xF, 0xF000), 0, 0, 0x41, 0, 16, {0xF00, 0xF0, 0xF, 0xF000}, 0x1002},
      {"argb_levels", masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 2, 0, 0x41, 0, 32,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x401008 | 0x2},
      {"xrgb_cube", masks(32, 0xFF0000, 0xFF00, 0xFF, 0), 0, 1, 0x40, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0x1000},
      {"half_1", channels(1, 16, 1), 0, 0, 0x4, 111, 0, {}, 0x1000},
      {"half_2", channels(2, 16, 1), 0, 0, 0x4, 112, 0, {}, 0x1000},
      {"half_4", channels(4, 16, 1), 0, 0, 0x4, 113, 0, {}, 0x1000},
      {"float_1", channels(1, 32, 1), 0, 0, 0x4, 114, 0, {}, 0x1000},
      {"float_2", channels(2, 32, 1), 0, 0, 0x4, 115, 0, {}, 0x1000},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    // 3 x 1 (and 1 x 1 for the second level), every face and level its own image.
    const int faces = k.cube ? 6 : 1, levels = k.levels >= 2 ? k.levels : 1;
    std::vector<OwnedImage> owned(static_cast<size_t>(faces * levels));
    std::vector<BASEIMAGE> images;
    size_t data_bytes = 0;
    for (int i = 0; i < faces * levels; ++i) {
      const int width = i % levels == 0 ? 3 : 1;
      ASSERT_EQ(CreateBaseImageInFormat(width, 1, &k.format, &owned[static_cast<size_t>(i)].image), 0);
      std::memset(owned[static_cast<size_t>(i)].image.pixels, 0x5A, static_cast<size_t>(owned[static_cast<size_t>(i)].image.pitch));
      images.push_back(owned[static_cast<size_t>(i)].image);
      data_bytes += static_cast<size_t>(width) * k.format.bytes_per_pixel;
    }
    ASSERT_EQ(SaveBaseImageDds(Wide(Path("k.dds")).c_str(), images.data(), k.cube, k.levels), 0);
    const std::string file = ReadFile(Path("k.dds"));
    ASSERT_EQ(file.size(), 128 + data_bytes);
    EXPECT_EQ(file.substr(0, 4), "DDS ");
    EXPECT_EQ(Le32At(file, 4), 124u);
    EXPECT_EQ(Le32At(file, 8), k.levels >= 2 ? 0x2100Fu : 0x100Fu);
    EXPECT_EQ(Le32At(file, 12), 1u);  // height
    EXPECT_EQ(Le32At(file, 16), 3u);  // width
    EXPECT_EQ(Le32At(file, 20), 3u * k.format.bytes_per_pixel);
    EXPECT_EQ(Le32At(file, 28), k.levels >= 2 ? static_cast<uint32_t>(k.levels) : 0u);
    EXPECT_EQ(Le32At(file, 76), 32u);
    EXPECT_EQ(Le32At(file, 80), k.pf_flags);
    EXPECT_EQ(Le32At(file, 84), k.code);
    EXPECT_EQ(Le32At(file, 88), k.bit_count);
    for (int m = 0; m < 4; ++m) EXPECT_EQ(Le32At(file, 92 + 4 * m), k.mask[m]) << m;
    EXPECT_EQ(Le32At(file, 108), k.caps);
    EXPECT_EQ(Le32At(file, 112), k.cube ? 0xFE00u : 0u);
    EXPECT_EQ(file.substr(128), std::string(data_bytes, '\x5A'));
  }
  // Kinds without a code: a line of the log, no file, -1.
  const struct {
    const char* name;
    ColorFormat format;
    const char* logged;
  } refused[] = {
      {"int16_3", channels(3, 16, 0), "ＤＤＳセーブエラー：非対応の整数型1チャンネル16ビットの型チャンネル数です\r\n"},
      {"float_3", channels(3, 32, 1), "ＤＤＳセーブエラー：非対応のfloat型チャンネル数です\r\n"},
      {"float_8_bits", channels(4, 8, 1), "ＤＤＳセーブエラー：非対応のfloat型ビット数です\r\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    OwnedImage image;
    ASSERT_EQ(CreateBaseImageInFormat(3, 1, &r.format, &image.image), 0);
    const std::string path = Path("refused.dds");
    EXPECT_EQ(SaveBaseImageDds(Wide(path).c_str(), &image.image, 0, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(log.Read().find(r.logged), std::string::npos) << log.Read();
  }
  // A file that cannot be made.
  log_folder::LogFolder log;
  ASSERT_EQ(OpenLogFile(), 0);
  EXPECT_EQ(SaveBaseImageDds(Wide(Path("no/such/folder.dds")).c_str(), &source_.image, 0, 0), -1);
  EXPECT_NE(log.Read().find("ＤＤＳセーブ用ファイルのオープンに失敗しました\r\n"), std::string::npos) << log.Read();
}

}  // namespace image_writers_test
