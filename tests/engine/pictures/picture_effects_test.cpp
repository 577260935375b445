// Effects frame by frame, copies and moves of pictures, filters and the private filtered copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/binary_cursor.h"

#include "engine/events/event_interpreter.h"
#include "engine/map/map_state.h"
#include "engine/pictures/picture.h"
#include "engine/shell/system_state.h"
#include "engine/text_sound/text_box.h"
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

// A length of 2 or more is divided by the frame step (60 / the frame rate), whole; 1 and below
// stay as they are: the effect's counters then count updates.
TEST_F(PictureEffectsTest, EffectLengthsFromTwoUpAreDividedByTheFrameStep) {
  struct Case {
    uint8_t rate;
    int32_t frames, updates;
  };
  const Case cases[] = {{60, 2, 2}, {30, 2, 1}, {30, 3, 1}, {30, 31, 15}, {30, 1, 1},
                        {30, 0, 0}, {20, 2, 0}, {20, 7, 2}, {20, -5, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " frames a second, length " + std::to_string(c.frames));
    SetFrameRate(c.rate);
    list().Clear(true);
    engine::Picture& p = Show(1);
    p.ApplyEffect(0, 200, 0, 0, c.frames);
    EXPECT_EQ(p.flashFrames, c.updates);
    EXPECT_EQ(p.flashFramesLeft, c.updates);
  }
  SetFrameRate(60);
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
// A pulse beats over twice its half period and then rests for its rest length: half period 2 and
// rest 3 swell a 40-pixel-wide picture by 20 x k / 2 (k = 2 - |countdown - 2|) while the
// countdown runs 3, 2, 1, 0, hold it at 40 while it runs -1, -2, -3, and beat again from 4.
TEST_F(PictureEffectsTest, APulseRestsForItsRestLengthBetweenBeats) {
  Show(1).ApplyEffect(7, 20, 0, 3, 2);
  std::vector<std::string> widths;
  for (int i = 0; i < 9; ++i) {
    Update(1);
    graphics.calls.clear();
    list().Find(1)->Draw();
    ASSERT_GE(graphics.calls.size(), 3u);
    const std::string& call = graphics.calls[2];  // "stretch 0,0,x2,y2,..."
    widths.push_back(call.substr(12, call.find(',', 12) - 12));
  }
  EXPECT_EQ(widths, (std::vector<std::string>{"44", "48", "44", "40", "40", "40", "40", "44", "48"}));
}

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

// The largest copy is 100,000 numbers, whichever end comes first; one number more is refused
// with the show-range warning and leaves the list as it was.
TEST_F(PictureEffectsTest, ACopyFillsAtMost100000Numbers) {
  Show(0);
  const struct {
    int32_t first, last;
  } refused[] = {{1, 100001}, {100001, 1}, {-50000, 50000}};
  for (const auto& r : refused) {
    SCOPED_TRACE(std::to_string(r.first) + " - " + std::to_string(r.last));
    reports.clear();
    list().CopyPicture({r.first, r.last}, 0, false);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(Numbers(), std::vector<int32_t>{0});
  }
  reports.clear();
  list().CopyPicture({100000, 1}, 0, false);
  EXPECT_TRUE(reports.empty());
  const std::vector<int32_t> numbers = Numbers();
  ASSERT_EQ(numbers.size(), 100001u);
  for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int32_t>(i));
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

// A gliding effect given again half-way goes on from where it stands: its start takes the
// current value (the offset, the rotation centre, the extra zoom and the extra angle alike), so
// the new glide from 10 to 30 over 10 updates starts at 5 (half of the first glide to 10).
TEST_F(PictureEffectsTest, AGlidingEffectGivenAgainGoesOnFromWhereItStands) {
  struct Case {
    const char* name;
    int32_t kind;
    int32_t engine::Picture::*start;
    int32_t engine::Picture::*start_y;  // the second axis of a pair (the same field for one value)
    int32_t base;  // the value the first glide starts from
  };
  const Case cases[] = {
      {"offset", 2, &engine::Picture::startShiftX, &engine::Picture::startShiftY, 0},
      {"rotation centre", 11, &engine::Picture::startPivotX, &engine::Picture::startPivotY, 0},
      {"extra zoom", 12, &engine::Picture::startExtraZoomX, &engine::Picture::startExtraZoomY, 100},
      {"extra angle", 13, &engine::Picture::startExtraAngle, &engine::Picture::startExtraAngle, 0},
      {"extra opacity", 14, &engine::Picture::startExtraOpacity, &engine::Picture::startExtraOpacity, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().Clear(true);
    Show(1).ApplyEffect(c.kind, c.base + 10, c.base + 10, 0, 10);
    Update(5);
    engine::Picture& p = *list().Find(1);
    p.ApplyEffect(c.kind, c.base + 30, c.base + 30, 0, 10);
    EXPECT_EQ(p.*c.start, c.base + 5);
    EXPECT_EQ(p.*c.start_y, c.base + 5);
  }
}

// Filtering makes the picture's copy by drawing its image whole, opaque and in its own colours,
// whatever blend and brightness were set before.
TEST_F(PictureEffectsTest, TheFilteredCopyIsDrawnOpaqueInItsOwnColours) {
  engine::Picture& p = Show(1);
  const int32_t shared = p.imageHandle;
  graphics.SetBlendModeAndParam(1, 100);
  graphics.SetBrightnessRGB(10, 20, 30);
  graphics.calls.clear();
  p.ApplyEffect(24, 0, 0, 0, 0);
  const std::string drawn = "draw 0,0," + std::to_string(shared) + ",1";
  const auto at = std::find(graphics.calls.begin(), graphics.calls.end(), drawn);
  ASSERT_NE(at, graphics.calls.end());
  ASSERT_GE(at - graphics.calls.begin(), 2);
  EXPECT_EQ((Calls{*(at - 2), *(at - 1)}), (Calls{"blend 0,255", "bright 255,255,255"}));
}

// A picture shown as a shape and then as an image file is an image picture again: it takes
// filters.
TEST_F(PictureEffectsTest, AShapeShownAgainAsAnImageTakesFilters) {
  engine::PictureSetup box = Shown();
  box.kind = 4;
  box.divisions_x = box.divisions_y = 10;
  list().ShowPicture({1, 1}, box, "<SQUARE>");
  ASSERT_EQ(list().Find(1)->shapeKind, 0);
  engine::Picture& p = Show(1);
  EXPECT_EQ(p.shapeKind, -1);
  p.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_NE(p.filteredHandle, -1);
  EXPECT_EQ(p.filters.size(), 1u);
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

// The record's bytes as a save holds them: what an effect that does nothing must leave alone.
std::string SavedBytes(const engine::Picture& p) {
  engine::BinaryCursor out;
  out.measure_only = true;
  p.WriteSaveSection(out);
  const int32_t size = out.position;
  out.measure_only = false;
  out.Attach(std::vector<uint8_t>(static_cast<size_t>(size)));
  p.WriteSaveSection(out);
  return std::string(out.buffer().begin(), out.buffer().end());
}

// Every kind of the effect table, by its name: the fields it stores from (a, b, c, frames) at
// frame step 1. A colour argument of -200..200 is the channel a / 2 + 100 held to 0..200.
TEST_F(PictureEffectsTest, EveryEffectKindStoresItsFields) {
  using Values = std::vector<int64_t>;
  struct Case {
    const char* name;
    int32_t kind, a, b, c, frames;
    std::function<Values(const engine::Picture&)> read;
    Values stored;
  };
  const auto filters = [](const engine::Picture& p) {
    Values v;
    for (const std::vector<int32_t>& f : p.filters) v.insert(v.end(), f.begin(), f.end());
    return v;
  };
  const std::vector<Case> cases = {
      {"0 flash", 0, 200, 0, -200, 30,
       [](const engine::Picture& p) { return Values{p.flashColor, p.flashFrames, p.flashFramesLeft}; },
       {200 * 65536 + 100 * 256 + 0, 30, 30}},
      // Past -200..200 a colour argument is held to its channel's 0..200; -1 / 2 truncates to 0.
      {"0 flash, colours past the range", 0, 300, -300, -1, 30,
       [](const engine::Picture& p) { return Values{p.flashColor}; }, {200 * 65536 + 0 * 256 + 100}},
      {"1 colour tone", 1, -100, 50, 100, 10,
       [](const engine::Picture& p) {
         return Values{p.startToneColor, p.targetToneColor, p.toneFrames, p.toneFramesLeft};
       },
       {0x646464, 50 * 65536 + 125 * 256 + 150, 10, 10}},
      {"2 offset", 2, 7, -3, 0, 10,
       [](const engine::Picture& p) {
         return Values{p.startShiftX, p.targetShiftX, p.startShiftY, p.targetShiftY, p.shiftFrames, p.shiftFramesLeft};
       },
       {0, 7, 0, -3, 10, 10}},
      {"3 shake", 3, 6, 4, 3, 0,
       [](const engine::Picture& p) {
         return Values{p.shakeX, p.shakeY, p.shakeCount, p.shakeHalfPeriod, p.shakeCountdown};
       },
       {6, 4, 3, 1, 2}},
      {"4 zoom about a point", 4, 30, 40, 150, 10,
       [](const engine::Picture& p) {
         return Values{p.startZoomCentreX, p.startZoomCentreY, p.startZoomPercent, p.targetZoomCentreX,
                       p.targetZoomCentreY, p.targetZoomPercent, p.zoomFrames, p.zoomFramesLeft};
       },
       {30, 40, 100, 30, 40, 150, 10, 10}},
      {"5 blink back and forth", 5, 100, 0, 0, 8,
       [](const engine::Picture& p) { return Values{p.blinkColor, p.blinkPeriod, p.blinkPhase, p.blinkMode}; },
       {150 * 65536 + 100 * 256 + 100, 8, 0, 0}},
      {"6 blink saw-tooth", 6, 100, 0, 0, 8,
       [](const engine::Picture& p) { return Values{p.blinkColor, p.blinkPeriod, p.blinkPhase, p.blinkMode}; },
       {150 * 65536 + 100 * 256 + 100, 8, 0, 1}},
      {"7 pulse", 7, 20, 10, 3, 4,
       [](const engine::Picture& p) {
         return Values{p.pulseZoomX, p.pulseZoomY, p.pulseRest, p.pulseHalfPeriod, p.pulseCountdown};
       },
       {20, 10, 3, 4, 8}},
      {"8 pattern animation once", 8, 1, 4, 0, 5,
       [](const engine::Picture& p) {
         return Values{p.animFirst, p.animLast, p.animCurrent, p.animInterval, p.animCountdown, p.animMode};
       },
       {1, 4, 1, 5, 5, 0}},
      {"9 pattern animation loop", 9, 1, 4, 0, 5, [](const engine::Picture& p) { return Values{p.animMode}; }, {1}},
      {"10 pattern animation back and forth", 10, 1, 4, 0, 5,
       [](const engine::Picture& p) { return Values{p.animMode}; }, {2}},
      {"11 rotation centre", 11, 10, -5, 0, 6,
       [](const engine::Picture& p) {
         return Values{p.startPivotX, p.targetPivotX, p.startPivotY, p.targetPivotY, p.pivotFrames, p.pivotFramesLeft};
       },
       {0, 10, 0, -5, 6, 6}},
      {"12 extra zoom", 12, 150, 50, 0, 6,
       [](const engine::Picture& p) {
         return Values{p.startExtraZoomX, p.targetExtraZoomX, p.startExtraZoomY, p.targetExtraZoomY,
                       p.extraZoomFrames, p.extraZoomFramesLeft};
       },
       {100, 150, 100, 50, 6, 6}},
      {"13 extra angle", 13, 900, 0, 0, 6,
       [](const engine::Picture& p) {
         return Values{p.startExtraAngle, p.targetExtraAngle, p.extraAngleFrames, p.extraAngleFramesLeft};
       },
       {0, 900, 6, 6}},
      {"14 extra opacity", 14, -55, 0, 0, 6,
       [](const engine::Picture& p) {
         return Values{p.startExtraOpacity, p.targetExtraOpacity, p.extraOpacityFrames, p.extraOpacityFramesLeft};
       },
       {0, -55, 6, 6}},
      {"17 flash that peaks half-way", 17, 0, -200, 0, 20,
       [](const engine::Picture& p) { return Values{p.peakFlashColor, p.peakFlashFrames, p.peakFlashFramesLeft}; },
       {100 * 65536 + 0 * 256 + 100, 20, 20}},
      {"18 movie stop", 18, 0, 0, 0, 0, [](const engine::Picture& p) { return Values{p.movieRate, p.movieState}; },
       {0, 0}},
      {"18 movie play", 18, 150, 0, 0, 0, [](const engine::Picture& p) { return Values{p.movieRate, p.movieState}; },
       {150, 1}},
      {"19 movie seek", 19, 2500, 0, 0, 0, [](const engine::Picture& p) { return Values{p.moviePosition}; }, {2500}},
      {"20 movie volume", 20, 50, 0, 0, 0, [](const engine::Picture& p) { return Values{p.movieVolume}; }, {50}},
      {"21 hue, saturation, brightness", 21, 400, 30, -20, 9, filters, {0, 400, 30, -20, 9}},
      {"22 hue, saturation, brightness unchanged", 22, 40, 30, -20, 9, filters, {1, 40, 30, -20, 9}},
      {"23 blur", 23, 8, 0, 0, 9, filters, {2, 8, 0, 0, 9}},
      {"24 colour inversion", 24, 0, 0, 0, 0, filters, {3, 0, 0, 0, 0}},
      {"26 levels", 26, 10, 240, 5, 250, filters, {5, 10, 240, 5, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().Clear(true);
    engine::Picture& p = Show(1);
    p.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
    EXPECT_EQ(c.read(p), c.stored);
  }
  // Kinds 15 and 16 are the list's (copies); 28 and beyond are no effect: the record stays.
  for (const int32_t kind : {15, 16, 28, 999}) {
    SCOPED_TRACE(kind);
    list().Clear(true);
    engine::Picture& p = Show(1);
    const std::string before = SavedBytes(p);
    p.ApplyEffect(kind, 5, 6, 7, 8);
    EXPECT_EQ(SavedBytes(p), before);
    EXPECT_EQ(p.filteredHandle, -1);
  }
  // Kind 25 clears every effect and its active switches, the tone back to neutral, and leaves
  // the filters, the movie and the mask; kind 27 then takes the filters off.
  list().Clear(true);
  Show(1);
  Update(1);
  engine::Picture& p = *list().Find(1);
  const std::string plain = SavedBytes(p);
  for (const int32_t kind : {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 13, 14, 17}) p.ApplyEffect(kind, 30, 20, 10, 6);
  p.ApplyEffect(24, 0, 0, 0, 0);
  p.ApplyEffect(19, 700, 0, 0, 0);
  p.maskedDraw = 1;
  Update(1);
  engine::Picture& q = *list().Find(1);
  EXPECT_EQ(q.pivotActive + q.extraZoomActive + q.extraAngleActive, 3);
  q.ApplyEffect(25, 0, 0, 0, 0);
  EXPECT_EQ(q.pivotActive + q.extraZoomActive + q.extraAngleActive, 0);
  EXPECT_EQ(q.filters.size(), 1u);
  EXPECT_EQ(q.moviePosition, 700);
  EXPECT_EQ(q.maskedDraw, 1);
  q.ApplyEffect(27, 0, 0, 0, 0);
  q.ApplyEffect(19, 0, 0, 0, 0);
  q.maskedDraw = 0;
  EXPECT_EQ(q.filteredHandle, -1);
  EXPECT_EQ(SavedBytes(q), plain);
}

// What the drawing makes of each effect, on a 40 x 20 picture at (100, 100), against the
// formulas evaluated in their written order (a flash of 2 x 100 x 2.55 x 20 / 30 is 339 in
// double arithmetic): the brightness of the two passes from the colour offsets, the place from
// the offsets, the shake and the zoom about a point, the size from the pulse and the extra zoom,
// the blend parameter from the extra opacity, the turn from the extra angle.
TEST_F(PictureEffectsTest, EachEffectIsDrawnAsItsFormulaGives) {
  struct Case {
    const char* name;
    int32_t kind, a, b, c, frames;
    int updates;
    Calls calls;  // "CELL" for the picture's cell
  };
  const std::string plain = "stretch 100,100,140,120,CELL,1";
  const std::vector<Case> cases = {
      {"flash, 20 of 30 left", 0, 200, 0, 0, 30, 10,
       {"blend 1,255", "bright 255,255,255", plain, "bright 339,0,0", "blend 2,255", plain}},
      {"colour tone, 6 of 10 left: (80, 110, 120)", 1, -100, 50, 100, 10, 4,
       {"blend 1,255", "bright 153,255,255", plain, "bright 0,51,102", "blend 2,255", plain}},
      {"blink back and forth, phase 10 of 16", 5, 100, 0, 0, 8, 10,
       {"blend 1,255", "bright 255,255,255", plain, "bright 63,0,0", "blend 2,255", plain}},
      {"blink saw-tooth, phase 2 of 8", 6, 100, 0, 0, 8, 10,
       {"blend 1,255", "bright 255,255,255", plain, "bright 191,0,0", "blend 2,255", plain}},
      {"flash that peaks half-way, at its peak less half", 17, 0, -200, 0, 20, 5,
       {"blend 1,255", "bright 255,128,255", plain}},
      {"offset, 5 of 10 left: (4, -2)", 2, 7, -3, 0, 10, 5,
       {"blend 1,255", "bright 255,255,255", "stretch 104,98,144,118,CELL,1"}},
      {"shake, countdown 8 of half period 5, odd count", 3, 6, 4, 3, 5, 2,
       {"blend 1,255", "bright 255,255,255", "stretch 103,102,143,122,CELL,1"}},
      // An even count shakes the other way: 6 - 6 x 3 / 5 = 3 and 4 - 4 x 3 / 5 = 2, negated.
      {"shake, countdown 8 of half period 5, even count", 3, 6, 4, 2, 5, 2,
       {"blend 1,255", "bright 255,255,255", "stretch 97,98,137,118,CELL,1"}},
      // An endless shake (count 100,000) turns odd when its first countdown runs out, so it goes
      // on the other way: after 10 + 2 updates it stands as the odd count above does.
      {"endless shake, countdown 8 after its first turn", 3, 6, 4, 100000, 5, 12,
       {"blend 1,255", "bright 255,255,255", "stretch 103,102,143,122,CELL,1"}},
      {"endless shake, countdown 8 after its second turn", 3, 6, 4, 100000, 5, 22,
       {"blend 1,255", "bright 255,255,255", "stretch 97,98,137,118,CELL,1"}},
      {"zoom about (0, 0) half-way to 200", 4, 0, 0, 200, 10, 5,
       {"blend 1,255", "bright 255,255,255", "stretch 150,150,210,180,CELL,1"}},
      {"zoom about (0, 0) at 200", 4, 0, 0, 200, 10, 10,
       {"blend 1,255", "bright 255,255,255", "stretch 200,200,280,240,CELL,1"}},
      {"pulse, countdown 5 of half 4", 7, 20, 10, 0, 4, 3,
       {"blend 1,255", "bright 255,255,255", "stretch 100,100,146,121,CELL,1"}},
      {"extra zoom 150 x 50", 12, 150, 50, 0, 0, 1,
       {"blend 1,255", "bright 255,255,255", "stretch 100,100,160,110,CELL,1"}},
      {"extra opacity -55", 14, -55, 0, 0, 0, 1, {"blend 1,200", "bright 255,255,255", plain}},
      {"extra angle 900", 13, 900, 0, 0, 0, 1,
       {"blend 1,255", "bright 255,255,255", "pivot 120,110,20,10,1,1,1.571,CELL,1"}},
      {"rotation centre (10, 0)", 11, 10, 0, 0, 0, 1,
       {"blend 1,255", "bright 255,255,255", "stretch 110,100,150,120,CELL,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().Clear(true);
    list().ShowPicture({1, 1}, Shown(100, 100), "a.png");
    list().Find(1)->ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
    Update(c.updates);
    engine::Picture& p = *list().Find(1);
    Calls expected;
    for (std::string call : c.calls) {
      const size_t at = call.find("CELL");
      if (at != std::string::npos) call.replace(at, 4, std::to_string(p.cellHandles[0]));
      expected.push_back(call);
    }
    expected.insert(expected.end(), {"blend 0,255", "bright 255,255,255"});
    graphics.calls.clear();
    p.Draw();
    EXPECT_EQ(graphics.calls, expected);
  }
}

// Each filter of the effect table, by its effect kind, runs its media-layer filter on the
// picture's own copy with the arguments its row gives; the levels take the frames argument
// after the frame-step conversion as their fifth value.
TEST_F(PictureEffectsTest, EachFilterKindRunsItsFilterByName) {
  struct Case {
    const char* name;
    int32_t kind, a, b, c, frames;
    uint8_t rate;
    std::vector<int32_t> filter;  // mode and the five values
  };
  const Case cases[] = {
      {"hue 540 wraps to -180 (21)", 21, 540, -20, 30, 0, 60, {5, 0, -180, -20, 30, 0}},
      {"hue 200 wraps to -160 (21)", 21, 200, 0, 0, 0, 60, {5, 0, -160, 0, 0, 0}},
      {"hue -190 keeps its sign through truncating remainders (21)", 21, -190, 0, 0, 0, 60, {5, 0, -190, 0, 0, 0}},
      {"hue -540 wraps to -180 (21)", 21, -540, 0, 0, 0, 60, {5, 0, -180, 0, 0, 0}},
      {"hue as given (22)", 22, 400, -20, 30, 0, 60, {5, 1, 400, -20, 30, 0}},
      {"blur 7: 8 pixels (23)", 23, 7, 0, 0, 0, 60, {1, 8, 560, 0, 0, 0}},
      {"blur 11: 16 pixels (23)", 23, 11, 0, 0, 0, 60, {1, 16, 1320, 0, 0, 0}},
      {"blur 12: 32 pixels (23)", 23, 12, 0, 0, 0, 60, {1, 32, 1560, 0, 0, 0}},
      {"blur -3: 8 pixels of strength 0 (23)", 23, -3, 0, 0, 0, 60, {1, 8, 0, 0, 0, 0}},
      {"blur 21: the first factor held at 16 (23)", 23, 21, 0, 0, 0, 60, {1, 32, 3520, 0, 0, 0}},
      {"inversion (24)", 24, 9, 9, 9, 9, 60, {6, 0, 0, 0, 0, 0}},
      {"levels held to 0..255 (26)", 26, -5, 300, 10, 41, 60, {7, 0, 255, 100, 10, 41}},
      {"levels at 30 frames a second (26)", 26, 1, 2, 3, 41, 30, {7, 1, 2, 100, 3, 20}},
      {"levels with an output maximum past 255 held to 255 (26)", 26, 0, 255, 0, 600, 60, {7, 0, 255, 100, 0, 255}},
      {"levels with an output maximum below 0 held to 0 (26)", 26, 0, 255, 0, -3, 60, {7, 0, 255, 100, 0, 0}},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFrameRate(c.rate);
    engine::Picture& p = Show(++number);
    graphics.calls.clear();
    p.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
    std::string expected = "filter " + std::to_string(p.imageHandle);
    for (const int32_t v : c.filter) expected += "," + std::to_string(v);
    Calls filters;
    for (const std::string& call : graphics.calls) {
      if (call.rfind("filter ", 0) == 0) filters.push_back(call);
    }
    EXPECT_EQ(filters, (Calls{expected}));
    ASSERT_EQ(p.filters.size(), 1u);
    EXPECT_EQ(p.filters[0][0], c.kind - 21);
  }
  SetFrameRate(60);
}

// A movie picture takes no filter; a tone started from a tone outside 0..200 (as a save may hold)
// starts from its channels held to 0..200.
TEST_F(PictureEffectsTest, AMovieTakesNoFilterAndAToneStartsFromHeldChannels) {
  engine::Picture& p = Show(1);
  p.isMovie = 1;
  graphics.calls.clear();
  p.ApplyEffect(24, 0, 0, 0, 0);
  EXPECT_TRUE(p.filters.empty());
  EXPECT_EQ(p.filteredHandle, -1);
  EXPECT_TRUE(std::none_of(graphics.calls.begin(), graphics.calls.end(),
                           [](const std::string& call) { return call.rfind("filter ", 0) == 0; }));
  p.targetToneColor = 250 * 65536 + 100 * 256 + 255;
  p.toneFramesLeft = 0;
  p.ApplyEffect(1, 0, 0, 0, 10);
  EXPECT_EQ(p.startToneColor, 200 * 65536 + 100 * 256 + 200);
}

// Every copy records where it was shown: the current map and the place of the running command;
// a record it replaces, and the source of a move, are erased at once with their tint going dark.
TEST_F(PictureEffectsTest, CopiesRecordTheirShowingPlaceAndErasedRecordsGoDark) {
  Show(5);
  Show(11);
  engine::MapState& map = engine::CurrentMapState();
  const int32_t kept_map = map.mapId;
  engine::EventRunState& run = engine::GetEventRunState();
  const engine::EventRunState kept_run = run;
  // The copy is made somewhere else than its source was shown.
  map.mapId = kept_map + 6;
  run.location_map_event = kept_run.location_map_event + 4;
  run.location_common_event = -1;
  run.location_line = kept_run.location_line + 12;
  const std::vector<int32_t> place = {map.mapId, run.location_map_event, -1, run.location_line};
  list().CopyPicture({10, 11}, 5, true);
  map.mapId = kept_map;
  run = kept_run;
  const engine::Picture& copy = *list().Find(10);
  EXPECT_EQ((std::vector<int32_t>{copy.shownByMap, copy.shownByEvent, copy.shownByCommonEvent, copy.shownByLine}),
            place);
  const engine::Picture& source = *list().Find(5);
  const engine::Picture& replaced = list().pictures[3];
  ASSERT_EQ(replaced.number, 11);
  for (const engine::Picture* erased : {&source, &replaced}) {
    EXPECT_EQ(erased->hidden, 1);
    EXPECT_EQ(erased->erasing, 1);
    EXPECT_EQ(erased->targetTint, (std::array<int32_t, 3>{-254, -254, -254}));
    EXPECT_EQ(erased->imageHandle, 0);
  }
}

// In software drawing a filtered screenshot gets its own screen graph without alpha; the cells
// of the capture it leaves stay the image cache's, shared with every other picture showing the
// capture: none is released, and removing the filters gives them back.
TEST_F(PictureEffectsTest, AFilteredScreenshotLeavesTheSharedCellsAlive) {
  engine::SystemState& system = engine::GetSystemState();
  const int32_t kept_graph = system.captures[1].graph;
  system.captures[1] = engine::ScreenCapture();
  graphs.live[graphics.next_handle + 1] = {640, 480};  // the capture: its soft image, then its graph
  engine::GetTextDrawSettings().softwareDrawing = true;
  engine::PictureSetup s = Shown();
  s.divisions_x = 2;
  list().ShowPicture({1, 2}, s, "<SCREENSHOT>");
  const std::vector<int32_t> shared = list().Find(2)->cellHandles;
  ASSERT_EQ(shared.size(), 2u);
  ASSERT_EQ(list().Find(1)->cellHandles, shared);
  graphics.calls.clear();
  graphs.live[graphics.next_handle] = {640, 480};  // the filtered copy's screen graph
  engine::Picture& p = *list().Find(1);
  p.ApplyEffect(24, 0, 0, 0, 0);
  engine::GetTextDrawSettings().softwareDrawing = false;
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), "screen 640,480,0"), graphics.calls.end());
  EXPECT_NE(p.filteredHandle, -1);
  EXPECT_EQ(p.unfilteredCells, shared);
  for (const int32_t cell : shared) EXPECT_EQ(graphs.live.count(cell), 1u) << cell;
  p.ApplyEffect(27, 0, 0, 0, 0);
  EXPECT_EQ(p.cellHandles, shared);
  for (const int32_t cell : shared) EXPECT_EQ(graphs.live.count(cell), 1u) << cell;
  EXPECT_EQ(list().Find(2)->cellHandles, shared);
  system.captures[1] = engine::ScreenCapture();
  system.captures[1].graph = kept_graph;
}

}  // namespace picture_effects_test
