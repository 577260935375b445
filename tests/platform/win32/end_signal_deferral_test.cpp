// An end that the first SIGTERM's watch makes due (a program held inside one frame) waits for a
// write the program must finish: it comes as soon as the write is done, or at the write's limit
// after the signal.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"

namespace end_signal_deferral_test {

std::atomic<int> g_writing{0};
int Writing() { return g_writing.load(); }

// Sleeps whole, through the watch's signals.
void SleepMilliseconds(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000 * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void Mark(const std::string& path) {
  const int mark = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark >= 0) close(mark);
}

// A program whose window's pump has passed, held inside one frame from the signal on, with a
// write under way for `write_ms` milliseconds (marked "written" when it is done), then held
// another `after_ms` (marked "late" if it still runs then).
[[noreturn]] void HeldWithAWrite(const std::string& folder, long write_ms, long after_ms, int limit_seconds) {
  if (platform::InitializeWindowSystem() != 0 || platform::RegisterWindowClass(u"deferral", nullptr) != 0) _exit(2);
  const platform::WindowHandle window =
      platform::CreateClassWindow(u"deferral", u"t", platform::WindowLook{1, 0, 0, 0}, platform::ScreenRect{0, 0, 64, 48});
  if (window == 0) _exit(3);
  platform::WindowMessage message{};
  platform::PeekWindowMessage(&message, 0, 0);  // the pump's first pass
  platform::SetEndAtOnceDeferral(&Writing, limit_seconds);
  g_writing = 1;
  raise(SIGTERM);
  SleepMilliseconds(write_ms);
  Mark(folder + "/written");
  g_writing = 0;
  SleepMilliseconds(after_ms);
  Mark(folder + "/late");
  _exit(0);
}

class EndSignalDeferral : public testing::Test {
 protected:
  void SetUp() override {
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
  }
  bool Exists(const char* name) const { return std::filesystem::exists(folder_.path() / name); }
  testsupport::TempFolder folder_;
};

// Held a second after the signal, the program would end then; the write under way for 2.5 s
// keeps it, and it ends within the 20 ms after the write is done, not a second later.
TEST_F(EndSignalDeferral, TheEndWaitsForTheWriteAndComesAsSoonAsItIsDone) {
  const std::string folder = folder_.path().string();
  EXPECT_EXIT(HeldWithAWrite(folder, 2500, 900, 60), ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_TRUE(Exists("written"));
  EXPECT_FALSE(Exists("late"));
}

// A write that is not done by its limit (2 s after the signal) is not waited for any longer.
TEST_F(EndSignalDeferral, AWriteIsWaitedForNoLongerThanItsLimit) {
  const std::string folder = folder_.path().string();
  EXPECT_EXIT(HeldWithAWrite(folder, 4000, 0, 2), ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_FALSE(Exists("written"));
}

}  // namespace end_signal_deferral_test
