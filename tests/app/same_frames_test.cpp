// The same game, input script and seed give the same frames, byte for byte, on every back end,
// through a load, a save, F11, F12 and the return to the title; F11's switch between full screen
// and a window loses nothing that is on the screen (a message waiting for its key stays, as far
// revealed as it was, with its cursor), and test play's F11 reload closes the message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/captured_frames.h"
#include "tests/app/ostel_program.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"

namespace same_frames_test {

namespace fs = std::filesystem;

using ostel_program::FindProgram;
using ostel_program::ProgramRun;
using ostel_program::RunProgram;

constexpr uint8_t kKeyF11 = 0x57, kKeyF12 = 0x58;
// The script presses F11 before the poll of frame 170 (0: the first), so its hot key runs in the
// pass that ends with frame 171, while the answer's message waits for its key; F12 likewise
// before frame 240, after the game has saved.
constexpr int32_t kF11Frame = 170, kF12Frame = 240;
// The message's key-wait cursor runs through its three cells in 15 frames.
constexpr int kCursorCycle = 15;

struct BackEnd {
  const char* name;
  const char* id;  // the name of its case
  const char* game_ini;
};
constexpr BackEnd kBackEnds[] = {
    {"software", "software", "Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\nSEandBGM=3\r\nFrameSkip=0\r\n"},
    {"Direct3D 11", "d3d11", "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\nSEandBGM=3\r\nFrameSkip=0\r\n"},
    {"Direct3D 9", "d3d9", "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=0\r\nSEandBGM=3\r\nFrameSkip=0\r\nOld_DirectX_Use=1\r\n"},
};

std::string FrameName(int64_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
  return name;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Join(const std::vector<int64_t>& frames) {
  std::string list;
  for (const int64_t frame : frames) list += (list.empty() ? "" : ",") + std::to_string(frame);
  return list;
}

std::vector<int64_t> Range(int64_t first, int64_t last, int64_t step = 1) {
  std::vector<int64_t> frames;
  for (int64_t frame = first; frame <= last; frame += step) frames.push_back(frame);
  return frames;
}

// The demo game started in full screen on the back end, with the keys pressed among its replay,
// and an auto-run event on its second map that returns to the title after half a second. After
// the replay the player walks right once more, through the door again.
testsupport::GameFolderContent Game(const BackEnd& back_end, std::vector<testsupport::ScriptKeyPress> keys) {
  testsupport::GameFolderContent content = testsupport::DemoGame();
  content.game_ini = back_end.game_ini;
  content.script_keys = std::move(keys);
  content.replay_runs.insert(content.replay_runs.end(), {{10, 0x00}, {60, 0x08}, {100, 0x00}});
  testsupport::MapEventContent title;
  title.id = static_cast<int32_t>(content.maps.at(1).events.size());
  title.x = 1;
  title.y = 1;
  title.pages[0].trigger = 1;
  title.pages[0].commands = testsupport::CommandListBuilder().Wait(30).Command(174).Build();
  content.maps.at(1).events.push_back(title);
  return content;
}

// Plays the game in a folder of its own, capturing the frames; with a save, that file is the
// game's save in slot 1 before it starts.
void Play(const testsupport::TempFolder& folder, const testsupport::GameFolderContent& content, int64_t frames,
          const std::vector<int64_t>& captured, const std::string& arguments = std::string(),
          const fs::path& save = fs::path()) {
  testsupport::WriteGameFolder(folder.path(), content);
  if (!save.empty()) fs::copy_file(save, folder.path() / "Save/SaveData01.sav");
  fs::create_directories(folder.path() / "frames");
  const ProgramRun run = RunProgram(folder,
                                    "OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(frames) +
                                        " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + Join(captured),
                                    arguments);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_FALSE(fs::exists(folder.path() / "Game_ErrorLog.txt")) << folder.Read("Game_ErrorLog.txt");
}

std::string Frame(const testsupport::TempFolder& folder, int64_t frame) {
  return ReadBytes(folder.path() / "frames" / FrameName(frame));
}

// Plays the game twice at the same time and expects every captured frame of one run to be the
// other's, byte for byte; returns the first run's folder.
std::unique_ptr<testsupport::TempFolder> PlayTwice(const testsupport::GameFolderContent& content, int64_t frames,
                                                   const std::vector<int64_t>& captured,
                                                   const fs::path& save = fs::path()) {
  auto first = std::make_unique<testsupport::TempFolder>();
  testsupport::TempFolder second;
  std::future<void> other =
      std::async(std::launch::async, [&] { Play(second, content, frames, captured, std::string(), save); });
  Play(*first, content, frames, captured, std::string(), save);
  other.get();
  int differing = 0;
  for (const int64_t frame : captured) {
    const std::string a = Frame(*first, frame), b = Frame(second, frame);
    EXPECT_FALSE(a.empty() || b.empty()) << "frame " << frame << " not captured";
    if (a == b) continue;
    if (differing++ < 3) {
      const ostel_program::FrameDeparture d = ostel_program::CompareFrames(
          ostel_program::RgbaOf(first->path() / "frames" / FrameName(frame)),
          ostel_program::RgbaOf(second.path() / "frames" / FrameName(frame)), 0, false);
      ADD_FAILURE() << "frame " << frame << ": " << d.pixels << " pixels differ, the first at " << d.first_x << ", "
                    << d.first_y;
    }
  }
  EXPECT_EQ(differing, 0);
  return first;
}

// Each of the frames just after F11 shows what one of the frames of the cursor's last cycle
// before it showed, exactly.
void ExpectScreenKeptOverF11(const testsupport::TempFolder& folder, const std::vector<int64_t>& after) {
  std::vector<std::string> before;
  for (int64_t frame = kF11Frame - kCursorCycle; frame < kF11Frame; ++frame) before.push_back(Frame(folder, frame));
  for (const int64_t frame : after) {
    const std::string screen = Frame(folder, frame);
    ASSERT_FALSE(screen.empty()) << "frame " << frame << " not captured";
    bool found = false;
    for (const std::string& earlier : before) found = found || earlier == screen;
    EXPECT_TRUE(found) << "frame " << frame << " shows what no frame of the cursor's cycle before F11 showed";
  }
}

class SameFrames : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
  }
};

// Two runs of the same game and script on a back end (a case each, so that the three spread
// over the program's shards), at the same time: from full screen, F11 while the answer's
// message waits (to a window, every graph reloaded), the save, F12 (the reset to the title,
// whose fresh start loads the save and fades in), the door to the second map and the return to
// the title there (and the load and fade again), then the door and the return once more. Then
// two fresh starts with that save, which load it at once and fade in. Every captured frame of
// one run is the other's, byte for byte; and the frames after F11 show the message as it was.
class SameFramesOnBackEnd : public SameFrames, public testing::WithParamInterface<BackEnd> {};

TEST_P(SameFramesOnBackEnd, TwoRunsOfTheSameInputGiveTheSameFrames) {
  constexpr int64_t kFrames = 620;
  std::vector<int64_t> captured = Range(kF11Frame - kCursorCycle, kF11Frame + 10);
  for (const std::vector<int64_t>& more : {Range(200, 215), Range(kF12Frame - 2, 330), Range(335, kFrames, 5)}) {
    captured.insert(captured.end(), more.begin(), more.end());
  }
  const BackEnd& back_end = GetParam();
  const std::unique_ptr<testsupport::TempFolder> played =
      PlayTwice(Game(back_end, {{kF11Frame, kKeyF11, 1}, {kF12Frame, kKeyF12, 1}}), kFrames, captured);
  ExpectScreenKeptOverF11(*played, Range(kF11Frame + 2, kF11Frame + 7));
  const fs::path save = played->path() / "Save/SaveData01.sav";
  ASSERT_TRUE(fs::exists(save));
  testsupport::GameFolderContent fresh = testsupport::DemoGame();
  fresh.game_ini = back_end.game_ini;
  fresh.replay_runs = {{30, 0x00}};
  PlayTwice(fresh, 20, Range(1, 12), save);
}

INSTANTIATE_TEST_SUITE_P(EveryBackEnd, SameFramesOnBackEnd, testing::ValuesIn(kBackEnds),
                         [](const testing::TestParamInfo<BackEnd>& info) { return std::string(info.param.id); });

// The pixels of rows `top` to the bottom of the 640 x 480 screen in which two captured frames
// differ; -1 when either was not captured.
long long DifferingBelow(const testsupport::TempFolder& folder, int64_t first, int64_t second, int top) {
  const std::string a = ostel_program::RgbaOf(folder.path() / "frames" / FrameName(first));
  const std::string b = ostel_program::RgbaOf(folder.path() / "frames" / FrameName(second));
  if (a.size() != 640u * 480u * 4u || b.size() != a.size()) return -1;
  long long differing = 0;
  for (size_t at = static_cast<size_t>(top) * 640 * 4; at < a.size(); at += 4) {
    if (a.compare(at, 4, b, at, 4) != 0) ++differing;
  }
  return differing;
}

// In test play F11 alone reloads the game's data, and the frame after it restores the game as
// after a load: the message that waited for its key closes (the event that waited for it is
// reset), on both kinds of path. Below the map's moving water (the message's text and its key-wait
// cursor stand there), every frame after the notice differs from every frame of the cursor's last
// cycle before F11 in more pixels than any two of those differ (by the cursor alone).
TEST_F(SameFrames, TheTestPlayReloadClosesTheWaitingMessage) {
  constexpr int kBelowTheWater = 280;
  for (const BackEnd& back_end : {kBackEnds[0], kBackEnds[1]}) {
    SCOPED_TRACE(back_end.name);
    testsupport::GameFolderContent content = Game(back_end, {{kF11Frame, kKeyF11, 1}});
    testsupport::TempFolder folder;
    Play(folder, content, kF11Frame + 10, Range(kF11Frame - kCursorCycle, kF11Frame + 7), "Test_Of_Main");
    long long cursor_alone = 0;
    for (int64_t a = kF11Frame - kCursorCycle; a < kF11Frame; ++a) {
      for (int64_t b = kF11Frame - kCursorCycle; b < a; ++b) {
        const long long differing = DifferingBelow(folder, a, b, kBelowTheWater);
        ASSERT_GE(differing, 0) << "frame " << a << " or " << b << " not captured";
        cursor_alone = std::max(cursor_alone, differing);
      }
    }
    for (const int64_t after : Range(kF11Frame + 2, kF11Frame + 7)) {
      for (int64_t before = kF11Frame - kCursorCycle; before < kF11Frame; ++before) {
        const long long differing = DifferingBelow(folder, after, before, kBelowTheWater);
        ASSERT_GE(differing, 0) << "frame " << after << " not captured";
        EXPECT_GT(differing, cursor_alone) << "frame " << after << " still shows the message of frame " << before;
      }
    }
  }
}

}  // namespace same_frames_test
