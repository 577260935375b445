/*
 * Finds, reads, writes, copies and moves files, for the most part below one base folder that
 * SetExecutableFolder stores or the working directory supplies. A relative path first passes
 * CheckedGamePath; the text it returns is what CreateGameFolders, WriteWholeGameFile and
 * ListGameFolder expect, and they work from the folder that GameFolder() keeps open. Tree moves
 * and copies go by descriptor and entry name, so a link inside a tree is not followed. Failure
 * comes back as a status, false, 0 or an empty value; WriteTextFile and ConvertChipNumber also
 * report it through the data services.
 */
#include "engine/data/file_helpers.h"

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/data/code_page.h"
#include "engine/data/data_location.h"
#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "media/core/regular_file.h"

namespace engine {
namespace file_helpers_detail {

std::string& ExecutableFolderValue() {
  static std::string folder;
  return folder;
}

// An empty folder would come out as "/", the root, which is why SetExecutableFolder handles empty
// text itself.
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
    // A carriage return already in the text is not looked for: "\r\n" comes out as CR CR LF.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// Writes every byte; false when a write fails.
bool WriteAll(int file, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(file, bytes.data() + done, bytes.size() - done);
    // An interrupted call wrote nothing and is repeated. A result of 0 counts as failure below,
    // since repeating it could loop for ever.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace file_helpers_detail

const std::string& GetExecutableFolderUtf8() {
  std::string& folder = file_helpers_detail::ExecutableFolderValue();
  // Filled on first use and then kept, so a later change of working directory does not move the
  // base. When getcwd fails the base is "./".
  if (folder.empty()) {
    char buffer[4096];
    folder = file_helpers_detail::WithFinalSlash(getcwd(buffer, sizeof buffer) ? buffer : ".");
  }
  return folder;
}

std::string GetExecutableFolderA() { return GetExecutableFolderUtf8(); }

std::u16string GetExecutableFolderW() { return Utf8ToUtf16(GetExecutableFolderUtf8()); }

// Empty text clears the stored folder, and the next request takes the working directory afresh.
void SetExecutableFolder(std::string_view folder) {
  file_helpers_detail::ExecutableFolderValue() =
      folder.empty() ? std::string() : file_helpers_detail::WithFinalSlash(std::string(folder));
}

// On any result but kRead, bytes is left empty.
PlainRead ReadPlainFile(const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint64_t size = 0;
  const int fd = ZiDiv::OpenRegularForRead(AT_FDCWD, path.c_str(), 0, &size);
  if (fd < 0) return PlainRead::kCannotOpen;
  if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    ::close(fd);
    return PlainRead::kFailed;
  }
  bytes.assign(static_cast<size_t>(size), 0);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A file that shrank after its size was taken ends the loop early and counts as failed; bytes
    // added to it meanwhile are not read.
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
  // Through the game folder, following no link: a log that is a link leads nowhere.
  const auto open_log = [] {
    return ZiDiv::KeepRegularFile(
        GameFolder()->Open("Game_ErrorLog.txt", O_WRONLY | O_APPEND | O_CREAT | ZiDiv::kOpenWithoutWaiting, 0666));
  };
  int log = open_log();
  // Remembered because an entry that reaches a log made anew is written, yet the function still
  // returns false.
  const bool at_once = log >= 0;
  if (log < 0) {
    // A log file that cannot be opened (one that may not be written) is made anew once: removed,
    // then opened again; a second failure loses the entry. Anything else in the log's place (a
    // folder, a link, a pipe, a socket) is left as it is.
    std::string leaf;
    const int folder = GameFolder()->OpenParent("Game_ErrorLog.txt", &leaf);
    struct stat info {};
    if (folder >= 0 && ::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        ::unlinkat(folder, leaf.c_str(), 0) == 0) {
      log = open_log();
    }
    if (folder >= 0) ::close(folder);
  }
  if (log < 0) return false;
  // A log already at its bound takes no more: an error that comes back every frame of a long
  // run would otherwise fill the disk.
  struct stat opened {};
  // The size is tested before writing, so the last entry accepted may carry the log past the
  // limit.
  if (::fstat(log, &opened) != 0 || opened.st_size >= static_cast<off_t>(kErrorLogLimit)) {
    ::close(log);
    return false;
  }
  const bool written = file_helpers_detail::WriteAll(log, file_helpers_detail::TextModeBytes(std::string(entry) + "\r\n"));
  return ::close(log) == 0 && written && at_once;
}

}  // namespace engine

namespace engine {
namespace file_helpers_detail {

namespace fs = std::filesystem;

// Judges the text alone, before any file is touched. The ".." test also refuses harmless names
// such as "a..b.txt", and the "./" test refuses "Save./x". Empty text passes.
bool StartsInsideText(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
  // System calls stop at a zero byte, so the name opened would be shorter than the one checked.
  if (path.find('\0') != std::string_view::npos) return false;
  if (path.find("..") != std::string_view::npos) return false;
  if (path.find(':') != std::string_view::npos || path.find('%') != std::string_view::npos) return false;
  if (path.find(".\\") != std::string_view::npos || path.find("./") != std::string_view::npos) return false;
  return true;
}

// `from` must not be empty, because empty text is found at every position and the loop would not
// end. The search resumes behind the inserted text, so a replacement is not itself replaced.
std::string ReplaceEvery(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Only ASCII letters are folded. When neither path can be made canonical both texts are empty and
// compare equal, which makes MoveFolderTree move nothing.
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

// Moves the entries of one open folder into another. Entries are taken by their names in the
// source folder and put by their names in the target folder, never through a link: a link is
// moved as the link it is, and a link in the target's place is replaced, not followed.
bool MoveTreeAt(int source, int destination) {
  // closedir closes the descriptor that fdopendir took over, while source is still needed for the
  // moves below; hence the duplicate.
  const int listed = ::dup(source);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  // The names are gathered before anything moves, since changing a folder while readdir walks it
  // can skip or repeat entries.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    // Leaves out "." and "..", and with them every name that starts with a dot. Such entries stay
    // behind, and their folder then stays too, because it is not empty when its removal is tried.
    if (entry->d_name[0] != '.' && entry->d_name[0] != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    struct stat info {};
    // The first failure stops the move; entries moved before it are not put back.
    if (::fstatat(source, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      ::mkdirat(destination, name.c_str(), 0777);
      // A target folder that exists already is merged into. If the target name is a link or a
      // plain file, opening it as a folder fails and the move stops.
      const int from = ::openat(source, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int to = ::openat(destination, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const bool moved = from >= 0 && to >= 0 && MoveTreeAt(from, to);
      if (from >= 0) ::close(from);
      if (to >= 0) ::close(to);
      if (!moved) return false;
      ::unlinkat(source, name.c_str(), AT_REMOVEDIR);
    } else if (::renameat(source, name.c_str(), destination, name.c_str()) != 0) {
      // Across file systems the bytes are copied; a link is left where it is.
      if (errno != EXDEV || S_ISLNK(info.st_mode) || !CopyFileAt(source, name, destination, name)) return false;
      ::unlinkat(source, name.c_str(), 0);
    }
  }
  return true;
}

}  // namespace file_helpers_detail

// Callers share ownership, so one still using an earlier folder keeps its descriptor open after
// another has been put in the cache.
std::shared_ptr<const ZiDiv::ConfinedFolder> GameFolder() {
  static std::mutex mutex;
  static std::shared_ptr<const ZiDiv::ConfinedFolder> held;
  static std::string held_path;
  std::lock_guard lock(mutex);
  const std::string& path = GetExecutableFolderUtf8();
  struct stat now {}, opened {};
  // Device and inode are compared because the folder may have been deleted and made again under
  // the same path; the held descriptor would then still lead to the old one.
  if (held != nullptr && held->valid() && held_path == path && ::stat(path.c_str(), &now) == 0 &&
      ::fstat(held->descriptor(), &opened) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
    return held;
  }
  held = std::make_shared<const ZiDiv::ConfinedFolder>(path);
  held_path = path;
  return held;
}

std::optional<std::string> CheckedGamePath(std::string_view path) {
  namespace d = file_helpers_detail;
  if (!d::StartsInsideText(path)) return std::nullopt;
  // Separators are unified only after the text check, which looks for both kinds: "Data\x.png" is
  // resolved as "Data/x.png".
  return GameFolder()->Resolve(d::ReplaceEvery(std::string(path), "\\", "/"));
}

bool IsPathInsideGameFolder(std::string_view path) { return CheckedGamePath(path).has_value(); }

// scope_ is built from *folder_, so folder_ has to be initialised first. Its share of ownership
// keeps that folder alive even if GameFolder() replaces its own.
GameFileScope::GameFileScope() : folder_(GameFolder()), scope_(*folder_) {}

namespace file_helpers_detail {

// Creates the folders of a checked path's folder part inside `folder`: each is made where it
// is missing and entered without following a link.
bool CreateFoldersInside(const ZiDiv::ConfinedFolder& folder, std::string_view checked) {
  if (!folder.valid()) return false;
  const size_t slash = checked.rfind('/');
  // What follows the last slash is taken as a file name and not created, so a path without a slash
  // needs no folders.
  if (slash == std::string_view::npos) return true;
  // A duplicate, because each step closes the folder it leaves and the caller's descriptor must
  // stay open.
  int at = ::dup(folder.descriptor());
  for (size_t begin = 0; at >= 0 && begin < slash;) {
    size_t end = checked.find('/', begin);
    // For "a/b/c.txt" the last slash is at 3: the rounds take "a" (0 to 1) and "b" (2 to 3), then
    // begin is 4 and the loop ends.
    if (end == std::string_view::npos || end > slash) end = slash;
    const std::string name(checked.substr(begin, end - begin));
    begin = end + 1;
    if (name.empty()) continue;
    ::mkdirat(at, name.c_str(), 0777);
    // The result of mkdirat is not looked at: a folder that exists is fine, and a real failure
    // shows here as -1, which ends the loop.
    const int next = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    at = next;
  }
  if (at < 0) return false;
  ::close(at);
  return true;
}

}  // namespace file_helpers_detail

bool CopyFileContents(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Only the end of the input counts as success; a read error returns false with part of the
    // bytes already written.
    if (got <= 0) return got == 0;
    if (!file_helpers_detail::WriteAll(to, std::string_view(buffer, static_cast<size_t>(got)))) return false;
  }
}

bool CopyFileAt(int from_folder, const std::string& from_name, int to_folder, const std::string& to_name) {
  // Opened before the target is removed, so a source that is missing or not a regular file does
  // not cost the old target.
  const int from = ZiDiv::OpenRegularForRead(from_folder, from_name.c_str(), O_NOFOLLOW);
  if (from < 0) return false;
  ::unlinkat(to_folder, to_name.c_str(), 0);
  // O_EXCL makes this fail if something has taken the name again since the removal, so only a new
  // file is written.
  const int to = ::openat(to_folder, to_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  bool copied = to >= 0 && CopyFileContents(from, to);
  ::close(from);
  // Some write errors surface only at close. MoveTreeAt deletes its source once this function
  // returns true, so they must count.
  if (to >= 0 && ::close(to) != 0) copied = false;
  return copied;
}

// Give a folder path a final slash: "a/b" makes only "a", "a/b/" makes both.
bool CreateGameFolders(std::string_view checked) {
  return file_helpers_detail::CreateFoldersInside(*GameFolder(), checked);
}

// Opening cuts the old content, so a write that fails midway leaves a short file and not the
// former one.
bool WriteWholeGameFile(std::string_view checked, std::string_view bytes) {
  const int file = ZiDiv::KeepRegularFile(
      GameFolder()->Open(checked, O_WRONLY | O_CREAT | O_TRUNC | ZiDiv::kOpenWithoutWaiting, 0666));
  if (file < 0) return false;
  const bool written = file_helpers_detail::WriteAll(file, bytes);
  // close stands first so that it runs even after a failed write.
  return ::close(file) == 0 && written;
}

bool ListGameFolder(std::string_view checked, std::vector<std::string>& names) {
  names.clear();
  const int file = GameFolder()->Open(checked, O_RDONLY | O_DIRECTORY);
  if (file < 0) return false;
  // From here the stream owns the descriptor and closedir closes it; only a failed fdopendir
  // leaves that to the code below.
  DIR* folder = ::fdopendir(file);
  if (folder == nullptr) {
    ::close(file);
    return false;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Unlike MoveTreeAt, this keeps other names starting with a dot. The order is whatever readdir
    // gives.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return true;
}

// Besides making folders it changes the working directory of the whole process to base. For
// "Pic\a\b.png" it makes Pic/a below base and returns "b.png", a name that is then relative to
// base. Empty text means the change of directory failed or the path ended in a slash.
std::string CreateFoldersForPath(std::string_view path, std::string_view base) {
  namespace d = file_helpers_detail;
  const std::string base_text(base);
  std::string normal = d::ReplaceEvery(std::string(path), "\\", "/");
  // "a/../b" becomes "a//b": the step upwards is dropped, not carried out.
  normal = d::ReplaceEvery(normal, "..", "");
  const size_t slash = normal.rfind('/');
  if (slash != std::string::npos) {
    const ZiDiv::ConfinedFolder folder(base_text);
    // Names that exist are taken in their own case; a folder part that leads out of base makes
    // nothing.
    if (const std::optional<std::string> checked = folder.Resolve(normal.substr(0, slash))) {
      // The slash is added because CreateFoldersInside ignores the part behind the last one;
      // without it the innermost folder would not be made.
      d::CreateFoldersInside(folder, *checked + "/");
    }
  }
  if (::chdir(base_text.c_str()) != 0) return std::string();
  return normal.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Returns 1 when the whole move succeeded and 0 otherwise, possibly with part of the tree moved.
// The emptied source folder itself remains for the caller to remove.
int MoveFolderTree(std::string_view source, std::string_view destination) {
  namespace d = file_helpers_detail;
  if (source.empty() || destination.empty()) return 0;
  const d::fs::path from(source);
  const d::fs::path to(destination);
  if (!d::fs::is_directory(from) || d::SameFolderIgnoringCase(from, to)) return 0;
  std::error_code error;
  d::fs::create_directories(to, error);
  // The two top folders may themselves be reached through links; the rule against following them
  // starts with their entries.
  const int from_folder = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int to_folder = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool moved = from_folder >= 0 && to_folder >= 0 && d::MoveTreeAt(from_folder, to_folder);
  if (from_folder >= 0) ::close(from_folder);
  if (to_folder >= 0) ::close(to_folder);
  return moved ? 1 : 0;
}

// Moves downloaded entries up into the data folder. The work folder is removed afterwards only if
// it is empty, so whatever could not be moved is kept.
void RemoveDownloadWorkFolder() {
  const std::string data_folder = DataFolderPath();
  const std::string work = data_folder + "_NetDownloadData";
  if (!file_helpers_detail::fs::is_directory(work)) return;
  std::string target = data_folder;
  while (target.size() > 1 && (target.back() == '/' || target.back() == '\\')) target.pop_back();
  MoveFolderTree(work, target);
  ::rmdir(work.c_str());
}

// The text goes out byte for byte, without the line-end change the error log gets, and a relative
// name is taken from the working directory.
bool WriteTextFile(std::string_view text, const std::string& file_name) {
  // Never through a link, and never waiting on a pipe or writing into a device: only a regular
  // file (or none yet) under that name is written.
  const int file = ZiDiv::KeepRegularFile(::open(file_name.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC |
                                                     ZiDiv::kOpenWithoutWaiting,
                                                 0666));
  bool ok = file >= 0;
  if (ok) {
    ok = file_helpers_detail::WriteAll(file, text);
    ok = ::close(file) == 0 && ok;
  }
  if (!ok) {
    GetDataServices().MessageBox(
        FillMessage(MessageCatalog::TextUtf8("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                    {file_name}),
        MessageCatalog::TextUtf8("書き込みエラー"), kMessageBoxOk);
  }
  return ok;
}

// The three ranges join without overlap: 0 to 7 stay, -11 to -34 become 8 to 31, and 8 upwards
// becomes 32 upwards. Numbers outside them are reported and give 0, which is also the result for
// chip 0.
int ConvertChipNumber(int editor_chip) {
  // A number whose internal number would pass the int range names no chip.
  if (editor_chip >= 8 && editor_chip <= INT_MAX - 24) return editor_chip + 24;
  if (editor_chip >= 0 && editor_chip <= 7) return editor_chip;
  if (editor_chip <= -11 && editor_chip >= -34) return -3 - editor_chip;
  DataServices& services = GetDataServices();
  services.ReportError(
      MessageCatalog::TextUtf8("チップ番号変換に失敗しました、開発者に連絡してください"),
      FillMessage(MessageCatalog::TextUtf8("変換しようとしたチップ番号 [%d]"), {std::to_string(editor_chip)}),
      services.ErrorLocation());
  return 0;
}

// "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152. A missing entry gives 0.
uint64_t AvailableMemoryFromMeminfo(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  const size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos) return 0;
  uint64_t kilobytes = 0;
  for (size_t i = at + kKey.size(); i < meminfo.size() && meminfo[i] != '\n'; ++i) {
    // Spaces and the unit are passed over, so the digits up to the line end form one number.
    if (meminfo[i] >= '0' && meminfo[i] <= '9') {
      // Up to this bound, ten times the value plus a digit of 9 still fits in 64 bits.
      if (kilobytes > (UINT64_MAX - 9) / 10) return 0;
      kilobytes = kilobytes * 10 + static_cast<uint64_t>(meminfo[i] - '0');
    }
  }
  return kilobytes > UINT64_MAX / 1024 ? UINT64_MAX : kilobytes * 1024;
}

// Read to the end as a stream because files under /proc report a size of 0, on which ReadPlainFile
// would return no bytes. A file that cannot be opened gives empty text and so 0.
uint64_t AvailableMemoryBytes(const std::string& meminfo_path) {
  std::ifstream in(meminfo_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return AvailableMemoryFromMeminfo(text.str());
}

}  // namespace engine
