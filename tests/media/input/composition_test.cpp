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
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/graphics/graphics_system.h"
#include "media/font/text_draw.h"
#include "media/window/window_geometry.h"
#include "platform/win32/window_system.h"
#include "tests/support/fake_input_method.h"
#include "tests/support/font_packages.h"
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
    if (drawing_) {
      testsupport::UsePackageFonts();
      InstallGraphicsModule();
      InstallFontModule();
    }
    ASSERT_EQ(ChangeWindowMode(1), 0);  // a window: the library starts in full screen unless asked
    ASSERT_EQ(InitializeMediaLibrary(), 0);
    ASSERT_EQ(PumpWindowMessages(), 0);
  }
  void TearDown() override {
    TerminateMediaLibrary();
    if (drawing_) {
      GetGraphicsModule() = {};
      SetGraphicsFontHooks(nullptr, nullptr, nullptr);
      GetNeighbourHooks().delete_font_handle = nullptr;
      ResetFontModuleForTest();
    }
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

  bool drawing_ = false;  // with the graphics and font modules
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

// The window gaining the focus makes its input context current; the window lets the input
// method show none of its own windows, since the composition and the candidates are drawn in the
// field.
TEST_F(CompositionTest, TheWindowTakingTheFocusLetsTheInputMethodShowNoneOfItsOwnWindows) {
  testsupport::FakeInputMethod fake;
  for (const Uint8 event : {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST}) {
    fake.own_windows.clear();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(fake.own_windows, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(platform_input::GetImeOwnWindows(), 0);
  }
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

TEST_F(CompositionTest, TheCompositionIsRestoredWhenTheWindowIsActivatedAgain) {
  testsupport::FakeInputMethod fake;
  int h = CreateKeyInputHandle(40, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInputHandle(h), 0);
  ASSERT_EQ(GetImeOpen(), 1);
  fake.Compose({{u"\u304B\u306A", platform_input::kAttrInput}}, 2);
  ASSERT_EQ(PumpWindowMessages(), 0);
  fake.cancels = 0;
  // The window loses the focus and gets it back through its messages.
  const uintptr_t window = GetMainWindowHandle();
  platform::SendWindowMessage(window, platform::kWmActivate, 0, 0);
  EXPECT_TRUE(fake.set_compositions.empty());
  platform::SendWindowMessage(window, platform::kWmActivate, 1, 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(fake.cancels, 1);
  EXPECT_EQ(fake.set_compositions, std::vector<std::u16string>{u"\u304B\u306A"});
  ImeComposition c{};
  GetImeComposition(&c);
  EXPECT_EQ(std::u16string(c.text, static_cast<size_t>(c.length)), u"\u304B\u306A");
  EXPECT_EQ(GetImeOpen(), 1);
}

class DrawingLibraryTest : public CompositionTest {
 protected:
  DrawingLibraryTest() { drawing_ = true; }
};

// Text drawing entries wait, pumping the window's messages, while the window is inactive: an
// activation waiting in the queue is taken by the draw itself.
TEST_F(DrawingLibraryTest, TextDrawingWaitsWhileTheWindowIsInactive) {
  struct Entry {
    const char* name;
    int (*draw)();
  };
  const Entry entries[] = {
      {"plain", [] { return DrawTextWithFontCore(0, 0, u"a", 1, 0xFFFFFF, kDefaultFontHandle, 0, 0); }},
      {"scaled", [] { return DrawScaledTextCore(0.f, 0.f, 2.0, 2.0, u"a", 1, 0xFFFFFF, kDefaultFontHandle, 0, 0); }},
      {"rotated",
       [] { return DrawRotatedTextCore(0, 0, 1.0, 1.0, 0.0, 0.0, 0.5, 0xFFFFFF, kDefaultFontHandle, 0, 0, u"a", 1); }},
      {"narrow", [] { return DrawTextDefaultFont(0, 0, "a", 0xFFFFFF, 0); }},
  };
  ASSERT_GE(GetFontSize(kDefaultFontHandle), 1);
  const uintptr_t window = GetMainWindowHandle();
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.name);
    for (const int always_run : {0, 1}) {
      SetAlwaysRunFlag(always_run);
      HandleWindowActivation(0, 0, 0);
      ASSERT_EQ(GetWindowActiveFlag(), 0);
      platform::PostWindowMessage(window, platform::kWmActivate, 1, 0);
      entry.draw();
      // With always-run nothing waits, so the activation is still queued.
      EXPECT_EQ(GetWindowActiveFlag(), always_run == 0 ? 1 : 0) << always_run;
      ASSERT_EQ(PumpWindowMessages(), 0);
      ASSERT_EQ(GetWindowActiveFlag(), 1);
    }
  }
  SetAlwaysRunFlag(0);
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
