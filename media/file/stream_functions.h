#pragma once
// The process-wide table of file operations through which every read of the media layer
// passes, the narrow tables a program may install, and the stream records handed to readers.
#include <cstddef>
#include <cstdint>

#include "media/file/file_entry.h"

namespace ZiDiv {

// A stream is an opaque pointer; null means failure. A search handle is -1 on failure.
using StreamHandle = void*;
using FindHandle = std::intptr_t;

// Origins of a seek.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

struct StreamFunctionTable {
  StreamHandle (*open)(const char16_t* path, int cache, int block, int async);
  int (*close)(StreamHandle stream);
  std::int64_t (*tell)(StreamHandle stream);
  int (*seek)(StreamHandle stream, std::int64_t offset, int origin);
  std::size_t (*read)(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream);
  int (*end_test)(StreamHandle stream);
  int (*idle_test)(StreamHandle stream);
  int (*kind)(StreamHandle stream);  // 1 archive member, 0 plain file, -1 invalid
  int (*set_directory)(const char16_t* path);
  int (*get_directory)(char16_t* destination);
  int (*get_directory_sized)(char16_t* destination, std::size_t size);  // may be null
  FindHandle (*find_first)(const char16_t* pattern, FileEntryInfo* info);
  int (*find_next)(FindHandle search, FileEntryInfo* info);
  int (*find_close)(FindHandle search);
};

// A program's own table in narrow text: the same operations without the kind slot.
struct NarrowStreamFunctionTable {
  StreamHandle (*open)(const char* path, int cache, int block, int async);
  int (*close)(StreamHandle stream);
  std::int64_t (*tell)(StreamHandle stream);
  int (*seek)(StreamHandle stream, std::int64_t offset, int origin);
  std::size_t (*read)(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream);
  int (*end_test)(StreamHandle stream);
  int (*idle_test)(StreamHandle stream);
  int (*set_directory)(const char* path);
  int (*get_directory)(char* destination);
  int (*get_directory_sized)(char* destination, std::size_t size);  // may be null
  FindHandle (*find_first)(const char* pattern, NarrowFileEntryInfo* info);
  int (*find_next)(FindHandle search, NarrowFileEntryInfo* info);
  int (*find_close)(FindHandle search);
};

// The two built-in sets. The archive-aware set looks for a packed archive that covers a path
// and falls back to plain files; until an archive reader registers its set, it is the plain set.
const StreamFunctionTable& PlainStreamFunctions();
const StreamFunctionTable& ArchiveAwareStreamFunctions();

// Called once by the archive reader to plug its set in. When the archive-aware set is
// installed at the time of the call, the new one takes its place.
void RegisterArchiveAwareStreamFunctions(const StreamFunctionTable& table);

// Copies a table into the active one; null installs the default set of the archive switch.
// Returns 0.
int ReplaceStreamFunctionsW(const StreamFunctionTable* table);
// Installs a narrow table behind adapters (the kind slot keeps what it held); null as above.
// Returns 0.
int ReplaceStreamFunctions(const NarrowStreamFunctionTable* table);
// 1 when the active table is the default set of the archive switch (slots 6 and 7 aside).
int IsDefaultStreamFunctionTable();
// Non-zero turns archive access on, 0 off; a program's own table stays installed. Returns 0.
int EnableArchiveAccess(int flag);
const StreamFunctionTable& GetStreamFunctionTable();

// Each calls one slot of the active table.
StreamHandle CallStreamOpen(const char16_t* path, int cache, int block, int async);
int CallStreamClose(StreamHandle stream);
std::int64_t CallStreamTell(StreamHandle stream);
int CallStreamSeek(StreamHandle stream, std::int64_t offset, int origin);
std::size_t CallStreamRead(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream);
int CallStreamEof(StreamHandle stream);
int CallStreamIdleCheck(StreamHandle stream);
int CallStreamGetKind(StreamHandle stream);
int CallStreamSetDirectory(const char16_t* path);
// The sized slot when there is one, else the unsized one.
int CallStreamGetDirectory(char16_t* destination, std::size_t size);
FindHandle CallStreamFindFirst(const char16_t* pattern, FileEntryInfo* info);
int CallStreamFindNext(FindHandle search, FileEntryInfo* info);
int FindCloseFileEntry(FindHandle search);

// Six operations over one kind of stream object.
struct StreamDataOps {
  std::int64_t (*tell)(void* stream);
  int (*seek)(void* stream, std::int64_t offset, int origin);
  std::size_t (*read)(void* destination, std::size_t element_size, std::size_t count, void* stream);
  int (*end_test)(void* stream);
  int (*idle_test)(void* stream);
  int (*close)(void* stream);
};

// A stream and its operations, as readers of images, sounds and fonts receive it. Whoever
// builds one owns the stream and closes it through `ops.close`.
struct StreamData {
  StreamDataOps ops;
  void* stream;
};

const StreamDataOps& GetFileStreamDataOps();
const StreamDataOps& GetMemoryStreamDataOps();

// A read cursor over a block the caller keeps alive; the block is neither copied nor freed.
struct MemoryStream {
  const void* data;
  std::uint32_t size;
  std::uint32_t position;
  std::int32_t end_flag;  // 1 after a read found no byte left
};

MemoryStream* OpenMemoryStream(const void* data, std::uint32_t size);
int CloseMemoryStream(void* stream);
std::int64_t MemoryStreamTell(void* stream);
int MemoryStreamSeek(void* stream, std::int64_t offset, int origin);
std::size_t MemoryStreamRead(void* destination, std::size_t element_size, std::size_t count, void* stream);
int MemoryStreamEof(void* stream);

}  // namespace ZiDiv
