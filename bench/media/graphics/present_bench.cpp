// The software present of a whole screen into a window (headless: the software renderer),
// against plain SDL doing the same work on the same pixels in the same run: one texture
// update, one copy to the window (scaled when asked) and one present.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_window.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_present.h"
#include "media/graphics/soft_image.h"
#include "media/soft/mem_img.h"
#include "media/window/window_state.h"
#include "platform/win32/window_system.h"

namespace present_bench {

using namespace ZiDiv;

// The fixed seed gives both benchmarks the same byte sequence. Bits 16 to 23 are taken because the
// low bits of such a generator repeat after short periods.
void FillNoise(uint8_t* pixels, size_t bytes) {
  uint32_t seed = 7;
  for (size_t i = 0; i < bytes; ++i) {
    seed = seed * 214013u + 2531011u;
    pixels[i] = static_cast<uint8_t>(seed >> 16);
  }
}

// The window object is declared first, so it is destroyed after the graphics system and the soft
// image manager have been ended. Window mode, scale and screen mode are set before the start, for
// each combination of arguments.
void BM_PresentScreen(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2)), scale = static_cast<int>(state.range(3));
  const bench_support::BenchMainWindow window("ostel_present_bench", width * scale, height * scale);
  WindowSystemState& s = GetWindowSystemState();
  s.window_mode = 1;
  s.scale_x = s.scale_y = scale;
  SetScreenMode(width, height, bits, 60);
  StartSoftImageManager();
  // A missing window skips the graphics start altogether. The soft image manager is already
  // running in both failure cases, so it is ended here.
  if (window.handle() == 0 || StartGraphicsSystem() != 0) {
    EndSoftImageManager();
    state.SkipWithError("start");
    return;
  }
  MEMIMG* screen = GetSoftwareScreenImage();
  // Pitch times height covers the padding at the row ends too. The noise is written once, and the
  // loop presents the same pixels again and again.
  FillNoise(screen->base->pixels, static_cast<size_t>(screen->base->pitch) * height);
  for (auto _ : state) SoftwarePresentFrame();
  EndGraphicsSystem();
  EndSoftImageManager();
}

void BM_PlainSdlPresent(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2)), scale = static_cast<int>(state.range(3));
  platform::InitializeWindowSystem();
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, width * scale, height * scale, SDL_WINDOW_HIDDEN);
  // Each creation is attempted only if the one before it worked, so the single test of texture
  // below covers window, renderer and texture.
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  const Uint32 format = bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
  SDL_Texture* texture = renderer != nullptr ? SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height) : nullptr;
  if (texture == nullptr) {
    state.SkipWithError("sdl");
    return;
  }
  // Nearest scaling and no blending make the copy a plain replication of pixels: at scale 2 each
  // one fills a 2 x 2 block.
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  // Rounds the row up to a multiple of 16 bytes: 640 pixels at 16 bits are 1280 bytes and stay so,
  // while 642 pixels would go from 1284 to 1296.
  const int pitch = (width * bits / 8 + 15) / 16 * 16;
  std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * height);
  FillNoise(pixels.data(), pixels.size());
  const SDL_Rect dest{0, 0, width * scale, height * scale};
  for (auto _ : state) {
    SDL_UpdateTexture(texture, nullptr, pixels.data(), pitch);
    SDL_RenderCopy(renderer, texture, nullptr, &dest);
    SDL_RenderPresent(renderer);
  }
  // The texture goes before its renderer, because destroying a renderer also frees the textures
  // that belong to it.
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  platform::TerminateWindowSystem();
}

// The order of the values must match state.range(0) to state.range(3) in both benchmarks. Three
// screen formats at two scales give six runs of each.
void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "bits", "scale"});
  for (int scale : {1, 2}) {
    b->Args({640, 480, 32, scale});
    b->Args({1280, 720, 32, scale});
    b->Args({640, 480, 16, scale});
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_PresentScreen)->Apply(Sizes);
BENCHMARK(BM_PlainSdlPresent)->Apply(Sizes);

}  // namespace present_bench

int main(int argc, char** argv) {
  // Must come before a benchmark opens a window, which is why main is written out here. The last
  // argument replaces a value already in the environment.
  setenv("OSTEL_HEADLESS", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
