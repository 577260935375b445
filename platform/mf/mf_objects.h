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

// What every object of the stand-in shares: it is counted while it lives, answers to the unknown
// interface and to its own (`iid`, and `also` where it has a second name), and deletes itself
// when its last reference goes.
template <typename Interface>
class CountedObject : public Interface {
 public:
  HRESULT QueryInterface(const MfGuid& iid, void** out) override {
    if (out == nullptr) return kPointer;
    *out = nullptr;
    if (iid != kIidUnknown && iid != iid_ && (also_ == nullptr || iid != *also_)) return kNoInterface;
    AddRef();
    *out = static_cast<Interface*>(this);
    return kOk;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  uint32_t references() const { return references_.load(); }

 protected:
  explicit CountedObject(const MfGuid& iid, const MfGuid* also = nullptr) : iid_(iid), also_(also) { CountObject(1); }
  virtual ~CountedObject() { CountObject(-1); }

 private:
  const MfGuid& iid_;
  const MfGuid* also_;
  std::atomic<uint32_t> references_{1};
};

// A memory buffer of a fixed capacity whose current length the reader sets.
class MemoryBuffer final : public CountedObject<MediaBuffer> {
 public:
  explicit MemoryBuffer(uint32_t capacity);
  HRESULT Lock(uint8_t** data, uint32_t* max_length, uint32_t* current_length) override;
  HRESULT Unlock() override;
  HRESULT GetCurrentLength(uint32_t* length) override;
  uint8_t* data() { return bytes_.data(); }
  uint32_t capacity() const { return static_cast<uint32_t>(bytes_.size()); }
  // references() is 1 when only one holder is left (a reader that keeps the buffer for the next
  // frame).
  void set_length(uint32_t length) { length_ = length; }
  bool valid() const { return !bytes_.empty() || length_ == 0; }

 private:
  ~MemoryBuffer() override = default;
  std::vector<uint8_t> bytes_;
  uint32_t length_ = 0;
  int locks_ = 0;
};

// A sample of one buffer (its reference taken over).
class OneBufferSample final : public CountedObject<Sample> {
 public:
  OneBufferSample(MemoryBuffer* buffer, int64_t time, int64_t duration);
  HRESULT GetSampleTime(int64_t* time) override;
  HRESULT GetSampleDuration(int64_t* duration) override;
  HRESULT GetBufferCount(uint32_t* count) override;
  HRESULT GetBufferByIndex(uint32_t index, MediaBuffer** buffer) override;
  HRESULT ConvertToContiguousBuffer(MediaBuffer** buffer) override;

 private:
  ~OneBufferSample() override;
  MemoryBuffer* buffer_;
  int64_t time_;
  int64_t duration_;
};

// A new empty attribute store that answers as a media type too.
MediaType* NewMediaType();

}  // namespace detail
}  // namespace mf
}  // namespace platform
