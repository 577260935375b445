#pragma once
// Where the game's data is: the path values every reader names its files by, the data
// descriptor (the file that gives the archive extension and key) and the probe of a packed
// archive's header.
#include <string>
#include <string_view>

namespace engine {

// "Data/" unless the command line names another folder (with "/" at its end).
const std::string& DataRoot();
void SetDataRoot(std::string_view root);

// The extension of the game's packed archives (with its "."): ".vexa" unless the data
// descriptor names another.
std::string& ArchiveExtension();

// The executable's folder followed by the data root.
std::string DataFolderPath();

inline constexpr int kDescriptorSize = 23736;
inline constexpr int kDescriptorCheck = 149;
// The longest key a descriptor may name; longer lengths make it invalid. The archive reader
// keeps the first 63 bytes of a key it is handed.
inline constexpr int kMaxDescriptorKeyLength = 127;

// The candidate names and extensions of the descriptor, in search order.
inline constexpr const char* kDescriptorNames[] = {"Game", "List", "Data2", "GameFile", "BasicData2"};
inline constexpr const char* kDescriptorExtensions[] = {".vexa", ".data", ".pak", ".bin",
                                                        ".assets", ".content", ".res", ".resource"};

// Looks for the descriptor in the executable's folder (mode -1) or the data folder (mode 0)
// and returns its key; any other mode looks nowhere. When a valid descriptor is found the
// extension it names (with its ".") goes to extension; otherwise the key is empty and the
// extension is left as it was. A descriptor that is too short, names no known extension,
// holds a key longer than the archive reader keeps or fails its check byte is not valid.
std::string LocateGameData(int mode, std::string& extension);

// What kind of packed archive the file at path is:
//   10 version 8 with flags 0, 11 version 8 with flags 300 (the upper half of the flags word),
//   -3 version 8 with other flags, 9 another version, -2 not an archive (wrong magic, or
//   shorter than the 64-byte header), 0 no such file but the path without its extension
//   exists (a data folder), -1 neither exists.
int ProbeDataArchive(const std::string& path);

}  // namespace engine
