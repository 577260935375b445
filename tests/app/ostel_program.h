#pragma once
// The built `ostel` for end-to-end tests: found beside the build's cache, run headless in a game
// folder with a time limit, so that a hang fails the test. Every run ends by its frames
// (OSTEL_CLOSE_AFTER_FRAMES, the game's own end); the limit only ends a hang, so it is set for
// the slowest honest run: the player under ASan and UBSan on a busy two-core machine, which
// takes a few minutes at the most where a run of the normal build takes seconds.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace ostel_program {

// Stops a process for as long as it lives (SIGSTOP), then lets it go on (SIGCONT): what is read
// of it meanwhile (its window's title, its screen) is what its last frame left.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~Paused() { kill(pid_, SIGCONT); }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

// The program beside the build's cache, found from the running test's own place in the build
// tree; empty when this build has none.
inline std::filesystem::path FindProgram() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    if (fs::exists(folder / "CMakeCache.txt")) return fs::exists(folder / "ostel") ? folder / "ostel" : fs::path();
  }
  return fs::path();
}

struct ProgramRun {
  int exit_code = -1;
  std::string standard_error;
};

// The time limit of one run, in seconds.
inline constexpr int kRunLimitSeconds = 600;

// Runs the program in the folder with the environment's assignments and the command line's
// arguments. The window's single-instance lock lives in the folder, so that other runs at the
// same time never hold it.
inline ProgramRun RunProgram(const std::filesystem::path& folder, const std::string& environment,
                             const std::string& arguments = std::string()) {
  const std::string place = folder.string();
  const std::string command = "cd '" + place + "' && OSTEL_HEADLESS=1 SDL_VIDEODRIVER=dummy OSTEL_LOCK_DIR='" + place +
                              "' " + environment + " timeout " + std::to_string(kRunLimitSeconds) + " '" + FindProgram().string() + "' " + arguments +
                              " 2> stderr.txt > /dev/null";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream errors(folder / "stderr.txt", std::ios::binary);
  run.standard_error.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
  return run;
}

inline ProgramRun RunProgram(const testsupport::TempFolder& folder, const std::string& environment,
                             const std::string& arguments = std::string()) {
  return RunProgram(folder.path(), environment, arguments);
}

}  // namespace ostel_program
