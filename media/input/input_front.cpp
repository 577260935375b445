/*
 * Answers keyboard, pad, mouse and touch reads out of one shared InputState that the device back
 * end fills. A device read passes BeginRead first, then polls what it needs and decodes the stored
 * bytes into return values. The touch store and the mouse logs are filled by separate store and
 * append functions, which skip BeginRead and so neither wait for the window nor start the input
 * system. Timed pad vibration ends only if UpdatePadVibration is called repeatedly, since the
 * elapsed time is added up there.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/core/log.h"
#include "media/graphics/screen_mode.h"
#include "media/input/input.h"
#include "media/input/input_state.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace input_front_detail {

InputState g_state{};
InputSwitches g_switches{};

// The start of every public read: wait while the window is inactive (unless the read is made
// while an activation change is handled), then make sure the input system runs. Returns true
// when the read goes on; else `result` holds what the read returns.
bool BeginRead(int* result) {
  if (IsHandlingWindowActivation() == 0) WaitWhileInactive();  // returns at once while active
  // The read that finds the system stopped only starts it and then ends, with 0 on success or -1
  // on failure, so device values come from the next read on.
  if (g_state.started != 0) return true;
  *result = GetWindowCloseRequested() != 0 ? 0 : InitializeInputSystem();
  return false;
}

// The guard keeps a keyboard read made during an update from starting a second one; the inner read
// then uses the key bytes as they stand.
void GuardedKeyboardUpdate() {
  if (g_state.guard != 0) return;
  g_state.guard = 1;
  UpdateKeyboardState(1);
  g_state.guard = 0;
}

bool ValidPadIndex(int index) { return index >= 0 && index < g_state.pad_count; }

// Pad numbers count from 1 and may carry the keyboard flag, so pad 1 gives index 0. The flag alone
// gives -1, which GetPadInputBits takes as keyboard without a pad.
int PadIndexOf(int pad) { return (pad & ~kKeyPadFlag) - 1; }

// A nonzero axis value counts as a full direction, so the dead zone must already be taken out of x
// and y. Stick and first hat are merged into the same four direction bits.
int PadBitsFromState(const PadInputState& s) {
  int bits = 0;
  if (s.x < 0) bits |= kPadLeft;
  if (s.x > 0) bits |= kPadRight;
  if (s.y < 0) bits |= kPadUp;
  if (s.y > 0) bits |= kPadDown;
  // Hat angles are hundredths of a degree clockwise from up. Other values, among them the centred
  // 0xFFFFFFFF, add no direction.
  switch (s.pov[0]) {
    case 0: bits |= kPadUp; break;
    case 4500: bits |= kPadUp | kPadRight; break;
    case 9000: bits |= kPadRight; break;
    case 13500: bits |= kPadDown | kPadRight; break;
    case 18000: bits |= kPadDown; break;
    case 22500: bits |= kPadDown | kPadLeft; break;
    case 27000: bits |= kPadLeft; break;
    case 31500: bits |= kPadUp | kPadLeft; break;
    default: break;
  }
  for (int k = 0; k < 24; ++k) {
    // Buttons start above the directions: button 0 sets bit 4 (value 16) and button 23 sets bit
    // 27.
    if ((s.buttons[k] & 0x80) != 0) bits |= 1 << (4 + k);
  }
  return bits;
}

// A pad with an XInput index can use either slot; another pad needs a back end device and an
// effect in that very slot.
bool SlotCanVibrate(const PadDevice& pad, int slot) {
  return pad.xinput_index >= 0 || (pad.device >= 0 && pad.slots[slot].has_effect != 0);
}

void AppendPoint(TouchPointRing& ring, const TouchInputPoint& point) {
  if (ring.count < kTouchRingSize) {
    ring.entries[(ring.start + ring.count) % kTouchRingSize] = point;
    ++ring.count;
  } else {
    // A full ring overwrites its oldest entry and moves the start on. With start 119 the point
    // lands in entry 119 and start wraps to 0.
    ring.entries[ring.start] = point;
    ring.start = (ring.start + 1) % kTouchRingSize;
  }
}

// Compares the id alone, not the device; StoreTouchInput uses it both ways round to find points
// that began or ended.
bool HasId(const TouchInputFrame& frame, int id) {
  for (int i = 0; i < frame.count; ++i) {
    if (frame.points[i].id == id) return true;
  }
  return false;
}

// Maps the button values 2 and 4 to slots 1 and 2 and the rest to 0, so the result always fits the
// three last_entry slots.
int ButtonSlot(int button) { return button == 2 ? 1 : (button == 4 ? 2 : 0); }

}  // namespace input_front_detail

using namespace input_front_detail;

InputState& GetInputState() { return g_state; }
InputSwitches& GetInputSwitches() { return g_switches; }

int InitializeInputSystem() {
  if (g_state.started != 0) return 0;
  // Set before the platform start so that a read made during it does not start the system again; a
  // failure takes it back.
  g_state.started = 1;
  if (InitializeInputPlatform() != 0) {
    g_state.started = 0;
    return -1;
  }
  for (PadDevice& pad : g_state.pads) {
    // Zero would read as "up" in PadBitsFromState, so the hats are put to the centred value until
    // a poll fills them.
    for (uint32_t& pov : pad.state.pov) pov = 0xFFFFFFFFu;
  }
  return 0;
}

int TerminateInputSystem() {
  if (g_state.started == 0) return 0;
  // On failure the started flag stays set, so the system still counts as running and the call can
  // be repeated.
  if (TerminateInputPlatform() != 0) return -1;
  g_state.started = 0;
  return 0;
}

// Keeps the two switches opposite: flag 0 gives use 0 and no 1. It only stores them and restarts
// nothing.
int SetUseDirectInput(int flag) {
  g_switches.use_direct_input = flag;
  g_switches.no_direct_input = flag == 0 ? 1 : 0;
  return 0;
}

// Returns 0 without updating when an update is already under way. Unlike GuardedKeyboardUpdate it
// passes the caller's flag on and hands back the result.
int UpdateKeyboardStateGuarded(int flag) {
  if (g_state.guard != 0) return 0;
  g_state.guard = 1;
  int result = UpdateKeyboardState(flag);
  g_state.guard = 0;
  return result;
}

int CheckKeyHeld(int key_code) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  // A code outside the 256-byte table reads as not held; the test comes before the update, so no
  // poll is spent on it.
  if (key_code < 0 || key_code > 255) return 0;
  GuardedKeyboardUpdate();
  return (g_state.keys[key_code] & 0x80) != 0 ? 1 : 0;
}

// `out` must hold 256 bytes. Each becomes 1 or 0 from the held bit 0x80, and none is written when
// BeginRead ends the call.
int GetAllKeyStates(uint8_t* out) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  GuardedKeyboardUpdate();
  for (int i = 0; i < 256; ++i) out[i] = (g_state.keys[i] & 0x80) != 0 ? 1 : 0;
  return 0;
}

// The flag bits choose the sources: 1 keyboard, 2 pads, 4 mouse. They are tried in that order and
// the first hit ends the search; a key gives its code, a pad or mouse hit gives -1. A missing main
// window also gives -1.
int CheckAnyInputHit(int flags) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  if (GetMainWindowHandle() == 0) return -1;
  if ((flags & 1) != 0) {
    GuardedKeyboardUpdate();
    for (int code = 0; code < 256; ++code) {
      // These three codes do not count as a hit even while their held bit is set.
      if (code == 58 || code == 112 || code == 148) continue;
      if ((g_state.keys[code] & 0x80) != 0) return code;
    }
    // F10 has its own flag, set through SetF10HeldFlag, so it is tested apart from the key table
    // and reported as 68.
    if (g_state.f10_held != 0) return 68;
  }
  if ((flags & 2) != 0) {
    // The pad number goes in without the keyboard flag, so keys mapped to a pad do not count as
    // pad input here.
    for (int pad = 1; pad <= g_state.pad_count; ++pad) {
      if (GetPadInputBits(pad) != 0) return -1;
    }
  }
  if ((flags & 4) != 0) {
    int x = 0, y = 0, left = 0, top = 0, right = 0, bottom = 0;
    GetMousePositionPlatform(&x, &y);
    GetClientRectBelowToolbar(&left, &top, &right, &bottom);
    // A button counts only while the window is active and the cursor lies within the client area's
    // width and height, both edges included.
    if (x >= 0 && y >= 0 && GetWindowActiveFlag() != 0 && x <= right - left &&
        y <= bottom - top && GetMouseButtons() != 0)
      return -1;
  }
  return 0;
}

int GetPadCount() {
  int result = 0;
  if (!BeginRead(&result)) return result;
  return g_state.pad_count;
}

int GetPadInputBits(int pad) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  const int index = PadIndexOf(pad);
  const bool keys = (pad & kKeyPadFlag) != 0;
  // A lambda rather than a stored result, because the pad count is read afresh at each use. With
  // the keyboard flag, or with no pads at all, nothing is out of range.
  auto out_of_range = [&] {
    int count = g_state.pad_count;
    return (index < -1 || index >= count) && count != 0 && !keys;
  };
  if (out_of_range()) return 0;
  int bits = 0;
  if (index != -1 && g_state.pad_count != 0 && index < g_state.pad_count) {
    if (index >= 0 && index < kMaxPads) UpdatePadState(index);
    // Tested again because the poll may have changed the pad count.
    if (out_of_range()) return 0;
    if (index >= 0 && index < g_state.pad_count) bits = PadBitsFromState(g_state.pads[index].state);
  }
  if (!keys) return bits;
  GuardedKeyboardUpdate();
  // Only the 16 pads have a map row; a larger number maps no keys.
  int row = index < 0 ? 0 : index;
  if (row >= kMaxPads) return bits;
  for (int bit = 0; bit < 32; ++bit) {
    for (int k = 0; k < 4; ++k) {
      // Up to four keys can stand for one pad bit, and the first held one settles it. If
      // key_map[0][4][1] is 44 and key 44 is held, bit 4 (value 16) is set. Entries outside 1 to
      // 255 are unused.
      int code = g_switches.key_map[row][bit][k];
      if (code > 0 && code < 256 && (g_state.keys[code] & 0x80) != 0) {
        bits |= 1 << bit;
        break;
      }
    }
  }
  return bits;
}

int GetPadDirectInputState(int pad, PadInputState* out) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  int index = PadIndexOf(pad);
  // The poll comes before the deciding index check, so a pad that the poll removes is reported as
  // missing instead of with old values.
  if (index >= 0 && index < kMaxPads && ValidPadIndex(index)) UpdatePadState(index);
  if (!ValidPadIndex(index)) {
    if (out != nullptr) {
      // A missing pad gives a neutral state: all zero, but with the hats centred, since a zero hat
      // means "up".
      std::memset(out, 0, sizeof *out);
      for (uint32_t& pov : out->pov) pov = 0xFFFFFFFFu;
    }
    return -1;
  }
  if (out != nullptr) *out = g_state.pads[index].state;
  return 0;
}

// Gives -1 and a zeroed state for a missing pad as well as for one without an XInput index.
int GetPadXInputState(int pad, PadXInputState* out) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  int index = PadIndexOf(pad);
  if (!ValidPadIndex(index) || g_state.pads[index].xinput_index < 0) {
    if (out != nullptr) std::memset(out, 0, sizeof *out);
    return -1;
  }
  if (index < kMaxPads) UpdatePadState(index);
  if (out != nullptr) *out = g_state.pads[index].xinput;
  return 0;
}

// Gives 1 or 0 for a present pad and -1 for a number outside the pad count.
int CheckPadIsXInput(int pad) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  int index = PadIndexOf(pad);
  if (!ValidPadIndex(index)) return -1;
  return g_state.pads[index].xinput_index >= 0 ? 1 : 0;
}

int SetPadDeadZone(int pad, double fraction) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  int index = PadIndexOf(pad);
  if (!ValidPadIndex(index)) return 0;
  // A full (or larger) dead zone would leave no range to scale into.
  if (!(fraction >= 0.0)) fraction = 0.0;
  // The negated comparison above also turns NaN into 0, which a plain "less than 0" test would let
  // through.
  if (fraction > 0.99) fraction = 0.99;
  PadDevice& device = g_state.pads[index];
  // The dead zone is kept in 65536ths: 0.35 gives 22937, the same value as kDefaultDeadZone, and
  // the upper limit 0.99 gives 64880.
  int dead_zone = static_cast<int>(fraction * 65536.0);
  device.dead_zone_fraction = fraction;
  // The device is told only when the whole number changes; the exact fraction is stored either
  // way.
  if (dead_zone != device.dead_zone) {
    device.dead_zone = dead_zone;
    ApplyPadDeadZoneToDevice(device);
  }
  return 0;
}

// Answers from the stored value without BeginRead, in 65536ths, or -1 for a missing pad.
int GetPadDeadZone(int pad) {
  int index = PadIndexOf(pad);
  return ValidPadIndex(index) ? g_state.pads[index].dead_zone : -1;
}

int GetMouseButtons() {
  int result = 0;
  if (!BeginRead(&result)) return result;
  return GetMouseButtonsPlatform();
}

int GetMousePosition(int* x, int* y) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  return GetMousePositionPlatform(x, y);
}

int GetMouseWheelDelta(int consume) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  return GetMouseWheelPlatform(consume);
}

// Takes a point in screen-mode coordinates and turns it into a display position, since the
// platform call wants the latter.
int SetMousePosition(int x, int y) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  const WindowSystemState& window = GetWindowSystemState();
  int px = x, py = y;
  if (window.window_mode != 0) {
    // The drawing point scaled into the client area, held to the screen's scaled size.
    int width = 0, height = 0;
    GetScreenModeSize(&width, &height);
    double rate_x = 1.0, rate_y = 1.0;
    GetWindowScaleRate(&rate_x, &rate_y);
    const int scaled_w = static_cast<int>(width * rate_x), scaled_h = static_cast<int>(height * rate_y);
    // Scaling and clamping come before the client offset, so the cursor stays within the scaled
    // picture. For a 640 wide screen at rate 1.5, x 700 becomes 1050, is held to 960, and a client
    // left of 100 makes it 1060.
    px = std::clamp(static_cast<int>(x * rate_x), 0, scaled_w) + window.client.left;
    py = std::clamp(static_cast<int>(y * rate_y), 0, scaled_h) + window.client.top;
    // A maximised window shows the screen centred in its client area.
    if (window.maximised != 0 && window.keep_client_size == 0) {
      // Adds half the unused space: a 1920 wide maximised client area around a 960 wide picture
      // moves the point by 480.
      px += (window.maximised_client.right - window.maximised_client.left - scaled_w) / 2;
      py += (window.maximised_client.bottom - window.maximised_client.top - scaled_h) / 2;
    }
  } else {
    // Full screen: where the screen's point shows on the display the window covers.
    int dx = 0, dy = 0;
    // If the conversion fails, the given point is used unchanged as the display position.
    if (ConvertScreenPointToDisplay(x, y, &dx, &dy) == 0) {
      px = dx + window.client.left;
      py = dy + window.client.top;
    }
  }
  platform::SetCursorScreenPosition(px, py);
  return 0;
}

int GetTouchPointCount() {
  int result = 0;
  if (!BeginRead(&result)) return result;
  return g_state.latest.count;
}

// Null output pointers are skipped, so a caller can ask for single values. An index outside the
// latest frame gives -1 and writes nothing.
int GetTouchPoint(int index, int* x, int* y, int* id, int* device, int64_t* time) {
  int result = 0;
  if (!BeginRead(&result)) return result;
  if (index < 0 || index >= g_state.latest.count) return -1;
  const TouchInputPoint& point = g_state.latest.points[index];
  if (x != nullptr) *x = point.x;
  if (y != nullptr) *y = point.y;
  if (id != nullptr) *id = point.id;
  if (device != nullptr) *device = point.device;
  if (time != nullptr) *time = point.time;
  return 0;
}

// Works on a copy so that the count can be held to the array size. Points are compared with the
// previous frame by id: after ids 1 and 2, a frame with 2 and 3 puts 3 into `began` and 1 into
// `ended`.
int StoreTouchInput(const TouchInputFrame& given) {
  TouchInputFrame frame = given;
  if (frame.count < 0) frame.count = 0;
  if (frame.count > kTouchPointsPerFrame) frame.count = kTouchPointsPerFrame;
  if (g_state.has_latest == 0) {
    for (int i = 0; i < frame.count; ++i) AppendPoint(g_state.began, frame.points[i]);
  } else {
    for (int i = 0; i < frame.count; ++i) {
      if (!HasId(g_state.latest, frame.points[i].id)) AppendPoint(g_state.began, frame.points[i]);
    }
    for (int i = 0; i < g_state.latest.count; ++i) {
      // The ended entry is the point of the previous frame, so it carries the last known position.
      if (!HasId(frame, g_state.latest.points[i].id)) AppendPoint(g_state.ended, g_state.latest.points[i]);
    }
  }
  if (g_state.frame_count < kTouchRingSize) {
    g_state.frames[(g_state.frame_start + g_state.frame_count) % kTouchRingSize] = frame;
    ++g_state.frame_count;
  } else {
    g_state.frames[g_state.frame_start] = frame;
    g_state.frame_start = (g_state.frame_start + 1) % kTouchRingSize;
  }
  // Replaced only after both comparisons, which need the previous frame.
  g_state.latest = frame;
  g_state.has_latest = 1;
  if (frame.count == 0) {
    g_state.main_device = g_state.main_id = g_state.main_index = -1;
    return 0;
  }
  // The main point follows its device and id even when its place in the frame changes. Once it is
  // gone, the first point of the frame takes over.
  for (int i = 0; i < frame.count; ++i) {
    if (frame.points[i].device == g_state.main_device && frame.points[i].id == g_state.main_id) {
      g_state.main_index = i;
      return 0;
    }
  }
  g_state.main_device = frame.points[0].device;
  g_state.main_id = frame.points[0].id;
  g_state.main_index = 0;
  return 0;
}

// log_type 0 is a press and 1 a release. A real event is checked against the log so that presses
// and releases alternate for a button; a synthetic one is appended as it is.
int AppendMouseButtonLog(int button, int x, int y, int log_type, int synthetic) {
  if (g_state.button_log_count >= kMouseLogSize) return 0;
  int slot = ButtonSlot(button);
  if (synthetic == 0) {
    int found = -1;
    for (int i = g_state.button_log_count - 1; i >= 0 && found < 0; --i) {
      const MouseButtonLogEntry& entry = g_state.button_log[i];
      if (entry.button == button && entry.log_type == log_type) found = i;
    }
    // When the newest matching entry is synthetic, the real event adds nothing to the log and only
    // becomes the last entry.
    if (found >= 0 && g_state.button_log[found].synthetic != 0) {
      g_state.last_entry[slot] = {log_type, button, x, y, synthetic};
      g_state.has_last_entry[slot] = 1;
      return 0;
    }
    // Two presses (or releases) in a row get the missing event between them.
    if (g_state.has_last_entry[slot] != 0 &&
        g_state.last_entry[slot].log_type == log_type) {
      // Presses at (10,20) and (30,40) without a release between them are logged as press,
      // synthetic release at (-100,-100), press.
      MouseButtonLogEntry filler{log_type == 0 ? 1 : 0, button, -100, -100, 1};
      g_state.button_log[g_state.button_log_count++] = filler;
      g_state.last_entry[slot] = filler;
      // The filler may take the last free place; the real event is then dropped.
      if (g_state.button_log_count >= kMouseLogSize) return 0;
    }
  }
  g_state.button_log[g_state.button_log_count++] = {log_type, button, x, y, synthetic};
  g_state.last_entry[slot] = {log_type, button, x, y, synthetic};
  g_state.has_last_entry[slot] = 1;
  return 0;
}

// Returns the button, or the log's count when the log is full and the click is dropped.
int AppendMouseClickLog(int button, int x, int y) {
  if (g_state.click_log_count >= kMouseLogSize) return g_state.click_log_count;
  int* entry = g_state.click_log[g_state.click_log_count++];
  entry[0] = 0;
  entry[1] = button;
  entry[2] = x;
  entry[3] = y;
  return button;
}

int SetF10HeldFlag() { g_state.f10_held = 1; return 0; }
int ClearF10HeldFlag() { g_state.f10_held = 0; return 0; }
int SetMessageKeyFlag() { g_state.message_key = 1; return 0; }
int ClearMessageKeyFlag() { g_state.message_key = 0; return 0; }

int ReinitializeJoypads() {
  if (g_state.started == 0 || EnumeratePads() != 0) return -1;
  LogAddUtf16Text(u"ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

int ReleasePadDevices() {
  if (g_state.started == 0) return -1;
  ReleasePadDevicesPlatform();
  return 0;
}

int RefreshPadVibration() {
  if (g_state.started != 0) ApplyPadVibration();
  return 0;
}

// A negative effect stops both slots, and one above 1 is ignored. A slot that is not playing is
// left alone, so a repeated stop does not reach the device.
int StopPadVibration(int pad, int effect) {
  int index = PadIndexOf(pad);
  if (!ValidPadIndex(index)) return 0;
  if (effect < 0) {
    StopPadVibration(pad, 0);
    StopPadVibration(pad, 1);
    return 0;
  }
  if (effect > 1) return 0;
  PadDevice& device = g_state.pads[index];
  PadVibrationSlot& slot = device.slots[effect];
  if (SlotCanVibrate(device, effect) && slot.playing != 0) {
    slot.playing = 0;
    slot.power = 10000;
    RefreshPadVibration();
  }
  return 0;
}

// Adds the time since the last call to each playing slot. With duration 500 and last_time 1000, a
// call at 1300 gives elapsed 300 and one at 1550 gives 550, which stops the slot. A negative
// duration plays until it is stopped.
int UpdatePadVibration() {
  if (g_state.started == 0) return 0;
  int now = GetMillisecondCount();
  for (int index = 0; index < g_state.pad_count; ++index) {
    for (int effect = 0; effect < 2; ++effect) {
      PadDevice& device = g_state.pads[index];
      PadVibrationSlot& slot = device.slots[effect];
      if (!SlotCanVibrate(device, effect) || slot.playing == 0 || slot.duration < 0 ||
          now == slot.last_time)
        continue;
      // If the clock has gone backwards, this step adds 0 instead of a negative time.
      if (now < slot.last_time) slot.last_time = now;
      slot.elapsed += now - slot.last_time;
      slot.last_time = now;
      // StopPadVibration takes a pad number counted from 1, hence index + 1.
      if (slot.elapsed >= slot.duration) StopPadVibration(index + 1, effect);
    }
  }
  ApplyPadVibration();
  return 0;
}

int SetPadVibrationSlotForTest(int pad, int effect, int playing, int power, int duration) {
  int index = PadIndexOf(pad);
  if (!ValidPadIndex(index) || effect < 0 || effect > 1) return -1;
  PadVibrationSlot& slot = g_state.pads[index].slots[effect];
  slot.playing = playing;
  slot.power = power;
  slot.duration = duration;
  slot.elapsed = 0;
  slot.last_time = GetMillisecondCount();
  return 0;
}

// Copies at most `capacity` entries, oldest first, but returns the full count, so a larger result
// tells the caller that entries were left out. The log is not emptied.
int GetMouseButtonLog(MouseButtonLogEntry* out, int capacity) {
  int n = g_state.button_log_count < capacity ? g_state.button_log_count : capacity;
  for (int i = 0; i < n; ++i) out[i] = g_state.button_log[i];
  return g_state.button_log_count;
}

int GetTouchRingCounts(int* frames, int* began, int* ended) {
  *frames = g_state.frame_count;
  *began = g_state.began.count;
  *ended = g_state.ended.count;
  return 0;
}

// All three values are -1 after a frame without points.
int GetTouchMain(int* device, int* id, int* index) {
  *device = g_state.main_device;
  *id = g_state.main_id;
  *index = g_state.main_index;
  return 0;
}

// Position 0 is the oldest kept frame: with frame_start 5, position 118 reads entry 3.
int GetTouchRingFrame(int position, TouchInputFrame* out) {
  if (position < 0 || position >= g_state.frame_count) return -1;
  *out = g_state.frames[(g_state.frame_start + position) % kTouchRingSize];
  return 0;
}

}  // namespace ZiDiv
