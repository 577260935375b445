// The built program on the Direct3D 11 device with a game whose pictures are damaged: image files
// left empty or cut short (as a copy onto a full disk leaves them) and no settings, so that the
// game runs full screen, where each frame reaches the screen through a copy that puts the
// cached bindings back. Images that fail to load are reported and the game plays on to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace damaged_images_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

TEST(DamagedImagesRun, EmptyAndCutShortImagesOnTheDeviceFullScreenEndCleanly) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent game = testsupport::DemoGame();
  testsupport::WriteGameFolder(folder.path(), game);
  folder.Write("Game.ini", "");
  folder.Write("replay.dat", "");
  for (const char* name : {"CharaChip/door.png", "CharaChip/friend.png", "CharaChip/hero.png",
                           "SystemFile/choice_cursor.png", "SystemFile/choice_window.png", "SystemFile/cursor.png"})
    folder.Write(std::string("Data/") + name, "");
  const fs::path sky = folder.path() / "Data" / "BackGround" / "sky.png";
  ASSERT_TRUE(fs::exists(sky));
  fs::resize_file(sky, fs::file_size(sky) / 2);
  const ProgramRun run = RunProgram(
      folder, "OSTEL_GRAPHICS=d3d11 OSTEL_CLOSE_AFTER_FRAMES=300 OSTEL_INPUT_REPLAY=replay.dat", "Test_Of_Main");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_NE(folder.Read("Log.txt").find("Image File Load Error"), std::string::npos);
}

}  // namespace damaged_images_run_test
