// The one-shot multimedia timer, the synchronous kill, and thread message queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/multimedia_timer.h"
#include "tests/support/raising_right.h"

namespace {

using namespace platform::win32;

struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> release{false};
  std::atomic<int> left{0};
  // A test that ends early (a failed assertion, a timer that fired late on a busy machine) must
  // not leave a callback held on a gate that is gone: the gate lets it go and waits until it is out.
  ~Gate() {
    release = true;
    for (int i = 0; i < 5000 && left.load() < entered.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

void HoldingCallback(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* gate = reinterpret_cast<Gate*>(user);
  ++gate->entered;
  while (!gate->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++gate->left;
}

template <typename Done>
bool Eventually(Done done) {
  for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(MultimediaTimer, OneShotFiresOnceAndIsGoneAfterwards) {
  Gate gate;
  gate.release = true;
  const int before = PendingMultimediaTimers();
  const uint32_t id = SetMultimediaTimer(1, 1, HoldingCallback, reinterpret_cast<uintptr_t>(&gate), kTimeOneShot);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(Eventually([&] { return gate.left.load() == 1; }));
  EXPECT_EQ(PendingMultimediaTimers(), before);
  EXPECT_EQ(KillMultimediaTimer(id), kTimerInvalid);
  EXPECT_EQ(gate.entered.load(), 1);
}

TEST(MultimediaTimer, RefusedSettingsNoTimerThreadAndKillBeforeFiring) {
  Gate gate;
  struct Case {
    uint32_t delay;
    TimerCallback callback;
    uint32_t flags;
  } refused[] = {{0, HoldingCallback, 0}, {10, nullptr, 0}, {10, HoldingCallback, kTimePeriodic}};
  for (const Case& c : refused) EXPECT_EQ(SetMultimediaTimer(c.delay, 1, c.callback, 0, c.flags), 0u);
  // With no timer thread to be had, a timer that would be set is refused the same way.
  const int before = PendingMultimediaTimers();
  FailNextMultimediaTimer();
  EXPECT_EQ(SetMultimediaTimer(60000, 10, HoldingCallback, reinterpret_cast<uintptr_t>(&gate), 0), 0u);
  EXPECT_EQ(PendingMultimediaTimers(), before);
  const uint32_t id =
      SetMultimediaTimer(60000, 10, HoldingCallback, reinterpret_cast<uintptr_t>(&gate), kTimeKillSynchronous);
  ASSERT_NE(id, 0u);
  uint32_t flags = 0;
  EXPECT_EQ(PendingMultimediaTimerFlags(id, &flags), 1);
  EXPECT_EQ(flags, kTimeKillSynchronous);
  EXPECT_EQ(KillMultimediaTimer(id), kTimerNoError);
  EXPECT_EQ(PendingMultimediaTimerFlags(id, &flags), 0);
  EXPECT_EQ(KillMultimediaTimer(id), kTimerInvalid);
  EXPECT_EQ(gate.entered.load(), 0);
}

// A period the clock resolves begins and is counted until it ends; 0 is refused, and ending a
// period never begun (or ended already) is refused. The clock of this system resolves a
// millisecond, as every Linux clock does.
TEST(MultimediaTimer, PeriodsBeginWhenTheClockResolvesThemAndEndOnce) {
  ASSERT_EQ(SmallestTimerPeriod(), 1u);
  const int before = BegunTimerPeriods();
  struct Step {
    bool begin;
    uint32_t period, result;
    int begun;  // periods begun after the step, beyond those before
  };
  const Step steps[] = {{true, 0, kTimerNoCanDo, 0}, {false, 0, kTimerNoCanDo, 0},  {true, 1, kTimerNoError, 1},
                        {true, 1, kTimerNoError, 2}, {true, 16, kTimerNoError, 3}, {false, 7, kTimerNoCanDo, 3},
                        {false, 1, kTimerNoError, 2}, {false, 16, kTimerNoError, 1}, {false, 16, kTimerNoCanDo, 1},
                        {false, 1, kTimerNoError, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << (step.begin ? "begin " : "end ") << step.period);
    EXPECT_EQ(step.begin ? BeginTimerPeriod(step.period) : EndTimerPeriod(step.period), step.result);
    EXPECT_EQ(BegunTimerPeriods() - before, step.begun);
  }
}

// A timer killed while the timer thread waits for its deadline: the thread wakes at that deadline
// with the entry gone and must not read it (under AddressSanitizer this read of freed memory
// stopped the program); a later timer still fires.
TEST(MultimediaTimer, AKillDuringTheWaitForItsDeadlineLeavesTheThreadServing) {
  // A round counts when its kill returned before the deadline could have come, as it does unless
  // a busy machine held this thread for most of the delay; such a round is played again (a
  // bounded number of times), its timer free to fire through a gate that holds nothing.
  constexpr int kRounds = 3;
  constexpr int kTries = 30;
  constexpr auto kDelay = std::chrono::milliseconds(100);
  std::array<Gate, kTries> gates;
  int counted = 0;
  for (int round = 0; round < kTries && counted < kRounds; ++round) {
    Gate& idle = gates[static_cast<size_t>(round)];
    idle.release = true;
    const auto set = std::chrono::steady_clock::now();
    const uint32_t id = SetMultimediaTimer(static_cast<uint32_t>(kDelay.count()), 1, HoldingCallback,
                                           reinterpret_cast<uintptr_t>(&idle), kTimeOneShot);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint32_t killed = KillMultimediaTimer(id);
    const bool before_the_deadline = std::chrono::steady_clock::now() - set < kDelay;
    // Past the deadline: the thread has woken to the entry that is gone.
    std::this_thread::sleep_for(kDelay + std::chrono::milliseconds(10));
    if (!before_the_deadline) continue;
    ++counted;
    EXPECT_EQ(killed, kTimerNoError) << "round " << round;
    EXPECT_EQ(idle.entered.load(), 0) << "round " << round;
  }
  ASSERT_EQ(counted, kRounds);
  Gate gate;
  gate.release = true;
  ASSERT_NE(SetMultimediaTimer(1, 1, HoldingCallback, reinterpret_cast<uintptr_t>(&gate), kTimeOneShot), 0u);
  EXPECT_TRUE(Eventually([&] { return gate.left.load() == 1; }));
}

TEST(MultimediaTimer, SynchronousKillWaitsForTheRunningCallback) {
  Gate gate;
  const uint32_t id =
      SetMultimediaTimer(1, 1, HoldingCallback, reinterpret_cast<uintptr_t>(&gate), kTimeKillSynchronous);
  ASSERT_TRUE(Eventually([&] { return gate.entered.load() == 1; }));
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    KillMultimediaTimer(id);
    killed = true;
  });
  // The kill cannot return while the callback is held inside.
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(killed.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gate.release = true;
  killer.join();
  EXPECT_TRUE(killed.load());
  EXPECT_EQ(gate.left.load(), 1);
}

TEST(ThreadMessages, PostPeekAndQueueStatusPerThread) {
  const uint32_t me = CurrentThreadId();
  ThreadMessage message{};
  while (PeekThreadMessage(&message, 0, 1) != 0) {
  }
  EXPECT_EQ(ThreadQueueStatus(kQueuePostMessage), 0u);
  const uint32_t unblock = RegisterMessageName("AMUnblock");
  EXPECT_GE(unblock, 0xC000u);
  EXPECT_EQ(RegisterMessageName("AMUnblock"), unblock);
  EXPECT_NE(RegisterMessageName("Other"), unblock);
  EXPECT_EQ(RegisterMessageName(""), 0u);

  std::thread other([me, unblock] { EXPECT_EQ(PostThreadMessageTo(me, unblock, 1, 2), 1); });
  other.join();
  EXPECT_EQ(PostThreadMessageTo(0xFFFFFFF0u, 5, 0, 0), 0);
  EXPECT_EQ(ThreadQueueStatus(kQueuePostMessage), (kQueuePostMessage << 16) | kQueuePostMessage);
  EXPECT_EQ(PeekThreadMessage(&message, unblock + 1, 1), 0);
  ASSERT_EQ(PeekThreadMessage(&message, unblock, 0), 1);
  ASSERT_EQ(PeekThreadMessage(&message, unblock, 1), 1);
  EXPECT_EQ(message.wparam, 1u);
  EXPECT_EQ(message.lparam, 2);
  EXPECT_EQ(ThreadQueueStatus(kQueuePostMessage), 0u);
}

// A level the scheduler will not give the thread is refused as the interface refuses: 0, errno
// saying why (the call's last error) and the priority as it was. Without the right to raise, a
// raise is refused (back to normal from below too), a lowering is not; a level that is none of
// the known ones is refused with EINVAL whatever the rights.
TEST(ThreadPriorities, ARefusedLevelAnswersZeroWithItsReasonAndLeavesThePriority) {
  std::thread thread([] {
    testsupport::NoRaisingRight without;
    ASSERT_TRUE(without.active());
    ASSERT_EQ(ThreadPriority(), 0);
    const std::vector<int> refused = {EACCES, EPERM};
    struct Step {
      const char* name;
      int level;
      int result;
      std::vector<int> errors;  // errno after a refusal, any of them
      int priority_after;
    };
    const Step steps[] = {
        {"highest", 2, 0, refused, 0},
        {"above normal", 1, 0, refused, 0},
        {"time critical", 15, 0, refused, 0},
        {"below normal", -1, 1, {}, -1},
        {"back to normal", 0, 0, refused, -1},
        {"a level of none", 3, 0, {EINVAL}, -1},
        {"a level of none below", -3, 0, {EINVAL}, -1},
        {"idle", -15, 1, {}, -15},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      errno = 0;
      EXPECT_EQ(SetThreadPriorityValue(s.level), s.result);
      const int error = errno;
      if (s.result == 0) {
        EXPECT_TRUE(std::find(s.errors.begin(), s.errors.end(), error) != s.errors.end()) << "errno " << error;
      }
      EXPECT_EQ(ThreadPriority(), s.priority_after);
    }
  });
  thread.join();
}

TEST(SystemVersion, AnswersTenZero) {
  SystemVersion version{276, 0, 0, 0, 0};
  ASSERT_EQ(GetSystemVersion(&version), 1);
  EXPECT_EQ(version.major, 10u);
  EXPECT_EQ(version.minor, 0u);
  SystemVersion small{4, 0, 0, 0, 0};
  EXPECT_EQ(GetSystemVersion(&small), 0);
}

}  // namespace
