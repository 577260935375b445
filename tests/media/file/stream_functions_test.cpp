#include "media/file/stream_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/file/plain_stream.h"

namespace stream_functions_test {

using namespace ZiDiv;

// A stand-in archive-aware set: plain files, but with its own open and kind, so that it can be
// told apart from the plain set.
StreamHandle ArchiveOpen(const char16_t* path, int cache, int block, int async) {
  return PlainStreamOpen(path, cache, block, async);
}
int ArchiveKind(StreamHandle) { return 1; }

StreamFunctionTable ArchiveSet() {
  StreamFunctionTable table = PlainStreamFunctions();
  table.open = ArchiveOpen;
  table.kind = ArchiveKind;
  return table;
}

// A program's own narrow table that records what it is given.
struct NarrowLog {
  std::string opened;
  std::string directory_set;
  std::size_t sized_request = 0;
  const char* directory = "/game/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // "/game/データ"
};
NarrowLog g_log;

StreamHandle NOpen(const char* path, int, int, int) {
  g_log.opened = path;
  return &g_log;
}
int NClose(StreamHandle) { return 0; }
std::int64_t NTell(StreamHandle) { return 7; }
int NSeek(StreamHandle, std::int64_t, int) { return 0; }
std::size_t NRead(void*, std::size_t, std::size_t count, StreamHandle) { return count; }
int NEof(StreamHandle) { return 0; }
int NIdle(StreamHandle) { return 1; }
int NSetDirectory(const char* path) {
  g_log.directory_set = path;
  return 1;
}
int NGetDirectory(char* destination) {
  std::strcpy(destination, g_log.directory);
  return static_cast<int>(std::strlen(g_log.directory));
}
int NGetDirectorySized(char* destination, std::size_t size) {
  g_log.sized_request = size;
  if (std::strlen(g_log.directory) + 1 > size) return 0;
  return NGetDirectory(destination);
}
FindHandle NFindFirst(const char* pattern, NarrowFileEntryInfo* info) {
  g_log.opened = pattern;
  std::strcpy(info->name, "\xE5\x9C\xB0\xE5\x9B\xB3.png");  // "地図.png"
  info->size = 123;
  info->directory = 0;
  return 42;
}
int NFindNext(FindHandle, NarrowFileEntryInfo*) { return -1; }
int NFindClose(FindHandle) { return 0; }

constexpr NarrowStreamFunctionTable kNarrowTable = {
    NOpen, NClose, NTell, NSeek, NRead, NEof, NIdle, NSetDirectory, NGetDirectory,
    NGetDirectorySized, NFindFirst, NFindNext, NFindClose};

class StreamTable : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterArchiveAwareStreamFunctions(ArchiveSet());
    EnableArchiveAccess(1);
    ReplaceStreamFunctionsW(nullptr);
    g_log = NarrowLog{};
  }
  void TearDown() override {
    EnableArchiveAccess(1);
    RegisterArchiveAwareStreamFunctions(PlainStreamFunctions());
    ReplaceStreamFunctionsW(nullptr);
  }
};

TEST_F(StreamTable, TheArchiveSwitchChoosesTheDefaultSet) {
  EXPECT_EQ(GetStreamFunctionTable().open, ArchiveOpen);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
  EnableArchiveAccess(0);
  EXPECT_EQ(GetStreamFunctionTable().open, PlainStreamOpen);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
  ReplaceStreamFunctionsW(nullptr);
  EXPECT_EQ(GetStreamFunctionTable().open, PlainStreamOpen);
  EnableArchiveAccess(5);
  EXPECT_EQ(GetStreamFunctionTable().open, ArchiveOpen);
}

TEST_F(StreamTable, AProgramsOwnTableSurvivesTheSwitch) {
  StreamFunctionTable own = PlainStreamFunctions();
  own.find_close = NFindClose;
  ReplaceStreamFunctionsW(&own);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 0);
  EnableArchiveAccess(0);
  EXPECT_EQ(GetStreamFunctionTable().find_close, NFindClose);
  ReplaceStreamFunctionsW(nullptr);
  EXPECT_EQ(GetStreamFunctionTable().open, PlainStreamOpen);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
}

TEST_F(StreamTable, IdleAndKindSlotsAreNotCompared) {
  StreamFunctionTable own = ArchiveSet();
  own.idle_test = NIdle;
  own.kind = PlainStreamKind;
  ReplaceStreamFunctionsW(&own);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
}

TEST_F(StreamTable, NarrowTablesRunBehindAdaptersAndKeepTheKindSlot) {
  ReplaceStreamFunctions(&kNarrowTable);
  EXPECT_EQ(CallStreamGetKind(nullptr), 1);  // still the archive-aware set's answer
  StreamHandle stream = CallStreamOpen(u"Data\\\u5730\u56F3.png", 0, 1, 0);
  EXPECT_EQ(stream, &g_log);
  EXPECT_EQ(g_log.opened, "Data\\\xE5\x9C\xB0\xE5\x9B\xB3.png");
  EXPECT_EQ(CallStreamTell(stream), 7);
  EXPECT_EQ(CallStreamRead(nullptr, 1, 9, stream), 9u);
  EXPECT_EQ(CallStreamSetDirectory(u"Save"), 1);
  EXPECT_EQ(g_log.directory_set, "Save");

  FileEntryInfo entry = {};
  EXPECT_EQ(CallStreamFindFirst(u"*.png", &entry), 42);
  EXPECT_EQ(std::u16string(entry.name), u"\u5730\u56F3.png");
  EXPECT_EQ(entry.size, 123);
  EXPECT_EQ(FindCloseFileEntry(42), 0);
}

TEST_F(StreamTable, NarrowGetDirectoryStaysWithinTheCallersBuffer) {
  ReplaceStreamFunctions(&kNarrowTable);
  char16_t big[64];
  EXPECT_GT(CallStreamGetDirectory(big, sizeof big), 0);
  EXPECT_EQ(std::u16string(big), u"/game/\u30C7\u30FC\u30BF");
  EXPECT_EQ(g_log.sized_request, sizeof big);  // the caller's size, not an unlimited one
  // "/game/データ" needs 9 units and the terminator: 18 bytes are too few.
  char16_t small[16];
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(CallStreamGetDirectory(small, 18), 0);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[9], u'#');  // nothing written past the bound
}

TEST_F(StreamTable, ANarrowPathTooLongForTheAdapterFailsInsteadOfBeingCut) {
  ReplaceStreamFunctions(&kNarrowTable);
  std::u16string path(2000, u'a');
  EXPECT_EQ(CallStreamOpen(path.c_str(), 0, 1, 0), nullptr);
  EXPECT_TRUE(g_log.opened.empty());
  EXPECT_EQ(CallStreamSetDirectory(path.c_str()), 0);
  EXPECT_EQ(CallStreamFindFirst(path.c_str(), nullptr), -1);
  std::u16string fits(1535, u'a');
  EXPECT_EQ(CallStreamOpen(fits.c_str(), 0, 1, 0), &g_log);
  ReplaceStreamFunctions(nullptr);
  EXPECT_EQ(GetStreamFunctionTable().open, ArchiveOpen);
}

TEST(MemoryStream, ElementsTailAndEnd) {
  const char block[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  StreamData data{GetMemoryStreamDataOps(), OpenMemoryStream(block, sizeof block)};
  ASSERT_NE(data.stream, nullptr);
  char out[16] = {};
  EXPECT_EQ(data.ops.read(out, 4, 3, data.stream), 2u);
  EXPECT_EQ(std::string(out, 8), "01234567");
  EXPECT_EQ(data.ops.tell(data.stream), 8);
  EXPECT_EQ(data.ops.end_test(data.stream), 0);
  EXPECT_EQ(data.ops.read(out, 4, 1, data.stream), 1u);  // the short tail counts as one
  EXPECT_EQ(std::string(out, 2), "89");
  EXPECT_EQ(data.ops.tell(data.stream), 10);
  EXPECT_EQ(data.ops.read(out, 4, 1, data.stream), 0u);
  EXPECT_EQ(data.ops.end_test(data.stream), 1);
  EXPECT_EQ(data.ops.seek(data.stream, -5, kSeekFromEnd), 0);
  EXPECT_EQ(data.ops.tell(data.stream), 5);
  EXPECT_EQ(data.ops.end_test(data.stream), 0);
  EXPECT_EQ(data.ops.idle_test(data.stream), 1);
  EXPECT_EQ(data.ops.close(data.stream), 0);
}

TEST(MemoryStream, SeeksClampAndHugeReadsDoNotWrap) {
  const char block[10] = {};
  MemoryStream* stream = OpenMemoryStream(block, sizeof block);
  struct SeekCase {
    std::int64_t start, offset;
    int origin;
    std::int64_t expected;
  } cases[] = {
      {3, -7, kSeekFromCurrent, 0}, {3, 4, kSeekFromCurrent, 7}, {0, 50, kSeekFromStart, 10},
      {0, -1, kSeekFromStart, 0},   {0, 3, 9, 0},                {0, INT64_MIN, kSeekFromEnd, 0},
      {5, INT64_MAX, kSeekFromCurrent, 10},
  };
  for (const SeekCase& c : cases) {
    MemoryStreamSeek(stream, c.start, kSeekFromStart);
    EXPECT_EQ(MemoryStreamSeek(stream, c.offset, c.origin), 0);
    EXPECT_EQ(MemoryStreamTell(stream), c.expected) << c.offset << " from " << c.origin;
  }
  MemoryStreamSeek(stream, 0, kSeekFromStart);
  char out[10];
  // 2 × (2^63 + 1) wraps to 2 in 64 bits; the read must still be bounded by the block.
  EXPECT_EQ(MemoryStreamRead(out, 2, (std::size_t{1} << 63) + 1, stream), 5u);
  MemoryStreamSeek(stream, 0, kSeekFromStart);
  EXPECT_EQ(MemoryStreamRead(out, 4, 0, stream), 0u);  // nothing asked, nothing copied
  EXPECT_EQ(MemoryStreamTell(stream), 0);
  CloseMemoryStream(stream);
}

}  // namespace stream_functions_test
