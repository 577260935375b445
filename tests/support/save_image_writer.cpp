/*
 * Builds a save image in stored order, then finishes the header once the body is complete. Filler
 * holds the first 20 bytes while the sections are appended. The sum is taken over the plain body,
 * the body is scrambled, and after that the seeds, sum and text mark overwrite their filler bytes.
 */
#include "tests/support/save_image_writer.h"

#include "tests/support/save_section_writer.h"
#include "tests/support/scrambled_writer.h"

namespace testsupport {

std::string WriteSaveImage(const SaveImageContent& content) {
  ByteWriter image;
  for (int i = 0; i < 20; ++i) image.U8(content.filler);
  image.U8(content.start_marker);
  image.I16(static_cast<int16_t>(content.title.size() + 1)).Raw(content.title).U8(0);
  image.I16(content.version);
  if (content.map) {
    image.Raw(*content.map);
  } else {
    MapSectionContent no_map;
    no_map.map_id = -1;
    image.Raw(WriteMapSection(no_map, content.version));
  }
  image.Raw(content.system).Raw(content.variables);
  if (content.party) {
    image.Raw(*content.party);
  } else {
    PlayerSectionContent fresh;
    fresh.player.id = -2;
    for (int k = 0; k < 5; ++k) {
      fresh.followers.emplace_back();
      fresh.followers.back().id = -3 - k;
    }
    image.Raw(WritePlayerSection(fresh, content.version));
  }
  image.Raw(content.pictures).Raw(content.database).Raw(content.replay);
  image.U8(content.end_marker);
  std::string bytes = image.bytes();
  const size_t end = bytes.size();
  const uint8_t sum = static_cast<uint8_t>(RegionSum(bytes, 20, end) + content.sum_adjust);
  // A zero seed still gives a keystream that is not all zero (its second draw is 7719, and 7719 >>
  // 12 is 1), so a plain image has to skip the passes.
  const bool plain = content.seeds[0] == 0 && content.seeds[1] == 0 && content.seeds[2] == 0;
  if (!plain) ScrambleRegion(bytes, 20, end, content.seeds);
  bytes[0] = static_cast<char>(content.seeds[0]);
  bytes[3] = static_cast<char>(content.seeds[1]);
  bytes[9] = static_cast<char>(content.seeds[2]);
  bytes[2] = static_cast<char>(sum);
  // A filler of 'U' becomes 0 here; otherwise an image without the mark would seem to carry it.
  bytes[6] = content.utf8 ? 'U' : static_cast<char>(content.filler == 'U' ? 0 : content.filler);
  bytes[8] = 0;
  return bytes + content.trailing;
}

}  // namespace testsupport
