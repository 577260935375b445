// The built program on a desktop a player would have (a virtual X display of 1920 x 1080 with a
// window manager), on the software renderer and on both devices: F4 through its three steps and
// F11 there and back size the window (a captioned window at scale 1, then 2; a window that fills
// the display, full screen; back at scale 1), read back from the window manager; the still
// picture lies where the window's fit puts it, read back from the display, the same on every
// path; full screen from "Game.ini" covers the display without passing it; and a refused second
// start shows its message box readably whatever the locale, its text on standard error too.
// Keys are pressed at frames by an input script; each state is read once the frame a while
// after its key has been captured. Skipped, saying so, where Xvfb or the window manager or the
// tools that read the display are missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/message_box.h"
#include "tests/app/ostel_program.h"
#include "tests/app/window_frame.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace desktop_window_run_test {

namespace fs = std::filesystem;
using ostel_program::FindProgram;
using ostel_program::PictureBox;
using ostel_program::QuadrantAt;
using testsupport::DesktopWindow;

constexpr int kDisplayWidth = 1920, kDisplayHeight = 1080;
constexpr int kGameWidth = 640, kGameHeight = 480;
constexpr uint8_t kKeyF4 = 0x3E, kKeyF11 = 0x57;

struct Path {
  const char* graphics;
};
constexpr Path kPaths[] = {{"software"}, {"d3d11"}, {"d3d9"}};
void PrintTo(const Path& path, std::ostream* out) { *out << path.graphics; }

// A run of the program in the background on the desktop.
class DesktopRun {
 public:
  // Runs in `folder` (standard error to its "stderr.txt"), with the lock files of the game
  // folder `lock_folder` (the folder itself when empty).
  DesktopRun(const fs::path& folder, const std::string& environment, const fs::path& lock_folder = fs::path())
      : folder_(folder) {
    // The real X11 client libraries (and the desktop bus SDL reaches through them) keep
    // allocations until the process ends; a sanitizer build's leak check would report them as
    // the program's, so it is off for runs on the desktop.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' ";
    pid_ = fork();
    if (pid_ == 0) {
      const std::string command = "cd '" + folder.string() +
                                  "' && exec env -u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY OSTEL_LOCK_DIR='" +
                                  (lock_folder.empty() ? folder : lock_folder).string() + "' " + sanitizer + environment + " '" + FindProgram().string() +
                                  "' 2> stderr.txt > /dev/null";
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~DesktopRun() {
    if (!ended_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  int pid() const { return pid_; }
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    Finish(status);
    return false;
  }
  // Waits until the file exists, or the run ended without it (true: it exists).
  bool WaitForFile(const fs::path& file) {
    while (!fs::exists(file)) {
      if (!Running()) return fs::exists(file);
      usleep(10 * 1000);
    }
    return true;
  }
  // The exit code once the run ends; a run that outlives the limit of one run is ended.
  int Wait() {
    for (int waited = 0; !ended_ && waited < ostel_program::kRunLimitSeconds * 100; ++waited) {
      if (!Running()) break;
      usleep(10 * 1000);
    }
    if (!ended_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      Finish(status);
    }
    return exit_code_;
  }
  std::string StandardError() const {
    std::ifstream in(folder_ / "stderr.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Finish(int status) {
    ended_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path folder_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

// Stops a process for as long as it lives (SIGSTOP), then lets it go on (SIGCONT).
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Paused() { kill(pid_, SIGCONT); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

// One state of the window: after the key (none for the first), the window's client size and
// whether it fills the display full screen, and where the picture lies in it.
struct Step {
  const char* what;
  uint8_t key;  // 0: none
  int width, height;
  bool full_screen;
  PictureBox picture;  // in the window's client area
};
// 1920 x 1080 at the full-screen fit: rate min(1919 / 640, 1079 / 480) = 1079 / 480, 1438 wide
// (1438.67) and 1079 high, centred: left 241; the bottom, a pixel short, is taken to the edge.
constexpr PictureBox kFitted{241, 0, 1679, 1080};
constexpr Step kSteps[] = {
    {"at the start", 0, 640, 480, false, {0, 0, 640, 480}},
    {"F4 once: scale 2", kKeyF4, 1280, 960, false, {0, 0, 1280, 960}},
    {"F4 twice: the whole display", kKeyF4, 1920, 1080, true, kFitted},
    {"F4 three times: scale 1", kKeyF4, 640, 480, false, {0, 0, 640, 480}},
    {"F11: the whole display", kKeyF11, 1920, 1080, true, kFitted},
    {"F11 again: scale 1", kKeyF11, 640, 480, false, {0, 0, 640, 480}},
};
// A key every kStepFrames frames; each state is read kSettleFrames after its key, when the
// window manager has long done its part, with the game stopped while it is read (Paused).
constexpr int kFirstFrame = 60, kStepFrames = 100, kSettleFrames = 60;

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%05d.png", frame);
  return name;
}

class DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }

  // What the display shows in the window: where the picture lies and whether each quadrant of it
  // shows its colour in its middle.
  static void ExpectPicture(const std::vector<uint32_t>& display, const DesktopWindow& window, const PictureBox& expected) {
    const auto at = [&](int x, int y) {
      return display[static_cast<size_t>(window.top + y) * kDisplayWidth + static_cast<size_t>(window.left + x)];
    };
    const PictureBox box = ostel_program::FindPicture(window.width, window.height, at);
    EXPECT_EQ(box.left, expected.left);
    EXPECT_EQ(box.top, expected.top);
    EXPECT_EQ(box.right, expected.right);
    EXPECT_EQ(box.bottom, expected.bottom);
    const int w = expected.right - expected.left, h = expected.bottom - expected.top;
    for (const int qy : {1, 3})
      for (const int qx : {1, 3}) {
        const int x = expected.left + w * qx / 4, y = expected.top + h * qy / 4;
        EXPECT_EQ(at(x, y), QuadrantAt(w * qx / 4, h * qy / 4, w, h)) << "at " << x << "," << y;
      }
  }
  testsupport::TempFolder folder_;
};

class DesktopWindowRun : public DesktopTest, public testing::WithParamInterface<Path> {};

TEST_P(DesktopWindowRun, F4AndF11SizeTheWindowAndPlaceThePictureAsTheFitGivesIt) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const int steps = static_cast<int>(std::size(kSteps));
  std::vector<testsupport::ScriptKeyPress> keys;
  std::string captures;
  for (int i = 0; i < steps; ++i) {
    const int key_frame = kFirstFrame + i * kStepFrames;
    if (kSteps[i].key != 0) keys.push_back({key_frame, kSteps[i].key, 4});
    captures += (captures.empty() ? "" : ",") + std::to_string(key_frame + kSettleFrames);
  }
  const int last = kFirstFrame + steps * kStepFrames;
  {
    const Path& path = GetParam();
    const fs::path folder = folder_.path() / path.graphics;
    fs::create_directories(folder / "frames");
    // The script runs its frames in runs of at most 255: enough of them to reach the last key.
    testsupport::GameFolderContent content = ostel_program::StillGame(
        kGameWidth, kGameHeight, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n", false, keys, 250);
    content.replay_runs.assign(static_cast<size_t>(last / 250 + 1), {250, 0x00});
    testsupport::WriteGameFolder(folder, content);
    DesktopRun run(folder, desktop.Environment() + " OSTEL_GRAPHICS=" + path.graphics +
                               " OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=" + captures +
                               " OSTEL_CLOSE_AFTER_FRAMES=" + std::to_string(last));
    for (int i = 0; i < steps; ++i) {
      const Step& step = kSteps[i];
      SCOPED_TRACE(step.what);
      const int frame = kFirstFrame + i * kStepFrames + kSettleFrames;
      ASSERT_TRUE(run.WaitForFile(folder / "frames" / FrameName(frame))) << run.StandardError();
      // The game stands still while its window is read, so that however slowly this process
      // gets to it on a busy machine, the next key has not come yet.
      const Paused paused(run.pid());
      const DesktopWindow window = testsupport::FindDesktopWindow(desktop.Environment(), run.pid());
      ASSERT_NE(window.id, 0u);
      EXPECT_EQ(window.width, step.width);
      EXPECT_EQ(window.height, step.height);
      EXPECT_EQ(window.state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos, step.full_screen) << window.state;
      if (step.full_screen) {
        EXPECT_EQ(window.left, 0);
        EXPECT_EQ(window.top, 0);
      } else {
        // Never past the display.
        EXPECT_GE(window.left, 0);
        EXPECT_GE(window.top, 0);
        EXPECT_LE(window.left + window.width, kDisplayWidth);
        EXPECT_LE(window.top + window.height, kDisplayHeight);
      }
      const std::vector<uint32_t> display =
          testsupport::ScreenshotDisplay(desktop.Environment(), kDisplayWidth, kDisplayHeight, folder.string());
      ASSERT_EQ(display.size(), static_cast<size_t>(kDisplayWidth) * kDisplayHeight);
      ExpectPicture(display, window, step.picture);
    }
    EXPECT_EQ(run.Wait(), 0) << run.StandardError();
  }
}

// Full screen from "Game.ini": the window covers the display at its own size (a window the
// display resizes keeps that size, not one the game's shape would ask for), and the picture is
// fitted into it with its shape kept: 1440 x 1080 at 240.
TEST_P(DesktopWindowRun, FullScreenCoversTheDisplayAndFitsThePicture) {
  testsupport::VirtualDesktop desktop(kDisplayWidth, kDisplayHeight);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  {
    const Path& path = GetParam();
    const fs::path folder = folder_.path() / path.graphics;
    fs::create_directories(folder / "frames");
    testsupport::WriteGameFolder(
        folder, ostel_program::StillGame(kGameWidth, kGameHeight, "Start=0\r\nWindowModeFlag=0\r\nSEandBGM=0\r\nFrameSkip=0\r\n",
                                         false, {}, 120));
    DesktopRun run(folder, desktop.Environment() + " OSTEL_GRAPHICS=" + path.graphics +
                               " OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=90 OSTEL_CLOSE_AFTER_FRAMES=150");
    ASSERT_TRUE(run.WaitForFile(folder / "frames" / FrameName(90))) << run.StandardError();
    {
      // The game stands still while its window is read, so that it cannot end meanwhile.
      const Paused paused(run.pid());
      const DesktopWindow window = testsupport::FindDesktopWindow(desktop.Environment(), run.pid());
      ASSERT_NE(window.id, 0u);
      EXPECT_EQ(window.left, 0);
      EXPECT_EQ(window.top, 0);
      EXPECT_EQ(window.width, kDisplayWidth);
      EXPECT_EQ(window.height, kDisplayHeight);
      EXPECT_NE(window.state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << window.state;
      const std::vector<uint32_t> display =
          testsupport::ScreenshotDisplay(desktop.Environment(), kDisplayWidth, kDisplayHeight, folder.string());
      ASSERT_EQ(display.size(), static_cast<size_t>(kDisplayWidth) * kDisplayHeight);
      ExpectPicture(display, window, {240, 0, 1680, 1080});
    }
    EXPECT_EQ(run.Wait(), 0) << run.StandardError();
  }
}

// A second start of the same game while the first plays is refused with a message box. Under a
// locale that names no language of the text, the box shows the text glyph for glyph in the
// system's faces (as the box's own drawing of that text shows it), its caption is the window's
// title, and the same "[caption] text" line is on standard error; Enter dismisses it and the
// start ends with status 1.
using DesktopMessageBoxRun = DesktopTest;

TEST_F(DesktopMessageBoxRun, ARefusedSecondStartShowsItsMessageReadablyAndOnStandardError) {
  testsupport::VirtualDesktop desktop(1280, 800);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const fs::path folder = folder_.path() / "game";
  fs::create_directories(folder / "frames");
  testsupport::WriteGameFolder(
      folder, ostel_program::StillGame(kGameWidth, kGameHeight, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n",
                                       false, {}, 60));
  DesktopRun first(folder, desktop.Environment() +
                               " OSTEL_GRAPHICS=software OSTEL_CAPTURE_DIR=frames OSTEL_CAPTURE_FRAMES=30"
                               " OSTEL_CLOSE_AFTER_FRAMES=1000000");
  ASSERT_TRUE(first.WaitForFile(folder / "frames" / FrameName(30))) << first.StandardError();
  const fs::path second_folder = folder / "second";
  fs::create_directories(second_folder);
  // The second run starts in the same game folder; its standard error goes to its own file.
  DesktopRun second(second_folder,
                    desktop.Environment() + " LANG=C.UTF-8 LC_ALL=C.UTF-8 OSTEL_GRAPHICS=software" +
                        " sh -c 'cd .. && exec \"$0\"'",
                    folder);
  // The box is up once its line is on standard error and its window shows (asked a bounded
  // number of times while the second run lives).
  DesktopWindow box;
  for (int attempt = 0; attempt < 3000 && second.Running() && box.id == 0; ++attempt) {
    usleep(20 * 1000);
    if (second.StandardError().find('\n') != std::string::npos)
      box = testsupport::FindDesktopWindow(desktop.Environment(), second.pid());
  }
  ASSERT_NE(box.id, 0u) << second.StandardError();
  const std::string line = second.StandardError();
  ASSERT_GE(line.size(), 4u);
  ASSERT_EQ(line[0], '[') << line;
  const size_t close = line.find("] ");
  ASSERT_NE(close, std::string::npos) << line;
  const std::string caption = line.substr(1, close - 1);
  const std::string text = line.substr(close + 2, line.size() - close - 3);
  EXPECT_NE(text.find("Ostel.exe"), std::string::npos) << text;
  // The window's title is the caption, in UTF-8.
  const std::string title = testsupport::ReadCommand(desktop.Environment() + " xprop -id " + std::to_string(box.id) +
                                                     " _NET_WM_NAME 2>/dev/null");
  EXPECT_EQ(title, "_NET_WM_NAME(UTF8_STRING) = \"" + caption + "\"\n");
  // Every character has a glyph, and the display shows the box's drawing of the text.
  const platform::MessageBoxPicture expected = platform::DrawMessageBoxPicture(text);
  EXPECT_EQ(expected.missing_glyphs, 0);
  ASSERT_EQ(box.width, expected.width);
  ASSERT_EQ(box.height, expected.height);
  // The box draws itself once it is mapped: the display is read until it shows the box (a
  // bounded number of times).
  int wrong = -1;
  for (int attempt = 0; attempt < 200 && wrong != 0; ++attempt) {
    if (attempt > 0) {
      usleep(50 * 1000);
      box = testsupport::FindDesktopWindow(desktop.Environment(), second.pid());  // where the manager put it
      ASSERT_EQ(box.width, expected.width);
    }
    const std::vector<uint32_t> display =
        testsupport::ScreenshotDisplay(desktop.Environment(), 1280, 800, folder.string());
    ASSERT_EQ(display.size(), size_t{1280} * 800);
    wrong = 0;
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x) {
        const uint32_t got = display[static_cast<size_t>(box.top + y) * 1280 + static_cast<size_t>(box.left + x)];
        if (got != expected.pixels[static_cast<size_t>(y) * expected.width + x]) ++wrong;
      }
  }
  EXPECT_EQ(wrong, 0);
  std::system((desktop.Environment() + " xdotool windowactivate --sync " + std::to_string(box.id) +
               " key Return >/dev/null 2>&1")
                  .c_str());
  EXPECT_EQ(second.Wait(), 1) << second.StandardError();
  kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.StandardError();
}

// The same expectations on every path: the software renderer and both devices.
INSTANTIATE_TEST_SUITE_P(Paths, DesktopWindowRun, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<Path>& info) { return std::string(info.param.graphics); });

}  // namespace desktop_window_run_test
