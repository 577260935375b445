#pragma once
// What the game scene's frame step asks of the map world, the text and sound front, the
// pictures and the downloader: one interface, so that the step's order of calls and its
// arguments are fixed in one place. MapSceneWorld is the program's, over the live map state.
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class MapView;
class SoundManager;
class TextWindows;

class SceneWorld {
 public:
  virtual ~SceneWorld() = default;

  // The map world.
  virtual int32_t CurrentMapId() = 0;
  // No map is loaded (id -1): the next frame step loads the requested one.
  virtual void ForgetMap() = 0;
  // Loads the map; the scene index may become -1 when it cannot be read.
  virtual void LoadMap(int32_t map_id) = 0;
  virtual void PlayMapMusic() = 0;
  // After a load whose save held no tile layers: the current map's layers read from its file.
  virtual void ReloadPendingLayers() = 0;
  virtual void UpdateMap() = 0;
  // The map update right after a load: the events whose pages change keep the graphic and
  // movement settings the save restored.
  virtual void UpdateMapRestoringPages() = 0;
  virtual void UpdatePlayer(int movement, int step) = 0;
  // Places the player at half-tile units, as PlaceAt (x, y, 1), facing `direction`.
  virtual void PlacePlayer(int32_t x, int32_t y, int32_t direction) = 0;
  // The settling after a placement: the player's carried values and the map's flag, then one
  // map update.
  virtual void SettlePlayerAfterPlacement() = 0;
  virtual void GatherFollowers() = 0;
  virtual void RebuildSprites() = 0;
  virtual void UpdateSpriteImages() = 0;
  virtual void RunParallelCommonEvents() = 0;
  virtual void PrepareTileView(bool load_tile_set) = 0;
  // Width and height in tiles, the loop flags and the scroll in quarter pixels.
  virtual int32_t MapWidth() = 0;
  virtual int32_t MapHeight() = 0;
  virtual bool LoopsHorizontally() = 0;
  virtual bool LoopsVertically() = 0;
  virtual int32_t& ScrollX() = 0;
  virtual int32_t& ScrollY() = 0;
  virtual void UpdatePanorama() = 0;
  virtual void UpdateFog() = 0;
  virtual void DrawMap() = 0;
  virtual void DrawStringInputs() = 0;
  virtual bool MapVisible() = 0;

  // The text and sound front.
  virtual void UpdateWindows() = 0;
  virtual void DrawWindows() = 0;
  virtual void CloseWindows() = 0;
  virtual void ResetWindows() = 0;
  // The frame after a load or a reload of the game's data (test play): both windows closed and
  // their images loaded again.
  virtual void RestoreWindowsAfterLoad() = 0;
  virtual void UpdateSound() = 0;
  virtual void StopSounds() = 0;
  // The frame after a load: the saved music and background sound play again.
  virtual void RestoreSoundsAfterLoad() = 0;
  virtual void ReleaseLoadedSounds(int kind) = 0;

  // Pictures: band 0 pictures below 100,000, band 1 the rest.
  virtual void UpdatePictures() = 0;
  virtual void DrawPictures(int band) = 0;

  // The downloader.
  virtual void PollDownload() = 0;
};

// The start of a frame's event budget: the step counter starts anew and the frame's start time
// is taken, as the map's frame update leaves it for event execution.
void StartFrameStepBudget();

// The map world of play over the live map state (CurrentMapState()) and player (CurrentPlayer()):
// map change, music, the per-frame map work (scroll, shake, zoom, events), the player with its
// followers and the scroll and size the map change reads, the map view, the text windows, the
// sound manager, the live pictures and the downloader.
class MapSceneWorld final : public SceneWorld {
 public:
  MapSceneWorld(TextWindows& windows, SoundManager& sound);
  ~MapSceneWorld() override;
  int32_t CurrentMapId() override;
  void ForgetMap() override;
  void LoadMap(int32_t map_id) override;
  void PlayMapMusic() override;
  void ReloadPendingLayers() override;
  void UpdateMap() override;
  void UpdateMapRestoringPages() override;
  // The player's control and motion (CurrentPlayer()).
  void UpdatePlayer(int movement, int step) override;
  void PlacePlayer(int32_t x, int32_t y, int32_t direction) override;
  void SettlePlayerAfterPlacement() override;
  void GatherFollowers() override;
  void RunParallelCommonEvents() override;
  int32_t MapWidth() override;
  int32_t MapHeight() override;
  bool LoopsHorizontally() override;
  bool LoopsVertically() override;
  int32_t& ScrollX() override;
  int32_t& ScrollY() override;
  // The string-input box of the main interpreter, then of each map event's interpreter, then of
  // each parallel common event's.
  void DrawStringInputs() override;
  bool MapVisible() override;

  // The text windows: updated, drawn and closed by the frame step; the restart's reset closes
  // them, loads their skins again and makes the mask screen again with mask drawing off.
  void UpdateWindows() override;
  void DrawWindows() override;
  void CloseWindows() override;
  void ResetWindows() override;
  void RestoreWindowsAfterLoad() override;
  // The sound manager.
  void UpdateSound() override;
  void StopSounds() override;
  void RestoreSoundsAfterLoad() override;
  void ReleaseLoadedSounds(int kind) override;
  // The live picture list: its frame update, and its bands by number.
  void UpdatePictures() override;
  void DrawPictures(int band) override;
  // Polls the downloader and publishes its figures for the system values.
  void PollDownload() override;

  // The map view (engine/map), built at its first use over the live map state.
  void RebuildSprites() override;
  void UpdateSpriteImages() override;
  void PrepareTileView(bool load_tile_set) override;
  void UpdatePanorama() override;
  void UpdateFog() override;
  // The tile view's origin follows the scroll (quarter pixels to pixels), then the map is drawn.
  void DrawMap() override;
  MapView& View();

 private:
  TextWindows& windows_;
  SoundManager& sound_;
  std::unique_ptr<MapView> view_;
};

}  // namespace engine
