/*
 * Hands work-area requests to the tracked heap, noting the largest size asked for and refusing
 * them while the test switch is set.
 */
#include "media/core/work_memory.h"

#include <atomic>

#include "media/core/memory.h"

namespace ZiDiv {

namespace work_memory_detail {
std::atomic<bool> g_fail{false};
std::atomic<size_t> g_largest_request{0};
}  // namespace work_memory_detail

void* AllocateWorkMemory(size_t size, const char* file, int line) {
  size_t largest = work_memory_detail::g_largest_request.load(std::memory_order_relaxed);
  // A failed exchange reloads largest, so the loop ends once the stored maximum reaches size.
  // Refused requests are recorded too.
  while (size > largest &&
         !work_memory_detail::g_largest_request.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
  }
  if (work_memory_detail::g_fail.load(std::memory_order_relaxed)) return nullptr;
  return AllocTrackedMemory(size, file, line);
}

void FreeWorkMemory(void* memory) { FreeTrackedMemory(memory); }

void SetWorkMemoryFailureForTest(bool fail) { work_memory_detail::g_fail = fail; }

size_t TakeLargestWorkMemoryRequestForTest() { return work_memory_detail::g_largest_request.exchange(0); }

}  // namespace ZiDiv
