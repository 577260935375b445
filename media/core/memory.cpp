#include "media/core/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "media/core/thread.h"
#include "media/core/heap.h"
#include "media/core/neighbour_hooks.h"

namespace ZiDiv {
namespace memory_detail {

struct AllocatorState {
  // Read without the lock by the getters.
  std::atomic<uint64_t> total{0};
  std::atomic<int> count{0};
  int initialised = 0;
  Heap small_heap{};
  Heap large_heap{};
  TrackedCriticalSection lock;
};

// Set up on first use, lock included (which stays for the life of the process). Never
// destroyed, so that blocks may be freed while the process runs its static destructors.
AllocatorState& State() {
  static AllocatorState* state = [] {
    AllocatorState* created = new AllocatorState;
    InitializeTrackedCriticalSection(&created->lock);
    return created;
  }();
  return *state;
}

std::string TotalsLine(const AllocatorState& state) {
  const uint64_t total = state.total.load();
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "\tTotal size:%llu(%.3fkb)  Alloc num:%d\n",
                static_cast<unsigned long long>(total),
                static_cast<double>(static_cast<float>(total) / 1024.0f), state.count.load());
  return buffer;
}

void Lock(AllocatorState& state) { EnterTrackedCriticalSection(&state.lock, "memory.cpp", __LINE__); }

// The totals change only under the allocator lock; the atomics let the getters read them
// without it.
void AddToTotals(AllocatorState& state, int64_t bytes, int blocks) {
  state.total.store(state.total.load(std::memory_order_relaxed) + static_cast<uint64_t>(bytes),
                    std::memory_order_relaxed);
  state.count.store(state.count.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}
void Unlock(AllocatorState& state) { LeaveTrackedCriticalSection(&state.lock); }

// Adds the dump and, after a failed allocation, the consistency check of both heaps.
void ReportFailure(HeapReport* report, bool check) {
  AllocatorState& state = State();
  std::vector<std::string> dump = FormatTrackedMemoryDump();
  report->pieces.insert(report->pieces.end(), dump.begin(), dump.end());
  if (check && state.initialised != 0) {
    CollectHeapErrors(&state.small_heap, report);
    CollectHeapErrors(&state.large_heap, report);
  }
}

}  // namespace memory_detail

void* AllocTrackedMemory(size_t size, const char* file, int line) {
  return AllocTrackedMemoryEx(size, 0, file, line);
}

void* AllocTrackedMemoryEx(size_t size, uint32_t alignment, const char* file, int line) {
  using namespace memory_detail;
  AllocatorState& state = State();
  Lock(state);
  if (state.initialised == 0) InitTrackedMemory();
  if (size == 0) size = 1;
  Heap* heap = size <= kTrackedSmallBlockLimit ? &state.small_heap : &state.large_heap;
  HeapReport report;
  void* memory = AllocateFromHeapChecked(heap, size, alignment, file, line, &report);
  if (memory != nullptr) {
    AddToTotals(state, MemTagOfUserAddress(memory)->UserSize, 1);
  } else if (!report.fatal) {
    ReportFailure(&report, true);
  }
  Unlock(state);
  if (!report.pieces.empty()) FlushHeapReport(report);
  return memory;
}

void* AllocTrackedMemoryZeroed(size_t size, const char* file, int line) {
  void* memory = AllocTrackedMemoryEx(size, 0, file, line);
  if (memory != nullptr) std::memset(memory, 0, size);
  return memory;
}

void FreeTrackedMemory(void* memory) {
  using namespace memory_detail;
  if (memory == nullptr) return;
  AllocatorState& state = State();
  Lock(state);
  HeapReport report;
  const size_t size = GetAllocSizeChecked(memory, &report);
  if (!report.fatal) {
    AddToTotals(state, -static_cast<int64_t>(size), -1);
    FreeMemoryChecked(memory, &report);
  }
  Unlock(state);
  if (!report.pieces.empty()) FlushHeapReport(report);
}

void* ReallocTrackedMemory(void* memory, size_t size, const char* file, int line) {
  return ReallocTrackedMemoryEx(memory, size, 0, file, line);
}

void* ReallocTrackedMemoryEx(void* memory, size_t size, uint32_t alignment, const char* file,
                             int line) {
  using namespace memory_detail;
  if (memory == nullptr) return AllocTrackedMemoryEx(size, alignment, file, line);
  AllocatorState& state = State();
  Lock(state);
  HeapReport report;
  const size_t old_size = GetAllocSizeChecked(memory, &report);
  void* result = nullptr;
  if (!report.fatal) result = ReallocMemoryChecked(memory, size, alignment, file, line, &report);
  if (result != nullptr) {
    AddToTotals(state, int64_t{MemTagOfUserAddress(result)->UserSize} - static_cast<int64_t>(old_size), 0);
  } else if (!report.fatal) {
    ReportFailure(&report, false);
  }
  Unlock(state);
  FlushHeapReport(report);
  return result;
}

std::vector<std::string> FormatTrackedMemoryDump() {
  using namespace memory_detail;
  AllocatorState& state = State();
  Lock(state);
  std::vector<std::string> pieces = {"\n", "Alloc memory dump\n"};
  FormatHeapUsage(&state.small_heap, &pieces);
  FormatHeapUsage(&state.large_heap, &pieces);
  pieces.push_back(TotalsLine(state));
  pieces.push_back("\n");
  Unlock(state);
  return pieces;
}

int DumpTrackedMemory() {
  HeapReport report;
  report.pieces = FormatTrackedMemoryDump();
  FlushHeapReport(report);
  return 0;
}

int CheckTrackedMemory() {
  using namespace memory_detail;
  AllocatorState& state = State();
  HeapReport report;
  Lock(state);
  if (state.initialised != 0) {
    CollectHeapErrors(&state.small_heap, &report);
    CollectHeapErrors(&state.large_heap, &report);
  }
  Unlock(state);
  FlushHeapReport(report);
  return 0;
}

int GetTrackedAllocCount() { return memory_detail::State().count.load(); }
uint64_t GetTrackedAllocTotal() { return memory_detail::State().total.load(); }

int LogTrackedMemoryTotals() {
  HeapReport report;
  report.pieces.push_back(memory_detail::TotalsLine(memory_detail::State()));
  FlushHeapReport(report);
  return 0;
}

int InitTrackedMemory() {
  using namespace memory_detail;
  AllocatorState& state = State();
  Lock(state);
  if (state.initialised == 0) {
    state.initialised = 1;
    SetupHeap(&state.small_heap, HeapStrategy_TLSF, 16, 1, kSmallHeapGrowUnit, nullptr,
              SystemMemoryProviderOps(), nullptr, 0);
    SetupHeap(&state.large_heap, HeapStrategy_TLSF, 16, 1, kLargeHeapGrowUnit, nullptr,
              SystemMemoryProviderOps(), nullptr, 0);
    // The allocator lock serialises every use of the two heaps, so they share it, and each
    // keeps one empty region so that a program that frees its last block and allocates again
    // does not map a fresh region every time.
    for (Heap* heap : {&state.small_heap, &state.large_heap}) {
      heap->OwnerLock = &state.lock;
      heap->KeepEmptyRegion = 1;
    }
  }
  Unlock(state);
  return 0;
}

int ProcessTrackedMemory() {
  using namespace memory_detail;
  AllocatorState& state = State();
  Lock(state);
  const uint32_t seconds = (static_cast<uint32_t>(NeighbourMillisecondCount()) / 1000) & 0xFFFF;
  SetHeapTime(&state.small_heap, seconds);
  SetHeapTime(&state.large_heap, seconds);
  Unlock(state);
  return 0;
}

int TerminateTrackedMemory() {
  using namespace memory_detail;
  AllocatorState& state = State();
  Lock(state);
  if (state.initialised != 0) {
    ReleaseHeap(&state.small_heap);
    ReleaseHeap(&state.large_heap);
    state.initialised = 0;
  }
  Unlock(state);
  return 0;
}

Heap* TrackedSmallBlockHeap() { return &memory_detail::State().small_heap; }
Heap* TrackedLargeBlockHeap() { return &memory_detail::State().large_heap; }

}  // namespace ZiDiv
