#pragma once
// The play-time hot keys: F3 debug window, F4 window size, F5 frame skip, F7 picture watch, F8
// title-bar display, F9 mouse clip and variable watch, F11 full screen or test-play reload, F12
// reset to the title, recovery after the Windows key, and screenshots saved as PNG files.
// HandleHotKeys reads the input state of the last poll; everything it asks of the window, the
// clock and the layers around it goes through HotKeyNeighbours.
#include <cstdint>
#include <string>

namespace engine {

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The "Game.dat" option bytes that allow each hot key.
inline constexpr size_t kOptionKeyF4 = 22;
inline constexpr size_t kOptionKeyF5 = 23;
inline constexpr size_t kOptionKeyF8 = 24;
inline constexpr size_t kOptionKeyF11 = 25;
inline constexpr size_t kOptionKeyF12 = 26;
inline constexpr size_t kOptionKeyScreenshot = 27;

inline constexpr int kWindowStyleCaptioned = 7;
inline constexpr int kWindowStyleBorderless = 2;
inline constexpr int kCommandRestore = 0;
inline constexpr int kCommandMaximise = 1;

// What the hot keys and the title-bar status ask of the window, the clock and the layers around
// them: the hot_keys member of the engine's services. PlayHotKeyNeighbours is the program's;
// tests record the calls, since a headless window cannot be restyled, maximised or measured
// against a desktop, and the layers' steps (a reload of the game data, the debug window) are
// told apart only by their order.
class HotKeyNeighbours {
 public:
  virtual ~HotKeyNeighbours() = default;
  // The window (media layer).
  virtual void ChangeWindowMode(int flag) = 0;
  virtual void SelectWindowStyle(int kind) = 0;
  virtual void SetWindowScaleRate(double x, double y) = 0;
  virtual double WindowScaleRate() = 0;
  virtual void MainWindowPosition(int* left, int* top) = 0;
  virtual void SetWindowPosition(int left, int top) = 0;
  virtual void SetWindowIcon(int id) = 0;
  virtual void SetWindowTitle(const std::string& title) = 0;
  virtual bool WindowActive() = 0;
  virtual void SetMouseCursorVisible(int visible) = 0;
  // kCommandRestore or kCommandMaximise.
  virtual void SendWindowCommand(int command) = 0;
  // The client area a window with a title bar may have on the desktop.
  virtual void UsableBounds(int* width, int* height) = 0;
  virtual bool PrintScreenDown() = 0;
  // Waits until a key goes down (headless, nobody presses one: it goes on at once).
  virtual void WaitAnyKey() = 0;
  virtual LocalTime Now() = 0;
  // The layers around.
  virtual bool DebugWindowOpen() = 0;
  virtual void OpenDebugWindow() = 0;
  virtual void CloseDebugWindow() = 0;
  virtual void DrawPictureWatch() = 0;
  virtual void DrawWatchOverlay(int reset_offset) = 0;
  virtual void ReloadAllGraphics() = 0;
  // With the cleared-screen request of the next frame.
  virtual void ReloadGameData() = 0;
  virtual void AbortDownload() = 0;
  // Graphic cells, font cache, pictures, icon list.
  virtual void ResetForTitle() = 0;
  virtual void SetResetCause(int cause) = 0;
};

// The implementation in use: the member of the installed services.
HotKeyNeighbours& GetHotKeyNeighbours();

// The program's: the media layer's window calls, the wall clock and the Print Screen key, and
// the test-play tools, the reload and the downloader of the layers around.
class PlayHotKeyNeighbours final : public HotKeyNeighbours {
 public:
  void ChangeWindowMode(int flag) override;
  void SelectWindowStyle(int kind) override;
  void SetWindowScaleRate(double x, double y) override;
  double WindowScaleRate() override;
  void MainWindowPosition(int* left, int* top) override;
  void SetWindowPosition(int left, int top) override;
  void SetWindowIcon(int id) override;
  void SetWindowTitle(const std::string& title) override;
  bool WindowActive() override;
  void SetMouseCursorVisible(int visible) override;
  void SendWindowCommand(int command) override;
  void UsableBounds(int* width, int* height) override;
  bool PrintScreenDown() override;
  void WaitAnyKey() override;
  LocalTime Now() override;
  bool DebugWindowOpen() override;
  void OpenDebugWindow() override;
  void CloseDebugWindow() override;
  void DrawPictureWatch() override;
  void DrawWatchOverlay(int reset_offset) override;
  void ReloadAllGraphics() override;
  void ReloadGameData() override;
  void AbortDownload() override;
  void ResetForTitle() override;
  void SetResetCause(int cause) override;
};

// The screenshot file name for a local time.
std::string ScreenshotFileName(const LocalTime& time);

// Saves the whole draw screen as a PNG file; false when nothing was written.
bool SaveScreenToPng(const std::string& file_name);

void HandleHotKeys();

// The Windows-key pending flag back to 0 (a new game).
void ResetHotKeyState();

}  // namespace engine
