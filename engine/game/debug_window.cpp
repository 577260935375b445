#include "engine/game/debug_window.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/basic_data.h"
#include "engine/game/game_options.h"
#include "engine/data/text_encoding.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/test_play_record.h"
#include "engine/text_sound/text_codes.h"
#include "media/core/handle.h"
#include "media/font/font_handle.h"
#include "media/core/char_code.h"
#include "media/font/text_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/soft/clip_rect.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "platform/win32/draw_context.h"
#include "platform/win32/window_system.h"

namespace engine {
namespace debug_window_detail {

// The window: 132 x 295 dialog units of an 8-point dialog font (1.5 x 1.625 pixels each): the
// text area above, the note and the save button below it.
constexpr int kWidth = 198;
constexpr int kHeight = 480;
constexpr int kTextHeight = 439;
constexpr int kNoteTop = 444;
constexpr int kButtonLeft = 141, kButtonTop = 445, kButtonRight = 197, kButtonBottom = 474;
constexpr int kFontSize = 12;
constexpr int kLineHeight = 14;
constexpr size_t kShownBytes = 2000;
constexpr uint32_t kPaper = 0xFFFFFF, kInk = 0x000000, kPanel = 0xD4D0C8;
constexpr const char* kFace = "MS Gothic";
// The labels as the window shows them, whatever the language.
constexpr const char* kNote = " F3:デバッグウィンドウ切換";
constexpr const char* kSaveButton = "ログ保存";
constexpr char16_t kClassName[] = u"OstelDebugWindow";

static_assert(DebugTextArea::kVisibleLines == (kTextHeight - 4) / kLineHeight);
static_assert(DebugTextArea::kWidth == kWidth - 4);

platform::WindowHandle window = 0;
bool class_registered = false;
DebugTextArea text_area;

uint8_t AlwaysRunSetting() {
  const std::vector<uint8_t>& options = GetBasicData().options;
  return kOptionAlwaysRun < options.size() ? options[kOptionAlwaysRun] : 0;
}

// The save button: the debug text goes to "DebugLog.txt" (with the game kept running while the
// file opens), then the game's own always-run setting again.
void SaveLog() {
  ZiDiv::SetAlwaysRunFlag(1);
  SaveDebugLog();
  ZiDiv::SetAlwaysRunFlag(AlwaysRunSetting());
}

int64_t Procedure(platform::WindowHandle handle, uint32_t message, uint64_t wparam, int64_t lparam) {
  if (message == platform::kWmClose) {
    DebugWindow::Destroy();
    return 0;
  }
  if (message == platform::kWmLButtonUp) {
    const int x = platform::LowWordSigned(lparam), y = platform::HighWordSigned(lparam);
    if (x >= kButtonLeft && x < kButtonRight && y >= kButtonTop && y < kButtonBottom) SaveLog();
    return 0;
  }
  if (message == platform::kWmPaint) {
    DebugWindow::Redraw();
    return 0;
  }
  if (message == platform::kWmMouseWheel || message == platform::kWmMouseHWheel) {
    // A notch (120) is three lines down the text, or three characters across it.
    const int notches = -static_cast<int16_t>((wparam >> 16) & 0xFFFF) / platform::kWheelDelta;
    if (message == platform::kWmMouseWheel) {
      text_area.ScrollLines(3 * notches);
    } else {
      text_area.ScrollPixels(-3 * notches * DebugTextArea::kCharWidth);
    }
    DebugWindow::Redraw();
    return 0;
  }
  return platform::DefaultWindowProcedure(handle, message, wparam, lparam);
}

// Copies the whole of the current draw target (kWidth x kHeight) into the window.
void PresentTarget() {
  const ZiDiv::IntRect rect{0, 0, kWidth, kHeight};
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::LockDrawTargetImage(&rect, &image) != 0) return;
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0);
  const ZiDiv::ColorFormat& format = image.color_format;
  if (format.bytes_per_pixel == 4 && image.pixels != nullptr) {
    for (int y = 0; y < kHeight && y < image.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.pixels) +
                                                          static_cast<size_t>(y) * image.pitch);
      for (int x = 0; x < kWidth && x < image.width; ++x) {
        const uint32_t v = row[x];
        const uint32_t r = (v >> format.red_shift) & 0xFF, g = (v >> format.green_shift) & 0xFF,
                       b = (v >> format.blue_shift) & 0xFF;
        pixels[static_cast<size_t>(y) * kWidth + x] = (r << 16) | (g << 8) | b;
      }
    }
  }
  ZiDiv::UnlockDrawTargetImage();
  const platform::DrawContext context = platform::GetWindowDrawContext(window);
  if (context == 0) return;
  const platform::BitFieldImageInfo info{kWidth, -kHeight, 32, 0xFF0000, 0xFF00, 0xFF};
  platform::CopyBitsToContext(context, 0, 0, kWidth, kHeight, 0, 0, pixels.data(), info);
  platform::ReleaseWindowDrawContext(window, context);
}

}  // namespace debug_window_detail

void DebugTextArea::SetText(const std::string& debug_text) {
  using namespace debug_window_detail;
  const std::string tail =
      UnescapeBackslashes(debug_text.size() > kShownBytes ? debug_text.substr(debug_text.size() - kShownBytes) : debug_text);
  lines.assign(1, std::string());
  for (const char c : tail) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  const int32_t kept = scroll_x / kCharWidth * kCharWidth;
  scroll_x = 0;
  ScrollPixels(kept);
  first_line = 0;
  ScrollLines(static_cast<int32_t>(lines.size()));
}

void DebugTextArea::ScrollLines(int32_t count) {
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(lines.size()) - kVisibleLines);
  first_line = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(first_line) + count, 0, last));
}

void DebugTextArea::ScrollPixels(int32_t count) {
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(widest) * kCharWidth - kWidth);
  scroll_x = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(scroll_x) + count, 0, last));
}

int32_t DebugWindow::LeftEdge(int32_t main_right, const MonitorRect& monitor) {
  const bool known = monitor.left != 0 || monitor.top != 0 || monitor.right != 0 || monitor.bottom != 0;
  return known ? std::min(main_right + 2, monitor.right - 200) : main_right + 2;
}

DebugTextArea& DebugWindow::TextArea() { return debug_window_detail::text_area; }

void DebugWindow::Open() {
  using namespace debug_window_detail;
  if (window != 0) Destroy();
  if (ZiDiv::IsMediaLibraryInitialised() == 0) return;
  if (!class_registered) class_registered = platform::RegisterWindowClass(kClassName, Procedure) == 0;
  if (!class_registered) return;
  // Beside the game window, kept on the monitor the game started on.
  platform::ScreenRect main{};
  const auto main_window = static_cast<platform::WindowHandle>(ZiDiv::GetMainWindowHandle());
  if (platform::GetWindowClientRect(main_window, &main) != 0) main = {};
  const int left = LeftEdge(main.right, GetShellGlobals().monitor);
  const std::u16string title = u"\u30C7\u30D0\u30C3\u30B0\u30A6\u30A3\u30F3\u30C9\u30A6";  // the window's Japanese title
  window = platform::CreateClassWindow(kClassName, title.c_str(), platform::WindowLook{1, 0, 0, 0},
                                       {left, main.top, left + kWidth, main.top + kHeight});
  if (window == 0) return;
  platform::ShowClassWindow(window, 0);
  text_area = DebugTextArea();
  DebugText().clear();
  GetTestPlayRecord().debug_text_changed = 1;
  GetTestPlayRecord().debug_window_open = true;
  UpdateList();
}

void DebugWindow::UpdateList() {
  if (IsOpen() && debug_window_detail::window != 0) {
    debug_window_detail::text_area.SetText(DebugText());
    Redraw();
  }
  GetTestPlayRecord().debug_text_changed = 0;
}

void DebugWindow::Redraw() {
  using namespace debug_window_detail;
  if (window == 0 || ZiDiv::IsMediaLibraryInitialised() == 0) return;
  const int graph = ZiDiv::MakeScreenGraph(kWidth, kHeight, 0);
  if (graph < 0) return;
  const int font = ZiDiv::CreateFontToHandle(kFace, kFontSize, -1, 0, -1, 0, 0, -1);
  if (font > 0) ZiDiv::SetFontTextFormat(ZiDiv::kCharCodeUtf8, font);
  const int target = ZiDiv::GetDrawTargetScreen();
  ZiDiv::SetDrawTargetScreen(graph);
  ZiDiv::DrawBoxShape(0, 0, kWidth, kHeight, kPanel, 1);
  ZiDiv::DrawBoxShape(0, 0, kWidth, kTextHeight, kPaper, 1);
  if (font > 0) {
    int y = 2;
    const size_t end = std::min(text_area.lines.size(), static_cast<size_t>(text_area.first_line) +
                                                            static_cast<size_t>(DebugTextArea::kVisibleLines));
    for (size_t i = static_cast<size_t>(text_area.first_line); i < end; ++i) {
      ZiDiv::DrawTextWithFontHandle(2 - text_area.scroll_x, y, CodePageToUtf8(text_area.lines[i], GameLocale()).c_str(),
                                    kInk, font, 0, 0);
      y += kLineHeight;
    }
    ZiDiv::DrawTextWithFontHandle(2, kNoteTop + 6, kNote, kInk, font, 0, 0);
    // The button stands over the note's end.
    ZiDiv::DrawBoxShape(kButtonLeft, kButtonTop, kButtonRight, kButtonBottom, kPanel, 1);
    ZiDiv::DrawBoxOutlineShape(kButtonLeft, kButtonTop, kButtonRight, kButtonBottom, kInk);
    ZiDiv::DrawTextWithFontHandle(kButtonLeft + 4, kButtonTop + 8, kSaveButton, kInk, font, 0, 0);
  }
  PresentTarget();
  ZiDiv::SetDrawTargetScreen(target);
  if (font > 0) ZiDiv::DeleteHandle(font);
  ZiDiv::ReleaseGraphHandle(graph);
}

void DebugWindow::Destroy() {
  using namespace debug_window_detail;
  GetTestPlayRecord().debug_window_open = false;
  if (window != 0) {
    const platform::WindowHandle closing = window;
    window = 0;
    text_area = DebugTextArea();
    platform::DestroyClassWindow(closing);
  }
}

bool DebugWindow::IsOpen() { return GetTestPlayRecord().debug_window_open; }

int32_t& DebugWindow::UpdatePending() { return GetTestPlayRecord().debug_text_changed; }

uintptr_t DebugWindow::Handle() { return debug_window_detail::window; }

}  // namespace engine
