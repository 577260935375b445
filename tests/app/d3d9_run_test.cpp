// The built program on the Direct3D 9 back end over OpenGL: a game whose "Game.ini" asks for
// the older device starts it headless with its base shaders, presents its frames and ends with
// no device object left;
// without an OpenGL 3.3 context the library is missing, its line is logged in test play, and
// the game plays on the software renderer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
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

}  // namespace d3d9_run_test
