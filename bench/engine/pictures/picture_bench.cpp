// Pictures on the software path. DrawBand of 1,000 on-screen pictures with a tint, a zoom and
// an opacity against direct blits of the same cells (blend, brightness and a stretched draw
// each) in the same run; and the frame update of 10,000 moving pictures against a plain loop
// that interpolates the same fields.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/game/engine.h"
#include "engine/pictures/picture.h"
#include "engine/shell/shell_graphics.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"

namespace picture_bench {

using namespace ZiDiv;

constexpr int kWidth = 640, kHeight = 480;
constexpr int kPictures = 1000;

struct Setup {
  engine::Engine engine;
  int sheet = -1;
  std::vector<int> cells;
};

// The setup runs once, at the first call, and its result is kept. A failed start is remembered as
// null and not tried again, so callers that draw must check for it.
Setup* Scene() {
  static Setup* setup = [] {
    auto* s = new Setup;
    s->engine.UseGraphicsFrontEnd(true);
    InitializeBaseImageModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
    // The cast gives this return the same type as the last one, which the lambda's deduced return
    // type requires.
    if (StartGraphicsSystem() != 0) return static_cast<Setup*>(nullptr);
    SetDrawTargetScreen(kDrawScreenBack);
    BASEIMAGE image{};
    CreateBaseImageARGB8(128, 32, &image);
    // A fixed seed gives the same noise in every run. The first step makes 3 * 214013 + 2531011 =
    // 3173050, and its bits from 16 up give the byte 48. The noise fills all four bytes of a
    // pixel, alpha included.
    uint32_t seed = 3;
    for (int y = 0; y < 32; ++y) {
      // Rows are found through the pitch, as a row in memory may be longer than its 512 bytes of
      // pixels.
      uint8_t* row = static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch;
      for (int x = 0; x < 128 * 4; ++x) {
        seed = seed * 214013u + 2531011u;
        row[x] = static_cast<uint8_t>(seed >> 16);
      }
    }
    s->sheet = MakeGraphFromBaseImage(&image);
    // The pixels are needed only until the graph has been made from them.
    ReleaseBaseImage(&image);
    for (int c = 0; c < 4; ++c) s->cells.push_back(MakeDerivedGraph(c * 32, 0, 32, 32, s->sheet));
    return s;
  }();
  return setup;
}

// 1,000 pictures spread over the screen, zoomed 150 %, half opaque, tinted dark red.
void ShowPictures(engine::PictureList& list, const Setup& s, int offset_x) {
  list.Clear(false);
  list.pictures.resize(kPictures);
  for (int i = 0; i < kPictures; ++i) {
    engine::Picture& p = list.pictures[static_cast<size_t>(i)];
    p.number = i;
    // The handles are set by hand and marked as not stale, since these pictures have no file name
    // to load from.
    p.imageStale = 0;
    p.imageHandle = s.sheet;
    p.cellHandles = s.cells;
    p.cellWidth = p.cellHeight = p.startCellWidth = p.startCellHeight = 32;
    // Patterns count from 1, so pattern 1 + i % 4 is the cell that BM_DirectBlits takes as cells[i
    // % 4].
    p.pattern = 1 + i % 4;
    // A 32-pixel cell at 150 % is 48 pixels wide, so with offset 0 the largest x is 591 and the
    // picture ends within the 640 pixels. Picture 100 stands at x 148 and y 116.
    p.targetX = p.startX = offset_x + (i * 37) % (kWidth - 48);
    p.targetY = p.startY = (i * 53) % (kHeight - 48);
    p.targetZoomX = p.startZoomX = p.targetZoomY = p.startZoomY = 150;
    p.targetOpacity = p.startOpacity = 128;
    // Start and target are equal here as in the other fields, so the pictures stand still. Added
    // to 255, the tint gives the 215, 175, 175 that BM_DirectBlits sets as brightness.
    p.targetTint = p.startTint = {-40, -80, -80};
    p.moveFramesLeft = -1;
    p.moveFrames = 1;
  }
  // The pictures were written straight into the vector, so the index has to be built again before
  // the list is used.
  list.RebuildIndex();
}

void BM_DrawBand(benchmark::State& state) {
  Setup* s = Scene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  engine::PictureList list;
  ShowPictures(list, *s, 0);
  for (auto _ : state) list.DrawBand(0);
  // Counted in pictures, so that the rates of the benchmarks can be compared directly.
  state.SetItemsProcessed(state.iterations() * kPictures);
}

// The same cells with the same blend, brightness and rectangles, straight to the media layer.
void BM_DirectBlits(benchmark::State& state) {
  Setup* s = Scene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  struct Blit {
    int x1, y1, x2, y2, cell;
  };
  // The rectangles are worked out before the timing, with the same formulas as in ShowPictures, so
  // the loop holds nothing but media calls.
  std::vector<Blit> blits;
  for (int i = 0; i < kPictures; ++i) {
    const int x = (i * 37) % (kWidth - 48);
    const int y = (i * 53) % (kHeight - 48);
    blits.push_back({x, y, x + 48, y + 48, s->cells[static_cast<size_t>(i % 4)]});
  }
  for (auto _ : state) {
    for (const Blit& b : blits) {
      SetBlendModeAndParam(1, 128);
      SetBrightnessRGB(215, 175, 175);
      DrawGraphStretched(b.x1, b.y1, b.x2, b.y2, b.cell, 1);
      // Blend and brightness are put back after every blit, which makes five calls for each
      // picture.
      SetBlendModeAndParam(0, 255);
      SetBrightnessRGB(255, 255, 255);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPictures);
}

// Pictures wholly right of the screen: no draw call at all.
void BM_DrawBandOffScreen(benchmark::State& state) {
  Setup* s = Scene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  engine::PictureList list;
  // The smallest x is 650, already past the right edge at 640.
  ShowPictures(list, *s, kWidth + 10);
  for (auto _ : state) list.DrawBand(0);
  state.SetItemsProcessed(state.iterations() * kPictures);
}

constexpr int kMoving = 10000;

void BM_UpdateMoving(benchmark::State& state) {
  // Needed for the engine it creates; the result is not checked, as this benchmark draws nothing.
  Scene();
  // This list belongs to the engine and not to the benchmark, so it is cleared before use and
  // again at the end.
  engine::PictureList& list = engine::LivePictures();
  list.Clear(false);
  list.pictures.resize(kMoving);
  for (int i = 0; i < kMoving; ++i) {
    engine::Picture& p = list.pictures[static_cast<size_t>(i)];
    p.number = i;
    p.fileName = "a.png";
    p.targetX = i, p.targetY = 2 * i, p.targetOpacity = 255, p.targetAngle = 900;
    // A billion frames, so that no movement comes to its end while the time is taken.
    p.moveFrames = 1000000000;
    p.moveFramesLeft = 1000000000;
  }
  list.RebuildIndex();
  for (auto _ : state) list.UpdateFrame();
  state.SetItemsProcessed(state.iterations() * kMoving);
  list.Clear(false);
}

// The plain peer: the same counters and the current position, zoom, opacity, angle and tint
// of every picture.
void BM_PlainInterpolation(benchmark::State& state) {
  struct Moving {
    double sx, tx, sy, ty, szx, tzx, szy, tzy;
    int32_t so, to, sa, ta, left, total;
    int32_t st[3], tt[3];
    double x, y, zx, zy;
    int32_t o, a, t[3];
  };
  std::vector<Moving> moving(kMoving);
  for (int i = 0; i < kMoving; ++i) {
    Moving& m = moving[static_cast<size_t>(i)];
    m = Moving{};
    m.tx = i, m.ty = 2 * i, m.to = 255, m.ta = 900, m.szx = m.tzx = m.szy = m.tzy = 100;
    m.left = m.total = 1000000000;
  }
  for (auto _ : state) {
    for (Moving& m : moving) {
      // Counts down and stops at -1, so a finished movement stays at -1 however long the loop
      // runs.
      m.left = m.left - 1 < -1 ? -1 : m.left - 1;
      const int64_t l = m.left < 0 ? 0 : m.left;
      // The share of the way still to go, from 1 at the start to 0 at the target. With a start of
      // 0, a target of 100 and 4 of 10 frames left, it is 0.4 and the position is 100 - 40 = 60.
      const double f = static_cast<double>(l) / m.total;
      m.x = m.tx + (m.sx - m.tx) * f;
      m.y = m.ty + (m.sy - m.ty) * f;
      m.zx = m.tzx + (m.szx - m.tzx) * f;
      m.zy = m.tzy + (m.szy - m.tzy) * f;
      // The product needs 64 bits: a difference of 900 times a billion frames is far beyond
      // int32_t. The division cuts toward zero.
      m.o = static_cast<int32_t>(m.to + (int64_t{m.so} - m.to) * l / m.total);
      m.a = static_cast<int32_t>(m.ta + (int64_t{m.sa} - m.ta) * l / m.total);
      for (int c = 0; c < 3; ++c) m.t[c] = static_cast<int32_t>(m.tt[c] + (int64_t{m.st[c]} - m.tt[c]) * l / m.total);
    }
    // Makes the results count as used, so the compiler cannot drop the loop.
    benchmark::DoNotOptimize(moving.data());
  }
  state.SetItemsProcessed(state.iterations() * kMoving);
}

BENCHMARK(BM_DrawBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectBlits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBandOffScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateMoving)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainInterpolation)->Unit(benchmark::kMicrosecond);

}  // namespace picture_bench

BENCHMARK_MAIN();
