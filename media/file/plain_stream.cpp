#include "media/file/plain_stream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "media/core/regular_file.h"
#include "media/file/confined_folder.h"
#include "media/file/file_core.h"
#include "media/file/path_case.h"

namespace ZiDiv::plain_stream_detail {

enum FileReadCommand : int { kOpenFile = 0, kCloseFile = 1, kReadFile = 2, kSeekFile = 3, kEndThread = 4 };

// The read thread of one threaded stream. `request` and `done` play the two manual-reset
// events; both change only under the mutex. One command runs at a time: whoever clears `done`
// owns the request fields, the file and the cache until it sets `done` again. The thread reads
// ahead into the cache only while it is idle (`done` set, no request), and marks itself `busy`
// meanwhile.
//
// A read whose caller waits for it anyway is carried out by the caller itself, under the same
// rule (it clears `done` while the thread is idle and not busy): the bytes, the cache and the
// order of commands are exactly those of a read run by the thread, without two thread switches
// for every read.
struct FileReadThread {
  std::mutex mutex;
  std::condition_variable request_signal;  // the thread waits here for a request
  std::condition_variable done_signal;     // callers wait here for done (and not busy)
  bool request = false;
  bool done = true;
  bool busy = false;
  FileReadCommand command = kOpenFile;

  int file = -1;
  bool open_failed = false;
  int opened = -1;  // the file the caller opened, taken over by the open command
  unsigned char* read_destination = nullptr;
  std::uint64_t read_position = 0;
  std::size_t read_count = 0;  // replaced by the bytes read
  std::uint64_t seek_position = 0;
  unsigned char* cache = nullptr;
  std::uint64_t cache_position = 0;
  std::size_t cache_fill = 0;
  std::thread thread;
};

struct PlainFileStream {
  int end_flag;
  std::uint64_t position;
  std::uint64_t size;
  int async_flag;
  int file;  // direct mode
  int threaded;
  int cache_flag;
  FileReadThread* reader;  // threaded mode
};

constexpr auto kReadAheadPeriod = std::chrono::milliseconds(100);

// Reads up to `count` bytes at `position`; the bytes read (fewer at the end or on an error).
std::size_t ReadAt(int file, void* destination, std::size_t count, std::uint64_t position) {
  std::size_t total = 0;
  auto* out = static_cast<unsigned char*>(destination);
  while (total < count) {
    ssize_t got = pread(file, out + total, count - total, static_cast<off_t>(position + total));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// Waits for the previous command, then passes `command` with the fields `fill` sets.
template <typename Fill>
void PassCommand(FileReadThread& reader, FileReadCommand command, Fill fill) {
  std::unique_lock lock(reader.mutex);
  reader.done_signal.wait(lock, [&] { return reader.done; });
  fill(reader);
  reader.command = command;
  reader.done = false;
  reader.request = true;
  reader.request_signal.notify_one();
}

void WaitDone(FileReadThread& reader) {
  std::unique_lock lock(reader.mutex);
  reader.done_signal.wait(lock, [&] { return reader.done; });
}

void ReadAhead(FileReadThread& reader) {
  if (reader.file < 0 || reader.cache_fill >= kFileReadCacheBytes) return;
  reader.cache_fill += ReadAt(reader.file, reader.cache + reader.cache_fill,
                              kFileReadCacheBytes - reader.cache_fill,
                              reader.cache_position + reader.cache_fill);
}

void ReadCommand(FileReadThread& reader) {
  unsigned char* destination = reader.read_destination;
  std::uint64_t position = reader.read_position;
  std::size_t wanted = reader.read_count;
  std::size_t got = 0;
  if (reader.cache != nullptr && position == reader.cache_position && reader.cache_fill > 0) {
    std::size_t cached = std::min(wanted, reader.cache_fill);
    std::memcpy(destination, reader.cache, cached);
    destination += cached;
    position += cached;
    reader.cache_position += cached;
    wanted -= cached;
    reader.cache_fill -= cached;
    std::memmove(reader.cache, reader.cache + cached, reader.cache_fill);
    got = cached;
  }
  if (wanted > 0) {
    // The read names its own position, so it can never read from where a failed seek left it.
    std::size_t direct = ReadAt(reader.file, destination, wanted, position);
    got += direct;
    if (reader.cache != nullptr) {
      reader.cache_position = position + direct;
      reader.cache_fill = 0;
    }
  }
  reader.read_count = got;
}

// Carries out one command; true when the thread is to leave.
bool RunCommand(FileReadThread& reader) {
  switch (reader.command) {
    case kOpenFile:
      // The file the caller checked and opened: never a second open by name, which could find
      // another file in its place.
      reader.file = reader.opened;
      reader.opened = -1;
      reader.open_failed = reader.file < 0;
      return reader.open_failed;
    case kCloseFile:
      if (reader.file >= 0) close(reader.file);
      reader.file = -1;
      return false;
    case kReadFile:
      ReadCommand(reader);
      return false;
    case kSeekFile:
      if (reader.cache != nullptr) {
        reader.cache_position = reader.seek_position;
        reader.cache_fill = 0;
      }
      return false;
    case kEndThread:
      if (reader.file >= 0) close(reader.file);
      reader.file = -1;
      return true;
  }
  return false;
}

void FileReadThreadProc(FileReadThread* reader) {
  // The lowest of the library's thread priorities: two steps below normal.
  int tid = static_cast<int>(gettid());
  setpriority(PRIO_PROCESS, tid, getpriority(PRIO_PROCESS, tid) + 2);
  for (;;) {
    std::unique_lock lock(reader->mutex);
    if (reader->cache != nullptr) {
      if (!reader->request_signal.wait_for(lock, kReadAheadPeriod, [&] { return reader->request; })) {
        if (!reader->done) continue;  // a caller runs a read itself
        reader->busy = true;
        lock.unlock();
        ReadAhead(*reader);
        lock.lock();
        reader->busy = false;
        reader->done_signal.notify_all();
        continue;
      }
    } else {
      reader->request_signal.wait(lock, [&] { return reader->request; });
    }
    reader->request = false;
    lock.unlock();
    bool leave = RunCommand(*reader);
    lock.lock();
    reader->done = true;
    reader->done_signal.notify_all();
    if (leave) return;
  }
}

void FreeReader(FileReadThread* reader) {
  if (reader->thread.joinable()) reader->thread.join();
  file_core::Free(reader->cache);
  file_core::Delete(reader);
}

// Opens the file as named, and only when that finds nothing, as the name resolves whatever
// its case. Inside a confined scope the name is resolved and opened beneath the scope's folder
// alone, and a name that leads out of it is not found. Only a regular file opens, and at once
// (regular_file.h).
int OpenForReadAnyCase(const std::string& path, std::uint64_t* size) {
  if (const ConfinedFolder* folder = CurrentConfinedFolder()) {
    const std::optional<std::string> checked = folder->Resolve(path);
    if (!checked) {
      errno = EACCES;
      return -1;
    }
    return KeepRegularFile(folder->Open(*checked, O_RDONLY | kOpenWithoutWaiting), size);
  }
  int file = OpenRegularForRead(AT_FDCWD, path.c_str(), 0, size);
  if (file >= 0 || (errno != ENOENT && errno != ENOTDIR)) return file;
  const std::string resolved = ResolvePathCase(path);
  return resolved == path ? -1 : OpenRegularForRead(AT_FDCWD, resolved.c_str(), 0, size);
}

int PlatformReadFileOpen(PlainFileStream& stream, const char16_t* path, int cache) {
  stream.cache_flag = cache;
  stream.threaded = (cache != 0 || stream.async_flag != 0) ? 1 : 0;
  if (!stream.threaded) {
    stream.file = OpenForReadAnyCase(GamePathToUtf8(path), &stream.size);
    return stream.file < 0 ? -1 : 0;
  }
  const int opened = OpenForReadAnyCase(GamePathToUtf8(path), &stream.size);
  if (opened < 0) return -1;
  auto* reader = file_core::New<FileReadThread>(__FILE__, __LINE__);
  if (reader == nullptr) {
    close(opened);
    return -1;
  }
  if (cache != 0) {
    reader->cache = static_cast<unsigned char*>(file_core::AllocZeroed(kFileReadCacheBytes, __FILE__, __LINE__));
    if (reader->cache == nullptr) {
      file_core::Log(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      file_core::Delete(reader);
      close(opened);
      return -1;
    }
  }
  try {
    reader->thread = std::thread(FileReadThreadProc, reader);
  } catch (const std::system_error&) {
    file_core::Log(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    FreeReader(reader);
    close(opened);
    return -1;
  }
  PassCommand(*reader, kOpenFile, [&](FileReadThread& r) { r.opened = opened; });
  WaitDone(*reader);
  if (reader->open_failed) {
    FreeReader(reader);
    file_core::Log(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  stream.file = -1;
  stream.reader = reader;
  return 0;
}

// A read whose caller waits: run here, as the thread would run it.
std::size_t RunReadHere(FileReadThread& reader, void* destination, std::size_t bytes, std::uint64_t position) {
  {
    std::unique_lock lock(reader.mutex);
    reader.done_signal.wait(lock, [&] { return reader.done && !reader.busy; });
    reader.done = false;
  }
  reader.read_destination = static_cast<unsigned char*>(destination);
  reader.read_position = position;
  reader.read_count = bytes;
  ReadCommand(reader);
  std::lock_guard lock(reader.mutex);
  reader.done = true;
  reader.done_signal.notify_all();
  return reader.read_count;
}

// The bytes read (threaded and asynchronous: the bytes asked for; the read runs on).
std::size_t PlatformReadFileRead(void* destination, std::size_t bytes, PlainFileStream& stream) {
  if (!stream.threaded) return ReadAt(stream.file, destination, bytes, stream.position);
  FileReadThread& reader = *stream.reader;
  const std::uint64_t position = stream.position;
  if (!stream.async_flag) return RunReadHere(reader, destination, bytes, position);
  PassCommand(reader, kReadFile, [&](FileReadThread& r) {
    r.read_destination = static_cast<unsigned char*>(destination);
    r.read_position = position;
    r.read_count = bytes;
  });
  return bytes;
}

int PlatformReadFileSeek(PlainFileStream& stream, std::uint64_t position) {
  // Direct reads name their position, so a seek has nothing to tell the system.
  if (!stream.threaded) return position <= static_cast<std::uint64_t>(INT64_MAX) ? 0 : -1;
  PassCommand(*stream.reader, kSeekFile, [&](FileReadThread& r) { r.seek_position = position; });
  return 0;
}

int PlatformReadFileIdleCheck(PlainFileStream& stream) {
  if (!stream.threaded) return 1;
  std::lock_guard lock(stream.reader->mutex);
  return stream.reader->done ? 1 : 0;
}

int PlatformReadFileClose(PlainFileStream& stream) {
  if (!stream.threaded) return close(stream.file) == 0 ? 0 : -1;
  PassCommand(*stream.reader, kEndThread, [](FileReadThread&) {});
  WaitDone(*stream.reader);
  FreeReader(stream.reader);
  stream.reader = nullptr;
  return 0;
}

}  // namespace ZiDiv::plain_stream_detail

namespace ZiDiv {

StreamHandle PlainStreamOpen(const char16_t* path, int cache, int, int async) {
  namespace d = plain_stream_detail;
  if (path == nullptr) return nullptr;
  auto* stream = static_cast<d::PlainFileStream*>(file_core::AllocZeroed(sizeof(d::PlainFileStream), __FILE__, __LINE__));
  if (stream == nullptr) return nullptr;
  stream->file = -1;
  stream->async_flag = async;
  if (d::PlatformReadFileOpen(*stream, path, cache) != 0) {
    file_core::Free(stream);
    return nullptr;
  }
  return stream;
}

int PlainStreamClose(StreamHandle stream) {
  namespace d = plain_stream_detail;
  if (stream == nullptr) return -1;
  // The record goes even when the system refuses the close: nothing could use it again.
  int result = d::PlatformReadFileClose(*static_cast<d::PlainFileStream*>(stream));
  file_core::Free(stream);
  return result;
}

std::int64_t PlainStreamTell(StreamHandle stream) {
  if (stream == nullptr) return -1;
  return static_cast<std::int64_t>(static_cast<plain_stream_detail::PlainFileStream*>(stream)->position);
}

int PlainStreamSeek(StreamHandle handle, std::int64_t offset, int origin) {
  namespace d = plain_stream_detail;
  if (handle == nullptr) return -1;
  auto& stream = *static_cast<d::PlainFileStream*>(handle);
  const auto size = static_cast<std::int64_t>(stream.size);
  std::int64_t base = 0;
  switch (origin) {
    case kSeekFromStart: base = 0; break;
    case kSeekFromCurrent: base = static_cast<std::int64_t>(stream.position); break;
    case kSeekFromEnd: base = size; break;
    default: return -1;
  }
  std::int64_t target = file_core::ClampedSeekTarget(base, offset, size);
  if (d::PlatformReadFileSeek(stream, static_cast<std::uint64_t>(target)) != 0) return -1;
  stream.position = static_cast<std::uint64_t>(target);
  stream.end_flag = 0;
  return 0;
}

std::size_t PlainStreamRead(void* destination, std::size_t element_size, std::size_t count, StreamHandle handle) {
  namespace d = plain_stream_detail;
  if (handle == nullptr || element_size == 0) return 0;
  auto& stream = *static_cast<d::PlainFileStream*>(handle);
  if (stream.position >= stream.size) {
    stream.end_flag = 1;
    return 0;
  }
  // Compared by division, so that a huge request cannot wrap around.
  const std::uint64_t remaining = stream.size - stream.position;
  if (count > remaining / element_size) count = static_cast<std::size_t>(remaining / element_size);
  if (count == 0) {
    stream.end_flag = 1;  // a tail shorter than one element is never read
    return 0;
  }
  std::size_t bytes = d::PlatformReadFileRead(destination, element_size * count, stream);
  stream.position += bytes;
  if (bytes == 0) stream.end_flag = 1;
  return bytes / element_size;
}

int PlainStreamEof(StreamHandle stream) {
  if (stream == nullptr) return -1;
  return static_cast<plain_stream_detail::PlainFileStream*>(stream)->end_flag ? -1 : 0;
}

int PlainStreamIdleCheck(StreamHandle stream) {
  if (stream == nullptr) return 1;
  return plain_stream_detail::PlatformReadFileIdleCheck(*static_cast<plain_stream_detail::PlainFileStream*>(stream));
}

int PlainStreamKind(StreamHandle) { return 0; }

int PlainStreamSetDirectory(const char16_t* path) { return PlatformSetCurrentDirectory(path); }

int PlainStreamGetDirectory(char16_t* destination) {
  // 1,073,741,823 units: no limit.
  return PlatformGetCurrentDirectory(destination, std::size_t{0x3FFFFFFF} * sizeof(char16_t));
}

int PlainStreamGetDirectorySized(char16_t* destination, std::size_t size) {
  return PlatformGetCurrentDirectory(destination, size);
}

int PlatformSetCurrentDirectory(const char16_t* path) {
  if (path == nullptr) return 0;
  return chdir(ResolvePathCase(GamePathToUtf8(path)).c_str()) == 0 ? 1 : 0;
}

int PlatformGetCurrentDirectory(char16_t* destination, std::size_t size) {
  char* current = getcwd(nullptr, 0);
  if (current == nullptr) return 0;
  std::u16string wide = file_core::Utf8ToWide(current);
  std::free(current);
  const std::size_t units = size / sizeof(char16_t);
  if (destination == nullptr || wide.size() + 1 > units) return static_cast<int>(wide.size() + 1);
  wide.copy(destination, wide.size());
  destination[wide.size()] = 0;
  return static_cast<int>(wide.size());
}

}  // namespace ZiDiv
