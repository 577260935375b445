// The message and choice windows in play on every path (the software renderer, Direct3D 11 by
// default, Direct3D 9): a game whose event places a message with an icon and an inline image,
// then two choices of one icon each, with a key-wait cursor, a choice frame and a choice cursor
// of solid cells. Every pixel of a captured frame is the one a model of the windows' rules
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
  // A nine-cell box from (l, t) to (r, b) in the cell order of the windows: corners of cw x ch,
  // edges and centre stretched between them.
  template <typename Paint>
  static void NineCells(int l, int t, int r, int b, int cw, int ch, Paint paint) {
    paint(0, l, t, l + cw, t + ch);
    paint(2, r - cw, t, r, t + ch);
    paint(1, l + cw, t, r - cw, t + ch);
    paint(3, l, t + ch, l + cw, b - ch);
    paint(5, r - cw, t + ch, r, b - ch);
    paint(4, l + cw, t + ch, r - cw, b - ch);
    paint(6, l, b - ch, l + cw, b);
    paint(8, r - cw, b - ch, r, b);
    paint(7, l + cw, b - ch, r - cw, b);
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

// The message's line and cursor. Message at system values 1 and 2 = (10, 300) on a screen of scale 1: the
// box's origin. Its line: icon 1 (24 x 24, at 100 percent) raises the line's height to 24 and
// stands on its bottom, from (10, 300) to (34, 324), and moves the pen 24; the inline image (20 x
// 12) stands on the same bottom, from (34, 312) to (54, 324). The key-wait cursor (16 x 32 in two
// cells of 16): x = system value 5 - 16 / 2 = 312; with system value 2 set, y = the smaller of
// trunc(480 x 14.5 / 15) = 464 and system value 6 + system value 2 = 140 + 300, so 440.
void AddMessage(Model& model, bool key_wait) {
  model.Fill(10, 300, 34, 324, kIcon);
  model.Fill(34, 312, 54, 324, kImage);
  if (key_wait) model.KeyWait(312, 440, 328, 456);
}

// The choice frame. The lines are icon 1 each: line 0 at pen y 0, 24 high and 24 wide; the line
// break adds the line's 24, then the choice spacing byte 6 of "Game.dat" x tile byte 32 / 32 = 6:
// line 1 at top 30. So the box is 24 wide (the widest line) and 30 + 24 = 54 high (editor version
// 10,000: nothing added). At system values 3 and 4 = (320, 100): box x = 320 - 24 / 2 = 308, box y
// = 100. The frame (version 230 or later, insets 26 and 27 = 7): (308, 100) to (308 + 24 + 14,
// 100 + 54 + 14) = (346, 168), in cells of 16. The cursor on line 0 (m = the smaller of 7 and 4):
// from (308 - 4 + 7, 100 - 3 + 0 + 7) = (311, 104) to (308 + 24 + 4 + 7, 100 + 0 + 24 + 3 + 7) =
// (343, 134), in cells of 10, blended at the blink's opacity. The lines stand at the origin (308 +
// 7, 100 + 7) = (315, 107): icon 1 from (315, 107) to (339, 131) and from (315, 137) to (339, 161).
void AddChoices(Model& model) {
  Model::NineCells(308, 100, 346, 168, 16, 16, [&](int cell, int x1, int y1, int x2, int y2) {
    model.Fill(x1, y1, x2, y2, kFrameCells[static_cast<size_t>(cell)]);
  });
  Model::NineCells(311, 104, 343, 134, 10, 10, [&](int cell, int x1, int y1, int x2, int y2) {
    model.Blend(x1, y1, x2, y2, kCursorCells[static_cast<size_t>(cell)]);
  });
  model.Fill(315, 107, 339, 131, kIcon);
  model.Fill(315, 137, 339, 161, kIcon);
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

testsupport::GameFolderContent WindowsGame(const Path& path) {
  CommandListBuilder b;
  const auto set = [&](int n, int32_t value) { b.Set(kSystemValue + n, value); };
  set(1, 10);
  set(2, 300);
  set(3, 320);
  set(4, 100);
  set(5, 320);
  set(6, 140);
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

class TextWindowsRun : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_P(TextWindowsRun, EveryPixelOfBothWindowsIsWhereTheirRulesPutIt) {
  const Path& path = GetParam();
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), WindowsGame(path));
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
  AddMessage(message, true);
  EXPECT_EQ(Differences(ostel_program::ReadCapturedFrame(folder.path() / "frames", kMessageFrame), message, path.rule,
                        path.key_wait_alpha),
            "")
      << "the message";
  Model choices;
  AddMessage(choices, false);
  AddChoices(choices);
  EXPECT_EQ(Differences(ostel_program::ReadCapturedFrame(folder.path() / "frames", kChoiceFrame), choices, path.rule,
                        path.key_wait_alpha),
            "")
      << "the message with the choices";
}

INSTANTIATE_TEST_SUITE_P(Paths, TextWindowsRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace text_windows_run_test
