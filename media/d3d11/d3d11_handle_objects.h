#pragma once
// The device objects behind vertex-buffer, index-buffer, shader-constant-buffer and shadow-map
// handles. No operation of the player makes such a handle yet; the bodies are ready for one
// that does, and the device's release and re-creation carry their objects along.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

struct BufferHandleData;
struct ShaderConstantBufferHandleData;
struct ShadowMapHandleData;
struct D3D11ConstantBuffer;

// A buffer of element count x element size bytes (default usage, vertex or index binding),
// filled from the record's kept data when it has any. -1 (logged) when it cannot be made.
int Graphics_D3D11_CreateBufferHandleObject(BufferHandleData* record, int index_buffer);
d3d::ID3D11Buffer* Graphics_D3D11_BufferHandleObject(BufferHandleData* record);
// Elements first to first + count - 1 from the data; those past the buffer's end are not
// written. -1 without a buffer.
int Graphics_D3D11_SetBufferHandleData(BufferHandleData* record, int first, const void* data, int count);
int Graphics_D3D11_ReleaseBufferHandleObject(void* record);

// A constant buffer of the size rounded up to 16 bytes.
int Graphics_D3D11_CreateShaderConstantBufferHandleObject(ShaderConstantBufferHandleData* record, int size);
D3D11ConstantBuffer* Graphics_D3D11_ShaderConstantBufferHandleObject(ShaderConstantBufferHandleData* record);
int Graphics_D3D11_ReleaseShaderConstantBufferHandle(void* record);

// What a shadow map keeps on this device: its five objects (the settings they are made from
// are the handle's).
struct D3D11ShadowMapObjects {
  d3d::ID3D11Texture2D* texture;
  d3d::ID3D11ShaderResourceView* view;
  d3d::ID3D11RenderTargetView* target_view;
  d3d::ID3D11Texture2D* depth_texture;
  d3d::ID3D11DepthStencilView* depth_view;
};
D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjects(ShadowMapHandleData* record);
// Stores the float flag and bit depth in the record and gives it its block of objects; -1
// without memory.
int Graphics_D3D11_InitShadowMapRecord(ShadowMapHandleData* record, int float_flag, int bit_depth);
// Bit depth 16: texture format 42 (43 with floats) and the 16-bit depth; any other: 44 and
// the 32-bit depth. Makes what is missing; -1 (logged) at the first failure.
int Graphics_D3D11_CreateShadowMapTextures(ShadowMapHandleData* record, int async);
// The five objects released; the settings stay for the re-creation.
int Graphics_D3D11_ReleaseShadowMapObjects(ShadowMapHandleData* record);
// The handle's deletion: its objects and their block.
int Graphics_D3D11_ReleaseShadowMapTextures(void* record);

// Before the device goes: every such handle's objects and every shader handle's shader; after
// a new device: made again (shaders from the code their handles keep).
int Graphics_D3D11_ReleaseHandleObjects();
int Graphics_D3D11_RecreateHandleObjects();

}  // namespace ZiDiv
