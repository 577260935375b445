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
#include "bench/media/soft/soft_bench_support.h"

namespace blit_bench {

using namespace ZiDiv;

using soft_bench::kScreenH;
using soft_bench::kScreenW;
using soft_bench::Row32;

// Times the software kernels on tile copies, alpha pictures and scaled draws, each beside a memcpy
// or pixman run that moves as many destination bytes. A run builds and fills its images, sets the
// blend state, times the draws alone in the state loop, then reports bytes and releases the
// images. Blend mode and brightness belong to no image and outlast a run, so each kernel run sets
// its own mode before drawing. The alpha runs on both sides take their pixels from FillPicture,
// which yields the same picture on every call with the same flag; the pixman side premultiplies it
// first.
struct Setup {
  Setup() { soft_bench::PrepareKernelState(); }
};
// Constructed during static initialisation, so the tables, draw area and white brightness are in
// place before the main from BENCHMARK_MAIN runs a benchmark.
const Setup g_setup;

// ---- 16 by 16 opaque tiles, as map drawing does: one call per tile -----------------------

void TileCopy(benchmark::State& state, int format, int transparent) {
  MEMIMG screen{}, tile{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, format, 0, 0);
  CreateMemImg(&tile, 16, 16, -1, 0xFFFFFFFF, format, 0, 0);
  FillMemImgRect(&screen, nullptr, 0);
  FillMemImgRect(&tile, nullptr, 0x01234567);
  // The mode left by an earlier run would otherwise still apply here, whatever order or filter the
  // benchmarks run in.
  SetMemImgBlendMode(0, 255);
  const int bytes = MemImgPixelSize(&tile);
  int x = 0, y = 0;
  for (auto _ : state) {
    MemImgDraw(&screen, &tile, x, y, transparent, nullptr);
    x += 16;
    if (x >= kScreenW) {
      x = 0;
      // The walk covers 40 tiles across and 30 down, 1,200 places in all; after the row at y = 464
      // it returns to the top, so no tile crosses the screen's edge.
      y = y + 16 >= kScreenH ? 0 : y + 16;
    }
  }
  benchmark::DoNotOptimize(screen.pixels);
  state.SetBytesProcessed(state.iterations() * 16 * 16 * bytes);
  ReleaseMemImg(&tile);
  ReleaseMemImg(&screen);
}

// Follows the same walk as TileCopy over plain buffers with no padding between rows, so the two
// runs differ in the copy itself and not in the places written.
void TileMemcpy(benchmark::State& state, int bytes) {
  std::vector<uint8_t> screen(static_cast<size_t>(kScreenW) * kScreenH * bytes);
  std::vector<uint8_t> tile(static_cast<size_t>(16) * 16 * bytes, 0x55);
  const size_t pitch = static_cast<size_t>(kScreenW) * bytes;
  const size_t row = static_cast<size_t>(16) * bytes;
  int x = 0, y = 0;
  for (auto _ : state) {
    // Byte offset of the tile's top left pixel: at 4 bytes a pixel, x = 32 and y = 16 give 16 *
    // 2560 + 128 = 41,088.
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

// This single 4-byte run is the peer of both 32-bit tile copies below, the opaque one and the
// colour-keyed one.
BENCHMARK_CAPTURE(TileMemcpy, 32bit, 4);
BENCHMARK_CAPTURE(TileCopy, 32bit_opaque, 1, 0);
BENCHMARK_CAPTURE(TileCopy, 32bit_colour_key, 1, 1);
BENCHMARK_CAPTURE(TileMemcpy, 16bit, 2);
BENCHMARK_CAPTURE(TileCopy, 16bit_opaque, 0, 0);

// ---- 320 by 240 32-bit pictures with source alpha -----------------------------------------

// A picture like a character or effect image: a soft-edged disc over transparency (about
// half the pixels transparent, most of the rest opaque), or alpha at random.
void FillPicture(MEMIMG& pic, bool random_alpha) {
  // The generator is seeded afresh on each call, which is what makes the kernel's picture and
  // pixman's identical; a shared generator would give them different pixels.
  std::mt19937 rng(7);
  for (int y = 0; y < pic.height; ++y) {
    uint32_t* row = Row32(pic, y);
    for (int x = 0; x < pic.width; ++x) {
      uint32_t a;
      if (random_alpha) {
        a = rng() & 0xFF;
      } else {
        // Scales both axes to run from -1 at the left or top edge to just under 1 at the other, so
        // on a 320 by 240 picture the disc is an ellipse.
        const double dx = (x - pic.width / 2.0) / (pic.width / 2.0);
        const double dy = (y - pic.height / 2.0) / (pic.height / 2.0);
        const double r = std::sqrt(dx * dx + dy * dy);
        // The ramp joins its neighbours: r = 0.7 gives 255, 0.75 gives 127 and 0.8 gives 0. Alpha
        // must stay within 8 bits, since the shift by 24 below would drop anything higher.
        a = r < 0.7 ? 255 : r > 0.8 ? 0 : static_cast<uint32_t>((0.8 - r) * 2550);
      }
      // The colour is random even where alpha is 0 and is not scaled by alpha, so Premultiplied
      // has to convert it for pixman.
      row[x] = a << 24 | (rng() & 0xFFFFFF);
    }
  }
}

// pixman takes premultiplied colour: the picture's 320 by 240 pixels premultiplied.
std::vector<uint32_t> Premultiplied(MEMIMG& pic) {
  std::vector<uint32_t> out(320 * 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = Row32(pic, y)[x], a = p >> 24;
      // Division truncates: a channel of 200 at alpha 128 becomes 25600 / 255 = 100. No channel
      // can exceed its alpha, alpha 255 leaves the colour unchanged and alpha 0 clears the whole
      // word.
      out[y * 320 + x] = a << 24 | (((p >> 16) & 255) * a / 255) << 16 |
                         (((p >> 8) & 255) * a / 255) << 8 | ((p & 255) * a / 255);
    }
  }
  return out;
}

// The blend parameter as pixman's mask: none at full strength, else a solid alpha.
pixman_image_t* SolidMask(int param) {
  // pixman takes a null mask as no mask at all, which spares the full-strength runs the work of
  // multiplying by one; callers must therefore check for null before the unref.
  if (param == 255) return nullptr;
  // Multiplying by 257 repeats the byte in both halves of the 16-bit channel: 200 becomes 0xC8C8
  // and 255 would become 0xFFFF. The parameter must lie in 0 to 255.
  const auto v = static_cast<uint16_t>(param * 257);
  const pixman_color_t c{v, v, v, v};
  return pixman_image_create_solid_fill(&c);
}

void PictureBlit(benchmark::State& state, bool random_alpha, int param, int mode = 1,
                 uint32_t brightness = 0xFFFFFF) {
  MEMIMG screen{}, pic{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, 1, 0, 0);
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillMemImgRect(&screen, nullptr, 0x00406080);
  FillPicture(pic, random_alpha);
  SetMemImgBlendMode(mode, param);
  SetMemImgDrawBrightness(brightness);
  for (auto _ : state) {
    // The picture spans 100 to 420 across and 100 to 340 down, wholly on the screen, so the full
    // 320 by 240 is drawn as counted. The screen is not refilled between iterations; each draw
    // blends onto the last result.
    MemImgDraw(&screen, &pic, 100, 100, 1, nullptr);
    benchmark::ClobberMemory();
  }
  // Brightness is shared state that the other benchmarks here rely on being white and do not set,
  // so a faded run has to put it back.
  SetMemImgDrawBrightness(0xFFFFFF);
  state.SetBytesProcessed(state.iterations() * 320 * 240 * 4);
  ReleaseMemImg(&pic);
  ReleaseMemImg(&screen);
}

void PicturePixman(benchmark::State& state, bool random_alpha, int param,
                   pixman_op_t op = PIXMAN_OP_OVER,
                   pixman_format_code_t screen_format = PIXMAN_x8r8g8b8) {
  MEMIMG pic{};
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillPicture(pic, random_alpha);
  const int bytes = PIXMAN_FORMAT_BPP(screen_format) / 8;
  std::vector<uint32_t> src = Premultiplied(pic);
  // Sized for 32-bit pixels, so a 16-bit screen uses only the first half. Read as 16-bit pixels,
  // each word is two of 0x4210, the background PictureBlit16 fills in.
  std::vector<uint32_t> dst(kScreenW * kScreenH, 0x42104210);
  // pixman draws straight from and into these vectors without copying them, so both must outlive
  // the images. Strides are in bytes.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 320, 240, src.data(), 320 * 4);
  pixman_image_t* d = pixman_image_create_bits(screen_format, kScreenW, kScreenH, dst.data(),
                                               kScreenW * bytes);
  pixman_image_t* mask = SolidMask(param);
  for (auto _ : state) {
    pixman_image_composite32(op, s, mask, d, 0, 0, 0, 0, 100, 100, 320, 240);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 320 * 240 * bytes);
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
// Effects: the additive mode against pixman's ADD, and a faded picture (brightness not
// white) against OVER with the same solid mask.
BENCHMARK_CAPTURE(PicturePixman, add_disc_param200, false, 200, PIXMAN_OP_ADD);
BENCHMARK_CAPTURE(PictureBlit, add_disc_param200, false, 200, 2);
BENCHMARK_CAPTURE(PictureBlit, faded_disc_param200, false, 200, 1, 0x808080);

// ---- the same picture on a 16-bit screen (a 16-bit source with alpha beside its colour) ----

void PictureBlit16(benchmark::State& state, int param) {
  MEMIMG screen{}, pic{}, pic32{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, 0, 0, 0);
  CreateMemImg(&pic, 320, 240, -1, 0, 0, 0, 1);
  CreateMemImg(&pic32, 320, 240, -1, 0, 1, 0, 1);
  FillMemImgRect(&screen, nullptr, 0x4210);
  FillPicture(pic32, false);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t p = Row32(pic32, y)[x];
      // Keeps the top 5, 6 and 5 bits of red, green and blue: 0x80FF8040 gives 31, 32 and 8,
      // packed as 0xFC08.
      const uint32_t word = ((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31);
      // Each source pixel fills a 32-bit word, with alpha above the 16-bit colour; the example
      // above is stored as 0x0080FC08.
      Row32(pic, y)[x] = (p >> 24) << 16 | word;
    }
  }
  SetMemImgBlendMode(1, param);
  for (auto _ : state) {
    MemImgDraw(&screen, &pic, 100, 100, 1, nullptr);
    benchmark::ClobberMemory();
  }
  // Counts the 2 bytes written per screen pixel and not the 4-byte source words, matching
  // PicturePixman's count for r5g6b5.
  state.SetBytesProcessed(state.iterations() * 320 * 240 * 2);
  ReleaseMemImg(&pic32);
  ReleaseMemImg(&pic);
  ReleaseMemImg(&screen);
}

BENCHMARK_CAPTURE(PicturePixman, r5g6b5_disc_full, false, 255, PIXMAN_OP_OVER, PIXMAN_r5g6b5);
BENCHMARK_CAPTURE(PictureBlit16, disc_full, 255);
BENCHMARK_CAPTURE(PicturePixman, r5g6b5_disc_param200, false, 200, PIXMAN_OP_OVER,
                  PIXMAN_r5g6b5);
BENCHMARK_CAPTURE(PictureBlit16, disc_param200, 200);

// ---- the present's scaled copy: a 320 by 240 screen doubled into 640 by 480 ------------

void ScaledCopy(benchmark::State& state) {
  MEMIMG screen{}, small{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, 1, 0, 0);
  CreateMemImg(&small, 320, 240, -1, 0, 1, 0, 0);
  FillPicture(small, true);
  // Mode 0 and a transparency argument of 0 make this a plain copy, so the random alpha bytes in
  // the source serve only as pixel content.
  SetMemImgBlendMode(0, 255);
  const IntRect rect{0, 0, kScreenW, kScreenH};
  for (auto _ : state) {
    MemImgDrawScaled(&screen, &small, &rect, 0, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenW * kScreenH * 4);
  ReleaseMemImg(&small);
  ReleaseMemImg(&screen);
}

void ScaledCopyPixman(benchmark::State& state) {
  std::vector<uint32_t> src(320 * 240, 0x00123456), dst(kScreenW * kScreenH);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, 320, 240, src.data(), 320 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, dst.data(),
                                               kScreenW * 4);
  pixman_transform_t t;
  // A pixman transform maps destination to source, so doubling the size takes a factor of 0.5: the
  // last column's centre, 639.5, lands at 319.75, inside the source.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(s, &t);
  // Nearest sampling reads one source pixel per output pixel, keeping interpolation out of the
  // timing.
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kScreenW, kScreenH);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenW * kScreenH * 4);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

BENCHMARK(ScaledCopyPixman);
BENCHMARK(ScaledCopy);

// ---- a 320 by 240 alpha picture drawn one and a half times its size -----------------------

void ScaledPicture(benchmark::State& state) {
  MEMIMG screen{}, pic{};
  CreateMemImg(&screen, kScreenW, kScreenH, -1, 0, 1, 0, 0);
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillMemImgRect(&screen, nullptr, 0x00406080);
  FillPicture(pic, false);
  SetMemImgBlendMode(1, 255);
  // Right and bottom are exclusive: 40 to 520 by 40 to 400 is 480 by 360, one and a half times the
  // picture and clear of the screen's edges.
  const IntRect rect{40, 40, 40 + 480, 40 + 360};
  for (auto _ : state) {
    MemImgDrawScaled(&screen, &pic, &rect, 1, nullptr);
    benchmark::ClobberMemory();
  }
  // Counts every pixel of the destination rectangle, including those where the disc is
  // transparent; the pixman run counts the same.
  state.SetBytesProcessed(state.iterations() * 480 * 360 * 4);
  ReleaseMemImg(&pic);
  ReleaseMemImg(&screen);
}

void ScaledPicturePixman(benchmark::State& state) {
  MEMIMG pic{};
  CreateMemImg(&pic, 320, 240, -1, 0, 1, 0, 1);
  FillPicture(pic, false);
  std::vector<uint32_t> src = Premultiplied(pic), dst(kScreenW * kScreenH, 0x00406080);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 320, 240, src.data(), 320 * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, dst.data(),
                                               kScreenW * 4);
  pixman_transform_t t;
  // Again destination to source, 2/3 on each axis. The transform applies to source coordinates
  // that start at 0, so the offset of 40 in the composite call needs no translation here.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(320.0 / 480.0),
                              pixman_double_to_fixed(240.0 / 360.0));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 40, 40, 480, 360);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 480 * 360 * 4);
  pixman_image_unref(s);
  pixman_image_unref(d);
  ReleaseMemImg(&pic);
}

BENCHMARK(ScaledPicturePixman);
BENCHMARK(ScaledPicture);

}  // namespace blit_bench

BENCHMARK_MAIN();
