/*
 * Builds the bytes of a tile-set file in memory: the body is written field by field, then put
 * behind a ten-byte header that is sealed last. Tags and flags are led by their counts, but file
 * names are not, so a set must hold exactly as many as its version stores.
 */
#include "tests/support/tile_set_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {

TileSetContent NumberedTileSet(int version, const std::string& name) {
  TileSetContent set;
  set.name = name;
  const int count = version >= 4 ? 32 : version == 3 ? 16 : 8;
  for (int i = 0; i < count; ++i) set.file_names.push_back(std::to_string(i) + ".png");
  return set;
}

std::string SealTenByteHeaderFile(std::string body, const char* magic, bool utf8, bool scrambled,
                                  const uint8_t seeds[3]) {
  std::string bytes(10, '\0');
  const int letters[5] = {1, 4, 5, 7, 8};
  for (int k = 0; k < 5; ++k) bytes[letters[k]] = magic[k];
  if (scrambled) {
    bytes[0] = static_cast<char>(seeds[0]);
    bytes[3] = static_cast<char>(seeds[1]);
    bytes[9] = static_cast<char>(seeds[2]);
    bytes[1] = '?';  // no longer the magic
  }
  bytes[6] = utf8 ? 'U' : 'u';
  bytes += body;
  if (scrambled) {
    // The sum covers the plain body, so it must be taken before ScrambleRegion changes those
    // bytes. Both regions start at 10, which leaves the header itself unscrambled.
    bytes[2] = static_cast<char>(RegionSum(bytes, 10, bytes.size()));
    ScrambleRegion(bytes, 10, bytes.size(), seeds);
  }
  return bytes;
}

std::string WriteTileSetFile(const TileSetFileContent& content) {
  ByteWriter out;
  // A nonzero marker replaces the derived one; version 4 otherwise gives 0xCE + 4 = 0xD2.
  out.U8(content.version_marker != 0 ? content.version_marker : static_cast<uint8_t>(0xCE + content.version));
  out.I32(static_cast<int32_t>(content.sets.size()));
  for (const TileSetContent& set : content.sets) {
    out.Text(ToCodePage(set.name, content.code_page));
    for (const std::string& file : set.file_names) out.Text(ToCodePage(file, content.code_page));
    out.U8(set.marker);
    out.I32(static_cast<int32_t>(set.tags.size()));
    for (uint8_t tag : set.tags) out.U8(tag);
    out.U8(0xEE);  // the unused byte
    out.I32(static_cast<int32_t>(set.flags.size()));
    for (int32_t flag : set.flags) {
      if (content.version == 1) {
        // Only the low eight bits survive here: a flag of 0x101 is written as 1.
        out.U8(static_cast<uint8_t>(flag));
      } else {
        out.I32(flag);
      }
    }
  }
  out.U8(content.end_marker);
  return SealTenByteHeaderFile(out.bytes(), "VexaM", content.code_page == 65001, content.scrambled, content.seeds);
}

}  // namespace testsupport
