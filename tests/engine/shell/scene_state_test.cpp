/*
 * Checks how SceneState starts out, makes its screens, confines the mouse cursor and runs a screen
 * transition. Graphics and cursor calls are recorded as text in the order they happen, so
 * comparing a whole list also catches extra, missing or reordered calls. A transition goes through
 * several draws: one with capture_request set copies the screen and starts it, later ones blend
 * that copy according to transition_remaining, and one with the count below zero ends it.
 * DrawTransition does not lower the count itself, so the tests do that between draws. The shell
 * globals are shared by the whole process and are replaced after each test.
 */
#include "engine/shell/scene_state.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/shell/shell_globals.h"
#include "engine/data/database.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/recording_graphics.h"
#include "tests/support/service_fakes.h"

namespace scene_state_test {

using engine::SceneState;
using shell_test_support::RecordingGraphics;
using Calls = std::vector<std::string>;

// The recorders are not passed to scene, yet its calls reach them. They are declared before it, so
// they are built first and destroyed last, and exist for as long as scene does.
class SceneStateTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so scene already holds its initial values when
  // the window and database are set up. The database is sized before the text is stored: 12 and 4
  // are one more than the indices 11 and 3 used below.
  SceneStateTest() {
    window.scale_rate = 1.5;
    window.origin_x = 100;
    window.origin_y = 50;
    shell_test_support::SizeSystemDatabase(12, 4);
    engine::SystemDatabase().SetText(11, 3, 0, "type11/3/0.png");
  }
  // Assigning a fresh ShellGlobals undoes changes such as window_scale, which would otherwise
  // carry over into the next test in the same process.
  ~SceneStateTest() override { engine::GetShellGlobals() = engine::ShellGlobals(); }

  RecordingGraphics graphics;
  testsupport::RecordingCursorWindow window;
  SceneState scene;
};

TEST_F(SceneStateTest, Defaults) {
  EXPECT_EQ(scene.scene_index, 0);
  EXPECT_EQ(scene.window_state, (std::array<int32_t, 10>{-1, 99, 0, 0, 0, -1, -1, 99, 0, 0}));
  EXPECT_EQ(scene.transition_plain, 1);
  EXPECT_EQ(scene.transition_value, 20);
  EXPECT_EQ(scene.mouse_clip_mode, 1);
  EXPECT_EQ(scene.draw_offsets[5], -99999);
  EXPECT_EQ(scene.old_text_layout, (std::array<int32_t, 2>{0, 0}));
  // The version is read when a SceneState is constructed, so a new one is built after each change.
  // Version 202 gives {1, -1} and 203 gives {0, 0}, which pins the boundary between the two
  // layouts.
  shell_test_support::SetEditorVersion(202);
  EXPECT_EQ(SceneState().old_text_layout, (std::array<int32_t, 2>{1, -1}));
  shell_test_support::SetEditorVersion(203);
  EXPECT_EQ(SceneState().old_text_layout, (std::array<int32_t, 2>{0, 0}));
}

// Every single-valued field a new record starts with, row by row as the record's table gives it;
// a restart builds the record anew, so these are the values each restarted game starts from.
TEST_F(SceneStateTest, ANewRecordStartsEachFieldAtItsInitialValue) {
  // Values are widened to int64_t so that fields of different integer widths fit one table, and
  // the name is printed when a row fails.
  struct Row {
    const char* field;
    int64_t value;
    int64_t initial;
  };
  const Row rows[] = {
      {"scene index", scene.scene_index, 0},
      {"reserved start event", scene.reserved_start_event, -1},
      {"transition flag", scene.transition_flag, 0},
      {"transition wait byte", scene.transition_wait, 0},
      {"transition plain", scene.transition_plain, 1},
      {"transition frame count", scene.transition_frame_count, 20},
      {"transition value", scene.transition_value, 20},
      {"transition mask graph", scene.transition_mask_graph, 0},
      {"capture screen", scene.capture_screen, 0},
      {"capture request", scene.capture_request, 0},
      {"restart byte", scene.restart_byte, 0},
      {"work screen", scene.work_screen, 0},
      {"overlay toggle", scene.overlay_toggle, 0},
      {"mouse clip mode", scene.mouse_clip_mode, 1},
      {"mouse clip active", scene.mouse_clip_active, 0},
      {"download value", scene.download_value, 0},
      {"map-read byte", scene.map_read_byte, 0},
      {"tile byte", scene.tile_byte, 1},
      {"frame value", scene.frame_value, 0},
      {"transition cross-fade", scene.transition_cross_fade, -1},
      {"transition mask in use", scene.transition_mask_in_use, -1},
      {"transition frames remaining", scene.transition_remaining, -1},
      {"transition frames total", scene.transition_total, -1},
      {"hot-key value", scene.hot_key_value, 0},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, row.initial) << row.field;
  EXPECT_EQ(scene.transfer_request, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(scene.draw_offsets, (std::array<int32_t, 6>{-99999, -99999, -99999, -99999, -99999, -99999}));
  // The empty braces value-initialise the expected array, so all 20 counters are compared with 0.
  EXPECT_EQ(scene.frame_counters, (std::array<int32_t, 20>{}));
  EXPECT_EQ(scene.map_image_flags, (std::array<uint8_t, 2>{0, 0}));
  EXPECT_EQ(scene.map_music_values, (std::array<int32_t, 2>{0, 0}));
  for (const std::string& text : scene.message_texts) EXPECT_EQ(text, "");
  EXPECT_EQ(scene.transition_mask_file, "");
  EXPECT_EQ(scene.choice_text, "");
  EXPECT_EQ(scene.error_text, "");
}

// The screens take "Game.dat"'s size times the window scale; making them again releases the old.
TEST_F(SceneStateTest, ScreensTakeTheGameSizeTimesTheScale) {
  engine::ShellGlobals& globals = engine::GetShellGlobals();
  shell_test_support::SetGameScreen(321, 240);
  globals.window_scale = 2;
  // Making the screens also has to drop a pending start event, so a value other than -1 is set
  // first.
  scene.reserved_start_event = 4;
  scene.CreateScreens();
  // 321 x 2 = 642 and 240 x 2 = 480. No release comes first, because a new record holds no screens
  // yet.
  EXPECT_EQ(graphics.calls, (Calls{"empty 642,480,0", "empty 642,480,0"}));
  EXPECT_EQ(scene.reserved_start_event, -1);
  globals.window_scale = 1;
  graphics.calls.clear();
  scene.CreateScreens();
  // Handles 100 and 101 came from the first call. Both are released before the new screens are
  // made.
  EXPECT_EQ(graphics.calls,
            (Calls{"release 100", "release 101", "empty 321,240,0", "empty 321,240,0"}));
}

TEST_F(SceneStateTest, ClipMouse) {
  scene.mouse_clip_active = 1;
  // Each call records one entry. 5 is stored as mode 1 and clips, -3 is stored as mode 0 and
  // frees, and 1 clips again. The two calls with -1 both free the cursor, one because window_mode
  // is 0 and the other because mouse_clip_active is 0.
  scene.ClipMouse(5);
  EXPECT_EQ(scene.mouse_clip_mode, 1);
  scene.ClipMouse(-3);
  EXPECT_EQ(scene.mouse_clip_mode, 0);
  scene.ClipMouse(1);
  window.window_mode = 0;
  scene.ClipMouse(-1);
  window.window_mode = 1;
  scene.mouse_clip_active = 0;
  scene.ClipMouse(-1);
  // The rectangle is given as edges, not as a size: 100 + 640 x 1.5 = 1060 and 50 + 480 x 1.5 =
  // 770.
  EXPECT_EQ(window.clips, (Calls{"100,50,1060,770", "free", "100,50,1060,770", "free", "free"}));
  // The scaled size is truncated: at the rate 1.001 the 640 x 480 screen covers 640.64 x 480.48
  // pixels, and the cursor keeps to 640 x 480 of them.
  window.clips.clear();
  window.scale_rate = 1.001;
  scene.mouse_clip_active = 1;
  scene.ClipMouse(1);
  EXPECT_EQ(window.clips, (Calls{"100,50,740,530"}));
}

TEST_F(SceneStateTest, TransitionGraphic) {
  // -2 with no stored name loads nothing and changes nothing.
  scene.LoadTransitionGraphic(-2, 99, 1);
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_EQ(scene.transition_value, 20);

  // The number picks the database row, whose text gets "Data/" in front. A loaded mask turns
  // transition_plain off.
  scene.LoadTransitionGraphic(3, 40, 1);
  EXPECT_EQ(graphics.calls, (Calls{"load Data/type11/3/0.png"}));
  EXPECT_EQ(scene.transition_mask_graph, 100);
  EXPECT_EQ(scene.transition_plain, 0);
  EXPECT_EQ(scene.transition_value, 40);
  EXPECT_EQ(scene.transition_wait, 1);

  // After graphics are restored the stored file is loaded again.
  graphics.calls.clear();
  // The old handle is released before the reload, and the 0 passed as the value is ignored, so 40
  // stays.
  scene.LoadTransitionGraphic(-2, 0, 0);
  EXPECT_EQ(graphics.calls, (Calls{"release 100", "load Data/type11/3/0.png"}));
  EXPECT_EQ(scene.transition_value, 40);

  // A mask in use by a running transition is not released.
  scene.transition_mask_in_use = scene.transition_mask_graph;
  graphics.calls.clear();
  // -1 goes back to a plain transition. The stored handle and file name are cleared and the new
  // value is taken, but the graph itself is left to the running transition, which still draws with
  // it.
  scene.LoadTransitionGraphic(-1, 25, 0);
  EXPECT_TRUE(graphics.calls.empty());
  EXPECT_EQ(scene.transition_mask_graph, 0);
  EXPECT_EQ(scene.transition_mask_file, "");
  EXPECT_EQ(scene.transition_plain, 1);
  EXPECT_EQ(scene.transition_value, 25);
}

TEST_F(SceneStateTest, CrossFadeTransition) {
  // A captured screen alone does not start anything; without a request or a running transition the
  // draw makes no graphics call.
  scene.capture_screen = 9;
  scene.DrawTransition();  // idle
  EXPECT_TRUE(graphics.calls.empty());

  scene.capture_request = 1;
  scene.transition_flag = 1;
  scene.transition_total = 4;
  scene.transition_cross_fade = 1;
  // The capturing draw only copies the screen. It clears the flag and sets both the remaining
  // count and the frame count from the total, and blending starts with the next draw.
  scene.DrawTransition();
  EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255", "copy 0,0,640,480,9"}));
  EXPECT_EQ(scene.transition_flag, 0);
  EXPECT_EQ(scene.transition_remaining, 4);
  EXPECT_EQ(scene.transition_frame_count, 4);
  // The opacities are 255, 191, 127, 63 and 0. The draw at remaining 0 still happens, so a total
  // of 4 gives five blended draws.
  for (int remaining = 4; remaining >= 0; --remaining) {
    graphics.calls.clear();
    scene.DrawTransition();
    EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255",
                                     "blend 1," + std::to_string(remaining * 255 / 4),
                                     "draw 0,0,9,0"}));
    --scene.transition_remaining;  // the frame step counts down
  }
  graphics.calls.clear();
  // The loop leaves the count at -1, which makes this draw the closing one. Only the draw after it
  // is fully idle.
  scene.DrawTransition();
  EXPECT_EQ(scene.transition_running, 0);
  EXPECT_EQ(scene.transition_cross_fade, -1);
  graphics.calls.clear();
  scene.DrawTransition();
  EXPECT_TRUE(graphics.calls.empty());
}

// Over a total of 7 frames the fade truncates every step: the cross-fade's opacity is remaining x
// 255 / 7 rounded down and the mask's border its complement (values worked by hand).
TEST_F(SceneStateTest, TransitionStepsOverAnOddTotalTruncate) {
  struct Case {
    int32_t remaining;
    int opacity;  // cross-fade
    int border;   // through the mask
  };
  // For 6 remaining, 6 x 255 / 7 = 218.57, so the opacity is 218 and the border 255 - 218 = 37.
  // Taking the complement after truncating keeps each pair summing to 255.
  const Case cases[] = {{7, 255, 0},   {6, 218, 37},  {5, 182, 73},  {4, 145, 110},
                        {3, 109, 146}, {2, 72, 183},  {1, 36, 219},  {0, 0, 255}};
  scene.capture_screen = 9;
  scene.transition_mask_in_use = 31;
  // Setting the running state directly skips the capture, so each step can be checked on its own
  // count.
  scene.transition_running = 1;
  scene.transition_total = 7;
  for (const Case& c : cases) {
    scene.transition_remaining = c.remaining;
    scene.transition_cross_fade = 1;
    graphics.calls.clear();
    scene.DrawTransition();
    EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255", "blend 1," + std::to_string(c.opacity), "draw 0,0,9,0"}))
        << c.remaining;
    // A cross-fade value of 0 selects the mask path for the same remaining count. The blend stays
    // at 255 there, and only the border changes from step to step.
    scene.transition_cross_fade = 0;
    graphics.calls.clear();
    scene.DrawTransition();
    EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255", "blend 1,255",
                                     "pattern 0,0,9,0,31," + std::to_string(c.border) + ",64"}))
        << c.remaining;
  }
}

TEST_F(SceneStateTest, MaskTransitionAndZeroTotal) {
  scene.capture_screen = 9;
  // The stored mask and the one in use differ, so the calls show that drawing and releasing go by
  // the one in use, 31.
  scene.transition_mask_graph = 30;
  scene.transition_mask_in_use = 31;
  scene.transition_cross_fade = 0;
  scene.capture_request = 1;
  scene.transition_total = 2;
  scene.DrawTransition();
  graphics.calls.clear();
  scene.transition_remaining = 1;
  scene.DrawTransition();
  // 1 x 255 / 2 truncates to 127, so the border is 255 - 127 = 128.
  EXPECT_EQ(graphics.calls,
            (Calls{"bright 255,255,255", "blend 1,255", "pattern 0,0,9,0,31,128,64"}));
  scene.transition_remaining = -1;
  graphics.calls.clear();
  scene.DrawTransition();
  EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255", "release 31"}));
  EXPECT_EQ(scene.transition_mask_in_use, -1);

  // A total of 0 ends on the first draw after the capture, drawing nothing.
  scene.capture_request = 1;
  // The fade step divides by the total, so a total of 0 has to end before that step is reached,
  // although a remaining count of 0 is otherwise still drawn.
  scene.transition_total = 0;
  scene.DrawTransition();
  graphics.calls.clear();
  scene.DrawTransition();
  EXPECT_EQ(graphics.calls, (Calls{"bright 255,255,255"}));
  EXPECT_EQ(scene.transition_running, 0);
}

// The end of a transition releases the mask in use and forgets it, unless that mask is the stored
// transition's own graph, which stays for the next transition; nothing is released when no mask
// was in use.
TEST_F(SceneStateTest, TheEndOfATransitionReleasesOnlyAMaskThatIsNotTheStoredOne) {
  struct Case {
    int32_t stored, in_use;
    Calls calls;
    int32_t in_use_after;
  };
  // The last row follows the same equality as 30 and 30: with both handles 0 nothing is released,
  // and the handle in use stays 0 instead of becoming -1.
  const Case cases[] = {
      {30, 31, {"bright 255,255,255", "release 31"}, -1},
      {30, 30, {"bright 255,255,255"}, 30},
      {30, -1, {"bright 255,255,255"}, -1},
      {0, 0, {"bright 255,255,255"}, 0},
  };
  for (const Case& c : cases) {
    scene.transition_mask_graph = c.stored;
    scene.transition_mask_in_use = c.in_use;
    // Ending a transition clears the running state, so it is set again for each case. With no
    // capture requested and the count at -1, the draw goes straight to the ending.
    scene.transition_running = 1;
    scene.transition_remaining = -1;
    scene.transition_total = 2;
    scene.capture_request = 0;
    graphics.calls.clear();
    scene.DrawTransition();
    EXPECT_EQ(graphics.calls, c.calls) << c.stored << " " << c.in_use;
    EXPECT_EQ(scene.transition_mask_in_use, c.in_use_after) << c.stored << " " << c.in_use;
    EXPECT_EQ(scene.transition_running, 0);
    EXPECT_EQ(scene.transition_cross_fade, -1);
  }
}

}  // namespace scene_state_test
