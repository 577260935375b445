#pragma once
// Game_Character: everything that stands and moves on the map (the player, the five followers
// and every map event): its record, its placement and screen position, its save record, and its
// movement on the half-tile grid (steps, slides, jumps, turns, the per-frame motion and pixel
// moves with the camera that follows the player).
//
// Units: grid positions in half tiles (a tile is 2 x 2 half tiles), precise positions in
// quarter pixels (one half tile is 2T quarter pixels for the tile size T), display shifts in
// whole pixels; directions are numeric-keypad codes (2 down, 4 left, 6 right, 8 up, 1, 3, 7, 9
// the diagonals).
//
// A character works on the map state bound with BindMapState (engine/map/map_state.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/event_data.h"
#include "engine/events/variable_world.h"

namespace engine {

class BinaryCursor;

class Game_Character : public VariableCharacter {
 public:
  Game_Character();
  ~Game_Character() override;
  Game_Character(const Game_Character&) = default;
  Game_Character& operator=(const Game_Character&) = default;

  // The player's and the map events' own page and settings rule; nothing here.
  virtual void Refresh() {}

  // Re-reads the collision height, the step width and the pattern centre from "Game.dat".
  void RefreshSettings();
  // True while the precise position has not reached the grid position; stored in moving.
  bool IsMoving();
  // Puts the character at once on tile (x, y) (half_tiles 0) or half tile (x, y) (1). A place
  // beyond the map's right or lower edge is reported and pulled in; negative places wrap.
  void PlaceAt(int32_t x, int32_t y, int32_t half_tiles);
  // Stores the image name and the sheet form its name announces.
  void SetGraphicFile(std::string_view name) override;
  // Stores an overlay image name into slot 1 to 5 (clamped); empty slots at the end go.
  void SetTextSlot(std::string_view name, int32_t slot);
  // Screen position in pixels (wrap: pull a negative position around a looping map).
  int32_t ScreenX(bool wrap) const;
  int32_t ScreenY(bool wrap) const;
  int32_t ScreenBaseY() const;
  // Shows an image or a tile.
  bool ShowsGraphic() const { return !graphicFile.empty() || tileGraphic != -1; }

  // The character record of a save image. The writer cuts overlay names to 255 bytes and the
  // image name to 32,766 bytes, which their length fields hold. The reader follows the save
  // image's version (SaveImageTextForm) and returns false when the record runs past the end.
  bool WriteSaveSection(BinaryCursor& cursor) const;
  bool ReadSaveSection(BinaryCursor& cursor);

  // Movement.
  bool CanStep(int32_t x, int32_t y, int32_t direction);
  void StepDown(bool turn);
  void StepLeft(bool turn);
  void StepRight(bool turn);
  void StepUp(bool turn);
  void StepDownLeft(bool turn);
  void StepDownRight(bool turn);
  void StepUpLeft(bool turn);
  void StepUpRight(bool turn);
  // The step of keypad direction d (1 to 4, 6 to 9); any other value steps nowhere.
  void StepInDirection(int32_t d, bool turn);
  void StepRandom();
  void StepTowardPlayer();
  // by_character 1: toward the character with id a (-2 player, -3 to -7 followers, 0 and up
  // a map event); 0: toward tile (a, b).
  void StepToward(int32_t by_character, int32_t a, int32_t b);
  void StepAwayFromPlayer();
  void StepBackward();
  void Jump(int32_t dx, int32_t dy);
  void TurnClockwise();
  void TurnCounterClockwise();
  void TurnTowardPlayer();
  void TurnAwayFromPlayer();
  void TurnToAngle(int32_t dx, int32_t dy);
  void UpdateMotion();
  void MoveTowardTarget();
  void ShiftByPixels(int64_t dx, int64_t dy) override;
  // The camera follow of the player from precise position (x0, y0) to (x1, y1).
  void FollowWithCamera(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

  // Hooks of the player and the map events: the player's follow trail takes every step; a
  // temporary route steps from the per-frame motion.
  virtual void PushTrail(int32_t /*direction*/) {}
  // Runs the character's route for this frame.
  void StepMoveRoute();
  // Installs a temporary route: the character's own route is kept once (a second temporary
  // route keeps the first one's saved route) and goes on where it stopped when the temporary
  // one ends; the first step runs at once.
  void SetMoveRoute(const MoveRoute& new_route);

 protected:
  // The route interpreter of both forms; the map-event form takes the touch steps, keeps the
  // moving guard always and leaves this character's values to the value read.
  void RunRoute(bool map_event_form);
  // Switches the touch test of the plain steps on or off (map events only).
  virtual void SetTouchSteps(bool /*on*/) {}
  // What a hook before a step learnt of the step test from the character's place toward its
  // direction: nothing, or its result, which the step then uses in place of testing again.
  enum class KnownStep : int8_t { kUntested, kBlocked, kFree };
  // Called by every plain step (the four straight ones and the diagonals) before it turns or
  // tests its way: the map events' touch test hooks in here.
  virtual KnownStep BeforeStep(int32_t /*direction*/) { return KnownStep::kUntested; }
  // The step test from (gridX, gridY) toward d, taken from what the hook learnt when it can.
  bool CanStepFromHere(KnownStep known, int32_t d) {
    return known == KnownStep::kUntested ? CanStep(gridX, gridY, d) : known == KnownStep::kFree;
  }

 public:

  // VariableCharacter.
  int32_t GridX() const override { return gridX; }
  int32_t GridY() const override { return gridY; }
  void SetGridX(int32_t value) override { gridX = value; }
  void SetGridY(int32_t value) override { gridY = value; }
  int32_t Height() const override { return height; }
  void SetHeight(int32_t value) override { height = value; }
  std::vector<uint8_t>& PageExtras() override { return pageExtras; }
  int32_t Direction() const override { return direction; }
  void SetDirection(int32_t value) override { direction = static_cast<int16_t>(value); }
  bool HasEightDirectionSheet() const override { return eightDirSheet != 0; }
  int32_t ShiftX() const override { return shiftX; }
  int32_t ShiftY() const override { return shiftY; }
  std::string GraphicFile() const override { return graphicFile; }

  std::string graphicFile;
  int32_t id = -2;
  int32_t gridX = 0, gridY = 0;
  int32_t posX = 0, posY = 0;
  int32_t tileGraphic = -1;
  int16_t opacity = 255;
  int16_t blend = 0;
  int16_t direction = 2;
  int16_t pattern = 1;
  int16_t basePattern = 0;
  int16_t baseDirection = 2;
  int16_t sheetForm = 0;
  uint8_t routeTemporary = 0;
  uint8_t passThrough = 0;
  uint8_t isPlayer = 0;
  uint8_t eightDirSheet = 0;
  int16_t moveType = 0;
  int16_t moveSpeed = 3;
  int16_t animSpeed = 2;
  int16_t moveFrequency = 6;
  int16_t animCounter = 0;
  int16_t centrePattern = 0;
  int32_t stopTimer = 0;
  int32_t jumpRemaining = 0;
  int32_t jumpPeak = 0;
  int32_t routeWait = 0;
  int32_t savedDirection = 0;
  MoveRoute route;
  MoveRoute savedRoute;
  int16_t routeIndex = 0, savedRouteIndex = 0;
  uint8_t walkAnim = 1;
  uint8_t stepAnim = 0;
  uint8_t fixedDirection = 0;
  uint8_t above = 0;
  uint8_t locked = 0;
  int32_t stepWidth = 1;
  uint8_t tallCollision = 0;
  uint8_t slideAlways = 0;
  uint8_t slideOnce = 0;
  int16_t imageShown = -1;
  uint8_t erased = 0;
  uint8_t isFollower = 0;
  uint8_t leaderStepped = 0;
  uint8_t moving = 0;
  uint8_t movingBefore = 0;
  int32_t height = 0;
  std::vector<int32_t> spareValues;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t flashColour = 0;
  int32_t flashDuration = 1;
  int32_t flashRemaining = 0;
  int32_t shakeX = 0, shakeY = 0;
  int32_t shakeCount = 0;
  int32_t shakePeriod = 1;
  int32_t shakeTimer = 0;
  int32_t drawOffsetX = 0, drawOffsetY = 0;
  int32_t blinkColour = 0;
  int32_t blinkPeriod = 0;
  int32_t blinkCounter = 0;
  int32_t blinkMode = 0;
  int32_t lastStep = 0;
  uint8_t movingEarlier = 0;
  std::vector<uint8_t> pageExtras{0};
  std::vector<int32_t> trail;
  int32_t opacityTarget = 0, opacityStart = 0;
  int32_t opacityRemaining = 0, opacityDuration = 0;
  std::vector<std::string> overlayFiles;
  int32_t fixedCell = 0;
  int32_t overlaysChanged = 0;
  uint8_t maskMode = 0;
  void* sprite = nullptr;
  int32_t shiftX = 0, shiftY = 0;
  int32_t pixelMoved = 0;
  int32_t pixelGridChanged = 0;
  int32_t pixelRequestX = 0, pixelRequestY = 0;
  int32_t pixelDoneX = 0, pixelDoneY = 0;
  std::vector<int32_t> pixelTrailX, pixelTrailY;
  uint8_t pixelTrailPushed = 0;
  double animTimer = 0;

 private:
  // Taking a step in direction d: the grid moves by dx, dy step widths and the common effects.
  void TakeStep(int32_t d, int32_t dx, int32_t dy);
  // The same with the facing the step leaves (a diagonal's, worked out before it turned).
  void TakeStep(int32_t d, int32_t dx, int32_t dy, int32_t facing);
  // The facing of a step (the diagonal facing rule without eight-direction sheets).
  int32_t StepFacing(int32_t d) const;
  void TurnForStep(int32_t d);
  // The display-shift rules after steps down and right.
  void ShiftRuleDown();
  void ShiftRuleRight();
  void StepDiagonal(int32_t d, bool turn);
  // The steps of the four-direction approach and flight rules.
  void StepByDelta(int32_t dx, int32_t dy, bool away);
  // The shortest distance (self - target) on each axis, across the seams of a looping map.
  void DistanceTo(int32_t tx, int32_t ty, int32_t& dx, int32_t& dy) const;
  bool CanStepOnce(int32_t x, int32_t y, int32_t direction);
  // The pixel move along one axis.
  void ShiftAlong(bool horizontal, int64_t d);
};

// No solid map event that shows a graphic covers half tile (x, y).
bool IsFreeOfBlockingEvents(int32_t x, int32_t y);

// The animation interval table of the program's run, indexed by animation speed: 0, 6, 10, 16,
// 24, 60, 84 frames. The run's first motion update shortens it when "Game.dat" then gives five
// patterns a direction (entries 1 to 4 halved, entry 5 by 2/3 and entry 6 by 3/4, rounding toward
// zero: 0, 3, 5, 8, 12, 40, 63), and it stays so for the rest of the run: a restart that reads a
// "Game.dat" of another pattern count keeps it as that first update left it. The engine's record
// owner holds it for the whole run, bound here.
struct AnimationIntervals {
  std::array<int32_t, 7> frames{0, 6, 10, 16, 24, 60, 84};
  bool decided = false;
  // The first call of the run takes the patterns per direction; every later one does nothing.
  void DecideAtFirstMotion(int32_t patterns);
};
// Binds the run's table (null unbinds it) and returns the binding before; the owner keeps the
// table alive while bound.
AnimationIntervals* BindAnimationIntervals(AnimationIntervals* intervals);
// The bound table; using it before the engine built its records ends the program.
AnimationIntervals& RunAnimationIntervals();
// The interval of an animation speed (clamped to 0 to 6) in the run's table.
int32_t AnimationInterval(int32_t anim_speed);
// Quarter pixels per 60-per-second frame at a move speed (clamped to 0 to 6), from the
// player-and-follower table or the map-event table of "Game.dat".
int32_t MoveSpeedTable(int32_t move_speed, bool party);
// The frames an autonomous mover waits: its frequency squared times 20 (a route may store any
// frequency, so the product is taken in 64 bits).
int64_t MoveFrequencyWait(int32_t move_frequency);

}  // namespace engine
