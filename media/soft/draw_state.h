#pragma once
// The process-wide state the software kernels draw with, and their lookup tables.
//
// The kernels take no draw settings as arguments: the graphics front end keeps these values
// in step with its own draw settings through the setters below. The tables replace every
// per-pixel division by 255 with one read.
#include <cstdint>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

// Pixels with left <= x < right and top <= y < bottom may be written.
extern IntRect MemImgDrawArea;
// The draw blend mode in force; the kernels draw modes 0, 1, 2, 3, 4, 10 and 11.
extern int32_t MemImgBlendMode;
// The blend parameter in force, 0 to 255.
extern int32_t MemImgBlendParam;
// 0xRRGGBB; the low 24 bits all ones means white brightness (nothing is scaled).
extern uint32_t MemImgDrawBrightness;

// Row c, entry k: k * c / 255, truncated.
extern int32_t MemImgMulTable[256][256];
// Row f, entry d + 255 for d in -255..255: f * d / 255, truncated toward zero. The last slot
// of each row is unused.
extern int32_t MemImgSignedMulTable[256][512];
// Entry v: the weight a pattern-graph value v gives its source pixel.
extern uint8_t PatternThresholdTable[256];

inline constexpr int kSignedMulZero = 255;

int SetMemImgDrawArea(const IntRect* rect);
int SetMemImgBlendMode(int mode, int param);
int SetMemImgDrawBrightness(uint32_t rgb);
// Fills MemImgMulTable and MemImgSignedMulTable; called once at graphics start-up.
int BuildMemImgTables();
// Refills PatternThresholdTable from the pattern-graph parameters (each 0..255).
void BuildPatternThresholdTable(int border, int range);

inline bool IsWhiteBrightness(uint32_t rgb) { return (rgb & 0xFFFFFFu) == 0xFFFFFFu; }

}  // namespace ZiDiv
