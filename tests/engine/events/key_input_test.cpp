// The key-input command from scripted input (each kind sampled once, and waiting), the
// string-input box (opening, a second box waiting, confirm, cancel, the interpreter going away)
// and its drawing.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/data/database.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "media/image/color_pack.h"
#include "tests/engine/data/database_fixture.h"
#include "tests/engine/events/string_command_fixture.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/scripted_input.h"

namespace key_input_test {

using events_test_support::S0;
using events_test_support::V0;
using testsupport::InputFrame;

constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kEnter = 28, kA = 30, kB = 48;
constexpr int32_t kWait = 0x80;

class KeyInputTest : public events_test_support::StringCommandTest {
 protected:
  void SetUp() override {
    StringCommandTest::SetUp();
    engine::ResetInputPollMemories();
    engine::GetInputState() = engine::InputState();
    engine::ResetInputState();
    shell_test_support::SetGameScreen(640, 480);
    shell_test_support::SetFrameRate(60);
    shell_test_support::SetEditorVersion(300);
    engine::GetBasicData().utf8 = 1;
    engine::GetShellGlobals().window_scale = 1;
  }
  void TearDown() override {
    // The keys of the last scripted poll do not stay held for the tests after.
    engine::GetInputState() = engine::InputState();
    engine::ResetInputState();
    engine::GetShellGlobals() = engine::ShellGlobals();
    StringCommandTest::TearDown();
  }
  void Poll(const InputFrame& frame) {
    devices.now = frame;
    engine::GetInputState().Poll();
  }
  testsupport::ScriptedInputDevices devices;
};

struct SampleCase {
  const char* name;
  InputFrame frame;
  int32_t flags;
  int32_t argument3;
  int32_t expected;
};

InputFrame Stick(int32_t x, int32_t y) {
  InputFrame frame;
  frame.pad.x = x;
  frame.pad.y = y;
  return frame;
}

TEST_F(KeyInputTest, EachKindSampledOnceInTheSameFrame) {
  InputFrame mouse;
  mouse.mouse_buttons = 2;
  mouse.mouse_x = 100;
  InputFrame button3;
  button3.pad_bits = 0x10u << 2;
  const SampleCase cases[] = {
      {"nothing pressed", {}, 0x70 | 2, 0, 0},
      {"OK held", InputFrame().Keys({kEnter}), 0x70 | 2, 0, 10},
      {"down right", InputFrame().Keys({kDown, kRight}), 0x70 | 2, 0, 3},
      {"four ways", InputFrame().Keys({kLeft}), 1, 0, 4},
      {"up only", InputFrame().Keys({kUp}), 3, 0, 8},
      {"any key", InputFrame().Keys({kA}), 0x100, 0, 100 + kA},
      {"the watched key", InputFrame().Keys({kA, kB}), 0x1100, 100 + kB, 100 + kB},
      {"the watched key not held", InputFrame().Keys({kA}), 0x1100, 100 + kB, 0},
      {"pad button 3", button3, 0x200, 0, 303},
      {"right mouse button", mouse, 0x300 | 0x70, 0, 21},
      {"mouse x", mouse, 0x301, 0, 100},
      {"stick right", Stick(1000, 0), 0x403, 0, 0},
      {"stick down", Stick(0, 1000), 0x403, 0, 900},
      {"stick left", Stick(-1000, 0), 0x403, 0, 1800},
      {"stick up", Stick(0, -1000), 0x403, 0, 2700},
      {"stick centred has angle 0", Stick(0, 0), 0x403, 0, 0},
      {"right stick centred has angle 0", {}, 0x407, 0, 0},
      {"stick length", Stick(300, 400), 0x404, 0, 500},
      {"hat down right", InputFrame().Hat(13500), 0x502, 0, 3},
      {"hat right of a diagonal", InputFrame().Hat(4500), 0x506, 0, 6},
      {"hat centred", {}, 0x502, 0, 0},
      {"no touch", {}, 0x601, 0, -1},
  };
  for (const SampleCase& c : cases) {
    Poll(InputFrame());
    Poll(c.frame);
    engine::GetVariableStore().SetNumber(V0 + 1, -99);
    auto interpreter = Start(123, {V0 + 1, c.flags, c.argument3});
    Frames(*interpreter, 1);
    EXPECT_EQ(V(1), c.expected) << c.name;
    EXPECT_FALSE(interpreter->Running()) << c.name;
  }
  // Touch points in screen pixels, read at the game's scale.
  engine::GetShellGlobals().window_scale = 2;
  keys.touches = {{50, 2000, -7}};
  for (const auto& [sub_kind, expected] : std::vector<std::pair<int32_t, int32_t>>{{1, 25}, {2, 480}, {3, 7}}) {
    Frames(*Start(123, {V0 + 1, 0x600 | sub_kind, 0}), 1);
    EXPECT_EQ(V(1), expected) << sub_kind;
  }
  // A point left of and above the screen reads 0; right of it, the screen's width at the scale.
  keys.touches = {{-9, -1, 5}, {5000, 3, 5}};
  for (const auto& [index, sub_kind, expected] :
       std::vector<std::array<int32_t, 3>>{{0, 1, 0}, {0, 2, 0}, {1, 1, 640}, {1, 2, 1}, {2, 1, -1}}) {
    Frames(*Start(123, {V0 + 1, 0x600 | sub_kind, index}), 1);
    EXPECT_EQ(V(1), expected) << index << " " << sub_kind;
  }
}

// The mouse kind without waiting: the buttons the flags name are tested left (20), right (21),
// middle (22) in that order, a button whose flag is off counts for nothing; the other
// sub-kinds read the pointer and the wheel.
TEST_F(KeyInputTest, MouseButtonsInTheirOrderAndThePointerAndWheel) {
  struct Case {
    const char* name;
    std::array<uint8_t, 3> held;  // left, right, middle
    int32_t flags;
    int32_t expected;
  } cases[] = {
      {"left held, OK flag", {1, 0, 0}, 0x310, 20},
      {"left and middle held, all flags: left first", {1, 0, 1}, 0x370, 20},
      {"right and middle held, all flags: right first", {0, 1, 1}, 0x370, 21},
      {"middle held, all flags", {0, 0, 1}, 0x370, 22},
      {"middle held, without the sub flag", {0, 0, 1}, 0x330, 0},
      {"left held, without the OK flag", {1, 0, 0}, 0x360, 0},
      {"pointer y", {0, 0, 0}, 0x302, 77},
      {"wheel", {0, 0, 0}, 0x303, -3},
      {"sub-kind outside the list", {1, 1, 1}, 0x374, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::InputState& input = engine::GetInputState();
    input.mouse_held[engine::kMouseIndexLeft] = c.held[0];
    input.mouse_held[engine::kMouseIndexRight] = c.held[1];
    input.mouse_held[engine::kMouseIndexMiddle] = c.held[2];
    input.mouse_y = 77;
    input.wheel = -3;
    engine::GetVariableStore().SetNumber(V0 + 1, -99);
    Frames(*Start(123, {V0 + 1, c.flags, 0}), 1);
    EXPECT_EQ(V(1), c.expected);
  }
}

// The pad's sticks, triggers and direction pad as the command reads them from the input state:
// each sub-kind of kinds 4 and 5 by name, angles worked from atan2 with pi as 3.1415926535.
TEST_F(KeyInputTest, PadValuesAndDirectionPadSubKinds) {
  struct PadCase {
    const char* name;
    int32_t flags;
    int32_t expected;
  };
  // Left stick (7, 3), right stick (-300, 400), triggers 128 and 255, Z -77.
  const PadCase sticks[] = {
      {"Y", 0x401, 3},
      {"X", 0x402, 7},
      {"angle of an odd vector", 0x403, 231},
      {"length cut", 0x404, 7},
      {"Ry", 0x405, 400},
      {"Rx", 0x406, -300},
      {"angle of the right stick", 0x407, 1269},
      {"length of the right stick", 0x408, 500},
      {"first trigger in thousandths", 0x409, 501},
      {"second trigger in thousandths", 0x40A, 1000},
      {"Z", 0x40B, -77},
      {"sub-kind outside the list", 0x40C, 0},
  };
  for (const PadCase& c : sticks) {
    engine::InputState& input = engine::GetInputState();
    input.stick_x = 7;
    input.stick_y = 3;
    input.right_stick_x = -300;
    input.right_stick_y = 400;
    input.left_trigger = 128;
    input.right_trigger = 255;
    input.z_axis = -77;
    engine::GetVariableStore().SetNumber(V0 + 1, -99);
    Frames(*Start(123, {V0 + 1, c.flags, 0}), 1);
    EXPECT_EQ(V(1), c.expected) << c.name;
  }
  struct HatCase {
    const char* name;
    int32_t angle, four_way;
    std::array<int32_t, 8> expected;  // sub-kinds 1 to 8
  };
  const HatCase hats[] = {
      {"centred", engine::kHatCentred, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"up", 0, 0, {8, 8, 8, 0, 0, 0, 8, 0}},
      {"up right", 4500, 0, {8, 9, 8, 0, 0, 6, 8, 6}},
      {"between right and down right", 9001, 9000, {6, 0, 0, 0, 0, 6, 0, 6}},
      {"down right", 13500, 9000, {6, 3, 0, 2, 0, 6, 2, 6}},
      {"down", 18000, 18000, {2, 2, 0, 2, 0, 0, 2, 0}},
      {"down left", 22500, 18000, {2, 1, 0, 2, 4, 0, 2, 4}},
      {"left", 27000, 27000, {4, 4, 0, 0, 4, 0, 0, 4}},
      {"up left", 31500, 27000, {4, 7, 8, 0, 4, 0, 8, 4}},
  };
  for (const HatCase& c : hats) {
    for (int32_t sub_kind = 1; sub_kind <= 8; ++sub_kind) {
      engine::InputState& input = engine::GetInputState();
      input.hat_raw = c.angle;
      input.hat_four_way = c.four_way;
      engine::GetVariableStore().SetNumber(V0 + 1, -99);
      Frames(*Start(123, {V0 + 1, 0x500 | sub_kind, 0}), 1);
      EXPECT_EQ(V(1), c.expected[static_cast<size_t>(sub_kind - 1)]) << c.name << " sub-kind " << sub_kind;
    }
  }
}

TEST_F(KeyInputTest, WaitingTakesOnlyInputThatStartsAfterTheCommand) {
  // A key already held does not end the wait; another key does.
  Poll(InputFrame().Keys({kA}));
  engine::GetVariableStore().SetNumber(V0 + 1, -99);
  auto keyboard = Start(123, {V0 + 1, 0x100 | kWait, 0});
  for (int i = 0; i < 3; ++i) {
    Frames(*keyboard, 1);
    Poll(InputFrame().Keys({kA}));
  }
  EXPECT_TRUE(keyboard->waitKeyInput);
  EXPECT_EQ(V(1), -99);
  Poll(InputFrame().Keys({kA, kB}));
  Frames(*keyboard, 1);
  EXPECT_EQ(V(1), 100 + kB);
  EXPECT_FALSE(keyboard->waitKeyInput);

  // A pad button held at the start is passed over until it is pressed anew.
  InputFrame held;
  held.pad_bits = 0x10u;
  Poll(held);
  auto pad = Start(123, {V0 + 2, 0x200 | kWait, 0});
  Frames(*pad, 2);
  EXPECT_TRUE(pad->waitKeyInput);
  Poll(InputFrame());
  Frames(*pad, 1);
  Poll(held);
  Frames(*pad, 1);
  EXPECT_EQ(V(2), 301);

  // Directions count when they are pressed, not while nothing happens.
  Poll(InputFrame());
  auto basic = Start(123, {V0 + 3, 0x10 | 1 | kWait, 0});
  Frames(*basic, 3);
  EXPECT_TRUE(basic->waitKeyInput);
  EXPECT_EQ(V(3), 0);
  Poll(InputFrame().Keys({kRight}));
  Frames(*basic, 1);
  EXPECT_EQ(V(3), 6);

  // No touch point reads -1, which ends a wait at once.
  auto touch = Start(123, {V0 + 4, 0x601 | kWait, 0});
  Frames(*touch, 1);
  EXPECT_EQ(V(4), -1);
  EXPECT_FALSE(touch->waitKeyInput);

  // A mouse button held from before the wait counts only when it is pressed anew.
  InputFrame left;
  left.mouse_buttons = 1;
  Poll(InputFrame());
  Poll(left);
  Poll(left);
  engine::GetVariableStore().SetNumber(V0 + 6, -99);
  auto mouse = Start(123, {V0 + 6, 0x310 | kWait, 0});
  Frames(*mouse, 2);
  EXPECT_TRUE(mouse->waitKeyInput);
  EXPECT_EQ(V(6), -99);
  Poll(InputFrame());
  Poll(left);
  Frames(*mouse, 1);
  EXPECT_EQ(V(6), 20);

  // While a string-input box is open the wait reads nothing, not even a key pressed meanwhile.
  Poll(InputFrame());
  engine::GetVariableStore().SetNumber(V0 + 5, -99);
  auto during_box = Start(123, {V0 + 5, 0x10 | 1 | kWait, 0});
  Frames(*during_box, 1);
  engine::GetEventRunState().string_input_shown = true;
  Poll(InputFrame().Keys({kLeft}));
  Frames(*during_box, 1);
  EXPECT_TRUE(during_box->waitKeyInput);
  EXPECT_EQ(V(5), -99);
  engine::GetEventRunState().string_input_shown = false;
  Poll(InputFrame());
  Poll(InputFrame().Keys({kLeft}));
  Frames(*during_box, 1);
  EXPECT_EQ(V(5), 4);
}

// With the OK or cancel key mode on (system values 59 and 60), a waiting test of that key ends
// at the held key's first repeat (the 16th poll of holding at repeat delay 16 and frame step
// 1), and the directions count for nothing while it is held; with the mode off a held key never
// ends the wait.
TEST_F(KeyInputTest, TheKeyModesLetAHeldKeysRepeatEndTheWaitAndHoldTheDirections) {
  constexpr int kEscape = 1;
  struct Case {
    const char* name;
    int key;
    int32_t test;   // 0x10 OK, 0x20 cancel
    size_t mode;    // 0 the OK key mode, 1 the cancel key mode
    int32_t value;  // what the key stores
  };
  const Case cases[] = {{"OK", kEnter, 0x10, 0, 10}, {"cancel", kEscape, 0x20, 1, 11}};
  engine::SystemState& system = engine::GetSystemState();
  system.key_repeat_delay = 16;
  system.key_repeat_interval = 5;
  for (const Case& c : cases) {
    for (const int32_t mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
      system.key_wait = {0, 0};
      system.key_wait[c.mode] = mode;
      // Pressed two polls before the command, and held from there on.
      Poll(InputFrame());
      Poll(InputFrame().Keys({c.key}));
      Poll(InputFrame().Keys({c.key}));
      int polls = 2;
      engine::GetVariableStore().SetNumber(V0 + 1, -99);
      auto wait = Start(123, {V0 + 1, c.test | 1 | kWait, 0});
      Frames(*wait, 1);
      // The right key is pressed while the key is held: a direction for the four-way test.
      while (wait->waitKeyInput && polls < 30) {
        Poll(InputFrame().Keys({c.key, kRight}));
        ++polls;
        Frames(*wait, 1);
        if (mode == 1) {
          EXPECT_NE(V(1), 6);
        }
      }
      if (mode == 1) {
        EXPECT_EQ(V(1), c.value);
        EXPECT_EQ(polls, 16);
      } else {
        EXPECT_EQ(V(1), 6);  // the direction, on its first poll
        EXPECT_EQ(polls, 3);
      }
    }
  }
  system.key_wait = {0, 0};
}

// The basic keys' directions, sub-kinds 1 to 8, set straight into the input state. Waiting, only
// the triggered forms count; a held OK key with the OK key mode on (system value 59) keeps them
// all out except up, down, left and right, whose own trigger counts whatever OK does. Not
// waiting, the held forms. Expected values worked from the rules, sub-kinds in order.
TEST_F(KeyInputTest, WaitingDirectionsCountOnlyTheirTriggersAndAHeldOkLetsOnlyTheirOwnTriggersThrough) {
  using Values = std::array<int32_t, 8>;
  struct Directions {
    std::array<uint8_t, 4> held, pressed;  // up, down, left, right
    int32_t four, eight, vertical, horizontal;
    int32_t four_pressed, eight_changed, vertical_pressed, horizontal_pressed;
  };
  struct Case {
    const char* name;
    Directions input;
    Values waiting, waiting_ok_held, not_waiting;
  };
  const Case cases[] = {
      {"down held from before", {{0, 1, 0, 0}, {}, 2, 2, 2, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 0, 2, 0, 0, 2, 0}},
      {"down right held from before", {{0, 1, 0, 1}, {}, 6, 3, 2, 6, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {6, 3, 0, 2, 0, 6, 2, 6}},
      {"down pressed now", {{0, 1, 0, 0}, {0, 1, 0, 0}, 2, 2, 2, 0, 2, 2, 2, 0},
       {2, 2, 0, 2, 0, 0, 2, 0}, {0, 0, 0, 2, 0, 0, 0, 0}, {2, 2, 0, 2, 0, 0, 2, 0}},
      {"right pressed now", {{0, 0, 0, 1}, {0, 0, 0, 1}, 6, 6, 0, 6, 6, 6, 0, 6},
       {6, 6, 0, 0, 0, 6, 0, 6}, {0, 0, 0, 0, 0, 6, 0, 0}, {6, 6, 0, 0, 0, 6, 0, 6}},
      {"down held while the four ways trigger", {{0, 1, 0, 0}, {}, 2, 2, 2, 0, 2, 0, 0, 0},
       {2, 0, 0, 2, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 0, 2, 0, 0, 2, 0}},
  };
  engine::SystemState& system = engine::GetSystemState();
  for (const Case& c : cases) {
    for (const int form : {0, 1, 2}) {  // waiting; waiting with OK held in OK key mode 1; not waiting
      const Values& expected = form == 0 ? c.waiting : form == 1 ? c.waiting_ok_held : c.not_waiting;
      for (int32_t sub_kind = 1; sub_kind <= 8; ++sub_kind) {
        SCOPED_TRACE(testing::Message() << c.name << " form " << form << " sub-kind " << sub_kind);
        engine::InputState& input = engine::GetInputState();
        input = engine::InputState();
        input.direction_held = c.input.held;
        input.direction_pressed = c.input.pressed;
        input.direction4 = c.input.four;
        input.direction8 = c.input.eight;
        input.vertical = c.input.vertical;
        input.horizontal = c.input.horizontal;
        input.direction4_pressed = c.input.four_pressed;
        input.direction8_changed = c.input.eight_changed;
        input.vertical_pressed = c.input.vertical_pressed;
        input.horizontal_pressed = c.input.horizontal_pressed;
        input.buttons_held[engine::kButtonConfirm] = form == 1 ? 1 : 0;
        system.key_wait = {form == 1 ? 1 : 0, 0};
        const int32_t flags = sub_kind | (form == 1 ? 0x10 : 0) | (form == 2 ? 0 : kWait);
        engine::GetVariableStore().SetNumber(V0 + 1, -99);
        auto interpreter = Start(123, {V0 + 1, flags, 0});
        Frames(*interpreter, 2);
        const int32_t value = expected[static_cast<size_t>(sub_kind - 1)];
        EXPECT_EQ(V(1), form != 2 && value == 0 ? -99 : value);
        EXPECT_EQ(interpreter->waitKeyInput, form != 2 && value == 0);
      }
    }
  }
  system.key_wait = {0, 0};

  // The sub key (sub-kind 0): held counts when not waiting, only its trigger when waiting.
  struct SubCase {
    const char* name;
    uint8_t held, pressed;
    bool wait;
    int32_t expected;
  };
  const SubCase subs[] = {{"held, not waiting", 1, 0, false, 12},
                          {"held from before, waiting", 1, 0, true, -99},
                          {"pressed now, waiting", 1, 1, true, 12}};
  for (const SubCase& c : subs) {
    engine::InputState& input = engine::GetInputState();
    input = engine::InputState();
    input.buttons_held[engine::kButtonSub] = c.held;
    input.buttons_pressed[engine::kButtonSub] = c.pressed;
    engine::GetVariableStore().SetNumber(V0 + 1, -99);
    Frames(*Start(123, {V0 + 1, 0x40 | (c.wait ? kWait : 0), 0}), 2);
    EXPECT_EQ(V(1), c.expected) << c.name;
  }
  engine::GetInputState() = engine::InputState();
}

// Each key-input command starts without a watched key: one command's watched key does not
// narrow the next command of the same list to that key.
TEST_F(KeyInputTest, AWatchedKeyBelongsToItsOwnCommandOnly) {
  engine::InputState& input = engine::GetInputState();
  input = engine::InputState();
  input.key_states[kA] = 1;
  auto interpreter = engine::EventInterpreter::Make(false);
  interpreter->StartOwnCopy({engine::EventCommand({123, V0 + 1, 0x1100, 100 + kB}),
                             engine::EventCommand({123, V0 + 2, 0x100}), engine::EventCommand({engine::kEndOfList})},
                            -1, -1);
  Frames(*interpreter, 1);
  EXPECT_EQ(V(1), 0);
  EXPECT_EQ(V(2), 100 + kA);
  engine::GetInputState() = engine::InputState();
}

// While a load is pending the evaluation reads nothing: a waiting command keeps waiting and
// its target keeps its value, even with OK pressed.
TEST_F(KeyInputTest, TheEvaluationReadsNothingWhileALoadIsPending) {
  engine::InputState& input = engine::GetInputState();
  input = engine::InputState();
  engine::GetVariableStore().SetNumber(V0 + 1, -99);
  auto interpreter = Start(123, {V0 + 1, 0x10 | kWait, 0});
  Frames(*interpreter, 1);
  ASSERT_TRUE(interpreter->waitKeyInput);
  input.buttons_held[engine::kButtonConfirm] = 1;
  input.buttons_pressed[engine::kButtonConfirm] = 1;
  engine::GetEventRunState().load_pending = true;
  interpreter->WaitKeyInput();
  engine::GetEventRunState().load_pending = false;
  EXPECT_TRUE(interpreter->waitKeyInput);
  EXPECT_EQ(V(1), -99);
  interpreter->WaitKeyInput();
  EXPECT_FALSE(interpreter->waitKeyInput);
  EXPECT_EQ(V(1), 10);
  engine::GetInputState() = engine::InputState();
}

TEST_F(KeyInputTest, TheStringInputBoxOpensWaitsAndStoresTheTypedText) {
  shell_test_support::RecordingGraphics graphics;
  S(1) = "abc";
  // Append form (the target's text goes in front), starting with the target's text, cancel
  // allowed, at most 10 bytes.
  auto first = Start(122, {S0 + 1, 3 | 0x100 | 0x1000 | 0x2000, 10});
  Frames(*first, 1);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"ime on", "create 10 cancel", "activate 1", "text 1 abc"}));
  EXPECT_EQ(S(1), "") << "the target is emptied while the box is open";
  EXPECT_TRUE(engine::GetEventRunState().string_input_shown);
  EXPECT_EQ(first->stringInputNoCancel, 0);

  // A second box waits on the same command until the first is decided.
  auto second = Start(122, {S0 + 2, 3, 1});
  Frames(*second, 2);
  EXPECT_EQ(keys.next, 1);
  EXPECT_TRUE(second->Running());

  Frames(*first, 1);
  EXPECT_EQ(S(1), "");
  keys.states[1] = 1;
  keys.texts[1] = "a\\b";
  Frames(*first, 1);
  EXPECT_EQ(S(1), "abca\x01\x02\x01" "b");
  EXPECT_EQ(engine::GetEventRunState().string_input_state, 0);
  EXPECT_FALSE(first->Running());

  // The second box opens now; old data gets half as many bytes again, at least 4.
  engine::GetBasicData().utf8 = 0;
  Frames(*second, 1);
  EXPECT_EQ(keys.log.back(), "activate 2");
  EXPECT_EQ(keys.log[keys.log.size() - 2], "create 4");
  EXPECT_EQ(second->stringInputNoCancel, 1);
  keys.states[2] = 2;
  Frames(*second, 1);
  EXPECT_EQ(engine::GetEventRunState().string_input_state, -1);
  EXPECT_EQ(S(2), "");

  // An interpreter that goes away with its box open cancels it: the text before is kept.
  S(3) = "kept";
  auto third = Start(122, {S0 + 3, 3 | 0x100, 6000});
  Frames(*third, 1);
  EXPECT_EQ(keys.log[keys.log.size() - 2], "create 5000");
  EXPECT_EQ(S(3), "");
  third.reset();
  EXPECT_EQ(S(3), "kept");
  EXPECT_EQ(keys.log.back(), "delete 3");
  EXPECT_FALSE(engine::GetEventRunState().string_input_shown);
  // The font of the box: the message size at the window's scale, anti-aliased.
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), "fonttype 2"), graphics.calls.end());
}

// The box sets its font before it opens: the message font size of the system state, the game's
// font thickness, and the anti-aliased type unless the game's font setting asks for the plain one.
TEST_F(KeyInputTest, TheStringInputBoxTakesTheMessageSizeTheThicknessAndTheGamesFontType) {
  struct Case {
    const char* name;
    int32_t scale, size, thickness;
    uint8_t plain;
    std::vector<std::string> font;
  };
  // The size is the message size at the screen's scale: 17 at scale 2 is 34 pixels.
  const Case cases[] = {{"anti-aliased", 1, 17, 7, 0, {"fontsize 17", "thickness 7", "fonttype 2"}},
                        {"plain", 1, 23, 3, 1, {"fontsize 23", "thickness 3", "fonttype 0"}},
                        {"scale 2", 2, 17, 7, 0, {"fontsize 34", "thickness 7", "fonttype 2"}}};
  engine::SystemState& system = engine::GetSystemState();
  std::vector<uint8_t>& options = engine::GetBasicData().options;
  const std::vector<uint8_t> options_before = options;
  const int32_t size_before = system.base_font_size, thickness_before = system.text_value_c;
  const int32_t scale_before = engine::GetShellGlobals().window_scale;
  if (options.size() < 15) options.resize(15);
  for (const Case& c : cases) {
    shell_test_support::RecordingGraphics graphics;
    engine::GetShellGlobals().window_scale = c.scale;
    system.base_font_size = c.size;
    system.text_value_c = c.thickness;
    options[14] = c.plain;
    auto box = Start(122, {S0 + 1, 3, 10});
    Frames(*box, 1);
    EXPECT_EQ(engine::GetEventRunState().string_input_state, 1) << "open";
    std::vector<std::string> font;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("fontsize", 0) == 0 || call.rfind("thickness", 0) == 0 || call.rfind("fonttype", 0) == 0) {
        font.push_back(call);
      }
    }
    ASSERT_GE(font.size(), 3u) << c.name;
    font.resize(3);  // the settings made when the box opens; drawing may set the type again
    EXPECT_EQ(font, c.font) << c.name;
    box.reset();
  }
  options = options_before;
  system.base_font_size = size_before;
  system.text_value_c = thickness_before;
  engine::GetShellGlobals().window_scale = scale_before;
}

// The input poll's direct confirm decides the box at once with the text typed so far; its cancel
// trigger cancels at once where a cancel is allowed (always in games of version 2.02 and older).
// A box that starts with the target's text shows each escaped backslash of it as the backslash
// the player typed.
TEST_F(KeyInputTest, TheBoxStartsWithTheTargetsTextWithItsBackslashesTurnedBack) {
  S(1) = std::string("C:\x01\x02\x01" "dir\x01\x02\x01", 11);
  auto box = Start(122, {S0 + 1, 3 | 0x2000, 20});
  Frames(*box, 1);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"ime on", "create 20", "activate 1", "text 1 C:\\dir\\"}));
}

TEST_F(KeyInputTest, TheStringInputBoxIsDecidedAtOnceByTheDirectConfirmAndTheCancelTrigger) {
  struct Case {
    const char* name;
    bool confirm, cancel, cancel_allowed;
    bool decided;
    const char* stored;
    const char* typed = "typed";
  };
  for (const int32_t version : {202, 203, 300}) {
    SCOPED_TRACE(version);
    shell_test_support::SetEditorVersion(version);
    const bool old_game = version <= 202;
    const Case cases[] = {
        {"a direct confirm takes the typed text", true, false, false, true, "pre" "typed"},
        {"the cancel trigger keeps the text before", false, true, true, true, "pre"},
        {"the cancel trigger where no cancel is allowed", false, true, false, old_game, old_game ? "pre" : ""},
        {"neither flag waits", false, false, true, false, ""},
        // Bytes 0x01 are dropped from the typed text, and a backslash becomes the escaped one.
        {"a typed backslash is escaped", true, false, false, true, "pre" "a\x01\x02\x01" "b", "a\x01\\b\x01"},
    };
    for (const Case& c : cases) {
      S(1) = "pre";
      auto box = Start(122, {S0 + 1, 3 | 0x100 | 0x2000 | (c.cancel_allowed ? 0x1000 : 0), 10});
      Frames(*box, 1);
      ASSERT_NE(box->stringInputHandle, 0) << c.name;
      keys.texts[box->stringInputHandle] = c.typed;
      engine::InputState& input = engine::GetInputState();
      input.string_input_confirm = c.confirm ? 1 : 0;
      input.string_input_cancel = c.cancel ? 1 : 0;
      Frames(*box, 1);
      input.string_input_confirm = input.string_input_cancel = 0;
      EXPECT_EQ(box->stringInputHandle == 0, c.decided) << c.name;
      EXPECT_EQ(S(1), c.stored) << c.name;
      if (c.decided) {
        EXPECT_EQ(engine::GetEventRunState().string_input_state, c.confirm ? 0 : -1) << c.name;
      }
      box.reset();
    }
  }
  shell_test_support::SetEditorVersion(300);
}

// The box is the source of every operation: the target's text that the operation reads goes
// in front of the typed text, and the operation itself runs on an empty source and target text
// while the box is open.
TEST_F(KeyInputTest, TheStringInputBoxFeedsEveryOperationWithEmptyTexts) {
  struct Case {
    const char* name;
    int32_t operation;
    const char* while_open;
    const char* decided;
  };
  const Case cases[] = {
      {"copy", 0x000, "", "typed"},
      {"append", 0x100, "", "oldtyped"},
      {"replace reads the target", 0x900, "", "oldtyped"},
      {"remove reads the target", 0x800, "", "oldtyped"},
      {"cut before a search text", 0xA00, "", "oldtyped"},
      {"read the file of an empty name", 0x500, "<NoFile>", "typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    S(1) = "old";
    auto box = Start(122, {S0 + 1, 3 | c.operation | 0x1000, 10}, {"", ""});
    Frames(*box, 1);
    ASSERT_NE(box->stringInputHandle, 0);
    EXPECT_EQ(S(1), c.while_open);
    keys.states[box->stringInputHandle] = 1;
    keys.texts[box->stringInputHandle] = "typed";
    Frames(*box, 1);
    EXPECT_EQ(S(1), c.decided);
    box.reset();
  }
}

TEST_F(KeyInputTest, TheBoxOfTheWaitingChildIsDrawnInTheSystemColours) {
  shell_test_support::RecordingGraphics graphics;
  engine::Database& system = engine::SystemDatabase();
  system.type_data.resize(12);
  system.types.resize(12);
  data_test_support::AddType(system, "Colours", {1000, 1001, 1002}, 13);
  const int32_t rgb[3][3] = {{255, -5, 10}, {1, 2, 3}, {40, 50, 60}};
  for (int32_t d = 0; d < 3; ++d) {
    for (int32_t i = 0; i < 3; ++i) *system.NumberCellAddress(12, 10 + d, i) = rgb[d][i];
  }
  engine::SystemState& state = engine::GetSystemState();
  state.string_input_size = {30, 40};
  state.string_input_value = 3;
  engine::GetShellGlobals().window_scale = 2;

  auto parent = engine::EventInterpreter::Make(true);
  parent->DrawStringInput();
  EXPECT_TRUE(keys.colors.empty()) << "no box, nothing drawn";
  EXPECT_TRUE(graphics.calls.empty());

  parent->child = std::make_unique<engine::EventInterpreter>();
  parent->child->stringInputHandle = 9;
  parent->DrawStringInput();
  const uint64_t c10 = ZiDiv::PackScreenColor(255, 0, 10);  // -5 counts as 0
  const uint64_t c11 = ZiDiv::PackScreenColor(1, 2, 3);
  const uint64_t c12 = ZiDiv::PackScreenColor(40, 50, 60);
  const uint64_t keep = engine::kKeepKeyInputColor;
  ASSERT_EQ(keys.colors.size(), 1u);
  EXPECT_EQ(keys.colors[0], (std::array<uint64_t, 17>{c10, c10, c11, c10, c12, c10, c12, 0, 0, 0, keep, keep, keep, keep,
                                                      keep, keep, keep}));
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"fonttype 35"}));
  EXPECT_EQ(keys.log.back(), "draw 60,80 9");
  // Every style of the default font by its value; any other leaves the font type alone.
  const std::pair<int32_t, std::vector<std::string>> styles[] = {
      {0, {"fonttype 0"}}, {1, {"fonttype 34"}}, {2, {"fonttype 1"}}, {3, {"fonttype 35"}}, {4, {}}, {-1, {}}};
  for (const auto& [style, calls] : styles) {
    state.string_input_value = style;
    graphics.calls.clear();
    parent->DrawStringInput();
    EXPECT_EQ(graphics.calls, calls) << style;
  }
  parent->child->stringInputHandle = 0;
  // The box of the innermost child is the one drawn, however deep the calls go.
  parent->child->child = std::make_unique<engine::EventInterpreter>();
  parent->child->child->stringInputHandle = 11;
  parent->DrawStringInput();
  EXPECT_EQ(keys.log.back(), "draw 60,80 11");
  parent->child->child->stringInputHandle = 0;
}

}  // namespace key_input_test
