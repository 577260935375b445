// Saving rectangles of the draw target and of graphs in every save type, read back by our
// readers (and the PNG by libpng too) and compared with the pixels on the screen.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_save.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_load.h"
#include "tests/media/graphics/graphics_fixture.h"

namespace {

using namespace ZiDiv;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class SaveTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("ostel_graph_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    graphics_test::StartOptions o;
    o.width = 64;
    o.height = 48;
    Start(o);
    SetDrawTargetScreen(kDrawScreenBack);
    SetBackgroundColor(30, 60, 90, 255);
    ClearDrawTarget();
    DrawBoxShape(0, 0, 32, 48, PackScreenColor(200, 30, 10), 1);
    DrawBoxShape(32, 24, 64, 48, PackScreenColor(10, 220, 40), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    GraphicsTest::TearDown();
  }
  std::string Path(const char* name) { return (dir_ / name).string(); }
  // The first bytes of a written file: the signature of the format it was written in.
  std::string Head(const char* name, size_t count) {
    std::string head(count, '\0');
    FILE* f = std::fopen(Path(name).c_str(), "rb");
    if (f == nullptr) return {};
    head.resize(std::fread(head.data(), 1, count, f));
    std::fclose(f);
    return head;
  }
  // The whole of a written file.
  std::string Bytes(const char* name) { return Head(name, 1 << 20); }
  // 0xRRGGBB of the screen at (x, y).
  static uint32_t Screen(int x, int y) { return GetDrawScreenPixel(x, y) & 0xFFFFFFu; }
  std::filesystem::path dir_;
};

TEST_F(SaveTest, EveryTypeReadsBackAsTheScreen) {
  struct Case {
    int type;
    const char* name;
    int tolerance;  // mean difference per channel (JPEG), else none at all
    std::string signature;  // the format's first bytes
  };
  for (const Case& c : {Case{0, "a.bmp", 0, "BM"}, Case{1, "a.jpg", 4, "\xFF\xD8\xFF"},
                        Case{2, "a.png", 0, "\x89PNG\r\n\x1A\n"}, Case{3, "a.dds", 0, "DDS "}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SaveDrawScreenRect(8, 4, 64, 40, Path(c.name).c_str(), c.type, 95, 1, 6), 0);
    EXPECT_EQ(Head(c.name, c.signature.size()), c.signature);
    BASEIMAGE image{};
    const std::u16string name = Wide(Path(c.name));
    ASSERT_EQ(LoadBaseImageDefault(name.c_str(), nullptr, 0, 0, 0, 0, 0, &image, nullptr,
                                   nullptr),
              0);
    ASSERT_EQ(image.width, 56);
    ASSERT_EQ(image.height, 36);
    int worst = 0;
    long total = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 56; ++x) {
        int r = 0, g = 0, b = 0, a = 0;
        GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
        const uint32_t want = Screen(x + 8, y + 4);
        const int d[3] = {std::abs(r - static_cast<int>(want >> 16)),
                          std::abs(g - static_cast<int>(want >> 8 & 0xFF)),
                          std::abs(b - static_cast<int>(want & 0xFF))};
        for (int v : d) {
          worst = std::max(worst, v);
          total += v;
        }
      }
    if (c.type == 1)
      EXPECT_LE(total / (56 * 36 * 3), c.tolerance);
    else
      EXPECT_EQ(worst, 0);
    ReleaseBaseImage(&image);
  }
  // The PNG as libpng reads it.
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&in, Path("a.png").c_str()), 0);
  in.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(in));
  ASSERT_NE(png_image_finish_read(&in, nullptr, rgb.data(), 0, nullptr), 0);
  ASSERT_EQ(in.width, 56u);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 56; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * 56 + x) * 3];
      ASSERT_EQ(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], Screen(x + 8, y + 4));
    }
}

TEST_F(SaveTest, RectanglesAndTypesAreChecked) {
  EXPECT_EQ(SaveDrawScreenRect(10, 0, 10, 48, Path("flat.bmp").c_str(), 0, 80, 1, 6), -1);
  EXPECT_EQ(SaveDrawScreenRect(0, 0, 65, 48, Path("wide.bmp").c_str(), 0, 80, 1, 6), -1);
  EXPECT_EQ(SaveDrawScreenRect(0, 0, 64, 48, Path("kind.bmp").c_str(), 4, 80, 1, 6), -1);
  EXPECT_FALSE(std::filesystem::exists(Path("flat.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("kind.bmp")));
  // The lock taken for a save is given back every time.
  const IntRect rect{0, 0, 4, 4};
  BASEIMAGE view{};
  EXPECT_EQ(LockDrawTargetImage(&rect, &view), 0);
  UnlockDrawTargetImage();
  EXPECT_EQ(SaveScreenRectToJpeg(0, 0, 64, 48, Path("whole.jpg").c_str(), 80, 1), 0);
  EXPECT_EQ(Head("whole.jpg", 3), "\xFF\xD8\xFF");

  // A graph's rectangle as PNG.
  const int g = MakeScreenGraph(20, 10, 0);
  ASSERT_EQ(FillGraphRect(g, 0, 0, 20, 10, 5, 6, 7, 255), 0);
  ASSERT_EQ(FillGraphRect(g, 10, 0, 10, 10, 250, 6, 7, 255), 0);
  EXPECT_EQ(SaveGraphRectToPng(g, 0, 0, 21, 10, Path("g.png").c_str(), 6), -1);
  ASSERT_EQ(SaveGraphRectToPng(g, 8, 2, 20, 10, Path("g.png").c_str(), 6), 0);
  EXPECT_EQ(Head("g.png", 8), "\x89PNG\r\n\x1A\n");
  BASEIMAGE image{};
  const std::u16string name = Wide(Path("g.png"));
  ASSERT_EQ(LoadBaseImageDefault(name.c_str(), nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr),
            0);
  EXPECT_EQ(image.width, 12);
  int r = 0, gr = 0, b = 0, a = 0;
  GetBaseImagePixel(&image, 1, 0, &r, &gr, &b, &a);
  EXPECT_EQ(r, 5);
  GetBaseImagePixel(&image, 2, 7, &r, &gr, &b, &a);
  EXPECT_EQ(r, 250);
  ReleaseBaseImage(&image);
}

// The quality of a JPEG and the level of a PNG reach the file. A baseline JPEG's first
// quantisation table starts with the luminance DC step, the standard table's 16 scaled by the
// quality (scale 200 - 2q above 50, 5000 / q below; step (16 * scale + 50) / 100): 2 at the
// engine's 95, 80 at 10. A PNG's image data opens a zlib stream whose level field is 0 for
// levels 0 and 1, 1 for 2 to 5, 2 for 6 and 3 for 7 to 9.
TEST_F(SaveTest, TheJpegQualityAndThePngLevelReachTheFile) {
  struct Jpeg {
    int quality, dc_step;
  };
  for (const Jpeg c : {Jpeg{95, 2}, Jpeg{50, 16}, Jpeg{10, 80}}) {
    SCOPED_TRACE(c.quality);
    ASSERT_EQ(SaveScreenRectToJpeg(0, 0, 63, 47, Path("q.jpg").c_str(), c.quality, 1), 0);
    const std::string jpeg = Bytes("q.jpg");
    const size_t dqt = jpeg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_LT(dqt + 5, jpeg.size());
    EXPECT_EQ(static_cast<uint8_t>(jpeg[dqt + 4]), 0) << "8-bit table 0";
    EXPECT_EQ(static_cast<uint8_t>(jpeg[dqt + 5]), c.dc_step);
  }
  const int g = MakeScreenGraph(21, 11, 0);
  ASSERT_EQ(FillGraphRect(g, 0, 0, 21, 11, 5, 6, 7, 255), 0);
  struct Png {
    int level, field;
  };
  for (const Png c : {Png{0, 0}, Png{1, 0}, Png{3, 1}, Png{6, 2}, Png{9, 3}}) {
    SCOPED_TRACE(c.level);
    for (int screen = 0; screen < 2; ++screen) {
      ASSERT_EQ(screen != 0 ? SaveDrawScreenRect(1, 1, 40, 30, Path("l.png").c_str(), 2, 80, 1, c.level)
                            : SaveGraphRectToPng(g, 0, 0, 21, 11, Path("l.png").c_str(), c.level),
                0);
      const std::string png = Bytes("l.png");
      const size_t idat = png.find("IDAT");
      ASSERT_NE(idat, std::string::npos);
      ASSERT_LT(idat + 5, png.size());
      EXPECT_EQ(static_cast<uint8_t>(png[idat + 4]) & 0x0F, 8) << "deflate";
      EXPECT_EQ(static_cast<uint8_t>(png[idat + 5]) >> 6, c.field) << (screen != 0 ? "screen" : "graph");
    }
  }
}

}  // namespace
