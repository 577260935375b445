#include "media/core/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "media/core/heap.h"
#include "media/core/log.h"
#include "media/core/neighbour_hooks.h"
#include "tests/media/core/log_folder.h"

namespace memory_test {

using namespace ZiDiv;

MemTag* Tag(void* memory) { return MemTagOfUserAddress(memory); }

TEST(TrackedMemory, ZeroBytesGiveOneByteBlockAndCount) {
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  void* memory = ZIDIV_ALLOC(0);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(Tag(memory)->UserSize, 1u);
  EXPECT_EQ(GetTrackedAllocCount(), count + 1);
  EXPECT_EQ(GetTrackedAllocTotal(), total + 1);
  ZIDIV_FREE(memory);
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
  ZIDIV_FREE(nullptr);  // ignored
  EXPECT_EQ(GetTrackedAllocCount(), count);
}

TEST(TrackedMemory, TheSmallBlockHeapServesUpTo64KiB) {
  struct Case {
    size_t size;
    Heap* heap;
  };
  for (const Case& c : {Case{1, TrackedSmallBlockHeap()}, Case{65536, TrackedSmallBlockHeap()},
                        Case{65537, TrackedLargeBlockHeap()}, Case{3 << 20, TrackedLargeBlockHeap()}}) {
    void* memory = ZIDIV_ALLOC(c.size);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(Tag(memory)->Heap, c.heap) << c.size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 16, 0u);
    ZIDIV_FREE(memory);
  }
}

TEST(TrackedMemory, ABlockKeepsItsHeapWhenResized) {
  log_folder::LogFolder log;
  const uint64_t total = GetTrackedAllocTotal();
  char* memory = static_cast<char*>(ZIDIV_ALLOC(100));
  std::memcpy(memory, "kept", 5);
  char* grown = static_cast<char*>(ZIDIV_REALLOC(memory, 1 << 20));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(Tag(grown)->Heap, TrackedSmallBlockHeap());
  EXPECT_STREQ(grown, "kept");
  EXPECT_EQ(GetTrackedAllocTotal(), total + (1 << 20));
  EXPECT_EQ(ZIDIV_REALLOC(grown, 0), nullptr);  // fails; the block stays
  EXPECT_STREQ(grown, "kept");
  // and the failure dumps the live blocks
  const std::string text = log.Read();
  EXPECT_NE(text.find(":Alloc memory dump\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("user size:   1048576(  1024.000kb)"), std::string::npos) << text;
  EXPECT_NE(text.find("data:[6b 65 70 74 00"), std::string::npos) << text;
  ZIDIV_FREE(grown);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
}

TEST(TrackedMemory, AFailedAllocationDumpsTheLiveBlocksAndCountsNothing) {
  log_folder::LogFolder log;
  char* live = static_cast<char*>(AllocTrackedMemory(40, "dump/live.cpp", 77));
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  // Above the largest size class: refused without asking the system.
  EXPECT_EQ(AllocTrackedMemory(size_t{1} << 40, "dump/huge.cpp", 5), nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
  const std::string text = log.Read();
  const size_t dump = text.find(":Alloc memory dump\r\n");
  ASSERT_NE(dump, std::string::npos) << text;
  EXPECT_NE(text.find("file:dump/live.cpp", dump), std::string::npos) << text;
  EXPECT_NE(text.find("\tTotal size:", dump), std::string::npos) << text;
  EXPECT_EQ(text.find("HeapErrorCheck Error"), std::string::npos) << text;  // the check found nothing
  ZIDIV_FREE(live);
}

// The system refuses memory: the heap logs its one failure line for each unit it tries (32 MB
// halved down to 1 MB: six), and the allocation gives null after the dump, which the check of
// the heaps does not follow with any finding. The log is written as the allocator writes it:
// every piece on its own stamped line, nothing twice, in this order.
int RefuseMemory(void*, SystemMemoryRecord*, size_t) { return -1; }
TEST(TrackedMemory, ASystemThatRefusesMemoryGivesNullAfterOneFailureLineAUnitAndTheDump) {
  log_folder::LogFolder log;
  GetNeighbourHooks().millisecond_count = [] { return 0; };
  InitTrackedMemory();
  char* live = static_cast<char*>(AllocTrackedMemory(5, "refused/live.cpp", 12));
  std::memcpy(live, "live", 5);
  // A block kept by this thread's cache, which the allocator hands back before it gives up.
  ZIDIV_FREE(ZIDIV_ALLOC(24));
  Heap* large = TrackedLargeBlockHeap();
  const SystemMemoryProvider provider = large->Provider;
  large->Provider.Alloc = RefuseMemory;
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  void* refused = AllocTrackedMemory(size_t{1} << 30, "refused/huge.cpp", 3);
  large->Provider = provider;
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
  const std::vector<std::string> dump = FormatTrackedMemoryDump();
  GetNeighbourHooks().millisecond_count = nullptr;
  std::string expected = "\xEF\xBB\xBF";
  for (int unit = 0; unit < 6; ++unit) expected += "0:ヒープ用メモリの確保に失敗しました\r\n";
  // Every piece ends its line but the totals line, which the last piece closes.
  bool open_line = false;
  for (const std::string& piece : dump) {
    if (!open_line) expected += "0:";
    open_line = piece.back() != '\n';
    expected += open_line ? piece : piece.substr(0, piece.size() - 1) + "\r\n";
  }
  EXPECT_EQ(log.Read(), expected);
  EXPECT_NE(expected.find("file:refused/live.cpp"), std::string::npos);
  ZIDIV_FREE(live);
}

TEST(TrackedMemory, ReallocatingNullAllocatesAndTheSameSizeRestamps) {
  void* memory = ReallocTrackedMemory(nullptr, 48, "first.cpp", 10);
  ASSERT_NE(memory, nullptr);
  const uint32_t id = MemTagID(Tag(memory));
  EXPECT_EQ(ReallocTrackedMemory(memory, 48, "second.cpp", 20), memory);
  EXPECT_EQ(std::string(Tag(memory)->FileName), "second.cpp");
  EXPECT_EQ(MemTagLine(Tag(memory)), 20);
  EXPECT_NE(MemTagID(Tag(memory)), id);
  ZIDIV_FREE(memory);
}

TEST(TrackedMemory, ZeroedMemoryIsClearedEvenWhereAFreedBlockLay) {
  unsigned char* dirty = static_cast<unsigned char*>(ZIDIV_ALLOC(4000));
  std::memset(dirty, 0xEE, 4000);
  ZIDIV_FREE(dirty);
  unsigned char* clean = static_cast<unsigned char*>(ZIDIV_ALLOC_ZEROED(4000));
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(clean[i], 0) << i;
  ZIDIV_FREE(clean);
}

std::vector<const HeapMemInfo*> RegionsOf(const Heap* heap) {
  std::vector<const HeapMemInfo*> regions;
  for (const HeapMemInfo* region = heap->Regions; region != nullptr; region = region->Next) regions.push_back(region);
  return regions;
}

TEST(TrackedMemory, ARegionWhoseLastBlockIsFreedGoesBackAtOnce) {
  // Enough blocks of each heap to need regions of their own, freed by a thread that then ends
  // (giving back the blocks it kept): every region it added goes back, none stays empty, and
  // the regions that other tests' live blocks hold stay as they were.
  struct Case {
    size_t size;
    int blocks;
  };
  for (const auto& [size, count] : {Case{60000, 150}, Case{3000000, 40}}) {
    SCOPED_TRACE(size);
    Heap* heap = size <= kTrackedSmallBlockLimit ? TrackedSmallBlockHeap() : TrackedLargeBlockHeap();
    CheckTrackedMemory();
    const std::vector<const HeapMemInfo*> before = RegionsOf(heap);
    size_t most = 0;
    std::thread([&, size = size, count = count] {
      std::vector<void*> blocks;
      for (int i = 0; i < count; ++i) blocks.push_back(ZIDIV_ALLOC(size));
      most = RegionsOf(heap).size();
      for (void* block : blocks) ZIDIV_FREE(block);
    }).join();
    CheckTrackedMemory();
    EXPECT_GT(most, before.size());
    EXPECT_EQ(RegionsOf(heap), before);
    for (const HeapMemInfo* region : RegionsOf(heap)) EXPECT_GT(region->UseMemTagCount, 0);
  }
}

TEST(TrackedMemory, TheDumpListsUsedBlocksSmallHeapFirstAndEndsWithTotals) {
  void* large = AllocTrackedMemory(100000, "dump/large.cpp", 1);
  void* small = AllocTrackedMemory(10, "dump/small.cpp", 2);
  const std::vector<std::string> pieces = FormatTrackedMemoryDump();
  ASSERT_GE(pieces.size(), 6u);
  EXPECT_EQ(pieces[0], "\n");
  EXPECT_EQ(pieces[1], "Alloc memory dump\n");
  EXPECT_EQ(pieces.back(), "\n");
  const std::string& totals = pieces[pieces.size() - 2];
  EXPECT_EQ(totals.rfind("\tTotal size:" + std::to_string(GetTrackedAllocTotal()) + "(", 0), 0u);
  EXPECT_NE(totals.find("kb)  Alloc num:" + std::to_string(GetTrackedAllocCount())), std::string::npos);
  EXPECT_NE(totals.back(), '\n');  // the last piece ends the line
  size_t small_at = 0, large_at = 0;
  for (size_t i = 2; i + 2 < pieces.size(); ++i) {
    EXPECT_EQ(pieces[i].rfind("\tsize:", 0), 0u);
    EXPECT_EQ(pieces[i].find("file:Free"), std::string::npos);  // used blocks only
    if (pieces[i].find("dump/small.cpp") != std::string::npos) small_at = i;
    if (pieces[i].find("dump/large.cpp") != std::string::npos) large_at = i;
  }
  EXPECT_NE(small_at, 0u);
  EXPECT_GT(large_at, small_at);
  ZIDIV_FREE(large);
  ZIDIV_FREE(small);
}

// The kilobytes of the totals line, to three places, worked from the byte count without
// floating point: bytes / 1024 = bytes * 125 / 128 thousandths, rounded to nearest, ties to
// even (the exact value of a total below 2^24 bytes is what the line formats).
std::string KilobytesToThreePlaces(uint64_t bytes) {
  const uint64_t scaled = bytes * 125;
  uint64_t thousandths = scaled / 128;
  const uint64_t rest = scaled % 128;
  if (rest > 64 || (rest == 64 && thousandths % 2 == 1)) thousandths += 1;
  std::string fraction = std::to_string(thousandths % 1000);
  return std::to_string(thousandths / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// The dump's last two pieces make one log line: the totals, then the line end that closes it;
// no empty line follows. The totals writer alone writes one whole line.
TEST(TrackedMemory, TheDumpEndsWithOneTotalsLineAndNoEmptyLine) {
  struct Case {
    const char* name;
    size_t size;
    bool to_a_tie;  // the size is raised so that the total ends on an exact tie at the third place
  };
  for (const Case& c : {Case{"odd size", 1531, false}, Case{"total on a tie", 1000, true},
                        Case{"large block", 70001, false}}) {
    log_folder::LogFolder log;
    GetNeighbourHooks().millisecond_count = [] { return 0; };
    size_t size = c.size;
    if (c.to_a_tie) size += (64 + 128 - (GetTrackedAllocTotal() + size) % 128) % 128;
    void* live = AllocTrackedMemory(size, "totals/live.cpp", 3);
    ASSERT_NE(live, nullptr) << c.name;
    const uint64_t total = GetTrackedAllocTotal();
    const int count = GetTrackedAllocCount();
    const std::string line = "0:\tTotal size:" + std::to_string(total) + "(" + KilobytesToThreePlaces(total) +
                             "kb)  Alloc num:" + std::to_string(count) + "\r\n";
    EXPECT_EQ(DumpTrackedMemory(), 0);
    const std::string dumped = log.Read();
    ASSERT_GE(dumped.size(), line.size()) << c.name;
    EXPECT_EQ(dumped.substr(dumped.size() - line.size()), line) << c.name << "\n" << dumped;
    EXPECT_EQ(LogTrackedMemoryTotals(), 0);
    EXPECT_EQ(log.Read(), dumped + line) << c.name;
    GetNeighbourHooks().millisecond_count = nullptr;
    ZIDIV_FREE(live);
  }
}

// With logging off (outside test play) neither the dump nor a failed request writes anything.
TEST(TrackedMemory, WithLoggingOffTheDumpAndAFailedRequestWriteNothing) {
  log_folder::LogFolder log;
  SetLogFileEnabled(0);
  void* live = AllocTrackedMemory(10, "off/live.cpp", 1);
  EXPECT_EQ(DumpTrackedMemory(), 0);
  EXPECT_EQ(AllocTrackedMemory(size_t{1} << 40, "off/huge.cpp", 2), nullptr);
  EXPECT_EQ(LogTrackedMemoryTotals(), 0);
  SetLogFileEnabled(1);
  EXPECT_EQ(log.Read(), "");
  ZIDIV_FREE(live);
}

TEST(TrackedMemory, TheTimeStampReachesNewTags) {
  InitTrackedMemory();
  // The stamp is the clock's whole seconds (its low 16 bits), as read around the call.
  const auto seconds = [] { return (static_cast<uint32_t>(NeighbourMillisecondCount()) / 1000) & 0xFFFF; };
  const uint32_t before = seconds();
  EXPECT_EQ(ProcessTrackedMemory(), 0);
  const uint32_t after = seconds();
  const uint16_t now = TrackedSmallBlockHeap()->Time;
  EXPECT_TRUE(now == before || now == after) << now << " between " << before << " and " << after;
  EXPECT_EQ(TrackedLargeBlockHeap()->Time, now);
  void* memory = ZIDIV_ALLOC(8);
  EXPECT_EQ(Tag(memory)->Time, now);
  ZIDIV_FREE(memory);
  EXPECT_EQ(CheckTrackedMemory(), 0);
}

// While the dump writes to the log, another thread must be able to allocate: the lines are
// written after the allocator lock is left, so a thread that logs (and allocates under the log's
// lock) and a thread that dumps cannot wait on each other.
std::string g_log_folder;
bool g_other_thread_allocated = false;
int FolderWhileProbing(char* buffer, size_t size) {
  // Detached, so that a thread stuck on the lock fails the test instead of hanging it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([done] {
    ZIDIV_FREE(ZIDIV_ALLOC(24));
    *done = true;
  }).detach();
  for (int waited = 0; waited < 500 && !*done; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_other_thread_allocated = *done;
  if (g_log_folder.size() + 1 > size) return -1;
  std::memcpy(buffer, g_log_folder.c_str(), g_log_folder.size() + 1);
  return 0;
}

TEST(TrackedMemory, TheDumpWritesToTheLogAfterLeavingTheAllocatorLock) {
  log_folder::LogFolder log;  // a fresh folder, whose path the probe hands out
  testsupport::TempFolder folder;
  g_log_folder = folder.path().string();
  GetNeighbourHooks().current_directory = FolderWhileProbing;
  void* live = ZIDIV_ALLOC(10);
  DumpTrackedMemory();  // the first write of the log asks for its folder
  EXPECT_TRUE(g_other_thread_allocated);
  EXPECT_NE(folder.Read("Log.txt").find("Alloc memory dump"), std::string::npos);
  ZIDIV_FREE(live);
}

}  // namespace memory_test
