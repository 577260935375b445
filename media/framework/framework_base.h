#pragma once
// The foundation of the media layer's filter framework: the count of live framework objects,
// the inner (non-delegating) unknown with its owner, the re-entrant lock and its guard, event
// handles, and the pointer list with its cache of spare nodes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <sys/single_threaded.h>

#include "platform/com/dshow_api.h"

namespace ZiDiv {

using platform::com::HRESULT;
using platform::com::IID;
using platform::com::IUnknown;

// Framework objects alive now.
int32_t LiveFrameworkObjectCount();

class D_INonDelegatingUnknown {
 public:
  virtual HRESULT InnerQueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t InnerAddRef() = 0;
  virtual uint32_t InnerRelease() = 0;

 protected:
  ~D_INonDelegatingUnknown() = default;
};

class D_CBaseObject {
 public:
  explicit D_CBaseObject(const char* name);
  ~D_CBaseObject();
  D_CBaseObject(const D_CBaseObject&) = delete;
  D_CBaseObject& operator=(const D_CBaseObject&) = delete;
};

// An object whose interface tables all forward to its owner: the aggregating object given at
// construction, or its own inner unknown. InnerAddRef never raises the count, so AddRef and
// Release never destroy a framework object: its creator deletes it explicitly.
class D_CUnknown : public D_INonDelegatingUnknown, public D_CBaseObject {
 public:
  D_CUnknown(const char* name, IUnknown* outer);
  virtual ~D_CUnknown();

  HRESULT InnerQueryInterface(const IID& iid, void** out) override;
  uint32_t InnerAddRef() override;
  uint32_t InnerRelease() override;

  IUnknown* owner() const { return owner_; }
  IUnknown* inner_unknown() { return &inner_; }
  int32_t reference_count() const { return references_.load(); }

 private:
  class InnerTable final : public IUnknown {
   public:
    explicit InnerTable(D_CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return self_->InnerQueryInterface(iid, out); }
    uint32_t AddRef() override { return self_->InnerAddRef(); }
    uint32_t Release() override { return self_->InnerRelease(); }

   private:
    D_CUnknown* self_;
  };
  InnerTable inner_;
  IUnknown* owner_;

 protected:
  std::atomic<int32_t> references_{0};
};

// The three unknown slots of every interface table of a framework object: forwarded to the owner.
#define D_FORWARD_UNKNOWN_TO_OWNER                                                                      \
  HRESULT QueryInterface(const IID& iid, void** out) override { return owner()->QueryInterface(iid, out); } \
  uint32_t AddRef() override { return owner()->AddRef(); }                                              \
  uint32_t Release() override { return owner()->Release(); }

// A lock the holding thread may enter again: a word of three states (free, held, held with
// sleepers) taken by one compare-and-swap inline and slept on through the kernel's futex only
// when contended, with its holder and depth beside it. A thread is known by the address of its
// own thread-local mark, which only that thread can find stored as the holder; entering again
// takes no atomic instruction. While the process has only ever had one thread no other can take
// or wait on the word (a second thread only starts from this one), so it is set and cleared by
// plain stores, as the C library does for its own mutexes.
class D_CCritSec {
 public:
  D_CCritSec() = default;
  D_CCritSec(const D_CCritSec&) = delete;
  D_CCritSec& operator=(const D_CCritSec&) = delete;
  void Lock() {
    const void* self = ThreadMark();
    if (holder_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return;
    }
    uint32_t expected = kFree;
    if (__libc_single_threaded != 0 && state_.load(std::memory_order_relaxed) == kFree) {
      state_.store(kHeld, std::memory_order_relaxed);
    } else if (!state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      LockContended(expected);
    }
    holder_.store(self, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Unlock() {
    if (--depth_ != 0) return;
    holder_.store(nullptr, std::memory_order_relaxed);
    if (__libc_single_threaded != 0 && state_.load(std::memory_order_relaxed) == kHeld) {
      state_.store(kFree, std::memory_order_relaxed);
      return;
    }
    if (state_.exchange(kFree, std::memory_order_release) == kSleepers) WakeOne();
  }

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kSleepers = 2;
  static const void* ThreadMark() {
    static thread_local char mark;
    return &mark;
  }
  // The slow paths: sleeping until the word is free, and waking one sleeper.
  void LockContended(uint32_t seen);
  void WakeOne();
  std::atomic<uint32_t> state_{kFree};
  std::atomic<const void*> holder_{nullptr};
  uint32_t depth_ = 0;
};

class D_CLockGuard {
 public:
  explicit D_CLockGuard(D_CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~D_CLockGuard() { lock_->Unlock(); }
  D_CLockGuard(const D_CLockGuard&) = delete;
  D_CLockGuard& operator=(const D_CLockGuard&) = delete;

 private:
  D_CCritSec* lock_;
};

// An event: manual reset (stays set until reset) or automatic (one waiter takes it).
class D_CEventHandle {
 public:
  explicit D_CEventHandle(bool manual_reset);
  D_CEventHandle(const D_CEventHandle&) = delete;
  D_CEventHandle& operator=(const D_CEventHandle&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to `timeout_ms` (kInfinite: no limit); true when the event came.
  bool Wait(uint32_t timeout_ms);

  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  // Waits for any of `count` events (the first set one in array order wins); its index, or -1
  // after the time-out.
  static int WaitAny(D_CEventHandle* const* events, int count, uint32_t timeout_ms);

 private:
  bool TakeLocked();
  const bool manual_;
  bool signalled_ = false;
};

// A doubly linked list of object pointers that keeps up to a number of spare nodes for reuse.
class D_CPointerList {
 public:
  struct Node {
    Node* previous;
    Node* next;
    void* object;
  };
  using Position = Node*;

  explicit D_CPointerList(int32_t cache_capacity = 10) : cache_capacity_(cache_capacity) {}
  ~D_CPointerList();
  D_CPointerList(const D_CPointerList&) = delete;
  D_CPointerList& operator=(const D_CPointerList&) = delete;

  // The new entry's position, or null (list unchanged) when no node can be had.
  Position AppendToList(void* object);
  // The entry's object, or null for a null position.
  void* RemoveFromList(Position position);
  // Frees every node of the list (not the cached ones) and empties it.
  void FreeListNodes();
  Position First() const { return first_; }
  static Position Next(Position position) { return position->next; }
  static void* ObjectAt(Position position) { return position->object; }
  bool Contains(const void* object) const;
  int32_t count() const { return count_; }
  int32_t cached_count() const { return cached_count_; }
  // Nodes this list has allocated since it was made.
  int64_t nodes_allocated() const { return nodes_allocated_; }

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
  int32_t count_ = 0;
  int32_t cache_capacity_;
  int32_t cached_count_ = 0;
  Node* first_cached_ = nullptr;
  int64_t nodes_allocated_ = 0;
};

}  // namespace ZiDiv
