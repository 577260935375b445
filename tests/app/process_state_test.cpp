// The check that every end-to-end run leaves the test process as it found it sees each kind of
// leftover, and nothing once it is undone.
#include "tests/app/process_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Does nothing when called. Installing it is enough to take a signal off SIG_DFL, the one handling
// that the snapshot leaves out.
void IgnoreSignal(int) {}

fs::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] != 0 ? fs::path(folder) : fs::path("/tmp");
}

struct Leftover {
  // Matched as a prefix, so it can stop before the part that differs from run to run, such as a
  // descriptor number or a process id.
  const char* kind;                  // the start of the line that must name it
  std::function<void()> make, undo;  // what a run leaves, and what takes it back
};

TEST(ProcessState, EachKindOfLeftoverIsNamedAndNothingOnceItIsUndone) {
  // These outlive the table because its functions capture them by reference: each make stores here
  // what its undo needs.
  int descriptor = -1;
  pid_t child = -1;
  mode_t mask = 0;
  std::string folder_before;
  const fs::path folder = TemporaryFolder() / "process-state-probe";
  const Leftover leftovers[] = {
      {"environment added: OSTEL_PROCESS_STATE_PROBE=1", [] { setenv("OSTEL_PROCESS_STATE_PROBE", "1", 1); },
       [] { unsetenv("OSTEL_PROCESS_STATE_PROBE"); }},
      {"working folder: ",
       [&] {
         folder_before = fs::current_path().string();
         fs::create_directory(folder);
         fs::current_path(folder);
       },
       [&] {
         // Step out before removing the folder, or the process would be left in a working folder
         // that no longer exists.
         fs::current_path(folder_before);
         fs::remove(folder);
       }},
      {"open descriptor added: ", [&] { descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC); },
       [&] { close(descriptor); }},
      {"child process added: ",
       [&] {
         child = fork();
         // The child must not return from here, or it would go on running the tests as a second
         // copy of this process.
         if (child == 0) {
           pause();
           _exit(0);
         }
       },
       [&] {
         kill(child, SIGKILL);
         // A killed child stays listed under /proc as a child of this process until it is waited
         // for.
         waitpid(child, nullptr, 0);
       }},
      {"signal handling added: signal 12 ", [] { signal(SIGUSR2, IgnoreSignal); }, [] { signal(SIGUSR2, SIG_DFL); }},
      {"blocked signals: ",
       [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGUSR2);
         pthread_sigmask(SIG_BLOCK, &set, nullptr);
       },
       [] {
         sigset_t set;
         sigemptyset(&set);
         sigaddset(&set, SIGUSR2);
         pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
       }},
      {"file mode mask: ", [&] { mask = umask(0777); }, [&] { umask(mask); }},
      {"temporary folder entry added: process-state-probe",
       [&] { std::FILE* file = std::fopen(folder.c_str(), "w"); if (file != nullptr) std::fclose(file); },
       [&] { fs::remove(folder); }},
  };
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.kind);
    const process_state::ProcessState before = process_state::Take();
    leftover.make();
    const std::vector<std::string> changes = process_state::Changes(before, process_state::Take());
    // Undone before the first expectation, so that a mismatch is reported with the process already
    // restored.
    leftover.undo();
    bool named = false;
    // One leftover may give several lines: the working folder probe also creates an entry under
    // TMPDIR when that is set, so one matching line is enough.
    for (const std::string& change : changes) named = named || change.rfind(leftover.kind, 0) == 0;
    EXPECT_TRUE(named) << "changes: " << ::testing::PrintToString(changes);
    EXPECT_EQ(process_state::Changes(before, process_state::Take()), std::vector<std::string>{});
  }
}

}  // namespace
