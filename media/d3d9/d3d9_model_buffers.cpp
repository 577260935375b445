// The shared vertex and index buffers of a ModelBase on Direct3D 9, and the shape buffers of its
// Models. Lists go into chains by vertex group, normal-map flag and coordinate slot; each record
// is one pair of buffers, locked once and filled in place (zeroed first, so no byte a layout
// leaves unused reaches the device uninitialised).
#include <cstdint>
#include <cstring>

#include "media/core/memory.h"
#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_buffer_shared.h"

namespace ZiDiv {

namespace d3d9 = platform::d3d9;

namespace {

constexpr uint32_t kTextureSetCodes[9] = {0,          0x00020100, 0x000A0200, 0x002A0300, 0x00AA0400,
                                      0x02AA0500, 0x0AAA0600, 0x2AAA0700, 0xAAAA0800};
constexpr uint32_t kPositionNormalColours = 0xD2;

d3d9::IDirect3DVertexBuffer9*& VertexBufferOf(ModelVertexBufferRecord* r) {
  return reinterpret_cast<d3d9::IDirect3DVertexBuffer9*&>(r->platform_area[1]);
}
d3d9::IDirect3DIndexBuffer9*& IndexBufferOf(ModelVertexBufferRecord* r) {
  return reinterpret_cast<d3d9::IDirect3DIndexBuffer9*&>(r->platform_area[2]);
}

// Vertex shaders of version 2.0 or later run on the device.
bool VertexShadersUsable() {
  const D3D9BackendState& s = GetD3D9BackendState();
  return s.vs20 != 0 || s.vs30 != 0;
}
// The back end's programmable shaders were made.
bool ShadersAvailable() { return GetD3D9BackendState().shaders_usable != 0; }

int GroupOf(const ModelBaseTriangleList& list, bool packed) {
  switch (list.type) {
    case kModelListRigid: return packed ? 1 : 0;
    case kModelListFourBone: return 1;
    case kModelListEightBone: return 2;
    default: return -1;
  }
}

int NormalMapOf(const ModelBaseTriangleList& list) {
  return list.mesh->material != nullptr && list.mesh->material->normal_map != 0 ? 1 : 0;
}

// Processor-skinned lists get no buffer; the layouts only a shader reads none without shaders.
bool ChainSlotOf(const ModelBaseTriangleList& list, bool packed, ModelChainSlot* slot) {
  const int group = GroupOf(list, packed);
  if (group < 0 || list.mesh->texcoord_count < 0 || list.mesh->texcoord_count > 8) return false;
  const int normal_map = NormalMapOf(list);
  if ((group != 0 || normal_map != 0) && !ShadersAvailable()) return false;
  *slot = ModelChainSlot{group, normal_map, MV1_D3D9_CoordSlotOf(list.mesh->texcoord_count)};
  return true;
}

void ReleaseRecordBuffers(ModelVertexBufferRecord* r, int async) {
  if (VertexBufferOf(r) != nullptr) {
    if (r->vertex_copy != nullptr) D3D9Api_UnlockBufferAsync(VertexBufferOf(r), async);
    D3D9Api_ReleaseAsync(VertexBufferOf(r), async);
  }
  if (IndexBufferOf(r) != nullptr) {
    if (r->index_copy != nullptr) D3D9Api_UnlockBufferAsync(IndexBufferOf(r), async);
    D3D9Api_ReleaseAsync(IndexBufferOf(r), async);
  }
  // The copies are the locked device memory, not blocks of ours.
  r->vertex_copy = nullptr;
  r->index_copy = nullptr;
  VertexBufferOf(r) = nullptr;
  IndexBufferOf(r) = nullptr;
}

// The Model of a valid handle while the model layer runs; a load pending on it is finished first
// when `wait` is set.
ModelHandleData* StartedModel(HandleValue handle, int wait) {
  if (MV1_IsStarted() == 0) return nullptr;
  ModelHandleData* model = GetModelData(handle, wait);
  return model != nullptr && model->base != nullptr ? model : nullptr;
}

// Whether a list of a shaped mesh is drawn from a shape vertex buffer of its own. Only the model
// shaders draw from the device buffers: without them the mesh draw takes every list, rigid ones
// too, from system memory, which reads the shaped positions from the list's position copy.
bool TakesShapeBuffer(const ModelBaseTriangleList&) { return ShadersAvailable(); }

}  // namespace

int MV1_D3D9_CoordSlotOf(int texcoord_count) { return texcoord_count == 1 ? 2 : texcoord_count; }

int MV1_D3D9_GetVertexStride(int group, int normal_map, int coords) {
  static const int kBase[3][2] = {{64, 56}, {52, 76}, {72, 96}};
  if (group < 0 || group > 2 || coords < 0 || coords > 8) return 0;
  return kBase[group][normal_map != 0 ? 1 : 0] + 16 * coords;
}

uint32_t MV1_D3D9_GetVertexFormat(int group, int normal_map, int coords) {
  if (group != 0 || normal_map != 0 || coords < 0 || coords > 8) return 0;
  return kPositionNormalColours | kTextureSetCodes[coords];
}

void MV1_D3D9_WriteListVertices(const ModelBaseTriangleList& list, uint8_t* out, bool packed, int copies,
                                const float (*working)[6], int stride, int coords) {
  uint8_t* vertex = out;
  MV1_ForListVertexSources(list, packed, copies, working, [&](const ModelVertexSource& v) {
    uint8_t* at = vertex;
    auto put = [&at](const void* from, size_t bytes) {
      std::memcpy(at, from, bytes);
      at += bytes;
    };
    auto bones = [&put](const uint8_t* b) {
      // A bone byte stays below 54 (the buffer set-up refuses more), so three times it fits.
      const uint8_t x3[4] = {static_cast<uint8_t>(b[0] * 3), static_cast<uint8_t>(b[1] * 3),
                             static_cast<uint8_t>(b[2] * 3), static_cast<uint8_t>(b[3] * 3)};
      put(x3, 4);
    };
    put(v.position, 12);
    if (v.bones0 != nullptr) {
      bones(v.bones0);
      if (v.bones4 != nullptr) bones(v.bones4);
      put(v.weights0, 16);
      if (v.weights4 != nullptr) put(v.weights4, 16);
    }
    if (v.tangent != nullptr) {
      put(v.tangent, 12);
      put(v.binormal, 12);
    }
    put(v.shaped_normal != nullptr ? v.shaped_normal : v.normal, 12);
    put(v.diffuse, 4);
    put(v.specular, 4);
    for (int set = 0; set < coords; ++set) {
      const int from = set < v.texcoord_count ? set : v.texcoord_count == 1 ? 0 : -1;
      const float c[4] = {from >= 0 ? v.uv[2 * from] : 0.0f, from >= 0 ? v.uv[2 * from + 1] : 0.0f, 1.0f, 1.0f};
      put(c, sizeof c);
    }
    vertex += stride;
  });
}

d3d9::IDirect3DVertexBuffer9* MV1_D3D9_RecordVertexBuffer(const ModelVertexBufferRecord* r) {
  return static_cast<d3d9::IDirect3DVertexBuffer9*>(r->platform_area[1]);
}
d3d9::IDirect3DIndexBuffer9* MV1_D3D9_RecordIndexBuffer(const ModelVertexBufferRecord* r) {
  return static_cast<d3d9::IDirect3DIndexBuffer9*>(r->platform_area[2]);
}
uint32_t MV1_D3D9_RecordFormat(const ModelVertexBufferRecord* r) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->platform_area[0]));
}

int MV1_D3D9_SetupVertexBuffers(HandleValue model_base, int kept, int async) {
  if (IsHardwareDrawing() == 0 || !VertexShadersUsable()) return 0;
  // On a loader thread (async set) the base is taken as it is: its own load may be the one running.
  ModelBaseHandleData* base = GetModelBaseData(model_base, async == 0 ? 1 : 0);
  if (base == nullptr) return -1;
  if (base->vertex_buffers_done != 0) return 0;
  base->vertex_buffers_kept = kept;
  const bool packed = base->pack != 0;
  if (MV1_AssignBufferRecords(base, ChainSlotOf) != 0) return -1;

  // Create and lock the buffers; the locked memory is zeroed before anything is written.
  bool failed = false;
  MV1_ForEachBufferRecord(base, [&](ModelChainSlot slot, ModelVertexBufferRecord* r) {
    if (failed) return;
    r->stride = MV1_D3D9_GetVertexStride(slot.kind, slot.normal_map, slot.coords);
    const uint32_t format = MV1_D3D9_GetVertexFormat(slot.kind, slot.normal_map, slot.coords);
    r->platform_area[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(format));
    const size_t vertex_bytes = static_cast<size_t>(r->vertex_count) * r->stride;
    const size_t index_bytes = static_cast<size_t>(r->index_count) * 2;
    // A buffer's length is a 32-bit count of bytes: a record larger than that cannot be made, and
    // is refused as a failed creation rather than made at a wrapped-round size and overrun.
    if (vertex_bytes > UINT32_MAX || index_bytes > UINT32_MAX) {
      failed = true;
      return;
    }
    void* data = nullptr;
    if (D3D9Api_CreateVertexBufferAsync(static_cast<uint32_t>(vertex_bytes), d3d9::D3DUSAGE_WRITEONLY, format,
                                        d3d9::D3DPOOL_DEFAULT, &VertexBufferOf(r), async) < 0 ||
        VertexBufferOf(r) == nullptr || D3D9Api_LockBufferAsync(VertexBufferOf(r), 0, 0, &data, 0, async) != 0 ||
        data == nullptr) {
      failed = true;
      return;
    }
    r->vertex_copy = data;
    std::memset(data, 0, vertex_bytes);
    data = nullptr;
    if (D3D9Api_CreateIndexBufferAsync(static_cast<uint32_t>(index_bytes), d3d9::D3DUSAGE_WRITEONLY,
                                       d3d9::D3DFMT_INDEX16, d3d9::D3DPOOL_DEFAULT, &IndexBufferOf(r), async) < 0 ||
        IndexBufferOf(r) == nullptr || D3D9Api_LockBufferAsync(IndexBufferOf(r), 0, 0, &data, 0, async) != 0 ||
        data == nullptr) {
      failed = true;
      return;
    }
    r->index_copy = data;
    std::memset(data, 0, index_bytes);
  });
  if (failed) {
    MV1_FreeBufferRecords(base, ReleaseRecordBuffers, async);
    return -1;
  }

  // Fill the locked buffers.
  MV1_FillBufferCopies(base, packed, [packed](const ModelBaseTriangleList& list, uint8_t* out, int copies, int stride) {
    MV1_D3D9_WriteListVertices(list, out, packed, copies, nullptr, stride, MV1_D3D9_CoordSlotOf(list.mesh->texcoord_count));
  });
  // The copies are the locked buffers: unlocking hands them over.
  MV1_FinishBaseBuffers(base, [](ModelVertexBufferRecord* r, int a) {
    D3D9Api_UnlockBufferAsync(VertexBufferOf(r), a);
    D3D9Api_UnlockBufferAsync(IndexBufferOf(r), a);
  }, async);
  return 0;
}

int MV1_D3D9_ReleaseModelBaseBuffers(HandleValue model_base) {
  return MV1_ReleaseBaseBuffers(model_base, ReleaseRecordBuffers);
}

int MV1_D3D9_SetupShapeVertexBuffers(HandleValue handle, int async) {
  // On a loader thread (async set) the Model is taken as it is: nothing is waited for there.
  ModelHandleData* model = StartedModel(handle, async == 0 ? 1 : 0);
  if (model == nullptr) return -1;
  if (!VertexShadersUsable() && !ShadersAvailable()) return 0;
  ModelBaseHandleData* base = model->base;
  bool failed = false;
  for (int f = 0; f < base->frame_count && !failed; ++f) {
    const ModelBaseFrame& frame = base->frames[f];
    if (frame.shape_count <= 0) continue;
    MV1_ForShapedLists(model, frame, [&](ModelBaseTriangleList& list, ModelTriangleList& mine) {
      if (failed || mine.pair == nullptr) return;
      ModelShapeBufferPair& pair = *mine.pair;
      if (list.buffer != nullptr && TakesShapeBuffer(list)) {
        if (pair.buffer != nullptr) return;
        // A packed base draws pack-count copies from the bound buffer: the shape buffer holds them all.
        const int copies = base->pack != 0 ? list.pack_count : 1;
        const size_t bytes = static_cast<size_t>(list.buffer->stride) * static_cast<size_t>(list.vertex_count) *
                             static_cast<size_t>(copies);
        d3d9::IDirect3DVertexBuffer9* buffer = nullptr;
        if (bytes > UINT32_MAX ||
            D3D9Api_CreateVertexBufferAsync(static_cast<uint32_t>(bytes),
                                            d3d9::D3DUSAGE_WRITEONLY | d3d9::D3DUSAGE_DYNAMIC,
                                            MV1_D3D9_RecordFormat(list.buffer), d3d9::D3DPOOL_DEFAULT, &buffer,
                                            async) < 0 ||
            buffer == nullptr) {
          failed = true;
          return;
        }
        pair.buffer = buffer;
      } else {
        // Drawn from system memory: the shaped positions are kept for the processor path.
        if (pair.positions != nullptr) return;
        pair.positions = static_cast<float*>(ZIDIV_ALLOC(static_cast<size_t>(list.vertex_count) * 12));
        if (pair.positions == nullptr) {
          failed = true;
          return;
        }
      }
      model->shape_update_pending = 1;
      model->frames[f].shape_changed = 1;
    });
  }
  return failed ? -1 : 0;
}

int MV1_D3D9_SetupModel(HandleValue handle) {
  ModelHandleData* model = StartedModel(handle, 1);
  if (model == nullptr) return -1;
  if (model->shape_update_pending == 0) return 0;
  model->shape_update_pending = 0;
  ModelBaseHandleData* base = model->base;
  MV1_ApplyShapes(model, [&](int f) {
    MV1_ForShapedLists(model, base->frames[f], [&](ModelBaseTriangleList& list, ModelTriangleList& mine) {
      if (mine.pair == nullptr) return;
      ModelShapeBufferPair& pair = *mine.pair;
      const float (*working)[6] = model->meshes[list.mesh - base->meshes].working;
      if (working == nullptr) return;
      auto* buffer = static_cast<d3d9::IDirect3DVertexBuffer9*>(pair.buffer);
      if (buffer != nullptr && list.buffer != nullptr && TakesShapeBuffer(list)) {
        void* data = nullptr;
        if (D3D9Api_LockBuffer(buffer, 0, 0, &data, d3d9::D3DLOCK_DISCARD) != 0 || data == nullptr) return;
        // Every packed copy of the list (one on an unpacked base), shaped, in its buffer's layout.
        const bool packed = base->pack != 0;
        MV1_D3D9_WriteListVertices(list, static_cast<uint8_t*>(data), packed, packed ? list.pack_count : 1, working,
                                   list.buffer->stride,
                                   MV1_D3D9_CoordSlotOf(list.mesh->texcoord_count));
        D3D9Api_UnlockBuffer(buffer);
        return;
      }
      if (pair.positions == nullptr) return;
      for (int k = 0; k < list.vertex_count; ++k)
        std::memcpy(pair.positions + 3 * k, working[list.mesh_vertex_indices[k]], 12);
    });
  });
  return 0;
}

int MV1_D3D9_ReleaseModelBuffers(HandleValue handle) {
  // The release waits for no load pending on the Model.
  ModelHandleData* model = GetModelData(handle, 0);
  if (model == nullptr) return -1;
  if (model->base == nullptr || model->triangle_lists == nullptr) return 0;
  for (int l = 0; l < model->base->triangle_list_count; ++l) {
    ModelShapeBufferPair* pair = model->triangle_lists[l].pair;
    if (pair == nullptr) continue;
    if (pair->positions != nullptr) ZIDIV_FREE(pair->positions);
    pair->positions = nullptr;
    if (pair->buffer != nullptr) D3D9Api_ReleaseAsync(static_cast<d3d9::IDirect3DVertexBuffer9*>(pair->buffer), 0);
    pair->buffer = nullptr;
  }
  return 0;
}

// A model base keeps nothing of this back end beyond its buffers, and the back end keeps no
// model work memory of its own: neither has work to do.
int MV1_D3D9_DeleteModelBase(ModelBaseHandleData*) { return 0; }
int MV1_D3D9_Shutdown() { return 0; }

const ModelBackend* GetD3D9ModelBackend() {
  static const ModelBackend table = [] {
    ModelBackend t{};
    t.begin_model_draw = MV1_D3D9_BeginModelDraw;
    t.draw_mesh = MV1_D3D9_DrawMesh;
    t.end_model_draw = MV1_D3D9_EndModelDraw;
    t.setup_vertex_buffers = MV1_D3D9_SetupVertexBuffers;
    t.release_triangle_list = MV1_D3D9_ReleaseTriangleListData;
    t.release_model_base_buffers = MV1_D3D9_ReleaseModelBaseBuffers;
    t.setup_shape_vertex_buffers = MV1_D3D9_SetupShapeVertexBuffers;
    t.setup_model = MV1_D3D9_SetupModel;
    t.release_model_buffers = MV1_D3D9_ReleaseModelBuffers;
    t.delete_model_base = MV1_D3D9_DeleteModelBase;
    t.shutdown = MV1_D3D9_Shutdown;
    return t;
  }();
  return &table;
}

}  // namespace ZiDiv
