#pragma once
// The engine shell's process-wide values, the facts about the screen, the tiles, the frame step
// and the editor version that every record of this folder reads, and the neighbours above the
// shell that the engine's services reach.
//
// The facts are read from "Game.dat" (BasicData) here, in one place, never copied: the screen
// is "Game.dat"'s size times the window scale, the tile size its tile byte when that is 16, 32,
// 40 or 48 (32 otherwise), the frame step 60 divided by its frame rate.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/service_types.h"

namespace engine {

class Database;
class SaveSectionState;
enum class SaveSectionId;

struct MonitorRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ShellGlobals {
  int32_t window_scale = 1;  // 2 for a game of 320 x 240, drawn at twice its size
  int32_t test_play = 0;     // 1 with "Test_Of_Main" on the command line
  uintptr_t main_window = 0;
  int32_t maximised = 0;     // kept by the window hook
  MonitorRect monitor;       // the display the game started on; all 0 until start-up finds it
  // 1 while the program runs in the safe mode start-up chose after a start that failed (the
  // start marker of "Game.ini" was left set): characters are drawn at most at 254 opacity.
  int32_t safe_start = 0;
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
// services, which engine/game implements whole.
class ShellNeighbours {
 public:
  virtual ~ShellNeighbours() = default;

  // Builds the main interpreter (reset as the main one), which the system state owns.
  virtual InterpreterHandle MakeMainInterpreter() = 0;

  // What the error report needs of event execution and of the game scene: the recorded
  // location of the running command (map event, common event, line), the end of the frame's
  // command steps, the hot-key handling and the debug window's refresh.
  virtual void RecordedLocation(int32_t& map_event, int32_t& common_event, int32_t& line) = 0;
  virtual void EndFrameSteps() = 0;
  virtual void HandleHotKeys() = 0;
  virtual void UpdateDebugWindow() = 0;

  // A new empty save section of a kind the layers above own, for a save state whose cells of
  // the variable database are those of variable_database; null where the game holds none of
  // that kind (the party before the player is built), which leaves it out of the images.
  virtual std::unique_ptr<SaveSectionState> MakeSaveSection(SaveSectionId id, Database& variable_database) = 0;

  // What a load into the live game asks of the layers above, in the order the commit runs
  // them: background music and sound stopped (id -1), every graph handle released, the font
  // cache cleared and the icons reloaded, in test play the common events reloaded (name index,
  // file, preparation), the sound manager's four pending lists emptied, after the sections the
  // loaded world's refresh, and at the end the saved font faces set.
  virtual void StopMusicAndSound() = 0;
  virtual void ReleaseAllGraphs() = 0;
  virtual void ClearFontCacheAndReloadIcons() = 0;
  virtual void ReloadCommonEvents() = 0;
  virtual void ClearSoundRequests() = 0;
  virtual void SetFontFaces(const std::vector<std::string>& faces) = 0;
  // Once the sections are read into the live game: the live map's page refresh asked for, so
  // that the next map update picks every event's page from the loaded variables, and the
  // player's party byte taken from the loaded system state's party value.
  virtual void RefreshLoadedWorld() = 0;

  // What the graphics reload asks of the windows (the choice window's skin, then the message
  // window's), the icons and the pictures (flag 0 after a device loss, 1 on request), and the
  // frame step's request to prepare the tile map view again.
  virtual void ReloadWindowSkins() = 0;
  virtual void ReloadIcons() = 0;
  virtual void ReloadPictureImages(int flag) = 0;
  virtual void RequestTileViewRefresh() = 0;
  // The text with each internal backslash escape of the message codes turned back into a
  // backslash (for the debug text saved to "DebugLog.txt").
  virtual std::string UnescapeBackslashes(const std::string& text) = 0;

  // What the downloader asks of event execution on the main thread: the text it fetched for a
  // string variable, and the raising (1) and clearing (0) of an interpreter's download wait.
  virtual void WriteDownloadedText(int32_t id, const std::string& text) = 0;
  virtual void SetDownloadWait(EventInterpreter& interpreter, int32_t value) = 0;
};

// The neighbours in use: the member of the installed services.
ShellNeighbours& GetShellNeighbours();

// True in test play (the command line's flag).
bool TestPlayRunning();

}  // namespace engine
