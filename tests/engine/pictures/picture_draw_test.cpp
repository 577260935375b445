// Drawing on the recording graphics front end: the draw calls of every kind of geometry as
// tables, the tint passes, the erase fade, the bands and the looping map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/data_services.h"
#include "engine/messages/message_catalog.h"
#include "engine/pictures/mask_transition.h"
#include "engine/pictures/picture.h"
#include "engine/pictures/picture_neighbours.h"
#include "engine/shell/shell_globals.h"
#include "engine/text_sound/text_box.h"
#include "tests/engine/pictures/picture_fixture.h"

namespace picture_draw_test {

using picture_test::PictureTest;
using picture_test::Shown;
using Calls = std::vector<std::string>;

const char* kRestore[2] = {"blend 0,255", "bright 255,255,255"};

class PictureDrawTest : public PictureTest {
 protected:
  PictureDrawTest() { WriteImage("a.png", 40, 20); }
  engine::Picture& Show(int32_t number, engine::PictureSetup s, const std::string& name = "a.png") {
    list().ShowPicture({number, number}, s, name);
    return *list().Find(number);
  }
  // Picture 1 of "a.png" shown on the corners (10, 20), (50, 20), (10, 60) and (50, 60).
  engine::Picture& ShowOnCorners() {
    engine::PictureSetup s = Shown();
    s.corners = {10, 20, 50, 20, 10, 60, 50, 60};
    list().ShowPictureExtended({1, 1}, s, "a.png");
    return *list().Find(1);
  }
  // Starts a move of every corner of `p` (as ShowOnCorners places them) 100 to the right over
  // 10 frames.
  static void MoveCornersRightBy100(engine::Picture& p) {
    engine::PictureMoveArgs move;
    move.frames = 10;
    move.corners = {110, 20, 150, 20, 110, 60, 150, 60};
    p.MoveCorners(move);
  }
  // The calls of drawing one picture.
  Calls Draw(engine::Picture& p) {
    graphics.calls.clear();
    p.Draw();
    return graphics.calls;
  }
  static Calls OnePass(const std::string& draw, const std::string& bright = "bright 255,255,255",
                       const std::string& blend = "blend 1,255") {
    return {blend, bright, draw, kRestore[0], kRestore[1]};
  }
  static std::string Nth(const Calls& calls, size_t i) { return i < calls.size() ? calls[i] : std::string("(none)"); }
  std::string Cell(const engine::Picture& p, size_t i = 0) { return std::to_string(p.cellHandles[i]); }
};

TEST_F(PictureDrawTest, AnchorsPlaceTheRectangle) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "100,100,140,120"}, {1, "80,90,120,110"}, {2, "100,80,140,100"}, {3, "60,100,100,120"},
      {4, "60,80,100,100"},   {5, "80,100,120,120"}, {6, "80,80,120,100"},
  };
  for (const auto& [anchor, rect] : cases) {
    engine::PictureSetup s = Shown(100, 100);
    s.anchor = anchor;
    engine::Picture& p = Show(1, s);
    EXPECT_EQ(Draw(p), OnePass("stretch " + std::string(rect) + "," + Cell(p) + ",1")) << anchor;
  }
}

// Positions are interpolated on values biased by +10,000: a fraction goes down to the next
// pixel on both sides of 0, where plain truncation would go toward 0.
TEST_F(PictureDrawTest, PositionsRoundDownThroughTheBias) {
  engine::Picture& p = Show(1, Shown(0, 0));
  engine::PictureMoveArgs move;
  move.frames = 2;
  p.StartMove(-3, 3, move);
  list().UpdateFrame();  // one frame of two left: -1.5 and 1.5
  engine::Picture& q = *list().Find(1);
  EXPECT_EQ(Nth(Draw(q), 2), "stretch -2,1,38,21," + Cell(q) + ",1");
}

TEST_F(PictureDrawTest, TintPassesAndBlends) {
  struct Case {
    const char* what;
    int32_t tint, blend;
    Calls calls;  // with CELL for the cell
  };
  constexpr int32_t kNeutral = 100 * 65536 + 100 * 256 + 100;
  const Case cases[] = {
      {"normal, neutral tint: one pass", kNeutral, 0, {"blend 1,255", "bright 255,255,255", "CELL"}},
      {"additive, black tint", 0, 1, {"blend 2,255", "bright 1,1,1", "CELL"}},
      {"subtractive", kNeutral, 2, {"blend 3,255", "bright 255,255,255", "CELL"}},
      {"multiply, red doubled: a second additive pass", 200 * 65536 + 100 * 256 + 100, 3,
       {"blend 11,255", "bright 255,255,255", "CELL", "bright 254,0,0", "blend 2,255", "CELL"}},
      {"inverted", kNeutral, 4, {"blend 10,255", "bright 255,255,255", "CELL"}},
      {"an index past the table draws normally", kNeutral, 7, {"blend 1,255", "bright 255,255,255", "CELL"}},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    engine::PictureSetup s = Shown(0, 0);
    s.tint = c.tint;
    s.option = c.blend;
    engine::Picture& p = Show(++number, s);
    Calls expected;
    for (const std::string& call : c.calls) expected.push_back(call == "CELL" ? "stretch 0,0,40,20," + Cell(p) + ",1" : call);
    expected.insert(expected.end(), kRestore, kRestore + 2);
    EXPECT_EQ(Draw(p), expected) << c.what;
  }
}

TEST_F(PictureDrawTest, RotationDependsOnTheEditorVersionAndFullTurnsDrawFlat) {
  engine::PictureSetup s = Shown(100, 100);
  s.anchor = 1;
  s.angle = 900;
  s.zoom_x = 200;
  engine::Picture& p = Show(1, s);
  SetEditorVersion(229);
  EXPECT_EQ(Nth(Draw(p), 2), "rotate 100,100,2,1.571," + Cell(p) + ",1");
  SetEditorVersion(230);
  EXPECT_EQ(Nth(Draw(p), 2), "pivot 100,100,20,10,2,1,1.571," + Cell(p) + ",1");
  // The stored rectangle is the unrotated one.
  EXPECT_EQ(p.drawnLeft, 60);
  EXPECT_EQ(p.drawnRight, 140);
  s.angle = 3600;
  engine::Picture& full = Show(2, s);
  EXPECT_EQ(Nth(Draw(full), 2), "stretch 60,90,140,110," + Cell(full) + ",1");
}

// Corners 1 to 4 are the top-left, top-right, bottom-left and bottom-right of the picture; the
// quadrangle the media layer draws goes round the image: top-left, top-right, bottom-right,
// bottom-left.
TEST_F(PictureDrawTest, CornersDrawOnAQuadrangle) {
  engine::Picture& p = ShowOnCorners();
  EXPECT_EQ(Draw(p), OnePass("quad 10,20,50,20,50,60,10,60," + Cell(p) + ",1"));
  EXPECT_EQ(p.drawnCornerX[3], 50);
}

TEST_F(PictureDrawTest, ShapesAndGradients) {
  struct Case {
    const char* name;
    int32_t w, h;
    Calls draws;
  };
  const Case cases[] = {
      {"<SQUARE>", 4, 2, {"box 10,10,14,12,255,255,255,1"}},
      {"<SQUARE>FRAME", 4, 2, {"box 10,10,14,12,255,255,255,0"}},
      {"<LINE>", 4, 2, {"line 10,10,14,12,16777215,1"}},
      {"<CIRCLE>", 4, 2, {"oval 12,11,2,1,16777215,1,1"}},
      {"<TRI-UP>", 4, 2, {"triangle 10,12,14,12,12,10,16777215,1"}},
      // Odd sizes: the middle of 10..15 is 12, of 10..13 is 11.
      {"<TRI-UP>", 5, 3, {"triangle 10,13,15,13,12,10,16777215,1"}},
      {"<TRI-DOWN>", 5, 3, {"triangle 10,10,15,10,12,13,16777215,1"}},
      {"<TRI-LEFT>", 5, 3, {"triangle 15,10,15,13,10,11,16777215,1"}},
      {"<TRI-RIGHT>FRAME", 5, 3, {"triangle 10,10,10,13,15,11,16777215,0"}},
      {"<CIRCLE>FRAME", 5, 3, {"oval 12,11,2,1,16777215,0,1"}},
      {"<GRADY-900-009>", 2, 3,
       {"box 10,10,12,11,255,0,0,1", "box 10,11,12,12,170,0,85,1", "box 10,12,12,13,85,0,170,1",
        "box 10,13,12,13,0,0,255,1"}},
      {"<GRADX-900-009>", 3, 2,
       {"box 10,10,11,12,255,0,0,1", "box 11,10,12,12,170,0,85,1", "box 12,10,13,12,85,0,170,1",
        "box 13,10,13,12,0,0,255,1"}},
      // No steps: one box in the end colour.
      {"<GRADY-900-009>", 3, 0, {"box 10,10,13,10,0,0,255,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::PictureSetup s = Shown(10, 10);
    s.kind = 4;
    s.divisions_x = c.w;
    s.divisions_y = c.h;
    engine::Picture& p = Show(1, s, c.name);
    Calls expected{"blend 1,255", "bright 255,255,255"};
    expected.insert(expected.end(), c.draws.begin(), c.draws.end());
    expected.insert(expected.end(), kRestore, kRestore + 2);
    EXPECT_EQ(Draw(p), expected);
  }
}

// A gradient wider (or higher) than the screen draws only the steps that touch the screen, each
// in the colour its step number gives, then the box in the end colour: its cost is bounded by the
// screen, not by a size a game may take from a variable. Colours worked by hand:
// 255 - 1000 x 255 / 2001 = 128 and 1000 x 255 / 2001 = 127; 1639 gives 47 and 208; over 503
// steps, 7 gives 252 and 3, 486 gives 9 and 246.
TEST_F(PictureDrawTest, AGradientPastTheScreenDrawsOnlyTheStepsOnTheScreen) {
  struct Case {
    const char* name;
    int32_t x, y, w, h;
    size_t boxes;
    const char *first, *last, *end;
  };
  const Case cases[] = {
      {"<GRADX-900-009>", -1000, 10, 2001, 2, 640 + 1, "box 0,10,1,12,128,0,127,1", "box 639,10,640,12,47,0,208,1",
       "box 1001,10,1001,12,0,0,255,1"},
      {"<GRADY-900-009>", 10, -7, 2, 503, 480 + 1, "box 10,0,12,1,252,0,3,1", "box 10,479,12,480,9,0,246,1",
       "box 10,496,12,496,0,0,255,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::PictureSetup s = Shown(c.x, c.y);
    s.kind = 4;
    s.divisions_x = c.w;
    s.divisions_y = c.h;
    engine::Picture& p = Show(1, s, c.name);
    const Calls calls = Draw(p);
    ASSERT_EQ(calls.size(), c.boxes + 4);
    EXPECT_EQ(calls[2], c.first);
    EXPECT_EQ(calls[calls.size() - 4], c.last);
    EXPECT_EQ(calls[calls.size() - 3], c.end);
  }
}

TEST_F(PictureDrawTest, NinePartFramesNeedNineCells) {
  WriteImage("frame.png", 30, 30);
  engine::PictureSetup s = Shown(0, 0);
  s.kind = 4;
  s.divisions_x = 100;
  s.divisions_y = 50;
  engine::Picture& p = Show(1, s, "frame.png");
  const Calls calls = Draw(p);
  EXPECT_EQ(calls.size(), 2u + 9u + 2u);
  EXPECT_EQ(calls[2], "stretch 0,0,10,10," + Cell(p, 0) + ",1");
  EXPECT_EQ(calls[6], "stretchf 10,0,90,10," + Cell(p, 1) + ",1");
  s.option = 0x200;  // repeated edges
  engine::Picture& tiled = Show(2, s, "frame.png");
  // Along the edge the repeat starts at ((100 - 10 - 0) mod 20) / 2.
  EXPECT_EQ(Nth(Draw(tiled), 6), "tile 10,0,90,10,5,0,1,0," + Cell(tiled, 1) + ",1");
  // An image too small for three by three has one cell: it is stretched over the frame.
  WriteImage("tiny.png", 2, 2);
  engine::Picture& tiny = Show(3, s, "tiny.png");
  EXPECT_EQ(Draw(tiny), OnePass("stretch 0,0,100,50," + Cell(tiny) + ",1"));
}

TEST_F(PictureDrawTest, NothingIsDrawnOffScreenPastTheCellsOrWithoutOpacity) {
  engine::PictureSetup s = Shown(641, 0);
  EXPECT_TRUE(Draw(Show(1, s)).empty());
  s.x = -41;
  EXPECT_TRUE(Draw(Show(2, s)).empty());
  s.x = 0, s.y = -31;  // below -10 at the bottom edge
  EXPECT_TRUE(Draw(Show(3, s)).empty());
  s.y = 0;
  s.pattern = 2;  // one cell only: the failed check leaves the pattern
  reports.clear();
  EXPECT_TRUE(Draw(Show(4, s)).empty());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message,
            engine::FillMessage(MessageCatalog::TextUtf8("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                                {"4", "2", "1"}));
  EXPECT_EQ(reports[0].detail, MessageCatalog::TextUtf8("※ディレイが設定されていた場合は、↓の位置とは異なります"));
  s.pattern = 1;
  s.opacity = 0;
  EXPECT_TRUE(Draw(Show(5, s)).empty());
}

TEST_F(PictureDrawTest, AnEraseFadesTheBlendParameter) {
  engine::Picture& p = Show(1, Shown(0, 0));
  p.Erase(30, 0, engine::kPictureKeepTintBit);
  list().UpdateFrame();
  EXPECT_EQ(Draw(*list().Find(1))[0], "blend 1," + std::to_string(255 * 29 / 30));
  for (int i = 0; i < 29; ++i) list().UpdateFrame();
  EXPECT_EQ(list().Find(1), nullptr);
}

TEST_F(PictureDrawTest, AMidPeakFlashOfHalfLengthZeroAddsNothing) {
  engine::Picture& p = Show(1, Shown(0, 0));
  p.ApplyEffect(17, 200, 200, 200, 1);
  EXPECT_EQ(Draw(p), OnePass("stretch 0,0,40,20," + Cell(p) + ",1"));
  p.ApplyEffect(17, 200, 0, 0, 4);
  list().UpdateFrame();
  list().UpdateFrame();  // at its peak: left 2 of half 2
  EXPECT_EQ(Draw(*list().Find(1))[3], "bright 254,0,0");
}

TEST_F(PictureDrawTest, BandsDrawTheirNumberRangesInOrder) {
  for (int32_t n : {-100001, -100000, -99999, -1, 0, 99999, 100000}) Show(n, Shown(0, 0));
  struct Case {
    int32_t band;
    size_t draws;
  };
  for (const Case& c : {Case{-2, 2}, Case{-1, 2}, Case{0, 2}, Case{1, 1}, Case{7, 0}}) {
    graphics.calls.clear();
    list().DrawBand(c.band);
    EXPECT_EQ(std::count_if(graphics.calls.begin(), graphics.calls.end(),
                            [](const std::string& call) { return call.rfind("stretch", 0) == 0; }),
              static_cast<long>(c.draws))
        << c.band;
  }
  // With the mask screen made, each band ends with mask use off.
  engine::GetMaskTransition().maskScreenMade = 1;
  graphics.calls.clear();
  list().DrawBand(1);
  EXPECT_EQ(graphics.calls.back(), "maskuse 0");
}

TEST_F(PictureDrawTest, MapLinkedPicturesFollowTheScrollAndTheMapLoop) {
  engine::MapState& map = engine::CurrentMapState();
  int32_t& scroll = map.scrollX;
  const int32_t kept_scroll = scroll;
  const auto kept_loop = map.loopX;
  map.loopX = 1;
  map.mapData.header.width = 30;  // 30 tiles of 16: 480 pixels, lower bound -80
  engine::GetBasicData().options[0] = 16;
  engine::PictureSetup s = Shown(10, 0);
  s.option = 0x100;
  engine::Picture& p = Show(1, s);
  EXPECT_EQ(Nth(Draw(p), 2), "stretch 10,0,50,20," + Cell(p) + ",1");
  scroll = 4 * 200;  // the left edge lies left of the lower bound: one map width to the right
  EXPECT_EQ(Nth(Draw(p), 2), "stretch 290,0,330,20," + Cell(p) + ",1");
  EXPECT_EQ(p.loopShiftX, 480);
  EXPECT_EQ(p.CurrentValue(0), 290);
  // Two map widths left of the lower bound (10 - 600 + 480 = -110): moved twice.
  scroll = 4 * 600;
  EXPECT_EQ(Nth(Draw(p), 2), "stretch 370,0,410,20," + Cell(p) + ",1");
  EXPECT_EQ(p.loopShiftX, 960);
  scroll = kept_scroll;
  map.loopX = kept_loop;
}

TEST_F(PictureDrawTest, TextPicturesAreLaidOutAndDrawnByTheTextBox) {
  graphics.text_width_per_byte = 10;
  engine::PictureSetup s = Shown(100, 50);
  s.anchor = 1;
  s.zoom_x = 200;
  list().ShowStringPicture({1, 1}, s, "abcd");
  const engine::Picture& shown = *list().Find(1);
  EXPECT_EQ(shown.cellWidth, 44);  // the text box's measure
  EXPECT_EQ(shown.cellHeight, 22);
  EXPECT_EQ(Draw(*list().Find(1)).size(), 4u);  // nothing revealed yet: no character
  list().UpdateFrame();
  engine::Picture& p = *list().Find(1);
  const Calls calls = Draw(p);
  // Centred: the zoomed 88 x 22 text turns about (100, 50), so its box starts at (56, 39).
  EXPECT_EQ(p.textBox.originX, 56);
  EXPECT_EQ(p.textBox.originY, 39);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "scaled 56,39 2.000000,1.000000 a 0,0 100"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "scaled 122,39 2.000000,1.000000 d 0,0 100"), calls.end());
  // The drawn rectangle is the text's: (56, 39)-(144, 61), where the mouse finds the picture,
  // edges included; an offset effect moves it with the text.
  EXPECT_EQ((std::array<double, 4>{p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom}),
            (std::array<double, 4>{56, 39, 144, 61}));
  int32_t& mx = engine::GetInputState().mouse_x;
  int32_t& my = engine::GetInputState().mouse_y;
  struct Case {
    int32_t x, y, inside;
  };
  for (const Case& c : {Case{56, 39, 1}, Case{144, 61, 1}, Case{145, 50, 0}, Case{100, 38, 0}}) {
    mx = c.x, my = c.y;
    EXPECT_EQ(p.CurrentValue(8), c.inside) << c.x << "," << c.y;
  }
  p.ApplyEffect(2, 7, -3, 0, 0);
  Draw(p);
  EXPECT_EQ((std::array<double, 4>{p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom}),
            (std::array<double, 4>{63, 36, 151, 58}));
  EXPECT_EQ(p.textBox.originX, 63);
}

// The edges of the off-screen test: a picture is still drawn with its left edge on the screen's
// width, its right edge on 0, or its bottom edge on -10; one pixel further it is not.
TEST_F(PictureDrawTest, TheOffScreenTestKeepsPicturesOnItsEdges) {
  struct Case {
    const char* what;
    int32_t x, y;
    bool drawn;
  };
  const Case cases[] = {
      {"left edge on the width", 640, 0, true},     {"left edge past the width", 641, 0, false},
      {"right edge on 0", -40, 0, true},            {"right edge left of 0", -41, 0, false},
      {"bottom edge on -10", 0, -30, true},         {"bottom edge above -10", 0, -31, false},
      {"top edge on the height", 0, 480, true},     {"top edge past the height", 0, 481, false},
  };
  int32_t number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::Picture& p = Show(++number, Shown(c.x, c.y));
    EXPECT_EQ(Draw(p).empty(), !c.drawn);
  }
}

// With the mask screen made, a picture drawn through the mask switches mask use on, one drawn
// without it (0, or -1) switches it off, any other value leaves it.
TEST_F(PictureDrawTest, AMaskedPictureSwitchesMaskUseForItsDraw) {
  engine::GetMaskTransition().maskScreenMade = 1;
  struct Case {
    int32_t masked;
    const char* call;
  };
  for (const Case& c : {Case{1, "maskuse 1"}, Case{0, "maskuse 0"}, Case{-1, "maskuse 0"}, Case{2, nullptr}}) {
    SCOPED_TRACE(c.masked);
    engine::Picture& p = Show(1, Shown(0, 0));
    p.maskedDraw = c.masked;
    const Calls calls = Draw(p);
    const auto uses = std::count_if(calls.begin(), calls.end(),
                                    [](const std::string& call) { return call.rfind("maskuse", 0) == 0; });
    EXPECT_EQ(uses, c.call == nullptr ? 0 : 1);
    if (c.call != nullptr) {
      EXPECT_EQ(Nth(calls, 0), c.call);
    }
  }
  engine::GetMaskTransition().maskScreenMade = 0;
}

// A text anchored at its top-left turns about its centre: its box origin moves by half of its
// size less its turned size, (W, H) - (W cos - H sin, W sin + H cos), truncated.
TEST_F(PictureDrawTest, ATopLeftAnchoredTextTurnsAboutItsCentre) {
  graphics.text_width_per_byte = 10;
  engine::PictureSetup s = Shown(100, 50);
  s.angle = 900;
  list().ShowStringPicture({1, 1}, s, "abcd");
  engine::Picture& p = *list().Find(1);
  ASSERT_EQ(p.cellWidth, 44);
  ASSERT_EQ(p.cellHeight, 22);
  Draw(p);
  const double theta = 900 * 3.1415926535 / 1800;
  const double w = 44, h = 22;
  EXPECT_EQ(p.textBox.originX, std::trunc(100 + (w - (w * std::cos(theta) - h * std::sin(theta))) / 2));
  EXPECT_EQ(p.textBox.originY, std::trunc(50 + (h - (w * std::sin(theta) + h * std::cos(theta))) / 2));
  EXPECT_NE(p.textBox.originX, 100);
}

// A picture drawn with nearest-point sampling sets the filter mode for its draw and gives the
// engine's configured mode back after it; other pictures leave the mode alone.
TEST_F(PictureDrawTest, NearestPointSamplingIsSetForItsPictureAndGivenBack) {
  engine::TextDrawSettings& settings = engine::GetTextDrawSettings();
  const int32_t kept = settings.defaultFilterMode;
  settings.defaultFilterMode = 2;
  engine::Picture& p = Show(1, Shown(0, 0));
  const Calls plain = Draw(p);
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(),
                          [](const std::string& call) { return call.rfind("filtermode", 0) == 0; }),
            0);
  p.pointSampling = 1;
  const Calls calls = Draw(p);
  settings.defaultFilterMode = kept;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), "filtermode 0");
  EXPECT_EQ(calls.back(), "filtermode 2");
}

// A tint that runs down from bright red to neutral still brightens while it runs: its start
// channel is above 0, so the additive pass draws with the current channel (254 + (0 - 254) x 5
// / 10 = 127 half way).
TEST_F(PictureDrawTest, ATintMovingDownFromBrightStillDrawsItsSecondPass) {
  engine::PictureSetup s = Shown(0, 0);
  s.tint = 200 * 65536 + 100 * 256 + 100;
  engine::Picture& p = Show(1, s);
  engine::PictureMoveArgs m;
  m.frames = 10;
  m.tint = 100 * 65536 + 100 * 256 + 100;
  p.StartMove(0, 0, m);
  for (int i = 0; i < 5; ++i) list().UpdateFrame();
  engine::Picture& q = *list().Find(1);
  const std::string cell = "stretch 0,0,40,20," + Cell(q) + ",1";
  EXPECT_EQ(Draw(q), (Calls{"blend 1,255", "bright 255,255,255", cell, "bright 127,0,0", "blend 2,255", cell,
                            kRestore[0], kRestore[1]}));
}

// Before editor version 230 a turned picture is drawn with one scale: the x zoom, or the y zoom
// when the x zoom is exactly 100.
TEST_F(PictureDrawTest, AnOldTurnedPictureTakesItsYZoomWhenItsXZoomIs100) {
  SetEditorVersion(229);
  engine::PictureSetup s = Shown(100, 100);
  s.anchor = 1;
  s.angle = 900;
  s.zoom_x = 100;
  s.zoom_y = 150;
  engine::Picture& p = Show(1, s);
  EXPECT_EQ(Nth(Draw(p), 2), "rotate 100,100,1.5,1.571," + Cell(p) + ",1");
  SetEditorVersion(230);
}

// A turned picture stores its unturned anchored rectangle moved by the offset effect only.
TEST_F(PictureDrawTest, ATurnedPictureStoresItsRectangleMovedByTheOffset) {
  engine::PictureSetup s = Shown(100, 100);
  s.anchor = 1;
  s.angle = 900;
  engine::Picture& p = Show(1, s);
  p.ApplyEffect(2, 7, 3, 0, 0);
  Draw(p);
  EXPECT_EQ((std::array<double, 4>{p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom}),
            (std::array<double, 4>{87, 93, 127, 113}));
}

}  // namespace picture_draw_test

namespace picture_draw_test {

// An erase starts a duration of its own (frames left equal to frames), which would put a
// picture back at the start of its last move: while it fades it stands at its targets. Zoomed
// to 200 and turned a quarter over 10 frames, then erased over 20: drawn turned at zoom 200.
TEST_F(PictureDrawTest, AnErasingPictureStandsAtItsTargetZoomAndAngle) {
  engine::PictureSetup s = Shown(100, 100);
  s.anchor = 1;
  engine::Picture& p = Show(1, s);
  engine::PictureMoveArgs move;
  move.frames = 10;
  move.zoom_x = move.zoom_y = 200;
  move.angle = 900;
  p.StartMove(100, 100, move);
  for (int i = 0; i < 10; ++i) list().UpdateFrame();
  engine::Picture& done = *list().Find(1);
  const std::string turned = "pivot 100,100,20,10,2,2,1.571," + Cell(done) + ",1";
  EXPECT_EQ(Nth(Draw(done), 2), turned);
  done.Erase(20, 0, engine::kPictureKeepTintBit);
  EXPECT_EQ(Nth(Draw(done), 2), turned);
}

// A picture on four corners erased part-way through a corner move stands at the move's target
// corners while it fades (the erase runs its own frames, 20 left of 20, which would otherwise put
// it back at the move's start corners).
TEST_F(PictureDrawTest, AnErasingPictureOnCornersStandsAtItsTargetCorners) {
  MoveCornersRightBy100(ShowOnCorners());
  for (int i = 0; i < 4; ++i) list().UpdateFrame();
  engine::Picture& p = *list().Find(1);
  p.Erase(20, 0, engine::kPictureKeepTintBit);
  EXPECT_EQ(Nth(Draw(p), 2), "quad 110,20,150,20,150,60,110,60," + Cell(p) + ",1");
}

// The rotation centre turns with the picture: (10, 20) at 30 degrees (300 tenths, so the angle is
// 300 x 3.1415926535 / 1800 radians) moves the position by trunc(10 cos - 20 sin) = trunc(8.66 - 10)
// = -1 and trunc(10 sin + 20 cos) = trunc(5 + 17.32) = 22: the 40 x 20 picture at (100, 100) turns
// about (119, 132) in place of (120, 110).
TEST_F(PictureDrawTest, TheRotationCentreTurnsWithThePicturesAngle) {
  engine::PictureSetup s = Shown(100, 100);
  s.angle = 300;
  engine::Picture& shown = Show(1, s);
  shown.ApplyEffect(11, 10, 20, 0, 0);
  list().UpdateFrame();
  engine::Picture& p = *list().Find(1);
  EXPECT_EQ(Nth(Draw(p), 2), "pivot 119,132,20,10,1,1,0.524," + Cell(p) + ",1");
}

// On a picture on four corners that is moving, the rotation centre moves the start corners as it
// moves the target ones: half-way through a move of every corner by 100 to the right, with a
// centre of (7, 3), every corner stands 50 + 7 to the right and 3 down.
TEST_F(PictureDrawTest, TheRotationCentreMovesTheStartCornersOfAMovingPicture) {
  MoveCornersRightBy100(ShowOnCorners());
  list().Find(1)->ApplyEffect(11, 7, 3, 0, 0);
  for (int i = 0; i < 5; ++i) list().UpdateFrame();
  engine::Picture& p = *list().Find(1);
  EXPECT_EQ(Nth(Draw(p), 2), "quad 67,23,107,23,107,63,67,63," + Cell(p) + ",1");
}

// The rotation centre, the pulse, the extra zoom and the extra opacity act on the start values
// of a running move as on its targets: half-way through a move from x 100 to 200 and from
// opacity 255 to 55 (155 half-way), each stands at its own value at both ends, so the picture is
// where the shifted, zoomed or faded move is half-way, not half-way to an effect on the target
// alone.
TEST_F(PictureDrawTest, EffectsOnAMovingPictureActOnItsStartToo) {
  struct Case {
    const char* name;
    int32_t kind, a, b, c, frames;
    std::string blend, draw;  // CELL for the cell
  };
  const Case cases[] = {
      // Moved right by 10 at both ends: half-way is 160 (155 with the start left where it was).
      {"rotation centre (10, 0)", 11, 10, 0, 0, 0, "blend 1,155", "stretch 160,100,200,120,CELL,1"},
      // Half period 4, countdown 8 - 5 = 3: k = 3, zoom +15 and +7 at both ends: 46 x 21.
      {"pulse 20 x 10", 7, 20, 10, 0, 4, "blend 1,155", "stretch 150,100,196,121,CELL,1"},
      // Zoom 150 x 50 at both ends: 60 x 10.
      {"extra zoom 150 x 50", 12, 150, 50, 0, 0, "blend 1,155", "stretch 150,100,210,110,CELL,1"},
      // Opacity 200 down to 0: 100 half-way (127 were the start left at 255).
      {"extra opacity -55", 14, -55, 0, 0, 0, "blend 1,100", "stretch 150,100,190,120,CELL,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list().Clear(true);
    Show(1, Shown(100, 100));
    list().UpdateFrame();
    engine::Picture& shown = *list().Find(1);
    engine::PictureMoveArgs move;
    move.frames = 10;
    move.opacity = 55;
    shown.StartMove(200, 100, move);
    shown.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
    for (int i = 0; i < 5; ++i) list().UpdateFrame();
    engine::Picture& q = *list().Find(1);
    ASSERT_EQ(q.moveFramesLeft, 5);
    std::string draw = c.draw;
    draw.replace(draw.find("CELL"), 4, Cell(q));
    const Calls calls = Draw(q);
    EXPECT_EQ(Nth(calls, 0), c.blend);
    EXPECT_EQ(Nth(calls, 2), draw);
  }
}

// A vertically looping map moves a map-linked picture by whole map heights, as a horizontally
// looping one does by widths: 20 tiles of 16 on a 480-pixel screen give the lower bound -80.
TEST_F(PictureDrawTest, AVerticallyLoopingMapMovesAPictureByMapHeights) {
  engine::MapState& map = engine::CurrentMapState();
  const auto kept_loop = map.loopY;
  const int32_t kept_height = map.mapData.header.height;
  map.loopY = 1;
  map.mapData.header.height = 20;
  engine::GetBasicData().options[0] = 16;
  engine::PictureSetup s = Shown(0, 10);
  s.option = 0x100;
  engine::Picture& p = Show(1, s);
  {
    picture_test::ScopedMapScroll scroll(0, 4 * 200);  // 10 - 200 = -190: one map height down
    EXPECT_EQ(Nth(Draw(p), 2), "stretch 0,130,40,150," + Cell(p) + ",1");
    EXPECT_EQ(p.loopShiftY, 320);
    EXPECT_EQ(p.CurrentValue(1), 130);
  }
  {
    picture_test::ScopedMapScroll scroll(0, -4 * 500);  // 10 + 500 = 510, past the height: one up
    EXPECT_EQ(Nth(Draw(p), 2), "stretch 0,190,40,210," + Cell(p) + ",1");
    EXPECT_EQ(p.loopShiftY, -320);
  }
  map.loopY = kept_loop;
  map.mapData.header.height = kept_height;
}

// While a brightened picture is erased, its second, additive pass fades with it: both passes
// draw with the erase's parameter, 255 x 29 / 30 after one of 30 frames.
TEST_F(PictureDrawTest, AnEraseFadesTheSecondPassToo) {
  engine::PictureSetup s = Shown(0, 0);
  s.tint = 200 * 65536 + 100 * 256 + 100;
  engine::Picture& p = Show(1, s);
  p.Erase(30, 0, engine::kPictureKeepTintBit);
  list().UpdateFrame();
  engine::Picture& q = *list().Find(1);
  const std::string cell = "stretch 0,0,40,20," + Cell(q) + ",1";
  const std::string faded = std::to_string(255 * 29 / 30);
  EXPECT_EQ(Draw(q), (Calls{"blend 1," + faded, "bright 255,255,255", cell, "bright 254,0,0", "blend 2," + faded,
                            cell, kRestore[0], kRestore[1]}));
}

// A running pattern animation is drawn at its current pattern, whatever the picture's own
// pattern says (a looping one never writes it), held to the last cell.
TEST_F(PictureDrawTest, APatternAnimationDrawsItsCurrentCell) {
  WriteImage("sheet.png", 40, 10);  // four cells of 10 x 10
  engine::PictureSetup s = Shown(0, 0);
  s.divisions_x = 4;
  engine::Picture& p = Show(1, s, "sheet.png");
  p.ApplyEffect(9, 1, 4, 0, 5);  // patterns 1 to 4, five updates apart, looping
  for (int i = 0; i < 10; ++i) list().UpdateFrame();
  engine::Picture& q = *list().Find(1);
  ASSERT_EQ(q.animCurrent, 3);
  ASSERT_EQ(q.pattern, 1);
  EXPECT_EQ(Nth(Draw(q), 2), "stretch 0,0,10,10," + Cell(q, 2) + ",1");
  // An animation past the cells (1 to 6 of 4) shows the last cell there.
  q.ApplyEffect(9, 6, 6, 0, 5);
  EXPECT_EQ(Nth(Draw(q), 2), "stretch 0,0,10,10," + Cell(q, 3) + ",1");
}

}  // namespace picture_draw_test

namespace picture_draw_test {

// A turned picture is drawn about its centre, but the looping map tests its left edge, as it
// does for an unturned one: 40 x 20 centred on x 10 and turned a quarter has its left edge at
// -10. On a 480-pixel map looping on a 640-pixel screen (lower bound -80), scrolled 85 pixels
// its left edge (-95) is past the bound while its centre (-75) is not: it moves a map width.
// Scrolled -640 its centre (650) is past the screen's width while its left edge (630) is not: it
// stays.
TEST_F(PictureDrawTest, ALoopingMapTestsTheLeftEdgeOfATurnedPicture) {
  engine::MapState& map = engine::CurrentMapState();
  const auto kept_loop = map.loopX;
  const int32_t kept_width = map.mapData.header.width;
  map.loopX = 1;
  map.mapData.header.width = 30;
  engine::GetBasicData().options[0] = 16;
  engine::PictureSetup s = Shown(10, 100);
  s.option = 0x100;
  s.anchor = 1;
  s.angle = 900;
  engine::Picture& p = Show(1, s);
  struct Case {
    int32_t scroll, centre, shift;
  };
  for (const Case& c : {Case{85, 405, 480}, Case{-640, 650, 0}, Case{0, 10, 0}}) {
    SCOPED_TRACE(c.scroll);
    picture_test::ScopedMapScroll scroll(4 * c.scroll, 0);
    EXPECT_EQ(Nth(Draw(p), 2), "pivot " + std::to_string(c.centre) + ",100,20,10,1,1,1.571," + Cell(p) + ",1");
    EXPECT_EQ(p.loopShiftX, c.shift);
    EXPECT_EQ(p.drawnLeft, c.centre - 20);
  }
  map.loopX = kept_loop;
  map.mapData.header.width = kept_width;
}

}  // namespace picture_draw_test

namespace picture_draw_test {

// A 320 x 240 game is shown doubled: every picture is placed in game pixels and handed to the
// media layer in screen pixels, twice as far and twice as large, and the off-screen test is made
// against the game's own width. "CELL" and "CELLn" stand for the picture's cells.
TEST_F(PictureDrawTest, OnADoubledScreenEveryDrawIsInScreenPixels) {
  SetScreen(320, 240);
  engine::ShellGlobals& globals = engine::GetShellGlobals();
  const int32_t kept_scale = globals.window_scale;
  globals.window_scale = 2;
  WriteImage("frame.png", 30, 30);
  struct Case {
    const char* what;
    std::function<engine::Picture&()> show;
    int16_t version;
    Calls draws;  // the calls between the brightness and the restore
  };
  const auto sized = [](int32_t w, int32_t h, int32_t option) {
    engine::PictureSetup s = Shown(10, 10);
    s.kind = 4, s.divisions_x = w, s.divisions_y = h, s.option = option;
    return s;
  };
  const auto turned = [] {
    engine::PictureSetup s = Shown(100, 100);
    s.anchor = 1, s.angle = 900, s.zoom_x = 200;
    return s;
  };
  const std::vector<Case> cases = {
      {"at (10, 10)", [&]() -> engine::Picture& { return Show(1, Shown(10, 10)); }, 230,
       {"stretch 20,20,100,60,CELL,1"}},
      {"its left edge on the game's width", [&]() -> engine::Picture& { return Show(1, Shown(320, 0)); }, 230,
       {"stretch 640,0,720,40,CELL,1"}},
      {"its left edge past the game's width", [&]() -> engine::Picture& { return Show(1, Shown(321, 0)); }, 230, {}},
      {"on four corners",
       [&]() -> engine::Picture& { return ShowOnCorners(); },
       230, {"quad 20,40,100,40,100,120,20,120,CELL,1"}},
      {"turned, one scale", [&]() -> engine::Picture& { return Show(1, turned()); }, 229,
       {"rotate 200,200,4,1.571,CELL,1"}},
      {"turned about a point", [&]() -> engine::Picture& { return Show(1, turned()); }, 230,
       {"pivot 200,200,20,10,4,2,1.571,CELL,1"}},
      // 3 game pixels are 6 screen pixels: three steps two wide, and the end colour at the edge.
      {"a gradient", [&]() -> engine::Picture& { return Show(1, sized(3, 2, 0), "<GRADX-900-009>"); }, 230,
       {"box 20,20,22,24,255,0,0,1", "box 22,20,24,24,170,0,85,1", "box 24,20,26,24,85,0,170,1",
        "box 26,20,26,24,0,0,255,1"}},
      // 7 game pixels from -3 are 14 screen pixels from -6: steps 0 to 2 lie left of the screen and
      // are not drawn; step i of 7 is 255 - trunc(255 i / 7) red and trunc(255 i / 7) blue.
      {"a gradient across the screen's left edge",
       [&]() -> engine::Picture& {
         engine::PictureSetup s = sized(7, 1, 0);
         s.x = -3;
         return Show(1, s, "<GRADX-900-009>");
       },
       230,
       {"box 0,20,2,22,146,0,109,1", "box 2,20,4,22,110,0,145,1", "box 4,20,6,22,73,0,182,1",
        "box 6,20,8,22,37,0,218,1", "box 8,20,8,22,0,0,255,1"}},
      // 10 x 10 cells drawn 20 x 20 at the corners of (20, 20)-(220, 120).
      {"a frame", [&]() -> engine::Picture& { return Show(1, sized(100, 50, 0), "frame.png"); }, 230,
       {"stretch 20,20,40,40,CELL0,1", "stretch 200,20,220,40,CELL2,1", "stretch 20,100,40,120,CELL6,1",
        "stretch 200,100,220,120,CELL8,1", "stretchf 40,20,200,40,CELL1,1", "stretchf 20,40,40,100,CELL3,1",
        "stretchf 200,40,220,100,CELL5,1", "stretchf 40,100,200,120,CELL7,1", "stretchf 40,40,200,100,CELL4,1"}},
      // Repeated at scale 2 from ((220 - 20 - 20) mod 40) / 2 = 10 across, ((120 - 20 - 20) mod 40)
      // / 2 = 0 down.
      {"a frame of repeated edges", [&]() -> engine::Picture& { return Show(1, sized(100, 50, 0x200), "frame.png"); },
       230,
       {"stretch 20,20,40,40,CELL0,1", "stretch 200,20,220,40,CELL2,1", "stretch 20,100,40,120,CELL6,1",
        "stretch 200,100,220,120,CELL8,1", "tile 40,20,200,40,10,0,2,0,CELL1,1", "tile 20,40,40,100,0,0,2,0,CELL3,1",
        "tile 200,40,220,100,0,0,2,0,CELL5,1", "tile 40,100,200,120,10,0,2,0,CELL7,1",
        "tile 40,40,200,100,10,0,2,0,CELL4,1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list().Clear(true);
    SetEditorVersion(c.version);
    engine::Picture& p = c.show();
    Calls expected;
    if (!c.draws.empty()) {
      expected = {"blend 1,255", "bright 255,255,255"};
      for (std::string call : c.draws) {
        const size_t at = call.find("CELL");
        if (at != std::string::npos) {
          const bool numbered = at + 4 < call.size() && call[at + 4] != ',';
          call.replace(at, numbered ? 5 : 4, Cell(p, numbered ? static_cast<size_t>(call[at + 4] - '0') : 0));
        }
        expected.push_back(call);
      }
      expected.insert(expected.end(), kRestore, kRestore + 2);
    }
    EXPECT_EQ(Draw(p), expected);
  }
  // A text picture's box starts at its place in screen pixels.
  list().ShowStringPicture({2, 2}, Shown(100, 50), "abcd");
  list().UpdateFrame();
  engine::Picture& text = *list().Find(2);
  Draw(text);
  EXPECT_EQ(text.textBox.originX, 200);
  EXPECT_EQ(text.textBox.originY, 100);
  SetEditorVersion(230);
  globals.window_scale = kept_scale;
}

}  // namespace picture_draw_test
