#pragma once
// A reentrant lock for the allocator, the heaps, the handle types and the loader, used until
// the tracked critical section of the thread layer is available.
#include <mutex>

namespace ZiDiv {

struct AllocLock {
  std::recursive_mutex mutex;
};

inline void InitAllocLock(AllocLock*) {}
inline void EnterAllocLock(AllocLock* lock, const char*, int) { lock->mutex.lock(); }
inline void LeaveAllocLock(AllocLock* lock) { lock->mutex.unlock(); }

}  // namespace ZiDiv
