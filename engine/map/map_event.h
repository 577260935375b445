#pragma once
// Game_Event: one map event while its map is loaded, a character built from the event's record
// in the map file, carrying its pages. The page rule makes the highest-numbered page whose
// start conditions hold current and takes over its graphic, movement settings, route, trigger
// and command list. (The per-frame update, the start triggers and the event's own interpreter
// run elsewhere.)
#include <cstdint>
#include <vector>

#include "engine/data/event_data.h"
#include "engine/data/map_data.h"
#include "engine/data/service_types.h"
#include "engine/map/game_character.h"

namespace engine {

class Game_Event : public Game_Character {
 public:
  // Builds the event of map map_id from its record: placed on the record's tile, shifted half a
  // tile up or left when the page it starts on asks so, then its page rule.
  Game_Event(int32_t map_id, const MapEventData& source);

  // The page rule.
  void Refresh() override;
  // Shows nothing (or passes through) and the tiles let a character stand on its place.
  bool IsSeeThrough();
  // The page the rule picks now: the highest-numbered page whose conditions hold; -1 when the
  // event is erased or none holds.
  int32_t PickPage() const;
  // The per-frame update: the fading erase, the motion, the autonomous movement, the touch of a
  // pixel move, the wrap across the seams of a looping map, the overlap starts and the event's
  // own interpreter on a parallel page.
  void Update();
  // The event's own touch start when it moves toward half tile (x, y).
  void TouchPlayerAt(int32_t x, int32_t y);
  // The per-frame start test of the overlap trigger (4) and the auto-run trigger (1).
  void CheckOverlapStart();
  // The event's steps with the touch test; route and autonomous movement take these.
  void TouchStepDown(bool turn);
  void TouchStepLeft(bool turn);
  void TouchStepRight(bool turn);
  void TouchStepUp(bool turn);
  void TouchStepDownLeft(bool turn);
  void TouchStepDownRight(bool turn);
  void TouchStepUpLeft(bool turn);
  void TouchStepUpRight(bool turn);
  void TouchStepRandom();
  void TouchStepTowardPlayer();
  void TouchStepForward();
  // The map event's own route: the touch steps, the moving guard always.
  void StepMoveRoute();
  // Sets the start request when the page's list is not empty and no erase fade runs.
  void RequestStart();
  // The widening of the start area in half tiles (page extra bytes 1 and 2; none with fewer
  // than three bytes).
  int32_t WidenX() const { return pageExtras.size() >= 3 ? pageExtras[1] : 0; }
  int32_t WidenY() const { return pageExtras.size() >= 3 ? pageExtras[2] : 0; }

  int32_t homeMapId = -1;
  std::vector<InterpreterHandle> interpreters;
  int32_t currentPage = -1;
  EventPage page;
  int32_t trigger = 0;
  uint8_t startRequest = 0;
  MapEventData record;
  std::vector<EventCommand> commands;
  int32_t eraseRemaining = -1;
  int32_t eraseDuration = -1;
  int32_t eraseStartOpacity = 0;

 protected:
  KnownStep BeforeStep(int32_t direction) override;
  void SetTouchSteps(bool on) override { touchSteps_ = on; }

 private:
  // The player stands in the start area of a see-through event (the overlap area) and the
  // event is not jumping.
  bool PlayerInOverlapArea() const;
  // Set while a touch step runs: the plain steps then test the touch first.
  bool touchSteps_ = false;
};

}  // namespace engine
