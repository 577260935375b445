#include "platform/input/text_services.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/input/input_method.h"

namespace platform_input {

using platform::com::E_INVALIDARG;
using platform::com::E_NOINTERFACE;
using platform::com::E_OUTOFMEMORY;
using platform::com::E_POINTER;
using platform::com::GUID;
using platform::com::IID_IUnknown;
using platform::com::S_OK;

const CLSID CLSID_TF_ThreadMgr = {0x7e5a1c03, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfThreadMgrEx = {0x7e5a1c04, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfSource = {0x7e5a1c05, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfUIElementMgr = {0x7e5a1c06, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfUIElement = {0x7e5a1c07, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfCandidateListUIElement = {0x7e5a1c08, 0x3d1b, 0x4a52,
                                           {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};
const IID IID_ITfUIElementSink = {0x7e5a1c09, 0x3d1b, 0x4a52, {0x9b, 0x4e, 0x21, 0x6c, 0x0d, 0x93, 0x58, 0xa1}};

namespace text_services_detail {

int g_available = 0;
int g_live_managers = 0;
int g_advised_sinks = 0;
uint32_t g_next_client_id = 1;
uint32_t g_next_cookie = 0x100;
uint32_t g_next_element_id = 1;
uint64_t g_event_batch = 0;  // the batch of events the next change leaves waiting

// The candidate list the input method shows, read as it is when asked.
class CandidateListElement final : public ITfCandidateListUIElement {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITfUIElement || iid == IID_ITfCandidateListUIElement) {
      *out = static_cast<ITfCandidateListUIElement*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCount(uint32_t* count) override {
    if (count == nullptr) return E_INVALIDARG;
    *count = static_cast<uint32_t>(GetImeCandidateCount());
    return S_OK;
  }
  HRESULT GetSelection(uint32_t* index) override {
    if (index == nullptr) return E_INVALIDARG;
    *index = static_cast<uint32_t>(GetImeCandidateSelection());
    return S_OK;
  }
  HRESULT GetString(uint32_t index, BSTR* text) override {
    if (text == nullptr) return E_INVALIDARG;
    *text = nullptr;
    int units = 0;
    const char16_t* candidate =
        index <= 0x7FFFFFFFu ? GetImeCandidateText(static_cast<int>(index), &units) : nullptr;
    if (candidate == nullptr) return E_INVALIDARG;
    *text = platform::com::SysAllocStringLen(candidate, static_cast<uint32_t>(units));
    return *text != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~CandidateListElement() = default;
  uint32_t references_ = 1;
};

class ThreadManager;
std::vector<ThreadManager*>& Managers() {
  static std::vector<ThreadManager*> managers;
  return managers;
}

class ThreadManager final : public ITfThreadMgrEx, public ITfSource, public ITfUIElementMgr {
 public:
  ThreadManager() {
    Managers().push_back(this);
    ++g_live_managers;
  }

  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_ITfThreadMgrEx) {
      *out = static_cast<ITfThreadMgrEx*>(this);
    } else if (iid == IID_ITfSource) {
      *out = static_cast<ITfSource*>(this);
    } else if (iid == IID_ITfUIElementMgr) {
      *out = static_cast<ITfUIElementMgr*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ++references_;
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT ActivateEx(uint32_t* client_id, uint32_t /*flags*/) override {
    if (client_id == nullptr) return E_INVALIDARG;
    if (client_id_ == 0) client_id_ = g_next_client_id++;
    *client_id = client_id_;
    return S_OK;
  }
  HRESULT Deactivate() override {
    if (client_id_ == 0) return TF_E_NOTACTIVE;
    DropAll();
    client_id_ = 0;
    return S_OK;
  }

  HRESULT AdviseSink(const IID& iid, IUnknown* sink, uint32_t* cookie) override {
    if (cookie != nullptr) *cookie = TF_INVALID_COOKIE;
    if (sink == nullptr || cookie == nullptr) return E_INVALIDARG;
    if (iid != IID_ITfUIElementSink) return CONNECT_E_CANNOTCONNECT;
    if (sink_ != nullptr) return CONNECT_E_ADVISELIMIT;
    void* taken = nullptr;
    if (sink->QueryInterface(IID_ITfUIElementSink, &taken) < 0 || taken == nullptr) return E_NOINTERFACE;
    sink_ = static_cast<ITfUIElementSink*>(taken);
    cookie_ = g_next_cookie++;
    *cookie = cookie_;
    ++g_advised_sinks;
    return S_OK;
  }
  HRESULT UnadviseSink(uint32_t cookie) override {
    if (sink_ == nullptr || cookie != cookie_) return CONNECT_E_NOCONNECTION;
    DropSink();
    return S_OK;
  }

  HRESULT GetUIElement(uint32_t element_id, ITfUIElement** element) override {
    if (element == nullptr) return E_INVALIDARG;
    *element = nullptr;
    for (const Element& e : elements_) {
      if (e.id != element_id) continue;
      e.element->AddRef();
      *element = e.element;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // The input method's list opened or changed, or closed: while the text services are active
  // for the thread, an element stands for the list, and its beginning, change and end wait to
  // be told to the sink (RunTextServicesEvents), in order with the window's messages.
  // Each returns true when it left an event waiting.
  bool CandidatesShown(int changed) {
    if (client_id_ == 0 || sink_ == nullptr) return false;
    if (current_ != 0 && changed != 0) {
      events_.push_back({Event::kUpdate, current_, g_event_batch});
      return true;
    }
    CandidatesClosed();
    auto* element = new (std::nothrow) CandidateListElement;
    if (element == nullptr) return true;
    current_ = g_next_element_id++;
    elements_.push_back({current_, element, false});
    events_.push_back({Event::kBegin, current_, g_event_batch});
    return true;
  }
  bool CandidatesClosed() {
    if (current_ == 0) return false;
    events_.push_back({Event::kEnd, current_, g_event_batch});
    current_ = 0;
    return true;
  }

  // Tells the sink what waits, up to batch `last`; an element goes once its end is told.
  void RunEvents(uint64_t last) {
    while (!events_.empty() && events_.front().batch <= last) {
      const Event event = events_.front();
      events_.erase(events_.begin());
      ITfUIElementSink* sink = sink_;
      if (sink == nullptr) {
        // No sink to tell since it was removed: the element still goes at its end.
        if (event.kind == Event::kEnd) DropElement(event.id);
        continue;
      }
      sink->AddRef();
      if (event.kind == Event::kBegin) {
        int32_t show = 0;
        sink->BeginUIElement(event.id, &show);
        // The program lets the input method draw the list in its own window.
        if (show != 0) {
          for (Element& e : elements_) e.own_window = e.own_window || e.id == event.id;
          ShowImeOwnCandidateWindow(1);
        }
      } else if (event.kind == Event::kUpdate) {
        sink->UpdateUIElement(event.id);
      } else {
        sink->EndUIElement(event.id);
        DropElement(event.id);
      }
      sink->Release();
    }
  }

 private:
  struct Element {
    uint32_t id;
    CandidateListElement* element;
    bool own_window;
  };
  struct Event {
    enum Kind { kBegin, kUpdate, kEnd } kind;
    uint32_t id;
    uint64_t batch;
  };

  ~ThreadManager() {
    DropAll();
    DropSink();
    std::vector<ThreadManager*>& managers = Managers();
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    --g_live_managers;
  }
  void DropElement(uint32_t id) {
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (elements_[i].id != id) continue;
      const Element e = elements_[i];
      elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(i));
      if (e.own_window) ShowImeOwnCandidateWindow(0);
      e.element->Release();
      return;
    }
  }
  // Every element goes, and nothing more is told.
  void DropAll() {
    events_.clear();
    current_ = 0;
    while (!elements_.empty()) DropElement(elements_.front().id);
  }
  void DropSink() {
    if (sink_ == nullptr) return;
    ITfUIElementSink* sink = sink_;
    sink_ = nullptr;
    cookie_ = TF_INVALID_COOKIE;
    --g_advised_sinks;
    sink->Release();
  }

  uint32_t references_ = 1;
  uint32_t client_id_ = 0;  // 0 while not active
  ITfUIElementSink* sink_ = nullptr;
  uint32_t cookie_ = TF_INVALID_COOKIE;
  std::vector<Element> elements_;  // begun and not yet told their end
  uint32_t current_ = 0;           // the element of the list shown now; 0 for none
  std::vector<Event> events_;
};

HRESULT CreateThreadManager(IUnknown* outer, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return E_NOINTERFACE;
  auto* manager = new (std::nothrow) ThreadManager;
  if (manager == nullptr) return E_OUTOFMEMORY;
  const HRESULT result = manager->QueryInterface(iid, out);
  static_cast<ITfThreadMgrEx*>(manager)->Release();
  return result;
}

}  // namespace text_services_detail

using namespace text_services_detail;

void SetTextServicesAvailable(int available) {
  g_available = available != 0 ? 1 : 0;
  platform::com::RegisterComClass(CLSID_TF_ThreadMgr, g_available != 0 ? CreateThreadManager : nullptr);
}

int TextServicesAvailable() { return g_available; }
int LiveThreadManagers() { return g_live_managers; }
int AdvisedElementSinks() { return g_advised_sinks; }

namespace {

// Runs `step` on every thread manager alive, each kept alive while it runs (a sink may give its
// manager back while it hears of an element).
template <typename Step>
void ForEachManager(Step step) {
  const std::vector<ThreadManager*> managers = Managers();
  for (ThreadManager* manager : managers) {
    if (std::find(Managers().begin(), Managers().end(), manager) == Managers().end()) continue;
    manager->AddRef();
    step(manager);
    manager->Release();
  }
}

// The window hears of the events of one change through its queue, behind the input method's
// messages posted before them; with no window the sink is told at once.
void PostEvents(bool waiting) {
  const uint64_t batch = g_event_batch++;
  if (waiting && PostImeMessage(kWmTextServicesEvents, batch, 0) == 0) RunTextServicesEvents(batch);
}

}  // namespace

void TextServicesCandidatesShown(int changed) {
  bool waiting = false;
  ForEachManager([changed, &waiting](ThreadManager* manager) { waiting = manager->CandidatesShown(changed) || waiting; });
  PostEvents(waiting);
}

void TextServicesCandidatesClosed() {
  bool waiting = false;
  ForEachManager([&waiting](ThreadManager* manager) { waiting = manager->CandidatesClosed() || waiting; });
  PostEvents(waiting);
}

void RunTextServicesEvents(uint64_t last_batch) {
  ForEachManager([last_batch](ThreadManager* manager) { manager->RunEvents(last_batch); });
}

}  // namespace platform_input
