#pragma once
// Writer of the variable store's section of a save image, from the description of the format.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/map_writer.h"

namespace testsupport {

struct VariableStoreSection {
  int32_t random_state = 0;
  std::vector<std::vector<std::vector<int32_t>>> self_variables;  // map, event, slot
  std::vector<std::vector<int32_t>> sets;
  std::vector<std::string> strings;                       // UTF-8; stored in code_page
  std::vector<std::vector<int32_t>> common_values;
  std::vector<std::vector<std::string>> common_texts;
  int code_page = 65001;
  bool int16_text_lengths = false;  // images before version 111
};

std::string WriteVariableStoreSection(const VariableStoreSection& section);

// One character record of the map section (a map event, the player or a follower). The writer
// stores the fields the save version has: walk and step animation from 112, the blink fields
// from 115, the step width from 120, the opacity change from 133, the overlays, fixed cell,
// mask mode and display shift from 138.
struct CharacterRecordContent {
  int32_t id = 0, grid_x = 0, grid_y = 0, height = 0;
  uint8_t erased = 0;
  int32_t tile_graphic = -1;
  std::string graphic;  // UTF-8; stored in code_page
  std::optional<int16_t> stored_graphic_length;  // stored in place of the length + 1
  int16_t opacity = 255, blend = 0, direction = 2, pattern = 1;
  uint8_t route_temporary = 0, pass_through = 0;
  RouteContent route, saved_route;
  int16_t move_type = 0, move_speed = 3, move_frequency = 6, anim_speed = 2, route_index = 0, saved_route_index = 0;
  uint8_t fixed_direction = 0, above = 0, locked = 0;
  std::vector<int32_t> spare_values;
  std::optional<int32_t> stored_spare_count;
  uint8_t walk_anim = 1, step_anim = 0;
  int32_t blink_colour = 0, blink_period = 0, blink_counter = 0, blink_mode = 0;
  int32_t step_width = 1;
  int32_t opacity_target = 0, opacity_duration = 0, opacity_remaining = 0;
  std::vector<std::string> overlays;  // bytes as stored, never converted
  std::optional<int16_t> stored_overlay_count;
  int32_t fixed_cell = 0;
  uint8_t mask_mode = 0;
  int32_t shift_x = 0, shift_y = 0;
};

void WriteCharacterRecord(ByteWriter& out, const CharacterRecordContent& record, int32_t version, int code_page = 65001);

// The map section of a save image: 7 auto-tile names before version 115, 15 before 138, 31
// from 138; flags one byte each up to version 99; the map size and layers from 105; the zoom
// block from 114.
struct MapSectionContent {
  int32_t map_id = 0;
  int32_t scroll_x = 0, scroll_y = 0;
  int32_t width = 20, height = 15;
  std::vector<int32_t> cells;  // 3 x width x height, layer by layer, column by column; empty: -1
  std::string base_tile_image;
  std::vector<std::string> auto_tile_images;  // as many as the version stores (missing: empty)
  std::vector<int32_t> flags;
  std::optional<int32_t> stored_flag_count;
  std::vector<CharacterRecordContent> events;
  std::optional<int32_t> stored_event_count;
  int32_t zoom[11] = {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 100};
  std::vector<int32_t> reserved;
  std::optional<int32_t> stored_reserved_count;
  int code_page = 65001;
};

std::string WriteMapSection(const MapSectionContent& section, int32_t version);

// The player section of a save image: the player's record, the follower count and records, the
// lockstep and leader-stepped bytes, the follow trail and (from version 138) the pixel trails.
struct PlayerSectionContent {
  CharacterRecordContent player;
  std::vector<CharacterRecordContent> followers;
  std::optional<int32_t> stored_follower_count;
  uint8_t lockstep = 0, leader_stepped = 0;
  std::vector<int32_t> trail;
  std::optional<int32_t> stored_trail_count;
  std::vector<std::pair<int32_t, int32_t>> pixel_trail;
  std::optional<int32_t> stored_pixel_count;
  int code_page = 65001;
};

std::string WritePlayerSection(const PlayerSectionContent& section, int32_t version);

}  // namespace testsupport
