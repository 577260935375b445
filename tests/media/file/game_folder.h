#pragma once
// A temporary game folder that is the current directory while a test runs.
#include <unistd.h>

#include <filesystem>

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

}  // namespace file_test_support
