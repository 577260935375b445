/*
 * Gives the system record its defaults, writes it out as one run of bytes and reads such a run
 * back. The bytes carry no field tags, so writer and reader agree only through the order of their
 * calls. The writer puts out the newest layout in full; the reader follows the same order and
 * leaves out what the image's version does not hold. Reading also acts on the running game: it can
 * show or hide the mouse cursor, create the effect screen and set the language.
 */
#include "engine/shell/system_state.h"

#include <cstring>

#include "engine/data/binary_cursor.h"
#include "engine/data/database.h"
#include "engine/data/save_text.h"
#include "engine/messages/system_language.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/cursor_window.h"

namespace engine {
namespace system_state_detail {

// The music and background-sound ids among the spare entries at the end of their list are not
// stored.
int32_t StoredSoundId(int32_t id, int32_t type) {
  // With 50 entries in the list, ids 40 and up are stored as -3, while 39 and the -1 of a fresh
  // record stay as they are.
  const int32_t count = SystemDatabase().DataCount(type);
  return id >= count - 10 ? -3 : id;
}

// The texts read as they were saved: only the panorama and fog files and the system texts 3 to 5
// have the escapes of images older than version 125 expanded.
bool ReadText16(BinaryCursor& in, std::string& out) { return ReadSaveTextInt16(in, out, SaveEscapes::kKeep); }
bool ReadText32(BinaryCursor& in, std::string& out) { return ReadSaveTextInt32(in, out, SaveEscapes::kKeep); }

// A list count, refused when the section cannot hold that many entries of at least
// `entry_bytes` bytes each.
bool ReadListCount(BinaryCursor& in, int32_t entry_bytes, int32_t& count) {
  if (!in.ReadInt32(count)) return false;
  // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 39 bytes
  // left and 4 per entry, 9 is accepted and 10 refused. The callers resize their lists only after
  // this test, so a wild count does not drive a huge allocation.
  if (count < 0 || count > in.remaining() / entry_bytes) {
    in.overrun = true;
    return false;
  }
  return true;
}

template <typename List>
void GrowTo(List& list, int32_t count) {
  // Lists only grow: reading 3 entries into a list of 5 leaves entries 3 and 4 with what they
  // held. The count must not be negative, which ReadListCount has made sure of.
  if (list.size() < static_cast<size_t>(count)) list.resize(static_cast<size_t>(count));
}

// The 24 effect parameters in their stored order: the target half, then the start half.
std::array<int32_t*, 24> EffectParameters(std::array<EffectLayer, 2>& layers) {
  // The pointers lead into the caller's layers, which must outlive them. Entry 6 is the second
  // layer's target hue and entry 12 the first layer's start hue; the remaining counters travel
  // with the targets, the totals with the starts. Writer and reader share this list, which keeps
  // their order the same.
  std::array<int32_t*, 24> fields{};
  int i = 0;
  for (EffectLayer& l : layers) {
    for (int32_t* f : {&l.target_hue, &l.target_saturation, &l.target_brightness, &l.target_blur,
                       &l.color_remaining, &l.blur_remaining}) {
      fields[i++] = f;
    }
  }
  for (EffectLayer& l : layers) {
    for (int32_t* f : {&l.start_hue, &l.start_saturation, &l.start_brightness, &l.start_blur,
                       &l.color_total, &l.blur_total}) {
      fields[i++] = f;
    }
  }
  return fields;
}

}  // namespace system_state_detail

OwnedSoftImage::~OwnedSoftImage() { reset(); }

// The source gives up its handle, so its destructor does not release the image a second time.
OwnedSoftImage::OwnedSoftImage(OwnedSoftImage&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

OwnedSoftImage& OwnedSoftImage::operator=(OwnedSoftImage&& other) noexcept {
  if (this != &other) {
    reset(other.handle_);
    other.handle_ = -1;
  }
  return *this;
}

void OwnedSoftImage::reset(int32_t handle) {
  // A handle of 0 or more is an image and -1 means none. Resetting to the handle already held
  // releases nothing, as the object goes on holding it.
  if (handle_ >= 0 && handle_ != handle) GetShellGraphics().ReleaseSoftImageHandle(handle_);
  handle_ = handle;
}

// Several field initialisers are overruled here by values that need the screen size, the tile size
// and the game settings, so those must be ready before a record is built.
SystemState::SystemState() {
  main_interpreter = GetShellNeighbours().MakeMainInterpreter();
  SetScreenDefaults();
}

void SystemState::SetScreenDefaults() {
  const int32_t scale = WindowScaleAtLeastOne();
  const int32_t width = ScreenWidth() / scale;
  const double tile = TileSize();
  // The width counts in unscaled pixels: a 1280 wide screen at scale 2 counts as 640 and gets size
  // 22 and spacing 10; at 320 it is 12 and 5.
  base_font_size = width >= 800 ? 28 : width >= 640 ? 22 : 12;
  text_spacing = width >= 640 ? 10 : 5;
  frame_value = 0;
  sound_volumes = {100, 100, 100};
  sprite_value = 0;
  speed_factor = 1.0f;
  // With 32 pixel tiles this gives 320 by 137, and 150 by 400 for the string input; the casts drop
  // the fraction.
  message_window_size = {static_cast<int16_t>(TileSize() * 10),
                         static_cast<int16_t>(tile * 4.3)};
  string_input_size = {static_cast<int16_t>(tile * 4.7), static_cast<int16_t>(tile * 12.5)};
  int32_t skip = GetGameIniSettings().frame_skip;
  // The setting is held within 0 to 2, then picks the speed: 0 gives 1.0, 1 gives 0.5 and 2 gives
  // 0.25, replacing the 1.0 set above.
  frame_skip = skip < 0 ? 0 : skip > 2 ? 2 : skip;
  speed_factor = frame_skip == 0 ? 1.0f : frame_skip == 1 ? 0.5f : 0.25f;
  picture_value = 0;
  text_value_c = 5;
  map_draw_value = 0;
  character_values = {100, 100};
  effect_active = 0;
  effect_layers = {};
  effect_modes = {0, 0};
  // Whole-number division: 14 at scale 1, 7 at scale 2, 4 at scale 3.
  const int32_t offset = EditorVersion() >= 230 ? 14 / scale : -999;
  choice_offsets = {offset, offset};
  language_override = -1;
  extra_text.clear();
  font_faces.assign(5, std::string());
  font_work_values.assign(5, 0);
}

std::vector<uint8_t> SystemState::SaveSectionBytes() const {
  // The first pass only advances the position to learn the size, the second fills a buffer of that
  // size. Both run WriteSaveSection on the same unchanged record, so they come to the same number
  // of bytes.
  BinaryCursor cursor;
  cursor.measure_only = true;
  WriteSaveSection(cursor);
  cursor.Attach(std::vector<uint8_t>(static_cast<size_t>(cursor.position)));
  cursor.measure_only = false;
  WriteSaveSection(cursor);
  if (cursor.overrun) return {};
  return std::move(cursor.buffer());
}

// A field added here needs a read at the same place in ReadSaveSection, behind a new version test;
// otherwise older images, and the fields after it, are misread.
void SystemState::WriteSaveSection(BinaryCursor& out) const {
  using namespace system_state_detail;
  out.WriteByte(reserved_byte_1);
  out.WriteByte(reserved_byte_2);
  out.WriteInt32(play_time);
  out.WriteInt32(reserved_word);
  out.WriteInt32(StoredSoundId(current_music, 1));
  out.WriteInt32(StoredSoundId(current_sound, 2));
  // The float goes out as its bit pattern, 0.5 as 0x3F000000; a plain conversion to an integer
  // would store 0.
  uint32_t speed_bits = 0;
  std::memcpy(&speed_bits, &speed_factor, 4);
  out.WriteInt32(static_cast<int32_t>(speed_bits));
  out.WriteInt32(frame_skip);
  out.WriteInt32(system_value_0);
  for (int32_t v : window_settings) out.WriteInt32(v);
  out.WriteInt32(choice_cursor);
  for (const auto* part : {&tone.current, &tone.target, &tone.start}) {
    for (int16_t v : *part) out.WriteInt16(v);
  }
  out.WriteInt16(tone.remaining);
  out.WriteInt16(tone.total);
  for (int16_t v : flash.color) out.WriteInt16(v);
  out.WriteInt16(flash.remaining);
  out.WriteInt16(flash.total);
  out.WriteInt32(base_font_size);
  for (int32_t v : panorama) out.WriteInt32(v);
  for (int32_t v : fog) out.WriteInt32(v);
  out.WriteByte(event_byte);
  out.WriteInt16(party_value);
  out.WriteInt32(key_repeat_delay);
  out.WriteInt32(key_repeat_interval);
  for (int16_t v : message_window_size) out.WriteInt16(v);
  for (int16_t v : string_input_size) out.WriteInt16(v);
  out.WriteInt32(message_value_a);
  out.WriteInt32(text_value);
  out.WriteInt32(message_value_b);
  out.WriteByte(static_cast<uint8_t>(choice_byte));
  out.WriteInt32(pixel_shift);
  out.WriteInt32(text_box_value);
  out.WriteInt32(window_value);
  out.WriteInt32(transition_graphic);
  out.WriteInt32(transition_value);
  out.WriteByte(transition_byte);
  out.WriteInt32(static_cast<int32_t>(party_names.size()));
  for (const std::string& name : party_names) WriteSaveText(out, name);
  out.WriteInt32(static_cast<int32_t>(party_ids.size()));
  for (int32_t id : party_ids) out.WriteInt32(id);
  out.WriteInt32(choice_draw_value);
  out.WriteInt32(panorama_value);
  out.WriteInt32(fog_value);
  for (int32_t v : key_wait) out.WriteInt32(v);
  // Key and pad alternate by action here, unlike the order in which the struct declares them.
  for (int32_t v : {keys.confirm_key, keys.confirm_pad, keys.cancel_key, keys.cancel_pad,
                    keys.sub_key, keys.sub_pad}) {
    out.WriteInt32(v);
  }
  out.WriteInt16(player_value);
  WriteSaveTextInt16(out, system_text_1);
  WriteSaveTextInt16(out, system_text_2);
  out.WriteInt32(frame_value);
  for (int32_t v : sound_volumes) out.WriteInt32(v);
  WriteSaveTextInt16(out, sound_text_1);
  for (int32_t v : sound_values_1) out.WriteInt32(v);
  WriteSaveTextInt16(out, sound_text_2);
  for (int32_t v : sound_values_2) out.WriteInt32(v);
  WriteSaveTextInt16(out, panorama_file);
  WriteSaveTextInt16(out, fog_file);
  out.WriteByte(mouse_cursor_shown);
  out.WriteByte(party_byte);
  WriteSaveTextInt16(out, system_text_3);
  WriteSaveTextInt16(out, system_text_5);
  WriteSaveTextInt16(out, system_text_4);
  for (int32_t v : {sprite_value, string_input_value, move_route_value, text_spacing, tile_value,
                    picture_value, text_value_c, map_draw_value, map_save_value,
                    character_values[0], character_values[1], scroll_values[0],
                    scroll_values[1]}) {
    out.WriteInt32(v);
  }
  out.WriteByte(input_bytes[0]);
  out.WriteByte(input_bytes[1]);
  out.WriteInt32(character_screen_offset);
  out.WriteInt32(effect_active);
  out.WriteInt32(effect_modes[0]);
  out.WriteInt32(effect_modes[1]);
  // EffectParameters hands out writable pointers, so this const method passes it a copy.
  auto layers = effect_layers;
  for (int32_t* v : EffectParameters(layers)) out.WriteInt32(*v);
  out.WriteInt32(tile_draw_value);
  out.WriteInt32(choice_offsets[0]);
  out.WriteInt32(choice_offsets[1]);
  out.WriteInt32(language_override);
  WriteSaveText(out, extra_text);
  out.WriteInt32(static_cast<int32_t>(font_faces.size()));
  for (const std::string& face : font_faces) WriteSaveText(out, face);
}

bool SystemState::ReadSaveSection(BinaryCursor& in) {
  using namespace system_state_detail;
  // The version decides which fields exist. An image of version 105, for instance, ends after
  // frame_value, and sound_volumes and the rest keep what the record held before the call.
  const int32_t v = SaveImageTextForm().version;
  in.ReadByte(reserved_byte_1);
  in.ReadByte(reserved_byte_2);
  in.ReadInt32(play_time);
  in.ReadInt32(reserved_word);
  in.ReadInt32(current_music);
  in.ReadInt32(current_sound);
  in.Skip(4);  // the speed factor and the frame-skip setting stay those of the running game
  in.Skip(4);
  in.ReadInt32(system_value_0);
  for (int32_t& f : window_settings) in.ReadInt32(f);
  in.ReadInt32(choice_cursor);
  for (auto* part : {&tone.current, &tone.target, &tone.start}) {
    for (int16_t& f : *part) in.ReadInt16(f);
  }
  in.ReadInt16(tone.remaining);
  in.ReadInt16(tone.total);
  for (int16_t& f : flash.color) in.ReadInt16(f);
  in.ReadInt16(flash.remaining);
  in.ReadInt16(flash.total);
  in.ReadInt32(base_font_size);
  for (int32_t& f : panorama) in.ReadInt32(f);
  for (int32_t& f : fog) in.ReadInt32(f);
  in.ReadByte(event_byte);
  in.ReadInt16(party_value);
  in.ReadInt32(key_repeat_delay);
  in.ReadInt32(key_repeat_interval);
  for (int16_t& f : message_window_size) in.ReadInt16(f);
  for (int16_t& f : string_input_size) in.ReadInt16(f);
  in.ReadInt32(message_value_a);
  in.ReadInt32(text_value);
  in.ReadInt32(message_value_b);
  in.ReadSignedByte(choice_byte);
  // Images up to 96 have four more bytes here; without the skip, pixel_shift and what follows
  // would be read from the wrong place. Version 97 has neither these nor the two values below.
  if (v <= 96) in.Skip(4);
  in.ReadInt32(pixel_shift);
  if (v >= 98) {
    in.ReadInt32(text_box_value);
    in.ReadInt32(window_value);
  }
  // A single test covers the reads above, as a short read leaves the overrun flag set.
  if (in.overrun) return false;

  if (v >= 100) {
    in.ReadInt32(transition_graphic);
    in.ReadInt32(transition_value);
    in.ReadByte(transition_byte);
    int32_t count = 0;
    if (!ReadListCount(in, 4, count)) return false;
    GrowTo(party_names, count);
    for (int32_t i = 0; i < count; ++i) {
      if (!ReadText32(in, party_names[i])) return false;
    }
    if (!ReadListCount(in, 4, count)) return false;
    GrowTo(party_ids, count);
    for (int32_t i = 0; i < count; ++i) in.ReadInt32(party_ids[i]);
    in.ReadInt32(choice_draw_value);
    in.ReadInt32(panorama_value);
    in.ReadInt32(fog_value);
    for (int32_t& f : key_wait) in.ReadInt32(f);
  }
  if (v >= 101) {
    for (int32_t* f : {&keys.confirm_key, &keys.confirm_pad, &keys.cancel_key, &keys.cancel_pad,
                       &keys.sub_key, &keys.sub_pad}) {
      in.ReadInt32(*f);
    }
  }
  if (v >= 102) in.ReadInt16(player_value);
  if (in.overrun) return false;
  if (v >= 103 && !(ReadText16(in, system_text_1) && ReadText16(in, system_text_2))) return false;
  if (v >= 104) in.ReadInt32(frame_value);
  if (v >= 106) {
    for (int32_t& f : sound_volumes) in.ReadInt32(f);
  }
  if (v >= 108) {
    if (!ReadText16(in, sound_text_1)) return false;
    for (int32_t& f : sound_values_1) in.ReadInt32(f);
    if (!ReadText16(in, sound_text_2)) return false;
    for (int32_t& f : sound_values_2) in.ReadInt32(f);
  }
  if (v >= 109) {
    if (!ReadSaveTextInt16(in, panorama_file) || !ReadSaveTextInt16(in, fog_file)) return false;
    if (!in.ReadByte(mouse_cursor_shown)) return false;
    // The flag takes effect at once on the cursor window, whichever record is being read, and
    // stays so if a later read fails.
    GetCursorWindow().ShowMouseCursor(mouse_cursor_shown != 0 ? 1 : 0);
  }
  if (v >= 110) in.ReadByte(party_byte);
  if (v >= 119) {
    if (!ReadSaveTextInt16(in, system_text_3) || !ReadSaveTextInt16(in, system_text_5) ||
        !ReadSaveTextInt16(in, system_text_4)) {
      return false;
    }
  }
  if (v >= 121) in.ReadInt32(sprite_value);
  if (v >= 122) in.ReadInt32(string_input_value);
  if (v >= 124) in.ReadInt32(move_route_value);
  if (v >= 126) in.ReadInt32(text_spacing);
  if (v >= 128) in.ReadInt32(tile_value);
  if (v >= 129) {
    in.ReadInt32(picture_value);
    in.ReadInt32(text_value_c);
  }
  if (v >= 130) in.ReadInt32(map_draw_value);
  if (v >= 131) in.ReadInt32(map_save_value);
  if (v >= 132) {
    for (int32_t& f : character_values) in.ReadInt32(f);
    for (int32_t& f : scroll_values) in.ReadInt32(f);
  }
  if (v >= 134) in.ReadByte(input_bytes[0]);
  if (v >= 136) in.ReadByte(input_bytes[1]);
  if (v >= 137) {
    in.ReadInt32(character_screen_offset);
    in.ReadInt32(effect_active);
    in.ReadInt32(effect_modes[0]);
    in.ReadInt32(effect_modes[1]);
    for (int32_t* f : EffectParameters(effect_layers)) in.ReadInt32(*f);
    if (in.overrun) return false;
    // The effect screen itself is not saved, so an active effect needs one made when the record
    // has none. The overrun test comes first so that a cut-off image does not create one.
    if (effect_active != 0 && effect_screen < 0) CreateEffectScreen();
  }
  if (in.overrun) return false;
  if (v >= 138) {
    in.ReadInt32(tile_draw_value);
    in.ReadInt32(choice_offsets[0]);
    in.ReadInt32(choice_offsets[1]);
    if (!in.ReadInt32(language_override)) return false;
    // -1 leaves the language alone; 0 and other negative values choose Japanese, 1 and up English.
    if (language_override != -1) {
      SetSystemLanguage(language_override <= 0 ? kSystemLanguageJapanese : kSystemLanguageEnglish);
    }
    if (!ReadText32(in, extra_text)) return false;
    int32_t count = 0;
    if (!ReadListCount(in, 4, count)) return false;
    GrowTo(font_faces, count);
    for (int32_t i = 0; i < count; ++i) {
      if (!ReadText32(in, font_faces[i])) return false;
    }
  }
  return !in.overrun;
}

}  // namespace engine
