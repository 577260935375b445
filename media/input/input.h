#pragma once
// Keyboard, mouse, pad and touch input: what the engine's input poll, its key configuration and
// the media layer's own waits read.
//
// Keys are numbered by the keyboard scan codes the engine keys on (0 to 255); pads are numbered
// from 1, and 0x1000 added to a pad number adds the keys of the keyboard-to-pad map. Reads
// start the input system on demand and never fail hard: a missing device reads as nothing.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kMaxPads = 16;
inline constexpr int kKeyPadFlag = 0x1000;

// Pad input bits.
inline constexpr int kPadDown = 1, kPadLeft = 2, kPadRight = 4, kPadUp = 8;

// A pad's common state: axes -1000..1000, POV in hundredths of a degree clockwise from north
// (0xFFFFFFFF centred), buttons with bit 7 set when pressed.
struct PadInputState {
  int32_t x, y, z, rx, ry, rz;
  int32_t sliders[2];
  uint32_t pov[4];
  uint8_t buttons[32];
};

// A four-player pad's own values: 16 buttons 0/1 (d-pad up, down, left, right, start, back,
// left thumb, right thumb, left shoulder, right shoulder, two unused, A, B, X, Y), triggers
// 0-255 and the sticks as the pad reports them.
struct PadXInputState {
  uint8_t buttons[16];
  uint8_t left_trigger, right_trigger;
  int16_t thumb_lx, thumb_ly, thumb_rx, thumb_ry;
};

// One touch frame: at most 16 points that are down.
inline constexpr int kTouchPointsPerFrame = 16;
struct TouchInputPoint {
  int32_t device, id, x, y, time;
  uint8_t reserved[12];
};
struct TouchInputFrame {
  uint64_t time;  // microseconds
  uint32_t reserved;
  int32_t count;
  TouchInputPoint points[kTouchPointsPerFrame];
};

// ---- Start and end -------------------------------------------------------------------------

int InitializeInputSystem();
int TerminateInputSystem();
// 1: keys as the device's own scan codes; 0: only the keys of the system's key-state table.
// Takes effect at the next start.
int SetUseDirectInput(int flag);

// ---- Keyboard ------------------------------------------------------------------------------

// 1 when the key is held; 0 for any other, also for a code outside 0..255.
int CheckKeyHeld(int key_code);
// 256 bytes, 1 held or 0; 0.
int GetAllKeyStates(uint8_t* out);
// Flags 1 keyboard, 2 pads, 4 mouse: the first held key's code, -1 for a pad or mouse button
// (or before the main window exists), 0 for nothing.
int CheckAnyInputHit(int flags);
int UpdateKeyboardStateGuarded(int flag);

// ---- Pads ----------------------------------------------------------------------------------

int GetPadCount();
int GetPadInputBits(int pad);
int GetPadDirectInputState(int pad, PadInputState* out);
int GetPadXInputState(int pad, PadXInputState* out);
int CheckPadIsXInput(int pad);
// The fraction is kept within 0..0.99; 0, also for a bad pad.
int SetPadDeadZone(int pad, double fraction);
int GetPadDeadZone(int pad);  // the stored integer, -1 for a bad pad
int ReinitializeJoypads();
int ReleasePadDevices();
int UpdatePadVibration();
int RefreshPadVibration();
int StopPadVibration(int pad, int effect);

// ---- Mouse ---------------------------------------------------------------------------------

int GetMouseButtons();
int GetMousePosition(int* x, int* y);
int GetMouseWheelDelta(int consume);
int SetMousePosition(int x, int y);

// ---- Touch ---------------------------------------------------------------------------------

int GetTouchPointCount();
// -1 for an index outside the latest frame (negative too); else 0.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int64_t* time);
int StoreTouchInput(const TouchInputFrame& frame);

// ---- Logs and window messages ----------------------------------------------------------------

int AppendMouseButtonLog(int button, int x, int y, int log_type, int synthetic);
int AppendMouseClickLog(int button, int x, int y);
int SetF10HeldFlag();
int ClearF10HeldFlag();
int SetMessageKeyFlag();
int ClearMessageKeyFlag();

// For tests: what the touch store and the mouse logs hold.
struct MouseButtonLogEntry {
  int log_type, button, x, y, synthetic;
};
int GetMouseButtonLog(MouseButtonLogEntry* out, int capacity);
int GetTouchRingCounts(int* frames, int* began, int* ended);
int GetTouchMain(int* device, int* id, int* index);
// The frame the ring holds at a position counted from its oldest entry.
int GetTouchRingFrame(int position, TouchInputFrame* out);
// For tests: nothing in the library starts a vibration; this sets a slot as a caller would
// (power 0-10000, duration in ms, negative: until stopped).
int SetPadVibrationSlotForTest(int pad, int effect, int playing, int power, int duration);

// Fills the input entries of the library's module table and the any-input hook.
void InstallInputModule();

}  // namespace ZiDiv
