/*
 * The scene's frame step reaches the map, player, windows, sound, pictures and downloader through
 * one object, which mostly forwards to live global state. Only the map view is owned here; the
 * windows and sound manager are references that must outlive the object. Map and player are looked
 * up anew on each call, so a replaced player is picked up, and player steps do nothing while there
 * is none. Updates of the map restart the event step budget first, while parallel common events
 * run on whatever budget is left.
 */
#include "engine/game/scene_world.h"

#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/system_values.h"
#include "engine/map/game_player.h"
#include "engine/map/map_state.h"
#include "engine/map/map_view.h"
#include "engine/pictures/picture.h"
#include "engine/shell/downloader.h"
#include "engine/shell/game_random.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/sound_manager.h"
#include "engine/text_sound/text_windows.h"

namespace engine {

void StartFrameStepBudget() { GetEventRunState().step_counter = 0; }

MapSceneWorld::MapSceneWorld(TextWindows& windows, SoundManager& sound) : windows_(windows), sound_(sound) {}

// Defined here, where MapView is a complete type; the header only declares it, and the owning
// pointer needs the full type to delete it.
MapSceneWorld::~MapSceneWorld() = default;

// The view is built on first use, so constructing this object does not need a map or graphics to
// be ready.
MapView& MapSceneWorld::View() {
  if (view_ == nullptr) view_ = std::make_unique<MapView>();
  return *view_;
}

void MapSceneWorld::RebuildSprites() { View().RebuildSprites(); }

void MapSceneWorld::UpdateSpriteImages() { View().ReloadSpriteImages(); }

void MapSceneWorld::PrepareTileView(bool load_tile_set) {
  MapView& view = View();
  view.PrepareTileView();
  // The tile-set switch of the system state asks for the tile set's images once more.
  if (load_tile_set) view.tileView().LoadTileSet();
}

void MapSceneWorld::UpdatePanorama() { View().UpdatePanorama(); }

void MapSceneWorld::UpdateFog() { View().UpdateFog(); }

void MapSceneWorld::DrawMap() {
  MapView& view = View();
  const MapState& map = CurrentMapState();
  // The scroll counts quarter pixels and the division drops the remainder: 130 becomes 32 pixels.
  // The origin must be set before DrawMap, or the tiles would be drawn at the previous scroll.
  view.tileView().originX = map.scrollX / 4;
  view.tileView().originY = map.scrollY / 4;
  view.DrawMap();
}

void MapSceneWorld::UpdateWindows() { windows_.Update(); }

void MapSceneWorld::DrawWindows() { windows_.Draw(); }

void MapSceneWorld::CloseWindows() { windows_.CloseAll(); }

void MapSceneWorld::RestoreWindowsAfterLoad() { windows_.RestoreAfterLoad(); }

void MapSceneWorld::ResetWindows() {
  windows_.CloseAll();
  windows_.LoadSkins();
  MapView::ResetMaskScreen();
}

void MapSceneWorld::RunParallelCommonEvents() {
  // By index, since a command may refresh the list's entries while it runs; the handle is held
  // so that an entry whose condition stops holding cannot free the interpreter under its run.
  MapState& map = CurrentMapState();
  // The size is read again on every pass because a command may change the list. For the same
  // reason entry must not be used after RunFrame.
  for (size_t i = 0; i < map.parallelCommonEvents.size(); ++i) {
    ParallelCommonEvent& entry = map.parallelCommonEvents[i];
    if (entry.interpreter.empty() || entry.interpreter.front() == nullptr) continue;
    const InterpreterHandle interpreter = entry.interpreter.front();
    // An interpreter still in the middle of its event carries on from there; only one that has
    // finished or not yet begun is started from the top.
    if (!interpreter->Running()) interpreter->StartCommonEvent(entry.number, -1);
    interpreter->RunFrame();
    // A requested load will replace this state, so the remaining events are left unrun.
    if (GetEventRunState().load_pending) return;
  }
}

bool MapSceneWorld::MapVisible() { return GetSystemState().map_display != 0; }

int32_t MapSceneWorld::CurrentMapId() { return CurrentMapState().mapId; }

void MapSceneWorld::ForgetMap() { CurrentMapState().mapId = -1; }

void MapSceneWorld::LoadMap(int32_t map_id) { CurrentMapState().ChangeMap(map_id); }

void MapSceneWorld::PlayMapMusic() { CurrentMapState().PlayMapMusic(); }

void MapSceneWorld::ReloadPendingLayers() {
  MapState& map = CurrentMapState();
  if (map.layersPending) map.LoadMapData(map.mapId);
}

void MapSceneWorld::UpdateMap() {
  // The counter is cleared first so that the events run by this update get a full frame's steps.
  StartFrameStepBudget();
  CurrentMapState().UpdateFrame();
}

void MapSceneWorld::UpdateMapRestoringPages() {
  MapState& map = CurrentMapState();
  // The flag holds for this one update only; left on, later page changes would also keep the
  // restored settings.
  map.restoringPages = true;
  UpdateMap();
  map.restoringPages = false;
}

void MapSceneWorld::PollDownload() {
  Downloader& downloader = GetDownloader();
  // Polling comes first so that the system values show the figures of this frame, not those of the
  // last.
  downloader.Poll();
  GetSystemValueSources().download = downloader.Published();
}

void MapSceneWorld::UpdatePlayer(int movement, int step) {
  if (Game_Player* player = CurrentPlayer()) player->Update(movement, step);
}

void MapSceneWorld::PlacePlayer(int32_t x, int32_t y, int32_t direction) {
  if (Game_Player* player = CurrentPlayer()) {
    // The facing is written after PlaceAt so that the requested direction is the one that stays.
    player->PlaceAt(x, y, 1);
    player->direction = static_cast<int16_t>(direction);
  }
}

// After the player is placed by a map change: an animated player stands in its pattern at rest,
// its stop timer, animation timer and shown shadow start anew, and the map's pages are refreshed
// by one map update.
void MapSceneWorld::SettlePlayerAfterPlacement() {
  if (Game_Player* player = CurrentPlayer()) {
    // A player with both animation switches off keeps its current pattern, which may be a pose
    // chosen on purpose by an event.
    if (player->walkAnim != 0 || player->stepAnim != 0) player->pattern = player->basePattern;
    player->stopTimer = 0;
    player->animTimer = 0.0;
    player->imageShown = -1;
  }
  // The request must be set before the update, which then refreshes the pages in the same call.
  CurrentMapState().refreshRequest = 1;
  UpdateMap();
}

void MapSceneWorld::GatherFollowers() {
  if (Game_Player* player = CurrentPlayer()) player->GatherFollowers();
}

void MapSceneWorld::UpdatePictures() { LivePictures().UpdateFrame(); }

void MapSceneWorld::DrawPictures(int band) { LivePictures().DrawBand(band); }

void MapSceneWorld::UpdateSound() { sound_.UpdateFrame(); }

void MapSceneWorld::RestoreSoundsAfterLoad() { sound_.RestoreAfterLoad(); }

void MapSceneWorld::StopSounds() { sound_.StopSounds(0); }

void MapSceneWorld::ReleaseLoadedSounds(int kind) { sound_.ReleaseLoadedSounds(kind); }

int32_t MapSceneWorld::MapWidth() { return CurrentMapState().Width(); }

int32_t MapSceneWorld::MapHeight() { return CurrentMapState().Height(); }

bool MapSceneWorld::LoopsHorizontally() { return CurrentMapState().loopX != 0; }

bool MapSceneWorld::LoopsVertically() { return CurrentMapState().loopY != 0; }

// The reference is to the live map's own value, so writing through it scrolls the map directly;
// moving by one pixel means adding 4.
int32_t& MapSceneWorld::ScrollX() { return CurrentMapState().scrollX; }

int32_t& MapSceneWorld::ScrollY() { return CurrentMapState().scrollY; }

// Empty event slots and null interpreter handles are passed over, and a missing main interpreter
// does not stop the others from drawing.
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
