/*
 * Creates, runs and ends the program's main window over one shared state record, which the setters
 * fill before start-up. InitializeMainWindow keeps the settings, clears the rest, starts the
 * loader and file access, checks a class name against a double start and opens the window;
 * TerminateMainWindow undoes this. In between, MainWindowProc offers a message to the user's hook
 * first, then turns it into input, geometry or activation changes. An activation may wait in a
 * queue before HandleWindowActivation pauses or resumes sound, movies and the graphics device,
 * which are reached through the input, sound and graphics modules.
 */
#include "media/window/main_window.h"

#include <unistd.h>

#include <cstring>

#include "media/core/async_load.h"
#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/core/win_api_table.h"
#include "media/file/file_handle.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"
#include "media/window/network.h"
#include "media/window/window_geometry.h"
#include "media/window/window_look.h"
#include "media/window/window_state.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace main_window_detail {

// Zeroes the whole record, so a field's meaning of "not set" has to be 0 unless it is given a
// value here or in InitializeMainWindow, which clears the record again.
WindowSystemState MakeStateAtLoad() {
  WindowSystemState state;
  std::memset(&state, 0, sizeof state);
  state.window_mode = 0;  // full screen until a program asks for a window
  return state;
}

// Filled by a function call during static initialisation, so setters must not be called from the
// static constructors of other files, where their values could be overwritten.
WindowSystemState g_state = MakeStateAtLoad();

// Window messages the procedure handles beyond those the stand-in produces.
constexpr int64_t kHitMenu = 5;  // the hit-test answer for a menu bar
constexpr uint32_t kWmEndSession = 0x16, kWmDisplayChange = 0x7E, kWmNcHitTest = 0x84,
                   kWmNcRButtonDown = 0xA4, kWmImeStartComposition = 0x10D,
                   kWmImeComposition = 0x10F, kWmImeSetContext = 0x281, kWmImeNotify = 0x282,
                   kWmImeRequest = 0x288, kWmEnterMenuLoop = 0x211, kWmExitMenuLoop = 0x212,
                   kWmMoving = 0x216, kWmDeviceChange = 0x219, kWmEnterSizeMove = 0x231,
                   kWmExitSizeMove = 0x232, kMmMciNotify = 0x3B9, kWmF10Held = 0x46F,
                   kWmMessageKey = 0x470, kWmSocket = 0x505;
// These are compared with the command after its low four bits are masked off, so they must end in
// a zero digit.
constexpr uint64_t kScMove = 0xF010, kScScreenSave = 0xF140, kScMonitorPower = 0xF170;
// The key path refuses a repeat up to and including 40 ms, the character path only below it: a
// repeat after exactly 40 ms is dropped by HandleKeyDown and accepted by HandleChar.
constexpr int kRepeatWindowMilliseconds = 40;
constexpr int kRepresentInterval = 64;

// The limit equals kOsVersionCodeLinux, so a state holding that code takes the newer typing path,
// with its input-method checks and repeat filter.
bool FromWindows10(const WindowSystemState& s) { return s.os_version_code >= 0x10C; }
// The system from which leaving full screen also minimises a window drawn by a device.
constexpr int kOsVersionCodeVista = 0x108;
// The graphics back end whose swap chain holds the full-screen state itself.
constexpr int kGraphicsApiTypeDirect3D11 = 2;

// Drops a character that repeats the last one within the repeat window; else remembers it.
bool AcceptTyped(WindowSystemState& s, char16_t character, bool inclusive) {
  int now = GetMillisecondCount();
  int elapsed = now - s.last_char_time;
  if (character == s.last_char &&
      (inclusive ? elapsed <= kRepeatWindowMilliseconds : elapsed < kRepeatWindowMilliseconds))
    return false;
  // Reached only for an accepted character. A refused repeat leaves the time alone, so a held key
  // is thinned rather than silenced: with repeats at 0, 30 and 60 ms, the one at 30 is dropped and
  // the one at 60 passes, being measured from 0.
  s.last_char = character;
  s.last_char_time = now;
  return true;
}

// Handles the editing and cursor keys, which are turned into control characters here and pushed
// directly. They do not pass FilterTypedCharacter, which would drop most of these codes.
void HandleKeyDown(WindowSystemState& s, uint64_t key) {
  InputModule& input = GetInputModule();
  // Tested before anything is remembered, so that a key lost to a full buffer does not make its
  // next press look like a repeat.
  if (CallModule(input.input_char_buffer_full) != 0) return;
  if (FromWindows10(s) && CallModule(input.ime_composing) != 0) return;
  char16_t character = ControlCharacterOfKey(key);
  if (character == 0) return;
  if (FromWindows10(s) && !AcceptTyped(s, character, true)) return;
  // Older systems have no repeat filter, but the last character and its time are still recorded,
  // as AcceptTyped does on the newer ones.
  if (!FromWindows10(s)) {
    s.last_char = character;
    s.last_char_time = GetMillisecondCount();
  }
  CallModule(input.push_input_char, character);
}

// Handles translated characters. The repeat test sees the raw character and the filter comes after
// it, so even a character that is then dropped counts as the last one typed.
void HandleChar(WindowSystemState& s, char16_t character) {
  InputModule& input = GetInputModule();
  if (FromWindows10(s)) {
    if (CallModule(input.ime_composing) != 0) return;
    // With the input method open, printable characters are left to it, while control characters
    // such as Backspace or Enter still go through.
    if (character >= 0x20 && CallModule(input.ime_open) != 0) return;
    if (!AcceptTyped(s, character, false)) return;
  } else {
    s.last_char = character;
    s.last_char_time = GetMillisecondCount();
  }
  char16_t stored = FilterTypedCharacter(character);
  if (stored != 0) CallModule(input.push_input_char, stored);
}

void AccumulateWheel(int& accumulator, uint64_t wparam) {
  // The wheel movement is the signed high word: 0x00780000 gives 120 and 0xFF880000 gives -120.
  // Without the 16-bit cast the second would read as 65416.
  int d = static_cast<int16_t>((wparam >> 16) & 0xFFFF);
  // A turn in the opposite direction discards what has gathered instead of cancelling it out: 240
  // followed by -120 leaves -120, not 120, so the new direction shows at once.
  if ((d < 0 && accumulator > 0) || (d > 0 && accumulator < 0)) {
    accumulator = d;
  } else {
    accumulator += d;
  }
}

// Brings the pointer in line with cursor_shown. A hidden cursor is hidden over the client area or
// anywhere in full screen; over the frame or another window it is shown again. Mouse and cursor
// messages call this because the answer changes as the pointer moves.
void ApplyCursorRule(WindowSystemState& s) {
  if (s.cursor_shown == 0 && (s.window_mode == 0 || IsCursorInClientArea() != 0)) {
    platform::RemoveCursorShape();
    // Visibility is a counter, not a switch, so one call may not be enough. The loop lowers it
    // until it is negative, and the other branch raises it until it is at least 0.
    while (platform::ShowCursorCount(0) >= 0) {
    }
  } else {
    while (platform::ShowCursorCount(1) < 0) {
    }
  }
}

void MouseButton(WindowSystemState& s, uint32_t message, int64_t lparam) {
  // The message gives a point relative to the client area, so the client origin is added before
  // conversion: x 20 in a client starting at 100 is screen x 120. The sums are passed by value,
  // which lets x and y also receive the result.
  int x = platform::LowWordSigned(lparam), y = platform::HighWordSigned(lparam);
  // Every full-screen fit shows the screen scaled into the desktop (the display mode is never
  // switched), so the point is converted in all of them.
  ScreenPointToDrawPoint(x + s.client.left, y + s.client.top, &x, &y);
  // Buttons are single bits (1 left, 2 right, 4 middle), and pressed stays 0 for a release. A
  // press goes to both the click log and the button log, a release to the button log alone.
  int button = 0, pressed = 0;
  switch (message) {
    case platform::kWmLButtonDown: button = 1; pressed = 1; break;
    case platform::kWmLButtonUp: button = 1; break;
    case platform::kWmRButtonDown: button = 2; pressed = 1; break;
    case platform::kWmRButtonUp: button = 2; break;
    case platform::kWmMButtonDown: button = 4; pressed = 1; break;
    case platform::kWmMButtonUp: button = 4; break;
    default: break;
  }
  InputModule& input = GetInputModule();
  if (pressed != 0) CallModule(input.append_mouse_click_log, x, y, button);
  CallModule(input.append_mouse_button_log, x, y, button, pressed);
  ApplyCursorRule(s);
}

void HandleTouch(uint64_t wparam, int64_t lparam) {
  // The low word of wparam is the number of points and lparam is the handle they are read through.
  // That handle is closed at the end on every path, even when the allocation or the read failed.
  int n = static_cast<int>(wparam & 0xFFFF);
  platform::TouchPoint local[kTouchFramePoints];
  platform::TouchPoint* points = local;
  // Ordinary frames use the stack array and larger ones a tracked block. All points must be read
  // even when they exceed a frame, since lifted ones are skipped and a later one may still belong
  // in it.
  if (n > kTouchFramePoints) {
    points = static_cast<platform::TouchPoint*>(AllocTrackedMemory(
        sizeof(platform::TouchPoint) * static_cast<size_t>(n), __FILE__, __LINE__));
  }
  if (points != nullptr && platform::GetTouchPoints(lparam, n, points) != 0) {
    TouchFrame frame{};
    frame.time = n > 0 ? static_cast<int64_t>(points[0].time) * 1000 : 0;
    // Lifted points take no slot, so the frame holds only fingers still down. Points beyond
    // kTouchFramePoints are dropped. A frame in which every finger was lifted is still stored,
    // with count 0, which tells the input module that nothing touches the screen.
    for (int i = 0; i < n && frame.count < kTouchFramePoints; ++i) {
      if ((points[i].flags & platform::kTouchUp) != 0) continue;
      int x = 0, y = 0;
      // Touch positions come in hundredths of a pixel and already in screen coordinates: 12345
      // becomes 123, and no client origin is added as it is for mouse buttons.
      ScreenPointToDrawPoint(points[i].x / 100, points[i].y / 100, &x, &y);
      frame.points[frame.count++] = {static_cast<int>(points[i].id), x, y};
    }
    CallModule(GetInputModule().store_touch_input, static_cast<const TouchFrame*>(&frame));
  }
  if (points != local && points != nullptr) FreeTrackedMemory(points);
  platform::CloseTouchPoints(lparam);
}

void ProcessWindowPaint() {
  WindowSystemState& s = GetWindowSystemState();
  GraphicsModule& graphics = GetGraphicsModule();
  if (IsMediaLibraryInitialised() == 0) {
    // Until the library has a screen to show, the window shows the drawing background colour
    // (black when none is set) rather than whatever the window system left in it.
    int red = 0, green = 0, blue = 0;
    // Any answer but 1 means black, even if the call wrote some of the three values.
    if (CallModule(graphics.get_background_color, &red, &green, &blue) != 1) red = green = blue = 0;
    const auto channel = [](int value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
    // Each channel is clamped to 0-255 before packing, so that none spills into its neighbour: red
    // 300, green 128, blue -5 gives 0xFF8000.
    platform::FillWindowClientArea(s.main_window, channel(red) << 16 | channel(green) << 8 | channel(blue));
    return;
  }
  // The screen is presented again only when the draw target is reported as -2; for any other
  // answer nothing is presented and the pending mark stays as it was.
  if (CallModule(graphics.get_draw_target_screen) != -2) return;
  // The window system always asks for the whole client area, which is re-presented at once,
  // without waiting for the vertical blank (the wait is put back as it was after).
  const int waited = CallModule(graphics.switch_present_vsync_wait, 0);
  CallModule(graphics.represent_screen);
  CallModule(graphics.switch_present_vsync_wait, waited);
  s.last_represent_time = GetMillisecondCount();
  s.represent_pending = 0;
}

// Ends the timer period begun at start-up, once.
void EndTimerPeriod(WindowSystemState& s) {
  // timer_period is set only when beginning the period succeeded, so 0 means there is nothing to
  // end. Clearing it afterwards keeps begin and end paired when shutdown runs twice.
  if (s.timer_period != 0) platform::win32::EndTimerPeriod(s.timer_period);
  s.timer_period = 0;
}

// Treats a menu or a frame drag as a loss of activation. It calls the handler directly instead of
// queueing, so the pause is in force before the window system goes on with its own loop.
void StartModalPause(WindowSystemState& s) {
  if (s.modal_pause != 0) return;
  s.modal_pause = 1;
  HandleWindowActivation(0, 0, 0);
}

// Runs on each cursor message, so the flag test matters: without it every such message would queue
// another activation.
void EndModalPause(WindowSystemState& s) {
  if (s.modal_pause == 0) return;
  s.modal_pause = 0;
  QueueWindowActivation(1, 0, 0);
}

// TerminateMainWindow tests and sets the same flag, so a close asked for here is not posted a
// second time at shutdown.
void PostCloseOnce(WindowSystemState& s) {
  if (s.close_requested != 0) return;
  s.close_requested = 1;
  platform::PostWindowMessage(s.main_window, platform::kWmClose, 0, 0);
}

void PauseEverything(int pause) {
  SoundModule& sound = GetSoundModule();
  if (pause != 0) {
    CallModule(sound.pause_all_movies);
  } else {
    CallModule(sound.resume_all_movies);
  }
  CallModule(sound.pause_all_sounds, pause);
  CallModule(sound.pause_soft_sound_players, pause);
}

int DesktopDisplayCount() { return platform::GetDisplayCount(); }

}  // namespace main_window_detail

WindowSystemState& GetWindowSystemState() { return main_window_detail::g_state; }

// In full screen exactly one of this and IsDesktopFullScreen is true, depending on whether the fit
// mode is nonzero; in window mode both are false and the graphics module is not asked.
int IsExclusiveFullScreen() {
  return GetWindowSystemState().window_mode == 0 &&
                 CallModule(GetGraphicsModule().full_screen_fit_mode) != 0
             ? 1
             : 0;
}

int IsDesktopFullScreen() {
  return GetWindowSystemState().window_mode == 0 &&
                 CallModule(GetGraphicsModule().full_screen_fit_mode) == 0
             ? 1
             : 0;
}

// Maps Delete, the arrows, Home, End, Page Up and Page Down to control codes; Left (0x25), for
// example, gives 0x1D. 0 means the key yields no character here, and HandleKeyDown then leaves the
// last typed character untouched.
char16_t ControlCharacterOfKey(uint64_t virtual_key) {
  switch (virtual_key) {
    case 0x2E: return 0x10;
    case 0x25: return 0x1D;
    case 0x27: return 0x1C;
    case 0x26: return 0x1E;
    case 0x28: return 0x1F;
    case 0x24: return 0x1A;
    case 0x23: return 0x19;
    case 0x21: return 0x17;
    case 0x22: return 0x15;
    default: return 0;
  }
}

char16_t FilterTypedCharacter(char16_t character) {
  // The line feed is changed first because it is not in the list below and would otherwise be
  // dropped. So 0x0A is stored as 0x0D, 0x0C gives 0, and anything from 0x20 up passes unchanged.
  if (character == 0x0A) character = 0x0D;
  if (character >= 0x20) return character;
  switch (character) {
    case 0x08: case 0x09: case 0x0D: case 0x10: case 0x1B: case 0x03: case 0x16: case 0x18:
    case 0x01:
      return character;
    default: return 0;
  }
}

namespace main_window_detail {

// The class name of a window with `title` (whose conversion is `wide`): the title as converted
// when that holds every byte of it. A title the conversion cuts short (at a byte that is no
// character of the narrow format, or at the length a window text holds) takes its bytes
// instead, each as a character of its own from a private-use block (U+F700 + the byte), so that
// two titles that differ past the cut still name two classes, and so two locks.
void MakeTitleClassName(const char* title, const char16_t* wide, char16_t* class_name) {
  constexpr int kUnits = kWindowTextBytes / 2;
  const int bytes = static_cast<int>(strnlen(title, kWindowTextBytes * 4));
  // With no destination the conversion only measures. Its count includes the terminator, so a
  // title of 3 bytes that survives the round trip gives 4; any other count means something was
  // lost.
  const int back = ConvertCodeFormatString(wide, -1, GetWideCharCodeFormat(), nullptr, 0, GetCharCodeFormat());
  if (back == bytes + 1) {
    std::memcpy(class_name, wide, sizeof(char16_t) * kUnits);
    return;
  }
  int i = 0;
  // The unsigned cast keeps high bytes inside the block: 0x83 becomes 0xF783, whereas a signed
  // char would be sign-extended and give 0xF683. The loop stops one unit early to leave room for
  // the terminator.
  for (; i < kUnits - 1 && title[i] != 0; ++i) class_name[i] = static_cast<char16_t>(0xF700 + static_cast<uint8_t>(title[i]));
  class_name[i] = 0;
}

}  // namespace main_window_detail

// Before the window exists the title is only stored, and InitializeMainWindow uses it at creation.
// The class name derived from it takes effect only if none is set at that time, so a later title
// change renames the window but not its class. A failed conversion returns -1 and leaves the old
// title in place.
int SetWindowTitle(const char* title) {
  WindowSystemState& s = GetWindowSystemState();
  char16_t wide[kWindowTextBytes / 2];
  if (ConvertCodeFormatString(title, -1, GetCharCodeFormat(), wide, sizeof wide,
                              GetWideCharCodeFormat()) <= 0)
    return -1;
  std::memcpy(s.title, wide, sizeof wide);
  // Ends the text even when the conversion filled the whole buffer, because what follows reads up
  // to a terminator.
  s.title[kWindowTextBytes / 2 - 1] = 0;
  main_window_detail::MakeTitleClassName(title, s.title, s.title_class_name);
  s.title_set = 1;
  if (s.main_window != 0) platform::SetWindowTitle(s.main_window, s.title);
  return 0;
}

int SetWindowIconResourceId(int id) {
  GetWindowSystemState().icon_resource_id = id;  // the window system keeps its own icon
  return 0;
}
// A nonzero flag stops ShouldWaitWhileInactive from asking for a wait and skips the usual pause on
// losing activation. The pause made when a display-mode full screen is left does not look at it.
int SetAlwaysRunFlag(int flag) {
  GetWindowSystemState().always_run = flag;
  return 0;
}
int GetAlwaysRunFlag() { return GetWindowSystemState().always_run; }
int SetDialogWindowHandle(uintptr_t window) {
  GetWindowSystemState().dialog_window = window;
  return 0;
}
// The hook sees each message before the window's own handling. It is one of the settings
// InitializeMainWindow carries over, so it may be set before start-up and then also receives the
// messages of window creation.
int SetUserWindowProcHook(int64_t (*hook)(uintptr_t, uint32_t, uint64_t, int64_t)) {
  GetWindowSystemState().user_hook = hook;
  return 0;
}
// Works only when called from inside the hook: MainWindowProc clears the flag just before each
// hook call and reads it just after.
int SetUseHookResultFlag(int flag) {
  GetWindowSystemState().use_hook_result = flag;
  return 0;
}
int GetMouseCursorVisible() { return GetWindowSystemState().cursor_visible; }
int GetWindowActiveFlag() { return GetWindowSystemState().active; }
int UpdateTransparentWindowFromBackBuffer(const BASEIMAGE*) { return -1; }
int GetWindowCloseRequested() { return GetWindowSystemState().close_requested; }
int GetWindowModeFlag() { return GetWindowSystemState().window_mode; }
uintptr_t GetMainWindowHandle() { return GetWindowSystemState().main_window; }
uintptr_t GetTargetWindowHandle() { return GetWindowSystemState().main_window; }
int GetToolbarWindowHeight() { return 0; }
// The desktop has no composition switch of its own (no desktop window manager interface): only
// the state asked for is kept.
int SetDesktopCompositionEnabled(int enable) {
  GetWindowSystemState().desktop_composition = enable;
  return 0;
}
// The window never takes files dropped onto it.
int ApplyDragFileAcceptance() {
  const uintptr_t window = GetWindowSystemState().main_window;
  return window != 0 ? platform::AcceptDroppedFiles(window, 0) : 0;
}

// Answers from the rectangle recorded by the move and size messages, without asking the window
// system. Null outputs are skipped, as they are in GetClientRectBelowToolbar.
int GetMainWindowPosition(int* left, int* top) {
  WindowSystemState& s = GetWindowSystemState();
  if (left != nullptr) *left = s.window_rect.left;
  if (top != nullptr) *top = s.window_rect.top;
  return 0;
}

int GetClientRectBelowToolbar(int* left, int* top, int* right, int* bottom) {
  WindowSystemState& s = GetWindowSystemState();
  if (left != nullptr) *left = s.client.left;
  if (top != nullptr) *top = s.client.top;
  if (right != nullptr) *right = s.client.right;
  if (bottom != nullptr) *bottom = s.client.bottom;
  return 0;
}

int GetMousePositionPlatform(int* x, int* y) {
  int sx = 0, sy = 0;
  platform::GetCursorScreenPosition(&sx, &sy);
  return ScreenPointToDrawPoint(sx, sy, x, y);
}

// Both the pointer and the stored client rectangle are in screen coordinates. The right and bottom
// edges lie outside: with a client from 100 to 740, x 739 is inside and 740 is not.
int IsCursorInClientArea() {
  WindowSystemState& s = GetWindowSystemState();
  int x = 0, y = 0;
  platform::GetCursorScreenPosition(&x, &y);
  return x >= s.client.left && x < s.client.right && y >= s.client.top && y < s.client.bottom
             ? 1
             : 0;
}

// cursor_visible holds what was asked for and cursor_shown what was last applied, which
// ApplyCursorRule follows afterwards. The flag -1 keeps the wish and applies it again.
int SetMouseCursorVisible(int flag) {
  WindowSystemState& s = GetWindowSystemState();
  if (flag != -1) s.cursor_visible = flag;
  int wanted = s.cursor_visible;
  // An unchanged wish returns early, but -1 always goes on, so the counter can be put right after
  // something else has changed it.
  if (flag != -1 && wanted == s.cursor_shown) return 0;
  if (wanted == 0 && (IsExclusiveFullScreen() != 0 || IsCursorInClientArea() != 0)) {
    while (platform::ShowCursorCount(0) >= 0) {
    }
  } else {
    while (platform::ShowCursorCount(1) < 0) {
    }
  }
  // Posted, not sent: the message is handled at a later pump, by which time cursor_shown below
  // holds the new value that ApplyCursorRule will read.
  if (s.main_window != 0) platform::PostWindowMessage(s.main_window, platform::kWmSetCursor, 0, 0);
  s.cursor_shown = wanted;
  return 0;
}

int ShouldWaitWhileInactive() {
  WindowSystemState& s = GetWindowSystemState();
  // The module is asked last: every draw passes here, and the flags settle it almost always.
  return (s.active == 0 || s.minimised != 0) && s.always_run == 0 && s.painting == 0 &&
                 s.quit == 0 && s.main_window != 0 &&
                 CallModule(GetGraphicsModule().is_device_busy) == 0
             ? 1
             : 0;
}

// Holds the caller until the window is active and not minimised, or until the pump reports a
// nonzero result. It returns 0 in each case, so a caller that must know whether the program is
// ending has to check that separately.
int WaitWhileInactive() {
  WindowSystemState& s = GetWindowSystemState();
  if (ShouldWaitWhileInactive() == 0) return 0;
  s.inactive_wait_start = GetMillisecondCount();
  // Messages have to be pumped inside the wait, since the activation that ends it arrives as a
  // message.
  while (PumpWindowMessagesBody() == 0) {
    if (s.active != 0 && s.minimised == 0) break;
  }
  return 0;
}

// While the pump runs, a change is put into a ring so that it is not handled in the middle of
// message dispatch. Outside the pump, during creation or with the ring full it is handled at once,
// and the result is then the handler's own.
int QueueWindowActivation(uint64_t wparam, int64_t lparam, int from_activate_app) {
  WindowSystemState& s = GetWindowSystemState();
  if (s.pump_running != 0 && s.creating == 0 && s.activation_count < kActivationQueueSize) {
    s.activation_queue[s.activation_write] = {wparam, lparam, from_activate_app};
    // The write position wraps round to 0 after the last slot, while activation_count tells a full
    // ring from an empty one, as equal positions could mean either.
    s.activation_write = (s.activation_write + 1) % kActivationQueueSize;
    ++s.activation_count;
    return 0;
  }
  return HandleWindowActivation(wparam, lparam, from_activate_app);
}

int IsHandlingWindowActivation() { return GetWindowSystemState().handling_activation; }

int HandleWindowActivation(uint64_t wparam, int64_t, int) {
  WindowSystemState& s = GetWindowSystemState();
  // Marked for as long as the change is handled, however it ends: what it calls may read the
  // input, which must not wait there for an activation (the one being handled).
  struct Marked {
    WindowSystemState& s;
    // Initialised from s, so it must stay declared after it. Restoring this value instead of 0
    // keeps an outer call marked when one activation is handled inside another.
    int before = s.handling_activation;
    explicit Marked(WindowSystemState& state) : s(state) { s.handling_activation = 1; }
    ~Marked() { s.handling_activation = before; }
  } marked{s};
  // The low word says whether the window is active, the high word whether it is minimised:
  // 0x00000001 counts as active, while 0x00010001 (activated but minimised) and 0 count as
  // inactive.
  int active = (wparam & 0xFFFF) != 0 && ((wparam >> 16) & 0xFFFF) == 0 ? 1 : 0;
  // During creation the flag alone is recorded. The modules are not called, because the window is
  // not finished; InitializeMainWindow sets the flag itself before it ends this phase.
  if (s.creating != 0) {
    s.active = active;
    return 0;
  }
  // Losing activation can be reported twice, by the window message and by the application message.
  // The second finds no change and stops here, so nothing is paused twice.
  if (active == s.active) return 0;
  s.active = active;
  InputModule& input = GetInputModule();
  GraphicsModule& graphics = GetGraphicsModule();
  const int display_mode = IsExclusiveFullScreen();
  const bool swap_chain = CallModule(graphics.graphics_api_type) == main_window_detail::kGraphicsApiTypeDirect3D11;
  if (active != 0) {
    CallModule(input.notify_activation, 1);
    // The device is looked at before anything plays again.
    if (display_mode == 0) CallModule(graphics.check_device_lost);
    if (display_mode != 0 && IsMediaLibraryInitialised() != 0) {
      // Back into full screen: the device had let it go, so everything plays again, whatever
      // always-run says.
      if (swap_chain) {
        CallModule(graphics.set_fullscreen_state, 1);
      } else {
        CallModule(graphics.restore_graphics_device);
      }
      s.fullscreen_pause = 0;
      main_window_detail::PauseEverything(0);
      CallModule(input.reacquire_devices);
    } else {
      // Mirrors the test made on losing activation: a program that always runs was not paused then
      // and has nothing to resume.
      if (s.always_run == 0) main_window_detail::PauseEverything(0);
      // Desktop full screen stays above other windows only while active. The other half takes this
      // away again, so that the window switched to can cover it.
      if (IsDesktopFullScreen() != 0) platform::SetWindowTopmost(s.main_window, 1);
      CallModule(input.reacquire_devices);
    }
  } else {
    CallModule(input.notify_activation, 0);
    bool paused_in_full_screen = false;
    if (display_mode != 0) {
      if (swap_chain) {
        CallModule(graphics.set_fullscreen_state, 0);
      } else {
        CallModule(graphics.release_device_objects);
      }
      // The desktop's display mode is never switched away from (the full-screen window covers
      // the display at the desktop's mode), so it stands already; the window goes out of sight.
      if (s.os_version_code >= main_window_detail::kOsVersionCodeVista || CallModule(graphics.graphics_device_in_use) == 0)
        platform::MinimiseWindow(s.main_window);
      // After a changed display mode, a DirectDraw screen can come back only through the program's
      // restore callback. Without one the program is closed: the close is posted, not carried out
      // here, and -1 skips the remaining steps.
      if (CallModule(graphics.display_mode_changed) != 0 && CallModule(graphics.directdraw_object_exists) != 0) {
        SetDesktopCompositionEnabled(1);
        if (CallModule(graphics.has_graphics_restore_callback) == 0) {
          LogAddUtf16Text(u"復元関数が登録されていないため終了します\n");
          main_window_detail::PostCloseOnce(s);
          return -1;
        }
        main_window_detail::PauseEverything(1);
        s.fullscreen_pause = 1;
        paused_in_full_screen = true;
      }
    }
    // Skipped when the full-screen branch has already paused everything. That branch ignores the
    // always-run flag, and the way back into full screen resumes everything without looking at it
    // either.
    if (!paused_in_full_screen) {
      if (s.always_run == 0) main_window_detail::PauseEverything(1);
      CallModule(input.reacquire_devices);
    }
    if (IsDesktopFullScreen() != 0) platform::SetWindowTopmost(s.main_window, 0);
  }
  CallModule(input.refresh_pad_vibration);
  return 0;
}

// Cases that break go on to the default procedure at the end; cases that return keep the message
// from it. A new case must choose between the two, since the window system's own reaction depends
// on it.
int64_t MainWindowProc(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  using namespace main_window_detail;
  WindowSystemState& s = GetWindowSystemState();
  EnsureWinApiTable();
  if (s.user_hook != nullptr) {
    // Cleared before every call so that a result claimed for one message does not swallow the next
    // one.
    s.use_hook_result = 0;
    int64_t result = s.user_hook(window, message, wparam, lparam);
    if (s.use_hook_result != 0) return result;
  }
  InputModule& input = GetInputModule();
  switch (message) {
    case platform::kWmDestroy:
      LogAddUtf16Text(u"ウインドウが破棄されようとしています\n");
      // TerminateMainWindow pumps messages until this is set, so the flag must be raised even when
      // the program did not ask for the close itself.
      s.window_destroyed = 1;
      platform::PostQuitMessage(0);
      s.quit = 1;
      SetEndRequest();
      LogAddUtf16Text(u"ソフトを終了する準備が整いました\n");
      break;
    case platform::kWmMove: {
      platform::ScreenRect rect;
      if (platform::GetWindowFrameRect(window, &rect) == 0) s.window_rect = {rect.left, rect.top, rect.right, rect.bottom};
      // The client position is not followed in a display-mode full screen, whose rectangle was
      // stored at creation, nor while a mode change is moving the window itself.
      if (IsExclusiveFullScreen() == 0 && s.mode_changing == 0)
        ProcessWindowMove(platform::LowWordSigned(lparam), platform::HighWordSigned(lparam));
      break;
    }
    case platform::kWmSize: {
      platform::ScreenRect frame, client;
      const bool known = platform::GetWindowFrameRect(window, &frame) == 0 &&
                         platform::GetWindowClientRect(window, &client) == 0;
      if (known) s.window_rect = {frame.left, frame.top, frame.right, frame.bottom};
      // Read before it is overwritten, because a window restored from minimised straight to
      // maximised keeps the sizes recorded earlier. Minimising set maximised to 0, so the first
      // maximised size afterwards is not recorded; maximised is then 1 again, and the next one is.
      bool was_minimised = s.minimised != 0;
      s.minimised = wparam == platform::kSizeMinimized ? 1 : 0;
      if (wparam == platform::kSizeMaximized) {
        // Every size of a maximised window is recorded, the first and each one the window
        // manager settles on after it, whatever an earlier maximise recorded: the screen is
        // scaled to the client area the window has.
        if (known && (s.maximised != 0 || !was_minimised)) {
          s.maximised_client = {client.left, client.top, client.right, client.bottom};
          s.maximised_window = s.window_rect;
        }
        s.maximised = 1;
      } else {
        s.maximised = 0;
      }
      if (s.minimised == 0) ApplyWindowSize();
      s.margin_repaint_trigger = 1;
      break;
    }
    case platform::kWmActivate: QueueWindowActivation(wparam, lparam, 0); break;
    case platform::kWmPaint:
      s.margin_repaint_trigger = 1;
      if (IsExclusiveFullScreen() == 0) {
        // Marks the repaint so that ShouldWaitWhileInactive answers 0 meanwhile. Otherwise drawing
        // for an inactive window could stop to wait for activation inside its own paint message.
        s.painting = 1;
        ProcessWindowPaint();
        s.painting = 0;
      }
      break;
    case platform::kWmClose:
      LogAddUtf16Text(u"ウインドウを閉じようとしています\n");
      // The window is destroyed here and the message ends with 0, because the Win32 default answer
      // to a close would be to destroy the window too.
      platform::DestroyClassWindow(window);
      if (s.closing_stage == 0) s.closing_stage = 4;
      return 0;
    case kWmEndSession: break;
    case platform::kWmActivateApp:
      // Only the loss is taken from this message; gaining activation is left to the activate
      // message.
      if (wparam == 0) QueueWindowActivation(0, lparam, 1);
      break;
    case platform::kWmSetCursor:
      // Also the way out of a pause begun by a right press on the frame that opened no menu, for
      // which no loop-exit message follows.
      EndModalPause(s);
      ApplyCursorRule(s);
      break;
    case kWmDisplayChange:
      if (IsExclusiveFullScreen() == 0 && s.mode_changing == 0) {
        int bits = 0;
        GetModuleScreenMode(nullptr, nullptr, &bits);
        int depth = static_cast<int>(wparam);
        // Only a change of colour depth matters, not of size. From 32 bits to 16 with a restore
        // callback, movies resume; without a callback, or on a change to 24 or 8 bits, the program
        // closes.
        if (depth != bits) {
          if (CallModule(GetGraphicsModule().has_graphics_restore_callback) == 0 || depth == 24 ||
              depth == 8) {
            LogAddUtf16Text(u"復元関数が登録されていないためか画面が24ビットカラー、又は8ビットカラーに変更されたため終了します\n");
            PostCloseOnce(s);
          } else {
            CallModule(GetSoundModule().resume_all_movies);
          }
        }
      }
      break;
    case kWmNcHitTest:
      // In full screen with a display-mode change, the top rows of a device's screen count as
      // the menu bar.
      if (CallModule(GetGraphicsModule().graphics_device_in_use) != 0 && IsExclusiveFullScreen() != 0 &&
          platform::HighWordSigned(lparam) < 8)
        return kHitMenu;
      break;
    case kWmNcRButtonDown:
    case kWmEnterMenuLoop:
    case kWmEnterSizeMove:
      if (IsExclusiveFullScreen() == 0) StartModalPause(s);
      break;
    case kWmExitMenuLoop:
    case kWmExitSizeMove: EndModalPause(s); break;
    case platform::kWmKeyDown: HandleKeyDown(s, wparam); break;
    case platform::kWmChar: HandleChar(s, static_cast<char16_t>(wparam)); break;
    case platform::kWmSysChar: s.last_sys_char = static_cast<int>(wparam); return 0;
    case kWmImeStartComposition:
    // The value between start and composition, 0x10E, is the end of a composition.
    case kWmImeStartComposition + 1:
    case kWmImeComposition:
    case kWmImeSetContext:
    case kWmImeNotify:
    case kWmImeRequest:
      return CallModule(input.process_ime_message, window, message, wparam, lparam);
    case platform::kWmSysCommand: {
      // The system uses the low four bits for itself, so a drag by the title bar may arrive as
      // 0xF012 and must still match 0xF010. Returning 1 below keeps the screen saver and monitor
      // power-off from the default procedure.
      uint64_t command = wparam & 0xFFF0;
      if (command == kScMove) StartModalPause(s);
      if (command == kScMonitorPower || command == kScScreenSave) return 1;
      break;
    }
    case platform::kWmMouseMove: ApplyCursorRule(s); break;
    case platform::kWmLButtonDown:
    case platform::kWmLButtonUp:
    case platform::kWmRButtonDown:
    case platform::kWmRButtonUp:
    case platform::kWmMButtonDown:
    case platform::kWmMButtonUp: MouseButton(s, message, lparam); break;
    case platform::kWmMouseWheel: AccumulateWheel(s.wheel_vertical, wparam); break;
    case platform::kWmMouseHWheel: AccumulateWheel(s.wheel_horizontal, wparam); break;
    case platform::kWmSizing:
      if (s.keep_client_size == 0 && lparam != 0) {
        // lparam points to the proposed window rectangle, which is changed in place: the window
        // system takes the corrected size from there once the message returns.
        auto* proposed = reinterpret_cast<platform::ScreenRect*>(static_cast<intptr_t>(lparam));
        int sw = 0, sh = 0;
        GetWindowBaseSize(&sw, &sh);
        platform::DisplayInfo info{};
        // If the display cannot be queried, a limit of 1048576 each way stands in, far larger than
        // a real screen, so that the aspect alone decides the size.
        int W = 1 << 20, H = 1 << 20;
        if (platform::GetDisplayInfo(CallModule(GetGraphicsModule().selected_display), &info) == 0) {
          W = info.bounds.right - info.bounds.left;
          H = info.bounds.bottom - info.bounds.top;
        }
        WindowRectangle rect{proposed->left, proposed->top, proposed->right, proposed->bottom};
        double rate = KeepAspectWhileSizing(W, H, sw, sh, s.frame_left + s.frame_right,
                                            s.frame_top + s.frame_bottom,
                                            static_cast<int>(wparam), &rect);
        *proposed = {rect.left, rect.top, rect.right, rect.bottom};
        // The scale reached by dragging is kept as if the program had set it. scale_set also
        // survives a window restart, which then leaves out the display-density scaling.
        s.scale_x = s.scale_y = rate;
        s.scale_set = 1;
      }
      break;
    case kWmMoving: {
      platform::ScreenRect rect;
      if (platform::GetWindowFrameRect(window, &rect) == 0) s.window_rect = {rect.left, rect.top, rect.right, rect.bottom};
      // Writing the present rectangle back over the proposed one pins the full-screen window in
      // place.
      if (IsExclusiveFullScreen() != 0 && lparam != 0) {
        auto* moving = reinterpret_cast<platform::ScreenRect*>(static_cast<intptr_t>(lparam));
        *moving = {s.window_rect.left, s.window_rect.top, s.window_rect.right, s.window_rect.bottom};
      }
      break;
    }
    case kWmDeviceChange:
      if (wparam == 7) CallModule(input.reinitialize_joypads);
      break;
    case platform::kWmTouch: HandleTouch(wparam, lparam); break;
    case kMmMciNotify: CallModule(GetSoundModule().handle_midi_notify, wparam, lparam); break;
    case kWmF10Held: CallModule(input.set_f10_held, wparam == 1 ? 1 : 0); break;
    case kWmMessageKey: CallModule(input.set_message_key, wparam == 1 ? 1 : 0); break;
    case kWmSocket: return HandleSocketMessage(window, message, wparam, lparam);
    default: break;
  }
  return platform::DefaultWindowProcedure(window, message, wparam, lparam);
}

// Returns 0 on success. On failure it sets quit, raises the end request and returns -1, leaving
// the loader and file access running; TerminateMainWindow must still be called to end them.
int InitializeMainWindow() {
  using namespace main_window_detail;
  WindowSystemState& s = GetWindowSystemState();
  // 1. Keep the settings, clear the rest.
  WindowSystemState kept = s;
  // Whatever is not copied back below starts at 0, including the window handle, quit and close
  // flags and the activation queue. A new setting that programs may make before start-up has to be
  // added to this list, or it is lost here.
  std::memset(&s, 0, sizeof s);
  s.processor_count = kept.processor_count;
  s.os_version_code = kept.os_version_code;
  std::memcpy(s.os_description, kept.os_description, sizeof s.os_description);
  s.window_mode = kept.window_mode;
  s.always_run = kept.always_run;
  std::memcpy(s.title, kept.title, sizeof s.title);
  s.title_set = kept.title_set;
  std::memcpy(s.title_class_name, kept.title_class_name, sizeof s.title_class_name);
  std::memcpy(s.class_name, kept.class_name, sizeof s.class_name);
  s.icon_resource_id = kept.icon_resource_id;
  s.user_hook = kept.user_hook;
  s.style_kind = kept.style_kind;
  s.resize_allowed = kept.resize_allowed;
  s.keep_client_size = kept.keep_client_size;
  s.scale_x = kept.scale_x;
  s.scale_y = kept.scale_y;
  s.scale_set = kept.scale_set;
  s.explicit_left = kept.explicit_left;
  s.explicit_top = kept.explicit_top;
  s.explicit_position_set = kept.explicit_position_set;
  s.inactive_wait_start = -1;

  // 2. Threads and file access.
  s.main_thread_id = QueryCurrentThreadId();
  // The calling thread is recorded as the main one and handed to the loader, so this function must
  // run on the thread that is to own the window.
  InitAsyncLoadSystem(s.main_thread_id);
  InitFileAccess();

  // 3. The class name.
  if (s.class_name[0] == 0) {
    // A class name already present wins, then the one made from the title, then a fixed name.
    // Programs that share the resulting name exclude each other in the double-start check.
    if (s.title_set != 0 && s.title_class_name[0] != 0) {
      std::memcpy(s.class_name, s.title_class_name, sizeof s.class_name);
    } else {
      std::memcpy(s.class_name, u"P751639O", sizeof u"P751639O");
    }
  }
  bool system_started = platform::InitializeWindowSystem() == 0;

  // 4. Memory report.
  {
    // Converted to double before multiplying, so the byte count cannot overflow a long: 2097152
    // pages of 4096 bytes are reported as 8192.00MB.
    long pages = sysconf(_SC_PHYS_PAGES), free_pages = sysconf(_SC_AVPHYS_PAGES);
    long page = sysconf(_SC_PAGE_SIZE);
    LogFormatUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ",
                   static_cast<double>(pages) * page / 1048576.0,
                   static_cast<double>(free_pages) * page / 1048576.0);
  }

  // 5. Timer choice: the timers at their smallest period first.
  const uint32_t period = platform::win32::SmallestTimerPeriod();
  // The period is remembered only if the request succeeded, so that EndTimerPeriod gives back
  // exactly what was taken.
  if (platform::win32::BeginTimerPeriod(period) == platform::win32::kTimerNoError) s.timer_period = period;
  if (GetPerformanceFrequency() != 0) {
    LogAddUtf16Text(u"タイマーの精度を検査します\n");
    int timer_changes = 0, counter_changes = 0;
    int start = GetMillisecondCount(), last_ms = start;
    uint64_t last_count = GetPerformanceCount();
    // Counts how often each clock changes while spinning. It stops after a second or as soon as
    // either clock reaches 60 changes, so a fine clock ends the test early.
    while (GetMillisecondCount() - start < 1000 && timer_changes < 60 && counter_changes < 60) {
      int ms = GetMillisecondCount();
      uint64_t count = GetPerformanceCount();
      if (ms != last_ms) ++timer_changes;
      if (count != last_count) ++counter_changes;
      last_ms = ms;
      last_count = count;
    }
    LogFormatUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d",
                   timer_changes, counter_changes);
    LogAddUtf16Text(u"\n");
    // The timer is chosen only if it changed more often; a tie goes to the performance counter.
    // With 12 timer changes against 60 counter changes, the counter is used.
    if (timer_changes > counter_changes) {
      LogFormatUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", static_cast<int>(period));
      SetPerformanceCounterInUse(0);
    } else {
      SetPerformanceCounterInUse(1);
      LogFormatUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                     static_cast<double>(GetPerformanceFrequency()) / 1000.0);
    }
    LogAddUtf16Text(u"\n");
  }

  // 6. 7. Random seed; no screen saver while the program runs.
  SeedMersenneTwister(static_cast<uint32_t>(GetMillisecondCount()));
  if (system_started) platform::SetScreenSaverEnabled(0);

  // 8. Double start.
  LogAddUtf16Text(u"ソフトの二重起動検査... ");
  // Must come before this process registers its own class, since the name in use is what marks
  // another running copy.
  if (platform::WindowClassInUse(s.class_name) != 0) {
    LogAddUtf16TextWithCode(kErrorDoubleStart, u"二重起動されています、ソフトを終了します\n");
    s.quit = 1;
    SetEndRequest();
    if (system_started) platform::TerminateWindowSystem();
    return -1;
  }
  LogAddUtf16Text(u"二重起動はされていませんでした\n");

  // 9. The class.
  s.creating = 1;
  LogAddUtf16Text(u"ウインドウクラスを登録します... ");
  if (platform::RegisterWindowClass(s.class_name, MainWindowProc) == 0) {
    LogAddUtf16Text(u"登録に成功しました\n");
  } else {
    // Does not return yet: with quit set, no window is created below, and the creation-failed step
    // does the cleaning up for both cases.
    s.quit = 1;
    SetEndRequest();
  }

  // 10. 11. The window.
  if (s.title_set == 0) std::memcpy(s.title, u"ZiDiv", sizeof u"ZiDiv");
  int bw = 0, bh = 0;
  GetWindowBaseSize(&bw, &bh);
  // These values stand if the display cannot be queried. Their 96 dpi means that no density
  // scaling is applied then.
  platform::DisplayInfo display{{0, 0, 640, 480}, {0, 0, 640, 480}, 32, 60, 96, 96};
  if (system_started) platform::GetDisplayInfo(CallModule(GetGraphicsModule().selected_display), &display);
  // Density scaling applies only when no scale was set. At 144 dpi a scale of 1 becomes 1.5; a
  // scale of 0 or less, meaning unset, counts as 1 first.
  if (s.scale_set == 0 && (display.dpi_x != 96 || display.dpi_y != 96)) {
    double rx = s.scale_x <= 0 ? 1.0 : s.scale_x, ry = s.scale_y <= 0 ? 1.0 : s.scale_y;
    SetWindowScaleRate(rx * display.dpi_x / 96.0, ry * display.dpi_y / 96.0);
  }
  WindowStyle style = StyleOfKind(s.style_kind, s.window_mode, s.resize_allowed, s.mode_changed);
  platform::WindowLook look = LookOfStyle(style, s.window_mode);
  platform::ScreenRect client;
  int dw = display.bounds.right - display.bounds.left, dh = display.bounds.bottom - display.bounds.top;
  if (s.window_mode != 0) {
    LogAddUtf16Text(u"ウインドウモード起動用のウインドウを作成します\n");
    double rx = 1, ry = 1;
    GetWindowScaleRate(&rx, &ry);
    int cw = 0, ch = 0;
    ScaledClientSize(bw, bh, rx, ry, &cw, &ch);
    platform::ScreenRect outer = MeasureWindowFrame(look, cw, ch);
    int w = outer.right - outer.left, h = outer.bottom - outer.top;
    int left = display.bounds.left + (dw - w) / 2 + outer.left;
    int top = display.bounds.top + (dh - h) / 2 + outer.top;
    // A position asked for replaces the centred one. It serves for one creation: the flag is
    // cleared once the window is up.
    if (s.explicit_position_set != 0) {
      left = s.explicit_left;
      top = s.explicit_top;
    }
    LogFormatUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", left, top, left + w, top + h);
    client = {left + s.frame_left, top + s.frame_top, left + s.frame_left + cw, top + s.frame_top + ch};
    s.cursor_visible = 1;
  } else {
    LogAddUtf16Text(u"フルスクリーンモード用のウインドウを作成します\n");
    // The full-screen client is the chosen display's whole rectangle, in desktop coordinates, so
    // on a second display its left edge need not be 0.
    client = display.bounds;
    StoreFullScreenClient({client.left, client.top, client.right, client.bottom});
    s.cursor_visible = 0;
  }
  s.main_window = system_started && s.quit == 0
                      ? platform::CreateClassWindow(s.class_name, s.title, look, client)
                      : 0;

  // 12. Creation failed.
  if (s.main_window == 0) {
    // The class goes before the window system that holds it. The loader, file access and timer
    // period stay for TerminateMainWindow, which ends them on its path without a window.
    s.quit = 1;
    SetEndRequest();
    LogAddUtf16TextWithCode(kErrorWindowCreation, u"ウインドウの作成に失敗しました\n");
    platform::UnregisterWindowClass(s.class_name);
    if (system_started) platform::TerminateWindowSystem();
    s.creating = 0;
    return -1;
  }
  LogAddUtf16Text(u"ウインドウの作成に成功しました\n");

  // 13. - 18.
  LogAddUtf16Text(u"ウインドウを表示します\n");
  platform::ShowClassWindow(s.main_window, style.show_command == 3 ? 1 : 0);
  platform::SendWindowMessage(s.main_window, platform::kWmPaint, 0, 0);  // painted at once
  // Messages handled during creation may have changed these fields, so they are set once the
  // window is shown, and the window counts as active from the start.
  s.close_requested = 0;
  s.window_destroyed = 0;
  s.active = 1;
  if (IsExclusiveFullScreen() != 0) {
    LogAddUtf16Text(u"カーソルを不可視にしました\n");
    platform::RemoveCursorShape();
  }
  LogAddUtf16Text(u"ＩＭＥを無効にしました\n");
  CallModule(GetInputModule().apply_ime_use);
  // A display-mode full screen keeps the display's rectangle stored at creation.
  if (IsExclusiveFullScreen() == 0) StoreWindowRects();
  // In window mode this goes from 0 to 1 and shows the pointer. In full screen the wish already
  // equals cursor_shown, which was cleared to 0, so it returns at once and ApplyCursorRule does
  // the hiding on the next mouse message.
  SetMouseCursorVisible(s.cursor_visible);
  s.closing_stage = 0;

  // 19. To the top, sized.
  platform::RaiseClassWindow(s.main_window);
  ApplyWindowSize();
  // From here activation changes are handled in full or queued, so the window must have its final
  // size and rectangles by now.
  s.creating = 0;
  s.explicit_position_set = 0;
  ApplyDragFileAcceptance();

  // 20. The loader threads.
  if (CreateAsyncLoadThreads(s.processor_count) != 0) {
    LogAddUtf16TextWithCode(kErrorLoaderThreads,
                            u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
    // The window exists at this point and is not destroyed here; TerminateMainWindow finds its
    // handle and takes the full shutdown path.
    s.quit = 1;
    SetEndRequest();
    return -1;
  }
  return 0;
}

// Ends what InitializeMainWindow started, whether it succeeded or stopped halfway; the window
// handle decides which of the two paths is taken.
int TerminateMainWindow() {
  WindowSystemState& s = GetWindowSystemState();
  if (s.main_window == 0) {
    // A window start-up that failed before its window still leaves the loader's bookkeeping
    // and the timer period.
    if (IsAsyncLoadSystemInitialised() != 0) {
      // The threads stop first, as they may still be using the load system and the files that the
      // next two calls take down.
      StopAsyncLoadThreads();
      TerminateAsyncLoadSystem();
      TerminateFileAccess();
    }
    main_window_detail::EndTimerPeriod(s);
    return 0;
  }
  LogAddUtf16Text(u"ウィンドウ関連の終了処理... ");
  platform::SetScreenSaverEnabled(1);
  // The input method on for the window again (the start switched it off unless text input used
  // it); the window's end switches it off with the window.
  platform::EnableWindowInputMethod(s.main_window, 1);
  SetMouseCursorVisible(1);
  // If a close has already been asked for, no second one is posted. The loop below then just waits
  // for it, or ends after one pump if the window is already gone.
  if (s.close_requested == 0) {
    s.close_requested = 1;
    platform::PostWindowMessage(s.main_window, platform::kWmClose, 0, 0);
  }
  // The window is destroyed by its own close message, so messages must be pumped until the destroy
  // handler has run or the pump reports a nonzero result.
  while (PumpWindowMessagesBody() == 0 && s.window_destroyed == 0) {
  }
  // Comes after the loop because a class can be removed only once no window uses it. It also frees
  // the name that the double-start check looks for.
  platform::UnregisterWindowClass(s.class_name);
  CallModule(GetInputModule().delete_key_input_handles);
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  TerminateFileAccess();
  main_window_detail::EndTimerPeriod(s);
  LogAddUtf16Text(u"完了\n");
  return 0;
}

}  // namespace ZiDiv
