// Write-only files for the image and sound writers, deletion, and temporary files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/file/confined_folder.h"
#include "media/file/file_core.h"
#include "media/file/path_case.h"
#include "media/file/plain_stream.h"

namespace ZiDiv {

struct WriteOnlyFile {
  int file;
};

}  // namespace ZiDiv

namespace ZiDiv::write_only_file_detail {

WriteFileHandle Wrap(int file) {
  if (file < 0) return nullptr;
  auto* record = static_cast<WriteOnlyFile*>(file_core::AllocZeroed(sizeof(WriteOnlyFile), __FILE__, __LINE__));
  if (record == nullptr) {
    close(file);
    return nullptr;
  }
  record->file = file;
  return record;
}

int CreateNew(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Inside a confined scope: the folder that holds the file the path names, opened beneath the
// scope's folder, and the file's name there; -1 when the path leads out of the folder.
int ConfinedParent(const ConfinedFolder& root, const char16_t* path, std::string* leaf) {
  const std::optional<std::string> checked = root.Resolve(GamePathToUtf8(path));
  if (!checked || checked->empty()) return -1;
  return root.OpenParent(*checked, leaf);
}

// Replaces the named file with a new empty one inside the confined scope's folder; a link in
// its place is removed, never followed.
int ReplaceConfined(const ConfinedFolder& root, const char16_t* path) {
  std::string leaf;
  const int parent = ConfinedParent(root, path, &leaf);
  if (parent < 0) return -1;
  unlinkat(parent, leaf.c_str(), 0);
  const int file = openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  close(parent);
  return file;
}

// The temporary folder with a trailing "/", as a full path.
std::string TemporaryFolder() {
  const char* variable = std::getenv("TMPDIR");
  std::string folder = (variable != nullptr && variable[0] != 0) ? variable : "/tmp";
  if (folder[0] != '/') {
    if (char* current = getcwd(nullptr, 0)) {
      folder = std::string(current) + "/" + folder;
      std::free(current);
    }
  }
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

constexpr int kTemporaryNameTries = 16;

// The temporary files this process made and has not deleted: each name with the identity of
// the file made under it, so that a delete by name removes that file and nothing else.
struct TemporaryFile {
  std::string name;
  dev_t device;
  ino_t inode;
};

std::mutex& TemporaryFilesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TemporaryFile>& TemporaryFiles() {
  static std::vector<TemporaryFile> files;
  return files;
}

// The same names again, for RemoveTemporaryFilesNow, which a signal handler calls: fixed slots
// of plain bytes that it walks without a lock or an allocation. A slot is claimed (free to
// writing), filled and made live by the remembering thread; the handler takes a live one for
// itself (live to removing) before it reads the name, and a forget frees only a slot still live,
// so the handler never reads a name while it is written. Slots change only under the list's lock.
// A name too long for a slot, or one past the slots, is removed only by the normal ways.
struct SignalSafeName {
  std::atomic<int> state{0};
  dev_t device = 0;
  ino_t inode = 0;
  char name[480] = {};
};
enum SlotState : int { kSlotFree = 0, kSlotWriting = 1, kSlotLive = 2, kSlotRemoving = 3 };
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");
SignalSafeName g_signal_safe_names[64];

void RecordForSignals(const std::string& name, dev_t device, ino_t inode) {
  if (name.size() >= sizeof SignalSafeName::name) return;
  for (SignalSafeName& slot : g_signal_safe_names) {
    int expected = kSlotFree;
    if (!slot.state.compare_exchange_strong(expected, kSlotWriting)) continue;
    slot.device = device;
    slot.inode = inode;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(kSlotLive, std::memory_order_release);
    return;
  }
}

// Frees the first live slot `matches` accepts.
template <typename Match>
void ForgetForSignals(Match matches) {
  for (SignalSafeName& slot : g_signal_safe_names) {
    if (slot.state.load(std::memory_order_acquire) != kSlotLive || !matches(slot)) continue;
    int expected = kSlotLive;
    slot.state.compare_exchange_strong(expected, kSlotFree);
    return;
  }
}

void RememberTemporaryFile(const std::string& name, int file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return;
  const std::lock_guard<std::mutex> hold(TemporaryFilesLock());
  TemporaryFiles().push_back({name, info.st_dev, info.st_ino});
  RecordForSignals(name, info.st_dev, info.st_ino);
}

// True when `name` is a temporary file this process made and the file there is still the one it
// made (a link or another file put in its place is not); the name is forgotten either way.
bool ForgetTemporaryFile(const std::string& name) {
  const std::lock_guard<std::mutex> hold(TemporaryFilesLock());
  ForgetForSignals([&name](const SignalSafeName& slot) { return name == slot.name; });
  std::vector<TemporaryFile>& files = TemporaryFiles();
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it->name != name) continue;
    struct stat info {};
    const bool same = lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == it->device &&
                      info.st_ino == it->inode;
    files.erase(it);
    return same;
  }
  return false;
}

}  // namespace ZiDiv::write_only_file_detail

namespace ZiDiv {

WriteFileHandle OpenWriteOnlyFile(const char16_t* path) {
  if (path == nullptr) return nullptr;
  if (const ConfinedFolder* root = CurrentConfinedFolder()) {
    return write_only_file_detail::Wrap(write_only_file_detail::ReplaceConfined(*root, path));
  }
  std::string resolved = ResolvePathCase(GamePathToUtf8(path));
  unlink(resolved.c_str());
  return write_only_file_detail::Wrap(write_only_file_detail::CreateNew(resolved));
}

int SeekWriteOnlyFile(WriteFileHandle file, std::int64_t offset, int, int origin) {
  if (file == nullptr) return -1;
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  return lseek(file->file, static_cast<off_t>(offset), whence) == static_cast<off_t>(-1) ? -1 : 0;
}

int WriteToWriteOnlyFile(WriteFileHandle file, const void* data, std::size_t size, std::size_t* written) {
  std::size_t total = 0;
  bool failed = file == nullptr;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (!failed && total < size) {
    ssize_t put = write(file->file, bytes + total, size - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed = true;
      break;
    }
    total += static_cast<std::size_t>(put);
  }
  if (written != nullptr) *written = total;
  return failed ? -1 : 0;
}

int CloseWriteOnlyFile(WriteFileHandle file) {
  if (file == nullptr) return 0;
  int result = close(file->file) == 0 ? 1 : 0;
  file_core::Free(file);
  return result;
}

int DeleteFileByName(const char16_t* path) {
  if (path == nullptr) return -1;
  if (const ConfinedFolder* root = CurrentConfinedFolder()) {
    std::string leaf;
    const int parent = write_only_file_detail::ConfinedParent(*root, path, &leaf);
    if (parent < 0) return -1;
    const int result = unlinkat(parent, leaf.c_str(), 0) == 0 ? 0 : -1;
    close(parent);
    return result;
  }
  return unlink(ResolvePathCase(GamePathToUtf8(path)).c_str()) == 0 ? 0 : -1;
}

WriteFileHandle MakeTemporaryFile(char16_t* path, std::size_t path_size, const char16_t* extension) {
  namespace d = write_only_file_detail;
  std::string suffix;
  if (extension != nullptr) {
    suffix = "." + file_core::WideToUtf8(extension);
    // The extension must not lead the name out of the temporary folder.
    if (suffix.find_first_of("/\\") != std::string::npos) return nullptr;
  }
  const std::string folder = d::TemporaryFolder();
  for (int attempt = 0; attempt < d::kTemporaryNameTries; ++attempt) {
    std::string name = folder + "tmpXXXXXX";
    const int placeholder = mkstemp(name.data());
    if (placeholder < 0) return nullptr;
    int file = placeholder;
    if (!suffix.empty()) {
      // The placeholder holds the name without the extension while the real file is made
      // beside it, new: a file of that name that is not ours is left alone and another name
      // is tried.
      const std::string placeholder_name = name;
      name += suffix;
      file = d::CreateNew(name);
      const int failure = errno;
      close(placeholder);
      unlink(placeholder_name.c_str());
      if (file < 0) {
        if (failure == EEXIST) continue;
        return nullptr;
      }
    }
    const std::u16string wide = file_core::Utf8ToWide(name.c_str());
    // A cut name would name another file: refuse instead.
    if (path != nullptr && (wide.size() + 1) * sizeof(char16_t) > path_size) {
      close(file);
      unlink(name.c_str());
      return nullptr;
    }
    WriteFileHandle handle = d::Wrap(file);
    if (handle == nullptr) {
      unlink(name.c_str());
      return nullptr;
    }
    d::RememberTemporaryFile(name, handle->file);
    if (path != nullptr) {
      wide.copy(path, wide.size());
      path[wide.size()] = 0;
    }
    return handle;
  }
  return nullptr;
}

int DeleteTemporaryFile(const char16_t* path) {
  if (path == nullptr) return -1;
  std::string name = file_core::WideToUtf8(path);
  for (char& c : name) c = c == '\\' ? '/' : c;
  return write_only_file_detail::ForgetTemporaryFile(name) ? (unlink(name.c_str()) == 0 ? 0 : -1) : -1;
}

void RememberPassingFile(int file) {
  namespace d = write_only_file_detail;
  struct stat info {};
  if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return;
  // The whole name, whatever folder the file was opened in.
  char name[sizeof d::SignalSafeName::name];
  const std::string link = "/proc/self/fd/" + std::to_string(file);
  const ssize_t length = readlink(link.c_str(), name, sizeof name);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof name || name[0] != '/') return;
  const std::lock_guard<std::mutex> hold(d::TemporaryFilesLock());
  d::RecordForSignals(std::string(name, static_cast<size_t>(length)), info.st_dev, info.st_ino);
}

void ForgetPassingFile(dev_t device, ino_t inode) {
  const std::lock_guard<std::mutex> hold(write_only_file_detail::TemporaryFilesLock());
  write_only_file_detail::ForgetForSignals([device, inode](const write_only_file_detail::SignalSafeName& slot) {
    return slot.device == device && slot.inode == inode;
  });
}

void RemoveTemporaryFilesNow() {
  for (write_only_file_detail::SignalSafeName& slot : write_only_file_detail::g_signal_safe_names) {
    int expected = write_only_file_detail::kSlotLive;
    if (!slot.state.compare_exchange_strong(expected, write_only_file_detail::kSlotRemoving)) continue;
    struct stat info;
    if (lstat(slot.name, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == slot.device && info.st_ino == slot.inode) {
      unlink(slot.name);
    }
  }
}

}  // namespace ZiDiv
