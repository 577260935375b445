// The picture command in the built program on a writer-made game, on the software renderer and
// on each device (Direct3D 11, and the older Direct3D 9): pictures of solid colours shown, moved
// and erased by the command stand where the command puts them, in the colours its tint and
// opacity give, every pixel of each against a model of the screen within the rounding of a
// blend (two steps either way), and every edge on its pixel; and a thousand pictures at once.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace picture_commands_run_test {

constexpr int kCapturedFrame = 40;
constexpr int32_t kNeutral = 100 * 65536 + 100 * 256 + 100;

using Rgb = std::array<int, 3>;

// A picture file of one colour, `width` x `height` (odd sizes among them).
std::string Solid(int width, int height, Rgb rgb) {
  testsupport::RgbaPixels p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) {
    p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]),
                                   static_cast<uint8_t>(rgb[2]), 255});
  }
  return testsupport::BuildRgbaPng(p);
}

// 64 x 64: the left half green, the right half blue.
std::string Halves() {
  testsupport::RgbaPixels p;
  p.width = p.height = 64;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p.bytes.insert(p.bytes.end(), {0, static_cast<uint8_t>(x < 32 ? 255 : 0), static_cast<uint8_t>(x < 32 ? 0 : 255), 255});
  return testsupport::BuildRgbaPng(p);
}

// A region of the screen the model knows the colour of: [left, right) x [top, bottom).
struct Region {
  const char* what;
  int left, top, right, bottom;
  Rgb rgb;
};

// What the commands below put on the screen by frame 40.
const Region kModel[] = {
    // Picture 1, shown by a command too short to hold its zoom: at its own size, 41 x 21.
    {"red picture at its own size", 20, 20, 61, 41, Rgb{255, 0, 0}},
    // Picture 7 over it, white at opacity 128: half of each.
    {"white at opacity 128 over red", 30, 25, 51, 41, Rgb{255, 128, 128}},
    // Picture 2, anchored at its bottom-right corner (200, 100), red channel at tint 0: the
    // brightness 1 of 255 leaves 1.
    {"anchored bottom-right, red tinted away", 159, 79, 200, 100, Rgb{1, 255, 255}},
    // Picture 3, moved to (400, 60) at zoom 200 over ten frames: 42 x 42.
    {"moved and zoomed blue", 400, 60, 442, 102, Rgb{0, 0, 255}},
    // Picture 4, grey with the red channel at 200: the second, additive pass adds 254 / 255 of
    // the grey to red.
    {"grey with red doubled", 20, 200, 51, 231, Rgb{255, 128, 128}},
    // Picture 5, the cut rectangle (the first 16 columns: green) of the halves, placed by four
    // corners on (400, 200)-(464, 264).
    {"the cut of a picture placed by its corners", 400, 200, 464, 264, Rgb{0, 255, 0}},
    // Picture 8, 41 x 21 centred on (300, 300) and turned a quarter: its rectangle (279, 289)-
    // (320, 310) turns about its centre (299, 299), truncated, to 21 x 41.
    {"turned a quarter about its centre", 288, 279, 309, 320, Rgb{255, 160, 0}},
};

// The command's arguments after its code: option word, number, frames, cells across and down,
// cell, opacity, x, y, zoom, angle, text variable, tint, delay.
std::vector<int32_t> Show(int32_t word, int32_t number, int32_t x, int32_t y, int32_t opacity = 255,
                          int32_t tint = kNeutral, int32_t zoom = 100) {
  return {word, number, 0, 1, 1, 1, opacity, x, y, zoom, 0, 0, tint, 0};
}

testsupport::GameFolderContent Game() {
  testsupport::CommandListBuilder b;
  b.Command(150, {0, 1, 0, 1, 1, 1, 255, 20, 20}, {"Picture/red.png"});
  b.Command(150, Show(0x4000, 2, 200, 100, 255, 0 * 65536 + 100 * 256 + 100), {"Picture/white.png"});
  b.Command(150, Show(0, 3, 300, 20), {"Picture/blue.png"});
  b.Command(150, {1, 3, 10, 0, 0, 1, 255, 400, 60, 200, 0, 0, kNeutral, 0});
  b.Command(150, Show(0, 4, 20, 200, 255, 200 * 65536 + 100 * 256 + 100), {"Picture/grey.png"});
  b.Command(150, {0x04000000, 5, 0, 1, 1, 1, 255, 400, 200, 0, 0, 0, kNeutral, 0, 5, 0, 0, 0, 0, 464, 200, 400, 264,
                  464, 264},
            {"<CUT/X0-16/Y0-64>Picture/halves.png"});
  b.Command(150, Show(0, 6, 500, 300), {"Picture/magenta.png"});
  b.Command(150, {2, 6, 0});
  b.Command(150, Show(0, 7, 30, 25, 128), {"Picture/small_white.png"});
  b.Command(150, {0x1000, 8, 0, 1, 1, 1, 255, 300, 300, 100, 900, 0, kNeutral, 0}, {"Picture/orange.png"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files = {{"Picture/red.png", Solid(41, 21, {255, 0, 0})},
                         {"Picture/white.png", Solid(41, 21, {255, 255, 255})},
                         {"Picture/blue.png", Solid(21, 21, {0, 0, 255})},
                         {"Picture/grey.png", Solid(31, 31, {128, 128, 128})},
                         {"Picture/halves.png", Halves()},
                         {"Picture/magenta.png", Solid(21, 21, {255, 0, 255})},
                         {"Picture/small_white.png", Solid(21, 21, {255, 255, 255})},
                         {"Picture/orange.png", Solid(41, 21, {255, 160, 0})}};
  return content;
}

// A thousand pictures at once: one command each, each from a file of its own of an odd size and
// a colour of its own, laid out on a 40-column grid with a gap around each.
constexpr int kPictures = 1000;
constexpr int kColumns = 40, kCellWidth = 16, kCellHeight = 19;

struct PlacedPicture {
  int x, y, width, height;
  Rgb rgb;
};

// Picture n (1 to 1,000): its cell of the grid, a size from 3 x 2 to 15 x 18 (odd ones among
// them), and a colour whose red channel never falls below 64.
PlacedPicture PictureOf(int n) {
  const int cell = n - 1;
  return {cell % kColumns * kCellWidth, cell / kColumns * kCellHeight, 3 + n % 13, 2 + n % 17,
          {64 + (n * 37) % 192, (n * 91) % 256, (n * 53) % 256}};
}

std::string FileOf(int n) { return "Picture/p" + std::to_string(n) + ".png"; }

testsupport::GameFolderContent ThousandPicturesGame() {
  testsupport::CommandListBuilder b;
  for (int n = 1; n <= kPictures; ++n) {
    const PlacedPicture p = PictureOf(n);
    // Option word, number, frames, cells across and down, cell, opacity, x, y, zoom, angle,
    // text variable, tint, delay.
    b.Command(150, {0, n, 0, 1, 1, 1, 255, p.x, p.y, 100, 0, 0, kNeutral, 0}, {FileOf(n)});
  }
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  for (int n = 1; n <= kPictures; ++n) content.extra_files.push_back({FileOf(n), Solid(PictureOf(n).width, PictureOf(n).height, PictureOf(n).rgb)});
  return content;
}

Rgb PixelAt(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 4;
  return {static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[at + 1]), static_cast<uint8_t>(frame[at + 2])};
}

bool Near(const Rgb& a, const Rgb& b, int steps) {
  for (size_t c = 0; c < 3; ++c)
    if (std::abs(a[c] - b[c]) > steps) return false;
  return true;
}

// The region's pixels are its colour (where no later region lies over them); the pixels just
// outside each edge (where no other region lies) are not.
void ExpectRegion(const std::string& frame, const std::vector<Region>& model, const Region& r) {
  SCOPED_TRACE(r.what);
  int wrong = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      const bool covered = [&] {
        for (const Region& over : model)
          if (&over > &r && x >= over.left && x < over.right && y >= over.top && y < over.bottom) return true;
        return false;
      }();
      if (covered || Near(PixelAt(frame, x, y), r.rgb, 2)) continue;
      if (++wrong <= 3) {
        const Rgb got = PixelAt(frame, x, y);
        ADD_FAILURE() << x << "," << y << ": " << got[0] << "," << got[1] << "," << got[2];
      }
    }
  EXPECT_EQ(wrong, 0);
  const auto outside = [&](int x, int y) {
    for (const Region& other : model)
      if (&other != &r && x >= other.left - 1 && x <= other.right && y >= other.top - 1 && y <= other.bottom) return;
    EXPECT_FALSE(Near(PixelAt(frame, x, y), r.rgb, 2)) << "outside at " << x << "," << y;
  };
  for (int y = r.top + 1; y < r.bottom - 1; ++y) outside(r.left - 1, y), outside(r.right, y);
  for (int x = r.left + 1; x < r.right - 1; ++x) outside(x, r.top - 1), outside(x, r.bottom);
}

class PictureCommandsRun : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // Plays `content` in `folder` on the path of the case up to the captured frame: the run ends
  // with status 0 and reports nothing to the player; the frame's RGBA bytes (empty after a
  // failure, which is reported).
  std::string PlayToTheCapturedFrame(const testsupport::TempFolder& folder,
                                     const testsupport::GameFolderContent& content, const char* path = nullptr) {
    testsupport::WriteGameFolder(folder.path(), content);
    const ostel_program::ProgramRun run = ostel_program::PlayCapturing(
        folder, path != nullptr ? path : GetParam(), "frames", {kCapturedFrame}, kCapturedFrame + 2);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    std::string frame = ostel_program::ReadCapturedFrame(folder.path() / "frames", kCapturedFrame);
    if (run.exit_code != 0 || frame.size() != 640u * 480u * 4u) {
      ADD_FAILURE() << "no 640 x 480 capture of frame " << kCapturedFrame;
      frame.clear();
    }
    return frame;
  }
};

TEST_P(PictureCommandsRun, PicturesStandWhereTheCommandsPutThemInTheirColours) {
  const std::string graphics = GetParam();
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, Game());
  ASSERT_FALSE(frame.empty());
  const std::string log = folder.Read("Log.txt");
  EXPECT_EQ(log.find("D3D_FEATURE_LEVEL_11_0") != std::string::npos, graphics == "d3d11");
  EXPECT_EQ(log.find("IDirect3D9 オブジェクトを取得します.... 成功") != std::string::npos, graphics == "d3d9");
  const std::vector<Region> model(std::begin(kModel), std::end(kModel));
  for (const Region& r : model) ExpectRegion(frame, model, r);
  // The darkest tint is no black: a channel at 0 is offset by trunc((0 - 100) x 2.55) = -254
  // (2.55 is a little below itself as a double), the brightness is 1, and the white picture
  // keeps exactly 1 of 255 in its red, on every path.
  for (int y = 79; y < 100; ++y)
    for (int x = 159; x < 200; ++x) ASSERT_EQ(PixelAt(frame, x, y)[0], 1) << x << "," << y;
  // The erased picture left nothing of its magenta, and the moved one nothing at its start.
  for (int y = 300; y < 321; ++y)
    for (int x = 500; x < 521; ++x) ASSERT_FALSE(Near(PixelAt(frame, x, y), {255, 0, 255}, 2)) << x << "," << y;
  for (int y = 20; y < 41; ++y)
    for (int x = 300; x < 321; ++x) ASSERT_FALSE(Near(PixelAt(frame, x, y), {0, 0, 255}, 2)) << x << "," << y;
  // Nothing of the halves' blue right half: only the cut was drawn.
  for (int y = 200; y < 264; ++y)
    for (int x = 400; x < 464; ++x) ASSERT_FALSE(Near(PixelAt(frame, x, y), {0, 0, 255}, 60)) << x << "," << y;
}

// By the captured frame every one of the thousand stands at its place with its size, every pixel
// of it in its colour (opaque and untinted: no blend, so no rounding), and the column right of it
// and the row below it are not its colour.
TEST_P(PictureCommandsRun, AThousandPicturesEachStandAtItsPlaceInItsColour) {
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, ThousandPicturesGame());
  ASSERT_FALSE(frame.empty());
  int wrong_pictures = 0;
  for (int n = 1; n <= kPictures; ++n) {
    const PlacedPicture p = PictureOf(n);
    int wrong = 0;
    for (int y = p.y; y < p.y + p.height; ++y)
      for (int x = p.x; x < p.x + p.width; ++x) wrong += PixelAt(frame, x, y) != p.rgb ? 1 : 0;
    // The gap beside and below the picture is not its colour.
    for (int y = p.y; y < p.y + p.height; ++y) wrong += PixelAt(frame, p.x + p.width, y) == p.rgb ? 1 : 0;
    for (int x = p.x; x < p.x + p.width; ++x) wrong += PixelAt(frame, x, p.y + p.height) == p.rgb ? 1 : 0;
    if (wrong != 0 && ++wrong_pictures <= 5) {
      const Rgb got = PixelAt(frame, p.x, p.y);
      ADD_FAILURE() << "picture " << n << " at " << p.x << "," << p.y << " (" << p.width << " x " << p.height
                    << "): " << wrong << " pixels wrong; top-left " << got[0] << "," << got[1] << "," << got[2]
                    << " not " << p.rgb[0] << "," << p.rgb[1] << "," << p.rgb[2];
    }
  }
  EXPECT_EQ(wrong_pictures, 0);
}

// Map-linked pictures on a map 15 tiles of 32 wide that loops across a 640-pixel screen (the
// lower bound -(640 - 480) / 2 = -80): picture 1, 21 x 21 at map x -150, is drawn one map width
// on, at 330; picture 2, 41 x 21 centred on x -70 and turned a quarter, has the left edge of its
// rectangle at -91, past the bound, though its centre is not: it too is drawn a map width on,
// turned about (410, 299). Whatever the camera's scroll, the show adds it and the drawing takes
// it off again.
TEST_P(PictureCommandsRun, MapLinkedPicturesOnALoopingMapStandAMapWidthOnByTheirLeftEdge) {
  testsupport::CommandListBuilder b;
  b.Command(150, Show(0x02000000, 1, -150, 100), {"Picture/blue.png"});
  b.Command(150, {0x02001000, 2, 0, 1, 1, 1, 255, -70, 300, 100, 900, 0, kNeutral, 0}, {"Picture/orange.png"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_dat.options[5] = 0;   // no shadows
  content.map_width = 15;
  content.map_looping = 1;
  testsupport::PlaceOneEventMap(content, b.Build());
  content.extra_files = {{"Picture/blue.png", Solid(21, 21, {0, 0, 255})},
                         {"Picture/orange.png", Solid(41, 21, {255, 160, 0})}};
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, content);
  ASSERT_FALSE(frame.empty());
  const std::vector<Region> model{{"a map width on from -150", 330, 100, 351, 121, Rgb{0, 0, 255}},
                                  {"turned, a map width on from -70", 399, 279, 420, 320, Rgb{255, 160, 0}}};
  for (const Region& r : model) ExpectRegion(frame, model, r);
}

// A 320 x 240 game is shown doubled on a 640 x 480 screen: a picture at game (20, 20) covers
// (40, 40)-(122, 82); a white box 30 x 10 at (200, 150) covers (400, 300)-(460, 320).
//
// A 41 x 21 picture centred on game (100, 100) and turned a quarter is zoomed by 2 and turned at
// once, so it is drawn on its four corners: pivot (20, 10) on screen (198, 198), the corners
// -40 and 42 along the picture's rows and -20 and 22 along its columns turned a quarter, less
// half a pixel for the pixel centres: x 175.5 to 217.5, y 157.5 to 239.5. A device covers the
// pixel centres between them: columns 176 to 217, rows 158 to 239. The software renderer cuts the
// corners to whole pixels (175, 217; 157, 239) and fills from the top corner's row to the row
// above the bottom corner's, 157 to 238, and from column 175 to 217, where column 175 samples one
// past the picture's last row and stays empty: columns 176 to 217, one row higher.
TEST_P(PictureCommandsRun, PicturesOfADoubledGameStandInScreenPixels) {
  const bool software = std::string(GetParam()) == "software";
  testsupport::CommandListBuilder b;
  b.Command(150, Show(0, 1, 20, 20), {"Picture/red.png"});
  b.Command(150, {0x1000, 2, 0, 1, 1, 1, 255, 100, 100, 100, 900, 0, kNeutral, 0}, {"Picture/orange.png"});
  b.Command(150, {0x30, 3, 0, 30, 10, 1, 255, 200, 150, 100, 0, 0, kNeutral, 0}, {"<SQUARE>"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.game_dat.options[21] = 1;  // a screen size of the game's own
  content.game_dat.numbers[16] = 320;
  content.game_dat.numbers[17] = 240;
  content.extra_files = {{"Picture/red.png", Solid(41, 21, {255, 0, 0})},
                         {"Picture/orange.png", Solid(41, 21, {255, 160, 0})}};
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, content);
  ASSERT_FALSE(frame.empty());
  const int turned_top = software ? 157 : 158;
  const std::vector<Region> model{{"doubled at (40, 40)", 40, 40, 122, 82, Rgb{255, 0, 0}},
                                  {"turned a quarter and doubled", 176, turned_top, 218, turned_top + 82,
                                   Rgb{255, 160, 0}},
                                  {"a doubled box", 400, 300, 460, 320, Rgb{255, 255, 255}}};
  for (const Region& r : model) ExpectRegion(frame, model, r);
}

// The 64 x 64 halves picture (green left, blue right) turned about its middle at the screen's
// middle (320, 240), in a game of a newer editor (drawn on its four corners) and of an older one
// (drawn by the rotated blit), and zoomed up by 500 (corners 16,000 pixels away) and by the
// largest percentage a number holds (a zoom of 21,474,836: corners 687 million pixels away,
// given through a variable, as numbers of a million and more in a command stand for variables).
// Every path fills the screen with the two texels about the picture's middle, the line between
// them through the middle, turned with the picture: a pixel whose centre lies more than 2 pixels
// on the picture's right of it (the corners cut to whole pixels, 1; a device samples the
// pixel's centre where the software renderer samples its corner, 0.5; the middle's own half
// pixel, 0.5) shows blue, more than 2 on its left green, and either between. Turned half round
// the line stands upright: blue on the left, green on the right. At the largest zoom the
// picture commands hand the corners over in single precision, on a grid of 64 pixels there:
// the middle may move by up to 32 pixels, on every path alike (2 + 32); the rotated blit of
// the older editor maps from the whole-pixel centre, its line within the 2. A picture whose
// corners lie that far out is cut in exact arithmetic before a device draws it, on its four
// corners or as the rotated blit maps it, so a device's line lies within 2 pixels of the
// software renderer's at every zoom and angle (the angles include those where a device once
// showed one texel over the whole screen).
TEST_P(PictureCommandsRun, APictureZoomedFarUpFillsTheScreenWithItsMiddle) {
  const bool software = std::string(GetParam()) == "software";
  constexpr int32_t kZoomVariable = 2000000 + 1;
  // A game of an older editor draws a turned picture by the rotated blit, a newer one on its
  // four corners. Angles in tenths of a degree, clockwise.
  struct Case {
    int32_t version, zoom, angle;
  };
  std::vector<Case> cases;
  for (const int32_t zoom : {50000, INT32_MAX}) {
    for (const int32_t version : {10000, 229})
      for (const int32_t angle : {1800, -1, 736, 847}) cases.push_back({version, zoom, angle});
  }
  for (const Case c : cases) {
    SCOPED_TRACE(testing::Message() << "editor " << c.version << ", zoom " << c.zoom << ", angle " << c.angle);
    testsupport::CommandListBuilder b;
    b.Set(kZoomVariable, c.zoom);
    b.Command(150, {0x1000, 1, 0, 1, 1, 1, 255, 320, 240, kZoomVariable, c.angle, 0, kNeutral, 0},
              {"Picture/halves.png"});
    b.EndlessLoop().Wait(60).EndLoop();
    testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
    content.extra_files = {{"Picture/halves.png", Halves()}};
    content.game_dat.numbers[15] = c.version;
    testsupport::TempFolder folder;
    const std::string frame = PlayToTheCapturedFrame(folder, content);
    ASSERT_FALSE(frame.empty());
    const double margin = c.zoom == 50000 || c.version < 230 ? 2 : 34;
    const double turn = c.angle * 3.14159265358979323846 / 1800;
    const double along_x = std::cos(turn), along_y = std::sin(turn);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const Rgb got = PixelAt(frame, x, y);
        // How far the pixel's centre lies along the picture's rows from its middle.
        const double right = (x + 0.5 - 320) * along_x + (y + 0.5 - 240) * along_y;
        const bool ok = right > margin    ? got == Rgb{0, 0, 255}
                        : right < -margin ? got == Rgb{0, 255, 0}
                                          : got == Rgb{0, 0, 255} || got == Rgb{0, 255, 0};
        if (!ok && ++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << got[0] << "," << got[1] << "," << got[2];
      }
    }
    EXPECT_EQ(wrong, 0);
    if (software) continue;
    // The device's line against the software renderer's: a pixel that differs has a pixel of
    // the device's colour within 2 pixels of it in the software renderer's frame.
    testsupport::TempFolder soft_folder;
    const std::string soft = PlayToTheCapturedFrame(soft_folder, content, "software");
    ASSERT_FALSE(soft.empty());
    int apart = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const Rgb got = PixelAt(frame, x, y);
        if (got == PixelAt(soft, x, y)) continue;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy)
          for (int dx = -2; dx <= 2 && !near; ++dx)
            near = x + dx >= 0 && x + dx < 640 && y + dy >= 0 && y + dy < 480 && PixelAt(soft, x + dx, y + dy) == got;
        if (!near && ++apart <= 3) ADD_FAILURE() << x << "," << y << " differs from the software renderer's frame";
      }
    }
    EXPECT_EQ(apart, 0);
  }
}

// 43 x 21: columns 0 to 20 red, 21 to 41 green, and the last column magenta, which a division
// into two cells of 21 leaves out.
std::string TwoCells() {
  testsupport::RgbaPixels p;
  p.width = 43;
  p.height = 21;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 43; ++x)
      p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(x < 21 || x == 42 ? 255 : 0), static_cast<uint8_t>(x >= 21 && x < 42 ? 255 : 0),
                                     static_cast<uint8_t>(x == 42 ? 255 : 0), 255});
  return testsupport::BuildRgbaPng(p);
}

// Pictures come back from a save as they were saved: the game shows the second cell of a picture
// divided in two and a white box of 31 x 17, saves, erases the first, shows a third picture and
// loads. On the captured frame the cell (green, 21 x 21, the left-out column nowhere) and the box
// stand where they were shown, and the third picture, shown after the save, is gone.
TEST_P(PictureCommandsRun, PicturesComeBackFromASaveAsTheyWereSaved) {
  constexpr int32_t kLoaded = 2000002;
  testsupport::CommandListBuilder b;
  b.If(kLoaded, 4, 1)
      .Variable(kLoaded, 1, 0, 0x100 | 0x4 | 0x8)
      .Command(150, {0, 1, 0, 2, 1, 2, 255, 290, 190, 100, 0, 0, kNeutral, 0}, {"Picture/two.png"})
      .Command(150, {0x30, 2, 0, 31, 17, 1, 255, 400, 300, 100, 0, 0, kNeutral, 0}, {"<SQUARE>"})
      .Command(220, {0, 1})
      .Command(150, {2, 1, 0})
      .Command(150, {0, 3, 0, 1, 1, 1, 255, 100, 300, 100, 0, 0, kNeutral, 0}, {"Picture/two.png"})
      .Command(220, {1, 1})
      .EndIf();
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.save_folder = true;
  content.variable_database_types = 1;
  content.extra_files = {{"Picture/two.png", TwoCells()}};
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, content);
  ASSERT_FALSE(frame.empty());
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "Save/SaveData01.sav"));
  const std::vector<Region> model = {{"the second cell", 290, 190, 311, 211, Rgb{0, 255, 0}},
                                     {"the box", 400, 300, 431, 317, Rgb{255, 255, 255}}};
  for (const Region& r : model) ExpectRegion(frame, model, r);
  // Nothing red or magenta anywhere, and nothing of the third picture.
  int lit = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const Rgb got = PixelAt(frame, x, y);
      if (got[0] > 2 && !(x >= 400 && x < 431 && y >= 300 && y < 317) && ++lit <= 3) ADD_FAILURE() << x << "," << y;
    }
  EXPECT_EQ(lit, 0);
}

// Picture effects and delayed operations, all of them standing still by the captured frame, so
// that the frame shows where and in which colour each one leaves its picture. Effect colour
// arguments run from -200 to 200: -200 takes a channel's tone to 0, which takes that channel away.
std::string Cells4() {
  // Four cells of 11 x 13 side by side: red, green, blue, white.
  const Rgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  testsupport::RgbaPixels p;
  p.width = 44;
  p.height = 13;
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 44; ++x) {
      const Rgb& c = colours[x / 11];
      p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]), static_cast<uint8_t>(c[2]), 255});
    }
  return testsupport::BuildRgbaPng(p);
}

const Region kEffectsModel[] = {
    // Picture 20, white, its tone taken to (-200, 0, 0) at once: no red left.
    {"white toned without red", 20, 300, 41, 321, Rgb{0, 255, 255}},
    // Picture 21, blue shown at (100, 300) and offset by (30, 10).
    {"blue moved by the offset effect", 130, 310, 151, 331, Rgb{0, 0, 255}},
    // Picture 22, green, copied to 23 and 24, which are offset down by 40 and 80.
    {"green source of the copies", 200, 300, 221, 321, Rgb{0, 255, 0}},
    {"green copy 23", 200, 340, 221, 361, Rgb{0, 255, 0}},
    {"green copy 24", 200, 380, 221, 401, Rgb{0, 255, 0}},
    // Picture 25, yellow, moved as a copy to 26 and offset right by 40: the source is gone.
    {"yellow moved to 26", 340, 300, 361, 321, Rgb{255, 255, 0}},
    // Picture 27, magenta, moved after a delay of 5 frames to (420, 360).
    {"magenta moved after its delay", 420, 360, 441, 381, Rgb{255, 0, 255}},
    // Picture 28, orange: its delayed erase was cleared before it ran.
    {"orange whose erase was cleared", 500, 300, 521, 321, Rgb{255, 160, 0}},
    // Picture 30: the pattern animation 1 to 4 ran once and stands on cell 4, white.
    {"animated to its last cell", 20, 420, 31, 433, Rgb{255, 255, 255}},
    // Picture 31, red 21 x 21 at (100, 420), zoomed to 200 percent about its top-left corner.
    {"red zoomed about a point", 100, 420, 142, 462, Rgb{255, 0, 0}},
    // Picture 32, white with an extra opacity of -128: 127 of 255 over the black screen.
    {"white at extra opacity -128", 200, 420, 221, 441, Rgb{127, 127, 127}},
    // Picture 33, green offset by 50 and then reset: back at its place.
    {"green whose effects were reset", 300, 420, 321, 441, Rgb{0, 255, 0}},
    // Picture 34, blue 11 x 11 with an extra zoom of 200 percent: 22 x 22.
    {"blue at an extra zoom of 200", 400, 420, 422, 442, Rgb{0, 0, 255}},
};

testsupport::GameFolderContent EffectsGame() {
  testsupport::CommandListBuilder b;
  // The effect command: option (kind in bits 4 on), frames, first, last, a, b, c.
  const auto effect = [&b](int32_t kind, int32_t first, int32_t last, int32_t a, int32_t bb, int32_t c) {
    b.Command(290, {kind << 4, 0, first, last, a, bb, c});
  };
  b.Command(150, Show(0, 20, 20, 300), {"Picture/white.png"});
  effect(1, 20, 20, -200, 0, 0);
  b.Command(150, Show(0, 21, 100, 300), {"Picture/blue.png"});
  effect(2, 21, 21, 30, 10, 0);
  b.Command(150, Show(0, 22, 200, 300), {"Picture/green.png"});
  effect(15, 23, 24, 22, 0, 0);
  effect(2, 23, 23, 0, 40, 0);
  effect(2, 24, 24, 0, 80, 0);
  b.Command(150, Show(0, 25, 300, 300), {"Picture/yellow.png"});
  effect(16, 26, 26, 25, 0, 0);
  effect(2, 26, 26, 40, 0, 0);
  b.Command(150, Show(0, 27, 420, 300), {"Picture/magenta.png"});
  // Move: option, number, frames, -, -, cell, opacity, x, y, zoom, angle, -, tint, delay.
  b.Command(150, {1, 27, 0, 0, 0, 1, 255, 420, 360, 100, 0, 0, kNeutral, 5});
  b.Command(150, Show(0, 28, 500, 300), {"Picture/orange.png"});
  // Erase: option, number, frames, delay; then the delayed operations of 28 are cleared.
  b.Command(150, {2, 28, 0, 10});
  b.Command(150, {3, 28});
  b.Command(150, Show(0, 29, 560, 300), {"Picture/cyan.png"});
  b.Command(150, {2, 29, 0, 3});
  b.Command(150, {0, 30, 0, 4, 1, 1, 255, 20, 420, 100, 0, 0, kNeutral, 0}, {"Picture/cells4.png"});
  b.Command(290, {8 << 4, 1, 30, 30, 1, 4, 0});
  b.Command(150, Show(0, 31, 100, 420), {"Picture/red.png"});
  effect(4, 31, 31, 100, 420, 200);
  b.Command(150, Show(0, 32, 200, 420), {"Picture/white.png"});
  effect(14, 32, 32, -128, 0, 0);
  b.Command(150, Show(0, 33, 300, 420), {"Picture/green.png"});
  effect(2, 33, 33, 50, 0, 0);
  effect(25, 33, 33, 0, 0, 0);
  b.Command(150, Show(0, 34, 400, 420), {"Picture/small_blue.png"});
  effect(12, 34, 34, 200, 200, 0);
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files = {{"Picture/white.png", Solid(21, 21, {255, 255, 255})},
                         {"Picture/blue.png", Solid(21, 21, {0, 0, 255})},
                         {"Picture/green.png", Solid(21, 21, {0, 255, 0})},
                         {"Picture/yellow.png", Solid(21, 21, {255, 255, 0})},
                         {"Picture/magenta.png", Solid(21, 21, {255, 0, 255})},
                         {"Picture/orange.png", Solid(21, 21, {255, 160, 0})},
                         {"Picture/cyan.png", Solid(21, 21, {0, 255, 255})},
                         {"Picture/red.png", Solid(21, 21, {255, 0, 0})},
                         {"Picture/small_blue.png", Solid(11, 11, {0, 0, 255})},
                         {"Picture/cells4.png", Cells4()}};
  return content;
}

TEST_P(PictureCommandsRun, EffectsAndDelayedOperationsLeaveEachPictureWhereAndInTheColourTheyGive) {
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, EffectsGame());
  ASSERT_FALSE(frame.empty());
  const std::vector<Region> model(std::begin(kEffectsModel), std::end(kEffectsModel));
  for (const Region& r : model) ExpectRegion(frame, model, r);
  const auto nothing_of = [&](const char* what, int left, int top, Rgb rgb) {
    SCOPED_TRACE(what);
    for (int y = top; y < top + 21; ++y)
      for (int x = left; x < left + 21; ++x) ASSERT_FALSE(Near(PixelAt(frame, x, y), rgb, 2)) << x << "," << y;
  };
  nothing_of("the offset blue left its place", 100, 300, {0, 0, 255});
  nothing_of("the moved copy's source is erased", 300, 300, {255, 255, 0});
  nothing_of("the delayed move left its start", 420, 300, {255, 0, 255});
  nothing_of("the delayed erase ran", 560, 300, {0, 255, 255});
  nothing_of("the reset offset is undone", 350, 420, {0, 255, 0});
}

// Filters in play on pictures of one red file that they share: the inversion turns its picture
// cyan and leaves the other picture of the file red; removing the filters brings the red back;
// a copy and a moved copy of an inverted picture are inverted too, from an image of their own
// (the moved source is erased at once, its filtered copy released).
const Region kFiltersModel[] = {
    {"inverted red is cyan", 20, 100, 41, 121, Rgb{0, 255, 255}},
    {"the other picture of the file stays red", 60, 100, 81, 121, Rgb{255, 0, 0}},
    {"an inversion removed again is red", 100, 100, 121, 121, Rgb{255, 0, 0}},
    {"a copy of the inverted picture, offset below it, is cyan", 20, 160, 41, 181, Rgb{0, 255, 255}},
    {"the inverted picture moved to another number is cyan", 140, 100, 161, 121, Rgb{0, 255, 255}},
};

TEST_P(PictureCommandsRun, FiltersChangeOnlyTheirPictureAndTravelWithItsCopies) {
  testsupport::CommandListBuilder b;
  const auto effect = [&b](int32_t kind, int32_t first, int32_t last, int32_t a, int32_t bb, int32_t c) {
    b.Command(290, {kind << 4, 0, first, last, a, bb, c});
  };
  b.Command(150, Show(0, 60, 20, 100), {"Picture/red.png"});
  b.Command(150, Show(0, 61, 60, 100), {"Picture/red.png"});
  effect(24, 60, 60, 0, 0, 0);
  b.Command(150, Show(0, 62, 100, 100), {"Picture/red.png"});
  effect(24, 62, 62, 0, 0, 0);
  effect(27, 62, 62, 0, 0, 0);
  effect(15, 63, 63, 60, 0, 0);
  effect(2, 63, 63, 0, 60, 0);
  b.Command(150, Show(0, 64, 140, 100), {"Picture/red.png"});
  effect(24, 64, 64, 0, 0, 0);
  effect(16, 65, 65, 64, 0, 0);
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files = {{"Picture/red.png", Solid(21, 21, {255, 0, 0})}};
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, content);
  ASSERT_FALSE(frame.empty());
  const std::vector<Region> model(std::begin(kFiltersModel), std::end(kFiltersModel));
  for (const Region& r : model) ExpectRegion(frame, model, r);
}

// Pictures part-way through a move and an erase of 600 frames, all started by one frame of the
// event: picture 40 moves from x 0 to 600, one pixel a frame, so its place tells how many frames
// e have passed; picture 41, moving from 0 to 300, stands at e / 2 (positions round down), and
// picture 42, white over the black screen, fades with the blend parameter 255 x (600 - e) / 600.
TEST_P(PictureCommandsRun, PicturesPartWayThroughAMoveAndAnEraseStandAtTheirInterpolatedValues) {
  testsupport::CommandListBuilder b;
  b.Command(150, Show(0, 40, 0, 100), {"Picture/red.png"});
  b.Command(150, Show(0, 41, 0, 150), {"Picture/green.png"});
  b.Command(150, Show(0, 42, 0, 200), {"Picture/white.png"});
  b.Command(150, {1, 40, 600, 0, 0, 1, 255, 600, 100, 100, 0, 0, kNeutral, 0});
  b.Command(150, {1, 41, 600, 0, 0, 1, 255, 300, 150, 100, 0, 0, kNeutral, 0});
  b.Command(150, {2, 42, 600});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.extra_files = {{"Picture/red.png", Solid(11, 11, {255, 0, 0})},
                         {"Picture/green.png", Solid(11, 11, {0, 255, 0})},
                         {"Picture/white.png", Solid(11, 11, {255, 255, 255})}};
  testsupport::TempFolder folder;
  const std::string frame = PlayToTheCapturedFrame(folder, content);
  ASSERT_FALSE(frame.empty());
  const auto left_edge = [&](int y, const Rgb& rgb) {
    for (int x = 0; x < 640; ++x)
      if (PixelAt(frame, x, y) == rgb) return x;
    return -1;
  };
  const int e = left_edge(105, {255, 0, 0});
  ASSERT_GT(e, 0) << "the red picture has moved";
  ASSERT_LE(e, kCapturedFrame) << "and not further than one pixel a frame";
  for (int y = 100; y < 111; ++y) {
    EXPECT_EQ(PixelAt(frame, e - 1, y), (Rgb{0, 0, 0})) << y;
    EXPECT_EQ(PixelAt(frame, e + 10, y), (Rgb{255, 0, 0})) << y;
    EXPECT_EQ(PixelAt(frame, e + 11, y), (Rgb{0, 0, 0})) << y;
  }
  EXPECT_EQ(left_edge(155, {0, 255, 0}), e / 2);
  const int fade = 255 * (600 - e) / 600;
  for (int y = 200; y < 211; ++y)
    for (int x = 0; x < 11; ++x) {
      const Rgb got = PixelAt(frame, x, y);
      ASSERT_TRUE(Near(got, {fade, fade, fade}, 2)) << x << "," << y << ": " << got[0] << " not " << fade;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, PictureCommandsRun, testing::Values("software", "d3d11", "d3d9"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace picture_commands_run_test
