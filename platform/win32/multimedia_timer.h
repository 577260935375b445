#pragma once
// The multimedia timer, thread message queues and the system version query, as the media
// layer's renderers use them.
//
// Timers: one timer thread serves every timer; a one-shot timer runs its callback once on that
// thread when its delay has passed. Killing a timer set with kTimeKillSynchronous waits until a
// callback of it that is running has returned (unless the kill comes from that callback).
// Timer periods: the system has no timer resolution to raise (its clock and sleeps run at their
// finest already, and the timer thread keeps its deadlines to the millisecond); a period begins
// when the monotonic clock resolves it, is refused below that, and is counted until it ends.
//
// Thread messages: every thread has its own queue of posted messages, apart from the window
// queue of the main thread; registered message names get ids from 0xC000 up.
#include <cstdint>

namespace platform {
namespace win32 {

using TimerCallback = void (*)(uint32_t id, uint32_t message, uintptr_t user, uintptr_t reserved1,
                               uintptr_t reserved2);

inline constexpr uint32_t kTimeOneShot = 0x0000;
inline constexpr uint32_t kTimePeriodic = 0x0001;
inline constexpr uint32_t kTimeKillSynchronous = 0x0100;
inline constexpr uint32_t kTimerNoError = 0;
inline constexpr uint32_t kTimerInvalid = 97;  // no such timer
inline constexpr uint32_t kTimerNoCanDo = 97;  // a period the timers cannot keep, or not begun

// The timer's id (never 0), or 0 when no timer can be set (a zero delay, no callback, a
// periodic timer, or no timer thread).
uint32_t SetMultimediaTimer(uint32_t delay_ms, uint32_t resolution_ms, TimerCallback callback, uintptr_t user,
                            uint32_t flags);
// kTimerNoError, or kTimerInvalid for an id that is not pending (already fired or killed).
uint32_t KillMultimediaTimer(uint32_t id);
// The smallest period the timers keep, in milliseconds (at least 1).
uint32_t SmallestTimerPeriod();
// kTimerNoError when the timers keep the period (it is counted as begun), kTimerNoCanDo when
// they cannot (0, or below what the clock resolves).
uint32_t BeginTimerPeriod(uint32_t period_ms);
// kTimerNoError for a period begun and not yet ended; kTimerNoCanDo otherwise.
uint32_t EndTimerPeriod(uint32_t period_ms);
// Periods begun and not yet ended, of every length.
int BegunTimerPeriods();
// Milliseconds of the monotonic clock, wrapping at 2^32.
uint32_t MultimediaTime();
// Timers set and not yet fired or killed (tests check that none is left).
int PendingMultimediaTimers();
// 1 and the flags a pending timer was set with; 0 when no timer of that id is pending.
int PendingMultimediaTimerFlags(uint32_t id, uint32_t* flags);
// For tests of the path where no timer can be set (the timer thread cannot start): the next
// SetMultimediaTimer answers 0.
void FailNextMultimediaTimer();

// The version the system reports: 10.0.
struct SystemVersion {
  uint32_t size;  // the record size the caller gives; 276 for the wide record
  uint32_t major, minor, build, platform;
};
int GetSystemVersion(SystemVersion* version);

// ---- thread messages ----
struct ThreadMessage {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};
inline constexpr uint32_t kQueuePostMessage = 0x0008;
inline constexpr uint32_t kQueueSendMessage = 0x0040;

uint32_t CurrentThreadId();
// 1 when queued; 0 for a thread id no thread has.
int PostThreadMessageTo(uint32_t thread_id, uint32_t message, uint64_t wparam, int64_t lparam);
// The calling thread's first message whose id is `message` (0: any); removed when `remove`.
// 1 when one was found.
int PeekThreadMessage(ThreadMessage* out, uint32_t message, int remove);
// High word: the kinds of messages waiting (kQueuePostMessage when the calling thread's queue
// holds any) among `kinds`; the low word the same.
uint32_t ThreadQueueStatus(uint32_t kinds);
// The id of a message name, the same for the same name; 0 for an empty name.
uint32_t RegisterMessageName(const char* name);

// Thread priorities as the renderers read and set them (0 normal, 1 above normal, 2 highest,
// -1 below normal, -2 lowest, 15 time critical, -15 idle), kept by the system scheduler as the
// calling thread's nice value beside the process's own: 5 nice steps a level (highest is 10
// below the process, lowest 10 above), time critical and idle at the ends of the range.
// ThreadPriority reads the scheduler's value back into the nearest level.
int ThreadPriority();
// 1 when the scheduler took the level; 0 when it refused it (raising a thread above the process
// needs the right to do so) or the level is none of the above, the thread's priority unchanged,
// and errno the reason, the call's last error: the scheduler's (EACCES or EPERM) or EINVAL for a
// level that is none of the above.
int SetThreadPriorityValue(int priority);
// The calling thread's nice value as the scheduler holds it, and the process's own (tests).
int ThreadNiceValue();
int ProcessNiceValue();

}  // namespace win32
}  // namespace platform
