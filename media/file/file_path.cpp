/*
 * Turns relative, rooted, drive and network paths into full ones, and cuts paths into folder,
 * name, base and extension, without checking that anything exists. A full path is made in two
 * steps: the root is chosen from the path or the current directory, then the remaining names are
 * applied to it one by one. The narrow form converts its text, runs the wide form and converts the
 * result back. Wide results leave through one bounded copy that ends them with a zero, and a cut
 * is not reported to the caller.
 */
#include "media/file/file_path.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "media/file/file_core.h"
#include "media/file/stream_functions.h"

namespace ZiDiv::file_path_detail {

inline bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

inline bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

inline bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Length of the drive run ("C" of "C:"), or 0 when the path does not begin with one.
std::size_t DriveLength(std::u16string_view path) {
  // The run may be longer than one letter: "Save1:" gives 5, while "my_dir:" gives 0 because "_"
  // ends the run before the colon.
  std::size_t i = 0;
  while (i < path.size() && (IsAsciiAlnum(path[i]) || IsSurrogate(path[i]))) ++i;
  return (i > 0 && i < path.size() && path[i] == u':') ? i : 0;
}

// Copies `text` into a destination of `size` bytes, cut to fit, never leaving half of a
// surrogate pair at the cut.
void CopyCut(std::u16string_view text, char16_t* destination, std::size_t size) {
  // Sizes are bytes but the cut counts units, one of them kept for the terminator: 7 bytes hold 2
  // units and the zero. A destination too small for the zero is left untouched.
  if (destination == nullptr || size < sizeof(char16_t)) return;
  const std::size_t units = file_core::WideCutLength(std::u16string(text), size / sizeof(char16_t) - 1);
  text.copy(destination, units);
  destination[units] = 0;
}

// Serves for one Build only: the result is moved out, and the root state is not set back. The
// current directory is held as a view, so its text must outlive the builder.
class FullPathBuilder {
 public:
  explicit FullPathBuilder(std::u16string_view current) : current_(current) {}

  // With "C:\game\data" as current directory, "..\img/a.png" starts from that folder, ".." leaves
  // "C:\game", and the two names give "C:\game\img\a.png".
  std::u16string Build(std::u16string_view path) {
    std::u16string_view rest = StartRoot(path);
    std::size_t begin = 0;
    // The index runs one past the last character so that the end of the text closes the last name
    // just as a separator closes the others.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
      if (i < rest.size() && !IsSeparator(rest[i])) continue;
      std::u16string_view name = rest.substr(begin, i - begin);
      // A trailing separator leaves an empty last name, so "img/" and "img" give the same result.
      if (i == rest.size()) {
        // The last name is taken as it stands, "." and ".." included.
        if (!name.empty()) Append(name);
      } else if (name == u"..") {
        RemoveLastName();
      } else if (!name.empty() && name != u".") {
        Append(name);
      }
      begin = i + 1;
    }
    return std::move(result_);
  }

 private:
  // Phase 1: the root of the result; returns the part of the path the names come from.
  std::u16string_view StartRoot(std::u16string_view path) {
    // Two equal separators begin a network path; below the POSIX root "//" is the root itself.
    const bool posix = !current_.empty() && current_[0] == u'/';
    // Under a POSIX current directory "//x" falls through to the rooted case, where the empty name
    // between the slashes is skipped, giving "/x". Two backslashes begin a network path under
    // either kind of root.
    if (path.size() >= 2 && IsSeparator(path[0]) && path[1] == path[0] && (path[0] == u'\\' || !posix)) {
      // Only one backslash is stored here; the first Append adds the second because
      // `network_first_` is set, so "\\server" comes out with both.
      result_ = u"\\";
      network_first_ = true;
      return path.substr(2);
    }
    if (std::size_t drive = DriveLength(path); drive > 0) {
      result_ = path.substr(0, drive + 1);
      std::u16string_view rest = path.substr(drive + 1);
      // The separator is dropped because Append puts one after the colon: "D:x" and "D:\x" both
      // become "D:\x".
      if (!rest.empty() && IsSeparator(rest[0])) rest.remove_prefix(1);
      return rest;
    }
    if (!path.empty() && IsSeparator(path[0])) {
      if (!current_.empty() && current_[0] == u'/') {
        result_ = u"/";
        keep_ = 1;
      } else {
        // A rooted path without a drive takes the current one: "\img" under "C:\game" becomes
        // "C:\img".
        result_ = current_.substr(0, 2);
      }
      return path.substr(1);
    }
    result_ = current_;
    // With a trailing separator left on, a following ".." would remove just that separator and not
    // the folder's name. A lone "/" must stay, as it is the root.
    if (result_.size() > 1 && IsSeparator(result_.back())) result_.pop_back();
    if (!result_.empty() && result_[0] == u'/') keep_ = 1;
    return path;
  }

  char16_t Separator() const { return (!result_.empty() && result_[0] == u'/') ? u'/' : u'\\'; }

  void Append(std::u16string_view name) {
    if (!result_.empty() && (network_first_ || !IsSeparator(result_.back()))) {
      result_.push_back(Separator());
    }
    network_first_ = false;
    result_.append(name);
  }

  // Removes the last name; a drive's ":" and the POSIX root stay.
  void RemoveLastName() {
    while (!result_.empty()) {
      char16_t c = result_.back();
      if (c == u':') break;
      if (IsSeparator(c)) {
        // For "/a" the name goes but the slash stays, since the size is then equal to `keep_`. For
        // "C:\a" the backslash goes too, leaving "C:".
        if (result_.size() > keep_) result_.pop_back();
        break;
      }
      result_.pop_back();
    }
  }

  std::u16string_view current_;
  std::u16string result_;
  std::size_t keep_ = 0;  // characters at the start that ".." never removes
  bool network_first_ = false;
};

inline constexpr std::size_t kCurrentDirectoryBytes = 3072;
inline constexpr std::size_t kNameUnits = 255;
inline constexpr std::size_t kExtensionPartUnits = 127;

// Index just after the last "\", "/" or ":", or 0.
std::size_t NameStart(std::u16string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || path[i] == u':') start = i + 1;
  }
  return start;
}

}  // namespace ZiDiv::file_path_detail

namespace ZiDiv {

int ConvertFullPathW(const char16_t* path, char16_t* destination, std::size_t destination_size,
                     const char16_t* current_directory) {
  using namespace file_path_detail;
  char16_t current[kCurrentDirectoryBytes / sizeof(char16_t)] = {};
  if (current_directory == nullptr) {
    CallStreamGetDirectory(current, sizeof current);
    // Guarantees an end to the text, however much the call wrote, before a view measures it.
    current[std::size(current) - 1] = 0;
    current_directory = current;
  }
  std::u16string_view cwd(current_directory);
  if (path == nullptr) {
    CopyCut(cwd, destination, destination_size);
    return 0;
  }
  // Build finishes its own string before the copy starts, so `destination` may be the same buffer
  // as `path`.
  CopyCut(FullPathBuilder(cwd).Build(path), destination, destination_size);
  return 0;
}

int ConvertFullPathNarrow(const char* path, char* destination, std::size_t destination_size,
                          const char* current_directory) {
  std::u16string wide_path;
  std::u16string wide_current;
  if (path != nullptr) wide_path = file_core::NarrowToWideString(path);
  if (current_directory != nullptr) wide_current = file_core::NarrowToWideString(current_directory);
  // The spare 4096 units leave room for a current directory fetched by the wide form, at most 1535
  // units, and for added separators.
  std::u16string full(wide_path.size() + wide_current.size() + 4096, u'\0');
  // Null is passed on as null, not as empty text, because the wide form gives it a meaning of its
  // own for both arguments.
  ConvertFullPathW(path != nullptr ? wide_path.c_str() : nullptr, full.data(),
                   full.size() * sizeof(char16_t),
                   current_directory != nullptr ? wide_current.c_str() : nullptr);
  if (destination == nullptr || destination_size == 0) return 0;
  std::string narrow = file_core::WideToNarrowString(full.c_str());
  const std::size_t units = file_core::NarrowCutLength(narrow, destination_size - 1);
  narrow.copy(destination, units);
  destination[units] = 0;
  return 0;
}

int SplitFilePathW(const char16_t* path, char16_t* name, std::size_t name_size, char16_t* folder,
                   std::size_t folder_size) {
  using namespace file_path_detail;
  std::u16string_view text(path);
  // "C:\img\a.png" has its name at 7, so the folder is "C:\img" without the separator. With no
  // separator or colon the start is 0 and the folder is empty. Both parts are views into `path`,
  // which must not be null.
  std::size_t start = NameStart(text);
  CopyCut(text.substr(start), name, name_size);
  CopyCut(start > 0 ? text.substr(0, start - 1) : std::u16string_view(), folder, folder_size);
  return 0;
}

int SplitFileExtensionW(const char16_t* path, char16_t* base, std::size_t base_size,
                        char16_t* extension, std::size_t extension_size) {
  using namespace file_path_detail;
  std::u16string_view text(path);
  std::u16string_view name = text.substr(NameStart(text));
  // The cut comes before the search for the dot, so a dot after the first 255 units does not
  // count.
  name = name.substr(0, kNameUnits);
  // The last dot decides: "a.tar.gz" gives "a.tar" and "gz", and ".cfg" gives an empty base and
  // "cfg".
  std::size_t dot = name.rfind(u'.');
  std::u16string_view stem = dot == std::u16string_view::npos ? name : name.substr(0, dot);
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot + 1);
  CopyCut(stem.substr(0, kExtensionPartUnits), base, base_size);
  CopyCut(ext.substr(0, kExtensionPartUnits), extension, extension_size);
  return 0;
}

}  // namespace ZiDiv
