#pragma once
// InputState: the engine's per-frame picture of the player's input. Once per frame Poll reads
// the keyboard, pad 1 and the mouse through the input devices (engine/shell/input_devices.h),
// applies the permissions and the one-poll simulated input that event commands set, and merges
// them into held and newly pressed flags for four directions and four buttons, with eight-way
// and four-way direction codes and key repeat. Without a replay playing it records each frame
// into the input replay; while one plays the recorded values replace the live ones.
//
// Byte fields are 0 or 1; "pressed" means held now and not at the previous poll.
#include <array>
#include <cstdint>
#include <string>

#include "engine/shell/input_devices.h"

namespace engine {

class SystemState;

// Indexes of the four directions and of the buttons.
enum InputDirection { kInputUp = 0, kInputDown = 1, kInputLeft = 2, kInputRight = 3 };
enum InputButton { kButtonConfirm = 0, kButtonCancel = 1, kButtonSub = 2, kButtonFourth = 3 };
// Indexes of the seven simulated, allowed and player-may-use bytes.
enum InputGate {
  kGateConfirm = 0, kGateCancel = 1, kGateSub = 2,
  kGateUp = 3, kGateDown = 4, kGateLeft = 5, kGateRight = 6,
};
// Indexes of the mouse buttons (the simulated ones are left, middle, right: kSimulated*).
enum MouseButtonIndex { kMouseIndexLeft = 0, kMouseIndexRight = 1, kMouseIndexMiddle = 2 };
enum SimulatedMouseIndex { kSimulatedLeft = 0, kSimulatedMiddle = 1, kSimulatedRight = 2 };
// The function keys the poll follows.
enum FunctionKey { kF2 = 0, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12, kFunctionKeyCount };

inline constexpr int32_t kNoSimulatedValue = -1000;
inline constexpr int32_t kHatCentred = -1;

struct InputState {
  // The per-frame poll; see the file comment.
  void Poll();

  std::array<uint8_t, 3> previous_mouse_buttons{};
  std::array<uint8_t, 4> direction_held{};
  uint8_t ctrl_held = 0, shift_held = 0;
  uint8_t ctrl_pressed = 0, shift_pressed = 0;
  uint8_t alt_held = 0;
  std::array<uint8_t, 4> direction_pressed{};
  std::array<uint8_t, 2> vertical_choice{};    // up, down
  std::array<uint8_t, 2> horizontal_choice{};  // left, right
  std::array<uint8_t, 4> four_way_choice{};
  std::array<uint8_t, 3> mouse_held{};
  std::array<uint8_t, 3> mouse_pressed{};
  int32_t mouse_x = 0, mouse_y = 0;            // game pixels
  int32_t direction8 = 0;                      // keypad codes 8, 2, 4, 6, 7, 9, 1, 3; 0 none
  int32_t direction4 = 0;
  int32_t direction4_pressed = 0;
  int32_t direction4_pressed_or_repeat = 0;
  int32_t direction8_changed = 0;
  int32_t direction8_changed_or_repeat = 0;
  int32_t wheel = 0;
  int32_t mouse_dx = 0, mouse_dy = 0;
  int32_t vertical = 0;  // 8, 2 or 0
  int32_t vertical_pressed = 0;
  int32_t vertical_pressed_or_repeat = 0;
  int32_t horizontal = 0;  // 4, 6 or 0
  int32_t horizontal_pressed = 0;
  int32_t horizontal_pressed_or_repeat = 0;
  std::array<uint8_t, 4> device_buttons_held{};  // confirm, cancel, sub, fourth from the devices
  std::array<uint8_t, 4> device_buttons_pressed{};
  std::array<uint8_t, 4> buttons_held{};  // as the game sees them (devices or replay)
  std::array<uint8_t, 4> buttons_pressed{};
  std::array<uint8_t, kFunctionKeyCount> function_held{};
  std::array<uint8_t, kFunctionKeyCount> function_pressed{};
  uint8_t f10_released = 0;
  uint8_t screenshot_held = 0, screenshot_pressed = 0;
  int32_t last_mouse_x = 0, last_mouse_y = 0;
  int32_t raw_mouse_x = 0, raw_mouse_y = 0;
  std::array<uint8_t, 256> key_states{};           // keys after permissions and simulated keys
  std::array<uint8_t, 256> raw_key_states{};       // as the devices report them
  std::array<uint8_t, 256> previous_key_states{};  // key_states of the previous poll
  int32_t confirm_repeat = 0, cancel_repeat = 0;
  int32_t confirm_hold_count = 0, cancel_hold_count = 0;
  uint8_t enter_held = 0, enter_pressed = 0;
  uint32_t pad_bits = 0;  // pad 1's input bits; button n is 0x10 << (n - 1); triggers 0x4000, 0x8000
  std::array<uint8_t, 7> simulated_buttons{};  // InputGate order
  std::array<uint8_t, 256> simulated_keys{};
  std::array<uint8_t, 3> simulated_mouse{};    // SimulatedMouseIndex order
  uint8_t simulated_wheel_set = 0;
  int32_t simulated_mouse_x = kNoSimulatedValue;
  int32_t simulated_mouse_y = kNoSimulatedValue;
  int32_t simulated_wheel = kNoSimulatedValue;
  uint8_t simulated_input_set = 0;
  std::array<uint8_t, 256> key_allowed{};
  std::array<uint8_t, 7> button_allowed{};  // InputGate order; gate the held flags
  std::array<uint8_t, 7> player_may_use{};  // InputGate order; read by the player control
  uint8_t mouse_allowed = 1, pad_allowed = 1;
  uint8_t esc_held = 0, esc_pressed = 0;
  // The string-input box's cancel trigger and direct-confirm flag (this poll).
  uint8_t string_input_cancel = 0, string_input_confirm = 0;
  uint8_t hat_trusted = 1;
  uint8_t windows_key_held = 0, windows_key_pressed = 0;
  PadDirectState pad_state;
  PadXState pad_xstate;
  uint8_t simulated_enter = 0;
  int32_t hat_raw = kHatCentred, hat_last_cardinal = kHatCentred, hat_four_way = kHatCentred;
  int32_t stick_x = 0, stick_y = 0;
  int32_t right_stick_x = 0, right_stick_y = 0;
  int32_t left_trigger = 0, right_trigger = 0;  // 0 to 255; -1 without an XInput pad
  int32_t z_axis = 0;

  InputState();
};

// The live record of the program.
InputState& GetInputState();

// What each pass of the restart loop does to the live record (the previous-poll memories kept
// outside it survive).
void ResetInputState();

// Forgets the previous-poll memories and the first-poll flag (tests start from a fresh program).
void ResetInputPollMemories();

// The display name of the live assignment of action 0 (confirm), 1 (cancel) or 2 (sub): the key
// name of a keyboard code, the catalogue text of "ボタンn" for a pad bit of button n (1 to 15),
// an empty text for any other action or bit.
std::string InputCodeName(int action, bool keyboard);

}  // namespace engine
