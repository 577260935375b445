/*
 * Passes seeking and position calls from a filter to the pin its input is connected to, looking
 * the peer's interface up afresh for a call and releasing it afterwards, so nothing is kept across
 * a reconnection. The renderer's variant stores the times of the last recorded sample under
 * position_lock_, and GetCurrentPosition tries those before it goes upstream.
 * SeekingPassThruObject wraps the plain variant for COM aggregation and offers the two interfaces
 * after Init has given it a pin. CreateSeekingPassThrough does the creation and the Init in that
 * order.
 */
#include "media/framework/pos_passthru.h"

#include <atomic>
#include <new>

#include "platform/com/com_api.h"

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

// What loading the automation library gives where it is absent: the system's "module not found"
// error as a result.
constexpr HRESULT kAutomationMissing = static_cast<HRESULT>(0x80070000u | 126u);

}  // namespace

D_CMediaPosition::D_CMediaPosition(const char* name, IUnknown* outer) : D_CUnknown(name, outer) {}

// Reports one type description, which agrees with GetTypeInfo accepting index 0 alone; fetching it
// still fails there.
HRESULT D_CMediaPosition::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT D_CMediaPosition::GetTypeInfo(uint32_t index, uint32_t /*locale*/, void** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return TYPE_E_ELEMENTNOTFOUND;
  return kAutomationMissing;
}

HRESULT D_CMediaPosition::GetIDsOfNames(const IID& /*iid*/, char16_t** /*names*/, uint32_t /*count*/,
                                        uint32_t /*locale*/, int32_t* /*ids*/) {
  return kAutomationMissing;
}

// The interface id is a reserved argument of Invoke and has to be null. Past that check the answer
// is GetTypeInfo's, so no member runs and the result and exception arguments stay untouched.
HRESULT D_CMediaPosition::Invoke(int32_t /*member*/, const IID& iid, uint32_t locale, uint16_t /*flags*/,
                                 void* /*parameters*/, void* /*result*/, void* /*exception*/,
                                 uint32_t* /*argument_error*/) {
  if (iid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
  void* info = nullptr;
  return static_cast<IMediaPosition*>(this)->GetTypeInfo(0, locale, &info);
}

// The pin is stored without a reference, so it must outlive this object. A null pin is reported
// through status while construction still completes, so the creator has to check status and delete
// the object.
D_CPosPassThru::D_CPosPassThru(const char* name, IUnknown* outer, HRESULT* status, IPin* input)
    : D_CMediaPosition(name, outer), input_(input) {
  if (input == nullptr && status != nullptr) *status = E_POINTER;
}

HRESULT D_CPosPassThru::InnerQueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The casts are needed because out is untyped: the two interfaces are separate base subobjects
  // with different addresses, and a plain `this` would give callers the wrong function table.
  if (iid == IID_IMediaSeeking) {
    *out = static_cast<IMediaSeeking*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IMediaPosition) {
    *out = static_cast<IMediaPosition*>(this);
    AddRef();
    return S_OK;
  }
  return D_CUnknown::InnerQueryInterface(iid, out);
}

// The plain variant knows no sample times; this failure is what sends GetCurrentPosition upstream.
HRESULT D_CPosPassThru::RenderedMediaTimes(REFERENCE_TIME* /*start*/, REFERENCE_TIME* /*stop*/) { return E_FAIL; }

// Null covers a missing input pin, an unconnected one and a peer without the interface. The
// reference that ConnectedTo gave on the peer is dropped here, as the interface found carries its
// own.
void* D_CPosPassThru::Upstream(const IID& iid) {
  if (input_ == nullptr) return nullptr;
  IPin* other = nullptr;
  if (Failed(input_->ConnectedTo(&other)) || other == nullptr) return nullptr;
  void* found = nullptr;
  if (Failed(other->QueryInterface(iid, &found))) found = nullptr;
  other->Release();
  return found;
}

// Every forwarded method: the same call on the upstream filter's interface, or E_NOTIMPL.
#define D_FORWARD_SEEKING(call)                                          \
  auto* up = static_cast<IMediaSeeking*>(Upstream(IID_IMediaSeeking)); \
  if (up == nullptr) return E_NOTIMPL;                                 \
  const HRESULT result = up->call;                                     \
  up->Release();                                                       \
  return result;
// The id given to Upstream and the cast type must be changed together, since the pointer comes
// back untyped. Both macros end in a return, so checks can stand before them but nothing after
// them runs.
#define D_FORWARD_POSITION(call)                                           \
  auto* up = static_cast<IMediaPosition*>(Upstream(IID_IMediaPosition)); \
  if (up == nullptr) return E_NOTIMPL;                                   \
  const HRESULT result = up->call;                                       \
  up->Release();                                                         \
  return result;

HRESULT D_CPosPassThru::GetCapabilities(uint32_t* c) { D_FORWARD_SEEKING(GetCapabilities(c)) }
HRESULT D_CPosPassThru::CheckCapabilities(uint32_t* c) { D_FORWARD_SEEKING(CheckCapabilities(c)) }
HRESULT D_CPosPassThru::IsFormatSupported(const GUID* f) { D_FORWARD_SEEKING(IsFormatSupported(f)) }
HRESULT D_CPosPassThru::QueryPreferredFormat(GUID* f) { D_FORWARD_SEEKING(QueryPreferredFormat(f)) }
HRESULT D_CPosPassThru::GetTimeFormat(GUID* f) { D_FORWARD_SEEKING(GetTimeFormat(f)) }
HRESULT D_CPosPassThru::IsUsingTimeFormat(const GUID* f) { D_FORWARD_SEEKING(IsUsingTimeFormat(f)) }
HRESULT D_CPosPassThru::SetTimeFormat(const GUID* f) { D_FORWARD_SEEKING(SetTimeFormat(f)) }
HRESULT D_CPosPassThru::GetDuration(int64_t* d) { D_FORWARD_SEEKING(GetDuration(d)) }
HRESULT D_CPosPassThru::GetStopPosition(int64_t* s) { D_FORWARD_SEEKING(GetStopPosition(s)) }
HRESULT D_CPosPassThru::ConvertTimeFormat(int64_t* target, const GUID* target_format, int64_t source,
                                          const GUID* source_format) {
  D_FORWARD_SEEKING(ConvertTimeFormat(target, target_format, source, source_format))
}
HRESULT D_CPosPassThru::SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) {
  D_FORWARD_SEEKING(SetPositions(current, current_flags, stop, stop_flags))
}
HRESULT D_CPosPassThru::GetPositions(int64_t* current, int64_t* stop) { D_FORWARD_SEEKING(GetPositions(current, stop)) }
HRESULT D_CPosPassThru::GetAvailable(int64_t* earliest, int64_t* latest) {
  D_FORWARD_SEEKING(GetAvailable(earliest, latest))
}
HRESULT D_CPosPassThru::GetRate(double* r) { D_FORWARD_SEEKING(GetRate(r)) }
HRESULT D_CPosPassThru::GetPreroll(int64_t* p) { D_FORWARD_SEEKING(GetPreroll(p)) }

// Zero is refused before the lookup, so it gives E_INVALIDARG even with nothing connected;
// put_Rate does the same.
HRESULT D_CPosPassThru::SetRate(double rate) {
  if (rate == 0.0) return E_INVALIDARG;
  D_FORWARD_SEEKING(SetRate(rate))
}

// With the renderer's variant this gives the start of the recorded sample. The null stop tells
// RenderedMediaTimes to skip the second conversion.
HRESULT D_CPosPassThru::GetCurrentPosition(int64_t* current) {
  if (Succeeded(RenderedMediaTimes(current, nullptr))) return S_OK;
  D_FORWARD_SEEKING(GetCurrentPosition(current))
}

HRESULT D_CPosPassThru::get_Duration(double* l) { D_FORWARD_POSITION(get_Duration(l)) }
HRESULT D_CPosPassThru::put_CurrentPosition(double t) { D_FORWARD_POSITION(put_CurrentPosition(t)) }
HRESULT D_CPosPassThru::get_CurrentPosition(double* t) { D_FORWARD_POSITION(get_CurrentPosition(t)) }
HRESULT D_CPosPassThru::get_StopTime(double* t) { D_FORWARD_POSITION(get_StopTime(t)) }
HRESULT D_CPosPassThru::put_StopTime(double t) { D_FORWARD_POSITION(put_StopTime(t)) }
HRESULT D_CPosPassThru::get_PrerollTime(double* t) { D_FORWARD_POSITION(get_PrerollTime(t)) }
HRESULT D_CPosPassThru::put_PrerollTime(double t) { D_FORWARD_POSITION(put_PrerollTime(t)) }
HRESULT D_CPosPassThru::get_Rate(double* r) { D_FORWARD_POSITION(get_Rate(r)) }
HRESULT D_CPosPassThru::CanSeekForward(int32_t* c) { D_FORWARD_POSITION(CanSeekForward(c)) }
HRESULT D_CPosPassThru::CanSeekBackward(int32_t* c) { D_FORWARD_POSITION(CanSeekBackward(c)) }
HRESULT D_CPosPassThru::put_Rate(double rate) {
  if (rate == 0.0) return E_INVALIDARG;
  D_FORWARD_POSITION(put_Rate(rate))
}

#undef D_FORWARD_SEEKING
#undef D_FORWARD_POSITION

D_CRendererPosPassThru::D_CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* status, IPin* input)
    : D_CPosPassThru(name, outer, status, input) {}

HRESULT D_CRendererPosPassThru::RecordSampleTimes(IMediaSample* sample) {
  D_CLockGuard guard(&position_lock_);
  // Read into locals first, so a failed GetTime leaves the earlier times and the reset flag as
  // they were.
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT result = sample->GetTime(&start, &stop);
  if (Failed(result)) return result;
  start_ = start;
  stop_ = stop;
  reset_ = false;
  return S_OK;
}

HRESULT D_CRendererPosPassThru::ClearSampleTimes() {
  D_CLockGuard guard(&position_lock_);
  start_ = stop_ = 0;
  // RenderedMediaTimes fails from here until the next recorded sample, so position queries go
  // upstream after a flush.
  reset_ = true;
  return S_OK;
}

// Moves both times to the stop position, so that a query after the end no longer reports the start
// of the last sample. The upstream call is made before position_lock_ is taken; after a reset
// there is no sample to replace, and the call fails.
HRESULT D_CRendererPosPassThru::MarkEndOfStream() {
  if (reset_) return E_FAIL;
  int64_t stop = 0;
  const HRESULT result = static_cast<IMediaSeeking*>(this)->GetStopPosition(&stop);
  if (Failed(result)) return result;
  D_CLockGuard guard(&position_lock_);
  start_ = stop_ = stop;
  return result;
}

HRESULT D_CRendererPosPassThru::RenderedMediaTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  D_CLockGuard guard(&position_lock_);
  if (reset_) return E_FAIL;
  // A null target format means the one currently in use, so the stored media times come back in
  // the caller's units. If the start cannot be converted, the stop is not tried.
  HRESULT result = static_cast<IMediaSeeking*>(this)->ConvertTimeFormat(start, nullptr, start_, &TIME_FORMAT_MEDIA_TIME);
  if (stop != nullptr && Succeeded(result)) {
    result = static_cast<IMediaSeeking*>(this)->ConvertTimeFormat(stop, nullptr, stop_, &TIME_FORMAT_MEDIA_TIME);
  }
  return result;
}

// ---- the system's seeking pass-through object ----

namespace {

// Keeps two unknowns apart: inner_ counts the object's own life, while setup_ sends its reference
// calls to outer_. Without an outer object outer_ points at inner_, and both then share one count.
class SeekingPassThruObject final {
 public:
  explicit SeekingPassThruObject(IUnknown* outer) : inner_(this), setup_(this), outer_(outer != nullptr ? outer : &inner_) {}
  IUnknown* inner() { return &inner_; }

 private:
  // Private, so that deletion goes through Inner::Release.
  ~SeekingPassThruObject() { delete position_; }

  // The non-delegating unknown: the object's own count and its interfaces.
  class Inner final : public IUnknown {
   public:
    explicit Inner(SeekingPassThruObject* self) : self_(self) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return self_->Query(iid, out); }
    uint32_t AddRef() override { return static_cast<uint32_t>(self_->references_.fetch_add(1) + 1); }
    uint32_t Release() override {
      // The count left comes from this thread's own decrement, so a single thread sees zero.
      // Deleting self_ destroys this Inner with it, so only the local is used afterwards.
      const int32_t left = self_->references_.fetch_sub(1) - 1;
      if (left == 0) delete self_;
      return static_cast<uint32_t>(left);
    }

   private:
    SeekingPassThruObject* self_;
  };
  // The set-up interface, whose unknown is the outer object's.
  class Setup final : public ds::ISeekingPassThru {
   public:
    explicit Setup(SeekingPassThruObject* self) : self_(self) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return self_->outer_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return self_->outer_->AddRef(); }
    uint32_t Release() override { return self_->outer_->Release(); }
    HRESULT Init(int32_t renderer, ds::IPin* pin) override { return self_->Init(renderer, pin); }

   private:
    SeekingPassThruObject* self_;
  };

  HRESULT Query(const IID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown) {
      *out = &inner_;
      inner_.AddRef();
      return S_OK;
    }
    if (iid == IID_ISeekingPassThru) {
      *out = static_cast<ds::ISeekingPassThru*>(&setup_);
      // Counted on the outer object through setup_, as COM requires of an aggregated interface;
      // the inner unknown above is counted on this object instead.
      setup_.AddRef();
      return S_OK;
    }
    // The seeking and position interfaces exist once the object knows its pin.
    if (position_ != nullptr && (iid == IID_IMediaSeeking || iid == IID_IMediaPosition)) {
      return position_->InnerQueryInterface(iid, out);
    }
    return E_NOINTERFACE;
  }

  // Only the plain pass-through: this object has no way to be told the media times of the
  // samples a renderer draws, which the renderer's variant needs.
  HRESULT Init(int32_t renderer, ds::IPin* pin) {
    if (renderer != 0) return E_NOTIMPL;
    if (pin == nullptr) return E_POINTER;
    // A second Init is refused, because replacing position_ would leave interfaces already handed
    // out dangling.
    if (position_ != nullptr) return E_UNEXPECTED;
    HRESULT status = S_OK;
    // Given outer_ as its owner, so references on the seeking interfaces count for the whole
    // aggregate and position_ is simply deleted with this object.
    position_ = new (std::nothrow) D_CPosPassThru("seeking pass-through", outer_, &status, pin);
    return position_ == nullptr ? E_OUTOFMEMORY : status;
  }

  Inner inner_;
  Setup setup_;
  IUnknown* outer_;
  std::atomic<int32_t> references_{1};
  D_CPosPassThru* position_ = nullptr;
};

}  // namespace

HRESULT CreateSeekingPassThruObject(IUnknown* outer, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An aggregated object hands its outer object the inner unknown, and nothing else.
  if (outer != nullptr && iid != IID_IUnknown) return E_INVALIDARG;
  auto* made = new (std::nothrow) SeekingPassThruObject(outer);
  if (made == nullptr) return E_OUTOFMEMORY;
  // On success the count goes from 1 to 2 and back to 1; on failure it stays at 1, and the Release
  // below deletes the object.
  const HRESULT result = made->inner()->QueryInterface(iid, out);
  made->inner()->Release();  // the creation reference; the interface handed out keeps it alive
  return result;
}

HRESULT CreateSeekingPassThrough(IUnknown* outer, int32_t renderer, IPin* pin, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  void* made = nullptr;
  // The inner unknown is requested because an aggregated creation accepts no other interface.
  HRESULT result = CoCreateInstance(CLSID_SeekingPassThru, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &made);
  if (Failed(result)) return result;
  auto* object = static_cast<IUnknown*>(made);
  void* asked = nullptr;
  result = object->QueryInterface(IID_ISeekingPassThru, &asked);
  if (Failed(result)) {
    object->Release();
    return result;
  }
  auto* setup = static_cast<ds::ISeekingPassThru*>(asked);
  result = setup->Init(renderer, pin);
  // Released straight after Init: when aggregated, this reference sits on the outer object, and
  // keeping it would make the outer object hold itself alive.
  setup->Release();
  if (Failed(result)) {
    object->Release();
    return result;
  }
  *out = object;
  return S_OK;
}

}  // namespace ZiDiv
