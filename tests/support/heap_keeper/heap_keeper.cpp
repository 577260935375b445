// Test programs make and free images, buffers and graphs by the thousand. When the last block of
// one of the memory heap's regions is freed, the region goes back to the system at once, and the
// next allocation maps and clears a new one: with nothing else alive between two cases or scenes,
// that was most of several programs' time (page faults and the clearing of whole regions) and
// none of what they check. A block of each of the two heaps (small blocks and large ones), held
// from the first test on, keeps each heap's first region in use. They are never freed: a test may
// give every region back to the system (TerminateTrackedMemory, as the library's termination
// does), after which the blocks are gone with their regions; the heaps then start again with the
// next allocation. Programs that check how regions come and go do not link this.
#include <gtest/gtest.h>

#include "media/core/memory.h"

namespace heap_keeper {

class HeapKeeperEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ZIDIV_ALLOC(64);
    ZIDIV_ALLOC(ZiDiv::kTrackedSmallBlockLimit + 1);
  }
};

testing::Environment* const kHeapKeeper = testing::AddGlobalTestEnvironment(new HeapKeeperEnvironment);

}  // namespace heap_keeper
