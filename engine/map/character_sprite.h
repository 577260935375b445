#pragma once
// CharacterSprite: draws one character of the map (the player, a follower or a map event). It
// loads the character's sheet, its shadow and up to five overlays through the graphic cell
// cache, picks the cell for the character's direction and walking pattern, and draws it at the
// character's screen position with its opacity, blend kind, bush translucency, flash and blink
// tint, shadow, map zoom and screen shake.
//
// Sheet forms (n patterns per direction; C columns, doubled for eight-direction sheets):
// 0 plain, n columns; 1 ("T.png") a standing cell first, n + 1; 2 ("TX.png") standing and
// walking animations, 2n; -1 ("$.png") the whole image is one cell. Rows: down, left, right, up;
// an eight-direction sheet holds down-left, down-right, up-left, up-right in its right half.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Game_Character;

// While set, every sprite reloads its images at its next draw; the map view clears it when the
// frame's map is drawn.
bool& SpriteReloadSwitch();

// Patterns per direction of the game's sheets: option byte 7, where anything but 3 and 5 counts
// as 3 (so a sheet is never divided into 0 columns).
int32_t SheetPatterns();

class CharacterSprite {
 public:
  // Loads the character's images (null: a sprite that draws nothing).
  explicit CharacterSprite(Game_Character* character);
  CharacterSprite(const CharacterSprite&) = delete;
  CharacterSprite& operator=(const CharacterSprite&) = delete;

  // Reloads the images whose names, tile graphic, sheet form, shadow number or overlays changed.
  void UpdateImage();
  // Draws the character for this frame.
  void Draw();

  Game_Character* character() const { return character_; }
  int32_t cell() const { return cell_; }
  int32_t columns() const { return columns_; }
  bool failed() const { return failed_; }
  int32_t screenX = 0, screenY = 0, baseY = 0;
  int32_t depth = 0;
  int32_t drawOpacity = 0, drawBlend = 0;

 private:
  // The images of overlay slot i.
  void LoadOverlay(size_t i);
  // The character's cell for its direction and pattern.
  void PickCell();
  // Draws the cell and the overlays' cells, whole or (bush) split at the bush line.
  void DrawCells(int32_t x, int32_t y, int32_t zoom, int32_t scale, bool bush, int32_t bush_blend_mode);
  void DrawOneCell(int32_t graph, int32_t x, int32_t y, int32_t width, int32_t height, int32_t zoom,
                   int32_t scale) const;

  Game_Character* character_ = nullptr;
  int32_t imageEntry_ = -1;
  int32_t cell_ = 1;
  int32_t shadowCell_ = 1;
  int32_t shadowEntry_ = -1;
  int32_t shownTileGraphic_ = -1;
  int32_t halfWidth_ = 0, drawHeight_ = 0;
  int32_t shadowHalfWidth_ = 0, shadowHeight_ = 0;
  std::string shownFile_;
  bool failed_ = false;
  int32_t cellWidth_ = 0, cellHeight_ = 0;
  int32_t shownForm_ = 0;
  int32_t columns_ = 6;
  int32_t shadowColumns_ = 3;
  std::vector<int32_t> overlayEntries_;
  std::vector<std::string> overlayNames_;
  std::vector<int32_t> overlayHalfWidths_, overlayHeights_, overlayCellWidths_, overlayCellHeights_;
};

}  // namespace engine
