#pragma once
// Position pass-through: the seeking and position interfaces of a filter that cannot seek
// itself, answered by the filter upstream of one of its input pins; the renderer's variant also
// knows the media times of the sample it renders. The automation half of the position interface
// needs a type library, which this system does not have: its calls report the library missing.
#include "media/framework/framework_base.h"

namespace ZiDiv {

namespace ds = platform::dshow;

class D_CMediaPosition : public ds::IMediaPosition, public D_CUnknown {
 public:
  D_CMediaPosition(const char* name, IUnknown* outer);
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) override;
  HRESULT GetIDsOfNames(const IID& iid, char16_t** names, uint32_t count, uint32_t locale, int32_t* ids) override;
  HRESULT Invoke(int32_t member, const IID& iid, uint32_t locale, uint16_t flags, void* parameters, void* result,
                 void* exception, uint32_t* argument_error) override;
};

class D_CPosPassThru : public ds::IMediaSeeking, public D_CMediaPosition {
 public:
  D_CPosPassThru(const char* name, IUnknown* outer, HRESULT* status, ds::IPin* input);
  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;

  virtual HRESULT RenderedMediaTimes(ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop);

  // IMediaSeeking.
  HRESULT GetCapabilities(uint32_t* capabilities) override;
  HRESULT CheckCapabilities(uint32_t* capabilities) override;
  HRESULT IsFormatSupported(const ds::GUID* format) override;
  HRESULT QueryPreferredFormat(ds::GUID* format) override;
  HRESULT GetTimeFormat(ds::GUID* format) override;
  HRESULT IsUsingTimeFormat(const ds::GUID* format) override;
  HRESULT SetTimeFormat(const ds::GUID* format) override;
  HRESULT GetDuration(int64_t* duration) override;
  HRESULT GetStopPosition(int64_t* stop) override;
  HRESULT GetCurrentPosition(int64_t* current) override;
  HRESULT ConvertTimeFormat(int64_t* target, const ds::GUID* target_format, int64_t source,
                            const ds::GUID* source_format) override;
  HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) override;
  HRESULT GetPositions(int64_t* current, int64_t* stop) override;
  HRESULT GetAvailable(int64_t* earliest, int64_t* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(int64_t* preroll) override;
  // IMediaPosition.
  HRESULT get_Duration(double* length) override;
  HRESULT put_CurrentPosition(double time) override;
  HRESULT get_CurrentPosition(double* time) override;
  HRESULT get_StopTime(double* time) override;
  HRESULT put_StopTime(double time) override;
  HRESULT get_PrerollTime(double* time) override;
  HRESULT put_PrerollTime(double time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(int32_t* can) override;
  HRESULT CanSeekBackward(int32_t* can) override;

  ds::IMediaSeeking* seeking() { return this; }

 private:
  // The interface of the pin upstream of the input pin (released by the caller), or null.
  void* Upstream(const IID& iid);
  ds::IPin* input_;
};

class D_CRendererPosPassThru final : public D_CPosPassThru {
 public:
  D_CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* status, ds::IPin* input);
  HRESULT RenderedMediaTimes(ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop) override;
  HRESULT RecordSampleTimes(ds::IMediaSample* sample);
  HRESULT ClearSampleTimes();
  HRESULT MarkEndOfStream();

 private:
  D_CCritSec position_lock_;
  ds::REFERENCE_TIME start_ = 0;
  ds::REFERENCE_TIME stop_ = 0;
  std::atomic<bool> reset_{true};
};

// Makes the system's seeking pass-through object (its class through CoCreateInstance),
// aggregated by `outer` when one is given, tells it the input pin, and hands out its inner
// unknown: what a transform's output pin answers the seeking and position interfaces with.
HRESULT CreateSeekingPassThrough(IUnknown* outer, int32_t renderer, ds::IPin* pin, IUnknown** out);
// The class behind it: an object whose references are counted for real (its last Release
// deletes it), aggregatable, offering ISeekingPassThru and, once initialised, the seeking and
// position interfaces of a pass-through over the pin.
HRESULT CreateSeekingPassThruObject(IUnknown* outer, const IID& iid, void** out);

}  // namespace ZiDiv
