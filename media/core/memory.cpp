#include "media/core/memory.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
//
// Kept blocks never keep a region from the system. A cache keeps blocks of one region of each
// heap at a time (its kept region), at most kKeptPer*Region of them, and a region names the
// caches that may keep its blocks (its keepers, at most kHeapMemInfoKeepers, HeapMemInfo). A
// cache keeps a block only while more of the region's blocks stay in use, besides those it
// keeps and this one, than the region's other keepers can hold, so a free never leaves a
// region with kept blocks alone in use. When a block in use goes back to the heap and the
// region's used blocks become few enough for its keepers to hold them all, the freeing thread,
// under the allocator lock, holds the keepers' caches (HoldCaches: each stops taking and
// keeping blocks without the lock) and counts exactly; when they keep every used block of the
// region, they give them back, and the heap gives the region back to the system with the last
// of them. A cache that keeps no block of a heap makes the region of the block it frees its
// kept region there, joining the region's keepers under the allocator lock (holding the
// keepers it joins) and leaving those of the region it kept blocks of before; its thread's end
// takes it out of every region's keepers. Threads keep no blocks at all where the system lacks
// the barrier that holds rely on (SystemBarrier).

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
// the lock). A request of more than kCacheLargestUser bytes that none of them serves gives
// them all back to the heap first, under the lock it takes anyway, so that kept blocks never
// stand between the heap and a request it could serve with them. Their serial numbers come
// from the runs reserved from their heaps.
constexpr int kCacheBigSlots = 4;
constexpr uint32_t kCacheMostBigBytes = 1024 * 1024;

// The most blocks one cache keeps of its kept region: of the small-block heap (small and big
// blocks), and of the large-block heap (big blocks only).
constexpr uint32_t kKeptPerSmallRegion = 256;
constexpr uint32_t kKeptPerLargeRegion = kCacheBigSlots;

// What a cache keeps of one heap: its kept region (null for none), where the cache is one of
// the region's keepers, and how many blocks. A region that goes back to the system is taken
// out of its keepers' entries first, so that an entry never names a region that is gone (nor
// another one that the system then places at the same address).
struct KeptRegion {
  const HeapMemInfo* region;
  int slot;
  uint32_t count;
};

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
  // 1 while the thread takes or keeps a block without the allocator lock (EnterCache), and 1
  // while a thread under the lock works on the blocks this cache keeps (HoldCaches).
  std::atomic<uint32_t> busy;
  std::atomic<uint32_t> held;
  KeptRegion kept[2];  // of the small-block heap, of the large-block heap
  bool registered;  // in the list of caches
  bool ended;       // the thread is ending: no cache and no share of its own any more
  ThreadCache* prev;
  ThreadCache* next;
};

constinit thread_local ThreadCache t_cache{};

// The generation of the heaps; each termination starts a new one.
std::atomic<uint64_t> g_generation{1};

// The barrier a thread under the lock raises on every other thread of the process, so that it
// sees their steps on their caches and they see its holds, although a step pays no fence of
// its own. Registered once; a system without it leaves the caches closed.
bool SystemBarrier() {
  return syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}
bool g_barrier = false;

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

void BeforeFork();
void AfterFork();

// Set up on first use, locks included (which stay for the life of the process). Never
// destroyed, so that blocks may be freed while the process runs its static destructors.
AllocatorState& State() {
  static AllocatorState* state = [] {
    AllocatorState* created = new AllocatorState;
    InitializeTrackedCriticalSection(&created->lock);
    InitializeTrackedCriticalSection(&created->caches_lock);
    SetTrackedLockOrderClass(&created->lock, kLockOrderClassAllocator, "the allocator lock");
    SetTrackedLockOrderClass(&created->caches_lock, kLockOrderClassAllocatorCaches, "the block caches lock");
    g_barrier = syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 && SystemBarrier();
    pthread_atfork(BeforeFork, AfterFork, AfterFork);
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

// ---- steps on a cache without the lock, and holds ----

// Starts a step of the thread on its own cache without the allocator lock; false (the step is
// then taken under the lock) while a thread under the lock holds the cache. The barrier of a
// hold stands in for a fence between the store and the load.
OSTEL_CACHE_INLINE bool EnterCache(ThreadCache& cache) {
  cache.busy.store(1, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (__builtin_expect(cache.held.load(std::memory_order_acquire) == 0, true)) return true;
  cache.busy.store(0, std::memory_order_release);
  return false;
}

OSTEL_CACHE_INLINE void LeaveCache(ThreadCache& cache) { cache.busy.store(0, std::memory_order_release); }

// Raises the system's barrier: every other thread of the process sees what this one wrote
// before it, and this one sees what they wrote before their last store.
void RaiseBarrier() {
  if (SystemBarrier()) return;
  // It worked when the caches were opened; without it a hold would not be sure.
  std::fputs("The system's memory barrier failed: the allocator cannot go on.\n", stderr);
  std::abort();
}

// Waits until the cache's thread is in no step on it.
void AwaitStepEnd(const ThreadCache& cache) {
  for (int spins = 0; cache.busy.load(std::memory_order_acquire) != 0; ++spins) {
    if (spins >= 64) sched_yield();  // its thread may wait for a core
  }
}

// Holds the caches, under the allocator lock: once it returns, none of their threads is in a
// step on its cache, and none starts one until ReleaseCaches.
void HoldCaches(ThreadCache* const* caches, int count) {
  if (count == 0) return;
  for (int i = 0; i < count; ++i) caches[i]->held.store(1, std::memory_order_relaxed);
  RaiseBarrier();
  for (int i = 0; i < count; ++i) AwaitStepEnd(*caches[i]);
}

void ReleaseCaches(ThreadCache* const* caches, int count) {
  for (int i = 0; i < count; ++i) caches[i]->held.store(0, std::memory_order_release);
}

// A fork keeps the allocator whole in the child, where only the forking thread lives on: the
// allocator lock and the list of caches are held across it, and so is every other thread's
// cache, so that the child finds none in a step that would never end.
void BeforeFork() {
  AllocatorState& state = *g_state;
  Lock(state);
  EnterTrackedCriticalSection(&state.caches_lock, "memory.cpp", __LINE__);
  if (!g_barrier) return;  // no cache opened: none is ever in a step
  for (ThreadCache* cache = state.caches; cache != nullptr; cache = cache->next) {
    if (cache != &t_cache) cache->held.store(1, std::memory_order_relaxed);
  }
  RaiseBarrier();
  for (ThreadCache* cache = state.caches; cache != nullptr; cache = cache->next) {
    if (cache != &t_cache) AwaitStepEnd(*cache);
  }
}

void AfterFork() {
  AllocatorState& state = *g_state;
  for (ThreadCache* cache = state.caches; cache != nullptr; cache = cache->next) {
    if (cache != &t_cache) cache->held.store(0, std::memory_order_release);
  }
  LeaveTrackedCriticalSection(&state.caches_lock);
  Unlock(state);
}

// ---- regions and their keepers ----

OSTEL_CACHE_INLINE ThreadCache* RegionKeeper(const HeapMemInfo* region, int slot) {
  return static_cast<ThreadCache*>(__atomic_load_n(&region->Keepers[slot], __ATOMIC_RELAXED));
}
OSTEL_CACHE_INLINE int32_t RegionKeeperCount(const HeapMemInfo* region) {
  return __atomic_load_n(&region->KeeperCount, __ATOMIC_RELAXED);
}

OSTEL_CACHE_INLINE int HeapIndex(const Heap* heap) { return heap == &g_state->large_heap ? 1 : 0; }
OSTEL_CACHE_INLINE uint32_t KeptPerRegion(int heap) { return heap == 1 ? kKeptPerLargeRegion : kKeptPerSmallRegion; }

// Whether the cache may keep one more block of its kept region of the heap, the block's
// region: it keeps fewer than its most there, and more of the
// region's blocks stay in use, besides those it keeps and this one, than the region's other
// keepers can hold.
OSTEL_CACHE_INLINE bool MayKeep(const ThreadCache& cache, const MemTag* tag, int heap) {
  const KeptRegion& kept = cache.kept[heap];
  const HeapMemInfo* region = tag->UseHeapMem;
  if (region != kept.region) return false;
  const uint32_t most = KeptPerRegion(heap);
  const int64_t others = int64_t{RegionUsedTags(region)} - kept.count - 1;
  return kept.count < most && others > int64_t{RegionKeeperCount(region) - 1} * most;
}

// ---- totals ----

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

// The totals line, without a line end: the dump closes it with a piece of its own.
std::string TotalsLine() {
  const Totals totals = SumTotals();
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "\tTotal size:%llu(%.3fkb)  Alloc num:%d",
                static_cast<unsigned long long>(totals.total),
                static_cast<double>(static_cast<float>(totals.total) / 1024.0f),
                static_cast<int>(totals.count));
  return buffer;
}

// ---- giving kept blocks back, under the allocator lock ----

// Gives a block the cache kept back to the heap, its guards checked as for any free. Its region
// keeps a block in use that is not kept, so the region stays.
void ReturnKeptBlock(ThreadCache& cache, MemTag* tag, HeapReport* report) {
  cache.kept[HeapIndex(tag->Heap)].count -= 1;
  SetMemTagUserSize(tag, 1);  // live again for the moment of its free
  FreeMemoryChecked(tag->UserAddress, report);
}

// Gives the kept big blocks back to the heap.
void ReturnCachedBigBlocks(ThreadCache& cache, HeapReport* report) {
  for (MemTag*& slot : cache.big) {
    if (slot == nullptr || report->fatal) continue;
    MemTag* tag = slot;
    slot = nullptr;
    cache.big_bytes -= tag->Size;
    ReturnKeptBlock(cache, tag, report);
  }
}

// Gives every kept block back to the heap.
void ReturnCachedBlocks(ThreadCache& cache, HeapReport* report) {
  for (int k = 0; k < kCacheClasses; ++k) {
    while (cache.heads[k] != nullptr && !report->fatal) {
      MemTag* tag = cache.heads[k];
      cache.heads[k] = reinterpret_cast<MemTag*>(tag->AllocAddress);
      tag->AllocAddress = nullptr;
      cache.counts[k] -= 1;
      cache.bytes -= tag->Size;
      ReturnKeptBlock(cache, tag, report);
    }
  }
  ReturnCachedBigBlocks(cache, report);
}

// Takes every block of the heap out of a cache (its own thread's or a held one), into blocks.
void TakeHeapBlocksOut(ThreadCache& cache, int heap, std::vector<MemTag*>* blocks) {
  if (heap == 0) {
    for (int k = 0; k < kCacheClasses; ++k) {
      for (MemTag* tag = cache.heads[k]; tag != nullptr; tag = reinterpret_cast<MemTag*>(tag->AllocAddress)) {
        blocks->push_back(tag);
      }
      for (MemTag* tag = cache.heads[k]; tag != nullptr;) {
        MemTag* next = reinterpret_cast<MemTag*>(tag->AllocAddress);
        tag->AllocAddress = nullptr;
        tag = next;
      }
      cache.heads[k] = nullptr;
      cache.counts[k] = 0;
    }
    cache.bytes = 0;
  }
  for (MemTag*& slot : cache.big) {
    if (slot == nullptr || HeapIndex(slot->Heap) != heap) continue;
    cache.big_bytes -= slot->Size;
    blocks->push_back(slot);
    slot = nullptr;
  }
  cache.kept[heap].count = 0;
}

// The heap's blocks a cache keeps, and of which region.
uint32_t KeptIn(const ThreadCache& cache, int heap, const HeapMemInfo* region) {
  return cache.kept[heap].region == region ? cache.kept[heap].count : 0;
}

// After a block in use of the region went back to the heap (index heap): when the blocks its
// keepers keep are all the region still has in use, they go back to the heap, and the region
// with the last of them. Under the allocator lock; the calling thread's own cache needs no hold.
void SettleRegion(HeapMemInfo* region, int heap, HeapReport* report) {
  ThreadCache* const self = &t_cache;
  ThreadCache* keepers[kHeapMemInfoKeepers];
  ThreadCache* others[kHeapMemInfoKeepers];
  int keeper_count = 0, other_count = 0;
  for (int i = 0; i < kHeapMemInfoKeepers; ++i) {
    ThreadCache* keeper = RegionKeeper(region, i);
    if (keeper == nullptr) continue;
    keepers[keeper_count++] = keeper;
    if (keeper != self) others[other_count++] = keeper;
  }
  const int32_t used = RegionUsedTags(region);
  if (keeper_count == 0 || used > int64_t{keeper_count} * KeptPerRegion(heap)) return;
  HoldCaches(others, other_count);
  int64_t kept = 0;
  for (int i = 0; i < keeper_count; ++i) kept += KeptIn(*keepers[i], heap, region);
  if (kept != 0 && kept == used) {
    // All the heap's blocks a keeper keeps lie in this region.
    std::vector<MemTag*> blocks;
    for (int i = 0; i < keeper_count; ++i) {
      if (KeptIn(*keepers[i], heap, region) != 0) TakeHeapBlocksOut(*keepers[i], heap, &blocks);
      // The region goes: no entry names it any more.
      if (keepers[i]->kept[heap].region == region) keepers[i]->kept[heap] = KeptRegion{};
    }
    // The last of them gives the region back to the system.
    for (MemTag* tag : blocks) {
      if (report->fatal) break;
      SetMemTagUserSize(tag, 1);
      FreeMemoryChecked(tag->UserAddress, report);
    }
  }
  ReleaseCaches(others, other_count);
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
  for (KeptRegion& kept : cache.kept) kept = KeptRegion{};
}

// Takes the cache out of the region's keepers.
void LeaveRegion(HeapMemInfo* region, const ThreadCache* cache) {
  for (int i = 0; i < kHeapMemInfoKeepers; ++i) {
    if (RegionKeeper(region, i) != cache) continue;
    __atomic_store_n(&region->Keepers[i], nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&region->KeeperCount, region->KeeperCount - 1, __ATOMIC_RELAXED);
  }
}

// Before the region goes back to the system (under the allocator lock): its keepers' entries no
// longer name it. The calling thread's own cache needs no hold.
void ForgetRegion(HeapMemInfo* region, int heap) {
  ThreadCache* const self = &t_cache;
  ThreadCache* others[kHeapMemInfoKeepers];
  int other_count = 0;
  for (int i = 0; i < kHeapMemInfoKeepers; ++i) {
    ThreadCache* keeper = RegionKeeper(region, i);
    if (keeper != nullptr && keeper != self && keeper->kept[heap].region == region) others[other_count++] = keeper;
  }
  HoldCaches(others, other_count);
  if (self->kept[heap].region == region) self->kept[heap] = KeptRegion{};
  for (int i = 0; i < other_count; ++i) others[i]->kept[heap] = KeptRegion{};
  ReleaseCaches(others, other_count);
}

// Takes the cache out of the keepers of every region of the heap.
void LeaveKeepers(Heap* heap, const ThreadCache* cache) {
  for (HeapMemInfo* region = heap->Regions; region != nullptr; region = region->Next) LeaveRegion(region, cache);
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
      if (state.initialised != 0) {
        LeaveKeepers(&state.small_heap, &cache);
        LeaveKeepers(&state.large_heap, &cache);
      }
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
// thread's end returns it); after a termination it forgets what it held. Without the system's
// barrier it stays closed.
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
  if (!g_barrier) return;  // the cache stays closed: holds could not be sure
  ForgetCachedBlocks(cache);
  cache.generation = generation;
}

// ---- taking kept blocks ----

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

// Stamps a block taken from the cache as a fresh allocation of size bytes for the caller, with
// serial number id.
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

// A cached block of the size's class, stamped for the caller; null when the cache has none, has
// no serial numbers left or is held. The name is taken to be a string that never changes (a
// __FILE__): a name at the address last stored is not read again.
OSTEL_CACHE_INLINE void* TakeCachedBlock(size_t size, const char* file, int line) {
  ThreadCache& cache = t_cache;
  const uint32_t k = CacheClass(size);
  if (cache.id_left == 0 || !EnterCache(cache)) return nullptr;
  MemTag* tag = cache.heads[k];
  if (tag == nullptr) {
    LeaveCache(cache);
    return nullptr;
  }
  cache.heads[k] = reinterpret_cast<MemTag*>(tag->AllocAddress);
  cache.counts[k] -= 1;
  cache.bytes -= tag->Size;
  cache.kept[0].count -= 1;
  LeaveCache(cache);
  tag->AllocAddress = nullptr;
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
// quarter of its room to spare, stamped for the caller; null when there is none or the cache is
// held.
OSTEL_CACHE_INLINE void* TakeCachedBigBlock(size_t size, const char* file, int line) {
  ThreadCache& cache = t_cache;
  const int heap = size > kTrackedSmallBlockLimit ? 1 : 0;
  uint32_t& id_next = heap == 1 ? cache.large_id_next : cache.id_next;
  uint32_t& id_left = heap == 1 ? cache.large_id_left : cache.id_left;
  if (id_left == 0) {
    // The lock is never taken inside a step.
    ReserveIdRun(heap == 1 ? &g_state->large_heap : &g_state->small_heap, &id_next, &id_left);
  }
  if (!EnterCache(cache)) return nullptr;
  if (cache.kept[heap].count == 0) {
    LeaveCache(cache);
    return nullptr;
  }
  for (MemTag*& slot : cache.big) {
    MemTag* tag = slot;
    if (tag == nullptr || HeapIndex(tag->Heap) != heap) continue;
    const size_t room = tag->Size - kMemTagBlockOverhead;
    if (size > room || size < room - room / 4) continue;
    slot = nullptr;
    cache.big_bytes -= tag->Size;
    cache.kept[heap].count -= 1;
    LeaveCache(cache);
    const uint32_t id = id_next;
    id_next = (id + 1) & 0xFFFFFF;
    id_left -= 1;
    return StampCachedBlock(cache, tag, id, size, file, line);
  }
  LeaveCache(cache);
  return nullptr;
}

// ---- keeping freed blocks ----

// The guards of a live block of block bytes, before the cache keeps it.
OSTEL_CACHE_INLINE bool CachedGuardsIntact(const MemTag* tag, uint32_t block) {
  uint64_t front[2], rear[2];
  std::memcpy(front, tag->FrontGuard, sizeof front);
  std::memcpy(rear, reinterpret_cast<const uint8_t*>(tag) + block - kMemTagGuardSize, sizeof rear);
  constexpr uint64_t kGuard = 0x0101010101010101ull * kMemTagGuardByte;
  return ((front[0] ^ kGuard) | (front[1] ^ kGuard) | (rear[0] ^ kGuard) | (rear[1] ^ kGuard)) == 0;
}

// Whether the block has the form the cache keeps: a live block of one of the two heaps, its
// user data right after the tag, its line within 16 bits.
OSTEL_CACHE_INLINE bool KeepableForm(void* memory, const MemTag* tag) {
  const uint8_t* user = static_cast<const uint8_t*>(memory);
  return user - reinterpret_cast<const uint8_t*>(tag) == kMemTagUserOffset && tag->MagicID == kMemTagMagic &&
         (tag->Flags & (kMemTagUsed | kMemTagLineHighBits)) == kMemTagUsed && MemTagUserSize(tag) != 0 &&
         (tag->Heap == &g_state->small_heap || tag->Heap == &g_state->large_heap);
}

// Whether a block of the form is small: one the lists by class keep.
OSTEL_CACHE_INLINE bool SmallKeepable(const MemTag* tag) {
  return tag->Heap == &g_state->small_heap && tag->Size <= kCacheLargestUser + kMemTagBlockOverhead;
}

// Whether the cache could keep a block of this form at all.
OSTEL_CACHE_INLINE bool CacheTakesSize(const MemTag* tag) {
  return SmallKeepable(tag) ? tag->Size >= kMemTagBlockOverhead + kCacheClassBytes
                            : tag->Size <= kCacheMostBigBytes;
}

// Keeps a freed block of the form in the cache when the cache has room and the region allows;
// false leaves the free to the heap. The caller is in a step on the cache, or holds the lock.
// A block whose guards were overwritten is left to the heap's free, which reports it.
OSTEL_CACHE_INLINE bool KeepBlock(ThreadCache& cache, MemTag* tag) {
  const uint32_t block = tag->Size;
  int heap = 0;
  if (SmallKeepable(tag)) {
    if (!MayKeep(cache, tag, 0)) return false;
    if (block < kMemTagBlockOverhead + kCacheClassBytes || cache.bytes + block > kCacheMostBytes) return false;
    // The class whose every size the block holds (its room is a multiple of 16).
    const uint32_t k = CacheClass(block - kMemTagBlockOverhead);
    if (cache.counts[k] >= kCacheMostPerClass || !CachedGuardsIntact(tag, block)) return false;
    tag->AllocAddress = reinterpret_cast<uint8_t*>(cache.heads[k]);
    cache.heads[k] = tag;
    cache.counts[k] += 1;
    cache.bytes += block;
  } else {
    heap = HeapIndex(tag->Heap);
    if (!MayKeep(cache, tag, heap)) return false;
    if (block > kCacheMostBigBytes - cache.big_bytes || !CachedGuardsIntact(tag, block)) return false;
    MemTag** free_slot = nullptr;
    for (MemTag*& big : cache.big) {
      if (big == nullptr) {
        free_slot = &big;
        break;
      }
    }
    if (free_slot == nullptr) return false;
    *free_slot = tag;
    cache.big_bytes += block;
  }
  cache.kept[heap].count += 1;
  const uint32_t user_size = MemTagUserSize(tag);
  SetMemTagUserSize(tag, 0);
  AddToShare(cache, static_cast<uint64_t>(0) - user_size, -1);
  return true;
}

// Keeps a freed block in the cache without the lock when it may; false leaves the free to the
// slow path. A block that is not live is left to the heap's free, which reports it.
OSTEL_CACHE_INLINE bool KeepCachedBlock(void* memory) {
  ThreadCache& cache = t_cache;
  if (cache.generation != g_generation.load(std::memory_order_relaxed)) return false;
  MemTag* tag = MemTagOfUserAddress(memory);
  if (!KeepableForm(memory, tag)) return false;
  if (!EnterCache(cache)) return false;
  const bool kept = KeepBlock(cache, tag);
  LeaveCache(cache);
  return kept;
}

// Under the allocator lock, for a block of the form that the cache did not keep without it:
// when the cache keeps no block of the block's heap, the block's region becomes its kept region
// there (joining the region's keepers, holding the others meanwhile, and leaving those of the
// region before); then the block is kept when the region allows.
bool KeepBlockUnderLock(ThreadCache& cache, MemTag* tag) {
  const int heap = HeapIndex(tag->Heap);
  KeptRegion& kept = cache.kept[heap];
  HeapMemInfo* region = tag->UseHeapMem;
  if (kept.region == region) return KeepBlock(cache, tag);
  if (kept.count != 0) return false;
  if (kept.region != nullptr) LeaveRegion(const_cast<HeapMemInfo*>(kept.region), &cache);
  kept = KeptRegion{};
  ThreadCache* others[kHeapMemInfoKeepers];
  int other_count = 0, slot = -1;
  for (int i = 0; i < kHeapMemInfoKeepers; ++i) {
    ThreadCache* keeper = RegionKeeper(region, i);
    if (keeper == &cache) {
      kept = KeptRegion{region, i, 0};
      return KeepBlock(cache, tag);
    }
    if (keeper != nullptr) {
      others[other_count++] = keeper;
    } else if (slot < 0) {
      slot = i;
    }
  }
  if (slot < 0) return false;
  // The others read the count of keepers in their steps: none may be in one while it grows.
  HoldCaches(others, other_count);
  __atomic_store_n(&region->Keepers[slot], static_cast<void*>(&cache), __ATOMIC_RELAXED);
  __atomic_store_n(&region->KeeperCount, region->KeeperCount + 1, __ATOMIC_RELAXED);
  kept = KeptRegion{region, slot, 0};
  const bool result = KeepBlock(cache, tag);
  ReleaseCaches(others, other_count);
  return result;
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
  const size_t first_attempt = report.pieces.size();
  void* memory = report.fatal ? nullptr : AllocateFromHeapChecked(heap, size, alignment, file, line, &report);
  if (memory == nullptr && !report.fatal && cache.bytes != 0) {
    // The blocks this thread keeps may be what the heap lacks. The retry is the same request:
    // only its account of the system's refusals is written, so that one request logs them once.
    report.pieces.resize(first_attempt);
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

// A free that the cache did not keep without the lock: kept under the lock when it may be (the
// cache joining the region's keepers), else given to the heap, which may leave the region's
// used blocks all kept.
__attribute__((noinline)) void FreeToHeap(void* memory) {
  ThreadCache& cache = t_cache;
  AllocatorState& state = State();
  Lock(state);
  HeapReport report;
  const size_t size = GetAllocSizeChecked(memory, &report);
  MemTag* tag = MemTagOfUserAddress(memory);
  if (!report.fatal && cache.generation == g_generation.load(std::memory_order_relaxed) &&
      KeepableForm(memory, tag) && CacheTakesSize(tag) && KeepBlockUnderLock(cache, tag)) {
    Unlock(state);
    return;
  }
  if (!report.fatal) {
    AddToTotals(-static_cast<int64_t>(size), -1);
    HeapMemInfo* region = tag->UseHeapMem;
    const int heap = HeapIndex(tag->Heap);
    // A region whose last used block this is goes back to the system with it.
    const bool stays = RegionUsedTags(region) > 1;
    if (!stays) ForgetRegion(region, heap);
    FreeMemoryChecked(memory, &report);
    if (stays && !report.fatal) SettleRegion(region, heap, &report);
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
  Heap* heap = nullptr;
  HeapMemInfo* region = nullptr;
  if (!report.fatal) {
    heap = MemTagOfUserAddress(memory)->Heap;
    region = MemTagOfUserAddress(memory)->UseHeapMem;
    // The region goes back to the system if the block, its last used one, moves away.
    if (RegionUsedTags(region) == 1) ForgetRegion(region, HeapIndex(heap));
    result = ReallocMemoryChecked(memory, size, alignment, file, line, &report);
  }
  if (result != nullptr) {
    AddToTotals(int64_t{MemTagOfUserAddress(result)->UserSize} - static_cast<int64_t>(old_size), 0);
    if (size > old_size) MarkUnwritten(static_cast<uint8_t*>(result) + old_size, size - old_size);
    // A block that moved was freed where it lay: its region may now have only kept blocks in
    // use, or be gone.
    if (result != memory && !report.fatal && HeapHoldsRegion(heap, region)) {
      SettleRegion(region, HeapIndex(heap), &report);
    }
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
  report.pieces.push_back(memory_detail::TotalsLine() + "\n");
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

TrackedCriticalSection* TrackedAllocatorLock() { return &memory_detail::State().lock; }

Heap* TrackedSmallBlockHeap() { return &memory_detail::State().small_heap; }
Heap* TrackedLargeBlockHeap() { return &memory_detail::State().large_heap; }

}  // namespace ZiDiv
