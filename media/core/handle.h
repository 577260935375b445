#pragma once
// Handle tables: every media-layer object is named by a HandleValue.
//
// One manager per handle type owns a slot array of records, each of which begins with a
// HandleHeader. A handle packs the type (bits 26-30), a check counter (bits 18-25, 0 to 254,
// advanced on every creation) and the slot index (bits 0-17); it is valid only while its slot
// holds a record with the same check counter, so a deleted handle never comes back to life
// when its slot is reused. Each type has its own lock; deleting a handle first cancels or
// waits for its pending asynchronous loads.
#include <cstdint>

#include "media/core/thread.h"

namespace ZiDiv {

using HandleValue = int32_t;

enum class HandleType : int {
  Graph = 1,
  SoftImage = 2,
  Sound = 3,
  SoftSound = 4,
  Music = 5,
  Movie = 6,
  Mask = 7,
  Font = 8,
  KeyInput = 9,  // keeps its own table
  Network = 10,  // never set up
  Shader = 12,
  ModelBase = 13,
  Model = 14,
  VertexBuffer = 15,
  IndexBuffer = 16,
  File = 17,
  ShadowMap = 18,
  ShaderConstantBuffer = 19,
  Live2DModel = 20,
};

inline constexpr int kHandleTypeCount = 32;
inline constexpr int32_t kHandleTypeMask = 0x7C000000;
inline constexpr int32_t kHandleCheckMask = 0x03FC0000;
inline constexpr int32_t kHandleIndexMask = 0x0003FFFF;
inline constexpr int kHandleTypeShift = 26;
inline constexpr int kHandleCheckShift = 18;
inline constexpr int kHandleCheckLimit = 255;  // counters run 0 to 254
inline constexpr int kHandleNameBytes = 128;

// The name that handle messages use and the most live handles of a type; a null name and 0
// for types without a table of this kind.
struct HandleTypeInfo {
  const char16_t* name;
  int limit;
};
HandleTypeInfo GetHandleTypeInfo(HandleType type);

inline HandleType HandleTypeOf(HandleValue handle) {
  return static_cast<HandleType>((handle & kHandleTypeMask) >> kHandleTypeShift);
}
inline int HandleIndexOf(HandleValue handle) { return handle & kHandleIndexMask; }
inline int HandleCheckOf(HandleValue handle) { return (handle & kHandleCheckMask) >> kHandleCheckShift; }

// ---- lists with head and tail sentinels ----

struct HandleListNode {
  HandleValue handle;
  void* data;
  HandleListNode* prev;
  HandleListNode* next;
};

struct DataListNode {
  void* data;
  DataListNode* prev;
  DataListNode* next;
};

int InitHandleList(HandleListNode* head, HandleListNode* tail);
// Links node right after `after`.
int AddHandleListNode(HandleListNode* after, HandleListNode* node, HandleValue handle, void* data);
int RemoveHandleListNode(HandleListNode* node);
int InitDataList(DataListNode* head, DataListNode* tail);
int AddDataListNode(DataListNode* after, DataListNode* node, void* data);
int RemoveDataListNode(DataListNode* node);

// ---- records ----

using HandleCompleteAction = void (*)(HandleValue handle, void* user);

struct HandleHeader {
  int check_counter;
  HandleValue handle;
  int record_size;
  int* lost_flag;            // set to -1 when the handle is deleted, when registered
  int async_load_count;      // pending asynchronous loads
  int async_load_result;     // stored by the owner's loading code
  int async_load_index;      // the pending load's entry in the loader table, -1 when none
  int delete_request;        // delete as soon as the last pending load ends
  HandleCompleteAction complete_action;  // run when the last pending load ends
  void* complete_user;
  HandleListNode list_node;  // in the type's live list
};

// Called with a new record under the type lock.
using HandleCreateAction = int (*)(HandleHeader* record);
// Called before a record is freed, under the type lock; 1 keeps the record and its handle.
using HandleDeleteAction = int (*)(HandleHeader* record);
// Non-zero keeps a record through DeleteAllHandlesOfType.
using HandleKeepTest = int (*)(HandleHeader* record);

struct HandleManager {
  int initialised;
  HandleHeader** slots;  // limit entries
  HandleListNode list_head;
  HandleListNode list_tail;
  int32_t type_bits;
  int record_size;
  int limit;
  int count;
  int lowest;   // lowest and highest used slot; both 0 without handles
  int highest;
  int check_counter;  // the last one handed out; kept across set-ups of the type
  TrackedCriticalSection lock;
  HandleCreateAction create_action;
  HandleDeleteAction delete_action;
  const char16_t* name;                      // as passed, in the current wide format
  char16_t name_utf16[kHandleNameBytes / 2];  // for messages
};

namespace handle_detail {
extern HandleManager g_managers[kHandleTypeCount];
}  // namespace handle_detail

// The manager of a type (null for a value outside 0 to 31). Owners take its lock around their
// own work on records of the type. Inline: every draw looks its graph up through it.
inline HandleManager* GetHandleManager(HandleType type) {
  const int index = static_cast<int>(type);
  if (index < 0 || index >= kHandleTypeCount) return nullptr;
  return &handle_detail::g_managers[index];
}

// 0, or -1 when the type is set up already, the record size cannot hold a HandleHeader or the
// slot array cannot be had.
int InitHandleType(HandleType type, int record_size, int limit, HandleCreateAction create_action,
                   HandleDeleteAction delete_action, const char16_t* name);
int TerminateHandleType(HandleType type);

// A new record, zeroed but for its header. With async set the record starts with one pending
// load. A requested handle (or -1) asks for its slot and check counter when the slot is free.
HandleValue CreateHandle(HandleType type, int async, HandleValue requested);
int DeleteHandle(HandleValue handle);
int DeleteAllHandlesOfType(HandleType type, HandleKeepTest keep);

// The record of a valid handle, or null. Takes no lock.
HandleHeader* GetHandleRecord(HandleValue handle);

// The record of `handle` in the manager of its type, which the caller has looked up and
// found set up; null for a free slot or a stale check counter. Takes no lock. Inline for
// owners that look records up on every draw.
inline HandleHeader* HandleRecordIn(const HandleManager& manager, HandleValue handle) {
  const int index = HandleIndexOf(handle);
  if (index >= manager.limit) return nullptr;
  HandleHeader* record = manager.slots[index];
  if (record == nullptr || record->check_counter != HandleCheckOf(handle)) return nullptr;
  return record;
}
// 0, or -1 when the handle is invalid, the size cannot hold a HandleHeader or the memory
// cannot be had (the record is then unchanged).
int ResizeHandleRecord(HandleValue handle, int new_size);
int SetHandleLostFlag(HandleValue handle, int* lost_flag);

int IncHandleAsyncCount(HandleValue handle, int load_index);
struct AsyncLoadData;
// Queues a background load for the handle and counts it pending, in one step under the type
// lock, so that the load cannot end (and end its count) before it is counted. 0, or -1 when it
// could not be queued (the caller still owns `data` then).
int QueueHandleAsyncLoad(HandleValue handle, AsyncLoadData* data);
// The parameters of a background load written into its record's block: called once with a null
// block to measure them (only the offset advances), then with the block itself.
using AsyncParamPacker = void (*)(uint8_t* block, int* offset, const void* arguments);
// Makes a load record of `function` holding what `pack` writes from `arguments` and queues it for
// the handle as above. 0, or -1 with nothing queued (the record freed).
int QueuePackedHandleLoad(HandleValue handle, void (*function)(AsyncLoadData* data), AsyncParamPacker pack,
                          const void* arguments);
// When the last pending load ends: deletes the handle if that was requested, else runs the
// completion action.
int DecHandleAsyncCount(HandleValue handle);
// Ends one pending load of the handle with its result: the result is stored and the count
// lowered in one step under the type lock, and a failed load has the handle deleted in that same
// step as its last load ends (at once, when it was the last), so that the main thread, which
// waits on the count under that lock, never finds a handle that is about to go.
int EndHandleAsyncLoad(HandleValue handle, int result, bool failed);
// 1 while loads are pending, 0 when none, -1 for an invalid handle.
int IsHandleAsyncLoading(HandleValue handle);
int WaitHandleAsyncLoad(HandleValue handle);

}  // namespace ZiDiv
