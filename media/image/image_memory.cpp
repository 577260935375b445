#include "media/image/image_memory.h"

#include "media/core/memory.h"

namespace ZiDiv {

void* AllocImageMemory(size_t size) {
  // A zero-byte image still gets a distinct block, so that success is never a null pointer.
  return ZIDIV_ALLOC(size == 0 ? 1 : size);
}

void FreeImageMemory(void* block) { ZIDIV_FREE(block); }

}  // namespace ZiDiv
