#pragma once
// The input poll's devices read through the media layer's input.
#include "engine/shell/input_devices.h"

namespace engine {

class MediaInputDevices final : public InputDevices {
 public:
  int WindowActive() override;
  void SetPadDeadZone(int pad, double fraction) override;
  uint32_t PadInputBits(int pad) override;
  void PadDirectInputState(int pad, PadDirectState& out) override;
  int PadXInputState(int pad, PadXState& out) override;
  void AllKeyStates(std::array<uint8_t, 256>& out) override;
  void MousePosition(int32_t& x, int32_t& y) override;
  int MouseButtons() override;
  int MouseWheelDelta() override;
  int MouseCursorVisible() override;
  void SetMouseCursorVisible(int visible) override;
};

// Fills the media layer's input entries and asks for keys by their device scan codes, as the
// engine does before the media layer starts.
void PrepareMediaInput();

}  // namespace engine
