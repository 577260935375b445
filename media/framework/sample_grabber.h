#pragma once
// The sample grabber: a pass-through filter whose input accepts only the type its user asked
// for and which hands every sample to the user's callback before passing it downstream (for
// S_OK) or refusing it upstream (any other result).
#include "media/framework/pin_bases.h"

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

 protected:
  ~D_IGrabberSample() = default;
};

class D_CSampleGrabber;

class D_CSampleGrabberInPin final : public D_CBaseInputPin {
 public:
  D_CSampleGrabberInPin(D_CSampleGrabber* filter, D_CCritSec* lock, HRESULT* status);
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT StoreMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT Receive(ds::IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT QueryId(char16_t** id) override;
  bool type_changed = false;

 private:
  D_CSampleGrabber* grabber_;
};

class D_CSampleGrabberOutPin final : public D_CBaseOutputPin {
 public:
  D_CSampleGrabberOutPin(D_CSampleGrabber* filter, D_CCritSec* lock, HRESULT* status);
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT SizeBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(ds::IBaseFilter* sender, ds::Quality notice) override;
  HRESULT QueryId(char16_t** id) override;

 private:
  D_CSampleGrabber* grabber_;
};

class D_CSampleGrabber final : public D_CBaseFilter, public D_IGrabberSample {
 public:
  D_CSampleGrabber(IUnknown* outer, HRESULT* status);
  ~D_CSampleGrabber() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  int32_t PinCount() override;
  D_CBasePin* PinAt(int32_t index) override;

  HRESULT SetGrabType(const MediaTypeHolder* type) override;
  HRESULT GetGrabConnectionType(MediaTypeHolder* type) override;
  HRESULT SetGrabCallback(GrabSampleCallback callback, void* value) override;

  HRESULT VetInputType(const MediaTypeHolder* type);
  HRESULT ConvertInPlace(ds::IMediaSample* sample);
  D_CSampleGrabberInPin* input() { return &input_; }
  D_CSampleGrabberOutPin* output() { return &output_; }

 private:
  friend class D_CSampleGrabberOutPin;
  friend class D_CSampleGrabberInPin;
  D_CCritSec filter_lock_;
  D_CCritSec grabber_lock_;
  MediaTypeHolder accepted_;
  GrabSampleCallback callback_ = nullptr;
  void* value_ = nullptr;
  D_CSampleGrabberInPin input_;
  D_CSampleGrabberOutPin output_;
};

D_CSampleGrabber* CreateSampleGrabberFilter(IUnknown* outer, HRESULT* status);

}  // namespace ZiDiv
