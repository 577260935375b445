/*
 * Checks that stream calls reach the right slot of the installed function table, that the archive
 * switch and table replacement pick the right table, and that memory streams keep their bounds.
 * Fake tables stand in for real file access: each fake slot returns a fixed answer, and many also
 * note their call in a global that the test reads afterwards. Narrow tables are driven through the
 * UTF-16 calls, so their checks also cover the UTF-8 conversion in both directions. The installed
 * table is process-wide state, which is why the fixture sets it before each test and puts it back
 * after. The memory stream tests use neither the table nor the globals.
 */
#include "media/file/stream_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/file/archive_reader.h"
#include "media/file/plain_stream.h"

namespace stream_functions_test {

using namespace ZiDiv;

// A stand-in archive-aware set: plain files, but with its own open and kind, so that it can be
// told apart from the plain set.
StreamHandle ArchiveOpen(const char16_t* path, int cache, int block, int async) {
  return PlainStreamOpen(path, cache, block, async);
}
int ArchiveKind(StreamHandle) { return 1; }

// Differs from the plain set in two slots only. The open slot takes part in the default-table
// comparison and the kind slot does not, so tests recognise this set by its open address or by a
// kind of 1.
StreamFunctionTable ArchiveSet() {
  StreamFunctionTable table = PlainStreamFunctions();
  table.open = ArchiveOpen;
  table.kind = ArchiveKind;
  return table;
}

// A program's own narrow table that records what it is given.
struct NarrowLog {
  // Written by both NOpen and NFindFirst, so it holds the last path or pattern that reached either
  // slot. Still empty means that neither slot was reached since the last reset.
  std::string opened;
  std::string directory_set;
  // The byte count passed to NGetDirectorySized, noted even when the call is refused.
  std::size_t sized_request = 0;
  // In UTF-8 this is 6 + 3 × 3 = 15 bytes, or 16 with the terminator; in UTF-16 it is 9 units, or
  // 20 bytes with the terminator. The bounds test relies on that difference.
  const char* directory = "/game/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF";  // "/game/データ"
};
// Its address also serves as the stream handle that NOpen returns, so a test can tell this table's
// stream from a null or foreign one.
NarrowLog g_log;

StreamHandle NOpen(const char* path, int, int, int) {
  g_log.opened = path;
  return &g_log;
}
int NClose(StreamHandle) { return 0; }
std::int64_t NTell(StreamHandle) { return 7; }
int NSeek(StreamHandle, std::int64_t, int) { return 0; }
// Claims that every element was read without touching the buffer, which lets the tests pass a null
// destination.
std::size_t NRead(void*, std::size_t, std::size_t count, StreamHandle) { return count; }
int NEof(StreamHandle) { return 0; }
int NIdle(StreamHandle) { return 1; }
int NSetDirectory(const char* path) {
  g_log.directory_set = path;
  return 1;
}
// Copies with no bound and returns the length in bytes without the terminator, here 15.
int NGetDirectory(char* destination) {
  std::strcpy(destination, g_log.directory);
  return static_cast<int>(std::strlen(g_log.directory));
}
// Counts the terminator, so a size of 15 is refused with 0 and 16 is the smallest that succeeds.
// The request is noted first, so that refused calls are recorded too.
int NGetDirectorySized(char* destination, std::size_t size) {
  g_log.sized_request = size;
  if (std::strlen(g_log.directory) + 1 > size) return 0;
  return NGetDirectory(destination);
}
// Writes through info unconditionally, so the slot needs a real entry. It reports one file of 123
// bytes that is not a folder, under search handle 42.
FindHandle NFindFirst(const char* pattern, NarrowFileEntryInfo* info) {
  g_log.opened = pattern;
  std::strcpy(info->name, "\xE5\x9C\xB0\xE5\x9B\xB3.png");  // "地図.png"
  info->size = 123;
  info->directory = 0;
  return 42;
}
int NFindNext(FindHandle, NarrowFileEntryInfo*) { return -1; }
int NFindClose(FindHandle) { return 0; }

// Filled by position, so the entries must keep the member order of the struct. There is no entry
// for a kind operation, which is why the kind answer has to come from elsewhere once this table is
// installed.
constexpr NarrowStreamFunctionTable kNarrowTable = {
    NOpen, NClose, NTell, NSeek, NRead, NEof, NIdle, NSetDirectory, NGetDirectory,
    NGetDirectorySized, NFindFirst, NFindNext, NFindClose};

// The table as the process holds it before any test (or any caller) touches it, read once all
// of the program's parts are in place: the archive-aware set of the archive reader.
const void* g_open_at_start = nullptr;
// Neither of the two answers the tests expect (0 or 1), so if the environment never ran, the check
// fails instead of passing by chance.
int g_default_at_start = -1;
// An environment's SetUp runs after static initialisation and before the first test. Reading the
// table in a test body would depend on test order, because the StreamTable fixture installs other
// sets and does not bring the archive reader's own set back.
class TableAtStart : public ::testing::Environment {
 public:
  void SetUp() override {
    g_open_at_start = reinterpret_cast<const void*>(GetStreamFunctionTable().open);
    g_default_at_start = IsDefaultStreamFunctionTable();
  }
};
// Initialising this variable registers the environment before the tests are run. googletest takes
// ownership of the object, so it must not be deleted here.
const ::testing::Environment* const kTableAtStart = ::testing::AddGlobalTestEnvironment(new TableAtStart);

// Compares the recorded values, not the live table, so the result is the same wherever this test
// falls in the run.
TEST(StreamTableAtStart, BeforeAnyCallTheArchiveAwareSetIsInstalled) {
  EXPECT_EQ(g_open_at_start, reinterpret_cast<const void*>(&ArchiveAwareOpen));
  EXPECT_EQ(g_default_at_start, 1);
}

class StreamTable : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterArchiveAwareStreamFunctions(ArchiveSet());
    EnableArchiveAccess(1);
    ReplaceStreamFunctionsW(nullptr);
    g_log = NarrowLog{};
  }
  // Leaves the plain set registered in the archive-aware role, so code that runs later in this
  // process gets plain operations whichever way the switch stands.
  void TearDown() override {
    EnableArchiveAccess(1);
    RegisterArchiveAwareStreamFunctions(PlainStreamFunctions());
    ReplaceStreamFunctionsW(nullptr);
  }
};

// "Default" means the set the switch currently selects, so the answer stays 1 on both sides of the
// switch. Replacing with null while the switch is off must keep the plain set, and any nonzero
// value turns the archive set on, as 5 shows.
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

// One foreign slot is enough to make the table a program's own. Turning the switch must leave that
// table in place yet still be remembered: the later null replacement yields the plain set, not the
// archive set that was the default when the table was installed.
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

// Both slots differ from the default at once, and the table still counts as the default.
TEST_F(StreamTable, IdleAndKindSlotsAreNotCompared) {
  StreamFunctionTable own = ArchiveSet();
  own.idle_test = NIdle;
  own.kind = PlainStreamKind;
  ReplaceStreamFunctionsW(&own);
  EXPECT_EQ(IsDefaultStreamFunctionTable(), 1);
}

// The narrow table has no kind slot, so the 1 comes from ArchiveKind in the set installed before.
// Paths are converted from UTF-16 to UTF-8 on the way in (U+5730 becomes E5 9C B0) with the
// backslash left alone, and found names are converted back on the way out.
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

// Sizes here are in bytes, not units, so the big buffer counts as 128. With 18 bytes the narrow
// slot itself would succeed, since the UTF-8 text needs only 16; the refusal must come from the
// conversion, where 10 units need 20 bytes. A refused call returns 0 and leaves an empty string,
// and small[9] is the first unit beyond the 18 bytes.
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

// The fakes would answer with &g_log, 1 and 42, so null, 0 and -1 show that the adapter refused
// before calling them. The empty log confirms it for open. The letters are ASCII, one byte each in
// UTF-8, so 1535 bytes must still pass and 2000 must not. Replacing with null through the narrow
// function restores the default just as the wide one does.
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

// A table whose every slot records its own name, to show which slot a caller reached.
std::string g_called;
// The answers differ from slot to slot (open gives the address of g_called, the others 11 to 23),
// so a forwarder that reaches the right slot but loses its result is caught as well.
StreamHandle ROpen(const char16_t*, int, int, int) { g_called = "open"; return &g_called; }
int RClose(StreamHandle) { g_called = "close"; return 11; }
std::int64_t RTell(StreamHandle) { g_called = "tell"; return 12; }
int RSeek(StreamHandle, std::int64_t, int) { g_called = "seek"; return 13; }
std::size_t RRead(void*, std::size_t, std::size_t, StreamHandle) { g_called = "read"; return 14; }
int REof(StreamHandle) { g_called = "end test"; return 15; }
int RIdle(StreamHandle) { g_called = "idle test"; return 16; }
int RKind(StreamHandle) { g_called = "kind"; return 17; }
int RSetDirectory(const char16_t*) { g_called = "set directory"; return 18; }
int RGetDirectory(char16_t*) { g_called = "get directory"; return 19; }
int RGetDirectorySized(char16_t*, std::size_t) { g_called = "get directory sized"; return 20; }
FindHandle RFindFirst(const char16_t*, FileEntryInfo*) { g_called = "find first"; return 21; }
int RFindNext(FindHandle, FileEntryInfo*) { g_called = "find next"; return 22; }
int RFindClose(FindHandle) { g_called = "find close"; return 23; }
constexpr StreamFunctionTable kRecordingTable = {ROpen, RClose, RTell, RSeek, RRead, REof, RIdle,
                                                 RKind, RSetDirectory, RGetDirectory, RGetDirectorySized,
                                                 RFindFirst, RFindNext, RFindClose};

// The fourteen slots in their order, by name: the slot's address within a table.
struct Slot {
  const char* name;
  // Returns the function pointer that the given table holds in this slot, turned into a plain
  // pointer.
  std::function<void*(const StreamFunctionTable&)> of;
  void* plain;    // the plain set's operation
  void* archive;  // the archive-aware set's operation
};
// The slots have different function types; turning each into void* gives them one type that can be
// stored in a Slot and compared.
template <typename F>
void* Address(F f) {
  return reinterpret_cast<void*>(f);
}
// The rows must follow the member order of StreamFunctionTable, because one test uses a row's
// index as the position of the slot in memory. Each call builds a new list.
std::vector<Slot> Slots() {
  return {
      {"open", [](const StreamFunctionTable& t) { return Address(t.open); }, Address(PlainStreamOpen), Address(ArchiveAwareOpen)},
      {"close", [](const StreamFunctionTable& t) { return Address(t.close); }, Address(PlainStreamClose), Address(ArchiveAwareClose)},
      {"tell", [](const StreamFunctionTable& t) { return Address(t.tell); }, Address(PlainStreamTell), Address(ArchiveAwareTell)},
      {"seek", [](const StreamFunctionTable& t) { return Address(t.seek); }, Address(PlainStreamSeek), Address(ArchiveAwareSeek)},
      {"read", [](const StreamFunctionTable& t) { return Address(t.read); }, Address(PlainStreamRead), Address(ArchiveAwareRead)},
      {"end test", [](const StreamFunctionTable& t) { return Address(t.end_test); }, Address(PlainStreamEof), Address(ArchiveAwareEof)},
      {"idle test", [](const StreamFunctionTable& t) { return Address(t.idle_test); }, Address(PlainStreamIdleCheck), Address(ArchiveAwareIdleCheck)},
      {"kind", [](const StreamFunctionTable& t) { return Address(t.kind); }, Address(PlainStreamKind), Address(ArchiveAwareGetKind)},
      {"set directory", [](const StreamFunctionTable& t) { return Address(t.set_directory); }, Address(PlainStreamSetDirectory), Address(ArchiveAwareSetDirectory)},
      {"get directory", [](const StreamFunctionTable& t) { return Address(t.get_directory); }, Address(PlainStreamGetDirectory), Address(ArchiveAwareGetDirectory)},
      {"get directory sized", [](const StreamFunctionTable& t) { return Address(t.get_directory_sized); }, Address(PlainStreamGetDirectorySized), Address(ArchiveAwareGetDirectorySized)},
      {"find first", [](const StreamFunctionTable& t) { return Address(t.find_first); }, Address(PlainStreamFindFirst), Address(ArchiveAwareFindFirst)},
      {"find next", [](const StreamFunctionTable& t) { return Address(t.find_next); }, Address(PlainStreamFindNext), Address(ArchiveAwareFindNext)},
      {"find close", [](const StreamFunctionTable& t) { return Address(t.find_close); }, Address(PlainStreamFindClose), Address(ArchiveAwareFindClose)},
  };
}

TEST_F(StreamTable, TheBuiltInSetsHoldTheNamedOperationInEachSlot) {
  const std::vector<Slot> slots = Slots();
  // Ties the list to the struct: with 14 rows the table must be exactly 14 pointers wide. A slot
  // added to the struct without a row here stops the test at this point.
  ASSERT_EQ(slots.size() * sizeof(void*), sizeof(StreamFunctionTable));
  for (const Slot& slot : slots) {
    EXPECT_EQ(slot.of(PlainStreamFunctions()), slot.plain) << slot.name;
    EXPECT_EQ(slot.of(ArchiveReaderStreamFunctions()), slot.archive) << slot.name;
    // A slot left out of the recording table's initialiser would be null, and the tests that
    // borrow its entries would then prove nothing.
    EXPECT_NE(slot.of(kRecordingTable), nullptr) << slot.name;
  }
  EXPECT_EQ(PlainStreamKind(nullptr), 0);  // the plain set's kind: always a plain file
}

TEST_F(StreamTable, EachComparedSlotMakesATableNotTheDefault) {
  // The default here is the stand-in archive set; a table differing in one slot is another
  // table, except in the idle and kind slots.
  for (size_t index = 0; index < Slots().size(); ++index) {
    // A copy, because the vector returned by Slots() is gone at the end of this statement and a
    // reference into it would dangle.
    const Slot slot = Slots()[index];
    StreamFunctionTable own = ArchiveSet();
    // Views the table as a row of pointers so that one slot can be swapped by index. This depends
    // on the size check in the test above and on the row order: index 0 replaces open and gives 0,
    // index 6 replaces the idle test and still gives 1.
    void** slots = reinterpret_cast<void**>(&own);
    slots[index] = slot.of(kRecordingTable);
    ReplaceStreamFunctionsW(&own);
    const bool compared = std::string(slot.name) != "idle test" && std::string(slot.name) != "kind";
    EXPECT_EQ(IsDefaultStreamFunctionTable(), compared ? 0 : 1) << slot.name;
  }
}

// The rows have no "get directory" entry because, while the sized slot is filled, the forwarder
// must not use the unsized one. Its answer of 19 is checked at the end. The open row turns the
// returned handle into a number so that all rows share one result type.
TEST_F(StreamTable, ForwardersCallTheirSlotAndGetDirectoryPrefersTheSizedSlot) {
  ReplaceStreamFunctionsW(&kRecordingTable);
  StreamHandle s = &g_called;
  char16_t text[8];
  const struct {
    const char* name;
    std::function<std::int64_t()> call;
    std::int64_t result;
  } rows[] = {
      {"open", [] { return CallStreamOpen(u"x", 0, 1, 0) == &g_called ? 10 : -1; }, 10},
      {"close", [s] { return CallStreamClose(s); }, 11},
      {"tell", [s] { return CallStreamTell(s); }, 12},
      {"seek", [s] { return CallStreamSeek(s, 1, 0); }, 13},
      {"read", [s] { return std::int64_t(CallStreamRead(nullptr, 1, 1, s)); }, 14},
      {"end test", [s] { return CallStreamEof(s); }, 15},
      {"idle test", [s] { return CallStreamIdleCheck(s); }, 16},
      {"kind", [s] { return CallStreamGetKind(s); }, 17},
      {"set directory", [] { return CallStreamSetDirectory(u"x"); }, 18},
      {"get directory sized", [&text] { return CallStreamGetDirectory(text, sizeof text); }, 20},
      {"find first", [] { return std::int64_t(CallStreamFindFirst(u"*", nullptr)); }, 21},
      {"find next", [] { return CallStreamFindNext(5, nullptr); }, 22},
      {"find close", [] { return FindCloseFileEntry(5); }, 23},
  };
  for (const auto& row : rows) {
    // Cleared before each call, so that a name left by the row before cannot satisfy the check.
    g_called.clear();
    EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(g_called, row.name);
  }
  StreamFunctionTable unsized = kRecordingTable;
  // With the sized slot empty, the forwarder has to fall back to the unsized one, which is given
  // no size.
  unsized.get_directory_sized = nullptr;
  ReplaceStreamFunctionsW(&unsized);
  EXPECT_EQ(CallStreamGetDirectory(text, sizeof text), 19);
  EXPECT_EQ(g_called, "get directory");
}

// The file operations are checked by calling them, since they must go through whichever table is
// installed. Those for memory are compared by address, except the idle test, which is called with
// a null stream and must still answer 1.
TEST_F(StreamTable, FileAndMemoryStreamDataOpsForwardAsNamed) {
  ReplaceStreamFunctionsW(&kRecordingTable);
  const StreamDataOps& file = GetFileStreamDataOps();
  void* s = &g_called;
  const struct {
    const char* name;
    std::function<std::int64_t()> call;
    std::int64_t result;
  } rows[] = {
      {"tell", [&] { return file.tell(s); }, 12},
      {"seek", [&] { return file.seek(s, 0, 0); }, 13},
      {"read", [&] { return std::int64_t(file.read(nullptr, 1, 1, s)); }, 14},
      {"end test", [&] { return file.end_test(s); }, 15},
      {"idle test", [&] { return file.idle_test(s); }, 16},
      {"close", [&] { return file.close(s); }, 11},
  };
  for (const auto& row : rows) {
    g_called.clear();
    EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(g_called, row.name);
  }
  const StreamDataOps& memory = GetMemoryStreamDataOps();
  EXPECT_EQ(memory.tell, MemoryStreamTell);
  EXPECT_EQ(memory.seek, MemoryStreamSeek);
  EXPECT_EQ(memory.read, MemoryStreamRead);
  EXPECT_EQ(memory.end_test, MemoryStreamEof);
  EXPECT_EQ(memory.close, CloseMemoryStream);
  EXPECT_EQ(memory.idle_test(nullptr), 1);  // a block in memory is always ready
}

// The block holds 10 bytes. Asking for three elements of 4 gives two whole ones (8 bytes) and
// leaves the last 2 for the next read. That read returns 1 although only 2 bytes arrive, so only
// the move of the position from 8 to 10 tells the true length. Reaching the end does not raise the
// end flag; a read that finds nothing left does, and a seek lowers it again.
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

// Positions are held between 0 and the block's 10 bytes, and each seek here returns 0 even when it
// was clamped. From 3, -7 would give -4 and stops at 0; from 5, INT64_MAX would overflow a signed
// sum and must stop at 10. An origin that is none of the named ones, here 9, leaves a stream at 0
// where it was.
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
  // Exactly as large as the block, so a read bounded by the block fills it and goes no further:
  // five elements of 2 bytes.
  char out[10];
  // 2 × (2^63 + 1) wraps to 2 in 64 bits; the read must still be bounded by the block.
  EXPECT_EQ(MemoryStreamRead(out, 2, (std::size_t{1} << 63) + 1, stream), 5u);
  MemoryStreamSeek(stream, 0, kSeekFromStart);
  EXPECT_EQ(MemoryStreamRead(out, 4, 0, stream), 0u);  // nothing asked, nothing copied
  EXPECT_EQ(MemoryStreamTell(stream), 0);
  // Elements of no bytes: all of them "fit" (0 × count never exceeds what is left), so the read
  // returns the count, moves nothing and clears the end flag that an earlier read at the end set.
  MemoryStreamSeek(stream, 0, kSeekFromEnd);
  EXPECT_EQ(MemoryStreamRead(out, 4, 1, stream), 0u);
  EXPECT_EQ(MemoryStreamEof(stream), 1);
  MemoryStreamSeek(stream, 7, kSeekFromStart);
  // Set by hand because the seek just before lowers the flag. Only then does a flag of 0
  // afterwards show that the read of empty elements cleared it.
  stream->end_flag = 1;
  EXPECT_EQ(MemoryStreamRead(out, 0, 5, stream), 5u);
  EXPECT_EQ(MemoryStreamTell(stream), 7);
  EXPECT_EQ(MemoryStreamEof(stream), 0);
  CloseMemoryStream(stream);
}

}  // namespace stream_functions_test

namespace stream_functions_test {

// A narrow table whose every slot records its name and what it was given, and answers with a
// value of its own, to show that each adapter reaches its slot with the arguments unchanged and
// hands the slot's result back unchanged.
struct NarrowCall {
  std::string name;
  std::string text;
  // The integer arguments in the order the slot received them, with unused places left at 0. They
  // are 64 bits wide so that large offsets are kept whole.
  std::int64_t a = 0, b = 0, c = 0;
  StreamHandle stream = nullptr;
};
NarrowCall g_narrow_call;
// Only its address matters: it is the handle the recording slots hand out and expect back.
int g_stream_object = 0;
// Replaces the whole record, the text included. A slot that also notes a path or pattern must
// therefore set the text after this call, or it would be wiped.
void Record(const char* name, StreamHandle stream = nullptr, std::int64_t a = 0, std::int64_t b = 0,
            std::int64_t c = 0) {
  g_narrow_call = {name, "", a, b, c, stream};
}
StreamHandle QOpen(const char* path, int cache, int block, int async) {
  Record("open", nullptr, cache, block, async);
  g_narrow_call.text = path;
  return &g_stream_object;
}
int QClose(StreamHandle s) { Record("close", s); return -31; }
// Needs more than 32 bits: an adapter that narrowed the position to an int would hand back 3.
std::int64_t QTell(StreamHandle s) { Record("tell", s); return 0x100000003; }
int QSeek(StreamHandle s, std::int64_t offset, int origin) { Record("seek", s, offset, origin); return -33; }
std::size_t QRead(void*, std::size_t size, std::size_t count, StreamHandle s) { Record("read", s, std::int64_t(size), std::int64_t(count)); return 35; }
int QEof(StreamHandle s) { Record("end test", s); return -1; }
int QIdle(StreamHandle s) { Record("idle test", s); return 0; }
int QSetDirectory(const char* path) { Record("set directory"); g_narrow_call.text = path; return 38; }
// Writes "/u" where the sized version writes "/s", so the text shows which of the two was asked,
// apart from the recorded name.
int QGetDirectory(char* destination) { Record("get directory"); std::strcpy(destination, "/u"); return 39; }
int QGetDirectorySized(char* destination, std::size_t size) {
  Record("get directory sized", nullptr, std::int64_t(size));
  std::strcpy(destination, "/s");
  return 40;
}
// Fills the fields with values that differ from a zeroed entry, the folder flag included, so an
// adapter that skips a field is noticed.
void FillEntry(NarrowFileEntryInfo* info, const char* name, std::int64_t size) {
  std::strcpy(info->name, name);
  info->directory = 1;
  info->size = size;
}
FindHandle QFindFirst(const char* pattern, NarrowFileEntryInfo* info) {
  Record("find first");
  g_narrow_call.text = pattern;
  FillEntry(info, "first.txt", 5);
  return 41;
}
// The search handle is recorded as the first integer, not as a stream.
int QFindNext(FindHandle search, NarrowFileEntryInfo* info) {
  Record("find next", nullptr, search);
  FillEntry(info, "\xE6\xAC\xA1.bin", 7);  // "次.bin"
  return 0;
}
int QFindClose(FindHandle search) { Record("find close", nullptr, search); return -43; }
constexpr NarrowStreamFunctionTable kNarrowRecording = {
    QOpen, QClose, QTell, QSeek, QRead, QEof, QIdle, QSetDirectory, QGetDirectory, QGetDirectorySized,
    QFindFirst, QFindNext, QFindClose};

TEST_F(StreamTable, EachNarrowAdapterReachesItsSlotAndPassesItsResultThrough) {
  ReplaceStreamFunctions(&kNarrowRecording);
  StreamHandle s = &g_stream_object;
  char16_t directory[16] = {};
  FileEntryInfo entry = {};
  // Each row pairs a wide call with what the narrow slot must have seen. The values are picked to
  // expose changes on the way: the seek offset does not fit in 32 bits, and the odd size of 13
  // bytes must arrive as 13, not rounded or turned into units. Negative results must come back as
  // they are.
  const struct {
    const char* name;
    std::function<std::int64_t()> call;
    std::int64_t result;
    NarrowCall given;  // what the narrow slot must have been given (its name aside)
  } rows[] = {
      {"open", [] { return CallStreamOpen(u"Data/a.png", 1, 0, 1) == &g_stream_object ? 1 : 0; }, 1,
       {"", "Data/a.png", 1, 0, 1, nullptr}},
      {"close", [s] { return CallStreamClose(s); }, -31, {"", "", 0, 0, 0, s}},
      {"tell", [s] { return CallStreamTell(s); }, 0x100000003, {"", "", 0, 0, 0, s}},
      {"seek", [s] { return CallStreamSeek(s, -0x100000005, 2); }, -33, {"", "", -0x100000005, 2, 0, s}},
      {"read", [s] { return std::int64_t(CallStreamRead(nullptr, 3, 7, s)); }, 35, {"", "", 3, 7, 0, s}},
      {"end test", [s] { return CallStreamEof(s); }, -1, {"", "", 0, 0, 0, s}},
      {"idle test", [s] { return CallStreamIdleCheck(s); }, 0, {"", "", 0, 0, 0, s}},
      {"set directory", [] { return CallStreamSetDirectory(u"Save"); }, 38, {"", "Save", 0, 0, 0, nullptr}},
      {"get directory sized", [&directory] { return CallStreamGetDirectory(directory, 13); }, 40,
       {"", "", 13, 0, 0, nullptr}},
      {"find first", [&entry] { return std::int64_t(CallStreamFindFirst(u"*.txt", &entry)); }, 41,
       {"", "*.txt", 0, 0, 0, nullptr}},
      {"find next", [&entry] { return CallStreamFindNext(41, &entry); }, 0, {"", "", 41, 0, 0, nullptr}},
      {"find close", [] { return FindCloseFileEntry(41); }, -43, {"", "", 41, 0, 0, nullptr}},
  };
  for (const auto& row : rows) {
    // An empty record before each call makes a slot that was never reached show up as an empty
    // name.
    g_narrow_call = {};
    EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(g_narrow_call.name, row.name);
    EXPECT_EQ(g_narrow_call.text, row.given.text) << row.name;
    EXPECT_EQ(g_narrow_call.a, row.given.a) << row.name;
    EXPECT_EQ(g_narrow_call.b, row.given.b) << row.name;
    EXPECT_EQ(g_narrow_call.c, row.given.c) << row.name;
    EXPECT_EQ(g_narrow_call.stream, row.given.stream) << row.name;
    if (std::string(row.name) == "get directory sized") EXPECT_EQ(std::u16string(directory), u"/s");
    // The find rows share one entry, so its contents are checked right after the call, before the
    // next row overwrites them.
    if (std::string(row.name) == "find first") {
      EXPECT_EQ(std::u16string(entry.name), u"first.txt");
      EXPECT_EQ(entry.size, 5);
      EXPECT_EQ(entry.directory, 1);
    }
    if (std::string(row.name) == "find next") {
      EXPECT_EQ(std::u16string(entry.name), u"\u6B21.bin");
      EXPECT_EQ(entry.size, 7);
    }
  }

  // A narrow table without the sized get: the adapter asks the unsized one.
  NarrowStreamFunctionTable unsized = kNarrowRecording;
  // The buffer still holds "/s" from the rows above, so reading "/u" afterwards proves that the
  // unsized slot's text was converted and stored.
  unsized.get_directory_sized = nullptr;
  ReplaceStreamFunctions(&unsized);
  g_narrow_call = {};
  EXPECT_EQ(CallStreamGetDirectory(directory, sizeof directory), 39);
  EXPECT_EQ(g_narrow_call.name, "get directory");
  EXPECT_EQ(std::u16string(directory), u"/u");
}

}  // namespace stream_functions_test
