#pragma once
// ChoiceWindow: the choices of the choice command as the lines of a text box inside a frame of
// nine window cells, with a blinking nine-cell cursor over the selected line. Up and down (with
// key repeat) or the mouse move the cursor past hidden choices; confirm, cancel, left, right, a
// click or a forced close end the choice and write the case into the waiting interpreter's
// branch result. Choices that follow a message wait until it is revealed and close it too.
#include <cstdint>
#include <vector>

#include "engine/text_sound/text_box.h"

namespace engine {

class ChoiceWindow : public TextBox {
 public:
  ChoiceWindow();
  ~ChoiceWindow();
  ChoiceWindow(const ChoiceWindow&) = delete;
  ChoiceWindow& operator=(const ChoiceWindow&) = delete;

  // Loads the window image (system database type 10, data 1) in 3 x 3 cells and the cursor
  // image (data 2) in 3 x (3 x divisions) cells.
  void LoadSkin();
  void ReleaseSkin();
  // Prepares newly opened choices: the first cursor, the layout and the box size.
  void SetCursor();
  void Update();
  // Ends the choice: the waiting interpreter's branch result becomes cursor + 2.
  void Close();
  void Draw();

  int32_t frameFades = 1;
  uint8_t showing = 0;
  std::vector<int32_t> windowCells;
  std::vector<int32_t> cursorCells;
  int32_t windowCellWidth = 0;
  int32_t windowCellHeight = 0;
  int32_t cursorCellWidth = 0;
  int32_t cursorCellHeight = 0;
  int32_t cursorDivisions = 1;
  int32_t cursorFrame = 0;
  int32_t cursorImage = -1;
  int32_t frameOpacity = 0;
  int32_t blinkPhase = 0;
  int32_t cursorAlpha = 255;
  int32_t cursor = 0;
  int32_t visible = 0;
  int32_t boxX = 0;
  int32_t boxY = 0;
  int32_t boxWidth = 0;
  int32_t boxHeight = 0;
  int32_t showDelay = 0;
  uint8_t windowLoaded = 0;
  uint8_t cursorImageLoaded = 0;

 private:
  // The next shown line from `from` stepping by `step` (1 or -1), cyclically.
  int32_t ShownLine(int32_t from, int32_t step) const;
  void PlaySound(int32_t system_value) const;
  void DrawNineCells(const std::vector<int32_t>& cells, size_t first, int64_t cw, int64_t ch, int64_t l, int64_t t,
                     int64_t r, int64_t b) const;
};

}  // namespace engine
