/*
 * Sends stream and directory calls through one replaceable table of function pointers, so that
 * callers need not know whether plain files, archives or a program's own functions serve them. The
 * CallStream functions forward to the table active at that moment, which is the default set or one
 * a program installed. A program's table with narrow text is kept apart and reached through
 * adapters that convert paths, directories and search results. A stream handle does not record its
 * table, so it has to be used and closed while the table that opened it is active. Reading from a
 * block of memory is offered beside this, behind the same kind of operation table as file streams.
 */
#include "media/file/stream_functions.h"

#include <algorithm>
#include <cstring>

#include "media/file/file_core.h"
#include "media/file/plain_stream.h"

namespace ZiDiv::stream_functions_detail {

// The initializer is positional: several neighbours, such as close, the end test and the idle
// test, share one signature, so swapping two of them would still compile.
constexpr StreamFunctionTable kPlainSet = {
    PlainStreamOpen,         PlainStreamClose,       PlainStreamTell,
    PlainStreamSeek,         PlainStreamRead,        PlainStreamEof,
    PlainStreamIdleCheck,    PlainStreamKind,        PlainStreamSetDirectory,
    PlainStreamGetDirectory, PlainStreamGetDirectorySized, PlainStreamFindFirst,
    PlainStreamFindNext,     PlainStreamFindClose,
};

// Until an archive reader registers its set, reading "through archives" finds no archive and
// reads plain files.
StreamFunctionTable g_archive_set = kPlainSet;
// Held by value: a table passed in is copied, and the caller's own may go away afterwards.
StreamFunctionTable g_active = kPlainSet;
// Inverted sense: 0, the initial value, means that the archive set is the default.
int g_no_archives = 0;
// The adapters below call through this copy, so it has to be filled before they become active.
// There is one copy, so a second narrow table replaces the first.
NarrowStreamFunctionTable g_narrow = {};

// Narrow paths handed to a program's own table are at most this long; a longer path fails
// rather than being cut into the name of another file.
constexpr std::size_t kNarrowPathBytes = 1536;
constexpr std::size_t kNarrowDirectoryBytes = 4096;

// The answer depends on g_no_archives and g_archive_set; code that changes either must ask whether
// the default is active before the change.
const StreamFunctionTable& DefaultSet() { return g_no_archives ? kPlainSet : g_archive_set; }

StreamHandle NarrowOpen(const char16_t* path, int cache, int block, int async) {
  char narrow[kNarrowPathBytes];
  if (file_core::WideToNarrow(path, narrow, sizeof narrow) < 0) return nullptr;
  return g_narrow.open(narrow, cache, block, async);
}
int NarrowClose(StreamHandle stream) { return g_narrow.close(stream); }
std::int64_t NarrowTell(StreamHandle stream) { return g_narrow.tell(stream); }
int NarrowSeek(StreamHandle stream, std::int64_t offset, int origin) { return g_narrow.seek(stream, offset, origin); }
std::size_t NarrowRead(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream) {
  return g_narrow.read(destination, element_size, count, stream);
}
int NarrowEof(StreamHandle stream) { return g_narrow.end_test(stream); }
int NarrowIdleCheck(StreamHandle stream) { return g_narrow.idle_test(stream); }

// Failure is 0 here, as in PlatformSetCurrentDirectory, not the -1 used by seek and close.
int NarrowSetDirectory(const char16_t* path) {
  char narrow[kNarrowPathBytes];
  if (file_core::WideToNarrow(path, narrow, sizeof narrow) < 0) return 0;
  return g_narrow.set_directory(narrow);
}

// Asks the program's table for the directory and converts it within the caller's bound; a
// directory that does not fit fails (result 0, empty text) instead of being cut.
int NarrowGetDirectoryInto(char16_t* destination, std::size_t size) {
  // Zeroed, so that a program's function that writes nothing yields empty text.
  char narrow[kNarrowDirectoryBytes] = {};
  // The bound handed on is the caller's size in bytes, though each wide unit takes two: with 200
  // bytes the program may return up to 200 narrow bytes while 100 units fit. The conversion below
  // catches what is too long.
  int result = g_narrow.get_directory_sized != nullptr
                   ? g_narrow.get_directory_sized(narrow, std::min(size, sizeof narrow))
                   : g_narrow.get_directory(narrow);
  // Ends the text even when the program's function filled all the bytes without a terminator.
  narrow[sizeof narrow - 1] = 0;
  if (file_core::NarrowToWide(narrow, destination, size) < 0) {
    // With a size of 0 or 1 there is no room for even the terminator, so nothing is written.
    if (size >= sizeof(char16_t)) destination[0] = 0;
    return 0;
  }
  // This is the program's own result passed on, not the length of the converted text.
  return result;
}

int NarrowGetDirectory(char16_t* destination) {
  // No bound was given: the converted text can take at most two bytes per narrow byte.
  return NarrowGetDirectoryInto(destination, 2 * kNarrowDirectoryBytes);
}
int NarrowGetDirectorySized(char16_t* destination, std::size_t size) {
  return NarrowGetDirectoryInto(destination, size);
}

// A handle of -1 means no search was started, and then `info` stays untouched. A null `info` still
// starts the search.
FindHandle NarrowFindFirst(const char16_t* pattern, FileEntryInfo* info) {
  char narrow[kNarrowPathBytes];
  if (file_core::WideToNarrow(pattern, narrow, sizeof narrow) < 0) return -1;
  NarrowFileEntryInfo entry = {};
  FindHandle search = g_narrow.find_first(narrow, &entry);
  if (search != -1 && info != nullptr) ConvertFindDataToWide(entry, *info);
  return search;
}

// Here 0 is success; with any other result the entry is not converted and `info` keeps its old
// contents.
int NarrowFindNext(FindHandle search, FileEntryInfo* info) {
  NarrowFileEntryInfo entry = {};
  int result = g_narrow.find_next(search, &entry);
  if (result == 0 && info != nullptr) ConvertFindDataToWide(entry, *info);
  return result;
}

int NarrowFindClose(FindHandle search) { return g_narrow.find_close(search); }

// The idle_test and kind slots are not compared, so tables that differ in those alone count as the
// same.
bool SameSlots(const StreamFunctionTable& a, const StreamFunctionTable& b) {
  return a.open == b.open && a.close == b.close && a.tell == b.tell && a.seek == b.seek &&
         a.read == b.read && a.end_test == b.end_test && a.set_directory == b.set_directory &&
         a.get_directory == b.get_directory && a.get_directory_sized == b.get_directory_sized &&
         a.find_first == b.find_first && a.find_next == b.find_next && a.find_close == b.find_close;
}

// These look up the active table at the time of each call, so kFileOps follows a later replacement
// instead of being bound to one set.
std::int64_t FileTell(void* stream) { return CallStreamTell(stream); }
int FileSeek(void* stream, std::int64_t offset, int origin) { return CallStreamSeek(stream, offset, origin); }
std::size_t FileRead(void* destination, std::size_t element_size, std::size_t count, void* stream) {
  return CallStreamRead(destination, element_size, count, stream);
}
int FileEof(void* stream) { return CallStreamEof(stream); }
int FileIdleCheck(void* stream) { return CallStreamIdleCheck(stream); }
int FileClose(void* stream) { return CallStreamClose(stream); }
// A memory read is finished when it returns, so there is never one to wait for.
int MemoryIdleCheck(void*) { return 1; }

constexpr StreamDataOps kFileOps = {FileTell, FileSeek, FileRead, FileEof, FileIdleCheck, FileClose};
constexpr StreamDataOps kMemoryOps = {MemoryStreamTell, MemoryStreamSeek, MemoryStreamRead,
                                      MemoryStreamEof,  MemoryIdleCheck,  CloseMemoryStream};

}  // namespace ZiDiv::stream_functions_detail

namespace ZiDiv {

namespace sfd = stream_functions_detail;

const StreamFunctionTable& PlainStreamFunctions() { return sfd::kPlainSet; }
const StreamFunctionTable& ArchiveAwareStreamFunctions() { return sfd::g_archive_set; }

void RegisterArchiveAwareStreamFunctions(const StreamFunctionTable& table) {
  // Worked out before g_archive_set changes, because the default is compared with it. A program's
  // own table stays in place, and with archives off the new set is just kept for a later
  // EnableArchiveAccess.
  bool installed = !sfd::g_no_archives && IsDefaultStreamFunctionTable();
  sfd::g_archive_set = table;
  if (installed) sfd::g_active = table;
}

int ReplaceStreamFunctionsW(const StreamFunctionTable* table) {
  sfd::g_active = table != nullptr ? *table : sfd::DefaultSet();
  return 0;
}

int ReplaceStreamFunctions(const NarrowStreamFunctionTable* table) {
  if (table == nullptr) return ReplaceStreamFunctionsW(nullptr);
  sfd::g_narrow = *table;
  // The kind function is carried over from the table active until now, so it must be read before
  // g_active is overwritten.
  int (*kind)(StreamHandle) = sfd::g_active.kind;
  sfd::g_active = {sfd::NarrowOpen,         sfd::NarrowClose,        sfd::NarrowTell,      sfd::NarrowSeek,
              sfd::NarrowRead,         sfd::NarrowEof,          sfd::NarrowIdleCheck, kind,
              sfd::NarrowSetDirectory, sfd::NarrowGetDirectory, sfd::NarrowGetDirectorySized,
              sfd::NarrowFindFirst,    sfd::NarrowFindNext,     sfd::NarrowFindClose};
  return 0;
}

int IsDefaultStreamFunctionTable() { return sfd::SameSlots(sfd::g_active, sfd::DefaultSet()) ? 1 : 0; }

int EnableArchiveAccess(int flag) {
  int no_archives = flag != 0 ? 0 : 1;
  if (no_archives == sfd::g_no_archives) return 0;
  // Must precede the change of flag. When archives are switched off with the archive set active, a
  // test made afterwards would compare it with the plain set, miss the match and leave the archive
  // set in place.
  bool was_default = IsDefaultStreamFunctionTable() != 0;
  sfd::g_no_archives = no_archives;
  if (was_default) ReplaceStreamFunctionsW(nullptr);
  return 0;
}

// A reference to the live table: its contents change with the next replacement, so copy it to
// restore it later.
const StreamFunctionTable& GetStreamFunctionTable() { return sfd::g_active; }

StreamHandle CallStreamOpen(const char16_t* path, int cache, int block, int async) {
  return sfd::g_active.open(path, cache, block, async);
}
int CallStreamClose(StreamHandle stream) { return sfd::g_active.close(stream); }
std::int64_t CallStreamTell(StreamHandle stream) { return sfd::g_active.tell(stream); }
int CallStreamSeek(StreamHandle stream, std::int64_t offset, int origin) {
  return sfd::g_active.seek(stream, offset, origin);
}
std::size_t CallStreamRead(void* destination, std::size_t element_size, std::size_t count, StreamHandle stream) {
  return sfd::g_active.read(destination, element_size, count, stream);
}
int CallStreamEof(StreamHandle stream) { return sfd::g_active.end_test(stream); }
int CallStreamIdleCheck(StreamHandle stream) { return sfd::g_active.idle_test(stream); }
int CallStreamGetKind(StreamHandle stream) { return sfd::g_active.kind(stream); }
int CallStreamSetDirectory(const char16_t* path) { return sfd::g_active.set_directory(path); }
int CallStreamGetDirectory(char16_t* destination, std::size_t size) {
  // Without a sized function the bound cannot be passed on, and the destination must be large
  // enough for whatever get_directory writes.
  if (sfd::g_active.get_directory_sized != nullptr) return sfd::g_active.get_directory_sized(destination, size);
  return sfd::g_active.get_directory(destination);
}
FindHandle CallStreamFindFirst(const char16_t* pattern, FileEntryInfo* info) {
  return sfd::g_active.find_first(pattern, info);
}
int CallStreamFindNext(FindHandle search, FileEntryInfo* info) { return sfd::g_active.find_next(search, info); }
int FindCloseFileEntry(FindHandle search) { return sfd::g_active.find_close(search); }

const StreamDataOps& GetFileStreamDataOps() { return sfd::kFileOps; }
const StreamDataOps& GetMemoryStreamDataOps() { return sfd::kMemoryOps; }

// Keeps the pointer without copying the bytes, so `data` must outlive the stream. Zeroed memory
// supplies the starting position and the cleared end flag.
MemoryStream* OpenMemoryStream(const void* data, std::uint32_t size) {
  auto* stream = static_cast<MemoryStream*>(file_core::AllocZeroed(sizeof(MemoryStream), __FILE__, __LINE__));
  if (stream == nullptr) return nullptr;
  stream->data = data;
  stream->size = size;
  return stream;
}

// Releases the record alone; the data still belongs to whoever passed it in.
int CloseMemoryStream(void* stream) {
  file_core::Free(stream);
  return 0;
}

std::int64_t MemoryStreamTell(void* stream) { return static_cast<MemoryStream*>(stream)->position; }

int MemoryStreamSeek(void* stream, std::int64_t offset, int origin) {
  auto* memory = static_cast<MemoryStream*>(stream);
  const std::int64_t size = memory->size;
  // An unknown origin rewinds to the start and succeeds, whereas PlainStreamSeek refuses it with
  // -1.
  std::int64_t target = 0;  // any other origin
  if (origin == kSeekFromStart) target = file_core::ClampedSeekTarget(0, offset, size);
  if (origin == kSeekFromCurrent) target = file_core::ClampedSeekTarget(memory->position, offset, size);
  if (origin == kSeekFromEnd) target = file_core::ClampedSeekTarget(size, offset, size);
  memory->position = static_cast<std::uint32_t>(target);
  memory->end_flag = 0;
  return 0;
}

std::size_t MemoryStreamRead(void* destination, std::size_t element_size, std::size_t count, void* stream) {
  auto* memory = static_cast<MemoryStream*>(stream);
  // The end flag is set by a read that starts at the end, not by the one that reaches it. This
  // test comes first, so even a request for no elements sets it there.
  if (memory->position == memory->size) {
    memory->end_flag = 1;
    return 0;
  }
  if (count == 0) return 0;  // nothing asked, nothing copied
  if (element_size == 0) {
    // Elements of no bytes all fit: none is copied, and the read counts as one that succeeded.
    memory->end_flag = 0;
    return count;
  }
  // Relies on position never exceeding size; the subtraction is unsigned and would wrap.
  const std::size_t remaining = memory->size - memory->position;
  const auto* source = static_cast<const unsigned char*>(memory->data) + memory->position;
  // Compared by division, so that a huge request cannot wrap around.
  if (count > remaining / element_size) count = remaining / element_size;
  // With 10 bytes left, elements of 4 and a count of 5, count becomes 2 and 8 bytes are copied.
  // The next read finds 2 bytes, count becomes 0, and those 2 are copied and reported as one
  // element, the rest of which stays unwritten. PlainStreamRead instead returns 0 for such a tail.
  std::size_t bytes = count > 0 ? element_size * count : remaining;
  std::memcpy(destination, source, bytes);
  memory->position += static_cast<std::uint32_t>(bytes);
  memory->end_flag = 0;
  return count > 0 ? count : 1;  // a tail shorter than one element counts as one
}

// Gives 1 at the end where PlainStreamEof gives -1, so callers should test for non-zero.
int MemoryStreamEof(void* stream) { return static_cast<MemoryStream*>(stream)->end_flag; }

}  // namespace ZiDiv
