#pragma once
// Where the image library takes its pixel buffers from. Every pixel buffer a base image owns
// is allocated and freed through these two functions, so that the allocator behind them can
// change in one place.
#include <cstddef>

namespace ZiDiv {

// A block of `size` bytes (contents undefined), or null.
void* AllocImageMemory(size_t size);
// Frees a block of AllocImageMemory; null is ignored.
void FreeImageMemory(void* block);

}  // namespace ZiDiv
