#pragma once
// TextBox: lays a coded text (text_codes.h) out character by character with its control codes,
// records the metrics of every line and draws the characters revealed so far with fonts of the
// font cache. Lines break only at line feeds. The owner (a window, a text picture) sets the text,
// the position and the reveal state, measures, advances the reveal each frame and draws.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// What the text boxes need of the running program, filled by engine/game at start-up.
struct TextDrawSettings {
  bool softwareDrawing = false;   // the engine draws with the software renderer
  int32_t defaultFilterMode = 0;  // the draw filter restored after nearest-point icons
  bool oldPlatform = false;       // the smaller-size substitutions of the oldest systems
};
TextDrawSettings& GetTextDrawSettings();

class TextBox {
 public:
  static constexpr double kMaxShownChars = 50000000.0;

  TextBox();

  // The layout pass: drawFlag 0 measures (records the line metrics, ignores the reveal), 1
  // draws the revealed characters. angle in radians (editor version 230 and later), scales for
  // text pictures (1.0 for windows).
  void Render(int drawFlag, double angle, double xScale, double yScale);
  // Measures: the widest line in game units and the bottom of the lowest line.
  void Measure(int32_t& width, int32_t& height);
  // The text colour of palette entry n; black outside the palette.
  uint32_t PaletteColor(int32_t n) const;
  // The font size actually used for a requested size.
  static int32_t FontSizeFor(int32_t size);
  // Records the metrics of line lineIndex with the line's current tallest size.
  void AddLineMetrics(int32_t lineHeight);
  // One frame of reveal: previousShownChars takes shownChars, which grows by the frame step x
  // textSpeed / 30 unless a key wait or pause holds it; a running pause counts down.
  void AdvanceReveal(int32_t frameStep);
  // Every byte of the text is revealed (trunc(shownChars) + codeBytes reaches its length).
  bool AllRevealed() const;

  std::string workText;
  std::string text;
  std::string laidOutText;
  float originX = 0.0f;
  float originY = 0.0f;
  int32_t penX = 0;
  int32_t penY = 0;
  int32_t lineIndex = 0;
  int32_t readPos = 0;
  int32_t colorIndex = 0;
  int32_t fontSize = 24;
  int32_t edgeWidth = 0;
  double textSpeed = 240.0;
  double shownChars = 0.0;
  double previousShownChars = 0.0;
  uint8_t showAll = 0;
  std::vector<int32_t> lineWidths;
  std::vector<int32_t> lineTops;
  std::vector<int32_t> lineHeights;
  std::vector<int32_t> lineRawWidths;
  int32_t fontSlot = 0;
  uint8_t choiceLayout = 0;
  uint8_t waitingForKey = 0;
  uint8_t closeRequested = 0;
  int32_t pauseAt = 0;
  int32_t pauseFrames = 0;
  int32_t keyWaitAt = 0;
  int32_t maxLineWidth = 0;
  int32_t maxRawLineWidth = 0;
  int32_t codeBytes = 0;
  int32_t iconOffsetY = 0;
  int32_t metricDivisor = 1;
  uint8_t paletteStale = 1;
  int32_t edgeColorIndex = -1;
  int32_t shadowColorIndex = -1;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  int32_t keepPointFilter = 0;
  // In a choice layout: the number of choices the line heights are fitted to.
  int32_t choiceCount = 0;

 private:
  struct Pass;
  void ResetLayout();
  void RebuildPalette();
  void LayOutCharacter(Pass& pass, const std::string& character, int32_t bytes);
  void DrawCharacter(Pass& pass, const std::string& character, float x, float y, int32_t font);
  void DrawString(Pass& pass, const std::string& characters, float x, float y, int32_t font, uint32_t color);
  void LineBreak(Pass& pass);
  bool Ruby(Pass& pass);
  void Icon(Pass& pass, int32_t graph, int32_t width, int32_t height, bool nearest);
  void InlineImage(Pass& pass, bool nearest);
  bool OnScreen(const Pass& pass, float x, float y, int32_t width, int32_t height) const;
  float AlignmentOffset(const Pass& pass) const;
};

}  // namespace engine
