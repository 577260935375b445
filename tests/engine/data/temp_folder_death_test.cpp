// The tests' temporary folders are removed even by a process that ends through exit() while
// one is alive (a death test's child), and never by a forked child that inherited them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace temp_folder_death_test {

TEST(TempFolderDeathTest, AFolderAliveAtExitIsRemovedByItsOwnProcessOnly) {
  testsupport::TempFolder outer;
  const char* previous = std::getenv("TMPDIR");
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("TMPDIR", outer.path().c_str(), 1);
  EXPECT_EXIT(
      {
        testsupport::TempFolder inner;
        inner.Write("a/b.txt", "left behind?");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  if (saved) {
    setenv("TMPDIR", saved->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::exists(outer.path()));  // the parent's folder stays
  EXPECT_TRUE(std::filesystem::is_empty(outer.path()));  // the child's own is gone
}

}  // namespace temp_folder_death_test
