#pragma once
// The two-level segregated-fit heap under the tracked allocator.
//
// A heap takes large regions of memory from the system, lays a MemTag in front of every block
// (used or free), finds a free block in constant time through a two-level bitmap index of size
// classes, merges free neighbours at once and gives a region back as soon as its last used
// block is freed. Every block reads: tag, alignment gap, distance word, user data, spare bytes,
// rear guard. The tracked allocator (memory.h) owns the two heaps the media layer uses.
//
// Misuse and corruption (a foreign pointer, a block freed twice, overwritten guard bytes, a
// broken index) cannot be survived: the heap formats a report and stops the program with it.
// Every *Checked variant hands the report back instead, so that a caller holding its own lock
// can leave it before the report is written to the log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/core/thread.h"

namespace ZiDiv {

struct Heap;
struct HeapMemInfo;

// ---- MemTag: the record in front of every block ---------------------------------------------

inline constexpr uint32_t kMemTagMagic = 0x4D454D44;  // the letters "DMEM", little-endian
inline constexpr int kMemTagFileNameSize = 18;        // 17 characters and a zero
inline constexpr int kMemTagGuardSize = 16;
inline constexpr uint8_t kMemTagGuardByte = 0xAA;

// Flags
inline constexpr uint8_t kMemTagLineHighBits = 0x03;  // bits 16-17 of the line
inline constexpr uint8_t kMemTagUsed = 0x04;
inline constexpr uint8_t kMemTagHasNext = 0x08;  // an address-adjacent tag follows in the region
inline constexpr uint8_t kMemTagHasPrev = 0x10;  // an address-adjacent tag precedes in the region

struct MemTag {
  uint32_t MagicID;
  char FileName[kMemTagFileNameSize];
  uint8_t Flags;
  uint8_t FLI;
  uint8_t SLI;
  uint8_t IDHigh;     // ID bits 16-23
  uint16_t IDLow;     // ID bits 0-15
  uint16_t Time;
  uint16_t LineLow;   // Line bits 0-15
  uint32_t Size;      // the whole block, tag to the end of the rear guard; a multiple of 16
  uint32_t UserSize;  // the size the caller asked for
  uint8_t* AllocAddress;  // always null
  uint8_t* UserAddress;
  MemTag* Prev;  // tag chain
  MemTag* Next;
  MemTag* ListPrev;  // free list of the size class, or the used list
  MemTag* ListNext;
  struct Heap* Heap;
  HeapMemInfo* UseHeapMem;
  uint8_t FrontGuard[kMemTagGuardSize];
};

inline constexpr int kMemTagSize = 120;
static_assert(sizeof(MemTag) == kMemTagSize);

// The distance word sits in the four bytes before the user address.
inline constexpr int kMemTagDistanceSize = 4;
// The least distance from a tag to its user address (tag and distance word).
inline constexpr int kMemTagUserMinOffset = kMemTagSize + kMemTagDistanceSize;
// The least size of any block: a tag, the distance word, 16 user bytes, the rear guard and one
// step of alignment, rounded to 16.
inline constexpr int kHeapMinBlockSize =
    (kMemTagUserMinOffset + 16 + kMemTagGuardSize + 16 + 15) / 16 * 16;
static_assert(kHeapMinBlockSize == 176);

// The distance from a tag to its user address at the heaps' alignment of 16 (the tag and the
// distance word, rounded up), and what such a block holds besides its user data.
inline constexpr int kMemTagUserOffset = (kMemTagUserMinOffset + 15) / 16 * 16;
inline constexpr int kMemTagBlockOverhead = kMemTagUserOffset + kMemTagGuardSize;
static_assert(kMemTagBlockOverhead == 144);

inline uint32_t MemTagID(const MemTag* tag) { return (uint32_t{tag->IDHigh} << 16) | tag->IDLow; }

// A used tag whose user size is 0 holds a block that its caller freed and that a thread's cache
// of the tracked allocator keeps for reuse (memory.h): the heap still counts it as used, but it
// is no live allocation. Live blocks always have a user size of at least 1. The user size of
// such a block changes without the heap's lock, so it is read and written as an atomic.
inline uint32_t MemTagUserSize(const MemTag* tag) {
  return __atomic_load_n(&tag->UserSize, __ATOMIC_RELAXED);
}
inline void SetMemTagUserSize(MemTag* tag, uint32_t size) {
  __atomic_store_n(&tag->UserSize, size, __ATOMIC_RELAXED);
}
inline bool MemTagIsLive(const MemTag* tag) {
  return (tag->Flags & kMemTagUsed) != 0 && MemTagUserSize(tag) != 0;
}
inline int MemTagLine(const MemTag* tag) {
  return static_cast<int>((uint32_t{tag->Flags} & kMemTagLineHighBits) << 16 | tag->LineLow);
}

// ---- regions and the system-memory provider --------------------------------------------------

// What the provider keeps about one region: its address and committed size, and room for more.
struct SystemMemoryRecord {
  void* address;
  size_t size;
  uint8_t reserved[16];
};
static_assert(sizeof(SystemMemoryRecord) == 32);

struct SystemMemoryProvider {
  int (*Alloc)(void* user, SystemMemoryRecord* record, size_t size);  // 0 or -1
  void* (*GetAddress)(void* user, SystemMemoryRecord* record);
  size_t (*GetSize)(void* user, SystemMemoryRecord* record);
  int (*Free)(void* user, SystemMemoryRecord* record);  // 0
};

// The provider the heaps use: whole committed pages from mmap.
int SystemMemoryAlloc(void* user, SystemMemoryRecord* record, size_t size);
void* SystemMemoryGetAddress(void* user, SystemMemoryRecord* record);
size_t SystemMemoryGetSize(void* user, SystemMemoryRecord* record);
int SystemMemoryFree(void* user, SystemMemoryRecord* record);
const SystemMemoryProvider& SystemMemoryProviderOps();

inline constexpr uint32_t kHeapMemInfoFromProvider = 1;

// The most caches of the tracked allocator that may keep freed blocks of one region.
inline constexpr int kHeapMemInfoKeepers = 4;

// One region, laid at its own start (rounded up to 16); its tags follow from kHeapMemInfoSpan.
// The fields the tracked allocator's thread caches read without the lock come first, in one
// line of the processor's cache.
struct HeapMemInfo {
  // Changed under the heap's lock; read without it by the thread caches (RegionUsedTags).
  int32_t UseMemTagCount;
  // The thread caches of the tracked allocator (memory.cpp) that may keep freed blocks of this
  // region, and how many there are. The heap counts a kept block as used and only clears these
  // with the record; the allocator makes sure that a region whose used blocks are all kept gets
  // them back, so that the region goes back to the system.
  int32_t KeeperCount;
  void* Keepers[kHeapMemInfoKeepers];
  uint32_t Flags;
  uint8_t* RawAddress;
  size_t RawSize;
  uint8_t* Start;      // RawAddress rounded up to 16
  size_t UsableSize;   // end rounded down to 16, minus Start
  uint8_t* TagArea;
  size_t TagAreaSize;
  MemTag* FirstTag;
  HeapMemInfo* Prev;
  HeapMemInfo* Next;
  SystemMemoryRecord Record;
};
static_assert(offsetof(HeapMemInfo, Keepers) + sizeof(void*) * kHeapMemInfoKeepers <= 64);
// The distance from a region's rounded start to its tag area.
inline constexpr int kHeapMemInfoSpan = (sizeof(HeapMemInfo) + 15) / 16 * 16;
static_assert(kHeapMemInfoSpan == 160);

inline int32_t RegionUsedTags(const HeapMemInfo* region) {
  return __atomic_load_n(&region->UseMemTagCount, __ATOMIC_RELAXED);
}

// ---- the heap ------------------------------------------------------------------------------

inline constexpr int kHeapClassCount = 32;
inline constexpr size_t kHeapMinGrowUnit = 1048576;  // regions are never smaller than 1 MB

enum HeapStrategy { HeapStrategy_TLSF = 0 };

struct Heap {
  int AutoAlloc;
  size_t AutoAllocUnitSize;
  SystemMemoryProvider Provider;
  void* ProviderUser;
  uint32_t Aligned;
  int UseSeparateInfo;
  uint32_t NextID;
  uint16_t Time;
  HeapMemInfo* Regions;  // newest first
  int32_t FreeTagNum;
  uint64_t TotalFreeSize;
  int32_t UseTagNum;
  uint64_t TotalUseSize;
  MemTag* FirstTag;  // tag chain over all regions
  MemTag* LastTag;
  MemTag* UseHead;  // used list, in chain order
  MemTag* UseTail;
  uint32_t FirstLevel;
  uint32_t SecondLevel[kHeapClassCount];
  MemTag* FreeList[kHeapClassCount][kHeapClassCount];
  // Set by an owner whose own lock already serialises every use of the heap (the tracked
  // allocator): the heap's operations then enter that lock, reentrantly, in place of Lock.
  TrackedCriticalSection* OwnerLock;
  TrackedCriticalSection Lock;
};

// The size class of a size above 0: fli = floor(log2 size), sli = the five bits below the
// leading one.
void HeapSizeClass(uint64_t size, int* fli, int* sli);

int SetupHeap(Heap* heap, HeapStrategy strategy, uint32_t alignment, int auto_alloc,
              size_t auto_alloc_unit, void* provider_user, const SystemMemoryProvider& provider,
              void* initial_address, size_t initial_size);
int ReleaseHeap(Heap* heap);
// Whether the region is one of the heap's (under the heap's lock).
bool HeapHoldsRegion(const Heap* heap, const HeapMemInfo* region);
int SetHeapTime(Heap* heap, uint32_t seconds);
// The heap's time, which SetHeapTime may change while another thread reads it.
inline uint16_t HeapTime(const Heap* heap) { return __atomic_load_n(&heap->Time, __ATOMIC_RELAXED); }
// Takes count serial numbers from the heap's counter at once and returns the first (the others
// follow it, wrapping after 16,777,215), for stamps made outside the heap's lock.
uint32_t ReserveHeapIDs(Heap* heap, uint32_t count);
int AppendHeapMemory(Heap* heap, void* address, size_t size);

void* AllocateFromHeap(Heap* heap, size_t size, uint32_t alignment, const char* file, int line);
// A region from the provider whose last used block is freed goes back to the provider at once.
int FreeMemory(void* user_address);
void* ReallocMemory(void* user_address, size_t new_size, uint32_t alignment, const char* file,
                    int line);
size_t GetAllocSize(void* user_address);
int SubHeapMemory(Heap* heap, void* region_address);
int HeapErrorCheck(Heap* heap);
int LogHeapUsage(Heap* heap);
int LogMemTagInfo(void* user_address);

// What an operation has to say: pieces for the log (one write each) and whether it found a
// misuse or corruption that must stop the program.
struct HeapReport {
  std::vector<std::string> pieces;
  bool fatal = false;
};

// Writes the pieces to the library log; when the report is fatal, also to the standard error
// stream, and then ends the program. Call it with no allocator or heap lock held: the log
// allocates under its own lock.
void FlushHeapReport(const HeapReport& report);

// Writes pieces of a report to the library log, one write each. Never called under the
// allocator, heap or handle-type locks.
void WriteAllocReport(const std::vector<std::string>& pieces);

// The operations above, collecting what they have to say in report instead of writing it,
// so that a caller holding its own lock can flush the report after leaving the lock. After a
// fatal finding they return -1, null or 0 and change nothing further.
void* AllocateFromHeapChecked(Heap* heap, size_t size, uint32_t alignment, const char* file,
                              int line, HeapReport* report);
int FreeMemoryChecked(void* user_address, HeapReport* report);
void* ReallocMemoryChecked(void* user_address, size_t new_size, uint32_t alignment,
                           const char* file, int line, HeapReport* report);
size_t GetAllocSizeChecked(void* user_address, HeapReport* report);
int AppendHeapMemoryChecked(Heap* heap, void* address, size_t size, HeapReport* report);
int SubHeapMemoryChecked(Heap* heap, void* region_address, HeapReport* report);

// Walks the whole heap under its lock and adds one piece per finding to report (a finding
// about one tag is followed by that tag's line); any finding makes the report fatal. Returns
// the number of findings.
int CollectHeapErrors(Heap* heap, HeapReport* report);

// Adds the line of every used tag, in used-list order, under the heap lock.
void FormatHeapUsage(Heap* heap, std::vector<std::string>* lines);
// The line of one tag: sizes, time, file, line, ID, address and the first user bytes.
std::string FormatMemTagLine(const MemTag* tag);

// ---- the heaps of the tracked allocator (memory.h) ----

// The pieces DumpTrackedMemory writes, formatted under the allocator lock.
std::vector<std::string> FormatTrackedMemoryDump();
Heap* TrackedSmallBlockHeap();
Heap* TrackedLargeBlockHeap();

// The tag in front of a user address.
inline MemTag* MemTagOfUserAddress(void* user_address) {
  uint8_t* user = static_cast<uint8_t*>(user_address);
  uint32_t distance;
  __builtin_memcpy(&distance, user - kMemTagDistanceSize, sizeof distance);
  return reinterpret_cast<MemTag*>(user - distance);
}

}  // namespace ZiDiv
