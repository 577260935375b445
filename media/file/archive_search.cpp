// Wildcard searches inside an opened archive.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "media/file/archive_open.h"
#include "media/file/file_core.h"

namespace ZiDiv::archive_search_detail {

constexpr size_t kPatternBytes = sizeof(ArchiveSearch::pattern);

// A stored file time as local time; a time the C library cannot convert leaves no time.
DateTimeRecord FileTimeToLocal(uint64_t file_time) {
  DateTimeRecord local{};
  if (FileTimeToLocalDateTime(file_time, &local) != 0) return {};
  return local;
}

// A name copy of `bytes` bytes with a terminator behind it, whatever the record holds.
std::vector<uint8_t> Terminated(const uint8_t* copy, size_t bytes) {
  std::vector<uint8_t> text(copy, copy + bytes);
  // Four zero bytes end the text whether a character unit takes one, two or four bytes.
  text.resize(bytes + 4, 0);
  return text;
}

// Cuts the text to leave room for a four-byte terminator, so `size` must be at least 4. A length
// of 0 gives an empty text.
void CopyBounded(const uint8_t* source, size_t length, uint8_t* destination, size_t size) {
  length = std::min(length, size - 4);
  std::memcpy(destination, source, length);
  std::memset(destination + length, 0, 4);
}

void FillDotEntry(FileEntryInfo& info, const char16_t* name) {
  info = {};
  std::memcpy(info.name, name, (std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t));
  info.directory = 1;
}

}  // namespace ZiDiv::archive_search_detail

namespace ZiDiv {

namespace asd = archive_search_detail;

// Splits behind the last separator or colon: "Map:*.png" gives the folder "Map" and the name
// "*.png". A pattern without either gives an empty folder and is all name.
void SplitArchiveSearchPattern(const void* pattern, CharCodeFormat format, uint8_t* folder, uint8_t* name,
                               size_t size) {
  const auto* text = static_cast<const uint8_t*>(pattern);
  size_t end = 0;
  size_t split = 0;
  bool found = false;
  uint32_t code = 0;
  for (int length; (length = ReadArchiveNameChar(text + end, format, &code)) > 0;) {
    end += static_cast<size_t>(length);
    if (IsArchiveSeparator(code) || code == ':') {
      split = end;
      found = true;
    }
  }
  if (!found) {
    asd::CopyBounded(text, 0, folder, size);
    asd::CopyBounded(text, end, name, size);
    return;
  }
  // The folder part ends before the separator.
  int separator = 0;
  // Walks again from the start to learn how many bytes the last separator takes, since characters
  // may differ in length and cannot be read backwards.
  for (size_t at = 0; at < split;) {
    const int length = ReadArchiveNameChar(text + at, format, &code);
    if (at + static_cast<size_t>(length) == split) separator = length;
    at += static_cast<size_t>(length);
  }
  asd::CopyBounded(text, split - static_cast<size_t>(separator), folder, size);
  asd::CopyBounded(text + split, end - split, name, size);
}

// Compares character codes exactly, so the caller must bring both texts to the same case. The name
// and the pattern advance by their own character lengths.
bool MatchArchiveWildcard(const void* name, const void* pattern, CharCodeFormat format) {
  const auto* n = static_cast<const uint8_t*>(name);
  const auto* p = static_cast<const uint8_t*>(pattern);
  for (;;) {
    uint32_t cn = 0;
    uint32_t cp = 0;
    const int ln = ReadArchiveNameChar(n, format, &cn);
    const int lp = ReadArchiveNameChar(p, format, &cp);
    if (ln == 0) {
      // The name has ended: only stars may be left.
      for (int length; (length = ReadArchiveNameChar(p, format, &cp)) > 0; p += length) {
        if (cp != '*') return false;
      }
      return true;
    }
    // The pattern has ended but the name has not.
    if (lp == 0) return false;
    if (cp == '*') {
      int length;
      while ((length = ReadArchiveNameChar(p, format, &cp)) > 0 && cp == '*') p += length;
      // Stars at the end match whatever is left of the name.
      if (length == 0) return true;
      // The name moves on to the first occurrence of the character after the stars; there is
      // no second try from a later occurrence.
      for (;;) {
        // For "AXAB" and "*AB" this stops at the first A; the X then meets the B and the match
        // fails.
        const int step = ReadArchiveNameChar(n, format, &cn);
        // The character after the stars does not occur, so "*.*" does not match a name without a
        // dot.
        if (step == 0) return false;
        if (cn == cp) break;
        n += step;
      }
      // Both texts now stand on the same character, and the next round steps over it.
      continue;
    }
    if (cp != '?' && cp != cn) return false;
    n += ln;
    p += lp;
  }
}

ArchiveSearch* ArchiveFindFirst(ArchiveState* state, const void* pattern, FileEntryInfo* info) {
  FinishArchiveLoad(state);
  auto* search = static_cast<ArchiveSearch*>(file_core::AllocZeroed(sizeof(ArchiveSearch), __FILE__, __LINE__));
  if (search == nullptr) return nullptr;
  uint8_t folder[asd::kPatternBytes];
  SplitArchiveSearchPattern(pattern, state->name_format, folder, search->pattern, asd::kPatternBytes);
  // The wildcard match is exact and runs against the upper-cased copy of each name, so the pattern
  // must be upper-cased too.
  UpperCaseArchiveText(folder, state->name_format);
  UpperCaseArchiveText(search->pattern, state->name_format);
  // The path lookup moves the archive's current folder, which other users of the archive share. It
  // is put back on failure as well as on success.
  const uint64_t start = state->current_folder;
  uint32_t code = 0;
  // With an empty folder part there is no lookup, and the search runs in the current folder.
  if (ReadArchiveNameChar(folder, state->name_format, &code) > 0 && FindArchiveEntryByPath(state, folder, 0, nullptr) != 0) {
    state->current_folder = start;
    file_core::Free(search);
    return nullptr;
  }
  search->archive = state;
  // Must be read before the current folder is put back on the line after next.
  search->folder = state->current_folder;
  search->next = 0;
  state->current_folder = start;
  // The first result comes from the same code as the later ones. Without a match there is no
  // search to close, so the caller gets null.
  if (ArchiveFindNext(search, info) != 0) {
    file_core::Free(search);
    return nullptr;
  }
  return search;
}

// Goes on from `next`: first the stored entries, then ".", then ".." below the root. A folder with
// 3 entries uses 0 to 2 for them, 3 for "." and 4 for "..". A null `info` is allowed and only
// moves the search on.
int ArchiveFindNext(ArchiveSearch* search, FileEntryInfo* info) {
  ArchiveState* state = search->archive;
  const CharCodeFormat format = state->name_format;
  ArchiveDirectoryEntry directory;
  if (!ReadArchiveDirectory(state, search->folder, &directory)) return -1;
  const bool below_root = directory.parent != kArchiveNoSize;
  // Limits the count to what the header block could hold at most, so a damaged count cannot make
  // the loop run on and on.
  const uint64_t count = std::min<uint64_t>(directory.entry_count, state->header_block_size / sizeof(ArchiveFileEntry));
  uint8_t dot[8] = {};
  uint8_t dot_dot[12] = {};
  WriteCharCodeUnbounded('.', format, dot);
  // The dots are written in the archive's own name format. The length of the first one tells where
  // the second begins, and the zeroed buffers end both texts.
  const int dot_length = WriteCharCodeUnbounded('.', format, dot_dot);
  WriteCharCodeUnbounded('.', format, dot_dot + dot_length);
  for (; search->next < count + (below_root ? 2 : 1); ++search->next) {
    const uint64_t index = search->next;
    if (index >= count) {
      const bool is_dot = index == count;
      if (!MatchArchiveWildcard(is_dot ? dot : dot_dot, search->pattern, format)) continue;
      if (info != nullptr) asd::FillDotEntry(*info, is_dot ? u"." : u"..");
      // Returning skips the loop's own step, so without this the next call would give the same
      // entry again.
      ++search->next;
      return 0;
    }
    ArchiveFileEntry entry;
    uint16_t units = 0;
    uint16_t check = 0;
    const uint8_t* upper = nullptr;
    const uint8_t* written = nullptr;
    // An entry or name that cannot be read is passed over, and the search goes on with the next.
    if (!ReadArchiveFolderEntry(state, directory, index, &entry) ||
        !ReadArchiveNameRecord(state, entry.name, &units, &check, &upper, &written)) {
      continue;
    }
    if (!MatchArchiveWildcard(asd::Terminated(upper, size_t{units} * 4).data(), search->pattern, format)) continue;
    if (info != nullptr) {
      *info = {};
      // The match uses the upper-cased copy, but the caller gets the name as it was written,
      // converted to wide characters.
      std::vector<uint8_t> name = asd::Terminated(written, size_t{units} * 4);
      ConvertCodeFormatString(name.data(), -1, format, info->name, sizeof info->name, GetWideCharCodeFormat());
      info->directory = (entry.attributes & kArchiveAttributeFolder) ? 1 : 0;
      info->size = static_cast<int64_t>(entry.data_size);
      info->creation_time = asd::FileTimeToLocal(entry.creation_time);
      info->last_write_time = asd::FileTimeToLocal(entry.last_write_time);
    }
    ++search->next;
    return 0;
  }
  return -1;
}

// Frees only the search itself; the reference on the archive is dropped by ArchiveAwareFindClose.
int ArchiveFindClose(ArchiveSearch* search) {
  file_core::Free(search);
  return 0;
}

}  // namespace ZiDiv
