// The shared vertex and index buffers of a ModelBase on Direct3D 11. Lists of one vertex format
// go into one pair of buffers until it would reach 393,216 vertices or 786,432 indices; every
// vertex is built in a system-memory copy and each buffer is filled with one update.
#include <cstdint>
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_model.h"
#include "media/model/model_buffer_shared.h"

namespace ZiDiv {

namespace {

d3d::ID3D11Buffer*& VertexBufferOf(ModelVertexBufferRecord* r) {
  return reinterpret_cast<d3d::ID3D11Buffer*&>(r->platform_area[0]);
}
d3d::ID3D11Buffer*& IndexBufferOf(ModelVertexBufferRecord* r) {
  return reinterpret_cast<d3d::ID3D11Buffer*&>(r->platform_area[1]);
}

// The vertex kind of a list, or -1 for a list that gets no buffer.
int KindOf(const ModelBaseTriangleList& list, bool packed) {
  switch (list.type) {
    case kModelListRigid: return packed ? 1 : 0;
    case kModelListFourBone: return 1;
    case kModelListEightBone: return 2;
    case kModelListProcessor: return 0;
    default: return -1;
  }
}

int NormalMapOf(const ModelBaseTriangleList& list) {
  return list.mesh != nullptr && list.mesh->material != nullptr && list.mesh->material->normal_map != 0 ? 1 : 0;
}

// Gives back a record's device buffers.
void ReleaseRecordBuffers(ModelVertexBufferRecord* r, int async) {
  if (VertexBufferOf(r) != nullptr) D3D11Api_ReleaseBufferAsync(VertexBufferOf(r), async);
  if (IndexBufferOf(r) != nullptr) D3D11Api_ReleaseBufferAsync(IndexBufferOf(r), async);
  VertexBufferOf(r) = nullptr;
  IndexBufferOf(r) = nullptr;
}

void ReleaseAll(ModelBaseHandleData* base, int async) { MV1_FreeBufferRecords(base, ReleaseRecordBuffers, async); }

// A Direct3D 11 vertex always carries two coordinate sets: every list of a kind and normal-map
// flag shares one chain.
bool ChainSlotOf(const ModelBaseTriangleList& list, bool packed, ModelChainSlot* slot) {
  const int kind = KindOf(list, packed);
  if (kind < 0) return false;
  *slot = ModelChainSlot{kind, NormalMapOf(list), 2};
  return true;
}

// A buffer's width is a 32-bit count of bytes: a record larger than that cannot be made, and is
// refused as the device would refuse it, rather than made at a wrapped-round size.
d3d::ID3D11Buffer* CreateBuffer(size_t bytes, uint32_t bind, int async) {
  if (bytes > UINT32_MAX) return nullptr;
  d3d::D3D11_BUFFER_DESC desc{};
  desc.byte_width = static_cast<uint32_t>(bytes);
  desc.usage = d3d::D3D11_USAGE_DEFAULT;
  desc.bind_flags = bind;
  d3d::ID3D11Buffer* buffer = nullptr;
  if (D3D11Api_CreateBufferAsync(&desc, nullptr, &buffer, async) < 0) return nullptr;
  return buffer;
}

}  // namespace

void MV1_D3D11_WriteListVertices(const ModelBaseTriangleList& list, uint8_t* cursor, bool packed, int copies,
                                 const float (*working)[6]) {
  // Processor-skinned lists have no packed copies: their space stays zeroed.
  MV1_ForListVertexSources(list, packed, copies, working, [&cursor](const ModelVertexSource& v) {
    const float* uv1 = v.texcoord_count >= 2 ? v.uv + 2 : nullptr;
    MV1_D3D11_WriteVertex(&cursor, v.position, v.normal, v.diffuse, v.specular, v.uv, uv1, v.tangent, v.binormal,
                          v.bones0, v.weights0, v.bones4, v.weights4);
  });
}

int MV1_D3D11_GetVertexStride(int normal_map, int kind) {
  int stride = normal_map != 0 ? 88 : 64;
  if (kind == 1) stride += 20;
  if (kind == 2) stride += 40;
  return stride;
}

void MV1_D3D11_WriteVertex(uint8_t** cursor, const float* position, const float* normal, const uint8_t* diffuse,
                           const uint8_t* specular, const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* indices0, const float* weights0,
                           const uint8_t* indices4, const float* weights4) {
  uint8_t* at = *cursor;
  auto put = [&at](const void* from, size_t bytes) {
    std::memcpy(at, from, bytes);
    at += bytes;
  };
  auto colour = [&put](const uint8_t* c) {
    const uint8_t swapped[4] = {c[2], c[1], c[0], c[3]};
    put(swapped, 4);
  };
  auto coords = [&put](const float* uv) {
    const float v[4] = {uv != nullptr ? uv[0] : 0.0f, uv != nullptr ? uv[1] : 0.0f, 1.0f, 1.0f};
    put(v, sizeof v);
  };
  auto bones = [&put](const uint8_t* b) {
    const uint8_t v[4] = {static_cast<uint8_t>(b[0] * 3), static_cast<uint8_t>(b[1] * 3),
                          static_cast<uint8_t>(b[2] * 3), static_cast<uint8_t>(b[3] * 3)};
    put(v, 4);
  };
  put(position, 12);
  put(normal, 12);
  colour(diffuse);
  colour(specular);
  coords(uv0);
  coords(uv1 != nullptr ? uv1 : uv0);
  if (tangent != nullptr) put(tangent, 12);
  if (binormal != nullptr) put(binormal, 12);
  if (indices0 != nullptr) bones(indices0);
  if (weights0 != nullptr) put(weights0, 16);
  if (indices4 != nullptr) bones(indices4);
  if (weights4 != nullptr) put(weights4, 16);
  *cursor = at;
}

bool MV1_D3D11_ListFitsBuffer(const ModelBaseTriangleList& list, bool packed) {
  return KindOf(list, packed) >= 0 && MV1_ListFitsBuffer(list, packed);
}

int MV1_D3D11_SetupVertexBuffers(HandleValue model_base, int kept, int async) {
  // On a loader thread (async set) the base is taken as it is: its own load may be the one running.
  ModelBaseHandleData* base = GetModelBaseData(model_base, async == 0 ? 1 : 0);
  if (base == nullptr) return -1;
  if (base->vertex_buffers_done != 0) return 0;
  base->vertex_buffers_kept = kept;
  const bool packed = base->pack != 0;
  if (MV1_AssignBufferRecords(base, ChainSlotOf) != 0) return -1;

  // Create the buffers and their zeroed copies.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s)
        for (ModelVertexBufferRecord* r = base->chain_first[k][n][s]; r != nullptr; r = r->next) {
          r->stride = MV1_D3D11_GetVertexStride(n, k);
          const size_t vertex_bytes = static_cast<size_t>(r->vertex_count) * r->stride;
          const size_t index_bytes = static_cast<size_t>(r->index_count) * 2;
          VertexBufferOf(r) = CreateBuffer(vertex_bytes, d3d::D3D11_BIND_VERTEX_BUFFER, async);
          if (VertexBufferOf(r) != nullptr) r->vertex_copy = ZIDIV_ALLOC_ZEROED(vertex_bytes);
          if (r->vertex_copy != nullptr)
            IndexBufferOf(r) = CreateBuffer(index_bytes, d3d::D3D11_BIND_INDEX_BUFFER, async);
          if (IndexBufferOf(r) != nullptr) r->index_copy = ZIDIV_ALLOC_ZEROED(index_bytes);
          if (r->index_copy == nullptr) {
            ReleaseAll(base, async);
            return -1;
          }
        }

  // Fill the copies.
  MV1_FillBufferCopies(base, packed, [packed](const ModelBaseTriangleList& list, uint8_t* out, int copies, int) {
    MV1_D3D11_WriteListVertices(list, out, packed, copies, nullptr);
  });

  // Upload, then let the copies go; then the shape buffers of the base's Models.
  MV1_FinishBaseBuffers(base, [](ModelVertexBufferRecord* r, int a) {
    // Both widths fit 32 bits: the buffers were made with them.
    d3d::D3D11_BOX box{0, 0, 0, static_cast<uint32_t>(static_cast<size_t>(r->stride) * static_cast<size_t>(r->vertex_count)), 1, 1};
    D3D11Api_UpdateSubresourceAsync(VertexBufferOf(r), 0, &box, r->vertex_copy, 0, 0, a);
    box.right = static_cast<uint32_t>(static_cast<size_t>(r->index_count) * 2);
    D3D11Api_UpdateSubresourceAsync(IndexBufferOf(r), 0, &box, r->index_copy, 0, 0, a);
    ZIDIV_FREE(r->vertex_copy);
    ZIDIV_FREE(r->index_copy);
  }, async);
  return 0;
}

int MV1_D3D11_ReleaseModelBaseBuffers(HandleValue model_base) {
  return MV1_ReleaseBaseBuffers(model_base, ReleaseRecordBuffers);
}

int MV1_D3D11_ReleaseTriangleListData(ModelBaseTriangleList* list) {
  if (list->processor_vertices != nullptr) {
    ZIDIV_FREE(list->processor_vertices);
    list->processor_vertices = nullptr;
  }
  return 0;
}

// A model base keeps nothing of this back end beyond its buffers: no work.
int MV1_D3D11_DeleteModelBase(ModelBaseHandleData*) { return 0; }

const ModelBackend* GetD3D11ModelBackend() {
  static const ModelBackend table = [] {
    ModelBackend t{};
    t.begin_model_draw = MV1_D3D11_BeginModelDraw;
    t.draw_mesh = MV1_D3D11_DrawMesh;
    t.end_model_draw = MV1_D3D11_EndModelDraw;
    t.setup_vertex_buffers = MV1_D3D11_SetupVertexBuffers;
    t.release_triangle_list = MV1_D3D11_ReleaseTriangleListData;
    t.release_model_base_buffers = MV1_D3D11_ReleaseModelBaseBuffers;
    t.setup_shape_vertex_buffers = MV1_D3D11_SetupShapeVertexBuffers;
    t.setup_model = MV1_D3D11_SetupModel;
    t.release_model_buffers = MV1_D3D11_ReleaseModelBuffers;
    t.shutdown = MV1_D3D11_Shutdown;
    t.delete_model_base = MV1_D3D11_DeleteModelBase;
    return t;
  }();
  return &table;
}

}  // namespace ZiDiv
