#pragma once
// Short-lived work areas taken from tracked memory: the print and scan engines' and the log's
// when a text is too large for their stack areas, and the buffer in which a texture upload makes
// its mip levels. Every area is freed by the call that took it.
#include <cstddef>

namespace ZiDiv {

// Null when the memory cannot be had. `file` and `line` name the requester.
void* AllocateWorkMemory(size_t size, const char* file, int line);
void FreeWorkMemory(void* memory);

// While set, every request fails as an exhausted heap would. For tests.
void SetWorkMemoryFailureForTest(bool fail);
// The largest size requested since the last call, which starts the count afresh. For tests
// that bound the memory a call may take.
size_t TakeLargestWorkMemoryRequestForTest();

}  // namespace ZiDiv
