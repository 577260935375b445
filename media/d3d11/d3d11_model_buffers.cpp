// The shared vertex and index buffers of a ModelBase on Direct3D 11. Lists of one vertex format
// go into one pair of buffers until it would reach 393,216 vertices or 786,432 indices; every
// vertex is built in a system-memory copy and each buffer is filled with one update.
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_model.h"

namespace ZiDiv {

namespace {

constexpr int kRecordVertexLimit = 0x60000;
constexpr int kRecordIndexLimit = 0xC0000;
constexpr int kTwoSetSlot = 2;  // a Direct3D 11 vertex always carries two coordinate sets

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

const uint8_t* RecordsOf(const ModelBaseTriangleList& list) {
  uintptr_t at = reinterpret_cast<uintptr_t>(list.vertex_records);
  return reinterpret_cast<const uint8_t*>((at + 15) & ~static_cast<uintptr_t>(15));
}

ModelVertexBufferRecord* NewRecord() {
  auto* r = static_cast<ModelVertexBufferRecord*>(ZIDIV_ALLOC_ZEROED(sizeof(ModelVertexBufferRecord)));
  if (r != nullptr) r->platform = r->platform_area;
  return r;
}

void ClearListBuffers(ModelBaseHandleData* base) {
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    list.buffer = nullptr;
    list.start_vertex = 0;
    list.start_index = 0;
    list.second_start_index = 0;
  }
}

// Frees every record (copies, buffers) and empties the chains and the lists' buffer fields.
void ReleaseAll(ModelBaseHandleData* base, int async) {
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s) {
        ModelVertexBufferRecord* r = base->chain_first[k][n][s];
        while (r != nullptr) {
          ModelVertexBufferRecord* next = r->next;
          if (r->vertex_copy != nullptr) ZIDIV_FREE(r->vertex_copy);
          if (r->index_copy != nullptr) ZIDIV_FREE(r->index_copy);
          if (VertexBufferOf(r) != nullptr) D3D11Api_ReleaseBufferAsync(VertexBufferOf(r), async);
          if (IndexBufferOf(r) != nullptr) D3D11Api_ReleaseBufferAsync(IndexBufferOf(r), async);
          ZIDIV_FREE(r);
          r = next;
        }
        base->chain_first[k][n][s] = nullptr;
        base->chain_last[k][n][s] = nullptr;
        base->chain_count[k][n][s] = 0;
      }
  base->vertex_buffer_total = 0;
  ClearListBuffers(base);
}

d3d::ID3D11Buffer* CreateBuffer(uint32_t bytes, uint32_t bind, int async) {
  d3d::D3D11_BUFFER_DESC desc{};
  desc.byte_width = bytes;
  desc.usage = d3d::D3D11_USAGE_DEFAULT;
  desc.bind_flags = bind;
  d3d::ID3D11Buffer* buffer = nullptr;
  if (D3D11Api_CreateBufferAsync(&desc, nullptr, &buffer, async) < 0) return nullptr;
  return buffer;
}

// The bone index bytes of copy `copy`, raised by the matrices of the earlier copies.
void RaiseIndices(uint8_t out[4], const uint8_t* in, int raise) {
  for (int b = 0; b < 4; ++b) out[b] = static_cast<uint8_t>(in[b] + raise);
}

}  // namespace

void MV1_D3D11_WriteListVertices(const ModelBaseTriangleList& list, uint8_t* cursor, bool packed, int copies,
                                 const float (*working)[6]) {
  const ModelBaseMesh* mesh = list.mesh;
  const int normal_map = NormalMapOf(list);
  const uint8_t* records = RecordsOf(list);
  const ModelNormalElement* normals = mesh->frame != nullptr ? mesh->frame->normals : nullptr;
  for (int copy = 0; copy < copies; ++copy) {
    for (int k = 0; k < list.vertex_count; ++k) {
      const uint32_t vertex = list.mesh_vertex_indices[k];
      const auto* mv = reinterpret_cast<const ModelMeshVertex*>(static_cast<const uint8_t*>(mesh->vertices) +
                                                                static_cast<size_t>(vertex) * mesh->vertex_size);
      const ModelNormalElement* ne = normals != nullptr ? &normals[mv->normal_index] : nullptr;
      static const float kZero[3] = {0, 0, 0};
      const float* normal = ne != nullptr ? ne->normal : kZero;
      const float* tangent = normal_map ? (ne != nullptr ? ne->tangent : kZero) : nullptr;
      const float* binormal = normal_map ? (ne != nullptr ? ne->binormal : kZero) : nullptr;
      const float* uv0 = mesh->texcoord_count >= 1 ? mv->uv0 : nullptr;
      const float* uv1 = mesh->texcoord_count >= 2 ? mv->uv1 : nullptr;
      const float* shaped = working != nullptr ? working[vertex] : nullptr;
      uint8_t i0[4];
      uint8_t i4[4];
      const int raise = copy * list.matrix_count;
      switch (list.type) {
        case kModelListRigid: {
          const float* position =
              shaped != nullptr ? shaped : reinterpret_cast<const float*>(records + static_cast<size_t>(k) * 32);
          if (!packed) {
            MV1_D3D11_WriteVertex(&cursor, position, normal, mv->diffuse, mv->specular, uv0, uv1, tangent, binormal,
                                  nullptr, nullptr, nullptr, nullptr);
          } else {
            static const float kWeights[4] = {1.0f, 0, 0, 0};
            const uint8_t bones[4] = {static_cast<uint8_t>(copy), 0, 0, 0};
            MV1_D3D11_WriteVertex(&cursor, position, normal, mv->diffuse, mv->specular, uv0, uv1, tangent, binormal,
                                  bones, kWeights, nullptr, nullptr);
          }
          break;
        }
        case kModelListFourBone: {
          const uint8_t* v = records + static_cast<size_t>(k) * 48;
          RaiseIndices(i0, v + 44, raise);
          const float* position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v + 16);
          MV1_D3D11_WriteVertex(&cursor, position, normal, mv->diffuse, mv->specular, uv0, uv1, tangent, binormal, i0,
                                reinterpret_cast<const float*>(v), nullptr, nullptr);
          break;
        }
        case kModelListEightBone: {
          const uint8_t* v = records + static_cast<size_t>(k) * 64;
          RaiseIndices(i0, v + 44, raise);
          RaiseIndices(i4, v + 60, raise);
          const float* position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v + 48);
          MV1_D3D11_WriteVertex(&cursor, position, normal, mv->diffuse, mv->specular, uv0, uv1, tangent, binormal, i0,
                                reinterpret_cast<const float*>(v), i4, reinterpret_cast<const float*>(v + 16));
          break;
        }
        default: {
          // Processor-skinned lists have no packed copies: their space stays zeroed.
          if (packed) return;
          const uint8_t* v = records + static_cast<size_t>(k) * list.processor_vertex_size;
          const float* position = shaped != nullptr ? shaped : reinterpret_cast<const float*>(v);
          MV1_D3D11_WriteVertex(&cursor, position, normal, mv->diffuse, mv->specular, uv0, uv1, tangent, binormal,
                                nullptr, nullptr, nullptr, nullptr);
          break;
        }
      }
    }
  }
}

namespace {

// Copies a part's indices `copies` times, copy i raised by i x the list's vertex count.
void CopyIndices(uint16_t* out, const uint16_t* in, int count, int copies, int vertex_count) {
  for (int copy = 0; copy < copies; ++copy)
    for (int i = 0; i < count; ++i)
      *out++ = static_cast<uint16_t>(in[i] + copy * vertex_count);
}

}  // namespace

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
  if (KindOf(list, packed) < 0 || list.vertex_count <= 0 || list.mesh == nullptr) return false;
  const int copies = packed ? list.pack_count : 1;
  if (copies < 1) return false;
  // Vertices of one batch are reached through 16-bit indices.
  if (packed && static_cast<int64_t>(list.vertex_count) * copies > 65536) return false;
  int bone_bytes = 0;
  int stride = 0;
  int offsets[2] = {0, 0};
  if (list.type == kModelListFourBone) {
    bone_bytes = 4, stride = 48, offsets[0] = 44;
  } else if (list.type == kModelListEightBone) {
    bone_bytes = 8, stride = 64, offsets[0] = 44, offsets[1] = 60;
  }
  const bool skinned = bone_bytes != 0 || (packed && list.type == kModelListRigid);
  if (!skinned) return true;
  const int per_copy = list.type == kModelListRigid ? 1 : list.matrix_count;
  if (per_copy < 1 || static_cast<int64_t>(per_copy) * copies > kModelMaxListMatrices) return false;
  const uint8_t* records = RecordsOf(list);
  for (int k = 0; k < list.vertex_count && bone_bytes != 0; ++k)
    for (int b = 0; b < bone_bytes; ++b)
      if (records[static_cast<size_t>(k) * stride + offsets[b / 4] + b % 4] >= list.matrix_count) return false;
  return true;
}

int MV1_D3D11_SetupVertexBuffers(HandleValue model_base, int kept, int async) {
  ModelBaseHandleData* base = GetModelBaseData(model_base);
  if (base == nullptr) return -1;
  if (base->vertex_buffers_done != 0) return 0;
  base->vertex_buffers_kept = kept;
  std::memset(base->chain_count, 0, sizeof base->chain_count);
  std::memset(base->chain_first, 0, sizeof base->chain_first);
  std::memset(base->chain_last, 0, sizeof base->chain_last);
  base->vertex_buffer_total = 0;
  ClearListBuffers(base);
  const bool packed = base->pack != 0;

  // Assign the lists to records.
  ModelVertexBufferRecord* current[3][2][9] = {};
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    if (!MV1_D3D11_ListFitsBuffer(list, packed)) continue;
    const int kind = KindOf(list, packed);
    const int normal_map = NormalMapOf(list);
    const int copies = packed ? list.pack_count : 1;
    const int vertices = list.vertex_count * copies;
    const int main = list.main_index_count * copies;
    const int indices = (list.main_index_count + list.second_index_count) * copies;
    ModelVertexBufferRecord*& cur = current[kind][normal_map][kTwoSetSlot];
    const bool full = cur != nullptr && cur->vertex_count > 0 &&
                      (cur->index_count + indices >= kRecordIndexLimit || cur->vertex_count + vertices >= kRecordVertexLimit);
    if (cur == nullptr || full) {
      ModelVertexBufferRecord* r = NewRecord();
      if (r == nullptr) {
        ReleaseAll(base, async);
        return -1;
      }
      if (cur == nullptr) {
        base->chain_first[kind][normal_map][kTwoSetSlot] = r;
      } else {
        cur->next = r;
        r->prev = cur;
      }
      base->chain_last[kind][normal_map][kTwoSetSlot] = r;
      cur = r;
      ++base->chain_count[kind][normal_map][kTwoSetSlot];
      ++base->vertex_buffer_total;
    }
    list.buffer = cur;
    list.start_vertex = cur->vertex_count;
    list.start_index = cur->index_count;
    list.second_start_index = list.start_index + main;
    cur->vertex_count += vertices;
    cur->index_count += indices;
  }

  // Prune a last record that holds no indices.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s) {
        ModelVertexBufferRecord* last = base->chain_last[k][n][s];
        if (last == nullptr || last->index_count != 0) continue;
        for (int i = 0; i < base->triangle_list_count; ++i)
          if (base->triangle_lists[i].buffer == last) base->triangle_lists[i].buffer = nullptr;
        base->chain_last[k][n][s] = last->prev;
        if (last->prev != nullptr) last->prev->next = nullptr;
        else base->chain_first[k][n][s] = nullptr;
        ZIDIV_FREE(last);
        --base->chain_count[k][n][s];
        --base->vertex_buffer_total;
      }

  // Create the buffers and their zeroed copies.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s)
        for (ModelVertexBufferRecord* r = base->chain_first[k][n][s]; r != nullptr; r = r->next) {
          r->stride = MV1_D3D11_GetVertexStride(n, k);
          const size_t vertex_bytes = static_cast<size_t>(r->vertex_count) * r->stride;
          const size_t index_bytes = static_cast<size_t>(r->index_count) * 2;
          VertexBufferOf(r) = CreateBuffer(static_cast<uint32_t>(vertex_bytes), d3d::D3D11_BIND_VERTEX_BUFFER, async);
          if (VertexBufferOf(r) != nullptr) r->vertex_copy = ZIDIV_ALLOC_ZEROED(vertex_bytes);
          if (r->vertex_copy != nullptr)
            IndexBufferOf(r) = CreateBuffer(static_cast<uint32_t>(index_bytes), d3d::D3D11_BIND_INDEX_BUFFER, async);
          if (IndexBufferOf(r) != nullptr) r->index_copy = ZIDIV_ALLOC_ZEROED(index_bytes);
          if (r->index_copy == nullptr) {
            ReleaseAll(base, async);
            return -1;
          }
        }

  // Fill the copies.
  for (int i = 0; i < base->triangle_list_count; ++i) {
    ModelBaseTriangleList& list = base->triangle_lists[i];
    ModelVertexBufferRecord* r = list.buffer;
    if (r == nullptr || VertexBufferOf(r) == nullptr || IndexBufferOf(r) == nullptr) continue;
    MV1_D3D11_WriteListVertices(list, static_cast<uint8_t*>(r->vertex_copy) + static_cast<size_t>(list.start_vertex) * r->stride,
                                packed, packed ? list.pack_count : 1, nullptr);
    const int copies = packed ? list.pack_count : 1;
    uint16_t* indices = static_cast<uint16_t*>(r->index_copy);
    CopyIndices(indices + list.start_index, list.main_indices, list.main_index_count, copies, list.vertex_count);
    if (list.second_index_count != 0)
      CopyIndices(indices + list.second_start_index, list.second_indices, list.second_index_count, copies,
                  list.vertex_count);
  }

  // Upload, then let the copies go.
  for (int k = 0; k < 3; ++k)
    for (int n = 0; n < 2; ++n)
      for (int s = 0; s < 9; ++s)
        for (ModelVertexBufferRecord* r = base->chain_first[k][n][s]; r != nullptr; r = r->next) {
          d3d::D3D11_BOX box{0, 0, 0, static_cast<uint32_t>(r->stride * r->vertex_count), 1, 1};
          D3D11Api_UpdateSubresourceAsync(VertexBufferOf(r), 0, &box, r->vertex_copy, 0, 0, async);
          box.right = static_cast<uint32_t>(r->index_count * 2);
          D3D11Api_UpdateSubresourceAsync(IndexBufferOf(r), 0, &box, r->index_copy, 0, 0, async);
          ZIDIV_FREE(r->vertex_copy);
          ZIDIV_FREE(r->index_copy);
          r->vertex_copy = nullptr;
          r->index_copy = nullptr;
        }
  base->vertex_buffers_done = 1;

  // The shape buffers of the base's Models.
  HandleManager* manager = GetHandleManager(HandleType::Model);
  if (manager != nullptr && manager->initialised != 0 && manager->count > 0)
    for (int slot = manager->lowest; slot <= manager->highest; ++slot) {
      auto* model = reinterpret_cast<ModelHandleData*>(manager->slots[slot]);
      if (model == nullptr || model->base != base || IsHandleAsyncLoading(model->header.handle) != 0) continue;
      MV1_SetupShapeVertexBuffersPlatform(model->header.handle, async);
    }
  return 0;
}

int MV1_D3D11_ReleaseModelBaseBuffers(HandleValue model_base) {
  ModelBaseHandleData* base = GetModelBaseData(model_base);
  if (base == nullptr) return -1;
  if (base->vertex_buffers_done == 0) return 0;
  ReleaseAll(base, 0);
  base->vertex_buffers_done = 0;
  HandleManager* manager = GetHandleManager(HandleType::Model);
  if (manager != nullptr && manager->initialised != 0 && manager->count > 0)
    for (int slot = manager->lowest; slot <= manager->highest; ++slot) {
      auto* model = reinterpret_cast<ModelHandleData*>(manager->slots[slot]);
      if (model == nullptr || model->base != base || IsHandleAsyncLoading(model->header.handle) != 0) continue;
      MV1_ReleaseModelBuffersPlatform(model->header.handle);
    }
  return 0;
}

int MV1_D3D11_ReleaseTriangleListData(ModelBaseTriangleList* list) {
  if (list->processor_vertices != nullptr) {
    ZIDIV_FREE(list->processor_vertices);
    list->processor_vertices = nullptr;
  }
  return 0;
}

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
    return t;
  }();
  return &table;
}

}  // namespace ZiDiv
