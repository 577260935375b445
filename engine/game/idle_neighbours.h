#pragma once
// The neighbours of the engine that are not built yet, each an explicit idle stand-in with its
// own name, installed into the engine's services by engine/game and replaced when its part of
// the engine lands. None of them pretends to a result: each answers as its neighbour does when
// it holds nothing (no map, no characters, nothing drawn, no interpreter).
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/data/engine_services.h"
#include "engine/data/graph_functions.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_world.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"

namespace engine {

// The map world before it is built: no map is loaded (id -1), no map event, no party member,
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

// The map side of event execution before the map world is built: no map event, nothing moves,
// no scroll runs, and page refreshes have nothing to re-evaluate.
class IdleEventWorld final : public EventWorld {
 public:
  std::vector<int32_t> EventIds() override { return {}; }
  bool HasEvent(int32_t) override { return false; }
  int32_t PageCount(int32_t) override { return 0; }
  int32_t CurrentPage(int32_t) override { return -1; }
  int32_t PageTrigger(int32_t) override { return 0; }
  const std::vector<EventCommand>* PageCommands(int32_t, int32_t) override { return nullptr; }
  bool StartRequested(int32_t) override { return false; }
  void SetStartRequest(int32_t, bool) override {}
  bool BeingErased(int32_t) override { return false; }
  void LockFacingPlayer(int32_t) override {}
  void ReleaseLock(int32_t) override {}
  void StartEraseFade(int32_t, int32_t) override {}
  bool CharacterMoving(int32_t) override { return false; }
  bool AnyCharacterMoving() override { return false; }
  bool ScrollRunning() override { return false; }
  bool PageRefreshRequested() override { return false; }
  void RequestPageRefresh() override {}
  void RefreshPages() override {}
};

// The pictures before they are built: the list holds no picture, so shows create nothing and
// the walks over a range find nothing to move, erase or clear.
class NoPicturesYet final : public PictureOperations {
 public:
  void ShowPicture(const PictureShow&) override {}
  void ShowPictureExtended(const PictureCornersShow&) override {}
  void ShowStringPicture(const StringPictureShow&) override {}
  bool HasPicture(int32_t) override { return false; }
  bool NextPicture(int32_t, int32_t*) override { return false; }
  void StartMove(int32_t, const PictureMove&) override {}
  void Move(int32_t, const PictureCornersMove&) override {}
  void Erase(int32_t, int32_t, int32_t, int32_t) override {}
  void ClearDelayed(int32_t) override {}
  void SetLastMover(int32_t, const PictureMover&) override {}
  int32_t CurrentValue(int32_t, int32_t) override { return 0; }
  void DrawBand(int32_t) override {}
};

// The map queries before the map world is built: no map (0 tiles each way), no tiles, no
// characters on screen, nothing passable, no map view.
class NoMapQueriesYet final : public MapQueries {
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

// The graphics front end before it is built: draws nothing, and every creation fails with -1.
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

// The graph functions of the graphics front end before it is built: no image loads.
GraphFunctions IdleGraphFunctions();

// The window calls before the window runs: no cursor confinement, the client area at 0, 0,
// scale rate 1, window mode, cursor display requests dropped.
ShellPlatform IdleWindowPlatform();

}  // namespace engine
