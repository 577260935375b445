// The archive layout against hand-computed bytes, for both the test writer and the reader's
// own pieces (name keys, keys, key positions, stored forms).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "media/file/archive_format.h"
#include "tests/support/archive_writer.h"

namespace archive_format_test {

using testsupport::Bytes;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(ArchiveFormat, NameRecordOfMap01PngHasCheck594) {
  Bytes expected = {0x03, 0x00, 0x52, 0x02};
  for (const char* copy : {"MAP01.PNG", "map01.png"}) {
    Bytes name = Of(copy);
    name.resize(12, 0);
    expected.insert(expected.end(), name.begin(), name.end());
  }
  EXPECT_EQ(testsupport::ArchiveNameRecord("map01.png", 65001), expected);

  for (const char* spelling : {"Map01.PNG", "MAP01.png", "map01.png\\rest"}) {
    ZiDiv::ArchiveNameKey key;
    const size_t length = ZiDiv::MakeArchiveNameKey(spelling, ZiDiv::kCharCodeShiftJis, key);
    EXPECT_EQ(length, 9u) << spelling;
    EXPECT_EQ(key.unit_count, 3);
    EXPECT_EQ(key.check, 594);
    EXPECT_EQ(std::memcmp(key.name, expected.data() + 4, 12), 0) << spelling;
  }
}

TEST(ArchiveFormat, FourByteNameTakesTwoUnits) {
  const Bytes record = testsupport::ArchiveNameRecord("DATA", 932);
  const Bytes expected = {0x02, 0x00, 0x1A, 0x01, 'D', 'A', 'T', 'A', 0, 0, 0, 0, 'D', 'A', 'T', 'A', 0, 0, 0, 0};
  EXPECT_EQ(record, expected);
  ZiDiv::ArchiveNameKey key;
  ZiDiv::MakeArchiveNameKey("data", ZiDiv::kCharCodeShiftJis, key);
  EXPECT_EQ(key.unit_count, 2);
  EXPECT_EQ(key.check, 0x11A);
}

TEST(ArchiveFormat, ShiftJisTrailBytesAreNotUpperCased) {
  // 0x83 0x61 is one character whose second byte is 'a': it stays as it is.
  const char name[] = "\x83\x61z";
  ZiDiv::ArchiveNameKey key;
  EXPECT_EQ(ZiDiv::MakeArchiveNameKey(name, ZiDiv::kCharCodeShiftJis, key), 3u);
  EXPECT_EQ(std::memcmp(key.name, "\x83\x61Z\0", 4), 0);
  const Bytes record = testsupport::ArchiveNameRecord(name, 932);
  EXPECT_EQ(std::memcmp(record.data() + 4, "\x83\x61Z\0", 4), 0);
}

TEST(ArchiveFormat, ShortKeyStringIsPaddedWithTheDefault) {
  // "abc" + "KQZMOVTE": CRC-32 of "acQMVE" is 0x4D5C4958, of "bKZOT" 0x1309614D.
  const std::array<uint8_t, 7> expected = {0x58, 0x49, 0x5C, 0x4D, 0x4D, 0x61, 0x09};
  EXPECT_EQ(testsupport::ArchiveKeyOf("abc"), expected);
  EXPECT_EQ(testsupport::ArchiveKeyOf("abcKQZMOVTE"), expected);
  uint8_t key[7];
  ZiDiv::CreateArchiveKey("abc", 3, key);
  EXPECT_EQ(std::memcmp(key, expected.data(), 7), 0);
  ZiDiv::CreateArchiveKey("abc", 0, key);  // terminated length
  EXPECT_EQ(std::memcmp(key, expected.data(), 7), 0);
  // The default key string itself: "KZOT" and "QMVE".
  const std::array<uint8_t, 7> default_key = {0x61, 0x6D, 0x9D, 0x17, 0x85, 0xE6, 0xE0};
  ZiDiv::CreateArchiveKey(ZiDiv::kArchiveDefaultKeyString, 0, key);
  EXPECT_EQ(std::memcmp(key, default_key.data(), 7), 0);
}

TEST(ArchiveFormat, KeyPositionsFollowTheDataSize) {
  const uint8_t key[7] = {1, 2, 3, 4, 5, 6, 7};
  // A plain file of 14 bytes: stored byte 0 takes key byte 0 (14 mod 7), byte 3 key byte 3.
  uint8_t bytes[14] = {};
  ZiDiv::ApplyArchiveKey(bytes, sizeof bytes, 14, key);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  // The word-wide path equals byte-by-byte keying at every length and start position.
  std::mt19937 random(5);
  for (uint64_t length : {0u, 1u, 55u, 56u, 57u, 200u, 1000u}) {
    for (uint64_t position : {0u, 3u, 6u, 7u, 1000003u}) {
      Bytes data(length);
      for (auto& b : data) b = uint8_t(random());
      Bytes reference = data;
      for (uint64_t i = 0; i < length; ++i) reference[i] ^= key[(position + i) % 7];
      ZiDiv::ApplyArchiveKey(data.data(), length, position, key);
      EXPECT_EQ(data, reference) << length << " at " << position;
    }
  }
}

TEST(ArchiveFormat, HeaderOfASmallArchive) {
  testsupport::ArchiveWriteOptions options;
  options.keyed = false;
  options.pack_header_block = false;
  options.format_tag = 300;
  const Bytes archive = testsupport::WriteArchive({{"a.txt", Of("hi")}}, options);
  // Block: name record of "a.txt" (20 bytes), one file entry (72), the root's entry (32).
  const Bytes expected = {
      0x44, 0x58, 0x08, 0x00, 0x7C, 0x00, 0x00, 0x00,  // magic, version, block size 124
      0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // data start 64
      0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block after the 2 data bytes
      0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // file table at 20
      0x5C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // directory table at 92
      0xE9, 0xFD, 0x00, 0x00, 0x03, 0x00, 0x2C, 0x01,  // 65001; no key, plain block, tag 300
      0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_GE(archive.size(), 64u);
  EXPECT_EQ(Bytes(archive.begin(), archive.begin() + 64), expected);
  EXPECT_EQ(archive.size(), 64u + 2 + 124);
  EXPECT_EQ(archive[64], 'h');
}

// The test writer stores an empty file with no bytes in every form: the data area between
// the data start (header bytes 8 to 15) and the header block (bytes 16 to 23) stays empty.
TEST(ArchiveFormat, EmptyFilesAreStoredWithNoBytes) {
  for (testsupport::ArchiveWriteOptions options : testsupport::EveryArchiveForm()) {
    const Bytes archive = testsupport::WriteArchive({{"e.bin", {}}, {"Map/", {}}}, options);
    ASSERT_GE(archive.size(), 64u);
    uint64_t data_start = 0, block_offset = 0;
    std::memcpy(&data_start, archive.data() + 8, 8);
    std::memcpy(&block_offset, archive.data() + 16, 8);
    EXPECT_EQ(block_offset, data_start) << testsupport::ArchiveFormName(options);
  }
}

TEST(ArchiveFormat, StoredForms) {
  constexpr uint64_t kNone = ZiDiv::kArchiveNoSize;
  struct Case {
    uint64_t data, lz, huffman;
    uint8_t span;
    bool partial;
    uint64_t stored;
  };
  const Case cases[] = {
      {100, kNone, kNone, 4, false, 100},
      {100, 60, kNone, 4, false, 60},
      {100, kNone, 70, 255, false, 70},
      {100, kNone, 70, 4, false, 70},        // 100 <= 8,192: whole
      {10000, kNone, 5000, 4, true, 5000 + 10000 - 8192},
      {10000, 9000, 5000, 4, true, 5000 + 9000 - 8192},
      {50, kNone, 3, 0, true, 3 + 50},        // span 0: empty head and tail
      {0, kNone, 3, 0, false, 3},
  };
  for (const Case& c : cases) {
    ZiDiv::ArchiveFileEntry entry = {};
    entry.data_size = c.data;
    entry.lz_size = c.lz;
    entry.huffman_size = c.huffman;
    ZiDiv::ArchiveStoredForm form;
    ASSERT_TRUE(ZiDiv::GetArchiveStoredForm(entry, c.span, form));
    EXPECT_EQ(form.partial, c.partial) << c.data << " span " << int(c.span);
    EXPECT_EQ(form.stored_length, c.stored) << c.data << " span " << int(c.span);
  }
  ZiDiv::ArchiveFileEntry overflowing = {};
  overflowing.data_size = 100000;
  overflowing.lz_size = kNone;
  overflowing.huffman_size = kNone - 10;
  ZiDiv::ArchiveStoredForm form;
  EXPECT_FALSE(ZiDiv::GetArchiveStoredForm(overflowing, 0, form));
}

}  // namespace archive_format_test

namespace archive_format_test {

TEST(ArchiveFormat, NameFormatsOutsideTheAcceptedListAreReadAsShiftJis) {
  struct Row {
    const char* name;
    uint32_t field;
    ZiDiv::CharCodeFormat read_as;
  };
  const Row rows[] = {
      {"Shift-JIS", 932, 932},      {"GBK", 936, 936},
      {"UHC", 949, 949},            {"Big5", 950, 950},
      {"UTF-16LE", 1200, 1200},     {"UTF-16BE", 1201, 1201},
      {"Windows-1252", 1252, 1252}, {"32764", 32764, 32764},
      {"32766", 32766, 32766},      {"32767", 32767, 32767},
      {"UTF-8", 65001, 65001},      {"32765 (not accepted)", 32765, 932},
      {"0", 0, 932},                {"437", 437, 932},
      {"all ones", 0xFFFFFFFFu, 932},
  };
  for (const Row& row : rows) EXPECT_EQ(ZiDiv::ArchiveNameFormatOf(row.field), row.read_as) << row.name;
}

}  // namespace archive_format_test

namespace archive_format_test {

// Each row of the stored-form table, by name, with the stored length worked by hand from the
// row's formula: D data size, L LZ size, H Huffman size, S = span × 2,048 bytes. The rows whose
// LZ stream is shorter or longer than the data show that "partial" is decided by the length that
// is Huffman-coded (L when there is an LZ stream), not by the data size.
TEST(ArchiveFormat, EachStoredFormRowGivesItsStoredLengthAndEnds) {
  constexpr uint64_t kNone = ZiDiv::kArchiveNoSize;
  struct Row {
    const char* name;
    uint64_t data, lz, huffman;
    uint8_t span;
    bool partial;
    uint64_t half;    // bytes at each end when partial
    uint64_t stored;  // from the row's formula
  };
  const Row rows[] = {
      {"no LZ, no Huffman: D", 1001, kNone, kNone, 1, false, 0, 1001},
      {"LZ, no Huffman: L", 1001, 777, kNone, 1, false, 0, 777},
      {"no LZ, Huffman whole, D = S: H", 2048, kNone, 999, 1, false, 0, 999},
      {"no LZ, Huffman whole, span 255: H", 1000001, kNone, 5003, 255, false, 0, 5003},
      {"no LZ, Huffman partial, D = S + 1: H + D - S", 2049, kNone, 1001, 1, true, 1024, 1002},
      {"no LZ, Huffman partial, span 254: H + D - S", 520193, kNone, 11, 254, true, 260096, 12},
      {"no LZ, Huffman partial, span 0: H + D", 5, kNone, 2, 0, true, 0, 7},
      {"LZ, Huffman whole, L <= S < D: H", 100001, 2047, 1500, 1, false, 0, 1500},
      {"LZ, Huffman whole, span 255: H", 100001, 90001, 70001, 255, false, 0, 70001},
      {"LZ, Huffman partial, L > S: H + L - S", 7001, 6145, 3001, 3, true, 3072, 3002},
      {"LZ, Huffman partial, D <= S < L: H + L - S", 6000, 6145, 3001, 3, true, 3072, 3002},
  };
  for (const Row& row : rows) {
    ZiDiv::ArchiveFileEntry entry = {};
    entry.data_size = row.data;
    entry.lz_size = row.lz;
    entry.huffman_size = row.huffman;
    ZiDiv::ArchiveStoredForm form;
    ASSERT_TRUE(ZiDiv::GetArchiveStoredForm(entry, row.span, form)) << row.name;
    EXPECT_EQ(form.lz, row.lz != kNone) << row.name;
    EXPECT_EQ(form.huffman, row.huffman != kNone) << row.name;
    EXPECT_EQ(form.partial, row.partial) << row.name;
    if (row.partial) EXPECT_EQ(form.half_span, row.half) << row.name;
    EXPECT_EQ(form.stored_length, row.stored) << row.name;
  }
}

}  // namespace archive_format_test
