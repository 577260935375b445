// The panorama in play, end to end: the built `ostel` plays writer-made games headless on the
// software renderer, the Direct3D 11 device (the default) and the Direct3D 9 device
// ("Old_DirectX_Use=1"), and the captured frames show where the panorama's image starts: its
// movement, the map's scroll through the parallax divisor, the screen shake, and a new image
// named by text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace scroll_layer_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kWidth = 640, kHeight = 480;
constexpr int32_t kEighths = 8;  // a layer's positions and speeds are in eighths of a pixel

struct Rgb {
  int r, g, b;
};

Rgb PixelOf(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
  return {static_cast<uint8_t>(frame[at]), static_cast<uint8_t>(frame[at + 1]), static_cast<uint8_t>(frame[at + 2])};
}

std::string Png(int width, int height, const std::function<Rgb(int, int)>& colour) {
  testsupport::RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = colour(x, y);
      pixels.bytes.insert(pixels.bytes.end(), {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g),
                                               static_cast<uint8_t>(c.b), 255});
    }
  }
  return testsupport::BuildRgbaPng(pixels);
}

// A screen-sized image whose every column names itself: red 8 (x mod 32) + 4, green 8 (x / 32)
// + 4. Drawn opaque it reads back exactly on a device; the software renderer draws a panorama a
// few steps darker (at 254 of 255 in its own mode, weighed by 255 / 256 under a device's
// settings), which the reading allows: each channel may lose up to four steps.
std::string ColumnImage() {
  return Png(kWidth, kHeight, [](int x, int) { return Rgb{8 * (x % 32) + 4, 8 * (x / 32) + 4, 200}; });
}
int ColumnOf(Rgb c) { return c.r / 8 + 32 * (c.g / 8); }

// Where the image's column 0 stands on the screen (0 to 639), read at two places of row 240;
// -1 when they disagree or the pixels name no column.
int ImageStartX(const std::string& frame) {
  if (frame.size() != static_cast<size_t>(kWidth) * kHeight * 4) return -1;
  int start = -1;
  for (const int x : {100, 517}) {
    const Rgb c = PixelOf(frame, x, 240);
    if (c.b < 190) return -1;
    const int found = ((x - ColumnOf(c)) % kWidth + kWidth) % kWidth;
    if (start != -1 && found != start) return -1;
    start = found;
  }
  return start;
}

// The colours ImageStartX reads, for a failure's message.
std::string Sampled(const std::string& frame) {
  if (frame.size() != static_cast<size_t>(kWidth) * kHeight * 4) return "no frame";
  std::string text;
  for (const int x : {100, 517}) {
    const Rgb c = PixelOf(frame, x, 240);
    text += "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ") ";
  }
  return text;
}

// A path and the "Game.ini" settings and environment that choose it.
struct Path {
  const char* name;
  const char* soft_mode;
  const char* old_device;
};
const Path kPaths[] = {{"software", "1", "0"}, {"d3d11", "0", "0"}, {"d3d9", "0", "1"}};
void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

class PanoramaRun : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // A game of one map without tile images whose parallel event runs `commands`, showing
  // panorama 0 of system-database type 13, `image` with the speeds and parallax given.
  testsupport::GameFolderContent Game(CommandListBuilder commands, const std::string& image, int32_t speed_x,
                                      int32_t speed_y, int32_t parallax, const char* soft_mode = nullptr) const {
    testsupport::GameFolderContent content;
    content.game_dat.options[19] = 0;  // no MIDI
    content.game_dat.options[5] = 0;   // no shadows
    content.game_ini = std::string("Start=0\r\nSoftModeFlag=") + (soft_mode != nullptr ? soft_mode : GetParam().soft_mode) +
                       "\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\nOld_DirectX_Use=" +
                       GetParam().old_device + "\r\n";
    commands.Wait(100000);
    testsupport::PlaceOneEventMap(content, commands.Build(), 2);
    content.scroll_images = {{"BackGround/image.png", speed_x, speed_y, parallax}};
    content.map_panorama = 0;
    content.extra_files.emplace_back("BackGround/image.png", image);
    return content;
  }
  void Play(const testsupport::GameFolderContent& content, const std::vector<int64_t>& frames,
            const std::string& environment = std::string()) {
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    std::string list;
    for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, environment + " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(frames.back() + 1) +
                    " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + list);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  }
  std::string Frame(int64_t frame) const { return ostel_program::ReadCapturedFrame(folder.path() / "frames", frame); }

  testsupport::TempFolder folder;
};

// A panorama that moves down by 400,000,000 eighths of a pixel a frame keeps its place within
// its own height: 400,000,000 mod (480 x 8) is 2,560, so frame after frame the image starts 320,
// 160 or 0 pixels down. The layer takes whole heights off what it has accumulated each frame;
// were they left on, the sum would pass the 32-bit range within six frames and the image would
// jump elsewhere.
TEST_P(PanoramaRun, AFastPanoramaKeepsItsPlaceWithinItsHeightFrameAfterFrame) {
  const std::string halves = Png(kWidth, kHeight, [](int, int y) { return y < 240 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
  std::vector<int64_t> frames;
  for (int64_t k = 20; k < 32; ++k) frames.push_back(k);
  Play(Game(CommandListBuilder(), halves, 0, 400000000, 0), frames);
  for (const int64_t k : frames) {
    const std::string frame = Frame(k);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4) << k;
    // The image's top row on the screen: the first row below a red one that is blue, seen at
    // row 0 when the image starts at the top.
    int matched = 0;
    for (const int start : {0, 160, 320}) {
      bool all = true;
      for (int y = 4; y < kHeight; y += 8) {
        const bool red = ((y - start + kHeight) % kHeight) < 240;
        const Rgb c = PixelOf(frame, 320, y);
        all = all && (red ? (c.r >= 250 && c.b == 0) : (c.b >= 250 && c.r == 0));
      }
      matched += all ? 1 : 0;
    }
    EXPECT_EQ(matched, 1) << "frame " << k;
  }
}

// The panorama follows the map's scroll divided by its parallax divisor, which system-database
// type 13 gives in its fourth item: scrolled 64 pixels right, a panorama of divisor 2 has moved
// 32 pixels left, so its column 0 stands at x 608.
TEST_P(PanoramaRun, APanoramaOfDivisorTwoMovesByHalfTheMapsScroll) {
  CommandListBuilder b;
  b.Wait(20);
  b.Command(281, {0x200 | (8 << 4), 64, 0});  // scroll 64 pixels right, all at once
  testsupport::GameFolderContent content = Game(b, ColumnImage(), 0, 0, 2);
  content.map_width = 40;
  content.maps[0].width = 40;
  content.maps[0].cells.assign(static_cast<size_t>(3 * 40 * content.map_height), 0);
  Play(content, {10, 40});
  EXPECT_EQ(ImageStartX(Frame(10)), 0) << Sampled(Frame(10));
  EXPECT_EQ(ImageStartX(Frame(40)), 608) << Sampled(Frame(40));
}

// A far scroll at once leaves the panorama covering the whole screen in every frame: the map
// scrolled 8,000 pixels right, a panorama of divisor 1 lies 8,000 pixels left, that is 12.5
// images, and catches up with what it has accumulated by one image a frame; meanwhile its
// column 0 stands at x 320 (-8,000 mod 640), not 320 pixels left of the screen with the right
// half bare.
TEST_P(PanoramaRun, AFarScrollAtOnceKeepsThePanoramaOverTheWholeScreen) {
  CommandListBuilder b;
  b.Wait(20);
  b.Command(281, {0x200 | (8 << 4), 8000, 0});  // scroll 8,000 pixels right, all at once
  testsupport::GameFolderContent content = Game(b, ColumnImage(), 0, 0, 1);
  content.map_width = 270;
  content.maps[0].width = 270;
  content.maps[0].cells.assign(static_cast<size_t>(3 * 270 * content.map_height), 0);
  std::vector<int64_t> frames;
  for (int64_t k = 16; k < 40; ++k) frames.push_back(k);
  Play(content, frames);
  EXPECT_EQ(ImageStartX(Frame(16)), 0) << Sampled(Frame(16));
  for (const int64_t k : frames) {
    const int start = ImageStartX(Frame(k));
    EXPECT_TRUE(start == 0 || start == 320) << "frame " << k << ": " << Sampled(Frame(k));
  }
  EXPECT_EQ(ImageStartX(Frame(39)), 320) << Sampled(Frame(39));
}

// The screen shake moves the panorama too, by its offset in eighths of a pixel: a horizontal
// shake of power 8 and speed 8 swings by 409 a frame (sign turning past 1,024), an offset of
// 32 x value / 2,048 pixels, so the image starts 0, 1 or 2 pixels right or 1 to 3 pixels left of
// its place, in the model's order.
TEST_P(PanoramaRun, TheScreenShakeMovesThePanoramaByItsOffsetInEighths) {
  CommandListBuilder b;
  b.Wait(20);
  b.Command(280, {0x100 | 0x33, 200});  // horizontal, power 8, speed 8, for 201 frames
  std::vector<int64_t> frames;
  for (int64_t k = 40; k < 56; ++k) frames.push_back(k);
  Play(Game(b, ColumnImage(), 0, 0, 0), frames);
  // The model's starts, frame after frame from the first of the shake.
  std::vector<int> model;
  int32_t value = 0, sign = 1;
  for (int k = 0; k < 200; ++k) {
    value += sign * 409;
    if (value > 8 * 128) sign = -1;
    if (value < -8 * 128) sign = 1;
    const int32_t offset = 32 * value / 2048;
    model.push_back(((offset % (kWidth * kEighths)) + kWidth * kEighths) % (kWidth * kEighths) / kEighths);
  }
  std::vector<int> seen;
  for (const int64_t k : frames) seen.push_back(ImageStartX(Frame(k)));
  bool found = false;
  for (size_t from = 0; from + seen.size() <= model.size() && !found; ++from) {
    found = std::equal(seen.begin(), seen.end(), model.begin() + static_cast<std::ptrdiff_t>(from));
  }
  std::string shown;
  for (const int s : seen) shown += std::to_string(s) + " ";
  EXPECT_TRUE(found) << shown;
}

// A panorama named anew by text (system string 30) starts over at the screen's corner: moving
// right by one pixel a frame it stands 60 or so pixels right when the text is written, and a few
// pixels right (one a frame since the new start) five frames later.
TEST_P(PanoramaRun, APanoramaNamedByTextStartsOverAtTheScreensCorner) {
  CommandListBuilder b;
  b.Wait(60);
  b.Command(122, {9900030, 0}, {"BackGround/image.png"});
  Play(Game(b, ColumnImage(), kEighths, 0, 0), {55, 68});
  const int before = ImageStartX(Frame(55)), after = ImageStartX(Frame(68));
  EXPECT_GE(before, 50);
  EXPECT_LE(before, 60);
  EXPECT_GE(after, 3);
  EXPECT_LE(after, 10);
}

// With "SoftModeFlag=0" the panorama is drawn opaque whatever the frame before left behind: a
// white screen flash, drawn last in every frame with a falling opacity, leaves the panorama's
// white half white (flash over white is white) while it turns the black half grey. Drawn with the
// flash's opacity of the frame before, the white half would turn grey too.
TEST_P(PanoramaRun, APlainPanoramaIsDrawnOpaqueUnderAScreenFlash) {
  CommandListBuilder b;
  b.Wait(20);
  b.Command(151, {(1 << 24) | 100 | (100 << 8) | (100 << 16), 60});  // a white flash over 60 frames
  const std::string halves =
      Png(kWidth, kHeight, [](int, int y) { return y < 240 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
  // On the software path a device's blending is asked for by the environment, as "Game.ini"
  // asks for a device.
  Play(Game(b, halves, 0, 0, 0, "0"), {30, 45, 60},
       std::string(GetParam().name) == "software" ? "OSTEL_GRAPHICS=software" : "");
  for (const int64_t k : {30, 45, 60}) {
    const std::string frame = Frame(k);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4) << k;
    const Rgb black = PixelOf(frame, 320, 360), white = PixelOf(frame, 320, 120);
    // The flash shows: the black half is grey.
    EXPECT_GE(black.g, 40) << "frame " << k;
    EXPECT_LE(black.g, 215) << "frame " << k;
    EXPECT_GE(white.g, 250) << "frame " << k << ": black half " << black.g;
  }
}

// At 30 frames a second (a frame step of 2) the two layers part ways: the panorama moves by its
// speed times the step, the fog by its speed divided by it. Both move right by 16 eighths of a
// pixel a frame at 60: the panorama then moves 4 pixels a drawn frame, the fog 1. The fog,
// shown by the system values of a parallel event (number 1 of the image table, drawn normally
// at opacity 255), lies over a black panorama and hides it.
TEST_P(PanoramaRun, AtThirtyFramesThePanoramaMovesByTwiceItsSpeedAndTheFogByHalf) {
  constexpr int32_t kFogNumber = 9000061, kFogKind = 9000064, kFogOpacity = 9000065;
  const std::string black = Png(kWidth, kHeight, [](int, int) { return Rgb{0, 0, 0}; });
  struct Case {
    const char* layer;
    bool fog;
    int pixels_a_frame;
  } cases[] = {{"panorama", false, 4}, {"fog", true, 1}};
  for (const Case& k : cases) {
    CommandListBuilder b;
    if (k.fog) b.Set(kFogKind, 0).Set(kFogOpacity, 255).Set(kFogNumber, 1);
    testsupport::GameFolderContent content = Game(b, k.fog ? black : ColumnImage(), k.fog ? 0 : 2 * kEighths, 0, 0);
    content.game_dat.options[4] = 30;  // frames a second
    content.scroll_images.push_back({"Fog/mist.png", 2 * kEighths, 0, 0});
    content.extra_files.emplace_back("Fog/mist.png", ColumnImage());
    Play(content, {40, 50});
    const int first = ImageStartX(Frame(40)), second = ImageStartX(Frame(50));
    ASSERT_NE(first, -1) << k.layer << ": " << Sampled(Frame(40));
    ASSERT_NE(second, -1) << k.layer << ": " << Sampled(Frame(50));
    EXPECT_EQ((second - first + kWidth) % kWidth, 10 * k.pixels_a_frame) << k.layer;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PanoramaRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace scroll_layer_run_test
