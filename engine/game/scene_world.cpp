#include "engine/game/scene_world.h"

#include "engine/events/event_interpreter.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture.h"
#include "engine/events/event_neighbours.h"
#include "engine/shell/game_random.h"
#include "engine/text_sound/text_windows.h"

namespace engine {
namespace scene_world_detail {

TextWindows* InstalledTextWindows() { return dynamic_cast<TextWindows*>(GetEventNeighbours().messages); }

}  // namespace scene_world_detail

void IdleWorldParts::UpdateWindows() {
  if (TextWindows* windows = scene_world_detail::InstalledTextWindows()) windows->Update();
}

void IdleWorldParts::DrawWindows() {
  if (TextWindows* windows = scene_world_detail::InstalledTextWindows()) windows->Draw();
}

void IdleWorldParts::CloseWindows() {
  if (TextWindows* windows = scene_world_detail::InstalledTextWindows()) windows->CloseAll();
}

void IdleWorldParts::ResetWindows() {
  if (TextWindows* windows = scene_world_detail::InstalledTextWindows()) {
    windows->CloseAll();
    windows->LoadSkins();
  }
}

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

void MapSceneWorld::UpdatePictures() { LivePictures().UpdateFrame(); }

void MapSceneWorld::DrawPictures(int band) { LivePictures().DrawBand(band); }

int32_t MapSceneWorld::MapWidth() { return CurrentMapState().Width(); }

int32_t MapSceneWorld::MapHeight() { return CurrentMapState().Height(); }

bool MapSceneWorld::LoopsHorizontally() { return CurrentMapState().loopX != 0; }

bool MapSceneWorld::LoopsVertically() { return CurrentMapState().loopY != 0; }

int32_t& MapSceneWorld::ScrollX() { return CurrentMapState().scrollX; }

int32_t& MapSceneWorld::ScrollY() { return CurrentMapState().scrollY; }

}  // namespace engine
