/*
 * Keeps live records in one slot table per handle type and turns a packed integer handle back into
 * its record. A type must be set up with InitHandleType before CreateHandle can fill its slots; a
 * lookup then goes from the type bits to the manager, to the slot, and compares check counters.
 * Background loads are counted in the record, and a deletion either waits for that count or is
 * carried out when the last load ends. While a type is in use, its slots, bounds, live list and
 * load counts change under the type's lock.
 */
#include "media/core/handle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/heap.h"
#include "media/core/memory.h"

namespace ZiDiv {
namespace handle_detail {

// Indexed by type number. The type field of a handle has five bits, so the 32 entries cover
// whatever value it can hold.
HandleManager g_managers[kHandleTypeCount];
// The names of the type locks in lock-order reports.
char g_lock_names[kHandleTypeCount][32];

struct TypeRow {
  HandleType type;
  const char16_t* name;
  int limit;
};
constexpr TypeRow kTypeRows[] = {
    {HandleType::Graph, u"Graph", 262144},
    {HandleType::SoftImage, u"SoftImage", 8192},
    {HandleType::Sound, u"Sound", 32768},
    {HandleType::SoftSound, u"SoftSound", 8192},
    {HandleType::Music, u"Music", 256},
    {HandleType::Movie, u"Movie", 100},
    {HandleType::Mask, u"Mask", 32768},
    {HandleType::Font, u"Font", 256},
    {HandleType::Shader, u"Shader", 4096},
    {HandleType::ModelBase, u"ModelBase", 32768},
    {HandleType::Model, u"Model", 32768},
    {HandleType::VertexBuffer, u"VertexBuffer", 16384},
    {HandleType::IndexBuffer, u"IndexBuffer", 16384},
    {HandleType::File, u"File", 32768},
    {HandleType::ShadowMap, u"ShadowMap", 8192},
    {HandleType::ShaderConstantBuffer, u"ShaderConstantBuffer", 32768},
    {HandleType::Live2DModel, u"Live2DModel", 32768},
};

// A negative value, such as the -1 of a failed creation, has no manager. For 0x0C1C0005 the type
// bits give 3, so the Sound manager is returned. Whether the type is set up is left to the caller
// to check.
HandleManager* ManagerOf(HandleValue handle) {
  if (handle < 0) return nullptr;
  return &g_managers[static_cast<int>(HandleTypeOf(handle))];
}

// The lock must be re-entrant: EndHandleAsyncLoad holds it while DecHandleAsyncCount takes it
// again, and that may call DeleteHandle, which takes it a third time. Unlock gives back one level,
// so a caller must not hold the lock when it calls something that waits for loads.
void Lock(HandleManager* manager) { EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__); }
void Unlock(HandleManager* manager) { LeaveTrackedCriticalSection(&manager->lock); }

// Writes "<type name><text>" to the log; never called under the type lock.
void ReportAboutType(const char16_t* name, const std::string& text) {
  // Large enough for any stored name: 63 UTF-16 units take at most 189 bytes in UTF-8, plus the
  // terminator. If the conversion fails, the message is logged without a name.
  char utf8[kHandleNameBytes * 2];
  if (ConvertCodeFormatString(name, -1, kCharCodeUtf16Le, utf8, sizeof utf8, kCharCodeUtf8) <= 0) {
    utf8[0] = 0;
  }
  WriteAllocReport({utf8 + text});
}

// Removes a record from its slot and the live list and frees it; the type lock is held.
void DropRecord(HandleManager* manager, HandleHeader* record) {
  const int index = HandleIndexOf(record->handle);
  // The list node lies inside the record, so it has to be unlinked before the record is freed.
  RemoveHandleListNode(&record->list_node);
  manager->slots[index] = nullptr;
  manager->count -= 1;
  if (manager->count == 0) {
    manager->lowest = manager->highest = 0;
  } else {
    // A bound moves only when its own slot was emptied. With slots 2, 5 and 9 in use, dropping 9
    // walks highest down to 5, and dropping 2 walks lowest up to 5. Another record is still live
    // here, so both walks stop at a used slot.
    if (index == manager->highest) {
      while (manager->highest > 0 && manager->slots[manager->highest] == nullptr) manager->highest -= 1;
    }
    if (index == manager->lowest) {
      while (manager->lowest < manager->limit - 1 && manager->slots[manager->lowest] == nullptr) {
        manager->lowest += 1;
      }
    }
  }
  FreeTrackedMemory(record);
}

// Clears a manager but for its check counter.
void ClearManager(HandleManager* manager) {
  // Carrying the counter over keeps handles from an earlier set-up of the type from matching the
  // first records of the next one, which start again at slot 0.
  const int check_counter = manager->check_counter;
  std::memset(static_cast<void*>(manager), 0, sizeof *manager);
  manager->check_counter = check_counter;
}

}  // namespace handle_detail

// The limit comes from the table above, not from the manager, so it says nothing about the limit
// InitHandleType was actually given.
HandleTypeInfo GetHandleTypeInfo(HandleType type) {
  for (const handle_detail::TypeRow& row : handle_detail::kTypeRows) {
    if (row.type == type) return {row.name, row.limit};
  }
  return {nullptr, 0};
}

// ---- lists ----

// Both list kinds are doubly linked between a head and a tail sentinel.
namespace handle_list_detail {
// The sentinels spare any test for a first or last node, but `after` must not be the tail, whose
// next is null. after->next is overwritten last because the two lines before it still need the old
// neighbour.
template <typename Node>
void LinkAfter(Node* after, Node* node) {
  node->prev = after;
  node->next = after->next;
  after->next->prev = node;
  after->next = node;
}
// The node must be linked at this point. Its own pointers are left as they were, so unlinking it
// twice would write into neighbours that may have changed or gone.
template <typename Node>
void Unlink(Node* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}
}  // namespace handle_list_detail

// An empty list is the head and tail pointing at each other. Nodes keep pointers to both
// sentinels, so these must stay at the same address as long as the list is in use.
int InitHandleList(HandleListNode* head, HandleListNode* tail) {
  *head = HandleListNode{-1, nullptr, nullptr, tail};
  *tail = HandleListNode{-1, nullptr, head, nullptr};
  return 0;
}

int AddHandleListNode(HandleListNode* after, HandleListNode* node, HandleValue handle, void* data) {
  node->handle = handle;
  node->data = data;
  handle_list_detail::LinkAfter(after, node);
  return 0;
}

int RemoveHandleListNode(HandleListNode* node) {
  handle_list_detail::Unlink(node);
  return 0;
}

// The same layout as the handle list, without the handle value.
int InitDataList(DataListNode* head, DataListNode* tail) {
  *head = DataListNode{nullptr, nullptr, tail};
  *tail = DataListNode{nullptr, head, nullptr};
  return 0;
}

int AddDataListNode(DataListNode* after, DataListNode* node, void* data) {
  node->data = data;
  handle_list_detail::LinkAfter(after, node);
  return 0;
}

int RemoveDataListNode(DataListNode* node) {
  handle_list_detail::Unlink(node);
  return 0;
}

// ---- types ----

int InitHandleType(HandleType type, int record_size, int limit, HandleCreateAction create_action,
                   HandleDeleteAction delete_action, const char16_t* name) {
  using namespace handle_detail;
  HandleManager* manager = GetHandleManager(type);
  // Type 0 is refused, so every handle is at least 1 << 26 and 0 can never name a record.
  if (manager == nullptr || static_cast<int>(type) == 0 || manager->initialised != 0) return -1;
  // A slot index has 18 bits, so 262144 slots (0 to 0x3FFFF) is the most a handle can address. The
  // record size must at least cover the header, which CreateHandle fills in.
  if (record_size < static_cast<int>(sizeof(HandleHeader)) || limit <= 0 ||
      limit > kHandleIndexMask + 1) {
    return -1;
  }
  ClearManager(manager);
  manager->type_bits = static_cast<int32_t>(type) << kHandleTypeShift;
  manager->record_size = record_size;
  manager->limit = limit;
  manager->create_action = create_action;
  manager->delete_action = delete_action;
  // Just the pointer is stored, so the string must outlive its use through this field. Messages
  // use the converted copy in name_utf16, which stays empty for a null name or a failed
  // conversion.
  manager->name = name;
  if (name != nullptr &&
      ConvertCodeFormatString(name, -1, GetWideCharCodeFormat(), manager->name_utf16,
                              kHandleNameBytes, kCharCodeUtf16Le) <= 0) {
    manager->name_utf16[0] = 0;
  }
  // Zeroed because a null entry is what marks a slot as free.
  manager->slots = static_cast<HandleHeader**>(
      AllocTrackedMemoryZeroed(sizeof(HandleHeader*) * static_cast<size_t>(limit), __FILE__, __LINE__));
  if (manager->slots == nullptr) {
    // Puts the manager back to its unused state, so that the set-up can be tried again.
    ClearManager(manager);
    return -1;
  }
  InitHandleList(&manager->list_head, &manager->list_tail);
  InitializeTrackedCriticalSection(&manager->lock);
  char* lock_name = g_lock_names[static_cast<int>(type)];
  std::snprintf(lock_name, sizeof g_lock_names[0], "the handle type %d lock", static_cast<int>(type));
  SetTrackedLockOrderClass(&manager->lock, kLockOrderClassHandleTypeFirst + static_cast<int>(type), lock_name);
  // Set last: the other functions test this flag before they touch the lock or the slots, so both
  // must exist by then.
  manager->initialised = 1;
  return 0;
}

int TerminateHandleType(HandleType type) {
  using namespace handle_detail;
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0) return -1;
  // Deleting handles needs the slot array and the lock, so it comes before either is released.
  DeleteAllHandlesOfType(type, nullptr);
  FreeTrackedMemory(manager->slots);
  DeleteTrackedCriticalSection(&manager->lock);
  ClearManager(manager);
  return 0;
}

// ---- handles ----

HandleValue CreateHandle(HandleType type, int async, HandleValue requested) {
  using namespace handle_detail;
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  if (manager->count >= manager->limit) {
    // Copied under the lock because the message is put together after the lock is released.
    const int limit = manager->limit;
    Unlock(manager);
    ReportAboutType(manager->name_utf16,
                    "ハンドルの数が限界数( " + std::to_string(limit) +
                        " )に達していて新たなハンドルを作成できません\n");
    return -1;
  }
  int index = -1;
  bool requested_slot = false;
  if (requested >= 0) {
    // Only the slot and check counter of the requested handle are used; the type comes from the
    // argument. If the slot is taken or out of range, the request is dropped and a slot is chosen
    // as usual.
    const int wanted = HandleIndexOf(requested);
    if (wanted < manager->limit && manager->slots[wanted] == nullptr) {
      index = wanted;
      requested_slot = true;
    }
  }
  if (index < 0) {
    // Takes the slot above the used range, then the one below it, and searches for a gap only when
    // the range touches both ends. With a limit of 4 and slots 1 and 2 in use, the next creations
    // get 3 and then 0.
    if (manager->count == 0) {
      index = 0;
    } else if (manager->highest + 1 < manager->limit) {
      index = manager->highest + 1;
    } else if (manager->lowest > 0) {
      index = manager->lowest - 1;
    } else {
      // No bounds test is needed: count is below the limit, so a free slot exists.
      for (index = 0; manager->slots[index] != nullptr; ++index) {
      }
    }
  }
  HandleHeader* record = static_cast<HandleHeader*>(
      AllocTrackedMemoryZeroed(static_cast<size_t>(manager->record_size), __FILE__, __LINE__));
  if (record == nullptr) {
    Unlock(manager);
    ReportAboutType(manager->name_utf16, "ハンドルのデータを格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  int check;
  if (requested_slot) {
    check = HandleCheckOf(requested);
  } else {
    // Counters wrap from 254 to 0. A requested handle brings its own check value and leaves the
    // type's counter where it was.
    check = manager->check_counter + 1;
    if (check >= kHandleCheckLimit) check = 0;
    manager->check_counter = check;
  }
  record->check_counter = check;
  record->record_size = manager->record_size;
  // The zero left by the allocation would be taken for a real loader entry, since DeleteHandle
  // treats any index from 0 up as one.
  record->async_load_index = -1;
  if (async != 0) record->async_load_count = 1;
  // For type 3, check 7 and slot 5 this gives 0x0C000000 | 0x001C0000 | 5 = 0x0C1C0005.
  const HandleValue handle = (check << kHandleCheckShift) | manager->type_bits | index;
  record->handle = handle;
  manager->slots[index] = record;
  manager->count += 1;
  if (manager->count == 1) {
    manager->lowest = manager->highest = index;
  } else {
    if (index < manager->lowest) manager->lowest = index;
    if (index > manager->highest) manager->highest = index;
  }
  // Linked behind the head, so the live list runs from the newest record to the oldest.
  AddHandleListNode(&manager->list_head, &record->list_node, handle, record);
  // Runs once the record is in its slot and list, so the action can already look the handle up.
  // Its return value is not used.
  if (manager->create_action != nullptr) manager->create_action(record);
  Unlock(manager);
  return handle;
}

// Without the type lock the returned pointer can go stale at any time: another thread may delete
// the record, or ResizeHandleRecord may move it.
HandleHeader* GetHandleRecord(HandleValue handle) {
  HandleManager* manager = handle_detail::ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return nullptr;
  return HandleRecordIn(*manager, handle);
}

int DeleteHandle(HandleValue handle) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) {
    Unlock(manager);
    return -1;
  }
  if (record->async_load_count > 0) {
    // A queued load that has not started is taken off the queue; a running one (or loads
    // without an entry) are waited for outside the lock, so that they can finish.
    if (record->async_load_index >= 0 && RemoveAsyncLoadData(record->async_load_index, 1) == 0) {
      // Lowered directly rather than through DecHandleAsyncCount, so that cancelling a load runs
      // neither the completion action nor a nested deletion.
      record->async_load_count -= 1;
      record->async_load_index = -1;
    }
    // Without a loader nothing could ever end them: the record goes at once.
    while (GetHandleRecord(handle) == record && record->async_load_count > 0 &&
           IsAsyncLoadSystemInitialised() != 0) {
      // The thread that ends a load needs this lock to lower the count. As the record may be freed
      // while the lock is open, the loop looks the handle up again before it reads the count.
      Unlock(manager);
      RunMainThreadRequests();
      SleepMilliseconds(0);
      Lock(manager);
    }
    if (GetHandleRecord(handle) != record) {  // deleted meanwhile by its last load
      Unlock(manager);
      return -1;
    }
  }
  // When the action keeps the record, the handle stays valid and the lost flag untouched, yet the
  // call still returns 0.
  if (manager->delete_action != nullptr && manager->delete_action(record) == 1) {
    Unlock(manager);
    return 0;
  }
  if (record->lost_flag != nullptr) *record->lost_flag = -1;
  DropRecord(manager, record);
  Unlock(manager);
  return 0;
}

int DeleteAllHandlesOfType(HandleType type, HandleKeepTest keep) {
  using namespace handle_detail;
  HandleManager* manager = GetHandleManager(type);
  if (manager == nullptr || manager->initialised == 0) return -1;
  // Records whose delete action keeps them are passed over, so that the scan ends.
  int start = 0;
  // Each round picks one record under the lock but deletes it by handle after unlocking, because
  // DeleteHandle may have to wait for loads. The keep test runs under the lock.
  for (;;) {
    Lock(manager);
    HandleHeader* found = nullptr;
    int index = std::max(manager->lowest, start);
    for (; manager->count > 0 && index <= manager->highest; ++index) {
      HandleHeader* record = manager->slots[index];
      if (record != nullptr && (keep == nullptr || keep(record) == 0)) {
        found = record;
        break;
      }
    }
    const HandleValue handle = found != nullptr ? found->handle : -1;
    Unlock(manager);
    if (found == nullptr) return 0;
    DeleteHandle(handle);
    // The handle's validity, not DeleteHandle's result, tells whether the record stayed. If slot 3
    // keeps its record, the next search starts at 4.
    if (GetHandleRecord(handle) != nullptr) start = index + 1;
  }
}

int ResizeHandleRecord(HandleValue handle, int new_size) {
  using namespace handle_detail;
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr || new_size < static_cast<int>(sizeof(HandleHeader))) return -1;
  if (new_size == record->record_size) return 0;
  HandleManager* manager = ManagerOf(handle);
  Lock(manager);
  // Looked up again because the first lookup was made without the lock and the record may have
  // moved or gone since.
  record = GetHandleRecord(handle);
  if (record == nullptr) {
    Unlock(manager);
    return -1;
  }
  HandleHeader* moved = static_cast<HandleHeader*>(
      ReallocTrackedMemory(record, static_cast<size_t>(new_size), __FILE__, __LINE__));
  if (moved == nullptr) {
    Unlock(manager);
    return -1;
  }
  // The size is noted so that a later resize back to it is not taken for a no-op.
  moved->record_size = new_size;
  if (moved != record) {
    // The list node moves with the record, so the slot, the node's data pointer and both
    // neighbours still refer to the old block and must be redirected. Record pointers held
    // elsewhere are stale after such a move.
    manager->slots[HandleIndexOf(handle)] = moved;
    moved->list_node.data = moved;
    moved->list_node.prev->next = &moved->list_node;
    moved->list_node.next->prev = &moved->list_node;
  }
  Unlock(manager);
  return 0;
}

// A record holds one flag pointer, and a later call replaces it. The int must stay alive until the
// handle is deleted or another pointer is set, because DeleteHandle writes -1 through it.
int SetHandleLostFlag(HandleValue handle, int* lost_flag) {
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) return -1;
  record->lost_flag = lost_flag;
  return 0;
}

int IncHandleAsyncCount(HandleValue handle, int load_index) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  HandleHeader* record = GetHandleRecord(handle);
  if (record != nullptr) {
    record->async_load_count += 1;
    // Just the latest index is remembered, so with several loads pending DeleteHandle can cancel
    // that one at most and has to wait for the others.
    record->async_load_index = load_index;
  }
  Unlock(manager);
  return record != nullptr ? 0 : -1;
}

int DecHandleAsyncCount(HandleValue handle) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) {
    Unlock(manager);
    return -1;
  }
  record->async_load_count -= 1;
  if (record->async_load_count == 0) {
    record->async_load_index = -1;
    if (record->delete_request != 0) {
      // The count is already 0, so this nested call does not wait for loads. A requested deletion
      // takes the place of the completion action, which otherwise runs with the type lock held.
      DeleteHandle(handle);
    } else if (record->complete_action != nullptr) {
      record->complete_action(handle, record->complete_user);
    }
  }
  Unlock(manager);
  return 0;
}

int QueueHandleAsyncLoad(HandleValue handle, AsyncLoadData* data) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  const int queued = QueueAsyncLoadData(data);
  // The stored index is what later lets DeleteHandle take the load off the queue.
  if (queued == 0) IncHandleAsyncCount(handle, data->index);
  Unlock(manager);
  return queued == 0 ? 0 : -1;
}

int QueuePackedHandleLoad(HandleValue handle, void (*function)(AsyncLoadData* data), AsyncParamPacker pack,
                          const void* arguments) {
  int size = 0;
  // This pass only measures. The packer must advance the offset by the same amount in both passes,
  // or the second would write past the block.
  pack(nullptr, &size, arguments);
  AsyncLoadData* data = AllocAsyncLoadData(size);
  if (data == nullptr) return -1;
  data->function = function;
  int offset = 0;
  pack(AsyncParamBlockOf(data), &offset, arguments);
  if (QueueHandleAsyncLoad(handle, data) == 0) return 0;
  // The record still belongs to this function only when queueing failed; after a success it must
  // not be touched here.
  FreeTrackedMemory(data);
  return -1;
}

int EndHandleAsyncLoad(HandleValue handle, int result, bool failed) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  if (HandleHeader* record = GetHandleRecord(handle)) {
    // Result and delete request are stored before the count drops, since that step may run the
    // completion action or free the record. If the first of two loads fails, the handle lives on
    // until the second ends, and a success there does not withdraw the request.
    record->async_load_result = result;
    if (failed) record->delete_request = 1;
  }
  const int ended = DecHandleAsyncCount(handle);
  Unlock(manager);
  return ended;
}

int IsHandleAsyncLoading(HandleValue handle) {
  using namespace handle_detail;
  // Under the type lock: a loader thread may end the last load and delete the record meanwhile.
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  HandleHeader* record = GetHandleRecord(handle);
  const int loading = record == nullptr ? -1 : record->async_load_count > 0 ? 1 : 0;
  Unlock(manager);
  return loading;
}

// Returns 0 once the waiting is over, even if a failed load had the handle deleted meanwhile, so 0
// does not mean that the load succeeded or that the handle is still valid. The wait also ends when
// the loader is not set up.
int WaitHandleAsyncLoad(HandleValue handle) {
  using namespace handle_detail;
  HandleManager* manager = ManagerOf(handle);
  if (manager == nullptr || manager->initialised == 0) return -1;
  Lock(manager);
  HandleHeader* record = GetHandleRecord(handle);
  if (record == nullptr) {
    Unlock(manager);
    return -1;
  }
  while (GetHandleRecord(handle) == record && record->async_load_count > 0 &&
         IsAsyncLoadSystemInitialised() != 0) {
    Unlock(manager);
    RunMainThreadRequests();
    SleepMilliseconds(1);
    Lock(manager);
  }
  Unlock(manager);
  return 0;
}

}  // namespace ZiDiv
