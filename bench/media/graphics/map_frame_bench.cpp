// One map frame at 640 x 480, 32 bits: three layers of 40 x 30 tiles of 16 x 16, 30 sprites
// of 32 x 32 and 20 pictures of 160 x 120 with alpha, and a half-transparent box. Drawn
// through the public draw functions, with the same work on the software kernels directly,
// and with pixman compositing the same images, in the same run.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "media/soft/mem_img_shapes.h"
#include "bench/support/brief_run.h"

namespace map_frame_bench {

using namespace ZiDiv;

constexpr int kWidth = 640, kHeight = 480;
// A tile's kind is picked as (x + y + layer) % kTileKinds, so neighbouring cells and stacked
// layers use different images: x = 3, y = 6, layer 1 gives 10 % 8 = 2.
constexpr int kTileKinds = 8, kSprites = 30, kPictures = 20;

// The graph handles serve the two engine benchmarks and the pixel vectors serve pixman. Pixman
// images point straight into these vectors, so they must not be resized or freed while such an
// image exists.
struct Scene {
  int tiles[kTileKinds];
  int sprite;
  int picture;
  std::vector<uint32_t> tile_argb[kTileKinds];  // premultiplied copies for pixman
  std::vector<uint32_t> sprite_argb, picture_argb;
  uint32_t box_colour;
};

// Fills a w x h block of ARGB words from a fixed linear congruential sequence, so the same seed
// gives the same picture in every run. With alpha set, a pixel where (x * 7 + y * 3) % 5 is 0
// becomes fully transparent, such as (0, 0) or (1, 1), and the others take their alpha from bits 8
// to 15 of the seed. Without it alpha is 255. The colour is not premultiplied here.
std::vector<uint32_t> MakePixels(int w, int h, uint32_t seed, bool alpha) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 214013u + 2531011u;
      const uint32_t a = alpha ? ((x * 7 + y * 3) % 5 == 0 ? 0u : (seed >> 8) & 0xFF) : 255u;
      p[static_cast<size_t>(y) * w + x] = a << 24 | ((seed >> 16) & 0xFFFFFF);
    }
  return p;
}

// Copies the words into a temporary base image as blue, green, red, alpha bytes, so 0x80FF4020 is
// stored as 20 40 FF 80. The base image is released here once the graph is made, and the caller
// gets the handle.
int MakeGraph(const std::vector<uint32_t>& argb, int w, int h) {
  BASEIMAGE image{};
  CreateBaseImageARGB8(w, h, &image);
  for (int y = 0; y < h; ++y) {
    // Rows are found through the image's own pitch, which need not equal w * 4.
    uint8_t* row = static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = argb[static_cast<size_t>(y) * w + x];
      row[x * 4] = static_cast<uint8_t>(v);
      row[x * 4 + 1] = static_cast<uint8_t>(v >> 8);
      row[x * 4 + 2] = static_cast<uint8_t>(v >> 16);
      row[x * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
  }
  const int g = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  return g;
}

// Pixman's OVER operator expects colour already multiplied by alpha, while the graphs get the
// plain pixels. The vector is taken by value, so the caller's copy stays unmultiplied. The
// division truncates: a channel of 200 at alpha 128 gives 25600 / 255 = 100. Alpha 0 turns the
// whole word into 0.
std::vector<uint32_t> Premultiplied(std::vector<uint32_t> p) {
  for (uint32_t& v : p) {
    const uint32_t a = v >> 24;
    const auto m = [a](uint32_t c) { return c * a / 255; };
    v = a << 24 | m(v >> 16 & 0xFF) << 16 | m(v >> 8 & 0xFF) << 8 | m(v & 0xFF);
  }
  return p;
}

// Starts graphics and builds the images on the first call, then hands the same scene to all three
// benchmarks. A failed start is remembered as a null pointer, so later calls return null without
// trying again and callers must check for it. The scene is kept until the process ends.
Scene* GetScene() {
  static Scene* scene = [] {
    InitializeBaseImageModule();
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(kWidth, kHeight, 32, 60);
    // The cast gives both returns of the lambda the type Scene*, which its deduced return type
    // needs.
    if (StartGraphicsSystem() != 0) return static_cast<Scene*>(nullptr);
    SetDrawTargetScreen(kDrawScreenBack);
    auto* s = new Scene;
    for (int k = 0; k < kTileKinds; ++k) {
      // Tiles are opaque pictures without an alpha plane.
      std::vector<uint32_t> p = MakePixels(16, 16, 11 + k, false);
      s->tiles[k] = MakeGraph(p, 16, 16);
      // The tiles have alpha 255 throughout, so premultiplying would leave them unchanged and the
      // plain pixels can be stored.
      s->tile_argb[k] = p;
    }
    std::vector<uint32_t> sp = MakePixels(32, 32, 3, true);
    s->sprite = MakeGraph(sp, 32, 32);
    s->sprite_argb = Premultiplied(sp);
    std::vector<uint32_t> pic = MakePixels(160, 120, 5, true);
    s->picture = MakeGraph(pic, 160, 120);
    s->picture_argb = Premultiplied(pic);
    s->box_colour = PackScreenColor(40, 80, 160);
    return s;
  }();
  return scene;
}

// Sprites stay wholly on the screen: x is at most 607, and 607 + 32 = 639.
int SpriteX(int i) { return (i * 97) % (kWidth - 32); }
int SpriteY(int i) { return (i * 61) % (kHeight - 32); }
// Pictures may cross the edges, so clipping is part of the measured work. Picture 0 lies at (-30,
// -30), and picture 4 at x = 524 - 30 = 494, which puts its right edge at 654, 14 columns past the
// screen.
int PictureX(int i) { return (i * 131) % (kWidth - 100) - 30; }
int PictureY(int i) { return (i * 71) % (kHeight - 60) - 30; }

void BM_MapFramePublicApi(benchmark::State& state) {
  Scene* s = GetScene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  for (auto _ : state) {
    // The frame ends in blend mode 1 with parameter 128 for the box, so the mode must be set back
    // before the next frame's tiles.
    SetBlendModeAndParam(0, 255);
    // The three layers make 3600 tile draws a frame. The bottom layer passes 0 as the last
    // argument and the two above it pass 1.
    for (int layer = 0; layer < 3; ++layer)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          DrawGraphAt(x * 16, y * 16, s->tiles[(x + y + layer) % kTileKinds], layer != 0);
    for (int i = 0; i < kSprites; ++i) DrawGraphAt(SpriteX(i), SpriteY(i), s->sprite, 1);
    for (int i = 0; i < kPictures; ++i) DrawGraphAt(PictureX(i), PictureY(i), s->picture, 1);
    SetBlendModeAndParam(1, 128);
    DrawBoxShape(20, 360, 620, 460, s->box_colour, 1);
    benchmark::ClobberMemory();
  }
  // Leaves the shared blend state as the frame began, so that the box's mode does not carry over
  // to whatever draws next.
  SetBlendModeAndParam(0, 255);
}

// Draws the same frame at the same positions, but looks up the screen and the graphs' images
// before the loop, so that the handle lookups stay out of the timing. The pointers are borrowed
// from the graphs, which must stay alive meanwhile.
void BM_MapFrameKernels(benchmark::State& state) {
  Scene* s = GetScene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  MEMIMG* screen = GetSoftwareScreenImage();
  const MEMIMG* tiles[kTileKinds];
  for (int k = 0; k < kTileKinds; ++k) tiles[k] = &GetGraphData(s->tiles[k])->mem_img;
  const MEMIMG* sprite = &GetGraphData(s->sprite)->mem_img;
  const MEMIMG* picture = &GetGraphData(s->picture)->mem_img;
  const IntRect area{0, 0, kWidth, kHeight};
  // Left, top, right and bottom, the same corners as in the DrawBoxShape call; pixman gets this
  // box as a 600 x 100 size.
  const IntRect box{20, 360, 620, 460};
  SetMemImgDrawArea(&area);
  for (auto _ : state) {
    SetMemImgBlendMode(0, 255);
    for (int layer = 0; layer < 3; ++layer)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          MemImgDraw(screen, tiles[(x + y + layer) % kTileKinds], x * 16, y * 16, layer != 0,
                     nullptr);
    for (int i = 0; i < kSprites; ++i) MemImgDraw(screen, sprite, SpriteX(i), SpriteY(i), 1, nullptr);
    for (int i = 0; i < kPictures; ++i)
      MemImgDraw(screen, picture, PictureX(i), PictureY(i), 1, nullptr);
    SetMemImgBlendMode(1, 128);
    MemImgFillBox(screen, &box, s->box_colour);
    benchmark::ClobberMemory();
  }
  SetMemImgBlendMode(0, 255);
}

// Composites the same frame into a private buffer instead of the engine's screen. Pixman does not
// copy the bits it is given, so dst and the scene's vectors must outlive the images made over
// them.
void BM_MapFramePixman(benchmark::State& state) {
  Scene* s = GetScene();
  if (s == nullptr) {
    state.SkipWithError("graphics did not start");
    return;
  }
  std::vector<uint32_t> dst(static_cast<size_t>(kWidth) * kHeight);
  pixman_image_t* d =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, dst.data(), kWidth * 4);
  pixman_image_t* tiles[kTileKinds];
  // Strides are in bytes: 16 * 4 = 64 here, 128 for the sprite and 640 for the picture. The
  // x8r8g8b8 format ignores the alpha byte, and all three tile layers are plain SRC copies.
  for (int k = 0; k < kTileKinds; ++k)
    tiles[k] = pixman_image_create_bits(PIXMAN_x8r8g8b8, 16, 16, s->tile_argb[k].data(), 64);
  pixman_image_t* sprite =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 32, 32, s->sprite_argb.data(), 128);
  pixman_image_t* picture =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 160, 120, s->picture_argb.data(), 640);
  // Pixman colours have 16 bits a channel and are premultiplied. Multiplying by 257 widens 8 bits
  // to 16 (255 becomes 65535) and halving applies the alpha of 0x8000, so 40 becomes 5140.
  const pixman_color_t half{40 * 257 / 2, 80 * 257 / 2, 160 * 257 / 2, 0x8000};
  pixman_image_t* box = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    for (int layer = 0; layer < 3; ++layer)
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          pixman_image_composite32(PIXMAN_OP_SRC, tiles[(x + y + layer) % kTileKinds], nullptr,
                                   d, 0, 0, 0, 0, x * 16, y * 16, 16, 16);
    for (int i = 0; i < kSprites; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, sprite, nullptr, d, 0, 0, 0, 0, SpriteX(i),
                               SpriteY(i), 32, 32);
    for (int i = 0; i < kPictures; ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, d, 0, 0, 0, 0, PictureX(i),
                               PictureY(i), 160, 120);
    pixman_image_composite32(PIXMAN_OP_OVER, box, nullptr, d, 0, 0, 0, 0, 20, 360, 600, 100);
    benchmark::ClobberMemory();
  }
  for (pixman_image_t* t : tiles) pixman_image_unref(t);
  pixman_image_unref(sprite);
  pixman_image_unref(picture);
  pixman_image_unref(box);
  pixman_image_unref(d);
}

BENCHMARK(BM_MapFramePublicApi)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::MinTime(0.5))->Repetitions(bench_support::Repetitions(5));
BENCHMARK(BM_MapFrameKernels)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::MinTime(0.5))->Repetitions(bench_support::Repetitions(5));
BENCHMARK(BM_MapFramePixman)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::MinTime(0.5))->Repetitions(bench_support::Repetitions(5));

}  // namespace map_frame_bench

BENCHMARK_MAIN();
