// The candidate list through the text services: the sink's operations, the capture of a list from
// a candidate element, the start that registers the sink (and falls back to the input method's
// notifications when it cannot), and the removal of the sink at the end of text input. A thread
// manager of the test's own stands for the text services where a case needs elements of its own
// making; the platform's thread manager over the desktop's input method bus shows the path play
// takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/input/key_input.h"
#include "media/input/text_services_sink.h"
#include "media/window/window_state.h"
#include "platform/com/com_api.h"
#include "platform/input/input_method.h"
#include "platform/input/text_services.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/input/ime_delivery.h"
#include "tests/support/fake_ime_bus.h"
#include "tests/support/fake_input_method.h"

namespace text_services_sink_test {

using namespace ZiDiv;
namespace pi = platform_input;
namespace com = platform::com;

// ---- Elements and a thread manager of the test's own ------------------------------------------

// A candidate list element: its selection, its count and its strings (nullopt: a string that
// cannot be read); GetCount and GetSelection may fail.
class FakeCandidates final : public pi::ITfCandidateListUIElement {
 public:
  uint32_t selection = 0;
  uint32_t count = 0;
  std::vector<std::optional<std::u16string>> strings;
  bool fail_count = false, fail_selection = false;
  int string_calls = 0;

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (iid == com::IID_IUnknown || iid == pi::IID_ITfUIElement || iid == pi::IID_ITfCandidateListUIElement) {
      *out = static_cast<pi::ITfCandidateListUIElement*>(this);
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }  // the test owns it
  com::HRESULT GetCount(uint32_t* out) override {
    if (fail_count) return com::E_FAIL;
    *out = count;
    return com::S_OK;
  }
  com::HRESULT GetSelection(uint32_t* out) override {
    if (fail_selection) return com::E_FAIL;
    *out = selection;
    return com::S_OK;
  }
  com::HRESULT GetString(uint32_t index, com::BSTR* out) override {
    ++string_calls;
    *out = nullptr;
    if (index >= strings.size() || !strings[index].has_value()) return com::E_FAIL;
    *out = com::SysAllocStringLen(strings[index]->data(), static_cast<uint32_t>(strings[index]->size()));
    return com::S_OK;
  }
  uint32_t references = 1;
};

// An element that is no candidate list (a reading window, say).
class FakePlainElement final : public pi::ITfUIElement {
 public:
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (iid == com::IID_IUnknown || iid == pi::IID_ITfUIElement) {
      *out = static_cast<pi::ITfUIElement*>(this);
      AddRef();
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  uint32_t references = 1;
};

// A thread manager that records what is asked of it, fails the step `fail` names ("ActivateEx",
// "ITfSource", "AdviseSink") and finds the elements the test places.
class FakeThreadManager final : public pi::ITfThreadMgrEx, public pi::ITfSource, public pi::ITfUIElementMgr {
 public:
  static constexpr uint32_t kClientId = 0x51, kCookie = 0x7700;
  std::vector<std::string> calls;
  std::string fail;
  std::map<uint32_t, pi::ITfUIElement*> elements;
  pi::ITfUIElementSink* sink = nullptr;
  uint32_t references = 1;  // the test's own

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
    *out = nullptr;
    if (iid == com::IID_IUnknown || iid == pi::IID_ITfThreadMgrEx) {
      *out = static_cast<pi::ITfThreadMgrEx*>(this);
    } else if (iid == pi::IID_ITfSource && fail != "ITfSource") {
      *out = static_cast<pi::ITfSource*>(this);
    } else if (iid == pi::IID_ITfUIElementMgr) {
      *out = static_cast<pi::ITfUIElementMgr*>(this);
    } else {
      return com::E_NOINTERFACE;
    }
    ++references;
    return com::S_OK;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  com::HRESULT ActivateEx(uint32_t* client_id, uint32_t flags) override {
    calls.push_back("ActivateEx " + std::to_string(flags));
    if (fail == "ActivateEx") return com::E_FAIL;
    *client_id = kClientId;
    return com::S_OK;
  }
  com::HRESULT Deactivate() override {
    calls.push_back("Deactivate");
    return com::S_OK;
  }
  com::HRESULT AdviseSink(const com::IID& iid, com::IUnknown* unknown, uint32_t* cookie) override {
    calls.push_back(iid == pi::IID_ITfUIElementSink ? "AdviseSink element sink" : "AdviseSink other");
    if (fail == "AdviseSink") return com::E_FAIL;
    void* taken = nullptr;
    if (com::Failed(unknown->QueryInterface(pi::IID_ITfUIElementSink, &taken))) return com::E_NOINTERFACE;
    sink = static_cast<pi::ITfUIElementSink*>(taken);
    *cookie = kCookie;
    return com::S_OK;
  }
  com::HRESULT UnadviseSink(uint32_t cookie) override {
    calls.push_back("UnadviseSink " + std::to_string(cookie));
    if (sink == nullptr || cookie != kCookie) return pi::CONNECT_E_NOCONNECTION;
    sink->Release();
    sink = nullptr;
    return com::S_OK;
  }
  com::HRESULT GetUIElement(uint32_t id, pi::ITfUIElement** out) override {
    *out = nullptr;
    const auto found = elements.find(id);
    if (found == elements.end()) return com::E_INVALIDARG;
    found->second->AddRef();
    *out = found->second;
    return com::S_OK;
  }
};

FakeThreadManager* g_manager = nullptr;

com::HRESULT MakeFakeManager(com::IUnknown*, const com::IID& iid, void** out) {
  return g_manager->QueryInterface(iid, out);
}

// The record's 32-bit field at `offset`.
uint32_t Field(const uint8_t* record, int offset) {
  uint32_t v = 0;
  std::memcpy(&v, record + offset, 4);
  return v;
}

std::u16string CandidateText(int index) {
  const char16_t* text = nullptr;
  int units = 0;
  if (GetImeCandidate(index, &text, &units) != 0) return u"<none>";
  return std::u16string(text, static_cast<size_t>(units));
}

class TextServicesSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogFileEnabled(0);
    SetCharCodeFormat(kCharCodeUtf8);
    saved_version_ = GetWindowSystemState().os_version_code;
    GetWindowSystemState().os_version_code = 0x10A;
    pi::SetImeMessagePoster(ime_delivery::Deliver);
    strings_before_ = com::LiveSysStrings();
  }
  void TearDown() override {
    DeleteAllKeyInputHandles();
    SetImeEnabled(0);
    ClearInputCharBuffer();
    TerminateInputCharBuffer();
    pi::SetTextServicesAvailable(0);
    pi::SetImeMessagePoster(nullptr);
    GetWindowSystemState().os_version_code = saved_version_;
    g_manager = nullptr;
    EXPECT_EQ(LiveUIElementSinks(), 0);
    EXPECT_EQ(pi::LiveThreadManagers(), 0);
    EXPECT_EQ(com::LiveSysStrings(), strings_before_);
  }
  // Starts text input over the test's thread manager.
  void StartOver(FakeThreadManager& manager) {
    g_manager = &manager;
    com::RegisterComClass(pi::CLSID_TF_ThreadMgr, MakeFakeManager);
    ASSERT_EQ(InitializeInputCharBuffer(), 0);
  }

  // A thread manager that lives until after the end of text input in TearDown.
  FakeThreadManager& NewManager() { return managers_.emplace_back(); }

  int saved_version_ = 0;
  int64_t strings_before_ = 0;
  std::deque<FakeThreadManager> managers_;
};

// ---- The sink's operations, row by row -----------------------------------------------------

TEST_F(TextServicesSinkTest, EachOperationOfTheSinkDoesWhatItsRowSays) {
  FakeThreadManager& manager = NewManager();
  FakeCandidates list;
  list.count = 2;
  list.selection = 1;
  list.strings = {u"漢字", u"感じ"};
  FakePlainElement plain;
  manager.elements = {{1, &list}, {2, &plain}};
  StartOver(manager);
  DX_UIElementSink* sink = GetTextServicesSink();
  ASSERT_NE(sink, nullptr);
  ASSERT_EQ(manager.sink, static_cast<pi::ITfUIElementSink*>(sink));
  constexpr uint32_t kMissing = 3;

  struct Row {
    const char* name;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"QueryInterface",
       [&] {
         EXPECT_EQ(sink->QueryInterface(com::IID_IUnknown, nullptr), com::E_INVALIDARG);
         for (const com::IID* iid : {&com::IID_IUnknown, &pi::IID_ITfUIElementSink}) {
           void* out = nullptr;
           EXPECT_EQ(sink->QueryInterface(*iid, &out), com::S_OK);
           EXPECT_EQ(out, static_cast<D_ITfUIElementSink*>(sink));
           EXPECT_EQ(sink->Release(), 2u);  // the reference the query gave
         }
         void* out = &manager;
         EXPECT_EQ(sink->QueryInterface(pi::IID_ITfSource, &out), com::E_NOINTERFACE);
         EXPECT_EQ(out, nullptr);
       }},
      {"AddRef", [&] { EXPECT_EQ(sink->AddRef(), 3u); }},
      {"Release",
       [&] {
         EXPECT_EQ(sink->Release(), 2u);
         // A sink of its own, released to 0, is deleted.
         auto* own = new DX_UIElementSink;
         EXPECT_EQ(LiveUIElementSinks(), 2);
         EXPECT_EQ(own->AddRef(), 2u);
         EXPECT_EQ(own->Release(), 1u);
         EXPECT_EQ(own->Release(), 0u);
         EXPECT_EQ(LiveUIElementSinks(), 1);
       }},
      {"BeginUIElement",
       [&] {
         int32_t show = 1;
         EXPECT_EQ(sink->BeginUIElement(kMissing, &show), com::E_INVALIDARG);
         EXPECT_EQ(show, 1);
         EXPECT_EQ(GetCandidateElementsBegun(), 0);
         // An element that is no candidate list is hidden and counts nothing.
         EXPECT_EQ(sink->BeginUIElement(2, &show), com::S_OK);
         EXPECT_EQ(show, 0);
         EXPECT_EQ(GetCandidateElementsBegun(), 0);
         int size = 0;
         EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);
         show = 1;
         EXPECT_EQ(sink->BeginUIElement(1, &show), com::S_OK);
         EXPECT_EQ(show, 0);
         EXPECT_EQ(GetCandidateElementsBegun(), 1);
         ImeComposition c{};
         GetImeComposition(&c);
         EXPECT_EQ(c.candidate_count, 2);
         EXPECT_EQ(c.candidate_selection, 1);
         EXPECT_EQ(CandidateText(1), u"感じ");
       }},
      {"UpdateUIElement",
       [&] {
         EXPECT_EQ(sink->UpdateUIElement(kMissing), com::E_INVALIDARG);
         list.count = 3;
         list.selection = 2;
         list.strings = {u"漢字", u"感じ", u"幹事"};
         EXPECT_EQ(sink->UpdateUIElement(1), com::S_OK);
         ImeComposition c{};
         GetImeComposition(&c);
         EXPECT_EQ(c.candidate_count, 3);
         EXPECT_EQ(c.candidate_selection, 2);
         EXPECT_EQ(CandidateText(2), u"幹事");
         EXPECT_EQ(GetCandidateElementsBegun(), 1);
         // Another element's update leaves the list as it is.
         EXPECT_EQ(sink->UpdateUIElement(2), com::S_OK);
         GetImeComposition(&c);
         EXPECT_EQ(c.candidate_count, 3);
       }},
      {"EndUIElement",
       [&] {
         EXPECT_EQ(sink->EndUIElement(kMissing), com::E_INVALIDARG);
         EXPECT_EQ(sink->EndUIElement(2), com::S_OK);
         EXPECT_EQ(GetCandidateElementsBegun(), 1);
         ImeComposition c{};
         GetImeComposition(&c);
         EXPECT_EQ(c.candidate_count, 3);
         EXPECT_EQ(sink->EndUIElement(1), com::S_OK);
         EXPECT_EQ(GetCandidateElementsBegun(), 0);
         GetImeComposition(&c);
         EXPECT_EQ(c.candidate_count, 0);
         // An end without a begin counts nothing.
         EXPECT_EQ(sink->EndUIElement(1), com::S_OK);
         EXPECT_EQ(GetCandidateElementsBegun(), 0);
       }},
  };
  const std::vector<std::string> operations = {"QueryInterface",  "AddRef",          "Release",
                                               "BeginUIElement", "UpdateUIElement", "EndUIElement"};
  ASSERT_EQ(std::size(rows), operations.size());
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(operations[i]);
    ASSERT_EQ(rows[i].name, operations[i]);
    ASSERT_TRUE(static_cast<bool>(rows[i].check));
    rows[i].check();
  }
  TerminateInputCharBuffer();
}

// ---- Capture from an element -----------------------------------------------------------------

TEST_F(TextServicesSinkTest, TheRecordTakesCountSelectionAndStringsFromTheElement) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::u16string>> strings;
    uint32_t count, selection;
    bool fail_count, fail_selection;
    // The record: its size, count, selection and each candidate's offset (sizes worked by hand:
    // 24 + 4 x count + 2 x (length + 1) for each string, 2 for one that cannot be read).
    int size;
    uint32_t record_count, record_selection;
    std::vector<uint32_t> offsets;
    std::vector<std::u16string> texts;
  };
  const std::optional<std::u16string> unreadable;
  const Case cases[] = {
      {"three candidates, the second selected", {u"漢字", u"感じ", u"幹事"}, 3, 1, false, false,
       24 + 12 + 6 + 6 + 6, 3, 1, {36, 42, 48}, {u"漢字", u"感じ", u"幹事"}},
      {"odd lengths, an empty one and a pair", {u"あいう", u"", u"x\U0001F600"}, 3, 2, false, false,
       24 + 12 + 8 + 2 + 8, 3, 2, {36, 44, 46}, {u"あいう", u"", u"x\U0001F600"}},
      {"a string that cannot be read is empty", {u"漢字", unreadable, u"幹事"}, 3, 0, false, false,
       24 + 12 + 6 + 2 + 6, 3, 0, {36, 42, 44}, {u"漢字", u"", u"幹事"}},
      {"a selection on the second page of five", {u"1", u"2", u"3", u"4", u"5", u"6", u"7"}, 7, 6, false, false,
       24 + 28 + 7 * 4, 7, 6, {52, 56, 60, 64, 68, 72, 76}, {u"1", u"2", u"3", u"4", u"5", u"6", u"7"}},
      {"the count cannot be read", {u"漢字"}, 1, 0, true, false, 24, 0, 0, {}, {}},
      {"the selection cannot be read", {u"漢字"}, 1, 0, false, true, 24, 0, 0, {}, {}},
      {"no candidates, a selection named", {}, 0, 5, false, false, 24, 0, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCandidates element;
    element.strings = c.strings;
    element.count = c.count;
    element.selection = c.selection;
    element.fail_count = c.fail_count;
    element.fail_selection = c.fail_selection;
    ASSERT_EQ(CaptureCandidateListFromElement(&element), 0);
    int size = 0;
    const uint8_t* record = GetImeCandidateRecord(&size);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(size, c.size);
    // Only the count and the selection of the header are written.
    EXPECT_EQ(Field(record, 0), 0u);
    EXPECT_EQ(Field(record, 4), 0u);
    EXPECT_EQ(Field(record, 8), c.record_count);
    EXPECT_EQ(Field(record, 12), c.record_selection);
    EXPECT_EQ(Field(record, 16), 0u);
    EXPECT_EQ(Field(record, 20), 0u);
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_EQ(Field(record, 24 + 4 * static_cast<int>(i)), c.offsets[i]);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record + c.offsets[i])), c.texts[i]);
      EXPECT_EQ(CandidateText(static_cast<int>(i)), c.texts[i]);
    }
    // Every string was read twice (sized, then written) and given back.
    EXPECT_EQ(element.string_calls, 2 * static_cast<int>(c.offsets.size()));
    EXPECT_EQ(com::LiveSysStrings(), strings_before_);
  }
}

// A count whose offsets alone pass what a record can hold is logged as memory that cannot be had,
// before any string is read; no list is kept.
TEST_F(TextServicesSinkTest, AListTooLargeForARecordIsLoggedAndNotKept) {
  FakeCandidates small;
  small.count = 1;
  small.strings = {u"前"};
  ASSERT_EQ(CaptureCandidateListFromElement(&small), 0);
  FakeCandidates huge;
  huge.count = 0x20000000;  // 24 + 4 x count = 2,147,483,672 bytes
  log_folder::LogFolder log;
  SetLogFileEnabled(1);
  EXPECT_EQ(CaptureCandidateListFromElement(&huge), -1);
  const std::string text = log.Read();
  SetLogFileEnabled(0);
  EXPECT_EQ(huge.string_calls, 0);
  int size = -1;
  EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_NE(text.find("漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ 2147483647 バイト )"),
            std::string::npos)
      << text;
}

// ---- The sink's two edge cases -----------------------------------------------------------------

TEST_F(TextServicesSinkTest, TwoCandidateElementsBegunAndOneEndedKeepTheListUntilTheSecondEnds) {
  FakeThreadManager& manager = NewManager();
  FakeCandidates first, second;
  first.count = second.count = 1;
  first.strings = {u"一"};
  second.strings = {u"二"};
  manager.elements = {{10, &first}, {11, &second}};
  StartOver(manager);
  DX_UIElementSink* sink = GetTextServicesSink();
  ASSERT_NE(sink, nullptr);
  int32_t show = 1;
  sink->BeginUIElement(10, &show);
  sink->BeginUIElement(11, &show);
  EXPECT_EQ(GetCandidateElementsBegun(), 2);
  EXPECT_EQ(CandidateText(0), u"二");
  sink->EndUIElement(10);
  EXPECT_EQ(GetCandidateElementsBegun(), 1);
  EXPECT_EQ(CandidateText(0), u"二");
  sink->EndUIElement(11);
  EXPECT_EQ(GetCandidateElementsBegun(), 0);
  int size = 0;
  EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);
  TerminateInputCharBuffer();
}

TEST_F(TextServicesSinkTest, WithTheSinkActiveTheInputMethodsCandidateNotificationsChangeNothing) {
  testsupport::FakeInputMethod input;
  pi::SetTextServicesAvailable(1);
  ASSERT_EQ(InitializeInputCharBuffer(), 0);
  ASSERT_EQ(GetTextServicesStartResult(), com::S_OK);
  SetImeEnabled(1);
  // The input method shows a list: the sink takes it (its record has no page fields) ...
  input.ShowCandidates({u"漢字", u"感じ", u"幹事"}, 1, 9);
  int size = 0;
  const uint8_t* record = GetImeCandidateRecord(&size);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Field(record, 20), 0u);
  const std::vector<uint8_t> before(record, record + size);
  // ... and the notifications of an opened, changed or moved list change nothing, even with no
  // list kept.
  for (const uint64_t notification : {pi::kImnOpenCandidate, pi::kImnChangeCandidate, pi::kImnSetCandidatePosition}) {
    SCOPED_TRACE(notification);
    EXPECT_EQ(ProcessImeMessage(0, pi::kWmImeNotify, notification, 0), 0);
    record = GetImeCandidateRecord(&size);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(record, record + size), before);
  }
  input.Commit(u"漢字");  // a result frees the list
  EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);
  EXPECT_EQ(ProcessImeMessage(0, pi::kWmImeNotify, pi::kImnOpenCandidate, 0), 0);
  EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);
}

// ---- Start and end of text input -------------------------------------------------------------

TEST_F(TextServicesSinkTest, TheStartRegistersTheSinkAndTheEndRemovesItBeforeTheManagerGoes) {
  FakeThreadManager& manager = NewManager();
  StartOver(manager);
  EXPECT_EQ(GetTextServicesStartResult(), com::S_OK);
  ASSERT_NE(GetTextServicesSink(), nullptr);
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"ActivateEx 4", "AdviseSink element sink"}));
  EXPECT_EQ(manager.references, 2u);  // the creation's and text input's
  ASSERT_EQ(TerminateInputCharBuffer(), 0);
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"ActivateEx 4", "AdviseSink element sink", "UnadviseSink 30464",
                                                     "Deactivate"}));
  EXPECT_EQ(manager.sink, nullptr);
  EXPECT_EQ(manager.references, 1u);
  EXPECT_EQ(GetTextServicesSink(), nullptr);
  EXPECT_EQ(LiveUIElementSinks(), 0);
  // Ended once: a second end asks nothing more.
  ASSERT_EQ(TerminateInputCharBuffer(), 0);
  EXPECT_EQ(manager.calls.size(), 4u);
}

// A start that fails at any step gives back what it made, and the candidates then come from the
// input method's notifications (their record carries the page size).
TEST_F(TextServicesSinkTest, AFailedStartGivesEverythingBackAndLeavesTheNotificationsInPlace) {
  struct Case {
    const char* fail;
    com::HRESULT result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"ActivateEx", com::E_FAIL, {"ActivateEx 4"}},
      {"ITfSource", com::E_NOINTERFACE, {"ActivateEx 4"}},
      {"AdviseSink", com::E_FAIL, {"ActivateEx 4", "AdviseSink element sink"}},
  };
  testsupport::FakeInputMethod input;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    FakeThreadManager& manager = NewManager();
    manager.fail = c.fail;
    StartOver(manager);
    EXPECT_EQ(GetTextServicesStartResult(), c.result);
    EXPECT_EQ(manager.calls, c.calls);
    EXPECT_EQ(manager.references, 1u);  // all given back
    EXPECT_EQ(GetTextServicesSink(), nullptr);
    EXPECT_EQ(LiveUIElementSinks(), 0);
    SetImeEnabled(1);
    input.ShowCandidates({u"漢字", u"感じ"}, 1, 9);
    int size = 0;
    const uint8_t* record = GetImeCandidateRecord(&size);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Field(record, 8), 2u);
    EXPECT_EQ(Field(record, 20), 9u);
    input.CloseCandidates();
    SetImeEnabled(0);
    TerminateInputCharBuffer();
  }
}

// ---- The path play takes: the platform's thread manager over the input method bus ----------

class TextServicesOverTheBusTest : public TextServicesSinkTest {
 protected:
  void TearDown() override {
    TextServicesSinkTest::TearDown();
    pi::StopInputMethod();
    unsetenv("IBUS_ADDRESS");
  }
};

// The bus's input method shows twelve candidates as the window takes its text: they reach the
// candidate list through the sink (one element begun; a record without page fields), not through
// the notifications; its commit ends the element and frees the list; the end of text input
// removes the sink from the thread manager and gives both back.
TEST_F(TextServicesOverTheBusTest, TheCandidateListComesThroughTheSinkWhenTheTextServicesStart) {
  testsupport::FakeImeBus bus;
  ASSERT_TRUE(bus.Running()) << "no message bus daemon";
  setenv("IBUS_ADDRESS", bus.Address().c_str(), 1);
  pi::StartInputMethod("dummy");
  ASSERT_EQ(pi::IsImeBusInUse(), 1);
  ASSERT_EQ(InitializeInputCharBuffer(), 0);
  EXPECT_EQ(GetTextServicesStartResult(), com::S_OK);
  EXPECT_EQ(pi::AdvisedElementSinks(), 1);
  EXPECT_EQ(pi::LiveThreadManagers(), 1);

  SetImeEnabled(1);
  EXPECT_EQ(GetCandidateElementsBegun(), 1);
  int size = 0;
  const uint8_t* record = GetImeCandidateRecord(&size);
  ASSERT_NE(record, nullptr);
  const std::vector<std::string>& candidates = testsupport::FakeImeBus::Candidates();
  EXPECT_EQ(Field(record, 8), candidates.size());
  EXPECT_EQ(Field(record, 12), static_cast<uint32_t>(testsupport::FakeImeBus::kSelection));
  EXPECT_EQ(Field(record, 16), 0u);
  EXPECT_EQ(Field(record, 20), 0u);
  EXPECT_EQ(CandidateText(7), u"換字");
  ImeComposition c{};
  GetImeComposition(&c);
  EXPECT_EQ(c.candidate_count, 12);
  EXPECT_EQ(c.candidate_selection, 7);

  // The second focus commits: the element ends with the list.
  SetImeEnabled(0);
  SetImeEnabled(1);
  EXPECT_EQ(GetCandidateElementsBegun(), 0);
  EXPECT_EQ(GetImeCandidateRecord(&size), nullptr);

  ASSERT_EQ(TerminateInputCharBuffer(), 0);
  EXPECT_EQ(pi::AdvisedElementSinks(), 0);
  EXPECT_EQ(pi::LiveThreadManagers(), 0);
  EXPECT_EQ(LiveUIElementSinks(), 0);
}

// Where the text-editing events serve (no bus), the thread manager cannot be made and the
// notifications bring the list.
TEST_F(TextServicesOverTheBusTest, WithoutTheBusTheThreadManagerIsNotMade) {
  unsetenv("IBUS_ADDRESS");
  pi::StartInputMethod("dummy");
  ASSERT_EQ(pi::IsImeBusInUse(), 0);
  ASSERT_EQ(InitializeInputCharBuffer(), 0);
  EXPECT_EQ(GetTextServicesStartResult(), com::REGDB_E_CLASSNOTREG);
  EXPECT_EQ(GetTextServicesSink(), nullptr);
  EXPECT_EQ(pi::LiveThreadManagers(), 0);
}

}  // namespace text_services_sink_test
