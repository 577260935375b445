#pragma once
// A temporary game folder that is the current directory while a test runs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "media/core/log.h"
#include "tests/support/temp_folder.h"

namespace file_test_support {

class GameFolder {
 public:
  GameFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(folder_.path()); }
  ~GameFolder() { std::filesystem::current_path(previous_); }
  const testsupport::TempFolder& folder() const { return folder_; }

 private:
  testsupport::TempFolder folder_;
  std::filesystem::path previous_;
};

// What the library log receives while action runs ("Log.txt" in the current directory, which
// is removed again).
template <typename Action>
std::string Logged(Action action) {
  ZiDiv::ResetLogForTest();
  ZiDiv::SetLogFileEnabled(1);
  action();
  ZiDiv::CloseLogFile();
  ZiDiv::SetLogFileEnabled(0);
  ZiDiv::ResetLogForTest();
  std::string text;
  {
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  std::filesystem::remove("Log.txt");
  return text;
}

}  // namespace file_test_support
