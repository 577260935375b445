// Processor skinning on Direct3D 11: lists whose vertices take any number of matrices are
// blended on the processor and written as rigid vertices into their range of the shared buffer.
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_model.h"

namespace ZiDiv {

namespace {

// A processor-skinned record: position, 4 bytes, normal, 4 bytes, then (matrix, weight) pairs.
struct Influence {
  int32_t matrix;
  float weight;
};

template <typename Real, typename Matrix>
void SkinVertices(const ModelBaseFrame* base_frame, const ModelBaseTriangleList* list, const ModelFrame* frame,
                  const float* shaped, uint8_t* block, int stride) {
  const int matrix_count = base_frame->skinning_matrix_count;
  auto matrix = [&](int32_t index) -> const Matrix* {
    if (index < 0 || index >= matrix_count || frame->matrix_pointers == nullptr) return nullptr;
    return static_cast<const Matrix*>(frame->matrix_pointers[index]);
  };
  const uintptr_t at = reinterpret_cast<uintptr_t>(list->vertex_records);
  const uint8_t* records = reinterpret_cast<const uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
  for (int i = 0; i < list->vertex_count; ++i) {
    const uint8_t* r = records + static_cast<size_t>(i) * list->processor_vertex_size;
    float position[3];
    float normal[3];
    std::memcpy(position, shaped != nullptr ? shaped + 3 * i : reinterpret_cast<const float*>(r), 12);
    std::memcpy(normal, r + 16, 12);
    const auto* influences = reinterpret_cast<const Influence*>(r + 32);
    Real m[3][4] = {};
    const Matrix* first = list->max_influences > 0 ? matrix(influences[0].matrix) : nullptr;
    if (first != nullptr && influences[0].weight == 1.0f) {
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col) m[row][col] = static_cast<Real>(first->m[row][col]);
    } else {
      for (int k = 0; k < list->max_influences; ++k) {
        if (k > 0 && influences[k].matrix == -1) break;
        if (k > 0 && influences[k].weight == 0.0f) continue;
        const Matrix* s = matrix(influences[k].matrix);
        if (s == nullptr) continue;  // outside the frame's matrices: no influence
        const Real w = static_cast<Real>(influences[k].weight);
        for (int row = 0; row < 3; ++row)
          for (int col = 0; col < 4; ++col) m[row][col] += w * static_cast<Real>(s->m[row][col]);
      }
    }
    float out[6];
    for (int row = 0; row < 3; ++row) {
      out[row] = static_cast<float>(m[row][0] * position[0] + m[row][1] * position[1] + m[row][2] * position[2] +
                                    m[row][3]);
      out[3 + row] = static_cast<float>(m[row][0] * normal[0] + m[row][1] * normal[1] + m[row][2] * normal[2]);
    }
    std::memcpy(block + static_cast<size_t>(i) * stride, out, sizeof out);
  }
}

}  // namespace

int MV1_D3D11_SkinOnProcessor(const ModelBaseFrame* base_frame, ModelBaseTriangleList* list, ModelFrame* frame,
                              ModelTriangleList* model_list) {
  if (list->skinned_this_draw != 0) return 0;
  ModelVertexBufferRecord* record = list->buffer;
  if (record == nullptr || record->platform_area[0] == nullptr) return -1;
  const int stride = record->stride;
  if (list->processor_vertices == nullptr) {
    list->processor_vertices = ZIDIV_ALLOC_ZEROED(static_cast<size_t>(list->vertex_count) * stride);
    if (list->processor_vertices == nullptr) return -1;
    // The fixed fields, written once in the rigid format.
    MV1_D3D11_WriteListVertices(*list, static_cast<uint8_t*>(list->processor_vertices), false, 1, nullptr);
  }
  uint8_t* block = static_cast<uint8_t*>(list->processor_vertices);
  const float* shaped =
      model_list != nullptr && model_list->pair != nullptr ? model_list->pair->positions : nullptr;
  if (GetModelDrawSettings().double_matrix_mode != 0)
    SkinVertices<double, Matrix4x3D>(base_frame, list, frame, shaped, block, stride);
  else
    SkinVertices<float, Matrix4x3F>(base_frame, list, frame, shaped, block, stride);
  list->skinned_this_draw = 1;
  d3d::D3D11_BOX box{static_cast<uint32_t>(list->start_vertex * stride), 0, 0,
                     static_cast<uint32_t>((list->start_vertex + list->vertex_count) * stride), 1, 1};
  D3D11Api_UpdateSubresource(static_cast<d3d::ID3D11Buffer*>(record->platform_area[0]), 0, &box, block, 0, 0);
  return 0;
}

}  // namespace ZiDiv
