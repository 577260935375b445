#pragma once
// Writer of the system-state save section as each save version lays it out: the fields a
// version does not have are left out, and versions up to 96 carry four more bytes before the
// pixel shift. Texts are written as they are given (UTF-8 or code-page bytes).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct SystemSection {
  uint8_t reserved[2] = {0, 0};
  int32_t play_time = 0, reserved_word = 0, music = -1, sound = -1;
  float speed = 1.0f;
  int32_t frame_skip = 0, value0 = 0;
  std::array<int32_t, 7> windows{};
  int32_t choice_cursor = 0;
  std::array<int16_t, 9> tone{};  // current, target, start
  int16_t tone_remaining = -1, tone_total = -1;
  std::array<int16_t, 3> flash{};
  int16_t flash_remaining = -1, flash_total = -1;
  int32_t font_size = 0;
  std::array<int32_t, 3> panorama{};
  std::array<int32_t, 5> fog{};
  uint8_t event_byte = 0;
  int16_t party_value = 0;
  int32_t repeat_delay = 0, repeat_interval = 0;
  std::array<int16_t, 4> sizes{};  // message window, string input
  int32_t message_a = 0, text_value = 0, message_b = 0;
  int8_t choice_byte = 0;
  int32_t old_extra = 0;  // the four bytes of versions up to 96
  int32_t pixel_shift = 0, text_box = 0, window_value = 0;
  int32_t transition_graphic = 0, transition_value = 0;
  uint8_t transition_byte = 0;
  std::vector<std::string> party_names;
  std::vector<int32_t> party_ids;
  int32_t choice_draw = 0, panorama_value = 0, fog_value = 0;
  std::array<int32_t, 2> key_wait{};
  // confirm key, confirm pad, cancel key, cancel pad, sub key, sub pad
  std::array<int32_t, 6> keys{};
  int16_t player_value = 0;
  std::string text1, text2;
  int32_t frame_value = 0;
  std::array<int32_t, 3> volumes{};
  std::string sound_text1;
  std::array<int32_t, 3> sound_values1{};
  std::string sound_text2;
  std::array<int32_t, 3> sound_values2{};
  std::string panorama_file, fog_file;
  uint8_t cursor_shown = 1, party_byte = 0;
  std::string text3, text4, text5;
  int32_t sprite = 0, string_input = 0, move_route = 0, text_spacing = 0, tile = 0;
  int32_t picture = 0, text_c = 0, map_draw = 0, map_save = 0;
  std::array<int32_t, 2> characters{}, scrolls{};
  std::array<uint8_t, 2> input_bytes{};
  int32_t character_offset = 0, effect_active = 0;
  std::array<int32_t, 2> effect_modes{};
  std::array<int32_t, 24> effect_parameters{};
  int32_t tile_draw = 0;
  std::array<int32_t, 2> choice_offsets{};
  int32_t language = -1;
  std::string extra_text;
  std::vector<std::string> font_faces;
};

// A section whose every field holds a distinct value.
SystemSection DistinctSystemSection();

std::string WriteSystemSection(const SystemSection& s, int version);

}  // namespace testsupport
