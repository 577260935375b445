// The conversion blit on 1024x1024 images, against memcpy of the destination's size and
// against pixman's own format conversion (a SRC composite) of the same pair.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/image/base_image.h"
#include "media/image/convert_pixel_format.h"

namespace convert_pixel_format_bench {

using namespace ZiDiv;

constexpr int kSize = 1024;

// Describes a pixel layout by its channel masks; a mask of 0 for a means the format has no alpha
// channel.
ColorFormat Masks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f;
  InitColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
  return f;
}

// Holds each format twice, once for the engine and once for pixman. Both descriptions must name
// the same memory layout, or the two benchmarks would convert different things.
struct Pair {
  ColorFormat source;
  ColorFormat dest;
  pixman_format_code_t pixman_source;
  pixman_format_code_t pixman_dest;
};

// Case 1 packs 5, 6 and 5 bits, with red in the top five (0xF800). In case 2 red is 0x7C00, which
// leaves bit 15 unused and matches pixman's x1r5g5b5. The default branch serves 3, the palette
// source.
Pair MakePair(int which) {
  ColorFormat pal;
  InitColorFormatPal8(&pal, 0);
  const ColorFormat argb = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  switch (which) {
    case 0:
      return {Masks(24, 0xFF0000, 0xFF00, 0xFF, 0), argb, PIXMAN_r8g8b8, PIXMAN_a8r8g8b8};
    case 1:
      return {argb, Masks(16, 0xF800, 0x7E0, 0x1F, 0), PIXMAN_a8r8g8b8, PIXMAN_r5g6b5};
    case 2:
      return {Masks(16, 0x7C00, 0x3E0, 0x1F, 0), argb, PIXMAN_x1r5g5b5, PIXMAN_a8r8g8b8};
    default:
      return {pal, argb, PIXMAN_c8, PIXMAN_a8r8g8b8};
  }
}

// The names follow the order of the cases in MakePair, and which must be 0 to 3 because it indexes
// the array directly.
const char* PairName(int which) {
  static const char* const names[] = {"RGB24_to_ARGB", "ARGB_to_R5G6B5", "X1R5G5B5_to_ARGB",
                                      "Pal8_to_ARGB"};
  return names[which];
}

// Rows are packed without padding. For pair 0 the source pitch is 1024 * 3 = 3072 bytes and the
// destination pitch 4096. Pixman needs strides that are multiples of 4, which the 1024-pixel width
// ensures even at one byte a pixel.
struct Images {
  Pair pair;
  int source_pitch, dest_pitch;
  std::vector<uint8_t> source, dest;

  // The pair is declared first and so is initialised before the body reads its pixel sizes. The
  // fixed seed gives the engine and pixman identical source bytes.
  explicit Images(int which) : pair(MakePair(which)) {
    source_pitch = kSize * pair.source.bytes_per_pixel;
    dest_pitch = kSize * pair.dest.bytes_per_pixel;
    source.resize(static_cast<size_t>(source_pitch) * kSize);
    dest.resize(static_cast<size_t>(dest_pitch) * kSize);
    std::mt19937 rng(7);
    for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
  }
};

void BM_Convert(benchmark::State& state) {
  Images images(static_cast<int>(state.range(0)));
  const ImageRect rect{0, 0, kSize, kSize};
  for (auto _ : state) {
    ConvertPixelFormatRect(images.dest.data(), images.dest_pitch, &images.pair.dest,
                           images.source.data(), images.source_pitch, &images.pair.source, nullptr,
                           0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0);
    benchmark::DoNotOptimize(images.dest.data());
    benchmark::ClobberMemory();
  }
  // All three benchmarks count destination bytes, so their rates can be compared directly: 4 MiB a
  // pass for the ARGB results and 2 MiB for R5G6B5.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.dest.size()));
  state.SetLabel(PairName(static_cast<int>(state.range(0))));
}

void BM_Memcpy(benchmark::State& state) {
  Images images(static_cast<int>(state.range(0)));
  // Filling the buffer touches its memory before the timing starts.
  std::vector<uint8_t> from(images.dest.size(), 1);
  for (auto _ : state) {
    std::memcpy(images.dest.data(), from.data(), images.dest.size());
    benchmark::DoNotOptimize(images.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.dest.size()));
  state.SetLabel(PairName(static_cast<int>(state.range(0))));
}

void BM_Pixman(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  Images images(which);
  pixman_image_t* source = pixman_image_create_bits(
      images.pair.pixman_source, kSize, kSize, reinterpret_cast<uint32_t*>(images.source.data()),
      images.source_pitch);
  pixman_image_t* dest =
      pixman_image_create_bits(images.pair.pixman_dest, kSize, kSize,
                               reinterpret_cast<uint32_t*>(images.dest.data()), images.dest_pitch);
  // Declared outside the if because pixman keeps the pointer and not a copy, so the table must
  // live until the last composite.
  pixman_indexed_t indexed;
  if (images.pair.pixman_source == PIXMAN_c8) {
    std::memset(&indexed, 0, sizeof(indexed));
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& e = images.pair.source.palette[i];
      // Builds opaque ARGB words: red 0x12, green 0x34 and blue 0x56 give 0xFF123456. Red and
      // green are widened first so that the shifts are done on unsigned 32-bit values.
      indexed.rgba[i] = 0xFF000000u | uint32_t{e.red} << 16 | uint32_t{e.green} << 8 | e.blue;
    }
    pixman_image_set_indexed(source, &indexed);
  }
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, dest, 0, 0, 0, 0, 0, 0, kSize, kSize);
    benchmark::DoNotOptimize(images.dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.dest.size()));
  state.SetLabel(PairName(which));
  // This frees only pixman's descriptions; the pixels belong to the vectors in images, which are
  // destroyed afterwards.
  pixman_image_unref(source);
  pixman_image_unref(dest);
}

// Both ends are included, so the runs use 0, 1, 2 and 3, the indices PairName accepts.
BENCHMARK(BM_Convert)->DenseRange(0, 3);
BENCHMARK(BM_Memcpy)->DenseRange(0, 3);
BENCHMARK(BM_Pixman)->DenseRange(0, 3);

}  // namespace convert_pixel_format_bench

BENCHMARK_MAIN();
