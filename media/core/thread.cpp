#include "media/core/thread.h"

#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "media/core/win_api_table.h"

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
  pthread_t native{};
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
  EnsureWinApiTable();
  lock->state.store(0, std::memory_order_relaxed);
  lock->owner.store(0, std::memory_order_relaxed);
  lock->depth = 0;
  lock->copied_name = nullptr;
  std::memset(lock->file_name, 0, sizeof lock->file_name);
  lock->line = 0;
  lock->thread_id = 0;
  lock->order_class = 0;
  return 0;
}

int DeleteTrackedCriticalSection(TrackedCriticalSection*) {
  // The lock owns no system object: deleting it only needs the table the other operations use.
  EnsureWinApiTable();
  return 0;
}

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

// ---- lock-order check ----

// after[a] has bit b set once a lock of class b was taken while one of class a was held.
std::atomic<uint64_t> g_order_after[kLockOrderClassCount];
std::atomic<const char*> g_order_names[kLockOrderClassCount];

void DefaultLockOrderReport(const char* held, const char* taken) {
  std::fprintf(stderr, "lock order inverted: %s taken while holding %s, the reverse of an order seen before\n",
               taken, held);
  std::abort();
}
std::atomic<LockOrderReport> g_order_report{DefaultLockOrderReport};

// The classes the thread holds, in the order taken; deeper nesting than this is not checked.
constexpr int kHeldClassLimit = 16;
thread_local int t_held_classes[kHeldClassLimit];
thread_local int t_held_count = 0;

const char* OrderClassName(int order_class) {
  const char* name = g_order_names[order_class].load(std::memory_order_relaxed);
  return name != nullptr ? name : "a lock";
}

void NoteLockOrderTaking(int order_class) {
  if (order_class <= 0 || order_class >= kLockOrderClassCount) return;
  const uint64_t bit = uint64_t{1} << order_class;
  for (int i = 0; i < t_held_count && i < kHeldClassLimit; ++i) {
    const int held = t_held_classes[i];
    if (held == order_class) continue;
    if ((g_order_after[order_class].load(std::memory_order_relaxed) & (uint64_t{1} << held)) != 0) {
      g_order_report.load()(OrderClassName(held), OrderClassName(order_class));
    }
    g_order_after[held].fetch_or(bit, std::memory_order_relaxed);
  }
  if (t_held_count < kHeldClassLimit) t_held_classes[t_held_count] = order_class;
  ++t_held_count;
}

void NoteLockOrderLeft(int order_class) {
  if (order_class <= 0 || order_class >= kLockOrderClassCount || t_held_count == 0) return;
  // Beyond the limit only the count is kept; that deep, locks are taken to be left in order.
  if (t_held_count > kHeldClassLimit) {
    --t_held_count;
    return;
  }
  // Locks need not be left in the reverse order of taking: the latest entry of the class goes.
  for (int i = t_held_count - 1; i >= 0; --i) {
    if (t_held_classes[i] != order_class) continue;
    for (int j = i; j + 1 < t_held_count; ++j) t_held_classes[j] = t_held_classes[j + 1];
    --t_held_count;
    return;
  }
}

uint32_t FetchCurrentThreadId() {
  t_thread_id = static_cast<uint32_t>(gettid());
  return t_thread_id;
}

}  // namespace thread_detail

void SetTrackedLockOrderClass(TrackedCriticalSection* lock, int order_class, const char* name) {
  if (order_class < 0 || order_class >= kLockOrderClassCount) order_class = 0;
  lock->order_class = order_class;
  if (order_class != 0 && name != nullptr) {
    thread_detail::g_order_names[order_class].store(name, std::memory_order_relaxed);
  }
}

LockOrderReport SetLockOrderReport(LockOrderReport report) {
  return thread_detail::g_order_report.exchange(report != nullptr ? report
                                                                  : thread_detail::DefaultLockOrderReport);
}

void ForgetLockOrder() {
  for (std::atomic<uint64_t>& after : thread_detail::g_order_after) after.store(0);
}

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
  EnsureWinApiTable();
  record->function = function;
  record->argument = argument;
  record->handle = nullptr;
  ThreadGate* gate = new (std::nothrow) ThreadGate;
  if (gate == nullptr) return -1;
  try {
    std::thread thread(ThreadEntryProc, record, gate);
    {
      std::lock_guard<std::mutex> hold(gate->mutex);
      gate->native = thread.native_handle();
    }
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

int NiceOfPriority(int priority) { return -5 * priority; }

int SetLibraryThreadPriority(ThreadRecord* record, int level) {
  static constexpr int kPriorities[4] = {kThreadPriorityLowest, kThreadPriorityBelowNormal,
                                         kThreadPriorityNormal, kThreadPriorityHighest};
  if (level < 0 || level > 3 || record->handle == nullptr) return 0;
  ThreadGate* gate = record->handle;
  std::lock_guard<std::mutex> hold(gate->mutex);
  if (gate->ended) return -1;
  // The thread's scheduling weight follows the level: five nice steps per priority step, so
  // that below-normal loader workers yield to the main thread. Raising a thread's weight again
  // needs the right to do so; where the system refuses, the thread keeps the priority it had.
  if (setpriority(PRIO_PROCESS, gate->thread_id, NiceOfPriority(kPriorities[level])) != 0) return -1;
  gate->priority = kPriorities[level];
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

int SetLibraryThreadName(ThreadRecord* record, const char* name) {
  if (record->handle == nullptr || name == nullptr) return -1;
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  ThreadGate* gate = record->handle;
  // Under the gate's lock the thread cannot finish ending, so its handle is still good.
  std::lock_guard<std::mutex> hold(gate->mutex);
  if (gate->ended) return -1;
  return pthread_setname_np(gate->native, cut) == 0 ? 0 : -1;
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
