/*
 * Lets a test answer chosen engine calls with its own callables and count the frame loop's hook
 * calls. The two scripted classes hook into the engine's service slots on construction; the engine
 * then calls their overrides, which look at a public member at the moment of the call and use
 * either it or the object installed earlier. A member can therefore be set, replaced or cleared in
 * the middle of a test and counts from the next call. The frame hooks touch no service slot and
 * have nothing to fall back on, so they count calls and return defaults.
 */
#pragma once
// Fakes of the top layer's seams for the game tests: the hot keys' neighbours, the overlays'
// neighbours and the frame hooks. The services' fakes install themselves for their lifetime and
// put back what was installed before; every call a test leaves unset goes on to it.
#include <functional>
#include <string>

#include "engine/data/engine_services.h"
#include "engine/game/game_scene.h"
#include "engine/game/hot_keys.h"
#include "engine/game/test_play_overlays.h"
#include "tests/support/service_fakes.h"

namespace game_test_support {

// An override consults its std::function first and returns straight after it, so a scripted call
// does not also reach the earlier neighbours. To observe a call and still let it through, the
// test's function has to make the onward call itself.
class ScriptedHotKeyNeighbours final : public engine::HotKeyNeighbours {
 public:
  // The slot is taken while this object is still being constructed. That works because installed_
  // is declared last, so the function members already exist, empty, when the fake becomes
  // reachable.
  ScriptedHotKeyNeighbours() : installed_(engine::Services().hot_keys, this) {}

  void ChangeWindowMode(int flag) override { Forward(change_window_mode, &HotKeyNeighbours::ChangeWindowMode, flag); }
  void SelectWindowStyle(int kind) override { Forward(select_window_style, &HotKeyNeighbours::SelectWindowStyle, kind); }
  // Written out by hand because Forward takes a single int; the overrides with two arguments, a
  // string or output pointers follow the same pattern.
  void SetWindowScaleRate(double x, double y) override {
    if (set_window_scale_rate) return set_window_scale_rate(x, y);
    before().SetWindowScaleRate(x, y);
  }
  // Only the chosen branch of the conditional runs, so a scripted value leaves the earlier
  // neighbours unasked.
  double WindowScaleRate() override { return window_scale_rate ? window_scale_rate() : before().WindowScaleRate(); }
  // A scripted function receives the caller's raw pointers and must write both results itself;
  // nothing fills them in afterwards.
  void MainWindowPosition(int* left, int* top) override {
    if (main_window_position) return main_window_position(left, top);
    before().MainWindowPosition(left, top);
  }
  void SetWindowPosition(int left, int top) override {
    if (set_window_position) return set_window_position(left, top);
    before().SetWindowPosition(left, top);
  }
  void SetWindowIcon(int id) override { Forward(set_window_icon, &HotKeyNeighbours::SetWindowIcon, id); }
  void SetWindowTitle(const std::string& title) override {
    if (set_window_title) return set_window_title(title);
    before().SetWindowTitle(title);
  }
  bool WindowActive() override { return window_active ? window_active() : before().WindowActive(); }
  void SetMouseCursorVisible(int visible) override {
    Forward(set_mouse_cursor_visible, &HotKeyNeighbours::SetMouseCursorVisible, visible);
  }
  void SendWindowCommand(int command) override {
    Forward(send_window_command, &HotKeyNeighbours::SendWindowCommand, command);
  }
  void UsableBounds(int* width, int* height) override {
    if (usable_bounds) return usable_bounds(width, height);
    before().UsableBounds(width, height);
  }
  bool PrintScreenDown() override { return print_screen_down ? print_screen_down() : before().PrintScreenDown(); }
  void WaitAnyKey() override { Run(wait_any_key, &HotKeyNeighbours::WaitAnyKey); }
  // The member behind this override is local_time, not a name derived from Now.
  engine::LocalTime Now() override { return local_time ? local_time() : before().Now(); }
  bool DebugWindowOpen() override { return debug_window_open ? debug_window_open() : before().DebugWindowOpen(); }
  void OpenDebugWindow() override { Run(open_debug_window, &HotKeyNeighbours::OpenDebugWindow); }
  void CloseDebugWindow() override { Run(close_debug_window, &HotKeyNeighbours::CloseDebugWindow); }
  void DrawPictureWatch() override { Run(draw_picture_watch, &HotKeyNeighbours::DrawPictureWatch); }
  void DrawWatchOverlay(int reset_offset) override {
    Forward(draw_watch_overlay, &HotKeyNeighbours::DrawWatchOverlay, reset_offset);
  }
  void ReloadAllGraphics() override { Run(reload_all_graphics, &HotKeyNeighbours::ReloadAllGraphics); }
  void ReloadGameData() override { Run(reload_game_data, &HotKeyNeighbours::ReloadGameData); }
  void AbortDownload() override { Run(abort_download, &HotKeyNeighbours::AbortDownload); }
  void ResetForTitle() override { Run(reset_for_title, &HotKeyNeighbours::ResetForTitle); }
  void SetResetCause(int cause) override { Forward(set_reset_cause, &HotKeyNeighbours::SetResetCause, cause); }

  std::function<void(int flag)> change_window_mode;
  std::function<void(int kind)> select_window_style;
  std::function<void(double x, double y)> set_window_scale_rate;
  std::function<double()> window_scale_rate;
  std::function<void(int* left, int* top)> main_window_position;
  std::function<void(int left, int top)> set_window_position;
  std::function<void(int id)> set_window_icon;
  std::function<void(const std::string& title)> set_window_title;
  std::function<bool()> window_active;
  std::function<void(int visible)> set_mouse_cursor_visible;
  std::function<void(int command)> send_window_command;
  std::function<void(int* width, int* height)> usable_bounds;
  std::function<bool()> print_screen_down;
  std::function<void()> wait_any_key;
  std::function<engine::LocalTime()> local_time;
  std::function<bool()> debug_window_open;
  std::function<void()> open_debug_window, close_debug_window, draw_picture_watch;
  std::function<void(int reset_offset)> draw_watch_overlay;
  std::function<void()> reload_all_graphics, reload_game_data, abort_download, reset_for_title;
  std::function<void(int cause)> set_reset_cause;

 private:
  engine::HotKeyNeighbours& before() const { return installed_.before(); }
  // The emptiness test must come first, since calling an empty std::function throws. The member
  // pointer names a virtual method, so the fallback runs the override of the object installed
  // before, which may itself be another fake.
  void Run(const std::function<void()>& scripted, void (engine::HotKeyNeighbours::*call)()) {
    if (scripted) return scripted();
    (before().*call)();
  }
  // Same choice as Run with one int passed on unchanged: with set_reset_cause unset,
  // SetResetCause(3) becomes before().SetResetCause(3).
  void Forward(const std::function<void(int)>& scripted, void (engine::HotKeyNeighbours::*call)(int), int value) {
    if (scripted) return scripted(value);
    (before().*call)(value);
  }
  // Keep this the last member: members are destroyed in reverse order, so the service slot is
  // given back while the functions above are still alive.
  testsupport::Installed<engine::HotKeyNeighbours> installed_;
};

class ScriptedOverlayNeighbours final : public engine::OverlayNeighbours {
 public:
  ScriptedOverlayNeighbours() : installed_(engine::Services().overlays, this) {}
  bool Pump() override { return pump ? pump() : installed_.before().Pump(); }
  void Poll() override {
    if (poll) return poll();
    installed_.before().Poll();
  }
  void Wait(int ms) override {
    if (wait) return wait(ms);
    installed_.before().Wait(ms);
  }
  // A null pointer means not scripted. The fake hands out a reference to the test's object without
  // owning it, so that object must outlive its use by the engine.
  engine::PictureWatchSource& Pictures() override {
    return pictures != nullptr ? *pictures : installed_.before().Pictures();
  }
  const engine::SoundManager& Sounds() override { return sounds != nullptr ? *sounds : installed_.before().Sounds(); }

  std::function<bool()> pump;
  std::function<void()> poll;
  std::function<void(int ms)> wait;
  engine::PictureWatchSource* pictures = nullptr;
  const engine::SoundManager* sounds = nullptr;

 private:
  // Declared last for the same reason as in the hot keys' fake: it goes first on destruction,
  // before the functions the overrides read.
  testsupport::Installed<engine::OverlayNeighbours> installed_;
};

// Frame hooks that do nothing but hand out the live buttons a test sets.
class RecordingFrameHooks final : public engine::FrameHooks {
 public:
  void PollInput() override { ++polls; }
  void HandleHotKeys() override { ++hot_key_calls; }
  void AfterFrame() override { ++frames; }
  // With no function set, the result is a value-initialised ReplayButtons rather than a call to
  // other hooks.
  engine::ReplayButtons LiveButtons() override { return live_buttons ? live_buttons() : engine::ReplayButtons{}; }
  void DrawDebugInfo(const engine::FrameStepState& state) override {
    // Counted before the callback runs, so the callback sees its own call included:
    // debug_info_calls is 1 during the first one.
    ++debug_info_calls;
    if (on_debug_info) on_debug_info(state);
  }

  std::function<engine::ReplayButtons()> live_buttons;
  std::function<void(const engine::FrameStepState& state)> on_debug_info;
  int hot_key_calls = 0;
  int debug_info_calls = 0;
  int polls = 0;
  int frames = 0;
};

}  // namespace game_test_support
