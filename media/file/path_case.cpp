#include "media/file/path_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <unordered_map>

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
  std::unordered_map<std::string, std::string> names;  // folded name -> first entry in byte order
};

// A game folder holds a few hundred folders at most; past this the cache starts afresh.
constexpr std::size_t kMaxCachedFolders = 1024;

std::mutex g_mutex;
std::unordered_map<std::string, FolderListing> g_folders;  // by folder path as given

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
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // before the folder is read
  listing.signature = signature;
  listing.settled = Nanoseconds(now) - signature.modified_ns > SettleMarginNs(signature.modified_ns) &&
                    Nanoseconds(now) - signature.changed_ns > SettleMarginNs(signature.changed_ns);
  listing.names.clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    listing.settled = false;
    return;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    std::string folded = FoldCase(name);
    auto [it, inserted] = listing.names.emplace(std::move(folded), name);
    if (!inserted && name < it->second) it->second = name;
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
  } else if (it->second.settled && it->second.signature == signature) {
    return it->second;
  }
  ReadListing(folder, signature, it->second);
  return it->second;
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
  const std::string* match = d::FindFolded(folder, info, name);
  return match != nullptr ? *match : std::string();
}

bool PathExistsIgnoringCase(std::string_view path) {
  namespace d = path_case_detail;
  const std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash == 0 ? 1 : slash));
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return d::Exists(ResolvePathCase(path));
  struct stat info;
  if (!d::StatFolder(folder, &info)) {
    folder = ResolvePathCase(folder);
    if (!d::StatFolder(folder, &info)) return false;
  }
  std::lock_guard lock(d::g_mutex);
  return d::FindFolded(folder, info, name) != nullptr;
}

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
  std::lock_guard lock(path_case_detail::g_mutex);
  path_case_detail::g_folders.clear();
}

}  // namespace ZiDiv
