// The built program on the Direct3D 9 back end over OpenGL: a game whose "Game.ini" asks for
// the older device starts it headless with its base shaders, presents its frames (the demo's
// golden frames) and ends with no device object left;
// without an OpenGL 3.3 context the library is missing, its line is logged in test play, and
// the game plays on the software renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The demo's replay on the older device, with the game's own settings those of the golden frames
// ("SoftModeFlag=1", under which the game draws its panorama at alpha 254 where a game set for
// the device draws it opaque): the run asks for the device through the environment, and
// "Old_DirectX_Use=1" makes it the older one. Frames are captured at `frames`.
class D3D9GoldenRun : public D3D9Run {
 protected:
  void PlayTheDemo(const std::vector<int64_t>& frames, const std::string& environment) {
    folder_.Write("Game.ini",
                  "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n");
    fs::create_directories(folder_.path() / "frames");
    std::string list;
    for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
    const ProgramRun run =
        RunProgram(folder_,
                   "OSTEL_GRAPHICS=d3d11 " + environment + " OSTEL_CLOSE_AFTER_FRAMES=" +
                       std::to_string(testsupport::kDemoReplayFrames) +
                       " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + list,
                   "Test_Of_Main");
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    log_ = folder_.Read("Log.txt");
    ASSERT_NE(log_.find("IDirect3D9 オブジェクトを取得します.... 成功"), std::string::npos) << log_;
    ASSERT_NE(log_.find("プログラマブルシェーダーを使用します"), std::string::npos) << log_;
  }
  // Each captured frame is the software renderer's golden frame: every pixel within the
  // tolerance of the device's rounding but where text lies, and there as the two paths draw
  // text, as on the newer device; in all at most 3 % more than two steps away.
  void ExpectTheGoldenFrames(const std::vector<int64_t>& frames) {
    for (const int64_t frame : frames) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
      const std::string device = RgbaOf(folder_.path() / "frames" / name);
      const std::string software = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
      ASSERT_EQ(device.size(), 640u * 480u * 4u) << name;
      ASSERT_EQ(software.size(), device.size()) << name;
      EXPECT_LE(Departures(device, software), 640 * 480 * 3 / 100) << name;
      const text_model::TextDeparture d =
          ostel_program::CompareDemoScreensWithText(device, software, ostel_program::DemoStackedLayers(frame));
      EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << "); " << d.text_pixels
                               << " text pixels, apart by up to " << d.most_apart;
      EXPECT_GT(d.text_pixels, 0) << name;
    }
  }
  static int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  std::string log_;
};

// The demo's graphs, tiles, characters, picture, panorama and texts drawn on the older device
// (through draw targets, copies and read-backs of graphs on the device) make the golden frames.
// The device starts headless (its screen depth surface, then its base shaders), is made once
// (the plain variant was asked for: 9Ex is never tried), and ends with nothing left.
TEST_F(D3D9GoldenRun, TheDemosFramesOnTheOlderDeviceMatchTheSoftwareGoldenFramesAndItEndsWithNothingLeft) {
  const std::vector<int64_t> frames(std::begin(testsupport::kDemoCaptureFrames),
                                    std::end(testsupport::kDemoCaptureFrames));
  PlayTheDemo(frames, "");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(log_, "IDirect3DDevice9 オブジェクトを取得します"), 1);
  const char* lines[] = {"IDirect3D9 オブジェクトを取得します.... 成功", "IDirect3DDevice9 オブジェクトを取得します.... ",
                         "画面のフォーマットは D3DFMT_X8R8G8B8 です", "Ｚバッファを作成します.... 成功",
                         "プログラマブルシェーダーを使用します",
                         "Direct3DDevice9 の解放 2", "d3d9.dll の解放 1"};
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = log_.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log_;
    if (found != std::string::npos) at = found;
  }
  EXPECT_EQ(log_.find("IDirect3D9Ex"), std::string::npos);
  ExpectTheGoldenFrames(frames);
}

// The device is lost after frame 100, as when the player switches away: the activation makes a
// new device, every graph gets its textures and its picture again, and the frames after it are
// the golden ones still. (Frame 150 shows the message window's bouncing arrow, whose phase the
// pause of the switch moves on; the frames compared show no such arrow.)
TEST_F(D3D9GoldenRun, ADeviceLostMidRunIsRestoredWithEveryGraph) {
  const std::vector<int64_t> frames = {120, 360};
  PlayTheDemo(frames, "OSTEL_LOSE_DEVICE_AFTER_FRAMES=100");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Count(log_, "IDirect3DDevice9 オブジェクトを取得します"), 2) << log_;
  ExpectTheGoldenFrames(frames);
}

}  // namespace d3d9_run_test
