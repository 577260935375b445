// Processor skinning on Direct3D 11: lists whose vertices take any number of matrices are
// blended on the processor and written as rigid vertices into their range of the shared buffer.
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_model.h"
#include "media/model/model_buffer_shared.h"

namespace ZiDiv {

int MV1_D3D11_SkinOnProcessor(const ModelBaseFrame* base_frame, ModelBaseTriangleList* list, ModelFrame* frame,
                              ModelTriangleList* model_list) {
  if (list->skinned_this_draw != 0) return 0;
  ModelVertexBufferRecord* record = list->buffer;
  if (record == nullptr || record->platform_area[0] == nullptr) return -1;
  const int stride = record->stride;
  if (list->processor_vertices == nullptr) {
    // Tagged with the processor skinning's own source name in the allocation dump.
    list->processor_vertices =
        AllocTrackedMemoryZeroed(static_cast<size_t>(list->vertex_count) * stride, "ReZurudU3Z11", __LINE__);
    if (list->processor_vertices == nullptr) return -1;
    // The fixed fields, written once in the rigid format.
    MV1_D3D11_WriteListVertices(*list, static_cast<uint8_t*>(list->processor_vertices), false, 1, nullptr);
  }
  uint8_t* block = static_cast<uint8_t*>(list->processor_vertices);
  const float* shaped =
      model_list != nullptr && model_list->pair != nullptr ? model_list->pair->positions : nullptr;
  MV1_SkinListVertices(base_frame, list, frame, shaped, block, stride);
  list->skinned_this_draw = 1;
  d3d::D3D11_BOX box{static_cast<uint32_t>(list->start_vertex * stride), 0, 0,
                     static_cast<uint32_t>((list->start_vertex + list->vertex_count) * stride), 1, 1};
  D3D11Api_UpdateSubresource(static_cast<d3d::ID3D11Buffer*>(record->platform_area[0]), 0, &box, block, 0, 0);
  return 0;
}

}  // namespace ZiDiv
