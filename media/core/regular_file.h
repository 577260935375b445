#pragma once
// Opening a file of the game folder must never wait. open(2) of a named pipe waits for the
// other end, and a device or socket is no file of data: a game folder unpacked from an archive
// can hold any of them, under the name of a save, a picture or a log. Every open of such a file
// adds kOpenWithoutWaiting to its flags and passes the descriptor through KeepRegularFile, so
// that anything but a regular file is refused at once, as a missing file is.
#include <fcntl.h>

#include <cstdint>

namespace ZiDiv {

inline constexpr int kOpenWithoutWaiting = O_NONBLOCK;

// `file` (from an open with kOpenWithoutWaiting) when it is a regular file, back in blocking
// mode, with its size in `*size` when asked; otherwise the descriptor is closed and the result
// is -1 with errno set: EISDIR for a folder, ENXIO for a pipe, device or socket. -1 passes
// through with its errno.
int KeepRegularFile(int file, std::uint64_t* size = nullptr);

// open(2) of `path` beside `at` (AT_FDCWD for the current folder) for reading, through
// KeepRegularFile. `flags` are added to O_RDONLY, close-on-exec and kOpenWithoutWaiting.
int OpenRegularForRead(int at, const char* path, int flags = 0, std::uint64_t* size = nullptr);

}  // namespace ZiDiv
