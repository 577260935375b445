// How long a word of the command line may be: a token holds at most 255 characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game/start_up_rules.h"

namespace command_line_words_test {

// Words of 1, 254, 255, 256 and 1,000 characters, each followed by a short one: a word keeps at
// most 255 characters, the cut part is not taken for a token of its own, and the next word stays
// whole.
TEST(CommandLineWords, AWordKeepsAtMost255Characters) {
  struct Case {
    size_t length, kept;
  };
  const Case cases[] = {{1, 1}, {254, 254}, {255, 255}, {256, 255}, {1000, 255}};
  for (const Case& c : cases) {
    const std::vector<std::string> tokens =
        engine::SplitCommandLine({std::string(c.length, 'w') + " next", "-f"});
    ASSERT_EQ(tokens.size(), 3u) << c.length;
    EXPECT_EQ(tokens[0], std::string(c.kept, 'w')) << c.length;
    EXPECT_EQ(tokens[1], "next") << c.length;
    EXPECT_EQ(tokens[2], "-f") << c.length;
  }
}

}  // namespace command_line_words_test
