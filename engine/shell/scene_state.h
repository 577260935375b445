#pragma once
// SceneState: the unsaved record of the running scene and the screen: the scene index the scene
// loop runs next, the two screen-sized work graphs, the mouse clip, the screen transition (a
// captured screen that fades out or dissolves through a mask graph) and the run-time values
// other parts of the engine keep here. The restart loop replaces it with a new record.
#include <array>
#include <cstdint>
#include <string>

#include "engine/shell/interpreter_ref.h"

namespace engine {

class SceneState {
 public:
  SceneState();

  // Makes the capture and work screens anew, cut down to a multiple of the window scale.
  void CreateScreens();
  // Stores a mode (clamped to 0..1; -1 keeps the stored one) and confines the cursor to the
  // client area while running in a window with mode 1 and the clip active; otherwise frees it.
  void ClipMouse(int mode);
  // Loads the transition mask: n >= 0 the file of system-database type 11, entry n; -2 reloads
  // the stored file after graphics were restored; other negative n a plain transition.
  void LoadTransitionGraphic(int n, int value, int byte_value);
  // Draws the running transition over the finished frame; captures the screen on request.
  void DrawTransition();

  int32_t scene_index = 0;  // 0 restart, 1 game scene, -1 end
  std::array<std::string, 3> message_texts;
  std::string transition_mask_file;
  std::string choice_text;
  std::array<int32_t, 10> window_state{-1, 99, 0, 0, 0, -1, -1, 99, 0, 0};
  int32_t reserved_start_event = -1;
  std::array<int32_t, 4> transfer_request{};
  // The facing the player takes at the requested map change: the player's own when the transfer
  // was asked for (down, the facing of a player that has not turned, for the start position).
  int32_t transfer_direction = 2;
  uint8_t transition_flag = 0;
  uint8_t transition_wait = 0;
  uint8_t transition_plain = 1;
  int32_t transition_frame_count = 20;
  int32_t transition_value = 20;
  int32_t transition_mask_graph = 0;
  int32_t capture_screen = 0;
  uint8_t capture_request = 0;
  uint8_t restart_byte = 0;
  int32_t work_screen = 0;
  int32_t overlay_toggle = 0;
  std::array<int32_t, 20> frame_counters{};
  std::array<uint8_t, 2> map_image_flags{};
  std::array<int32_t, 2> map_music_values{};
  std::array<int32_t, 2> old_text_layout{};
  int32_t mouse_clip_mode = 1;
  int32_t mouse_clip_active = 0;
  int32_t download_value = 0;
  uint8_t map_read_byte = 0;
  std::string error_text;
  uint8_t tile_byte = 1;
  // The map setting asks the tile map view to prepare its tile set again.
  uint8_t tile_set_change_request = 0;
  InterpreterRef running_interpreter;
  std::array<int32_t, 6> draw_offsets{-99999, -99999, -99999, -99999, -99999, -99999};
  int32_t frame_value = 0;
  uint8_t transition_running = 0;
  int32_t transition_cross_fade = -1;
  int32_t transition_mask_in_use = -1;
  int32_t transition_remaining = -1;
  int32_t transition_total = -1;
  int32_t hot_key_value = 0;

  // The message and the choice between the commands that show them and their windows.
  std::string pending_message;         // the coded text to show; empty: none
  int32_t message_wait_kind = -1;      // 1: message_waiter waits for the message; -1 none
  InterpreterRef message_waiter;
  uint8_t message_close_request = 0;
  uint8_t message_auto_advance = 0;    // the message stays up with the choices that follow it
  uint8_t message_auto_close = 0;      // the choice closed: close the message next update
  uint8_t message_open = 0;            // a message or choice is open
  uint8_t message_waiting_for_key = 0; // the message is fully revealed this frame
  uint8_t message_shown = 0;           // a message showed as of the window's last update
  std::string pending_choices;         // one line per choice; empty: none
  int32_t choice_count = 0;
  int32_t choice_cancel_result = -1;   // the cursor value of a cancel; -1 cancel not allowed
  int32_t choice_flags = 0;            // bit 0 left ends, bit 1 right ends, bit 2 forced close
  uint8_t choice_force_close = 0;
  int32_t choice_wait_indent = -1;     // the waiting command's indent; -1 none
  InterpreterRef choice_waiter;
  int32_t choice_cursor_now = -1;      // -1 while nothing is chosen
};

// The live record (held by the engine's record owner).
SceneState& GetSceneState();

}  // namespace engine
