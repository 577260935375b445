#include "media/core/async_load.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/neighbour_hooks.h"
#include "media/core/thread.h"
#include "tests/media/core/log_folder.h"

namespace async_load_test {

using namespace ZiDiv;

// What the loads of one test saw.
struct Probe {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> finished{0};
  std::atomic<int> release{1};  // loads wait while it is 0
  int sleep_ms = 0;
  std::mutex mutex;
  std::vector<int> order;
  std::mutex queueing;  // held while a load is queued and its index read back
};

void ProbeLoad(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  Probe* probe = reinterpret_cast<Probe*>(UnpackAsyncParamLong(block, &offset));
  const int id = UnpackAsyncParamInt(block, &offset);
  const int now = ++probe->running;
  for (int most = probe->most; most < now && !probe->most.compare_exchange_weak(most, now);) {
  }
  {
    std::lock_guard<std::mutex> hold(probe->mutex);
    probe->order.push_back(id);
  }
  while (probe->release == 0) SleepMilliseconds(1);
  if (probe->sleep_ms > 0) SleepMilliseconds(probe->sleep_ms);
  --probe->running;
  ++probe->finished;
}

// Every probe load starts here: it waits until the test has read its index back, since the
// record is freed as soon as the load returns, and then runs the load the test asked for.
void GatedLoad(AsyncLoadData* data) {
  const uint8_t* block = AsyncParamBlockOf(data);
  int offset = 0;
  Probe* probe = reinterpret_cast<Probe*>(UnpackAsyncParamLong(block, &offset));
  UnpackAsyncParamInt(block, &offset);
  auto function = reinterpret_cast<AsyncLoadFunction>(UnpackAsyncParamLong(block, &offset));
  { std::lock_guard<std::mutex> hold(probe->queueing); }
  function(data);
}

// Queues a load of the probe and returns its table index.
int QueueProbe(Probe* probe, int id, AsyncLoadFunction function = ProbeLoad) {
  int size = 0;
  PackAsyncParamLong(nullptr, &size, 0);
  PackAsyncParamInt(nullptr, &size, 0);
  PackAsyncParamLong(nullptr, &size, 0);
  AsyncLoadData* data = AllocAsyncLoadData(size);
  EXPECT_NE(data, nullptr);
  data->function = GatedLoad;
  int offset = 0;
  PackAsyncParamLong(AsyncParamBlockOf(data), &offset, reinterpret_cast<intptr_t>(probe));
  PackAsyncParamInt(AsyncParamBlockOf(data), &offset, id);
  PackAsyncParamLong(AsyncParamBlockOf(data), &offset, reinterpret_cast<intptr_t>(function));
  EXPECT_EQ(offset, size);
  std::lock_guard<std::mutex> hold(probe->queueing);
  EXPECT_EQ(QueueAsyncLoadData(data), 0);
  return data->index;
}

// Serves main-thread requests until the condition holds.
void PumpUntil(const std::function<bool()>& done) {
  for (int waited = 0; !done(); ++waited) {
    ASSERT_LT(waited, 10000) << "the loads did not finish";
    RunMainThreadRequests();
    SleepMilliseconds(1);
  }
}

// Whether the log holds the text as one whole line of its own: the line starts (after the
// byte-order mark or a line end) with a time stamp and its colon, holds the text and ends with
// one CR LF, and the next line (if any) starts with a time stamp of its own.
bool HasLine(const std::string& log, const std::string& text) {
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    if (at == 0 || log[at - 1] != ':') continue;
    size_t start = at - 1;
    while (start > 0 && log[start - 1] >= '0' && log[start - 1] <= '9') --start;
    if (start == at - 1) continue;  // no digits before the colon
    if (!(start == 3 || (start > 0 && log[start - 1] == '\n'))) continue;
    const size_t end = at + text.size();
    if (log.compare(end, 2, "\r\n") != 0) continue;
    if (end + 2 < log.size() && (log[end + 2] < '0' || log[end + 2] > '9')) continue;
    return true;
  }
  return false;
}

std::atomic<int> g_clock{1000};
int FixedClock() { return g_clock; }
int g_pump_result = 0;
int PumpBody() { return g_pump_result; }

class AsyncLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_hooks_ = GetNeighbourHooks();
    saved_hooks_.current_directory = nullptr;
    g_pump_result = 0;
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  }
  void TearDown() override {
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
    GetNeighbourHooks() = saved_hooks_;
  }
  log_folder::LogFolder log_;
  NeighbourHooks saved_hooks_;
};

// Starts the threads with one worker running at a time and keeps that worker on a held load of
// `busy` until the test releases it.
void OccupyTheOnlyWorker(Probe* busy) {
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  busy->release = 0;
  QueueProbe(busy, 1);
  PumpUntil([&] { return busy->running == 1; });
}

TEST_F(AsyncLoadTest, TheRunningLimitIsOneFewerThanTheProcessorsAndAtLeastOne) {
  EXPECT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), -1);  // once
  struct Case {
    int processors, limit;
  };
  for (const Case& c : {Case{8, 7}, Case{2, 1}, Case{1, 1}, Case{64, 32}}) {
    ASSERT_EQ(CreateAsyncLoadThreads(c.processors), 0);
    EXPECT_EQ(GetAsyncLoadRunningLimit(), c.limit) << c.processors;
    StopAsyncLoadThreads();
    TerminateAsyncLoadSystem();
    ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  }
  SetAsyncLoadWorkerCount(0);
  EXPECT_EQ(GetAsyncLoadRunningLimit(), 1);
  SetAsyncLoadWorkerCount(100);
  EXPECT_EQ(GetAsyncLoadRunningLimit(), 32);
}

TEST_F(AsyncLoadTest, EightQueuedLoadsRunOnTwoWorkers) {
  ASSERT_EQ(CreateAsyncLoadThreads(3), 0);
  ASSERT_EQ(GetAsyncLoadRunningLimit(), 2);
  Probe probe;
  probe.sleep_ms = 5;
  for (int id = 0; id < 8; ++id) QueueProbe(&probe, id);
  // a record leaves the table just after its load function returns
  PumpUntil([&] { return probe.finished == 8 && GetAsyncLoadDataCount() == 0; });
  EXPECT_LE(probe.most, 2);
  EXPECT_GE(probe.most, 1);
  std::vector<int> ids = probe.order;
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(AsyncLoadTest, TheOldestLoadRunsFirstAndTiesGoToTheHighestIndex) {
  GetNeighbourHooks().millisecond_count = FixedClock;
  Probe probe;
  g_clock = 2000;
  QueueProbe(&probe, 0);
  g_clock = 1000;
  QueueProbe(&probe, 1);
  QueueProbe(&probe, 2);
  ASSERT_EQ(CreateAsyncLoadThreads(1), 0);  // one worker, woken by the pump
  PumpUntil([&] { return probe.finished == 3; });
  EXPECT_EQ(probe.order, (std::vector<int>{2, 1, 0}));
}

// The threads of this process, as the system lists them; with a name, those of that name.
int ProcessThreadCount(const char* name = nullptr) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    if (name == nullptr) {
      ++count;
      continue;
    }
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The thread count once threads of earlier tests have left: the same count seen on four looks
// 5 ms apart (looked at a bounded number of times).
int SettledThreadCount() {
  int count = ProcessThreadCount(), same = 0;
  for (int look = 0; look < 400 && same < 4; ++look) {
    SleepMilliseconds(5);
    const int now = ProcessThreadCount();
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// Looks a bounded number of times until the process has no more than `count` threads; the count
// it has.
int WaitForThreadCount(int count) {
  int now = ProcessThreadCount();
  for (int look = 0; look < 400 && now > count; ++look) {
    SleepMilliseconds(5);
    now = ProcessThreadCount();
  }
  return now;
}

TEST_F(AsyncLoadTest, AForcedLoadRunsWhileEveryWorkerIsBusyAndItsThreadOutlivesTheStop) {
  const int threads_before = SettledThreadCount();
  Probe busy;
  OccupyTheOnlyWorker(&busy);
  Probe forced;
  const int index = QueueProbe(&forced, 2);
  EXPECT_EQ(GetAsyncLoadDataCount(), 2);
  ASSERT_EQ(CompleteAsyncLoadData(index), 0);
  EXPECT_EQ(forced.finished, 1);
  EXPECT_EQ(busy.finished, 0);
  EXPECT_EQ(CompleteAsyncLoadData(index), -1);  // gone
  busy.release = 1;
  PumpUntil([&] { return busy.finished == 1; });
  // Stopping ends the 32 workers; the forced-load thread, idle since its load, is not stopped
  // and stays suspended until the process ends, also after the loader is taken down.
  const int forced_threads = ProcessThreadCount(kAsyncForcedLoadThreadName);
  StopAsyncLoadThreads();
  EXPECT_EQ(WaitForThreadCount(threads_before + 1), threads_before + 1);
  TerminateAsyncLoadSystem();
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  EXPECT_EQ(SettledThreadCount(), threads_before + 1);
  EXPECT_EQ(ProcessThreadCount(kAsyncForcedLoadThreadName), forced_threads);
}

TEST_F(AsyncLoadTest, ForcingALoadAWorkerRunsWaitsForIt) {
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  Probe probe;
  probe.release = 0;
  probe.sleep_ms = 30;
  const int index = QueueProbe(&probe, 1);
  PumpUntil([&] { return probe.running == 1; });
  EXPECT_EQ(RemoveAsyncLoadData(index, 1), -2);  // started: it stays
  probe.release = 1;
  ASSERT_EQ(CompleteAsyncLoadData(index), 0);
  EXPECT_EQ(probe.finished, 1);
}

struct CallOnMain : MainThreadRequest {
  uint32_t ran_on = 0;
};
int RecordThread(MainThreadRequest* request) {
  static_cast<CallOnMain*>(request)->ran_on = QueryCurrentThreadId();
  return 42;
}
// Whether another thread can take the loader lock while a request runs on the main thread.
std::atomic<bool> g_loader_lock_free{false};
int ProbeLoaderLock(MainThreadRequest* request) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done] {
    WakeAsyncLoadThreads(0);
    *done = true;
  }).detach();  // detached, so that a thread stuck on the lock fails the test instead of hanging it
  for (int waited = 0; waited < 300 && !*done; ++waited) SleepMilliseconds(10);
  g_loader_lock_free = done->load();
  return RecordThread(request);
}

std::atomic<int> g_request_result{0};
int (*g_request_function)(MainThreadRequest*) = RecordThread;
void LoadAskingTheMainThread(AsyncLoadData* data) {
  int offset = 0;
  Probe* probe = reinterpret_cast<Probe*>(UnpackAsyncParamLong(AsyncParamBlockOf(data), &offset));
  CallOnMain call;
  call.function = g_request_function;
  g_request_result = RequestMainThreadCall(&call);
  probe->order.push_back(static_cast<int>(call.ran_on));
  ++probe->finished;
}

TEST_F(AsyncLoadTest, MainThreadRequestsRunOnTheMainThreadOnly) {
  CallOnMain call;
  call.function = RecordThread;
  EXPECT_EQ(RequestMainThreadCall(&call), -1);  // the main thread is no loader thread
  EXPECT_EQ(call.ran_on, 0u);
  EXPECT_TRUE(HasLine(log_.Read(), "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"))
      << log_.Read();
  // The start's two writes make one line: the text, then the result right after its points.
  EXPECT_TRUE(HasLine(log_.Read(), "非同期読み込み処理の初期化...成功")) << log_.Read();

  ASSERT_EQ(CreateAsyncLoadThreads(4), 0);
  Probe probe;
  QueueProbe(&probe, 0, LoadAskingTheMainThread);
  PumpUntil([&] { return probe.finished == 1; });
  EXPECT_EQ(g_request_result, 42);
  ASSERT_EQ(probe.order.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(probe.order[0]), QueryCurrentThreadId());
}

TEST_F(AsyncLoadTest, RequestsRunOutsideTheLoaderLock) {
  ASSERT_EQ(CreateAsyncLoadThreads(4), 0);
  Probe probe;
  g_request_function = ProbeLoaderLock;
  QueueProbe(&probe, 0, LoadAskingTheMainThread);
  PumpUntil([&] { return probe.finished == 1; });
  g_request_function = RecordThread;
  EXPECT_TRUE(g_loader_lock_free);
  EXPECT_EQ(g_request_result, 42);
}

TEST_F(AsyncLoadTest, RemovingTheLastEntryShrinksTheTable) {
  const int count = GetTrackedAllocCount();
  Probe probe;  // no threads: nothing runs
  for (int id = 0; id < 6; ++id) EXPECT_EQ(QueueProbe(&probe, id), id);
  for (int index : {2, 3, 4, 5}) EXPECT_EQ(RemoveAsyncLoadData(index, 1), 0);
  EXPECT_EQ(RemoveAsyncLoadData(5, 0), -1);
  EXPECT_EQ(GetAsyncLoadDataCount(), 2);
  EXPECT_EQ(QueueProbe(&probe, 9), 2);  // the table is 2 long again
  EXPECT_EQ(GetTrackedAllocCount(), count + 3);
  TerminateAsyncLoadSystem();  // frees what is still queued
  EXPECT_EQ(GetTrackedAllocCount(), count);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  EXPECT_EQ(probe.finished, 0);
}

TEST_F(AsyncLoadTest, EndingDuringAForcedLoadWaitsForItBeforeStopping) {
  const int threads_before = SettledThreadCount();
  Probe busy;
  OccupyTheOnlyWorker(&busy);
  Probe forced;
  forced.sleep_ms = 300;
  const int index = QueueProbe(&forced, 2);
  GetNeighbourHooks().pump_messages_body = PumpBody;
  g_pump_result = 1;  // the program is ending
  ASSERT_EQ(CompleteAsyncLoadData(index), 0);
  EXPECT_EQ(forced.finished, 0);  // still running on the forced-load thread
  busy.release = 1;
  StopAsyncLoadThreads();
  EXPECT_EQ(forced.finished, 1);
  EXPECT_EQ(busy.finished, 1);
  // Every loader thread ends, the forced-load thread too: none is left suspended behind (looked
  // at a bounded number of times while the ended threads leave).
  EXPECT_EQ(WaitForThreadCount(threads_before), threads_before);
}

TEST_F(AsyncLoadTest, DeletingAHandleCancelsItsQueuedLoad) {
  struct Record {
    HandleHeader header;
  };
  ASSERT_EQ(InitHandleType(HandleType::SoftSound, sizeof(Record), 8, nullptr, nullptr, u"SoftSound"), 0);
  Probe probe;
  const HandleValue handle = CreateHandle(HandleType::SoftSound, 0, -1);
  ASSERT_EQ(IncHandleAsyncCount(handle, QueueProbe(&probe, 1)), 0);
  EXPECT_EQ(IsHandleAsyncLoading(handle), 1);
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  EXPECT_EQ(GetAsyncLoadDataCount(), 0);
  TerminateHandleType(HandleType::SoftSound);
}

TEST_F(AsyncLoadTest, AFullTableRefusesTheNextLoadAndItsLengthPassedFreedEntriesAreReused) {
  const int count = GetTrackedAllocCount();
  Probe probe;  // no threads: nothing runs
  for (int id = 0; id < kAsyncLoadTableSize; ++id) ASSERT_EQ(QueueProbe(&probe, id), id);
  AsyncLoadData* refused = AllocAsyncLoadData(0);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(QueueAsyncLoadData(refused), -1);
  FreeTrackedMemory(refused);
  EXPECT_TRUE(HasLine(log_.Read(), "非同期読み込みデータの数が許容量を越えました終了します")) << log_.Read();
  EXPECT_EQ(GetAsyncLoadDataCount(), kAsyncLoadTableSize);
  // With the table as long as it can be, a freed entry is taken from the front.
  EXPECT_EQ(RemoveAsyncLoadData(100, 1), 0);
  EXPECT_EQ(RemoveAsyncLoadData(7, 1), 0);
  EXPECT_EQ(QueueProbe(&probe, 0), 7);
  EXPECT_EQ(QueueProbe(&probe, 0), 100);
  TerminateAsyncLoadSystem();
  EXPECT_EQ(GetTrackedAllocCount(), count);
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
}

TEST_F(AsyncLoadTest, ARecordThatCannotBeHadIsReportedWithItsSize) {
  EXPECT_EQ(AllocAsyncLoadData(0x7FFFFFF0), nullptr);
  const std::string expected = "非同期読み込みデータを格納するメモリ領域 " +
                               std::to_string(int64_t{0x7FFFFFF0} + kAsyncLoadDataHeaderSize) +
                               "Byte の確保に失敗しました";
  EXPECT_TRUE(HasLine(log_.Read(), expected)) << log_.Read();
}

// A forced load, and a load a worker already runs, may hand work to the main thread: the
// forcing main thread serves it while it waits.
TEST_F(AsyncLoadTest, AForcedLoadThatAsksTheMainThreadIsServedWhileItIsForced) {
  Probe busy;
  OccupyTheOnlyWorker(&busy);
  Probe asking;
  g_request_result = 0;
  const int index = QueueProbe(&asking, 0, LoadAskingTheMainThread);
  ASSERT_EQ(CompleteAsyncLoadData(index), 0);
  EXPECT_EQ(asking.finished, 1);
  EXPECT_EQ(g_request_result, 42);
  ASSERT_EQ(asking.order.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(asking.order[0]), QueryCurrentThreadId());
  busy.release = 1;
  PumpUntil([&] { return busy.finished == 1; });
}

void LoadAskingTheMainThreadWhenReleased(AsyncLoadData* data) {
  int offset = 0;
  Probe* probe = reinterpret_cast<Probe*>(UnpackAsyncParamLong(AsyncParamBlockOf(data), &offset));
  ++probe->running;
  while (probe->release == 0) SleepMilliseconds(1);
  LoadAskingTheMainThread(data);
}

TEST_F(AsyncLoadTest, ForcingALoadAWorkerRunsServesTheRequestsItHandsOver) {
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  Probe probe;
  probe.release = 0;
  g_request_result = 0;
  const int index = QueueProbe(&probe, 0, LoadAskingTheMainThreadWhenReleased);
  PumpUntil([&] { return probe.running == 1; });
  probe.release = 1;
  ASSERT_EQ(CompleteAsyncLoadData(index), 0);
  EXPECT_EQ(probe.finished, 1);
  EXPECT_EQ(g_request_result, 42);
}

// Deleting a handle whose load runs waits for the load outside the type lock, which the load
// takes to end itself.
struct LoadedRecord {
  HandleHeader header;
};
void LoadEndingItsHandle(AsyncLoadData* data) {
  int offset = 0;
  Probe* probe = reinterpret_cast<Probe*>(UnpackAsyncParamLong(AsyncParamBlockOf(data), &offset));
  const HandleValue handle = UnpackAsyncParamInt(AsyncParamBlockOf(data), &offset);
  ++probe->running;
  while (probe->release == 0) SleepMilliseconds(1);
  SleepMilliseconds(20);
  ++probe->finished;
  DecHandleAsyncCount(handle);
}

TEST_F(AsyncLoadTest, DeletingAHandleWhoseLoadRunsWaitsForItOutsideTheTypeLock) {
  ASSERT_EQ(InitHandleType(HandleType::SoftSound, sizeof(LoadedRecord), 8, nullptr, nullptr, u"SoftSound"), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  Probe probe;
  probe.release = 0;
  const HandleValue handle = CreateHandle(HandleType::SoftSound, 1, -1);
  ASSERT_GE(handle, 0);
  const int index = QueueProbe(&probe, handle, LoadEndingItsHandle);
  PumpUntil([&] { return probe.running == 1; });
  EXPECT_EQ(IsHandleAsyncLoading(handle), 1);
  (void)index;
  probe.release = 1;
  EXPECT_EQ(DeleteHandle(handle), 0);
  EXPECT_EQ(probe.finished, 1);  // the running load was waited for, not cut short
  EXPECT_EQ(GetHandleRecord(handle), nullptr);
  TerminateHandleType(HandleType::SoftSound);
}

TEST(AsyncParamBlock, ItemsReadBackInOrder) {
  std::u16string long_text(40000, u'x');
  auto pack = [&](uint8_t* block) {
    int offset = 0;
    PackAsyncParamInt(block, &offset, -7);
    PackAsyncParamLong(block, &offset, int64_t{1} << 40);
    PackAsyncParamString(block, &offset, u"名前.png");
    PackAsyncParamString(block, &offset, nullptr);
    PackAsyncParamBlock(block, &offset, "\x01\x02\x03", 3);
    PackAsyncParamString(block, &offset, long_text.c_str());
    return offset;
  };
  const int size = pack(nullptr);
  EXPECT_EQ(size, 4 + 8 + (2 + 14) + 2 + (2 + 3 + 1) + (2 + 65532));  // an odd block is padded
  std::vector<uint8_t> block(static_cast<size_t>(size));
  EXPECT_EQ(pack(block.data()), size);
  int offset = 0;
  EXPECT_EQ(UnpackAsyncParamInt(block.data(), &offset), -7);
  EXPECT_EQ(UnpackAsyncParamLong(block.data(), &offset), int64_t{1} << 40);
  EXPECT_EQ(std::u16string(UnpackAsyncParamString(block.data(), &offset)), u"名前.png");
  EXPECT_EQ(UnpackAsyncParamString(block.data(), &offset), nullptr);
  int bytes = 0;
  const void* data = UnpackAsyncParamBlock(block.data(), &offset, &bytes);
  EXPECT_EQ(bytes, 3);
  EXPECT_EQ(std::memcmp(data, "\x01\x02\x03", 3), 0);
  // the text after the odd block is still on a 16-bit boundary, and a text too long for its
  // 16-bit size field is cut to whole units
  EXPECT_EQ(offset % 2, 0);
  EXPECT_EQ(std::u16string(UnpackAsyncParamString(block.data(), &offset)), long_text.substr(0, 32765));
  EXPECT_EQ(offset, size);
}

// A block too long for its 16-bit size field is cut to what the field holds (65,532 bytes, the
// field counting its own two), and the items after it still read back.
TEST(AsyncParamBlock, ABlockLongerThanItsSizeFieldIsCutAndWhatFollowsReadsBack) {
  std::vector<uint8_t> data(70001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  auto pack = [&](uint8_t* block) {
    int offset = 0;
    PackAsyncParamBlock(block, &offset, data.data(), static_cast<int>(data.size()));
    PackAsyncParamInt(block, &offset, 12345);
    return offset;
  };
  const int size = pack(nullptr);
  EXPECT_EQ(size, 2 + 65532 + 4);
  std::vector<uint8_t> block(static_cast<size_t>(size));
  EXPECT_EQ(pack(block.data()), size);
  int offset = 0;
  int bytes = 0;
  const uint8_t* read = static_cast<const uint8_t*>(UnpackAsyncParamBlock(block.data(), &offset, &bytes));
  ASSERT_EQ(bytes, 65532);
  EXPECT_EQ(std::memcmp(read, data.data(), 65532), 0);
  EXPECT_EQ(UnpackAsyncParamInt(block.data(), &offset), 12345);
  EXPECT_EQ(offset, size);
}

}  // namespace async_load_test
