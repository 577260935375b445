#include "media/core/win_api_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ZiDiv;

int CountEntries(const WinApiTable& table) {
  int total = 0;
  for (const WinApiLibrary& library : table.libraries) total += library.entry_count;
  return total;
}

TEST(WinApiTable, LoadsOnceWithWideTextAndOnlyTheMediaFrameworkLibraries) {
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
    for (int e = 0; e < library.entry_count; ++e) EXPECT_EQ(library.entries[e] != nullptr, served) << name << e;
  }
  EXPECT_EQ(LoadWinApiTable(), 0);  // a second call changes nothing
  EXPECT_EQ(table.loaded, 1);
}

TEST(WinApiTable, OleIsLoadedTwiceUnderTwoNames) {
  EXPECT_EQ(FindWinApiLibrary("ole32.dll"), 4);
  EXPECT_EQ(FindWinApiLibrary("Ole32.dll"), 7);
  EXPECT_EQ(FindWinApiLibrary("User32.dll"), 8);
  EXPECT_EQ(FindWinApiLibrary("missing.dll"), -1);
}

TEST(WinApiTable, FreeClearsAndTheNextUseLoadsAgainWithoutTheMissingDpiEntry) {
  EnsureWinApiTable();
  const int requests = WinApiDpiAwarenessRequests();
  ASSERT_EQ(FreeWinApiTable(), 0);
  EXPECT_EQ(GetWinApiTable().loaded, 0);
  EXPECT_EQ(FreeWinApiTable(), 0);  // freeing an unloaded table does nothing
  EnsureWinApiTable();
  EXPECT_EQ(GetWinApiTable().loaded, 1);
  // shcore is absent, so the ensure step skips the DPI call.
  EXPECT_EQ(WinApiDpiAwarenessRequests(), requests);
}

}  // namespace
