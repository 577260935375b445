/*
 * Supplies the base pieces that filters and pins are built on. Object identity comes first: an
 * object answers through an inner unknown, and its interface tables reach that or an aggregating
 * owner. Threads then meet in two places, a futex lock whose contended half is here and events
 * that share one mutex and one condition variable. The pointer list takes no lock of its own, so
 * threads sharing a list must synchronise around it.
 */
#include "media/framework/framework_base.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZiDiv {

using namespace platform::com;

namespace {

std::atomic<int32_t> live_objects{0};

// Every event of the framework shares one lock and one wake-up, so that a thread can wait for
// any of several events.
std::mutex& EventLock() {
  // Built on first call, so an event used while other globals are still being constructed finds a
  // working lock.
  static std::mutex lock;
  return lock;
}
std::condition_variable& EventWake() {
  static std::condition_variable wake;
  return wake;
}

}  // namespace

int32_t LiveFrameworkObjectCount() { return live_objects.load(); }

// `seen` is what the failed inline exchange found, held or held with sleepers. The thread that
// gets the word here leaves it marked kSleepers even if nobody else waits: it cannot know, and at
// worst the unlock makes one needless wake call.
void D_CCritSec::LockContended(uint32_t seen) {
  // Marks the word as slept on before sleeping, so that the holder's unlock wakes a sleeper.
  if (seen != kSleepers) seen = state_.exchange(kSleepers, std::memory_order_acquire);
  while (seen != kFree) {
    // The kernel sleeps only if the word still equals kSleepers, so an unlock just before this
    // call is not missed. An early or interrupted return does no harm, as the exchange below
    // decides who owns the lock.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, kSleepers, nullptr, nullptr, 0);
    seen = state_.exchange(kSleepers, std::memory_order_acquire);
  }
}

void D_CCritSec::WakeOne() {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

D_CBaseObject::D_CBaseObject(const char* /*name*/) { live_objects.fetch_add(1); }
D_CBaseObject::~D_CBaseObject() { live_objects.fetch_sub(1); }

// No reference is taken on `outer`, so it must stay alive while this object forwards to it. inner_
// is declared before owner_ and is therefore built first.
D_CUnknown::D_CUnknown(const char* name, IUnknown* outer)
    : D_CBaseObject(name), inner_(this), owner_(outer != nullptr ? outer : &inner_) {}

D_CUnknown::~D_CUnknown() = default;

HRESULT D_CUnknown::InnerQueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Hands out the inner table, not owner_, so an aggregating object can reach this object's own
  // methods without being sent back to itself.
  if (iid == IID_IUnknown) {
    *out = &inner_;
    InnerAddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t D_CUnknown::InnerAddRef() { return std::max<uint32_t>(static_cast<uint32_t>(references_.load()), 1u); }

uint32_t D_CUnknown::InnerRelease() {
  // AddRef never raises the count, so every Release takes it further down. It stops at its
  // lowest value: wrapping round to the largest would let later Releases bring it to 0 and
  // destroy an object that its creator still owns and deletes itself.
  int32_t count = references_.load();
  int32_t left = 0;
  // A failed exchange reloads `count`, so the floor test and the subtraction are repeated on the
  // fresh value.
  do {
    if (count == INT32_MIN) return static_cast<uint32_t>(count);
    left = count - 1;
  } while (!references_.compare_exchange_weak(count, left));
  // Reached only from a count of 1. The count starts at 0, so a first Release leaves -1 and passes
  // by.
  if (left == 0) {
    references_.store(1);
    delete this;
    return 0;
  }
  // A count of -1 comes back as 4294967295, so callers cannot read the result as a number of
  // holders.
  return std::max<uint32_t>(static_cast<uint32_t>(left), 1u);
}

D_CEventHandle::D_CEventHandle(bool manual_reset) : manual_(manual_reset) {}

void D_CEventHandle::Set() {
  {
    // Changing the flag under the lock closes the gap between a waiter's last test and its sleep;
    // otherwise the wake-up could fall into it and be lost.
    std::lock_guard<std::mutex> guard(EventLock());
    signalled_ = true;
  }
  // Waiters of different events sleep on the same condition, so waking just one might pick a
  // thread that waits for something else.
  EventWake().notify_all();
}

void D_CEventHandle::Reset() {
  std::lock_guard<std::mutex> guard(EventLock());
  signalled_ = false;
}

bool D_CEventHandle::IsSet() const {
  std::lock_guard<std::mutex> guard(EventLock());
  return signalled_;
}

// Needs EventLock held by the caller: testing and clearing in one locked step is what gives an
// automatic event to a single waiter.
bool D_CEventHandle::TakeLocked() {
  if (!signalled_) return false;
  if (!manual_) signalled_ = false;
  return true;
}

bool D_CEventHandle::Wait(uint32_t timeout_ms) {
  D_CEventHandle* self = this;
  return WaitAny(&self, 1, timeout_ms) == 0;
}

int D_CEventHandle::WaitAny(D_CEventHandle* const* events, int count, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(EventLock());
  // Fixed once, so wake-ups meant for other events do not lengthen the wait. A time-out of 0 acts
  // as a poll.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (int i = 0; i < count; ++i) {
      if (events[i]->TakeLocked()) return i;
    }
    if (timeout_ms == kInfinite) {
      EventWake().wait(lock);
    } else if (EventWake().wait_until(lock, deadline) == std::cv_status::timeout) {
      // An event may be set between the time-out and the lock being taken again, so one last scan
      // keeps it from being reported as missed.
      for (int i = 0; i < count; ++i) {
        if (events[i]->TakeLocked()) return i;
      }
      return -1;
    }
  }
}

D_CPointerList::~D_CPointerList() {
  FreeListNodes();
  while (first_cached_ != nullptr) {
    Node* next = first_cached_->next;
    delete first_cached_;
    first_cached_ = next;
  }
}

D_CPointerList::Position D_CPointerList::AppendToList(void* object) {
  Node* node = first_cached_;
  if (node != nullptr) {
    first_cached_ = node->next;
    --cached_count_;
  } else {
    node = new (std::nothrow) Node;
    if (node == nullptr) return nullptr;
    // Counts heap allocations only; an append served from the cache leaves it unchanged.
    ++nodes_allocated_;
  }
  node->object = object;
  node->next = nullptr;
  node->previous = last_;
  if (last_ != nullptr) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
  return node;
}

// The node must belong to this list, and its position is dead afterwards.
void* D_CPointerList::RemoveFromList(Position node) {
  if (node == nullptr) return nullptr;
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    first_ = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    last_ = node->previous;
  }
  void* object = node->object;
  if (cached_count_ < cache_capacity_) {
    // `next` now links the cache, so a walk that removes entries must fetch Next before removing.
    // With the default capacity of 10 and an empty cache, the eleventh removal in a row deletes
    // its node.
    node->next = first_cached_;
    first_cached_ = node;
    ++cached_count_;
  } else {
    delete node;
  }
  --count_;
  return object;
}

// The objects pointed to are left alone; they belong to the caller.
void D_CPointerList::FreeListNodes() {
  Node* node = first_;
  while (node != nullptr) {
    Node* next = node->next;
    delete node;
    node = next;
  }
  first_ = last_ = nullptr;
  count_ = 0;
}

bool D_CPointerList::Contains(const void* object) const {
  for (Node* node = first_; node != nullptr; node = node->next) {
    if (node->object == object) return true;
  }
  return false;
}

}  // namespace ZiDiv
