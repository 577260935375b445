// Folder searches of the plain set.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/file/confined_folder.h"
#include "media/file/file_core.h"
#include "media/file/path_case.h"
#include "media/file/plain_stream.h"
#include "media/file/wildcard.h"

namespace ZiDiv::plain_search_detail {

// The state behind a FindHandle. The names are gathered once by the first call, so entries created
// later do not appear; each entry's details are read only when it is handed out. The object owns
// `folder_fd`, which Release closes.
struct PlainSearch {
  // Stays empty in a confined search, which reaches its entries through `folder_fd` instead.
  std::string folder;               // "" for the current directory
  // Inside a confined scope: the folder searched, opened beneath the scope's folder; its
  // entries are described as they are, links not followed.
  int folder_fd = -1;
  std::vector<std::string> names;   // the entries found, in order
  std::size_t next = 0;
};

// Converts to the local time zone and drops the fraction of a second. The C library counts years
// from 1900 and months from 0, so March 2024 arrives as 124 and 2.
DateTimeRecord ToLocalDateTime(const timespec& time) {
  std::tm local = {};
  time_t seconds = time.tv_sec;
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

void FillEntry(const PlainSearch& search, const std::string& name, FileEntryInfo& info) {
  // Clearing first means that an entry deleted since the listing still gets its name, with the
  // other fields left at their defaults.
  info = {};
  std::string path = search.folder.empty() ? name
                     : search.folder.back() == '/' ? search.folder + name
                                                   : search.folder + "/" + name;
  struct statx extended = {};
  const bool confined = search.folder_fd >= 0;
  // Outside a scope links are followed, so a link to a folder counts as a directory. Inside one
  // the name is looked up from the open folder and a link is described itself.
  if (statx(confined ? search.folder_fd : AT_FDCWD, confined ? name.c_str() : path.c_str(),
            confined ? AT_SYMLINK_NOFOLLOW : 0, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
    info.directory = S_ISDIR(extended.stx_mode) ? 1 : 0;
    info.size = info.directory ? 0 : static_cast<std::int64_t>(extended.stx_size);
    timespec written = {static_cast<time_t>(extended.stx_mtime.tv_sec), extended.stx_mtime.tv_nsec};
    timespec created = written;
    // Not every file system records a creation time; the mask tells whether this one did, and
    // otherwise the last write time stands in.
    if (extended.stx_mask & STATX_BTIME) {
      created = {static_cast<time_t>(extended.stx_btime.tv_sec), extended.stx_btime.tv_nsec};
    }
    info.last_write_time = ToLocalDateTime(written);
    info.creation_time = ToLocalDateTime(created);
  }
  std::u16string wide = file_core::Utf8ToWide(name.c_str());
  const std::size_t units = file_core::WideCutLength(wide, kFileEntryNameUnits - 1);
  wide.copy(info.name, units);
  info.name[units] = 0;
}

// Splits a pattern into its folder (resolved whatever its case) and its last name.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& name) {
  std::size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = pattern;
    return;
  }
  folder = slash == 0 ? std::string("/") : ResolvePathCase(pattern.substr(0, slash));
  name = pattern.substr(slash + 1);
}

// Names that differ only in case are ordered by their bytes, so "B.png" comes before "b.png" and
// both follow "a.png". No two different names compare equal, which keeps the order the same on
// every run.
bool NameOrder(const std::string& a, const std::string& b) {
  std::string fa = FoldCase(a);
  std::string fb = FoldCase(b);
  return fa != fb ? fa < fb : a < b;
}

// Takes over `dir` and closes it. The sort is needed because readdir gives entries in no promised
// order.
void ListMatching(DIR* dir, const std::string& name, PlainSearch& search) {
  while (dirent* entry = readdir(dir)) {
    if (MatchWildcard(entry->d_name, name)) search.names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(search.names.begin(), search.names.end(), NameOrder);
}

// A search inside a confined scope: the folder, and a name without wildcards with its links,
// must resolve inside the scope's folder.
int ConfinedFindFirst(const ConfinedFolder& root, PlainSearch& search, const std::string& pattern) {
  const std::size_t slash = pattern.rfind('/');
  const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty()) return -1;
  if (!HasWildcard(name)) {
    const std::optional<std::string> checked = root.Resolve(pattern);
    std::string leaf;
    // The descriptor goes straight into `search`, so on a later failure the caller's Release
    // closes it. The entry is kept under the leaf that OpenParent returns, which need not be
    // spelled as in the pattern.
    if (!checked || checked->empty() || (search.folder_fd = root.OpenParent(*checked, &leaf)) < 0) return -1;
    struct stat info {};
    if (fstatat(search.folder_fd, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    search.names.push_back(leaf);
    return 0;
  }
  const std::optional<std::string> folder =
      root.Resolve(slash == std::string::npos ? std::string() : pattern.substr(0, slash == 0 ? 1 : slash));
  if (!folder || (search.folder_fd = root.Open(*folder, O_RDONLY | O_DIRECTORY)) < 0) return -1;
  // closedir also closes the descriptor it was given, so a duplicate is listed and `folder_fd`
  // stays open for FillEntry.
  const int listed = dup(search.folder_fd);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds; after a failure it must be closed
    // here.
    if (listed >= 0) close(listed);
    return -1;
  }
  ListMatching(dir, name, search);
  return search.names.empty() ? -1 : 0;
}

int PlatformFindFirst(PlainSearch& search, const std::string& pattern) {
  if (const ConfinedFolder* root = CurrentConfinedFolder()) return ConfinedFindFirst(*root, search, pattern);
  std::string name;
  SplitPattern(pattern, search.folder, name);
  if (name.empty()) return -1;
  if (!HasWildcard(name)) {
    // Yields the spelling on disk when the name does not exist as written: "map01.PNG" may be
    // reported as "Map01.png".
    std::string found = FindEntryIgnoringCase(search.folder, name);
    if (!found.empty()) search.names.push_back(found);
  } else if (DIR* dir = opendir(search.folder.empty() ? "." : search.folder.c_str())) {
    ListMatching(dir, name, search);
  }
  // An unreadable folder and a pattern without matches end alike, with -1. Success therefore means
  // at least one name.
  return search.names.empty() ? -1 : 0;
}

// A null `info` still moves on to the next entry. Past the last one, each call returns -1.
int PlatformFindNext(PlainSearch& search, FileEntryInfo* info) {
  if (search.next >= search.names.size()) return -1;
  if (info != nullptr) FillEntry(search, search.names[search.next], *info);
  ++search.next;
  return 0;
}

void Release(PlainSearch* search) {
  if (search->folder_fd >= 0) close(search->folder_fd);
  file_core::Delete(search);
}

}  // namespace ZiDiv::plain_search_detail

namespace ZiDiv {

FindHandle PlainStreamFindFirst(const char16_t* pattern, FileEntryInfo* info) {
  namespace d = plain_search_detail;
  if (pattern == nullptr) return -1;
  auto* search = file_core::New<d::PlainSearch>(__FILE__, __LINE__);
  if (search == nullptr) return -1;
  // Even a failed search may have opened its folder, so it is given up through Release and not by
  // a plain delete.
  if (d::PlatformFindFirst(*search, GamePathToUtf8(pattern)) != 0) {
    d::Release(search);
    return -1;
  }
  // Cannot fail, as success above left at least one name. It consumes the first entry, so the next
  // PlainStreamFindNext gives the second.
  d::PlatformFindNext(*search, info);
  return reinterpret_cast<FindHandle>(search);
}

int PlainStreamFindNext(FindHandle search, FileEntryInfo* info) {
  // -1 is what a failed first call returns, and 0 would be a null pointer. Other values are taken
  // as a pointer unchecked, so they must come from PlainStreamFindFirst.
  if (search == -1 || search == 0) return -1;
  return plain_search_detail::PlatformFindNext(*reinterpret_cast<plain_search_detail::PlainSearch*>(search), info);
}

int PlainStreamFindClose(FindHandle search) {
  if (search == -1 || search == 0) return -1;
  // Frees the object behind the handle, which must not be passed to any of these calls again.
  plain_search_detail::Release(reinterpret_cast<plain_search_detail::PlainSearch*>(search));
  return 0;
}

}  // namespace ZiDiv
