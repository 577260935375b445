// Write-only files for the image and sound writers, deletion, and temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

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
  std::string name = d::TemporaryFolder() + "tmpXXXXXX";
  int file = mkstemp(name.data());
  if (file < 0) return nullptr;
  if (extension != nullptr) {
    std::string suffix = file_core::WideToUtf8(extension);
    // The extension must not lead the name out of the temporary folder.
    if (suffix.find_first_of("/\\") != std::string::npos) {
      close(file);
      unlink(name.c_str());
      return nullptr;
    }
    std::string placeholder = name;
    name += "." + suffix;
    unlink(name.c_str());
    int created = d::CreateNew(name);
    // The name taken by the placeholder is free again once the real file exists.
    close(file);
    unlink(placeholder.c_str());
    file = created;
    if (file < 0) return nullptr;
  }
  std::u16string wide = file_core::Utf8ToWide(name.c_str());
  if (path != nullptr) {
    // A cut name would name another file: refuse instead.
    if ((wide.size() + 1) * sizeof(char16_t) > path_size) {
      close(file);
      unlink(name.c_str());
      return nullptr;
    }
    wide.copy(path, wide.size());
    path[wide.size()] = 0;
  }
  return d::Wrap(file);
}

}  // namespace ZiDiv
