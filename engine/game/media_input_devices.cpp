/*
 * Answers the engine's input questions by calling the media layer and converting its structures
 * and integer types into the engine's own. The object holds no data, so each question goes to the
 * media layer anew.
 */
#include "engine/game/media_input_devices.h"

#include <algorithm>

#include "media/input/input.h"
#include "media/window/main_window.h"

namespace engine {

int MediaInputDevices::WindowActive() { return ZiDiv::GetWindowActiveFlag(); }

void MediaInputDevices::SetPadDeadZone(int pad, double fraction) { ZiDiv::SetPadDeadZone(pad, fraction); }

uint32_t MediaInputDevices::PadInputBits(int pad) {
  return static_cast<uint32_t>(ZiDiv::GetPadInputBits(pad));
}

void MediaInputDevices::PadDirectInputState(int pad, PadDirectState& out) {
  // Starts from default values, so a field the call below leaves unwritten is copied as a default
  // and not as stray memory.
  ZiDiv::PadInputState state{};
  ZiDiv::GetPadDirectInputState(pad, &state);
  out.x = state.x;
  out.y = state.y;
  out.z = state.z;
  out.rx = state.rx;
  out.ry = state.ry;
  out.rz = state.rz;
  // The source array sets how many elements are copied, so the engine's arrays must be at least as
  // long as the media layer's.
  std::copy(std::begin(state.sliders), std::end(state.sliders), out.sliders.begin());
  std::copy(std::begin(state.pov), std::end(state.pov), out.hats.begin());
  std::copy(std::begin(state.buttons), std::end(state.buttons), out.buttons.begin());
}

int MediaInputDevices::PadXInputState(int pad, PadXState& out) {
  ZiDiv::PadXInputState state{};
  // The result is held until the copying is done, so out is overwritten on failure too and callers
  // must go by the returned value.
  int result = ZiDiv::GetPadXInputState(pad, &state);
  std::copy(std::begin(state.buttons), std::end(state.buttons), out.buttons.begin());
  out.left_trigger = state.left_trigger;
  out.right_trigger = state.right_trigger;
  out.thumb_lx = state.thumb_lx;
  out.thumb_ly = state.thumb_ly;
  out.thumb_rx = state.thumb_rx;
  out.thumb_ry = state.thumb_ry;
  return result;
}

void MediaInputDevices::AllKeyStates(std::array<uint8_t, 256>& out) { ZiDiv::GetAllKeyStates(out.data()); }

void MediaInputDevices::MousePosition(int32_t& x, int32_t& y) {
  // The media call writes through int pointers, so plain int locals take the values before they go
  // into the int32_t references.
  int px = 0, py = 0;
  ZiDiv::GetMousePosition(&px, &py);
  x = px;
  y = py;
}

int MediaInputDevices::MouseButtons() { return ZiDiv::GetMouseButtons(); }

int MediaInputDevices::MouseWheelDelta() { return ZiDiv::GetMouseWheelDelta(1); }

int MediaInputDevices::MouseCursorVisible() { return ZiDiv::GetMouseCursorVisible(); }

void MediaInputDevices::SetMouseCursorVisible(int visible) { ZiDiv::SetMouseCursorVisible(visible); }

void PrepareMediaInput() {
  ZiDiv::InstallInputModule();
  ZiDiv::SetUseDirectInput(1);
}

}  // namespace engine
