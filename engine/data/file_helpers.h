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

}  // namespace engine
