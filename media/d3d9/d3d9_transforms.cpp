/*
 * Turns sixteen-float transforms into Direct3D matrices and hands them to the state cache, keeping
 * nothing here. The front end reaches these functions through the entries of a back-end table. A
 * null world or view matrix never reaches the cache, while a null texture matrix stands for
 * identity.
 */
#include "media/d3d9/d3d9_transforms.h"

#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

namespace {

// Copied without a transpose, so matrix[12] lands in m[3][0]. The pointer is read unchecked:
// callers rule out null first.
platform::d3d9::D3DMATRIX DeviceMatrix(const float matrix[16]) {
  platform::d3d9::D3DMATRIX m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = matrix[r * 4 + c];
  return m;
}

}  // namespace

int Graphics_D3D9_CacheWorldMatrix(const float matrix[16]) {
  return matrix != nullptr ? Graphics_D3D9_StateCache_SetWorldMatrix(DeviceMatrix(matrix)) : -1;
}

int Graphics_D3D9_CacheViewMatrix(const float matrix[16]) {
  return matrix != nullptr ? Graphics_D3D9_StateCache_SetViewMatrix(DeviceMatrix(matrix)) : -1;
}

int Graphics_D3D9_SetViewMatrix(const float matrix[16]) {
  // The cache's result is dropped, so a null matrix also gives 0 and changes nothing.
  Graphics_D3D9_CacheViewMatrix(matrix);
  return 0;
}

int Graphics_D3D9_SetTextureTransform(int enable, const float matrix[16], int stage) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return Graphics_D3D9_StateCache_SetTextureTransform(enable, DeviceMatrix(matrix != nullptr ? matrix : kIdentity),
                                                      stage);
}

void InstallD3D9TransformEntries(GraphicsBackend* table) {
  table->cache_world_matrix = Graphics_D3D9_CacheWorldMatrix;
  table->cache_view_matrix = Graphics_D3D9_CacheViewMatrix;
  table->set_texture_transform = Graphics_D3D9_SetTextureTransform;
  table->set_view_matrix = Graphics_D3D9_SetViewMatrix;
  table->set_world_matrix = Graphics_D3D9_CacheWorldMatrix;
}

}  // namespace ZiDiv
