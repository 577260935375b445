#pragma once
// Input read headless: the input system started without a library, keys and mouse buttons from
// events pushed into SDL's queue, pads from SDL's virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "media/window/window_state.h"

namespace input_fixture {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts again with the given key mode (1: device scan codes, 0: the key-state table).
  void Restart(int direct);
  static void PushKey(SDL_Scancode scancode, bool down);
  static void PushMouseButton(uint8_t button, bool down);

  // A virtual controller (four-player layout) or a joystick with `hats` hats; its device index.
  int AttachController();
  int AttachJoystick(int axes, int buttons, int hats);
  // The opened virtual device that AttachController or AttachJoystick made.
  SDL_Joystick* Opened(int which) { return opened_[static_cast<size_t>(which)]; }
  // Waits for the next millisecond, so that the next read polls the pads again.
  static void NextTick();


 public:
  // Rumble requests the virtual controllers received: (low, high) per call.
  static std::vector<std::pair<int, int>>& Rumbles();

 private:
  std::vector<SDL_Joystick*> opened_;
  std::vector<int> attached_;
  ZiDiv::WindowSystemState saved_window_;
};

}  // namespace input_fixture
