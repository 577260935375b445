#pragma once
// Plain files: the plain set of the stream table (read-only streams with 64-bit positions,
// optionally served by a read thread with a read-ahead cache), the current directory, folder
// searches, write-only files for the image and sound writers, and temporary files.
//
// Paths are wide text; "\" and "/" both separate names, and a name that does not exist as
// written is looked up whatever its case (see path_case.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "media/file/file_entry.h"
#include "media/file/stream_functions.h"

namespace ZiDiv {

inline constexpr std::size_t kFileReadCacheBytes = 0x20000;

// The plain set, in slot order.
StreamHandle PlainStreamOpen(const char16_t* path, int cache, int block, int async);
int PlainStreamClose(StreamHandle stream);
std::int64_t PlainStreamTell(StreamHandle stream);
int PlainStreamSeek(StreamHandle stream, std::int64_t offset, int origin);
std::size_t PlainStreamRead(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream);
int PlainStreamEof(StreamHandle stream);
int PlainStreamIdleCheck(StreamHandle stream);
int PlainStreamKind(StreamHandle stream);
int PlainStreamSetDirectory(const char16_t* path);
int PlainStreamGetDirectory(char16_t* destination);
int PlainStreamGetDirectorySized(char16_t* destination, std::size_t size);
FindHandle PlainStreamFindFirst(const char16_t* pattern, FileEntryInfo* info);
int PlainStreamFindNext(FindHandle search, FileEntryInfo* info);
int PlainStreamFindClose(FindHandle search);

// The current directory. Set: non-zero on success. Get: the length in units without the
// terminator, or, when the destination (size in bytes) is too small, the units it needs with
// the terminator and nothing written; 0 on failure.
int PlatformSetCurrentDirectory(const char16_t* path);
int PlatformGetCurrentDirectory(char16_t* destination, std::size_t size);

// Write-only files. A handle is null on failure.
struct WriteOnlyFile;
using WriteFileHandle = WriteOnlyFile*;

// Replaces the file with a new empty one.
WriteFileHandle OpenWriteOnlyFile(const char16_t* path);
// Origin 1 from the current position, 2 from the end, anything else from the start. 0 or -1.
int SeekWriteOnlyFile(WriteFileHandle file, std::int64_t offset, int unused, int origin);
// Writes every byte; `written` receives the bytes written when given. 0, or -1 on failure.
int WriteToWriteOnlyFile(WriteFileHandle file, const void* data, std::size_t size, std::size_t* written);
// Non-zero on success; the handle is gone either way.
int CloseWriteOnlyFile(WriteFileHandle file);
// 0, or -1 when the file could not be deleted.
int DeleteFileByName(const char16_t* path);

// Creates a new empty file in the temporary folder ($TMPDIR, else /tmp) and opens it for
// writing. With an extension the name ends in "." and the extension. The full name goes to
// `path` (size in bytes) when given; a name that does not fit is refused. Null on failure.
WriteFileHandle MakeTemporaryFile(char16_t* path, std::size_t path_size, const char16_t* extension);
// Deletes a file MakeTemporaryFile made, by the name it gave ("\\" or "/" between names), once:
// 0, or -1 for any other name, or when the file there is no longer the one it made. The game
// folder's confinement does not apply (the temporary folder lies outside it), and nothing but the
// process's own temporary files can be deleted this way.
int DeleteTemporaryFile(const char16_t* path);
// A file being written under a passing name beside the file it is to replace (a save before its
// rename), open as `file`: RemoveTemporaryFilesNow removes it as well, by its name now, until it
// is forgotten. Its owner forgets it by its device and inode once it was renamed or removed (a
// name too long for the slots, or one past them, is not kept, and then left).
void RememberPassingFile(int file);
void ForgetPassingFile(dev_t device, ino_t inode);
// Runs `step`, which renames or removes the passing file `name` in the open folder `folder`, and
// forgets the file once it succeeded; step's result. The file is known before the step, so that
// an end at once in between still finds it by its old name or none.
template <typename Step>
bool LeavePassingFile(int folder, const char* name, Step step) {
  struct stat info {};
  const bool known = fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  const bool done = step();
  if (known && done) ForgetPassingFile(info.st_dev, info.st_ino);
  return done;
}
// Removes every temporary file MakeTemporaryFile made and nothing deleted since, and every
// passing file still remembered (a file put in the place of one is left alone), for a program
// that ends at once: async-signal-safe (no lock,
// no allocation; lstat and unlink alone), so a signal handler may call it just before _exit.
// After it, no temporary file is removed again by it.
void RemoveTemporaryFilesNow();

}  // namespace ZiDiv
