// The vertices the older device's shape, turned and quad draws send, on a recording device put
// in place of the started one: where lines end, which pixels the circle and oval walks choose,
// how many vertices go out a call, how rings stay inside the draw area, the windings of
// triangles and quadrangles, the strips of a grid and the corners of turned graphs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/recording_device.h"

namespace d3d9_test {
namespace shape_vertex {

using namespace ZiDiv;
using Point = std::pair<float, float>;

constexpr int kW = 1200, kH = 1000;

class ShapeVertexTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    BuildSineTable();
    OpenWindow(kW, kH);
    ASSERT_EQ(Start(kW, kH), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  }
  void TearDown() override {
    if (real_ != nullptr) GetD3D9ApiState().device = real_;
    DeviceTest::TearDown();
  }
  // From here on the draws reach the recording device.
  void Record() {
    FlushPendingDrawing();
    real_ = GetD3D9ApiState().device;
    GetD3D9ApiState().device = &rec_;
  }
  // The primitives sent since the last call, the batch drawn first.
  std::vector<RecordingDevice::Primitive> Sent() {
    FlushPendingDrawing();
    std::vector<RecordingDevice::Primitive> out = std::move(rec_.primitives);
    rec_.primitives.clear();
    return out;
  }
  static std::vector<Point> Points(const std::vector<RecordingDevice::Primitive>& sent) {
    std::vector<Point> out;
    for (const RecordingDevice::Primitive& p : sent)
      for (size_t i = 0; i + 1 < p.xy.size(); i += 2) out.emplace_back(p.xy[i], p.xy[i + 1]);
    return out;
  }
  // A graph of one colour, its textures made on the real device.
  static int SolidGraph(int width, int height) {
    const int graph = MakeScreenGraph(width, height, 0);
    EXPECT_GE(graph, 0);
    FillGraph(graph, 200, 100, 50, 255);
    return graph;
  }
  // The culling mode of the draw settings (it has no setter of its own: set through a snapshot).
  static void SetCullMode(int mode) {
    DrawSettingsSnapshot snapshot{};
    SaveDrawSettings(&snapshot);
    snapshot.cull_mode = mode;
    RestoreDrawSettings(&snapshot);
  }
  RecordingDevice rec_;
  platform::d3d9::IDirect3DDevice9* real_ = nullptr;
};

TEST_F(ShapeVertexTest, StraightLinesMoveATenthBackAlongThemselves) {
  Record();
  const struct {
    int x1, y1, x2, y2;
    float ex1, ey1, ex2, ey2;
  } cases[] = {
      {0, 5, 10, 5, -0.1f, 5, 9.9f, 5}, {10, 5, 0, 5, 10.1f, 5, 0.1f, 5}, {3, 2, 3, 9, 3, 1.9f, 3, 8.9f},
      {3, 9, 3, 2, 3, 9.1f, 3, 2.1f},   {1, 2, 7, 9, 1, 2, 7, 9},
  };
  const uint32_t white = PackScreenColor(255, 255, 255);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    ASSERT_EQ(DrawLineShape(c.x1, c.y1, c.x2, c.y2, white, 1), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, D3DPT_LINELIST);
    ASSERT_EQ(sent[0].xy.size(), 4u);
    const float want[4] = {c.ex1, c.ey1, c.ex2, c.ey2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sent[0].xy[static_cast<size_t>(i)], want[i], 1e-4f) << i;
  }
  // Equal ends draw nothing; a line after boxes sends the boxes first.
  EXPECT_EQ(Graphics_D3D9_DrawLineSegment(4, 4, 4, 4, white), 0);
  EXPECT_TRUE(Sent().empty());
  DrawFilledBoxShape(0, 0, 10, 10, white);
  DrawFilledBoxShape(20, 0, 30, 10, white);
  DrawLineShape(0, 20, 10, 30, white, 1);
  ASSERT_EQ(rec_.primitives.size(), 1u);
  EXPECT_EQ(rec_.primitives[0].type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(rec_.primitives[0].count, 4u);
  const auto rest = Sent();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1].type, D3DPT_LINELIST);
}

// A shape's colour is each of its channels times the draw brightness's over 255, the quotient
// cut (not rounded), with the draw colour's alpha: 128 x 3 / 255 = 1.5 gives 1, 255 x 7 / 255
// gives 7, 1 x 254 / 255 gives 0, 200 x 200 / 255 = 156.9 gives 156.
TEST_F(ShapeVertexTest, AShapesColourIsScaledByTheBrightnessWithTheQuotientCut) {
  struct Case {
    const char* name;
    int bright[3], colour[3], mode, param;
    uint32_t diffuse;
  };
  const Case cases[] = {
      {"half brightness", {128, 255, 1}, {3, 7, 254}, 0, 255, 0xFF010700u},
      {"full brightness", {255, 255, 255}, {3, 7, 254}, 0, 255, 0xFF0307FEu},
      {"odd values, alpha blend 77", {200, 129, 33}, {200, 1, 255}, 1, 77, 0x4D9C0021u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetBrightnessRGB(c.bright[0], c.bright[1], c.bright[2]), 0);
    ASSERT_EQ(SetBlendModeAndParam(c.mode, c.param), 0);
    FlushPendingDrawing();
    ASSERT_EQ(DrawFilledBoxShape(3, 4, 10, 9, PackScreenColor(c.colour[0], c.colour[1], c.colour[2])), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    const auto* v = reinterpret_cast<const D3D9PlainVertex*>(GetD3D9DrawState().vertices);
    EXPECT_EQ(v[0].diffuse, c.diffuse) << std::hex << v[0].diffuse;
    EXPECT_EQ(v[3].diffuse, c.diffuse) << std::hex << v[3].diffuse;
    FlushPendingDrawing();
  }
  ASSERT_EQ(SetBrightnessRGB(255, 255, 255), 0);
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
}

TEST_F(ShapeVertexTest, CircleWalksChooseTheirPixelsAndRows) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  // Radius 0: the centre four times, as the four axis points.
  ASSERT_EQ(DrawCircleShape(50, 60, 0, white, 0, 1), 0);
  EXPECT_EQ(Points(Sent()), std::vector<Point>(4, Point{50, 60}));
  // Radius 10: 4 axis points and 8 for each step up to x = 7, the diagonal ones twice.
  ASSERT_EQ(DrawCircleShape(100, 100, 10, white, 0, 1), 0);
  const std::vector<Point> ring = Points(Sent());
  EXPECT_EQ(ring.size(), 60u);
  EXPECT_EQ(std::count(ring.begin(), ring.end(), Point{107, 107}), 2);
  for (const Point& p : ring) EXPECT_NEAR(std::hypot(p.first - 100, p.second - 100), 10.0, 0.75);
  // Filled, radius 10 at (16, 16): 21 rows, the middle one from 6 to 26 with the span offsets.
  ASSERT_EQ(DrawCircleShape(16, 16, 10, white, 1, 1), 0);
  const auto rows = Sent();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, D3DPT_LINELIST);
  EXPECT_EQ(rows[0].count, 21u);
  const D3D9BackendState& b = GetD3D9BackendState();
  bool middle = false;
  for (size_t i = 0; i + 3 < rows[0].xy.size(); i += 4)
    if (rows[0].xy[i + 1] == 16.0f) {
      middle = true;
      EXPECT_FLOAT_EQ(rows[0].xy[i], 6 + b.span_start_offset + 0.1f);
      EXPECT_FLOAT_EQ(rows[0].xy[i + 2], 27 + b.span_end_offset + 0.1f);
    }
  EXPECT_TRUE(middle);
  // More than 2,000 points go out 2,000 at a time, as untextured 20-byte vertices (x, y, z,
  // rhw, colour: the format D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 68).
  rec_.Clear();
  ASSERT_EQ(DrawCircleShape(600, 500, 480, white, 0, 1), 0);
  const auto chunks = Sent();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].count, 2000u);
  for (const auto& chunk : chunks) EXPECT_EQ(chunk.stride, 20u);
  EXPECT_NE(std::find(rec_.calls.begin(), rec_.calls.end(), "SetFVF 68"), rec_.calls.end());
  for (const auto& row : rows) EXPECT_EQ(row.stride, 20u);
  // 4 axis points and 8 for each of the 339 steps.
  EXPECT_EQ(chunks[1].count, 4u + 8u * 339u - 2000u);
}

// A filled circle or oval whose row map cannot be had (work buffer 1) logs the failure and
// sends nothing; the outlines need no row map and still go out; with the memory back the fill
// sends its rows (an odd draw-area height of 41: rows 0 to 40).
TEST_F(ShapeVertexTest, AFillWhoseRowMapCannotBeHadLogsTheFailureAndSendsNothing) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  SetDrawAreaRect(0, 0, kW, 41);
  const struct {
    const char* name;
    std::function<int(int fill)> draw;
    size_t rows;  // the fill's rows inside the area
  } cases[] = {
      {"circle", [&](int fill) { return DrawCircleShape(40, 30, 15, white, fill, 1); }, 26},  // rows 15 to 40
      {"oval", [&](int fill) { return DrawOvalShape(40, 30, 9, 5, white, fill, 1); }, 11},  // rows 25 to 35
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseShapeWorkBuffers();
    FailShapeWorkBufferGrowthForTest(1);
    {
      log_folder::LogFolder log;
      EXPECT_EQ(c.draw(1), -1);
      EXPECT_NE(log.Read().find("メモリの確保に失敗しました in G_D3D_DrawCircle"), std::string::npos) << log.Read();
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(c.draw(0), 0);
    EXPECT_FALSE(Sent().empty());
    FailShapeWorkBufferGrowthForTest(-1);
    EXPECT_EQ(c.draw(1), 0);
    const auto rows = Sent();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, D3DPT_LINELIST);
    EXPECT_EQ(rows[0].count, c.rows);
  }
  SetDrawAreaRect(0, 0, kW, kH);
}

TEST_F(ShapeVertexTest, OvalsReachTheirRadiiAndMirrorAboutTheDiagonal) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  const auto points_sent = [&] {
    const std::vector<Point> points = Points(Sent());
    return std::set<Point>(points.begin(), points.end());
  };
  const auto walk = [&](int rx, int ry) {
    EXPECT_EQ(DrawOvalShape(20, 20, rx, ry, white, 0, 1), 0);
    return points_sent();
  };
  const std::set<Point> tall = walk(8, 15), wide = walk(15, 8);
  // A negative radius is the back end's to mirror (the front end draws no oval of a radius of
  // 0 or less, on any path).
  EXPECT_EQ(Graphics_D3D9_DrawEllipse(20, 20, -8, 15, white, 0), 0);
  const std::set<Point> negative = points_sent();
  EXPECT_EQ(DrawOvalShape(20, 20, -8, 15, white, 0, 1), 0);
  EXPECT_TRUE(Sent().empty());
  ASSERT_FALSE(tall.empty());
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (const Point& p : tall) {
    left = std::min(left, p.first);
    right = std::max(right, p.first);
    top = std::min(top, p.second);
    bottom = std::max(bottom, p.second);
  }
  EXPECT_EQ(left, 12);
  EXPECT_EQ(right, 28);
  EXPECT_EQ(top, 5);
  EXPECT_EQ(bottom, 35);
  std::set<Point> transposed;
  for (const Point& p : wide) transposed.insert({p.second, p.first});
  EXPECT_EQ(transposed, tall);
  EXPECT_EQ(negative, tall);
  // Radii of 0 and beyond 32,767 are refused, as are rings thinner than 2.
  const struct {
    const char* name;
    int result;
  } refused[] = {
      {"a zero radius", Graphics_D3D9_DrawEllipse(20, 20, 0, 5, white, 1)},
      {"a huge filled oval", DrawOvalShape(20, 20, 40000, 5, white, 1, 1)},
      {"a huge oval outline", DrawOvalShape(20, 20, 5, 32768, white, 0, 1)},
      {"a huge ring", Graphics_D3D9_DrawThickEllipse(20, 20, 5, 40000, white, 3)},
      {"a ring of thickness 1", Graphics_D3D9_DrawThickCircle(20, 20, 5, white, 1)},
  };
  for (const auto& r : refused) EXPECT_EQ(r.result, -1) << r.name;
  EXPECT_TRUE(Sent().empty());
}

// The oval walk written out step by step for an oval whose vertical radius is the larger (R
// the larger radius, s the smaller, k = R * R / s): n the vertical offset from R down, m the
// horizontal one advanced through the accumulator a. Offsets (x, y) from the centre.
struct OvalModel {
  OvalModel(int64_t R, int64_t s) : d(3 - 2 * R), e(3 - 4 * R), n(R), s(s), k(R * R / s) {}
  void Step() {
    if (d < 0) {
      a += s;
      if (a >= k) a -= k, ++m, pending = true;
      d += 4 * m + 2;
      e += 4 * m;
      return;
    }
    pending = true;
    --n;
    if (e >= 0) {
      d -= 4 * n;
      e += 2 - 4 * n;
      return;
    }
    a += s;
    if (a >= k) ++m, a -= k;
    d += 4 * (m - n) + 2;
    e += 2 + 4 * (m - n);
  }
  // The outline's points: the axis ends, the four of each step that moved, the two last.
  static std::multiset<Point> Outline(int R, int s) {
    std::multiset<Point> out;
    const auto add = [&](int64_t x, int64_t y) { out.insert({static_cast<float>(x), static_cast<float>(y)}); };
    OvalModel w(R, s);
    add(0, -R);
    add(0, R);
    w.Step();
    while (w.n > 0) {
      if (w.pending) {
        for (int sx : {1, -1})
          for (int sy : {1, -1}) add(sx * w.m, sy * w.n);
        w.pending = false;
      }
      w.Step();
    }
    add(-w.m, w.n);
    add(w.m, -w.n);
    return out;
  }
  // The fill's rows: before each step down, the rows -n and n from -m to m; the first run of
  // a row kept.
  static std::map<int, std::pair<int, int>> Fill(int R, int s) {
    std::map<int, std::pair<int, int>> rows;
    OvalModel w(R, s);
    while (w.n >= 0) {
      if (w.d >= 0)
        for (int64_t y : {-w.n, w.n}) rows.emplace(static_cast<int>(y), std::pair<int, int>(-w.m, w.m));
      w.Step();
    }
    return rows;
  }
  int64_t d, e, a = 0, m = 0, n;
  int64_t s, k;
  bool pending = false;
};

// Ovals against the walk written out step by step: outlines point for point (a wide oval's the
// tall one's with x and y exchanged), fills row for row; a wide oval's fill is the tall one's
// mirrored about the diagonal, its middle row and its top and bottom rows included. Odd,
// equal and far apart radii.
TEST_F(ShapeVertexTest, OvalsTakeThePixelsOfTheStepByStepWalk) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  const D3D9BackendState& b = GetD3D9BackendState();
  const int radii[][2] = {{1, 1}, {1, 2}, {2, 1}, {3, 7}, {7, 3}, {8, 15}, {15, 8}, {13, 13}, {40, 9}, {9, 40},
                          {1, 37}, {34, 33}};
  for (const auto& r : radii) {
    const int rx = r[0], ry = r[1];
    SCOPED_TRACE(std::to_string(rx) + " x " + std::to_string(ry));
    const bool wide = rx >= ry;
    const int R = wide ? rx : ry, s = wide ? ry : rx;
    ASSERT_EQ(Graphics_D3D9_DrawEllipse(600, 500, rx, ry, white, 0), 0);
    std::multiset<Point> outline;
    for (const Point& p : Points(Sent())) outline.insert({p.first - 600, p.second - 500});
    std::multiset<Point> want;
    for (const Point& p : OvalModel::Outline(R, s)) want.insert(wide ? Point{p.second, p.first} : p);
    EXPECT_EQ(outline, want);
    ASSERT_EQ(Graphics_D3D9_DrawEllipse(600, 500, rx, ry, white, 1), 0);
    std::set<Point> filled;
    for (const auto& lines : Sent())
      for (size_t i = 0; i + 3 < lines.xy.size(); i += 4) {
        const int y = static_cast<int>(lines.xy[i + 1]) - 500;
        const int left = static_cast<int>(std::lround(lines.xy[i] - b.span_start_offset - 0.1f)) - 600;
        const int right = static_cast<int>(std::lround(lines.xy[i + 2] - b.span_end_offset - 0.1f)) - 1 - 600;
        for (int x = left; x <= right; ++x) filled.insert({static_cast<float>(x), static_cast<float>(y)});
      }
    std::set<Point> rows;
    for (const auto& [y, run] : OvalModel::Fill(R, s))
      for (int x = run.first; x <= run.second; ++x)
        rows.insert(wide ? Point{static_cast<float>(y), static_cast<float>(x)}
                         : Point{static_cast<float>(x), static_cast<float>(y)});
    EXPECT_EQ(filled, rows);
  }
}

TEST_F(ShapeVertexTest, RingRunsStayInsideTheDrawArea) {
  Record();
  SetDrawAreaRect(100, 50, 140, 200);
  const uint32_t white = PackScreenColor(255, 255, 255);
  ASSERT_EQ(DrawCircleShape(90, 120, 30, white, 0, 6), 0);
  ASSERT_EQ(DrawOvalShape(160, 120, 40, 20, white, 0, 5), 0);
  const std::vector<Point> ends = Points(Sent());
  ASSERT_FALSE(ends.empty());
  for (size_t i = 0; i + 1 < ends.size(); i += 2) {
    // Each run lies in the area's columns and rows, and runs left to right.
    EXPECT_GE(ends[i].first, 100);
    EXPECT_LE(ends[i + 1].first, 140);
    EXPECT_LT(ends[i].first, ends[i + 1].first);
    EXPECT_GE(ends[i].second, 50);
    EXPECT_LT(ends[i].second, 200);
  }
}

// Boxes lie on their whole corners as they are, no half-pixel shift: a filled box in any corner
// order, cut at the draw area's edge (nothing at all when wholly outside); an outline as four
// one-pixel bars inside the box (top; right and left from the second row; bottom between
// them), with the corners put in order axis by axis.
TEST_F(ShapeVertexTest, BoxesAndOutlinesLieOnTheirWholeCorners) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  // Six vertices of the bar from (l, t) to (r, b): TL, TR, BL, BR, BL, TR.
  const auto bar = [](float l, float t, float r, float b) {
    return std::vector<float>{l, t, r, t, l, b, r, b, l, b, r, t};
  };
  const auto join = [](std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  ASSERT_EQ(SetDrawAreaRect(0, 0, 30, kH), 0);
  const std::vector<float> outline = join({bar(0, 0, 10, 1), bar(9, 1, 10, 10), bar(0, 1, 1, 10), bar(1, 9, 9, 10)});
  const struct {
    const char* name;
    int x1, y1, x2, y2;
    bool filled;
    std::vector<float> want;  // empty: nothing sent
  } cases[] = {
      {"filled", 5, 10, 10, 20, true, bar(5, 10, 10, 20)},
      {"filled, corners reversed in x", 10, 10, 5, 20, true, bar(5, 10, 10, 20)},
      {"filled, odd size across the right edge", 25, 5, 40, 12, true, bar(25, 5, 30, 12)},
      {"filled, wholly outside", 31, 5, 40, 12, true, {}},
      {"outline", 0, 0, 10, 10, false, outline},
      {"outline, corners reversed in y only", 0, 10, 10, 0, false, outline},
      {"outline, one pixel high: the top bar alone", 3, 4, 8, 5, false, bar(3, 4, 8, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.filled ? Graphics_D3D9_DrawFilledBox(c.x1, c.y1, c.x2, c.y2, white)
                       : Graphics_D3D9_DrawBoxOutline(c.x1, c.y1, c.x2, c.y2, white),
              0);
    const auto sent = Sent();
    if (c.want.empty()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(sent[0].xy, c.want);
  }
  ASSERT_EQ(SetDrawAreaRect(0, 0, kW, kH), 0);
}

// On the device: added twice a pixel would show twice the colour. A filled box covers exactly
// the pixels from its top-left corner up to its bottom-right one, whatever the corner order; an
// outline covers the first and last rows and columns of its box, each pixel once.
TEST_F(ShapeVertexTest, ABoxCoversItsPixelsAndAnOutlineItsEdgesOnce) {
  SetBackgroundColor(0, 0, 0, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  ASSERT_EQ(SetBlendModeAndParam(2, 255), 0);  // added
  const uint32_t grey = PackScreenColor(60, 60, 60);
  ASSERT_EQ(DrawFilledBoxShape(10, 10, 5, 20, grey), 0);
  ASSERT_EQ(DrawBoxOutlineShape(30, 0, 40, 10, grey), 0);
  ASSERT_EQ(DrawBoxOutlineShape(50, 10, 57, 3, grey), 0);  // odd sizes, corners reversed in y
  ASSERT_EQ(SetBlendModeAndParam(0, 255), 0);
  FlushPendingDrawing();
  const auto pixel = [](int x, int y) { return static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y)) & 0xFFFFFFu; };
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool box = x >= 5 && x < 10 && y >= 10 && y < 20;
      const bool outline = x >= 30 && x < 40 && y >= 0 && y < 10 && (x == 30 || x == 39 || y == 0 || y == 9);
      const bool odd = x >= 50 && x < 57 && y >= 3 && y < 10 && (x == 50 || x == 56 || y == 3 || y == 9);
      EXPECT_EQ(pixel(x, y), box || outline || odd ? 0x3C3C3Cu : 0u) << x << "," << y;
    }
}

// Boxes, lines and triangles wait in the batch as untextured 20-byte vertices (x, y, z, rhw,
// colour; D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 68), of which it holds 3,225 at most: a box that would
// make it reach that draws what it holds first (at 3,219 held), one that leaves room does not
// (at 3,218). An image after a box draws the box first (the vertex format changes), and so does
// a box after an image.
TEST_F(ShapeVertexTest, ShapesWaitInTheBatchAsUntexturedVerticesUpToItsCapacity) {
  const int graph = SolidGraph(8, 6);
  const uint32_t white = PackScreenColor(255, 255, 255);
  Record();
  for (const int held : {3218, 3219}) {
    SCOPED_TRACE(held);
    Sent();
    rec_.Clear();
    ASSERT_EQ(DrawFilledBoxShape(0, 0, 10, 10, white), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    D3D9PlainVertex* filler = Graphics_D3D9_ReservePlainBatch(D3DPT_TRIANGLELIST, held - 6);
    ASSERT_NE(filler, nullptr);
    std::memset(static_cast<void*>(filler), 0, sizeof(D3D9PlainVertex) * static_cast<size_t>(held - 6));
    ASSERT_EQ(GetD3D9DrawState().count, held);
    ASSERT_EQ(DrawFilledBoxShape(20, 0, 30, 10, white), 0);
    const bool full = held + 6 >= kD3D9PlainBatchLimit;
    EXPECT_EQ(GetD3D9DrawState().count, full ? 6 : held + 6);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), full ? 2u : 1u);
    EXPECT_EQ(sent[0].count, static_cast<UINT>((full ? held : held + 6) / 3));
    for (const auto& p : sent) EXPECT_EQ(p.stride, 20u);
    EXPECT_NE(std::find(rec_.calls.begin(), rec_.calls.end(), "SetFVF 68"), rec_.calls.end());
  }
  ASSERT_EQ(DrawFilledBoxShape(0, 0, 10, 10, white), 0);
  ASSERT_EQ(DrawGraphAt(20, 20, graph, 0), 0);
  ASSERT_EQ(DrawFilledBoxShape(0, 0, 10, 10, white), 0);
  const auto mixed = Sent();
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].stride, 20u);
  EXPECT_EQ(mixed[1].stride, 28u);
  EXPECT_EQ(mixed[2].stride, 20u);
  DeleteHandle(graph);
}

TEST_F(ShapeVertexTest, TrianglesAndQuadranglesAreWoundForTheirDraw) {
  Record();
  const uint32_t white = PackScreenColor(255, 255, 255);
  // Triangles: culling mode 1 writes a counter-clockwise triangle the other way round.
  const struct {
    int cull;
    int x2, y2, x3, y3;
    std::vector<float> want;
  } triangles[] = {
      {0, 10, 0, 0, 10, {0, 0, 10, 0, 0, 10}},
      {1, 10, 0, 0, 10, {0, 0, 10, 0, 0, 10}},
      {1, 0, 10, 10, 0, {0, 0, 10, 0, 0, 10}},
      {2, 10, 0, 0, 10, {0, 0, 0, 10, 10, 0}},
  };
  for (const auto& t : triangles) {
    SetCullMode(t.cull);
    ASSERT_EQ(Graphics_D3D9_DrawTrianglePrimitive(0, 0, t.x2, t.y2, t.x3, t.y3, white, 1), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].xy, t.want) << "cull " << t.cull;
  }
  SetCullMode(0);
  // Quadrangles: corners on pixel edges, half a pixel back from the pixel centres; outlined as
  // a closed strip; filled as two triangles whatever the corner order.
  const float clockwise[8] = {10, 10, 50, 10, 50, 40, 10, 40};
  const float counter[8] = {10, 10, 10, 40, 50, 40, 50, 10};
  ASSERT_EQ(Graphics_D3D9_DrawQuadShape(clockwise, white, 0), 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, D3DPT_LINESTRIP);
  EXPECT_EQ(sent[0].xy, (std::vector<float>{9.5f, 9.5f, 49.5f, 9.5f, 49.5f, 39.5f, 9.5f, 39.5f, 9.5f, 9.5f}));
  EXPECT_EQ(sent[0].stride, 20u) << "untextured 20-byte vertices";
  const auto triangles_of = [&](const float corners[8]) {
    EXPECT_EQ(Graphics_D3D9_DrawQuadShape(corners, white, 1), 0);
    const auto strip = Sent();
    std::set<std::set<Point>> out;
    if (strip.size() != 1 || strip[0].type != D3DPT_TRIANGLESTRIP || strip[0].xy.size() != 8) return out;
    const std::vector<float>& v = strip[0].xy;
    for (int t = 0; t < 2; ++t)
      out.insert(std::set<Point>{Point{v[t * 2], v[t * 2 + 1]}, Point{v[t * 2 + 2], v[t * 2 + 3]},
                                 Point{v[t * 2 + 4], v[t * 2 + 5]}});
    return out;
  };
  const auto a = triangles_of(clockwise), b = triangles_of(counter);
  EXPECT_EQ(a.size(), 2u);
  // The two triangles cover the quadrangle: together they use all four corners.
  std::set<Point> corners;
  for (const auto& t : a) corners.insert(t.begin(), t.end());
  EXPECT_EQ(corners.size(), 4u);
  EXPECT_EQ(b.size(), 2u);
}

TEST_F(ShapeVertexTest, AGridGoesOutAsOneJoinedStrip) {
  Record();
  D3D9BatchVertex grid[64]{};
  for (int i = 0; i < 64; ++i) grid[i] = D3D9BatchVertex{static_cast<float>(i % 8), static_cast<float>(i / 8), 0, 1,
                                                         0xFFFFFFFFu, 0, 0};
  EXPECT_EQ(Graphics_D3D9_DrawVertexGrid(grid, 1, 8), -1);
  ASSERT_EQ(Graphics_D3D9_DrawVertexGrid(grid, 8, 8), 0);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(rec_.indexed_draws, 1) << "one indexed draw of the grid's 64 vertices";
  EXPECT_EQ(sent[0].type, D3DPT_TRIANGLESTRIP);
  // 7 strips of 16 indices joined by 2 repeats each: 124 vertices, 122 triangles.
  EXPECT_EQ(sent[0].count, 122u);
  // The first strip begins at the lower row: (0, 1), (0, 0), (1, 1), ...
  EXPECT_EQ(std::vector<float>(sent[0].xy.begin(), sent[0].xy.begin() + 6), (std::vector<float>{0, 1, 0, 0, 1, 1}));
}

// A graph onto four corners (top-left, top-right, bottom-left, bottom-right): corners within a
// pixel of a parallelogram make one quad on the corners as given, its texture coordinates a
// sixteenth of a texel in from every edge, wound the other way when both corner products are
// not positive; a pixel's difference or more makes the 8 x 8 grid in one indexed draw. Under a
// blend graph the corners are truncated to whole pixels: a rectangle is the stretched draw with
// the integer flag, any other shape each corner half a pixel back, after the batch was drawn.
TEST_F(ShapeVertexTest, AGraphOnFourCornersIsAQuadAGridOrUnderABlendGraphWholePixels) {
  const int graph = SolidGraph(8, 6), blend = SolidGraph(8, 8);
  const GraphTexturePiece& piece = *GraphTiles(GetGraphData(graph))[0].piece;
  const float du = 0.0625f / static_cast<float>(piece.texture_width),
              dv = 0.0625f / static_cast<float>(piece.texture_height);
  const float u_right = 8.0f / static_cast<float>(piece.texture_width),
              v_bottom = 6.0f / static_cast<float>(piece.texture_height);
  SetDrawFilterMode(0);
  Record();
  const auto batched = [] { return reinterpret_cast<const D3D9BatchVertex*>(GetD3D9DrawState().vertices); };
  struct Case {
    const char* name;
    float corners[8];
    int order[6];  // the corners of the six vertices
  };
  const Case quads[] = {
      {"within a pixel of a parallelogram", {10, 10, 50, 10, 10.5f, 34, 50.9f, 34.5f}, {0, 1, 2, 3, 2, 1}},
      {"the same square given the other way round", {10, 10, 10, 34, 50, 10, 50, 34}, {0, 2, 1, 3, 1, 2}},
  };
  for (const Case& c : quads) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_DrawImageQuad(c.corners, GetGraphData(graph), 0), 0);
    ASSERT_EQ(GetD3D9DrawState().count, 6);
    const float us[4] = {du, u_right - du, du, u_right - du}, vs[4] = {dv, dv, v_bottom - dv, v_bottom - dv};
    for (int i = 0; i < 6; ++i) {
      const int k = c.order[i];
      EXPECT_EQ(batched()[i].x, c.corners[k * 2]) << i;
      EXPECT_EQ(batched()[i].y, c.corners[k * 2 + 1]) << i;
      EXPECT_FLOAT_EQ(batched()[i].u, us[k]) << i;
      EXPECT_FLOAT_EQ(batched()[i].v, vs[k]) << i;
    }
    Sent();
  }
  const float trapezoid[8] = {10, 10, 50, 10, 9, 34, 51, 34};
  rec_.indexed_draws = 0;
  ASSERT_EQ(Graphics_D3D9_DrawImageQuad(trapezoid, GetGraphData(graph), 0), 0);
  EXPECT_EQ(GetD3D9DrawState().count, 0);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(rec_.indexed_draws, 1);
  EXPECT_EQ(sent[0].count, 122u);

  ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
  const uint32_t white = PackScreenColor(255, 255, 255);
  const float slanted[8] = {10.7f, -3.2f, 40.9f, -3.2f, 12.3f, 29.5f, 41.1f, 29.99f};
  ASSERT_EQ(Graphics_D3D9_DrawFilledBox(0, 40, 4, 44, white), 0);
  ASSERT_EQ(Graphics_D3D9_DrawImageQuad(slanted, GetGraphData(graph), 0), 0);
  EXPECT_EQ(GetD3D9DrawState().prepared_flags & 2u, 2u) << "the integer flag";
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u) << "the box went first";
  EXPECT_EQ(sent[1].xy, (std::vector<float>{9.5f, -3.5f, 39.5f, -3.5f, 11.5f, 28.5f, 40.5f, 28.5f, 11.5f, 28.5f,
                                            39.5f, -3.5f}));
  const float rectangle[8] = {10.2f, 5.7f, 40.9f, 5.1f, 10.8f, 29.5f, 40.3f, 29.9f};
  ASSERT_EQ(Graphics_D3D9_DrawImageQuad(rectangle, GetGraphData(graph), 0), 0);
  EXPECT_EQ(GetD3D9DrawState().prepared_flags & 2u, 2u) << "the integer flag";
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].xy, (std::vector<float>{9.5f, 4.5f, 39.5f, 4.5f, 9.5f, 28.5f, 39.5f, 28.5f, 9.5f, 28.5f, 39.5f,
                                            4.5f}));
  ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
}

TEST_F(ShapeVertexTest, TurnedGraphsLandOnTheirCorners) {
  const int even = SolidGraph(8, 6), odd = SolidGraph(7, 5), mixed = SolidGraph(8, 5);
  const int blend = SolidGraph(8, 8);
  Record();
  struct Case {
    const char* name;
    int filter;
    std::function<int()> draw;
    float left, top, right, bottom;  // of the first six vertices' corners
  };
  const Case cases[] = {
      {"8 x 6 at an int centre, nearest", 0,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, even, 0, 0, 0); }, 95.5f, 96.5f, 103.5f, 102.5f},
      {"8 x 6 at an int centre, bilinear", 1,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, even, 0, 0, 0); }, 95.5f, 96.5f, 103.5f, 102.5f},
      {"7 x 5, nearest", 0, [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, odd, 0, 0, 0); }, 96.5f,
       97.5f, 103.5f, 102.5f},
      {"a horizontal turn flag mirrors", 1,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, even, 0, 1, 0); }, 103.5f, 96.5f, 95.5f, 102.5f},
      {"a turn flag of 2 does not", 1, [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, even, 0, 2, 0); },
       95.5f, 96.5f, 103.5f, 102.5f},
      {"8 x 5 (one side even) at scale 1, nearest: the even side's half less a half", 0,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, mixed, 0, 0, 0); }, 96.5f, 97.5f, 104.5f, 102.5f},
      {"8 x 6 at a fractional position, nearest, unturned: the fraction is dropped and nothing snaps", 0,
       [&] { return DrawGraphRotatedTurnF(100.25f, 100.0f, 1.0, 0.0, even, 0, 0, 0); }, 96.0f, 97.0f, 104.0f, 103.0f},
      {"8 x 6 at scale 2, nearest", 0, [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 2.0, 0.0, even, 0, 0, 0); },
       91.5f, 93.5f, 107.5f, 105.5f},
      {"7 x 5 at a scale a billionth above 1, nearest: the rule of scales other than 1", 0,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, 1.000000001, 0.0, odd, 0, 0, 0); }, 96.0f, 97.0f, 103.0f,
       102.0f},
      {"a negative scale turns by half a turn", 1,
       [&] { return DrawGraphRotatedTurnF(100.0f, 100.0f, -1.0, 0.0, even, 0, 0, 0); }, 103.5f, 102.5f, 95.5f, 96.5f},
      {"the fast form places as the bilinear precise one", 0,
       [&] { return DrawGraphRotatedTurnFastF(100.0f, 100.0f, 1.0f, 0.0f, even, 0, 0, 0); }, 95.5f, 96.5f, 103.5f,
       102.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDrawFilterMode(c.filter);
    ASSERT_EQ(c.draw(), 0);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].xy.size(), 12u);
    // Vertices 0 and 3 are the top-left and bottom-right corners.
    EXPECT_FLOAT_EQ(sent[0].xy[0], c.left);
    EXPECT_FLOAT_EQ(sent[0].xy[1], c.top);
    EXPECT_FLOAT_EQ(sent[0].xy[6], c.right);
    EXPECT_FLOAT_EQ(sent[0].xy[7], c.bottom);
  }
  // A quarter turn at a fractional position: corners on whole pixels move back by a half.
  SetDrawFilterMode(0);
  ASSERT_EQ(DrawGraphRotatedTurnF(100.25f, 50.0f, 1.0, 3.14159265358979 / 2, even, 0, 0, 0), 0);
  const auto turned = Sent();
  ASSERT_EQ(turned.size(), 1u);
  for (float v : turned[0].xy) EXPECT_NEAR(std::fabs(v - std::trunc(v)), 0.5f, 1e-3f) << v;
  // Under a blend graph the same corners stay on whole pixels.
  ASSERT_EQ(SetPatternGraphWithParams(blend, 0, 128, 0), 0);
  ASSERT_EQ(DrawGraphRotatedTurnF(100.25f, 50.0f, 1.0, 3.14159265358979 / 2, even, 0, 0, 0), 0);
  const auto blended = Sent();
  ASSERT_EQ(blended.size(), 1u);
  for (float v : blended[0].xy) EXPECT_NEAR(std::fabs(v - std::round(v)), 0.0f, 1e-3f) << v;
  ASSERT_EQ(SetPatternGraphWithParams(-1, 0, 0, 0), 0);
  EXPECT_EQ(DrawGraphRotatedTurnF(100.0f, 100.0f, 0.0, 0.0, even, 0, 0, 0), -1);
}

// At an angle of exactly 0 the fast form takes sine 0 and cosine 1 as they are: with the table's
// cosine entry of angle 0 spoilt for the moment, the corners are still the unturned ones.
TEST_F(ShapeVertexTest, FastTurnAtAngleZeroTakesNoValueFromTheSineTable) {
  const int even = SolidGraph(8, 6);
  Record();
  SetDrawFilterMode(1);
  float* table = const_cast<float*>(GetSineTable());
  const float kept = table[16384];
  table[16384] = 0.5f;
  const int result = DrawGraphRotatedTurnFastF(100.0f, 100.0f, 1.0f, 0.0f, even, 0, 0, 0);
  table[16384] = kept;
  ASSERT_EQ(result, 0);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].xy, (std::vector<float>{95.5f, 96.5f, 103.5f, 96.5f, 95.5f, 102.5f, 103.5f, 102.5f, 95.5f, 102.5f,
                                            103.5f, 96.5f}));
}

}  // namespace shape_vertex
}  // namespace d3d9_test
