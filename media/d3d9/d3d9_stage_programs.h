#pragma once
// The texture-stage programs of the older device's fixed-function path: one program per colour
// variant (0-6), blend-texture kind (0 none, 1-3 blend-texture modes 0-2), modulate switch,
// use-alpha switch and texture-alpha mode (0-2). Each program is up to six stages followed by
// a closing entry whose operations are DISABLE; the first entry's texture word holds the number
// of stages.
#include <cstdint>

namespace ZiDiv {

struct D3D9StageEntry {
  uint32_t texture;
  int32_t coord_index;  // -1: leave
  int32_t result;       // -1: leave, 0: current, other: temporary register
  int16_t alpha_arg1, alpha_arg2, alpha_op;
  int16_t color_arg1, color_arg2, color_op;
};

inline constexpr int kD3D9StageProgramCount = 336;
inline constexpr int kD3D9ProgramStages = 16;

struct D3D9StageProgram {
  D3D9StageEntry stages[kD3D9ProgramStages];
};

// Texture-stage operation and argument codes.
enum : int16_t {
  kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopModulate2x = 5,
  kTopModulate4x = 6, kTopAdd = 7, kTopSubtract = 10, kTopBlendDiffuseAlpha = 12, kTopBlendFactorAlpha = 14,
  kTopBlendCurrentAlpha = 16,
};
enum : int16_t {
  kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaFactor = 3, kTaSpecular = 4,
  kTaComplement = 0x10, kTaAlphaReplicate = 0x20,
};

// The program for one setting; null for an index out of range.
const D3D9StageProgram* D3D9GetStageProgram(int variant, int kind, int modulate, int use_alpha, int alpha_mode);
// The whole table, in index order (alpha mode fastest).
const D3D9StageProgram* D3D9StageProgramTable();
// The one-stage program for blend mode 3 without a texture on a device without blend operations.
const D3D9StageProgram& D3D9SubtractFallbackProgram();

}  // namespace ZiDiv
