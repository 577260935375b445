// The start of a screen transition and the save and load commands.
#include <cstdint>
#include <string>

#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"

namespace engine {

bool StartScreenTransition() {
  SceneState& scene = GetSceneState();
  // Capture the screen unless the freeze command has, or a message window is on it.
  if (scene.transition_flag == 0 && !GetEventNeighbours().messages->Busy()) {
    if (scene.transition_running != 0) return false;
    scene.transition_flag = 1;
    GetShellGraphics().CopyDrawScreenToGraph(0, 0, ScreenWidth(), ScreenHeight(), scene.capture_screen);
  }
  if (scene.transition_running != 0) return false;
  scene.transition_flag = 0;
  scene.transition_running = 1;
  scene.transition_frame_count = scene.transition_value;
  if (scene.transition_mask_in_use != scene.transition_mask_graph && scene.transition_mask_in_use > 0) {
    GetShellGraphics().ReleaseGraphHandle(scene.transition_mask_in_use);
  }
  scene.transition_cross_fade = scene.transition_plain;
  scene.transition_mask_in_use = scene.transition_mask_graph;
  scene.transition_remaining = scene.transition_total = scene.transition_value;
  return true;
}

bool EventInterpreter::CmdSaveLoad() { return true; }
bool EventInterpreter::CmdReadSlotVariable() { return true; }
bool EventInterpreter::CmdWriteSlotVariable() { return true; }

}  // namespace engine
