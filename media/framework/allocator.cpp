/*
 * Keeps a pool of equal-sized media buffers and lends them out as reference-counted samples. A
 * client sets the layout, commits, then takes samples from a free list; a sample whose count falls
 * to zero is not deleted but goes back to that list, and waiting callers are woken. The base class
 * keeps the counts, the list and the commit state under one lock, while the memory allocator
 * carves the samples out of one block. Decommitting stops new loans at once but completes when the
 * last lent sample is back. A successful commit holds a reference on the allocator until then, so
 * the allocator outlives its loans.
 */
#include "media/framework/allocator.h"

#include "media/framework/pos_passthru.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZiDiv {

using namespace platform::com;
using namespace platform::dshow;

namespace {

using Props = AM_SAMPLE2_PROPERTIES;
// Where each field of the sample-properties record ends: present when the size covers it whole.
constexpr uint32_t EndOf(size_t offset, size_t size) { return static_cast<uint32_t>(offset + size); }
// The ends rise in record order, so one size comparison tells whether a field and those before it
// are there. A 20-byte record reaches past lActual, which ends at 16, but not to the end of tStart
// at 24, so the start time counts as absent.
constexpr uint32_t kTypeSpecificEnd = EndOf(offsetof(Props, dwTypeSpecificFlags), sizeof(uint32_t));
constexpr uint32_t kSampleFlagsEnd = EndOf(offsetof(Props, dwSampleFlags), sizeof(uint32_t));
constexpr uint32_t kActualEnd = EndOf(offsetof(Props, lActual), sizeof(int32_t));
constexpr uint32_t kStartEnd = EndOf(offsetof(Props, tStart), sizeof(REFERENCE_TIME));
constexpr uint32_t kStopEnd = EndOf(offsetof(Props, tStop), sizeof(REFERENCE_TIME));
constexpr uint32_t kStreamIdEnd = EndOf(offsetof(Props, dwStreamId), sizeof(uint32_t));
constexpr uint32_t kMediaTypeEnd = EndOf(offsetof(Props, pMediaType), sizeof(void*));
constexpr uint32_t kBufferEnd = EndOf(offsetof(Props, pbBuffer), sizeof(void*));
constexpr uint32_t kBufferSizeEnd = EndOf(offsetof(Props, cbBuffer), sizeof(int32_t));
constexpr uint32_t kRecordSize = sizeof(Props);
// Sample flags a properties record may set.
constexpr uint32_t kSettableFlags = 0x1DF;

}  // namespace

// ---- Sample ----

D_CMediaSample::D_CMediaSample(D_CBaseAllocator* allocator, uint8_t* buffer, int32_t size)
    : buffer_(buffer), actual_length_(size), buffer_size_(size), allocator_(allocator) {}

D_CMediaSample::~D_CMediaSample() {
  if (media_type_ != nullptr) DeleteTaskMediaType(media_type_);
}

HRESULT D_CMediaSample::QueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMediaSample || iid == IID_IMediaSample2 || iid == IID_IUnknown) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t D_CMediaSample::AddRef() { return static_cast<uint32_t>(references_.fetch_add(1) + 1); }

// Dropping the last reference recycles the sample instead of deleting it. ReleaseBuffer can end a
// pending decommit and with it the allocator and this sample, so no member may be touched after
// that call; hence the constant return value.
uint32_t D_CMediaSample::Release() {
  // The only holder gives the sample back by a plain store: no other thread can count it now.
  if (references_.load(std::memory_order_acquire) == 1) {
    // Relaxed order is enough because ReleaseBuffer then pushes the sample under the allocator's
    // lock, and the next taker pops it under the same lock.
    references_.store(0, std::memory_order_relaxed);
  } else {
    const int32_t left = references_.fetch_sub(1) - 1;
    if (left != 0) return static_cast<uint32_t>(left);
  }
  if ((flags_ & AM_SAMPLE_TYPECHANGED) != 0) SetMediaType(nullptr);
  // Clearing the flags also makes the stream and media times invalid for the next holder. The data
  // length is not reset: it keeps the last holder's value until someone sets it.
  flags_ = 0;
  type_specific_flags_ = 0;
  stream_id_ = 0;
  allocator_->ReleaseBuffer(this);
  return 0;
}

HRESULT D_CMediaSample::GetPointer(uint8_t** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

int32_t D_CMediaSample::GetSize() { return buffer_size_; }

// Both pointers must be valid. With a start but no stop, the stop is made up as one unit later: a
// start of 500 gives 500 and 501, with a success code that differs from S_OK.
HRESULT D_CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if ((flags_ & AM_SAMPLE_STOPVALID) != 0) {
    *start = start_;
    *stop = stop_;
    return S_OK;
  }
  if ((flags_ & AM_SAMPLE_TIMEVALID) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  *stop = start_ + 1;
  return VFW_S_NO_STOP_TIME;
}

HRESULT D_CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr) {
    flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
  } else if (stop != nullptr) {
    start_ = *start;
    stop_ = *stop;
    flags_ |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  } else {
    start_ = *start;
    // The stop flag must go here, or GetTime would pair the new start with a stop left from an
    // earlier call.
    flags_ = (flags_ | AM_SAMPLE_TIMEVALID) & ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

bool D_CMediaSample::SetFlag(uint32_t flag, int32_t on) {
  if (on != 0) {
    flags_ |= flag;
  } else {
    flags_ &= ~flag;
  }
  return true;
}

HRESULT D_CMediaSample::IsSyncPoint() { return (flags_ & AM_SAMPLE_SPLICEPOINT) != 0 ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetSyncPoint(int32_t sync) { return SetFlag(AM_SAMPLE_SPLICEPOINT, sync), S_OK; }
HRESULT D_CMediaSample::IsPreroll() { return (flags_ & AM_SAMPLE_PREROLL) != 0 ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetPreroll(int32_t preroll) { return SetFlag(AM_SAMPLE_PREROLL, preroll), S_OK; }
HRESULT D_CMediaSample::IsDiscontinuity() { return (flags_ & AM_SAMPLE_DATADISCONTINUITY) != 0 ? S_OK : S_FALSE; }
HRESULT D_CMediaSample::SetDiscontinuity(int32_t discontinuity) {
  return SetFlag(AM_SAMPLE_DATADISCONTINUITY, discontinuity), S_OK;
}

int32_t D_CMediaSample::GetActualDataLength() { return actual_length_; }

HRESULT D_CMediaSample::SetActualDataLength(int32_t length) {
  if (length > buffer_size_) return VFW_E_BUFFER_OVERFLOW;
  actual_length_ = length;
  return S_OK;
}

// The caller receives its own copy and has to free it. S_FALSE with a null type means that the
// sample carries no type change.
HRESULT D_CMediaSample::GetMediaType(MediaTypeHolder** type) {
  if (type == nullptr) return E_POINTER;
  if (media_type_ == nullptr) {
    *type = nullptr;
    return S_FALSE;
  }
  *type = CloneMediaTypeToTask(media_type_);
  return *type == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Keeps AM_SAMPLE_TYPECHANGED set exactly when a type is held. If the copy fails, the old type is
// gone as well and the flag is cleared to match.
HRESULT D_CMediaSample::SetMediaType(MediaTypeHolder* type) {
  // The copy is made before the held type goes, so that the held type itself may be given.
  MediaTypeHolder* copy = nullptr;
  if (type != nullptr) copy = CloneMediaTypeToTask(type);
  if (media_type_ != nullptr) DeleteTaskMediaType(media_type_);
  media_type_ = copy;
  if (type == nullptr) {
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
    return S_OK;
  }
  if (copy == nullptr) {
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
    return E_OUTOFMEMORY;
  }
  flags_ |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

HRESULT D_CMediaSample::GetMediaTime(int64_t* start, int64_t* stop) {
  if ((flags_ & kMediaTimesValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *stop = media_start_ + media_stop_difference_;
  return S_OK;
}

HRESULT D_CMediaSample::SetMediaTime(int64_t* start, int64_t* stop) {
  if (start == nullptr) {
    flags_ &= ~kMediaTimesValid;
    return S_OK;
  }
  // A start needs its stop.
  if (stop == nullptr) return E_POINTER;
  media_start_ = *start;
  // The stop is stored as a signed 32-bit distance from the start, so the span must fit in 31
  // bits. The unsigned subtraction works on the low halves: 5,000,000,000 to 5,000,000,100 stores
  // 100, and GetMediaTime adds it back to the full 64-bit start.
  media_stop_difference_ = static_cast<int32_t>(static_cast<uint32_t>(*stop) - static_cast<uint32_t>(*start));
  flags_ |= kMediaTimesValid;
  return S_OK;
}

HRESULT D_CMediaSample::GetProperties(uint32_t size, uint8_t* out) {
  if (size == 0) return S_OK;
  if (out == nullptr) return E_POINTER;
  const auto fill = [this](Props* p, uint32_t data_size) {
    p->cbData = data_size;
    p->dwTypeSpecificFlags = type_specific_flags_;
    // The media-time bit is internal bookkeeping in the same word and is hidden from callers.
    p->dwSampleFlags = flags_ & ~kMediaTimesValid;
    p->lActual = actual_length_;
    p->tStart = start_;
    p->tStop = stop_;
    p->dwStreamId = stream_id_;
    // The pointer is lent, not copied as in GetMediaType: the caller must not free it, and it ends
    // when the type is replaced or the sample goes back.
    p->pMediaType = (flags_ & AM_SAMPLE_TYPECHANGED) != 0 ? media_type_ : nullptr;
    p->pbBuffer = buffer_;
    p->cbBuffer = buffer_size_;
  };
  // The whole record into an aligned place, as every receiving pin asks for it, is written field
  // by field; a part of it is cut from a whole record.
  if (size >= kRecordSize && reinterpret_cast<uintptr_t>(out) % alignof(Props) == 0) {
    fill(reinterpret_cast<Props*>(out), kRecordSize);
    return S_OK;
  }
  Props p{};
  // cbData reports how many bytes are valid. A size of 12 copies cbData and the two flag words and
  // nothing after them.
  fill(&p, size < kRecordSize ? size : kRecordSize);
  std::memcpy(out, &p, p.cbData);
  return S_OK;
}

// Takes over the fields that the record covers whole. The checks and the type copy come before the
// first store, so a refused record leaves the sample unchanged.
HRESULT D_CMediaSample::SetProperties(uint32_t size, const uint8_t* record) {
  if (size < sizeof(uint32_t)) return S_OK;
  if (record == nullptr) return E_POINTER;
  // The record says how much of it there is: the size given is cut to that first, so a caller's
  // larger size over a whole record is taken as the record.
  uint32_t data_size = 0;
  std::memcpy(&data_size, record, sizeof(data_size));
  if (data_size < size) size = data_size;
  if (size > kRecordSize || data_size > kRecordSize) return E_INVALIDARG;
  Props p{};
  std::memcpy(&p, record, size);
  const bool has_flags = size >= kSampleFlagsEnd;
  if (has_flags) {
    if ((p.dwSampleFlags & ~kSettableFlags) != 0) return E_INVALIDARG;
    // Times may be newly declared valid only by a record that brings both of them. A 24-byte
    // record ends before tStop, so it is refused unless the sample already has a valid time.
    if ((p.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0 && (flags_ & AM_SAMPLE_TIMEVALID) == 0 && size < kStopEnd) {
      return E_INVALIDARG;
    }
  }
  // The buffer belongs to the allocator's block and cannot be swapped: a record may name the
  // sample's own buffer or null.
  if (size >= kBufferEnd && p.pbBuffer != nullptr && p.pbBuffer != buffer_) return E_INVALIDARG;
  if (size >= kBufferSizeEnd) {
    if (p.cbBuffer != 0 && p.cbBuffer != buffer_size_) return E_INVALIDARG;
    if (p.cbBuffer < p.lActual) return E_INVALIDARG;
  }
  MediaTypeHolder* copy = nullptr;
  const bool new_type = size >= kMediaTypeEnd && has_flags && (p.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
  if (new_type) {
    if (p.pMediaType == nullptr) return E_POINTER;
    copy = CloneMediaTypeToTask(p.pMediaType);
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  // Nothing can fail from here on.
  if (size >= kStreamIdEnd) stream_id_ = p.dwStreamId;
  if (has_flags) {
    // The media-time bit is not part of the record, so it is carried over from the current flags.
    flags_ = (flags_ & kMediaTimesValid) | p.dwSampleFlags;
    type_specific_flags_ = p.dwTypeSpecificFlags;
  } else if (size >= kTypeSpecificEnd) {
    type_specific_flags_ = p.dwTypeSpecificFlags;
  }
  if (size >= kActualEnd) actual_length_ = p.lActual;
  if (size >= kStopEnd) stop_ = p.tStop;
  if (size >= kStartEnd) start_ = p.tStart;
  if (new_type) {
    DeleteTaskMediaType(media_type_);
    media_type_ = copy;
  }
  // The flag follows the held type, not the record: a record without the type flag leaves an
  // earlier type in place, and its flag is set again here.
  if (media_type_ != nullptr) {
    flags_ |= AM_SAMPLE_TYPECHANGED;
  } else {
    flags_ &= ~AM_SAMPLE_TYPECHANGED;
  }
  return S_OK;
}

// ---- Allocator base ----

D_CBaseAllocator::D_CBaseAllocator(const char* name, IUnknown* outer, HRESULT* status, bool create_semaphore,
                                   bool release_callback)
    : D_CUnknown(name, outer), release_callback_(release_callback) {
  // The semaphore starts at 0 because it counts wake-ups for waiting callers, not free samples.
  if (create_semaphore) {
    semaphore_ = new (std::nothrow) std::counting_semaphore<0x7FFFFFFF>(0);
    if (semaphore_ == nullptr && status != nullptr) *status = E_OUTOFMEMORY;
  }
}

D_CBaseAllocator::~D_CBaseAllocator() {
  delete semaphore_;
  if (notify_ != nullptr) notify_->Release();
}

HRESULT D_CBaseAllocator::InnerQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IMemAllocator || (release_callback_ && iid == IID_IMemAllocatorCallbackTemp)) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<IMemAllocatorCallbackTemp*>(this);
    AddRef();
    return S_OK;
  }
  return D_CUnknown::InnerQueryInterface(iid, out);
}

// Records a layout for the next Commit to build; no memory is allocated here. It is refused while
// committed or while samples are out, since those still use the old layout. The actual values are
// zeroed before the checks, so a refusal returns zeros.
HRESULT D_CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (actual == nullptr || request == nullptr) return E_POINTER;
  D_CLockGuard guard(this);
  *actual = ALLOCATOR_PROPERTIES{};
  const int32_t align = request->cbAlign;
  // The alignment must divide the allocation granularity.
  if (align <= 0 || kAllocationGranularity % align != 0) return VFW_E_BADALIGN;
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (free_count_ < made_count_) return VFW_E_BUFFERS_OUTSTANDING;
  // Prefix and buffer are rounded up together, and the padding is given to the buffer. With 1,000
  // bytes, prefix 4 and alignment 16, the total 1,004 leaves 12 over, grows to 1,008, and the
  // buffer becomes 1,004 bytes.
  int64_t total = static_cast<int64_t>(request->cbBuffer) + request->cbPrefix;
  const int64_t rest = total % align;
  if (rest != 0) total += align - rest;
  // A layout whose aligned size leaves 32 bits cannot be carved; AllocateSamples refuses it.
  buffer_size_ = static_cast<int32_t>(total - request->cbPrefix);
  if (total - request->cbPrefix > INT32_MAX) buffer_size_ = -1;
  buffer_count_ = request->cBuffers;
  alignment_ = align;
  prefix_ = request->cbPrefix;
  actual->cbBuffer = buffer_size_;
  actual->cBuffers = buffer_count_;
  actual->cbAlign = alignment_;
  actual->cbPrefix = prefix_;
  changed_ = true;
  return S_OK;
}

HRESULT D_CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  D_CLockGuard guard(this);
  props->cBuffers = buffer_count_;
  props->cbBuffer = buffer_size_;
  props->cbAlign = alignment_;
  props->cbPrefix = prefix_;
  return S_OK;
}

HRESULT D_CBaseAllocator::Commit() {
  D_CLockGuard guard(this);
  if (committed_) return S_OK;
  committed_ = true;
  // Samples of the previous commit are still out, so their memory and the reference taken then are
  // still held. Cancelling the decommit is enough; allocating or adding a reference again would
  // upset the balance.
  if (decommit_pending_) {
    decommit_pending_ = false;
    return S_OK;
  }
  // AllocateSamples takes the same lock again, so the lock has to be recursive.
  const HRESULT result = AllocateSamples();
  if (Failed(result)) {
    committed_ = false;
    return result;
  }
  static_cast<IMemAllocator*>(this)->AddRef();
  return S_OK;
}

// The caller must hold the lock. It wakes all registered waiters and sets the count to zero; those
// that find no sample register again. With three waiting and one sample returned, one takes it and
// two go back to waiting.
void D_CBaseAllocator::WakeWaitersLocked() {
  if (waiting_ != 0) {
    if (semaphore_ != nullptr) semaphore_->release(waiting_);
    waiting_ = 0;
  }
}

HRESULT D_CBaseAllocator::Decommit() {
  bool release = false;
  {
    D_CLockGuard guard(this);
    if (!committed_ && !decommit_pending_) return S_OK;
    committed_ = false;
    // Samples are still out, so ReleaseBuffer finishes the decommit when the last one returns.
    if (free_count_ < made_count_) {
      decommit_pending_ = true;
    } else {
      decommit_pending_ = false;
      OnDecommitComplete();
      release = true;
    }
    // Waiters must wake even though no sample came back: they then see committed_ false and leave
    // GetBuffer with an error.
    WakeWaitersLocked();
  }
  // Given up outside the guarded block, because this may be the last reference and the lock is
  // destroyed with the object.
  if (release) static_cast<IMemAllocator*>(this)->Release();
  return S_OK;
}

// The list is a stack linked through the samples themselves, so the sample returned last is lent
// first. The caller must hold the lock while others can reach the allocator.
void D_CBaseAllocator::PushFree(D_CMediaSample* sample) {
  sample->next = free_list_;
  free_list_ = sample;
  ++free_count_;
}

D_CMediaSample* D_CBaseAllocator::PopFree() {
  D_CMediaSample* sample = free_list_;
  if (sample != nullptr) {
    free_list_ = sample->next;
    sample->next = nullptr;
    --free_count_;
  }
  return sample;
}

HRESULT D_CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* /*start*/, REFERENCE_TIME* /*stop*/,
                                    uint32_t flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  // Being woken does not promise a sample, as another caller may have taken it, so each pass
  // checks the commit state and the list afresh.
  for (;;) {
    D_CMediaSample* taken = nullptr;
    {
      D_CLockGuard guard(this);
      if (!committed_) return VFW_E_NOT_COMMITTED;
      taken = PopFree();
      // Registered under the same lock as the failed pop. A sample returned before acquire is
      // reached has then already raised the semaphore, and the wake-up is not lost.
      if (taken == nullptr) ++waiting_;
    }
    if (taken != nullptr) {
      taken->TakeFirstReference();
      *sample = taken;
      return S_OK;
    }
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    semaphore_->acquire();
  }
}

// The sample must come from this allocator, since it is cast to the concrete class without a
// check.
HRESULT D_CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  bool release = false;
  {
    D_CLockGuard guard(this);
    PushFree(static_cast<D_CMediaSample*>(sample));
    if (waiting_ != 0) WakeWaitersLocked();
    if (decommit_pending_ && free_count_ == made_count_) {
      OnDecommitComplete();
      decommit_pending_ = false;
      release = true;
    }
  }
  // The notification comes before the reference is dropped, because that drop may destroy the
  // allocator and notify_ with it.
  if (notify_ != nullptr) notify_->NotifyRelease();
  if (release) static_cast<IMemAllocator*>(this)->Release();
  return S_OK;
}

HRESULT D_CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
  D_CLockGuard guard(this);
  // The new reference is taken first, so that setting the same object again cannot destroy it in
  // between.
  if (notify != nullptr) notify->AddRef();
  if (notify_ != nullptr) notify_->Release();
  notify_ = notify;
  return S_OK;
}

HRESULT D_CBaseAllocator::GetFreeCount(int32_t* count) {
  if (count == nullptr) return E_POINTER;
  D_CLockGuard guard(this);
  *count = buffer_count_ - made_count_ + free_count_;
  return S_OK;
}

// ---- Memory allocator ----

D_CMemAllocator::D_CMemAllocator(const char* name, IUnknown* outer, HRESULT* status)
    : D_CBaseAllocator(name, outer, status, true, true) {}

// Deletes the samples on the free list. The reference held by a commit means that an ordinary last
// release comes after the lent samples have returned.
D_CMemAllocator::~D_CMemAllocator() {
  Decommit();
  FreeSampleMemory();
}

// Nothing is freed on decommit: the block and samples stay for the next Commit, which reuses them
// if the layout is unchanged.
void D_CMemAllocator::OnDecommitComplete() {}

HRESULT D_CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  return D_CBaseAllocator::SetProperties(request, actual);
}

HRESULT D_CMemAllocator::AllocateSamples() {
  D_CLockGuard guard(this);
  if (buffer_count_ <= 0 || buffer_size_ <= 0 || alignment_ <= 0) return VFW_E_SIZENOTSET;
  if (!changed_) return S_OK;
  if (block_ != nullptr) FreeSampleMemory();
  int64_t aligned = static_cast<int64_t>(buffer_size_) + prefix_;
  if (alignment_ > 1 && aligned % alignment_ != 0) aligned += alignment_ - aligned % alignment_;
  // The samples lie side by side in one block whose size is held in 32 bits: a layout that does
  // not fit would wrap and lay samples over each other.
  const int64_t total = aligned * buffer_count_;
  if (aligned <= 0 || total > UINT32_MAX) return E_OUTOFMEMORY;
  const size_t page = 4096;
  const size_t base_align = static_cast<size_t>(alignment_) > page ? static_cast<size_t>(alignment_) : page;
  // aligned_alloc wants a size that is a multiple of the alignment: five strides of 1,008 make
  // 5,040 bytes, rounded up to 8,192 for a 4,096-byte base.
  const size_t bytes = (static_cast<size_t>(total) + base_align - 1) / base_align * base_align;
  block_ = static_cast<uint8_t*>(std::aligned_alloc(base_align, bytes));
  if (block_ == nullptr) return E_OUTOFMEMORY;
  while (made_count_ < buffer_count_) {
    // The stride boundary falls on the start of the prefix, and the buffer follows it. With stride
    // 1,008 and prefix 4, the third sample's buffer starts at 2 * 1,008 + 4 = 2,020.
    uint8_t* buffer = block_ + static_cast<size_t>(made_count_) * static_cast<size_t>(aligned) + prefix_;
    auto* sample = new (std::nothrow) D_CMediaSample(this, buffer, buffer_size_);
    // changed_ is still true here, so the next Commit frees the samples made so far and starts
    // over.
    if (sample == nullptr) return E_OUTOFMEMORY;
    PushFree(sample);
    ++made_count_;
  }
  changed_ = false;
  return S_OK;
}

// Reaches samples through the free list alone, so they must all be back before the block goes.
void D_CMemAllocator::FreeSampleMemory() {
  while (D_CMediaSample* sample = PopFree()) delete sample;
  made_count_ = 0;
  std::free(block_);
  block_ = nullptr;
}

// ---- Counted allocator ----

namespace {

// An outer object that counts real references to the memory allocator it aggregates.
class CountedAllocator final : public IUnknown {
 public:
  // The allocator gets this object as its outer and writes a construction failure into status_.
  // That member is declared before allocator_ for this reason: initialised later, it would
  // overwrite the error with S_OK.
  CountedAllocator() : allocator_("Counted allocator", this, &status_) {}
  HRESULT status() const { return status_; }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // IUnknown must be answered here, so that the aggregate has a single identity; other
    // interfaces come from the inner allocator.
    if (iid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return allocator_.InnerQueryInterface(iid, out);
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(references_.fetch_add(1) + 1); }
  uint32_t Release() override {
    const int32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
  }

 private:
  ~CountedAllocator() = default;
  HRESULT status_ = S_OK;
  std::atomic<int32_t> references_{1};
  D_CMemAllocator allocator_;
};

}  // namespace

// The outer object passed in is ignored, as the object made here is its own outer.
HRESULT CreateCountedMemAllocator(IUnknown* /*outer*/, const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* made = new (std::nothrow) CountedAllocator;
  if (made == nullptr) return E_OUTOFMEMORY;
  HRESULT result = made->status();
  // If this fails, the creation reference is the only one, and the Release below destroys the
  // object while the output stays null.
  if (Succeeded(result)) result = made->QueryInterface(iid, out);
  made->Release();  // the creation reference; the interface handed out keeps it alive
  return result;
}

void RegisterFrameworkClasses() {
  RegisterComClass(CLSID_MemoryAllocator, CreateCountedMemAllocator);
  RegisterComClass(CLSID_SeekingPassThru, CreateSeekingPassThruObject);
}

}  // namespace ZiDiv
