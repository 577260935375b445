// The triangle kernel against pixman in the same run: a 640 x 480 32-bit textured quad
// drawn as two triangles, against pixman_image_composite with the same affine transform and
// nearest sampling (SRC for the plain store, OVER for an alpha source); 10,000 flat
// triangles of about 100 pixels each, against pixman_composite_triangles with an a1 mask;
// and memcpy of the screen as the floor. Compare the pixels-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_triangle.h"
#include "bench/media/soft/pixman_support.h"
#include "bench/media/soft/soft_bench_support.h"
#include "bench/support/brief_run.h"

namespace triangle_bench {

using namespace ZiDiv;

constexpr int kW = soft_bench::kScreenW, kH = soft_bench::kScreenH;
using soft_bench::Row32;

struct Setup {
  Setup() { soft_bench::PrepareKernelState(); }
};
const Setup g_setup;

// How the quad's source sits under the screen: texel coordinates of the screen's corners
// (top left, top right, bottom left, bottom right) and the source's size.
struct Mapping {
  int src_w, src_h;
  int u[4], v[4];
};

// One texel per pixel; the source shown at twice its size; the source turned by about ten
// degrees.
const Mapping kSame{kW, kH, {0, kW, 0, kW}, {0, 0, kH, kH}};
const Mapping kDouble{kW / 2, kH / 2, {0, kW / 2, 0, kW / 2}, {0, 0, kH / 2, kH / 2}};
const Mapping kTurned{1024, 1024, {200, 830, 117, 747}, {100, 211, 573, 684}};

void FillSource(MEMIMG& src, bool alpha) {
  std::mt19937 rng(3);
  for (int y = 0; y < src.height; ++y) {
    uint32_t* row = Row32(src, y);
    for (int x = 0; x < src.width; ++x) {
      const uint32_t a = alpha ? ((x / 8 + y / 8) % 3 == 0 ? 0 : (x / 8 + y / 8) % 3 == 1 ? 255 : rng() & 0xFF) : 255;
      row[x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
}

void Quad(benchmark::State& state, const Mapping& m, int mode, bool alpha) {
  MEMIMG screen{}, src{};
  CreateMemImg(&screen, kW, kH, -1, 0, 1, 0, 0);
  CreateMemImg(&src, m.src_w, m.src_h, -1, 0, 1, 0, alpha ? 1 : 0);
  FillMemImgRect(&screen, nullptr, 0);
  FillSource(src, alpha);
  SetMemImgBlendMode(mode, mode == 1 ? 128 : 255);
  const TriangleVertex c[4] = {{0, 0, m.u[0], m.v[0]}, {kW, 0, m.u[1], m.v[1]},
                               {0, kH, m.u[2], m.v[2]}, {kW, kH, m.u[3], m.v[3]}};
  const TriangleVertex t1[3] = {c[0], c[1], c[2]}, t2[3] = {c[1], c[2], c[3]};
  for (auto _ : state) {
    // The plain store draws every texel; an alpha source skips its clear texels.
    MemImgDrawTriangle(&screen, &src, t1, alpha ? 1 : 0, nullptr, 0);
    MemImgDrawTriangle(&screen, &src, t2, alpha ? 1 : 0, nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  ReleaseMemImg(&src);
  ReleaseMemImg(&screen);
}

// pixman: the destination pixel (x, y) samples the source at the affine image of its centre.
void PixmanQuad(benchmark::State& state, const Mapping& m, pixman_op_t op, bool alpha,
                bool half_mask) {
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0);
  std::vector<uint32_t> src(static_cast<size_t>(m.src_w) * m.src_h);
  MEMIMG pic{};
  CreateMemImg(&pic, m.src_w, m.src_h, -1, 0, 1, 0, alpha ? 1 : 0);
  FillSource(pic, alpha);
  for (int y = 0; y < m.src_h; ++y) {
    for (int x = 0; x < m.src_w; ++x) {
      const uint32_t p = Row32(pic, y)[x], a = p >> 24;
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      src[static_cast<size_t>(y) * m.src_w + x] =
          alpha ? a << 24 | pm((p >> 16) & 255) << 16 | pm((p >> 8) & 255) << 8 | pm(p & 255) : p;
    }
  }
  ReleaseMemImg(&pic);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
  pixman_image_t* s = pixman_image_create_bits(alpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                               m.src_w, m.src_h, src.data(), m.src_w * 4);
  pixman_transform_t t;
  const double a = (m.u[1] - m.u[0]) / double(kW), b = (m.u[2] - m.u[0]) / double(kH);
  const double c = (m.v[1] - m.v[0]) / double(kW), e = (m.v[2] - m.v[0]) / double(kH);
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(a);
  t.matrix[0][1] = pixman_double_to_fixed(b);
  t.matrix[0][2] = pixman_int_to_fixed(m.u[0]);
  t.matrix[1][0] = pixman_double_to_fixed(c);
  t.matrix[1][1] = pixman_double_to_fixed(e);
  t.matrix[1][2] = pixman_int_to_fixed(m.v[0]);
  pixman_image_set_transform(s, &t);
  soft_bench::RunComposite(state, op, s, d, half_mask);
}

void ScreenMemcpy(benchmark::State& state) {
  std::vector<uint32_t> a(static_cast<size_t>(kW) * kH, 1), b(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * 4);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

BENCHMARK(ScreenMemcpy);
BENCHMARK_CAPTURE(Quad, same_mode0, kSame, 0, false);
BENCHMARK_CAPTURE(PixmanQuad, same_src, kSame, PIXMAN_OP_SRC, false, false);
BENCHMARK_CAPTURE(Quad, double_mode0, kDouble, 0, false);
BENCHMARK_CAPTURE(PixmanQuad, double_src, kDouble, PIXMAN_OP_SRC, false, false);
BENCHMARK_CAPTURE(Quad, turned_mode0, kTurned, 0, false);
BENCHMARK_CAPTURE(PixmanQuad, turned_src, kTurned, PIXMAN_OP_SRC, false, false);
BENCHMARK_CAPTURE(Quad, same_mode1_alpha, kSame, 1, true);
BENCHMARK_CAPTURE(PixmanQuad, same_over_half, kSame, PIXMAN_OP_OVER, true, true);
BENCHMARK_CAPTURE(Quad, double_mode1_alpha, kDouble, 1, true);
BENCHMARK_CAPTURE(PixmanQuad, double_over_half, kDouble, PIXMAN_OP_OVER, true, true);
BENCHMARK_CAPTURE(Quad, turned_mode1_alpha, kTurned, 1, true);
BENCHMARK_CAPTURE(PixmanQuad, turned_over_half, kTurned, PIXMAN_OP_OVER, true, true);

// ---- 10,000 flat triangles of about 100 pixels --------------------------------------------

constexpr int kTriangles = 10000;

std::vector<TriangleVertex> Triangles() {
  std::mt19937 rng(11);
  std::vector<TriangleVertex> out;
  for (int i = 0; i < kTriangles; ++i) {
    const int x = static_cast<int>(rng() % (kW - 20)), y = static_cast<int>(rng() % (kH - 20));
    // Legs of 14 pixels: about 100 pixels each, in one of four turns.
    const int k = i % 4;
    const int dx = k & 1 ? -14 : 14, dy = k & 2 ? -14 : 14;
    const int bx = k & 1 ? x + 14 : x, by = k & 2 ? y + 14 : y;
    out.push_back({bx, by, 0, 0});
    out.push_back({bx + dx, by, 0, 0});
    out.push_back({bx, by + dy, 0, 0});
  }
  return out;
}

void FlatTriangles(benchmark::State& state) {
  MEMIMG screen{};
  CreateMemImg(&screen, kW, kH, -1, 0, 1, 0, 0);
  SetMemImgBlendMode(0, 255);
  const auto t = Triangles();
  for (auto _ : state) {
    for (int i = 0; i < kTriangles; ++i) {
      MemImgDrawTriangle(&screen, nullptr, &t[3 * static_cast<size_t>(i)], 0, nullptr,
                         0xFF000000u | static_cast<uint32_t>(i));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  ReleaseMemImg(&screen);
}

pixman_triangle_t ToPixman(const TriangleVertex* v) {
  // Our corners stand at pixel centres.
  auto p = [](const TriangleVertex& c) {
    return pixman_point_fixed_t{pixman_double_to_fixed(c.x + 0.5), pixman_double_to_fixed(c.y + 0.5)};
  };
  return pixman_triangle_t{p(v[0]), p(v[1]), p(v[2])};
}

// One pixman call per triangle, each with its own colour, as the kernel draws them.
void PixmanTriangles(benchmark::State& state) {
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
  const auto t = Triangles();
  std::vector<pixman_triangle_t> pt;
  for (int i = 0; i < kTriangles; ++i) pt.push_back(ToPixman(&t[3 * static_cast<size_t>(i)]));
  std::vector<pixman_image_t*> colours;
  for (int i = 0; i < 256; ++i) {
    const pixman_color_t c{static_cast<uint16_t>(i * 257), 0x4000, 0x8000, 0xFFFF};
    colours.push_back(pixman_image_create_solid_fill(&c));
  }
  // One call a triangle is slow: a brief run draws only a few.
  const int count = bench_support::Amount(kTriangles, 100);
  for (auto _ : state) {
    for (int i = 0; i < count; ++i) {
      pixman_composite_triangles(PIXMAN_OP_SRC, colours[static_cast<size_t>(i) & 255], d,
                                 PIXMAN_a1, 0, 0, 0, 0, 1, &pt[static_cast<size_t>(i)]);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
  for (auto* c : colours) pixman_image_unref(c);
  pixman_image_unref(d);
}

// All triangles in one pixman call, in one colour: pixman's best case.
void PixmanTrianglesBatched(benchmark::State& state) {
  std::vector<uint32_t> dst(static_cast<size_t>(kW) * kH, 0);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
  const auto t = Triangles();
  std::vector<pixman_triangle_t> pt;
  for (int i = 0; i < kTriangles; ++i) pt.push_back(ToPixman(&t[3 * static_cast<size_t>(i)]));
  const pixman_color_t c{0x8000, 0x4000, 0x2000, 0xFFFF};
  pixman_image_t* colour = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    pixman_composite_triangles(PIXMAN_OP_SRC, colour, d, PIXMAN_a1, 0, 0, 0, 0, kTriangles,
                               pt.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  pixman_image_unref(colour);
  pixman_image_unref(d);
}

BENCHMARK(FlatTriangles);
BENCHMARK(PixmanTriangles);
BENCHMARK(PixmanTrianglesBatched);

}  // namespace triangle_bench

BENCHMARK_MAIN();
