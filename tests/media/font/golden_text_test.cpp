// IPA Gothic text drawn on the software screen against golden images. Glyph shapes may move
// by a pixel between FreeType releases, so pixels inside glyph boxes get a tolerance; every
// pixel outside them must stay untouched. OSTEL_WRITE_GOLDEN=1 rewrites the images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/font/text_draw.h"
#include "tests/media/font/system_font_fixture.h"
#include "tests/support/source_dir.h"

namespace {

using font_test::SystemFontTest;

// The newline and the character beyond U+FFFF, stored as two UTF-16 units, each take their own
// branch in GlyphBoxes.
constexpr char16_t kText[] = u"日本語のテキスト、IPAゴシック。\n縦横𠀋　Ostel 123 AV";

std::string GoldenPath(const std::string& name) {
  return std::string(testsupport::SourceDir()) + "/tests/media/font/golden/" + name + ".pgm";
}

// Grey images: P5, 8 bits.
void WritePgm(const std::string& path, const std::vector<uint8_t>& grey, int width, int height) {
  // Binary mode keeps pixel bytes equal to 10 from being expanded where line ends are translated.
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
}

bool ReadPgm(const std::string& path, std::vector<uint8_t>* grey, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  if (!(in >> magic >> *width >> *height >> max) || magic != "P5" || max != 255) return false;
  // Extracting the header stops before the whitespace byte after 255; dropping it makes the read
  // start on the first pixel.
  in.get();
  grey->resize(static_cast<size_t>(*width) * *height);
  in.read(reinterpret_cast<char*>(grey->data()), static_cast<std::streamsize>(grey->size()));
  // A file cut short fails here instead of being compared with zeros.
  return static_cast<size_t>(in.gcount()) == grey->size();
}

struct Box {
  int left, top, right, bottom;
};

// The glyph boxes of the text drawn at (x, y): every drawn glyph's cell rectangle at its pen.
std::vector<Box> GlyphBoxes(int font, int x, int y) {
  ZiDiv::FontHandleData* f = ZiDiv::GetFontHandleData(font);
  std::vector<Box> boxes;
  // The pen walk has to follow the drawing's own layout, including the line step and the upward
  // shift by half the extra height; a drift would leave drawn pixels outside the boxes and fail
  // the test.
  const int line = f->base.cell_height - f->base.extra_height;
  const int base_y = y - f->base.extra_height / 2;
  int pen = 0, offset = 0;
  const std::u16string text = kText;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00) {
      // For U+2000B the units are D840 and DC0B: 0x10000 + (0x40 << 10) + 0xB gives 0x2000B. The
      // extra step of i then passes over the low unit.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (code == '\n') {
      pen = 0;
      offset += line;
      continue;
    }
    const ZiDiv::GlyphCacheEntry* g = ZiDiv::FindGlyph(f, code, 0);
    if (g == nullptr) continue;
    // One pixel of margin on each side: a glyph 10 wide starting at x 4 covers 4 to 13, and its
    // box runs from 3 up to but not including 15.
    boxes.push_back({x + pen + g->draw_x - 1, base_y + offset + g->draw_y - 1,
                     x + pen + g->draw_x + g->width + 1, base_y + offset + g->draw_y + g->height + 1});
    pen += g->advance;
    if (i + 1 < text.size()) {
      for (uint32_t k = 0; k < g->kerning_count; ++k) {
        if (g->kerning[k].second == text[i + 1]) pen += g->kerning[k].amount;
      }
    }
  }
  return boxes;
}

class GoldenTextTest : public SystemFontTest {};

TEST_F(GoldenTextTest, IpaGothicTextEqualsTheGoldenImages) {
  struct Case {
    const char* name;
    int type;
  };
  for (const Case& c : {Case{"ipa_gothic_plain", 0}, Case{"ipa_gothic_8x8", 0x22}}) {
    SCOPED_TRACE(c.name);
    ClearScreen();
    ZiDiv::SetFontCacheUseTexture(0);
    const int font = ZiDiv::CreateFontToHandle("IPAGothic", 20, 4, c.type, 1, -1, 0, -1);
    ASSERT_GE(font, 0);
    ASSERT_EQ(ZiDiv::DrawTextWithFontCore(4, 6, kText, -1, 0xFFFFFF, font, 0, 0), 0);
    const std::vector<uint32_t> pixels = ScreenPixels();
    // The text fills 320 x 64 at most.
    const int width = kWidth, height = 64;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The text is drawn in white, so the green byte alone carries the grey level.
        grey[static_cast<size_t>(y) * width + x] =
            static_cast<uint8_t>(pixels[static_cast<size_t>(y) * kWidth + x] >> 8 & 255);
      }
    }
    // Rows below the image are checked here because the golden file does not hold them.
    for (int y = height; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) ASSERT_EQ(pixels[static_cast<size_t>(y) * kWidth + x], 0u);
    }
    const std::string path = GoldenPath(c.name);
    // After a rewrite the file is still read back and compared, so the golden difference is zero,
    // while the box and ink checks still judge the drawing.
    if (const char* write = std::getenv("OSTEL_WRITE_GOLDEN"); write != nullptr && write[0] == '1') {
      WritePgm(path, grey, width, height);
    }
    std::vector<uint8_t> golden;
    int gw = 0, gh = 0;
    ASSERT_TRUE(ReadPgm(path, &golden, &gw, &gh)) << path;
    ASSERT_EQ(gw, width);
    ASSERT_EQ(gh, height);
    const std::vector<Box> boxes = GlyphBoxes(font, 4, 6);
    // The text has 33 characters besides the newline; a font that lacks many of them fails here.
    ASSERT_GT(boxes.size(), 20u);
    // The mask counts a pixel once even where the boxes of neighbouring glyphs overlap.
    std::vector<uint8_t> inside(grey.size(), 0);
    for (const Box& b : boxes) {
      for (int y = std::max(b.top, 0); y < std::min(b.bottom, height); ++y) {
        for (int x = std::max(b.left, 0); x < std::min(b.right, width); ++x) {
          inside[static_cast<size_t>(y) * width + x] = 1;
        }
      }
    }
    int box_pixels = 0, far = 0, ink = 0;
    for (size_t i = 0; i < grey.size(); ++i) {
      if (inside[i] == 0) {
        ASSERT_EQ(grey[i], 0) << "outside the glyph boxes at " << i % width << "," << i / width;
        ASSERT_EQ(golden[i], 0) << "golden outside the glyph boxes at " << i % width;
        continue;
      }
      ++box_pixels;
      ink += grey[i] != 0;
      // A difference of exactly 64 still passes. With 2000 box pixels, 80 may be further off, as
      // 80 * 100 equals 2000 * 4.
      if (std::abs(int(grey[i]) - int(golden[i])) > 64) ++far;
    }
    // Without this, a blank screen would match a blank golden image.
    EXPECT_GT(ink, box_pixels / 10);
    // Inside the boxes: at most 4 in 100 pixels differ by more than a quarter.
    EXPECT_LE(far * 100, box_pixels * 4) << far << " of " << box_pixels;
    ZiDiv::DeleteAllFontHandles();
  }
}

}  // namespace
