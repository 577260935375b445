#include <cmath>
#include <limits>
#include <thread>

#include "media/core/thread.h"
#include "media/input/input.h"
#include "media/input/input_state.h"
#include "media/window/window_state.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/input/input_fixture.h"

namespace input_devices_test {

using namespace ZiDiv;
using input_fixture::InputTest;

// ---- The arithmetic of the pads, against the written formulas --------------------------------

TEST(PadArithmetic, SticksTriggersAndJoystickAxes) {
  struct Stick {
    int value, dead_zone, expected;
  };
  const Stick sticks[] = {
      {32767, 22937, 1000}, {-32768, 22937, -1000}, {11468, 22937, 0}, {11490, 22937, 1},
      {-11490, 22937, -1},  {0, 22937, 0},          {16384, 0, 500},   {32766, 64880, 996},
      // The negative side scales by 32767 - t as well: -32767 is a full deflection, -22384 is
      // -10,916,000 / 21,299 = -512.5 cut to -512, and -32768 reads -1000 also where the formula
      // would pass it (t = 32438: -330,000 / 329 = -1003).
      {-32767, 22937, -1000}, {-22384, 22937, -512},  {-32768, 64880, -1000},
  };
  for (const Stick& c : sticks) {
    // The reference in 64-bit arithmetic: threshold t, then (|v| - t) x 1000 / (32767 - t).
    int64_t t = (static_cast<int64_t>(c.dead_zone) * 32767) >> 16;
    EXPECT_EQ(ScaleStickAxis(c.value, c.dead_zone), c.expected) << c.value << " " << c.dead_zone << " t=" << t;
  }
  EXPECT_EQ(ScaleTriggers(255, 255, 22937), 0);
  EXPECT_EQ(ScaleTriggers(255, 0, 22937), 1000);
  EXPECT_EQ(ScaleTriggers(0, 255, 22937), -1000);
  EXPECT_EQ(ScaleTriggers(89, 0, 22937), 0);
  EXPECT_EQ(ScaleTriggers(90, 0, 22937), 1000 / 166);
  EXPECT_EQ(ScaleJoystickAxis(0, 22937), 0);
  EXPECT_EQ(ScaleJoystickAxis(32767, 22937), 1000);
  EXPECT_EQ(ScaleJoystickAxis(-32768, 22937), -1000);
  EXPECT_EQ(ScaleJoystickAxis(11000, 22937), 0);  // 3356 of 10000, inside 3499
  EXPECT_EQ(ScaleJoystickAxis(-1, 0), 0);
  // Without the device interface, positions 0..65535 around the dead zone's half width h
  // (11468 for the default): the ends 0 -> -1000 and 65535 -> 1000 and the centre 32767 -> 0
  // exactly; else below g = 32768 - h -((g - v) x 1000 / g), inside 32768 + h 0, beyond
  // ((v - h) x 1000 - 32,768,000) / g (in 64 bits, truncated toward zero: 65534 gives 999).
  struct ApiAxis {
    int position, dead_zone;
  };
  for (const ApiAxis& c : std::initializer_list<ApiAxis>{{0, 22937}, {32767, 22937}, {65535, 22937}, {21299, 22937},
                                                         {21300, 22937}, {44237, 22937}, {44236, 22937}, {1, 0},
                                                         {65534, 131071}}) {
    const int64_t h = (c.dead_zone & 0x1FFFF) >> 1, g = 32768 - h;
    int64_t want = 0;
    if (c.position < g) want = -((g - c.position) * 1000 / g);
    if (c.position > h + 32768) want = ((c.position - h) * 1000 - 32768000) / g;
    if (c.position == 0) want = -1000;
    if (c.position == 32767) want = 0;
    if (c.position == 65535) want = 1000;
    EXPECT_EQ(ScaleJoystickApiAxis(c.position, c.dead_zone), want) << c.position << " " << c.dead_zone;
  }
  EXPECT_EQ(ScaleJoystickApiAxis(0, 22937), -1000);
  EXPECT_EQ(ScaleJoystickApiAxis(32767, 22937), 0);
  // A full deflection reads the whole range, also where the formula stops at 999.
  EXPECT_EQ(ScaleJoystickApiAxis(65535, 22937), 1000);
  EXPECT_EQ(ScaleJoystickApiAxis(65535, 0), 1000);
  EXPECT_EQ(ScaleJoystickApiAxis(65534, 22937), 999);  // (54,066,000 - 32,768,000) / 21,300
  struct Pov {
    int bits;
    uint32_t pov;
  };
  const Pov povs[] = {{1, 0}, {1 | 8, 4500}, {8, 9000}, {2 | 8, 13500}, {2, 18000}, {2 | 4, 22500},
                      {4, 27000}, {1 | 4, 31500}, {0, 0xFFFFFFFFu}, {1 | 2, 0}, {4 | 8, 9000}};
  for (const Pov& c : povs) EXPECT_EQ(PovOfDirectionBits(c.bits), c.pov) << c.bits;
}

// ---- Keyboard ----------------------------------------------------------------------------------

TEST_F(InputTest, KeysReadByScanCodeAndThroughPadOnesMap) {
  PushKey(SDL_SCANCODE_DOWN, true);
  EXPECT_EQ(CheckKeyHeld(208), 1);
  EXPECT_EQ(GetPadInputBits(0x1000), kPadDown);
  // Pad 5 does not exist: without the flag nothing, with it pad 5's empty map row.
  EXPECT_EQ(GetPadInputBits(5), 0);
  EXPECT_EQ(GetPadInputBits(0x1005), 0);
  PushKey(SDL_SCANCODE_Z, true);
  EXPECT_EQ(GetPadInputBits(0x1001), kPadDown | 0x10);
  PushKey(SDL_SCANCODE_DOWN, false);
  EXPECT_EQ(GetPadInputBits(0x1001), 0x10);
  uint8_t all[256];
  EXPECT_EQ(GetAllKeyStates(all), 0);
  EXPECT_EQ(all[44], 1);
  EXPECT_EQ(all[208], 0);
}

// Pad 1's keyboard map as a player meets it: each named key, held alone, reads as its pad bit
// through 0x1000 (the keyboard alone) and 0x1001 (pad 1, none attached, and the keyboard).
TEST_F(InputTest, EachKeyOfPadOnesDefaultMapGivesItsPadBit) {
  struct Row {
    const char* name;
    SDL_Scancode key;
    int bit;
  };
  const Row rows[] = {
      {"numeric pad 2", SDL_SCANCODE_KP_2, 0x1},  {"down arrow", SDL_SCANCODE_DOWN, 0x1},
      {"numeric pad 4", SDL_SCANCODE_KP_4, 0x2},  {"left arrow", SDL_SCANCODE_LEFT, 0x2},
      {"numeric pad 6", SDL_SCANCODE_KP_6, 0x4},  {"right arrow", SDL_SCANCODE_RIGHT, 0x4},
      {"numeric pad 8", SDL_SCANCODE_KP_8, 0x8},  {"up arrow", SDL_SCANCODE_UP, 0x8},
      {"Z", SDL_SCANCODE_Z, 0x10},                {"X", SDL_SCANCODE_X, 0x20},
      {"C", SDL_SCANCODE_C, 0x40},                {"A", SDL_SCANCODE_A, 0x80},
      {"S", SDL_SCANCODE_S, 0x100},               {"D", SDL_SCANCODE_D, 0x200},
      {"Q", SDL_SCANCODE_Q, 0x400},               {"W", SDL_SCANCODE_W, 0x800},
      {"Escape", SDL_SCANCODE_ESCAPE, 0x1000},    {"Space", SDL_SCANCODE_SPACE, 0x2000},
      // Keys of no row read as nothing.
      {"Enter", SDL_SCANCODE_RETURN, 0},          {"V", SDL_SCANCODE_V, 0},
      {"numeric pad 5", SDL_SCANCODE_KP_5, 0},    {"F10", SDL_SCANCODE_F10, 0},
  };
  for (const int direct : {1, 0}) {
    Restart(direct);
    for (const Row& row : rows) {
      PushKey(row.key, true);
      EXPECT_EQ(GetPadInputBits(0x1000), row.bit) << row.name << " direct " << direct;
      EXPECT_EQ(GetPadInputBits(0x1001), row.bit) << row.name << " direct " << direct;
      EXPECT_EQ(GetPadInputBits(0x1002), 0) << row.name << ": pad 2's row is empty";
      EXPECT_EQ(GetPadInputBits(1), 0) << row.name << ": without 0x1000 no keys";
      PushKey(row.key, false);
    }
  }
}

// The map as set the first time: pad 1's rows above, every other entry "no key" (the first two
// -1, the last two 0), bits 14-31 of pad 1 too. It keeps a caller's change across restarts.
TEST_F(InputTest, TheDefaultMapHoldsOnlyPadOnesRowsAndOutlivesARestart) {
  const int pad_one[14][2] = {{80, 208}, {75, 203}, {77, 205}, {72, 200}, {44, -1}, {45, -1}, {46, -1},
                              {30, -1},  {31, -1},  {32, -1},  {16, -1},  {17, -1}, {1, -1},  {57, -1}};
  InputSwitches& sw = GetInputSwitches();
  ASSERT_EQ(sw.key_map_set, 1);
  for (int pad = 0; pad < kMaxPads; ++pad) {
    for (int bit = 0; bit < 32; ++bit) {
      const int first = pad == 0 && bit < 14 ? pad_one[bit][0] : -1;
      const int second = pad == 0 && bit < 14 ? pad_one[bit][1] : -1;
      EXPECT_EQ(sw.key_map[pad][bit][0], first) << pad << " " << bit;
      EXPECT_EQ(sw.key_map[pad][bit][1], second) << pad << " " << bit;
      EXPECT_EQ(sw.key_map[pad][bit][2], 0) << pad << " " << bit;
      EXPECT_EQ(sw.key_map[pad][bit][3], 0) << pad << " " << bit;
    }
  }
  // Bit 31 of pad 3 on Enter: it stays through a restart and reads through 0x1003 only.
  sw.key_map[2][31][3] = 28;
  Restart(1);
  EXPECT_EQ(sw.key_map[2][31][3], 28);
  EXPECT_EQ(sw.key_map[0][0][0], 80);
  PushKey(SDL_SCANCODE_RETURN, true);
  EXPECT_EQ(static_cast<uint32_t>(GetPadInputBits(0x1003)), 0x80000000u);
  EXPECT_EQ(GetPadInputBits(0x1000), 0);
  PushKey(SDL_SCANCODE_RETURN, false);
  sw.key_map[2][31][3] = 0;
}

TEST_F(InputTest, OutOfRangeKeyCodesAndPadNumbersReadNothing) {
  PushKey(SDL_SCANCODE_Z, true);
  EXPECT_EQ(CheckKeyHeld(-1), 0);
  EXPECT_EQ(CheckKeyHeld(256), 0);
  EXPECT_EQ(CheckKeyHeld(0x7FFFFFFF), 0);
  // Pads 17 and beyond have no map row: no keys, and no read outside the map.
  EXPECT_EQ(GetPadInputBits(0x1000 | 17), 0);
  EXPECT_EQ(GetPadInputBits(0x1FFF), 0);
  PadInputState state;
  EXPECT_EQ(GetPadDirectInputState(17, &state), -1);
  EXPECT_EQ(state.pov[0], 0xFFFFFFFFu);
  EXPECT_EQ(CheckPadIsXInput(0), -1);
}

TEST_F(InputTest, TheKeyStatePathReportsOnlyItsKeysAndEnterTwice) {
  struct Case {
    SDL_Scancode key;
    int direct;
    std::vector<int> held;
  };
  const Case cases[] = {
      {SDL_SCANCODE_RETURN, 1, {0x1C}},
      {SDL_SCANCODE_RETURN, 0, {0x1C, 0x9C}},
      {SDL_SCANCODE_KP_ENTER, 0, {0x1C, 0x9C}},
      {SDL_SCANCODE_KP_ENTER, 1, {0x9C}},
      {SDL_SCANCODE_F13, 1, {0x64}},
      {SDL_SCANCODE_F13, 0, {}},  // no virtual key of the table gives it
      {SDL_SCANCODE_RSHIFT, 0, {0x36}},
  };
  for (const Case& c : cases) {
    Restart(c.direct);
    PushKey(c.key, true);
    uint8_t all[256];
    GetAllKeyStates(all);
    std::vector<int> held;
    for (int i = 0; i < 256; ++i) {
      if (all[i] != 0) held.push_back(i);
    }
    EXPECT_EQ(held, c.held) << c.key << " direct " << c.direct;
    PushKey(c.key, false);
  }
}

// The system's key-state table is the window thread's: read from another thread it is not
// refreshed; the device's own scan codes serve any thread.
TEST_F(InputTest, TheKeyStateTableIsRefreshedOnlyOnTheWindowsThread) {
  WindowSystemState& window = GetWindowSystemState();
  window.main_thread_id = QueryCurrentThreadId();
  for (const int direct : {0, 1}) {
    Restart(direct);
    int other = -1;
    std::thread reader([&other] { other = UpdateKeyboardState(0); });
    reader.join();
    EXPECT_EQ(other, direct) << "direct " << direct;
    EXPECT_EQ(UpdateKeyboardState(0), 1) << "direct " << direct;
  }
}

TEST_F(InputTest, AnyInputSkipsLockKeysAndReportsTheHeldF10) {
  WindowSystemState& window = GetWindowSystemState();
  EXPECT_EQ(CheckAnyInputHit(1), -1);  // no main window yet
  window.main_window = 0;
  window.active = 1;
  window.main_window = 1;  // a window the input only asks about
  window.always_run = 1;
  PushKey(SDL_SCANCODE_CAPSLOCK, true);
  EXPECT_EQ(CheckAnyInputHit(1), 0);
  SetF10HeldFlag();
  EXPECT_EQ(CheckAnyInputHit(1), 68);
  ClearF10HeldFlag();
  PushKey(SDL_SCANCODE_X, true);
  EXPECT_EQ(CheckAnyInputHit(1), 45);
  window.main_window = 0;
}

// The any-input test passes over the keys a player leaves switched on (Caps Lock, Kana, Kanji);
// any other key is reported by its code.
TEST_F(InputTest, AnyInputPassesOverCapsLockKanaAndKanji) {
  WindowSystemState& window = GetWindowSystemState();
  window.active = 1;
  window.main_window = 1;  // a window the input only asks about
  window.always_run = 1;
  const struct {
    const char* name;
    SDL_Scancode key;
    int result;
  } kCases[] = {
      {"Caps Lock", SDL_SCANCODE_CAPSLOCK, 0},
      {"Kana", SDL_SCANCODE_LANG3, 0},
      {"Kanji", SDL_SCANCODE_LANG5, 0},
      {"Z", SDL_SCANCODE_Z, 44},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PushKey(c.key, true);
    EXPECT_EQ(CheckAnyInputHit(1), c.result);
    PushKey(c.key, false);
  }
  window.main_window = 0;
}

// ---- Pads ----------------------------------------------------------------------------------------

TEST_F(InputTest, AControllerReadsAsAFourPlayerPad) {
  int c = AttachController();
  ASSERT_EQ(ReinitializeJoypads(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(CheckPadIsXInput(1), 1);
  SDL_Joystick* j = Opened(c);
  struct Case {
    const char* what;
    int left_x, left_y, right_trigger;  // a released trigger rests at -32768
    std::vector<SDL_GameControllerButton> buttons;
    int bits;
    int x, y, z;
    uint32_t pov;
  };
  const Case cases[] = {
      {"rest", 0, 0, -32768, {}, 0, 0, 0, 0, 0xFFFFFFFFu},
      {"full right", 32767, 0, -32768, {}, kPadRight, 1000, 0, 0, 0xFFFFFFFFu},
      {"dead zone", 11468, 0, -32768, {}, 0, 0, 0, 0, 0xFFFFFFFFu},
      {"just out", 11490, 0, -32768, {}, kPadRight, 1, 0, 0, 0xFFFFFFFFu},
      // SDL's stick points down for positive Y; the pad's Y grows downwards too.
      {"full down", 0, 32767, -32768, {}, kPadDown, 0, 1000, 0, 0xFFFFFFFFu},
      {"full up", 0, -32768, -32768, {}, kPadUp, 0, -1000, 0, 0xFFFFFFFFu},
      {"right trigger", 0, 0, 32767, {}, 0, 0, 0, -1000, 0xFFFFFFFFu},
      {"A and up-right", 0, 0, -32768,
       {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
       0x10 | kPadUp | kPadRight, 0, 0, 0, 4500},
      {"start, stick up", 0, -32768, -32768, {SDL_CONTROLLER_BUTTON_START}, kPadUp | 1 << (4 + 7), 0,
       -1000, 0, 0xFFFFFFFFu},
  };
  for (const Case& k : cases) {
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(k.left_x));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(k.left_y));
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, static_cast<Sint16>(k.right_trigger));
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    for (SDL_GameControllerButton b : k.buttons) SDL_JoystickSetVirtualButton(j, b, 1);
    NextTick();
    EXPECT_EQ(GetPadInputBits(1), k.bits) << k.what;
    PadInputState s;
    ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
    EXPECT_EQ(s.x, k.x) << k.what;
    EXPECT_EQ(s.y, k.y) << k.what;
    EXPECT_EQ(s.z, k.z) << k.what;
    EXPECT_EQ(s.pov[0], k.pov) << k.what;
  }
  PadXInputState x;
  ASSERT_EQ(GetPadXInputState(1, &x), 0);
  EXPECT_EQ(x.buttons[4], 1);  // start
  EXPECT_EQ(x.thumb_ly, 32767);  // the pad's own upward value
  EXPECT_EQ(x.left_trigger, 0);
}

// A four-player pad's buttons by name: buttons 0-9 of the common state (pad bits 0x10 up) in
// the order A, B, X, Y, left shoulder, right shoulder, back, start, left thumb, right thumb; and
// the pad's own 16 bytes in its bit order (d-pad up, down, left, right, start, back, left thumb,
// right thumb, left shoulder, right shoulder, two unused, A, B, X, Y).
TEST_F(InputTest, EachFourPlayerButtonGivesItsPadBitAndItsOwnByte) {
  const int c = AttachController();
  ASSERT_EQ(ReinitializeJoypads(), 0);
  SDL_Joystick* j = Opened(c);
  struct Row {
    const char* name;
    SDL_GameControllerButton button;
    int bits;           // GetPadInputBits
    int common_button;  // -1: none
    int own_byte;
    uint32_t pov;
  };
  const Row rows[] = {
      {"A", SDL_CONTROLLER_BUTTON_A, 0x10, 0, 12, 0xFFFFFFFFu},
      {"B", SDL_CONTROLLER_BUTTON_B, 0x20, 1, 13, 0xFFFFFFFFu},
      {"X", SDL_CONTROLLER_BUTTON_X, 0x40, 2, 14, 0xFFFFFFFFu},
      {"Y", SDL_CONTROLLER_BUTTON_Y, 0x80, 3, 15, 0xFFFFFFFFu},
      {"left shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100, 4, 8, 0xFFFFFFFFu},
      {"right shoulder", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200, 5, 9, 0xFFFFFFFFu},
      {"back", SDL_CONTROLLER_BUTTON_BACK, 0x400, 6, 5, 0xFFFFFFFFu},
      {"start", SDL_CONTROLLER_BUTTON_START, 0x800, 7, 4, 0xFFFFFFFFu},
      {"left thumb", SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x1000, 8, 6, 0xFFFFFFFFu},
      {"right thumb", SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x2000, 9, 7, 0xFFFFFFFFu},
      {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp, -1, 0, 0},
      {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown, -1, 1, 18000},
      {"d-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft, -1, 2, 27000},
      {"d-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight, -1, 3, 9000},
  };
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  for (const Row& row : rows) {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(j, b, b == row.button ? 1 : 0);
    NextTick();
    EXPECT_EQ(GetPadInputBits(1), row.bits) << row.name;
    PadInputState s;
    ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(s.buttons[k], k == row.common_button ? 0x80 : 0) << row.name << " button " << k;
    EXPECT_EQ(s.pov[0], row.pov) << row.name;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(s.pov[k], 0xFFFFFFFFu) << row.name;
    PadXInputState x;
    ASSERT_EQ(GetPadXInputState(1, &x), 0);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(x.buttons[k], k == row.own_byte ? 1 : 0) << row.name << " byte " << k;
  }
}

TEST_F(InputTest, AJoystickWithAHatReadsAsAPlainPad) {
  int k = AttachJoystick(2, 4, 1);
  ASSERT_EQ(ReinitializeJoypads(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  EXPECT_EQ(CheckPadIsXInput(1), 0);
  SDL_Joystick* j = Opened(k);
  struct Case {
    uint8_t hat;
    int x_axis;
    int button;
    int bits;
  };
  const Case cases[] = {
      {SDL_HAT_CENTERED, 0, -1, 0},
      {SDL_HAT_RIGHTUP, 0, -1, kPadUp | kPadRight},
      {SDL_HAT_LEFTDOWN, 0, -1, kPadDown | kPadLeft},
      {SDL_HAT_CENTERED, -32768, -1, kPadLeft},
      {SDL_HAT_CENTERED, -11000, -1, 0},  // inside the dead zone
      {SDL_HAT_CENTERED, 0, 3, 1 << 7},
  };
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualHat(j, 0, c.hat);
    SDL_JoystickSetVirtualAxis(j, 0, static_cast<Sint16>(c.x_axis));
    for (int b = 0; b < 4; ++b) SDL_JoystickSetVirtualButton(j, b, b == c.button ? 1 : 0);
    NextTick();
    EXPECT_EQ(GetPadInputBits(1), c.bits) << int{c.hat} << " " << c.x_axis;
  }
  PadXInputState x;
  EXPECT_EQ(GetPadXInputState(1, &x), -1);
}

// Without the device interface a joystick's axes are read as the joystick functions give them:
// positions scaled around the dead zone's half width, R into Rz, one hat.
TEST_F(InputTest, WithoutTheDeviceInterfaceAJoysticksAxesFollowTheJoystickFunctions) {
  Restart(0);
  const int k = AttachJoystick(4, 2, 2);
  ASSERT_EQ(ReinitializeJoypads(), 0);
  ASSERT_EQ(GetPadCount(), 1);
  SDL_Joystick* j = Opened(k);
  SDL_JoystickSetVirtualAxis(j, 0, -32768);
  SDL_JoystickSetVirtualAxis(j, 1, 32767);
  SDL_JoystickSetVirtualAxis(j, 3, 20000);
  SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_UP);
  NextTick();
  PadInputState state{};
  ASSERT_EQ(GetPadDirectInputState(1, &state), 0);
  EXPECT_EQ(state.x, ScaleJoystickApiAxis(0, 22937));
  EXPECT_EQ(state.x, -1000);
  EXPECT_EQ(state.y, ScaleJoystickApiAxis(65535, 22937));
  EXPECT_EQ(state.rz, ScaleJoystickApiAxis(52768, 22937));
  EXPECT_EQ(state.rx, 0);
  EXPECT_EQ(state.pov[1], 0xFFFFFFFFu);  // a second hat is not read
}

// A joystick that stops answering (pulled out before the pads are counted again): read through
// the joystick functions its state is cleared, centred hats and no buttons, so that nothing stays
// held; read as a device it keeps its last state until the device answers again.
TEST_F(InputTest, AJoystickThatStopsAnsweringReadsClearedOnlyThroughTheJoystickFunctions) {
  for (const int direct : {0, 1}) {
    SCOPED_TRACE(direct != 0 ? "as a device" : "through the joystick functions");
    Restart(direct);
    const int k = AttachJoystick(2, 2, 1);
    ASSERT_EQ(ReinitializeJoypads(), 0);
    ASSERT_EQ(GetPadCount(), 1);
    SDL_Joystick* j = Opened(k);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_UP);
    SDL_JoystickSetVirtualButton(j, 1, 1);
    NextTick();
    EXPECT_EQ(GetPadInputBits(1), kPadRight | kPadUp | 0x20);
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0) << SDL_GetError();
    NextTick();
    PadInputState s;
    ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
    if (direct == 0) {
      EXPECT_EQ(GetPadInputBits(1), 0);
      EXPECT_EQ(s.x, 0);
      EXPECT_EQ(s.buttons[1], 0);
      for (const uint32_t pov : s.pov) EXPECT_EQ(pov, 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(GetPadInputBits(1), kPadRight | kPadUp | 0x20);
      EXPECT_EQ(s.x, 1000);
    }
  }
}

TEST_F(InputTest, ControllersComeFirstAndASeventeenthPadIsNeverRegistered) {
  for (int i = 0; i < 12; ++i) AttachJoystick(2, 2, 0);
  for (int i = 0; i < 6; ++i) AttachController();
  ASSERT_EQ(ReinitializeJoypads(), 0);
  EXPECT_EQ(GetPadCount(), 16);
  for (int pad = 1; pad <= 4; ++pad) EXPECT_EQ(CheckPadIsXInput(pad), 1) << pad;
  for (int pad = 5; pad <= 16; ++pad) EXPECT_EQ(CheckPadIsXInput(pad), 0) << pad;
  EXPECT_EQ(CheckPadIsXInput(17), -1);
  EXPECT_EQ(GetPadInputBits(17), 0);
}

// The back end's start and the pads' enumeration write their steps to the log in order: the
// controllers' library, the device interface, the four-player pads checked one by one (the
// first connected, the other three not), each other joystick set up as a device step by step
// (without vibration effects), mouse and keyboard, and the end. Without the device interface
// the start counts its pads instead.
TEST_F(InputTest, TheStartAndTheEnumerationLogTheirStepsInOrder) {
  // The devices outlive the input system's restarts while the test holds the devices' part of
  // SDL as well.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
  GetWindowSystemState().os_version_code = 0x10C;  // the system report's code
  AttachController();
  AttachJoystick(2, 5, 1);
  struct Case {
    const char* name;
    int direct;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"with the device interface",
       1,
       {"XInput DLL の読み込み中... 成功", "DirectInput関係初期化処理", "DirectInput8 の取得を試みます...成功",
        "引き続き初期化処理... 初期化成功", "ジョイパッドの初期化... ", "XInput 対応コントローラーのチェックを開始します",
        "XInput 対応コントローラー No.0 をチェック", "XInput 対応コントローラー No.0 の接続を確認しました",
        "XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します", "XInput 対応コントローラー No.1 をチェック",
        "XInput 対応コントローラー No.1 の接続は確認できませんでした", "XInput 対応コントローラー No.3 の接続は確認できませんでした",
        "XInput 対応コントローラーのチェック完了", "DirectInput 対応ジョイパッドの列挙を開始します",
        "DirectInput 対応入力装置を検出しました", "Device Product GUID  : ", "Device Instance GUID : ",
        "DirectInputDevice8 の作成... 成功", "DirectInputDevice の情報を取得します... 成功", "Device Product Name  : ",
        "Device Instance Name : ", "検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 不一致",
        "検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... 不一致",
        "検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... 不一致",
        "DirectInputDevice のデータ形式に JOYSTICK 形式を設定... 成功",
        "DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... 成功",
        "DirectInputDevice から取得する X軸 の値の範囲を設定... 成功", "DirectInputDevice から取得する Rz軸 の値の範囲を設定... 成功",
        "DirectInputDevice のボタンの数を取得... 成功　ボタンの数は 5 個です",
        "DirectInputDevice の X軸 のデッドゾーンを設定... 成功", "DirectInputDevice の Rz軸 のデッドゾーンを設定... 成功",
        "DirectInputDevice の DirectInputEffect No.0 を作成... 失敗 Error Code :0x80004001",
        "DirectInputDevice の DirectInputEffect No.1 を作成... 失敗 Error Code :0x80004001",
        "DirectInputDevice の通知処理用の Event を作成... 成功",
        "DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... 成功",
        "DirectInputDevice のアクセス権を取得... 成功", "検出した DirectInput 対応入力装置を入力ナンバー 1 で登録します",
        "検出した DirectInput 対応入力装置の初期化は正常に終了しました", "DirectInput 対応ジョイパッドの列挙終了",
        "ジョイパッドの初期化は正常に終了しました", "マウスデバイスの初期化... 初期化成功", "キーボードデバイスの初期化... 初期化成功",
        "DirectInput 関連の初期化は正常に終了しました", "DirectInput 関連の終了処理... 完了"}},
      {"without it",
       0,
       {"XInput DLL の読み込み中... 成功", "ジョイパッドの初期化... ", "XInput 対応コントローラーのチェック完了",
        "ジョイパッドの初期化は正常に終了しました", "パッドの数は 2 個です", "入力関連の初期化をしました", "入力関連の終了処理... 完了"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZiDiv::TerminateInputSystem();
    log_folder::LogFolder log;
    ZiDiv::SetLogFileEnabled(1);
    ZiDiv::SetUseDirectInput(c.direct);
    ASSERT_EQ(ZiDiv::InitializeInputSystem(), 0);
    EXPECT_EQ(GetPadCount(), 2);
    ZiDiv::TerminateInputSystem();
    ZiDiv::SetLogFileEnabled(0);
    const std::string text = log.Read();
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << "\"" << line << "\" after " << at << " in\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    if (c.direct == 0) {
      EXPECT_EQ(text.find("DirectInput"), std::string::npos) << text;
    }
  }
  ZiDiv::SetUseDirectInput(1);
  ASSERT_EQ(ZiDiv::InitializeInputSystem(), 0);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(InputTest, DeadZonesAreKeptBelowTheWholeRange) {
  int c = AttachController();
  ASSERT_EQ(ReinitializeJoypads(), 0);
  struct Case {
    double fraction;
    int stored;
  };
  const Case cases[] = {{0.15, 9830},
                        {0.35, 22937},
                        {1.0, 64880},
                        {5.0, 64880},
                        {-1.0, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0},
                        {std::numeric_limits<double>::infinity(), 64880}};
  for (const Case& k : cases) {
    EXPECT_EQ(SetPadDeadZone(1, k.fraction), 0);
    EXPECT_EQ(GetPadDeadZone(1), k.stored) << k.fraction;
    SDL_JoystickSetVirtualAxis(Opened(c), SDL_CONTROLLER_AXIS_LEFTX, 32766);
    SDL_JoystickSetVirtualAxis(Opened(c), SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    NextTick();
    PadInputState s;
    ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
    EXPECT_GT(s.x, 0);
    EXPECT_EQ(s.z, 1000);
  }
  EXPECT_EQ(SetPadDeadZone(2, 0.5), 0);  // no such pad: nothing stored
  EXPECT_EQ(GetPadDeadZone(2), -1);
}

// A joystick read as a device takes a new dead zone at its next reading: 11000 of 32767 is 3357
// ten-thousandths, inside the default zone of 3499 (22937 x 10000 >> 16), and beyond the zone of
// 0.15 (9830 -> 1499): (3357 - 1499) x 1000 / (10000 - 1499) = 218.
TEST_F(InputTest, AJoysticksNextReadingTakesANewDeadZone) {
  const int k = AttachJoystick(2, 2, 0);
  ASSERT_EQ(ReinitializeJoypads(), 0);
  SDL_JoystickSetVirtualAxis(Opened(k), 0, 11000);
  NextTick();
  PadInputState s;
  ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(SetPadDeadZone(1, 0.15), 0);
  EXPECT_EQ(GetPadDeadZone(1), 9830);
  NextTick();
  ASSERT_EQ(GetPadDirectInputState(1, &s), 0);
  EXPECT_EQ(s.x, 218);
  EXPECT_EQ(GetPadInputBits(1), kPadRight);
}

TEST_F(InputTest, VibrationReachesTheControllerAndEndsAfterItsDuration) {
  AttachController();
  ASSERT_EQ(ReinitializeJoypads(), 0);
  GetWindowSystemState().active = 1;
  ASSERT_EQ(SetPadVibrationSlotForTest(1, 0, 1, 5000, -1), 0);
  ASSERT_EQ(SetPadVibrationSlotForTest(1, 1, 1, 10000, 5), 0);
  Rumbles().clear();
  RefreshPadVibration();
  ASSERT_FALSE(Rumbles().empty());
  EXPECT_EQ(Rumbles().back(), std::make_pair(32767, 65535));
  RefreshPadVibration();  // nothing changed: nothing sent
  EXPECT_EQ(Rumbles().size(), 1u);
  SDL_Delay(10);
  UpdatePadVibration();  // slot 1 ran its 5 ms
  EXPECT_EQ(Rumbles().back(), std::make_pair(32767, 0));
  StopPadVibration(1, -1);
  EXPECT_EQ(Rumbles().back(), std::make_pair(0, 0));
  // An inactive window silences the motors.
  ASSERT_EQ(SetPadVibrationSlotForTest(1, 0, 1, 10000, -1), 0);
  RefreshPadVibration();
  GetWindowSystemState().active = 0;
  RefreshPadVibration();
  EXPECT_EQ(Rumbles().back(), std::make_pair(0, 0));
}

// ---- Mouse and touch -------------------------------------------------------------------------

// Each mouse button's bit: read as the device (the device interface asked for, the window
// active) all eight buttons; read through the key state only the first five, the fourth and
// fifth only from Vista on (system code 264).
TEST_F(InputTest, EachMouseButtonGivesItsBit) {
  struct Row {
    const char* name;
    uint8_t button;
    int device, key_state, before_vista;
  };
  const Row rows[] = {{"left", SDL_BUTTON_LEFT, 1, 1, 1},
                      {"right", SDL_BUTTON_RIGHT, 2, 2, 2},
                      {"middle", SDL_BUTTON_MIDDLE, 4, 4, 4},
                      {"fourth (X1)", SDL_BUTTON_X1, 8, 8, 0},
                      {"fifth (X2)", SDL_BUTTON_X2, 16, 16, 0},
                      {"sixth", 6, 32, 0, 0},
                      {"seventh", 7, 64, 0, 0},
                      {"eighth", 8, 128, 0, 0}};
  WindowSystemState& window = GetWindowSystemState();
  struct Path {
    const char* name;
    int direct, active, version;
    int Row::*wanted;
  };
  const Path paths[] = {{"device, active", 1, 1, 0x10C, &Row::device},
                        {"device interface, window inactive", 1, 0, 0x10C, &Row::key_state},
                        {"key state", 0, 1, 0x10C, &Row::key_state},
                        {"key state before Vista", 0, 1, 263, &Row::before_vista},
                        {"device before Vista", 1, 1, 263, &Row::device}};
  for (const Path& path : paths) {
    Restart(path.direct);
    window.active = path.active;
    window.always_run = 1;  // an inactive window's reads do not wait
    window.os_version_code = path.version;
    for (const Row& row : rows) {
      PushMouseButton(row.button, true);
      EXPECT_EQ(GetMouseButtons(), row.*path.wanted) << row.name << ", " << path.name;
      PushMouseButton(row.button, false);
      EXPECT_EQ(GetMouseButtons(), 0) << row.name << " let go, " << path.name;
    }
  }
}

TEST_F(InputTest, MouseButtonsAndWheelNotches) {
  PushMouseButton(SDL_BUTTON_LEFT, true);
  PushMouseButton(SDL_BUTTON_X2, true);
  EXPECT_EQ(GetMouseButtons(), 1 | 16);
  PushMouseButton(SDL_BUTTON_LEFT, false);
  EXPECT_EQ(GetMouseButtons(), 16);
  int& wheel = GetWindowSystemState().wheel_vertical;
  struct Case {
    int accumulated, consume, notches, left;
  };
  const Case cases[] = {{250, 0, 2, 250}, {250, 1, 2, 10}, {-250, 1, -2, -10}, {119, 1, 0, 119}};
  for (const Case& c : cases) {
    wheel = c.accumulated;
    EXPECT_EQ(GetMouseWheelDelta(c.consume), c.notches);
    EXPECT_EQ(wheel, c.left);
  }
}

TEST_F(InputTest, TwoPressesInARowGetASyntheticReleaseBetweenThem) {
  AppendMouseButtonLog(1, 5, 6, 0, 0);
  AppendMouseButtonLog(1, 7, 8, 0, 0);
  MouseButtonLogEntry log[4];
  ASSERT_EQ(GetMouseButtonLog(log, 4), 3);
  EXPECT_EQ(log[0].log_type, 0);
  EXPECT_EQ(log[1].log_type, 1);
  EXPECT_EQ(log[1].x, -100);
  EXPECT_EQ(log[1].y, -100);
  EXPECT_EQ(log[1].synthetic, 1);
  EXPECT_EQ(log[2].x, 7);
}

TEST_F(InputTest, TouchFramesFillTheirRingsAndTheLatestFrameIsRead) {
  auto frame_of = [](std::initializer_list<int> ids) {
    TouchInputFrame f{};
    for (int id : ids) f.points[f.count++] = {0, id, id * 10, id * 20, 0, {}};
    return f;
  };
  StoreTouchInput(frame_of({1, 2}));
  StoreTouchInput(frame_of({2, 3}));
  int frames = 0, began = 0, ended = 0;
  GetTouchRingCounts(&frames, &began, &ended);
  EXPECT_EQ(began, 3);
  EXPECT_EQ(ended, 1);
  int device = 0, id = 0, index = 0;
  GetTouchMain(&device, &id, &index);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(GetTouchPointCount(), 2);
  int x = 0, y = 0;
  EXPECT_EQ(GetTouchPoint(1, &x, &y, &id, nullptr, nullptr), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(GetTouchPoint(2, &x, &y, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetTouchPoint(-1, &x, &y, nullptr, nullptr, nullptr), -1);
  for (int i = 0; i < 119; ++i) StoreTouchInput(frame_of({100 + i}));
  GetTouchRingCounts(&frames, &began, &ended);
  EXPECT_EQ(frames, 120);
  TouchInputFrame oldest;
  ASSERT_EQ(GetTouchRingFrame(0, &oldest), 0);
  EXPECT_EQ(oldest.points[0].id, 2);  // the 121st frame overwrote the first
  StoreTouchInput(frame_of({}));
  GetTouchMain(&device, &id, &index);
  EXPECT_EQ(index, -1);
}

}  // namespace input_devices_test
