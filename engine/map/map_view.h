#pragma once
// The map view of the running game: the sprites of the player, the five followers and every map
// event, the tile map view, the panorama and the fog, and the order in which characters and
// tile rows are drawn. DrawMap draws, in order: the panorama, the pictures below the map, the
// tiles of draw class 0, the lowest picture band, the characters sorted by the screen row of
// their ground line with each tile row's class-1 tiles drawn once the characters standing above
// that row have been drawn, the tiles not drawn yet (class 2 included), and the fog.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/map/character_sprite.h"
#include "engine/map/scroll_layer.h"
#include "engine/map/tile_map_view.h"

namespace engine {

// Entries the draw order hands out besides map event indexes (0 and up).
inline constexpr int32_t kDrawOrderEnd = -1;
inline constexpr int32_t kDrawOrderPlayer = -10;
inline constexpr int32_t kDrawOrderFirstFollower = -11;  // follower k (from 0) is -11 - k
inline constexpr int32_t kDrawOrderRowMarkers = -20;    // -20 and below: draw map row -1000 - e

// The characters of one frame bucketed by the screen row band of their ground line, in three
// kinds (0 pass-through, 1 solid, 2 above), read back one entry per call with the tile-row
// markers in between.
class CharacterDrawOrder {
 public:
  // Pixels of screen height per band: 3 for 48-pixel tiles, else 2.
  static int32_t BandPixels(int32_t tile);
  // The phase m and adjustment a of the tile-row markers for an origin.
  static void MarkerPhase(int32_t tile, int32_t origin_y, int32_t& phase, int32_t& adjust);

  // Buckets the characters of the bound map state.
  void Build();
  // The next entry, marker or kDrawOrderEnd.
  int32_t Next(int32_t origin_y);

  int32_t bandCount() const { return bandCount_; }

 private:
  void Enter(int32_t kind, int32_t entry, int32_t ground_y, int32_t cell_height, bool party, bool always);

  std::array<std::vector<std::vector<int32_t>>, 3> buckets_;
  int32_t cursorBand_ = 0, cursorIndex_ = 0, cursorKind_ = 0;
  bool markerDone_ = false;
  int32_t bandCount_ = 0;
  int32_t bandPixels_ = 2;
};

class MapView {
 public:
  // Works on the bound map state (CurrentMapState); builds the sprites of what it holds.
  MapView();
  ~MapView();
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  // Fresh sprites for the player, five followers and every map event; a fresh tile view; the
  // panorama and fog without image (the fog's parallax 0).
  void RebuildSprites();
  void DrawMap();
  // The restart's part: the mask screen made again, mask drawing off.
  static void ResetMaskScreen();
  void UpdatePanorama() { panorama_.Update(); }
  void UpdateFog() { fog_.Update(); }
  // The tile-set change: the tile view loads the tile set in force again.
  void PrepareTileView() { tileView_.Prepare(); }
  // Every sprite reloads its images at its next draw.
  void ReloadSpriteImages() { SpriteReloadSwitch() = true; }

  TileMapView& tileView() { return tileView_; }
  ScrollLayer& panorama() { return panorama_; }
  ScrollLayer& fog() { return fog_; }
  CharacterDrawOrder& drawOrder() { return order_; }
  size_t eventSprites() const { return eventSprites_.size(); }
  // The sprite that draws the character; null when it has none.
  const CharacterSprite* SpriteOf(const Game_Character* character) const;

 private:
  void DrawEntry(int32_t entry);

  std::unique_ptr<CharacterSprite> playerSprite_;
  std::vector<std::unique_ptr<CharacterSprite>> followerSprites_;
  TileMapView tileView_;
  ScrollLayer panorama_{ScrollLayerKind::kPanorama};
  ScrollLayer fog_{ScrollLayerKind::kFog};
  std::vector<std::unique_ptr<CharacterSprite>> eventSprites_;
  CharacterDrawOrder order_;
};

// The map view that drew last; null before any has drawn.
const MapView* ActiveMapView();

}  // namespace engine
