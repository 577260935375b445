/*
 * Declares the state and the overridable steps with which connected pins agree on an allocator and
 * pass samples along. The input side keeps the agreed allocator, a flushing flag and the
 * properties of the sample at hand; the output side keeps its allocator and the downstream pin's
 * IMemInputPin. Neither base is complete by itself: a concrete input pin adds the end of stream,
 * and a concrete output pin adds SizeBuffers.
 */
#pragma once
// The input and output pin bases that move samples: the input side's allocator agreement,
// receiving, flushing and streaming check; the output side's allocator choice and delivery.
#include <atomic>

#include "media/framework/filter_base.h"

namespace ZiDiv {

class D_CBaseInputPin : public D_CBasePin, public ds::IMemInputPin {
 public:
  D_CBaseInputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* status, const char16_t* pin_name);
  ~D_CBaseInputPin() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;

  HRESULT OnDeactivate() override;
  HRESULT TearDownConnection() override;
  virtual HRESULT VerifyStreaming();

  // IMemInputPin.
  HRESULT GetAllocator(ds::IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(ds::IMemAllocator* allocator, int32_t read_only) override;
  HRESULT GetAllocatorRequirements(ds::ALLOCATOR_PROPERTIES* props) override;
  HRESULT Receive(ds::IMediaSample* sample) override;
  HRESULT ReceiveMultiple(ds::IMediaSample** samples, int32_t count, int32_t* processed) override;
  HRESULT ReceiveCanBlock() override;
  // IPin (EndOfStream is the concrete pin's).
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // IQualityControl.
  HRESULT Notify(ds::IBaseFilter* sender, ds::Quality notice) override;

  // Passes a quality notice to the sink or upstream.
  HRESULT ForwardQualityNotice(ds::Quality notice);

  ds::IMemInputPin* mem_input() { return this; }
  // Borrowed and possibly null: the renderer tests it before Commit and Decommit, and a caller
  // that keeps it needs a reference of its own.
  ds::IMemAllocator* allocator() const { return allocator_; }
  bool read_only() const { return read_only_; }
  bool flushing() const { return flushing_.load(); }
  const ds::AM_SAMPLE2_PROPERTIES& sample_properties() const { return sample_properties_; }

 protected:
  // Holds a counted reference: D_CRendererInputPin releases it and sets it back to null on
  // disconnection and destruction.
  ds::IMemAllocator* allocator_ = nullptr;
  bool read_only_ = false;
  // Atomic, so flushing() can be read without a lock while another thread changes it.
  std::atomic<bool> flushing_{false};
  // Describes one sample at a time: the renderer reads pMediaType and tStop here as soon as
  // BaseReceive has returned S_OK.
  ds::AM_SAMPLE2_PROPERTIES sample_properties_{};
};

class D_CBaseOutputPin : public D_CBasePin {
 public:
  D_CBaseOutputPin(const char* name, D_CBaseFilter* filter, D_CCritSec* lock, HRESULT* status, const char16_t* pin_name);
  ~D_CBaseOutputPin() override;

  HRESULT OnActivate() override;
  HRESULT OnDeactivate() override;
  HRESULT VetPeer(ds::IPin* other) override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT TearDownConnection() override;
  // IPin: an output pin takes no end of stream or flush from downstream.
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  virtual HRESULT ChooseAllocator(ds::IMemInputPin* input, ds::IMemAllocator** allocator);
  virtual HRESULT SizeBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT ObtainDeliveryBuffer(ds::IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                       uint32_t flags);
  virtual HRESULT DeliverSample(ds::IMediaSample* sample);
  virtual HRESULT CreateDefaultAllocator(ds::IMemAllocator** allocator);
  virtual HRESULT ForwardEndOfStream();
  virtual HRESULT ForwardBeginFlush();
  virtual HRESULT ForwardEndFlush();
  virtual HRESULT ForwardNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  ds::IMemAllocator* allocator() const { return allocator_; }
  // Hands out the stored pointer without adding a reference.
  ds::IMemInputPin* downstream_input() const { return downstream_input_; }

 protected:
  ds::IMemAllocator* allocator_ = nullptr;
  ds::IMemInputPin* downstream_input_ = nullptr;
};

}  // namespace ZiDiv
