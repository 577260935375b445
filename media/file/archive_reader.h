#pragma once
// The archive-aware set of the stream table: every read of the media layer finds its file in
// the file system or inside a packed archive that stands for one of the folders of its path
// ("Data\Map\a.png" is served from "Data.vexa" when that archive holds "Map\a.png").
//
// Candidate archives are tried outermost folder first; opened archives stay in a table with
// reference counts, so that later opens read no header block again, and the folder of the
// archive found last is remembered. Candidates are probed before they are opened, so that the
// usual case, no archive at all, opens no file but the one asked for. Paths may be POSIX paths
// or game paths with "\"; archive files in the game folder (the current directory) and below
// are found whatever the case of their names (see path_case.h), those in the folders above it
// by their exact names; names inside an archive follow the archive's own matching.
#include <cstddef>
#include <cstdint>

#include "media/file/file_entry.h"
#include "media/file/stream_functions.h"

namespace ZiDiv {

inline constexpr int kMaxOpenedArchives = 4096;
inline constexpr int kMaxArchiveAwareFiles = 32768;

// ---- Settings (the game shell sets them at start-up) ---------------------------------------

// An extension of 1 to 63 units (without the dot) is used; anything else restores "VAV". 0.
int SetArchiveExtension(const char* extension);
int SetArchiveExtensionW(const char16_t* extension);
// The key string as bytes, cut to 63; null goes back to the default key string. 0.
int SetArchiveKeyString(const char* key_string);
// Non-zero: a path is tried as a plain file before archives. 0.
int SetArchivePriority(int plain_first);

// ---- Preloading (narrow paths) -------------------------------------------------------------

// Reads an archive whole into memory and keeps it with one reference. 0 or -1.
int PreloadArchiveFile(const char* path, int async);
// 1 when the archive of that path is in memory and ready, else 0.
int CheckArchivePreloadReady(const char* path);
// Drops the preload's reference and closes every archive nobody uses. 0.
int ReleasePreloadedArchive(const char* path);

// ---- The set's operations, in slot order ---------------------------------------------------

StreamHandle ArchiveAwareOpen(const char16_t* path, int cache, int block, int async);
int ArchiveAwareClose(StreamHandle stream);
int64_t ArchiveAwareTell(StreamHandle stream);
int ArchiveAwareSeek(StreamHandle stream, int64_t offset, int origin);
size_t ArchiveAwareRead(void* destination, size_t element_size, size_t count, StreamHandle stream);
int ArchiveAwareEof(StreamHandle stream);
int ArchiveAwareIdleCheck(StreamHandle stream);
int ArchiveAwareGetKind(StreamHandle stream);
int ArchiveAwareSetDirectory(const char16_t* path);
int ArchiveAwareGetDirectory(char16_t* destination);
int ArchiveAwareGetDirectorySized(char16_t* destination, size_t size);
FindHandle ArchiveAwareFindFirst(const char16_t* pattern, FileEntryInfo* info);
int ArchiveAwareFindNext(FindHandle search, FileEntryInfo* info);
int ArchiveAwareFindClose(FindHandle search);

// The set above. It is plugged into the stream table when the program starts, and again by
// every setter, preload and table start should another set have taken its place.
const StreamFunctionTable& ArchiveReaderStreamFunctions();

// ---- The archive table ---------------------------------------------------------------------

// 0 with the slot of the archive that covers `path` (one more reference) and the path inside
// it in the archive's name format (when `inner` is given), or -1.
int ResolveArchivePath(const char16_t* path, int* slot, void* inner, size_t inner_size);
// The slot of the archive file at `archive_path` with one more reference, opening it when no
// opened archive has that path; -1 when it cannot be opened.
int OpenArchiveForPath(const char16_t* archive_path, int hint, int read_whole, int async);
// Closes every opened archive without references; returns the number it visited.
int ReleaseUnusedArchives();
// The slot of the opened archive with that full path (letters a to z matched without case), or -1.
int FindOpenedArchive(const char16_t* full_path);
// The number of archives in the table and of open files of the set.
int GetOpenedArchiveCount();
int GetArchiveAwareFileCount();
// The references of the archive in a slot, or -1 for an empty slot.
int GetArchiveReferences(int slot);
// 1 while the archive in a slot, read whole with the asynchronous flag, still waits for the
// removal of its member keys (done at its first check or use), else 0; -1 for an empty slot.
int GetArchiveLoadPending(int slot);

// Library start-up and shutdown: create and delete the archive lock (shutdown first closes the
// archives nobody uses). 0, or -1 when the lock is already in that state.
int InitArchiveTable();
int TerminateArchiveTable();

}  // namespace ZiDiv
