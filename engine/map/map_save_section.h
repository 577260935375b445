#pragma once
// The map state's part of a save image, as the save frame holds it: a record of its own that a
// save copies the live map into and a load reads into, reaching the live map only when the whole
// image has been checked.
#include <memory>

#include "engine/map/map_state.h"
#include "engine/shell/save_section.h"

namespace engine {

class MapSaveSection final : public SaveSectionState {
 public:
  explicit MapSaveSection(MapState& live) : live_(live) {}

  void Write(BinaryCursor& cursor) override { staged_.WriteSaveSection(cursor); }
  // Reads as a load does: a reset record, the map changed to the saved one, then the saved
  // values over it.
  bool Read(BinaryCursor& cursor) override;
  void CopyFromLive() override;
  void CommitToLive() override { live_.TakeLoadedState(staged_); }

  MapState& staged() { return staged_; }

 private:
  MapState& live_;
  MapState staged_;
};

// A new map part of a save state over the live map.
std::unique_ptr<SaveSectionState> MakeMapSaveSection(MapState& live);

}  // namespace engine
