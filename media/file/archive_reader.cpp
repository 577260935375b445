/*
 * Serves opens, reads and folder searches from plain files or from members of archives that stand
 * for a folder of the path. ResolveArchivePath turns a path into an archive slot, which gains one
 * reference, and a path inside that archive; an open stores the resulting member or plain stream
 * in a file table and returns its slot number, tagged, as the handle. Later stream calls turn the
 * handle back into the table entry and branch on its kind. The tables, counts, settings and
 * remembered folder are globals, and opens, closes and archive searches work under one lock. An
 * archive whose references fall to zero stays open for reuse until ReleaseUnusedArchives runs.
 */
#include "media/file/archive_reader.h"


#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "media/core/thread.h"
#include "media/file/archive_member.h"
#include "media/file/archive_open.h"
#include "media/file/file_core.h"
#include "media/file/file_path.h"
#include "media/file/path_case.h"
#include "media/file/plain_stream.h"

namespace ZiDiv::archive_reader_detail {

// The path sizes are in bytes: 3072 bytes hold 1536 UTF-16 units, terminator included.
constexpr size_t kFullPathBytes = 3072;
constexpr size_t kInnerPathBytes = 1536;
constexpr size_t kExtensionUnits = 64;
// The top four bits mark a handle of this set and the lower 28 carry the file slot: slot 5 becomes
// 0xF0000005.
constexpr uintptr_t kStreamTag = 0xF0000000u;

// An empty extension means the default one, and key_set 0 means that a null key is passed on. The
// key is read only when an archive is really opened, so a change leaves archives already in the
// table as they are.
struct ArchiveSettings {
  char16_t extension[kExtensionUnits];
  int plain_first;
  int key_set;
  char key_string[kArchiveKeyStringMax + 1];
};

// Room for any full path (whose buffer is kFullPathBytes): a path cut short could match another
// archive's.
constexpr size_t kArchiveEntryPathUnits = kFullPathBytes / sizeof(char16_t);

// Allocated zeroed, which gives `path` its terminator: the copy into it writes none. `references`
// counts open files, open searches and preloads.
struct ArchiveTableEntry {
  int references;
  ArchiveState archive;
  char16_t path[kArchiveEntryPathUnits + 1];
};

// `kind` decides which fields hold something: `plain` for 0, `archive` and `member` for 1.
// `archive` is the slot whose reference this file keeps until it is closed.
struct ArchiveAwareFile {
  int kind;  // 1 archive member, 0 plain file
  StreamHandle plain;
  int archive;
  ArchiveMemberStream member;
};

// The address of this record is itself the search handle. As with files, `kind` selects the fields
// in use, and an archive search keeps one reference on its slot.
struct ArchiveAwareSearch {
  int kind;
  int archive;
  FindHandle plain;
  ArchiveSearch* inner;
};

// The archive found last and the folder path it stands for.
struct LastResolution {
  bool valid = false;
  std::u16string archive_path;
  std::u16string folder;
  // Only a hint: the archive may have been closed and the slot given to another since, so
  // OpenArchiveForPath compares the path before it uses the slot.
  int slot = -1;
};

ArchiveSettings g_settings = {};
// A null pointer is an empty slot. Slots never move, because open files and searches keep their
// numbers, so gaps appear when archives are closed.
ArchiveTableEntry* g_archives[kMaxOpenedArchives] = {};
int g_archive_count = 0;
ArchiveAwareFile* g_files[kMaxArchiveAwareFiles] = {};
int g_file_count = 0;
int g_first_free_file = 0;  // no slot below it is free
TrackedCriticalSection g_lock;
bool g_lock_created = false;
LastResolution g_last;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
// Folds only a to z; other letters must match exactly.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Comparing the open function alone tells whether this set is in place, so repeated calls from the
// setters cost nothing.
void Register() {
  if (ArchiveAwareStreamFunctions().open != ArchiveAwareOpen) {
    RegisterArchiveAwareStreamFunctions(ArchiveReaderStreamFunctions());
  }
}

// Holds the archive lock (creating it first when needed) for one scope.
class ArchiveLock {
 public:
  // The lock is created on first use because a program may open files without calling
  // InitArchiveTable.
  ArchiveLock() {
    if (!g_lock_created) {
      InitializeTrackedCriticalSection(&g_lock);
      g_lock_created = true;
    }
    EnterTrackedCriticalSection(&g_lock, __FILE__, __LINE__);
  }
  ~ArchiveLock() { LeaveTrackedCriticalSection(&g_lock); }
  // A copy would leave the critical section a second time.
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
};

std::u16string FullPath(const char16_t* path, const char16_t* current_directory = nullptr) {
  char16_t full[kFullPathBytes / sizeof(char16_t)] = {};
  ConvertFullPathW(path, full, sizeof full, current_directory);
  return full;
}

// Whether a candidate archive may exist, tested without opening it: an archive already in the
// table, else a file of that name in some case. Folders that hold the game folder (the current
// directory) are no game data: their candidates are looked for by their exact name only.
// `name_start` is where the candidate's last name begins.
bool CandidateMayExist(const std::u16string& candidate, size_t name_start, std::u16string_view current) {
  // An archive in the table needs no look at the disk.
  if (FindOpenedArchive(candidate.c_str()) >= 0) return true;
  const std::string path = GamePathToUtf8(candidate.c_str());
  const std::u16string_view folder = std::u16string_view(candidate).substr(0, name_start);
  // `folder` ends with its separator. With the current directory "/home/game", the candidate
  // "/home/game.VAV" has the folder "/home/", a shorter prefix, and needs its exact name;
  // "/home/game/Data.VAV" has "/home/game/", which is longer, and is found in any case.
  const bool above_game_folder =
      folder.size() < current.size() && current.substr(0, folder.size()) == folder;
  return PathExists(path, !above_game_folder, true);
}

std::u16string FullPathOfNarrow(const char* path) {
  // A null path becomes an empty one, so the preload functions need no check of their own.
  if (path == nullptr) return {};
  return FullPath(file_core::NarrowToWideString(path).c_str());
}

// Only lowers the count, never below zero, and ignores empty or invalid slots. Closing the archive
// is left to ReleaseUnusedArchives.
void DropReference(int slot) {
  if (slot >= 0 && slot < kMaxOpenedArchives && g_archives[slot] != nullptr && g_archives[slot]->references > 0) {
    --g_archives[slot]->references;
  }
}

// Gives null for a null handle, a value without the tag, a slot out of range or a slot already
// closed; the callers turn that into their failure value.
ArchiveAwareFile* FileOf(StreamHandle stream) {
  const auto value = reinterpret_cast<uintptr_t>(stream);
  if (value > 0xFFFFFFFFu || (value & kStreamTag) != kStreamTag) return nullptr;
  const uintptr_t slot = value & 0x0FFFFFFFu;
  return slot < static_cast<uintptr_t>(kMaxArchiveAwareFiles) ? g_files[slot] : nullptr;
}

// The inner path: the rest of the upper-cased full path, in the archive's name format; false
// when it does not fit (a cut path could name another file).
bool StoreInnerPath(std::u16string rest, int slot, void* inner, size_t inner_size) {
  // Without a buffer the caller wants only the slot.
  if (inner == nullptr) return true;
  for (char16_t& c : rest) c = Upper(c);
  const CharCodeFormat format = g_archives[slot]->archive.name_format;
  // The first conversion has no destination and only measures; the second writes, once the result
  // is known to fit.
  const int needed = ConvertCodeFormatString(rest.c_str(), -1, GetWideCharCodeFormat(), nullptr, 0, format);
  if (needed <= 0 || static_cast<size_t>(needed) > inner_size || inner_size > INT32_MAX) return false;
  return ConvertCodeFormatString(rest.c_str(), -1, GetWideCharCodeFormat(), inner, static_cast<int>(inner_size),
                                 format) > 0;
}

// On success the reference taken by ResolveArchivePath passes to the file, and ArchiveAwareClose
// drops it. When the member cannot be opened it is dropped here, or the archive could never be
// closed.
bool OpenMember(ArchiveAwareFile* file, const char16_t* path, int async) {
  int slot = -1;
  char inner[kInnerPathBytes];
  if (ResolveArchivePath(path, &slot, inner, sizeof inner) != 0) return false;
  if (OpenArchiveMember(&file->member, &g_archives[slot]->archive, inner, async) != 0) {
    DropReference(slot);
    return false;
  }
  file->kind = 1;
  file->archive = slot;
  return true;
}

bool OpenPlain(ArchiveAwareFile* file, const char16_t* path, int cache, int async) {
  file->plain = PlainStreamOpen(path, cache, 1, async);
  file->kind = 0;
  return file->plain != nullptr;
}

}  // namespace ZiDiv::archive_reader_detail

namespace ZiDiv {

namespace ard = archive_reader_detail;

const StreamFunctionTable& ArchiveReaderStreamFunctions() {
  // The entries are positional and must keep the field order of StreamFunctionTable.
  static constexpr StreamFunctionTable table = {
      ArchiveAwareOpen,         ArchiveAwareClose,           ArchiveAwareTell,      ArchiveAwareSeek,
      ArchiveAwareRead,         ArchiveAwareEof,             ArchiveAwareIdleCheck, ArchiveAwareGetKind,
      ArchiveAwareSetDirectory, ArchiveAwareGetDirectory,    ArchiveAwareGetDirectorySized,
      ArchiveAwareFindFirst,    ArchiveAwareFindNext,        ArchiveAwareFindClose,
  };
  return table;
}

int SetArchiveExtension(const char* extension) {
  if (extension == nullptr) return SetArchiveExtensionW(nullptr);
  return SetArchiveExtensionW(file_core::NarrowToWideString(extension).c_str());
}

int SetArchiveExtensionW(const char16_t* extension) {
  ard::Register();
  const size_t units = extension != nullptr ? std::char_traits<char16_t>::length(extension) : 0;
  // A text that is too long is refused as a whole and not cut, since a cut extension would look
  // for other files.
  if (units == 0 || units >= ard::kExtensionUnits) {
    ard::g_settings.extension[0] = 0;
    return 0;
  }
  std::memcpy(ard::g_settings.extension, extension, (units + 1) * sizeof(char16_t));
  return 0;
}

int SetArchiveKeyString(const char* key_string) {
  ard::Register();
  if (key_string == nullptr) {
    ard::g_settings.key_set = 0;
    return 0;
  }
  // Looks at no more than kArchiveKeyStringMax bytes, so a longer key is cut and the terminator
  // still has its place.
  const size_t length = strnlen(key_string, kArchiveKeyStringMax);
  std::memcpy(ard::g_settings.key_string, key_string, length);
  ard::g_settings.key_string[length] = 0;
  ard::g_settings.key_set = 1;
  return 0;
}

int SetArchivePriority(int plain_first) {
  ard::Register();
  ard::g_settings.plain_first = plain_first;
  return 0;
}

// Tries the hinted slot, then the table, then the disk, and adds one reference in each case.
// `read_whole`, `async` and the key matter only when the archive is opened now: one already in the
// table is returned in the mode it was opened with. Takes no lock itself; the opens, searches and
// preloads here hold it around the call.
int OpenArchiveForPath(const char16_t* archive_path, int hint, int read_whole, int async) {
  using ard::g_archives;
  const std::u16string_view path(archive_path);
  if (hint >= 0 && hint < kMaxOpenedArchives && g_archives[hint] != nullptr &&
      std::u16string_view(g_archives[hint]->path) == path) {
    ++g_archives[hint]->references;
    return hint;
  }
  if (int slot = FindOpenedArchive(archive_path); slot >= 0) {
    ++g_archives[slot]->references;
    return slot;
  }
  if (ard::g_archive_count >= kMaxOpenedArchives) {
    // A full table first gives up the archives kept only for reuse; the open fails if all of them
    // are still referenced.
    ReleaseUnusedArchives();
    if (ard::g_archive_count >= kMaxOpenedArchives) return -1;
  }
  if (path.size() > ard::kArchiveEntryPathUnits) return -1;
  auto* entry = static_cast<ard::ArchiveTableEntry*>(
      file_core::AllocZeroed(sizeof(ard::ArchiveTableEntry), __FILE__, __LINE__));
  if (entry == nullptr) return -1;
  const char* key = ard::g_settings.key_set ? ard::g_settings.key_string : nullptr;
  const int opened = read_whole ? OpenArchiveFileToMemory(&entry->archive, archive_path, key, async)
                                : OpenArchiveFile(&entry->archive, archive_path, key);
  if (opened != 0) {
    file_core::Free(entry);
    return -1;
  }
  // The count is below the limit here, so the loop is sure to meet an empty slot.
  int slot = 0;
  while (g_archives[slot] != nullptr) ++slot;
  entry->references = 1;
  path.copy(entry->path, path.size());
  g_archives[slot] = entry;
  ++ard::g_archive_count;
  return slot;
}

// Finds the archive for a path, from the remembered folder if it covers the path, else by trying
// each folder from the outermost. It does not check that the archive holds the file: that shows
// only when the member is opened. On success the caller owns one reference on the slot.
int ResolveArchivePath(const char16_t* path, int* slot, void* inner, size_t inner_size) {
  using ard::g_last;
  char16_t current[ard::kFullPathBytes / sizeof(char16_t)] = {};
  CallStreamGetDirectory(current, sizeof current);
  current[std::size(current) - 1] = 0;
  const std::u16string full = ard::FullPath(path, current);
  int found = -1;
  size_t folder_length = 0;
  const size_t remembered = g_last.folder.size();
  // The separator test keeps a folder from matching a longer name. With "/game/data" remembered,
  // "/game/data/a.png" has its separator at index 10 and matches, while "/game/database/a.png" has
  // a "b" there and does not.
  if (g_last.valid && full.size() > remembered && ard::IsSeparator(full[remembered]) &&
      ard::EqualIgnoringCase(std::u16string_view(full).substr(0, remembered), g_last.folder)) {
    // The archive may have been closed since it was remembered, in which case this opens it again,
    // perhaps in another slot.
    found = OpenArchiveForPath(g_last.archive_path.c_str(), g_last.slot, 0, 0);
    if (found < 0) return -1;
    g_last.slot = found;
    folder_length = remembered;
  } else {
    const std::u16string extension = ard::g_settings.extension[0] != 0 ? ard::g_settings.extension : u"VAV";
    SyncPathCaseListings();  // every change made before this open is seen by the candidates
    // The root ("\\server", "/") is no candidate; every folder below it is, outermost first.
    size_t begin = full.rfind(u"\\\\", 0) == 0 ? 2 : (!full.empty() && full[0] == u'/') ? 1 : 0;
    for (;;) {
      size_t end = begin;
      while (end < full.size() && !ard::IsSeparator(full[end])) ++end;
      // The last name is the file itself and no folder, so reaching the end means that no archive
      // covers the path. An empty name, from two separators in a row, ends the search too.
      if (end >= full.size() || end == begin) return -1;
      const std::u16string candidate = full.substr(0, end) + u"." + extension;
      // For "/game/data/a.png" and the default extension this tries "/game.VAV", then
      // "/game/data.VAV". The first one that opens ends the search, and deeper folders are not
      // tried.
      found = ard::CandidateMayExist(candidate, begin, current) ? OpenArchiveForPath(candidate.c_str(), -1, 0, 0) : -1;
      if (found >= 0) {
        g_last = {true, candidate, full.substr(0, end), found};
        folder_length = end;
        break;
      }
      begin = end + 1;
    }
  }
  // Skips the separator behind the folder; both branches above made sure that there is one. If the
  // inner path does not fit, the reference just taken is given back.
  if (!ard::StoreInnerPath(full.substr(folder_length + 1), found, inner, inner_size)) {
    ard::DropReference(found);
    return -1;
  }
  *slot = found;
  return 0;
}

// Referenced archives are counted in the result but left open. The remembered folder needs no
// reset, as its slot is checked before use.
int ReleaseUnusedArchives() {
  int visited = 0;
  for (int slot = 0; slot < kMaxOpenedArchives; ++slot) {
    ard::ArchiveTableEntry* entry = ard::g_archives[slot];
    if (entry == nullptr) continue;
    ++visited;
    if (entry->references > 0) continue;
    // The archive state lies inside the entry, so it is closed before the entry is freed.
    CloseArchive(&entry->archive);
    file_core::Free(entry);
    ard::g_archives[slot] = nullptr;
    --ard::g_archive_count;
  }
  return visited;
}

int FindOpenedArchive(const char16_t* full_path) {
  const std::u16string_view path(full_path);
  // Stops once as many archives were seen as are open: with two of them in slots 0 and 5, the loop
  // ends after slot 5.
  for (int slot = 0, seen = 0; slot < kMaxOpenedArchives && seen < ard::g_archive_count; ++slot) {
    if (ard::g_archives[slot] == nullptr) continue;
    ++seen;
    if (ard::EqualIgnoringCase(ard::g_archives[slot]->path, path)) return slot;
  }
  return -1;
}

int GetOpenedArchiveCount() { return ard::g_archive_count; }
int GetArchiveAwareFileCount() { return ard::g_file_count; }
int GetArchiveReferences(int slot) {
  if (slot < 0 || slot >= kMaxOpenedArchives || ard::g_archives[slot] == nullptr) return -1;
  return ard::g_archives[slot]->references;
}

int GetArchiveLoadPending(int slot) {
  if (slot < 0 || slot >= kMaxOpenedArchives || ard::g_archives[slot] == nullptr) return -1;
  return ard::g_archives[slot]->archive.load_pending != 0 ? 1 : 0;
}

// The reference taken here keeps the archive in memory with no file open. Preloading the same path
// twice takes two references and so needs two releases.
int PreloadArchiveFile(const char* path, int async) {
  ard::Register();
  const std::u16string full = ard::FullPathOfNarrow(path);
  ard::ArchiveLock lock;
  return OpenArchiveForPath(full.c_str(), -1, 1, async) >= 0 ? 0 : -1;
}

int CheckArchivePreloadReady(const char* path) {
  const std::u16string full = ard::FullPathOfNarrow(path);
  ard::ArchiveLock lock;
  const int slot = FindOpenedArchive(full.c_str());
  if (slot < 0) return 0;
  ArchiveState& archive = ard::g_archives[slot]->archive;
  // Only an archive read whole is asked whether it is idle; one opened in the normal way counts as
  // not ready.
  return archive.memory_mode && CheckArchiveIdle(&archive) == 1 ? 1 : 0;
}

int ReleasePreloadedArchive(const char* path) {
  const std::u16string full = ard::FullPathOfNarrow(path);
  ard::ArchiveLock lock;
  const int slot = FindOpenedArchive(full.c_str());
  if (slot < 0) return 0;
  // Files and searches still open in the archive hold references of their own, so it stays until a
  // later release finds none.
  ard::DropReference(slot);
  ReleaseUnusedArchives();
  return 0;
}

StreamHandle ArchiveAwareOpen(const char16_t* path, int cache, int, int async) {
  ard::ArchiveLock lock;
  if (path == nullptr) return nullptr;
  if (ard::g_file_count >= kMaxArchiveAwareFiles) {
    file_core::Log(u"同時に開けるファイルの数が限界を超えました\n");
    return nullptr;
  }
  // Every slot below the start is taken. As fewer files are open than there are slots, the last
  // slot must be free if the loop gets that far.
  int slot = ard::g_first_free_file;
  while (slot < kMaxArchiveAwareFiles - 1 && ard::g_files[slot] != nullptr) ++slot;
  auto* file = static_cast<ard::ArchiveAwareFile*>(
      file_core::AllocZeroed(sizeof(ard::ArchiveAwareFile), __FILE__, __LINE__));
  if (file == nullptr) {
    file_core::Log(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
    return nullptr;
  }
  // The second way is tried only when the first fails, so a file missing from its archive is still
  // found on disk, and the reverse.
  const bool opened = ard::g_settings.plain_first
                          ? (ard::OpenPlain(file, path, cache, async) || ard::OpenMember(file, path, async))
                          : (ard::OpenMember(file, path, async) || ard::OpenPlain(file, path, cache, async));
  if (!opened) {
    file_core::Free(file);
    return nullptr;
  }
  ard::g_files[slot] = file;
  // All slots up to and including this one are now taken, which keeps the rule of
  // g_first_free_file.
  ard::g_first_free_file = slot + 1;
  ++ard::g_file_count;
  return reinterpret_cast<StreamHandle>(static_cast<uintptr_t>(slot) | ard::kStreamTag);
}

int ArchiveAwareClose(StreamHandle stream) {
  ard::ArchiveLock lock;
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  if (file == nullptr) return -1;
  if (file->kind == 1) {
    // This only lowers a count: the archive stays open while its member is closed below.
    ard::DropReference(file->archive);
    CloseArchiveMember(&file->member);
  } else {
    PlainStreamClose(file->plain);
  }
  file_core::Free(file);
  const int slot = static_cast<int>(reinterpret_cast<uintptr_t>(stream) & 0x0FFFFFFFu);
  ard::g_files[slot] = nullptr;
  // Closing slot 2 of 0 to 4 sets this to 2, and the next open takes that slot again.
  ard::g_first_free_file = std::min(ard::g_first_free_file, slot);
  --ard::g_file_count;
  return 0;
}

int64_t ArchiveAwareTell(StreamHandle stream) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  if (file == nullptr) return -1;
  return file->kind == 1 ? TellArchiveMember(&file->member) : PlainStreamTell(file->plain);
}

int ArchiveAwareSeek(StreamHandle stream, int64_t offset, int origin) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  if (file == nullptr) return -1;
  return file->kind == 1 ? SeekArchiveMember(&file->member, offset, origin)
                         : PlainStreamSeek(file->plain, offset, origin);
}

size_t ArchiveAwareRead(void* destination, size_t element_size, size_t count, StreamHandle stream) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  // No count of bytes can stand for a failure: an invalid stream delivers nothing.
  if (file == nullptr) return 0;
  if (file->kind == 0) return PlainStreamRead(destination, element_size, count, file->plain);
  if (element_size == 0) return 0;
  // When the product would overflow, asks for the largest multiple of the element size instead:
  // for elements of 4 bytes, SIZE_MAX - 3.
  const size_t bytes = count > SIZE_MAX / element_size ? SIZE_MAX - SIZE_MAX % element_size : element_size * count;
  // Counts whole elements only: 10 bytes in elements of 4 give 2.
  return ReadArchiveMember(&file->member, destination, bytes) / element_size;
}

int ArchiveAwareEof(StreamHandle stream) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  if (file == nullptr) return -1;
  return file->kind == 1 ? EofArchiveMember(&file->member) : PlainStreamEof(file->plain);
}

int ArchiveAwareIdleCheck(StreamHandle stream) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  if (file == nullptr) return -1;
  return file->kind == 1 ? CheckArchiveMemberIdle(&file->member) : PlainStreamIdleCheck(file->plain);
}

int ArchiveAwareGetKind(StreamHandle stream) {
  ard::ArchiveAwareFile* file = ard::FileOf(stream);
  return file == nullptr ? -1 : file->kind;
}

// The current directory belongs to the plain streams. ResolveArchivePath completes relative paths
// with the directory of the stream table, so archive lookups follow a change as well.
int ArchiveAwareSetDirectory(const char16_t* path) {
  PlainStreamSetDirectory(path);
  return 0;
}

int ArchiveAwareGetDirectory(char16_t* destination) {
  PlainStreamGetDirectory(destination);
  return 0;
}

int ArchiveAwareGetDirectorySized(char16_t* destination, size_t size) {
  PlainStreamGetDirectorySized(destination, size);
  return 0;
}

FindHandle ArchiveAwareFindFirst(const char16_t* pattern, FileEntryInfo* info) {
  auto* search = static_cast<ard::ArchiveAwareSearch*>(
      file_core::AllocZeroed(sizeof(ard::ArchiveAwareSearch), __FILE__, __LINE__));
  // The record is allocated before the pattern is checked, so it must be freed when the pattern is
  // null.
  if (search == nullptr || pattern == nullptr) {
    file_core::Free(search);
    return -1;
  }
  ard::ArchiveLock lock;
  int slot = -1;
  char inner[ard::kInnerPathBytes];
  bool found = false;
  // Once an archive covers the pattern, it alone is searched: no match there ends the search
  // without a look at the disk, whatever the priority setting.
  if (ResolveArchivePath(pattern, &slot, inner, sizeof inner) == 0) {
    search->kind = 1;
    search->archive = slot;
    search->inner = ArchiveFindFirst(&ard::g_archives[slot]->archive, inner, info);
    found = search->inner != nullptr;
    // A search that found something keeps the reference until ArchiveAwareFindClose.
    if (!found) ard::DropReference(slot);
  } else {
    search->kind = 0;
    search->plain = PlainStreamFindFirst(pattern, info);
    found = search->plain != -1;
  }
  if (!found) {
    file_core::Free(search);
    return -1;
  }
  return reinterpret_cast<FindHandle>(search);
}

int ArchiveAwareFindNext(FindHandle handle, FileEntryInfo* info) {
  if (handle == -1 || handle == 0) return -1;
  auto* search = reinterpret_cast<ard::ArchiveAwareSearch*>(handle);
  if (search->kind == 0) return PlainStreamFindNext(search->plain, info);
  // The search reads through the archive state, which other files and searches share; a plain
  // search needs no lock.
  ard::ArchiveLock lock;
  return ArchiveFindNext(search->inner, info);
}

int ArchiveAwareFindClose(FindHandle handle) {
  if (handle == -1 || handle == 0) return -1;
  auto* search = reinterpret_cast<ard::ArchiveAwareSearch*>(handle);
  if (search->kind == 1) {
    ard::ArchiveLock lock;
    // The search points to the archive state, so it ends before its reference is dropped.
    ArchiveFindClose(search->inner);
    ard::DropReference(search->archive);
  } else {
    PlainStreamFindClose(search->plain);
  }
  file_core::Free(search);
  return 0;
}

int InitArchiveTable() {
  ard::Register();
  // Fails also when an earlier open or preload has already created the lock.
  if (ard::g_lock_created) return -1;
  InitializeTrackedCriticalSection(&ard::g_lock);
  ard::g_lock_created = true;
  return 0;
}

int TerminateArchiveTable() {
  if (!ard::g_lock_created) return -1;
  {
    // The inner block makes the lock be left before it is deleted below. Archives still referenced
    // stay in the table.
    ard::ArchiveLock lock;
    ReleaseUnusedArchives();
  }
  DeleteTrackedCriticalSection(&ard::g_lock);
  ard::g_lock_created = false;
  return 0;
}

}  // namespace ZiDiv

namespace ZiDiv::archive_reader_detail {

// Plugs the set in when the program starts, for programs that read through archives before
// touching any archive setting.
const bool kRegisteredAtStart = (Register(), true);

}  // namespace ZiDiv::archive_reader_detail
