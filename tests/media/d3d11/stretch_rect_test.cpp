// The device's own image copier, over Mesa's software rasteriser: with null rectangles the
// whole source fills the whole destination (each destination pixel the source texel under it,
// point sampling, an enlargement by 3 x 2.5 so that neither scale is a power of two), and the copy
// counts as one draw call.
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

}  // namespace stretch_rect
}  // namespace d3d11_test
