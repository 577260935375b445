/*
 * Turns one map character's state into draw calls, once per Draw. Draw first lets UpdateImage
 * bring the cached images in line with the character, then PickCell turn direction and pattern
 * into a cell number; it works out position, opacity and blend, and draws the shadow, then the
 * cells through DrawCells. Images are held as entry numbers into the shared graphic cell cache,
 * with -1 for none. The order matters: PickCell relies on the column counts UpdateImage leaves
 * behind, and DrawCells relies on Draw having checked the entry and cell.
 */
#include "engine/map/character_sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/picture_effects.h"
#include "engine/map/game_character.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace character_sprite_detail {

constexpr int32_t kSheetRows = 4;
constexpr int32_t kFormWhole = -1;
constexpr int32_t kFormStanding = 1;
constexpr int32_t kFormAnimated = 2;
constexpr int32_t kNoShadow = 255;
constexpr int32_t kShadowTable = 9;
constexpr size_t kOptionShadows = 5;
constexpr int32_t kAboveDepth = 999;
constexpr int32_t kBlendModeMultiplyOpacity = 11;
constexpr int32_t kSystemDatabaseShadowItem = 0;

bool g_reload_all = false;

// Gives null for -1 or a number past the end of the cache, so callers can pass an unset entry and
// test only the result. The pointer refers to the cache's own list; look it up again after a load
// rather than keeping it.
const std::vector<int32_t>* Cells(int32_t entry) {
  const GraphicCellCache& cache = GetGraphicCellCache();
  if (entry < 0 || static_cast<size_t>(entry) >= cache.entries.size()) return nullptr;
  return &cache.entries[static_cast<size_t>(entry)];
}

int32_t EntryOf(const std::string& name) {
  const GraphicCellCache& cache = GetGraphicCellCache();
  auto found = cache.name_index.find(name);
  return found == cache.name_index.end() ? -1 : found->second;
}

// Loads a file divided into columns x rows and gives its entry and whole size; false when it
// could not be loaded.
bool Load(const std::string& name, int32_t columns, int32_t rows, int32_t& entry, int32_t& width, int32_t& height) {
  entry = -1;
  width = height = 0;
  if (!LoadGraphic(columns, rows, 0, name)) return false;
  entry = EntryOf(name);
  const std::vector<int32_t>* cells = Cells(entry);
  // Element 0 stands for the undivided image, which is why its size is taken as the whole size
  // here and why drawable cells are numbered from 1 everywhere else.
  if (cells == nullptr || cells->empty()) return false;
  return GetGraphFunctions().GetGraphSize((*cells)[0], width, height) == 0;
}

// Multiplies in 64 bits so that a large value cannot overflow before the division; the result is
// cut toward zero, so 33 at 150 percent is 49.
int32_t Zoom(int32_t value, int32_t zoom) { return static_cast<int32_t>(int64_t{value} * zoom / 100); }

// The tint of one channel: the blink part (kept fractional) plus the flash part's integer part.
int32_t TintChannel(int32_t blink_channel, int32_t blink_weight, int32_t flash_channel, int32_t flash_weight) {
  const double blink = static_cast<double>((int64_t{blink_channel} - 100) * blink_weight / 1000) * 2.55;
  const double flash = std::trunc(static_cast<double>((int64_t{flash_channel} - 100) * flash_weight / 1000) * 2.55);
  return static_cast<int32_t>(blink + flash);
}

}  // namespace character_sprite_detail

bool& SpriteReloadSwitch() { return character_sprite_detail::g_reload_all; }

int32_t SheetPatterns() {
  const int32_t n = map_facts::PatternsPerDirection();
  return n == 3 || n == 5 ? n : 3;
}

// Construction runs a complete Draw, so besides loading images it sets the position fields,
// registers the sprite with its character and may already issue draw calls.
CharacterSprite::CharacterSprite(Game_Character* character) : character_(character) { Draw(); }

void CharacterSprite::UpdateImage() {
  using namespace character_sprite_detail;
  Game_Character& c = *character_;
  const int32_t t = TileSize();
  const int32_t n = SheetPatterns();
  const bool eight = c.eightDirSheet != 0;
  // Kept because shownForm_ is overwritten below, while the overlay step still has to know whether
  // the sheet form changed.
  const int32_t form_before = shownForm_;
  bool reloaded = false;
  if (SpriteReloadSwitch() || shownTileGraphic_ != c.tileGraphic || shownFile_ != c.graphicFile ||
      shownForm_ != c.sheetForm) {
    reloaded = true;
    // The new state is recorded before loading, so a file that fails is not tried again on each
    // draw, only after one of these values changes or the reload switch is set.
    shownTileGraphic_ = c.tileGraphic;
    shownFile_ = c.graphicFile;
    shownForm_ = c.sheetForm;
    failed_ = false;
    if (c.tileGraphic >= 0) {
      // Here the tile size is passed where Load passes counts of columns and rows.
      LoadGraphic(t, t, 1, CurrentMapState().baseTileImage);
      imageEntry_ = EntryOf(CurrentMapState().baseTileImage);
      // Skips element 0, the whole image: tile graphic 0 is cell 1. PickCell leaves tile
      // characters alone, so this value stays until the next reload.
      cell_ = c.tileGraphic + 1;
      cellWidth_ = cellHeight_ = drawHeight_ = t;
      halfWidth_ = t / 2;
      columns_ = 1;
    } else if (c.graphicFile.empty()) {
      imageEntry_ = shadowEntry_ = -1;
    } else {
      // With n = 3 the standing form has 4 columns, or 8 for eight directions; the animated form
      // has 6 or 12; the plain form has 3 or 6. PickCell's arithmetic depends on these same
      // counts, so change both together.
      switch (c.sheetForm) {
        case kFormWhole: columns_ = 1; break;
        case kFormStanding: columns_ = eight ? 2 * n + 2 : n + 1; break;
        case kFormAnimated: columns_ = eight ? 4 * n : 2 * n; break;
        default: columns_ = eight ? 2 * n : n; break;
      }
      const int32_t rows = c.sheetForm == kFormWhole ? 1 : kSheetRows;
      int32_t width = 0, height = 0;
      if (!Load(c.graphicFile, columns_, rows, imageEntry_, width, height)) {
        failed_ = true;
        return;
      }
      cellWidth_ = width / columns_;
      cellHeight_ = height / rows;
      halfWidth_ = cellWidth_ / 2;
      drawHeight_ = cellHeight_;
    }
    // Hands the cell size back to the character. A failed load returns before this, leaving the
    // character's earlier size in place.
    c.cellWidth = cellWidth_;
    c.cellHeight = cellHeight_;
  }

  // The first page extra is the shadow number, 0 when the page has none. Despite its name,
  // imageShown remembers the shadow number last handled, so the shadow sheet is looked up again
  // only when that number changes or the main image was reloaded.
  const int32_t shadow = c.pageExtras.empty() ? 0 : c.pageExtras[0];
  if (reloaded || (c.imageShown != shadow && !c.graphicFile.empty())) {
    c.imageShown = static_cast<int16_t>(shadow);
    // A shadow sheet uses the plain layout whatever the character's own sheet form is, hence its
    // own column count.
    shadowColumns_ = eight ? 2 * n : n;
    shadowEntry_ = -1;
    if (shadow != kNoShadow && map_facts::Option(kOptionShadows) == 1) {
      const std::string name = SystemDatabase().GetText(kShadowTable, shadow, kSystemDatabaseShadowItem);
      int32_t width = 0, height = 0;
      if (!name.empty() && Load(name, shadowColumns_, kSheetRows, shadowEntry_, width, height)) {
        shadowHalfWidth_ = (width / shadowColumns_) / 2;
        shadowHeight_ = height / kSheetRows;
      } else {
        shadowEntry_ = -1;
      }
    }
  }

  if (c.overlaysChanged != 0) {
    const size_t slots = c.overlayFiles.size();
    // With the sheet laid out as before, only the slots whose name changed are loaded again; a
    // new layout, a reload of everything or another number of slots loads every slot.
    const bool same = form_before == c.sheetForm && !SpriteReloadSwitch() && slots == overlayEntries_.size();
    if (!same) {
      overlayEntries_.assign(slots, -1);
      overlayNames_.assign(slots, std::string());
      overlayHalfWidths_.assign(slots, 0);
      overlayHeights_.assign(slots, 0);
      overlayCellWidths_.assign(slots, 0);
      overlayCellHeights_.assign(slots, 0);
    }
    for (size_t i = 0; i < slots; ++i) {
      // LoadOverlay indexes the overlay lists directly, so they must already have been sized to
      // the number of slots.
      if (!same || overlayNames_[i] != c.overlayFiles[i]) LoadOverlay(i);
    }
    // A slot dropped for its size is emptied as a slot given an empty name is: the list keeps no
    // empty name at its end (nor does the save record then).
    while (!c.overlayFiles.empty() && c.overlayFiles.back().empty()) c.overlayFiles.pop_back();
    // After the trimming above, overlayFiles can be shorter than the sprite's own lists. The slot
    // counts then differ at the next change, and every slot is loaded again.
    c.overlaysChanged = 0;
  }
}

void CharacterSprite::LoadOverlay(size_t i) {
  using namespace character_sprite_detail;
  Game_Character& c = *character_;
  overlayNames_[i] = c.overlayFiles[i];
  // Cleared first, so each early return below leaves the slot without an image, and DrawCells
  // passes over it. If the load fails, the name stays recorded and the slot is not retried until
  // the overlays change again.
  overlayEntries_[i] = -1;
  if (overlayNames_[i].empty()) return;
  const bool whole = c.sheetForm == kFormWhole;
  const int32_t columns = whole ? 1 : columns_;
  const int32_t rows = whole ? 1 : kSheetRows;
  int32_t entry = -1, width = 0, height = 0;
  if (!Load(overlayNames_[i], columns, rows, entry, width, height)) return;
  // An overlay shares the base's cell numbers, so its sheet must match the base exactly. The
  // expected size is rebuilt from the cells: 3 columns of 32 by 4 rows of 48 asks for 96 x 192.
  const int32_t base_width = whole ? cellWidth_ : columns_ * cellWidth_;
  const int32_t base_height = whole ? cellHeight_ : kSheetRows * cellHeight_;
  if (width != base_width || height != base_height) {
    GetDataServices().ReportError(
        FillMessage(MessageCatalog::TextUtf8("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                    {std::to_string(width), std::to_string(height), std::to_string(base_width),
                     std::to_string(base_height)}),
        overlayNames_[i], GetDataServices().ErrorLocation());
    c.overlayFiles[i].clear();
    overlayNames_[i].clear();
    return;
  }
  overlayEntries_[i] = entry;
  overlayCellWidths_[i] = width / columns;
  overlayCellHeights_[i] = height / rows;
  overlayHalfWidths_[i] = overlayCellWidths_[i] / 2;
  overlayHeights_[i] = overlayCellHeights_[i];
}

// Cells are numbered from 1, row by row, so each formula is row * columns + column + 1. The shadow
// gets its own number, because its sheet may have a different column count.
void CharacterSprite::PickCell() {
  using namespace character_sprite_detail;
  const Game_Character& c = *character_;
  if (c.tileGraphic != -1) return;
  if (c.sheetForm == kFormWhole) {
    cell_ = 1;
    return;
  }
  const int32_t n = SheetPatterns();
  const int32_t d = c.direction;
  const int32_t p = c.pattern;
  const int32_t columns = columns_, shadow_columns = shadowColumns_;
  const bool moving = c.moving != 0 || c.movingBefore != 0 || c.movingEarlier != 0;
  // Directions follow the numeric keypad: 2 down, 4 left, 6 right, 8 up, with the odd numbers 1,
  // 3, 7 and 9 as diagonals.
  const bool diagonal = c.eightDirSheet != 0 && (d == 1 || d == 3 || d == 7 || d == 9);
  if (!diagonal) {
    // Maps 2, 4, 6, 8 to rows 0 to 3. On a sheet without diagonals, integer division folds 1 and 3
    // into the down row, 7 into the right row and 9 into the up row.
    const int32_t r = (d - 2) / 2;
    shadowCell_ = r * shadow_columns + p + 1;
    switch (c.sheetForm) {
      // Column 0 is the standing cell, so walking patterns start one column later. With 4 columns,
      // direction 4 gives cell 5 when standing and cell 8 when walking with pattern 2.
      case kFormStanding: cell_ = moving ? r * columns + p + 2 : r * columns + 1; break;
      case kFormAnimated: {
        // The walking block starts n columns after the standing block. A four-direction sheet has
        // 2n columns, so half of them is the same n; on an eight-direction sheet half would land
        // in the diagonal cells.
        const int32_t o = !moving ? 0 : c.eightDirSheet != 0 ? n : columns / 2;
        cell_ = r * columns + o + p + 1;
        break;
      }
      default: cell_ = r * columns + p + 1; break;
    }
  } else {
    // Maps 1, 3, 7, 9 to rows 0 to 3 of the right half.
    const int32_t r = d <= 3 ? (d - 1) / 2 : (d - 3) / 2;
    const int32_t right = columns / 2;
    shadowCell_ = shadow_columns / 2 + 1 + r * shadow_columns + p;
    switch (c.sheetForm) {
      case kFormStanding: cell_ = moving ? right + r * columns + p + 2 : right + r * columns + 1; break;
      // Each half holds a standing and a walking block, so a quarter of the columns leads to the
      // walking one. With 12 columns, direction 9, walking, pattern 1: 6 + 3 + 36 + 1 + 1 = cell
      // 47 of 48.
      case kFormAnimated: cell_ = right + (moving ? columns / 4 : 0) + r * columns + p + 1; break;
      default: cell_ = right + r * columns + p + 1; break;
    }
  }
  const std::vector<int32_t>* cells = Cells(imageEntry_);
  // A fixed cell replaces the picked one only if the sheet has it; 0 means none. The shadow still
  // follows direction and pattern.
  if (c.fixedCell > 0 && cells != nullptr && static_cast<size_t>(c.fixedCell) < cells->size()) cell_ = c.fixedCell;
}

void CharacterSprite::DrawOneCell(int32_t graph, int32_t x, int32_t y, int32_t width, int32_t height, int32_t zoom,
                                  int32_t scale) const {
  ShellGraphics& graphics = GetShellGraphics();
  if (scale == 1 && zoom == 100) {
    graphics.DrawGraphAt(x, y, graph, 1);
    return;
  }
  GraphFunctions& functions = GetGraphFunctions();
  // Stretching works on a temporary graph cut from the cell, which must be released after drawing
  // or one would pile up with every stretched draw.
  const int32_t derived = functions.MakeDerivedGraph(0, 0, width, height, graph);
  if (derived == -1) return;
  const int32_t w = character_sprite_detail::Zoom(width, zoom), h = character_sprite_detail::Zoom(height, zoom);
  // Position and zoomed size are added first and then scaled together. At x 100, width 32, zoom
  // 150 and scale 2, the image spans 200 to 296.
  graphics.DrawGraphStretched(x * scale, y * scale, (x + w) * scale, (y + h) * scale, derived, 1);
  functions.ReleaseGraph(derived);
}

void CharacterSprite::DrawCells(int32_t x, int32_t y, int32_t zoom, int32_t scale, bool bush,
                                int32_t bush_blend_mode) {
  using character_sprite_detail::Cells;
  using character_sprite_detail::Zoom;
  ShellGraphics& graphics = GetShellGraphics();
  // Dereferenced without a null test: Draw must have confirmed that the entry exists and that
  // cell_ lies inside it.
  const std::vector<int32_t>& cells = *Cells(imageEntry_);
  const int32_t graph = cells[static_cast<size_t>(cell_)];
  const int32_t half_tile = TileSize() / 2;
  // Each overlay's cell of the same index, by its own size.
  const auto overlays = [&](const auto& draw) {
    for (size_t i = 0; i < overlayEntries_.size(); ++i) {
      const std::vector<int32_t>* list = Cells(overlayEntries_[i]);
      // An unset slot yields a null list here, and an overlay with fewer cells than needed is left
      // out for this draw.
      if (list == nullptr || static_cast<size_t>(cell_) >= list->size()) continue;
      draw((*list)[static_cast<size_t>(cell_)], overlayHalfWidths_[i], overlayCellWidths_[i], overlayCellHeights_[i]);
    }
  };
  if (bush && scale == 1 && zoom == 100) {
    // The split lies half a tile above the feet. With 32-pixel tiles and a 48-pixel cell, the top
    // 32 rows form the upper part and the last 16 the lower.
    const int32_t upper = cellHeight_ - half_tile;
    graphics.DrawGraphSubRect(x - halfWidth_, y - half_tile, 0, upper, cellWidth_, half_tile, graph, 1, 0, 0);
    overlays([&](int32_t g, int32_t half, int32_t w, int32_t h) {
      graphics.DrawGraphSubRect(x - half, y - half_tile, 0, h - half_tile, w, half_tile, g, 1, 0, 0);
    });
    // The lower strips were drawn with the reduced opacity Draw had set; from here the upper parts
    // use the full drawOpacity. Moving this line up would lose the translucent legs.
    graphics.SetBlendModeAndParam(bush_blend_mode, drawOpacity);
    graphics.DrawGraphSubRect(x - halfWidth_, y - drawHeight_, 0, 0, cellWidth_, upper, graph, 1, 0, 0);
    overlays([&](int32_t g, int32_t half, int32_t w, int32_t h) {
      graphics.DrawGraphSubRect(x - half, y - h, 0, 0, w, h - half_tile, g, 1, 0, 0);
    });
    return;
  }
  const int32_t w = Zoom(cellWidth_, zoom), h = Zoom(drawHeight_, zoom);
  DrawOneCell(graph, x - w / 2, y - h, cellWidth_, drawHeight_, zoom, scale);
  overlays([&](int32_t g, int32_t, int32_t ow, int32_t oh) {
    const int32_t zw = Zoom(ow, zoom), zh = Zoom(oh, zoom);
    DrawOneCell(g, x - zw / 2, y - zh, ow, oh, zoom, scale);
  });
}

void CharacterSprite::Draw() {
  using namespace character_sprite_detail;
  if (character_ == nullptr) return;
  UpdateImage();
  if (failed_) return;
  Game_Character& c = *character_;
  c.sprite = this;
  ShellGraphics& graphics = GetShellGraphics();
  if (GetPictureEffects().MaskTransitionOn()) {
    // Mask modes other than 0 and 1 leave the mask screen as it already was.
    if (c.maskMode == 0) graphics.EnableMaskScreen(0);
    if (c.maskMode == 1) graphics.EnableMaskScreen(1);
  }
  if (imageEntry_ >= 0) PickCell();

  const MapState& map = CurrentMapState();
  // The position, opacity and blend fields are set before the returns below, so they are up to
  // date even for a sprite that ends up invisible or off screen.
  screenX = c.ScreenX(true) + map.shakeOffsetX;
  screenY = c.ScreenY(true) + map.shakeOffsetY;
  baseY = c.ScreenBaseY() + map.shakeOffsetY;
  depth = c.above != 0 ? kAboveDepth : 0;

  // Runs evenly from opacityStart to opacityTarget as the remaining count falls, and is added to
  // the character's own opacity. From 0 to -100 over 10 with 5 remaining it is -50, so 255 becomes
  // 205. The max keeps a zero duration from dividing by zero.
  const int64_t timed =
      int64_t{c.opacityTarget} -
      (int64_t{c.opacityTarget} - c.opacityStart) * c.opacityRemaining / std::max(1, c.opacityDuration);
  const int32_t highest = 255 - GetShellGlobals().safe_start;
  drawOpacity =
      static_cast<int32_t>(std::clamp<int64_t>(int64_t{std::min<int32_t>(c.opacity, highest)} + timed, 0, 255));
  drawBlend = c.blend;
  if (drawOpacity <= 0) return;

  const int32_t t = TileSize();
  bool bush = false;
  if (map.mapId >= 0) {
    for (int32_t layer = 2; layer >= 0; --layer) {
      const auto bush_at = [&](int32_t x) {
        const int32_t tile = map.TileAt(x, c.gridY + 1, layer);
        return tile >= 0 && static_cast<size_t>(tile) < map.tileFlags.size() &&
               (map.tileFlags[static_cast<size_t>(tile)] & kTileBush) != 0;
      };
      // Both neighbouring squares must be bush on the same layer; one on each of two layers does
      // not count. A character that is jumping or raised is not in the bush.
      if (bush_at(c.gridX) && bush_at(c.gridX + 1)) {
        bush = c.jumpRemaining <= 0 && c.height < 1;
        break;
      }
    }
  }
  // In a bush the opacity set here is a third, for example 85 instead of 255. The shadow is drawn
  // under this setting too, as it comes before the cells.
  const int32_t d = bush ? 3 : 1;
  switch (drawBlend) {
    case 1: graphics.SetBlendModeAndParam(kBlendAdd, drawOpacity / d); break;
    case 2: graphics.SetBlendModeAndParam(3, drawOpacity / d); break;
    case 3: graphics.SetBlendModeAndParam(kBlendModeMultiplyOpacity, drawOpacity / d); break;
    default:
      if (drawOpacity == 255 && !bush) {
        graphics.SetBlendModeAndParam(kBlendNormal, 255);
      } else {
        graphics.SetBlendModeAndParam(kBlendAlpha, drawOpacity / d);
      }
      break;
  }

  const std::vector<int32_t>* cells = Cells(imageEntry_);
  // Cell 0 is refused because it is the whole sheet. This test is also what makes the unchecked
  // lookups in DrawCells valid.
  if (cells == nullptr || cell_ < 1 || static_cast<size_t>(cell_) >= cells->size()) return;

  const int32_t zoom = map.zoom;
  const int32_t scale = WindowScaleAtLeastOne();
  const int64_t cx = map.zoomCentreX, cy = map.zoomCentreY;
  // Moves the point away from or toward the zoom centre: at 200 with the centre at 160 and zoom
  // 150, it becomes 200 + 40 * 50 / 100 = 220. Zoom 100 changes nothing.
  const int32_t x = static_cast<int32_t>(screenX + (screenX - cx) * (zoom - 100) / 100);
  int32_t y = static_cast<int32_t>(screenY + (screenY - cy) * (zoom - 100) / 100);
  int32_t b = static_cast<int32_t>(baseY + (baseY - cy) * (zoom - 100) / 100);
  const int32_t w = Zoom(cellWidth_, zoom), h = Zoom(drawHeight_, zoom);
  if (x + w < -t || x - w > MapState::ScreenPixelWidth() + t || b < -4 * t || y - h > MapState::ScreenPixelHeight() + t) {
    return;
  }
  // The screen's vertical shake moves the drawn sprite once more, over the shake its screen
  // position already holds: a character sways twice as far up and down as the tiles do.
  y += map.shakeOffsetY;
  b += map.shakeOffsetY;

  const std::vector<int32_t>* shadow = Cells(shadowEntry_);
  // At least two elements means one real cell besides the whole image, which also keeps the clamp
  // below from getting an upper bound under its lower one.
  if (shadow != nullptr && shadow->size() >= 2 && map_facts::Option(kOptionShadows) == 1) {
    const int32_t k = std::clamp<int32_t>(shadowCell_, 1, static_cast<int32_t>(shadow->size()) - 1);
    const int32_t e = std::max(c.height, 0);
    const int32_t sw = Zoom(shadowHalfWidth_, zoom), sh = Zoom(shadowHeight_, zoom);
    // The shadow shrinks toward its middle as the character rises, with caps so that it never
    // turns inside out sideways. With a half width of 16, height 40 takes 10 from each side and
    // leaves 12 of 32 pixels; from height 48 on the cap of 12 leaves 8.
    const int32_t ix = std::min(e / 4, 4 * sw / 5), iy = std::min(e / 8, sw / 2);
    graphics.DrawGraphStretched((x - sw + ix) * scale, (b - sh + iy) * scale, (x + sw - ix) * scale, (b - iy) * scale,
                                (*shadow)[static_cast<size_t>(k)], 1);
  }

  const bool tint = c.flashRemaining > 0 || c.blinkPeriod > 0;
  int32_t delta[3] = {0, 0, 0};
  if (tint) {
    const int64_t f = int64_t{c.flashRemaining} * 1000 / std::max(1, c.flashDuration);
    const int64_t period = std::max(1, c.blinkPeriod);
    // Mode 0 falls to nothing as the counter reaches the period and grows again past it; mode 1
    // only falls with the counter. With a period of 20, counter 5 gives 750 in both, while counter
    // 25 gives 250 in mode 0. Other modes follow the flash.
    const int64_t blink = c.blinkMode == 0   ? std::llabs(int64_t{c.blinkCounter} - c.blinkPeriod) * 1000 / period
                          : c.blinkMode == 1 ? (int64_t{c.blinkPeriod} - c.blinkCounter) * 1000 / period
                                             : f;
    for (int k = 0; k < 3; ++k) {
      // Takes red, green and blue in turn from bits 16, 8 and 0 of the packed colour.
      const int shift = 16 - 8 * k;
      delta[k] = TintChannel((c.blinkColour >> shift) & 0xFF, static_cast<int32_t>(blink), (c.flashColour >> shift) & 0xFF,
                             static_cast<int32_t>(f));
    }
    // Brightness cannot pass 255, so this first pass can only darken: a delta of -100 gives 155,
    // while 126 stays at 255. The positive part is left for the second pass.
    graphics.SetBrightnessRGB(std::min(255, 255 + delta[0]), std::min(255, 255 + delta[1]),
                              std::min(255, 255 + delta[2]));
  }
  DrawCells(x, y, zoom, scale, bush, drawBlend + 1);
  if (tint) {
    // The second pass adds the cells on top of themselves, using only the positive deltas as
    // brightness. A delta of 126 adds that much of the image; a negative one is clamped to 0 and
    // adds nothing.
    graphics.SetBlendModeAndParam(kBlendAdd, 255);
    graphics.SetBrightnessRGB(std::clamp(delta[0], 0, 255), std::clamp(delta[1], 0, 255), std::clamp(delta[2], 0, 255));
    DrawCells(x, y, zoom, scale, false, drawBlend + 1);
  }
  const std::array<int16_t, 3>& tone = GetSystemState().tone.current;
  if (!(tone[0] > 0 && tone[1] > 0 && tone[2] > 0)) {
    // Replaces the sprite's tint with the darkening part of the screen tone, for whatever is drawn
    // next: a component of -55 gives 200, and one of 30 gives 255.
    graphics.SetBrightnessRGB(255 + std::min<int32_t>(0, tone[0]), 255 + std::min<int32_t>(0, tone[1]),
                              255 + std::min<int32_t>(0, tone[2]));
  }
}

}  // namespace engine
