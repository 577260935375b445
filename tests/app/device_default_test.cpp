// Which graphics path a run takes: the Direct3D 11 device over OpenGL by default, the older
// Direct3D 9 one when the game's "Game.ini" says "Old_DirectX_Use=1" or OSTEL_GRAPHICS=d3d9 asks
// for it, the software renderer when "Game.ini" says "SoftModeFlag=1" or OSTEL_GRAPHICS=software
// asks for it (whatever "Game.ini" says). On the default path the demo's frames are the software
// renderer's within the device's rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace device_default_test {

namespace fs = std::filesystem;
using ostel_program::RgbaOf;

constexpr char kDeviceLine[] = "使用する機能レベル:D3D_FEATURE_LEVEL_11_0";
constexpr char kOlderDeviceLine[] = "IDirect3D9 オブジェクトを取得します.... 成功";

class DeviceDefault : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
  // The demo with the game's software-mode setting as given, played for `frames` frames in
  // test play (so that "Log.txt" is written).
  ostel_program::ProgramRun Play(int soft_mode, int frames, const std::string& environment, int old_directx = 0) {
    testsupport::GameFolderContent demo = testsupport::DemoGame();
    demo.game_ini = "Start=0\r\nSoftModeFlag=" + std::to_string(soft_mode) +
                    "\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=" +
                    std::to_string(old_directx) + "\r\n";
    testsupport::WriteGameFolder(folder_.path(), demo);
    return ostel_program::RunProgram(
        folder_, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(frames) + " OSTEL_INPUT_REPLAY=replay.dat " + environment,
        "Test_Of_Main");
  }
  testsupport::TempFolder folder_;
};

TEST_F(DeviceDefault, TheGamesSettingsAndTheRunsChoicePickThePath) {
  enum Path { kSoftware, kDevice, kOlderDevice };
  struct Case {
    int soft_mode;
    int old_directx;
    const char* environment;
    Path path;
  } const cases[] = {
      {1, 0, "", kSoftware},
      {0, 0, "OSTEL_GRAPHICS=software", kSoftware},
      {1, 0, "OSTEL_GRAPHICS=d3d11", kDevice},
      {0, 1, "", kOlderDevice},
      {0, 1, "OSTEL_GRAPHICS=software", kSoftware},
      {0, 0, "OSTEL_GRAPHICS=d3d9", kOlderDevice},
      {1, 0, "OSTEL_GRAPHICS=d3d9", kOlderDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("SoftModeFlag=") + std::to_string(c.soft_mode) + " Old_DirectX_Use=" +
                 std::to_string(c.old_directx) + " " + c.environment);
    const ostel_program::ProgramRun run = Play(c.soft_mode, 20, c.environment, c.old_directx);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string log = folder_.Read("Log.txt");
    EXPECT_EQ(log.find(kDeviceLine) != std::string::npos, c.path == kDevice) << log;
    EXPECT_EQ(log.find(kOlderDeviceLine) != std::string::npos, c.path == kOlderDevice) << log;
  }
}

// The golden frames are drawn with "SoftModeFlag=1", under which the game draws its panorama
// and message cursor a little differently; so the default path's frames are held against the
// software renderer's frames of the same game with the same setting, taken in the same test.
TEST_F(DeviceDefault, TheDemoOnTheDefaultPathMatchesTheSoftwareRenderer) {
  const std::string capture = "OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=30,120";
  fs::create_directories(folder_.path() / "frames");
  ostel_program::ProgramRun run = Play(0, 120, "OSTEL_GRAPHICS=software " + capture);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_EQ(folder_.Read("Log.txt").find(kDeviceLine), std::string::npos);
  testsupport::TempFolder software_frames;
  fs::copy(folder_.path() / "frames", software_frames.path(), fs::copy_options::recursive);
  fs::remove_all(folder_.path() / "frames");
  fs::create_directories(folder_.path() / "frames");
  run = Play(0, 120, capture);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_NE(folder_.Read("Log.txt").find(kDeviceLine), std::string::npos);
  for (const int frame : {30, 120}) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", frame);
    const std::string device = RgbaOf(folder_.path() / "frames" / name);
    const std::string software = RgbaOf(software_frames.path() / name);
    ASSERT_EQ(device.size(), 640u * 480u * 4u) << name;
    ASSERT_EQ(software.size(), device.size()) << name;
    const text_model::TextDeparture d =
        ostel_program::CompareDemoScreensWithText(device, software, ostel_program::DemoStackedLayers(frame));
    EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << "); " << d.text_pixels
                             << " text pixels, apart by up to " << d.most_apart;
    EXPECT_GT(d.text_pixels, 0) << name;
  }
}

}  // namespace device_default_test
