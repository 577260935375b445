// Moves, erases, delayed operations and current values, frame by frame at frame steps 1 and 2;
// and the picture interface event execution uses.
#include <gtest/gtest.h>

#include "engine/pictures/picture.h"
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
