/*
 * Checks the table of system libraries and their entry points: its order and counts, how it loads,
 * frees and loads again on demand, and which slots get filled. The platform layer here serves just
 * the two media framework libraries, so the other seventeen stand for the missing case. The table
 * is shared by the tests, so those that check loading free it first or between steps.
 */
#include "media/core/win_api_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/core/thread.h"
#include "platform/absent/dynamic_module.h"

namespace {

using namespace ZiDiv;

int CountEntries(const WinApiTable& table) {
  int total = 0;
  for (const WinApiLibrary& library : table.libraries) total += library.entry_count;
  return total;
}

TEST(WinApiTable, LoadsOnceWithWideTextAndOnlyTheMediaFrameworkLibraries) {
  // An earlier test may have left the table loaded; freeing it makes the next call do a real load.
  FreeWinApiTable();
  ASSERT_EQ(LoadWinApiTable(), 0);
  const WinApiTable& table = GetWinApiTable();
  EXPECT_EQ(table.loaded, 1);
  EXPECT_EQ(table.wide, 1);
  EXPECT_EQ(CountEntries(table), 361);
  for (const WinApiLibrary& library : table.libraries) {
    const std::string name = library.file_name;
    // The media framework's two libraries are served whole; every other library is missing.
    const bool served = name == "Mfplat.dll" || name == "Mfreadwrite.dll";
    EXPECT_EQ(library.module != nullptr, served) << name;
    // Slots are all or nothing: a missing library must leave each one null, and a served one must
    // fill each one.
    for (int e = 0; e < library.entry_count; ++e) EXPECT_EQ(library.entries[e] != nullptr, served) << name << e;
  }
  EXPECT_EQ(LoadWinApiTable(), 0);  // a second call changes nothing
  EXPECT_EQ(table.loaded, 1);
}

// The libraries in load order with the number of entry points looked up in each.
TEST(WinApiTable, LoadsTheNineteenLibrariesInOrderWithTheirEntryCounts) {
  const struct {
    const char* name;
    int entries;
  } rows[] = {{"ws2_32.dll", 24},   {"Imm32.dll", 11},     {"winmm.dll", 15},   {"kernel32.dll", 90},
              {"ole32.dll", 7},     {"oleaut32.dll", 4},   {"comctl32.dll", 1}, {"Ole32.dll", 2},
              {"User32.dll", 138},  {"gdi32.dll", 39},     {"advapi32.dll", 8}, {"shell32.dll", 4},
              {"ntdll.dll", 1},     {"Mfplat.dll", 7},     {"Mfreadwrite.dll", 2},
              {"Propsys.dll", 1},   {"usp10.dll", 2},      {"shcore.dll", 3},   {"dwmapi.dll", 2}};
  // Stops the test on a mismatch, because the loop below uses the row number as an index into the
  // table.
  ASSERT_EQ(std::size(rows), size_t{kWinApiLibraryCount});
  const WinApiTable& table = GetWinApiTable();
  int total = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The index found is also the load position, so this checks lookup and order together.
    EXPECT_EQ(FindWinApiLibrary(rows[i].name), int(i)) << rows[i].name;
    EXPECT_STREQ(table.libraries[i].file_name, rows[i].name);
    EXPECT_EQ(table.libraries[i].entry_count, rows[i].entries) << rows[i].name;
    total += rows[i].entries;
  }
  EXPECT_EQ(total, 361);
  // Every library after the first six and User32 has its entries looked up only once loaded.
  for (const char* name : {"comctl32.dll", "Ole32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
                           "ntdll.dll", "Mfplat.dll", "Mfreadwrite.dll", "Propsys.dll", "usp10.dll",
                           "shcore.dll", "dwmapi.dll"})
    EXPECT_TRUE(table.libraries[FindWinApiLibrary(name)].lookups_need_module) << name;
  // These seven and the twelve above make up the nineteen. A false flag does not mean filled
  // slots: the first test expects null entries for these libraries too.
  for (const char* name : {"ws2_32.dll", "Imm32.dll", "winmm.dll", "kernel32.dll", "ole32.dll",
                           "oleaut32.dll", "User32.dll"})
    EXPECT_FALSE(table.libraries[FindWinApiLibrary(name)].lookups_need_module) << name;
}

TEST(WinApiTable, LockAndThreadOperationsLoadAFreedTableAgain) {
  FreeWinApiTable();
  TrackedCriticalSection lock;
  InitializeTrackedCriticalSection(&lock);
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  // Freed again so that the loaded state seen next can come only from deleting the lock, not from
  // initialising it.
  FreeWinApiTable();
  DeleteTrackedCriticalSection(&lock);
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  FreeWinApiTable();
  ThreadRecord record;
  ASSERT_EQ(StartThread(&record, [](ThreadRecord*, void*) {}, nullptr), 0);
  // Checked before the thread is resumed or closed, so the load is the work of the start call.
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  ResumeLibraryThread(&record);
  CloseThread(&record);
}

TEST(WinApiTable, OleIsLoadedTwiceUnderTwoNames) {
  // Lookup respects case, which is what keeps the two spellings apart. An unknown name gives -1,
  // which must not be used as an index.
  EXPECT_EQ(FindWinApiLibrary("ole32.dll"), 4);
  EXPECT_EQ(FindWinApiLibrary("Ole32.dll"), 7);
  EXPECT_EQ(FindWinApiLibrary("User32.dll"), 8);
  EXPECT_EQ(FindWinApiLibrary("missing.dll"), -1);
}

TEST(WinApiTable, FreeClearsAndTheNextUseLoadsAgainWithoutTheMissingDpiEntry) {
  EnsureWinApiTable();
  // Read after the first ensure, so a request made by that call is already counted and only the
  // reload is measured.
  const int requests = WinApiDpiAwarenessRequests();
  ASSERT_EQ(FreeWinApiTable(), 0);
  EXPECT_EQ(GetWinApiTable().loaded, 0);
  EXPECT_EQ(FreeWinApiTable(), 0);  // freeing an unloaded table does nothing
  EnsureWinApiTable();
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  // shcore is absent, so the ensure step skips the DPI call.
  EXPECT_EQ(WinApiDpiAwarenessRequests(), requests);
}

// The media framework's entries fill their slots in the lookup order of each library, each slot
// holding the entry its name resolves to.
TEST(WinApiTable, MediaFrameworkSlotsHoldTheirEntriesInLookupOrder) {
  const struct {
    const char* library;
    std::vector<const char*> entries;
  } rows[] = {{"Mfplat.dll",
               {"MFStartup", "MFShutdown", "MFCreateMediaType", "MFCreateWaveFormatExFromMFMediaType",
                "MFCreateAttributes", "MFCreateAsyncResult", "MFInvokeCallback"}},
              {"Mfreadwrite.dll", {"MFCreateSourceReaderFromURL", "MFCreateSourceReaderFromByteStream"}}};
  EnsureWinApiTable();
  for (const auto& row : rows) {
    // The result is used as an index without a check, so the names in the rows must match the
    // table's spelling exactly.
    const WinApiLibrary& library = GetWinApiTable().libraries[FindWinApiLibrary(row.library)];
    // Must hold before the loop, which reads one slot for each listed name.
    ASSERT_EQ(library.entry_count, static_cast<int>(row.entries.size())) << row.library;
    for (size_t e = 0; e < row.entries.size(); ++e) {
      // Looks the name up afresh in the same module, so two swapped slots are caught although the
      // count is right.
      void* named = platform::FindDynamicEntry(static_cast<platform::DynamicModule*>(library.module),
                                               row.entries[e]);
      // Without this, a failed lookup and an empty slot would compare equal as two nulls.
      EXPECT_NE(named, nullptr) << row.entries[e];
      EXPECT_EQ(library.entries[e], named) << row.library << " slot " << e << " " << row.entries[e];
    }
  }
}

}  // namespace
