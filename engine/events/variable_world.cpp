#include "engine/events/variable_world.h"

namespace engine {
namespace variable_world_detail {

VariableWorld*& Installed() {
  static VariableWorld* world = nullptr;
  return world;
}

}  // namespace variable_world_detail

int32_t VariableWorld::GameRandom(int32_t mode, int32_t value) {
  if (mode == 2) {
    random_state_ = value;
  } else if (mode == 0) {
    // state * 16807 mod (2^31 - 1), drawn again while above 2,000,000,000.
    do {
      random_state_ = static_cast<int32_t>(static_cast<int64_t>(random_state_) * 16807 % 2147483647);
    } while (random_state_ > 2000000000);
    if (random_state_ <= 0) random_state_ = 1;
  }
  return random_state_;
}

VariableWorld& GetVariableWorld() {
  static VariableWorld fallback;
  VariableWorld* world = variable_world_detail::Installed();
  return world != nullptr ? *world : fallback;
}

void SetVariableWorld(VariableWorld* world) { variable_world_detail::Installed() = world; }

}  // namespace engine
