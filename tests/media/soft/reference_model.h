#pragma once
// A plain per-pixel model of the software blits, written channel by channel from the blend
// formulas with 64-bit arithmetic and no lookup tables, for comparing with the kernels.
#include <cstdint>

namespace reference_model {

struct DrawState {
  int mode;
  int param;
  uint32_t brightness;
  uint8_t threshold[256];  // the pattern weights in force
  // The triangle kernel's rules where they differ from the blits': the multiply draws a
  // texel of alpha 0 under the transparent flag too (blackening), and parameter 0 draws
  // nothing in the subtraction of palette sources either.
  bool triangle = false;
  // The rotated blit's rules: the multiply's blackening as the triangle's, the subtraction
  // runs at parameter 0 for every source, and the 16-bit weighted multiply-and-blend keeps
  // no extra green bits.
  bool rotated = false;
};

struct SourcePixel {
  int format;             // 0: R5G6B5, 1: X8R8G8B8
  bool palette;
  bool alpha;             // direct source with alpha
  const uint8_t* bytes;   // the source pixel as stored
  const uint8_t* entries; // palette entries (2 or 4 bytes each)
  uint32_t key;
  bool transparent;       // already gated by the source's colour-key switch
  bool has_pattern;
  uint8_t pattern;        // the pattern byte at the source pixel
};

// The destination pixel after drawing one source pixel onto `d`.
uint32_t BlendPixel(const DrawState& st, const SourcePixel& s, uint32_t d);

// Destination column (or row) j of a scaled rectangle W wide showing a source n wide: the
// source column sampled, counted from the left edge (mirrored: from the right).
int64_t ScaledSourceIndex(int64_t j, int64_t w, int64_t n, bool mirrored);

}  // namespace reference_model
