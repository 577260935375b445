// The input method bus's source against a service of the test's own on a private bus: the
// preedit's segments become clauses and attributes, the lookup table the candidate list, the
// committed text a result, each announced by its message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/input/input_method.h"
#include "tests/support/fake_ime_bus.h"

namespace ime_bus_source_test {

namespace pi = platform_input;

struct Message {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  bool operator==(const Message&) const = default;
};

std::vector<Message>& Messages() {
  static std::vector<Message> messages;
  return messages;
}

int64_t Record(uint32_t message, uint64_t wparam, int64_t lparam, int) {
  Messages().push_back({message, wparam, lparam});
  return 0;
}

std::u16string Read(int64_t kind) {
  const int bytes = pi::GetImeCompositionString(kind, nullptr, 0);
  if (bytes <= 0) return std::u16string();
  std::u16string text(static_cast<size_t>(bytes / 2), u'\0');
  pi::GetImeCompositionString(kind, text.data(), bytes);
  return text;
}

class ImeBusSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    pi::SetImeMessagePoster(Record);
  }
  void TearDown() override {
    pi::StopInputMethod();
    pi::SetImeMessagePoster(nullptr);
    unsetenv("IBUS_ADDRESS");
  }
};

TEST_F(ImeBusSourceTest, PreeditLookupTableAndCommitBecomeReports) {
  testsupport::FakeImeBus bus;
  ASSERT_TRUE(bus.Running()) << "no message bus daemon";
  setenv("IBUS_ADDRESS", bus.Address().c_str(), 1);
  pi::StartInputMethod("dummy");
  ASSERT_EQ(pi::IsImeBusInUse(), 1);

  // Taking the focus shows the composition and its candidates at once.
  pi::SetImeAssociated(1);
  EXPECT_EQ(Read(pi::kGcsCompositionText), u"かんじへんかん");
  EXPECT_EQ(pi::GetImeCompositionString(pi::kGcsCursorPosition, nullptr, 0), 3);
  std::vector<uint32_t> clauses(4);
  ASSERT_EQ(pi::GetImeCompositionString(pi::kGcsClauses, clauses.data(), 16), 16);
  EXPECT_EQ(clauses, (std::vector<uint32_t>{0, 2, 3, 7}));
  std::vector<uint8_t> attributes(7);
  ASSERT_EQ(pi::GetImeCompositionString(pi::kGcsAttributes, attributes.data(), 7), 7);
  EXPECT_EQ(attributes, (std::vector<uint8_t>{2, 2, 1, 2, 2, 2, 2}));
  const int size = pi::GetImeCandidateList(nullptr, 0);
  ASSERT_GT(size, 24);
  std::vector<uint32_t> list(static_cast<size_t>(size + 3) / 4);
  ASSERT_EQ(pi::GetImeCandidateList(list.data(), size), size);
  EXPECT_EQ(list[2], 12u);  // count
  EXPECT_EQ(list[3], 7u);   // selection
  EXPECT_EQ(list[4], 5u);   // page start
  EXPECT_EQ(list[5], 5u);   // page size
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + list[6 + 7])), u"換字");
  const int64_t changed = pi::kGcsCompositionText | pi::kGcsAttributes | pi::kGcsClauses | pi::kGcsCursorPosition;
  EXPECT_EQ(Messages(), (std::vector<Message>{{pi::kWmImeNotify, pi::kImnSetOpenStatus, 0},
                                              {pi::kWmImeStartComposition, 0, 0},
                                              {pi::kWmImeComposition, 0, changed},
                                              {pi::kWmImeNotify, pi::kImnOpenCandidate, 1}}));

  // The second focus commits: the text arrives as a result, the list closes, the composition ends.
  Messages().clear();
  pi::SetImeAssociated(0);
  pi::SetImeAssociated(1);
  EXPECT_EQ(Read(pi::kGcsResultText), u"漢字変換");
  EXPECT_EQ(Read(pi::kGcsCompositionText), u"");
  EXPECT_EQ(pi::GetImeCandidateList(nullptr, 0), 0);
  EXPECT_EQ(Messages(), (std::vector<Message>{{pi::kWmImeNotify, pi::kImnSetOpenStatus, 0},
                                              {pi::kWmImeNotify, pi::kImnSetOpenStatus, 0},
                                              {pi::kWmImeComposition, 0, pi::kGcsResultText},
                                              {pi::kWmImeNotify, pi::kImnCloseCandidate, 1},
                                              {pi::kWmImeEndComposition, 0, 0}}));
  const std::vector<std::string> calls = bus.Calls();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(calls.front(), "CreateInputContext");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"FocusIn", "FocusOut", "FocusIn"}));
}

// The window's context made current or given up is announced to the window when it gains or
// loses the focus, every own window of the input method allowed; its default handling tells the
// bus which of them the input method may draw: the window draws the preedit and the lookup table
// (capabilities 1 and 4, beside the focus, 8) where it does not let the input method draw them.
// The text-editing events cannot hide the desktop's candidate window.
TEST_F(ImeBusSourceTest, TheWindowsContextTellsTheInputMethodWhichOfItsOwnWindowsItDraws) {
  testsupport::FakeImeBus bus;
  ASSERT_TRUE(bus.Running()) << "no message bus daemon";
  setenv("IBUS_ADDRESS", bus.Address().c_str(), 1);
  pi::StartInputMethod("dummy");
  ASSERT_EQ(pi::IsImeBusInUse(), 1);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  pi::TranslateImeEvent(focus);
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  pi::TranslateImeEvent(focus);
  EXPECT_EQ(Messages(), (std::vector<Message>{{pi::kWmImeSetContext, 1, pi::kIscShowUiAll},
                                              {pi::kWmImeSetContext, 0, pi::kIscShowUiAll}}));
  struct Row {
    const char* name;
    int64_t show;
    const char* call;
  };
  const Row rows[] = {{"every own window", pi::kIscShowUiAll, "SetCapabilities 8"},
                      {"none", 0, "SetCapabilities 13"},
                      {"the composition window alone", pi::kIscShowUiCompositionWindow, "SetCapabilities 12"},
                      {"the candidate windows alone", pi::kIscShowUiAllCandidateWindow, "SetCapabilities 9"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(pi::SetImeOwnWindows(row.show), 1);
    EXPECT_EQ(pi::GetImeOwnWindows(), row.show);
    // The call reaches the bus without an answer awaited: asked for a bounded number of times.
    bool seen = false;
    for (int attempt = 0; attempt < 500 && !seen; ++attempt) {
      pi::PumpInputMethod();
      const std::vector<std::string> calls = bus.Calls();
      seen = !calls.empty() && calls.back() == row.call;
      if (!seen) usleep(2000);
    }
    EXPECT_TRUE(seen) << bus.Calls().back();
  }
  pi::StopInputMethod();
  EXPECT_EQ(pi::SetImeOwnWindows(0), 0);
  EXPECT_EQ(pi::SetImeOwnWindows(pi::kIscShowUiAllCandidateWindow), 1);
}

TEST_F(ImeBusSourceTest, WithoutADesktopOnlyABusTheEnvironmentNamesCounts) {
  unsetenv("IBUS_ADDRESS");
  pi::StartInputMethod("dummy");
  EXPECT_EQ(pi::IsImeBusInUse(), 0);
  // A named bus that is not there leaves the text-editing events in place.
  setenv("IBUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  pi::StartInputMethod("dummy");
  EXPECT_EQ(pi::IsImeBusInUse(), 0);
  // Neither on a desktop whose keys cannot reach the bus.
  pi::StartInputMethod("wayland");
  EXPECT_EQ(pi::IsImeBusInUse(), 0);
}

}  // namespace ime_bus_source_test
