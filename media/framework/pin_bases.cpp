/*
 * Implements both ends of a connection between filters: an input pin that checks arriving samples
 * and an output pin that settles on an allocator and pushes samples through it. On connecting,
 * VetPeer keeps the peer's IMemInputPin, and FinishConnection has ChooseAllocator agree on buffers
 * with it. While streaming, OnActivate commits the allocator, ObtainDeliveryBuffer draws a sample
 * and DeliverSample passes it to the peer's Receive. Each pin holds its own allocator reference
 * until TearDownConnection, which decommits first.
 */
#include "media/framework/pin_bases.h"

#include <typeinfo>

#include "media/framework/allocator.h"

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

// ---- Input pin ----

D_CBaseInputPin::D_CBaseInputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* status,
                                 const char16_t* pin_name)
    : D_CBasePin(name, filter, lock, status, pin_name, PINDIR_INPUT) {}

D_CBaseInputPin::~D_CBaseInputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT D_CBaseInputPin::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMemInputPin) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBasePin::InnerQueryInterface(iid, out);
}

HRESULT D_CBaseInputPin::OnDeactivate() {
  runtime_error_ = false;
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  // Stopping also ends a flush, so a BeginFlush without its EndFlush does not block the next run.
  flushing_ = false;
  return allocator_->Decommit();
}

HRESULT D_CBaseInputPin::TearDownConnection() {
  if (allocator_ != nullptr) {
    const HRESULT result = allocator_->Decommit();
    // On failure the reference is kept and the pin is unchanged, so the teardown can be tried
    // again.
    if (Failed(result)) return result;
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

// The order sets the answer: stopped outranks flushing, and flushing outranks an earlier error.
// S_FALSE is a success code, so callers must compare with S_OK rather than test for failure.
HRESULT D_CBaseInputPin::VerifyStreaming() {
  if (FilterStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (runtime_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT D_CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  // Made on first request. The reference from creation stays with the pin, and the AddRef below is
  // the caller's.
  if (allocator_ == nullptr) {
    void* made = nullptr;
    const HRESULT result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &made);
    if (Failed(result)) return result;
    allocator_ = static_cast<IMemAllocator*>(made);
  }
  allocator_->AddRef();
  *allocator = allocator_;
  return S_OK;
}

HRESULT D_CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, int32_t read_only) {
  if (allocator == nullptr) return E_POINTER;
  D_CLockGuard guard(lock_);
  // Taken before the old one is released, because both may be the same object: ChooseAllocator
  // passes back the allocator that GetAllocator has just handed out.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  // Only the low byte counts: 1 means read-only, 0x100 does not.
  read_only_ = (read_only & 0xFF) != 0;
  return S_OK;
}

// Leaves the properties untouched; ChooseAllocator ignores the failure and goes on with its zeroed
// request.
HRESULT D_CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*props*/) { return E_NOTIMPL; }

// S_OK means the sample's record is in sample_properties_ and the data may be processed. Other
// results, S_FALSE during a flush included, mean the sample was not taken.
HRESULT D_CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  HRESULT result = VerifyStreaming();
  if (result != S_OK) return result;
  AM_SAMPLE2_PROPERTIES& p = sample_properties_;
  void* second = nullptr;
  // The test is for the exact class. A class derived from D_CMediaSample goes through
  // QueryInterface instead, so its own GetProperties is respected.
  if (typeid(*sample) == typeid(D_CMediaSample)) {
    // An allocator's own sample answers IMediaSample2 with itself, and the caller's reference
    // keeps it alive through the call: its record is read without taking a second reference.
    result = static_cast<D_CMediaSample*>(sample)->D_CMediaSample::GetProperties(sizeof(p), reinterpret_cast<uint8_t*>(&p));
    if (Failed(result)) return result;
  } else if (Succeeded(sample->QueryInterface(IID_IMediaSample2, &second)) && second != nullptr) {
    auto* sample2 = static_cast<IMediaSample2*>(second);
    result = sample2->GetProperties(sizeof(p), reinterpret_cast<uint8_t*>(&p));
    sample2->Release();
    if (Failed(result)) return result;
  } else {
    // Without IMediaSample2 the record is built from single calls. It is reused from sample to
    // sample, so tStart and tStop have a meaning only when their flags are set.
    p.cbData = sizeof(p);
    p.dwTypeSpecificFlags = 0;
    p.dwStreamId = AM_STREAM_MEDIA;
    p.dwSampleFlags = 0;
    if (sample->IsDiscontinuity() == S_OK) p.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    if (sample->IsPreroll() == S_OK) p.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (sample->IsSyncPoint() == S_OK) p.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (Succeeded(sample->GetTime(&p.tStart, &p.tStop))) p.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    if (sample->GetMediaType(&p.pMediaType) == S_OK) p.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    sample->GetPointer(&p.pbBuffer);
    p.lActual = sample->GetActualDataLength();
    p.cbBuffer = sample->GetSize();
  }
  if ((p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && AcceptsMediaType(p.pMediaType) != S_OK) {
    // From here VerifyStreaming turns samples away until EndFlush or OnDeactivate clears the flag.
    runtime_error_ = true;
    // Called through the interface, so a derived pin's own EndOfStream runs.
    static_cast<IPin*>(this)->EndOfStream();
    if (filter_ != nullptr && filter_->event_sink() != nullptr) {
      filter_->event_sink()->Notify(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    }
    return VFW_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT D_CBaseInputPin::ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) {
  if (samples == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  for (int32_t i = 0; i < count; ++i) {
    result = static_cast<IMemInputPin*>(this)->Receive(samples[i]);
    // S_FALSE stops the batch as well. If the third of five samples gets it, `*processed` is 2 and
    // S_FALSE is returned.
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

// S_FALSE promises that Receive will not block; S_OK means it may. The promise needs at least one
// connected output, and each connected peer must give it too; in doubt the answer is S_OK.
HRESULT D_CBaseInputPin::ReceiveCanBlock() {
  const int32_t count = filter_->PinCount();
  if (count <= 0) return S_OK;
  int connected_outputs = 0;
  for (int32_t i = 0; i < count; ++i) {
    D_CBasePin* pin = filter_->PinAt(i);
    PIN_DIRECTION direction = PINDIR_INPUT;
    const HRESULT result = pin->QueryDirection(&direction);
    if (Failed(result)) return result;
    if (direction != PINDIR_OUTPUT) continue;
    IPin* other = nullptr;
    // An unconnected output cannot hold anything up, so it is passed over.
    if (Failed(pin->ConnectedTo(&other))) continue;
    ++connected_outputs;
    void* input = nullptr;
    const HRESULT asked = other->QueryInterface(IID_IMemInputPin, &input);
    // `input` carries a reference of its own, so the pin can be let go before the question is
    // asked.
    other->Release();
    if (Failed(asked) || input == nullptr) return S_OK;
    const HRESULT blocks = static_cast<IMemInputPin*>(input)->ReceiveCanBlock();
    static_cast<IMemInputPin*>(input)->Release();
    // A failure code also counts as possible blocking.
    if (blocks != S_FALSE) return S_OK;
  }
  return connected_outputs > 0 ? S_FALSE : S_OK;
}

HRESULT D_CBaseInputPin::BeginFlush() {
  D_CLockGuard guard(lock_);
  flushing_ = true;
  return S_OK;
}

HRESULT D_CBaseInputPin::EndFlush() {
  D_CLockGuard guard(lock_);
  flushing_ = false;
  // Forgives a refused type change, so samples are accepted again after the flush.
  runtime_error_ = false;
  return S_OK;
}

// Accepts the notice and does nothing with it.
HRESULT D_CBaseInputPin::Notify(IBaseFilter* sender, Quality /*notice*/) { return sender == nullptr ? E_POINTER : S_OK; }

HRESULT D_CBaseInputPin::ForwardQualityNotice(Quality notice) {
  IBaseFilter* self = filter_ != nullptr ? filter_->base_filter() : nullptr;
  // A sink that was set explicitly takes precedence. Otherwise the notice goes upstream, to the
  // output pin this one is connected to.
  if (quality_sink_ != nullptr) return quality_sink_->Notify(self, notice);
  if (connected_ == nullptr) return VFW_E_NOT_FOUND;
  void* control = nullptr;
  if (Failed(connected_->QueryInterface(IID_IQualityControl, &control)) || control == nullptr) return VFW_E_NOT_FOUND;
  const HRESULT result = static_cast<IQualityControl*>(control)->Notify(self, notice);
  static_cast<IQualityControl*>(control)->Release();
  return result;
}

// ---- Output pin ----

D_CBaseOutputPin::D_CBaseOutputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* status,
                                   const char16_t* pin_name)
    : D_CBasePin(name, filter, lock, status, pin_name, PINDIR_OUTPUT) {}

D_CBaseOutputPin::~D_CBaseOutputPin() {
  if (allocator_ != nullptr) allocator_->Release();
  if (downstream_input_ != nullptr) downstream_input_->Release();
}

HRESULT D_CBaseOutputPin::OnActivate() { return allocator_ == nullptr ? VFW_E_NO_ALLOCATOR : allocator_->Commit(); }

HRESULT D_CBaseOutputPin::OnDeactivate() {
  runtime_error_ = false;
  return allocator_ == nullptr ? VFW_E_NO_ALLOCATOR : allocator_->Decommit();
}

HRESULT D_CBaseOutputPin::VetPeer(IPin* other) {
  HRESULT result = D_CBasePin::VetPeer(other);
  if (Failed(result)) return result;
  void* input = nullptr;
  result = other->QueryInterface(IID_IMemInputPin, &input);
  if (Failed(result)) return result;
  // A pin may be vetted more than once, so the interface from an earlier try is released, but only
  // after the new query has succeeded. The query's reference becomes the pin's own.
  if (downstream_input_ != nullptr) downstream_input_->Release();
  downstream_input_ = static_cast<IMemInputPin*>(input);
  return S_OK;
}

// Relies on VetPeer having stored downstream_input_, which ChooseAllocator uses without a null
// test.
HRESULT D_CBaseOutputPin::FinishConnection(IPin* /*other*/) { return ChooseAllocator(downstream_input_, &allocator_); }

HRESULT D_CBaseOutputPin::TearDownConnection() {
  if (allocator_ != nullptr) {
    const HRESULT result = allocator_->Decommit();
    // Leaves early with both references intact, so allocator and peer remain paired.
    if (Failed(result)) return result;
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (downstream_input_ != nullptr) {
    downstream_input_->Release();
    downstream_input_ = nullptr;
  }
  return S_OK;
}

// These calls travel downstream and so never belong on an output pin; the Forward methods send
// them to the peer.
HRESULT D_CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT D_CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT D_CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }

// Tries the peer's allocator first, then a default one. On success the caller owns one reference
// in `*allocator`; on failure it is null and the second attempt's error is returned.
HRESULT D_CBaseOutputPin::ChooseAllocator(IMemInputPin* input, IMemAllocator** allocator) {
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES request{};
  input->GetAllocatorRequirements(&request);
  // A peer that states no alignment leaves 0, which is raised to 1, meaning no constraint.
  if (request.cbAlign == 0) request.cbAlign = 1;
  HRESULT result = input->GetAllocator(allocator);
  if (Succeeded(result)) result = SizeBuffers(*allocator, &request);
  if (Succeeded(result)) result = input->NotifyAllocator(*allocator, 0);
  if (Succeeded(result)) return S_OK;
  // Non-null here means the allocator was obtained but sizing or notifying failed. It must be
  // released before the default one overwrites the pointer.
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  result = CreateDefaultAllocator(allocator);
  if (Succeeded(result)) result = SizeBuffers(*allocator, &request);
  if (Succeeded(result)) result = input->NotifyAllocator(*allocator, 0);
  if (Succeeded(result)) return S_OK;
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return result;
}

HRESULT D_CBaseOutputPin::ObtainDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                               uint32_t flags) {
  return allocator_ == nullptr ? E_NOINTERFACE : allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT D_CBaseOutputPin::DeliverSample(IMediaSample* sample) {
  // The peer's Receive runs on the calling thread, and its result comes back unchanged, so a
  // producer sees S_FALSE when the peer is flushing.
  return downstream_input_ == nullptr ? VFW_E_NOT_CONNECTED : downstream_input_->Receive(sample);
}

HRESULT D_CBaseOutputPin::CreateDefaultAllocator(IMemAllocator** allocator) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(allocator));
}

HRESULT D_CBaseOutputPin::ForwardEndOfStream() { return connected_ == nullptr ? VFW_E_NOT_CONNECTED : connected_->EndOfStream(); }
HRESULT D_CBaseOutputPin::ForwardBeginFlush() { return connected_ == nullptr ? VFW_E_NOT_CONNECTED : connected_->BeginFlush(); }
HRESULT D_CBaseOutputPin::ForwardEndFlush() { return connected_ == nullptr ? VFW_E_NOT_CONNECTED : connected_->EndFlush(); }
HRESULT D_CBaseOutputPin::ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return connected_ == nullptr ? VFW_E_NOT_CONNECTED : connected_->NewSegment(start, stop, rate);
}

}  // namespace ZiDiv
