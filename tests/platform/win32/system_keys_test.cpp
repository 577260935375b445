// Keys pressed with the left Alt (and no Ctrl) are the system's: they come as system key and
// system character messages, as do the characters typed while it is held. Ctrl with Alt, and the
// right Alt, are the AltGr of many keyboards and type as usual.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/window_system.h"
#include "tests/support/temp_folder.h"

namespace system_keys_test {

using Message = std::pair<uint32_t, uint64_t>;  // message, wparam

// SDL_PushEvent only queues an event and leaves SDL's own modifier state alone, so the held
// modifiers have to travel in the event itself. The window id stays zero, which names no window.
SDL_Event Key(uint32_t type, SDL_Keycode key, uint16_t modifiers) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = modifiers;
  return e;
}

SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // One byte less than the array is copied, so the zero that e{} put in the last byte stays as the
  // terminator even when the text fills the rest.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

class SystemKeys : public testing::Test {
 protected:
  void SetUp() override {
    // The variables are set before the first window system call, so the class's lock file lands in
    // this test's own folder.
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
    ASSERT_EQ(platform::InitializeWindowSystem(), 0);
    ASSERT_EQ(platform::RegisterWindowClass(u"system keys", nullptr), 0);
    window_ = platform::CreateClassWindow(u"system keys", u"t", platform::WindowLook{1, 0, 0, 0}, {0, 0, 63, 47});
    ASSERT_NE(window_, 0u);
    platform::ShowClassWindow(window_, 0);
    // Throws away what creating and showing the window queued, so a test's first Drain holds only
    // what its own events gave.
    Drain();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, and the handle is then still 0 if no
    // window was made.
    if (window_ != 0) platform::DestroyClassWindow(window_);
    platform::UnregisterWindowClass(u"system keys");
    platform::TerminateWindowSystem();
    unsetenv("OSTEL_LOCK_DIR");
  }

  // The key and character messages the queue holds now.
  std::vector<Message> Drain() {
    std::vector<Message> messages;
    platform::WindowMessage message{};
    // The last argument removes each message, which is what ends the loop; messages of other kinds
    // are dropped for good.
    while (platform::PeekWindowMessage(&message, 0, 1) != 0) {
      if (message.message == platform::kWmKeyDown || message.message == platform::kWmSysKeyDown ||
          message.message == platform::kWmChar || message.message == platform::kWmSysChar)
        messages.emplace_back(message.message, message.wparam);
    }
    return messages;
  }

  testsupport::TempFolder folder_;
  platform::WindowHandle window_ = 0;
};

TEST_F(SystemKeys, KeysWithTheLeftAltAloneComeAsSystemKeysAndCharacters) {
  constexpr uint32_t kDown = platform::kWmKeyDown, kSysDown = platform::kWmSysKeyDown,
                     kChar = platform::kWmChar, kSysChar = platform::kWmSysChar;
  struct Case {
    const char* name;
    SDL_Keycode key;
    uint16_t modifiers;
    std::vector<Message> messages;
  };
  // A key that types gives two messages, the key and then its character: Ctrl+C gives 0x43 and
  // then 0x43 - 0x40 = 3. The arrow types nothing, so it gives the key message alone, with or
  // without Alt.
  const Case cases[] = {
      {"Enter", SDLK_RETURN, 0, {{kDown, 0x0D}, {kChar, 0x0D}}},
      {"left Alt+Enter", SDLK_RETURN, KMOD_LALT, {{kSysDown, 0x0D}, {kSysChar, 0x0D}}},
      {"left Alt+Shift+Escape", SDLK_ESCAPE, KMOD_LALT | KMOD_LSHIFT, {{kSysDown, 0x1B}, {kSysChar, 0x1B}}},
      {"left Alt+Left", SDLK_LEFT, KMOD_LALT, {{kSysDown, 0x25}}},
      {"left Alt+Backspace", SDLK_BACKSPACE, KMOD_LALT, {{kSysDown, 0x08}, {kSysChar, 0x08}}},
      {"Ctrl+left Alt+Enter (AltGr)", SDLK_RETURN, KMOD_LCTRL | KMOD_LALT, {{kDown, 0x0D}, {kChar, 0x0D}}},
      {"right Alt+Enter (AltGr)", SDLK_RETURN, KMOD_RALT, {{kDown, 0x0D}, {kChar, 0x0D}}},
      {"Ctrl+C", SDLK_c, KMOD_LCTRL, {{kDown, 0x43}, {kChar, 3}}},
      {"Left", SDLK_LEFT, 0, {{kDown, 0x25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Event event = Key(SDL_KEYDOWN, c.key, c.modifiers);
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // The lists must match in order and length, so a stray character after an arrow key fails too.
    // The queue is empty afterwards, and the next case starts fresh even when this one failed.
    EXPECT_EQ(Drain(), c.messages);
  }
}

TEST_F(SystemKeys, TextTypedWhileTheLeftAltIsHeldComesAsSystemCharacters) {
  // A text event has no modifier field, so the Alt press must come before the texts for them to
  // count as typed under it.
  SDL_Event events[] = {Key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT), Text("x\xc3\xa9"),  // x, e acute
                        Text("\xf0\x9f\x98\x80")};                                   // a pair
  for (SDL_Event& event : events) ASSERT_EQ(SDL_PushEvent(&event), 1);
  // There is one message for each UTF-16 unit, not for each byte or event: C3 A9 is the single
  // unit E9, while U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give D83D and lower
  // ten bits 0x200 give DE00. The Alt press itself adds none of the four kinds Drain keeps.
  const std::vector<Message> expected = {{platform::kWmSysChar, 'x'}, {platform::kWmSysChar, 0xE9},
                                         {platform::kWmSysChar, 0xD83D}, {platform::kWmSysChar, 0xDE00}};
  EXPECT_EQ(Drain(), expected);
  // Once the Alt is let go, text is typed text again.
  SDL_Event released[] = {Key(SDL_KEYUP, SDLK_LALT, 0), Text("y")};
  for (SDL_Event& event : released) ASSERT_EQ(SDL_PushEvent(&event), 1);
  const std::vector<Message> typed = {{platform::kWmChar, 'y'}};
  EXPECT_EQ(Drain(), typed);
}

}  // namespace system_keys_test
