// The built program on the Direct3D 11 back end over OpenGL: asked for by OSTEL_GRAPHICS, it
// starts the device headless, presents the game's frames, re-creates nothing it does not end,
// and ends with no live device object; without an OpenGL 3.3 context the start logs its failing
// step and the game plays on the software renderer.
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
#include "tests/support/source_dir.h"
#include "tests/support/temp_folder.h"

namespace device_run_test {

namespace fs = std::filesystem;
using ostel_program::RgbaOf;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

class DeviceRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    testsupport::WriteGameFolder(folder_.path(), testsupport::DemoGame());
  }
  // Plays the demo's replay in test play (so that "Log.txt" is written) with the device asked.
  ProgramRun Play(const std::string& environment) {
    return RunProgram(folder_,
                      "OSTEL_GRAPHICS=d3d11 OSTEL_CLOSE_AFTER_FRAMES=90 OSTEL_INPUT_REPLAY=replay.dat " + environment,
                      "Test_Of_Main");
  }
  testsupport::TempFolder folder_;
};

TEST_F(DeviceRun, WithoutOpenGl33TheStartFallsBackToSoftware) {
  const fs::path frames = folder_.path() / "frames";
  fs::create_directories(frames);
  const ProgramRun run = Play("MESA_GL_VERSION_OVERRIDE=3.0 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=60");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder_.Read("Log.txt");
  EXPECT_NE(log.find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << log;
  EXPECT_EQ(log.find("Graphics Device:"), std::string::npos);
  // The software renderer drew the frame.
  EXPECT_TRUE(fs::exists(frames / "frame-00060.png")) << run.standard_error;
}

// The demo's replay on the device asked for: it starts the device headless with its shaders,
// presents the frames and ends with no live device object; its captured frames are the software
// renderer's golden frames within the tolerance of the device's rounding, every pixel but where
// text lies, and there as the two paths draw text.
TEST_F(DeviceRun, TheDemosFramesOnTheDeviceMatchTheSoftwareGoldenFramesAndTheDeviceEndsWithNoLiveObject) {
  fs::create_directories(folder_.path() / "frames");
  std::string frames;
  for (const int64_t frame : testsupport::kDemoCaptureFrames) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
  const ProgramRun run =
      RunProgram(folder_,
                 "OSTEL_GRAPHICS=d3d11 OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(testsupport::kDemoReplayFrames) +
                     " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + frames,
                 "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder_.Read("Log.txt");
  for (const char* line : {"ID3D11Device オブジェクトを取得します.... 成功",
                           "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました", "使用する機能レベル:D3D_FEATURE_LEVEL_11_0",
                           "深度バッファを作成します.... 成功", "d3d11.dll の解放 1",
                           // The shaders unpacked from the program's packs, their constants and layouts.
                           "各種シェーダー用定数バッファの作成.... 成功", "シェーダーコード関係の初期化.... 成功",
                           "各種 ID3D11InputLayout の作成.... 成功",
                           "Direct3D11 のオブジェクト合計数 : 0"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Nothing was left alive of any kind.
  EXPECT_EQ(log.find("ID3D11Texture2D : "), std::string::npos) << log;
  for (const int64_t frame : testsupport::kDemoCaptureFrames) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    const std::string device = RgbaOf(folder_.path() / "frames" / name);
    const std::string software = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
    ASSERT_EQ(device.size(), 640u * 480u * 4u) << name;
    ASSERT_EQ(software.size(), device.size()) << name;
    const text_model::TextDeparture d =
        ostel_program::CompareDemoScreensWithText(device, software, ostel_program::DemoStackedLayers(frame));
    EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << "); " << d.text_pixels
                             << " text pixels, apart by up to " << d.most_apart;
    EXPECT_GT(d.text_pixels, 0) << name;
  }
}

// The device is removed after frame 100, as when its adapter is reset while the player switches
// away: the activation finds it removed and rebuilds the graphics system on a new device, every
// graph gets its textures and its picture again, and the frames after it are the golden ones
// still. (Frame 150 shows the message window's bouncing arrow, whose phase the pause of the
// switch moves on; the frames compared show no such arrow.)
TEST_F(DeviceRun, ADeviceRemovedMidRunIsRebuiltWithEveryGraphAndTheGoldenFramesFollow) {
  fs::create_directories(folder_.path() / "frames");
  const int64_t frames[] = {120, 360};
  const ProgramRun run =
      RunProgram(folder_,
                 "OSTEL_GRAPHICS=d3d11 OSTEL_LOSE_DEVICE_AFTER_FRAMES=100 OSTEL_CLOSE_AFTER_FRAMES=" +
                     std::to_string(testsupport::kDemoReplayFrames) +
                     " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=120,360",
                 "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder_.Read("Log.txt");
  // Two devices were made, and the second one's objects were all released at the end.
  const std::string made = "ID3D11Device オブジェクトを取得します.... 成功";
  const size_t first = log.find(made);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(made, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 0"), std::string::npos) << log;
  for (const int64_t frame : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    const std::string device = RgbaOf(folder_.path() / "frames" / name);
    const std::string software = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
    ASSERT_EQ(device.size(), 640u * 480u * 4u) << name;
    ASSERT_EQ(software.size(), device.size()) << name;
    const text_model::TextDeparture d =
        ostel_program::CompareDemoScreensWithText(device, software, ostel_program::DemoStackedLayers(frame));
    EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << "); " << d.text_pixels
                             << " text pixels, apart by up to " << d.most_apart;
    EXPECT_GT(d.text_pixels, 0) << name;
  }
}

}  // namespace device_run_test
