// Rings and device circles at the far ends of their arguments: radii and thicknesses near the
// top of the int range, centres a billion pixels off the screen, and the rows where the
// walk's two halves meet. The ring's span table must hold, on every area row, the outermost
// point of the outer circle's walk and the innermost of the inner one; the device walks must
// give the points and runs of the midpoint walk. The model decides each row from the walk's
// decision in exact 128-bit arithmetic (bisection, no square roots), and is held to the walk
// written step by step for small radii.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shape_draw.h"
#include "media/graphics/shape_walk.h"
#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "tests/media/graphics/circle_walk_model.h"
#include "tests/media/graphics/graphics_fixture.h"

namespace ring_extremes_test {

using namespace ZiDiv;
using Wide = __int128;
using circle_walk_model::ModelFill;
using circle_walk_model::ModelOutline;
using circle_walk_model::ModelSpans;
using circle_walk_model::PointCounts;
using circle_walk_model::Rule;

// A row's outline points, nearest and farthest, walked step by step.
std::map<int64_t, std::pair<int64_t, int64_t>> WalkedRows(int64_t r) {
  std::map<int64_t, std::pair<int64_t, int64_t>> rows;
  const auto put = [&](int64_t dy, int64_t e) {
    auto [it, fresh] = rows.try_emplace(dy, e, e);
    it->second = {std::min(it->second.first, e), std::max(it->second.second, e)};
  };
  put(0, r), put(r, 0), put(-r, 0);
  int64_t d = 3 - 2 * r, y = r;
  for (int64_t x = 1; x <= y; ++x) {
    if (d < 0) {
      d += 4 * (x - 1) + 6;
    } else {
      d += 4 * (x - 1 - y) + 10;
      --y;
    }
    if (x > y) break;
    put(x, y), put(-x, y), put(y, x), put(-y, x);
  }
  return rows;
}

TEST(RingExtremes, TheRowModelIsTheWalkStepByStep) {
  for (int64_t r = 0; r <= 400; r += r < 40 ? 1 : 13) {
    const Rule rule(r);
    const auto walked = WalkedRows(r);
    for (int64_t t = -r - 2; t <= r + 2; ++t) {
      const auto want = walked.find(t);
      const auto got = rule.Row(t < 0 ? -t : t);
      ASSERT_EQ(got.has_value(), want != walked.end()) << "r " << r << " t " << t;
      if (got) {
        ASSERT_EQ(*got, want->second) << "r " << r << " t " << t;
      }
    }
  }
}

// The radius whose circle about (-1e9, -1e9) passes through (31, 23), where the walk is at its
// last columns.
int32_t DiagonalRadius() {
  const int64_t far = 1000000000;
  const Wide reach = Wide{31 + far} * (31 + far) + Wide{23 + far} * (23 + far);
  int64_t r = 1414213562;
  while (Wide{r + 1} * (r + 1) <= reach) ++r;
  while (Wide{r} * r > reach) --r;
  return static_cast<int32_t>(r);
}

struct RingCase {
  const char* what;
  int32_t cx, cy, r, thickness;
};

std::vector<RingCase> RingCases() {
  const int32_t diagonal = DiagonalRadius();
  return {
      {"ordinary, odd thickness", 30, 20, 10, 3},
      {"ordinary, even thickness", 31, 22, 17, 4},
      {"top arc", 30, INT32_MAX, INT32_MAX - 20, 5},
      {"top arc, thickest", 30, INT32_MAX, INT32_MAX, INT32_MAX},
      {"bottom arc, even", 29, 25 - INT32_MAX, INT32_MAX - 6, 12},
      {"right side", 30 - INT32_MAX, 20, INT32_MAX, 2},
      {"left side", INT32_MAX, 21, INT32_MAX - 25, 7},
      {"diagonal", -1000000000, -1000000000, diagonal, 9},
      {"diagonal, even", -1000000000, -1000000000, diagonal - 3, 6},
      {"centre a billion above", 30, -1000000000, INT32_MAX, 3},
      {"thick past the int range", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX - 1},
      {"far corner", INT32_MAX, INT32_MIN, INT32_MAX, 1000000},
  };
}

class RingExtremesScreen : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    graphics_test::StartOptions o;
    o.bits = 32;
    o.width = 64;
    o.height = 48;
    Start(o);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    ASSERT_EQ(SetDrawAreaRect(area_.left, area_.top, area_.right, area_.bottom), 0);
    ASSERT_EQ(GetDrawSettings().draw_area.bottom, area_.bottom);
  }
  const IntRect area_{3, 2, 61, 45};  // 58 x 43
};

TEST_F(RingExtremesScreen, RingSpansHoldTheWalksOutermostAndInnermostPoints) {
  for (const RingCase& c : RingCases()) {
    SCOPED_TRACE(c.what);
    std::vector<ThicknessSpanRow> got(static_cast<size_t>(area_.bottom));
    ASSERT_EQ(ComputeCircleThicknessSpans(c.cx, c.cy, c.r, c.thickness, got.data()), 0);
    const auto want = ModelSpans(area_, c.cx, c.cy, c.r, c.thickness);
    bool any = false;
    for (int y = 0; y < area_.bottom; ++y) {
      const ThicknessSpanRow& g = got[static_cast<size_t>(y)];
      const ThicknessSpanRow& w = want[static_cast<size_t>(y)];
      any = any || w.flags != 0;
      ASSERT_EQ(g.flags, w.flags) << "row " << y;
      ASSERT_EQ(g.outer_left, w.outer_left) << "row " << y;
      ASSERT_EQ(g.outer_right, w.outer_right) << "row " << y;
      ASSERT_EQ(g.inner_left, w.inner_left) << "row " << y;
      ASSERT_EQ(g.inner_right, w.inner_right) << "row " << y;
    }
    if (std::string(c.what) != "far corner") {
      EXPECT_TRUE(any) << "the ring misses the area";
    }
  }
}

// Drawn on the screen, each ring lights exactly the pixels of its model's spans: one segment
// from outer left to outer right, or two beside an open inner span, cut to the area.
TEST_F(RingExtremesScreen, RingsOfHugeRadiiDrawTheirSpans) {
  const uint32_t white = PackScreenColor(255, 255, 255);
  for (const RingCase& c : RingCases()) {
    SCOPED_TRACE(c.what);
    SetBackgroundColor(0, 0, 0, 255);
    ClearDrawTarget();
    ASSERT_EQ(DrawCircleShape(c.cx, c.cy, c.r, white, 0, c.thickness), 0);
    const auto spans = ModelSpans(area_, c.cx, c.cy, c.r, c.thickness);
    const MEMIMG* screen = GetSoftwareDrawTarget();
    ASSERT_NE(screen, nullptr);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        bool lit = false;
        if (y >= area_.top && y < area_.bottom && x >= area_.left && x < area_.right) {
          const ThicknessSpanRow& s = spans[static_cast<size_t>(y)];
          if (s.flags != 0) {
            if ((s.flags & 12) != 0 && s.inner_left < s.inner_right)
              lit = (x >= s.outer_left && x <= s.inner_left) || (x >= s.inner_right && x <= s.outer_right);
            else
              lit = x >= s.outer_left && x <= s.outer_right;
          }
        }
        uint32_t v = 0;
        std::memcpy(&v, screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch + x * 4, 4);
        ASSERT_EQ((v & 0xFFFFFF) != 0, lit) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(RingExtremes, DeviceCircleWalksOfHugeRadiiGiveThePointsAndRunsOfTheWalk) {
  const IntRect area{3, 2, 61, 45};
  std::vector<RingCase> cases = RingCases();
  cases.push_back({"radius 0", 30, 20, 0, 1});
  cases.push_back({"radius 1", 3, 44, 1, 1});
  cases.push_back({"radius 7", 60, 2, 7, 1});
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.what);
    PointCounts points;
    WalkCircleOutline(c.cx, c.cy, c.r, area, [&](int x, int y) { ++points[{x, y}]; });
    EXPECT_EQ(points, ModelOutline(area, c.cx, c.cy, c.r));
    std::map<int, std::pair<int, int>> runs;
    ShapeRowRuns fill(area, [&](int y, int left, int right) {
      EXPECT_TRUE(runs.emplace(y, std::pair{left, right}).second) << "row " << y << " twice";
    });
    WalkCircleFill(c.cx, c.cy, c.r, fill);
    EXPECT_EQ(runs, ModelFill(area, c.cx, c.cy, c.r));
  }
}

// The oval's walk step by step (the midpoint circle of the larger radius, the minor offset
// advanced through an accumulator of the smaller one), its points and runs in the order it
// gives them, unclipped.
struct SteppedOval {
  std::vector<std::pair<int64_t, int64_t>> points;
  std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>> runs;

  SteppedOval(int64_t cx, int64_t cy, int64_t rx, int64_t ry, bool fill) {
    const bool wide = rx >= ry;
    const int64_t R = wide ? rx : ry, s = wide ? ry : rx, k = R * R / s;
    int64_t M = R, m = 0, a = 0, d = 3 - 2 * R, e = 3 - 4 * R;
    const auto advance = [&] {
      a += s;
      if (a >= k) ++m, a -= k;
    };
    const auto step = [&] {
      if (d < 0) {
        advance();
        d += 4 * m + 2;
        e += 4 * m;
      } else if (--M, e < 0) {
        advance();
        d += 4 * (m - M) + 2;
        e += 4 * (m - M) + 2;
      } else {
        d -= 4 * M;
        e += 2 - 4 * M;
      }
    };
    const auto at = [&](int64_t along, int64_t across) {
      return wide ? std::pair{cx + along, cy + across} : std::pair{cx + across, cy + along};
    };
    const auto run = [&](int64_t y, int64_t half) { runs.push_back({y, {cx - half, cx + half}}); };
    if (!fill) {
      points.push_back(at(-R, 0));
      points.push_back(at(R, 0));
      do {
        const int64_t old_M = M, old_m = m;
        step();
        if ((M != old_M || m != old_m) && M > 0)
          for (int sx : {1, -1})
            for (int sy : {1, -1}) points.push_back(at(M * sx, m * sy));
      } while (M > 0);
      points.push_back(at(0, -m));
      points.push_back(at(0, m));
    } else if (wide) {
      run(cy, R);
      while (M >= 0) {
        const int64_t old_m = m;
        step();
        if (m != old_m) run(cy - m, M), run(cy + m, M);
      }
    } else {
      while (M >= 0) {
        if (d >= 0) run(cy - M, m), run(cy + M, m);
        step();
      }
    }
  }
};

// Ovals of very unequal radii pass their idle steps at once: they still give the points and
// runs of the walk step by step, in its order (the area holds every one of them).
TEST(RingExtremes, DeviceOvalWalksGiveTheirStepByStepPointsAndRuns) {
  const IntRect area{-40000, -40000, 40000, 40000};
  const int radii[][2] = {{300, 1}, {1, 299}, {1001, 3}, {4, 997}, {17, 5}, {5, 17}, {64, 63}, {30, 30}, {257, 2}, {2, 1}};
  for (const auto& r : radii) {
    for (const bool fill : {false, true}) {
      SCOPED_TRACE(std::to_string(r[0]) + " x " + std::to_string(r[1]) + (fill ? " filled" : ""));
      const SteppedOval want(7, -3, r[0], r[1], fill);
      if (!fill) {
        std::vector<std::pair<int64_t, int64_t>> points;
        WalkOvalOutline(7, -3, r[0], r[1], area, [&](int x, int y) { points.push_back({x, y}); });
        EXPECT_EQ(points, want.points);
        continue;
      }
      std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>> runs, first;
      ShapeRowRuns rows(area, [&](int y, int left, int right) { runs.push_back({y, {left, right}}); });
      WalkOvalFill(7, -3, r[0], r[1], rows);
      std::map<int64_t, bool> seen;
      for (const auto& run : want.runs)
        if (!seen[run.first]) seen[run.first] = true, first.push_back(run);
      EXPECT_EQ(runs, first);
    }
  }
}

}  // namespace ring_extremes_test
