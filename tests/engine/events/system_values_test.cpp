// System values and strings through the variable store, over the live system state built for
// each test, with recording fakes of the sound manager, the windows and the map scroll.
#include "engine/events/system_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/map/map_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/events/interpreter_fixture.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/support/media_fakes.h"
#include "tests/support/service_fakes.h"

namespace {

struct ScrollingWorld : events_test_support::RecordingWorld {
  engine::MapScroll Scroll() override { return scroll; }
  void SetScroll(bool horizontal, int64_t quarter_pixels) override {
    (horizontal ? scroll.x : scroll.y) = quarter_pixels;
  }
  engine::MapScroll scroll;
};

class SystemValueTest : public events_test_support::InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    neighbours.world = &scrolling;
    neighbours.sound = &sound;
    neighbours.pictures = &pictures;
    engine::BasicData& data = engine::GetBasicData();
    if (data.options.size() < 8) data.options.resize(8);
    data.options[0] = 32;  // tile size
    if (data.numbers.size() < 18) data.numbers.resize(18);
    data.numbers[15] = 230;  // editor version
    engine::GetSystemValueSources() = engine::SystemValueSources();
  }
  static int32_t Get(int32_t n) { return engine::GetVariableStore().GetNumber(9000000 + n); }
  static void Set(int32_t n, int32_t value) { engine::GetVariableStore().SetNumber(9000000 + n, value); }
  static std::string GetText(int32_t n) { return engine::GetVariableStore().GetString(9900000 + n); }
  static void SetText(int32_t n, const std::string& text) {
    engine::GetVariableStore().SetString(9900000 + n, nullptr, text);
  }

  ScrollingWorld scrolling;
  testsupport::RecordingSound sound;
  testsupport::RecordingPictures pictures;
};

struct StoreCase {
  int32_t n;
  int32_t stored;
  int32_t read;  // what the value reads after the store
};

// Plain fields, limited stores and the -1 defaults of the window positions (tile size 32).
TEST_F(SystemValueTest, StoresAndReadsTable) {
  const std::vector<StoreCase> cases = {
      {0, 77, 77},         {1, -1, 16},          {2, -1, 304},         {3, -1, 320},
      {1, 5, 5},           {5, 70000, 4464},     {6, -40000, 25536},   {7, 2, 2},
      {8, 18, 18},         {9, 60, 60},          {10, 3, 3},           {11, 40, 40},
      {14, 300, 44},       {15, 0, 1},           {16, -5, 1},          {17, 9, 9},
      {19, 11, 11},        {21, 0, 0},           {22, 7, 3},           {22, -2, 0},
      {23, -4, 0},         {25, 4, 4},           {26, 33, 33},         {28, 123, 123},
      {29, 3600, 3600},    {36, 65537, 1},       {37, 4, 4},           {40, -1, -1},
      {42, 9, 3},          {59, 1, 1},           {61, 5, 5},           {65, 128, 128},
      {66, 2, 2},          {68, -3, -3},         {73, 1, 1},           {74, 5, 1},
      {87, 3, 3},          {91, 4, 4},           {100, -10, 0},        {101, 80, 80},
      {102, 150, 150},     {120, 5, 2},          {120, -1, 0},         {122, 4, 1},
      {123, -1, 0},        {125, 0, 1},          {125, 99, 10},        {127, 1, 1},
      {129, 20000, 10000}, {130, -1, 0},         {131, 123456, 99999}, {132, -123456, -99999},
      {134, 2, 1},         {135, 0, 0},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.n);
    Set(c.n, c.stored);
    EXPECT_EQ(Get(c.n), c.read);
  }
}

// Read-only, unnamed and out-of-range indices keep nothing; reads beyond 143 and of unnamed
// indices give -1, of 113, 114 and 143 give 0.
TEST_F(SystemValueTest, ReadOnlyAndUnnamedIndicesKeepNothing) {
  engine::SystemState& system = engine::GetSystemState();
  system.saved_image = 1;
  system.measured_frames = 58;
  system.sprite_value = 3;
  const std::vector<std::pair<int32_t, int32_t>> read_only = {
      {24, 1}, {31, 58}, {49, 3}, {113, 0}, {114, 0}, {115, 300}, {118, 32}, {143, 0},
      {34, -1}, {38, -1}, {58, -1}, {86, -1}, {99, -1}, {103, -1}, {106, -1}, {124, -1},
      {139, -1}, {142, -1}, {144, -1}, {99999, -1},
  };
  for (const auto& [n, read] : read_only) {
    SCOPED_TRACE(n);
    Set(n, 12345);
    EXPECT_EQ(Get(n), read);
  }
}

TEST_F(SystemValueTest, FrameSkipKeepsTheRawValueButLimitsTheSpeed) {
  Set(33, 5);
  EXPECT_EQ(Get(33), 5);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.25f);
  Set(33, 1);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 0.5f);
  Set(33, -7);
  EXPECT_EQ(Get(33), -7);
  EXPECT_EQ(engine::GetSystemState().speed_factor, 1.0f);
}

TEST_F(SystemValueTest, ChoiceMarginsNeedEditorVersion230) {
  engine::GetBasicData().numbers[15] = 229;
  const int32_t before = Get(27);
  Set(27, 55);
  EXPECT_EQ(Get(27), before);
  engine::GetBasicData().numbers[15] = 230;
  Set(27, 55);
  EXPECT_EQ(Get(27), 55);
}

TEST_F(SystemValueTest, KeyAssignmentsSwapAndRefuseOutOfRangeCodes) {
  engine::KeyAssignments& keys = engine::GetSystemState().keys;
  keys = engine::KeyAssignments();
  Set(53, 144);  // cancel takes confirm's code; confirm receives cancel's old one
  EXPECT_EQ(keys.cancel_key, 144);
  EXPECT_EQ(keys.confirm_key, 145);
  Set(54, 99);  // refused
  Set(54, 356);
  Set(54, 0);
  EXPECT_EQ(keys.sub_key, 146);
  EXPECT_TRUE(reports.empty());  // refused silently outside test play
  engine::GetShellGlobals().test_play = 1;
  Set(53, 400);
  engine::GetShellGlobals().test_play = 0;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Get(53), 144);
  keys.sub_pad = 64;
  EXPECT_EQ(Get(57), 303);
  Set(55, 318);  // stored as the pad bit of button 7
  EXPECT_EQ(keys.confirm_pad, 0x400);
  EXPECT_EQ(Get(55), 307);
}

TEST_F(SystemValueTest, SoundValuesReachTheSoundManager) {
  Set(95, 60);
  Set(97, 40);
  EXPECT_EQ(Get(95), 60);
  EXPECT_EQ(Get(97), 40);
  EXPECT_EQ(sound.volumes, (std::vector<std::pair<int32_t, int32_t>>{{0, 60}, {1, 40}}));
  Set(96, 150);
  Set(98, 90);
  EXPECT_EQ(Get(96), 150);
  EXPECT_EQ(Get(98), 90);
  Set(100, 70);
  Set(102, 50);
  EXPECT_EQ(sound.master_applied, std::vector<int32_t>{0});
  sound.playing_file[0] = "BGM/x.ogg";
  EXPECT_EQ(GetText(33), "BGM/x.ogg");
  SetText(33, "other");
  EXPECT_EQ(GetText(33), "BGM/x.ogg");
}

TEST_F(SystemValueTest, ScrollReadsWrapAndStoresAreLimitedToTheMap) {
  scrolling.scroll.width = 40;
  scrolling.scroll.height = 30;
  Set(104, 100000);  // limited to (40 - 20) x 32
  EXPECT_EQ(scrolling.scroll.x, 640 * 4);
  EXPECT_EQ(Get(104), 640);
  Set(105, -5);
  EXPECT_EQ(scrolling.scroll.y, 0);
  Set(105, 100000);  // (30 - 15) x 32 + 1
  EXPECT_EQ(Get(105), 481);
  scrolling.scroll.loop_x = true;
  Set(104, -100000);  // 1 - 10 x 32
  EXPECT_EQ(scrolling.scroll.x, -319 * 4);
  // A position beyond (width - 10) tiles reads reduced by the map width.
  scrolling.scroll.x = (35 * 32) * 4;
  EXPECT_EQ(Get(104), 35 * 32 - 40 * 32);
  // A map 0 tiles wide never divides.
  scrolling.scroll = engine::MapScroll{};
  scrolling.scroll.x = 44;
  EXPECT_EQ(Get(104), 11);
}

TEST_F(SystemValueTest, ClockReadsTheInjectedTimeWithOffsetAndZone) {
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz != nullptr ? old_tz : "";
  setenv("TZ", "JST-9", 1);
  tzset();
  testsupport::FixedClock clock;
  clock.wall_time = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(Get(77), 2023);
  EXPECT_EQ(Get(78), 11);
  EXPECT_EQ(Get(79), 15);
  EXPECT_EQ(Get(80), 7);
  EXPECT_EQ(Get(81), 13);
  EXPECT_EQ(Get(82), 20);
  EXPECT_EQ(Get(76), 0);
  Set(75, 1);  // universal time
  EXPECT_EQ(Get(79), 14);
  EXPECT_EQ(Get(80), 22);
  Set(83, 3600);
  EXPECT_EQ(Get(83), 3600);
  EXPECT_EQ(Get(80), 23);
  Set(77, 1999);  // read-only
  EXPECT_EQ(Get(77), 2023);
  if (old_tz != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(SystemValueTest, EngineStateReads) {
  // 12: what the message window wrote at its last update, whatever text waits for it; choices
  // alone are no message.
  engine::SceneState& scene = engine::GetSceneState();
  EXPECT_EQ(Get(12), 0);
  scene.pending_choices = "yes\nno\n";
  windows.busy = true;
  EXPECT_EQ(Get(12), 0);
  scene.pending_message = "Hello";
  EXPECT_EQ(Get(12), 0);
  scene.message_shown = 1;
  EXPECT_EQ(Get(12), 1);
  scene.pending_choices.clear();
  scene.pending_message.clear();
  EXPECT_EQ(Get(12), 1);
  scene.message_shown = 0;
  EXPECT_EQ(Get(12), 0);
  EXPECT_EQ(Get(20), -1);
  EXPECT_EQ(Get(13), 0);
  Set(110, 4242);
  EXPECT_EQ(Get(110), 4242);
  EXPECT_EQ(Get(116), engine::ScreenWidth() / engine::WindowScaleAtLeastOne());
  EXPECT_EQ(Get(119), engine::WindowScaleAtLeastOne());
  EXPECT_EQ(Get(30) >= 0 && Get(30) <= 1999, true);
}

// The window scale is at least 25 % and at most what fits the display's usable area; each store
// first restores a minimised or maximised window.
TEST_F(SystemValueTest, WindowScaleIsLimitedToTheDisplay) {
  testsupport::ScriptedShellPlatform shell;
  std::vector<bool> commands;
  shell.send_window_size_command = [&commands](bool maximise) { commands.push_back(maximise); };
  ASSERT_EQ(platform::InitializeWindowSystem(), 0);
  double rate_x = 0, rate_y = 0;
  ZiDiv::GetWindowScaleRate(&rate_x, &rate_y);
  platform::DisplayInfo display{};
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  const int32_t width = engine::ScreenWidth();
  const int32_t height = engine::ScreenHeight();
  const int32_t largest = std::min((display.usable.right - display.usable.left) * 100 / width,
                                   (display.usable.bottom - display.usable.top) * 100 / height);
  Set(137, 20);
  EXPECT_EQ(Get(137), 26);  // 25 % plus 0.01
  Set(137, 100000);
  EXPECT_EQ(Get(137), largest + 1);
  Set(137, 100);
  EXPECT_EQ(Get(137), 101);
  EXPECT_EQ(commands, (std::vector<bool>{false, false, false}));
  const int32_t mode = Get(138);
  Set(138, 3);
  EXPECT_EQ(Get(138), mode);
  EXPECT_EQ(commands.size(), 3u);
  ZiDiv::SetWindowScaleRate(rate_x, rate_y);
  platform::TerminateWindowSystem();
}

TEST_F(SystemValueTest, StringsTable) {
  events_test_support::FakeCharacter player;
  struct PartyWorld : engine::VariableWorld {
    int32_t CurrentMapId() override { return 1; }
    engine::VariableCharacter* MapEvent(int32_t) override { return nullptr; }
    engine::VariableCharacter* PartyMember(int32_t k) override { return k == 0 ? player : nullptr; }
    int32_t FollowerCount() override { return 0; }
    void StoreShadowNumber(int32_t, int32_t) override {}
    void ReloadAllSprites() override {}
    int32_t GetSystemValue(int32_t n) override { return engine::GetSystemValue(n); }
    void SetSystemValue(int32_t n, int32_t v) override { engine::SetSystemValue(n, v); }
    std::string GetSystemString(int32_t n) override { return engine::GetSystemString(n); }
    void SetSystemString(int32_t n, std::string_view t) override { engine::SetSystemString(n, t); }
    engine::VariableCharacter* player = nullptr;
  } world;
  world.player = &player;
  engine::VariableWorld* saved_world = engine::Services().variable_world;
  engine::Services().variable_world = &world;
  SetText(10, std::string("a//b\x01\x02\x01\x01\x02\x01" "c"));
  EXPECT_EQ(player.graphic, "a/b/c");
  EXPECT_EQ(GetText(10), "a/b/c");
  SetText(11, "x");  // no follower: nothing
  EXPECT_EQ(GetText(11), "");
  SetText(26, "head");
  SetText(27, "tail");
  EXPECT_EQ(GetText(26), "head");
  EXPECT_EQ(GetText(27), "tail");
  SetText(30, "Fog/p.png");
  EXPECT_EQ(GetText(30), "Fog/p.png");
  EXPECT_EQ(GetText(7), "");
  engine::GetSystemValueSources().last_message = "hello";
  SetText(25, "changed");
  EXPECT_EQ(GetText(25), "hello");
  engine::Services().variable_world = saved_world;
}

// The store reads and stores the plain fields directly only for a world that answers with the
// engine's own values; any other world answers every index, the plain fields and limited stores
// included, and the live fields stay as they were. The map world of play answers with the
// engine's own.
TEST_F(SystemValueTest, OnlyTheEnginesOwnWorldIsBypassedForPlainFields) {
  ASSERT_TRUE(engine::Services().variable_world->AnswersLiveSystemValues());
  Set(9, 60);
  Set(129, 20000);
  EXPECT_EQ(Get(9), 60);
  EXPECT_EQ(Get(129), 10000);
  {
    events_test_support::FakeWorld fake;
    EXPECT_FALSE(fake.AnswersLiveSystemValues());
    for (const int32_t n : {9, 15, 116, 129, 143, 144, 99999}) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Get(n), 9000 + n);
      Set(n, -5);
      EXPECT_EQ(fake.system_values[n], -5);
    }
  }
  EXPECT_TRUE(engine::MapVariableWorld().AnswersLiveSystemValues());
  EXPECT_EQ(engine::GetSystemState().message_value_a, 60);
  EXPECT_EQ(engine::GetSystemState().character_values[0], 10000);
  EXPECT_EQ(Get(9), 60);
}

}  // namespace
