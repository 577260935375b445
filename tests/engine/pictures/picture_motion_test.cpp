// Moves, erases, delayed operations and current values, frame by frame at frame steps 1 and 2;
// and the picture interface event execution uses.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/shell/input_state.h"
#include "engine/shell/shell_globals.h"
#include "engine/pictures/picture_commands.h"
#include "engine/pictures/picture_neighbours.h"
#include "tests/engine/pictures/picture_fixture.h"

namespace picture_motion_test {

using picture_test::PictureTest;
using picture_test::Shown;

class PictureMotionTest : public PictureTest {
 protected:
  PictureMotionTest() { WriteImage("a.png", 40, 20); }
  engine::Picture& Show(int32_t number, int32_t x = 0, int32_t y = 0) {
    list().ShowPicture({number, number}, Shown(x, y, 0), "a.png");
    return *list().Find(number);
  }
  static engine::PictureMoveArgs Keep(int32_t frames, int32_t delay = 0) {
    engine::PictureMoveArgs m;
    m.frames = frames;
    m.delay = delay;
    return m;
  }
  void Update(int times) {
    for (int i = 0; i < times; ++i) list().UpdateFrame();
  }
};

TEST_F(PictureMotionTest, AMoveReachesItsTargetInTheSameTimeAtEveryFrameStep) {
  struct Case {
    uint8_t rate;
    int updates;
    int32_t halfway_x;
  };
  for (const Case& c : {Case{60, 10, 50}, Case{30, 5, 40}}) {
    SCOPED_TRACE(c.rate);
    SetFrameRate(c.rate);
    list().Clear(true);
    engine::Picture& p = Show(1);
    p.StartMove(100, 0, Keep(10));
    Update(c.updates / 2);
    // Step 1: 5 of 10 frames left after five updates; step 2: 6 left after two.
    EXPECT_EQ(list().Find(1)->CurrentValue(0), c.halfway_x);
    Update(c.updates - c.updates / 2);
    EXPECT_EQ(list().Find(1)->CurrentValue(0), 100);
    EXPECT_EQ(list().Find(1)->moveFramesLeft, 0);
  }
}

TEST_F(PictureMotionTest, ASecondMoveGoesOnFromWhereTheFirstStands) {
  engine::Picture& p = Show(1);
  p.StartMove(100, 0, Keep(10));
  Update(5);
  list().Find(1)->StartMove(0, 0, Keep(10));
  const engine::Picture& q = *list().Find(1);
  // Starting a move takes one frame step: the first stands at 60 of 100.
  EXPECT_EQ(q.startX, 60);
  EXPECT_EQ(q.CurrentValue(0), 60);
}

TEST_F(PictureMotionTest, AMoveThatKeepsEverythingChangesOnlyThePosition) {
  engine::PictureSetup s = Shown();
  s.pattern = 1, s.opacity = 200, s.zoom_x = 150, s.zoom_y = 50, s.angle = 30, s.tint = 0;
  list().ShowPicture({1, 1}, s, "a.png");
  engine::Picture& p = *list().Find(1);
  const engine::Picture before = p;
  p.StartMove(7, 8, Keep(0));
  EXPECT_EQ(p.targetX, 7);
  EXPECT_EQ(p.targetOpacity, before.targetOpacity);
  EXPECT_EQ(p.targetZoomX, before.targetZoomX);
  EXPECT_EQ(p.targetAngle, before.targetAngle);
  EXPECT_EQ(p.targetTint, before.targetTint);
  EXPECT_EQ(p.targetBlend, before.targetBlend);
}

TEST_F(PictureMotionTest, ADelayedMoveRunsOnTheUpdateAfterItsCountdown) {
  struct Case {
    uint8_t rate;
    int runs_on;
  };
  for (const Case& c : {Case{60, 4}, Case{30, 3}}) {
    SCOPED_TRACE(c.rate);
    SetFrameRate(c.rate);
    list().Clear(true);
    Show(1).StartMove(50, 0, Keep(0, 3));
    for (int update = 1; update <= c.runs_on; ++update) {
      Update(1);
      EXPECT_EQ(list().Find(1)->targetX, update == c.runs_on ? 50 : 0) << update;
    }
  }
}

// Operations queued with the same delay run on the same update: a move and an erase of delay 2
// both run on the third update, and the entry behind them, which moved up into their place, is
// counted down on that update too (4, 3, 2, then 1).
TEST_F(PictureMotionTest, OperationsDueOnTheSameUpdateRunTogetherAndThoseBehindCountOn) {
  SetFrameRate(60);
  engine::Picture& p = Show(1);
  p.StartMove(50, 0, Keep(0, 2));
  p.Erase(10, 2, 0x1000000);
  p.StartMove(70, 0, Keep(0, 4));
  Update(3);
  const engine::Picture& q = *list().Find(1);
  EXPECT_EQ(q.targetX, 50);
  EXPECT_EQ(q.erasing, 1);
  EXPECT_EQ(q.moveFrames, 10);
  ASSERT_EQ(q.delayedOps.size(), 1u);
  EXPECT_EQ(q.delayedOps[0][0], 1);
  EXPECT_EQ(q.delayedOps[0][2], 70);
  EXPECT_EQ(q.delayedTexts.size(), 1u);
}

// Moves, corner moves and erases with a delay queue their arguments by type, relative as 1, with
// an empty text; when due they run with those arguments (the relative move adds to the position).
TEST_F(PictureMotionTest, DelayedMovesAndErasesQueueTheirArgumentsByType) {
  engine::Picture& p = Show(1, 10, 20);
  engine::PictureMoveArgs m = Keep(6, 2);
  m.pattern = 1, m.opacity = 200, m.blend = 3, m.zoom_x = 150, m.zoom_y = 70, m.angle = 900;
  m.tint = 0x646464, m.relative = 5;
  m.corners = {1, 2, 3, 4, 5, 6, 7, 8};
  p.StartMove(5, -4, m);
  p.MoveCorners(m);
  p.Erase(9, 3, 0x1646464);
  const std::vector<std::vector<int32_t>> queued = {
      {2, 2, 5, -4, 1, 200, 3, 6, 150, 70, 900, 0x646464, 1},
      {2, 6, 1, 2, 3, 4, 5, 6, 7, 8, 1, 200, 3, 6, 150, 70, 900, 0x646464, 1},
      {3, 3, 9, 0x1646464},
  };
  EXPECT_EQ(p.delayedOps, queued);
  EXPECT_EQ(p.delayedTexts, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(p.targetX, 10);
  EXPECT_EQ(p.cornerMode, 0);
  // Countdown 2 runs on the third update: the move by (5, -4) from (10, 20), then the corner
  // move, relative to the corners the move left.
  list().Find(1)->delayedOps.resize(1);
  list().Find(1)->delayedTexts.resize(1);
  Update(3);
  const engine::Picture& q = *list().Find(1);
  EXPECT_TRUE(q.delayedOps.empty());
  EXPECT_EQ(q.targetX, 15);
  EXPECT_EQ(q.targetY, 16);
  EXPECT_EQ(q.targetZoomX, 150);
  EXPECT_EQ(q.targetAngle, 900);
  EXPECT_EQ(q.moveFrames, 6);
}

// A new move freezes the running one where it stands; a picture placed by its corners keeps the
// opacity start of the older move while that move runs, a plain picture takes the current
// opacity (0 + 255 x 4 / 10 = 102 with four of ten frames left).
// A move started on the last frame of a running one (one frame left, frame step 1) starts from
// the old targets: a picture on its corners that faded to 0 stays at 0 under a move that keeps
// the opacity, instead of jumping back to the old start.
TEST_F(PictureMotionTest, AMoveStartedOnTheLastFrameOfAnotherStartsFromItsTargets) {
  for (const bool corners : {false, true}) {
    SCOPED_TRACE(corners ? "corners" : "plain");
    list().Clear(true);
    engine::Picture& p = Show(1);
    engine::PictureMoveArgs m = Keep(0);
    m.corners = {0, 0, 40, 0, 0, 20, 40, 20};
    if (corners) p.MoveCorners(m);
    m.frames = 10;
    m.opacity = 0;
    if (corners) {
      p.MoveCorners(m);
    } else {
      p.StartMove(0, 0, m);
    }
    Update(9);
    engine::Picture& q = *list().Find(1);
    ASSERT_EQ(q.moveFramesLeft, 1);
    m = Keep(10);
    m.corners = {0, 0, 40, 0, 0, 20, 40, 20};
    if (corners) {
      q.MoveCorners(m);
    } else {
      q.StartMove(0, 0, m);
    }
    EXPECT_EQ(q.startOpacity, 0);
    EXPECT_EQ(q.CurrentValue(5), 0);
  }
}

TEST_F(PictureMotionTest, ACornerMoveKeepsTheOpacityStartOfARunningMove) {
  for (const bool corners : {false, true}) {
    SCOPED_TRACE(corners ? "corners" : "plain");
    list().Clear(true);
    engine::Picture& p = Show(1);
    engine::PictureMoveArgs m = Keep(0);
    m.corners = {0, 0, 40, 0, 0, 20, 40, 20};
    if (corners) p.MoveCorners(m);
    m.frames = 10;
    m.opacity = 0;
    if (corners) {
      p.MoveCorners(m);
    } else {
      p.StartMove(0, 0, m);
    }
    EXPECT_EQ(p.startOpacity, 255);
    Update(5);
    engine::Picture& q = *list().Find(1);
    m.opacity = 255;
    if (corners) {
      q.MoveCorners(m);
    } else {
      q.StartMove(0, 0, m);
    }
    EXPECT_EQ(q.startOpacity, corners ? 255 : 102);
    EXPECT_EQ(q.cornerMode, corners ? 1 : 0);
  }
}

// A move of a picture placed by its corners moves the whole quadrangle: an absolute move puts the
// truncated mean of the corners on the position, a relative one moves every corner by it.
TEST_F(PictureMotionTest, AMoveOfACornerPictureMovesTheQuadrangle) {
  engine::Picture& p = Show(1);
  engine::PictureMoveArgs m = Keep(0);
  m.corners = {0, 0, 40, 0, 1, 21, 40, 20};
  p.MoveCorners(m);
  // The mean x is 20.25, the mean y 10.25: both truncated.
  p.StartMove(100, 50, Keep(0));
  EXPECT_EQ(p.targetCornerX, (std::array<double, 4>{80, 120, 81, 120}));
  EXPECT_EQ(p.targetCornerY, (std::array<double, 4>{40, 40, 61, 60}));
  engine::PictureMoveArgs by = Keep(0);
  by.relative = 1;
  p.StartMove(5, -5, by);
  EXPECT_EQ(p.targetCornerX, (std::array<double, 4>{85, 125, 86, 125}));
  EXPECT_EQ(p.targetCornerY, (std::array<double, 4>{35, 35, 56, 55}));
  // A relative corner move adds each of its eight values to its own corner.
  engine::PictureMoveArgs each = Keep(0);
  each.relative = 1;
  each.corners = {1, 2, 3, 4, 5, 6, 7, 8};
  p.MoveCorners(each);
  EXPECT_EQ(p.targetCornerX, (std::array<double, 4>{86, 128, 91, 132}));
  EXPECT_EQ(p.targetCornerY, (std::array<double, 4>{37, 39, 62, 63}));
}

// A move of a text picture measures the text again: a longer text is wider.
TEST_F(PictureMotionTest, AMoveOfATextPictureMeasuresItsTextAgain) {
  list().ShowStringPicture({1, 1}, Shown(), "ab");
  engine::Picture& p = *list().Find(1);
  const int32_t short_width = p.cellWidth;
  ASSERT_GT(short_width, 0);
  p.textBox.text = "abababab";
  p.StartMove(0, 0, Keep(0));
  EXPECT_GT(p.cellWidth, short_width);
}

// The first corner move takes the current rectangle as its corners: interpolated along a running
// move (half way from 0 to 100 at five of ten frames left), with the half pixel on the right and
// bottom edges only at a screen scale of 1 (40 x 99% = 39.6: 140 with the half, 139 without).
TEST_F(PictureMotionTest, AFirstCornerMoveStartsFromTheCurrentRectangle) {
  engine::ShellGlobals& globals = engine::GetShellGlobals();
  const int32_t kept_scale = globals.window_scale;
  struct Case {
    int32_t scale;
    double right;
  };
  for (const Case& c : {Case{1, 140}, Case{2, 139}}) {
    SCOPED_TRACE(c.scale);
    globals.window_scale = c.scale;
    list().Clear(true);
    engine::PictureSetup s = Shown(100, 0, 0);
    s.zoom_x = 99;
    list().ShowPicture({1, 1}, s, "a.png");
    const engine::Picture& still = *list().Find(1);
    engine::PictureMoveArgs m = Keep(0);
    m.corners = {0, 0, 40, 0, 0, 20, 40, 20};
    list().Find(1)->MoveCorners(m);
    EXPECT_EQ(still.drawnLeft, 100);
    EXPECT_EQ(still.drawnRight, c.right);
    list().Clear(true);
    Show(2).StartMove(100, 0, Keep(10));
    Update(5);
    engine::Picture& moving = *list().Find(2);
    moving.MoveCorners(m);
    EXPECT_EQ(moving.drawnLeft, 50);
    EXPECT_EQ(moving.startCornerX[0], 50);
  }
  globals.window_scale = kept_scale;
}

// An erase at once hides the picture and gives its handles up; an erase over frames starts its
// tint from the target and fades to the erase colour.
TEST_F(PictureMotionTest, AnEraseAtOnceHidesThePictureAndGivesItsHandlesUp) {
  engine::Picture& p = Show(1);
  ASSERT_NE(p.imageHandle, 0);
  p.Erase(0, 0, engine::kPictureKeepTintBit);
  EXPECT_EQ(p.hidden, 1);
  EXPECT_EQ(p.imageHandle, 0);
  EXPECT_EQ(p.previousImageHandle, 0);
  engine::PictureSetup s = Shown();
  s.tint = 200 * 65536 + 100 * 256 + 0;
  list().ShowPicture({2, 2}, s, "a.png");
  engine::Picture& q = *list().Find(2);
  q.startTint = {1, 2, 3};
  q.Erase(10, 0, 100 * 65536 + 100 * 256 + 100);
  EXPECT_EQ(q.startTint, (std::array<int32_t, 3>{254, 0, -254}));
  EXPECT_EQ(q.targetTint, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(q.hidden, 0);
}

// The update of a text picture: a key wait holds until the confirm key is pressed in a frame.
TEST_F(PictureMotionTest, ATextPicturesKeyWaitEndsWhenTheConfirmKeyIsPressed) {
  list().ShowStringPicture({1, 1}, Shown(), "text");
  list().Find(1)->textBox.waitingForKey = 1;
  Update(2);
  EXPECT_EQ(list().Find(1)->textBox.waitingForKey, 1);
  engine::GetInputState().device_buttons_pressed[0] = 1;
  Update(1);
  engine::GetInputState().device_buttons_pressed[0] = 0;
  EXPECT_EQ(list().Find(1)->textBox.waitingForKey, 0);
}

// An erase over frames ends hidden and stale, its handles given up; a queued set-up keeps the
// record in the list meanwhile.
TEST_F(PictureMotionTest, AnEraseThatRunsOutLeavesThePictureHiddenAndStale) {
  engine::Picture& p = Show(1);
  engine::PictureSetup later = Shown();
  later.delay = 100;
  p.SetupImage(later, "a.png");
  p.Erase(4, 0, engine::kPictureKeepTintBit);
  Update(3);
  EXPECT_EQ(list().Find(1)->hidden, 0);
  Update(1);
  const engine::Picture& q = *list().Find(1);
  EXPECT_EQ(q.hidden, 1);
  EXPECT_EQ(q.imageStale, 1);
  EXPECT_EQ(q.imageHandle, 0);
  EXPECT_EQ(q.previousImageHandle, 0);
}

// Width and height of a sized picture are its given size at its target zoom; a divided image
// reports its cell.
TEST_F(PictureMotionTest, TheSizeOfASizedPictureIsItsGivenSizeAtItsZoom) {
  engine::PictureSetup s = Shown();
  s.kind = 4;
  s.divisions_x = 41;
  s.divisions_y = 21;
  s.zoom_x = 150;
  s.zoom_y = 50;
  list().ShowPicture({1, 1}, s, "<SQUARE>");
  EXPECT_EQ(list().Find(1)->CurrentValue(2), 61);
  EXPECT_EQ(list().Find(1)->CurrentValue(3), 10);
  s.kind = 0;
  s.divisions_x = 2;
  s.divisions_y = 1;
  list().ShowPicture({2, 2}, s, "a.png");
  EXPECT_EQ(list().Find(2)->CurrentValue(2), 20);
  EXPECT_EQ(list().Find(2)->CurrentValue(3), 20);
}

// Kind 9: an erase whose frames have run out is no longer visible, though not yet hidden.
// Kind 10: a text is fully revealed when its revealed count plus one, less one frame's growth,
// reaches its length. Kinds 13 to 20 of a map-linked corner picture are screen positions.
// Kind 10 with a reveal that grows by part of a byte a frame: the revealed count, the code bytes
// passed and one, less one frame's growth, reaches the text's length; the count's fraction counts.
// Worked by hand for the 5-byte text "abcde" (growth = frame step x speed / 30).
TEST_F(PictureMotionTest, RevealOfATextPictureCountsThePartOfAByteAlreadyShown) {
  struct Row {
    const char* name;
    uint8_t rate;  // 60: frame step 1, 30: frame step 2
    double speed, shown;
    int32_t code_bytes, revealed;
  };
  const Row rows[] = {
      {"half a byte a frame, just reached", 60, 15, 4.5, 0, 1},      // 4.5 + 1 - 0.5 = 5
      {"half a byte a frame, just short", 60, 15, 4.4, 0, 0},        // 4.9
      {"with code bytes passed", 60, 15, 2.5, 2, 1},                 // 2.5 + 2 + 1 - 0.5 = 5
      {"a byte and a half a frame", 60, 45, 5.25, 0, 0},             // 5.25 + 1 - 1.5 = 4.75
      {"a byte and a half a frame, reached", 60, 45, 5.5, 0, 1},     // 5
      {"frame step 2: a byte a frame", 30, 15, 4.75, 0, 0},          // 4.75 + 1 - 1 = 4.75
      {"frame step 2: three quarters of a byte", 30, 11.25, 4.75, 0, 1},  // 4.75 + 1 - 0.75 = 5
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetFrameRate(row.rate);
    list().Clear(true);
    list().ShowStringPicture({1, 1}, Shown(), "abcde");
    engine::Picture& text = *list().Find(1);
    text.textBox.textSpeed = row.speed;
    text.textBox.codeBytes = row.code_bytes;
    text.textBox.shownChars = row.shown;
    EXPECT_EQ(text.CurrentValue(10), row.revealed);
  }
}

TEST_F(PictureMotionTest, VisibilityRevealAndCornerValues) {
  engine::Picture& p = Show(1);
  p.Erase(10, 0, engine::kPictureKeepTintBit);
  EXPECT_EQ(p.CurrentValue(9), 1);
  p.StartMove(0, 0, Keep(0));
  EXPECT_EQ(p.hidden, 0);
  EXPECT_EQ(p.CurrentValue(9), 0);
  list().ShowStringPicture({2, 2}, Shown(), "abcd");
  engine::Picture& text = *list().Find(2);
  text.textBox.textSpeed = 30;  // one byte a frame
  text.textBox.codeBytes = 0;
  for (const auto& [shown, revealed] : {std::pair{3.0, 0}, std::pair{3.9, 0}, std::pair{4.0, 1}}) {
    text.textBox.shownChars = shown;
    EXPECT_EQ(text.CurrentValue(10), revealed) << shown;
  }
  const picture_test::ScopedMapScroll scroll(4 * 30, 4 * 7);
  engine::PictureSetup s = Shown();
  s.option = 0x100;
  s.corners = {1, 2, 41, 2, 1, 22, 41, 22};
  list().ShowPictureExtended({3, 3}, s, "a.png");
  const engine::Picture& corners = *list().Find(3);
  EXPECT_EQ(corners.targetCornerX[0], 31);
  std::vector<int32_t> values;
  for (int32_t kind = 13; kind <= 20; ++kind) values.push_back(corners.CurrentValue(kind));
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 41, 2, 1, 22, 41, 22}));
}

// A move or corner move to a pattern past the cells is reported with its texts; it keeps its new
// targets without a duration, and a picture not yet placed by its corners stays so.
TEST_F(PictureMotionTest, AMoveToAPatternPastTheCellsKeepsItsTargetsWithoutADuration) {
  std::vector<std::array<std::string, 3>> told;
  data.report_error = [&told](const std::string& m, const std::string& d, const std::string& l) {
    told.push_back({m, d, l});
  };
  data.error_location = [] { return std::string("at the place"); };
  engine::PictureSetup s = Shown();
  s.divisions_x = 2;
  for (const bool corners : {false, true}) {
    SCOPED_TRACE(corners ? "corners" : "plain");
    told.clear();
    list().ShowPicture({1, 1}, s, "a.png");
    engine::Picture& p = *list().Find(1);
    p.moveFrames = 7;
    engine::PictureMoveArgs m = Keep(10);
    m.pattern = 3;
    m.corners = {50, 0, 70, 0, 50, 20, 70, 20};
    if (corners) {
      p.MoveCorners(m);
    } else {
      p.StartMove(50, 0, m);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0][0], engine::FillMessage(std::string(MessageCatalog::TextUtf8(
                                                  "ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)")),
                                              {"1", "3", "2"}));
    EXPECT_EQ(told[0][1], std::string(MessageCatalog::TextUtf8("※ディレイが設定されていた場合は、↓の位置とは異なります")));
    EXPECT_EQ(told[0][2], "at the place");
    EXPECT_EQ(p.pattern, 3);
    EXPECT_EQ(p.moveFrames, 7);
    EXPECT_EQ(p.cornerMode, 0);
    EXPECT_EQ(corners ? p.targetCornerX[1] : p.targetX, corners ? 70 : 50);
  }
}

// The zoom is kept only when both zoom arguments say keep: one alone sets both.
TEST_F(PictureMotionTest, TheZoomIsKeptOnlyWhenBothZoomsSayKeep) {
  engine::Picture& p = Show(1);
  engine::PictureMoveArgs m = Keep(0);
  m.zoom_x = engine::kPictureKeep;
  m.zoom_y = 50;
  p.StartMove(0, 0, m);
  EXPECT_EQ(p.targetZoomX, engine::kPictureKeep);
  EXPECT_EQ(p.targetZoomY, 50);
  m.zoom_y = engine::kPictureKeep;
  p.StartMove(0, 0, m);
  EXPECT_EQ(p.targetZoomY, 50);
}

TEST_F(PictureMotionTest, AQueuedShowKeepsAnErasedPictureAndShowsItAgain) {
  engine::Picture& p = Show(1);
  engine::PictureSetup later = Shown(5, 5, 0);
  later.delay = 2;
  p.SetupImage(later, "a.png");
  p.Erase(0, 0, engine::kPictureKeepTintBit);
  Update(1);
  ASSERT_NE(list().Find(1), nullptr);
  EXPECT_EQ(list().Find(1)->CurrentValue(9), 0);
  Update(2);
  ASSERT_NE(list().Find(1), nullptr);
  EXPECT_EQ(list().Find(1)->CurrentValue(9), 1);
  EXPECT_EQ(list().Find(1)->targetX, 5);
}

TEST_F(PictureMotionTest, AnEraseFadesAndRemovesThePictureOnItsLastUpdate) {
  Show(1).Erase(20, 0, engine::kPictureKeepTintBit);
  list().Find(1)->Erase(5, 0, engine::kPictureKeepTintBit);  // already erasing: nothing changes
  EXPECT_EQ(list().Find(1)->moveFrames, 20);
  Update(19);
  ASSERT_NE(list().Find(1), nullptr);
  Update(1);
  EXPECT_EQ(list().Find(1), nullptr);
}

TEST_F(PictureMotionTest, CornerMovesAndTheirFallbacks) {
  engine::PictureSetup s = Shown(10, 20, 0);
  list().ShowStringPicture({1, 1}, s, "text");
  engine::PictureMoveArgs m = Keep(0);
  m.corners = {30, 40, 0, 0, 0, 0, 0, 0};
  list().Find(1)->MoveCorners(m);
  EXPECT_EQ(list().Find(1)->cornerMode, 0);  // a text picture takes corner 1 as its position
  EXPECT_EQ(list().Find(1)->targetX, 30);
  engine::Picture& image = Show(2, 100, 50);
  m.corners = {0, 0, 40, 0, 0, 20, 40, 20};
  m.frames = 4;
  image.MoveCorners(m);
  EXPECT_EQ(image.cornerMode, 1);
  // The corners start from the current rectangle (100, 50)-(140, 70).
  EXPECT_EQ(image.CurrentValue(13), 100);
  EXPECT_EQ(image.CurrentValue(20), 70);
  Update(4);
  EXPECT_EQ(list().Find(2)->CurrentValue(19), 40);
  EXPECT_EQ(list().Find(2)->CurrentValue(0), 20);  // the mean of the four x
}

TEST_F(PictureMotionTest, CurrentValues) {
  engine::PictureSetup s = Shown(10, 20, 0);
  s.zoom_x = 100;
  s.zoom_y = 150;
  list().ShowPicture({1, 1}, s, "a.png");
  const engine::Picture& p = *list().Find(1);
  struct Case {
    int32_t kind, value;
  };
  for (const Case& c : {Case{0, 10}, Case{1, 20}, Case{2, 40}, Case{3, 20}, Case{4, 1}, Case{7, 150}, Case{9, 1},
                        Case{10, -1}, Case{12, 150}, Case{13, -1}, Case{23, -1}}) {
    EXPECT_EQ(p.CurrentValue(c.kind), c.value) << c.kind;
  }
  // A map-linked picture reports screen positions.
  engine::CurrentMapState().scrollX = 40;
  engine::PictureSetup linked = Shown(10, 20, 0);
  linked.option = 0x100;
  list().ShowPicture({2, 2}, linked, "a.png");
  EXPECT_EQ(list().Find(2)->targetX, 20);
  EXPECT_EQ(list().Find(2)->CurrentValue(0), 10);
}

TEST_F(PictureMotionTest, TheMouseQueryFollowsTheLastDrawnPlace) {
  Show(1, 100, 50).Draw();
  int32_t& mx = engine::GetInputState().mouse_x;
  int32_t& my = engine::GetInputState().mouse_y;
  struct Case {
    int32_t x, y, inside;
  };
  for (const Case& c : {Case{100, 50, 1}, Case{140, 70, 1}, Case{141, 70, 0}, Case{99, 60, 0}}) {
    mx = c.x, my = c.y;
    EXPECT_EQ(list().Find(1)->CurrentValue(8), c.inside) << c.x << "," << c.y;
  }
}

// From editor version 230 a turned picture is hit where it is drawn, not where its unturned
// rectangle lies.
TEST_F(PictureMotionTest, TheMouseQueryTurnsWithThePicture) {
  engine::PictureSetup s = Shown(100, 100, 0);
  s.anchor = 1;
  s.angle = 900;
  list().ShowPicture({1, 1}, s, "a.png");
  list().Find(1)->Draw();
  int32_t& mx = engine::GetInputState().mouse_x;
  int32_t& my = engine::GetInputState().mouse_y;
  struct Case {
    int16_t version;
    int32_t x, y, inside;
  };
  for (const Case& c : {Case{230, 100, 115, 1}, Case{230, 115, 100, 0}, Case{229, 100, 115, 0}, Case{229, 115, 100, 1}}) {
    SetEditorVersion(c.version);
    mx = c.x, my = c.y;
    EXPECT_EQ(list().Find(1)->CurrentValue(8), c.inside) << c.version << " " << c.x << "," << c.y;
  }
}

// A picture placed by its corners is hit anywhere on its quadrangle: the square (100, 100)-
// (200, 200) is split into four triangles, and a point right of its middle lies only in those of
// corners (2, 3, 4) and (4, 1, 2); a point outside it in none.
TEST_F(PictureMotionTest, TheMouseQueryOfACornerPictureCoversItsWholeQuadrangle) {
  engine::PictureSetup s = Shown();
  s.corners = {100, 100, 200, 100, 100, 200, 200, 200};
  list().ShowPictureExtended({1, 1}, s, "a.png");
  list().Find(1)->Draw();
  int32_t& mx = engine::GetInputState().mouse_x;
  int32_t& my = engine::GetInputState().mouse_y;
  struct Case {
    int32_t x, y, inside;
  };
  for (const Case& c : {Case{190, 150, 1}, Case{110, 150, 1}, Case{150, 110, 1}, Case{150, 190, 1},
                        Case{205, 150, 0}, Case{150, 95, 0}}) {
    mx = c.x, my = c.y;
    EXPECT_EQ(list().Find(1)->CurrentValue(8), c.inside) << c.x << "," << c.y;
  }
}

TEST_F(PictureMotionTest, TheEventInterfaceWalksOnlyExistingPictures) {
  engine::LivePictureOperations ops;
  engine::PictureShow show;
  show.first = 2, show.last = 4, show.name = "a.png", show.cells_x = show.cells_y = 1, show.opacity = 255;
  ops.ShowPicture(show);
  int32_t found = 0;
  ASSERT_TRUE(ops.NextPicture(-5, &found));
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(ops.NextPicture(5, &found));
  EXPECT_TRUE(ops.HasPicture(3));
  EXPECT_EQ(ops.CurrentValue(9, 0), -1);
  ops.Erase(3, 30, 30, engine::kKeepPictureTint);
  ops.ClearDelayed(3);  // cancels the queued erase
  Update(40);
  EXPECT_TRUE(ops.HasPicture(3));
  ops.SetLastMover(3, {7, 8, 9, 10});
  EXPECT_EQ(list().Find(3)->movedByLine, 10);
}

}  // namespace picture_motion_test
