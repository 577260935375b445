// A text being typed takes no keys pressed with the left Alt: an Alt+Enter (or an Alt with a
// letter) leaves the text as it was and editing going on, while an Enter alone ends it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/graphics/graphics_system.h"
#include "media/input/key_input.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "tests/support/temp_folder.h"

namespace alt_keys_text_test {

using namespace ZiDiv;

// Only queues the event; nothing reaches the library until PumpWindowMessages runs. The modifiers
// travel in the event itself, so each call has to state them.
void PushKey(uint32_t type, SDL_Keycode key, uint16_t modifiers) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = modifiers;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// The zeroed event and the copy limit of one less than the buffer keep the text terminated; a
// longer text is cut.
void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

std::string TextOf(int handle) {
  char text[64] = {};
  EXPECT_EQ(GetKeyInputHandleText(text, handle, sizeof text), 0);
  return text;
}

TEST(AltKeysAndText, AnAltEnterNeitherTypesNorEndsTheTextAndAnEnterEndsIt) {
  // Taken by value, because the getter returns the live state that the last lines write back.
  const WindowSystemState saved = GetWindowSystemState();
  const CharCodeFormat format = GetCharCodeFormat();
  testsupport::TempFolder folder;
  setenv("OSTEL_LOCK_DIR", folder.path().c_str(), 1);
  SetLogFileEnabled(0);
  SetCharCodeFormat(kCharCodeUtf8);
  InstallGraphicsModule();
  InstallInputModule();
  ASSERT_EQ(ChangeWindowMode(1), 0);
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  // Ten bytes at most, cancel allowed, new lines off, so a plain Enter ends the text instead of
  // adding a line.
  const int handle = CreateKeyInputHandle(10, 1, 0, 0, 0, 0);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(ActivateKeyInputHandle(handle), 0);

  PushText("a");
  PushKey(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
  // A text event has no modifier field: only its place between Alt's press and release marks this
  // "q" as typed with Alt.
  PushText("q");
  PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  PushKey(SDL_KEYUP, SDLK_RETURN, KMOD_LALT);
  PushKey(SDL_KEYUP, SDLK_LALT, 0);
  PushText("b");
  ASSERT_EQ(PumpWindowMessages(), 0);
  // 0 means editing still goes on; 1, expected below, means it has ended.
  EXPECT_EQ(GetKeyInputHandleState(handle), 0);
  EXPECT_EQ(TextOf(handle), "ab");
  // The carriage return did arrive, as a system character, so the unchanged text isn't due to a
  // lost key.
  EXPECT_EQ(GetWindowSystemState().last_sys_char, 0x0D);

  PushKey(SDL_KEYDOWN, SDLK_RETURN, 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(GetKeyInputHandleState(handle), 1);
  EXPECT_EQ(TextOf(handle), "ab");

  DeleteKeyInputHandle(handle);
  TerminateMediaLibrary();
  GetGraphicsModule() = {};
  GetInputModule() = {};
  GetWindowSystemState() = saved;
  SetCharCodeFormat(format);
  unsetenv("OSTEL_LOCK_DIR");
}

}  // namespace alt_keys_text_test
