#include "engine/events/variable_world.h"

#include "engine/shell/game_random.h"

namespace engine {
namespace variable_world_detail {

VariableWorld*& Installed() {
  static VariableWorld* world = nullptr;
  return world;
}

}  // namespace variable_world_detail

int32_t VariableWorld::GameRandom(int32_t mode, int32_t value) {
  return static_cast<int32_t>(engine::GameRandom(mode, static_cast<uint32_t>(value)));
}

VariableWorld& GetVariableWorld() {
  static VariableWorld fallback;
  VariableWorld* world = variable_world_detail::Installed();
  return world != nullptr ? *world : fallback;
}

void SetVariableWorld(VariableWorld* world) { variable_world_detail::Installed() = world; }

}  // namespace engine
