#pragma once
// The engine shell's process-wide values, the facts about the screen, the tiles, the frame step
// and the editor version that every record of this folder reads, and the neighbours above the
// shell that the engine's services reach.
//
// The facts are read from "Game.dat" (BasicData) here, in one place, never copied: the screen
// is "Game.dat"'s size times the window scale, the tile size its tile byte when that is 16, 32,
// 40 or 48 (32 otherwise), the frame step 60 divided by its frame rate.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/service_types.h"

namespace engine {

class InputDevices;
class Database;
class SaveSectionState;
enum class SaveSectionId;

struct ShellGlobals {
  int32_t window_scale = 1;  // 2 for a game of 320 x 240, drawn at twice its size
};

ShellGlobals& GetShellGlobals();

int32_t ScreenWidth();
int32_t ScreenHeight();
int32_t TileSize();
// 60 divided by the game's frame rate (a rate below 1 counts as 1): 0 above 60 frames a second.
int32_t FrameStep();
// "Game.dat"'s editor version.
int32_t EditorVersion();

// The frame step as a divisor and step width: a game running above 60 frames a second has a
// step of 0, which counts as 1.
int32_t FrameStepAtLeastOne();
// The window scale as a divisor: 0 or less counts as 1.
int32_t WindowScaleAtLeastOne();

// What the shell's records need from the layers above: the neighbours member of the engine's
// services, filled by engine/game.
struct ShellNeighbours {
  // Builds the main interpreter (reset as the main one), which the system state owns.
  std::function<InterpreterHandle()> make_main_interpreter;

  // The input poll's devices; null: the idle set on which nothing is held.
  InputDevices* input_devices = nullptr;

  // What the error report needs of event execution: the recorded location of the running
  // command (map event, common event, line), the end of the frame's command steps, the call
  // chain of the failing interpreter's callers for the location text, the hot-key handling
  // and the debug window's refresh. Null members are skipped.
  std::function<void(int32_t& map_event, int32_t& common_event, int32_t& line)> recorded_location;
  std::function<void()> end_frame_steps;
  std::function<void()> handle_hot_keys;
  std::function<void()> debug_window_update;
  // The test-play flag of the command line.
  std::function<bool()> test_play;

  // The save sections that the layers above own: a new empty part of their kind for a save
  // state, whose cells of the variable database are those of variable_database. A kind without
  // a maker is absent from the images (writes and reads nothing).
  std::function<std::unique_ptr<SaveSectionState>(SaveSectionId id, Database& variable_database)>
      make_save_section;

  // What a load into the live game asks of the layers above, in the order the commit runs
  // them; null members are skipped.
  struct LiveLoadSteps {
    std::function<void()> stop_music_and_sound;     // background music and sound, id -1
    std::function<void()> release_all_graphs;       // every graph handle of the media layer
    std::function<void()> clear_font_cache_and_reload_icons;
    std::function<void()> reload_common_events;     // test play: name index, file, preparation
    std::function<void()> clear_sound_requests;     // the sound manager's four pending lists
    std::function<void(const std::vector<std::string>& faces)> set_font_faces;
  } live_load;

  // What the graphics reload asks of the windows, the icons and the pictures (flag 0 after a
  // device loss, 1 on request); null members are skipped.
  struct GraphicsReload {
    std::function<void()> reload_window_skins;  // the choice window's, then the message window's
    std::function<void()> reload_icons;
    std::function<void(int flag)> reload_picture_images;
    // The frame step's request to prepare the tile map view again.
    std::function<void()> request_tile_view_refresh;
  } graphics_reload;
};

// The neighbours in use: the member of the installed services.
ShellNeighbours& GetShellNeighbours();

// True in test play (the neighbours' test_play; false while none is given).
bool TestPlayRunning();

}  // namespace engine
