// Scans a text with a format string, both from the input, in one of the twelve text formats.
// Input: one byte choosing the format, then the format string, a zero byte, and the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/core/scan.h"
#include "tests/media/core/fuzz/fuzz_text.h"

namespace fuzz_scan {

constexpr int kDestinations = 24;

}  // namespace fuzz_scan

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_text;
  using fuzz_scan::kDestinations;
  if (size < 1) return 0;
  const int format = kFormats[data[0] % std::size(kFormats)];
  const int wide = data[0] >> 7;
  ++data;
  --size;
  const FormatAndText input = Split(data, size);
  const size_t format_size = input.format_size;
  // Every conversion takes at most one destination; more than there are would read past them.
  size_t percents = 0;
  for (size_t i = 0; i < format_size; ++i) percents += data[i] == '%';
  if (percents > kDestinations) return 0;

  // A destination holds the whole text in the widest format, and a terminator.
  std::vector<std::vector<uint8_t>> destinations(kDestinations,
                                                 std::vector<uint8_t>((size + 2) * 8 + 16));
  void* d[kDestinations];
  for (int i = 0; i < kDestinations; ++i) d[i] = destinations[i].data();
  ZiDiv::CodeFormatSScanf(format, wide, 65001, 1200, input.text.data(), input.format.data(), d[0],
                          d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11],
                          d[12], d[13], d[14], d[15], d[16], d[17], d[18], d[19], d[20], d[21],
                          d[22], d[23]);
  return 0;
}
