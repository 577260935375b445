#include "engine/data/data_location.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/data/data_records.h"
#include "engine/data/file_helpers.h"
#include "engine/data/runtime_random.h"
#include "media/core/regular_file.h"
#include "media/file/path_case.h"

namespace engine {
namespace data_location_detail {

// Names in the game folder are found whatever their case.
bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(ZiDiv::ResolvePathCase(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(ZiDiv::ResolvePathCase(path).c_str(), &info) == 0;
}

// The first kDescriptorSize bytes of the descriptor, all it holds: a longer file (another file
// under a candidate's name, of any size) is read in the same short time and room. False when it
// cannot be opened or read.
bool ReadDescriptorHead(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const int fd = ZiDiv::OpenRegularForRead(AT_FDCWD, path.c_str());
  if (fd < 0) return false;
  bytes.resize(kDescriptorSize);
  size_t done = 0;
  bool failed = false;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return !failed;
}

// The key of a descriptor image, or false when the image is no valid descriptor.
bool ReadDescriptor(std::vector<uint8_t>& bytes, std::string& key, int& extension_index) {
  if (bytes.size() < static_cast<size_t>(kDescriptorSize)) return false;
  RuntimeRandom& random = MainRuntimeRandom();
  random.Seed(bytes[4]);
  for (int i = 20; i <= kDescriptorSize - 2; ++i) bytes[i] ^= static_cast<uint8_t>(random.Draw() >> 12);
  const int length = bytes[19];
  if (length > kMaxDescriptorKeyLength) return false;
  key.clear();
  if (length > 0) {
    const int step = 22705 / length;
    for (int k = 0; k < length; ++k) key.push_back(static_cast<char>(bytes[30 + k * step]));
  }
  extension_index = bytes[2];
  if (bytes[kDescriptorSize - 1] != kDescriptorCheck) return false;
  return extension_index < static_cast<int>(std::size(kDescriptorExtensions));
}

}  // namespace data_location_detail

const std::string& DataRoot() { return *BoundDataRecords().data_root; }

void SetDataRoot(std::string_view root) { *BoundDataRecords().data_root = root; }

std::string& ArchiveExtension() { return *BoundDataRecords().archive_extension; }

std::string DataFolderPath() { return GetExecutableFolderUtf8() + DataRoot(); }

std::string LocateGameData(int mode, std::string& extension) {
  std::string folder;
  if (mode == -1) {
    folder = GetExecutableFolderUtf8();
  } else if (mode == 0) {
    const std::string& root = DataRoot();
    folder = GetExecutableFolderUtf8() + root.substr(0, root.empty() ? 0 : root.size() - 1) + "/";
  } else {
    return std::string();
  }
  std::string found;
  for (const char* name : kDescriptorNames) {
    for (const char* candidate : kDescriptorExtensions) {
      const std::string path = folder + name + candidate;
      if (data_location_detail::IsFile(path)) {
        found = ZiDiv::ResolvePathCase(path);
        break;
      }
    }
    if (!found.empty()) break;
  }
  if (found.empty()) return std::string();

  std::vector<uint8_t> bytes;
  if (!data_location_detail::ReadDescriptorHead(found, bytes)) return std::string();
  std::string key;
  int extension_index = 0;
  if (!data_location_detail::ReadDescriptor(bytes, key, extension_index)) return std::string();
  extension = kDescriptorExtensions[extension_index];
  return key;
}

int ProbeDataArchive(const std::string& path) {
  int fd = ZiDiv::OpenRegularForRead(AT_FDCWD, ZiDiv::ResolvePathCase(path).c_str());
  if (fd < 0) {
    // The extension is cut at the last "." of the file name; a "." in a folder name before
    // it is no extension.
    size_t dot = path.rfind('.');
    const size_t separator = path.find_last_of("/\\");
    if (dot != std::string::npos && separator != std::string::npos && dot < separator) dot = std::string::npos;
    return data_location_detail::Exists(path.substr(0, dot)) ? 0 : -1;
  }
  uint8_t head[64] = {};
  size_t done = 0;
  while (done < sizeof head) {
    ssize_t got = ::read(fd, head + done, sizeof head - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  // A file too short for the header is no archive.
  if (done < sizeof head) return -2;
  const unsigned magic = head[0] | head[1] << 8;
  const unsigned version = head[2] | head[3] << 8;
  const unsigned flags_high = head[46] | head[47] << 8;
  if (magic != 0x5844) return -2;
  if (version != 8) return 9;
  if (flags_high == 0) return 10;
  if (flags_high == 300) return 11;
  return -3;
}

}  // namespace engine
