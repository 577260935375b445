// The key-input command (basic keys, keyboard, pad buttons, mouse, pad sticks and direction pad,
// touch points), and the string-input box: its completion in the run loop, its cancel when the
// interpreter goes away, and its drawing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/data/database.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/key_input_operations.h"
#include "engine/data/text_helpers.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_codes.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "media/image/color_pack.h"

namespace engine {

namespace {

// Reads one input device for a key-input command, stores the result as a number in a variable, and
// settles and draws the string-input box. The command's flags word drives the reading: the low
// four bits pick the sub-kind, the next bits the keys to test and whether to wait, and bits 8 to
// 11 the device. CmdKeyInput either polls once or sets waitKeyInput, and WaitKeyInput then repeats
// the poll until a nonzero value arrives. The string box is tracked by stringInputHandle, and key
// polling pauses while it is shown.
constexpr int32_t kTestOk = 0x10;
constexpr int32_t kTestCancel = 0x20;
constexpr int32_t kTestSub = 0x40;
constexpr int32_t kWaitForInput = 0x80;
constexpr int32_t kWatchOneCode = 0x1000;

enum KeyInputKind { kBasic = 0, kKeyboard = 1, kPadButtons = 2, kMouse = 3, kPadAnalog = 4, kPadHat = 5, kTouch = 6 };


// The angle of (x, y) in tenths of a degree, clockwise from the right with y growing downward.
int32_t StickAngle(int32_t x, int32_t y) {
  // A centred stick has no angle. Without this return, atan2 of 0 and negative zero gives half a
  // turn, and the result would be 900, the same as straight down.
  if (x == 0 && y == 0) return 0;
  constexpr double kPi = 3.1415926535;
  // The angle is measured clockwise from up, then shifted by 2700 so that right becomes 0: (1000,
  // 0) gives 900, and 3600 % 3600 is 0, while (0, 1000) gives 1800, and 4500 % 3600 is 900. The
  // sum stays between 900 and 4500, so the remainder is never negative.
  const auto degrees = static_cast<int32_t>(std::atan2(static_cast<double>(x), -static_cast<double>(y)) * 1800 / kPi);
  return (2700 + degrees) % 3600;
}

int32_t StickLength(int32_t x, int32_t y) {
  // Each product is taken in double, so large readings can't overflow int32_t. The root is cut to
  // a whole number: (1000, 1000) gives 1414.
  return static_cast<int32_t>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

int32_t AnalogValue(const InputState& input, int32_t sub_kind) {
  switch (sub_kind) {
    case 1: return input.stick_y;
    case 2: return input.stick_x;
    case 3: return StickAngle(input.stick_x, input.stick_y);
    case 4: return StickLength(input.stick_x, input.stick_y);
    case 5: return input.right_stick_y;
    case 6: return input.right_stick_x;
    case 7: return StickAngle(input.right_stick_x, input.right_stick_y);
    case 8: return StickLength(input.right_stick_x, input.right_stick_y);
    case 9: return input.left_trigger * 1000 / 255;
    // Multiplying before dividing keeps the precision: a reading of 128 gives 501 and 255 gives
    // 1000.
    case 10: return input.right_trigger * 1000 / 255;
    case 11: return input.z_axis;
    default: return 0;
  }
}

int32_t HatValue(const InputState& input, int32_t sub_kind) {
  const int32_t angle = input.hat_raw;
  if (angle == kHatCentred) return 0;
  // Both ends of each range count, so a diagonal belongs to two directions: at 4500 both up and
  // right are true, and sub-kinds 3 and 6 answer 8 and 6.
  const bool up = angle <= 4500 || angle >= 31500;
  const bool down = angle >= 13500 && angle <= 22500;
  const bool left = angle >= 22500 && angle <= 31500;
  const bool right = angle >= 4500 && angle <= 13500;
  switch (sub_kind) {
    case 1:
      switch (input.hat_four_way) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    // Only exact multiples of 4500 have a code here, laid out like the digits of a numeric keypad;
    // an angle in between gives 0.
    case 2:
      switch (angle) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
      }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : (up ? 8 : 0);
    case 8: return left ? 4 : (right ? 6 : 0);
    default: return 0;
  }
}

int32_t MouseValue(const InputState& input, int32_t flags, bool waiting) {
  // A wait looks for new presses, while a single poll reports what is held down at that moment.
  const auto& buttons = waiting ? input.mouse_pressed : input.mouse_held;
  switch (flags & 0x0F) {
    case 0:
      if ((flags & kTestOk) != 0 && buttons[kMouseIndexLeft] != 0) return 20;
      if ((flags & kTestCancel) != 0 && buttons[kMouseIndexRight] != 0) return 21;
      if ((flags & kTestSub) != 0 && buttons[kMouseIndexMiddle] != 0) return 22;
      return 0;
    // The position ignores `waiting`. A coordinate of 0 counts as no input for WaitKeyInput, so a
    // wait goes on while the pointer is at 0.
    case 1: return input.mouse_x;
    case 2: return input.mouse_y;
    case 3: return input.wheel;
    default: return 0;
  }
}

int32_t TouchValue(int32_t index, int32_t sub_kind) {
  KeyInputOperations& keys = *GetEventNeighbours().key_input;
  int32_t x = 0, y = 0, id = 0;
  // A missing touch point gives -1, not 0, so it can be told from a point at coordinate 0. Being
  // nonzero, it also ends a wait.
  if (index < 0 || index >= keys.TouchPointCount() || !keys.TouchPoint(index, &x, &y, &id)) return -1;
  const int32_t scale = WindowScaleAtLeastOne();
  switch (sub_kind) {
    // Window pixels are brought back to unscaled ones and held inside the screen: at scale 2, an x
    // of 641 becomes 320.
    case 1: return std::clamp(x / scale, 0, ScreenWidth() / scale);
    case 2: return std::clamp(y / scale, 0, ScreenHeight() / scale);
    // The absolute value of INT32_MIN doesn't fit in int32_t, so that one id is mapped to
    // INT32_MAX.
    case 3: return id == INT32_MIN ? INT32_MAX : std::abs(id);
    default: return 0;
  }
}

// The basic keys. While waiting, the OK and cancel key modes (system values 59 and 60) let a
// held key's repeat count as a new press, and keep the directions out while the key is held.
int32_t BasicKeysValue(const InputState& input, int32_t flags, bool waiting) {
  const auto& buttons = waiting ? input.buttons_pressed : input.buttons_held;
  const std::array<int32_t, 2>& modes = GetSystemState().key_wait;
  bool directions_allowed = true;
  if ((flags & kTestOk) != 0) {
    // The keys are tested before any direction, so confirm and a direction together give 10, and
    // confirm wins over cancel.
    if (buttons[kButtonConfirm] != 0 || (waiting && modes[0] == 1 && input.confirm_repeat != 0)) return 10;
    if (waiting && modes[0] == 1 && input.buttons_held[kButtonConfirm] != 0) directions_allowed = false;
  }
  if ((flags & kTestCancel) != 0) {
    if (buttons[kButtonCancel] != 0 || (waiting && modes[1] == 1 && input.cancel_repeat != 0)) return 11;
    if (waiting && modes[1] == 1 && input.buttons_held[kButtonCancel] != 0) directions_allowed = false;
  }
  if ((flags & kTestSub) != 0 && buttons[kButtonSub] != 0) return 12;
  const int32_t sub_kind = flags & 0x0F;
  if (!waiting) {
    switch (sub_kind) {
      case 1: return input.direction4;
      case 2: return input.direction8;
      case 3: return input.direction_held[kInputUp] != 0 ? 8 : 0;
      case 4: return input.direction_held[kInputDown] != 0 ? 2 : 0;
      case 5: return input.direction_held[kInputLeft] != 0 ? 4 : 0;
      case 6: return input.direction_held[kInputRight] != 0 ? 6 : 0;
      case 7: return input.vertical;
      case 8: return input.horizontal;
      default: return 0;
    }
  }
  // One direction: its own trigger counts always; a held direction needs the four-way trigger.
  auto direction = [&](InputDirection which, int32_t code) {
    if (input.direction_pressed[which] != 0) return code;
    return directions_allowed && input.direction_held[which] != 0 && input.direction4_pressed != 0 ? code : 0;
  };
  switch (sub_kind) {
    // The combined kinds are silent while a held key blocks directions, unlike the single
    // directions above, whose own fresh press still gets through.
    case 1: return directions_allowed ? input.direction4_pressed : 0;
    case 2: return directions_allowed ? input.direction8_changed : 0;
    case 3: return direction(kInputUp, 8);
    case 4: return direction(kInputDown, 2);
    case 5: return direction(kInputLeft, 4);
    case 6: return direction(kInputRight, 6);
    case 7: return directions_allowed ? input.vertical_pressed : 0;
    case 8: return directions_allowed ? input.horizontal_pressed : 0;
    default: return 0;
  }
}

}  // namespace

void EventInterpreter::CmdKeyInput() {
  const EventCommand& command = *currentCommand;
  const int32_t flags = command.Argument(2);
  // Cleared first, so that a code watched by an earlier command can't carry over into this one.
  keyInputWatchedCode = 0;
  if ((flags & kWatchOneCode) != 0 && command.arguments.size() >= 4) keyInputWatchedCode = ValueOf(command.Argument(3));
  if ((flags & kWaitForInput) == 0) {
    WaitKeyInput();
    return;
  }
  // From here on WaitKeyInput looks for the command at line - 1, so `line` must have moved past
  // this command before the next poll.
  waitKeyInput = true;
  const InputState& input = GetInputState();
  switch ((flags >> 8) & 0x0F) {
    case kKeyboard:
      PollKeyboardKeyCode(1, 0, keyInputLastKey, keyInputWatchedCode, input);
      break;
    case kPadButtons:
      // Records the lowest-numbered pad button already down as the wait begins, for the later
      // polls to receive. Bit 4 is the first button: with only 0x40 set, n is 2 and the stored
      // code is kPadCodeBase + 3.
      keyInputLastButton = 0;
      for (int32_t n = 0; n <= 14; ++n) {
        if ((input.pad_bits & (0x10u << n)) != 0) {
          keyInputLastButton = kPadCodeBase + 1 + n;
          break;
        }
      }
      break;
    default:
      break;
  }
}

void EventInterpreter::WaitKeyInput() {
  const EventRunState& run = GetEventRunState();
  // The wait is only suspended here: waitKeyInput stays set and polling resumes once the load or
  // the string box is over.
  if (run.load_pending || run.string_input_shown) return;
  const std::vector<EventCommand>* list = RunningList();
  // For a command at index 7, a single poll runs while `line` is still 7, and a waiting poll runs
  // when it is 8.
  const int32_t at = waitKeyInput ? line - 1 : line;
  if (list == nullptr || at < 0 || static_cast<size_t>(at) >= list->size()) {
    waitKeyInput = false;  // the command has gone with its list
    return;
  }
  const EventCommand& command = (*list)[static_cast<size_t>(at)];
  const int32_t flags = command.Argument(2);
  const bool waiting = waitKeyInput;
  const InputState& input = GetInputState();
  int32_t value = 0;
  switch ((flags >> 8) & 0x0F) {
    case kBasic: value = BasicKeysValue(input, flags, waiting); break;
    case kKeyboard:
      value = PollKeyboardKeyCode(0, waiting ? 1 : 0, keyInputLastKey, keyInputWatchedCode, input);
      break;
    case kPadButtons:
      value = PollPadButtonCode(0, waiting ? 1 : 0, keyInputLastButton, keyInputWatchedCode, input);
      break;
    case kMouse: value = MouseValue(input, flags, waiting); break;
    case kPadAnalog: value = AnalogValue(input, flags & 0x0F); break;
    case kPadHat: value = HatValue(input, flags & 0x0F); break;
    case kTouch: value = TouchValue(ValueOf(command.Argument(3)), flags & 0x0F); break;
    default: break;
  }
  // A single poll stores even 0, whereas a wait leaves the variable untouched until there is
  // something to report.
  if (!waiting) {
    StoreValue(command.Argument(1), value);
  } else if (value != 0) {
    StoreValue(command.Argument(1), value);
    waitKeyInput = false;
  }
}

// Returns false while the box is still open and true once it has been settled either way. State 0
// means undecided, 1 accepted and 2 cancelled.
bool EventInterpreter::FinishStringInput() {
  KeyInputOperations& keys = *GetEventNeighbours().key_input;
  const InputState& input = GetInputState();
  const bool cancel_trigger = input.string_input_cancel != 0, direct_confirm = input.string_input_confirm != 0;
  // The box is decided at once by a direct confirm, or by the cancel trigger where a cancel is
  // allowed (always in games of editor version 2.02 and older).
  const bool at_once = direct_confirm || (cancel_trigger && (EditorVersion() <= 202 || stringInputNoCancel == 0));
  const int32_t state = at_once ? 1 : keys.State(stringInputHandle);
  if (state == 0) return false;
  EventRunState& run = GetEventRunState();
  run.string_input_shown = false;
  // A cancel trigger wins over a direct confirm that arrives with it. The target then gets
  // stringInputText as it stood, without the typed part.
  if (cancel_trigger || state == 2 || (!at_once && state != 1)) {
    // Cancelled, or a handle that no longer exists.
    keys.Delete(stringInputHandle);
    run.string_input_state = -1;
    stringInputHandle = 0;
    stringInputNoCancel = 0;
    StoreString(stringInputTarget, stringInputText);
    return true;
  }
  run.string_input_state = 0;
  // The text has to be fetched before the handle is deleted.
  std::string typed = keys.Text(stringInputHandle);
  keys.Delete(stringInputHandle);
  stringInputHandle = 0;
  // The typed \x01 bytes must go before backslashes are replaced, since the replacement itself
  // contains \x01. Afterwards a typed a\b is stored as a, \x01\x02\x01, b, appended to what
  // stringInputText already held.
  typed.erase(std::remove(typed.begin(), typed.end(), '\x01'), typed.end());
  stringInputText += ReplaceAll(typed, "\\", "\x01\x02\x01");
  StoreString(stringInputTarget, stringInputText);
  return true;
}

// Closes the box whatever its state, with the same outcome as a cancel in FinishStringInput: state
// -1 and the earlier text stored in the target.
void EventInterpreter::CancelStringInput() {
  EventRunState& run = GetEventRunState();
  run.string_input_shown = false;
  GetEventNeighbours().key_input->Delete(stringInputHandle);
  run.string_input_state = -1;
  stringInputHandle = 0;
  stringInputNoCancel = 0;
  StoreString(stringInputTarget, stringInputText);
}

void EventInterpreter::DrawStringInput() {
  // The box belongs to the innermost running interpreter, so the chain of children is followed to
  // its end; a handle of 0 there means nothing to draw.
  EventInterpreter* waiting = this;
  while (waiting->child) waiting = waiting->child.get();
  if (waiting->stringInputHandle == 0) return;
  Database& system = SystemDatabase();
  auto color = [&](int32_t data) -> uint64_t {
    // Negative database values are raised to 0 before the channels are packed into one colour.
    auto channel = [&](int32_t item) { return std::max(system.GetNumber(12, data, item), 0); };
    return ZiDiv::PackScreenColor(channel(0), channel(1), channel(2));
  };
  const uint64_t c10 = color(10), c11 = color(11), c12 = color(12);
  const uint64_t keep = kKeepKeyInputColor;
  KeyInputOperations& keys = *GetEventNeighbours().key_input;
  keys.SetColors({c10, c10, c11, c10, c12, c10, c12, 0, 0, 0, keep, keep, keep, keep, keep, keep, keep});
  static constexpr int32_t kFontTypes[] = {0, 34, 1, 35};
  const int32_t style = GetSystemState().string_input_value;
  // The style indexes the table, so style 1 selects font type 34; a value outside 0 to 3 leaves
  // the default font as it is.
  if (style >= 0 && style <= 3) GetShellGraphics().SetDefaultFontType(kFontTypes[style]);
  const int32_t scale = WindowScaleAtLeastOne();
  const SystemState& state = GetSystemState();
  // The stored pair is in unscaled pixels and is multiplied up to the window: 10 becomes 20 at
  // scale 2.
  keys.Draw(state.string_input_size[0] * scale, state.string_input_size[1] * scale, waiting->stringInputHandle);
}

}  // namespace engine
