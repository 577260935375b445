#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/media/window/window_fixture.h"

namespace window_messages_test {

using namespace ZiDiv;
using window_fixture::Calls;
using window_fixture::TypedCharacters;

void PushWindowEvent(uint8_t event, int data1 = 0, int data2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = event;
  e.window.data1 = data1;
  e.window.data2 = data2;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void PushWheel(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

int64_t RecordMessages(uintptr_t, uint32_t message, uint64_t, int64_t) {
  if (message == platform::kWmActivate || message == platform::kWmActivateApp)
    Calls().push_back("message " + std::to_string(message));
  return 0;
}

class WindowMessagesTest : public window_fixture::HeadlessLibraryTest {
 protected:
  void SetUp() override {
    HeadlessLibraryTest::SetUp();
    ASSERT_EQ(InitializeMediaLibrary(), 0);
    ASSERT_EQ(PumpWindowMessages(), 0);  // whatever the window system announced at creation
    Calls().clear();
  }
  void TearDown() override {
    SetUserWindowProcHook(nullptr);
    HeadlessLibraryTest::TearDown();
  }
};

// The window procedure's rows by their messages, in an order that keeps the program running
// (the close and the destroy have tests of their own): what each calls in the neighbouring
// modules, whether it goes on to the default window procedure, and what it answers.
namespace procedure_rows {
#define PROCEDURE_ROWS_RECORD(text) [] { Calls().push_back(text); return 0; }
void InstallRecorders() {
  InputModule& input = GetInputModule();
  input.append_mouse_click_log = [](int x, int y, int button) {
    Calls().push_back("click " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y));
    return 0;
  };
  input.append_mouse_button_log = [](int x, int y, int button, int pressed) {
    Calls().push_back("button " + std::to_string(button) + (pressed != 0 ? " down " : " up ") + std::to_string(x) +
                      "," + std::to_string(y));
    return 0;
  };
  input.reinitialize_joypads = PROCEDURE_ROWS_RECORD("ReinitializeJoypads");
  input.set_f10_held = [](int held) {
    Calls().push_back("F10 " + std::to_string(held));
    return 0;
  };
  input.set_message_key = [](int held) {
    Calls().push_back("message key " + std::to_string(held));
    return 0;
  };
  input.process_ime_message = [](uintptr_t, uint32_t message, uint64_t, int64_t) -> int64_t {
    Calls().push_back("ime " + std::to_string(message));
    return 7;
  };
  SoundModule& sound = GetSoundModule();
  sound.resume_all_movies = PROCEDURE_ROWS_RECORD("ResumeAllMovies");
  sound.pause_all_movies = PROCEDURE_ROWS_RECORD("PauseAllMovies");
  sound.handle_midi_notify = [](uint64_t wparam, int64_t) {
    Calls().push_back("midi " + std::to_string(wparam));
    return 0;
  };
  GetGraphicsModule().check_device_lost = PROCEDURE_ROWS_RECORD("CheckDeviceLost");
  GetGraphicsModule().has_graphics_restore_callback = [] { return 1; };
  GetGraphicsModule().get_screen_mode = [](int* w, int* h, int* bits) {
    if (w != nullptr) *w = 640;
    if (h != nullptr) *h = 480;
    if (bits != nullptr) *bits = 32;
    return 0;
  };
}
#undef PROCEDURE_ROWS_RECORD
}  // namespace procedure_rows

TEST_F(WindowMessagesTest, EachRowOfTheWindowProcedureDoesWhatItsRowSays) {
  procedure_rows::InstallRecorders();
  WindowSystemState& s = GetWindowSystemState();
  const uintptr_t window = GetMainWindowHandle();
  constexpr uint32_t kWmCreate = 0x1, kWmEndSession = 0x16, kWmDisplayChange = 0x7E, kWmNcCalcSize = 0x83,
                     kWmNcRButtonDown = 0xA4, kWmCommand = 0x111, kWmEnterMenuLoop = 0x211, kWmExitMenuLoop = 0x212,
                     kWmMoving = 0x216, kWmDeviceChange = 0x219, kWmEnterSizeMove = 0x231, kWmExitSizeMove = 0x232,
                     kMmMciNotify = 0x3B9, kImeFirst = 0x10D;
  const int64_t at_3_4 = platform::PackPoint(3, 4);
  struct Row {
    const char* name;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    bool passed_on;
    int64_t result;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"WM_CREATE: nothing of its own", kWmCreate, 0, 0, true, 0, {}},
      {"WM_ENDSESSION: nothing of its own", kWmEndSession, 1, 0, true, 0, {}},
      {"WM_NCCALCSIZE: nothing of its own", kWmNcCalcSize, 0, 0, true, 0, {}},
      {"WM_COMMAND: nothing of its own", kWmCommand, 0, 0, true, 0, {}},
      {"WM_ACTIVATEAPP with 1: nothing of its own", platform::kWmActivateApp, 1, 0, true, 0, {}},
      {"WM_ACTIVATE inactive: handled (no pump runs)", platform::kWmActivate, 0, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_ACTIVATE active", platform::kWmActivate, 1, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_ACTIVATE with the minimised word: inactive", platform::kWmActivate, 0x10001, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_ACTIVATE active again", platform::kWmActivate, 1, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_ACTIVATEAPP with 0: inactive", platform::kWmActivateApp, 0, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_ACTIVATE active once more", platform::kWmActivate, 1, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_NCRBUTTONDOWN: a modal pause starts", kWmNcRButtonDown, 0, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_SETCURSOR: the modal pause ends", platform::kWmSetCursor, 0, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_ENTERMENULOOP: a modal pause starts", kWmEnterMenuLoop, 0, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_EXITMENULOOP: it ends", kWmExitMenuLoop, 0, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_ENTERSIZEMOVE: a modal pause starts", kWmEnterSizeMove, 0, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_EXITSIZEMOVE: it ends", kWmExitSizeMove, 0, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_SYSCOMMAND SC_MOVE: a modal pause starts", platform::kWmSysCommand, 0xF012, 0, true, 0, {"Deactivated", "PauseAllMovies"}},
      {"WM_EXITSIZEMOVE after the move", kWmExitSizeMove, 0, 0, true, 0, {"Activated", "CheckDeviceLost", "ResumeAllMovies"}},
      {"WM_SYSCOMMAND SC_SCREENSAVE: refused", platform::kWmSysCommand, 0xF140, 0, false, 1, {}},
      {"WM_SYSCOMMAND SC_MONITORPOWER: refused", platform::kWmSysCommand, 0xF170, 0, false, 1, {}},
      {"WM_SYSCHAR: kept, answered 0", platform::kWmSysChar, 'q', 0, false, 0, {}},
      {"WM_DISPLAYCHANGE to 16 bits with a restore: movies go on", kWmDisplayChange, 16, 0, true, 0, {"ResumeAllMovies"}},
      {"WM_DISPLAYCHANGE to the screen's depth: nothing", kWmDisplayChange, 32, 0, true, 0, {}},
      {"WM_LBUTTONDOWN: a click and a press", platform::kWmLButtonDown, 0, at_3_4, true, 0, {"click 1 3,4", "button 1 down 3,4"}},
      {"WM_LBUTTONUP: a release", platform::kWmLButtonUp, 0, at_3_4, true, 0, {"button 1 up 3,4"}},
      {"WM_RBUTTONDOWN", platform::kWmRButtonDown, 0, at_3_4, true, 0, {"click 2 3,4", "button 2 down 3,4"}},
      {"WM_RBUTTONUP", platform::kWmRButtonUp, 0, at_3_4, true, 0, {"button 2 up 3,4"}},
      {"WM_MBUTTONDOWN", platform::kWmMButtonDown, 0, at_3_4, true, 0, {"click 4 3,4", "button 4 down 3,4"}},
      {"WM_MBUTTONUP", platform::kWmMButtonUp, 0, at_3_4, true, 0, {"button 4 up 3,4"}},
      {"WM_MOUSEMOVE: the cursor rule", platform::kWmMouseMove, 0, at_3_4, true, 0, {}},
      {"WM_DEVICECHANGE nodes changed: the pads again", kWmDeviceChange, 7, 0, true, 0, {"ReinitializeJoypads"}},
      {"WM_DEVICECHANGE otherwise: nothing", kWmDeviceChange, 0x8000, 0, true, 0, {}},
      {"MM_MCINOTIFY: the music's notice", kMmMciNotify, 1, 0, true, 0, {"midi 1"}},
      {"0x46F with 1: F10 held", 0x46F, 1, 0, true, 0, {"F10 1"}},
      {"0x46F with 2: F10 let go", 0x46F, 2, 0, true, 0, {"F10 0"}},
      {"0x470 with 1: the message key held", 0x470, 1, 0, true, 0, {"message key 1"}},
      {"0x470 with 0: let go", 0x470, 0, 0, true, 0, {"message key 0"}},
      {"WM_IME_STARTCOMPOSITION: the input method's answer", kImeFirst, 0, 0, false, 7, {"ime 269"}},
      {"WM_IME_ENDCOMPOSITION", kImeFirst + 1, 0, 0, false, 7, {"ime 270"}},
      {"WM_IME_COMPOSITION", kImeFirst + 2, 0, 0, false, 7, {"ime 271"}},
      {"WM_IME_SETCONTEXT", 0x281, 1, 0, false, 7, {"ime 641"}},
      {"WM_IME_NOTIFY", 0x282, 8, 0, false, 7, {"ime 642"}},
      {"WM_IME_REQUEST", 0x288, 4, 0, false, 7, {"ime 648"}},
      {"0x505: the socket layer's answer (it never started)", 0x505, 0, 0, false, -1, {}},
  };
  // While the window stands the screen saver does not start.
  EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Calls().clear();
    const int before = platform::CountDefaultProcedureCalls(row.message);
    EXPECT_EQ(platform::SendWindowMessage(window, row.message, row.wparam, row.lparam), row.result);
    EXPECT_EQ(platform::CountDefaultProcedureCalls(row.message) - before, row.passed_on ? 1 : 0);
    EXPECT_EQ(Calls(), row.calls);
  }
  EXPECT_EQ(s.last_sys_char, 'q');
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(s.modal_pause, 0);
  // WM_MOVING while windowed stores the window's rectangle and leaves the moving rectangle as
  // it is.
  platform::ScreenRect moving{10, 20, 30, 40};
  platform::ScreenRect frame{};
  ASSERT_EQ(platform::GetWindowFrameRect(window, &frame), 0);
  s.window_rect = {-1, -1, -1, -1};
  platform::SendWindowMessage(window, kWmMoving, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&moving)));
  EXPECT_EQ(moving.left, 10);
  EXPECT_EQ(moving.bottom, 40);
  EXPECT_EQ(s.window_rect.left, frame.left);
  EXPECT_EQ(s.window_rect.top, frame.top);
  EXPECT_EQ(s.window_rect.right, frame.right);
  EXPECT_EQ(s.window_rect.bottom, frame.bottom);
  // WM_MOVE places the client rectangle at the point with its size; WM_SIZE with the minimised
  // word marks the window minimised, a restore clears it.
  const int width = s.client.right - s.client.left, height = s.client.bottom - s.client.top;
  platform::SendWindowMessage(window, platform::kWmMove, 0, platform::PackPoint(77, 55));
  EXPECT_EQ(s.client.left, 77);
  EXPECT_EQ(s.client.top, 55);
  EXPECT_EQ(s.client.right, 77 + width);
  EXPECT_EQ(s.client.bottom, 55 + height);
  platform::SendWindowMessage(window, platform::kWmSize, platform::kSizeMinimized, 0);
  EXPECT_EQ(s.minimised, 1);
  platform::SendWindowMessage(window, platform::kWmSize, platform::kSizeRestored, platform::PackPoint(width, height));
  EXPECT_EQ(s.minimised, 0);
  // A display change to 24 bits ends the program through one close message.
  EXPECT_EQ(s.close_requested, 0);
  platform::SendWindowMessage(window, 0x7E, 24, 0);
  EXPECT_EQ(s.close_requested, 1);
}

// Each application of the window's style, windowed and full screen, refuses files dropped on
// the window again.
TEST_F(WindowMessagesTest, ApplyingTheStyleRefusesDroppedFiles) {
  for (const int mode : {1, 0, 1}) {
    SCOPED_TRACE(mode);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    if (mode == GetWindowModeFlag()) {
      ASSERT_EQ(SelectWindowStyle(0), 0);
    } else {
      ChangeWindowMode(mode);
    }
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_DISABLE);
  }
}

TEST_F(WindowMessagesTest, ACloseRequestEndsTheProgramForGood) {
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(GetWindowSystemState().window_destroyed, 1);
  // A handled close marks the program as ending (the graphics restore then makes nothing again).
  EXPECT_EQ(GetWindowSystemState().closing_stage, 4);
  EXPECT_NE(GetEndRequest(), 0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(PumpWindowMessagesBody(), -1);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(GetMainWindowHandle(), 0u);
}

// A paint while the back screen is the draw target re-presents the screen without waiting for
// the vertical blank, and puts the wait back as it was (on or off); with another draw target
// the paint presents nothing.
TEST_F(WindowMessagesTest, APaintPresentsTheBackScreenAgainWithoutTheVerticalBlankWait) {
  static int target = -2;
  GraphicsModule& g = GetGraphicsModule();
  g.get_draw_target_screen = [] { return target; };
  g.represent_screen = [] {
    Calls().push_back("RepresentScreen");
    return 0;
  };
  static int waits = 1;
  g.switch_present_vsync_wait = [](int flag) {
    Calls().push_back("VSyncWait " + std::to_string(flag));
    const int before = waits;
    waits = flag;
    return before;
  };
  struct Case {
    int target, waits;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{-2, 1, {"VSyncWait 0", "RepresentScreen", "VSyncWait 1"}},
                        {-2, 0, {"VSyncWait 0", "RepresentScreen", "VSyncWait 0"}},
                        {-4, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target * 10 + c.waits);
    target = c.target;
    waits = c.waits;
    Calls().clear();
    platform::SendWindowMessage(GetMainWindowHandle(), platform::kWmPaint, 0, 0);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(waits, c.waits);
  }
}

// A hit test answers "menu bar" (5) for the top eight rows of a device's screen in full screen
// with a display-mode change; anywhere else the default answer stands.
constexpr uint32_t kWmNcHitTest = 0x84;

TEST_F(WindowMessagesTest, AHitTestNamesTheTopRowsTheMenuBarOnlyForADeviceInDisplayModeFullScreen) {
  static int device = 0, fit = 0;
  GraphicsModule& g = GetGraphicsModule();
  g.graphics_device_in_use = [] { return device; };
  g.full_screen_fit_mode = [] { return fit; };
  WindowSystemState& s = GetWindowSystemState();
  const int mode_before = s.window_mode;
  const int64_t plain = platform::DefaultWindowProcedure(GetMainWindowHandle(), kWmNcHitTest, 0,
                                                         platform::PackPoint(100, 3));
  ASSERT_NE(plain, 5);
  struct Case {
    int device, window_mode, fit, y;
    bool menu;
  };
  const Case cases[] = {{1, 0, 1, 7, true},  {1, 0, 1, -3, true}, {1, 0, 1, 8, false}, {0, 0, 1, 3, false},
                        {1, 1, 1, 3, false}, {1, 0, 0, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " " << c.window_mode << " " << c.fit << " " << c.y);
    device = c.device;
    fit = c.fit;
    s.window_mode = c.window_mode;
    const int64_t answer = platform::SendWindowMessage(GetMainWindowHandle(), kWmNcHitTest, 0,
                                                       platform::PackPoint(100, c.y));
    EXPECT_EQ(answer, c.menu ? 5 : plain);
  }
  s.window_mode = mode_before;
}

// A quit message ends the program: the pump reports it, and the end request that the graphics
// front end's flips and the devices' draws stop at is set as well.
TEST_F(WindowMessagesTest, AQuitMessageDropsWhatIsQueuedBehindIt) {
  ASSERT_EQ(GetEndRequest(), 0);
  platform::PostQuitMessage(0);
  platform::PostWindowMessage(GetMainWindowHandle(), platform::kWmChar, 'z', 1);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(TypedCharacters(), u"");
  EXPECT_EQ(GetEndRequest(), 1);
  EXPECT_EQ(GetMainWindowHandle() != 0, true);  // the window itself was not destroyed
}

// An inactive window holds the pump in its waiting loop until an activation change arrives; the
// idle work textures' fake, called once in each idle pass, ends the program after 120 passes so
// that a change that never arrives shows as a failed call, not as a hang.
int g_wait_passes = 0;
int EndARunawayWait() {
  if (++g_wait_passes >= 120) GetWindowSystemState().quit = 1;
  return 0;
}

TEST_F(WindowMessagesTest, ActivationChangesAreHandledAfterTheMessageLoop) {
  SetUserWindowProcHook(RecordMessages);
  g_wait_passes = 0;
  GetGraphicsModule().release_idle_work_textures = EndARunawayWait;
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"message 6", "message 28", "Deactivated"}));
  EXPECT_EQ(GetWindowActiveFlag(), 0);

  // Inactive, the pump waits until the window is active again, and handles that before it
  // returns.
  Calls().clear();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"message 6", "Activated"}));
  EXPECT_EQ(GetWindowActiveFlag(), 1);
}

TEST_F(WindowMessagesTest, ActivationBeyondTheQueueIsHandledAtOnce) {
  WindowSystemState& s = GetWindowSystemState();
  s.pump_running = 1;
  for (int i = 0; i < kActivationQueueSize; ++i) QueueWindowActivation(0, 0, 0);
  EXPECT_TRUE(Calls().empty());
  QueueWindowActivation(0, 0, 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"Deactivated"});
  s.pump_running = 0;
  s.activation_count = s.activation_read = s.activation_write = 0;
  HandleWindowActivation(1, 0, 0);
}

TEST_F(WindowMessagesTest, MinimisingCountsAsInactive) {
  HandleWindowActivation(0x10001, 0, 0);  // active, but minimised
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  HandleWindowActivation(1, 0, 0);
  EXPECT_EQ(GetWindowActiveFlag(), 1);
}

TEST_F(WindowMessagesTest, TypedCharactersAndControlKeysReachTheInputBuffer) {
  GetWindowSystemState().os_version_code = 0x10B;  // no repeat filter
  // One character per event: text of several characters is committed input-method text.
  for (const char* text : {"a", "\n", "b", "\x02"}) PushText(text);
  for (SDL_Keycode key : {SDLK_DELETE, SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_HOME,
                          SDLK_END, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_F1, SDLK_RETURN, SDLK_BACKSPACE})
    PushKey(key);
  EXPECT_EQ(PumpWindowMessages(), 0);
  // LF arrives as CR; 0x02 is no control the buffer takes; F1 types nothing.
  EXPECT_EQ(TypedCharacters(), std::u16string(u"a\rb\x10\x1D\x1C\x1E\x1F\x1A\x19\x17\x15\r\b"));
}

TEST_F(WindowMessagesTest, ARepeatWithinFortyMillisecondsIsDroppedFromWindows10On) {
  GetWindowSystemState().os_version_code = 0x10B;
  PushText("x");
  PushText("x");
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(TypedCharacters(), u"xx");
  TypedCharacters().clear();
  GetWindowSystemState().os_version_code = kOsVersionCodeLinux;
  PushText("y");
  PushText("y");
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(TypedCharacters(), u"y");
}

// The repeat window's edge: a key's control character 40 ms after the same one is still a repeat
// ("no more than 40 ms"), a typed character 40 ms after the same one is not ("less than"). Each
// case is made again when the millisecond clock ticks during it, so the elapsed time is exact.
TEST_F(WindowMessagesTest, AtFortyMillisecondsAKeysCharacterIsARepeatAndATypedOneIsNot) {
  WindowSystemState& s = GetWindowSystemState();
  s.os_version_code = kOsVersionCodeLinux;
  const uintptr_t window = GetMainWindowHandle();
  const struct {
    const char* name;
    uint32_t message;
    uint64_t wparam;
    char16_t character;
    int elapsed;
    bool kept;
  } kCases[] = {
      {"Left key, 40 ms after the same", platform::kWmKeyDown, 0x25, 0x1D, 40, false},
      {"Left key, 41 ms after the same", platform::kWmKeyDown, 0x25, 0x1D, 41, true},
      {"typed x, 40 ms after the same", platform::kWmChar, 'x', u'x', 40, true},
      {"typed x, 39 ms after the same", platform::kWmChar, 'x', u'x', 39, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool exact = false;
    for (int attempt = 0; attempt < 100 && !exact; ++attempt) {
      TypedCharacters().clear();
      const int now = GetMillisecondCount();
      s.last_char = c.character;
      s.last_char_time = now - c.elapsed;
      platform::SendWindowMessage(window, c.message, c.wparam, 0);
      exact = GetMillisecondCount() == now;
    }
    ASSERT_TRUE(exact);
    EXPECT_EQ(TypedCharacters(), c.kept ? std::u16string(1, c.character) : std::u16string());
  }
}

// The cursor counts as inside the client area on its left and top edges and outside on its right
// and bottom ones, where the cursor rule lets it show. The cursor stays at one point of the
// window; the client rectangle is laid around it.
TEST_F(WindowMessagesTest, TheClientAreaHoldsItsLeftAndTopEdgesButNotItsRightAndBottom) {
  WindowSystemState& s = GetWindowSystemState();
  const WindowRectangle kept = s.client;
  const int px = (kept.left + kept.right) / 2 + 1, py = (kept.top + kept.bottom) / 2 + 1;
  ASSERT_EQ(platform::SetCursorScreenPosition(px, py), 0);
  int x = 0, y = 0;
  ASSERT_EQ(platform::GetCursorScreenPosition(&x, &y), 0);
  ASSERT_EQ(x, px);
  ASSERT_EQ(y, py);
  const struct {
    const char* name;
    WindowRectangle client;
    int inside;
  } kCases[] = {
      {"on the left edge", {px, py - 5, px + 7, py + 5}, 1},
      {"on the top edge", {px - 5, py, px + 5, py + 3}, 1},
      {"one left of the right edge", {px - 9, py - 5, px + 1, py + 5}, 1},
      {"one above the bottom edge", {px - 5, py - 9, px + 5, py + 1}, 1},
      {"on the right edge", {px - 9, py - 5, px, py + 5}, 0},
      {"on the bottom edge", {px - 5, py - 9, px + 5, py}, 0},
      {"one left of the left edge", {px + 1, py - 5, px + 9, py + 5}, 0},
      {"one above the top edge", {px - 5, py + 1, px + 5, py + 9}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    s.client = c.client;
    EXPECT_EQ(IsCursorInClientArea(), c.inside);
  }
  s.client = kept;
}

// An inactive window waits in drawing and sound calls, except while it handles a paint: the
// paint's own present must not start a pump inside the paint.
TEST_F(WindowMessagesTest, AnInactiveWindowDoesNotWaitWhileItPaints) {
  WindowSystemState& s = GetWindowSystemState();
  s.active = 0;
  s.painting = 0;
  EXPECT_EQ(ShouldWaitWhileInactive(), 1);
  s.painting = 1;
  EXPECT_EQ(ShouldWaitWhileInactive(), 0);
  s.painting = 0;
  s.active = 1;
  EXPECT_EQ(ShouldWaitWhileInactive(), 0);
}

TEST_F(WindowMessagesTest, AWheelTurnAgainstTheRunningSumRestartsIt) {
  WindowSystemState& s = GetWindowSystemState();
  PushWheel(0, 1);
  PushWheel(0, 1);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.wheel_vertical, 240);
  PushWheel(0, -1);
  PushWheel(1, 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.wheel_vertical, -120);
  EXPECT_EQ(s.wheel_horizontal, 120);
}

TEST_F(WindowMessagesTest, SystemCommandsThatWouldBlankTheScreenAreRefused) {
  uintptr_t window = GetMainWindowHandle();
  EXPECT_EQ(platform::SendWindowMessage(window, platform::kWmSysCommand, 0xF140, 0), 1);
  EXPECT_EQ(platform::SendWindowMessage(window, platform::kWmSysCommand, 0xF172, 0), 1);
  EXPECT_EQ(platform::SendWindowMessage(window, platform::kWmSysCommand, 0xF020, 0), 0);
  EXPECT_EQ(platform::SendWindowMessage(window, platform::kWmSysChar, 'a', 0), 0);
}

TEST_F(WindowMessagesTest, ADraggedFrameKeepsTheScreenAspect) {
  PushWindowEvent(SDL_WINDOWEVENT_RESIZED, 1000, 600);
  EXPECT_EQ(PumpWindowMessages(), 0);
  double x = 0, y = 0;
  GetWindowScaleRate(&x, &y);
  EXPECT_DOUBLE_EQ(x, 1.5625);
  EXPECT_DOUBLE_EQ(y, 1.5625);
  const WindowSystemState& s = GetWindowSystemState();
  EXPECT_EQ(s.client.right - s.client.left, 1000);
  EXPECT_EQ(s.client.bottom - s.client.top, 750);
}

TEST_F(WindowMessagesTest, TouchPointsArriveAsOneFrameInDrawingCoordinates) {
  static TouchFrame stored;
  stored = {};
  GetInputModule().store_touch_input = [](const TouchFrame* frame) {
    stored = *frame;
    return 0;
  };
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 7;
  e.tfinger.x = 0.5f;
  e.tfinger.y = 0.25f;
  e.tfinger.timestamp = 3;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(stored.count, 1);
  EXPECT_EQ(stored.points[0].id, 7);
  EXPECT_EQ(stored.points[0].x, 320);
  EXPECT_EQ(stored.points[0].y, 120);
  // A lifted finger leaves the frame.
  e.type = SDL_FINGERUP;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(stored.count, 0);
}

// From Windows 10 on, the input method brings its own text through its result messages: while it
// is open, a character message of a printable character is dropped (the controls still edit), and
// while it composes, every character message and every editing key is dropped. Older systems
// take them all.
TEST_F(WindowMessagesTest, WhileTheInputMethodIsOpenOrComposingCharactersAndKeysAreDroppedFromWindows10On) {
  static int open = 0, composing = 0;
  InputModule& input = GetInputModule();
  input.ime_open = [] { return open; };
  input.ime_composing = [] { return composing; };
  WindowSystemState& s = GetWindowSystemState();
  const uintptr_t window = GetMainWindowHandle();
  constexpr int kBeforeWindows10 = 0x10B;
  const struct {
    const char* name;
    int os_version_code, open, composing;
    uint32_t message;
    uint64_t wparam;
    std::u16string typed;
  } kCases[] = {
      {"typed a, input method closed", kOsVersionCodeLinux, 0, 0, platform::kWmChar, 'a', u"a"},
      {"typed a, input method open", kOsVersionCodeLinux, 1, 0, platform::kWmChar, 'a', u""},
      {"Backspace, input method open", kOsVersionCodeLinux, 1, 0, platform::kWmChar, 0x08, u"\b"},
      {"Backspace, composing", kOsVersionCodeLinux, 1, 1, platform::kWmChar, 0x08, u""},
      {"Left key, input method open", kOsVersionCodeLinux, 1, 0, platform::kWmKeyDown, 0x25, u"\x1D"},
      {"Left key, composing", kOsVersionCodeLinux, 1, 1, platform::kWmKeyDown, 0x25, u""},
      {"typed a, input method open, before Windows 10", kBeforeWindows10, 1, 0, platform::kWmChar, 'a', u"a"},
      {"Backspace, composing, before Windows 10", kBeforeWindows10, 1, 1, platform::kWmChar, 0x08, u"\b"},
      {"Left key, composing, before Windows 10", kBeforeWindows10, 1, 1, platform::kWmKeyDown, 0x25, u"\x1D"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    s.os_version_code = c.os_version_code;
    open = c.open;
    composing = c.composing;
    s.last_char = 0;  // no case repeats the one before it
    TypedCharacters().clear();
    platform::SendWindowMessage(window, c.message, c.wparam, 0);
    EXPECT_EQ(TypedCharacters(), c.typed);
  }
  open = composing = 0;
}

// While the window is being made, an activation change only records the flag: nothing is told,
// paused or resumed, and nothing waits in the queue.
TEST_F(WindowMessagesTest, WhileTheWindowIsMadeAnActivationOnlyRecordsTheFlag) {
  procedure_rows::InstallRecorders();
  WindowSystemState& s = GetWindowSystemState();
  const uintptr_t window = GetMainWindowHandle();
  s.creating = 1;
  s.pump_running = 1;  // also while the pump runs, the change is not queued for after its loop
  platform::SendWindowMessage(window, platform::kWmActivate, 0, 0);
  EXPECT_EQ(s.active, 0);
  platform::SendWindowMessage(window, platform::kWmActivate, 1, 0);
  EXPECT_EQ(s.active, 1);
  s.creating = 0;
  s.pump_running = 0;
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(s.activation_count, 0);
}

// A display change to another colour depth ends the program through one close message when no
// graphics restore is set or the new depth is 24 or 8 bits; to another depth with a restore the
// movies go on; a change to the screen's own depth does nothing. Each change comes twice: the
// second posts no second close.
TEST_F(WindowMessagesTest, ADisplayChangeTo24Or8BitsOrWithoutARestorePostsOneClose) {
  procedure_rows::InstallRecorders();
  static int restore = 1;
  GetGraphicsModule().has_graphics_restore_callback = [] { return restore; };
  WindowSystemState& s = GetWindowSystemState();
  const uintptr_t window = GetMainWindowHandle();
  constexpr uint32_t kWmDisplayChange = 0x7E;
  const struct {
    const char* name;
    int restore;
    uint64_t bits;
    int closes;
    std::vector<std::string> calls;
  } kCases[] = {
      {"16 bits with a restore", 1, 16, 0, {"ResumeAllMovies", "ResumeAllMovies"}},
      {"8 bits with a restore", 1, 8, 1, {}},
      {"24 bits with a restore", 1, 24, 1, {}},
      {"16 bits without a restore", 0, 16, 1, {}},
      {"the screen's 32 bits without a restore", 0, 32, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    restore = c.restore;
    s.close_requested = 0;
    Calls().clear();
    platform::SendWindowMessage(window, kWmDisplayChange, c.bits, 0);
    platform::SendWindowMessage(window, kWmDisplayChange, c.bits, 0);
    int closes = 0;
    platform::WindowMessage message{};
    for (int i = 0; i < 1000 && platform::PeekWindowMessage(&message, window, 1) != 0; ++i) {
      if (message.message == platform::kWmClose) ++closes;
    }
    EXPECT_EQ(closes, c.closes);
    EXPECT_EQ(s.close_requested, c.closes);
    EXPECT_EQ(Calls(), c.calls);
  }
  s.close_requested = 0;
}

// The window's end deletes every key-input handle, after the window is gone.
TEST_F(WindowMessagesTest, TheWindowsEndDeletesEveryKeyInputHandle) {
  GetInputModule().delete_key_input_handles = [] {
    Calls().push_back("DeleteAllKeyInputHandles");
    return 0;
  };
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "DeleteAllKeyInputHandles"), 1);
}

// A character message keeps the printable characters and the controls that edit a field
// (Backspace, Tab, Enter, 0x10, Escape, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+A); a line feed arrives as
// Enter; every other control is dropped.
TEST_F(WindowMessagesTest, CharacterMessagesKeepPrintablesAndTheEditingControlsOnly) {
  WindowSystemState& s = GetWindowSystemState();
  s.os_version_code = 0x10B;  // no repeat filter
  const uintptr_t window = GetMainWindowHandle();
  const struct {
    const char* name;
    char16_t sent;
    std::u16string typed;
  } kCases[] = {
      {"Backspace", 0x08, u"\x08"}, {"Tab", 0x09, u"\x09"},    {"Enter", 0x0D, u"\x0D"},
      {"line feed", 0x0A, u"\x0D"}, {"0x10", 0x10, u"\x10"},   {"Escape", 0x1B, u"\x1B"},
      {"Ctrl+C", 0x03, u"\x03"},    {"Ctrl+V", 0x16, u"\x16"}, {"Ctrl+X", 0x18, u"\x18"},
      {"Ctrl+A", 0x01, u"\x01"},    {"space", 0x20, u" "},     {"a", u'a', u"a"},
      {"a kana", 0x3042, u"\u3042"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TypedCharacters().clear();
    platform::SendWindowMessage(window, platform::kWmChar, c.sent, 0);
    EXPECT_EQ(TypedCharacters(), c.typed);
  }
  const std::u16string kept = u"\x01\x03\x08\x09\x0A\x0D\x10\x16\x18\x1B";
  for (char16_t control = 0; control < 0x20; ++control) {
    if (kept.find(control) != std::u16string::npos) continue;
    SCOPED_TRACE(static_cast<int>(control));
    TypedCharacters().clear();
    platform::SendWindowMessage(window, platform::kWmChar, control, 0);
    EXPECT_EQ(TypedCharacters(), u"");
  }
}

// A touch position in hundredths of a pixel is cut to the whole pixel toward zero, not rounded:
// a finger at 192.5, 240.9375 of the client area lies on pixel 192, 240.
TEST_F(WindowMessagesTest, ATouchBetweenPixelsLiesOnThePixelItStartsIn) {
  static TouchFrame stored;
  stored = {};
  GetInputModule().store_touch_input = [](const TouchFrame* frame) {
    stored = *frame;
    return 0;
  };
  SDL_Event e{};
  e.type = SDL_FINGERDOWN;
  e.tfinger.fingerId = 3;
  e.tfinger.x = 77.0f / 256.0f;   // 192.5 of 640, exact in a float
  e.tfinger.y = 257.0f / 512.0f;  // 240.9375 of 480
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(stored.count, 1);
  EXPECT_EQ(stored.points[0].x, 192);
  EXPECT_EQ(stored.points[0].y, 240);
  e.type = SDL_FINGERUP;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

}  // namespace window_messages_test

namespace window_messages_test {

TEST_F(WindowMessagesTest, TheWindowSitsCentredAndMovesToAnExplicitPosition) {
  platform::DisplayInfo display;
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  const WindowSystemState& s = GetWindowSystemState();
  int width = display.bounds.right - display.bounds.left;
  int height = display.bounds.bottom - display.bounds.top;
  EXPECT_EQ(s.client.left, display.bounds.left + (width - 640) / 2);
  EXPECT_EQ(s.client.top, display.bounds.top + (height - 480) / 2);
  EXPECT_EQ(s.client.right - s.client.left, 640);

  int desktop_width = 0, bits = 0, dpi = 0;
  EXPECT_EQ(GetDisplayDesktopState(&desktop_width, nullptr, &bits, nullptr, nullptr, nullptr, &dpi, nullptr), 0);
  EXPECT_EQ(desktop_width, width);
  EXPECT_EQ(bits, 32);  // the dummy driver's 24-bit colour in 32-bit pixels
  EXPECT_EQ(dpi, 96);

  SetWindowPosition(10, 20);
  EXPECT_EQ(s.client.left, 10);
  EXPECT_EQ(s.client.top, 20);
  EXPECT_EQ(s.explicit_position_set, 0);
  int x = 0, y = 0;
  ScreenPointToDrawPoint(10 + 5, 20 + 7, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7);
}

TEST_F(WindowMessagesTest, ChangingTheModeCoversTheDisplayAndComesBack) {
  platform::DisplayInfo display;
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  const WindowSystemState& s = GetWindowSystemState();
  EXPECT_EQ(ChangeWindowMode(0), 0);
  EXPECT_EQ(GetWindowModeFlag(), 0);
  EXPECT_EQ(s.client.right - s.client.left, display.bounds.right - display.bounds.left);
  EXPECT_EQ(s.client.bottom - s.client.top, display.bounds.bottom - display.bounds.top);
  EXPECT_EQ(ChangeWindowMode(1), 0);
  EXPECT_EQ(s.client.right - s.client.left, 640);
  EXPECT_EQ(s.client.bottom - s.client.top, 480);
  SetWindowScaleRate(2.0, 0);
  EXPECT_EQ(s.client.right - s.client.left, 1280);
  EXPECT_EQ(s.client.bottom - s.client.top, 960);
  EXPECT_EQ(PumpWindowMessages(), 0);
}

}  // namespace window_messages_test

namespace window_messages_test {

TEST_F(WindowMessagesTest, AlwaysRunOrBusyGraphicsKeepAnInactiveWindowPumping) {
  SetAlwaysRunFlag(1);
  HandleWindowActivation(0, 0, 0);
  EXPECT_EQ(GetWindowActiveFlag(), 0);
  EXPECT_EQ(ShouldWaitWhileInactive(), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);  // returns after draining, like an active window
  EXPECT_EQ(WaitWhileInactive(), 0);
  SetAlwaysRunFlag(0);
  EXPECT_EQ(ShouldWaitWhileInactive(), 1);
  // Nor does an inactive window wait while the graphics are busy with a device operation.
  static int busy = 1;
  GetGraphicsModule().is_device_busy = [] { return busy; };
  EXPECT_EQ(ShouldWaitWhileInactive(), 0);
  busy = 0;
  EXPECT_EQ(ShouldWaitWhileInactive(), 1);
  GetGraphicsModule().is_device_busy = nullptr;
  HandleWindowActivation(1, 0, 0);
}

TEST_F(WindowMessagesTest, APumpInsideTheKeyInputUpdateDoesNothing) {
  static int nested_result = 1;
  GetInputModule().update_key_input_handles = [] {
    platform::PostWindowMessage(GetMainWindowHandle(), platform::kWmChar, 'k', 1);
    nested_result = PumpWindowMessagesBody();
    return 0;
  };
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(nested_result, 0);
  EXPECT_EQ(TypedCharacters(), u"");  // the nested call took no message
  GetInputModule().update_key_input_handles = nullptr;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(TypedCharacters(), u"k");
}

}  // namespace window_messages_test

namespace window_messages_test {

TEST_F(WindowMessagesTest, WhileMaximisedTheRateFollowsTheMaximisedClientArea) {
  const WindowSystemState& s = GetWindowSystemState();
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(s.maximised, 1);
  int width = s.maximised_client.right - s.maximised_client.left;
  int height = s.maximised_client.bottom - s.maximised_client.top;
  double expected = std::min((width - 1) / 640.0, (height - 1) / 480.0);
  double x = 0, y = 0;
  EXPECT_DOUBLE_EQ(GetWindowScaleRate(&x, &y), expected);
  EXPECT_DOUBLE_EQ(y, expected);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.maximised, 0);
  EXPECT_DOUBLE_EQ(GetWindowScaleRate(nullptr, nullptr), 1.0);
}

}  // namespace window_messages_test

namespace window_messages_test {

// A system command reaches the window's procedure, and so the user hook, as a title bar's
// button sends it: the window manager's own maximise and restore arrive as SC_MAXIMIZE and
// SC_RESTORE, the hook seeing each once.
std::vector<uint64_t>& HookedCommands() {
  static std::vector<uint64_t> commands;
  return commands;
}
int64_t RecordCommands(uintptr_t, uint32_t message, uint64_t wparam, int64_t) {
  if (message == platform::kWmSysCommand) HookedCommands().push_back(wparam);
  return 0;
}

TEST_F(WindowMessagesTest, TheWindowManagersMaximiseAndRestoreReachTheProcedureAsSystemCommands) {
  HookedCommands().clear();
  SetUserWindowProcHook(RecordCommands);
  const WindowSystemState& s = GetWindowSystemState();
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(HookedCommands(), (std::vector<uint64_t>{platform::kScMaximize}));
  EXPECT_EQ(s.maximised, 1);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(HookedCommands(), (std::vector<uint64_t>{platform::kScMaximize, platform::kScRestore}));
  EXPECT_EQ(s.maximised, 0);
}

// A maximise or restore asked by its system command is carried out, and the window state
// follows it, before the command returns: what the caller places next finds the window as the
// command left it (a restored window placed at its scale lands where it is centred, not where
// the maximised window was).
TEST_F(WindowMessagesTest, MaximiseAndRestoreCommandsAreCarriedOutBeforeTheyReturn) {
  const WindowSystemState& s = GetWindowSystemState();
  const WindowRectangle before = s.client;
  platform::DisplayInfo display;
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  platform::SendWindowMessage(s.main_window, platform::kWmSysCommand, platform::kScMaximize, 0);
  EXPECT_EQ(s.maximised, 1);
  EXPECT_EQ(s.maximised_client.right - s.maximised_client.left, display.usable.right - display.usable.left);
  EXPECT_EQ(s.maximised_client.bottom - s.maximised_client.top, display.usable.bottom - display.usable.top);
  platform::SendWindowMessage(s.main_window, platform::kWmSysCommand, platform::kScRestore, 0);
  EXPECT_EQ(s.maximised, 0);
  SetWindowScaleRate(1.001, -1);
  SetWindowScaleRate(1.0, -1);
  EXPECT_EQ(s.client.left, before.left);
  EXPECT_EQ(s.client.top, before.top);
  EXPECT_EQ(s.client.right, before.right);
  EXPECT_EQ(s.client.bottom, before.bottom);
}

// Every size of a maximised window is recorded: one the window manager settles on after the
// first, and a later maximise that lands where three of the four edges of the last record lie.
TEST_F(WindowMessagesTest, EverySizeOfAMaximisedWindowIsRecorded) {
  const WindowSystemState& s = GetWindowSystemState();
  platform::DisplayInfo display;
  ASSERT_EQ(platform::GetDisplayInfo(0, &display), 0);
  const platform::ScreenRect& u = display.usable;
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(s.maximised, 1);
  EXPECT_EQ(s.maximised_client.bottom, u.bottom);
  // Settled a little shorter (an odd height): recorded.
  PushWindowEvent(SDL_WINDOWEVENT_RESIZED, u.right - u.left, u.bottom - u.top - 77);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.maximised_client.right, u.right);
  EXPECT_EQ(s.maximised_client.bottom, u.bottom - 77);
  // Restored, then maximised again to the whole usable area, three edges as recorded: the new
  // size is recorded.
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(s.maximised, 0);
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  EXPECT_EQ(PumpWindowMessages(), 0);
  ASSERT_EQ(s.maximised, 1);
  EXPECT_EQ(s.maximised_client.left, u.left);
  EXPECT_EQ(s.maximised_client.top, u.top);
  EXPECT_EQ(s.maximised_client.right, u.right);
  EXPECT_EQ(s.maximised_client.bottom, u.bottom);
}

// A move: the client rectangle follows with its size; while the front screen is the draw
// target the mask screen is switched off and back to what it was, and otherwise left alone.
struct MoveCase {
  const char* what;
  int draw_target;
  int mask_on;
  std::vector<std::string> mask_calls;
};

class WindowMoveTest : public WindowMessagesTest, public ::testing::WithParamInterface<MoveCase> {};

int g_draw_target = 0, g_mask_on = 0;

TEST_P(WindowMoveTest, TheClientFollowsAndTheMaskScreenIsSwitchedOffAndBackOnTheFrontScreen) {
  const MoveCase& c = GetParam();
  g_draw_target = c.draw_target;
  g_mask_on = c.mask_on;
  GraphicsModule& graphics = GetGraphicsModule();
  graphics.get_draw_target_screen = [] { return g_draw_target; };
  graphics.is_mask_screen_enabled = [] { return g_mask_on; };
  graphics.enable_mask_screen = [](int flag) {
    Calls().push_back("EnableMaskScreen " + std::to_string(flag));
    return 0;
  };
  const WindowSystemState& s = GetWindowSystemState();
  const int width = s.client.right - s.client.left, height = s.client.bottom - s.client.top;
  Calls().clear();
  PushWindowEvent(SDL_WINDOWEVENT_MOVED, 33, 71);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(s.client.left, 33);
  EXPECT_EQ(s.client.top, 71);
  EXPECT_EQ(s.client.right, 33 + width);
  EXPECT_EQ(s.client.bottom, 71 + height);
  std::vector<std::string> mask_calls;
  for (const std::string& call : Calls())
    if (call.rfind("EnableMaskScreen", 0) == 0) mask_calls.push_back(call);
  EXPECT_EQ(mask_calls, c.mask_calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowMoveTest,
    ::testing::Values(MoveCase{"front screen, mask on", -4, 1, {"EnableMaskScreen 0", "EnableMaskScreen 1"}},
                      MoveCase{"front screen, mask off", -4, 0, {"EnableMaskScreen 0", "EnableMaskScreen 0"}},
                      MoveCase{"back screen, mask on", -2, 1, {}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace window_messages_test
