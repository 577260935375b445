#pragma once
// What the engine shell asks of the window for the mouse cursor: confining it to the game's area
// (from the client origin and the window's scale rate and mode) and showing or hiding it. It is
// the cursor_window member of the engine's services, which engine/game fills; tests install
// recording ones.
namespace engine {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class CursorWindow {
 public:
  virtual ~CursorWindow() = default;
  // Confines the mouse cursor to a rectangle in screen coordinates; null removes confinement.
  virtual void ClipCursor(const ScreenRect* rect) = 0;
  // The client area's top-left corner in screen coordinates.
  virtual void ClientOrigin(int& x, int& y) = 0;
  // The window's scale rate (drawn size over screen size).
  virtual double WindowScaleRate() = 0;
  // 1 while the program runs in a window, 0 in full screen.
  virtual int WindowMode() = 0;
  // Shows (1) or hides (0) the mouse cursor over the window.
  virtual void ShowMouseCursor(int shown) = 0;
};

// The implementation in use: the member of the installed services.
CursorWindow& GetCursorWindow();

}  // namespace engine
