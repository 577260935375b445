#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/input/sdl_input.h"

namespace key_events_test {

// A key pushed by its keyboard code reads back as held through the event watch, in both
// tables (by scan code and by virtual key), until it is pushed up again; a code that no key of a
// US keyboard has pushes nothing.
TEST(KeyEvents, APushedKeyIsHeldUntilItIsPushedUp) {
  ASSERT_EQ(platform_input::StartInputDevices(), 0);
  platform_input::ReleaseAllKeys();
  uint8_t keys[256];
  struct Case {
    uint8_t code;
  } const kCases[] = {{0x58}, {0x57}, {0x2A}, {0x3D}, {0xDB}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    ASSERT_EQ(platform_input::PushKeyEvent(c.code, 1), 0);
    for (const int direct : {1, 0}) {
      platform_input::ReadKeyboard(keys, direct);
      EXPECT_EQ(keys[c.code], 0x80) << "direct " << direct;
      int held = 0;
      for (const uint8_t k : keys) held += k != 0;
      EXPECT_EQ(held, 1);
    }
    ASSERT_EQ(platform_input::PushKeyEvent(c.code, 0), 0);
    platform_input::ReadKeyboard(keys, 1);
    EXPECT_EQ(keys[c.code], 0);
  }
  EXPECT_EQ(platform_input::PushKeyEvent(0, 1), -1);
  EXPECT_EQ(platform_input::PushKeyEvent(0xFF, 1), -1);  // no key has it
  platform_input::ReadKeyboard(keys, 1);
  for (const uint8_t k : keys) EXPECT_EQ(k, 0);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform_input::StopInputDevices();
}

}  // namespace key_events_test
