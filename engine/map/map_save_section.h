#pragma once
// The map state's and the player's parts of a save image, as the save frame holds them: records
// of their own that a save copies the live ones into and a load reads into, reaching the live
// game only when the whole image has been checked.
#include <memory>

#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/shell/save_section.h"

namespace engine {

class MapSaveSection final : public SaveSectionState {
 public:
  explicit MapSaveSection(MapState& live) : live_(live) {}

  void Write(BinaryCursor& cursor) override { staged_.WriteSaveSection(cursor); }
  // Reads as a load does: a reset record, then (into_live) the map changed to the saved one,
  // then the saved values over it.
  bool Read(BinaryCursor& cursor, bool into_live) override;
  void CopyFromLive() override;
  void CommitToLive() override { live_.TakeLoadedState(staged_); }

  MapState& staged() { return staged_; }

 private:
  MapState& live_;
  MapState staged_;
};

// A new map part of a save state over the live map.
std::unique_ptr<SaveSectionState> MakeMapSaveSection(MapState& live);

// The player's part of a save image: the player and its five followers, staged the same way.
class PlayerSaveSection final : public SaveSectionState {
 public:
  explicit PlayerSaveSection(Game_Player& live) : live_(live) {}

  void Write(BinaryCursor& cursor) override { staged_.WriteSaveSection(cursor); }
  // The same for the cache and a load: the player's record names no map file.
  bool Read(BinaryCursor& cursor, bool) override { return staged_.ReadSaveSection(cursor); }
  void CopyFromLive() override;
  void CommitToLive() override { live_.TakeStateOf(staged_); }

  Game_Player& staged() { return staged_; }

 private:
  Game_Player& live_;
  Game_Player staged_;
};

// A new party part of a save state over the live player.
std::unique_ptr<SaveSectionState> MakePlayerSaveSection(Game_Player& live);

}  // namespace engine
