#include "engine/game/scene_world.h"

#include "engine/events/event_interpreter.h"
#include "engine/shell/game_random.h"

namespace engine {

void IdleSceneWorld::UpdateMap() {
  EventRunState& run = GetEventRunState();
  run.step_counter = 0;
  run.frame_start_ms = GetTickCount();
}

}  // namespace engine
