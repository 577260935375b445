#include "media/core/thread.h"

#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <sched.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace ZiDiv {

// What a thread handle stands for: the thread's suspend count and priority, shared by the thread
// and the record that started it. Whichever of the two lets go last frees it.
struct ThreadGate {
  std::mutex mutex;
  std::condition_variable resumed;
  int suspend_count = 0;
  bool ended = false;
  int priority = kThreadPriorityNormal;
  uint32_t thread_id = 0;
  bool id_published = false;
  std::atomic<int> references{2};
};

namespace thread_detail {

thread_local ThreadGate* t_current_gate = nullptr;

void ReleaseGate(ThreadGate* gate) {
  if (gate->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete gate;
}

// Suspends the thread that owns the gate until its suspend count drops back to zero. With
// publish_id the thread's id is published under the same lock, so that StartThread returns
// only once the new thread is known to be suspended.
void SuspendOnGate(ThreadGate* gate, bool publish_id) {
  std::unique_lock<std::mutex> hold(gate->mutex);
  if (publish_id) {
    gate->thread_id = QueryCurrentThreadId();
    gate->id_published = true;
  }
  ++gate->suspend_count;
  gate->resumed.notify_all();
  gate->resumed.wait(hold, [gate] { return gate->suspend_count == 0; });
}

}  // namespace thread_detail

int InitializeTrackedCriticalSection(TrackedCriticalSection* lock) {
  lock->state.store(0, std::memory_order_relaxed);
  lock->owner.store(0, std::memory_order_relaxed);
  lock->depth = 0;
  lock->copied_name = nullptr;
  std::memset(lock->file_name, 0, sizeof lock->file_name);
  lock->line = 0;
  lock->thread_id = 0;
  return 0;
}

int DeleteTrackedCriticalSection(TrackedCriticalSection*) { return 0; }

namespace thread_detail {

// Waits for a lock another thread holds: marks it as having waiters and sleeps on the word
// until the holder leaves (the classic three-state lock).
void WaitForTrackedLock(TrackedCriticalSection* lock, uint32_t seen) {
  if (seen != 2) seen = lock->state.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&lock->state), FUTEX_WAIT_PRIVATE, 2, nullptr,
            nullptr, 0);
    seen = lock->state.exchange(2, std::memory_order_acquire);
  }
}

void WakeTrackedLockWaiter(TrackedCriticalSection* lock) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&lock->state), FUTEX_WAKE_PRIVATE, 1, nullptr,
          nullptr, 0);
}

void CopyTrackedLockerName(TrackedCriticalSection* lock, const char* file) {
  const size_t length = file != nullptr ? strnlen(file, kTrackedLockFileNameSize - 1) : 0;
  if (length > 0) std::memcpy(lock->file_name, file, length);
  lock->file_name[length] = 0;
  lock->copied_name = file;
}

uint32_t FetchCurrentThreadId() {
  t_thread_id = static_cast<uint32_t>(gettid());
  return t_thread_id;
}

}  // namespace thread_detail

void ThreadEntryProc(ThreadRecord* record, ThreadGate* gate) {
  // The function and its argument were stored before the thread was created; taking them now
  // lets the record go away while the thread runs.
  const LibraryThreadFunction function = record->function;
  void* const argument = record->argument;
  thread_detail::t_current_gate = gate;
  thread_detail::SuspendOnGate(gate, true);
  function(record, argument);
  {
    std::lock_guard<std::mutex> hold(gate->mutex);
    gate->ended = true;
  }
  thread_detail::t_current_gate = nullptr;
  thread_detail::ReleaseGate(gate);
}

int StartThread(ThreadRecord* record, LibraryThreadFunction function, void* argument) {
  record->function = function;
  record->argument = argument;
  record->handle = nullptr;
  ThreadGate* gate = new (std::nothrow) ThreadGate;
  if (gate == nullptr) return -1;
  try {
    std::thread thread(ThreadEntryProc, record, gate);
    thread.detach();
  } catch (const std::system_error&) {
    delete gate;
    return -1;
  }
  std::unique_lock<std::mutex> hold(gate->mutex);
  gate->resumed.wait(hold, [gate] { return gate->id_published; });
  record->thread_id = gate->thread_id;
  record->handle = gate;
  return 0;
}

int CloseThread(ThreadRecord* record) {
  if (record->handle == nullptr) return -1;
  thread_detail::ReleaseGate(record->handle);
  record->handle = nullptr;
  return 0;
}

int IsThreadValid(const ThreadRecord* record) { return record->handle != nullptr ? 1 : 0; }

int ResumeLibraryThread(ThreadRecord* record) {
  ThreadGate* gate = record->handle;
  if (gate == nullptr) return -1;
  std::lock_guard<std::mutex> hold(gate->mutex);
  if (gate->suspend_count == 0) return 0;
  if (--gate->suspend_count == 0) gate->resumed.notify_all();
  return 1;
}

int SuspendCurrentThread() {
  ThreadGate* gate = thread_detail::t_current_gate;
  if (gate == nullptr) return -1;
  thread_detail::SuspendOnGate(gate, false);
  return 0;
}

int SetLibraryThreadPriority(ThreadRecord* record, int level) {
  static constexpr int kPriorities[4] = {kThreadPriorityLowest, kThreadPriorityBelowNormal,
                                         kThreadPriorityNormal, kThreadPriorityHighest};
  if (level < 0 || level > 3 || record->handle == nullptr) return 0;
  std::lock_guard<std::mutex> hold(record->handle->mutex);
  record->handle->priority = kPriorities[level];
  return 0;
}

int GetLibraryThreadPriority(const ThreadRecord* record) {
  if (record->handle == nullptr) return 0;
  std::lock_guard<std::mutex> hold(record->handle->mutex);
  return record->handle->priority;
}

int IsLibraryThreadSuspended(const ThreadRecord* record) {
  if (record->handle == nullptr) return -1;
  std::lock_guard<std::mutex> hold(record->handle->mutex);
  return !record->handle->ended && record->handle->suspend_count > 0 ? 1 : 0;
}

void SleepMilliseconds(int milliseconds) {
  if (milliseconds <= 0) {
    sched_yield();
    return;
  }
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

}  // namespace ZiDiv
