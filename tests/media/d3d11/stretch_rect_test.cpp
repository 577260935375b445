// The device's own image copier, over Mesa's software rasteriser: with null rectangles the
// whole source fills the whole destination (each destination pixel the source texel under it,
// point sampling, an enlargement by 3 x 2.5 so that neither scale is a power of two), and the copy
// counts as one draw call.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/graphics/graph_records.h"
#include "tests/media/d3d11/scene_compare.h"

namespace d3d11_test {
namespace stretch_rect {

using namespace ZiDiv;
using namespace platform::d3d11;

class StretchRectTest : public SceneTest {};

uint32_t Texel(int x, int y) { return static_cast<uint32_t>(x * 60 + 10) << 16 | static_cast<uint32_t>(y * 70 + 20) << 8 | 0x33u; }

TEST_F(StretchRectTest, NullRectanglesCopyTheWholeSourceOverTheWholeDestination) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int source = MakeFilledGraph(settings, 4, 2, Texel, 0, 0);
  ASSERT_GT(source, 0);
  settings.drawable = 1;
  const int target = MakeGraphFromSettings(&settings, 12, 5, 0, 0, 0);
  ASSERT_GT(target, 0);
  const auto* s = static_cast<D3D11TextureObjects*>(GetGraphData(source)->image->pieces[0].objects);
  const auto* t = static_cast<D3D11TextureObjects*>(GetGraphData(target)->image->pieces[0].objects);
  const int calls = GetD3D11VertexBatch().draw_calls;
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0);
  EXPECT_EQ(GetD3D11VertexBatch().draw_calls, calls + 1);
  const IntRect whole{0, 0, 12, 5};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(target), &whole, &view), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) {
      // Destination pixel centre (x + 0.5) / 3 and (y + 0.5) / 2.5 in source texels.
      const int sx = static_cast<int>((x + 0.5) / 3.0), sy = static_cast<int>((y + 0.5) / 2.5);
      EXPECT_EQ(GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF, Texel(sx, sy)) << x << "," << y;
    }
  Graphics_D3D11_UnlockDrawTarget();
  EndScene();
}

// A second texture is spread from its rectangle (null: the whole texture) over the destination
// rectangle and sampled as the first one is. A 2 x 1 second texture (red 0, then 255) over an
// 8 x 1 destination, bilinear: pixel i reads the second texture at u2 = (i + 1/2) / 8, which is
// texel position 2 u2 - 1/2, clamped at both ends, so red = 255 clamp((2i - 3) / 8, 0, 1): 0, 0,
// 31.875, 95.625, 159.375, 223.125, 255, 255. The weights are eighths, exact in the rasteriser's
// fixed-point weights; the 8-bit rounding of the product allows one step either way. Point
// sampling with the same spread gives texel 0 for pixels 0 to 3 and texel 1 for 4 to 7; a second
// rectangle of texel 1 alone gives 255 everywhere.
TEST_F(StretchRectTest, ASecondTextureIsSpreadFromItsRectangleOverTheDestinationAndSampledAsTheFirst) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int source = MakeFilledGraph(settings, 1, 1, [](int, int) { return 0x000000u; }, 0, 0);
  const int second = MakeFilledGraph(settings, 2, 1, [](int x, int) { return x == 0 ? 0x000000u : 0xFF0000u; }, 0, 0);
  settings.drawable = 1;
  const int target = MakeGraphFromSettings(&settings, 8, 1, 0, 0, 0);
  ASSERT_GT(source, 0);
  ASSERT_GT(second, 0);
  ASSERT_GT(target, 0);
  const GraphTexturePiece& second_piece = GetGraphData(second)->image->pieces[0];
  ASSERT_EQ(second_piece.texture_width, 2);
  ASSERT_EQ(second_piece.texture_height, 1);
  const auto* s = static_cast<D3D11TextureObjects*>(GetGraphData(source)->image->pieces[0].objects);
  const auto* e = static_cast<D3D11TextureObjects*>(second_piece.objects);
  const auto* t = static_cast<D3D11TextureObjects*>(GetGraphData(target)->image->pieces[0].objects);
  const char kSecondShader[] =
      "//!stage pixel\n"
      "//!texture 1 texture1\n"
      "#version 330 core\n"
      "uniform sampler2D texture1;\n"
      "in vec2 uv;\n"
      "in vec2 uv2;\n"
      "layout(location = 0) out vec4 target0;\n"
      "void main() { target0 = vec4(texture(texture1, uv2).rgb, 1.0); }\n";
  ID3D11PixelShader* shader = nullptr;
  ASSERT_EQ(D3D11Api_CreatePixelShader(kSecondShader, sizeof kSecondShader - 1, &shader), S_OK);
  const auto reds = [&] {
    std::vector<int> out;
    const IntRect whole{0, 0, 8, 1};
    BASEIMAGE view{};
    if (Graphics_D3D11_LockGraph(GetGraphData(target), &whole, &view) != 0) return out;
    for (int x = 0; x < 8; ++x) out.push_back(static_cast<int>(GetBaseImagePixelARGB(&view, x, 0) >> 16 & 0xFF));
    Graphics_D3D11_UnlockDrawTarget();
    return out;
  };
  Graphics_D3D11_StretchRectThrough(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 1, 0, shader,
                                    e->texture, e->view, nullptr);
  const double smooth[8] = {0, 0, 31.875, 95.625, 159.375, 223.125, 255, 255};
  const std::vector<int> got = reds();
  ASSERT_EQ(got.size(), 8u);
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(got[x], smooth[x], 1.0) << x;
  Graphics_D3D11_StretchRectThrough(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0, shader,
                                    e->texture, e->view, nullptr);
  EXPECT_EQ(reds(), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
  const D3D11CopyRect right_texel{1, 0, 2, 1};
  Graphics_D3D11_StretchRectThrough(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0, shader,
                                    e->texture, e->view, &right_texel);
  EXPECT_EQ(reds(), std::vector<int>(8, 255));
  D3D11Api_ReleasePixelShader(shader);
  EndScene();
}

}  // namespace stretch_rect
}  // namespace d3d11_test

namespace d3d11_test {
namespace stretch_rect {

// The copier's seven objects made anew, each creation failing in turn: the set-up stops with its
// text, logged with the creation's result code, which the library keeps as its last error.
TEST_F(StretchRectTest, EachFailingObjectOfTheSetUpLogsItsTextWithTheResultCode) {
  StartRecorded();
  const char* const texts[7] = {
      "単純転送用の ID3D11BlendState の作成に失敗しました\r\n",
      "単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\r\n",
      "最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\r\n",
      "バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\r\n",
      "最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\r\n",
      "単純転送用の ID3D11RasterizerState の作成に失敗しました\r\n",
      "単純転送用の ID3D11DepthStencilState の作成に失敗しました\r\n",
  };
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(texts[k]);
    log_folder::LogFolder log;
    SetLastErrorInfo(0, nullptr);
    Graphics_D3D11_StretchRect_Release();
    testsupport::Recording().setup.fail_creation = testsupport::Recording().creations + k + 1;
    EXPECT_EQ(Graphics_D3D11_StretchRect_Setup(), -1);
    testsupport::Recording().setup.fail_creation = 0;
    const std::string text = log.Read();
    EXPECT_NE(text.find(texts[k]), std::string::npos) << text;
    EXPECT_EQ(text.find("成功"), std::string::npos) << "the set-up stops at the failure";
    EXPECT_NE(GetLastErrorCode(), 0);
  }
  EXPECT_EQ(Graphics_D3D11_StretchRect_Setup(), 0);
  EndGraphicsSystem();
}


// After a copy the device holds again what the state cache believes it holds, so that the next
// batched draw, which sends only what the cache sees change, draws with the states it had before
// the copy: the vertex buffer and its stride, both shaders, the input layout, the topology, the
// blend object with the cache's blend factor and a full sample mask, the depth-stencil and
// rasteriser objects, samplers and shader resources 0 and 1 (the copy
// with a second texture took both), the eight draw-target slots with the depth target, and the
// viewport. The copy itself draws into its destination alone, over an 11 x 3 viewport, with
// states of its own.
TEST_F(StretchRectTest, AfterACopyTheDeviceHoldsWhatTheStateCacheHolds) {
  StartRecorded();
  // A batched draw first, so that the cache holds the batch's shaders, layout and buffer.
  ASSERT_NE(Graphics_D3D11_BatchAppend(4, 3), nullptr);
  ASSERT_EQ(Graphics_Platform_FlushVertices(0), 0);
  const D3D11StateCache& c = GetD3D11StateCache();
  const auto texture = [](UINT width, UINT height, UINT bind) {
    const D3D11_TEXTURE2D_DESC desc{width, height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                    bind, 0, 0};
    ID3D11Texture2D* t = nullptr;
    EXPECT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &t), S_OK);
    return t;
  };
  ID3D11Texture2D* source = texture(7, 5, D3D11_BIND_SHADER_RESOURCE);
  ID3D11Texture2D* second = texture(3, 3, D3D11_BIND_SHADER_RESOURCE);
  ID3D11Texture2D* destination = texture(11, 3, D3D11_BIND_RENDER_TARGET);
  ID3D11ShaderResourceView *source_view = nullptr, *second_view = nullptr;
  ID3D11RenderTargetView* destination_view = nullptr;
  ASSERT_EQ(D3D11Api_CreateShaderResourceView(source, nullptr, &source_view), S_OK);
  ASSERT_EQ(D3D11Api_CreateShaderResourceView(second, nullptr, &second_view), S_OK);
  ASSERT_EQ(D3D11Api_CreateRenderTargetView(destination, nullptr, &destination_view), S_OK);
  const auto last = [](size_t from, const std::string& call) {
    const std::vector<std::string> calls = testsupport::Recording().CallsSince(from, call);
    return calls.empty() ? std::string() : calls.back();
  };

  // A blend factor of the cache's own, which the copy blends with and leaves in force.
  const float factor[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  std::copy(factor, factor + 4, GetD3D11StateCache().blend_factor);
  const size_t mark = testsupport::Recording().calls.size();
  Graphics_D3D11_StretchRectThrough(source, source_view, nullptr, destination, destination_view, nullptr, 1, 1,
                                    nullptr, second, second_view, nullptr);
  const std::vector<std::string>& calls = testsupport::Recording().calls;
  size_t draw = calls.size();
  for (size_t i = mark; i < calls.size(); ++i)
    if (calls[i] == "Draw 4 0") draw = i;
  ASSERT_LT(draw, calls.size()) << "the copy drew its four vertices";
  const std::vector<std::string> before_draw(calls.begin() + static_cast<std::ptrdiff_t>(mark),
                                             calls.begin() + static_cast<std::ptrdiff_t>(draw));
  EXPECT_NE(std::find(before_draw.begin(), before_draw.end(), "OMSetRenderTargets 1"), before_draw.end());
  EXPECT_NE(std::find(before_draw.begin(), before_draw.end(), "RSSetViewports 0 0 11 3"), before_draw.end());

  // The copy's own states at its draw: solid fill culling back faces with depth clipping, no
  // depth test or write, the alpha blend (source alpha over inverse source alpha for colour and
  // alpha), and bilinear samplers clamped on every side for both textures.
  std::map<std::string, const void*>& at_draw = testsupport::Recording().bound_at_draw;
  ASSERT_NE(at_draw["RSSetState"], nullptr);
  ASSERT_NE(at_draw["OMSetDepthStencilState"], nullptr);
  ASSERT_NE(at_draw["OMSetBlendState"], nullptr);
  D3D11_RASTERIZER_DESC raster{};
  static_cast<ID3D11RasterizerState*>(const_cast<void*>(at_draw["RSSetState"]))->GetDesc(&raster);
  EXPECT_EQ(raster.fill_mode, D3D11_FILL_SOLID);
  EXPECT_EQ(raster.cull_mode, D3D11_CULL_BACK);
  EXPECT_EQ(raster.front_counter_clockwise, 0);
  EXPECT_EQ(raster.depth_clip_enable, 1);
  EXPECT_EQ(raster.scissor_enable, 0);
  D3D11_DEPTH_STENCIL_DESC depth{};
  static_cast<ID3D11DepthStencilState*>(const_cast<void*>(at_draw["OMSetDepthStencilState"]))->GetDesc(&depth);
  EXPECT_EQ(depth.depth_enable, 0);
  EXPECT_EQ(depth.depth_write_mask, D3D11_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(depth.stencil_enable, 0);
  D3D11_BLEND_DESC blend{};
  static_cast<ID3D11BlendState*>(const_cast<void*>(at_draw["OMSetBlendState"]))->GetDesc(&blend);
  EXPECT_EQ(blend.render_target[0].blend_enable, 1);
  EXPECT_EQ(blend.render_target[0].src_blend, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(blend.render_target[0].dest_blend, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(blend.render_target[0].src_blend_alpha, D3D11_BLEND_SRC_ALPHA);
  EXPECT_EQ(blend.render_target[0].dest_blend_alpha, D3D11_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(blend.render_target[0].render_target_write_mask, 15);
  const testsupport::RecordingDevice& device = testsupport::Recording();
  EXPECT_EQ(std::vector<float>(device.blend_factor_at_draw, device.blend_factor_at_draw + 4),
            std::vector<float>(factor, factor + 4));
  EXPECT_EQ(device.sample_mask_at_draw, 0xFFFFFFFFu);
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    const void* sampler = at_draw["PSSetSamplers " + std::to_string(slot)];
    ASSERT_NE(sampler, nullptr);
    D3D11_SAMPLER_DESC d{};
    static_cast<ID3D11SamplerState*>(const_cast<void*>(sampler))->GetDesc(&d);
    EXPECT_EQ(d.filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(d.address_u, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(d.address_v, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(d.address_w, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(d.max_anisotropy, 16u);
    EXPECT_EQ(d.comparison_func, D3D11_COMPARISON_ALWAYS);
  }

  std::map<std::string, const void*>& bound = testsupport::Recording().bound;
  EXPECT_EQ(bound["RSSetState"], c.rasterizer_object);
  EXPECT_EQ(bound["OMSetDepthStencilState"], c.depth_stencil_object);
  EXPECT_EQ(bound["OMSetBlendState"], c.blend_object);
  EXPECT_EQ(std::vector<float>(device.blend_factor, device.blend_factor + 4), std::vector<float>(factor, factor + 4));
  EXPECT_EQ(device.sample_mask, 0xFFFFFFFFu);
  EXPECT_EQ(bound["VSSetShader"], c.vertex_shader);
  EXPECT_EQ(bound["PSSetShader"], c.pixel_shader);
  EXPECT_EQ(bound["IASetInputLayout"], c.input_layout);
  EXPECT_EQ(bound["IASetVertexBuffers 0"], c.vertex_buffer);
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(bound["PSSetSamplers " + std::to_string(slot)], c.sampler_object[slot]);
    EXPECT_EQ(bound["PSSetShaderResources " + std::to_string(slot)], c.ps_resources[slot]);
  }
  for (int slot = 0; slot < 8; ++slot)
    EXPECT_EQ(bound["OMSetRenderTargets " + std::to_string(slot)], c.targets[slot].view) << slot;
  EXPECT_EQ(bound["OMSetRenderTargets depth"], c.depth_view);
  EXPECT_EQ(last(draw, "IASetVertexBuffers"), "IASetVertexBuffers 0 1 " + std::to_string(c.vertex_stride));
  EXPECT_EQ(last(draw, "IASetPrimitiveTopology"), "IASetPrimitiveTopology " + std::to_string(c.topology));
  const D3D11_VIEWPORT& v = c.viewport;
  EXPECT_EQ(last(draw, "RSSetViewports"), "RSSetViewports " + std::to_string(static_cast<long long>(v.top_left_x)) +
                                               " " + std::to_string(static_cast<long long>(v.top_left_y)) + " " +
                                               std::to_string(static_cast<long long>(v.width)) + " " +
                                               std::to_string(static_cast<long long>(v.height)));
  // Without the alpha flag the copy blends source over nothing: one and zero.
  Graphics_D3D11_StretchRect(source, source_view, nullptr, destination, destination_view, nullptr, 0, 0);
  static_cast<ID3D11BlendState*>(const_cast<void*>(at_draw["OMSetBlendState"]))->GetDesc(&blend);
  EXPECT_EQ(blend.render_target[0].src_blend, D3D11_BLEND_ONE);
  EXPECT_EQ(blend.render_target[0].dest_blend, D3D11_BLEND_ZERO);
  EXPECT_EQ(blend.render_target[0].src_blend_alpha, D3D11_BLEND_ONE);
  EXPECT_EQ(blend.render_target[0].dest_blend_alpha, D3D11_BLEND_ZERO);
  D3D11Api_ReleaseShaderResourceView(source_view);
  D3D11Api_ReleaseShaderResourceView(second_view);
  D3D11Api_ReleaseRenderTargetView(destination_view);
  D3D11Api_ReleaseTexture2D(source);
  D3D11Api_ReleaseTexture2D(second);
  D3D11Api_ReleaseTexture2D(destination);
  EndGraphicsSystem();
}

}  // namespace stretch_rect
}  // namespace d3d11_test
