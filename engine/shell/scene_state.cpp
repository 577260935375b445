/*
 * Keeps the screen-sized graphs and drives a transition from a captured old screen to the new
 * frame, besides confining the mouse cursor. CreateScreens must run before DrawTransition, which
 * captures into and draws from capture_screen. A transition takes several DrawTransition calls:
 * one captures the screen and starts the count, later ones draw the capture over the new frame,
 * and one that finds the count below zero ends it. LoadTransitionGraphic and DrawTransition share
 * ownership of the mask handles.
 */
#include "engine/shell/scene_state.h"

#include "engine/data/data_location.h"
#include "engine/data/database.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/cursor_window.h"

namespace engine {

SceneState::SceneState() {
  if (EditorVersion() <= 202) old_text_layout = {1, -1};
}

void SceneState::CreateScreens() {
  ShellGraphics& graphics = GetShellGraphics();
  if (capture_screen > 0) graphics.ReleaseGraphHandle(capture_screen);
  if (work_screen > 0) graphics.ReleaseGraphHandle(work_screen);
  const int32_t scale = WindowScaleAtLeastOne();
  // Integer division drops the remainder: at scale 2, a width of 641 gives 640.
  const int32_t width = scale * (ScreenWidth() / scale);
  const int32_t height = scale * (ScreenHeight() / scale);
  capture_screen = graphics.MakeEmptyGraph(width, height, 0);
  work_screen = graphics.MakeEmptyGraph(width, height, 0);
  reserved_start_event = -1;
}

void SceneState::ClipMouse(int mode) {
  if (mode != -1) mouse_clip_mode = mode < 0 ? 0 : mode > 1 ? 1 : mode;
  CursorWindow& window = GetCursorWindow();
  if (window.WindowMode() == 1 && mouse_clip_mode == 1 && mouse_clip_active != 0) {
    const double rate = window.WindowScaleRate();
    ScreenRect rect;
    window.ClientOrigin(rect.left, rect.top);
    rect.right = rect.left + static_cast<int>(rate * ScreenWidth());
    rect.bottom = rect.top + static_cast<int>(rate * ScreenHeight());
    window.ClipCursor(&rect);
  } else {
    window.ClipCursor(nullptr);
  }
}

void SceneState::LoadTransitionGraphic(int n, int value, int byte_value) {
  ShellGraphics& graphics = GetShellGraphics();
  // A mask still in use is left alone here, since a running transition draws through it;
  // DrawTransition releases it at the end.
  if (transition_mask_graph > 0 && transition_mask_graph != transition_mask_in_use) {
    graphics.ReleaseGraphHandle(transition_mask_graph);
  }
  transition_mask_graph = 0;
  if (n == -2) {
    if (!transition_mask_file.empty()) {
      transition_mask_graph = graphics.LoadPatternGraph(transition_mask_file);
    }
    // Returning here keeps the stored value, wait and plain settings, so a reload changes only the
    // handle.
    return;
  }
  if (n < 0) {
    transition_mask_file.clear();
    transition_plain = 1;
  } else {
    transition_mask_file = DataRoot() + SystemDatabase().GetText(11, n, 0);
    transition_mask_graph = graphics.LoadPatternGraph(transition_mask_file);
    transition_plain = 0;
  }
  transition_value = value;
  transition_wait = static_cast<uint8_t>(byte_value);
}

void SceneState::DrawTransition() {
  if (transition_running == 0 && capture_request == 0) return;
  ShellGraphics& graphics = GetShellGraphics();
  graphics.SetBrightnessRGB(255, 255, 255);
  if (transition_remaining >= 0 && transition_total > 0) {
    // The 64-bit product cannot overflow. With 5 of 20 remaining, faded is 63, and the mask branch
    // passes 192.
    const int faded = static_cast<int>(int64_t{transition_remaining} * 255 / transition_total);
    if (transition_cross_fade != 0) {
      graphics.SetBlendModeAndParam(kBlendAlpha, faded);
      graphics.DrawGraphAt(0, 0, capture_screen, 0);
    } else {
      graphics.SetBlendModeAndParam(kBlendAlpha, 255);
      graphics.DrawGraphThroughPattern(0, 0, capture_screen, 0, transition_mask_in_use,
                                       255 - faded, 64);
    }
    return;
  }
  // Reached only when no fade is left to draw, so a request made during a fade waits for it to
  // finish.
  if (capture_request != 0) {
    capture_request = 0;
    graphics.CopyDrawScreenToGraph(0, 0, ScreenWidth(), ScreenHeight(), capture_screen);
    transition_flag = 0;
    transition_running = 1;
    transition_remaining = transition_total;
    transition_frame_count = transition_total;
    return;
  }
  transition_running = 0;
  transition_cross_fade = -1;
  // When both names hold the same handle it stays loaded, because transition_mask_graph still
  // refers to it.
  if (transition_mask_in_use != transition_mask_graph) {
    if (transition_mask_in_use > 0) graphics.ReleaseGraphHandle(transition_mask_in_use);
    transition_mask_in_use = -1;
  }
}

}  // namespace engine
