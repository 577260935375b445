// The font table readers over mutated tables: the first byte picks the reader ('kern',
// 'OS/2' or 'hhea'), the rest is the table.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/sfnt_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* table = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 3) {
    case 0: {
      const auto pairs = platform::ReadKernTable(table, length);
      // Sorted, without repeats, and never more pairs than the table holds.
      for (size_t i = 1; i < pairs.size(); ++i) {
        const uint32_t a = uint32_t{pairs[i - 1].left} << 16 | pairs[i - 1].right;
        const uint32_t b = uint32_t{pairs[i].left} << 16 | pairs[i].right;
        if (a >= b) __builtin_trap();
      }
      if (pairs.size() > length / 6) __builtin_trap();
      break;
    }
    case 1: {
      platform::Os2Metrics os2{};
      platform::ReadOs2Table(table, length, &os2);
      break;
    }
    default: {
      platform::HheaMetrics hhea{};
      platform::ReadHheaTable(table, length, &hhea);
      break;
    }
  }
  return 0;
}
