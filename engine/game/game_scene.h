#pragma once
// GameScene: the game scene that the scene loop runs. It holds the frame timer, the view
// offsets and the per-frame values of the frame step, runs the frame loop (RunFrames), one
// frame (Step), the map change (ChangeMap), and is built once by start-up and kept across
// restarts. The map world, windows, pictures and sound are reached through SceneWorld.
#include <array>
#include <cstdint>

#include "engine/game/frame_timing.h"
#include "engine/shell/input_replay.h"

namespace engine {

class SceneWorld;

// The frame step's flags and values that no other record holds yet. (A load sets the event run
// state's load_pending: the rest of that frame is skipped.)
struct FrameStepState {
  uint8_t tile_view_refresh = 0;
  uint8_t sprite_refresh = 0;
  uint8_t drawing_suppressed = 0;
  uint8_t freeze = 0;              // draw only the screen transition
  uint8_t clear_screen_request = 0;
  int32_t draw_filter = 0;          // the smoothing value of "Game.dat"
  std::array<uint64_t, 5> timing_us{};  // newest first: frame start, then update times
  uint64_t draw_time_us = 0;
};

// The frame step state of the game scene that lives now (a scene of its own when none does), for
// the requests other parts of play make of the next frame step: the tile view prepared again, the
// screen cleared once.
FrameStepState& CurrentFrameStepState();

// What the frame loop calls around the step: the input poll, the hot keys and what follows each
// counted frame. The program implements it (GameProgram); tests record the calls.
class FrameHooks {
 public:
  virtual ~FrameHooks() = default;
  virtual void PollInput() = 0;
  virtual void HandleHotKeys() = 0;
  virtual void AfterFrame() = 0;
  // The live confirm, cancel and sub buttons while a replay plays (the replay's speed and end).
  virtual ReplayButtons LiveButtons() = 0;
  // The title-bar status near the end of each drawn frame, with the frame's timing.
  virtual void DrawDebugInfo(const FrameStepState& state) = 0;
};

class GameScene {
 public:
  GameScene(SceneWorld& world, FrameClock& clock, FrameHooks& hooks);
  ~GameScene();
  GameScene(const GameScene&) = delete;
  GameScene& operator=(const GameScene&) = delete;

  // Runs frames until the pump says the program must end or the scene index is no longer 1.
  void RunFrames();
  // One pass of the frame loop after the pump.
  // Returns false when the loop must return to the scene loop.
  bool RunOnePass();
  void Step();
  void ChangeMap();
  // The restart's reset of the windows.
  void ResetWindows();

  FrameTimer timer;
  FrameStepState state;
  std::array<int32_t, 2> view_offsets{};

  SceneWorld& world() { return world_; }
  FrameClock& clock() { return clock_; }
  FrameHooks& hooks() { return hooks_; }

 private:
  void RestoreAfterLoad();
  void UpdateWorld();
  bool StopTest();
  void Draw();
  void StepCountdowns();

  SceneWorld& world_;
  FrameClock& clock_;
  FrameHooks& hooks_;
  FrameStepState* previous_state_;
};

}  // namespace engine
