// The map state's save section from arbitrary bytes: the reader must refuse or accept, never
// read out of bounds, divide by a map size of 0 or size a list by a count the bytes cannot
// hold. The player section takes the same care with its follower, trail and pixel-trail counts,
// and must leave five followers whatever count it reads. The first byte picks the save version
// and text form (bits 0 to 3) and the section (bit 4: the player's).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/data/binary_cursor.h"
#include "engine/data/save_text.h"
#include "engine/game/engine.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static engine::Engine wired;  // the engine's services and records, for the whole run
  if (size == 0) return 0;
  static constexpr int32_t kVersions[8] = {99, 104, 105, 114, 115, 119, 137, 138};
  engine::SaveImageTextForm() = {kVersions[data[0] & 7], (data[0] & 8) == 0};
  engine::SaveCursor().Attach(std::vector<uint8_t>(data + 1, data + size));
  if ((data[0] & 0x10) != 0) {
    engine::Game_Player player;
    if (player.ReadSaveSection(engine::SaveCursor())) {
      for (int k = 0; k < engine::kFollowerCount; ++k) {
        if (player.follower(k).id != -3 - k) __builtin_trap();
      }
      player.UpdateFollowers();
    }
    engine::SaveCursor().Release();
    return 0;
  }
  engine::MapState state;
  engine::MapState* before = engine::BindMapState(&state);
  if (state.ReadSaveSection(engine::SaveCursor(), false)) {
    // What was accepted must answer the map's queries safely.
    for (const auto& event : state.events) {
      state.CanPass(event->gridX, event->gridY, 6, 1);
      state.TileAt(event->gridX, event->gridY, 2);
      event->ScreenY(true);
    }
  }
  engine::BindMapState(before);
  engine::SaveCursor().Release();
  return 0;
}
