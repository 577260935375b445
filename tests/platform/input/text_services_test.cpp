// The text services' thread manager over the input method: made only while the input method
// can report candidate lists, activated for the thread, with one element sink registered through
// it that hears of the input method's candidate list as it begins, changes and ends, and an
// element that answers with the list's candidates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/com_api.h"
#include "platform/input/input_method.h"
#include "platform/input/text_services.h"
#include "tests/support/fake_ime_bus.h"
#include "tests/support/fake_input_method.h"

namespace text_services_test {

namespace pi = platform_input;
namespace com = platform::com;

// A sink that records what it hears, answering each beginning with `show`.
class RecordingSink final : public pi::ITfUIElementSink {
 public:
  std::vector<std::string> heard;
  std::vector<uint32_t> ids;
  int32_t show = 0;
  uint32_t references = 1;

  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (iid == com::IID_IUnknown || iid == pi::IID_ITfUIElementSink) {
      *out = static_cast<pi::ITfUIElementSink*>(this);
      ++references;
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  com::HRESULT BeginUIElement(uint32_t id, int32_t* out) override {
    heard.push_back("Begin");
    ids.push_back(id);
    *out = show;
    return com::S_OK;
  }
  com::HRESULT UpdateUIElement(uint32_t id) override {
    heard.push_back("Update");
    ids.push_back(id);
    return com::S_OK;
  }
  com::HRESULT EndUIElement(uint32_t id) override {
    heard.push_back("End");
    ids.push_back(id);
    return com::S_OK;
  }
};

template <typename T>
T* Query(com::IUnknown* object, const com::IID& iid) {
  void* out = nullptr;
  return com::Succeeded(object->QueryInterface(iid, &out)) ? static_cast<T*>(out) : nullptr;
}

// The candidates of element `id`: its count, its selection and its strings.
struct ElementList {
  com::HRESULT found;
  uint32_t count = 0, selection = 0;
  std::vector<std::u16string> strings;
  com::HRESULT past_end = com::S_OK;
};

ElementList ReadElement(pi::ITfThreadMgrEx* manager, uint32_t id) {
  ElementList list{};
  auto* elements = Query<pi::ITfUIElementMgr>(manager, pi::IID_ITfUIElementMgr);
  pi::ITfUIElement* element = nullptr;
  list.found = elements->GetUIElement(id, &element);
  elements->Release();
  if (com::Failed(list.found)) return list;
  auto* candidates = Query<pi::ITfCandidateListUIElement>(element, pi::IID_ITfCandidateListUIElement);
  element->Release();
  if (candidates == nullptr) return list;
  candidates->GetCount(&list.count);
  candidates->GetSelection(&list.selection);
  for (uint32_t i = 0; i < list.count; ++i) {
    com::BSTR text = nullptr;
    if (com::Succeeded(candidates->GetString(i, &text))) list.strings.emplace_back(text, com::SysStringLen(text));
    com::SysFreeString(text);
  }
  com::BSTR text = nullptr;
  list.past_end = candidates->GetString(list.count, &text);
  candidates->Release();
  return list;
}

class TextServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { strings_before_ = com::LiveSysStrings(); }
  void TearDown() override {
    pi::SetTextServicesAvailable(0);
    pi::StopInputMethod();
    unsetenv("IBUS_ADDRESS");
    EXPECT_EQ(pi::LiveThreadManagers(), 0);
    EXPECT_EQ(pi::AdvisedElementSinks(), 0);
    EXPECT_EQ(com::LiveSysStrings(), strings_before_);
  }
  static pi::ITfThreadMgrEx* Make(com::HRESULT* result) {
    void* out = nullptr;
    *result = com::CoCreateInstance(pi::CLSID_TF_ThreadMgr, nullptr, com::CLSCTX_INPROC_SERVER, pi::IID_ITfThreadMgrEx,
                                    &out);
    return static_cast<pi::ITfThreadMgrEx*>(out);
  }
  int64_t strings_before_ = 0;
};

TEST_F(TextServicesTest, TheSinkHearsOfTheListAndTheElementAnswersWithItsCandidates) {
  testsupport::FakeInputMethod input;
  com::HRESULT result = 0;
  EXPECT_EQ(Make(&result), nullptr);
  EXPECT_EQ(result, com::REGDB_E_CLASSNOTREG);
  pi::SetTextServicesAvailable(1);
  pi::ITfThreadMgrEx* manager = Make(&result);
  ASSERT_EQ(result, com::S_OK);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(pi::LiveThreadManagers(), 1);

  // Its interfaces; nothing else.
  for (const com::IID* iid : {&com::IID_IUnknown, &pi::IID_ITfThreadMgrEx, &pi::IID_ITfSource, &pi::IID_ITfUIElementMgr}) {
    auto* unknown = Query<com::IUnknown>(manager, *iid);
    ASSERT_NE(unknown, nullptr);
    unknown->Release();
  }
  EXPECT_EQ(Query<com::IUnknown>(manager, pi::IID_ITfUIElementSink), nullptr);

  EXPECT_EQ(manager->Deactivate(), pi::TF_E_NOTACTIVE);
  EXPECT_EQ(manager->ActivateEx(nullptr, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::E_INVALIDARG);
  uint32_t client = 0, again = 0;
  ASSERT_EQ(manager->ActivateEx(&client, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::S_OK);
  EXPECT_NE(client, 0u);
  ASSERT_EQ(manager->ActivateEx(&again, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::S_OK);
  EXPECT_EQ(again, client);

  auto* source = Query<pi::ITfSource>(manager, pi::IID_ITfSource);
  ASSERT_NE(source, nullptr);
  RecordingSink sink, second;
  uint32_t cookie = 0, other = 0;
  EXPECT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, nullptr, &cookie), com::E_INVALIDARG);
  EXPECT_EQ(source->AdviseSink(pi::IID_ITfThreadMgrEx, &sink, &cookie), pi::CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, pi::TF_INVALID_COOKIE);
  ASSERT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, &sink, &cookie), com::S_OK);
  EXPECT_EQ(sink.references, 2u);
  EXPECT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, &second, &other), pi::CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(pi::AdvisedElementSinks(), 1);

  // The list opens, changes and closes: one element, begun, updated and ended. The window draws
  // the input method's windows itself (its context allows none of them).
  pi::SetImeOwnWindows(0);
  input.own_windows.clear();
  pi::SetImeAssociated(1);
  input.ShowCandidates({u"漢字", u"感じ", u"x\U0001F600"}, 1, 9);
  ASSERT_EQ(sink.heard, (std::vector<std::string>{"Begin"}));
  const uint32_t id = sink.ids[0];
  ElementList list = ReadElement(manager, id);
  EXPECT_EQ(list.found, com::S_OK);
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list.selection, 1u);
  EXPECT_EQ(list.strings, (std::vector<std::u16string>{u"漢字", u"感じ", u"x\U0001F600"}));
  EXPECT_EQ(list.past_end, com::E_INVALIDARG);
  EXPECT_EQ(ReadElement(manager, id + 1).found, com::E_INVALIDARG);
  // The sink answered "not shown": the input method's own candidate window stays hidden.
  EXPECT_TRUE(input.own_windows.empty());
  input.ShowCandidates({u"幹事"}, 0, 9);
  EXPECT_EQ(ReadElement(manager, id).strings, (std::vector<std::u16string>{u"幹事"}));
  input.CloseCandidates();
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin", "Update", "End"}));
  EXPECT_EQ(sink.ids, (std::vector<uint32_t>{id, id, id}));
  EXPECT_EQ(ReadElement(manager, id).found, com::E_INVALIDARG);

  // A sink that lets the input method draw the list: its own candidate window shows while the
  // element lives. The next list is a new element.
  sink.show = 1;
  input.ShowCandidates({u"一"}, 0, 9);
  input.CloseCandidates();
  EXPECT_EQ(input.own_windows, (std::vector<std::pair<int, int>>{{0, 1}, {0, 0}}));
  ASSERT_EQ(sink.ids.size(), 5u);
  EXPECT_NE(sink.ids[3], id);

  // Deactivated, the sink hears nothing.
  ASSERT_EQ(manager->Deactivate(), com::S_OK);
  input.ShowCandidates({u"一"}, 0, 9);
  input.CloseCandidates();
  EXPECT_EQ(sink.heard.size(), 5u);

  EXPECT_EQ(source->UnadviseSink(cookie + 1), pi::CONNECT_E_NOCONNECTION);
  EXPECT_EQ(source->UnadviseSink(cookie), com::S_OK);
  EXPECT_EQ(sink.references, 1u);
  EXPECT_EQ(source->UnadviseSink(cookie), pi::CONNECT_E_NOCONNECTION);
  source->Release();
  EXPECT_EQ(manager->Release(), 0u);
}

struct Posted {
  uint32_t message;
  uint64_t wparam;
  bool operator==(const Posted&) const = default;
};
std::vector<Posted>& PostedMessages() {
  static std::vector<Posted> posted;
  return posted;
}
int64_t RecordPosted(uint32_t message, uint64_t wparam, int64_t, int) {
  PostedMessages().push_back({message, wparam});
  return 1;  // queued
}

// With a window, the sink hears of each change only when the window's queue reaches the events'
// message posted behind the input method's own messages of that change: a list that closes and
// opens again while earlier messages wait is told in two steps, each after its messages.
TEST_F(TextServicesTest, TheSinkHearsOfEachChangeWhenTheWindowsQueueReachesIt) {
  testsupport::FakeInputMethod input;
  pi::SetTextServicesAvailable(1);
  com::HRESULT result = 0;
  pi::ITfThreadMgrEx* manager = Make(&result);
  ASSERT_NE(manager, nullptr);
  uint32_t client = 0, cookie = 0;
  ASSERT_EQ(manager->ActivateEx(&client, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::S_OK);
  auto* source = Query<pi::ITfSource>(manager, pi::IID_ITfSource);
  RecordingSink sink;
  ASSERT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, &sink, &cookie), com::S_OK);
  PostedMessages().clear();
  pi::SetImeMessagePoster(RecordPosted);

  input.ShowCandidates({u"一"}, 0, 9);
  input.CloseCandidates();
  input.ShowCandidates({u"二"}, 0, 9);
  EXPECT_TRUE(sink.heard.empty());
  const std::vector<Posted> posted = PostedMessages();
  ASSERT_EQ(posted.size(), 6u);
  EXPECT_EQ(posted[0], (Posted{pi::kWmImeNotify, pi::kImnOpenCandidate}));
  EXPECT_EQ(posted[1].message, pi::kWmTextServicesEvents);
  EXPECT_EQ(posted[2], (Posted{pi::kWmImeNotify, pi::kImnCloseCandidate}));
  EXPECT_EQ(posted[3].message, pi::kWmTextServicesEvents);
  EXPECT_EQ(posted[4], (Posted{pi::kWmImeNotify, pi::kImnOpenCandidate}));
  EXPECT_EQ(posted[5].message, pi::kWmTextServicesEvents);
  EXPECT_LT(posted[1].wparam, posted[3].wparam);
  EXPECT_LT(posted[3].wparam, posted[5].wparam);

  // The queue reaches the first events' message: only the first list's beginning is told.
  pi::RunTextServicesEvents(posted[1].wparam);
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin"}));
  EXPECT_EQ(ReadElement(manager, sink.ids[0]).strings, (std::vector<std::u16string>{u"二"}));  // read as it is now
  pi::RunTextServicesEvents(posted[1].wparam);  // told once
  EXPECT_EQ(sink.heard.size(), 1u);
  pi::RunTextServicesEvents(posted[3].wparam);
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin", "End"}));
  EXPECT_EQ(ReadElement(manager, sink.ids[0]).found, com::E_INVALIDARG);
  pi::RunTextServicesEvents(posted[5].wparam);
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin", "End", "Begin"}));
  EXPECT_NE(sink.ids[2], sink.ids[0]);
  EXPECT_EQ(ReadElement(manager, sink.ids[2]).strings, (std::vector<std::u16string>{u"二"}));

  pi::SetImeMessagePoster(nullptr);
  source->UnadviseSink(cookie);
  source->Release();
  manager->Deactivate();
  manager->Release();
}

// A poster with no window to queue the events' message on: the sink hears of each change at
// once, and nothing is left waiting for a message that never comes.
int64_t NoWindow(uint32_t, uint64_t, int64_t, int) { return 0; }

TEST_F(TextServicesTest, WithoutAWindowToQueueOnTheSinkHearsOfEachChangeAtOnce) {
  testsupport::FakeInputMethod input;
  pi::SetTextServicesAvailable(1);
  com::HRESULT result = 0;
  pi::ITfThreadMgrEx* manager = Make(&result);
  ASSERT_NE(manager, nullptr);
  uint32_t client = 0, cookie = 0;
  ASSERT_EQ(manager->ActivateEx(&client, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::S_OK);
  auto* source = Query<pi::ITfSource>(manager, pi::IID_ITfSource);
  RecordingSink sink;
  ASSERT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, &sink, &cookie), com::S_OK);
  pi::SetImeMessagePoster(NoWindow);

  input.ShowCandidates({u"一", u"壱"}, 1, 9);
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin"}));
  ASSERT_EQ(sink.ids.size(), 1u);
  EXPECT_EQ(ReadElement(manager, sink.ids[0]).strings, (std::vector<std::u16string>{u"一", u"壱"}));
  input.CloseCandidates();
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin", "End"}));
  EXPECT_EQ(ReadElement(manager, sink.ids[0]).found, com::E_INVALIDARG);  // the element went at its end

  pi::SetImeMessagePoster(nullptr);
  source->UnadviseSink(cookie);
  source->Release();
  manager->Deactivate();
  manager->Release();
}

// Over the desktop's input method bus: the class can be made while the bus serves, and the
// element carries the bus's lookup table.
TEST_F(TextServicesTest, TheBusMakesTheClassAvailableAndItsLookupTableIsTheElement) {
  testsupport::FakeImeBus bus;
  ASSERT_TRUE(bus.Running()) << "no message bus daemon";
  unsetenv("IBUS_ADDRESS");
  pi::StartInputMethod("dummy");
  EXPECT_EQ(pi::TextServicesAvailable(), 0);
  setenv("IBUS_ADDRESS", bus.Address().c_str(), 1);
  pi::StartInputMethod("dummy");
  ASSERT_EQ(pi::IsImeBusInUse(), 1);
  EXPECT_EQ(pi::TextServicesAvailable(), 1);
  com::HRESULT result = 0;
  pi::ITfThreadMgrEx* manager = Make(&result);
  ASSERT_NE(manager, nullptr);
  uint32_t client = 0, cookie = 0;
  ASSERT_EQ(manager->ActivateEx(&client, pi::TF_TMAE_UIELEMENTENABLEDONLY), com::S_OK);
  auto* source = Query<pi::ITfSource>(manager, pi::IID_ITfSource);
  RecordingSink sink;
  ASSERT_EQ(source->AdviseSink(pi::IID_ITfUIElementSink, &sink, &cookie), com::S_OK);
  pi::SetImeAssociated(1);
  ASSERT_EQ(sink.heard, (std::vector<std::string>{"Begin"}));
  const ElementList list = ReadElement(manager, sink.ids[0]);
  EXPECT_EQ(list.count, testsupport::FakeImeBus::Candidates().size());
  EXPECT_EQ(list.selection, static_cast<uint32_t>(testsupport::FakeImeBus::kSelection));
  ASSERT_EQ(list.strings.size(), 12u);
  EXPECT_EQ(list.strings[7], u"換字");
  // The commit on the second focus ends the element.
  pi::SetImeAssociated(0);
  pi::SetImeAssociated(1);
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"Begin", "End"}));
  source->UnadviseSink(cookie);
  source->Release();
  manager->Deactivate();
  manager->Release();
  pi::StopInputMethod();
  EXPECT_EQ(pi::TextServicesAvailable(), 0);
}

}  // namespace text_services_test
