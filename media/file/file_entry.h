#pragma once
// The records that a file search fills.
#include <cstdint>

namespace ZiDiv {

// A point in local time.
struct DateTimeRecord {
  std::int32_t year;
  std::int32_t month;   // 1 to 12
  std::int32_t day;
  std::int32_t hour;
  std::int32_t minute;
  std::int32_t second;
};

// A file time (100-nanosecond steps since 1601, UTC) as local date and time, the fraction of a
// second dropped. 0, or -1 when the C library cannot give the local time.
int FileTimeToLocalDateTime(std::uint64_t file_time, DateTimeRecord* record);

inline constexpr int kFileEntryNameUnits = 260;

struct FileEntryInfo {
  char16_t name[kFileEntryNameUnits];
  std::int32_t directory;  // 1 for a folder
  std::int64_t size;
  DateTimeRecord creation_time;
  DateTimeRecord last_write_time;
};

struct NarrowFileEntryInfo {
  char name[kFileEntryNameUnits];
  std::int32_t directory;
  std::int64_t size;
  DateTimeRecord creation_time;
  DateTimeRecord last_write_time;
};

// Both convert the name between the narrow and the wide format (bounded by the record) and
// copy the other fields. Return 0.
int ConvertFindDataToWide(const NarrowFileEntryInfo& source, FileEntryInfo& destination);
int ConvertFindDataToChar(const FileEntryInfo& source, NarrowFileEntryInfo& destination);

}  // namespace ZiDiv
