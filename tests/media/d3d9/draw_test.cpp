// Drawing pre-transformed vertices on the older device over OpenGL: pixel centres lie on whole
// coordinates (a quad drawn from x - 0.5 covers exactly its pixels), textures are sampled with
// row 0 at the top, and blending follows the blend factors; each read back from the screen.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gl/gl_context.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

using Vertex = ScreenTexturedVertex;
constexpr DWORD kFvf = kScreenTexturedFvf;

class DrawTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    SetBackgroundColor(0, 0, 255, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
    DrawOnScreen(64, 48, kFvf);
    if (HasFatalFailure()) return;
  }
  // A quad over the pixels [left, right) x [top, bottom), drawn from the corrected corners.
  static HRESULT Quad(float left, float top, float right, float bottom, uint32_t diffuse) {
    const Vertex v[4] = {{left - 0.5f, top - 0.5f, 0, 1, diffuse, 0, 0},
                         {right - 0.5f, top - 0.5f, 0, 1, diffuse, 1, 0},
                         {left - 0.5f, bottom - 0.5f, 0, 1, diffuse, 0, 1},
                         {right - 0.5f, bottom - 0.5f, 0, 1, diffuse, 1, 1}};
    return D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y)) & 0xFFFFFF; }
};

TEST_F(DrawTest, AQuadFromCorrectedCornersCoversExactlyItsPixels) {
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  ASSERT_EQ(Quad(10, 10, 20, 20, 0xFFFF0000u), S_OK);
  for (int y = 8; y <= 21; ++y)
    for (int x = 8; x <= 21; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      EXPECT_EQ(Pixel(x, y), inside ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    }
}

TEST_F(DrawTest, ATextureIsSampledWithItsFirstRowAtTheTop) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D9Api_CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(D3D9Api_GetSurfaceLevel(texture, 0, &level), S_OK);
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  const uint32_t texels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
  std::memcpy(locked.bits, texels, 8);
  std::memcpy(static_cast<uint8_t*>(locked.bits) + locked.pitch, texels + 2, 8);
  D3D9Api_SurfaceUnlockRect(memory);
  ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, level, nullptr, 0), S_OK);
  ASSERT_EQ(D3D9Api_SetTexture(0, texture), S_OK);
  // The device starts with every stage off: stage 0 modulates the texture by the diffuse.
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  ASSERT_EQ(Quad(20, 20, 24, 24, 0xFFFFFFFFu), S_OK);  // texture times a white diffuse
  EXPECT_EQ(Pixel(20, 20), 0x102030u);
  EXPECT_EQ(Pixel(21, 21), 0x102030u);
  EXPECT_EQ(Pixel(23, 20), 0x405060u);
  EXPECT_EQ(Pixel(20, 23), 0x708090u);
  EXPECT_EQ(Pixel(23, 23), 0xA0B0C0u);
  EXPECT_EQ(Pixel(24, 24), 0x0000FFu);
  D3D9Api_SetTexture(0, nullptr);
  memory->Release();
  level->Release();
  texture->Release();
}

TEST_F(DrawTest, AlphaBlendingMixesByTheSourceAlpha) {
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  D3D9Api_SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  D3D9Api_SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const struct {
    uint32_t alpha;
  } cases[] = {{0}, {64}, {128}, {255}};
  int x = 2;
  for (const auto& c : cases) {
    ASSERT_EQ(Quad(static_cast<float>(x), 30, static_cast<float>(x + 4), 34, c.alpha << 24 | 0xFF0000u), S_OK);
    // The model: source times a plus destination times (1 - a), within one step of rounding.
    const double a = c.alpha / 255.0;
    const int red = static_cast<int>(std::lround(255 * a)), blue = static_cast<int>(std::lround(255 * (1 - a)));
    const uint32_t shown = Pixel(x + 1, 31);
    EXPECT_LE(std::abs(static_cast<int>(shown >> 16) - red), 1) << c.alpha;
    EXPECT_EQ(shown >> 8 & 0xFF, 0u) << c.alpha;
    EXPECT_LE(std::abs(static_cast<int>(shown & 0xFF) - blue), 1) << c.alpha;
    x += 6;
  }
}

TEST_F(DrawTest, TheAlphaTestDropsPixelsByItsComparison) {
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  D3D9Api_SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  D3D9Api_SetRenderState(D3DRS_ALPHAREF, 100);
  const struct {
    DWORD func;
    uint32_t alpha;
    bool drawn;
  } cases[] = {{5, 101, true}, {5, 100, false}, {7, 100, true}, {2, 99, true}, {2, 100, false},
               {3, 100, true}, {6, 100, false}, {1, 255, false}, {8, 0, true}};  // greater, ..., never, always
  int x = 1;
  for (const auto& c : cases) {
    D3D9Api_SetRenderState(D3DRS_ALPHAFUNC, c.func);
    ASSERT_EQ(Quad(static_cast<float>(x), 40, static_cast<float>(x + 3), 43, c.alpha << 24 | 0x00FF00u), S_OK);
    EXPECT_EQ(Pixel(x + 1, 41), c.drawn ? 0x00FF00u : 0x0000FFu) << c.func << " " << c.alpha;
    x += 5;
  }
}

// Lists drawn one after another that differ only in the texture of stage 0 reach OpenGL
// together (five textures at once); each pixel still shows its own draw's texture, a texture
// or state written between two draws reaches only the draws after it, and a fill of another
// surface leaves the draws queued before it on their own target.
TEST_F(DrawTest, QueuedListsKeepEachDrawsTextureAndState) {
  constexpr int kTextures = 7;
  IDirect3DTexture9* textures[kTextures] = {};
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  // Fills a texture's one texel from system memory.
  const auto fill = [&](IDirect3DTexture9* texture, uint32_t texel) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
    std::memcpy(locked.bits, &texel, 4);
    D3D9Api_SurfaceUnlockRect(memory);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(D3D9Api_GetSurfaceLevel(texture, 0, &level), S_OK);
    ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, level, nullptr, 0), S_OK);
    level->Release();
  };
  const auto colour = [](int i) { return 0xFF000000u | static_cast<uint32_t>(30 * i + 10) << 16 | 0x4000u | (200u - 20 * i); };
  IDirect3DSurface9* other = nullptr;
  ASSERT_EQ(D3D9Api_CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, 0, 0, 0, &other, nullptr), S_OK);
  for (int i = 0; i < kTextures; ++i) {
    ASSERT_EQ(D3D9Api_CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &textures[i], nullptr), S_OK);
    fill(textures[i], colour(i));
  }
  // Stage 0: the texture times the texture factor.
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  // Draw d covers pixel (d, row) of the screen with its texture, as a list of two triangles.
  const auto draw = [&](int d, int row, int texture) {
    const float l = static_cast<float>(d) - 0.5f, t = static_cast<float>(row) - 0.5f;
    const Vertex v[6] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},     {l + 1, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {l, t + 1, 0, 1, 0xFFFFFFFFu, 0, 1}, {l + 1, t, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {l + 1, t + 1, 0, 1, 0xFFFFFFFFu, 1, 1}, {l, t + 1, 0, 1, 0xFFFFFFFFu, 0, 1}};
    ASSERT_EQ(D3D9Api_SetTexture(0, textures[texture]), S_OK);
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex)), S_OK);
  };
  // Five textures at once, as on a graphics card (a processor rasteriser keeps one a draw).
  struct SeveralTextures {
    SeveralTextures() { platform::gl::SetSeveralTexturesForTest(5); }
    ~SeveralTextures() { platform::gl::SetSeveralTexturesForTest(0); }
  } several;
  const uint64_t sent_before = platform::gl::GetDrawsSent();
  // Row 0: seven textures, five at once and then two.
  for (int d = 0; d < kTextures; ++d) draw(d, 0, d);
  // Row 1: texture 0, texture 0 written over, texture 0 again; then half the factor, and
  // texture 1 at full and at half strength, and a fill of the other surface.
  draw(0, 1, 0);
  const uint32_t written = 0xFF102030u;
  fill(textures[0], written);
  draw(1, 1, 0);
  draw(2, 1, 1);
  D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF808080u);
  draw(3, 1, 1);
  ASSERT_EQ(D3D9Api_ColorFill(other, nullptr, 0xFF00FF00u), S_OK);
  uint32_t pixels[2][kTextures];
  for (int row = 0; row < 2; ++row)
    for (int x = 0; x < kTextures; ++x) pixels[row][x] = Pixel(x, row);
  // Sent: the first five draws; the next two with the first of row 1 (before texture 0 is
  // written); the next two (before the factor is); the last (before the fill).
  EXPECT_EQ(platform::gl::GetDrawsSent() - sent_before, 4u);
  for (int d = 0; d < kTextures; ++d) EXPECT_EQ(pixels[0][d], colour(d) & 0xFFFFFFu) << "draw " << d;
  EXPECT_EQ(pixels[1][0], colour(0) & 0xFFFFFFu);
  EXPECT_EQ(pixels[1][1], written & 0xFFFFFFu);
  EXPECT_EQ(pixels[1][2], colour(1) & 0xFFFFFFu);
  // The factor's 128 / 255 of each channel, within one step of rounding.
  for (int shift = 0; shift < 24; shift += 8)
    EXPECT_LE(std::abs(static_cast<int>(pixels[1][3] >> shift & 0xFF) -
                       static_cast<int>(std::lround((colour(1) >> shift & 0xFF) * 128.0 / 255.0))),
              1)
        << shift;
  EXPECT_EQ(pixels[1][4], 0x0000FFu);
  D3D9Api_SetTexture(0, nullptr);
  for (IDirect3DTexture9* texture : textures) texture->Release();
  memory->Release();
  other->Release();
}

// Vertex formats this device does not draw are refused whole, as are draws whose vertices are
// shorter than their format or that draw nothing.
TEST_F(DrawTest, VertexFormatsItCannotDrawAreRefused) {
  const Vertex v[3] = {};
  struct Case {
    const char* name;
    DWORD fvf;
  };
  const Case refused[] = {
      {"blend weights", 0x006 | D3DFVF_DIFFUSE},
      {"four-component position", 0x4002 | D3DFVF_DIFFUSE},
      {"point sizes", D3DFVF_XYZ | D3DFVF_PSIZE},
      {"normal of a pre-transformed vertex", D3DFVF_XYZRHW | D3DFVF_NORMAL},
      {"no position", D3DFVF_DIFFUSE},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_SetFVF(c.fvf), S_OK);
    EXPECT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
  }
  ASSERT_EQ(D3D9Api_SetFVF(kFvf), S_OK);
  EXPECT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12), D3DERR_INVALIDCALL);  // stride too short
  EXPECT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace d3d9_test
