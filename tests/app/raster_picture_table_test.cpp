// A table of BMP, TGA, raw "BGRA" and "DBIM" pictures in every layout their readers take, and
// of interlaced PNG and striped TIFF pictures that the decoding libraries read, shown by one
// writer-made game and played by the built program on each renderer (software, the newer device,
// the older device). Every picture is 7 x 5 pixels (odd, so that every row of a
// stored file carries padding) of colours whose channels are all or nothing, so that each
// layout, 16-bit and palette ones included, widens them to exactly 0 or 255: the screen must
// show each picture's pixels where the picture's own top-left-first order puts them, whatever
// order its file stores its rows and columns in. Hostile files are refused, reported in the
// game's error log, and draw nothing, and the game plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace raster_picture_table_test {

using testsupport::Le16;
using testsupport::Le32;

constexpr int kCapturedFrame = 30;
constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr int kWidth = 7, kHeight = 5;
// Where no picture is drawn the map shows black.
constexpr uint32_t kBackground = 0x000000;

// Colour i (1 to 7) as 0xRRGGBB: red, green and blue each all or nothing, never black (so that no
// colour key can take it).
uint32_t Colour(int i) { return (i & 4 ? 0xFF0000u : 0u) | (i & 2 ? 0xFF00u : 0u) | (i & 1 ? 0xFFu : 0u); }

// The colour index of each picture's pixel (x, y), counted from the top left: neighbours differ,
// and no mirroring or turning maps the picture onto itself.
int Mixed(int x, int y) { return 1 + (x + 3 * y) % 7; }
// Bands three pixels wide, for run-length files to hold runs.
int Banded(int x, int y) { return 1 + (x / 3 + 2 * y) % 7; }
// Two indices (0, 1) for 1-bit files.
int TwoTone(int x, int y) { return (x + 3 * y) % 2; }
constexpr int kTwoToneColours[2] = {3, 5};

using IndexOf = int (*)(int, int);

// Channel bytes of colour i.
uint8_t Red(int i) { return static_cast<uint8_t>(Colour(i) >> 16); }
uint8_t Green(int i) { return static_cast<uint8_t>(Colour(i) >> 8); }
uint8_t Blue(int i) { return static_cast<uint8_t>(Colour(i)); }

std::string Byte(int v) { return std::string(1, static_cast<char>(v)); }

// A BMP colour table of 2^bits entries: entry i colour i for 1 to 7 (1-bit files: the two-tone
// colours), others black.
std::string BmpTable(int bits) {
  std::string table;
  for (int i = 0; i < (1 << bits); ++i) {
    const int c = bits == 1 ? kTwoToneColours[i] : (i >= 1 && i <= 7 ? i : 0);
    table += Byte(c == 0 ? 0 : Blue(c)) + Byte(c == 0 ? 0 : Green(c)) + Byte(c == 0 ? 0 : Red(c)) + Byte(0);
  }
  return table;
}

// BMP rows as stored (bottom-up unless `top_down`), each padded to 4 bytes; `pixel` gives the
// bytes of a pixel by its colour index, `bits` below 8 packs indices most significant first.
std::string BmpRows(IndexOf index, int bits, bool top_down, const std::function<std::string(int)>& pixel) {
  std::string data;
  for (int r = 0; r < kHeight; ++r) {
    const int y = top_down ? r : kHeight - 1 - r;
    std::string row;
    if (bits < 8) {
      int acc = 0, filled = 0;
      for (int x = 0; x < kWidth; ++x) {
        acc = acc << bits | index(x, y);
        filled += bits;
        if (filled == 8) {
          row += Byte(acc);
          acc = filled = 0;
        }
      }
      if (filled > 0) row += Byte(acc << (8 - filled));
    } else {
      for (int x = 0; x < kWidth; ++x) row += pixel(index(x, y));
    }
    row.resize((row.size() + 3) & ~size_t{3}, '\0');
    data += row;
  }
  return data;
}

uint32_t X1R5G5B5(int i) { return (Red(i) ? 0x7C00u : 0u) | (Green(i) ? 0x3E0u : 0u) | (Blue(i) ? 0x1Fu : 0u); }
uint32_t R5G6B5(int i) { return (Red(i) ? 0xF800u : 0u) | (Green(i) ? 0x7E0u : 0u) | (Blue(i) ? 0x1Fu : 0u); }

// TGA items of the picture in the stored order the descriptor gives (bit 5 clear: bottom row
// first; bit 4 set: each row from the right).
std::vector<std::string> TgaItems(IndexOf index, int descriptor, const std::function<std::string(int)>& item) {
  std::vector<std::string> items;
  for (int r = 0; r < kHeight; ++r) {
    const int y = descriptor & 0x20 ? r : kHeight - 1 - r;
    for (int c = 0; c < kWidth; ++c) items.push_back(item(index(descriptor & 0x10 ? kWidth - 1 - c : c, y)));
  }
  return items;
}

// Run-length packets of the items: runs of equal items as run packets, the rest as raw packets,
// each of at most 128 items, crossing rows where they fall.
std::string TgaRunLength(const std::vector<std::string>& items) {
  std::string data;
  size_t i = 0;
  while (i < items.size()) {
    size_t run = 1;
    while (i + run < items.size() && run < 128 && items[i + run] == items[i]) ++run;
    if (run >= 2) {
      data += Byte(0x80 | static_cast<int>(run - 1)) + items[i];
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < items.size() && raw < 128 && items[i + raw] != items[i + raw - 1]) ++raw;
    if (i + raw < items.size() && raw > 1) --raw;  // leave the first of a run to its run packet
    data += Byte(static_cast<int>(raw - 1));
    for (size_t k = 0; k < raw; ++k) data += items[i + k];
    i += raw;
  }
  return data;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string data;
  for (const std::string& item : items) data += item;
  return data;
}

std::string Tga(int type, int descriptor, int pixel_bits, int map_bits, int map_first, const std::string& map,
                const std::string& data, bool footer = false) {
  testsupport::TgaLayout layout;
  layout.image_type = type;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.pixel_bits = pixel_bits;
  layout.map_bits = map_bits;
  layout.map_first = map_first;
  layout.map_length = map_bits > 0 ? static_cast<int>(map.size()) / (map_bits / 8) : 0;
  layout.descriptor = descriptor;
  layout.footer = footer;
  return testsupport::BuildTga(layout, map, data);
}

std::string Bgr(int i) { return Byte(Blue(i)) + Byte(Green(i)) + Byte(Red(i)); }
std::string Bgra(int i) { return Bgr(i) + Byte(255); }

// A "DBIM" file of 32-bit pixels red at 16, green at 8, blue at 0 and 8 unused bits, rows `pitch`
// bytes apart (the bytes past a row's pixels green, never to be drawn).
std::string DbimXrgb(int pitch) {
  std::string layout(31, '\0');
  layout[0] = 32;                         // colour bits
  layout[1] = 24;                         // unused shift
  layout[2] = 8;                          // unused width
  layout[3] = layout[4] = layout[5] = 8;  // red, green, blue widths
  layout[7] = 16;                         // red shift
  layout[8] = 8;                          // green shift
  layout.replace(11, 12, Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF));
  layout.replace(27, 4, Le32(0xFF000000u));
  std::string pixels;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) row += Le32(Colour(Mixed(x, y)));
    while (static_cast<int>(row.size()) < pitch) row += Le32(0x00FF00);
    pixels += row;
  }
  const uint32_t offset = 96;
  std::string file = "DBIM" + Le32(kWidth) + Le32(kHeight) + Le32(static_cast<uint32_t>(pitch)) + Le32(0) + Le32(0) +
                     Le32(offset) + Le32(static_cast<uint32_t>(pixels.size())) + Le32(0) +
                     std::string("\x00\x00\x00\x00\x04", 5) + layout;
  file.resize(offset, '\xEE');
  return file + pixels;
}

// PNG image data interlaced in seven passes: each pass's rows (those of its pixels that lie in
// the picture; a pass with none is left out) led by filter byte 0, `bits` per pixel from
// `value`: 24 as red, green, blue bytes; 64 as red, green, blue and an opaque alpha of 16 bits
// each, whose low bytes are noise the reader drops; fewer packed most significant first, a row's
// last byte padded.
std::string Adam7Rows(int bits, const std::function<uint32_t(int, int)>& value) {
  const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::string data;
  for (const auto& p : passes) {
    if (p[0] >= kWidth || p[1] >= kHeight) continue;
    for (int y = p[1]; y < kHeight; y += p[3]) {
      std::string row = Byte(0);
      int acc = 0, filled = 0;
      for (int x = p[0]; x < kWidth; x += p[2]) {
        const uint32_t v = value(x, y);
        if (bits == 24 || bits == 64) {
          const uint32_t channels[4] = {v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF, 0xFF};
          for (int k = 0; k < (bits == 24 ? 3 : 4); ++k) {
            row += Byte(static_cast<int>(channels[k]));
            if (bits == 64) row += Byte(0x5A);
          }
          continue;
        }
        acc = acc << bits | static_cast<int>(v);
        filled += bits;
        if (filled == 8) {
          row += Byte(acc);
          acc = filled = 0;
        }
      }
      if (filled > 0) row += Byte(acc << (8 - filled));
      data += row;
    }
  }
  return data;
}

std::string InterlacedPng(int depth, int color_type, const std::string& rows, const std::string& palette,
                          const std::string& transparency) {
  std::string file = testsupport::PngSignature() +
                     testsupport::PngChunk("IHDR", testsupport::PngHeaderData(kWidth, kHeight, depth, color_type, 1));
  if (!palette.empty()) file += testsupport::PngChunk("PLTE", palette);
  if (!transparency.empty()) file += testsupport::PngChunk("tRNS", transparency);
  return file + testsupport::PngChunk("IDAT", testsupport::ZlibStored(rows)) + testsupport::PngChunk("IEND", "");
}

// An RGB TIFF of 8-bit samples in strips of `rows_per_strip` rows (the last one shorter when the
// height is no multiple of it), top row first.
std::string StripedTiff(uint32_t rows_per_strip) {
  testsupport::TiffLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.samples_per_pixel = 3;
  layout.photometric = 2;
  layout.rows_per_strip = rows_per_strip;
  std::vector<std::string> strips;
  for (int top = 0; top < kHeight; top += static_cast<int>(rows_per_strip)) {
    std::string strip;
    for (int y = top; y < kHeight && y < top + static_cast<int>(rows_per_strip); ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int i = Mixed(x, y);
        strip += Byte(Red(i)) + Byte(Green(i)) + Byte(Blue(i));
      }
    strips.push_back(strip);
  }
  return testsupport::BuildTiff(layout, strips);
}

std::string BgraRaw(bool sixteen) {
  std::string file = "BGRA" + Le32(sixteen ? 0x10101010u : 0x08080808u) + Le32(kWidth) + Le32(kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int i = Mixed(x, y);
      if (!sixteen) {
        file += Bgra(i);
        continue;
      }
      // Each channel's high byte is the colour's, its low byte noise the reader drops.
      for (const int v : {int{Blue(i)}, int{Green(i)}, int{Red(i)}, 255})
        file += Le16(static_cast<uint32_t>(v << 8 | 0x5A));
    }
  return file;
}

// 16-bit pictures widen their channels by the path their pixels take to the screen: the
// conversion's own loop for a pair of layouts shifts the bits up with zero low bits (a 5-bit 31
// becomes 248, a 6-bit 63 becomes 252), its general path scales them (31 becomes 255). The
// software renderer takes X1R5G5B5 through the general path and R5G6B5 through the loop into its
// 32-bit screen; the devices' 32-bit ARGB textures take X1R5G5B5 through the loop and R5G6B5
// through the general path.
enum class Sixteen { kNone, kX1R5G5B5, kR5G6B5 };

struct Case {
  const char* name;  // the file's name in "Picture/"
  std::string file;
  IndexOf index;     // the colour index of each pixel; null: the picture is refused
  bool two_tone = false;
  Sixteen sixteen = Sixteen::kNone;
};

// What colour index i shows as on a renderer: its channels at full value, or as a 16-bit
// layout's loop widens them.
uint32_t Shown(const Case& c, bool software, int i) {
  uint32_t red = 255, green = 255, blue = 255;
  if ((c.sixteen == Sixteen::kX1R5G5B5 && !software) || (c.sixteen == Sixteen::kR5G6B5 && software)) {
    red = blue = 248;
    green = c.sixteen == Sixteen::kR5G6B5 ? 252 : 248;
  }
  return (Red(i) ? red << 16 : 0u) | (Green(i) ? green << 8 : 0u) | (Blue(i) ? blue : 0u);
}

std::vector<Case> Cases() {
  std::vector<Case> c;
  auto bmp = [](int bits, int compression, int32_t height, const std::string& table, const std::string& data) {
    return testsupport::BuildBmp(kWidth, height, bits, compression, table, data);
  };
  // BMP: 24 bits bottom-up and top-down, 32 bits with its fourth byte as alpha, 16 bits plain
  // (X1R5G5B5) and with the masks of R5G6B5, 32 bits with masks red at 24 and XRGB, palettes of
  // 8, 4 and 1 bits, and run-length palettes of 8 and 4 bits.
  c.push_back({"bmp24.bmp", bmp(24, 0, kHeight, "", BmpRows(Mixed, 24, false, Bgr)), Mixed});
  c.push_back({"bmp24_top_down.bmp", bmp(24, 0, -kHeight, "", BmpRows(Mixed, 24, true, Bgr)), Mixed});
  c.push_back({"bmp32.bmp", bmp(32, 0, kHeight, "", BmpRows(Mixed, 32, false, Bgra)), Mixed});
  c.push_back({"bmp16.bmp",
               bmp(16, 0, kHeight, "", BmpRows(Mixed, 16, false, [](int i) { return Le16(X1R5G5B5(i)); })), Mixed,
               false, Sixteen::kX1R5G5B5});
  c.push_back({"bmp16_565.bmp",
               bmp(16, 3, kHeight, Le32(0xF800) + Le32(0x7E0) + Le32(0x1F),
                   BmpRows(Mixed, 16, false, [](int i) { return Le16(R5G6B5(i)); })),
               Mixed, false, Sixteen::kR5G6B5});
  c.push_back({"bmp32_rgbx.bmp",
               bmp(32, 3, kHeight, Le32(0xFF000000u) + Le32(0xFF0000) + Le32(0xFF00),
                   BmpRows(Mixed, 32, false, [](int i) { return Le32(Colour(i) << 8); })),
               Mixed});
  c.push_back({"bmp32_xrgb.bmp",
               bmp(32, 3, kHeight, Le32(0xFF0000) + Le32(0xFF00) + Le32(0xFF),
                   BmpRows(Mixed, 32, false, [](int i) { return Le32(Colour(i)); })),
               Mixed});
  c.push_back({"bmp8.bmp", bmp(8, 0, kHeight, BmpTable(8), BmpRows(Mixed, 8, false, Byte)), Mixed});
  c.push_back({"bmp4.bmp", bmp(4, 0, kHeight, BmpTable(4), BmpRows(Mixed, 4, false, Byte)), Mixed});
  Case one_bit{"bmp1.bmp", bmp(1, 0, kHeight, BmpTable(1), BmpRows(TwoTone, 1, false, Byte)), TwoTone};
  one_bit.two_tone = true;
  c.push_back(one_bit);
  std::vector<std::vector<uint8_t>> banded(kHeight, std::vector<uint8_t>(kWidth));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) banded[y][x] = static_cast<uint8_t>(Banded(x, y));
  c.push_back({"bmp_rle8.bmp", bmp(8, 1, kHeight, BmpTable(8), testsupport::EncodeBmpRunLength(banded, false, 256)),
               Banded});
  c.push_back({"bmp_rle4.bmp", bmp(4, 2, kHeight, BmpTable(4), testsupport::EncodeBmpRunLength(banded, true, 256)),
               Banded});
  // TGA: true colour of 16, 24 and 32 bits, plain and run-length, in all four orders; colour maps of
  // 16 and 24 bits whose entries start at entry 1 or 0, plain and run-length.
  c.push_back({"tga24_bottom_up.tga", Tga(2, 0x00, 24, 0, 0, "", Joined(TgaItems(Mixed, 0x00, Bgr))), Mixed});
  c.push_back({"tga24_right_to_left.tga", Tga(2, 0x30, 24, 0, 0, "", Joined(TgaItems(Mixed, 0x30, Bgr))), Mixed});
  // 16 bits with the attribute bit set, which is no alpha.
  c.push_back({"tga16_bottom_up.tga",
               Tga(2, 0x00, 16, 0, 0, "", Joined(TgaItems(Mixed, 0x00, [](int i) { return Le16(0x8000 | X1R5G5B5(i)); }))),
               Mixed, false, Sixteen::kX1R5G5B5});
  c.push_back({"tga32_rle_top_down.tga", Tga(10, 0x20, 32, 0, 0, "", TgaRunLength(TgaItems(Banded, 0x20, Bgra)), true),
               Banded});
  c.push_back({"tga32_rle_mirrored.tga", Tga(10, 0x10, 32, 0, 0, "", TgaRunLength(TgaItems(Banded, 0x10, Bgra))),
               Banded});
  std::string map16, map24;
  for (int i = 1; i <= 7; ++i) map16 += Le16(X1R5G5B5(i));
  for (int i = 0; i <= 7; ++i) map24 += i == 0 ? std::string(3, '\0') : Bgr(i);
  c.push_back({"tga_mapped16_rle.tga",
               Tga(9, 0x10, 8, 16, 1, map16, TgaRunLength(TgaItems(Banded, 0x10, Byte))), Banded, false,
               Sixteen::kX1R5G5B5});
  c.push_back({"tga_mapped24.tga", Tga(1, 0x20, 8, 24, 0, map24, Joined(TgaItems(Mixed, 0x20, Byte))), Mixed});
  // The raw formats.
  c.push_back({"raw8.bgra", BgraRaw(false), Mixed});
  c.push_back({"raw16.bgra", BgraRaw(true), Mixed});
  c.push_back({"xrgb.dbim", DbimXrgb(36), Mixed});
  // Interlaced PNG, which the decoding library reads: colour of 8 bits a sample, colour with
  // alpha of 16 bits a sample (their high bytes taken), and a 4-bit palette whose transparency
  // table covers entry 0 alone (the entries past it are opaque).
  // TIFF in strips of two rows, the last strip one row.
  c.push_back({"png_interlaced_rgb.png",
               InterlacedPng(8, 2, Adam7Rows(24, [](int x, int y) { return Colour(Mixed(x, y)); }), "", ""), Mixed});
  c.push_back({"png_interlaced_rgba16.png",
               InterlacedPng(16, 6, Adam7Rows(64, [](int x, int y) { return Colour(Banded(x, y)); }), "", ""), Banded});
  std::string palette;
  for (int i = 0; i <= 7; ++i) palette += i == 0 ? std::string(3, '\0') : Byte(Red(i)) + Byte(Green(i)) + Byte(Blue(i));
  c.push_back({"png_interlaced_palette4.png",
               InterlacedPng(4, 3, Adam7Rows(4, [](int x, int y) { return static_cast<uint32_t>(Banded(x, y)); }),
                             palette, std::string(1, '\0')),
               Banded});
  c.push_back({"tiff_strips.tif", StripedTiff(2), Mixed});
  // Hostile files: run-length data of five bytes under a header of 8,191 x 8,193 pixels of 32
  // bits (256 MiB), and the same header with plain pixels that are not there.
  testsupport::TgaLayout huge;
  huge.image_type = 10;
  huge.width = 8191;
  huge.height = 8193;
  huge.pixel_bits = 32;
  huge.descriptor = 0x20;
  c.push_back({"huge_rle.tga", testsupport::BuildTga(huge, "", std::string("\xFF\x01\x02\x03\x04", 5)), nullptr});
  huge.image_type = 2;
  c.push_back({"huge_plain.tga", testsupport::BuildTga(huge, "", std::string(64, '\x10')), nullptr});
  c.push_back({"huge.bgra", "BGRA" + Le32(0x08080808) + Le32(8191) + Le32(8193) + std::string(64, '\x10'), nullptr});
  return c;
}

// Where case i stands: 16 to a row, 16 pixels apart across and 12 down, from (4, 4).
int PlaceX(size_t i) { return 4 + 16 * static_cast<int>(i % 16); }
int PlaceY(size_t i) { return 4 + 12 * static_cast<int>(i / 16); }

testsupport::GameFolderContent TableGame(const std::vector<Case>& cases) {
  testsupport::CommandListBuilder b;
  for (size_t i = 0; i < cases.size(); ++i)
    b.Command(150, ostel_program::ShowPictureFile(static_cast<int32_t>(i + 1), PlaceX(i), PlaceY(i)),
              {std::string("Picture/") + cases[i].name});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  for (const Case& c : cases) content.extra_files.emplace_back(std::string("Picture/") + c.name, c.file);
  return content;
}

uint32_t PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(frame[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8 | static_cast<uint8_t>(frame[at + 2]);
}

int Occurrences(const std::string& log, const std::string& text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

TEST(RasterPictureTable, EachRendererShowsEachLayoutInItsOwnOrderAndRefusesHostileFiles) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const std::vector<Case> cases = Cases();
  ASSERT_LE(PlaceY(cases.size() - 1) + kHeight + 1, kScreenHeight);
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), TableGame(cases));
  for (const char* renderer : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(renderer);
    const ostel_program::ProgramRun run =
        ostel_program::PlayCapturing(folder, renderer, renderer, {kCapturedFrame}, kCapturedFrame + 2);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / renderer, kCapturedFrame);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
    const std::string error_log = folder.Read("Game_ErrorLog.txt");
    std::filesystem::remove(folder.path() / "Game_ErrorLog.txt");
    std::filesystem::remove(folder.path() / "Log.txt");
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const std::string load_error =
          std::string("Data/Picture/") + c.name + " を読み込みましたが画像データにできませんでした。";
      EXPECT_EQ(Occurrences(error_log, load_error), c.index == nullptr ? 1 : 0);
      // The picture's pixels, and the ring right of and below it the background.
      int wrong = 0;
      for (int y = 0; y <= kHeight; ++y)
        for (int x = 0; x <= kWidth; ++x) {
          uint32_t want = kBackground;
          if (c.index != nullptr && x < kWidth && y < kHeight) {
            const int index = c.index(x, y);
            want = Shown(c, std::string(renderer) == "software", c.two_tone ? kTwoToneColours[index] : index);
          }
          const uint32_t got = PixelAt(frame, PlaceX(i) + x, PlaceY(i) + y);
          if (got != want && ++wrong <= 2) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace raster_picture_table_test
