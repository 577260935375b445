// Opens arbitrary bytes as an archive image and reads everything it lists; nothing may be
// read or written outside the image or the buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/file/archive_member.h"
#include "media/file/archive_open.h"

namespace fuzz_archive_open {

void ReadMember(ZiDiv::ArchiveState& state, const void* path) {
  ZiDiv::ArchiveMemberStream member;
  if (ZiDiv::OpenArchiveMember(&member, &state, path, 0) != 0) return;
  uint8_t buffer[4096];
  while (ZiDiv::ReadArchiveMember(&member, buffer, sizeof buffer) > 0) {
  }
  ZiDiv::CloseArchiveMember(&member);
}

}  // namespace fuzz_archive_open

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  ZiDiv::ArchiveState state;
  ZiDiv::InitArchiveRecord(&state);
  // Keyed images are decoded in place; the second half of the runs reads them untouched.
  const int untouched = size > 0 && (data[size - 1] & 1);
  if (ZiDiv::OpenArchiveMemory(&state, image.data(), image.size(), 0, untouched, nullptr, nullptr) != 0) return 0;
  ZiDiv::ArchiveSearch* search = ZiDiv::ArchiveFindFirst(&state, "*", nullptr);
  int listed = 0;
  for (ZiDiv::FileEntryInfo info; search != nullptr && listed < 64; ++listed) {
    if (ZiDiv::ArchiveFindNext(search, &info) != 0) break;
  }
  if (search != nullptr) ZiDiv::ArchiveFindClose(search);
  // Every name of the name table is tried as a file and as a folder.
  ZiDiv::ArchiveDirectoryEntry root;
  if (ZiDiv::ReadArchiveDirectory(&state, ZiDiv::kArchiveRootFolder, &root)) {
    ZiDiv::ArchiveFileEntry entry;
    for (uint64_t i = 0; i < 64 && ZiDiv::ReadArchiveFolderEntry(&state, root, i, &entry); ++i) {
      uint16_t units = 0;
      uint16_t check = 0;
      const uint8_t* upper = nullptr;
      const uint8_t* written = nullptr;
      if (!ZiDiv::ReadArchiveNameRecord(&state, entry.name, &units, &check, &upper, &written)) continue;
      std::vector<uint8_t> name(upper, upper + size_t{units} * 4);
      name.resize(name.size() + 4, 0);
      fuzz_archive_open::ReadMember(state, name.data());
      if (ZiDiv::FindArchiveEntryByPath(&state, name.data(), 1, nullptr) == 0) {
        ZiDiv::FindArchiveEntryByPath(&state, "\\", 1, nullptr);
      }
    }
  }
  fuzz_archive_open::ReadMember(state, "A\\B");
  ZiDiv::CloseArchive(&state);
  return 0;
}
