#pragma once
// The stand-in's own objects that its readers hand out: attribute stores, samples with one
// memory buffer, and the object count. Internal to platform/mf.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/mf/mf_api.h"

namespace platform {
namespace mf {
namespace detail {

void CountObject(int delta);

// A memory buffer of a fixed capacity whose current length the reader sets.
class MemoryBuffer final : public MediaBuffer {
 public:
  explicit MemoryBuffer(uint32_t capacity);
  HRESULT QueryInterface(const MfGuid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override;
  HRESULT Unlock() override;
  HRESULT GetCurrentLength(uint32_t* length) override;
  uint8_t* data() { return bytes_.data(); }
  uint32_t capacity() const { return static_cast<uint32_t>(bytes_.size()); }
  // 1 when only one holder is left (a reader that keeps the buffer for the next frame).
  uint32_t references() const { return references_.load(); }
  void set_length(uint32_t length) { length_ = length; }
  bool valid() const { return !bytes_.empty() || length_ == 0; }

 private:
  ~MemoryBuffer();
  std::atomic<uint32_t> references_{1};
  std::vector<uint8_t> bytes_;
  uint32_t length_ = 0;
  int locks_ = 0;
};

// A sample of one buffer (its reference taken over).
class OneBufferSample final : public Sample {
 public:
  OneBufferSample(MemoryBuffer* buffer, int64_t time, int64_t duration);
  HRESULT QueryInterface(const MfGuid& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetSampleTime(int64_t* time) override;
  HRESULT GetSampleDuration(int64_t* duration) override;
  HRESULT GetBufferCount(uint32_t* count) override;
  HRESULT GetBufferByIndex(uint32_t index, MediaBuffer** buffer) override;
  HRESULT ConvertToContiguousBuffer(MediaBuffer** buffer) override;

 private:
  ~OneBufferSample();
  std::atomic<uint32_t> references_{1};
  MemoryBuffer* buffer_;
  int64_t time_;
  int64_t duration_;
};

// A new empty attribute store that answers as a media type too.
MediaType* NewMediaType();

}  // namespace detail
}  // namespace mf
}  // namespace platform
