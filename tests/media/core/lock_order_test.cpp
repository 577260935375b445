#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/thread.h"
#include "tests/media/core/log_folder.h"

namespace lock_order_test {

using namespace ZiDiv;

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}
void RecordReport(const char* held, const char* taken) {
  Reports().push_back(std::string(taken) + " under " + held);
}

struct Record {
  HandleHeader header;
};

// Handle-type locks and the loader lock, with the reports caught instead of aborting; what
// the test noted is forgotten afterwards, so that later tests start from a clean record.
class LockOrderCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kLockOrderCheckBuilt) GTEST_SKIP() << "a release build leaves the lock-order check out";
    ForgetLockOrder();
    Reports().clear();
    saved_report_ = SetLockOrderReport(RecordReport);
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
    ASSERT_EQ(InitHandleType(HandleType::SoftSound, sizeof(Record), 8, nullptr, nullptr, u"SoftSound"), 0);
    ASSERT_EQ(InitHandleType(HandleType::Music, sizeof(Record), 8, nullptr, nullptr, u"Music"), 0);
  }
  void TearDown() override {
    if (!kLockOrderCheckBuilt) return;
    TerminateHandleType(HandleType::Music);
    TerminateHandleType(HandleType::SoftSound);
    TerminateAsyncLoadSystem();
    SetLockOrderReport(saved_report_);
    ForgetLockOrder();
  }
  static TrackedCriticalSection* TypeLock(HandleType type) { return &GetHandleManager(type)->lock; }

  // Takes the type lock and, under it, the loader lock, as deleting a handle with a queued
  // load does: the order the layer is built on.
  static void DeleteWithAQueuedLoad() {
    const HandleValue handle = CreateHandle(HandleType::SoftSound, 0, -1);
    AsyncLoadData* data = AllocAsyncLoadData(0);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(QueueAsyncLoadData(data), 0);
    ASSERT_EQ(IncHandleAsyncCount(handle, data->index), 0);
    ASSERT_EQ(DeleteHandle(handle), 0);
    EXPECT_EQ(GetAsyncLoadDataCount(), 0);
  }

  log_folder::LogFolder log_;
  LockOrderReport saved_report_ = nullptr;
};

TEST_F(LockOrderCheck, TheLayersOwnOrderIsNoInversion) {
  DeleteWithAQueuedLoad();
  DeleteWithAQueuedLoad();
  // Loads never run under the loader lock, and the handle calls a load makes take only the
  // type lock.
  EXPECT_TRUE(Reports().empty());
}

// Records and load data are allocated under the type lock and freed under the loader lock: the
// allocator lock comes after both, and a lock taken under it is an inversion.
TEST_F(LockOrderCheck, TheAllocatorLockComesAfterTheTypeAndLoaderLocks) {
  DeleteWithAQueuedLoad();
  EXPECT_TRUE(Reports().empty());
  TrackedCriticalSection* allocator = TrackedAllocatorLock();
  EnterTrackedCriticalSection(allocator, __FILE__, __LINE__);
  EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
  LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));
  LeaveTrackedCriticalSection(allocator);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "the handle type 4 lock under the allocator lock");
}

TEST_F(LockOrderCheck, ATypeLockTakenUnderTheLoaderLockIsReported) {
  DeleteWithAQueuedLoad();  // type lock, then loader lock
  // The reverse: a lock of the loader's class held while the type lock is taken.
  TrackedCriticalSection loader_class;
  InitializeTrackedCriticalSection(&loader_class);
  SetTrackedLockOrderClass(&loader_class, kLockOrderClassLoader, "the loader lock");
  EnterTrackedCriticalSection(&loader_class, __FILE__, __LINE__);
  EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
  EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);  // reentry: no second report
  LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));
  LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));
  LeaveTrackedCriticalSection(&loader_class);
  EXPECT_EQ(Reports(), (std::vector<std::string>{"the handle type 4 lock under the loader lock"}));
}

TEST_F(LockOrderCheck, TwoTypeLocksTakenBothWaysAreReportedWhateverTheOrderOfLeaving) {
  EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
  EnterTrackedCriticalSection(TypeLock(HandleType::Music), __FILE__, __LINE__);
  LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));  // not in reverse order
  LeaveTrackedCriticalSection(TypeLock(HandleType::Music));
  EXPECT_TRUE(Reports().empty());
  // Nothing is held any more, so taking either alone is no inversion.
  EnterTrackedCriticalSection(TypeLock(HandleType::Music), __FILE__, __LINE__);
  LeaveTrackedCriticalSection(TypeLock(HandleType::Music));
  EXPECT_TRUE(Reports().empty());

  EnterTrackedCriticalSection(TypeLock(HandleType::Music), __FILE__, __LINE__);
  EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
  LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));
  LeaveTrackedCriticalSection(TypeLock(HandleType::Music));
  EXPECT_EQ(Reports(), (std::vector<std::string>{"the handle type 4 lock under the handle type 5 lock"}));
}

// Without a report installed the check stops the program, before the lock is waited for.
TEST_F(LockOrderCheck, TheDefaultReportStopsTheProgram) {
  SetLockOrderReport(nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
        EnterTrackedCriticalSection(TypeLock(HandleType::Music), __FILE__, __LINE__);
        LeaveTrackedCriticalSection(TypeLock(HandleType::Music));
        LeaveTrackedCriticalSection(TypeLock(HandleType::SoftSound));
        EnterTrackedCriticalSection(TypeLock(HandleType::Music), __FILE__, __LINE__);
        EnterTrackedCriticalSection(TypeLock(HandleType::SoftSound), __FILE__, __LINE__);
      },
      "lock order inverted: the handle type 4 lock taken while holding the handle type 5 lock");
}

}  // namespace lock_order_test
