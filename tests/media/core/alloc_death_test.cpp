// Misuse and corruption stop the program with the report; each case runs in a child process.
#include <gtest/gtest.h>

#include <cstring>

#include "media/core/heap.h"
#include "media/core/log.h"
#include "media/core/memory.h"

namespace alloc_death_test {

using namespace ZiDiv;

// The second free must end the child process. The free of `keep` is reached only if it does not,
// and then EXPECT_DEATH fails because the statement ran to its end.
TEST(AllocDeathTest, FreeingTwiceStops) {
  EXPECT_DEATH(
      {
        SetLogFileEnabled(0);
        void* keep = ZIDIV_ALLOC(32);
        void* memory = ZIDIV_ALLOC(32);
        ZIDIV_FREE(memory);
        ZIDIV_FREE(memory);
        ZIDIV_FREE(keep);
      },
      "Error : 解放済みのメモリ");
}

// The fill covers the 32 requested bytes and 17 more (33 + 16 = 49), so it passes the block's end
// even with 16 bytes of padding there.
TEST(AllocDeathTest, AnOverwrittenGuardStopsTheFree) {
  EXPECT_DEATH(
      {
        SetLogFileEnabled(0);
        char* memory = static_cast<char*>(ZIDIV_ALLOC(32));
        std::memset(memory, 'x', 33 + 16);
        ZIDIV_FREE(memory);
      },
      "FreeMemory Error : デバッグ領域の破壊を確認しました");
}

// Only offsets -20 to -17 are damaged. The expected prefix shows that the resize itself checks the
// guards.
TEST(AllocDeathTest, AnOverwrittenGuardStopsTheResize) {
  EXPECT_DEATH(
      {
        SetLogFileEnabled(0);
        char* memory = static_cast<char*>(ZIDIV_ALLOC(32));
        std::memset(memory - 20, 'x', 4);  // into the front guard
        ZIDIV_REALLOC(memory, 64);
      },
      "ReallocMemory Error : デバッグ領域の破壊");
}

// Passing the middle of the array leaves 128 bytes of zeroed static storage in front, where the
// free looks for a tag.
TEST(AllocDeathTest, AForeignPointerStops) {
  EXPECT_DEATH(
      {
        SetLogFileEnabled(0);
        alignas(16) static char foreign[256];
        ZIDIV_FREE(foreign + 128);
      },
      "GetAllocSize Error : メモリタグの MagicID が不正です");
}

// No free or resize is involved: one changed guard byte must be found by the check alone. The
// pattern lets the report run over several lines before "size:".
TEST(AllocDeathTest, TheConsistencyCheckStopsOnAFinding) {
  EXPECT_DEATH(
      {
        SetLogFileEnabled(0);
        void* memory = ZIDIV_ALLOC(32);
        MemTagOfUserAddress(memory)->FrontGuard[0] = 0;
        CheckTrackedMemory();
      },
      "HeapErrorCheck Error : デバッグ領域の破壊(.|\n)*size:");
}

// The verdict travels in the exit code. The count ends 3 higher: the 100 and 200000 byte blocks
// still count after termination, the freed 10 byte block cancels out, and `again` adds one.
TEST(AllocDeathTest, TerminationReleasesTheHeapsButKeepsTheCount) {
  EXPECT_EXIT(
      {
        SetLogFileEnabled(0);
        const int before = GetTrackedAllocCount();
        ZIDIV_ALLOC(100);
        ZIDIV_ALLOC(200000);
        ZIDIV_FREE(ZIDIV_ALLOC(10));  // a block this thread keeps for its next request
        TerminateTrackedMemory();
        const bool released = TrackedSmallBlockHeap()->Regions == nullptr &&
                              TrackedLargeBlockHeap()->Regions == nullptr;
        // Sets the heaps up again; the kept block went with its region.
        char* again = static_cast<char*>(ZIDIV_ALLOC(10));
        std::memset(again, 1, 10);
        CheckTrackedMemory();
        const bool fresh = TrackedSmallBlockHeap()->UseTagNum == 1 &&
                           MemTagOfUserAddress(again)->UseHeapMem == TrackedSmallBlockHeap()->Regions;
        std::exit(released && fresh && GetTrackedAllocCount() == before + 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace alloc_death_test
