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

// A branch of three conditions with a case, an else and a nested branch.
TEST_F(InterpreterTest, PlainAndPreparedBranchesAgree) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < 37; ++k) bytes.push_back(static_cast<uint8_t>(k * 7 % 21));
  for (int b : {1, 2, 3, 1, 0, 5, 2, 16, 7, 4, 24, 2, 1, 0, 0, 3, 0, 2, 2, 2, 0, 0, 24, 9, 1, 24, 3}) {
    bytes.push_back(static_cast<uint8_t>(b));
  }
  const differential::Outcome outcome = differential::Run(bytes.data(), bytes.size());
  EXPECT_TRUE(outcome.compared);
  EXPECT_TRUE(outcome.same) << Describe(outcome);
}

}  // namespace differential_test
