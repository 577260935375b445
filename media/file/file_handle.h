#pragma once
// File handles: the read-only files through which the engine reads each data file whole
// (open, size by name, one read, delete), with paths in the current narrow format.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

inline constexpr int kFileHandleType = 17;
inline constexpr int kMaxFileHandles = 0x8000;

// Registers the File handle type once: 0, or -1 when it is registered already.
int InitFileAccess();
// Deletes every File handle and unregisters the type: 0, or -1 when it is not registered.
int TerminateFileAccess();

// A File handle, or 0 on failure (a File handle is never 0). `async_read` is passed to the
// stream open as its asynchronous flag.
int OpenFileForRead(const char* path, int async_read);
// The bytes read; -1 for an invalid handle; 0 when the read was queued as a background load.
// A File handle is closed by deleting it (DeleteHandle), which closes its stream.
std::int64_t ReadFromFileHandle(void* destination, std::size_t size, int handle);

}  // namespace ZiDiv
