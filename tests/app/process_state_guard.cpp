// Fails every end-to-end run that leaves the test process other than it found it (process_state.h):
// a variable set and not restored, a player or display still running, a descriptor held open,
// a file left in the run's temporary folder. CTest runs this program in shards, so that which
// runs share a process, and in what order, changes with the shard count and the shuffle's seed;
// with this check a run that would break or mend a later one in the same process fails itself
// in any order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "media/file/path_case.h"
#include "tests/app/process_state.h"
#include "tests/support/fake_ime_bus.h"

namespace {

class ProcessStateGuard final : public testing::EmptyTestEventListener {
 public:
  // Two libraries that runs use in this process keep state for the process's life from their
  // first use: the file layer's watch of the folders it lists (a notice descriptor), and the
  // message bus library of the input method's fake service (its worker threads, and SIGPIPE
  // ignored). Both are used once here, before the first run, so that every run finds them alike
  // and the check below sees only what a run itself left.
  void OnTestProgramStart(const testing::UnitTest&) override {
    const char* folder = getenv("TMPDIR");
    ZiDiv::PathExistsIgnoringCase(std::string(folder != nullptr && folder[0] != 0 ? folder : "/tmp") + "/no-such-entry");
    testsupport::FakeImeBus bus;
  }
  void OnTestStart(const testing::TestInfo&) override { before_ = process_state::Take(); }
  void OnTestEnd(const testing::TestInfo& test) override {
    // A failure raised here is the run's own: GoogleTest still counts it for the test that ends.
    const std::vector<std::string> changes = process_state::Changes(before_, process_state::Take());
    std::string text;
    for (const std::string& change : changes) text += "\n  " + change;
    EXPECT_TRUE(changes.empty()) << test.test_suite_name() << "." << test.name()
                                 << " left the test process changed:" << text;
  }

 private:
  process_state::ProcessState before_;
};

// Appended before GoogleTest's main runs the tests.
const bool kGuardInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateGuard);
  return true;
}();

}  // namespace
