#include "media/core/work_memory.h"

#include <atomic>
#include <cstdlib>

namespace ZiDiv {

namespace work_memory_detail {
std::atomic<bool> g_fail{false};
}  // namespace work_memory_detail

void* AllocateWorkMemory(size_t size, const char*, int) {
  if (work_memory_detail::g_fail.load(std::memory_order_relaxed)) return nullptr;
  return std::malloc(size);
}

void FreeWorkMemory(void* memory) { std::free(memory); }

void SetWorkMemoryFailureForTest(bool fail) { work_memory_detail::g_fail = fail; }

}  // namespace ZiDiv
