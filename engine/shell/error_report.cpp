#include "engine/shell/error_report.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "engine/data/data_services.h"
#include "engine/data/engine_services.h"
#include "engine/data/file_helpers.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/text_encoding.h"
#include "engine/messages/message_catalog.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/shell_platform.h"
#include "engine/shell/system_state.h"

namespace engine {
namespace error_report_detail {

bool skip_wait = true;
// A report is waiting for the player to dismiss it.
bool waiting = false;

constexpr unsigned kWhite = 0xFFFFFF;
constexpr int kHoldPollsToDismiss = 10;

// The message loses everything up to and including the first occurrence of the game folder;
// detail and location lose it only as their beginning.
std::string StripThroughFolder(const std::string& text, const std::string& folder) {
  if (folder.empty()) return text;
  const size_t at = text.find(folder);
  return at == std::string::npos ? text : text.substr(at + folder.size());
}

std::string StripLeadingFolder(const std::string& text, const std::string& folder) {
  if (folder.empty() || text.compare(0, folder.size(), folder) != 0) return text;
  return text.substr(folder.size());
}

// The byte middle of a text, moved back to the start of the character it falls in.
size_t CharacterMiddle(const std::string& text) {
  size_t middle = text.size() / 2;
  while (middle > 0 && (static_cast<uint8_t>(text[middle]) & 0xC0) == 0x80) --middle;
  return middle;
}

// A text at (10, y), or as two halves at y and y + 10 when it is as wide as the screen.
void DrawBandLine(ShellGraphics& graphics, const std::string& text, int y, bool may_split) {
  if (may_split && graphics.GetFormattedTextWidth(text) >= ScreenWidth()) {
    const size_t middle = CharacterMiddle(text);
    graphics.DrawTextDefaultFont(10, y, text.substr(0, middle), kWhite, 0);
    graphics.DrawTextDefaultFont(10, y + 10, text.substr(middle), kWhite, 0);
    return;
  }
  graphics.DrawTextDefaultFont(10, y, text, kWhite, 0);
}

void DrawBand(const std::string& message, const std::string& detail, const std::string& location) {
  ShellGraphics& graphics = GetShellGraphics();
  graphics.SetDefaultFontFace(MessageCatalog::TextUtf8("Meiryo"), -1);
  graphics.SetDefaultFontSize(11);
  graphics.SetDefaultFontType(2);
  graphics.SetDefaultFontThickness(5);
  graphics.SetBlendModeAndParam(kBlendAlpha, 240);
  const int32_t scale = WindowScaleAtLeastOne();
  graphics.DrawBoxShape(0, 192, ScreenWidth() / scale * scale, 288, 0, 50, 0, 1);
  graphics.SetBlendModeAndParam(kBlendNormal, 255);
  graphics.SetBrightnessRGB(255, 255, 255);
  DrawBandLine(graphics, message, 200, true);
  DrawBandLine(graphics, detail, 234, true);
  DrawBandLine(graphics, location, 260, false);
  graphics.PresentScreen();
}

void EndFrameAndProgram() {
  GetShellNeighbours().EndFrameSteps();
  GetSceneState().scene_index = -1;
}

bool CloseRequested() {
  return GetShellPlatform().CloseRequested();
}

// Pumps the window's messages twice; true when the second pump says the program must end.
bool PumpSaysEnd() {
  ShellPlatform& platform = GetShellPlatform();
  platform.PumpMessages();
  return platform.PumpMessages() != 0;
}

void RestoreFontSize() { GetShellGraphics().SetDefaultFontSize(GetSystemState().base_font_size); }

void AppendDebugLine(const std::string& message, const std::string& detail, const std::string& location) {
  const char* locale = GameLocale();
  std::string& debug = DebugText();
  debug += Utf8ToCodePage(message, locale);
  debug += "\r\n";
  debug += Utf8ToCodePage(detail, locale);
  debug += "\r\n";
  debug += Utf8ToCodePage(location, locale);
  int32_t map_event = -1, common_event = -1, line = 0;
  GetShellNeighbours().RecordedLocation(map_event, common_event, line);
  std::string tail = " -->[";
  if (map_event != -1) tail += "MapEv" + std::to_string(map_event) + "/";
  if (common_event != -1) {
    tail += FillMessage(MessageCatalog::TextUtf8("ｺﾓﾝ%d/"), {std::to_string(common_event)});
  }
  tail += FillMessage(MessageCatalog::TextUtf8("%d行]"), {std::to_string(line)});
  debug += Utf8ToCodePage(tail, locale);
  debug += "\r\n";
  KeepDebugTextWithinLimit();
}

// Waits until the player dismisses the band: confirm or a left click pressed, either held for
// more than ten polls, or F11 or F12 (which run the hot keys).
void WaitForDismissal() {
  if (PumpSaysEnd()) {
    EndFrameAndProgram();
    return;
  }
  InputState& input = GetInputState();
  int held_polls = 0;
  for (;;) {
    input.Poll();
    // A replay that has ended reads no more input, and the game goes back to normal play at
    // the frame's end: its end ends the wait too.
    if (ReplayMode != 0 && ReplayEnded != 0) {
      RestoreFontSize();
      return;
    }
    if (input.function_held[kF12] != 0 || input.function_held[kF11] != 0) {
      GetShellNeighbours().HandleHotKeys();
      RestoreFontSize();
      return;
    }
    if (input.buttons_pressed[kButtonConfirm] != 0 || input.mouse_pressed[kMouseIndexLeft] != 0) {
      RestoreFontSize();
      return;
    }
    if (input.buttons_held[kButtonConfirm] != 0 || input.mouse_held[kMouseIndexLeft] != 0) {
      if (++held_polls > kHoldPollsToDismiss) {
        RestoreFontSize();
        return;
      }
    } else {
      held_polls = 0;
    }
    GetShellPlatform().WaitMilliseconds(16);
    if (PumpSaysEnd()) {
      EndFrameAndProgram();
      return;
    }
  }
}

}  // namespace error_report_detail

std::string& DebugText() {
  static std::string text;
  return text;
}

void KeepDebugTextWithinLimit() {
  std::string& text = DebugText();
  if (text.size() <= kDebugTextLimit) return;
  const size_t cut = text.find("\r\n", text.size() - kDebugTextLimit / 2);
  text.erase(0, cut == std::string::npos ? text.size() : cut + 2);
}

void SetErrorReportSkipsWait(bool skip) { error_report_detail::skip_wait = skip; }
bool ErrorReportSkipsWait() { return error_report_detail::skip_wait; }

void ReportError(const std::string& message_in, const std::string& detail_in, const std::string& location_in) {
  using namespace error_report_detail;
  SceneState& scene = GetSceneState();
  if (scene.restart_byte != 0 || scene.scene_index <= 0) {
    // Reports during a restart, a load or before the game scene runs are dropped; on Linux
    // they still reach the standard error stream.
    std::fprintf(stderr, "%s\n%s\n%s\n", message_in.c_str(), detail_in.c_str(), location_in.c_str());
    return;
  }
  const std::string& folder = GetExecutableFolderUtf8();
  const std::string message = StripThroughFolder(message_in, folder);
  const std::string detail = StripLeadingFolder(detail_in, folder);
  const std::string location = StripLeadingFolder(location_in, folder);
  AppendErrorLog(message);
  AppendErrorLog(detail);
  AppendErrorLog(location);
  AppendErrorLog("--------------------");
  if (CloseRequested() || scene.scene_index == -1) {
    EndFrameAndProgram();
    return;
  }
  DrawBand(message, detail, location);
  AppendDebugLine(message, detail, location);
  scene.error_text = message + "\n" + detail + "\n" + location;
  GetShellNeighbours().UpdateDebugWindow();
  // A report made while another waits (the wait's input poll plays a replay, which may report)
  // is shown and logged but does not wait in turn: the waits could otherwise nest without end.
  if (skip_wait || waiting) {
    RestoreFontSize();
    return;
  }
  waiting = true;
  struct EndOfWait {
    ~EndOfWait() { waiting = false; }  // also when the program's end unwinds the wait
  } end_of_wait;
  WaitForDismissal();
}

namespace error_report_detail {

// Every "\r\n" made "\n", as if each were replaced in turn with the search starting again from
// the beginning: a "\r" that comes to stand before the new "\n" goes as well, so a run of "\r"
// before a "\n" is dropped whole, and a "\r" before anything else stays. In one pass, so that
// even the largest debug text is saved at once.
std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      while (!out.empty() && out.back() == '\r') out.pop_back();
    }
    out += c;
  }
  return out;
}

}  // namespace error_report_detail

void SaveDebugLog() {
  std::string text = error_report_detail::WithLineFeeds(DebugText());
  text = GetShellNeighbours().UnescapeBackslashes(text);
  // A file that could not be written has shown the write's own message: it is neither opened
  // nor reported as saved.
  if (!WriteTextFile(text, "DebugLog.txt")) return;
  GetShellPlatform().OpenWithAssociatedProgram("DebugLog.txt");
  GetDataServices().ReportError(MessageCatalog::TextUtf8("デバッグウィンドウの内容をDebugLog.txtにセーブしました"),
                                 std::string(), std::string());
}

namespace error_report_detail {

int ReloadGraphics(int flag) {
  if (::chdir(GetExecutableFolderUtf8().c_str()) != 0) {
    // The folder stays as it is; the reloads below name their files from the game folder.
  }
  ShellNeighbours& neighbours = GetShellNeighbours();
  neighbours.ReloadWindowSkins();
  ReLoadGraphic(flag);
  neighbours.ReloadIcons();
  neighbours.ReloadPictureImages(flag);
  SceneState& scene = GetSceneState();
  scene.CreateScreens();
  scene.LoadTransitionGraphic(-2, 0, 0);
  neighbours.RequestTileViewRefresh();
  return scene.transition_mask_graph;
}

}  // namespace error_report_detail

void RestoreGraphics() { error_report_detail::ReloadGraphics(0); }
int ReloadAllGraphics() { return error_report_detail::ReloadGraphics(1); }

}  // namespace engine
