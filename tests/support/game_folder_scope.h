#pragma once
// Makes a test folder the game folder while it lives: the current folder and the engine's
// program folder both point at it, and both come back when it goes. Header-only, so that
// tests_support does not depend on the engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/data/file_helpers.h"

namespace testsupport {

class GameFolderScope {
 public:
  explicit GameFolderScope(const std::filesystem::path& folder, const std::string& program_folder_suffix = "") {
    char* here = getcwd(nullptr, 0);
    previous_ = here;
    free(here);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    engine::SetExecutableFolder(folder.string() + program_folder_suffix);
  }
  ~GameFolderScope() {
    engine::SetExecutableFolder("");
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }
  GameFolderScope(const GameFolderScope&) = delete;
  GameFolderScope& operator=(const GameFolderScope&) = delete;

 private:
  std::string previous_;
};

}  // namespace testsupport
