/*
 * Keeps the draw settings as plain globals that the setters overwrite, and fills the lookup
 * tables. The tables hold zeros until they are built, so products read before that come out as 0.
 */
#include "media/soft/draw_state.h"

namespace ZiDiv {

IntRect MemImgDrawArea{0, 0, 0, 0};
int32_t MemImgBlendMode = 0;
int32_t MemImgBlendParam = 0;
uint32_t MemImgDrawBrightness = 0;

int32_t MemImgMulTable[256][256];
int32_t MemImgSignedMulTable[256][512];
uint8_t PatternThresholdTable[256];

int SetMemImgDrawArea(const IntRect* rect) {
  MemImgDrawArea = *rect;
  return 0;
}

int SetMemImgBlendMode(int mode, int param) {
  MemImgBlendMode = mode;
  MemImgBlendParam = param;
  return 0;
}

int SetMemImgDrawBrightness(uint32_t rgb) {
  MemImgDrawBrightness = rgb;
  return 0;
}

int BuildMemImgTables() {
  for (int f = 0; f < 256; ++f) {
    for (int d = -255; d <= 255; ++d) {
      // With f = 128 and d = -1 this stores 0, where rounding down would store -1.
      MemImgSignedMulTable[f][d + kSignedMulZero] = f * d / 255;  // C++ truncates toward zero
    }
    MemImgSignedMulTable[f][511] = 0;
  }
  for (int c = 0; c < 256; ++c) {
    for (int k = 0; k < 256; ++k) MemImgMulTable[c][k] = k * c / 255;
  }
  return 0;
}

void BuildPatternThresholdTable(int border, int range) {
  // The front end clamps both values already; clamping again keeps a stray value from
  // dividing by zero.
  border = border < 0 ? 0 : (border > 255 ? 255 : border);
  range = range < 0 ? 0 : (range > 255 ? 255 : range);
  const int r = range + 1;
  // With border 128 and range 0, r is 1 and b is 32896, so entry 127 becomes 0, entry 128 becomes
  // 128 and entry 129 becomes 255.
  const int b = (border * (65536 / r + 256)) / 256;
  for (int v = 0; v < 256; ++v) {
    int e = (v * 256) / r - b + 256;
    if (e < 0) e = 0;
    if (e > 255) e = 255;
    PatternThresholdTable[v] = static_cast<uint8_t>(e);
  }
}

}  // namespace ZiDiv
