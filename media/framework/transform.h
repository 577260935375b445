/*
 * Splits a filter between a base class that runs connection and streaming and a derived class that
 * supplies the conversion. The pins point back to their filter and the filter points at both pins,
 * so a question about types, buffers or peers can be settled in one object that sees both sides. A
 * direct descendant of D_CTransformFilter has to define four pure virtual methods. One of
 * D_CTransInPlaceFilter has to define only VetInputType and ConvertInPlace, since that class
 * overrides the other three.
 */
#pragma once
// Filters with one input and one output pin. The transform filter takes each sample from
// upstream, fetches an output sample from the downstream allocator, carries the properties over
// and lets the concrete filter convert; the in-place filter works on the sample it received and
// passes that same sample on, copying only when the two sides hold different allocators.
#include <atomic>

#include "media/framework/pin_bases.h"

namespace ZiDiv {

// The pins point at their filter and the filter at its pins, so the filter's name has to be known
// before the pin classes.
class D_CTransformFilter;

class D_CTransformInputPin : public D_CBaseInputPin {
 public:
  // A failure is written through status, since a constructor returns nothing. The caller has to
  // test it afterwards and delete the pin on failure, as D_CWavDestFilter's constructor does.
  D_CTransformInputPin(const char* name, D_CTransformFilter* filter, HRESULT* status, const char16_t* pin_name);
  ~D_CTransformInputPin() override = default;

  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT StoreMediaType(const MediaTypeHolder* type) override;
  HRESULT VetPeer(ds::IPin* other) override;
  HRESULT TearDownConnection() override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT VerifyStreaming() override;
  HRESULT QueryId(char16_t** id) override;

  HRESULT Receive(ds::IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 protected:
  // A plain pointer that counts no reference, so the pin must not be used once this filter is
  // gone.
  D_CTransformFilter* transform_;
};

class D_CTransformOutputPin : public D_CBaseOutputPin {
 public:
  D_CTransformOutputPin(const char* name, D_CTransformFilter* filter, HRESULT* status, const char16_t* pin_name);
  ~D_CTransformOutputPin() override;

  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  // A derived pin can narrow this: D_CWavDestOutputPin takes one type pair and answers S_FALSE to
  // anything else.
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT StoreMediaType(const MediaTypeHolder* type) override;
  HRESULT VetPeer(ds::IPin* other) override;
  HRESULT TearDownConnection() override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT ProposedMediaType(int32_t position, MediaTypeHolder* type) override;
  HRESULT SizeBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(ds::IBaseFilter* sender, ds::Quality notice) override;
  HRESULT QueryId(char16_t** id) override;

 protected:
  D_CTransformFilter* transform_;
  // The inner unknown of the seeking pass-through object this pin aggregates.
  IUnknown* position_ = nullptr;
};

class D_CTransformFilter : public D_CBaseFilter {
 public:
  D_CTransformFilter(const char* name, IUnknown* outer, const ds::CLSID& clsid);
  ~D_CTransformFilter() override;

  int32_t PinCount() override;
  D_CBasePin* PinAt(int32_t index) override;
  const FilterSetupRecord* SetupDescription() override;

  // What a concrete filter supplies.
  virtual HRESULT ConvertSample(ds::IMediaSample* input, ds::IMediaSample* output);
  // S_OK takes the type; S_FALSE, a success code in COM, turns it down without reporting an error.
  virtual HRESULT VetInputType(const MediaTypeHolder* type) = 0;
  virtual HRESULT VetConversion(const MediaTypeHolder* input, const MediaTypeHolder* output) = 0;
  // The allocator may grant something other than what was requested, so an override has to check
  // the granted values before it returns S_OK.
  virtual HRESULT SizeOutputBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* properties) = 0;
  // Positions count from 0 and VFW_S_NO_MORE_ITEMS ends the list, so a filter with a single type
  // returns that code for position 1.
  virtual HRESULT OfferOutputType(int32_t position, MediaTypeHolder* type) = 0;
  // The place to reset state kept per run: D_CWavDestFilter zeroes its byte count and fixes its
  // header size here.
  virtual HRESULT OnStreamingStart();
  virtual HRESULT OnStreamingStop();
  virtual HRESULT HandleQualityNotice(ds::Quality notice);
  virtual HRESULT OnTypeAgreed(ds::PIN_DIRECTION direction, const MediaTypeHolder* type);
  virtual HRESULT VetPeerPin(ds::PIN_DIRECTION direction, ds::IPin* peer);
  virtual HRESULT OnPinDisconnect(ds::PIN_DIRECTION direction);
  virtual HRESULT OnPinConnected(ds::PIN_DIRECTION direction, ds::IPin* peer);
  // An override can wrap the base version and undo its own bookkeeping when the result is not
  // S_OK, as D_CWavDestFilter does with its byte count.
  virtual HRESULT ProcessInput(ds::IMediaSample* sample);
  virtual HRESULT RelayEndOfStream();
  virtual HRESULT RelayBeginFlush();
  virtual HRESULT RelayEndFlush();
  virtual HRESULT RelayNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // IBaseFilter.
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT FindPin(const char16_t* id, ds::IPin** out) override;

  // By COM's rule for out parameters, the sample comes back with a reference that the caller has
  // to release.
  HRESULT PrepareOutputSample(ds::IMediaSample* input, ds::IMediaSample** output);

  D_CTransformInputPin* input_pin() const { return input_; }
  D_CTransformOutputPin* output_pin() const { return output_; }
  D_CCritSec* receive_lock() { return &receive_lock_; }
  bool sample_skipped() const { return sample_skipped_.load(); }
  bool end_of_stream_sent() const { return end_of_stream_sent_; }

 protected:
  bool end_of_stream_sent_ = false;
  // Atomic, like quality_changed_, so that one thread can read it while another writes, without
  // taking a lock.
  std::atomic<bool> sample_skipped_{false};
  std::atomic<bool> quality_changed_{false};
  D_CCritSec transform_lock_;
  D_CCritSec receive_lock_;
  // Both pins are null until they are created and stay null if that fails, so code that may run
  // earlier has to test them.
  D_CTransformInputPin* input_ = nullptr;
  D_CTransformOutputPin* output_ = nullptr;
};

class D_CTransInPlaceFilter;

class D_CTransInPlaceInputPin : public D_CTransformInputPin {
 public:
  D_CTransInPlaceInputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* status, const char16_t* pin_name);

  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT EnumMediaTypes(ds::IEnumMediaTypes** out) override;
  HRESULT GetAllocator(ds::IMemAllocator** allocator) override;
  // In DirectShow a non-zero read_only means the receiver must not change this allocator's
  // samples, which matters to a filter that converts in place.
  HRESULT NotifyAllocator(ds::IMemAllocator* allocator, int32_t read_only) override;
  HRESULT GetAllocatorRequirements(ds::ALLOCATOR_PROPERTIES* props) override;

  bool offered_read_only() const { return offered_read_only_; }

 protected:
  // The filter under its in-place type, so that members such as AllocatorsDiffer can be reached
  // without a cast.
  D_CTransInPlaceFilter* in_place_;
  bool offered_read_only_ = false;
};

class D_CTransInPlaceOutputPin : public D_CTransformOutputPin {
 public:
  D_CTransInPlaceOutputPin(const char* name, D_CTransInPlaceFilter* filter, HRESULT* status, const char16_t* pin_name);

  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
  HRESULT FinishConnection(ds::IPin* other) override;
  HRESULT EnumMediaTypes(ds::IEnumMediaTypes** out) override;

  void AdoptAllocator(ds::IMemAllocator* allocator);

 protected:
  D_CTransInPlaceFilter* in_place_;
};

class D_CTransInPlaceFilter : public D_CTransformFilter {
 public:
  D_CTransInPlaceFilter(const char* name, IUnknown* outer, const ds::CLSID& clsid, HRESULT* status,
                        bool modifies_data);

  D_CBasePin* PinAt(int32_t index) override;
  HRESULT ConvertSample(ds::IMediaSample* input, ds::IMediaSample* output) override;
  HRESULT VetConversion(const MediaTypeHolder* input, const MediaTypeHolder* output) override;
  HRESULT SizeOutputBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* properties) override;
  HRESULT OfferOutputType(int32_t position, MediaTypeHolder* type) override;
  HRESULT OnPinConnected(ds::PIN_DIRECTION direction, ds::IPin* peer) override;
  HRESULT ProcessInput(ds::IMediaSample* sample) override;
  // Works on the sample in place; S_OK passes it on.
  virtual HRESULT ConvertInPlace(ds::IMediaSample* sample) = 0;

  bool AllocatorsDiffer() const;
  ds::IMediaSample* CopyToOutputSample(ds::IMediaSample* source);
  bool modifies_data() const { return modifies_data_; }
  // Samples cut to the output buffer because they were longer than it.
  int32_t cut_copies() const { return cut_copies_.load(); }

 protected:
  HRESULT ReconnectPin(D_CBasePin* pin, const MediaTypeHolder* type);

  bool modifies_data_;
  // Atomic so that cut_copies() can be read while samples are being copied.
  std::atomic<int32_t> cut_copies_{0};
};

}  // namespace ZiDiv
