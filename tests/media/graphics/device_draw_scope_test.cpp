// What the front end hands a device around its 2D draws and draw targets, on a recording back
// end: the subtraction built from inversions on a device that cannot subtract, the 2D
// transform sent once per draw area, the draw-target binding, and the masked-draw brackets
// and mask textures of the mask screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/device_draw_scope.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/media/graphics/recording_backend.h"

namespace device_draw_scope_test {

using namespace ZiDiv;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// The blend mode, parameter and brightness a device call sees.
std::string State(const char* what) {
  const DrawSettings& s = GetDrawSettings();
  char text[96];
  std::snprintf(text, sizeof text, "%s mode %d param %d brightness %06x", what, s.blend_mode, s.blend_param,
                s.brightness);
  return text;
}

// The rectangles the filled boxes and the masked-draw brackets were given, in order.
std::vector<IntRect>& Rects() {
  static std::vector<IntRect> rects;
  return rects;
}
std::vector<IntRect>& Brackets() {
  static std::vector<IntRect> rects;
  return rects;
}

int Box(int x1, int y1, int x2, int y2, uint32_t) {
  Log().push_back(State("box"));
  Rects().push_back(IntRect{x1, y1, x2, y2});
  return 0;
}
int Image(int, int, float, float, GraphHandleData*, int, int) {
  Log().push_back(State("image"));
  return 0;
}
bool g_record_projection = false;
int Projection() {
  if (g_record_projection) Log().push_back(GetDrawSettings().transform_2d != 0 ? "projection 2d" : "projection 3d");
  return 0;
}
int Targets(int target, int, int, GraphHandleData* graph, GraphHandleData* previous, void*) {
  Log().push_back(std::string("targets ") + (target == kDrawScreenBack ? "back" : "graph") +
                  (graph != nullptr ? " record" : "") + (previous != nullptr ? " previous" : ""));
  return 0;
}
int Flag() {
  Log().push_back("flag");
  return 0;
}
int CreateMask(int w, int h) {
  Log().push_back("create mask " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
int CarryMask(int w, int h) {
  Log().push_back("carry mask " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
int KeepMask() {
  Log().push_back("keep mask");
  return 0;
}
int Begin(const IntRect* r) {
  Log().push_back("begin " + std::to_string(r->right - r->left) + "x" + std::to_string(r->bottom - r->top));
  Brackets().push_back(*r);
  return 0;
}
int End(const IntRect*) {
  Log().push_back("end");
  return 0;
}
int UpdateMask(const IntRect*) {
  Log().push_back("update mask");
  return 0;
}

int Circle(int, int, int r, uint32_t, int) {
  Log().push_back("circle " + std::to_string(r));
  return 0;
}
int ThickCircle(int, int, int r, uint32_t, int t) {
  Log().push_back("ring " + std::to_string(r) + " " + std::to_string(t));
  return 0;
}
int Oval(int, int, int rx, int ry, uint32_t, int) {
  Log().push_back("oval " + std::to_string(rx) + "x" + std::to_string(ry));
  return 0;
}
int QuadShape(const float*, uint32_t, int) {
  Log().push_back("quad");
  return 0;
}

class DeviceDrawScopeTest : public graphics_test::GraphicsTest {
 protected:
  void StartDevice(int native_subtract) {
    table_ = *graphics_test::RecordingBackend();
    table_.draw_filled_box = Box;
    table_.draw_image = Image;
    table_.apply_projection_matrix = Projection;
    table_.set_draw_targets = Targets;
    table_.update_draw_target_flag = Flag;
    table_.create_mask_textures = CreateMask;
    table_.carry_over_mask_textures = CarryMask;
    table_.keep_old_mask_textures = KeepMask;
    table_.begin_masked_draw = Begin;
    table_.end_masked_draw = End;
    table_.update_mask_texture = UpdateMask;
    table_.draw_circle = Circle;
    table_.draw_thick_circle = ThickCircle;
    table_.draw_oval = Oval;
    table_.draw_quad_shape = QuadShape;
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    GetGraphicsSystemState().native_subtract = native_subtract;
    SetDrawTargetScreen(kDrawScreenBack);
    graph_ = MakeScreenGraph(16, 16, 0);
    ASSERT_GT(graph_, 0);
    Log().clear();
  }
  GraphicsBackend table_{};
  int graph_ = -1;
};

TEST_F(DeviceDrawScopeTest, SubtractionIsBuiltFromTwoInversionsOnADeviceThatCannotSubtract) {
  StartDevice(0);
  SetBlendModeAndParam(3, 128);
  SetBrightnessRGB(128, 128, 128);
  Log().clear();
  DrawGraphAt(4, 4, graph_, 0);
  const std::vector<std::string> expected = {
      "box mode 3 param 255 brightness ffffff",
      "image mode 5 param 128 brightness 808080",
      "box mode 3 param 255 brightness ffffff",
  };
  EXPECT_EQ(Log(), expected);
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(s.blend_mode, 3);
  EXPECT_EQ(s.blend_param, 128);
  EXPECT_EQ(s.brightness, 0x808080u);
}

// Each draw is bracketed over the rectangle it affects: its own place and size, clamped into the
// 64 x 48 draw area (a draw wholly outside collapses onto the area's edge), or as it is for the
// quads; on a device that cannot subtract, the two inversions cover the same rectangle.
TEST_F(DeviceDrawScopeTest, EachDrawIsBracketedOverTheRectangleItAffects) {
  StartDevice(0);
  ASSERT_EQ(MakeMaskScreen(), 0);
  struct Case {
    const char* name;
    void (*draw)(int graph);
    IntRect rect;
  };
  const Case cases[] = {
      {"graph at a point", [](int g) { DrawGraphAt(4, 6, g, 0); }, {4, 6, 20, 22}},
      {"graph at a fractional point", [](int g) { DrawGraphAtF(4.9f, 6.2f, g, 0); }, {4, 6, 20, 22}},
      {"graph reaching past the area", [](int g) { DrawGraphAt(55, 39, g, 0); }, {55, 39, 64, 48}},
      {"graph wholly outside", [](int g) { DrawGraphAt(70, 50, g, 0); }, {64, 48, 64, 48}},
      {"graph stretched between reversed corners", [](int g) { DrawGraphStretched(31, 21, 9, 5, g, 0); }, {9, 5, 31, 21}},
      {"graph on a quad, not clamped",
       [](int g) { DrawGraphOnQuadF(-3.5f, 2.0f, 70.9f, 2.0f, 70.9f, 50.2f, -3.5f, 50.2f, g, 0); },
       {-3, 2, 70, 50}},
      // A turned graph's box: its corners about the truncated centre (30, 20), -16 and +16 at
      // zoom 2, widened by 5 on each side, clamped.
      {"graph turned", [](int g) { DrawGraphRotatedTurnF(30.7f, 20.2f, 2.0, 0.0, g, 0, 0, 0); }, {9, 0, 51, 41}},
      {"graph turned, table form", [](int g) { DrawGraphRotatedTurnFastF(30.7f, 20.2f, 2.0f, 0.0f, g, 0, 0, 0); },
       {9, 0, 51, 41}},
      // A quad batch's box: the truncated corners of every quad, one wider on each side, not
      // clamped.
      {"quad batch of two quads, not clamped",
       [](int g) {
         const QuadBatchVertex v[8] = {{-2.5f, 3.7f, 0, 0},  {10.2f, 3.7f, 1, 0}, {-2.5f, 9.9f, 0, 1},
                                       {10.2f, 9.9f, 1, 1},  {40.0f, 30.0f, 0, 0}, {70.9f, 30.0f, 1, 0},
                                       {40.0f, 50.9f, 0, 1}, {70.9f, 50.9f, 1, 1}};
         const QuadBatch batch{2, v, g, 0};
         DrawGraphQuadBatch(&batch);
       },
       {-3, 2, 71, 51}},
      {"box outline", [](int) { DrawBoxOutlineShape(2, 3, 9, 11, PackScreenColor(1, 2, 3)); }, {2, 3, 9, 11}},
      {"line", [](int) { DrawLineShape(20, 5, 10, 10, PackScreenColor(1, 2, 3), 1); }, {9, 4, 22, 12}},
      {"circle", [](int) { DrawCircleShape(20, 20, 5, PackScreenColor(1, 2, 3), 1, 1); }, {14, 14, 26, 26}},
      {"triangle above and left of the area", [](int) { DrawTriangleShape(-5, -6, -1, -2, -3, -9, PackScreenColor(1, 2, 3), 1); },
       {0, 0, 0, 0}},
  };
  SetBlendModeAndParam(3, 200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rects().clear();
    Brackets().clear();
    c.draw(graph_);
    // The two inversions over the rectangle; the bracket over the part of it in the mask
    // screen (none for an empty one).
    ASSERT_EQ(Rects().size(), 2u);
    for (const IntRect& r : Rects()) {
      EXPECT_EQ(r.left, c.rect.left);
      EXPECT_EQ(r.top, c.rect.top);
      EXPECT_EQ(r.right, c.rect.right);
      EXPECT_EQ(r.bottom, c.rect.bottom);
    }
    const IntRect in{std::clamp(c.rect.left, 0, 64), std::clamp(c.rect.top, 0, 48), std::clamp(c.rect.right, 0, 64),
                     std::clamp(c.rect.bottom, 0, 48)};
    const bool empty = in.right == in.left || in.bottom == in.top;
    ASSERT_EQ(Brackets().size(), empty ? 0u : 1u);
    if (!empty) {
      EXPECT_EQ(Brackets()[0].left, in.left);
      EXPECT_EQ(Brackets()[0].top, in.top);
      EXPECT_EQ(Brackets()[0].right, in.right);
      EXPECT_EQ(Brackets()[0].bottom, in.bottom);
    }
  }
  SetBlendModeAndParam(0, 0);
  ReleaseMaskScreen();
}

// Circles and ovals without a drawable size reach no device (a radius of 0 does); a thick line is
// a filled quad in the 2D transform, without the masked-draw bracket.
TEST_F(DeviceDrawScopeTest, ShapesOfNoSizeReachNoDeviceAndThickLinesTakeTheTwoDTransform) {
  StartDevice(1);
  g_record_projection = true;
  DrawCircleShape(10, 10, -1, 0, 1, 1);
  DrawCircleShape(10, 10, -2, 0, 1, 3);
  DrawOvalShape(10, 10, 0, 5, 0, 1, 1);
  DrawOvalShape(10, 10, 5, -1, 0, 1, 2);
  EXPECT_TRUE(Log().empty());
  DrawCircleShape(10, 10, 0, 0, 1, 1);
  DrawCircleShape(10, 10, 4, 0, 1, 2);
  DrawOvalShape(10, 10, 3, 2, 0, 1, 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"projection 2d", "circle 0", "ring 4 2", "oval 3x2"}));
  Log().clear();
  // A draw of the 3D kind left the 2D transform; the thick line goes back into it first.
  Leave2DDrawTransform();
  Log().clear();
  ASSERT_EQ(MakeMaskScreen(), 0);
  Log().clear();
  DrawThickLineShape(1, 1, 20, 9, 0, 4);
  EXPECT_EQ(Log(), (std::vector<std::string>{"projection 2d", "quad"}));
  g_record_projection = false;
}

TEST_F(DeviceDrawScopeTest, ADeviceThatSubtractsDrawsModeThreeItself) {
  StartDevice(1);
  SetBlendModeAndParam(3, 200);
  Log().clear();
  DrawGraphAt(4, 4, graph_, 0);
  DrawFilledBoxShape(0, 0, 8, 8, PackScreenColor(1, 2, 3));
  const std::vector<std::string> expected = {"image mode 3 param 200 brightness ffffff",
                                             "box mode 3 param 200 brightness ffffff"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, TheTwoDTransformIsSentOnceUntilTheDrawAreaOrTheProjectionChanges) {
  StartDevice(1);
  g_record_projection = true;
  DrawGraphAt(0, 0, graph_, 0);
  DrawGraphAt(1, 1, graph_, 0);
  SetDrawAreaRect(0, 0, 32, 32);
  DrawGraphAt(2, 2, graph_, 0);
  MatrixD projection{};
  for (int i = 0; i < 4; ++i) projection.m[i * 5] = 1.0;
  SetProjectionMatrixD(&projection);
  DrawGraphAt(3, 3, graph_, 0);
  Leave2DDrawTransform();
  g_record_projection = false;
  // A new projection goes to the device at once (leaving the 2D transform), and the next 2D draw
  // sends its transform again.
  const std::vector<std::string> expected = {
      "projection 2d", "image mode 0 param 0 brightness ffffff", "image mode 0 param 0 brightness ffffff",
      "projection 2d", "image mode 0 param 0 brightness ffffff", "projection 3d", "projection 2d",
      "image mode 0 param 0 brightness ffffff", "projection 3d"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, AChangeOfDrawTargetHandsTheGraphRecordsToTheDevice) {
  StartDevice(1);
  ASSERT_EQ(SetDrawTargetScreen(graph_), 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  const std::vector<std::string> expected = {"flag", "targets graph record", "flag", "targets back previous"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, MaskedDrawsAreBracketedOnceAndTheMaskTexturesFollowTheBuffer) {
  StartDevice(1);
  ASSERT_EQ(MakeMaskScreen(), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"create mask 64x48"});
  Log().clear();
  const IntRect outer{0, 0, 64, 48};
  BeginMaskedDraw(&outer);
  DrawGraphAt(0, 0, graph_, 0);
  DrawFilledBoxShape(0, 0, 8, 8, PackScreenColor(1, 2, 3));
  EndMaskedDraw(&outer);
  DrawGraphAt(0, 0, graph_, 0);
  const std::vector<std::string> bracketed = {
      "begin 64x48", "image mode 0 param 0 brightness ffffff", "box mode 0 param 0 brightness ffffff", "end",
      "begin 16x16", "image mode 0 param 0 brightness ffffff", "end"};
  EXPECT_EQ(Log(), bracketed);
  // A larger draw target grows the mask: the old textures kept, new ones made, the old
  // content carried over.
  const int large = MakeScreenGraph(80, 60, 0);
  ASSERT_GT(large, 0);
  Log().clear();
  ASSERT_EQ(SetDrawTargetScreen(large), 0);
  ASSERT_GE(Log().size(), 3u);
  EXPECT_EQ(Log()[0], "keep mask");
  EXPECT_EQ(Log()[1], "create mask 80x60");
  EXPECT_EQ(Log()[2], "carry mask 64x48");
  ReleaseMaskScreen();
  Log().clear();
  DrawGraphAt(0, 0, graph_, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"image mode 0 param 0 brightness ffffff"});
}

}  // namespace device_draw_scope_test
