#pragma once
// Library threads and tracked critical sections.
//
// Every lock of the media layer is a TrackedCriticalSection: a reentrant lock that remembers the
// source file, line and thread of its last locker, so that a hung lock can be traced in a
// debugger. Library threads start suspended in a common entry and run their function only once
// another thread resumes them; afterwards a thread may suspend itself and be resumed again any
// number of times.
#include <atomic>
#include <cstdint>

namespace ZiDiv {

inline constexpr int kTrackedLockFileNameSize = 512;

// The lock word holds 0 (free), 1 (held) or 2 (held, and a thread may be waiting): taking and
// leaving a free lock costs one atomic exchange each, and only a lock with waiters goes to the
// kernel. The holder's id makes the lock reentrant; an enter by the holder only counts.
struct TrackedCriticalSection {
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> owner;  // holder's thread id, 0 when free
  uint32_t depth;               // the holder's enters beyond the first
  char file_name[kTrackedLockFileNameSize];  // last locker's source file, zero-terminated
  int line;                                // last locker's line
  uint32_t thread_id;                      // last locker's thread id
};

int InitializeTrackedCriticalSection(TrackedCriticalSection* lock);
int DeleteTrackedCriticalSection(TrackedCriticalSection* lock);
// Waits while another thread holds the lock, then records file (cut to 511 bytes), line and the
// calling thread. Reentrant: each enter needs its own leave.
int EnterTrackedCriticalSection(TrackedCriticalSection* lock, const char* file, int line);
// Leaves the lock; the record of the last locker stays as it was.
int LeaveTrackedCriticalSection(TrackedCriticalSection* lock);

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
// Level 0 lowest, 1 below normal, 2 normal, 3 highest; any other level changes nothing.
int SetLibraryThreadPriority(ThreadRecord* record, int level);
// The priority last set on the thread (kThreadPriorityNormal at start), or 0 without a thread.
int GetLibraryThreadPriority(const ThreadRecord* record);
// 1 while the thread is suspended, 0 while it runs or has ended, -1 without a thread.
int IsLibraryThreadSuspended(const ThreadRecord* record);
void SleepMilliseconds(int milliseconds);
uint32_t QueryCurrentThreadId();

}  // namespace ZiDiv
