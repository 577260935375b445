/*
 * Draws the test-play screens over the game picture and composes the text of the title bar. The
 * picture watch and the variable watch are modal: they draw a page, then run their own loop of
 * pump, poll and wait through OverlayNeighbours until the user leaves, and keep their page or
 * scroll offset in OverlayState for the next call. The debug data screen and the title status have
 * no loop and do one pass per call. DrawDebugInfo ties those two together: it gathers the inputs,
 * lets TitleStatus decide, and applies only the outputs that were set. When a pump fails inside a
 * watch, the scene index becomes -1 and every level returns at once.
 */
#include "engine/game/test_play_overlays.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/data/basic_data.h"
#include "engine/data/common_event.h"
#include "engine/data/database.h"
#include "engine/data/engine_services.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/events/event_interpreter.h"
#include "engine/events/variable_store.h"
#include "engine/game/game_options.h"
#include "engine/game/hot_keys.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/game_random.h"
#include "engine/shell/input_devices.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/sound_manager.h"
#include "engine/text_sound/text_codes.h"

namespace engine {

namespace {

constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kHeading = 0xFFFF6F;  // (255, 255, 111)
constexpr unsigned kDetail = 0xDCDCDC;   // (220, 220, 220)
// Width of one column of the variable watch; pages are made of whole columns, so DrawWatchOverlay
// rounds the page width to a multiple of it.
constexpr int32_t kColumn = 320;
constexpr int32_t kRow = 10;

// The Japanese text itself is the key of the catalogue entry, so changing a literal passed to T
// changes which entry is looked up.
const char* T(const char* key) { return MessageCatalog::TextUtf8(key); }

// printf over a catalogue format; the 64-bit conversions of the stored formats read as %lld.
std::string Format(std::string format, ...) {
  // The format is a by-value parameter because it is edited here and because va_start may not name
  // a reference. Arguments must be plain C types, so strings are passed with c_str().
  for (size_t at = format.find("%I64d"); at != std::string::npos; at = format.find("%I64d", at)) {
    format.replace(at, 5, "%lld");
  }
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  // The first pass only measures. It uses up the list it is given, which is why it works on a copy
  // and the second pass gets the original.
  const int size = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  // A negative size means a formatting error and yields an empty string. The second pass writes
  // its terminator on the one the string already has, hence size() + 1 there.
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(out.data(), out.size() + 1, format.c_str(), arguments);
  va_end(arguments);
  return out;
}

// The screen in drawn pixels (a 320 x 240 game is drawn at twice its size).
int32_t Width() { return ScreenWidth(); }
int32_t Height() { return ScreenHeight(); }

int32_t Count(int32_t type) { return std::max(0, SystemDatabase().DataCount(type)); }

// At 190 of 255 about a quarter of what lies beneath shows through. Blending goes back to normal
// so that the text drawn next is opaque.
void Darken() {
  ShellGraphics& g = GetShellGraphics();
  g.SetBlendModeAndParam(kBlendAlpha, 190);
  g.DrawBoxShape(0, 0, Width(), Height(), 0, 0, 0, 1);
  g.SetBlendModeAndParam(kBlendNormal, 255);
}

// The small anti-aliased face every test-play screen writes with.
void SetOverlayFont() {
  ShellGraphics& g = GetShellGraphics();
  g.SetDefaultFontFace(T("Meiryo"), -1);
  g.SetDefaultFontSize(11);
  g.SetDefaultFontType(2);
  g.SetDefaultFontThickness(5);
}

// The brightness is reset first, as one left over from the game would also tint the overlay. The
// font size set here stays in force until RestoreFontSize.
void CommonSetUp() {
  GetShellGraphics().SetBrightnessRGB(255, 255, 255);
  SetOverlayFont();
  Darken();
}

// The first `limit` bytes of a text, shortened to the last whole UTF-8 character, so that a cut
// never leaves half a character for the font to draw.
std::string CutText(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be dropped; while it is a continuation byte, the cut lies
  // inside a character. With three-byte characters and a limit of 32 the cut moves back to 30,
  // which keeps ten whole characters.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void RestoreFontSize() { GetShellGraphics().SetDefaultFontSize(GetSystemState().base_font_size); }

// One pass of an overlay's input loop before reading the input: pump and poll. False when the
// program must end (the scene index is then -1).
bool PumpAndPoll() {
  // Messages are pumped before the poll, so the poll reads the state they leave behind. Callers
  // need only return on false, since the scene index is already set.
  OverlayNeighbours& s = GetOverlayNeighbours();
  if (!s.Pump()) {
    GetSceneState().scene_index = -1;
    return false;
  }
  s.Poll();
  return true;
}

// The watches measure a held button in passes of their loop, so this wait sets their speed: 30
// passes take about half a second. Without it the loops would spin and the holds would run out
// almost at once.
void Pause() {
  GetOverlayNeighbours().Wait(16);
}

// ---- picture watch ----

const char* AnchorName(int32_t anchor) {
  // The position in the table is the picture's anchor number, 0 to 6; any other number gives an
  // empty name.
  static const char* const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
  return anchor >= 0 && anchor < 7 ? T(kNames[anchor]) : "";
}

std::string EventText(const PictureEventRef& ref, const char* event_label) {
  const bool event = ref.map_event != -1;
  const bool common = ref.common_event != -1;
  const bool line = ref.line != -1;
  return Format("%s%s%s%s%s%s%s%s%s", event ? " Map" : "", event ? std::to_string(ref.map).c_str() : "",
                event ? event_label : "", event ? std::to_string(ref.map_event).c_str() : "",
                common ? T(" コモン") : "", common ? std::to_string(ref.common_event).c_str() : "",
                line ? " / " : "", line ? std::to_string(ref.line).c_str() : "", line ? T("行 ") : "");
}

// The running move's current value of field f.
int32_t CurrentValue(const WatchedPicture& p, int f) {
  // Interpolates backwards from the end by the frames still to go: from 0 to 255 over 10 frames
  // with 4 left gives 255 - 255 * 4 / 10 = 153. With nothing remaining it is the end value, and a
  // duration of 0 counts as 1 to avoid dividing by zero. The product is formed in 64 bits.
  const int64_t remaining = std::max(0, p.remaining);
  const int64_t duration = std::max(1, p.duration);
  const auto start = static_cast<int64_t>(p.start[f]), end = static_cast<int64_t>(p.end[f]);
  return static_cast<int32_t>(end + (start - end) * remaining / duration);
}
int32_t CurrentZoom(const WatchedPicture& p, int f) {
  // Like CurrentValue, but in floating point up to the final conversion, so the two can differ by
  // one: from 0 to 100 over 3 frames with 1 left is 66.67 here, where the integer form gives 100 -
  // 33 = 67.
  const double remaining = std::max(0, p.remaining);
  const double duration = std::max(1, p.duration);
  return TruncToInt32(p.end[f] + (p.start[f] - p.end[f]) * remaining / duration);
}

void DrawPictureEntry(const WatchedPicture& p, int32_t y, int32_t unit) {
  ShellGraphics& g = GetShellGraphics();
  const int32_t w = Width(), h = Height();
  const int32_t s = WindowScaleAtLeastOne();
  // Divisor that shrinks picture positions to a thumbnail about 30 pixels high. With h 480 and a
  // window scale of 2 it is 16 / 2 = 8, so 240 units of position span 30 pixels. It is at least 1
  // because positions are divided by it.
  const int32_t k = std::max(1, (h / 30) / s);
  if (p.free_transform) {
    const auto& c = p.corners;
    g.DrawTextDefaultFont(0, y,
                          Format(T("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number, c[0][0],
                                 c[0][1], c[1][0], c[1][1], c[2][0], c[2][1], c[3][0], c[3][1], T("自由変形:"),
                                 p.source.c_str()),
                          kWhite, 0);
    g.DrawBoxShape(549, y - 1, 591, y + 31, 155, 155, 155, 0);
    // The corners are stored as top left, top right, bottom left, bottom right, the order in which
    // the text above labels them.
    std::array<std::array<int32_t, 2>, 4> m{};
    for (size_t i = 0; i < 4; ++i) m[i] = {c[i][0] / k + 550, c[i][1] / k + y};
    g.SetBlendModeAndParam(kBlendAlpha, 255);
    // Two triangles that share the edge between corners 1 and 2 fill the quadrilateral.
    g.DrawTriangleShape(m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1], 105, 55, 55, 1);
    g.DrawTriangleShape(m[3][0], m[3][1], m[1][0], m[1][1], m[2][0], m[2][1], 105, 55, 55, 1);
    g.SetBlendModeAndParam(kBlendNormal, 255);
    // The outline goes 0, 1, 3, 2 and back to 0; following the stored order would draw a diagonal
    // instead of the right and bottom edges.
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 3}, std::pair{3, 2}, std::pair{2, 0}}) {
      g.DrawLineShape(m[a][0], m[a][1], m[b][0], m[b][1], 255, 105, 105, 1);
    }
  } else {
    const char* label = p.kind == WatchedPicture::Kind::kText     ? T("文字列:")
                        : p.kind == WatchedPicture::Kind::kWindow ? T("ウィンドウ:")
                                                                  : T("ファイル:");
    // Only a text picture's string is shortened; a file name is shown in full.
    const std::string source = p.kind == WatchedPicture::Kind::kText ? CutText(p.source, 150) : p.source;
    g.DrawTextDefaultFont(0, y,
                          Format(T("■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number, p.x, p.y,
                                 AnchorName(p.anchor), p.width, p.height, label, source.c_str()),
                          kWhite, 0);
    const int32_t x0 = w > 800 ? 630 : 500;
    // The frame keeps the proportions of the screen at a height of 30: 640 x 480 gives a width of
    // 40.
    g.DrawBoxShape(x0 - 1, y - 1, x0 + w * 30 / std::max(1, h) + 1, y + 31, 155, 155, 155, 0);
    // The drawn edges are sorted first, since left may lie beyond right or top beyond bottom. The
    // added 1 in the boxes below keeps them from collapsing when both edges fall on the same
    // thumbnail pixel.
    const int32_t left = std::min(p.drawn[0], p.drawn[2]) / k + x0, right = std::max(p.drawn[0], p.drawn[2]) / k + x0;
    const int32_t top = std::min(p.drawn[1], p.drawn[3]) / k + y, bottom = std::max(p.drawn[1], p.drawn[3]) / k + y;
    g.SetBlendModeAndParam(kBlendAlpha, 120);
    g.DrawBoxShape(left, top, right + 1, bottom + 1, 205, 105, 105, 1);
    g.SetBlendModeAndParam(kBlendNormal, 255);
    g.DrawBoxShape(left, top, right + 1, bottom + 1, 255, 105, 105, 0);
  }
  // The field numbers follow the order in which LivePictureWatch fills start and end: 0 opacity, 1
  // angle, 2 horizontal zoom, 3 vertical zoom.
  g.DrawTextDefaultFont(0, y + unit,
                        Format(T("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                               CurrentValue(p, 0), CurrentValue(p, 1), CurrentZoom(p, 2), CurrentZoom(p, 3),
                               std::max(0, p.remaining), p.delay),
                        kDetail, 0);
  g.DrawTextDefaultFont(0, y + 2 * unit,
                        Format(T("　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                               EventText(p.shown_by, " Ev").c_str(), EventText(p.moved_by, " MapEv").c_str()),
                        kDetail, 0);
  g.DrawLineShape(0, y + 3 * unit + 4, std::min(w - 30, 770), y + 3 * unit + 4, 127, 127, 255, 1);
}

// Draws one page of the listed pictures; returns the page drawn.
int32_t DrawPicturePage(const std::vector<WatchedPicture>& listed, int32_t page, int32_t per_page, int32_t unit) {
  ShellGraphics& g = GetShellGraphics();
  const int32_t w = Width(), h = Height();
  const int32_t n = static_cast<int32_t>(listed.size());
  const int32_t last_page = n == 0 ? 0 : (n - 1) / per_page;
  // The page kept from an earlier call may lie past the end of a list that has become shorter.
  // Callers go on with the returned page, not with the one they asked for.
  page = std::min(page, last_page);
  Darken();
  g.DrawTextDefaultFont(0, 0, T("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"), kHeading, 0);
  int32_t y = 2 * unit;
  int32_t e = per_page * page;
  int32_t drawn = 0;
  while (e < n) {
    DrawPictureEntry(listed[static_cast<size_t>(e)], y, unit);
    ++e;
    ++drawn;
    y += 4 * unit;
    // The screen height ends the page, not per_page. With h 480 and a unit of 10 up to 11 entries
    // are drawn while pages start 10 apart, so the last entry appears again at the top of the next
    // page.
    if (y >= h - 28) break;
  }
  g.DrawTextDefaultFont(0, y, Format(T("■■■■  %d / %d ■■■■"), std::min((page + 1) * per_page, n), n), kHeading, 0);
  g.SetBlendModeAndParam(kBlendAlpha, 190);
  // At least 1, so that an empty list does not divide by zero; its bar then has no length.
  const int64_t total = std::max(1, n);
  if (w < 641) {
    g.DrawBoxShape(620, 5, 636, 475, 225, 225, 255, 0);
    // The filled part runs from the first to the last drawn entry as a share of the list: entries
    // 0 to 10 of 20 cover 5 to 263, as 11 * 470 / 20 is 258. Widths from 641 to 799 get no bar.
    g.DrawBoxShape(620, static_cast<int32_t>((e - drawn) * 470LL / total + 5), 636,
                   static_cast<int32_t>(e * 470LL / total + 5), 125, 125, 255, 1);
  } else if (w >= 800) {
    g.DrawBoxShape(780, 5, 796, h - 5, 225, 225, 255, 0);
    g.DrawBoxShape(780, static_cast<int32_t>((e - drawn) * int64_t{h - 10} / total + 5), 796,
                   static_cast<int32_t>(e * int64_t{h - 10} / total + 5), 125, 125, 255, 1);
  }
  g.SetBlendModeAndParam(kBlendNormal, 255);
  g.PresentScreen();
  return page;
}

// ---- variable watch ----

struct WatchItem {
  bool header = false;
  std::string text;
};

// Reads the variables anew for each pass. The order of this list is the order on screen, and the
// headers are entries like the others, told apart by their flag.
std::vector<WatchItem> WatchItems() {
  Database& system = SystemDatabase();
  VariableStore& store = GetVariableStore();
  std::vector<WatchItem> items;
  items.push_back({true, T("■通常変数-----")});
  for (size_t k = 0; k < store.variableSets.size(); ++k) {
    // Variable set k takes its names and its count from system database type 14 + k, and its
    // values from a block of 100000 numbers: entry 7 of set 3 has type 17 and number 2300007.
    const int32_t type = 14 + static_cast<int32_t>(k);
    for (int32_t i = 0; i < Count(type); ++i) {
      const int32_t value = store.GetNumber(2000000 + 100000 * static_cast<int32_t>(k) + i);
      items.push_back({false, Format(T("■V%d-%.2i:%5d(%s)"), static_cast<int>(k), i, value,
                                     system.DataName(type, i, 0).c_str())});
    }
  }
  items.push_back({true, T("■文字列変数---")});
  for (int32_t i = 0; i < Count(4); ++i) {
    // The cut counts bytes, so a value of three-byte characters shows ten of them.
    const std::string value = CutText(store.GetString(3000000 + i), 32);
    items.push_back({false, Format(T("●S%.2i:%s(%s)"), i, value.c_str(), system.DataName(4, i, 0).c_str())});
  }
  items.push_back({true, T("■ｼｽﾃﾑ変数-----")});
  for (int32_t i = 0; i < Count(6); ++i) {
    items.push_back({false, Format(T("★Sys%.2i:%5d(%s)"), i, store.GetNumber(9000000 + i),
                                   system.DataName(6, i, 0).c_str())});
  }
  items.push_back({true, T("■ｼｽﾃﾑ文字列(読み取り専用)---")});
  for (int32_t i = 0; i < Count(5); ++i) {
    const std::string value = CutText(store.GetString(9900000 + i), 32);
    items.push_back({false, Format(T("※SysS%.2i:%s(%s)"), i, value.c_str(), system.DataName(5, i, 0).c_str())});
  }
  return items;
}

// The proportion bar of the variable watch; a total of 0 has no proportion and draws none.
void DrawWatchBar(int64_t before, int64_t shown, int64_t total) {
  if (total <= 0) return;
  ShellGraphics& g = GetShellGraphics();
  const int32_t w = Width(), h = Height();
  g.SetBlendModeAndParam(kBlendAlpha, 190);
  g.DrawBoxShape(5, h - 10, w - 5, h, 225, 225, 255, 0);
  // Marks the current page within all items: at a width of 640, items 40 to 80 of 120 fill the bar
  // from 215 to 425.
  g.DrawBoxShape(static_cast<int32_t>((w - 10) * before / total + 5), h - 10,
                 static_cast<int32_t>((w - 10) * shown / total + 5), h, 125, 125, 255, 1);
}

// Waits for the next page: confirm or a click, or a hold longer than 30 polls. False when the
// program must end.
bool WaitForPage(int32_t& hold) {
  for (;;) {
    if (!PumpAndPoll()) return false;
    const InputState& input = GetInputState();
    if (input.buttons_pressed[kButtonConfirm] != 0 || input.mouse_pressed[kMouseIndexLeft] != 0) return true;
    if (input.buttons_held[kButtonConfirm] != 0 || input.mouse_held[kMouseIndexLeft] != 0) {
      // hold belongs to the caller and is not cleared here, so once a hold has passed 30 polls,
      // each further page turns after a single poll until the button is released.
      if (++hold > 30) return true;
    } else {
      hold = 0;
    }
    Pause();
  }
}

// One pass over every item; false when the program must end. last_x gets the last column.
bool DrawWatchPass(int32_t offset, int32_t page_width, int32_t& hold, int32_t& last_x) {
  ShellGraphics& g = GetShellGraphics();
  const int32_t h = Height();
  const SystemState& system = GetSystemState();
  // Shown when there is no main interpreter.
  int32_t map_event = -1, common_event = -1, line = 0;
  if (system.main_interpreter) {
    map_event = system.main_interpreter->mapEventId;
    common_event = system.main_interpreter->commonEventId;
    line = system.main_interpreter->line;
  }
  g.DrawTextDefaultFont(-offset, 0, Format(T("Ev%d CommonEv%d %d行"), map_event, common_event, line), kWhite, 0);
  const std::vector<WatchItem> items = WatchItems();
  // Headers are left out of the total because shown does not count them either; otherwise the bar
  // could never reach its end.
  int64_t total = 0;
  for (const WatchItem& item : items) total += item.header ? 0 : 1;
  // The first row of the first column belongs to the event line above, so only that column starts
  // one row down.
  int32_t x = 0, y = kRow;
  int64_t before = 0, shown = 0;
  for (const WatchItem& item : items) {
    // A header may stand lower than an item: at a height of 480 items move to the next column from
    // y 452, headers only from 472.
    if (y >= h - (item.header ? 8 : 28)) {
      x += kColumn;
      y = 0;
    }
    // Only an item starts a new page, so a header at the very end never opens a page with nothing
    // under it.
    if (!item.header && x >= page_width) {
      // The page is finished before it is shown: bar, present, then wait. Afterwards the screen is
      // darkened again, and before moves up to shown so that the next bar starts where this one
      // ended.
      DrawWatchBar(before, shown, total);
      g.SetBlendModeAndParam(kBlendAlpha, 255);
      g.PresentScreen();
      if (!WaitForPage(hold)) return false;
      Darken();
      x = 0;
      before = shown;
    }
    g.DrawTextDefaultFont(x - offset, y, item.text, item.header ? kHeading : kWhite, 0);
    y += kRow;
    if (!item.header) ++shown;
  }
  // The column position without the scroll offset; it is set only when the pass gets through all
  // items.
  last_x = x;
  DrawWatchBar(before, shown, total);
  g.SetBlendModeAndParam(kBlendAlpha, 255);
  g.PresentScreen();
  return WaitForPage(hold);
}

}  // namespace

// The overlays service must be set before any overlay is used, as the pointer is dereferenced
// unchecked. Input, pictures and sounds reach the screens through it, so another implementation
// can stand in for the live one.
OverlayNeighbours& GetOverlayNeighbours() { return *Services().overlays; }

bool PlayOverlayNeighbours::Pump() { return GetShellPlatform().PumpMessages() == 0; }

namespace {
// Held in a function-local static, so it exists from its first use, whichever source file asks
// first.
std::function<void(int64_t)>& OverlayPollStep() {
  static std::function<void(int64_t)> step;
  return step;
}
// Counts the polls of the whole run and is not reset when an overlay closes or the step is
// replaced.
int64_t overlay_polls = 0;
}  // namespace

void SetOverlayPollStep(std::function<void(int64_t)> step) { OverlayPollStep() = std::move(step); }

void PlayOverlayNeighbours::Poll() {
  ++overlay_polls;
  // The step runs before the input is read and gets 1 on the first poll. An empty function means
  // no step; calling it would throw.
  if (OverlayPollStep()) OverlayPollStep()(overlay_polls);
  GetInputState().Poll();
}

void PlayOverlayNeighbours::Wait(int ms) { GetShellPlatform().WaitMilliseconds(ms); }

OverlayState& GetOverlayState() {
  static OverlayState state;
  return state;
}

void DrawPictureWatch() {
  if (GetShellGlobals().test_play == 0) return;
  const InputState& input = GetInputState();
  // Position and filter are taken once, on entry. The list is a snapshot as well: paging redraws
  // the same entries and does not read the pictures again.
  const int32_t mouse_x = input.mouse_x, mouse_y = input.mouse_y;
  const bool filter = input.shift_held != 0 || input.mouse_held[kMouseIndexMiddle] != 0;
  const int32_t unit = TileSize() == 16 && WindowScaleAtLeastOne() == 1 ? 9 : 10;
  // Room left after two units of heading and 28 pixels for the footer, at four units an entry: 480
  // with a unit of 10 gives 432 / 40 = 10. At least 1, since it is used as a divisor.
  const int32_t per_page = std::max(1, (Height() - 2 * unit - 28) / (4 * unit));
  CommonSetUp();
  std::vector<WatchedPicture> listed = GetOverlayNeighbours().Pictures().Pictures(mouse_x, mouse_y);
  if (filter) std::erase_if(listed, [](const WatchedPicture& p) { return !p.under_mouse; });
  const int32_t n = static_cast<int32_t>(listed.size());
  // A reference into the overlay state: what is assigned to it when leaving is the page the next
  // call opens on.
  int32_t& kept = GetOverlayState().picture_page;
  int32_t page = DrawPicturePage(listed, kept, per_page, unit);
  int32_t hold_next = 0, hold_previous = 0;
  const auto show = [&](int32_t wanted) {
    page = DrawPicturePage(listed, wanted, per_page, unit);
    // Both counts start over after every page turn, so a held key needs 13 more passes for each
    // page, about a fifth of a second.
    hold_next = hold_previous = 0;
  };
  for (;;) {
    if (!PumpAndPoll()) return;
    const InputState& in = GetInputState();
    const bool down = in.direction4_pressed == 2 || in.wheel < 0;
    if (in.buttons_pressed[kButtonConfirm] != 0 || in.mouse_pressed[kMouseIndexLeft] != 0 || down) {
      // True only if another page exists: with 20 entries at 10 a page, page 1 is the last, as 20
      // < 20 fails.
      if ((page + 1) * per_page < n) {
        show(page + 1);
        continue;
      }
      // On the last page confirm or a click closes the watch and the next call starts at the first
      // page. Down or the wheel does nothing there, so scrolling cannot close it by accident.
      if (!down) {
        kept = 0;
        break;
      }
    }
    if (in.buttons_held[kButtonConfirm] != 0 || in.mouse_held[kMouseIndexLeft] != 0 || in.direction4 == 2) {
      if (++hold_next > 12) {
        if ((page + 1) * per_page < n) {
          show(page + 1);
          continue;
        }
        // Same distinction for a hold: a held confirm runs through the pages and out at the end, a
        // held down key stops at the last page.
        if (in.direction4 != 2) {
          kept = 0;
          break;
        }
      }
    } else {
      hold_next = 0;
    }
    if (in.direction4_pressed == 8 || in.wheel > 0) {
      // On the first page this just draws page 0 again.
      show(std::max(0, page - 1));
      continue;
    }
    if (in.direction4 == 8) {
      if (++hold_previous > 12) {
        show(std::max(0, page - 1));
        continue;
      }
    } else {
      hold_previous = 0;
    }
    if (in.ctrl_pressed != 0 || in.buttons_held[kButtonCancel] != 0 || in.mouse_held[kMouseIndexRight] != 0) {
      // Leaving by cancel, Ctrl or the right button keeps the place, unlike confirm, which goes
      // back to the start.
      kept = page;
      break;
    }
    Pause();
  }
  RestoreFontSize();
}

void DrawWatchOverlay(int reset_offset) {
  if (GetShellGlobals().test_play == 0) return;
  int32_t& offset = GetOverlayState().watch_offset;
  // Without a reset the offset of the previous call stays in force, and the columns start that far
  // to the left.
  if (reset_offset != 0) offset = 0;
  CommonSetUp();
  const int32_t s = WindowScaleAtLeastOne();
  // Whole columns only, never fewer than one. The extra 20 lets a width just short of a column
  // count as full: 640 and 800 both give 640, while 1280 gives 1280.
  const int32_t page_width = std::max(kColumn, ((Width() / s * s + 20) / kColumn) * kColumn);
  // Both passes share the hold, so a button kept down through the first pass goes on turning pages
  // in the second.
  int32_t hold = 0, last_x = 0;
  if (!DrawWatchPass(offset, page_width, hold, last_x)) return;
  if (offset <= last_x - Height()) {
    offset = std::min(last_x + 6 * TileSize() * s, page_width + offset);
    Darken();
    if (!DrawWatchPass(offset, page_width, hold, last_x)) return;
  }
  RestoreFontSize();
}

// ---- the live picture list ----

std::vector<WatchedPicture> LivePictureWatch::Pictures(int32_t, int32_t) {
  std::vector<WatchedPicture> listed;
  for (const Picture& picture : LivePictures().pictures) {
    WatchedPicture w;
    w.number = picture.number;
    // The text flag is tested first, so a text picture counts as text even when it also has a size
    // given.
    w.kind = picture.isTextPicture != 0 ? WatchedPicture::Kind::kText
             : picture.sizeGiven != 0   ? WatchedPicture::Kind::kWindow
                                        : WatchedPicture::Kind::kFile;
    w.free_transform = picture.cornerMode != 0;
    w.source = picture.isTextPicture != 0 ? UnescapeControlCodes(picture.textBox.text) : picture.fileName;
    w.anchor = picture.anchor;
    w.x = picture.CurrentValue(0);
    w.y = picture.CurrentValue(1);
    w.width = picture.CurrentValue(2);
    w.height = picture.CurrentValue(3);
    for (size_t i = 0; i < 4; ++i) w.corners[i] = {picture.CurrentCornerX(i), picture.CurrentCornerY(i)};
    // Left, top, right, bottom: DrawPictureEntry pairs elements 0 and 2 for the width and 1 and 3
    // for the height.
    w.drawn = {TruncToInt32(picture.drawnLeft), TruncToInt32(picture.drawnTop), TruncToInt32(picture.drawnRight),
               TruncToInt32(picture.drawnBottom)};
    w.start = {double(picture.startOpacity), double(picture.startAngle), picture.startZoomX, picture.startZoomY};
    w.end = {double(picture.targetOpacity), double(picture.targetAngle), picture.targetZoomX, picture.targetZoomY};
    w.remaining = picture.moveFramesLeft;
    w.duration = picture.moveFrames;
    // A queued operation without values has no delay to show.
    const auto& queue = picture.delayedOps;
    // The first value of the front operation, shown only while at least two operations are queued;
    // otherwise 0.
    w.delay = queue.size() >= 2 && !queue.front().empty() ? queue.front().front() : 0;
    w.shown_by = {picture.shownByMap, picture.shownByEvent, picture.shownByCommonEvent, picture.shownByLine};
    w.moved_by = {picture.movedByMap, picture.movedByEvent, picture.movedByCommonEvent, picture.movedByLine};
    // The picture's own value decides, which is why the mouse position passed in is not used.
    w.under_mouse = picture.CurrentValue(8) == 1;
    listed.push_back(std::move(w));
  }
  return listed;
}

// ---- debug data screen ----

namespace {

constexpr unsigned kDebugHeading = 0xFF7878;  // (255, 120, 120)
constexpr int32_t kDebugRow = 12;
// The last entries of each sound list that are spare; the names listed further down leave them
// out.
constexpr int32_t kSpareSoundEntries = 10;

// One link of the running event chain: "<Ev5 ｺﾓﾝ3 12行>"; a link that runs a call shows the
// line of its call command, the one before the current line.
std::string ChainLink(const EventInterpreter& at) {
  const bool event = at.mapEventId != -1;
  const bool common = at.commonEventId != -1;
  const int32_t line = at.child != nullptr ? at.line - 1 : at.line;
  return Format(T("<%s%s%s%s %d行>"), event ? "Ev" : "", event ? std::to_string(at.mapEventId).c_str() : "",
                common ? T(" ｺﾓﾝ") : "", common ? std::to_string(at.commonEventId).c_str() : "", line);
}

}  // namespace

// Draws a single frame and neither polls nor presents, so it has to be called again each frame to
// stay visible. DrawDebugInfo does this while F8 is held.
void DrawDebugDataScreen() {
  ShellGraphics& g = GetShellGraphics();
  const int32_t w = Width(), h = Height();
  g.SetBrightnessRGB(255, 255, 255);
  g.SetBlendModeAndParam(kBlendAlpha, 180);
  g.DrawBoxShape(0, 0, w, h, 0, 0, 0, 1);
  g.SetBlendModeAndParam(kBlendNormal, 255);
  SetOverlayFont();
  const PictureList& pictures = LivePictures();
  const PictureImageCache& images = GetPictureImageCache();
  const SoundManager& sounds = GetOverlayNeighbours().Sounds();
  Database& system = SystemDatabase();

  // Loaded sounds of the three lists (types 1 to 3, kinds 0 to 2), spare entries included.
  int32_t loaded = 0;
  for (int32_t kind = 0; kind < 3; ++kind) {
    for (int32_t id = 0; id < Count(kind + 1); ++id) loaded += sounds.LoadedHandle(kind, id) != 0 ? 1 : 0;
  }
  g.DrawTextDefaultFont(0, 0,
                        Format(T("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]"),
                               static_cast<int>(pictures.pictures.size()), static_cast<int>(images.entries.size()),
                               g.GetGraphHandleCount(), loaded),
                        kDebugHeading, 0);

  // Running parallel common events: number and line, wrapping near the right edge.
  int32_t y = 22;
  g.DrawTextDefaultFont(0, y, T("[実行中並列コモン]"), kDebugHeading, 0);
  int32_t x = 120;
  for (const ParallelCommonEvent& entry : CurrentMapState().parallelCommonEvents) {
    // An entry without an interpreter is skipped and takes up no place in the row.
    if (!entry.interpreter.empty() && entry.interpreter.front() != nullptr) {
      g.DrawTextDefaultFont(x, y, Format("%d(%d),", entry.number, entry.interpreter.front()->line), kWhite, 0);
      x += 60;
    }
    // Each entry is 60 wide. At a width of 640 the first row, which starts at 120 after its
    // heading, holds 8 entries and the following rows hold 10.
    if (x > w - 50) {
      x = 0;
      y += kDebugRow;
    }
  }

  // The running event chain from the main interpreter inwards, four arrows a row.
  y += 15;
  g.DrawTextDefaultFont(0, y, T("[実行中イベント]"), kDebugHeading, 0);
  std::string row;
  x = 120;
  const InterpreterHandle& main = GetSystemState().main_interpreter;
  if (main != nullptr && main->Running()) {
    int arrows = 0;
    for (const EventInterpreter* at = main.get(); at != nullptr; at = at->child.get()) {
      if (at != main.get()) {
        row += " -> ";
        // Every fourth arrow ends the row, so a row holds four links and closes with the arrow
        // that leads to the next one.
        if (++arrows % 4 == 0) {
          g.DrawTextDefaultFont(x, y, row, kWhite, 0);
          row.clear();
          x = 10;
          y += kDebugRow;
        }
      }
      row += ChainLink(*at);
    }
  }
  // Draws what is left since the last full row; with no event running this is an empty string.
  g.DrawTextDefaultFont(x, y, row, kWhite, 0);

  // Cached picture images, then the loaded sounds: list entries by their file, then the sounds
  // played by file name.
  y += 22;
  g.DrawTextDefaultFont(0, y, T("[読込ピクチャ]"), kDebugHeading, 0);
  for (const PictureImageEntry& entry : images.entries) {
    y += kDebugRow;
    g.DrawTextDefaultFont(0, y, entry.name, kWhite, 0);
  }
  y += kDebugRow;
  g.DrawTextDefaultFont(0, y, T("[読込サウンド]"), kDebugHeading, 0);
  for (int32_t kind = 0; kind < 3; ++kind) {
    // The count in the top line includes the spare entries and this list does not, so the two may
    // differ. With fewer than ten entries real is negative and the loop does not run.
    const int32_t real = system.DataCount(kind + 1) - kSpareSoundEntries;
    for (int32_t id = 0; id < real; ++id) {
      if (sounds.LoadedHandle(kind, id) == 0) continue;
      y += kDebugRow;
      g.DrawTextDefaultFont(0, y, system.GetText(kind + 1, id, 0), kWhite, 0);
    }
  }
  for (const std::string& name : sounds.FilePlayNames()) {
    y += kDebugRow;
    g.DrawTextDefaultFont(0, y, name, kWhite, 0);
  }

  // The graphic cell cache by name, in a column of its own.
  g.DrawTextDefaultFont(320, 62, T("[読込スプライト]"), kDebugHeading, 0);
  y = 76;
  for (const auto& [name, entry] : GetGraphicCellCache().name_index) {
    g.DrawTextDefaultFont(320, y, name, kWhite, 0);
    y += kDebugRow;
  }

  // The picture numbers in list order over a darker band: eleven in the first row, ten after.
  g.SetBlendModeAndParam(kBlendAlpha, 120);
  // The band comes after the lists, so any of their rows that reach below 300 are dimmed and the
  // numbers stay readable on top.
  g.DrawBoxShape(0, 300, w, h, 0, 0, 0, 1);
  g.SetBlendModeAndParam(kBlendNormal, 255);
  x = 0;
  y = 322;
  for (size_t i = 0; i < pictures.pictures.size(); ++i) {
    // New rows start at 11, 21, 31 and so on. The i > 11 test comes first because i is unsigned
    // and i - 11 would wrap around for smaller values.
    if (i == 11 || (i > 11 && (i - 11) % 10 == 0)) {
      x = 0;
      y += kDebugRow;
    }
    g.DrawTextDefaultFont(x, y, Format("%d,", pictures.pictures[i].number), kWhite, 0);
    x += 60;
  }
}

// ---- title-bar status ----

std::string UpdateTimeBar(int64_t longest_us) {
  const int64_t m = std::max<int64_t>(0, longest_us);
  std::string bar = std::to_string(m / 1000) + "." + std::to_string((m % 1000) / 100) + "ms";
  int added = 0;
  // One mark per whole millisecond up to 10, then one for each multiple of 3 up to 25, then one
  // for each multiple of 5. 12345 gives "12.3ms" and ten bars; 30000 gives ten bars and five
  // squares. The limit of 21 marks is reached at 56 ms and ends the loop however long the update
  // took.
  for (int64_t i = 0; i < m / 1000 && added < 21; ++i) {
    if (i < 10) {
      bar += "|";
      ++added;
    } else if (i <= 25) {
      if (i % 3 == 0) {
        bar += T("■");
        ++added;
      }
    } else if (i % 5 == 0) {
      bar += T("★");
      ++added;
    }
  }
  return bar;
}

// An output left unset means no change, so the title is sent to the window only when there is
// something new. v is the caller's overlay toggle and is both read and written.
TitleStatus::Output TitleStatus::Step(const DebugInfoInputs& in, int32_t& v) {
  Output out;
  if (!started_) {
    started_ = true;
    second_start_ = in.now_ms;
  }
  ++counter_;
  const uint32_t now = in.now_ms;
  if (in.scale_rate != last_rate_) {
    // Any change of the scale opens a window of 3.5 seconds, but the warning shows only if the new
    // scale is not 1.
    warning_end_ = now + 3500;
    last_rate_ = in.scale_rate;
  }
  if (now < warning_end_ && in.scale_rate != 1.0) {
    if (v != last_toggle_) {
      // Switching the overlay during the warning ends it at once, and the title for the new
      // setting is made further down in the same call.
      warning_end_ = now;
      warning_seconds_ = -1;
    } else {
      const int32_t seconds = static_cast<int32_t>((warning_end_ - now) / 1000);
      // The title is rewritten only when the whole second changes: 3, 2, 1, 0.
      if (seconds != warning_seconds_) {
        warning_seconds_ = seconds;
        out.title = Format(T("画面が停止した場合は「F4:元サイズ」か「F11：全画面化」を押してプレイを続けてください。[消去まで %d 秒]"),
                           seconds);
      }
      // While a second or more is left the warning holds the call: debug_frame_value stays unset,
      // which DrawDebugInfo takes as the sign to skip the debug data screen.
      if (warning_seconds_ >= 1) return out;
      last_toggle_ = -1;
    }
  } else if (warning_seconds_ != 0) {
    warning_seconds_ = 0;
    // Runs once after a warning. -1 matches neither setting of the toggle, so the branches below
    // see a change and write the ordinary title again.
    last_toggle_ = -1;
  }
  if (now - second_start_ >= 1000) {
    // The drawn rate is the number of calls counted since the last reading, taken once at least a
    // second has passed.
    drawn_fps_ = counter_;
    counter_ = 0;
    second_start_ = now;
  }
  if (in.replay_playing) {
    const int32_t f = in.replay_frames;
    // Hours, minutes and seconds at 60 frames a second: 223530 frames read 01:02:05, and the 30
    // left over are dropped.
    out.replay_clock = Format("%.2i:%.2i:%.2i", f / 216000, (f % 216000) / 3600, (f % 3600) / 60);
  }
  const char* on_off = in.mouse_clip_mode == 1 ? "ON" : "OFF";
  // Written once on the change to 0. -10 asks for the same title even without a change and is
  // turned into 0 below, so the request works only once.
  if ((v == 0 && last_toggle_ != 0) || v == -10) {
    out.title = in.mouse_clip_active == 1
                    ? Format(T("%s%s 　　　　 F4:画面変更 / F8:情報変更 / F9:カーソルロック[%s]"), in.game_title.c_str(),
                             in.title_suffix.c_str(), on_off)
                    : Format(T("%s%s 　　　　 F4:画面変更 / F8:情報変更"), in.game_title.c_str(), in.title_suffix.c_str());
    v = 0;
  } else if (v == 1 && in.test_play) {
    // Only every fifth call renews the title.
    if (counter_ % 5 == 0) {
      const int64_t m = *std::max_element(in.update_times_us.begin(), in.update_times_us.end());
      const std::string bar = UpdateTimeBar(m);
      // The ring keeps the latest samples of the command count and the title shows their peak, so
      // a short burst stays readable for several updates.
      ring_[ring_index_] = in.command_count;
      ring_index_ = (ring_index_ + 1) % ring_.size();
      const int32_t e = std::max(0, *std::max_element(ring_.begin(), ring_.end()));
      const int64_t d = in.draw_time_us;
      const char* skip = in.frame_skip == 0 ? "NoSkip" : in.frame_skip == 1 ? "Skipx2" : "Skipx3";
      const int32_t scale = std::max(1, in.screen_scale);
      // Times come in microseconds and counts in units, each cut to one decimal: 8250 reads 8.2 ms
      // and 12345 commands read 12.3k. The mouse position is divided by the scale to give game
      // pixels.
      out.title = Format(T("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"), drawn_fps_,
                         static_cast<long long>(d / 1000), static_cast<long long>((d % 1000) / 100), skip,
                         in.measured_fps, in.mouse_x / scale, in.mouse_y / scale, in.graph_handles, e / 1000,
                         (e % 1000) / 100, bar.c_str());
    }
  } else if (v == 1) {
    // Compares with the values of the last title written, so the text is rebuilt only when a
    // figure in it or the toggle has changed.
    if (v != last_toggle_ || drawn_fps_ != shown_drawn_ || in.measured_fps != shown_measured_ ||
        in.frame_skip != shown_skip_) {
      const char* speed_mode = in.frame_skip == 0   ? T("高スペック用/なめらか")
                         : in.frame_skip == 1 ? T("中スペック用/ノーマル")
                                              : T("低スペック用/ガクガク");
      out.title = in.mouse_clip_active == 1
                      ? Format(T("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]"), drawn_fps_,
                               in.measured_fps, speed_mode, on_off)
                      : Format(T("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更"), drawn_fps_, in.measured_fps, speed_mode);
      shown_drawn_ = drawn_fps_;
      shown_measured_ = in.measured_fps;
      shown_skip_ = in.frame_skip;
    }
  }
  out.debug_frame_value = drawn_fps_;
  // Stored last, because the branches above need the toggle of the previous call to notice a
  // change.
  last_toggle_ = v;
  return out;
}

}  // namespace engine

namespace engine {

void DrawDebugInfo(const std::array<uint64_t, 5>& update_times_us, uint64_t draw_time_us) {
  // One status for the whole run: the counters, the warning and the last title shown have to
  // survive from call to call.
  static TitleStatus status;
  DebugInfoInputs in;
  HotKeyNeighbours& hot_keys = GetHotKeyNeighbours();
  SceneState& scene = GetSceneState();
  SystemState& system = GetSystemState();
  const std::vector<std::string>& texts = GetBasicData().texts;
  in.now_ms = GetTickCount();
  in.scale_rate = hot_keys.WindowScaleRate();
  in.test_play = GetShellGlobals().test_play != 0;
  // The text list may be shorter than expected, in which case the title or its suffix is empty.
  in.game_title = kTextTitle < texts.size() ? texts[kTextTitle] : std::string();
  in.title_suffix = kTextTitleSuffix < texts.size() ? texts[kTextTitleSuffix] : std::string();
  in.mouse_clip_active = scene.mouse_clip_active;
  in.mouse_clip_mode = scene.mouse_clip_mode;
  for (size_t i = 0; i < in.update_times_us.size(); ++i) in.update_times_us[i] = static_cast<int64_t>(update_times_us[i]);
  in.draw_time_us = static_cast<int64_t>(draw_time_us);
  in.frame_skip = system.frame_skip;
  in.measured_fps = system.measured_frames;
  in.command_count = GetEventRunState().step_counter;
  // The cursor as it is now, not the poll's position, which a game may have simulated.
  GetInputDevices().MousePosition(in.mouse_x, in.mouse_y);
  in.screen_scale = WindowScaleAtLeastOne();
  in.graph_handles = GetShellGraphics().GetGraphHandleCount();
  in.replay_playing = ReplayMode != 0;
  in.replay_frames = GetInputReplay().frames_played;
  // Step may write the scene's toggle through this reference, as it does when it answers -10 with
  // 0.
  const TitleStatus::Output out = status.Step(in, scene.overlay_toggle);
  if (out.title) hot_keys.SetWindowTitle(*out.title);
  if (out.replay_clock) GetShellGraphics().DrawTextDefaultFont(530, 460, *out.replay_clock, 0xEBEBFF, 0);
  // The debug data screen, unless the scale warning holds the call.
  if (out.debug_frame_value && in.test_play && GetInputState().function_held[kF8] != 0) DrawDebugDataScreen();
  if (out.debug_frame_value) system.debug_frame_value = *out.debug_frame_value;
}

}  // namespace engine
