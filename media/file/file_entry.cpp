/*
 * Turns file times into local calendar fields and search records from one character width to the
 * other. Each record conversion widens or narrows the name, cuts it to the record at a character
 * boundary and copies the other fields unchanged.
 */
#include "media/file/file_entry.h"

#include <ctime>
#include <string>

#include "media/file/file_core.h"

namespace ZiDiv::file_entry_detail {

template <typename From, typename To>
void CopyFields(const From& source, To& destination) {
  destination.directory = source.directory;
  destination.size = source.size;
  destination.creation_time = source.creation_time;
  destination.last_write_time = source.last_write_time;
}

}  // namespace ZiDiv::file_entry_detail

namespace ZiDiv {

// Whole seconds are counted first, from 1601 where every file time is positive, so that the
// fraction is dropped toward 1601 as the system's conversion drops it; Unix seconds start
// 11,644,473,600 seconds later.
int FileTimeToLocalDateTime(std::uint64_t file_time, DateTimeRecord* record) {
  // The difference is signed so that times before 1970 come out negative: 116444735999999995 gives
  // 11644473599 whole seconds, hence -1.
  const time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(file_time / 10000000u) - 11644473600LL);
  std::tm local = {};
  if (localtime_r(&seconds, &local) == nullptr) return -1;
  *record = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  return 0;
}

int ConvertFindDataToWide(const NarrowFileEntryInfo& source, FileEntryInfo& destination) {
  // Zeroed and one longer than the record's name, so a name that fills all 260 places still ends.
  char name[kFileEntryNameUnits + 1] = {};
  for (int i = 0; i < kFileEntryNameUnits && source.name[i] != 0; ++i) name[i] = source.name[i];
  std::u16string wide = file_core::NarrowToWideString(name);
  const std::size_t units = file_core::WideCutLength(wide, kFileEntryNameUnits - 1);
  // copy writes no terminator; the cut at 259 leaves room for the one set next.
  wide.copy(destination.name, units);
  destination.name[units] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

int ConvertFindDataToChar(const FileEntryInfo& source, NarrowFileEntryInfo& destination) {
  char16_t name[kFileEntryNameUnits + 1] = {};
  for (int i = 0; i < kFileEntryNameUnits && source.name[i] != 0; ++i) name[i] = source.name[i];
  std::string narrow = file_core::WideToNarrowString(name);
  // Narrow text can need more places than wide: 200 two-byte characters take 400 bytes and are cut
  // to 258.
  const std::size_t bytes = file_core::NarrowCutLength(narrow, kFileEntryNameUnits - 1);
  narrow.copy(destination.name, bytes);
  destination.name[bytes] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

}  // namespace ZiDiv
