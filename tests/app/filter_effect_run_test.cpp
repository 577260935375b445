// Picture filters in the built program on a writer-made game, on each device back end (the
// Direct3D 11 device, and the Direct3D 9 one a game asks for with "Old_DirectX_Use=1") and on
// the software renderer: pictures side by side take an inversion, hue shifts, levels and two
// blurs through the picture effect command, which the engine runs as graph filters (device
// passes on a device, the processor kernels in software). The captured frames agree within each filter's
// bound between the device and its processor kernel, plus the device's rounding of the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/image/image_filter.h"
#include "tests/app/captured_frames.h"
#include "tests/app/event_games.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace filter_effect_run_test {

namespace fs = std::filesystem;

constexpr int kPictureWidth = 160, kPictureHeight = 120;

struct FilterCase {
  const char* name;
  int32_t number;   // the picture's
  int32_t x, y;     // where it stands
  int32_t effect;   // the effect command's kind
  int32_t a, b, c;  // its values
  int32_t d;        // the value in the command's frame count: the level's after-maximum
  // The device against the processor kernel (the graph filters' own bounds), plus two steps
  // for the device's rounding of the picture's draw; by back end (newer, older device).
  int bound[2];
  // A blur: the devices are held to the processor's blur of the pattern itself, not to the
  // software frame, where the processor kernel runs once for each of the filter's two passes.
  bool blur = false;
};

const FilterCase kCases[] = {
    {"inversion", 1, 16, 40, 24, 0, 0, 0, 0, {0 + 2, 0 + 2}},
    // The older device shifts the hue in two passes with hue, saturation and lightness kept in
    // bytes between them: 3 steps more.
    {"hue shift", 2, 240, 40, 21, 120, 40, 20, 0, {8 + 2, 8 + 2 + 3}},
    // The hue set (one pass on both devices), less saturated and darker.
    {"hue lock", 3, 16, 240, 22, 200, -30, -50, 0, {8 + 2, 8 + 2}},
    // Levels: input 40..200 to output 10..240 at gamma 1; the processor steps the range in 256ths
    // and truncates.
    {"level", 4, 240, 240, 26, 40, 200, 10, 240, {4 + 2, 4 + 2}},
    // Blurs of 8 and 16 taps over the whole picture, its last row and column included (the
    // picture lies in a larger texture, whose spare texels no tap may read).
    {"blur 3", 5, 464, 40, 23, 3, 0, 0, 0, {3 + 2, 3 + 2}, true},
    {"blur 9", 6, 464, 240, 23, 9, 0, 0, 0, {3 + 2, 3 + 2}, true},
};

// The device back ends: how a game asks for each, and the log line that shows it started.
struct BackEnd {
  const char* name;
  const char* graphics;  // OSTEL_GRAPHICS, or empty for the default
  bool old_directx;      // "Old_DirectX_Use=1" in "Game.ini"
  const char* started;
  // Pixels outside the pictures more than two steps from the software frame.
  int outside_allowed;
};

const BackEnd kBackEnds[] = {
    {"Direct3D 11", "d3d11", false, "使用する機能レベル:D3D_FEATURE_LEVEL_11_0", 0},
    {"Direct3D 9", "d3d11", true, "プログラマブルシェーダーを使用します", 0},
};

// An opaque picture of gradients crossed by finer stripes.
testsupport::RgbaPixels Pattern() {
  testsupport::RgbaPixels p;
  p.width = kPictureWidth;
  p.height = kPictureHeight;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      p.bytes.push_back(static_cast<uint8_t>(x * 37 + y * 11));
      p.bytes.push_back(static_cast<uint8_t>(x * 5 + y * 29 + 40));
      p.bytes.push_back(static_cast<uint8_t>((x * 13) ^ (y * 7)));
      p.bytes.push_back(255);
    }
  return p;
}

class FilterEffectRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // Writes the game into a fresh folder, plays it with the graphics asked for and returns the
  // captured frame's RGBA bytes.
  // `extra_env` goes to the program's environment too; `device_releases`, when above 0, is how
  // many times the run must log the older device's release (a loss and the end make two).
  std::string Play(const std::string& graphics, bool old_directx = false, const char* started = nullptr,
                   const std::string& extra_env = "", int device_releases = 0) {
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = testsupport::DemoGame();
    if (old_directx) {
      // The device is asked for by the environment, so the game keeps the software run's
      // settings (with "SoftModeFlag=0" the demo draws its panorama opaque).
      content.game_ini += "Old_DirectX_Use=1\r\n";
    }
    content.replay_runs.clear();
    const std::string png = testsupport::BuildRgbaPng(Pattern());
    content.extra_files.emplace_back("Picture/pattern.png", png);
    testsupport::CommandListBuilder commands;
    for (const FilterCase& c : kCases) {
      commands.Command(150, ostel_program::ShowPictureFile(c.number, c.x, c.y), {"Picture/pattern.png"});
      commands.Command(290, {0 | (c.effect << 4), c.d, c.number, c.number, c.a, c.b, c.c});
    }
    ostel_program::AddParallelEvent(content, commands);
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    const ostel_program::ProgramRun run = ostel_program::RunProgram(
        folder, (graphics.empty() ? std::string() : "OSTEL_GRAPHICS=" + graphics + " ") + extra_env + "OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 OSTEL_CAPTURE_DIR=frames",
        "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt"));
    if (started != nullptr) {
      EXPECT_NE(folder.Read("Log.txt").find(started), std::string::npos) << started;
    }
    if (device_releases > 0) {
      const std::string log = folder.Read("Log.txt");
      const std::string release = "Direct3DDevice9 の解放";
      int count = 0;
      for (size_t at = log.find(release); at != std::string::npos; at = log.find(release, at + 1)) ++count;
      EXPECT_EQ(count, device_releases) << "the device was not lost and made again";
    }
    return ostel_program::RgbaOf(folder.path() / "frames" / "frame-00030.png");
  }
  // The device's frame against the software one, picture by picture within the filter's bound
  // for the back end, elsewhere within two steps; each filter visibly applied.
  void ExpectAgree(const std::string& software, const std::string& device, int back_end, int outside_allowed);
};

int Channel(const std::string& rgba, int x, int y, int c) {
  return static_cast<uint8_t>(rgba[(static_cast<size_t>(y) * 640 + x) * 4 + c]);
}

// The processor's blur of the pattern for the effect's value, with the width and strength the
// engine gives it (8, 16 or 32 taps; the value times one more than itself, tenfold, in hundredths),
// as RGBA bytes.
std::vector<uint8_t> BlurredPattern(int value) {
  using namespace ZiDiv;
  const testsupport::RgbaPixels plain = Pattern();
  BASEIMAGE source{}, work{}, dest{};
  CreateBaseImageARGB8(kPictureWidth, kPictureHeight, &source);
  CreateBaseImageARGB8(kPictureWidth, kPictureHeight, &work);
  CreateBaseImageARGB8(kPictureWidth, kPictureHeight, &dest);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint8_t* p = &plain.bytes[(static_cast<size_t>(y) * kPictureWidth + x) * 4];
      SetBaseImagePixel(&source, x, y, p[0], p[1], p[2], p[3]);
    }
  const float* weights = nullptr;
  const int width = value <= 7 ? 8 : value <= 11 ? 16 : 32;
  const int size = GetGaussFilterWeights(width, static_cast<float>(std::clamp(value, 0, 16) * (value + 1) * 10) / 100.0f,
                                         &weights);
  GaussFilterImage(&source, &work, &dest, size, weights);
  std::vector<uint8_t> out;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const uint32_t c = GetBaseImagePixelARGB(&dest, x, y);
      for (int shift : {16, 8, 0, 24}) out.push_back(static_cast<uint8_t>(c >> shift));
    }
  ReleaseBaseImage(&source);
  ReleaseBaseImage(&work);
  ReleaseBaseImage(&dest);
  return out;
}

TEST_F(FilterEffectRun, PictureFiltersOnEachDeviceMatchTheSoftwareFramesWithinTheirBounds) {
  const std::string software = Play("software");
  ASSERT_EQ(software.size(), 640u * 480u * 4u);
  for (int b = 0; b < 2; ++b) {
    const BackEnd& back_end = kBackEnds[b];
    SCOPED_TRACE(back_end.name);
    const std::string device = Play(back_end.graphics, back_end.old_directx, back_end.started);
    ExpectAgree(software, device, b, back_end.outside_allowed);
  }
}

// The older device lost at the 20th present, after the effects were applied: the filtered
// pictures come back filtered, each within its bound of the software frame.
TEST_F(FilterEffectRun, FilteredPicturesComeBackFilteredAfterTheOlderDeviceIsLost) {
  const std::string software = Play("software");
  ASSERT_EQ(software.size(), 640u * 480u * 4u);
  const BackEnd& back_end = kBackEnds[1];
  const std::string device =
      Play(back_end.graphics, back_end.old_directx, back_end.started, "OSTEL_LOSE_DEVICE_AFTER_FRAMES=20 ", 2);
  ExpectAgree(software, device, 1, back_end.outside_allowed);
}

void FilterEffectRun::ExpectAgree(const std::string& software, const std::string& device, int back_end,
                                  int outside_allowed) {
  ASSERT_EQ(device.size(), software.size());
  const testsupport::RgbaPixels plain = Pattern();
  std::vector<std::vector<uint8_t>> blurred;
  for (const FilterCase& c : kCases) blurred.push_back(c.blur ? BlurredPattern(c.a) : std::vector<uint8_t>{});
  int outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const FilterCase* in = nullptr;
      for (const FilterCase& c : kCases)
        if (x >= c.x && x < c.x + kPictureWidth && y >= c.y && y < c.y + kPictureHeight) in = &c;
      int most = 0;
      for (int k = 0; k < 3; ++k) {
        const int want = in != nullptr && in->blur
                             ? blurred[static_cast<size_t>(in - kCases)][(static_cast<size_t>(y - in->y) * kPictureWidth +
                                                                          (x - in->x)) * 4 + k]
                             : Channel(software, x, y, k);
        most = std::max(most, std::abs(Channel(device, x, y, k) - want));
      }
      if (in == nullptr) {
        outside += most > 2 ? 1 : 0;
      } else if (most > in->bound[back_end]) {
        ADD_FAILURE() << in->name << " at (" << x << ", " << y << "): " << most << " steps apart";
        return;
      }
    }
  EXPECT_LE(outside, outside_allowed) << "pixels outside the pictures more than two steps apart";
  // Each filter changed its picture on the device: far from the plain pattern drawn as it is.
  for (const FilterCase& c : kCases) {
    int changed = 0;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        const size_t at = (static_cast<size_t>(y) * kPictureWidth + x) * 4;
        for (int k = 0; k < 3; ++k)
          if (std::abs(Channel(device, c.x + x, c.y + y, k) - plain.bytes[at + k]) > 8) {
            ++changed;
            break;
          }
      }
    EXPECT_GT(changed, kPictureWidth * kPictureHeight / 4) << c.name;
  }
}

}  // namespace filter_effect_run_test
