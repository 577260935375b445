/*
 * Draws the tile layers of the map in passes, so that other things can be drawn between them.
 * Preparation loads the tile images into the shared cache and gives each tile a draw class from
 * its flags. DrawLayers then works out what the pass needs and visits the cells on the screen, and
 * a tile whose class is above the pass number waits for a later pass. For each cell the view
 * remembers the highest layer drawn, so a later pass goes on from there. Pass 0 has to come first,
 * as it clears that memory and applies the screen shake to the origin.
 */
#include "engine/map/tile_map_view.h"

#include <algorithm>

#include "engine/data/data_services.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/graph_functions.h"
#include "engine/events/picture_effects.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace tile_map_view_detail {

// A stored value from here up is an auto tile: its hundred-thousands give the tile number A, and
// the digits below choose a pattern for each quarter. In 203,021, A is 2 and the patterns are 3,
// 0, 2 and 1.
constexpr int32_t kAutoTileUnit = 100000;
constexpr int32_t kBaseTileColumns = 8;
constexpr int32_t kAutoTilePatterns = 5;
constexpr int32_t kFramesPerAnimationStep = 20;
constexpr int32_t kBaseTileOffset = 32;  // tile number of stored base value 0
constexpr int32_t kLastAutoTileValue = 32;  // A = v / 100,000 names an auto tile up to here
constexpr int32_t kRangeSlack = 32;

// The view that drew last, not owned here. The destructor takes it back, so ActiveTileMapView does
// not hand out a destroyed view.
const TileMapView* g_active = nullptr;

// The remainder with the sign of the dividend, as C++ gives it; a helper for readability.
int32_t Remainder(int32_t a, int32_t b) { return b == 0 ? 0 : a % b; }

// The place along one axis of a draw through the zoom: X + (X - centre x s) (zoom - 100) / 100.
int32_t Zoomed(int64_t x, int64_t centre, int64_t zoom) {
  // At centre 320 and zoom 150, the place 100 moves to -10: it lies 220 before the centre, and
  // half of that is added to the distance.
  return static_cast<int32_t>(x + (x - centre) * (zoom - 100) / 100);
}

void ReportTileSet(const std::string& first) {
  GetDataServices().ReportError(first, MessageCatalog::TextUtf8("このままでは強制終了の可能性があります。"),
              MessageCatalog::TextUtf8("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
}

// The size of the whole image of a cache entry (0 x 0 when there is none).
void EntrySize(int32_t entry, int32_t& width, int32_t& height) {
  width = height = 0;
  const GraphicCellCache& cache = GetGraphicCellCache();
  if (entry < 0 || static_cast<size_t>(entry) >= cache.entries.size() || cache.entries[entry].empty()) return;
  if (GetGraphFunctions().GetGraphSize(cache.entries[entry][0], width, height) != 0) width = height = 0;
}

const std::vector<int32_t>* EntryCells(int32_t entry) {
  const GraphicCellCache& cache = GetGraphicCellCache();
  if (entry < 0 || static_cast<size_t>(entry) >= cache.entries.size()) return nullptr;
  // The pointer leads into the cache itself and holds only while the cache stays unchanged, so
  // DrawLayers fetches it anew on each call.
  return &cache.entries[static_cast<size_t>(entry)];
}

int32_t CacheEntryOf(const std::string& name) {
  const GraphicCellCache& cache = GetGraphicCellCache();
  auto found = cache.name_index.find(name);
  return found == cache.name_index.end() ? -1 : found->second;
}

}  // namespace tile_map_view_detail

int32_t VisibleEnd(int32_t extent, int32_t tile) {
  if (tile <= 0) return 0;
  int32_t end = extent / tile + 1;
  if (extent % tile > 0) ++end;
  // The slack adds one more tile when tiles are small. An extent of 320 gives 11 with tiles of 32,
  // but 22 with tiles of 16. The result is an exclusive end.
  if (extent - end * tile + tile_map_view_detail::kRangeSlack >= 1) ++end;
  return end;
}

const TileMapView* ActiveTileMapView() { return tile_map_view_detail::g_active; }

TileMapView::TileMapView() { Reset(); }

TileMapView::~TileMapView() {
  if (tile_map_view_detail::g_active == this) tile_map_view_detail::g_active = nullptr;
}

// Reads the current map state, and so does the constructor through it, so the map state must be
// usable before a view is created.
void TileMapView::Reset() {
  baseImageName_.clear();
  for (std::string& name : autoImageNames_) name.clear();
  baseCacheIndex_ = -1;
  autoCacheIndex_.fill(-1);
  autoFrames_.fill(1);
  autoPresent_.fill(0);
  drawClass_.assign(CurrentMapState().tileFlags.size(), kDrawClassNormal);
  Prepare();
  originX = originY = 0;
  animFrame = 0;
  range_.recompute = true;
}

void TileMapView::Prepare() {
  LoadTileSet();
  const std::vector<int32_t>& flags = CurrentMapState().tileFlags;
  drawClass_.assign(flags.size(), kDrawClassNormal);
  for (size_t n = 0; n < flags.size(); ++n) {
    // A tile with both flags gets the over class, because this test comes first.
    if ((flags[n] & kTileOverCharacters) != 0) {
      drawClass_[n] = kDrawClassOver;
    } else if ((flags[n] & kTileRowDrawn) != 0) {
      drawClass_[n] = kDrawClassRow;
    }
  }
}

void TileMapView::LoadTileSet() {
  using namespace tile_map_view_detail;
  const MapState& map = CurrentMapState();
  const int32_t t = TileSize();
  // The name is kept even if the load below fails. DrawLayers compares it with the map's name, so
  // a missing image is not loaded and reported again on each draw.
  baseImageName_ = map.baseTileImage;
  for (int32_t i = 0; i < kAutoTileImages; ++i) autoImageNames_[i] = map.autoTileImages[static_cast<size_t>(i)];
  baseCacheIndex_ = -1;
  if (!baseImageName_.empty()) {
    if (LoadGraphic(t, t, 1, baseImageName_)) baseCacheIndex_ = CacheEntryOf(baseImageName_);
    int32_t width = 0, height = 0;
    EntrySize(baseCacheIndex_, width, height);
    // With tiles of 32 the image has to be 256 pixels wide. A failed load leaves the size at 0, so
    // a missing image is reported here too.
    if (width != kBaseTileColumns * t) {
      ReportTileSet(FillMessage(MessageCatalog::TextUtf8("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                                {std::to_string(kBaseTileColumns * t), std::to_string(width)}));
    }
  }
  for (size_t i = 0; i < kAutoTileImages; ++i) {
    autoCacheIndex_[i] = -1;
    autoFrames_[i] = 1;
    if (autoImageNames_[i].empty()) {
      autoPresent_[i] = 0;
      continue;
    }
    autoPresent_[i] = 1;
    // Auto tiles are cut into quarter tiles, unlike the base image, because each quarter picks its
    // pattern on its own.
    if (LoadGraphic(t / 2, t / 2, 1, autoImageNames_[i])) autoCacheIndex_[i] = CacheEntryOf(autoImageNames_[i]);
    int32_t width = 0, height = 0;
    EntrySize(autoCacheIndex_[i], width, height);
    // An image narrower than a tile still has one frame: the frame count divides below.
    autoFrames_[i] = std::max(1, width / t);
    // With tiles of 32 the least size is 32 by 160, one frame with its patterns stacked. A smaller
    // image is reported but kept, and DrawAutoTile skips the quarters it lacks.
    if (width < t || height < kAutoTilePatterns * t) {
      ReportTileSet(FillMessage(
          MessageCatalog::TextUtf8("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
          {autoImageNames_[i], std::to_string(width), std::to_string(height), std::to_string(t),
           std::to_string(kAutoTilePatterns * t)}));
    }
  }
}

void TileMapView::SizeCellLayer() {
  cellRows_ = range_.rows_end + 2;
  // The extra column is column -1, which shows partly when the origin lies inside a tile.
  cellColumns_ = range_.columns_end + 1;
  cellLayer_.assign(static_cast<size_t>(std::max(0, cellRows_)) * static_cast<size_t>(std::max(0, cellColumns_)), -1);
}

// Entry 0 is the whole image, so the quarters count from 1, row by row, with 2 x frames quarters
// in a row. Upper quarters use the first row of their pattern and lower ones the second. With 3
// frames, frame 1 and pattern 2, the upper left quarter is entry 27.
int32_t TileMapView::QuarterEntry(int32_t v, int32_t q, int32_t f, int32_t frames) {
  const int32_t d1 = (v % 100000) / 1000, d2 = (v % 1000) / 100, d3 = (v % 100) / 10, d4 = v % 10;
  switch (q) {
    case 0: return 2 * (f + 2 * frames * d1) + 1;
    case 1: return 2 * (f + 2 * frames * d2) + 2;
    case 2: return 2 * ((2 * d3 + 1) * frames + f) + 1;
    default: return 2 * ((2 * d4 + 1) * frames + f) + 2;
  }
}

// What the cells of one DrawLayers call share, worked out once. Its pointers are borrowed from the
// cache and the map, so it must not outlive the call.
struct TileMapView::PassContext {
  int pass = 0;
  ShellGraphics* graphics = nullptr;
  int32_t tile = 32, half = 16;
  int32_t scale = 1, zoom = 100;
  int64_t centre_x = 0, centre_y = 0;
  bool plain = true;  // scale 1 and zoom 100: cells are drawn unstretched
  int32_t shift_x = 0, shift_y = 0;  // originX and originY within a tile
  const std::vector<int32_t>* base = nullptr;
  int32_t base_cells = 0;
  std::array<const std::vector<int32_t>*, kAutoTileImages> autos{};
  std::array<int32_t, kAutoTileImages> frame{};  // the animation frame of each auto-tile image
  std::array<const int32_t*, 3> layers{};        // null for a layer the map does not hold
  int32_t height = 0;
};

void TileMapView::DrawCell(const PassContext& pass, int32_t x0, int32_t y0, int32_t size, int32_t graph) {
  using tile_map_view_detail::Zoomed;
  if (pass.plain) {
    pass.graphics->DrawGraphAt(x0, y0, graph, 1);
    return;
  }
  const int64_t s = pass.scale;
  // Both edges go through the zoom separately instead of scaling the size. Neighbouring cells then
  // round their common edge to the same pixel, and no gap opens between them.
  pass.graphics->DrawGraphStretched(Zoomed(int64_t{x0} * s, pass.centre_x, pass.zoom),
                                    Zoomed(int64_t{y0} * s, pass.centre_y, pass.zoom),
                                    Zoomed(int64_t{x0 + size} * s, pass.centre_x, pass.zoom),
                                    Zoomed(int64_t{y0 + size} * s, pass.centre_y, pass.zoom), graph, 1);
}

void TileMapView::DrawAutoTile(const PassContext& pass, int32_t v, int32_t x0, int32_t y0) const {
  // The caller has already made sure that A lies between 2 and 32, so this index fits the tables.
  const size_t image = static_cast<size_t>(v / tile_map_view_detail::kAutoTileUnit - 2);
  const std::vector<int32_t>* cells = pass.autos[image];
  if (cells == nullptr) return;
  const int32_t frames = autoFrames_[image];
  const int32_t f = pass.frame[image];
  const size_t count = cells->size();
  const int32_t d1 = (v % 100000) / 1000, d2 = (v % 1000) / 100, d3 = (v % 100) / 10, d4 = v % 10;
  // The same arithmetic as in QuarterEntry, in the order upper left, upper right, lower left,
  // lower right; a change to one has to be made in both.
  const int32_t entries[4] = {2 * (f + 2 * frames * d1) + 1, 2 * (f + 2 * frames * d2) + 2,
                              2 * ((2 * d3 + 1) * frames + f) + 1, 2 * ((2 * d4 + 1) * frames + f) + 2};
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t entry = entries[q];
    // A pattern digit beyond the image's rows names no cell: that quarter stays empty.
    if (static_cast<size_t>(entry) >= count) continue;
    DrawCell(pass, x0 + (q % 2) * pass.half, y0 + (q / 2) * pass.half, pass.half, (*cells)[static_cast<size_t>(entry)]);
  }
}

void TileMapView::DrawScreenCell(const PassContext& pass, int32_t r, int32_t c, int32_t map_x, int32_t map_y) {
  using namespace tile_map_view_detail;
  const int32_t t = pass.tile;
  // With an origin 8 pixels into a tile of 32, column 0 starts at -8 and column -1 at -40.
  const int32_t x0 = c * t - pass.shift_x;
  const int32_t y0 = r * t - pass.shift_y;
  const auto class_of = [this](int64_t tile) {
    return tile >= 0 && static_cast<size_t>(tile) < drawClass_.size() ? drawClass_[static_cast<size_t>(tile)]
                                                                      : kDrawClassNormal;
  };
  // The map is stored column by column: with a height of 15, the cell at (2, 3) is number 33.
  const size_t place = static_cast<size_t>(map_x) * static_cast<size_t>(pass.height) + static_cast<size_t>(map_y);
  int32_t& drawn = CellLayer(r, c);
  // Begins above the layer reached in an earlier pass, so nothing is drawn twice.
  for (int32_t layer = drawn + 1; layer <= 2; ++layer) {
    const int32_t* cells = pass.layers[static_cast<size_t>(layer)];
    if (cells == nullptr) continue;
    const int32_t v = cells[place];
    if (v >= kAutoTileUnit) {
      const int32_t a = v / kAutoTileUnit;
      // Returns instead of going on to the next layer: an upper tile drawn now would end up
      // beneath this one when its later pass comes. Flags are indexed by A - 1 for auto tiles and
      // by the value plus 32 for base tiles.
      if (class_of(a - 1) > pass.pass) return;
      // A of 1 has no image slot and has to be ruled out before the lookup, where it would give
      // the index -1.
      if (a == 1 || a > kLastAutoTileValue || autoPresent_[static_cast<size_t>(a - 2)] == 0) continue;
      drawn = layer;
      DrawAutoTile(pass, v, x0, y0);
    } else if (v >= 0) {
      // Skips values beyond the image. Without a base image the count is 0, so this also guards
      // the null pointer used below.
      if (v + 1 >= pass.base_cells) continue;
      if (class_of(int64_t{v} + kBaseTileOffset) > pass.pass) return;
      drawn = layer;
      DrawCell(pass, x0, y0, t, (*pass.base)[static_cast<size_t>(v) + 1]);
    } else {
      // A damaged map: reported, then the program ends. Should the end return (it does not in
      // play), the cell stays undrawn and the report is not repeated by this view.
      if (reportedBadTile_) continue;
      reportedBadTile_ = true;
      GetDataServices().ReportError(MessageCatalog::TextUtf8("【エラー】"),
                  MessageCatalog::TextUtf8("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                  FillMessage(MessageCatalog::TextUtf8("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"),
                              {std::to_string(v), std::to_string(layer + 1), std::to_string(originX / t + c),
                               std::to_string(originY / t + r)}));
      GetDataServices().EndProcess(1);
      return;
    }
  }
}

// Pass 1 draws the single map row given, and other passes go over the whole visible range and
// ignore the row.
void TileMapView::DrawLayers(int pass, int32_t row) {
  using namespace tile_map_view_detail;
  MapState& map = CurrentMapState();
  ShellGraphics& graphics = GetShellGraphics();
  if (GetPictureEffects().MaskTransitionOn()) {
    // A value other than -1, 0 or 1 leaves the mask as it stands.
    const int32_t mask = GetSystemState().tile_draw_value;
    if (mask == -1 || mask == 0) graphics.EnableMaskScreen(0);
    if (mask == 1) graphics.EnableMaskScreen(1);
  }
  if (baseImageName_ != map.baseTileImage) Prepare();
  if (map.zoom <= 0) return;
  g_active = this;
  // The origin is moved once, in the first pass. Later passes use the moved origin; another
  // subtraction would shift their tiles against those already drawn.
  if (pass == 0) {
    originX -= map.shakeOffsetX;
    originY -= map.shakeOffsetY;
  }
  animFrame = map.frameCounter / kFramesPerAnimationStep;
  graphics.SetBlendModeAndParam(kBlendNormal, 255);
  const int32_t t = TileSize();
  if (range_.recompute || cellLayer_.empty()) {
    range_.rows_end = VisibleEnd(MapState::ScreenPixelHeight(), t);
    range_.columns_end = VisibleEnd(MapState::ScreenPixelWidth(), t);
    range_.recompute = false;
    // The memory is reallocated only when its size changes.
    if (cellRows_ != range_.rows_end + 2 || cellColumns_ != range_.columns_end + 1) SizeCellLayer();
  }
  if (pass == 0) std::fill(cellLayer_.begin(), cellLayer_.end(), -1);
  const int32_t width = map.Width(), height = map.Height();
  if (width <= 0 || height <= 0) return;
  PassContext context;
  context.pass = pass;
  context.graphics = &graphics;
  context.tile = t;
  context.half = t / 2;
  context.scale = WindowScaleAtLeastOne();
  context.zoom = map.zoom;
  // DrawCell scales a place before zooming it, so the centre has to be in the same scaled pixels:
  // 160 at scale 2 becomes 320.
  context.centre_x = int64_t{map.zoomCentreX} * context.scale;
  context.centre_y = int64_t{map.zoomCentreY} * context.scale;
  context.plain = context.scale == 1 && map.zoom == 100;
  context.shift_x = Remainder(originX, t);
  context.shift_y = Remainder(originY, t);
  context.base = EntryCells(baseCacheIndex_);
  context.base_cells = context.base == nullptr ? 0 : static_cast<int32_t>(context.base->size());
  context.height = height;
  for (size_t layer = 0; layer < 3; ++layer) {
    const MapLayer& cells = map.mapData.layers[layer];
    // A layer whose size does not match the map counts as absent, since the cell number worked out
    // from width and height could run past its end.
    const bool held = cells.size() == static_cast<size_t>(width) * static_cast<size_t>(height);
    context.layers[layer] = held ? cells.data() : nullptr;
  }
  for (size_t i = 0; i < kAutoTileImages; ++i) {
    context.autos[i] = EntryCells(autoCacheIndex_[i]);
    context.frame[i] = animFrame % autoFrames_[i];
  }
  // Division and remainder both round toward zero, so they agree for a negative origin too. An
  // origin of -8 gives column 0 with a shift of -8: column 0 starts at 8, and column -1 covers the
  // strip before it.
  const int32_t first_column = originX / t, first_row = originY / t;
  const auto draw_row = [&](int32_t r) {
    const int64_t map_row = int64_t{first_row} + r;
    if (map.loopY == 0 && (map_row < 0 || map_row >= height)) return;
    // The added height brings a negative remainder back into range: on a looping map of height 15,
    // row -1 becomes 14.
    const int32_t y = static_cast<int32_t>(((map_row % height) + height) % height);
    const int32_t* drawn = &CellLayer(r, -1);
    for (int32_t c = -1; c < range_.columns_end; ++c) {
      if (drawn[c + 1] >= 2) continue;  // every layer of the cell is drawn already
      const int64_t map_column = int64_t{first_column} + c;
      if (map.loopX == 0 && (map_column < 0 || map_column >= width)) continue;
      const int32_t x = static_cast<int32_t>(((map_column % width) + width) % width);
      DrawScreenCell(context, r, c, x, y);
    }
  };
  if (pass == 1) {
    // The caller names a map row, while the cell memory counts rows from the top of the screen.
    // Rows outside the range held by that memory are dropped before it is touched.
    const int32_t r = row - first_row;
    if (r >= range_.rows_end || r + 2 < 0 || r + 2 >= cellRows_) return;
    if (map.loopY == 0 && (row < 0 || row >= height)) return;
    draw_row(r);
    return;
  }
  for (int32_t r = -1; r < range_.rows_end; ++r) {
    if (r + 2 >= cellRows_) break;
    draw_row(r);
  }
}

// Answers one question about the tile under a half-tile position, chosen by kind. A place outside
// the map, or on a layer of the wrong size, reads as value 0.
int32_t TileMapView::AutoTileQuarter(int32_t kind, int32_t tile, int32_t x, int32_t y, int32_t layer,
                                     bool quarter) const {
  const MapState& map = CurrentMapState();
  const int32_t tx = x / 2, ty = y / 2;
  int32_t v = 0;
  if (layer >= 0 && layer < 3 && tx >= 0 && ty >= 0 && tx < map.Width() && ty < map.Height() &&
      map.mapData.layers[layer].size() == static_cast<size_t>(map.Width()) * static_cast<size_t>(map.Height())) {
    v = map.mapData.Cell(layer, tx, ty);
  }
  const int32_t a = v / tile_map_view_detail::kAutoTileUnit;
  // Only auto tiles 1 to 31 are asked about; anything else reads as an image of one frame.
  const int32_t frames = a >= 2 && a <= tile_map_view_detail::kLastAutoTileValue
                             ? autoFrames_[static_cast<size_t>(a - 2)]
                             : 1;
  // Uses the animation step of the last DrawLayers call, so the answer matches the picture on the
  // screen.
  const int32_t f = animFrame % std::max(1, frames);
  // At x 5 and y 3 the tile is (2, 1) and the quarter is 3, the lower right. The mask applied
  // below keeps the index from 0 to 3.
  const int32_t q = (x % 2) + 2 * (y % 2);
  switch (kind) {
    case 0: {
      // Adds one to each of the four pattern digits at once: 203,021 gives 3021 and then 4132.
      if (!quarter) return v % 10000 + 1111;
      const int32_t digits[4] = {(v % 100000) / 1000, (v % 1000) / 100, (v % 100) / 10, v % 10};
      return digits[q & 3] + 1;
    }
    case 1: return f + 1;
    case 2: return frames;
    case 3: return quarter ? QuarterEntry(v, q & 3, f, frames) : -1;
    // The length of a full animation cycle: 3 frames last 60 counts of the frame counter.
    case 4: return frames * tile_map_view_detail::kFramesPerAnimationStep;
    case 5: return tile;
    default: return kind;
  }
}

}  // namespace engine
