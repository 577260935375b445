#pragma once
// What the engine shell and event execution ask of the window and the desktop: the window's
// message pump, waits that keep pumping, the close request, the title, the clipboard and opening
// a file with the desktop's program. It is the platform member of the engine's services: engine/game's implementation
// calls the media layer and the platform stand-ins; tests script the pump and the close request
// and record the rest. Message boxes take the one path of the data services
// (DataServices::MessageBox).
#include <string>

namespace engine {

class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // Handles the window's pending messages; non-zero when the program must end.
  virtual int PumpMessages() = 0;
  // Waits, pumping the window's messages.
  virtual void WaitMilliseconds(int milliseconds) = 0;
  // True once the main window has been asked to close.
  virtual bool CloseRequested() = 0;
  // The window's title (UTF-8).
  virtual void SetWindowTitle(const std::string& title) = 0;
  // Puts a text (UTF-8) on the clipboard as plain text; a clipboard that cannot be opened is
  // left alone.
  virtual void SetClipboardText(const std::string& text) = 0;
  // Opens a file of the current folder with the desktop's program for it; does nothing
  // without a display.
  virtual void OpenWithAssociatedProgram(const std::string& file_name) = 0;
  // Sends the main window the system command that restores it from a minimised or maximised
  // state (maximise false), or the one that maximises it (maximise true).
  virtual void SendWindowSizeCommand(bool maximise) = 0;
  // The client area a window with a title bar may have when it fills the first display: the
  // width of the display's usable part, and its height less the title bar the window manager
  // gives a framed window, so that a window of that client size still shows its title bar.
  // Left as they are where no display is known.
  virtual void FullScreenClientSize(int* width, int* height) = 0;
};

// The implementation in use: the member of the installed services.
ShellPlatform& GetShellPlatform();

}  // namespace engine
