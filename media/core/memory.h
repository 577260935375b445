#pragma once
// Tracked allocation: the media layer's allocator.
//
// Every block carries the source file and line of its request in the tag in front of it, so
// that the live blocks can be listed (DumpTrackedMemory) and the heaps checked
// (CheckTrackedMemory). Requests of up to kTrackedSmallBlockLimit bytes come from the
// small-block heap, larger ones from the large-block heap; a block keeps its heap when it is
// reallocated. Any thread may allocate and free. Freeing a pointer that is not a live block,
// freeing twice or overwriting a block's guard bytes stops the program with a report. A region
// of a heap whose blocks have all been freed goes back to the system at once.
//
// Each thread keeps some of the small blocks it frees (up to 1,024 bytes of user data), and a
// few of the bigger ones (up to four, 1 MiB in all), for its own next requests, which then take
// no lock; a request of more than 1,024 bytes that its kept bigger blocks do not fit gives them
// back to the heap.
// Such a block counts as freed everywhere: the count, the total and the dump leave it out, and
// freeing it again stops the program. A thread that ends gives its blocks back to the heap.
// Kept blocks never hold a region: a thread keeps a block only while other blocks of its region
// stay in use, and when a free, by whichever thread, leaves a region with kept blocks alone in
// use, the threads that keep them give them back at once and the region goes back to the
// system.
//
// Callers normally use the macros, which pass the caller's file and line:
//   char* text = static_cast<char*>(ZIDIV_ALLOC(length + 1));
//   ZIDIV_FREE(text);
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

inline constexpr size_t kTrackedSmallBlockLimit = 65536;
inline constexpr size_t kSmallHeapGrowUnit = 4194304;
inline constexpr size_t kLargeHeapGrowUnit = 33554432;

void* AllocTrackedMemory(size_t size, const char* file, int line);
// An alignment of 0 means 16; a non-zero one below 16 is raised to 16.
void* AllocTrackedMemoryEx(size_t size, uint32_t alignment, const char* file, int line);
// The first size bytes are zero.
void* AllocTrackedMemoryZeroed(size_t size, const char* file, int line);
// Null is ignored.
void FreeTrackedMemory(void* memory);
// A null pointer allocates. On failure (a size of 0 included) the old block stays valid and
// unchanged and the result is null.
void* ReallocTrackedMemory(void* memory, size_t size, const char* file, int line);
void* ReallocTrackedMemoryEx(void* memory, size_t size, uint32_t alignment, const char* file,
                             int line);

// Writes every live allocation, small-block heap first, and the totals line to the log.
int DumpTrackedMemory();
// Checks both heaps; a finding is written to the log and stops the program. Returns 0.
int CheckTrackedMemory();
int GetTrackedAllocCount();
uint64_t GetTrackedAllocTotal();
int LogTrackedMemoryTotals();

int InitTrackedMemory();
// The lock every operation of the allocator takes (for the lock-order check's tests).
struct TrackedCriticalSection;
TrackedCriticalSection* TrackedAllocatorLock();
// Stamps the current time (seconds) into both heaps; the message pump calls it every pass.
int ProcessTrackedMemory();
// Gives every region of both heaps back to the system; blocks still live are not freed one by
// one. A later allocation sets the heaps up again.
int TerminateTrackedMemory();

}  // namespace ZiDiv

#define ZIDIV_ALLOC(size) ::ZiDiv::AllocTrackedMemory((size), __FILE__, __LINE__)
#define ZIDIV_ALLOC_ZEROED(size) ::ZiDiv::AllocTrackedMemoryZeroed((size), __FILE__, __LINE__)
#define ZIDIV_REALLOC(memory, size) \
  ::ZiDiv::ReallocTrackedMemory((memory), (size), __FILE__, __LINE__)
#define ZIDIV_FREE(memory) ::ZiDiv::FreeTrackedMemory(memory)
