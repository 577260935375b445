#pragma once
// The engine shell's process-wide values that the records of this folder read (the screen, the
// tiles, the frame step, the data folder), and the hooks through which they reach neighbours
// that install themselves at start-up: the system database, the main interpreter and the text
// front's control-code expansion. Start-up fills these; tests set them directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

struct ShellGlobals {
  int32_t screen_width = 640;
  int32_t screen_height = 480;
  int32_t window_scale = 1;
  int32_t tile_size = 16;
  int32_t frame_step = 1;        // 60 divided by the game's frame rate
  int32_t editing_version = 0;   // "Game.dat"'s editor version
  std::string data_root = "Data/";
  std::string archive_extension = ".vexa";
};

ShellGlobals& GetShellGlobals();

// The frame step as a divisor and step width: a game running above 60 frames a second has a
// step of 0, which counts as 1.
int32_t FrameStepAtLeastOne();
// The window scale as a divisor: 0 or less counts as 1.
int32_t WindowScaleAtLeastOne();

struct ShellNeighbours {
  // The number of data entries of a system-database type; -1 when the database has no such type.
  std::function<int32_t(int32_t type)> system_database_count;
  // The text of a system-database cell (type, data, item); empty when it does not exist.
  std::function<std::string(int32_t type, int32_t data, int32_t item)> system_database_text;
  // Builds the main interpreter (reset as the main one); held opaquely by the system state.
  std::function<std::shared_ptr<void>()> make_main_interpreter;
  // Expands the two-byte control sequences of texts saved by old versions into the internal form.
  std::function<std::string(std::string_view)> expand_old_control_codes;
};

// The hooks in use; entries are never empty.
ShellNeighbours& GetShellNeighbours();
void ResetShellNeighbours();

}  // namespace engine
