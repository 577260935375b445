#pragma once
// Writer of a whole save image from the description of the format: the 20-byte header with its
// seeds, sum and text mark, then from byte 20 (scrambled unless every seed is 0) the start
// marker, the int16-length title, the int16 version, the sections as given and the end marker.
// The sections' bytes come from the section writers (system_state_writer.h,
// save_section_writer.h, database_writer.h) or are written by hand.
#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

struct SaveImageContent {
  std::string title;  // stored as given, with a zero byte after it
  int16_t version = 138;
  bool utf8 = true;   // byte 6 holds 'U'
  uint8_t seeds[3] = {0x5A, 0x17, 0xC3};  // bytes 0, 3 and 9; all 0: a plain image
  uint8_t filler = 0xEE;                  // the header bytes that carry nothing
  // Sections in the image's order. No map section given: that of a game without a map loaded,
  // at the image's version; no party section given: that of a fresh player with five
  // followers, at the image's version.
  std::optional<std::string> map;
  std::string system;
  std::string variables;
  std::optional<std::string> party;
  std::string pictures = std::string(2, '\0');  // int16 count 0
  std::string database;                          // with its 0x6F mark
  std::string replay = std::string(1, '\0');     // no record
  uint8_t start_marker = 0x19;
  uint8_t end_marker = 0x19;
  std::string trailing;   // bytes after the end marker (not summed, not scrambled)
  int sum_adjust = 0;     // added to the stored sum (a wrong sum)
};

std::string WriteSaveImage(const SaveImageContent& content);

}  // namespace testsupport
