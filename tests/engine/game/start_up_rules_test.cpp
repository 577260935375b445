// Start-up's rules on their own: the command-line tokens, the language from the locale, the
// screen size and snapping, the frame step of "Game.dat" and the archive preload budget.
#include "engine/game/start_up_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/file_helpers.h"
#include "engine/game/frame_timing.h"
#include "engine/shell/shell_globals.h"

namespace start_up_rules_test {

using engine::ChooseScreen;
using engine::ReadCommandLine;
using engine::SplitCommandLine;

TEST(CommandLine, TokensChooseTestPlayDataRootAndDebugWindow) {
  struct Case {
    std::vector<std::string> arguments;
    bool test_play;
    std::string data_root;
    bool debug_window;
  };
  // "-f" at the 40th position, the last one examined, still takes the 41st token as the root.
  std::vector<std::string> far(39, "x");
  far.insert(far.end(), {"-f", "Far"});
  const std::vector<Case> cases = {
      {{"-f", "MyData", "Test_Of_Main"}, true, "MyData/", false},
      {{"test_of_main"}, false, "Data/", false},
      {{"-F", "Other"}, false, "Data/", false},
      {{"-f"}, false, "Data/", false},  // a trailing "-f" is ignored
      {{"-f", "Test_Of_Main"}, false, "Test_Of_Main/", false},  // the data root is skipped, not examined
      {{"Use_Debug_Window  -f\tGame2 "}, false, "Game2/", true},  // one argument of several words
      {{"use_debug_window"}, false, "Data/", false},
      // The debug window's own scan does not skip the data root.
      {{"-f", "Use_Debug_Window"}, false, "Use_Debug_Window/", true},
      {{}, false, "Data/", false},
      {far, false, "Far/", false},
  };
  for (const Case& c : cases) {
    const engine::CommandLineChoice choice = ReadCommandLine(SplitCommandLine(c.arguments));
    const std::string shown = c.arguments.empty() ? std::string() : c.arguments.back();
    EXPECT_EQ(choice.test_play, c.test_play) << shown;
    EXPECT_EQ(choice.data_root, c.data_root) << shown;
    EXPECT_EQ(choice.debug_window, c.debug_window) << shown;
  }
}

TEST(CommandLine, OnlyFortyTokensAreExaminedOfFiftyKept) {
  std::vector<std::string> arguments(40, "x");
  arguments.push_back("Test_Of_Main");  // the 41st token
  EXPECT_FALSE(ReadCommandLine(SplitCommandLine(arguments)).test_play);
  arguments[39] = "Test_Of_Main";
  EXPECT_TRUE(ReadCommandLine(SplitCommandLine(arguments)).test_play);
  arguments[40] = "Use_Debug_Window";
  EXPECT_FALSE(ReadCommandLine(SplitCommandLine(arguments)).debug_window);
  arguments[39] = "Use_Debug_Window";
  EXPECT_TRUE(ReadCommandLine(SplitCommandLine(arguments)).debug_window);

  std::vector<std::string> many(60, "t");
  EXPECT_EQ(SplitCommandLine(many).size(), engine::kMaxCommandTokens);
  // A word longer than a token's buffer is cut, never written past it.
  const std::vector<std::string> tokens = SplitCommandLine({std::string(1000, 'a')});
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].size(), engine::kMaxTokenLength);
}

TEST(Language, FirstSetLocaleVariableDecides) {
  struct Case {
    const char *all, *messages, *lang;
    int32_t language;
  };
  const Case cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", 0}, {nullptr, nullptr, "en_US.UTF-8", 1},
      {"", "ja_JP", "en_US", 0},            {"C", "ja_JP", nullptr, 1},
      {nullptr, nullptr, nullptr, 1},       {nullptr, nullptr, "ja", 0},
      {nullptr, nullptr, "jam", 1},         {"ja_JP.eucJP", "en_GB", "en_GB", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::LanguageFromLocale(c.all, c.messages, c.lang), c.language)
        << (c.lang != nullptr ? c.lang : "null");
  }
}

TEST(Screen, SizeScaleAndSnapping) {
  struct Case {
    int32_t width, height;
    bool snapping;
    int32_t screen_width, screen_height, scale;
  };
  const Case cases[] = {
      {320, 240, false, 640, 480, 2},  {640, 480, false, 640, 480, 1},  {850, 500, true, 848, 480, 1},
      {900, 600, true, 800, 600, 1},   {851, 480, true, 848, 480, 1},   {320, 240, true, 640, 480, 2},
      {330, 250, true, 640, 480, 2},   {1920, 1080, true, 1280, 960, 1}, {1000, 700, false, 1000, 700, 1},
      {853, 480, true, 854, 480, 1},
      // Only 320 x 240 itself doubles: the same width at another height, or an odd size, does not.
      {320, 200, false, 320, 200, 1},  {320, 241, false, 320, 241, 1},  {319, 240, false, 319, 240, 1},
  };
  for (const Case& c : cases) {
    const engine::ScreenChoice screen = ChooseScreen(c.width, c.height, c.snapping);
    EXPECT_EQ(screen.width, c.screen_width) << c.width << "x" << c.height;
    EXPECT_EQ(screen.height, c.screen_height) << c.width << "x" << c.height;
    EXPECT_EQ(screen.scale, c.scale) << c.width << "x" << c.height;
  }
}

// The first minimum wins: sums are compared by hand against every size in order.
TEST(Screen, SnappingMatchesAPlainNearestSearch) {
  const int sizes[11][2] = {{320, 240}, {640, 480}, {800, 600}, {848, 480}, {854, 480}, {960, 720},
                            {960, 540}, {1024, 768}, {1024, 576}, {1280, 960}, {1280, 720}};
  for (int w = 100; w <= 1920; w += 37) {
    for (int h = 100; h <= 1440; h += 41) {
      int best = 0;
      for (int i = 1; i < 11; ++i) {
        const int d = std::abs(sizes[i][0] - w) + std::abs(sizes[i][1] - h);
        const int b = std::abs(sizes[best][0] - w) + std::abs(sizes[best][1] - h);
        if (d < b) best = i;
      }
      const engine::ScreenChoice screen = ChooseScreen(w, h, true);
      const int scale = best == 0 ? 2 : 1;
      ASSERT_EQ(screen.width, sizes[best][0] * scale) << w << "x" << h;
      ASSERT_EQ(screen.height, sizes[best][1] * scale) << w << "x" << h;
    }
  }
}

TEST(FrameStep, FromTheFrameRateByteWithPeriods) {
  struct Case {
    uint8_t rate;
    int32_t step, at_least_one, period, triple;
  };
  const Case cases[] = {
      {60, 1, 1, 17, 50}, {30, 2, 2, 33, 100}, {20, 3, 3, 50, 149}, {15, 4, 4, 66, 199},
      {0, 60, 60, 996, 2988}, {0xFB, 60, 60, 996, 2988},  // -5 as a signed byte
      {61, 0, 1, 0, 0}, {120, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    engine::GetBasicData().options[4] = c.rate;
    EXPECT_EQ(engine::FrameStep(), c.step) << int{c.rate};
    EXPECT_EQ(engine::FrameStepAtLeastOne(), c.at_least_one) << int{c.rate};
    EXPECT_EQ(engine::FramePeriod(engine::FrameStep()), c.period) << int{c.rate};
    EXPECT_EQ(engine::TriplePeriod(engine::FrameStep()), c.triple) << int{c.rate};
  }
}

TEST(Preload, BudgetFromAvailableMemory) {
  constexpr uint64_t kGiB = 1024ULL * 1024 * 1024;
  EXPECT_EQ(engine::PreloadBudget(4 * kGiB), 2576980377ULL);
  // The cap, 3,145,728,000 bytes, and the values either side of where it starts to hold.
  EXPECT_EQ(engine::PreloadBudget(8 * kGiB), 3145728000ULL);
  EXPECT_EQ(engine::PreloadBudget(5242879998ULL), 3145727998ULL);
  EXPECT_EQ(engine::PreloadBudget(5242880002ULL), 3145728000ULL);
  EXPECT_EQ(engine::PreloadBudget(0), 0u);
  EXPECT_EQ(engine::AvailableMemoryFromMeminfo("MemTotal:  100 kB\nMemAvailable:    4194304 kB\n"), 4 * kGiB);
  EXPECT_EQ(engine::AvailableMemoryFromMeminfo("MemTotal: 100 kB\n"), 0u);
  EXPECT_EQ(engine::AvailableMemoryFromMeminfo("MemAvailable: 99999999999999999999999 kB\n"), 0u);
}

TEST(Preload, ChoiceOfArchives) {
  constexpr int64_t kMB = 1000 * 1000;
  const std::vector<engine::ArchiveFile> folder = {{"a", 100 * kMB}, {"b", 200 * kMB}, {"c", 50 * kMB}};
  EXPECT_EQ(engine::ChoosePreloads(folder, false, 3000ULL * kMB), (std::vector<std::string>{"a", "c"}));
  // The budget must exceed the size: the third no longer fits after the first.
  EXPECT_EQ(engine::ChoosePreloads(folder, false, 150ULL * kMB), (std::vector<std::string>{"a"}));
  EXPECT_EQ(engine::ChoosePreloads({{"x", 100}}, false, 100), std::vector<std::string>{});
  EXPECT_EQ(engine::ChoosePreloads({{"x", 0}, {"y", -1}}, false, 1000), std::vector<std::string>{});
  // An archive of 128 MiB or more is never preloaded; one byte less is.
  EXPECT_EQ(engine::ChoosePreloads({{"x", 134217728}}, false, 1ULL << 40), std::vector<std::string>{});
  EXPECT_EQ(engine::ChoosePreloads({{"x", 134217727}}, false, 1ULL << 40), std::vector<std::string>{"x"});
  EXPECT_EQ(engine::ChoosePreloads({{"beside", 100}}, true, 101), std::vector<std::string>{"beside"});
}

}  // namespace start_up_rules_test
