#pragma once
// Writers of the font tables the font stand-in reads ('kern', 'OS/2', 'hhea'), written from
// the published table layouts, big-endian, for the readers' tests and fuzz seeds.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct KernPairFields {
  uint16_t left, right;
  int16_t value;
};

struct KernSubtableFields {
  uint16_t coverage = 1;            // version 0: bit 0 horizontal, 1 minimum, 2 cross-stream,
                                    // high byte the format; version 1: 0x8000 vertical,
                                    // 0x4000 cross-stream, 0x2000 variation, low byte the format
  std::vector<KernPairFields> pairs;  // written in this order
  int length_override = -1;         // a stored length other than the true one
};

// Version 0 (16-bit header) or version 1 (32-bit header, Apple's form).
std::string WriteKernTable(int version, const std::vector<KernSubtableFields>& subtables);

struct Os2Fields {
  uint16_t version = 4;  // 0 writes 78 bytes, 1 86, 2 to 4 96, 5 100
  uint16_t weight_class = 400;
  int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
  uint16_t win_ascent = 0, win_descent = 0;
};
std::string WriteOs2Table(const Os2Fields& fields);

struct HheaFields {
  int16_t ascender = 0, descender = 0, line_gap = 0;
  uint16_t advance_width_max = 0;
  uint16_t metric_count = 1;
};
std::string WriteHheaTable(const HheaFields& fields);

}  // namespace testsupport
