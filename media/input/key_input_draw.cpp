/*
 * Draws a key-input field with its selection and cursor and, over it, the input method's
 * composition, clause marks and candidate window. Drawing a field measures its text, scrolls it
 * until the cursor is in view, stores that scroll position in the handle, draws the text and then
 * passes the cursor's position on as the start of the composition. Layout is always done against
 * the current draw area and the default font, so both must be set before a call. The colours are a
 * table shared by the whole program, filled with defaults at first use. Nothing else is kept here
 * between calls.
 */
#include "media/input/key_input_draw.h"

#include <cstring>
#include <string>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/font/font_handle.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "media/input/key_input.h"
#include "platform/input/input_method.h"

namespace ZiDiv {

namespace key_input_draw_detail {

// Packed colours, indexed by the kKey... slots. They hold nothing useful until g_colors_set is 1,
// so a function that reads or changes them calls EnsureColors first.
uint32_t g_colors[kKeyColorCount];
int g_colors_set = 0;
// 1 once a caller has given a composition edge colour. While it is 0, unconverted composition text
// is edged in its own background colour instead.
int g_composition_edge_set = 0;

struct Measures {
  int size, u, line;
  IntRect area;
};

// The default font's size (a size below 1 counts as 16, so that lines never have no height),
// a tenth of it, the line height and the draw area.
Measures GetMeasures() {
  int size = GetFontSize(kDefaultFontHandle);
  if (size < 1) size = 16;
  const int u = size / 10;
  return {size, u, size + 3 * u, GetDrawSettings().draw_area};
}

// True for an area without width or height. The field and the composition give up on one before
// they lay anything out.
bool AreaEmpty(const IntRect& a) { return a.left >= a.right || a.top >= a.bottom; }

// The bound is tested before text[i + 1] is read, so a high surrogate at the end of the run is not
// read past. A lone surrogate counts as a character of one unit.
bool IsPair(const char16_t* text, int i, int count) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
}

int Width(const char16_t* text, int units) { return GetTextWidthWithFont(text, units, -1, kDefaultFontHandle, 0); }

// The start of a run: inside the area, wrapped down while it lies past the right edge.
void StartPosition(const Measures& m, int x, int y, int* x0, int* y0) {
  *x0 = x > m.area.left ? x : m.area.left;
  *y0 = y > m.area.top ? y : m.area.top;
  const int width = m.area.right - m.area.left;
  if (*x0 > m.area.right && width > 0) {
    // Rounded up, so x0 ends at or left of the right edge. With an area of 0 to 640 and x 700, (60
    // + 639) / 640 is 1 wrap: x0 becomes 60, one line lower. An x of exactly 640 is left as it is.
    const int wraps = (*x0 - m.area.right + width - 1) / width;
    *x0 -= wraps * width;
    *y0 += wraps * m.line;
  }
}

// Read only when a run is drawn; measuring runs pass a zeroed one.
struct RunColors {
  uint32_t text, edge, selected_text, selected_edge, selection_back;
};

// Lays out (and with `draw` draws) units [0, count) of a text from (x, y); the end position.
void LayoutRun(const Measures& m, int x, int y, const char16_t* text, int count, int sel_a, int sel_b,
               bool draw, const RunColors& colors, int* end_x, int* end_y) {
  int x0 = 0, y0 = 0;
  StartPosition(m, x, y, &x0, &y0);
  // The anchor may lie after the end, so the two are put in order. The range is half open, and
  // equal ends select nothing.
  const int s = sel_a < sel_b ? sel_a : sel_b, e = sel_a < sel_b ? sel_b : sel_a;
  int cx = x0, cy = y0;
  // Stops at a terminating 0 even before count is reached.
  for (int i = 0; i < count && text[i] != 0;) {
    const int n = IsPair(text, i, count) ? 2 : 1;
    // A line feed has no width and draws nothing. Both it and a wrap go back to the run's own
    // start x0, not to the area's left edge as in the composition.
    if (text[i] == 10) {
      cx = x0;
      cy += m.line;
      i += 1;
      continue;
    }
    const int w = Width(text + i, n);
    // The wrap is decided before a character is placed, so the end position after the last one may
    // lie right at the edge; DrawWrappedBox handles a cursor there.
    if (cx + w > m.area.right) {
      cx = x0;
      cy += m.line;
    }
    if (draw) {
      const bool selected = i >= s && i < e;
      if (selected) DrawBoxShape(cx, cy, cx + w, cy + m.size, colors.selection_back, 1);
      DrawTextWithFontCore(cx, cy, text + i, n, selected ? colors.selected_text : colors.text, kDefaultFontHandle,
                           selected ? colors.selected_edge : colors.edge, 0);
    }
    cx += w;
    i += n;
  }
  *end_x = cx;
  *end_y = cy;
}

int NextCharacter(const char16_t* text, int i, int count) { return i + (IsPair(text, i, count) ? 2 : 1); }

// One character of the composition as placed. The index counts characters, not units, so the
// offset into the text has to be summed from units.
struct LaidChar {
  int x, y, units, width, converted, line;
};

// The marks under the clauses, measured as one continuous strip and cut at the composition's
// lines. Offsets outside the composition are held to its ends. The first line starts at the
// composition's start x, every later one at the area's left edge, where its characters are; each
// line's width and marks are measured from its own start, so that a composition that runs onto
// the next line has its marks under its characters there too.
void DrawClauseMarks(const Measures& m, const ImeComposition& c, const LaidChar* laid, int chars, int x0, int y0) {
  // Serves only as the limit for short clauses: at size 40 it is 2, and a clause 8 pixels wide or
  // less gets no mark.
  const int thin = m.size / 20 > 1 ? m.size / 20 : 1;
  auto clamp = [&c](int v) { return v < 0 ? 0 : (v > c.length ? c.length : v); };
  int strip_start = 0;
  // The offsets are boundaries: n entries describe n - 1 clauses.
  for (int k = 0; k + 1 < c.clause_count; ++k) {
    const int from = clamp(c.clauses[k]), to = clamp(c.clauses[k + 1]);
    const int width = to > from ? Width(c.text + from, to - from) : 0;
    const int clause_start = strip_start, clause_end = strip_start + width;
    // Moved on before the short-clause test, so that a skipped clause still takes its place in the
    // strip and later marks stay under their text.
    strip_start = clause_end;
    if (width <= 4 * thin) continue;
    const int thick = from < c.attribute_count && c.attributes[from] == 1 ? 1 : 0;
    int line_start = 0;
    for (int ln = 0; ln <= laid[chars - 1].line; ++ln) {
      const int line_x = ln == 0 ? x0 : m.area.left;
      int line_width = 0;
      for (int i = 0; i < chars; ++i) {
        // The last character found on the line decides its width. A line without characters keeps
        // width 0 and gets no mark.
        if (laid[i].line == ln) line_width = laid[i].x + laid[i].width - line_x;
      }
      const int line_end = line_start + line_width;
      // Every line the clause covers gets its part of the mark: also one the clause begins at the
      // start of and ends at or after the end of (a composition of one clause, a clause that fills
      // its line, or one that runs across it).
      if (clause_start < line_end && clause_end > line_start) {
        // For example, clauses 100 and 60 wide with 120 on the first line: the second spans 100 to
        // 160 of the strip, so it is marked from 100 to 120 there and from 0 to 40 on the next
        // line.
        const int left = line_x + (clause_start - line_start > 0 ? clause_start - line_start : 0);
        const int right = line_x + (clause_end < line_end ? clause_end - line_start : line_width);
        const int top = y0 + ln * m.line + m.size + m.u;
        DrawBoxShape(left, top, right, y0 + ln * m.line + m.size + (thick + 2) * m.u, g_colors[kKeyClauseLine], 1);
      }
      line_start = line_end;
    }
  }
}

// Widens char by char, which is right only for ASCII such as digits and separators.
std::u16string Utf16Digits(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// "number:candidate" of one row.
std::u16string CandidateRow(int number, int index) {
  std::u16string row = Utf16Digits(std::to_string(number) + ":");
  const char16_t* text = nullptr;
  int units = 0;
  GetImeCandidate(index, &text, &units);
  row.append(text, static_cast<size_t>(units));
  return row;
}

// The candidate window below the composition cursor (or above the composition when there is no
// room below): one page of rows and the page counter.
void DrawCandidateWindow(const Measures& m, const ImeComposition& c, int rows, int cursor_x, int cursor_y,
                         int composition_y) {
  const int margin = m.size / 3;
  const int height = m.area.bottom - m.area.top;
  // Room is needed for the rows, the counter line and both margins. At size 16 (margin 5) and
  // height 100, five rows need 106, so rows becomes 90 / 16 - 1 = 4, which needs 90.
  if (height < (rows + 1) * m.size + 2 * margin) {
    rows = (height - 2 * margin) / m.size - 1;
    if (rows < 1) rows = 1;
  }
  if (rows < 1) rows = 1;
  // The page that holds the selection: selection 7 with 5 rows starts at 5. Row numbers begin
  // again at 1 on each page. The rows limit above keeps the divisor from being 0.
  const int page_start = c.candidate_selection - c.candidate_selection % rows;
  int widest = 0, shown = 0, listed = 0;
  for (int r = 1; r <= rows && page_start + r - 1 < c.candidate_count; ++r) {
    const std::u16string row = CandidateRow(r, page_start + r - 1);
    const int w = Width(row.c_str(), static_cast<int>(row.size()));
    if (w > widest) widest = w;
    const char16_t* text = nullptr;
    int units = 0;
    GetImeCandidate(page_start + r - 1, &text, &units);
    if (units > 0) ++shown;
    ++listed;
  }
  const std::u16string counter =
      Utf16Digits(std::to_string(c.candidate_selection + 1) + "/" + std::to_string(c.candidate_count));
  const int counter_width = Width(counter.c_str(), static_cast<int>(counter.size()));
  if (counter_width > widest) widest = counter_width;
  // Without a single non-empty candidate on the page no window is drawn, but the input method is
  // still told the page below.
  if (shown > 0) {
    const int box_height = (shown + 1) * m.size + 2 * margin;
    int left = cursor_x, top = cursor_y + m.size + m.size / 2;
    if (top + box_height > m.area.bottom) {
      // Above is chosen only if the whole box fits there; otherwise it is held to the bottom edge
      // and may cover the composition.
      if (composition_y - (shown + 1) * m.size - m.size / 2 - 2 * margin >= m.area.top) {
        top = composition_y - m.size / 2 - box_height;
      } else {
        top = m.area.bottom - box_height;
      }
    }
    int right = left + 2 * margin + widest;
    if (right > m.area.right) {
      left -= right - m.area.right;
      right = m.area.right;
    }
    DrawBoxShape(left, top, right, top + box_height, g_colors[kKeyCandidateFill], 1);
    DrawBoxShape(left, top, right, top + box_height, g_colors[kKeyCandidateFrame], 0);
    for (int r = 1; r <= listed; ++r) {
      const std::u16string row = CandidateRow(r, page_start + r - 1);
      const bool selected = page_start + r - 1 == c.candidate_selection;
      DrawTextWithFontCore(left + margin, top + margin + (r - 1) * m.size, row.c_str(), static_cast<int>(row.size()),
                           g_colors[selected ? kKeySelectedCandidateText : kKeyCandidateText], kDefaultFontHandle,
                           g_colors[selected ? kKeySelectedCandidateEdge : kKeyCandidateEdge], 0);
    }
    // Right-aligned: widest is at least counter_width, so the counter never starts left of the
    // rows.
    DrawTextWithFontCore(left + margin + widest - counter_width, top + margin + listed * m.size, counter.c_str(),
                         static_cast<int>(counter.size()), g_colors[kKeyCandidateText], kDefaultFontHandle,
                         g_colors[kKeyCandidateEdge], 0);
  }
  // Drawing also sets the input method's paging, so that its pages match the row count and start
  // chosen here.
  platform_input::NotifyIme(platform_input::kNiSetCandidatePageSize, 0, rows);
  platform_input::NotifyIme(platform_input::kNiSetCandidatePageStart, 0, page_start);
}

void SetDefaults() {
  static const uint8_t kDefaults[kKeyColorCount][3] = {
      {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},       {128, 128, 128}, {255, 255, 255},
      {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255},   {255, 255, 255}, {0, 0, 0},
      {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},       {255, 0, 0},     {0, 0, 0},
      {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20},  {0, 0, 0}};
  for (int i = 0; i < kKeyColorCount; ++i)
    g_colors[i] = PackScreenColor(kDefaults[i][0], kDefaults[i][1], kDefaults[i][2]);
  // The composition edge follows its background again after a reset.
  g_composition_edge_set = 0;
  g_colors_set = 1;
}

void EnsureColors() {
  if (g_colors_set == 0) SetDefaults();
}

}  // namespace key_input_draw_detail

using namespace key_input_draw_detail;

int ResetKeyInputColors() {
  SetDefaults();
  return 0;
}

uint32_t GetKeyInputColor(int slot) {
  EnsureColors();
  return slot >= 0 && slot < kKeyColorCount ? g_colors[slot] : 0;
}

int KeyInputLineHeight() { return GetMeasures().line; }

int SetKeyInputColors(uint64_t text, uint64_t cursor, uint64_t composition_back,
                      uint64_t composition_cursor, uint64_t clause_line, uint64_t converted_back,
                      uint64_t mode_text, uint64_t text_edge, uint64_t selected_candidate_edge,
                      uint64_t mode_edge, uint64_t candidate_frame, uint64_t candidate_fill,
                      uint64_t selection_back, uint64_t selected_text, uint64_t selected_edge,
                      uint64_t composition_text, uint64_t composition_edge) {
  // The defaults must be in place first: otherwise the next lazy fill would overwrite the colours
  // set here.
  EnsureColors();
  auto set = [](uint64_t value, std::initializer_list<int> slots) {
    if (value == kKeepColor) return;
    for (int slot : slots) g_colors[slot] = static_cast<uint32_t>(value);
  };
  set(text, {kKeyText, kKeyCandidateText});
  set(cursor, {kKeyCursor});
  set(composition_back, {kKeyCompositionBack});
  set(composition_cursor, {kKeyCompositionCursor});
  set(clause_line, {kKeyClauseLine});
  set(converted_back, {kKeyConvertedBack, kKeySelectedCandidateText});
  set(mode_text, {kKeyModeText});
  set(text_edge, {kKeyTextEdge, kKeyCandidateEdge});
  set(selected_candidate_edge, {kKeySelectedCandidateEdge});
  set(mode_edge, {kKeyModeEdge});
  // Without its own value the frame follows a newly given composition background, and stays
  // unchanged if neither is given.
  if (candidate_frame != kKeepColor) {
    g_colors[kKeyCandidateFrame] = static_cast<uint32_t>(candidate_frame);
  } else if (composition_back != kKeepColor) {
    g_colors[kKeyCandidateFrame] = static_cast<uint32_t>(composition_back);
  }
  // Unlike the slots above, this one and the three selection colours do not keep their old value
  // on kKeepColor: they go to the fixed colour named here.
  g_colors[kKeyCandidateFill] = candidate_fill != kKeepColor ? static_cast<uint32_t>(candidate_fill) : PackScreenColor(0, 0, 0);
  g_colors[kKeySelectionBack] = selection_back != kKeepColor ? static_cast<uint32_t>(selection_back) : PackScreenColor(255, 255, 255);
  g_colors[kKeySelectedText] = selected_text != kKeepColor ? static_cast<uint32_t>(selected_text) : PackScreenColor(0, 0, 0);
  g_colors[kKeySelectedEdge] = selected_edge != kKeepColor ? static_cast<uint32_t>(selected_edge) : PackScreenColor(128, 128, 128);
  set(composition_text, {kKeyCompositionText});
  if (composition_edge != kKeepColor) {
    g_colors[kKeyCompositionEdge] = static_cast<uint32_t>(composition_edge);
    g_composition_edge_set = 1;
  }
  return 0;
}

int DrawWrappedBox(int x1, int y1, int x2, int y2, int line_height, uint32_t color, int fill) {
  const IntRect area = GetDrawSettings().draw_area;
  // What passes the right edge goes on at the left edge one line lower; a box that starts at or
  // past the edge (the cursor after a character that ends right at it) goes there whole.
  while (x2 > area.right && area.right > area.left) {
    // With a right edge of 640 and a left edge of 0, a cursor from 639 to 641 is split into 639 to
    // 640 and 0 to 1; one from 640 to 642 draws nothing here and becomes 0 to 2.
    if (x1 < area.right) DrawBoxShape(x1, y1, area.right, y2, color, fill);
    x2 = area.left + (x2 - (x1 > area.right ? x1 : area.right));
    x1 = area.left;
    y1 += line_height;
    y2 += line_height;
  }
  return DrawBoxShape(x1, y1, x2, y2, color, fill);
}

int DrawKeyInputHandle(int x, int y, int handle, int show_candidates) {
  KeyInputView view{};
  if (GetKeyInputView(handle, &view) != 0) return -1;  // invalid (-1) or done (1)
  const Measures m = GetMeasures();
  if (AreaEmpty(m.area)) return -1;
  EnsureColors();
  int x0 = 0, y0 = 0;
  StartPosition(m, x, y, &x0, &y0);
  int lines = (m.area.bottom - y0) / m.line;
  if (lines < 1) lines = 1;
  const RunColors none{};
  int ex = 0, ey = 0;
  // Scroll so that the cursor is in view: a text that fits is drawn from its start.
  LayoutRun(m, x, y, view.text, view.length, 0, 0, false, none, &ex, &ey);
  int start = view.draw_start;
  if (ey < m.area.bottom - m.line) {
    start = 0;
  } else if (start > view.cursor) {
    start = view.cursor;
  } else {
    int cx = 0, cy = 0;
    LayoutRun(m, x, y, view.text + start, view.cursor - start, 0, 0, false, none, &cx, &cy);
    // Drops characters from the front and measures again until the cursor is on the first line
    // (one-line field) or no lower than the last full line. It ends at the latest when start
    // reaches the cursor, where the run is empty.
    while (start < view.cursor && (lines == 1 ? cy != y0 : cy > m.area.bottom - m.line)) {
      start = NextCharacter(view.text, start, view.length);
      LayoutRun(m, x, y, view.text + start, view.cursor - start, 0, 0, false, none, &cx, &cy);
    }
  }
  SetKeyInputDrawStart(handle, start);
  GetKeyInputView(handle, &view);
  start = view.draw_start;
  int cx = 0, cy = 0;
  LayoutRun(m, x, y, view.text + start, view.cursor - start, 0, 0, false, none, &cx, &cy);
  // Drawn before the text, so glyphs and the selection box lie over the cursor.
  if (view.active != 0) DrawWrappedBox(cx, cy, cx + 2, cy + m.size, m.line, g_colors[kKeyCursor], 1);
  const RunColors colors{g_colors[kKeyText], g_colors[kKeyTextEdge], g_colors[kKeySelectedText],
                         g_colors[kKeySelectedEdge], g_colors[kKeySelectionBack]};
  // Made relative to the first drawn unit. A selection that began in the scrolled-off part gets a
  // negative start, which still selects from the first visible character.
  int sel_a = view.selection_anchor - start, sel_b = view.selection_end - start;
  if (view.selection_anchor < 0 || view.selection_end < 0) sel_a = sel_b = 0;
  LayoutRun(m, x, y, view.text + start, view.length - start, sel_a, sel_b, true, colors, &ex, &ey);
  if (view.active != 0) DrawImeComposition(cx, cy, 5, show_candidates);
  return 0;
}

int DrawImeComposition(int x, int y, int candidate_rows, int show_candidates) {
  if (GetImeOpen() == 0) return -1;
  ImeComposition c{};
  GetImeComposition(&c);
  if (c.length == 0) return 0;
  const Measures m = GetMeasures();
  if (AreaEmpty(m.area)) return 0;
  EnsureColors();
  int x0 = 0, y0 = 0;
  StartPosition(m, x, y, &x0, &y0);
  // Measure, then store the layout of every character.
  int chars = 0;
  // At least 1, as an empty composition has returned already; the uses of laid[chars - 1] below
  // rely on it.
  for (int i = 0; i < c.length; i = NextCharacter(c.text, i, c.length)) ++chars;
  const size_t bytes = sizeof(LaidChar) * static_cast<size_t>(chars);
  auto* laid = static_cast<LaidChar*>(AllocTrackedMemory(bytes, __FILE__, __LINE__));
  if (laid == nullptr) {
    LogFormatUtf16(u"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                   static_cast<int>(bytes));
    return -1;
  }
  int cx = x0, cy = y0, line = 0, k = 0;
  for (int i = 0; i < c.length; i = NextCharacter(c.text, i, c.length), ++k) {
    const int n = IsPair(c.text, i, c.length) ? 2 : 1;
    const int w = c.text[i] == 10 ? 0 : Width(c.text + i, n);
    // A line feed is stored with width 0 at the start of the new line, so there is an entry for
    // each character and the indexes stay in step with the cursor.
    if (c.text[i] == 10 || cx + w > m.area.right) {
      cx = m.area.left;
      cy += m.line;
      ++line;
    }
    const int converted = i < c.attribute_count && c.attributes[i] == 1 ? 1 : 0;
    laid[k] = {cx, cy, n, w, converted, line};
    cx += w;
  }
  const uint32_t edge = g_composition_edge_set != 0 ? g_colors[kKeyCompositionEdge] : g_colors[kKeyCompositionBack];
  // All backgrounds come before any text, so that a character's box cannot cover the part of its
  // neighbour's glyph that reaches past its width.
  for (int i = 0; i < chars; ++i) {
    const LaidChar& l = laid[i];
    DrawBoxShape(l.x, l.y, l.x + l.width, l.y + m.size,
                 l.converted != 0 ? g_colors[kKeyConvertedBack] : g_colors[kKeyCompositionBack], 1);
  }
  for (int i = 0, unit = 0; i < chars; unit += laid[i].units, ++i) {
    const LaidChar& l = laid[i];
    if (c.text[unit] == 10) continue;
    if (l.converted != 0) {
      DrawTextWithFontCore(l.x, l.y, c.text + unit, l.units, g_colors[kKeyConvertedText], kDefaultFontHandle,
                           g_colors[kKeyConvertedBack], 0);
    } else {
      DrawTextWithFontCore(l.x, l.y, c.text + unit, l.units, g_colors[kKeyCompositionText], kDefaultFontHandle, edge,
                           0);
    }
  }
  // The composition cursor: at its character, or after the last one.
  int cursor_x = laid[chars - 1].x + laid[chars - 1].width, cursor_y = laid[chars - 1].y;
  // The cursor counts characters, as laid does, so a surrogate pair before it moves it by 1.
  if (c.cursor >= 0 && c.cursor < chars) {
    cursor_x = laid[c.cursor].x;
    cursor_y = laid[c.cursor].y;
  }
  if (c.candidate_count > 0) {
    DrawBoxShape(cursor_x, cursor_y, cursor_x + 2, cursor_y + m.size, g_colors[kKeyCompositionCursor], 1);
  }
  DrawClauseMarks(m, c, laid, chars, x0, y0);
  // The candidate window needs only the copied cursor position. A return added between the
  // allocation and this line would have to free laid too.
  FreeTrackedMemory(laid);
  if (show_candidates != 0 && c.candidate_count > 0) {
    DrawCandidateWindow(m, c, candidate_rows, cursor_x, cursor_y, y0);
  }
  return 0;
}

}  // namespace ZiDiv
