#pragma once
// What the variable operation+ reads of the map world, answered from a map state (the bound one
// when none is given): the map's size, tile set and looping, tiles, tags, flags and
// passability, the characters' positions, patterns and movement, their sprites in the map view
// that drew last, and the pending transfer of the scene record.
#include <cstdint>

#include "engine/events/map_queries.h"
#include "engine/map/map_state.h"
#include "engine/map/tile_map_view.h"

namespace engine {

class MapStateQueries final : public MapQueries {
 public:
  MapStateQueries() : map_(nullptr) {}
  explicit MapStateQueries(MapState& map) : map_(&map) {}

  int32_t Width() override { return map().mapId < 0 ? 0 : map().Width(); }
  int32_t Height() override { return map().mapId < 0 ? 0 : map().Height(); }
  int32_t TileSetNumber() override { return map().mapData.header.tile_set; }
  bool LoopsHorizontally() override { return map().loopX != 0; }
  bool LoopsVertically() override { return map().loopY != 0; }
  int32_t PendingTransferMap() override;
  int32_t ScreenX(int32_t character, bool looping) override;
  int32_t ScreenY(int32_t character, bool looping) override;
  int32_t PixelX(int32_t character) override;
  int32_t PixelY(int32_t character) override;
  int32_t DisplayPattern(int32_t character) override;
  bool MovingForQuery(int32_t character) override;
  bool Sprite(int32_t character, int32_t* cells_per_row, int32_t* cell) override;
  // The page records hold no whole-cell switch: never set.
  bool WholeCell(int32_t) override { return false; }
  int32_t TileAt(int32_t layer, int32_t x, int32_t y) override { return map().TileAt(x, y, layer); }
  int32_t TileTagAt(int32_t x, int32_t y) override { return map().TileTagAt(x, y); }
  int32_t TagOf(int32_t tile) override;
  int32_t FlagsOf(int32_t tile) override;
  bool IsPassable(int32_t x, int32_t y) override { return map().IsPassable(x, y); }
  bool CanPass(int32_t x, int32_t y, int32_t direction) override { return map().CanPass(x, y, direction, 0); }
  bool FreeOfBlockingEvents(int32_t x, int32_t y, bool half) override;
  // Answered by the tile view that last drew; -1 before any has drawn.
  int32_t AutoTileQuarter(int32_t quarter, int32_t tile, int32_t x, int32_t y, int32_t layer, bool half) override {
    const TileMapView* view = ActiveTileMapView();
    return view != nullptr ? view->AutoTileQuarter(quarter, tile, x, y, layer, half) : -1;
  }
  // "Game.dat" as read holds no tile-numbering switch: the editor's numbering.
  bool ExtendedTileNumbers() override { return false; }
  bool MapEventIdByName(const std::string& name, int32_t* id) override;
  bool MapEventNameById(int32_t id, std::string* name) override;
  bool TileSetFileName(int32_t slot, std::string* name) override;
  bool MapEventGraphicByIndex(int32_t index, std::string* text) override;

 private:
  MapState& map() { return map_ != nullptr ? *map_ : CurrentMapState(); }
  // A character by interpreter id; null when there is none.
  Game_Character* Character(int32_t id);

  MapState* map_;
};

}  // namespace engine
