// The window's title bar in play, as the window manager reads it: the built program on a virtual
// desktop in a Japanese locale, on a game titled "Quest" with the title suffix " II", with F8 or
// F4 pressed at frame 5 by the input script or no key at all. The title is read with the program
// stopped once frame 20 has been drawn (the toggle no longer changes by then, whatever the
// machine's speed).
// - In play the toggle starts at -10: the help title; after F8 the frame-rate title.
// - In test play the toggle starts at 1: the detailed title; after F8 the help title.
// - After F4 doubles the window's scale, the warning counts its seconds down in the title (how
//   many are left depends on the machine's speed; at most 3).
// Skipped, saying so, where Xvfb, the window manager or the tools that read the display are
// missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/background_run.h"
#include "tests/app/ostel_program.h"
#include "tests/app/window_frame.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace title_bar_run_test {

namespace fs = std::filesystem;

constexpr uint8_t kKeyF4 = 0x3E, kKeyF8 = 0x42;

// xprop's line for a UTF-8 name, its bytes outside ASCII written as "\ooo" in some locales:
// the name itself, those escapes read back; "" when the line is not one of a UTF-8 name.
std::string NameOf(const std::string& line) {
  const std::string head = "_NET_WM_NAME(UTF8_STRING) = \"";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + 2 || line.substr(line.size() - 2) != "\"\n") return "";
  const std::string quoted = line.substr(head.size(), line.size() - head.size() - 2);
  std::string name;
  for (size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 3 < quoted.size() && quoted[i + 1] >= '0' && quoted[i + 1] <= '7') {
      name.push_back(static_cast<char>(std::stoi(quoted.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
      name.push_back(quoted[++i]);
    } else {
      name.push_back(quoted[i]);
    }
  }
  return name;
}

class TitleBarRun : public testing::Test {
 protected:
  void SetUp() override {
    if (ostel_program::FindProgram().empty()) GTEST_SKIP() << "this build has no ostel program";
    if (!testsupport::VirtualDesktop::ToolsExist())
      GTEST_SKIP() << "no desktop to play on: Xvfb, openbox, xdotool, xprop, xwininfo or ImageMagick's import is missing";
  }
};

TEST_F(TitleBarRun, TheTitleBarShowsTheHelpOrTheFrameRateFiguresByTheToggle) {
  const std::string help = "Quest II 　　　　 F4:画面変更 / F8:情報変更";
  const std::string warning = "画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで ";
  const struct {
    const char* name;
    const char* arguments;
    uint8_t key;  // pressed at frame 5; 0 none
    // The title: the whole text, or its start and a part of it.
    std::string start, part;
  } cases[] = {
      {"play", "", 0, help, ""},
      {"play, F8", "", kKeyF8, "[描画FPS", "[高スペック用/なめらか(F5で変更)]　 F8:情報変更"},
      {"test play", "Test_Of_Main", 0, "FPS[描画", "ms<NoSkip>/内部"},
      {"test play, F8", "Test_Of_Main", kKeyF8, help, ""},
      {"play, F4", "", kKeyF4, warning, " 秒]"},
  };
  const testsupport::VirtualDesktop desktop(1920, 1080);
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<testsupport::ScriptKeyPress> keys;
    if (c.key != 0) keys.push_back({5, c.key, 1});
    testsupport::GameFolderContent content = ostel_program::StillGame(
        640, 480, "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=0\r\nFrameSkip=0\r\n", false, keys, 60);
    content.title = "Quest";
    if (content.game_dat.texts.size() < 9) content.game_dat.texts.resize(9);
    content.game_dat.texts[8] = " II";
    const testsupport::TempFolder folder;
    testsupport::WriteGameFolder(folder.path(), content);
    fs::create_directories(folder.path() / "frames");
    const char* asan = std::getenv("ASAN_OPTIONS");
    ostel_program::BackgroundRun run(
        folder.path(),
        "-u OSTEL_HEADLESS -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY -u LC_ALL -u LC_MESSAGES ASAN_OPTIONS='" +
            std::string(asan != nullptr ? asan : "") + ":detect_leaks=0' " + desktop.Environment() +
            " LANG=ja_JP.UTF-8 OSTEL_GRAPHICS=software OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CAPTURE_DIR=frames"
            " OSTEL_CAPTURE_FRAMES=20 OSTEL_CLOSE_AFTER_FRAMES=30",
        fs::path(), "stderr.txt", c.arguments);
    std::string title = "(no frame 20)";
    if (run.WaitForFile(folder.path() / "frames" / "frame-00020.png")) {
      const ostel_program::Paused paused(run.pid());
      const unsigned long id = testsupport::FindDesktopWindow(desktop.Environment(), run.pid()).id;
      title = id == 0 ? std::string("(no window)")
                      : NameOf(testsupport::ReadCommand(desktop.Environment() + " LC_ALL=C.UTF-8 xprop -id " +
                                                        std::to_string(id) + " _NET_WM_NAME 2>/dev/null"));
    }
    if (c.part.empty()) {
      EXPECT_EQ(title, c.start);
    } else {
      EXPECT_EQ(title.rfind(c.start, 0), 0u) << title;
      EXPECT_NE(title.find(c.part), std::string::npos) << title;
    }
    if (c.key == kKeyF4 && title.rfind(c.start, 0) == 0) {
      const std::string seconds = title.substr(c.start.size(), title.size() - c.start.size() - c.part.size());
      EXPECT_TRUE(seconds == "1" || seconds == "2" || seconds == "3") << seconds;
    }
    EXPECT_EQ(run.Wait(), 0) << run.StandardError();
  }
}

}  // namespace title_bar_run_test
