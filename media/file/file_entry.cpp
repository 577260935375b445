#include "media/file/file_entry.h"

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

int ConvertFindDataToWide(const NarrowFileEntryInfo& source, FileEntryInfo& destination) {
  char name[kFileEntryNameUnits + 1] = {};
  for (int i = 0; i < kFileEntryNameUnits && source.name[i] != 0; ++i) name[i] = source.name[i];
  std::u16string wide = file_core::NarrowToWideString(name);
  const std::size_t units = file_core::WideCutLength(wide, kFileEntryNameUnits - 1);
  wide.copy(destination.name, units);
  destination.name[units] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

int ConvertFindDataToChar(const FileEntryInfo& source, NarrowFileEntryInfo& destination) {
  char16_t name[kFileEntryNameUnits + 1] = {};
  for (int i = 0; i < kFileEntryNameUnits && source.name[i] != 0; ++i) name[i] = source.name[i];
  std::string narrow = file_core::WideToNarrowString(name);
  const std::size_t bytes = file_core::NarrowCutLength(narrow, kFileEntryNameUnits - 1);
  narrow.copy(destination.name, bytes);
  destination.name[bytes] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

}  // namespace ZiDiv
