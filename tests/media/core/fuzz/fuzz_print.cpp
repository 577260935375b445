// Prints with a format string and a text argument, both from the input, in formats the input
// chooses. Input: two bytes choosing the output and argument formats and the capacity, then the
// format string, a zero byte, and the text every %s, %S, %c and %C argument points to.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/core/print.h"

namespace fuzz_print {

constexpr int kFormats[] = {932, 936, 949, 950, 1200, 1201, 1252, 32764, 32765, 32766, 32767, 65001};

std::vector<uint32_t> Terminated(const uint8_t* data, size_t size) {
  std::vector<uint32_t> words(size / 4 + 2, 0);
  std::memcpy(words.data(), data, size);
  return words;
}

}  // namespace fuzz_print

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_print;
  if (size < 2) return 0;
  const int output = kFormats[data[0] % std::size(kFormats)];
  const int narrow = kFormats[(data[0] >> 4) % std::size(kFormats)];
  const int wide = kFormats[data[1] % std::size(kFormats)];
  const int capacity = data[1] >> 2;  // 0 to 63 units
  data += 2;
  size -= 2;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t format_size = split != nullptr ? static_cast<size_t>(split - data) : size;
  const size_t text_offset = split != nullptr ? format_size + 1 : size;
  // Every argument is the text pointer (integers read its low bits, floats read whatever the
  // registers hold). Formats that would take more arguments than given, or that ask for huge
  // precisions (whose work areas are as large as asked), are skipped.
  size_t taken = 0;
  size_t digit_run = 0;
  for (size_t i = 0; i < format_size; ++i) {
    taken += data[i] == '%' || data[i] == '*';
    digit_run = data[i] >= '0' && data[i] <= '9' ? digit_run + 1 : 0;
    if (digit_run > 4) return 0;
  }
  if (taken > 20) return 0;
  const std::vector<uint32_t> format_text = Terminated(data, format_size);
  const std::vector<uint32_t> text = Terminated(data + text_offset, size - text_offset);
  const void* t = text.data();
  std::vector<uint8_t> buffer(64 * 4 + 4);
  ZiDiv::CodeFormatSnPrintf(output, capacity & 1, narrow, wide, buffer.data(), capacity,
                            format_text.data(), t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                            t, t, t, t, t, t, t);
  return 0;
}
