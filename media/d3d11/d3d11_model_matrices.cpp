// The matrices a model draw hands the shaders: a rigid list's world rows, a skinned list's bone
// matrices and the per-instance matrices of packed draws, all in single precision.
#include <cstring>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_model.h"
#include "media/graphics/camera.h"

namespace ZiDiv {

namespace {

constexpr int kMatrixBytes = 48;

void ToFloat(float out[12], const Matrix4x3D& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) out[r * 4 + c] = static_cast<float>(m.m[r][c]);
}

// The matrix in the form the constants take: as it is, rounded, or followed by the view.
void ShaderMatrix(float out[12], const void* matrix, int shadow) {
  if (GetModelDrawSettings().double_matrix_mode == 0) {
    std::memcpy(out, static_cast<const Matrix4x3F*>(matrix)->m, kMatrixBytes);
    return;
  }
  const Matrix4x3D& d = *static_cast<const Matrix4x3D*>(matrix);
  if (shadow != 0) {
    ToFloat(out, d);
    return;
  }
  Matrix4x3D view;
  MatrixDToMatrix4x3D(&view, &GetViewMatrixD());
  Matrix4x3D world_view;
  MultiplyMatrix4x3D(&world_view, &d, &view);
  ToFloat(out, world_view);
}

void SetIdentityView() {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  D3D11WriteConstantMatrix(GetD3D11ConstantBuffers().transform, kTransformView, identity, 3);
}

bool CameraRelative(int shadow) { return GetModelDrawSettings().double_matrix_mode != 0 && shadow == 0; }

}  // namespace

Matrix4x3D* MultiplyMatrix4x3D(Matrix4x3D* out, const Matrix4x3D* a, const Matrix4x3D* b) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      out->m[r][c] = b->m[r][0] * a->m[0][c] + b->m[r][1] * a->m[1][c] + b->m[r][2] * a->m[2][c];
    out->m[r][3] = b->m[r][0] * a->m[0][3] + b->m[r][1] * a->m[1][3] + b->m[r][2] * a->m[2][3] + b->m[r][3];
  }
  return out;
}

void MV1_D3D11_SetRigidWorldMatrix(const void* frame_matrix, int shadow) {
  float rows[12];
  ShaderMatrix(rows, frame_matrix, shadow);
  D3D11WriteConstants(GetD3D11ConstantBuffers().transform, kTransformWorld, rows, kMatrixBytes);
  if (CameraRelative(shadow)) SetIdentityView();
}

int MV1_D3D11_SetSkinningMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int shadow) {
  if (list->matrix_count < 0 || list->matrix_count > kModelMaxListMatrices) return -1;
  D3D11ConstantBuffer* slots = GetD3D11ConstantBuffers().model;
  for (int j = 0; j < list->matrix_count; ++j) {
    float rows[12];
    ShaderMatrix(rows, frame->matrix_pointers[list->matrix_numbers[j]], shadow);
    D3D11WriteConstants(slots, j * kMatrixBytes, rows, kMatrixBytes);
  }
  if (CameraRelative(shadow)) SetIdentityView();
  return 0;
}

int MV1_D3D11_SetPackedMatrices(const ModelFrame* frame, const ModelBaseTriangleList* list, int first, int count) {
  const ModelHandleData* model = frame->model;
  const ModelBaseHandleData* base = model->base;
  const bool rigid = list->type == kModelListRigid;
  const int per_instance = rigid ? 1 : list->matrix_count;
  if (count < 0 || per_instance < 1 || static_cast<long long>(count) * per_instance > kModelMaxListMatrices) return -1;
  D3D11ConstantBuffer* slots = GetD3D11ConstantBuffers().model;
  const int frame_number = static_cast<int>(frame - model->frames);
  for (int k = 0; k < count; ++k) {
    const Matrix4x3F* block = model->packed_matrices + static_cast<long long>(first + k) * base->packed_matrices_per_instance;
    if (rigid) {
      D3D11WriteConstants(slots, k * kMatrixBytes, block[frame_number + base->packed_first_rigid_matrix].m,
                          kMatrixBytes);
      continue;
    }
    for (int j = 0; j < list->matrix_count; ++j) {
      // The instance's copy of the matrix sits where the matrix sits in the Model's own array.
      const auto* slot = static_cast<const Matrix4x3D*>(frame->matrix_pointers[list->matrix_numbers[j]]);
      const long long position = slot - model->skinning_matrices;
      D3D11WriteConstants(slots, (k * list->matrix_count + j) * kMatrixBytes, block[position].m, kMatrixBytes);
    }
  }
  return 0;
}

int MV1_D3D11_PackedBatches(int instances, int pack, int* batches, int capacity) {
  if (pack < 1) return 0;
  int n = 0;
  for (int left = instances; left > 0 && n < capacity; left -= pack) batches[n++] = left < pack ? left : pack;
  return n;
}

}  // namespace ZiDiv
