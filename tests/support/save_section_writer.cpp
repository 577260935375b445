/*
 * Serialises three save sections into byte strings: each function walks its content struct in
 * stored order and appends through a ByteWriter. The map and player sections share
 * WriteCharacterRecord, so a change to the record's layout reaches both. The version passed in
 * decides which fields exist and is not stored in the section itself. Counts are not checked
 * against the data, so a test can describe a malformed section.
 */
#include "tests/support/save_section_writer.h"

#include "tests/support/scrambled_writer.h"

namespace testsupport {

std::string WriteVariableStoreSection(const VariableStoreSection& section) {
  ByteWriter out;
  // Both forms count the bytes after conversion plus the terminating zero: a two-byte UTF-8
  // character that takes one byte in the code page is stored with length 2.
  auto text = [&](const std::string& value) {
    const std::string stored = ToCodePage(value, section.code_page);
    if (section.int16_text_lengths) {
      out.I16(static_cast<int16_t>(stored.size() + 1)).Raw(stored).U8(0);
    } else {
      out.Text(stored);
    }
  };
  out.I32(section.random_state);
  out.I32(static_cast<int32_t>(section.self_variables.size()));
  for (const auto& map : section.self_variables) {
    out.I32(static_cast<int32_t>(map.size()));
    for (const auto& event : map) {
      // One byte counts the slots of an event, so 255 is the most it can describe.
      out.U8(static_cast<uint8_t>(event.size()));
      for (int32_t value : event) out.I32(value);
    }
  }
  out.I32(static_cast<int32_t>(section.sets.size()));
  for (const auto& set : section.sets) {
    out.I32(static_cast<int32_t>(set.size()));
    for (int32_t value : set) out.I32(value);
  }
  out.I32(static_cast<int32_t>(section.strings.size()));
  for (const std::string& value : section.strings) text(value);
  out.I32(static_cast<int32_t>(section.common_values.size()));
  for (const auto& values : section.common_values) {
    out.U8(static_cast<uint8_t>(values.size()));
    for (int32_t value : values) out.I32(value);
  }
  out.I32(static_cast<int32_t>(section.common_texts.size()));
  for (const auto& texts : section.common_texts) {
    out.U8(static_cast<uint8_t>(texts.size()));
    for (const std::string& value : texts) text(value);
  }
  return out.bytes();
}

void WriteCharacterRecord(ByteWriter& out, const CharacterRecordContent& r, int32_t version, int code_page) {
  out.I32(r.id).I32(r.grid_x).I32(r.grid_y).I32(r.height).U8(r.erased).I32(r.tile_graphic);
  const std::string graphic = ToCodePage(r.graphic, code_page);
  // A stored_ override replaces just the number written. With graphic "ab" and an override of 9,
  // the record says 9 but still holds two bytes and the zero.
  out.I16(r.stored_graphic_length.value_or(static_cast<int16_t>(graphic.size() + 1))).Raw(graphic).U8(0);
  out.I16(r.opacity).I16(r.blend).I16(r.direction).I16(r.pattern).U8(r.route_temporary).U8(r.pass_through);
  WriteRoute(out, r.route);
  WriteRoute(out, r.saved_route);
  out.I16(r.move_type).I16(r.move_speed).I16(r.move_frequency).I16(r.anim_speed).I16(r.route_index);
  out.I16(r.saved_route_index).U8(r.fixed_direction).U8(r.above).U8(r.locked);
  out.I32(r.stored_spare_count.value_or(static_cast<int32_t>(r.spare_values.size())));
  for (int32_t v : r.spare_values) out.I32(v);
  if (version >= 112) out.U8(r.walk_anim).U8(r.step_anim);
  if (version >= 115) out.I32(r.blink_colour).I32(r.blink_period).I32(r.blink_counter).I32(r.blink_mode);
  if (version >= 120) out.I32(r.step_width);
  if (version >= 133) out.I32(r.opacity_target).I32(r.opacity_duration).I32(r.opacity_remaining);
  // The gates are cumulative: a version 120 record has the animation, blink and step width fields,
  // but no opacity change and nothing from below this line.
  if (version < 138) return;
  out.I16(r.stored_overlay_count.value_or(static_cast<int16_t>(r.overlays.size())));
  for (const std::string& name : r.overlays) out.I16(static_cast<int16_t>(name.size() + 1)).Raw(name).U8(0);
  out.I32(r.fixed_cell).U8(r.mask_mode).I32(r.shift_x).I32(r.shift_y);
}

std::string WriteMapSection(const MapSectionContent& s, int32_t version) {
  ByteWriter out;
  out.I32(s.map_id).I32(s.scroll_x).I32(s.scroll_y);
  if (version >= 105) {
    out.I32(s.width).I32(s.height);
    // With no cells a single -1 stands in for the whole layer block. Otherwise the values go out
    // as given, with no check that there are 3 x width x height of them.
    if (s.cells.empty()) {
      out.I32(-1);
    } else {
      for (int32_t v : s.cells) out.I32(v);
    }
  }
  out.Text(ToCodePage(s.base_tile_image, s.code_page));
  // The name count follows from the version and is not stored, so exactly this many must be
  // written: two names at version 115 are followed by 13 empty texts, and names past the limit are
  // dropped.
  const size_t names = version < 115 ? 7 : version < 138 ? 15 : 31;
  for (size_t i = 0; i < names; ++i) {
    out.Text(i < s.auto_tile_images.size() ? ToCodePage(s.auto_tile_images[i], s.code_page) : std::string());
  }
  out.I32(s.stored_flag_count.value_or(static_cast<int32_t>(s.flags.size())));
  for (int32_t f : s.flags) {
    if (version <= 99) {
      out.U8(static_cast<uint8_t>(f));
    } else {
      out.I32(f);
    }
  }
  out.I32(s.stored_event_count.value_or(static_cast<int32_t>(s.events.size())));
  for (const CharacterRecordContent& record : s.events) WriteCharacterRecord(out, record, version, s.code_page);
  if (version >= 114) {
    for (int32_t v : s.zoom) out.I32(v);
  }
  out.I32(s.stored_reserved_count.value_or(static_cast<int32_t>(s.reserved.size())));
  for (int32_t v : s.reserved) out.I32(v);
  return out.bytes();
}

std::string WritePlayerSection(const PlayerSectionContent& s, int32_t version) {
  ByteWriter out;
  WriteCharacterRecord(out, s.player, version, s.code_page);
  out.I32(s.stored_follower_count.value_or(static_cast<int32_t>(s.followers.size())));
  for (const CharacterRecordContent& f : s.followers) WriteCharacterRecord(out, f, version, s.code_page);
  out.U8(s.lockstep).U8(s.leader_stepped);
  out.I32(s.stored_trail_count.value_or(static_cast<int32_t>(s.trail.size())));
  for (int32_t d : s.trail) out.I32(d);
  if (version >= 138) {
    // The count is of pairs: three pairs store 3 and then six int32 values.
    out.I32(s.stored_pixel_count.value_or(static_cast<int32_t>(s.pixel_trail.size())));
    for (const auto& [x, y] : s.pixel_trail) out.I32(x).I32(y);
  }
  return out.bytes();
}

}  // namespace testsupport
