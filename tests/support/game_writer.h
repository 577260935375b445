#pragma once
// Writers of a fixture game's files: "Game.dat" (plain or scrambled, texts in UTF-8 or a code
// page), the data descriptor that names the archive extension and key, and the 64-byte head
// of a packed archive.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct GameDatContent {
  std::vector<uint8_t> options;    // option bytes 0 to n - 1
  std::vector<std::string> texts;  // UTF-8; stored in code_page
  std::vector<int16_t> numbers;    // numbers 0 to k - 1
  int code_page = 65001;           // 65001: UTF-8 texts ('U' at byte 9)
  bool scrambled = false;
  uint8_t seeds[3] = {0x35, 0x9A, 0xC7};  // passes 1, 2, 3 (bytes 0, 8, 6)
  std::vector<int16_t> unused_array;      // the two arrays at P1 and P2 (Y entries each)
  uint8_t end_marker = 0xC2;
  std::optional<int32_t> end_marker_offset;  // stored in place of where the marker is written
  std::string trailing;            // bytes after the end marker
};

// The 35 option bytes, 13 texts and 22 numbers a new game starts with.
GameDatContent DefaultGameDat();

std::string WriteGameDat(const GameDatContent& content);

struct DescriptorContent {
  int extension_index = 0;  // 0 ".vexa" ... 7 ".resource"
  uint8_t seed = 0x5B;
  std::string key;          // the archive key; its length is stored in byte 19
  int key_length = -1;      // -1: the key's length; else stored in byte 19 as it is
  uint8_t check = 149;
};

inline constexpr size_t kDescriptorSize = 23736;

std::string WriteDataDescriptor(const DescriptorContent& content);

// The head of a packed archive: magic, version and the flags word at offset 44, padded to
// size bytes with zeros.
std::string WriteArchiveHead(uint16_t magic, uint16_t version, uint32_t flags, size_t size = 64);

}  // namespace testsupport
