// Character movement on the half-tile grid: the step test, the steps with their slides and
// display-shift rules, the composite steps, jumps, turns, the per-frame motion and pixel moves.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/map/game_character.h"
#include "engine/map/map_facts.h"
#include "engine/map/map_state.h"
#include "engine/shell/game_random.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"

namespace engine {

namespace movement_detail {

// value modulo m, taking the sign of m (m > 0); value itself when m is not positive.
inline int32_t Wrap(int64_t value, int64_t m) {
  // Values already in 0 to m - 1 skip the division. For the rest, C++ gives the remainder the sign
  // of the dividend, so a negative one gets m added: Wrap(-1, 40) has remainder -1 and returns 39.
  if (value >= 0 && value < m) return static_cast<int32_t>(value);  // the common case: on the map
  if (m <= 0) return static_cast<int32_t>(value);
  const int64_t r = value % m;
  return static_cast<int32_t>(r < 0 ? r + m : r);
}

// The shortest of d, d - span and d + span (ties keep the earlier) on a looping axis.
int32_t Shortest(int32_t d, int32_t span, bool loops) {
  if (!loops) return d;
  int32_t best = d;
  // With d = 38 on a looping axis of 40 half tiles the candidates are -2 and 78, so -2 wins. The
  // sums are made in 64 bits so that they cannot overflow before the comparison.
  for (int64_t c : {int64_t{d} - span, int64_t{d} + span}) {
    if (std::llabs(c) < std::abs(best)) best = static_cast<int32_t>(c);
  }
  return best;
}

// The diagonal facing of a four-direction sheet for a diagonal d, given the current facing.
int32_t FourDirectionFacing(int32_t d, int32_t facing) {
  // The horizontal part is chosen only when the character faces the opposite horizontal way.
  // Facing right (6) and stepping down-left (1) gives left (4), and any other facing gives down
  // (2).
  switch (d) {
    case 1: return facing == 6 ? 4 : 2;
    case 3: return facing == 4 ? 6 : 2;
    case 7: return facing == 6 ? 4 : 8;
    case 9: return facing == 4 ? 6 : 8;
    default: return d;
  }
}

int32_t FrameStepOf() { return FrameStepAtLeastOne(); }

}  // namespace movement_detail

using movement_detail::Wrap;

// With half-tile steps, a character with tall collision takes up its own row and the one above, so
// the same step must also be open from y - 1.
bool Game_Character::CanStep(int32_t x, int32_t y, int32_t d) {
  if (!CanStepOnce(x, y, d)) return false;
  if (stepWidth == 1 && tallCollision) return CanStepOnce(x, y - 1, d);
  return true;
}

// The step is tested in the order map edge, tile passability, events, player. A direction outside
// the eight leaves the target at (x, y) itself, which Jump uses with d = 0 to test its landing
// cell.
bool Game_Character::CanStepOnce(int32_t x, int32_t y, int32_t d) {
  const MapState& map = CurrentMapState();
  const int32_t w = stepWidth;
  int64_t tx = x, ty = y;
  if (d == 3 || d == 6 || d == 9) tx += w;
  if (d == 1 || d == 4 || d == 7) tx -= w;
  if (d == 1 || d == 2 || d == 3) ty += w;
  if (d == 7 || d == 8 || d == 9) ty -= w;
  const int64_t w2 = int64_t{map.Width()} * 2, h2 = int64_t{map.Height()} * 2;
  // CanStep tests a tall half-tile character twice, from y and from y - 1. With the row shifted by
  // one here, the two calls together keep the target row within 0 to h2 - 2 on a map that does not
  // loop vertically.
  const int64_t foot = (w == 1 && tallCollision) ? ty + 1 : ty;
  // A character is two half tiles wide and its column is the left one, so the last column is w2 -
  // 2: 38 on a map 20 tiles wide.
  if (!map.loopX && (tx < 0 || tx >= w2 - 1)) return false;
  if (!map.loopY && (foot < 0 || foot >= h2)) return false;
  const int32_t cx = map.loopX ? Wrap(tx, w2) : static_cast<int32_t>(tx);
  const int32_t cy = map.loopY ? Wrap(ty, h2) : static_cast<int32_t>(ty);
  // This comes after the edge tests, so a character that passes through everything still cannot
  // leave a map that does not loop.
  if (passThrough) return true;
  // Both cells must agree: the start must let the character out in direction d, and the target
  // must let it in from the opposite side, 10 - d (a step right, 6, enters from side 4).
  if (!map.CanPass(x, y, d, w) || !map.CanPass(cx, cy, 10 - d, w)) return false;

  const int32_t left = Wrap(int64_t{cx} - 1, w2), right = Wrap(int64_t{cx} + 1, w2);
  // An event is blocked by other events whether or not they show a graphic. The remaining movers
  // are blocked only by events that show one.
  const bool map_event = id >= 0;
  for (const auto& event : map.events) {
    const Game_Character& e = *event;
    // The position first: most events stand elsewhere, and their other fields are not read. A
    // row on the map other than the target's and the one below it is rejected at once; what
    // is left (those two rows, and rows off the map that wrap) takes the whole test.
    const int32_t g = e.gridY;
    // The unsigned difference is 0 or 1 only for rows cy and cy + 1; a row above wraps to a huge
    // number. Row 0 must not be rejected here, because on a looping map it can be the row below
    // the last one: with h2 = 30 and cy = 29, an event in row 0 with tall collision still blocks.
    if (static_cast<uint32_t>(g) - static_cast<uint32_t>(cy) > 1u && g >= 1 && g < h2) continue;
    const int32_t ey = Wrap(g, h2);
    if (cy != ey && (cy != Wrap(int64_t{e.gridY} - 1, h2) || !e.tallCollision)) continue;
    const int32_t ex = Wrap(e.gridX, w2);
    // Two characters, both two half tiles wide, overlap when their columns differ by at most one,
    // hence the three columns, wrapped so that they also meet across the seam.
    if (ex != left && ex != cx && ex != right) continue;
    if (e.id == id || e.passThrough) continue;
    if (map_event || e.ShowsGraphic()) return false;
  }
  const Game_Character* player = map.party[0];
  // The player blocks only movers that are not the player and show a graphic. An event without a
  // graphic can therefore step onto the player, although it is stopped by other events.
  if (player != nullptr && player != this && !isPlayer && !player->passThrough && ShowsGraphic()) {
    const bool on_row = cy == player->gridY || (player->tallCollision && cy == player->gridY - 1);
    const int32_t px = Wrap(player->gridX, w2);
    if (on_row && (px == left || px == cx || px == right)) return false;
  }
  return true;
}

int32_t Game_Character::StepFacing(int32_t d) const {
  if (eightDirSheet) return d;
  return movement_detail::FourDirectionFacing(d, direction);
}

void Game_Character::TurnForStep(int32_t d) {
  if (!fixedDirection) direction = static_cast<int16_t>(StepFacing(d));
}

void Game_Character::TakeStep(int32_t d, int32_t dx, int32_t dy) { TakeStep(d, dx, dy, StepFacing(d)); }

// This does no collision test, so the caller must have found the step open. Only the grid position
// jumps here; posX and posY stay behind and MoveTowardTarget brings them along over the following
// frames. The facing is set unless it is fixed, whatever turn flag the caller was given.
void Game_Character::TakeStep(int32_t d, int32_t dx, int32_t dy, int32_t facing) {
  if (!fixedDirection) {
    direction = static_cast<int16_t>(facing);
    stopTimer = 0;
  }
  gridX += dx * stepWidth;
  gridY += dy * stepWidth;
  stopTimer = 0;
  if (isPlayer) PushTrail(d);
  lastStep = d;
}

// A positive shift makes the character reach into the next cell down. If that cell is closed after
// the step, the shift is dropped so that the character comes to rest on the grid row.
void Game_Character::ShiftRuleDown() {
  if (shiftY > 0 && !CanStep(gridX, gridY, 2)) shiftY = 0;
}

void Game_Character::ShiftRuleRight() {
  if (shiftX > 0 && !CanStep(gridX, gridY, 6)) shiftX = 0;
}

// Turning before the test lets a blocked step still turn the character. As TakeStep sets the
// facing anyway, the turn flag matters only when the step is blocked.
void Game_Character::StepDown(bool turn) {
  const KnownStep known = BeforeStep(2);
  if (turn) TurnForStep(2);
  if (!CanStepFromHere(known, 2)) return;
  TakeStep(2, 0, 1);
  ShiftRuleDown();
}

void Game_Character::StepLeft(bool turn) {
  const KnownStep known = BeforeStep(4);
  if (turn) TurnForStep(4);
  if (CanStepFromHere(known, 4)) {
    TakeStep(4, -1, 0);
  } else {
    // The shift puts the character to the right of its grid column, so there is still room to the
    // left even when the next cell is closed. Clearing it makes the column itself the target of
    // the motion.
    shiftX = 0;
  }
}

void Game_Character::StepRight(bool turn) {
  const KnownStep known = BeforeStep(6);
  if (turn) TurnForStep(6);
  if (!CanStepFromHere(known, 6)) return;
  TakeStep(6, 1, 0);
  ShiftRuleRight();
}

void Game_Character::StepUp(bool turn) {
  const KnownStep known = BeforeStep(8);
  if (turn) TurnForStep(8);
  if (CanStepFromHere(known, 8)) {
    TakeStep(8, 0, -1);
  } else {
    // As in StepLeft, a blocked step up gives back the downward shift and so closes the gap to the
    // grid row.
    shiftY = 0;
  }
}

void Game_Character::StepDiagonal(int32_t d, bool turn) {
  // The diagonal is split into its vertical part v and horizontal part h. For d = 1 they are 2 and
  // 4, with sx = -1 and sy = 1.
  const int32_t v = d <= 3 ? 2 : 8;
  const int32_t h = (d == 1 || d == 7) ? 4 : 6;
  const int32_t sx = h == 6 ? 1 : -1, sy = v == 2 ? 1 : -1;
  const int32_t w = stepWidth;
  BeforeStep(d);
  // A four-direction sheet faces the diagonal's horizontal or vertical part by the facing the
  // character had before the step; the turn and the step both take that one facing (working it
  // out again after the turn would read the turned facing).
  const int32_t facing = StepFacing(d);
  if (turn && !fixedDirection) direction = static_cast<int16_t>(facing);
  const int32_t x = gridX, y = gridY;
  enum { kStayed, kDiagonal, kVertical, kHorizontal } taken = kStayed;
  // Both ways round the corner must be open, vertical then horizontal and horizontal then
  // vertical; one closed cell beside the path forbids the diagonal.
  if (CanStep(x, y, v) && CanStep(x, y + sy * w, h) && CanStep(x, y, h) && CanStep(x + sx * w, y, v)) {
    TakeStep(d, sx, sy, facing);
    taken = kDiagonal;
  } else if (slideAlways || slideOnce) {
    // The vertical slide goes first unless the last step was already that one. With both parts
    // open but the diagonal closed, repeated calls therefore alternate between vertical and
    // horizontal. The last branch repeats the vertical test for the case where the horizontal part
    // is closed.
    if (lastStep != v && CanStep(x, y, v)) {
      TakeStep(v, 0, sy);
      taken = kVertical;
    } else if (CanStep(x, y, h)) {
      TakeStep(h, sx, 0);
      taken = kHorizontal;
    } else if (CanStep(x, y, v)) {
      TakeStep(v, 0, sy);
      taken = kVertical;
    }
  }
  if (taken == kStayed) return;
  // For 1, 7 and 9 a slide clears the shift of the axis that did not move. For 3 that shift is
  // kept. Any part moved right or down has its shift tested again from the new cell.
  switch (d) {
    case 1:
      if (taken == kVertical) shiftX = 0;
      if (taken == kHorizontal) shiftY = 0; else ShiftRuleDown();
      break;
    case 3:
      if (taken != kVertical) ShiftRuleRight();
      if (taken != kHorizontal) ShiftRuleDown();
      break;
    case 7:
      if (taken == kVertical) shiftX = 0;
      if (taken == kHorizontal) shiftY = 0;
      break;
    default:  // 9
      if (taken == kVertical) shiftX = 0;
      if (taken == kHorizontal) shiftY = 0;
      if (taken != kVertical) ShiftRuleRight();
      break;
  }
}

void Game_Character::StepDownLeft(bool turn) { StepDiagonal(1, turn); }
void Game_Character::StepDownRight(bool turn) { StepDiagonal(3, turn); }
void Game_Character::StepUpLeft(bool turn) { StepDiagonal(7, turn); }
void Game_Character::StepUpRight(bool turn) { StepDiagonal(9, turn); }

void Game_Character::StepRandom() {
  const int32_t mode = map_facts::MovementMode();
  if (mode != 8 && mode != 4) return;
  // The mask picks 0 to 7 in eight-direction mode and 0 to 3 in four-direction mode, where the
  // diagonal cases cannot come up. In other modes the function returns before it draws a random
  // number.
  const uint32_t r = GameRandom(kGameRandomNext) & (mode == 8 ? 7u : 3u);
  switch (r) {
    case 0: StepDown(false); break;
    case 1: StepLeft(false); break;
    case 2: StepRight(false); break;
    case 3: StepUp(false); break;
    case 4: StepDownLeft(false); break;
    case 5: StepDownRight(false); break;
    case 6: StepUpLeft(false); break;
    default: StepUpRight(false); break;
  }
}

// The distance runs from the target to this character, so a positive dx means the target lies to
// the left and a positive dy means it lies above. The callers choose their steps by these signs.
// From column 10 to a target in column 14, dx is -4 and the way is right.
void Game_Character::DistanceTo(int32_t tx, int32_t ty, int32_t& dx, int32_t& dy) const {
  const MapState& map = CurrentMapState();
  dx = movement_detail::Shortest(gridX - tx, map.Width() * 2, map.loopX != 0);
  dy = movement_detail::Shortest(gridY - ty, map.Height() * 2, map.loopY != 0);
}

void Game_Character::StepByDelta(int32_t dx, int32_t dy, bool away) {
  int32_t adx = std::abs(dx), ady = std::abs(dy);
  // The longer axis is tried first, and a random bit settles a tie by lengthening one of the two.
  // If the character is still not moving after the first step, the other axis is tried, provided
  // it has any distance to cover.
  if (adx == ady) {
    if ((GameRandom(kGameRandomNext) & 1u) == 0) ++adx; else ++ady;
  }
  if (!away) {
    if (adx > ady) {
      if (dx <= 0) StepRight(true); else StepLeft(true);
      if (!IsMoving() && dy != 0) { if (dy > 0) StepUp(true); else StepDown(true); }
    } else {
      if (dy <= 0) StepDown(true); else StepUp(true);
      if (!IsMoving() && dx != 0) { if (dx > 0) StepLeft(true); else StepRight(true); }
    }
    return;
  }
  // The same choice of axis as in the approach, with each direction reversed.
  if (adx > ady) {
    if (dx <= 0) StepLeft(true); else StepRight(true);
    if (!IsMoving() && dy != 0) { if (dy > 0) StepDown(true); else StepUp(true); }
  } else {
    if (dy <= 0) StepUp(true); else StepDown(true);
    if (!IsMoving() && dx != 0) { if (dx > 0) StepRight(true); else StepLeft(true); }
  }
}

namespace movement_detail {

// The approach step of eight-direction movement.
void ApproachEight(Game_Character& c, int32_t dx, int32_t dy) {
  // This allows StepDiagonal to slide along a wall for the approach even when slideAlways is off.
  c.slideOnce = 1;
  if (dx == 0) {
    if (dy > 0) c.StepUp(true); else c.StepDown(true);
  } else if (dy == 0) {
    if (dx > 0) c.StepLeft(true); else c.StepRight(true);
  } else if (dx <= 0) {
    if (dy > 0) c.StepUpRight(true); else c.StepDownRight(true);
  } else {
    if (dy > 0) c.StepUpLeft(true); else c.StepDownLeft(true);
  }
}

}  // namespace movement_detail

void Game_Character::StepTowardPlayer() {
  const Game_Character* player = CurrentMapState().party[0];
  if (player == nullptr) return;
  int32_t dx = 0, dy = 0;
  DistanceTo(player->gridX, player->gridY, dx, dy);
  if (dx == 0 && dy == 0) return;
  const int32_t mode = map_facts::MovementMode();
  // At most one of the two lines runs; in a mode other than 8 or 4 the character does not step.
  if (mode == 8) movement_detail::ApproachEight(*this, dx, dy);
  if (mode == 4) StepByDelta(dx, dy, false);
}

void Game_Character::StepToward(int32_t by_character, int32_t a, int32_t b) {
  MapState& map = CurrentMapState();
  int32_t tx = 0, ty = 0;
  if (by_character == 1) {
    if (map.events.empty()) return;
    const Game_Character* target = nullptr;
    // When by_character is 1, a names a character: 0 and up an event, -2 to -7 a member of the
    // party.
    if (a >= 0) {
      target = map.FindEvent(a);
    } else if (a <= -2 && a >= -7) {
      target = map.PartyCharacter(a);
    }
    // A follower beyond the five, a missing event or id -1: no step.
    if (target == nullptr) return;
    const int32_t quarter_tile = TileSize() / 4;
    // A target shifted by a quarter tile or more counts as standing on the next half tile. With a
    // tile size of 32, a shift of 8 in column 12 gives column 13.
    tx = target->gridX + (target->shiftX >= quarter_tile ? 1 : 0);
    ty = target->gridY + (target->shiftY >= quarter_tile ? 1 : 0);
  } else {
    // Without a character, a and b are whole-tile coordinates, doubled for the half-tile grid:
    // tile 5 is column 10.
    tx = static_cast<int32_t>(int64_t{a} * 2);
    ty = static_cast<int32_t>(int64_t{b} * 2);
  }
  int32_t dx = 0, dy = 0;
  DistanceTo(tx, ty, dx, dy);
  if (dx == 0 && dy == 0) return;
  const int32_t mode = map_facts::MovementMode();
  if (mode == 8) movement_detail::ApproachEight(*this, dx, dy);
  if (mode == 4) StepByDelta(dx, dy, false);
}

void Game_Character::StepAwayFromPlayer() {
  const Game_Character* player = CurrentMapState().party[0];
  if (player == nullptr) return;
  int32_t dx = 0, dy = 0;
  DistanceTo(player->gridX, player->gridY, dx, dy);
  if (dx == 0 && dy == 0) return;
  // Below editor version 220 even eight-direction maps flee along one axis at a time, through
  // StepByDelta.
  if (map_facts::MovementMode() != 8 || EditorVersion() < 220) {
    StepByDelta(dx, dy, true);
    return;
  }
  slideOnce = 1;
  const int64_t adx = std::abs(int64_t{dx}), ady = std::abs(int64_t{dy});
  // The flight is diagonal while neither distance is more than three times the other: 3 and 1
  // still give a diagonal, 4 and 1 a straight step along the longer axis.
  if (dx != 0 && dy != 0 && adx <= 3 * ady && ady <= 3 * adx) {
    if (dx <= 0) {
      if (dy > 0) StepDownLeft(true); else StepUpLeft(true);
    } else {
      if (dy > 0) StepDownRight(true); else StepUpRight(true);
    }
  } else if (adx <= ady) {
    if (dy > 0) StepDown(true); else StepUp(true);
  } else {
    if (dx > 0) StepRight(true); else StepLeft(true);
  }
}

void Game_Character::StepInDirection(int32_t d, bool turn) {
  switch (d) {
    case 2: StepDown(turn); break;
    case 4: StepLeft(turn); break;
    case 6: StepRight(turn); break;
    case 8: StepUp(turn); break;
    case 1: StepDownLeft(turn); break;
    case 3: StepDownRight(turn); break;
    case 7: StepUpLeft(turn); break;
    case 9: StepUpRight(turn); break;
    default: break;
  }
}

void Game_Character::StepBackward() {
  const uint8_t fixed = fixedDirection;
  // TakeStep would turn the character to face its step, so the facing is held fixed for the call
  // and the former setting is put back afterwards.
  fixedDirection = 1;
  // The opposite of a keypad direction d is 10 - d; 5 and other values step nowhere.
  StepInDirection(10 - direction, false);
  fixedDirection = fixed;
}

void Game_Character::Jump(int32_t dx, int32_t dy) {
  const int64_t ex = int64_t{dx} * stepWidth, ey = int64_t{dy} * stepWidth;
  if (ex != 0 || ey != 0) {
    if (!fixedDirection) {
      const int64_t ax = std::llabs(ex), ay = std::llabs(ey);
      // The longer axis decides the facing, and a tie goes to the vertical one: a jump of 2 right
      // and 2 up faces up.
      direction = static_cast<int16_t>(ax <= ay ? (ey < 0 ? 8 : 2) : (ex >= 0 ? 6 : 4));
      stopTimer = 0;
    }
    // Only the landing cell is tested, not the cells jumped over. A refused jump returns here, but
    // the facing has already turned. A jump of (0, 0) skips the test and hops in place.
    if (!CanStep(static_cast<int32_t>(gridX + ex), static_cast<int32_t>(gridY + ey), 0)) return;
  }
  if (walkAnim || stepAnim) pattern = basePattern;
  animTimer = 0;
  savedDirection = 0;
  gridX = static_cast<int32_t>(gridX + ex);
  gridY = static_cast<int32_t>(gridY + ey);
  stopTimer = 0;
  const auto length = static_cast<int64_t>(std::sqrt(static_cast<double>(ex) * ex + static_cast<double>(ey) * ey));
  // A jump across a looping map of any size lasts at most 2^30 frames, so that its frame count
  // and the square of its peak in the lift stay within their integers.
  constexpr int64_t kLongestPeak = int64_t{1} << 29;
  // The frame count is twice the peak. A jump of 4 half tiles at moveSpeed 3 gives (4 - 3 + 15) /
  // 2 = 8, so 16 frames. The grid already holds the landing cell, and UpdateMotion glides the
  // drawn position to it.
  jumpPeak = static_cast<int32_t>(std::clamp<int64_t>((length - moveSpeed + 15) / 2, -kLongestPeak, kLongestPeak));
  jumpRemaining = 2 * jumpPeak;
}

void Game_Character::TurnClockwise() {
  if (fixedDirection) return;
  static constexpr int16_t kEight[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
  static constexpr int16_t kFour[10] = {0, 1, 4, 3, 8, 5, 2, 7, 6, 9};
  // The eight-direction table runs 8, 9, 6, 3, 2, 1, 4, 7 and back to 8. The other runs 8, 6, 2, 4
  // and leaves diagonals alone. The range test keeps the index inside the tables; a facing it
  // rejects stays as it is, but the stop timer is still reset.
  if (direction >= 0 && direction <= 9 && direction != 5 && direction != 0) {
    direction = eightDirSheet ? kEight[direction] : kFour[direction];
  }
  stopTimer = 0;
}

void Game_Character::TurnCounterClockwise() {
  if (fixedDirection) return;
  static constexpr int16_t kEight[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
  static constexpr int16_t kFour[10] = {0, 1, 6, 3, 2, 5, 8, 7, 4, 9};
  // The tables of TurnClockwise run backwards: 8, 7, 4, 1, 2, 3, 6, 9 for eight directions and 8,
  // 4, 2, 6 for four.
  if (direction >= 0 && direction <= 9 && direction != 5 && direction != 0) {
    direction = eightDirSheet ? kEight[direction] : kFour[direction];
  }
  stopTimer = 0;
}

namespace movement_detail {

// The corrected distance d, or the raw distance taken across the seam (raw - span or raw + span,
// ties keeping the first) when that is shorter. The raw distance itself is no way across the
// seam: it never replaces the corrected one.
int32_t AcrossSeamWhenShorter(int32_t d, int32_t raw, int32_t span) {
  // For a raw distance of 38 on a span of 40, back is -2 and ahead is 78. The -2 replaces a
  // corrected distance of 37.
  const int64_t back = int64_t{raw} - span, ahead = int64_t{raw} + span;
  const int64_t seam = std::llabs(ahead) < std::llabs(back) ? ahead : back;
  return std::llabs(seam) < std::abs(d) ? static_cast<int32_t>(seam) : d;
}

// The distances to the player for the turns: toward the half tile nearer its display shift,
// or across the seam (without that correction) when that is shorter.
bool TurnDistances(const Game_Character& c, int32_t& dx, int32_t& dy) {
  const MapState& map = CurrentMapState();
  const Game_Character* p = map.party[0];
  if (p == nullptr) return false;
  const int32_t quarter_tile = TileSize() / 4;
  dx = c.gridX - (p->gridX + (p->shiftX >= quarter_tile ? 1 : 0));
  dy = c.gridY - (p->gridY + (p->shiftY >= quarter_tile ? 1 : 0));
  if (map.loopX) dx = AcrossSeamWhenShorter(dx, c.gridX - p->gridX, map.Width() * 2);
  if (map.loopY) dy = AcrossSeamWhenShorter(dy, c.gridY - p->gridY, map.Height() * 2);
  return true;
}

}  // namespace movement_detail

void Game_Character::TurnTowardPlayer() {
  // A fixed facing leaves the turn undone, the stop timer included.
  if (fixedDirection) return;
  int32_t dx = 0, dy = 0;
  if (!movement_detail::TurnDistances(*this, dx, dy) || (dx == 0 && dy == 0)) return;
  const int64_t adx = std::abs(int64_t{dx}), ady = std::abs(int64_t{dy});
  int32_t facing = 0;
  // One axis more than three times the other gives a straight facing, anything nearer a diagonal.
  // With dx = -2 and dy = 1 the player is to the right and above, so the facing is 9, which
  // StepFacing reduces for a four-direction sheet.
  if (dx == 0 || dy == 0 || adx > 3 * ady || ady > 3 * adx) {
    facing = ady < adx ? (dx <= 0 ? 6 : 4) : (dy <= 0 ? 2 : 8);
  } else {
    facing = dx <= 0 ? (dy <= 0 ? 3 : 9) : (dy <= 0 ? 1 : 7);
    facing = StepFacing(facing);
  }
  direction = static_cast<int16_t>(facing);
  stopTimer = 0;
}

void Game_Character::TurnAwayFromPlayer() {
  // A fixed facing leaves the turn undone, the stop timer included.
  if (fixedDirection) return;
  int32_t dx = 0, dy = 0;
  if (!movement_detail::TurnDistances(*this, dx, dy) || (dx == 0 && dy == 0)) return;
  const int64_t adx = std::abs(int64_t{dx}), ady = std::abs(int64_t{dy});
  int32_t facing = 0;
  if (map_facts::MovementMode() == 8 && EditorVersion() >= 220) {
    if (dx != 0 && dy != 0 && adx <= 3 * ady && ady <= 3 * adx) {
      facing = StepFacing(dx <= 0 ? (dy > 0 ? 1 : 7) : (dy > 0 ? 3 : 9));
    } else if (adx <= ady) {
      facing = dy > 0 ? 2 : 8;
    } else {
      facing = dx > 0 ? 6 : 4;
    }
  } else {
    // Outside the newer eight-direction rule the facing is straight along the longer axis, and
    // equal distances turn the character up or down.
    facing = adx <= ady ? (dy >= 1 ? 2 : 8) : (dx > 0 ? 6 : 4);
  }
  direction = static_cast<int16_t>(facing);
  stopTimer = 0;
}

void Game_Character::TurnToAngle(int32_t dx, int32_t dy) {
  if (!eightDirSheet || fixedDirection) return;
  // The angle is measured clockwise from straight up and then held in tenths of a degree, with
  // 3600 added to keep it positive. For dx = 1 and dy = 0 it is 900 after the modulo, and (900 +
  // 225) / 450 = 2 gives facing 6. The ninth entry repeats up for angles from 337.5 degrees on. A
  // zero vector has angle 0 and faces up.
  const double a = std::atan2(static_cast<double>(dx), static_cast<double>(-int64_t{dy}));
  const auto v = static_cast<int32_t>(a / 3.1415926535 * 1800 + 3600);
  static constexpr int16_t kFacing[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  direction = kFacing[((v % 3600) + 225) / 450];
  stopTimer = 0;
}

void Game_Character::UpdateMotion() {
  RunAnimationIntervals().DecideAtFirstMotion(map_facts::PatternsPerDirection());
  const int32_t f = movement_detail::FrameStepOf();
  const int32_t t = TileSize();
  if (jumpRemaining > 0) {
    const int64_t r = std::max(0, jumpRemaining - f);
    jumpRemaining = static_cast<int32_t>(r);
    // Drawn positions are in quarter pixels. With a tile size of 32, grid column 3 and shift 5
    // give (96 + 10) * 2 = 212, which is 53 pixels.
    const int64_t rest_x = (int64_t{gridX} * t + int64_t{shiftX} * 2) * 2;
    const int64_t rest_y = (int64_t{gridY} * t + int64_t{shiftY} * 2) * 2;
    // The position covers 1 / (r + 1) of what is left, which comes to equal steps over the jump.
    // From 0 to 400 with 4 frames left and a frame step of 1 it passes 100, 200 and 300, and at r
    // = 0 it lands exactly on 400.
    posX = static_cast<int32_t>((posX * r + rest_x) / (r + 1));
    posY = static_cast<int32_t>((posY * r + rest_y) / (r + 1));
  } else if (IsMoving() || pixelMoved) {
    MoveTowardTarget();
  } else {
    if (stepAnim) {
      // A standing character runs the timer only for step animation, at three quarters of the
      // rate, or to bring a pattern caught mid-walk back to the base one.
      animTimer += 0.75 * f;
    } else if (pattern != basePattern) {
      animTimer += f;
    }
    stopTimer += f;
  }
  if (flashRemaining > 0) --flashRemaining;
  if (blinkPeriod > 0) {
    if (blinkMode == 0) blinkCounter = static_cast<int32_t>((int64_t{blinkCounter} + 1) % (int64_t{blinkPeriod} * 2));
    if (blinkMode == 1) blinkCounter = static_cast<int32_t>((int64_t{blinkCounter} + 1) % blinkPeriod);
  }
  if (shakeCount > 0) {
    const int32_t sign = (shakeCount & 1) != 0 ? 1 : -1;
    // A period below 1 counts as 1.
    const int64_t p = std::max(1, shakePeriod), tm = shakeTimer;
    // The timer counts down from twice the period, so the swing rises to the full amount and falls
    // back to 0. For an amount of 8 and a period of 4, timer values 8, 6, 4 and 2 give 0, 4, 8 and
    // 4. Odd and even counts swing to opposite sides.
    auto swing = [&](int64_t a) { return tm < p ? a * tm / p : a - a * (tm - p) / p; };
    drawOffsetX = static_cast<int32_t>(swing(shakeX) * sign);
    drawOffsetY = static_cast<int32_t>(swing(shakeY) * sign);
    if (--shakeTimer <= 0) {
      // Counts from 100000 up do not run out: an even one gains 2 before losing 1, so 100000 and
      // 100001 alternate and the side still changes.
      if (shakeCount >= 100000 && (shakeCount & 1) == 0) shakeCount += 2;
      --shakeCount;
      shakeTimer = static_cast<int32_t>(2 * p);
    }
  } else {
    drawOffsetX = drawOffsetY = 0;
  }
  if (opacityRemaining > 0) --opacityRemaining;
  if (animTimer > AnimationInterval(animSpeed)) {
    const int32_t patterns = map_facts::PatternsPerDirection();
    // Arriving adds one frame step to stopTimer, so a character that starts its next step straight
    // away keeps its walk cycle. Only a longer stop returns it to the base pattern.
    if (!stepAnim && stopTimer > f) {
      pattern = basePattern;
      animCounter = 0;
    } else if (!map_facts::LoopingAnimation()) {
      if (patterns == 5) {
        const int32_t c = (animCounter + 1) % 8;
        // Over the eight counts the offsets from centrePattern are 0, 1, 2, 1, 0, -1, -2, -1.
        pattern = static_cast<int16_t>(c < 5 ? centrePattern + 2 - std::abs(2 - c) : centrePattern + std::abs(6 - c) - 2);
        animCounter = static_cast<int16_t>(c);
      } else {
        const int32_t c = (animCounter + 1) % 4;
        // Over the four counts the offsets from centrePattern are 0, 1, 0, -1.
        pattern = static_cast<int16_t>(c < 2 ? centrePattern + c : centrePattern - c + 2);
        animCounter = static_cast<int16_t>(c);
      }
    } else {
      const int32_t n = std::max(1, patterns);
      const int32_t c = (animCounter + 1) % n;
      pattern = static_cast<int16_t>((centrePattern + c) % n);
      animCounter = static_cast<int16_t>(c);
    }
    animTimer = 0;
  }
  // The route runs after the motion, so a step it takes starts to show on the next call. While a
  // wait is running no route command is carried out.
  if (routeWait > 0) {
    routeWait -= f;
  } else if (!isPlayer && routeTemporary) {
    StepMoveRoute();
  }
  // The older flag must be copied before movingBefore is overwritten, so that the two hold the
  // state of the last two calls.
  movingEarlier = movingBefore;
  movingBefore = moving;
}

void Game_Character::MoveTowardTarget() {
  const int32_t f = movement_detail::FrameStepOf();
  const int64_t t = TileSize();
  const int64_t v = int64_t{MoveSpeedTable(moveSpeed, isPlayer || isFollower)} * f;
  const SystemState& system = GetSystemState();
  // These speeds apply while the other axis still has distance to cover. They are a percentage of
  // v and at least 1, so that a small percentage cannot stop the motion: 16 at 70 percent is 11.
  const int64_t across_x = std::max<int64_t>(1, v * system.character_values[0] / 100);
  const int64_t across_y = std::max<int64_t>(1, v * system.character_values[1] / 100);
  const int64_t tx = (gridX * t + int64_t{shiftX} * 2) * 2;
  const int64_t ty = (gridY * t + int64_t{shiftY} * 2) * 2;
  int64_t x = posX, y = posY;
  // The clamps keep the position from passing its target. The order of the four lines counts,
  // because each sees the other axis as the lines before left it: if y arrives here, x already
  // moves at full speed in the same frame.
  if (y < ty) y = std::min(ty, y + (x == tx ? v : across_y));
  if (x > tx) x = std::max(tx, x - (y == ty ? v : across_x));
  if (x < tx) x = std::min(tx, x + (y == ty ? v : across_x));
  if (y > ty) y = std::max(ty, y - (x == tx ? v : across_y));
  posX = static_cast<int32_t>(x);
  posY = static_cast<int32_t>(y);
  if (x - int64_t{shiftX} * 4 > gridX * t * 2 && y - int64_t{shiftY} * 4 == gridY * t * 2) slideOnce = 0;
  if (x == tx && y == ty) stopTimer += f;
  if (walkAnim) {
    animTimer += f;
  } else if (stepAnim) {
    animTimer += 0.75 * f;
  }
}

// A pixel move changes the shift and carries it into the grid position. The shift stays from 0 to
// just below half a tile, and the drawn position changes by four per pixel along with it.
void Game_Character::ShiftAlong(bool horizontal, int64_t d) {
  if (d == 0) return;
  pixelMoved = 1;
  const int32_t half = TileSize() / 2;
  int32_t& grid = horizontal ? gridX : gridY;
  int32_t& pos = horizontal ? posX : posY;
  int32_t& shift = horizontal ? shiftX : shiftY;
  const int32_t& other_shift = horizontal ? shiftY : shiftX;
  // The axis runs by the rules of the sign it started with until its request is used up.
  const int32_t unit = d > 0 ? 1 : -1;
  const int32_t direction = horizontal ? (unit > 0 ? 6 : 4) : (unit > 0 ? 2 : 8);
  const int32_t across = horizontal ? 2 : 6;
  auto add = [](int32_t& field, int64_t delta) { field = static_cast<int32_t>(field + delta); };
  // Once a whole loop around a looping map has passed unblocked, every further loop passes the
  // same way: those are taken at once rather than half tile by half tile.
  const MapState& map = CurrentMapState();
  const bool loops = horizontal ? map.loopX != 0 : map.loopY != 0;
  const int64_t loop = loops ? int64_t{horizontal ? map.Width() : map.Height()} * 2 : 0;
  int64_t steps = 0;
  while (d != 0) {
    const int32_t next_x = horizontal ? gridX + unit : gridX, next_y = horizontal ? gridY : gridY + unit;
    // A character shifted on the other axis also reaches into the cell below or to the right of
    // its path, so that cell must be open from the next position too.
    if (!CanStep(gridX, gridY, direction) || (other_shift > 0 && !CanStep(next_x, next_y, across))) {
      // Forward: back to the grid position; backward: back by at most the shift.
      const int64_t back = unit > 0 ? -int64_t{shift} : std::max<int64_t>(d, -int64_t{shift});
      add(pos, back * 4);
      add(shift, back);
      break;
    }
    // With half a tile at 16 and a shift of 10, a request of 20 does not fit, so the grid advances
    // by one, 4 remain and the shift ends at 14. Backward, a shift of 2 and a request of -5 cross
    // one cell, leave 11 and end at shift 13.
    if (unit > 0 ? shift + d < half : shift + d >= 0) {
      add(shift, d);
      add(pos, d * 4);
      break;
    }
    add(grid, unit);
    add(pos, int64_t{unit} * half * 4);
    d -= int64_t{unit} * half;
    pixelGridChanged = 1;
    // On a map 20 tiles wide with half a tile at 16, a loop is 40 steps or 640 pixels. If 2000
    // pixels remain after the first, three loops are added at once and 80 pixels are left to walk.
    if (loop > 0 && half > 0 && ++steps == loop) {
      const int64_t whole = d / (loop * half);
      add(grid, whole * loop);
      add(pos, whole * loop * half * 4);
      d -= whole * loop * half;
    }
  }
}

void Game_Character::ShiftByPixels(int64_t dx, int64_t dy) {
  pixelRequestX = static_cast<int32_t>(pixelRequestX + dx);
  pixelRequestY = static_cast<int32_t>(pixelRequestY + dy);
  const int32_t x0 = posX, y0 = posY;
  // The horizontal part goes first, so the vertical part is tested from the column it reached. The
  // done totals count what was really moved, which falls short of the request when something
  // blocks.
  ShiftAlong(true, dx);
  ShiftAlong(false, dy);
  pixelDoneX = static_cast<int32_t>(pixelDoneX + (int64_t{posX} - x0) / 4);
  pixelDoneY = static_cast<int32_t>(pixelDoneY + (int64_t{posY} - y0) / 4);
  if (isPlayer && !CurrentMapState().scrollLocked) FollowWithCamera(x0, y0, posX, posY);
}

void Game_Character::FollowWithCamera(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  MapState& map = CurrentMapState();
  const int64_t t = TileSize();
  const int64_t span_x = map.Width() * t, span_y = map.Height() * t;
  int64_t sx = posX / 4 - map.scrollX / 4, sy = posY / 4 - map.scrollY / 4;
  if (map.loopX && span_x > 0 && sx < 0) sx = Wrap(sx, span_x);
  if (map.loopY && span_y > 0 && sy < 0) sy = Wrap(sy, span_y);
  const SystemState& system = GetSystemState();
  // Comparing doubled values avoids halving: the test is whether the middle of a tile-wide
  // character is past the middle of the screen, moved by the scroll value. For a screen of 320,
  // tile 32 and value 0 the edge is 288, so scrolling right starts when sx exceeds 144.
  const int64_t edge_x = MapState::ScreenPixelWidth() + 2 * int64_t{system.scroll_values[0]} - t;
  const int64_t edge_y = MapState::ScreenPixelHeight() + 2 * int64_t{system.scroll_values[1]} - t;
  // The scroll limit is in quarter pixels like the scroll itself, and is 0 when the map is no
  // larger than the screen.
  const int64_t max_x = std::max<int64_t>(0, (span_x - MapState::ScreenPixelWidth()) * 4);
  const int64_t max_y = std::max<int64_t>(0, (span_y - MapState::ScreenPixelHeight()) * 4);
  int64_t scroll_x = map.scrollX, scroll_y = map.scrollY;
  if (y1 > y0 && 2 * sy > edge_y) {
    scroll_y += int64_t{y1} - y0;
    if (!map.loopY) scroll_y = std::clamp<int64_t>(scroll_y, 0, max_y);
  }
  if (x1 < x0 && 2 * sx < edge_x) {
    if (!map.loopX) {
      scroll_x = std::max<int64_t>(0, scroll_x - (int64_t{x0} - x1));
    } else {
      // Scrolling back past the start of a looping map comes in again at the far end: 8 minus 20
      // gives -12, which becomes the map's span in quarter pixels less 12.
      scroll_x = Wrap(scroll_x - (int64_t{x0} - x1), span_x * 4);
    }
  }
  if (x1 > x0 && 2 * sx > edge_x) {
    scroll_x += int64_t{x1} - x0;
    if (!map.loopX) scroll_x = std::clamp<int64_t>(scroll_x, 0, max_x);
  }
  if (y1 < y0 && 2 * sy < edge_y) {
    if (!map.loopY) {
      scroll_y = std::max<int64_t>(0, scroll_y - (int64_t{y0} - y1));
    } else {
      scroll_y = Wrap(scroll_y - (int64_t{y0} - y1), span_y * 4);
    }
  }
  map.scrollX = static_cast<int32_t>(scroll_x);
  map.scrollY = static_cast<int32_t>(scroll_y);
}

bool IsFreeOfBlockingEvents(int32_t x, int32_t y) {
  const MapState& map = CurrentMapState();
  const int64_t w2 = int64_t{map.Width()} * 2, h2 = int64_t{map.Height()} * 2;
  for (const auto& event : map.events) {
    if (event->passThrough || !event->ShowsGraphic()) continue;
    const bool on_row = y == Wrap(event->gridY, h2) || (event->tallCollision && y == event->gridY - 1);
    const int32_t ex = Wrap(event->gridX, w2);
    // An event covers its own column and the next, so it blocks column x when it stands in x or x
    // - 1. Unlike in CanStepOnce, x is taken as a single half tile, and x - 1 is not wrapped at
    // the seam.
    if (on_row && (ex == int64_t{x} - 1 || ex == x)) return false;
  }
  return true;
}

}  // namespace engine
