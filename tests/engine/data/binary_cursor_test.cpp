/*
 * Checks a cursor that reads and writes little-endian values in a byte buffer, and the loader that
 * fills a shared cursor from a file. The cursor tests attach bytes, run reads or writes, then
 * compare the values, the position and the overrun flag, which stays set once an access has gone
 * past the end. The writing tests first measure with no buffer and then write into one of a fixed
 * size. The file tests call LoadDataFile and look at the result through DataCursor, so each load
 * replaces what the one before left there. The last test swaps the stream functions for ones that
 * deliver less than they promise.
 */
#include "engine/data/binary_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/data/text_encoding.h"
#include "media/file/stream_functions.h"
#include "tests/support/stream_table.h"
#include "tests/support/scrambled_writer.h"
#include "tests/support/temp_folder.h"

namespace binary_cursor_test {

using engine::BinaryCursor;

// Copies by the string's own length, so zero bytes inside the text reach the buffer too.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(BinaryCursor, ReadsLittleEndianPrimitives) {
  BinaryCursor cursor;
  // One byte, then 34 12 as 0x1234, then FE FF FF FF as -2: 1 + 2 + 4 = 7 bytes.
  cursor.Attach(Bytes(std::string("\xFE\x34\x12\xFE\xFF\xFF\xFF", 7)));
  uint8_t byte = 0;
  int16_t half = 0;
  int32_t word = 0;
  EXPECT_TRUE(cursor.ReadByte(byte));
  EXPECT_TRUE(cursor.ReadInt16(half));
  EXPECT_TRUE(cursor.ReadInt32(word));
  EXPECT_EQ(byte, 0xFE);
  EXPECT_EQ(half, 0x1234);
  EXPECT_EQ(word, -2);
  EXPECT_EQ(cursor.position, 7);
  EXPECT_FALSE(cursor.overrun);
}

TEST(BinaryCursor, StringStopsAtItsFirstZeroButConsumesAllItsBytes) {
  testsupport::ByteWriter writer;
  // The stored length 6 counts both zeros. The read must move 4 + 6 = 10 bytes on; stopping after
  // "ab" would make the next number start inside the text.
  writer.I32(6).Raw(std::string("ab\0cd\0", 6)).I32(77);
  BinaryCursor cursor;
  cursor.utf8 = 1;
  cursor.Attach(Bytes(writer.bytes()));
  std::string text;
  int32_t next = 0;
  ASSERT_TRUE(cursor.ReadString(text));
  ASSERT_TRUE(cursor.ReadInt32(next));
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(next, 77);
}

TEST(BinaryCursor, CodePageTextsFollowTheFlagAndTheCharacterSet) {
  const std::string korean = "한국어";
  testsupport::ByteWriter writer;
  writer.Text(testsupport::ToCodePage(korean, 949));
  BinaryCursor cursor;
  const int32_t saved = engine::GameCharSet;
  // With utf8 at 0, this character set makes the cursor convert from code page 949, so the text
  // comes back as UTF-8.
  engine::GameCharSet = 2;
  std::string text;
  cursor.utf8 = 0;
  cursor.Attach(Bytes(writer.bytes()));
  ASSERT_TRUE(cursor.ReadString(text));
  EXPECT_EQ(text, korean);
  // With utf8 at 1 the bytes come back unconverted, although the character set is still 2.
  cursor.utf8 = 1;
  cursor.Attach(Bytes(writer.bytes()));
  ASSERT_TRUE(cursor.ReadString(text));
  EXPECT_EQ(text, testsupport::ToCodePage(korean, 949));
  engine::GameCharSet = saved;
}

// Every way a field can reach past the end: the read fails, nothing past the buffer is touched,
// the overrun sticks and later reads fail too.
TEST(BinaryCursor, ReadsPastTheEndAreRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    bool (*read)(BinaryCursor&);
  };
  // The counts are chosen to miss narrowly or to break the arithmetic. The string claims 9 bytes
  // with 3 left, the int16 list needs 4 with 3 left, and the int32 run needs 12 of 11. In the last
  // row 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits, so a check on such a product would
  // let the run through.
  const Case cases[] = {
      {"byte of empty", "", [](BinaryCursor& c) { uint8_t v; return c.ReadByte(v); }},
      {"int16 of one byte", "\x01", [](BinaryCursor& c) { int16_t v; return c.ReadInt16(v); }},
      {"int32 of three", std::string("\x01\x02\x03", 3), [](BinaryCursor& c) { int32_t v; return c.ReadInt32(v); }},
      {"string longer than the rest", std::string("\x09\0\0\0ab\0", 7),
       [](BinaryCursor& c) { std::string v; return c.ReadString(v); }},
      {"string of negative length", std::string("\xFF\xFF\xFF\xFF", 4),
       [](BinaryCursor& c) { std::string v; return c.ReadString(v); }},
      {"byte list of huge length", std::string("\xFF\xFF\xFF\x7F", 4),
       [](BinaryCursor& c) { std::vector<uint8_t> v; return c.ReadByteList(v); }},
      {"int16 list longer than the rest", std::string("\x02\0\0\0\x01\0\x02", 7),
       [](BinaryCursor& c) { std::vector<int16_t> v; return c.ReadInt16List(v); }},
      {"skip past the end", "abc", [](BinaryCursor& c) { return c.Skip(4); }},
      {"negative skip", "abc", [](BinaryCursor& c) { return c.Skip(-1); }},
      {"int32 run longer than the rest", std::string(11, '\x01'),
       [](BinaryCursor& c) { int32_t v[3] = {}; return c.ReadInt32Array(v, 3); }},
      {"int32 run whose byte count overflows", "abcd",
       [](BinaryCursor& c) { int32_t v[1] = {}; return c.ReadInt32Array(v, 0x40000000); }},
  };
  for (const Case& c : cases) {
    BinaryCursor cursor;
    cursor.utf8 = 1;
    cursor.Attach(Bytes(c.bytes));
    EXPECT_FALSE(c.read(cursor)) << c.name;
    EXPECT_TRUE(cursor.overrun) << c.name;
    EXPECT_LE(cursor.position, cursor.size()) << c.name;
    // Back at the start, the cases with bytes have one to read again, so only the remembered
    // overrun can make this read fail.
    cursor.position = 0;
    uint8_t byte = 0;
    EXPECT_FALSE(cursor.ReadByte(byte)) << c.name << ": the overrun sticks";
  }
}

TEST(BinaryCursor, Int32RunsAreLittleEndianLikeSingleValues) {
  BinaryCursor cursor;
  // Measuring needs no buffer: the three values only move the position to 3 * 4 = 12.
  cursor.measure_only = true;
  const int32_t values[3] = {1, -2, 0x12345678};
  cursor.WriteInt32Array(values, 3);
  ASSERT_EQ(cursor.position, 12);
  // Attaching also takes the position back from 12 to 0, so the real write fills the buffer from
  // its first byte.
  cursor.Attach(std::vector<uint8_t>(12));
  cursor.measure_only = false;
  cursor.WriteInt32Array(values, 3);
  EXPECT_EQ(cursor.buffer(), Bytes(std::string("\x01\0\0\0\xFE\xFF\xFF\xFF\x78\x56\x34\x12", 12)));
  cursor.position = 0;
  int32_t read[3] = {};
  ASSERT_TRUE(cursor.ReadInt32Array(read, 3));
  EXPECT_EQ(read[2], 0x12345678);
  // Byte 4 is where the second value of the run starts.
  cursor.position = 4;
  int32_t single = 0;
  ASSERT_TRUE(cursor.ReadInt32(single));
  EXPECT_EQ(single, -2);
}

TEST(BinaryCursor, ListsReadTheirCounts) {
  testsupport::ByteWriter writer;
  writer.I32(2).U8(7).U8(8).I32(2).I16(-1).I16(300);
  BinaryCursor cursor;
  cursor.Attach(Bytes(writer.bytes()));
  std::vector<uint8_t> bytes;
  std::vector<int16_t> halves;
  ASSERT_TRUE(cursor.ReadByteList(bytes));
  ASSERT_TRUE(cursor.ReadInt16List(halves));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 8}));
  EXPECT_EQ(halves, (std::vector<int16_t>{-1, 300}));
  EXPECT_EQ(cursor.position, cursor.size());
}

TEST(BinaryCursor, MeasureOnlyWritesAdvanceAndRealWritesAreBounded) {
  BinaryCursor cursor;
  cursor.measure_only = true;
  cursor.WriteByte(1);
  cursor.WriteInt16(2);
  cursor.WriteInt32(3);
  cursor.WriteBytes("abcd", 4);
  EXPECT_EQ(cursor.position, 11);
  EXPECT_FALSE(cursor.overrun);

  cursor.measure_only = false;
  // Room for exactly 1 + 2 + 4 bytes, so the next single byte is the first that doesn't fit.
  cursor.Attach(std::vector<uint8_t>(7, 0));
  cursor.WriteByte(0xAB);
  cursor.WriteInt16(-2);
  cursor.WriteInt32(0x01020304);
  EXPECT_EQ(cursor.buffer(), (std::vector<uint8_t>{0xAB, 0xFE, 0xFF, 4, 3, 2, 1}));
  // The refused write sets the overrun and doesn't grow the buffer.
  cursor.WriteByte(9);
  EXPECT_TRUE(cursor.overrun);
  EXPECT_EQ(cursor.size(), 7);
}

TEST(BinaryCursor, LoadsWholeFiles) {
  testsupport::TempFolder folder;
  folder.Write("Data/a.dat", std::string("\x05\0\0\0", 4));
  const std::string base = folder.path().string();
  EXPECT_EQ(engine::LoadDataFile(base + "/Data/a.dat"), engine::DataFileLoad::kLoaded);
  int32_t value = 0;
  EXPECT_TRUE(engine::DataCursor().ReadInt32(value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(engine::LoadDataFile(base + "/Data/none.dat"), engine::DataFileLoad::kCannotOpen);
  // A folder is no file to open.
  EXPECT_EQ(engine::LoadDataFile(base + "/Data"), engine::DataFileLoad::kCannotOpen);
  // The failed loads leave nothing of the four bytes loaded before.
  EXPECT_EQ(engine::DataCursor().size(), 0);
}

// A file whose read ends before the size its stream reported (a packed member cut short): it is
// damaged, and the cursor holds none of its bytes, rather than zeros parsed as data.
struct ShortFile {
  // Only the address of token matters: it is the handle that marks the fake stream, and handles
  // that differ from it go to the plain functions.
  static inline int token = 0;
  static inline int64_t position = 0;
  static ZiDiv::StreamHandle Open(const char16_t* path, int cache, int block, int async) {
    if (std::u16string_view(path) != u"Data/short.dat") return ZiDiv::PlainStreamFunctions().open(path, cache, block, async);
    position = 0;
    return &token;
  }
  static int Close(ZiDiv::StreamHandle s) { return s == &token ? 0 : ZiDiv::PlainStreamFunctions().close(s); }
  static int64_t Tell(ZiDiv::StreamHandle s) { return s == &token ? position : ZiDiv::PlainStreamFunctions().tell(s); }
  static int Seek(ZiDiv::StreamHandle s, int64_t offset, int origin) {
    if (s != &token) return ZiDiv::PlainStreamFunctions().seek(s, offset, origin);
    // Seeking to the end with offset 0 makes Tell report 11; other origins are taken as counted
    // from the start.
    position = origin == ZiDiv::kSeekFromEnd ? 11 + offset : offset;  // says 11 bytes
    return 0;
  }
  static size_t Read(void* out, size_t size, size_t count, ZiDiv::StreamHandle s) {
    if (s != &token) return ZiDiv::PlainStreamFunctions().read(out, size, count, s);
    // However much is asked for, a call fills at most 4 bytes, with the value 7, and leaves
    // position alone.
    const size_t n = std::min<size_t>(size * count, 4);  // gives 4
    std::memset(out, 7, n);
    // Counts whole items as fread does: 11 items of 1 byte give 4, one item of 11 bytes gives 0.
    // Both are short of the request.
    return size == 0 ? 0 : n / size;
  }
};

TEST(BinaryCursor, AFileReadShortOfItsSizeIsDamagedAndLeavesNoBytes) {
  engine::DataFileLoad result = engine::DataFileLoad::kLoaded;
  {
    // The fake table is needed only during the load, so the block ends its life before the results
    // are checked.
    const testsupport::UseStreamTable<ShortFile> use;
    result = engine::LoadDataFile("Data/short.dat");
  }
  EXPECT_EQ(result, engine::DataFileLoad::kDamaged);
  EXPECT_EQ(engine::DataCursor().size(), 0);
}

}  // namespace binary_cursor_test
