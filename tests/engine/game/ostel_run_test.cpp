// The built program end to end: `ostel` in writer-made game folders, headless, closed after 120
// frames, and in a folder without game data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace ostel_run_test {

namespace fs = std::filesystem;

// The program beside the build's cache, found from this test's own place in the build tree.
fs::path FindProgram() {
  std::error_code error;
  fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt")) return fs::exists(folder / "ostel") ? folder / "ostel" : fs::path();
  }
  return fs::path();
}

struct ProgramRun {
  int exit_code = -1;
  std::string standard_error;
};

// Runs the program in the folder, headless, with a time limit so that a hang fails the test.
// The window's single-instance lock lives in the folder, so that runs of other tests at the same
// time never find it held.
ProgramRun RunProgram(const testsupport::TempFolder& folder, const std::string& environment) {
  const fs::path program = FindProgram();
  // The window-class lock lives in the game folder, so that other programs running at the
  // same time (other tests, other games) never hold it.
  const std::string command = "cd '" + folder.path().string() + "' && OSTEL_HEADLESS=1 SDL_VIDEODRIVER=dummy " +
                              "OSTEL_LOCK_DIR='" + folder.path().string() + "' " +
                              environment + " timeout 60 '" + program.string() + "' 2> stderr.txt > /dev/null";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.standard_error = folder.Read("stderr.txt");
  return run;
}

class OstelRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

TEST_F(OstelRun, PlaysWriterMadeGamesHeadlessAndExitsCleanly) {
  for (bool packed : {false, true}) {
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = testsupport::DemoGame();
    content.packed = packed;
    testsupport::WriteGameFolder(folder.path(), content);
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=120 OSTEL_INPUT_REPLAY=replay.dat");
    EXPECT_EQ(run.exit_code, 0) << (packed ? "packed: " : "folder: ") << run.standard_error;
    EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0\r\n", 0), 0u) << folder.Read("Game.ini");
  }
}

TEST_F(OstelRun, WithoutGameDataTheMessageGoesToStandardErrorAndTheExitCodeIsOne) {
  testsupport::TempFolder folder;
  const ProgramRun run = RunProgram(folder, "LANG=C LC_ALL= LC_MESSAGES= OSTEL_CLOSE_AFTER_FRAMES=120");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.standard_error.find("The following game data folder could not be found"), std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find(folder.path().string() + "/Data/"), std::string::npos);
}

}  // namespace ostel_run_test
