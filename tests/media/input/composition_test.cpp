#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/input/input.h"
#include "media/input/key_input.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/support/temp_folder.h"

namespace composition_test {

using namespace ZiDiv;

// The whole library started headless with the real input, so that the desktop's text events
// travel through the window's messages into the handles.
class CompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_state_ = GetWindowSystemState();
    saved_hooks_ = GetNeighbourHooks();
    setenv("OSTEL_LOCK_DIR", folder_.path().c_str(), 1);
    setenv("OSTEL_HEADLESS", "1", 1);
    SetLogFileEnabled(0);
    SetCharCodeFormat(kCharCodeUtf8);
    InstallInputModule();
    ASSERT_EQ(InitializeMediaLibrary(), 0);
    ASSERT_EQ(PumpWindowMessages(), 0);
  }
  void TearDown() override {
    TerminateMediaLibrary();
    GetInputModule() = {};
    GetWindowSystemState() = saved_state_;
    GetNeighbourHooks() = saved_hooks_;
  }

  static void PushEditing(const char* text, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
    e.edit.start = start;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static void PushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  static std::u16string Text(int h) {
    KeyInputView view{};
    GetKeyInputView(h, &view);
    return std::u16string(view.text, static_cast<size_t>(view.length));
  }

  testsupport::TempFolder folder_;
  WindowSystemState saved_state_;
  NeighbourHooks saved_hooks_;
};

TEST_F(CompositionTest, ACompositionIsShownThenCommittedIntoTheHandle) {
  int h = CreateKeyInputHandle(40, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInputHandle(h), 0);
  EXPECT_EQ(GetImeOpen(), 1);
  PushEditing("\xE3\x81\x82\xE3\x81\x84", 1);  // "あい", cursor after the first
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(GetImeComposing(), 1);
  ImeComposition c{};
  GetImeComposition(&c);
  EXPECT_EQ(std::u16string(c.text, static_cast<size_t>(c.length)), u"\u3042\u3044");
  EXPECT_EQ(c.cursor, 1);
  EXPECT_EQ(c.clause_count, 0);
  // A cursor past the end stays at the end of the composition.
  PushEditing("\xE3\x81\x82\xE3\x81\x84", 9);
  ASSERT_EQ(PumpWindowMessages(), 0);
  GetImeComposition(&c);
  EXPECT_EQ(c.cursor, 2);
  // Committing "ああ": both characters arrive, whatever the repeat filter of typed characters.
  PushText("\xE3\x81\x82\xE3\x81\x82");
  PushEditing("", 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(GetImeComposing(), 0);
  EXPECT_EQ(Text(h), u"\u3042\u3042");
  // Every commit while the input method is associated is a result, one after another.
  PushText("\xE3\x81\x82");
  PushText("\xE3\x81\x82");
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(Text(h), u"\u3042\u3042\u3042\u3042");
}

TEST_F(CompositionTest, WithoutTheInputMethodSingleCharactersAreTyped) {
  int h = CreateKeyInputHandle(40, 0, 1, 0, 0, 0);  // single-byte only: no input method
  ASSERT_EQ(ActivateKeyInputHandle(h), 0);
  EXPECT_EQ(GetImeOpen(), 0);
  PushText("a");
  PushText("b");
  PushText("cd");  // several characters at once come as one committed text
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(Text(h), u"abcd");
}

}  // namespace composition_test

namespace composition_test {

TEST_F(CompositionTest, AJoystickPluggedInIsFoundAtTheNextPump) {
  ASSERT_EQ(GetPadCount(), 0);
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                        SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  ASSERT_EQ(PumpWindowMessages(), 0);  // the device change reaches the window as a message
  EXPECT_EQ(GetPadCount(), 1);
  EXPECT_EQ(CheckPadIsXInput(1), 1);
  SDL_JoystickDetachVirtual(index);
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(GetPadCount(), 0);
}

}  // namespace composition_test
