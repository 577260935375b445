// The live counts that long runs watch (OSTEL_COUNTS_FILE): the built `ostel` plays the soak
// game on random input and writes a line every so many frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace counts_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

class CountsFile : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_F(CountsFile, TheSoakGameOnRandomInputWritesALineEverySoManyFrames) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), testsupport::SoakGame());
  folder.Write("input.dat", testsupport::WriteReplayFile(testsupport::RandomInputRuns(7, 240)));
  const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=240 OSTEL_INPUT_SCRIPT=input.dat "
                                            "OSTEL_COUNTS_FILE=counts.txt OSTEL_COUNTS_EVERY=80");
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  std::istringstream lines(folder.Read("counts.txt"));
  std::vector<long long> frames;
  for (std::string line; std::getline(lines, line);) {
    long long frame, allocations, bytes, graphs, sounds, fonts, lowest[5];
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "frame %lld allocations %lld bytes %lld graphs %lld sounds %lld fonts %lld lowest %lld %lld "
                          "%lld %lld %lld",
                          &frame, &allocations, &bytes, &graphs, &sounds, &fonts, &lowest[0], &lowest[1], &lowest[2],
                          &lowest[3], &lowest[4]),
              11)
        << line;
    // The least since the line before is at most what there is now, and the game keeps its
    // screens, its font and its music throughout.
    const long long now[5] = {allocations, bytes, graphs, sounds, fonts};
    for (int k = 0; k < 5; ++k) {
      EXPECT_LE(lowest[k], now[k]) << line;
      EXPECT_GT(lowest[k], 0) << line;
    }
    frames.push_back(frame);
    // The game runs: its screens, tiles and pictures are graphs, its music a sound, its
    // message font a font, and all of them are tracked allocations.
    EXPECT_GT(allocations, 0) << line;
    EXPECT_GE(bytes, allocations) << line;
    EXPECT_GT(graphs, 0) << line;
    EXPECT_GT(sounds, 0) << line;
    EXPECT_GT(fonts, 0) << line;
  }
  EXPECT_EQ(frames, (std::vector<long long>{80, 160, 240}));
}

TEST_F(CountsFile, ACountsFileThatCannotBeMadeIsSaidAndThePlayGoesOn) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), testsupport::DemoGame());
  const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=30 OSTEL_COUNTS_FILE=missing/counts.txt");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.standard_error.find("ostel: missing/counts.txt not made"), std::string::npos) << run.standard_error;
}

}  // namespace counts_test
