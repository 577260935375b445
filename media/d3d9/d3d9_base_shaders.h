#pragma once
// What each base pixel shader of the older device computes, as the texture-stage program it
// stands for, and the file names the shaders carry in the base archive. A textured shader
// "ps_blendB_typeV_igcolorC_igtalphaI_achA.pso" draws what the fixed-function program
// [V][B][modulate 1][use-alpha 1][h] draws, h being 0 when the texture's alpha is ignored
// (I = 1) and 1 otherwise, with the ignore-texture-colour rewrites of blend application when
// C = 1; the vertex colour then carries the modulation and the alpha, so one shader serves every
// setting of the two switches. "ps_nonetex_typeV_achA.pso" draws the no-texture program of
// variant V (variants 3 and 6 as if their stage read white). With A = 1 a shader also drops the
// pixels whose result alpha is 0.
//
// The shaders read the texture factor from pixel register c5 as (blue, green, red, alpha), the
// texture of stage s as stage_texture<s>, its coordinate set as the program says.
#include <string>

#include "media/d3d9/d3d9_stage_programs.h"

namespace ZiDiv {

inline constexpr int kD3D9NoTextureShaders = 14;   // [variant 0-6][ach 0-1]
inline constexpr int kD3D9TexturedShaders = 224;   // [blend 0-3][variant][igcolor][igtalpha][ach]
inline constexpr int kD3D9MaskShaders = 9;         // the mask shader, then channels a, r, g, b
                                                   // each normal then reverse

// The program a no-texture shader stands for (the one fixed-function blend application uses).
D3D9StageProgram D3D9NoTextureProgram(int variant);
// The program a textured shader stands for.
D3D9StageProgram D3D9TexturedShaderProgram(int blend, int variant, int ignore_color, int ignore_texture_alpha);

// File names in the base archive.
std::string D3D9NoTextureShaderName(int variant, int ach);
std::string D3D9TexturedShaderName(int blend, int variant, int ignore_color, int ignore_texture_alpha, int ach);
// Index 0: "ps_mask_blend.pso"; 1 + 2 x channel (+ 1 for the reverse form), channels a, r, g, b.
std::string D3D9MaskShaderName(int index);
inline constexpr const char* kD3D9Base2DVertexShaderName = "Base2DVertexShader.vso";

}  // namespace ZiDiv
