#include "engine/data/file_helpers.h"

#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/data/code_page.h"

namespace engine {
namespace file_helpers_detail {

std::string& ExecutableFolderValue() {
  static std::string folder;
  return folder;
}

std::string WithFinalSlash(std::string folder) {
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

// Text written as a Windows text-mode stream writes it: each line feed as CR LF.
std::string TextModeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace file_helpers_detail

const std::string& GetExecutableFolderUtf8() {
  std::string& folder = file_helpers_detail::ExecutableFolderValue();
  if (folder.empty()) {
    char buffer[4096];
    folder = file_helpers_detail::WithFinalSlash(getcwd(buffer, sizeof buffer) ? buffer : ".");
  }
  return folder;
}

std::string GetExecutableFolderA() { return GetExecutableFolderUtf8(); }

std::u16string GetExecutableFolderW() { return Utf8ToUtf16(GetExecutableFolderUtf8()); }

void SetExecutableFolder(std::string_view folder) {
  file_helpers_detail::ExecutableFolderValue() =
      folder.empty() ? std::string() : file_helpers_detail::WithFinalSlash(std::string(folder));
}

PlainRead ReadPlainFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PlainRead::kCannotOpen;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return PlainRead::kCannotOpen;
  }
  if (info.st_size < 0 || info.st_size > std::numeric_limits<int32_t>::max()) {
    ::close(fd);
    return PlainRead::kFailed;
  }
  bytes.assign(static_cast<size_t>(info.st_size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (done != bytes.size()) {
    bytes.clear();
    return PlainRead::kFailed;
  }
  return PlainRead::kRead;
}

bool AppendErrorLog(std::string_view entry) {
  std::string path = GetExecutableFolderUtf8() + "Game_ErrorLog.txt";
  std::FILE* log = std::fopen(path.c_str(), "ab");
  if (log == nullptr) return false;
  std::string bytes = file_helpers_detail::TextModeBytes(std::string(entry) + "\r\n");
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), log) == bytes.size();
  ok = std::fclose(log) == 0 && ok;
  return ok;
}

}  // namespace engine
