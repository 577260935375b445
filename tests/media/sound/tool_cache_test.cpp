// The kept tool results the reference tests make their fixtures with (tests/support/tool_cache.h):
// a command runs once for equal input bytes wherever the files lie, and the copies are its bytes;
// a changed input byte, a failed command and a run without the cache folder run the tool again;
// standard output comes back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/tool_cache.h"

namespace {

// Sets OSTEL_TOOL_CACHE (or unsets it, for nullopt) while it lives, then puts back what was there.
class ToolCacheVariableScope {
 public:
  explicit ToolCacheVariableScope(const std::optional<std::string>& value) {
    const char* previous = std::getenv("OSTEL_TOOL_CACHE");
    if (previous != nullptr) kept_ = previous;
    if (value) {
      setenv("OSTEL_TOOL_CACHE", value->c_str(), 1);
    } else {
      unsetenv("OSTEL_TOOL_CACHE");
    }
  }
  ~ToolCacheVariableScope() {
    if (kept_) {
      setenv("OSTEL_TOOL_CACHE", kept_->c_str(), 1);
    } else {
      unsetenv("OSTEL_TOOL_CACHE");
    }
  }
  ToolCacheVariableScope(const ToolCacheVariableScope&) = delete;
  ToolCacheVariableScope& operator=(const ToolCacheVariableScope&) = delete;

 private:
  std::optional<std::string> kept_;
};

class ToolCache : public ::testing::Test {
 protected:
  // A made-up tool: a shell script in the test's folder that adds a line to "runs" each time it
  // starts, then does `body` ($1, $2: the files given to it).
  std::string Tool(const std::string& name, const std::string& body) const {
    const std::filesystem::path script =
        folder_.Write(name + ".sh", "echo run >> '" + (folder_.path() / "runs").string() + "'\n" + body + "\n");
    return "sh '" + script.string() + "'";
  }
  // How many times the made-up tools started.
  size_t Runs() const {
    const std::string lines = folder_.Read("runs");
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  }
  // The names in the cache folder that are no finished entry.
  std::vector<std::string> PartialEntries() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(cache_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(cache_)) {
      const std::string name = entry.path().filename().string();
      if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  testsupport::TempFolder folder_;
  const std::filesystem::path cache_ = folder_.path() / "cache";
};

// The tool copies its input twice and adds its process number, so that two runs never give the
// same bytes: equal outputs show the second call was served from the first one's result.
TEST_F(ToolCache, EqualInputBytesInOtherFoldersRunTheToolOnceAndChangedBytesRunItAgain) {
  const ToolCacheVariableScope variable(cache_.string());
  const std::string command = Tool("double", "cat \"$1\" \"$1\" > \"$2\"; echo $$ >> \"$2\"") + " {in0} {out0}";
  const std::string input("sound\0bytes\xff", 12);
  const auto first_in = folder_.Write("a/in.wav", input);
  const auto second_in = folder_.Write("b/in.wav", input);
  ASSERT_TRUE(testsupport::MakeWithTool(command, {first_in}, {folder_.path() / "a" / "out.raw"}));
  ASSERT_TRUE(testsupport::MakeWithTool(command, {second_in}, {folder_.path() / "b" / "out.raw"}));
  EXPECT_EQ(Runs(), 1u);
  const std::string first = folder_.Read("a/out.raw");
  EXPECT_EQ(first.substr(0, 24), input + input);
  EXPECT_EQ(folder_.Read("b/out.raw"), first);

  // One byte changed: the tool runs again and its output follows the new bytes.
  std::string changed = input;
  changed[5] = 'X';
  const auto third_in = folder_.Write("c/in.wav", changed);
  ASSERT_TRUE(testsupport::MakeWithTool(command, {third_in}, {folder_.path() / "c" / "out.raw"}));
  EXPECT_EQ(Runs(), 2u);
  EXPECT_EQ(folder_.Read("c/out.raw").substr(0, 24), changed + changed);
  EXPECT_EQ(PartialEntries(), std::vector<std::string>{});
}

// A command that fails, or exits 0 without making its output, is not kept: it fails again, and
// runs again each time.
TEST_F(ToolCache, AFailedCommandIsNotKeptAndFailsAgain) {
  const ToolCacheVariableScope variable(cache_.string());
  const std::string failing = Tool("failing", "echo partial > \"$1\"; exit 3") + " {out0}";
  const std::string no_output = Tool("silent", "exit 0") + " {out0}";
  const auto out = folder_.path() / "out.raw";
  EXPECT_FALSE(testsupport::MakeWithTool(failing, {}, {out}));
  EXPECT_FALSE(testsupport::MakeWithTool(failing, {}, {out}));
  EXPECT_EQ(Runs(), 2u);
  std::filesystem::remove(out);
  EXPECT_FALSE(testsupport::MakeWithTool(no_output, {}, {out}));
  EXPECT_FALSE(testsupport::MakeWithTool(no_output, {}, {out}));
  EXPECT_EQ(Runs(), 4u);
  const std::string failing_print = Tool("failing_print", "echo partial; exit 3");
  bool ok = true;
  EXPECT_EQ(testsupport::ToolOutput(failing_print, {}, &ok), "partial\n");
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(testsupport::ToolOutput(failing_print, {}, &ok), "partial\n");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Runs(), 6u);
  // Nothing stored, nor left half-written.
  EXPECT_TRUE(!std::filesystem::exists(cache_) || std::filesystem::is_empty(cache_));
}

// Standard output with NUL and high bytes comes back whole, from one run.
TEST_F(ToolCache, StandardOutputComesBackByteForByteFromOneRun) {
  const ToolCacheVariableScope variable(cache_.string());
  const std::string command = Tool("print", "printf 'a\\000b\\377\\000'; cat \"$1\"; echo $$") + " {in0}";
  const auto in = folder_.Write("in.txt", std::string("x\0y", 3));
  bool ok = false;
  const std::string first = testsupport::ToolOutput(command, {in}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(first.substr(0, 8), std::string("a\0b\xff\0x\0y", 8));
  EXPECT_GT(first.size(), 9u);
  ok = false;
  EXPECT_EQ(testsupport::ToolOutput(command, {in}, &ok), first);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Runs(), 1u);
}

// Without the cache folder (unset or empty) every call runs its command.
TEST_F(ToolCache, WithoutTheFolderEveryCallRuns) {
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const ToolCacheVariableScope variable(value);
    const size_t before = Runs();
    const std::string command = Tool("copy", "cat \"$1\" > \"$2\"") + " {in0} {out0}";
    const auto in = folder_.Write("in.wav", "bytes");
    ASSERT_TRUE(testsupport::MakeWithTool(command, {in}, {folder_.path() / "out.wav"}));
    ASSERT_TRUE(testsupport::MakeWithTool(command, {in}, {folder_.path() / "out.wav"}));
    bool ok = false;
    EXPECT_EQ(testsupport::ToolOutput(Tool("echo", "cat \"$1\"") + " {in0}", {in}, &ok), "bytes");
    EXPECT_EQ(Runs(), before + 3);
  }
  EXPECT_FALSE(std::filesystem::exists(cache_));
}

}  // namespace
