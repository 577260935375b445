/*
 * Starts the input system before each test and stops it after, with SDL devices and events made by
 * the test itself. SetUp saves the window state and TearDown puts it back last, once the devices
 * are gone. Attached pads are kept in two parallel lists, one of open joysticks and one of SDL
 * device indices.
 */
#include "tests/media/input/input_fixture.h"

#include <cstdlib>

#include "media/core/log.h"
#include "media/input/input.h"
#include "media/window/library_init.h"
#include "platform/input/sdl_input.h"

namespace input_fixture {

std::vector<std::pair<int, int>>& InputTest::Rumbles() {
  // One list for the whole process, since the rumble callback gets no fixture; SetUp empties it
  // for each test.
  static std::vector<std::pair<int, int>> rumbles;
  return rumbles;
}

void InputTest::SetUp() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
  ZiDiv::SetLogFileEnabled(0);
  saved_window_ = ZiDiv::GetWindowSystemState();
  // The system's code as the library's start sets it.
  ZiDiv::GetWindowSystemState().os_version_code = ZiDiv::kOsVersionCodeLinux;
  Rumbles().clear();
  ZiDiv::SetUseDirectInput(1);
  ASSERT_EQ(ZiDiv::InitializeInputSystem(), 0);
}

void InputTest::TearDown() {
  ZiDiv::TerminateInputSystem();
  for (SDL_Joystick* joystick : opened_) SDL_JoystickClose(joystick);
  // Last attached goes first: SDL renumbers the devices after a removed one, so with 0 and 1
  // attached, removing 0 first would leave index 1 stale.
  for (auto it = attached_.rbegin(); it != attached_.rend(); ++it) SDL_JoystickDetachVirtual(*it);
  opened_.clear();
  attached_.clear();
  platform_input::ReleaseAllKeys();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ZiDiv::GetWindowSystemState() = saved_window_;
}

void InputTest::Restart(int direct) {
  ZiDiv::TerminateInputSystem();
  ZiDiv::SetUseDirectInput(direct);
  ASSERT_EQ(ZiDiv::InitializeInputSystem(), 0);
}

void InputTest::PushKey(SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  // SDL returns 1 when the event was queued, 0 when a filter dropped it and a negative value on
  // error.
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void InputTest::PushMouseButton(uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

namespace {

int RecordRumble(void*, Uint16 low, Uint16 high) {
  InputTest::Rumbles().push_back({low, high});
  return 0;
}

}  // namespace

int InputTest::AttachController() {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Virtual Controller";
  desc.Rumble = RecordRumble;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  EXPECT_GE(index, 0) << SDL_GetError();
  attached_.push_back(index);
  opened_.push_back(SDL_JoystickOpen(index));
  // The position in opened_, as Opened() takes it: 0 for a test's first device, whatever index SDL
  // gave.
  return static_cast<int>(opened_.size()) - 1;
}

int InputTest::AttachJoystick(int axes, int buttons, int hats) {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, axes, buttons, hats);
  EXPECT_GE(index, 0) << SDL_GetError();
  attached_.push_back(index);
  opened_.push_back(SDL_JoystickOpen(index));
  return static_cast<int>(opened_.size()) - 1;
}

void InputTest::NextTick() {
  Uint32 start = SDL_GetTicks();
  while (SDL_GetTicks() == start) SDL_Delay(1);
  // One more millisecond beyond the change of tick: from 100, the loop ends at 101 or later and
  // this waits on.
  SDL_Delay(1);
}

}  // namespace input_fixture
