#include <cstring>
#include <string>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/thread.h"
#include "media/input/input_state.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/window_state.h"
#include "platform/input/sdl_input.h"

namespace ZiDiv {

namespace input_devices_detail {

constexpr char16_t kControllerName[] = u"Controller (XBOX 360 For Windows)";
constexpr int kMaxFourPlayerPads = 4;
// The result of making a vibration effect on a device that has none.
constexpr uint32_t kEffectUnsupported = 0x80004001u;

// The pad's buttons 0-9 from the four-player button bits.
constexpr uint16_t kButtonMasks[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                       0x0200, 0x0020, 0x0010, 0x0040, 0x0080};

void ResetSlots(PadDevice& pad) {
  for (PadVibrationSlot& slot : pad.slots) {
    slot = {};
    slot.power = pad.xinput_index >= 0 ? 0 : 10000;
  }
}

void ClearPadState(PadDevice& pad) {
  std::memset(&pad.state, 0, sizeof pad.state);
  std::memset(&pad.xinput, 0, sizeof pad.xinput);
}

void CopyName(char16_t* out, const char* utf8) {
  int bytes = ConvertCodeFormatString(utf8, -1, kCharCodeUtf8, out, 260 * 2, kCharCodeUtf16Le);
  if (bytes <= 0) out[0] = 0;
}

void ReadFourPlayerPad(PadDevice& pad) {
  platform_input::ControllerState raw{};
  if (platform_input::ReadController(pad.device, &raw) != 0) {
    std::memset(&pad.xinput, 0, sizeof pad.xinput);
    for (uint32_t& pov : pad.state.pov) pov = 0xFFFFFFFFu;
    return;
  }
  for (int bit = 0; bit < 16; ++bit) pad.xinput.buttons[bit] = (raw.buttons >> bit) & 1;
  pad.xinput.left_trigger = raw.left_trigger;
  pad.xinput.right_trigger = raw.right_trigger;
  pad.xinput.thumb_lx = raw.left_x;
  pad.xinput.thumb_ly = raw.left_y;
  pad.xinput.thumb_rx = raw.right_x;
  pad.xinput.thumb_ry = raw.right_y;
  PadInputState& s = pad.state;
  s.x = ScaleStickAxis(raw.left_x, pad.dead_zone);
  s.rx = ScaleStickAxis(raw.right_x, pad.dead_zone);
  s.y = -ScaleStickAxis(raw.left_y, pad.dead_zone);
  s.ry = -ScaleStickAxis(raw.right_y, pad.dead_zone);
  s.z = ScaleTriggers(raw.left_trigger, raw.right_trigger, pad.dead_zone);
  for (int k = 0; k < 10; ++k) s.buttons[k] = (raw.buttons & kButtonMasks[k]) != 0 ? 0x80 : 0;
  s.pov[0] = PovOfDirectionBits(raw.buttons & 0xF);
  s.pov[1] = s.pov[2] = s.pov[3] = 0xFFFFFFFFu;
}

void ReadPlainJoystick(PadDevice& pad) {
  platform_input::JoystickState raw{};
  PadInputState& s = pad.state;
  if (platform_input::ReadJoystick(pad.device, &raw) != 0) {
    // Read as a device, a joystick that does not answer keeps its last state until it is
    // acquired again; read through the joystick functions it reads as released and centred.
    if (GetInputState().direct_input == 0) {
      std::memset(&s, 0, sizeof s);
      for (uint32_t& pov : s.pov) pov = 0xFFFFFFFFu;
    }
    return;
  }
  if (GetInputState().direct_input == 0) {
    // Read as the joystick functions give it: X and Y, then Z, R (into Rz), U (into Rx) and V
    // (into Ry) where the joystick has them, each position 0..65535; one hat; 24 buttons.
    int32_t* axes[6] = {&s.x, &s.y, &s.z, &s.rz, &s.rx, &s.ry};
    for (int i = 0; i < 6; ++i)
      *axes[i] = i < raw.axis_count ? ScaleJoystickApiAxis(raw.axes[i] + 32768, pad.dead_zone) : 0;
    s.pov[0] = raw.hats[0];
    s.pov[1] = s.pov[2] = s.pov[3] = 0xFFFFFFFFu;
    for (int i = 0; i < 32; ++i) s.buttons[i] = i < 24 && i < raw.button_count && raw.buttons[i] != 0 ? 0x80 : 0;
    return;
  }
  int32_t* axes[6] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz};
  for (int i = 0; i < 6; ++i) *axes[i] = i < raw.axis_count ? ScaleJoystickAxis(raw.axes[i], pad.dead_zone) : 0;
  for (int i = 0; i < 4; ++i) s.pov[i] = raw.hats[i];
  for (int i = 0; i < 32; ++i) s.buttons[i] = i < raw.button_count && raw.buttons[i] != 0 ? 0x80 : 0;
}

// A joystick that is no controller, as the next pad: read through its axes, hats and buttons.
PadDevice& AddJoystickPad(const platform_input::DeviceInfo& info, int device) {
  InputState& state = GetInputState();
  PadDevice& pad = state.pads[state.pad_count];
  std::memset(&pad, 0, sizeof pad);
  pad.device = device;
  pad.xinput_index = -1;
  pad.dead_zone = kDefaultDeadZone;
  pad.dead_zone_fraction = 0.35;
  ClearPadState(pad);
  pad.button_count = platform_input::JoystickButtonCount(device);
  CopyName(pad.instance_name, info.name);
  CopyName(pad.product_name, info.name);
  std::memcpy(pad.instance_guid, info.guid, 16);
  // The product identifier as the device interface forms it: vendor and product in the first
  // word, "PIDVID" at the end.
  const uint16_t vendor = static_cast<uint16_t>(info.guid[4] | info.guid[5] << 8);
  const uint16_t product = static_cast<uint16_t>(info.guid[8] | info.guid[9] << 8);
  const uint8_t product_guid[16] = {static_cast<uint8_t>(vendor), static_cast<uint8_t>(vendor >> 8),
                                    static_cast<uint8_t>(product), static_cast<uint8_t>(product >> 8),
                                    0, 0, 0, 0, 0, 0, 'P', 'I', 'D', 'V', 'I', 'D'};
  std::memcpy(pad.product_guid, product_guid, 16);
  for (uint32_t& pov : pad.state.pov) pov = 0xFFFFFFFFu;
  ResetSlots(pad);
  ++state.pad_count;
  return pad;
}

void LogGuid(const char16_t* format, const uint8_t* g) {
  const uint32_t data1 = static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 8 |
                         static_cast<uint32_t>(g[2]) << 16 | static_cast<uint32_t>(g[3]) << 24;
  LogFormatUtf16(format, data1, g[4] | g[5] << 8, g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

// One step of a device's set-up: its title, then its result.
void LogStep(const char16_t* title, uint32_t result = 0) {
  LogAddUtf16Text(title);
  if (result == 0) {
    LogAddUtf16Text(u"成功\n");
  } else {
    LogFormatUtf16(u"失敗 Error Code :0x%08x", result);
  }
}

// Whether the upper-cased name contains the text.
bool NameContains(const char16_t* name, const char16_t* text) {
  std::u16string upper;
  for (int i = 0; name[i] != 0; ++i) upper += name[i] >= u'a' && name[i] <= u'z' ? static_cast<char16_t>(name[i] - 32) : name[i];
  return upper.find(text) != std::u16string::npos;
}

// A joystick set up as a device of the device interface, step by step with its log; 1 to go on
// with the next device, 0 once sixteen pads are registered. A device that turns out to be a
// controller already read as a four-player pad is left out.
int SetUpJoystickAsDevice(const platform_input::DeviceInfo& info, int device) {
  InputState& state = GetInputState();
  LogFormatUtf16(u"DirectInput 対応入力装置を検出しました");
  IncreaseLogIndent();
  IncreaseLogIndent();
  const int index = state.pad_count;
  PadDevice& pad = AddJoystickPad(info, device);
  LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", pad.product_guid);
  LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", pad.instance_guid);
  DecreaseLogIndent();
  LogStep(u"DirectInputDevice8 の作成... ");
  LogStep(u"DirectInputDevice の情報を取得します... ");
  IncreaseLogIndent();
  LogFormatUtf16(u"Device Product Name  : %s", pad.product_name);
  LogFormatUtf16(u"Device Instance Name : %s", pad.instance_name);
  DecreaseLogIndent();
  bool xinput = false;
  LogAddUtf16Text(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
  xinput = NameContains(pad.instance_name, u"XBOX 360 FOR WINDOWS");
  LogAddUtf16Text(xinput ? u"一致\n" : u"不一致\n");
  if (!xinput) {
    LogAddUtf16Text(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
    xinput = NameContains(pad.instance_name, u"XBOX ONE FOR WINDOWS");
    LogAddUtf16Text(xinput ? u"一致\n" : u"不一致\n");
  }
  if (!xinput && GetWindowSystemState().os_version_code > 267) {
    // The device list of the management interface names the controllers the four-player
    // library reads; SDL has told them apart already, so a joystick here is none of them.
    LogAddUtf16Text(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
    LogAddUtf16Text(u"不一致\n");
  }
  if (xinput && state.xinput_count > 0) {
    DecreaseLogIndent();
    LogFormatUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
    std::memset(&pad, 0, sizeof pad);
    pad.xinput_index = pad.device = -1;
    --state.pad_count;
    return 1;
  }
  LogStep(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
  LogStep(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
  static const char16_t* const kAxisNames[6] = {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"};
  for (const char16_t* axis : kAxisNames)
    LogStep((u"DirectInputDevice から取得する " + std::u16string(axis) + u" の値の範囲を設定... ").c_str());
  LogAddUtf16Text(u"DirectInputDevice のボタンの数を取得... ");
  LogFormatUtf16(u"成功　ボタンの数は %d 個です", pad.button_count);
  for (const char16_t* axis : kAxisNames)
    LogStep((u"DirectInputDevice の " + std::u16string(axis) + u" のデッドゾーンを設定... ").c_str());
  // Joysticks that are no controllers have no vibration effects here.
  LogStep(u"DirectInputDevice の DirectInputEffect No.0 を作成... ", kEffectUnsupported);
  LogStep(u"DirectInputDevice の DirectInputEffect No.1 を作成... ", kEffectUnsupported);
  LogStep(u"DirectInputDevice の通知処理用の Event を作成... ");
  LogStep(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
  LogStep(u"DirectInputDevice のアクセス権を取得... ");
  LogFormatUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", index);
  DecreaseLogIndent();
  LogAddUtf16Text(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
  return state.pad_count == kMaxPads ? 0 : 1;
}

}  // namespace input_devices_detail

using namespace input_devices_detail;

int ScaleStickAxis(int v, int dead_zone) {
  const int t = static_cast<int>((static_cast<int64_t>(dead_zone) * 32767) >> 16);
  if (v <= -32768) return -1000;
  if (v >= 32767) return 1000;
  if (v < -t) return (v + t) * 1000 / (32767 - t);
  if (v > t) return (v - t) * 1000 / (32767 - t);
  return 0;
}

int ScaleTriggers(int left, int right, int dead_zone) {
  const int w = static_cast<int>((static_cast<int64_t>(dead_zone) * 255) >> 16);
  int z = 0;
  if (left > w) z += (left - w) * 1000 / (255 - w);
  if (right > w) z -= (right - w) * 1000 / (255 - w);
  return z;
}

int ScaleJoystickAxis(int v, int dead_zone) {
  // The axis reads 0 inside the dead zone (in ten-thousandths of the half range) and runs out
  // to 1000 over the rest.
  const int64_t zone = (static_cast<int64_t>(dead_zone) * 10000) >> 16;
  int64_t r = v >= 0 ? static_cast<int64_t>(v) * 10000 / 32767 : static_cast<int64_t>(v) * 10000 / 32768;
  int64_t magnitude = r < 0 ? -r : r;
  if (magnitude <= zone) return 0;
  int64_t scaled = (magnitude - zone) * 1000 / (10000 - zone);
  return static_cast<int>(r < 0 ? -scaled : scaled);
}

int ScaleJoystickApiAxis(int position, int dead_zone) {
  const int64_t h = (dead_zone & 0x1FFFF) >> 1, g = 32768 - h, v = position;
  // The ends and the centre read exactly, whatever the dead zone's rounding leaves of them.
  if (v == 0) return -1000;
  if (v == 32767) return 0;
  if (v == 65535) return 1000;
  if (v < g) return static_cast<int>(-((g - v) * 1000 / g));
  if (v > h + 32768) return static_cast<int>(((v - h) * 1000 - 32768000) / g);
  return 0;
}

uint32_t PovOfDirectionBits(int bits) {
  const bool up = (bits & 1) != 0, down = (bits & 2) != 0, left = (bits & 4) != 0,
             right = (bits & 8) != 0;
  if (up && !left && !right) return 0;
  if (up && right) return 4500;
  if (right && !up && !down) return 9000;
  if (down && right) return 13500;
  if (down && !left && !right) return 18000;
  if (down && left) return 22500;
  if (left && !up && !down) return 27000;
  if (up && left) return 31500;
  return 0xFFFFFFFFu;
}

void SetDefaultKeyToPadMap() {
  InputSwitches& sw = GetInputSwitches();
  for (auto& pad : sw.key_map) {
    for (auto& bit : pad) {
      bit[0] = bit[1] = -1;
      bit[2] = bit[3] = 0;
    }
  }
  static constexpr int kDefault[14][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1},
                                          {45, -1},  {46, -1},  {30, -1},  {31, -1},  {32, -1},
                                          {16, -1},  {17, -1},  {1, -1},   {57, -1}};
  for (int bit = 0; bit < 14; ++bit) {
    sw.key_map[0][bit][0] = kDefault[bit][0];
    sw.key_map[0][bit][1] = kDefault[bit][1];
  }
}

int InitializeInputPlatform() {
  InputState& state = GetInputState();
  if (state.back_end_started != 0 || state.start_running != 0) return 0;
  state.start_running = 1;
  int started = state.started;
  std::memset(&state, 0, sizeof state);
  state.started = started;
  state.start_running = 1;
  state.main_device = state.main_id = state.main_index = -1;
  if (platform_input::StartInputDevices() != 0) {
    state.start_running = 0;
    return -1;
  }
  // The controllers' library (the four-player pads) is there when their part of SDL started.
  LogAddUtf16Text(u"XInput DLL の読み込み中... ");
  LogAddUtf16Text(platform_input::GameDevicesAvailable() != 0 ? u"成功\n" : u"失敗、XInputは使用しません\n");
  InputSwitches& switches = GetInputSwitches();
  state.back_end_started = 1;
  if (switches.no_direct_input == 0) {
    // The device interface: keyboard, mouse and the other joysticks, all through SDL.
    state.direct_input = 1;
    LogAddUtf16Text(u"DirectInput関係初期化処理\n");
    IncreaseLogIndent();
    LogAddUtf16Text(u"DirectInput8 の取得を試みます...");
    LogAddUtf16Text(u"成功\n");
    IncreaseLogIndent();
    LogAddUtf16Text(u"引き続き初期化処理... ");
    LogAddUtf16Text(u"初期化成功\n");
    DecreaseLogIndent();
    PumpWindowMessagesBody();
    ReinitializeJoypads();
    LogAddUtf16Text(u"マウスデバイスの初期化... ");
    LogAddUtf16Text(u"初期化成功\n");
    LogAddUtf16Text(u"キーボードデバイスの初期化... ");
    LogAddUtf16Text(u"初期化成功\n");
    DecreaseLogIndent();
    LogAddUtf16Text(u"DirectInput 関連の初期化は正常に終了しました\n");
  } else {
    // Without the device interface: the key state, and the joysticks read one by one.
    IncreaseLogIndent();
    PumpWindowMessagesBody();
    ReinitializeJoypads();
    LogFormatUtf16(u"パッドの数は %d 個です\n", state.pad_count);
    DecreaseLogIndent();
    LogAddUtf16Text(u"入力関連の初期化をしました\n");
  }
  InputSwitches& sw = GetInputSwitches();
  if (sw.key_map_set == 0) {
    SetDefaultKeyToPadMap();
    sw.key_map_set = 1;
  }
  state.start_running = 0;
  return 0;
}

int TerminateInputPlatform() {
  InputState& state = GetInputState();
  if (state.back_end_started == 0) return 0;
  LogAddUtf16Text(state.direct_input != 0 ? u"DirectInput 関連の終了処理... 完了\n" : u"入力関連の終了処理... 完了\n");
  ReleasePadDevicesPlatform();
  platform_input::StopInputDevices();
  state.back_end_started = 0;
  state.direct_input = 0;
  return 0;
}

int EnumeratePads() {
  InputState& state = GetInputState();
  ReleasePadDevices();
  LogAddUtf16Text(u"ジョイパッドの初期化... \n");
  IncreaseLogIndent();
  state.pad_count = 0;
  state.xinput_count = 0;
  platform_input::DeviceInfo found[kMaxPads];
  const int count = platform_input::EnumerateDevices(found, kMaxPads, kMaxFourPlayerPads);
  int controllers = 0;
  while (controllers < count && found[controllers].controller != 0) ++controllers;
  LogFormatUtf16(u"XInput 対応コントローラーのチェックを開始します");
  IncreaseLogIndent();
  if (platform_input::GameDevicesAvailable() != 0) {
    for (int user = 0; user < kMaxFourPlayerPads; ++user) {
      LogFormatUtf16(u"XInput 対応コントローラー No.%d をチェック", user);
      if (user >= controllers) {
        LogFormatUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", user);
        continue;
      }
      LogFormatUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", user);
      PadDevice& pad = state.pads[state.pad_count];
      std::memset(&pad, 0, sizeof pad);
      pad.device = user;
      pad.xinput_index = state.xinput_count++;
      pad.dead_zone = kDefaultDeadZone;
      pad.dead_zone_fraction = 0.35;
      pad.button_count = 16;
      ClearPadState(pad);
      std::memcpy(pad.instance_name, kControllerName, sizeof kControllerName);
      std::memcpy(pad.product_name, kControllerName, sizeof kControllerName);
      ResetSlots(pad);
      LogFormatUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", user, state.pad_count);
      ++state.pad_count;
    }
  }
  DecreaseLogIndent();
  LogFormatUtf16(u"XInput 対応コントローラーのチェック完了");
  if (state.direct_input != 0) {
    LogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
    IncreaseLogIndent();
  }
  // The other joysticks: set up as devices of the device interface (until sixteen pads are
  // registered), or read one by one without it.
  for (int i = controllers; i < count && state.pad_count < kMaxPads; ++i) {
    if (state.direct_input == 0) {
      AddJoystickPad(found[i], i);
    } else if (SetUpJoystickAsDevice(found[i], i) == 0) {
      break;
    }
  }
  if (state.direct_input != 0) {
    DecreaseLogIndent();
    LogFormatUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
  }
  DecreaseLogIndent();
  return 0;
}

int UpdatePadState(int index) {
  InputState& state = GetInputState();
  if (index < 0 || index >= state.pad_count) return -1;
  PadDevice& pad = state.pads[index];
  uint32_t now = static_cast<uint32_t>(GetMillisecondCount());
  if (now == pad.last_poll) return 0;
  pad.last_poll = now;
  platform_input::PollDevices();
  if (pad.xinput_index >= 0) {
    ReadFourPlayerPad(pad);
  } else {
    ReadPlainJoystick(pad);
  }
  return 0;
}

int UpdateKeyboardState(int flag) {
  InputState& state = GetInputState();
  if (state.back_end_started == 0) return 0;
  // The key state of the system's table belongs to the thread of the main window: another
  // thread refreshes nothing (and pumps no messages).
  const uint32_t window_thread = GetWindowSystemState().main_thread_id;
  if (GetInputSwitches().use_direct_input == 0 && window_thread != 0 && QueryCurrentThreadId() != window_thread)
    return 0;
  if (flag != 0 && PumpWindowMessagesBody() != 0) return 0;
  // The keys are followed event by event, so every read is current; there is no device to
  // spare by skipping a read within the same millisecond.
  platform_input::ReadKeyboard(state.keys, GetInputSwitches().use_direct_input);
  return 1;
}

int GetMouseButtonsPlatform() {
  const WindowSystemState& window = GetWindowSystemState();
  const bool vista = window.os_version_code >= 264;
  // The device's own reading (all eight buttons) while the window is active; else the key state's
  // five, of which the fourth and fifth only from Vista on. Either way the buttons come with the
  // window's events, which the keyboard's update gathers first.
  const bool device = GetInputState().direct_input != 0 &&
                      (GetInputSwitches().use_direct_input != 0 || !vista) && window.active != 0;
  if (GetInputState().guard == 0) {
    GetInputState().guard = 1;
    UpdateKeyboardState(1);
    GetInputState().guard = 0;
  }
  const int bits = platform_input::ReadMouseButtons();
  if (device) return bits & 0xFF;
  return bits & (vista ? 0x1F : 0x07);
}

int GetMouseWheelPlatform(int consume) {
  int& accumulator = GetWindowSystemState().wheel_vertical;
  int notches = accumulator / 120;
  if (consume != 0) accumulator %= 120;
  return notches;
}

int ApplyPadVibration() {
  InputState& state = GetInputState();
  const WindowSystemState& window = GetWindowSystemState();
  const bool active = window.active != 0 || window.always_run != 0;
  for (int index = 0; index < state.pad_count; ++index) {
    PadDevice& pad = state.pads[index];
    if (pad.xinput_index < 0) continue;  // plain joysticks have no vibration effects here
    if (active) {
      bool changed = false;
      uint16_t speed[2] = {0, 0};
      for (int k = 0; k < 2; ++k) {
        PadVibrationSlot& slot = pad.slots[k];
        int power = slot.playing != 0 ? slot.power : 0;
        speed[k] = static_cast<uint16_t>(static_cast<int64_t>(power) * 65535 / 10000);
        if (power != slot.applied_power) {
          changed = true;
          slot.applied_power = power;
        }
        slot.applied_playing = slot.playing;
      }
      if (changed || window.always_run != 0) platform_input::RumbleController(pad.device, speed[0], speed[1]);
    } else {
      bool had_power = pad.slots[0].applied_power != 0 || pad.slots[1].applied_power != 0;
      pad.slots[0].applied_playing = pad.slots[1].applied_playing = 0;
      if (had_power) {
        pad.slots[0].applied_power = pad.slots[1].applied_power = 0;
        platform_input::RumbleController(pad.device, 0, 0);
      }
    }
  }
  return 0;
}

int ApplyPadDeadZoneToDevice(PadDevice&) { return 0; }  // every poll scales with the pad's own

// The keyboard and pads come through the video layer's events and device reads, which serve the
// window that has the focus without being acquired for it: after an activation change there is
// nothing to acquire again (the video layer lets go of held keys itself when the focus goes).
int ReacquireDirectInputDevices() { return 0; }

int ReleasePadDevicesPlatform() {
  InputState& state = GetInputState();
  platform_input::CloseDevices();
  for (PadDevice& pad : state.pads) {
    std::memset(&pad, 0, sizeof pad);
    pad.xinput_index = -1;
    pad.device = -1;
  }
  state.pad_count = 0;
  state.xinput_count = 0;
  return 0;
}

}  // namespace ZiDiv
