/*
 * Fills the function table from GetInputModule, and one neighbour hook, with the input functions,
 * so that callers reach them through pointers. Small adapters reorder or convert arguments where
 * the table's form differs from the input front's. Installing only stores pointers and starts no
 * device.
 */
#include "media/core/neighbour_hooks.h"
#include "media/input/input.h"
#include "media/input/input_state.h"
#include "media/input/key_input.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"

namespace ZiDiv {

namespace input_module_detail {

int MouseClick(int x, int y, int button) { return AppendMouseClickLog(button, x, y); }

// Turns `pressed` into the log's type, 0 for a press and 1 for a release, and marks the event as
// real.
int MouseButton(int x, int y, int button, int pressed) {
  return AppendMouseButtonLog(button, x, y, pressed != 0 ? 0 : 1, 0);
}

int Touch(const TouchFrame* given) {
  TouchInputFrame frame{};
  frame.time = static_cast<uint64_t>(given->time);
  // Extra points are cut off here; a negative count skips the loop and StoreTouchInput raises it
  // to 0.
  frame.count = given->count < kTouchPointsPerFrame ? given->count : kTouchPointsPerFrame;
  for (int i = 0; i < frame.count; ++i) {
    // The point's time is the frame's, in milliseconds.
    frame.points[i] = {0, given->points[i].id, given->points[i].x, given->points[i].y,
                       static_cast<int32_t>(given->time / 1000), {}};
  }
  return StoreTouchInput(frame);
}

int F10(int held) { return held != 0 ? SetF10HeldFlag() : ClearF10HeldFlag(); }
int MessageKey(int held) { return held != 0 ? SetMessageKeyFlag() : ClearMessageKeyFlag(); }

}  // namespace input_module_detail

// Entries set here replace what the table held before.
void InstallInputModule() {
  using namespace input_module_detail;
  InputModule& m = GetInputModule();
  m.initialize_input_system = InitializeInputSystem;
  m.terminate_input_system = TerminateInputSystem;
  m.initialize_input_char_buffer = InitializeInputCharBuffer;
  m.terminate_input_char_buffer = TerminateInputCharBuffer;
  m.push_input_char = PushInputChar;
  m.input_char_buffer_full = IsInputCharBufferFull;
  m.ime_open = GetImeOpen;
  m.ime_composing = GetImeComposing;
  m.append_mouse_click_log = MouseClick;
  m.append_mouse_button_log = MouseButton;
  m.store_touch_input = Touch;
  m.notify_activation = NotifyImeActivation;
  m.reacquire_devices = ReacquireDirectInputDevices;
  m.refresh_pad_vibration = RefreshPadVibration;
  m.reinitialize_joypads = ReinitializeJoypads;
  m.set_f10_held = F10;
  m.set_message_key = MessageKey;
  m.update_keyboard_state_guarded = UpdateKeyboardStateGuarded;
  m.update_pad_vibration = UpdatePadVibration;
  m.update_key_input_handles = UpdateKeyInputHandles;
  m.delete_key_input_handles = DeleteAllKeyInputHandles;
  m.process_ime_message = ProcessImeMessage;
  // RefreshImeState takes an argument, which this wrapper fixes at 1.
  m.apply_ime_use = [] { return RefreshImeState(1); };
  // This one goes into the neighbour hooks, not the module table.
  GetNeighbourHooks().check_any_input_hit = CheckAnyInputHit;
}

}  // namespace ZiDiv
