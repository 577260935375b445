// The standard 3D shaders on Direct3D 11: the pack opened on the first 3D draw, and the choice of
// a vertex and a pixel shader from the lighting, the device lights, the fog and the blend row.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/d3d11/d3d11_blend_table.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/file/archive_codec.h"

namespace ZiDiv {

// Written at build time (tools/pack_shaders).
extern const char kD3D11Normal3DShaderPackText[];
extern const size_t kD3D11Normal3DShaderPackTextLength;

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_normal3d_detail {

// The three arrays share one slot numbering, so a shader object is always made from the code entry
// of its own index. The code table is cleared whenever the block is freed, and the objects are
// made one at a time as draws choose them.
struct Normal3DShaders {
  int open;
  uint8_t* block;
  D3D11ShaderSlot code[kD3D11Normal3DSlotCount];
  ID3D11VertexShader* vertex[kD3D11Normal3DSlotCount];
  ID3D11PixelShader* pixel[kD3D11Normal3DSlotCount];
};
Normal3DShaders g_normal{};
EmbeddedPack g_normal_stream{kD3D11Normal3DShaderPackText, &kD3D11Normal3DShaderPackTextLength, {}, false};
// Held while the pack is opened or its code is freed; the shader object arrays are not under it.
std::mutex g_normal_lock;

// The slot groups (see tools/normal3d_shader_source.cpp).
constexpr int kSixLightVertex = 0;
constexpr int kUnlitVertex = 4;
constexpr int kSixLightPixel = 8;
constexpr int kThreeLightVertex = 2366;
// Seven blend variants times two alpha-test forms take the 14 slots up to kThreeLightPixel.
constexpr int kUnlitPixel = 2528;
constexpr int kThreeLightPixel = 2542;
// The word of the pixel constants the standard 3D pixel shaders read as "the draw has a texture"
// (the 2D shaders leave it alone).
constexpr int kPixelNormal3DTextured = 24;

// Run with g_normal_lock held. A failure leaves no block and an empty table, and since the caller
// then leaves `open` at 0, the next draw tries again.
bool OpenPack() {
  size_t size = 0;
  uint8_t* block = DecodeEmbeddedPack(&g_normal_stream, &size, __FILE__, __LINE__);
  if (block == nullptr) return false;
  if (D3D11FillShaderSlots(block, size, kD3D11Normal3DSlotCount, g_normal.code) != 0) {
    FreeTrackedMemory(block);
    std::memset(g_normal.code, 0, sizeof g_normal.code);
    return false;
  }
  g_normal.block = block;
  return true;
}

// The device light kinds 0 to 5 (0 for a light that is off).
void LightKinds(int kinds[6]) {
  const D3D11StateCache& cache = GetD3D11StateCache();
  for (int i = 0; i < 6; ++i) {
    // The light is kept as raw bytes with its type in the first four, hence the copy. A type
    // outside 1 to 3 counts as off.
    int32_t type = 0;
    std::memcpy(&type, cache.lights[i].bytes, sizeof type);
    kinds[i] = cache.light_enable[i] != 0 && type >= 1 && type <= 3 ? type : 0;
  }
}

}  // namespace d3d11_normal3d_detail

using namespace d3d11_normal3d_detail;

// The entries are zero until the pack has been decoded, and again after the code is released.
const D3D11ShaderSlot* GetD3D11Normal3DShaderCode() { return g_normal.code; }

int Graphics_D3D11_DecodeNormal3DShaderPack() {
  if (g_normal.open != 0) return 1;
  std::lock_guard<std::mutex> hold(g_normal_lock);
  // Tested again under the lock, so that a thread that waited while another decoded does not
  // decode a second time.
  if (g_normal.open != 0) return 1;
  if (!OpenPack()) return 0;
  g_normal.open = 1;
  return 1;
}

// Drops the shader objects but keeps the decoded code, so a later draw can make them again without
// opening the pack. A bound shader is first taken out of the state cache, which would otherwise go
// on holding a released pointer.
int Graphics_D3D11_ReleaseNormal3DShaders() {
  D3D11StateCache& cache = GetD3D11StateCache();
  const bool device = D3D11Api_IsDeviceCreated() != 0;
  for (auto& shader : g_normal.vertex) {
    if (shader != nullptr && device && cache.vertex_shader == shader) Graphics_D3D11_StateCache_SetVertexShader(nullptr, 0);
    ReleaseWith(shader, D3D11Api_ReleaseVertexShader);
  }
  for (auto& shader : g_normal.pixel) {
    if (shader != nullptr && device && cache.pixel_shader == shader) Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
    ReleaseWith(shader, D3D11Api_ReleasePixelShader);
  }
  return 0;
}

// The counterpart of the decode: shader objects already made stay usable, as Direct3D needs the
// bytecode only at creation. The next setup opens the pack again.
int Graphics_D3D11_ReleaseNormal3DShaderCode() {
  std::lock_guard<std::mutex> hold(g_normal_lock);
  FreeTrackedMemory(g_normal.block);
  g_normal.block = nullptr;
  std::memset(g_normal.code, 0, sizeof g_normal.code);
  g_normal.open = 0;
  return 1;
}

// Turns the current state into one vertex and one pixel slot, makes the missing objects and binds
// both. It returns 0 when the pack or a shader fails, before either shader is bound, though pixel
// constants may already have been written.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (Graphics_D3D11_DecodeNormal3DShaderPack() == 0) return 0;
  const D3D11BlendSettings& blend = GetD3D11BlendSettings();
  const D3D11StateCache& cache = GetD3D11StateCache();
  // The texture's alpha counts unless both alpha switches are off and depth testing is off;
  // its colour counts unless the texture-colour switch says otherwise.
  const bool ignore_alpha =
      blend.alpha_test_use == 0 && blend.alpha_channel_use == 0 && cache.depth_stencil.depth_enable == 0;
  D3D11ConstantBuffer* pixel_constants = GetD3D11ConstantBuffers().pixel;
  D3D11WriteConstantFloat(pixel_constants, kPixelTextureAlpha, ignore_alpha ? 1.0f : 0.0f);
  for (int i = 0; i < 3; ++i)
    D3D11WriteConstantFloat(pixel_constants, kPixelTextureColor + 4 * i, blend.texture_color != 0 ? 1.0f : 0.0f);
  // An out-of-range mode becomes row 0 first, so it also goes through the split of row 0 below:
  // row 1 for a texture with its alpha channel in use, else row 14 when the draw target flag is
  // set, else row 0.
  int row = blend.blend_mode < 0 || blend.blend_mode >= kD3D11BlendRowCount ? 0 : blend.blend_mode;
  if (row == 3) row = 16;
  if (row == 0) row = blend.alpha_channel_use == 1 && blend.draw_texture != nullptr ? 1 : blend.draw_target_flag != 0 ? 14 : 0;
  const int variant = kD3D11BlendTable[row][0];
  // The low digit of each pixel slot: alpha test modes -1 and 5 take the even slot of a pair, the
  // others the odd one.
  const int real = blend.alpha_test_mode != -1 && blend.alpha_test_mode != 5 ? 1 : 0;
  const int fog = cache.fog_enable != 0 && cache.fog_mode >= 0 && cache.fog_mode <= 3 ? cache.fog_mode : 0;
  int kinds[6];
  LightKinds(kinds);
  int enabled = 0;
  for (int k : kinds) enabled += k != 0 ? 1 : 0;
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  int vertex, pixel;
  if (cache.lighting == 0) {
    vertex = kUnlitVertex + fog;
    pixel = kUnlitPixel + variant * 2 + real;
  } else {
    // The kinds are read as six base-4 digits, light 0 highest: kinds 3, 1, 0, 0, 0, 0 give 3 *
    // 1024 + 256 = 3328. A negative table entry falls back to number 0.
    int six = 0;
    for (int k : kinds) six = six * 4 + k;
    const int six_number = packs.six_of_four[six] < 0 ? 0 : packs.six_of_four[six];
    vertex = kSixLightVertex + fog;
    pixel = kSixLightPixel + (six_number * 7 + variant) * 2 + real;
    // With more than three lights on, this is the fallback for an empty six-light slot. Lights 3
    // to 5 have no part in the numbers formed here.
    if (enabled <= 3 || g_normal.code[vertex].size == 0 || g_normal.code[pixel].size == 0) {
      const int three = (kinds[0] * 4 + kinds[1]) * 4 + kinds[2];
      const int three_number = packs.three_of_four[three] < 0 ? 0 : packs.three_of_four[three];
      // The pixel shader tells fewer kinds apart than the vertex shader, so the same lights are
      // numbered twice: kinds 3, 2, 1 give index 57 in base 4, but reduce to 2, 1, 1 and index 22
      // in base 3.
      auto reduce = [](int k) { return k == 3 ? 2 : k != 0 ? 1 : 0; };
      const int reduced = (reduce(kinds[0]) * 3 + reduce(kinds[1])) * 3 + reduce(kinds[2]);
      const int reduced_number = packs.three_of_three[reduced] < 0 ? 0 : packs.three_of_three[reduced];
      vertex = kThreeLightVertex + three_number * 4 + fog;
      // For example, reduced number 2, variant 3 and real 1 give 2542 + (2 * 7 + 3) * 2 + 1 =
      // 2577.
      pixel = kThreeLightPixel + (reduced_number * 7 + variant) * 2 + real;
    }
  }
  if (g_normal.vertex[vertex] == nullptr &&
      Graphics_D3D11_CreateVertexShaderArray(&g_normal.code[vertex], &g_normal.vertex[vertex], 1) != 0) {
    Log(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
    return 0;
  }
  if (g_normal.pixel[pixel] == nullptr &&
      Graphics_D3D11_CreatePixelShaderArray(&g_normal.code[pixel], &g_normal.pixel[pixel], 1) != 0) {
    Log(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
    return 0;
  }
  // Without a draw texture the pixel shader takes white for it.
  D3D11WriteConstantFloat(pixel_constants, kPixelNormal3DTextured, blend.draw_texture != nullptr ? 1.0f : 0.0f);
  // Bound only once both objects exist, so a failed creation leaves the earlier pair in place.
  Graphics_D3D11_StateCache_SetVertexShader(g_normal.vertex[vertex], 1);
  Graphics_D3D11_StateCache_SetPixelShader(g_normal.pixel[pixel], 1);
  return 1;
}

}  // namespace ZiDiv
