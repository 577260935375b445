/*
 * Answers size and search requests for narrow names by widening each name and passing it to the
 * active stream table.
 */
#include "media/file/file_access.h"

#include <string>

#include "media/file/file_core.h"

namespace ZiDiv {

std::int64_t GetFileSizeByName(const char* path) {
  if (path == nullptr) return -1;
  // Converted whole: a path cut to a buffer could name another file.
  std::u16string wide = file_core::NarrowToWideString(path);
  StreamHandle stream = CallStreamOpen(wide.c_str(), 0, 1, 0);
  if (stream == nullptr) return -1;
  // The position after seeking to the end is the size.
  CallStreamSeek(stream, 0, kSeekFromEnd);
  std::int64_t size = CallStreamTell(stream);
  CallStreamClose(stream);
  return size;
}

FindHandle FindFirstFileEntry(const char* pattern, NarrowFileEntryInfo* info) {
  if (pattern == nullptr) return -1;
  std::u16string wide = file_core::NarrowToWideString(pattern);
  FileEntryInfo entry = {};
  FindHandle search = CallStreamFindFirst(wide.c_str(), &entry);
  // The search fills a local wide record, so a caller without `info` still gets the handle.
  if (search != -1 && info != nullptr) ConvertFindDataToChar(entry, *info);
  return search;
}

}  // namespace ZiDiv
