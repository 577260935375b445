// The device objects of shadow-map and buffer handles: made from their records, written,
// released, and made again with every user shader after the device was made anew.
#include "media/d3d9/d3d9_handle_objects.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/core/log.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_shadow_maps.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/device_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

using namespace platform::d3d9;

// The object is reached by casting the record's back-end area, so a struct grown past that area
// would overwrite what follows it.
static_assert(sizeof(D3D9BufferObject) <= kBackEndObjectBytes, "the buffer object fits the record's area");

// ---- shadow maps ----

D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjects(ShadowMapHandleData* record) {
  // The block is null until Graphics_D3D9_InitShadowMapRecord has allocated it, and callers take
  // null to mean that there is no map.
  return record != nullptr ? static_cast<D3D9ShadowMapObjects*>(record->objects) : nullptr;
}

// Sets up the record without touching the device. A second call keeps the block and the objects in
// it and changes only the format choice, which takes effect when textures are next created.
int Graphics_D3D9_InitShadowMapRecord(ShadowMapHandleData* record, int channel, int bit_depth) {
  if (record == nullptr) return -1;
  if (record->objects == nullptr) {
    // Zeroed memory matters: creation and release both read a null pointer as an object not yet
    // made.
    record->objects = std::calloc(1, sizeof(D3D9ShadowMapObjects));
    if (record->objects == nullptr) return -1;
  }
  record->float_flag = channel != 0 ? 1 : 0;
  record->bit_depth = bit_depth;
  return 0;
}

int Graphics_D3D9_CreateShadowMapTextures(ShadowMapHandleData* record) {
  D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(record);
  if (o == nullptr || D3D9Api_IsDeviceCreated() == 0 || record->width <= 0 || record->height <= 0) return -1;
  // Picks table indexes, not device formats. At 16 bits a float map takes 43 and a plain one 42;
  // every other depth takes 44, whatever the float flag says. The depth index becomes 0 or 2, so a
  // 32-bit map reads entries 44 and 53.
  record->texture_format = record->bit_depth == 16 ? (record->float_flag != 0 ? 43 : 42) : 44;
  record->depth_format = record->bit_depth == 16 ? 0 : 2;
  const D3D9BackendState& b = GetD3D9BackendState();
  const D3DFORMAT format = b.format_table[record->texture_format];
  // Tested before anything is created, so this failure leaves no new object behind.
  if (format == D3DFMT_UNKNOWN) {
    LogAddUtf16Text(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const auto width = static_cast<uint32_t>(record->width), height = static_cast<uint32_t>(record->height);
  // The zeros ask for no multisampling, in keeping with the plain texture this surface is paired
  // with, and for depth contents that are not discarded. A depth surface already present is kept.
  if (o->depth_surface == nullptr &&
      D3D9Api_CreateDepthStencilSurface(width, height, b.format_table[51 + record->depth_format], 0, 0, 0,
                                        &o->depth_surface, nullptr) != S_OK) {
    o->depth_surface = nullptr;
    LogAddUtf16Text(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
    return -1;
  }
  if (o->texture != nullptr) return 0;
  // Render-target textures must live in the default pool, whose contents do not survive a device
  // reset. That is why Graphics_D3D9_ReleaseHandleObjects and Graphics_D3D9_RecreateHandleObjects
  // exist.
  if (D3D9Api_CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &o->texture,
                            nullptr) != S_OK) {
    o->texture = nullptr;
    LogAddUtf16Text(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    return -1;
  }
  // The level's surface carries a reference of its own, so it is released separately from the
  // texture.
  if (D3D9Api_GetSurfaceLevel(o->texture, 0, &o->surface) != S_OK) {
    o->surface = nullptr;
    LogAddUtf16Text(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    return -1;
  }
  return 0;
}

// Drops the device objects but keeps the block, which is how Graphics_D3D9_RecreateHandleObjects
// later knows that this map needs its textures again.
int Graphics_D3D9_ReleaseShadowMapSurfaces(ShadowMapHandleData* record) {
  D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(record);
  if (o == nullptr) return 0;
  // No stage keeps a texture that is going.
  Graphics_D3D9_ForgetTexture(o->texture);
  D3D9ReleaseAndClear(o->depth_surface);
  D3D9ReleaseAndClear(o->surface);
  D3D9ReleaseAndClear(o->texture);
  return 0;
}

// The final release: the block goes too, so the map is no longer made again with the device. The
// surfaces must go first, since their pointers live in the block.
int Graphics_D3D9_ReleaseShadowMapTextures(void* record) {
  auto* shadow = static_cast<ShadowMapHandleData*>(record);
  Graphics_D3D9_ReleaseShadowMapSurfaces(shadow);
  if (shadow != nullptr && shadow->objects != nullptr) {
    std::free(shadow->objects);
    shadow->objects = nullptr;
  }
  return 0;
}

// Null for the two empty handle values, for a handle without a record or block, and for a block
// whose texture is not made.
IDirect3DTexture9* Graphics_D3D9_ShadowMapTexture(int handle) {
  if (handle == 0 || handle == -1) return nullptr;
  const D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(GetShadowMapData(handle));
  return o != nullptr ? o->texture : nullptr;
}

namespace {

// A slot's map: a valid ShadowMap handle (its pending load finished) that has its objects block.
const ShadowMapHandleData* SlotMap(int handle) {
  if (handle == 0 || handle == -1) return nullptr;
  ShadowMapHandleData* record = GetShadowMapData(handle);
  return Graphics_D3D9_ShadowMapObjects(record) != nullptr ? record : nullptr;
}

}  // namespace

// Fills c44-c55, four registers a slot: slot 1 starts at c48 and slot 2 at c52. Each matrix is
// transposed on the way. An empty slot gets four rows of (0, 0, 0, -1), so a dot product with any
// position whose w is 1 gives -1, and no earlier map's matrix lingers.
int Graphics_D3D9_UpdateShadowMapVSConstants(const int slots[3]) {
  for (int i = 0; i < 3; ++i) {
    const ShadowMapHandleData* map = SlotMap(slots[i]);
    float rows[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        rows[r * 4 + c] = map != nullptr ? map->view_projection[c * 4 + r] : (c == 3 ? -1.0f : 0.0f);
    D3D9SetVertexFloats(44 + 4 * i, rows, 4);
  }
  return 0;
}

// Packs five floats a slot into c18-c21 without regard to register borders: depth bias, gradation
// range and three light factors. Slot 1 therefore starts at values[5], the second component of
// c19.
int Graphics_D3D9_UpdateShadowMapPSConstants(const int slots[3], const int* light_slots, int enabled_lights) {
  float values[16];
  // Held to 0-3, because each slot has room for three light factors: 5 becomes 3 and -1 becomes 0.
  const int lights = enabled_lights < 3 ? (enabled_lights < 0 ? 0 : enabled_lights) : 3;
  for (int i = 0; i < 3; ++i) {
    const ShadowMapHandleData* map = SlotMap(slots[i]);
    float* v = values + 5 * i;
    v[0] = map != nullptr ? map->depth_bias : 1.0f;
    v[1] = map != nullptr ? map->gradation_range : 0.0f;
    // A factor is 0 only where the slot has a map, the light is enabled and bit i of its mask is
    // clear. With light_slots[0] == 2, light 0 gets 0 for slot 0 and 1 for slot 1. A null mask
    // array gives 1 throughout.
    for (int j = 0; j < 3; ++j)
      v[2 + j] = map != nullptr && j < lights && light_slots != nullptr && (light_slots[j] >> i & 1) == 0 ? 0.0f : 1.0f;
  }
  // Fifteen values are used; the sixteenth fills up c21 so that nothing undefined is sent.
  values[15] = 0.0f;
  D3D9SetPixelFloats(18, values, 4);
  return 0;
}

// ---- vertex and index buffers ----

D3D9BufferObject* Graphics_D3D9_BufferObject(BufferHandleData* record) {
  return record != nullptr && record->backend != nullptr ? static_cast<D3D9BufferObject*>(record->backend) : nullptr;
}

namespace {

// Writes elements into the device buffer of the given kind. A record without such a buffer answers
// 0 before the arguments are looked at, so that case is not an error. With 100 elements, a write
// of 20 from 90 copies only 10.
int WriteBuffer(BufferHandleData* record, int index_buffer, int first, const void* elements, int count) {
  D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
  if (o == nullptr || o->buffer == nullptr || o->index_buffer != index_buffer) return 0;
  if (elements == nullptr || first < 0 || count <= 0 || first >= record->element_count) return -1;
  // The range stops at the buffer's end.
  if (count > record->element_count - first) count = record->element_count - first;
  const auto size = static_cast<uint32_t>(record->element_size);
  // Neither product can wrap, since creation refuses buffers above 0x7FFFFFFF bytes. Ten elements
  // in, five elements of 4 bytes give offset 40 and 20 bytes.
  const uint32_t offset = static_cast<uint32_t>(first) * size, bytes = static_cast<uint32_t>(count) * size;
  void* data = nullptr;
  if (index_buffer != 0) {
    auto* buffer = static_cast<IDirect3DIndexBuffer9*>(o->buffer);
    // Only the written range is locked, with no discard flag, so the elements around it keep their
    // contents.
    if (D3D9Api_LockBuffer(buffer, offset, bytes, &data, 0) != S_OK || data == nullptr) {
      LogAddUtf16Text(u"インデックスバッファのロックに失敗しました\n");
      return -1;
    }
    std::memcpy(data, elements, bytes);
    D3D9Api_UnlockBuffer(buffer);
  } else {
    auto* buffer = static_cast<IDirect3DVertexBuffer9*>(o->buffer);
    if (D3D9Api_LockBuffer(buffer, offset, bytes, &data, 0) != S_OK || data == nullptr) {
      LogAddUtf16Text(u"頂点バッファのロックに失敗しました\n");
      return -1;
    }
    std::memcpy(data, elements, bytes);
    D3D9Api_UnlockBuffer(buffer);
  }
  return 0;
}

}  // namespace

// Makes the device buffer anew from the record's element count and size, replacing any earlier
// one. The record's back-end area must already exist.
int Graphics_D3D9_CreateBufferHandleObject(BufferHandleData* record, int index_buffer, int element_type) {
  D3D9BufferObject* o = Graphics_D3D9_BufferObject(record);
  if (o == nullptr || D3D9Api_IsDeviceCreated() == 0 || record->element_count <= 0 || record->element_size <= 0)
    return -1;
  // Multiplied in 64 bits, so that a large request is refused instead of wrapping: 100,000,000
  // elements of 32 bytes are 3,200,000,000 bytes, above the limit.
  const int64_t bytes = int64_t{record->element_count} * record->element_size;
  if (bytes > 0x7FFFFFFF) return -1;
  // Must come before the fields below are overwritten: the release reads the old index_buffer to
  // know which device binding to clear.
  Graphics_D3D9_ReleaseBufferHandleObject(record);
  // Noted before the device is asked, so a buffer whose creation fails here is still tried again
  // after the next device change.
  o->made = 1;
  o->index_buffer = index_buffer;
  o->element_type = element_type;
  const auto length = static_cast<uint32_t>(bytes);
  if (index_buffer != 0) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (D3D9Api_CreateIndexBuffer(length, D3DUSAGE_WRITEONLY, element_type == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                  D3DPOOL_DEFAULT, &buffer) != S_OK || buffer == nullptr) {
      LogAddUtf16Text(u"インデックスバッファの作成に失敗しました\n");
      return -1;
    }
    o->buffer = buffer;
  } else {
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Only type 0 is given a fixed vertex format; any other type passes 0 and so has none.
    if (D3D9Api_CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, element_type == 0 ? 0x2D2u : 0u, D3DPOOL_DEFAULT,
                                   &buffer) != S_OK || buffer == nullptr) {
      LogAddUtf16Text(u"頂点バッファの作成に失敗しました\n");
      return -1;
    }
    o->buffer = buffer;
  }
  // A new buffer's contents are undefined, so the system copy fills it, also after a device
  // change. Without a copy the buffer stays unfilled until a setter writes it.
  if (record->system_copy != nullptr) return WriteBuffer(record, index_buffer, 0, record->system_copy, record->element_count);
  return 0;
}

int Graphics_D3D9_SetVertexBufferHandleData(BufferHandleData* record, int first, const void* elements, int count) {
  return WriteBuffer(record, 0, first, elements, count);
}

int Graphics_D3D9_SetIndexBufferHandleData(BufferHandleData* record, int first, const void* elements, int count) {
  return WriteBuffer(record, 1, first, elements, count);
}

// Releases the device buffer but leaves made, index_buffer and element_type as they are, so the
// buffer can be created again in the same form.
int Graphics_D3D9_ReleaseBufferHandleObject(void* record) {
  D3D9BufferObject* o = Graphics_D3D9_BufferObject(static_cast<BufferHandleData*>(record));
  if (o == nullptr || o->buffer == nullptr) return 0;
  // The mirror never names a released buffer.
  if (D3D9Api_IsDeviceCreated() != 0) {
    D3D9StateCache& cache = GetD3D9StateCache();
    // Queued drawing may still use this buffer, so it is flushed before the binding is cleared;
    // the mirror is then cleared to agree with the device.
    if (o->index_buffer != 0 && static_cast<IUnknown9*>(cache.index_buffer) == o->buffer) {
      FlushPendingDrawing();
      D3D9Api_SetIndices(nullptr);
      cache.index_buffer = nullptr;
    }
    if (o->index_buffer == 0 && static_cast<IUnknown9*>(cache.vertex_buffer) == o->buffer) {
      FlushPendingDrawing();
      D3D9Api_SetStreamSource(0, nullptr, 0, 0);
      cache.vertex_buffer = nullptr;
    }
  }
  D3DApi_Release9(o->buffer);
  o->buffer = nullptr;
  return 0;
}

// ---- a device going and coming ----

namespace {

// Waits until no loader thread is still filling a handle of the type (a wait runs the main
// thread's requests, so the handles are listed first).
template <class Record>
void WaitForPendingLoads(HandleType type) {
  std::vector<int> handles;
  ForEachHandleRecord<Record>(type, [&](Record* r) { handles.push_back(r->header.handle); });
  for (const int handle : handles) WaitHandleAsyncLoad(handle);
}

}  // namespace

// Clears the way for a new device. All the waits come before the first release, because a wait
// runs main-thread requests and these could touch objects of a type already dealt with.
int Graphics_D3D9_ReleaseHandleObjects() {
  // Nothing a loader thread is still making on this device outlives it.
  WaitForPendingLoads<ShadowMapHandleData>(HandleType::ShadowMap);
  WaitForPendingLoads<BufferHandleData>(HandleType::VertexBuffer);
  WaitForPendingLoads<BufferHandleData>(HandleType::IndexBuffer);
  WaitForPendingLoads<ShaderHandleData>(HandleType::Shader);
  // The surfaces-only release is used here on purpose: freeing the blocks as well would leave
  // nothing to mark the maps for recreation.
  ForEachHandleRecord<ShadowMapHandleData>(HandleType::ShadowMap, Graphics_D3D9_ReleaseShadowMapSurfaces);
  ForEachHandleRecord<BufferHandleData>(HandleType::VertexBuffer, Graphics_D3D9_ReleaseBufferHandleObject);
  ForEachHandleRecord<BufferHandleData>(HandleType::IndexBuffer, Graphics_D3D9_ReleaseBufferHandleObject);
  ForEachHandleRecord<ShaderHandleData>(HandleType::Shader, Graphics_D3D9_ReleaseUserShader);
  return 0;
}

// Expects the new device to exist already. Results of the single creations are not looked at, so
// one failure does not stop the others, and the answer is 0 either way.
int Graphics_D3D9_RecreateHandleObjects() {
  ForEachHandleRecord<ShadowMapHandleData>(HandleType::ShadowMap, [](ShadowMapHandleData* r) {
    if (r->objects != nullptr) Graphics_D3D9_CreateShadowMapTextures(r);
  });
  // Buffers go on the device where it processes vertices in hardware or runs vertex shaders 2.0:
  // those that had a device buffer of a known kind (vertex types 0 and 1, any index type).
  const D3D9BackendState& b = GetD3D9BackendState();
  // On other devices the records simply stay without a device buffer, and writes to them answer 0.
  if (GetD3D9ApiState().mixed_processing != 0 || b.vs20 != 0) {
    ForEachHandleRecord<BufferHandleData>(HandleType::VertexBuffer, [](BufferHandleData* r) {
      const D3D9BufferObject* o = Graphics_D3D9_BufferObject(r);
      if (o != nullptr && o->made != 0 && o->index_buffer == 0 && (o->element_type == 0 || o->element_type == 1))
        Graphics_D3D9_CreateBufferHandleObject(r, 0, o->element_type);
    });
    ForEachHandleRecord<BufferHandleData>(HandleType::IndexBuffer, [](BufferHandleData* r) {
      const D3D9BufferObject* o = Graphics_D3D9_BufferObject(r);
      if (o != nullptr && o->made != 0 && o->index_buffer != 0)
        Graphics_D3D9_CreateBufferHandleObject(r, 1, o->element_type);
    });
  }
  // Shaders from the code their handles keep: 0 vertex, 1 pixel.
  ForEachHandleRecord<ShaderHandleData>(HandleType::Shader, [](ShaderHandleData* r) {
    // A shader whose handle holds no code cannot be rebuilt and is passed over.
    if (r->code != nullptr && r->code_size > 0)
      Graphics_D3D9_CreateUserShader(r->header.handle, r->kind, r->code, r->code_size, 0, 0);
  });
  return 0;
}

}  // namespace ZiDiv
