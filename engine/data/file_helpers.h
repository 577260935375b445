#pragma once
// Path and file helpers: the game folder, paths named by event commands, folder creation and
// moves, the error log, text files and the editor's chip numbers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/file/confined_folder.h"

namespace engine {

// The folder where the program sits: the game folder, with "/" separators and a final "/".
// On Linux it is the current folder unless start-up or a test sets it.
const std::string& GetExecutableFolderUtf8();
std::string GetExecutableFolderA();
std::u16string GetExecutableFolderW();
void SetExecutableFolder(std::string_view folder);

// Reads a whole plain file with the platform's own calls (used before the media layer runs).
// False when it is no readable regular file, larger than 2 GiB, or the read comes up short.
enum class PlainRead { kRead, kCannotOpen, kFailed };
PlainRead ReadPlainFile(const std::string& path, std::vector<uint8_t>& bytes);

// Appends one entry to "Game_ErrorLog.txt" in the game folder, every line feed written as
// carriage return and line feed, then a final "\r\n". True when the log could be opened for
// appending at once. A log file that cannot be (one that may not be written) is removed, made
// anew and given the entry, and the result is false; anything else in the log's place is left
// as it is and the entry is lost. A log that has reached kErrorLogLimit bytes takes no more
// entries (false): the run's first reports stay, and the disk does not fill.
inline constexpr size_t kErrorLogLimit = 16 * 1024 * 1024;
bool AppendErrorLog(std::string_view entry);

// The game folder, opened: the one place that decides whether a name that a game gives (its
// events, its data) may be used, and through which such a name is opened. Opened again when
// the program folder changes or another folder has taken its path.
std::shared_ptr<const ZiDiv::ConfinedFolder> GameFolder();

// The path of a name that a game gives, once the name is final (control codes removed, codes
// expanded, the code page converted): relative to the game folder, found on disk whatever its
// case and with every symbolic link followed (see ConfinedFolder::Resolve). Nothing when it may
// not be used: a leading "/" or "\\", "..", ":", "%", "." before a separator, a zero byte, or a
// path that leads out of the game folder. "\\" separates names as "/" does. Open the result
// only through GameFolder(), which follows no link on the way.
std::optional<std::string> CheckedGamePath(std::string_view path);

// Whether CheckedGamePath accepts the path.
bool IsPathInsideGameFolder(std::string_view path);

// While an object of this class lives, every plain file that the media layer opens, creates,
// deletes or searches on this thread must lie inside the game folder: a game's own names are
// read and written through the media layer this way.
class GameFileScope {
 public:
  GameFileScope();
  GameFileScope(const GameFileScope&) = delete;
  GameFileScope& operator=(const GameFileScope&) = delete;

 private:
  std::shared_ptr<const ZiDiv::ConfinedFolder> folder_;
  ZiDiv::ConfinedFileScope scope_;
};

// Creates every folder of a checked path's folder part inside the game folder, through no
// link. False when one cannot be made.
bool CreateGameFolders(std::string_view checked);

// Writes the bytes as the whole content of the file at a checked path, creating it or
// replacing what it held. False when it cannot be opened or written.
bool WriteWholeGameFile(std::string_view checked, std::string_view bytes);

// The names in the folder at a checked path, as the system lists them ("." and ".." left
// out); false when it is no folder that can be read.
bool ListGameFolder(std::string_view checked, std::vector<std::string>& names);

// Copies the rest of one open file into another; false when a read or a write fails.
bool CopyFileContents(int from, int to);

// Copies a file, named in one open folder, into a new file named in another, replacing a file
// there; neither name is followed when it is a link. False when any step fails.
bool CopyFileAt(int from_folder, const std::string& from_name, int to_folder, const std::string& to_name);

// Creates every folder of the folder part of path below base ("\\" and "/" both separate; ".."
// is dropped) and returns the last component. Only folders inside base are made, through no
// link. Leaves base as the current folder.
std::string CreateFoldersForPath(std::string_view path, std::string_view base);

// Moves every file and sub-folder of source (names beginning with "." are passed over) into
// destination, replacing files of the same name; the source folder itself stays. 1 on
// success, 0 on failure; work done before a failure stays done.
int MoveFolderTree(std::string_view source, std::string_view destination);

// At start-up: moves what the downloader's work folder "_NetDownloadData" in the data folder
// holds into the data folder, then removes the work folder.
void RemoveDownloadWorkFolder();

// Writes text as the whole content of a file; on failure shows a message box and returns false.
bool WriteTextFile(std::string_view text, const std::string& file_name);

// The internal chip number of an editor chip number: 8 and above n + 24, 0 to 7 n, -11 to
// -34 -3 - n; any other (and a number above INT_MAX - 24, which has no internal number) is
// reported and gives 0.
int ConvertChipNumber(int editor_chip);

// The "MemAvailable:" line of a /proc/meminfo text in bytes; 0 when missing or too large.
uint64_t AvailableMemoryFromMeminfo(std::string_view meminfo);
// The same, read from the file at the path; 0 when it cannot be read.
uint64_t AvailableMemoryBytes(const std::string& meminfo_path = "/proc/meminfo");

}  // namespace engine
