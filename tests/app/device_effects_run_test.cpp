// A writer-made game of shape pictures, pictures drawn through the mask screen and a screen
// transition through a pattern graph, played by the built program once on the software
// renderer and once on each device (Direct3D 11, and the older Direct3D 9): every captured frame
// of a device run is the software run's frame within the device's rounding.
#include <gtest/gtest.h>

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

namespace device_effects_run_test {

constexpr int32_t kNeutralTint = 100 * 65536 + 100 * 256 + 100;
// The captured frames and how far each may part from the software renderer's: the shapes with
// the masked pictures; three frames of the transition (started near frame 12, thirty frames
// long); and the screen after it. Every pixel is within `steps` per channel of the software
// pixel there or at one of its eight neighbours (the edges of a slanted line or a triangle
// within a pixel across).
struct Capture {
  int frame;
  // Two for the device's single rounding where the processor truncates. Through the pattern's
  // soft border of range 64 the device's weight is four times the pattern value plus an offset
  // in whole 255ths, the processor's 256 / 65 times it less 4.94 times the border: the two
  // weights part by up to 7 of 256 (over every border and every pattern value the picture
  // holds), so each channel within 8.
  int steps;
};
constexpr Capture kCaptures[] = {{8, 2}, {18, 8}, {26, 8}, {34, 8}, {50, 2}};
constexpr int kLastFrame = 52;

// Shows picture `number` as the sized shape `name` at (x, y), `width` x `height`, at `opacity`.
std::vector<int32_t> Shape(int32_t number, int32_t x, int32_t y, int32_t width, int32_t height, int32_t opacity,
                           int32_t tint = kNeutralTint) {
  return {0x30, number, 0, width, height, 0, opacity, x, y, 100, 0, 0, tint, 0};
}

// A 640 x 480 pattern whose value steps by 8 along a diagonal band, so that the transition's
// border sweeps the screen in steps that no pixel value lies on.
std::string PatternPng() {
  testsupport::RgbaPixels p;
  p.width = 640;
  p.height = 480;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const auto v = static_cast<uint8_t>(((x + y) / 36 * 8 + 4) & 0xFF);
      p.bytes.insert(p.bytes.end(), {v, v, v, 255});
    }
  return testsupport::BuildRgbaPng(p);
}

// A mask of 200 x 160 whose blue byte is 0 on a checkerboard of 20-pixel squares, 255 elsewhere.
std::string MaskPng() {
  testsupport::RgbaPixels p;
  p.width = 200;
  p.height = 160;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t b = ((x / 20 + y / 20) % 2) == 0 ? 0 : 255;
      p.bytes.insert(p.bytes.end(), {0, 0, b, 255});
    }
  return testsupport::BuildRgbaPng(p);
}

testsupport::GameFolderContent EffectsGame() {
  testsupport::CommandListBuilder b;
  // Shapes: filled and framed boxes, a line, a framed oval, a see-through triangle and a
  // gradient, some tinted.
  b.Command(150, Shape(1, 40, 30, 220, 140, 255, 100 * 65536 + 60 * 256 + 20), {"<SQUARE>"});
  b.Command(150, Shape(2, 300, 40, 180, 110, 255), {"<SQUARE>FRAME"});
  b.Command(150, Shape(3, 20, 200, 600, 90, 255), {"<LINE>"});
  b.Command(150, Shape(4, 420, 220, 170, 130, 255, 40 * 65536 + 100 * 256 + 70), {"<CIRCLE>FRAME"});
  b.Command(150, Shape(5, 90, 250, 200, 150, 150), {"<TRI-UP>"});
  b.Command(150, Shape(6, 250, 390, 340, 70, 255), {"<GRADX-930-069>"});
  // The mask screen, filled and then cut by the checker at (60, 20); pictures 1 and 2 drawn
  // through it.
  b.Command(290, {3 | (4 << 4), 0, 0, 0, 0, 0, 0});
  b.Command(290, {3 | (5 << 4), 0, 0, 0, 60, 20, 0, 0}, {"Picture/mask.png"});
  b.Command(290, {3 | (1 << 4), 0, 1, 2, 0, 0, 0});
  b.Wait(10);
  // The transition: the pattern graph, thirty frames; the screen captured, pictures changed,
  // then revealed through the pattern.
  b.Command(160, {0, 30});
  b.Command(161);
  b.Command(150, {2, 1});
  b.Command(150, {2, 4});
  b.Command(150, Shape(7, 0, 0, 640, 480, 255), {"<GRADY-099-990>"});
  // Away from the earlier shapes' edges: where an edge of the captured screen crosses one of the
  // new, the pixel mixes two edge choices that no single neighbour shows.
  b.Command(150, Shape(8, 330, 10, 200, 180, 255, 100 * 65536 + 20 * 256 + 20), {"<CIRCLE>"});
  b.Command(162);
  b.EndlessLoop().Wait(60).EndLoop();

  testsupport::GameFolderContent content = ostel_program::PictureGame(b.Build());
  content.transition_images = {"Picture/wipe.png"};
  content.extra_files.emplace_back("Picture/wipe.png", PatternPng());
  content.extra_files.emplace_back("Picture/mask.png", MaskPng());
  return content;
}

class DeviceEffectsRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    testsupport::WriteGameFolder(folder_.path(), EffectsGame());
  }
  // Plays the game on `graphics`, capturing kCaptures into `frames`; the log must say which path.
  void Play(const std::string& graphics, const std::string& frames, const std::string& environment = "") {
    std::vector<int64_t> list;
    for (const Capture& c : kCaptures) list.push_back(c.frame);
    const ostel_program::ProgramRun run =
        ostel_program::PlayCapturing(folder_, graphics, frames, list, kLastFrame, environment);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = folder_.Read("Log.txt");
    const bool device = log.find("D3D_FEATURE_LEVEL_11_0") != std::string::npos;
    const bool older = log.find("IDirect3D9 オブジェクトを取得します.... 成功") != std::string::npos;
    ASSERT_EQ(device, graphics == "d3d11") << graphics;
    ASSERT_EQ(older, graphics == "d3d9") << graphics;
  }
  // Every capture of the device run `frames` is the software run's within its steps.
  void ExpectTheSoftwareFrames(const std::string& frames) {
    std::string previous;
    for (const Capture& c : kCaptures) {
      SCOPED_TRACE("frame " + std::to_string(c.frame));
      const std::string soft = Frame("soft", c.frame), device = Frame(frames, c.frame);
      ASSERT_EQ(soft.size(), 640u * 480u * 4u);
      ASSERT_EQ(device.size(), soft.size());
      const ostel_program::FrameDeparture d = ostel_program::CompareFrames(device, soft, c.steps, true);
      EXPECT_EQ(d.pixels, 0) << "first at " << d.first_x << "," << d.first_y;
      // Each captured frame shows something new: the game moved on between them.
      EXPECT_NE(soft, previous);
      previous = soft;
    }
  }
  std::string Frame(const std::string& frames, int frame) {
    return ostel_program::ReadCapturedFrame(folder_.path() / frames, frame);
  }
  testsupport::TempFolder folder_;
};

TEST_F(DeviceEffectsRun, ShapesMasksAndThePatternTransitionMatchTheSoftwareRenderer) {
  Play("software", "soft");
  Play("d3d11", "device");
  ExpectTheSoftwareFrames("device");
}

TEST_F(DeviceEffectsRun, OnTheOlderDeviceTooTheyMatchTheSoftwareRenderer) {
  Play("software", "soft");
  Play("d3d9", "older");
  ExpectTheSoftwareFrames("older");
}

// The device is lost (Direct3D 9) or removed (Direct3D 11) after frame 5, while the masked
// pictures are on the screen: the activation rebuilds it, and the shapes, the masked pictures
// and the transition that follow are the software renderer's still, the mask screen made again
// with the device.
TEST_F(DeviceEffectsRun, ADeviceLostAmongTheMaskedPicturesIsRebuiltAndTheyMatchTheSoftwareRendererStill) {
  Play("software", "soft");
  const struct {
    const char* graphics;
    const char* made;
  } cases[] = {{"d3d11", "ID3D11Device オブジェクトを取得します.... 成功"},
               {"d3d9", "IDirect3DDevice9 オブジェクトを取得します"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graphics);
    const std::string frames = std::string("lost-") + c.graphics;
    Play(c.graphics, frames, "OSTEL_LOSE_DEVICE_AFTER_FRAMES=5");
    const std::string log = folder_.Read("Log.txt");
    const size_t first = log.find(c.made);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(c.made, first + 1), std::string::npos) << "the device was made once only";
    ExpectTheSoftwareFrames(frames);
  }
}

}  // namespace device_effects_run_test
