#pragma once
// The back end's view of every device state it sets: redundant calls are filtered out, the
// common sampler, rasteriser, depth-stencil and blend shapes map to shared objects by index,
// and the whole state can be sent again after a device change.
//
// Setters compare with the cache; only a change (or the force flag) reaches the device. A
// setter that changes what queued vertices depend on first draws the batch and the deferred
// model draw. Sampler, rasteriser, depth-stencil and blend settings only mark their group dirty;
// Graphics_D3D11_ApplyStateChanges turns them into state objects before a draw.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

inline constexpr int kD3D11SamplerCount = 16;
inline constexpr int kD3D11PreSamplerCount = 11664;
inline constexpr int kD3D11PreRasterizerCount = 64;
inline constexpr int kD3D11PreDepthStencilCount = 36;
inline constexpr int kD3D11PreBlendCount = 66;
inline constexpr int kD3D11ConstantSlots = 14;
inline constexpr int kD3D11ResourceSlots = 128;

struct D3D11LightDesc {
  uint8_t bytes[104];
};

struct D3D11RenderTargetSlot {
  d3d::ID3D11Texture2D* texture;
  d3d::ID3D11RenderTargetView* view;
  d3d::D3D11_TEXTURE2D_DESC desc;
};

struct D3D11StateCache {
  int force;
  int changed;
  // Samplers.
  d3d::D3D11_SAMPLER_DESC sampler[kD3D11SamplerCount];
  int sampler_dirty[kD3D11SamplerCount];
  int some_sampler_dirty;
  d3d::ID3D11SamplerState* sampler_object[kD3D11SamplerCount];
  int sampler_one_off[kD3D11SamplerCount];
  int all_anisotropy;  // the last value given to all samplers at once; -1 after a single one
  int draw_mode;       // 0 point, 1 linear, 2 anisotropic; -1 none
  // Rasteriser, depth-stencil and blend.
  d3d::D3D11_RASTERIZER_DESC rasterizer;
  int rasterizer_dirty;
  d3d::ID3D11RasterizerState* rasterizer_object;
  int rasterizer_one_off;
  d3d::D3D11_DEPTH_STENCIL_DESC depth_stencil;
  int depth_stencil_dirty;
  d3d::ID3D11DepthStencilState* depth_stencil_object;
  int depth_stencil_one_off;
  int blend_number;
  int blend_values[8];  // enable, source, destination, operation, alpha source, alpha
                        // destination, alpha operation, keep destination alpha
  int blend_dirty;
  d3d::ID3D11BlendState* blend_object;
  int blend_one_off;
  float blend_factor[4];
  // The shared objects, made on first use.
  d3d::ID3D11SamplerState* pre_sampler[kD3D11PreSamplerCount];
  d3d::ID3D11RasterizerState* pre_rasterizer[kD3D11PreRasterizerCount];
  d3d::ID3D11DepthStencilState* pre_depth_stencil[kD3D11PreDepthStencilCount];
  d3d::ID3D11BlendState* pre_blend[kD3D11PreBlendCount];
  // Bound objects.
  d3d::ID3D11VertexShader* vertex_shader;
  int vertex_shader_owner;
  d3d::ID3D11PixelShader* pixel_shader;
  int pixel_shader_owner;
  d3d::ID3D11GeometryShader* geometry_shader;
  d3d::ID3D11InputLayout* input_layout;
  d3d::ID3D11Buffer* vertex_buffer;
  uint32_t vertex_stride;
  d3d::ID3D11Buffer* index_buffer;
  d3d::DXGI_FORMAT index_format;
  d3d::D3D11_PRIMITIVE_TOPOLOGY topology;
  d3d::ID3D11Buffer* vs_constants[kD3D11ConstantSlots];
  d3d::ID3D11Buffer* ps_constants[kD3D11ConstantSlots];
  d3d::ID3D11ShaderResourceView* ps_resources[kD3D11ResourceSlots];
  D3D11RenderTargetSlot targets[8];
  d3d::ID3D11Texture2D* depth_texture;
  d3d::ID3D11DepthStencilView* depth_view;
  d3d::D3D11_TEXTURE2D_DESC depth_desc;
  d3d::D3D11_VIEWPORT viewport;
  // Values mirrored into the shader constants.
  int fog_enable, fog_mode;
  uint32_t fog_color;
  float fog_start, fog_end, fog_density;
  int light_enable[6];
  int highest_light;
  D3D11LightDesc lights[6];
  int lighting;
  int specular;
  float material[17];  // diffuse, ambient, specular, emissive (four each), power
  float ambient[4];
  float factor_color[4];
  int alpha_multiply;
  int alpha_test_mode, alpha_test_ref;
  int use_vertex_diffuse, use_vertex_specular;
  int texture_transform;
  float texture_matrix[16];
  float shader_float4;
  int32_t material_extension[4];  // the front end's extra material values beside the material
  // The view matrix last given (row-major, as the front end keeps it): the lights' positions and
  // directions go into the constants in its view space. Identity until one is given.
  float view_matrix[16];
  int view_matrix_set;
};

D3D11StateCache& GetD3D11StateCache();

// Filter codes by index (0 to 17) and the index of a code, -1 for an unknown one.
int D3D11FilterIndex(int filter);
// The indexes of the shared objects; -1 when the description has no shared object.
int D3D11SamplerIndex(const d3d::D3D11_SAMPLER_DESC& desc);
int D3D11RasterizerIndex(const d3d::D3D11_RASTERIZER_DESC& desc);
int D3D11DepthStencilIndex(const d3d::D3D11_DEPTH_STENCIL_DESC& desc);

int Graphics_D3D11_StateCache_SetFillMode(int mode);
int Graphics_D3D11_StateCache_SetCullMode(int mode);
int Graphics_D3D11_StateCache_SetDepthBias(int bias);
int Graphics_D3D11_StateCache_SetZEnable(int enable);
int Graphics_D3D11_StateCache_SetZWriteEnable(int enable);
int Graphics_D3D11_StateCache_SetZFunc(int func);
int Graphics_D3D11_StateCache_SetBlendMode(int number, const int values[8]);
int Graphics_D3D11_StateCache_SetSamplerFilter(int filter, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressMode(int mode, int sampler);
int Graphics_D3D11_StateCache_SetTextureAddressModeUVW(int mode_u, int mode_v, int mode_w, int sampler);
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler);
int Graphics_D3D11_StateCache_SetDrawMode(int mode);
int Graphics_D3D11_StateCache_SetFogEnable(int enable);
int Graphics_D3D11_StateCache_SetFogColor(uint32_t color);
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end);
// The fog factors (end / (end - start), -1 / (end - start), density, e) and the fog colour
// (each channel / 255, then 1) of the cache into the common constants. Where start and end are
// equal the factors are 1 and 0 (no fog), in place of a division by zero.
void Graphics_D3D11_WriteFogConstants();
int Graphics_D3D11_StateCache_SetLighting(int enable);
int Graphics_D3D11_StateCache_SetSpecularEnable(int enable);
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int enable);
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int enable);
int Graphics_D3D11_StateCache_SetFactorColor(const float color[4]);
int Graphics_D3D11_StateCache_SetAlphaMultiplyFlag(int flag);
int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference);
int Graphics_D3D11_StateCache_SetAlphaTestMode(int mode);
int Graphics_D3D11_StateCache_SetShaderFloat4(float value);
// Transposed into the transform constants.
int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetTextureTransform(int enable, const float matrix[16]);
int Graphics_D3D11_StateCache_SetViewport(const d3d::D3D11_VIEWPORT& viewport);
int Graphics_D3D11_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D11_StateCache_SetVertexShader(d3d::ID3D11VertexShader* shader, int owner);
int Graphics_D3D11_StateCache_SetPixelShader(d3d::ID3D11PixelShader* shader, int owner);
int Graphics_D3D11_StateCache_SetGeometryShader(d3d::ID3D11GeometryShader* shader);
int Graphics_D3D11_StateCache_ResetGeometryShader();
int Graphics_D3D11_StateCache_ResetVertexShader(int keep);
int Graphics_D3D11_StateCache_SetInputLayout(d3d::ID3D11InputLayout* layout);
int Graphics_D3D11_StateCache_SetVertexBuffer(d3d::ID3D11Buffer* buffer, uint32_t stride);
int Graphics_D3D11_StateCache_SetIndexBuffer(d3d::ID3D11Buffer* buffer, d3d::DXGI_FORMAT format);
int Graphics_D3D11_StateCache_SetPrimitiveTopology(d3d::D3D11_PRIMITIVE_TOPOLOGY topology);
int Graphics_D3D11_StateCache_SetPSShaderResources(int first, int count, d3d::ID3D11ShaderResourceView* const* views);
// Takes a view out of every pixel-shader slot that holds it, on the device too: a view let go of
// while bound lives only as long as the device's binding, so the cache must not bind it again.
void Graphics_D3D11_StateCache_ForgetPSShaderResource(d3d::ID3D11ShaderResourceView* view);
int Graphics_D3D11_StateCache_SetVSConstantBuffers(int first, int count, d3d::ID3D11Buffer* const* buffers);
int Graphics_D3D11_StateCache_SetPSConstantBuffers(int first, int count, d3d::ID3D11Buffer* const* buffers);
int Graphics_D3D11_SetRenderTargetSlot(d3d::ID3D11Texture2D* texture, d3d::ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_StateCache_SetDepthStencilTarget(d3d::ID3D11Texture2D* texture, d3d::ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_ApplyRenderTargets();
int Graphics_D3D11_StateCache_SetBaseState();
int Graphics_D3D11_FlushStateChanges();
int Graphics_D3D11_ApplyStateChanges();

int Graphics_D3D11_StateCache_ReleaseBlendStates();
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
int Graphics_D3D11_StateCache_ReleaseRasterizerStates();
int Graphics_D3D11_StateCache_ReleaseSamplerStates();
// Forgets every bound object (the device is gone), so that the next start begins from zero.
void Graphics_D3D11_StateCache_ForgetBoundObjects();

}  // namespace ZiDiv
