/*
 * Implements an in-place filter that shows passing samples to a user callback and can make
 * upstream write straight into a buffer its user owns. SetGrabType and SetGrabCallback store their
 * values under grabber_lock_, and VetInputType, ProposedMediaType and ConvertInPlace read them
 * under the same lock. SetGrabBuffer must come before either pin is connected, because it replaces
 * the private allocator that the input pin then offers and insists on while allocators are
 * negotiated. That allocator asks its pin for the buffer and its properties instead of keeping its
 * own.
 */
#include "media/framework/sample_grabber.h"

#include <new>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

const IID IID_D_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};
const CLSID CLSID_D_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};

// ---- Allocator over the caller's buffer ----

D_CSampleGrabberAllocator::D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin, HRESULT* status)
    : D_CMemAllocator("SampleGrabberAllocator", nullptr, status), pin_(pin) {}

// The buffer is the caller's: it is let go, never freed.
D_CSampleGrabberAllocator::~D_CSampleGrabberAllocator() {
  Decommit();
  D_CLockGuard guard(this);
  DropSamples();
  block_ = nullptr;
}

// Empties the free list and resets the count, so the next AllocateSamples lays out samples from
// index 0 again.
void D_CSampleGrabberAllocator::DropSamples() {
  while (D_CMediaSample* sample = PopFree()) delete sample;
  made_count_ = 0;
}

HRESULT D_CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  HRESULT result = D_CMemAllocator::SetProperties(request, actual);
  if (Failed(result)) return result;
  const ALLOCATOR_PROPERTIES& d = pin_->delivery_properties();
  // Alignment and prefix must match exactly, since they fix where data lies in the caller's
  // buffer; size and count may be smaller. A request for 1000 bytes against a declared 4000 passes
  // and is answered with 4000.
  if (request->cbAlign != d.cbAlign) return VFW_E_BADALIGN;
  if (request->cbPrefix != d.cbPrefix) return E_FAIL;
  if (request->cbBuffer > d.cbBuffer) return E_FAIL;
  if (request->cBuffers > d.cBuffers) return E_FAIL;
  D_CLockGuard guard(this);
  *actual = d;
  // The declared figures replace the requested ones, so AllocateSamples lays out the caller's
  // buffer and not the smaller request.
  buffer_count_ = d.cBuffers;
  buffer_size_ = d.cbBuffer;
  alignment_ = d.cbAlign;
  prefix_ = d.cbPrefix;
  return S_OK;
}

HRESULT D_CSampleGrabberAllocator::AllocateSamples() {
  D_CLockGuard guard(this);
  if (buffer_count_ < 1 || buffer_size_ < 1 || alignment_ < 1) return VFW_E_SIZENOTSET;
  if (!changed_) return S_OK;
  if (made_count_ > 0) DropSamples();
  // The sum is 64-bit so that size plus prefix cannot overflow. It is rounded up to the alignment:
  // 1000 + 4 = 1004 with alignment 16 leaves 12 over, so 4 is added and the step is 1008.
  int64_t step = int64_t{buffer_size_} + prefix_;
  if (alignment_ > 1 && step % alignment_ != 0) step += alignment_ - step % alignment_;
  block_ = pin_->delivery_buffer();
  if (block_ == nullptr) return E_OUTOFMEMORY;
  while (made_count_ < buffer_count_) {
    // The sample's data begins after the prefix. UseDeliveryBuffer admits just one buffer, so the
    // index is 0 and the address is block_ + prefix_.
    uint8_t* buffer = block_ + static_cast<size_t>(made_count_) * static_cast<size_t>(step) + prefix_;
    auto* sample = new (std::nothrow) D_CMediaSample(this, buffer, buffer_size_);
    if (sample == nullptr) return E_OUTOFMEMORY;
    sample->SetActualDataLength(buffer_size_);
    PushFree(sample);
    ++made_count_;
  }
  changed_ = false;
  return S_OK;
}

// ---- Input pin ----

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber* filter, HRESULT* status)
    : D_CTransInPlaceInputPin("SampleGrabberInputPin", filter, status, u"Input"), grabber_(filter) {}

D_CSampleGrabberInPin::~D_CSampleGrabberInPin() { delete private_allocator_; }

// Keeps the pointer without copying or owning the memory, so the caller must keep the buffer alive
// as long as the allocator can hand it out. Exactly one buffer is allowed.
HRESULT D_CSampleGrabberInPin::UseDeliveryBuffer(ALLOCATOR_PROPERTIES properties, uint8_t* buffer) {
  if (properties.cBuffers != 1) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  delivery_properties_ = properties;
  delivery_buffer_ = buffer;
  // The pins are unconnected (the grabber checks), so nobody else holds the allocator replaced.
  delete private_allocator_;
  private_allocator_ = nullptr;
  HRESULT status = S_OK;
  private_allocator_ = new (std::nothrow) D_CSampleGrabberAllocator(this, &status);
  if (private_allocator_ == nullptr) return E_OUTOFMEMORY;
  return status;
}

// With a caller's buffer set, upstream is offered the private allocator and gets its own
// reference; otherwise the usual in-place negotiation runs.
HRESULT D_CSampleGrabberInPin::GetAllocator(IMemAllocator** allocator) {
  if (private_allocator_ == nullptr) return D_CTransInPlaceInputPin::GetAllocator(allocator);
  if (allocator == nullptr) return E_POINTER;
  *allocator = private_allocator_->mem_allocator();
  (*allocator)->AddRef();
  return S_OK;
}

HRESULT D_CSampleGrabberInPin::NotifyAllocator(IMemAllocator* allocator, int32_t read_only) {
  if (private_allocator_ != nullptr) {
    // Another allocator would put the samples outside the caller's buffer, so the connection is
    // refused.
    if (allocator != private_allocator_->mem_allocator()) return E_FAIL;
    if (read_only != 0 && grabber_->modifies_data()) return E_FAIL;
  }
  return D_CTransInPlaceInputPin::NotifyAllocator(allocator, read_only);
}

HRESULT D_CSampleGrabberInPin::StoreMediaType(const MediaTypeHolder* type) {
  type_changed = true;
  return D_CTransInPlaceInputPin::StoreMediaType(type);
}

// Offers a single entry, at position 0, with only the major type filled in. The holder passed in
// is freed first, so it must already be initialised.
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

// The base pin fails while the output is unconnected; this one then lists its own types, so
// upstream can connect first.
HRESULT D_CSampleGrabberInPin::EnumMediaTypes(IEnumMediaTypes** out) {
  if (out == nullptr) return E_POINTER;
  D_CTransformOutputPin* output = grabber_->output_pin();
  if (output != nullptr && output->IsConnected()) return output->connected()->EnumMediaTypes(out);
  *out = new (std::nothrow) D_CEnumMediaTypes(this, nullptr);
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT D_CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  if (private_allocator_ != nullptr) {
    *props = delivery_properties_;
    return S_OK;
  }
  return D_CTransInPlaceInputPin::GetAllocatorRequirements(props);
}

HRESULT D_CSampleGrabberInPin::Receive(IMediaSample* sample) {
  const HRESULT result = D_CTransInPlaceInputPin::Receive(sample);
  // A plain sample's type came as a copy for this pin.
  if (sample != nullptr && sample_properties_.pMediaType != nullptr) {
    void* second = nullptr;
    // The query is only a test, hence the immediate release. A sample with IMediaSample2 still
    // owns the type it exposed, while a plain sample's type must be freed here. The pointer is
    // cleared either way so that it cannot outlive the type.
    if (sample->QueryInterface(IID_IMediaSample2, &second) == S_OK) {
      static_cast<IMediaSample2*>(second)->Release();
    } else {
      DeleteTaskMediaType(sample_properties_.pMediaType);
    }
    sample_properties_.pMediaType = nullptr;
  }
  return result;
}

// ---- Filter ----

D_CSampleGrabber::D_CSampleGrabber(IUnknown* outer, HRESULT* status, bool modifies_data)
    : D_CTransInPlaceFilter("SampleGrabber", outer, CLSID_D_SampleGrabber, status, modifies_data) {
  InitMediaTypeHolder(&accepted_);
  // Made here because the base PinAt creates an input only when input_ is null; it then adds just
  // the output.
  input_ = new (std::nothrow) D_CSampleGrabberInPin(this, status);
  if (input_ == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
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

HRESULT D_CSampleGrabber::SetGrabType(const MediaTypeHolder* type) {
  D_CLockGuard guard(&grabber_lock_);
  // The old type goes first, so a null argument simply drops the earlier choice.
  FreeMediaTypeHolder(&accepted_);
  InitMediaTypeHolder(&accepted_);
  if (type == nullptr) return S_OK;
  return CopyMediaTypeHolder(&accepted_, type);
}

HRESULT D_CSampleGrabber::GetGrabConnectionType(MediaTypeHolder* type) {
  if (input_ == nullptr || !input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return input_->ConnectionMediaType(type);
}

HRESULT D_CSampleGrabber::SetGrabCallback(GrabSampleCallback callback, void* value) {
  D_CLockGuard guard(&grabber_lock_);
  callback_ = callback;
  value_ = value;
  return S_OK;
}

HRESULT D_CSampleGrabber::SetGrabBuffer(ALLOCATOR_PROPERTIES properties, uint8_t* buffer) {
  // The constructor makes only the input; the output appears with the first PinAt call, and until
  // then this answers E_POINTER.
  if (input_ == nullptr || output_ == nullptr) return E_POINTER;
  if (input_->IsConnected() || output_->IsConnected()) return E_INVALIDARG;
  return input()->UseDeliveryBuffer(properties, buffer);
}

HRESULT D_CSampleGrabber::VetInputType(const MediaTypeHolder* type) {
  if (type == nullptr) return E_POINTER;
  D_CLockGuard guard(&grabber_lock_);
  // Fields are compared from general to specific, and the first GUID_NULL accepts whatever is
  // left. With a major type set and no subtype, a set format type is not looked at.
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
  // Held through the callback, so callback_ and value_ stay a pair and SetGrabCallback waits for a
  // running call to end.
  D_CLockGuard guard(&grabber_lock_);
  if (callback_ == nullptr) return S_OK;
  // A sample without times gives the callback zeros.
  REFERENCE_TIME start = 0, stop = 0;
  if (Failed(sample->GetTime(&start, &stop))) start = stop = 0;
  // Times are shifted by the segment start: 100 in a segment starting at 5000 is reported as 5100,
  // and an untimed sample as 5000 twice. The callback gets pointers to these locals, so changing
  // them leaves the sample as it was.
  start += input_->segment_start();
  stop += input_->segment_start();
  auto* in = input();
  const HRESULT result = callback_(sample, &start, &stop, in->type_changed ? 1 : 0, value_);
  in->type_changed = false;
  return result;
}

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* status) {
  // Passing false declares that the data is not modified, which lets NotifyAllocator take a
  // read-only allocator.
  auto* grabber = new (std::nothrow) D_CSampleGrabber(outer, status, false);
  if (grabber == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
  return grabber;
}

}  // namespace ZiDiv
