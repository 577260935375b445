#pragma once
// Fakes around the media layer's filter framework: a filter whose pins the test scripts, pins
// that propose and accept chosen types and record what the framework calls, a downstream input
// pin that keeps what it receives, a pull parser that reads a reader through its asynchronous
// interface, an event sink, a reference clock and a pacing clock the test advances, and a graph
// that records reconnections. Header-only.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "media/framework/async_reader.h"
#include "media/framework/mem_source.h"
#include "media/framework/pin_bases.h"

namespace testsupport {

namespace ds = platform::dshow;
namespace com = platform::com;
using com::HRESULT;
using ZiDiv::MediaTypeHolder;

// A type with the given major and sub type, no format block.
inline MediaTypeHolder MakeType(const ds::GUID& major, const ds::GUID& sub, const ds::GUID& format = com::GUID_NULL) {
  MediaTypeHolder type;
  ZiDiv::InitMediaTypeHolder(&type);
  type.majortype = major;
  type.subtype = sub;
  type.formattype = format;
  return type;
}

// Distinct identifiers for tests.
inline ds::GUID TestGuid(uint8_t n) { return ds::GUID{0x7e570000u + n, 0x1, 0x2, {0, 0, 0, 0, 0, 0, 0, n}}; }

class ScriptedFilter;

// A pin of either direction whose decisions the test sets: the answer for each subtype
// (S_OK when none is set), the types it proposes, and the results of its state steps.
class ScriptedPin : public ZiDiv::D_CBasePin {
 public:
  ScriptedPin(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock, const char16_t* name, ds::PIN_DIRECTION direction)
      : D_CBasePin("scripted pin", filter, lock, nullptr, name, direction) {}
  ~ScriptedPin() override {
    for (MediaTypeHolder& type : proposed) ZiDiv::FreeMediaTypeHolder(&type);
  }

  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    tried.push_back(type->subtype);
    for (const auto& [sub, answer] : answers) {
      if (sub == type->subtype) return answer;
    }
    return accept_by_default;
  }
  HRESULT TearDownConnection() override {
    ++teardowns;
    connected_at_teardown.push_back(IsConnected());
    return teardown_result;
  }
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override {
    positions_asked.push_back(position);
    if (position < 0) return com::E_INVALIDARG;
    if (position >= static_cast<int32_t>(proposed.size())) return ds::VFW_S_NO_MORE_ITEMS;
    ZiDiv::FreeMediaTypeHolder(type);
    return ZiDiv::CopyMediaTypeHolder(type, &proposed[static_cast<size_t>(position)]);
  }
  HRESULT OnActivate() override {
    calls.push_back('A');
    return activate_result;
  }
  HRESULT OnDeactivate() override {
    calls.push_back('D');
    D_CBasePin::OnDeactivate();
    return deactivate_result;
  }
  HRESULT OnRunStart(ds::REFERENCE_TIME start) override {
    calls.push_back('R');
    run_start = start;
    return run_result;
  }
  HRESULT FinishConnection(ds::IPin* other) override {
    ++finishes;
    return finish_result == com::S_OK ? D_CBasePin::FinishConnection(other) : finish_result;
  }
  HRESULT StoreMediaType(const MediaTypeHolder* type) override {
    return store_result == com::S_OK ? D_CBasePin::StoreMediaType(type) : store_result;
  }
  HRESULT EndOfStream() override { return com::S_OK; }
  HRESULT BeginFlush() override { return com::S_OK; }
  HRESULT EndFlush() override { return com::S_OK; }
  HRESULT Notify(ds::IBaseFilter*, ds::Quality) override { return com::S_OK; }

  void Propose(const ds::GUID& major, const ds::GUID& sub) { proposed.push_back(MakeType(major, sub)); }

  std::vector<std::pair<ds::GUID, HRESULT>> answers;
  HRESULT accept_by_default = com::S_OK;
  std::vector<MediaTypeHolder> proposed;
  std::vector<ds::GUID> tried;
  std::vector<char> calls;
  HRESULT activate_result = com::S_OK, deactivate_result = com::S_OK, run_result = com::S_OK;
  HRESULT finish_result = com::S_OK, store_result = com::S_OK, teardown_result = com::S_OK;
  ds::REFERENCE_TIME run_start = -1;
  int teardowns = 0, finishes = 0;
  // Whether the pin still held its peer at each tear-down, and the positions its types were
  // asked for, in order.
  std::vector<bool> connected_at_teardown;
  std::vector<int32_t> positions_asked;
};

// A filter that owns its lock and whatever pins the test adds.
class ScriptedFilter : public ZiDiv::D_CBaseFilter {
 public:
  explicit ScriptedFilter(const ds::CLSID& clsid = TestGuid(99))
      : D_CBaseFilter("scripted filter", nullptr, &lock_, clsid) {}
  ~ScriptedFilter() override {
    for (ZiDiv::D_CBasePin* pin : pins) delete pin;
  }
  int32_t PinCount() override { return static_cast<int32_t>(pins.size()); }
  ZiDiv::D_CBasePin* PinAt(int32_t index) override {
    return index >= 0 && index < static_cast<int32_t>(pins.size()) ? pins[static_cast<size_t>(index)] : nullptr;
  }
  int32_t PinSetVersion() override { return version; }
  ScriptedPin* AddPin(const char16_t* name, ds::PIN_DIRECTION direction) {
    auto* pin = new ScriptedPin(this, &lock_, name, direction);
    pins.push_back(pin);
    return pin;
  }
  template <typename Pin, typename... Args>
  Pin* Add(Args&&... args) {
    auto* pin = new Pin(this, &lock_, std::forward<Args>(args)...);
    pins.push_back(pin);
    return pin;
  }
  ZiDiv::D_CCritSec* lock() { return &lock_; }
  // Puts the filter in a state without notifying its pins.
  void ForceState(ds::FILTER_STATE state) { state_ = state; }

  std::vector<ZiDiv::D_CBasePin*> pins;
  int32_t version = 1;

 private:
  ZiDiv::D_CCritSec lock_;
};

// A downstream input pin that keeps a copy of each sample's bytes and what the base recorded.
class KeepingInputPin : public ZiDiv::D_CBaseInputPin {
 public:
  KeepingInputPin(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock, const char16_t* name = u"In")
      : D_CBaseInputPin("keeping pin", filter, lock, nullptr, name) {}
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->subtype == refused ? com::S_FALSE : com::S_OK;
  }
  HRESULT Receive(ds::IMediaSample* sample) override {
    const HRESULT result = D_CBaseInputPin::Receive(sample);
    flags.push_back(sample_properties().dwSampleFlags);
    // A plain sample's type came as a copy for this pin to free.
    if (sample_properties().pMediaType != nullptr && !from_sample2(sample)) {
      ZiDiv::DeleteTaskMediaType(sample_properties_.pMediaType);
      sample_properties_.pMediaType = nullptr;
    }
    if (result == com::S_OK) {
      uint8_t* bytes = nullptr;
      sample->GetPointer(&bytes);
      received.insert(received.end(), bytes, bytes + sample->GetActualDataLength());
    }
    return result == com::S_OK ? receive_result : result;
  }
  HRESULT EndOfStream() override {
    ++ends;
    return com::S_OK;
  }
  HRESULT GetAllocatorRequirements(ds::ALLOCATOR_PROPERTIES* props) override {
    if (requirements.cbBuffer == 0) return com::E_NOTIMPL;
    *props = requirements;
    return com::S_OK;
  }
  static bool from_sample2(ds::IMediaSample* sample) {
    void* second = nullptr;
    if (sample->QueryInterface(ds::IID_IMediaSample2, &second) != com::S_OK) return false;
    static_cast<ds::IMediaSample2*>(second)->Release();
    return true;
  }

  ds::GUID refused = TestGuid(250);
  HRESULT receive_result = com::S_OK;
  std::vector<uint8_t> received;
  std::vector<uint32_t> flags;
  ds::ALLOCATOR_PROPERTIES requirements{};
  int ends = 0;
};

// An output pin that sizes its buffers as the test asks and proposes one type.
class SizingOutputPin : public ZiDiv::D_CBaseOutputPin {
 public:
  SizingOutputPin(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock, const char16_t* name = u"Out")
      : D_CBaseOutputPin("sizing pin", filter, lock, nullptr, name) {}
  HRESULT AcceptsMediaType(const MediaTypeHolder*) override { return com::S_OK; }
  HRESULT SizeBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* request) override {
    ++sizings;
    ds::ALLOCATOR_PROPERTIES want = wanted;
    if (want.cbAlign == 0) want.cbAlign = request->cbAlign;
    ds::ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(&want, &actual);
  }
  HRESULT Notify(ds::IBaseFilter*, ds::Quality) override { return com::S_OK; }
  ds::ALLOCATOR_PROPERTIES wanted{2, 1024, 1, 0};
  int sizings = 0;
};

// The graph's event sink: keeps every notice.
class RecordingEventSink final : public ds::IMediaEventSink {
 public:
  HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (iid == ds::IID_IMediaEventSink || iid == com::IID_IUnknown) {
      *out = static_cast<ds::IMediaEventSink*>(this);
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back({code, param1, param2});
    return com::S_OK;
  }
  struct Event {
    int32_t code;
    intptr_t param1, param2;
  };
  std::mutex lock;
  std::vector<Event> events;
};

// A graph that only records: the filters' reconnection requests, and whether it offers an event
// sink.
class RecordingGraph final : public ds::IFilterGraph {
 public:
  HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (iid == ds::IID_IMediaEventSink && offers_sink) return sink.QueryInterface(iid, out);
    if (iid == ds::IID_IFilterGraph || iid == com::IID_IUnknown) {
      *out = static_cast<ds::IFilterGraph*>(this);
      return com::S_OK;
    }
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  HRESULT AddFilter(ds::IBaseFilter*, const char16_t*) override { return com::E_NOTIMPL; }
  HRESULT RemoveFilter(ds::IBaseFilter*) override { return com::E_NOTIMPL; }
  HRESULT EnumFilters(ds::IEnumFilters**) override { return com::E_NOTIMPL; }
  HRESULT FindFilterByName(const char16_t*, ds::IBaseFilter**) override { return com::E_NOTIMPL; }
  HRESULT ConnectDirect(ds::IPin*, ds::IPin*, const MediaTypeHolder*) override { return com::E_NOTIMPL; }
  HRESULT Reconnect(ds::IPin* pin) override {
    reconnected.push_back(pin);
    return com::S_OK;
  }
  HRESULT Disconnect(ds::IPin*) override { return com::E_NOTIMPL; }
  HRESULT SetDefaultSyncSource() override { return com::E_NOTIMPL; }

  bool offers_sink = true;
  RecordingEventSink sink;
  std::vector<ds::IPin*> reconnected;
  int references = 0;
};

// A reference clock whose time the test sets.
class SettableClock final : public ds::IReferenceClock {
 public:
  HRESULT QueryInterface(const com::IID&, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT GetTime(ds::REFERENCE_TIME* time) override {
    std::lock_guard<std::mutex> guard(lock);
    *time = now;
    return result;
  }
  HRESULT AdviseTime(ds::REFERENCE_TIME base, ds::REFERENCE_TIME stream, ds::IClockSignal* target,
                     uintptr_t* cookie) override {
    std::lock_guard<std::mutex> guard(lock);
    if (advise_result != com::S_OK) return advise_result;
    const uintptr_t id = ++last_cookie;
    advises.push_back({id, base + stream, target});
    *cookie = id;
    FireDue();
    return com::S_OK;
  }
  HRESULT Unadvise(uintptr_t cookie) override {
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = advises.begin(); it != advises.end(); ++it) {
      if (it->cookie == cookie) {
        advises.erase(it);
        return com::S_OK;
      }
    }
    return com::S_FALSE;
  }
  // Moves the clock and signals the advises that fall due.
  void Set(ds::REFERENCE_TIME time) {
    std::lock_guard<std::mutex> guard(lock);
    now = time;
    FireDue();
  }
  size_t PendingAdvises() {
    std::lock_guard<std::mutex> guard(lock);
    return advises.size();
  }
  struct Advise {
    uintptr_t cookie;
    ds::REFERENCE_TIME due;
    ds::IClockSignal* target;
  };
  std::mutex lock;
  std::vector<Advise> advises;
  uintptr_t last_cookie = 0;
  HRESULT advise_result = com::S_OK;
  ds::REFERENCE_TIME now = 0;
  HRESULT result = com::S_OK;
  int references = 0;

 private:
  void FireDue() {
    for (auto it = advises.begin(); it != advises.end();) {
      if (it->due <= now) {
        it->target->Signal();
        it = advises.erase(it);
      } else {
        ++it;
      }
    }
  }
};

// A pacing clock the test advances; a sleep advances it by the time slept and is recorded.
class SteppedPacingClock final : public ZiDiv::PacingClock {
 public:
  uint32_t NowMilliseconds() override { return now.load(); }
  void SleepMilliseconds(uint32_t milliseconds) override {
    std::lock_guard<std::mutex> guard(lock);
    sleeps.push_back(milliseconds);
    now += milliseconds;
  }
  std::atomic<uint32_t> now{1000};
  std::mutex lock;
  std::vector<uint32_t> sleeps;
};

// A parser's input pin that pulls: it asks the connecting reader for its asynchronous interface
// and keeps it.
class PullInputPin : public ZiDiv::D_CBasePin {
 public:
  PullInputPin(ZiDiv::D_CBaseFilter* filter, ZiDiv::D_CCritSec* lock, bool ask = true)
      : D_CBasePin("pull pin", filter, lock, nullptr, u"Input", ds::PINDIR_INPUT), ask_(ask) {}
  ~PullInputPin() override {
    if (reader != nullptr) reader->Release();
  }
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override {
    return type->majortype == ds::MEDIATYPE_Stream ? com::S_OK : com::S_FALSE;
  }
  HRESULT FinishConnection(ds::IPin* other) override {
    if (!ask_) return com::S_OK;
    void* asked = nullptr;
    const HRESULT result = other->QueryInterface(ds::IID_IAsyncReader, &asked);
    if (result == com::S_OK) reader = static_cast<ds::IAsyncReader*>(asked);
    return result;
  }
  HRESULT TearDownConnection() override {
    if (reader != nullptr) reader->Release();
    reader = nullptr;
    return com::S_OK;
  }
  HRESULT EndOfStream() override { return com::S_OK; }
  HRESULT BeginFlush() override { return com::S_OK; }
  HRESULT EndFlush() override { return com::S_OK; }
  HRESULT Notify(ds::IBaseFilter*, ds::Quality) override { return com::S_OK; }

  ds::IAsyncReader* reader = nullptr;

 private:
  bool ask_;
};

// A pull parser: one input pin that pulls from a reader.
class PullParser final : public ScriptedFilter {
 public:
  explicit PullParser(bool ask = true) { pin = Add<PullInputPin>(ask); }
  PullInputPin* pin;
};

// An allocator that grants what the test sets, whatever it is asked: for the callers that must
// notice being given less than they asked for. It keeps the last request; it hands out no buffers.
class GrantingAllocator final : public ds::IMemAllocator {
 public:
  explicit GrantingAllocator(const ds::ALLOCATOR_PROPERTIES& grant) : granted(grant) {}
  HRESULT QueryInterface(const com::IID&, void** out) override {
    *out = nullptr;
    return com::E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++references); }
  uint32_t Release() override { return static_cast<uint32_t>(--references); }
  HRESULT SetProperties(ds::ALLOCATOR_PROPERTIES* request, ds::ALLOCATOR_PROPERTIES* actual) override {
    asked = *request;
    *actual = granted;
    return com::S_OK;
  }
  HRESULT GetProperties(ds::ALLOCATOR_PROPERTIES* props) override {
    *props = granted;
    return com::S_OK;
  }
  HRESULT Commit() override { return com::E_NOTIMPL; }
  HRESULT Decommit() override { return com::E_NOTIMPL; }
  HRESULT GetBuffer(ds::IMediaSample**, ds::REFERENCE_TIME*, ds::REFERENCE_TIME*, uint32_t) override {
    return com::E_NOTIMPL;
  }
  HRESULT ReleaseBuffer(ds::IMediaSample*) override { return com::E_NOTIMPL; }

  ds::ALLOCATOR_PROPERTIES granted;
  ds::ALLOCATOR_PROPERTIES asked{};
  int references = 0;
};

}  // namespace testsupport
