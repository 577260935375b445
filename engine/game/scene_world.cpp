#include "engine/game/scene_world.h"

#include "engine/events/event_interpreter.h"
#include "engine/map/map_state.h"
#include "engine/shell/game_random.h"
#include "engine/shell/system_state.h"

namespace engine {

void StartFrameStepBudget() {
  EventRunState& run = GetEventRunState();
  run.step_counter = 0;
  run.frame_start_ms = GetTickCount();
}

int32_t MapSceneWorld::CurrentMapId() { return CurrentMapState().mapId; }

void MapSceneWorld::ForgetMap() { CurrentMapState().mapId = -1; }

void MapSceneWorld::LoadMap(int32_t map_id) { CurrentMapState().ChangeMap(map_id); }

void MapSceneWorld::PlayMapMusic() { CurrentMapState().PlayMapMusic(); }

void MapSceneWorld::UpdateMap() {
  StartFrameStepBudget();
  CurrentMapState().UpdateFrame();
}

int32_t MapSceneWorld::MapWidth() { return CurrentMapState().Width(); }

int32_t MapSceneWorld::MapHeight() { return CurrentMapState().Height(); }

bool MapSceneWorld::LoopsHorizontally() { return CurrentMapState().loopX != 0; }

bool MapSceneWorld::LoopsVertically() { return CurrentMapState().loopY != 0; }

int32_t& MapSceneWorld::ScrollX() { return CurrentMapState().scrollX; }

int32_t& MapSceneWorld::ScrollY() { return CurrentMapState().scrollY; }

void MapSceneWorld::DrawStringInputs() {
  if (const InterpreterHandle& main = GetSystemState().main_interpreter) main->DrawStringInput();
  MapState& map = CurrentMapState();
  for (const auto& event : map.events) {
    if (!event) continue;
    for (const InterpreterHandle& interpreter : event->interpreters) {
      if (interpreter) interpreter->DrawStringInput();
    }
  }
  for (const ParallelCommonEvent& entry : map.parallelCommonEvents) {
    for (const InterpreterHandle& interpreter : entry.interpreter) {
      if (interpreter) interpreter->DrawStringInput();
    }
  }
}

}  // namespace engine
