#pragma once
// The device reads of the input poll: keyboard, pad 1, mouse, the window's active flag and the
// mouse cursor. It is the input_devices member of the engine's services: the media layer's input
// once the media layer is in use, before that a named idle set on which nothing is ever held
// (engine/game). Tests install a scripted one.
#include <array>
#include <cstdint>

namespace engine {

// Pad 1, read alone: the media layer adds the keys of its keyboard-to-pad map only to a pad
// number that carries 0x1000, which the poll never passes (keys are read as keys).
inline constexpr int kPadOne = 1;

// A pad's state in the DirectInput form: six axes, two sliders, four hats (-1 centred, else
// hundredths of a degree) and 32 buttons.
struct PadDirectState {
  int32_t x = 0, y = 0, z = 0;
  int32_t rx = 0, ry = 0, rz = 0;
  std::array<int32_t, 2> sliders{};
  std::array<uint32_t, 4> hats{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::array<uint8_t, 32> buttons{};
};

// A pad's state in the XInput form.
struct PadXState {
  std::array<uint8_t, 16> buttons{};
  uint8_t left_trigger = 0, right_trigger = 0;
  int16_t thumb_lx = 0, thumb_ly = 0, thumb_rx = 0, thumb_ry = 0;
};

inline constexpr int kMouseLeft = 1;
inline constexpr int kMouseRight = 2;
inline constexpr int kMouseMiddle = 4;

class InputDevices {
 public:
  virtual ~InputDevices() = default;

  // Non-zero while the main window is the active one.
  virtual int WindowActive() = 0;
  virtual void SetPadDeadZone(int pad, double fraction) = 0;
  // The pad's button bits (button n is bit n + 3) and directions.
  virtual uint32_t PadInputBits(int pad) = 0;
  virtual void PadDirectInputState(int pad, PadDirectState& out) = 0;
  // 0 when the pad is an XInput pad and its state was copied, -1 otherwise.
  virtual int PadXInputState(int pad, PadXState& out) = 0;
  // 1 held, 0 not, by keyboard scan code.
  virtual void AllKeyStates(std::array<uint8_t, 256>& out) = 0;
  // The cursor in client coordinates of the main window.
  virtual void MousePosition(int32_t& x, int32_t& y) = 0;
  // kMouseLeft, kMouseRight and kMouseMiddle bits.
  virtual int MouseButtons() = 0;
  // The wheel's turn since the last call.
  virtual int MouseWheelDelta() = 0;
  virtual int MouseCursorVisible() = 0;
  virtual void SetMouseCursorVisible(int visible) = 0;
};

// The devices in use: the member of the installed services.
InputDevices& GetInputDevices();

}  // namespace engine
