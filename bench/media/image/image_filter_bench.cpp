// The graph filter kernels at 640 x 480 against pixman in the same run: a Gauss blur of
// width 8 (13 taps) and 32 (61 taps) against pixman's separable convolution with as many taps,
// and the blend kinds Multiple, Screen, Overlay and Darken against pixman's matching operators.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/image_filter.h"

namespace image_filter_bench {

using namespace ZiDiv;

// Times the Gauss filter and the graph blend on one shared set of ARGB pictures, next to pixman
// calls that work on the same memory. The pictures are made and filled at the first Pictures()
// call and then kept, so whatever one benchmark writes is still there for the next. Each benchmark
// does its setup (weights, wrappers, filter parameters) before its loop, which leaves the kernel
// call as the timed work. The numbers given to Arg choose the filter width or the blend kind and
// have to agree between a kernel and its pixman partner.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Fills by pitch, so padded rows would work too. Alpha runs from 128 to 255 and scales the
// colours, which keeps a colour from exceeding its alpha: green in row 479 at alpha 128 is 239 *
// 128 / 255 = 119. The green term y / 2 has no wrap and passes 255 from row 512 on, so taller
// pictures would need one.
void FillPicture(BASEIMAGE* image, uint32_t seed) {
  for (int y = 0; y < image->height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x) {
      seed = seed * 214013u + 2531011u;
      const int alpha = 128 + static_cast<int>((seed >> 20) & 127);
      // Premultiplied, so that pixman's operators see valid pixels.
      row[x * 4] = static_cast<uint8_t>(((x / 3 + (seed >> 16) % 16) % 256) * alpha / 255);
      row[x * 4 + 1] = static_cast<uint8_t>((y / 2) * alpha / 255);
      row[x * 4 + 2] = static_cast<uint8_t>(((x + y) / 5 % 256) * alpha / 255);
      row[x * 4 + 3] = static_cast<uint8_t>(alpha);
    }
  }
}

// The image module is initialized before the pictures are created. The work picture gets no fill,
// since BM_PixmanBlend copies source over it before compositing.
struct Images {
  Images() {
    InitializeBaseImageModule();
    for (BASEIMAGE* image : {&source, &blend, &work, &dest}) CreateBaseImageARGB8(kWidth, kHeight, image);
    FillPicture(&source, 1);
    FillPicture(&blend, 2);
    FillPicture(&dest, 3);
  }
  BASEIMAGE source{}, blend{}, work{}, dest{};
};

Images& Pictures() {
  static Images images;
  return images;
}

// The wrapper borrows the pixels, so unref drops only the pixman object. PIXMAN_a8r8g8b8 describes
// a native 32-bit word, which on a little-endian machine matches FillPicture's alpha in byte 3.
// The stride is in bytes and pixman needs it to be a multiple of 4.
pixman_image_t* Wrap(BASEIMAGE* image) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, image->width, image->height,
                                  static_cast<uint32_t*>(image->pixels), image->pitch);
}

// Strength 2.0 for both, with the kernel's own weights spread over its taps.
void BM_GaussKernel(benchmark::State& state) {
  Images& p = Pictures();
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(static_cast<int>(state.range(0)), 2.0f, &weights);
  for (auto _ : state) {
    GaussFilterImage(&p.source, &p.work, &p.dest, size, weights);
    benchmark::ClobberMemory();
  }
}

void BM_PixmanSeparableConvolution(benchmark::State& state) {
  Images& p = Pictures();
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(static_cast<int>(state.range(0)), 2.0f, &weights);
  // Size 8 gives reach 6 and 13 taps; size 32 gives reach 30 and 61 taps.
  const int reach = size - 2, taps = 2 * reach + 1;
  // pixman's layout is kernel width, height, the two phase-bit counts, then the horizontal and the
  // vertical weights. Zero phase bits mean a single phase, so 13 taps need 4 + 26 = 30 entries.
  std::vector<pixman_fixed_t> params(4 + 2 * taps);
  params[0] = pixman_int_to_fixed(taps);
  params[1] = pixman_int_to_fixed(taps);
  params[2] = 0;
  params[3] = 0;
  for (int d = -reach; d <= reach; ++d) {
    const int a = d < 0 ? -d : d;
    // Beyond the centre, two neighbouring taps share one weight and take half each: distances 1
    // and 2 use weights[1], 5 and 6 use weights[3]. The sum therefore stays weights[0] plus twice
    // the others.
    const float w = a == 0 ? weights[0] : weights[(a + 1) / 2] / 2.0f;
    params[4 + d + reach] = pixman_double_to_fixed(w);
    params[4 + taps + d + reach] = pixman_double_to_fixed(w);
  }
  pixman_image_t* src = Wrap(&p.source);
  pixman_image_t* dst = Wrap(&p.dest);
  pixman_transform_t identity;
  pixman_transform_init_identity(&identity);
  pixman_image_set_transform(src, &identity);
  // Taps that fall outside the picture read the nearest edge pixel.
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(),
                          static_cast<int>(params.size()));
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// Blend kinds 2 Multiple, 5 Screen, 6 Overlay, 9 Darken at ratio 1.
void BM_BlendKernel(benchmark::State& state) {
  Images& p = Pictures();
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GraphBlendImages(&p.source, &p.blend, &p.dest, kind, 1.0f);
    benchmark::ClobberMemory();
  }
}

void BM_PixmanBlend(benchmark::State& state) {
  Images& p = Pictures();
  const int kind = static_cast<int>(state.range(0));
  // Any kind other than 2, 5 and 6 ends up as Darken, so a new Arg needs its own branch here.
  const pixman_op_t op = kind == 2   ? PIXMAN_OP_MULTIPLY
                         : kind == 5 ? PIXMAN_OP_SCREEN
                         : kind == 6 ? PIXMAN_OP_OVERLAY
                                     : PIXMAN_OP_DARKEN;
  pixman_image_t* src = Wrap(&p.blend);
  pixman_image_t* dst = Wrap(&p.work);
  for (auto _ : state) {
    // pixman blends into its destination, so work must be reset to the source picture first, or
    // later rounds would blend an already blended result. The pause keeps the copy out of the
    // time. The byte count relies on both pictures having the same pitch.
    state.PauseTiming();
    std::copy_n(static_cast<const uint8_t*>(p.source.pixels), p.source.pitch * kHeight,
                static_cast<uint8_t*>(p.work.pixels));
    state.ResumeTiming();
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

BENCHMARK(BM_GaussKernel)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSeparableConvolution)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendKernel)->Arg(2)->Arg(5)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanBlend)->Arg(2)->Arg(5)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace image_filter_bench

BENCHMARK_MAIN();
