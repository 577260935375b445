// Every test and benchmark program gives the window classes it registers, and every player it
// starts, a lock folder of its own: a window class is held machine-wide through a lock file
// named after it (the game's title, for a player), so without this a program would fail to open
// its window whenever a player or another check of the same title ran on the machine. A test
// that checks the lock itself sets OSTEL_LOCK_DIR to a folder of its own, as before.
//
// The folder is the run's temporary folder too: made before main in the temporary folder by the
// first process of a run, it becomes OSTEL_LOCK_DIR and TMPDIR for that process and everything
// it starts, and only that process removes it, with all that is in it, when it ends. A process
// the program starts of itself (a death test's child, which runs the program again or is a fork
// of it) finds the folder named in the environment and makes none, so that whatever such a
// child leaves behind when it dies without cleaning up (its own temporary folders, lock files)
// goes with its parent's folder.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Names the run's folder for the processes the program starts.
constexpr char kRunFolderVariable[] = "OSTEL_TEST_RUN_FOLDER";

bool IsFolder(const char* path) {
  struct stat info;
  return path != nullptr && path[0] != 0 && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

class PrivateLockFolder {
 public:
  PrivateLockFolder() {
    if (IsFolder(std::getenv(kRunFolderVariable))) return;  // a child: its parent's folder serves
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/ostel-run-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;  // the default folder then serves, as for a player
    path_ = pattern;
    owner_ = ::getpid();
    ::setenv(kRunFolderVariable, path_.c_str(), 1);
    ::setenv("OSTEL_LOCK_DIR", path_.c_str(), 1);
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~PrivateLockFolder() {
    // A forked child that ends through exit() leaves its parent's folder alone.
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateLockFolder(const PrivateLockFolder&) = delete;
  PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

 private:
  std::string path_;
  pid_t owner_ = 0;
};

// Made before the program's other statics, so that they see the folder, and ended after them,
// so that what they remove at the end is gone before the folder goes.
__attribute__((init_priority(101))) const PrivateLockFolder folder;

}  // namespace
