// Every test and benchmark program gives the window classes it registers, and every player it
// starts, a lock folder of its own: a window class is held machine-wide through a lock file
// named after it (the game's title, for a player), so without this a program would fail to open
// its window whenever a player or another check of the same title ran on the machine. The
// folder is made before main, named in OSTEL_LOCK_DIR for the program and its children, and
// removed at the end. A test that checks the lock itself sets OSTEL_LOCK_DIR to a folder of
// its own, as before.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateLockFolder {
 public:
  PrivateLockFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/ostel-locks-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;  // the default folder then serves, as for a player
    path_ = pattern;
    ::setenv("OSTEL_LOCK_DIR", path_.c_str(), 1);
  }
  ~PrivateLockFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateLockFolder(const PrivateLockFolder&) = delete;
  PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

 private:
  std::string path_;
};

const PrivateLockFolder folder;

}  // namespace
