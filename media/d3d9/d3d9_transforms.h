#pragma once
// The Direct3D 9 device's targets of the front end's 3D transforms: the state cache's world and
// view matrices and the texture transform of a stage (-1: the first four), from the front end's
// row-major floats.
namespace ZiDiv {

struct GraphicsBackend;

int Graphics_D3D9_CacheWorldMatrix(const float matrix[16]);
int Graphics_D3D9_CacheViewMatrix(const float matrix[16]);
// The front end's view setter: the cache's view matrix; 0. (Its world setter is the cache's own.)
int Graphics_D3D9_SetViewMatrix(const float matrix[16]);
int Graphics_D3D9_SetTextureTransform(int enable, const float matrix[16], int stage);

// Fills the transform entries of a back-end table with the above.
void InstallD3D9TransformEntries(GraphicsBackend* table);

}  // namespace ZiDiv
