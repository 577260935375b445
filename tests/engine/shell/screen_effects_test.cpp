#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/support/recording_graphics.h"

namespace screen_effects_test {

using engine::SystemState;
using shell_test_support::RecordingGraphics;
using Calls = std::vector<std::string>;

class ScreenEffectsTest : public ::testing::Test {
 protected:
  ScreenEffectsTest() { engine::GetShellGlobals() = engine::ShellGlobals(); }
  ~ScreenEffectsTest() override { engine::GetShellGlobals() = engine::ShellGlobals(); }

  RecordingGraphics graphics;
  SystemState state;
};

TEST_F(ScreenEffectsTest, ToneFadeOverThirtyOneFrames) {
  state.tone.target = {-255, -255, -255};
  state.tone.remaining = state.tone.total = 31;
  state.StepScreenEffects();
  EXPECT_EQ(state.tone.current, (std::array<int16_t, 3>{0, 0, 0}));
  EXPECT_EQ(state.tone.remaining, 30);
  for (int i = 1; i < 31; ++i) state.StepScreenEffects();
  EXPECT_EQ(state.tone.current, (std::array<int16_t, 3>{-247, -247, -247}));
  EXPECT_EQ(state.tone.remaining, 0);
  state.StepScreenEffects();
  EXPECT_EQ(state.tone.current, (std::array<int16_t, 3>{-255, -255, -255}));
  EXPECT_EQ(state.tone.remaining, -1);
  state.StepScreenEffects();  // idle: nothing changes
  EXPECT_EQ(state.tone.current[0], -255);
}

// A game below 60 frames a second counts its tone change down by its frame step, so that the
// change takes the same time: over 7 frames, from (0, -255, 100) to (-255, 0, 7). Each value is
// target + (start - target) x remaining / 7 truncated toward zero, worked by hand.
TEST_F(ScreenEffectsTest, ToneChangeCountsDownByTheFrameStep) {
  const struct {
    uint8_t frame_rate;
    std::vector<std::array<int16_t, 3>> tones;
    std::vector<int16_t> remaining;
  } kRows[] = {
      // Step 2: remaining 7, 5, 3, 1, then 0 gives the target.
      {30, {{0, -255, 100}, {-73, -182, 73}, {-146, -109, 46}, {-219, -36, 20}, {-255, 0, 7}}, {5, 3, 1, 0, -1}},
      // Step 3: remaining 7, 4, 1, then 0.
      {20, {{0, -255, 100}, {-110, -145, 60}, {-219, -36, 20}, {-255, 0, 7}}, {4, 1, 0, -1}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.frame_rate));
    shell_test_support::SetFrameRate(row.frame_rate);
    state.tone.start = {0, -255, 100};
    state.tone.target = {-255, 0, 7};
    state.tone.remaining = state.tone.total = 7;
    std::vector<std::array<int16_t, 3>> tones;
    std::vector<int16_t> remaining;
    for (size_t frame = 0; frame < row.tones.size(); ++frame) {
      state.StepScreenEffects();
      tones.push_back(state.tone.current);
      remaining.push_back(state.tone.remaining);
    }
    EXPECT_EQ(tones, row.tones);
    EXPECT_EQ(remaining, row.remaining);
  }
  shell_test_support::SetFrameRate(60);
}

TEST_F(ScreenEffectsTest, ZeroTotalAndZeroFrameStepDoNotDivideByZero) {
  shell_test_support::SetFrameRate(61);  // a frame rate above 60: step 0
  state.tone.start = {100, 100, 100};
  state.tone.target = {10, 20, 30};
  state.tone.remaining = 2;
  state.tone.total = 0;
  state.StepScreenEffects();
  EXPECT_EQ(state.tone.current, (std::array<int16_t, 3>{190, 180, 170}));
  EXPECT_EQ(state.tone.remaining, 1);  // a step of 0 counts as 1
  state.flash.remaining = 2;
  state.StepScreenEffects();
  EXPECT_EQ(state.flash.remaining, 1);
}

TEST_F(ScreenEffectsTest, FlashCountsDownByTheFrameStep) {
  shell_test_support::SetFrameRate(30);
  state.flash.remaining = 3;
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) {
    state.StepScreenEffects();
    seen.push_back(state.flash.remaining);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, -1, -1}));
}

TEST_F(ScreenEffectsTest, ToneDrawing) {
  state.tone.current = {50, -100, 0};
  std::array<int, 3> brightness{};
  state.DrawScreenTone(false, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int, 3>{255, 155, 255}));
  state.DrawScreenTone(true, false, nullptr);
  state.DrawScreenTone(false, true, nullptr);
  EXPECT_EQ(graphics.calls, (Calls{"bright 255,155,255", "blend 2,255", "bright 255,255,255",
                                   "box 0,0,640,480,50,0,0,1", "bright 255,255,255"}));

  graphics.calls.clear();
  state.tone.current = {10, 20, 30};
  brightness = {1, 2, 3};
  state.DrawScreenTone(false, false, &brightness);
  EXPECT_EQ(brightness, (std::array<int, 3>{1, 2, 3}));
  state.tone.current = {-10, -20, -300};
  state.DrawScreenTone(true, false, nullptr);
  EXPECT_EQ(graphics.calls, (Calls{"blend 2,255", "bright 255,255,255"}));
}

TEST_F(ScreenEffectsTest, EffectLayersFilterTheEffectScreen) {
  state.effect_active = 1;
  state.CreateEffectScreen();
  state.CreateEffectScreen();  // made once
  ASSERT_EQ(state.effect_screen, 100);
  engine::EffectLayer& one = state.effect_layers[0];
  one.target_hue = 10;
  one.start_hue = 30;
  one.target_saturation = -20;
  one.color_remaining = 5;
  one.color_total = 10;
  one.target_blur = 0;
  one.start_blur = 20;
  one.blur_remaining = 5;
  one.blur_total = 10;
  state.effect_modes[0] = 3;
  graphics.calls.clear();
  state.ApplyScreenEffects(0);
  state.ApplyScreenEffects(1);
  EXPECT_EQ(graphics.calls, (Calls{"target 100", "filter 100,5,3,20,-10,0,0",
                                   "filter 100,1,16,1000,0,0,0"}));

  // Held at the targets once the counts reach 0; the blur level is not capped there.
  graphics.calls.clear();
  engine::EffectLayer& two = state.effect_layers[1];
  two.target_blur = 30;
  two.color_remaining = two.color_total = 0;
  state.ApplyScreenEffects(2);
  // The frame replaces the back screen opaque and unshaded.
  EXPECT_EQ(graphics.calls, (Calls{"filter 100,1,16,3000,0,0,0", "target -2", "blend 0,255",
                                   "bright 255,255,255", "draw 0,0,100,0"}));

  // On the frame an effect starts (remaining = total > 0) no filter runs, a change of one frame
  // included.
  two.target_hue = 5;
  for (int32_t total : {1, 4, 7}) {
    SCOPED_TRACE(total);
    graphics.calls.clear();
    two.color_remaining = two.color_total = total;
    two.blur_remaining = two.blur_total = total;
    state.ApplyScreenEffects(2);
    EXPECT_EQ(graphics.calls,
              (Calls{"target -2", "blend 0,255", "bright 255,255,255", "draw 0,0,100,0"}));
  }
  two.color_remaining = two.color_total = 4;
  two.blur_remaining = two.blur_total = 4;

  // Counting down: one frame each, never below 0, only while effects are on.
  one.color_remaining = 1;
  state.StepScreenEffects();
  state.StepScreenEffects();
  EXPECT_EQ(one.color_remaining, 0);
  EXPECT_EQ(two.blur_remaining, 2);
  state.effect_active = 0;
  state.StepScreenEffects();
  EXPECT_EQ(two.blur_remaining, 2);
  graphics.calls.clear();
  state.ApplyScreenEffects(0);
  state.ApplyScreenEffects(1);
  state.ApplyScreenEffects(2);
  EXPECT_EQ(graphics.calls, (Calls{"target -2"}));
}

TEST_F(ScreenEffectsTest, BlurStrengthIsCappedWhileFading) {
  state.effect_active = 1;
  state.effect_screen = 7;
  engine::EffectLayer& one = state.effect_layers[0];
  one.start_blur = 40;
  one.blur_total = 10;
  one.color_remaining = one.color_total = 0;
  for (int remaining : {9, 8, 4, 1}) {
    one.blur_remaining = remaining;
    graphics.calls.clear();
    state.ApplyScreenEffects(1);
    const int expected = std::min(40 * remaining * 100 / 10, 1600);
    ASSERT_EQ(graphics.calls.size(), 1u);
    EXPECT_EQ(graphics.calls[0], "filter 7,1," + std::string(expected > 800 ? "16" : "8") + "," +
                                     std::to_string(expected) + ",0,0,0");
  }
  // A zero total does not divide by zero.
  one.blur_total = 0;
  one.blur_remaining = 3;
  graphics.calls.clear();
  state.ApplyScreenEffects(1);
  EXPECT_EQ(graphics.calls, (Calls{"filter 7,1,16,1600,0,0,0"}));
}

TEST_F(ScreenEffectsTest, CapturesOncePerFrame) {
  state.captures[0].pending = 1;
  EXPECT_EQ(state.CaptureScreen(1), 1);
  EXPECT_EQ(graphics.calls, (Calls{"soft 640,480", "copysoft 100", "convert 100"}));
  state.captures[0].pending = 1;
  EXPECT_EQ(state.CaptureScreen(1), 0);  // already captured in this frame
  state.StepScreenEffects();
  graphics.calls.clear();
  EXPECT_EQ(state.CaptureScreen(1), 1);  // still pending next frame: the soft image is reused
  EXPECT_EQ(graphics.calls, (Calls{"copysoft 100", "release 101", "convert 100"}));
  EXPECT_EQ(state.CaptureScreen(1), 0);
  EXPECT_EQ(state.CaptureScreen(3), 0);

  // After a graphics restore the graphs are made again from the soft images.
  graphics.calls.clear();
  state.CaptureScreen(99);
  EXPECT_EQ(graphics.calls, (Calls{"convert 100"}));
  EXPECT_EQ(state.captures[0].graph, 103);
}

TEST_F(ScreenEffectsTest, CaptureImagesAreReleasedWithTheRecord) {
  {
    SystemState other;
    other.CaptureScreen(2);
    SystemState moved = std::move(other);
    graphics.calls.clear();
  }
  EXPECT_EQ(graphics.calls, (Calls{"releasesoft 100"}));
  // Replacing a record releases the images of the old one.
  state.CaptureScreen(1);
  graphics.calls.clear();
  state = SystemState();
  EXPECT_EQ(graphics.calls, (Calls{"releasesoft 102"}));
}

// The Gauss filter's pixel width is 16 only above its thresholds: a fading strength above 800, a
// held level above 8. Strengths come from whole-number division, so a fade that does not divide
// evenly drops its remainder (700 / 3 gives 233).
TEST_F(ScreenEffectsTest, BlurWidthIsSixteenOnlyAboveItsThresholds) {
  state.effect_active = 1;
  state.effect_screen = 7;
  engine::EffectLayer& one = state.effect_layers[0];
  one.color_remaining = one.color_total = 0;
  struct Case {
    int target, start, remaining, total;
    const char* call;
  };
  const Case cases[] = {
      {0, 16, 5, 10, "filter 7,1,8,800,0,0,0"},     // fading, exactly 800
      {0, 81, 1, 10, "filter 7,1,16,810,0,0,0"},    // fading, above 800
      {0, 7, 1, 3, "filter 7,1,8,233,0,0,0"},       // 7 x 1 x 100 / 3, remainder dropped
      {8, 0, 0, 0, "filter 7,1,8,800,0,0,0"},       // held at level 8
      {9, 0, 0, 0, "filter 7,1,16,900,0,0,0"},      // held at level 9
      {-3, 0, -1, -1, "filter 7,1,8,-300,0,0,0"},   // a negative level is held as it is
  };
  for (const Case& c : cases) {
    one.target_blur = c.target;
    one.start_blur = c.start;
    one.blur_remaining = c.remaining;
    one.blur_total = c.total;
    graphics.calls.clear();
    state.ApplyScreenEffects(1);
    EXPECT_EQ(graphics.calls, (Calls{c.call})) << c.target << " " << c.start << " " << c.remaining;
  }
}

// The additive tone draws one box whenever any of its three parts is above 0, each part clamped
// to 0..255; the darkening call then lowers only the parts at or below 0.
TEST_F(ScreenEffectsTest, AnyPositiveTonePartDrawsTheAdditiveBox) {
  struct Case {
    std::array<int16_t, 3> tone;
    const char* box;
    std::array<int, 3> brightness;
  };
  const Case cases[] = {
      {{0, 50, 0}, "box 0,0,640,480,0,50,0,1", {255, 255, 255}},
      {{0, 0, 7}, "box 0,0,640,480,0,0,7,1", {255, 255, 255}},
      {{-5, 0, 300}, "box 0,0,640,480,0,0,255,1", {250, 255, 255}},
  };
  for (const Case& c : cases) {
    state.tone.current = c.tone;
    graphics.calls.clear();
    state.DrawScreenTone(true, false, nullptr);
    EXPECT_EQ(graphics.calls, (Calls{"blend 2,255", "bright 255,255,255", c.box})) << c.box;
    std::array<int, 3> brightness{};
    state.DrawScreenTone(false, false, &brightness);
    EXPECT_EQ(brightness, c.brightness) << c.box;
  }
}

}  // namespace screen_effects_test
