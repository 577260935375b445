#include "media/core/library_lock.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/thread.h"

namespace library_lock_test {

using namespace ZiDiv;

// Records the order in which threads queue, wake and take the lock, and lets a test hold a
// woken thread back until it chooses to let it go.
struct Observer {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<uint32_t> queued;
  std::vector<std::string> taken;
  std::map<uint32_t, bool> hold_on_wake;
  std::vector<uint32_t> waiting_on_wake;

  void WaitQueued(size_t count) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return queued.size() >= count; });
  }
  void WaitHeldOnWake(uint32_t id) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] {
      for (uint32_t w : waiting_on_wake)
        if (w == id) return true;
      return false;
    });
  }
  void LetGo(uint32_t id) {
    std::lock_guard<std::mutex> hold(mutex);
    hold_on_wake[id] = false;
    changed.notify_all();
  }
};

Observer* g_observer = nullptr;

void OnQueued(uint32_t id, int) {
  std::lock_guard<std::mutex> hold(g_observer->mutex);
  g_observer->queued.push_back(id);
  g_observer->changed.notify_all();
}

void OnWoken(uint32_t id) {
  std::unique_lock<std::mutex> hold(g_observer->mutex);
  g_observer->waiting_on_wake.push_back(id);
  g_observer->changed.notify_all();
  g_observer->changed.wait(hold, [&] { return !g_observer->hold_on_wake[id]; });
}

class LibraryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_observer = &observer_;
    SetLibraryLockHooks({OnQueued, OnWoken});
  }
  void TearDown() override {
    SetLibraryLockHooks({});
    g_observer = nullptr;
    ReleaseLibraryLockEvents();
  }

  // Starts a thread that takes the lock, notes its name, and releases it; returns once the
  // thread waits in the queue. Its thread id goes to *id.
  std::thread StartWaiter(const std::string& name, uint32_t* id, bool hold_on_wake = false) {
    const size_t before = observer_.queued.size();
    std::mutex id_mutex;
    std::condition_variable id_ready;
    bool ready = false;
    std::thread thread([&, name, hold_on_wake] {
      {
        std::lock_guard<std::mutex> hold(observer_.mutex);
        observer_.hold_on_wake[QueryCurrentThreadId()] = hold_on_wake;
      }
      {
        std::lock_guard<std::mutex> hold(id_mutex);
        *id = QueryCurrentThreadId();
        ready = true;
        id_ready.notify_all();
      }
      LockLibraryApi();
      {
        std::lock_guard<std::mutex> hold(observer_.mutex);
        observer_.taken.push_back(name);
      }
      UnlockLibraryApi();
    });
    {
      std::unique_lock<std::mutex> hold(id_mutex);
      id_ready.wait(hold, [&] { return ready; });
    }
    observer_.WaitQueued(before + 1);
    return thread;
  }

  Observer observer_;
};

TEST_F(LibraryLockTest, ServesWaitersInArrivalOrderEvenAgainstALateComer) {
  LockLibraryApi();
  uint32_t a = 0, b = 0, c = 0, d = 0;
  std::thread ta = StartWaiter("A", &a, /*hold_on_wake=*/true);
  std::thread tb = StartWaiter("B", &b);
  std::thread tc = StartWaiter("C", &c);
  EXPECT_EQ(GetLibraryLockState().queue_count, 3);

  UnlockLibraryApi();
  // A is woken but held back before it takes the lock: D arrives now, finds the lock free,
  // and still has to queue behind C.
  observer_.WaitHeldOnWake(a);
  EXPECT_EQ(GetLibraryLockState().held, 0);
  std::thread td = StartWaiter("D", &d);
  EXPECT_EQ(GetLibraryLockState().queue_count, 4);
  observer_.LetGo(a);

  ta.join();
  tb.join();
  tc.join();
  td.join();
  EXPECT_EQ(observer_.taken, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(observer_.queued, (std::vector<uint32_t>{a, b, c, d}));
  const LibraryLockState state = GetLibraryLockState();
  EXPECT_EQ(state.held, 0);
  EXPECT_EQ(state.queue_count, 0);
  EXPECT_EQ(state.owner, 0xFFFFFFFFu);
}

namespace full_queue {

// The sanitizers' builds follow every thread at great cost: four thousand of them take minutes.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

struct Waiter {
  Observer* observer;
  std::vector<uint32_t>* taken;  // the threads in the order they took the lock
  std::atomic<uint32_t> id{0};   // set once the thread is about to take the lock
};

void* TakeAndRelease(void* argument) {
  auto* waiter = static_cast<Waiter*>(argument);
  waiter->id = QueryCurrentThreadId();
  LockLibraryApi();
  {
    std::lock_guard<std::mutex> hold(waiter->observer->mutex);
    waiter->taken->push_back(QueryCurrentThreadId());
  }
  UnlockLibraryApi();
  return nullptr;
}

// A thread with a small stack: the test runs thousands of them at once.
pthread_t Start(Waiter* waiter) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread{};
  EXPECT_EQ(pthread_create(&thread, &attributes, TakeAndRelease, waiter), 0);
  pthread_attr_destroy(&attributes);
  return thread;
}

}  // namespace full_queue

// With all 4,096 entries of the queue waiting, the 4,097th thread does not join it (nor wait on
// an event): it tries again every millisecond, joins the queue once its head has left, behind
// every thread that queued before it, and takes the lock after them.
TEST_F(LibraryLockTest, AThreadPastAFullQueueRetriesAndJoinsOnceTheHeadLeaves) {
  if (full_queue::kUnderSanitizer) GTEST_SKIP() << "4,097 threads: run by the normal build";
  using full_queue::Waiter;
  LockLibraryApi();
  std::vector<uint32_t> taken;
  std::vector<std::unique_ptr<Waiter>> waiters;
  std::vector<pthread_t> threads;
  for (int i = 0; i <= kLibraryLockQueueSize; ++i) waiters.push_back(std::unique_ptr<Waiter>(new Waiter{&observer_, &taken}));
  for (int i = 0; i < kLibraryLockQueueSize; ++i) threads.push_back(full_queue::Start(waiters[static_cast<size_t>(i)].get()));
  observer_.WaitQueued(kLibraryLockQueueSize);
  EXPECT_EQ(GetLibraryLockState().queue_count, kLibraryLockQueueSize);
  Waiter& last = *waiters.back();
  threads.push_back(full_queue::Start(&last));
  while (last.id == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> hold(observer_.mutex);
    EXPECT_EQ(observer_.queued.size(), static_cast<size_t>(kLibraryLockQueueSize));
  }
  EXPECT_EQ(GetLibraryLockState().queue_count, kLibraryLockQueueSize);
  UnlockLibraryApi();
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  ASSERT_EQ(observer_.queued.size(), static_cast<size_t>(kLibraryLockQueueSize) + 1);
  EXPECT_EQ(observer_.queued.back(), last.id.load());
  ASSERT_EQ(taken.size(), static_cast<size_t>(kLibraryLockQueueSize) + 1);
  EXPECT_EQ(taken.back(), last.id.load());
  const LibraryLockState state = GetLibraryLockState();
  EXPECT_EQ(state.held, 0);
  EXPECT_EQ(state.queue_count, 0);
}

TEST_F(LibraryLockTest, RecursiveTakeWakesNobodyUntilTheLastRelease) {
  LockLibraryApi();
  LockLibraryApi();
  EXPECT_EQ(GetLibraryLockState().recursion_count, 2);
  uint32_t a = 0;
  std::thread ta = StartWaiter("A", &a);
  UnlockLibraryApi();
  // Still owned once: the waiter was not signalled.
  LibraryLockState state = GetLibraryLockState();
  EXPECT_EQ(state.held, 1);
  EXPECT_EQ(state.owner, QueryCurrentThreadId());
  EXPECT_EQ(state.queue_count, 1);
  {
    std::lock_guard<std::mutex> hold(observer_.mutex);
    EXPECT_TRUE(observer_.waiting_on_wake.empty());
  }
  UnlockLibraryApi();
  ta.join();
  EXPECT_EQ(observer_.taken, std::vector<std::string>{"A"});
}

TEST_F(LibraryLockTest, ReleaseByANonOwnerIsRefused) {
  LockLibraryApi();
  std::thread stranger([] { EXPECT_DEBUG_DEATH(UnlockLibraryApi(), "does not own"); });
  stranger.join();
  LibraryLockState state = GetLibraryLockState();
  EXPECT_EQ(state.held, 1);
  EXPECT_EQ(state.recursion_count, 1);
  EXPECT_EQ(state.owner, QueryCurrentThreadId());
  UnlockLibraryApi();
  EXPECT_EQ(GetLibraryLockState().held, 0);
  // A release of a free lock is refused as well.
  EXPECT_DEBUG_DEATH(UnlockLibraryApi(), "does not own");
  EXPECT_EQ(GetLibraryLockState().recursion_count, 0);
}

TEST_F(LibraryLockTest, ReleasedEventsAreCreatedAgainByTheNextTake) {
  LockLibraryApi();
  UnlockLibraryApi();
  EXPECT_EQ(GetLibraryLockState().events_created, 1);
  ReleaseLibraryLockEvents();
  EXPECT_EQ(GetLibraryLockState().events_created, 0);
  ReleaseLibraryLockEvents();  // nothing left to release
  LockLibraryApi();
  EXPECT_EQ(GetLibraryLockState().events_created, 1);
  EXPECT_EQ(GetLibraryLockState().held, 1);
  UnlockLibraryApi();
}

// Under contention every take completes (no lost wake-up) and only one thread at a time holds
// the lock.
TEST(LibraryLock, ExcludesAndWakesEveryWaiterUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  int inside = 0;
  long long total = 0;
  bool overlapped = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        LockLibraryApi();
        if (++inside != 1) overlapped = true;
        ++total;
        --inside;
        UnlockLibraryApi();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(total, kThreads * kRounds);
  const LibraryLockState state = GetLibraryLockState();
  EXPECT_EQ(state.held, 0);
  EXPECT_EQ(state.queue_count, 0);
  ReleaseLibraryLockEvents();
}

TEST(LibraryLockDeathTest, FailedEventCreationIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ReleaseLibraryLockEvents();
  EXPECT_EXIT(
      {
        FailLibraryLockEventCreationForTest(true);
        LockLibraryApi();
      },
      ::testing::ExitedWithCode(255), "");
}

}  // namespace library_lock_test
