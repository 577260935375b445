#pragma once
// One opened packed archive: read on demand from its file, read whole into memory, or over an
// image a caller holds. Opening decodes the header block; look-ups walk its folders; searches
// list a folder with a wildcard pattern.
//
// Every offset and size read from an archive is checked against the header block, the image
// or the file before it is used: a damaged archive is refused (or the damaged entry is not
// found), and nothing is read outside its bounds.
//
// Paths inside an archive are in the archive's name format; "\" and "/" separate names.
#include <cstddef>
#include <cstdint>

#include "media/core/char_code.h"
#include "media/file/archive_format.h"
#include "media/file/file_entry.h"
#include "media/file/stream_functions.h"

namespace ZiDiv {

inline constexpr size_t kArchivePathUnits = 1024;

struct ArchiveState {
  ArchiveHeader header;
  CharCodeFormat name_format;
  StreamHandle archive_stream;  // the archive file (file mode)
  uint64_t archive_size;        // bytes of the archive file or image
  uint8_t* image;               // the archive in memory (memory mode)
  uint8_t* header_block;        // decoded
  uint64_t header_block_size;
  uint64_t current_folder;  // directory-table offset of the folder relative look-ups start from
  char16_t path[kArchivePathUnits];
  uint8_t no_key;
  uint8_t key[kArchiveKeySize];
  char key_string[kArchiveKeyStringMax + 1];
  int key_string_length;
  int memory_mode;
  int image_from_caller;
  int image_copied;
  int image_untouched;  // the caller's image stays unchanged: keys are removed while reading
  void* caller_image;
  int load_pending;  // an image read from a file still holds its member keys
};

inline constexpr uint64_t kArchiveRootFolder = 0;

// Clears a record before first use. Returns 0.
int InitArchiveRecord(ArchiveState* state);

// Key strings are bytes (at most the first 63 are used); null takes the default key string.
// Each returns 0, or -1 (the state stays closed) for a missing file, a file that is not an
// archive, a damaged header block or a failed allocation.
int OpenArchiveFile(ArchiveState* state, const char16_t* path, const char* key_string);
// Reads the whole file into memory. With `async` the member keys are removed at the first
// idle check or use instead of before returning.
int OpenArchiveFileToMemory(ArchiveState* state, const char16_t* path, const char* key_string, int async);
// Opens an image the caller holds. With `copy` the image is copied; otherwise the caller's
// block is used, and unless `untouched` is set its member keys are removed in place (and put
// back at close). `path` may be null.
int OpenArchiveMemory(ArchiveState* state, void* image, size_t size, int copy, int untouched,
                      const char* key_string, const char16_t* path);
// Closes whatever is open and clears the record; a borrowed image gets its bytes back. 0.
int CloseArchive(ArchiveState* state);
int TerminateArchiveRecord(ArchiveState* state);
// 1 when no load is pending (finishing one), 0 while it runs.
int CheckArchiveIdle(ArchiveState* state);
// Applies the member keys to the stored bytes of every file below the folder, in the image.
// 0, or -1 unless the archive is in memory with keys.
int DecodeArchiveImageInPlace(ArchiveState* state, uint64_t folder);

// Changes the current folder along `path`: ".", "\" (root), ".." (parent) or a path of
// folder names. 0, or -1 with the key of the segment that was not found in `missing` (when
// given); with `restore` the current folder is then put back, else it stays at the last
// folder reached.
int FindArchiveEntryByPath(ArchiveState* state, const void* path, int restore, ArchiveNameKey* missing);
// Makes the named sub-folder of the current folder current. 0 or -1.
int FindArchiveSubdirectory(ArchiveState* state, const ArchiveNameKey& key);
// Builds the key of the path's first segment and returns the segment's length in bytes.
size_t MakeArchiveNameRecord(const ArchiveState* state, ArchiveNameKey& key, const void* path);
// Finds the file that `path` names (a folder is not a file; a path that goes on below a file
// names nothing). 0 with the entry and the directory-table offset of its folder, or -1. The
// current folder is the same afterwards.
int FindArchiveFileEntry(ArchiveState* state, const void* path, ArchiveFileEntry* entry, uint64_t* folder);
// The image in memory mode, else null.
const void* GetArchiveImage(ArchiveState* state);
// A member's offset in the image (data start + data address) and its data size; `name` is in
// `name_format` and is converted to the archive's when they differ. 0 or -1.
int FindArchiveFileInfo(ArchiveState* state, CharCodeFormat name_format, const void* name, uint64_t* position,
                        uint64_t* size);

// The key text of a file: the key string, the file's upper-cased name, then the upper-cased
// names of its folders outward (the root adds nothing), at most 2,040 bytes. Returns its length.
size_t BuildArchiveFileKeyText(const ArchiveState* state, uint64_t folder, const ArchiveFileEntry& entry,
                               uint8_t* destination, size_t destination_size);

// Reads the directory entry at a directory-table offset, or the entry `index` of a folder;
// false when it lies outside the header block.
bool ReadArchiveDirectory(const ArchiveState* state, uint64_t offset, ArchiveDirectoryEntry* directory);
bool ReadArchiveFolderEntry(const ArchiveState* state, const ArchiveDirectoryEntry& directory, uint64_t index,
                            ArchiveFileEntry* entry);
// The name record of an entry: its unit count and pointers to its two copies (upper-cased and
// as written), each unit_count * 4 bytes; false when it lies outside the name table.
bool ReadArchiveNameRecord(const ArchiveState* state, uint64_t name_offset, uint16_t* unit_count, uint16_t* check,
                           const uint8_t** upper, const uint8_t** written);
// Waits until a pending load is finished.
void FinishArchiveLoad(ArchiveState* state);

// Searches. Patterns use "*" and "?"; the folder part is walked from the current folder.
struct ArchiveSearch {
  ArchiveState* archive;
  uint8_t pattern[1536];
  uint64_t folder;
  uint64_t next;
};
// Null when the folder does not exist or nothing matches.
ArchiveSearch* ArchiveFindFirst(ArchiveState* state, const void* pattern, FileEntryInfo* info);
// 0 with the next match, or -1 when none is left.
int ArchiveFindNext(ArchiveSearch* search, FileEntryInfo* info);
int ArchiveFindClose(ArchiveSearch* search);
// Folder part (before the last "\", "/" or ":") and name part, each bounded to `size` bytes.
void SplitArchiveSearchPattern(const void* pattern, CharCodeFormat format, uint8_t* folder, uint8_t* name,
                               size_t size);
// "*" runs skip to the first occurrence of the character that follows them, without
// backtracking; "?" matches one character.
bool MatchArchiveWildcard(const void* name, const void* pattern, CharCodeFormat format);

}  // namespace ZiDiv
