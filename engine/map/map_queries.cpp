// The queries on the current map (tiles, passability, counters, tags) and the per-frame map
// work (page refresh, pending scroll, shake, zoom, the events' updates, the frame counter).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/system_values.h"
#include "engine/map/character_sprite.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/map/map_view.h"
#include "engine/map/map_state_queries.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"

namespace engine {

namespace map_query_detail {

// Brings a value into 0 to m - 1, for m above 0. The remainder of a negative value is negative in
// C++, so m is added: -1 with m 40 gives 39.
inline int64_t Mod(int64_t value, int64_t m) {
  if (value >= 0 && value < m) return value;
  const int64_t r = value % m;
  return r < 0 ? r + m : r;
}

// The quarter bit of half tile (x, y) within its tile: top-left 0x8, top-right 0x4,
// bottom-left 0x2, bottom-right 0x1 (the parity of a negative coordinate is that of its wrap).
int32_t QuarterBit(int32_t x, int32_t y) {
  const bool right = (x & 1) != 0, bottom = (y & 1) != 0;
  return bottom ? (right ? 0x1 : 0x2) : (right ? 0x4 : 0x8);
}

// The side bit of a step direction: 2 -> 0x1, 4 -> 0x2, 6 -> 0x4, 8 -> 0x8; none for others.
int32_t SideBit(int32_t d) { return (d == 2 || d == 4 || d == 6 || d == 8) ? 1 << (d / 2 - 1) : 0; }

// Saturates at the limits, where a plain cast would wrap a large sum round to the other sign.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace map_query_detail

// Takes half-tile coordinates and wraps both axes whether or not the map loops, so callers that
// care about the edges must check them first. The result -1 means no tile.
int32_t MapState::TileAt(int32_t x, int32_t y, int32_t layer) const {
  const int64_t w = Width(), h = Height();
  if (layer < 0 || layer > 2 || w <= 0 || h <= 0) return -1;
  const MapLayer& cells = mapData.layers[layer];
  // Layers not yet loaded, or not of the map's size: no tile.
  if (static_cast<int64_t>(cells.size()) != w * h) return -1;
  // Cells are stored column by column. On a 20 x 15 map the half tile (-1, 5) wraps to column 19,
  // row 2, which is cell 19 x 15 + 2 = 287.
  const int64_t cx = map_query_detail::Mod(x, w * 2) / 2, cy = map_query_detail::Mod(y, h * 2) / 2;
  const int32_t v = cells[static_cast<size_t>(cx * h + cy)];
  // An auto tile's number is its value's hundred-thousands less one, also past the 31 auto tiles
  // (such a number names a base tile's flags; every table read with a number bounds it).
  if (v < 100000) return v + 32;
  return v / 100000 - 1;
}

int32_t MapState::FlagsOf(int32_t tile) const {
  // A tile without flags counts as closed on all four sides, which IsPassable takes as blocked.
  if (tile < 0 || static_cast<size_t>(tile) >= tileFlags.size()) return kTileSideBits;
  return tileFlags[static_cast<size_t>(tile)];
}

// Searches downward from the given layer and skips number 0 as empty. A missing tile (-1) is not
// skipped, so it ends the search and the caller sees it. The layer found lets callers go on
// beneath it.
int32_t MapState::TopmostTile(int32_t x, int32_t y, int32_t layer, int32_t* found_layer) const {
  for (int32_t l = layer; l >= 0; --l) {
    const int32_t t = TileAt(x, y, l);
    if (t != 0) {
      *found_layer = l;
      return t;
    }
  }
  *found_layer = 0;
  return 0;
}

// Tests one of the two half-tile columns under a character's feet, index 0 the left and 1 the
// right; w is the step width in half tiles. The topmost tile decides, unless it looks below.
bool MapState::ColumnPasses(int32_t column, int32_t foot_row, int32_t x, int32_t y, int32_t d, int32_t w,
                            int32_t index) const {
  int32_t layer = 2;
  for (;;) {
    int32_t found = 0;
    const int32_t t = TopmostTile(column, foot_row, layer, &found);
    // A missing tile or a number past the flag table blocks the column.
    if (t < 0 || static_cast<size_t>(t) >= tileFlags.size()) return false;
    const int32_t f = tileFlags[static_cast<size_t>(t)];
    if ((f & kTileQuarterMode) != 0) {
      // In quarter mode the four low bits close quarters, not sides. A whole-tile step covers the
      // full tile, so one closed quarter is enough to block it.
      if (w == 2 && (f & kTileSideBits) != 0) return false;
      if ((f & map_query_detail::QuarterBit(column, foot_row)) != 0) return false;
    } else {
      const int32_t b = map_query_detail::SideBit(d);
      const bool x_odd = (x & 1) != 0;
      // With odd x the two columns lie in different tiles. The left column then checks the right
      // side of its tile when moving right, and the next line checks the left side of the other
      // tile when moving left.
      if (d == 6 && index == 0 && (f & 0x4) != 0 && x_odd) return false;
      if (d == 4 && index == 1 && (f & 0x2) != 0 && x_odd) return false;
      if (w == 1 && (f & b) != 0) {
        // With even x both columns lie in one tile, so testing the left one is enough.
        if ((d == 6 || d == 4) && index == 0 && !x_odd) return false;
        // An even y puts the foot row y + 1 in the lower half of its tile, where the bottom side
        // counts; an odd y puts it in the upper half, where the top side counts.
        if (d == 2 && (y & 1) == 0) return false;
        if (d == 8 && (y & 1) != 0) return false;
      }
      if (w == 2 && (f & b) != 0) return false;
      // A tile closed on all four sides blocks any direction, 0 included.
      if ((f & kTileSideBits) == kTileSideBits) return false;
    }
    if ((f & kTileLookBelow) == 0 || found == 0) return true;
    // Continues under the layer just read, not one below the starting layer, since empty layers
    // may have been skipped.
    layer = found - 1;
  }
}

// A character at (x, y) stands on the half tiles x and x + 1 of row y + 1, and both must pass.
bool MapState::CanPass(int32_t x, int32_t y, int32_t d, int32_t w) const {
  const int64_t foot = int64_t{y} + 1;
  // The limit leaves room for the second column: width 20 has half tiles 0 to 39, so x may be at
  // most 38. A looping axis needs no limit because TileAt wraps.
  if (!loopX && (x < 0 || x > int64_t{Width()} * 2 - 2)) return false;
  // The foot row is checked, not y, so y = -1 is still allowed: the feet are then on row 0.
  if (!loopY && (foot < 0 || foot > int64_t{Height()} * 2 - 1)) return false;
  const auto foot_row = static_cast<int32_t>(foot);
  return ColumnPasses(x, foot_row, x, y, d, w, 0) &&
         ColumnPasses(static_cast<int32_t>(int64_t{x} + 1), foot_row, x, y, d, w, 1);
}

// Asks about a single half tile without a direction or a character's width, so x may reach the
// last half tile here, unlike in CanPass.
bool MapState::IsPassable(int32_t x, int32_t y) const {
  if (!loopX && (x < 0 || x > int64_t{Width()} * 2 - 1)) return false;
  if (!loopY && (y < 0 || y > int64_t{Height()} * 2 - 1)) return false;
  int32_t layer = 2;
  for (;;) {
    int32_t found = 0;
    const int32_t f = FlagsOf(TopmostTile(x, y, layer, &found));
    // Tested before quarter mode, so four closed bits block in both readings and hide the layers
    // below.
    if ((f & kTileSideBits) == kTileSideBits) return false;
    // A look-below tile, and an over-character tile that is not in quarter mode, let the
    // tile of the next lower layer decide.
    bool look_below = (f & kTileLookBelow) != 0;
    if (!look_below && (f & kTileQuarterMode) != 0) return (f & map_query_detail::QuarterBit(x, y)) == 0;
    look_below = look_below || (f & kTileOverCharacters) != 0;
    // With nothing left beneath, a tile that defers to a lower layer counts as passable.
    if (!look_below || found == 0) return true;
    layer = found - 1;
  }
}

// Tells whether a counter tile lies at or around a half tile. Without a loaded map there is none.
bool MapState::IsCounterAt(int32_t x, int32_t y) const {
  if (mapId == -1) return false;
  auto counter = [this](int32_t t) {
    return t >= 0 && static_cast<size_t>(t) < tileFlags.size() && (tileFlags[static_cast<size_t>(t)] & kTileCounter) != 0;
  };
  // A half tile past the edge of an axis that does not loop is no place on the map: it has no
  // tile, so the tile on the opposite edge (where the lookup would wrap to) never counts.
  const int64_t w2 = int64_t{Width()} * 2, h2 = int64_t{Height()} * 2;
  auto on_map = [&](int64_t px, int64_t py) {
    return (loopX || (px >= 0 && px < w2)) && (loopY || (py >= 0 && py < h2));
  };
  // When option 8 is set, the one place is enough and a counter on any layer counts.
  if (map_facts::Option(8) != 0) {
    if (!on_map(x, y)) return false;
    for (int32_t layer = 2; layer >= 0; --layer) {
      if (counter(TileAt(x, y, layer))) return true;
    }
    return false;
  }
  // With half-tile steps a counter may be reached off-centre, so the place, its left and right
  // neighbours and the three below them are looked at.
  const int64_t places[6][2] = {{x, y}, {int64_t{x} - 1, y}, {int64_t{x} + 1, y},
                                {x, int64_t{y} + 1}, {int64_t{x} - 1, int64_t{y} + 1}, {int64_t{x} + 1, int64_t{y} + 1}};
  for (int32_t layer = 2; layer >= 0; --layer) {
    // A layer counts when one of the places on the map holds a counter and none of them lacks a
    // tile. Places past an edge are left out of both tests.
    bool all = true, any = false;
    for (const auto& place : places) {
      if (!on_map(place[0], place[1])) continue;
      const int32_t t = TileAt(static_cast<int32_t>(place[0]), static_cast<int32_t>(place[1]), layer);
      if (t == -1) all = false;
      if (counter(t)) any = true;
    }
    if (all && any) return true;
  }
  return false;
}

int32_t MapState::TileTagAt(int32_t x, int32_t y) const {
  if (mapId == -1) return 0;
  auto tag = [this](int32_t t) -> int32_t {
    return t >= 0 && static_cast<size_t>(t) < tileTags.size() ? tileTags[static_cast<size_t>(t)] : 0;
  };
  const auto foot = static_cast<int32_t>(int64_t{y} + 1);
  for (int32_t layer = 2; layer >= 0; --layer) {
    const int32_t a = tag(TileAt(x, foot, layer)), b = tag(TileAt(static_cast<int32_t>(int64_t{x} + 1), foot, layer));
    // The highest layer with a tag under either foot decides, and the larger of its two tags wins:
    // tags 3 and 7 give 7, even if a lower layer holds 9.
    if (a != 0 || b != 0) return std::max(a, b);
  }
  return 0;
}

// Applies the page rule to all events and brings the parallel common events up to date. The
// request is cleared even when no map is loaded.
void MapState::RefreshEventPages() {
  if (mapId >= 0) {
    for (const auto& event : events) event->Refresh();
    for (ParallelCommonEvent& entry : parallelCommonEvents) UpdateParallelCommonEvent(entry);
  }
  refreshRequest = 0;
}

// Sets up a scroll that UpdateFrame carries out over the next frames. The step is shared between
// the axes in proportion to their distances, so a diagonal scroll runs in a nearly straight line.
void MapState::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
  using map_query_detail::ClampToInt32;
  // Direction codes follow the number pad. A zero distance gets code 4 or 8, which does no harm
  // because StepScroll stops at an empty remainder.
  scrollDirX = dx > 0 ? 6 : 4;
  scrollDirY = dy > 0 ? 2 : 8;
  const int64_t ax = std::llabs(int64_t{dx}), ay = std::llabs(int64_t{dy});
  scrollRemainX = ClampToInt32(ax);
  scrollRemainY = ClampToInt32(ay);
  // Leaves before the division below, whose distance would be 0.
  if (ax == 0 && ay == 0) {
    scrollStepX = scrollStepY = 1;
    return;
  }
  const double dist = std::sqrt(static_cast<double>(ax) * ax + static_cast<double>(ay) * ay);
  const int32_t t = TileSize();
  auto value = [&](int64_t r) -> double {
    // Speed 8 grows with the distance itself, so a scroll along one axis is over in a single
    // frame. The cap on r keeps the value within 2000000000.
    if (speed == 8) return 2.0 * t * std::min<double>(static_cast<double>(r), 2000000000 / (2 * t));
    if (speed <= 7) return std::trunc(std::pow(2.0, speed + 1));
    return std::trunc(std::pow(2.0, std::min(speed, 62)));
  };
  auto step = [&](int64_t r) {
    // Speed 3 has value 16; with dx 300 and dy 400 the distance is 500, and the steps 9.6 and 12.8
    // are cut to 9 and 12.
    const double s = value(r) * static_cast<double>(r) / dist;
    // The minimum of 1 lets a very short axis or a very low speed still use up its remainder.
    return std::max<int32_t>(1, s >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(s));
  };
  scrollStepX = step(ax);
  scrollStepY = step(ay);
}

namespace map_query_detail {

// Frames, value and sign refer to the map state's own fields, so StepShake changes them in place;
// power and speed are copies.
struct ShakeAxis {
  int32_t& frames;
  int32_t& value;
  int32_t& sign;
  int32_t power;
  int32_t speed;
};

// One axis of the shake. The step (speed x power x 64 reaches 2^36) is taken in 64 bits.
void StepShake(ShakeAxis axis, int32_t frame_step) {
  // An axis rests once its frames are used up and its value is back at 0.
  if (axis.frames <= 0 && axis.value == 0) return;
  // Speed 5, power 4 and sign 1 with a frame step of 1 give 5 x 4 x 64 / 10 = 128.
  const int64_t delta = (int64_t{axis.speed} * axis.power * axis.sign * 64 / frame_step) / 10;
  // While frames remain the value swings freely through 0. From the last frame on it continues
  // until the next step would reach or cross 0, and then stops there: 100 with a step of -128
  // becomes 0 instead of jumping to -28.
  if (axis.frames > 1 || int64_t{axis.value} * (axis.value + delta) > 0) {
    axis.value = ClampToInt32(axis.value + delta);
  } else {
    axis.value = 0;
  }
  // Only the sign turns here, so the value may pass the limit by part of a step before it comes
  // back. Power 4 turns it beyond 512.
  if (axis.value > int64_t{axis.power} * 128) axis.sign = -1;
  if (axis.value < -int64_t{axis.power} * 128) axis.sign = 1;
  // Counts of 100000 and up are not lowered, so such a shake goes on until the field is set anew.
  if (axis.frames >= 1 && axis.frames <= 99999) --axis.frames;
}

}  // namespace map_query_detail

void MapState::UpdateShake() {
  const int32_t s = FrameStepAtLeastOne();
  map_query_detail::StepShake({shakeFramesX, shakeValueX, shakeSignX, shakePowerX, shakeSpeedX}, s);
  map_query_detail::StepShake({shakeFramesY, shakeValueY, shakeSignY, shakePowerY, shakeSpeedY}, s);
}

namespace map_query_detail {

// One axis of the pending scroll: forward (right or down) or back (left or up).
void StepScroll(int32_t& scroll, int32_t& remain, int32_t step_size, int32_t dir, int32_t forward, int32_t back,
                bool loops, int64_t span, int64_t screen) {
  if (remain <= 0) return;
  // The last step is cut to what remains, so the scroll does not overshoot.
  const int64_t step = std::clamp<int64_t>(step_size, -int64_t{remain}, remain);
  if (dir == forward) {
    // Scroll is in quarter pixels, hence the 4: a 640 pixel map on a 320 pixel screen stops at
    // 1280. The outer maximum holds a map smaller than the screen at 0.
    scroll = loops ? ClampToInt32(scroll + step) : ClampToInt32(std::max<int64_t>(0, std::min(scroll + step, (span - screen) * 4)));
  } else if (dir == back) {
    if (!loops) {
      scroll = ClampToInt32(std::max<int64_t>(0, scroll - step));
    } else if (span > 0) {
      // A whole map length is added before the remainder is taken, so crossing the seam gives no
      // negative value: 640 pixels make 2560, and scroll 8 less step 16 becomes 2552.
      scroll = ClampToInt32((span * 4 - step + scroll) % (span * 4));
    }
  }
  // The remainder falls even while an edge holds the view still, so a scroll against the edge also
  // comes to its end.
  remain = ClampToInt32(std::max<int64_t>(0, int64_t{remain} - step_size));
}

}  // namespace map_query_detail

// Runs one frame of the map. The requested page refresh comes first, so that the events' updates
// at the end work on their new pages; scroll, shake and zoom are settled in between.
void MapState::UpdateFrame() {
  GetEventRunState().step_counter = 0;
  if (refreshRequest) RefreshEventPages();
  const int64_t t = TileSize();
  map_query_detail::StepScroll(scrollX, scrollRemainX, scrollStepX, scrollDirX, 6, 4, loopX != 0, Width() * t,
                               ScreenPixelWidth());
  map_query_detail::StepScroll(scrollY, scrollRemainY, scrollStepY, scrollDirY, 2, 8, loopY != 0, Height() * t,
                               ScreenPixelHeight());
  UpdateShake();
  // The option is read as a signed byte, so 255 counts as -1 and turns the offset round.
  const int64_t g = static_cast<int8_t>(map_facts::Option(0));
  shakeOffsetX = static_cast<int32_t>(g * shakeValueX / 2048);
  shakeOffsetY = static_cast<int32_t>(g * shakeValueY / 2048);
  if (zoomRemaining > 0) {
    --zoomRemaining;
    // The target becomes the starting value for the next zoom change.
    if (zoomRemaining == 0) zoomStart = zoomTarget;
    // A change with frames left but no duration counts as finished.
    const int64_t duration = zoomDuration, left = zoomDuration == 0 ? 0 : zoomRemaining;
    const int64_t d = duration == 0 ? 1 : duration;
    zoomCentreX = static_cast<int32_t>(zoomTargetX - (int64_t{zoomTargetX} - zoomStartX) * left / d);
    zoomCentreY = static_cast<int32_t>(zoomTargetY - (int64_t{zoomTargetY} - zoomStartY) * left / d);
    // Interpolates from the target backwards, so the last frame lands on it exactly. From 100 to
    // 200 in 10 frames, the first frame has 9 left and gives 200 - 100 x 9 / 10 = 110.
    zoom = static_cast<int32_t>(zoomTarget - (int64_t{zoomTarget} - zoomStart) * left / d);
  } else {
    zoomCentreX = zoomTargetX;
    zoomCentreY = zoomTargetY;
    zoom = zoomTarget;
  }
  // Goes by index and reads the size anew each time, so no iterator into the list is held while an
  // event's update runs commands.
  for (size_t i = 0; i < events.size(); ++i) events[i]->Update();
  frameCounter = (frameCounter + 1) % 2400000;
}

// The map side of event execution.

VariableCharacter* MapVariableWorld::PartyMember(int32_t k) {
  // Slot 0 is the player; without one the whole party counts as absent, even where other slots are
  // filled.
  const MapState& state = map();
  if (state.party[0] == nullptr) return nullptr;
  if (k < 0 || static_cast<size_t>(k) >= state.party.size()) return nullptr;
  return state.party[static_cast<size_t>(k)];
}

int32_t MapVariableWorld::FollowerCount() {
  const MapState& state = map();
  if (state.party[0] == nullptr) return 0;
  int32_t count = 0;
  // Counts the filled slots, so an empty one in the middle does not end the count.
  for (size_t k = 1; k < state.party.size(); ++k) count += state.party[k] != nullptr ? 1 : 0;
  return count;
}

void MapVariableWorld::StoreShadowNumber(int32_t k, int32_t value) {
  // The player's is system value 36, follower k's system value 86 + k.
  if (k == 0) {
    // Numbers outside 0 to 5 store nothing.
    engine::SetSystemValue(36, value);
  } else if (k >= 1 && k <= 5) {
    engine::SetSystemValue(86 + k, value);
  }
}

// Only raises the switch; no sprite is reloaded in this call.
void MapVariableWorld::ReloadAllSprites() { SpriteReloadSwitch() = true; }

int32_t MapVariableWorld::GetSystemValue(int32_t n) { return engine::GetSystemValue(n); }

void MapVariableWorld::SetSystemValue(int32_t n, int32_t value) { engine::SetSystemValue(n, value); }

std::string MapVariableWorld::GetSystemString(int32_t n) { return engine::GetSystemString(n); }

void MapVariableWorld::SetSystemString(int32_t n, std::string_view text) { engine::SetSystemString(n, text); }

std::vector<int32_t> MapEventWorld::EventIds() {
  std::vector<int32_t> ids;
  ids.reserve(map().events.size());
  for (const auto& event : map().events) ids.push_back(event->id);
  return ids;
}

int32_t MapEventWorld::PageCount(int32_t id) {
  const Game_Event* event = map().FindEvent(id);
  return event != nullptr ? static_cast<int32_t>(event->record.pages.size()) : 0;
}

int32_t MapEventWorld::CurrentPage(int32_t id) {
  const Game_Event* event = map().FindEvent(id);
  // The result -1 covers both an absent event and one with no current page.
  return event != nullptr ? event->currentPage : -1;
}

int32_t MapEventWorld::PageTrigger(int32_t id) {
  const Game_Event* event = map().FindEvent(id);
  return event != nullptr ? event->trigger : 0;
}

const std::vector<EventCommand>* MapEventWorld::PageCommands(int32_t id, int32_t page) {
  const Game_Event* event = map().FindEvent(id);
  if (event == nullptr || page < 0 || static_cast<size_t>(page) >= event->record.pages.size()) return nullptr;
  // Points into the event's record, not its working copy of the list, so a page change leaves the
  // pointer valid; it must not outlive the event.
  return &event->record.pages[static_cast<size_t>(page)].commands;
}

bool MapEventWorld::StartRequested(int32_t id) {
  const Game_Event* event = map().FindEvent(id);
  return event != nullptr && event->startRequest != 0;
}

void MapEventWorld::SetStartRequest(int32_t id, bool requested) {
  // Sets the request directly, without RequestStart's tests for an empty list or an erase fade.
  if (Game_Event* event = map().FindEvent(id)) event->startRequest = requested ? 1 : 0;
}

bool MapEventWorld::BeingErased(int32_t id) {
  const Game_Event* event = map().FindEvent(id);
  // Stays true after the fade, because Refresh does not reset the duration when it finds no page.
  return event != nullptr && event->eraseDuration != -1;
}

void MapEventWorld::LockFacingPlayer(int32_t id) {
  Game_Event* event = map().FindEvent(id);
  // A second lock is ignored; it would save the turned direction over the original one.
  if (event == nullptr || event->locked) return;
  event->savedDirection = event->direction;
  event->TurnTowardPlayer();
  event->locked = 1;
}

void MapEventWorld::ReleaseLock(int32_t id) {
  Game_Event* event = map().FindEvent(id);
  if (event == nullptr) return;
  event->locked = 0;
  // Refresh sets savedDirection to 0 when a page brings a new direction, so that direction is kept
  // here.
  if (!event->fixedDirection && event->savedDirection != 0) event->direction = static_cast<int16_t>(event->savedDirection);
}

void MapEventWorld::StartEraseFade(int32_t id, int32_t frames) {
  Game_Event* event = map().FindEvent(id);
  if (event == nullptr) return;
  // Update counts the remainder down against the duration and fades from the opacity kept here.
  // The duration -1 is the mark for no fade.
  event->eraseRemaining = event->eraseDuration = frames;
  event->eraseStartOpacity = event->opacity;
  // Without a fade the event is gone from this frame's drawing on.
  if (frames == 0) event->opacity = 0;
}

MapScroll MapEventWorld::Scroll() {
  if (map().mapId < 0) return MapScroll{};
  return MapScroll{map().scrollX, map().scrollY, map().Width(), map().Height(), map().loopX != 0, map().loopY != 0};
}

// Limited to the 32-bit range but not to the map's edges.
void MapEventWorld::SetScroll(bool horizontal, int64_t quarter_pixels) {
  (horizontal ? map().scrollX : map().scrollY) = map_query_detail::ClampToInt32(quarter_pixels);
}

Game_Character* MapEventWorld::Character(int32_t id) {
  // Ids from 0 up are map events, negative ones party members.
  if (id >= 0) return map().FindEvent(id);
  return map().PartyCharacter(id);
}

bool MapEventWorld::CharacterMoving(int32_t character) {
  Game_Character* c = Character(character);
  return c != nullptr && c->IsMoving();
}

bool MapEventWorld::AnyCharacterMoving() {
  for (const auto& event : map().events) {
    if (event->IsMoving()) return true;
  }
  for (Game_Character* member : map().party) {
    // Empty party slots are null and have to be skipped.
    if (member != nullptr && member->IsMoving()) return true;
  }
  return false;
}

}  // namespace engine

namespace engine {

Game_Character* MapStateQueries::Character(int32_t id) {
  if (id >= 0) return map().FindEvent(id);
  return map().PartyCharacter(id);
}

int32_t MapStateQueries::ScreenX(int32_t character, bool looping) {
  const Game_Character* c = Character(character);
  return c != nullptr ? c->ScreenX(looping) : 0;
}

int32_t MapStateQueries::ScreenY(int32_t character, bool looping) {
  const Game_Character* c = Character(character);
  return c != nullptr ? c->ScreenY(looping) : 0;
}

int32_t MapStateQueries::PixelX(int32_t character) {
  const Game_Character* c = Character(character);
  // Returned in the stored unit, 4 x TileSize to a tile: at tile size 16 a character resting at
  // gridX 3 gives 96.
  return c != nullptr ? c->posX : 0;
}

int32_t MapStateQueries::PixelY(int32_t character) {
  const Game_Character* c = Character(character);
  return c != nullptr ? c->posY : 0;
}

namespace map_queries_detail {

// Moved in any of its last three frames.
bool MovedLately(const Game_Character& c) { return c.moving != 0 || c.movingBefore != 0 || c.movingEarlier != 0; }

// The sheet forms of Game_Character::sheetForm.
constexpr int32_t kSheetPlain = 0;
// Pattern 0 is the standing image, and the walking patterns follow from 1.
constexpr int32_t kSheetStanding = 1;
// The standing patterns come first, and the moving ones follow after SheetPatterns() of them.
constexpr int32_t kSheetAnimated = 2;

}  // namespace map_queries_detail

bool MapStateQueries::MovingForQuery(int32_t character) {
  Game_Character* c = Character(character);
  if (c == nullptr) return false;
  // The player counts as moving while it moved in any of its last three frames.
  return character == -2 ? map_queries_detail::MovedLately(*c) : c->IsMoving();
}

int32_t MapStateQueries::DisplayPattern(int32_t character) {
  using namespace map_queries_detail;
  const Game_Character* c = Character(character);
  if (c == nullptr) return 0;
  switch (c->sheetForm) {
    case kSheetPlain: return c->pattern;
    case kSheetStanding: return MovedLately(*c) ? c->pattern + 1 : 0;
    // With 3 sheet patterns, pattern 1 shows as 1 while standing and as 4 while moving.
    case kSheetAnimated: return MovedLately(*c) ? c->pattern + SheetPatterns() : c->pattern;
    default: return 0;
  }
}

bool MapStateQueries::Sprite(int32_t character, int32_t* cells_per_row, int32_t* cell) {
  const MapView* view = ActiveMapView();
  const Game_Character* c = Character(character);
  const CharacterSprite* sprite = view != nullptr && c != nullptr ? view->SpriteOf(c) : nullptr;
  // On failure the two outputs are left untouched.
  if (sprite == nullptr) return false;
  *cells_per_row = sprite->columns();
  *cell = sprite->cell();
  return true;
}

int32_t MapStateQueries::PendingTransferMap() {
  const SceneState& scene = GetSceneState();
  // The first entry tells whether a transfer is waiting and the second names its map; -1 means
  // none is waiting.
  return scene.transfer_request[0] != 0 ? scene.transfer_request[1] : -1;
}

int32_t MapStateQueries::TagOf(int32_t tile) {
  const std::vector<uint8_t>& tags = map().tileTags;
  return tile >= 0 && static_cast<size_t>(tile) < tags.size() ? tags[static_cast<size_t>(tile)] : 0;
}

int32_t MapStateQueries::FlagsOf(int32_t tile) {
  const std::vector<int32_t>& flags = map().tileFlags;
  // An unknown tile gives -1 here, not the closed sides MapState::FlagsOf returns. All bits of -1
  // are set, so callers must check for it before masking.
  return tile >= 0 && static_cast<size_t>(tile) < flags.size() ? flags[static_cast<size_t>(tile)] : -1;
}

bool MapStateQueries::MapEventIdByName(const std::string& name, int32_t* id) {
  const auto found = map().eventNameIndex.find(name);
  if (found == map().eventNameIndex.end()) return false;
  *id = found->second;
  return true;
}

bool MapStateQueries::MapEventNameById(int32_t id, std::string* name) {
  bool found = false;
  for (const MapEventData& record : map().mapData.events) {
    // The search does not stop at a match, so the last of several records with the same id gives
    // the name.
    if (record.id != id) continue;
    *name = record.name;
    found = true;
  }
  return found;
}

bool MapStateQueries::TileSetFileName(int32_t slot, std::string* name) {
  const std::vector<std::string>& files = map().tileSet.file_names;
  // Slots run from 0 to 31, and a tile set may list fewer files than that.
  if (slot < 0 || slot > 31 || static_cast<size_t>(slot) >= files.size()) return false;
  *name = files[static_cast<size_t>(slot)];
  return true;
}

bool MapStateQueries::MapEventGraphicByIndex(int32_t index, std::string* text) {
  const auto& events = map().events;
  // The index is a position in the event list, not an event id.
  if (index < 0 || static_cast<size_t>(index) >= events.size() || !events[static_cast<size_t>(index)]) return false;
  const Game_Event& event = *events[static_cast<size_t>(index)];
  if (event.tileGraphic != -1) {
    *text = "<TILE>" + std::to_string(int64_t{event.tileGraphic} + 32);
    return true;
  }
  *text = event.graphicFile;
  // The overlay files follow the main graphic, one to a line.
  for (const std::string& overlay : event.overlayFiles) *text += "\n" + overlay;
  return true;
}

bool MapStateQueries::FreeOfBlockingEvents(int32_t x, int32_t y, bool half) {
  // The step rules read the bound map: a state given at construction is bound meanwhile.
  MapState* before = map_ != nullptr ? BindMapState(map_) : nullptr;
  // The rule works in half tiles, so whole-tile coordinates are doubled first: tile 5 becomes half
  // tile 10.
  const bool free = half ? IsFreeOfBlockingEvents(x, y)
                         : IsFreeOfBlockingEvents(static_cast<int32_t>(int64_t{x} * 2), static_cast<int32_t>(int64_t{y} * 2));
  // The earlier binding must come back before returning, or later map calls would work on this
  // state.
  if (map_ != nullptr) BindMapState(before);
  return free;
}

}  // namespace engine
