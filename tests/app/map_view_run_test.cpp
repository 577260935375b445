// The map view in play, end to end: the built `ostel` plays writer-made games headless on the
// software renderer, the Direct3D 11 device and the Direct3D 9 device, and the captured frames
// show what the map world draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace map_view_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kWidth = 640, kHeight = 480;

// A PNG of one colour.
std::string SolidPng(int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  testsupport::RgbaPixels pixels;
  pixels.width = width;
  pixels.height = height;
  for (int k = 0; k < width * height; ++k) pixels.bytes.insert(pixels.bytes.end(), {red, green, blue, 255});
  return testsupport::BuildRgbaPng(pixels);
}

// The colour of pixel (x, y) of a captured 640 x 480 frame as 0xRRGGBB; -1 when there is none.
int64_t Pixel(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
  if (frame.size() != static_cast<size_t>(kWidth) * kHeight * 4) return -1;
  return int64_t{static_cast<uint8_t>(frame[at])} << 16 | int64_t{static_cast<uint8_t>(frame[at + 1])} << 8 |
         static_cast<uint8_t>(frame[at + 2]);
}

// A game of one 20 x 15 map (no tile images: the map draws nothing of its own) whose event at
// (1, 1) runs the commands once; plain drawing ("SoftModeFlag=0"), the path chosen by the run.
testsupport::GameFolderContent MapGame(CommandListBuilder commands) {
  testsupport::GameFolderContent content;
  content.game_dat.options[19] = 0;  // no MIDI
  content.game_dat.options[5] = 0;   // no shadows
  content.game_ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
  testsupport::PlaceOneEventMap(content, commands.Build());
  return content;
}

// The three paths a game draws on.
const char* const kPaths[] = {"software", "d3d11", "d3d9"};

class MapViewRun : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // Plays the game on this run's path until frame `last`, capturing `frames`.
  void Play(const testsupport::GameFolderContent& content, const std::vector<int64_t>& frames, int64_t last) {
    testsupport::WriteGameFolder(folder.path(), content);
    const ostel_program::ProgramRun run = ostel_program::PlayCapturing(folder, GetParam(), "frames", frames, last);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  }
  std::string Frame(int64_t frame) const { return ostel_program::ReadCapturedFrame(folder.path() / "frames", frame); }

  testsupport::TempFolder folder;
};

// A channel drawn opaque at the brightness 255 that the map's tone sets: a device keeps it,
// the software renderer weighs it by 255 / 256 and truncates.
int64_t AtFullBrightness(const char* path, int64_t colour) {
  if (std::string(path) != "software") return colour;
  int64_t out = 0;
  for (int shift : {16, 8, 0}) out |= (((colour >> shift) & 0xFF) * 255 / 256) << shift;
  return out;
}

// A map whose panorama is named by the map's own text (the panorama number -3; the file on the
// first line, its speeds and parallax 0 after it) shows that image behind the map, opaque: every
// pixel of the screen is the image's colour at full brightness, exactly, on every path.
TEST_P(MapViewRun, AMapsPanoramaTextShowsItsImageBehindTheMap) {
  CommandListBuilder commands;
  commands.Wait(100000);
  testsupport::GameFolderContent content = MapGame(commands);
  content.map_panorama = -3;
  content.map_panorama_text = "Picture/sky.png\n0\n0\n0";
  content.extra_files.emplace_back("Picture/sky.png", SolidPng(kWidth, kHeight, 40, 90, 200));
  Play(content, {20}, 30);
  const std::string frame = Frame(20);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  for (const auto& [x, y] : {std::pair{0, 0}, {320, 240}, {639, 479}, {17, 401}}) {
    EXPECT_EQ(Pixel(frame, x, y), AtFullBrightness(GetParam(), 0x285AC8)) << x << "," << y;
  }
}

// The player wears an overlay (an image over its sheet, set by the effect command) and keeps
// it across a map change: before the transfer and after it, the player's cell shows the
// overlay's colour over the sheet's.
TEST_P(MapViewRun, ThePlayersOverlayStaysOnAcrossAMapChange) {
  constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kOverlay = 51 << 4, kPlayer = -2;
  CommandListBuilder commands;
  commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/body.png"});
  commands.Command(290, {kCharacterEffect | kOverlay, 0, kPlayer, 0, 1, 0, 0}, {"CharaChip/hat.png"});
  commands.Wait(20);
  commands.Command(130, {-1, 5, 5, 1});  // the player to tile (5, 5) of map 1
  commands.Wait(100000);
  testsupport::GameFolderContent content = MapGame(commands);
  testsupport::MapContent second = content.maps[0];
  second.events.clear();
  content.maps.push_back(second);
  content.extra_files.emplace_back("CharaChip/body.png", SolidPng(96, 128, 0, 0, 255));
  content.extra_files.emplace_back("CharaChip/hat.png", SolidPng(96, 128, 0, 255, 0));
  Play(content, {15, 60}, 70);
  // The player stands on tile (9, 7) at first: its 32 x 32 cell spans x 288 to 319, y 224 to
  // 255; after the transfer on tile (5, 5): x 160 to 191, y 160 to 191.
  const std::string before = Frame(15), after = Frame(60);
  EXPECT_EQ(Pixel(before, 304, 240), 0x00FF00);
  EXPECT_EQ(Pixel(before, 176, 176), 0x000000);
  EXPECT_EQ(Pixel(after, 176, 176), 0x00FF00);
  EXPECT_EQ(Pixel(after, 304, 240), 0x000000);
}

// Characters are drawn by their ground line, not by their place in the map's event list: the
// player (blue) on tile (9, 7) is drawn over the event standing one tile higher (green) and
// under the event standing one tile lower (red), though the lower event comes first in the
// list. Sheets of 96 x 256 give cells of 32 x 64 that overlap their neighbours by one tile: the
// player's cell spans y 192 to 255, the higher event's 160 to 223, the lower event's 224 to 287.
TEST_P(MapViewRun, ALowerCharacterIsDrawnOverAHigherOneWhateverTheEventOrder) {
  constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kPlayer = -2;
  CommandListBuilder commands;
  commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/blue.png"});
  commands.Wait(100000);
  testsupport::GameFolderContent content = MapGame(commands);
  content.game_dat.options[1] = 4;  // four-direction sheets: three columns of 32 pixels
  for (const auto& [y, file] : {std::pair{8, "CharaChip/red.png"}, {6, "CharaChip/green.png"}}) {
    testsupport::MapEventContent event;
    event.id = static_cast<int32_t>(content.maps[0].events.size());
    event.x = 9;
    event.y = y;
    event.pages[0].graphic_file = file;
    content.maps[0].events.push_back(event);
  }
  content.extra_files.emplace_back("CharaChip/blue.png", SolidPng(96, 256, 0, 0, 255));
  content.extra_files.emplace_back("CharaChip/red.png", SolidPng(96, 256, 255, 0, 0));
  content.extra_files.emplace_back("CharaChip/green.png", SolidPng(96, 256, 0, 255, 0));
  Play(content, {20}, 30);
  const std::string frame = Frame(20);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  struct Sample {
    int y;
    int64_t colour;
  } samples[] = {{170, 0x00FF00}, {200, 0x0000FF}, {240, 0xFF0000}, {280, 0xFF0000}, {300, 0x000000}};
  for (const Sample& s : samples) {
    for (const int x : {289, 304, 318}) EXPECT_EQ(Pixel(frame, x, s.y), s.colour) << x << "," << s.y;
  }
}

// An event's page gives its opacity and blend: over the black of an empty map a red character
// at opacity 128 is drawn at half strength, and the same character added (blend 1) over a
// blue one beside it adds its half red to the blue.
TEST_P(MapViewRun, AnEventsOpacityAndBlendShowOverWhatLiesBelow) {
  CommandListBuilder commands;
  commands.Wait(100000);
  testsupport::GameFolderContent content = MapGame(commands);
  content.game_dat.options[1] = 4;  // four-direction sheets: three columns of 32 pixels
  struct Placed {
    int x, y;
    const char* file;
    uint8_t opacity, blend;
  } placed[] = {{3, 3, "CharaChip/red.png", 128, 0}, {6, 3, "CharaChip/blue.png", 255, 0}, {6, 4, "CharaChip/red.png", 128, 1}};
  for (const Placed& p : placed) {
    testsupport::MapEventContent event;
    event.id = static_cast<int32_t>(content.maps[0].events.size());
    event.x = p.x;
    event.y = p.y;
    event.pages[0].graphic_file = p.file;
    event.pages[0].opacity = p.opacity;
    event.pages[0].blend = p.blend;
    content.maps[0].events.push_back(event);
  }
  content.extra_files.emplace_back("CharaChip/red.png", SolidPng(96, 256, 255, 0, 0));
  content.extra_files.emplace_back("CharaChip/blue.png", SolidPng(96, 256, 0, 0, 255));
  Play(content, {20}, 30);
  const std::string frame = Frame(20);
  ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
  // The translucent red event's cell spans x 96 to 127, y 64 to 127; the blue one x 192 to 223,
  // y 64 to 127, and the added red one below it y 96 to 159. Half of 255 is 127.5: a device
  // weighs by 128 / 255 and gives 128, the software renderer by 128 / 256 and may give 127, so
  // the red of a translucent draw may lie one step either side of 128; every other channel is
  // exact.
  const auto half_red = [&](int x, int y, int64_t rest) {
    const int64_t pixel = Pixel(frame, x, y);
    EXPECT_NEAR(static_cast<double>(pixel >> 16), 128.0, 1.0) << x << "," << y;
    EXPECT_EQ(pixel & 0xFFFF, rest) << x << "," << y;
  };
  for (const int x : {97, 110, 126}) half_red(x, 100, 0x0000);
  EXPECT_EQ(Pixel(frame, 208, 80), 0x0000FF);  // the blue event alone
  half_red(208, 110, 0x00FF);                   // the added red over the blue
  half_red(208, 150, 0x0000);                   // the added red over the black
  EXPECT_EQ(Pixel(frame, 140, 100), 0x000000);  // beside the characters: the map's black
}

INSTANTIATE_TEST_SUITE_P(Paths, MapViewRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace map_view_run_test
