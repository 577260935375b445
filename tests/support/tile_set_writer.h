#pragma once
// Writer of the tile-set file "BasicData/TileSetData.dat", from the description of its format.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TileSetContent {
  std::string name;
  std::vector<std::string> file_names;  // as many as the version stores: 8, 16 or 32
  uint8_t marker = 0xFF;
  std::vector<uint8_t> tags;
  std::vector<int32_t> flags;  // one byte each in version 1
};

struct TileSetFileContent {
  int version = 4;  // 1 to 4: version marker 0xCF to 0xD2
  std::vector<TileSetContent> sets;
  uint8_t version_marker = 0;  // 0: the marker of the version
  uint8_t end_marker = 0xCF;
  int code_page = 65001;  // 65001: UTF-8 texts ('U' at byte 6)
  bool scrambled = false;
  uint8_t seeds[3] = {0x13, 0x5C, 0x80};  // bytes 0, 3, 9
};

// A set with the version's number of file names, "0.png", "1.png", ...
TileSetContent NumberedTileSet(int version, const std::string& name);

std::string WriteTileSetFile(const TileSetFileContent& content);

// The 10-byte header of the tile-set, database and common-event files: seeds at 0, 3 and 9,
// the sum at 2, the magic letters at 1, 4, 5, 7, 8 in a plain file, 'U' at 6 for UTF-8. Fills
// in the sum over the body and scrambles it when asked.
std::string SealTenByteHeaderFile(std::string body, const char* magic, bool utf8, bool scrambled,
                                  const uint8_t seeds[3]);

}  // namespace testsupport
