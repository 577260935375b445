#include "media/core/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "media/core/neighbour_hooks.h"
#include "tests/media/core/log_folder.h"

namespace heap_test {

using namespace ZiDiv;

constexpr uint64_t kPage = 4096;
constexpr uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }
// Bytes in front of the user data and the rear guard: the geometry every used block shares.
constexpr uint64_t kUserOffset = RoundUp(kMemTagUserMinOffset, 16);
constexpr uint64_t kBlockOverhead = kUserOffset + kMemTagGuardSize;

// A provider over mmap that records what it is asked for and refuses requests above a limit.
struct ProviderLog {
  std::vector<size_t> requests;
  int frees = 0;
  size_t refuse_above = SIZE_MAX;
};

int LoggedAlloc(void* user, SystemMemoryRecord* record, size_t size) {
  ProviderLog* log = static_cast<ProviderLog*>(user);
  log->requests.push_back(size);
  if (size > log->refuse_above) return -1;
  return SystemMemoryAlloc(nullptr, record, size);
}
int LoggedFree(void* user, SystemMemoryRecord* record) {
  static_cast<ProviderLog*>(user)->frees += 1;
  return SystemMemoryFree(nullptr, record);
}
constexpr SystemMemoryProvider kLoggedProvider = {LoggedAlloc, SystemMemoryGetAddress,
                                                  SystemMemoryGetSize, LoggedFree};

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeHeap(4194304, 1); }
  void TearDown() override { ReleaseHeap(&heap_); }

  void MakeHeap(size_t unit, int auto_alloc) {
    if (heap_.AutoAllocUnitSize != 0) ReleaseHeap(&heap_);
    SetupHeap(&heap_, HeapStrategy_TLSF, 16, auto_alloc, unit, &provider_, kLoggedProvider, nullptr,
              0);
  }

  uint8_t* Alloc(size_t size, uint32_t alignment = 0) {
    HeapReport report;
    void* memory = AllocateFromHeapChecked(&heap_, size, alignment, "tests/media/core/heap_test.cpp",
                                           __LINE__, &report);
    EXPECT_FALSE(report.fatal);
    return static_cast<uint8_t*>(memory);
  }
  void Free(void* memory) {
    HeapReport report;
    EXPECT_EQ(FreeMemoryChecked(memory, &report), 0);
    EXPECT_FALSE(report.fatal);
  }
  uint8_t* Realloc(void* memory, size_t size, const char* file = "realloc.cpp", int line = 7) {
    HeapReport report;
    void* result = ReallocMemoryChecked(memory, size, 0, file, line, &report);
    EXPECT_FALSE(report.fatal);
    return static_cast<uint8_t*>(result);
  }
  int Findings(std::string* text = nullptr) {
    HeapReport report;
    const int findings = CollectHeapErrors(&heap_, &report);
    if (text != nullptr) {
      for (const std::string& piece : report.pieces) *text += piece;
    }
    return findings;
  }
  static MemTag* Tag(void* memory) { return MemTagOfUserAddress(memory); }

  Heap heap_{};
  ProviderLog provider_;
};

TEST_F(HeapTest, SizeClassesFollowTheLeadingBitAndTheFiveBelowIt) {
  struct Case {
    uint64_t size;
    int fli, sli;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{16, 4, 0}, Case{176, 7, 12}, Case{191, 7, 15},
                        Case{192, 7, 16}, Case{255, 7, 31}, Case{4096, 12, 0}, Case{4096 + 128, 12, 1},
                        Case{0xFFFFFFF0u, 31, 31}}) {
    int fli = -1, sli = -1;
    HeapSizeClass(c.size, &fli, &sli);
    EXPECT_EQ(fli, c.fli) << c.size;
    EXPECT_EQ(sli, c.sli) << c.size;
  }
}

TEST_F(HeapTest, FirstOneByteRequestGrowsAFreshHeapAndCarvesTheSmallestBlock) {
  EXPECT_EQ(heap_.Regions, nullptr);
  uint8_t* user = Alloc(1);
  ASSERT_NE(user, nullptr);
  // The unit plus e = 16 + 1 MB, at least 1 MB plus 16, rounded to 16.
  ASSERT_EQ(provider_.requests.size(), 1u);
  EXPECT_EQ(provider_.requests[0], 4194304u + 1048592u + 16);
  const HeapMemInfo* region = heap_.Regions;
  EXPECT_EQ(region->RawSize, RoundUp(5242912, kPage));
  EXPECT_EQ(region->TagArea, region->Start + kHeapMemInfoSpan);

  MemTag* tag = Tag(user);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(tag), region->TagArea);
  EXPECT_EQ(user, reinterpret_cast<uint8_t*>(tag) + kUserOffset);
  EXPECT_EQ(tag->Size, 16 + kBlockOverhead);
  EXPECT_EQ(tag->UserSize, 1u);
  EXPECT_EQ(std::string(tag->FileName), "ore/heap_test.cpp");
  EXPECT_EQ(heap_.UseTagNum, 1);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(heap_.TotalUseSize + heap_.TotalFreeSize, region->TagAreaSize);
  EXPECT_EQ(Findings(), 0);
}

TEST_F(HeapTest, AFreeBlockTooSmallToSplitIsTakenWhole) {
  // A heap without growth over one region given by the caller, whose tag area is one block
  // of 4096 bytes. A request that leaves less than the smallest block takes all of it.
  MakeHeap(4194304, 0);
  alignas(16) static uint8_t area[kHeapMemInfoSpan + 4096];
  ASSERT_EQ(AppendHeapMemory(&heap_, area, sizeof area), 0);
  ASSERT_EQ(heap_.Regions->TagAreaSize, 4096u);
  // One class above the need must still fit in the class of 4096: the need stays below 4096.
  constexpr size_t kRequest = (4096 - 1 - kHeapMinBlockSize - 16) / 16 * 16;
  static_assert(4096 - (kRequest + kBlockOverhead) < kHeapMinBlockSize);
  uint8_t* user = Alloc(kRequest);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(Tag(user)->Size, 4096u);
  EXPECT_EQ(heap_.FreeTagNum, 0);
  EXPECT_EQ(Alloc(1), nullptr);  // nothing left and no growth
  Free(user);
  EXPECT_EQ(heap_.FreeTagNum, 1);
  EXPECT_EQ(provider_.frees, 0);  // a region of the caller's is never given back
  EXPECT_EQ(Findings(), 0);
}

TEST_F(HeapTest, FreeingTheLastBlockOfARegionGivesItBack) {
  uint8_t* user = Alloc(100);
  Free(user);
  EXPECT_EQ(provider_.frees, 1);
  EXPECT_EQ(heap_.Regions, nullptr);
  EXPECT_EQ(heap_.FreeTagNum, 0);
  EXPECT_EQ(heap_.TotalFreeSize, 0u);
  EXPECT_NE(Alloc(100), nullptr);
  EXPECT_EQ(provider_.requests.size(), 2u);
  EXPECT_EQ(Findings(), 0);
}

TEST_F(HeapTest, FreeingBetweenTwoFreeNeighboursLeavesOneTag) {
  uint8_t* a = Alloc(1000);
  uint8_t* b = Alloc(1000);
  uint8_t* c = Alloc(1000);
  uint8_t* keep = Alloc(1000);
  const uint32_t sizes = Tag(a)->Size + Tag(b)->Size + Tag(c)->Size;
  Free(a);
  Free(c);
  EXPECT_EQ(heap_.FreeTagNum, 3);
  Free(b);
  EXPECT_EQ(heap_.FreeTagNum, 2);
  MemTag* merged = Tag(a);
  EXPECT_EQ(merged->Size, sizes);
  EXPECT_EQ(merged->Next, Tag(keep));
  EXPECT_EQ(Findings(), 0);
  Free(keep);
}

TEST_F(HeapTest, ReallocationKeepsTheBlockWhereItCan) {
  uint8_t* a = Alloc(1000);
  uint8_t* b = Alloc(1000);
  Alloc(1000);  // keeps b's neighbour used
  std::memset(a, 0x5A, 1000);

  // Shrinking stays, and the spare room becomes a free block behind it.
  EXPECT_EQ(Realloc(a, 200), a);
  EXPECT_EQ(Tag(a)->UserSize, 200u);
  EXPECT_EQ(a[199], 0x5A);
  EXPECT_EQ(Findings(), 0);
  // Growing into that free neighbour stays too.
  EXPECT_EQ(Realloc(a, 1000), a);
  EXPECT_EQ(a[0], 0x5A);
  EXPECT_EQ(Findings(), 0);

  // The same size only restamps the tag.
  const uint32_t id = MemTagID(Tag(b));
  EXPECT_EQ(Realloc(b, 1000, "other/file.cpp", 99), b);
  EXPECT_EQ(std::string(Tag(b)->FileName), "other/file.cpp");
  EXPECT_EQ(MemTagLine(Tag(b)), 99);
  EXPECT_GT(MemTagID(Tag(b)), id);

  // Growing past a used neighbour moves and copies.
  std::memset(b, 0x33, 1000);
  uint8_t* moved = Realloc(b, 5000);
  ASSERT_NE(moved, b);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(moved[i], 0x33) << i;
  EXPECT_EQ(Realloc(moved, 0), nullptr);  // size 0 fails and keeps the block
  EXPECT_EQ(Tag(moved)->UserSize, 5000u);
  EXPECT_EQ(Findings(), 0);
}

// A block resized with a larger alignment than it was placed with stays only where that
// alignment holds; elsewhere it moves, keeping its bytes. Every size: smaller, the same, larger.
TEST_F(HeapTest, ReallocationWithALargerAlignmentReturnsAnAddressOfThatAlignment) {
  for (size_t new_size : {size_t{40}, size_t{100}, size_t{333}}) {
    SCOPED_TRACE(new_size);
    // Blocks of 100 bytes until one lies off every 64-byte boundary.
    std::vector<uint8_t*> blocks;
    uint8_t* user = nullptr;
    while (user == nullptr || reinterpret_cast<uintptr_t>(user) % 64 == 0) {
      user = Alloc(100);
      ASSERT_NE(user, nullptr);
      blocks.push_back(user);
    }
    blocks.pop_back();
    for (int i = 0; i < 100; ++i) user[i] = static_cast<uint8_t>(i * 7 + 1);
    HeapReport report;
    auto* moved = static_cast<uint8_t*>(ReallocMemoryChecked(user, new_size, 64, "a", 1, &report));
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(report.fatal);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 64, 0u);
    EXPECT_EQ(Tag(moved)->UserSize, new_size);
    for (size_t i = 0; i < std::min<size_t>(new_size, 100); ++i) ASSERT_EQ(moved[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    EXPECT_EQ(Findings(), 0);
    Free(moved);
    for (uint8_t* block : blocks) Free(block);
  }
}

TEST_F(HeapTest, ARestOfAtLeastTheSmallestBlockIsSplitOffAndASmallerOneIsNot) {
  // One caller-given region whose tag area is one free block of 4096 bytes, no growth.
  const struct {
    size_t request;
    uint64_t block;  // the carved block's size
    int free_tags;
  } cases[] = {
      {4096 - kBlockOverhead - kHeapMinBlockSize, 4096 - kHeapMinBlockSize, 1},  // rest exactly the smallest
      {4096 - kBlockOverhead - kHeapMinBlockSize + 16, 4096, 0},                  // 16 bytes short of it
      {4096 - kBlockOverhead - kHeapMinBlockSize - 15, 4096 - kHeapMinBlockSize, 1},  // odd size, rounds up
  };
  for (const auto& c : cases) {
    MakeHeap(4194304, 0);
    alignas(16) static uint8_t area[kHeapMemInfoSpan + 4096];
    ASSERT_EQ(AppendHeapMemory(&heap_, area, sizeof area), 0);
    uint8_t* user = Alloc(c.request);
    ASSERT_NE(user, nullptr) << c.request;
    EXPECT_EQ(Tag(user)->Size, c.block) << c.request;
    EXPECT_EQ(heap_.FreeTagNum, c.free_tags) << c.request;
    EXPECT_EQ(Findings(), 0) << c.request;
    Free(user);
  }
}

TEST_F(HeapTest, IdsCountEveryStampAndWrapAfter24Bits) {
  uint8_t* a = Alloc(10);  // the region's first tag took the first stamp
  EXPECT_EQ(MemTagID(Tag(a)), 1u);
  EXPECT_EQ(MemTagID(Tag(a)->Next), 2u);  // the free rest
  heap_.NextID = 0xFFFFFF;
  uint8_t* b = Alloc(10);
  EXPECT_EQ(MemTagID(Tag(b)), 0xFFFFFFu);
  EXPECT_EQ(MemTagID(Tag(b)->Next), 0u);
  EXPECT_EQ(MemTagID(Tag(Alloc(10))), 1u);
  EXPECT_EQ(heap_.NextID, 3u);  // the counter itself wrapped, not only the stored stamps
}

TEST_F(HeapTest, LinesKeep18BitsAndNegativeLinesBecomeZero) {
  HeapReport report;
  void* a = AllocateFromHeapChecked(&heap_, 8, 0, nullptr, 0x3ABCD, &report);
  void* b = AllocateFromHeapChecked(&heap_, 8, 0, "x.cpp", -5, &report);
  EXPECT_EQ(MemTagLine(Tag(a)), 0x3ABCD);
  EXPECT_EQ(std::string(Tag(a)->FileName), "NoName");
  EXPECT_EQ(MemTagLine(Tag(b)), 0);
}

TEST_F(HeapTest, AlignmentsBelow16Become16AndLargerOnesAreHonoured) {
  for (uint32_t alignment : {1u, 4u, 16u, 64u, 256u, 4096u}) {
    uint8_t* user = Alloc(24, alignment);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(user) % std::max(alignment, 16u), 0u) << alignment;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Tag(user)) % 16, 0u);
  }
  EXPECT_EQ(Findings(), 0);
}

TEST_F(HeapTest, GrowthHalvesTheUnitWhileTheSystemRefuses) {
  // Refuse everything above 2 MB plus the request: the 4 and 2 MB units fail, 1 MB succeeds.
  provider_.refuse_above = 1048576 + 1048592 + 16;
  HeapReport report;
  void* user = AllocateFromHeapChecked(&heap_, 1, 0, "a", 1, &report);
  ASSERT_NE(user, nullptr);
  ASSERT_EQ(provider_.requests.size(), 3u);
  EXPECT_EQ(provider_.requests[0], 4194304u + 1048592u + 16);
  EXPECT_EQ(provider_.requests[1], 2097152u + 1048592u + 16);
  EXPECT_EQ(provider_.requests[2], 1048576u + 1048592u + 16);
  ASSERT_EQ(report.pieces.size(), 2u);
  EXPECT_EQ(report.pieces[0], "ヒープ用メモリの確保に失敗しました\n");
  EXPECT_FALSE(report.fatal);

  provider_.refuse_above = 0;
  HeapReport refused;
  EXPECT_EQ(AllocateFromHeapChecked(&heap_, 3000000, 0, "a", 1, &refused), nullptr);
  EXPECT_EQ(refused.pieces.size(), 3u);  // 4, 2 and 1 MB units
  EXPECT_FALSE(refused.fatal);
}

TEST_F(HeapTest, ARequestAboveTheUnitGetsARegionOfAtLeastRequestPlusUnit) {
  MakeHeap(33554432, 1);
  uint8_t* user = Alloc(40u << 20);
  ASSERT_NE(user, nullptr);
  EXPECT_GE(provider_.requests[0], (40u << 20) + 33554432u);
  std::memset(user, 1, 40u << 20);
  EXPECT_EQ(Findings(), 0);
}

// The first region a request grows a fresh heap by: the unit plus e, where e starts at the
// aligned size and grows by the larger of 1 % and 1 MB until its class reaches the class one
// above the aligned size's; the provider is asked for that, plus 16, rounded up to 16.
// Worked by hand from that rule (class = leading bit and the five bits below it).
TEST_F(HeapTest, GrowthAddsTheLargerOfOnePercentAndOneMegabyteUntilTheClassIsReached) {
  struct Case {
    const char* what;
    size_t unit;
    size_t size;
    size_t request;
  };
  const Case cases[] = {
      // aligned 16, class (4, 0), target (4, 1); e = 16 + 1048576 at once
      {"one byte, small-block unit", 4194304, 1, 4194304 + 1048592 + 16},
      // aligned 3000016, class (21, 13), target (21, 14) from 3014656; e = 4048592
      {"odd size, small-block unit", 4194304, 3000001, 4194304 + 4048592 + 16},
      // aligned 41943040, class (25, 8), target (25, 9) from 42991616; e = 42991616
      {"40 MB, large-block unit", 33554432, 40u << 20, 33554432 + 42991616 + 16},
      // aligned 67108880, class (26, 0), target (26, 1) from 69206016; two steps of 1 MB:
      // 68157456 (still (26, 0)), then 69206032
      {"64 MB and one byte: two steps of 1 MB", 33554432, (64u << 20) + 1,
       33554432 + 69206032 + 16},
      // aligned 209715200, class (27, 18), target (27, 19) from 213909504; steps of 1 %:
      // + 2097152 = 211812352 (27, 18), + 2118123 = 213930475 (27, 19); the sum plus 16 is
      // 247484923, rounded up to 16
      {"200 MB: steps of one per cent", 33554432, 200u << 20, 247484928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeHeap(c.unit, 1);
    provider_.requests.clear();
    uint8_t* user = Alloc(c.size);
    ASSERT_NE(user, nullptr);
    ASSERT_EQ(provider_.requests.size(), 1u);
    EXPECT_EQ(provider_.requests[0], c.request);
    EXPECT_EQ(Findings(), 0);
    Free(user);
  }
}

// A region taken later goes to the front of the region list and its tags to the front of the
// tag chain, so the used list (in chain order) and the usage dump list its blocks first.
TEST_F(HeapTest, ANewRegionGoesToTheFrontOfTheRegionListAndOfTheTagChain) {
  MakeHeap(1048576, 1);
  uint8_t* first = Alloc(1);
  ASSERT_NE(first, nullptr);
  HeapMemInfo* older = heap_.Regions;
  uint8_t* second = Alloc(3u << 20);  // more than the first region has left
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(provider_.requests.size(), 2u);
  HeapMemInfo* newer = heap_.Regions;
  ASSERT_NE(newer, older);
  EXPECT_EQ(newer->Next, older);
  EXPECT_EQ(older->Prev, newer);
  EXPECT_EQ(older->Next, nullptr);
  EXPECT_EQ(heap_.FirstTag, Tag(second));
  EXPECT_EQ(heap_.FirstTag, newer->FirstTag);
  EXPECT_EQ(heap_.UseHead, Tag(second));
  EXPECT_EQ(heap_.UseTail, Tag(first));
  uint8_t* third = Alloc(5);  // carved in the newer region, after the second block
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Tag(third)->UseHeapMem, newer);
  std::vector<std::string> lines;
  FormatHeapUsage(&heap_, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{FormatMemTagLine(Tag(second)), FormatMemTagLine(Tag(third)),
                                             FormatMemTagLine(Tag(first))}));
  EXPECT_EQ(Findings(), 0);
  Free(second);
  Free(third);
  Free(first);
}

TEST_F(HeapTest, RequestsBeyondAnyClassFailWithoutGrowing) {
  EXPECT_EQ(Alloc(0), nullptr);
  EXPECT_EQ(Alloc(size_t{1} << 40), nullptr);
  EXPECT_EQ(Alloc(SIZE_MAX), nullptr);        // rounding up must not wrap to a small size
  EXPECT_EQ(Alloc(1, 0x80000000u), nullptr);  // an alignment that pushes the need past every class
  // A need of the last first level (from 2^30 + 31 * 2^25 = 0x7E000000 up, one class below
  // 2 GB) that no free block serves fails at once; one class less still grows the heap.
  const uint64_t last_level_need = 0x7E000000u;
  // (aligned size + smallest block + 2A - 1) rounded down to A, for A = 16
  const uint64_t need_beyond_request = kHeapMinBlockSize + 16;
  EXPECT_EQ(Alloc(last_level_need - need_beyond_request), nullptr);
  EXPECT_EQ(Alloc(uint64_t{1} << 31), nullptr);
  EXPECT_TRUE(provider_.requests.empty());
  provider_.refuse_above = 0;
  EXPECT_EQ(Alloc(last_level_need - need_beyond_request - 16), nullptr);
  EXPECT_EQ(provider_.requests.size(), 3u);  // 4, 2 and 1 MB units tried and refused
  provider_.requests.clear();
  provider_.refuse_above = SIZE_MAX;
  uint8_t* kept = Alloc(5);
  std::memcpy(kept, "abcde", 5);
  EXPECT_EQ(Realloc(kept, SIZE_MAX), nullptr);  // refused, and the old block is left as it was
  EXPECT_EQ(std::memcmp(kept, "abcde", 5), 0);
  EXPECT_EQ(Findings(), 0);
  Free(kept);
}

TEST_F(HeapTest, RandomAllocateFreeAndReallocateKeepsTheHeapConsistent) {
  std::mt19937 random(12345);
  struct Block {
    uint8_t* user;
    size_t size;
    uint8_t fill;
  };
  std::vector<Block> live;
  auto check_contents = [](const Block& block) {
    for (size_t i = 0; i < block.size; i += 1 + block.size / 64) {
      if (block.user[i] != block.fill) return false;
    }
    return block.user[block.size - 1] == block.fill;
  };
  auto random_size = [&]() -> size_t {
    switch (random() % 4) {
      case 0: return 1 + random() % 64;
      case 1: return 1 + random() % 4096;
      case 2: return 1 + random() % 70000;
      default: return 1 + random() % 600000;
    }
  };
  for (int step = 0; step < 2500; ++step) {
    const int action = live.empty() ? 0 : static_cast<int>(random() % 3);
    if (action == 0) {
      const size_t size = random_size();
      Block block{Alloc(size), size, static_cast<uint8_t>(random())};
      ASSERT_NE(block.user, nullptr);
      std::memset(block.user, block.fill, size);
      live.push_back(block);
    } else {
      const size_t index = random() % live.size();
      Block& block = live[index];
      ASSERT_TRUE(check_contents(block)) << step;
      if (action == 1) {
        Free(block.user);
        live.erase(live.begin() + static_cast<long>(index));
      } else {
        const size_t size = random_size();
        uint8_t* user = Realloc(block.user, size);
        ASSERT_NE(user, nullptr);
        const size_t kept = std::min(size, block.size);
        for (size_t i = 0; i < kept; i += 1 + kept / 64) ASSERT_EQ(user[i], block.fill) << step;
        block.user = user;
        block.size = size;
        std::memset(user, block.fill, size);
      }
    }
    std::string text;
    ASSERT_EQ(Findings(&text), 0) << "step " << step << "\n" << text;
    ASSERT_EQ(heap_.UseTagNum, static_cast<int32_t>(live.size()));
  }
  for (const Block& block : live) Free(block.user);
  EXPECT_EQ(heap_.Regions, nullptr);
  EXPECT_EQ(static_cast<size_t>(provider_.frees), provider_.requests.size());
}

// ---- the consistency check finds each kind of damage ----

struct Damage {
  const char* name;
  std::function<void(Heap*, uint8_t* used, MemTag* free_tag)> apply;
  const char* message;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class HeapDamageTest : public HeapTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(HeapDamageTest, FindsTheDamageWithItsMessage) {
  // used blocks around a free one: used, free, used, then the region's free rest
  uint8_t* first = Alloc(64);
  uint8_t* gap = Alloc(5000);
  uint8_t* used = Alloc(300);
  Free(gap);
  ASSERT_EQ(Findings(), 0);
  (void)first;
  MemTag* free_tag = Tag(gap);
  ASSERT_EQ(free_tag->Flags & kMemTagUsed, 0);
  GetParam().apply(&heap_, used, free_tag);
  std::string text;
  EXPECT_GT(Findings(&text), 0);
  EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
}

MemTag* TagOf(uint8_t* user) { return MemTagOfUserAddress(user); }

const Damage kDamages[] = {
    {"Magic", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->MagicID = 0; },
     "HeapErrorCheck Error : メモリタグの MagicID が不正です"},
    {"OutsideItsRegion", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->UseHeapMem = nullptr; },
     "HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません"},
    {"FrontGuard", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->FrontGuard[3] = 0; },
     "HeapErrorCheck Error : デバッグ領域の破壊を確認しました"},
    {"RearGuard", [](Heap*, uint8_t* u, MemTag*) { u[300 + 15] = 0; }, "デバッグ領域の破壊"},
    {"TotalSizes", [](Heap* h, uint8_t*, MemTag*) { h->TotalFreeSize += 16; },
     "総メモリサイズが一致しません  TotalSize:"},
    {"PrevLink", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->Prev = TagOf(u)->Prev->Prev; },
     "メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size )"},
    {"NextLink", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->Next = TagOf(u)->Next->Next; },
     "メモリタグの連結情報が不正です  MemTag->Next:"},
    {"FreeNeighbours", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->Flags &= ~kMemTagUsed; },
     "空きメモリタグが下位メモリアドレス方向に連続しています"},
    {"FreeNeighboursAbove", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->Flags &= ~kMemTagUsed; },
     "空きメモリタグが上位メモリアドレス方向に連続しています"},
    {"FreeInUsedList", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->Flags &= ~kMemTagUsed; },
     "使用メモリタグのリストの中に空きメモリタグがありました"},
    {"UseCount", [](Heap* h, uint8_t*, MemTag*) { h->UseTagNum += 1; },
     "使用メモリタグの数が一致しません  UseNum:2  Heap->UseTagNum:3"},
    {"UseSize", [](Heap* h, uint8_t*, MemTag*) { h->TotalUseSize -= 16; },
     "使用メモリのサイズが一致しません"},
    {"EmptyListWithItsBit",
     [](Heap* h, uint8_t*, MemTag* f) {
       h->SecondLevel[f->FLI] |= 1u << ((f->SLI + 1) % 32);
     },
     "TLSFエラー　　カテゴリ２テーブルエラー"},
    {"FirstLevelWithoutSecond", [](Heap* h, uint8_t*, MemTag*) { h->FirstLevel |= 1u << 30; },
     "TLSFエラー　　カテゴリ１テーブルエラー"},
    {"TagInTheWrongList",
     [](Heap* h, uint8_t*, MemTag* f) {
       const int s = (f->SLI + 1) % 32;
       h->FreeList[f->FLI][f->SLI] = nullptr;
       h->SecondLevel[f->FLI] = 1u << s;
       h->FreeList[f->FLI][s] = f;
     },
     "TLSFエラー　　空きメモリタグサイズエラー"},
    {"StoredClass", [](Heap*, uint8_t*, MemTag* f) { f->SLI = (f->SLI + 1) % 32; },
     "TLSFエラー　　空きメモリタグカテゴリ情報エラー"},
    {"UsedInFreeList", [](Heap*, uint8_t*, MemTag* f) { f->Flags |= kMemTagUsed; },
     "TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました"},
    {"FreeCount", [](Heap* h, uint8_t*, MemTag*) { h->FreeTagNum -= 1; },
     "空きメモリタグの数が一致しません  FreeNum:2  Heap->FreeTagNum:1"},
    {"FreeSize", [](Heap* h, uint8_t*, MemTag*) { h->TotalFreeSize -= 32; },
     "空きメモリのサイズが一致しません"},
    {"UserAlignment", [](Heap*, uint8_t* u, MemTag*) { TagOf(u)->UserAddress = u + 8; },
     "ユーザーメモリのアラインが指定されたアラインと異なります"},
    {"DistanceWord", [](Heap*, uint8_t* u, MemTag*) { u[-4] += 16; },
     "ユーザーメモリが確保したヒープメモリの範囲にありません"},
    {"TagAlignment",
     [](Heap* h, uint8_t*, MemTag* f) {
       // The free tag moved by 8 bytes, its links and its list following it.
       MemTag* moved = reinterpret_cast<MemTag*>(reinterpret_cast<uint8_t*>(f) + 8);
       std::memmove(static_cast<void*>(moved), f, sizeof(MemTag));
       moved->Prev->Next = moved;
       moved->Next->Prev = moved;
       h->FreeList[moved->FLI][moved->SLI] = moved;
     },
     "HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE\n"},
    {"RegionAreaTotal", [](Heap* h, uint8_t*, MemTag*) { h->Regions->TagAreaSize += 16; },
     "   TotalSize2:"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, HeapDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(HeapTest, MisuseIsReportedWithTheOperationsMessage) {
  uint8_t* a = Alloc(40);
  uint8_t* b = Alloc(40);
  Free(a);
  HeapReport twice;
  EXPECT_EQ(FreeMemoryChecked(a, &twice), -1);
  ASSERT_TRUE(twice.fatal);
  EXPECT_EQ(twice.pieces[0], "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\n");
  EXPECT_NE(twice.pieces[1].find("  data:["), std::string::npos);  // the tag's line follows

  HeapReport size;
  EXPECT_EQ(GetAllocSizeChecked(a, &size), 0u);
  EXPECT_NE(size.pieces[0].find("GetAllocSize Error : 解放済みのメモリ"), std::string::npos);

  // whether or not the size changes: the same size must not stamp the free tag as used
  for (size_t size : {size_t{80}, size_t{40}}) {
    HeapReport resize;
    EXPECT_EQ(ReallocMemoryChecked(a, size, 0, "f", 1, &resize), nullptr);
    ASSERT_TRUE(resize.fatal);
    EXPECT_NE(resize.pieces[0].find("ReallocMemory Error : 解放済みのメモリに対して再確保"), std::string::npos);
    EXPECT_EQ(Tag(a)->Flags & kMemTagUsed, 0);
  }

  b[40 + 8] = 0;  // into the spare bytes and the rear guard beyond them
  b[RoundUp(40, 16) + 1] = 0;
  HeapReport guard;
  EXPECT_EQ(FreeMemoryChecked(b, &guard), -1);
  EXPECT_NE(guard.pieces[0].find("FreeMemory Error : デバッグ領域の破壊"), std::string::npos);

  alignas(16) uint8_t foreign[256] = {};
  HeapReport magic;
  EXPECT_EQ(FreeMemoryChecked(foreign + 128, &magic), -1);
  EXPECT_NE(magic.pieces[0].find("FreeMemory Error : メモリタグの MagicID が不正です"), std::string::npos);

  HeapReport sub;
  EXPECT_EQ(SubHeapMemoryChecked(&heap_, heap_.Regions, &sub), -1);
  EXPECT_NE(sub.pieces[0].find("HeapMemInfo->UseMemTagCount:1"), std::string::npos);
}

// A region is removed only when it holds one free tag and nothing else; otherwise the removal
// names what stands in the way (a used count, a used first tag, a used tag after the first).
TEST_F(HeapTest, RemovingARegionThatIsNotOneFreeTagNamesWhatStandsInTheWay) {
  struct Case {
    const char* what;
    bool free_first;  // the first of the region's two blocks is freed again
    int count;        // the region's used count as the removal finds it
    const char* message;
  };
  const Case cases[] = {
      {"used count", false, 2,
       "SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
       "HeapMemInfo->UseMemTagCount:2\n"},
      {"first tag used", false, 0,
       "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした\n"},
      {"a used tag after the first", true, 0,
       "SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeHeap(4194304, 0);
    alignas(16) static uint8_t area[kHeapMemInfoSpan + 4096 + 16];
    ASSERT_EQ(AppendHeapMemory(&heap_, area, sizeof area), 0);
    HeapMemInfo* region = heap_.Regions;
    uint8_t* first = Alloc(1);
    uint8_t* second = Alloc(1);
    ASSERT_NE(second, nullptr);
    if (c.free_first) Free(first);
    const int32_t count = region->UseMemTagCount;
    region->UseMemTagCount = c.count;
    HeapReport report;
    EXPECT_EQ(SubHeapMemoryChecked(&heap_, area, &report), -1);
    EXPECT_TRUE(report.fatal);
    ASSERT_EQ(report.pieces.size(), 1u);
    EXPECT_EQ(report.pieces[0], c.message);
    region->UseMemTagCount = count;
    EXPECT_EQ(heap_.Regions, region);  // the region stays
    EXPECT_EQ(Findings(), 0);
  }
}

// A free tag smaller than its size class promises (a broken index) is reported by the allocation
// that takes it, with its size, and the allocation gives nothing.
TEST_F(HeapTest, AFreeTagTooSmallForItsClassIsReportedByTheAllocationThatTakesIt) {
  MakeHeap(4194304, 0);
  alignas(16) static uint8_t area[kHeapMemInfoSpan + 4096];
  ASSERT_EQ(AppendHeapMemory(&heap_, area, sizeof area), 0);
  MemTag* tag = heap_.Regions->FirstTag;
  tag->Size = 256;  // still listed in the class of 4096
  HeapReport report;
  EXPECT_EQ(AllocateFromHeapChecked(&heap_, 1000, 0, "f", 1, &report), nullptr);
  EXPECT_TRUE(report.fatal);
  ASSERT_EQ(report.pieces.size(), 1u);
  EXPECT_EQ(report.pieces[0], "TLSF カテゴリ構造エラー 2  MemTag->Size 256\n");
  tag->Size = 4096;
  EXPECT_EQ(heap_.UseTagNum, 0);
  EXPECT_EQ(Findings(), 0);
}

TEST_F(HeapTest, RemovingARegionWhoseFirstTagNamesAnotherRegionShowsBothAddressesInFull) {
  MakeHeap(4194304, 0);
  alignas(16) static uint8_t area[kHeapMemInfoSpan + 4096];
  ASSERT_EQ(AppendHeapMemory(&heap_, area, sizeof area), 0);
  HeapMemInfo* region = heap_.Regions;
  region->FirstTag->UseHeapMem = reinterpret_cast<HeapMemInfo*>(uintptr_t{0x123456789ABCDE0});
  HeapReport report;
  EXPECT_EQ(SubHeapMemoryChecked(&heap_, area, &report), -1);
  EXPECT_TRUE(report.fatal);
  std::ostringstream region_hex;
  region_hex << std::hex << std::setw(16) << std::setfill('0') << reinterpret_cast<uintptr_t>(region);
  ASSERT_EQ(report.pieces.size(), 1u);
  EXPECT_EQ(report.pieces[0],
            "SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
            "MemTag->UseHeapMem:0x0123456789abcde0  HeapMemInfo:0x" + region_hex.str() + "\n");
  region->FirstTag->UseHeapMem = region;
}

TEST_F(HeapTest, TagLinesShowSizesNameAndTheFirstBytes) {
  HeapReport report;
  uint8_t* user = static_cast<uint8_t*>(
      AllocateFromHeapChecked(&heap_, 3, 0, "/a/long/path/to/source_file.cpp", 42, &report));
  std::memcpy(user, "abc", 3);
  const std::string line = FormatMemTagLine(Tag(user));
  static_assert(16 + kBlockOverhead == 160);
  const std::string expected = "\tsize:       160(     0.156kb)  user size:         3(     0.003kb)"
                               "  time:00000  file:o/source_file.cpp" + std::string(9, ' ') +
                               "  line:42      ID:1      addr:";
  EXPECT_EQ(line.rfind(expected, 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 18), "  data:[61 62 63]\n");

  uint8_t* big = Alloc(100);
  std::memset(big, 0xFF, 100);
  const std::string full = FormatMemTagLine(Tag(big));
  EXPECT_EQ(full.substr(full.find("  data:[")),
            "  data:[ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff]\n");

  std::vector<std::string> lines;
  FormatHeapUsage(&heap_, &lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], line);
}

// A tag line shows the low 16 bits of the heap's time, the sizes in kilobytes of 1,024 bytes with
// three decimals, and the whole user address in hex, sixteen digits (a pointer's width here).
TEST_F(HeapTest, TagLinesShowTheLow16BitsOfTheTimeKilobytesOf1024AndTheWholeAddress) {
  struct Case {
    const char* name;
    uint32_t seconds;
    size_t user_size;
    const char* time_text;
    const char* user_text;
  } cases[] = {
      {"time past 16 bits", 65536 + 777, 1000, "time:00777", "user size:      1000(     0.977kb)"},
      {"time with all 16 low bits set", 0x1FFFF, 1537, "time:65535", "user size:      1537(     1.501kb)"},
      {"small odd block", 5, 3, "time:00005", "user size:         3(     0.003kb)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetHeapTime(&heap_, k.seconds);
    uint8_t* user = Alloc(k.user_size);
    const std::string line = FormatMemTagLine(Tag(user));
    EXPECT_NE(line.find(k.time_text), std::string::npos) << line;
    EXPECT_NE(line.find(k.user_text), std::string::npos) << line;
    std::ostringstream address;
    address << "addr:" << std::hex << std::setw(16) << std::setfill('0')
            << static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(user)) << "  data:[";
    EXPECT_NE(line.find(address.str()), std::string::npos) << line;
    Free(user);
  }
}

// The heap writes its texts with the log's plain adder, which adds no line end of its own: each
// message and tag line must close its line exactly once, so that every one stands on its own
// stamped line, none runs into the next and no empty line appears.
TEST_F(HeapTest, LoggedMessagesAndTagLinesEachTakeExactlyOneLine) {
  log_folder::LogFolder log;
  GetNeighbourHooks().millisecond_count = [] { return 0; };

  provider_.refuse_above = 0;  // every unit refused: 4, 2 and 1 MB
  EXPECT_EQ(AllocateFromHeap(&heap_, 1, 0, "a", 1), nullptr);
  provider_.refuse_above = ~size_t{0};
  uint8_t* user = Alloc(3);
  std::memcpy(user, "xyz", 3);
  EXPECT_EQ(LogHeapUsage(&heap_), 0);
  // A finding and the line of its tag, as the stopping check writes them before it ends the program.
  user[16 + 5] ^= 0xFF;  // inside the rear guard, beyond the 16 aligned user bytes
  HeapReport report;
  ASSERT_EQ(CollectHeapErrors(&heap_, &report), 1);
  WriteAllocReport(report.pieces);
  user[16 + 5] ^= 0xFF;
  GetNeighbourHooks().millisecond_count = nullptr;

  std::string tag_line = FormatMemTagLine(Tag(user));
  tag_line.pop_back();
  const std::string failed = "0:ヒープ用メモリの確保に失敗しました\r\n";
  EXPECT_EQ(log.Read(), "\xEF\xBB\xBF" + failed + failed + failed + "0:" + tag_line + "\r\n" +
                            "0:HeapErrorCheck Error : デバッグ領域の破壊を確認しました、"
                            "メモリの不正なアクセスが発生したことが考えられます\r\n" +
                            "0:" + tag_line + "\r\n");
}

}  // namespace heap_test
