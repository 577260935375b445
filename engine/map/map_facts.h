#pragma once
// The facts of "Game.dat" the map world reads, each from its option byte or number (a missing
// entry reads as the game's default).
#include <cstdint>

#include "engine/data/basic_data.h"

namespace engine::map_facts {

inline int32_t Option(size_t k) {
  const auto& options = GetBasicData().options;
  return k < options.size() ? options[k] : 0;
}
// Option byte 1: the character images have eight direction rows.
inline bool EightDirectionSheets() { return Option(1) == 8; }
// Option byte 2: 8 eight-direction movement, 4 four-direction movement.
inline int32_t MovementMode() { return Option(2); }
// Option byte 7: patterns per direction (3 by default).
inline int32_t PatternsPerDirection() {
  const auto& options = GetBasicData().options;
  return options.size() > 7 ? options[7] : 3;
}
// Option byte 8: characters step by whole tiles.
inline bool WholeTileSteps() { return Option(8) == 1; }
// Option byte 9: characters also occupy the half-tile row above them.
inline bool TallCollision() { return Option(9) == 1; }
// Option byte 34: the walking cycle runs through the patterns in a loop.
inline bool LoopingAnimation() { return Option(34) != 0; }

inline int32_t Clamp06(int32_t value) { return value < 0 ? 0 : value > 6 ? 6 : value; }

}  // namespace engine::map_facts
