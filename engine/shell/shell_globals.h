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

#include "engine/data/service_types.h"

namespace engine {

struct ShellGlobals {
  int32_t window_scale = 1;  // 2 for a game of 320 x 240, drawn at twice its size
  bool test_play = false;    // started from the editor with "Test_Of_Main"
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
};

// The neighbours in use: the member of the installed services.
ShellNeighbours& GetShellNeighbours();

}  // namespace engine
