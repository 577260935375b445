#pragma once
// Sends the library log of one test to a fresh folder, so that a test can read what was logged.
#include <string>

#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "tests/support/temp_folder.h"

namespace log_folder {

class LogFolder {
 public:
  LogFolder() {
    Path() = folder_.path().string();
    ZiDiv::GetNeighbourHooks().current_directory = &Directory;
    ZiDiv::ResetLogForTest();
  }
  ~LogFolder() {
    ZiDiv::ResetLogForTest();
    ZiDiv::GetNeighbourHooks().current_directory = nullptr;
  }
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  std::string Read() const { return folder_.Read("Log.txt"); }

 private:
  static std::string& Path() {
    static std::string path;
    return path;
  }
  static int Directory(char* buffer, size_t size) {
    if (Path().size() + 1 > size) return -1;
    Path().copy(buffer, Path().size());
    buffer[Path().size()] = 0;
    return 0;
  }

  testsupport::TempFolder folder_;
};

}  // namespace log_folder
