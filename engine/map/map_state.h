#pragma once
// MapState: the map the player is on: the loaded map file with its three tile layers, the tile
// set in force with its flag and tag tables, the map events, the parallel common events, the
// scroll with a pending scroll, the screen shake, the map zoom, the looping switches, a frame
// counter and the page-refresh request; the map change with its music, the map section of a
// save image, the tile and passability queries and the per-frame map work.
//
// Units: positions in half tiles, T pixels per tile ("Game.dat"), the scroll in quarter pixels
// (one tile is 4T scroll units).
//
// Stored tile values: 0 to 99,999 a base tile (tile number v + 32); 100,000 to 199,999 empty
// (tile number 0); (k + 1) x 100,000 + p an auto tile k (tile number k). The flag and tag
// tables are indexed by tile number.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/map_data.h"
#include "engine/data/tile_set.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/variable_world.h"
#include "engine/map/map_event.h"

namespace engine {

class BinaryCursor;

// Tile flag bits.
inline constexpr int32_t kTileSideBits = 0xF;
inline constexpr int32_t kTileOverCharacters = 0x10;
inline constexpr int32_t kTileQuarterMode = 0x20;
inline constexpr int32_t kTileBush = 0x40;
inline constexpr int32_t kTileCounter = 0x80;
inline constexpr int32_t kTileRowDrawn = 0x100;
inline constexpr int32_t kTileLookBelow = 0x200;

// The save versions that change the map section and the character record.
inline constexpr int32_t kSaveVersionMapLayers = 105;
inline constexpr int32_t kSaveVersionFifteenAutoTiles = 115;
inline constexpr int32_t kSaveVersionAllAutoTiles = 138;
inline constexpr int32_t kSaveVersionInt32Flags = 100;
inline constexpr int32_t kSaveVersionZoom = 114;

class MapState {
 public:
  MapState();
  ~MapState();
  MapState(const MapState&) = delete;
  MapState& operator=(const MapState&) = delete;

  void Reset();
  // Loads map m and rebuilds the state from it. A map that cannot be loaded, or that is 0
  // tiles wide or high, sets the scene index to -1 and leaves the rest as it was.
  void ChangeMap(int32_t m);
  void PlayMapMusic();
  // Reloads only the tile layers of map m.
  void LoadMapData(int32_t m);
  // Test play: reloads the edited common events, databases and tile sets and the map.
  void ReloadGameData();
  // Takes tile set n of the list (an empty one for a number outside it): its images, its tags,
  // its passage settings and their saved copy.
  void UseTileSet(int32_t number);

  // The map section of a save image. The reader refuses (false, overrun set) a section that
  // ends early, a map 0 tiles wide or high or larger than a map file may be, and any count the
  // bytes left cannot hold; it works on this record, which the save frame applies only when the
  // whole image was read. With rebuild the saved map is loaded first (none for map id -1).
  bool WriteSaveSection(BinaryCursor& cursor) const;
  bool ReadSaveSection(BinaryCursor& cursor, bool rebuild);
  // For a section read without rebuild from an image older than the saved layers: the saved
  // map's size, cells and tile flags from its file (kept as they are when it does not load),
  // so that the record written back holds the map whole. Nothing of the running game changes.
  void TakeSizeAndCellsFromMapFile();

  // Queries.
  int32_t Width() const { return mapData.header.width; }
  int32_t Height() const { return mapData.header.height; }
  // The tile number at half tile (x, y) of layer 0 to 2 (the position wraps); -1 when the map
  // holds no layers or the layer is out of range.
  int32_t TileAt(int32_t x, int32_t y, int32_t layer) const;
  bool CanPass(int32_t x, int32_t y, int32_t direction, int32_t width) const;
  bool IsPassable(int32_t x, int32_t y) const;
  bool IsCounterAt(int32_t x, int32_t y) const;
  int32_t TileTagAt(int32_t x, int32_t y) const;
  void RefreshEventPages();
  void StartScroll(int32_t dx, int32_t dy, int32_t speed);
  void UpdateShake();
  void UpdateFrame();

  // The map event with the id; null when there is none.
  Game_Event* FindEvent(int32_t id);
  // The player (-2) or a follower (-3 to -7), null when absent.
  Game_Character* PartyCharacter(int32_t id) const;
  // The screen's size in pixels (the game's size divided by its resolution factor).
  static int32_t ScreenPixelWidth();
  static int32_t ScreenPixelHeight();

  TileSet tileSet;
  MapData mapData;
  int32_t mapId = -1;
  int32_t scrollX = 0, scrollY = 0;
  int32_t scrollDirX = 0, scrollDirY = 0;
  int32_t scrollRemainX = 0, scrollRemainY = 0;
  int32_t scrollStepX = 0, scrollStepY = 0;
  std::string baseTileImage;
  std::array<std::string, 32> autoTileImages;
  uint8_t refreshRequest = 0;
  std::vector<uint8_t> tileTags;
  std::vector<int32_t> tileFlags;
  std::vector<int32_t> tileSetFlags;
  std::vector<std::unique_ptr<Game_Event>> events;
  std::vector<ParallelCommonEvent> parallelCommonEvents;
  int32_t frameCounter = 0;
  uint8_t loopX = 0, loopY = 0;
  int32_t shakeOffsetX = 0, shakeOffsetY = 0;
  int32_t shakePowerX = 0, shakeSpeedX = 0, shakePowerY = 0, shakeSpeedY = 0;
  int32_t shakeFramesX = 0, shakeFramesY = 0;
  int32_t shakeValueX = 0, shakeValueY = 0;
  int32_t shakeSignX = 0, shakeSignY = 0;
  std::vector<int32_t> reservedValues;
  int32_t zoomTargetX = 0, zoomStartX = 0, zoomTargetY = 0, zoomStartY = 0;
  int32_t zoomTarget = 100, zoomStart = 100;
  int32_t zoomDuration = 0, zoomRemaining = 0;
  int32_t zoomCentreX = 0, zoomCentreY = 0, zoom = 100;
  std::map<std::string, int32_t> eventNameIndex;
  // The save reader found no layers in the image; the map's file is to be read again.
  bool layersPending = false;
  // While set, the player's moves leave the scroll alone.
  bool scrollLocked = false;
  // Set by the frame step while pages are refreshed right after a save image was applied: the
  // page rule then keeps the restored graphic and movement settings.
  bool restoringPages = false;

  // The player and the five followers (null while absent), which the party's owner sets.
  std::array<Game_Character*, 6> party{};

  // Moves a state read from a save image into this one: everything the map section and the
  // map change it ran rebuilt. The other record is left empty.
  void TakeLoadedState(MapState& from);

 private:
  // Moves every member: a loaded record taken over whole.
  MapState& operator=(MapState&&) = default;
  // Refuses a map whose header is 0 tiles wide or high; true when it can be used.
  static bool UsableSize(const MapHeader& header);
  void TakeTileSet(int32_t number);
  void SetPanoramaFromMap(int32_t m);
  void PlayOneKind(int32_t kind, int32_t id_item, int32_t name_item, int32_t least_items);
  // The flags of a tile number; a number beyond the table counts as a wall.
  int32_t FlagsOf(int32_t tile) const;
  // The topmost non-empty tile at (x, y) from the layer down; tile 0 when all are empty.
  int32_t TopmostTile(int32_t x, int32_t y, int32_t layer, int32_t* found_layer) const;
  bool ColumnPasses(int32_t column, int32_t foot_row, int32_t x, int32_t y, int32_t direction, int32_t width,
                    int32_t index) const;
};

// The map state the characters work on: the engine's live one, or a test's.
MapState& CurrentMapState();
// Binds the map state (null unbinds it) and returns the one bound before.
MapState* BindMapState(MapState* state);

// The variable world of play: the current map (-1 before one is loaded), its events and the
// party, the sprites' reload, and the engine's own system values and strings (system_values.h).
// Built without a map state it answers from the bound one (CurrentMapState).
class MapVariableWorld final : public VariableWorld {
 public:
  MapVariableWorld() : VariableWorld(true), map_(nullptr) {}
  explicit MapVariableWorld(MapState& map) : VariableWorld(true), map_(&map) {}
  int32_t CurrentMapId() override { return map().mapId; }
  VariableCharacter* MapEvent(int32_t id) override { return map().FindEvent(id); }
  // The party of the map state once a player has joined it; none before that.
  VariableCharacter* PartyMember(int32_t k) override;
  int32_t FollowerCount() override;
  void StoreShadowNumber(int32_t k, int32_t value) override;
  // Every sprite reloads its images at its next draw.
  void ReloadAllSprites() override;
  int32_t GetSystemValue(int32_t n) override;
  void SetSystemValue(int32_t n, int32_t value) override;
  std::string GetSystemString(int32_t n) override;
  void SetSystemString(int32_t n, std::string_view text) override;

 private:
  MapState& map() { return map_ != nullptr ? *map_ : CurrentMapState(); }
  MapState* map_;
};

// The map side of event execution over a map state (the bound one when none is given).
class MapEventWorld final : public EventWorld {
 public:
  explicit MapEventWorld(MapState* map = nullptr) : map_(map) {}
  std::vector<int32_t> EventIds() override;
  bool HasEvent(int32_t id) override { return map().FindEvent(id) != nullptr; }
  int32_t PageCount(int32_t id) override;
  int32_t CurrentPage(int32_t id) override;
  int32_t PageTrigger(int32_t id) override;
  const std::vector<EventCommand>* PageCommands(int32_t id, int32_t page) override;
  bool StartRequested(int32_t id) override;
  void SetStartRequest(int32_t id, bool requested) override;
  bool BeingErased(int32_t id) override;
  void LockFacingPlayer(int32_t id) override;
  void ReleaseLock(int32_t id) override;
  void StartEraseFade(int32_t id, int32_t frames) override;
  bool CharacterMoving(int32_t character) override;
  bool AnyCharacterMoving() override;
  bool ScrollRunning() override { return map().scrollRemainX > 0 || map().scrollRemainY > 0; }
  bool PageRefreshRequested() override { return map().refreshRequest != 0; }
  void RequestPageRefresh() override { map().refreshRequest = 1; }
  void RefreshPages() override { map().RefreshEventPages(); }
  MapScroll Scroll() override;
  void SetScroll(bool horizontal, int64_t quarter_pixels) override;

 private:
  Game_Character* Character(int32_t id);
  MapState& map() { return map_ != nullptr ? *map_ : CurrentMapState(); }
  MapState* map_;
};

}  // namespace engine
