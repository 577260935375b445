#include "platform/win32/window_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>

#include <unistd.h>

#include "platform/win32/message_box.h"

#include "tests/support/temp_folder.h"
#include "tests/support/virtual_display.h"

namespace window_system_test {

class WindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
  }
  testsupport::TempFolder folder_;
};

TEST_F(WindowSystemTest, AClassBelongsToOneHolderAtATime) {
  ASSERT_EQ(platform::RegisterWindowClass(u"Klasse \u00e9", nullptr), 0);
  EXPECT_EQ(platform::RegisterWindowClass(u"Klasse \u00e9", nullptr), -1);
  EXPECT_EQ(platform::FindClassWindow(u"Klasse \u00e9"), 0u);
  char path[4096];
  ASSERT_EQ(platform::GetClassLockPath(u"Klasse \u00e9", path, sizeof path), 0);
  EXPECT_EQ(std::string(path).rfind(folder_.path().string(), 0), 0u);
  EXPECT_EQ(platform::UnregisterWindowClass(u"Klasse \u00e9"), 0);
  EXPECT_EQ(platform::UnregisterWindowClass(u"Klasse \u00e9"), -1);
  EXPECT_EQ(platform::WindowClassInUse(u"Klasse \u00e9"), 0);
  EXPECT_EQ(platform::RegisterWindowClass(u"Klasse \u00e9", nullptr), 0);
  EXPECT_EQ(platform::UnregisterWindowClass(u"Klasse \u00e9"), 0);
}

// A class's lock file is named by the SHA-256 digest of the name's UTF-8 bytes (checked against
// openssl's), one file name of one length whatever the name's: a short name, one of 300 bytes,
// one of 100 Japanese characters, one of 3,000 letters, and one that differs from the 3,000 in
// its last letter only. Each class can be taken (and a second time is refused) and given back.
TEST_F(WindowSystemTest, TheLockFileIsNamedByTheDigestOfTheClassNameWhateverItsLength) {
  if (!testsupport::ProgramExists("openssl")) GTEST_SKIP() << "openssl is missing: no reference digest";
  std::u16string japanese;
  for (int i = 0; i < 50; ++i) japanese += u"\u5192\u967a";
  const std::u16string long_name(3000, u'a');
  std::u16string near_name = long_name;
  near_name.back() = u'b';
  const std::u16string names[] = {u"Klasse \u00e9", std::u16string(300, u'T'), japanese, long_name, near_name};
  std::vector<std::string> paths;
  for (const std::u16string& name : names) {
    SCOPED_TRACE(name.size());
    char path[4096];
    ASSERT_EQ(platform::GetClassLockPath(name.c_str(), path, sizeof path), 0);
    // The reference: openssl's digest of the name's bytes.
    std::string utf8;
    for (const char16_t unit : name) {
      if (unit < 0x80) {
        utf8 += static_cast<char>(unit);
      } else if (unit < 0x800) {
        utf8 += static_cast<char>(0xC0 | (unit >> 6));
        utf8 += static_cast<char>(0x80 | (unit & 0x3F));
      } else {
        utf8 += static_cast<char>(0xE0 | (unit >> 12));
        utf8 += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (unit & 0x3F));
      }
    }
    const std::string bytes_file = (folder_.path() / "name.bin").string();
    { std::ofstream(bytes_file, std::ios::binary) << utf8; }
    const std::string reference = testsupport::ReadCommand("openssl dgst -sha256 -r '" + bytes_file + "'").substr(0, 64);
    std::remove(bytes_file.c_str());
    EXPECT_EQ(std::string(path), folder_.path().string() + "/ostel-window-" + reference + ".lock");
    paths.push_back(path);
    ASSERT_EQ(platform::RegisterWindowClass(name.c_str(), nullptr), 0);
    EXPECT_EQ(platform::RegisterWindowClass(name.c_str(), nullptr), -1);
    EXPECT_EQ(platform::UnregisterWindowClass(name.c_str()), 0);
  }
  EXPECT_NE(paths[3], paths[4]);
}

TEST_F(WindowSystemTest, HeadlessMessageBoxesPrintAndReturn) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::ShowMessageBox(u"\u30a8\u30e9\u30fc text", u"Caption"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[Caption] \u30a8\u30e9\u30fc text\n");
}

TEST_F(WindowSystemTest, HeadlessClipboardKeepsTextInTheProcess) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  EXPECT_EQ(platform::WriteClipboardUtf16(u"x\U0001F600y"), 0);
  char16_t buffer[3];
  EXPECT_EQ(platform::ReadClipboardUtf16(buffer, 3), 5);  // cut to the buffer, still terminated
  EXPECT_EQ(std::u16string(buffer), u"x\xD83D");
  platform::TerminateWindowSystem();
}

// The cursor is kept in a rectangle of screen coordinates, cut to the client area, until it is
// let go; a window that does not exist refuses.
TEST_F(WindowSystemTest, TheCursorIsKeptInsideTheRectangleCutToTheClientArea) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  ASSERT_EQ(platform::RegisterWindowClass(u"cursor", nullptr), 0);
  const platform::WindowHandle window =
      platform::CreateClassWindow(u"cursor", u"t", platform::WindowLook{1, 0, 0, 0}, {100, 50, 740, 530});
  ASSERT_NE(window, 0u);
  platform::ScreenRect client{};
  ASSERT_EQ(platform::GetWindowClientRect(window, &client), 0);
  const struct {
    platform::ScreenRect asked, kept;
  } kCases[] = {
      {{client.left + 10, client.top + 20, client.left + 330, client.top + 260},
       {client.left + 10, client.top + 20, client.left + 330, client.top + 260}},
      {{client.left - 50, client.top - 50, client.right + 50, client.bottom + 50}, client},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(platform::ConfineCursor(window, &c.asked), 0);
    platform::ScreenRect kept{};
    ASSERT_EQ(platform::GetCursorConfinement(window, &kept), 1);
    EXPECT_EQ(kept.left, c.kept.left);
    EXPECT_EQ(kept.top, c.kept.top);
    EXPECT_EQ(kept.right, c.kept.right);
    EXPECT_EQ(kept.bottom, c.kept.bottom);
  }
  EXPECT_EQ(platform::ConfineCursor(window, nullptr), 0);
  platform::ScreenRect kept{};
  EXPECT_EQ(platform::GetCursorConfinement(window, &kept), 0);
  EXPECT_EQ(platform::DestroyClassWindow(window), 0);
  EXPECT_EQ(platform::ConfineCursor(window, &client), -1);
  platform::UnregisterWindowClass(u"cursor");
  platform::TerminateWindowSystem();
}

TEST_F(WindowSystemTest, MessagesKeepTheirOrderAndFilters) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  ASSERT_EQ(platform::RegisterWindowClass(u"filters", nullptr), 0);
  platform::WindowHandle window =
      platform::CreateClassWindow(u"filters", u"t", platform::WindowLook{1, 0, 0, 0}, {0, 0, 64, 48});
  ASSERT_NE(window, 0u);
  platform::WindowMessage message;
  while (platform::PeekWindowMessage(&message, 0, 1) != 0) {
  }
  platform::PostWindowMessage(window, platform::kWmChar, 'a', 0);
  platform::PostQuitMessage(3);
  platform::PostWindowMessage(window, platform::kWmChar, 'b', 0);
  ASSERT_EQ(platform::PeekWindowMessage(&message, static_cast<platform::WindowHandle>(-1), 1), 1);
  EXPECT_EQ(message.message, platform::kWmQuit);
  EXPECT_EQ(message.wparam, 3u);
  ASSERT_EQ(platform::PeekWindowMessage(&message, window, 0), 1);  // not removed
  EXPECT_EQ(message.wparam, 'a');
  ASSERT_EQ(platform::PeekWindowMessage(&message, 0, 1), 1);
  EXPECT_EQ(message.wparam, 'a');
  ASSERT_EQ(platform::PeekWindowMessage(&message, 0, 1), 1);
  EXPECT_EQ(message.wparam, 'b');
  // A destroyed window's messages go with it.
  platform::PostWindowMessage(window, platform::kWmChar, 'c', 0);
  EXPECT_EQ(platform::DestroyClassWindow(window), 0);
  EXPECT_EQ(platform::PeekWindowMessage(&message, 0, 1), 0);
  EXPECT_EQ(platform::PostWindowMessage(window, platform::kWmChar, 'd', 0), -1);
  platform::UnregisterWindowClass(u"filters");
  platform::TerminateWindowSystem();
}

struct TaskBarCase {
  const char* what;
  platform::ScreenRect usable;
  int found;
  platform::ScreenRect bar;
};

TEST(DesktopScale, TheDesktopsSettingsGiveItsDensity) {
  const char* const kResources = "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n";
  const struct {
    const char* gdk_scale;
    const char* resources;
    int dpi;
  } cases[] = {
      {nullptr, nullptr, 96},                       // nothing set: unscaled
      {nullptr, "", 96},
      {nullptr, kResources, 144},                   // the X resource
      {nullptr, "Xft.dpi:\t120.4", 120},             // rounded, last line without its end
      {nullptr, "Xft.dpi:  191.5  \n", 192},
      {nullptr, "Xft.dpix:\t144\n*Xft.dpi:\t144\n", 96},  // other names are not it
      {nullptr, "Xft.dpi:\tlarge\n", 96},            // unreadable values are ignored
      {nullptr, "Xft.dpi:\t0\n", 96},
      {"2", kResources, 192},                       // GDK_SCALE wins
      {"1", kResources, 96},
      {"", kResources, 144},                        // empty, fractional or absurd scales are ignored
      {"1.5", kResources, 144},
      {"0", nullptr, 96},
      {"100", nullptr, 96},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DesktopDpiFromSettings(c.gdk_scale, c.resources), c.dpi)
        << (c.gdk_scale ? c.gdk_scale : "-") << " / " << (c.resources ? c.resources : "-");
  }
}

TEST_F(WindowSystemTest, DisplaysReportTheDesktopsScale) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  platform::DisplayInfo info{};
  ASSERT_EQ(platform::GetDisplayInfo(0, &info), 0);
  EXPECT_EQ(info.dpi_x, 96);  // headless: unscaled, whatever this machine's desktop says
  platform::SetDesktopSettingsForTest(nullptr, "Xft.dpi:\t144\n");
  ASSERT_EQ(platform::GetDisplayInfo(0, &info), 0);
  EXPECT_EQ(info.dpi_x, 144);
  EXPECT_EQ(info.dpi_y, 144);
  platform::SetDesktopSettingsForTest("2", "Xft.dpi:\t144\n");
  ASSERT_EQ(platform::GetDisplayInfo(0, &info), 0);
  EXPECT_EQ(info.dpi_x, 192);
  platform::SetDesktopSettingsForTest(nullptr, nullptr);
  ASSERT_EQ(platform::GetDisplayInfo(0, &info), 0);
  EXPECT_EQ(info.dpi_x, 96);
  platform::TerminateWindowSystem();
}

TEST(TaskBarTest, ThePanelIsWhatTheUsableBoundsLeaveOut) {
  const platform::ScreenRect bounds{0, 0, 1920, 1080};
  const TaskBarCase cases[] = {
      {"bottom", {0, 0, 1920, 1040}, 0, {0, 1040, 1920, 1080}},
      {"top", {0, 28, 1920, 1080}, 0, {0, 0, 1920, 28}},
      {"left", {64, 0, 1920, 1080}, 0, {0, 0, 64, 1080}},
      {"right", {0, 0, 1860, 1080}, 0, {1860, 0, 1920, 1080}},
      {"none", {0, 0, 1920, 1080}, -1, {}},
      {"two panels", {0, 28, 1920, 1040}, -1, {}},
  };
  for (const TaskBarCase& c : cases) {
    platform::ScreenRect bar{};
    EXPECT_EQ(platform::TaskBarFromUsableBounds(bounds, c.usable, &bar), c.found) << c.what;
    if (c.found != 0) continue;
    EXPECT_EQ(bar.left, c.bar.left) << c.what;
    EXPECT_EQ(bar.top, c.bar.top) << c.what;
    EXPECT_EQ(bar.right, c.bar.right) << c.what;
    EXPECT_EQ(bar.bottom, c.bar.bottom) << c.what;
  }
}

// The default procedure carries out the maximise and restore commands: a window without a title
// bar covers its whole display, one with a title bar its usable part, and the procedure hears of
// each new size; the restore puts the window back where it was.
std::vector<platform::WindowMessage> g_sizes;
int64_t RecordSizes(platform::WindowHandle window, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == platform::kWmSize) g_sizes.push_back({window, message, wparam, lparam});
  return platform::DefaultWindowProcedure(window, message, wparam, lparam);
}

// A SIGTERM while the program still starts (the window system not yet running, for longer than
// the watch's second) ends nothing: the close request comes at the pump's first pass. Run in a
// child: 0 when the window got the close request.
void SleepMilliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// After a SIGTERM: starts the window system `before` milliseconds later, makes a window `after`
// milliseconds after that and pumps; ends with 0 when the window got the close request.
[[noreturn]] void StartAfterAnEarlySigterm(long before, long after) {
  platform::InstallEndSignalHandlers();
  raise(SIGTERM);
  SleepMilliseconds(before);
  if (platform::InitializeWindowSystem() != 0 || platform::RegisterWindowClass(u"early", nullptr) != 0) _exit(2);
  SleepMilliseconds(after);
  const platform::WindowHandle window =
      platform::CreateClassWindow(u"early", u"t", platform::WindowLook{1, 0, 0, 0}, platform::ScreenRect{0, 0, 64, 48});
  platform::WindowMessage message{};
  bool closed = false;
  while (!closed && platform::PeekWindowMessage(&message, window, 1) != 0) closed = message.message == platform::kWmClose;
  _exit(closed ? 0 : 3);
}

TEST_F(WindowSystemTest, ASigtermBeforeTheWindowSystemRunsIsAnsweredAtTheFirstPump) {
  // Past the watch's first tick, by a margin of a tenth of a second.
  EXPECT_EXIT(StartAfterAnEarlySigterm(1100, 0), ::testing::ExitedWithCode(0), "");
}

// The same when the window system starts soon after the signal and the watch's ticks come
// before the first pump: a program whose pump has not passed yet is still starting, however long
// its window and graphics take. The window system starts 0.3 s after the signal, the pump runs
// 0.8 s later (past the first tick by a tenth of a second), or 2.3 s later (past the second).
TEST_F(WindowSystemTest, ASigtermJustBeforeTheWindowSystemRunsIsAnsweredAtTheFirstPump) {
  EXPECT_EXIT(StartAfterAnEarlySigterm(300, 800), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(StartAfterAnEarlySigterm(300, 2300), ::testing::ExitedWithCode(0), "");
}

// A program that is starting (its pump has passed once, then a start under load leaves it for
// 4.2 s) is not held: the close request waits for the start's end, and the end then has its five
// seconds from there (the program ends 1.5 s after its start, 5.7 s after the signal). Ends with 0
// when the window got the close request after the start.
[[noreturn]] void SigtermDuringASlowStart() {
  platform::InstallEndSignalHandlers();
  platform::StartingUp(60);
  if (platform::InitializeWindowSystem() != 0 || platform::RegisterWindowClass(u"starting", nullptr) != 0) _exit(2);
  const platform::WindowHandle window = platform::CreateClassWindow(
      u"starting", u"t", platform::WindowLook{1, 0, 0, 0}, platform::ScreenRect{0, 0, 64, 48});
  platform::WindowMessage message{};
  platform::PeekWindowMessage(&message, 0, 0);  // the pump's first pass
  raise(SIGTERM);
  SleepMilliseconds(4200);
  platform::StartedUp();
  bool closed = false;
  while (!closed && platform::PeekWindowMessage(&message, window, 1) != 0) closed = message.message == platform::kWmClose;
  SleepMilliseconds(1500);
  _exit(closed ? 0 : 3);
}

TEST_F(WindowSystemTest, ASigtermWhileTheProgramStartsIsAnsweredAfterItsStartWithTheEndsFullLimit) {
  EXPECT_EXIT(SigtermDuringASlowStart(), ::testing::ExitedWithCode(0), "");
}

// A start still going at its limit after the signal (2 s here) hangs: the watch ends it then.
TEST_F(WindowSystemTest, AStartPastItsLimitAfterASigtermIsEnded) {
  const std::string late = (folder_.path() / "late").string();
  EXPECT_EXIT(
      {
        platform::InstallEndSignalHandlers();
        platform::StartingUp(2);
        raise(SIGTERM);
        SleepMilliseconds(3500);
        const int mark = open(late.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (mark >= 0) close(mark);
        _exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_FALSE(std::filesystem::exists(late)) << "the start ran past its limit";
}

// The watch's alarm comes every second after a signal, on whichever thread takes it: a call it
// breaks into goes on. Here the only thread that can take it is blocked in a read of a pipe
// whose byte comes 2.5 s after the signal, through two alarms; the read gets the byte rather
// than failing with EINTR (exit 3), and the start's limit is not reached.
[[noreturn]] void ReadThroughTheWatchsAlarms() {
  platform::InstallEndSignalHandlers();
  platform::StartingUp(60);
  int ends[2];
  if (pipe(ends) != 0) _exit(2);
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
  std::thread writer([&ends] {
    SleepMilliseconds(2500);
    const char byte = 'x';
    if (write(ends[1], &byte, 1) != 1) _exit(4);
  });
  pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
  raise(SIGTERM);
  char byte = 0;
  const ssize_t read_count = read(ends[0], &byte, 1);
  writer.join();
  _exit(read_count == 1 && byte == 'x' ? 0 : 3);
}

TEST_F(WindowSystemTest, AReadUnderWayGoesOnThroughTheWatchsAlarms) {
  EXPECT_EXIT(ReadThroughTheWatchsAlarms(), ::testing::ExitedWithCode(0), "");
}

// A second signal ends the program at once, after the cleanup set for it (which leaves a mark
// here through async-signal-safe calls alone).
const char* g_mark_path = nullptr;
void LeaveMark() {
  const int mark = open(g_mark_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark >= 0) close(mark);
}

TEST_F(WindowSystemTest, AProgramEndedAtOnceRunsItsCleanupFirst) {
  const std::string mark = (folder_.path() / "cleaned").string();
  g_mark_path = mark.c_str();
  EXPECT_EXIT(
      {
        platform::InstallEndSignalHandlers();
        platform::SetEndAtOnceCleanup(LeaveMark);
        raise(SIGTERM);
        raise(SIGTERM);
        _exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(std::filesystem::exists(mark));
}

// Each command is carried out and its new size sent to the procedure before the command
// returns, nothing of it left in the queue.
TEST_F(WindowSystemTest, MaximiseAndRestoreCommandsResizeTheWindowAndAreAnnouncedBeforeTheyReturn) {
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  ASSERT_EQ(platform::RegisterWindowClass(u"maximise", RecordSizes), 0);
  platform::DisplayInfo display{};
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  const platform::ScreenRect placed{101, 53, 101 + 641, 53 + 361};
  for (const int caption : {0, 1}) {
    const platform::WindowHandle window =
        platform::CreateClassWindow(u"maximise", u"t", platform::WindowLook{caption, 0, 0, 0}, placed);
    ASSERT_NE(window, 0u);
    g_sizes.clear();
    platform::SendWindowMessage(window, platform::kWmSysCommand, platform::kScMaximize, 0);
    const platform::ScreenRect covered = caption != 0 ? display.usable : display.bounds;
    EXPECT_EQ(platform::IsWindowMaximised(window), 1) << caption;
    platform::ScreenRect client{};
    ASSERT_EQ(platform::GetWindowClientRect(window, &client), 0);
    EXPECT_EQ(client.left, covered.left) << caption;
    EXPECT_EQ(client.top, covered.top) << caption;
    EXPECT_EQ(client.right, covered.right) << caption;
    EXPECT_EQ(client.bottom, covered.bottom) << caption;
    ASSERT_EQ(g_sizes.size(), 1u) << caption;
    EXPECT_EQ(g_sizes.front().wparam, platform::kSizeMaximized) << caption;
    EXPECT_EQ(g_sizes.front().lparam, platform::PackPoint(covered.right - covered.left, covered.bottom - covered.top));
    platform::WindowMessage message{};
    while (platform::PeekWindowMessage(&message, window, 1) != 0) platform::DispatchWindowMessage(message);
    EXPECT_EQ(g_sizes.size(), 1u) << caption;
    // A place asked for while maximised is where the restore goes.
    EXPECT_EQ(platform::PlaceWindow(window, 211, 97, 643, 483), 0);
    ASSERT_EQ(platform::GetWindowClientRect(window, &client), 0);
    EXPECT_EQ(client.right - client.left, covered.right - covered.left) << caption;
    g_sizes.clear();
    platform::SendWindowMessage(window, platform::kWmSysCommand, platform::kScRestore, 0);
    EXPECT_EQ(platform::IsWindowMaximised(window), 0) << caption;
    ASSERT_EQ(platform::GetWindowClientRect(window, &client), 0);
    EXPECT_EQ(client.left, 211) << caption;
    EXPECT_EQ(client.top, 97) << caption;
    EXPECT_EQ(client.right, 211 + 643) << caption;
    EXPECT_EQ(client.bottom, 97 + 483) << caption;
    ASSERT_EQ(g_sizes.size(), 1u) << caption;
    EXPECT_EQ(g_sizes.front().wparam, platform::kSizeRestored) << caption;
    EXPECT_EQ(g_sizes.front().lparam, platform::PackPoint(643, 483)) << caption;
    while (platform::PeekWindowMessage(&message, window, 1) != 0) platform::DispatchWindowMessage(message);
    EXPECT_EQ(g_sizes.size(), 1u) << caption;
    EXPECT_EQ(platform::DestroyClassWindow(window), 0);
  }
  platform::UnregisterWindowClass(u"maximise");
  platform::TerminateWindowSystem();
}

// The box's text is drawn with the system's faces, glyph for glyph, whatever the locale: every
// character of the refused second start's Japanese text has a glyph, the lines and the button
// lie inside the picture, and the text leaves ink in its lines.
TEST(MessageBoxPictureTest, EveryCharacterOfJapaneseAndLatinTextHasAGlyph) {
  const struct {
    const char* text;
    int lines;
  } kCases[] = {
      {"\xe8\xb5\xb7\xe5\x8b\x95\xe3\x81\xab\xe5\xa4\xb1\xe6\x95\x97\xe3\x81\x97\xe3\x81\xbe\xe3\x81\x97"
       "\xe3\x81\x9f\xe3\x80\x82\r\n\xe3\x81\x99\xe3\x81\xa7\xe3\x81\xabOstel.exe\xe3\x81\x8c", 2},
      {"Start-up failed.\nOstel.exe may be running already.\n\nOdd width: W", 4},
  };
  for (const auto& c : kCases) {
    const platform::MessageBoxPicture picture = platform::DrawMessageBoxPicture(c.text);
    EXPECT_EQ(picture.missing_glyphs, 0) << c.text;
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height);
    EXPECT_GT(picture.button_top, 24 + (c.lines - 1) * 16) << c.text;
    EXPECT_LE(picture.button_bottom, picture.height);
    EXPECT_LE(picture.button_right, picture.width);
    // Dark ink in the first line, none in the margin above it.
    int inked = 0, above = 0;
    for (int y = 0; y < picture.button_top; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const uint32_t p = picture.pixels[static_cast<size_t>(y) * picture.width + x];
        if ((p & 0xFF) < 0x40) (y < 20 ? above : inked) += 1;
      }
    EXPECT_GT(inked, 50) << c.text;
    EXPECT_EQ(above, 0) << c.text;
  }
  // A character no face has is counted and drawn as an empty box.
  EXPECT_EQ(platform::DrawMessageBoxPicture("\xf3\xb0\x80\x80").missing_glyphs, 1);
}

}  // namespace window_system_test
