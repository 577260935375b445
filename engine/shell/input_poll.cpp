/*
 * Turns one reading of keyboard, pad and mouse into the input record the game uses until the next
 * poll. Poll reads the raw devices, merges simulated input, then fills the held fields either from
 * the devices, recording them, or from a playing replay. Button presses, hold counts, directions
 * and key repeat are derived afterwards from those held fields, so live and replayed frames take
 * the same path. The previous poll's held values live in separate memories, compared first and
 * overwritten after. The remaining functions reset the record and translate key and pad
 * assignments to codes and names.
 */
#include <algorithm>
#include <string>

#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace input_poll_detail {

// By the device layer's rule that button n is bit n + 3, these bits are buttons 11 and 12, so the
// triggers can be assigned through pad codes 311 and 312.
constexpr uint32_t kLeftTriggerBit = 0x4000;
constexpr uint32_t kRightTriggerBit = 0x8000;
// Inclusive: an axis at 50 or -50 already holds its direction.
constexpr int32_t kStickThreshold = 50;
// Exclusive: a trigger reading of 9 is still released, 10 is pressed.
constexpr int kTriggerThreshold = 9;
constexpr double kPadDeadZone = 0.15;

// The scan codes of the function keys, in FunctionKey order.
constexpr int kFunctionScanCodes[kFunctionKeyCount] = {60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};
// Keypad codes of the directions.
constexpr int32_t kDirectionCodes[4] = {8, 2, 4, 6};

// What the poll remembers from one poll to the next outside the record; a restart keeps it.
struct PollMemories {
  // False again after ResetInputPollMemories, which makes the next poll set the pad's dead zone
  // once more.
  bool polled_once = false;
  uint8_t ctrl = 0, shift = 0, screenshot = 0, enter = 0, windows_key = 0, esc = 0;
  // Only for the string-input box, where the pad's buttons are followed apart from the keys.
  uint8_t pad_confirm = 0, pad_cancel = 0;
  // device_buttons follows the player's side, buttons what the game is given; during a replay the
  // two can differ.
  std::array<uint8_t, 4> device_buttons{};
  std::array<uint8_t, 4> buttons{};
  std::array<uint8_t, 4> directions{};
  int32_t direction8 = 0;
  std::array<uint8_t, kFunctionKeyCount> function_keys{};
  std::array<uint8_t, 2> active{};  // the polls before: [0] the older, [1] the newer
  // Polls for which the same non-zero direction8 has lasted beyond its first; the first counts as
  // 0.
  int32_t repeat_counter = 0;
};

PollMemories& Memories() {
  static PollMemories memories;
  return memories;
}

// Gives exactly 0 or 1, which the sum in RecordFrame and the comparison with 1 in
// UpdateFunctionKeys rely on.
uint8_t Flag(bool value) { return value ? 1 : 0; }

// Held now, not at the previous poll; the memory then takes the held value.
uint8_t PressedAgainst(uint8_t held, uint8_t& memory) {
  // The comparison must come before the memory is overwritten. Use each memory once per poll: a
  // second call would find the held value already stored and report no press.
  const uint8_t pressed = Flag(held != 0 && memory == 0);
  memory = held;
  return pressed;
}

// A hat position in hundredths of a degree within [low, high].
bool HatIn(int32_t hat, int32_t low, int32_t high) { return hat >= low && hat <= high; }

// The key of an assigned keyboard code (100 to 355); codes outside the range hold nothing.
bool AssignedKey(const InputState& input, int32_t code) {
  // Keeps the index within the 256 key states, whatever number the assignment holds.
  if (code < kKeyCodeBase || code > kKeyCodeBase + 255) return false;
  return input.key_states[static_cast<size_t>(code - kKeyCodeBase)] != 0;
}

// The scan code is not checked and must be 0 to 255; the callers pass constants.
bool Key(const InputState& input, int scan) { return input.key_states[static_cast<size_t>(scan)] != 0; }

// A counter repeats at first and every next polls after it.
bool Repeats(int32_t counter, int32_t first, int32_t next) {
  // With first 10 and next 3 this is true at 10, 13, 16 and so on. next must not be 0, since the
  // remainder divides by it; the caller raises both to at least 1.
  return counter == first || (counter > first && (counter - first) % next == 0);
}

// xinput comes back as 0 only when pad_xstate was filled by this poll. ReadSticksAndHat needs it
// to know whether there are trigger values to take.
void ReadPad(InputState& input, InputDevices& devices, bool live, int& xinput) {
  input.pad_bits = 0;
  xinput = -1;
  if (!live) {
    input.pad_state = PadDirectState{};
    input.pad_state.hats[0] = 0xFFFFFFFFu;
    return;
  }
  input.pad_bits = devices.PadInputBits(kPadOne);
  devices.PadDirectInputState(kPadOne, input.pad_state);
  xinput = devices.PadXInputState(kPadOne, input.pad_xstate);
  if (xinput == 0) {
    if (input.pad_xstate.left_trigger > kTriggerThreshold) input.pad_bits |= kLeftTriggerBit;
    if (input.pad_xstate.right_trigger > kTriggerThreshold) input.pad_bits |= kRightTriggerBit;
  }
  devices.PadDirectInputState(kPadOne, input.pad_state);
  // ReadDirections ignores the hat until it has read centred once or ResetInputState has trusted
  // it. A hat that rests at 0, which would read as up, therefore holds nothing before that.
  if (input.pad_state.hats[0] == 0xFFFFFFFFu) input.hat_trusted = 1;
}

void ReadSticksAndHat(InputState& input, InputDevices& devices, bool live, int xinput) {
  if (!live) {
    input.stick_x = input.stick_y = input.right_stick_x = input.right_stick_y = input.z_axis = 0;
    // -1 means that there is no reading, while 0 is a trigger at rest. Pads that are not XInput
    // pads get the same -1 below.
    input.left_trigger = input.right_trigger = -1;
    input.hat_raw = input.hat_last_cardinal = input.hat_four_way = kHatCentred;
    input.pad_state.hats[0] = 0xFFFFFFFFu;
    return;
  }
  devices.PadDirectInputState(kPadOne, input.pad_state);
  input.stick_x = input.pad_state.x;
  input.stick_y = input.pad_state.y;
  input.right_stick_x = input.pad_state.rx;
  input.right_stick_y = input.pad_state.ry;
  input.z_axis = input.pad_state.z;
  input.left_trigger = xinput == 0 ? input.pad_xstate.left_trigger : -1;
  input.right_trigger = xinput == 0 ? input.pad_xstate.right_trigger : -1;

  const int32_t hat = static_cast<int32_t>(input.pad_state.hats[0]);
  input.hat_raw = hat;
  // A centred hat (-1) leaves the remainder -1 and takes neither branch, so both fields keep their
  // last values.
  if (hat % 9000 == 0) {
    input.hat_last_cardinal = hat;
    input.hat_four_way = hat;
  } else if (hat % 9000 == 4500) {
    // A diagonal keeps the cardinal direction that was held before it, when it is one of the two.
    const int32_t last = input.hat_last_cardinal;
    // Coming from up (0), the diagonal 4500 gives 9000; coming from right (9000), it gives 0. The
    // result is the one of the two directions that was not the last cardinal, or the vertical one
    // when the last cardinal is neither of them.
    switch (hat) {
      case 4500: input.hat_four_way = last == 0 ? 9000 : 0; break;
      case 13500: input.hat_four_way = last == 18000 ? 9000 : 18000; break;
      case 22500: input.hat_four_way = last == 18000 ? 27000 : 18000; break;
      case 31500: input.hat_four_way = last == 0 ? 27000 : 0; break;
      default: break;
    }
  }
}

void ReadDirections(InputState& input, bool active) {
  const SystemState& system = GetSystemState();
  const bool hat_switch = system.input_bytes[0] != 0;
  const bool stick_switch = system.input_bytes[1] != 0;
  const bool hat = input.hat_trusted != 0 && hat_switch;
  const int32_t h = input.hat_raw;
  // A simulated press holds the direction whatever the gate or the window's state. Stick and keys
  // need an active window and an open gate, the stick also its switch. The hat joins separately,
  // behind its own switch and hat_trusted.
  auto direction = [&](int gate, bool stick, int key_a, int key_b, bool on_hat) {
    const bool device = active && input.button_allowed[static_cast<size_t>(gate)] != 0 &&
                        ((stick_switch && stick) || Key(input, key_a) || Key(input, key_b));
    return Flag(input.simulated_buttons[static_cast<size_t>(gate)] != 0 || device || (hat && on_hat));
  };
  // Neighbouring hat ranges share their end points, so a diagonal holds two directions: 4500 lies
  // in up's 0 to 4500 and in right's 4500 to 13500. Up surrounds 0 and so needs two ranges. The
  // centred -1 lies in none.
  input.direction_held[kInputUp] =
      direction(kGateUp, input.stick_y <= -kStickThreshold, 200, 72, HatIn(h, 0, 4500) || HatIn(h, 31500, 36000));
  input.direction_held[kInputDown] =
      direction(kGateDown, input.stick_y >= kStickThreshold, 208, 80, HatIn(h, 13500, 22500));
  input.direction_held[kInputLeft] =
      direction(kGateLeft, input.stick_x <= -kStickThreshold, 203, 75, HatIn(h, 22500, 31500));
  input.direction_held[kInputRight] =
      direction(kGateRight, input.stick_x >= kStickThreshold, 205, 77, HatIn(h, 4500, 13500));
}

void ReadMouse(InputState& input, InputDevices& devices, bool active) {
  PollMemories& memory = Memories();
  input.mouse_held.fill(0);
  input.mouse_pressed.fill(0);
  const bool live = active && input.mouse_allowed != 0;
  // Without a live mouse the position stays where the last poll left it. Each simulated axis
  // replaces its own value only, so a simulated x can go with a real y.
  int32_t x = input.raw_mouse_x;
  int32_t y = input.raw_mouse_y;
  if (live) devices.MousePosition(x, y);
  if (input.simulated_mouse_x != kNoSimulatedValue) x = input.simulated_mouse_x;
  if (input.simulated_mouse_y != kNoSimulatedValue) y = input.simulated_mouse_y;
  const int32_t width = ScreenWidth();
  const int32_t height = ScreenHeight();
  // The far edges count as inside: an x equal to the width passes, and the clamp below lets the
  // same value stand.
  const bool inside = x >= 0 && x <= width && y >= 0 && y <= height;
  const int buttons = live ? devices.MouseButtons() : 0;
  struct Button {
    int index, bit, simulated;
  };
  constexpr Button kButtons[3] = {{kMouseIndexLeft, kMouseLeft, kSimulatedLeft},
                                  {kMouseIndexRight, kMouseRight, kSimulatedRight},
                                  {kMouseIndexMiddle, kMouseMiddle, kSimulatedMiddle}};
  for (const Button& button : kButtons) {
    const size_t i = static_cast<size_t>(button.index);
    // A simulated press needs neither a live mouse nor a position on the screen.
    bool held = input.simulated_mouse[static_cast<size_t>(button.simulated)] != 0;
    if (!held && live) {
      // A press outside the screen is not taken; a button held while leaving it stays held.
      held = (buttons & button.bit) != 0 && (inside || input.previous_mouse_buttons[i] != 0);
    }
    input.mouse_held[i] = Flag(held);
    input.mouse_pressed[i] = Flag(held && input.previous_mouse_buttons[i] == 0);
    // Overwritten last, because both the rule for leaving the screen and the press test above need
    // the previous poll's value.
    input.previous_mouse_buttons[i] = input.mouse_held[i];
  }

  if (input.simulated_wheel_set != 0) {
    input.wheel = input.simulated_wheel;
  } else if (live) {
    // The wheel is read even when its turn is then dropped: a read takes everything since the last
    // one, so this uses up what gathered while the window was inactive. The turn counts only when
    // the two polls before this one were both active.
    const int delta = devices.MouseWheelDelta();
    input.wheel = memory.active[0] != 0 && memory.active[1] != 0 ? delta : 0;
  }

  // Kept before clamping and scaling, since the next poll falls back on this position when it
  // reads no mouse.
  input.raw_mouse_x = x;
  input.raw_mouse_y = y;
  if (GetSystemState().mouse_cursor_shown == 0) {
    if (!active) {
      devices.SetMouseCursorVisible(1);
    } else {
      const int visible = devices.MouseCursorVisible();
      // The cursor is shown from -2 upwards and hidden from 0 downwards. At -1 nothing changes,
      // which keeps a cursor resting on the border from being switched back and forth.
      if (visible == 0 && y < -1) {
        devices.SetMouseCursorVisible(1);
      } else if (visible != 0 && y >= 0) {
        devices.SetMouseCursorVisible(0);
      }
    }
  }

  // std::max guards the upper bound, since std::clamp requires that it not lie below the lower
  // one. With a width of 640 and a scale of 2, an x of 700 becomes 640 here and 320 after the
  // division.
  x = std::clamp(x, 0, std::max(width, 0));
  y = std::clamp(y, 0, std::max(height, 0));
  const int32_t scale = GetShellGlobals().window_scale;
  if (scale >= 2) {
    x /= scale;
    y /= scale;
  }
  input.mouse_x = x;
  input.mouse_y = y;
  // Movement is taken between clamped and scaled positions, so pushing the mouse further past the
  // screen's edge adds none.
  input.mouse_dx = x - input.last_mouse_x;
  input.mouse_dy = y - input.last_mouse_y;
  input.last_mouse_x = x;
  input.last_mouse_y = y;
}

void ReadModifiers(InputState& input, bool active) {
  PollMemories& memory = Memories();
  // key_states can hold simulated keys even while the window is inactive; the test of active keeps
  // them from acting as modifiers then. The held flags drop to 0 with the focus, so a key still
  // down on return counts as pressed anew.
  auto key = [&](int scan) { return active && Key(input, scan); };
  input.ctrl_held = Flag(key(29) || key(157));
  input.shift_held = Flag(key(42) || key(54));
  input.screenshot_held = Flag(key(183) || key(70) || key(197));
  input.ctrl_pressed = PressedAgainst(input.ctrl_held, memory.ctrl);
  input.shift_pressed = PressedAgainst(input.shift_held, memory.shift);
  input.screenshot_pressed = PressedAgainst(input.screenshot_held, memory.screenshot);
  input.alt_held = Flag(key(56) || key(184));
  input.enter_held = Flag(key(28));
  input.enter_pressed = PressedAgainst(input.enter_held, memory.enter);
  // The Windows key takes the focus away as it is pressed: it is read from the raw keys, which the
  // media layer reports also while the window is inactive, so the press is seen after the loss.
  input.windows_key_held = Flag(input.raw_key_states[219] != 0 || input.raw_key_states[220] != 0);
  input.windows_key_pressed = PressedAgainst(input.windows_key_held, memory.windows_key);
}

// The device buttons, pressed against their memories.
void SetDeviceButtons(InputState& input, const std::array<bool, 4>& held) {
  // Live polls and replays share these memories, so a button held while a replay starts or ends is
  // not taken for a new press.
  PollMemories& memory = Memories();
  for (size_t i = 0; i < 4; ++i) {
    input.device_buttons_held[i] = Flag(held[i]);
    input.device_buttons_pressed[i] = PressedAgainst(input.device_buttons_held[i], memory.device_buttons[i]);
  }
}

void ReadDeviceButtons(InputState& input, bool active) {
  PollMemories& memory = Memories();
  const KeyAssignments& keys = GetSystemState().keys;
  const uint32_t pad = input.pad_bits;
  auto gate = [&](int g) { return input.button_allowed[static_cast<size_t>(g)] != 0; };
  auto simulated = [&](int g) { return input.simulated_buttons[static_cast<size_t>(g)] != 0; };
  // Simulated buttons pass a closed gate, real ones do not. An assigned pad value of 0 matches no
  // bit and leaves the action to its keys. No test of active is needed: an inactive window leaves
  // pad_bits at 0 and only simulated keys in key_states.
  const bool confirm = simulated(kGateConfirm) ||
                       (gate(kGateConfirm) && ((pad & static_cast<uint32_t>(keys.confirm_pad)) != 0 ||
                                               AssignedKey(input, keys.confirm_key) || Key(input, 28) ||
                                               Key(input, 57) || Key(input, 156)));
  const bool cancel = simulated(kGateCancel) ||
                      (gate(kGateCancel) && ((pad & static_cast<uint32_t>(keys.cancel_pad)) != 0 ||
                                             AssignedKey(input, keys.cancel_key) || Key(input, 82) ||
                                             Key(input, 210) || Key(input, 1) || Key(input, 14)));
  const bool sub = simulated(kGateSub) ||
                   (gate(kGateSub) && ((pad & static_cast<uint32_t>(keys.sub_pad)) != 0 || Key(input, 42) ||
                                       Key(input, 54) || AssignedKey(input, keys.sub_key)));
  // The fourth button has no assignment of its own. It follows this one bit, which pad button 11
  // sets as well as the left trigger.
  const bool fourth = active && (pad & kLeftTriggerBit) != 0;
  SetDeviceButtons(input, {confirm, cancel, sub, fourth});
  // Escape on its own ignores the cancel gate; only key_allowed, applied in Poll, can block it.
  input.esc_held = Flag(Key(input, 1));
  input.esc_pressed = PressedAgainst(input.esc_held, memory.esc);
  // The string-input box takes keys as text, so only what types nothing decides it: Escape or
  // the pad's cancel button cancels, the pad's confirm button confirms.
  const uint8_t pad_cancel = PressedAgainst(Flag(gate(kGateCancel) && (pad & static_cast<uint32_t>(keys.cancel_pad)) != 0),
                                            memory.pad_cancel);
  input.string_input_confirm =
      PressedAgainst(Flag(gate(kGateConfirm) && (pad & static_cast<uint32_t>(keys.confirm_pad)) != 0), memory.pad_confirm);
  input.string_input_cancel = Flag(input.esc_pressed != 0 || pad_cancel != 0);
  input.buttons_held = input.device_buttons_held;
  // Shifted here, after ReadMouse has run, so that its wheel test still sees the two polls before
  // the current one.
  memory.active[0] = memory.active[1];
  memory.active[1] = Flag(active);
}

void RecordFrame(const InputState& input) {
  const auto& d = input.direction_held;
  const auto& b = input.buttons_held;
  // One bit for each input: up with confirm gives 1 + 16 = 17, and all eight give 255, which just
  // fits the byte. Opposite directions are recorded as both held, and UpdateDirections settles
  // them on playback as it does live.
  const int value = d[kInputUp] + 2 * d[kInputDown] + 4 * d[kInputLeft] + 8 * d[kInputRight] +
                    16 * b[kButtonConfirm] + 32 * b[kButtonCancel] + 64 * b[kButtonSub] + 128 * b[kButtonFourth];
  GetInputReplay().RecordFrame(static_cast<uint8_t>(value));
}

void PlayReplayFrame(InputState& input) {
  const KeyAssignments& keys = GetSystemState().keys;
  const uint32_t pad = input.pad_bits;
  // The player's own buttons are still read during a replay, without gates or simulated buttons.
  // They reach only the device fields, so other code can see them while the game is given the
  // played ones.
  const bool confirm = (pad & static_cast<uint32_t>(keys.confirm_pad)) != 0 || AssignedKey(input, keys.confirm_key) ||
                       Key(input, 28) || Key(input, 57);
  const bool cancel = (pad & static_cast<uint32_t>(keys.cancel_pad)) != 0 || AssignedKey(input, keys.cancel_key) ||
                      Key(input, 82) || Key(input, 210) || Key(input, 148) || Key(input, 1) || Key(input, 14);
  const bool sub = (pad & static_cast<uint32_t>(keys.sub_pad)) != 0 || Key(input, 42) || Key(input, 54) ||
                   AssignedKey(input, keys.sub_key);
  SetDeviceButtons(input, {confirm, cancel, sub, false});
  ReplayButtons played;
  GetInputReplay().PlayFrame(played);
  // The record carries held states only; Poll works out presses, hold counts and repeats from them
  // as for live input.
  input.direction_held = {played.up, played.down, played.left, played.right};
  input.buttons_held = {played.confirm, played.cancel, played.sub, played.fourth};
}

// Which of two held opposite directions was pressed last.
void UpdatePairChoice(std::array<uint8_t, 2>& choice, bool first_held, bool first_pressed, bool second_held,
                      bool second_pressed) {
  // With left held, pressing right gives {0, 1}, and releasing right gives {1, 0} again because
  // left is still down. When both are pressed in the same poll the second wins, as its test comes
  // later. With neither held both entries are 0.
  if (first_pressed) choice = {1, 0};
  if (!first_held) {
    choice[0] = 0;
    if (second_held) choice[1] = 1;
  }
  if (second_pressed) choice = {0, 1};
  if (!second_held) {
    choice[1] = 0;
    if (first_held) choice[0] = 1;
  }
}

void UpdateDirections(InputState& input) {
  PollMemories& memory = Memories();
  const auto& held = input.direction_held;
  std::array<bool, 4> pressed{};
  for (size_t d = 0; d < 4; ++d) pressed[d] = held[d] != 0 && memory.directions[d] == 0;

  UpdatePairChoice(input.vertical_choice, held[kInputUp] != 0, pressed[kInputUp], held[kInputDown] != 0,
                   pressed[kInputDown]);
  UpdatePairChoice(input.horizontal_choice, held[kInputLeft] != 0, pressed[kInputLeft], held[kInputRight] != 0,
                   pressed[kInputRight]);
  const bool left = input.horizontal_choice[0] != 0;
  const bool right = input.horizontal_choice[1] != 0;
  // Keypad digits: up with left is 7, down with right is 3. Each pair is already settled, so
  // pressing right while left is held moves right instead of cancelling out.
  if (input.vertical_choice[0] != 0) {
    input.direction8 = left ? 7 : right ? 9 : 8;
  } else if (input.vertical_choice[1] != 0) {
    input.direction8 = left ? 1 : right ? 3 : 2;
  } else {
    input.direction8 = left ? 4 : right ? 6 : 0;
  }
  input.vertical = input.vertical_choice[0] != 0 ? 8 : input.vertical_choice[1] != 0 ? 2 : 0;
  input.horizontal = left ? 4 : right ? 6 : 0;

  // Any change of direction restarts the repeat delay, such as 8 to 9, not only a full release.
  if (input.direction8 == 0 || input.direction8 != memory.direction8) {
    memory.repeat_counter = 0;
  } else {
    ++memory.repeat_counter;
  }

  // The four-way choice: the direction pressed last among those held.
  static constexpr int kFallbacks[4][3] = {{kInputDown, kInputLeft, kInputRight},
                                           {kInputUp, kInputLeft, kInputRight},
                                           {kInputRight, kInputUp, kInputDown},
                                           {kInputLeft, kInputUp, kInputDown}};
  // At most one entry is set. With right held, pressing up selects up; releasing up clears it, and
  // the fallbacks then try down, left and right and find right. The opposite direction is tried
  // first. Of two directions pressed in one poll, the later in the order up, down, left, right
  // wins.
  auto& four = input.four_way_choice;
  for (size_t d = 0; d < 4; ++d) {
    if (pressed[d]) {
      four.fill(0);
      four[d] = 1;
    } else if (held[d] == 0) {
      four[d] = 0;
      if (std::none_of(four.begin(), four.end(), [](uint8_t f) { return f != 0; })) {
        for (int other : kFallbacks[d]) {
          if (held[static_cast<size_t>(other)] != 0) {
            four[static_cast<size_t>(other)] = 1;
            break;
          }
        }
      }
    }
  }
  input.direction4 = 0;
  for (size_t d = 0; d < 4; ++d) {
    if (four[d] != 0) input.direction4 = kDirectionCodes[d];
  }

  input.direction4_pressed = 0;
  for (size_t d = 0; d < 4; ++d) {
    input.direction_pressed[d] = Flag(pressed[d]);
    if (pressed[d]) input.direction4_pressed = kDirectionCodes[d];
  }
  // Letting go of one part of a diagonal is a change too: from 7 to 8 gives 8. Letting go of
  // everything gives 0.
  input.direction8_changed = input.direction8 != memory.direction8 ? input.direction8 : 0;
  input.direction4_pressed_or_repeat = input.direction4_pressed;
  input.direction8_changed_or_repeat = input.direction8_changed;
  // A press counts only when it won its pair: up and down pressed together report down alone.
  const bool vertical_pressed = (input.vertical == 8 && pressed[kInputUp]) || (input.vertical == 2 && pressed[kInputDown]);
  const bool horizontal_pressed =
      (input.horizontal == 4 && pressed[kInputLeft]) || (input.horizontal == 6 && pressed[kInputRight]);
  input.vertical_pressed = vertical_pressed ? input.vertical : 0;
  input.horizontal_pressed = horizontal_pressed ? input.horizontal : 0;
  input.vertical_pressed_or_repeat = input.vertical_pressed;
  input.horizontal_pressed_or_repeat = input.horizontal_pressed;

  // Key repeat, counted in frames of the game's step (a step of 0 counts as 1).
  const SystemState& system = GetSystemState();
  const int32_t step = FrameStepAtLeastOne();
  // A delay of 15 and an interval of 4 with a step of 2 give 7 and 2, so repeats fall at counts 7,
  // 9, 11 and on. The lower limit of 1 keeps Repeats from dividing by 0.
  const int32_t first = std::max(system.key_repeat_delay / step, 1);
  const int32_t next = std::max(system.key_repeat_interval / step, 1);
  // The hold counts are already 1 in the poll of the press, while the direction counter is still
  // 0. With first at 10, a button repeats in its tenth held poll and a direction in its eleventh.
  input.confirm_repeat = Flag(Repeats(input.confirm_hold_count, first, next));
  input.cancel_repeat = Flag(Repeats(input.cancel_hold_count, first, next));
  // Never true without a direction, since the counter then stays at 0 and first is at least 1.
  if (Repeats(memory.repeat_counter, first, next)) {
    input.direction4_pressed_or_repeat = input.direction4;
    input.direction8_changed_or_repeat = input.direction8;
    input.vertical_pressed_or_repeat = input.vertical;
    input.horizontal_pressed_or_repeat = input.horizontal;
  }

  // Stored last: the press, change and repeat tests above all compare with the previous poll's
  // values.
  memory.direction8 = input.direction8;
  memory.directions = input.direction_held;
}

void UpdateFunctionKeys(InputState& input, bool active) {
  PollMemories& memory = Memories();
  for (size_t k = 0; k < kFunctionKeyCount; ++k) {
    const uint8_t held = Flag(active && input.key_states[static_cast<size_t>(kFunctionScanCodes[k])] == 1);
    // Must come before PressedAgainst overwrites the memory. Losing the window's focus while F10
    // is down also counts as its release.
    if (k == kF10) input.f10_released = Flag(memory.function_keys[k] != 0 && held == 0);
    input.function_held[k] = held;
    input.function_pressed[k] = PressedAgainst(held, memory.function_keys[k]);
  }
}

// Poll ends with this, so simulated input lasts for one poll and has to be set again before the
// next to stay held.
void ClearSimulatedInput(InputState& input) {
  input.simulated_buttons.fill(0);
  input.simulated_keys.fill(0);
  input.simulated_mouse.fill(0);
  input.simulated_wheel_set = 0;
  // A marker value is used because 0 is a valid coordinate.
  input.simulated_mouse_x = kNoSimulatedValue;
  input.simulated_mouse_y = kNoSimulatedValue;
  input.simulated_wheel = kNoSimulatedValue;
  input.simulated_input_set = 0;
}

void ReportOutOfRange(bool keyboard) {
  // Outside test play a code out of range is dropped without a message.
  if (!TestPlayRunning()) return;
  GetDataServices().ReportError(keyboard ? MessageCatalog::TextUtf8("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました")
                                          : MessageCatalog::TextUtf8("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"),
                                 std::string(), std::string());
}

// The catalogue name of pad button 1 to 15.
std::string PadButtonName(int button) {
  switch (button) {
    case 1: return MessageCatalog::TextUtf8("ボタン1");
    case 2: return MessageCatalog::TextUtf8("ボタン2");
    case 3: return MessageCatalog::TextUtf8("ボタン3");
    case 4: return MessageCatalog::TextUtf8("ボタン4");
    case 5: return MessageCatalog::TextUtf8("ボタン5");
    case 6: return MessageCatalog::TextUtf8("ボタン6");
    case 7: return MessageCatalog::TextUtf8("ボタン7");
    case 8: return MessageCatalog::TextUtf8("ボタン8");
    case 9: return MessageCatalog::TextUtf8("ボタン9");
    case 10: return MessageCatalog::TextUtf8("ボタン10");
    case 11: return MessageCatalog::TextUtf8("ボタン11");
    case 12: return MessageCatalog::TextUtf8("ボタン12");
    case 13: return MessageCatalog::TextUtf8("ボタン13");
    case 14: return MessageCatalog::TextUtf8("ボタン14");
    case 15: return MessageCatalog::TextUtf8("ボタン15");
    // Not reached through InputCodeName: it returns early on code 0, and GetKeyAssignment
    // otherwise yields only buttons 1 to 15.
    default: return std::string();
  }
}

}  // namespace input_poll_detail

InputState::InputState() {
  // A gate of 0 blocks its input, so all of them start open, as they are after ResetInputState.
  key_allowed.fill(1);
  button_allowed.fill(1);
  player_may_use.fill(1);
}

// Presses, hold counts and repeats are measured in calls, not in time. An extra call within a
// frame therefore turns a fresh press into a plain hold before the game has seen it.
void InputState::Poll() {
  using namespace input_poll_detail;
  // Once a replay has ended the record stays as the last poll left it, pending simulated input
  // included, until the replay mode is left.
  if (ReplayMode != 0 && ReplayEnded != 0) return;
  PollMemories& memory = Memories();
  InputDevices& devices = GetInputDevices();
  direction_held.fill(0);
  // A replay does not run ReadModifiers or ReadDeviceButtons, so a Ctrl, Shift or Escape held when
  // it began would otherwise stay held throughout.
  ctrl_held = shift_held = 0;
  esc_held = 0;
  const bool active = devices.WindowActive() != 0;
  if (!memory.polled_once) {
    memory.polled_once = true;
    devices.SetPadDeadZone(kPadOne, kPadDeadZone);
  }
  const bool pad_live = active && pad_allowed != 0;
  int xinput = -1;
  ReadPad(*this, devices, pad_live, xinput);

  previous_key_states = key_states;
  key_states.fill(0);
  // The raw keys are read whatever the window's state, for the Windows key; key_states stays empty
  // while the window is inactive.
  devices.AllKeyStates(raw_key_states);
  if (active) devices.AllKeyStates(key_states);
  ReadSticksAndHat(*this, devices, pad_live, xinput);
  for (size_t i = 0; i < key_states.size(); ++i) {
    // Simulated keys pass both a blocked key and an inactive window.
    key_states[i] = Flag((key_states[i] != 0 && key_allowed[i] != 0) || simulated_keys[i] != 0);
  }
  // Copied now because the end of this poll clears the simulated keys.
  simulated_enter = simulated_keys[28];
  direction8 = 0;
  direction4 = 0;

  if (ReplayMode == 0) {
    // RecordFrame comes last because it stores the held directions and buttons the calls before it
    // fill in. ReadMouse must precede ReadDeviceButtons, which moves on the window's activity
    // history.
    ReadDirections(*this, active);
    ReadMouse(*this, devices, active);
    ReadModifiers(*this, active);
    ReadDeviceButtons(*this, active);
    RecordFrame(*this);
  } else {
    PlayReplayFrame(*this);
    // A replay records no mouse: the live mouse does not reach the game while it plays, and a
    // click left from before (the one that started the replay, say) is not pressed at every poll.
    mouse_held.fill(0);
    mouse_pressed.fill(0);
  }

  // Taken from buttons_held, not from the devices, so that played buttons give presses too.
  for (size_t b = 0; b < 4; ++b) buttons_pressed[b] = PressedAgainst(buttons_held[b], memory.buttons[b]);
  // Updated before UpdateDirections, which derives the confirm and cancel repeats from these
  // counts.
  confirm_hold_count = buttons_held[kButtonConfirm] != 0 ? confirm_hold_count + 1 : 0;
  cancel_hold_count = buttons_held[kButtonCancel] != 0 ? cancel_hold_count + 1 : 0;
  UpdateDirections(*this);
  UpdateFunctionKeys(*this, active);
  ClearSimulatedInput(*this);
}

InputState& GetInputState() {
  static InputState state;
  return state;
}

// Leaves the poll memories alone, so a button held across the reset does not count as pressed
// again. All gates are opened and pending simulated input is dropped.
void ResetInputState() {
  InputState& input = GetInputState();
  input.wheel = 0;
  input.mouse_dx = input.mouse_dy = 0;
  input.last_mouse_x = input.last_mouse_y = 0;
  input.confirm_repeat = input.cancel_repeat = 0;
  input.confirm_hold_count = input.cancel_hold_count = 0;
  input.vertical_choice.fill(0);
  input.horizontal_choice.fill(0);
  input.key_states.fill(0);
  input.previous_key_states.fill(0);
  input.screenshot_held = input.screenshot_pressed = 0;
  input.pad_bits = 0;
  input_poll_detail::ClearSimulatedInput(input);
  input.esc_held = input.esc_pressed = 0;
  input.key_allowed.fill(1);
  input.button_allowed.fill(1);
  input.player_may_use.fill(1);
  input.mouse_allowed = input.pad_allowed = 1;
  // After a reset the hat counts at once, without first having to read centred.
  input.hat_trusted = 1;
  input.hat_raw = input.hat_last_cardinal = input.hat_four_way = kHatCentred;
  input.stick_x = input.stick_y = 0;
  input.right_stick_x = input.right_stick_y = 0;
  input.left_trigger = 0;
  input.z_axis = 0;
}

// After this, whatever is still held counts as newly pressed at the next poll, and live wheel
// turns are dropped until two active polls have passed.
void ResetInputPollMemories() { input_poll_detail::Memories() = input_poll_detail::PollMemories{}; }

std::string InputCodeName(int action, bool keyboard) {
  // Actions 0, 1 and 2 are confirm, cancel and sub; any other number has no name.
  if (action < 0 || action > 2) return std::string();
  if (keyboard) {
    // A code outside the keyboard's range (a save may hold any) names no key.
    const int code = SystemState::GetKeyAssignment(action, true);
    return KeyName(code >= kKeyCodeBase && code <= kKeyCodeBase + 255 ? code - kKeyCodeBase : -1);
  }
  const int code = SystemState::GetKeyAssignment(action, false);
  // 0 stands for a pad value that matches none of the fifteen buttons.
  if (code == 0) return std::string();
  return input_poll_detail::PadButtonName(code - kPadCodeBase);
}

void SystemState::SetKeyAssignment(int code, int action, bool keyboard, SystemState* state) {
  SystemState& target = state != nullptr ? *state : GetSystemState();
  int32_t value = code;
  if (keyboard) {
    if (code < 100 || code > 355) return input_poll_detail::ReportOutOfRange(true);
  } else {
    if (code < 301 || code > 320) return input_poll_detail::ReportOutOfRange(false);
    // Code 301 gives 0x10, button 1, and each following code the next bit up. Codes 318 and 319
    // give the same bits as 307 and 310, so GetKeyAssignment reads them back as buttons 7 and 10.
    value = code == 318 ? 0x400 : code == 319 ? 0x2000 : code == 320 ? (1 << 22) : (0x10 << (code - 301));
  }
  if (action < 0 || action > 2) return;
  KeyAssignments& keys = target.keys;
  // Keyboard and pad assignments are swapped separately. With confirm on A and cancel on B, giving
  // A to cancel first moves B to confirm and then stores A, so the two stay distinct. The target's
  // old value must still be in place during the three tests, hence the store at the end.
  int32_t* a[3] = {keyboard ? &keys.confirm_key : &keys.confirm_pad, keyboard ? &keys.cancel_key : &keys.cancel_pad,
                   keyboard ? &keys.sub_key : &keys.sub_pad};
  // An action that already has the value takes the target action's old one.
  if (*a[0] == value && action != 0) *a[0] = action == 1 ? *a[1] : *a[2];
  if (*a[1] == value && action != 1) *a[1] = action == 0 ? *a[0] : *a[2];
  if (*a[2] == value && action != 2) *a[2] = action == 0 ? *a[0] : *a[1];
  *a[action] = value;
}

int SystemState::GetKeyAssignment(int action, bool keyboard, const SystemState* state) {
  const SystemState& source = state != nullptr ? *state : GetSystemState();
  if (action < 0 || action > 2) return 0;
  const KeyAssignments& keys = source.keys;
  // The stored key code is returned unchecked, so callers must test its range as InputCodeName
  // does.
  if (keyboard) return action == 0 ? keys.confirm_key : action == 1 ? keys.cancel_key : keys.sub_key;
  const int32_t bit = action == 0 ? keys.confirm_pad : action == 1 ? keys.cancel_pad : keys.sub_pad;
  // Looks for an exact match with a single bit from 0x10 to 0x40000.
  for (int k = 0; k < 15; ++k) {
    if (bit == (0x10 << k)) return kPadCodeBase + 1 + k;
  }
  // Reached for 0, for several bits at once and for higher bits, such as those that codes 316, 317
  // and 320 store.
  return 0;
}

}  // namespace engine
