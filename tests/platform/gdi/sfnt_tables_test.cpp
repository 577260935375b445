// The readers of the 'kern', 'OS/2' and 'hhea' tables over tables our writer makes, at the
// extremes of each field, checked against a plain model of what each table holds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gdi/sfnt_tables.h"
#include "tests/support/sfnt_table_writer.h"

namespace {

using testsupport::KernPairFields;
using testsupport::KernSubtableFields;

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The pairs a reader must give: those of the subtables that count, first value of a key.
std::vector<platform::KernTablePair> Model(const std::vector<KernSubtableFields>& subtables,
                                           bool (*counts)(uint16_t)) {
  // The key puts left above right, so the map iterates by left and then right, the order the
  // reader must give. emplace leaves an existing key alone: of {0x41, 0x56, -131} and {0x41, 0x56,
  // 50}, both under key 0x00410056, -131 stays.
  std::map<uint32_t, int16_t> pairs;
  for (const KernSubtableFields& s : subtables) {
    if (!counts(s.coverage)) continue;
    for (const KernPairFields& p : s.pairs) pairs.emplace(uint32_t{p.left} << 16 | p.right, p.value);
  }
  std::vector<platform::KernTablePair> out;
  for (const auto& [key, value] : pairs) {
    out.push_back({static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF), value});
  }
  return out;
}

// The high byte is the format and must be 0; of the low three bits only the horizontal one may be
// set. So 1 counts, while 0 (vertical), 3 (minimum values), 5 (cross-stream) and 0x0201 (format 2)
// do not.
bool CountsV0(uint16_t coverage) { return (coverage >> 8) == 0 && (coverage & 7) == 1; }
// In this form the format is the low byte, and the top three bits mark vertical, cross-stream and
// variation kerning. All of these must be clear, so plain horizontal is 0 here, not 1; bits 8 to
// 12 are ignored.
bool CountsV1(uint16_t coverage) { return (coverage & 0xE0FF) == 0; }

void ExpectPairs(const std::vector<platform::KernTablePair>& got,
                 const std::vector<platform::KernTablePair>& want) {
  // A difference in size leaves this function at once, so the loop cannot index past the shorter
  // vector.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].left, want[i].left) << i;
    EXPECT_EQ(got[i].right, want[i].right) << i;
    EXPECT_EQ(got[i].value, want[i].value) << i;
  }
}

std::vector<KernPairFields> ManyPairs(int count, int seed) {
  std::vector<KernPairFields> pairs;
  // Left and right together are the whole of x, and this generator runs through all 32-bit values
  // before it repeats one. The pairs of one call are therefore distinct and unsorted, which lets
  // tests expect exact counts; the same seed gives the same pairs again.
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    pairs.push_back({static_cast<uint16_t>(x >> 16), static_cast<uint16_t>(x & 0xFFFF),
                     static_cast<int16_t>(x >> 8)});
  }
  return pairs;
}

TEST(KernTableReader, SubtablesOfBothHeaderForms) {
  const std::vector<KernPairFields> extremes = {
      {0xFFFF, 0xFFFF, 32767}, {0, 0, -32768}, {0x41, 0x56, -131}, {0x41, 0x56, 50},
      {0x8000, 1, -1}, {0x41, 2, 7}};
  struct Case {
    const char* what;
    int version;
    std::vector<KernSubtableFields> subtables;
  };
  const Case cases[] = {
      {"one subtable, unsorted, a repeated pair", 0, {{1, extremes}}},
      {"kinds that do not count", 0,
       {{0, extremes}, {3, ManyPairs(5, 1)}, {5, ManyPairs(5, 2)}, {0x0201, ManyPairs(5, 3)},
        {1, ManyPairs(40, 4)}}},
      {"several horizontal subtables", 0, {{1, ManyPairs(30, 5)}, {1, ManyPairs(30, 6)}}},
      {"an empty subtable", 0, {{1, {}}, {1, extremes}}},
      {"the 32-bit header", 1,
       {{0, extremes}, {0x8000, ManyPairs(9, 7)}, {0x4000, ManyPairs(9, 8)},
        {0x2000, ManyPairs(9, 9)}, {0x0002, ManyPairs(9, 10)}, {0, ManyPairs(20, 11)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = testsupport::WriteKernTable(c.version, c.subtables);
    ExpectPairs(platform::ReadKernTable(Data(table), table.size()),
                Model(c.subtables, c.version == 0 ? CountsV0 : CountsV1));
  }
}

TEST(KernTableReader, ALastSubtableLongerThanItsSixteenBitLengthIsReadWhole) {
  // 12,000 pairs need 72,014 bytes: the stored length wraps.
  const std::vector<KernSubtableFields> subtables = {{1, ManyPairs(12000, 12)}};
  const std::string table = testsupport::WriteKernTable(0, subtables);
  // The subtable is 6 + 8 + 12,000 * 6 = 72,014 bytes, of which sixteen bits keep 6,478. A reader
  // that believed that length would stop after 1,077 pairs.
  ExpectPairs(platform::ReadKernTable(Data(table), table.size()), Model(subtables, CountsV0));
}

TEST(KernTableReader, DamagedTablesGiveOnlyWholePairsInside) {
  const std::vector<KernSubtableFields> subtables = {{1, ManyPairs(10, 13)}};
  const std::string table = testsupport::WriteKernTable(0, subtables);
  // Cut inside the seventh pair: six pairs remain.
  const size_t cut = 4 + 6 + 8 + 6 * 6 + 3;
  // The cut is at byte 57: 18 bytes of headers leave 39, which hold six whole pairs and three
  // bytes of the next.
  EXPECT_EQ(platform::ReadKernTable(Data(table), cut).size(), 6u);
  // 18 is 4 + 6 + 8, the three headers before the first pair.
  for (size_t size = 0; size < 18; ++size) {
    EXPECT_TRUE(platform::ReadKernTable(Data(table), size).empty()) << size;
  }
  EXPECT_TRUE(platform::ReadKernTable(nullptr, 100).empty());
  // A count larger than the table, and lengths that point outside it.
  std::vector<KernSubtableFields> lying = {{1, ManyPairs(4, 14), 0xFFFF}, {1, ManyPairs(4, 15)}};
  std::string bad = testsupport::WriteKernTable(0, lying);
  // Byte 10 follows the 4-byte and 6-byte headers and is the count's high byte, so 4 becomes
  // 0x7F04, or 32,516 pairs.
  bad[10] = '\x7F';  // nPairs of the first subtable
  EXPECT_LE(platform::ReadKernTable(Data(bad), bad.size()).size(), bad.size() / 6);
  lying = {{0, ManyPairs(4, 16), 0x7FFFFFFF}};
  const std::string v1 = testsupport::WriteKernTable(1, lying);
  EXPECT_EQ(platform::ReadKernTable(Data(v1), v1.size()).size(), 4u);
  // An unknown version reads nothing.
  std::string other = testsupport::WriteKernTable(1, {{0, ManyPairs(4, 17)}});
  // The 32-bit version is stored as 00 01 00 00, so this makes it 0x00020000.
  other[1] = 2;
  EXPECT_TRUE(platform::ReadKernTable(Data(other), other.size()).empty());
}

TEST(Os2AndHheaReaders, FieldsAtTheirExtremesInEveryTableVersion) {
  for (uint16_t version : {0, 1, 2, 3, 4, 5}) {
    testsupport::Os2Fields fields;
    fields.version = version;
    fields.weight_class = 900;
    fields.typo_ascender = 32767;
    fields.typo_descender = -32768;
    fields.typo_line_gap = -1;
    // The same sixteen bits as the line gap's -1, so a reader that confuses signed and unsigned
    // fields fails on one of them.
    fields.win_ascent = 65535;
    fields.win_descent = 1;
    const std::string table = testsupport::WriteOs2Table(fields);
    platform::Os2Metrics m{};
    ASSERT_TRUE(platform::ReadOs2Table(Data(table), table.size(), &m)) << version;
    EXPECT_EQ(m.weight_class, 900);
    EXPECT_EQ(m.typo_ascender, 32767);
    EXPECT_EQ(m.typo_descender, -32768);
    EXPECT_EQ(m.typo_line_gap, -1);
    EXPECT_EQ(m.win_ascent, 65535);
    EXPECT_EQ(m.win_descent, 1);
    // The last field read, win_descent, takes bytes 76 and 77, so a table of 77 bytes lacks half
    // of it.
    EXPECT_FALSE(platform::ReadOs2Table(Data(table), 77, &m));
  }
  testsupport::HheaFields fields;
  fields.ascender = 1901;
  fields.descender = -32768;
  fields.line_gap = 32767;
  fields.advance_width_max = 65535;
  const std::string table = testsupport::WriteHheaTable(fields);
  ASSERT_EQ(table.size(), 36u);
  platform::HheaMetrics h{};
  ASSERT_TRUE(platform::ReadHheaTable(Data(table), table.size(), &h));
  EXPECT_EQ(h.ascender, 1901);
  EXPECT_EQ(h.descender, -32768);
  EXPECT_EQ(h.line_gap, 32767);
  EXPECT_EQ(h.advance_width_max, 65535);
  // One byte short of the table's fixed 36 is refused, although the fields checked above lie well
  // before the end.
  EXPECT_FALSE(platform::ReadHheaTable(Data(table), 35, &h));
  EXPECT_FALSE(platform::ReadHheaTable(nullptr, 36, &h));
}

}  // namespace
