// The game scene's frame step on recording neighbours: the update order of old and new games,
// the stop test, the drawing of tone, fade and freeze, the map change's scroll, and the frame
// loop's pass with a replay playing.
#include "engine/game/game_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/common_event.h"
#include "engine/data/data_location.h"
#include "engine/events/event_interpreter.h"
#include "engine/game/midi_library.h"
#include "engine/shell/input_replay.h"
#include "engine/shell/input_state.h"
#include "engine/shell/scene_state.h"
#include "engine/shell/system_state.h"
#include "engine/shell/test_play_record.h"
#include "media/window/window_state.h"
#include "tests/engine/game/fake_frame_clock.h"
#include "tests/engine/game/game_fakes.h"
#include "tests/engine/game/recording_scene_world.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/scripted_input.h"
#include "tests/support/service_fakes.h"
#include "tests/support/temp_folder.h"

namespace game_scene_test {

using game_test_support::FakeFrameClock;
using game_test_support::RecordingSceneWorld;

class GameSceneTest : public testing::Test {
 protected:
  GameSceneTest() {
    shell_test_support::SetGameScreen(640, 480);
    shell_test_support::SetTileSize(32);
    engine::GetSceneState().scene_index = 1;
  }
  ~GameSceneTest() override {
    engine::ReplayMode = 0;
    engine::ReplayEnded = 0;
  }

  // The calls from the first one named `from` on.
  std::vector<std::string> CallsFrom(const std::vector<std::string>& calls, const std::string& from) {
    auto at = std::find(calls.begin(), calls.end(), from);
    return std::vector<std::string>(at, calls.end());
  }
  bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  RecordingSceneWorld world;
  FakeFrameClock clock;
  game_test_support::RecordingFrameHooks hooks;
  shell_test_support::RecordingGraphics graphics;
  engine::GameScene scene{world, clock, hooks};
};

TEST_F(GameSceneTest, UpdateOrderFollowsTheEditorVersion) {
  const std::vector<std::string> newer = {"map",      "player 0 1", "panorama", "fog",   "download",
                                          "parallel", "player 1 0", "windows",  "pictures", "sound"};
  const std::vector<std::string> older = {"map",     "parallel", "player 1 1", "windows", "pictures",
                                          "sound",   "panorama", "fog",        "download"};
  for (int16_t version : {231, 230}) {
    shell_test_support::SetEditorVersion(version);
    world.calls.clear();
    scene.timer.draw_flag = 0;
    scene.Step();
    EXPECT_EQ(world.calls, version == 231 ? newer : older) << version;
  }
}

TEST_F(GameSceneTest, StopTestEndsTheStepWithoutDrawingAndKeepsThePresentFlag) {
  shell_test_support::SetEditorVersion(231);
  scene.timer.draw_flag = 1;
  scene.timer.present_flag = 1;
  world.on_parallel = [] { engine::GetEventRunState().load_pending = true; };
  scene.Step();
  EXPECT_EQ(world.calls.back(), "parallel");
  EXPECT_EQ(scene.timer.present_flag, 1);
  EXPECT_TRUE(graphics.calls.empty());

  // The scene index -1 stops the step the same way.
  world.calls.clear();
  engine::GetEventRunState().load_pending = false;
  world.on_parallel = [] { engine::GetSceneState().scene_index = -1; };
  scene.Step();
  EXPECT_EQ(world.calls.back(), "parallel");
}

// The screen flash is the fade of a drawn frame: its frames left over its length give the box's
// blend, its colour (0 to 510 each) clamped to 0..255.
TEST_F(GameSceneTest, DrawnFrameInOrderWithFadeBox) {
  scene.timer.draw_flag = 1;
  engine::ScreenFlash& flash = engine::GetSystemState().flash;
  const auto set_flash = [&flash](int16_t remaining, int16_t total, std::array<int16_t, 3> color) {
    flash.remaining = remaining;
    flash.total = total;
    flash.color = color;
  };
  // The frame step counts the flash down by a frame before it draws.
  set_flash(129, 255, {300, -4, 17});
  scene.Step();
  EXPECT_EQ(scene.timer.present_flag, 1);
  const std::vector<std::string> drawn = CallsFrom(world.calls, "draw map");
  EXPECT_EQ(drawn, (std::vector<std::string>{"draw map", "draw pictures 0", "draw windows", "draw pictures 1",
                                             "string inputs"}));
  EXPECT_EQ(graphics.calls.front(), "target -2");
  EXPECT_TRUE(Has(graphics.calls, "blend 1,128"));
  EXPECT_TRUE(Has(graphics.calls, "box 0,0,640,480,255,0,17,1"));

  graphics.calls.clear();
  set_flash(1, 255, {0, 0, 0});
  scene.Step();
  EXPECT_FALSE(Has(graphics.calls, "blend 1,0"));
  for (const std::string& call : graphics.calls) EXPECT_NE(call.rfind("box", 0), 0u) << call;

  // A fade maximum of 0 draws a full fade instead of dividing by zero.
  graphics.calls.clear();
  set_flash(41, 0, {0, 0, 0});
  scene.Step();
  EXPECT_TRUE(Has(graphics.calls, "blend 1,255"));
  set_flash(-1, -1, {0, 0, 0});
}

TEST_F(GameSceneTest, ToneBecomesBrightnessOnlyWhenAValueIsZeroOrBelow) {
  struct Case {
    std::array<int16_t, 3> tone;
    std::string brightness;  // empty: none before the map
  };
  const Case cases[] = {{{-255, 0, 20}, "bright 0,255,255"}, {{10, 20, 30}, ""}, {{5, -100, 5}, "bright 255,155,255"}};
  for (const Case& c : cases) {
    engine::GetSystemState().tone.current = c.tone;
    graphics.calls.clear();
    scene.timer.draw_flag = 1;
    scene.Step();
    // The calls between the filter reset and the map: the tone's brightness, if any.
    auto from = std::find(graphics.calls.begin(), graphics.calls.end(), "filtermode 0");
    ASSERT_NE(from, graphics.calls.end());
    const std::string next = from + 1 != graphics.calls.end() ? *(from + 1) : "";
    if (c.brightness.empty()) {
      EXPECT_NE(next.rfind("bright", 0), 0u) << next;
    } else {
      EXPECT_EQ(next, c.brightness);
    }
  }
}

// A frozen frame draws the running transition alone between clearing the target and the title
// bar's status: here a cross-fade of the captured screen (graph 77) at 10 of 20 frames.
TEST_F(GameSceneTest, FreezeDrawsOnlyTheTransition) {
  engine::SceneState& record = engine::GetSceneState();
  record.transition_running = 1;
  // The frame step's countdowns leave 10 frames: 12 less a step, then that less a step.
  record.transition_frame_count = 12;
  record.transition_total = 20;
  record.transition_cross_fade = 1;
  record.capture_screen = 77;
  scene.timer.draw_flag = 1;
  scene.state.freeze = 1;
  std::vector<std::string> at_debug_info;
  hooks.on_debug_info = [&](const engine::FrameStepState&) { at_debug_info = graphics.calls; };
  scene.Step();
  EXPECT_FALSE(Has(world.calls, "draw map"));
  EXPECT_FALSE(Has(world.calls, "draw windows"));
  EXPECT_FALSE(Has(world.calls, "draw pictures 0"));
  EXPECT_FALSE(Has(world.calls, "string inputs"));
  EXPECT_EQ(scene.timer.present_flag, 1);
  EXPECT_EQ(at_debug_info, (std::vector<std::string>{"target -2", "clear", "filtermode 0", "bright 255,255,255",
                                                     "blend 1,127", "draw 0,0,77,0"}));
  record.transition_running = 0;
}

// Each frame step takes the frame step from the transition's frame count, and from the new count
// once more for the frames remaining, neither going below -10: from a count of 11 the transition
// has no frame left (remaining below 0) after 11 steps at 60 frames a second, 5 at 30 and 3 at 20.
// Above 60 frames a second the step is 0, which counts as 1: a transition still ends.
TEST_F(GameSceneTest, TheTransitionCountdownsEndAtEveryFrameRateAndStopAtMinusTen) {
  const struct {
    uint8_t frame_rate;
    int steps_to_end;
  } kCases[] = {{60, 11}, {30, 5}, {20, 3}, {120, 11}};
  engine::SceneState& record = engine::GetSceneState();
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.frame_rate));
    shell_test_support::SetFrameRate(c.frame_rate);
    record.transition_frame_count = 11;
    record.transition_remaining = 11;
    int steps = 0;
    while (record.transition_remaining >= 0 && steps < 100) {
      scene.Step();
      ++steps;
    }
    EXPECT_EQ(steps, c.steps_to_end);
    for (int i = 0; i < 30; ++i) scene.Step();
    EXPECT_EQ(record.transition_frame_count, -10);
    EXPECT_EQ(record.transition_remaining, -10);
  }
  shell_test_support::SetFrameRate(60);
}

// Every frame step in which the window is active puts the mouse confinement back (the player may
// have moved or resized the window); an inactive window's frame leaves the cursor alone.
TEST_F(GameSceneTest, EachFrameOfAnActiveWindowConfinesTheCursorAgain) {
  testsupport::RecordingCursorWindow window;
  window.origin_x = 30;
  window.origin_y = 20;
  engine::GetSceneState().mouse_clip_active = 1;
  ZiDiv::WindowSystemState& system = ZiDiv::GetWindowSystemState();
  const int active_before = system.active;
  system.active = 1;
  scene.Step();
  scene.Step();
  system.active = 0;
  scene.Step();
  system.active = active_before;
  engine::GetSceneState().mouse_clip_active = 0;
  EXPECT_EQ(window.clips, (std::vector<std::string>{"30,20,670,500", "30,20,670,500"}));
}

// The end of a drawn frame: the title bar's status (showing the draw time of the frame before),
// then the effect screen's second pass, and the draw time taken after both.
TEST_F(GameSceneTest, TheDrawTimeEndsAfterTheStatusAndTheEffectsPass) {
  engine::SystemState& system = engine::GetSystemState();
  system.effect_active = 1;
  system.effect_screen = 55;
  scene.timer.draw_flag = 1;
  scene.state.draw_time_us = 1234;
  uint64_t shown = 0;
  size_t calls_at_status = 0;
  hooks.on_debug_info = [&](const engine::FrameStepState& state) {
    shown = state.draw_time_us;
    calls_at_status = graphics.calls.size();
    clock.now_us += 700;  // the status takes 0.7 ms
  };
  scene.Step();
  EXPECT_EQ(shown, 1234u);
  // Drawn into the effect screen, which its second pass puts on the back screen after the status,
  // opaque and unshaded.
  EXPECT_EQ(graphics.calls.front(), "target 55");
  const std::vector<std::string> after(graphics.calls.begin() + static_cast<std::ptrdiff_t>(calls_at_status),
                                       graphics.calls.end());
  EXPECT_EQ(after, (std::vector<std::string>{"target -2", "blend 0,255", "bright 255,255,255", "draw 0,0,55,0"}));
  EXPECT_EQ(scene.state.draw_time_us, 700u);
  system.effect_active = 0;
  system.effect_screen = -1;
}

// A drawn frame shows the debug text that has grown in the open debug window, and so clears the
// window's pending flag; with nothing pending the flag stays clear.
TEST_F(GameSceneTest, ADrawnFrameRefreshesAnOpenDebugWindowWhoseTextGrew) {
  engine::TestPlayRecord& record = engine::GetTestPlayRecord();
  record.debug_window_open = true;
  for (int pending : {1, 0}) {
    record.debug_text_changed = pending;
    scene.timer.draw_flag = 1;
    scene.Step();
    EXPECT_EQ(record.debug_text_changed, 0) << pending;
  }
  record.debug_window_open = false;
}

// The frame after a load restores the game before its update: no string input waits, the windows
// and sprites, the
// sounds, the map's layers, then one map update that keeps the restored looks while the pages
// follow the loaded variables; a requested clear is drawn and shown once.
TEST_F(GameSceneTest, TheFrameAfterALoadRestoresTheGameBeforeItsUpdate) {
  shell_test_support::SetEditorVersion(231);
  engine::GetSceneState().restart_byte = 1;
  engine::GetEventRunState().load_pending = true;
  engine::GetEventRunState().string_input_shown = true;
  engine::GetEventRunState().string_input_state = 1;
  scene.state.clear_screen_request = 1;
  scene.timer.draw_flag = 0;
  scene.Step();
  const std::vector<std::string> restore = {"restore windows", "sprites", "restore sounds", "pending layers",
                                            "map restoring pages", "map"};
  ASSERT_GE(world.calls.size(), restore.size());
  EXPECT_EQ(std::vector<std::string>(world.calls.begin(), world.calls.begin() + 6), restore);
  EXPECT_EQ(engine::GetSceneState().restart_byte, 0);
  EXPECT_FALSE(engine::GetEventRunState().load_pending);
  // A string-input box open at the load is shown no more, and its input counts as cancelled.
  EXPECT_FALSE(engine::GetEventRunState().string_input_shown);
  EXPECT_EQ(engine::GetEventRunState().string_input_state, -1);
  EXPECT_EQ(scene.state.clear_screen_request, 0);
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"clear", "present"}));
}

// The frame after a load reads the common events again from "BasicData/CommonEvent.dat" and
// prepares them (a run of comments becomes one jump over it), then resets the main interpreter as
// the main one, which takes its auto-run common events from the list just read.
TEST_F(GameSceneTest, TheFrameAfterALoadReadsAndPreparesTheCommonEventsForTheMainInterpreter) {
  testsupport::TempFolder folder;
  testsupport::CommonEventFileContent commons;
  commons.events.resize(3);
  for (int32_t i = 0; i < 3; ++i) commons.events[static_cast<size_t>(i)].id = i;
  commons.events[1].trigger = 0x21;  // runs by itself
  commons.events[2].commands = testsupport::CommandListBuilder().Command(103, {}, {"a"}).Command(103, {}, {"b"}).Build();
  folder.Write("Data/BasicData/CommonEvent.dat", testsupport::WriteCommonEventFile(commons));
  engine::SetDataRoot(folder.path().string() + "/Data/");
  engine::InterpreterHandle& main = engine::GetSystemState().main_interpreter;
  const engine::InterpreterHandle before = main;
  main = engine::EventInterpreter::Make(false);
  engine::GetCommonEventList().Resize(0);
  engine::GetSceneState().restart_byte = 1;
  scene.timer.draw_flag = 0;
  scene.Step();
  const engine::CommonEventList& list = engine::GetCommonEventList();
  ASSERT_EQ(list.events.size(), 3u);
  EXPECT_EQ(list.events[2].commands.at(0).code(), 103000);
  EXPECT_TRUE(main->isMain);
  ASSERT_EQ(main->autoRunCommonEvents.size(), 1u);
  EXPECT_EQ(main->autoRunCommonEvents[0].id, 1);
  main = before;
  engine::GetCommonEventList().Resize(0);
  engine::SetDataRoot("");
}

// A requested refresh of the tile view (after a graphics reload, or the tile-set command) prepares
// it once in the next frame step, loading the tile set's images again too when the system
// state's tile-set switch is 1.
TEST_F(GameSceneTest, ARequestedTileViewRefreshPreparesItOnce) {
  scene.timer.draw_flag = 0;
  const struct {
    bool command;  // the tile-set command's request, else the frame step's own
    int32_t tile_switch;
    const char* call;
  } kCases[] = {{false, 0, "tiles"}, {false, 1, "tiles load"}, {true, 0, "tiles"}, {true, 2, "tiles"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.call);
    engine::GetSystemState().tile_value = c.tile_switch;
    (c.command ? engine::GetSceneState().tile_set_change_request : scene.state.tile_view_refresh) = 1;
    world.calls.clear();
    scene.Step();
    scene.Step();
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), c.call), 1);
    EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), std::string(c.call) == "tiles" ? "tiles load" : "tiles"), 0);
    EXPECT_EQ(scene.state.tile_view_refresh, 0);
    EXPECT_EQ(engine::GetSceneState().tile_set_change_request, 0);
  }
  engine::GetSystemState().tile_value = 0;
}

// After its update a frame notes the update's time, takes the view offsets from the scroll
// (quarter pixels, truncated toward zero), reloads the sprites' images while asked to until a
// frame is drawn, and draws the stored screen in place of a hidden map.
TEST_F(GameSceneTest, AfterTheUpdateTheFrameTimesItAndFollowsTheScrollAndTheSpriteRequest) {
  scene.state.timing_us[0] = clock.now_us;
  world.on_parallel = [this] { clock.now_us += 3000; };
  world.scroll_x = -7;
  world.scroll_y = 13;
  scene.state.sprite_refresh = 1;
  scene.timer.draw_flag = 0;
  scene.Step();
  EXPECT_EQ(scene.state.timing_us[0], 3000u);
  EXPECT_EQ(scene.view_offsets, (std::array<int32_t, 2>{-1, 3}));
  EXPECT_TRUE(Has(world.calls, "sprite images"));
  EXPECT_EQ(scene.state.sprite_refresh, 1);  // not drawn: asked again next frame
  world.calls.clear();
  world.visible = false;
  engine::GetSystemState().frozen_display_graph = 91;
  scene.timer.draw_flag = 1;
  scene.Step();
  EXPECT_TRUE(Has(world.calls, "sprite images"));
  EXPECT_EQ(scene.state.sprite_refresh, 0);
  EXPECT_FALSE(Has(world.calls, "draw map"));
  const auto drawn = std::find(graphics.calls.begin(), graphics.calls.end(), "draw 0,0,91,0");
  ASSERT_NE(drawn, graphics.calls.end());
  EXPECT_EQ(*(drawn - 1), "blend 0,255");
  engine::GetSystemState().frozen_display_graph = -1;
}

TEST_F(GameSceneTest, FrameCounterWrapsAtTenMillion) {
  engine::GetSystemState().frame_value = 9999999;
  scene.Step();
  EXPECT_EQ(engine::GetSystemState().frame_value, 0);
}

TEST_F(GameSceneTest, MapChangeScrollCentresThePlayerWithinTheMap) {
  struct Case {
    int32_t width, height;
    bool loop_x, loop_y;
    int32_t x, y;  // half tiles
    int32_t scroll_x, scroll_y;
    int32_t ox = 0, oy = 0;  // the system state's screen offsets, in pixels
  };
  const Case cases[] = {
      // A map of the view's size or smaller scrolls nowhere.
      {20, 15, false, false, 30, 20, 0, 0},
      {10, 5, false, false, 8, 4, 0, 0},
      // Centred: (2x + 2) x 32 - 2 x 640 = 5184; limit (3200 - 640) x 4 = 10240.
      {100, 100, false, false, 100, 100, 5184, (202 * 32) - 960},
      // At the far edge the limit holds.
      {100, 100, false, false, 199, 199, 10240, (3200 - 480) * 4},
      // A looping map takes the target even below 0.
      {20, 15, true, true, 0, 0, 64 - 1280, 64 - 960},
      // Screen offsets shift the target by 4 quarter pixels each: 6464 - 2 x (640 + 14) and
      // 6464 - 2 x (480 - 6).
      {100, 100, false, false, 100, 100, 5156, 5516, 7, -3},
  };
  auto& request = engine::GetSceneState().transfer_request;
  for (const Case& c : cases) {
    world.width = c.width;
    world.height = c.height;
    world.loop_x = c.loop_x;
    world.loop_y = c.loop_y;
    request = {1, world.map_id, c.x, c.y};
    engine::GetSystemState().scroll_values = {c.ox, c.oy};
    scene.ChangeMap();
    EXPECT_EQ(world.scroll_x, c.scroll_x) << c.x;
    EXPECT_EQ(world.scroll_y, c.scroll_y) << c.y;
    EXPECT_EQ(request[0], 0);
  }
  engine::GetSystemState().scroll_values = {0, 0};
}

// The player is placed facing the transfer's direction, on the same map as on another.
TEST_F(GameSceneTest, MapChangeLoadsOnlyAnotherMap) {
  auto& request = engine::GetSceneState().transfer_request;
  request = {1, world.map_id, 2, 2};
  scene.ChangeMap();
  EXPECT_EQ(world.calls, (std::vector<std::string>{"place 2 2 facing 2", "settle", "followers"}));
  world.calls.clear();
  request = {1, 5, 4, 6};
  engine::GetSceneState().transfer_direction = 8;
  scene.ChangeMap();
  EXPECT_EQ(world.calls, (std::vector<std::string>{"release sounds 0", "load 5", "music", "place 4 6 facing 8",
                                                   "settle", "sprites", "followers"}));
}

TEST_F(GameSceneTest, ReplayKeysSetThePeriodAndEndTheReplay) {
  struct Case {
    uint8_t confirm, sub, cancel;
    int32_t period;
    uint8_t ended;
  };
  const Case cases[] = {{0, 0, 0, 17, 0}, {1, 0, 0, 5, 0}, {1, 1, 0, 1, 0}, {0, 1, 0, 17, 0}, {0, 0, 1, 17, 1}};
  engine::EnterFrameTiming(scene.timer, clock, 1);
  for (const Case& c : cases) {
    engine::ReplayMode = 1;
    engine::ReplayEnded = 0;
    hooks.live_buttons = [c] {
      engine::ReplayButtons held;
      held.confirm = c.confirm;
      held.sub = c.sub;
      held.cancel = c.cancel;
      return held;
    };
    EXPECT_TRUE(scene.RunOnePass());
    EXPECT_EQ(scene.timer.period, c.period);
    EXPECT_EQ(engine::ReplayEnded, c.ended);
  }
  // The ended replay restarts the game on the next pass, before the step.
  world.calls.clear();
  EXPECT_FALSE(scene.RunOnePass());
  EXPECT_EQ(engine::GetSceneState().scene_index, 0);
  EXPECT_EQ(engine::ReplayMode, 0);
  EXPECT_EQ(world.calls, std::vector<std::string>{"close windows"});
}

// The frame loop's entry trusts the pad's hat only when it rests at the centre: a hat held off
// the centre then would feed a direction the player never pressed.
TEST_F(GameSceneTest, TheHatIsTrustedOnlyWhenItRestsAtTheCentreOnEntry) {
  const struct {
    uint32_t hat;
    uint8_t trusted;
  } kCases[] = {{0xFFFFFFFFu, 1}, {9000, 0}, {0, 0}};
  testsupport::ScriptedInputDevices devices;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hat);
    devices.now.pad.hats[0] = c.hat;
    engine::GetInputState().hat_trusted = c.trusted != 0 ? 0 : 1;
    // The loop ends at its first pump after the entry's two, before any frame.
    int pumps = 0;
    clock.end = false;
    clock.on_pump = [&] {
      if (++pumps == 3) clock.end = true;
    };
    scene.RunFrames();
    EXPECT_EQ(engine::GetInputState().hat_trusted, c.trusted);
  }
  clock.on_pump = nullptr;
  clock.end = false;
  engine::GetInputState().hat_trusted = 1;
}

// Each pass shows first the picture the pass before it drew, and nothing after a pass that skipped
// its drawing: the first pass of the loop has nothing to show, a late pass shows the picture
// before it and skips its own, and the pass after the skip shows nothing.
TEST_F(GameSceneTest, APassPresentsOnlyWhatThePassBeforeItDrew) {
  engine::EnterFrameTiming(scene.timer, clock, 1);
  scene.timer.draw_flag = 0;
  scene.timer.present_flag = 0;
  const struct {
    int32_t work_ms;  // the time the frame before took beyond the timing's own waits
    bool presents;
    uint8_t drew;
  } kPasses[] = {{0, false, 1}, {0, true, 1}, {41, true, 0}, {0, false, 1}, {0, true, 1}};
  int pass = 0;
  for (const auto& row : kPasses) {
    SCOPED_TRACE(++pass);
    clock.Advance(row.work_ms);
    graphics.calls.clear();
    EXPECT_TRUE(scene.RunOnePass());
    const auto present = std::find(graphics.calls.begin(), graphics.calls.end(), "present");
    EXPECT_EQ(present != graphics.calls.end(), row.presents);
    if (row.presents) {
      EXPECT_EQ(present, graphics.calls.begin()) << "shown before this pass draws";
    }
    EXPECT_EQ(scene.timer.present_flag, row.drew);
  }
}

// Each pass moves the update times one slot on, dropping the oldest, and its own slot holds the
// time its update took.
TEST_F(GameSceneTest, EachPassShiftsTheUpdateTimesAndTimesItsOwnUpdate) {
  engine::EnterFrameTiming(scene.timer, clock, 1);
  scene.state.timing_us = {11, 22, 33, 44, 55};
  world.on_parallel = [this] { clock.now_us += 2345; };
  EXPECT_TRUE(scene.RunOnePass());
  EXPECT_EQ(scene.state.timing_us, (std::array<uint64_t, 5>{2345, 11, 22, 33, 44}));
  world.on_parallel = [this] { clock.now_us += 17; };
  EXPECT_TRUE(scene.RunOnePass());
  EXPECT_EQ(scene.state.timing_us, (std::array<uint64_t, 5>{17, 2345, 11, 22, 33}));
}

// The loop's entry rebuilds the sprites before any frame; each pass then polls the input, handles
// the hot keys and counts its frame. Three passes a second apart (the update takes the second):
// the frames close two half-second windows (2 frames, then 1: 3 a second) and the play time
// gains two whole seconds.
TEST_F(GameSceneTest, TheLoopRebuildsTheSpritesOnEntryAndEachPassPollsHandlesHotKeysAndCounts) {
  engine::GetFrameCounter() = engine::FrameCounter();
  engine::SystemState& system = engine::GetSystemState();
  system.play_time = 0;
  system.measured_frames = 0;
  world.calls.clear();
  world.on_parallel = [this] { clock.Advance(1000); };
  // Two pumps on entry, then one before each pass: the sixth ends the loop after three passes.
  int pumps = 0;
  clock.on_pump = [&] {
    if (++pumps == 6) clock.end = true;
  };
  scene.RunFrames();
  clock.on_pump = nullptr;
  clock.end = false;
  ASSERT_FALSE(world.calls.empty());
  EXPECT_EQ(world.calls.front(), "sprites");
  EXPECT_EQ(std::count(world.calls.begin(), world.calls.end(), "sprites"), 1);
  EXPECT_EQ(hooks.polls, 3);
  EXPECT_EQ(hooks.hot_key_calls, 3);
  EXPECT_EQ(system.measured_frames, 3);
  EXPECT_EQ(system.play_time, 2);
}

// A step that ends the program ends the pass at once: no hot keys, no frame counted, and none of
// the closing of a scene that was left.
TEST_F(GameSceneTest, APassWhoseStepEndsTheProgramReturnsAtOnce) {
  engine::EnterFrameTiming(scene.timer, clock, 1);
  world.on_parallel = [] { engine::GetSceneState().scene_index = -1; };
  world.calls.clear();
  const int32_t frames = hooks.frames;
  EXPECT_FALSE(scene.RunOnePass());
  EXPECT_EQ(hooks.hot_key_calls, 0);
  EXPECT_EQ(hooks.frames, frames);
  EXPECT_FALSE(Has(world.calls, "close windows"));
  engine::GetSceneState().scene_index = 1;
}

// The frame starts, for the step limit's report of the frame's time, where the frame timing
// ends its wait, before the screen is shown and the input polled.
TEST_F(GameSceneTest, TheStepLimitMeasuresTheFrameFromTheEndOfTheFrameTiming) {
  engine::EnterFrameTiming(scene.timer, clock, 1);
  engine::GetEventRunState().frame_start_us = 0;
  clock.Advance(40);
  EXPECT_TRUE(scene.RunOnePass());
  EXPECT_NE(scene.timer.last_frame_start_us, 0u);
  EXPECT_EQ(engine::GetEventRunState().frame_start_us, scene.timer.last_frame_start_us);
}

// The MIDI library's stop entry as the scene's calls see it: its argument joins the calls.
std::vector<std::string>* g_calls = nullptr;
int32_t RecordMidiStop(int32_t fade) {
  g_calls->push_back("midi stop " + std::to_string(fade));
  return 0;
}

TEST_F(GameSceneTest, ALeftSceneClosesWindowsStopsTheMidiMusicAndStopsSound) {
  engine::EnterFrameTiming(scene.timer, clock, 1);
  world.on_parallel = [] { engine::GetSceneState().scene_index = 0; };
  world.calls.clear();
  g_calls = &world.calls;
  engine::MidiEntryPoints& midi = engine::MidiLibrary::Instance().entries;
  const engine::MidiEntryPoints saved = midi;
  midi.stop = RecordMidiStop;
  EXPECT_FALSE(scene.RunOnePass());
  midi = saved;
  const std::vector<std::string> tail(world.calls.end() - 4, world.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"close windows", "midi stop 0", "stop sounds", "release sounds 1"}));
  // Without the library's entry the stop is left out.
  engine::GetSceneState().scene_index = 1;
  world.calls.clear();
  midi.stop = nullptr;
  EXPECT_FALSE(scene.RunOnePass());
  midi = saved;
  const std::vector<std::string> without(world.calls.end() - 3, world.calls.end());
  EXPECT_EQ(without, (std::vector<std::string>{"close windows", "stop sounds", "release sounds 1"}));
}

}  // namespace game_scene_test
