/*
 * Runs queued loads on worker threads and forced loads on one extra thread, while the main thread
 * serves calls that loads hand to it. A queued block sits in the table until a thread has run its
 * function, then it is removed and freed. Threads without work suspend themselves; whoever resumes
 * one also updates its idle flag and the running count under the loader lock. The order is
 * initialise, create threads, queue, stop, terminate. Meanwhile the main thread must keep calling
 * RunMainThreadRequests, or loads that wait for it stay suspended. The pack and unpack functions
 * lay out parameters in flat byte blocks.
 */
#include "media/core/async_load.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/core/heap.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/thread.h"

namespace ZiDiv {
namespace async_load_detail {

// The workers take the indices from 0 up to this one, so loops bounded by the worker count leave
// the forced-load thread out.
constexpr int kForcedThread = kAsyncLoadWorkerCount;

// One thread's bookkeeping, changed under the loader lock. A thread inside a main-thread call has
// both loading and idle set: it still owns a load but is suspended, or about to be.
// request_pending drops to 0 once the call is served, and only then may the thread be resumed.
struct LoaderThread {
  ThreadRecord thread;
  int ended;
  int loading;
  int request_pending;
  int suspended_for_request;
  int idle;
  uint32_t idle_since;
  AsyncLoadData* current;
};

// queued counts the filled table slots, while length is one past the highest filled slot. With
// slots 0 and 2 filled, queued is 2 and length is 3. running_count covers the forced-load thread
// as well as the workers.
struct LoaderState {
  int initialised;
  uint32_t main_thread_id;
  int end_flag;
  int worker_count;
  int running_limit;
  int running_limit_set;
  int running_count;
  TrackedCriticalSection lock;
  AsyncLoadData* table[kAsyncLoadTableSize];
  int queued;
  int length;
  int forced_flag;
  int forced_index;
  MainThreadRequest* requests[kAsyncLoadThreadCount];
  int request_count;
  int suspended_count;
  LoaderThread threads[kAsyncLoadThreadCount];
};

LoaderState g_state;

void Lock() { EnterTrackedCriticalSection(&g_state.lock, __FILE__, __LINE__); }
void Unlock() { LeaveTrackedCriticalSection(&g_state.lock); }

uint32_t Now() { return static_cast<uint32_t>(NeighbourMillisecondCount()); }

// Reads a field that other threads write under the loader lock.
int ReadLocked(const int* field) {
  Lock();
  const int value = *field;
  Unlock();
  return value;
}

// Resumes a suspended requester whose request has been served, and one more worker while
// fewer than extra plus the running limit run. The loader lock is held.
void WakeStep(int extra) {
  LoaderState& s = g_state;
  for (LoaderThread& t : s.threads) {
    if (t.ended == 0 && t.idle != 0 && t.loading != 0 && t.suspended_for_request != 0 &&
        t.request_pending == 0 && ResumeLibraryThread(&t.thread) == 1) {
      t.suspended_for_request = 0;
      s.suspended_count -= 1;
      t.idle = 0;
      s.running_count += 1;
      break;
    }
  }
  // A caller that is itself still counted as running but is about to suspend passes an extra of 1,
  // so that its place can be filled beforehand. With a limit of 3 and 3 running, an extra of 1
  // lets a fourth thread start, and the count falls back to 3 when the caller goes idle.
  if (s.running_count >= extra + s.running_limit) return;
  int last_choice = -1, failures = 0;
  for (;;) {
    // Threads in the middle of a load come first, the one with the oldest load ahead, so that
    // started work finishes before new work begins.
    int choice = -1;
    for (int i = 0; i < s.worker_count; ++i) {
      const LoaderThread& t = s.threads[i];
      if (t.ended != 0 || t.idle == 0 || t.request_pending != 0 || t.loading == 0) continue;
      if (choice < 0 || t.current->time_stamp < s.threads[choice].current->time_stamp) choice = i;
    }
    // With no interrupted load to continue, the worker that has been idle longest is taken. The
    // signed difference keeps that order when the millisecond count wraps.
    if (choice < 0) {
      for (int i = 0; i < s.worker_count; ++i) {
        const LoaderThread& t = s.threads[i];
        if (t.ended != 0 || t.idle == 0 || t.request_pending != 0) continue;
        if (choice < 0 || static_cast<int32_t>(t.idle_since - s.threads[choice].idle_since) < 0) {
          choice = i;
        }
      }
    }
    if (choice < 0) return;
    LoaderThread& t = s.threads[choice];
    if (ResumeLibraryThread(&t.thread) == 1) {
      if (t.suspended_for_request != 0) {
        t.suspended_for_request = 0;
        s.suspended_count -= 1;
      }
      t.idle = 0;
      s.running_count += 1;
      return;
    }
    // Still on its way to suspending itself: try again, but not forever.
    failures = choice == last_choice ? failures + 1 : 1;
    // The lock is held throughout, so the same thread is normally picked again: the first failed
    // resume sets failures to 1, the second to 2, and the step gives up. RunMainThreadRequests
    // makes up for a wake lost this way.
    last_choice = choice;
    if (failures >= 2) return;
  }
}

// The oldest queued load that has not started; among equal stamps the highest index.
AsyncLoadData* OldestWaitingLoad() {
  AsyncLoadData* best = nullptr;
  for (int i = 0; i < g_state.length; ++i) {
    AsyncLoadData* data = g_state.table[i];
    if (data == nullptr || data->started != 0) continue;
    // Comparing the signed difference survives a wrap of the 32-bit count. With best at 0xFFFFFFF0
    // and a newer stamp of 0x10, the difference is 32, so the older load is kept.
    if (best == nullptr || static_cast<int32_t>(data->time_stamp - best->time_stamp) <= 0) best = data;
  }
  return best;
}

// Each pass either runs one load or parks the thread. The code that resumes it has already set
// idle to 0 and raised running_count, so the loop only has to lower the count when it parks or
// ends.
void ThreadMain(ThreadRecord*, void* argument) {
  LoaderState& s = g_state;
  const int index = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  LoaderThread& me = s.threads[index];
  for (;;) {
    Lock();
    // A forced load that was handed over is run even when the loader is stopping: its
    // caller has marked it started and nothing else would run it.
    const bool forced_work = index == kForcedThread && s.forced_flag != 0;
    if (s.end_flag != 0 && !forced_work) {
      me.ended = 1;
      s.running_count -= 1;
      Unlock();
      return;
    }
    // A worker looks whenever the table has entries, even if they have all been started;
    // OldestWaitingLoad then returns null and the thread parks.
    const bool look = index == kForcedThread ? s.forced_flag != 0 : s.length != 0;
    AsyncLoadData* data = nullptr;
    if (look) {
      data = index == kForcedThread ? s.table[s.forced_index] : OldestWaitingLoad();
      // The slot was emptied before this thread got to it. Without this reset
      // CompleteAsyncLoadData would go on waiting for the flag.
      if (index == kForcedThread && data == nullptr) s.forced_flag = 0;
    }
    if (data != nullptr) {
      // Set under the lock, so no other worker picks the same load and a removal limited to loads
      // that have not started is refused.
      data->started = 1;
      me.loading = 1;
      me.current = data;
      Unlock();
      // Run without the lock, so that other threads can queue and finish loads meanwhile and the
      // function itself can ask for a main-thread call.
      data->function(data);
      Lock();
      // This frees data, so it must not be used afterwards. The lock stays held until current is
      // cleared as well, because WakeStep reads time stamps through that pointer.
      RemoveAsyncLoadData(data->index, 0);
      me.loading = 0;
      me.current = nullptr;
      if (index == kForcedThread) s.forced_flag = 0;
      Unlock();
      continue;
    }
    Unlock();
    // This thread is still counted as running, hence the extra of 1.
    if (look) WakeAsyncLoadThreads(1);
    Lock();
    // The thread is marked idle before it really suspends. A resume that arrives in between finds
    // nothing to resume, which is why the code that wakes threads checks the result and retries.
    me.idle = 1;
    me.idle_since = Now();
    s.running_count -= 1;
    Unlock();
    SuspendCurrentThread();
  }
}

// Runs requests and the message pump until *field (read under the lock) equals want or the
// pump reports the end. False when the program is ending.
bool WaitWhilePumping(const int* field, int want) {
  // Requests are served inside the wait because the load being waited for may itself be suspended
  // until the main thread answers it.
  while (ReadLocked(field) != want) {
    if (NeighbourPumpMessagesBody() != 0) return false;
    RunMainThreadRequests();
    SleepMilliseconds(1);
  }
  return true;
}

// The release store pairs with the acquire load in CompleteAsyncLoadData, so a waiter that sees 1
// also sees what the load wrote.
void SetDone(int* flag) { __atomic_store_n(flag, 1, __ATOMIC_RELEASE); }

}  // namespace async_load_detail

int InitAsyncLoadSystem(uint32_t main_thread_id) {
  using namespace async_load_detail;
  if (g_state.initialised != 0) return -1;
  LogAddUtf16Text(u"非同期読み込み処理の初期化...");
  // SetAsyncLoadWorkerCount may have stored a limit before initialisation, so these two values are
  // carried across the clearing of the state.
  const int limit = g_state.running_limit;
  const int limit_set = g_state.running_limit_set;
  std::memset(static_cast<void*>(&g_state), 0, sizeof g_state);
  g_state.running_limit = limit;
  g_state.running_limit_set = limit_set;
  g_state.main_thread_id = main_thread_id;
  InitializeTrackedCriticalSection(&g_state.lock);
  SetTrackedLockOrderClass(&g_state.lock, kLockOrderClassLoader, "the loader lock");
  g_state.initialised = 1;
  LogAddUtf16Text(u"成功\n");
  return 0;
}

int CreateAsyncLoadThreads(int processor_count) {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0) return -1;
  Lock();
  s.worker_count = kAsyncLoadWorkerCount;
  // Without an explicit limit, one processor is left free: 4 processors give 3 running loads, and
  // 1 processor still gives 1. The clamp on the next line also covers a limit that was stored
  // unchecked before initialisation.
  if (s.running_limit_set == 0) s.running_limit = std::max(processor_count - 1, 1);
  s.running_limit = std::clamp(s.running_limit, 1, s.worker_count);
  std::memset(static_cast<void*>(s.threads), 0, sizeof s.threads);
  Unlock();
  for (int i = 0; i < kAsyncLoadThreadCount; ++i) {
    LoaderThread& t = s.threads[i];
    Lock();
    // Each thread begins as idle and uncounted, the state in which WakeStep and
    // CompleteAsyncLoadData expect to find a thread they resume.
    t.idle = 1;
    t.idle_since = Now();
    Unlock();
    if (StartThread(&t.thread, ThreadMain, reinterpret_cast<void*>(static_cast<intptr_t>(i))) != 0) {
      return -1;
    }
    SetLibraryThreadPriority(&t.thread, i == kForcedThread ? 2 : 1);
    SetLibraryThreadName(&t.thread, i == kForcedThread ? kAsyncForcedLoadThreadName : "load worker");
  }
  SleepMilliseconds(16);
  return 0;
}

int SetAsyncLoadWorkerCount(int count) {
  using namespace async_load_detail;
  // The lock does not exist yet, so the value is stored as given and CreateAsyncLoadThreads clamps
  // it later.
  if (g_state.initialised == 0) {
    g_state.running_limit = count;
    g_state.running_limit_set = 1;
    return 0;
  }
  Lock();
  g_state.running_limit = std::clamp(count, 1, kAsyncLoadWorkerCount);
  g_state.running_limit_set = 1;
  Unlock();
  return 0;
}

int GetAsyncLoadRunningLimit() { return async_load_detail::g_state.running_limit; }

int StopAsyncLoadThreads() {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0) return 0;
  Lock();
  s.end_flag = 1;
  Unlock();
  for (int i = 0; i < kAsyncLoadWorkerCount; ++i) {
    LoaderThread& t = s.threads[i];
    if (IsThreadValid(&t.thread) == 0) continue;
    // A worker may be in a load that waits for the main thread, so requests are served here too.
    // Suspended workers cannot see the end flag, so whenever nothing runs one is woken; it ends,
    // lowers the count, and a later pass wakes the next.
    while (ReadLocked(&t.ended) == 0) {
      RunMainThreadRequests();
      Lock();
      if (s.running_count == 0) WakeStep(0);
      Unlock();
      SleepMilliseconds(1);
    }
    CloseThread(&t.thread);
  }
  // The forced-load thread is not stopped: it stays suspended in its idle state until the
  // process ends. Only a forced load it still runs (the forcing wait gave up because the
  // program is ending) is waited for, so that nothing the load uses goes away under it; after
  // that load the thread sees the end flag and ends.
  LoaderThread& forced = s.threads[kForcedThread];
  if (IsThreadValid(&forced.thread) != 0) {
    for (;;) {
      Lock();
      const bool settled = forced.idle != 0 || forced.ended != 0;
      Unlock();
      if (settled) break;
      RunMainThreadRequests();
      SleepMilliseconds(1);
    }
  }
  Lock();
  s.end_flag = 0;
  Unlock();
  return 0;
}

int TerminateAsyncLoadSystem() {
  using namespace async_load_detail;
  if (g_state.initialised == 0) return -1;
  // Entries are removed whether or not they have started, and their memory is freed, so the
  // threads have to be stopped first. Removing the last entry lowers length to 0, which ends the
  // loop.
  for (int i = 0; i < g_state.length; ++i) {
    if (g_state.table[i] != nullptr) RemoveAsyncLoadData(i, 0);
  }
  // The forced-load thread stays suspended until the process ends; only its handle is given up.
  for (LoaderThread& t : g_state.threads) {
    if (IsThreadValid(&t.thread) != 0) CloseThread(&t.thread);
  }
  DeleteTrackedCriticalSection(&g_state.lock);
  // This also forgets the running limit, so one that should apply after a new initialisation has
  // to be set again.
  std::memset(static_cast<void*>(&g_state), 0, sizeof g_state);
  return 0;
}

AsyncLoadData* AllocAsyncLoadData(int parameter_size) {
  // Added in 64 bits, so that a parameter size near the top of the int range is refused below
  // instead of wrapping to a small allocation.
  const int64_t size = int64_t{parameter_size} + kAsyncLoadDataHeaderSize;
  AsyncLoadData* data = nullptr;
  if (parameter_size >= 0 && size <= INT32_MAX) {
    data = static_cast<AsyncLoadData*>(AllocTrackedMemory(static_cast<size_t>(size), __FILE__, __LINE__));
  }
  if (data == nullptr) {
    LogFormatUtf16(u"非同期読み込みデータを格納するメモリ領域 %lldByte の確保に失敗しました",
                   static_cast<long long>(size));
    return nullptr;
  }
  // Only the structure itself is cleared here, not the parameter bytes allocated beyond it.
  std::memset(static_cast<void*>(data), 0, sizeof *data);
  return data;
}

// On success the table owns the block and RemoveAsyncLoadData frees it. On -1 nothing has been
// stored or freed, so the block is still the caller's.
int QueueAsyncLoadData(AsyncLoadData* data) {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0) return -1;
  Lock();
  if (s.queued >= kAsyncLoadTableSize) {
    Unlock();
    LogFormatUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
    return -1;
  }
  // New loads go to the end of the table while there is room. Once length has reached the table
  // size, the first hole is reused; the check of queued above guarantees that one exists, so the
  // search needs no bound.
  int index = s.length;
  if (index >= kAsyncLoadTableSize) {
    for (index = 0; s.table[index] != nullptr; ++index) {
    }
  }
  data->index = index;
  data->started = 0;
  data->done_flag = nullptr;
  data->time_stamp = Now();
  if (index == s.length) s.length += 1;
  s.table[index] = data;
  s.queued += 1;
  WakeStep(0);
  Unlock();
  return 0;
}

// Returns -1 for a bad index or an empty slot and -2 for a load that has started when only waiting
// ones may go. Otherwise a waiter is released and the block is freed, even if its function never
// ran.
int RemoveAsyncLoadData(int index, int only_if_not_started) {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0 || index < 0 || index >= kAsyncLoadTableSize) return -1;
  Lock();
  AsyncLoadData* data = s.table[index];
  if (data == nullptr || (only_if_not_started != 0 && data->started != 0)) {
    Unlock();
    return data == nullptr ? -1 : -2;
  }
  if (data->done_flag != nullptr) SetDone(data->done_flag);
  s.queued -= 1;
  s.table[index] = nullptr;
  // Trailing holes are dropped along with the entry. With slots 0 and 2 filled, removing slot 2
  // takes length from 3 to 1; removing slot 0 instead leaves it at 3.
  if (index == s.length - 1) {
    while (s.length > 0 && s.table[s.length - 1] == nullptr) s.length -= 1;
  }
  FreeTrackedMemory(data);
  Unlock();
  return 0;
}

// Returns once the load at index has finished, for the main thread only. A load that already runs
// is waited for; one still queued is given to the forced-load thread, ahead of older loads and
// regardless of the running limit.
int CompleteAsyncLoadData(int index) {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (IsMainThread() == 0 || index < 0 || index >= kAsyncLoadTableSize) return -1;
  Lock();
  AsyncLoadData* data = s.table[index];
  if (data == nullptr) {
    Unlock();
    return -1;
  }
  if (data->started != 0) {
    int done = 0;
    // The flag lives on this stack frame, which is sound because the function does not return
    // before RemoveAsyncLoadData has set it.
    data->done_flag = &done;
    Unlock();
    while (__atomic_load_n(&done, __ATOMIC_ACQUIRE) == 0) {
      RunMainThreadRequests();
      SleepMilliseconds(0);
    }
    return 0;
  }
  LoaderThread& forced = s.threads[kForcedThread];
  if (IsThreadValid(&forced.thread) == 0) {  // no loader threads: nothing can force it
    Unlock();
    return -1;
  }
  // Marked here, under the lock, so that no worker takes the load before the forced-load thread
  // gets to it.
  data->started = 1;
  s.forced_index = index;
  s.forced_flag = 1;
  // WakeStep never picks the forced-load thread for new work, so its bookkeeping is done here. The
  // resume is then repeated until the thread has really suspended itself.
  forced.idle = 0;
  s.running_count += 1;
  Unlock();
  while (ResumeLibraryThread(&forced.thread) == 0) SleepMilliseconds(0);
  // The flag is waited for first, because idle is also 1 while the load is suspended in a
  // main-thread call. Waiting for idle afterwards makes sure the thread has parked before a later
  // forced load resets that field.
  if (WaitWhilePumping(&s.forced_flag, 0)) WaitWhilePumping(&forced.idle, 1);
  return 0;
}

// Called by a loader thread from within a load: it queues the request, suspends itself, and
// returns the function's result after being resumed. Only the pointer is queued, so the request
// must stay alive until then.
int RequestMainThreadCall(MainThreadRequest* request) {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0) return -1;
  Lock();
  const uint32_t caller = QueryCurrentThreadId();
  int index = -1;
  for (int i = 0; i < kAsyncLoadThreadCount; ++i) {
    if (IsThreadValid(&s.threads[i].thread) != 0 && s.threads[i].thread.thread_id == caller) index = i;
  }
  if (index < 0) {
    Unlock();
    LogFormatUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
    return -1;
  }
  LoaderThread& me = s.threads[index];
  request->result = 0;
  request->thread_index = index;
  // One slot per loader thread is enough, since a thread stays suspended until its request has
  // been served and cannot queue a second one.
  s.requests[s.request_count++] = request;
  me.request_pending = 1;
  // Done while this thread is still marked as running, so WakeStep cannot pick it; the extra of 1
  // offsets its own place in the count.
  WakeStep(1);
  me.idle = 1;
  me.idle_since = Now();
  s.running_count -= 1;
  me.suspended_for_request = 1;
  s.suspended_count += 1;
  Unlock();
  SuspendCurrentThread();
  return request->result;
}

int RunMainThreadRequests() {
  using namespace async_load_detail;
  LoaderState& s = g_state;
  if (s.initialised == 0 || IsMainThread() == 0) return -1;
  Lock();
  if (s.request_count > 0) {
    // The requests queued now, oldest first, for about 2 ms (the first always runs). Each
    // function runs outside the loader lock, so that it may take handle-type locks like any
    // other code without reversing the lock order; its requester stays suspended meanwhile.
    const uint32_t start = Now();
    // The number of requests is fixed at the start, so those queued by threads resumed meanwhile
    // wait for the next call.
    for (int left = s.request_count, ran = 0; left > 0 && (ran == 0 || Now() - start <= 2);
         --left, ++ran) {
      MainThreadRequest* request = s.requests[0];
      s.request_count -= 1;
      std::memmove(s.requests, s.requests + 1, sizeof s.requests[0] * static_cast<size_t>(s.request_count));
      Unlock();
      const int result = request->function(request);
      Lock();
      // The result has to be in place before request_pending drops to 0. From then on the
      // requester can be resumed and its request may cease to exist, so it is not touched again.
      request->result = result;
      s.threads[request->thread_index].request_pending = 0;
      WakeStep(0);
    }
  }
  if (s.queued > 0) {
    // Tops up the running threads to one below the limit, or to 1 when the limit is 1, but not
    // beyond the number of queued loads. With a limit of 4, 2 loads queued and 1 thread running,
    // the target is 2 and one wake follows.
    const int target = std::min(s.running_limit == 1 ? 1 : s.running_limit - 1, s.queued);
    for (int wakes = target - s.running_count; wakes > 0; --wakes) WakeStep(0);
  }
  Unlock();
  return 0;
}

int WakeAsyncLoadThreads(int extra) {
  using namespace async_load_detail;
  if (g_state.initialised == 0) return 0;
  Lock();
  WakeStep(extra);
  Unlock();
  return 0;
}

int GetAsyncLoadDataCount() {
  using namespace async_load_detail;
  // Under the lock, like every other field: a count of 0 then also means that what the
  // finished loads wrote is visible to the caller.
  if (g_state.initialised == 0) return 0;
  return ReadLocked(&g_state.queued);
}

int IsAsyncLoadSystemInitialised() { return async_load_detail::g_state.initialised != 0 ? 1 : 0; }

// Before initialisation the answer is 0 on every thread, the main thread included.
int IsMainThread() {
  return async_load_detail::g_state.initialised != 0 &&
                 QueryCurrentThreadId() == async_load_detail::g_state.main_thread_id
             ? 1
             : 0;
}

// ---- parameter blocks ----

void PackAsyncParamInt(uint8_t* block, int* offset, int32_t value) {
  // With a null block only the offset advances, so the same calls can first measure a block and
  // then fill it. The copy goes through memcpy because an offset need not suit the alignment of
  // the type.
  if (block != nullptr) std::memcpy(block + *offset, &value, sizeof value);
  *offset += static_cast<int>(sizeof value);
}

void PackAsyncParamLong(uint8_t* block, int* offset, int64_t value) {
  if (block != nullptr) std::memcpy(block + *offset, &value, sizeof value);
  *offset += static_cast<int>(sizeof value);
}

void PackAsyncParamBlock(uint8_t* block, int* offset, const void* data, int size) {
  if (data == nullptr || size < 0) size = 0;
  // The 16-bit size field counts its own 2 bytes, so the data is cut to 65532 bytes, which makes
  // the largest field 65534. For 5 bytes the field is 7 and the offset advances by 8, padding
  // included.
  size = std::min(size, 0xFFFF - 3);
  const uint16_t field = static_cast<uint16_t>(size + 2);
  if (block != nullptr) {
    std::memcpy(block + *offset, &field, sizeof field);
    if (size > 0) std::memcpy(block + *offset + 2, data, static_cast<size_t>(size));
  }
  // An odd block is followed by one byte of padding, so that texts, which are handed back in
  // place, stay on 16-bit boundaries.
  *offset += 2 + (size + 1) / 2 * 2;
}

void PackAsyncParamString(uint8_t* block, int* offset, const char16_t* text) {
  // A null text becomes an empty block and is unpacked as null, whereas an empty text keeps its
  // zero unit and comes back as a valid pointer.
  if (text == nullptr) {
    PackAsyncParamBlock(block, offset, nullptr, 0);
    return;
  }
  // The text and its zero unit, cut to whole units when the size field cannot hold them.
  int units = 0;
  while (text[units] != 0) ++units;
  // At most 32765 units are kept; with the zero unit they take 65532 bytes. A text of 2 units
  // takes 6 bytes, so its field is 8 and the offset advances by 8.
  units = std::min(units, (0xFFFF - 2) / 2 - 1);
  const int bytes = (units + 1) * 2;
  const uint16_t field = static_cast<uint16_t>(bytes + 2);
  if (block != nullptr) {
    std::memcpy(block + *offset, &field, sizeof field);
    std::memcpy(block + *offset + 2, text, static_cast<size_t>(units) * 2);
    std::memset(block + *offset + 2 + units * 2, 0, 2);
  }
  *offset += 2 + bytes;
}

// Values carry no type or name in the block, so they have to be unpacked in the order and with the
// types in which they were packed.
int32_t UnpackAsyncParamInt(const uint8_t* block, int* offset) {
  int32_t value;
  std::memcpy(&value, block + *offset, sizeof value);
  *offset += static_cast<int>(sizeof value);
  return value;
}

int64_t UnpackAsyncParamLong(const uint8_t* block, int* offset) {
  int64_t value;
  std::memcpy(&value, block + *offset, sizeof value);
  *offset += static_cast<int>(sizeof value);
  return value;
}

const void* UnpackAsyncParamBlock(const uint8_t* block, int* offset, int* size) {
  uint16_t field;
  std::memcpy(&field, block + *offset, sizeof field);
  const uint8_t* data = block + *offset + 2;
  // A field below 2 cannot come from the packing functions and is read as an empty block, which
  // keeps the length from going negative.
  const int length = field >= 2 ? field - 2 : 0;
  *offset += 2 + (length + 1) / 2 * 2;
  if (size != nullptr) *size = length;
  // The pointer leads into the block itself, so it is valid only as long as the block is.
  return length == 0 ? nullptr : data;
}

const char16_t* UnpackAsyncParamString(const uint8_t* block, int* offset) {
  // The text ends properly without its size because the zero unit was packed with it.
  return static_cast<const char16_t*>(UnpackAsyncParamBlock(block, offset));
}

}  // namespace ZiDiv
