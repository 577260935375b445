#pragma once
// Path and file helpers: the game folder, paths named by event commands, folder creation and
// moves, the error log, text files and the editor's chip numbers.
#include <string>
#include <string_view>

namespace engine {

// The folder where the program sits: the game folder, with "/" separators and a final "/".
// On Linux it is the current folder unless start-up or a test sets it.
const std::string& GetExecutableFolderUtf8();
std::string GetExecutableFolderA();
std::u16string GetExecutableFolderW();
void SetExecutableFolder(std::string_view folder);

// Appends one entry to "Game_ErrorLog.txt" in the game folder, every line feed written as
// carriage return and line feed, then a final "\r\n". False when the log cannot be opened
// for appending; the log is then left as it is.
bool AppendErrorLog(std::string_view entry);

}  // namespace engine
