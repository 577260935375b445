// A test program leaves nothing in the temporary folder, its death tests' children included:
// the first process of a run makes one folder there (its lock folder and temporary folder),
// every child it starts works inside it, and the first process removes it when it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace run_folder_test {

namespace fs = std::filesystem;

int CountChildFolders(const fs::path& folder) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("ostel-test-", 0) == 0) ++count;
  }
  return count;
}

// A death test's child sees the run's folder as its temporary folder; what it makes there and
// leaves when it dies stays inside that folder (which the run's first process removes).
TEST(RunFolderDeathTest, AChildThatDiesLeavesWhatItMadeInsideTheRunFolder) {
  const char* run = std::getenv("OSTEL_TEST_RUN_FOLDER");
  ASSERT_NE(run, nullptr);
  const std::string run_folder = run;
  EXPECT_EQ(std::string(std::getenv("TMPDIR")), run_folder);
  const int before = CountChildFolders(run_folder);
  int expected = before;
  for (const char* style : {"fast", "threadsafe"}) {
    SCOPED_TRACE(style);
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EXIT(
        {
          const char* inherited = std::getenv("TMPDIR");
          if (inherited == nullptr || run_folder != inherited) std::_Exit(2);
          testsupport::TempFolder left;  // never removed: the child dies first
          left.Write("note.txt", "left by a child that died");
          std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(CountChildFolders(run_folder), ++expected);
  }
}

// Runs this program's death tests as the first process of a run, with a temporary folder that
// starts empty: once the program has ended, the folder is empty again.
TEST(RunFolder, AProgramWithDeathTestsLeavesNothingInTheTemporaryFolder) {
  const testsupport::TempFolder temporary;
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    const std::string name = text.substr(0, text.find('='));
    // A first process of its own, whole (not one shard of a ctest entry).
    if (name == "OSTEL_TEST_RUN_FOLDER" || name == "OSTEL_LOCK_DIR" || name == "TMPDIR" ||
        name.rfind("GTEST_", 0) == 0) {
      continue;
    }
    variables.push_back(text);
  }
  variables.push_back("TMPDIR=" + temporary.path().string());
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  std::string program = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=*DeathTest.*";
  std::string brief = "--gtest_brief=1";
  char* arguments[] = {program.data(), filter.data(), brief.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(temporary.path())) {
    left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace run_folder_test
