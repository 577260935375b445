#pragma once
// TileMapView: draws the three tile layers of the current map. It loads the tile set's base
// image (cells of T x T) and its 31 auto-tile images (cells of T/2 x T/2) into the graphic cell
// cache, gives every tile number a draw class, and draws the visible cells in three passes so
// that characters can stand between them: pass 0 draws each cell's layers up to the first tile
// whose class is above 0, pass 1 one screen row's class-1 tiles (called between the characters),
// pass 2 everything not drawn yet. A per-cell record of the highest layer drawn keeps any tile
// from being drawn twice in a frame.
//
// Units: T pixels per tile; the screen is the game's screen divided by the resolution factor.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class MapState;

// Draw classes of tile numbers.
inline constexpr uint8_t kDrawClassNormal = 0;
inline constexpr uint8_t kDrawClassRow = 1;
inline constexpr uint8_t kDrawClassOver = 2;

inline constexpr int32_t kAutoTileImages = 31;

// The screen rows and columns the passes cover: rows and columns from -1 to the end - 1.
struct VisibleRange {
  int32_t rows_end = 0;
  int32_t columns_end = 0;
  bool recompute = true;
};

// The number of screen rows or columns drawn for a screen extent: extent / T + 1, one more for
// a partial tile, and one more while less than a tile's worth of slack is left.
int32_t VisibleEnd(int32_t extent, int32_t tile);

class TileMapView {
 public:
  // Works on the bound map state (CurrentMapState).
  TileMapView();
  // The view stops answering the variable command's questions when it goes.
  ~TileMapView();
  TileMapView(TileMapView&&) noexcept = default;
  TileMapView& operator=(TileMapView&&) noexcept = default;
  TileMapView(const TileMapView&) = delete;
  TileMapView& operator=(const TileMapView&) = delete;

  void Reset();
  // Loads the tile set in force and computes the draw classes.
  void Prepare();
  void LoadTileSet();
  // Pass 0, 1 (the screen row of map row `row` only) or 2.
  void DrawLayers(int pass, int32_t row);
  // The variable command's auto-tile questions (kind 0 to 5) about half tile (x, y).
  int32_t AutoTileQuarter(int32_t kind, int32_t tile, int32_t x, int32_t y, int32_t layer, bool quarter) const;
  // The next pass 0 recomputes the visible range.
  void MarkVisibleRange() { range_.recompute = true; }

  const VisibleRange& range() const { return range_; }
  const std::vector<uint8_t>& drawClass() const { return drawClass_; }
  int32_t autoFrames(int32_t image) const { return autoFrames_[static_cast<size_t>(image)]; }

  // Pixel position of the screen origin on the map.
  int32_t originX = 0, originY = 0;
  int32_t animFrame = 0;

 private:
  // What every cell of one pass reads: the screen, the zoom, the cell lists and frames.
  struct PassContext;
  // The cell-list entry of quarter q (0 top-left .. 3 bottom-right) of stored value v in
  // animation frame f of an image with `frames` frames.
  static int32_t QuarterEntry(int32_t v, int32_t q, int32_t f, int32_t frames);
  static void DrawCell(const PassContext& pass, int32_t x0, int32_t y0, int32_t size, int32_t graph);
  void DrawAutoTile(const PassContext& pass, int32_t v, int32_t x0, int32_t y0) const;
  // Sizes the per-cell record to the visible range.
  void SizeCellLayer();
  int32_t& CellLayer(int32_t r, int32_t c) {
    return cellLayer_[static_cast<size_t>(r + 2) * static_cast<size_t>(cellColumns_) + static_cast<size_t>(c + 1)];
  }
  // Draws the layers of one screen cell for a pass.
  void DrawScreenCell(const PassContext& pass, int32_t r, int32_t c, int32_t map_x, int32_t map_y);

  std::string baseImageName_;
  std::array<std::string, kAutoTileImages> autoImageNames_;
  int32_t baseCacheIndex_ = -1;
  std::array<int32_t, kAutoTileImages> autoCacheIndex_{};
  std::array<int32_t, kAutoTileImages> autoFrames_{};
  std::array<uint8_t, kAutoTileImages> autoPresent_{};
  std::vector<uint8_t> drawClass_;
  std::vector<int32_t> cellLayer_;
  int32_t cellRows_ = 0, cellColumns_ = 0;
  VisibleRange range_;
  // A negative stored tile value was reported by this view.
  bool reportedBadTile_ = false;
};

// The view the variable command's auto-tile questions go to: the last one that drew.
const TileMapView* ActiveTileMapView();

}  // namespace engine
