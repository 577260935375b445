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

// A button pressed and let go between two reads (a quick click) is read as held by the next read
// only; a button held stays held in every read until it comes up.
TEST(MouseEvents, AClickBetweenTwoReadsIsReadOnceAsHeld) {
  ASSERT_EQ(platform_input::StartInputDevices(), 0);
  platform_input::ReleaseAllKeys();
  const auto push = [](uint8_t button, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  };
  struct Case {
    const char* name;
    uint8_t button;
    int bit;
  } const kCases[] = {{"left", SDL_BUTTON_LEFT, 1}, {"right", SDL_BUTTON_RIGHT, 2}, {"middle", SDL_BUTTON_MIDDLE, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    push(c.button, true);
    push(c.button, false);
    EXPECT_EQ(platform_input::ReadMouseButtons(), c.bit);
    EXPECT_EQ(platform_input::ReadMouseButtons(), 0);
    push(c.button, true);
    EXPECT_EQ(platform_input::ReadMouseButtons(), c.bit);
    EXPECT_EQ(platform_input::ReadMouseButtons(), c.bit);
    push(c.button, false);
    EXPECT_EQ(platform_input::ReadMouseButtons(), 0);
  }
  // Two quick clicks of different buttons between two reads are both read.
  push(SDL_BUTTON_LEFT, true);
  push(SDL_BUTTON_LEFT, false);
  push(SDL_BUTTON_RIGHT, true);
  push(SDL_BUTTON_RIGHT, false);
  EXPECT_EQ(platform_input::ReadMouseButtons(), 3);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform_input::StopInputDevices();
}

}  // namespace key_events_test
