// The built program on the Direct3D 11 device with a game whose pictures are damaged: image files
// left empty or cut short (as a copy onto a full disk leaves them) and no settings, so that the
// game runs full screen, where each frame reaches the screen through a copy that puts the
// cached bindings back. Images that fail to load are reported and the game plays on to its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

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

namespace damaged_images_run_test {

// The arguments that show picture `number` at (x, y).
std::vector<int32_t> ShowPicture(int32_t number, int32_t x, int32_t y) {
  return {0x0, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0, 100 * 65536 + 100 * 256 + 100, 0};
}

// Damaged JPEG, PNG and TIFF files, and a JPEG of too many scans, shown as pictures in test
// play, on the software path and on the device: the libraries' own messages (the JPEG decoder's
// warning about a file cut short, its error for one cut inside its header, libpng's read error,
// libtiff's error about a directory it cannot read) and the JPEG reader's refusal of the file of
// too many scans are lines of "Log.txt", the player reports the files it could not load, the game
// plays on, and nothing reaches standard error.
TEST(DamagedImagesRun, TheDecodingLibrariesMessagesGoToTheLogAndNothingToStandardError) {
  if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  if (!testsupport::HasTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  bool ok = false;
  const std::string jpeg = testsupport::ToolOutput("convert rose: jpg:-", {}, &ok);
  ASSERT_TRUE(ok && jpeg.size() > 1000);
  const std::string png = testsupport::ToolOutput("convert rose: -interlace PNG png:-", {}, &ok);
  ASSERT_TRUE(ok && png.size() > 1000);
  const std::string tiff = testsupport::ToolOutput("convert rose: -compress none tif:-", {}, &ok);
  ASSERT_TRUE(ok && tiff.size() > 1000);
  // A progressive file whose last scan is repeated until it has more than 500 scans.
  const std::string progressive = testsupport::ToolOutput("convert rose: -interlace JPEG jpg:-", {}, &ok);
  ASSERT_TRUE(ok && progressive.size() > 1000);
  const size_t last_scan = progressive.rfind("\xFF\xDA");
  ASSERT_NE(last_scan, std::string::npos);
  std::string scans = progressive.substr(0, progressive.size() - 2);
  for (int i = 0; i < 600; ++i) scans += progressive.substr(last_scan, progressive.size() - 2 - last_scan);
  scans += std::string("\xFF\xD9", 2);
  const struct {
    const char* file;
    std::string bytes;
  } kFiles[] = {
      {"Picture/half.jpg", jpeg.substr(0, jpeg.size() / 2)},  // decodes, its lost end filled in
      {"Picture/header.jpg", jpeg.substr(0, 40)},             // cut inside its header
      {"Picture/half.png", png.substr(0, png.size() / 2)},    // interlaced: libpng reads it
      {"Picture/half.tif", tiff.substr(0, tiff.size() / 2)},  // its directory lies at the end
      {"Picture/scans.jpg", scans},                           // refused before its 501st scan
  };
  testsupport::CommandListBuilder b;
  int32_t number = 1;
  for (const auto& f : kFiles) {
    b.Command(150, ShowPicture(number, 20 + 150 * (number - 1), 100), {f.file});
    ++number;
  }
  b.Wait(600);  // once: the auto-run event would show them again every frame
  for (const char* environment : {"OSTEL_GRAPHICS=software", "OSTEL_GRAPHICS=d3d11"}) {
    SCOPED_TRACE(environment);
    testsupport::GameFolderContent content;
    testsupport::PlaceOneEventMap(content, b.Build());
    for (const auto& f : kFiles) content.extra_files.emplace_back(f.file, f.bytes);
    testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    const ProgramRun run = RunProgram(folder, std::string(environment) + " OSTEL_CLOSE_AFTER_FRAMES=30", "Test_Of_Main");
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    const std::string log = folder.Read("Log.txt");
    for (const char* line : {"Premature end of JPEG file", "libpng error: Read Error", "TIFFFetchDirectory",
                             "JPEG file has more than 500 scans"})
      EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The header-cut JPEG, the PNG, the TIFF and the JPEG of too many scans could not be loaded,
    // each named by the path the player read it from; the half JPEG was.
    size_t reports = 0;
    for (size_t at = log.find("Image File Load Error"); at != std::string::npos;
         at = log.find("Image File Load Error", at + 1))
      ++reports;
    EXPECT_EQ(reports, 4u) << log;
    for (const char* file : {"Picture/header.jpg", "Picture/half.png", "Picture/half.tif", "Picture/scans.jpg"})
      EXPECT_NE(log.find("Image File Load Error : " + (folder.path() / "Data" / file).string() + " \r\n"),
                std::string::npos)
          << file << "\n" << log;
  }
}

}  // namespace damaged_images_run_test
