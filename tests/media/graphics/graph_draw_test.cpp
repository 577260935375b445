// Graph draws, shapes and draw-target access through the public functions, on 16- and 32-bit
// screens and on drawable graphs, checked pixel by pixel against plain models or, where the
// formula is the blit's, against the kernels called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/core/handle.h"
#include "media/core/memory.h"
#include "media/core/memory_arith.h"
#include "media/core/vector_math.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shader_select.h"
#include "media/graphics/shape_draw.h"
#include "tests/media/core/log_folder.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "media/soft/mem_img_rotated.h"
#include "media/soft/mem_img_triangle.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace ZiDiv;
using graphics_test::GraphicsTest;

// The pixel at (x, y) of an image as an unsigned value of its pixel size (2 or 4 bytes).
uint32_t Pixel(const MEMIMG* image, int x, int y) {
  const int size = MemImgPixelSize(image);
  const uint8_t* p = image->pixels + static_cast<ptrdiff_t>(y) * image->base->pitch +
                     static_cast<ptrdiff_t>(x) * size;
  uint32_t v = 0;
  std::memcpy(&v, p, size == 2 ? 2 : 4);
  return v;
}

// A copy of an image's pixels in a new image of the same kind.
struct Copy {
  MEMIMG image{};
  explicit Copy(const MEMIMG* from) {
    CreateMemImg(&image, from->width, from->height, -1, 0, from->base->format, 0,
                 from->base->use_alpha);
    for (int y = 0; y < from->height; ++y)
      std::memcpy(image.pixels + static_cast<ptrdiff_t>(y) * image.base->pitch,
                  from->pixels + static_cast<ptrdiff_t>(y) * from->base->pitch,
                  static_cast<size_t>(from->width) * MemImgPixelSize(from));
  }
  ~Copy() { ReleaseMemImg(&image); }
};

void ExpectSame(const MEMIMG* got, const MEMIMG* want) {
  ASSERT_EQ(got->width, want->width);
  int wrong = 0;
  for (int y = 0; y < got->height; ++y)
    for (int x = 0; x < got->width; ++x)
      if (Pixel(got, x, y) != Pixel(want, x, y) && ++wrong <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << Pixel(got, x, y)
                      << " want " << Pixel(want, x, y);
  EXPECT_EQ(wrong, 0);
}

int LoadPicture(int width, int height, uint32_t seed, bool opaque) {
  graphics_test::Rgba p = graphics_test::MakePattern(width, height, seed);
  if (opaque)
    for (size_t i = 3; i < p.bytes.size(); i += 4) p.bytes[i] = 255;
  const std::string png = graphics_test::EncodePng(p);
  return MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
}

const MEMIMG* GraphImage(int graph) { return &GetGraphData(graph)->mem_img; }

// Where a scene is drawn: the screen or a drawable graph, at 16 or 32 bits.
struct Target {
  int bits;
  bool graph;
};
std::string TargetName(const testing::TestParamInfo<Target>& info) {
  return std::to_string(info.param.bits) + (info.param.graph ? "_bit_graph" : "_bit_screen");
}

class DrawScene : public GraphicsTest, public testing::WithParamInterface<Target> {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    graphics_test::StartOptions o;
    o.bits = GetParam().bits;
    o.width = 64;
    o.height = 48;
    Start(o);
    if (GetParam().graph) {
      target_graph_ = MakeScreenGraph(64, 48, 0);
      ASSERT_GT(target_graph_, 0);
      ASSERT_EQ(SetDrawTargetScreen(target_graph_), 0);
    } else {
      ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    }
    SetBackgroundColor(20, 40, 60, 255);
    ClearDrawTarget();
  }
  MEMIMG* Target() { return GetSoftwareDrawTarget(); }
  int target_graph_ = -1;
};

TEST_P(DrawScene, GraphDrawsMatchTheKernels) {
  const int opaque = LoadPicture(20, 14, 3, true);
  const int alpha = LoadPicture(17, 11, 5, false);
  ASSERT_GT(opaque, 0);
  ASSERT_GT(alpha, 0);
  struct Case {
    int mode, param;
  };
  for (const Case c : {Case{0, 255}, Case{1, 128}, Case{2, 200}, Case{3, 90}}) {
    SCOPED_TRACE(c.mode);
    SetBlendModeAndParam(c.mode, c.param);
    SetDrawAreaRect(3, 2, 60, 45);
    Copy want(Target());
    // Half outside the area, at a point, from floats, stretched and mirrored.
    EXPECT_EQ(DrawGraphAt(-5, 30, opaque, 1), 0);
    MemImgDraw(&want.image, GraphImage(opaque), -5, 30, 1, nullptr);
    EXPECT_EQ(DrawGraphAtF(10.9f, -0.5f, alpha, 1), 0);
    MemImgDraw(&want.image, GraphImage(alpha), 10, 0, 1, nullptr);
    EXPECT_EQ(DrawGraphStretched(30, 5, 55, 40, alpha, 1), 0);
    IntRect r{30, 5, 55, 40};
    MemImgDrawScaled(&want.image, GraphImage(alpha), &r, 1, nullptr);
    EXPECT_EQ(DrawGraphAtTurned(40, 20, opaque, 0, 1, 0), 0);
    r = IntRect{60, 20, 40, 34};
    MemImgDrawScaled(&want.image, GraphImage(opaque), &r, 0, nullptr);
    EXPECT_EQ(DrawGraphOnQuadF(5, 5, 30, 8, 28, 30, 2, 26, opaque, 0), 0);
    const TriangleVertex a[3] = {{5, 5, 0, 0}, {30, 8, 20, 0}, {2, 26, 0, 14}};
    const TriangleVertex b[3] = {{30, 8, 20, 0}, {2, 26, 0, 14}, {28, 30, 20, 14}};
    // The two halves of the quad are one shape: their shared diagonal is blended once.
    MemImgTriangleShape quad;
    quad.Draw(&want.image, GraphImage(opaque), a, 0, nullptr, 0);
    quad.Draw(&want.image, GraphImage(opaque), b, 0, nullptr, 0);
    ExpectSame(Target(), &want.image);
  }
}

TEST_P(DrawScene, MirroredSubRectanglesAndTilesFollowThePlainModel) {
  const int g = LoadPicture(32, 32, 9, true);
  Copy before(Target());
  // Each source pixel as the blit leaves it over the cleared target (the picture keeps an
  // alpha plane, so even opaque pixels go through the blend).
  MEMIMG drawn{};
  ASSERT_EQ(CreateMemImg(&drawn, 32, 32, -1, 0, Target()->base->format, 0, 0), 0);
  FillMemImgRect(&drawn, nullptr, Pixel(&before.image, 0, 0));
  const IntRect whole{0, 0, 32, 32};
  SetMemImgDrawArea(&whole);
  MemImgDraw(&drawn, GraphImage(g), 0, 0, 0, nullptr);
  SetDrawAreaRect(0, 0, 64, 48);
  const MEMIMG* src = &drawn;
  // A source rectangle partly outside the graph: only the part inside is drawn.
  EXPECT_EQ(DrawGraphSubRect(4, 6, 24, 20, 16, 16, g, 0, 0, 0), 0);
  EXPECT_EQ(DrawGraphSubRect(40, 6, 0, 0, 0, 5, g, 0, 0, 0), -1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const int sx = x - 4 + 24, sy = y - 6 + 20;
      const bool in = x >= 4 && x < 20 && y >= 6 && y < 22 && sx < 32 && sy < 32;
      ASSERT_EQ(Pixel(Target(), x, y), in ? Pixel(src, sx, sy) : Pixel(&before.image, x, y))
          << x << "," << y;
    }
  EXPECT_EQ(GetDrawSettings().draw_area.right, 64);
  // Mirrored both ways at the same spot.
  ClearDrawTarget();
  EXPECT_EQ(DrawGraphAtTurned(10, 8, g, 0, 1, 1), 0);
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(Pixel(Target(), 10 + 31 - i, 8 + 31 - j), Pixel(src, i, j));
  // Tiles over a 50 x 40 rectangle: 5 x 5 tiles centred on it. An offset of whole graphs
  // more or less is the same offset: the tiling stays over the rectangle.
  for (const auto& [ox, oy] : {std::pair{3, -2}, std::pair{3 + 32 * 5, -2 - 32 * 3}, std::pair{-29 - 32 * 9, 30}}) {
    SCOPED_TRACE(std::to_string(ox) + "," + std::to_string(oy));
    ClearDrawTarget();
    EXPECT_EQ(DrawGraphTiledInRect(60, 45, 10, 5, ox, oy, 1.0, 0.0, g, 0), 0);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = x >= 10 && x < 60 && y >= 5 && y < 45;
        if (!in) {
          ASSERT_EQ(Pixel(Target(), x, y), Pixel(&before.image, x, y));
          continue;
        }
        // Start corner: centre (35, 25) - offset - 80.
        const int u = ((x - (35 - ox - 80)) % 32 + 32) % 32;
        const int v = ((y - (25 - oy - 80)) % 32 + 32) % 32;
        ASSERT_EQ(Pixel(Target(), x, y), Pixel(src, u, v)) << x << "," << y;
      }
  }
  EXPECT_EQ(GetDrawSettings().draw_area.right, 64);
  ReleaseMemImg(&drawn);
}

// The new entries draw the same picture as the entries they stand for: a sub-rectangle at a
// float position as the integer draw at the whole position, a quad batch as one quad draw per
// quad.
TEST_P(DrawScene, SubRectanglesAtFloatsAndQuadBatchesMatchTheirPlainForms) {
  const int g = LoadPicture(24, 20, 7, false);
  ASSERT_GT(g, 0);
  struct Sub {
    float x, y;
    int sx, sy, w, h, turn_x, turn_y;
  };
  for (const Sub c : {Sub{10.0f, 8.0f, 3, 2, 12, 9, 0, 0}, Sub{-4.7f, 30.9f, 0, 5, 24, 15, 0, 0},
                      Sub{20.5f, 4.25f, 6, 6, 10, 10, 1, 0}, Sub{30.0f, 20.0f, 4, 1, 8, 17, 0, 1},
                      Sub{5.99f, 12.0f, 2, 3, 20, 14, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " turn " + std::to_string(c.turn_x) +
                 std::to_string(c.turn_y));
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphSubRect(static_cast<int>(c.x), static_cast<int>(c.y), c.sx, c.sy, c.w, c.h, g, 1,
                               c.turn_x, c.turn_y), 0);
    Copy want(Target());
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphSubRectAtF(c.x, c.y, c.sx, c.sy, c.w, c.h, g, 1, c.turn_x, c.turn_y), 0);
    ExpectSame(Target(), &want.image);
  }
  EXPECT_EQ(DrawGraphSubRectAtF(1, 1, 0, 0, 0, 4, g, 1, 0, 0), -1);
  EXPECT_EQ(DrawGraphSubRectAtF(1, 1, 0, 0, 4, 4, 999, 1, 0, 0), -1);
  EXPECT_EQ(GetGraphHandleCount(), target_graph_ > 0 ? 2 : 1) << "the part drawn is deleted again";

  // Two quads over the whole graph, one of them mirrored through its texture coordinates.
  struct Quad {
    float x[4], y[4];  // top-left, top-right, bottom-left, bottom-right
  };
  const Quad quads[2] = {{{2.5f, 30.0f, 4.0f, 28.2f}, {3.0f, 6.0f, 25.0f, 29.9f}},
                         {{35.0f, 60.0f, 33.0f, 62.0f}, {20.0f, 18.0f, 44.0f, 47.0f}}};
  std::vector<QuadBatchVertex> vertices;
  for (const Quad& q : quads)
    for (int k = 0; k < 4; ++k) vertices.push_back({q.x[k], q.y[k], k % 2 == 0 ? 0.0f : 1.0f, k < 2 ? 0.0f : 1.0f});
  ClearDrawTarget();
  for (const Quad& q : quads)
    ASSERT_EQ(DrawGraphOnQuadF(q.x[0], q.y[0], q.x[1], q.y[1], q.x[3], q.y[3], q.x[2], q.y[2], g, 1), 0);
  Copy want(Target());
  ClearDrawTarget();
  const QuadBatch batch{2, vertices.data(), g, 1};
  ASSERT_EQ(DrawGraphQuadBatch(&batch), 0);
  ExpectSame(Target(), &want.image);
  const QuadBatch none{0, nullptr, g, 1}, bad{1, vertices.data(), 999, 1};
  EXPECT_EQ(DrawGraphQuadBatch(&none), 0);
  EXPECT_EQ(DrawGraphQuadBatch(&bad), -1);
}

TEST_P(DrawScene, ShapesFollowTheirPixelFormulas) {
  const uint32_t c = PackScreenColor(250, 10, 130);
  const uint32_t c16 = GetParam().bits == 16 ? c & 0xFFFFu : c;
  Copy before(Target());
  const auto expect = [&](const char* what, auto inside) {
    SCOPED_TRACE(what);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t want = inside(x, y) ? c16 : Pixel(&before.image, x, y);
        if (Pixel(Target(), x, y) != want && ++wrong < 4) ADD_FAILURE() << x << "," << y;
      }
    ClearDrawTarget();
  };
  EXPECT_EQ(DrawBoxShape(5, 6, 20, 9, c, 1), 0);
  expect("box", [](int x, int y) { return x >= 5 && x < 20 && y >= 6 && y < 9; });
  EXPECT_EQ(DrawBoxShape(10, 10, 20, 15, c, 0), 0);
  expect("outline", [](int x, int y) {
    return x >= 10 && x <= 19 && y >= 10 && y <= 14 && (x == 10 || x == 19 || y == 10 || y == 14);
  });
  // A triangle outline is its three edges: the horizontal and the upright one (each line
  // without its end, the next edge starting there) and the diagonal; the inside stays.
  EXPECT_EQ(DrawTriangleShape(10, 10, 20, 10, 10, 20, c, 0), 0);
  for (int i = 10; i <= 20; ++i) {
    EXPECT_EQ(Pixel(Target(), i, 10), c16) << "top edge " << i;
    EXPECT_EQ(Pixel(Target(), 10, i), c16) << "left edge " << i;
  }
  EXPECT_EQ(Pixel(Target(), 13, 13), Pixel(&before.image, 13, 13));
  ClearDrawTarget();
  EXPECT_EQ(DrawLineShape(2, 3, 10, 3, c, 1), 0);
  expect("line without its end", [](int x, int y) { return y == 3 && x >= 2 && x <= 9; });
  EXPECT_EQ(DrawLineShape(10, 10, 10, 40, c, 3), 0);
  expect("thick line", [](int x, int y) { return x >= 9 && x < 12 && y >= 10 && y < 40; });
  // Ring of radius 10 and thickness 3 about (32, 24): outer radius 11, inner 9. Row cy has
  // two segments; the inner outline's top and bottom rows (cy +- 9) are drawn whole.
  EXPECT_EQ(DrawCircleShape(32, 24, 10, c, 0, 3), 0);
  struct Row {
    int dy;
    std::vector<int> drawn;  // dx values
  };
  const auto span = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  };
  std::vector<int> middle = span(-11, -9);
  for (int i : span(9, 11)) middle.push_back(i);
  for (const Row& row : {Row{0, middle}, Row{11, span(-3, 3)}, Row{-11, span(-3, 3)},
                         Row{9, span(-6, 6)}, Row{-9, span(-6, 6)}}) {
    for (int dx = -14; dx <= 14; ++dx) {
      const bool in = std::find(row.drawn.begin(), row.drawn.end(), dx) != row.drawn.end();
      EXPECT_EQ(Pixel(Target(), 32 + dx, 24 + row.dy),
                in ? c16 : Pixel(&before.image, 32 + dx, 24 + row.dy))
          << "row " << row.dy << " dx " << dx;
    }
  }
  ClearDrawTarget();
  // A ring of no width, a negative radius, an oval of radius 0 and a ring far off the screen
  // (whose columns would wrap in 16 bits) draw nothing.
  EXPECT_EQ(DrawCircleShape(32, 24, 10, c, 0, 0), 0);
  EXPECT_EQ(DrawCircleShape(32, 24, 10, c, 1, -2), 0);
  EXPECT_EQ(DrawCircleShape(32, 24, -1, c, 1, 1), 0);
  EXPECT_EQ(DrawOvalShape(32, 24, 0, 5, c, 1, 1), 0);
  EXPECT_EQ(DrawCircleShape(-70000, 24, 69000, c, 0, 3), 0);
  EXPECT_EQ(DrawCircleShape(32 + 70000, 24, 69900, c, 0, 3), 0);
  expect("nothing", [](int, int) { return false; });
}

INSTANTIATE_TEST_SUITE_P(Targets, DrawScene,
                         testing::Values(Target{16, false}, Target{32, false}, Target{16, true},
                                         Target{32, true}),
                         TargetName);

}  // namespace

namespace {

class DrawTargetTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    graphics_test::StartOptions o;
    o.width = 640;
    o.height = 480;
    Start(o);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  }
};

TEST_F(DrawTargetTest, DrawAreaIsOrderedAndClampedIntoTheTarget) {
  struct Case {
    IntRect asked, got;
    int empty;
  };
  const Case cases[] = {
      {{100, 80, 20, 10}, {20, 10, 100, 80}, 0},
      {{-50, -50, 1000, 1000}, {0, 0, 640, 480}, 0},
      {{10, 10, 10, 200}, {10, 10, 10, 200}, 1},
      {{700, 500, 800, 900}, {640, 480, 640, 480}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetDrawAreaRect(c.asked.left, c.asked.top, c.asked.right, c.asked.bottom), 0);
    const IntRect a = GetDrawSettings().draw_area;
    EXPECT_EQ((std::vector<int>{a.left, a.top, a.right, a.bottom}),
              (std::vector<int>{c.got.left, c.got.top, c.got.right, c.got.bottom}));
    EXPECT_EQ(GetDrawSettings().area_empty, c.empty);
  }
  // An empty area makes every draw return 0 without drawing.
  const int g = LoadPicture(8, 8, 1, true);
  SetDrawAreaRect(10, 10, 10, 200);
  const uint32_t before = static_cast<uint32_t>(GetDrawScreenPixel(12, 12));
  EXPECT_EQ(DrawGraphAt(10, 10, g, 0), 0);
  EXPECT_EQ(DrawBoxShape(0, 0, 640, 480, 0xFFFFFF, 1), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(12, 12)), before);
  // Changing the target, to the same one too, gives back the whole area.
  EXPECT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(GetDrawSettings().draw_area.right, 640);
  EXPECT_EQ(GetDrawSettings().area_empty, 0);
}

// Each value a draw target may take: what SetDrawTargetScreen answers, the size and area it
// leaves, and whether software draws reach an image.
TEST_F(DrawTargetTest, EachTargetValueOfTheList) {
  const int drawable = MakeScreenGraph(40, 30, 0);
  testsupport::TempFolder folder;
  std::ofstream(folder.path() / "rule.png", std::ios::binary)
      << graphics_test::EncodePng(graphics_test::MakePattern(8, 8, 2));
  const int pattern = LoadPatternGraph((folder.path() / "rule.png").string().c_str());
  const int gone = MakeScreenGraph(8, 8, 0);
  ReleaseGraphHandle(gone);
  const int picture = LoadPicture(8, 8, 1, true);
  ASSERT_GT(drawable, 0);
  ASSERT_GT(pattern, 0);
  struct Case {
    const char* name;
    int target, result;
    int width, height;  // the target's size afterwards
    int draw;           // what a draw answers there
  };
  const Case cases[] = {
      {"back screen", kDrawScreenBack, 0, 640, 480, 0},
      {"front screen", kDrawScreenFront, 0, 640, 480, 0},
      {"drawable graph", drawable, 0, 40, 30, 0},
      {"screen value -3", kDrawScreenDevice3, 0, 0, 0, -1},
      {"screen value -16", kDrawScreenDevice16, 0, 0, 0, -1},
      {"pattern graph", pattern, -1, 0, 0, 0},
      {"deleted graph", gone, -1, 0, 0, 0},
      {"no handle", 12345, -1, 0, 0, 0},
      {"-5", -5, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    SetDrawAreaRect(10, 20, 30, 40);
    EXPECT_EQ(SetDrawTargetScreen(c.target), c.result);
    const DrawSettings& s = GetDrawSettings();
    IntRect area{};
    EXPECT_EQ(GetDrawAreaRect(&area), 0);
    if (c.result != 0) {
      // Refused with nothing changed.
      EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
      EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{10, 20, 30, 40}));
      continue;
    }
    EXPECT_EQ(GetDrawTargetScreen(), c.target);
    EXPECT_EQ(s.target_width, c.width);
    EXPECT_EQ(s.target_height, c.height);
    if (c.width == 0) {
      // No size here: the area stays as it was and cannot be set.
      EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{10, 20, 30, 40}));
      EXPECT_EQ(SetDrawAreaRect(0, 0, 5, 5), -1);
      EXPECT_EQ(GetDrawSettings().draw_area.right, 30);
    } else {
      EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}),
                (std::vector<int>{0, 0, c.width, c.height}));
      // The 2D viewport maps the corners (-1, 1) and (1, -1) onto the area's corners.
      const MatrixD& v = s.viewport_2d;
      EXPECT_EQ(-v.m[0] + v.m[12], 0.0);
      EXPECT_EQ(v.m[0] + v.m[12], c.width);
      EXPECT_EQ(v.m[5] + v.m[13], 0.0);
      MatrixD product{};
      MultiplyMatrixD(&product, &s.viewport_2d, &s.viewport_2d_inverse);
      for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
    }
    EXPECT_EQ(DrawGraphAt(0, 0, picture, 0), c.draw);
  }
  SetDrawTargetScreen(kDrawScreenBack);
  // A narrower area makes a narrower viewport; an empty one keeps the last.
  SetDrawAreaRect(100, 50, 300, 250);
  EXPECT_EQ(GetDrawSettings().viewport_2d.m[12], 200.0);
  EXPECT_EQ(GetDrawSettings().viewport_2d.m[5], -100.0);
  SetDrawAreaRect(10, 10, 10, 90);
  EXPECT_EQ(GetDrawSettings().viewport_2d.m[12], 200.0);
  // Before graphics start no target is taken.
  graphics_test::ResetGraphicsGlobals();
  EXPECT_EQ(SetDrawTargetScreen(kDrawScreenBack), -1);
}

TEST_F(DrawTargetTest, RenderTargetSlotsInSoftwareMode) {
  const int graph = MakeScreenGraph(40, 30, 0);
  struct Case {
    int slot, surface, mip, result, target;
  };
  for (const Case c : {Case{0, 0, 0, 0, graph}, Case{1, 0, 0, -1, graph}, Case{-1, 0, 0, -1, graph},
                       Case{0, 1, 0, -1, graph}, Case{0, 0, 1, -1, graph}}) {
    SetDrawTargetScreen(kDrawScreenBack);
    EXPECT_EQ(SetRenderTargetSlot(c.slot, graph, c.surface, c.mip), c.result) << c.slot << c.surface << c.mip;
    EXPECT_EQ(GetDrawTargetScreen(), c.result == 0 ? c.target : kDrawScreenBack);
  }
  EXPECT_EQ(ReapplyDrawTarget(), 0);
}

TEST_F(DrawTargetTest, PixelsLocksAndFills) {
  SetBackgroundColor(1, 2, 3, 255);
  EXPECT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(GetDrawScreenPixel(640, 0), -1);
  EXPECT_EQ(GetDrawScreenPixel(0, 480), -1);
  EXPECT_EQ(GetDrawScreenPixel(-1, 0), -1);
  EXPECT_EQ(GetDrawScreenPixel(639, 479) & 0xFFFFFF, 0x010203);
  // A rectangle with a negative corner clears the whole target.
  SetBackgroundColor(9, 8, 7, 255);
  const IntRect part{-1, 0, 5, 5};
  EXPECT_EQ(ClearDrawTargetRect(&part), 0);
  EXPECT_EQ(GetDrawScreenPixel(639, 479) & 0xFFFFFF, 0x090807);

  BASEIMAGE view{};
  const IntRect flat{10, 10, 10, 20};
  EXPECT_EQ(LockDrawTargetImage(&flat, &view), -1);
  const IntRect rect{10, 10, 20, 20};
  EXPECT_EQ(LockDrawTargetImage(&rect, &view), 0);
  EXPECT_EQ(view.width, 10);
  // A second lock before the unlock is refused; after the unlock it is granted again.
  EXPECT_EQ(LockDrawTargetImage(&rect, &view), -1);
  EXPECT_EQ(UnlockDrawTargetImage(), 0);
  EXPECT_EQ(LockDrawTargetImage(&rect, &view), 0);
  EXPECT_EQ(UnlockDrawTargetImage(), 0);

  const int g = MakeScreenGraph(16, 12, 0);
  ASSERT_GT(g, 0);
  struct Fill {
    int x, y, w, h, result;
  };
  for (const Fill f : {Fill{0, 0, 16, 12, 0}, Fill{2, 3, 4, 5, 0}, Fill{2, 3, -1, 5, -1},
                       Fill{2, 3, 4, -2, -1}, Fill{-1, 0, 2, 2, -1}, Fill{10, 0, 7, 2, -1},
                       Fill{0, 0, 0, 0, 0}})
    EXPECT_EQ(FillGraphRect(g, f.x, f.y, f.w, f.h, 0, 0, 0, 255), f.result)
        << f.x << " " << f.y << " " << f.w << " " << f.h;
  EXPECT_EQ(FillGraphRect(g, 2, 3, 4, 5, 300, 100, -5, 255), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 8;
      EXPECT_EQ(graphics_test::ReadGraphPixel(g, x, y) & 0xFFFFFF, in ? 0xFF6400u : 0u);
    }
  EXPECT_EQ(FillGraphRect(12345, 0, 0, 1, 1, 0, 0, 0, 0), -1);
}

// In software mode a filled part of a graph takes exactly the colour asked for, as a fill of
// the whole graph does and as the devices give: the draw target's area (here 5 x 5 of the
// screen), its blend mode and its brightness belong to drawing, not to the graph. A graph made
// from part of another lands at its own place in the shared image.
TEST_F(DrawTargetTest, FillingPartOfAGraphIgnoresTheDrawState) {
  const int g = MakeScreenGraph(21, 11, 0);
  ASSERT_GT(g, 0);
  ASSERT_EQ(FillGraphRect(g, 0, 0, 21, 11, 1, 2, 3, 255), 0);
  const int part = MakeDerivedGraph(4, 2, 13, 7, g);
  ASSERT_GT(part, 0);
  SetDrawAreaRect(0, 0, 5, 5);
  SetBlendModeAndParam(1, 128);
  SetBrightnessRGB(128, 64, 32);
  EXPECT_EQ(FillGraphRect(g, 10, 0, 11, 11, 250, 6, 7, 255), 0);
  EXPECT_EQ(FillGraphRect(part, 1, 1, 3, 5, 40, 50, 60, 255), 0);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 21; ++x) {
      const uint32_t want = x >= 5 && x < 8 && y >= 3 && y < 8 ? 0x28323Cu : x >= 10 ? 0xFA0607u : 0x010203u;
      ASSERT_EQ(graphics_test::ReadGraphPixel(g, x, y) & 0xFFFFFF, want) << x << "," << y;
    }
}

TEST_F(DrawTargetTest, TilesPatternsAndBadArguments) {
  const int g = LoadPicture(32, 32, 4, true);
  // A scale of 0 or less would need endless tiles: refused. A flat rectangle draws nothing.
  EXPECT_EQ(DrawGraphTiledInRect(0, 0, 100, 50, 0, 0, 0.0, 0.0, g, 0), -1);
  EXPECT_EQ(DrawGraphTiledInRect(0, 0, 100, 50, 0, 0, -2.0, 0.0, g, 0), -1);
  EXPECT_EQ(DrawGraphTiledInRect(5, 0, 5, 50, 0, 0, 1.0, 0.0, g, 0), 0);
  EXPECT_EQ(DrawGraphTiledInRect(0, 0, 100, 50, 0, 0, 1.0, 0.0, 999, 0), -1);
  // A tiny scale stays bounded, and turned tiles run too.
  EXPECT_EQ(DrawGraphTiledInRect(0, 0, 640, 480, 0, 0, 1e-6, 0.0, g, 0), 0);
  EXPECT_EQ(DrawGraphTiledInRect(0, 0, 100, 50, 7, 9, 0.5, 0.7, g, 0), 0);
  EXPECT_EQ(GetDrawSettings().draw_area.right, 640);

  EXPECT_EQ(DrawGraphAt(0, 0, 999, 0), -1);
  EXPECT_EQ(DrawGraphSubRect(0, 0, 0, 0, 5, 0, g, 0, 0, 0), -1);
  EXPECT_EQ(DrawGraphSubRectStretchedF(0, 0, 10, 10, 0, 0, 0, 5, g, 0), -1);
  EXPECT_EQ(SetPatternGraphWithParams(g, 3, 0, 0), -1);
  EXPECT_EQ(SetPatternGraphWithParams(999, 1, 0, 0), -1);

  // A pattern graph smaller than the graph refuses the draw; the pattern draw puts the old
  // pattern and its border values back.
  const int small = MakeScreenGraph(8, 8, 0);
  const int big = MakeScreenGraph(40, 40, 0);
  EXPECT_EQ(SetPatternGraphBorder(small, 300, -4), 0);
  EXPECT_EQ(GetDrawSettings().pattern_border, 255);
  EXPECT_EQ(GetDrawSettings().pattern_range, 0);
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), -1);
  EXPECT_EQ(DrawGraphThroughPattern(0, 0, g, 0, big, 10, 20), 0);
  EXPECT_EQ(GetDrawSettings().pattern_graph, small);
  EXPECT_EQ(GetDrawSettings().pattern_border, 255);
  EXPECT_EQ(GetDrawSettings().pattern_range, 0);
  EXPECT_EQ(SetPatternGraphWithParams(0, 0, 0, 0), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
}

// The pattern draw puts back the pattern set before with its own kind and value: a cross-fade
// stays a cross-fade (it came back as a border wipe), and its value is kept for a device made
// again.
TEST_F(DrawTargetTest, APatternDrawPutsBackTheKindAndValueSetBefore) {
  const int g = LoadPicture(32, 32, 4, true);
  const int fade = MakeScreenGraph(40, 40, 0), wipe = MakeScreenGraph(40, 40, 0);
  struct Case {
    int kind, value;
  };
  for (const Case c : {Case{0, 77}, Case{2, 0}}) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(SetPatternGraphWithParams(fade, c.kind, c.value, 0), 0);
    EXPECT_EQ(DrawGraphThroughPattern(0, 0, g, 0, wipe, 10, 20), 0);
    EXPECT_EQ(GetDrawSettings().pattern_graph, fade);
    EXPECT_EQ(GetDrawSettings().pattern_kind, c.kind);
    if (c.kind == 0) {
      EXPECT_EQ(GetDrawSettings().pattern_fade, 77);
    }
  }
  EXPECT_EQ(SetPatternGraphWithParams(0, 0, 0, 0), 0);
}

// Tiles cover the whole rectangle at every scale, however many the scale needs, and nothing
// outside it. Unturned tiles leave no pixel out; turned ones meet at seams that the triangle
// kernel's integer corners may leave open, so there every 8 x 8 block must be reached.
TEST_F(DrawTargetTest, TilesCoverTheRectangleAtSmallScales) {
  const int g = MakeEmptyGraph(32, 32, 0);
  ASSERT_EQ(FillGraph(g, 200, 10, 10, 255), 0);
  struct Case {
    double scale, angle;
    IntRect rect;
  };
  const IntRect screen{0, 0, 640, 480}, part{100, 48, 404, 304};
  const Case cases[] = {
      {1.0, 0.0, screen},  {0.1, 0.0, screen}, {0.02, 0.0, screen}, {0.005, 0.0, screen},
      {0.02, 0.0, part},   {0.005, 0.0, part}, {1.0, 0.5, screen},  {0.1, 0.5, part},
      {0.02, -0.3, screen},
  };
  SetBackgroundColor(0, 0, 0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale) + " turned " + std::to_string(c.angle) +
                 (c.rect.right == 640 ? " screen" : " part"));
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphTiledInRect(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, 5, 3,
                                   c.scale, c.angle, g, 0), 0);
    const auto drawn = [](int x, int y) {
      return (static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFF) == 0xC80A0A;
    };
    int missed = 0, outside = 0, empty_blocks = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool in = x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom;
        if (in && !drawn(x, y)) ++missed;
        if (!in && (static_cast<uint32_t>(GetDrawScreenPixel(x, y)) & 0xFFFFFF) != 0) ++outside;
      }
    for (int by = c.rect.top; by < c.rect.bottom; by += 8)
      for (int bx = c.rect.left; bx < c.rect.right; bx += 8) {
        bool any = false;
        for (int y = by; y < by + 8 && !any; ++y)
          for (int x = bx; x < bx + 8 && !any; ++x) any = drawn(x, y);
        if (!any && ++empty_blocks <= 3) ADD_FAILURE() << "nothing drawn in the block at " << bx << "," << by;
      }
    if (c.angle == 0.0) {
      EXPECT_EQ(missed, 0);
    }
    EXPECT_EQ(empty_blocks, 0);
    EXPECT_EQ(outside, 0);
  }
}

// Turned tiles at a scale of 20 million: three tiles a row, 1.28 billion pixels each, the middle
// one centred on the rectangle, turned half round; the tiles' corners lie up to 1.9 billion
// pixels away. The rectangle shows the middle of the middle tile: each of its pixels one of the
// four texels (31, 31), (32, 31), (31, 32), (32, 32) that meet there. (The corners are worked
// in single precision, good to 128 pixels at that distance, a texel being 20 million: which of
// the four lies where in the rectangle is up to that precision.)
TEST_F(DrawTargetTest, TurnedTilesAtAHugeScaleShowTheMiddleOfTheMiddleTile) {
  const int g = LoadPicture(64, 64, 5, true);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  // The texels as a draw at the picture's size leaves them over the cleared target.
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  const MEMIMG* screen = GetSoftwareDrawTarget();
  const uint32_t middle[4] = {Pixel(screen, 31, 31), Pixel(screen, 32, 31), Pixel(screen, 31, 32),
                              Pixel(screen, 32, 32)};
  ClearDrawTarget();
  ASSERT_EQ(DrawGraphTiledInRect(40, 20, 160, 100, 0, 0, 2.0e7, 3.14159265358979, g, 0), 0);
  int wrong = 0;
  for (int y = 20; y < 100; ++y)
    for (int x = 40; x < 160; ++x) {
      const uint32_t got = Pixel(screen, x, y);
      if (std::find(std::begin(middle), std::end(middle), got) == std::end(middle) && ++wrong <= 3)
        ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
    }
  EXPECT_EQ(wrong, 0);
}

// A picture placed on four corners 3.2 billion pixels from the screen's middle, past the int
// range, each texel 100 million pixels across: the screen shows the four texels that meet at
// the picture's middle, (31, 31) up and left of (320, 240), (32, 32) down and right. (The
// corners are single precision, good to 128 pixels there: the texels' edges lie within 128
// pixels of the middle.)
TEST_F(DrawTargetTest, APictureOnCornersPastTheIntRangeShowsItsMiddleWhereTheCornersPutIt) {
  const int g = LoadPicture(64, 64, 7, true);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  ASSERT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  const MEMIMG* screen = GetSoftwareDrawTarget();
  const uint32_t up_left = Pixel(screen, 31, 31), up_right = Pixel(screen, 32, 31);
  const uint32_t down_left = Pixel(screen, 31, 32), down_right = Pixel(screen, 32, 32);
  ClearDrawTarget();
  const float l = 320.0f - 3.2e9f, r = 320.0f + 3.2e9f, t = 240.0f - 3.2e9f, b = 240.0f + 3.2e9f;
  ASSERT_EQ(DrawGraphOnQuadF(l, t, r, t, r, b, l, b, g, 0), 0);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t got = Pixel(screen, x, y);
      const bool left = x < 320 - 128, right = x >= 320 + 128, up = y < 240 - 128, down = y >= 240 + 128;
      const bool ok = left && up      ? got == up_left
                      : right && up   ? got == up_right
                      : left && down  ? got == down_left
                      : right && down ? got == down_right
                                      : got == up_left || got == up_right || got == down_left || got == down_right;
      if (!ok && ++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
    }
  EXPECT_EQ(wrong, 0);
}

// A thick line whose end lies near the end of the int range, or whose thickness does, still
// draws the pixels of the screen it crosses: a box past the range's end keeps its far side, and
// a slanted line's corners beyond it are held in 64 bits. The diagonal's ends lie at 2^31 less
// 648, where single precision places its corners to 128 pixels: its half width of 500 comes out
// between about 300 and 700 pixels across, so pixels within 200 of the diagonal (141 across) are
// on it and pixels 800 away (566 across) are off it.
TEST_F(DrawTargetTest, ThickLinesNearTheEndOfTheIntRangeDrawThePixelsTheyCross) {
  const uint32_t c = PackScreenColor(250, 10, 130);
  const MEMIMG* screen = GetSoftwareDrawTarget();
  struct Case {
    const char* what;
    int x1, y1, x2, y2, thickness;
    bool (*on)(int x, int y);
    bool (*off)(int x, int y);
  };
  const Case cases[] = {
      {"upright, thickness past the range", 600, -10, 600, 490, INT32_MAX,
       [](int, int) { return true; }, [](int, int) { return false; }},
      {"level, thickness past the range", -10, 470, 650, 470, INT32_MAX,
       [](int, int) { return true; }, [](int, int) { return false; }},
      {"upright, at the range's end", INT32_MAX - 2, 0, INT32_MAX - 2, 480, 7,
       [](int, int) { return false; }, [](int, int) { return true; }},
      {"diagonal through the screen from end to end", INT32_MAX - 647, INT32_MAX - 647,
       -(INT32_MAX - 647), -(INT32_MAX - 647), 1000,
       [](int x, int y) { return std::abs(x - y) <= 200; },
       [](int x, int y) { return std::abs(x - y) >= 800; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget();
    const uint32_t background = Pixel(screen, 0, 0);
    ASSERT_EQ(DrawLineShape(k.x1, k.y1, k.x2, k.y2, c, k.thickness), 0);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const uint32_t got = Pixel(screen, x, y);
        if ((k.on(x, y) && got != c) || (k.off(x, y) && got != background))
          if (++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(DrawTargetTest, TransformsEndInTheSimplerDraws) {
  const int g = LoadPicture(20, 10, 2, true);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  MEMIMG* screen = GetSoftwareDrawTarget();
  Copy want(screen);
  // Angle 0 and scales 1: a plain draw at (x - pivot x, y - pivot y).
  EXPECT_EQ(DrawGraphRotatedAroundPoint(50, 40, 5, 3, 1.0, 1.0, 0.0, g, 0, 0, 0), 0);
  MemImgDraw(&want.image, GraphImage(g), 45, 37, 0, nullptr);
  // Angle 0 and a scale: stretched about the pivot.
  EXPECT_EQ(DrawGraphRotatedAroundPoint(200, 100, 10, 5, 2.0, 3.0, 0.0, g, 0, 0, 0), 0);
  const IntRect r{180, 85, 220, 115};
  MemImgDrawScaled(&want.image, GraphImage(g), &r, 0, nullptr);
  ExpectSame(screen, &want.image);
}

// How two drawings of one graph on a cleared target (background 0) compare when placed within
// a pixel of each other: whether every drawn pixel of each has a drawn pixel within one pixel
// in the other, and the share of drawn pixels whose value the other shows within one pixel.
struct NearComparison {
  bool covered = true;
  double same_share = 1.0;
  int differing = 0;
};
NearComparison CompareWithinOnePixel(const MEMIMG* a, const MEMIMG* b) {
  const auto find = [](const MEMIMG* q, int x, int y, auto wanted) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int qx = x + dx, qy = y + dy;
        if (qx >= 0 && qy >= 0 && qx < q->width && qy < q->height && wanted(Pixel(q, qx, qy))) return true;
      }
    return false;
  };
  NearComparison r;
  int drawn = 0, same = 0;
  for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, a}})
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) {
        const uint32_t v = Pixel(p, x, y);
        if (p == a && v != Pixel(q, x, y)) ++r.differing;
        if (v == 0) continue;
        ++drawn;
        if (!find(q, x, y, [](uint32_t w) { return w != 0; })) r.covered = false;
        if (find(q, x, y, [v](uint32_t w) { return w == v; })) ++same;
      }
  r.same_share = drawn == 0 ? 1.0 : static_cast<double>(same) / drawn;
  return r;
}

// The fast rotated forms against the exact ones: the same picture, placed within one pixel.
TEST_F(DrawTargetTest, FastTurnsAboutAPointMatchTheExactOnesWithinOnePixel) {
  const int g = LoadPicture(30, 18, 6, true);
  SetBackgroundColor(0, 0, 0, 255);
  struct Case {
    int x, y, px, py;
    float sx, sy, angle;
    int turn_x, turn_y;
    bool exact;  // no turn: the same arithmetic
  };
  for (const Case c : {Case{100, 80, 5, 3, 1, 1, 0, 0, 0, true}, Case{200, 150, 10, 4, 2, 3, 0, 1, 0, true},
                       Case{320, 240, 15, 9, 1, 1, 0.5f, 0, 0, false},
                       Case{300, 200, 0, 0, 1, 1, -2.25f, 1, 1, false},
                       Case{250, 260, 7, 11, 1.5f, 0.75f, 0.7f, 0, 0, false},
                       Case{400, 300, 30, 18, 2.0f, 2.0f, 3.0f, 1, 0, false},
                       Case{150, 350, 12, 6, 1.25f, 1.25f, 12.5f, 0, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.angle) + " scale " + std::to_string(c.sx) + "," + std::to_string(c.sy));
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphRotatedAroundPoint(c.x, c.y, c.px, c.py, c.sx, c.sy, c.angle, g, 0, c.turn_x, c.turn_y), 0);
    Copy want(GetSoftwareDrawTarget());
    ClearDrawTarget();
    ASSERT_EQ(DrawGraphRotatedAroundPointFastF(c.x, c.y, c.px, c.py, c.sx, c.sy, c.angle, g, 0, c.turn_x, c.turn_y), 0);
    NearComparison r = CompareWithinOnePixel(GetSoftwareDrawTarget(), &want.image);
    EXPECT_TRUE(r.covered);
    EXPECT_GE(r.same_share, 0.95);
    if (c.exact) {
      EXPECT_EQ(r.differing, 0);
    }
    ClearDrawTarget();
    ASSERT_EQ(TransformGraphAroundPointFast(c.x + 0.5f, c.y + 0.25f, c.px, c.py, c.sx, c.sy, c.angle, g, 0,
                                            c.turn_x, c.turn_y, 0), 0);
    Copy fast(GetSoftwareDrawTarget());
    ClearDrawTarget();
    ASSERT_EQ(TransformGraphAroundPoint(c.x + 0.5f, c.y + 0.25f, c.px, c.py, c.sx, c.sy, c.angle, g, 0,
                                        c.turn_x, c.turn_y, 0), 0);
    r = CompareWithinOnePixel(&fast.image, GetSoftwareDrawTarget());
    EXPECT_TRUE(r.covered);
    EXPECT_GE(r.same_share, 0.95);
  }
  EXPECT_EQ(DrawGraphRotatedAroundPointFastF(0, 0, 0, 0, 2, 2, 1, 999, 0, 0, 0), -1);
}

// Coloured vertex lists are a device's: in software nothing is drawn, and the caller's colours
// are never changed by the brightness that scales them.
TEST_F(DrawTargetTest, VertexListsDrawNothingInSoftware) {
  const int g = LoadPicture(8, 8, 3, true);
  SetBackgroundColor(1, 2, 3, 255);
  ClearDrawTarget();
  Copy before(GetSoftwareDrawTarget());
  Vertex2D v[3] = {{0, 0, 0, 1, 10, 20, 30, 200, 0, 0}, {100, 0, 0, 1, 10, 20, 30, 200, 1, 0},
                   {0, 100, 0, 1, 10, 20, 30, 200, 0, 1}};
  SetBrightnessRGB(128, 64, 0);
  SetBlendModeAndParam(1, 100);
  EXPECT_EQ(DrawPrimitive2DWithGraph(v, 3, 4, g, 0), 0);
  EXPECT_EQ(DrawPrimitive2DWithGraph(v, 3, 4, kNoGraphForVertices, 0), 0);
  EXPECT_EQ(DrawPrimitive2DWithGraph(v, 3, 4, 999, 0), -1);
  EXPECT_EQ((std::vector<int>{v[1].b, v[1].g, v[1].r, v[1].a}), (std::vector<int>{10, 20, 30, 200}));
  ExpectSame(GetSoftwareDrawTarget(), &before.image);
}

TEST_F(DrawTargetTest, TurnsAreTheRotatedBlitsAboutTheCentre) {
  const int g = LoadPicture(20, 10, 3, true);
  SetBackgroundColor(0, 0, 0, 255);
  ClearDrawTarget();
  MEMIMG* screen = GetSoftwareDrawTarget();
  Copy want(screen);
  // The rotated draw: centre truncated, the angle and scale handed on, mirrors kept.
  EXPECT_EQ(DrawGraphRotatedTurnF(60.7f, 40.2f, 1.5, 0.5, g, 0, 0, 0), 0);
  MemImgDrawRotated(&want.image, GraphImage(g), 60, 40, 0.5f, 1.5f, 1.5f, 0, 0, 0, nullptr);
  EXPECT_EQ(DrawGraphRotatedTurnFastF(150.0f, 60.0f, 1.0f, -1.25f, g, 0, 1, 0), 0);
  MemImgDrawRotated(&want.image, GraphImage(g), 150, 60, -1.25f, 1.0f, 1.0f, 0, 1, 0, nullptr);
  // A turn at scale 1 about a pivot: the graph's centre turned about the pivot.
  EXPECT_EQ(DrawGraphRotatedAroundPoint(250, 120, 0, 0, 1.0, 1.0, 3.14159265358979 / 2, g, 0, 0, 0),
            0);
  float sine = 0.0f, cosine = 0.0f;
  SinCosFloat(static_cast<float>(3.14159265358979 / 2), &sine, &cosine);
  const float cx = static_cast<float>(10.0 * cosine - 5.0 * sine + 250.0);
  const float cy = static_cast<float>(10.0 * sine + 5.0 * cosine + 120.0);
  MemImgDrawRotated(&want.image, GraphImage(g), static_cast<int>(cx), static_cast<int>(cy),
                    static_cast<float>(3.14159265358979 / 2), 1.0f, 1.0f, 0, 0, 0, nullptr);
  ExpectSame(screen, &want.image);
  // Something was drawn where the quarter turn put the graph: ten columns wide, twenty rows.
  EXPECT_NE(Pixel(screen, static_cast<int>(cx), static_cast<int>(cy)), 0u);
  EXPECT_EQ(DrawGraphRotatedTurnF(10.0f, 10.0f, 1.0, 0.5, -1, 0, 0, 0), -1);
}

TEST(ThicknessSpans, OvalsOfEqualRadiiAreCircles) {
  graphics_test::ResetGraphicsGlobals();
  graphics_test::StartOptions o;
  ASSERT_EQ(graphics_test::StartGraphics(o), 0);
  SetDrawTargetScreen(kDrawScreenBack);
  for (int t : {1, 2, 3, 4, 7}) {
    std::vector<ThicknessSpanRow> circle(48), oval(48);
    ASSERT_EQ(ComputeCircleThicknessSpans(30, 20, 12, t, circle.data()), 0);
    ASSERT_EQ(ComputeOvalThicknessSpans(30, 20, 12, 12, t, oval.data()), 0);
    EXPECT_EQ(std::memcmp(circle.data(), oval.data(), 48 * sizeof(ThicknessSpanRow)), 0) << t;
  }
  std::vector<ThicknessSpanRow> rows(48);
  EXPECT_EQ(ComputeOvalThicknessSpans(30, 20, 2, 12, 5, rows.data()), -1);
  EXPECT_EQ(ComputeCircleThicknessSpans(30, 20, 12, 0, rows.data()), -1);
  // Radius 10, thickness 2: outer radius 11, inner 10.
  ASSERT_EQ(ComputeCircleThicknessSpans(30, 20, 10, 2, rows.data()), 0);
  EXPECT_EQ(rows[20].outer_left, 19);
  EXPECT_EQ(rows[20].inner_left, 20);
  EXPECT_EQ(rows[31].flags, 3);
  EXPECT_EQ(ReserveShapeWorkBuffer(3, 10), -1);
  graphics_test::ResetGraphicsGlobals();
}

}  // namespace

namespace {

// The camera, lights and shader slots on the same 640 x 480 back screen.
class CameraTest : public DrawTargetTest {};

TEST_F(CameraTest, TheTwoDimensionalCameraMapsWorldToPixels) {
  struct Case {
    VectorD world;
    double x, y;
  };
  // World y runs up, screen y down: the camera's up is (0, 1, 0).
  for (const Case c : {Case{{320, 240, 0}, 320, 240}, Case{{0, 0, 0}, 0, 480},
                       Case{{640, 480, 0}, 640, 0}, Case{{100, 50, 0}, 100, 430}}) {
    const VectorD s = ConvertWorldPosToScreenPosD(c.world);
    EXPECT_NEAR(s.x, c.x, 1e-3);
    EXPECT_NEAR(s.y, c.y, 1e-3);
    EXPECT_GT(s.z, 0.0);
    EXPECT_LT(s.z, 1.0);
    const VectorD back = ConvertScreenPosToWorldPosD(s);
    EXPECT_NEAR(back.x, c.world.x, 1e-3);
    EXPECT_NEAR(back.y, c.world.y, 1e-3);
  }
  // The new world matrix is used at once.
  MatrixD shift{};
  SetIdentityMatrixD(&shift);
  shift.m[12] = 10;
  SetWorldMatrixD(&shift);
  EXPECT_NEAR(ConvertWorldPosToScreenPosD(VectorD{320, 240, 0}).x, 330, 1e-3);
  // A singular combined matrix converts back to (-1, -1, -1).
  MatrixD zero{};
  SetWorldMatrixD(&zero);
  EXPECT_EQ(ConvertScreenPosToWorldPosD(VectorD{1, 2, 0}).x, -1);
}

// The products, the view's rotation and the float copies follow every setter: with whole-number
// matrices every product is exact, so each is checked element by element against a product
// worked here row by column. The camera keeps its up made square to the line of sight and a
// copy of its view matrix, which stays when the view is then set directly.
TEST_F(CameraTest, ProductsViewRotationFloatCopiesAndTheCameraFollowTheSetters) {
  const auto matrix = [](std::initializer_list<double> values) {
    MatrixD m{};
    int i = 0;
    for (double v : values) m.m[i++] = v;
    return m;
  };
  const auto product = [](const MatrixD& a, const MatrixD& b) {
    MatrixD out{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += a.m[r * 4 + k] * b.m[k * 4 + c];
        out.m[r * 4 + c] = sum;
      }
    return out;
  };
  const auto expect_same = [](const double* got, const MatrixD& want, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want.m[i]) << what << " [" << i / 4 << "][" << i % 4 << "]";
  };
  const auto expect_float = [](const float* got, const MatrixD& want, const char* what) {
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(got[i], static_cast<float>(want.m[i])) << what << " [" << i / 4 << "][" << i % 4 << "]";
  };
  const MatrixD world = matrix({2, 0, 1, 0, 0, 3, 0, 0, -1, 0, 1, 0, 5, -7, 3, 1});
  const MatrixD view = matrix({0, 1, 0, 0, -1, 0, 2, 0, 0, 3, 1, 0, 11, 13, -17, 1});
  const MatrixD projection = matrix({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 1, 0, 0, -5, 0});
  const MatrixD viewport = matrix({320, 0, 0, 0, 0, -240, 0, 0, 0, 0, 1, 0, 321, 239, 0, 1});
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  SetProjectionMatrixD(&projection);
  SetViewportMatrixD(&viewport);
  const MatrixD world_view = product(world, view);
  const MatrixD view_to_screen = product(product(view, projection), viewport);
  const MatrixD combined = product(world, view_to_screen);
  expect_same(GetWorldViewMatrixD().m, world_view, "world-view");
  expect_same(GetViewProjectionViewportMatrixD().m, view_to_screen, "view-projection-viewport");
  expect_same(GetCombinedMatrixD().m, combined, "combined");
  expect_float(GetCombinedMatrixF().m, combined, "combined, float");
  const MatrixD rotation = matrix({0, -1, 0, 0, 1, 0, 3, 0, 0, 2, 1, 0, 0, 0, 0, 0});
  expect_same(GetViewRotationMatrixD().m, rotation, "view rotation");
  expect_float(GetViewRotationMatrixF().m, rotation, "view rotation, float");
  expect_float(GetWorldMatrixF().m, world, "world, float");
  expect_float(GetViewMatrixF().m, view, "view, float");
  expect_float(GetProjectionMatrixF().m, projection, "projection, float");
  expect_float(GetViewportMatrixF().m, viewport, "viewport, float");
  // A float world matrix is the float copy as given, and the double one its widening.
  MatrixF thin{};
  for (int i = 0; i < 16; ++i) thin.m[i] = i == 0 ? 0.1f : (i % 5 == 0 ? 1.0f : 0.0f);
  SetWorldMatrixF(&thin);
  EXPECT_EQ(GetWorldMatrixF().m[0], 0.1f);
  EXPECT_EQ(GetWorldMatrixD().m[0], static_cast<double>(0.1f));
  EXPECT_EQ(GetWorldViewMatrixD().m[1], static_cast<double>(0.1f) * 1);

  // The camera: up (0, 1, 1) seen along +z becomes (0, 1, 0).
  SetCameraEyeTargetUpD(VectorD{3, 4, -10}, VectorD{3, 4, 10}, VectorD{0, 1, 1});
  const CameraRecord camera = GetCameraRecord();
  EXPECT_EQ(camera.set, 1);
  EXPECT_EQ(camera.eye.z, -10);
  EXPECT_EQ(camera.target.z, 10);
  EXPECT_EQ(camera.up.x, 0);
  EXPECT_EQ(camera.up.y, 1);
  EXPECT_EQ(camera.up.z, 0);
  EXPECT_EQ(camera.viewport_scale, 1.0);
  expect_same(camera.view.m, GetViewMatrixD(), "camera's view");
  // Looking along +z with up +y: the view only moves the eye to the origin.
  EXPECT_EQ(camera.view.m[0], 1);
  EXPECT_EQ(camera.view.m[12], -3);
  EXPECT_EQ(camera.view.m[13], -4);
  EXPECT_EQ(camera.view.m[14], 10);
  SetViewMatrixD(&view);
  EXPECT_EQ(GetCameraRecord().view.m[12], -3);
  SetCameraScreenCenterPoint(100.5, 50.25);
  EXPECT_EQ(GetCameraRecord().centre_x, 100.5);
  EXPECT_EQ(GetViewportMatrixD().m[12], 100.5);
  EXPECT_EQ(GetViewportMatrixD().m[0], 320);
}

TEST_F(CameraTest, BoxesOutsideTheView) {
  const auto box = [](float x0, float x1, float z0, float z1) {
    std::vector<VectorF> c;
    for (int i = 0; i < 8; ++i)
      c.push_back(VectorF{i & 1 ? x1 : x0, i & 2 ? 250.0f : 230.0f, i & 4 ? z1 : z0});
    return c;
  };
  struct Case {
    const char* what;
    std::vector<VectorF> corners;
    int outside;
  };
  const Case cases[] = {
      {"inside", box(300, 340, 0, 10), 0},
      {"one corner inside", box(600, 1200, 0, 10), 0},
      {"left of the view", box(-900, -800, 0, 10), 1},
      {"beyond the far plane", box(300, 340, 40000, 50000), 1},
      {"split left and right", box(-900, 2000, 0, 10), 0},
      {"behind the eye", box(300, 340, -600, -500), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBoxOutsideView(c.corners.data()), c.outside) << c.what;
}

TEST(SinCosTable, IndexesAndTheFarRange) {
  BuildSineTable();
  const float* table = GetSineTable();
  struct Case {
    float angle;
    int index;  // -1: computed
  };
  for (const Case c : {Case{0.0f, 0}, Case{-0.00005f, 65535}, Case{1.5707964f, 16384},
                       Case{10.0f, 104304 % 65536}, Case{-10.0f, 65536 - 104304 % 65536},
                       Case{10.5f, -1}}) {
    float s = 0, k = 0;
    LookupSinCos(c.angle, &s, &k);
    if (c.index < 0) {
      float ws = 0, wk = 0;
      SinCosFloat(c.angle, &ws, &wk);
      EXPECT_EQ(s, ws);
      EXPECT_EQ(k, wk);
    } else {
      EXPECT_EQ(s, table[c.index]) << c.angle;
      EXPECT_EQ(k, table[(c.index + 16384) % 65536]) << c.angle;
    }
  }
}

TEST_F(CameraTest, LightHandlesAndReuse) {
  EXPECT_EQ(GetLightCount(), 1);
  const int def = GetDefaultLight();
  VectorF d{};
  ASSERT_EQ(GetLightDirection(def, &d), 0);
  EXPECT_NEAR(d.x, 0.57735, 1e-4);
  EXPECT_NEAR(d.y, -0.57735, 1e-4);
  const int a = AddDirectionalLight(0, 0, 2);
  const int b = AddDirectionalLight(3, 0, 0);
  const int c = AddDirectionalLight(0, 5, 0);
  EXPECT_EQ((a >> 26) & 0x1F, 11);
  ASSERT_EQ(GetLightDirection(b, &d), 0);
  EXPECT_EQ(d.x, 1.0f);
  // Deleting the highest lets the next light take its slot again; deleting twice fails.
  EXPECT_EQ(DeleteLight(c), 0);
  EXPECT_EQ(DeleteLight(c), -1);
  const int e = AddDirectionalLight(1, 0, 0);
  EXPECT_EQ(e & 0x3FFFF, c & 0x3FFFF);
  EXPECT_NE(e, c);
  EXPECT_EQ(DeleteLight(12345), -1);
  EXPECT_EQ(DeleteAllLights(), 0);
  EXPECT_EQ(GetLightCount(), 1);
  EXPECT_EQ(GetLightDirection(def, &d), 0);
  EXPECT_EQ(GetLightDirection(a, &d), -1);
  // With every slot taken, a new light is refused instead of searching forever.
  int made = 1;
  while (AddDirectionalLight(1, 1, 1) >= 0) ++made;
  EXPECT_EQ(made, kLightSlotCount);
  EXPECT_EQ(AddDirectionalLight(1, 1, 1), -1);
  DeleteAllLights();
}

// A light whose record cannot be had is refused with -1, says so in the log once and leaves the
// lights as they were.
TEST_F(CameraTest, ALightWithoutMemoryIsLoggedAndRefused) {
  const int lights = GetLightCount();
  std::string logged;
  {
    log_folder::LogFolder log;
    FailLightRoomForTest(true);
    const int light = AddDirectionalLight(1, 0, 0);
    FailLightRoomForTest(false);
    EXPECT_EQ(light, -1);
    logged = log.Read();
  }
  EXPECT_EQ(GetLightCount(), lights);
  const std::string text = "ライト用のメモリの確保に失敗しました";
  const size_t at = logged.find(text);
  ASSERT_NE(at, std::string::npos) << logged;
  EXPECT_EQ(logged.find(text, at + 1), std::string::npos) << logged;
  const int light = AddDirectionalLight(1, 0, 0);
  EXPECT_GE(light, 0);
  EXPECT_EQ(DeleteLight(light), 0);
}

// Deleting the light in the highest used slot moves the mark down past the empty slots below
// it, so the next light takes the slot right above the highest still in use; the check counter
// of successive lights runs 0 to 254 and starts again at 0.
TEST_F(CameraTest, TheHighestMarkFallsPastEmptySlotsAndChecksWrapAfter254) {
  const auto slot = [](int handle) { return handle & 0x3FFFF; };
  const auto check = [](int handle) { return (handle >> 18) & 0xFF; };
  const int low = AddDirectionalLight(1, 0, 0);
  const int middle = AddDirectionalLight(0, 1, 0);
  const int high = AddDirectionalLight(0, 0, 1);
  ASSERT_EQ(slot(middle), slot(low) + 1);
  ASSERT_EQ(slot(high), slot(low) + 2);
  EXPECT_EQ(DeleteLight(middle), 0);
  EXPECT_EQ(DeleteLight(high), 0);
  int light = AddDirectionalLight(1, 1, 0);
  EXPECT_EQ(slot(light), slot(low) + 1);
  for (int i = 0; i < 300; ++i) {
    const int previous = light;
    ASSERT_EQ(DeleteLight(previous), 0);
    light = AddDirectionalLight(1, 1, 0);
    ASSERT_EQ(slot(light), slot(previous));
    ASSERT_EQ(check(light), (check(previous) + 1) % 255) << i;
  }
  DeleteAllLights();
}

}  // namespace

namespace {

TEST_F(CameraTest, ShaderSlotsAndBufferRanges) {
  // Shader records as a device would leave them: one of each kind.
  const int vs = CreateHandle(HandleType::Shader, 0, -1);
  const int ps = CreateHandle(HandleType::Shader, 0, -1);
  ASSERT_GT(vs, 0);
  GetShaderData(vs)->kind = 0;
  GetShaderData(ps)->kind = 1;
  EXPECT_EQ(SelectPixelShaderHandle(ps), 0);
  EXPECT_EQ(SelectPixelShaderHandle(vs), -1);
  EXPECT_EQ(GetDrawSettings().pixel_shader, ps);
  EXPECT_EQ(SelectVertexShaderHandle(vs), 0);
  EXPECT_EQ(SelectVertexShaderHandle(-5), 0);
  EXPECT_EQ(GetDrawSettings().vertex_shader, 0);
  EXPECT_EQ(SelectVertexShaderHandle(vs), 0);
  EXPECT_EQ(SelectVertexShaderHandle(0), 0);
  EXPECT_EQ(GetDrawSettings().vertex_shader, 0);

  const int g = MakeScreenGraph(8, 8, 0);
  struct Slot {
    int slot, handle, result, stored;
  };
  for (const Slot s : {Slot{3, g, 0, g}, Slot{3, -1, 0, 0}, Slot{16, g, -1, -1},
                       Slot{-1, g, -1, -1}, Slot{15, g, 0, g}, Slot{15, 777, -1, g},
                       Slot{0, ps, -1, 0}}) {
    EXPECT_EQ(SetShaderTextureGraph(s.slot, s.handle), s.result) << s.slot << " " << s.handle;
    EXPECT_EQ(GetShaderTextureGraph(s.slot), s.stored) << s.slot;
  }

  const int vb = CreateHandle(HandleType::VertexBuffer, 0, -1);
  ASSERT_GT(vb, 0);
  auto* b = reinterpret_cast<BufferHandleData*>(GetHandleRecord(vb));
  b->element_count = 4;
  b->element_size = 8;
  b->system_copy = ZIDIV_ALLOC_ZEROED(32);
  const uint8_t data[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  struct Range {
    int start, count, result;
  };
  for (const Range r : {Range{1, 2, 0}, Range{4, 0, 0}, Range{3, 2, -1}, Range{-1, 1, -1},
                        Range{0, -1, -1}})
    EXPECT_EQ(WriteVertexBufferRange(r.start, data, r.count, vb), r.result)
        << r.start << " " << r.count;
  const auto* copy = static_cast<const uint8_t*>(b->system_copy);
  EXPECT_EQ(copy[7], 0);
  EXPECT_EQ(copy[8], 1);
  EXPECT_EQ(copy[23], 16);
  EXPECT_EQ(copy[24], 0);
  EXPECT_EQ(WriteIndexBufferRange(0, data, 1, vb), -1);
  EXPECT_EQ(WriteVertexBufferRange(0, data, 1, g), -1);
}

}  // namespace

namespace {

// A mask that lets every pixel through changes nothing of a draw: each draw's masked rectangle
// holds every pixel it draws. A turned picture reaches up to five pixels past its turned corners
// (its rectangle is widened by five), a quad batch one pixel past its corners' whole positions.
TEST_F(DrawTargetTest, AnOpenMaskLeavesTurnedPicturesAndQuadBatchesAsTheyAreDrawn) {
  // The fast turn reads the sine table that the library's start fills.
  BuildSineTable();
  const int g = LoadPicture(13, 9, 11, true);
  ASSERT_GT(g, 0);
  const QuadBatchVertex quad[4] = {{100.5f, 40.25f, 0.0f, 0.0f},
                                   {130.75f, 47.5f, 1.0f, 0.0f},
                                   {95.5f, 61.75f, 0.0f, 1.0f},
                                   {126.25f, 69.5f, 1.0f, 1.0f}};
  struct Draw {
    const char* what;
    std::function<void()> draw;
  };
  const Draw draws[] = {
      {"turned", [&] { DrawGraphRotatedTurnF(211.6f, 73.3f, 1.7, 0.7, g, 0, 0, 0); }},
      {"turned by the table", [&] { DrawGraphRotatedTurnFastF(311.4f, 70.9f, 2.3f, -2.2f, g, 0, 1, 0); }},
      {"a quad batch", [&] {
         const QuadBatch batch{1, quad, g, 0};
         DrawGraphQuadBatch(&batch);
       }},
  };
  for (const Draw& d : draws) {
    SCOPED_TRACE(d.what);
    SetBackgroundColor(20, 40, 60, 255);
    ClearDrawTarget();
    d.draw();
    Copy unmasked(GetSoftwareDrawTarget());
    ClearDrawTarget();
    ASSERT_EQ(MakeMaskScreen(), 0);
    ClearMaskScreen(0);
    ASSERT_NE(IsMaskScreenActive(), 0);
    d.draw();
    ReleaseMaskScreen();
    ExpectSame(GetSoftwareDrawTarget(), &unmasked.image);
  }
}

using graphics_test::Calls;
using graphics_test::RecordedImageDraw;

// Graph draws on the device (the recording back end): an int-position draw hands its position
// with the integer flag 1, a float-position draw the truncated ints, the floats and flag 0.
class DeviceDrawTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    graphics_test::StartOptions o;
    o.hardware = true;
    o.width = 96;
    o.height = 64;
    Start(o);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    graph_ = MakeEmptyGraph(13, 9, 0);
    ASSERT_GT(graph_, 0);
  }
  int graph_ = -1;
};

TEST_F(DeviceDrawTest, FloatPositionsReachTheDeviceTruncatedWithTheFloatsAndIntegerFlag0) {
  ASSERT_EQ(DrawGraphAtF(10.9f, -0.5f, graph_, 0), 0);
  ASSERT_EQ(DrawGraphAt(10, -1, graph_, 0), 0);
  ASSERT_EQ(Calls().image_draws.size(), 2u);
  const RecordedImageDraw& f = Calls().image_draws[0];
  EXPECT_EQ(f.x, 10);
  EXPECT_EQ(f.y, 0);
  EXPECT_FLOAT_EQ(f.xf, 10.9f);
  EXPECT_FLOAT_EQ(f.yf, -0.5f);
  EXPECT_EQ(f.integer, 0);
  const RecordedImageDraw& i = Calls().image_draws[1];
  EXPECT_EQ(i.x, 10);
  EXPECT_EQ(i.y, -1);
  EXPECT_FLOAT_EQ(i.xf, 10.0f);
  EXPECT_EQ(i.integer, 1);
}

// A vertex list takes the draw colour and the blend parameter in a copy: red, green and blue
// each times the brightness's channel / 255, alpha times the parameter / 255 in blend modes
// other than 0 (integer division, worked by hand); the caller's vertices stay as they were.
TEST_F(DeviceDrawTest, AVertexListsColoursTakeTheBrightnessAndItsAlphaTheBlendParameter) {
  Vertex2D v[3] = {};
  for (Vertex2D& one : v) {
    one.b = 200;
    one.g = 100;
    one.r = 51;
    one.a = 200;
  }
  struct Case {
    int mode, param, red, green, blue;
    uint8_t b, g, r, a;
  };
  const Case cases[] = {
      {1, 128, 255, 128, 64, 50, 50, 51, 100},  // 200*64/255, 100*128/255, 51, 200*128/255
      {0, 128, 255, 128, 64, 50, 50, 51, 200},  // mode 0 keeps the alpha
      {3, 77, 255, 255, 255, 200, 100, 51, 60},  // 200*77/255 = 60.39
      {2, 255, 255, 255, 255, 200, 100, 51, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Calls().vertex_lists.clear();
    SetBlendModeAndParam(c.mode, c.param);
    SetBrightnessRGB(c.red, c.green, c.blue);
    ASSERT_EQ(DrawPrimitive2DWithGraph(v, 3, 4, kNoGraphForVertices, 0), 0);
    ASSERT_EQ(Calls().vertex_lists.size(), 1u);
    const std::vector<uint8_t>& colours = Calls().vertex_lists[0].colours;
    ASSERT_EQ(colours.size(), 12u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(colours[k * 4 + 0], c.b);
      EXPECT_EQ(colours[k * 4 + 1], c.g);
      EXPECT_EQ(colours[k * 4 + 2], c.r);
      EXPECT_EQ(colours[k * 4 + 3], c.a);
    }
    EXPECT_EQ(v[0].a, 200);
    EXPECT_EQ(v[0].b, 200);
  }
}

// A part of a graph is drawn by narrowing the draw area, which the back end is not told; with a
// mask in use the area is put back through the draw-area setter, which hands the whole area to
// the back end again, and without one it is put back as it was stored.
TEST_F(DeviceDrawTest, APartOfAGraphDrawnThroughTheMaskHandsTheWholeAreaBackToTheDevice) {
  ASSERT_EQ(SetDrawAreaRect(3, 2, 91, 61), 0);
  const size_t before = Calls().draw_area_rects.size();
  ASSERT_EQ(DrawGraphSubRect(20, 10, 2, 1, 7, 5, graph_, 0, 0, 0), 0);
  EXPECT_EQ(Calls().draw_area_rects.size(), before) << "without a mask the back end hears of no area";
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(0);
  ASSERT_NE(IsMaskScreenActive(), 0);
  ASSERT_EQ(DrawGraphSubRect(20, 10, 2, 1, 7, 5, graph_, 0, 0, 0), 0);
  ASSERT_GT(Calls().draw_area_rects.size(), before);
  const IntRect last = Calls().draw_area_rects.back();
  EXPECT_EQ(last.left, 3);
  EXPECT_EQ(last.top, 2);
  EXPECT_EQ(last.right, 91);
  EXPECT_EQ(last.bottom, 61);
  ReleaseMaskScreen();
}

}  // namespace
