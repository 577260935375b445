// Set-ups and the show operations: shape keywords, division limits, cuts, tints, the first
// image fading in, anchors keeping the screen place, and ranges of pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/events/system_values.h"
#include "engine/map/map_state.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_images.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/system_state.h"
#include "tests/engine/pictures/picture_fixture.h"

namespace picture_setup_test {

using picture_test::PictureTest;
using picture_test::Shown;

class PictureSetupTest : public PictureTest {
 protected:
  engine::Picture& Show(int32_t number, const std::string& name, engine::PictureSetup s = Shown()) {
    list().ShowPicture({number, number}, s, name);
    return *list().Find(number);
  }
  engine::Picture& Sized(int32_t number, const std::string& name, int32_t w = 40, int32_t h = 20) {
    engine::PictureSetup s = Shown();
    s.kind = 4;
    s.divisions_x = w;
    s.divisions_y = h;
    return Show(number, name, s);
  }
  // Shows picture 1 of `name` by `s` anchored at its centre, runs `between`, then shows it again
  // by `s` anchored at its top-left corner at 100 percent, moving there over 10 frames.
  const engine::Picture& ShowAgainAnchoredTopLeft(const std::string& name, engine::PictureSetup s,
                                                  const std::function<void()>& between = [] {}) {
    s.anchor = 1;
    Show(1, name, s);
    between();
    s.anchor = 0;
    s.zoom_x = s.zoom_y = 100;
    s.frames = 10;
    return Show(1, name, s);
  }
  std::vector<int32_t> Numbers() {
    std::vector<int32_t> out;
    for (const engine::Picture& p : list().pictures) out.push_back(p.number);
    return out;
  }
};

TEST_F(PictureSetupTest, ShapeKeywords) {
  struct Case {
    const char* name;
    bool hidden;
    int32_t kind, variant, filled;
    size_t reports;
  };
  const Case cases[] = {
      {"<SQUARE>", false, 0, -1, 1, 0},       {"<SQUARE>FRAME", false, 0, -1, 0, 0},
      {"<LINE>FRAME", false, 1, -1, 1, 0},    {"<CIRCLE>FRAME", false, 2, -1, 0, 0},
      {"<TRI-UP>", false, 3, 4, 1, 0},        {"<TRI-DOWN>", false, 3, 1, 1, 0},
      {"<TRI-up>", false, 3, -1, 1, 1},       {"<GRADX-999-000>", false, 4, 999000, 1, 0},
      {"<GRADY-911-119>", false, 5, 911119, 1, 0}, {"<GRADX-999-0000>", true, -1, -1, 1, 1},
      {"<square>", true, -1, -1, 1, 1},       {"<GRADX-999+000>", true, -1, -1, 1, 1},
      {"<GRADY-a99-000>", true, -1, -1, 1, 1},  {"<GRADX-999-00b>", true, -1, -1, 1, 1},
      {"<GRADX-999-000)", true, -1, -1, 1, 1},
      {"<TRI-LEFT>FRAME", false, 3, 2, 0, 0},  {"<TRI-RIGHT>", false, 3, 3, 1, 0},
      {"<SQUARE>frame", false, 0, -1, 1, 0},   {"<TRI-UP", false, 3, -1, 1, 1},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    const engine::Picture& p = Sized(++number, c.name);
    EXPECT_EQ(p.hidden != 0, c.hidden);
    if (!c.hidden) {
      EXPECT_EQ(p.shapeKind, c.kind);
      EXPECT_EQ(p.shapeVariant, c.variant);
      EXPECT_EQ(p.shapeFilled, c.filled);
      EXPECT_EQ(p.divisionsX, 40);
    }
    EXPECT_EQ(reports.size(), c.reports);
  }
  // A triangle given a word it does not know stays the triangle it was.
  Sized(++number, "<TRI-RIGHT>");
  EXPECT_EQ(Sized(number, "<TRI-left>").shapeVariant, 3);
  // What the two refusals say: a triangle's word, and a name that is no shape.
  reports.clear();
  Sized(++number, "<TRI-up>");
  Sized(++number, "<square>");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, MessageCatalog::TextUtf8("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"));
  EXPECT_EQ(reports[0].detail, "<TRI-up>");
  EXPECT_EQ(reports[1].message,
            std::string(MessageCatalog::TextUtf8("[ピクチャ表示]対応する図形モードがありません　＞　")) + "FileName");
  EXPECT_EQ(reports[1].detail,
            MessageCatalog::TextUtf8(
                "選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"));
}

TEST_F(PictureSetupTest, DivisionLimits) {
  WriteImage("a.png", 200, 200);
  engine::PictureSetup s = Shown();
  s.divisions_x = 0;
  s.divisions_y = 5;
  EXPECT_EQ(Show(1, "a.png", s).divisionsX, 1);
  EXPECT_TRUE(reports.empty());  // reported in test play only
  engine::GetShellGlobals().test_play = 1;
  Show(2, "a.png", s);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            engine::FillMessage(MessageCatalog::TextUtf8("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                                {"2", "0", "5"}));
  EXPECT_EQ(reports[0].detail, MessageCatalog::TextUtf8("ディレイを使用していた場合は↓と位置が変わることがあります"));
  reports.clear();
  s.divisions_x = 100, s.divisions_y = 100;
  EXPECT_EQ(Show(3, "a.png", s).hidden, 1);
  s.divisions_x = 99;
  EXPECT_EQ(Show(4, "a.png", s).hidden, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            engine::FillMessage(MessageCatalog::TextUtf8("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"),
                                {"3", "100", "100"}));
  EXPECT_EQ(reports[0].detail, MessageCatalog::TextUtf8("このピクチャは表示されません。分割数は1万個以内にしてください！"));
  // Counts whose product passes 32 bits are still refused, not wrapped.
  s.divisions_x = s.divisions_y = 65536;
  EXPECT_EQ(Show(5, "a.png", s).hidden, 1);
  // Near the sprite limit: reported, shown.
  reports.clear();
  graphics.graph_handle_count = 31999;
  s.divisions_x = s.divisions_y = 1;
  EXPECT_EQ(Show(6, "a.png", s).hidden, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            MessageCatalog::TextUtf8("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"));
  engine::GetShellGlobals().test_play = 0;
}

// The reports of the set-up with their texts, numbers and details, in the order they come.
TEST_F(PictureSetupTest, SetUpReportsCarryTheirTexts) {
  data.error_location = [] { return std::string("at the place"); };
  WriteImage("a.png", 40, 20);
  const auto text = [](const char* japanese) { return std::string(MessageCatalog::TextUtf8(japanese)); };
  engine::GetShellGlobals().test_play = 1;
  engine::PictureSetup s = Shown();
  s.divisions_x = 0;
  s.divisions_y = -3;
  Show(7, "a.png", s);
  s.divisions_x = 200;
  s.divisions_y = 50;
  Show(8, "a.png", s);
  graphics.graph_handle_count = 31999;
  s.divisions_x = s.divisions_y = 1;
  Show(9, "a.png", s);
  graphics.graph_handle_count = 0;
  Sized(10, "<TRI-up>");
  Sized(11, "<BOX>");
  s.pattern = 3;
  s.frames = 20;
  Show(12, "a.png", s);
  engine::GetShellGlobals().test_play = 0;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {engine::FillMessage(text("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"), {"7", "0", "-3"}),
       text("ディレイを使用していた場合は↓と位置が変わることがあります")},
      {engine::FillMessage(text("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), {"8", "200", "50"}),
       text("このピクチャは表示されません。分割数は1万個以内にしてください！")},
      {text("総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
       "at the place"},
      {text("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"), "<TRI-up>"},
      {text("[ピクチャ表示]対応する図形モードがありません　＞　") + "FileName",
       text("選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]")},
      {engine::FillMessage(text("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"), {"12", "3", "1"}),
       text("※ディレイが設定されていた場合は、↓の位置とは異なります")},
  };
  ASSERT_EQ(reports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reports[i].message, expected[i].first) << i;
    EXPECT_EQ(reports[i].detail, expected[i].second) << i;
  }
  // The pattern past the cells stops the set-up before its frames: the move does not start.
  EXPECT_EQ(list().Find(12)->moveFrames, 0);
  EXPECT_EQ(list().Find(12)->pattern, 3);
}

// The map link of a set-up, with s the scroll in pixels (a quarter of the map's): the link bit
// adds s unless a linked picture moves relatively (an unlinked one moving relatively gets it);
// clearing the bit on a linked picture takes s off a relative position.
TEST_F(PictureSetupTest, TheMapLinkOfASetUpFollowsTheScroll) {
  WriteImage("a.png", 8, 8);
  const picture_test::ScopedMapScroll scroll(4 * 30 + 3, 4 * 10);  // 30 pixels, the rest of a quarter truncated
  struct Case {
    const char* what;
    int32_t option, relative, x, y;
    uint8_t linked;
    double target_x, target_y;
  };
  const Case cases[] = {
      {"linking", 0x100, 0, 5, 6, 1, 35, 16},
      {"linked, relative: no scroll again", 0x100, 1, 5, 6, 1, 40, 22},
      {"unlinked, relative: the scroll taken off", 0, 1, 5, 6, 0, 15, 18},
      {"plain", 0, 0, 5, 6, 0, 5, 6},
      {"unlinked, linked relatively: the scroll added to the offset", 0x100, 1, 5, 6, 1, 40, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::PictureSetup s = Shown(c.x, c.y);
    s.option = c.option;
    s.relative = c.relative;
    const engine::Picture& p = Show(1, "a.png", s);
    EXPECT_EQ(p.mapLinked, c.linked);
    EXPECT_EQ(p.targetX, c.target_x);
    EXPECT_EQ(p.targetY, c.target_y);
  }
}

// A picture placed by its corners shown again with another file leaves the corners: its position
// is their mean, where the plain picture goes on from. Shown again with the same file it stays on
// its corners, which follow the new position.
TEST_F(PictureSetupTest, ACornerPictureShownWithAnotherFileLeavesItsCorners) {
  WriteImage("a.png", 40, 20);
  WriteImage("b.png", 40, 20);
  engine::PictureSetup s = Shown();
  s.corners = {10, 20, 50, 20, 11, 61, 51, 61};
  list().ShowPictureExtended({1, 1}, s, "a.png");
  list().ShowPictureExtended({2, 2}, s, "a.png");
  // The same file: the corners move by (100 - trunc(30.5), 7 - trunc(40.5)).
  engine::PictureSetup again = Shown(100, 7);
  const engine::Picture& same = Show(1, "a.png", again);
  EXPECT_EQ(same.cornerMode, 1);
  EXPECT_EQ(same.targetCornerX, (std::array<double, 4>{80, 120, 81, 121}));
  EXPECT_EQ(same.targetCornerY, (std::array<double, 4>{-13, -13, 28, 28}));
  // Relative: the corners start where the last show put them and move by the position.
  engine::PictureSetup moved = Shown(5, -3, 10);
  moved.relative = 1;
  const engine::Picture& by = Show(1, "a.png", moved);
  EXPECT_EQ(by.startCornerX, (std::array<double, 4>{80, 120, 81, 121}));
  EXPECT_EQ(by.startCornerY, (std::array<double, 4>{-13, -13, 28, 28}));
  EXPECT_EQ(by.targetCornerX, (std::array<double, 4>{85, 125, 86, 126}));
  EXPECT_EQ(by.targetCornerY, (std::array<double, 4>{-16, -16, 25, 25}));
  // Shown again half way through that move: the corners start from where it stands, (80 + 85)
  // / 2 truncated, and the absolute position puts their mean on (0, 0).
  for (int i = 0; i < 4; ++i) list().UpdateFrame();
  const engine::Picture& half = Show(1, "a.png", Shown(0, 0, 10));
  EXPECT_EQ(half.startCornerX, (std::array<double, 4>{82, 122, 83, 123}));
  EXPECT_EQ(half.targetCornerX, (std::array<double, 4>{-20, 20, -19, 21}));
  // Another file: the mean of the corners (30.5, 40.5) is the position the move starts from.
  const engine::Picture& other = Show(2, "b.png", again);
  EXPECT_EQ(other.cornerMode, 0);
  EXPECT_EQ(other.startX, 30.5);
  EXPECT_EQ(other.startY, 40.5);
  EXPECT_EQ(other.targetX, 100);
  EXPECT_EQ(other.fileName, "b.png");
}

// Shown again by its corners far from where they stand, near the ends of the int range, the
// picture moves its corners by the whole distance: the offset from their mean to the new
// position is more than an int holds.
TEST_F(PictureSetupTest, CornersShownAgainAcrossTheIntRangeMoveByTheWholeDistance) {
  WriteImage("a.png", 40, 20);
  engine::PictureSetup s = Shown();
  s.corners = {-2000000000, -2000000000, -1999999960, -2000000000, -2000000000, -1999999980, -1999999960, -1999999980};
  list().ShowPictureExtended({1, 1}, s, "a.png");
  // The mean is (-1999999980, -1999999990): the corners move by 3999999980 and 3999999990.
  const engine::Picture& far = Show(1, "a.png", Shown(2000000000, 2000000000));
  EXPECT_EQ(far.cornerMode, 1);
  EXPECT_EQ(far.targetCornerX, (std::array<double, 4>{1999999980, 2000000020, 1999999980, 2000000020}));
  EXPECT_EQ(far.targetCornerY, (std::array<double, 4>{1999999990, 1999999990, 2000000010, 2000000010}));
  // And back the other way.
  const engine::Picture& back = Show(1, "a.png", Shown(-2000000000, -2000000000));
  EXPECT_EQ(back.targetCornerX, (std::array<double, 4>{-2000000020, -1999999980, -2000000020, -1999999980}));
  EXPECT_EQ(back.targetCornerY, (std::array<double, 4>{-2000000010, -2000000010, -1999999990, -1999999990}));
}

// A set-up with a delay queues its whole argument list, relative included, with its type and its
// name or text, and changes nothing else.
TEST_F(PictureSetupTest, ADelayedSetUpQueuesItsWholeArgumentList) {
  engine::PictureSetup s = Shown(11, 12, 13);
  s.delay = 3;
  s.divisions_x = 2;
  s.divisions_y = 5;
  s.pattern = 4;
  s.opacity = 200;
  s.option = 0x102;
  s.zoom_x = 150;
  s.zoom_y = 70;
  s.angle = 900;
  s.anchor = 6;
  s.tint = 0x646464;
  s.relative = 1;
  s.corners = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int32_t> common = {4, 200, 0x102, 13, 150, 70, 900, 6, 0x646464, 1};
  const auto with = [&](std::vector<int32_t> head) {
    head.insert(head.end(), common.begin(), common.end());
    return head;
  };
  struct Case {
    const char* what;
    std::vector<int32_t> queued;
  };
  const Case cases[] = {
      {"image", with({3, 0, 2, 5, 11, 12})},
      {"sized", with({3, 4, 2, 5, 11, 12})},
      {"corners", with({3, 5, 2, 5, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"text", with({3, 1, 0, 0, 11, 12})},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    const std::string what = c.what;
    engine::PictureSetup q = s;
    q.kind = what == "sized" ? 4 : 0;
    if (what == "corners") {
      list().ShowPictureExtended({number, number}, q, "a.png");
    } else if (what == "text") {
      list().ShowStringPicture({number, number}, q, "a text");
    } else {
      list().ShowPicture({number, number}, q, "a.png");
    }
    const engine::Picture& p = *list().Find(number);
    ASSERT_EQ(p.delayedOps.size(), 1u);
    EXPECT_EQ(p.delayedOps[0], c.queued);
    EXPECT_EQ(p.delayedTexts, (std::vector<std::string>{what == "text" ? "a text" : "a.png"}));
    EXPECT_EQ(p.fileName, "");
    EXPECT_EQ(p.imageStale, 1);
    EXPECT_EQ(p.mapLinked, 0);
  }
}

// A text set-up starts a new layout and gives its image up: the old file goes to the release
// bookkeeping without an owner, the text box takes the text, the system's text speed, the
// nearest-point switch and the start position as its origin; the map link adds the scroll and
// the loop shift of the last draw is cleared.
TEST_F(PictureSetupTest, ATextSetUpStartsANewLayoutAndGivesItsImageUp) {
  WriteImage("a.png", 8, 8);
  const picture_test::ScopedMapScroll scroll(4 * 7, 4 * 9 + 3);
  engine::SystemState& system = engine::GetSystemState();
  const int32_t text_value = system.text_value;
  system.text_value = 120;
  engine::SetSystemValue(123, 1);
  engine::Picture& image = Show(1, "a.png");
  image.loopShiftX = 640;
  image.loopShiftY = -480;
  image.textBox.laidOutText = "an old layout";
  image.textBox.showAll = 1;
  engine::PictureSetup s = Shown(20, 30);
  s.option = 0x100;
  list().ShowStringPicture({1, 1}, s, "new text");
  const engine::Picture& p = *list().Find(1);
  engine::SetSystemValue(123, 0);
  system.text_value = text_value;
  const engine::PictureImageCache& cache = engine::GetPictureImageCache();
  EXPECT_EQ(cache.releaseCandidates.count("a.png"), 1u);
  EXPECT_EQ(cache.releaseOwners.count("a.png"), 0u);
  EXPECT_EQ(p.fileName, "");
  EXPECT_EQ(p.loadedName, "");
  EXPECT_EQ(p.imageHandle, 0);
  EXPECT_EQ(p.previousImageHandle, 0);
  EXPECT_EQ(p.isTextPicture, 1);
  EXPECT_EQ(p.textBox.text, "new text");
  EXPECT_NE(p.textBox.laidOutText, "an old layout");
  EXPECT_EQ(p.textBox.showAll, 0);
  EXPECT_EQ(p.textBox.keepPointFilter, 1);
  EXPECT_EQ(p.textBox.textSpeed, 120);
  EXPECT_EQ(p.mapLinked, 1);
  EXPECT_EQ(p.targetX, 27);
  EXPECT_EQ(p.targetY, 39);
  EXPECT_EQ(p.textBox.originX, 27.0f);
  EXPECT_EQ(p.textBox.originY, 39.0f);
  EXPECT_EQ(p.loopShiftX, 0);
  EXPECT_EQ(p.loopShiftY, 0);
  EXPECT_GT(p.cellWidth, 0);
  EXPECT_EQ(p.startCellWidth, p.cellWidth);
}

// The same text shown again starts a new layout: it is revealed again from its first character.
TEST_F(PictureSetupTest, TheSameTextShownAgainIsRevealedFromItsStart) {
  list().ShowStringPicture({1, 1}, Shown(), "abcd");
  for (int i = 0; i < 30; ++i) list().UpdateFrame();
  ASSERT_GT(list().Find(1)->textBox.shownChars, 4);
  list().ShowStringPicture({1, 1}, Shown(), "abcd");
  EXPECT_EQ(list().Find(1)->textBox.shownChars, 0);
}

// A picture that gives a file up and takes it again within one frame keeps its image: the name
// it takes is no longer one to release.
TEST_F(PictureSetupTest, AFileGivenUpAndTakenAgainInOneFrameKeepsItsImage) {
  WriteImage("a.png", 8, 8);
  WriteImage("b.png", 8, 8);
  Show(1, "a.png");
  Show(1, "b.png");
  const int32_t image = Show(1, "a.png").imageHandle;
  list().UpdateFrame();
  EXPECT_EQ(graphs.live.count(image), 1u);
  EXPECT_EQ(list().Find(1)->imageHandle, image);
  EXPECT_EQ(engine::GetPictureImageCache().entries.size(), 1u);  // b.png went
}

// An image set-up that changes the file gives the old one to the release bookkeeping as its own,
// and clears the loop shift of the last draw.
TEST_F(PictureSetupTest, AnImageSetUpGivesTheOldFileUpAsItsOwnAndClearsTheLoopShift) {
  WriteImage("a.png", 8, 8);
  WriteImage("b.png", 8, 8);
  engine::Picture& first = Show(4, "a.png");
  first.loopShiftX = 640;
  first.loopShiftY = 480;
  const engine::Picture& p = Show(4, "b.png");
  const engine::PictureImageCache& cache = engine::GetPictureImageCache();
  EXPECT_EQ(cache.releaseCandidates.count("a.png"), 1u);
  ASSERT_EQ(cache.releaseOwners.count("a.png"), 1u);
  EXPECT_EQ(cache.releaseOwners.at("a.png"), 4);
  EXPECT_EQ(cache.releaseCandidates.count("b.png"), 0u);
  EXPECT_EQ(p.loadedName, "b.png");
  EXPECT_EQ(p.loopShiftX, 0);
  EXPECT_EQ(p.loopShiftY, 0);
}

// A picture set up by its corners for the first time starts from its last drawn rectangle: a
// relative set-up adds the points to those corners; the map link adds the scroll to all eight
// values.
TEST_F(PictureSetupTest, AFirstCornerSetUpStartsFromTheDrawnRectangle) {
  WriteImage("a.png", 40, 20);
  const picture_test::ScopedMapScroll scroll(4 * 100, 4 * 200 + 1);
  struct Case {
    const char* what;
    int32_t option, relative;
    std::array<double, 4> x, y;
  };
  const Case cases[] = {
      {"relative", 0, 1, {10 + 1, 51 + 3, 10 + 5, 51 + 7}, {20 + 2, 20 + 4, 41 + 6, 41 + 8}},
      {"absolute", 0, 0, {1, 3, 5, 7}, {2, 4, 6, 8}},
      {"map-linked", 0x100, 0, {101, 103, 105, 107}, {202, 204, 206, 208}},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Picture& plain = Show(++number, "a.png");
    plain.drawnLeft = 10;
    plain.drawnRight = 51;
    plain.drawnTop = 20;
    plain.drawnBottom = 41;
    engine::PictureSetup s = Shown();
    s.option = c.option;
    s.relative = c.relative;
    s.corners = {1, 2, 3, 4, 5, 6, 7, 8};
    list().ShowPictureExtended({number, number}, s, "a.png");
    const engine::Picture& p = *list().Find(number);
    EXPECT_EQ(p.cornerMode, 1);
    EXPECT_EQ(p.startCornerX, (std::array<double, 4>{10, 51, 10, 51}));
    EXPECT_EQ(p.startCornerY, (std::array<double, 4>{20, 20, 41, 41}));
    EXPECT_EQ(p.targetCornerX, c.x);
    EXPECT_EQ(p.targetCornerY, c.y);
    EXPECT_EQ(p.mapLinked, c.option != 0 ? 1 : 0);
  }
}

// "<SCREENSHOT>" captures the screen (once a frame) and shows the capture; a new capture is given
// to every picture that shows it.
TEST_F(PictureSetupTest, AScreenshotPictureCapturesTheScreenAndShowsIt) {
  engine::SystemState& system = engine::GetSystemState();
  const int32_t kept_graph = system.captures[1].graph;
  system.captures[1] = engine::ScreenCapture();
  // The capture graphs the front end makes, known to the graph functions with the screen's size:
  // the first capture makes its soft image and then the graph, a later one only the graph.
  graphs.live[graphics.next_handle + 1] = {640, 480};
  engine::PictureSetup s = Shown();
  s.divisions_x = 2;
  const engine::Picture& first = Show(1, "<SCREENSHOT>", s);
  const int32_t capture = system.captures[1].graph;
  EXPECT_EQ(first.screenshotKind, 2);
  EXPECT_EQ(first.imageHandle, capture);
  EXPECT_EQ(first.CellCount(), 2);
  EXPECT_EQ(first.cellWidth, 320);
  EXPECT_EQ(system.captures[1].pending, 0);
  // The same frame: no new capture.
  Show(2, "<SCREENSHOT>", s);
  EXPECT_EQ(list().Find(2)->imageHandle, capture);
  // A later frame captures again, and picture 1 takes the new capture too.
  system.captures[1].captured_frame = 0;
  graphs.live[graphics.next_handle] = {640, 480};
  Show(3, "<SCREENSHOT>", s);
  const int32_t again = system.captures[1].graph;
  EXPECT_NE(again, capture);
  for (const int32_t n : {1, 2, 3}) EXPECT_EQ(list().Find(n)->imageHandle, again) << n;
  EXPECT_TRUE(reports.empty());
  // Shown again with a file, picture 1 shows no capture any more: a device reload gives it its
  // file again, not the capture.
  WriteImage("a.png", 30, 20);
  Show(1, "a.png");
  EXPECT_EQ(list().Find(1)->screenshotKind, -1);
  engine::ReloadPictureImages(0);
  EXPECT_NE(list().Find(1)->imageHandle, system.captures[1].graph);
  EXPECT_EQ(list().Find(1)->cellWidth, 30);
  system.captures[1] = engine::ScreenCapture();
  system.captures[1].graph = kept_graph;
}

// The cut of a divided picture, shown plainly and by its four corners: the rectangle is read off
// the name (which then names the file), held inside one 32 x 32 cell and drawn from a graph of
// that rectangle of the cell. An odd cell (31 x 31) holds it one pixel shorter.
TEST_F(PictureSetupTest, CutRectangleInsideOneCell) {
  struct Case {
    const char* form;
    int image_w, image_h;
    int32_t cut_w, cut_h;
  };
  for (const Case& c : {Case{"plain", 64, 32, 22, 12}, Case{"corners", 64, 32, 22, 12},
                        Case{"plain, odd cells", 62, 31, 21, 11}, Case{"corners, odd cells", 62, 31, 21, 11}}) {
    SCOPED_TRACE(c.form);
    list().Clear(true);
    WriteImage("a.png", c.image_w, c.image_h);
    engine::PictureSetup s = Shown();
    s.divisions_x = 2;
    s.corners = {0, 0, 22, 0, 0, 12, 22, 12};
    const bool corners = std::string(c.form).rfind("corners", 0) == 0;
    if (corners) {
      list().ShowPictureExtended({1, 1}, s, "<CUT/X10-50/Y20-60>a.png");
    } else {
      list().ShowPicture({1, 1}, s, "<CUT/X10-50/Y20-60>a.png");
    }
    engine::Picture& p = *list().Find(1);
    ASSERT_EQ(p.hidden, 0);
    EXPECT_EQ(p.cornerMode, corners ? 1 : 0);
    EXPECT_EQ(p.cutOn, 1);
    EXPECT_EQ(p.cutX, 10);
    EXPECT_EQ(p.cutWidth, c.cut_w);
    EXPECT_EQ(p.cutY, 20);
    EXPECT_EQ(p.cutHeight, c.cut_h);
    EXPECT_EQ(p.cellWidth, c.cut_w);
    EXPECT_EQ(p.cellHeight, c.cut_h);
    EXPECT_EQ(p.fileName, "a.png");
    EXPECT_TRUE(reports.empty());
    // The pass draws a graph made of the cut rectangle of the first cell, released after it.
    graphics.calls.clear();
    const int32_t made = graphs.next;
    std::vector<std::array<int32_t, 5>> derived;
    const auto make = graphs.f.make_derived_graph;
    graphs.f.make_derived_graph = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) {
      derived.push_back({x, y, w, h, source});
      return make(x, y, w, h, source);
    };
    p.Draw();
    graphs.f.make_derived_graph = make;
    EXPECT_EQ(derived, (std::vector<std::array<int32_t, 5>>{{10, 20, c.cut_w, c.cut_h, p.cellHandles[0]}}));
    ASSERT_EQ(graphs.live.count(made), 0u);
    ASSERT_FALSE(graphs.released.empty());
    EXPECT_EQ(graphs.released.back(), made);
    const std::string drawn = corners ? "quad 0,0,22,0,22,12,0,12," : "stretch 0,0," + std::to_string(c.cut_w) + "," +
                                                                          std::to_string(c.cut_h) + ",";
    EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(), drawn + std::to_string(made) + ",1"),
              graphics.calls.end());
    // Shown again by the plain file name, the picture is no longer cut: whole cells, drawn
    // without a graph of a rectangle.
    if (corners) {
      list().ShowPictureExtended({1, 1}, s, "a.png");
    } else {
      list().ShowPicture({1, 1}, s, "a.png");
    }
    engine::Picture& again = *list().Find(1);
    EXPECT_EQ(again.cutOn, 0);
    EXPECT_EQ(again.cellWidth, c.image_w / 2);
    EXPECT_EQ(again.cellHeight, c.image_h);
    derived.clear();
    graphs.f.make_derived_graph = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t source) {
      derived.push_back({x, y, w, h, source});
      return make(x, y, w, h, source);
    };
    again.Draw();
    graphs.f.make_derived_graph = make;
    EXPECT_TRUE(derived.empty());
  }
}

// A cut that starts past its cell is held to the cell's last pixel each way, one pixel wide
// and high: cutX = min(40, cell width - 1), cutY = min(33, cell height - 1).
TEST_F(PictureSetupTest, ACutStartingPastItsCellIsHeldToTheCellsLastPixel) {
  struct Case {
    int image_w, image_h;
    int32_t last;  // the cell's last pixel each way
  };
  for (const Case& c : {Case{64, 32, 31}, Case{62, 31, 30}}) {
    SCOPED_TRACE(c.image_w);
    list().Clear(true);
    WriteImage("a.png", c.image_w, c.image_h);
    engine::PictureSetup s = Shown();
    s.divisions_x = 2;
    list().ShowPicture({1, 1}, s, "<CUT/X40-50/Y33-60>a.png");
    const engine::Picture& p = *list().Find(1);
    ASSERT_EQ(p.hidden, 0);
    EXPECT_EQ((std::vector<int32_t>{p.cutX, p.cutWidth, p.cutY, p.cutHeight, p.cellWidth, p.cellHeight}),
              (std::vector<int32_t>{c.last, 1, c.last, 1, 1, 1}));
  }
}

// System value 123 ("the next picture shown is scaled sharp") is the nearest-point switch that
// image and text pictures copy when they are set up; pictures already shown keep theirs.
TEST_F(PictureSetupTest, TheNearestPointSwitchComesFromSystemValue123) {
  WriteImage("a.png", 8, 8);
  EXPECT_EQ(Show(1, "a.png").pointSampling, 0);
  engine::SetSystemValue(123, 1);
  EXPECT_EQ(engine::GetSystemState().picture_value, 1);
  EXPECT_EQ(Show(2, "a.png").pointSampling, 1);
  list().ShowStringPicture({3, 3}, Shown(), "text");
  EXPECT_EQ(list().Find(3)->pointSampling, 1);
  EXPECT_EQ(list().Find(1)->pointSampling, 0);
  engine::SetSystemValue(123, 0);
  EXPECT_EQ(Show(4, "a.png").pointSampling, 0);
  EXPECT_EQ(list().Find(2)->pointSampling, 1);
}

TEST_F(PictureSetupTest, TintChannelsBecomeOffsets) {
  WriteImage("a.png", 8, 8);
  struct Case {
    int32_t tint;
    std::array<int32_t, 3> offsets;
  };
  const Case cases[] = {
      {100 * 65536 + 100 * 256 + 100, {0, 0, 0}},
      {200 * 65536 + 0 * 256 + 150, {254, -254, 127}},
      {0, {-254, -254, -254}},
  };
  for (const Case& c : cases) {
    engine::PictureSetup s = Shown();
    s.tint = c.tint;
    EXPECT_EQ(Show(1, "a.png", s).targetTint, c.offsets) << c.tint;
  }
}

TEST_F(PictureSetupTest, AFirstImageFadesInAndALaterOneTakesItsValuesAtOnce) {
  WriteImage("a.png", 8, 8);
  WriteImage("b.png", 8, 8);
  engine::PictureSetup s = Shown(30, 40, 30);
  s.opacity = 255;
  const engine::Picture& first = Show(1, "a.png", s);
  EXPECT_EQ(first.startOpacity, 0);
  EXPECT_EQ(first.targetOpacity, 255);
  EXPECT_EQ(first.startX, 30);
  EXPECT_EQ(first.moveFramesLeft, 30);
  s.frames = 0;
  s.x = 100;
  const engine::Picture& second = Show(1, "b.png", s);
  EXPECT_EQ(second.moveFramesLeft, 0);
  EXPECT_EQ(second.CurrentValue(0), 100);
  EXPECT_EQ(second.CurrentValue(5), 255);
}

// A picture with no image before (a text picture) shown as an image fades in from the new
// values, but a kept tint goes on from where its running tint move stands: 254 + (-254 - 254)
// x 4 / 10 once the set-up has taken its frame step.
TEST_F(PictureSetupTest, AFirstImageWithAKeptTintGoesOnFromTheRunningTint) {
  WriteImage("a.png", 8, 8);
  engine::PictureSetup s = Shown();
  s.tint = 0;
  list().ShowStringPicture({1, 1}, s, "text");
  engine::PictureMoveArgs move;
  move.frames = 10;
  move.tint = 200 * 65536 + 200 * 256 + 200;
  list().Find(1)->StartMove(0, 0, move);
  for (int i = 0; i < 5; ++i) list().UpdateFrame();
  s.tint = engine::kPictureKeepTintBit;
  s.frames = 10;
  const engine::Picture& p = Show(1, "a.png", s);
  EXPECT_EQ(p.startOpacity, 0);
  EXPECT_EQ(p.targetTint, (std::array<int32_t, 3>{254, 254, 254}));
  EXPECT_EQ(p.startTint, (std::array<int32_t, 3>{51, 51, 51}));
  s.tint = 100 * 65536 + 100 * 256 + 100;
  list().ShowStringPicture({2, 2}, s, "text");
  EXPECT_EQ(Show(2, "a.png", s).startTint, (std::array<int32_t, 3>{0, 0, 0}));
}

TEST_F(PictureSetupTest, ChangingTheAnchorKeepsTheScreenPlaceAtTheStart) {
  WriteImage("a.png", 40, 20);
  const engine::Picture& p = ShowAgainAnchoredTopLeft("a.png", Shown(100, 100, 0));
  // The centre at (100, 100) is the top-left (80, 90): the move starts there.
  EXPECT_EQ(p.startX, 80);
  EXPECT_EQ(p.startY, 90);
  EXPECT_EQ(p.targetX, 100);
}

// The place kept is the one on screen at the zoom the picture stands at when it is shown again,
// not the zoom its move was heading for: 41 x 21 centred on (100, 100), zooming from 100 to 200 x
// 300 percent over 10 frames, stands at 160 x 220 percent after 5 frames and the set-up's own
// frame step (100 + 100 x 6 / 10, 100 + 200 x 6 / 10); its top-left corner is then at (100 - 20
// x 1.6, 100 - 10 x 2.2) = (68, 78), and a top-left move starts there.
TEST_F(PictureSetupTest, ChangingTheAnchorKeepsTheScreenPlaceAtTheZoomItStandsAt) {
  WriteImage("a.png", 41, 21);
  const engine::Picture& p = ShowAgainAnchoredTopLeft("a.png", Shown(100, 100, 0), [&] {
    engine::PictureMoveArgs move;
    move.frames = 10;
    move.zoom_x = 200;
    move.zoom_y = 300;
    list().Find(1)->StartMove(100, 100, move);
    for (int i = 0; i < 5; ++i) list().UpdateFrame();
  });
  EXPECT_EQ(p.startZoomX, 160);
  EXPECT_EQ(p.startZoomY, 220);
  EXPECT_EQ(p.startX, 68);
  EXPECT_EQ(p.startY, 78);
  EXPECT_EQ(p.targetZoomX, 100);
}

TEST_F(PictureSetupTest, ShowRangesFillTheGapsInOrder) {
  WriteImage("a.png", 8, 8);
  for (int32_t n : {3, 6, 9}) Show(n, "a.png");
  // Picture 6 carries what only its own record holds: a shake and its image.
  list().Find(6)->ApplyEffect(3, 4, 0, 100000, 5);
  list().ShowPicture({5, 7}, Shown(0, 0, 10), "a.png");
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 5, 6, 7, 9}));
  // The record of 6 was set up again in place: it goes on shaking and, having had an image,
  // does not fade in; the new records 5 and 7 do.
  EXPECT_EQ(list().Find(6)->shakeCount, 100000);
  EXPECT_EQ(list().Find(6)->startOpacity, 255);
  EXPECT_EQ(list().Find(5)->startOpacity, 0);
  EXPECT_EQ(list().Find(7)->startOpacity, 0);
  EXPECT_EQ(list().Find(5)->shakeCount, 0);
  reports.clear();
  data.error_location = [] { return std::string("[Map 3 Ev 4 Line 12]"); };
  list().ShowPicture({0, 9999}, Shown(), "a.png");
  EXPECT_TRUE(reports.empty()) << "10,000 numbers are no warning";
  list().ShowPicture({0, 10000}, Shown(), "a.png");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            MessageCatalog::TextUtf8("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"));
  EXPECT_EQ(reports[0].detail, "0 - 10000");
  // The warning names the place of the running command.
  EXPECT_EQ(reports[0].location, "[Map 3 Ev 4 Line 12]");
  EXPECT_EQ(list().pictures.size(), 10001u);
  // Over 100,000 numbers: reported and refused.
  reports.clear();
  list().ShowPicture({-2147483647 - 1, 2147483647}, Shown(), "a.png");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(list().pictures.size(), 10001u);
  EXPECT_EQ(list().FindPosition(10001), 10001u);
}

TEST_F(PictureSetupTest, FindPositionNeverPassesTheEnd) {
  engine::PictureList& l = list();
  EXPECT_EQ(l.FindPosition(5), 0u);
  for (int32_t n = 0; n < 64; ++n) {
    l.pictures.emplace_back();
    l.pictures.back().number = n * 2;
  }
  l.RebuildIndex();
  EXPECT_EQ(l.FindPosition(64), 32u);
  EXPECT_EQ(l.FindPosition(65), 33u);
  EXPECT_EQ(l.FindPosition(1000), 64u);
  // An index taken before records went stays safe.
  l.pictures.resize(10);
  EXPECT_EQ(l.FindPosition(1000), 10u);
  EXPECT_EQ(l.FindPosition(6), 3u);
  // Records gone from the front: the stale samples point past the number, and the position is
  // found by walking back (0..78 by twos went, 80..126 are left, 24 records).
  l.pictures.clear();
  for (int32_t n = 0; n < 64; ++n) {
    l.pictures.emplace_back();
    l.pictures.back().number = n * 2;
  }
  l.RebuildIndex();
  l.pictures.erase(l.pictures.begin(), l.pictures.begin() + 40);
  EXPECT_EQ(l.FindPosition(100), 10u);
  EXPECT_EQ(l.FindPosition(101), 11u);
  EXPECT_EQ(l.FindPosition(80), 0u);
  l.pictures.clear();
  EXPECT_EQ(l.FindPosition(6), 0u);
}

// Every set-up gives the filtered copy up: the copy is released, its filters go, and the picture
// holds the shared image again, so no old filter is drawn, saved or applied again on a reload.
TEST_F(PictureSetupTest, EverySetUpGivesTheFilteredCopyUp) {
  WriteImage("a.png", 40, 20);
  WriteImage("b.png", 33, 21);
  struct Case {
    const char* what;
    std::function<void(int32_t)> set_up;
  };
  const Case cases[] = {
      {"the same file", [&](int32_t n) { Show(n, "a.png"); }},
      {"another file", [&](int32_t n) { Show(n, "b.png"); }},
      {"a framed size", [&](int32_t n) { Sized(n, "b.png", 45, 23); }},
      {"a shape", [&](int32_t n) { Sized(n, "<SQUARE>", 45, 23); }},
      {"corners", [&](int32_t n) {
         engine::PictureSetup s = Shown();
         s.corners = {1, 2, 41, 2, 1, 23, 41, 23};
         list().ShowPictureExtended({n, n}, s, "b.png");
       }},
      {"text", [&](int32_t n) { list().ShowStringPicture({n, n}, Shown(), "text"); }},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Picture& filtered = Show(++number, "a.png");
    const int32_t shared = filtered.imageHandle;
    filtered.ApplyEffect(23, 8, 0, 0, 0);
    const int32_t copy = filtered.filteredHandle;
    ASSERT_NE(copy, -1);
    graphs.released.clear();
    c.set_up(number);
    const engine::Picture& p = *list().Find(number);
    EXPECT_EQ(p.filteredHandle, -1);
    EXPECT_EQ(p.unfilteredHandle, -1);
    EXPECT_TRUE(p.filters.empty());
    EXPECT_EQ(std::count(graphs.released.begin(), graphs.released.end(), copy), 1);
    EXPECT_NE(p.imageHandle, copy);
    if (std::string(c.what) == "the same file") {
      EXPECT_EQ(p.imageHandle, shared);
    }
  }
}

// A text picture shown again with an image is an image picture: it draws the image's cell, 33 x 21
// at (7, 5).
TEST_F(PictureSetupTest, ATextPictureShownAgainWithAnImageDrawsTheImage) {
  WriteImage("a.png", 33, 21);
  list().ShowStringPicture({1, 1}, Shown(), "words");
  engine::Picture& p = Show(1, "a.png", Shown(7, 5));
  EXPECT_EQ(p.isTextPicture, 0);
  ASSERT_EQ(p.cellHandles.size(), 1u);
  graphics.calls.clear();
  p.Draw();
  EXPECT_NE(std::find(graphics.calls.begin(), graphics.calls.end(),
                      "stretch 7,5,40,26," + std::to_string(p.cellHandles[0]) + ",1"),
            graphics.calls.end());
}

// A first image whose angle, pattern or blend says "keep" starts from the kept value, not from
// the keep marker: a four-corner show passes the marker for the angle, and its angle must not
// sweep in from -1,000,000 tenths of a degree. The picture held 300 tenths before (as text).
TEST_F(PictureSetupTest, AFirstImageStartsAKeptAngleFromTheKeptValue) {
  WriteImage("a.png", 33, 21);
  struct Case {
    const char* what;
    bool corners;
  };
  const Case cases[] = {{"four corners", true}, {"position", false}};
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    engine::PictureSetup text = Shown();
    text.angle = 300;
    list().ShowStringPicture({number, number}, text, "words");
    engine::PictureSetup s = Shown(0, 0, 11);
    s.angle = engine::kPictureKeep;
    s.pattern = engine::kPictureKeep;
    s.option = engine::kPictureKeepBlend;
    s.corners = {1, 2, 34, 2, 1, 23, 34, 23};
    if (c.corners) {
      s.zoom_x = s.zoom_y = engine::kPictureKeep;
      list().ShowPictureExtended({number, number}, s, "a.png");
    } else {
      list().ShowPicture({number, number}, s, "a.png");
    }
    const engine::Picture& p = *list().Find(number);
    EXPECT_EQ(p.startAngle, 300);
    EXPECT_EQ(p.targetAngle, 300);
    EXPECT_EQ(p.startPattern, p.pattern);
    EXPECT_EQ(p.startBlend, p.targetBlend);
    for (int frame = 0; frame < 5; ++frame) list().UpdateFrame();
    EXPECT_EQ(list().Find(number)->CurrentValue(6), 300);
    EXPECT_EQ(list().Find(number)->CurrentValue(5), 255 + (0 - 255) * 6 / 11);  // 6 of 11 frames left to fade in
  }
}

// Shown again part way through a move, the picture goes on from where it stands: 4 frames into a
// 10-frame move of the angle from 0 to 600 and the tint from (0, 0, 0) to (254, -254, 127), and
// the set-up's own frame step, 5 of 10 frames are left: the angle stands at 600 + (0 - 600) x 5 /
// 10 = 300, the tint at 254 - 254 x 5 / 10 = 127, -254 + 254 x 5 / 10 = -127 and 127 + trunc(-127
// x 5 / 10) = 64. Shown again once a move has ended, it starts from that move's targets.
TEST_F(PictureSetupTest, AShowAgainStartsFromWhereThePictureStands) {
  WriteImage("a.png", 33, 21);
  Show(1, "a.png");
  engine::PictureSetup turning = Shown(0, 0, 10);
  turning.angle = 600;
  turning.tint = 200 * 65536 + 0 * 256 + 150;
  Show(1, "a.png", turning);
  for (int i = 0; i < 4; ++i) list().UpdateFrame();
  const engine::Picture& half = Show(1, "a.png", Shown(0, 0, 10));
  EXPECT_EQ(half.startAngle, 300);
  EXPECT_EQ(half.startTint, (std::array<int32_t, 3>{127, -127, 64}));
  // Ended: at once to the tint, then a show that keeps the tint starts from it.
  turning.frames = 0;
  Show(2, "a.png");
  Show(2, "a.png", turning);
  engine::PictureSetup kept = Shown(0, 0, 10);
  kept.tint |= engine::kPictureKeepTintBit;
  kept.angle = engine::kPictureKeep;
  const engine::Picture& ended = Show(2, "a.png", kept);
  EXPECT_EQ(ended.startTint, (std::array<int32_t, 3>{254, -254, 127}));
  EXPECT_EQ(ended.targetTint, (std::array<int32_t, 3>{254, -254, 127}));
  EXPECT_EQ(ended.startAngle, 600);
}

// A first image starts at its own zoom: it does not sweep in from the zoom of the record.
TEST_F(PictureSetupTest, AFirstImageStartsAtItsZoom) {
  WriteImage("a.png", 33, 21);
  engine::PictureSetup s = Shown(0, 0, 10);
  s.zoom_x = 51;
  s.zoom_y = 203;
  Show(1, "a.png", s);
  for (int i = 0; i < 3; ++i) list().UpdateFrame();
  EXPECT_EQ(list().Find(1)->CurrentValue(11), 51);
  EXPECT_EQ(list().Find(1)->CurrentValue(12), 203);
}

// A sized picture keeps its screen place by its given size, not by the cell of its frame image:
// 45 x 23 centred on (100, 50) has its top-left corner at (100 - 22, 50 - 11).
TEST_F(PictureSetupTest, ChangingTheAnchorOfASizedPictureKeepsItsPlaceByItsSize) {
  WriteImage("frame.png", 9, 9);
  engine::PictureSetup s = Shown(100, 50, 0);
  s.kind = 4;
  s.divisions_x = 45;
  s.divisions_y = 23;
  const engine::Picture& p = ShowAgainAnchoredTopLeft("frame.png", s);
  EXPECT_EQ(p.cellWidth, 3);
  EXPECT_EQ(p.startX, 78);
  EXPECT_EQ(p.startY, 39);
}

// A sized picture whose frame image is missing is hidden; a sized picture that was a shape and is
// shown again with a frame image draws the image's cells, no shape.
TEST_F(PictureSetupTest, ASizedPictureTakesItsFrameImageOrIsHidden) {
  WriteImage("frame.png", 9, 9);
  EXPECT_EQ(Sized(1, "missing.png", 45, 23).hidden, 1);
  Sized(2, "<CIRCLE>", 45, 23);
  engine::Picture& p = Sized(2, "frame.png", 45, 23);
  EXPECT_EQ(p.hidden, 0);
  EXPECT_EQ(p.shapeKind, -1);
  ASSERT_EQ(p.cellHandles.size(), 9u);
  graphics.calls.clear();
  p.Draw();
  const std::string corner = "," + std::to_string(p.cellHandles[0]) + ",1";
  EXPECT_NE(std::find_if(graphics.calls.begin(), graphics.calls.end(),
                         [&](const std::string& call) {
                           return call.size() > corner.size() &&
                                  call.compare(call.size() - corner.size(), corner.size(), corner) == 0;
                         }),
            graphics.calls.end());
}

// A set-up makes the picture the kind it sets up, whatever it was: a picture set up by its corners
// is drawn on them (no text, no stretched frame), a text picture is text (no frame, no corners: its
// x is its position, 7), and an erase running before either is called off, so the picture stays.
TEST_F(PictureSetupTest, EachSetUpMakesThePictureItsOwnKind) {
  WriteImage("a.png", 33, 21);
  WriteImage("frame.png", 9, 9);
  const auto sized = [&](int32_t n) { Sized(n, "frame.png", 45, 23); };
  const auto text = [&](int32_t n) { list().ShowStringPicture({n, n}, Shown(7, 5), "words"); };
  const auto corners = [&](int32_t n) {
    engine::PictureSetup s = Shown();
    s.corners = {1, 2, 34, 2, 1, 23, 34, 24};
    list().ShowPictureExtended({n, n}, s, "a.png");
  };
  const auto erasing = [&](int32_t n) {
    Show(n, "a.png");
    list().Find(n)->Erase(10, 0, engine::kPictureKeepTintBit);
  };
  struct Case {
    const char* what;
    std::function<void(int32_t)> before, set_up;
    int32_t text, sized, corners, x;
  };
  const Case cases[] = {
      {"a sized picture shown by corners", sized, corners, 0, 0, 1, (1 + 34 + 1 + 34) / 4},
      {"a text picture shown by corners", text, corners, 0, 0, 1, (1 + 34 + 1 + 34) / 4},
      {"an erasing picture shown by corners", erasing, corners, 0, 0, 1, (1 + 34 + 1 + 34) / 4},
      {"a sized picture shown as text", sized, text, 1, 0, 0, 7},
      {"a corner picture shown as text", corners, text, 1, 0, 0, 7},
      {"an erasing picture shown as text", erasing, text, 1, 0, 0, 7},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(++number);
    c.set_up(number);
    for (int i = 0; i < 11; ++i) list().UpdateFrame();
    const engine::Picture* p = list().Find(number);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->isTextPicture, c.text);
    EXPECT_EQ(p->sizeGiven, c.sized);
    EXPECT_EQ(p->cornerMode, c.corners);
    EXPECT_EQ(p->erasing, 0);
    EXPECT_EQ(p->CurrentValue(9), 1);
    EXPECT_EQ(p->CurrentValue(0), c.x);
  }
}

// A first set-up by corners of a new picture starts on its corners (it does not sweep in from a
// point); too many divisions hide it; a pattern past its cells is reported and starts no move.
TEST_F(PictureSetupTest, ACornerSetUpStartsOnItsCornersWithinTheLimits) {
  WriteImage("a.png", 33, 21);
  engine::PictureSetup s = Shown(0, 0, 10);
  s.corners = {1, 2, 34, 2, 1, 23, 34, 24};
  list().ShowPictureExtended({1, 1}, s, "a.png");
  const engine::Picture& first = *list().Find(1);
  EXPECT_EQ(first.startCornerX, (std::array<double, 4>{1, 34, 1, 34}));
  EXPECT_EQ(first.startCornerY, (std::array<double, 4>{2, 2, 23, 24}));
  EXPECT_EQ(first.CurrentValue(13), 1);
  EXPECT_EQ(first.CurrentValue(20), 24);
  engine::PictureSetup many = s;
  many.divisions_x = 100;
  many.divisions_y = 100;
  list().ShowPictureExtended({2, 2}, many, "a.png");
  EXPECT_EQ(list().Find(2)->hidden, 1);
  engine::PictureSetup past = s;
  past.pattern = 2;
  past.frames = 20;
  reports.clear();
  list().ShowPictureExtended({1, 1}, past, "a.png");
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(list().Find(1)->moveFrames, 10);
}

// Each argument that says "keep" leaves its value as the picture had it, and only that one: the
// picture stands at pattern 2, opacity 101, blend 2, zoom 151 x 253, angle 307 and tint (51, 0, -51)
// and is shown again with pattern 1, opacity 33, blend 3, zoom 77 x 99, angle 11, neutral tint but
// for the argument of the row.
TEST_F(PictureSetupTest, AKeptArgumentLeavesItsValueAndOnlyItsValue) {
  WriteImage("two.png", 66, 21);
  struct Values {
    int32_t pattern, opacity, blend, zoom_x, zoom_y, angle;
    std::array<int32_t, 3> tint;
  };
  const Values before = {2, 101, 2, 151, 253, 307, {51, 0, -51}};
  const Values given = {1, 33, 3, 77, 99, 11, {0, 0, 0}};
  struct Case {
    const char* argument;
    void (*keep)(engine::PictureSetup&);
    void (*take)(Values&, const Values&);
  };
  const Case cases[] = {
      {"pattern", [](engine::PictureSetup& s) { s.pattern = engine::kPictureKeep; },
       [](Values& v, const Values& b) { v.pattern = b.pattern; }},
      {"opacity", [](engine::PictureSetup& s) { s.opacity = engine::kPictureKeep; },
       [](Values& v, const Values& b) { v.opacity = b.opacity; }},
      {"option (blend 15)", [](engine::PictureSetup& s) { s.option = (s.option & ~15) | engine::kPictureKeepBlend; },
       [](Values& v, const Values& b) { v.blend = b.blend; }},
      {"zoom x", [](engine::PictureSetup& s) { s.zoom_x = engine::kPictureKeep; },
       [](Values& v, const Values& b) { v.zoom_x = b.zoom_x; }},
      {"zoom y", [](engine::PictureSetup& s) { s.zoom_y = engine::kPictureKeep; },
       [](Values& v, const Values& b) { v.zoom_y = b.zoom_y; }},
      {"angle", [](engine::PictureSetup& s) { s.angle = engine::kPictureKeep; },
       [](Values& v, const Values& b) { v.angle = b.angle; }},
      {"tint", [](engine::PictureSetup& s) { s.tint |= engine::kPictureKeepTintBit; },
       [](Values& v, const Values& b) { v.tint = b.tint; }},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    engine::PictureSetup first = Shown();
    first.divisions_x = 2;
    first.pattern = before.pattern;
    first.opacity = before.opacity;
    first.option = before.blend;
    first.zoom_x = before.zoom_x;
    first.zoom_y = before.zoom_y;
    first.angle = before.angle;
    first.tint = 120 * 65536 + 100 * 256 + 80;
    Show(++number, "two.png", first);
    engine::PictureSetup again = first;
    again.pattern = given.pattern;
    again.opacity = given.opacity;
    again.option = given.blend;
    again.zoom_x = given.zoom_x;
    again.zoom_y = given.zoom_y;
    again.angle = given.angle;
    again.tint = 100 * 65536 + 100 * 256 + 100;
    c.keep(again);
    Values expected = given;
    c.take(expected, before);
    const engine::Picture& p = Show(number, "two.png", again);
    EXPECT_EQ(p.CurrentValue(4), expected.pattern);
    EXPECT_EQ(p.CurrentValue(5), expected.opacity);
    EXPECT_EQ(p.targetBlend, expected.blend);
    EXPECT_EQ(p.CurrentValue(11), expected.zoom_x);
    EXPECT_EQ(p.CurrentValue(12), expected.zoom_y);
    EXPECT_EQ(p.CurrentValue(6), expected.angle);
    EXPECT_EQ(p.targetTint, expected.tint);
  }
}

// A scroll of less than nothing is cut towards zero as well: -123 quarters are -30 pixels, not -31,
// and -41 quarters are -10.
TEST_F(PictureSetupTest, TheMapLinkCutsANegativeScrollTowardsZero) {
  WriteImage("a.png", 8, 8);
  const picture_test::ScopedMapScroll scroll(-(4 * 30 + 3), -(4 * 10 + 1));
  engine::PictureSetup s = Shown(5, 6);
  s.option = 0x100;
  const engine::Picture& p = Show(1, "a.png", s);
  EXPECT_EQ(p.targetX, 5 - 30);
  EXPECT_EQ(p.targetY, 6 - 10);
}

// A plain picture still moving when it is first set up by its corners starts them from its last
// drawn rectangle, not from corners no set-up gave it.
TEST_F(PictureSetupTest, AMovingPicturesFirstCornerSetUpStartsFromItsDrawnRectangle) {
  WriteImage("a.png", 33, 21);
  engine::Picture& plain = Show(1, "a.png", Shown(0, 0, 10));
  plain.startCornerX = {500, 500, 500, 500};
  plain.startCornerY = {500, 500, 500, 500};
  plain.drawnLeft = 3;
  plain.drawnRight = 36;
  plain.drawnTop = 4;
  plain.drawnBottom = 25;
  engine::PictureSetup s = Shown(0, 0, 10);
  s.relative = 1;
  list().ShowPictureExtended({1, 1}, s, "a.png");
  const engine::Picture& p = *list().Find(1);
  EXPECT_EQ(p.startCornerX, (std::array<double, 4>{3, 36, 3, 36}));
  EXPECT_EQ(p.startCornerY, (std::array<double, 4>{4, 4, 25, 25}));
}

// The set-up cuts the running move by one frame step, as an update does: a move over 10 frames
// of 100 pixels, 2 updates in and the set-up's own step, has 10 - 3 x step frames left, so the
// picture (and a picture on corners, each corner) goes on from 100 - 100 x left / 10: 30 at 60
// frames a second (step 1), 60 at 30 (step 2).
TEST_F(PictureSetupTest, AShowAgainCutsTheMoveByTheFrameStep) {
  WriteImage("a.png", 33, 21);
  struct Case {
    uint8_t rate;
    double start;
  };
  const Case cases[] = {{60, 30}, {30, 60}};
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rate));
    SetFrameRate(c.rate);
    const int32_t plain = ++number;
    Show(plain, "a.png");
    Show(plain, "a.png", Shown(100, 0, 10));
    const int32_t cornered = ++number;
    engine::PictureSetup s = Shown(0, 0, 0);
    s.corners = {0, 0, 33, 0, 0, 21, 33, 21};
    list().ShowPictureExtended({cornered, cornered}, s, "a.png");
    s.frames = 10;
    s.corners = {100, 0, 133, 0, 100, 21, 133, 21};
    list().ShowPictureExtended({cornered, cornered}, s, "a.png");
    for (int i = 0; i < 2; ++i) list().UpdateFrame();
    EXPECT_EQ(Show(plain, "a.png", Shown(0, 0, 10)).startX, c.start);
    list().ShowPictureExtended({cornered, cornered}, s, "a.png");
    EXPECT_EQ(list().Find(cornered)->startCornerX, (std::array<double, 4>{c.start, c.start + 33, c.start, c.start + 33}));
  }
  SetFrameRate(60);
}

}  // namespace picture_setup_test
