#pragma once
// Readers of the three font tables the font stand-in takes its cell metrics and kerning
// pairs from: 'OS/2' (Windows ascent and descent), 'hhea' (ascender, descender, line gap)
// and 'kern' (horizontal pairs of glyph indices). Each reads raw big-endian table bytes of
// any length and never reads past them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct Os2Metrics {
  uint16_t weight_class;
  int16_t typo_ascender;
  int16_t typo_descender;
  int16_t typo_line_gap;
  uint16_t win_ascent;
  uint16_t win_descent;
};

struct HheaMetrics {
  int16_t ascender;
  int16_t descender;
  int16_t line_gap;
  uint16_t advance_width_max;
};

struct KernTablePair {
  uint16_t left;   // glyph indices
  uint16_t right;
  int16_t value;   // font units
};

// False when the table is too short for the fields read.
bool ReadOs2Table(const uint8_t* data, size_t size, Os2Metrics* out);
bool ReadHheaTable(const uint8_t* data, size_t size, HheaMetrics* out);
// Appends the pairs of every horizontal, non-cross-stream format-0 subtable of a 'kern'
// table in either header form (version 0, or the 32-bit version 1), keeping the first value
// of a pair that appears twice, and returns the pairs sorted by (left, right). Pairs that run
// past the table's end are left out.
std::vector<KernTablePair> ReadKernTable(const uint8_t* data, size_t size);

}  // namespace platform
