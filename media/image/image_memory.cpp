#include "media/image/image_memory.h"

#include "media/core/memory.h"

namespace ZiDiv {

void* AllocImageMemory(size_t size) {
  // A zero-byte image still gets a distinct block, so that success is never a null pointer.
  // The blocks carry the image library's own source name, which the allocator's dumps show.
  return AllocTrackedMemory(size == 0 ? 1 : size, "RoDereDudir", __LINE__);
}

void FreeImageMemory(void* block) { ZIDIV_FREE(block); }

}  // namespace ZiDiv
