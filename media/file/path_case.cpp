#include "media/file/path_case.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "media/file/file_core.h"

namespace ZiDiv::path_case_detail {

// What a folder looked like when its listing was read. Adding, removing or renaming an entry
// moves the folder's modification and change times (and often its size).
struct FolderSignature {
  dev_t device;
  ino_t inode;
  std::int64_t modified_ns;
  std::int64_t changed_ns;
  off_t size;
  bool operator==(const FolderSignature&) const = default;
};

struct FolderListing {
  FolderSignature signature{};
  // The listing was read clearly after the folder's last change: a later change cannot leave
  // the folder's time stamps as they were.
  bool settled = false;
  // The kernel reports every change of the folder and of the folders above it; until a report
  // arrives the listing is current without asking the file system.
  bool watched = false;
  std::unordered_map<std::string, std::string> names;  // folded name -> first entry in byte order
  std::unordered_set<std::string> exact;
};

// A game folder holds a few hundred folders at most; past this the cache starts afresh.
constexpr std::size_t kMaxCachedFolders = 1024;

std::mutex g_mutex;
std::unordered_map<std::string, FolderListing> g_folders;  // by folder path as given

// Change notices of the kernel (inotify) for the folders of absolute paths whose listings are
// kept, and for every folder above them, whose renames could put another folder at a kept
// path. Each watch serves the folder paths it was made for.
struct Notices {
  int fd = -1;
  bool tried = false;
  std::unordered_map<int, std::vector<std::string>> paths;  // watch -> folder paths
  std::unordered_map<std::string, int> watch_of;            // folder path -> watch
};
Notices g_notices;

constexpr std::uint32_t kNoticeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool NoticesAvailable() {
  if (!g_notices.tried) {
    g_notices.tried = true;
    g_notices.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return g_notices.fd >= 0;
}

// An absolute path without ".", ".." or empty names, which the kernel names as written.
bool Watchable(std::string_view folder) {
  if (folder.empty() || folder[0] != '/') return false;
  if (folder == "/") return true;
  for (std::size_t at = 1; at <= folder.size();) {
    std::size_t end = folder.find('/', at);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view name = folder.substr(at, end - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = end + 1;
  }
  return true;
}

bool SameOrBelow(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}

// Forgets the watch made for `path` (the watch itself goes once no path uses it).
void Unwatch(const std::string& path) {
  auto it = g_notices.watch_of.find(path);
  if (it == g_notices.watch_of.end()) return;
  const int watch = it->second;
  g_notices.watch_of.erase(it);
  std::vector<std::string>& paths = g_notices.paths[watch];
  paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  if (paths.empty()) {
    g_notices.paths.erase(watch);
    inotify_rm_watch(g_notices.fd, watch);
  }
}

// What was at `top` or below it may be another folder now: listings are read again, and the
// watches made again, from the paths.
void ForgetBelow(const std::string& top) {
  for (auto& [path, listing] : g_folders) {
    if (SameOrBelow(path, top)) listing.watched = false;
  }
  std::vector<std::string> watched;
  for (const auto& [path, watch] : g_notices.watch_of) {
    if (SameOrBelow(path, top)) watched.push_back(path);
  }
  for (const std::string& path : watched) Unwatch(path);
}

// Takes in every change the kernel reported since the last call: one read when none did.
void DrainNotices() {
  if (g_notices.fd < 0) return;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(g_notices.fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (const char* p = buffer; p < buffer + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        ForgetBelow("/");
        continue;
      }
      auto it = g_notices.paths.find(event->wd);
      if (it == g_notices.paths.end()) continue;
      const std::vector<std::string> paths = it->second;
      for (const std::string& path : paths) {
        if (auto listing = g_folders.find(path); listing != g_folders.end()) listing->second.watched = false;
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          ForgetBelow(path);
        } else if (event->len > 0) {
          ForgetBelow(path == "/" ? "/" + std::string(event->name) : path + "/" + event->name);
        }
      }
    }
  }
}

// Watches the folder and every folder above it; false when a watch cannot be made. Called
// before the folder is read, so that no change after the reading goes unreported.
bool WatchWithFoldersAbove(const std::string& folder) {
  if (!NoticesAvailable() || !Watchable(folder)) return false;
  for (std::size_t end = 1;; end = folder.find('/', end + 1)) {
    const std::string path = end == 1 ? "/" : folder.substr(0, end);
    if (g_notices.watch_of.count(path) == 0) {
      const int watch = inotify_add_watch(g_notices.fd, path.c_str(), kNoticeMask);
      if (watch < 0) return false;
      g_notices.paths[watch].push_back(path);
      g_notices.watch_of[path] = watch;
    }
    if (end == std::string::npos || path == folder) return true;
  }
}

std::int64_t Nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FolderSignature SignatureOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim), info.st_size};
}

// How long after a folder's change its time stamps may still be given to the next change.
// File systems stamp changes with the kernel's coarse clock, which lags the real clock by up
// to one tick; a stamp without nanoseconds comes from one that keeps (even) seconds only.
std::int64_t SettleMarginNs(std::int64_t modified_ns) {
  static const std::int64_t tick = [] {
    timespec resolution{};
    clock_getres(CLOCK_REALTIME_COARSE, &resolution);
    return Nanoseconds(resolution);
  }();
  const std::int64_t margin = std::max<std::int64_t>(2 * tick, 20000000);
  return modified_ns % 1000000000 == 0 ? margin + 2000000000 : margin;
}

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void ReadListing(const std::string& folder, const FolderSignature& signature, FolderListing& listing) {
  listing.watched = false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // before the folder is read
  listing.signature = signature;
  listing.settled = Nanoseconds(now) - signature.modified_ns > SettleMarginNs(signature.modified_ns) &&
                    Nanoseconds(now) - signature.changed_ns > SettleMarginNs(signature.changed_ns);
  listing.names.clear();
  listing.exact.clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    listing.settled = false;
    listing.watched = false;
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    std::string folded = FoldCase(name);
    auto [it, inserted] = listing.names.emplace(std::move(folded), name);
    if (!inserted && name < it->second) it->second = name;
    listing.exact.insert(std::move(name));
  }
  closedir(dir);
}

// The listing of `folder` (whose stat is `info`), read again unless the cached one is known
// to be current: the folder is unchanged and was read after it had settled. Called under the
// mutex.
const FolderListing& CurrentListing(const std::string& folder, const struct stat& info) {
  const FolderSignature signature = SignatureOf(info);
  auto it = g_folders.find(folder);
  if (it == g_folders.end()) {
    if (g_folders.size() >= kMaxCachedFolders) g_folders.clear();
    it = g_folders.emplace(folder, FolderListing{}).first;
  } else if (it->second.watched || (it->second.settled && it->second.signature == signature)) {
    return it->second;
  }
  const bool watched = WatchWithFoldersAbove(folder);
  ReadListing(folder, signature, it->second);
  // A folder that could not be read keeps no notice: it is read again next time.
  it->second.watched = watched && (it->second.settled || !it->second.names.empty());
  return it->second;
}

// The listing of an absolute folder while the kernel's notices stand for it, else null.
const FolderListing* WatchedListing(const std::string& folder) {
  auto it = g_folders.find(folder);
  return it != g_folders.end() && it->second.watched ? &it->second : nullptr;
}

// The folder's entry that `name` names without case, or null.
const std::string* FindFolded(const std::string& folder, const struct stat& info, std::string_view name) {
  const FolderListing& listing = CurrentListing(folder, info);
  auto match = listing.names.find(FoldCase(name));
  return match != listing.names.end() ? &match->second : nullptr;
}

bool StatFolder(const std::string& folder, struct stat* info) {
  return stat(folder.empty() ? "." : folder.c_str(), info) == 0 && S_ISDIR(info->st_mode);
}

}  // namespace ZiDiv::path_case_detail

namespace ZiDiv {

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

std::string GamePathToUtf8(const char16_t* path) {
  std::string text = file_core::WideToUtf8(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string FindEntryIgnoringCase(const std::string& folder, std::string_view name) {
  namespace d = path_case_detail;
  std::string exact = folder.empty() ? std::string(name)
                      : folder.back() == '/' ? folder + std::string(name)
                                             : folder + "/" + std::string(name);
  if (d::Exists(exact)) return std::string(name);
  struct stat info;
  if (!d::StatFolder(folder, &info)) return {};
  std::lock_guard lock(d::g_mutex);
  d::DrainNotices();
  const std::string* match = d::FindFolded(folder, info, name);
  return match != nullptr ? *match : std::string();
}

void SyncPathCaseListings() {
  std::lock_guard lock(path_case_detail::g_mutex);
  path_case_detail::DrainNotices();
}

bool PathExists(std::string_view path, bool ignore_case, bool synced) {
  namespace d = path_case_detail;
  const std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash == 0 ? 1 : slash));
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return d::Exists(ResolvePathCase(path));
  {
    // A folder the kernel watches needs no look at the file system.
    std::lock_guard lock(d::g_mutex);
    if (!synced) d::DrainNotices();
    if (const d::FolderListing* listing = d::WatchedListing(folder)) {
      return ignore_case ? listing->names.count(FoldCase(name)) != 0 : listing->exact.count(std::string(name)) != 0;
    }
  }
  struct stat info;
  if (!d::StatFolder(folder, &info)) {
    if (!ignore_case) return false;
    folder = ResolvePathCase(folder);
    if (!d::StatFolder(folder, &info)) return false;
  }
  std::lock_guard lock(d::g_mutex);
  const d::FolderListing& listing = d::CurrentListing(folder, info);
  return ignore_case ? listing.names.count(FoldCase(name)) != 0 : listing.exact.count(std::string(name)) != 0;
}

bool PathExistsIgnoringCase(std::string_view path) { return PathExists(path, true, false); }

std::string ResolvePathCase(std::string_view path) {
  std::string whole(path);
  if (path.empty() || path_case_detail::Exists(whole)) return whole;
  std::string result;
  std::size_t begin = 0;
  if (path[0] == '/') {
    result = "/";
    begin = 1;
  }
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(begin, end - begin);
    std::string folder = result;
    std::string found;
    if (!name.empty() && name != "." && name != "..") found = FindEntryIgnoringCase(folder, name);
    if (found.empty() && !name.empty() && name != "." && name != "..") {
      // No match: keep the rest as written.
      if (!result.empty() && result.back() != '/') result.push_back('/');
      result.append(path.substr(begin));
      return result;
    }
    if (!result.empty() && result.back() != '/') result.push_back('/');
    result.append(found.empty() ? std::string(name) : found);
    if (end == path.size()) break;
    begin = end + 1;
  }
  return result;
}

void ClearPathCaseCache() {
  namespace d = path_case_detail;
  std::lock_guard lock(d::g_mutex);
  d::ForgetBelow("/");
  d::g_folders.clear();
}

}  // namespace ZiDiv
