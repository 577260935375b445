// Prints with a format string and a text argument, both from the input, in formats the input
// chooses. Input: two bytes choosing the output and argument formats and the capacity, then the
// format string, a zero byte, and the text every %s, %S, %c and %C argument points to.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/core/print.h"
#include "tests/media/core/fuzz/fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_text;
  if (size < 2) return 0;
  const int output = kFormats[data[0] % std::size(kFormats)];
  const int narrow = kFormats[(data[0] >> 4) % std::size(kFormats)];
  const int wide = kFormats[data[1] % std::size(kFormats)];
  const int capacity = data[1] >> 2;  // 0 to 63 units
  data += 2;
  size -= 2;
  const FormatAndText input = Split(data, size);
  const size_t format_size = input.format_size;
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
  const void* t = input.text.data();
  std::vector<uint8_t> buffer(64 * 4 + 4);
  ZiDiv::CodeFormatSnPrintf(output, capacity & 1, narrow, wide, buffer.data(), capacity,
                            input.format.data(), t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t, t,
                            t, t, t, t, t, t, t);
  return 0;
}
