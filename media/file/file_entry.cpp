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
  std::u16string wide = file_core::Utf8ToWide(name);
  std::size_t units = std::min<std::size_t>(wide.size(), kFileEntryNameUnits - 1);
  if (units < wide.size() && units > 0 && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF) --units;
  wide.copy(destination.name, units);
  destination.name[units] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

int ConvertFindDataToChar(const FileEntryInfo& source, NarrowFileEntryInfo& destination) {
  char16_t name[kFileEntryNameUnits + 1] = {};
  for (int i = 0; i < kFileEntryNameUnits && source.name[i] != 0; ++i) name[i] = source.name[i];
  std::string narrow = file_core::WideToUtf8(name);
  std::size_t bytes = std::min<std::size_t>(narrow.size(), kFileEntryNameUnits - 1);
  // Never cut inside a character.
  while (bytes > 0 && bytes < narrow.size() && (static_cast<unsigned char>(narrow[bytes]) & 0xC0) == 0x80) --bytes;
  narrow.copy(destination.name, bytes);
  destination.name[bytes] = 0;
  file_entry_detail::CopyFields(source, destination);
  return 0;
}

}  // namespace ZiDiv
