/*
 * Forwards to the C heap and ignores the source tags; size 0 becomes 1 because malloc(0) may
 * return null, which would look like a failure.
 */
#include "media/soft/soft_memory.h"

#include <cstdlib>

namespace ZiDiv {

void* SoftAlloc(size_t size, const char* /*source*/, int /*line*/) {
  return std::malloc(size == 0 ? 1 : size);
}

void* SoftAllocZeroed(size_t size, const char* /*source*/, int /*line*/) {
  return std::calloc(size == 0 ? 1 : size, 1);
}

void SoftFree(void* block) { std::free(block); }

}  // namespace ZiDiv
