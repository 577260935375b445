#pragma once
// Idle implementations of the engine's world seams for tests and benchmarks that want no map,
// no characters, no pictures and no frame hooks: each answers as its neighbour does when it
// holds nothing. Play never installs them (the wiring test fails on any of them). Header-only:
// tests_support does not link the engine.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/events/event_neighbours.h"
#include "engine/events/map_queries.h"
#include "engine/events/picture_effects.h"
#include "engine/events/system_values.h"
#include "engine/events/variable_world.h"
#include "engine/game/game_scene.h"
#include "engine/game/scene_world.h"
#include "engine/text_sound/text_windows.h"

namespace testsupport {

// No map is loaded (id -1), no map event, no party member, and the system values and strings
// are those of engine/events (system_values.h).
class IdleMapWorld final : public engine::VariableWorld {
 public:
  IdleMapWorld() : VariableWorld(true) {}
  int32_t CurrentMapId() override { return -1; }
  engine::VariableCharacter* MapEvent(int32_t) override { return nullptr; }
  engine::VariableCharacter* PartyMember(int32_t) override { return nullptr; }
  int32_t FollowerCount() override { return 0; }
  void StoreShadowNumber(int32_t, int32_t) override {}
  void ReloadAllSprites() override {}
  int32_t GetSystemValue(int32_t n) override { return engine::GetSystemValue(n); }
  void SetSystemValue(int32_t n, int32_t value) override { engine::SetSystemValue(n, value); }
  std::string GetSystemString(int32_t n) override { return engine::GetSystemString(n); }
  void SetSystemString(int32_t n, std::string_view text) override { engine::SetSystemString(n, text); }
};

// No map (0 tiles each way), no tiles, no characters on screen, nothing passable, no map view.
class NoMapQueries final : public engine::MapQueries {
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
  bool MapEventIdByName(const std::string&, int32_t*) override { return false; }
  bool MapEventNameById(int32_t, std::string*) override { return false; }
  bool TileSetFileName(int32_t, std::string*) override { return false; }
  bool MapEventGraphicByIndex(int32_t, std::string*) override { return false; }
};

// No picture is drawn and no picture effect runs. The mask transition's on switch is kept (set
// by the mask effects, cleared by the reset), so that the character and tile mask settings
// reach the mask screen as they do with the pictures.
class NoPictureEffects final : public engine::PictureEffects {
 public:
  void DrawBelowMap() override {}
  void DrawBand(int32_t) override {}
  void ApplyEffect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  bool MaskTransitionOn() override { return mask_on_; }
  void MarkMaskTransitionOn() override { mask_on_ = true; }
  void SetMaskTransition(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}
  void ResetMaskTransition() override { mask_on_ = false; }
  void LoadMaskImage(int32_t, int32_t, int32_t, int32_t, const std::string&) override {}

 private:
  bool mask_on_ = false;
};

// No map state at all: a loaded map id is remembered, the map is 20 x 15 tiles and never loops;
// the player, the map view, the sound front, the pictures and the downloader do nothing, the
// map is visible. The text windows are those installed, when they are the
// text front's.
class IdleSceneWorld final : public engine::SceneWorld {
 public:
  int32_t CurrentMapId() override { return map_id_; }
  void ForgetMap() override { map_id_ = -1; }
  void LoadMap(int32_t map_id) override { map_id_ = map_id; }
  void PlayMapMusic() override {}
  // What the map's frame update does for event execution: the frame's step budget starts anew.
  void UpdateMap() override { engine::StartFrameStepBudget(); }
  void UpdateMapRestoringPages() override { UpdateMap(); }
  void UpdatePlayer(int, int) override {}
  void PlacePlayer(int32_t, int32_t, int32_t) override {}
  void SettlePlayerAfterPlacement() override {}
  void GatherFollowers() override {}
  void ReloadPendingLayers() override {}
  void RebuildSprites() override {}
  void UpdateSpriteImages() override {}
  void RunParallelCommonEvents() override {}
  void PrepareTileView(bool) override {}
  int32_t MapWidth() override { return 20; }
  int32_t MapHeight() override { return 15; }
  bool LoopsHorizontally() override { return false; }
  bool LoopsVertically() override { return false; }
  int32_t& ScrollX() override { return scroll_x_; }
  int32_t& ScrollY() override { return scroll_y_; }
  void UpdatePanorama() override {}
  void UpdateFog() override {}
  void DrawMap() override {}
  void DrawStringInputs() override {}
  bool MapVisible() override { return true; }
  void UpdateWindows() override {
    if (engine::TextWindows* windows = Windows()) windows->Update();
  }
  void DrawWindows() override {
    if (engine::TextWindows* windows = Windows()) windows->Draw();
  }
  void CloseWindows() override {
    if (engine::TextWindows* windows = Windows()) windows->CloseAll();
  }
  void RestoreWindowsAfterLoad() override {
    if (engine::TextWindows* windows = Windows()) windows->RestoreAfterLoad();
  }
  void ResetWindows() override {
    if (engine::TextWindows* windows = Windows()) {
      windows->CloseAll();
      windows->LoadSkins();
    }
  }
  void UpdateSound() override {}
  void StopSounds() override {}
  void RestoreSoundsAfterLoad() override {}
  void ReleaseLoadedSounds(int) override {}
  void UpdatePictures() override {}
  void DrawPictures(int) override {}
  void PollDownload() override {}

 private:
  static engine::TextWindows* Windows() {
    return dynamic_cast<engine::TextWindows*>(engine::GetEventNeighbours().messages);
  }
  int32_t map_id_ = -1;
  int32_t scroll_x_ = 0;
  int32_t scroll_y_ = 0;
};

// No input poll, no hot keys, nothing after a frame, no live buttons, no title-bar status.
class IdleFrameHooks final : public engine::FrameHooks {
 public:
  void PollInput() override {}
  void HandleHotKeys() override {}
  void AfterFrame() override {}
  engine::ReplayButtons LiveButtons() override { return engine::ReplayButtons{}; }
  void DrawDebugInfo(const engine::FrameStepState&) override {}
};

}  // namespace testsupport
