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
// pixels.
std::string DxtLevels(const char* code, int w, int h, int levels, int faces = 1) {
  std::string data;
  for (int face = 0; face < faces; ++face) {
    int lw = levels > 1 ? (w + 3) & ~3 : w, lh = levels > 1 ? (h + 3) & ~3 : h;
    for (int k = 0; k < std::max(levels, 1); ++k) {
      data += testsupport::DxtSolidLevel(code, lw, lh, kLevel565[faces > 1 ? face : Capped(k)]);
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
        data += testsupport::Le32(0xFF000000u | kLevelRgb[faces > 1 ? face : Capped(k)]);
  return data;
}

// A DDS file: a DXT code or (null) 32-bit ARGB, the level count its header claims (0: none),
// a cube map with the face bits given.
std::string Dds(const char* code, int w, int h, uint32_t claimed, const std::string& data, bool cube = false,
                uint32_t faces = 0xFC00) {
  testsupport::DdsLayout layout;
  layout.four_cc = code;
  layout.width = static_cast<uint32_t>(w);
  layout.height = static_cast<uint32_t>(h);
  layout.mip_count = claimed;
  layout.cube = cube;
  layout.cube_faces = faces;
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
  return c;
}

// Where case i stands: 7 to a row, its full-size picture above its shrunk one.
struct Place {
  int x, y, shrunk_y;
};
Place PlaceOf(size_t i) {
  const int column = static_cast<int>(i % 7), row = static_cast<int>(i / 7);
  const int x = 4 + 88 * column, y = 4 + 118 * row;
  return {x, y, y + 70};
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
    const Place p = PlaceOf(i);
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

// How many times the game's error log reports that the file did not load.
int LoadErrors(const std::string& error_log, const std::string& name) {
  const std::string report = "Data/Picture/" + name + ".dds を読み込みましたが画像データにできませんでした。";
  int count = 0;
  for (size_t at = error_log.find(report); at != std::string::npos; at = error_log.find(report, at + 1)) ++count;
  return count;
}

// Each renderer, started once, shows or refuses each row's picture as the row says; the older
// device's frame is the newer one's, pixel for pixel. Colours are held exactly: every picture is
// one colour whose channels are all or nothing, and each level is drawn from one level, never
// blended with another.
TEST(DdsPictureTable, EachRendererShowsOrRefusesEachPictureAsItsRowSays) {
  if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  const std::vector<Case> cases = Cases();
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
    const std::string renderer_name = renderer;
    if (renderer_name != "software") device_frames[renderer_name == "d3d9" ? 1 : 0] = frame;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.name);
      const Shows& shows = renderer_name == "software" ? c.software : renderer_name == "d3d11" ? c.newer : c.older;
      const Place p = PlaceOf(i);
      EXPECT_EQ(LoadErrors(error_log, c.name), shows.refused ? 2 : 0);
      const auto background = [](int, int) { return kBackground; };
      if (shows.refused) {
        EXPECT_EQ(WrongPixels(frame, p.x, p.y, p.x + c.width + 1, p.y + c.height + 1, background, "full"), 0);
        continue;
      }
      // At full size the picture covers exactly its own pixels.
      const auto full = [&](int, int y) { return c.holes && (y - p.y) % 4 >= 2 ? kBackground : shows.full; };
      EXPECT_EQ(WrongPixels(frame, p.x, p.y, p.x + c.width, p.y + c.height, full, "full"), 0);
      EXPECT_EQ(WrongPixels(frame, p.x + c.width, p.y, p.x + c.width + 1, p.y + c.height + 1, background, "right"), 0);
      EXPECT_EQ(WrongPixels(frame, p.x, p.y + c.height, p.x + c.width, p.y + c.height + 1, background, "below"), 0);
      // Shrunk, a pixel in from its edges, where the filter reaches past the picture.
      const int w = c.width * c.zoom_x / 100, h = c.height * c.zoom_y / 100;
      const auto shrunk = [&](int, int y) {
        return c.holes && (y - p.shrunk_y) % 2 == 1 ? kBackground : shows.shrunk;
      };
      EXPECT_EQ(WrongPixels(frame, p.x + 1, p.shrunk_y + 1, p.x + w - 1, p.shrunk_y + h - 1, shrunk, "shrunk"), 0);
    }
  }
  const ostel_program::FrameDeparture d = ostel_program::CompareFrames(device_frames[1], device_frames[0], 0, false);
  EXPECT_EQ(d.pixels, 0) << "first at " << d.first_x << "," << d.first_y;
}

}  // namespace dds_picture_table_test
