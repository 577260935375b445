#pragma once
// The older device's objects behind ShadowMap, VertexBuffer and IndexBuffer handles, and the
// release and re-creation of every handle's device object (user shaders included) around a new
// device. No operation of the player makes a shadow-map or buffer handle yet; the bodies serve
// one that does.
#include <cstdint>

#include "media/d3d9/d3d9_api.h"
#include "platform/d3d9/d3d9_interfaces.h"

namespace ZiDiv {

struct BufferHandleData;
struct ShadowMapHandleData;

// What a shadow map keeps on this device: its three objects. Its settings (size, channel switch,
// bit depth, the format rows chosen, bias, gradation, matrix) are the handle record's.
struct D3D9ShadowMapObjects {
  IDirect3DTexture9* texture;
  IDirect3DSurface9* surface;  // level 0 of the texture
  IDirect3DSurface9* depth_surface;
};
D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjects(ShadowMapHandleData* record);
// Gives the record its objects block and its channel switch and bit depth; -1 without memory.
int Graphics_D3D9_InitShadowMapRecord(ShadowMapHandleData* record, int channel, int bit_depth);
// Bit depth 16: colour-format row 43 with the channel switch, else 42, and depth row 0; any
// other: 44 and depth row 2 (kept in the record's format fields). Makes what is missing; -1
// (logged) at the first failure.
int Graphics_D3D9_CreateShadowMapTextures(ShadowMapHandleData* record);
// The depth surface, the level surface and the texture released; the settings stay.
int Graphics_D3D9_ReleaseShadowMapSurfaces(ShadowMapHandleData* record);
// The handle's deletion: its objects and its settings block.
int Graphics_D3D9_ReleaseShadowMapTextures(void* record);
// The texture of a valid ShadowMap handle, or none.
IDirect3DTexture9* Graphics_D3D9_ShadowMapTexture(int handle);

// The shaders' shadow-map registers for the three shadow-map slots (each a ShadowMap handle,
// or anything else for none). Vertex floats c(44 + 4i) to c(47 + 4i): the transposed matrix of
// slot i's map, or rows (0, 0, 0, -1) for an empty slot. Pixel floats c18-c21 as 16 floats, five
// a slot from float 5i: the map's bias and gradation, then for lights 0-2 of the enabled-light list
// 1 when the light casts into the slot (bit i of light_slots[j]) and 0 when not, lights past
// min(enabled lights, 3) staying 1; an empty slot gives 1, 0, 1, 1, 1; float 15 is 0.
int Graphics_D3D9_UpdateShadowMapVSConstants(const int slots[3]);
int Graphics_D3D9_UpdateShadowMapPSConstants(const int slots[3], const int* light_slots, int enabled_lights);

// A buffer handle's device buffer and element type (vertex: 0 the 3D vertex, 1 the shader
// vertex; index: 1 32-bit indices, else 16-bit), kept in the record's back-end area.
struct D3D9BufferObject {
  int32_t made;  // a device buffer was made for the handle (it is made again on a new device)
  int32_t index_buffer;
  int32_t element_type;
  platform::d3d9::IUnknown9* buffer;
};
D3D9BufferObject* Graphics_D3D9_BufferObject(BufferHandleData* record);
// Makes the device buffer (default pool, write-only) of element count x element size bytes and
// fills it from the system copy; -1 (logged) when it cannot be made.
int Graphics_D3D9_CreateBufferHandleObject(BufferHandleData* record, int index_buffer, int element_type);
// Elements first to first + count - 1 into the device buffer; 0 without one. A first element
// past the end is refused (-1); a range running over the end stops there.
int Graphics_D3D9_SetVertexBufferHandleData(BufferHandleData* record, int first, const void* elements, int count);
int Graphics_D3D9_SetIndexBufferHandleData(BufferHandleData* record, int first, const void* elements, int count);
int Graphics_D3D9_ReleaseBufferHandleObject(void* record);

// Before the device goes: every shader, shadow-map and buffer handle's object; after a new
// device: made again (shadow maps; buffers from their system copies when the device processes
// vertices in hardware or has vertex shaders 2.0; shaders from the code their handles keep).
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_RecreateHandleObjects();

}  // namespace ZiDiv
