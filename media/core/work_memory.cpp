#include "media/core/work_memory.h"

#include <atomic>

#include "media/core/memory.h"

namespace ZiDiv {

namespace work_memory_detail {
std::atomic<bool> g_fail{false};
}  // namespace work_memory_detail

void* AllocateWorkMemory(size_t size, const char* file, int line) {
  if (work_memory_detail::g_fail.load(std::memory_order_relaxed)) return nullptr;
  return AllocTrackedMemory(size, file, line);
}

void FreeWorkMemory(void* memory) { FreeTrackedMemory(memory); }

void SetWorkMemoryFailureForTest(bool fail) { work_memory_detail::g_fail = fail; }

}  // namespace ZiDiv
