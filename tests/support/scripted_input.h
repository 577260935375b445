#pragma once
// Scripted input devices for the input poll: each poll reads the frame held in `now`, which a
// test sets before polling (or takes frame by frame from a script). Installed as the engine's
// input devices for the lifetime of the object. Header-only: tests_support does not link the
// engine.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/shell/input_devices.h"
#include "engine/data/engine_services.h"

namespace testsupport {

struct InputFrame {
  int active = 1;
  std::vector<int> keys;  // scan codes held
  uint32_t pad_bits = 0;
  engine::PadDirectState pad;
  int xinput = -1;  // 0: pad 1 is an XInput pad with the state x
  engine::PadXState x;
  int32_t mouse_x = 0, mouse_y = 0;
  int mouse_buttons = 0;
  int wheel = 0;

  InputFrame& Keys(std::initializer_list<int> scan_codes) {
    keys = scan_codes;
    return *this;
  }
  InputFrame& Hat(int32_t hundredths) {
    pad.hats[0] = static_cast<uint32_t>(hundredths);
    return *this;
  }
};

class ScriptedInputDevices final : public engine::InputDevices {
 public:
  ScriptedInputDevices() : saved_(engine::Services().input_devices) { engine::Services().input_devices = this; }
  ~ScriptedInputDevices() override { engine::Services().input_devices = saved_; }
  ScriptedInputDevices(const ScriptedInputDevices&) = delete;
  ScriptedInputDevices& operator=(const ScriptedInputDevices&) = delete;

  // Read once at the start of every poll.
  int WindowActive() override {
    ++polls;
    return now.active;
  }
  void SetPadDeadZone(int pad, double fraction) override {
    dead_zone_pad = pad;
    dead_zone = fraction;
    ++dead_zone_calls;
  }
  uint32_t PadInputBits(int pad) override {
    pad_bits_pad = pad;
    return now.pad_bits;
  }
  void PadDirectInputState(int, engine::PadDirectState& out) override { out = now.pad; }
  int PadXInputState(int, engine::PadXState& out) override {
    out = now.x;
    return now.xinput;
  }
  void AllKeyStates(std::array<uint8_t, 256>& out) override {
    out.fill(0);
    for (int key : now.keys) out[static_cast<size_t>(key)] = 1;
  }
  void MousePosition(int32_t& x, int32_t& y) override {
    x = now.mouse_x;
    y = now.mouse_y;
  }
  int MouseButtons() override { return now.mouse_buttons; }
  int MouseWheelDelta() override { return now.wheel; }
  int MouseCursorVisible() override { return cursor_visible; }
  void SetMouseCursorVisible(int visible) override {
    cursor_visible = visible;
    cursor_calls.push_back(visible);
  }

  InputFrame now;
  int polls = 0;
  int cursor_visible = 1;
  std::vector<int> cursor_calls;
  int dead_zone_calls = 0;
  int dead_zone_pad = 0;
  double dead_zone = 0;
  int pad_bits_pad = 0;

 private:
  engine::InputDevices* saved_;
};

}  // namespace testsupport
