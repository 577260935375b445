#pragma once
// The main window: its start-up and end, the window procedure, activation, the cursor and the
// character input that the window's messages carry; and the message pump that drives it.
#include <cstdint>

namespace ZiDiv {

struct BASEIMAGE;

// The text-input layer's touch record: up to 16 points of one message.
inline constexpr int kTouchFramePoints = 16;
struct TouchFrame {
  int64_t time;  // microseconds
  int count;
  struct {
    int id, x, y;
  } points[kTouchFramePoints];
};

// Error codes of start-up.
inline constexpr int kErrorDoubleStart = 0x1010002;
inline constexpr int kErrorWindowCreation = 0x1010003;
inline constexpr int kErrorLoaderThreads = 0x1010004;

// Settings.
int SetWindowTitle(const char* title);
int SetWindowIconResourceId(int id);
int SetAlwaysRunFlag(int flag);
int GetAlwaysRunFlag();
int SetDialogWindowHandle(uintptr_t window);
int SetUserWindowProcHook(int64_t (*hook)(uintptr_t window, uint32_t message, uint64_t wparam,
                                          int64_t lparam));
int SetUseHookResultFlag(int flag);
int SetMouseCursorVisible(int flag);
int GetMouseCursorVisible();

// Queries.
int GetWindowActiveFlag();
int GetWindowCloseRequested();
int GetWindowModeFlag();
uintptr_t GetMainWindowHandle();
uintptr_t GetTargetWindowHandle();
int GetMainWindowPosition(int* left, int* top);
int GetClientRectBelowToolbar(int* left, int* top, int* right, int* bottom);
int GetToolbarWindowHeight();
int GetMousePositionPlatform(int* x, int* y);
int IsCursorInClientArea();
int ShouldWaitWhileInactive();
int WaitWhileInactive();
int SetDesktopCompositionEnabled(int enable);
// Builds the per-pixel transparent window's look from the locked back screen. This window has no
// layered mode (nothing makes it per-pixel transparent), so there is no look to build: -1.
int UpdateTransparentWindowFromBackBuffer(const BASEIMAGE* image);
int ApplyDragFileAcceptance();

// Lifetime.
int InitializeMainWindow();
int TerminateMainWindow();
int64_t MainWindowProc(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam);
int QueueWindowActivation(uint64_t wparam, int64_t lparam, int from_activate_app);
int HandleWindowActivation(uint64_t wparam, int64_t lparam, int from_activate_app);
// 1 while HandleWindowActivation runs.
int IsHandlingWindowActivation();

// The message pump: 0 go on, -1 the program must end.
int PumpWindowMessagesBody();
int PumpWindowMessages();

// The character filter and control-character table of typed input, on their own: whether and
// what a WM_CHAR character or a key-down virtual key puts into the input buffer; 0 for nothing.
char16_t FilterTypedCharacter(char16_t character);
char16_t ControlCharacterOfKey(uint64_t virtual_key);

}  // namespace ZiDiv
