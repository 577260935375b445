// The device objects of the buffer, constant-buffer and shadow-map handles: made from their
// records, updated, released, and made again after the device was re-created.
#include "media/d3d11/d3d11_handle_objects.h"

#include <cstdlib>
#include <new>

#include "media/core/handle.h"
#include "media/core/log.h"
#include "media/d3d11/d3d11_api.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/graphics/device_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_handle_objects_detail {

// The record's backend is the address of a buffer pointer, so callers can replace or clear the
// buffer in place. A null record or backend gives null: creating and filling then return -1,
// releasing returns 0.
ID3D11Buffer** BufferSlot(BufferHandleData* record) {
  return record != nullptr && record->backend != nullptr ? static_cast<ID3D11Buffer**>(record->backend) : nullptr;
}

D3D11ConstantBuffer** ConstantSlot(ShaderConstantBufferHandleData* record) {
  return record != nullptr && record->backend != nullptr ? static_cast<D3D11ConstantBuffer**>(record->backend)
                                                         : nullptr;
}

}  // namespace d3d11_handle_objects_detail

using namespace d3d11_handle_objects_detail;

// ---- vertex and index buffers ----

int Graphics_D3D11_CreateBufferHandleObject(BufferHandleData* record, int index_buffer) {
  ID3D11Buffer** slot = BufferSlot(record);
  // A refusal here, or for the byte count below, leaves the buffer already in the slot untouched.
  if (slot == nullptr || D3D11Api_IsDeviceCreated() == 0 || record->element_count <= 0 || record->element_size <= 0)
    return -1;
  // Multiplied in 64 bits so the limit check sees the true product: 70000 elements of 40000 bytes
  // make 2,800,000,000, which is past 0x7FFFFFFF and refused, where a 32-bit int would have
  // overflowed.
  const int64_t bytes = int64_t{record->element_count} * record->element_size;
  if (bytes > 0x7FFFFFFF) return -1;
  // The old buffer goes before the new one is made, so a failed creation leaves the slot empty.
  ReleaseWith(*slot, D3D11Api_ReleaseBuffer);
  const D3D11_BUFFER_DESC desc{static_cast<UINT>(bytes), D3D11_USAGE_DEFAULT,
                               index_buffer != 0 ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  // D3D11 accepts no initial data with a null pointer in it, so without a kept copy the whole
  // argument is null and the contents start undefined.
  const D3D11_SUBRESOURCE_DATA data{record->system_copy, 0, 0};
  if (D3D11Api_CreateBuffer(&desc, record->system_copy != nullptr ? &data : nullptr, slot) != S_OK) {
    *slot = nullptr;
    LogAddUtf16Text(index_buffer != 0 ? u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"
                                      : u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// Null when the record has no slot as well as when its slot is empty.
ID3D11Buffer* Graphics_D3D11_BufferHandleObject(BufferHandleData* record) {
  ID3D11Buffer** slot = BufferSlot(record);
  return slot != nullptr ? *slot : nullptr;
}

// The data's first element lands at element `first`. Only the device buffer changes; system_copy,
// from which a re-creation fills the buffer, is not written here.
int Graphics_D3D11_SetBufferHandleData(BufferHandleData* record, int first, const void* data, int count) {
  ID3D11Buffer** slot = BufferSlot(record);
  if (slot == nullptr || *slot == nullptr || data == nullptr || first < 0 || count <= 0) return -1;
  // Elements past the buffer's end are not written.
  if (first >= record->element_count) return -1;
  // With 100 elements, first 90 and count 20, the count becomes 10. Subtracting instead of adding
  // first and count keeps a huge count from overflowing.
  if (count > record->element_count - first) count = record->element_count - first;
  const UINT size = static_cast<UINT>(record->element_size);
  // For a buffer the box counts bytes and its right edge is exclusive: first 90, count 10 and size
  // 32 give 2880 to 3200. Bottom and back must be 1, since an empty box writes nothing.
  const D3D11_BOX box{static_cast<UINT>(first) * size, 0, 0, static_cast<UINT>(first + count) * size, 1, 1};
  D3D11Api_UpdateSubresourceAsync(*slot, 0, &box, data, 0, 0, 0);
  return 0;
}

// Takes a void pointer to fit the back-end table's release entry. The slot itself stays, so the
// same record can be given a buffer again.
int Graphics_D3D11_ReleaseBufferHandleObject(void* record) {
  ID3D11Buffer** slot = BufferSlot(static_cast<BufferHandleData*>(record));
  if (slot != nullptr) ReleaseWith(*slot, D3D11Api_ReleaseBuffer);
  return 0;
}

// ---- shader constant buffers ----

int Graphics_D3D11_CreateShaderConstantBufferHandleObject(ShaderConstantBufferHandleData* record, int size) {
  D3D11ConstantBuffer** slot = ConstantSlot(record);
  if (slot == nullptr || size <= 0) return -1;
  // D3D11 wants constant buffer sizes in multiples of 16: 20 becomes 32, while 16 stays 16.
  D3D11ConstantBuffer* made = Graphics_D3D11_CreateConstantBuffer((size + 15) / 16 * 16, 0);
  if (made == nullptr) return -1;
  // Released only once the new one exists, so a failure keeps the old buffer usable, unlike with
  // vertex and index buffers.
  if (*slot != nullptr) Graphics_D3D11_ReleaseConstantBuffer(*slot);
  *slot = made;
  return 0;
}

D3D11ConstantBuffer* Graphics_D3D11_ShaderConstantBufferHandleObject(ShaderConstantBufferHandleData* record) {
  D3D11ConstantBuffer** slot = ConstantSlot(record);
  return slot != nullptr ? *slot : nullptr;
}

// Clearing the slot afterwards makes a second call do nothing.
int Graphics_D3D11_ReleaseShaderConstantBufferHandle(void* record) {
  D3D11ConstantBuffer** slot = ConstantSlot(static_cast<ShaderConstantBufferHandleData*>(record));
  if (slot != nullptr && *slot != nullptr) {
    Graphics_D3D11_ReleaseConstantBuffer(*slot);
    *slot = nullptr;
  }
  return 0;
}

// ---- shadow maps ----

D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjects(ShadowMapHandleData* record) {
  // Null until Graphics_D3D11_InitShadowMapRecord has given the record its block.
  return record != nullptr ? static_cast<D3D11ShadowMapObjects*>(record->objects) : nullptr;
}

// Must come before the textures are created. A repeated call keeps the block and the objects in
// it; the new settings count only for objects made afterwards.
int Graphics_D3D11_InitShadowMapRecord(ShadowMapHandleData* record, int float_flag, int bit_depth) {
  if (record == nullptr) return -1;
  if (record->objects == nullptr) {
    // Taken with calloc because Graphics_D3D11_ReleaseShadowMapTextures gives the block back with
    // free; the two must change together.
    void* block = std::calloc(1, sizeof(D3D11ShadowMapObjects));
    if (block == nullptr) return -1;
    record->objects = new (block) D3D11ShadowMapObjects{};
  }
  record->float_flag = float_flag != 0 ? 1 : 0;
  record->bit_depth = bit_depth;
  return 0;
}

// Works from the size and settings in the record, so the same call serves first creation and
// re-creation. A failure does not undo what was already made; that stays in the block for the
// release.
int Graphics_D3D11_CreateShadowMapTextures(ShadowMapHandleData* record, int async) {
  D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(record);
  if (o == nullptr || D3D11Api_IsDeviceCreated() == 0 || record->width <= 0 || record->height <= 0) return -1;
  // The float flag counts only at bit depth 16; a depth of 24, say, is handled like 32 and gets 44
  // and depth entry 2.
  record->texture_format = record->bit_depth == 16 ? (record->float_flag != 0 ? 43 : 42) : 44;
  record->depth_format = record->bit_depth == 16 ? 0 : 2;
  // A zero entry means no usable format, and the call ends before any object is made.
  const int dxgi = GetD3D11Formats().texture[record->texture_format];
  if (dxgi == 0) {
    LogAddUtf16Text(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const D3D11DepthFormat& depth = GetD3D11Formats().depth[record->depth_format];
  const UINT w = static_cast<UINT>(record->width), h = static_cast<UINT>(record->height);
  if (o->depth_texture == nullptr) {
    // Size and sample count match the colour texture below, as D3D11 requires of a target and
    // depth buffer bound together.
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, depth.texture, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
    if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->depth_texture, async) != S_OK) {
      // Left null so that a later call tries again and the release passes over it.
      o->depth_texture = nullptr;
      LogAddUtf16Text(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.format = depth.depth_view;
    view.view_dimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Api_CreateDepthStencilViewAsync(o->depth_texture, &view, &o->depth_view, async) != S_OK) {
      o->depth_view = nullptr;
      LogAddUtf16Text(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
      return -1;
    }
  }
  if (o->texture == nullptr) {
    const auto format = static_cast<DXGI_FORMAT>(dxgi);
    // The map is drawn into and then read by shaders; each of the two views below needs its bind
    // flag here.
    D3D11_TEXTURE2D_DESC desc{w, h, 1, 1, format, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->texture, async) != S_OK) {
      o->texture = nullptr;
      LogAddUtf16Text(u"シャドウマップ用テクスチャの作成に失敗しました\n");
      return -1;
    }
    D3D11_RENDER_TARGET_VIEW_DESC target{format, D3D11_RTV_DIMENSION_TEXTURE2D, 0, 0, 0};
    if (D3D11Api_CreateRenderTargetViewAsync(o->texture, &target, &o->target_view, async) != S_OK) {
      o->target_view = nullptr;
      LogFormatUtf16(u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", dxgi,
                     record->width, record->height);
      return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC resource{format, D3D11_SRV_DIMENSION_TEXTURE2D, 0, 1, 0, 0};
    if (D3D11Api_CreateShaderResourceViewAsync(o->texture, &resource, &o->view, async) != S_OK) {
      o->view = nullptr;
      LogFormatUtf16(u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n", dxgi,
                     record->width, record->height);
      return -1;
    }
  }
  return 0;
}

// Keeps the block and the record's settings. Creation makes only what is null, so re-creation
// depends on these fields being null afterwards.
int Graphics_D3D11_ReleaseShadowMapObjects(ShadowMapHandleData* record) {
  D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(record);
  if (o == nullptr) return 0;
  ReleaseWith(o->view, D3D11Api_ReleaseShaderResourceView);
  ReleaseWith(o->target_view, D3D11Api_ReleaseRenderTargetView);
  ReleaseWith(o->texture, D3D11Api_ReleaseTexture2D);
  ReleaseWith(o->depth_view, D3D11Api_ReleaseDepthStencilView);
  ReleaseWith(o->depth_texture, D3D11Api_ReleaseTexture2D);
  return 0;
}

// The objects are released first, because the block holds the pointers to them.
int Graphics_D3D11_ReleaseShadowMapTextures(void* record) {
  auto* shadow = static_cast<ShadowMapHandleData*>(record);
  Graphics_D3D11_ReleaseShadowMapObjects(shadow);
  // The handle goes: the block of its objects goes with it.
  if (shadow != nullptr && shadow->objects != nullptr) {
    std::free(shadow->objects);
    // Without its block the record is refused by Graphics_D3D11_CreateShadowMapTextures until it
    // is initialised again.
    shadow->objects = nullptr;
  }
  return 0;
}

// ---- device loss ----

int Graphics_D3D11_ReleaseHandleObjects() {
  ForEachHandleRecord<ShaderHandleData>(HandleType::Shader, Graphics_D3D11_ReleaseUserShader);
  // Not the variant that frees the block: the re-creation needs it and would return -1 without it.
  ForEachHandleRecord<ShadowMapHandleData>(HandleType::ShadowMap, Graphics_D3D11_ReleaseShadowMapObjects);
  ForEachHandleRecord<BufferHandleData>(HandleType::VertexBuffer, Graphics_D3D11_ReleaseBufferHandleObject);
  ForEachHandleRecord<BufferHandleData>(HandleType::IndexBuffer, Graphics_D3D11_ReleaseBufferHandleObject);
  return 0;
}

int Graphics_D3D11_RecreateHandleObjects() {
  // Shadow maps, vertex buffers, index buffers, then shaders; a handle that fails is logged and
  // the next one goes on.
  ForEachHandleRecord<ShadowMapHandleData>(HandleType::ShadowMap,
                                     [](ShadowMapHandleData* r) { Graphics_D3D11_CreateShadowMapTextures(r, 0); });
  // The handle type decides the binding, 0 for vertex and 1 for index. Contents come back from
  // system_copy alone.
  ForEachHandleRecord<BufferHandleData>(HandleType::VertexBuffer,
                                  [](BufferHandleData* r) { Graphics_D3D11_CreateBufferHandleObject(r, 0); });
  ForEachHandleRecord<BufferHandleData>(HandleType::IndexBuffer,
                                  [](BufferHandleData* r) { Graphics_D3D11_CreateBufferHandleObject(r, 1); });
  // Shaders from the code their handles keep: 0 vertex, 1 pixel, 2 geometry.
  ForEachHandleRecord<ShaderHandleData>(HandleType::Shader, [](ShaderHandleData* r) {
    // A handle that kept no code is passed over and gets no shader here.
    if (r->code != nullptr && r->code_size > 0)
      Graphics_D3D11_CreateUserShader(r->header.handle, r->kind, r->code, r->code_size, 0, 0);
  });
  return 0;
}

}  // namespace ZiDiv
