#include "media/core/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ZiDiv {

int KeepRegularFile(int file, std::uint64_t* size) {
  if (file < 0) return -1;
  struct stat info;
  int refusal = 0;
  if (fstat(file, &info) != 0) {
    refusal = errno;
  } else if (S_ISDIR(info.st_mode)) {
    refusal = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = ENXIO;
  } else {
    // Reads of a regular file never wait anyway; the flag is taken off so that nothing reading
    // the descriptor later meets EAGAIN.
    const int flags = fcntl(file, F_GETFL);
    if (flags < 0 || fcntl(file, F_SETFL, flags & ~kOpenWithoutWaiting) != 0) refusal = errno;
  }
  if (refusal != 0) {
    close(file);
    errno = refusal;
    return -1;
  }
  if (size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

int OpenRegularForRead(int at, const char* path, int flags, std::uint64_t* size) {
  return KeepRegularFile(openat(at, path, O_RDONLY | O_CLOEXEC | kOpenWithoutWaiting | flags), size);
}

}  // namespace ZiDiv
