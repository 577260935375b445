#include "media/framework/sample_grabber.h"

#include <new>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

const IID IID_D_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const CLSID CLSID_D_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};

// ---- Input pin ----

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* filter, D_CCritSec* lock, HRESULT* status)
    : D_CBaseInputPin("SampleGrabberInputPin", filter, lock, status, u"Input"), grabber_(filter) {}

HRESULT D_CSampleGrabberInPin::AcceptsMediaType(const MediaTypeHolder* type) { return grabber_->VetInputType(type); }

HRESULT D_CSampleGrabberInPin::StoreMediaType(const MediaTypeHolder* type) {
  type_changed = true;
  return D_CBaseInputPin::StoreMediaType(type);
}

HRESULT D_CSampleGrabberInPin::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  FreeMediaTypeHolder(type);
  InitMediaTypeHolder(type);
  D_CLockGuard guard(&grabber_->grabber_lock_);
  type->majortype = grabber_->accepted_.majortype;
  return S_OK;
}

HRESULT D_CSampleGrabberInPin::Receive(IMediaSample* sample) {
  HRESULT result = D_CBaseInputPin::Receive(sample);
  // A plain sample's type came as a copy for this pin.
  if (sample_properties_.pMediaType != nullptr) {
    void* second = nullptr;
    if (sample->QueryInterface(IID_IMediaSample2, &second) == S_OK) {
      static_cast<IMediaSample2*>(second)->Release();
    } else {
      DeleteTaskMediaType(sample_properties_.pMediaType);
    }
    sample_properties_.pMediaType = nullptr;
  }
  if (result != S_OK) return result;
  result = grabber_->ConvertInPlace(sample);
  if (result != S_OK) return result;
  return grabber_->output()->DeliverSample(sample);
}

HRESULT D_CSampleGrabberInPin::EndOfStream() { return grabber_->output()->ForwardEndOfStream(); }

HRESULT D_CSampleGrabberInPin::BeginFlush() {
  D_CBaseInputPin::BeginFlush();
  return grabber_->output()->ForwardBeginFlush();
}

HRESULT D_CSampleGrabberInPin::EndFlush() {
  D_CBaseInputPin::EndFlush();
  return grabber_->output()->ForwardEndFlush();
}

HRESULT D_CSampleGrabberInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  D_CBasePin::NewSegment(start, stop, rate);
  return grabber_->output()->ForwardNewSegment(start, stop, rate);
}

HRESULT D_CSampleGrabberInPin::QueryId(char16_t** id) { return CopyStringToTaskMemory(u"In", id); }

// ---- Output pin ----

D_CSampleGrabberOutPin::D_CSampleGrabberOutPin(D_CSampleGrabber* filter, D_CCritSec* lock, HRESULT* status)
    : D_CBaseOutputPin("SampleGrabberOutputPin", filter, lock, status, u"Output"), grabber_(filter) {}

// Downstream takes what the input carries: the pass-through changes nothing.
HRESULT D_CSampleGrabberOutPin::AcceptsMediaType(const MediaTypeHolder* type) {
  if (!grabber_->input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  return MediaTypesEqual(type, &grabber_->input()->connection_type()) ? S_OK : S_FALSE;
}

HRESULT D_CSampleGrabberOutPin::ProposedMediaType(int32_t position, MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 0 || !grabber_->input()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  FreeMediaTypeHolder(type);
  return CopyMediaTypeHolder(type, &grabber_->input()->connection_type());
}

// The samples passed on are the upstream filter's; this pin's own allocator only has to commit.
HRESULT D_CSampleGrabberOutPin::SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want{1, 1, request->cbAlign > 0 ? request->cbAlign : 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(&want, &actual);
}

HRESULT D_CSampleGrabberOutPin::Notify(IBaseFilter* /*sender*/, Quality /*notice*/) { return S_FALSE; }

HRESULT D_CSampleGrabberOutPin::QueryId(char16_t** id) { return CopyStringToTaskMemory(u"Out", id); }

// ---- Filter ----

D_CSampleGrabber::D_CSampleGrabber(IUnknown* outer, HRESULT* status)
    : D_CBaseFilter("SampleGrabber", outer, &filter_lock_, CLSID_D_SampleGrabber),
      input_(this, &filter_lock_, status),
      output_(this, &filter_lock_, status) {
  InitMediaTypeHolder(&accepted_);
}

D_CSampleGrabber::~D_CSampleGrabber() { FreeMediaTypeHolder(&accepted_); }

HRESULT D_CSampleGrabber::InnerQueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_D_IGrabberSample) {
    *out = static_cast<D_IGrabberSample*>(this);
    AddRef();
    return S_OK;
  }
  return D_CBaseFilter::InnerQueryInterface(iid, out);
}

int32_t D_CSampleGrabber::PinCount() { return 2; }
D_CBasePin* D_CSampleGrabber::PinAt(int32_t index) {
  if (index == 0) return &input_;
  if (index == 1) return &output_;
  return nullptr;
}

HRESULT D_CSampleGrabber::SetGrabType(const MediaTypeHolder* type) {
  D_CLockGuard guard(&grabber_lock_);
  FreeMediaTypeHolder(&accepted_);
  InitMediaTypeHolder(&accepted_);
  if (type == nullptr) return S_OK;
  return CopyMediaTypeHolder(&accepted_, type);
}

HRESULT D_CSampleGrabber::GetGrabConnectionType(MediaTypeHolder* type) {
  if (!input_.IsConnected()) return VFW_E_NOT_CONNECTED;
  return input_.ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetGrabCallback(GrabSampleCallback callback, void* value) {
  D_CLockGuard guard(&grabber_lock_);
  callback_ = callback;
  value_ = value;
  return S_OK;
}

HRESULT D_CSampleGrabber::VetInputType(const MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  D_CLockGuard guard(&grabber_lock_);
  if (accepted_.majortype == GUID_NULL) return S_OK;
  if (accepted_.majortype != type->majortype) return VFW_E_INVALID_MEDIA_TYPE;
  if (accepted_.subtype == GUID_NULL) return S_OK;
  if (accepted_.subtype != type->subtype) return VFW_E_INVALID_MEDIA_TYPE;
  if (accepted_.formattype == GUID_NULL) return S_OK;
  if (accepted_.formattype != type->formattype) return VFW_E_INVALID_MEDIA_TYPE;
  return S_OK;
}

HRESULT D_CSampleGrabber::ConvertInPlace(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  D_CLockGuard guard(&grabber_lock_);
  if (callback_ == nullptr) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);
  start += input_.segment_start();
  stop += input_.segment_start();
  const HRESULT result = callback_(sample, &start, &stop, input_.type_changed ? 1 : 0, value_);
  input_.type_changed = false;
  return result;
}

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* status) {
  auto* grabber = new (std::nothrow) D_CSampleGrabber(outer, status);
  if (grabber == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
  return grabber;
}

}  // namespace ZiDiv
