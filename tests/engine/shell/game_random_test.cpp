#include "engine/shell/game_random.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/data/engine_services.h"
#include "tests/support/service_fakes.h"

namespace game_random_test {

class GameRandomTest : public ::testing::Test {
 protected:
  GameRandomTest() { clock.tick = 777; }

  testsupport::FixedClock clock;
};

TEST_F(GameRandomTest, TwelveStepsFromOneSkipTheValueAboveTwoBillion) {
  engine::GameRandom(engine::kGameRandomSet, 1);
  const std::vector<uint32_t> expected = {16807u,      282475249u,  1622650073u, 984943658u,
                                          1144108930u, 470211272u,  101027544u,  1457850878u,
                                          1458777923u, 823564440u,  1115438165u, 1784484492u};
  for (uint32_t value : expected) EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), value);
}

TEST_F(GameRandomTest, ModesAndReseeding) {
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomSet, 2000000000u), 2000000000u);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), 1585957156u);
  // Get and any other mode read without advancing.
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 1585957156u);
  EXPECT_EQ(engine::GameRandom(7), 1585957156u);
  // A zero state is replaced by the tick count.
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomSet, 0), 777u);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomGet), 777u);
  // A multiple of the modulus steps to zero and re-seeds.
  engine::GameRandom(engine::kGameRandomSet, 2147483647u);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), 777u);
  // The largest state does not overflow the product: 2^32 - 1 is 2 x 2,147,483,647 + 1, so the
  // product leaves 16,807.
  engine::GameRandom(engine::kGameRandomSet, 0xFFFFFFFFu);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), 16807u);
}

// The draw is repeated only while the product is above 2,000,000,000: a product of exactly
// 2,000,000,000 is kept, one of 2,000,000,001 is stepped past. The states before them are
// 2,000,000,000 and 2,000,000,001 times the inverse of 16,807 modulo 2,147,483,647.
TEST_F(GameRandomTest, AProductOfTwoBillionIsKeptAndOneAboveIsSteppedPast) {
  engine::GameRandom(engine::kGameRandomSet, 1025370904u);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), 2000000000u);
  engine::GameRandom(engine::kGameRandomSet, 285564257u);
  EXPECT_EQ(engine::GameRandom(engine::kGameRandomNext), 1585973963u);  // 2,000,000,001 x 16,807 mod 2^31 - 1
}

TEST(GameRandomClock, TickCountComesFromTheMonotonicClock) {
  uint32_t first = engine::GetTickCount();
  uint32_t second = engine::GetTickCount();
  EXPECT_LE(second - first, 1000u);  // moves forward (modulo wrap), never backward by much
}

}  // namespace game_random_test
