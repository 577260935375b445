// The shapes of a Model on Direct3D 11: each triangle list of a shaped mesh gets a vertex buffer
// of its own (or a position copy when it is skinned on the processor), and the shape pass writes
// the offset vertices through the common block and uploads them.
#include <climits>
#include <cstdint>
#include <cstring>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_model.h"
#include "media/model/model_buffer_shared.h"

namespace ZiDiv {

namespace {

struct ModelCommonBlock {
  void* block = nullptr;
  int capacity = 0;
};
ModelCommonBlock g_model_common;

int FrameIndexOf(const ModelBaseHandleData* base, const ModelBaseFrame* frame) {
  return static_cast<int>(frame - base->frames);
}

// The Model of a valid handle while the model layer runs; a load pending on it is finished first
// when `wait` is set.
ModelHandleData* StartedModel(HandleValue handle, int wait) {
  if (MV1_IsStarted() == 0) return nullptr;
  ModelHandleData* model = GetModelData(handle, wait);
  return model != nullptr && model->base != nullptr ? model : nullptr;
}

}  // namespace

namespace {

// Grows the common block to hold `size` bytes, counted wide: a size near or past the 32-bit
// limit must not wrap to a small block that the caller then writes past.
int GrowCommonBlock(int64_t size) {
  if (size <= g_model_common.capacity) return 0;
  if (g_model_common.block != nullptr) ZIDIV_FREE(g_model_common.block);
  g_model_common.block = nullptr;
  g_model_common.capacity = 0;
  const int64_t capacity = (size + 16399) & ~int64_t{15};
  // Tagged with the model processing's own source name in the allocation dump.
  if (capacity <= INT_MAX)
    g_model_common.block = AllocTrackedMemory(static_cast<size_t>(capacity), "ReZurudU3Z11", __LINE__);
  if (g_model_common.block == nullptr) {
    LogFormatUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %lld byte )\n",
                   static_cast<long long>(capacity));
    return -1;
  }
  g_model_common.capacity = static_cast<int>(capacity);
  return 0;
}

}  // namespace

int MV1_D3D11_SetupCommonBuffer(int size) { return GrowCommonBlock(size); }

int MV1_D3D11_GetCommonBufferCapacity() { return g_model_common.capacity; }

int MV1_D3D11_Shutdown() {
  if (g_model_common.block != nullptr) ZIDIV_FREE(g_model_common.block);
  g_model_common.block = nullptr;
  g_model_common.capacity = 0;
  return 0;
}

int MV1_D3D11_SetupShapeVertexBuffers(HandleValue handle, int async) {
  // On a loader thread (async set) the Model is taken as it is: nothing is waited for there.
  ModelHandleData* model = StartedModel(handle, async == 0 ? 1 : 0);
  if (model == nullptr) return -1;
  ModelBaseHandleData* base = model->base;
  if (model->triangle_lists == nullptr) return 0;
  for (int f = 0; f < base->frame_count; ++f) {
    const ModelBaseFrame& frame = base->frames[f];
    if (frame.shape_count <= 0) continue;
    bool failed = false;
    MV1_ForShapedLists(model, frame, [&](ModelBaseTriangleList& list, ModelTriangleList& mine) {
      if (failed || mine.pair == nullptr) return;
      ModelShapeBufferPair& pair = *mine.pair;
      if (list.type == kModelListProcessor) {
        if (pair.positions != nullptr) return;
        pair.positions = static_cast<float*>(ZIDIV_ALLOC(static_cast<size_t>(list.vertex_count) * 12));
        if (pair.positions == nullptr) {
          failed = true;
          return;
        }
      } else {
        if (pair.buffer != nullptr || list.buffer == nullptr) return;
        // A packed base draws pack-count copies from the bound buffer: the shape buffer holds them all.
        const int copies = base->pack != 0 ? list.pack_count : 1;
        d3d::D3D11_BUFFER_DESC desc{};
        // A buffer's width is a 32-bit count of bytes: a list wider than that cannot have one.
        const int64_t width = static_cast<int64_t>(list.buffer->stride) * list.vertex_count * copies;
        if (width <= 0 || width > INT_MAX) {
          failed = true;
          return;
        }
        desc.byte_width = static_cast<uint32_t>(width);
        desc.usage = d3d::D3D11_USAGE_DEFAULT;
        desc.bind_flags = d3d::D3D11_BIND_VERTEX_BUFFER;
        d3d::ID3D11Buffer* buffer = nullptr;
        if (D3D11Api_CreateBufferAsync(&desc, nullptr, &buffer, async) < 0 || buffer == nullptr) {
          failed = true;
          return;
        }
        pair.buffer = buffer;
      }
      model->shape_update_pending = 1;
      model->frames[FrameIndexOf(base, &frame)].shape_changed = 1;
    });
    if (failed) return -1;
  }
  return 0;
}

int MV1_D3D11_SetupModel(HandleValue handle) {
  ModelHandleData* model = StartedModel(handle, 1);
  if (model == nullptr) return -1;
  if (model->shape_update_pending == 0) return 0;
  model->shape_update_pending = 0;
  ModelBaseHandleData* base = model->base;

  MV1_ApplyShapes(model, [&](int f) {
    const ModelBaseFrame& frame = base->frames[f];
    MV1_ForShapedLists(model, frame, [&](ModelBaseTriangleList& list, ModelTriangleList& mine_list) {
      if (mine_list.pair == nullptr) return;
      ModelShapeBufferPair& pair = *mine_list.pair;
      const float (*working)[6] = model->meshes[list.mesh - base->meshes].working;
      if (working == nullptr) return;
      if (list.type == kModelListProcessor) {
        if (pair.positions == nullptr) return;
        for (int k = 0; k < list.vertex_count; ++k)
          std::memcpy(pair.positions + 3 * k, working[list.mesh_vertex_indices[k]], 12);
        return;
      }
      if (pair.buffer == nullptr || list.buffer == nullptr) return;
      // Every packed copy of the list (one on an unpacked base), shaped, in its buffer's layout.
      const bool packed = base->pack != 0;
      const int copies = packed ? list.pack_count : 1;
      const int64_t bytes = static_cast<int64_t>(list.buffer->stride) * list.vertex_count * copies;
      if (GrowCommonBlock(bytes) != 0) return;
      MV1_D3D11_WriteListVertices(list, static_cast<uint8_t*>(g_model_common.block), packed, copies, working);
      d3d::D3D11_BOX box{0, 0, 0, static_cast<uint32_t>(bytes), 1, 1};
      D3D11Api_UpdateSubresourceAsync(static_cast<d3d::ID3D11Buffer*>(pair.buffer), 0, &box, g_model_common.block, 0, 0, 0);
    });
  });
  return 0;
}

int MV1_D3D11_ReleaseModelBuffers(HandleValue handle) {
  // The release waits for no load pending on the Model.
  ModelHandleData* model = GetModelData(handle, 0);
  if (model == nullptr) return -1;
  if (model->base == nullptr || model->triangle_lists == nullptr) return 0;
  for (int l = 0; l < model->base->triangle_list_count; ++l) {
    ModelShapeBufferPair* pair = model->triangle_lists[l].pair;
    if (pair == nullptr) continue;
    if (pair->positions != nullptr) ZIDIV_FREE(pair->positions);
    pair->positions = nullptr;
    if (pair->buffer != nullptr) D3D11Api_ReleaseBuffer(static_cast<d3d::ID3D11Buffer*>(pair->buffer));
    pair->buffer = nullptr;
  }
  return 0;
}

}  // namespace ZiDiv
