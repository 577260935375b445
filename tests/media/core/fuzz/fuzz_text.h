#pragma once
// Shared by the text fuzz targets: the formats they choose from, and fuzz bytes made into a text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fuzz_text {

inline constexpr int kFormats[] = {932,  936,   949,   950,   1200,  1201,
                                   1252, 32764, 32765, 32766, 32767, 65001};

// A copy of the bytes, aligned and ended by four zero bytes so that it is a text in any format.
inline std::vector<uint32_t> Terminated(const uint8_t* data, size_t size) {
  std::vector<uint32_t> words(size / 4 + 2, 0);
  std::memcpy(words.data(), data, size);
  return words;
}

// Splits the input at its first zero byte into a format string and the text after it.
struct FormatAndText {
  std::vector<uint32_t> format;
  std::vector<uint32_t> text;
  size_t format_size;
};
inline FormatAndText Split(const uint8_t* data, size_t size) {
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t format_size = split != nullptr ? static_cast<size_t>(split - data) : size;
  const size_t text_offset = split != nullptr ? format_size + 1 : size;
  return {Terminated(data, format_size), Terminated(data + text_offset, size - text_offset),
          format_size};
}

}  // namespace fuzz_text
