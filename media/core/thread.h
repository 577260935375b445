#pragma once
// Library threads and tracked critical sections.
//
// Every lock of the media layer is a TrackedCriticalSection: a reentrant lock that remembers the
// source file, line and thread of its last locker, so that a hung lock can be traced in a
// debugger; in debug and sanitizer builds, the order in which locks are taken is checked too
// (below). Library threads start suspended in a common entry and run their function only once
// another thread resumes them; afterwards a thread may suspend itself and be resumed again any
// number of times.
#include <atomic>
#include <cstdint>

// The lock-order check runs in debug builds and in every sanitizer build (the build scripts
// define OSTEL_SANITIZER there); a plain release build leaves it out of the lock's fast paths.
#if !defined(NDEBUG) || defined(OSTEL_SANITIZER) || defined(__SANITIZE_ADDRESS__) || \
    defined(__SANITIZE_THREAD__)
#define OSTEL_LOCK_ORDER_CHECK 1
#else
#define OSTEL_LOCK_ORDER_CHECK 0
#endif

namespace ZiDiv {

inline constexpr int kTrackedLockFileNameSize = 512;

// The lock word holds 0 (free), 1 (held) or 2 (held, and a thread may be waiting): taking and
// leaving a free lock costs one atomic exchange each, and only a lock with waiters goes to the
// kernel. The holder's id makes the lock reentrant; an enter by the holder only counts.
struct TrackedCriticalSection {
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> owner;  // holder's thread id, 0 when free
  uint32_t depth;               // the holder's enters beyond the first
  const char* copied_name;      // the name last copied into file_name
  char file_name[kTrackedLockFileNameSize];  // last locker's source file, zero-terminated
  int line;                                // last locker's line
  uint32_t thread_id;                      // last locker's thread id
  int order_class;  // 0, or the lock's class in the lock-order check
};

int InitializeTrackedCriticalSection(TrackedCriticalSection* lock);
int DeleteTrackedCriticalSection(TrackedCriticalSection* lock);
// Waits while another thread holds the lock, then records file (cut to 511 bytes), line and the
// calling thread. Reentrant: each enter needs its own leave. The name is taken to be a string
// that never changes, such as __FILE__: a name at the address last copied is not copied again.
inline int EnterTrackedCriticalSection(TrackedCriticalSection* lock, const char* file, int line);
// The same, but an enter by the thread that holds the lock already only counts and keeps the
// record of the enter that took it: for code that an outer lock holder calls into.
inline int EnterNestedTrackedCriticalSection(TrackedCriticalSection* lock, const char* file,
                                             int line);
// Leaves the lock; the record of the last locker stays as it was.
inline int LeaveTrackedCriticalSection(TrackedCriticalSection* lock);

inline uint32_t QueryCurrentThreadId();

// ---- lock-order check ----
//
// Locks of the same kind share an order class (the loader lock is one class, each handle type's
// lock another). For every thread the check keeps the classes it holds; taking a lock of class
// B while holding one of class A notes "A before B" for the whole process. Taking A while
// holding B once "A before B" was noted is an inversion: two threads doing so at once would
// wait for each other for ever. The report comes before the lock is waited for, so that the
// inversion is reported even where it deadlocks. Only the first enter of a lock counts.

inline constexpr int kLockOrderClassCount = 64;
inline constexpr int kLockOrderClassLoader = 1;
// The allocator lock comes after every other lock of the layer; the list of the threads' block
// caches after it, with nothing taken under that.
inline constexpr int kLockOrderClassAllocator = 2;
inline constexpr int kLockOrderClassAllocatorCaches = 3;
inline constexpr int kLockOrderClassHandleTypeFirst = 32;  // plus the handle type, 0 to 31

// Whether this build checks the lock order.
inline constexpr bool kLockOrderCheckBuilt = OSTEL_LOCK_ORDER_CHECK != 0;
// Gives the lock an order class (1 to 63; 0 takes it out of the check) and the name its
// reports use (a string that never changes). Set once, while no thread uses the lock.
void SetTrackedLockOrderClass(TrackedCriticalSection* lock, int order_class, const char* name);
// Called with the names of the held class and of the class being taken. The default writes
// both to stderr and aborts, so that any test that reaches an inversion fails.
using LockOrderReport = void (*)(const char* held, const char* taken);
// Installs a report (null restores the default) and returns the one it replaces.
LockOrderReport SetLockOrderReport(LockOrderReport report);
// Forgets every order noted so far (for tests that invert the order on purpose).
void ForgetLockOrder();

// ---- the lock's fast paths, inline: an uncontended enter and leave cost one atomic each ----

namespace thread_detail {

// The calling thread's id, 0 until first asked for.
inline thread_local uint32_t t_thread_id = 0;
uint32_t FetchCurrentThreadId();
void WaitForTrackedLock(TrackedCriticalSection* lock, uint32_t seen);
void WakeTrackedLockWaiter(TrackedCriticalSection* lock);
void CopyTrackedLockerName(TrackedCriticalSection* lock, const char* file);
void NoteLockOrderTaking(int order_class);
void NoteLockOrderLeft(int order_class);

}  // namespace thread_detail

inline uint32_t QueryCurrentThreadId() {
  const uint32_t id = thread_detail::t_thread_id;
  return id != 0 ? id : thread_detail::FetchCurrentThreadId();
}

inline int EnterTrackedCriticalSection(TrackedCriticalSection* lock, const char* file, int line) {
  const uint32_t id = QueryCurrentThreadId();
  // Only this thread ever stores its own id, so a relaxed read that finds it is exact.
  if (lock->owner.load(std::memory_order_relaxed) == id) {
    ++lock->depth;
  } else {
#if OSTEL_LOCK_ORDER_CHECK
    if (lock->order_class != 0) thread_detail::NoteLockOrderTaking(lock->order_class);
#endif
    uint32_t seen = 0;
    if (!lock->state.compare_exchange_strong(seen, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
      thread_detail::WaitForTrackedLock(lock, seen);
    }
    lock->owner.store(id, std::memory_order_relaxed);
  }
  if (file == nullptr || file != lock->copied_name) thread_detail::CopyTrackedLockerName(lock, file);
  lock->line = line;
  lock->thread_id = id;
  return 0;
}

inline int EnterNestedTrackedCriticalSection(TrackedCriticalSection* lock, const char* file,
                                             int line) {
  if (lock->owner.load(std::memory_order_relaxed) == QueryCurrentThreadId()) {
    ++lock->depth;
    return 0;
  }
  return EnterTrackedCriticalSection(lock, file, line);
}

inline int LeaveTrackedCriticalSection(TrackedCriticalSection* lock) {
  if (lock->depth > 0) {
    --lock->depth;
    return 0;
  }
  lock->owner.store(0, std::memory_order_relaxed);
#if OSTEL_LOCK_ORDER_CHECK
  if (lock->order_class != 0) thread_detail::NoteLockOrderLeft(lock->order_class);
#endif
  if (lock->state.exchange(0, std::memory_order_release) == 2) {
    thread_detail::WakeTrackedLockWaiter(lock);
  }
  return 0;
}

struct ThreadGate;
struct ThreadRecord;
using LibraryThreadFunction = void (*)(ThreadRecord* record, void* argument);

struct ThreadRecord {
  LibraryThreadFunction function = nullptr;
  void* argument = nullptr;
  ThreadGate* handle = nullptr;  // null when the record holds no thread
  uint32_t thread_id = 0;
};

// Windows-style thread priorities that SetLibraryThreadPriority records.
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityHighest = 2;

// Creates a thread that suspends itself at once and calls function(record, argument) after the
// first ResumeLibraryThread. The thread is already suspended when StartThread returns.
// 0, or -1 when the thread cannot be created (the record's handle stays null).
int StartThread(ThreadRecord* record, LibraryThreadFunction function, void* argument);
// The common start routine of every library thread.
void ThreadEntryProc(ThreadRecord* record, ThreadGate* gate);
// Gives up the record's handle and clears it; does not wait for the thread. 0, or -1 when the
// record holds no thread.
int CloseThread(ThreadRecord* record);
// 1 when the record holds a thread handle, else 0.
int IsThreadValid(const ThreadRecord* record);
// 1 when the thread was suspended and now runs, 0 when it was not suspended, -1 when the record
// holds no thread.
int ResumeLibraryThread(ThreadRecord* record);
// Suspends the calling library thread until another thread resumes it. -1 (and no wait) on a
// thread that was not started by StartThread.
int SuspendCurrentThread();
// Level 0 lowest, 1 below normal, 2 normal, 3 highest; any other level changes nothing. The
// thread's nice value becomes NiceOfPriority of the level's priority. 0, or -1 when the thread
// has ended or the system refuses the change (raising a thread needs the right to do so); the
// thread then keeps the priority it had.
int SetLibraryThreadPriority(ThreadRecord* record, int level);
// The nice value that stands for a thread priority: lowest 10, below normal 5, normal 0,
// highest -10.
int NiceOfPriority(int priority);
// The priority last set on the thread (kThreadPriorityNormal at start), or 0 without a thread.
int GetLibraryThreadPriority(const ThreadRecord* record);
// 1 while the thread is suspended, 0 while it runs or has ended, -1 without a thread.
int IsLibraryThreadSuspended(const ThreadRecord* record);
// Names the thread in the system's list of the process's threads, as debuggers show it (the
// first 15 bytes). 0, or -1 without a thread, once it has ended, or when the system refuses.
int SetLibraryThreadName(ThreadRecord* record, const char* name);
void SleepMilliseconds(int milliseconds);

}  // namespace ZiDiv
