#pragma once
// How a draw reaches the device: the blend settings that choose a blend-table row, a pixel
// shader and the alpha test; the vertex batch that collects 2D primitives in one mapped
// buffer; the general-purpose buffers of caller arrays; and the preparation that brings the
// device state in line with the draw settings before a draw.
#include <cstdint>

#include "media/d3d11/d3d11_api.h"

namespace ZiDiv {

// ---- Blend settings ----
struct D3D11BlendSettings {
  int32_t blend_mode;
  int32_t blend_param;
  int32_t blend_values[6];  // a blend number 32 draw's factors and operations
  int32_t alpha_test_use;
  int32_t alpha_channel_use;
  int32_t keep_dest_alpha;
  int32_t texture_color;
  int32_t texture_alpha;
  int32_t pixel_mode;
  int32_t alpha_test_mode;  // -1: the front end asks for no alpha test
  int32_t alpha_test_ref;
  d3d::ID3D11Texture2D* draw_texture;
  d3d::ID3D11ShaderResourceView* draw_view;
  d3d::ID3D11Texture2D* blend_texture;
  d3d::ID3D11ShaderResourceView* blend_view;
  int32_t blend_width, blend_height;
  float blend_inverse_width, blend_inverse_height;
  int32_t blend_image_kind;  // 0 cross-fade ratio, 1 border value and range, 2 mask
  int32_t blend_image_values[2];
  int32_t dirty;
  int32_t texture_changed;
  // The draw target is a drawable image with an alpha channel.
  int32_t draw_target_flag;
  // Results of the last application, for tests and the draw paths.
  int32_t applied_row;
  int32_t applied_vertex_format;
  d3d::ID3D11PixelShader* applied_pixel_shader;
};
D3D11BlendSettings& GetD3D11BlendSettings();

int Graphics_D3D11_StateCache_SetDrawBlendMode(int mode, int param, const int values[6], int alpha_test_use,
                                               int alpha_channel_use);
int Graphics_D3D11_SetDrawTexture(d3d::ID3D11Texture2D* texture, d3d::ID3D11ShaderResourceView* view);
int Graphics_D3D11_SetBlendTexture(d3d::ID3D11Texture2D* texture, d3d::ID3D11ShaderResourceView* view, int width,
                                   int height);
int Graphics_D3D11_SetBlendImageSettings(int kind, const int values[2]);
int Graphics_D3D11_SetAlphaTestSettings(int mode, int reference);
int Graphics_D3D11_SetKeepDestAlpha(int keep);
int Graphics_D3D11_SetTextureColorSwitch(int on);
int Graphics_D3D11_SetTextureAlphaSwitch(int on);
int Graphics_D3D11_SetPixelModeSwitch(int on);
int Graphics_D3D11_ApplyBlendSettings();
// The soft-border factor colour of blend-image kind 1 with border value h and range b above 1.
void D3D11SoftBorderFactor(int h, int b, float factor[4]);

// ---- Vertex batch ----
inline constexpr int kD3D11BatchBytes = 65536;
inline constexpr int kD3D11BatchCapacity[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};

struct D3D11VertexBatch {
  uint8_t* mapped;
  uint8_t* write;
  int32_t count;
  int32_t kind;          // 0 2D, 1 3D
  int32_t texture_mode;  // 0 none, 1 texture, 2 texture and blend texture
  int32_t topology;      // 1 points, 2 lines, 4 triangles
  int32_t skip;
  uint32_t color;
  int64_t draw_calls;  // draws sent by the back end
};
D3D11VertexBatch& GetD3D11VertexBatch();

// The base vertex format of the batch's kind and texture mode.
int D3D11BatchVertexFormat(int kind, int texture_mode);
int Graphics_D3D11_FlushVertexBatch(int kind, int async);
// Makes room for n vertices of a 2D primitive with the topology (flushing first when the
// kind, topology or room asks for it) and returns where they go; null when the batch cannot
// hold them (no device, no mapping, or more than a whole batch).
uint8_t* Graphics_D3D11_BatchAppend(int topology, int count);
int Graphics_D3D11_DrawFromCommonBuffer(int format, int topology, const void* vertices, int count, int set_shader);

// ---- General-purpose buffers and indexed draws ----
struct D3D11GeneralBuffers {
  d3d::ID3D11Buffer* vertex;
  uint32_t vertex_size;
  d3d::ID3D11Buffer* index;
  uint32_t index_size;
};
D3D11GeneralBuffers& GetD3D11GeneralBuffers();
// The largest buffer the device holds.
inline constexpr int64_t kD3D11MaxBufferBytes = 128LL * 1024 * 1024;
// The size a buffer grows to for `needed` bytes (needed + 16,384 rounded up to 16), in 64 bits.
int64_t D3D11GeneralBufferGrowth(int64_t needed);
int Graphics_D3D11_SetupGeneralVertexBuffer(int64_t needed);
int Graphics_D3D11_SetupGeneralIndexBuffer(int64_t needed);
int Graphics_D3D11_ReleaseGeneralVertexBuffer();
int Graphics_D3D11_ReleaseGeneralIndexBuffer();
int Graphics_D3D11_DrawIndexedUserPrimitive(int format, int topology, const void* vertices, int vertex_count,
                                            const void* indices, int index_count, int index_format, int select_shader);
uint32_t Graphics_D3D11_GetVertexDiffuseColor();

// ---- Draw preparation ----
struct D3D11DrawPreparation {
  uint32_t flags;  // the flags of the last preparation
  int32_t reprepare;
  int32_t count;   // preparations run (for tests)
};
D3D11DrawPreparation& GetD3D11DrawPreparation();
void Graphics_D3D11_PrepareDraw(uint32_t flags);
// Prepares when the settings or the re-prepare flag ask for it or the flags differ.
void Graphics_D3D11_PrepareDrawIfNeeded(uint32_t flags);
int Graphics_D3D11_UpdateDrawColor();

// Start and end of the objects above with the device.
int Graphics_D3D11_CreateDrawObjects();
int Graphics_D3D11_ReleaseDrawObjects();
// Forgets the settings and the batch (device gone).
void ResetD3D11DrawForTest();

}  // namespace ZiDiv
