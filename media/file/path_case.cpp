#include "media/file/path_case.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "media/file/file_core.h"

namespace ZiDiv::path_case_detail {

struct FolderKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.inode) * 31 + key.device);
  }
};

struct FolderListing {
  timespec modified;
  std::map<std::string, std::string> names;  // folded name -> first entry in byte order
};

// A game folder holds a few hundred folders at most; past this the cache starts afresh.
constexpr std::size_t kMaxCachedFolders = 1024;

std::mutex g_mutex;
std::unordered_map<FolderKey, FolderListing, FolderKeyHash> g_folders;

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void ReadListing(const std::string& folder, FolderListing& listing) {
  listing.names.clear();
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    std::string folded = FoldCase(name);
    auto [it, inserted] = listing.names.emplace(std::move(folded), name);
    if (!inserted && name < it->second) it->second = name;
  }
  closedir(dir);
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
  if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  std::lock_guard lock(d::g_mutex);
  d::FolderKey key{info.st_dev, info.st_ino};
  auto it = d::g_folders.find(key);
  bool fresh = false;
  if (it == d::g_folders.end() || it->second.modified.tv_sec != info.st_mtim.tv_sec ||
      it->second.modified.tv_nsec != info.st_mtim.tv_nsec) {
    if (it == d::g_folders.end()) {
      if (d::g_folders.size() >= d::kMaxCachedFolders) d::g_folders.clear();
      it = d::g_folders.emplace(key, d::FolderListing{}).first;
    }
    it->second.modified = info.st_mtim;
    d::ReadListing(folder, it->second);
    fresh = true;
  }
  const std::string folded = FoldCase(name);
  auto match = it->second.names.find(folded);
  if (match == it->second.names.end() && !fresh) {
    // A folder's time stamp moves in coarse steps: an entry made within the same step as the
    // cached listing leaves it unchanged. A miss therefore reads the folder once more.
    d::ReadListing(folder, it->second);
    match = it->second.names.find(folded);
  }
  return match != it->second.names.end() ? match->second : std::string();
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
