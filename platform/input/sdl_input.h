#pragma once
// Keyboard, mouse and game devices read through SDL2, in the terms the media layer's input
// front reads them: keys by the engine's scan codes, controllers as four-player pads with their
// raw stick, trigger and button values, other joysticks as raw axes, hats and buttons.
//
// Keys and mouse buttons are followed through an event watch, so that events pushed into the
// queue by a test read exactly like those of a real device.
#include <cstdint>

namespace platform_input {

// Starts the joystick, controller and event parts of SDL and the event watch; 0 or -1.
// Counted: every successful call needs one StopInputDevices.
int StartInputDevices();
void StopInputDevices();
// 1 when controllers and joysticks can be read (their part of SDL started), else 0.
int GameDevicesAvailable();

// Which keyboard codes are held: with `direct` 1 every key the scan-code table names; with 0
// only the keys of the virtual-key table, each setting all codes of its virtual key (Enter and
// the keypad's Enter set both 0x1C and 0x9C). Each byte 0x80 held, else 0.
void ReadKeyboard(uint8_t table[256], int direct);
// Forgets every held key and mouse button (a test's fresh start, or a lost window).
void ReleaseAllKeys();
// Puts a key's press (`down` 1) or release (0) into the event queue as the keyboard would, the
// key named by its keyboard code (Shift 0x2A, F11 0x57, F12 0x58): the event watch follows it
// at once and the window's message pump sees it too. -1 for a code no key of a US keyboard has,
// or when the queue takes no event.
int PushKeyEvent(uint8_t key_code, int down);

// Mouse buttons held: 1 left, 2 right, 4 middle, 8 fourth, 16 fifth, and 32, 64, 128 for a
// sixth to eighth. A button pressed and let go since the last read counts as held in this read.
int ReadMouseButtons();

// Brings every open device's values up to date (at most once per millisecond).
void PollDevices();

// ---- Devices -------------------------------------------------------------------------------

// A snapshot of the attached devices: at most `capacity` entries, controllers first (in the
// order SDL lists them), then the other joysticks. Opens what it lists and closes what it
// listed before; returns the count.
struct DeviceInfo {
  int controller;   // 1: a controller with the four-player layout
  char name[260];   // UTF-8
  uint8_t guid[16];
};
int EnumerateDevices(DeviceInfo* out, int capacity, int max_controllers);
void CloseDevices();

// A controller's raw state, in the four-player pad's terms: button bits (up 1, down 2, left 4,
// right 8, start 0x10, back 0x20, left thumb 0x40, right thumb 0x80, left shoulder 0x100,
// right shoulder 0x200, A 0x1000, B 0x2000, X 0x4000, Y 0x8000), triggers 0-255, sticks
// -32768..32767 with up positive.
struct ControllerState {
  uint16_t buttons;
  uint8_t left_trigger, right_trigger;
  int16_t left_x, left_y, right_x, right_y;
};
// 0, or -1 when the device is gone.
int ReadController(int device, ControllerState* state);
// Motor speeds 0-65535; 0 or -1.
int RumbleController(int device, uint16_t left, uint16_t right);

// Another joystick's raw state: up to 6 axes (-32768..32767; 0 where it has none), up to 4
// hats as hundredths of a degree clockwise from north (0xFFFFFFFF centred), up to 32 buttons.
struct JoystickState {
  int axis_count;
  int32_t axes[6];
  uint32_t hats[4];
  int button_count;
  uint8_t buttons[32];
};
int ReadJoystick(int device, JoystickState* state);
int JoystickButtonCount(int device);

}  // namespace platform_input
