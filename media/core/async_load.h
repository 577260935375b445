#pragma once
// The asynchronous loader: objects loaded in the background.
//
// A creating function makes its handle with the asynchronous flag, packs its arguments into a
// load record (a sizing pass, AllocAsyncLoadData, then the packing pass), sets the record's load
// function and queues it; on success it stores the record's index in the handle
// (IncHandleAsyncCount), on failure it frees the record and deletes the handle. The load
// function unpacks the arguments, does the work, stores its result in the handle and ends with
// DecHandleAsyncCount.
//
// 32 worker threads and one thread for forced loads are created suspended; queued loads run
// oldest first on at most the running limit of workers at once. Work that must run on the
// main thread is handed over with RequestMainThreadCall and served in slices of about 2 ms by
// RunMainThreadRequests, which the message pump calls on every pass.
#include <cstdint>

namespace ZiDiv {

struct AsyncLoadData;
using AsyncLoadFunction = void (*)(AsyncLoadData* data);

// One queued load; its parameter block follows it in the same allocation.
struct AsyncLoadData {
  int index;           // entry in the load table
  int started;
  int* done_flag;      // set to 1 when the record is removed, when registered
  uint32_t time_stamp; // millisecond count when queued
  AsyncLoadFunction function;
};
inline constexpr int kAsyncLoadDataHeaderSize = static_cast<int>(sizeof(AsyncLoadData));

inline uint8_t* AsyncParamBlockOf(AsyncLoadData* data) { return reinterpret_cast<uint8_t*>(data + 1); }

inline constexpr int kAsyncLoadTableSize = 32768;
inline constexpr int kAsyncLoadWorkerCount = 32;
inline constexpr int kAsyncLoadThreadCount = kAsyncLoadWorkerCount + 1;  // the last forces loads
// The name of the forced-load thread in the process's list of threads; it stays there, suspended,
// after the loader stops, until the process ends.
inline constexpr char kAsyncForcedLoadThreadName[] = "forced load";

// A piece of work for the main thread. Requesters put it first in a record of their own that
// carries the rest of what the function needs.
struct MainThreadRequest {
  int (*function)(MainThreadRequest* request);
  int thread_index;  // the requesting loader thread
  int result;
};

int InitAsyncLoadSystem(uint32_t main_thread_id);
int CreateAsyncLoadThreads(int processor_count);
// The number of workers that may run at once; clamped to 1 ... 32 once the loader is set up,
// else kept as passed until the threads are created.
int SetAsyncLoadWorkerCount(int count);
int GetAsyncLoadRunningLimit();
// Stops every worker and waits until each has ended, running main-thread requests meanwhile; a
// load that is still running is waited for. The forced-load thread is not stopped: it stays
// suspended until the process ends (a forced load it still runs is waited for).
int StopAsyncLoadThreads();
// Frees the loads still queued and gives up the handles of threads still there. -1 when the
// loader is not set up.
int TerminateAsyncLoadSystem();

// A record with room for a parameter block of the given size, or null.
AsyncLoadData* AllocAsyncLoadData(int parameter_size);
int QueueAsyncLoadData(AsyncLoadData* data);
// 0, -1 (no such entry) or -2 (started, and only_if_not_started was asked).
int RemoveAsyncLoadData(int index, int only_if_not_started);
// Forces a queued load to finish; main thread only. -1 off the main thread or for an empty
// entry. Stops waiting when the message pump reports that the program ends.
int CompleteAsyncLoadData(int index);
int RequestMainThreadCall(MainThreadRequest* request);
int RunMainThreadRequests();
int WakeAsyncLoadThreads(int extra);
int GetAsyncLoadDataCount();
// 1 between InitAsyncLoadSystem and TerminateAsyncLoadSystem.
int IsAsyncLoadSystemInitialised();
int IsMainThread();

// Parameter blocks: items read back in the order they were written. With a null block only
// the offset advances (the sizing pass). Texts are UTF-16 and come back in place (null for no
// text); texts and byte blocks longer than their 16-bit size field allows are cut. A byte block
// of odd size takes one byte of padding, so that texts stay on 16-bit boundaries.
void PackAsyncParamInt(uint8_t* block, int* offset, int32_t value);
void PackAsyncParamLong(uint8_t* block, int* offset, int64_t value);
void PackAsyncParamString(uint8_t* block, int* offset, const char16_t* text);
void PackAsyncParamBlock(uint8_t* block, int* offset, const void* data, int size);
int32_t UnpackAsyncParamInt(const uint8_t* block, int* offset);
int64_t UnpackAsyncParamLong(const uint8_t* block, int* offset);
const char16_t* UnpackAsyncParamString(const uint8_t* block, int* offset);
const void* UnpackAsyncParamBlock(const uint8_t* block, int* offset, int* size = nullptr);

}  // namespace ZiDiv
