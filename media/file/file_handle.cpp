#include "media/file/file_handle.h"

#include <string>

#include "media/core/async_load.h"
#include "media/core/handle.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/file/file_core.h"
#include "media/file/file_path.h"
#include "media/file/stream_functions.h"

namespace ZiDiv::file_handle_detail {

struct FileHandleData {
  HandleHeader header;
  int kind;  // 0: a stream of the active stream table, the only kind there is
  StreamData stream_data;
  StreamHandle stream;  // closed when the handle is deleted
};

int g_initialised = 0;

int DeleteFileHandleRecord(HandleHeader* header) {
  auto* record = reinterpret_cast<FileHandleData*>(header);
  if (record->stream != nullptr) CallStreamClose(record->stream);
  record->stream = nullptr;
  return 0;
}

// The record of a valid File handle. Unless called from a loader, a pending background load of
// the handle is finished first, and the handle must still exist afterwards. The look-up and the
// read of the pending count are made under the type lock: a loader whose open fails deletes
// the handle under that lock, and one that succeeds publishes the stream it wrote through it.
FileHandleData* GetFileRecord(HandleValue handle, bool from_loader) {
  if (HandleTypeOf(handle) != HandleType::File || handle < 0) return nullptr;
  HandleManager* manager = GetHandleManager(HandleType::File);
  if (manager->initialised == 0) return nullptr;
  EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
  HandleHeader* header = GetHandleRecord(handle);
  const int pending = header != nullptr ? header->async_load_count : 0;
  const int load_index = header != nullptr ? header->async_load_index : -1;
  LeaveTrackedCriticalSection(&manager->lock);
  if (header == nullptr) return nullptr;
  if (!from_loader && pending > 0) {
    // The lock is left first: the load needs it to end.
    if (load_index >= 0) CompleteAsyncLoadData(load_index);
    WaitHandleAsyncLoad(handle);
    EnterTrackedCriticalSection(&manager->lock, __FILE__, __LINE__);
    header = GetHandleRecord(handle);
    LeaveTrackedCriticalSection(&manager->lock);
  }
  return reinterpret_cast<FileHandleData*>(header);
}

int OpenFileForReadCore(HandleValue handle, const char16_t* path, int async_read, bool from_loader) {
  FileHandleData* record = GetFileRecord(handle, from_loader);
  if (record == nullptr || record->kind != 0) return -1;
  StreamHandle stream = CallStreamOpen(path, 0, 1, async_read != 0 ? 1 : 0);
  if (stream == nullptr) return -1;
  record->stream_data = {GetFileStreamDataOps(), stream};
  record->stream = stream;
  return 0;
}

// Queues a background load for the handle. The type lock is held from the queueing until the
// load is counted on the handle, so that a load that starts at once cannot end before it is
// counted. 0, or -1 (the record is freed then).
int QueueFileLoad(HandleValue handle, AsyncLoadData* data) {
  const int queued = QueueHandleAsyncLoad(handle, data);
  if (queued != 0) file_core::Free(data);
  return queued == 0 ? 0 : -1;
}

void OpenFileForReadAsyncProc(AsyncLoadData* data) {
  int offset = 0;
  const uint8_t* block = AsyncParamBlockOf(data);
  const HandleValue handle = UnpackAsyncParamInt(block, &offset);
  const char16_t* path = UnpackAsyncParamString(block, &offset);
  const int async_read = UnpackAsyncParamInt(block, &offset);
  const int result = OpenFileForReadCore(handle, path, async_read, true);
  EndHandleAsyncLoad(handle, result, result != 0);
}

void ReadFromFileHandleAsyncProc(AsyncLoadData* data) {
  int offset = 0;
  const uint8_t* block = AsyncParamBlockOf(data);
  const HandleValue handle = UnpackAsyncParamInt(block, &offset);
  auto* destination = reinterpret_cast<void*>(UnpackAsyncParamLong(block, &offset));
  const auto size = static_cast<std::size_t>(UnpackAsyncParamLong(block, &offset));
  FileHandleData* record = GetFileRecord(handle, true);
  if (record != nullptr && record->stream != nullptr) {
    const std::size_t read = record->stream_data.ops.read(destination, 1, size, record->stream_data.stream);
    record->header.async_load_result = static_cast<int>(read);
  }
  DecHandleAsyncCount(handle);
}

// The open as a background load: the full path is fixed now, against the current directory of
// the call. 0, or -1.
int QueueOpen(HandleValue handle, const std::u16string& path, int async_read) {
  std::u16string full(path.size() + 4096, u'\0');
  ConvertFullPathW(path.c_str(), full.data(), full.size() * sizeof(char16_t), nullptr);
  full.resize(std::char_traits<char16_t>::length(full.c_str()));
  // A parameter text holds at most 65,533 bytes; a longer path is refused rather than cut.
  if ((full.size() + 1) * sizeof(char16_t) > 65533) return -1;
  int size = 0;
  PackAsyncParamInt(nullptr, &size, handle);
  PackAsyncParamString(nullptr, &size, full.c_str());
  PackAsyncParamInt(nullptr, &size, async_read);
  AsyncLoadData* data = AllocAsyncLoadData(size);
  if (data == nullptr) return -1;
  data->function = OpenFileForReadAsyncProc;
  int offset = 0;
  PackAsyncParamInt(AsyncParamBlockOf(data), &offset, handle);
  PackAsyncParamString(AsyncParamBlockOf(data), &offset, full.c_str());
  PackAsyncParamInt(AsyncParamBlockOf(data), &offset, async_read);
  return QueueFileLoad(handle, data);
}

int QueueRead(HandleValue handle, void* destination, std::size_t size) {
  int block_size = 0;
  PackAsyncParamInt(nullptr, &block_size, handle);
  PackAsyncParamLong(nullptr, &block_size, 0);
  PackAsyncParamLong(nullptr, &block_size, 0);
  AsyncLoadData* data = AllocAsyncLoadData(block_size);
  if (data == nullptr) return -1;
  data->function = ReadFromFileHandleAsyncProc;
  int offset = 0;
  PackAsyncParamInt(AsyncParamBlockOf(data), &offset, handle);
  PackAsyncParamLong(AsyncParamBlockOf(data), &offset, reinterpret_cast<std::intptr_t>(destination));
  PackAsyncParamLong(AsyncParamBlockOf(data), &offset, static_cast<std::int64_t>(size));
  return QueueFileLoad(handle, data);
}

}  // namespace ZiDiv::file_handle_detail

namespace ZiDiv {

int InitFileAccess() {
  namespace d = file_handle_detail;
  if (d::g_initialised) return -1;
  file_core::Log(u"ファイルアクセス処理の初期化...");
  if (InitHandleType(HandleType::File, sizeof(d::FileHandleData), kMaxFileHandles, nullptr,
                     d::DeleteFileHandleRecord, u"File") != 0) {
    file_core::Log(u"失敗\n");
    return -1;
  }
  file_core::Log(u"成功\n");
  d::g_initialised = 1;
  return 0;
}

int TerminateFileAccess() {
  namespace d = file_handle_detail;
  if (!d::g_initialised) return -1;
  DeleteAllHandlesOfType(HandleType::File, nullptr);
  TerminateHandleType(HandleType::File);
  d::g_initialised = 0;
  return 0;
}

int OpenFileForRead(const char* path, int async_read) {
  namespace d = file_handle_detail;
  if (path == nullptr) return 0;
  const std::u16string wide = file_core::NarrowToWideString(path);
  if (!d::g_initialised) InitFileAccess();
  const HandleValue handle = CreateHandle(HandleType::File, 0, -1);
  if (handle < 0) return 0;
  const int result = GetAsyncLoadFlag() ? d::QueueOpen(handle, wide, async_read)
                                        : d::OpenFileForReadCore(handle, wide.c_str(), async_read, false);
  if (result != 0) {
    DeleteHandle(handle);
    return 0;
  }
  return handle;
}

std::int64_t ReadFromFileHandle(void* destination, std::size_t size, int handle) {
  namespace d = file_handle_detail;
  d::FileHandleData* record = d::GetFileRecord(handle, false);
  if (record == nullptr || record->stream == nullptr) return -1;
  if (GetAsyncLoadFlag()) return d::QueueRead(handle, destination, size) == 0 ? 0 : -1;
  return static_cast<std::int64_t>(record->stream_data.ops.read(destination, 1, size, record->stream_data.stream));
}

}  // namespace ZiDiv
