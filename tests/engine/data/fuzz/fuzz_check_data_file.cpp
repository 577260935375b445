// The scrambled-file check over arbitrary bytes, headers and modes: scrambling and
// unscrambling give the bytes back, a stored sum verifies, and nothing is touched outside
// the region.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/data/scrambled_file.h"
#include "engine/game/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  if (size < 5) return 0;
  const uint8_t seeds[3] = {data[0], data[1], data[2]};
  const int pass_count = data[3] % 4;
  const int32_t start = data[4] % 21;
  std::vector<uint8_t> bytes(data + 5, data + size);
  const int32_t end = static_cast<int32_t>(bytes.size());
  if (start > end) return 0;
  const std::vector<uint8_t> plain = bytes;
  uint8_t sum = 0;
  engine::CheckDataFile(bytes.data(), start, end, pass_count, seeds, -3, &sum, "fuzz");
  if (start > 0 && std::memcmp(bytes.data(), plain.data(), start) != 0) std::abort();
  engine::CheckDataFile(bytes.data(), start, end, pass_count, seeds, 0, nullptr, "fuzz");
  if (bytes != plain) std::abort();
  const bool skipped = pass_count > 0 && std::memcmp(seeds, "\0\0\0", pass_count) == 0;
  if (!skipped && sum != engine::DataByteSum(plain.data(), start, end)) std::abort();
  return 0;
}
