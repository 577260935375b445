// The matrices a model draw hands the shaders: a rigid list's world rows, a skinned list's bone
// matrices and the per-instance matrices of packed draws, all in single precision.
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_model.h"
#include "media/graphics/device_transforms.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

namespace {

constexpr int kMatrixBytes = 48;

// A camera-relative draw: the world rows already hold the view's translation.
void SetIdentityView() {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformView, identity, 3);
  ForgetDeviceViewMatrix();
}

// Matrix `slot` of the model constant buffer's skinning table.
void WriteSkinningSlot(void*, int slot, const float rows[12]) {
  D3D11WriteConstants(GetD3D11ConstantBuffers().model, slot * kMatrixBytes, rows, kMatrixBytes);
}

}  // namespace

void MV1_D3D11_SetRigidWorldMatrix(const void* frame_matrix, int shadow) {
  float rows[12];
  MV1_ShaderMatrixRows(rows, frame_matrix, shadow);
  // The rows are the first three of the world matrix's transpose.
  float world[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) world[r * 4 + c] = rows[c * 4 + r];
    world[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
  }
  SetWorldMatrixToDevice(world);
  if (MV1_CameraRelative(shadow)) SetIdentityView();
}

int MV1_D3D11_SetSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow) {
  if (MV1_GatherSkinningMatrices(frame, list, shadow, WriteSkinningSlot, nullptr) != 0) return -1;
  if (MV1_CameraRelative(shadow)) SetIdentityView();
  return 0;
}

int MV1_D3D11_SetPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count) {
  return MV1_GatherPackedMatrices(frame, list, first, count, WriteSkinningSlot, nullptr);
}

int MV1_D3D11_PackedBatches(int instances, int pack, int* batches, int capacity) {
  return MV1_PackedBatches(instances, pack, batches, capacity);
}

}  // namespace ZiDiv
