#pragma once
// What a blit kernel draws with, and the configuration it is specialised on. Internal to
// media/soft; kept apart so that code built for other instruction sets includes nothing
// else.
#include <cstdint>

namespace ZiDiv::blit_pixel {

// What one call draws with, read once before the first pixel.
struct Context {
  const uint8_t* palette;  // entries of 2 (format 0) or 4 (format 1) bytes
  uint32_t key;
  uint32_t param;
  const int32_t* mul_param;     // MemImgMulTable row of the parameter
  const int32_t* signed_param;  // MemImgSignedMulTable row of the parameter, at difference 0
  const int32_t* mul_red;       // MemImgMulTable rows of the brightness bytes
  const int32_t* mul_green;
  const int32_t* mul_blue;
  uint32_t brightness;          // 0xRRGGBB, for the vector rows
};

// One kernel configuration.
template <int Fmt, int Mode, bool Pal, bool Alpha, bool Pattern, bool White, bool Trans>
struct Config {
  static constexpr int kFormat = Fmt;
  static constexpr int kMode = Mode;
  static constexpr bool kPalette = Pal;
  static constexpr bool kAlpha = Alpha;
  static constexpr bool kPattern = Pattern;
  static constexpr bool kWhite = White;
  static constexpr bool kTrans = Trans;
  static constexpr int kSrcBytes = Pal ? 1 : (Fmt == 0 ? (Alpha ? 4 : 2) : 4);
  static constexpr int kDstBytes = Fmt == 0 ? 2 : 4;
};

}  // namespace ZiDiv::blit_pixel
