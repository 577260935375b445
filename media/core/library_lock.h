#pragma once
// The process-wide library lock that serialises library start-up, termination and the
// engine-facing message pump.
//
// It is reentrant for its owner. Threads that find it held wait in strict arrival order, each on
// an event of its own: while anyone waits, only the thread at the head of the queue may take a
// freed lock, and every newcomer joins the tail.
#include <cstdint>

namespace ZiDiv {

inline constexpr int kLibraryLockQueueSize = 4096;

void LockLibraryApi();
// Gives back one take. A call from a thread that does not own the lock is refused (and asserted
// in debug builds).
void UnlockLibraryApi();
// Closes every event and deletes the guard, so that the next take creates them again. Library
// termination and the fatal exit call this after their last release. Nothing happens when the
// events do not exist.
void ReleaseLibraryLockEvents();

// A snapshot of the lock's state, for termination and for tests.
struct LibraryLockState {
  int events_created;
  int held;
  uint32_t owner;  // 0xFFFFFFFF after the last release, 0 before the first take
  int recursion_count;
  int queue_count;
};
LibraryLockState GetLibraryLockState();

// Observation points for tests. `queued` runs on a waiting thread after it joined the queue and
// before it waits; `woken` runs on it after its event was signalled and before it checks the
// lock again. Either may block the thread to fix the order of events. Null clears.
struct LibraryLockHooks {
  void (*queued)(uint32_t thread_id, int queue_index) = nullptr;
  void (*woken)(uint32_t thread_id) = nullptr;
};
void SetLibraryLockHooks(const LibraryLockHooks& hooks);

// When set, the next creation of the events fails as a system without resources would; the
// lock then ends the program through the fatal start-up error. For tests.
void FailLibraryLockEventCreationForTest(bool fail);

}  // namespace ZiDiv
