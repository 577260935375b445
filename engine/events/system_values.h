#pragma once
// System values (variable ids 9,000,000 + n) and system strings (9,900,000 + n): settings and
// live state of the engine that event commands read and change through the ordinary variable
// operations. Most values are fields of the live SystemState; the rest come from the windows,
// the sound manager, the map world, the input record, the window and the clock. The map world
// answers the system entries of VariableWorld with these functions.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

int32_t GetSystemValue(int32_t n);
void SetSystemValue(int32_t n, int32_t value);
std::string GetSystemString(int32_t n);
void SetSystemString(int32_t n, std::string_view text);

// Values that the system values reach and that have no other owner in this program yet: the
// text front's settings, the downloader's published figures, engine values kept beside the
// scene state, the play-time milliseconds and the clock. One live record; the restart keeps it.
struct SystemValueSources {
  int32_t text_shadow = 1;         // 21
  int32_t choice_cursor_mode = 0;  // 22: 0 normal, 1 additive (0..3)
  int32_t ruby_font_size = 10;     // 23
  // 43..48: bytes loaded, bytes expected (-1 unknown), speed, seconds connected, seconds
  // left, state (-1 failed, 0 running, 1 finished).
  std::array<int32_t, 6> download{0, -1, 0, 0, 0, 1};
  std::function<void()> abort_download;
  std::array<int32_t, 3> engine_values{};  // 51, 69, 70
  // 30: the tick at which the frame counter last added a whole second, and the stored value.
  uint32_t second_added_tick = 0;
  int32_t stored_play_milliseconds = 0;
  // 75 and 83: universal time instead of local time, and the offset in seconds.
  int32_t clock_universal = 0;
  int32_t clock_offset = 0;
  // The clock the date values read; null: the system's.
  std::function<std::time_t()> clock;
  // 120: how the game was last restarted: 0 not, 1 by the reset key, 2 by the command.
  int32_t restart_cause = 0;
  // 138: the window covers the screen as a virtual full screen.
  bool virtual_full_screen = false;
  // Texts of the message front: the last message, the prefix and suffix, the last choices.
  std::string last_message;
  std::array<std::string, 10> last_choices;
  // 20, the data folder and the last on-screen error message and call chain.
  std::string start_folder;
  std::function<std::string()> call_chain;
};

SystemValueSources& GetSystemValueSources();

}  // namespace engine
