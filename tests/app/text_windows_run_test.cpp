// The message and choice windows in play on every path (the software renderer, Direct3D 11 by
// default, Direct3D 9), on a screen of 640 x 480 and on one of 320 x 240 shown doubled: a game
// whose event places a message with an icon and an inline image, then two choices of one icon
// each, with a key-wait cursor, a choice frame and a choice cursor of solid cells. Every pixel of a captured frame is the one a model of the windows' rules
// (worked from the placing rules by hand below) puts there: black where nothing is drawn, a
// cell's colour where it stands, and the choice cursor blended over the frame at its blink's
// opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace text_windows_run_test {

namespace fs = std::filesystem;
using testsupport::CommandListBuilder;

constexpr int kWidth = 640, kHeight = 480;
constexpr int32_t kSystemValue = 9000000;
// The message is fully shown at frame 50; confirm closes it at frame 60; the message shown again
// and the choices are up, their frame opaque, by frame 100.
constexpr int64_t kMessageFrame = 50, kChoiceFrame = 100, kLastFrame = 104;

using Rgb = std::array<int, 3>;

// An image of `columns` x `rows` solid cells of w x h pixels, the colours row by row.
std::string CellImage(int columns, int rows, int w, int h, const std::vector<Rgb>& colours) {
  testsupport::RgbaPixels image;
  image.width = columns * w;
  image.height = rows * h;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb& c = colours[static_cast<size_t>(y / h * columns + x / w)];
      image.bytes.insert(image.bytes.end(), {static_cast<uint8_t>(c[0]), static_cast<uint8_t>(c[1]),
                                             static_cast<uint8_t>(c[2]), 255});
    }
  }
  return testsupport::BuildRgbaPng(image);
}

const std::vector<Rgb> kFrameCells = {{200, 40, 40},  {40, 200, 40}, {40, 40, 200}, {200, 200, 40}, {200, 40, 200},
                                      {40, 200, 200}, {120, 60, 20}, {20, 120, 60}, {60, 20, 120}};
const std::vector<Rgb> kCursorCells = {{255, 255, 255}, {255, 128, 0}, {0, 128, 255}, {128, 255, 0}, {255, 0, 128},
                                       {0, 255, 128},   {128, 0, 255}, {255, 255, 128}, {128, 255, 255}};
const Rgb kIcon = {230, 20, 230};
const Rgb kImage = {20, 230, 230};
const std::vector<Rgb> kKeyWaitCells = {{230, 230, 20}, {20, 20, 230}};

// What the model puts at a pixel: a colour drawn as it is, or a cell of the choice cursor blended
// over the colour under it.
struct Expected {
  Rgb colour{0, 0, 0};
  std::optional<Rgb> blended;  // the cursor cell's colour, drawn over `colour`
  bool key_wait = false;       // a cell of the key-wait cursor: either cell's colour
};

class Model {
 public:
  Model() : pixels_(static_cast<size_t>(kWidth * kHeight)) {}
  // Fills the rectangle from (x1, y1) to (x2, y2), right and bottom edges left out.
  void Fill(int x1, int y1, int x2, int y2, const Rgb& colour) {
    Each(x1, y1, x2, y2, [&](Expected& e) { e = Expected{colour, std::nullopt, false}; });
  }
  void Blend(int x1, int y1, int x2, int y2, const Rgb& colour) {
    Each(x1, y1, x2, y2, [&](Expected& e) { e.blended = colour; });
  }
  void KeyWait(int x1, int y1, int x2, int y2) {
    Each(x1, y1, x2, y2, [&](Expected& e) { e = Expected{{0, 0, 0}, std::nullopt, true}; });
  }
  // A nine-cell box from (l, t) to (r, b) in game pixels, in the cell order of the windows:
  // corners of cw x ch, edges and centre stretched between them; each place times the scale s.
  template <typename Paint>
  static void NineCells(int s, int l, int t, int r, int b, int cw, int ch, Paint paint) {
    const auto cell = [&](int index, int x1, int y1, int x2, int y2) { paint(index, x1 * s, y1 * s, x2 * s, y2 * s); };
    cell(0, l, t, l + cw, t + ch);
    cell(2, r - cw, t, r, t + ch);
    cell(1, l + cw, t, r - cw, t + ch);
    cell(3, l, t + ch, l + cw, b - ch);
    cell(5, r - cw, t + ch, r, b - ch);
    cell(4, l + cw, t + ch, r - cw, b - ch);
    cell(6, l, b - ch, l + cw, b);
    cell(8, r - cw, b - ch, r, b);
    cell(7, l + cw, b - ch, r - cw, b);
  }
  const Expected& At(int x, int y) const { return pixels_[static_cast<size_t>(y * kWidth + x)]; }

 private:
  template <typename Apply>
  void Each(int x1, int y1, int x2, int y2, Apply apply) {
    for (int y = std::max(y1, 0); y < std::min(y2, kHeight); ++y) {
      for (int x = std::max(x1, 0); x < std::min(x2, kWidth); ++x) apply(pixels_[static_cast<size_t>(y * kWidth + x)]);
    }
  }
  std::vector<Expected> pixels_;
};

// Where the windows stand on one screen: the system values the event sets and the places they
// give, worked from the placing rules by hand (screen pixels, but the frame's and the cursor's
// boxes in game pixels, which the windows multiply by the scale s).
struct Scene {
  const char* name;
  int game_width, game_height, s;
  int message_x, message_y, cursor_centre, cursor_offset, choice_x, choice_y;
  std::array<int, 4> icon, image, key_wait;  // x1, y1, x2, y2: right and bottom edges left out
  std::array<int, 4> frame, cursor;          // l, t, r, b in game pixels
  std::array<int, 4> line0, line1;           // the choices' icons
};
const Scene kScenes[] = {
    // Scale 1, metric divisor 2. The message at system values 1 and 2 = (10, 300): icon 1 (24 x
    // 24 at 100 percent) raises the line maximum to 24 and stands from (10, 300 + 24 - 24) to
    // (10 + 2 x 24 / 2, 300 + 24 + 0 x 24 / 2); the pen moves 24; the inline image (20 x 12)
    // from (34, 300 + 24 - 12) to (34 + 20, 300 + 24). The key-wait cursor (16 x 32 in two cells
    // of 16): x = system value 5 - 16 / 2 = 320 - 8, and with system value 2 set, y = the smaller
    // of trunc(480 x 14.5 / 15) = 464 and system value 6 + system value 2 = 140 + 300.
    // The choices, one icon a line: line 0 at pen y 0, 24 high and 24 wide; the line break adds
    // the line's 24, then the choice spacing byte 6 of "Game.dat" x tile byte 32 / 32 = 6: line 1
    // at top 30. The box: 24 wide, 30 + 24 = 54 high (editor version 10,000: nothing added); at
    // system values 3 and 4 = (320, 100), box x = 320 - 24 / 2 = 308, box y = 100. The frame
    // (version 230 or later, insets 26 and 27 = 7): (308, 100) to (308 + 24 + 14, 100 + 54 + 14),
    // in cells of 16. The cursor on line 0 (m = the smaller of 7 and 4): (308 - 4 / 1 + 7, 100 -
    // 3 / 1 + 0 + 7) to (308 + 24 + 4 / 1 + 7, 100 + 0 + 24 + 3 / 1 + 7), in cells of 10. The lines
    // stand at the origin (308 + 7, 100 + 7): the icons from (315, 107) and from (315, 107 + 30).
    {"scale1", 640, 480, 1, 10, 300, 320, 140, 320, 100,
     {10, 300, 34, 324}, {34, 312, 54, 324}, {312, 440, 328, 456},
     {308, 100, 346, 168}, {311, 104, 343, 134},
     {315, 107, 339, 131}, {315, 137, 339, 161}},
    // Scale 2, metric divisor 4, line maxima in game pixels. The message at (5 x 2, 150 x 2):
    // the icon from (10, 300 + 24 - 24) to (10 + 4 x 24 / 2, 300 + 24 + 2 x 24 / 2); the pen moves
    // 48; the image from (58, 300 + 24 - 12) to (58 + 4 x 20 / 2, 300 + 24 + 2 x 12 / 2). The
    // key-wait cursor, a doubled cell: x from (160 - 8) x 2 to (16 - 8 + 160) x 2; y = the smaller
    // of 464 and 70 + 150, from 220 x 2 to 32 x 2 / 2 + 220 x 2. The choices: the pen moves 48 an
    // icon (24 wide in game pixels); the line break adds 4 x 24 / 2 = 48 and (6 x 32 / 32) x 4 / 2
    // = 12: line 1 at pen y 60, top 60 x 2 / 4 = 30. The box as at scale 1, at (160 - 12, 50):
    // the frame (148, 50) to (186, 118); the cursor (148 - 4 / 2 + 7, 50 - 3 / 2 + 7) to (148 +
    // 24 + 4 / 2 + 7, 50 + 24 + 3 / 2 + 7). The lines' origin ((7 + 148) x 2, (7 + 50) x 2): the
    // icons from (310, 114) to (310 + 48, 114 + 24 + 24), and from (310, 114 + 60).
    {"scale2", 320, 240, 2, 5, 150, 160, 70, 160, 50,
     {10, 300, 58, 348}, {58, 312, 98, 336}, {304, 440, 336, 472},
     {148, 50, 186, 118}, {153, 56, 181, 82},
     {310, 114, 358, 162}, {310, 174, 358, 222}},
};

void AddMessage(Model& model, const Scene& scene, bool key_wait) {
  model.Fill(scene.icon[0], scene.icon[1], scene.icon[2], scene.icon[3], kIcon);
  model.Fill(scene.image[0], scene.image[1], scene.image[2], scene.image[3], kImage);
  if (key_wait) model.KeyWait(scene.key_wait[0], scene.key_wait[1], scene.key_wait[2], scene.key_wait[3]);
}

void AddChoices(Model& model, const Scene& scene) {
  const std::array<int, 4>& f = scene.frame;
  Model::NineCells(scene.s, f[0], f[1], f[2], f[3], 16, 16, [&](int cell, int x1, int y1, int x2, int y2) {
    model.Fill(x1, y1, x2, y2, kFrameCells[static_cast<size_t>(cell)]);
  });
  const std::array<int, 4>& c = scene.cursor;
  Model::NineCells(scene.s, c[0], c[1], c[2], c[3], 10, 10, [&](int cell, int x1, int y1, int x2, int y2) {
    model.Blend(x1, y1, x2, y2, kCursorCells[static_cast<size_t>(cell)]);
  });
  for (const std::array<int, 4>& line : {scene.line0, scene.line1}) model.Fill(line[0], line[1], line[2], line[3], kIcon);
}

int Channel(const std::string& frame, int x, int y, int c) {
  return static_cast<uint8_t>(frame[static_cast<size_t>((y * kWidth + x) * 4 + c)]);
}

// How a path blends a colour over the screen at an opacity (text_model.h): the software
// renderer's floor((256 d + (c - d) a) / 256), a device's d + (c - d) a / 255 rounded.
using BlendRule = int (*)(int under, int colour, int alpha);

// Every pixel of `frame` against the model, exactly: colours drawn as they are; the key-wait
// cursor one of its cells' colours blended over black at `key_wait_alpha` (the software mode
// draws it at 254, the devices unblended); the choice cursor's cells blended over what lies under
// them at one opacity for all its pixels, of 185 to 255. Returns the first pixel that differs, or
// "".
std::string Differences(const std::string& frame, const Model& model, BlendRule rule, int key_wait_alpha) {
  if (frame.size() != static_cast<size_t>(kWidth * kHeight * 4)) return "no frame of 640 x 480";
  // The opacities the choice cursor's pixels so far allow.
  std::vector<int> opacities;
  for (int a = 185; a <= 255; ++a) opacities.push_back(a);
  const auto where = [](int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Expected& e = model.At(x, y);
      const Rgb actual = {Channel(frame, x, y, 0), Channel(frame, x, y, 1), Channel(frame, x, y, 2)};
      const auto near = [&](const Rgb& colour, int steps) {
        for (int c = 0; c < 3; ++c) {
          if (std::abs(actual[static_cast<size_t>(c)] - colour[static_cast<size_t>(c)]) > steps) return false;
        }
        return true;
      };
      const std::string seen = " holds " + std::to_string(actual[0]) + "," + std::to_string(actual[1]) + "," +
                               std::to_string(actual[2]);
      const auto over = [&](const Rgb& under, const Rgb& colour, int alpha) {
        Rgb blended;
        for (size_t c = 0; c < 3; ++c) blended[c] = alpha == 255 ? colour[c] : rule(under[c], colour[c], alpha);
        return blended;
      };
      if (e.key_wait) {
        if (!near(over({0, 0, 0}, kKeyWaitCells[0], key_wait_alpha), 0) &&
            !near(over({0, 0, 0}, kKeyWaitCells[1], key_wait_alpha), 0)) {
          return "key-wait cursor at " + where(x, y) + seen;
        }
        continue;
      }
      if (!e.blended) {
        if (!near(e.colour, 0)) return "pixel " + where(x, y) + seen;
        continue;
      }
      std::erase_if(opacities, [&](int a) { return !near(over(e.colour, *e.blended, a), 0); });
      if (opacities.empty()) return "choice cursor at " + where(x, y) + seen;
    }
  }
  return "";
}

struct Path {
  const char* name;
  const char* game_ini;
  const char* device_line;  // the line of "Log.txt" that shows the device was made; empty for software
  BlendRule rule;
  int key_wait_alpha;
};
const Path kPaths[] = {
    {"software", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n", "",
     text_model::SoftwareBlend, 254},
    {"d3d11", "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n",
     "使用する機能レベル:D3D_FEATURE_LEVEL_11_0", text_model::DeviceBlend, 255},
    {"d3d9", "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n",
     "IDirect3D9 オブジェクトを取得します.... 成功", text_model::DeviceBlend, 255},
};

testsupport::GameFolderContent WindowsGame(const Path& path, const Scene& scene) {
  CommandListBuilder b;
  const auto set = [&](int n, int32_t value) { b.Set(kSystemValue + n, value); };
  set(1, scene.message_x);
  set(2, scene.message_y);
  set(3, scene.choice_x);
  set(4, scene.choice_y);
  set(5, scene.cursor_centre);
  set(6, scene.cursor_offset);
  set(9, 240);  // text speed
  set(10, 0);   // no delay
  set(14, 1);   // the frame fades in
  set(22, 0);   // the cursor blends by its opacity
  set(26, 7);
  set(27, 7);
  for (int n : {17, 18, 19}) set(n, -1);  // no sounds
  // The message alone waits for its key with its cursor; the same message again, followed by the
  // choices, stays up with them without a cursor.
  b.Message("\\i[1]\\img[pic.png]");
  b.Message("\\i[1]\\img[pic.png]");
  b.Choices(0x02, {"\\i[1]", "\\i[1]"});
  testsupport::GameFolderContent content;
  content.game_dat.options[21] = 1;  // a screen size of the game's own
  content.game_dat.numbers[16] = static_cast<int16_t>(scene.game_width);
  content.game_dat.numbers[17] = static_cast<int16_t>(scene.game_height);
  content.game_ini = path.game_ini;
  content.text_colours = true;
  content.window_images = {{{"keywait.png", 2}, {"frame.png", 1}, {"cursor.png", 1}}};
  content.extra_files.emplace_back("keywait.png", CellImage(1, 2, 16, 16, kKeyWaitCells));
  content.extra_files.emplace_back("frame.png", CellImage(3, 3, 16, 16, kFrameCells));
  content.extra_files.emplace_back("cursor.png", CellImage(3, 3, 10, 10, kCursorCells));
  content.extra_files.emplace_back("BasicData/icon001.png", CellImage(1, 1, 24, 24, {kIcon}));
  content.extra_files.emplace_back("pic.png", CellImage(1, 1, 20, 12, {kImage}));
  testsupport::PlaceOneEventMap(content, b.Build());
  return content;
}

class TextWindowsRun : public testing::TestWithParam<std::tuple<Path, Scene>> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_P(TextWindowsRun, EveryPixelOfBothWindowsIsWhereTheirRulesPutIt) {
  const auto& [path, scene] = GetParam();
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), WindowsGame(path, scene));
  // Confirm pressed in frame 60, nothing else.
  folder.Write("input.dat", testsupport::WriteReplayFile({{60, 0}, {1, 16}, {60, 0}}));
  fs::create_directories(folder.path() / "frames");
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder,
      "OSTEL_INPUT_SCRIPT=input.dat OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(kLastFrame) +
          " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + std::to_string(kMessageFrame) + "," +
          std::to_string(kChoiceFrame),
      "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  if (path.device_line[0] != 0) {
    const std::string log = folder.Read("Log.txt");
    EXPECT_NE(log.find(path.device_line), std::string::npos) << log;
  }
  Model message;
  AddMessage(message, scene, true);
  EXPECT_EQ(Differences(ostel_program::ReadCapturedFrame(folder.path() / "frames", kMessageFrame), message, path.rule,
                        path.key_wait_alpha),
            "")
      << "the message";
  Model choices;
  AddMessage(choices, scene, false);
  AddChoices(choices, scene);
  EXPECT_EQ(Differences(ostel_program::ReadCapturedFrame(folder.path() / "frames", kChoiceFrame), choices, path.rule,
                        path.key_wait_alpha),
            "")
      << "the message with the choices";
}

INSTANTIATE_TEST_SUITE_P(Paths, TextWindowsRun, testing::Combine(testing::ValuesIn(kPaths), testing::ValuesIn(kScenes)),
                         [](const testing::TestParamInfo<std::tuple<Path, Scene>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace text_windows_run_test
