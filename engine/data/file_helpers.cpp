#include "engine/data/file_helpers.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/data/code_page.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"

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

namespace engine {
namespace file_helpers_detail {

namespace fs = std::filesystem;

bool StartsInsideText(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find(':') != std::string_view::npos || path.find('%') != std::string_view::npos) return false;
  if (path.find(".\\") != std::string_view::npos || path.find("./") != std::string_view::npos) return false;
  return true;
}

// True when child, once normalised with its symbolic links resolved, lies in folder.
bool ResolvesInside(const fs::path& folder, const fs::path& child) {
  std::error_code error;
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error) return false;
  const fs::path resolved = fs::weakly_canonical(child, error);
  if (error) return false;
  auto r = root.begin();
  auto c = resolved.begin();
  for (; r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // the empty element after a final "/"
    if (c == resolved.end() || *r != *c) return false;
  }
  return true;
}

std::string ReplaceEvery(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool SameFolderIgnoringCase(const fs::path& a, const fs::path& b) {
  std::error_code error;
  std::string x = fs::weakly_canonical(a, error).string();
  std::string y = fs::weakly_canonical(b, error).string();
  auto lower = [](std::string& s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  };
  lower(x);
  lower(y);
  while (x.size() > 1 && x.back() == '/') x.pop_back();
  while (y.size() > 1 && y.back() == '/') y.pop_back();
  return x == y;
}

bool MoveTree(const fs::path& source, const fs::path& destination) {
  std::error_code error;
  fs::create_directories(destination, error);
  if (!fs::is_directory(destination)) return false;
  fs::directory_iterator entries(source, error);
  if (error) return false;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    const fs::path target = destination / name;
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      if (!MoveTree(entry.path(), target)) return false;
      fs::remove(entry.path(), error);
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
      if (error) return false;
      fs::remove(entry.path(), error);
    }
  }
  return true;
}

}  // namespace file_helpers_detail

bool IsPathInsideGameFolder(std::string_view path) {
  namespace d = file_helpers_detail;
  if (!d::StartsInsideText(path)) return false;
  const std::string slashed = d::ReplaceEvery(std::string(path), "\\", "/");
  const d::fs::path folder(GetExecutableFolderUtf8());
  return d::ResolvesInside(folder, folder / slashed);
}

std::string CreateFoldersForPath(std::string_view path, std::string_view base) {
  namespace d = file_helpers_detail;
  const std::string base_text(base);
  if (::chdir(base_text.c_str()) != 0) return std::string();
  std::string normal = d::ReplaceEvery(std::string(path), "\\", "/");
  normal = d::ReplaceEvery(normal, "..", "");
  std::string running = d::ReplaceEvery(base_text, "//", "/");
  if (!running.empty() && running.back() != '/') running.push_back('/');
  size_t begin = 0;
  for (size_t slash; (slash = normal.find('/', begin)) != std::string::npos; begin = slash + 1) {
    running += normal.substr(begin, slash - begin) + "/";
    std::error_code error;
    d::fs::create_directory(running, error);
    if (::chdir(running.c_str()) != 0) break;
  }
  if (::chdir(base_text.c_str()) != 0) return std::string();
  return normal.substr(normal.rfind('/') == std::string::npos ? 0 : normal.rfind('/') + 1);
}

int MoveFolderTree(std::string_view source, std::string_view destination) {
  namespace d = file_helpers_detail;
  if (source.empty() || destination.empty()) return 0;
  const d::fs::path from(source);
  const d::fs::path to(destination);
  if (!d::fs::is_directory(from) || d::SameFolderIgnoringCase(from, to)) return 0;
  return d::MoveTree(from, to) ? 1 : 0;
}

void RemoveDownloadWorkFolder() {
  const std::string data_folder = DataFolderPath();
  const std::string work = data_folder + "_NetDownloadData";
  if (!file_helpers_detail::fs::is_directory(work)) return;
  std::string target = data_folder;
  while (target.size() > 1 && (target.back() == '/' || target.back() == '\\')) target.pop_back();
  MoveFolderTree(work, target);
  ::rmdir(work.c_str());
}

bool WriteTextFile(std::string_view text, const std::string& file_name) {
  std::FILE* file = std::fopen(file_name.c_str(), "wb");
  bool ok = file != nullptr;
  if (ok) {
    ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
  }
  if (!ok) {
    GetDataServices().MessageBox(
        FillMessage(MessageCatalog::TextUtf8("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                    {file_name}),
        MessageCatalog::TextUtf8("書き込みエラー"), kMessageBoxOk);
  }
  return ok;
}

int ConvertChipNumber(int editor_chip) {
  if (editor_chip >= 8) return editor_chip + 24;
  if (editor_chip >= 0) return editor_chip;
  if (editor_chip <= -11 && editor_chip >= -34) return -3 - editor_chip;
  DataServices& services = GetDataServices();
  services.ReportError(
      MessageCatalog::TextUtf8("チップ番号変換に失敗しました、開発者に連絡してください"),
      FillMessage(MessageCatalog::TextUtf8("変換しようとしたチップ番号 [%d]"), {std::to_string(editor_chip)}),
      services.ErrorLocation());
  return 0;
}

uint64_t AvailableMemoryFromMeminfo(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  const size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos) return 0;
  uint64_t kilobytes = 0;
  for (size_t i = at + kKey.size(); i < meminfo.size() && meminfo[i] != '\n'; ++i) {
    if (meminfo[i] >= '0' && meminfo[i] <= '9') {
      if (kilobytes > (UINT64_MAX - 9) / 10) return 0;
      kilobytes = kilobytes * 10 + static_cast<uint64_t>(meminfo[i] - '0');
    }
  }
  return kilobytes > UINT64_MAX / 1024 ? UINT64_MAX : kilobytes * 1024;
}

uint64_t AvailableMemoryBytes(const std::string& meminfo_path) {
  std::ifstream in(meminfo_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return AvailableMemoryFromMeminfo(text.str());
}

}  // namespace engine
