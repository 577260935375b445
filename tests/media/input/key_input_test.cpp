#include <string>

#include "media/core/char_code.h"
#include "media/core/handle.h"
#include "media/core/neighbour_hooks.h"
#include "media/input/key_input.h"
#include "media/input/key_input_internal.h"
#include "tests/media/input/input_fixture.h"

namespace key_input_test {

using namespace ZiDiv;

std::u16string& Clipboard() {
  static std::u16string clipboard;
  return clipboard;
}

class KeyInputTest : public input_fixture::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    saved_hooks_ = GetNeighbourHooks();
    saved_format_ = GetCharCodeFormat();
    SetCharCodeFormat(kCharCodeUtf8);
    Clipboard().clear();
    NeighbourHooks& hooks = GetNeighbourHooks();
    hooks.read_clipboard_text = [](char16_t* buffer) {
      if (buffer == nullptr) return static_cast<int>(Clipboard().size() * 2 + 2);
      Clipboard().copy(buffer, Clipboard().size());
      buffer[Clipboard().size()] = 0;
      return 0;
    };
    hooks.write_clipboard_text = [](const char16_t* text) {
      Clipboard() = text;
      return 0;
    };
    ClearInputCharBuffer();
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    ClearInputCharBuffer();
    GetNeighbourHooks() = saved_hooks_;
    SetCharCodeFormat(saved_format_);
    InputTest::TearDown();
  }

  // A field made active, with the given text already typed.
  int Field(int max, int cancel = 0, int single = 0, int numbers = 0, int doubles = 0, int lines = 0) {
    int h = CreateKeyInputHandle(max, cancel, single, numbers, doubles, lines);
    EXPECT_NE(h, -1);
    EXPECT_EQ(ActivateKeyInputHandle(h), 0);
    return h;
  }
  static void Type(std::u16string_view units) {
    for (char16_t u : units) PushInputChar(u);
    UpdateKeyInputHandles();
  }
  static std::u16string Text(int h) {
    KeyInputView view{};
    GetKeyInputView(h, &view);
    return std::u16string(view.text, static_cast<size_t>(view.length));
  }
  static KeyInputView View(int h) {
    KeyInputView view{};
    GetKeyInputView(h, &view);
    return view;
  }

 private:
  NeighbourHooks saved_hooks_;
  CharCodeFormat saved_format_ = kCharCodeUtf8;
};

TEST_F(KeyInputTest, TypingWithinTheLimitsOfTheField) {
  struct Case {
    const char* what;
    int max, single, numbers, doubles, lines;
    std::u16string typed, text;
  };
  const Case cases[] = {
      // A full field pushes characters off its end: at the end the new one replaces the last.
      {"max 4, three-byte at the end", 4, 0, 0, 0, 0, u"ab\u3042", u"a\u3042"},
      {"max 4, pair fits", 4, 0, 0, 0, 0, u"\U0001F600", u"\U0001F600"},
      {"max 3, pair too long", 3, 0, 0, 0, 0, u"a\U0001F600", u"a"},
      {"single-byte refuses wide", 10, 1, 0, 0, 0, u"a\u3042b", u"ab"},
      {"double-byte refuses narrow", 10, 0, 0, 1, 0, u"a\u3042b", u"\u3042"},
      {"numbers: - only first", 10, 0, 1, 0, 0, u"-1-2", u"-12"},
      {"numbers: one point", 10, 0, 1, 0, 0, u"1.2.3x", u"1.23"},
      {"backspace removes a pair", 10, 0, 0, 0, 0, u"a\U0001F600\b", u"a"},
      {"controls never inserted", 10, 0, 0, 0, 0, u"a\x01\x15\x17\x02\x07\tb", u"ab"},
      {"line feed without new lines", 10, 0, 0, 0, 0, u"a\nb", u"ab"},
      {"enter with new lines", 10, 0, 0, 0, 1, u"a\rb\nc", u"a\nb\nc"},
      {"cursor keys and delete", 10, 0, 0, 0, 0, u"abc\x1D\x1D\x10", u"ac"},
      {"home, insert", 10, 0, 0, 0, 0, u"bc\x1A" u"a", u"abc"},
  };
  for (const Case& c : cases) {
    int h = Field(c.max, 0, c.single, c.numbers, c.doubles, c.lines);
    Type(c.typed);
    EXPECT_EQ(Text(h), c.text) << c.what;
    DeleteKeyInputHandle(h);
  }
}

TEST_F(KeyInputTest, EnterAndEscapeEndEditing) {
  int h = Field(10);
  Type(u"ab\x1B");
  EXPECT_EQ(GetKeyInputHandleState(h), 0);  // no cancel allowed
  Type(u"\r");
  EXPECT_EQ(GetKeyInputHandleState(h), 1);
  EXPECT_EQ(GetActiveKeyInputHandle(), -1);
  int c = Field(10, 1);
  Type(u"x\x1B" u"y");
  EXPECT_EQ(GetKeyInputHandleState(c), 2);
  EXPECT_EQ(Text(c), u"x");
}

TEST_F(KeyInputTest, ShiftAndCtrlSelectAndTheClipboardCopiesCutsAndPastes) {
  int h = Field(20);
  Type(u"0123456789");
  SetKeyInputCursor(h, 3);
  PushKey(SDL_SCANCODE_LCTRL, true);
  PushKey(SDL_SCANCODE_LSHIFT, true);
  Type(u"\x19");
  KeyInputView v = View(h);
  EXPECT_EQ(v.selection_anchor, 3);
  EXPECT_EQ(v.selection_end, 10);
  EXPECT_EQ(v.cursor, 10);
  PushKey(SDL_SCANCODE_LSHIFT, false);
  Type(u"\x03");
  EXPECT_EQ(Clipboard(), u"3456789");
  Type(u"\x18");
  EXPECT_EQ(Text(h), u"012");
  PushKey(SDL_SCANCODE_LCTRL, false);
  // Controls in the clipboard are dropped, not obeyed: a pasted Ctrl+V would paste forever,
  // a pasted Escape or Backspace would edit.
  Clipboard() = u"ab\r\nc\x01\x16\x08\x1B";
  Type(u"\x16");
  EXPECT_EQ(Text(h), u"012abc");
  EXPECT_EQ(GetKeyInputHandleState(h), 0);
  int lines = Field(20, 0, 0, 0, 0, 1);
  Clipboard() = u"x\r\ny";
  Type(u"\x16");
  EXPECT_EQ(Text(lines), u"x\ny");  // one line end, not two
}

TEST_F(KeyInputTest, UpAndDownKeepTheColumn) {
  int h = Field(40, 0, 0, 0, 0, 1);
  Type(u"abcd\nef\nghij");
  Type(u"\x1E");
  EXPECT_EQ(View(h).cursor, 7);  // column 4 of "ef" is its end
  Type(u"\x1E");
  EXPECT_EQ(View(h).cursor, 2);
  Type(u"\x1E");
  EXPECT_EQ(View(h).cursor, 2);  // the first line stays
  Type(u"\x1F\x1F");
  EXPECT_EQ(View(h).cursor, 10);
}

TEST_F(KeyInputTest, TextSetAndReadKeepTheirLimits) {
  int h = Field(4);
  EXPECT_EQ(SetKeyInputHandleTextWide(u"\u3042\u3042", h), 0);
  EXPECT_EQ(Text(h), u"\u3042");  // six bytes do not fit in four
  EXPECT_EQ(SetKeyInputHandleText("ab\xE3\x81\x82", h), 0);
  EXPECT_EQ(Text(h), u"ab");
  SetKeyInputHandleTextWide(u"a\u3042", h);
  char out[8];
  EXPECT_EQ(GetKeyInputHandleText(out, h, 3), 0);
  EXPECT_STREQ(out, "a");  // the three-byte character does not fit before the terminator
  EXPECT_EQ(GetKeyInputHandleText(out, h, 8), 0);
  EXPECT_STREQ(out, "a\xE3\x81\x82");
  EXPECT_EQ(GetKeyInputHandleText(out, h, 0), -1);
}

TEST_F(KeyInputTest, HandlesAndTheRingHaveTheirLimits) {
  EXPECT_EQ(CreateKeyInputHandle(0, 0, 0, 0, 0, 0), -1);
  std::vector<int> handles;
  for (int i = 0; i < kMaxKeyInputHandles; ++i) handles.push_back(CreateKeyInputHandle(4, 0, 0, 0, 0, 0));
  for (int h : handles) EXPECT_NE(h, -1);
  EXPECT_EQ(CreateKeyInputHandle(4, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(DeleteKeyInputHandle(handles[5]), 0);
  EXPECT_EQ(DeleteKeyInputHandle(handles[5]), -1);  // the old value no longer names a handle
  EXPECT_EQ(ActivateKeyInputHandle(0), -1);
  DeleteAllKeyInputHandles();
  ClearInputCharBuffer();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar(u'a'), 0) << i;
  EXPECT_EQ(PushInputChar(u'a'), -1);
  EXPECT_EQ(IsInputCharBufferFull(), 1);
  ClearInputCharBuffer();
  // A high surrogate without its partner waits in the ring.
  PushInputChar(0xD83D);
  char16_t c[2];
  EXPECT_EQ(TakeInputChar(c), 0);
  PushInputChar(0xDE00);
  EXPECT_EQ(TakeInputChar(c), 2);
  // A high surrogate followed by anything but its partner is taken alone, and refused.
  int h = Field(10);
  Type(u"a\xD83D" u"b\xDE00" u"c");
  EXPECT_EQ(Text(h), u"abc");
}

// The start of text input empties the typed-character ring and leaves no handle active; the
// next handle's check counter starts at 0 again.
TEST_F(KeyInputTest, TheStartOfTextInputEmptiesTheRingAndActivatesNoHandle) {
  const int first = Field(10);
  const int second = CreateKeyInputHandle(10, 0, 0, 0, 0, 0);
  ASSERT_EQ(ActivateKeyInputHandle(second), 0);
  PushInputChar(u'x');
  PushInputChar(u'y');
  DeleteKeyInputHandle(first);
  ASSERT_EQ(InitializeInputCharBuffer(), 0);
  EXPECT_EQ(GetActiveKeyInputHandle(), -1);
  char16_t c[2];
  EXPECT_EQ(TakeInputChar(c), 0);
  // The first free record, with check counter 0.
  const int made = CreateKeyInputHandle(10, 0, 0, 0, 0, 0);
  EXPECT_EQ(made, (first & 0x3FFFF) | (static_cast<int>(HandleType::KeyInput) << kHandleTypeShift));
  TerminateInputCharBuffer();
}

}  // namespace key_input_test

namespace key_input_test {

using KeyInputRulesTest = KeyInputTest;

TEST_F(KeyInputRulesTest, AHandleCarriesTypeNineAndACheckCounterThatRestartsAfter254) {
  const int first = CreateKeyInputHandle(4, 0, 0, 0, 0, 0);
  EXPECT_EQ(first & ~0x3FFFF & ~(0xFF << 18), 9 << 26);
  EXPECT_EQ(first & 0x3FFFF, 0);
  // the counter runs 0..254 then 0
  int c0 = (first >> 18) & 0xFF;
  int last = first;
  for (int i = 0; i < 254; ++i) {
    DeleteKeyInputHandle(last);
    last = CreateKeyInputHandle(4, 0, 0, 0, 0, 0);
  }
  EXPECT_EQ((last >> 18) & 0xFF, (c0 + 254) % 255);
  DeleteKeyInputHandle(last);
  last = CreateKeyInputHandle(4, 0, 0, 0, 0, 0);
  EXPECT_EQ((last >> 18) & 0xFF, (c0 + 255) % 255);
}

TEST_F(KeyInputRulesTest, LineFeedsPullTheDrawStartBackAndEndHomeShiftDeleteActByLine) {
  int h = Field(40, 0, 0, 0, 0, 1);
  Type(u"ab\ncd");
  // cursor 5; draw start at 3 (start of "cd")
  SetKeyInputDrawStart(h, 3);
  SetKeyInputCursor(h, 3);
  Type(u"\x1D");  // left over the line feed: cursor 2, draw start -> 0 (start of line "ab")
  EXPECT_EQ(View(h).cursor, 2);
  EXPECT_EQ(View(h).draw_start, 0);
  SetKeyInputDrawStart(h, 3);
  SetKeyInputCursor(h, 3);
  Type(u"\b");  // backspace deletes the line feed: cursor 2, draw start -> 0
  EXPECT_EQ(Text(h), u"abcd");
  EXPECT_EQ(View(h).cursor, 2);
  EXPECT_EQ(View(h).draw_start, 0);
  // End without ctrl: end of line; Home at 0 without Ctrl keeps the selection
  Type(u"\n");  // "ab\ncd", cursor 3
  SetKeyInputCursor(h, 0);
  Type(u"\x19");
  EXPECT_EQ(View(h).cursor, 2);
  SetKeyInputCursor(h, 0);
  SetKeyInputSelection(h, 0, 2);
  Type(u"\x1A");
  EXPECT_EQ(View(h).selection_end, 2);
  // Delete with Shift and a selection cuts
  PushKey(SDL_SCANCODE_LSHIFT, true);
  Type(u"\x10");
  PushKey(SDL_SCANCODE_LSHIFT, false);
  EXPECT_EQ(Clipboard(), u"ab");
  EXPECT_EQ(Text(h), u"\ncd");
  // Shift+Right then Shift+Left
  SetKeyInputCursor(h, 1);
  PushKey(SDL_SCANCODE_RSHIFT, true);
  Type(u"\x1C\x1C");
  PushKey(SDL_SCANCODE_RSHIFT, false);
  EXPECT_EQ(View(h).selection_anchor, 1);
  EXPECT_EQ(View(h).selection_end, 3);
  Type(u"\x1C");  // at the end Right does nothing, the selection stays
  EXPECT_EQ(View(h).selection_end, 3);
  Type(u"\x1D");
  EXPECT_EQ(View(h).selection_anchor, -1);
  EXPECT_EQ(View(h).cursor, 2);
}

TEST_F(KeyInputRulesTest, ActivationClearsTheOldSelectionAndTheLastDeletionDropsTheInputMethodWish) {
  int a = Field(10);
  Type(u"abc");
  SetKeyInputSelection(a, 0, 2);
  int b = CreateKeyInputHandle(10, 0, 0, 0, 0, 0);
  // activating the active handle again keeps the ring
  PushInputChar(u'x');
  EXPECT_EQ(ActivateKeyInputHandle(a), 0);
  char16_t c[2];
  EXPECT_EQ(TakeInputChar(c), 1);
  EXPECT_EQ(ActivateKeyInputHandle(b), 0);
  EXPECT_EQ(View(a).selection_anchor, -1);  // the previous one loses its selection
  EXPECT_EQ(GetActiveKeyInputHandle(), b);
  EXPECT_EQ(ActivateKeyInputHandle(-5), 0);
  EXPECT_EQ(GetActiveKeyInputHandle(), -1);
  EXPECT_EQ(KeyInputWantsIme(), 0);
  EXPECT_EQ(ActivateKeyInputHandle(b), 0);
  EXPECT_EQ(KeyInputWantsIme(), 1);
  EXPECT_EQ(DeleteKeyInputHandle(b), 0);
  EXPECT_EQ(GetActiveKeyInputHandle(), -1);
  EXPECT_EQ(KeyInputWantsIme(), 1);  // a still in use
  EXPECT_EQ(DeleteKeyInputHandle(a), 0);
  EXPECT_EQ(KeyInputWantsIme(), 0);
  EXPECT_EQ(GetUtf16UnitKind(u"a\U0001F600", 1), 1);
  EXPECT_EQ(GetUtf16UnitKind(u"a\U0001F600", 2), 2);
  EXPECT_EQ(GetUtf16UnitKind(u"a\U0001F600", 0), 0);
  EXPECT_EQ(GetUtf16UnitKind(u"a\U0001F600", 3), -1);
  EXPECT_EQ(CountUtf16Chars(u"a\U0001F600b", 4), 3);
  EXPECT_EQ(CountUtf16Chars(u"ab", 9), 2);
  for (char16_t u : {0x10, 0x1D, 0x1C, 0x1E, 0x1F, 0x1A, 0x19, 0x17, 0x15}) EXPECT_EQ(IsEditingKeyCode(u), 1) << int{u};
  for (char16_t u : {0x08, 0x0D, 0x1B, 0x16, 0x18, 0x03, 0x20, 0x14}) EXPECT_EQ(IsEditingKeyCode(u), 0) << int{u};
}

// With Shift-JIS as the narrow format a kana takes two bytes of the maximum and an ASCII
// letter one; the text read back is in Shift-JIS.
TEST_F(KeyInputRulesTest, TheMaximumCountsShiftJisBytes) {
  SetCharCodeFormat(kCharCodeShiftJis);
  const int h = Field(4);
  Type(u"ab\u3042");
  EXPECT_EQ(Text(h), u"ab\u3042");  // 1 + 1 + 2 bytes
  Type(u"c");
  EXPECT_EQ(Text(h), u"abc");  // at the end of a full field the new character replaces the last
  Type(u"\x1A\u3044");
  EXPECT_EQ(Text(h), u"\u3044ab");  // typed at the start, the end gives way: 2 + 1 + 1 bytes
  char out[8];
  ASSERT_EQ(GetKeyInputHandleText(out, h, sizeof out), 0);
  EXPECT_STREQ(out, "\x82\xA2" "ab");
}

// Activating a field empties the ring first: what was typed before the field took the keys (the
// Enter that confirmed the command opening it) neither reaches its text nor ends it.
TEST_F(KeyInputTest, ActivatingAFieldDropsWhatWasTypedBeforeIt) {
  const int h = CreateKeyInputHandle(10, 1, 0, 0, 0, 0);
  ASSERT_NE(h, -1);
  for (char16_t u : std::u16string_view(u"xy\r")) PushInputChar(u);
  ASSERT_EQ(ActivateKeyInputHandle(h), 0);
  Type(u"ab");
  EXPECT_EQ(Text(h), u"ab");
  EXPECT_EQ(GetKeyInputHandleState(h), 0);
}

// A text set shorter than where drawing starts, or a deleted selection that ends the text before
// it, brings the draw start back to the end of the text; a draw start within the text stays.
TEST_F(KeyInputTest, ADrawStartPastTheShortenedTextComesBackToItsEnd) {
  const int h = Field(20);
  ASSERT_EQ(SetKeyInputHandleTextWide(u"abcdefghij", h), 0);
  SetKeyInputDrawStart(h, 8);
  ASSERT_EQ(SetKeyInputHandleTextWide(u"abc", h), 0);
  EXPECT_EQ(View(h).draw_start, 3);
  SetKeyInputHandleTextWide(u"abcdefghi", h);
  SetKeyInputDrawStart(h, 6);
  SetKeyInputSelection(h, 2, 9);
  Type(u"\x10");  // Delete takes the selection
  EXPECT_EQ(Text(h), u"ab");
  EXPECT_EQ(View(h).draw_start, 2);
  SetKeyInputHandleTextWide(u"abcdefghi", h);
  SetKeyInputDrawStart(h, 1);
  SetKeyInputHandleTextWide(u"abc", h);
  EXPECT_EQ(View(h).draw_start, 1);
  SetKeyInputSelection(h, 2, 3);
  Type(u"\x10");
  EXPECT_EQ(Text(h), u"ab");
  EXPECT_EQ(View(h).draw_start, 1);
}

}  // namespace key_input_test
