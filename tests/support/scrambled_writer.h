#pragma once
// Building blocks of the fixture writers for the engine's data files: a little-endian byte
// writer, the keystream generator of the scrambled formats and the keystream passes.
//
// Written from the description of the formats, apart from the engine's readers, so that a
// misreading shared by reader and writer cannot pass unseen.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// Appends little-endian fields to a byte string.
class ByteWriter {
 public:
  ByteWriter& U8(uint8_t value);
  ByteWriter& I16(int16_t value);
  ByteWriter& I32(int32_t value);
  ByteWriter& Raw(std::string_view bytes);
  // int32 length (the text's bytes plus a terminating zero), the text, the zero.
  ByteWriter& Text(std::string_view bytes);

  size_t size() const { return bytes_.size(); }
  std::string& bytes() { return bytes_; }
  // Overwrites four bytes at an offset already written.
  void PatchI32(size_t offset, int32_t value);

 private:
  std::string bytes_;
};

// state := state * 214013 + 2531011 (mod 2^32); a draw is (state >> 16) & 0x7FFF.
class FormatRandom {
 public:
  explicit FormatRandom(uint32_t seed) : state_(seed) {}
  int Draw();

 private:
  uint32_t state_;
};

// One keystream pass: from a generator seeded with seed, the byte at start, start + step, ...
// (below end) is XORed with draw >> 12.
void KeystreamPass(std::string& bytes, size_t start, size_t end, uint8_t seed, size_t step);

// The three passes of a scrambled data file (steps 1, 2 and 5) over [start, end).
void ScrambleRegion(std::string& bytes, size_t start, size_t end, const uint8_t seeds[3]);

// The sum of [start, end) modulo 256.
uint8_t RegionSum(std::string_view bytes, size_t start, size_t end);

// Text converted from UTF-8 to a Windows code page with the system's iconv (65001: as is).
std::string ToCodePage(std::string_view utf8, int code_page);

}  // namespace testsupport
