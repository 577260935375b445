// The built program on games whose data files take the forms a game may ship in: every data
// file scrambled with its texts in a code page, and a packed archive whose extension the data
// descriptor names.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/game_writer.h"
#include "tests/support/source_dir.h"
#include "tests/support/temp_folder.h"

namespace game_data_run_test {

namespace fs = std::filesystem;
using ostel_program::CapturedFrameName;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RgbaOf;
using ostel_program::RunProgram;

class GameDataRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }

  // Plays the demo's replay up to the last captured frame and compares each captured screen
  // with the stored frame of the demo game.
  void ExpectTheDemosFrames(const testsupport::TempFolder& folder) {
    fs::create_directories(folder.path() / "frames");
    std::string frames;
    for (const int64_t frame : testsupport::kDemoCaptureFrames) {
      frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    }
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=" +
                                                  std::to_string(testsupport::kDemoCaptureFrames[3] + 1) +
                                                  " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames"
                                                  " OSTEL_CAPTURE_FRAMES=" + frames);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    for (const int64_t frame : testsupport::kDemoCaptureFrames) {
      const std::string name = CapturedFrameName(frame);
      const std::string screen = RgbaOf(folder.path() / "frames" / name);
      const std::string expected = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
      ASSERT_EQ(screen.size(), 640u * 480u * 4u) << name;
      const ostel_program::FrameDeparture d = ostel_program::CompareFrames(screen, expected, 0, false);
      EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << ")";
    }
  }
};

// The demo game with every data file scrambled and its texts (the ruby of the sign's message
// among them) in code page 932 is read as the plain UTF-8 demo is: the same screens, among them
// the message whose ruby is Japanese text. Its editor version is one a code-page file keeps.
TEST_F(GameDataRun, AGameWhoseDataFilesAreScrambledInCodePage932ShowsTheDemosFrames) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.scrambled_data = true;
  content.data_code_page = 932;
  // A file in a code page that gives an editor version above 9999 is taken as version 2.29,
  // which moves characters and text as that version did; the demo's is 100.00.
  content.game_dat.numbers[15] = 9999;
  testsupport::WriteGameFolder(folder.path(), content);
  // The files are stored as the test means: no magic letters in their places, a 932 text.
  const std::string game_dat = folder.Read("Data/BasicData/Game.dat");
  ASSERT_GT(game_dat.size(), 10u);
  EXPECT_NE(std::string({game_dat[1], game_dat[4], game_dat[5], game_dat[7], game_dat[8]}), "VexaM");
  EXPECT_NE(game_dat[9], 'U');
  const std::string map = folder.Read("Data/MapData/Map000.mps");
  ASSERT_GT(map.size(), 20u);
  EXPECT_NE(map.substr(10, 5), "VexaM");
  EXPECT_NE(map[16], 'U');
  ExpectTheDemosFrames(folder);
}

// A data descriptor beside the program names the archive extension ".pak" (index 2): the game
// packed into "Data.pak" is found and played.
TEST_F(GameDataRun, TheArchiveExtensionOfTheDataDescriptorFindsThePackedGame) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.packed = true;
  testsupport::WriteGameFolder(folder.path(), content);
  fs::rename(folder.path() / "Data.vexa", folder.path() / "Data.pak");
  testsupport::DescriptorContent descriptor;
  descriptor.extension_index = 2;
  descriptor.key = "descriptor key";
  folder.Write("Game.data", testsupport::WriteDataDescriptor(descriptor));
  ExpectTheDemosFrames(folder);
}

}  // namespace game_data_run_test
