// The material state of a model mesh on Direct3D 11: the device material from the material and
// the mesh's colour scales, culling, the factor and add colours and the blend state.
#include <cstring>

#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

namespace {

// The device material of a mesh with the material's extension values: the draw settings'
// material is handed again before the next ordinary draw.
void SetDeviceMaterial(const float material[17], const int32_t extension[4]) {
  MarkDrawSettingsMaterialChanged(extension);
  GetD3D11StateCache().changed = 1;
  Graphics_D3D11_StateCache_SetMaterial(material, extension);
}

void SetBlend(ModelMesh* mesh, const ModelMaterial& material) {
  // Factor colour: the blend parameter times the opacity.
  const int param = MV1_ModelBlendParam(mesh);
  const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(param) * mesh->draw.effective_opacity / 255.0f};
  Graphics_D3D11_StateCache_SetFactorColor(factor);
  SetAdditiveColor(material.add_color[0], material.add_color[1], material.add_color[2]);
  const bool plain = GetModelDrawSettings().plain_pass_mode == 1;
  const int mode = MV1_ModelBlendMode(mesh, plain);
  const int number = MV1_D3D11_BlendStateOf(mode, mesh->frame->model->alpha_multiply);
  if (number < 0) return;
  // The drawing's keep-destination-alpha switch holds for models too, but for the plain pass.
  const int keep = plain ? 0 : GetD3D11BlendSettings().keep_dest_alpha;
  const int values[8] = {0, 1, 0, 0, 1, 0, 0, keep};
  Graphics_D3D11_StateCache_SetBlendMode(number, values);
}

}  // namespace

int MV1_D3D11_BlendStateOf(int blend_mode, int alpha_multiply) {
  switch (blend_mode) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14: return blend_mode;
    case 1: return alpha_multiply != 0 ? 17 : 1;
    case 2: return alpha_multiply != 0 ? 18 : 2;
    case 3: return 16;
    default: return -1;
  }
}

bool MV1_D3D11_SetupMaterial(ModelMesh* mesh) {
  const ModelMaterial& x = *mesh->material;
  const ModelBaseMesh& bm = *mesh->base;
  float material[17];
  if (!MV1_ModelMaterialColours(mesh, material)) return false;
  SetDeviceMaterial(material, x.extension);
  Graphics_D3D11_StateCache_SetCullMode(MV1_DrawingIntoShadowMap() ? 0 : bm.culling);
  SetBlend(mesh, x);
  const bool specular = MV1_ModelSpecularOn(mesh, material);
  Graphics_D3D11_StateCache_SetSpecularEnable(specular ? 1 : 0);
  Graphics_D3D11_StateCache_SetUseVertexDiffuse(bm.use_vertex_diffuse);
  Graphics_D3D11_StateCache_SetUseVertexSpecular(bm.use_vertex_specular);
  return true;
}

void MV1_D3D11_SetupOutlineMaterial(ModelMesh* mesh, float width) {
  const ModelMaterial& x = *mesh->material;
  float material[17] = {};
  std::memcpy(material, x.outline_color, 12);
  material[3] = 1.0f;
  // The extension stays as the mesh's material left it.
  int32_t extension[4];
  std::memcpy(extension, GetD3D11StateCache().material_extension, sizeof extension);
  SetDeviceMaterial(material, extension);
  Graphics_D3D11_StateCache_SetShaderFloat4(width);
  Graphics_D3D11_StateCache_SetCullMode(2);
  SetBlend(mesh, x);
  Graphics_D3D11_StateCache_SetSpecularEnable(0);
}

}  // namespace ZiDiv
