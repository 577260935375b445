#include "media/core/memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include <valgrind/memcheck.h>

#include "media/core/thread.h"
#include "media/core/heap.h"
#include "media/core/neighbour_hooks.h"

namespace ZiDiv {
namespace memory_detail {

// ---- the per-thread caches of small blocks ----
//
// A thread that frees a small block keeps it for its own next request of the same size class
// instead of giving it back to the heap, and takes it again without the allocator lock. Only
// blocks of the small-block heap are kept whose user data starts right after the tag and holds
// at most kCacheLargestUser bytes, and only so many: kCacheMostPerClass of a class and
// kCacheMostBytes of block bytes in all.
//
// For the heap such a block stays used: its lists, its totals and its consistency check do not
// change. Its tag marks it freed by a user size of 0 (MemTagIsLive, heap.h), so the dump leaves
// it out, the allocator's count and total no longer hold it, and freeing it again, resizing it
// or asking its size is reported as for any freed block. Taking it again stamps the tag as a
// fresh allocation: the caller's name and line, the heap's time, the user size, and a serial
// number from a run that the thread reserved from the heap's counter, so that the numbers stay
// unique although they are not handed out in the order of the stamps. The guards are checked
// when the block is freed, as every free does. The cached blocks are linked through their
// tags' AllocAddress field, which the heap never uses, so that a write into a freed block's
// user data cannot break the chain.
//
// The count and total are kept per thread, without atomic instructions, and summed by the
// getters; a thread that ends gives its blocks back to the heap and adds its share of the
// totals to the process's. TerminateTrackedMemory ends every cache at once by a new
// generation: a cache of an older one forgets its blocks (their regions are gone) on its
// thread's next allocation or free.

constexpr uint32_t kCacheClassBytes = 16;
constexpr int kCacheClasses = 64;
constexpr uint32_t kCacheLargestUser = kCacheClasses * kCacheClassBytes;  // 1,024 bytes
constexpr uint16_t kCacheMostPerClass = 64;
constexpr uint32_t kCacheMostBytes = 128 * 1024;
constexpr uint32_t kCacheIdRun = 256;

// Big blocks: a thread also keeps up to kCacheBigSlots blocks of more than kCacheLargestUser
// bytes of room, from either heap, of kCacheMostBigBytes in all, for its next request of that
// heap that such a block holds with at most a quarter of its room to spare (a program that
// frees a buffer and asks for one of the same size again, frame after frame, then never takes
// the lock, and a heap whose last block that was goes back to the system at once does not
// map a region again for it). A request of more than kCacheLargestUser bytes that none
// of them serves gives them all back to the heap first, under the lock it takes anyway, so
// that kept blocks never stand between the heap and a request it could serve with them.
// Their serial numbers come from the runs reserved from their heaps.
constexpr int kCacheBigSlots = 4;
constexpr uint32_t kCacheMostBigBytes = 1024 * 1024;

struct ThreadCache {
  MemTag* heads[kCacheClasses];  // class k holds user sizes from 16k + 1 to 16k + 16 bytes
  uint16_t counts[kCacheClasses];
  uint32_t bytes;
  // The generation of the heaps whose blocks the cache may hold; 0 while the cache is closed.
  uint64_t generation;
  uint32_t id_next;  // the reserved run of serial numbers
  uint32_t id_left;
  MemTag* big[kCacheBigSlots];  // kept big blocks; null for an empty slot
  uint32_t big_bytes;
  uint32_t large_id_next;  // the run reserved from the large-block heap
  uint32_t large_id_left;
  const char* file;  // the name last stamped, as given and as stored
  char file_name[kMemTagFileNameSize];
  // This thread's share of the totals, written by this thread only, read by the getters.
  std::atomic<uint64_t> total;
  std::atomic<int64_t> count;
  bool registered;  // in the list of caches
  bool ended;       // the thread is ending: no cache and no share of its own any more
  ThreadCache* prev;
  ThreadCache* next;
};

constinit thread_local ThreadCache t_cache{};

// The generation of the heaps; each termination starts a new one.
std::atomic<uint64_t> g_generation{1};

struct AllocatorState {
  // The totals of threads that ended or keep no share of their own; read without the lock.
  std::atomic<uint64_t> total{0};
  std::atomic<int64_t> count{0};
  int initialised = 0;
  Heap small_heap{};
  Heap large_heap{};
  TrackedCriticalSection lock;
  // Guards the list of caches; taken after the allocator lock, and nothing is taken under it.
  TrackedCriticalSection caches_lock;
  ThreadCache* caches = nullptr;
};

AllocatorState* g_state = nullptr;

// Set up on first use, locks included (which stay for the life of the process). Never
// destroyed, so that blocks may be freed while the process runs its static destructors.
AllocatorState& State() {
  static AllocatorState* state = [] {
    AllocatorState* created = new AllocatorState;
    InitializeTrackedCriticalSection(&created->lock);
    InitializeTrackedCriticalSection(&created->caches_lock);
    g_state = created;
    return created;
  }();
  return *state;
}

void Lock(AllocatorState& state) { EnterTrackedCriticalSection(&state.lock, "memory.cpp", __LINE__); }
void Unlock(AllocatorState& state) { LeaveTrackedCriticalSection(&state.lock); }

// The cache's fast paths are inlined whole into the public functions, whose slow paths are
// calls of their own, so that a request the cache serves saves no registers for them.
#define OSTEL_CACHE_INLINE inline __attribute__((always_inline))

// Relaxed loads and stores: only the owning thread writes its share.
OSTEL_CACHE_INLINE void AddToShare(ThreadCache& cache, uint64_t bytes, int64_t blocks) {
  cache.total.store(cache.total.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  cache.count.store(cache.count.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

// Adds to the calling thread's share, or to the process's once the thread is ending.
void AddToTotals(int64_t bytes, int blocks) {
  ThreadCache& cache = t_cache;
  if (cache.registered) {
    AddToShare(cache, static_cast<uint64_t>(bytes), blocks);
  } else {
    AllocatorState& state = State();
    state.total.fetch_add(static_cast<uint64_t>(bytes), std::memory_order_relaxed);
    state.count.fetch_add(blocks, std::memory_order_relaxed);
  }
}

struct Totals {
  uint64_t total;
  int64_t count;
};

Totals SumTotals() {
  AllocatorState& state = State();
  EnterTrackedCriticalSection(&state.caches_lock, "memory.cpp", __LINE__);
  Totals sum = {state.total.load(std::memory_order_relaxed), state.count.load(std::memory_order_relaxed)};
  for (const ThreadCache* cache = state.caches; cache != nullptr; cache = cache->next) {
    sum.total += cache->total.load(std::memory_order_relaxed);
    sum.count += cache->count.load(std::memory_order_relaxed);
  }
  LeaveTrackedCriticalSection(&state.caches_lock);
  return sum;
}

std::string TotalsLine() {
  const Totals totals = SumTotals();
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "\tTotal size:%llu(%.3fkb)  Alloc num:%d\n",
                static_cast<unsigned long long>(totals.total),
                static_cast<double>(static_cast<float>(totals.total) / 1024.0f),
                static_cast<int>(totals.count));
  return buffer;
}

// Gives the kept big blocks back to the heap, under the allocator lock, their guards checked
// as for any free.
void ReturnCachedBigBlocks(ThreadCache& cache, HeapReport* report) {
  for (MemTag*& slot : cache.big) {
    if (slot == nullptr || report->fatal) continue;
    MemTag* tag = slot;
    slot = nullptr;
    cache.big_bytes -= tag->Size;
    SetMemTagUserSize(tag, 1);  // live again for the moment of its free
    FreeMemoryChecked(tag->UserAddress, report);
  }
}

// Gives the cached blocks back to the heap, under the allocator lock. Their guards are checked
// as for any free.
void ReturnCachedBlocks(ThreadCache& cache, HeapReport* report) {
  for (int k = 0; k < kCacheClasses; ++k) {
    while (cache.heads[k] != nullptr && !report->fatal) {
      MemTag* tag = cache.heads[k];
      cache.heads[k] = reinterpret_cast<MemTag*>(tag->AllocAddress);
      tag->AllocAddress = nullptr;
      SetMemTagUserSize(tag, 1);  // live again for the moment of its free
      FreeMemoryChecked(tag->UserAddress, report);
    }
    cache.counts[k] = 0;
  }
  cache.bytes = 0;
  ReturnCachedBigBlocks(cache, report);
}

// Forgets the blocks of a cache whose heaps were released: their memory is gone.
void ForgetCachedBlocks(ThreadCache& cache) {
  for (int k = 0; k < kCacheClasses; ++k) {
    cache.heads[k] = nullptr;
    cache.counts[k] = 0;
  }
  cache.bytes = 0;
  cache.id_left = 0;
  for (MemTag*& tag : cache.big) tag = nullptr;
  cache.big_bytes = 0;
  cache.large_id_left = 0;
}

// Ends the thread's cache when the thread ends (after every thread_local that was made later).
struct CacheOwner {
  ~CacheOwner() {
    ThreadCache& cache = t_cache;
    AllocatorState& state = State();
    HeapReport report;
    Lock(state);
    if (cache.generation == g_generation.load(std::memory_order_relaxed)) {
      ReturnCachedBlocks(cache, &report);
    } else {
      ForgetCachedBlocks(cache);
    }
    cache.generation = 0;
    Unlock(state);
    EnterTrackedCriticalSection(&state.caches_lock, "memory.cpp", __LINE__);
    state.total.fetch_add(cache.total.load(std::memory_order_relaxed), std::memory_order_relaxed);
    state.count.fetch_add(cache.count.load(std::memory_order_relaxed), std::memory_order_relaxed);
    cache.total.store(0, std::memory_order_relaxed);
    cache.count.store(0, std::memory_order_relaxed);
    if (cache.prev != nullptr) {
      cache.prev->next = cache.next;
    } else {
      state.caches = cache.next;
    }
    if (cache.next != nullptr) cache.next->prev = cache.prev;
    cache.registered = false;
    cache.ended = true;
    LeaveTrackedCriticalSection(&state.caches_lock);
    if (!report.pieces.empty()) FlushHeapReport(report);
  }
};

// Opens the calling thread's cache for the heaps of this generation, under the allocator lock
// with the heaps set up: the first time it joins the list of caches (and makes sure that the
// thread's end returns it); after a termination it forgets what it held.
void OpenCache(AllocatorState& state) {
  ThreadCache& cache = t_cache;
  const uint64_t generation = g_generation.load(std::memory_order_relaxed);
  if (cache.generation == generation || cache.ended) return;
  if (!cache.registered) {
    static thread_local CacheOwner owner;
    (void)owner;
    EnterTrackedCriticalSection(&state.caches_lock, "memory.cpp", __LINE__);
    cache.prev = nullptr;
    cache.next = state.caches;
    if (state.caches != nullptr) state.caches->prev = &cache;
    state.caches = &cache;
    cache.registered = true;
    LeaveTrackedCriticalSection(&state.caches_lock);
  }
  ForgetCachedBlocks(cache);
  cache.generation = generation;
}

// The class of a user size of 1 to kCacheLargestUser bytes.
OSTEL_CACHE_INLINE uint32_t CacheClass(size_t size) { return static_cast<uint32_t>((size - 1) / kCacheClassBytes); }

// Stores the name as a tag keeps it: its last 17 characters, zero-filled.
void StoreFileName(ThreadCache& cache, const char* file) {
  const char* name = file != nullptr ? file : "NoName";
  size_t length = std::strlen(name);
  if (length > kMemTagFileNameSize - 1) {
    name += length - (kMemTagFileNameSize - 1);
    length = kMemTagFileNameSize - 1;
  }
  std::memset(cache.file_name, 0, sizeof cache.file_name);
  std::memcpy(cache.file_name, name, length);
  cache.file = file;
}

// Stamps a kept block as a fresh allocation of size bytes for the caller, with serial number id.
OSTEL_CACHE_INLINE void* StampCachedBlock(ThreadCache& cache, MemTag* tag, uint32_t id, size_t size,
                                          const char* file, int line) {
  if (file != cache.file) StoreFileName(cache, file);
  std::memcpy(tag->FileName, cache.file_name, kMemTagFileNameSize);
  tag->LineLow = static_cast<uint16_t>(line);
  tag->IDHigh = static_cast<uint8_t>(id >> 16);
  tag->IDLow = static_cast<uint16_t>(id);
  tag->Time = HeapTime(tag->Heap);
  SetMemTagUserSize(tag, static_cast<uint32_t>(size));
  AddToShare(cache, size, 1);
  return tag->UserAddress;
}

// A cached block of the size's class, stamped for the caller; null when the cache has none or
// has no serial numbers left. The name is taken to be a string that never changes (a __FILE__):
// a name at the address last stored is not read again.
OSTEL_CACHE_INLINE void* TakeCachedBlock(size_t size, const char* file, int line) {
  ThreadCache& cache = t_cache;
  const uint32_t k = CacheClass(size);
  MemTag* tag = cache.heads[k];
  if (tag == nullptr || cache.id_left == 0) return nullptr;
  cache.heads[k] = reinterpret_cast<MemTag*>(tag->AllocAddress);
  tag->AllocAddress = nullptr;
  cache.counts[k] -= 1;
  cache.bytes -= tag->Size;
  const uint32_t id = cache.id_next;
  cache.id_next = (id + 1) & 0xFFFFFF;
  cache.id_left -= 1;
  return StampCachedBlock(cache, tag, id, size, file, line);
}

// Reserves a new run of serial numbers from the heap for the thread's kept blocks, under the
// allocator lock. The kept blocks stay: giving them back, as a request they do not serve does,
// could empty a region only for the next request to map it again.
__attribute__((noinline)) void ReserveIdRun(Heap* heap, uint32_t* next, uint32_t* left) {
  AllocatorState& state = State();
  Lock(state);
  *next = ReserveHeapIDs(heap, kCacheIdRun);
  *left = kCacheIdRun;
  Unlock(state);
}

// A kept big block of the heap that serves the size which holds size bytes with at most a
// quarter of its room to spare, stamped for the caller; null when there is none.
OSTEL_CACHE_INLINE void* TakeCachedBigBlock(size_t size, const char* file, int line) {
  ThreadCache& cache = t_cache;
  if (cache.big_bytes == 0) return nullptr;
  const bool large = size > kTrackedSmallBlockLimit;
  Heap* heap = large ? &g_state->large_heap : &g_state->small_heap;
  for (MemTag*& slot : cache.big) {
    MemTag* tag = slot;
    if (tag == nullptr || tag->Heap != heap) continue;
    const size_t room = tag->Size - kMemTagBlockOverhead;
    if (size > room || size < room - room / 4) continue;
    uint32_t& id_next = large ? cache.large_id_next : cache.id_next;
    uint32_t& id_left = large ? cache.large_id_left : cache.id_left;
    if (id_left == 0) ReserveIdRun(heap, &id_next, &id_left);
    slot = nullptr;
    cache.big_bytes -= tag->Size;
    const uint32_t id = id_next;
    id_next = (id + 1) & 0xFFFFFF;
    id_left -= 1;
    return StampCachedBlock(cache, tag, id, size, file, line);
  }
  return nullptr;
}

// The guards of a live block of block bytes, before the cache keeps it.
OSTEL_CACHE_INLINE bool CachedGuardsIntact(const MemTag* tag, uint32_t block) {
  uint64_t front[2], rear[2];
  std::memcpy(front, tag->FrontGuard, sizeof front);
  std::memcpy(rear, reinterpret_cast<const uint8_t*>(tag) + block - kMemTagGuardSize, sizeof rear);
  constexpr uint64_t kGuard = 0x0101010101010101ull * kMemTagGuardByte;
  return ((front[0] ^ kGuard) | (front[1] ^ kGuard) | (rear[0] ^ kGuard) | (rear[1] ^ kGuard)) == 0;
}

// Keeps a live big block of block bytes in a free slot when the kept blocks stay within
// kCacheMostBigBytes; false leaves it to the heap.
inline bool KeepCachedBigBlock(ThreadCache& cache, MemTag* tag, uint32_t block, uint32_t user_size) {
  if (block > kCacheMostBigBytes - cache.big_bytes || !CachedGuardsIntact(tag, block)) return false;
  for (MemTag*& slot : cache.big) {
    if (slot != nullptr) continue;
    SetMemTagUserSize(tag, 0);
    slot = tag;
    cache.big_bytes += block;
    AddToShare(cache, static_cast<uint64_t>(0) - user_size, -1);
    return true;
  }
  return false;
}

// Keeps a freed block in the cache when it is one the cache takes and the cache has room;
// false leaves the free to the heap. A block that is not live, or whose guards were
// overwritten, is left to the heap's free, which reports it.
OSTEL_CACHE_INLINE bool KeepCachedBlock(void* memory) {
  ThreadCache& cache = t_cache;
  if (cache.generation != g_generation.load(std::memory_order_relaxed)) return false;
  uint8_t* user = static_cast<uint8_t*>(memory);
  MemTag* tag = MemTagOfUserAddress(memory);
  if (user - reinterpret_cast<uint8_t*>(tag) != kMemTagUserOffset || tag->MagicID != kMemTagMagic ||
      (tag->Flags & (kMemTagUsed | kMemTagLineHighBits)) != kMemTagUsed) {
    return false;
  }
  const uint32_t block = tag->Size;
  const uint32_t user_size = MemTagUserSize(tag);
  if (user_size == 0) return false;
  if (tag->Heap != &g_state->small_heap || block > kCacheLargestUser + kMemTagBlockOverhead) {
    return (tag->Heap == &g_state->small_heap || tag->Heap == &g_state->large_heap) &&
           KeepCachedBigBlock(cache, tag, block, user_size);
  }
  if (block < kMemTagBlockOverhead + kCacheClassBytes || cache.bytes + block > kCacheMostBytes) return false;
  // The class whose every size the block holds (its room is a multiple of 16).
  const uint32_t k = CacheClass(block - kMemTagBlockOverhead);
  if (cache.counts[k] >= kCacheMostPerClass || !CachedGuardsIntact(tag, block)) return false;
  SetMemTagUserSize(tag, 0);
  tag->AllocAddress = reinterpret_cast<uint8_t*>(cache.heads[k]);
  cache.heads[k] = tag;
  cache.counts[k] += 1;
  cache.bytes += block;
  AddToShare(cache, static_cast<uint64_t>(0) - user_size, -1);
  return true;
}

// Whether the program runs under a checker of reads of unwritten memory (valgrind's memcheck),
// asked once at start-up: blocks handed out before then are not marked.
const bool g_memory_checker = [] { return RUNNING_ON_VALGRIND != 0; }();

// Marks bytes of a block just handed out as never written. To the checker the heap's memory
// otherwise looks written (zero pages from the system, or what the block's earlier owners
// wrote), so a read of a new block before the caller writes it would pass unseen.
OSTEL_CACHE_INLINE void MarkUnwritten(void* memory, size_t size) {
  if (__builtin_expect(g_memory_checker, false)) VALGRIND_MAKE_MEM_UNDEFINED(memory, size);
}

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

// An allocation that the cache does not serve, from the heaps under the allocator lock.
__attribute__((noinline)) void* AllocateFromHeaps(size_t size, uint32_t alignment, const char* file, int line) {
  ThreadCache& cache = t_cache;
  AllocatorState& state = State();
  Lock(state);
  if (state.initialised == 0) InitTrackedMemory();
  OpenCache(state);
  if (cache.id_left == 0 && cache.generation != 0) {
    cache.id_next = ReserveHeapIDs(&state.small_heap, kCacheIdRun);
    cache.id_left = kCacheIdRun;
  }
  Heap* heap = size <= kTrackedSmallBlockLimit ? &state.small_heap : &state.large_heap;
  HeapReport report;
  if (size > kCacheLargestUser && cache.generation != 0) {
    // The kept big blocks did not serve this request: the heap takes them back.
    ReturnCachedBigBlocks(cache, &report);
    if (heap == &state.large_heap && cache.large_id_left == 0) {
      cache.large_id_next = ReserveHeapIDs(&state.large_heap, kCacheIdRun);
      cache.large_id_left = kCacheIdRun;
    }
  }
  void* memory = report.fatal ? nullptr : AllocateFromHeapChecked(heap, size, alignment, file, line, &report);
  if (memory == nullptr && !report.fatal && cache.bytes != 0) {
    // The blocks this thread keeps may be what the heap lacks.
    ReturnCachedBlocks(cache, &report);
    if (!report.fatal) memory = AllocateFromHeapChecked(heap, size, alignment, file, line, &report);
  }
  if (memory != nullptr) {
    AddToTotals(MemTagOfUserAddress(memory)->UserSize, 1);
  } else if (!report.fatal) {
    ReportFailure(&report, true);
  }
  Unlock(state);
  if (!report.pieces.empty()) FlushHeapReport(report);
  return memory;
}

// A free that the cache does not keep, to the heap under the allocator lock.
__attribute__((noinline)) void FreeToHeap(void* memory) {
  AllocatorState& state = State();
  Lock(state);
  HeapReport report;
  const size_t size = GetAllocSizeChecked(memory, &report);
  if (!report.fatal) {
    AddToTotals(-static_cast<int64_t>(size), -1);
    FreeMemoryChecked(memory, &report);
  }
  Unlock(state);
  if (!report.pieces.empty()) FlushHeapReport(report);
}

}  // namespace memory_detail

void* AllocTrackedMemory(size_t size, const char* file, int line) {
  return AllocTrackedMemoryEx(size, 0, file, line);
}

void* AllocTrackedMemoryEx(size_t size, uint32_t alignment, const char* file, int line) {
  using namespace memory_detail;
  if (size == 0) size = 1;
  if (size <= kCacheLargestUser && alignment <= 16 && static_cast<uint32_t>(line) <= 0xFFFF &&
      t_cache.generation == g_generation.load(std::memory_order_relaxed)) {
    if (void* memory = TakeCachedBlock(size, file, line)) {
      MarkUnwritten(memory, size);
      return memory;
    }
  } else if (alignment <= 16 && static_cast<uint32_t>(line) <= 0xFFFF &&
             t_cache.generation == g_generation.load(std::memory_order_relaxed)) {
    if (void* memory = TakeCachedBigBlock(size, file, line)) {
      MarkUnwritten(memory, size);
      return memory;
    }
  }
  void* memory = AllocateFromHeaps(size, alignment, file, line);
  if (memory != nullptr) MarkUnwritten(memory, size);
  return memory;
}

void* AllocTrackedMemoryZeroed(size_t size, const char* file, int line) {
  void* memory = AllocTrackedMemoryEx(size, 0, file, line);
  if (memory != nullptr) std::memset(memory, 0, size);
  return memory;
}

void FreeTrackedMemory(void* memory) {
  using namespace memory_detail;
  if (memory == nullptr || KeepCachedBlock(memory)) return;
  FreeToHeap(memory);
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
    AddToTotals(int64_t{MemTagOfUserAddress(result)->UserSize} - static_cast<int64_t>(old_size), 0);
    if (size > old_size) MarkUnwritten(static_cast<uint8_t*>(result) + old_size, size - old_size);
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
  pieces.push_back(TotalsLine());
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

int GetTrackedAllocCount() { return static_cast<int>(memory_detail::SumTotals().count); }
uint64_t GetTrackedAllocTotal() { return memory_detail::SumTotals().total; }

int LogTrackedMemoryTotals() {
  HeapReport report;
  report.pieces.push_back(memory_detail::TotalsLine());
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
    // The allocator lock serialises every use of the two heaps, so they share it.
    for (Heap* heap : {&state.small_heap, &state.large_heap}) heap->OwnerLock = &state.lock;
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
    // Every thread's cache held blocks of the released regions: each forgets them.
    g_generation.fetch_add(1, std::memory_order_relaxed);
  }
  Unlock(state);
  return 0;
}

Heap* TrackedSmallBlockHeap() { return &memory_detail::State().small_heap; }
Heap* TrackedLargeBlockHeap() { return &memory_detail::State().large_heap; }

}  // namespace ZiDiv
