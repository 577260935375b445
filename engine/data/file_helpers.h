#pragma once
// Path and file helpers: the game folder, paths named by event commands, folder creation and
// moves, the error log, text files and the editor's chip numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// carriage return and line feed, then a final "\r\n". False when the log cannot be opened
// for appending; the log is then left as it is.
bool AppendErrorLog(std::string_view entry);

// True when a path an event command names may be used: a relative path that stays inside
// the game folder. Refused: a leading "/" or "\\", "..", ":", "%", "." before a separator,
// and any path whose normalised form, symbolic links resolved, leaves the game folder.
bool IsPathInsideGameFolder(std::string_view path);

// Creates every folder of the folder part of path below base ("\\" and "/" both separate; ".."
// is dropped) and returns the last component. Leaves base as the current folder.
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
// -34 -3 - n; any other is reported and gives 0.
int ConvertChipNumber(int editor_chip);

// The "MemAvailable:" line of a /proc/meminfo text in bytes; 0 when missing or too large.
uint64_t AvailableMemoryFromMeminfo(std::string_view meminfo);
// The same, read from the file at the path; 0 when it cannot be read.
uint64_t AvailableMemoryBytes(const std::string& meminfo_path = "/proc/meminfo");

}  // namespace engine
