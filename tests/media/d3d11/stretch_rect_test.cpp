// The device's own image copier, over Mesa's software rasteriser: with null rectangles the
// whole source fills the whole destination (each destination pixel the source texel under it,
// point sampling, an enlargement by 3 x 2.5 so that neither scale is a power of two), and the copy
// counts as one draw call.
#include <algorithm>
#include <cfloat>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "media/core/system_services.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_filter.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/graphics/graph_filter.h"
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
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 1, 0, nullptr, shader,
                             e->texture, e->view, nullptr);
  const double smooth[8] = {0, 0, 31.875, 95.625, 159.375, 223.125, 255, 255};
  const std::vector<int> got = reds();
  ASSERT_EQ(got.size(), 8u);
  for (int x = 0; x < 8; ++x) EXPECT_NEAR(got[x], smooth[x], 1.0) << x;
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0, nullptr, shader,
                             e->texture, e->view, nullptr);
  EXPECT_EQ(reds(), (std::vector<int>{0, 0, 0, 0, 255, 255, 255, 255}));
  const D3D11CopyRect right_texel{1, 0, 2, 1};
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0, nullptr, shader,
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
  Graphics_D3D11_StretchRect(source, source_view, nullptr, destination, destination_view, nullptr, 1, 1, nullptr,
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

namespace d3d11_test {
namespace stretch_rect {

// A graph filter's pass is drawn by the image copy: at its draw the device holds the copy's own
// rasterizer (back faces culled), blend and sampler objects (every level of a texture may be
// read), the copy's vertex shader and layout (those of eight coordinates, stride 72, for a
// custom quad; else stride 24), the general-purpose vertex buffer, and the filter's pixel
// shader; the third texture is sampled by point with wrapping when the wrap flag is set, else
// as the first. Cases of odd sizes; in none of the pictures the filters draw does a quad face
// away or a texture have more than one level, so the states are what a test can hold.
TEST_F(StretchRectTest, AFilterPassDrawsWithTheImageCopysStatesAndShaders) {
  StartRecorded();
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int source = MakeFilledGraph(settings, 13, 7, Texel, 0, 0);
  const int third = MakeFilledGraph(settings, 3, 3, Texel, 0, 0);
  settings.drawable = 1;
  const int target = MakeGraphFromSettings(&settings, 27, 15, 0, 0, 0);
  ASSERT_GT(source, 0);
  ASSERT_GT(third, 0);
  ASSERT_GT(target, 0);
  const D3D11BaseShaders& base = GetD3D11BaseShaders();
  const int shader = GraphFilter_D3D11_GetShader(0, "Mono.pso");
  ASSERT_GE(shader, 0);
  const auto* s = static_cast<D3D11TextureObjects*>(GetGraphData(source)->image->pieces[0].objects);
  const auto* t = static_cast<D3D11TextureObjects*>(GetGraphData(target)->image->pieces[0].objects);
  const auto* w = static_cast<D3D11TextureObjects*>(GetGraphData(third)->image->pieces[0].objects);
  std::map<std::string, const void*>& at_draw = testsupport::Recording().bound_at_draw;
  // The copy's own objects, from a plain copy of each sampling.
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0);
  const void* copy_rasterizer = at_draw["RSSetState"];
  const void* copy_blend = at_draw["OMSetBlendState"];
  const void* copy_point = at_draw["PSSetSamplers 0"];
  Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 1, 0);
  const void* copy_linear = at_draw["PSSetSamplers 0"];
  ASSERT_NE(copy_point, copy_linear);

  // A custom quad: four vertices of 21 floats over (2, 1)-(25, 14) of the target.
  float quad[4 * kD3D11CopyQuadFloats] = {};
  for (int i = 0; i < 4; ++i) {
    quad[i * kD3D11CopyQuadFloats] = (i & 1) != 0 ? 25.0f : 2.0f;
    quad[i * kD3D11CopyQuadFloats + 1] = (i & 2) != 0 ? 14.0f : 1.0f;
  }
  const struct Case {
    const char* name;
    int linear;
    bool custom;
    int third;  // graph or -1
    int wrap;
    int stride;
    const void* sampler0;
    const char* third_sampler;  // "wrap", "as the first" or "none"
  } cases[] = {
      {"plain, point", 0, false, -1, 0, 24, copy_point, "none"},
      {"plain, bilinear", 1, false, -1, 0, 24, copy_linear, "none"},
      {"custom quad, point", 0, true, -1, 0, 72, copy_point, "none"},
      {"third texture wrapped", 0, false, third, 1, 24, copy_point, "wrap"},
      {"third texture not wrapped, bilinear", 1, false, third, 0, 24, copy_linear, "as the first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GraphFilterInfo info{};
    info.source = source;
    info.dest = target;
    info.call_dest = target;
    info.blend_graph = -1;
    info.x1 = 1, info.y1 = 2, info.x2 = 12, info.y2 = 7;
    info.dest_x = 3, info.dest_y = 5;
    const size_t mark = testsupport::Recording().calls.size();
    ASSERT_EQ(GraphFilter_D3D11_DrawPass(shader, &info, c.linear, 1, -1, 0, c.custom ? quad : nullptr, c.third, c.wrap),
              0);
    const std::vector<std::string> draws = testsupport::Recording().CallsSince(mark, "Draw");
    ASSERT_EQ(draws, std::vector<std::string>{"Draw 4 0"});
    const std::vector<std::string> buffers = testsupport::Recording().CallsSince(mark, "IASetVertexBuffers");
    ASSERT_GE(buffers.size(), 2u);
    // The pass's binding, then the cache's again.
    EXPECT_EQ(buffers[buffers.size() - 2], "IASetVertexBuffers 0 1 " + std::to_string(c.stride));
    EXPECT_EQ(at_draw["IASetVertexBuffers 0"], GetD3D11GeneralBuffers().vertex);
    EXPECT_EQ(at_draw["RSSetState"], copy_rasterizer);
    D3D11_RASTERIZER_DESC raster{};
    static_cast<ID3D11RasterizerState*>(const_cast<void*>(at_draw["RSSetState"]))->GetDesc(&raster);
    EXPECT_EQ(raster.cull_mode, D3D11_CULL_BACK);
    EXPECT_EQ(raster.front_counter_clockwise, 0);
    EXPECT_EQ(at_draw["OMSetBlendState"], copy_blend);
    EXPECT_EQ(at_draw["PSSetSamplers 0"], c.sampler0);
    D3D11_SAMPLER_DESC sampler{};
    static_cast<ID3D11SamplerState*>(const_cast<void*>(at_draw["PSSetSamplers 0"]))->GetDesc(&sampler);
    EXPECT_EQ(sampler.min_lod, -FLT_MAX);
    EXPECT_EQ(sampler.max_lod, FLT_MAX);
    EXPECT_EQ(at_draw["VSSetShader"], c.custom ? static_cast<const void*>(base.transfer_vertex8)
                                               : static_cast<const void*>(base.transfer_vertex));
    EXPECT_EQ(at_draw["IASetInputLayout"], c.custom ? static_cast<const void*>(base.transfer_layout8)
                                                    : static_cast<const void*>(base.transfer_layout));
    EXPECT_EQ(at_draw["PSSetShaderResources 0"], s->view);
    if (c.third >= 0) {
      EXPECT_EQ(at_draw["PSSetShaderResources 2"], w->view);
      D3D11_SAMPLER_DESC d{};
      static_cast<ID3D11SamplerState*>(const_cast<void*>(at_draw["PSSetSamplers 2"]))->GetDesc(&d);
      if (std::string(c.third_sampler) == "wrap") {
        EXPECT_EQ(d.filter, D3D11_FILTER_MIN_MAG_MIP_POINT);
        EXPECT_EQ(d.address_u, D3D11_TEXTURE_ADDRESS_WRAP);
        EXPECT_EQ(d.address_v, D3D11_TEXTURE_ADDRESS_WRAP);
        EXPECT_EQ(d.address_w, D3D11_TEXTURE_ADDRESS_WRAP);
      } else {
        EXPECT_EQ(at_draw["PSSetSamplers 2"], c.sampler0);
      }
    }
  }
  EndGraphicsSystem();
}

}  // namespace stretch_rect
}  // namespace d3d11_test

namespace d3d11_test {
namespace stretch_rect {

// The copy's further arguments in pictures, over a 12 x 5 target that first holds one colour:
// a vertex shader of the caller's in place of the copy's (one that mirrors the first
// coordinate); a custom quad placed in target pixels whose eight coordinate pairs reach the
// pixel shader in order (the shader reads the fourth pair, which mirrors the 4 x 2 source
// across); the same quad turned to face away, which is not drawn; and a third texture (two
// texels, black and white) read three times across, which repeats with the wrap flag and
// holds its last texel without it. Point sampling throughout; no pixel centre falls on a
// texel edge, so each pixel is one texel exactly.
TEST_F(StretchRectTest, TheCallersVertexShaderCustomQuadAndThirdTextureShapeTheCopy) {
  BeginScene(true, true);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  constexpr int kW = 12, kH = 5;
  constexpr uint32_t kHeld = 0x123456;
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  const int source = MakeFilledGraph(settings, 4, 2, Texel, 0, 0);
  const int held = MakeFilledGraph(settings, 1, 1, [](int, int) { return kHeld; }, 0, 0);
  const int stripes = MakeFilledGraph(settings, 2, 1, [](int x, int) { return x == 0 ? 0x000000u : 0xFFFFFFu; }, 0, 0);
  settings.drawable = 1;
  const int target = MakeGraphFromSettings(&settings, kW, kH, 0, 0, 0);
  ASSERT_GT(source, 0);
  ASSERT_GT(held, 0);
  ASSERT_GT(stripes, 0);
  ASSERT_GT(target, 0);
  const auto objects = [](int graph) {
    return static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  };
  ASSERT_EQ(GetGraphData(stripes)->image->pieces[0].texture_width, 2);
  const D3D11TextureObjects *s = objects(source), *h = objects(held), *e = objects(stripes), *t = objects(target);

  const char kMirrorVertex[] =
      "//!stage vertex\n//!input POSITION 0 in_position\n//!input TEXCOORD 0 in_uv0\n//!input TEXCOORD 1 in_uv1\n"
      "#version 330 core\nin vec2 in_position;\nin vec2 in_uv0;\nin vec2 in_uv1;\nout vec2 uv;\nout vec2 uv2;\n"
      "void main() { uv = vec2(1.0 - in_uv0.x, in_uv0.y); uv2 = in_uv1; gl_Position = vec4(in_position, 0.0, 1.0); }\n";
  const char kFourthPairPixel[] =
      "//!stage pixel\n//!texture 0 texture0\n#version 330 core\nuniform sampler2D texture0;\nin vec2 tex3;\n"
      "layout(location = 0) out vec4 target0;\nvoid main() { target0 = texture(texture0, tex3); }\n";
  const char kThirdPixel[] =
      "//!stage pixel\n//!texture 2 third_texture\n#version 330 core\nuniform sampler2D third_texture;\nin vec2 uv;\n"
      "layout(location = 0) out vec4 target0;\nvoid main() { target0 = texture(third_texture, uv * 3.0); }\n";
  ID3D11VertexShader* mirror = nullptr;
  ID3D11PixelShader *fourth = nullptr, *third = nullptr;
  ASSERT_EQ(D3D11Api_CreateVertexShader(kMirrorVertex, sizeof kMirrorVertex - 1, &mirror), S_OK);
  ASSERT_EQ(D3D11Api_CreatePixelShader(kFourthPairPixel, sizeof kFourthPairPixel - 1, &fourth), S_OK);
  ASSERT_EQ(D3D11Api_CreatePixelShader(kThirdPixel, sizeof kThirdPixel - 1, &third), S_OK);

  // The quad over (2, 1)-(10, 5): the first pair the source's top-left texel everywhere, the
  // fourth from u 1 on the left to 0 on the right and v 0 at the top to 1 at the bottom.
  const auto quad = [](bool facing_away) {
    std::vector<float> q(4 * kD3D11CopyQuadFloats, 0.0f);
    for (int i = 0; i < 4; ++i) {
      float* v = &q[static_cast<size_t>(i) * kD3D11CopyQuadFloats];
      const bool right = ((i & 1) != 0) != facing_away, bottom = (i & 2) != 0;
      v[0] = right ? 10.0f : 2.0f;
      v[1] = bottom ? 5.0f : 1.0f;
      v[2] = v[3] = v[4] = 99.0f;  // not read
      v[5] = v[6] = 0.1f;          // the first pair
      v[5 + 2 * 3] = right ? 0.0f : 1.0f;
      v[6 + 2 * 3] = bottom ? 1.0f : 0.0f;
    }
    return q;
  };
  const std::vector<float> facing = quad(false), away = quad(true);
  const auto in_quad = [](int x, int y) { return x >= 2 && x < 10 && y >= 1; };
  const struct Case {
    const char* name;
    ID3D11VertexShader* vertex;
    ID3D11PixelShader* pixel;
    const float* custom;
    int third;
    uint8_t wrap;
    std::function<uint32_t(int, int)> expected;
  } cases[] = {
      {"the caller's vertex shader", mirror, nullptr, nullptr, 0, 0,
       [](int x, int y) { return Texel(static_cast<int>((11.5 - x) / 3.0), static_cast<int>((y + 0.5) / 2.5)); }},
      {"a custom quad", nullptr, fourth, facing.data(), 0, 0,
       [&](int x, int y) {
         if (!in_quad(x, y)) return kHeld;
         const double u = 1.0 - (x + 0.5 - 2.0) / 8.0, v = (y + 0.5 - 1.0) / 4.0;
         return Texel(static_cast<int>(u * 4.0), static_cast<int>(v * 2.0));
       }},
      {"a custom quad facing away", nullptr, fourth, away.data(), 0, 0, [](int, int) { return kHeld; }},
      {"a third texture, wrapped", nullptr, third, nullptr, 1, 1,
       [](int x, int) { return ((x / 2) & 1) != 0 ? 0xFFFFFFu : 0x000000u; }},
      {"a third texture, not wrapped", nullptr, third, nullptr, 1, 0,
       [](int x, int) { return x >= 2 ? 0xFFFFFFu : 0x000000u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graphics_D3D11_StretchRect(h->texture, h->view, nullptr, t->texture, t->target_view, nullptr, 0, 0);
    Graphics_D3D11_StretchRect(s->texture, s->view, nullptr, t->texture, t->target_view, nullptr, 0, 0, c.vertex,
                               c.pixel, nullptr, nullptr, nullptr, c.custom, c.third, c.third != 0 ? e->view : nullptr,
                               c.wrap);
    const IntRect whole{0, 0, kW, kH};
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(target), &whole, &view), 0);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t got = GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF, want = c.expected(x, y);
        if (got != want && ++wrong <= 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " not " << want;
      }
    Graphics_D3D11_UnlockDrawTarget();
    EXPECT_EQ(wrong, 0);
  }
  D3D11Api_ReleaseVertexShader(mirror);
  D3D11Api_ReleasePixelShader(fourth);
  D3D11Api_ReleasePixelShader(third);
  EndScene();
}

}  // namespace stretch_rect
}  // namespace d3d11_test
