#pragma once
// Where the software renderer gets its memory.
//
// Every buffer of the image manager comes from these three functions, tagged with the
// source name and line of the request. They are backed by the C heap for now; once the
// tracked allocator of the media core is in place they forward to it and nothing else in
// this folder changes.
#include <cstddef>

namespace ZiDiv {

// Size 0 is served as 1 byte. Returns null when the memory cannot be had.
void* SoftAlloc(size_t size, const char* source, int line);
// The same, with the block cleared to zero.
void* SoftAllocZeroed(size_t size, const char* source, int line);
// Null is ignored.
void SoftFree(void* block);

}  // namespace ZiDiv
