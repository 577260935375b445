#pragma once
// Game_Player: the one player character with its five followers. Each frame it turns the
// direction input into steps, starts map events by the confirm key and by touch, records the
// follow trail the followers walk along, moves the camera and brings a walker on a looping map
// back into range. It also writes and reads the player section of a save image.
//
// The followers have the ids -3 to -7 and keep their addresses for the player's whole life, so
// the map state's party list (JoinMap) and every reader of it may hold them across frames.
#include <array>
#include <cstdint>
#include <memory>

#include "engine/map/game_character.h"

namespace engine {

class BinaryCursor;
class MapState;

// Event triggers 0 to 4 a start operation looks at.
using TriggerSet = std::array<bool, 5>;

inline constexpr int32_t kFollowerCount = 5;
// Save images from this version on keep the pixel trails.
inline constexpr int32_t kSaveVersionPixelTrails = 138;

class Game_Player final : public Game_Character {
 public:
  Game_Player();
  ~Game_Player() override;
  Game_Player(const Game_Player&) = delete;
  Game_Player& operator=(const Game_Player&) = delete;

  // Full opacity, normal blending.
  void Refresh() override;
  // The per-frame player control: direction input and the confirm key (input 1), the motion,
  // followers, camera, looping wrap, own route and arrival starts (motion 1).
  void Update(int input, int motion);
  // Requests the start of every event whose trigger is in the set and whose start area holds
  // the player; true when any matched (also one without a list).
  bool StartEventsInRange(const TriggerSet& triggers);
  // Starts the first solid event in the half tile the player faces, one tile further across a
  // counter; true when one matched.
  bool StartEventInFront(const TriggerSet& triggers);
  // Requests the start of every solid touch event (trigger 3 or 4) the player bumps at half tile
  // (x, y) while facing d.
  bool TouchEventsAt(int32_t x, int32_t y, int32_t d);
  // Every step of the player: the direction goes to the followers' trail (or, in lockstep, is
  // handed to all of them at once).
  void PushTrail(int32_t direction) override;
  // Every follower on the player's place; the trail becomes 100 empty entries.
  void GatherFollowers();
  // The followers' per-frame update.
  void UpdateFollowers();

  // The player section of a save image. The reader reads every follower record the image holds
  // and keeps exactly five followers (ids -3 to -7): records beyond the fifth are read and
  // dropped, missing ones leave fresh followers. It returns false (overrun set) when a record
  // or a count does not fit the bytes left.
  bool WriteSaveSection(BinaryCursor& cursor) const;
  bool ReadSaveSection(BinaryCursor& cursor);

  // Copies everything a save keeps (and the flags of this frame) from another player; the
  // followers keep their addresses.
  void TakeStateOf(const Game_Player& other);
  // The party byte (the shadow number the player shows) set to the system state's party value.
  void TakePartyByte(int16_t party_value);
  // Puts the player and the followers into the map state's party list.
  void JoinMap(MapState& map);

  Game_Character& follower(int k) { return *followers_[static_cast<size_t>(k)]; }
  const Game_Character& follower(int k) const { return *followers_[static_cast<size_t>(k)]; }

  uint8_t steppedThisFrame = 0;
  uint8_t lockstep = 0;
  int32_t lockstepDirection = 0;

 private:
  // Input and confirm starts wait for a running list, a temporary route, a message window and
  // a transition that is waited for or goes with a map change.
  bool ControlFree() const;
  void StepByInput();
  void TakeInputStep(int32_t d, int32_t w, bool turn);
  void WrapOnLoopingMap();

  std::array<std::unique_ptr<Game_Character>, kFollowerCount> followers_;
};

// The player the map world works with: the engine's live one, or a test's.
Game_Player* CurrentPlayer();
// Binds the player (null unbinds it) and returns the one bound before.
Game_Player* BindPlayer(Game_Player* player);

}  // namespace engine
