/*
 * Checks the generator against known sequences and its state after a wrap: seeding sets the state,
 * and each draw advances it by a multiplication and an addition.
 */
#include "engine/data/runtime_random.h"

#include <gtest/gtest.h>

#include <vector>

namespace runtime_random_test {

// The first draws after seeding with 1 and 0, worked out by hand from the recurrence.
TEST(RuntimeRandom, DrawsTheFormatsSequence) {
  struct Case {
    uint32_t seed;
    std::vector<int> draws;
  };
  const Case cases[] = {
      {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}},
      {0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285, 10450, 30612}},
  };
  for (const Case& c : cases) {
    engine::RuntimeRandom random;
    random.Seed(c.seed);
    for (int expected : c.draws) EXPECT_EQ(random.Draw(), expected) << "seed " << c.seed;
  }
}

TEST(RuntimeRandom, StartsAtOneAndWrapsModulo2To32) {
  engine::RuntimeRandom fresh;
  EXPECT_EQ(fresh.state(), 1u);
  EXPECT_EQ(fresh.Draw(), 41);
  engine::RuntimeRandom high;
  high.Seed(0xFFFFFFFFu);
  high.Draw();
  // Modulo 2 to the 32 the seed equals -1, so the state becomes 2,531,011 - 214,013 = 2,316,998.
  // The product needs 64 bits before the cast cuts it.
  EXPECT_EQ(high.state(), static_cast<uint32_t>(0xFFFFFFFFull * 214013u + 2531011u));
}

}  // namespace runtime_random_test
