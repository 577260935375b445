/*
 * Makes, fills, uploads and releases the device buffers that hold shader constants. The write
 * functions all end in one that compares, copies and marks the record dirty; the upload sends a
 * dirty record whole and clears the mark. Creation and release link and count the records under a
 * lock, while writes and uploads take none. The common records are made together once a device
 * exists; while their slots are null, writes and uploads for them do nothing.
 */
#include "media/d3d11/d3d11_constant_buffers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "media/core/memory.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_shadow_maps.h"
#include "media/d3d11/d3d11_state_cache.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_constant_buffers_detail {

// The slots stay null until the common buffers are made and are null again after their release;
// the functions that walk them rely on that.
D3D11CommonConstantBuffers g_common{};
D3D11ConstantBuffer* g_head = nullptr;
int g_count = 0;
// Recursive, so a thread that already holds it can create or release a record again without
// blocking itself.
std::recursive_mutex g_lock;

}  // namespace d3d11_constant_buffers_detail

using namespace d3d11_constant_buffers_detail;

D3D11CommonConstantBuffers& GetD3D11ConstantBuffers() { return g_common; }
int GetD3D11ConstantBufferCount() { return g_count; }

// Returns null on a bad size, no memory or a failed device buffer, and links the record only after
// all of that succeeded, so the list and the count never hold a half-made one. A size of 80
// passes; 72 is refused, since 72 % 16 is 8.
D3D11ConstantBuffer* Graphics_D3D11_CreateConstantBuffer(int size, int async) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  if (size <= 0 || size % 16 != 0) {
    Log(u"定数バッファのサイズは１６の倍数である必要があります\n");
    return nullptr;
  }
  // The record and its copy in one zero-filled block of the tracked allocator.
  auto* record = static_cast<D3D11ConstantBuffer*>(
      ZIDIV_ALLOC_ZEROED(sizeof(D3D11ConstantBuffer) + static_cast<size_t>(size)));
  if (record == nullptr) {
    Log(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
    return nullptr;
  }
  D3D11_BUFFER_DESC desc{};
  desc.byte_width = static_cast<uint32_t>(size);
  desc.usage = D3D11_USAGE_DEFAULT;
  desc.bind_flags = D3D11_BIND_CONSTANT_BUFFER;
  if (D3D11Api_CreateBufferAsync(&desc, nullptr, &record->buffer, async) != S_OK || record->buffer == nullptr) {
    Log(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
    FreeTrackedMemory(record);
    return nullptr;
  }
  record->size = size;
  // One past the record is the first byte of the copy, so freeing the record frees the copy with
  // it.
  record->memory = reinterpret_cast<uint8_t*>(record + 1);
  // Pushed at the head; the zero fill already left `previous` null, which marks the first record.
  record->next = g_head;
  if (g_head != nullptr) g_head->previous = record;
  g_head = record;
  ++g_count;
  return record;
}

// Null is accepted and does nothing, which lets the common release run over a partly filled table.
// The caller must drop its own pointer, since the record is freed here.
int Graphics_D3D11_ReleaseConstantBuffer(D3D11ConstantBuffer* record) {
  if (record == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // The cache forgets the buffer, so that the next bind of its slots is not filtered out.
  D3D11StateCache& cache = GetD3D11StateCache();
  for (auto& slot : cache.vs_constants)
    if (slot == record->buffer) slot = nullptr;
  for (auto& slot : cache.ps_constants)
    if (slot == record->buffer) slot = nullptr;
  if (record->buffer != nullptr) D3D11Api_ReleaseBuffer(record->buffer);
  if (record->previous != nullptr) record->previous->next = record->next;
  if (record->next != nullptr) record->next->previous = record->previous;
  if (g_head == record) g_head = record->next;
  FreeTrackedMemory(record);
  --g_count;
  return 0;
}

// Sends the whole copy, with no box, and only when a write has marked it since the last upload.
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* record) {
  if (record == nullptr || record->dirty == 0) return 0;
  D3D11Api_UpdateSubresource(record->buffer, 0, nullptr, record->memory, 0, 0);
  record->dirty = 0;
  return 0;
}

// The range must end within kD3D11ConstantSlots, else nothing is bound and -1 comes back. A null
// record passes a null buffer for its slot. Binding does not upload: a dirty copy still has to be
// sent separately.
int Graphics_D3D11_SetPSConstantBufferRecords(int first, int count, D3D11ConstantBuffer* const* records) {
  if (first < 0 || count < 0 || first + count > kD3D11ConstantSlots) return -1;
  ID3D11Buffer* buffers[kD3D11ConstantSlots] = {};
  for (int i = 0; i < count; ++i) buffers[i] = records[i] != nullptr ? records[i]->buffer : nullptr;
  return Graphics_D3D11_StateCache_SetPSConstantBuffers(first, count, buffers);
}

int Graphics_D3D11_CreateConstantBuffers() {
  Log(u"各種シェーダー用定数バッファの作成.... ");
  struct {
    D3D11ConstantBuffer** slot;
    int size;
  } const table[] = {
      {&g_common.common, kD3D11CommonConstantsSize},       {&g_common.transform, kD3D11TransformConstantsSize},
      {&g_common.vertex_extra, kD3D11VertexExtraConstantsSize}, {&g_common.model, kD3D11ModelConstantsSize},
      {&g_common.pixel, kD3D11PixelConstantsSize},          {&g_common.pixel_shadow, kD3D11PixelShadowConstantsSize},
      {&g_common.filter, kD3D11FilterConstantsSize},
  };
  // A failure part-way releases the buffers made so far and nulls their slots, so the caller sees
  // all seven or none.
  for (const auto& entry : table) {
    *entry.slot = Graphics_D3D11_CreateConstantBuffer(entry.size, 0);
    if (*entry.slot == nullptr) {
      Log(u"失敗\n");
      Graphics_D3D11_ReleaseConstantBuffers();
      return -1;
    }
  }
  // Values that are not zero at start.
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Two rows of the transposed matrix are 32 bytes, filling offsets 192 to 223.
  D3D11WriteConstantMatrix(g_common.vertex_extra, kVertexExtraTextureMatrix, identity, 2);
  const float white[4] = {1, 1, 1, 1};
  D3D11WriteConstants(g_common.pixel, kPixelFactorColor, white, 16);
  D3D11WriteConstantFloat(g_common.pixel, kPixelTextureAlpha, 1.0f);
  // Fills the three floats at 48, 52 and 56; the alpha written just above is the fourth, at 60.
  for (int i = 0; i < 3; ++i) D3D11WriteConstantFloat(g_common.pixel, kPixelTextureColor + 4 * i, 1.0f);
  D3D11WriteConstantFloat(g_common.pixel, kPixelAlphaRef, -1.0f / 255.0f);
  D3D11WriteConstantInt(g_common.pixel, kPixelAlphaMode, 5);
  // The shadow-map slots as they stand (empty ones too).
  Graphics_D3D11_UpdateShadowMapParams();
  Graphics_D3D11_UpdateShadowMapMatrices();
  Log(u"成功\n");
  return 0;
}

// Each slot is nulled after its release, so a second call finds only nulls.
int Graphics_D3D11_ReleaseConstantBuffers() {
  for (D3D11ConstantBuffer** slot : {&g_common.common, &g_common.transform, &g_common.vertex_extra, &g_common.model,
                                     &g_common.pixel, &g_common.pixel_shadow, &g_common.filter}) {
    Graphics_D3D11_ReleaseConstantBuffer(*slot);
    *slot = nullptr;
  }
  return 0;
}

int Graphics_D3D11_UploadCommonConstantBuffers() {
  for (D3D11ConstantBuffer* record : {g_common.common, g_common.transform, g_common.vertex_extra, g_common.model,
                                      g_common.pixel, g_common.pixel_shadow, g_common.filter})
    Graphics_D3D11_ConstantBuffer_Upload(record);
  return 0;
}

void Graphics_D3D11_MarkCommonConstantBuffersDirty() {
  for (D3D11ConstantBuffer* record : {g_common.common, g_common.transform, g_common.vertex_extra, g_common.model,
                                      g_common.pixel, g_common.pixel_shadow, g_common.filter})
    if (record != nullptr) record->dirty = 1;
}

// A null record or a range outside the copy is dropped silently. In an 80-byte buffer, offset 64
// with size 16 just fits, while offset 68 with size 16 is ignored.
void D3D11WriteConstants(D3D11ConstantBuffer* record, int offset, const void* data, int size) {
  if (record == nullptr || offset < 0 || size < 0 || offset + size > record->size) return;
  // Writing the values the copy already holds leaves it clean: every upload makes the device
  // take all the constants of the draws after it in again.
  if (std::memcmp(record->memory + offset, data, static_cast<size_t>(size)) == 0) return;
  std::memcpy(record->memory + offset, data, static_cast<size_t>(size));
  record->dirty = 1;
}

void D3D11WriteConstantFloat(D3D11ConstantBuffer* record, int offset, float value) {
  D3D11WriteConstants(record, offset, &value, 4);
}

void D3D11WriteConstantInt(D3D11ConstantBuffer* record, int offset, int32_t value) {
  D3D11WriteConstants(record, offset, &value, 4);
}

// The transpose moves a translation from matrix[12], [13] and [14] to the ends of the first three
// rows. With `rows` 3 those 48 bytes keep a whole affine matrix, as the dropped fourth row would
// be 0, 0, 0, 1. `rows` must not exceed 4, the size of the local array.
void D3D11WriteConstantMatrix(D3D11ConstantBuffer* record, int offset, const float matrix[16], int rows) {
  float transposed[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) transposed[r * 4 + c] = matrix[c * 4 + r];
  D3D11WriteConstants(record, offset, transposed, rows * 16);
}

}  // namespace ZiDiv
