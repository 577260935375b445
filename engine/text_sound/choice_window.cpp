/*
 * Runs the box in which the player picks a choice, from the waiting text to the answer given to
 * the event that asked. Update drives it: when the scene holds pending choices it opens the box,
 * and SetCursor has the lines laid out and measured; later frames read keys and mouse. An answer
 * is a value put in cursor followed by Close, which hands it to the waiting interpreter and
 * empties the scene's request. Draw shows the state Update left, using the cells cut by LoadSkin.
 */
#include "engine/text_sound/choice_window.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/event_neighbours.h"
#include "engine/events/media_operations.h"
#include "engine/events/system_values.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/message_window.h"

namespace engine {
namespace choice_window_detail {

// The size of a graph; 0 x 0 when it has none.
void GraphSize(int32_t graph, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  if (graph > 0) GetGraphFunctions().GetGraphSize(graph, width, height);
}

// A place or size worked out in 64 bits from the game's system values and the lines' metrics,
// held within 32 bits.
int32_t Within32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace choice_window_detail

ChoiceWindow::ChoiceWindow() { choiceLayout = 1; }

ChoiceWindow::~ChoiceWindow() { ReleaseSkin(); }

void ChoiceWindow::ReleaseSkin() {
  cursorImageLoaded = 0;
  // With no cells held the graph functions are not asked for, so destroying a window that never
  // loaded a skin does not need them.
  if (windowCells.empty() && cursorCells.empty()) {
    cursorImage = -1;
    windowLoaded = 0;
    return;
  }
  GraphFunctions& graphs = GetGraphFunctions();
  for (int32_t handle : windowCells) {
    if (handle > 0) graphs.ReleaseGraph(handle);
  }
  for (int32_t handle : cursorCells) {
    if (handle > 0) graphs.ReleaseGraph(handle);
  }
  windowCells.clear();
  cursorCells.clear();
  cursorImage = -1;
  windowLoaded = 0;
}

void ChoiceWindow::LoadSkin() {
  using choice_window_detail::GraphSize;
  ReleaseSkin();
  windowCellWidth = windowCellHeight = cursorCellWidth = cursorCellHeight = 0;
  const std::string window = WindowImageName(1);
  const int32_t whole = window.empty() ? -1 : LoadGraphicFile(3, 3, &windowCells, false, window);
  int32_t width = 0;
  int32_t height = 0;
  GraphSize(whole, width, height);
  windowCellWidth = width / 3;
  windowCellHeight = height / 3;
  // Cells of no pixels cannot be drawn: the image counts as not loaded.
  windowLoaded = whole != -1 && windowCells.size() >= 10 && windowCellWidth > 0 && windowCellHeight > 0 ? 1 : 0;
  // This divides the cell height here and the frame count in Update, so it has to be 1 or more.
  // With 2 divisions a 48 by 96 image gives cells of 16 by 16, and the list needs 19 entries.
  cursorDivisions = WindowImageDivisions(2);
  const std::string cursor_name = WindowImageName(2);
  cursorImage = cursor_name.empty() ? -1 : LoadGraphicFile(3, 3 * cursorDivisions, &cursorCells, false, cursor_name);
  GraphSize(cursorImage, width, height);
  cursorCellWidth = width / 3;
  cursorCellHeight = height / (3 * cursorDivisions);
  // A height of 10 with 4 divisions gives 10 / 12 = 0. The report does not stop loading; the
  // cursor image then counts as not loaded below.
  if (cursorImage != -1 && cursorCellHeight == 0) {
    ReportError(MessageCatalog::TextUtf8("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                MessageCatalog::TextUtf8("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                MessageCatalog::TextUtf8("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
  }
  cursorImageLoaded = cursorImage != -1 && cursorCellWidth > 0 && cursorCellHeight > 0 &&
                              cursorCells.size() >= 1 + 9 * static_cast<size_t>(cursorDivisions)
                          ? 1
                          : 0;
}

// The argument is the number of a system value, whose content picks the sound; it is not itself a
// sound id.
void ChoiceWindow::PlaySound(int32_t system_value) const {
  GetEventNeighbours().sound->PlaySystemSoundEffect(GetSystemValue(system_value));
}

// A height of 0 marks a hidden line. With heights 20, 0, 20, starting at 1 goes to 2 with step 1
// and to 0 with step -1. Adding the count keeps the remainder from going negative; after one round
// without a shown line the start comes back.
int32_t ChoiceWindow::ShownLine(int32_t from, int32_t step) const {
  const int32_t count = GetSceneState().choice_count;
  int32_t line = from;
  for (int32_t tries = 0; tries < count; ++tries) {
    if (line >= 0 && static_cast<size_t>(line) < lineHeights.size() && lineHeights[static_cast<size_t>(line)] != 0) {
      return line;
    }
    line = ((line + step) % count + count) % count;
  }
  return from;
}

// The cursor must hold the answer before the call. Choice 0 arrives as branch result 2, 98 as 100
// and 99 as 101. If the waiter is gone, or the indent lies outside its results, no result is
// stored.
void ChoiceWindow::Close() {
  SceneState& scene = GetSceneState();
  text.clear();
  showing = 0;
  visible = 0;
  if (scene.choice_wait_indent != -1) {
    if (InterpreterHandle waiter = scene.choice_waiter.Resolve()) {
      const int32_t indent = scene.choice_wait_indent;
      if (indent >= 0 && static_cast<size_t>(indent) < waiter->branchResults.size()) {
        waiter->branchResults[static_cast<size_t>(indent)] = cursor + 2;
      }
      waiter->waitMessage = false;
    }
  }
  scene.pending_choices.clear();
  // With the wait indent back at -1, a second Close in the same frame hands over nothing, so the
  // first answer stands.
  scene.choice_wait_indent = -1;
  scene.choice_waiter.Clear();
  scene.message_open = 0;
  scene.choice_force_close = 0;
  scene.message_close_request = 0;
  frameOpacity = 0;
  scene.message_auto_close = scene.message_auto_advance;
}

void ChoiceWindow::SetCursor() {
  SceneState& scene = GetSceneState();
  SystemState& system = GetSystemState();
  // The start line is used once and then returns to 0. With 3 choices a value of 5 becomes 2; with
  // none the outer max gives 0.
  cursor = system.choice_cursor;
  system.choice_cursor = 0;
  cursor = std::max(std::min(cursor, scene.choice_count - 1), 0);
  if (scene.message_auto_advance != 0) showDelay = GetSystemValue(10);
  if (!scene.pending_choices.empty()) {
    laidOutText.clear();
    text = scene.pending_choices;
  }
  choiceCount = scene.choice_count;
  const uint8_t kept = showAll;
  // The whole text has to count for the measuring, so showAll is forced on for this Render.
  showAll = 1;
  Render(0, 0.0, 1.0, 1.0);
  // Has to be taken before the resizing below, which fills the list with zeros and would hide that
  // no line was laid out.
  const bool no_line = lineWidths.empty();
  // The last line laid out among the choices: hidden choices at the end have no metrics, and
  // the box ends below the last line shown.
  const size_t laid_out = std::min(lineTops.size(), static_cast<size_t>(std::max(scene.choice_count, 0)));
  const int32_t last_bottom =
      laid_out == 0 ? 0
                    : choice_window_detail::Within32(
                          int64_t{lineTops[laid_out - 1]} +
                          (laid_out - 1 < lineHeights.size() ? lineHeights[laid_out - 1] : 0));
  // Every line list holds exactly the choices, so no line is read past its end.
  const size_t count = static_cast<size_t>(std::max(scene.choice_count, 0));
  lineWidths.resize(count, 0);
  lineTops.resize(count, 0);
  lineHeights.resize(count, 0);
  lineRawWidths.resize(count, 0);
  // Fewer than one choice, or no line at all, answers the cancel result at once.
  if (scene.choice_count < 1 || no_line) {
    cursor = scene.choice_cancel_result;
    Close();
    scene.choice_cursor_now = cursor;
    return;
  }
  showAll = kept;
  cursor = ShownLine(cursor, 1);
  // Widths of 80, 120 and 60 give 120, or 146 for editor versions before 230.
  boxWidth = -1;
  for (int32_t w : lineWidths) boxWidth = std::max(boxWidth, w);
  boxHeight = last_bottom;
  if (EditorVersion() < 230) {
    boxWidth = choice_window_detail::Within32(int64_t{boxWidth} + 26);
    boxHeight = choice_window_detail::Within32(int64_t{boxHeight} + 26);
  }
}

void ChoiceWindow::Update() {
  SceneState& scene = GetSceneState();
  const InputState& input = GetInputState();
  // The phase stays within 0 to 139; the alpha falls from 255 at phase 0 to 185 at 70 and then
  // climbs again.
  blinkPhase = (blinkPhase + 3) % 140;
  cursorAlpha = std::abs(blinkPhase - 70) + 185;
  cursorFrame = (cursorFrame + 1) % (5 * cursorDivisions);
  if (scene.message_auto_advance != scene.message_waiting_for_key) {
    scene.choice_cursor_now = -1;
    return;
  }
  if (showDelay > 0) {
    // A delay of 4 takes four frames, or two with the frame fully opaque: 4, 1, -2.
    showDelay -= frameOpacity == 255 ? 3 : 1;
    return;
  }
  AdvanceReveal(FrameStepAtLeastOne());
  if (visible != 0 && frameFades != 0) {
    frameOpacity = std::min(255, frameOpacity + 64);
  } else {
    frameOpacity = std::max(0, frameOpacity - 60);
  }
  if (showing == 0) {
    if (scene.pending_choices.empty()) {
      if (visible != 0) {
        visible = 0;
        scene.message_open = 0;
      }
      scene.choice_cursor_now = -1;
      return;
    }
    // These are set before SetCursor because it may call Close, which clears them; set afterwards,
    // a request without choices would leave the box open.
    showing = 1;
    scene.message_open = 1;
    visible = 1;
    showDelay = 4;
    // A choice without lines closes inside SetCursor; its frame mode and place are still taken.
    SetCursor();
    // In mode 0 the opacity stays at 0 and Draw shows no frame; mode 1 fades it in; another value
    // keeps the earlier setting.
    const int32_t mode = GetSystemValue(14);
    if (mode == 0) {
      frameFades = 0;
      frameOpacity = 0;
    } else if (mode == 1) {
      frameFades = 1;
    }
    const int32_t s = WindowScaleAtLeastOne();
    const int32_t x = GetSystemValue(3);
    const int32_t y = GetSystemValue(4);
    using choice_window_detail::Within32;
    // x is the middle of the box, by default 10 tiles in: with 32 pixel tiles and a width of 100
    // the left edge is 320 - 50 = 270. y is the top edge, except that -1 centres the box on 170
    // divided by the scale.
    boxX = Within32((x == -1 ? int64_t{TileSize()} * 10 : x) - boxWidth / 2);
    boxY = y == -1 ? 170 / s - boxHeight / 2 : y;
    if (EditorVersion() >= 230) {
      originX = static_cast<float>((int64_t{GetSystemValue(26)} + boxX) * s);
      originY = static_cast<float>((int64_t{GetSystemValue(27)} + boxY) * s);
    } else {
      const int64_t p = TileSize() * 4 / 10;
      originX = static_cast<float>((p + 2 + boxX) * s);
      originY = static_cast<float>((p + 2 + boxY) * s);
    }
    return;
  }
  if (!AllRevealed()) return;
  if (scene.choice_force_close != 0) {
    // Flag 4 answers 100, which Close passes on as 102; otherwise the line under the cursor is the
    // answer.
    if ((scene.choice_flags & 4) != 0) cursor = 100;
    Close();
    return;
  }
  // At least 1, as the steps below divide by it. Going up from 0 with 3 choices gives (0 - 1 + 3)
  // % 3 = 2, and ShownLine goes on in the same direction past hidden lines.
  const int32_t count = std::max(scene.choice_count, 1);
  if (input.vertical_pressed_or_repeat == 8) {
    cursor = ShownLine((cursor - 1 + count) % count, -1);
    PlaySound(18);
  }
  if (input.vertical_pressed_or_repeat == 2) {
    cursor = ShownLine((cursor + 1) % count, 1);
    PlaySound(18);
  }
  if (input.buttons_pressed[kButtonConfirm] != 0) {
    Close();
    PlaySound(17);
  }
  if (input.buttons_pressed[kButtonCancel] != 0 && scene.choice_cancel_result != -1) {
    cursor = scene.choice_cancel_result;
    Close();
    PlaySound(19);
  }
  if ((scene.choice_flags & 1) != 0 && input.direction_pressed[kInputLeft] != 0) {
    cursor = 98;
    Close();
    PlaySound(19);
  }
  if ((scene.choice_flags & 2) != 0 && input.direction_pressed[kInputRight] != 0) {
    cursor = 99;
    Close();
    PlaySound(19);
  }
  if (GetSystemValue(73) == 1) {
    // With 32 pixel tiles p is 12, so the pointer counts between x + 9 and x + boxWidth + 2, both
    // excluded. A hidden line of height 0 has no row between its limits and is never hit.
    const int64_t p = TileSize() * 4 / 10;
    const int64_t k = TileSize() == 16 ? -9 : 14;
    const size_t lines = std::min(lineTops.size(), lineHeights.size());
    for (size_t i = 0; i < lines; ++i) {
      const int64_t top = lineTops[i];
      const int64_t x = boxX;
      const int64_t y = boxY;
      if (x - 3 + p < input.mouse_x && input.mouse_x < k - p + x + boxWidth && p + top + y + 1 < input.mouse_y &&
          input.mouse_y < int64_t{lineHeights[i]} + 1 + p + top + y) {
        cursor = static_cast<int32_t>(i);
        break;
      }
    }
    if (input.mouse_pressed[kMouseIndexLeft] != 0) {
      Close();
      PlaySound(17);
    }
    // Like confirm and cancel, both clicks of one frame act: the left click's answer is given,
    // and the right click still plays the cancel sound.
    if (input.mouse_pressed[kMouseIndexRight] != 0 && scene.choice_cancel_result != -1) {
      cursor = scene.choice_cancel_result;
      Close();
      PlaySound(19);
    }
  }
  scene.choice_cursor_now = cursor;
}

// Corners keep their cell size, edges stretch along one axis and the middle along both. With cells
// 16 wide from 100 to 300, the middle column spans 116 to 284. The places are in unscaled units;
// first is the list index of the top left cell.
void ChoiceWindow::DrawNineCells(const std::vector<int32_t>& cells, size_t first, int64_t cw, int64_t ch, int64_t l,
                                 int64_t t, int64_t r, int64_t b) const {
  using choice_window_detail::Within32;
  if (cells.size() < first + 9) return;
  ShellGraphics& graphics = GetShellGraphics();
  const int64_t s = WindowScaleAtLeastOne();
  const auto cell = [&](size_t index, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    graphics.DrawGraphStretched(Within32(x1 * s), Within32(y1 * s), Within32(x2 * s), Within32(y2 * s),
                                cells[first + index], 1);
  };
  cell(0, l, t, l + cw, t + ch);
  cell(2, r - cw, t, r, t + ch);
  cell(1, l + cw, t, r - cw, t + ch);
  cell(3, l, t + ch, l + cw, b - ch);
  cell(5, r - cw, t + ch, r, b - ch);
  cell(4, l + cw, t + ch, r - cw, b - ch);
  cell(6, l, b - ch, l + cw, b);
  cell(8, r - cw, b - ch, r, b);
  cell(7, l + cw, b - ch, r - cw, b);
}

void ChoiceWindow::Draw() {
  if (visible == 0) return;
  ShellGraphics& graphics = GetShellGraphics();
  const int32_t tile = TileSize();
  const int32_t tc = tile == 48 ? 3 : tile == 40 ? 2 : tile == 32 ? 1 : 0;
  const int32_t version = EditorVersion();
  const int32_t s = WindowScaleAtLeastOne();
  const int32_t inset_x = GetSystemValue(26);
  const int32_t inset_y = GetSystemValue(27);
  if (frameOpacity != 0 && windowLoaded != 0) {
    if (frameOpacity < 255) {
      graphics.SetBlendModeAndParam(kBlendAlpha, frameOpacity);
    } else {
      graphics.SetBlendModeAndParam(kBlendNormal, 255);
    }
    int64_t l = boxX;
    const int64_t t = boxY;
    int64_t r = 0;
    int64_t b = 0;
    if (version >= 230) {
      r = int64_t{boxX} + boxWidth + int64_t{2} * inset_x;
      b = int64_t{boxY} + boxHeight + int64_t{2} * inset_y;
    } else {
      l = int64_t{boxX} - (tc == 0 ? 1 : 0);
      // With 32 pixel tiles tc is 1: the right edge is 16 - 10 - 3 = 3 past the width and the
      // bottom edge 12 - 10 = 2 past the height.
      r = int64_t{boxX} + boxWidth + 16 - 11 * (tc == 0) - 10 * (tc < 2) - 3 * (tc < 3);
      b = int64_t{boxY} + boxHeight + 12 - 10 * (tc < 3) - 12 * (tc == 0) +
          ((version == 228 || version == 229) && tc == 2 ? 6 : 0);
    }
    DrawNineCells(windowCells, 1, windowCellWidth, windowCellHeight, l, t, r, b);
  }
  const size_t line = static_cast<size_t>(std::max(cursor, 0));
  if ((frameFades == 0 || frameOpacity == 255) && cursor >= 0 && cursorImageLoaded != 0 && line < lineTops.size() &&
      line < lineHeights.size()) {
    graphics.SetBlendModeAndParam(GetSystemValue(22) + 1, cursorAlpha);
    // Frame 7 gives division 1, whose cells start at index 10. The limit matters when a new skin
    // has fewer divisions and Update has not wrapped the counter yet.
    const int32_t f = std::min(cursorFrame / 5, cursorDivisions - 1);
    const int64_t top = lineTops[line];
    const int64_t height = lineHeights[line];
    const int64_t x = boxX;
    const int64_t y = boxY;
    int64_t l = 0;
    int64_t r = 0;
    int64_t t = 0;
    int64_t b = 0;
    if (version >= 230) {
      // Sideways the cursor reaches past the text by at most 4 and by no more than the inset, so
      // at scale 1 it stays inside the frame.
      const int64_t m = std::min(inset_x, 4);
      l = x - m / s + inset_x;
      r = x + boxWidth + m / s + inset_x;
      t = y - 3 / s + top + inset_y;
      b = y + top + height + 3 / s + inset_y;
    } else {
      // For 32 pixel tiles the left edge is x + 10, the right edge x + boxWidth - 9, and the top
      // and bottom lie 12 and 15 below those of the line.
      const int64_t p = tile * 4 / 10;
      l = x - 13 + 5 * (tc < 3) + 5 * (tc == 0) + tile * 2 / 10 + p;
      r = x + boxWidth + 21 - 12 * (tc == 0) - 10 * (tc < 2) - 8 * (tc < 3) - p;
      t = y + top + (tc == 0 ? 1 : 0) + p;
      b = y + top + height + 3 + p;
    }
    DrawNineCells(cursorCells, 9 * static_cast<size_t>(f) + 1, cursorCellWidth, cursorCellHeight, l, t, r, b);
  }
  // The cursor's blend mode must not carry over to the text.
  graphics.SetBlendModeAndParam(kBlendNormal, 255);
  if (showDelay < 1) Render(1, 0.0, 1.0, 1.0);
}

}  // namespace engine
