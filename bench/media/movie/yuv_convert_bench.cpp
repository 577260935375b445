// One 1280 x 720 4:2:0 frame into 32-bit XRGB: the movie frame conversion against libswscale's
// YUV420P to BGRA.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <vector>

#include "media/image/base_image.h"
#include "media/movie/movie_frame.h"

namespace yuv_convert_bench {

// Converts one synthetic frame repeatedly, with the movie code in one benchmark and libswscale in
// the other. Each builds its own Frame, and the fixed seed makes the two identical. Chroma is
// stored both as separate planes for libswscale and as interleaved pairs for the movie conversion.
constexpr int kWidth = 1280, kHeight = 720;

struct Frame {
  std::vector<uint8_t> y, u, v, uv, out;
  Frame() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), uv(kWidth * kHeight / 2),
            out(kWidth * kHeight * 4) {
    uint32_t seed = 5;
    // Takes the top byte of the generator, since its low bits repeat after short periods.
    for (auto& b : y) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t i = 0; i < u.size(); ++i) {
      u[i] = static_cast<uint8_t>(i * 7);
      v[i] = static_cast<uint8_t>(i * 13);
      uv[2 * i] = u[i];
      uv[2 * i + 1] = v[i];
    }
  }
};

void MovieConversion(benchmark::State& state) {
  ZiDiv::InitializeBaseImageModule();
  Frame f;
  for (auto _ : state) {
    // The chroma stride equals kWidth because a row has 640 pairs of 2 bytes.
    ZiDiv::ConvertYuv420ToXrgb(f.y.data(), kWidth, f.uv.data(), kWidth, kWidth, kHeight, kWidth / 2, kHeight / 2,
                               f.out.data(), kWidth * 4);
    benchmark::DoNotOptimize(f.out.data());
  }
}
BENCHMARK(MovieConversion)->Unit(benchmark::kMicrosecond);

void Swscale(benchmark::State& state) {
  Frame f;
  // Source and target sizes match, so no resizing is involved. The context is made once, outside
  // the timed loop.
  SwsContext* context = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                       SWS_POINT, nullptr, nullptr, nullptr);
  const uint8_t* sources[3] = {f.y.data(), f.u.data(), f.v.data()};
  const int source_strides[3] = {kWidth, kWidth / 2, kWidth / 2};
  uint8_t* targets[1] = {f.out.data()};
  const int target_strides[1] = {kWidth * 4};
  for (auto _ : state) {
    sws_scale(context, sources, source_strides, 0, kHeight, targets, target_strides);
    benchmark::DoNotOptimize(f.out.data());
  }
  sws_freeContext(context);
}
BENCHMARK(Swscale)->Unit(benchmark::kMicrosecond);

}  // namespace yuv_convert_bench

BENCHMARK_MAIN();
