// The software blits against their peers in the same run: memcpy of the same bytes for the
// opaque tile copy, pixman's OVER operator on the same images for the alpha pictures.
// Run on one core; compare the bytes-per-second figures of each pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"

namespace blit_bench {

using namespace ZiDiv;

constexpr int kScreenW = 640, kScreenH = 480;

struct Setup {
  Setup() {
    BuildMemImgTables();
    const IntRect area{0, 0, kScreenW, kScreenH};
    SetMemImgDrawArea(&area);
    SetMemImgDrawBrightness(0xFFFFFF);
  }
};
const Setup g_setup;

uint32_t* Row32(MEMIMG& m, int y) {
  return reinterpret_cast<uint32_t*>(m.pixels + static_cast<ptrdiff_t>(y) * m.base->pitch);
}

// ---- 16 by 16 opaque tiles, as map drawing does: one call per tile -----------------------

void TileCopy(benchmark::State& state, int format, int transparent) {
  MEMIMG screen{}, tile{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, format, 0, 0);
  CreateMemImg(&tile, 16, 16, -1, 0xFFFFFFFF, format, 0, 0);
  FillMemImgRect(&screen, nullptr, 0);
  FillMemImgRect(&tile, nullptr, 0x01234567);
  SetMemImgBlendMode(0, 255);
  const int bytes = MemImgPixelSize(&tile);
  int x = 0, y = 0;
  for (auto _ : state) {
    MemImgDraw(&screen, &tile, x, y, transparent, nullptr);
    x += 16;
    if (x >= kScreenW) {
      x = 0;
      y = y + 16 >= kScreenH ? 0 : y + 16;
    }
  }
  benchmark::DoNotOptimize(screen.pixels);
  state.SetBytesProcessed(state.iterations() * 16 * 16 * bytes);
  ReleaseMemImg(&tile);
  ReleaseMemImg(&screen);
}

void TileMemcpy(benchmark::State& state, int bytes) {
  std::vector<uint8_t> screen(static_cast<size_t>(kScreenW) * kScreenH * bytes);
  std::vector<uint8_t> tile(static_cast<size_t>(16) * 16 * bytes, 0x55);
  const size_t pitch = static_cast<size_t>(kScreenW) * bytes;
  const size_t row = static_cast<size_t>(16) * bytes;
  int x = 0, y = 0;
  for (auto _ : state) {
    uint8_t* d = screen.data() + y * pitch + x * bytes;
    const uint8_t* s = tile.data();
    for (int r = 0; r < 16; ++r) {
      std::memcpy(d, s, row);
      benchmark::ClobberMemory();
      d += pitch;
      s += row;
    }
    x += 16;
    if (x >= kScreenW) {
      x = 0;
      y = y + 16 >= kScreenH ? 0 : y + 16;
    }
  }
  benchmark::DoNotOptimize(screen.data());
  state.SetBytesProcessed(state.iterations() * 16 * 16 * bytes);
}

BENCHMARK_CAPTURE(TileMemcpy, 32bit, 4);
BENCHMARK_CAPTURE(TileCopy, 32bit_opaque, 1, 0);
BENCHMARK_CAPTURE(TileCopy, 32bit_colour_key, 1, 1);
BENCHMARK_CAPTURE(TileMemcpy, 16bit, 2);
BENCHMARK_CAPTURE(TileCopy, 16bit_opaque, 0, 0);

// ---- 320 by 240 32-bit pictures with source alpha -----------------------------------------

// A picture like a character or effect image: a soft-edged disc over transparency (about
// half the pixels transparent, most of the rest opaque), or alpha at random.
void FillPicture(MEMIMG& pic, bool random_alpha) {
  std::mt19937 rng(7);
  for (int y = 0; y < pic.height; ++y) {
    uint32_t* row = Row32(pic, y);
    for (int x = 0; x < pic.width; ++x) {
      uint32_t a;
      if (random_alpha) {
        a = rng() & 0xFF;
      } else {
        const double dx = (x - pic.width / 2.0) / (pic.width / 2.0);
        const double dy = (y - pic.height / 2.0) / (pic.height / 2.0);
        const double r = std::sqrt(dx * dx + dy * dy);
        a = r < 0.7 ? 255 : r > 0.8 ? 0 : static_cast<uint32_t>((0.8 - r) * 2550);
      }
      row[x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
}

void PictureBlit(benchmark::State& state, bool random_alpha, int param) {
  MEMIMG screen{}, pic{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, 1, 0, 0);
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillMemImgRect(&screen, nullptr, 0x00406080);
  FillPicture(pic, random_alpha);
  SetMemImgBlendMode(1, param);
  for (auto _ : state) {
    MemImgDraw(&screen, &pic, 100, 100, 1, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 320 * 240 * 4);
  ReleaseMemImg(&pic);
  ReleaseMemImg(&screen);
}

void PicturePixman(benchmark::State& state, bool random_alpha, int param) {
  MEMIMG pic{};
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillPicture(pic, random_alpha);
  // pixman takes premultiplied colour.
  std::vector<uint32_t> src(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = Row32(pic, y)[x], a = p >> 24;
      src[y * 320 + x] = a << 24 | (((p >> 16) & 255) * a / 255) << 16 |
                         (((p >> 8) & 255) * a / 255) << 8 | ((p & 255) * a / 255);
    }
  }
  std::vector<uint32_t> dst(kScreenW * kScreenH, 0x00406080);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 320, 240, src.data(), 320 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, dst.data(),
                                               kScreenW * 4);
  pixman_image_t* mask = nullptr;
  if (param != 255) {
    const auto v = static_cast<uint16_t>(param * 257);
    const pixman_color_t c{v, v, v, v};
    mask = pixman_image_create_solid_fill(&c);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 100, 100, 320, 240);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 320 * 240 * 4);
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
  ReleaseMemImg(&pic);
}

BENCHMARK_CAPTURE(PicturePixman, disc_full, false, 255);
BENCHMARK_CAPTURE(PictureBlit, disc_full, false, 255);
BENCHMARK_CAPTURE(PicturePixman, random_full, true, 255);
BENCHMARK_CAPTURE(PictureBlit, random_full, true, 255);
BENCHMARK_CAPTURE(PicturePixman, disc_param200, false, 200);
BENCHMARK_CAPTURE(PictureBlit, disc_param200, false, 200);
BENCHMARK_CAPTURE(PicturePixman, random_param200, true, 200);
BENCHMARK_CAPTURE(PictureBlit, random_param200, true, 200);

}  // namespace blit_bench

BENCHMARK_MAIN();
