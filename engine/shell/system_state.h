#pragma once
// SystemState: the engine's saved global record of the game system's settings and run-time
// values that are not variables, map data or pictures. One instance is the live record; every
// save state holds another. Its save section is read back from every save version since 96.
//
// Most fields are plain storage that other parts of the engine read and write directly; the
// screen tone, flash, effect-screen and capture operations are the drawing services below.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/service_types.h"
#include "engine/shell/shell_records.h"

namespace engine {

class BinaryCursor;

struct ScreenTone {
  std::array<int16_t, 3> current{};  // red, green, blue: -255..255
  std::array<int16_t, 3> target{};
  std::array<int16_t, 3> start{};
  int16_t remaining = -1;  // -1: no fade running
  int16_t total = -1;
};

struct ScreenFlash {
  std::array<int16_t, 3> color{};
  int16_t remaining = -1;
  int16_t total = -1;
};

// One of the two filter layers of the effect screen.
struct EffectLayer {
  int32_t target_hue = 0, target_saturation = 0, target_brightness = 0;
  int32_t start_hue = 0, start_saturation = 0, start_brightness = 0;
  int32_t color_remaining = 0, color_total = 0;
  int32_t target_blur = 0, start_blur = 0;
  int32_t blur_remaining = 0, blur_total = 0;
};

// A soft image handle that the record owns: released when the record goes or replaces it.
class OwnedSoftImage {
 public:
  OwnedSoftImage() = default;
  ~OwnedSoftImage();
  OwnedSoftImage(const OwnedSoftImage&) = delete;
  OwnedSoftImage& operator=(const OwnedSoftImage&) = delete;
  OwnedSoftImage(OwnedSoftImage&& other) noexcept;
  OwnedSoftImage& operator=(OwnedSoftImage&& other) noexcept;

  int32_t get() const { return handle_; }
  // Releases the image held, then holds this one.
  void reset(int32_t handle = -1);

 private:
  int32_t handle_ = -1;
};

struct ScreenCapture {
  OwnedSoftImage soft_image;
  int32_t graph = -1;
  int32_t pending = 0;         // 1: a new capture is wanted
  int32_t captured_frame = 0;  // 1: captured in this frame
};

struct KeyAssignments {
  int32_t confirm_key = 144;
  int32_t cancel_key = 145;
  int32_t sub_key = 146;
  int32_t confirm_pad = 16;
  int32_t cancel_pad = 32;
  int32_t sub_pad = 64;
};

class SystemState {
 public:
  SystemState();
  ~SystemState() = default;
  SystemState(const SystemState&) = delete;
  SystemState& operator=(const SystemState&) = delete;
  SystemState(SystemState&& other) noexcept = default;
  SystemState& operator=(SystemState&& other) noexcept = default;

  // The values that depend on the screen, the tiles and the settings.
  void SetScreenDefaults();

  void WriteSaveSection(BinaryCursor& cursor) const;
  // The bytes WriteSaveSection writes (measured first); empty if the write passed its measure.
  std::vector<uint8_t> SaveSectionBytes() const;
  // Reads a section of the save image whose version and text form SaveImageTextForm() gives.
  // False after a short read or a list count the section cannot hold (the cursor's overrun
  // flag is set); fields read so far keep their values.
  bool ReadSaveSection(BinaryCursor& cursor);

  // Key configuration of action 0 (confirm), 1 (cancel) or 2 (sub) in state (the live record
  // when null). Keyboard codes are 100 to 355, pad codes 301 to 320 (stored as pad bits); an
  // action that already had the value takes the target action's old one. Codes out of range
  // change nothing and are reported in test play.
  static void SetKeyAssignment(int code, int action, bool keyboard, SystemState* state = nullptr);
  // The keyboard code of the action, or the pad code 301 to 315 of its pad bit; 0 otherwise.
  static int GetKeyAssignment(int action, bool keyboard, const SystemState* state = nullptr);

  // Screen tone, flash, effect screen and captures.
  void DrawScreenTone(bool additive, bool reset, std::array<int, 3>* brightness_out);
  void StepScreenEffects();
  void CreateEffectScreen();
  void ApplyScreenEffects(int kind);
  int CaptureScreen(int kind);

  float speed_factor = 1.0f;
  InterpreterHandle main_interpreter;
  uint8_t reserved_byte_1 = 0;
  uint8_t reserved_byte_2 = 0;
  int32_t play_time = 0;
  int32_t reserved_word = 0;
  int32_t current_music = -1;
  int32_t current_sound = -1;
  int32_t measured_frames = 0;
  int32_t debug_frame_value = 0;
  int32_t system_value_0 = 0;
  std::array<int32_t, 7> window_settings{-1, -1, -1, -1, -1, -1, -1};
  int32_t choice_cursor = 0;
  ScreenTone tone;
  ScreenFlash flash;
  int32_t saved_image = 0;
  int32_t frame_skip = 0;
  int32_t base_font_size = 12;
  std::array<int32_t, 3> panorama{-1, 0, 0};
  std::array<int32_t, 5> fog{-1, 0, 0, 0, 255};
  int16_t party_value = 0;
  int32_t key_repeat_delay = 16;
  int32_t key_repeat_interval = 5;
  int32_t last_slot = -1;
  uint8_t event_byte = 0;
  // Cleared by the map display's freeze: the frame then shows frozen_display_graph, the screen
  // as it was at the freeze, in place of the map.
  uint8_t map_display = 1;
  int32_t frozen_display_graph = -1;
  std::array<int16_t, 2> message_window_size{};
  uint8_t interpreter_byte = 1;
  int16_t player_value = 2;
  int32_t interpreter_value = 0;
  std::array<int16_t, 2> string_input_size{};
  int32_t message_value_a = 120;
  int32_t text_value = 1000000;
  int32_t message_value_b = 1;
  int8_t choice_byte = 1;
  int32_t pixel_shift = 0;
  int32_t text_box_value = 0;
  int32_t window_value = 0;
  int32_t transition_graphic = -1;
  int32_t transition_value = 20;
  uint8_t transition_byte = 0;
  std::vector<std::string> party_names;
  std::vector<int32_t> party_ids = std::vector<int32_t>(5, -1);
  int32_t choice_draw_value = 0;
  int32_t panorama_value = 0;
  int32_t fog_value = 0;
  std::array<int32_t, 2> key_wait{};
  KeyAssignments keys;
  int32_t frame_value = 0;
  std::string system_text_1, system_text_2;
  std::array<int32_t, 3> sound_volumes{100, 100, 100};
  std::string sound_text_1;
  std::array<int32_t, 3> sound_values_1{};
  std::string sound_text_2;
  std::array<int32_t, 3> sound_values_2{};
  std::string panorama_file, fog_file;
  uint8_t mouse_cursor_shown = 1;
  uint8_t party_byte = 1;
  std::string system_text_3, system_text_4, system_text_5;
  int32_t sprite_value = 0;
  int32_t string_input_value = 1;
  int32_t move_route_value = 0;
  int32_t text_spacing = 5;
  int32_t tile_value = 0;
  std::array<std::vector<int32_t>, 5> tile_map_work;
  int32_t picture_value = 0;
  int32_t map_draw_value = 0;
  int32_t text_value_c = 5;
  int32_t map_save_value = 0;
  std::array<int32_t, 2> character_values{100, 100};
  std::array<int32_t, 2> scroll_values{};
  std::array<uint8_t, 2> input_bytes{1, 1};
  int32_t character_screen_offset = 0;
  int32_t effect_screen = -1;
  int32_t effect_active = 0;
  std::array<int32_t, 2> effect_modes{};
  std::array<EffectLayer, 2> effect_layers{};
  std::array<ScreenCapture, 2> captures{};
  int32_t tile_draw_value = 0;
  std::array<int32_t, 2> choice_offsets{-999, -999};
  std::string extra_text;
  std::vector<std::string> font_faces = std::vector<std::string>(5);
  std::string font_work_text;
  std::vector<int32_t> font_work_values = std::vector<int32_t>(5, 0);
  int32_t language_override = -1;

 private:
  void FilterEffectLayer(const EffectLayer& layer, int32_t color_mode);
};

// The live record (held by the engine's record owner): GetSystemState() in shell_records.h.

}  // namespace engine
