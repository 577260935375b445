#include "media/core/thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thread_test {

using namespace ZiDiv;

// A one-shot flag that one thread sets and another waits for.
class Latch {
 public:
  void Set() {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

struct Runs {
  std::atomic<int> count{0};
  std::atomic<uint32_t> thread_id{0};
  Latch done;
};

void CountRun(ThreadRecord*, void* argument) {
  Runs* runs = static_cast<Runs*>(argument);
  runs->thread_id = QueryCurrentThreadId();
  ++runs->count;
  runs->done.Set();
}

TEST(LibraryThread, RunsOnlyAfterResumeAndEndsAfterItsFunction) {
  Runs runs;
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, CountRun, &runs), 0);
  EXPECT_EQ(IsThreadValid(&record), 1);
  // The thread is suspended when StartThread returns: nothing ran yet.
  EXPECT_EQ(IsLibraryThreadSuspended(&record), 1);
  EXPECT_EQ(runs.count.load(), 0);
  EXPECT_NE(record.thread_id, 0u);
  EXPECT_NE(record.thread_id, QueryCurrentThreadId());

  EXPECT_EQ(ResumeLibraryThread(&record), 1);
  runs.done.Wait();
  EXPECT_EQ(runs.count.load(), 1);
  EXPECT_EQ(runs.thread_id.load(), record.thread_id);

  EXPECT_EQ(CloseThread(&record), 0);
  EXPECT_EQ(IsThreadValid(&record), 0);
}

// The name shows in the system's list of the process's threads, cut to 15 bytes; a record
// without a thread has none to name.
TEST(LibraryThread, ANameShowsInTheSystemsThreadListCutTo15Bytes) {
  Runs runs;
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, CountRun, &runs), 0);
  ASSERT_EQ(SetLibraryThreadName(&record, "a loader thread name"), 0);
  std::ifstream comm("/proc/self/task/" + std::to_string(record.thread_id) + "/comm");
  std::string name;
  ASSERT_TRUE(std::getline(comm, name));
  EXPECT_EQ(name, "a loader thread");
  ResumeLibraryThread(&record);
  runs.done.Wait();
  CloseThread(&record);
  EXPECT_EQ(SetLibraryThreadName(&record, "gone"), -1);
}

struct Cycles {
  Latch reached[3];
  std::atomic<int> passes{0};
};

void SuspendTwice(ThreadRecord*, void* argument) {
  Cycles* cycles = static_cast<Cycles*>(argument);
  for (int i = 0; i < 2; ++i) {
    ++cycles->passes;
    cycles->reached[i].Set();
    SuspendCurrentThread();
  }
  ++cycles->passes;
  cycles->reached[2].Set();
}

TEST(LibraryThread, SuspendsItselfAndIsResumedAgain) {
  Cycles cycles;
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, SuspendTwice, &cycles), 0);
  ASSERT_EQ(ResumeLibraryThread(&record), 1);
  for (int i = 0; i < 2; ++i) {
    cycles.reached[i].Wait();
    // Resume until the thread has really suspended itself: before that the resume has no
    // effect and reports 0.
    while (ResumeLibraryThread(&record) != 1) std::this_thread::yield();
  }
  cycles.reached[2].Wait();
  EXPECT_EQ(cycles.passes.load(), 3);
  EXPECT_EQ(CloseThread(&record), 0);
}

TEST(LibraryThread, ResumeOfARunningOrMissingThread) {
  Runs runs;
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, CountRun, &runs), 0);
  ASSERT_EQ(ResumeLibraryThread(&record), 1);
  runs.done.Wait();
  // Not suspended any more: a resume has nothing to do.
  while (IsLibraryThreadSuspended(&record) != 0) std::this_thread::yield();
  EXPECT_EQ(ResumeLibraryThread(&record), 0);
  EXPECT_EQ(CloseThread(&record), 0);
  // Without a thread the resume fails instead of pretending the thread runs.
  EXPECT_EQ(ResumeLibraryThread(&record), -1);
  EXPECT_EQ(CloseThread(&record), -1);
  EXPECT_EQ(SuspendCurrentThread(), -1);  // the test's own thread is no library thread
}

void Idle(ThreadRecord*, void*) {}

TEST(LibraryThread, PriorityLevels) {
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, Idle, nullptr), 0);
  EXPECT_EQ(GetLibraryThreadPriority(&record), kThreadPriorityNormal);
  const struct {
    int level;
    int priority;
  } cases[] = {{0, -2}, {1, -1}, {3, 2}, {2, 0}, {0, -2}, {4, -2}, {-1, -2}};
  // Raising a thread's weight again (a lower nice value) needs the privilege to do so; without it
  // the system keeps the weaker weight, and only the steps down are checked.
  const bool may_raise = geteuid() == 0;
  int nice = 0;
  for (const auto& c : cases) {
    SetLibraryThreadPriority(&record, c.level);
    EXPECT_EQ(GetLibraryThreadPriority(&record), c.priority) << "level " << c.level;
    // The level is the thread's own scheduling weight, not only a number kept in the record.
    if (!may_raise && NiceOfPriority(c.priority) < nice) continue;
    nice = NiceOfPriority(c.priority);
    errno = 0;
    EXPECT_EQ(getpriority(PRIO_PROCESS, record.thread_id), nice) << "level " << c.level;
  }
  EXPECT_EQ(NiceOfPriority(kThreadPriorityLowest), 10);
  EXPECT_EQ(NiceOfPriority(kThreadPriorityBelowNormal), 5);
  EXPECT_EQ(NiceOfPriority(kThreadPriorityHighest), -10);
  ResumeLibraryThread(&record);
  CloseThread(&record);
}

TEST(TrackedCriticalSection, RecordsTheLastLockerAndCutsLongNames) {
  TrackedCriticalSection lock;
  InitializeTrackedCriticalSection(&lock);
  EXPECT_EQ(lock.file_name[0], 0);

  const std::string long_name(600, 'f');
  EnterTrackedCriticalSection(&lock, long_name.c_str(), 77);
  EXPECT_EQ(std::string(lock.file_name), long_name.substr(0, 511));
  EXPECT_EQ(lock.line, 77);
  EXPECT_EQ(lock.thread_id, QueryCurrentThreadId());
  LeaveTrackedCriticalSection(&lock);
  // Leaving keeps the record.
  EXPECT_EQ(lock.line, 77);

  uint32_t other_id = 0;
  std::thread other([&] {
    other_id = QueryCurrentThreadId();
    EnterTrackedCriticalSection(&lock, "other.cpp", 5);
    LeaveTrackedCriticalSection(&lock);
  });
  other.join();
  EXPECT_EQ(std::string(lock.file_name), "other.cpp");
  EXPECT_EQ(lock.line, 5);
  EXPECT_EQ(lock.thread_id, other_id);
  DeleteTrackedCriticalSection(&lock);
}

TEST(TrackedCriticalSection, IsReentrantAndMustBeLeftAsOftenAsEntered) {
  TrackedCriticalSection lock;
  InitializeTrackedCriticalSection(&lock);
  EnterTrackedCriticalSection(&lock, "a.cpp", 1);
  EnterTrackedCriticalSection(&lock, "b.cpp", 2);  // does not block
  EXPECT_EQ(lock.line, 2);
  LeaveTrackedCriticalSection(&lock);

  // Still held once: another thread waits until the second leave.
  std::atomic<bool> entered{false};
  Latch started;
  std::thread other([&] {
    started.Set();
    EnterTrackedCriticalSection(&lock, "c.cpp", 3);
    entered = true;
    LeaveTrackedCriticalSection(&lock);
  });
  started.Wait();
  EnterTrackedCriticalSection(&lock, "d.cpp", 4);  // reentrant for us: does not block
  LeaveTrackedCriticalSection(&lock);
  EXPECT_FALSE(entered.load());
  LeaveTrackedCriticalSection(&lock);
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.line, 3);
  DeleteTrackedCriticalSection(&lock);
}

TEST(TrackedCriticalSection, ExcludesOtherThreadsUnderContention) {
  // Threads that fight over the lock, entering it twice each time, must never see another
  // thread inside: a plain counter bumped in two steps would lose counts otherwise.
  TrackedCriticalSection lock;
  InitializeTrackedCriticalSection(&lock);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        EnterTrackedCriticalSection(&lock, "outer.cpp", 1);
        EnterNestedTrackedCriticalSection(&lock, "inner.cpp", 2);
        if (inside.fetch_add(1) != 0) overlapped = true;
        const int seen = counter;
        if (i % 64 == 0) std::this_thread::yield();
        counter = seen + 1;
        inside.fetch_sub(1);
        LeaveTrackedCriticalSection(&lock);
        LeaveTrackedCriticalSection(&lock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_EQ(counter, kThreads * kRounds);
  // The nested enter kept the record of the outer one.
  EXPECT_EQ(std::string(lock.file_name), "outer.cpp");
  EXPECT_EQ(lock.line, 1);
  DeleteTrackedCriticalSection(&lock);
}

}  // namespace thread_test
