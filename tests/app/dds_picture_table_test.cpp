// A table of DDS pictures, well made and hostile, shown by one writer-made game at full size and
// shrunk, played by the built program once on each renderer (software, the newer device, the
// older device). Each row says beside the picture what each renderer does with it: refuses it
// (the load error in the game's error log, nothing drawn where it would stand), or shows it in
// one colour at full size and in one colour shrunk. Every level of a file is a colour of its
// own (level 0 red, 1 green, 2 blue, ...), so the shrunk picture names the level a device
// sampled: at 30 % the nearest level is level 2 (1.74 levels down). The software renderer
// draws level 0 at every scale and makes no cube-map graph; the two devices show the same
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace dds_picture_table_test {

constexpr int kCapturedFrame = 30;
constexpr int kScreenWidth = 640, kScreenHeight = 480;

// The colour of level k (and of face k of a cube map) as R5G6B5 and as 0xRRGGBB: every channel
// all or nothing, so that each decoder widens it to exactly 0 or 255. Levels past the seventh
// (a 64 x 64 picture has seven) are black.
constexpr uint16_t kLevel565[8] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF, 0x0000};
constexpr uint32_t kLevelRgb[8] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0x000000};
constexpr uint32_t kRed = kLevelRgb[0], kGreen = kLevelRgb[1], kBlue = kLevelRgb[2];
// Where no picture is drawn the map shows black.
constexpr uint32_t kBackground = 0x000000;

int Capped(int k) { return k < 7 ? k : 7; }

// `levels` levels of w x h (each halving, never below 1), each all its level's colour, for each
// of `faces` faces (a cube map's faces each their face's colour): blocks of a DXT code, whose
// levels halve from the size rounded up to whole blocks as a DDS file holds them, or 32-bit
// pixels. A cube map with levels has its first face's levels each its level's colour and the
// other faces white, so that the picture names both the face and the level a device sampled.
int ColourIndex(int face, int faces, int k, int levels) {
  if (faces == 1) return Capped(k);
  if (levels <= 1) return face;
  return face == 0 ? Capped(k) : 6;
}

std::string DxtLevels(const char* code, int w, int h, int levels, int faces = 1) {
  std::string data;
  for (int face = 0; face < faces; ++face) {
    int lw = levels > 1 ? (w + 3) & ~3 : w, lh = levels > 1 ? (h + 3) & ~3 : h;
    for (int k = 0; k < std::max(levels, 1); ++k) {
      data += testsupport::DxtSolidLevel(code, lw, lh, kLevel565[ColourIndex(face, faces, k, levels)]);
      lw = std::max(1, lw / 2);
      lh = std::max(1, lh / 2);
    }
  }
  return data;
}

std::string PlainLevels(int w, int h, int levels, int faces = 1) {
  std::string data;
  for (int face = 0; face < faces; ++face)
    for (int k = 0; k < std::max(levels, 1); ++k)
      for (int i = 0; i < std::max(1, w >> k) * std::max(1, h >> k); ++i)
        data += testsupport::Le32(0xFF000000u | kLevelRgb[ColourIndex(face, faces, k, levels)]);
  return data;
}

// One 32-bit level of w x h in red whose rows lie `pitch` bytes apart, the bytes between rows
// green pixels that must never be drawn.
std::string PlainRowsAtPitch(int w, int h, int pitch) {
  std::string data;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) data += testsupport::Le32(0xFF000000u | kRed);
    for (int x = w * 4; x < pitch; x += 4) data += testsupport::Le32(0xFF000000u | kGreen);
  }
  return data;
}

// A 4 x 4 block of BC7 in one opaque colour 0xRRGGBB whose channels are all or nothing: mode 5
// (the mode bits 000001), no rotation, both colour ends the colour in 7 bits (127, which widens
// to 255, or 0), both alpha ends 255, and every index 0.
std::string Bc7SolidBlock(uint32_t rgb) {
  uint8_t block[16] = {};
  auto put = [&](int at, int bits, uint32_t value) {
    for (int i = 0; i < bits; ++i)
      if ((value >> i) & 1) block[(at + i) / 8] = static_cast<uint8_t>(block[(at + i) / 8] | 1 << ((at + i) % 8));
  };
  put(0, 6, 0x20);
  for (int channel = 0; channel < 3; ++channel) {
    const uint32_t end = (rgb >> (16 - 8 * channel) & 0xFF) != 0 ? 127 : 0;
    put(8 + 14 * channel, 7, end);
    put(15 + 14 * channel, 7, end);
  }
  put(50, 8, 255);
  put(58, 8, 255);
  return std::string(reinterpret_cast<const char*>(block), 16);
}

// The extension header of a "DX10" file for a DXGI format: a plain 2D texture.
std::string Dx10Header(uint32_t dxgi_format) {
  return testsupport::Le32(dxgi_format) + testsupport::Le32(3) + testsupport::Le32(0) + testsupport::Le32(1) +
         testsupport::Le32(0);
}

// `levels` levels of w x h in BC7 blocks, each all its level's colour (levels halve from the size
// rounded up to whole blocks), after the extension header of `dxgi_format`.
std::string Bc7Levels(uint32_t dxgi_format, int w, int h, int levels) {
  std::string data = Dx10Header(dxgi_format);
  int lw = levels > 1 ? (w + 3) & ~3 : w, lh = levels > 1 ? (h + 3) & ~3 : h;
  for (int k = 0; k < std::max(levels, 1); ++k) {
    for (int i = 0; i < (lw + 3) / 4 * ((lh + 3) / 4); ++i) data += Bc7SolidBlock(kLevelRgb[Capped(k)]);
    lw = std::max(1, lw / 2);
    lh = std::max(1, lh / 2);
  }
  return data;
}

// A DDS file: a DXT code or (null) 32-bit ARGB, the level count its header claims (0: none),
// a cube map with the face bits given, the pitch its header states (-1: none).
std::string Dds(const char* code, int w, int h, uint32_t claimed, const std::string& data, bool cube = false,
                uint32_t faces = 0xFC00, int64_t pitch = -1) {
  testsupport::DdsLayout layout;
  layout.four_cc = code;
  layout.width = static_cast<uint32_t>(w);
  layout.height = static_cast<uint32_t>(h);
  layout.mip_count = claimed;
  layout.cube = cube;
  layout.cube_faces = faces;
  layout.pitch = pitch;
  return testsupport::BuildDds(layout, data);
}

// A 64 x 64 DXT1 picture with holes: in every block the top two rows are red and the bottom two
// the three-colour mode's transparent colour (index 3), so the map shows through every other
// pair of rows. It is shrunk to half, where every texel row a pixel's centre could fall on the
// edge of lies inside a pair: a point sample there is the same texel colour either side.
std::string Dxt1WithHoles() {
  const std::string block = testsupport::Le16(0xF800) + testsupport::Le16(0xF800) + std::string(2, '\0') +
                            std::string(2, '\xFF');
  std::string data;
  for (int i = 0; i < 16 * 16; ++i) data += block;
  return Dds("DXT1", 64, 64, 0, data);
}

// What a renderer does with a picture: refuses it, or shows it in one colour at full size and one
// colour shrunk; the holes picture in that colour and the background by turns, of two rows at
// full size and of one at half.
struct Shows {
  bool refused;
  uint32_t full, shrunk;
};
constexpr Shows kRefused{true, 0, 0};
constexpr Shows Colours(uint32_t full, uint32_t shrunk) { return Shows{false, full, shrunk}; }

struct Case {
  const char* name;
  std::string file;
  int width, height;
  int zoom_x, zoom_y;  // of the shrunk picture, in percent
  Shows software, newer, older;
  bool holes = false;
};

// The rows. The 64 x 1 pictures are shrunk across only and stretched down, so that they cover
// whole rows of pixels while the width still picks level 2. Columns 0 to 5 hold pictures up to
// 64 wide, column 6 the 100-wide ones.
std::vector<Case> Cases() {
  const Shows red = Colours(kRed, kRed), level2 = Colours(kRed, kBlue);
  std::vector<Case> c;
  // Block-compressed, one level and seven: the devices take the blocks as they are.
  c.push_back({"dxt1", Dds("DXT1", 64, 64, 0, DxtLevels("DXT1", 64, 64, 1)), 64, 64, 30, 30, red, red, red});
  c.push_back({"dxt3", Dds("DXT3", 64, 64, 0, DxtLevels("DXT3", 64, 64, 1)), 64, 64, 30, 30, red, red, red});
  c.push_back({"dxt5", Dds("DXT5", 64, 64, 0, DxtLevels("DXT5", 64, 64, 1)), 64, 64, 30, 30, red, red, red});
  c.push_back({"dxt1_levels", Dds("DXT1", 64, 64, 7, DxtLevels("DXT1", 64, 64, 7)), 64, 64, 30, 30, red, level2, level2});
  c.push_back({"dxt3_levels", Dds("DXT3", 64, 64, 7, DxtLevels("DXT3", 64, 64, 7)), 64, 64, 30, 30, red, level2, level2});
  c.push_back({"dxt5_levels", Dds("DXT5", 64, 64, 7, DxtLevels("DXT5", 64, 64, 7)), 64, 64, 30, 30, red, level2, level2});
  // 100 x 60 with levels: level 2 is 25 x 15, a partial block at its right and bottom.
  c.push_back({"dxt5_100x60_levels", Dds("DXT5", 100, 60, 7, DxtLevels("DXT5", 100, 60, 7)), 100, 60, 30, 30, red,
               level2, level2});
  // Level counts that lie: more than the file holds (it ends after the seventh, the last
  // there is), more than any 64 x 64 picture has with the levels all there, and fewer than the
  // file holds (two: the shrunk picture takes level 1, the smallest it has).
  c.push_back({"plain_claims_32", Dds(nullptr, 64, 64, 32, PlainLevels(64, 64, 7)), 64, 64, 30, 30, red, level2, level2});
  c.push_back({"plain_holds_32", Dds(nullptr, 64, 64, 32, PlainLevels(64, 64, 32)), 64, 64, 30, 30, red, level2, level2});
  c.push_back({"plain_claims_2", Dds(nullptr, 64, 64, 2, PlainLevels(64, 64, 7)), 64, 64, 30, 30, red,
               Colours(kRed, kGreen), Colours(kRed, kGreen)});
  c.push_back({"dxt1_claims_32", Dds("DXT1", 64, 64, 32, DxtLevels("DXT1", 64, 64, 7)), 64, 64, 30, 30, red, level2,
               level2});
  c.push_back({"dxt5_claims_1000", Dds("DXT5", 64, 64, 1000, DxtLevels("DXT5", 64, 64, 7)), 64, 64, 30, 30, red,
               level2, level2});
  c.push_back({"dxt1_claims_2", Dds("DXT1", 64, 64, 2, DxtLevels("DXT1", 64, 64, 7)), 64, 64, 30, 30, red,
               Colours(kRed, kGreen), Colours(kRed, kGreen)});
  c.push_back({"plain_100x60_levels", Dds(nullptr, 100, 60, 7, PlainLevels(100, 60, 7)), 100, 60, 30, 30, red, level2,
               level2});
  c.push_back({"dxt5_holds_32", Dds("DXT5", 64, 64, 32, DxtLevels("DXT5", 64, 64, 32)), 64, 64, 30, 30, red, level2,
               level2});
  // 64 x 1 with its seven levels, 64 to 1 across.
  c.push_back({"plain_64x1_levels", Dds(nullptr, 64, 1, 7, PlainLevels(64, 1, 7)), 64, 1, 30, 400, red, level2, level2});
  c.push_back({"dxt5_64x1_levels", Dds("DXT5", 64, 1, 7, DxtLevels("DXT5", 64, 1, 7)), 64, 1, 30, 400, red, level2,
               level2});
  // Odd sizes: the last block of each row and column only partly inside the picture.
  c.push_back({"dxt1_63x47", Dds("DXT1", 63, 47, 0, DxtLevels("DXT1", 63, 47, 1)), 63, 47, 30, 30, red, red, red});
  c.push_back({"dxt1_63x47_levels", Dds("DXT1", 63, 47, 7, DxtLevels("DXT1", 63, 47, 7)), 63, 47, 30, 30, red, level2,
               level2});
  c.push_back({"plain_63x47_levels", Dds(nullptr, 63, 47, 6, PlainLevels(63, 47, 6)), 63, 47, 30, 30, red, level2,
               level2});
  // A 4 x 4 DXT5 whose header claims 32 levels, all there (one block each), magnified.
  c.push_back({"dxt5_4x4_holds_32", Dds("DXT5", 4, 4, 32, DxtLevels("DXT5", 4, 4, 32)), 4, 4, 800, 800, red, red, red});
  // Cube maps: the devices show face 0 (red), the software renderer makes no cube-map graph;
  // without all six face bits the file is one plain picture, its first face; faces that are
  // not square make no cube texture on either device.
  c.push_back({"cube", Dds(nullptr, 32, 32, 0, PlainLevels(32, 32, 1, 6), true), 32, 32, 30, 30, kRefused, red, red});
  c.push_back({"cube_dxt1", Dds("DXT1", 32, 32, 0, DxtLevels("DXT1", 32, 32, 1, 6), true), 32, 32, 30, 30, kRefused, red,
               red});
  c.push_back({"cube_faces_missing", Dds(nullptr, 32, 32, 0, PlainLevels(32, 32, 1, 6), true, 0x3C00), 32, 32, 30, 30,
               red, red, red});
  c.push_back({"cube_64x32", Dds(nullptr, 64, 32, 0, PlainLevels(64, 32, 1, 6), true), 64, 32, 30, 30, kRefused,
               kRefused, kRefused});
  // Files cut short in their pixels.
  c.push_back({"cut_plain", Dds(nullptr, 64, 64, 0, PlainLevels(64, 64, 1).substr(0, 8000)), 64, 64, 30, 30, kRefused,
               kRefused, kRefused});
  c.push_back({"cut_dxt5", Dds("DXT5", 64, 64, 0, DxtLevels("DXT5", 64, 64, 1).substr(0, 2000)), 64, 64, 30, 30,
               kRefused, kRefused, kRefused});
  Case holes{"dxt1_holes", Dxt1WithHoles(), 64, 64, 50, 50, red, red, red};
  holes.holes = true;
  c.push_back(holes);
  // Pitches in the header that are not the rows' of a file with levels, whose levels lie packed
  // one after another: the pitch is that of the packed rows, whatever the header says. One level
  // is read at its header's pitch, the bytes past each row's pixels never drawn.
  const std::string levels7 = PlainLevels(64, 64, 7);
  c.push_back({"pitch_65536_levels", Dds(nullptr, 64, 64, 7, levels7, false, 0xFC00, 65536), 64, 64, 30, 30, red,
               level2, level2});
  c.push_back({"pitch_7ffffff0_levels", Dds(nullptr, 64, 64, 7, levels7, false, 0xFC00, 0x7FFFFFF0), 64, 64, 30, 30,
               red, level2, level2});
  c.push_back({"pitch_0_levels", Dds(nullptr, 64, 64, 7, levels7, false, 0xFC00, 0), 64, 64, 30, 30, red, level2,
               level2});
  c.push_back({"pitch_narrow_levels", Dds(nullptr, 64, 64, 7, levels7, false, 0xFC00, 4), 64, 64, 30, 30, red, level2,
               level2});
  c.push_back({"pitch_wider_one_level", Dds(nullptr, 63, 47, 0, PlainRowsAtPitch(63, 47, 260), false, 0xFC00, 260), 63,
               47, 30, 30, red, red, red});
  // Cube maps with levels: the devices show face 0 (red) at full size and its level 2 (blue)
  // shrunk, as a picture with levels.
  c.push_back({"cube_levels", Dds(nullptr, 32, 32, 6, PlainLevels(32, 32, 6, 6), true), 32, 32, 30, 30, kRefused,
               level2, level2});
  c.push_back({"cube_dxt1_levels", Dds("DXT1", 32, 32, 6, DxtLevels("DXT1", 32, 32, 6, 6), true), 32, 32, 30, 30,
               kRefused, level2, level2});
  return c;
}

// Pictures of BC7 blocks, which only the newer device takes as they are: nothing here decodes
// them, so the software renderer and the older device refuse the picture, saying why.
std::vector<Case> Bc7Cases() {
  const Shows red = Colours(kRed, kRed), level2 = Colours(kRed, kBlue);
  std::vector<Case> c;
  c.push_back({"bc7", Dds("DX10", 64, 64, 0, Bc7Levels(98, 64, 64, 1)), 64, 64, 30, 30, kRefused, red, kRefused});
  c.push_back({"bc7_srgb_63x47", Dds("DX10", 63, 47, 0, Bc7Levels(99, 63, 47, 1)), 63, 47, 30, 30, kRefused, red,
               kRefused});
  c.push_back({"bc7_levels", Dds("DX10", 64, 64, 7, Bc7Levels(98, 64, 64, 7)), 64, 64, 30, 30, kRefused, level2,
               kRefused});
  c.push_back({"bc7_63x47_levels", Dds("DX10", 63, 47, 7, Bc7Levels(98, 63, 47, 7)), 63, 47, 30, 30, kRefused, level2,
               kRefused});
  return c;
}

// The size of a case's shrunk picture: the picture command's corners are whole pixels, the
// zoomed size cut down to one.
int ShrunkWidth(const Case& c) { return c.width * c.zoom_x / 100; }
int ShrunkHeight(const Case& c) { return c.height * c.zoom_y / 100; }

// Where case i stands: 7 to a row, its full-size picture above its shrunk one, each with a ring
// of background below and to its right; a row as tall as its tallest pictures.
struct Place {
  int x, y, shrunk_y;
};
Place PlaceOf(const std::vector<Case>& cases, size_t i) {
  int y = 4;
  for (size_t row_start = 0; row_start < cases.size(); row_start += 7) {
    int tallest = 0, tallest_shrunk = 0;
    for (size_t k = row_start; k < std::min(row_start + 7, cases.size()); ++k) {
      tallest = std::max(tallest, cases[k].height);
      tallest_shrunk = std::max(tallest_shrunk, ShrunkHeight(cases[k]));
    }
    if (i < row_start + 7) return {4 + 88 * static_cast<int>(i - row_start), y, y + tallest + 2};
    y += tallest + 2 + tallest_shrunk + 2;
  }
  return {0, 0, 0};
}

// The picture command showing a file at (x, y) zoomed across and down apart.
std::vector<int32_t> ShowZoomed(int32_t number, int32_t x, int32_t y, int32_t zoom_x, int32_t zoom_y) {
  std::vector<int32_t> arguments = ostel_program::ShowPictureFile(number, x, y, 0, zoom_x);
  arguments[0] |= 3 << 20;  // zoom across from the zoom argument, down from the last
  arguments.resize(19, 0);
  arguments[18] = zoom_y;
  return arguments;
}

testsupport::GameFolderContent TableGame(const std::vector<Case>& cases) {
  testsupport::CommandListBuilder b;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Place p = PlaceOf(cases, i);
    const std::string file = std::string("Picture/") + cases[i].name + ".dds";
    b.Command(150, ShowZoomed(static_cast<int32_t>(2 * i + 1), p.x, p.y, 100, 100), {file});
    b.Command(150, ShowZoomed(static_cast<int32_t>(2 * i + 2), p.x, p.shrunk_y, cases[i].zoom_x, cases[i].zoom_y),
              {file});
  }
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  for (const Case& c : cases) content.extra_files.emplace_back(std::string("Picture/") + c.name + ".dds", c.file);
  return content;
}

uint32_t PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kScreenWidth + static_cast<size_t>(x)) * 4;
  return static_cast<uint32_t>(static_cast<uint8_t>(frame[at])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(frame[at + 1])) << 8 | static_cast<uint8_t>(frame[at + 2]);
}

// How many pixels of the rectangle are not the colour `expected(x, y)` gives, reporting the
// first few.
template <class Expected>
int WrongPixels(const std::string& frame, int left, int top, int right, int bottom, const Expected& expected,
                const char* part) {
  int wrong = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, kScreenHeight); ++y)
    for (int x = std::max(left, 0); x < std::min(right, kScreenWidth); ++x) {
      const uint32_t got = PixelAt(frame, x, y), want = expected(x, y);
      if (got != want && ++wrong <= 2)
        ADD_FAILURE() << part << " at " << x << "," << y << ": " << std::hex << got << " not " << want;
    }
  return wrong;
}

// How many times `text` stands in `log`.
int Occurrences(const std::string& log, const std::string& text) {
  int count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

// How many times the game's error log reports that the file did not load.
int LoadErrors(const std::string& error_log, const std::string& name) {
  return Occurrences(error_log, "Data/Picture/" + name + ".dds を読み込みましたが画像データにできませんでした。");
}

// Each renderer, started once, shows or refuses each row's picture as the row says; the older
// device's frame is the newer one's, pixel for pixel. Colours are held exactly: every picture is
// one colour whose channels are all or nothing, and each level is drawn from one level, never
// blended with another.
void ExpectEachRendererShowsOrRefusesEachPictureAsItsRowSays(const std::vector<Case>& cases) {
  // Every picture and its ring lie on the screen, apart from each other.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Place p = PlaceOf(cases, i);
    ASSERT_LE(p.x + std::max(cases[i].width, ShrunkWidth(cases[i])) + 1, i % 7 == 6 ? kScreenWidth : p.x + 88);
    ASSERT_LE(p.shrunk_y + ShrunkHeight(cases[i]) + 1, kScreenHeight) << cases[i].name;
  }
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), TableGame(cases));
  std::string device_frames[2];
  for (const char* renderer : {"software", "d3d11", "d3d9"}) {
    SCOPED_TRACE(renderer);
    const ostel_program::ProgramRun run =
        ostel_program::PlayCapturing(folder, renderer, renderer, {kCapturedFrame}, kCapturedFrame + 2);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string frame = ostel_program::ReadCapturedFrame(folder.path() / renderer, kCapturedFrame);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight * 4);
    const std::string error_log = folder.Read("Game_ErrorLog.txt");
    std::filesystem::remove(folder.path() / "Game_ErrorLog.txt");
    // The software renderer and the older device log a picture they refuse for its BC7 blocks
    // with that cause, once for each of the picture's two loads; no refusal here blames the
    // memory or the texture's format.
    const std::string log = folder.Read("Log.txt");
    std::filesystem::remove(folder.path() / "Log.txt");
    const std::string renderer_name = renderer;
    int bc7_refusals = 0;
    for (const Case& c : cases) {
      const bool refused = renderer_name == "software" ? c.software.refused
                           : renderer_name == "d3d9"   ? c.older.refused
                                                       : false;
      if (refused && std::string(c.name).rfind("bc7", 0) == 0) bc7_refusals += 2;
    }
    EXPECT_EQ(Occurrences(log, "BC7 形式の圧縮イメージは展開できません"), bc7_refusals) << log;
    EXPECT_EQ(Occurrences(log, "標準イメージ用のメモリ確保に失敗しました"), 0) << log;
    EXPECT_EQ(Occurrences(log, "DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません"), 0) << log;
    if (renderer_name != "software") device_frames[renderer_name == "d3d9" ? 1 : 0] = frame;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const Shows& shows = renderer_name == "software" ? c.software : renderer_name == "d3d11" ? c.newer : c.older;
      const Place p = PlaceOf(cases, i);
      EXPECT_EQ(LoadErrors(error_log, c.name), shows.refused ? 2 : 0);
      // Each picture covers exactly its own pixels, every one of them its colour (edges and
      // corners too: a picture is one colour, which every sample of a level gives wherever it
      // falls), and the ring right of and below it is the background.
      const int w = ShrunkWidth(c), h = ShrunkHeight(c);
      const auto full = [&](int x, int y) {
        if (shows.refused || x >= p.x + c.width || y >= p.y + c.height) return kBackground;
        return c.holes && (y - p.y) % 4 >= 2 ? kBackground : shows.full;
      };
      EXPECT_EQ(WrongPixels(frame, p.x, p.y, p.x + c.width + 1, p.y + c.height + 1, full, "full"), 0);
      // Shrunk, pixel j of a row takes the texel its centre falls on, (j + 0.5) x width / w; the
      // holes picture at half size puts every centre on the line between two texel rows of one
      // pair, both of the pair's colour.
      const auto shrunk = [&](int x, int y) {
        if (shows.refused || x >= p.x + w || y >= p.shrunk_y + h) return kBackground;
        return c.holes && (y - p.shrunk_y) % 2 == 1 ? kBackground : shows.shrunk;
      };
      EXPECT_EQ(WrongPixels(frame, p.x, p.shrunk_y, p.x + w + 1, p.shrunk_y + h + 1, shrunk, "shrunk"), 0);
    }
  }
  // Where every row shows the same on both devices, so do their frames.
  bool devices_agree = true;
  for (const Case& c : cases)
    devices_agree = devices_agree && c.newer.refused == c.older.refused && c.newer.full == c.older.full &&
                    c.newer.shrunk == c.older.shrunk;
  if (!devices_agree) return;
  const ostel_program::FrameDeparture d = ostel_program::CompareFrames(device_frames[1], device_frames[0], 0, false);
  EXPECT_EQ(d.pixels, 0) << "first at " << d.first_x << "," << d.first_y;
}

TEST(DdsPictureTable, EachRendererShowsOrRefusesEachPictureAsItsRowSays) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  ExpectEachRendererShowsOrRefusesEachPictureAsItsRowSays(Cases());
}

TEST(DdsPictureTable, BlocksOfBc7ShowOnTheNewerDeviceAndAreRefusedWithTheirCauseElsewhere) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  ExpectEachRendererShowsOrRefusesEachPictureAsItsRowSays(Bc7Cases());
}

}  // namespace dds_picture_table_test
