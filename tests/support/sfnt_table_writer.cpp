/*
 * Builds three font tables as byte strings, appending field after field, so the order of the calls
 * is the layout of the table. Numbers go through Put16 or Put32, which store the high byte first.
 * Format0Body makes the part both kern forms share, and WriteKernTable puts the header of the
 * chosen form before it. Each result is the bare table, with no padding or font directory around
 * it.
 */
#include "tests/support/sfnt_table_writer.h"

namespace testsupport {

namespace {

// Keeps only the low 16 bits, so a larger value wraps without notice. A negative number ends up in
// two's complement: -200 is stored as FF 38.
void Put16(std::string* out, int value) {
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
  out->push_back(static_cast<char>(value & 0xFF));
}
void Put32(std::string* out, uint32_t value) {
  Put16(out, static_cast<int>(value >> 16));
  Put16(out, static_cast<int>(value & 0xFFFF));
}

// nPairs, searchRange, entrySelector, rangeShift, then the pairs.
std::string Format0Body(const std::vector<KernPairFields>& pairs) {
  std::string body;
  const int n = static_cast<int>(pairs.size());
  int power = 1, log2 = 0;
  // Ends with power as the largest power of two not above n. Five pairs give power 4 and log2 2,
  // hence searchRange 24, entrySelector 2 and rangeShift 6.
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  Put16(&body, n);
  // With no pairs power is still 1, which would give 6 and -6 for the two ranges, so zero is
  // chosen explicitly.
  Put16(&body, n == 0 ? 0 : power * 6);
  Put16(&body, n == 0 ? 0 : log2);
  Put16(&body, n == 0 ? 0 : (n - power) * 6);
  for (const KernPairFields& p : pairs) {
    Put16(&body, p.left);
    Put16(&body, p.right);
    Put16(&body, static_cast<uint16_t>(p.value));
  }
  return body;
}

}  // namespace

std::string WriteKernTable(int version, const std::vector<KernSubtableFields>& subtables) {
  std::string out;
  if (version == 0) {
    Put16(&out, 0);
    Put16(&out, static_cast<int>(subtables.size()));
    for (const KernSubtableFields& s : subtables) {
      const std::string body = Format0Body(s.pairs);
      const uint32_t length = static_cast<uint32_t>(6 + body.size());
      Put16(&out, 0);
      // The override replaces just the stored number, even when it is 0; the body is still written
      // whole. The true length wraps past 65535: 10921 pairs make 65540 bytes, stored as 4.
      Put16(&out, static_cast<int>(s.length_override >= 0 ? s.length_override : length & 0xFFFF));
      Put16(&out, s.coverage);
      out += body;
    }
  } else {
    Put32(&out, 0x00010000u);
    Put32(&out, static_cast<uint32_t>(subtables.size()));
    for (const KernSubtableFields& s : subtables) {
      const std::string body = Format0Body(s.pairs);
      // The header here is 8 bytes: a 32-bit length, coverage and tuple index. One pair makes 8 +
      // 8 + 6 = 22, against 20 in version 0.
      const uint32_t length = static_cast<uint32_t>(8 + body.size());
      Put32(&out, s.length_override >= 0 ? static_cast<uint32_t>(s.length_override) : length);
      Put16(&out, s.coverage);
      Put16(&out, 0);  // tuple index
      out += body;
    }
  }
  return out;
}

std::string WriteOs2Table(const Os2Fields& fields) {
  std::string out;
  Put16(&out, fields.version);
  Put16(&out, 500);                // xAvgCharWidth
  Put16(&out, fields.weight_class);
  Put16(&out, 5);                  // usWidthClass
  Put16(&out, 0);                  // fsType
  for (int i = 0; i < 10; ++i) Put16(&out, 100 + i);  // subscript .. strikeout fields
  Put16(&out, 0);                  // sFamilyClass
  out.append(10, '\0');            // panose
  for (int i = 0; i < 4; ++i) Put32(&out, 0);  // ulUnicodeRange1-4
  out += "OSTL";                   // achVendID
  Put16(&out, 0x40);               // fsSelection
  Put16(&out, 0x20);               // usFirstCharIndex
  Put16(&out, 0xFFFF);             // usLastCharIndex
  Put16(&out, static_cast<uint16_t>(fields.typo_ascender));
  Put16(&out, static_cast<uint16_t>(fields.typo_descender));
  Put16(&out, static_cast<uint16_t>(fields.typo_line_gap));
  Put16(&out, fields.win_ascent);
  Put16(&out, fields.win_descent);   // 78 bytes: version 0 ends here
  // The blocks add up: version 5 passes all three tests, while 3 and 4 get the same fields as 2.
  if (fields.version >= 1) {
    Put32(&out, 1);
    Put32(&out, 0);                // 86 bytes
  }
  if (fields.version >= 2) {
    Put16(&out, 500);              // sxHeight
    Put16(&out, 700);              // sCapHeight
    Put16(&out, 0);
    Put16(&out, 0x20);
    Put16(&out, 2);                // 96 bytes
  }
  if (fields.version >= 5) {
    Put16(&out, 0);
    Put16(&out, 0xFFFF);           // 100 bytes
  }
  return out;
}

std::string WriteHheaTable(const HheaFields& fields) {
  std::string out;
  Put32(&out, 0x00010000u);
  Put16(&out, static_cast<uint16_t>(fields.ascender));
  Put16(&out, static_cast<uint16_t>(fields.descender));
  Put16(&out, static_cast<uint16_t>(fields.line_gap));
  Put16(&out, fields.advance_width_max);
  Put16(&out, 0);                  // minLeftSideBearing
  Put16(&out, 0);                  // minRightSideBearing
  Put16(&out, fields.advance_width_max);  // xMaxExtent
  Put16(&out, 1);                  // caretSlopeRise
  Put16(&out, 0);                  // caretSlopeRun
  Put16(&out, 0);                  // caretOffset
  for (int i = 0; i < 4; ++i) Put16(&out, 0);  // reserved
  Put16(&out, 0);                  // metricDataFormat
  Put16(&out, fields.metric_count);  // numberOfHMetrics: 36 bytes
  return out;
}

}  // namespace testsupport
