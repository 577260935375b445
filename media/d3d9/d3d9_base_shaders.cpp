/*
 * Builds in code the texture-stage programs that the base pixel shaders stand for, and composes
 * the names of the shader files. A program keeps its number of working stages in the texture field
 * of stage 0, and readers size their walk by that count. Textured programs start from the shared
 * stage table and are then rewritten when the texture's colour is ignored.
 */
#include "media/d3d9/d3d9_base_shaders.h"

namespace ZiDiv {

namespace {

// Takes colour before alpha, the reverse of the entry's field order; all are int16_t, so a swapped
// pair would compile unnoticed. An argument of -1 is not sent to the device.
D3D9StageEntry Stage(int16_t cop, int16_t c1, int16_t c2, int16_t aop, int16_t a1, int16_t a2) {
  return D3D9StageEntry{0, 0, 0, a1, a2, aop, c1, c2, cop};
}

}  // namespace

D3D9StageProgram D3D9NoTextureProgram(int variant) {
  constexpr int16_t D = kTaDiffuse, C = kTaCurrent, F = kTaFactor, T = kTaTexture;
  constexpr int16_t notD = D | kTaComplement, alphaD = D | kTaAlphaReplicate, sel2 = kTopSelectArg2;
  D3D9StageProgram p{};
  D3D9StageEntry* s = p.stages;
  switch (variant) {
    case 1: s[0] = Stage(kTopBlendDiffuseAlpha, D, F, sel2, -1, D); break;
    case 2: s[0] = Stage(kTopSelectArg1, notD, -1, sel2, -1, D); break;
    case 3: case 6: s[0] = Stage(kTopModulate4x, D, T, sel2, -1, D); break;
    case 4: s[0] = Stage(kTopModulate, D, alphaD, sel2, -1, D); break;
    case 5: s[0] = Stage(kTopModulate, notD, alphaD, sel2, -1, D); break;
    default: s[0] = Stage(kTopSelectArg2, -1, D, sel2, -1, D); break;
  }
  int count = 1;
  if (variant == 6) s[count++] = Stage(kTopModulate, C, alphaD, kTopSelectArg1, C, -1);
  s[count] = Stage(kTopDisable, D, D, kTopDisable, D, D);
  // Written last, since assigning stage 0 clears the field. Variant 6 gives 2: stages 0 and 1
  // work, stage 2 closes.
  s[0].texture = static_cast<uint32_t>(count);
  return p;
}

D3D9StageProgram D3D9TexturedShaderProgram(int blend, int variant, int ignore_color, int ignore_texture_alpha) {
  const int h = ignore_texture_alpha != 0 ? 0 : 1;
  // A copy, so the rewrites below leave the shared table alone.
  D3D9StageProgram p = *D3D9GetStageProgram(variant, blend, 1, 1, h);
  if (ignore_color == 0) return p;
  const int count = static_cast<int>(p.stages[0].texture);
  D3D9StageEntry* s = p.stages;
  switch (blend) {
    case 0: {
      int16_t& a1 = s[0].color_arg1;
      if (a1 == kTaTexture) a1 = kTaFactor;
      else if (a1 == (kTaTexture | kTaComplement)) a1 = kTaFactor | kTaComplement;
      break;
    }
    case 1:
      if (count == 0) break;
      s[0].color_op = kTopSelectArg1, s[0].color_arg1 = kTaDiffuse, s[0].color_arg2 = -1;
      // Stage 2 passes the colour through only in a three-stage program; with five stages only
      // stage 1 is rewritten. Alpha operations stay.
      for (int i = 1; i <= 2 && i < count; ++i)
        if (i == 1 || count == 3) s[i].color_op = kTopSelectArg1, s[i].color_arg1 = kTaCurrent, s[i].color_arg2 = -1;
      break;
    case 2: {
      // The draw texture is on stage 2 with the texture's alpha in use, else on stage 1.
      const int draw_stage = h == 1 ? 2 : 1;
      if (draw_stage >= count) break;
      D3D9StageEntry& e = s[draw_stage];
      if (e.color_op == kTopSelectArg1 && e.color_arg1 == kTaTexture) e.color_arg1 = kTaCurrent;
      else if (e.color_op == kTopSelectArg1 && e.color_arg1 == (kTaTexture | kTaComplement))
        e.color_arg1 = kTaCurrent | kTaComplement;
      else if ((e.color_op == kTopModulate || e.color_op == kTopModulate2x || e.color_op == kTopModulate4x) &&
               e.color_arg1 == kTaTexture)
        e.color_op = kTopSelectArg2;
      // Selecting the second argument drops the texture and also any 2x or 4x gain.
      break;
    }
    default:
      if (count > 0) s[0].color_arg1 = kTaDiffuse;
      break;
  }
  return p;
}

std::string D3D9NoTextureShaderName(int variant, int ach) {
  return "ps_nonetex_type" + std::to_string(variant) + "_ach" + std::to_string(ach) + ".pso";
}

// Flags are printed as given, so pass 0 or 1: a 2 would name "_igcolor2", though the program
// treats any nonzero alike.
std::string D3D9TexturedShaderName(int blend, int variant, int ignore_color, int ignore_texture_alpha, int ach) {
  return "ps_blend" + std::to_string(blend) + "_type" + std::to_string(variant) + "_igcolor" +
         std::to_string(ignore_color) + "_igtalpha" + std::to_string(ignore_texture_alpha) + "_ach" +
         std::to_string(ach) + ".pso";
}

std::string D3D9MaskShaderName(int index) {
  if (index <= 0) return "ps_mask_blend.pso";
  static const char kChannels[] = "argb";
  // Index 4 gives channel 1 and an odd remainder: "chr_reverse". The mask below keeps larger
  // indices inside the four letters.
  const int channel = (index - 1) / 2;
  return std::string("ps_mask_blend_use_grhandle_ch") + kChannels[channel & 3] +
         ((index - 1) % 2 != 0 ? "_reverse" : "") + ".pso";
}

}  // namespace ZiDiv
