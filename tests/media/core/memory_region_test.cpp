// A heap region whose blocks have all been freed goes back to the system at once, whichever
// thread frees its last block and whatever the threads' caches keep of it. Each check starts
// from empty heaps, in a child process of its own whose allocator was ended first, so that
// the regions it watches hold no block of another test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/core/heap.h"
#include "media/core/log.h"
#include "media/core/memory.h"

namespace memory_region_test {

using namespace ZiDiv;

// Ends the child with a message when a check fails (the parent shows the child's output).
#define REQUIRE(condition, text)                                                   \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s: %s (%s)\n", g_case.c_str(), text, #condition);     \
      std::fflush(stderr);                                                         \
      _exit(1);                                                                    \
    }                                                                              \
  } while (0)

std::string g_case;

// Whether any byte of [start, start + size) is mapped, from /proc/self/maps read with plain
// reads into a fixed buffer, so that reading it maps nothing.
bool AnyByteMapped(const void* start, size_t size) {
  static char text[1 << 20];
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  size_t length = 0;
  for (ssize_t got; length < sizeof text - 1 && (got = read(fd, text + length, sizeof text - 1 - length)) > 0;) {
    length += static_cast<size_t>(got);
  }
  close(fd);
  text[length] = 0;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(start), end = begin + size;
  for (const char* line = text; *line != 0;) {
    char* rest = nullptr;
    const uintptr_t low = std::strtoull(line, &rest, 16);
    const uintptr_t high = std::strtoull(rest + 1, nullptr, 16);
    if (low < end && high > begin) return true;
    line = std::strchr(line, '\n');
    if (line == nullptr) break;
    ++line;
  }
  return false;
}

// A thread that runs what it is handed, one piece at a time, and lives until it is destroyed.
class Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Run(std::function<void()> work) {
    std::unique_lock<std::mutex> hold(lock_);
    work_ = std::move(work);
    changed_.notify_all();
    changed_.wait(hold, [this] { return !work_; });
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return ending_ || static_cast<bool>(work_); });
      if (!work_) return;
      work_();
      work_ = nullptr;
      changed_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> work_;
  bool ending_ = false;
  std::thread thread_;
};

struct Place {
  const HeapMemInfo* region;
  const void* raw;
  size_t raw_size;
  Heap* heap;
};

Place PlaceOf(void* memory) {
  const MemTag* tag = MemTagOfUserAddress(memory);
  return {tag->UseHeapMem, tag->UseHeapMem->RawAddress, tag->UseHeapMem->RawSize, tag->Heap};
}

bool Held(const Place& place) {
  CheckTrackedMemory();  // takes and leaves the allocator lock: what other threads did is seen
  return HeapHoldsRegion(place.heap, place.region);
}

bool HeapsEmpty() {
  CheckTrackedMemory();
  return TrackedSmallBlockHeap()->Regions == nullptr && TrackedLargeBlockHeap()->Regions == nullptr;
}

// Who does what: 0 the process's main thread, 1 and 2 the workers.
struct RegionCase {
  const char* name;
  int x_taker;
  int x_freer;
  bool y;        // a second block y, taken by the main thread after x
  int y_freer;   // frees y, the last block in use
  bool move_y;   // y leaves the region by a reallocation to 40 MB instead
};

const RegionCase kRegionCases[] = {
    {"alone, freed by the thread that took it", 0, 0, false, 0, false},
    {"alone, freed by another thread", 0, 1, false, 0, false},
    {"alone, taken by a worker, freed by the main thread", 1, 0, false, 0, false},
    {"the other block kept by the freeing thread", 0, 0, true, 0, false},
    {"the other block kept by a thread that lives on", 0, 1, true, 0, false},
    {"the other block kept by another thread than the freeing one", 0, 1, true, 2, false},
    {"the other block kept by the thread whose last block moves away", 0, 0, true, 0, true},
    {"the other block kept by a thread that lives on when the last one moves away", 0, 2, true, 0, true},
};

// Sizes the small lists keep, that big blocks of the small-block heap and of the large-block
// heap keep; odd sizes, so that no block is a whole number of 16-byte steps.
const size_t kRegionSizes[] = {63, 4095, 100000};

int RunRegionCases() {
  SetLogFileEnabled(0);
  TerminateTrackedMemory();
  Worker one, two;
  Worker* workers[] = {nullptr, &one, &two};
  auto on = [&](int who, const std::function<void()>& work) {
    if (who == 0) {
      work();
    } else {
      workers[who]->Run(work);
    }
  };
  // A thread's cache opens with its first allocation: every thread has made one.
  for (int who : {0, 1, 2}) on(who, [] { ZIDIV_FREE(ZIDIV_ALLOC(1)); });
  for (const size_t size : kRegionSizes) {
    for (const RegionCase& c : kRegionCases) {
      g_case = std::string(c.name) + ", " + std::to_string(size) + " bytes";
      REQUIRE(HeapsEmpty(), "the heaps hold regions before the case");
      const int count = GetTrackedAllocCount();
      void* x = nullptr;
      void* y = nullptr;
      on(c.x_taker, [&] { x = ZIDIV_ALLOC(size); });
      REQUIRE(x != nullptr, "no block");
      std::memset(x, 0x11, size);
      const Place place = PlaceOf(x);
      REQUIRE(AnyByteMapped(place.raw, place.raw_size), "a new region is not mapped");
      if (c.y) {
        y = ZIDIV_ALLOC(size);
        REQUIRE(PlaceOf(y).region == place.region, "y lies in another region");
        on(c.x_freer, [&] { ZIDIV_FREE(x); });
        // The freeing thread keeps x: the heap still counts it as used, but it is freed.
        REQUIRE(Held(place) && place.region->UseMemTagCount == 2, "x was not kept");
        REQUIRE(GetTrackedAllocCount() == count + 1, "x still counts as allocated");
        REQUIRE(AnyByteMapped(place.raw, place.raw_size), "the region went while y is in use");
        if (c.move_y) {
          on(c.y_freer, [&] { y = ZIDIV_REALLOC(y, 40u << 20); });
          REQUIRE(y != nullptr && PlaceOf(y).region != place.region, "y did not move");
        } else {
          on(c.y_freer, [&] { ZIDIV_FREE(y); });
          y = nullptr;
        }
      } else {
        on(c.x_freer, [&] { ZIDIV_FREE(x); });
      }
      REQUIRE(!Held(place), "the heap holds the region after its last block was freed");
      REQUIRE(!AnyByteMapped(place.raw, place.raw_size), "the region is still mapped");
      ZIDIV_FREE(y);
      REQUIRE(HeapsEmpty(), "a region stays after every block was freed");
      REQUIRE(GetTrackedAllocCount() == count, "the count did not come back");
    }
  }
  return 0;
}

TEST(TrackedMemoryRegions, AFreedRegionGoesBackAtOnceWhoeverFreesItsLastBlockAndWhateverIsKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(RunRegionCases()), ::testing::ExitedWithCode(0), "");
}

// Threads take blocks of both heaps, hand them around and free them, some into their caches,
// some to the heap, while the regions fill and empty; once every block is freed, with every
// thread still alive, no region stays.
int RunSharedFrees() {
  SetLogFileEnabled(0);
  TerminateTrackedMemory();
  g_case = "blocks freed by other threads";
  const int count = GetTrackedAllocCount();  // blocks never freed before the end stay counted
  constexpr int kThreads = 4, kRounds = 300, kBlocks = 24;
  std::mutex lock;
  std::vector<void*> passed;
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < kThreads; ++t) workers.push_back(std::make_unique<Worker>());
  std::vector<std::thread> runs;
  for (int t = 0; t < kThreads; ++t) {
    runs.emplace_back([&, t] {
      workers[t]->Run([&, t] {
        std::mt19937 random(static_cast<uint32_t>(77 + t));
        for (int round = 0; round < kRounds; ++round) {
          std::vector<void*> mine;
          for (int i = 0; i < kBlocks; ++i) {
            const uint32_t pick = random() % 10;
            const size_t size = pick < 6 ? 1 + random() % 1000 : pick < 9 ? 1025 + random() % 60000 : 65537 + random() % 300000;
            void* block = ZIDIV_ALLOC(size);
            std::memset(block, t, size < 64 ? size : 64);
            mine.push_back(block);
          }
          std::lock_guard<std::mutex> hold(lock);
          // Free what others passed, pass half of one's own.
          for (void* block : passed) ZIDIV_FREE(block);
          passed.clear();
          for (size_t i = 0; i < mine.size(); ++i) {
            if (i % 2 == 0) {
              passed.push_back(mine[i]);
            } else {
              ZIDIV_FREE(mine[i]);
            }
          }
        }
      });
    });
  }
  for (std::thread& run : runs) run.join();
  for (void* block : passed) ZIDIV_FREE(block);
  REQUIRE(GetTrackedAllocCount() == count, "blocks are left");
  REQUIRE(HeapsEmpty(), "a region stays after every block was freed");
  return 0;
}

TEST(TrackedMemoryRegions, NoRegionStaysOnceThreadsThatKeepBlocksHaveFreedEverything) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(RunSharedFrees()), ::testing::ExitedWithCode(0), "");
}

}  // namespace memory_region_test
