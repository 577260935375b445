#pragma once
// The back end's shaders: the packs they are carried in (decoded once at start-up), the base
// shader objects every 2D draw, mask, copy and blend path uses, and the input layouts of the
// base vertex formats.
#include <cstddef>
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

// Short names for the formats and the classification the vertex layouts are written with.
namespace d3d11_layout {
inline constexpr platform::d3d11::DXGI_FORMAT F4 = platform::d3d11::DXGI_FORMAT_R32G32B32A32_FLOAT;
inline constexpr platform::d3d11::DXGI_FORMAT F3 = platform::d3d11::DXGI_FORMAT_R32G32B32_FLOAT;
inline constexpr platform::d3d11::DXGI_FORMAT F2 = platform::d3d11::DXGI_FORMAT_R32G32_FLOAT;
inline constexpr platform::d3d11::DXGI_FORMAT C4 = platform::d3d11::DXGI_FORMAT_R8G8B8A8_UNORM;
inline constexpr platform::d3d11::D3D11_INPUT_CLASSIFICATION V = platform::d3d11::D3D11_INPUT_PER_VERTEX_DATA;
}  // namespace d3d11_layout

struct ArchiveState;

// ---- Base vertex formats ----
enum BaseVertexFormat {
  VERTEX_NOTEX_2D = 0, VERTEX2D = 1, VERTEX_BLENDTEX_2D = 2, VERTEX_NOTEX_3D = 3, VERTEX_3D = 4, VERTEX3D = 5,
  VERTEX3DSHADER = 6
};
inline constexpr int kBaseVertexFormatCount = 7;
inline constexpr int kBaseVertexStride[kBaseVertexFormatCount] = {20, 28, 40, 16, 24, 48, 88};

struct D3D11BaseVertexFormat {
  const char16_t* shader_name;
  int stride;
  d3d::D3D11_INPUT_ELEMENT_DESC elements[12];  // ended by an empty name
};
// The table; the colour rule turns its colour elements into B8G8R8A8 (the table changes).
D3D11BaseVertexFormat* GetD3D11BaseVertexFormats();

// ---- Packs ----
inline constexpr int kD3D11BaseSlotCount = 258;
inline constexpr int kD3D11ChannelMixSlotCount = 512;

struct D3D11ShaderSlot {
  const uint8_t* code;
  size_t size;
};

struct D3D11ShaderPacks {
  int open;
  uint8_t* base_block;
  uint8_t* mix_block;
  uint8_t* filter_block;
  ArchiveState* filter_archive;
  D3D11ShaderSlot base[kD3D11BaseSlotCount];
  D3D11ShaderSlot mix[kD3D11ChannelMixSlotCount];
  int lz_decodes;  // LZ decodes done in the process (for tests)
  // The numbering tables of the 3D and model paths.
  int16_t six_of_four[4096];
  uint8_t six_of_four_list[84][6];
  int16_t three_of_four[64];
  uint8_t three_of_four_list[20][3];
  int16_t three_of_three[27];
  uint8_t three_of_three_list[10][3];
};
D3D11ShaderPacks& GetD3D11ShaderPacks();

// Walks a size table of `count` 16-bit entries at the start of `block` (of `size` bytes) and
// fills the slots; a zero size leaves its slot empty. -1 when the codes run past the block.
int D3D11FillShaderSlots(const uint8_t* block, size_t size, int count, D3D11ShaderSlot* slots);

int Graphics_D3D11_DecodeBaseShaderPacks();
int Graphics_D3D11_ReleaseBaseShaderCode();

// ---- Base shader objects ----
struct D3D11BaseShaders {
  d3d::ID3D11VertexShader* vertex[kBaseVertexFormatCount];
  d3d::ID3D11PixelShader* no_texture[14];
  d3d::ID3D11PixelShader* textured[4][56];  // textured, blend-image kinds 0, 1 and 2
  d3d::ID3D11PixelShader* mask;
  d3d::ID3D11PixelShader* inverted_mask;
  d3d::ID3D11PixelShader* mask4[4];
  d3d::ID3D11PixelShader* inverted_mask4[4];
  d3d::ID3D11VertexShader* transfer_vertex;
  d3d::ID3D11VertexShader* transfer_vertex8;
  d3d::ID3D11PixelShader* transfer_pixel;
  int shaders_usable;
  // The base input layouts, then the two simple-transfer layouts.
  d3d::ID3D11InputLayout* layouts[kBaseVertexFormatCount];
  d3d::ID3D11InputLayout* transfer_layout;
  d3d::ID3D11InputLayout* transfer_layout8;
  d3d::ID3D11InputLayout* model_layouts[2][3];
};
D3D11BaseShaders& GetD3D11BaseShaders();

int Graphics_D3D11_CreateBaseShaders();
// Unbinds the vertex shader, the input layout and the pixel shader in the state cache, asks the
// next draw to prepare again and releases every base shader; -1 (nothing done) without a device.
int Graphics_D3D11_ReleaseBaseShaders();
// 0 when all were made, else -(n + 1) for the failing shader n.
int Graphics_D3D11_CreatePixelShaderArray(const D3D11ShaderSlot* codes, d3d::ID3D11PixelShader** shaders, int count);
int Graphics_D3D11_CreateVertexShaderArray(const D3D11ShaderSlot* codes, d3d::ID3D11VertexShader** shaders, int count);
int Graphics_D3D11_IsShaderPairUsed(int first, int second);
// The standard 3D pack (d3d11_normal3d_shaders.cpp): opens it on first use, then chooses,
// makes on first use and binds the shaders of a standard 3D draw; 0 on a failure.
int Graphics_D3D11_DecodeNormal3DShaderPack();
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
// The decoded standard 3D pack's code slots (empty until it is opened).
inline constexpr int kD3D11Normal3DSlotCount = 2822;
const D3D11ShaderSlot* GetD3D11Normal3DShaderCode();
// Releases the standard 3D shader objects (with the device objects) and the decoded pack (with
// the model pack).
int Graphics_D3D11_ReleaseNormal3DShaders();
int Graphics_D3D11_ReleaseNormal3DShaderCode();
// The model pack (d3d11_model_shaders.cpp): 1 when its code slots are filled.
int Graphics_D3D11_ModelShaderCode_Setup();
int Graphics_D3D11_ReleaseModelShaderCode();

// ---- Input layouts ----
int Graphics_D3D11_CreateBaseInputLayouts();
int Graphics_D3D11_ReleaseBaseInputLayouts();
int Graphics_D3D11_InputLayout_Model_Create(int tangent_space, int skinning);
// Releases the model input layouts, the model shader objects and the standard 3D ones; -1
// (nothing done) without a device.
int Graphics_D3D11_ReleaseModelInputLayouts();

}  // namespace ZiDiv
