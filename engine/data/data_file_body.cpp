/*
 * Brackets the parse of a scrambled data file: OpenDataFileBody prepares the bytes and puts the
 * cursor on the body, and VerifyDataFileBody, given the same seeds, checks what the parse
 * consumed.
 */
#include "engine/data/data_file_body.h"

#include "engine/data/binary_cursor.h"

namespace engine {

bool OpenDataFileBody(BinaryCursor& cursor, DataFileKind kind, const std::string& path, uint8_t seeds[3]) {
  const ScrambledHeader& layout = HeaderLayout(kind);
  // A file of exactly the header's length is refused too, as it has no body.
  if (cursor.size() <= layout.length) return false;
  ReadHeaderSeeds(cursor.data(), cursor.size(), kind, seeds);
  if (!IsPlainDataFile(cursor.data(), cursor.size(), kind)) {
    CheckDataFile(cursor.data(), layout.length, cursor.size(), 3, seeds, 0, nullptr, path);
  }
  cursor.utf8 = cursor.data()[layout.utf8_offset] == 'U' ? 1 : 0;
  cursor.position = layout.length;
  return true;
}

void VerifyDataFileBody(BinaryCursor& cursor, DataFileKind kind, const std::string& path, const uint8_t seeds[3]) {
  if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return;
  const ScrambledHeader& layout = HeaderLayout(kind);
  uint8_t sum = cursor.data()[layout.sum_offset];
  CheckDataFile(cursor.data(), layout.length, cursor.position, 0, seeds, 3, &sum, path);
}

}  // namespace engine
