/*
 * Runs one-shot timer callbacks on a single lazily started thread, keeps a message queue per
 * thread, and maps priority levels to nice values. A timer goes from Set into a map that Serve
 * searches for the earliest deadline; Serve takes it out, marks it as running and calls back with
 * the lock released, which is the state Kill examines. Message calls first obtain the calling
 * thread's id, which creates its queue, then take the queue lock. Timers, queues and begun periods
 * each have a lock of their own. Priorities are measured from a base nice value that is read once
 * and then kept.
 */
#include "platform/win32/multimedia_timer.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace win32 {

namespace {

using Clock = std::chrono::steady_clock;

// The timer periods begun and not yet ended: how many times each length was begun.
struct BegunPeriods {
  std::mutex mutex;
  std::map<uint32_t, int> begun;
};
BegunPeriods& Periods() {
  static BegunPeriods periods;
  return periods;
}

struct PendingTimer {
  Clock::time_point due;
  TimerCallback callback;
  uintptr_t user;
  uint32_t flags;
};

// The one timer thread and its deadlines.
class TimerService {
 public:
  // The flag is set under the lock, so Serve cannot miss it between its test and its wait. The
  // join waits for a running callback; timers still pending are dropped without firing.
  ~TimerService() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  uint32_t Set(uint32_t delay, TimerCallback callback, uintptr_t user, uint32_t flags) {
    std::lock_guard<std::mutex> guard(lock_);
    // The exchange uses up the failure request, so one call answers 0 and the next proceeds. No id
    // is spent on it.
    if (fail_next_.exchange(false)) return 0;
    // The first timer starts the thread. Serve blocks on lock_ until this call returns, so it
    // finds the new timer already in the map.
    if (!thread_.joinable()) {
      // Without the timer thread no timer can be set: the caller is told so by the id 0.
      try {
        thread_ = std::thread([this] { Serve(); });
      } catch (const std::system_error&) {
        return 0;
      }
    }
    uint32_t id = ++last_id_;
    // When the 32-bit counter wraps to 0 it steps on to 1, because 0 means failure to the caller.
    if (id == 0) id = ++last_id_;
    timers_[id] = PendingTimer{Clock::now() + std::chrono::milliseconds(delay), callback, user, flags};
    // The new deadline may be earlier than the one Serve is sleeping towards, so it must choose
    // again.
    wake_.notify_all();
    return id;
  }

  uint32_t Kill(uint32_t id) {
    std::unique_lock<std::mutex> guard(lock_);
    auto found = timers_.find(id);
    // Still pending: erasing it is enough. Serve may wake at the old deadline, but it searches the
    // map afresh and finds the entry gone.
    if (found != timers_.end()) {
      timers_.erase(found);
      return kTimerNoError;
    }
    // The timer thread itself must not wait here: it would be waiting for its own callback to
    // return.
    if (running_ == id && (running_flags_ & kTimeKillSynchronous) != 0 &&
        std::this_thread::get_id() != thread_.get_id()) {
      // The test is for a different id, not for 0, since Serve may have begun another timer before
      // this thread wakes.
      done_.wait(guard, [&] { return running_ != id; });
      return kTimerNoError;
    }
    return running_ == id ? kTimerNoError : kTimerInvalid;
  }

  int Pending() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(timers_.size());
  }

  int PendingFlags(uint32_t id, uint32_t* flags) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = timers_.find(id);
    if (found == timers_.end()) return 0;
    *flags = found->second.flags;
    return 1;
  }

  void FailNext() { fail_next_ = true; }

 private:
  void Serve() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!ending_) {
      if (timers_.empty()) {
        wake_.wait(guard);
        continue;
      }
      auto next = timers_.begin();
      // A linear search; the strict comparison lets the lower id go first when two deadlines are
      // equal.
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.due < next->second.due) next = it;
      }
      // The deadline is copied: a kill while the lock is let go during the wait erases the entry.
      const Clock::time_point due = next->second.due;
      if (Clock::now() < due) {
        // Waking proves nothing: a new timer, a kill or the ending may be the cause, so the loop
        // starts over.
        wake_.wait_until(guard, due);
        continue;
      }
      const uint32_t id = next->first;
      PendingTimer timer = next->second;
      // Removal and the running mark happen under one hold of the lock, so Kill sees the timer as
      // either pending or running, with no gap between.
      timers_.erase(next);
      running_ = id;
      running_flags_ = timer.flags;
      // Callbacks run unlocked, so they may set or kill timers themselves; lock_ is not recursive.
      guard.unlock();
      timer.callback(id, 0, timer.user, 0, 0);
      guard.lock();
      running_ = 0;
      done_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, done_;
  std::map<uint32_t, PendingTimer> timers_;
  uint32_t last_id_ = 0;
  uint32_t running_ = 0;
  uint32_t running_flags_ = 0;
  bool ending_ = false;
  std::atomic<bool> fail_next_{false};
  std::thread thread_;
};

TimerService& Timers() {
  static TimerService service;
  return service;
}

// ---- thread queues ----
struct ThreadQueue {
  std::deque<ThreadMessage> messages;
};

std::mutex& QueueLock() {
  static std::mutex lock;
  return lock;
}
std::map<uint32_t, ThreadQueue>& Queues() {
  static std::map<uint32_t, ThreadQueue> queues;
  return queues;
}

// A thread's queue lives as long as the thread: made on the thread's first use of its id,
// removed when the thread ends.
struct QueueOwner {
  uint32_t id = 0;
  ~QueueOwner() {
    if (id == 0) return;
    std::lock_guard<std::mutex> guard(QueueLock());
    Queues().erase(id);
  }
};

std::atomic<uint32_t> next_thread_id{1};
thread_local QueueOwner own_queue;

// The nice value of the process as it started, which the levels are counted from: read once,
// before any thread's level was changed through these functions.
int BaseNice() {
  static const int base = [] {
    // A nice value of -1 is legitimate and also getpriority's failure result, so errno is cleared
    // first and decides.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno != 0 ? 0 : nice;
  }();
  return base;
}
// Linux keeps a nice value per thread, so passing a thread id with PRIO_PROCESS reaches that
// thread alone.
id_t OwnTid() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

uint32_t SetMultimediaTimer(uint32_t delay_ms, uint32_t, TimerCallback callback, uintptr_t user, uint32_t flags) {
  if (callback == nullptr || delay_ms == 0 || (flags & kTimePeriodic) != 0) return 0;
  return Timers().Set(delay_ms, callback, user, flags);
}

uint32_t KillMultimediaTimer(uint32_t id) { return id == 0 ? kTimerInvalid : Timers().Kill(id); }
uint32_t SmallestTimerPeriod() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return 1000;
  const int64_t nanoseconds = static_cast<int64_t>(resolution.tv_sec) * 1000000000 + resolution.tv_nsec;
  // Rounds up to whole milliseconds: 1 ns gives 1, 4000000 ns gives 4, and 1000001 ns gives 2.
  return static_cast<uint32_t>(std::max<int64_t>(1, (nanoseconds + 999999) / 1000000));
}

uint32_t BeginTimerPeriod(uint32_t period_ms) {
  if (period_ms == 0 || period_ms < SmallestTimerPeriod()) return kTimerNoCanDo;
  std::lock_guard lock(Periods().mutex);
  ++Periods().begun[period_ms];
  return kTimerNoError;
}

uint32_t EndTimerPeriod(uint32_t period_ms) {
  std::lock_guard lock(Periods().mutex);
  const auto found = Periods().begun.find(period_ms);
  if (found == Periods().begun.end()) return kTimerNoCanDo;
  // Begins and ends of one length pair up: begun twice, it needs two ends before its entry goes.
  if (--found->second == 0) Periods().begun.erase(found);
  return kTimerNoError;
}

int BegunTimerPeriods() {
  std::lock_guard lock(Periods().mutex);
  int count = 0;
  for (const auto& [period, times] : Periods().begun) count += times;
  return count;
}

uint32_t MultimediaTime() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

int PendingMultimediaTimers() { return Timers().Pending(); }
int PendingMultimediaTimerFlags(uint32_t id, uint32_t* flags) {
  return flags == nullptr ? 0 : Timers().PendingFlags(id, flags);
}
void FailNextMultimediaTimer() { Timers().FailNext(); }

int GetSystemVersion(SystemVersion* version) {
  // The size is checked before anything is written, so a short record stays untouched.
  if (version == nullptr || version->size < sizeof(SystemVersion)) return 0;
  version->major = 10;
  version->minor = 0;
  version->build = 19045;
  version->platform = 2;
  return 1;
}

uint32_t CurrentThreadId() {
  if (own_queue.id == 0) {
    own_queue.id = next_thread_id.fetch_add(1);
    std::lock_guard<std::mutex> guard(QueueLock());
    // Indexing creates the empty queue, which makes the id a valid target for posts.
    Queues()[own_queue.id];
  }
  return own_queue.id;
}

int PostThreadMessageTo(uint32_t thread_id, uint32_t message, uint64_t wparam, int64_t lparam) {
  std::lock_guard<std::mutex> guard(QueueLock());
  // Uses find, not indexing, so posting to an unknown or ended thread creates no queue.
  auto found = Queues().find(thread_id);
  if (found == Queues().end()) return 0;
  found->second.messages.push_back({message, wparam, lparam});
  return 1;
}

int PeekThreadMessage(ThreadMessage* out, uint32_t message, int remove) {
  // Must come before the guard: on first use CurrentThreadId takes the same non-recursive lock.
  const uint32_t id = CurrentThreadId();
  std::lock_guard<std::mutex> guard(QueueLock());
  auto& queue = Queues()[id].messages;
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (message != 0 && it->message != message) continue;
    if (out != nullptr) *out = *it;
    if (remove != 0) queue.erase(it);
    return 1;
  }
  return 0;
}

uint32_t ThreadQueueStatus(uint32_t kinds) {
  const uint32_t id = CurrentThreadId();
  std::lock_guard<std::mutex> guard(QueueLock());
  const uint32_t waiting = Queues()[id].messages.empty() ? 0 : (kQueuePostMessage & kinds);
  // With a message waiting and its kind asked for, the result is 0x00080008.
  return (waiting << 16) | waiting;
}

uint32_t RegisterMessageName(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  static std::mutex lock;
  static std::vector<std::string> names;
  std::lock_guard<std::mutex> guard(lock);
  for (size_t i = 0; i < names.size(); ++i) {
    // The id is the name's index above 0xC000; names are never removed, so ids stay stable.
    if (names[i] == name) return 0xC000u + static_cast<uint32_t>(i);
  }
  names.emplace_back(name);
  return 0xC000u + static_cast<uint32_t>(names.size() - 1);
}

int ThreadNiceValue() {
  BaseNice();
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, OwnTid());
  return errno != 0 ? BaseNice() : nice;
}

int ProcessNiceValue() { return BaseNice(); }

int ThreadPriority() {
  // With a base of 0, a nice value of 10 is step 10 and reads as -2; -5 reads as 1.
  const int step = ThreadNiceValue() - BaseNice();
  if (step <= -15) return 15;
  if (step <= -8) return 2;
  if (step <= -3) return 1;
  if (step < 3) return 0;
  if (step < 8) return -1;
  if (step < 15) return -2;
  return -15;
}

int SetThreadPriorityValue(int priority) {
  int nice = 0;
  switch (priority) {
    case 15: nice = -20; break;
    case -15: nice = 19; break;
    case 2: case 1: case 0: case -1: case -2: nice = BaseNice() - 5 * priority; break;
    default:
      errno = EINVAL;
      return 0;
  }
  // A base away from 0 can pass the ends: base 15 at level -2 gives 25, held to 19.
  nice = std::clamp(nice, -20, 19);
  return setpriority(PRIO_PROCESS, OwnTid(), nice) == 0 ? 1 : 0;
}

}  // namespace win32
}  // namespace platform
