/*
 * Keeps what user-shader draws take as input and fills vertex and index buffers. Shader choices go
 * straight into the shared draw settings, while texture choices stay in a slot array here. Handles
 * are checked when they are set, not when they are read back. Buffer writes change the system copy
 * first and then pass the same elements to the platform upload.
 */
#include "media/graphics/shader_select.h"

#include <cstdint>
#include <cstring>

#include "media/core/handle.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"

namespace ZiDiv {

namespace shader_select_detail {

int g_texture_slots[kShaderTextureSlotCount] = {};

// The member pointer picks the settings field, so one body serves both shader kinds: 0 for vertex,
// 1 for pixel.
int Select(int handle, int kind, int32_t DrawSettings::*field) {
  if (handle > 0) {
    const ShaderHandleData* shader = GetShaderData(handle);
    if (shader == nullptr || shader->kind != kind) return -1;
  }
  DrawSettings& settings = const_cast<DrawSettings&>(GetDrawSettings());
  settings.*field = handle > 0 ? handle : 0;
  return 0;
}

int WriteRange(HandleType type, int start, const void* data, int count, int handle,
               int (*upload)(BufferHandleData*, int, const void*, int)) {
  auto* buffer = reinterpret_cast<BufferHandleData*>(GetReadyHandleRecord(type, handle, 0));
  // The sum is taken in 64 bits so that a large start and count cannot wrap past the check. With
  // 100 elements, start 90 takes count 10 but not 11.
  if (buffer == nullptr || start < 0 || count < 0 ||
      int64_t{start} + count > buffer->element_count)
    return -1;
  // Comes before the data check, so an empty write with null data succeeds.
  if (count == 0) return 0;
  if (data == nullptr || buffer->system_copy == nullptr) return -1;
  std::memcpy(static_cast<uint8_t*>(buffer->system_copy) +
                  static_cast<size_t>(start) * buffer->element_size,
              data, static_cast<size_t>(count) * buffer->element_size);
  // The device's buffer takes the same elements (software mode keeps the system copy alone).
  return upload(buffer, start, data, count) != 0 ? -1 : 0;
}

}  // namespace shader_select_detail

int SelectVertexShaderHandle(int handle) {
  return shader_select_detail::Select(handle, 0, &DrawSettings::vertex_shader);
}

int SelectPixelShaderHandle(int handle) {
  return shader_select_detail::Select(handle, 1, &DrawSettings::pixel_shader);
}

int SetShaderTextureGraph(int slot, int handle) {
  // As unsigned, a negative slot becomes huge, so one comparison refuses both ends.
  if (static_cast<unsigned>(slot) >= kShaderTextureSlotCount) return -1;
  if (handle == -1) {
    shader_select_detail::g_texture_slots[slot] = 0;
    return 0;
  }
  // Only -1 empties a slot; 0 is looked up like any other handle.
  if (GetGraphData(handle) == nullptr && GetShadowMapData(handle) == nullptr) return -1;
  shader_select_detail::g_texture_slots[slot] = handle;
  return 0;
}

int GetShaderTextureGraph(int slot) {
  if (static_cast<unsigned>(slot) >= kShaderTextureSlotCount) return -1;
  // An empty slot reads as 0, a bad slot as -1.
  return shader_select_detail::g_texture_slots[slot];
}

int WriteVertexBufferRange(int start, const void* data, int count, int handle) {
  return shader_select_detail::WriteRange(HandleType::VertexBuffer, start, data, count, handle,
                                          Graphics_Platform_SetVertexBufferHandleData);
}

int WriteIndexBufferRange(int start, const void* data, int count, int handle) {
  return shader_select_detail::WriteRange(HandleType::IndexBuffer, start, data, count, handle,
                                          Graphics_Platform_SetIndexBufferHandleData);
}

void ClearShaderTextureSlots() {
  for (int& s : shader_select_detail::g_texture_slots) s = 0;
}

}  // namespace ZiDiv
