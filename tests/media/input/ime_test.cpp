// The input method's side of text input over a fake input method: the composition copy with its
// clauses and attributes, the candidate list, committed text, reconversion of the active
// handle's text and the composition's return after the window is activated again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "media/input/key_input.h"
#include "media/input/key_input_draw.h"
#include "media/window/window_state.h"
#include "platform/com/com_api.h"
#include "platform/win32/window_system.h"
#include "tests/media/input/ime_delivery.h"
#include "tests/media/core/log_folder.h"
#include "tests/support/fake_input_method.h"

namespace ime_test {

using namespace ZiDiv;
using testsupport::FakeInputMethod;
namespace pi = platform_input;

const std::vector<std::u16string> kTwelve = {u"漢字", u"感じ", u"幹事", u"監事", u"完治", u"寛治",
                                             u"莞爾", u"換字", u"官地", u"勘自", u"完二", u"乾地"};

class ImeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFileEnabled(0);
    SetCharCodeFormat(kCharCodeUtf8);
    pi::SetImeMessagePoster(ime_delivery::Deliver);
    InitializeInputCharBuffer();
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    SetImeEnabled(0);
    ClearInputCharBuffer();
    TerminateInputCharBuffer();
    pi::SetImeMessagePoster(nullptr);
  }
  // An active field holding `text`.
  static int Field(const char16_t* text) {
    const int h = CreateKeyInputHandle(100, 0, 0, 0, 0, 0);
    SetKeyInputHandleTextWide(text, h);
    ActivateKeyInputHandle(h);
    return h;
  }
  static std::u16string Text(int h) {
    KeyInputView view{};
    GetKeyInputView(h, &view);
    return std::u16string(view.text, static_cast<size_t>(view.length));
  }
  static ImeComposition Composition() {
    ImeComposition c{};
    GetImeComposition(&c);
    return c;
  }
  static std::u16string CompositionText() {
    const ImeComposition c = Composition();
    return std::u16string(c.text, static_cast<size_t>(c.length));
  }

  FakeInputMethod fake_;
};

TEST_F(ImeTest, ClausesCandidatesAndResultsReachTheCopy) {
  const int h = Field(u"");
  EXPECT_EQ(GetImeOpen(), 1);
  EXPECT_EQ(fake_.associated, 1);
  fake_.Compose({{u"かん", pi::kAttrConverted}, {u"じ", pi::kAttrTargetConverted}, {u"へんかん", pi::kAttrConverted}},
                3);
  ImeComposition c = Composition();
  EXPECT_EQ(CompositionText(), u"かんじへんかん");
  EXPECT_EQ(c.cursor, 3);
  ASSERT_EQ(c.clause_count, 4);
  EXPECT_EQ(std::vector<int32_t>(c.clauses, c.clauses + 4), (std::vector<int32_t>{0, 2, 3, 7}));
  ASSERT_EQ(c.attribute_count, 7);
  EXPECT_EQ(std::vector<uint8_t>(c.attributes, c.attributes + 7), (std::vector<uint8_t>{2, 2, 1, 2, 2, 2, 2}));
  EXPECT_EQ(c.candidate_count, 0);

  fake_.ShowCandidates(kTwelve, 7, 9);
  c = Composition();
  EXPECT_EQ(c.candidate_count, 12);
  EXPECT_EQ(c.candidate_selection, 7);
  const char16_t* text = nullptr;
  int units = 0;
  ASSERT_EQ(GetImeCandidate(11, &text, &units), 0);
  EXPECT_EQ(std::u16string(text, static_cast<size_t>(units)), u"乾地");
  EXPECT_EQ(GetImeCandidate(12, &text, &units), -1);
  // Moving the cursor inside the composition ends the list; the same cursor keeps it.
  fake_.Compose({{u"かんじへんかん", pi::kAttrInput}}, 3);
  EXPECT_EQ(Composition().candidate_count, 12);
  fake_.Compose({{u"かんじへんかん", pi::kAttrInput}}, 4);
  EXPECT_EQ(Composition().candidate_count, 0);
  fake_.ShowCandidates(kTwelve, 0, 9);
  fake_.CloseCandidates();
  EXPECT_EQ(Composition().candidate_count, 0);

  // A result goes into the field unit by unit (a pair as its two units); the copy then holds
  // what the input method still composes, and the list is gone.
  fake_.Compose({{u"つぎ", pi::kAttrInput}}, 2);
  fake_.ShowCandidates(kTwelve, 1, 9);
  fake_.Commit(u"漢字\U0001F600");
  EXPECT_EQ(CompositionText(), u"つぎ");
  EXPECT_EQ(Composition().candidate_count, 0);
  ASSERT_EQ(UpdateKeyInputHandles(), 0);
  EXPECT_EQ(Text(h), u"漢字\U0001F600");
  // A result longer than one read of the copy arrives whole.
  DeleteKeyInputHandle(h);
  const int wide = CreateKeyInputHandle(3000, 0, 0, 0, 0, 0);
  ActivateKeyInputHandle(wide);
  const std::u16string long_result(700, u'あ');
  fake_.Commit(long_result);
  ASSERT_EQ(UpdateKeyInputHandles(), 0);
  EXPECT_EQ(Text(wide), long_result);

  // Switching the input method off frees the list and clears the copy.
  fake_.ShowCandidates(kTwelve, 1, 9);
  ActivateKeyInputHandle(-1);
  EXPECT_EQ(GetImeOpen(), 0);
  EXPECT_EQ(fake_.associated, 0);
  EXPECT_EQ(Composition().length, 0);
  EXPECT_EQ(Composition().candidate_count, 0);
  EXPECT_EQ(GetImeComposing(), 0);
}

// The input method's messages that go on to the default window procedure, and those handled
// here alone, row by row: whether the default procedure took the message, and what the window
// procedure answers.
TEST_F(ImeTest, MessagesPassOnToTheDefaultProcedureAsTheirRowsSay) {
  constexpr uint64_t kImnSetConversionMode = 6;   // a notification this layer has no step for
  constexpr uint64_t kImrCompositionWindow = 1;   // a request other than the reconversion
  struct Row {
    const char* name;
    bool active_handle;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    bool passed_on;
  };
  const Row rows[] = {
      {"the context made current: passed on, the input method's own windows none", false, pi::kWmImeSetContext, 1,
       pi::kIscShowUiAll, true},
      {"the open status: passed on before its wait", false, pi::kWmImeNotify, pi::kImnSetOpenStatus, 0, true},
      {"another notification: passed on", false, pi::kWmImeNotify, kImnSetConversionMode, 0, true},
      {"the candidate list opened: handled here", false, pi::kWmImeNotify, pi::kImnOpenCandidate, 0, false},
      {"the candidate list closed: handled here", false, pi::kWmImeNotify, pi::kImnCloseCandidate, 0, false},
      {"a reconversion without an active handle: passed on", false, pi::kWmImeRequest, pi::kImrReconvertString, 0,
       true},
      {"another request: passed on", true, pi::kWmImeRequest, kImrCompositionWindow, 0, true},
      {"a reconversion of the active handle: handled here", true, pi::kWmImeRequest, pi::kImrReconvertString, 0,
       false},
      {"the composition's start: handled here", false, pi::kWmImeStartComposition, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int h = row.active_handle ? Field(u"abc") : -1;
    fake_.own_windows.clear();
    const int before = platform::CountDefaultProcedureCalls(row.message);
    const int64_t result = ProcessImeMessage(0, row.message, row.wparam, row.lparam);
    EXPECT_EQ(platform::CountDefaultProcedureCalls(row.message) - before, row.passed_on ? 1 : 0);
    if (row.message == pi::kWmImeRequest && row.wparam == pi::kImrReconvertString && row.active_handle) {
      EXPECT_EQ(result, 3 * 2 + 34);  // the size of the record for "abc"
    } else {
      EXPECT_EQ(result, 0);
    }
    if (row.message == pi::kWmImeSetContext) {
      EXPECT_EQ(fake_.own_windows, (std::vector<std::pair<int, int>>{{0, 0}}));
      EXPECT_EQ(pi::GetImeOwnWindows(), 0);
    }
    if (h >= 0) DeleteKeyInputHandle(h);
  }
}

// The start of text input asks the component layer for the text services' thread manager on
// systems that have text services (from version code 0x109 on); without the input method bus the
// layer makes no such class, so the start goes on with the candidate list of the input method's
// notifications. Older systems ask for nothing.
TEST_F(ImeTest, TheStartAsksForTheTextServicesOnlyWhereTheSystemHasThem) {
  WindowSystemState& window = GetWindowSystemState();
  const int saved = window.os_version_code;
  for (const int code : {0x108, 0x109, 0x10C}) {
    SCOPED_TRACE(code);
    window.os_version_code = code;
    ASSERT_EQ(InitializeInputCharBuffer(), 0);
    EXPECT_EQ(GetTextServicesStartResult(), code >= 0x109 ? platform::com::REGDB_E_CLASSNOTREG : 0);
    fake_.ShowCandidates(kTwelve, 2, 9);
    EXPECT_EQ(Composition().candidate_count, 12);
    fake_.CloseCandidates();
  }
  window.os_version_code = saved;
}

TEST_F(ImeTest, ReconversionHandsTheSelectionOrTheTextToTheInputMethod) {
  struct Case {
    const char* name;
    const char16_t* text;
    int anchor, end, cursor;
    int ime_offset, ime_length, takes;
    std::u16string reconverted, after;
    int cursor_after;
  };
  const Case cases[] = {
      {"whole text from the start", u"abc", -1, -1, 0, -1, -1, 1, u"abc", u"", 0},
      {"selection", u"abcd", 1, 3, 3, -1, -1, 1, u"bc", u"ad", 1},
      {"selection made backwards", u"abcd", 3, 1, 1, -1, -1, 1, u"bc", u"ad", 1},
      {"the input method narrows the range", u"abcd", -1, -1, 2, 1, 2, 1, u"abcd", u"ad", 1},
      {"the range from the cursor stays inside the text", u"abcd", -1, -1, 2, -1, -1, 1, u"abcd", u"ab", 2},
      {"a range past the end is held to the text", u"abcd", -1, -1, 0, 3, 100, 1, u"abcd", u"abc", 3},
      {"refused", u"abcd", 1, 3, 3, -1, -1, 0, u"", u"abcd", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = Field(c.text);
    SetKeyInputCursor(h, c.cursor);
    SetKeyInputSelection(h, c.anchor, c.end);
    fake_.reconverted.clear();
    fake_.reconvert_offset = c.ime_offset;
    fake_.reconvert_length = c.ime_length;
    fake_.takes_reconversion = c.takes;
    fake_.reconvert_actions.clear();
    EXPECT_EQ(fake_.AskReconversion(), c.reconverted);
    EXPECT_EQ(fake_.reconvert_actions, (std::vector<int>{pi::kScsQueryReconvertString, pi::kScsSetReconvertString}));
    EXPECT_EQ(Text(h), c.after);
    KeyInputView view{};
    GetKeyInputView(h, &view);
    EXPECT_EQ(view.cursor, c.cursor_after);
    DeleteKeyInputHandle(h);
  }
  // The size asked for: the 32-byte header, the text and its terminator.
  const int h = Field(u"abc");
  EXPECT_EQ(pi::RequestReconversion(nullptr), 40);
  // A record smaller than the text needs is left alone.
  pi::ReconvertString small{};
  small.size = sizeof small;
  fake_.reconvert_actions.clear();
  EXPECT_EQ(pi::RequestReconversion(&small), 0);
  EXPECT_TRUE(fake_.reconvert_actions.empty());
  EXPECT_EQ(small.text_length, 0u);
  EXPECT_EQ(Text(h), u"abc");
  // Without an active handle there is nothing to reconvert.
  ActivateKeyInputHandle(-1);
  EXPECT_EQ(pi::RequestReconversion(nullptr), 0);
}

TEST_F(ImeTest, TheCompositionReturnsAfterTheWindowIsActiveAgain) {
  struct Case {
    const char* name;
    int can_set;
    int cancels;
    std::vector<std::u16string> set;
  };
  const Case cases[] = {
      {"an input method that takes a composition gets it back", 1, 1, {u"かな"}},
      // One that cannot be given it keeps its own: cancelling would lose the text.
      {"one that cannot keeps its own", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field(u"");
    fake_.can_set = c.can_set;
    fake_.Compose({{u"かな", pi::kAttrInput}}, 2);
    fake_.cancels = 0;
    fake_.set_compositions.clear();
    NotifyImeActivation(0);
    UpdateKeyInputHandles();
    EXPECT_EQ(fake_.cancels, 0);  // nothing happens on the way out
    NotifyImeActivation(1);
    UpdateKeyInputHandles();
    EXPECT_EQ(fake_.cancels, c.cancels);
    EXPECT_EQ(fake_.set_compositions, c.set);
    EXPECT_EQ(CompositionText(), u"かな");
    EXPECT_EQ(GetImeOpen(), 1);
    // The restore runs once.
    UpdateKeyInputHandles();
    EXPECT_EQ(fake_.set_compositions, c.set);
    DeleteAllKeyInputHandles();
  }
  // With the input method off there is nothing to restore.
  fake_.set_compositions.clear();
  fake_.cancels = 0;
  NotifyImeActivation(1);
  UpdateKeyInputHandles();
  EXPECT_EQ(fake_.cancels, 0);
  EXPECT_TRUE(fake_.set_compositions.empty());
}

// The return after the window is active again is only for an input method that is open: one the
// player switched off while the field wanted it stays off, and nothing is cancelled or set.
TEST_F(ImeTest, AnInputMethodSwitchedOffStaysOffWhenTheWindowIsActiveAgain) {
  Field(u"");
  ASSERT_EQ(GetImeOpen(), 1);
  pi::ReportOpenStatus(0);
  ASSERT_EQ(GetImeOpen(), 0);
  fake_.cancels = 0;
  fake_.set_compositions.clear();
  NotifyImeActivation(0);
  NotifyImeActivation(1);
  UpdateKeyInputHandles();
  EXPECT_EQ(GetImeOpen(), 0);
  EXPECT_EQ(fake_.cancels, 0);
  EXPECT_TRUE(fake_.set_compositions.empty());
}

// The composition cursor counts characters: a surrogate pair before it is one.
TEST_F(ImeTest, TheCompositionCursorCountsASurrogatePairAsOneCharacter) {
  Field(u"");
  struct Row {
    const char* name;
    std::u16string text;
    int cursor_unit;
    int cursor;
  };
  const Row rows[] = {{"after_a_pair", u"\U00020B9Fか", 2, 1},
                      {"after_a_pair_and_a_kana", u"\U00020B9Fか", 3, 2},
                      {"before_the_pair", u"か\U00020B9F", 1, 1},
                      {"after_two_pairs", u"\U00020B9F\U00020B9Fか", 4, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_.Compose({{row.text, pi::kAttrInput}}, row.cursor_unit);
    EXPECT_EQ(Composition().cursor, row.cursor);
  }
}

// While the open status's notification pumps the window's messages, the same notification arriving
// again is not handled a second time: it goes neither to the default procedure nor into another
// wait.
TEST_F(ImeTest, AnOpenStatusNotificationArrivingDuringItsOwnWaitIsNotHandledAgain) {
  static int nested = 0;
  nested = 0;
  GetNeighbourHooks().pump_messages_body = [] {
    if (nested++ == 0) ProcessImeMessage(0, pi::kWmImeNotify, pi::kImnSetOpenStatus, 0);
    return 0;
  };
  const int before = platform::CountDefaultProcedureCalls(pi::kWmImeNotify);
  EXPECT_EQ(ProcessImeMessage(0, pi::kWmImeNotify, pi::kImnSetOpenStatus, 0), 0);
  GetNeighbourHooks().pump_messages_body = nullptr;
  EXPECT_GE(nested, 1);
  EXPECT_EQ(platform::CountDefaultProcedureCalls(pi::kWmImeNotify) - before, 1);
}

// The start of text input writes its two pieces of one line to "Log.txt": the opening words
// with their trailing space, then the word for done and the line end.
TEST_F(ImeTest, TheStartOfTextInputLogsItsOpeningAndItsEndOnOneLine) {
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  ASSERT_EQ(InitializeInputCharBuffer(), 0);
  const std::string text = log.Read();
  SetLogFileEnabled(0);
  EXPECT_NE(text.find("文字コードバッファの初期化を行います... 完了しました\r\n"), std::string::npos) << text;
}

}  // namespace ime_test
