#pragma once
// What the variable operation+ reads of the map world beyond the variable store's characters:
// the map's size and tile set, tiles, tags, flags and passability at a position, the screen
// position, pattern and sprite of a character, and the pending transfer. The map world
// (engine/map) implements it; engine/game installs it, and tests a fake. Characters are named by interpreter character ids: -2 the player, -3 to -7 the
// followers, 0 and up map events. Positions are half tiles unless said otherwise.
#include <cstdint>
#include <string>

namespace engine {

class MapQueries {
 public:
  virtual ~MapQueries() = default;

  // The current map's size in tiles (0 without a map), its tile set number and looping.
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  virtual int32_t TileSetNumber() = 0;
  virtual bool LoopsHorizontally() = 0;
  virtual bool LoopsVertically() = 0;
  // The destination map of a pending player transfer; -1 when none is pending.
  virtual int32_t PendingTransferMap() = 0;

  // Game_Character::ScreenX and ScreenY of a character with the looping switch given.
  virtual int32_t ScreenX(int32_t character, bool looping) = 0;
  virtual int32_t ScreenY(int32_t character, bool looping) = 0;
  // The character's pixel position in quarter pixels.
  virtual int32_t PixelX(int32_t character) = 0;
  virtual int32_t PixelY(int32_t character) = 0;
  // The pattern as the character's sheet shows it (pattern mode applied; 0 for a map event
  // without a current page).
  virtual int32_t DisplayPattern(int32_t character) = 0;
  // The player: moved in any of its last three frames; others: Game_Character::IsMoving.
  virtual bool MovingForQuery(int32_t character) = 0;
  // The character's sprite: false when it has none yet; else its cells per row and the cell
  // it shows.
  virtual bool Sprite(int32_t character, int32_t* cells_per_row, int32_t* cell) = 0;
  // The whole-cell switch of a map event's page.
  virtual bool WholeCell(int32_t map_event) = 0;

  // MapState::TileAt: the tile index of a layer (0..2) at a position.
  virtual int32_t TileAt(int32_t layer, int32_t x, int32_t y) = 0;
  // MapState::TileTagAt: the tag under a position.
  virtual int32_t TileTagAt(int32_t x, int32_t y) = 0;
  // The tag byte and the flag word of a tile index in the current tile set; the flags read -1
  // for an index outside the flag table.
  virtual int32_t TagOf(int32_t tile) = 0;
  virtual int32_t FlagsOf(int32_t tile) = 0;
  // MapState::IsPassable at a position in half tiles and MapState::CanPass in a direction.
  virtual bool IsPassable(int32_t x, int32_t y) = 0;
  virtual bool CanPass(int32_t x, int32_t y, int32_t direction) = 0;
  // No blocking event stands at the position (half tiles when `half`, else tiles).
  virtual bool FreeOfBlockingEvents(int32_t x, int32_t y, bool half) = 0;
  // TileMapView::AutoTileQuarter; -1 while the map view does not exist.
  virtual int32_t AutoTileQuarter(int32_t quarter, int32_t tile, int32_t x, int32_t y, int32_t layer, bool half) = 0;
  // The tile-numbering switch of the game's settings.
  virtual bool ExtendedTileNumbers() = 0;

  // The string operation's queries; each false when there is no answer. The id of the map
  // event with a name; the name of the map event with an id (the last of the list when several
  // share it); the current tile set's image of slot 0 (base tiles) to 31 (auto tiles); the
  // graphic of entry `index` of the map's event list: "<TILE>" and the tile number + 32 for a
  // tile, else its image file followed by "\n" and each of its overlay files.
  virtual bool MapEventIdByName(const std::string& name, int32_t* id) = 0;
  virtual bool MapEventNameById(int32_t id, std::string* name) = 0;
  virtual bool TileSetFileName(int32_t slot, std::string* name) = 0;
  virtual bool MapEventGraphicByIndex(int32_t index, std::string* text) = 0;
};

}  // namespace engine
