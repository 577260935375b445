/*
 * Lays out and draws text mixed with control sequences that begin with byte 0x01, revealing it
 * step by step. Render walks the text once per call, to measure or to draw; measuring comes first,
 * because aligned drawing reads the line widths it leaves. AdvanceReveal raises the revealed count
 * between calls, and a drawing pass stops at the first step that the count, a pause or a key wait
 * holds back. Outside the choice layout, the pass keeps its calls and its state at a stopping
 * point, so that the next pass can repeat those calls and lay out just what follows.
 */
#include "engine/text_sound/text_box.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/data/basic_data.h"
#include "engine/data/data_services.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/text_helpers.h"
#include "engine/events/system_values.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/font_cache.h"
#include "engine/text_sound/text_codes.h"
#include "media/core/char_code.h"

namespace engine {
namespace text_box_detail {

// Indexes of single bytes in the basic data's option list, read through Option.
constexpr size_t kOptionTileSize = 0;
constexpr size_t kOptionCharSpacing = 10;
constexpr size_t kOptionMessageLineSpacing = 11;
constexpr size_t kOptionChoiceLineSpacing = 12;
// System database type of the text colours: entry d becomes palette index d, its first three
// numbers the colour components.
constexpr int32_t kPaletteType = 12;
// Palette index used for a ruby's reading, whatever colour the base text has.
constexpr int32_t kRubyColor = 13;
// The most drawing calls a kept pass holds; a pass that made more is not taken over past them.
constexpr size_t kMaxKeptCalls = size_t{1} << 16;
// The most calls one loop step makes other than a ruby (an icon with its two filter changes): a
// step begun below the cap ends below the cap plus this.
constexpr size_t kMostCallsOfAStep = 3;

uint8_t Option(size_t index) {
  const BasicData& data = GetBasicData();
  // An index past the end of the list reads as 0, so a short option list is no error.
  return index < data.options.size() ? data.options[index] : 0;
}

// Bytes of the character that starts at text[at], as the media layer counts them in the
// font cache's character-code format; at least 1 (a byte that starts no character is one).
int32_t CharBytes(const std::string& text, int32_t at) {
  const int bytes = ZiDiv::CountCharBytes(text.data() + at, GetFontCache().textCharFormat);
  return bytes > 0 ? bytes : 1;
}

// The same numbers, where entries missing at the end of one list count as zeros.
bool SameUpToTrailingZeros(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  const std::vector<int32_t>& shorter = a.size() <= b.size() ? a : b;
  const std::vector<int32_t>& longer = a.size() <= b.size() ? b : a;
  if (!std::equal(shorter.begin(), shorter.end(), longer.begin())) return false;
  return std::all_of(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(),
                     [](int32_t v) { return v == 0; });
}

// A value worked out in 64 bits, held within 32: a hostile text (sizes from a save or the game's
// system values) runs the pen and the measures to the end of their range, where they stay.
int32_t Within32(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A drawing position in whole pixels, cut toward zero, held within the range of int.
int ToPixel(double value) {
  // A NaN fails the comparison with itself. It has to be caught here, because std::clamp would
  // pass it on and converting it to int is undefined.
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp<double>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// An entry outside the list reads as 0, so callers may ask about lines or icons that have no entry
// yet.
int32_t At(const std::vector<int32_t>& list, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : 0;
}

// Lengthens the list with zeros until the index exists. It does not shorten a list, and a negative
// index changes nothing.
void GrowTo(std::vector<int32_t>& list, int32_t index) {
  if (index >= 0 && list.size() <= static_cast<size_t>(index)) list.resize(static_cast<size_t>(index) + 1, 0);
}

// The number of a code sequence at `seq` (0x01 first) with `digits` base-64 digits; false
// when the sequence is too short to hold them.
bool Number(const std::string& text, size_t seq, int digits, int32_t& value) {
  // The length byte counts itself, the code byte and the digits, hence 2 + digits. The caller must
  // have checked that the sequence lies within the text. A single digit comes back as the raw
  // byte, so callers take off their own base; two and three digits are decoded.
  const uint8_t length = static_cast<uint8_t>(text[seq + 1]);
  if (length < 2 + digits) return false;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(text[seq + 3 + i]); };
  value = digits == 1 ? b(0) : digits == 2 ? DecodeDigits2(b(0), b(1)) : DecodeDigits3(b(0), b(1), b(2));
  return true;
}

}  // namespace text_box_detail

TextDrawSettings& GetTextDrawSettings() {
  static TextDrawSettings settings;
  return settings;
}

// These defaults belong to the shared graphics object, so constructing a box changes them for its
// other users too.
TextBox::TextBox() {
  ShellGraphics& graphics = GetShellGraphics();
  graphics.SetDefaultFontType(0x22);
  graphics.SetDefaultFontThickness(5);
}

// Turns a requested size into one that the window scale, the editor version and the old platform
// setting allow. The limits are applied first and the old platform's substitutions after them, so
// a substitution may go below the floor: with a scale of 2 or more, size 4 becomes 3.
int32_t TextBox::FontSizeFor(int32_t size) {
  const int32_t s = WindowScaleAtLeastOne();
  const int32_t v = EditorVersion();
  const bool old = GetTextDrawSettings().oldPlatform;
  if (s >= 2) {
    if (v < 220) size = std::min(size, 80);
    size = std::max(size, 2);
    if (old) {
      switch (size) {
        case 4: size = 3; break;
        case 5: size = 6; break;
        case 9: size = 8; break;
        case 11: size = 10; break;
        case 13: size = 12; break;
        default: break;
      }
    }
    // Render asks the font cache for metricDivisor * size / 2 pixels, so the cap shrinks as the
    // scale grows. At scale 3 it is 128 / 3 = 42, and with a divisor of 6 that makes 126 pixels,
    // still within 128.
    return std::min(size, 128 / s);
  }
  int32_t floor = 4;
  if (v < 220) {
    size = std::min(size, 128);
    floor = 7;
  }
  size = std::max(size, floor);
  if (old) {
    switch (size) {
      case 8: size = 7; break;
      case 10: case 11: size = 9; break;
      case 13: size = 12; break;
      case 18: size = 17; break;
      case 22: size = 21; break;
      case 26: size = 25; break;
      default: break;
    }
  }
  return std::min(size, 128);
}

// Records the pen for the current line; called in measuring passes after each item. The width
// grows only, so moving the pen back does not narrow the line, while top and height take the
// latest values. With a divisor of 4, penX 120 gives a width of 60; the raw width stays 120, in
// the pen's own units, for AlignmentOffset.
void TextBox::AddLineMetrics(int32_t lineHeight) {
  using text_box_detail::GrowTo;
  const int32_t line = lineIndex;
  if (line < 0) return;
  GrowTo(lineWidths, line);
  GrowTo(lineTops, line);
  GrowTo(lineHeights, line);
  GrowTo(lineRawWidths, line);
  const size_t l = static_cast<size_t>(line);
  const int32_t divisor = std::max(1, metricDivisor);
  const int32_t a = text_box_detail::Within32(int64_t{penX} * 2 / divisor);
  if (lineWidths[l] < a) {
    lineWidths[l] = a;
    lineRawWidths[l] = penX;
    maxLineWidth = std::max(maxLineWidth, a);
    maxRawLineWidth = std::max(maxRawLineWidth, penX);
  }
  lineTops[l] = text_box_detail::Within32(int64_t{penY} * 2 / divisor);
  lineHeights[l] = lineHeight;
}

// Runs a measuring pass at scale 1 and takes the widest line and the lowest line bottom. As a
// measuring pass, it also drops the calls kept for the next drawing pass.
void TextBox::Measure(int32_t& width, int32_t& height) {
  Render(0, 0.0, 1.0, 1.0);
  width = 0;
  height = 0;
  for (int32_t w : lineWidths) width = std::max(width, w);
  // The two lists can differ in length: LineBreak gives the next line a height before anything on
  // that line records a top.
  const size_t lines = std::min(lineTops.size(), lineHeights.size());
  for (size_t i = 0; i < lines; ++i) {
    height = std::max(height, text_box_detail::Within32(int64_t{lineTops[i]} + lineHeights[i]));
  }
}

// An index outside the palette gives 0. Render starts the edge and shadow indexes at -1, so both
// read as 0 until a code sets them.
uint32_t TextBox::PaletteColor(int32_t n) const {
  return n >= 0 && static_cast<size_t>(n) < palette.size() ? palette[static_cast<size_t>(n)] : 0u;
}

// Reveals frameStep * textSpeed / 30 units: a step of 2 at speed 15 adds 1. The pause is tested
// before it is counted down, so the call that brings pauseFrames to 0 still reveals nothing.
void TextBox::AdvanceReveal(int32_t frameStep) {
  previousShownChars = shownChars;
  if (waitingForKey == 0 && pauseFrames <= 0) {
    shownChars = std::min(kMaxShownChars, shownChars + frameStep * textSpeed / 30.0);
  }
  if (pauseFrames >= 1) pauseFrames -= frameStep;
}

// codeBytes is what the last pass counted as free of reveal cost up to where it stopped. Two
// letters, a 5-byte sequence and one more letter make 8 bytes, and 3 shown units + 5 reach the
// end.
bool TextBox::AllRevealed() const {
  return static_cast<int64_t>(shownChars) + codeBytes >= static_cast<int64_t>(workText.size());
}

// Starts the present text from the beginning. The new layout generation makes kept inputs compare
// unequal, and the kept calls are dropped as well.
void TextBox::ResetLayout() {
  ++layoutGeneration_;
  ForgetKeptPass();
  laidOutText = text;
  lineWidths.clear();
  lineTops.clear();
  lineHeights.clear();
  maxLineWidth = 0;
  maxRawLineWidth = 0;
  if (showAll != 0) {
    shownChars = 1000000.0;
  } else {
    shownChars = 0.0;
    previousShownChars = 0.0;
  }
  workText = text;
  // Pause and key wait positions are byte offsets into the working text. Left over from a longer
  // text, they would make codes in the new one look as if they had already been served.
  pauseAt = 0;
  pauseFrames = 0;
  keyWaitAt = 0;
  codeBytes = 0;
  waitingForKey = 0;
  closeRequested = 0;
  // The first speed code: the first frame must not reveal past it before the layout meets it.
  size_t i = 0;
  while (i < workText.size()) {
    if (workText[i] != '\x01') {
      ++i;
      continue;
    }
    if (i + 2 >= workText.size()) break;
    const uint8_t length = static_cast<uint8_t>(workText[i + 1]);
    // A length below 2 cannot hold a code byte; Render ends the text at such a sequence, so the
    // search ends there too.
    if (length < 2) break;
    if (static_cast<uint8_t>(workText[i + 2]) == kCodeSpeed) {
      // Caps the speed so that one frame reveals at most the bytes up to and including the code's
      // first byte. With the code at byte 9 and a frame step of 2, the limit is 10 * 30 / 2 = 150,
      // and 2 * 150 / 30 = 10 units.
      const double limit = static_cast<double>(i + 1) * 30.0 / FrameStepAtLeastOne();
      textSpeed = std::max(1.0, std::min(textSpeed, limit));
      break;
    }
    i += 1 + length;
  }
}

// Rereads the text colours from the system database and trims the font lists of slot 0 to 80
// entries each. Render calls it when paletteStale is set, before the pass looks up a colour or a
// font.
void TextBox::RebuildPalette() {
  paletteStale = 0;
  FontCache& fonts = GetFontCache();
  bool cut = false;
  for (int32_t edge = 0; edge < 2; ++edge) {
    for (int32_t quality = 0; quality < 2; ++quality) {
      std::vector<int32_t>& list = fonts.List(0, edge, quality);
      cut = cut || list.size() > 80;
      list.resize(80, 0);
    }
  }
  // Fonts of the sizes cut off are made anew when next asked for.
  if (cut) fonts.Renew();
  Database& system = SystemDatabase();
  const int32_t count = system.DataCount(text_box_detail::kPaletteType);
  palette.assign(static_cast<size_t>(std::max(count, 0)), 0u);
  for (int32_t d = 0; d < count; ++d) {
    uint32_t packed = 0;
    for (int32_t item = 0; item < 3; ++item) {
      // Each component must fit its 8 bits, or it would spill into its neighbour: 300 is held at
      // 255. The values 255, 128 and 0 pack to 0xFF8000.
      const int32_t value = std::clamp(system.GetNumber(text_box_detail::kPaletteType, d, item), 0, 255);
      packed = packed << 8 | static_cast<uint32_t>(value);
    }
    palette[static_cast<size_t>(d)] = packed;
  }
}

// The call list has to be emptied along with the flag, because Call appends to it directly during
// the next drawing pass.
void TextBox::ForgetKeptPass() {
  kept_.valid = false;
  kept_.calls.clear();
}

// Gathers the values a drawing pass depends on, taken after Render has set up the pass and before
// its loop. A value that layout or drawing newly reads must be added here or compared in
// CanGoOnFromKept; otherwise outdated calls would be repeated after it changes.
TextBox::PassInputs TextBox::InputsOf(const Pass& pass) const {
  using namespace text_box_detail;
  const FontCache& fonts = GetFontCache();
  const SystemValueSources& values = GetSystemValueSources();
  PassInputs inputs;
  inputs.pass = pass;
  // Compared as bit patterns, 0.0 and -0.0 count as different, which a plain floating-point
  // comparison would not notice.
  inputs.angleBits = std::bit_cast<uint64_t>(pass.angle);
  inputs.xScaleBits = std::bit_cast<uint64_t>(pass.xScale);
  inputs.yScaleBits = std::bit_cast<uint64_t>(pass.yScale);
  inputs.originXBits = std::bit_cast<uint32_t>(originX);
  inputs.originYBits = std::bit_cast<uint32_t>(originY);
  inputs.fontSize = fontSize;
  inputs.metricDivisor = metricDivisor;
  inputs.graphics = &GetShellGraphics();
  inputs.fontGeneration = fonts.generation;
  inputs.layoutGeneration = layoutGeneration_;
  inputs.charFormat = fonts.textCharFormat;
  inputs.rubySize = values.ruby_font_size;
  inputs.messageSpeed = GetSystemState().message_value_a;
  inputs.textShadow = values.text_shadow;
  inputs.tileOption = Option(kOptionTileSize);
  inputs.messageSpacing = Option(kOptionMessageLineSpacing);
  inputs.choiceSpacing = Option(kOptionChoiceLineSpacing);
  inputs.oldPlatform = GetTextDrawSettings().oldPlatform;
  inputs.screenWidth = ScreenWidth();
  inputs.screenHeight = ScreenHeight();
  inputs.tileSize = TileSize();
  inputs.iconOffsetY = iconOffsetY;
  inputs.maxRawLineWidth = maxRawLineWidth;
  inputs.choiceLayout = choiceLayout;
  return inputs;
}

// Tells whether a new pass would run through the kept part exactly as the earlier one did. A
// doubtful case may answer false: the cost is one full layout, whereas a wrong true would repeat
// stale calls.
bool TextBox::CanGoOnFromKept(const PassInputs& inputs) const {
  if (!kept_.valid || inputs.choiceLayout != 0 || !(inputs == kept_.inputs)) return false;
  const PassTrail& trail = kept_.trail;
  // Every reveal check of the kept part passes again with as many characters shown or more.
  if (!(shownChars >= kept_.shownAtStart)) return false;
  // No pause holds a step of the kept part and none of its pause codes starts one.
  if (pauseFrames >= 1 && static_cast<int64_t>(pauseAt) - 1 < trail.readPos) return false;
  if (pauseAt < trail.lastPause) return false;
  // No key wait holds a step of the kept part and none of its key wait codes starts one.
  if (waitingForKey != 0 && keyWaitAt < trail.lastChecked) return false;
  if (keyWaitAt < trail.lastKeyWait) return false;
  if (palette != kept_.palette || lineHeights != kept_.lineHeights) return false;
  // Icon codes lengthen the raw width list with zeros even while drawing, and At reads missing
  // entries as 0, so a difference in trailing zeros changes no position.
  if (!text_box_detail::SameUpToTrailingZeros(lineRawWidths, kept_.lineRawWidths)) return false;
  // The icon tables matter only if the kept part met an icon code, so they are not compared
  // otherwise.
  if (trail.icons) {
    const FontCache& fonts = GetFontCache();
    if (fonts.iconHandles != kept_.iconHandles || fonts.iconWidths != kept_.iconWidths ||
        fonts.iconHeights != kept_.iconHeights) {
      return false;
    }
  }
  return true;
}

// Snapshot of the running pass at the top of a loop step. Render has usually moved readPos and
// codeBytes on by the time it learns that the step cannot be done, so the caller passes in the
// values from the step's start; pen, font and colours are still unchanged then.
TextBox::PassTrail TextBox::TrailAt(const Pass& pass, int32_t at, int32_t atCodeBytes) const {
  PassTrail trail = trail_;
  trail.pass = pass;
  trail.readPos = at;
  trail.codeBytes = atCodeBytes;
  trail.colorIndex = colorIndex;
  trail.fontSlot = fontSlot;
  trail.edgeWidth = edgeWidth;
  trail.penX = penX;
  trail.penY = penY;
  trail.lineIndex = lineIndex;
  trail.fontSize = fontSize;
  trail.edgeColorIndex = edgeColorIndex;
  trail.shadowColorIndex = shadowColorIndex;
  trail.metricDivisor = metricDivisor;
  // The number of calls made before this step; Keep cuts the list back to it.
  trail.calls = kept_.calls.size();
  return trail;
}

// Puts the box and the pass into the state the kept pass had at its snapshot, including what its
// codes did besides drawing: raising the revealed count, setting the speed, asking for the close
// and lengthening the raw width list.
void TextBox::TakeOverKept(Pass& pass) {
  const PassTrail& trail = kept_.trail;
  pass = trail.pass;
  readPos = trail.readPos;
  codeBytes = trail.codeBytes;
  colorIndex = trail.colorIndex;
  fontSlot = trail.fontSlot;
  edgeWidth = trail.edgeWidth;
  penX = trail.penX;
  penY = trail.penY;
  lineIndex = trail.lineIndex;
  fontSize = trail.fontSize;
  edgeColorIndex = trail.edgeColorIndex;
  shadowColorIndex = trail.shadowColorIndex;
  metricDivisor = trail.metricDivisor;
  if (trail.raisedShown) shownChars = std::max(shownChars, trail.raisedTo);
  if (trail.setSpeed) textSpeed = trail.speed;
  if (trail.closed) closeRequested = 1;
  if (trail.rawLines >= 0) text_box_detail::GrowTo(lineRawWidths, trail.rawLines);
  // Execute and not Call, since these calls are already in the kept list and Call would add them
  // again. The pass supplies just its angle and scales here, which no code in the text changes.
  for (const DrawCall& call : kept_.calls) Execute(pass, call);
  // Later snapshots start from trail_, so it must carry on the records of the part taken over.
  trail_ = trail;
}

// Stores what the next drawing pass needs in order to take over at the snapshot. When this pass
// itself went on from a kept one, the palette and line lists were just found equal to their
// copies, so they are not copied again.
void TextBox::Keep(const PassInputs& inputs, const PassTrail& trail, double shownAtStart, bool goneOn) {
  // A pass that emptied the font table (or found it changed) made calls with stale fonts.
  if (inputs.choiceLayout != 0 || GetFontCache().generation != inputs.fontGeneration) {
    ForgetKeptPass();
    return;
  }
  if (!goneOn) {
    kept_.palette = palette;
    kept_.lineRawWidths = lineRawWidths;
    kept_.lineHeights = lineHeights;
    kept_.iconsCopied = false;
  }
  // A pass that went on from a kept part may meet its first icon code after that part, so the
  // tables are copied when first needed, not only on a full layout.
  if (trail.icons && !kept_.iconsCopied) {
    const FontCache& fonts = GetFontCache();
    kept_.iconHandles = fonts.iconHandles;
    kept_.iconWidths = fonts.iconWidths;
    kept_.iconHeights = fonts.iconHeights;
    kept_.iconsCopied = true;
  }
  kept_.valid = true;
  kept_.inputs = inputs;
  kept_.trail = trail;
  kept_.shownAtStart = shownAtStart;
  // Drops calls made after the snapshot. If a ruby begun at 40 calls drew 3 base characters and
  // was then held, the list goes back to 40 and the next pass lays out the ruby from its start.
  kept_.calls.resize(trail.calls);
}

// Shifts a line by none, half or all of the gap to the widest line, for alignment 0, 1 and 2. With
// a widest line of 200 and this one 140 at scale 1, centring gives 60 * 1 * 0.5 = 30.
float TextBox::AlignmentOffset(const Pass& pass) const {
  return static_cast<float>(
      static_cast<double>((int64_t{maxRawLineWidth} - text_box_detail::At(lineRawWidths, lineIndex)) * pass.alignment) *
      pass.xScale * 0.5);
}

// Leaves out items beyond the screen edge, with a margin of two tiles at the top and left. At
// scale 1 with 32-pixel tiles, a 16-pixel item is skipped from y = -80 upwards. The position is
// the one before rotation, so a rotated pass cannot be tested this way and draws everything.
bool TextBox::OnScreen(const Pass& pass, float x, float y, int32_t width, int32_t height) const {
  if (pass.angle != 0.0) return true;
  const int32_t s = pass.scale;
  const double tile2 = 2.0 * TileSize();
  if (y <= -(height * pass.yScale + tile2) * s || y >= (ScreenHeight() / s) * s) return false;
  return x > -(width * pass.xScale + tile2) * s && x < (ScreenWidth() / s) * s;
}

// Turns the position about the box's origin, then draws the shadow and the text. At a quarter
// turn, a piece 10 to the right of the origin lands 10 below it.
void TextBox::DrawString(const Pass& pass, const DrawCall& call) {
  ShellGraphics& graphics = GetShellGraphics();
  float dx = call.x;
  float dy = call.y;
  if (pass.angle != 0.0) {
    const double u = call.x - originX;
    const double w = call.y - originY;
    dx = static_cast<float>(originX + u * std::cos(pass.angle) - w * std::sin(pass.angle));
    dy = static_cast<float>(originY + u * std::sin(pass.angle) + w * std::cos(pass.angle));
  }
  const std::string& characters = call.characters;
  const int32_t font = call.handle;
  const auto one = [&](float px, float py, uint32_t fill, uint32_t outline) {
    int result = 0;
    if (pass.angle != 0.0) {
      result = graphics.DrawRotatedTextWithFont(text_box_detail::ToPixel(px), text_box_detail::ToPixel(py), pass.xScale,
                                                pass.yScale,
                                                pass.angle, characters, fill, font, outline);
    } else if (pass.xScale == 1.0 && pass.yScale == 1.0) {
      result = graphics.DrawTextWithFont(text_box_detail::ToPixel(px), text_box_detail::ToPixel(py), characters, fill,
                                         font, outline);
    } else {
      result = graphics.DrawScaledTextWithFont(px, py, pass.xScale, pass.yScale, characters, fill, font, outline);
      if (result == -1) ReportError("Can't Draw Message.", workText, characters);
    }
    return result;
  };
  // The shadow goes first so that the text covers it. Its offset is added after the rotation, so
  // it falls to the lower right at any angle.
  if (call.shadowOffset > 0) {
    const float offset = static_cast<float>(call.shadowOffset);
    one(dx + offset, dy + offset, call.shadow, call.shadow);
  }
  one(dx, dy, call.color, call.edge);
}

// Carries out one drawing call, either fresh from the layout or repeated from the kept pass. It
// must depend on nothing that the text's codes change, because a repeated call runs with the pass
// as it stood at the snapshot.
void TextBox::Execute(const Pass& pass, const DrawCall& call) {
  ShellGraphics& graphics = GetShellGraphics();
  switch (call.kind) {
    case DrawCall::kCharacter:
      // Unless drawing is done in software, a character's font must be valid and cached as a
      // texture; otherwise the character and its size are reported and nothing is drawn.
      if (!GetTextDrawSettings().softwareDrawing &&
          (!graphics.GetFontCacheUsesTexture(call.handle) || !graphics.IsFontHandleValid(call.handle))) {
        ReportError(FillMessage(MessageCatalog::TextUtf8(
                                    "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                                {call.characters, IntToText(call.fontSize)}),
                    "", "");
        return;
      }
      DrawString(pass, call);
      return;
    case DrawCall::kString:
      DrawString(pass, call);
      return;
    case DrawCall::kFilter:
      graphics.SetDrawFilterMode(0);
      return;
    case DrawCall::kFilterBack:
      // The mode to return to is read when the call runs, so a repeated call follows the present
      // settings.
      graphics.SetDrawFilterMode(keepPointFilter == 1 ? 0 : GetTextDrawSettings().defaultFilterMode);
      return;
    case DrawCall::kIconRotated: {
      int32_t gw = 0;
      int32_t gh = 0;
      GetGraphFunctions().GetGraphSize(call.handle, gw, gh);
      graphics.DrawGraphRotatedAroundPoint(call.left, call.top, gw / 2, gh / 2, call.zoom, pass.angle, call.handle, 1);
      return;
    }
    case DrawCall::kIconStretched:
      graphics.DrawGraphStretched(call.left, call.top, call.right, call.bottom, call.handle, 1);
      return;
  }
}

// A text drawing call in the box's present colours, size and shadow.
TextBox::DrawCall TextBox::TextCall(const Pass& pass, DrawCall::Kind kind, const std::string& characters, float x,
                                    float y, int32_t font) const {
  DrawCall call;
  call.kind = kind;
  call.characters = characters;
  call.x = x;
  call.y = y;
  call.handle = font;
  call.fontSize = fontSize;
  call.shadowOffset = pass.shadowOffset;
  // Colours are stored as packed values, not indexes, because the indexes will have moved on by
  // the time a kept call is repeated.
  call.color = PaletteColor(colorIndex);
  call.edge = PaletteColor(edgeColorIndex);
  call.shadow = PaletteColor(shadowColorIndex);
  return call;
}

// Makes a drawing call of the running pass and keeps it while the pass may still be kept.
// A ruby's base and reading can make any number of calls: past the cap they are not kept (and
// the ruby is not taken over).
void TextBox::Call(Pass& pass, DrawCall call) {
  Execute(pass, call);
  if (recording_ && kept_.calls.size() < text_box_detail::kMaxKeptCalls + text_box_detail::kMostCallsOfAStep) {
    kept_.calls.push_back(std::move(call));
  }
}

// Raises the revealed count during a drawing pass, recording the raise for a kept pass.
void TextBox::RaiseShown(double to) {
  shownChars = std::max(shownChars, to);
  trail_.raisedTo = trail_.raisedShown ? std::max(trail_.raisedTo, to) : to;
  trail_.raisedShown = true;
}

// Places one character and moves the pen; both kinds of pass go through here, so measured and
// drawn widths agree. lineMax is raised first, and a smaller character then sits at the bottom of
// the line: with lineMax 32, size 20 and a vertical factor of 2 it is drawn 12 lower. Only what
// the line has held so far counts.
void TextBox::LayOutCharacter(Pass& pass, const std::string& character, int32_t bytes) {
  pass.lineMax = std::max(pass.lineMax, fontSize);
  const int32_t font = GetFontCache().Get(fontSlot, metricDivisor * fontSize / 2, pass.thickness, edgeWidth,
                                          pass.antialias);
  ++pass.items;
  ++passCharacters;
  if (pass.draw) {
    const float align = AlignmentOffset(pass);
    const float test_x = static_cast<float>(originX + align + penX * pass.xScale);
    const float test_y = static_cast<float>(originY + (int64_t{penY} + pass.lineMax - fontSize) * pass.yScale);
    if (OnScreen(pass, test_x, test_y, fontSize, fontSize)) {
      const float x = static_cast<float>(originX + penX * pass.xScale) + align;
      const float y =
          static_cast<float>(originY + (int64_t{penY} + (int64_t{pass.lineMax} - fontSize) * pass.verticalFactor / 2) *
                                           pass.yScale);
      Call(pass, TextCall(pass, DrawCall::kCharacter, character, x, y, font));
    }
  }
  // Spacing is subtracted, so positive values tighten the text, and characters of two or more
  // bytes take twice the base spacing of single bytes. With divisor 2, width 24, letter spacing 1
  // and base spacing 2, a two-byte character advances 24 - 1 - 2 = 21.
  penX = text_box_detail::Within32(int64_t{penX} + GetShellGraphics().GetTextWidthWithFont(character, font) -
                                   metricDivisor * pass.letterSpacing / 2 -
                                   (std::min(bytes, 2) * metricDivisor * pass.baseSpacing) / 4 +
                                   (edgeWidth != 0 && character == " " ? 2 : 0));
}

// Moves the pen down by the line's height and then by the line spacing. Up to version 202, a break
// on a line without items adds no height; later versions take the font size for a message line
// whose height is 0.
void TextBox::LineBreak(Pass& pass) {
  penX = pass.lineStartX;
  if (pass.version > 202 || pass.items > 0) {
    if (choiceLayout == 0 && pass.lineMax == 0 && pass.version > 202) pass.lineMax = fontSize;
    penY = text_box_detail::Within32(int64_t{penY} + int64_t{metricDivisor} * pass.lineMax / 2);
  }
  // Spacing is added only below a line with a recorded height, so drawing relies on the heights
  // left by the measuring pass.
  if (text_box_detail::At(lineHeights, lineIndex) != 0) {
    // The option byte is read as signed and capped at 32, and scales the spacing in 32nds: an
    // option spacing of 6 with t = 16 gives 3, which a divisor of 4 turns into 6.
    const int32_t t = std::min<int32_t>(static_cast<int8_t>(text_box_detail::Option(text_box_detail::kOptionTileSize)), 32);
    if (pass.lineSpacing != kLineSpacingNotSet) {
      penY = text_box_detail::Within32(int64_t{penY} + (metricDivisor * pass.lineSpacing / 2) * t / 32);
    } else {
      const int32_t g = text_box_detail::Option(choiceLayout != 0 ? text_box_detail::kOptionChoiceLineSpacing
                                                                  : text_box_detail::kOptionMessageLineSpacing);
      penY = text_box_detail::Within32(int64_t{penY} + (g * t / 32) * metricDivisor / 2);
    }
  }
  ++lineIndex;
  pass.lineMax = choiceLayout != 0 ? 0 : fontSize;
  // Gives the new line a height in advance, so that a line left empty still gets its spacing at
  // the next break. Items on the line replace the value.
  if (!pass.draw && choiceLayout == 0) {
    text_box_detail::GrowTo(lineHeights, lineIndex);
    lineHeights[static_cast<size_t>(lineIndex)] = metricDivisor * fontSize / 2;
  }
}

// Lays out base text up to a comma, then the reading above it up to a closing bracket. A base
// character not yet revealed gives kHeld; a missing comma, or nothing after it, gives kCut. Colour
// and size are changed on the way, so every exit has to restore them.
TextBox::RubyEnd TextBox::Ruby(Pass& pass) {
  const size_t size = workText.size();
  pass.lineMax = std::max(pass.lineMax, fontSize);
  if (!pass.draw) AddLineMetrics(pass.lineMax);
  const int32_t keptColor = colorIndex;
  const int32_t keptSize = fontSize;
  const int32_t baseStart = penX;
  int32_t baseBytes = 0;
  bool comma = false;
  const auto restore = [&] {
    colorIndex = keptColor;
    fontSize = keptSize;
  };
  while (static_cast<size_t>(readPos) < size) {
    // From version 230 on, the base appears character by character. Earlier versions draw the
    // whole ruby as soon as its code is reached.
    if (pass.draw && pass.version >= 230 && static_cast<int64_t>(shownChars) + codeBytes <= readPos) {
      restore();
      return RubyEnd::kHeld;
    }
    const int32_t c = text_box_detail::CharBytes(workText, readPos);
    if (static_cast<size_t>(readPos + c) > size) break;
    const std::string character = workText.substr(static_cast<size_t>(readPos), static_cast<size_t>(c));
    readPos += c;
    baseBytes += c;
    if (character == ",") {
      comma = true;
      break;
    }
    const int32_t before = penX;
    LayOutCharacter(pass, character, c);
    // Tight spacing may not pull the pen back within a ruby, so the base width b used below is not
    // negative.
    if (penX < before) penX = before;
  }
  if (!comma || static_cast<size_t>(readPos) >= size) {
    restore();
    return RubyEnd::kCut;
  }
  const int32_t rubySize = GetSystemValueSources().ruby_font_size;
  fontSize = rubySize;
  std::vector<std::string> characters;
  std::string ruby;
  while (static_cast<size_t>(readPos) < size) {
    const int32_t c = text_box_detail::CharBytes(workText, readPos);
    if (static_cast<size_t>(readPos + c) > size) {
      readPos = static_cast<int32_t>(size);
      break;
    }
    std::string character = workText.substr(static_cast<size_t>(readPos), static_cast<size_t>(c));
    readPos += c;
    if (character == "]") break;
    ruby += character;
    characters.push_back(std::move(character));
  }
  colorIndex = text_box_detail::kRubyColor;
  ShellGraphics& graphics = GetShellGraphics();
  // The ruby size is the game's own, used as it is: a font of any size the cache makes.
  const int64_t rubyPixels = int64_t{metricDivisor} * rubySize / 2;
  const int32_t font =
      GetFontCache().Get(fontSlot, text_box_detail::Within32(rubyPixels), pass.thickness, edgeWidth, pass.antialias);
  if (pass.draw && !characters.empty()) {
    const int64_t w = graphics.GetTextWidthWithFont(ruby, font);
    const int64_t b = int64_t{penX} - baseStart;
    const int64_t n = static_cast<int64_t>(characters.size());
    const int64_t y = int64_t{penY} + pass.lineMax - keptSize - rubyPixels;
    const float align = AlignmentOffset(pass);
    const auto place = [&](int64_t x, const std::string& piece) {
      const float px = static_cast<float>(originX + x * pass.xScale) + align;
      const float py = static_cast<float>(originY + y * pass.yScale);
      if (OnScreen(pass, px, py, rubySize, rubySize)) Call(pass, TextCall(pass, DrawCall::kString, piece, px, py, font));
    };
    // A reading wider than its base is centred as one string: over a base from 100 to 140, a width
    // of 60 starts at 120 - 30 = 90. Otherwise the base is split into equal cells with one
    // character centred in each: a base of 60 from 100 with three characters 10 wide puts them at
    // 105, 125 and 145.
    if (w > b) {
      place((int64_t{penX} + baseStart) / 2 - w / 2, ruby);
    } else {
      for (int64_t i = 0; i < n; ++i) {
        const std::string& piece = characters[static_cast<size_t>(i)];
        place(baseStart + b * i / n + (b / n - graphics.GetTextWidthWithFont(piece, font)) / 2, piece);
      }
    }
  }
  // Lifts the revealed count so that the reading does not have to be revealed byte by byte. If the
  // ruby ends at byte 20 and its base with the comma took 5, the count becomes at least 15.
  if (pass.draw) RaiseShown(static_cast<double>(readPos - baseBytes));
  // Before version 230 the base was drawn without waiting, so its bytes are charged afterwards:
  // the text that follows needs that many more units.
  if (pass.version < 230) codeBytes -= baseBytes;
  restore();
  ++pass.items;
  if (!pass.draw) AddLineMetrics(pass.lineMax);
  return RubyEnd::kDone;
}

// Draws an icon standing on the bottom of the line and moves the pen past it. Width and height
// already include the icon size percentage; the rotated call starts from the graphic's own size
// and so applies the percentage through its zoom.
void TextBox::Icon(Pass& pass, int32_t graph, int32_t width, int32_t height, bool nearest) {
  const FontCache& fonts = GetFontCache();
  const auto stretch = [&](float x1, float y1, float x2, float y2) {
    DrawCall call;
    call.kind = DrawCall::kIconStretched;
    call.left = text_box_detail::ToPixel(x1);
    call.top = text_box_detail::ToPixel(y1);
    call.right = text_box_detail::ToPixel(x2);
    call.bottom = text_box_detail::ToPixel(y2);
    call.handle = graph;
    Call(pass, std::move(call));
  };
  const int32_t s = pass.scale;
  int32_t advance = width;
  // At text scale 200 the pass scales are doubled and metricDivisor is halved. This cancels the
  // window scale in the advance below: width 32 at scale 4 gives 16, and 4 * 16 / 2 = 32 pen
  // units.
  if (fonts.textScale == 200) advance = text_box_detail::Within32(int64_t{width} * 2 / s);
  pass.lineMax = std::max(pass.lineMax, height);
  if (pass.draw) {
    if (nearest) {
      DrawCall filter;
      filter.kind = DrawCall::kFilter;
      Call(pass, std::move(filter));
    }
    const float align = AlignmentOffset(pass);
    const float x1 = static_cast<float>(originX + align + penX * pass.xScale);
    if (pass.angle != 0.0) {
      const double u = x1 - originX;
      const double w = (int64_t{penY} + pass.lineMax - height + iconOffsetY) * pass.yScale;
      // metricDivisor * width / 4 is half the width in pen units: 16 for width 32 and divisor 2.
      // The centre is what has to be turned, since the rotated call draws around it.
      const double centre_x = u + metricDivisor * width / 4.0 * pass.xScale;
      const double centre_y = w + metricDivisor * height / 4.0 * pass.yScale;
      const double x = originX + centre_x * std::cos(pass.angle) - centre_y * std::sin(pass.angle);
      const double y = originY + centre_x * std::sin(pass.angle) + centre_y * std::cos(pass.angle);
      DrawCall call;
      call.kind = DrawCall::kIconRotated;
      call.left = text_box_detail::ToPixel(x);
      call.top = text_box_detail::ToPixel(y);
      call.zoom = s * pass.xScale * pass.iconSize / 100.0;
      call.handle = graph;
      Call(pass, std::move(call));
    } else if (OnScreen(pass, x1, static_cast<float>(originY + (int64_t{penY} + pass.lineMax - height) * pass.yScale), width,
                        height)) {
      if (fonts.textScale == 200) {
        const int32_t k = pass.verticalFactor;
        const float x2 = static_cast<float>(originX + align + (int64_t{penX} + int64_t{width} * k / s) * pass.xScale);
        const float y1 = static_cast<float>(
            originY + ((int64_t{pass.lineMax} - int64_t{2} * height / k) * k / 2 + penY) * pass.yScale);
        const float y2 = static_cast<float>(originY + (int64_t{k} * pass.lineMax / 2 + penY) * pass.yScale);
        stretch(x1, y1, x2, y2);
      } else {
        const float x2 =
            static_cast<float>(originX + align + (int64_t{penX} + int64_t{metricDivisor} * width / 2) * pass.xScale);
        const float y1 =
            static_cast<float>(originY + (int64_t{penY} + pass.lineMax - height + iconOffsetY) * pass.yScale);
        const float y2 = static_cast<float>(
            originY + (int64_t{penY} + pass.lineMax + int64_t{metricDivisor - 2} * height / 2 + iconOffsetY) *
                          pass.yScale);
        stretch(x1, y1, x2, y2);
      }
    }
  }
  penX = text_box_detail::Within32(int64_t{penX} + int64_t{metricDivisor} * advance / 2 -
                                   metricDivisor * pass.letterSpacing / 2);
  ++pass.items;
  if (!pass.draw) AddLineMetrics(pass.lineMax);
  // The filter is set back even if the icon was off screen, because it was also set without that
  // test.
  if (pass.draw && nearest) {
    DrawCall back;
    back.kind = DrawCall::kFilterBack;
    Call(pass, std::move(back));
  }
}

// Reads a file name up to the closing bracket, or to the end of the text if there is none, loads
// the graphic and lays it out as an icon. An empty name, or a graphic that is not found in the
// cache afterwards, draws nothing and leaves the pen where it is.
void TextBox::InlineImage(Pass& pass, bool nearest) {
  const size_t size = workText.size();
  std::string name;
  while (static_cast<size_t>(readPos) < size) {
    const int32_t c = text_box_detail::CharBytes(workText, readPos);
    if (static_cast<size_t>(readPos + c) > size) {
      readPos = static_cast<int32_t>(size);
      break;
    }
    const std::string character = workText.substr(static_cast<size_t>(readPos), static_cast<size_t>(c));
    readPos += c;
    if (character == "]") break;
    name += character;
  }
  if (name.empty()) return;
  name = UnescapeControlCodes(name);
  LoadGraphic(1, 1, 0, name);
  const GraphicCellCache& cache = GetGraphicCellCache();
  const auto found = cache.name_index.find(name);
  if (found == cache.name_index.end()) return;
  const std::vector<int32_t>& entry = cache.entries[static_cast<size_t>(found->second)];
  const int32_t graph = entry.empty() ? 0 : entry[0];
  if (graph < 1) return;
  int32_t width = 0;
  int32_t height = 0;
  GetGraphFunctions().GetGraphSize(graph, width, height);
  Icon(pass, graph, text_box_detail::Within32(int64_t{width} * pass.iconSize / 100),
       text_box_detail::Within32(int64_t{height} * pass.iconSize / 100),
       nearest);
}

// Runs one pass over the text: drawFlag 0 fills the line metrics, any other value draws. Pen,
// colours and font start afresh on each call, while the revealed count, pauses and key waits carry
// over from one call to the next. Before version 230 the angle is ignored.
void TextBox::Render(int drawFlag, double angle, double xScale, double yScale) {
  using namespace text_box_detail;
  passCharacters = 0;
  if (text.empty()) return;
  if (text != laidOutText || workText.empty()) ResetLayout();
  if (paletteStale != 0) RebuildPalette();
  FontCache& fonts = GetFontCache();
  SystemState& system = GetSystemState();
  Pass pass;
  pass.draw = drawFlag != 0;
  pass.version = EditorVersion();
  pass.angle = pass.version >= 230 ? angle : 0.0;
  pass.scale = WindowScaleAtLeastOne();
  pass.textScale = fonts.textScale;
  const int32_t scaleFactor = fonts.textScale / 100 >= 2 ? 2 : 1;
  pass.xScale = xScale * scaleFactor;
  pass.yScale = yScale * scaleFactor;
  pass.antialias = fonts.defaultQuality;
  pass.baseSpacing = static_cast<int8_t>(Option(kOptionCharSpacing));
  pass.verticalFactor = pass.version <= 202 ? 2 : 2 * pass.scale;
  if (fonts.textScale == 200) pass.verticalFactor /= 2;
  pass.shadowOffset = GetSystemValueSources().text_shadow;
  pass.thickness = system.text_value_c;
  readPos = 0;
  colorIndex = 0;
  fontSlot = 0;
  edgeWidth = 0;
  penX = 0;
  penY = 0;
  lineIndex = 0;
  codeBytes = 0;
  fontSize = FontSizeFor(system.base_font_size);
  edgeColorIndex = -1;
  shadowColorIndex = -1;
  // Twice the window scale, so that size * metricDivisor / 2 gives pixels: size 20 at scale 3 is
  // 20 * 6 / 2 = 60. At text scale 200 it is halved, because the pass scales already double
  // everything.
  metricDivisor = 2 * pass.scale;
  if (fonts.textScale == 200) metricDivisor /= 2;
  metricDivisor = std::max(metricDivisor, 1);
  // The font itself is not used here. Asking for it before InputsOf reads the font generation
  // keeps a renewal caused by this request from counting as a change during the pass.
  fonts.Get(0, metricDivisor * fontSize / 2, pass.thickness, 0, pass.antialias);
  // A drawing pass goes on from the one kept by the last drawing pass when nothing it reads
  // has changed and the reveal, pauses and key waits would have let this pass run through the
  // kept part alike; it then makes the kept part's calls again instead of laying it out.
  const double shownAtStart = shownChars;
  const PassInputs inputs = pass.draw ? InputsOf(pass) : PassInputs{};
  const bool goneOn = pass.draw && CanGoOnFromKept(inputs);
  if (goneOn) {
    TakeOverKept(pass);
  } else {
    // Measuring passes come through here as well, so the drawing pass after one lays out its text
    // from the start.
    ForgetKeptPass();
    trail_ = PassTrail{};
  }
  recording_ = pass.draw;
  // The loop step a later pass can take over from: the one this pass stopped at, or the first
  // one from which this pass could run differently for a later pass.
  std::optional<PassTrail> stop;
  // Fixes the take-over point once: later requests find recording_ cleared and change nothing. The
  // pass itself may go on drawing; its further calls are just not kept.
  const auto stopAt = [&](int32_t at, int32_t atCodeBytes) {
    if (!recording_) return;
    stop = TrailAt(pass, at, atCodeBytes);
    recording_ = false;
  };
  const size_t size = workText.size();
  const int32_t textScale = std::max(1, fonts.textScale);
  while (static_cast<size_t>(readPos) < size) {
    const int32_t top = readPos;
    const int32_t topCodeBytes = codeBytes;
    // A pause code ending at byte 12 sets pauseAt to 13, so the step at byte 12 is held until the
    // frames have run out.
    if (pauseFrames >= 1 && readPos >= pauseAt - 1) {
      stopAt(top, topCodeBytes);
      break;
    }
    const size_t start = static_cast<size_t>(readPos);
    const uint8_t lead = static_cast<uint8_t>(workText[start]);
    // A ruby may hold at a base character not yet revealed, which a later reveal passes, or
    // make more calls than are kept, and an inline image loads its graphic: a later pass takes
    // over before either.
    std::optional<PassTrail> beforeRuby;
    if (recording_) {
      const uint8_t code = lead == 0x01 && start + 2 < size ? static_cast<uint8_t>(workText[start + 2]) : 0;
      if (kept_.calls.size() >= kMaxKeptCalls || code == kCodeImage || code == kCodeImageNearest) {
        stopAt(top, topCodeBytes);
      } else if (code == kCodeRuby) {
        beforeRuby = TrailAt(pass, top, topCodeBytes);
      }
    }
    const int32_t c = CharBytes(workText, readPos);
    // A character cut short by the end of the text ends it.
    if (start + static_cast<size_t>(c) > size) {
      stopAt(top, topCodeBytes);
      break;
    }
    readPos += c;
    // Characters of three or four bytes cost two reveal units, like two-byte ones: a three-byte
    // character moves readPos by 3 and codeBytes by 1.
    codeBytes += std::max(c - 2, 0);
    if (pass.draw) {
      if (!pass.instant) {
        // The fraction of the revealed count is cut off: 5.9 shown and 3 code bytes make 8, which
        // holds back a character ending at byte 9.
        if (static_cast<int64_t>(shownChars) + codeBytes < readPos) {
          stopAt(top, topCodeBytes);
          break;
        }
      } else {
        // Raises the count just far enough for the check above to pass at this position, so normal
        // revealing goes on from here once instant text ends.
        RaiseShown(static_cast<double>(readPos - codeBytes));
      }
    }
    // Text after the wait code is held, but the code itself was passed: one ending at byte 12 sets
    // keyWaitAt to 12, and the next step reaches 13.
    if (waitingForKey != 0 && readPos > keyWaitAt) {
      stopAt(top, topCodeBytes);
      break;
    }
    // How far the kept part has passed the key wait check; CanGoOnFromKept compares a later wait
    // position with it.
    trail_.lastChecked = readPos;
    if (lead == 0x01) {
      // A sequence cut short by the end of the text, or one without its code byte, ends it.
      if (start + 2 >= size) {
        stopAt(top, topCodeBytes);
        break;
      }
      const uint8_t length = static_cast<uint8_t>(workText[start + 1]);
      if (length < 2 || start + 1 + length > size) {
        stopAt(top, topCodeBytes);
        break;
      }
      const uint8_t code = static_cast<uint8_t>(workText[start + 2]);
      // The whole sequence is charged to codeBytes, so it uses up no reveal units, though reaching
      // its first byte still takes one unit more than the text before it.
      codeBytes += length + 1;
      readPos = static_cast<int32_t>(start + 1 + length);
      int32_t n = 0;
      bool metrics = false;
      switch (code) {
        case kCodeBackslash:
          LayOutCharacter(pass, "\\", 1);
          metrics = true;
          break;
        case kCodeColour:
          if (Number(workText, start, 3, n)) {
            // An index past the palette takes the last colour. With an empty palette this gives
            // -1, which PaletteColor reads as 0.
            colorIndex = static_cast<size_t>(n) < palette.size() ? n : static_cast<int32_t>(palette.size()) - 1;
          }
          break;
        case kCodeFontSize:
          if (Number(workText, start, 2, n)) {
            fontSize = FontSizeFor(n);
            pass.lineMax = std::max(pass.lineMax, fontSize);
          }
          break;
        case kCodeLineHeight:
          if (Number(workText, start, 2, n)) pass.lineMax = n;
          break;
        case kCodeOutlineOn: edgeWidth = 1; break;
        case kCodeOutlineOff: edgeWidth = 0; break;
        case kCodeCharSpacing:
          if (Number(workText, start, 1, n)) pass.letterSpacing = n - 120;
          break;
        case kCodeRuby: {
          const RubyEnd end = Ruby(pass);
          if (end == RubyEnd::kCut) readPos = static_cast<int32_t>(size);
          // The state must be the one from before the ruby, as its base text is partly read by
          // now. recording_ is still set only if it was set at the top of this step, so beforeRuby
          // holds a value here.
          if ((end == RubyEnd::kHeld || kept_.calls.size() > kMaxKeptCalls) && recording_) {
            stop = beforeRuby;
            recording_ = false;
          }
          break;
        }
        case kCodeInstantEnd: pass.instant = false; break;
        case kCodeInstantStart: pass.instant = true; break;
        case kCodeSpeed:
          if (pass.draw && Number(workText, start, 3, n)) {
            // The values 0 and 65535 return to the system's message speed; any other is used as it
            // is, with 1 as the least.
            textSpeed = n == 0 || n == 65535 ? system.message_value_a : std::max(n, 1);
            textSpeed = std::max(textSpeed, 1.0);
            trail_.setSpeed = true;
            trail_.speed = textSpeed;
          }
          break;
        case kCodePause:
          if (pass.draw) {
            trail_.lastPause = readPos;
            // The pass meets the same code again on every frame. Since pauseAt then lies past it,
            // the pause starts just once.
            if (pauseAt < readPos) {
              pauseFrames = 16;
              pauseAt = readPos + 1;
            }
          }
          break;
        case kCodeKeyWait:
          if (pass.draw && choiceLayout == 0) {
            trail_.lastKeyWait = readPos;
            // Starts the wait once per code: after the wait is released, keyWaitAt still equals
            // this position and the code is passed over.
            if (keyWaitAt < readPos) {
              keyWaitAt = readPos;
              waitingForKey = 1;
            }
          }
          break;
        case kCodeCloseRequest:
          if (pass.draw) {
            closeRequested = 1;
            trail_.closed = true;
          }
          break;
        case kCodeFontSlot:
          // The stored byte read as a signed byte, less the digit base: bytes above 127
          // are below zero and give slot 0.
          if (Number(workText, start, 1, n)) fontSlot = std::clamp<int32_t>(static_cast<int8_t>(n) - kDigitBase, 0, 3);
          break;
        case kCodeLineSpacing:
          if (Number(workText, start, 2, n)) pass.lineSpacing = n - 1000;
          break;
        case kCodeAlignLeft: pass.alignment = 0; break;
        case kCodeAlignCentre: pass.alignment = 1; break;
        case kCodeAlignRight: pass.alignment = 2; break;
        case kCodeIcon:
        case kCodeIconNearest:
          if (Number(workText, start, 3, n)) {
            GrowTo(lineRawWidths, lineIndex);
            // Remembered so that a pass that takes over lengthens the list just as this code did.
            trail_.rawLines = std::max(trail_.rawLines, lineIndex);
            trail_.icons = true;
            const FontCache& icons = GetFontCache();
            if (n <= 9999 && static_cast<size_t>(n) < icons.iconHandles.size() &&
                icons.iconHandles[static_cast<size_t>(n)] >= 1) {
              Icon(pass, icons.iconHandles[static_cast<size_t>(n)],
                   Within32(int64_t{At(icons.iconWidths, n)} * pass.iconSize / 100),
                   Within32(int64_t{At(icons.iconHeights, n)} * pass.iconSize / 100), code == kCodeIconNearest);
            }
          }
          break;
        case kCodeImage:
        case kCodeImageNearest:
          InlineImage(pass, code == kCodeImageNearest);
          break;
        case kCodeMoveX:
        case kCodeMoveY:
        case kCodeSetX:
        case kCodeSetY:
          if (Number(workText, start, 2, n)) {
            // Positions are stored with 5000 added. At text scale 200, 5100 gives 100 * 100 / 200
            // = 50 pen units, which the doubled pass scale turns back into 100 pixels.
            const int32_t value = (n - 5000) * 100 / textScale;
            if (code == kCodeMoveX) penX = Within32(int64_t{penX} + value);
            if (code == kCodeMoveY) penY = Within32(int64_t{penY} + value);
            if (code == kCodeSetX) penX = value;
            if (code == kCodeSetY) {
              penY = value;
              if (pass.version >= 220) pass.lineMax = 0;
            }
            if (pass.version < 203) ++pass.items;
            metrics = true;
          }
          break;
        case kCodeAntialiasOn: pass.antialias = 1; break;
        case kCodeAntialiasOff: pass.antialias = 0; break;
        case kCodeOutlineColour:
          // Stored one higher than the palette index, so 0 gives -1 and returns to having no
          // palette colour set.
          if (Number(workText, start, 3, n)) edgeColorIndex = n - 1;
          break;
        case kCodeShadowColour:
          if (Number(workText, start, 3, n)) shadowColorIndex = n - 1;
          break;
        case kCodeOutlineWidth:
          if (Number(workText, start, 2, n)) edgeWidth = std::clamp(n, 0, 9);
          break;
        case kCodeIconSize:
          if (Number(workText, start, 3, n)) pass.iconSize = n;
          break;
        case kCodeLineStartX:
          if (Number(workText, start, 2, n)) pass.lineStartX = (n - 5000) * 100 / textScale;
          break;
        case kCodeFontSizeStep:
          if (Number(workText, start, 2, n)) {
            // A relative change: 5004 makes the text 4 larger. It passes through FontSizeFor, so
            // repeated steps stay within the size limits.
            fontSize = FontSizeFor(fontSize + n - 5000);
            pass.lineMax = std::max(pass.lineMax, fontSize);
          }
          break;
        // The code turns the shadow on even when the system value is 0, then with an offset of 1.
        case kCodeShadowOn: pass.shadowOffset = std::max(GetSystemValueSources().text_shadow, 1); break;
        case kCodeShadowOff: pass.shadowOffset = 0; break;
        default: break;
      }
      if (metrics && !pass.draw) AddLineMetrics(pass.lineMax);
      continue;
    }
    if (lead == '\n') {
      LineBreak(pass);
      continue;
    }
    // Draws nothing and does not move the pen, but still costs one reveal unit, as its byte is not
    // added to codeBytes.
    if (lead == '\r') continue;
    LayOutCharacter(pass, workText.substr(start, static_cast<size_t>(c)), c);
    if (!pass.draw) AddLineMetrics(pass.lineMax);
    // In the choice layout the height list is kept at exactly one entry per choice, cut or filled
    // with zeros after each character.
    if (choiceLayout != 0) lineHeights.resize(static_cast<size_t>(std::max(choiceCount, 0)), 0);
  }
  if (!pass.draw) return;
  // Has an effect only if nothing set the take-over point earlier; the next pass can then start at
  // the point where this one ended. After this call stop holds a value, which the next line relies
  // on.
  stopAt(readPos, codeBytes);
  Keep(inputs, *stop, shownAtStart, goneOn);
}

}  // namespace engine
