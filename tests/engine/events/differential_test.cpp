#include <gtest/gtest.h>

#include <string>

#include "tests/engine/events/differential.h"
#include "tests/engine/events/interpreter_fixture.h"

namespace differential_test {

using events_test_support::InterpreterTest;

std::string Describe(const differential::Outcome& outcome) {
  std::string text;
  for (const engine::EventCommand& command : outcome.list) {
    text += std::string(static_cast<size_t>(std::max<int>(command.indent, 0)) * 2, ' ');
    for (int32_t argument : command.arguments) text += std::to_string(argument) + " ";
    for (const std::string& s : command.strings) text += "'" + s + "' ";
    text += "\n";
  }
  for (size_t k = 0; k < 25; ++k) {
    if (outcome.plain.sets[0][k] != outcome.prepared.sets[0][k]) {
      text += "V" + std::to_string(k) + ": " + std::to_string(outcome.plain.sets[0][k]) + " plain, " +
              std::to_string(outcome.prepared.sets[0][k]) + " prepared\n";
    }
  }
  return text;
}

// Lists of every kind the grammar makes, run plain and prepared from one start state, end with
// the same variables and databases.
TEST_F(InterpreterTest, PlainAndPreparedRunsAgree) {
  uint32_t state = 99;
  int compared = 0;
  const int kLists = 400;
  for (int n = 0; n < kLists; ++n) {
    std::vector<uint8_t> bytes(37 + 20 + n % 120);
    for (uint8_t& b : bytes) {
      state = state * 1103515245u + 12345u;
      b = static_cast<uint8_t>(state >> 16);
    }
    const differential::Outcome outcome = differential::Run(bytes.data(), bytes.size());
    compared += outcome.compared ? 1 : 0;
    ASSERT_TRUE(outcome.same) << "list " << n << "\n" << Describe(outcome);
  }
  EXPECT_GT(compared, kLists / 3);  // most lists end within their frame
}

}  // namespace differential_test
