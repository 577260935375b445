#pragma once
// The implementations of play that engine/game provides for the seams of the lower layers: the
// data services (the error report, message boxes, the process end), the records' neighbours,
// the clocks, the shell's neighbours and its platform. Engine builds one of each and installs
// them in the engine's services.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/data/service_types.h"
#include "engine/shell/cursor_window.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_platform.h"

namespace engine {

class SoundManager;
class TextWindows;

// Reports go to the shell's error report, message boxes through the platform stand-in, the
// location text is event execution's, and the process ends with exit.
class PlayDataServices final : public DataServices {
 public:
  void ReportError(const std::string& message, const std::string& detail, const std::string& location) override;
  int MessageBox(const std::string& text, const std::string& caption, int buttons) override;
  std::string ErrorLocation() override;
  void EndProcess(int code) override;
};

// The variable store's numbers, a reset non-main interpreter, and the text front's rewriting of
// the escapes of older saved texts.
class PlayRecordNeighbours final : public RecordNeighbours {
 public:
  int32_t ReadVariableNumber(int32_t id) override;
  InterpreterHandle MakeParallelInterpreter() override;
  std::string ExpandEscapes(std::string_view text) override;
};

// The monotonic millisecond clock, the media layer's microsecond clock and the system's wall
// clock.
class SystemClock final : public EngineClock {
 public:
  uint32_t TickCount() override;
  uint64_t Microseconds() override;
  std::time_t WallTime() override;
};

// What the shell asks of the layers above in play: the main interpreter, event execution's
// recorded location and step budget, the hot keys, the debug window, the save sections of the
// variables, the map, the party and the pictures, the steps of a live load and of a graphics
// reload, and the downloader's results.
class PlayShellNeighbours final : public ShellNeighbours {
 public:
  PlayShellNeighbours(SoundManager& sound, TextWindows& windows) : sound_(sound), windows_(windows) {}
  InterpreterHandle MakeMainInterpreter() override;
  void RecordedLocation(int32_t& map_event, int32_t& common_event, int32_t& line) override;
  void EndFrameSteps() override;
  void HandleHotKeys() override;
  void UpdateDebugWindow() override;
  std::unique_ptr<SaveSectionState> MakeSaveSection(SaveSectionId id, Database& variable_database) override;
  void StopMusicAndSound() override;
  void ReleaseAllGraphs() override;
  void ClearFontCacheAndReloadIcons() override;
  void ReloadCommonEvents() override;
  void ClearSoundRequests() override;
  // The first five faces go to the font cache's slots.
  void SetFontFaces(const std::vector<std::string>& faces) override;
  void RefreshLoadedWorld() override;
  void ReloadWindowSkins() override;
  void ReloadIcons() override;
  void ReloadPictureImages(int flag) override;
  void RequestTileViewRefresh() override;
  std::string UnescapeBackslashes(const std::string& text) override;
  void WriteDownloadedText(int32_t id, const std::string& text) override;
  void SetDownloadWait(EventInterpreter& interpreter, int32_t value) override;

 private:
  SoundManager& sound_;
  TextWindows& windows_;
};

// The media layer's message pump, waits, close request and title, the platform's clipboard,
// and files opened with xdg-open when a display exists.
class MediaShellPlatform final : public ShellPlatform {
 public:
  int PumpMessages() override;
  void WaitMilliseconds(int milliseconds) override;
  bool CloseRequested() override;
  void SetWindowTitle(const std::string& title) override;
  void SetClipboardText(const std::string& text) override;
  void OpenWithAssociatedProgram(const std::string& file_name) override;
  void SendWindowSizeCommand(bool maximise) override;
  void FullScreenClientSize(int* width, int* height) override;
};

// The main window of the window layer for the mouse cursor: its confinement, the client
// origin, the scale rate, the window mode and the cursor's display.
class MediaCursorWindow final : public CursorWindow {
 public:
  void ClipCursor(const ScreenRect* rect) override;
  void ClientOrigin(int& x, int& y) override;
  double WindowScaleRate() override;
  int WindowMode() override;
  void ShowMouseCursor(int shown) override;
};

// Opens a file with the desktop's program for it (xdg-open in the background); nothing
// without a display.
void OpenWithDesktopProgram(const std::string& file_name);

// A message box through the platform stand-in (one button); answers 0.
int ShowPlatformMessageBox(const std::string& text, const std::string& caption, int buttons);

}  // namespace engine
