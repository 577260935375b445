// The end of the program asked from inside a run: the request unwinds to the run that encloses
// it, whatever handlers lie between.
#include "engine/shell/program_end.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace program_end_test {

// The request leaves every call between it and the run at once, their objects destroyed on the
// way; a handler for failures on the way does not take it; a run that asks for nothing gives
// nothing; and runs nest, the innermost taking the request.
TEST(ProgramEnd, TheRequestUnwindsToItsRunAndGivesItsCode) {
  std::vector<std::string> steps;
  struct Mark {
    std::vector<std::string>& steps;
    const char* name;
    ~Mark() { steps.push_back(std::string("left ") + name); }
  };
  const std::function<void(int)> deep = [&](int depth) {
    const Mark mark{steps, depth == 0 ? "innermost" : "outer"};
    if (depth == 0) engine::RequestProgramEnd(7);
    try {
      deep(depth - 1);
    } catch (const std::exception&) {
      steps.push_back("taken as a failure");
    }
    steps.push_back("went on");
  };
  EXPECT_EQ(engine::RunUntilProgramEnd([&] { deep(1); }), std::optional<int>(7));
  EXPECT_EQ(steps, (std::vector<std::string>{"left innermost", "left outer"}));

  const struct {
    int code;
  } kCodes[] = {{0}, {1}, {-1}};
  for (const auto& c : kCodes) {
    EXPECT_EQ(engine::RunUntilProgramEnd([&] { engine::RequestProgramEnd(c.code); }), std::optional<int>(c.code));
  }
  bool ran = false;
  EXPECT_EQ(engine::RunUntilProgramEnd([&] { ran = true; }), std::nullopt);
  EXPECT_TRUE(ran);

  std::optional<int> inner;
  const std::optional<int> outer = engine::RunUntilProgramEnd([&] {
    inner = engine::RunUntilProgramEnd([] { engine::RequestProgramEnd(3); });
    engine::RequestProgramEnd(4);
  });
  EXPECT_EQ(inner, std::optional<int>(3));
  EXPECT_EQ(outer, std::optional<int>(4));
}

}  // namespace program_end_test
