// The pump's per-call services: they run once at the end of a call that has a main window, and
// not at all without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/heap.h"
#include "media/core/library_lock.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"

#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"
#include "tests/media/window/window_fixture.h"

namespace message_pump_test {

using namespace ZiDiv;
using window_fixture::Calls;
using Strings = std::vector<std::string>;

#define PUMP_TEST_RECORD(name) [] { Calls().push_back(name); return 0; }

class PumpServicesTest : public window_fixture::HeadlessLibraryTest {
 protected:
  void SetUp() override {
    HeadlessLibraryTest::SetUp();
    SoundModule& sound = GetSoundModule();
    sound.delete_sounds_after_play = PUMP_TEST_RECORD("DeleteSoundsAfterPlay");
    sound.update_music_handles = PUMP_TEST_RECORD("UpdateMusicHandles");
    sound.restart_sound_output_if_device_changed = PUMP_TEST_RECORD("RestartSoundOutputIfDeviceChanged");
    GetGraphicsModule().release_idle_work_textures = PUMP_TEST_RECORD("ReleaseIdleWorkTextures");
    InputModule& input = GetInputModule();
    input.update_keyboard_state_guarded = [](int) {
      Calls().push_back("UpdateKeyboardStateGuarded");
      return 0;
    };
    input.update_pad_vibration = PUMP_TEST_RECORD("UpdatePadVibration");
    input.update_key_input_handles = PUMP_TEST_RECORD("UpdateKeyInputHandles");
  }
};

#undef PUMP_TEST_RECORD

TEST_F(PumpServicesTest, ServicesRunOnlyWithAMainWindow) {
  const Strings services = {"DeleteSoundsAfterPlay", "ReleaseIdleWorkTextures", "UpdateMusicHandles",
                            "UpdateKeyboardStateGuarded", "UpdatePadVibration",
                            "RestartSoundOutputIfDeviceChanged", "UpdateKeyInputHandles"};
  const struct {
    const char* name;
    bool window;
    int quit;
    int result;
    Strings calls;
  } cases[] = {
      {"no_window", false, 0, 0, {}},
      {"no_window_after_the_end", false, 1, -1, {}},
      {"window", true, 0, 0, services},
  };
  for (const auto& c : cases) {
    if (c.window) {
      ASSERT_EQ(InitializeMediaLibrary(), 0) << c.name;
    }
    WindowSystemState& s = GetWindowSystemState();
    ASSERT_EQ(s.main_window != 0, c.window) << c.name;
    s.always_run = 1;  // a headless window may not count as active
    s.quit = c.quit;
    Calls().clear();
    EXPECT_EQ(PumpWindowMessages(), c.result) << c.name;
    EXPECT_EQ(Calls(), c.calls) << c.name;
    EXPECT_EQ(s.pump_running, 0) << c.name;
    s.quit = 0;
    s.always_run = 0;
  }
}

TEST_F(PumpServicesTest, TheStreamServicesRunHereOnlyWhileNoStreamThreadRuns) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  SoundModule& sound = GetSoundModule();
  sound.update_stream_sounds = [] { Calls().push_back("UpdateStreamSounds"); return 0; };
  sound.update_soft_sound_players = [] { Calls().push_back("UpdateSoftSoundPlayers"); return 0; };
  sound.process_sound_buffer_cycles = [] { Calls().push_back("ProcessSoundBufferCycles"); return 0; };
  WindowSystemState& s = GetWindowSystemState();
  s.always_run = 1;
  for (const bool thread : {false, true}) {
    sound.sound_stream_thread_running = thread ? +[] { return 1; } : +[] { return 0; };
    Calls().clear();
    EXPECT_EQ(PumpWindowMessages(), 0);
    const Strings streaming = {"UpdateStreamSounds", "UpdateSoftSoundPlayers", "ProcessSoundBufferCycles"};
    const bool served = std::search(Calls().begin(), Calls().end(), streaming.begin(), streaming.end()) != Calls().end();
    EXPECT_EQ(served, !thread) << "thread " << thread;
  }
  s.always_run = 0;
}

}  // namespace message_pump_test

namespace message_pump_test {

// In full screen with a display-mode change the end of a pump call applies the cursor's
// visibility again: in software drawing after applying the GDI output setting again, always;
// with a graphics device only while the cursor lies more than 60 pixels below the top of the
// screen (the headless cursor rests at the top, so not there). Windowed, neither happens.
int g_device = 0;
int64_t RecordSetCursor(uintptr_t, uint32_t message, uint64_t, int64_t) {
  if (message == platform::kWmSetCursor) Calls().push_back("SetCursor");
  return 0;
}

TEST_F(PumpServicesTest, InDisplayModeFullScreenTheCursorIsAppliedAgainAfterTheLoop) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  GraphicsModule& graphics = GetGraphicsModule();
  graphics.graphics_device_in_use = [] { return g_device; };
  graphics.reapply_gdi_dialog_mode = [] {
    Calls().push_back("ReapplyGdiDialogMode");
    return 0;
  };
  static int fit_mode = 0;
  graphics.full_screen_fit_mode = [] { return fit_mode; };
  SetUserWindowProcHook(RecordSetCursor);
  const struct {
    const char* name;
    int window_mode, fit_mode, device;
    bool gdi_again, cursor_again;
  } cases[] = {
      {"software, display-mode full screen", 0, 1, 0, true, true},
      {"device, the cursor at the top", 0, 1, 1, false, false},
      {"software, windowed", 1, 1, 0, false, false},
      {"software, desktop full screen", 0, 0, 0, false, false},
  };
  WindowSystemState& s = GetWindowSystemState();
  s.always_run = 1;
  const auto has = [](const char* call) { return std::find(Calls().begin(), Calls().end(), call) != Calls().end(); };
  for (const auto& c : cases) {
    s.window_mode = c.window_mode;
    fit_mode = c.fit_mode;
    g_device = c.device;
    EXPECT_EQ(PumpWindowMessages(), 0) << c.name;  // whatever was posted before
    Calls().clear();
    EXPECT_EQ(PumpWindowMessages(), 0) << c.name;
    EXPECT_EQ(has("ReapplyGdiDialogMode"), c.gdi_again) << c.name;
    // The cursor applied again posts the cursor's message, which the next call hands on.
    Calls().clear();
    s.window_mode = 1;  // the next call's end does nothing of its own
    EXPECT_EQ(PumpWindowMessages(), 0) << c.name;
    EXPECT_EQ(has("SetCursor"), c.cursor_again) << c.name;
  }
  s.always_run = 0;
  SetUserWindowProcHook(nullptr);
}

// The engine's pump call holds the library's lock around the body: a call made while another
// thread holds it runs its body only after that thread has let go. The other thread lets go 50 ms
// after it took the lock; a body that ran earlier (no lock) sees the lock still held.
TEST_F(PumpServicesTest, APumpCallWaitsForTheLibraryLockAnotherThreadHolds) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  static std::atomic<int> held{0}, released{0}, body_saw_released{-1};
  held = 0;
  released = 0;
  body_saw_released = -1;
  GetSoundModule().update_music_handles = [] {
    body_saw_released = released.load();
    return 0;
  };
  WindowSystemState& s = GetWindowSystemState();
  s.always_run = 1;
  std::thread other([] {
    LockLibraryApi();
    held = 1;
    SleepMilliseconds(50);
    released = 1;
    UnlockLibraryApi();
  });
  while (held == 0) SleepMilliseconds(1);
  EXPECT_EQ(PumpWindowMessages(), 0);
  other.join();
  EXPECT_EQ(body_saw_released, 1);
  s.always_run = 0;
}

// Activation changes queued in pump calls are handled in arrival order however many came before:
// the ring of 512 entries is read round as it is written round. Each of 600 calls (always-run
// on, so that an inactive window does not hold a call) gets one posted activation change,
// deactivation and activation in turn, and handles just that one.
TEST_F(PumpServicesTest, ActivationChangesPastTheQueuesLengthAreHandledInOrder) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  WindowSystemState& s = GetWindowSystemState();
  s.always_run = 1;
  EXPECT_EQ(PumpWindowMessages(), 0);  // whatever the window system announced at creation
  ASSERT_EQ(s.activation_count, 0);
  const int start_active = s.active;
  const uintptr_t window = GetMainWindowHandle();
  int wrong = 0, first_wrong = -1;
  for (int i = 0; i < 600; ++i) {
    const int active = (i % 2 == 0) ? 1 - start_active : start_active;
    Calls().clear();
    ASSERT_EQ(platform::PostWindowMessage(window, platform::kWmActivate, static_cast<uint64_t>(active), 0), 0);
    EXPECT_EQ(PumpWindowMessages(), 0);
    const Strings expected = {active != 0 ? "Activated" : "Deactivated"};
    Strings got;
    for (const std::string& call : Calls()) {
      if (call == "Activated" || call == "Deactivated") got.push_back(call);
    }
    if (got != expected || s.active != active || s.activation_count != 0) {
      if (first_wrong < 0) first_wrong = i;
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first wrong call " << first_wrong;
  EXPECT_EQ(s.activation_read, 600 % kActivationQueueSize);
  s.always_run = 0;
}

// A dialog window set on the pump takes the messages meant for it: its procedure gets each once,
// and the pump's own handling (here an activation message's flag) is left out for them; the
// messages of other windows are handled as before, and none is taken by a dialog once it is
// unset.
std::vector<uint32_t>& DialogMessages() {
  static std::vector<uint32_t> messages;
  return messages;
}
// The order in which the dialog and the main window got the user messages (by their wparam).
std::vector<std::string>& UserMessageOrder() {
  static std::vector<std::string> order;
  return order;
}
int64_t RecordDialog(platform::WindowHandle, uint32_t message, uint64_t wparam, int64_t) {
  DialogMessages().push_back(message);
  if (message >= 0x400) UserMessageOrder().push_back("dialog " + std::to_string(wparam));
  return 0;
}

TEST_F(PumpServicesTest, ADialogWindowTakesTheMessagesMeantForItAndOnlyThose) {
  ASSERT_EQ(InitializeMediaLibrary(), 0);
  ASSERT_EQ(platform::RegisterWindowClass(u"pump dialog", RecordDialog), 0);
  const platform::WindowHandle dialog =
      platform::CreateClassWindow(u"pump dialog", u"dialog", {1, 0, 0, 0}, {0, 0, 40, 30});
  ASSERT_NE(dialog, 0u);
  WindowSystemState& s = GetWindowSystemState();
  s.always_run = 1;
  EXPECT_EQ(PumpWindowMessages(), 0);  // whatever was posted before
  constexpr uint32_t kUserMessage = 0x400 + 7;
  const struct {
    const char* name;
    bool dialog_set;
    platform::WindowHandle target;
    int active_after;
    std::vector<uint32_t> dialog_got;
  } cases[] = {
      {"to the dialog, set", true, dialog, 1, {platform::kWmActivateApp, kUserMessage}},
      {"to the main window, dialog set", true, 0, 0, {}},
      {"to the dialog, unset", false, dialog, 0, {platform::kWmActivateApp, kUserMessage}},
  };
  for (const auto& c : cases) {
    const platform::WindowHandle target = c.target != 0 ? c.target : s.main_window;
    SetDialogWindowHandle(c.dialog_set ? dialog : 0);
    s.active = 1;
    DialogMessages().clear();
    ASSERT_EQ(platform::PostWindowMessage(target, platform::kWmActivateApp, 0, 0), 0) << c.name;
    ASSERT_EQ(platform::PostWindowMessage(target, kUserMessage, 0, 0), 0) << c.name;
    EXPECT_EQ(PumpWindowMessages(), 0) << c.name;
    EXPECT_EQ(s.active, c.active_after) << c.name;
    EXPECT_EQ(DialogMessages(), c.dialog_got) << c.name;
  }
  // After each take the dialog takes one more of its own: of a queue of a dialog message, a main
  // window message and a second dialog message, both of the dialog's go before the main window's.
  UserMessageOrder().clear();
  SetUserWindowProcHook([](uintptr_t, uint32_t message, uint64_t wparam, int64_t) -> int64_t {
    if (message == kUserMessage) UserMessageOrder().push_back("main " + std::to_string(wparam));
    return 0;
  });
  SetDialogWindowHandle(dialog);
  ASSERT_EQ(platform::PostWindowMessage(dialog, kUserMessage, 1, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(s.main_window, kUserMessage, 2, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(dialog, kUserMessage, 3, 0), 0);
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(UserMessageOrder(), (Strings{"dialog 1", "dialog 3", "main 2"}));
  SetUserWindowProcHook(nullptr);
  SetDialogWindowHandle(0);
  platform::DestroyClassWindow(dialog);
  platform::UnregisterWindowClass(u"pump dialog");
}

}  // namespace message_pump_test

namespace message_pump_test {

// An inactive window (always-run off) holds a pump call in its waiting loop, whose passes each
// run the idle services; the fake of the idle work textures, called once in every such pass and
// once more among the services at the end of the call, counts them. A count past kRunaway ends
// the program, so that a loop that would never end shows as a count, not as a hang.
constexpr int kRunaway = 120;
std::atomic<int> g_idle_calls{0};
std::atomic<int> g_calls_off_main{0};
uint32_t g_main_thread = 0;

int CountIdleCall() {
  const int calls = ++g_idle_calls;
  if (QueryCurrentThreadId() != g_main_thread) ++g_calls_off_main;
  if (calls >= kRunaway) GetWindowSystemState().quit = 1;
  return 0;
}

class InactivePumpTest : public window_fixture::HeadlessLibraryTest {
 protected:
  void SetUp() override {
    HeadlessLibraryTest::SetUp();
    ASSERT_EQ(InitializeMediaLibrary(), 0);
    WindowSystemState& s = GetWindowSystemState();
    s.always_run = 1;
    EXPECT_EQ(PumpWindowMessages(), 0);  // whatever the window system announced at creation
    s.always_run = 0;
    g_main_thread = QueryCurrentThreadId();
    g_idle_calls = 0;
    g_calls_off_main = 0;
    GetGraphicsModule().release_idle_work_textures = CountIdleCall;
    s.active = 0;  // another window has the focus
  }
  void TearDown() override {
    GetWindowSystemState().active = 1;
    HeadlessLibraryTest::TearDown();
  }
};

// While the library ends, an inactive window holds each pump call for ten passes at most: the
// music's stop at the end pumps five calls (as the MIDI output's stop does), and the end comes
// after 5 x (10 idle passes + the call's own services) = 55 calls of the idle service, with the
// program not told to end by the runaway count.
TEST_F(InactivePumpTest, WhileTheLibraryEndsAnInactiveWindowHoldsAPumpCallForTenPasses) {
  static int calls_at_stop = -1;
  static int quit_at_stop = -1;
  GetSoundModule().stop_current_music = [] {
    for (int pass = 0; pass < 5; ++pass) PumpWindowMessagesBody();
    calls_at_stop = g_idle_calls;
    quit_at_stop = GetWindowSystemState().quit;
    return 0;
  };
  ASSERT_EQ(GetWindowSystemState().closing_stage, 0);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(calls_at_stop, 5 * (10 + 1));
  EXPECT_EQ(quit_at_stop, 0);
}

// The loader's requests for the main thread are served while the window is inactive: a load
// that asks the main thread for work gets it done inside the inactive wait of a draw call, not
// only once the window is active again.
struct MainThreadWork {
  MainThreadRequest request;
  std::atomic<int> served{0};
  std::atomic<int> served_while_inactive{0};
  std::atomic<int> asking{0};
  std::atomic<int> load_done{0};
};
MainThreadWork g_work;

int DoMainThreadWork(MainThreadRequest*) {
  g_work.served_while_inactive = GetWindowSystemState().active == 0 ? 1 : 0;
  g_work.served = 1;
  return 7;
}

void LoadAskingTheMainThread(AsyncLoadData*) {
  g_work.request.function = DoMainThreadWork;
  g_work.asking = 1;
  RequestMainThreadCall(&g_work.request);
  g_work.load_done = 1;
}

void QueueLoadAskingTheMainThread() {
  g_work.served = 0;
  g_work.served_while_inactive = 0;
  g_work.load_done = 0;
  g_work.asking = 0;
  AsyncLoadData* data = AllocAsyncLoadData(0);
  ASSERT_NE(data, nullptr);
  data->function = LoadAskingTheMainThread;
  ASSERT_EQ(QueueAsyncLoadData(data), 0);
}

TEST_F(InactivePumpTest, TheLoadersMainThreadRequestsAreServedDuringTheInactiveWait) {
  // The window comes back once the work is done (or, should it never be, after 100 passes).
  GetGraphicsModule().release_idle_work_textures = [] {
    CountIdleCall();
    if (g_work.served != 0 || g_idle_calls >= 100) GetWindowSystemState().active = 1;
    return 0;
  };
  QueueLoadAskingTheMainThread();
  ASSERT_EQ(ShouldWaitWhileInactive(), 1);
  EXPECT_EQ(WaitWhileInactive(), 0);
  EXPECT_EQ(g_work.served, 1);
  EXPECT_EQ(g_work.served_while_inactive, 1);
  for (int waited = 0; g_work.load_done == 0 && waited < 5000; ++waited) SleepMilliseconds(1);
  EXPECT_EQ(g_work.load_done, 1);
}

// The heaps' time stamp (the clock's whole seconds, low 16 bits, which the tags of new blocks
// carry into the memory dump) is renewed in every idle pass of the inactive wait, before that
// pass's other services, and again among the services at the end of every call. Each check
// first puts a stamp half the range away from the clock's, so only a fresh stamp passes.
uint32_t ClockSeconds() { return (static_cast<uint32_t>(GetMillisecondCount()) / 1000) & 0xFFFF; }
void PutStaleStamp() {
  const uint32_t stale = (ClockSeconds() + 0x8000) & 0xFFFF;
  SetHeapTime(TrackedSmallBlockHeap(), stale);
  SetHeapTime(TrackedLargeBlockHeap(), stale);
}
struct StampSeen {
  uint32_t before = 0, after = 0;
  uint16_t small = 0, large = 0;
};
StampSeen g_idle_stamp;

TEST_F(InactivePumpTest, EachIdlePassAndEachCallStampTheClocksSecondsIntoBothHeaps) {
  // The first idle pass notes the stamp its services see, puts a stale one back and lets the
  // window come back, so that the call ends with its own services.
  GetGraphicsModule().release_idle_work_textures = [] {
    CountIdleCall();
    if (g_idle_calls == 1) {
      g_idle_stamp.after = ClockSeconds();
      g_idle_stamp.small = HeapTime(TrackedSmallBlockHeap());
      g_idle_stamp.large = HeapTime(TrackedLargeBlockHeap());
      PutStaleStamp();
      GetWindowSystemState().active = 1;
    }
    return 0;
  };
  g_idle_stamp = {};
  g_idle_stamp.before = ClockSeconds();
  PutStaleStamp();
  const uint32_t call_started = ClockSeconds();
  EXPECT_EQ(PumpWindowMessages(), 0);
  const uint32_t call_ended = ClockSeconds();
  ASSERT_GE(g_idle_calls.load(), 1);
  for (const uint16_t seen : {g_idle_stamp.small, g_idle_stamp.large}) {
    EXPECT_TRUE(seen == g_idle_stamp.before || seen == g_idle_stamp.after)
        << "idle pass: " << seen << " neither " << g_idle_stamp.before << " nor " << g_idle_stamp.after;
  }
  for (const uint16_t seen : {HeapTime(TrackedSmallBlockHeap()), HeapTime(TrackedLargeBlockHeap())}) {
    EXPECT_TRUE(seen == call_started || seen == call_ended)
        << "end of the call: " << seen << " neither " << call_started << " nor " << call_ended;
  }
}

// Without a sound-stream thread (a machine with one logical processor), sound streaming advances
// through the pump: in every idle pass of the inactive wait as well as among the call's own
// services, so the music keeps playing while the window waits. With the thread it never runs
// here. The fake of the idle work textures runs once in each idle pass and once at the end.
std::atomic<int> g_stream_updates{0};
TEST_F(InactivePumpTest, WithoutAStreamThreadEachIdlePassAdvancesSoundStreaming) {
  SoundModule& sound = GetSoundModule();
  sound.update_stream_sounds = [] { ++g_stream_updates; return 0; };
  GetGraphicsModule().release_idle_work_textures = [] {
    CountIdleCall();
    if (g_idle_calls == 3) GetWindowSystemState().active = 1;
    return 0;
  };
  const struct {
    const char* name;
    int thread_running;
    int idle_passes;  // idle passes of the wait, besides the call's own services
    int updates;
  } rows[] = {
      {"no stream thread", 0, 3, 3 + 1},
      {"stream thread running", 1, 3, 0},
  };
  for (const auto& row : rows) {
    sound.sound_stream_thread_running = row.thread_running != 0 ? +[] { return 1; } : +[] { return 0; };
    g_idle_calls = 0;
    g_stream_updates = 0;
    GetWindowSystemState().active = 0;
    EXPECT_EQ(PumpWindowMessages(), 0) << row.name;
    EXPECT_EQ(g_idle_calls.load(), row.idle_passes + 1) << row.name;
    EXPECT_EQ(g_stream_updates.load(), row.updates) << row.name;
  }
}

// Once the program must end, a pump call no longer runs the loader's main-thread requests among
// its services: the request waits for the loader's stop at the library's end, which serves it.
TEST_F(InactivePumpTest, AfterTheEndARequestWaitsForTheLoadersStop) {
  GetWindowSystemState().active = 1;
  QueueLoadAskingTheMainThread();
  // The load asks, and its thread then sleeps in its request.
  for (int waited = 0; g_work.asking == 0 && waited < 5000; ++waited) SleepMilliseconds(1);
  SleepMilliseconds(50);
  ASSERT_EQ(g_work.served, 0);
  platform::PostQuitMessage(0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(g_work.served, 0);
  EXPECT_EQ(TerminateMediaLibrary(), 0);
  EXPECT_EQ(g_work.served, 1);
  EXPECT_EQ(g_work.load_done, 1);
}

// Another thread that pumps (a wait of a loader or a sound thread) makes one pass of the waiting
// loop per call, whatever the window's state: a 60 ms wait on it while the main window is
// inactive ends after a few passes of about 25 ms each.
TEST_F(InactivePumpTest, AnotherThreadsWaitMakesOnePassPerCallWhileTheWindowIsInactive) {
  std::thread other([] { WaitMilliseconds(60); });
  other.join();
  EXPECT_GE(g_calls_off_main, 2);
  EXPECT_LE(g_calls_off_main, 2 * 6);
  EXPECT_EQ(GetWindowSystemState().quit, 0);
}

// A close the library has asked for (here for a desktop switched to 24-bit colour) leaves the
// activation changes queued in the same call unhandled: the sound is not paused on the way out.
TEST_F(InactivePumpTest, OnceACloseIsRequestedQueuedActivationsAreLeft) {
  WindowSystemState& s = GetWindowSystemState();
  s.active = 1;
  const uintptr_t window = GetMainWindowHandle();
  GetSoundModule().pause_all_sounds = [](int pause) {
    Calls().push_back(pause != 0 ? "PauseAllSounds" : "ResumeAllSounds");
    return 0;
  };
  Calls().clear();
  ASSERT_EQ(platform::PostWindowMessage(window, 0x7E /* display change */, 24, 0), 0);
  ASSERT_EQ(platform::PostWindowMessage(window, platform::kWmActivate, 0, 0), 0);
  EXPECT_EQ(PumpWindowMessages(), -1);
  EXPECT_EQ(GetWindowCloseRequested(), 1);
  EXPECT_EQ(s.activation_count, 1);
  EXPECT_EQ(GetWindowActiveFlag(), 1);
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "Deactivated"), 0);
  EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "PauseAllSounds"), 0);
  s.activation_count = s.activation_read = s.activation_write = 0;
}


// While the window waits inactive, a re-present that a partial paint left pending is made by the
// pump once more than 64 ms have passed since the last one, and then no more until another is
// pending: the screen is shown again without waiting for the window to come back. The window
// comes back after the case's passes of the waiting loop (each sleeps 1 ms before its check and
// 24 ms after). A re-present last made 65 ms ago is made in the first pass, 1 ms on (at 66 ms, a
// longer interval would not have passed yet). A last re-present "in the future" stands for one
// made just now (the elapsed time, negative, is not above 64), whatever the machine's pace.
struct RepresentCase {
  const char* name;
  int pending;
  int age_ms;  // now minus the last re-present time
  int passes;
  int represents;
};

std::atomic<int> g_represents{0};
int CountRepresent() {
  ++g_represents;
  return 0;
}

TEST_F(InactivePumpTest, APendingRepresentIsMadeInTheInactiveWaitOnlyWhenOlderThan64Ms) {
  const RepresentCase cases[] = {
      {"pending_and_old_once_in_three_passes", 1, 1000, 3, 1},
      {"pending_just_past_64_in_the_first_pass", 1, 65, 1, 1},
      {"nothing_pending", 0, 1000, 3, 0},
      {"pending_but_recent", 1, -10000, 3, 0},
  };
  WindowSystemState& s = GetWindowSystemState();
  GetGraphicsModule().represent_screen = CountRepresent;
  static int passes = 0;
  GetGraphicsModule().release_idle_work_textures = [] {
    if (++g_idle_calls >= passes) GetWindowSystemState().active = 1;
    return 0;
  };
  for (const RepresentCase& c : cases) {
    SCOPED_TRACE(c.name);
    passes = c.passes;
    s.active = 0;
    g_idle_calls = 0;
    g_represents = 0;
    const int before = GetMillisecondCount();
    s.represent_pending = c.pending;
    s.last_represent_time = before - c.age_ms;
    EXPECT_EQ(PumpWindowMessages(), 0);
    EXPECT_EQ(g_idle_calls, c.passes + 1);  // the waiting passes, then the call's own services
    EXPECT_EQ(g_represents, c.represents);
    EXPECT_EQ(s.represent_pending, c.represents != 0 ? 0 : c.pending);
    if (c.represents != 0) {
      EXPECT_GE(s.last_represent_time, before);
      EXPECT_LE(s.last_represent_time, GetMillisecondCount());
    } else {
      EXPECT_EQ(s.last_represent_time, before - c.age_ms);
    }
  }
  // An active window is never re-presented by the pump.
  s.active = 1;
  s.represent_pending = 1;
  s.last_represent_time = GetMillisecondCount() - 1000;
  g_represents = 0;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(g_represents, 0);
  s.represent_pending = 0;
}

}  // namespace message_pump_test
