#pragma once
// System values (variable ids 9,000,000 + n) and system strings (9,900,000 + n): settings and
// live state of the engine that event commands read and change through the ordinary variable
// operations. Most values are fields of the live SystemState; the rest come from the windows,
// the sound manager, the map world, the input record, the window and the clock. The map world
// answers the system entries of VariableWorld with these functions.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/data/engine_services.h"
#include "engine/events/variable_world.h"
#include "engine/shell/shell_records.h"

namespace engine {

// The system values and strings of the live system state.
int32_t GetSystemValue(int32_t n);
void SetSystemValue(int32_t n, int32_t value);
std::string GetSystemString(int32_t n);
// The system string n where the engine keeps it as it is (the proxy settings, the last message
// and choices, the system texts, the panorama and fog files); null for the strings made when
// read. Valid until that string is set.
const std::string* StoredSystemString(int32_t n);
void SetSystemString(int32_t n, std::string_view text);

// The same over a given system state record: the live one, or the copy a save state holds,
// whose fields the slot-variable commands read and write. A store into a copy changes that
// copy only: the running game's sound, scroll, window and the map layers' text flags follow
// a store into the live record alone. What is no field of the record (the clock, the input,
// the windows' state, the random generator) and the volumes of the playing music and
// background sound (95, 97) are the running game's either way.
int32_t GetSystemValue(int32_t n, SystemState& record);
void SetSystemValue(int32_t n, int32_t value, SystemState& record);
std::string GetSystemString(int32_t n, SystemState& record);
const std::string* StoredSystemString(int32_t n, SystemState& record);
void SetSystemString(int32_t n, std::string_view text, SystemState& record);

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
  std::array<int32_t, 3> engine_values{};  // 51, 69, 70
  // 30: the tick at which the frame counter last added a whole second, and the stored value.
  uint32_t second_added_tick = 0;
  int32_t stored_play_milliseconds = 0;
  // 75 and 83: universal time instead of local time, and the offset in seconds.
  int32_t clock_universal = 0;
  int32_t clock_offset = 0;
  // 120: how the game was last restarted: 0 not, 1 by the reset key, 2 by the command.
  int32_t restart_cause = 0;
  // 138: the window covers the screen as a virtual full screen.
  bool virtual_full_screen = false;
  // Texts of the message front: the last message, the prefix and suffix, the last choices.
  std::string last_message;
  std::array<std::string, 10> last_choices;
  // 20, the data folder and the last on-screen error message and call chain.
  std::string start_folder;
};

SystemValueSources& GetSystemValueSources();

// A system value kept in an int32 field of the system state, read as it is and, where it
// stores, stored as it is or limited to low..high: found by its place in the record, so that
// the variable store reads and stores it without a decision per index.
struct SystemValueField {
  int32_t offset = -1;  // bytes from the start of the record; -1 not such a field
  bool stores = false;
  int32_t low = INT32_MIN, high = INT32_MAX;
};

inline constexpr uint32_t kSystemValueCount = 144;

namespace system_values_detail {
// The table of the 144 values; null until the first system value is read or stored.
extern const SystemValueField* plain_fields;
}  // namespace system_values_detail

// Every value of the record by its index through the switches, the plain fields included (-1
// beyond 143); every store (nothing beyond 138 or into a read-only value).
int32_t ComputedSystemValue(int32_t n, SystemState& record);
void StoreComputedSystemValue(int32_t n, int32_t value, SystemState& record);

// The int32 of a plain field in the live system state.
inline int32_t& LiveSystemValue(const SystemValueField& field) {
  return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&GetSystemState()) + field.offset);
}

// System value n (0..99,999) as the variable store reads and stores it: through the installed
// world's entries, or, when the world answers with the engine's own values, the plain fields
// directly and the others through the switches.
inline int32_t ReadWorldSystemValue(uint32_t n) {
  VariableWorld& world = *Services().variable_world;
  if (!world.AnswersLiveSystemValues()) return world.GetSystemValue(static_cast<int32_t>(n));
  const SystemValueField* table = system_values_detail::plain_fields;
  if (table == nullptr) [[unlikely]] return GetSystemValue(static_cast<int32_t>(n));
  if (n >= kSystemValueCount) return -1;
  return table[n].offset >= 0 ? LiveSystemValue(table[n]) : ComputedSystemValue(static_cast<int32_t>(n), GetSystemState());
}

inline void StoreWorldSystemValue(uint32_t n, int32_t value) {
  VariableWorld& world = *Services().variable_world;
  if (!world.AnswersLiveSystemValues()) {
    world.SetSystemValue(static_cast<int32_t>(n), value);
    return;
  }
  const SystemValueField* table = system_values_detail::plain_fields;
  if (table == nullptr) [[unlikely]] {
    SetSystemValue(static_cast<int32_t>(n), value);
    return;
  }
  if (n >= kSystemValueCount) return;
  const SystemValueField& field = table[n];
  if (field.stores) {
    LiveSystemValue(field) = value < field.low ? field.low : value > field.high ? field.high : value;
  } else {
    StoreComputedSystemValue(static_cast<int32_t>(n), value, GetSystemState());
  }
}

}  // namespace engine
