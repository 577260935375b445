// The built program end to end: `ostel` in writer-made game folders, headless, closed after so
// many frames, and in a folder without game data.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/fake_ime_bus.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/source_dir.h"
#include "tests/support/temp_folder.h"

namespace ostel_run_test {

namespace fs = std::filesystem;
using ostel_program::RgbaOf;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

class OstelRun : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// A game that leaves software drawing off still runs on the software renderer here (there is no
// device back end), so its messages draw as software text instead of reporting every glyph.
TEST_F(OstelRun, MessagesDrawWithoutSoftwareModeAskedFor) {
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.game_ini = "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\nSEandBGM=3\r\nFrameSkip=0\r\n";
  testsupport::WriteGameFolder(folder.path(), content);
  const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=150 OSTEL_INPUT_REPLAY=replay.dat");
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
}

TEST_F(OstelRun, WithoutGameDataTheMessageGoesToStandardErrorAndTheExitCodeIsOne) {
  testsupport::TempFolder folder;
  const ProgramRun run = RunProgram(folder, "LANG=C LC_ALL= LC_MESSAGES= OSTEL_CLOSE_AFTER_FRAMES=120");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.standard_error.find("The following game data folder could not be found"), std::string::npos)
      << run.standard_error;
  EXPECT_NE(run.standard_error.find(folder.path().string() + "/Data/"), std::string::npos);
}

// Pixels where two 640 x 480 RGBA screens differ at all, and the first of them.
ostel_program::FrameDeparture CompareScreens(const std::string& screen, const std::string& expected) {
  return ostel_program::CompareFrames(screen, expected, 0, false);
}

// The pixels where `with` differs from `without`, or -1 when one of them is not what text of the
// colour `ink` drawn over `without` gives: each channel moved toward the ink's, never past it.
long long InkedPixels(const std::string& with, const std::string& without, uint32_t ink) {
  long long inked = 0;
  for (size_t at = 0; at + 3 < with.size() && at + 3 < without.size(); at += 4) {
    bool differs = false;
    for (size_t c = 0; c < 3; ++c) {
      const int over = static_cast<uint8_t>(with[at + c]), under = static_cast<uint8_t>(without[at + c]);
      const int colour = static_cast<int>(ink >> (16 - 8 * c) & 255);
      if (over == under) continue;
      differs = true;
      if ((over - under) * (colour - under) <= 0 || std::abs(colour - over) > std::abs(colour - under)) return -1;
    }
    inked += differs ? 1 : 0;
  }
  return inked;
}

// "frame-00150.png" for frame 150.
std::string FrameFileName(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
  return name;
}

// The pond's rectangle of a 640 x 480 RGBA screen, row after row.
std::string PondOf(const std::string& screen) {
  std::string pond;
  for (int y = testsupport::kDemoPondTop; y < testsupport::kDemoPondTop + testsupport::kDemoPondHeight; ++y) {
    pond.append(screen, (static_cast<size_t>(y) * 640 + testsupport::kDemoPondLeft) * 4,
                static_cast<size_t>(testsupport::kDemoPondWidth) * 4);
  }
  return pond;
}

// The demo game end to end: written fresh, played headless by its replay from the folder and
// from the archive, each run ending cleanly and writing "Game.ini" back with "Start=0", its
// screens at the chosen frames compared with the stored ones. Between them, screens a water
// frame apart (20 frames) over one turn of the pond's four and one more: each of the four shows
// the pond otherwise than the three others, and the fifth, a whole turn after the first, shows
// it as the first did.
TEST_F(OstelRun, TheDemoGamePlaysItsReplayShowingTheExpectedFramesAndThePondsWaterInTurn) {
  constexpr int64_t kFirstPondFrame = 40;
  std::vector<int64_t> pond_frames;
  for (int32_t k = 0; k <= testsupport::kDemoPondFrames; ++k) {
    pond_frames.push_back(kFirstPondFrame + k * testsupport::kDemoPondFrameLength);
  }
  std::vector<std::vector<std::string>> runs;
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "folder");
    testsupport::TempFolder folder;
    testsupport::GameFolderContent content = testsupport::DemoGame();
    content.packed = packed;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    std::string frames;
    for (const int64_t frame : testsupport::kDemoCaptureFrames) frames += (frames.empty() ? "" : ",") + std::to_string(frame);
    for (const int64_t frame : pond_frames) frames += "," + std::to_string(frame);
    const ProgramRun run = RunProgram(folder, "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(testsupport::kDemoReplayFrames) +
                                                  " OSTEL_INPUT_REPLAY=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" +
                                                  frames);
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(folder.Read("Game.ini").rfind("Start=0\r\n", 0), 0u) << folder.Read("Game.ini");
    // The demo reads nothing it lacks: no report went to the error log.
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
    // While a replay plays, the save that the demo's answer asks for writes nothing.
    EXPECT_TRUE(fs::is_empty(folder.path() / "Save"));
    std::vector<std::string> screens;
    for (const int64_t frame : testsupport::kDemoCaptureFrames) {
      const std::string name = FrameFileName(frame);
      screens.push_back(RgbaOf(folder.path() / "frames" / name));
      ASSERT_EQ(screens.back().size(), 640u * 480u * 4u) << name;
      const std::string expected = RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / name);
      ASSERT_EQ(expected.size(), screens.back().size()) << name;
      const ostel_program::FrameDeparture d = CompareScreens(screens.back(), expected);
      EXPECT_EQ(d.pixels, 0) << name << ": first at (" << d.first_x << ", " << d.first_y << ")";
    }
    std::vector<std::string> ponds;
    for (const int64_t frame : pond_frames) {
      const std::string screen = RgbaOf(folder.path() / "frames" / FrameFileName(frame));
      ASSERT_EQ(screen.size(), 640u * 480u * 4u) << frame;
      ponds.push_back(PondOf(screen));
    }
    for (size_t a = 0; a < ponds.size() - 1; ++a) {
      for (size_t b = a + 1; b < ponds.size() - 1; ++b) {
        EXPECT_NE(ponds[a], ponds[b]) << "frames " << pond_frames[a] << " and " << pond_frames[b];
      }
    }
    EXPECT_EQ(ponds.front(), ponds.back()) << "frames " << pond_frames.front() << " and " << pond_frames.back();
    runs.push_back(std::move(screens));
  }
  // The archive plays exactly as the folder does.
  EXPECT_TRUE(runs[0] == runs[1]);
}

}  // namespace ostel_run_test

namespace ostel_run_test {

// The save and the load across runs. The demo's replay pressed as live input plays the game in
// normal play, so the save after the answer is written; a fresh start in the same folder finds
// the answer kept in that save, loads it, and shows the screen the first run showed after saving
// (the party beside the sign, the star); a fresh start without the save shows the map alone.
TEST_F(OstelRun, ASaveWrittenInOneRunLoadsInTheNextWithTheSameScreen) {
  testsupport::TempFolder folder;
  testsupport::WriteGameFolder(folder.path(), testsupport::DemoGame());
  const fs::path save = folder.path() / "Save/SaveData01.sav";
  const auto run = [&folder](const std::string& frames_folder, const std::string& environment) {
    fs::create_directories(folder.path() / frames_folder);
    const ProgramRun result = RunProgram(folder, "OSTEL_CAPTURE_DIR=" + frames_folder + " " + environment);
    EXPECT_EQ(result.exit_code, 0) << frames_folder << ": " << result.standard_error;
    EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << frames_folder << ": "
                                                                    << folder.Read("Game_ErrorLog.txt");
  };

  const std::string saved_frame = std::to_string(testsupport::kDemoSavedFrame);
  const std::string loaded_frame = std::to_string(testsupport::kDemoLoadedFrame);
  run("first", "OSTEL_CLOSE_AFTER_FRAMES=" + saved_frame +
                   " OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_FRAMES=150," + saved_frame);
  ASSERT_TRUE(fs::exists(save));
  // The input pressed as live input plays as the replay does: the replay's frame is this one with
  // the replay's clock (light blue text at the bottom right) drawn over it.
  const std::string expected =
      RgbaOf(fs::path(testsupport::SourceDir()) / "tests/app/demo_frames" / FrameFileName(150));
  const std::string scripted = RgbaOf(folder.path() / "first" / FrameFileName(150));
  ASSERT_EQ(scripted.size(), 640u * 480u * 4u);
  const long long clock = InkedPixels(expected, scripted, 0xEBEBFF);
  EXPECT_GT(clock, 20);
  EXPECT_LT(clock, 400);
  const std::string saved = RgbaOf(folder.path() / "first" / FrameFileName(testsupport::kDemoSavedFrame));
  ASSERT_EQ(saved.size(), 640u * 480u * 4u);

  // The pond's water counts its frames afresh after a load, so the loaded game shows the saved
  // screen once in each turn of the water's frames: exactly one of the screens at each frame of
  // that turn is the saved one, byte for byte.
  std::vector<int64_t> loaded_frames;
  std::string loaded_list;
  for (int32_t k = 0; k < testsupport::kDemoPondFrames; ++k) {
    loaded_frames.push_back(testsupport::kDemoLoadedFrame + k * testsupport::kDemoPondFrameLength);
    loaded_list += (loaded_list.empty() ? "" : ",") + std::to_string(loaded_frames.back());
  }
  run("second", "OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(loaded_frames.back()) + " OSTEL_CAPTURE_FRAMES=" + loaded_list);
  int same = 0;
  for (const int64_t frame : loaded_frames) {
    const std::string loaded = RgbaOf(folder.path() / "second" / FrameFileName(frame));
    ASSERT_EQ(loaded.size(), saved.size()) << frame;
    const ostel_program::FrameDeparture d = CompareScreens(loaded, saved);
    same += d.pixels == 0 ? 1 : 0;
  }
  EXPECT_EQ(same, 1);

  fs::remove(save);
  run("fresh", "OSTEL_CLOSE_AFTER_FRAMES=" + loaded_frame + " OSTEL_CAPTURE_FRAMES=" + loaded_frame);
  const std::string fresh = RgbaOf(folder.path() / "fresh" / FrameFileName(testsupport::kDemoLoadedFrame));
  ASSERT_EQ(fresh.size(), saved.size());
  EXPECT_GT(CompareScreens(fresh, saved).pixels, 1000);
}

}  // namespace ostel_run_test

namespace ostel_run_test {

// The string-input box of an event in play shows what the desktop's input method composes and
// its candidate window, over the input method's bus (a service of the test's own).
TEST_F(OstelRun, TheStringInputBoxShowsTheInputMethodsCompositionAndCandidates) {
  testsupport::FakeImeBus bus;
  ASSERT_TRUE(bus.Running()) << "no message bus daemon";
  testsupport::TempFolder folder;
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.replay_runs.clear();
  testsupport::MapEventContent box;
  box.id = static_cast<int32_t>(content.maps.at(0).events.size());
  box.x = 2;
  box.y = 1;
  box.pages[0].trigger = 1;
  box.pages[0].commands = testsupport::CommandListBuilder().Command(122, {3000001, 3, 40}).Build();
  content.maps.at(0).events.push_back(box);
  testsupport::WriteGameFolder(folder.path(), content);
  const auto run = [&folder](const std::string& name, const std::string& environment) {
    fs::create_directories(folder.path() / name);
    const ProgramRun result = RunProgram(folder, environment + " OSTEL_CLOSE_AFTER_FRAMES=40 OSTEL_CAPTURE_FRAMES=30 "
                                                               "OSTEL_CAPTURE_DIR=" + name);
    EXPECT_EQ(result.exit_code, 0) << result.standard_error;
    return RgbaOf(folder.path() / name / FrameFileName(30));
  };
  const std::string plain = run("plain", "");
  const std::string composed = run("composed", "IBUS_ADDRESS='" + bus.Address() + "'");
  ASSERT_EQ(plain.size(), 640u * 480u * 4u);
  ASSERT_EQ(composed.size(), plain.size());
  const std::vector<std::string> calls = bus.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "FocusIn"), calls.end());

  // Where the screens differ: the composition on its line and, above it (the box sits low on
  // the screen), the candidate window filled black, five rows and the counter high.
  int top = 480, bottom = -1, black_top = 480, black_bottom = -1;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const size_t at = (static_cast<size_t>(y) * 640 + x) * 4;
      if (plain.compare(at, 4, composed, at, 4) == 0) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      if (composed[at] == 0 && composed[at + 1] == 0 && composed[at + 2] == 0) {
        black_top = std::min(black_top, y);
        black_bottom = std::max(black_bottom, y);
      }
    }
  }
  ASSERT_GE(bottom, top) << "the composition is not drawn";
  EXPECT_GE(black_bottom - black_top, 6 * 12);
  EXPECT_GT(bottom, black_bottom) << "the composition lies below its candidate window";
}

}  // namespace ostel_run_test
