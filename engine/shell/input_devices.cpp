#include "engine/shell/input_devices.h"

#include "engine/data/engine_services.h"
#include "engine/shell/shell_globals.h"

namespace engine {
namespace input_devices_detail {

// No window, no keys, no pad, no mouse.
class IdleInputDevices final : public InputDevices {
 public:
  int WindowActive() override { return 0; }
  void SetPadDeadZone(int, double) override {}
  uint32_t PadInputBits(int) override { return 0; }
  void PadDirectInputState(int, PadDirectState& out) override { out = PadDirectState{}; }
  int PadXInputState(int, PadXState& out) override {
    out = PadXState{};
    return -1;
  }
  void AllKeyStates(std::array<uint8_t, 256>& out) override { out.fill(0); }
  void MousePosition(int32_t& x, int32_t& y) override { x = y = 0; }
  int MouseButtons() override { return 0; }
  int MouseWheelDelta() override { return 0; }
  int MouseCursorVisible() override { return 1; }
  void SetMouseCursorVisible(int) override {}
};

}  // namespace input_devices_detail

InputDevices& GetInputDevices() {
  static input_devices_detail::IdleInputDevices idle;
  if (!ServicesInstalled()) return idle;
  InputDevices* devices = GetShellNeighbours().input_devices;
  return devices != nullptr ? *devices : idle;
}

}  // namespace engine
