// The player walking in play, end to end: the built `ostel` plays a writer-made game headless on
// the software renderer, the Direct3D 11 device (the default) and the Direct3D 9 device
// ("Old_DirectX_Use=1"), with the direction keys pressed by an input script, and the captured
// frames show where the player stands and which row of its sheet it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace player_walk_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kTile = 32;

// Input bytes of the script: bit 0 up, 1 down, 2 left, 3 right.
constexpr uint8_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08;

// The rows of the player's sheet (down, left, right, up) each in a colour of its own.
constexpr uint32_t kRowColour[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

uint32_t FacingColour(int facing) { return kRowColour[(facing - 2) / 2]; }

// A character sheet of three patterns by four rows of 32 x 32 cells, each row one colour.
std::string FourRowSheet() {
  testsupport::RgbaPixels pixels;
  pixels.width = 3 * kTile;
  pixels.height = 4 * kTile;
  for (int y = 0; y < pixels.height; ++y) {
    const uint32_t c = kRowColour[y / kTile];
    for (int x = 0; x < pixels.width; ++x) {
      pixels.bytes.insert(pixels.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                               static_cast<uint8_t>(c), 255});
    }
  }
  return testsupport::BuildRgbaPng(pixels);
}

// A character sheet of three patterns by four rows of 32 x 32 cells in one colour.
std::string SolidSheet(uint32_t c) {
  testsupport::RgbaPixels pixels;
  pixels.width = 3 * kTile;
  pixels.height = 4 * kTile;
  for (int k = 0; k < pixels.width * pixels.height; ++k) {
    pixels.bytes.insert(pixels.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                             static_cast<uint8_t>(c), 255});
  }
  return testsupport::BuildRgbaPng(pixels);
}

int64_t Pixel(const std::string& frame, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
  if (frame.size() != static_cast<size_t>(kWidth) * kHeight * 4 || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return -1;
  return int64_t{static_cast<uint8_t>(frame[at])} << 16 | int64_t{static_cast<uint8_t>(frame[at + 1])} << 8 |
         static_cast<uint8_t>(frame[at + 2]);
}

// The middle of the player's 32 x 32 cell standing on half tile (x, y): its foot centre is at
// (16x + 16, 16y + 32) on the screen of a map that does not scroll.
std::pair<int, int> CellMiddle(int x, int y) { return {16 * x + 16, 16 * y + 32 - 16}; }

// A path and the "Game.ini" and environment that choose it.
struct Path {
  const char* name;
  const char* soft_mode;
  const char* old_device;
};
const Path kPaths[] = {{"software", "1", "0"}, {"d3d11", "0", "0"}, {"d3d9", "0", "1"}};
void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

class PlayerWalkRun : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // A game of one 20 x 15 map without tile images (the map draws black), eight-direction
  // movement by half tiles, characters drawn from four-direction sheets; a parallel event gives
  // the player its sheet and then waits, so that the player's input stays free.
  testsupport::GameFolderContent WalkGame() const {
    CommandListBuilder commands;
    constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kPlayer = -2;
    commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/walker.png"});
    commands.Wait(100000);
    testsupport::GameFolderContent content;
    content.game_dat.options[19] = 0;  // no MIDI
    content.game_dat.options[5] = 0;   // no shadows
    content.game_dat.options[1] = 4;   // four-direction sheets
    content.game_dat.options[2] = 8;   // eight-direction movement
    content.game_ini = std::string("Start=0\r\nSoftModeFlag=") + GetParam().soft_mode +
                       "\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\nOld_DirectX_Use=" +
                       GetParam().old_device + "\r\n";
    testsupport::PlaceOneEventMap(content, commands.Build(), 2);
    content.extra_files.emplace_back("CharaChip/walker.png", FourRowSheet());
    return content;
  }
  void Play(const testsupport::GameFolderContent& content, const std::vector<int64_t>& frames, int64_t last) {
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    std::string list;
    for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(last) +
                    " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + list,
        "Test_Of_Main");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    // Test play's log names the device the run drew on; the software renderer names none.
    const std::string log = folder.Read("Log.txt");
    const std::string path = GetParam().name;
    EXPECT_EQ(log.find("使用する機能レベル") != std::string::npos, path == "d3d11") << path;
    EXPECT_EQ(log.find("IDirect3D9 オブジェクトを取得します.... 成功") != std::string::npos, path == "d3d9") << path;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  }
  std::string Frame(int64_t frame) const { return ostel_program::ReadCapturedFrame(folder.path() / "frames", frame); }

  testsupport::TempFolder folder;
};

// With a four-direction sheet a diagonal step keeps a sideways facing on the step's own side and
// turns the other way round from the facing it started with: from facing right, down-left and
// up-left face left; from facing left, down-right and up-right face right. One tap of right, then
// taps of 1, 3, 7 and 9: each step lands half a tile away diagonally and faces 4, 6, 4, 6, which
// the player's cell shows in the colour of its sheet's left or right row.
TEST_P(PlayerWalkRun, ADiagonalStepFacesSidewaysByTheFacingItStartedFrom) {
  testsupport::GameFolderContent content = WalkGame();
  // Each tap is held for one poll; a half-tile step at move speed 3 lasts 8 frames.
  constexpr int kRest = 24;
  content.replay_runs = {{10, 0},         {1, kRight}, {kRest, 0}, {1, kDown | kLeft}, {kRest, 0},
                         {1, kDown | kRight}, {kRest, 0}, {1, kUp | kLeft}, {kRest, 0}, {1, kUp | kRight},
                         {kRest, 0}};
  struct Stop {
    int x, y, facing;
  } stops[] = {{18, 14, 0}, {19, 14, 6}, {18, 15, 4}, {19, 16, 6}, {18, 15, 4}, {19, 14, 6}};
  std::vector<int64_t> frames;
  for (int k = 1; k <= 5; ++k) frames.push_back(10 + k * (1 + kRest) - 4);
  Play(content, frames, frames.back() + 5);
  for (int k = 1; k <= 5; ++k) {
    const std::string frame = Frame(frames[static_cast<size_t>(k - 1)]);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4) << frames[static_cast<size_t>(k - 1)];
    // A point of the new cell that the cell before does not cover, and one of the cell before
    // that the new one does not: the step went half a tile on both axes.
    const int sx = stops[k].x - stops[k - 1].x, sy = stops[k].y - stops[k - 1].y;
    const auto [x, y] = CellMiddle(stops[k].x, stops[k].y);
    const auto [bx, by] = CellMiddle(stops[k - 1].x, stops[k - 1].y);
    EXPECT_EQ(Pixel(frame, x + 8 * sx, y + 8 * sy), FacingColour(stops[k].facing))
        << "stop " << k << " at half tile (" << stops[k].x << ", " << stops[k].y << ")";
    EXPECT_EQ(Pixel(frame, bx - 8 * sx, by - 8 * sy), 0) << "stop " << k;
  }
}

// The shadow numbers the system values give reach the characters while the game runs: the
// player's (system value 36) and follower 1's (system value 87) each pick their shadow image
// from system-database type 9, drawn 16 pixels beside the character on either side.
TEST_P(PlayerWalkRun, ThePlayersAndAFollowersShadowNumbersOfTheSystemValuesPickTheirShadowImages) {
  constexpr int32_t kPlayerShadow = 9000036, kFollowerShadow = 9000087, kFollowerImage = 9900011;
  CommandListBuilder commands;
  constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kPlayer = -2;
  commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/walker.png"});
  commands.Wait(20);
  commands.Set(kPlayerShadow, 1);
  commands.Wait(20);
  // The player shows no shadow; the follower, on the player's place, shows its own.
  commands.Set(kPlayerShadow, 255);
  commands.Set(kFollowerShadow, 2);
  commands.Command(122, {kFollowerImage, 0}, {"CharaChip/walker.png"});
  commands.Wait(100000);
  testsupport::GameFolderContent content = WalkGame();
  content.maps[0].events[0].pages[0].commands = commands.Build();
  content.game_dat.options[5] = 1;  // shadows
  // Shadow sheets of three patterns by four rows of 64 x 16 cells: blue, red and green.
  const auto sheet = [](uint8_t r, uint8_t g, uint8_t b) {
    testsupport::RgbaPixels pixels;
    pixels.width = 3 * 64;
    pixels.height = 4 * 16;
    for (int k = 0; k < pixels.width * pixels.height; ++k) pixels.bytes.insert(pixels.bytes.end(), {r, g, b, 255});
    return testsupport::BuildRgbaPng(pixels);
  };
  content.shadow_images = {"Shadow/blue.png", "Shadow/red.png", "Shadow/green.png"};
  content.extra_files.emplace_back("Shadow/blue.png", sheet(0, 0, 255));
  content.extra_files.emplace_back("Shadow/red.png", sheet(255, 0, 0));
  content.extra_files.emplace_back("Shadow/green.png", sheet(0, 255, 0));
  Play(content, {15, 35, 55}, 60);
  // The player (and its follower) stand on half tile (18, 14): the character's cell spans x 288
  // to 319 and y 224 to 255; the shadow, 64 x 16 with its lower edge on the ground line y 256,
  // spans x 272 to 335 and y 240 to 255, showing on either side of the cell.
  const uint32_t expected[3] = {0x0000FF, 0xFF0000, 0x00FF00};
  for (int k = 0; k < 3; ++k) {
    const std::string frame = Frame(15 + 20 * k);
    for (const int x : {278, 329}) EXPECT_EQ(Pixel(frame, x, 248), expected[k]) << "frame " << 15 + 20 * k << ", x " << x;
    EXPECT_EQ(Pixel(frame, 278, 236), 0) << "frame " << 15 + 20 * k;
  }
}

// A follower walks at the player's move speed: with the player at speed 6 (one frame a half
// tile) the first follower, one step behind, has arrived two frames after both stepped.
TEST_P(PlayerWalkRun, AFollowerWalksAtThePlayersMoveSpeed) {
  constexpr int32_t kSpacing = 9000037, kFollowerImage = 9900011;
  CommandListBuilder commands;
  constexpr int32_t kCharacterEffect = 1, kGraphic = 50 << 4, kPlayer = -2;
  commands.Command(290, {kCharacterEffect | kGraphic, 0, kPlayer, 0, 0, 0, 0}, {"CharaChip/walker.png"});
  commands.Command(122, {kFollowerImage, 0}, {"CharaChip/follower.png"});
  commands.Set(kSpacing, 1);
  commands.Command(201, {kPlayer});  // the player's speed: 6
  commands.Wait(100000);
  std::vector<testsupport::CommandContent> list = commands.Build();
  testsupport::RouteContent speed;
  speed.steps = {{29, {6}, std::nullopt}};
  list[3].route = speed;
  testsupport::GameFolderContent content = WalkGame();
  content.maps[0].events[0].pages[0].commands = list;
  content.extra_files.emplace_back("CharaChip/follower.png", SolidSheet(0xFF00FF));
  content.replay_runs = {{10, 0}, {1, kRight}, {9, 0}, {1, kRight}, {20, 0}};
  // The second tap is polled in frame 20: the player steps from 19 to 20 and the follower from
  // 18 to 19; two frames later both stand still.
  Play(content, {23}, 25);
  const std::string frame = Frame(23);
  // The follower's cell on half tile 19 spans x 304 to 335 (the player's, on 20, from 320 on);
  // one that still walks at speed 3 (8 quarter pixels a frame) would span 292 to 323.
  EXPECT_EQ(Pixel(frame, 310, 240), 0xFF00FF);
  EXPECT_EQ(Pixel(frame, 298, 240), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, PlayerWalkRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

// What the player starts and where the followers stand, which no frame shows: the events note
// what happened in files of the game folder. These run on the software renderer alone, as the
// drawing path changes none of it.
class PlayerRun : public testing::Test {
 protected:
  static constexpr int32_t kS1 = 3000001;
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // A game of one 20 x 15 map on the software renderer, eight-direction movement by half tiles.
  static testsupport::GameFolderContent Game() {
    testsupport::GameFolderContent content;
    content.game_dat.options[19] = 0;  // no MIDI
    content.game_dat.options[5] = 0;   // no shadows
    content.game_ini = "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nProxy=NO\r\n";
    content.save_folder = true;
    return content;
  }
  // Writes the text (its \v[n] replaced by number variable n) to the file.
  static void Note(CommandListBuilder& b, const std::string& text, const std::string& file) {
    b.Command(122, {kS1, 0}, {text});
    b.Command(122, {kS1, 0x600}, {file});
  }
  // An event standing on tile (x, y), shown as tile 0 (so it is solid) unless `shown` is false.
  static testsupport::MapEventContent Event(int32_t id, int32_t x, int32_t y, uint8_t trigger,
                                            std::vector<testsupport::CommandContent> commands, bool shown = true) {
    testsupport::MapEventContent event;
    event.id = id;
    event.x = x;
    event.y = y;
    event.pages[0].trigger = trigger;
    if (shown) event.pages[0].graphic_tile = 0;
    event.pages[0].commands = std::move(commands);
    return event;
  }
  static void Play(const testsupport::TempFolder& game, const testsupport::GameFolderContent& content, int64_t last) {
    testsupport::WriteGameFolder(game.path(), content);
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        game, "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(last));
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(game.path() / "Game_ErrorLog.txt")) << game.Read("Game_ErrorLog.txt");
  }
  void Play(const testsupport::GameFolderContent& content, int64_t last) { Play(folder, content, last); }

  testsupport::TempFolder folder;
};

// On a map that loops both ways the place the player faces wraps round the map's edges: the
// confirm key talks to the event across the seam. The player bumps into each event (which turns
// it toward it), presses confirm, and the event notes it and moves the player on. Stepping by half
// tiles: facing left from half-tile column 0 it finds the event on column 38; facing right from
// column 38 the one on column 0; facing down from the last row but one (28) the tall event on row
// 0. Stepping by whole tiles: facing up from row 0 (the place two half tiles up, -2, is row 28) the
// event on row 28.
TEST_F(PlayerRun, TheConfirmKeyFindsTheEventInFrontAcrossTheSeamOfALoopingMap) {
  const auto talk = [](const std::string& file, int32_t x, int32_t y) {
    CommandListBuilder b;
    Note(b, "1", file);
    if (x >= 0) b.Command(130, {-1, x, y, -1});
    return b.Build();
  };
  constexpr uint8_t kConfirm = 0x10;
  for (const bool whole_tiles : {false, true}) {
    SCOPED_TRACE(whole_tiles ? "whole tiles" : "half tiles");
    testsupport::GameFolderContent content = Game();
    content.game_dat.options[8] = whole_tiles ? 1 : 0;
    content.map_looping = 3;
    testsupport::PlaceOneEventMap(content, CommandListBuilder().Wait(100000).Build(), 2);
    std::vector<testsupport::MapEventContent>& events = content.maps[0].events;
    std::vector<std::string> notes;
    if (!whole_tiles) {
      content.start_x = 0;
      content.start_y = 7;
      events.push_back(Event(1, 19, 7, 0, talk("left.txt", 19, 3)));
      events.push_back(Event(2, 0, 3, 0, talk("right.txt", 5, 14)));
      events.push_back(Event(3, 5, 0, 0, talk("down.txt", -1, 0)));
      events.back().pages[0].route.options[4] |= 0x20;  // tall: on rows -1 and 0, blocking a step down from row 28
      content.replay_runs = {{10, 0}, {1, kLeft},  {9, 0}, {1, kConfirm}, {19, 0}, {1, kRight}, {9, 0},
                             {1, kConfirm}, {19, 0}, {1, kDown}, {9, 0}, {1, kConfirm}, {30, 0}};
      notes = {"left.txt", "right.txt", "down.txt"};
    } else {
      content.start_x = 5;
      content.start_y = 0;
      events.push_back(Event(1, 5, 14, 0, talk("up.txt", -1, 0)));
      content.replay_runs = {{10, 0}, {1, kUp}, {9, 0}, {1, kConfirm}, {30, 0}};
      notes = {"up.txt"};
    }
    testsupport::TempFolder game;
    Play(game, content, 120);
    for (const std::string& note : notes) EXPECT_TRUE(fs::exists(game.path() / note)) << note;
  }
}

// The place the player faces on a map that loops both ways, stepping by whole tiles, folds across
// each seam by the map's own size: from the last tile it is the first one, from the first the
// last. The player bumps into the event beyond the seam (which turns it that way) and presses
// confirm; that event starts and notes it, and an event one tile further (listed before it, so
// that it would be found first) does not. The map is 20 x 15 tiles, 40 x 30 half tiles.
struct SeamCase {
  const char* what;
  int32_t start_x, start_y;  // tiles
  uint8_t key;
  int32_t found_x, found_y;  // the event beyond the seam, in tiles
  int32_t decoy_x, decoy_y;  // the event one tile further; -1: none
  bool decoy_tall;
};
constexpr SeamCase kSeamCases[] = {
    // The place below half-tile row 28 is row 0: the event there, not the tall one on row 2
    // (on rows 1 and 2), which a place of row 1 would find.
    {"down from the last row", 5, 14, 0x02, 5, 0, 5, 1, true},
    // The place right of half-tile column 38 is column 0: the event there, not the one on
    // column 2, which a place of column 1 would find.
    {"right from the last column", 19, 7, 0x08, 0, 7, 1, 7, false},
    // The place left of column 0 is column 38: the event there, not the one on column 36.
    {"left from the first column", 0, 7, 0x04, 19, 7, 18, 7, false},
    // The place above row 0 is row 28.
    {"up from the first row", 5, 0, 0x01, 5, 14, -1, -1, false},
};

TEST_F(PlayerRun, TheConfirmKeyStartsTheEventJustAcrossTheSeamOfALoopingMapAndNotOneTileFurther) {
  const auto note = [](const std::string& file) {
    CommandListBuilder b;
    Note(b, "1", file);
    return b.Build();
  };
  constexpr uint8_t kConfirm = 0x10;
  for (const SeamCase& c : kSeamCases) {
    SCOPED_TRACE(c.what);
    testsupport::GameFolderContent content = Game();
    content.game_dat.options[8] = 1;  // whole tiles
    content.map_looping = 3;
    testsupport::PlaceOneEventMap(content, CommandListBuilder().Wait(100000).Build(), 2);
    std::vector<testsupport::MapEventContent>& events = content.maps[0].events;
    content.start_x = c.start_x;
    content.start_y = c.start_y;
    if (c.decoy_x >= 0) {
      events.push_back(Event(1, c.decoy_x, c.decoy_y, 0, note("decoy.txt")));
      if (c.decoy_tall) events.back().pages[0].route.options[4] |= 0x20;
    }
    events.push_back(Event(2, c.found_x, c.found_y, 0, note("found.txt")));
    content.replay_runs = {{10, 0}, {1, c.key}, {9, 0}, {1, kConfirm}, {30, 0}};
    testsupport::TempFolder game;
    Play(game, content, 60);
    EXPECT_TRUE(fs::exists(game.path() / "found.txt"));
    EXPECT_FALSE(fs::exists(game.path() / "decoy.txt"));
  }
}

// Followers that walk across the seam of a looping map come back into it once they stand still:
// with spacing 1 the first follower takes the player's step before last. The player starts on
// half tile (0, 0) and steps left, left, up, up; the follower steps left (0 to -1, that is 39),
// left (38), up (0 to -1, that is 29), standing on (38, 29), which its properties read.
TEST_F(PlayerRun, AFollowerThatWalksAcrossTheSeamOfALoopingMapStandsInsideIt) {
  constexpr int32_t kSpacing = 9000037, kFollowerX = 9180012, kFollowerY = 9180013, kV1 = 2000001, kV2 = 2000002;
  testsupport::GameFolderContent content = Game();
  content.map_looping = 3;
  content.start_x = 0;
  content.start_y = 0;
  CommandListBuilder b;
  b.Set(kSpacing, 1);
  b.Wait(105);
  b.Variable(kV1, kFollowerX, 0, 0x8);
  b.Variable(kV2, kFollowerY, 0, 0x8);
  Note(b, "\\v[1] \\v[2]", "follower.txt");
  b.Wait(100000);
  testsupport::PlaceOneEventMap(content, b.Build(), 2);
  content.maps[0].events[0].x = 10;
  content.replay_runs = {{10, 0}, {1, kLeft}, {19, 0}, {1, kLeft}, {19, 0}, {1, kUp}, {19, 0}, {1, kUp}, {49, 0}};
  Play(content, 130);
  EXPECT_EQ(folder.Read("follower.txt"), "38 29");
}

// A diagonal step of a follower and an approach step of a map event, both with four-direction
// sheets, face by the facing they started from, as the player's own does. The player steps right,
// down-left and down; the first follower (spacing 1) takes the first two: right, then down-left
// from facing right, which faces left (4). Then the parallel event, on tile (2, 2) above and left
// of the player, turns left and approaches: down-right from facing left faces right (6). The
// event notes the three facings.
TEST_F(PlayerRun, AFollowersAndAnApproachingEventsDiagonalStepsFaceByTheFacingTheyStartedFrom) {
  constexpr int32_t kSpacing = 9000037, kCharacter = 1 << 12, kDirection = 5;
  constexpr int32_t kV1 = 2000001, kV2 = 2000002, kV3 = 2000003;
  testsupport::GameFolderContent content = Game();
  content.game_dat.options[1] = 4;  // four-direction sheets
  content.game_dat.options[2] = 8;  // eight-direction movement
  content.start_x = 10;
  content.start_y = 7;
  CommandListBuilder b;
  b.Set(kSpacing, 1);
  b.Wait(90);
  b.Command(201, {-1});  // this event: face left, then one step toward the player
  b.Wait(30);
  b.Command(124, {kV1, kCharacter, -2, kDirection});
  b.Command(124, {kV2, kCharacter, -3, kDirection});
  b.Command(124, {kV3, kCharacter, -1, kDirection});
  Note(b, "\\v[1] \\v[2] \\v[3]", "facings.txt");
  b.Wait(100000);
  std::vector<testsupport::CommandContent> list = b.Build();
  testsupport::RouteContent route;
  route.steps = {{9, {}, std::nullopt}, {17, {}, std::nullopt}};
  list[2].route = route;
  testsupport::PlaceOneEventMap(content, list, 2);
  content.maps[0].events[0].x = 2;
  content.maps[0].events[0].y = 2;
  constexpr uint8_t kDown = 0x02, kLeft = 0x04, kRight = 0x08;
  content.replay_runs = {{10, 0}, {1, kRight}, {19, 0}, {1, kDown | kLeft}, {19, 0}, {1, kDown}, {89, 0}};
  Play(content, 140);
  EXPECT_EQ(folder.Read("facings.txt"), "2 4 6");
}

// A step the player's route takes ends on a trigger-3 event's place and starts it, as a step
// by the keys does: a parallel event gives the player a route of two steps right, from half tile
// 18 to 20, where an event without a graphic (which the player walks onto) waits.
TEST_F(PlayerRun, AStepOfThePlayersRouteThatEndsOnATouchEventStartsIt) {
  testsupport::GameFolderContent content = Game();
  CommandListBuilder b;
  b.Wait(10);
  b.Command(201, {-2});
  b.Wait(100000);
  std::vector<testsupport::CommandContent> list = b.Build();
  testsupport::RouteContent route;
  route.steps = {{2, {}, std::nullopt}, {2, {}, std::nullopt}};
  list[1].route = route;
  testsupport::PlaceOneEventMap(content, list, 2);
  CommandListBuilder arrived;
  Note(arrived, "1", "arrived.txt");
  content.maps[0].events.push_back(Event(1, 10, 7, 3, arrived.Build(), false));
  content.replay_runs = {{60, 0}};
  Play(content, 60);
  EXPECT_TRUE(fs::exists(folder.path() / "arrived.txt"));
}

// A see-through touch event starts when the player stands in its area, but not while it is in
// the air: an event without a graphic jumps from half tile 16 to 19, beside the player on 18. When
// it jumps on at once from there to 24 it never stood in the player's area on the ground and
// does not start; when it stays, it starts once it has landed.
TEST_F(PlayerRun, ASeeThroughTouchEventStartsWhenItLandsBesideThePlayerNotInTheAir) {
  for (const bool jumps_on : {true, false}) {
    SCOPED_TRACE(jumps_on ? "jumps on at once" : "stays where it lands");
    testsupport::TempFolder game;
    testsupport::GameFolderContent content = Game();
    CommandListBuilder b;
    b.Wait(5);
    b.Command(201, {1});
    b.Wait(100000);
    std::vector<testsupport::CommandContent> list = b.Build();
    testsupport::RouteContent route;
    route.steps = {{21, {3, 0}, std::nullopt}};
    if (jumps_on) route.steps.push_back({21, {5, 0}, std::nullopt});
    list[1].route = route;
    testsupport::PlaceOneEventMap(content, list, 2);
    CommandListBuilder started;
    Note(started, "1", "started.txt");
    started.Wait(100000);
    content.maps[0].events.push_back(Event(1, 8, 7, 4, started.Build(), false));
    content.replay_runs = {{80, 0}};
    Play(game, content, 80);
    EXPECT_EQ(fs::exists(game.path() / "started.txt"), !jumps_on);
  }
}

// The talk check looks one tile further when the place the player faces is a counter, a test
// that reads the half tiles one column either side of that place. Past the left edge of a map that
// does not loop across there is no tile, so a counter on the right edge does not let the player
// talk across the wall in front of it; on a map that loops across the right edge is the left
// edge's neighbour and does. The player stands on tile (0, 5), stepping by half tiles, and bumps
// down into a wall on tile (0, 6); the tall event on tile (0, 7) lies beyond it.
struct EdgeCounterCase {
  const char* what;
  int32_t looping;
  bool counter_on_the_wall;  // else on tile (19, 6), the row's last
  bool talks;
};
constexpr EdgeCounterCase kEdgeCounterCases[] = {
    {"no looping, a counter on the opposite edge", 0, false, false},
    {"looping down only, a counter on the opposite edge", 2, false, false},
    {"looping across, a counter on the opposite edge", 1, false, true},
    {"no looping, the wall itself a counter", 0, true, true},
};

TEST_F(PlayerRun, ACounterOnTheOppositeEdgeIsTheNeighbourOfTheFacedPlaceOnlyOnAMapThatLoopsAcross) {
  constexpr uint8_t kConfirm = 0x10;
  for (const EdgeCounterCase& c : kEdgeCounterCases) {
    SCOPED_TRACE(c.what);
    testsupport::GameFolderContent content = Game();
    content.map_looping = c.looping;
    // Tile 33 (base tile 1) a counter, 34 (base 2) a wall, 35 (base 3) a wall and a counter.
    content.tile_flags = {{33, 0x80}, {34, 0xF}, {35, 0x8F}};
    testsupport::PlaceOneEventMap(content, CommandListBuilder().Wait(100000).Build(), 2);
    testsupport::MapContent& map = content.maps[0];
    const auto cell = [&map](int32_t x, int32_t y) -> int32_t& {
      return map.cells[static_cast<size_t>(2 * map.width * map.height + x * map.height + y)];  // layer 2
    };
    cell(0, 6) = c.counter_on_the_wall ? 3 : 2;
    if (!c.counter_on_the_wall) cell(19, 6) = 1;
    CommandListBuilder b;
    Note(b, "1", "talk.txt");
    map.events.push_back(Event(1, 0, 7, 0, b.Build()));
    map.events.back().pages[0].route.options[4] |= 0x20;  // tall: on half-tile rows 13 and 14
    content.start_x = 0;
    content.start_y = 5;
    content.replay_runs = {{10, 0}, {1, kDown}, {9, 0}, {1, kConfirm}, {30, 0}};
    testsupport::TempFolder game;
    Play(game, content, 60);
    EXPECT_EQ(fs::exists(game.path() / "talk.txt"), c.talks);
  }
}

// The input enable decides whether the confirm key starts the event the player faces: a
// parallel common event switches the confirm key each frame, and the player, facing the event
// above it, presses confirm. Bit 8 takes the key from the player alone and bit 9 entirely; with
// neither the key is the player's again.
TEST_F(PlayerRun, TheInputEnableDecidesWhetherTheConfirmKeyStartsTheEventInFront) {
  constexpr uint8_t kConfirm = 0x10;
  struct Case {
    const char* what;
    int32_t word;
    bool starts;
  };
  for (const Case& c : {Case{"confirm on", 0x001, true}, Case{"not for the player", 0x101, false},
                        Case{"off entirely", 0x201, false}}) {
    SCOPED_TRACE(c.what);
    testsupport::GameFolderContent content = Game();
    testsupport::PlaceOneEventMap(content, CommandListBuilder().Wait(100000).Build(), 2);
    content.start_x = 5;
    content.start_y = 7;
    CommandListBuilder talk;
    Note(talk, "1", "talked.txt");
    content.maps[0].events.push_back(Event(1, 5, 6, 0, talk.Build()));
    content.common_events = 1;
    content.common_event_triggers = {0x23};  // parallel, always
    content.common_event_commands = {CommandListBuilder().Command(126, {c.word}).Build()};
    content.replay_runs = {{10, 0}, {1, kUp}, {9, 0}, {1, kConfirm}, {30, 0}};
    testsupport::TempFolder game;
    Play(game, content, 60);
    EXPECT_EQ(fs::exists(game.path() / "talked.txt"), c.starts);
  }
}

// The scroll lock in play: while it is on the player walks right and the view stays (system value
// 104, the scroll x in pixels, keeps its value); unlocked, the scroll back to the player (speed 8:
// at once, waited for) brings the view onto the player's new place, a whole number of half tiles
// further right. The map, 61 x 45 tiles of 32 pixels, is larger than the 640 x 480 screen, and the
// player starts on tile (30, 22): the view centred on it starts at ((60 + 1) x 32 - 640) / 2 = 656.
TEST_F(PlayerRun, WhileTheScrollIsLockedThePlayerWalksAwayAndTheViewStays) {
  constexpr int32_t kV1 = 2000001, kScrollX = 9000104;
  testsupport::GameFolderContent content = Game();
  content.normal_variables = 10;
  content.map_width = 61;
  content.map_height = 45;
  content.start_x = 30;
  content.start_y = 22;
  CommandListBuilder b;
  b.Command(281, {2, 0, 0});  // lock
  b.Wait(5);
  b.Variable(kV1, kScrollX, 0, 0x8);
  b.Wait(60);
  b.Variable(kV1 + 1, kScrollX, 0, 0x8);
  b.Command(281, {3, 0, 0});                  // unlock
  b.Command(281, {1 | (8 << 4) | 0x100, 0, 0});  // back to the player at once, waiting
  b.Variable(kV1 + 2, kScrollX, 0, 0x8);
  Note(b, "\\v[1] \\v[2] \\v[3]", "scroll.txt");
  b.Wait(100000);
  testsupport::PlaceOneEventMap(content, b.Build(), 2);
  content.replay_runs = {{10, 0}, {40, kRight}, {60, 0}};
  Play(content, 140);
  std::istringstream in(folder.Read("scroll.txt"));
  std::vector<long long> x;
  for (long long n; in >> n;) x.push_back(n);
  ASSERT_EQ(x.size(), 3u) << folder.Read("scroll.txt");
  EXPECT_EQ(x[0], 656);
  EXPECT_EQ(x[1], x[0]) << "the locked view moved with the player";
  EXPECT_GT(x[2], x[0]) << "the player did not walk, or the view did not come back to it";
  EXPECT_EQ((x[2] - x[0]) % 16, 0);
}

}  // namespace player_walk_run_test
