// What a model material does to the Direct3D 9 model shader selection codes and to the alpha
// blend. A code is a mixed-radix number: each feature is a digit at a fixed place value, so a
// material adds its features' place values and clears the digits its own shaders do not read.
#include "media/d3d9/d3d9_model.h"

namespace ZiDiv {

namespace {

// Clears the digit (code / place) mod radix; / truncates and mod keeps the dividend's sign.
void ClearDigit(int* code, int place, int radix) { *code -= place * ((*code / place) % radix); }

constexpr int kModelBlendZero = 1, kModelBlendOne = 2, kModelBlendSourceColour = 3, kModelBlendSourceAlpha = 5,
              kModelBlendInverseSourceAlpha = 6;
constexpr int kModelOperationAdd = 1, kModelOperationReverseSubtract = 3;

}  // namespace

void MV1_D3D9_AdjustShaderSelection(ModelShaderSelection* codes, const D3D9MaterialSelectionInputs& in) {
  if (in.type >= 3 && in.type <= 8) {
    // These materials have shaders of their own: their pixel codes start from a clean base.
    ClearDigit(&codes->pixel2, 2, 84);
    ClearDigit(&codes->pixel, 2, 10);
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
    if (in.specular_gradation_blend == 1 && in.specular != 0) codes->pixel += 80, codes->pixel2 += 672;
  } else if (in.type == 2) {
    codes->pixel += 2880;
    codes->pixel2 += 169344;
    if (in.sphere_map >= 0) {
      if (in.sphere_mode == 2) codes->pixel += 320, codes->pixel2 += 2688;
      else if (in.sphere_mode == 1) codes->pixel += 640, codes->pixel2 += 5376;
    }
  }
  if (in.texture_count >= 2) {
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

void MV1_D3D9_AddSkinSelection(ModelShaderSelection* codes, int kind, bool packed) {
  if (kind == kModelListEightBone) {
    codes->vertex += 640;
    codes->vertex2 += 16;
  } else if (kind == kModelListFourBone || (kind == kModelListRigid && packed)) {
    codes->vertex += 320;
    codes->vertex2 += 8;
  }
}

int MV1_D3D9_OutlineVertexCode(int fog_on, int fog_mode) { return (192 + (fog_on != 0 ? fog_mode : 0)) * 40; }

bool MV1_D3D9_ModelBlendOf(int blend_mode, int alpha_multiply, bool outline, D3D9ModelBlend* out) {
  const int source = outline ? kModelBlendSourceAlpha : alpha_multiply != 0 ? kModelBlendOne : kModelBlendSourceAlpha;
  switch (blend_mode) {
    case 0: *out = {-1, 0, 0, 0}; return true;
    case 1: *out = {1, source, kModelBlendInverseSourceAlpha, kModelOperationAdd}; return true;
    case 2: *out = {1, source, kModelBlendOne, kModelOperationAdd}; return true;
    case 3:
      if (outline) return false;
      *out = {1, source, kModelBlendOne, kModelOperationReverseSubtract};
      return true;
    case 4:
    case 11: *out = {1, kModelBlendZero, kModelBlendSourceColour, kModelOperationAdd}; return true;
    case 10: *out = {1, kModelBlendSourceAlpha, kModelBlendInverseSourceAlpha, kModelOperationAdd}; return true;
    case 14:
      if (outline) return false;
      *out = {1, kModelBlendOne, kModelBlendZero, kModelOperationAdd};
      return true;
    default: return false;
  }
}

}  // namespace ZiDiv
