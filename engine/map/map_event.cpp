/*
 * Turns an event's record into a character on the map and keeps it in step with the game state.
 * Refresh takes the page PickPage chooses and copies its settings, route, trigger and list into
 * the event; the constructor ends with it, and Update calls it once an erase fade has run out.
 * Update drives one frame, from the fade and the motion to the start tests and the parallel
 * interpreter. A start is requested through startRequest and not run on the spot. Steps taken
 * through the touch wrappers set touchSteps_, which makes BeforeStep test for the player before
 * the character moves.
 */
#include "engine/map/map_event.h"

#include "engine/data/common_event.h"
#include "engine/events/event_interpreter.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/map/map_switches.h"
#include "engine/shell/game_random.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace map_event_detail {

// Option-4 flag bits of a page's route.
constexpr uint8_t kStepAnim = 0x01, kWalkAnim = 0x02, kFixedDirection = 0x04, kPassThrough = 0x08,
                  kAbove = 0x10, kTall = 0x20, kStartHalfUp = 0x40, kStartHalfLeft = 0x80;

using map_switches::EventListRunning;

// A list holding nothing but its end counts as empty.
bool ListEmpty(const std::vector<EventCommand>& list) {
  return list.empty() || (list.size() == 1 && list[0].code() == kEndOfList);
}

}  // namespace map_event_detail

Game_Event::Game_Event(int32_t map_id, const MapEventData& source) : homeMapId(map_id), record(source) {
  using namespace map_event_detail;
  // PickPage reads both id and erased, so they are set before it is asked for the starting page.
  id = record.id;
  erased = 0;
  startRequest = 0;
  passThrough = 1;
  PlaceAt(record.x, record.y, 0);
  int32_t start_page = PickPage();
  // With no page's conditions met, the first page still decides the half-tile shift; Refresh then
  // finds no page and leaves the event without one.
  if (start_page < 0 && !record.pages.empty()) start_page = 0;
  if (start_page >= 0) {
    const uint8_t flags = record.pages[static_cast<size_t>(start_page)].move_route.options[4];
    const int32_t t2 = TileSize() * 2;
    if ((flags & kStartHalfUp) != 0) {
      gridY = static_cast<int32_t>(int64_t{record.y} * 2 - 1);
      // Positions count 2 x TileSize units to a half tile. Record y 5 at tile size 16 gives gridY
      // 9 and posY 288, half a tile above the unshifted 10 and 320.
      posY = gridY * t2;
    }
    if ((flags & kStartHalfLeft) != 0) {
      gridX = static_cast<int32_t>(int64_t{record.x} * 2 - 1);
      posX = gridX * t2;
    }
  }
  Refresh();
}

int32_t Game_Event::PickPage() const {
  if (erased) return -1;
  for (int32_t n = static_cast<int32_t>(record.pages.size()) - 1; n >= 0; --n) {
    if (record.pages[static_cast<size_t>(n)].ConditionsHold(id)) return n;
  }
  return -1;
}

void Game_Event::RequestStart() {
  // A page without commands and an event in its erase fade (eraseDuration other than -1) refuse
  // the request.
  if (!map_event_detail::ListEmpty(commands) && eraseDuration == -1) startRequest = 1;
}

bool Game_Event::IsSeeThrough() {
  if (ShowsGraphic() && !passThrough) return false;
  // Direction 0 has no side bit, so only quarter bits and fully closed tiles count. The width is 1
  // for half-tile steps and 2 when option 8 is 1.
  return CurrentMapState().CanPass(gridX, gridY, 0, map_facts::Option(8) + 1);
}

void Game_Event::Refresh() {
  using namespace map_event_detail;
  const int32_t n = PickPage();
  // An unchanged page returns early, so route progress, the parallel interpreter and a pending
  // start survive repeated refreshes.
  if (n == currentPage) return;
  if (n == -1) {
    currentPage = -1;
    startRequest = 0;
    tileGraphic = -1;
    SetGraphicFile(std::string_view());
    SetTextSlot(std::string_view(), 1);
    passThrough = 1;
    moveType = 0;
    trigger = 0;
    commands.clear();
    interpreters.clear();
    return;
  }
  page = record.pages[static_cast<size_t>(n)];
  currentPage = n;
  startRequest = 0;
  tileGraphic = page.graphic_tile;
  const uint8_t* options = page.move_route.options;
  const uint8_t flags = options[4];
  // While restoringPages is set, the graphic, animation, opacity and movement settings keep their
  // present values; the rest of the page is still taken over.
  if (!CurrentMapState().restoringPages) {
    SetGraphicFile(page.graphic_file);
    walkAnim = (flags & kWalkAnim) != 0;
    stepAnim = (flags & kStepAnim) != 0;
    opacity = page.opacity;
    blend = page.blend;
    moveType = options[0];
    moveSpeed = options[2];
    moveFrequency = options[3];
    animSpeed = options[1];
  }
  // Compared with the direction last taken from a page, not the one faced now: an event that has
  // turned keeps its facing when the new page names the same direction. Clearing savedDirection
  // stops ReleaseLock from bringing back the old facing.
  if (baseDirection != page.direction) {
    direction = baseDirection = page.direction;
    savedDirection = 0;
  }
  if (basePattern != page.pattern) pattern = basePattern = page.pattern;
  // A temporary route goes on undisturbed; the new page's route waits in savedRoute, to begin at
  // its first command.
  if (!routeTemporary) {
    route = page.move_route;
    routeIndex = 0;
  } else {
    savedRoute = page.move_route;
    savedRouteIndex = 0;
  }
  // Must come before the start requests below, since RequestStart refuses while eraseDuration is
  // not -1.
  eraseRemaining = eraseDuration = -1;
  tallCollision = (flags & kTall) != 0;
  fixedDirection = (flags & kFixedDirection) != 0;
  passThrough = (flags & kPassThrough) != 0;
  above = (flags & kAbove) != 0;
  trigger = page.trigger;
  commands = page.commands;
  pageExtras = page.extra_bytes;
  stepWidth = map_facts::WholeTileSteps() ? 2 : 1;
  interpreters.clear();
  // The interpreter is only made and cleared here; Update starts the page's list on it.
  if (trigger == 2) {
    InterpreterHandle interpreter = GetRecordNeighbours().MakeParallelInterpreter();
    if (interpreter != nullptr) {
      interpreter->Clear();
      interpreters.push_back(std::move(interpreter));
    }
  }
  // A player already standing in the area starts the new page at once. This needs the passThrough,
  // tallCollision, trigger and commands assigned above.
  if (trigger == 4 && !EventListRunning() && PlayerInOverlapArea() && IsSeeThrough()) RequestStart();
  if (trigger == 1) RequestStart();
}

}  // namespace engine

namespace engine {

namespace map_event_detail {

// value / m rounded toward minus infinity (m > 0).
int64_t FloorDiv(int64_t value, int64_t m) { return value >= 0 ? value / m : -((-value + m - 1) / m); }

}  // namespace map_event_detail

bool Game_Event::PlayerInOverlapArea() const {
  // An event in mid-jump starts by no path, this one included.
  if (jumpRemaining >= 1) return false;
  const Game_Character* player = CurrentMapState().party[0];
  if (player == nullptr) return false;
  const int64_t rx = WidenX(), ry = WidenY();
  const int64_t pt = player->tallCollision ? 1 : 0;
  const int64_t below = tallCollision ? 0 : pt;
  const int64_t px = player->gridX, py = player->gridY;
  // Characters are two half tiles wide, so a difference of one in x still overlaps: an event at
  // gridX 10 with no widening accepts 9 to 11, with widening 2 it accepts 7 to 13. In y a tall
  // player adds a row above, and a row below unless the event is tall too.
  return gridY - ry - pt <= py && py <= gridY + ry + below && gridX - rx - 1 <= px && px <= gridX + rx + 1;
}

void Game_Event::CheckOverlapStart() {
  if (trigger == 4 && !map_event_detail::EventListRunning() && PlayerInOverlapArea() && IsSeeThrough()) {
    RequestStart();
  }
  // Auto-run asks again each frame, whether or not a list is running.
  if (trigger == 1) RequestStart();
}

// Here (x, y) is the place being moved toward, not the event's own. The event must not be
// see-through, the opposite of the overlap start, so the same state cannot satisfy both tests.
void Game_Event::TouchPlayerAt(int32_t x, int32_t y) {
  if (map_event_detail::EventListRunning()) return;
  MapState& map = CurrentMapState();
  const Game_Event* entry = map.FindEvent(id);
  const Game_Character* player = map.party[0];
  if (entry == nullptr || player == nullptr || trigger != 4) return;
  const int64_t rx = entry->WidenX(), ry = entry->WidenY();
  const int64_t pt = player->tallCollision ? 1 : 0;
  const int64_t px = player->gridX, py = player->gridY;
  const bool inside = y - ry - pt <= py && py - pt <= y + ry && x - rx - 1 <= px && px <= x + rx + 1;
  if (inside && jumpRemaining < 1 && !IsSeeThrough()) RequestStart();
}

Game_Character::KnownStep Game_Event::BeforeStep(int32_t d) {
  if (!touchSteps_) return KnownStep::kUntested;
  // Touching the player changes nothing the step test reads, so its result stands for the step.
  const bool free = CanStep(gridX, gridY, d);
  const KnownStep known = free ? KnownStep::kFree : KnownStep::kBlocked;
  // A free step needs the player test only when the start area is widened; a blocked step is
  // tested in either case, as the player may be what blocks it.
  if (free && WidenX() == 0 && WidenY() == 0) return known;
  const int64_t w = stepWidth;
  int64_t x = gridX, y = gridY;
  // Directions follow the number pad, and diagonals change both axes: with stepWidth 2, direction
  // 9 from (10, 10) tests (12, 8).
  if (d == 3 || d == 6 || d == 9) x += w;
  if (d == 1 || d == 4 || d == 7) x -= w;
  if (d == 1 || d == 2 || d == 3) y += w;
  if (d == 7 || d == 8 || d == 9) y -= w;
  TouchPlayerAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
  return known;
}

namespace map_event_detail {

// Runs one of the character's plain steps with the touch test switched on.
class TouchScope {
 public:
  explicit TouchScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  // Puts back the earlier value instead of false, so a touch step begun inside another leaves the
  // outer one switched on.
  ~TouchScope() { flag_ = before_; }
  TouchScope(const TouchScope&) = delete;
  TouchScope& operator=(const TouchScope&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace map_event_detail

void Game_Event::TouchStepDown(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepDown(turn); }
void Game_Event::TouchStepLeft(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepLeft(turn); }
void Game_Event::TouchStepRight(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepRight(turn); }
void Game_Event::TouchStepUp(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepUp(turn); }
void Game_Event::TouchStepDownLeft(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepDownLeft(turn); }
void Game_Event::TouchStepDownRight(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepDownRight(turn); }
void Game_Event::TouchStepUpLeft(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepUpLeft(turn); }
void Game_Event::TouchStepUpRight(bool turn) { map_event_detail::TouchScope s(touchSteps_); StepUpRight(turn); }
void Game_Event::TouchStepRandom() { map_event_detail::TouchScope s(touchSteps_); StepRandom(); }
void Game_Event::TouchStepTowardPlayer() { map_event_detail::TouchScope s(touchSteps_); StepTowardPlayer(); }

void Game_Event::TouchStepForward() {
  map_event_detail::TouchScope s(touchSteps_);
  StepInDirection(direction, false);
}

namespace map_event_detail {

// The shortest distance from a to b on an axis of span half tiles (looping or not).
int64_t AxisDistance(int64_t a, int64_t b, int64_t span, bool loops) {
  int64_t d = b - a;
  if (!loops || span <= 0) return d < 0 ? -d : d;
  // The shorter way round may cross the seam: from 1 to 38 on a span of 40 the difference is 37,
  // so the result is 3.
  d %= span;
  if (d < 0) d += span;
  return d < span - d ? d : span - d;
}

}  // namespace map_event_detail

void Game_Event::Update() {
  using namespace map_event_detail;
  const int32_t f = FrameStepAtLeastOne();
  if (eraseDuration != -1 && !erased) {
    // The finished fade is noticed on the frame after the remainder falls below 1; setting erased
    // makes PickPage return -1, so Refresh drops the page.
    if (eraseRemaining < 1) {
      erased = 1;
      Refresh();
    }
    eraseRemaining -= f;
    const int64_t duration = eraseDuration == 0 ? 1 : eraseDuration;
    // The remainder is lowered first: start opacity 255 over 10 frames with a frame step of 1
    // gives 229 on the first frame. Duration 0 divides by 1.
    opacity = static_cast<int16_t>(int64_t{eraseStartOpacity} * eraseRemaining / duration);
  }
  UpdateMotion();
  MapState& map = CurrentMapState();
  if ((map_switches::CharactersMoveDuringEvents() || !EventListRunning()) && stopTimer > MoveFrequencyWait(moveFrequency)) {
    if (moveType == 1) {
      StepMoveRoute();
    } else if (moveType == 2) {
      const uint32_t r = GameRandom(kGameRandomNext) % 6u;
      if (r <= 3) {
        TouchStepRandom();
      } else if (r == 4) {
        TouchStepForward();
      } else {
        // One value in six rests: the event waits through its whole frequency delay again.
        stopTimer = 0;
      }
    } else if (moveType == 3) {
      const Game_Character* player = map.party[0];
      // Distances are in half tiles, x and y added together. Without a player the value 20 fails
      // the test below, so the event wanders at random.
      const int64_t near = player == nullptr
                               ? 20
                               : AxisDistance(gridX, player->gridX, int64_t{map.Width()} * 2, map.loopX != 0) +
                                     AxisDistance(gridY, player->gridY, int64_t{map.Height()} * 2, map.loopY != 0);
      if (near < 20) {
        const uint32_t r = GameRandom(kGameRandomNext) % 6u;
        if (r <= 3) {
          TouchStepTowardPlayer();
        } else if (r == 4) {
          TouchStepRandom();
        } else {
          TouchStepForward();
        }
      } else {
        TouchStepRandom();
      }
    }
  }
  if (pixelRequestX != 0 && pixelRequestY != 0) {
    // Moving left with a positive shiftX tests gridX itself: gridX 10 gives 10, but 9 without the
    // shift.
    const int32_t x = pixelRequestX > 0 ? gridX + 1 : gridX - 1 + (shiftX > 0 ? 1 : 0);
    const int32_t y = pixelRequestY > 0 ? gridY + 1 : gridY - 1 + (shiftY > 0 ? 1 : 0);
    TouchPlayerAt(x, y);
  }
  const int64_t t = TileSize();
  if (map.loopX && map.Width() > 0) {
    const int64_t w2 = int64_t{map.Width()} * 2, rest = gridX * t * 2, span = map.Width() * t * 4;
    if ((gridX < 0 && posX >= rest) || (gridX >= w2 && posX <= rest)) {
      // Grid and position move by the same number of whole maps, so a step under way keeps its
      // remaining distance. At width 20 and tile size 16, gridX -1 and posX -20 become 39 and
      // 1260.
      const int64_t turns = FloorDiv(gridX, w2);
      gridX = static_cast<int32_t>(gridX - turns * w2);
      posX = static_cast<int32_t>(posX - turns * span);
    }
  }
  if (map.loopY && map.Height() > 0) {
    const int64_t h2 = int64_t{map.Height()} * 2, rest = gridY * t * 2, span = map.Height() * t * 4;
    if ((gridY < 0 && posY <= rest) || (gridY >= h2 && posY >= rest)) {
      const int64_t turns = FloorDiv(gridY, h2);
      gridY = static_cast<int32_t>(gridY - turns * h2);
      posY = static_cast<int32_t>(posY - turns * span);
    }
  }
  // The overlap test compares plain grid numbers without wrapping, so it follows the seam wrap.
  CheckOverlapStart();
  if (!interpreters.empty() && interpreters.front() != nullptr && eraseDuration == -1) {
    // Held here so that a page change inside the run cannot free the interpreter under it.
    const InterpreterHandle interpreter = interpreters.front();
    // A list that has ended is started again on the next frame, which makes the parallel page
    // repeat.
    if (!interpreter->Running()) interpreter->StartMapEventPage(id, currentPage);
    interpreter->RunFrame();
  }
  pixelMoved = pixelGridChanged = 0;
  // Pixel requests last one frame; left standing, they would repeat the touch test.
  pixelRequestX = pixelRequestY = 0;
  pixelDoneX = pixelDoneY = 0;
}

}  // namespace engine
