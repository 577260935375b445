// Effects frame by frame, copies and moves of pictures, filters and the private filtered copy,
// and the mask transition's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/shell/shell_globals.h"
#include "tests/engine/pictures/picture_fixture.h"

namespace picture_effects_test {

using picture_test::PictureTest;
using picture_test::Shown;
using Calls = std::vector<std::string>;

class PictureEffectsTest : public PictureTest {
 protected:
  PictureEffectsTest() { WriteImage("a.png", 40, 20); }
  engine::Picture& Show(int32_t number) {
    list().ShowPicture({number, number}, Shown(), "a.png");
    return *list().Find(number);
  }
  void Update(int times) {
    for (int i = 0; i < times; ++i) list().UpdateFrame();
  }
  std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (const engine::Picture& p : list().pictures) out.push_back(p.number);
    return out;
  }
};

TEST_F(PictureEffectsTest, AFlashLastsTheSameTimeAtEveryFrameStep) {
  for (uint8_t rate : {60, 30}) {
    SCOPED_TRACE(rate);
    SetFrameRate(rate);
    engine::Picture& p = Show(1);
    p.ApplyEffect(0, 200, 0, 0, 30);
    EXPECT_EQ(p.flashColor, 200 * 65536 + 100 * 256 + 100);
    const int updates = rate == 60 ? 30 : 15;
    EXPECT_EQ(p.flashFramesLeft, updates);
    Update(updates);
    EXPECT_EQ(list().Find(1)->flashFramesLeft, 0);
  }
}

TEST_F(PictureEffectsTest, EndlessShakesStopOnlyByTheReset) {
  engine::Picture& p = Show(1);
  p.ApplyEffect(3, 5, 0, 100000, 2);
  Update(1000);
  EXPECT_GE(list().Find(1)->shakeCount, 100000);
  list().Find(1)->ApplyEffect(25, 0, 0, 0, 0);
  EXPECT_EQ(list().Find(1)->shakeCount, 0);
}

TEST_F(PictureEffectsTest, PatternAnimationsByMode) {
  struct Case {
    int32_t kind;
    std::vector<int32_t> shown;
  };
  const Case cases[] = {
      {8, {1, 2, 3, 4, 4, 4}},
      {9, {1, 2, 3, 4, 1, 2}},
      {10, {1, 2, 3, 4, 3, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    engine::Picture& p = Show(1);
    p.ApplyEffect(c.kind, 1, 4, 0, 5);
    std::vector<int32_t> shown{list().Find(1)->animCurrent};
    while (shown.size() < c.shown.size()) {
      Update(5);
      shown.push_back(list().Find(1)->animCurrent);
    }
    EXPECT_EQ(shown, c.shown);
    if (c.kind == 8) {
      EXPECT_EQ(list().Find(1)->pattern, 4);
    }
  }
}

// A save may hold any countdown, the lowest int among them: it reads as run out, so the effect
// takes its next step on the next frame and starts its countdown again (not two billion frames
// later, as a countdown stepped past the lowest int would).
TEST_F(PictureEffectsTest, ACountdownAtTheLowestIntRunsOutOnTheNextFrame) {
  struct Case {
    const char* name;
    int32_t kind, a, b, c, frames;
    int32_t engine::Picture::*countdown;
    int32_t expected_countdown;
  };
  const Case cases[] = {
      {"shake", 3, 5, 0, 10, 2, &engine::Picture::shakeCountdown, 4},
      {"pulse", 7, 10, 10, 0, 3, &engine::Picture::pulseCountdown, 6},
      {"animation", 9, 1, 4, 0, 5, &engine::Picture::animCountdown, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Picture& p = Show(1);
    p.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
    p.*c.countdown = INT32_MIN;
    Update(1);
    const engine::Picture& after = *list().Find(1);
    EXPECT_EQ(after.*c.countdown, c.expected_countdown);
    if (c.kind == 3) {
      EXPECT_EQ(after.shakeCount, 9);
    }
    if (c.kind == 9) {
      EXPECT_EQ(after.animCurrent, 2);
    }
  }
}

TEST_F(PictureEffectsTest, AZoomAboutAPointTakesItsCentreOrGlidesFromTheCurrentOne) {
  engine::Picture& p = Show(1);
  p.ApplyEffect(4, 100, 50, 200, 10);
  EXPECT_EQ(p.startZoomCentreX, 100);
  Update(5);
  engine::Picture& q = *list().Find(1);
  q.ApplyEffect(4, 300, 50, 100, 10);
  EXPECT_EQ(q.startZoomCentreX, 100);  // glides from the current centre, no jump to 300
  EXPECT_EQ(q.startZoomPercent, 150);
}

TEST_F(PictureEffectsTest, CopiesFillTheRangeAndAMoveErasesTheSource) {
  engine::Picture& source = Show(5);
  source.targetX = 33;
  Show(11);
  list().CopyPicture({10, 12}, 5, false);
  // The replaced picture 11 stands behind its replacement until the next update.
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 10, 11, 11, 12}));
  Update(1);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 10, 11, 12}));
  for (int32_t n : {10, 11, 12}) EXPECT_EQ(list().Find(n)->targetX, 33);
  list().ApplyEffect({20, 20}, 16, 5, 0, 0, 0);
  Update(1);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 11, 12, 20}));
}

TEST_F(PictureEffectsTest, ACopyOverMoreThan100000NumbersIsReportedAndRefused) {
  Show(5);
  list().CopyPicture({0, 2147483647}, 5, false);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(Numbers(), std::vector<int32_t>{5});
}

TEST_F(PictureEffectsTest, FiltersRunOnAPrivateCopyAndCopiesFilterTheirOwnImageOnce) {
  engine::Picture& p = Show(5);
  const int32_t shared = p.imageHandle;
  p.ApplyEffect(23, 8, 0, 0, 0);
  EXPECT_NE(p.imageHandle, shared);
  EXPECT_EQ(p.unfilteredHandle, shared);
  const Calls filters = [&] {
    Calls out;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("filter", 0) == 0) out.push_back(call);
    }
    return out;
  }();
  EXPECT_EQ(filters, (Calls{"filter " + std::to_string(p.imageHandle) + ",1,16,720,0,0,0"}));
  graphics.calls.clear();
  list().CopyPicture({7, 7}, 5, true);  // moved: the source's copy is released
  const engine::Picture& moved = *list().Find(7);
  EXPECT_NE(moved.imageHandle, list().Find(5)->imageHandle);
  EXPECT_EQ(moved.unfilteredHandle, shared);  // filtered from the unfiltered image, not the filtered one
  EXPECT_EQ(graphs.live.count(moved.imageHandle), 0u);  // its own screen graph, not a released one
  EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                          [](const std::string& c) { return c.rfind("filter", 0) == 0; }),
            1);
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), "draw 0,0," + std::to_string(shared) + ",1"),
            graphics.calls.end());
}

TEST_F(PictureEffectsTest, FiltersRefusedForTextAndShapesAndRemovedByKind27) {
  list().ShowStringPicture({1, 1}, Shown(), "text");
  list().Find(1)->ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_TRUE(list().Find(1)->filters.empty());
  engine::Picture& image = Show(2);
  image.ApplyEffect(27, 0, 0, 0, 0);
  EXPECT_EQ(image.filteredHandle, -1);
  const int32_t shared = image.imageHandle;
  image.ApplyEffect(24, 0, 0, 0, 0);
  image.ApplyEffect(27, 0, 0, 0, 0);
  EXPECT_EQ(image.imageHandle, shared);
  EXPECT_TRUE(image.filters.empty());
}

TEST_F(PictureEffectsTest, BlurStrengthIsComputedWithoutOverflow) {
  engine::Picture& p = Show(1);
  p.ApplyEffect(23, 2147483647, 0, 0, 0);
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(),
                      "filter " + std::to_string(p.imageHandle) + ",1,32,2147483647,0,0,0"),
            graphics.calls.end());
}

TEST_F(PictureEffectsTest, MaskStepsAndReplayAtTheRecordedPlaces) {
  engine::MaskTransition& mask = engine::GetMaskTransition();
  engine::GetShellGlobals().window_scale = 2;
  graphics.mask_width = 101;
  mask.Fill(1);
  mask.LoadImage(-20000, 0, 0, 0, "a.png");
  mask.LoadImage(100, 10, 1, 1, "a.png");
  EXPECT_EQ(std::count(graphics.calls.begin(), graphics.calls.end(), "loadmask " + DataPath("a.png")), 1);
  ASSERT_EQ(mask.maskSteps.size(), 3u);
  EXPECT_EQ(mask.maskSteps[1], (std::array<int32_t, 3>{-9998, 0, 0}));
  EXPECT_EQ(mask.maskSteps[2], (std::array<int32_t, 3>{150, 20, 1}));  // 200 - 50, 20
  graphics.calls.clear();
  mask.Reload();
  const std::string handle = std::to_string(graphics.next_handle - 1);
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), "drawmask 150,20," + handle + ",1"),
            graphics.calls.end());
  EXPECT_EQ(mask.maskSteps.size(), 3u);
  mask.Fill(0);
  EXPECT_EQ(mask.maskSteps.size(), 1u);
  engine::GetShellGlobals().window_scale = 1;
}

}  // namespace picture_effects_test
