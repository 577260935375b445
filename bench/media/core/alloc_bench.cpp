// Tracked allocation against glibc malloc: allocate plus free at four sizes (with other blocks
// live, and alone, when every free empties the heap), and a workload
// that keeps a thousand blocks of mixed sizes live while replacing them at random. The
// workload also reports the address space each allocator holds from the system at its peak
// (sys_bytes, above what it held before), the bytes live at the end (live_bytes) and the
// process's peak resident memory (peak_rss), the figure for the comparison of peak memory:
// run the two workloads in separate processes for it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "media/core/heap.h"
#include "media/core/memory.h"

namespace alloc_bench {

using namespace ZiDiv;

struct Tracked {
  static void* Alloc(size_t size) { return AllocTrackedMemory(size, __FILE__, __LINE__); }
  static void Free(void* memory) { FreeTrackedMemory(memory); }
  static size_t SystemBytes() {
    size_t total = 0;
    for (Heap* heap : {TrackedSmallBlockHeap(), TrackedLargeBlockHeap()}) {
      for (const HeapMemInfo* region = heap->Regions; region != nullptr; region = region->Next) {
        total += region->RawSize;
      }
    }
    return total;
  }
};

struct Malloc {
  static void* Alloc(size_t size) { return std::malloc(size); }
  static void Free(void* memory) { std::free(memory); }
  static size_t SystemBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.arena + info.hblkhd;
  }
};

// The process's peak resident memory (VmHWM), in bytes.
double PeakResidentBytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double bytes = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) bytes = std::atof(line + 6) * 1024;
  }
  std::fclose(status);
  return bytes;
}

template <typename Allocator>
void AllocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  // A running program keeps blocks live in both heaps, so their regions stay.
  void* keep = Allocator::Alloc(64);
  void* keep_large = Allocator::Alloc(200000);
  for (auto _ : state) {
    void* memory = Allocator::Alloc(size);
    benchmark::DoNotOptimize(memory);
    static_cast<char*>(memory)[0] = 1;
    Allocator::Free(memory);
  }
  Allocator::Free(keep);
  Allocator::Free(keep_large);
  state.SetItemsProcessed(state.iterations());
}

// The same with no other block live: each free empties the heap, whose region then goes back to
// the system at once (the thread keeps no block that is the last in use of its region), and
// the next request maps a new one.
template <typename Allocator>
void AllocFreeAlone(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* memory = Allocator::Alloc(size);
    benchmark::DoNotOptimize(memory);
    static_cast<char*>(memory)[0] = 1;
    Allocator::Free(memory);
  }
  state.SetItemsProcessed(state.iterations());
}

// Mostly small blocks, some of a few KiB and a few large ones, as the media layer asks.
size_t WorkloadSize(std::mt19937& random) {
  const uint32_t pick = random() % 100;
  if (pick < 70) return 8 + random() % 256;
  if (pick < 95) return 256 + random() % 8192;
  return 65536 + random() % 400000;
}

template <typename Allocator>
void Fragmentation(benchmark::State& state) {
  constexpr int kLive = 1000;
  std::mt19937 random(2026);
  std::vector<void*> live(kLive);
  const size_t before = Allocator::SystemBytes();
  size_t peak = 0;
  std::vector<size_t> sizes(kLive);
  size_t live_bytes = 0;
  for (int i = 0; i < kLive; ++i) {
    sizes[i] = WorkloadSize(random);
    live[i] = Allocator::Alloc(sizes[i]);
    live_bytes += sizes[i];
  }
  for (auto _ : state) {
    const size_t index = random() % kLive;
    Allocator::Free(live[index]);
    live_bytes -= sizes[index];
    sizes[index] = WorkloadSize(random);
    live_bytes += sizes[index];
    void*& slot = live[index];
    slot = Allocator::Alloc(sizes[index]);
    benchmark::DoNotOptimize(slot);
    static_cast<char*>(slot)[0] = 1;
    if ((index & 63) == 0) peak = std::max(peak, Allocator::SystemBytes());
  }
  peak = std::max(peak, Allocator::SystemBytes());
  for (void* memory : live) Allocator::Free(memory);
  state.counters["sys_bytes"] = static_cast<double>(peak - std::min(peak, before));
  state.counters["live_bytes"] = static_cast<double>(live_bytes);
  state.counters["peak_rss"] = PeakResidentBytes();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(AllocFree, Tracked)->Arg(16)->Arg(1024)->Arg(4096)->Arg(102400);
BENCHMARK_TEMPLATE(AllocFree, Malloc)->Arg(16)->Arg(1024)->Arg(4096)->Arg(102400);
BENCHMARK_TEMPLATE(AllocFreeAlone, Tracked)->Arg(16)->Arg(4096)->Arg(102400);
BENCHMARK_TEMPLATE(AllocFreeAlone, Malloc)->Arg(16)->Arg(4096)->Arg(102400);
BENCHMARK_TEMPLATE(Fragmentation, Tracked);
BENCHMARK_TEMPLATE(Fragmentation, Malloc);

}  // namespace alloc_bench

BENCHMARK_MAIN();
