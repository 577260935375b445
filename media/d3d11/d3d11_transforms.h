#pragma once
// The Direct3D 11 device's targets of the front end's 3D transforms: world and view matrices
// (4x4, row vectors) into the transform constants, and the texture transform of a stage (this
// device has one for all stages). -1 without a device.
namespace ZiDiv {

struct GraphicsBackend;

int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[16]);
// The front end's view and world setters: the matrices above handed to the cache; 0.
int Graphics_D3D11_SetViewMatrix(const float matrix[16]);
int Graphics_D3D11_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_SetTextureTransformOfStage(int enable, const float matrix[16], int stage);

// Fills the transform entries of a back-end table with the above.
void InstallD3D11TransformEntries(GraphicsBackend* table);

}  // namespace ZiDiv
