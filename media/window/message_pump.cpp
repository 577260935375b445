#include <time.h>

#include "media/core/async_load.h"
#include "media/core/library_lock.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/core/win_api_table.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/network.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace ZiDiv {

namespace message_pump_detail {

constexpr int kRepresentInterval = 64;
constexpr int kClosingPassLimit = 10;
// In full screen with a graphics device, the cursor is shown again only this far below the top
// of the screen.
constexpr int kCursorTopMargin = 60;

bool InactiveOrMinimised(const WindowSystemState& s) {
  return (s.active == 0 || s.minimised != 0) && s.always_run == 0;
}

bool WaitingState(const WindowSystemState& s) {
  return InactiveOrMinimised(s) && s.close_requested == 0 && s.activation_count == 0;
}

void RunSoundStreaming(const WindowSystemState&) {
  SoundModule& sound = GetSoundModule();
  if (sound.sound_stream_thread_running != nullptr && sound.sound_stream_thread_running() != 0) return;
  CallModule(sound.update_stream_sounds);
  CallModule(sound.update_soft_sound_players);
  CallModule(sound.process_sound_buffer_cycles);
}

// Takes the next message of the thread: any message at all, which covers the thread's own
// messages and the main window's.
bool TakeMessage(platform::WindowMessage* message) {
  return platform::PeekWindowMessage(message, 0, 1) != 0;
}

// Drains the thread's messages; true when at least one was handled. A dialog window, when one is
// set, takes the messages meant for it first, and after each take one more of its own.
bool DrainMessages(WindowSystemState& s) {
  bool handled_any = false;
  platform::WindowMessage message;
  for (;;) {
    const bool taken = TakeMessage(&message);
    bool leave = !taken;
    if (taken && s.dialog_window != 0 && platform::IsDialogMessage(s.dialog_window, message) != 0) {
      handled_any = true;
    } else if (taken) {
      if (message.message == platform::kWmActivateApp && IsExclusiveFullScreen() == 0) {
        s.active = static_cast<int>(message.wparam & 0xFFFF);
      }
      if (s.quit != 0) {
        leave = true;  // the end is decided: what is still queued is dropped
      } else {
        if (message.message == platform::kWmQuit) {
          s.quit = 1;
          SetEndRequest();
        }
        platform::DispatchWindowMessage(message);
        handled_any = true;
      }
    }
    if (s.dialog_window != 0) {
      platform::WindowMessage own;
      if (platform::PeekWindowMessage(&own, s.dialog_window, 1) != 0) platform::IsDialogMessage(s.dialog_window, own);
    }
    if (leave) break;
  }
  return handled_any;
}

void RunIdleServices(const WindowSystemState& s) {
  ProcessTrackedMemory();
  ProcessNetworkMessages(1);
  RunSoundStreaming(s);
  CallModule(GetSoundModule().delete_sounds_after_play);
  CallModule(GetGraphicsModule().release_idle_work_textures);
  RunMainThreadRequests();
  SleepMilliseconds(24);
}

// The services that run once at the end of every pump call, in this order.
void RunPassServices(WindowSystemState& s) {
  RunSoundStreaming(s);
  CallModule(GetSoundModule().delete_sounds_after_play);
  CallModule(GetGraphicsModule().release_idle_work_textures);
  if (s.quit == 0) RunMainThreadRequests();
  CallModule(GetSoundModule().update_music_handles);
  InputModule& input = GetInputModule();
  CallModule(input.update_keyboard_state_guarded, 0);
  CallModule(input.update_pad_vibration);
  ProcessNetworkMessages(1);
  ProcessTrackedMemory();
  CallModule(GetSoundModule().restart_sound_output_if_device_changed);
  s.key_input_guard = 1;
  CallModule(input.update_key_input_handles);
  s.key_input_guard = 0;
}

}  // namespace message_pump_detail

int PumpWindowMessagesBody() {
  using namespace message_pump_detail;
  WindowSystemState& s = GetWindowSystemState();
  if (s.key_input_guard != 0) return 0;
  EnsureWinApiTable();
  s.pump_running = 1;
  const bool main_thread = QueryCurrentThreadId() == s.main_thread_id;

  // Without a main window there is nothing to pump and no service runs: the call only
  // reports whether the program must end.
  if (s.main_window != 0) {
    bool handled = true;
    int passes = 0;
    bool wait_start_stored = false;
    for (;;) {
      if (!WaitingState(s) && (!handled || s.quit != 0)) break;
      if (InactiveOrMinimised(s) && !wait_start_stored) {
        s.inactive_wait_start = GetMillisecondCount();
        s.inactive_wait_started = 1;
        wait_start_stored = true;
      }
      handled = false;
      if (InactiveOrMinimised(s)) {
        SleepMilliseconds(1);
        int now = GetMillisecondCount();
        if (s.represent_pending != 0 && now - s.last_represent_time > kRepresentInterval) {
          CallModule(GetGraphicsModule().represent_screen);
          s.last_represent_time = now;
          s.represent_pending = 0;
        }
      }
      if (main_thread) handled = DrainMessages(s);
      if (InactiveOrMinimised(s)) RunIdleServices(s);
      if (s.quit != 0 || !main_thread) break;
      ++passes;
      if (s.closing_stage != 0 && passes >= kClosingPassLimit) break;
    }

    // In full screen with a display-mode change the cursor's visibility is applied again: with a
    // graphics device while the cursor is well below the top of the screen; in software drawing
    // always, once GDI output is allowed over the screen or not as before.
    if (main_thread && IsExclusiveFullScreen() != 0) {
      GraphicsModule& graphics = GetGraphicsModule();
      if (CallModule(graphics.graphics_device_in_use) != 0) {
        int x = 0, y = 0;
        platform::GetCursorScreenPosition(&x, &y);
        if (y - s.client.top > kCursorTopMargin) SetMouseCursorVisible(-1);
      } else {
        CallModule(graphics.reapply_gdi_dialog_mode);
        SetMouseCursorVisible(-1);
      }
    }

    if (main_thread && s.close_requested == 0) {
      while (s.activation_count > 0) {
        ActivationRequest request = s.activation_queue[s.activation_read];
        s.activation_read = (s.activation_read + 1) % kActivationQueueSize;
        --s.activation_count;
        HandleWindowActivation(request.wparam, request.lparam, request.from_activate_app);
      }
    }

    RunPassServices(s);
  }

  s.pump_running = 0;
  return s.quit == 1 ? -1 : 0;
}

int PumpWindowMessages() {
  LockLibraryApi();
  int result = PumpWindowMessagesBody();
  UnlockLibraryApi();
  return result;
}

}  // namespace ZiDiv
