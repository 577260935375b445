// The threads' caches of small and large blocks: a block a thread keeps counts as freed
// everywhere (the count, the total, the dump, a second free), comes back stamped as a fresh
// allocation, goes back to the heap when its thread ends, and may be freed by another thread
// than the one that took it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/heap.h"
#include "media/core/memory.h"

namespace memory_cache_test {

using namespace ZiDiv;

MemTag* Tag(void* memory) { return MemTagOfUserAddress(memory); }

// The heap's count of used tags, read after taking and leaving the allocator lock (which the
// check does), so that what other threads changed before is seen.
int UsedTags() {
  CheckTrackedMemory();
  return TrackedSmallBlockHeap()->UseTagNum;
}

std::string Dump() {
  std::string text;
  for (const std::string& piece : FormatTrackedMemoryDump()) text += piece;
  return text;
}

TEST(TrackedMemoryCache, AKeptBlockCountsAsFreedAndComesBackStampedAfresh) {
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  // Sizes at the edges of the classes the cache keeps, and one just above them.
  for (const size_t size : {size_t{1}, size_t{16}, size_t{17}, size_t{1000}, size_t{1024}, size_t{1025}}) {
    SCOPED_TRACE(size);
    char* first = static_cast<char*>(AllocTrackedMemory(size, "cache/first_caller.cpp", 11));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x5A, size);
    const uint32_t first_id = MemTagID(Tag(first));
    // The heap may hand out a block with more room than asked for (a free piece that earlier
    // frees left); the cache keeps a block for the requests of its room's class, so the
    // second request asks for that room.
    const size_t room = Tag(first)->Size - kMemTagBlockOverhead;
    const size_t again = size <= 1024 && room <= 1024 ? room : size;
    EXPECT_EQ(GetTrackedAllocCount(), count + 1);
    EXPECT_EQ(GetTrackedAllocTotal(), total + size);
    FreeTrackedMemory(first);
    EXPECT_EQ(GetTrackedAllocCount(), count);
    EXPECT_EQ(GetTrackedAllocTotal(), total);
    EXPECT_EQ(Dump().find("first_caller.cpp"), std::string::npos);

    char* second = static_cast<char*>(AllocTrackedMemory(again, "cache/second_caller.cpp", 22));
    ASSERT_NE(second, nullptr);
    if (again <= 1024) {
      EXPECT_EQ(second, first) << room;  // the thread's own block, again
    }
    const MemTag* tag = Tag(second);
    EXPECT_EQ(std::string(tag->FileName), "second_caller.cpp");  // its last 17 characters
    EXPECT_EQ(MemTagLine(tag), 22);
    EXPECT_EQ(tag->UserSize, again);
    EXPECT_NE(MemTagID(tag), first_id);
    EXPECT_EQ(tag->Time, TrackedSmallBlockHeap()->Time);
    EXPECT_EQ(GetTrackedAllocCount(), count + 1);
    EXPECT_EQ(GetTrackedAllocTotal(), total + again);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("file:second_caller.cpp"), std::string::npos) << dump;
    EXPECT_NE(dump.find("user size:" + std::string(10 - std::to_string(again).size(), ' ') + std::to_string(again)),
              std::string::npos);
    EXPECT_EQ(GetAllocSize(second), again);
    FreeTrackedMemory(second);
  }
  EXPECT_EQ(CheckTrackedMemory(), 0);
}

TEST(TrackedMemoryCache, ARequestThatTheCacheCannotStampTakesTheHeap) {
  // A line above 65,535 needs the tag's high line bits, a wide alignment its own gap: such
  // blocks are stamped by the heap, and kept or not, they read back exactly.
  struct Case {
    int line;
    uint32_t alignment;
    int stored_line;
  };
  for (const Case& c : {Case{70000, 0, 70000}, Case{-5, 0, 0}, Case{12, 64, 12}}) {
    void* kept = AllocTrackedMemory(48, "cache/kept.cpp", 1);
    FreeTrackedMemory(kept);  // the cache now holds a block of this class
    void* memory = AllocTrackedMemoryEx(48, c.alignment, "cache/wide.cpp", c.line);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(MemTagLine(Tag(memory)), c.stored_line) << c.line;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % (c.alignment == 0 ? 16 : c.alignment), 0u);
    FreeTrackedMemory(memory);
    void* again = AllocTrackedMemory(48, "cache/again.cpp", 3);
    EXPECT_EQ(MemTagLine(Tag(again)), 3);
    FreeTrackedMemory(again);
  }
  EXPECT_EQ(CheckTrackedMemory(), 0);
}

// Blocks in use that stay while a test runs, so that its region has room for what the threads'
// caches keep: a cache keeps a block only while more blocks of the region stay in use than the
// region's keepers can hold (a region whose used blocks are all kept goes back to the system).
class LiveBlocks {
 public:
  LiveBlocks(size_t size, int count) {
    for (int i = 0; i < count; ++i) blocks_.push_back(AllocTrackedMemory(size, "cache/live.cpp", 1));
  }
  ~LiveBlocks() {
    for (void* block : blocks_) FreeTrackedMemory(block);
  }

 private:
  std::vector<void*> blocks_;
};

TEST(TrackedMemoryCache, AThreadThatEndsGivesItsBlocksBackToTheHeap) {
  // More small blocks in use than four keepers of the region could keep.
  const LiveBlocks live(16, 1100);
  const int used_before = UsedTags();
  const int count = GetTrackedAllocCount();
  int used_while_kept = 0;
  std::thread([&used_while_kept] {
    std::vector<void*> blocks;
    for (size_t size = 1; size <= 1024; size += 13) blocks.push_back(AllocTrackedMemory(size, "cache/ending.cpp", 1));
    for (void* block : blocks) FreeTrackedMemory(block);
    used_while_kept = UsedTags();
  }).join();
  // The kept blocks were used for the heap while the thread lived, and no longer are.
  EXPECT_GT(used_while_kept, used_before);
  EXPECT_EQ(UsedTags(), used_before);
  EXPECT_EQ(GetTrackedAllocCount(), count);
}

// Blocks taken by some threads and freed by others, while another thread checks the heaps:
// every count comes back, and the heaps stay whole.
TEST(TrackedMemoryCache, BlocksFreedByOtherThreadsKeepTheCountsExact) {
  const int used_before = UsedTags();
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  std::mutex lock;
  std::condition_variable ready;
  std::deque<void*> passed;
  constexpr int kProducers = 3, kPerProducer = 3000;
  int producers_left = kProducers;
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        const size_t size = 1 + static_cast<size_t>((i * 37 + p * 11) % 1100);
        char* block = static_cast<char*>(AllocTrackedMemory(size, "cache/producer.cpp", p));
        std::memset(block, p, size);
        // Some blocks the producer frees itself, into its own cache.
        if (i % 3 == 0) {
          FreeTrackedMemory(block);
          continue;
        }
        std::lock_guard<std::mutex> hold(lock);
        passed.push_back(block);
        ready.notify_one();
      }
      std::lock_guard<std::mutex> hold(lock);
      --producers_left;
      ready.notify_all();
    });
  }
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&] {
      for (;;) {
        std::unique_lock<std::mutex> hold(lock);
        ready.wait(hold, [&] { return !passed.empty() || producers_left == 0; });
        if (passed.empty()) return;
        void* block = passed.front();
        passed.pop_front();
        hold.unlock();
        FreeTrackedMemory(block);
        // and take some for themselves, from what they keep
        FreeTrackedMemory(AllocTrackedMemory(40, "cache/consumer.cpp", 1));
      }
    });
  }
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done) {
      CheckTrackedMemory();
      (void)GetTrackedAllocCount();
      std::this_thread::yield();
    }
  });
  for (std::thread& thread : threads) thread.join();
  done = true;
  checker.join();
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
  EXPECT_EQ(UsedTags(), used_before);
}

// The used tags of both heaps.
int UsedBigTags() {
  CheckTrackedMemory();
  return TrackedSmallBlockHeap()->UseTagNum + TrackedLargeBlockHeap()->UseTagNum;
}

// A freed block of more than 1,024 bytes is kept by its thread and counts as freed; a request
// of its heap that it holds with at most a quarter of its room to spare takes it back stamped
// afresh; any other request of more than 1,024 bytes gives the kept blocks back to the heap
// first; and a thread that ends gives them back too.
TEST(TrackedMemoryCache, AKeptBigBlockServesTheNextRequestOfItsHeapItFitsAndOnlyThat) {
  // Blocks in use in both heaps, so that their regions stay and the freed blocks may be kept.
  const LiveBlocks live_small(16, 1100);
  const LiveBlocks live_large(200000, 1);
  // Earlier tests may have left this thread keeping big blocks: a request none of them serves
  // gives them back, and its own block is then the one kept.
  FreeTrackedMemory(AllocTrackedMemory(600000, "cache/large_other.cpp", 1));
  const int used_before = UsedBigTags() - 1;
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  struct Case {
    size_t first, second;
    bool same_block;
  };
  const Case cases[] = {
      {102400, 102400, true},   // the same size again
      {102400, 80000, true},    // smaller, within a quarter of the room
      {102400, 70000, false},   // too small for the kept room: the heap serves it
      {102400, 102500, false},  // larger than the room
      {70000, 300000, false},
      {4096, 4096, true},  // blocks of the small-block heap
      {4096, 3500, true},
      {4096, 3000, false},
      {60000, 70000, false},  // a large request: the small-block heap's block cannot serve it
      {70000, 60000, false},  // within a quarter of the room, but a request of the other heap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    char* first = static_cast<char*>(AllocTrackedMemory(c.first, "large_first.cpp", 31));
    ASSERT_NE(first, nullptr);
    std::memset(first, 0x3C, c.first);
    const uint32_t first_id = MemTagID(Tag(first));
    const uint32_t first_block = Tag(first)->Size;
    FreeTrackedMemory(first);
    EXPECT_EQ(GetTrackedAllocCount(), count);
    EXPECT_EQ(GetTrackedAllocTotal(), total);
    EXPECT_EQ(Dump().find("large_first.cpp"), std::string::npos);

    char* second = static_cast<char*>(AllocTrackedMemory(c.second, "large_second.cpp", 42));
    ASSERT_NE(second, nullptr);
    const MemTag* tag = Tag(second);
    // The kept block keeps its room; the heap carves a block to the request's size (and may
    // hand out the same place).
    if (c.same_block) {
      EXPECT_EQ(second, first);
      EXPECT_EQ(tag->Size, first_block);
    } else {
      EXPECT_NE(tag->Size, first_block);
    }
    EXPECT_EQ(std::string(tag->FileName), "large_second.cpp");  // 16 characters: kept whole
    EXPECT_EQ(MemTagLine(tag), 42);
    EXPECT_EQ(tag->UserSize, c.second);
    EXPECT_NE(MemTagID(tag), first_id);
    EXPECT_EQ(tag->Heap, c.second > kTrackedSmallBlockLimit ? TrackedLargeBlockHeap() : TrackedSmallBlockHeap());
    EXPECT_EQ(GetAllocSize(second), c.second);
    EXPECT_EQ(GetTrackedAllocCount(), count + 1);
    EXPECT_EQ(GetTrackedAllocTotal(), total + c.second);
    // Only the block in use is used for the heap: a kept block that did not serve went back.
    EXPECT_EQ(UsedBigTags(), used_before + 1);
    const std::string dump = Dump();
    EXPECT_NE(dump.find("file:large_second.cpp"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("large_first.cpp"), std::string::npos);
    std::memset(second, 0x3D, c.second);
    FreeTrackedMemory(second);
    // A request the kept block cannot serve leaves the heap with nothing kept from this case.
    FreeTrackedMemory(AllocTrackedMemory(600000, "cache/large_other.cpp", 1));
    EXPECT_EQ(UsedBigTags(), used_before + 1);  // that last one, kept
  }
  std::thread([] {
    FreeTrackedMemory(AllocTrackedMemory(200000, "cache/large_ending.cpp", 1));
  }).join();
  EXPECT_EQ(UsedBigTags(), used_before + 1);  // the ending thread's block went back
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
  EXPECT_EQ(CheckTrackedMemory(), 0);
}

}  // namespace memory_cache_test
