// The built program on the Direct3D 9 back end over OpenGL: a game whose "Game.ini" asks for
// the older device starts it headless with its base shaders, presents its frames and ends with
// no device object left;
// without an OpenGL 3.3 context the library is missing, its line is logged in test play, and
// the game plays on the software renderer.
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

namespace d3d9_run_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

class D3D9Run : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    testsupport::GameFolderContent game = testsupport::DemoGame();
    game.game_ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n";
    testsupport::WriteGameFolder(folder_.path(), game);
  }
  // Plays the demo's replay in test play, so that "Log.txt" is written.
  ProgramRun Play(const std::string& environment) {
    return RunProgram(folder_, "OSTEL_CLOSE_AFTER_FRAMES=90 OSTEL_INPUT_REPLAY=replay.dat " + environment, "Test_Of_Main");
  }
  testsupport::TempFolder folder_;
};

TEST_F(D3D9Run, TheOlderDeviceStartsPresentsAndEndsWithNothingLeft) {
  const ProgramRun run = Play("");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder_.Read("Log.txt");
  const char* lines[] = {"IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... ",
                         "画面のフォーマットは D3DFMT_X8R8G8B8 です", "プログラマブルシェーダーを使用します",
                         "Ｚバッファを作成します.... 成功",
                         "Direct3DDevice9 の解放 2", "d3d9.dll の解放 1"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  // The plain variant was asked for: 9Ex is never tried; the device was made once.
  EXPECT_EQ(log.find("IDirect3D9Ex"), std::string::npos);
  EXPECT_EQ(log.find("IDirect3DDevice9 オブジェクトを取得します"), log.rfind("IDirect3DDevice9 オブジェクトを取得します"));
}

TEST_F(D3D9Run, WithoutOpenGl33TheLibraryIsMissingAndTheGameDrawsInSoftware) {
  const fs::path frames = folder_.path() / "frames";
  fs::create_directories(frames);
  const ProgramRun run = Play("MESA_GL_VERSION_OVERRIDE=3.0 OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=60");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  const std::string log = folder_.Read("Log.txt");
  EXPECT_NE(log.find("d3d9.dll の読み込みに失敗しました"), std::string::npos) << log;
  EXPECT_EQ(log.find("Direct3DDevice9 の解放"), std::string::npos);
  EXPECT_TRUE(fs::exists(frames / "frame-00060.png")) << run.standard_error;
}

using ostel_program::RgbaOf;

// Pixels of the device frame with a channel more than two steps from the software one.
int Departures(const std::string& device, const std::string& software) {
  int count = 0;
  for (size_t at = 0; at + 3 < device.size(); at += 4) {
    int most = 0;
    for (size_t c = 0; c < 3; ++c)
      most = std::max(most, std::abs(static_cast<int>(static_cast<uint8_t>(device[at + c])) -
                                     static_cast<int>(static_cast<uint8_t>(software[at + c]))));
    count += most > 2 ? 1 : 0;
  }
  return count;
}

// The demo's replay on the older device: its graphs and texts are drawn there (through draw
// targets, copies and read-backs of graphs on the device), and its captured frames are the
// software renderer's golden frames but for the draws this device does not make yet (pattern
// blends, masks, filters): at most 3 % of a frame departs, and 1 % outside the glyphs.
TEST_F(D3D9Run, TheDemosFramesOnTheOlderDeviceFollowTheSoftwareGoldenFrames) {
  fs::create_directories(folder_.path() / "frames");
  std::string frames;
  for (const int64_t frame : testsupport::kDemoCaptureFrames) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
  const ProgramRun run =
      RunProgram(folder_,
                 "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(testsupport::kDemoReplayFrames) +
                     " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + frames,
                 "Test_Of_Main");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  ASSERT_NE(folder_.Read("Log.txt").find("プログラマブルシェーダーを使用します"), std::string::npos);
  for (const int64_t frame : testsupport::kDemoCaptureFrames) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    const std::string device = RgbaOf(folder_.path() / "frames" / name);
    const std::string software = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
    ASSERT_EQ(device.size(), 640u * 480u * 4u) << name << run.standard_error;
    ASSERT_EQ(software.size(), device.size()) << name;
    const int departures = Departures(device, software);
    EXPECT_LE(departures, 640 * 480 * 3 / 100) << name << ": " << departures;
    // Outside the boxes of glyphs, where the draws of this device now stand, at most 1 % departs;
    // inside them, as on the newer device, at most a quarter.
    const ostel_program::Departure d = ostel_program::CompareDemoScreens(device, software);
    EXPECT_LE(d.outside, 640 * 480 / 100) << name << ": " << d.outside;
    EXPECT_LE(d.inside * 4, d.inside_total) << name << ": " << d.inside;
  }
}

}  // namespace d3d9_run_test
