#pragma once
// The sample grabber: an in-place filter whose input accepts only the type its user asked for
// and which hands every sample to the user's callback before passing it downstream (for S_OK)
// or refusing it upstream (any other result).
#include "media/framework/allocator.h"
#include "media/framework/transform.h"

namespace ZiDiv {

using GrabSampleCallback = HRESULT (*)(ds::IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                       int32_t type_changed, void* value);

extern const ds::IID IID_D_IGrabberSample;
extern const ds::CLSID CLSID_D_SampleGrabber;

class D_IGrabberSample : public IUnknown {
 public:
  virtual HRESULT SetGrabType(const MediaTypeHolder* type) = 0;
  virtual HRESULT GetGrabConnectionType(MediaTypeHolder* type) = 0;
  virtual HRESULT SetGrabCallback(GrabSampleCallback callback, void* value) = 0;
  virtual HRESULT SetGrabBuffer(ds::ALLOCATOR_PROPERTIES properties, uint8_t* buffer) = 0;

 protected:
  ~D_IGrabberSample() = default;
};

class D_CSampleGrabber;
class D_CSampleGrabberInPin;

// The allocator over the caller's own buffer: one sample that lies in it.
class D_CSampleGrabberAllocator final : public D_CMemAllocator {
 public:
  D_CSampleGrabberAllocator(D_CSampleGrabberInPin* pin, HRESULT* status);
  ~D_CSampleGrabberAllocator() override;
  HRESULT AllocateSamples() override;
  HRESULT SetProperties(ds::ALLOCATOR_PROPERTIES* request, ds::ALLOCATOR_PROPERTIES* actual) override;

 private:
  void DropSamples();
  D_CSampleGrabberInPin* pin_;
};

class D_CSampleGrabberInPin final : public D_CTransInPlaceInputPin {
 public:
  D_CSampleGrabberInPin(D_CSampleGrabber* filter, HRESULT* status);
  ~D_CSampleGrabberInPin() override;
  HRESULT GetAllocator(ds::IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(ds::IMemAllocator* allocator, int32_t read_only) override;
  HRESULT UseDeliveryBuffer(ds::ALLOCATOR_PROPERTIES properties, uint8_t* buffer);
  const ds::ALLOCATOR_PROPERTIES& delivery_properties() const { return delivery_properties_; }
  uint8_t* delivery_buffer() const { return delivery_buffer_; }
  HRESULT StoreMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT EnumMediaTypes(ds::IEnumMediaTypes** out) override;
  HRESULT GetAllocatorRequirements(ds::ALLOCATOR_PROPERTIES* props) override;
  HRESULT Receive(ds::IMediaSample* sample) override;
  // Set when the pin stores a new connection type; reported with the next sample.
  std::atomic<bool> type_changed{false};

 private:
  D_CSampleGrabber* grabber_;
  D_CSampleGrabberAllocator* private_allocator_ = nullptr;
  ds::ALLOCATOR_PROPERTIES delivery_properties_{};
  uint8_t* delivery_buffer_ = nullptr;
};

// An in-place filter that accepts only the type its user asked for and hands every sample to
// the user's callback; the sample goes downstream when the callback answers S_OK.
class D_CSampleGrabber final : public D_CTransInPlaceFilter, public D_IGrabberSample {
 public:
  D_CSampleGrabber(IUnknown* outer, HRESULT* status, bool modifies_data);
  ~D_CSampleGrabber() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;

  HRESULT SetGrabType(const MediaTypeHolder* type) override;
  HRESULT GetGrabConnectionType(MediaTypeHolder* type) override;
  HRESULT SetGrabCallback(GrabSampleCallback callback, void* value) override;
  HRESULT SetGrabBuffer(ds::ALLOCATOR_PROPERTIES properties, uint8_t* buffer) override;

  HRESULT VetInputType(const MediaTypeHolder* type) override;
  HRESULT ConvertInPlace(ds::IMediaSample* sample) override;
  D_CSampleGrabberInPin* input() { return static_cast<D_CSampleGrabberInPin*>(input_); }
  D_CTransformOutputPin* output() { return static_cast<D_CTransformOutputPin*>(PinAt(1)); }

 private:
  friend class D_CSampleGrabberInPin;
  D_CCritSec grabber_lock_;
  MediaTypeHolder accepted_;
  GrabSampleCallback callback_ = nullptr;
  void* value_ = nullptr;
};

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* status);

}  // namespace ZiDiv
