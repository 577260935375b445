#include "media/core/system_services.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/neighbour_hooks.h"
#include "media/core/work_memory.h"

namespace system_services_test {

using namespace ZiDiv;

// A scripted clock, pump and input: the counter advances one tick per read, and the test
// reads back what happened in which order.
struct Script {
  uint64_t counter = 0;
  std::vector<char> events;  // 'r' counter read, 'p' pump body, 'P' locked pump, 'h' input check
  int pump_ends_at = -1;     // the pump call (1-based) from which the pump reports the end
  int pumps = 0;
  std::vector<int> hits;     // the answers of the input checks in order; then 0
  size_t next_hit = 0;
};
Script* g_script = nullptr;

uint64_t ScriptCounter() {
  g_script->events.push_back('r');
  return g_script->counter++;
}
uint64_t ScriptFrequency() { return 4000; }  // 4 ticks per millisecond
int ScriptPumpBody() {
  g_script->events.push_back('p');
  ++g_script->pumps;
  return g_script->pump_ends_at > 0 && g_script->pumps >= g_script->pump_ends_at ? 1 : 0;
}
int ScriptPump() {
  g_script->events.push_back('P');
  ++g_script->pumps;
  return g_script->pump_ends_at > 0 && g_script->pumps >= g_script->pump_ends_at ? -1 : 0;
}
int ScriptHit(int flags) {
  EXPECT_EQ(flags, 7);
  g_script->events.push_back('h');
  return g_script->next_hit < g_script->hits.size() ? g_script->hits[g_script->next_hit++] : 0;
}

class SystemServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script_;
    NeighbourHooks& hooks = GetNeighbourHooks();
    hooks.performance_count = ScriptCounter;
    hooks.performance_frequency = ScriptFrequency;
    hooks.pump_messages_body = ScriptPumpBody;
    hooks.pump_messages = ScriptPump;
    hooks.check_any_input_hit = ScriptHit;
  }
  void TearDown() override {
    GetNeighbourHooks() = NeighbourHooks{};
    g_script = nullptr;
  }
  std::string Events() const { return std::string(script_.events.begin(), script_.events.end()); }

  Script script_;
};

TEST_F(SystemServicesTest, WaitMillisecondsPumpsUntilFourBeforeTheEndThenSpins) {
  const struct {
    int milliseconds;
    const char* events;
  } cases[] = {
      {0, "rr"},                                  // start and one read past the deadline
      {4, "r" "rrrrrrrrrrrrrrrr"},                 // 16 ticks spun, no pumping
      {5, "rrprprpr" "rrrrrrrrrrrrrrrr"},    // pumps while under 1 ms, then spins to 5 ms
      {-3, "rr"},                                 // a negative wait does not wait
  };
  for (const auto& c : cases) {
    script_ = Script{};
    EXPECT_EQ(WaitMilliseconds(c.milliseconds), 0);
    EXPECT_EQ(Events(), c.events) << c.milliseconds << " ms";
  }
}

TEST_F(SystemServicesTest, WaitMillisecondsEndsWhenThePumpReportsTheEnd) {
  script_.pump_ends_at = 2;
  EXPECT_EQ(WaitMilliseconds(1000), 0);
  EXPECT_EQ(Events(), "rrprp");
}

TEST_F(SystemServicesTest, WaitAnyKeyWaitsForTheHeldKeyToBeLetGoFirst) {
  script_.hits = {30, 30, 0, 0, 45};
  EXPECT_EQ(WaitAnyKey(), 45);
  // Release phase (pump, check) until nothing is held, one pump, then the press phase (check,
  // pump) until a key comes.
  EXPECT_EQ(Events(), "PhPhPh" "P" "hPh");
}

TEST_F(SystemServicesTest, WaitAnyKeyReturnsZeroWhenTheWindowCloses) {
  const struct {
    int pump_ends_at;
    std::vector<int> hits;
  } cases[] = {
      {1, {}},          // already ending
      {3, {30, 30, 30}},  // while the key is still held
      {4, {0, 0, 0}},   // while waiting for a press
  };
  for (const auto& c : cases) {
    script_ = Script{};
    script_.pump_ends_at = c.pump_ends_at;
    script_.hits = c.hits;
    EXPECT_EQ(WaitAnyKey(), 0) << "pump ends at call " << c.pump_ends_at;
  }
}

TEST(SystemServices, EndRequestAsyncSwitchAndLastError) {
  SetEndRequest();
  EXPECT_EQ(GetEndRequest(), 1);
  ClearEndRequest();
  EXPECT_EQ(GetEndRequest(), 0);

  SetAsyncLoadFlag(5);
  EXPECT_EQ(GetAsyncLoadFlag(), 1);
  SetAsyncLoadFlag(0);
  EXPECT_EQ(GetAsyncLoadFlag(), 0);

  SetLastErrorInfo(0x1010002, u"二重起動");
  EXPECT_EQ(GetLastErrorCode(), 0x1010002);
  EXPECT_EQ(std::u16string(GetLastErrorText()), u"二重起動");
  SetLastErrorInfo(7, nullptr);
  EXPECT_EQ(GetLastErrorCode(), 7);
  EXPECT_EQ(GetLastErrorText()[0], 0);

  // A text longer than the record is cut and still terminated.
  const std::u16string long_text(5000, u'x');
  SetLastErrorInfo(1, long_text.c_str());
  EXPECT_EQ(std::u16string(GetLastErrorText()), long_text.substr(0, kLastErrorTextBytes / 2 - 1));
}

TEST(SystemServices, WideStringLength) {
  EXPECT_EQ(GetWideStringLength(u""), 0);
  EXPECT_EQ(GetWideStringLength(u"ab\U0001F600"), 4);
}

TEST(SystemServices, ClipboardForwardsToTheWindow) {
  static std::u16string written;
  NeighbourHooks& hooks = GetNeighbourHooks();
  EXPECT_EQ(WriteClipboardText(u"x"), -1);  // no clipboard yet
  hooks.write_clipboard_text = [](const char16_t* text) {
    written = text;
    return 0;
  };
  hooks.read_clipboard_text = [](char16_t* buffer) {
    if (buffer != nullptr) std::copy(written.begin(), written.end() + 1, buffer);
    return static_cast<int>(written.size() + 1) * 2;
  };
  EXPECT_EQ(WriteClipboardText(u"コピー"), 0);
  char16_t buffer[16];
  EXPECT_EQ(ReadClipboardText(nullptr), 8);
  EXPECT_EQ(ReadClipboardText(buffer), 8);
  EXPECT_EQ(std::u16string(buffer), u"コピー");
  hooks = NeighbourHooks{};
}

// The generator must give the standard MT19937 sequence from the state its seeding fills in:
// feed the filled words into the standard engine and compare its first 624 outputs.
TEST(SystemServices, MersenneTwisterMatchesTheStandardEngine) {
  for (uint32_t seed : {0u, 1u, 4357u, 0x7FFFFFFFu}) {
    std::ostringstream words;
    uint32_t x = seed;
    for (int i = 0; i < kMersenneTwisterWords; ++i) {
      uint32_t word = x & 0xFFFF0000u;
      x = x * 69069u + 1u;
      word |= x >> 16;
      x = x * 69069u + 1u;
      words << word << ' ';
    }
    std::mt19937 reference;
    std::istringstream in(words.str());
    in >> reference;

    SeedMersenneTwister(seed);
    const MersenneTwisterState& state = GetMersenneTwisterState();
    EXPECT_EQ(state.seeded, 1);
    EXPECT_EQ(state.position, 0);
    for (int i = 0; i < kMersenneTwisterWords; ++i) {
      ASSERT_EQ(state.output[i], reference()) << "seed " << seed << " word " << i;
    }
    EXPECT_EQ(state.words[kMersenneTwisterWords], state.words[0]);
    // Seeding again with the same value gives the same block.
    std::vector<uint32_t> first(state.output, state.output + kMersenneTwisterWords);
    SeedMersenneTwister(seed);
    EXPECT_EQ(std::vector<uint32_t>(state.output, state.output + kMersenneTwisterWords), first);
  }
}

TEST(SystemServicesDeathTest, ExitWithErrorFormatEndsTheProgramWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithErrorFormat(u"入力エラー %d: %s", 12, u"IME"), ::testing::ExitedWithCode(255),
              "入力エラー 12: IME");
}

// Leaves a mark on the stack where the next call's locals will lie.
[[gnu::noinline]] void MarkTheStack() {
  volatile char16_t mark[8192];
  for (int i = 0; i < 8192; ++i) mark[i] = u'#';
  (void)mark[0];
}

// A format too long for the stack area needs work memory; when there is none, the program still
// ends with an empty message instead of whatever the buffer held.
TEST(SystemServicesDeathTest, ExitWithErrorFormatWithoutWorkMemoryEndsWithAnEmptyMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::u16string format(3000, u'x');
  EXPECT_EXIT(
      {
        MarkTheStack();
        SetWorkMemoryFailureForTest(true);
        ExitWithErrorFormat(format.c_str());
      },
      ::testing::ExitedWithCode(255), "^\n$");
}

}  // namespace system_services_test
