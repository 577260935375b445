/*
 * Runs the player: input, starting events, the followers that repeat the player's path, and the
 * save section. Update is the per-frame path: an input step sets the grid, UpdateMotion moves the
 * precise position toward it, the followers take their steps from the trails, the camera follows,
 * a looping map wraps, and then the events at the player's place are tested. leaderStepped and
 * pixelTrailPushed tell UpdateFollowers that a trail has a new entry, and it clears both marks.
 * Event starts are refused while an event list runs.
 */
#include "engine/map/game_player.h"

#include <algorithm>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "engine/events/event_neighbours.h"
#include "engine/map/map_event.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/map/map_switches.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace game_player_detail {

Game_Player* bound_player = nullptr;

// The trail that GatherFollowers lays out, and the pixel trails' limit per entry of spacing.
constexpr size_t kGatheredTrail = 100;
// The fifth follower reads entry 5 x 3 = 15 per unit of spacing, so 18 leaves a little more than
// it needs.
constexpr int64_t kPixelTrailPerSpacing = 18;

// The shadow number a follower shows: -1 the player's, below -1 none (255), else its own.
uint8_t FollowerShadow(const SystemState& system, size_t k) {
  // A slot without a stored id counts as -1 and so shows the player's number.
  const int32_t own = k < system.party_ids.size() ? system.party_ids[k] : -1;
  if (own == -1) return static_cast<uint8_t>(system.party_value);
  if (own < -1) return 255;
  return static_cast<uint8_t>(own);
}

void SetShadow(Game_Character& c, uint8_t value) {
  if (c.pageExtras.empty()) c.pageExtras.resize(1, 0);
  c.pageExtras[0] = value;
}

int32_t FollowSpacing() { return std::max<int32_t>(1, GetSystemState().player_value); }

// value mod m into 0 .. m - 1 (m > 0).
int64_t FloorMod(int64_t value, int64_t m) {
  // -1 with m 40 gives 39, where the remainder alone would stay at -1.
  const int64_t r = value % m;
  return r < 0 ? r + m : r;
}

// The vertical and horizontal bounds of an event's start test.
bool Within(int64_t low, int64_t value, int64_t high) { return low <= value && value <= high; }

// The same on an axis of the map: on a looping one the bounds lie on a circle of `period` half
// tiles, so that a range reaching across the seam holds the places beyond it.
bool WithinOnAxis(int64_t low, int64_t value, int64_t high, bool loops, int64_t period) {
  if (!loops || period <= 0) return Within(low, value, high);
  // Moves value to its first repeat at or above low: the range 38 to 41 on a circle of 40 finds 0
  // as 38 + 2 = 40, which is inside.
  return low + FloorMod(value - low, period) <= high;
}

Game_Character MakeFollower(int k) {
  Game_Character f;
  f.RefreshSettings();
  f.id = -3 - k;
  f.passThrough = 1;
  f.isFollower = 1;
  return f;
}

}  // namespace game_player_detail

Game_Player* CurrentPlayer() { return game_player_detail::bound_player; }

Game_Player* BindPlayer(Game_Player* player) {
  Game_Player* before = game_player_detail::bound_player;
  game_player_detail::bound_player = player;
  return before;
}

Game_Player::Game_Player() {
  using namespace game_player_detail;
  RefreshSettings();
  graphicFile.clear();
  id = -2;
  isPlayer = 1;
  slideAlways = 1;
  SetShadow(*this, static_cast<uint8_t>(GetSystemState().party_value));
  imageShown = -1;
  leaderStepped = 0;
  trail.clear();
  route.commands.clear();
  // The followers are made once and later overwritten in place, because JoinMap hands out their
  // addresses.
  for (int k = 0; k < kFollowerCount; ++k) followers_[static_cast<size_t>(k)] = std::make_unique<Game_Character>(MakeFollower(k));
}

Game_Player::~Game_Player() = default;

void Game_Player::Refresh() {
  opacity = 255;
  blend = 0;
}

void Game_Player::JoinMap(MapState& map) {
  // The map gets plain pointers: the player in slot 0, the followers from slot 1. The player has
  // to outlive the map's use of them.
  map.party[0] = this;
  for (size_t k = 0; k < followers_.size(); ++k) map.party[k + 1] = followers_[k].get();
}

void Game_Player::TakeStateOf(const Game_Player& other) {
  // The assignment copies the sprite pointer as well, so this object's own is put back afterwards;
  // otherwise two characters would share one sprite.
  void* own_sprite = sprite;
  static_cast<Game_Character&>(*this) = other;
  sprite = own_sprite;
  for (size_t k = 0; k < followers_.size(); ++k) {
    void* follower_sprite = followers_[k]->sprite;
    *followers_[k] = *other.followers_[k];
    followers_[k]->sprite = follower_sprite;
  }
  // The base assignment does not reach the fields that Game_Player adds, so a new one has to be
  // copied here too.
  steppedThisFrame = other.steppedThisFrame;
  lockstep = other.lockstep;
  lockstepDirection = other.lockstepDirection;
}

void Game_Player::TakePartyByte(int16_t party_value) {
  game_player_detail::SetShadow(*this, static_cast<uint8_t>(party_value));
}

// ---------------------------------------------------------------------------------------------
// Starting events.

bool Game_Player::StartEventsInRange(const TriggerSet& triggers) {
  using game_player_detail::Within;
  // Starts every event that matches, where StartEventInFront stops at the first.
  if (map_switches::EventListRunning()) return false;
  const int64_t pt = tallCollision ? 1 : 0;
  const int64_t px = gridX, py = gridY;
  bool matched = false;
  for (const auto& entry : CurrentMapState().events) {
    Game_Event& e = *entry;
    // The bounds test comes before the lookup because a TriggerSet has one entry for each trigger
    // from 0 to 4.
    if (e.trigger < 0 || e.trigger > 4 || !triggers[static_cast<size_t>(e.trigger)]) continue;
    const int64_t rx = e.WidenX(), ry = e.WidenY();
    const int64_t wide = e.trigger == 4 ? 1 : 0;
    // A tall player reaches one half tile further up, and a tall event is found one further down:
    // with the player at row 10, both tall and the event not widened, event rows 9 to 11 match.
    if (!Within(py - ry - pt, e.gridY, py + ry + (e.tallCollision ? 1 : 0))) continue;
    if (!Within(px - rx - wide, e.gridX, px + rx + wide)) continue;
    if (e.jumpRemaining >= 1) continue;
    e.RequestStart();
    matched = true;
  }
  return matched;
}

bool Game_Player::StartEventInFront(const TriggerSet& triggers) {
  using game_player_detail::FloorMod;
  using game_player_detail::WithinOnAxis;
  if (map_switches::EventListRunning()) return false;
  MapState& map = CurrentMapState();
  const int32_t d = direction;
  const int64_t w = stepWidth;
  const int64_t pt = tallCollision ? 1 : 0;
  const bool east = d == 3 || d == 6 || d == 9, west = d == 1 || d == 4 || d == 7;
  const bool south = d == 1 || d == 2 || d == 3, north = d == 7 || d == 8 || d == 9;
  int64_t fx = gridX + (east ? w : west ? -w : 0);
  int64_t fy = south ? gridY + w : north ? gridY - (tallCollision ? 2 : w) : gridY;
  // With a positive shift the body stands right of or below its grid place, so the place in front
  // to the west or north is one nearer: gridX 10 with step width 1 and shiftX 3 gives 10, not 9.
  if (west && shiftX > 0) ++fx;
  if (north && shiftY > 0) ++fy;
  // On a looping axis the place folds across either seam by the map's size in half tiles: the
  // place past the last column is column 0, the one before column 0 the last column. The events'
  // ranges below are taken round the same circle, so that one reaching across a seam holds the
  // events just beyond it and none further.
  const int64_t w2 = int64_t{map.Width()} * 2, h2 = int64_t{map.Height()} * 2;
  const bool loop_x = map.loopX && w2 > 0, loop_y = map.loopY && h2 > 0;
  if (loop_x) fx = FloorMod(fx, w2);
  if (loop_y) fy = FloorMod(fy, h2);
  const auto within_x = [&](int64_t low, int64_t value, int64_t high) {
    return WithinOnAxis(low, value, high, loop_x, w2);
  };
  const auto within_y = [&](int64_t low, int64_t value, int64_t high) {
    return WithinOnAxis(low, value, high, loop_y, h2);
  };
  // Facing sideways, a tall player also reaches events one row higher; s and t widen the far end
  // across the facing when the body is shifted.
  const int64_t e_low = (d >= 4 && d <= 6) ? pt : 0;
  const int64_t s = ((d == 4 || d == 6) && shiftY > 0) ? 1 : 0;
  const int64_t t = ((d == 2 || d == 8) && shiftX > 0) ? 1 : 0;
  for (const auto& entry : map.events) {
    Game_Event& e = *entry;
    const int64_t tall = e.tallCollision ? 1 : 0;
    if (!within_y(fy - e.WidenY() - e_low, e.gridY, fy + e.WidenY() + s + tall)) continue;
    if (e.trigger < 0 || e.trigger > 4 || !triggers[static_cast<size_t>(e.trigger)]) continue;
    if (!within_x(fx - e.WidenX() - 1, e.gridX, fx + e.WidenX() + 1 + t)) continue;
    if (e.jumpRemaining >= 1 || e.IsSeeThrough()) continue;
    e.RequestStart();
    return true;
  }
  // Only a counter in front lets the search go on, one whole tile past it. On a looping axis the
  // moved place needs no second fold, because the range tests already run round the circle.
  if (!map.IsCounterAt(static_cast<int32_t>(fx), static_cast<int32_t>(fy))) return false;
  fy += south ? 2 : north ? -2 : 0;
  const int64_t hx = fx + (east ? 2 : west ? -2 : 0);
  for (const auto& entry : map.events) {
    Game_Event& e = *entry;
    const int64_t tall = e.tallCollision ? 1 : 0;
    if (!within_y(fy - e.WidenY(), e.gridY, fy + e.WidenY() + tall)) continue;
    if (e.trigger < 0 || e.trigger > 4 || !triggers[static_cast<size_t>(e.trigger)]) continue;
    if (!within_x(hx - e.WidenX() - 1, e.gridX, hx + e.WidenX() + 1)) continue;
    if (e.jumpRemaining >= 1 || e.IsSeeThrough()) continue;
    e.RequestStart();
    return true;
  }
  return false;
}

bool Game_Player::TouchEventsAt(int32_t x, int32_t y, int32_t d) {
  using game_player_detail::Within;
  if (map_switches::EventListRunning()) return false;
  const int64_t pt = tallCollision ? 1 : 0;
  // d serves only to widen the range for a shifted body; callers that pass 0 get the plain range.
  const int64_t s = ((d == 4 || d == 6) && shiftY > 0) ? 1 : 0;
  const int64_t t = ((d == 2 || d == 8) && shiftX > 0) ? 1 : 0;
  bool matched = false;
  for (const auto& entry : CurrentMapState().events) {
    Game_Event& e = *entry;
    if (e.trigger != 3 && e.trigger != 4) continue;
    const int64_t tall = e.tallCollision ? 1 : 0;
    if (!Within(int64_t{y} - e.WidenY() - pt, e.gridY, int64_t{y} + e.WidenY() + s + tall)) continue;
    if (!Within(int64_t{x} - e.WidenX() - 1, e.gridX, int64_t{x} + e.WidenX() + 1 + t)) continue;
    if (e.jumpRemaining >= 1 || e.IsSeeThrough()) continue;
    e.RequestStart();
    matched = true;
  }
  return matched;
}

// ---------------------------------------------------------------------------------------------
// The follow trail and the followers.

void Game_Player::PushTrail(int32_t d) {
  // Lockstep keeps only the latest direction for the followers to copy; otherwise the newest step
  // goes to the front, so an index counts steps back in time.
  if (lockstep) {
    lockstepDirection = d;
  } else {
    trail.insert(trail.begin(), d);
  }
  leaderStepped = 1;
}

void Game_Player::GatherFollowers() {
  for (const auto& f : followers_) {
    f->gridX = gridX;
    f->gridY = gridY;
    f->posX = posX;
    f->posY = posY;
    f->shiftX = shiftX;
    f->shiftY = shiftY;
  }
  // Zeros step nowhere, so followers wait until real steps reach their entries. The full length
  // matters: UpdateFollowers drops one entry for one pushed, so a trail started empty would stay
  // empty.
  trail.assign(game_player_detail::kGatheredTrail, 0);
  pixelTrailX.clear();
  pixelTrailY.clear();
}

void Game_Player::UpdateFollowers() {
  using namespace game_player_detail;
  const SystemState& system = GetSystemState();
  const bool follow = system.party_byte != 0;
  const int64_t g = FollowSpacing();
  const MapState& map = CurrentMapState();
  const int64_t t2 = int64_t{TileSize()} * 2;
  for (size_t i = 0; i < followers_.size(); ++i) {
    Game_Character& f = *followers_[i];
    const int64_t k = static_cast<int64_t>(i) + 1;
    if (follow) f.moveSpeed = moveSpeed;
    SetShadow(f, FollowerShadow(system, i));
    if (follow && leaderStepped) {
      int32_t d = 0;
      if (lockstep) {
        d = lockstepDirection;
      } else if (k * g < static_cast<int64_t>(trail.size())) {
        // Follower k repeats the step the leader took k x g steps ago: with spacing 2, the third
        // follower reads entry 6.
        d = trail[static_cast<size_t>(k * g)];
      }
      f.StepInDirection(d, true);
    }
    if (follow && pixelTrailPushed) {
      int64_t dx = 0, dy = 0;
      const size_t length = std::min(pixelTrailX.size(), pixelTrailY.size());
      if (lockstep) {
        if (length > 1) {
          dx = pixelTrailX[0];
          dy = pixelTrailY[0];
        }
      } else {
        // Update pushes at most one pixel entry a frame, and a unit of spacing spans three of
        // them: follower 2 at spacing 1 reads entry 6.
        const int64_t at = k * std::max<int64_t>(1, 3 * g);
        if (at < static_cast<int64_t>(length)) {
          dx = pixelTrailX[static_cast<size_t>(at)];
          dy = pixelTrailY[static_cast<size_t>(at)];
        }
      }
      f.ShiftByPixels(dx, dy);
      f.TurnToAngle(static_cast<int32_t>(dx), static_cast<int32_t>(dy));
    }
    f.UpdateMotion();
    const int64_t w2 = int64_t{map.Width()} * 2, h2 = int64_t{map.Height()} * 2;
    // Folds a follower only once it stands exactly on its grid place; as posX is then set from the
    // grid, folding in mid-step would cut the step short. On 40 half tiles, 40 becomes 0.
    if (map.loopX && w2 > 0 && (f.gridX < 0 || f.gridX > w2 - 1) && f.posX == f.gridX * t2) {
      f.gridX = static_cast<int32_t>(FloorMod(f.gridX + w2, w2));
      f.posX = static_cast<int32_t>(f.gridX * t2);
    }
    if (map.loopY && h2 > 0 && (f.gridY < 0 || f.gridY > h2 - 1) && f.posY == f.gridY * t2) {
      f.gridY = static_cast<int32_t>(FloorMod(f.gridY + h2, h2));
      f.posY = static_cast<int32_t>(f.gridY * t2);
    }
  }
  if (leaderStepped && !lockstep && !trail.empty()) {
    trail.pop_back();
    // Two steps in one frame (a route stepped at once by a command) push two entries against
    // the one dropped here: the trail is held to the length a gathering gives it, past which no
    // follower of that length's trail reads, so that it cannot grow frame by frame.
    while (trail.size() > game_player_detail::kGatheredTrail) trail.pop_back();
  }
  // In lockstep too: the followers read only the newest entries then, and without the trim the
  // trails (and every save) would grow by an entry each frame the player moves by pixels.
  if (pixelTrailPushed) {
    const size_t limit = static_cast<size_t>(kPixelTrailPerSpacing * g);
    if (pixelTrailX.size() > limit) pixelTrailX.pop_back();
    if (pixelTrailY.size() > limit) pixelTrailY.pop_back();
  }
  // Cleared after the loop, since the followers all read the same marks.
  leaderStepped = 0;
  pixelTrailPushed = 0;
}

// ---------------------------------------------------------------------------------------------
// The per-frame control.

bool Game_Player::ControlFree() const {
  if (map_switches::EventListRunning() || routeTemporary) return false;
  if (GetEventNeighbours().messages->Busy()) return false;
  const SceneState& scene = GetSceneState();
  const bool prepared = scene.transition_flag != 0 || scene.transition_running != 0;
  // A prepared transition alone does not take control away; it does once it waits or a transfer is
  // requested.
  return !(prepared && (scene.transition_wait != 0 || scene.transfer_request[0] != 0));
}

void Game_Player::TakeInputStep(int32_t d, int32_t w, bool turn) {
  int32_t x = gridX, y = gridY;
  if (d == 4) x -= w;
  if (d == 6) x += w;
  if (d == 8) y -= w;
  if (d == 2) y += w;
  // Events at the target are touched whether or not the step then succeeds, so one that blocks the
  // way can start as well. This comes first because the place is reckoned from the grid before the
  // step.
  TouchEventsAt(x, y, 0);
  StepInDirection(d, turn);
}

void Game_Player::StepByInput() {
  const InputState& input = GetInputState();
  const int32_t w = stepWidth;
  const bool turn = fixedDirection == 0;
  const auto allowed = [&input](int32_t d) {
    switch (d) {
      case 8: return input.player_may_use[kGateUp] != 0;
      case 2: return input.player_may_use[kGateDown] != 0;
      case 4: return input.player_may_use[kGateLeft] != 0;
      case 6: return input.player_may_use[kGateRight] != 0;
      default: return false;
    }
  };
  if (map_facts::MovementMode() == 8) {
    const int32_t d = input.direction8;
    if (d == 2 || d == 4 || d == 6 || d == 8) {
      if (allowed(d)) TakeInputStep(d, w, turn);
      return;
    }
    if (d != 1 && d != 3 && d != 7 && d != 9) return;
    // Splits the diagonal into its two straight parts, 7 into 8 and 4. Both gates must be open for
    // the diagonal; with one open the player takes that straight step instead.
    const int32_t vertical = d <= 3 ? 2 : 8;
    const int32_t horizontal = (d == 1 || d == 7) ? 4 : 6;
    if (allowed(vertical) && allowed(horizontal)) {
      TouchEventsAt(gridX + (horizontal == 6 ? w : -w), gridY + (vertical == 2 ? w : -w), 0);
      StepInDirection(d, turn);
    } else if (allowed(vertical)) {
      TakeInputStep(vertical, w, turn);
    } else if (allowed(horizontal)) {
      TakeInputStep(horizontal, w, turn);
    }
    return;
  }
  const int32_t d = input.direction4;
  if ((d == 2 || d == 4 || d == 6 || d == 8) && allowed(d)) TakeInputStep(d, w, turn);
}

void Game_Player::WrapOnLoopingMap() {
  using game_player_detail::FloorMod;
  MapState& map = CurrentMapState();
  const int64_t t = TileSize();
  const auto wrap = [&](int32_t& grid, int32_t& pos, int32_t& scroll, int64_t size) {
    const int64_t span = size * 2;
    // Acts only when the player stands exactly on a grid place off the map, so a step across the
    // seam finishes first.
    if (span <= 0 || (grid >= 0 && grid < span) || pos != grid * t * 2) return;
    if (map.scrollLocked) {
      grid = static_cast<int32_t>(FloorMod(grid + 2 * span, span));
      pos = static_cast<int32_t>(grid * t * 2);
      return;
    }
    // Whole turns at once: the result is that of moving by one map at a time.
    const int64_t turns = grid >= span ? grid / span : -((-int64_t{grid} + span - 1) / span);
    // On 20 tiles of size 32, grid -1 gives turns -1: grid becomes 39, and position and scroll
    // both gain 2560 quarter pixels, so the player's place on the screen stays the same.
    grid = static_cast<int32_t>(grid - turns * span);
    pos = static_cast<int32_t>(pos - turns * size * t * 4);
    scroll = static_cast<int32_t>(scroll - turns * size * t * 4);
  };
  if (map.loopX) wrap(gridX, posX, map.scrollX, map.Width());
  if (map.loopY) wrap(gridY, posY, map.scrollY, map.Height());
}

void Game_Player::Update(int input, int motion) {
  using namespace game_player_detail;
  // Kept from before the step and the motion, since arriving in this frame counts as a step for
  // the trigger test further down.
  const bool was_moving = IsMoving();
  const int32_t x_before = gridX, y_before = gridY;
  if (input == 1 && !was_moving && ControlFree()) StepByInput();
  if (motion == 1) {
    const SystemState& system = GetSystemState();
    if (imageShown != system.party_value) SetShadow(*this, static_cast<uint8_t>(system.party_value));
    // Remembers an input step until the player next comes to rest, so a step finished within this
    // same frame still triggers.
    if (gridX != x_before || gridY != y_before) steppedThisFrame = 1;
    // Saved before UpdateMotion so that the camera gets the whole move of the frame.
    const int32_t x0 = posX, y0 = posY;
    UpdateMotion();
    pixelTrailPushed = 0;
    if (pixelDoneX != 0 || pixelDoneY != 0) {
      pixelTrailX.insert(pixelTrailX.begin(), pixelDoneX);
      pixelTrailY.insert(pixelTrailY.begin(), pixelDoneY);
      pixelTrailPushed = 1;
    }
    UpdateFollowers();
    // The camera follows before the wrap: after it the change in posX could be a whole map width.
    if (!CurrentMapState().scrollLocked) FollowWithCamera(x0, y0, posX, posY);
    WrapOnLoopingMap();
    if ((map_switches::CharactersMoveDuringEvents() || !map_switches::EventListRunning()) &&
        stopTimer > MoveFrequencyWait(moveFrequency) && moveType == 1) {
      StepMoveRoute();
    }
    if (routeTemporary) StepMoveRoute();
    if (pixelRequestX != 0 || pixelRequestY != 0) {
      const int32_t sx = shiftX > 0 ? 1 : 0, sy = shiftY > 0 ? 1 : 0;
      const int32_t ax = pixelRequestX > 0 ? 1 : pixelRequestX < 0 ? -1 : 0;
      const int32_t ay = pixelRequestY > 0 ? 1 : pixelRequestY < 0 ? -1 : 0;
      // Indexed by the horizontal, then the vertical sign, each plus 1: left and down, -1 and 1,
      // reads row 0, column 2, direction 1. The middle 5 cannot come up, because one request is
      // non-zero here.
      static constexpr int32_t kDirection[3][3] = {{7, 4, 1}, {8, 5, 2}, {9, 6, 3}};
      // With a positive shift the body stands right of gridX, so moving left reaches gridX itself
      // first, not gridX - 1.
      const int32_t x = ax > 0 ? gridX + 1 : ax < 0 ? gridX - 1 + sx : gridX;
      const int32_t y = ay > 0 ? gridY + 1 : ay < 0 ? gridY - 1 + sy : gridY;
      TouchEventsAt(x, y, kDirection[ax + 1][ay + 1]);
      TurnToAngle(pixelRequestX, pixelRequestY);
    }
    if (!IsMoving() || pixelGridChanged) {
      // Trigger 4 is tested in each motion frame at rest; trigger 3 joins only after movement or
      // when pixelGridChanged is set, so standing still does not start the same event again.
      TriggerSet triggers{false, false, false, false, true};
      if (was_moving || steppedThisFrame || pixelGridChanged) {
        triggers[3] = true;
        steppedThisFrame = 0;
      }
      StartEventsInRange(triggers);
    }
    // These records count for one frame; left standing, the same pixel move would be pushed into
    // the trails again.
    pixelMoved = pixelGridChanged = 0;
    pixelRequestX = pixelRequestY = 0;
    pixelDoneX = pixelDoneY = 0;
  }
  const InputState& in = GetInputState();
  // IsMoving is asked again because the motion above may have ended the step. The player's own
  // place is tried first, then the place in front.
  if (input == 1 && !IsMoving() && ControlFree() && in.player_may_use[kGateConfirm] != 0 &&
      in.buttons_pressed[kButtonConfirm] != 0) {
    const TriggerSet confirm{true, false, false, false, false};
    StartEventsInRange(confirm);
    StartEventInFront(confirm);
  }
}

// ---------------------------------------------------------------------------------------------
// The save section.

bool Game_Player::WriteSaveSection(BinaryCursor& out) const {
  Game_Character::WriteSaveSection(out);
  out.WriteInt32(kFollowerCount);
  for (const auto& f : followers_) f->WriteSaveSection(out);
  out.WriteByte(lockstep);
  out.WriteByte(leaderStepped);
  out.WriteInt32(static_cast<int32_t>(trail.size()));
  for (int32_t d : trail) out.WriteInt32(d);
  const size_t m = std::min(pixelTrailX.size(), pixelTrailY.size());
  out.WriteInt32(static_cast<int32_t>(m));
  for (size_t i = 0; i < m; ++i) {
    out.WriteInt32(pixelTrailX[i]);
    out.WriteInt32(pixelTrailY[i]);
  }
  return !out.overrun;
}

namespace game_player_detail {

// A count of records of at least `least` bytes each that the bytes left can hold.
bool CountFits(BinaryCursor& in, int32_t count, int32_t least) {
  // Dividing the bytes left avoids the overflow that count x least could have.
  if (count >= 0 && count <= in.remaining() / least) return true;
  in.overrun = true;
  return false;
}

// The smallest character record: the fixed fields before the first variable-length list.
constexpr int32_t kLeastCharacterRecord = 4;

}  // namespace game_player_detail

bool Game_Player::ReadSaveSection(BinaryCursor& in) {
  using namespace game_player_detail;
  // Fields are read straight into this object, so a false return leaves it partly overwritten.
  if (!Game_Character::ReadSaveSection(in)) return false;
  id = -2;
  isPlayer = 1;
  int32_t count = 0;
  if (!in.ReadInt32(count) || !CountFits(in, count, kLeastCharacterRecord)) return false;
  for (int32_t k = 0; k < count; ++k) {
    if (k < kFollowerCount) {
      if (!followers_[static_cast<size_t>(k)]->ReadSaveSection(in)) return false;
    } else {
      // Surplus followers are still read, into a record that is thrown away, so the cursor reaches
      // the fields after them.
      Game_Character dropped;
      if (!dropped.ReadSaveSection(in)) return false;
    }
  }
  for (int k = count; k < kFollowerCount; ++k) {
    // With fewer stored followers than slots, the remaining ones start fresh but keep their
    // sprite.
    void* kept_sprite = followers_[static_cast<size_t>(k)]->sprite;
    *followers_[static_cast<size_t>(k)] = MakeFollower(k);
    followers_[static_cast<size_t>(k)]->sprite = kept_sprite;
  }
  for (int k = 0; k < kFollowerCount; ++k) {
    Game_Character& f = *followers_[static_cast<size_t>(k)];
    // The roles follow from the slot, whatever ids the record carried.
    f.id = -3 - k;
    f.isFollower = 1;
    f.isPlayer = 0;
  }
  in.ReadByte(lockstep);
  in.ReadByte(leaderStepped);
  int32_t n = 0;
  if (!in.ReadInt32(n) || !CountFits(in, n, 4)) return false;
  trail.assign(static_cast<size_t>(n), 0);
  if (n > 0 && !in.ReadInt32Array(trail.data(), n)) return false;
  if (SaveImageTextForm().version >= kSaveVersionPixelTrails) {
    int32_t m = 0;
    if (!in.ReadInt32(m) || !CountFits(in, m, 8)) return false;
    pixelTrailX.assign(static_cast<size_t>(m), 0);
    pixelTrailY.assign(static_cast<size_t>(m), 0);
    for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
      in.ReadInt32(pixelTrailX[i]);
      in.ReadInt32(pixelTrailY[i]);
    }
  }
  return !in.overrun;
}

}  // namespace engine
