#pragma once
// A run of the built program in the background, for tests that act on it while it plays (keys
// on a desktop, a second start beside it): started in a game folder with its lock files in a
// folder of the test's, ended when the test is done with it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/ostel_program.h"

namespace ostel_program {

class BackgroundRun {
 public:
  // Runs in `folder` with the assignments and unsets `environment` gives (as env takes them),
  // the lock files in `lock_folder` (the folder itself when empty), standard error to the file
  // `errors` of the folder, and the command line's `arguments`.
  BackgroundRun(const std::filesystem::path& folder, const std::string& environment,
                const std::filesystem::path& lock_folder = std::filesystem::path(),
                const std::string& errors = "stderr.txt", const std::string& arguments = std::string())
      : errors_(folder / errors) {
    const std::string command = "cd '" + folder.string() + "' && exec env " + environment + " OSTEL_LOCK_DIR='" +
                                (lock_folder.empty() ? folder : lock_folder).string() + "' '" + FindProgram().string() +
                                "' " + arguments + " 2> '" + errors_.string() + "' > /dev/null";
    pid_ = fork();
    if (pid_ == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~BackgroundRun() {
    if (!ended_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  int pid() const { return pid_; }
  bool Running() {
    if (ended_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    Finish(status);
    return false;
  }
  // Waits until the file exists, or the run ended without it (true: it exists).
  bool WaitForFile(const std::filesystem::path& file) {
    while (!std::filesystem::exists(file)) {
      if (!Running()) return std::filesystem::exists(file);
      usleep(10 * 1000);
    }
    return true;
  }
  // The exit code once the run ends; a run that outlives the limit of one run is ended.
  int Wait() {
    for (int waited = 0; !ended_ && waited < kRunLimitSeconds * 100 && Running(); ++waited) usleep(10 * 1000);
    if (!ended_) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      Finish(status);
    }
    return exit_code_;
  }
  // Asks the program to close, as the window's close box does.
  void End() { kill(pid_, SIGTERM); }
  std::string StandardError() const {
    std::ifstream in(errors_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Finish(int status) {
    ended_ = true;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::path errors_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

}  // namespace ostel_program
