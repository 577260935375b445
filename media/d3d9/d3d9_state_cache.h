#pragma once
// The mirror of the device state the older device back end sets. Every render, sampler and
// viewport state goes through one setter here: a request equal to the mirror makes no device
// call, a real change first sends the batched vertices and a pending model draw under the old
// state, and the re-apply switch sends the whole mirror again after the device was made anew.
// A value the device refuses is not kept: the mirror always holds what the device holds.
#include <cstdint>

#include "platform/d3d9/d3d9_types.h"

namespace platform::d3d9 {
class IDirect3DSurface9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IDirect3DVertexDeclaration9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
}

namespace ZiDiv {

inline constexpr int kD3D9Samplers = 16;
inline constexpr int kD3D9Lights = 256;

struct D3D9StateCache {
  int cull_mode;
  int depth_bias;
  int draw_mode;  // 0 point, 1 bilinear, 2 anisotropic, 3 set sampler by sampler
  int fill_mode;
  int fog_enable;
  int fog_vertex_mode;
  uint32_t fog_color;
  float fog_start, fog_end, fog_density;
  float ambient[4];  // r, g, b, a in 0-1
  int highest_light;
  int light_enable[kD3D9Lights];
  platform::d3d9::D3DLIGHT9 lights[kD3D9Lights];
  int lighting;
  platform::d3d9::D3DMATERIAL9 material;
  int material_source[4];
  int use_vertex_diffuse, use_vertex_specular;
  int anisotropy_all;
  int anisotropy[kD3D9Samplers];
  int mag_filter[kD3D9Samplers];
  int min_filter[kD3D9Samplers];
  int mip_filter[kD3D9Samplers];
  platform::d3d9::RECT scissor;
  uint32_t fvf;
  platform::d3d9::IDirect3DIndexBuffer9* index_buffer;
  int base_vertex_shader, base_pixel_shader;  // the bound shader is one of the base shaders
  platform::d3d9::IDirect3DPixelShader9* pixel_shader;
  platform::d3d9::IDirect3DVertexDeclaration9* vertex_declaration;
  platform::d3d9::IDirect3DVertexShader9* vertex_shader;
  platform::d3d9::IDirect3DVertexBuffer9* vertex_buffer;  // stream 0
  int vertex_stride;
  int shade_mode;
  platform::d3d9::IDirect3DSurface9* render_targets[8];
  int address_u[kD3D9Samplers];
  int address_v[kD3D9Samplers];
  int address_w[kD3D9Samplers];
  int texture_transform[kD3D9Samplers];
  platform::d3d9::D3DMATRIX texture_matrix[kD3D9Samplers];
  // The view matrix last set (lights are placed through it).
  platform::d3d9::D3DMATRIX view_matrix;
  int specular;
  platform::d3d9::D3DVIEWPORT9 viewport;
  int z_enable, z_func, z_write;
  // Control.
  int reapply;
  // The next draw must run draw preparation.
  int prepare_needed;
  // Flushes of pending work made before a state change (for the tests of the elision).
  int flush_count;
};
D3D9StateCache& GetD3D9StateCache();

// The starting mirror of a new device, before the first full re-apply.
void D3D9StateCache_InitialValues(int screen_width, int screen_height);
// A device was just made: the mirror keeps every state it holds (a device made again after a
// loss is handed them by the restore), but forgets the bindings of objects of the old device:
// FVF, index buffer, shaders, vertex declaration, stream 0, render targets (target 0 is the new
// back buffer), the stage textures; the two material-source switches count as not yet sent.
void D3D9ForgetDeviceBindings(platform::d3d9::IDirect3DSurface9* back_buffer);
// The first device state of the graphics (once, after the first start): the starting mirror
// with the back buffer as render target 0 and the device's first states sent, the full
// re-apply, a scene begun and one draw preparation.
void D3D9SetInitialDeviceState(int screen_width, int screen_height);
// The first states of the graphics' first device, sent once and mirrored: each of the 16
// samplers addressed as the draw settings say (0 there: clamp) with the filters of their draw
// mode and anisotropy 1; no culling, lighting on, flat shading, specular on, and no fog (vertex
// fog none, colour 0, start 0, end 1).
void D3D9SendInitialStates();
// The states every new device is given that the mirror does not hold: the four vertex-shader
// samplers clamped with point filters and no level choice, no dithering, the ambient colour
// from the material, normals kept to unit length.
void D3D9SendUnmirroredStates();

int Graphics_D3D9_StateCache_SetCullMode(int mode);
int Graphics_D3D9_StateCache_SetDepthBias(int value);
int Graphics_D3D9_StateCache_SetFillMode(int mode);
int Graphics_D3D9_StateCache_SetShadeMode(int mode);
int Graphics_D3D9_StateCache_SetZEnable(int enable);
int Graphics_D3D9_StateCache_SetZFunc(int func);
int Graphics_D3D9_StateCache_SetZWriteEnable(int enable);
int Graphics_D3D9_StateCache_SetSpecularEnable(int enable);
int Graphics_D3D9_StateCache_SetLighting(int enable);
int Graphics_D3D9_StateCache_SetFogEnable(int enable);
int Graphics_D3D9_StateCache_SetFogVertexMode(int mode);
int Graphics_D3D9_StateCache_SetFogColor(uint32_t color);
int Graphics_D3D9_StateCache_SetFogDensity(float density);
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D9_StateCache_SetDrawMode(int mode);
int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int filter);
int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler);
// The U, V and W setters in that order, each with its own mode; -1 when any of them fails.
int Graphics_D3D9_StateCache_SetTextureAddressModeUVW(int mode_u, int mode_v, int mode_w, int sampler);
int Graphics_D3D9_StateCache_SetViewport(const platform::d3d9::D3DVIEWPORT9& viewport);
int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_StateCache_SetScissorRect(const platform::d3d9::RECT& rect);
int Graphics_D3D9_StateCache_SetRenderTarget(platform::d3d9::IDirect3DSurface9* surface, int index);
int Graphics_D3D9_StateCache_SetFVF(uint32_t fvf);
// The value is kept between 1 and the device's largest; a sampler from 0 to 15 sets that one,
// a negative sampler every sampler of the stages in use (at least four).
int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D9_StateCache_ResetTexCoordIndices();
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int enable);
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int enable);
int Graphics_D3D9_StateCache_SetAmbient(uint32_t color);
int Graphics_D3D9_StateCache_SetLightEnable(int index, int enable);
int Graphics_D3D9_StateCache_SetLight(int index, const platform::d3d9::D3DLIGHT9& light);
// The four material-source values go with the material (they are compared with it).
int Graphics_D3D9_StateCache_SetMaterial(const platform::d3d9::D3DMATERIAL9& material, const int source[4]);
// A stage of -1 sets stages 0-3.
int Graphics_D3D9_StateCache_SetTextureTransform(int enable, const platform::d3d9::D3DMATRIX& matrix, int stage);
int Graphics_D3D9_StateCache_SetViewMatrix(const platform::d3d9::D3DMATRIX& matrix);
int Graphics_D3D9_StateCache_SetWorldMatrix(const platform::d3d9::D3DMATRIX& matrix);
int Graphics_D3D9_StateCache_SetVertexDeclaration(platform::d3d9::IDirect3DVertexDeclaration9* declaration);
// The model declaration [tangent variant 0-1][skinning 0-2][coordinate sets 0-8] through the
// setter above; -1 for indices outside the table or a declaration the device did not make.
int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int variant, int skinning, int sets);
int Graphics_D3D9_StateCache_SetVertexShader(platform::d3d9::IDirect3DVertexShader9* shader, int base);
int Graphics_D3D9_StateCache_SetPixelShader(platform::d3d9::IDirect3DPixelShader9* shader, int base);
// The index buffer and stream 0's vertex buffer: only a buffer is sent, but none is recorded as
// well, so that the next buffer reaches the device whatever it held.
int Graphics_D3D9_StateCache_SetIndexBuffer(platform::d3d9::IDirect3DIndexBuffer9* buffer);
int Graphics_D3D9_StateCache_SetVertexBuffer(platform::d3d9::IDirect3DVertexBuffer9* buffer, int stride);
// The shader object of a Shader handle, bound as a user shader: -1 for an invalid handle, a
// failed load, a handle of the other kind or one without a shader object.
int Graphics_D3D9_SetVertexShaderFromHandle(int handle);
int Graphics_D3D9_SetPixelShaderFromHandle(int handle);
// With keep_base a bound base shader stays (outside the re-apply).
int Graphics_D3D9_StateCache_ClearVertexShader(int keep_base);
int Graphics_D3D9_StateCache_ClearPixelShader(int keep_base);
int Graphics_D3D9_StateCache_SetBaseState();
// Light ambient x material ambient for the enabled lights, and the global ambient (ambient
// colour x material ambient + material emissive), into their shader registers.
void Graphics_D3D9_RefreshAmbientConstants();
// Sends the whole mirror again (after the device was made or reset), then the shader
// constants the device last received.
void Graphics_D3D9_RestoreStateCache();

// The fog register's first two values for linear fog from start to end: end / (end - start)
// and -1 / (end - start); (1, 0), no fog, when the two are equal.
void D3D9FogRange(float start, float end, float* scale_end, float* scale);

}  // namespace ZiDiv
