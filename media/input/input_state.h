#pragma once
// The input state that the input front and the device back end share.
#include <cstdint>

#include "media/input/input.h"

namespace ZiDiv {

struct PadVibrationSlot {
  int32_t playing, power, duration, elapsed, last_time, applied_playing, applied_power;
  int32_t has_effect;
};

struct PadDevice {
  uint32_t last_poll;
  PadVibrationSlot slots[2];
  int32_t dead_zone;
  double dead_zone_fraction;
  int32_t button_count;
  PadInputState state;
  PadXInputState xinput;
  int32_t xinput_index;  // 0-3 for a four-player pad, else -1
  int32_t device;        // the back end's device number, -1 for none
  char16_t instance_name[260];
  char16_t product_name[260];
  uint8_t instance_guid[16];
  uint8_t product_guid[16];
};

inline constexpr int kTouchRingSize = 120;
inline constexpr int kMouseLogSize = 64;
inline constexpr int kDefaultDeadZone = 22937;

struct TouchPointRing {
  TouchInputPoint entries[kTouchRingSize];
  int start, count;
};

struct InputState {
  int started;
  uint8_t keys[256];
  int guard;
  PadDevice pads[kMaxPads];
  int pad_count;
  int xinput_count;
  // touch store
  TouchInputFrame frames[kTouchRingSize];
  int frame_start, frame_count;
  TouchPointRing began, ended;
  TouchInputFrame latest;
  int has_latest;
  int main_device, main_id, main_index;
  // mouse logs
  MouseButtonLogEntry button_log[kMouseLogSize];
  int button_log_count;
  MouseButtonLogEntry last_entry[3];
  int has_last_entry[3];
  int click_log[kMouseLogSize][4];
  int click_log_count;
  int f10_held, message_key;
  // back end
  int back_end_started;
  int start_running;
  int direct_input;  // 1: started with the device interface, 0: with the key state and joysticks
};

// What survives the back end's start: the switches and the keyboard-to-pad map.
struct InputSwitches {
  int use_direct_input;
  int no_direct_input;
  int key_map[kMaxPads][32][4];
  int key_map_set;
};

InputState& GetInputState();
InputSwitches& GetInputSwitches();

// The device back end.
int InitializeInputPlatform();
int TerminateInputPlatform();
int EnumeratePads();
int UpdatePadState(int index);
int UpdateKeyboardState(int flag);
int GetMouseButtonsPlatform();
int GetMouseWheelPlatform(int consume);
int ApplyPadVibration();
int ApplyPadDeadZoneToDevice(PadDevice& pad);
int ReacquireDirectInputDevices();
int ReleasePadDevicesPlatform();
void SetDefaultKeyToPadMap();

// Pure arithmetic of the back end, shared with tests.
int ScaleStickAxis(int value, int dead_zone);      // four-player pad stick, -1000..1000
int ScaleTriggers(int left, int right, int dead_zone);
int ScaleJoystickAxis(int value, int dead_zone);   // plain joystick axis, -1000..1000
// A joystick axis read without the device interface: its position 0..65535 scaled to
// -1000..1000 around the dead zone's half width.
int ScaleJoystickApiAxis(int position, int dead_zone);
uint32_t PovOfDirectionBits(int bits);             // d-pad bits 1 up, 2 down, 4 left, 8 right

}  // namespace ZiDiv
