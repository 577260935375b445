// The built program with and without the optional 2D-animation core library: the media layer's
// start-up tries to load it once (found through the usual library search, here LD_LIBRARY_PATH),
// logs what it found, and the game plays on whatever the outcome.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace model_layer_run_test {

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

const std::string kLoadedLine = "Live2DCubismCore.dll の読み込みに成功しました";

class ModelLayerRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    testsupport::WriteGameFolder(folder_.path(), testsupport::DemoGame());
  }
  std::string Play(const std::string& environment) {
    const ProgramRun run = RunProgram(
        folder_, "OSTEL_CLOSE_AFTER_FRAMES=30 OSTEL_INPUT_REPLAY=replay.dat " + environment, "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    return folder_.Read("Log.txt");
  }
  testsupport::TempFolder folder_;
};

const std::string kLibraryPath = std::string("LD_LIBRARY_PATH=") + OSTEL_CORE_LIBRARY_FOLDER + " ";

TEST_F(ModelLayerRun, OnTheDeviceACompleteLibraryLoadsWithoutAMissingEntry) {
  const std::string log = Play(kLibraryPath + "OSTEL_GRAPHICS=d3d11");
  if (log.find("Graphics Device:") == std::string::npos) GTEST_SKIP() << "no OpenGL 3.3 device here";
  EXPECT_NE(log.find(kLoadedLine), std::string::npos) << log;
  EXPECT_EQ(log.find("Error : Live2D API"), std::string::npos) << log;
}

TEST_F(ModelLayerRun, OnTheOlderDeviceACompleteLibraryLoadsWithoutAMissingEntry) {
  const std::string log = Play(kLibraryPath + "OSTEL_GRAPHICS=d3d9");
  if (log.find("IDirect3D9 オブジェクトを取得します.... 成功") == std::string::npos)
    GTEST_SKIP() << "no OpenGL 3.3 device here";
  EXPECT_NE(log.find(kLoadedLine), std::string::npos) << log;
  EXPECT_EQ(log.find("Error : Live2D API"), std::string::npos) << log;
}

TEST_F(ModelLayerRun, OnTheSoftwareRendererTheLibraryIsLoadedLoggedOnceAndLetGo) {
  const std::string log = Play(kLibraryPath);
  const size_t loaded = log.find(kLoadedLine);
  ASSERT_NE(loaded, std::string::npos) << log;
  // Its load is the layer's only line; the game plays on.
  EXPECT_EQ(log.find("Live2D"), loaded) << log;
  EXPECT_EQ(log.find("Live2D", loaded + 1), std::string::npos) << log;
}

TEST_F(ModelLayerRun, WithoutTheLibraryNothingIsLogged) {
  const std::string log = Play("OSTEL_GRAPHICS=d3d11");
  EXPECT_EQ(log.find("Live2D"), std::string::npos) << log;
}

}  // namespace model_layer_run_test
