// What a model material does to the Direct3D 9 model shader selection codes and to the alpha
// blend. A code is a mixed-radix number: each feature is a digit at a fixed place value, so a
// material adds its features' place values and clears the digits its own shaders do not read.
#include "media/d3d9/d3d9_model.h"

#include <cstring>

#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

namespace {

// Clears the digit (code / place) mod radix; / truncates and mod keeps the dividend's sign.
void ClearDigit(int* code, int place, int radix) { *code -= place * ((*code / place) % radix); }

constexpr int kModelBlendZero = 1, kModelBlendOne = 2, kModelBlendSourceColour = 3, kModelBlendSourceAlpha = 5,
              kModelBlendInverseSourceAlpha = 6;
constexpr int kModelOperationAdd = 1, kModelOperationReverseSubtract = 3;

}  // namespace

// Codes are adjusted, not built: the caller's digits stay, and each feature found in `in` adds its
// place value to the codes that have a digit for it. An addition expects its digit to be zero, or
// it carries into the next one. The clearing for types 3 to 8 therefore comes first; the
// normal-map and specular digits it empties in the vertex code can be set again further down.
void MV1_D3D9_AdjustShaderSelection(ModelShaderSelection* codes, const D3D9MaterialSelectionInputs& in) {
  if (in.type >= 3 && in.type <= 8) {
    // These materials have shaders of their own: their pixel codes start from a clean base.
    ClearDigit(&codes->pixel2, 2, 84);
    // For example a pixel code of 27 is 20 + 3 * 2 + 1: 27 / 2 = 13, 13 % 10 = 3, so 6 is taken
    // off and 21 remains, with the digits at 20 and 1 untouched.
    ClearDigit(&codes->pixel, 2, 10);
    // The vertex digit at place 320 is not among those cleared: MV1_D3D9_AddSkinSelection writes
    // it, and a skinned list must keep it under these materials too.
    ClearDigit(&codes->vertex, 3840, 3);
    ClearDigit(&codes->vertex, 2, 20);
    ClearDigit(&codes->vertex, 40, 4);
    ClearDigit(&codes->vertex, 160, 2);
    ClearDigit(&codes->vertex, 1, 2);
    codes->pixel += in.type * 230400;
  } else if (in.type == 1) {
    codes->pixel += 1920;
    codes->pixel2 += 161280;
    if (in.diffuse_gradation_blend == 2) codes->pixel += 160, codes->pixel2 += 1344;
    // The specular gradation counts only while specular is on. With both gradation conditions met,
    // type 1 adds 1920 + 160 + 80 = 2160 to the pixel code.
    if (in.specular_gradation_blend == 1 && in.specular != 0) codes->pixel += 80, codes->pixel2 += 672;
  } else if (in.type == 2) {
    codes->pixel += 2880;
    codes->pixel2 += 169344;
    // A negative sphere_map means no sphere map, and the mode is then ignored.
    if (in.sphere_map >= 0) {
      if (in.sphere_mode == 2) codes->pixel += 320, codes->pixel2 += 2688;
      else if (in.sphere_mode == 1) codes->pixel += 640, codes->pixel2 += 5376;
    }
  }
  if (in.texture_count >= 2) {
    // The blend is stored plus one, so zero is left to mean no second layer. Blend 2 adds 3 * 3840
    // = 11520 here and 3 * 16128 = 48384 to pixel2.
    codes->pixel += (in.second_layer_blend + 1) * 3840;
    codes->pixel2 += (in.second_layer_blend + 1) * 16128;
  }
  if (in.normal_map != 0) {
    codes->vertex += 160;
    codes->pixel += 20;
    codes->vertex2 += 4;
    codes->pixel2 += 168;
  }
  if (in.specular != 0) {
    codes->vertex += 1;
    codes->pixel += 1;
    codes->pixel2 += 1;
  }
  if (in.specular_map != 0) {
    codes->pixel += 40;
    codes->pixel2 += 336;
  }
}

// A rigid list of a packed base takes the four-bone digit because GroupOf gives it the same vertex
// group, with bone indices and weights. An unpacked rigid list adds nothing.
void MV1_D3D9_AddSkinSelection(ModelShaderSelection* codes, int kind, bool packed) {
  if (kind == kModelListEightBone) {
    codes->vertex += 640;
    codes->vertex2 += 16;
  } else if (kind == kModelListFourBone || (kind == kModelListRigid && packed)) {
    codes->vertex += 320;
    codes->vertex2 += 8;
  }
}

// The fog mode counts only with fog on: 192 * 40 = 7680 without fog, 195 * 40 = 7800 for mode 3.
int MV1_D3D9_OutlineVertexCode(int fog_on, int fog_mode) { return (192 + (fog_on != 0 ? fog_mode : 0)) * 40; }

// On false `out` is left unwritten. That happens for an unknown mode, and for modes 3 and 14 when
// an outline is drawn.
bool MV1_D3D9_ModelBlendOf(int blend_mode, int alpha_multiply, bool outline, D3D9ModelBlend* out) {
  // With alpha_multiply set the source factor becomes one, so alpha is not applied a second time
  // by the blend. An outline ignores the setting.
  const int source = outline ? kModelBlendSourceAlpha : alpha_multiply != 0 ? kModelBlendOne : kModelBlendSourceAlpha;
  switch (blend_mode) {
    case 0: *out = {-1, 0, 0, 0}; return true;  // off, the current factors kept
    case 1: *out = {1, source, kModelBlendInverseSourceAlpha, kModelOperationAdd}; return true;
    case 2: *out = {1, source, kModelBlendOne, kModelOperationAdd}; return true;
    case 3:
      if (outline) return false;
      *out = {1, source, kModelBlendOne, kModelOperationReverseSubtract};
      return true;
    case 4:
    case 11: *out = {1, kModelBlendZero, kModelBlendSourceColour, kModelOperationAdd}; return true;
    // Same as mode 1, except that alpha_multiply does not change the source factor.
    case 10: *out = {1, kModelBlendSourceAlpha, kModelBlendInverseSourceAlpha, kModelOperationAdd}; return true;
    case 14:
      if (outline) return false;
      *out = {1, kModelBlendOne, kModelBlendZero, kModelOperationAdd};
      return true;
    default: return false;
  }
}

namespace {

bool ModelShadersAvailable() { return GetD3D9BackendState().shaders_usable != 0; }

void SetDeviceMaterial(const float values[17], const int32_t extension[4]) {
  platform::d3d9::D3DMATERIAL9 material{};
  // The 17 floats are laid out as the structure is: diffuse, ambient, specular and emissive with
  // four each, then the power. All must be filled in, as the whole structure is copied.
  std::memcpy(&material, values, sizeof material);
  MarkDrawSettingsMaterialChanged(extension);
  GetD3D9StateCache().prepare_needed = 1;
  const int source[4] = {extension[0], extension[1], extension[2], extension[3]};
  Graphics_D3D9_StateCache_SetMaterial(material, source);
}

// The add colour, the alpha test and the factor colour (the blend parameter times the opacity in
// the top byte), and the blend of the mode.
void SetBlendFields(D3D9BlendInfo* blend, ModelMesh* mesh, bool outline) {
  const ModelMaterial& x = *mesh->material;
  SetAdditiveColor(x.add_color[0], x.add_color[1], x.add_color[2]);
  blend->separate_alpha_enable = 0;
  blend->src_blend_alpha = blend->dest_blend_alpha = blend->blend_op_alpha = -1;
  blend->alpha_test_enable = x.alpha_test;
  blend->alpha_func = x.alpha_func;
  blend->alpha_ref = x.alpha_ref;
  // The product is truncated and must stay within 0 to 255, since the shift drops higher bits. A
  // parameter of 200 at opacity 0.5 gives 100, a factor of 0x64FFFFFF.
  const auto factor = static_cast<uint32_t>(static_cast<float>(MV1_ModelBlendParam(mesh)) * mesh->draw.effective_opacity);
  blend->texture_factor = (factor << 24) | 0xFFFFFFu;
  D3D9ModelBlend b{};
  // Without a known blend the enable, factors and operation in `blend` stay as the caller passed
  // them; the alpha test and texture factor are already set.
  if (!MV1_D3D9_ModelBlendOf(MV1_ModelBlendMode(mesh, false), mesh->frame->model->alpha_multiply, outline, &b)) return;
  if (b.enable < 0) {
    // No blending: the factors and the operation stay those the back end holds now.
    const D3D9BlendRecordCache& current = GetD3D9BlendRecordCache();
    blend->alpha_blend_enable = 0;
    blend->src_blend = current.src_blend;
    blend->dest_blend = current.dest_blend;
    blend->blend_op = current.blend_op;
    return;
  }
  blend->alpha_blend_enable = b.enable;
  blend->src_blend = b.source;
  blend->dest_blend = b.destination;
  blend->blend_op = b.operation;
}

}  // namespace

// False means the material gave no colours; nothing has been written to `codes`, `blend`,
// `specular_out` or the device state by then.
bool MV1_D3D9_SetupMeshMaterial(ModelShaderSelection* codes, D3D9BlendInfo* blend, ModelMesh* mesh, int* specular_out) {
  const ModelMaterial& x = *mesh->material;
  const ModelBaseMesh& bm = *mesh->base;
  const int type = x.base != nullptr ? x.base->type : 0;
  const bool toon = type == 1 || type == 2;
  float material[17];
  if (!MV1_ModelMaterialColours(mesh, material)) return false;
  SetDeviceMaterial(material, x.extension);
  Graphics_D3D9_StateCache_SetCullMode(MV1_DrawingIntoShadowMap() ? 0 : bm.culling);
  SetBlendFields(blend, mesh, false);
  blend->stage_count = x.texture_count;
  int specular = MV1_ModelSpecularOn(mesh, material) ? 1 : 0;
  // Settled before the device state and the shader codes are set, so both use the same value.
  if (!ModelShadersAvailable() && toon) specular = 0;
  *specular_out = specular;
  Graphics_D3D9_StateCache_SetSpecularEnable(specular);
  // The fixed-function toon path lights its vertices itself.
  const bool own_colours = !ModelShadersAvailable() && toon;
  Graphics_D3D9_StateCache_SetUseVertexDiffuse(own_colours ? 1 : bm.use_vertex_diffuse);
  Graphics_D3D9_StateCache_SetUseVertexSpecular(own_colours ? 1 : bm.use_vertex_specular);
  // Types 1 to 8 do without device lighting. Other types send the front end's own setting again,
  // as an earlier mesh may have switched it off.
  if (type >= 1 && type <= 8) Graphics_D3D9_StateCache_SetLighting(0);
  else SetLightingEnable(GetLightingEnable());
  D3D9MaterialSelectionInputs in{};
  in.type = type;
  in.diffuse_gradation_blend = x.diffuse_gradation_blend;
  in.specular_gradation_blend = x.specular_gradation_blend;
  in.sphere_map = x.sphere_map;
  in.sphere_mode = x.sphere_mode;
  in.texture_count = x.texture_count;
  in.second_layer_blend = x.second_layer_blend;
  in.normal_map = x.base != nullptr && x.base->normal_map != 0 ? 1 : 0;
  in.specular = specular;
  in.specular_map = x.specular_map;
  MV1_D3D9_AdjustShaderSelection(codes, in);
  return true;
}

int MV1_D3D9_SetupOutlineMaterial(D3D9BlendInfo* blend, ModelMesh* mesh, float width) {
  const ModelMaterial& x = *mesh->material;
  float material[17] = {};
  // Only the diffuse colour is given, with alpha one; ambient, specular, emissive and power stay
  // zero.
  std::memcpy(material, x.outline_color, 12);
  material[3] = 1.0f;
  SetDeviceMaterial(material, x.extension);
  const float w[4] = {width, width, width, width};
  Graphics_D3D9_ShaderConstants_Set(&GetD3D9ShaderConstants(), 0, 2, 42, w, 1, 1);
  Graphics_D3D9_StateCache_SetCullMode(2);
  // The mesh's opacity still reaches the outline through the texture factor set here.
  SetBlendFields(blend, mesh, true);
  blend->stage_count = 1;
  Graphics_D3D9_StateCache_SetSpecularEnable(0);
  return Graphics_D3D9_StateCache_SetLighting(0);
}

}  // namespace ZiDiv
