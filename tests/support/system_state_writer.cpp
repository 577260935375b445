/*
 * Turns a SystemSection into the little-endian bytes of a chosen format version, and supplies a
 * section filled with telling values to write. WriteSystemSection walks the fields in stored order
 * and lets the version decide which ones appear; the bytes go through Bytes, which collects them
 * in one string. The version itself is not stored, so whoever reads the bytes back must be given
 * the same number.
 */
#include "tests/support/system_state_writer.h"

#include <cstring>

namespace testsupport {
namespace system_state_writer_detail {

class Bytes {
 public:
  void U8(uint8_t v) { out.push_back(static_cast<char>(v)); }
  // The unsigned copy fixes the bit pattern before it is split: -107 is 0xFF95, stored as 95 FF.
  void I16(int16_t v) {
    auto u = static_cast<uint16_t>(v);
    U8(u & 0xFF);
    U8(u >> 8);
  }
  void I32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8((u >> (8 * i)) & 0xFF);
  }
  // int16 length with the terminating zero, the bytes, the zero
  void Text16(const std::string& t) {
    // The length counts bytes, not characters, plus the zero: "Bob" gives 04 00 42 6F 62 00 and an
    // empty text 01 00 00. A text longer than 32766 bytes no longer fits the field.
    I16(static_cast<int16_t>(t.size() + 1));
    out += t;
    U8(0);
  }
  void Text32(const std::string& t) {
    I32(static_cast<int32_t>(t.size() + 1));
    out += t;
    U8(0);
  }
  std::string out;
};

}  // namespace system_state_writer_detail

SystemSection DistinctSystemSection() {
  SystemSection s;
  int32_t next = 1000;
  // Each call hands out the next number from 1000 on, so two such fields swapped by a reader show
  // up as different values. The braced lists below evaluate their calls left to right; a call
  // added in the middle shifts every later number.
  auto n = [&next] { return next++; };
  s.reserved[0] = 7;
  s.reserved[1] = 9;
  s.play_time = n(); s.reserved_word = n(); s.music = 4; s.sound = 5;
  s.speed = 0.25f; s.frame_skip = 2; s.value0 = n();
  for (auto& v : s.windows) v = n();
  s.choice_cursor = n();
  int16_t t = -120;
  // The step is taken before the store, so the first element is -107, not -120; negative values
  // show whether a reader keeps the sign.
  for (auto& v : s.tone) v = t += 13;
  s.tone_remaining = 17; s.tone_total = 31;
  s.flash = {200, 100, 50};
  s.flash_remaining = 6; s.flash_total = 12;
  s.font_size = 28;
  for (auto& v : s.panorama) v = n();
  for (auto& v : s.fog) v = n();
  s.event_byte = 3; s.party_value = 4; s.repeat_delay = 21; s.repeat_interval = 3;
  s.sizes = {321, 123, 77, 222};
  s.message_a = n(); s.text_value = n(); s.message_b = n(); s.choice_byte = -3;
  s.old_extra = 0x55667788;
  s.pixel_shift = n(); s.text_box = n(); s.window_value = n();
  s.transition_graphic = 6; s.transition_value = 45; s.transition_byte = 2;
  // The non-ASCII name has more bytes than characters, and the empty one still takes a length of 1
  // and a zero byte.
  s.party_names = {"アリス", "Bob", ""};
  s.party_ids = {11, 12, 13};
  s.choice_draw = n(); s.panorama_value = n(); s.fog_value = n();
  s.key_wait = {n(), n()};
  s.keys = {130, 64, 131, 128, 132, 256};
  s.player_value = 9;
  s.text1 = "system one"; s.text2 = "二";
  s.frame_value = n();
  s.volumes = {80, 70, 60};
  s.sound_text1 = "bgm.ogg"; s.sound_values1 = {n(), n(), n()};
  s.sound_text2 = "bgs.ogg"; s.sound_values2 = {n(), n(), n()};
  s.panorama_file = "Picture/pan.png"; s.fog_file = "Fog/f.png";
  s.cursor_shown = 0; s.party_byte = 0;
  s.text3 = "three"; s.text4 = "four"; s.text5 = "five";
  s.sprite = n(); s.string_input = n(); s.move_route = n(); s.text_spacing = n(); s.tile = n();
  s.picture = n(); s.text_c = n(); s.map_draw = n(); s.map_save = n();
  s.characters = {n(), n()}; s.scrolls = {n(), n()};
  s.input_bytes = {0, 2};
  s.character_offset = n(); s.effect_active = 1;
  s.effect_modes = {n(), n()};
  for (auto& v : s.effect_parameters) v = n();
  s.tile_draw = n();
  s.choice_offsets = {n(), n()};
  s.language = 0;
  s.extra_text = "extra";
  s.font_faces = {"A", "B", "C", "D", "E", "F"};
  return s;
}

std::string WriteSystemSection(const SystemSection& s, int version) {
  system_state_writer_detail::Bytes b;
  const int v = version;
  b.U8(s.reserved[0]);
  b.U8(s.reserved[1]);
  b.I32(s.play_time);
  b.I32(s.reserved_word);
  b.I32(s.music);
  b.I32(s.sound);
  int32_t speed_bits = 0;
  // Copies the bit pattern, where a plain conversion of 0.25 to int32_t would give 0. The bits are
  // 0x3E800000, stored as 00 00 80 3E.
  std::memcpy(&speed_bits, &s.speed, 4);
  b.I32(speed_bits);
  b.I32(s.frame_skip);
  b.I32(s.value0);
  // No count is written before this list, so a reader has to know its length; only party_names,
  // party_ids and font_faces carry one.
  for (int32_t x : s.windows) b.I32(x);
  b.I32(s.choice_cursor);
  for (int16_t x : s.tone) b.I16(x);
  b.I16(s.tone_remaining);
  b.I16(s.tone_total);
  for (int16_t x : s.flash) b.I16(x);
  b.I16(s.flash_remaining);
  b.I16(s.flash_total);
  b.I32(s.font_size);
  for (int32_t x : s.panorama) b.I32(x);
  for (int32_t x : s.fog) b.I32(x);
  b.U8(s.event_byte);
  b.I16(s.party_value);
  b.I32(s.repeat_delay);
  b.I32(s.repeat_interval);
  for (int16_t x : s.sizes) b.I16(x);
  b.I32(s.message_a);
  b.I32(s.text_value);
  b.I32(s.message_b);
  b.U8(static_cast<uint8_t>(s.choice_byte));
  // Version 97 falls between this test and the next: it has neither old_extra nor the two fields
  // that start at 98.
  if (v <= 96) b.I32(s.old_extra);
  b.I32(s.pixel_shift);
  if (v >= 98) {
    b.I32(s.text_box);
    b.I32(s.window_value);
  }
  if (v >= 100) {
    b.I32(s.transition_graphic);
    b.I32(s.transition_value);
    b.U8(s.transition_byte);
    b.I32(static_cast<int32_t>(s.party_names.size()));
    for (const auto& name : s.party_names) b.Text32(name);
    b.I32(static_cast<int32_t>(s.party_ids.size()));
    for (int32_t x : s.party_ids) b.I32(x);
    b.I32(s.choice_draw);
    b.I32(s.panorama_value);
    b.I32(s.fog_value);
    for (int32_t x : s.key_wait) b.I32(x);
  }
  if (v >= 101) {
    for (int32_t x : s.keys) b.I32(x);
  }
  if (v >= 102) b.I16(s.player_value);
  if (v >= 103) {
    b.Text16(s.text1);
    b.Text16(s.text2);
  }
  if (v >= 104) b.I32(s.frame_value);
  if (v >= 106) {
    for (int32_t x : s.volumes) b.I32(x);
  }
  if (v >= 108) {
    b.Text16(s.sound_text1);
    for (int32_t x : s.sound_values1) b.I32(x);
    b.Text16(s.sound_text2);
    for (int32_t x : s.sound_values2) b.I32(x);
  }
  if (v >= 109) {
    b.Text16(s.panorama_file);
    b.Text16(s.fog_file);
    b.U8(s.cursor_shown);
  }
  if (v >= 110) b.U8(s.party_byte);
  if (v >= 119) {
    b.Text16(s.text3);
    // text5 is stored before text4; putting the lines in the order of the names would change the
    // format.
    b.Text16(s.text5);
    b.Text16(s.text4);
  }
  if (v >= 121) b.I32(s.sprite);
  if (v >= 122) b.I32(s.string_input);
  if (v >= 124) b.I32(s.move_route);
  if (v >= 126) b.I32(s.text_spacing);
  if (v >= 128) b.I32(s.tile);
  if (v >= 129) {
    b.I32(s.picture);
    b.I32(s.text_c);
  }
  if (v >= 130) b.I32(s.map_draw);
  if (v >= 131) b.I32(s.map_save);
  if (v >= 132) {
    for (int32_t x : s.characters) b.I32(x);
    for (int32_t x : s.scrolls) b.I32(x);
  }
  // Versions 134 and 135 carry just the first of the two bytes.
  if (v >= 134) b.U8(s.input_bytes[0]);
  if (v >= 136) b.U8(s.input_bytes[1]);
  if (v >= 137) {
    b.I32(s.character_offset);
    b.I32(s.effect_active);
    for (int32_t x : s.effect_modes) b.I32(x);
    for (int32_t x : s.effect_parameters) b.I32(x);
  }
  if (v >= 138) {
    b.I32(s.tile_draw);
    for (int32_t x : s.choice_offsets) b.I32(x);
    b.I32(s.language);
    b.Text32(s.extra_text);
    b.I32(static_cast<int32_t>(s.font_faces.size()));
    for (const auto& face : s.font_faces) b.Text32(face);
  }
  return b.out;
}

}  // namespace testsupport
