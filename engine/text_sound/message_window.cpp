/*
 * Runs the message window: Update takes the pending text from the scene state, reveals it step by
 * step, waits for a key or an automatic close, and Draw paints the cursor and then the text. The
 * scene state is the link to the event side: it delivers the text and close requests, and receives
 * the open, shown and waiting flags. A skin has to be loaded before Update and Draw, because both
 * divide by the cursor's number of cells.
 */
#include "engine/text_sound/message_window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/data/database.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/system_values.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"

namespace engine {
namespace message_window_detail {

constexpr int32_t kWindowImageType = 10;
// No image read is taller than 2^28 pixels: a picture divided into more rows than it has pixels
// has cells of no pixels whatever the count, so every larger count divides every picture as this
// one does. Held there, the animation's 5 x count and the choice cursor's 3 x count stay within 32
// bits.
constexpr int32_t kMostWindowImageDivisions = int32_t{1} << 28;

// A place worked out in 64 bits from the game's system values, held within 32 bits.
int32_t Within32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace message_window_detail

std::string WindowImageName(int32_t data) {
  Database& system = SystemDatabase();
  const int32_t type = message_window_detail::kWindowImageType;
  if (!system.HasType(type) || system.DataCount(type) <= data) return std::string();
  return system.GetText(type, data, 0);
}

// The result is at least 1, also when the row is missing, because the cursor's frame count and
// cell height are divided by it.
int32_t WindowImageDivisions(int32_t data) {
  Database& system = SystemDatabase();
  const int32_t type = message_window_detail::kWindowImageType;
  if (!system.HasType(type) || system.DataCount(type) <= data) return 1;
  const int32_t divisions = system.GetNumber(type, data, 1);
  return std::clamp(divisions, 1, message_window_detail::kMostWindowImageDivisions);
}

bool AdvanceKeyPressed() {
  const InputState& input = GetInputState();
  return input.buttons_pressed[kButtonConfirm] != 0 || input.buttons_pressed[kButtonCancel] != 0 ||
         (GetSystemValue(73) == 1 && input.mouse_pressed[kMouseIndexLeft] != 0);
}

MessageWindow::~MessageWindow() { ReleaseCursor(); }

void MessageWindow::ReleaseCursor() {
  if (cursorImage != -1) GetGraphFunctions().ReleaseGraph(cursorImage);
  cursorImage = -1;
}

// Drops the message on show and restarts the animation; ReloadSkin alone changes the image and
// leaves the message as it is.
void MessageWindow::LoadSkin() {
  showing = 0;
  cursorVisible = 0;
  cursorFrame = 0;
  showDelay = 0;
  placed = 0;
  boxTop = 0;
  ReloadSkin();
}

void MessageWindow::ReloadSkin() {
  ReleaseCursor();
  cursorImageLoaded = 0;
  cursorImageWidth = 0;
  cursorImageHeight = 0;
  const std::string name = WindowImageName(0);
  cursorImage = name.empty() ? -1 : LoadGraphicFile(1, 1, nullptr, false, name);
  cursorImageLoaded = cursorImage != -1 ? 1 : 0;
  cursorDivisions = WindowImageDivisions(0);
  // The animation goes on where it was, within the cells the image has now.
  cursorFrame %= 5 * cursorDivisions;
  paletteStale = 1;
  if (cursorImage != -1) {
    GetGraphFunctions().GetGraphSize(cursorImage, cursorImageWidth, cursorImageHeight);
  }
}

// The waiter is released before its handle is cleared, and may no longer resolve. Emptying
// pending_message is essential: Update leaves it filled and would open the same message again.
void MessageWindow::Close() {
  SceneState& scene = GetSceneState();
  cursorVisible = 0;
  text.clear();
  showing = 0;
  if (scene.message_wait_kind == 1) {
    if (InterpreterHandle waiter = scene.message_waiter.Resolve()) waiter->waitMessage = false;
  }
  scene.message_close_request = 0;
  scene.pending_message.clear();
  scene.message_wait_kind = -1;
  scene.message_waiter.Clear();
  scene.message_open = 0;
  scene.message_auto_advance = 0;
  scene.message_auto_close = 0;
}

// A coordinate of -1 picks the default place, in screen pixels: 640 x 480 gives 640 / 2 / 20 = 16
// and 480 * 9.5 / 15 = 304. Other values are multiplied by the window scale, so 10 at scale 2
// gives 20.
void MessageWindow::Place() {
  const int32_t s = WindowScaleAtLeastOne();
  const int32_t x = GetSystemValue(1);
  const int32_t y = GetSystemValue(2);
  originX = static_cast<float>(x == -1 ? (ScreenWidth() / 2) / 20 : int64_t{x} * s);
  const int64_t top = y == -1 ? static_cast<int32_t>(ScreenHeight() * 9.5 / 15.0) : int64_t{y} * s;
  originY = static_cast<float>(top);
  boxTop = message_window_detail::Within32(static_cast<int64_t>(originY));
  placed = 1;
}

void MessageWindow::Update() {
  SceneState& scene = GetSceneState();
  scene.message_waiting_for_key = 0;
  scene.message_shown = showing != 0 ? 1 : 0;
  // Each cell lasts five updates: with 4 divisions the count runs from 0 to 19, and Draw's
  // cursorFrame / 5 gives cells 0 to 3.
  cursorFrame = (cursorFrame + 1) % (5 * cursorDivisions);
  // A delay of 3 set on opening uses up the next three updates; the third places the window again
  // from the current system values, and revealing starts with the fourth. Draw holds the text back
  // meanwhile.
  if (showDelay > 0) {
    if (--showDelay == 0) Place();
    return;
  }
  AdvanceReveal(FrameStepAtLeastOne());
  if (showing != 0) {
    if (scene.message_auto_advance == 0 && scene.message_close_request != 0) {
      Close();
      return;
    }
    // The return applies even when the key was pressed, so the press that ends this pause cannot
    // also close the message in the same update.
    if (waitingForKey != 0) {
      cursorVisible = 1;
      if (AdvanceKeyPressed()) waitingForKey = 0;
      return;
    }
    if (AllRevealed()) {
      scene.message_waiting_for_key = 1;
      cursorVisible = 1;
      if (scene.message_auto_advance == 0) {
        if (AdvanceKeyPressed()) Close();
        if (closeRequested != 0) Close();
      } else {
        cursorVisible = 0;
        if (scene.message_auto_close != 0) Close();
      }
    }
    return;
  }
  if (scene.pending_message.empty()) {
    // placed is still set after a message has closed, so this runs once and not on each idle
    // update.
    if (placed != 0) {
      placed = 0;
      scene.message_open = 0;
    }
    return;
  }
  showing = 1;
  scene.message_open = 1;
  textSpeed = GetSystemValue(9);
  laidOutText.clear();
  text = scene.pending_message;
  showDelay = GetSystemValue(10);
  Render(0, 0.0, 1.0, 1.0);
  Place();
}

void MessageWindow::Draw() {
  ShellGraphics& graphics = GetShellGraphics();
  if (cursorImageLoaded != 0 && cursorVisible != 0 && cursorImage != -1) {
    if (GetGameIniSettings().soft_mode == 1) {
      graphics.SetBlendModeAndParam(kBlendAlpha, 254);
    } else {
      graphics.SetBlendModeAndParam(kBlendNormal, 255);
    }
    const int32_t s = WindowScaleAtLeastOne();
    const int32_t w = cursorImageWidth;
    const int32_t h = cursorImageHeight / cursorDivisions;
    const int32_t centre = GetSystemValue(5);
    const int32_t message_y = GetSystemValue(2);
    int32_t y = static_cast<int32_t>(ScreenHeight() * 14.2 / 15.0);
    if (message_y != -1) {
      // The sum is held between 0 and 14.5 / 15 of the screen height: on 480 rows, 300 + 200
      // becomes 464.
      y = static_cast<int32_t>(std::max<int64_t>(
          0, std::min<int64_t>(static_cast<int32_t>(ScreenHeight() * 14.5 / 15.0), int64_t{GetSystemValue(6)} + message_y)));
    }
    GraphFunctions& graphs = GetGraphFunctions();
    const int32_t cell =
        graphs.MakeDerivedGraph(0, (cursorFrame / 5) * h, w, h, cursorImage);
    if (cell != -1) {
      if (s < 2) {
        graphics.DrawGraphAt(centre - w / 2, y, cell, 1);
      } else if (message_y == -1) {
        graphics.DrawGraphStretched((centre - w / 2) * s, y, (w - w / 2 + centre) * s,
                                    (h + static_cast<int32_t>(TileSize() * 14.2)) * s, cell, 1);
      } else {
        // Subtracting w / 2 from w keeps odd widths whole: 15 splits into 7 and 8. The height is
        // scaled before dividing, so 50 rows in 4 cells at scale 2 give 25, where h * s would give
        // 24.
        graphics.DrawGraphStretched((centre - w / 2) * s, y * s, (w - w / 2 + centre) * s,
                                    (cursorImageHeight * s) / cursorDivisions + y * s, cell, 1);
      }
      graphs.ReleaseGraph(cell);
    }
  }
  if (showDelay < 1) {
    // The cursor may have left another blend mode set.
    graphics.SetBlendModeAndParam(kBlendNormal, 255);
    Render(1, 0.0, 1.0, 1.0);
  }
}

}  // namespace engine
