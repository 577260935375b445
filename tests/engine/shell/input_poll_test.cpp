// The input poll over scripted devices, as tables of frames: key repeat (also at a frame step of
// 0), direction choices, the POV hat, the mouse at the screen's edge and at scale 2, simulated
// input and permissions, triggers, an inactive window, replay recording and playback; and the key
// assignments with their names.
#include "engine/shell/input_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/messages/system_language.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/data/recorded_services.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/scripted_input.h"

namespace input_poll_test {

using engine::GetInputState;
using engine::InputState;
using testsupport::InputFrame;

constexpr int kUp = 200, kDown = 208, kLeft = 203, kRight = 205, kEnter = 28;

class InputPoll : public testing::Test {
 protected:
  InputPoll() {
    engine::ResetInputPollMemories();
    GetInputState() = InputState();
    engine::ResetInputState();
    shell_test_support::SetGameScreen(640, 480);
    shell_test_support::SetFrameRate(60);
    engine::GetShellGlobals().window_scale = 1;
    engine::ReplayMode = 0;
    engine::ReplayEnded = 0;
  }
  ~InputPoll() override {
    engine::ReplayMode = 0;
    engine::ReplayEnded = 0;
    engine::GetShellGlobals() = engine::ShellGlobals();
  }

  InputState& Poll(const InputFrame& frame) {
    devices.now = frame;
    GetInputState().Poll();
    return GetInputState();
  }
  InputState& Poll(std::initializer_list<int> keys) { return Poll(InputFrame().Keys(keys)); }

  testsupport::ScriptedInputDevices devices;
  data_test_support::RecordedServices services;
};

TEST_F(InputPoll, TheFirstPollSetsThePadDeadZoneOnce) {
  Poll({});
  Poll({});
  EXPECT_EQ(devices.dead_zone_calls, 1);
  EXPECT_EQ(devices.dead_zone_pad, engine::kPadOne);
  EXPECT_DOUBLE_EQ(devices.dead_zone, 0.15);
  EXPECT_EQ(devices.pad_bits_pad, engine::kPadOne);  // pad 1 alone, no keys mapped onto it
}

// Holding right and confirm for 30 polls: the polls (counted from 1) on which direction 4
// pressed-or-repeat is set and on which confirm repeats.
struct RepeatCase {
  int frame_rate;
  std::vector<int> direction_polls;
  std::vector<int> confirm_polls;
};

TEST_F(InputPoll, HeldDirectionsAndButtonsRepeatByTheFrameStep) {
  const RepeatCase cases[] = {
      {60, {1, 17, 22, 27}, {16, 21, 26}},
      // Above 60 frames a second the step is 0: it counts as 1 and nothing divides by it.
      {120, {1, 17, 22, 27}, {16, 21, 26}},
      // At 30 frames a second: first 16 / 2, next 5 / 2.
      {30, {1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29}, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.frame_rate);
    engine::ResetInputPollMemories();
    GetInputState() = InputState();
    shell_test_support::SetFrameRate(static_cast<uint8_t>(c.frame_rate));
    engine::GetSystemState().key_repeat_delay = 16;
    engine::GetSystemState().key_repeat_interval = 5;
    std::vector<int> direction_polls, confirm_polls;
    for (int poll = 1; poll <= 30; ++poll) {
      const InputState& input = Poll({kRight, kEnter});
      if (input.direction4_pressed_or_repeat == 6) direction_polls.push_back(poll);
      if (input.confirm_repeat != 0) confirm_polls.push_back(poll);
      EXPECT_EQ(input.direction4_pressed, poll == 1 ? 6 : 0);
    }
    EXPECT_EQ(direction_polls, c.direction_polls);
    EXPECT_EQ(confirm_polls, c.confirm_polls);
  }
}

// A diagonal held repeats its eight-way, vertical and horizontal codes with the four-way one, and
// confirm repeats by its own hold count; delay and interval each divide by the frame step and
// count at least 1. Up and right held with Enter for 8 polls; the direction's repeat counter is
// the poll number less 1 (the first poll changes the direction and gives the codes at once).
TEST_F(InputPoll, TheRepeatGivesEveryDirectionCodeAndNeverCountsBelowOne) {
  const struct {
    int frame_rate, delay, interval;
    std::vector<int> direction_polls, confirm_polls;
  } kRows[] = {
      {60, 3, 1, {1, 4, 5, 6, 7, 8}, {3, 4, 5, 6, 7, 8}},      // first 3, next 1
      {30, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},  // 3 / 2 = 1, 1 / 2 counts 1
      {20, 7, 4, {1, 3, 4, 5, 6, 7, 8}, {2, 3, 4, 5, 6, 7, 8}},  // 7 / 3 = 2, 4 / 3 = 1
      {60, 2, 3, {1, 3, 6}, {2, 5, 8}},                        // first 2, next 3
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::to_string(row.frame_rate) + " " + std::to_string(row.delay) + " " + std::to_string(row.interval));
    engine::ResetInputPollMemories();
    GetInputState() = InputState();
    shell_test_support::SetFrameRate(static_cast<uint8_t>(row.frame_rate));
    engine::GetSystemState().key_repeat_delay = row.delay;
    engine::GetSystemState().key_repeat_interval = row.interval;
    std::vector<int> eight_way, vertical, horizontal, confirm;
    for (int poll = 1; poll <= 8; ++poll) {
      const InputState& input = Poll({kUp, kRight, kEnter});
      if (input.direction8_changed_or_repeat == 9) eight_way.push_back(poll);
      if (input.vertical_pressed_or_repeat == 8) vertical.push_back(poll);
      if (input.horizontal_pressed_or_repeat == 6) horizontal.push_back(poll);
      if (input.confirm_repeat != 0) confirm.push_back(poll);
    }
    EXPECT_EQ(eight_way, row.direction_polls);
    EXPECT_EQ(vertical, row.direction_polls);
    EXPECT_EQ(horizontal, row.direction_polls);
    EXPECT_EQ(confirm, row.confirm_polls);
  }
  shell_test_support::SetFrameRate(60);
  engine::GetSystemState().key_repeat_delay = 16;
  engine::GetSystemState().key_repeat_interval = 5;
}

// Each row is one poll: the keys held and the direction codes that result.
struct DirectionFrame {
  std::vector<int> keys;
  int direction8, direction4, direction8_changed;
};

TEST_F(InputPoll, TheDirectionPressedLastWins) {
  const DirectionFrame frames[] = {
      {{kUp}, 8, 8, 8},
      {{kUp, kDown}, 2, 2, 2},     // down pressed later
      {{kUp}, 8, 8, 8},            // released: back to up
      {{kUp, kLeft}, 7, 4, 7},     // diagonal; the four-way choice follows the last press
      {{kLeft}, 4, 4, 4},
      {{kLeft, kRight}, 6, 6, 6},
      {{kRight}, 6, 6, 0},
      {{}, 0, 0, 0},
      {{75, 77}, 6, 6, 6},         // keypad 4 and 6 pressed together: right is handled last
  };
  int row = 0;
  for (const DirectionFrame& frame : frames) {
    SCOPED_TRACE(row++);
    devices.now = InputFrame();
    devices.now.keys = frame.keys;
    GetInputState().Poll();
    const InputState& input = GetInputState();
    EXPECT_EQ(input.direction8, frame.direction8);
    EXPECT_EQ(input.direction4, frame.direction4);
    EXPECT_EQ(input.direction8_changed, frame.direction8_changed);
  }
}

struct HatFrame {
  int hat;
  std::array<uint8_t, 4> held;  // up, down, left, right
  int last_cardinal, four_way;
};

TEST_F(InputPoll, TheHatGivesDirectionsAndAFourWayChoice) {
  const HatFrame frames[] = {
      {0, {1, 0, 0, 0}, 0, 0},
      {4500, {1, 0, 0, 1}, 0, 9000},   // after up: the diagonal's four-way is right
      {9000, {0, 0, 0, 1}, 9000, 9000},
      {4500, {1, 0, 0, 1}, 9000, 0},   // after right: up
      {22500, {0, 1, 1, 0}, 9000, 18000},
      {-1, {0, 0, 0, 0}, 9000, 18000},  // centred: nothing changes
  };
  int row = 0;
  for (const HatFrame& frame : frames) {
    SCOPED_TRACE(row++);
    const InputState& input = Poll(InputFrame().Hat(frame.hat));
    EXPECT_EQ(input.direction_held, frame.held);
    EXPECT_EQ(input.hat_raw, frame.hat);
    EXPECT_EQ(input.hat_last_cardinal, frame.last_cardinal);
    EXPECT_EQ(input.hat_four_way, frame.four_way);
  }
  // With the system state's hat switch off the hat gives no direction.
  engine::GetSystemState().input_bytes[0] = 0;
  EXPECT_EQ(Poll(InputFrame().Hat(0)).direction_held[engine::kInputUp], 0);
}

// The left stick gives a direction from 50 off the centre on, only while the system state's
// stick switch (its second input byte) is on; the direction's permission gates it.
TEST_F(InputPoll, TheLeftStickGivesDirectionsFromFiftyWhileItsSwitchIsOn) {
  struct StickRow {
    const char* direction;
    int32_t x, y;
    std::array<uint8_t, 4> held;  // up, down, left, right
  };
  const StickRow rows[] = {
      {"up", 0, -50, {1, 0, 0, 0}},        {"up short", 0, -49, {0, 0, 0, 0}},
      {"down", 0, 50, {0, 1, 0, 0}},       {"down short", 0, 49, {0, 0, 0, 0}},
      {"left", -50, 0, {0, 0, 1, 0}},      {"left short", -49, 0, {0, 0, 0, 0}},
      {"right", 1000, 0, {0, 0, 0, 1}},    {"right short", 49, 0, {0, 0, 0, 0}},
      {"up and left", -51, -999, {1, 0, 1, 0}},
  };
  for (const uint8_t stick_switch : {uint8_t{1}, uint8_t{0}}) {
    engine::GetSystemState().input_bytes[1] = stick_switch;
    for (const StickRow& row : rows) {
      SCOPED_TRACE(std::string(row.direction) + (stick_switch != 0 ? " switch on" : " switch off"));
      InputFrame frame;
      frame.pad.x = row.x;
      frame.pad.y = row.y;
      const std::array<uint8_t, 4> want = stick_switch != 0 ? row.held : std::array<uint8_t, 4>{};
      EXPECT_EQ(Poll(frame).direction_held, want);
      Poll({});
    }
  }
  engine::GetSystemState().input_bytes[1] = 1;
  GetInputState().button_allowed[engine::kGateUp] = 0;
  InputFrame frame;
  frame.pad.y = -1000;
  EXPECT_EQ(Poll(frame).direction_held[engine::kInputUp], 0) << "up forbidden";
}

// A simulated mouse (the simulate-input command) for one poll: its position replaces the live
// one (each coordinate alone; -1000 keeps the live one) and is clamped to the screen like it; its
// buttons, stored left, middle, right, are held and pressed as left, middle and right; its wheel
// replaces the live wheel. The next poll reads the live mouse again.
TEST_F(InputPoll, ASimulatedMouseReplacesTheLiveOneForOnePoll) {
  struct MouseRow {
    const char* what;
    int32_t x, y;                  // simulated coordinates
    std::array<uint8_t, 3> buttons;  // simulated left, middle, right
    int32_t mouse_x, mouse_y;      // read
    std::array<uint8_t, 3> held;   // read left, right, middle
  };
  const MouseRow rows[] = {
      {"position", 17, 33, {0, 0, 0}, 17, 33, {0, 0, 0}},
      {"x alone", 101, -1000, {0, 0, 0}, 101, 7, {0, 0, 0}},
      {"y alone", -1000, 479, {0, 0, 0}, 5, 479, {0, 0, 0}},
      {"beyond the screen", 641, -3, {0, 0, 0}, 640, 0, {0, 0, 0}},
      {"left", -1000, -1000, {1, 0, 0}, 5, 7, {1, 0, 0}},
      {"middle", -1000, -1000, {0, 1, 0}, 5, 7, {0, 0, 1}},
      {"right", -1000, -1000, {0, 0, 1}, 5, 7, {0, 1, 0}},
  };
  InputFrame live;
  live.mouse_x = 5;
  live.mouse_y = 7;
  live.wheel = 2;
  Poll(live);
  Poll(live);
  for (const MouseRow& row : rows) {
    SCOPED_TRACE(row.what);
    InputState& state = GetInputState();
    state.simulated_mouse_x = row.x;
    state.simulated_mouse_y = row.y;
    state.simulated_mouse = row.buttons;
    state.simulated_wheel_set = 1;
    state.simulated_wheel = -9;
    const InputState& input = Poll(live);
    EXPECT_EQ(input.mouse_x, row.mouse_x);
    EXPECT_EQ(input.mouse_y, row.mouse_y);
    EXPECT_EQ(input.mouse_held, row.held);
    EXPECT_EQ(input.mouse_pressed, row.held);
    EXPECT_EQ(input.wheel, -9);
    Poll(live);
    EXPECT_EQ(input.mouse_x, 5);
    EXPECT_EQ(input.mouse_y, 7);
    EXPECT_EQ(input.mouse_held, (std::array<uint8_t, 3>{}));
    EXPECT_EQ(input.wheel, 2);
  }
}

TEST_F(InputPoll, AMousePressOutsideTheScreenIsNotTakenButADragOutsideStaysHeld) {
  InputFrame outside;
  outside.mouse_x = 700;
  outside.mouse_y = 10;
  outside.mouse_buttons = engine::kMouseLeft;
  EXPECT_EQ(Poll(outside).mouse_held[engine::kMouseIndexLeft], 0);
  Poll(InputFrame());
  InputFrame inside = outside;
  inside.mouse_x = 10;
  const InputState& pressed = Poll(inside);
  EXPECT_EQ(pressed.mouse_held[engine::kMouseIndexLeft], 1);
  EXPECT_EQ(pressed.mouse_pressed[engine::kMouseIndexLeft], 1);
  const InputState& dragged = Poll(outside);
  EXPECT_EQ(dragged.mouse_held[engine::kMouseIndexLeft], 1);
  EXPECT_EQ(dragged.mouse_pressed[engine::kMouseIndexLeft], 0);
  EXPECT_EQ(dragged.mouse_x, 640);  // clamped to the screen
  EXPECT_EQ(dragged.raw_mouse_x, 700);
  EXPECT_EQ(dragged.mouse_dx, 630);
}

TEST_F(InputPoll, AtScaleTwoTheMouseReadsInGamePixels) {
  shell_test_support::SetGameScreen(320, 240);
  engine::GetShellGlobals().window_scale = 2;
  InputFrame frame;
  frame.mouse_x = 639;
  frame.mouse_y = 479;
  const InputState& input = Poll(frame);
  EXPECT_EQ(input.mouse_x, 319);
  EXPECT_EQ(input.mouse_y, 239);
}

TEST_F(InputPoll, SimulatedInputLastsOnePollAndPassesThePermissions) {
  InputState& input = GetInputState();
  input.button_allowed[engine::kGateConfirm] = 0;
  EXPECT_EQ(Poll({kEnter}).buttons_held[engine::kButtonConfirm], 0);
  input.simulated_buttons[engine::kGateConfirm] = 1;
  input.simulated_keys[kEnter] = 1;
  input.simulated_input_set = 1;
  Poll({});
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 1);
  EXPECT_EQ(input.buttons_pressed[engine::kButtonConfirm], 1);
  EXPECT_EQ(input.simulated_enter, 1);
  EXPECT_EQ(input.simulated_input_set, 0);
  Poll({});
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 0);
  EXPECT_EQ(input.simulated_enter, 0);
  // A key that is not allowed reads as not held.
  input.key_allowed[kUp] = 0;
  EXPECT_EQ(Poll({kUp}).key_states[kUp], 0);
}

TEST_F(InputPoll, TheLeftTriggerIsTheFourthButtonAndPadButtonEleven) {
  InputFrame frame;
  frame.xinput = 0;
  frame.x.left_trigger = 10;
  const InputState& input = Poll(frame);
  EXPECT_EQ(input.pad_bits, 0x4000u);
  EXPECT_EQ(input.buttons_held[engine::kButtonFourth], 1);
  EXPECT_EQ(input.left_trigger, 10);
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 0);
  engine::SystemState::SetKeyAssignment(311, 0, false);
  Poll(InputFrame());
  EXPECT_EQ(Poll(frame).buttons_held[engine::kButtonConfirm], 1);
  // Without an XInput pad the triggers read -1 and add nothing.
  frame.xinput = -1;
  EXPECT_EQ(Poll(frame).pad_bits, 0u);
  EXPECT_EQ(GetInputState().left_trigger, -1);
}

TEST_F(InputPoll, AnInactiveWindowKeepsOnlyTheRawKeys) {
  InputFrame frame = InputFrame().Keys({30, 29, 60});
  frame.active = 0;
  const InputState& input = Poll(frame);
  EXPECT_EQ(input.key_states[30], 0);
  EXPECT_EQ(input.raw_key_states[30], 1);
  EXPECT_EQ(input.ctrl_held, 0);
  EXPECT_EQ(input.function_held[engine::kF2], 0);
  frame.active = 1;
  EXPECT_EQ(Poll(frame).key_states[30], 1);
  EXPECT_EQ(input.ctrl_held, 1);
  EXPECT_EQ(input.function_pressed[engine::kF2], 1);
}

TEST_F(InputPoll, F10ReportsItsRelease) {
  EXPECT_EQ(Poll({68}).function_pressed[engine::kF10], 1);
  EXPECT_EQ(Poll({68}).f10_released, 0);
  EXPECT_EQ(Poll({}).f10_released, 1);
  EXPECT_EQ(Poll({}).f10_released, 0);
}

TEST_F(InputPoll, PollsAreRecordedAndReplayed) {
  engine::InputReplay& replay = engine::GetInputReplay();
  const size_t start = replay.counts.size();
  Poll({kUp});
  Poll({kUp});
  Poll({kEnter});
  ASSERT_EQ(replay.counts.size(), start + 1);
  EXPECT_EQ(replay.counts.back(), 2);
  EXPECT_EQ(replay.values.back(), 1);  // up

  replay.counts = {3};
  replay.values = {8 | 16};  // right and confirm
  replay.cursor = 0;
  engine::ReplayMode = 1;
  for (int poll = 0; poll < 3; ++poll) {
    const InputState& input = Poll({kLeft});  // the live keys do not reach the game
    EXPECT_EQ(input.direction4, 6);
    EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 1);
    EXPECT_EQ(input.device_buttons_held[engine::kButtonConfirm], 0);
  }
  Poll({kEnter});
  EXPECT_EQ(engine::ReplayEnded, 1);
  EXPECT_EQ(GetInputState().device_buttons_held[engine::kButtonConfirm], 1);
  // Once the end is requested the poll does nothing.
  Poll({kUp});
  EXPECT_EQ(GetInputState().key_states[kUp], 0);
}

// A replay records no mouse: a click held from before it started, or made while it plays, is
// neither held nor pressed for the game while the replay plays.
TEST_F(InputPoll, WhileAReplayPlaysTheMouseIsNeitherHeldNorPressed) {
  InputFrame click;
  click.mouse_x = 10;
  click.mouse_y = 10;
  click.mouse_buttons = engine::kMouseLeft;
  EXPECT_EQ(Poll(click).mouse_pressed[engine::kMouseIndexLeft], 1);
  engine::InputReplay& replay = engine::GetInputReplay();
  replay.counts = {3};
  replay.values = {16};
  replay.cursor = 0;
  engine::ReplayMode = 1;
  for (int poll = 0; poll < 3; ++poll) {
    const InputState& input = Poll(click);
    EXPECT_EQ(input.mouse_pressed[engine::kMouseIndexLeft], 0) << poll;
    EXPECT_EQ(input.mouse_held[engine::kMouseIndexLeft], 0) << poll;
    EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 1) << poll;
  }
  replay = engine::InputReplay();
}

TEST_F(InputPoll, KeyAssignmentsSwapWithTheActionThatHadTheValue) {
  struct Row {
    int code, action;
    bool keyboard;
    std::array<int32_t, 3> before, after;
  };
  const Row rows[] = {
      {144, 1, true, {144, 145, 146}, {145, 144, 146}},
      {146, 0, true, {144, 145, 146}, {146, 145, 144}},
      {130, 2, true, {144, 145, 146}, {144, 145, 130}},
      {318, 0, false, {16, 32, 64}, {0x400, 32, 64}},
      {302, 2, false, {16, 32, 64}, {16, 64, 32}},
      {99, 0, true, {144, 145, 146}, {144, 145, 146}},   // out of range: nothing
      {321, 0, false, {16, 32, 64}, {16, 32, 64}},
      {150, 3, true, {144, 145, 146}, {144, 145, 146}},  // no such action
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    engine::SystemState state;
    engine::KeyAssignments& keys = state.keys;
    int32_t* slots[3] = {row.keyboard ? &keys.confirm_key : &keys.confirm_pad,
                         row.keyboard ? &keys.cancel_key : &keys.cancel_pad, row.keyboard ? &keys.sub_key : &keys.sub_pad};
    for (int k = 0; k < 3; ++k) *slots[k] = row.before[static_cast<size_t>(k)];
    engine::SystemState::SetKeyAssignment(row.code, row.action, row.keyboard, &state);
    EXPECT_EQ((std::array<int32_t, 3>{*slots[0], *slots[1], *slots[2]}), row.after);
  }
}

TEST_F(InputPoll, OutOfRangeAssignmentsAreReportedInTestPlayOnly) {
  int32_t& test_play = engine::GetShellGlobals().test_play;
  test_play = 0;
  engine::SystemState::SetKeyAssignment(99, 0, true);
  EXPECT_TRUE(services.reports.empty());
  test_play = 1;
  engine::SystemState::SetKeyAssignment(99, 0, true);
  engine::SystemState::SetKeyAssignment(300, 0, false);
  ASSERT_EQ(services.reports.size(), 2u);
  EXPECT_EQ(services.reports[0], "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました");
  EXPECT_EQ(services.reports[1], "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました");
}

// Assignments come from saves: a keyboard code outside 100 to 355 names no key and reads as not
// held (it is never an index into the key states).
TEST_F(InputPoll, AnAssignedCodeOutsideTheKeyboardRangeHoldsNothing) {
  engine::KeyAssignments& keys = engine::GetSystemState().keys;
  keys.confirm_key = 5;
  keys.cancel_key = 400;
  keys.sub_key = -2147483647;
  const InputState& input = Poll({2, 3, 4, 255});
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 0);
  EXPECT_EQ(input.buttons_held[engine::kButtonCancel], 0);
  EXPECT_EQ(input.buttons_held[engine::kButtonSub], 0);
  EXPECT_EQ(engine::InputCodeName(2, true), "???");
}

TEST_F(InputPoll, AssignmentsReadBackAsCodesAndNames) {
  engine::SystemState::SetKeyAssignment(318, 0, false);
  EXPECT_EQ(engine::SystemState::GetKeyAssignment(0, false), 307);
  EXPECT_EQ(engine::InputCodeName(0, false), "ボタン7");
  EXPECT_EQ(engine::InputCodeName(0, true), "Z");  // scan code 44
  engine::GetSystemState().keys.cancel_pad = 0x10 << 15;  // button 16
  EXPECT_EQ(engine::SystemState::GetKeyAssignment(1, false), 0);
  EXPECT_EQ(engine::InputCodeName(1, false), "");
  EXPECT_EQ(engine::InputCodeName(3, true), "");
  EXPECT_EQ(engine::SystemState::GetKeyAssignment(3, true), 0);
}

// Every pad button a stored assignment can hold is named through the catalogue, in each language.
TEST_F(InputPoll, EveryPadButtonIsNamedInEachLanguage) {
  const int32_t saved = GetSystemLanguage();
  for (int button = 1; button <= 15; ++button) {
    engine::GetSystemState().keys.confirm_pad = 1 << (button + 3);
    ASSERT_EQ(engine::SystemState::GetKeyAssignment(0, false), 300 + button);
    SetSystemLanguage(kSystemLanguageJapanese);
    EXPECT_EQ(engine::InputCodeName(0, false), "ボタン" + std::to_string(button));
    SetSystemLanguage(kSystemLanguageEnglish);
    EXPECT_EQ(engine::InputCodeName(0, false), "Button " + std::to_string(button));
  }
  SetSystemLanguage(saved);
}

}  // namespace input_poll_test

namespace input_poll_test {

// Each modifier is held from each of its keys alone, and from no other.
TEST_F(InputPoll, EachModifierIsHeldFromEachOfItsKeys) {
  const struct {
    int key;
    uint8_t InputState::*held;
  } kRows[] = {
      {29, &InputState::ctrl_held},        {157, &InputState::ctrl_held},       {42, &InputState::shift_held},
      {54, &InputState::shift_held},       {56, &InputState::alt_held},         {184, &InputState::alt_held},
      {183, &InputState::screenshot_held}, {70, &InputState::screenshot_held}, {197, &InputState::screenshot_held},
  };
  uint8_t InputState::* const kAll[] = {&InputState::ctrl_held, &InputState::shift_held, &InputState::alt_held,
                                        &InputState::screenshot_held};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.key);
    const InputState& input = Poll({row.key});
    for (uint8_t InputState::*flag : kAll) EXPECT_EQ(input.*flag, flag == row.held ? 1 : 0);
    Poll({});
  }
}

// While a replay plays, the live cancel button (which ends it) comes from each of its keys: the
// numeric-pad 0, Insert, the kanji key, Esc and Backspace; confirm and sub from theirs.
TEST_F(InputPoll, InAReplayTheLiveButtonsComeFromEachOfTheirKeys) {
  const struct {
    int key;
    int button;
  } kRows[] = {
      {28, engine::kButtonConfirm}, {57, engine::kButtonConfirm}, {82, engine::kButtonCancel},
      {210, engine::kButtonCancel}, {148, engine::kButtonCancel}, {1, engine::kButtonCancel},
      {14, engine::kButtonCancel},  {42, engine::kButtonSub},     {54, engine::kButtonSub},
      {156, -1},  // the keypad's Enter confirms in play, not while a replay plays
  };
  engine::InputReplay& replay = engine::GetInputReplay();
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.key);
    replay.counts = {200};
    replay.values = {0};
    replay.cursor = 0;
    engine::ReplayMode = 1;
    Poll({});
    const InputState& input = Poll({row.key});
    for (int button : {engine::kButtonConfirm, engine::kButtonCancel, engine::kButtonSub})
      EXPECT_EQ(input.device_buttons_held[static_cast<size_t>(button)], button == row.button ? 1 : 0) << button;
    if (row.button >= 0) {
      EXPECT_EQ(input.buttons_held[static_cast<size_t>(row.button)], 0) << "the game plays the record";
    }
  }
}

// The wheel counts only when the window was active at both of the two polls before.
TEST_F(InputPoll, TheWheelCountsOnlyAfterTwoActivePolls) {
  const struct {
    int active;
    int wheel;
  } kPolls[] = {{1, 0}, {1, 0}, {1, 3}, {0, 3}, {1, 0}, {1, 0}, {1, 3}};
  InputFrame frame;
  frame.wheel = 3;
  int poll = 0;
  for (const auto& row : kPolls) {
    SCOPED_TRACE(poll++);
    frame.active = row.active;
    EXPECT_EQ(Poll(frame).wheel, row.wheel);
  }
}

// With the game's cursor hidden, the cursor shows above the client area from raw y -2 on and hides
// again from raw y 0; at -1 it stays as it is.
TEST_F(InputPoll, AHiddenCursorShowsOnlyAboveTheClientArea) {
  engine::GetSystemState().mouse_cursor_shown = 0;
  const struct {
    int y;
    int visible_after;
  } kPolls[] = {{5, 0}, {-1, 0}, {-2, 1}, {-1, 1}, {0, 0}, {-2, 1}};
  InputFrame frame;
  for (const auto& row : kPolls) {
    SCOPED_TRACE(row.y);
    frame.mouse_y = row.y;
    Poll(frame);
    EXPECT_EQ(devices.cursor_visible, row.visible_after);
  }
  engine::GetSystemState().mouse_cursor_shown = 1;
}

// The restart's reset forgets the pad's axes and triggers and the wheel, and trusts the hat again.
TEST_F(InputPoll, TheResetForgetsTheAxesTriggersAndWheel) {
  InputFrame frame;
  frame.xinput = 0;
  frame.x.left_trigger = 10;
  frame.wheel = 4;
  for (int poll = 0; poll < 3; ++poll) Poll(frame);
  InputState& input = GetInputState();
  ASSERT_EQ(input.left_trigger, 10);
  ASSERT_EQ(input.wheel, 4);
  input.stick_x = input.right_stick_y = input.z_axis = 7;
  input.hat_trusted = 0;
  engine::ResetInputState();
  EXPECT_EQ(input.left_trigger, 0);
  EXPECT_EQ(input.wheel, 0);
  EXPECT_EQ(input.stick_x, 0);
  EXPECT_EQ(input.right_stick_y, 0);
  EXPECT_EQ(input.z_axis, 0);
  EXPECT_EQ(input.hat_trusted, 1);
  // The hat is forgotten too: raw, last cardinal and four-way back at the centre.
  Poll(InputFrame().Hat(9000));
  ASSERT_EQ(input.hat_four_way, 9000);
  engine::ResetInputState();
  EXPECT_EQ(input.hat_raw, -1);
  EXPECT_EQ(input.hat_last_cardinal, -1);
  EXPECT_EQ(input.hat_four_way, -1);
}

// Each button is held from each of its keys alone (the assigned keys at their defaults: Z, X and
// C), and from no other key; the cancel key repeats as confirm does.
TEST_F(InputPoll, EachButtonIsHeldFromEachOfItsKeys) {
  const struct {
    int key;
    int button;
  } kRows[] = {
      {28, engine::kButtonConfirm}, {57, engine::kButtonConfirm}, {156, engine::kButtonConfirm},
      {44, engine::kButtonConfirm}, {82, engine::kButtonCancel},  {210, engine::kButtonCancel},
      {1, engine::kButtonCancel},   {14, engine::kButtonCancel},  {45, engine::kButtonCancel},
      {42, engine::kButtonSub},     {54, engine::kButtonSub},     {46, engine::kButtonSub},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.key);
    const InputState& input = Poll({row.key});
    for (int button : {engine::kButtonConfirm, engine::kButtonCancel, engine::kButtonSub, engine::kButtonFourth})
      EXPECT_EQ(input.buttons_held[static_cast<size_t>(button)], button == row.button ? 1 : 0) << button;
    Poll({});
  }
  std::vector<int> cancel_polls;
  for (int poll = 1; poll <= 27; ++poll) {
    if (Poll({14}).cancel_repeat != 0) cancel_polls.push_back(poll);
  }
  EXPECT_EQ(cancel_polls, (std::vector<int>{16, 21, 26}));
}

// The pad codes the key configuration takes become these pad bits, each then held alone by its
// bit: 301 to 317 the bit 0x10 << (code - 301), 318 that of button 7, 319 that of button 10, 320
// bit 22.
TEST_F(InputPoll, EachPadCodeOfTheKeyConfigurationIsHeldByItsBit) {
  const struct {
    int code;
    uint32_t bit;
  } kRows[] = {{301, 0x10},      {305, 0x100},     {311, 0x4000},    {315, 0x40000},   {316, 0x80000},
               {317, 0x100000},  {318, 0x400},     {319, 0x2000},    {320, 0x400000}};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.code);
    engine::SystemState::SetKeyAssignment(row.code, 0, false);
    EXPECT_EQ(engine::GetSystemState().keys.confirm_pad, static_cast<int32_t>(row.bit));
    InputFrame frame;
    frame.pad_bits = ~row.bit & 0x7FFFF0u;
    EXPECT_EQ(Poll(frame).buttons_held[engine::kButtonConfirm], 0);
    frame.pad_bits = row.bit;
    EXPECT_EQ(Poll(frame).buttons_held[engine::kButtonConfirm], 1);
    Poll(InputFrame());
  }
  engine::GetSystemState().keys = engine::KeyAssignments();
}

// The right trigger beyond 9 adds the bit 0x8000 (button 12), which a confirm assigned as 312
// takes; a trigger at 9 adds nothing.
TEST_F(InputPoll, TheRightTriggerIsPadButtonTwelve) {
  engine::SystemState::SetKeyAssignment(312, 0, false);
  InputFrame frame;
  frame.xinput = 0;
  frame.x.right_trigger = 9;
  EXPECT_EQ(Poll(frame).pad_bits, 0u);
  frame.x.right_trigger = 10;
  const InputState& input = Poll(frame);
  EXPECT_EQ(input.pad_bits, 0x8000u);
  EXPECT_EQ(input.right_trigger, 10);
  EXPECT_EQ(input.buttons_held[engine::kButtonConfirm], 1);
  EXPECT_EQ(input.buttons_held[engine::kButtonFourth], 0);
  engine::GetSystemState().keys = engine::KeyAssignments();
}

// A diagonal of the hat takes as its four-way direction the one of its two that was not the last
// cardinal direction held (the newer one); after any other cardinal direction it gives its
// vertical half. Each row: the cardinal direction held, then the diagonal.
TEST_F(InputPoll, AHatDiagonalsFourWayDirectionFollowsTheCardinalDirectionBeforeIt) {
  const struct {
    int32_t cardinal, diagonal, four_way;
  } kRows[] = {
      {0, 4500, 9000},      {9000, 4500, 0},      {18000, 4500, 0},      {27000, 4500, 0},
      {18000, 13500, 9000}, {9000, 13500, 18000}, {0, 13500, 18000},     {27000, 13500, 18000},
      {18000, 22500, 27000}, {27000, 22500, 18000}, {0, 22500, 18000},   {9000, 22500, 18000},
      {0, 31500, 27000},    {27000, 31500, 0},    {9000, 31500, 0},      {18000, 31500, 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(std::to_string(row.cardinal) + " then " + std::to_string(row.diagonal));
    Poll(InputFrame().Hat(row.cardinal));
    const InputState& input = Poll(InputFrame().Hat(row.diagonal));
    EXPECT_EQ(input.hat_four_way, row.four_way);
    EXPECT_EQ(input.hat_last_cardinal, row.cardinal);
  }
}

// A hat off its centre when the game scene starts gives no directions until it has rested at the
// centre in a poll; the axis Z is read from the pad as it stands.
TEST_F(InputPoll, AnUntrustedHatGivesDirectionsOnceItRestsAtTheCentre) {
  GetInputState().hat_trusted = 0;
  InputFrame frame = InputFrame().Hat(0);
  frame.pad.z = -321;
  const InputState& input = Poll(frame);
  EXPECT_EQ(input.direction_held[engine::kInputUp], 0);
  EXPECT_EQ(input.z_axis, -321);
  EXPECT_EQ(Poll(InputFrame().Hat(-1)).hat_trusted, 1);
  EXPECT_EQ(Poll(InputFrame().Hat(0)).direction_held[engine::kInputUp], 1);
}

// When a held direction is let go and no other is chosen, the four-way choice falls to the first
// held of the others in that direction's own order (up: down, left, right; down: up, left, right;
// left: right, up, down; right: left, up, down). Each row: three directions held, the fourth
// pressed last, then let go.
TEST_F(InputPoll, ADirectionLetGoPassesTheFourWayChoiceInItsOwnOrder) {
  const struct {
    std::initializer_list<int> others;
    int last;
    int direction4;
  } kRows[] = {
      {{kDown, kLeft, kRight}, kUp, 2},
      {{kUp, kLeft, kRight}, kDown, 8},
      {{kUp, kDown, kRight}, kLeft, 6},
      {{kUp, kDown, kLeft}, kRight, 4},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.last);
    std::vector<int> all(row.others);
    all.push_back(row.last);
    Poll(InputFrame().Keys(row.others));
    InputFrame pressed;
    pressed.keys = all;
    ASSERT_EQ(Poll(pressed).direction4, row.last == kUp ? 8 : row.last == kDown ? 2 : row.last == kLeft ? 4 : 6);
    EXPECT_EQ(Poll(InputFrame().Keys(row.others)).direction4, row.direction4);
    Poll({});
  }
}

// Either Windows key counts, from the raw keys; with the game's cursor hidden an inactive window
// shows it.
TEST_F(InputPoll, EitherWindowsKeyCountsAndAnInactiveWindowShowsAHiddenCursor) {
  for (int key : {219, 220}) {
    SCOPED_TRACE(key);
    GetInputState().key_allowed[static_cast<size_t>(key)] = 0;
    const InputState& input = Poll({key});
    EXPECT_EQ(input.windows_key_held, 1);
    EXPECT_EQ(input.windows_key_pressed, 1);
    Poll({});
  }
  engine::GetSystemState().mouse_cursor_shown = 0;
  devices.cursor_visible = 0;
  InputFrame frame;
  frame.active = 0;
  frame.mouse_y = 40;
  Poll(frame);
  EXPECT_EQ(devices.cursor_visible, 1);
  engine::GetSystemState().mouse_cursor_shown = 1;
}

// The Windows key is read from the raw keys whatever the focus: held while the window is inactive,
// and pressed once, while the other modifiers read 0 without the focus.
TEST_F(InputPoll, TheWindowsKeyIsSeenWhileTheWindowIsInactive) {
  const struct {
    int active;
    std::vector<int> keys;
    uint8_t held, pressed, ctrl;
  } kPolls[] = {
      {0, {219, 29}, 1, 1, 0}, {0, {219, 29}, 1, 0, 0}, {0, {}, 0, 0, 0},
      {0, {220}, 1, 1, 0},     {1, {220, 29}, 1, 0, 1},
  };
  int poll = 0;
  for (const auto& row : kPolls) {
    SCOPED_TRACE(++poll);
    InputFrame frame;
    frame.keys = row.keys;
    frame.active = row.active;
    const InputState& input = Poll(frame);
    EXPECT_EQ(input.windows_key_held, row.held);
    EXPECT_EQ(input.windows_key_pressed, row.pressed);
    EXPECT_EQ(input.ctrl_held, row.ctrl);
  }
}

// Esc and Enter are pressed on the first poll they are held only; Esc's press is what cancels a
// string-input box, so a held Esc cancels one box, not every box after it.
TEST_F(InputPoll, EscAndEnterArePressedOnlyOnTheFirstPollTheyAreHeld) {
  const struct {
    int key;
    uint8_t InputState::*held;
    uint8_t InputState::*pressed;
  } kRows[] = {
      {1, &InputState::esc_held, &InputState::esc_pressed},
      {1, &InputState::esc_held, &InputState::string_input_cancel},
      {28, &InputState::enter_held, &InputState::enter_pressed},
  };
  // Three polls held, one released, one held again.
  const bool kHeld[] = {true, true, true, false, true};
  const uint8_t kPressed[] = {1, 0, 0, 0, 1};
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.key);
    for (size_t poll = 0; poll < std::size(kHeld); ++poll) {
      SCOPED_TRACE(poll + 1);
      const InputState& input = kHeld[poll] ? Poll({row.key}) : Poll({});
      EXPECT_EQ(input.*row.held, kHeld[poll] ? 1 : 0);
      EXPECT_EQ(input.*row.pressed, kPressed[poll]);
    }
    Poll({});
  }
}

}  // namespace input_poll_test
