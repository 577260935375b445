// The back end's general copier of texture rectangles: one textured quad drawn with its own
// states and shaders, outside the batch and the state cache, after which the device gets the
// state back that the cache believes it has.
#include <cstring>
#include <string>

#include "media/core/log.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_internal.h"
#include "media/d3d11/d3d11_pass_states.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/graphics_state.h"

namespace ZiDiv {

using namespace platform::d3d11;
using namespace d3d11_internal;

namespace d3d11_stretch_rect_detail {

struct CopyObjects {
  ID3D11BlendState* copy_blend;
  ID3D11BlendState* alpha_blend;
  ID3D11SamplerState* point;
  ID3D11SamplerState* linear;
  ID3D11SamplerState* point_wrap;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depth_stencil;
  // The present's nearest stretch: its pixel shader and the constant buffer of its rectangles.
  ID3D11PixelShader* nearest_shader;
  ID3D11Buffer* nearest_boxes;
};
CopyObjects g_copy{};

// The nearest stretch of a picture into the window, in whole numbers: destination pixel p of
// the destination box takes source texel floor((p + 1/2) * source size / destination size), a
// pixel centre on a texel edge taking the texel after it, as every path's window picture does.
// The constant buffer sits in the last slot; what the state cache holds there is put back after.
constexpr uint32_t kNearestBoxesSlot = kD3D11ConstantSlots - 1;
const char kNearestPixelShader[] =
    "//!stage pixel\n"
    "//!texture 0 texture0\n"
    "//!cbuffer 13 NearestBoxes\n"
    "#version 330 core\n"
    "uniform sampler2D texture0;\n"
    "layout(std140) uniform NearestBoxes {\n"
    "  ivec4 source_box;\n"       // left, top, width, height in texels
    "  ivec4 destination_box;\n"  // left, top, width, height in pixels of the target
    "};\n"
    "in vec2 uv;\n"
    "in vec2 uv2;\n"
    "layout(location = 0) out vec4 target0;\n"
    "void main() {\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy) - destination_box.xy;\n"
    "  ivec2 texel = source_box.xy + ((2 * p + 1) * source_box.zw) / (2 * destination_box.zw);\n"
    "  target0 = texelFetch(texture0, clamp(texel, ivec2(0), textureSize(texture0, 0) - 1), 0);\n"
    "}\n";
static_assert(kNearestBoxesSlot == 13, "the shader's header names the slot");

}  // namespace d3d11_stretch_rect_detail

using namespace d3d11_stretch_rect_detail;

int Graphics_D3D11_CreateCopyShaders() {
  // The plain copy draws with the simple-transfer shaders and layout of the base shader pack;
  // the window's nearest stretch has a pixel shader of its own.
  if (D3D11Api_CreatePixelShader(kNearestPixelShader, sizeof kNearestPixelShader - 1, &g_copy.nearest_shader) !=
      S_OK) {
    g_copy.nearest_shader = nullptr;
    return -1;
  }
  D3D11_BUFFER_DESC boxes{32, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (D3D11Api_CreateBuffer(&boxes, nullptr, &g_copy.nearest_boxes) != S_OK) {
    g_copy.nearest_boxes = nullptr;
    return -1;
  }
  return 0;
}

int Graphics_D3D11_ReleaseCopyShaders() {
  ReleaseWith(g_copy.nearest_shader, D3D11Api_ReleasePixelShader);
  ReleaseWith(g_copy.nearest_boxes, D3D11Api_ReleaseBuffer);
  return 0;
}

int Graphics_D3D11_StretchRect_Setup() {
  LogAddUtf16Text(u"画像の単純転送処理の初期化... ");
  // A failure is logged with the creation's result code, which the library keeps as its last error.
  auto make = [](auto** slot, HRESULT result, const char16_t* message) {
    if (result == S_OK) return true;
    *slot = nullptr;
    LogAddUtf16TextWithCode(static_cast<int>(result), message);
    return false;
  };
  if (g_copy.copy_blend == nullptr) {
    const D3D11_BLEND_DESC d = PassBlend(D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
    if (!make(&g_copy.copy_blend, D3D11Api_CreateBlendState(&d, &g_copy.copy_blend),
              u"単純転送用の ID3D11BlendState の作成に失敗しました\n"))
      return -1;
  }
  if (g_copy.alpha_blend == nullptr) {
    const D3D11_BLEND_DESC d = PassBlend(D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
    if (!make(&g_copy.alpha_blend, D3D11Api_CreateBlendState(&d, &g_copy.alpha_blend),
              u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n"))
      return -1;
  }
  const struct {
    ID3D11SamplerState** slot;
    D3D11_SAMPLER_DESC desc;
    const char16_t* message;
  } samplers[] = {
      {&g_copy.point, PassSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
       u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&g_copy.linear, PassSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP),
       u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&g_copy.point_wrap, PassSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP),
       u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
  };
  for (const auto& s : samplers) {
    if (*s.slot == nullptr && !make(s.slot, D3D11Api_CreateSamplerState(&s.desc, s.slot), s.message)) return -1;
  }
  if (g_copy.rasterizer == nullptr) {
    const D3D11_RASTERIZER_DESC d{D3D11_FILL_SOLID, D3D11_CULL_BACK, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
    if (!make(&g_copy.rasterizer, D3D11Api_CreateRasterizerState(&d, &g_copy.rasterizer),
              u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n"))
      return -1;
  }
  if (g_copy.depth_stencil == nullptr) {
    const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                         D3D11_COMPARISON_ALWAYS};
    const D3D11_DEPTH_STENCIL_DESC d{0, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, 0, 0xFF, 0xFF, keep, keep};
    if (!make(&g_copy.depth_stencil, D3D11Api_CreateDepthStencilState(&d, &g_copy.depth_stencil),
              u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n"))
      return -1;
  }
  LogAddUtf16Text(u"成功\n");
  return 0;
}

int Graphics_D3D11_StretchRect_Release() {
  ReleaseWith(g_copy.copy_blend, D3D11Api_ReleaseBlendState);
  ReleaseWith(g_copy.alpha_blend, D3D11Api_ReleaseBlendState);
  ReleaseWith(g_copy.point, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_copy.linear, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_copy.point_wrap, D3D11Api_ReleaseSamplerState);
  ReleaseWith(g_copy.rasterizer, D3D11Api_ReleaseRasterizerState);
  ReleaseWith(g_copy.depth_stencil, D3D11Api_ReleaseDepthStencilState);
  return 0;
}

namespace d3d11_stretch_rect_detail {

// The most detailed level a view reads (0 for a view of no levels of its own).
int SourceViewLevel(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return 0;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  D3D11Api_ViewGetDesc(view, &desc);
  const bool levelled = desc.view_dimension == D3D11_SRV_DIMENSION_TEXTURE2D ||
                        desc.view_dimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY ||
                        desc.view_dimension == D3D11_SRV_DIMENSION_TEXTURECUBE;
  return levelled ? static_cast<int>(desc.most_detailed_mip) : 0;
}

// The level a render-target view draws into.
int TargetViewLevel(ID3D11RenderTargetView* view) {
  if (view == nullptr) return 0;
  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  D3D11Api_ViewGetDesc(view, &desc);
  const bool levelled = desc.view_dimension == D3D11_RTV_DIMENSION_TEXTURE2D ||
                        desc.view_dimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
  return levelled ? static_cast<int>(desc.mip_slice) : 0;
}

}  // namespace d3d11_stretch_rect_detail

void Graphics_D3D11_StretchRectForWindow(ID3D11Texture2D* source, ID3D11ShaderResourceView* source_view,
                                         const D3D11CopyRect* source_rect, ID3D11Texture2D* destination,
                                         ID3D11RenderTargetView* destination_view,
                                         const D3D11CopyRect* destination_rect, int bilinear) {
  // Smoothing, a missing nearest shader or boxes that cannot be written: the general stretch,
  // whose ties may fall the other way but which still draws the picture.
  const auto general = [&] {
    Graphics_D3D11_StretchRect(source, source_view, source_rect, destination, destination_view, destination_rect,
                               bilinear, 0);
  };
  if (bilinear != 0 || g_copy.nearest_shader == nullptr || g_copy.nearest_boxes == nullptr ||
      source_rect == nullptr || destination_rect == nullptr) {
    general();
    return;
  }
  const D3D11CopyRect& s = *source_rect;
  const D3D11CopyRect& d = *destination_rect;
  if (d.right <= d.left || d.bottom <= d.top) return;
  const int32_t boxes[8] = {s.left, s.top, s.right - s.left, s.bottom - s.top,
                            d.left, d.top, d.right - d.left, d.bottom - d.top};
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(g_copy.nearest_boxes, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) {
    general();
    return;
  }
  std::memcpy(mapped.data, boxes, sizeof boxes);
  D3D11Api_UnmapAsync(g_copy.nearest_boxes, 0, 0);
  D3D11Api_PSSetConstantBuffers(kNearestBoxesSlot, 1, &g_copy.nearest_boxes);
  Graphics_D3D11_StretchRect(source, source_view, source_rect, destination, destination_view, destination_rect, 0, 0,
                             nullptr, g_copy.nearest_shader);
  D3D11Api_PSSetConstantBuffers(kNearestBoxesSlot, 1, &GetD3D11StateCache().ps_constants[kNearestBoxesSlot]);
}

void Graphics_D3D11_StretchRect(ID3D11Texture2D* source, ID3D11ShaderResourceView* source_view,
                                const D3D11CopyRect* source_rect, ID3D11Texture2D* destination,
                                ID3D11RenderTargetView* destination_view, const D3D11CopyRect* destination_rect,
                                int bilinear, int alpha_blend, ID3D11VertexShader* vertex_shader,
                                ID3D11PixelShader* pixel_shader, ID3D11Texture2D* second,
                                ID3D11ShaderResourceView* second_view, const D3D11CopyRect* second_rect,
                                const float* custom, int third, ID3D11ShaderResourceView* third_view, uint8_t wrap) {
  const D3D11BaseShaders& base = GetD3D11BaseShaders();
  ID3D11InputLayout* layout = custom != nullptr ? base.transfer_layout8 : base.transfer_layout;
  ID3D11VertexShader* default_vertex = custom != nullptr ? base.transfer_vertex8 : base.transfer_vertex;
  if (source == nullptr || destination == nullptr || layout == nullptr ||
      (vertex_shader == nullptr && default_vertex == nullptr) || (pixel_shader == nullptr && base.transfer_pixel == nullptr) ||
      g_copy.point == nullptr)
    return;
  FlushPendingDrawing();
  // Each side's size is that of the level its view holds: a view of a lower level is a smaller
  // picture, and the rectangles are in its pixels.
  float sw, sh, dw, dh, ew = 0.0f, eh = 0.0f;
  PassTextureSize(source, &sw, &sh, SourceViewLevel(source_view));
  PassTextureSize(destination, &dw, &dh, TargetViewLevel(destination_view));
  if (second != nullptr) PassTextureSize(second, &ew, &eh, SourceViewLevel(second_view));
  // Top-left, top-right, bottom-left, bottom-right: x, y in clip space, then the texture
  // coordinates (two pairs, or the custom quad's eight).
  constexpr int kPlainFloats = 6, kCustomFloats = 18;
  float vertices[4][kCustomFloats] = {};
  const int floats = custom != nullptr ? kCustomFloats : kPlainFloats;
  if (custom != nullptr) {
    for (int i = 0; i < 4; ++i) {
      const float* v = custom + i * kD3D11CopyQuadFloats;
      vertices[i][0] = 2.0f * (v[0] / dw) - 1.0f;
      vertices[i][1] = -(2.0f * (v[1] / dh) - 1.0f);
      std::memcpy(&vertices[i][2], v + 5, 16 * sizeof(float));
    }
  } else {
    const D3D11CopyRect s = source_rect != nullptr ? *source_rect
                                                   : D3D11CopyRect{0, 0, static_cast<int>(sw), static_cast<int>(sh)};
    const D3D11CopyRect d = destination_rect != nullptr
                                ? *destination_rect
                                : D3D11CopyRect{0, 0, static_cast<int>(dw), static_cast<int>(dh)};
    // The second texture's rectangle (null: the whole of it) spread over the destination's.
    const D3D11CopyRect e = second_rect != nullptr
                                ? *second_rect
                                : D3D11CopyRect{0, 0, static_cast<int>(ew), static_cast<int>(eh)};
    const int xs[4] = {d.left, d.right, d.left, d.right}, ys[4] = {d.top, d.top, d.bottom, d.bottom};
    const int us[4] = {s.left, s.right, s.left, s.right}, vs[4] = {s.top, s.top, s.bottom, s.bottom};
    const int es[4] = {e.left, e.right, e.left, e.right}, fs[4] = {e.top, e.top, e.bottom, e.bottom};
    for (int i = 0; i < 4; ++i) {
      vertices[i][0] = 2.0f * (static_cast<float>(xs[i]) / dw) - 1.0f;
      vertices[i][1] = -(2.0f * (static_cast<float>(ys[i]) / dh) - 1.0f);
      vertices[i][2] = static_cast<float>(us[i]) / sw;
      vertices[i][3] = static_cast<float>(vs[i]) / sh;
      vertices[i][4] = second != nullptr && ew > 0.0f ? static_cast<float>(es[i]) / ew : 0.0f;
      vertices[i][5] = second != nullptr && eh > 0.0f ? static_cast<float>(fs[i]) / eh : 0.0f;
    }
  }
  const uint32_t stride = static_cast<uint32_t>(floats) * 4;
  if (Graphics_D3D11_SetupGeneralVertexBuffer(4 * stride) != 0) return;
  ID3D11Buffer* buffer = GetD3D11GeneralBuffers().vertex;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return;
  for (int i = 0; i < 4; ++i)
    std::memcpy(static_cast<uint8_t*>(mapped.data) + i * stride, vertices[i], stride);
  D3D11Api_UnmapAsync(buffer, 0, 0);

  // Inputs 1 and 2 are set when given (input 2 with input 1 between, null when there is none).
  const uint32_t slots = third != 0 ? 3 : second_view != nullptr ? 2 : 1;
  D3D11Api_OMSetRenderTargets(1, &destination_view, nullptr);
  ID3D11ShaderResourceView* inputs[3] = {source_view, second_view, third_view};
  D3D11Api_PSSetShaderResources(0, slots, inputs);
  const D3D11_VIEWPORT viewport{0, 0, dw, dh, 0, 1};
  D3D11Api_RSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler = bilinear != 0 ? g_copy.linear : g_copy.point;
  ID3D11SamplerState* samplers[3] = {sampler, sampler, wrap != 0 ? g_copy.point_wrap : sampler};
  D3D11Api_PSSetSamplers(0, slots, samplers);
  D3D11Api_RSSetState(g_copy.rasterizer);
  D3D11Api_OMSetDepthStencilState(g_copy.depth_stencil, 0);
  D3D11StateCache& cache = GetD3D11StateCache();
  D3D11Api_OMSetBlendState(alpha_blend != 0 ? g_copy.alpha_blend : g_copy.copy_blend, cache.blend_factor, 0xFFFFFFFFu);
  D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  D3D11Api_IASetInputLayout(layout);
  D3D11Api_VSSetShader(vertex_shader != nullptr ? vertex_shader : default_vertex);
  D3D11Api_PSSetShader(pixel_shader != nullptr ? pixel_shader : base.transfer_pixel);
  const uint32_t offset = 0;
  D3D11Api_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  D3D11Api_Draw(4, 0);
  ++GetD3D11VertexBatch().draw_calls;

  RestoreCachedPipeline(slots);
}

}  // namespace ZiDiv
