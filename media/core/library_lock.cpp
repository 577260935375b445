/*
 * Grants the lock by checking a holder and a fixed array of waiters under a short-lived guard,
 * which is never kept while a thread sleeps. A take that fails records the caller at the tail,
 * sleeps on that entry's event and then checks again from the start. A release doesn't hand over
 * ownership: it signals the head, which removes itself from the queue and takes the lock on its
 * next pass. The first take creates the events and the guard, and a separate creation mutex keeps
 * that apart from their release and from snapshots.
 */
#include "media/core/library_lock.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>

#include "media/core/neighbour_hooks.h"
#include "media/core/thread.h"

namespace ZiDiv {

namespace library_lock_detail {

// A manual-reset event: stays signalled until it is reset.
struct LockEvent {
  std::mutex mutex;
  std::condition_variable signalled_changed;
  bool signalled = false;

  void Set() {
    std::lock_guard<std::mutex> hold(mutex);
    signalled = true;
    signalled_changed.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex);
    signalled = false;
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex);
    // The predicate covers both a spurious wake-up and a Set that came before the wait began.
    signalled_changed.wait(hold, [this] { return signalled; });
  }
};

struct QueueEntry {
  uint32_t thread_id;
  LockEvent* event;
};

struct LockState {
  // Takes not yet given back by the owner; the lock becomes free when this falls from 1 to 0.
  int recursion_count = 0;
  int held = 0;
  uint32_t owner = 0;
  QueueEntry queue[kLibraryLockQueueSize] = {};
  std::atomic<int> events_created{0};  // set last on creation, cleared first on release
  int queue_count = 0;
  TrackedCriticalSection guard;
  LockEvent* events = nullptr;  // the storage of the queue's events
};

LockState g_lock;
// Serialises the creation and release of the events, which happen outside the guard.
std::mutex g_creation_mutex;
LibraryLockHooks g_hooks;
// Consumed by one creation attempt, so the attempt after a forced failure is a normal one.
bool g_fail_creation = false;

constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

void CreateEvents() {
  {
    std::lock_guard<std::mutex> hold(g_creation_mutex);
    // Several first callers can pass the unlocked check together; the ones that come later find
    // the work done here.
    if (g_lock.events_created.load(std::memory_order_acquire) != 0) return;
    LockEvent* events = g_fail_creation ? nullptr : new (std::nothrow) LockEvent[kLibraryLockQueueSize];
    g_fail_creation = false;
    if (events != nullptr) {
      g_lock.events = events;
      for (int i = 0; i < kLibraryLockQueueSize; ++i) g_lock.queue[i].event = &events[i];
      InitializeTrackedCriticalSection(&g_lock.guard);
      // The release store publishes the event pointers and the guard to threads that skip creation
      // after an acquire load.
      g_lock.events_created.store(1, std::memory_order_release);
      return;
    }
  }
  // The fatal exit ends the library, which releases the lock's events under the creation mutex:
  // the mutex is left before.
  NeighbourExitWithErrorText(u"ライブラリロックのイベントの作成に失敗しました");
}

}  // namespace library_lock_detail

void LockLibraryApi() {
  using namespace library_lock_detail;
  if (g_lock.events_created.load(std::memory_order_acquire) == 0) CreateEvents();
  const uint32_t caller = QueryCurrentThreadId();
  for (;;) {
    EnterTrackedCriticalSection(&g_lock.guard, __FILE__, __LINE__);
    bool own = false;
    // A free lock with a non-empty queue is still refused to a newcomer, which keeps it from
    // overtaking a head that was signalled but has not run yet.
    if (g_lock.held != 0) {
      own = g_lock.owner == caller;
    } else if (g_lock.queue_count == 0) {
      own = true;
    } else if (g_lock.queue[0].thread_id == caller) {
      // The head leaves the queue; its event moves to the first free entry.
      LockEvent* head_event = g_lock.queue[0].event;
      const int count = g_lock.queue_count;
      if (count > 1) {
        for (int i = 1; i < count; ++i) g_lock.queue[i - 1] = g_lock.queue[i];
        // Events must stay distinct across entries. With waiters A, B, C on events 0, 1, 2, A's
        // departure leaves B, C on 1, 2 and puts event 0 in entry 2 for the next arrival.
        g_lock.queue[count - 1].event = head_event;
        g_lock.queue[count - 1].thread_id = 0;
      }
      --g_lock.queue_count;
      own = true;
    }
    if (own) {
      ++g_lock.recursion_count;
      g_lock.held = 1;
      g_lock.owner = caller;
      LeaveTrackedCriticalSection(&g_lock.guard);
      return;
    }
    // With all 4096 entries taken the caller has no place in the order and polls until one is
    // free.
    if (g_lock.queue_count == kLibraryLockQueueSize) {
      LeaveTrackedCriticalSection(&g_lock.guard);
      SleepMilliseconds(1);
      continue;
    }
    const int index = g_lock.queue_count;
    g_lock.queue[index].thread_id = caller;
    // Read under the guard, because this thread's entry may shift to a lower index as soon as the
    // guard is left.
    LockEvent* event = g_lock.queue[index].event;
    ++g_lock.queue_count;
    LeaveTrackedCriticalSection(&g_lock.guard);
    if (g_hooks.queued != nullptr) g_hooks.queued(caller, index);
    // A signal sent between leaving the guard and this wait is not lost, since the event stays
    // set.
    event->Wait();
    // Must precede the next pass, which returns the event to the queue: a later waiter finding it
    // still set would wake at once and could queue itself twice.
    event->Reset();
    if (g_hooks.woken != nullptr) g_hooks.woken(caller);
  }
}

void UnlockLibraryApi() {
  using namespace library_lock_detail;
  // Without events the guard is not initialised either, so it must not be entered.
  if (g_lock.events_created.load(std::memory_order_acquire) == 0) return;
  const uint32_t caller = QueryCurrentThreadId();
  EnterTrackedCriticalSection(&g_lock.guard, __FILE__, __LINE__);
  if (g_lock.held == 0 || g_lock.owner != caller) {
    LeaveTrackedCriticalSection(&g_lock.guard);
    assert(!"the library lock was released by a thread that does not own it");
    return;
  }
  LockEvent* wake = nullptr;
  // An inner release, such as 2 to 1, leaves the owner in place and wakes nobody.
  if (g_lock.recursion_count == 1) {
    g_lock.held = 0;
    g_lock.owner = kNoOwner;
    if (g_lock.queue_count > 0) wake = g_lock.queue[0].event;
  }
  --g_lock.recursion_count;
  LeaveTrackedCriticalSection(&g_lock.guard);
  if (wake != nullptr) {
    // Signalled after the guard is left, so the woken thread does not run straight into it.
    wake->Set();
    SleepMilliseconds(0);
  }
}

void ReleaseLibraryLockEvents() {
  using namespace library_lock_detail;
  std::lock_guard<std::mutex> hold(g_creation_mutex);
  if (g_lock.events_created.load(std::memory_order_acquire) == 0) return;
  // Cleared before anything is destroyed, so that a later take goes to creation, which waits for
  // the mutex held here.
  g_lock.events_created.store(0, std::memory_order_release);
  for (QueueEntry& entry : g_lock.queue) entry.event = nullptr;
  delete[] g_lock.events;
  g_lock.events = nullptr;
  DeleteTrackedCriticalSection(&g_lock.guard);
}

LibraryLockState GetLibraryLockState() {
  using namespace library_lock_detail;
  // Keeps the guard from being deleted between the check and its use below.
  std::lock_guard<std::mutex> hold(g_creation_mutex);
  if (g_lock.events_created.load(std::memory_order_acquire) == 0) {
    return {0, g_lock.held, g_lock.owner, g_lock.recursion_count, g_lock.queue_count};
  }
  EnterTrackedCriticalSection(&g_lock.guard, __FILE__, __LINE__);
  LibraryLockState state{1, g_lock.held, g_lock.owner, g_lock.recursion_count,
                         g_lock.queue_count};
  LeaveTrackedCriticalSection(&g_lock.guard);
  return state;
}

void SetLibraryLockHooks(const LibraryLockHooks& hooks) { library_lock_detail::g_hooks = hooks; }

void FailLibraryLockEventCreationForTest(bool fail) { library_lock_detail::g_fail_creation = fail; }

}  // namespace ZiDiv
