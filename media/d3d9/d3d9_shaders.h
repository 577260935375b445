#pragma once
// The older device back end's shader packs and base shaders: the three packs carried in the
// program (base archive, slot pack, filter archive), decoded once and kept until shutdown; the
// base shaders made from the base archive when the device runs vertex and pixel shader model 2.0
// or 3.0; the light-combination numbering tables and the selection indices the 3D and model
// drawing read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/d3d9/d3d9_base_shaders.h"
#include "media/d3d9/d3d9_slot_pack.h"
#include "media/file/archive_open.h"
#include "platform/d3d9/d3d9_interfaces.h"

namespace ZiDiv {

struct D3D9ShaderPacks {
  int decoded;
  int text_decoded[3];
  ArchiveState base_archive, filter_archive;
  uint8_t* base_image;
  uint8_t* slot_image;
  uint8_t* filter_image;
  size_t base_size, slot_size, filter_size;
  D3D9SlotPack slots;
  // Numbering of non-increasing light-type digits: A six digits 0-3 (by base-4 number), B three
  // digits 0-3, C three digits 0-2 (records keep the digit 2 as 3). -1 marks a rising code.
  int16_t table_a[4096];
  uint8_t table_a_digits[84][6];
  int16_t table_b[64];
  uint8_t table_b_digits[20][3];
  int16_t table_c[27];
  uint8_t table_c_digits[10][3];
};
D3D9ShaderPacks& GetD3D9ShaderPacks();

struct D3D9BaseShaders {
  platform::d3d9::IDirect3DVertexShader9* base_2d_vertex;
  platform::d3d9::IDirect3DPixelShader9* no_texture[7][2];
  platform::d3d9::IDirect3DPixelShader9* textured[4][7][2][2][2];
  platform::d3d9::IDirect3DPixelShader9* mask[kD3D9MaskShaders];
  // Vertex declarations: models [tangent variant 0-1][skinning 0-2][coordinate sets 0-8], one
  // per batch vertex format, and the two of the user-shader draws.
  platform::d3d9::IDirect3DVertexDeclaration9* model_declarations[2][3][9];
  platform::d3d9::IDirect3DVertexDeclaration9* base_declarations[10];
  platform::d3d9::IDirect3DVertexDeclaration9* user_declarations[2];
};
D3D9BaseShaders& GetD3D9BaseShaders();

// The elements of each declaration, D3DDECL_END last (stream 0, offsets in element order).
std::vector<platform::d3d9::D3DVERTEXELEMENT9> D3D9ModelDeclarationElements(int variant, int skinning, int sets);
std::vector<platform::d3d9::D3DVERTEXELEMENT9> D3D9BaseDeclarationElements(int format);
// Made anew (the old ones released first); creation failures leave a declaration none.
int Graphics_D3D9_CreateVertexDeclarations();
// Lets go of the shaders bound through the mirror, then of every declaration.
int Graphics_D3D9_ReleaseVertexDeclarations();

// The back end's part of a Shader handle: the shader object (a vertex or pixel shader by the
// handle's kind) and the constant table its code carries (none when it carries none); the table
// points into the handle's copy of the code.
struct D3D9UserShader {
  platform::d3d9::IUnknown9* object;
  int constant_count;
  const uint8_t* constants;
};
// Makes the shader object of a Shader handle from its code and keeps a copy of the code in the
// handle; 0, or -1 with nothing kept. With `free_code` the code given is freed (tracked memory)
// whatever the outcome. With `async` it runs for the handle's pending load on a loader thread:
// the device calls, a failure's release included, are handed to the main thread.
int Graphics_D3D9_CreateUserShader(int handle, int kind, const void* code, int size, int free_code, int async);
// Makes the next copies of user-shader code fail as if the memory could not be had (for tests).
void FailD3D9UserShaderCodeCopyForTest(bool fail);
// Releases the shader object of a handle's record (unbinding it first when bound).
int Graphics_D3D9_ReleaseUserShader(void* record);

struct D3D9ShaderSelection {
  int index[4];
  int more_than_three_lights;
};
D3D9ShaderSelection& GetD3D9ShaderSelection();

int Graphics_D3D9_DecodeShaderPacks();
int Graphics_D3D9_ReleaseShaderPacks();
int Graphics_D3D9_CreateShaders();
int Graphics_D3D9_ReleaseShaders();
void Graphics_D3D9_RefreshShaderSelection();
// The selection above worked out again; 0.
int Graphics_D3D9_RefreshShaderIndex();
// The same, with the blend and the draw preparation marked to be made again at the next draw; 0.
int Graphics_D3D9_InvalidateShaderState();

// The code of a member of the base archive once the packs are decoded (null when missing).
const uint8_t* D3D9FindBaseShaderCode(const char* name, size_t* size);

}  // namespace ZiDiv
