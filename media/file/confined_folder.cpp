/*
 * Turns names from outside into link-free paths relative to one folder, and opens them through
 * that folder's descriptor. Resolve walks the disk and settles links, letter case and ".."; Open
 * and OpenParent take its result, check its form again and follow no link. Open asks openat2 first
 * and falls back to OpenBeneathByWalk once the kernel has refused that call, which is remembered
 * for the whole process. The current folder is instead kept per thread, and nested scopes save and
 * restore it.
 */
#include "media/file/confined_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

#include "media/file/path_case.h"

namespace ZiDiv::confined_folder_detail {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Borrowed, not owned: it points at the folder given to this thread's innermost scope.
thread_local const ConfinedFolder* t_current = nullptr;

// Set once the kernel has answered that it has no openat2.
std::atomic<bool> g_no_openat2{false};

// The names of a "/"-separated path, empty names and "." left out.
std::vector<std::string> SplitNames(std::string_view path) {
  std::vector<std::string> names;
  // The bound includes path.size(), so an empty last name is still visited; end + 1 then passes it
  // and ends the loop.
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(at, end - at);
    if (!name.empty() && name != ".") names.emplace_back(name);
    at = end + 1;
  }
  return names;
}

std::string Join(const std::vector<std::string>& names, std::size_t from) {
  std::string path;
  for (std::size_t i = from; i < names.size(); ++i) {
    if (i > from) path.push_back('/');
    path += names[i];
  }
  return path;
}

std::string Absolute(const std::vector<std::string>& names) { return "/" + Join(names, 0); }

// The names of a checked path, or false when it is absolute or holds "..".
bool CheckedNames(std::string_view checked, std::vector<std::string>& names) {
  if (!checked.empty() && checked[0] == '/') return false;
  names = SplitNames(checked);
  for (const std::string& name : names) {
    // O_NOFOLLOW does not stop "..", which is a real folder, so the walk relies on this refusal to
    // stay beneath its start.
    if (name == "..") return false;
  }
  return true;
}

// The folder's path as the kernel names the descriptor; else as the C library resolves it.
std::string ResolvedPathOf(int descriptor, const std::string& path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  std::string resolved(PATH_MAX, '\0');
  const ssize_t length = readlink(link, resolved.data(), resolved.size());
  // readlink writes no terminator and cuts silently, so a result that fills the buffer may be
  // incomplete and is not used.
  if (length > 0 && static_cast<std::size_t>(length) < resolved.size() && resolved[0] == '/') {
    resolved.resize(static_cast<std::size_t>(length));
    return resolved;
  }
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::string();
  resolved = real;
  std::free(real);
  return resolved;
}

long OpenAt2(int folder, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return syscall(SYS_openat2, folder, path, &how, sizeof how);
}

}  // namespace ZiDiv::confined_folder_detail

namespace ZiDiv {

ConfinedFolder::ConfinedFolder(const std::string& path) {
  descriptor_ = open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor_ < 0) return;
  resolved_ = confined_folder_detail::ResolvedPathOf(descriptor_, path);
  // A valid object must have a resolved path, since Resolve compares against it; without one the
  // descriptor is given up.
  if (resolved_.empty()) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

ConfinedFolder::~ConfinedFolder() {
  if (descriptor_ >= 0) close(descriptor_);
}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept
    : descriptor_(other.descriptor_), resolved_(std::move(other.resolved_)) {
  // The descriptor has one owner; without this both destructors would close the same number.
  other.descriptor_ = -1;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
  // Moving an object onto itself would otherwise close the descriptor it is meant to keep.
  if (this != &other) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = other.descriptor_;
    resolved_ = std::move(other.resolved_);
    other.descriptor_ = -1;
  }
  return *this;
}

// Keeps two lists: `current` holds the settled names from the root, `pending` those still to walk.
// With the folder /data/game and "Maps/link/x", where link points to "../pics", pending becomes
// "..", "pics", "x" while current ends in Maps; the outcome is /data/game/pics/x, returned as
// "pics/x".
std::optional<std::string> ConfinedFolder::Resolve(std::string_view name) const {
  namespace d = confined_folder_detail;
  // A zero byte would end the name early for the system alone.
  if (!valid() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::vector<std::string> root = d::SplitNames(resolved_);
  std::vector<std::string> current = name.empty() || name[0] != '/' ? root : std::vector<std::string>();
  std::vector<std::string> names = d::SplitNames(name);
  std::deque<std::string> pending(names.begin(), names.end());
  int links = 0;
  bool missing = false;  // a name was not found: the rest is kept as written
  while (!pending.empty()) {
    std::string next = std::move(pending.front());
    pending.pop_front();
    if (next == "..") {
      // An open would fail at the missing name, so cancelling it by text would accept a path the
      // system refuses.
      if (missing) return std::nullopt;
      // At the root ".." stays at the root. The walk may leave the folder for a while, because
      // only the end result is compared.
      if (!current.empty()) current.pop_back();
      continue;
    }
    if (missing) {
      current.push_back(std::move(next));
      continue;
    }
    const std::string folder = d::Absolute(current);
    std::string entry = FindEntryIgnoringCase(folder, next);
    struct stat info {};
    const std::string path = current.empty() ? "/" + entry : folder + "/" + entry;
    // lstat, not stat: a link must be seen as itself so that its target can be walked by the same
    // rules.
    if (entry.empty() || lstat(path.c_str(), &info) != 0) {
      missing = true;
      current.push_back(std::move(next));
      continue;
    }
    if (!S_ISLNK(info.st_mode)) {
      // The spelling on disk is kept, not the one asked for, so that the later open and the
      // comparison with the root match exactly.
      current.push_back(std::move(entry));
      // Nothing can lie below a file: what follows does not exist.
      if (!S_ISDIR(info.st_mode)) missing = true;
      continue;
    }
    // Counted over the whole resolution: the 40th link is still followed and the 41st refused,
    // which ends a link that points to itself.
    if (++links > d::kMaxLinks) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    // The link's own name was never pushed, so a relative target continues from the folder that
    // holds the link.
    if (target[0] == '/') current.clear();
    const std::vector<std::string> spliced = d::SplitNames(target);
    // Put in front, so the target is walked before the names that followed the link.
    pending.insert(pending.begin(), spliced.begin(), spliced.end());
  }
  // The length is checked first so that the loop can index `current`. Whole names are compared,
  // not a text prefix: /data/game2 is not inside /data/game.
  if (current.size() < root.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (current[i] != root[i]) return std::nullopt;
  }
  return d::Join(current, root.size());
}

int ConfinedFolder::Open(std::string_view checked, int flags, mode_t mode) const {
  namespace d = confined_folder_detail;
  std::vector<std::string> names;
  if (!valid() || !d::CheckedNames(checked, names)) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (!d::g_no_openat2.load(std::memory_order_relaxed)) {
    // The folder itself is opened as ".", because an empty path would fail.
    const std::string path = names.empty() ? std::string(".") : d::Join(names, 0);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const long fd = d::OpenAt2(descriptor_, path.c_str(), flags, mode);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced with the walk; the kernel asks to try again.
      if (errno == EAGAIN || errno == EINTR) continue;
      // No openat2 (an old kernel, or a filter that forbids it): walk by single names.
      if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
      d::g_no_openat2.store(true, std::memory_order_relaxed);
      break;
    }
    // The flag is still clear here only when all eight attempts ended in EAGAIN or EINTR; that is
    // a failure, not a reason to walk.
    if (!d::g_no_openat2.load(std::memory_order_relaxed)) return -1;
  }
  return OpenBeneathByWalk(descriptor_, checked, flags, mode);
}

// For "a/b/c.txt" the leaf is "c.txt" and the descriptor is that of "a/b"; for "c.txt" alone it is
// a new descriptor of the folder itself. The caller closes it. The leaf is set even when the open
// then fails.
int ConfinedFolder::OpenParent(std::string_view checked, std::string* leaf) const {
  namespace d = confined_folder_detail;
  std::vector<std::string> names;
  if (!valid() || !d::CheckedNames(checked, names) || names.empty()) {
    errno = EINVAL;
    return -1;
  }
  if (leaf != nullptr) *leaf = names.back();
  names.pop_back();
  return Open(d::Join(names, 0), O_PATH | O_DIRECTORY);
}

// For "a/b/c", a is opened from `folder`, b from a, and c from b with the caller's flags. `folder`
// belongs to the caller and is not closed here.
int OpenBeneathByWalk(int folder, std::string_view checked, int flags, mode_t mode) {
  namespace d = confined_folder_detail;
  std::vector<std::string> names;
  if (!d::CheckedNames(checked, names)) {
    errno = EINVAL;
    return -1;
  }
  flags |= O_CLOEXEC | O_NOFOLLOW;
  if (names.empty()) return openat(folder, ".", flags, mode);
  int at = folder;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next = openat(at, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved at once, since fstat and close may overwrite errno.
    const int failure = errno;
    struct stat info {};
    // A link opened as a path (O_PATH with O_NOFOLLOW) is no folder to go on through.
    const bool folder_reached = next >= 0 && fstat(next, &info) == 0 && S_ISDIR(info.st_mode);
    // The child's descriptor no longer needs its parent, so at most two of the walk's own are open
    // at a time.
    if (at != folder) close(at);
    if (!folder_reached) {
      if (next >= 0) close(next);
      errno = next >= 0 ? ELOOP : failure;
      return -1;
    }
    at = next;
  }
  const int fd = openat(at, names.back().c_str(), flags, mode);
  const int failure = errno;
  if (at != folder) close(at);
  errno = failure;
  return fd;
}

// The previous pointer is kept for the destructor, so scopes on a thread must end in the reverse
// order of their start.
ConfinedFileScope::ConfinedFileScope(const ConfinedFolder& folder) : outer_(confined_folder_detail::t_current) {
  confined_folder_detail::t_current = &folder;
}

ConfinedFileScope::~ConfinedFileScope() { confined_folder_detail::t_current = outer_; }

const ConfinedFolder* CurrentConfinedFolder() { return confined_folder_detail::t_current; }

}  // namespace ZiDiv
