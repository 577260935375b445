#pragma once
// TextBox: lays a coded text (text_codes.h) out character by character with its control codes,
// records the metrics of every line and draws the characters revealed so far with fonts of the
// font cache. Lines break only at line feeds. The owner (a window, a text picture) sets the text,
// the position and the reveal state, measures, advances the reveal each frame and draws.
#include <cstdint>
#include <limits>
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
  // Forgets the drawing pass kept for the next frame: the next drawing pass lays the text out
  // from its first byte.
  void ForgetKeptPass();
  // The drawing calls the pass kept for the next frame holds.
  size_t KeptCalls() const { return kept_.calls.size(); }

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
  // Characters (and backslashes) the last pass laid out itself; a drawing pass that went on
  // from the kept one counts only those it laid out past it.
  int64_t passCharacters = 0;

 private:
  static constexpr int32_t kLineSpacingNotSet = -1000000;
  // The state of one layout pass.
  struct Pass {
    bool draw = false;
    double angle = 0.0;
    double xScale = 1.0;
    double yScale = 1.0;
    int32_t lineMax = 0;
    int32_t antialias = 0;
    int32_t letterSpacing = 0;
    int32_t baseSpacing = 0;
    int32_t lineSpacing = kLineSpacingNotSet;
    int32_t alignment = 0;
    int32_t items = 0;
    int32_t verticalFactor = 2;
    bool instant = false;
    int32_t lineStartX = 0;
    int32_t iconSize = 100;
    int32_t shadowOffset = 0;
    int32_t scale = 1;
    int32_t version = 0;
    int32_t thickness = 5;
    int32_t textScale = 100;
    bool operator==(const Pass&) const = default;
  };
  // One drawing call of a pass, with every argument it was made with.
  struct DrawCall {
    enum Kind : uint8_t { kCharacter, kString, kFilter, kFilterBack, kIconRotated, kIconStretched };
    Kind kind = kCharacter;
    std::string characters;
    float x = 0.0f;  // where a text is drawn
    float y = 0.0f;
    int32_t left = 0;  // where an icon is drawn (its centre when rotated)
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t handle = 0;  // the font, or the icon's graph
    int32_t fontSize = 0;
    int32_t shadowOffset = 0;
    uint32_t color = 0;
    uint32_t edge = 0;
    uint32_t shadow = 0;
    double zoom = 0.0;
  };
  // Everything outside the pass that a pass reads, as the pass starts.
  struct PassInputs {
    Pass pass;
    uint64_t angleBits = 0;
    uint64_t xScaleBits = 0;
    uint64_t yScaleBits = 0;
    uint32_t originXBits = 0;
    uint32_t originYBits = 0;
    int32_t fontSize = 0;
    int32_t metricDivisor = 0;
    const void* graphics = nullptr;
    uint64_t fontGeneration = 0;
    uint64_t layoutGeneration = 0;
    int32_t charFormat = 0;
    int32_t rubySize = 0;
    int32_t messageSpeed = 0;
    int32_t textShadow = 0;
    uint8_t tileOption = 0;
    uint8_t messageSpacing = 0;
    uint8_t choiceSpacing = 0;
    bool oldPlatform = false;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t tileSize = 0;
    int32_t iconOffsetY = 0;
    int32_t maxRawLineWidth = 0;
    uint8_t choiceLayout = 0;
    bool operator==(const PassInputs&) const = default;
  };
  // What the part of a pass before a loop step did that outlives the pass or limits when it
  // can be taken over by a later pass.
  struct PassTrail {
    Pass pass;
    int32_t readPos = 0, colorIndex = 0, fontSlot = 0, edgeWidth = 0, penX = 0, penY = 0, lineIndex = 0;
    int32_t codeBytes = 0, fontSize = 0, edgeColorIndex = -1, shadowColorIndex = -1, metricDivisor = 1;
    size_t calls = 0;          // drawing calls made before the step
    bool raisedShown = false;  // shownChars was raised to at least raisedTo
    double raisedTo = 0.0;
    bool setSpeed = false;     // textSpeed was set to speed by the last speed code
    double speed = 0.0;
    bool closed = false;       // a close code was met
    int32_t lastPause = std::numeric_limits<int32_t>::min();    // the last pause code's end
    int32_t lastKeyWait = std::numeric_limits<int32_t>::min();  // the last key wait's end
    int32_t lastChecked = std::numeric_limits<int32_t>::min();  // the last position checked for a key wait
    int32_t rawLines = -1;     // lineRawWidths was grown to hold this line
    bool icons = false;        // an icon was laid out
  };
  // A drawing pass kept for the next frame: its inputs, the step it stopped at and the calls
  // it made before it.
  struct KeptPass {
    bool valid = false;
    PassInputs inputs;
    PassTrail trail;
    double shownAtStart = 0.0;
    std::vector<DrawCall> calls;
    std::vector<uint32_t> palette;
    std::vector<int32_t> lineRawWidths;
    std::vector<int32_t> lineHeights;
    bool iconsCopied = false;
    std::vector<int32_t> iconHandles;
    std::vector<int32_t> iconWidths;
    std::vector<int32_t> iconHeights;
  };
  PassInputs InputsOf(const Pass& pass) const;
  bool CanGoOnFromKept(const PassInputs& inputs) const;
  void TakeOverKept(Pass& pass);
  PassTrail TrailAt(const Pass& pass, int32_t at, int32_t atCodeBytes) const;
  void Keep(const PassInputs& inputs, const PassTrail& trail, double shownAtStart, bool goneOn);
  DrawCall TextCall(const Pass& pass, DrawCall::Kind kind, const std::string& characters, float x, float y,
                    int32_t font) const;
  void Call(Pass& pass, DrawCall call);
  void Execute(const Pass& pass, const DrawCall& call);
  void RaiseShown(double to);

  KeptPass kept_;
  PassTrail trail_;  // the running pass's record
  uint64_t layoutGeneration_ = 0;
  bool recording_ = false;  // the running pass keeps its calls and may still stop to be kept

  void ResetLayout();
  void RebuildPalette();
  void LayOutCharacter(Pass& pass, const std::string& character, int32_t bytes);
  void DrawString(const Pass& pass, const DrawCall& call);
  void LineBreak(Pass& pass);
  // How a ruby code ended: cut by the end of the text, laid out, or held at its base's first
  // character not yet revealed.
  enum class RubyEnd { kCut, kDone, kHeld };
  RubyEnd Ruby(Pass& pass);
  void Icon(Pass& pass, int32_t graph, int32_t width, int32_t height, bool nearest);
  void InlineImage(Pass& pass, bool nearest);
  bool OnScreen(const Pass& pass, float x, float y, int32_t width, int32_t height) const;
  float AlignmentOffset(const Pass& pass) const;
};

}  // namespace engine
