#include "media/file/file_access.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "media/file/file_core.h"
#include "media/file/file_entry.h"
#include "tests/media/file/game_folder.h"

namespace file_access_test {

using namespace ZiDiv;

TEST(FileAccess, SizesAndSearchesByNarrowName) {
  file_test_support::GameFolder game;
  game.folder().Write("Data/BasicData/Game.dat", std::string(1234, 'g'));
  game.folder().Write("Data/\xE7\x94\xBB\xE5\x83\x8F.png", "png");  // "画像.png"
  EXPECT_EQ(GetFileSizeByName("data\\basicdata\\GAME.DAT"), 1234);
  EXPECT_EQ(GetFileSizeByName("Data\\missing.dat"), -1);
  EXPECT_EQ(GetFileSizeByName(std::string(5000, 'a').c_str()), -1);

  NarrowFileEntryInfo entry = {};
  FindHandle search = FindFirstFileEntry("DATA\\*.PNG", &entry);
  ASSERT_NE(search, -1);
  EXPECT_STREQ(entry.name, "\xE7\x94\xBB\xE5\x83\x8F.png");
  EXPECT_EQ(entry.size, 3);
  EXPECT_EQ(FindCloseFileEntry(search), 0);
  EXPECT_EQ(FindFirstFileEntry("Data\\*.ogg", &entry), -1);
}

// File times (100-nanosecond steps since 1601, UTC) as date and time, here in UTC: the
// fraction of a second is dropped toward 1601, so half a second before 1970 is still in 1969;
// 1601 itself and a time with seven nines of fraction convert too.
TEST(FileAccess, FileTimesBecomeDatesWithTheFractionDroppedTowardTheirStart) {
  const char* const saved = std::getenv("TZ");
  const std::string kept = saved != nullptr ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  constexpr std::uint64_t k1970 = 116444736000000000u;
  struct Case {
    std::uint64_t file_time;
    DateTimeRecord expected;
  };
  const Case cases[] = {
      {k1970 - 5000000u, {1969, 12, 31, 23, 59, 59}},
      {k1970 - 1u, {1969, 12, 31, 23, 59, 59}},
      {k1970, {1970, 1, 1, 0, 0, 0}},
      {0, {1601, 1, 1, 0, 0, 0}},
      // 2021-03-04 05:06:07.9999999.
      {k1970 + 1614834367u * 10000000ull + 9999999u, {2021, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    DateTimeRecord got{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(FileTimeToLocalDateTime(c.file_time, &got), 0) << c.file_time;
    EXPECT_EQ(got.year, c.expected.year) << c.file_time;
    EXPECT_EQ(got.month, c.expected.month) << c.file_time;
    EXPECT_EQ(got.day, c.expected.day) << c.file_time;
    EXPECT_EQ(got.hour, c.expected.hour) << c.file_time;
    EXPECT_EQ(got.minute, c.expected.minute) << c.file_time;
    EXPECT_EQ(got.second, c.expected.second) << c.file_time;
  }
  if (saved != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The same file time in zones east and west of UTC: the fields are the zone's local time.
TEST(FileAccess, FileTimesBecomeTheLocalZonesDateAndTime) {
  const char* const saved = std::getenv("TZ");
  const std::string kept = saved != nullptr ? saved : "";
  constexpr std::uint64_t k1970 = 116444736000000000u;
  struct Case {
    const char* zone;  // POSIX form: the offset is what is added to local time to give UTC
    std::uint64_t file_time;
    DateTimeRecord expected;
  };
  const Case cases[] = {
      {"XST-9", k1970, {1970, 1, 1, 9, 0, 0}},
      {"YST+3:30", k1970, {1969, 12, 31, 20, 30, 0}},
      // 2021-03-04 05:06:07 UTC is 23:36:07 of the day before, 5.5 hours west.
      {"ZST+5:30", k1970 + 1614834367u * 10000000ull, {2021, 3, 3, 23, 36, 7}},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    DateTimeRecord got{-1, -1, -1, -1, -1, -1};
    EXPECT_EQ(FileTimeToLocalDateTime(c.file_time, &got), 0) << c.zone;
    const int fields[6] = {got.year, got.month, got.day, got.hour, got.minute, got.second};
    const int expected[6] = {c.expected.year, c.expected.month, c.expected.day,
                             c.expected.hour, c.expected.minute, c.expected.second};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fields[i], expected[i]) << c.zone << " field " << i;
  }
  if (saved != nullptr) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(FileAccess, SearchEntriesCarryTheWriteTimeAsLocalTime) {
  file_test_support::GameFolder game;
  const std::filesystem::path path = game.folder().Write("dated.txt", "d");
  // 2021-03-04 05:06:07 UTC, as seconds since 1970.
  const std::time_t written = 1614834367;
  const utimbuf times = {written, written};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
  NarrowFileEntryInfo entry = {};
  FindHandle search = FindFirstFileEntry("dated.txt", &entry);
  ASSERT_NE(search, -1);
  FindCloseFileEntry(search);
  // Turned back into seconds by the C library's own local-time conversion.
  std::tm fields = {};
  fields.tm_year = entry.last_write_time.year - 1900;
  fields.tm_mon = entry.last_write_time.month - 1;
  fields.tm_mday = entry.last_write_time.day;
  fields.tm_hour = entry.last_write_time.hour;
  fields.tm_min = entry.last_write_time.minute;
  fields.tm_sec = entry.last_write_time.second;
  fields.tm_isdst = -1;
  EXPECT_EQ(std::mktime(&fields), written);
  EXPECT_GE(entry.creation_time.year, 2000);  // the birth time, or the write time where none is kept
}

TEST(FileAccess, EntryNamesConvertWithoutCuttingACharacter) {
  FileEntryInfo wide = {};
  wide.directory = 1;
  wide.size = 77;
  wide.last_write_time = {2024, 5, 6, 7, 8, 9};
  // 100 × "地" is 300 bytes of UTF-8: only 86 whole characters fit in 259 bytes.
  std::u16string name(100, u'\u5730');
  name.copy(wide.name, name.size());
  NarrowFileEntryInfo narrow = {};
  ASSERT_EQ(ConvertFindDataToChar(wide, narrow), 0);
  EXPECT_EQ(std::string(narrow.name).size(), 258u);
  EXPECT_EQ(narrow.directory, 1);
  EXPECT_EQ(narrow.size, 77);
  EXPECT_EQ(narrow.last_write_time.second, 9);

  FileEntryInfo back = {};
  ASSERT_EQ(ConvertFindDataToWide(narrow, back), 0);
  EXPECT_EQ(std::u16string(back.name), std::u16string(86, u'\u5730'));
  EXPECT_EQ(back.last_write_time.year, 2024);
}

}  // namespace file_access_test
