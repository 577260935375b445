// The demo's pond in play: the built `ostel` plays the demo's replay, and the captured screens
// show the pond's water moving, one frame of its auto tile after another.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace demo_pond_test {

namespace fs = std::filesystem;

class DemoPond : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// The pond's rectangle of a 640 x 480 RGBA screen, row after row.
std::string PondOf(const std::string& screen) {
  std::string pond;
  for (int y = testsupport::kDemoPondTop; y < testsupport::kDemoPondTop + testsupport::kDemoPondHeight; ++y) {
    pond.append(screen, (static_cast<size_t>(y) * 640 + testsupport::kDemoPondLeft) * 4,
                static_cast<size_t>(testsupport::kDemoPondWidth) * 4);
  }
  return pond;
}

// Screens a water frame apart (20 frames) over one turn of the four and one more: each of the
// four shows the pond otherwise than the three others, and the fifth, a whole turn after the
// first, shows it as the first did.
TEST_F(DemoPond, ThePondShowsEachFrameOfItsWaterInTurnAndThenTheFirstAgain) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), testsupport::DemoGame());
  fs::create_directories(folder.path() / "frames");
  constexpr int64_t kFirst = 40;
  std::vector<int64_t> frames;
  std::string list;
  for (int32_t k = 0; k <= testsupport::kDemoPondFrames; ++k) {
    frames.push_back(kFirst + k * testsupport::kDemoPondFrameLength);
    list += (list.empty() ? "" : ",") + std::to_string(frames.back());
  }
  const ostel_program::ProgramRun run = ostel_program::RunProgram(
      folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(frames.back()) +
                  " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + list);
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
  std::vector<std::string> ponds;
  for (const int64_t frame : frames) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    const std::string screen = ostel_program::RgbaOf(folder.path() / "frames" / name);
    ASSERT_EQ(screen.size(), 640u * 480u * 4u) << name;
    ponds.push_back(PondOf(screen));
  }
  for (size_t a = 0; a < ponds.size() - 1; ++a) {
    for (size_t b = a + 1; b < ponds.size() - 1; ++b) {
      EXPECT_NE(ponds[a], ponds[b]) << "frames " << frames[a] << " and " << frames[b];
    }
  }
  EXPECT_EQ(ponds.front(), ponds.back()) << "frames " << frames.front() << " and " << frames.back();
}

}  // namespace demo_pond_test
