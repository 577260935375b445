#pragma once
// The WAV destination: a transform filter that turns an audio stream into the bytes of a RIFF
// WAVE file. Each output sample's times are the byte range it fills in the file, after room
// left for the header; when streaming stops the header is written at offset 0 through the
// downstream pin's byte stream.
#include <atomic>

#include "media/framework/transform.h"

namespace ZiDiv {

extern const ds::CLSID CLSID_D_WavDest;

class D_CWavDestOutputPin final : public D_CTransformOutputPin {
 public:
  D_CWavDestOutputPin(D_CTransformFilter* filter, HRESULT* status);
  HRESULT AcceptsMediaType(const MediaTypeHolder* type) override;
};

class D_CWavDestFilter final : public D_CTransformFilter {
 public:
  D_CWavDestFilter(IUnknown* outer, HRESULT* status);

  HRESULT ConvertSample(ds::IMediaSample* input, ds::IMediaSample* output) override;
  HRESULT VetInputType(const MediaTypeHolder* type) override;
  HRESULT VetConversion(const MediaTypeHolder* input, const MediaTypeHolder* output) override;
  HRESULT SizeOutputBuffers(ds::IMemAllocator* allocator, ds::ALLOCATOR_PROPERTIES* properties) override;
  HRESULT OfferOutputType(int32_t position, MediaTypeHolder* type) override;
  HRESULT OnStreamingStart() override;
  HRESULT OnStreamingStop() override;
  HRESULT ProcessInput(ds::IMediaSample* sample) override;

  uint32_t data_bytes() const { return data_bytes_; }
  uint32_t header_size() const { return header_size_; }
  // Samples longer than the output buffer, cut to it.
  int32_t cut_samples() const { return cut_samples_.load(); }

 private:
  uint32_t data_bytes_ = 0;
  uint32_t header_size_ = 0;
  std::atomic<int32_t> cut_samples_{0};
};

D_CWavDestFilter* CreateWavDestFilter(IUnknown* outer, HRESULT* status);

// The framework's class-factory table: the filters it offers by name and class.
struct FilterFactoryEntry {
  const char16_t* name;
  const ds::CLSID* clsid;
  D_CBaseFilter* (*create)(IUnknown* outer, HRESULT* status);
  void (*initialise)(bool loading, const ds::CLSID* clsid);
  const FilterSetupRecord* setup;
};
extern const FilterFactoryEntry FilterFactoryTable[];
extern const int FilterFactoryCount;

}  // namespace ZiDiv
