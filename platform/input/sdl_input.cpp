/*
 * Tracks held keys and mouse buttons from SDL's events and reads game controllers and joysticks on
 * demand, all in the engine's own codes and bit layouts. An event watch records keys and buttons
 * as events enter SDL's queue, and the keyboard and mouse reads work from that record. Devices are
 * opened by EnumerateDevices, whose order gives the index the device reads take, so a new
 * enumeration or a close ends the old indexes. Starts and stops are counted: the first start sets
 * up SDL and the last stop takes it down.
 */
#include "platform/input/sdl_input.h"

#include <SDL.h>

#include <cstring>
#include <vector>

#include "platform/input/scancode_table.h"

namespace platform_input {
namespace sdl_input_detail {

// For a game controller both pointers are set, but the joystick belongs to the controller and must
// not be closed separately.
struct Device {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;
};

struct State {
  int start_count = 0;
  int subsystems = 0;  // the SDL parts this module started
  // Indexed by SDL scan code, not by the engine's key code; the translation happens when the table
  // is read.
  uint8_t held[SDL_NUM_SCANCODES] = {};
  int mouse = 0;
  // Buttons pressed since the last read: a click that came and went between two reads (a quick
  // click, or the one that activated the window while the game waited) is read once as held.
  int clicked = 0;
  // SDL tick of the last device update, which limits PollDevices to one update per millisecond.
  uint32_t last_poll = 0;
  std::vector<Device> devices;
};

State& Get() {
  static State state;
  return state;
}

int MouseBit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 8;
    case SDL_BUTTON_X2: return 16;
    // Mice with more buttons: the sixth to eighth.
    case 6: return 32;
    case 7: return 64;
    case 8: return 128;
    // An unknown button gives no bits, so the watch's set and clear leave the state as it was.
    default: return 0;
  }
}

int Watch(void*, SDL_Event* event) {
  State& state = Get();
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = event->key.keysym.scancode;
      // Repeated key-downs just store 1 again. The range test protects the array index.
      if (code >= 0 && code < SDL_NUM_SCANCODES) state.held[code] = event->type == SDL_KEYDOWN;
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      state.mouse |= MouseBit(event->button.button);
      // Not cleared by the release below; only ReadMouseButtons and ReleaseAllKeys reset it.
      state.clicked |= MouseBit(event->button.button);
      break;
    case SDL_MOUSEBUTTONUP: state.mouse &= ~MouseBit(event->button.button); break;
    default: break;
  }
  // SDL ignores a watch's result, so each event still reaches the queue.
  return 1;
}

// For each keyboard code, the codes its virtual key sets in the key-state table (none, one, or
// the two of Enter).
struct VirtualKeyCodes {
  uint8_t count;
  uint8_t codes[2];
};
struct VirtualKeyMap {
  VirtualKeyCodes of[256];
};

// Gives each keyboard code all codes that share its virtual key. Enter's pairs 0x1C and 0x9C both
// carry 0x0D, so each of those entries lists both codes. The count test keeps an entry within its
// two slots.
VirtualKeyMap BuildVirtualKeyMap() {
  VirtualKeyMap map{};
  for (const VirtualKeyPair& pair : kVirtualKeyToKeyCode) {
    VirtualKeyCodes& entry = map.of[pair.key];
    for (const VirtualKeyPair& other : kVirtualKeyToKeyCode) {
      if (other.virtual_key == pair.virtual_key && entry.count < 2) entry.codes[entry.count++] = other.key;
    }
  }
  return map;
}

const VirtualKeyMap& GetVirtualKeyMap() {
  static const VirtualKeyMap map = BuildVirtualKeyMap();
  return map;
}

// Hundredths of a degree clockwise from up, so right is 9000. Up is 0, which is why a centred hat
// needs the separate value 0xFFFFFFFF.
uint32_t PovOfHat(uint8_t hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return 0xFFFFFFFFu;
  }
}

// The pointer is into the vector, so it must not be kept across EnumerateDevices or CloseDevices.
Device* DeviceAt(int device) {
  State& state = Get();
  if (device < 0 || device >= static_cast<int>(state.devices.size())) return nullptr;
  return &state.devices[static_cast<size_t>(device)];
}

void Describe(int index, int controller, DeviceInfo* info) {
  // Zeroing first matters for the name: the copy below stops one byte short of the field, so a
  // long name is cut but still terminated.
  std::memset(info, 0, sizeof *info);
  info->controller = controller;
  const char* name = controller != 0 ? SDL_GameControllerNameForIndex(index) : SDL_JoystickNameForIndex(index);
  if (name == nullptr) name = "";
  std::strncpy(info->name, name, sizeof info->name - 1);
  SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
  std::memcpy(info->guid, guid.data, sizeof info->guid);
}

}  // namespace sdl_input_detail

using namespace sdl_input_detail;

int StartInputDevices() {
  State& state = Get();
  if (state.start_count++ > 0) return 0;
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    // Undoes the count so that a later call tries the setup again instead of reporting success.
    state.start_count = 0;
    return -1;
  }
  state.subsystems = SDL_INIT_EVENTS;
  // Without a joystick part (no device access) the keyboard and mouse still work.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) state.subsystems |= SDL_INIT_GAMECONTROLLER;
  SDL_AddEventWatch(Watch, nullptr);
  return 0;
}

int GameDevicesAvailable() { return (Get().subsystems & SDL_INIT_GAMECONTROLLER) != 0 ? 1 : 0; }

void StopInputDevices() {
  State& state = Get();
  // A stop without a start is ignored, and earlier stops only lower the count.
  if (state.start_count == 0 || --state.start_count > 0) return;
  // Devices have to be closed while SDL's controller part is still running.
  CloseDevices();
  SDL_DelEventWatch(Watch, nullptr);
  // Comes after the watch is removed, so no late event can mark a key as held for the next start.
  ReleaseAllKeys();
  if ((state.subsystems & SDL_INIT_GAMECONTROLLER) != 0) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  state.subsystems = 0;
}

void ReadKeyboard(uint8_t table[256], int direct) {
  const State& state = Get();
  std::memset(table, 0, 256);
  const VirtualKeyMap& map = GetVirtualKeyMap();
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    if (state.held[scancode] == 0) continue;
    uint8_t key = DirectInputKeyFromSdlScancode(scancode, KeyboardLayout::kUs);
    // Skipping codeless keys keeps entry 0 of the table clear.
    if (key == 0) continue;
    // Direct mode marks just the key itself. Otherwise the key goes through its virtual key:
    // holding code 0x1C marks both 0x1C and 0x9C, and a key without a virtual key marks nothing.
    if (direct != 0) {
      table[key] = 0x80;
      continue;
    }
    const VirtualKeyCodes& codes = map.of[key];
    for (int i = 0; i < codes.count; ++i) table[codes.codes[i]] = 0x80;
  }
}

// A key still physically down reads as up until its next key-down event. Mouse buttons differ,
// since ReadMouseButtons also asks SDL for the real state.
void ReleaseAllKeys() {
  State& state = Get();
  std::memset(state.held, 0, sizeof state.held);
  state.mouse = 0;
  state.clicked = 0;
}

int PushKeyEvent(uint8_t key_code, int down) {
  // 0 stands for "no code" and would match the first unmapped scan code in the search below.
  if (key_code == 0) return -1;
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    // Searches the forward table backwards; where several scan codes share a key code, the lowest
    // one is used.
    if (DirectInputKeyFromSdlScancode(scancode, KeyboardLayout::kUs) != key_code) continue;
    SDL_Event event{};
    event.type = down != 0 ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down != 0 ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    // SDL runs event watches on pushed events too, so Watch updates the held table as for a real
    // key. A result other than 1 means the event was filtered out or failed.
    return SDL_PushEvent(&event) == 1 ? 0 : -1;
  }
  return -1;
}

int ReadMouseButtons() {
  uint32_t real = Get().start_count > 0 ? SDL_GetMouseState(nullptr, nullptr) : 0;
  int bits = Get().mouse | Get().clicked;
  // Makes a quick click count once: after a left press and release between reads, this read
  // returns 1 and the next 0.
  Get().clicked = 0;
  // SDL numbers the middle button before the right one, so its mask cannot be used directly: right
  // is 4 in SDL and 2 here.
  if ((real & SDL_BUTTON_LMASK) != 0) bits |= 1;
  if ((real & SDL_BUTTON_RMASK) != 0) bits |= 2;
  if ((real & SDL_BUTTON_MMASK) != 0) bits |= 4;
  if ((real & SDL_BUTTON_X1MASK) != 0) bits |= 8;
  if ((real & SDL_BUTTON_X2MASK) != 0) bits |= 16;
  for (int button = 6; button <= 8; ++button) {
    if ((real & SDL_BUTTON(button)) != 0) bits |= MouseBit(static_cast<uint8_t>(button));
  }
  return bits;
}

// The device reads do not refresh SDL's state themselves, so this has to run before them. Calls
// within one tick share the same update.
void PollDevices() {
  State& state = Get();
  if ((state.subsystems & SDL_INIT_GAMECONTROLLER) == 0) return;
  uint32_t now = SDL_GetTicks();
  if (now == state.last_poll) return;
  state.last_poll = now;
  SDL_JoystickUpdate();
}

int EnumerateDevices(DeviceInfo* out, int capacity, int max_controllers) {
  State& state = Get();
  // Everything is reopened from scratch, so the indexes always match the list being filled.
  CloseDevices();
  if ((state.subsystems & SDL_INIT_GAMECONTROLLER) == 0) return 0;
  SDL_JoystickUpdate();
  int count = SDL_NumJoysticks();
  int controllers = 0;
  // Controllers go first and take the low indexes. With room for 8, a limit of 4, five pads and
  // one joystick, the pads get 0 to 3 and the joystick 4. A device that fails to open uses no
  // index.
  for (int i = 0; i < count && static_cast<int>(state.devices.size()) < capacity; ++i) {
    if (SDL_IsGameController(i) == SDL_FALSE || controllers >= max_controllers) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(i);
    if (controller == nullptr) continue;
    // Written at the vector's current size just before the push, so `out` and `devices` share the
    // same index.
    Describe(i, 1, &out[state.devices.size()]);
    state.devices.push_back({controller, SDL_GameControllerGetJoystick(controller)});
    ++controllers;
  }
  // Controllers beyond the four-player ones are left out: the system reads them through the
  // pads already registered, never as plain joysticks.
  for (int i = 0; i < count && static_cast<int>(state.devices.size()) < capacity; ++i) {
    if (SDL_IsGameController(i) != SDL_FALSE) continue;
    SDL_Joystick* joystick = SDL_JoystickOpen(i);
    if (joystick == nullptr) continue;
    Describe(i, 0, &out[state.devices.size()]);
    state.devices.push_back({nullptr, joystick});
  }
  state.last_poll = SDL_GetTicks();
  return static_cast<int>(state.devices.size());
}

void CloseDevices() {
  State& state = Get();
  for (Device& device : state.devices) {
    if (device.controller != nullptr) {
      // Also releases the joystick obtained from the controller, hence the either-or.
      SDL_GameControllerClose(device.controller);
    } else if (device.joystick != nullptr) {
      SDL_JoystickClose(device.joystick);
    }
  }
  state.devices.clear();
}

int ReadController(int index, ControllerState* out) {
  // Fails for a bad index, a plain joystick or an unplugged pad, leaving `out` untouched. An
  // unplugged pad keeps its index until the next enumeration.
  Device* device = DeviceAt(index);
  if (device == nullptr || device->controller == nullptr ||
      SDL_GameControllerGetAttached(device->controller) == SDL_FALSE)
    return -1;
  SDL_GameController* c = device->controller;
  struct Bit {
    SDL_GameControllerButton button;
    uint16_t mask;
  };
  static constexpr Bit kBits[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
      {SDL_CONTROLLER_BUTTON_START, 0x10},         {SDL_CONTROLLER_BUTTON_BACK, 0x20},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
      {SDL_CONTROLLER_BUTTON_A, 0x1000},           {SDL_CONTROLLER_BUTTON_B, 0x2000},
      {SDL_CONTROLLER_BUTTON_X, 0x4000},           {SDL_CONTROLLER_BUTTON_Y, 0x8000},
  };
  ControllerState state{};
  for (const Bit& bit : kBits) {
    // Pressed buttons add up: Start and A together give 0x1010.
    if (SDL_GameControllerGetButton(c, bit.button) != 0) state.buttons |= bit.mask;
  }
  auto trigger = [c](SDL_GameControllerAxis axis) {
    int v = SDL_GameControllerGetAxis(c, axis);
    // Scales 0 to 32767 down to 0 to 255, rounding down: 16384 gives 127 and 32767 gives 255.
    return static_cast<uint8_t>(v <= 0 ? 0 : v * 255 / 32767);
  };
  state.left_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
  state.right_trigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
  // SDL counts a stick's Y downwards as the bitwise complement of the pad's upward value.
  state.left_x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  // Unlike negation, the complement cannot overflow: -32768 becomes 32767. A centred 0 reads as
  // -1.
  state.left_y = static_cast<int16_t>(~SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  state.right_x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  state.right_y = static_cast<int16_t>(~SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  *out = state;
  return 0;
}

int RumbleController(int index, uint16_t left, uint16_t right) {
  Device* device = DeviceAt(index);
  if (device == nullptr || device->controller == nullptr) return -1;
  // The motors keep their speed until the next call, so the longest duration SDL takes.
  return SDL_GameControllerRumble(device->controller, left, right, 0xFFFFFFFFu) == 0 ? 0 : -1;
}

int ReadJoystick(int index, JoystickState* out) {
  Device* device = DeviceAt(index);
  if (device == nullptr || device->joystick == nullptr ||
      SDL_JoystickGetAttached(device->joystick) == SDL_FALSE)
    return -1;
  SDL_Joystick* j = device->joystick;
  JoystickState state{};
  int axes = SDL_JoystickNumAxes(j);
  // A negative count, SDL's error result, becomes 0, and axes past the sixth are dropped to fit
  // the array.
  state.axis_count = axes < 0 ? 0 : (axes > 6 ? 6 : axes);
  for (int i = 0; i < state.axis_count; ++i) state.axes[i] = SDL_JoystickGetAxis(j, i);
  int hats = SDL_JoystickNumHats(j);
  // Hats the device lacks read as centred, because 0 would mean pushed up.
  for (int i = 0; i < 4; ++i) state.hats[i] = i < hats ? PovOfHat(SDL_JoystickGetHat(j, i)) : 0xFFFFFFFFu;
  int buttons = SDL_JoystickNumButtons(j);
  state.button_count = buttons < 0 ? 0 : (buttons > 32 ? 32 : buttons);
  for (int i = 0; i < state.button_count; ++i) state.buttons[i] = SDL_JoystickGetButton(j, i) != 0 ? 1 : 0;
  *out = state;
  return 0;
}

// The device's full count, not the 32 that ReadJoystick stops at: a device with 40 buttons gives
// 40 here.
int JoystickButtonCount(int index) {
  Device* device = DeviceAt(index);
  if (device == nullptr || device->joystick == nullptr) return 0;
  int buttons = SDL_JoystickNumButtons(device->joystick);
  return buttons < 0 ? 0 : buttons;
}

}  // namespace platform_input
