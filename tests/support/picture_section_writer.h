#pragma once
// Writer of the pictures section of a save image, from the description of the format: a 16-bit
// record count, then each record with its 16-bit text length, the groups its save version holds
// (tone, shift and zoom about a point from 105, the map link from 107, corners from 114, blink
// from 115, pulse from 116, animation and shown and moved by from 117, the shape from 118, the
// extra transforms from 129, the movie from 135, filters and the last seven values from 137).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PictureRecordContent {
  int32_t number = 0;
  uint8_t erasing = 0, hidden = 0;
  int16_t anchor = 0;
  uint8_t text_picture = 0, size_given = 0;
  std::string text;  // UTF-8; stored in code_page
  std::optional<int16_t> stored_text_length;  // stored in place of the length + 1
  // target x, y, divisions x, y, pattern, opacity, blend, frames left, frames, zoom x, y, angle
  std::array<int32_t, 12> basics{0, 0, 1, 1, 1, 255, 0, 0, 0, 100, 100, 0};
  std::array<int32_t, 6> tints{};
  std::array<int32_t, 18> tone_shift_zoom{0x646464, 0x646464, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0,        0,        0, 0, 0, 0, 100, 100};
  uint8_t map_linked = 0, tile_frame_edges = 0, corner_mode = 0;
  std::array<int32_t, 8> corners{};  // x1..x4 then y1..y4
  std::array<int32_t, 4> blink{};
  std::array<int32_t, 5> pulse{};
  std::array<int32_t, 6> animation{};
  std::array<int32_t, 6> shown_moved{-1, -1, -1, -1, -1, -1};
  std::array<int32_t, 3> shape{-1, -1, 1};
  std::array<int32_t, 16> pivot_zoom_angle{0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 0, 0, 0, 0, 0, 0};
  int32_t point_sampling = 0;
  std::array<int32_t, 4> extra_opacity{};
  std::array<int32_t, 5> movie{-1, -1, 0, 100, 100};
  std::vector<std::vector<int32_t>> filters;
  std::optional<int32_t> stored_filter_count;
  std::array<int32_t, 7> last{0, 0, 0, 0, 0, 0, 0};  // masked, screenshot kind, cut on, x, width, y, height
};

struct PictureSectionContent {
  std::vector<PictureRecordContent> records;
  std::optional<int16_t> stored_count;
  int code_page = 65001;
};

std::string WritePictureSection(const PictureSectionContent& section, int32_t version);

}  // namespace testsupport
