#pragma once
// Allocators and media samples: the allocator base with its free list (last freed, first handed
// out), its commit and pending decommit and its wake-ups of waiting callers; the memory
// allocator that carves one block into equal samples; and the sample.
#include <atomic>
#include <cstdint>
#include <semaphore>

#include "media/framework/framework_base.h"
#include "media/framework/media_type.h"

namespace ZiDiv {

namespace ds = platform::dshow;

class D_CBaseAllocator;

class D_CMediaSample : public ds::IMediaSample2 {
 public:
  D_CMediaSample(D_CBaseAllocator* allocator, uint8_t* buffer, int32_t size);
  virtual ~D_CMediaSample();

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override;
  HRESULT GetTime(ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop) override;
  HRESULT SetTime(ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(int32_t sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(int32_t preroll) override;
  int32_t GetActualDataLength() override;
  HRESULT SetActualDataLength(int32_t length) override;
  HRESULT GetMediaType(MediaTypeHolder** type) override;
  HRESULT SetMediaType(MediaTypeHolder* type) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(int32_t discontinuity) override;
  HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;
  HRESULT SetMediaTime(int64_t* start, int64_t* stop) override;
  HRESULT GetProperties(uint32_t size, uint8_t* properties) override;
  HRESULT SetProperties(uint32_t size, const uint8_t* properties) override;

  // The private flag of valid media times.
  static constexpr uint32_t kMediaTimesValid = 0x20;

  uint32_t flags() const { return flags_; }
  int32_t reference_count() const { return references_.load(); }
  // A free sample handed out holds one reference.
  void TakeFirstReference() { references_.store(1, std::memory_order_relaxed); }
  D_CMediaSample* next = nullptr;  // free-list link

 private:
  bool SetFlag(uint32_t flag, int32_t on);
  uint32_t flags_ = 0;
  uint32_t type_specific_flags_ = 0;
  uint8_t* buffer_;
  int32_t actual_length_;
  int32_t buffer_size_;
  D_CBaseAllocator* allocator_;
  ds::REFERENCE_TIME start_ = 0;
  ds::REFERENCE_TIME stop_ = 0;
  int64_t media_start_ = 0;
  int32_t media_stop_difference_ = 0;
  MediaTypeHolder* media_type_ = nullptr;
  uint32_t stream_id_ = 0;
  std::atomic<int32_t> references_{0};
};

class D_CBaseAllocator : public D_CUnknown, public ds::IMemAllocatorCallbackTemp, public D_CCritSec {
 public:
  D_CBaseAllocator(const char* name, IUnknown* outer, HRESULT* status, bool create_semaphore, bool release_callback);
  ~D_CBaseAllocator() override;

  D_FORWARD_UNKNOWN_TO_OWNER
  HRESULT InnerQueryInterface(const IID& iid, void** out) override;

  virtual void OnDecommitComplete() = 0;
  virtual HRESULT AllocateSamples() = 0;

  HRESULT SetProperties(ds::ALLOCATOR_PROPERTIES* request, ds::ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ds::ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(ds::IMediaSample** sample, ds::REFERENCE_TIME* start, ds::REFERENCE_TIME* stop,
                    uint32_t flags) override;
  HRESULT ReleaseBuffer(ds::IMediaSample* sample) override;
  HRESULT SetNotify(ds::IMemAllocatorNotifyCallbackTemp* notify) override;
  HRESULT GetFreeCount(int32_t* count) override;

  ds::IMemAllocator* mem_allocator() { return this; }
  // The allocator's state, read under its lock.
  bool committed() { return Read(committed_); }
  bool decommit_pending() { return Read(decommit_pending_); }
  int32_t free_count() { return Read(free_count_); }
  int32_t made_count() { return Read(made_count_); }
  int32_t waiting_count() { return Read(waiting_); }
  // The allocation granularity alignments must divide.
  static constexpr int32_t kAllocationGranularity = 65536;

 protected:
  template <typename T>
  T Read(const T& field) {
    D_CLockGuard guard(this);
    return field;
  }
  void WakeWaitersLocked();
  void PushFree(D_CMediaSample* sample);
  D_CMediaSample* PopFree();

  D_CMediaSample* free_list_ = nullptr;
  int32_t free_count_ = 0;
  std::counting_semaphore<0x7FFFFFFF>* semaphore_ = nullptr;
  int32_t waiting_ = 0;
  int32_t buffer_count_ = 0;
  int32_t made_count_ = 0;
  int32_t buffer_size_ = 0;
  int32_t alignment_ = 0;
  int32_t prefix_ = 0;
  bool changed_ = false;
  bool committed_ = false;
  bool decommit_pending_ = false;
  ds::IMemAllocatorNotifyCallbackTemp* notify_ = nullptr;
  bool release_callback_ = false;
};

class D_CMemAllocator : public D_CBaseAllocator {
 public:
  D_CMemAllocator(const char* name, IUnknown* outer, HRESULT* status);
  ~D_CMemAllocator() override;

  void OnDecommitComplete() override;
  HRESULT AllocateSamples() override;
  HRESULT SetProperties(ds::ALLOCATOR_PROPERTIES* request, ds::ALLOCATOR_PROPERTIES* actual) override;

  uint8_t* block() const { return block_; }

 protected:
  uint8_t* block_ = nullptr;

 private:
  void FreeSampleMemory();
};

// A memory allocator whose references are counted for real: its last Release deletes it. What
// CoCreateInstance of the memory allocator class and the reader's default allocator hand out.
HRESULT CreateCountedMemAllocator(IUnknown* outer, const IID& iid, void** out);
// Makes the framework's classes known to CoCreateInstance (the memory allocator and the seeking
// pass-through object).
void RegisterFrameworkClasses();

}  // namespace ZiDiv
