#pragma once
// Shader constants: each buffer is a system-memory copy written field by field and sent to its
// device buffer only when it changed, at the apply step before a draw. Seven common buffers
// are made at device start; user constant-buffer handles use the same record.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

struct D3D11ConstantBuffer {
  int32_t size;  // bytes, a multiple of 16
  d3d::ID3D11Buffer* buffer;
  uint8_t* memory;  // the copy, right after the record
  int32_t dirty;
  D3D11ConstantBuffer* next;
  D3D11ConstantBuffer* previous;
};

// Byte sizes of the common buffers.
inline constexpr int kD3D11CommonConstantsSize = 768;
inline constexpr int kD3D11TransformConstantsSize = 320;
inline constexpr int kD3D11VertexExtraConstantsSize = 288;
inline constexpr int kD3D11ModelConstantsSize = 2592;
inline constexpr int kD3D11PixelConstantsSize = 80;
inline constexpr int kD3D11PixelShadowConstantsSize = 96;
inline constexpr int kD3D11FilterConstantsSize = 1280;

// Byte offsets the back end writes.
inline constexpr int kTransformDrawArea = 0;
inline constexpr int kTransformProjection = 64;
inline constexpr int kTransformView = 128;
inline constexpr int kTransformWorld = 176;
inline constexpr int kTransformModelFloat = 224;
inline constexpr int kTransformUseDiffuse = 240;
inline constexpr int kTransformUseSpecular = 244;
inline constexpr int kTransformSpecular = 248;
// The draw-area matrix inverted, which takes 2D positions back to clip space: computed once for
// each draw area here rather than in the vertex shaders for every vertex.
inline constexpr int kTransformInverseDrawArea = 256;
inline constexpr int kVertexExtraTextureMatrix = 192;
inline constexpr int kCommonFogFactors = 736;
inline constexpr int kCommonFogColor = 752;
inline constexpr int kPixelFactorColor = 0;
inline constexpr int kPixelMultiplyAlpha = 16;
inline constexpr int kPixelAlphaRef = 20;
inline constexpr int kPixelAlphaMode = 32;
inline constexpr int kPixelModeSwitch = 36;
inline constexpr int kPixelTextureColor = 48;
inline constexpr int kPixelTextureAlpha = 60;
inline constexpr int kPixelAddColor = 64;

struct D3D11CommonConstantBuffers {
  D3D11ConstantBuffer* common;
  D3D11ConstantBuffer* transform;
  D3D11ConstantBuffer* vertex_extra;
  D3D11ConstantBuffer* model;
  D3D11ConstantBuffer* pixel;
  D3D11ConstantBuffer* pixel_shadow;
  D3D11ConstantBuffer* filter;
};
D3D11CommonConstantBuffers& GetD3D11ConstantBuffers();
// Records alive in the process.
int GetD3D11ConstantBufferCount();

D3D11ConstantBuffer* Graphics_D3D11_CreateConstantBuffer(int size, int async);
int Graphics_D3D11_ReleaseConstantBuffer(D3D11ConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_Upload(D3D11ConstantBuffer* record);
int Graphics_D3D11_SetPSConstantBufferRecords(int first, int count, D3D11ConstantBuffer* const* records);
int Graphics_D3D11_CreateConstantBuffers();
int Graphics_D3D11_ReleaseConstantBuffers();
// Uploads the common buffers that changed, in table order.
// Marks the seven common buffers changed, so that the next upload sends each whole.
void Graphics_D3D11_MarkCommonConstantBuffersDirty();
int Graphics_D3D11_UploadCommonConstantBuffers();

// Writes into a common buffer's copy (when it exists) and marks it dirty.
void D3D11WriteConstants(D3D11ConstantBuffer* record, int offset, const void* data, int size);
void D3D11WriteConstantFloat(D3D11ConstantBuffer* record, int offset, float value);
void D3D11WriteConstantInt(D3D11ConstantBuffer* record, int offset, int32_t value);
// A 4x4 matrix (rows of a row-vector matrix) stored transposed; `rows` of its transpose's rows.
void D3D11WriteConstantMatrix(D3D11ConstantBuffer* record, int offset, const float matrix[16], int rows);

}  // namespace ZiDiv
