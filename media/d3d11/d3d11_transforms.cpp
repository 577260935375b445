// The state cache's world and view matrices and the texture-coordinate transform as the front
// end's 3D transforms reach them (device_transforms.h): the matrices go into the transform
// constants as three rows of their transposes, which the model shaders multiply by; this device
// has one texture transform for every stage.
#include "media/d3d11/d3d11_transforms.h"

#include <cstring>

#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace {

int CacheTransformMatrix(int offset, const float matrix[16]) {
  if (D3D11Api_IsDeviceCreated() == 0 || matrix == nullptr) return -1;
  FlushPendingDrawing();
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, offset, matrix, 3);
  return 0;
}

}  // namespace

int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[16]) {
  return CacheTransformMatrix(kTransformWorld, matrix);
}

// The lights' positions and directions follow the view into its space.
int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[16]) {
  if (CacheTransformMatrix(kTransformView, matrix) != 0) return -1;
  D3D11StateCache& cache = GetD3D11StateCache();
  std::memcpy(cache.view_matrix, matrix, sizeof cache.view_matrix);
  cache.view_matrix_set = 1;
  Graphics_D3D11_WriteLightConstants();
  return 0;
}

int Graphics_D3D11_SetViewMatrix(const float matrix[16]) {
  Graphics_D3D11_StateCache_SetViewMatrix(matrix);
  return 0;
}

int Graphics_D3D11_SetWorldMatrix(const float matrix[16]) {
  Graphics_D3D11_StateCache_SetWorldMatrix(matrix);
  return 0;
}

int Graphics_D3D11_SetTextureTransformOfStage(int enable, const float matrix[16], int /*stage*/) {
  return Graphics_D3D11_StateCache_SetTextureTransform(enable, matrix);
}

void InstallD3D11TransformEntries(GraphicsBackend* table) {
  table->cache_world_matrix = Graphics_D3D11_StateCache_SetWorldMatrix;
  table->cache_view_matrix = Graphics_D3D11_StateCache_SetViewMatrix;
  table->set_texture_transform = Graphics_D3D11_SetTextureTransformOfStage;
  table->set_view_matrix = Graphics_D3D11_SetViewMatrix;
  table->set_world_matrix = Graphics_D3D11_SetWorldMatrix;
}

}  // namespace ZiDiv
