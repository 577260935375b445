#include "media/image/image_memory.h"

#include <cstdlib>

namespace ZiDiv {

void* AllocImageMemory(size_t size) {
  // A zero-byte image still gets a distinct block, so that success is never a null pointer.
  return std::malloc(size == 0 ? 1 : size);
}

void FreeImageMemory(void* block) { std::free(block); }

}  // namespace ZiDiv
