#include "engine/game/game_scene.h"

#include <algorithm>

#include "engine/data/common_event.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/game/debug_window.h"
#include "engine/game/midi_library.h"
#include "engine/game/scene_world.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/input_devices.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/events/variable_store.h"
#include "engine/shell/save_manager.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "media/window/main_window.h"

namespace engine {
namespace game_scene_detail {

constexpr int32_t kFrameCounterModulus = 10000000;
constexpr int32_t kCountdownFloor = -10;
constexpr int32_t kNewerUpdateOrderVersion = 230;

// The map-change request and its target in the scene record's transfer request: the request,
// the map, x and y in half-tile units.
constexpr size_t kTransferRequest = 0, kTransferMap = 1, kTransferX = 2, kTransferY = 3;

int32_t ClampColor(int32_t value) { return std::clamp(value, 0, 255); }

void RunMainInterpreter() {
  if (GetSystemState().main_interpreter) GetSystemState().main_interpreter->RunFrame();
}

}  // namespace game_scene_detail

namespace game_scene_detail {
FrameStepState* current_state = nullptr;
}  // namespace game_scene_detail

FrameStepState& CurrentFrameStepState() {
  static FrameStepState unused;
  return game_scene_detail::current_state != nullptr ? *game_scene_detail::current_state : unused;
}

GameScene::GameScene(SceneWorld& world, FrameClock& clock, FrameHooks& hooks)
    : world_(world), clock_(clock), hooks_(hooks), previous_state_(game_scene_detail::current_state) {
  game_scene_detail::current_state = &state;
}

GameScene::~GameScene() {
  game_scene_detail::current_state = previous_state_;
  world_.CloseWindows();
}

void GameScene::ResetWindows() { world_.ResetWindows(); }

void GameScene::RunFrames() {
  EnterFrameTiming(timer, clock_, FrameStep());
  world_.RebuildSprites();
  // A pad whose hat rests off the centre now is not trusted for directions.
  InputState& input = GetInputState();
  clock_.Pump();
  input.hat_trusted = 1;
  clock_.Pump();
  PadDirectState pad{};
  GetInputDevices().PadDirectInputState(kPadOne, pad);
  if (pad.hats[0] != 0xFFFFFFFFu) input.hat_trusted = 0;
  while (clock_.Pump() == 0) {
    if (!RunOnePass()) return;
  }
}

bool GameScene::RunOnePass() {
  SystemState& system = GetSystemState();
  SceneState& scene = GetSceneState();
  TimeFrame(timer, clock_, system.measured_frames, system.speed_factor);
  // The step limit's report tells how long the frame has taken since here.
  GetEventRunState().frame_start_us = timer.last_frame_start_us;
  if (timer.present_flag != 0) GetShellGraphics().PresentScreen();
  hooks_.PollInput();
  if (ReplayMode != 0 && ReplayEnded != 0) {
    ReplayMode = 0;
    ReplayEnded = 0;
    scene.scene_index = 0;
    world_.CloseWindows();
    return false;
  }
  std::rotate(state.timing_us.rbegin(), state.timing_us.rbegin() + 1, state.timing_us.rend());
  state.timing_us[0] = clock_.Microseconds();
  Step();
  if (scene.scene_index == -1) return false;
  hooks_.HandleHotKeys();
  GetFrameCounter().Count(true, clock_.Milliseconds(), system);
  hooks_.AfterFrame();
  if (scene.scene_index == 1) {
    timer.period = timer.default_period;
    if (ReplayMode != 0) {
      const ReplayButtons held = hooks_.LiveButtons();
      if (held.confirm != 0) timer.period = held.sub != 0 ? 1 : 5;
      if (held.cancel != 0) ReplayEnded = 1;
    }
    return true;
  }
  world_.CloseWindows();
  // The MIDI music stops through the library's own entry, when it is loaded.
  if (const auto stop = MidiLibrary::Instance().entries.stop; stop != nullptr) stop(0);
  world_.StopSounds();
  world_.ReleaseLoadedSounds(1);
  return false;
}

void GameScene::Step() {
  SceneState& scene = GetSceneState();
  SystemState& system = GetSystemState();
  if (world_.CurrentMapId() == -1) ChangeMap();
  if (scene.scene_index == -1) return;
  // A load staged during the last frame is applied here, at the frame boundary, where no
  // interpreter runs; the game is then restored as after any load.
  if (GetSaveManager().LoadPending() && GetSaveManager().CommitPendingLoad()) scene.restart_byte = 1;
  if (scene.restart_byte != 0) RestoreAfterLoad();
  system.frame_value = (system.frame_value + 1) % game_scene_detail::kFrameCounterModulus;
  if (state.tile_view_refresh != 0 || scene.tile_set_change_request != 0) {
    state.tile_view_refresh = 0;
    scene.tile_set_change_request = 0;
    world_.PrepareTileView(system.tile_value == 1);
  }
  UpdateWorld();
  if (StopTest()) return;
  state.timing_us[0] = clock_.Microseconds() - state.timing_us[0];
  view_offsets = {world_.ScrollX() / 4, world_.ScrollY() / 4};
  if (state.sprite_refresh != 0) world_.UpdateSpriteImages();
  timer.present_flag = 0;
  if (timer.draw_flag == 0 || state.drawing_suppressed != 0) return;
  timer.present_flag = 1;
  Draw();
}

void GameScene::RestoreAfterLoad() {
  SceneState& scene = GetSceneState();
  // No string-input box is shown any more, and the input counts as cancelled, for the commands
  // that wait for either.
  EventRunState& run = GetEventRunState();
  run.string_input_shown = false;
  run.string_input_state = -1;
  world_.RestoreWindowsAfterLoad();
  ReleaseGraphicCells();
  world_.RebuildSprites();
  scene.restart_byte = 0;
  GetEventRunState().load_pending = false;
  world_.RestoreSoundsAfterLoad();
  CommonEventList& commons = GetCommonEventList();
  if (commons.size() == 0) commons.Resize(1);
  commons.Load("BasicData/CommonEvent.dat");
  GetVariableStore().PrepareCommonEvents();
  world_.ReloadPendingLayers();
  if (GetSystemState().main_interpreter) GetSystemState().main_interpreter->Reset(true);
  world_.UpdateMapRestoringPages();
  if (state.clear_screen_request != 0) {
    GetShellGraphics().ClearDrawTarget();
    GetShellGraphics().PresentScreen();
    state.clear_screen_request = 0;
  }
}

void GameScene::UpdateWorld() {
  using game_scene_detail::RunMainInterpreter;
  SceneState& scene = GetSceneState();
  const bool newer = EditorVersion() > game_scene_detail::kNewerUpdateOrderVersion;
  world_.UpdateMap();
  if (newer) {
    world_.UpdatePlayer(0, 1);
    world_.UpdatePanorama();
    world_.UpdateFog();
    world_.PollDownload();
  }
  RunMainInterpreter();
  world_.RunParallelCommonEvents();
  if (StopTest()) return;
  world_.UpdatePlayer(1, newer ? 0 : 1);
  if (scene.transfer_request[game_scene_detail::kTransferRequest] != 0) ChangeMap();
  world_.UpdateWindows();
  world_.UpdatePictures();
  world_.UpdateSound();
  StepCountdowns();
  if (ZiDiv::GetWindowActiveFlag() != 0) scene.ClipMouse(-1);
  GetSystemState().StepScreenEffects();
  if (!newer) {
    world_.UpdatePanorama();
    world_.UpdateFog();
    world_.PollDownload();
  }
}

bool GameScene::StopTest() {
  const SceneState& scene = GetSceneState();
  return GetEventRunState().load_pending || GetSaveManager().LoadPending() || scene.restart_byte != 0 ||
         scene.scene_index == -1;
}

void GameScene::StepCountdowns() {
  // The transition's frame count and its frames remaining, which the scene record's drawing
  // ends the transition by; the second follows the first's new value. A game above 60 frames a
  // second has a step of 0, which counts as 1 here: its transitions end too.
  SceneState& scene = GetSceneState();
  const int32_t step = FrameStepAtLeastOne();
  scene.transition_frame_count = std::max(game_scene_detail::kCountdownFloor, scene.transition_frame_count - step);
  scene.transition_remaining = std::max(game_scene_detail::kCountdownFloor, scene.transition_frame_count - step);
}

void GameScene::Draw() {
  using game_scene_detail::ClampColor;
  ShellGraphics& graphics = GetShellGraphics();
  SystemState& system = GetSystemState();
  SceneState& scene = GetSceneState();
  const uint64_t draw_start = clock_.Microseconds();
  graphics.SetDrawTargetScreen(system.effect_active != 0 ? system.effect_screen : kBackScreen);
  graphics.ClearDrawTarget();
  timer.speed_total = 0.0f;
  graphics.SetDrawFilterMode(0);
  if (state.freeze != 0) {
    scene.DrawTransition();
  } else {
    const std::array<int16_t, 3>& tone = system.tone.current;
    if (tone[0] <= 0 || tone[1] <= 0 || tone[2] <= 0) {
      graphics.SetBrightnessRGB(tone[0] > 0 ? 255 : 255 + tone[0], tone[1] > 0 ? 255 : 255 + tone[1],
                                tone[2] > 0 ? 255 : 255 + tone[2]);
    }
    if (world_.MapVisible()) {
      world_.DrawMap();
    } else {
      graphics.SetBlendModeAndParam(kBlendNormal, 255);
      graphics.DrawGraphAt(0, 0, system.frozen_display_graph, 0);
    }
    system.DrawScreenTone(true, false, nullptr);
    graphics.SetBrightnessRGB(255, 255, 255);
    graphics.SetDrawFilterMode(state.draw_filter);
    graphics.SetBlendModeAndParam(kBlendNormal, 255);
    system.ApplyScreenEffects(1);
    // A new map capture replaces the graph the pictures showing it were given.
    if (system.CaptureScreen(1) == 1) ReloadPictureImageFile(kMapScreenshotName);
    world_.DrawPictures(0);
    graphics.SetBrightnessRGB(255, 255, 255);
    world_.DrawWindows();
    world_.DrawPictures(1);
    graphics.SetDrawFilterMode(0);
    // The screen flash: a box of its colour over the screen, fading with the frames it has left.
    const ScreenFlash& flash = system.flash;
    if (flash.remaining > 0) {
      // A length of 0 would divide by zero: it counts as a full flash.
      const int32_t maximum = flash.total > 0 ? flash.total : flash.remaining;
      graphics.SetBlendModeAndParam(kBlendAlpha, int32_t{flash.remaining} * 255 / maximum);
      graphics.SetBrightnessRGB(255, 255, 255);
      graphics.DrawBoxShape(0, 0, ScreenWidth(), ScreenHeight(), ClampColor(flash.color[0]), ClampColor(flash.color[1]),
                            ClampColor(flash.color[2]), 1);
    }
    scene.DrawTransition();
    world_.DrawStringInputs();
  }
  // The title-bar status shows the draw time of the frame before; this frame's includes it.
  hooks_.DrawDebugInfo(state);
  system.ApplyScreenEffects(2);
  // The debug window shows the text that has grown since it last did; a window the player
  // scrolls keeps its place while nothing is added.
  if (DebugWindow::IsOpen() && DebugWindow::UpdatePending() != 0) DebugWindow::UpdateList();
  state.draw_time_us = clock_.Microseconds() - draw_start;
  state.sprite_refresh = 0;
}

void GameScene::ChangeMap() {
  using namespace game_scene_detail;
  SceneState& scene = GetSceneState();
  SystemState& system = GetSystemState();
  scene.transfer_request[kTransferRequest] = 0;
  bool changed = false;
  const int32_t map = scene.transfer_request[kTransferMap];
  const int32_t x = scene.transfer_request[kTransferX];
  const int32_t y = scene.transfer_request[kTransferY];
  if (map != world_.CurrentMapId()) {
    world_.ReleaseLoadedSounds(0);
    world_.LoadMap(map);
    if (scene.scene_index == -1) return;
    changed = true;
    world_.PlayMapMusic();
  }
  world_.PlacePlayer(x, y, scene.transfer_direction);
  const int64_t view_width = ScreenWidth() / WindowScaleAtLeastOne();
  const int64_t view_height = ScreenHeight() / WindowScaleAtLeastOne();
  const int64_t tile = TileSize();
  const int64_t ox = system.scroll_values[0];
  const int64_t oy = system.scroll_values[1];
  const int64_t target_x = (2 * int64_t{x} + 2) * tile - 2 * (view_width + 2 * ox);
  const int64_t target_y = (2 * int64_t{y} + 2) * tile - 2 * (view_height + 2 * oy);
  const auto scroll = [](int64_t target, bool loops, int64_t limit) -> int32_t {
    if (loops) return static_cast<int32_t>(target);
    const int64_t value = std::min(target, limit);
    return value < 0 ? 0 : static_cast<int32_t>(value);
  };
  world_.ScrollX() = scroll(target_x, world_.LoopsHorizontally(), (world_.MapWidth() * tile - view_width) * 4);
  world_.ScrollY() = scroll(target_y, world_.LoopsVertically(), (world_.MapHeight() * tile - view_height) * 4);
  world_.SettlePlayerAfterPlacement();
  if (changed) {
    ReleaseGraphicCells();
    world_.RebuildSprites();
  }
  world_.GatherFollowers();
}

}  // namespace engine
