#pragma once
// The engine's idle neighbours, each an explicit stand-in with its own name: what engine/game
// installs before the media layer starts (graphics, graph functions, window calls) and what the
// map's services fall back on where no map is loaded. None of them pretends to a result: each
// answers as its neighbour does when it holds nothing (no map, no characters, nothing drawn).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/data/graph_functions.h"
#include "engine/events/map_queries.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_world.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"

namespace engine {

// The variable world below the map's: no map is loaded (id -1), no map event, no party member,
// and the system values and strings are those of engine/events (system_values.h).
class IdleMapWorld final : public VariableWorld {
 public:
  IdleMapWorld() : VariableWorld(true) {}
  int32_t CurrentMapId() override { return -1; }
  VariableCharacter* MapEvent(int32_t) override { return nullptr; }
  VariableCharacter* PartyMember(int32_t) override { return nullptr; }
  int32_t FollowerCount() override { return 0; }
  void StoreShadowNumber(int32_t, int32_t) override {}
  void ReloadAllSprites() override {}
  int32_t GetSystemValue(int32_t n) override { return engine::GetSystemValue(n); }
  void SetSystemValue(int32_t n, int32_t value) override { engine::SetSystemValue(n, value); }
  std::string GetSystemString(int32_t n) override { return engine::GetSystemString(n); }
  void SetSystemString(int32_t n, std::string_view text) override { engine::SetSystemString(n, text); }
};

// The map queries below the map's: no map (0 tiles each way), no tiles, no characters on
// screen, nothing passable, no map view.
class NoMapQueries final : public MapQueries {
 public:
  int32_t Width() override { return 0; }
  int32_t Height() override { return 0; }
  int32_t TileSetNumber() override { return 0; }
  bool LoopsHorizontally() override { return false; }
  bool LoopsVertically() override { return false; }
  int32_t PendingTransferMap() override { return -1; }
  int32_t ScreenX(int32_t, bool) override { return 0; }
  int32_t ScreenY(int32_t, bool) override { return 0; }
  int32_t PixelX(int32_t) override { return 0; }
  int32_t PixelY(int32_t) override { return 0; }
  int32_t DisplayPattern(int32_t) override { return 0; }
  bool MovingForQuery(int32_t) override { return false; }
  bool Sprite(int32_t, int32_t*, int32_t*) override { return false; }
  bool WholeCell(int32_t) override { return false; }
  int32_t TileAt(int32_t, int32_t, int32_t) override { return 0; }
  int32_t TileTagAt(int32_t, int32_t) override { return 0; }
  int32_t TagOf(int32_t) override { return 0; }
  int32_t FlagsOf(int32_t) override { return -1; }
  bool IsPassable(int32_t, int32_t) override { return false; }
  bool CanPass(int32_t, int32_t, int32_t) override { return false; }
  bool FreeOfBlockingEvents(int32_t, int32_t, bool) override { return true; }
  int32_t AutoTileQuarter(int32_t, int32_t, int32_t, int32_t, int32_t, bool) override { return -1; }
  bool ExtendedTileNumbers() override { return false; }
};

// The game's font face until the text front chooses one: the first face "Game.dat" names.
std::string ChosenGameFontFace();

// The shell's graphics before the media layer's front end starts (and in tests that never start
// it): draws nothing, and every creation fails with -1.
class IdleShellGraphics final : public ShellGraphics {
 public:
  void SetDrawTargetScreen(int) override {}
  void SetBlendModeAndParam(int, int) override {}
  void SetBrightnessRGB(int, int, int) override {}
  void DrawBoxShape(int, int, int, int, int, int, int, int) override {}
  void DrawGraphAt(int, int, int, int) override {}
  void DrawGraphStretched(int, int, int, int, int, int) override {}
  void DrawGraphSubRect(int, int, int, int, int, int, int, int, int, int) override {}
  void DrawGraphThroughPattern(int, int, int, int, int, int, int) override {}
  int MakeEmptyGraph(int, int, int) override { return -1; }
  int MakeScreenGraph(int, int, int) override { return -1; }
  int LoadPatternGraph(const std::string&) override { return -1; }
  void CopyDrawScreenToGraph(int, int, int, int, int) override {}
  void ReleaseGraphHandle(int) override {}
  void RunGraphFilter(int, int, int, int, int, int, int) override {}
  int CreateEmptySoftImage(int, int) override { return -1; }
  void CopyDrawScreenToSoftImage(int) override {}
  int ConvertSoftImageToGraph(int) override { return -1; }
  void ReleaseSoftImageHandle(int) override {}
  void PresentScreen() override {}
  void ClearDrawTarget() override {}
  void SetDrawFilterMode(int) override {}
  void MakeMaskScreen() override {}
  void ClearMaskScreen(int) override {}
  void EnableMaskScreen(int) override {}
};

// The graph functions before the media layer's front end starts: no image loads.
GraphFunctions IdleGraphFunctions();

// The window calls before the window runs: no cursor confinement, the client area at 0, 0,
// scale rate 1, window mode, cursor display requests dropped.
ShellPlatform IdleWindowPlatform();

}  // namespace engine
