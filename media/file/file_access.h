#pragma once
// The game-facing file services over the stream table: sizes by name and file searches, with
// paths in the current narrow format.
#include <cstdint>

#include "media/file/file_entry.h"
#include "media/file/stream_functions.h"

namespace ZiDiv {

// The size of the file as the active stream table sees it (archive members included); -1
// when it cannot be opened.
std::int64_t GetFileSizeByName(const char* path);

// Starts a search through the active table and fills `info` (when given) with the first entry.
// The search handle, or -1 when nothing matches. Closed with FindCloseFileEntry.
FindHandle FindFirstFileEntry(const char* pattern, NarrowFileEntryInfo* info);

}  // namespace ZiDiv
