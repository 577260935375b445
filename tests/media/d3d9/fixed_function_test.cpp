// The older device's fixed-function pipeline over OpenGL, read back from the screen: untransformed
// vertices through the world, view and projection transforms; lighting by the material and the
// enabled lights; fog; fill and shade modes; the texture transform; the temporary register and
// the operations of three arguments; further render targets written by a pixel shader; a vertex
// shader reading its own samplers; and the settings it does not carry out refused. Each colour
// is checked against a model of the pipeline's formulas computed here in double precision.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

constexpr int kSide = 64;
constexpr uint32_t kBackground = 0x0000FF;

struct Rgb {
  double r, g, b;
};

uint32_t Pack(const Rgb& c) {
  const auto channel = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

// Each channel within one step of the model (the device rounds once, in single precision).
::testing::AssertionResult Near(uint32_t shown, const Rgb& model) {
  const uint32_t want = Pack(model);
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>(shown >> shift & 0xFF) - static_cast<int>(want >> shift & 0xFF)) > 1)
      return ::testing::AssertionFailure() << std::hex << "shown " << shown << ", model " << want;
  return ::testing::AssertionSuccess();
}

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Untransformed vertices: position, normal, diffuse.
struct LitVertex {
  float x, y, z, nx, ny, nz;
  uint32_t diffuse;
};
// Pre-transformed vertices: position in pixels, diffuse, specular, one coordinate pair.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The quad of the transform cases: corners (±8, ±8) on the plane z = 10 of the view, facing the
// viewer; the projection puts its edges on the half pixels 32 ± 16.5 of the 64 x 64 screen, so it
// covers the pixels 16 to 48 both ways.
constexpr float kSpread = 0.64453125f;  // 33/64 x 10/8: 8 at depth 10 lands 0.515625 from the centre

class FixedFunctionTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kSide, kSide);
    ASSERT_EQ(Start(kSide, kSide), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    ASSERT_EQ(D3D9BindRenderTarget(D3D9ScreenSurface()), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_ClearPixelShader(0), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_ClearVertexShader(0), 0);
    const D3DVIEWPORT9 whole{0, 0, kSide, kSide, 0.0f, 1.0f};
    ASSERT_EQ(D3D9Api_SetViewport(&whole), S_OK);
    const DWORD states[][2] = {{D3DRS_LIGHTING, 0},        {D3DRS_FOGENABLE, 0},       {D3DRS_SPECULARENABLE, 0},
                               {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ZENABLE, 0},
                               {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_FILLMODE, D3DFILL_SOLID},
                               {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_SCISSORTESTENABLE, 0},
                               {D3DRS_FOGTABLEMODE, D3DFOG_NONE}, {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
                               {D3DRS_COLORVERTEX, 1}, {D3DRS_NORMALIZENORMALS, 0}, {D3DRS_LOCALVIEWER, 1},
                               {D3DRS_AMBIENT, 0}, {D3DRS_DEPTHBIAS, 0}};
    for (const auto& s : states) ASSERT_EQ(D3D9Api_SetRenderState(s[0], s[1]), S_OK) << s[0];
    for (DWORD stage = 0; stage < 8; ++stage) {
      ASSERT_EQ(D3D9Api_SetTexture(stage, nullptr), S_OK);
      ASSERT_EQ(D3D9Api_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage), S_OK);
      ASSERT_EQ(D3D9Api_SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE), S_OK);
      ASSERT_EQ(D3D9Api_SetTextureStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT), S_OK);
      if (stage > 0) {
        ASSERT_EQ(D3D9Api_SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE), S_OK);
      }
    }
    SelectDiffuse();
    ClearScreen();
  }
  static void ClearScreen() { ASSERT_EQ(D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | kBackground, 1.0f, 0), S_OK); }
  // Stage 0 hands the vertex colour on.
  static void SelectDiffuse() {
    D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  // World at depth 10, view unchanged, and the perspective projection of the quad.
  static void SetTransforms() {
    D3DMATRIX world = Identity();
    world.m[3][2] = 10.0f;
    D3DMATRIX projection{};
    projection.m[0][0] = kSpread;
    projection.m[1][1] = kSpread;
    projection.m[2][2] = 0.1f;  // depth z / 10 .. within 0 to 1 at w = z
    projection.m[2][3] = 1.0f;
    const D3DMATRIX identity = Identity();
    ASSERT_EQ(D3D9Api_SetTransform(D3DTS_WORLD, &world), S_OK);
    ASSERT_EQ(D3D9Api_SetTransform(D3DTS_VIEW, &identity), S_OK);
    ASSERT_EQ(D3D9Api_SetTransform(D3DTS_PROJECTION, &projection), S_OK);
  }
  static HRESULT DrawLitQuad(uint32_t diffuse) {
    EXPECT_EQ(D3D9Api_SetFVF(kLitFvf), S_OK);
    const LitVertex v[4] = {{-8, 8, 0, 0, 0, -1, diffuse}, {8, 8, 0, 0, 0, -1, diffuse},
                            {-8, -8, 0, 0, 0, -1, diffuse}, {8, -8, 0, 0, 0, -1, diffuse}};
    return D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex));
  }
  // A pre-transformed quad over the pixels [l, r) x [t, b), coordinates 0 to 1.
  static HRESULT DrawScreenQuad(float l, float t, float r, float b, uint32_t diffuse, uint32_t specular = 0,
                                float z = 0.0f) {
    EXPECT_EQ(D3D9Api_SetFVF(kScreenFvf), S_OK);
    const ScreenVertex v[4] = {{l - 0.5f, t - 0.5f, z, 1, diffuse, specular, 0, 0},
                               {r - 0.5f, t - 0.5f, z, 1, diffuse, specular, 1, 0},
                               {l - 0.5f, b - 0.5f, z, 1, diffuse, specular, 0, 1},
                               {r - 0.5f, b - 0.5f, z, 1, diffuse, specular, 1, 1}};
    return D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
  }
  // A 4 x 4 texture of texel(x, y) (0xRRGGBB, opaque), bound to stage 0 with point sampling.
  IDirect3DTexture9* MakeTexture(uint32_t (*texel)(int, int)) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9Api_CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    IDirect3DSurface9 *level = nullptr, *memory = nullptr;
    EXPECT_EQ(D3D9Api_GetSurfaceLevel(texture, 0, &level), S_OK);
    EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const uint32_t v = 0xFF000000u | texel(x, y);
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &v, 4);
      }
    D3D9Api_SurfaceUnlockRect(memory);
    EXPECT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, level, nullptr, 0), S_OK);
    memory->Release();
    level->Release();
    EXPECT_EQ(D3D9Api_SetTexture(0, texture), S_OK);
    D3D9Api_SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D3D9Api_SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D3D9Api_SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    textures_.push_back(texture);
    return texture;
  }
  void TearDown() override {
    if (D3D9Api_IsDeviceCreated() != 0)
      for (DWORD stage = 0; stage < 8; ++stage) D3D9Api_SetTexture(stage, nullptr);
    for (IDirect3DTexture9* t : textures_) t->Release();
    DeviceTest::TearDown();
  }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y)) & 0xFFFFFF; }
  std::vector<IDirect3DTexture9*> textures_;
};

TEST_F(FixedFunctionTest, UntransformedVerticesGoThroughWorldViewAndProjection) {
  SetTransforms();
  ASSERT_EQ(DrawLitQuad(0xFFFF8000u), S_OK);
  for (int y = 14; y < 51; ++y)
    for (int x = 14; x < 51; ++x) {
      const bool inside = x >= 16 && x <= 48 && y >= 16 && y <= 48;
      ASSERT_EQ(Pixel(x, y), inside ? 0xFF8000u : kBackground) << x << "," << y;
    }
  // The view moves it 4 units right and 4 down: at depth 10 a unit is 0.064453125 x 32 = 2.0625
  // pixels, so 8.25 pixels each way.
  D3DMATRIX view = Identity();
  view.m[3][0] = 4.0f;
  view.m[3][1] = -4.0f;
  ASSERT_EQ(D3D9Api_SetTransform(D3DTS_VIEW, &view), S_OK);
  ClearScreen();
  ASSERT_EQ(DrawLitQuad(0xFF00FF00u), S_OK);
  // Edges at 15.5 + 8.25 = 23.75 and 48.5 + 8.25 = 56.75: pixels 24 to 56 across, the same down.
  for (int y = 20; y < 60; ++y)
    for (int x = 20; x < 60; ++x) {
      const bool inside = x >= 24 && x <= 56 && y >= 24 && y <= 56;
      ASSERT_EQ(Pixel(x, y), inside ? 0x00FF00u : kBackground) << x << "," << y;
    }
}

// The lights' model: the lit colour at a vertex of the quad (the four are lit alike: every case
// is symmetric about the quad's centre, so the quad is one colour).
struct LightCase {
  const char* name;
  D3DLIGHT9 light;
  bool specular;
  DWORD diffuse_source;  // D3DMCS_
  uint32_t vertex_diffuse;
};

Rgb LightModel(const LightCase& c, const D3DMATERIAL9& m, const Rgb& global_ambient) {
  // The corner (8, 8, 10) of the view; the normal faces the viewer.
  const double p[3] = {8, 8, 10}, n[3] = {0, 0, -1};
  const D3DLIGHT9& l = c.light;
  double to_light[3], attenuation = 1.0;
  if (l.type == D3DLIGHT_DIRECTIONAL) {
    const double len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
    to_light[0] = -l.direction.x / len, to_light[1] = -l.direction.y / len, to_light[2] = -l.direction.z / len;
  } else {
    const double d[3] = {l.position.x - p[0], l.position.y - p[1], l.position.z - p[2]};
    const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) to_light[i] = d[i] / dist;
    attenuation = dist <= l.range ? 1.0 / (l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist) : 0.0;
    if (l.type == D3DLIGHT_SPOT) {
      const double len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
      const double rho = -(l.direction.x * to_light[0] + l.direction.y * to_light[1] + l.direction.z * to_light[2]) / len;
      const double inner = std::cos(l.theta / 2.0), outer = std::cos(l.phi / 2.0);
      attenuation *= rho > inner ? 1.0 : rho <= outer ? 0.0 : std::pow((rho - outer) / (inner - outer), l.falloff);
    }
  }
  const double ndl = n[0] * to_light[0] + n[1] * to_light[1] + n[2] * to_light[2];
  const Rgb vertex{(c.vertex_diffuse >> 16 & 0xFF) / 255.0, (c.vertex_diffuse >> 8 & 0xFF) / 255.0,
                   (c.vertex_diffuse & 0xFF) / 255.0};
  const Rgb cd = c.diffuse_source == D3DMCS_COLOR1 ? vertex : Rgb{m.diffuse.r, m.diffuse.g, m.diffuse.b};
  const Rgb ca{m.ambient.r, m.ambient.g, m.ambient.b}, ce{m.emissive.r, m.emissive.g, m.emissive.b};
  Rgb out{ca.r * (global_ambient.r + l.ambient.r * attenuation) + ce.r,
          ca.g * (global_ambient.g + l.ambient.g * attenuation) + ce.g,
          ca.b * (global_ambient.b + l.ambient.b * attenuation) + ce.b};
  if (ndl > 0.0) {
    out.r += cd.r * l.diffuse.r * ndl * attenuation;
    out.g += cd.g * l.diffuse.g * ndl * attenuation;
    out.b += cd.b * l.diffuse.b * ndl * attenuation;
  }
  out = {std::min(out.r, 1.0), std::min(out.g, 1.0), std::min(out.b, 1.0)};
  if (c.specular && ndl > 0.0) {
    // The viewer at the origin: the halfway vector between the light and the eye.
    const double dist = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    double h[3] = {to_light[0] - p[0] / dist, to_light[1] - p[1] / dist, to_light[2] - p[2] / dist};
    const double hl = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double ndh = (n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / hl;
    const double s = std::pow(std::max(ndh, 0.0), m.power) * attenuation;
    out.r = std::min(out.r + m.specular.r * l.specular.r * s, 1.0);
    out.g = std::min(out.g + m.specular.g * l.specular.g * s, 1.0);
    out.b = std::min(out.b + m.specular.b * l.specular.b * s, 1.0);
  }
  return out;
}

TEST_F(FixedFunctionTest, LightingFollowsTheLightsAndTheMaterial) {
  SetTransforms();
  const D3DMATERIAL9 material{{0.5f, 0.8f, 1.0f, 1.0f}, {0.2f, 0.3f, 0.4f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f},
                              {0.05f, 0.0f, 0.1f, 1.0f}, 4.0f};
  ASSERT_EQ(D3D9Api_SetMaterial(&material), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_AMBIENT, 0xFF408020u), S_OK);
  const Rgb global_model{64 / 255.0, 128 / 255.0, 32 / 255.0};
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_LIGHTING, 1), S_OK);
  const D3DCOLORVALUE white{1, 1, 1, 1}, warm{0.9f, 0.6f, 0.3f, 1}, dim{0.1f, 0.2f, 0.1f, 1};
  const LightCase cases[] = {
      {"directional, head on", {D3DLIGHT_DIRECTIONAL, warm, white, dim, {}, {0, 0, 1}, 0, 0, 0, 0, 0, 0, 0}, false,
       D3DMCS_MATERIAL, 0xFFFFFFFFu},
      {"directional, at a slant",
       {D3DLIGHT_DIRECTIONAL, warm, white, dim, {}, {0.8660254f, 0, 0.5f}, 0, 0, 0, 0, 0, 0, 0}, false, D3DMCS_MATERIAL,
       0xFFFFFFFFu},
      {"point at the eye, weakening with distance",
       {D3DLIGHT_POINT, white, white, dim, {0, 0, 0}, {}, 100, 0, 0.5f, 0.05f, 0.0f, 0, 0}, false, D3DMCS_MATERIAL,
       0xFFFFFFFFu},
      {"point out of range", {D3DLIGHT_POINT, white, white, dim, {0, 0, 0}, {}, 10, 0, 1, 0, 0, 0, 0}, false,
       D3DMCS_MATERIAL, 0xFFFFFFFFu},
      {"spot with the corners in its penumbra",
       {D3DLIGHT_SPOT, white, white, dim, {0, 0, 0}, {0, 0, 1}, 100, 2.0f, 1, 0, 0, 1.2f, 2.2f}, false,
       D3DMCS_MATERIAL, 0xFFFFFFFFu},
      {"spot with the corners outside", {D3DLIGHT_SPOT, white, white, dim, {0, 0, 0}, {0, 0, 1}, 100, 1, 1, 0, 0, 0.2f, 0.4f},
       false, D3DMCS_MATERIAL, 0xFFFFFFFFu},
      {"vertex colour as the diffuse", {D3DLIGHT_DIRECTIONAL, white, white, dim, {}, {0, 0, 1}, 0, 0, 0, 0, 0, 0, 0},
       false, D3DMCS_COLOR1, 0xFF3366CCu},
      {"specular highlight", {D3DLIGHT_POINT, warm, white, dim, {0, 0, 0}, {}, 100, 0, 1, 0, 0, 0, 0}, true,
       D3DMCS_MATERIAL, 0xFFFFFFFFu},
  };
  for (const LightCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_SetLight(0, &c.light), S_OK);
    ASSERT_EQ(D3D9Api_LightEnable(0, 1), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_SPECULARENABLE, c.specular ? 1 : 0), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuse_source), S_OK);
    ClearScreen();
    ASSERT_EQ(DrawLitQuad(c.vertex_diffuse), S_OK);
    const Rgb model = LightModel(c, material, global_model);
    for (const auto& p : {std::pair{16, 16}, std::pair{48, 48}, std::pair{31, 32}})
      EXPECT_TRUE(Near(Pixel(p.first, p.second), model)) << p.first << "," << p.second;
  }
  // Lighting off: the vertices' own colour.
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_LIGHTING, 0), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_SPECULARENABLE, 0), S_OK);
  ClearScreen();
  ASSERT_EQ(DrawLitQuad(0xFF123456u), S_OK);
  EXPECT_EQ(Pixel(31, 32), 0x123456u);
}

// Fog mixes the colour with the fog colour by a factor: from the distance along the view
// (vertex fog of untransformed vertices), from the specular alpha (pre-transformed vertices), or
// from the depth of each pixel (table fog).
TEST_F(FixedFunctionTest, FogMixesInTheFogColourByItsFactor) {
  SetTransforms();
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGENABLE, 1), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGCOLOR, 0xFF20E040u), S_OK);
  const Rgb fog{0x20 / 255.0, 0xE0 / 255.0, 0x40 / 255.0};
  const uint32_t packed = 0xFFFF0080u;
  const Rgb drawn{1.0, 0.0, 0x80 / 255.0};
  const auto mixed = [&](double f) {
    return Rgb{drawn.r * f + fog.r * (1 - f), drawn.g * f + fog.g * (1 - f), drawn.b * f + fog.b * (1 - f)};
  };
  struct Case {
    const char* name;
    DWORD vertex_mode, table_mode;
    float start, end, density;
    bool screen;       // pre-transformed vertices
    uint32_t specular;  // their fog factor in its alpha
    float z;           // their depth
    double factor;
  };
  const Case cases[] = {
      {"linear by the distance along the view", D3DFOG_LINEAR, D3DFOG_NONE, 5, 15, 1, false, 0, 0, 0.5},
      {"exponential by the distance", D3DFOG_EXP, D3DFOG_NONE, 0, 1, 0.1f, false, 0, 0, std::exp(-1.0)},
      {"squared exponential by the distance", D3DFOG_EXP2, D3DFOG_NONE, 0, 1, 0.05f, false, 0, 0, std::exp(-0.25)},
      {"the specular alpha of pre-transformed vertices", D3DFOG_NONE, D3DFOG_NONE, 0, 1, 1, true, 0x40000000u, 0,
       64 / 255.0},
      {"linear by each pixel's depth", D3DFOG_NONE, D3DFOG_LINEAR, 0, 1, 1, true, 0xFF000000u, 0.25f, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGVERTEXMODE, c.vertex_mode), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGTABLEMODE, c.table_mode), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGSTART, FloatBits(c.start)), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGEND, FloatBits(c.end)), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGDENSITY, FloatBits(c.density)), S_OK);
    ClearScreen();
    if (c.screen) {
      ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, packed, c.specular, c.z), S_OK);
    } else {
      ASSERT_EQ(DrawLitQuad(packed), S_OK);
    }
    EXPECT_TRUE(Near(Pixel(20, 40), mixed(c.factor)));
    EXPECT_TRUE(Near(Pixel(40, 20), mixed(c.factor)));
  }
  // Without fog the colour is the vertices'.
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FOGENABLE, 0), S_OK);
  ClearScreen();
  ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, packed, 0), S_OK);
  EXPECT_EQ(Pixel(30, 30), Pack(drawn));
}

TEST_F(FixedFunctionTest, FillModesDrawFacesTheirEdgesOrTheirCorners) {
  // Corners on pixel centres: (10, 10), (30, 10), (10, 30), (30, 30).
  const ScreenVertex v[4] = {{10, 10, 0, 1, 0xFFFFFFFFu, 0, 0, 0}, {30, 10, 0, 1, 0xFFFFFFFFu, 0, 0, 0},
                             {10, 30, 0, 1, 0xFFFFFFFFu, 0, 0, 0}, {30, 30, 0, 1, 0xFFFFFFFFu, 0, 0, 0}};
  // What shows inside, on the upper edge's middle and on the upper left corner (the solid face's
  // edges run through pixel centres, which the rasteriser's rule decides: not asked).
  struct Case {
    const char* name;
    DWORD fill;
    bool inside;
    int edge, corner;  // -1: not asked
  };
  const Case cases[] = {{"solid", D3DFILL_SOLID, true, -1, -1},
                        {"wireframe", D3DFILL_WIREFRAME, false, 1, 1},
                        {"points", D3DFILL_POINT, false, 0, 1}};
  ASSERT_EQ(D3D9Api_SetFVF(kScreenFvf), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_FILLMODE, c.fill), S_OK);
    ClearScreen();
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), S_OK);
    EXPECT_EQ(Pixel(20, 24), c.inside ? 0xFFFFFFu : kBackground);
    if (c.edge >= 0) {
      EXPECT_EQ(Pixel(20, 10), c.edge != 0 ? 0xFFFFFFu : kBackground);
    }
    if (c.corner >= 0) {
      EXPECT_EQ(Pixel(10, 10), c.corner != 0 ? 0xFFFFFFu : kBackground);
    }
  }
}

// Flat shading gives each triangle the colours of its first vertex; Gouraud shading mixes them.
TEST_F(FixedFunctionTest, FlatShadingTakesTheFirstVertexOfEachTriangle) {
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, white = 0xFFFFFFFFu;
  // A strip of two triangles: (0, 1, 2) over the upper left, (1, 2, 3) over the lower right.
  const ScreenVertex v[4] = {{7.5f, 7.5f, 0, 1, red, 0, 0, 0}, {55.5f, 7.5f, 0, 1, green, 0, 0, 0},
                             {7.5f, 55.5f, 0, 1, blue, 0, 0, 0}, {55.5f, 55.5f, 0, 1, white, 0, 0, 0}};
  ASSERT_EQ(D3D9Api_SetFVF(kScreenFvf), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT), S_OK);
  ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), S_OK);
  for (const auto& p : {std::pair{10, 10}, std::pair{40, 12}, std::pair{12, 40}}) EXPECT_EQ(Pixel(p.first, p.second), 0xFF0000u);
  for (const auto& p : {std::pair{52, 52}, std::pair{50, 20}, std::pair{20, 50}}) EXPECT_EQ(Pixel(p.first, p.second), 0x00FF00u);
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD), S_OK);
  ClearScreen();
  ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), S_OK);
  // At (20, 20) of the first triangle: green and blue each weigh (20 - 7.5) / 48, red the rest.
  const double w = (20 - 7.5) / 48;
  EXPECT_TRUE(Near(Pixel(20, 20), {1 - 2 * w, w, w}));
}

// Stage 0 reads its coordinates through its texture transform: two-component coordinates are
// taken as (u, v, 1, 0), so the third row moves them.
TEST_F(FixedFunctionTest, TheTextureTransformMovesTheCoordinatesAStageReads) {
  MakeTexture([](int x, int y) { return static_cast<uint32_t>(x * 60) << 16 | static_cast<uint32_t>(y * 60) << 8; });
  D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  D3DMATRIX half = Identity();
  half.m[0][0] = 0.5f;   // u halved
  half.m[2][0] = 0.5f;   // then moved by half the texture
  half.m[1][1] = 0.25f;  // v quartered
  ASSERT_EQ(D3D9Api_SetTransform(D3DTS_TEXTURE0, &half), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), S_OK);
  // 32 x 32 pixels over coordinates 0 to 1: u' = u / 2 + 1/2 reads texels 2 and 3, v' = v / 4
  // texel 0 only.
  ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, 0xFFFFFFFFu), S_OK);
  for (int x = 16; x < 48; x += 3)
    for (int y = 16; y < 48; y += 5) {
      const int tx = x < 32 ? 2 : 3;
      ASSERT_EQ(Pixel(x, y), static_cast<uint32_t>(tx * 60) << 16) << x << "," << y;
    }
}

// Stage operations of three arguments and the temporary register, against their formulas.
TEST_F(FixedFunctionTest, StageOperationsAndTheTemporaryRegister) {
  MakeTexture([](int, int) { return 0x40C080u; });
  const Rgb t{0x40 / 255.0, 0xC0 / 255.0, 0x80 / 255.0}, d{0x80 / 255.0, 0x20 / 255.0, 0xF0 / 255.0},
      f{0x10 / 255.0, 0x90 / 255.0, 0x60 / 255.0};
  const double t_alpha = 1.0;
  ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_TEXTUREFACTOR, 0x60109060u), S_OK);
  const auto each = [](const Rgb& a, const Rgb& b, double (*op)(double, double)) {
    return Rgb{op(a.r, b.r), op(a.g, b.g), op(a.b, b.b)};
  };
  struct Case {
    const char* name;
    DWORD op, arg0;
    Rgb model;
  };
  const double dot = 4.0 * ((t.r - 0.5) * (d.r - 0.5) + (t.g - 0.5) * (d.g - 0.5) + (t.b - 0.5) * (d.b - 0.5));
  const Case cases[] = {
      {"add signed", D3DTOP_ADDSIGNED, D3DTA_CURRENT, each(t, d, [](double a, double b) { return a + b - 0.5; })},
      {"add signed twice", D3DTOP_ADDSIGNED2X, D3DTA_CURRENT,
       each(t, d, [](double a, double b) { return 2.0 * (a + b - 0.5); })},
      {"add smoothly", D3DTOP_ADDSMOOTH, D3DTA_CURRENT, each(t, d, [](double a, double b) { return a + b - a * b; })},
      {"modulate the alpha, add the colour", D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_CURRENT,
       {t.r + t_alpha * d.r, t.g + t_alpha * d.g, t.b + t_alpha * d.b}},
      {"dot product", D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, {dot, dot, dot}},
      {"multiply and add the factor", D3DTOP_MULTIPLYADD, D3DTA_TFACTOR,
       {f.r + t.r * d.r, f.g + t.g * d.g, f.b + t.b * d.b}},
      {"mix by the factor", D3DTOP_LERP, D3DTA_TFACTOR,
       {f.r * t.r + (1 - f.r) * d.r, f.g * t.g + (1 - f.g) * d.g, f.b * t.b + (1 - f.b) * d.b}},
      {"blend by the texture's premultiplied alpha", D3DTOP_BLENDTEXTUREALPHAPM, D3DTA_CURRENT,
       {t.r + d.r * (1 - t_alpha), t.g + d.g * (1 - t_alpha), t.b + d.b * (1 - t_alpha)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, c.op), S_OK);
    ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0), S_OK);
    ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), S_OK);
    ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE), S_OK);
    ClearScreen();
    ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, 0xFF8020F0u), S_OK);
    EXPECT_TRUE(Near(Pixel(30, 30), c.model));
  }
  // The texture kept in the temporary register by stage 0, the vertex colour taken by stage 1,
  // and the two multiplied by stage 2.
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_DIFFUSE), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TEMP), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(2, D3DTSS_COLORARG2, D3DTA_CURRENT), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_CURRENT), S_OK);
  ClearScreen();
  ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, 0xFF8020F0u), S_OK);
  EXPECT_TRUE(Near(Pixel(30, 30), {t.r * d.r, t.g * d.g, t.b * d.b}));
}

// A pixel shader writes every render target bound; a clear clears them all; the texture stages
// write the first alone.
TEST_F(FixedFunctionTest, FurtherRenderTargetsAreWrittenByPixelShadersAndCleared) {
  D3DCAPS9 caps{};
  ASSERT_EQ(D3D9Api_GetDeviceCapsOfDevice(&caps), S_OK);
  ASSERT_GE(caps.num_simultaneous_rts, 2u);
  IDirect3DSurface9 *first = nullptr, *second = nullptr;
  ASSERT_EQ(D3D9Api_CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, 0, &first, nullptr), S_OK);
  ASSERT_EQ(D3D9Api_CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, 0, 0, 0, &second, nullptr), S_OK);
  EXPECT_EQ(D3D9Api_SetRenderTarget(caps.num_simultaneous_rts, second), D3DERR_INVALIDCALL);
  ASSERT_EQ(D3D9Api_SetRenderTarget(0, first), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderTarget(1, second), S_OK);
  ASSERT_EQ(D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), S_OK);
  EXPECT_EQ(ReadSurfaceColours(first), std::vector<uint32_t>(256, 0x102030u));
  EXPECT_EQ(ReadSurfaceColours(second), std::vector<uint32_t>(256, 0x102030u));
  const std::string code =
      "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nin vec2 v_uv;\nin vec4 v_specular;\nin vec2 v_uv1;\n"
      "layout(location = 0) out vec4 colour;\nlayout(location = 1) out vec4 second;\n"
      "void main() {\n  colour = v_diffuse;\n  second = vec4(0.0, 1.0, 0.25, 1.0);\n}\n";
  IDirect3DPixelShader9* shader = nullptr;
  ASSERT_EQ(D3D9Api_CreatePixelShader(code.data(), static_cast<uint32_t>(code.size()), &shader), S_OK);
  ASSERT_EQ(D3D9Api_SetPixelShader(shader), S_OK);
  ASSERT_EQ(DrawScreenQuad(0, 0, 8, 16, 0xFFC08040u), S_OK);
  ASSERT_EQ(D3D9Api_SetPixelShader(nullptr), S_OK);
  ASSERT_EQ(DrawScreenQuad(8, 0, 16, 16, 0xFF405060u), S_OK);
  const std::vector<uint32_t> a = ReadSurfaceColours(first), b = ReadSurfaceColours(second);
  ASSERT_EQ(a.size(), 256u);
  ASSERT_EQ(b.size(), 256u);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const size_t at = static_cast<size_t>(y) * 16 + x;
      EXPECT_EQ(a[at], x < 8 ? 0xC08040u : 0x405060u) << x << "," << y;
      EXPECT_EQ(b[at], x < 8 ? 0x00FF40u : 0x102030u) << x << "," << y;
    }
  ASSERT_EQ(D3D9Api_SetRenderTarget(1, nullptr), S_OK);
  ASSERT_EQ(D3D9Api_SetRenderTarget(0, D3D9ScreenSurface()), S_OK);
  shader->Release();
  first->Release();
  second->Release();
}

// A vertex shader reads the texture of its first sampler (D3DVERTEXTEXTURESAMPLER0).
TEST_F(FixedFunctionTest, AVertexShaderReadsItsOwnSamplers) {
  IDirect3DTexture9* texture = MakeTexture([](int x, int y) { return x == 2 && y == 1 ? 0x3399CCu : 0x000000u; });
  ASSERT_EQ(D3D9Api_SetTexture(0, nullptr), S_OK);
  ASSERT_EQ(D3D9Api_SetTexture(D3DVERTEXTEXTURESAMPLER0, texture), S_OK);
  ASSERT_EQ(D3D9Api_SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MAGFILTER, D3DTEXF_POINT), S_OK);
  ASSERT_EQ(D3D9Api_SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_POINT), S_OK);
  const std::string code =
      "//!stage vertex\n#version 330 core\nlayout(location = 0) in vec4 position;\n"
      "uniform vec2 target_size;\nuniform sampler2D vertex_texture0;\n"
      "out vec4 v_diffuse;\nout vec2 v_uv;\nout vec4 v_specular;\nout vec2 v_uv1;\n"
      "void main() {\n  vec2 p = (position.xy + 0.5) / target_size * 2.0 - 1.0;\n"
      "  gl_Position = vec4(p, 0.0, 1.0);\n  v_diffuse = textureLod(vertex_texture0, vec2(0.625, 0.375), 0.0);\n"
      "  v_uv = vec2(0.0);\n  v_specular = vec4(0.0);\n  v_uv1 = vec2(0.0);\n}\n";
  IDirect3DVertexShader9* shader = nullptr;
  ASSERT_EQ(D3D9Api_CreateVertexShader(code.data(), static_cast<uint32_t>(code.size()), &shader), S_OK);
  ASSERT_EQ(D3D9Api_SetVertexShader(shader), S_OK);
  ASSERT_EQ(DrawScreenQuad(16, 16, 48, 48, 0xFFFFFFFFu), S_OK);
  EXPECT_EQ(Pixel(30, 30), 0x3399CCu);
  ASSERT_EQ(D3D9Api_SetVertexShader(nullptr), S_OK);
  ASSERT_EQ(D3D9Api_SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr), S_OK);
  shader->Release();
}

// What this device does not carry out is refused with the interface's error, and its
// capabilities do not claim it.
TEST_F(FixedFunctionTest, SettingsItDoesNotCarryOutAreRefused) {
  D3DCAPS9 caps{};
  ASSERT_EQ(D3D9Api_GetDeviceCapsOfDevice(&caps), S_OK);
  EXPECT_EQ(caps.vertex_processing_caps & D3DVTXPCAPS_TEXGEN, 0u);
  EXPECT_EQ(caps.max_active_lights, 8u);
  struct Case {
    const char* name;
    HRESULT (*call)();
  };
  const Case cases[] = {
      {"dithering", [] { return D3D9Api_SetRenderState(26, 1); }},
      {"a fill mode of none of the three", [] { return D3D9Api_SetRenderState(D3DRS_FILLMODE, 4); }},
      {"a render state it has none of", [] { return D3D9Api_SetRenderState(100, 0); }},
      {"generated texture coordinates", [] { return D3D9Api_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0x10000u); }},
      {"bump mapping", [] { return D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, 22); }},
      {"the stage constant", [] { return D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, 6); }},
      {"a ninth stage", [] { return D3D9Api_SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE); }},
      {"sRGB reads", [] { return D3D9Api_SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 1); }},
      {"a sampler of neither shader", [] { return D3D9Api_SetSamplerState(300, D3DSAMP_MAGFILTER, D3DTEXF_POINT); }},
      {"a second world matrix", [] {
         const D3DMATRIX m = Identity();
         return D3D9Api_SetTransform(257, &m);
       }},
      {"a light at a place that never weakens", [] {
         D3DLIGHT9 light{};
         light.type = D3DLIGHT_POINT;
         light.range = 10;
         return D3D9Api_SetLight(0, &light);
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), D3DERR_INVALIDCALL) << c.name;
  // No more lights on at once than a draw takes.
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(D3D9Api_LightEnable(10 + i, 1), S_OK) << i;
  EXPECT_EQ(D3D9Api_LightEnable(30, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3D9Api_LightEnable(12, 1), S_OK);  // one already on
  ASSERT_EQ(D3D9Api_LightEnable(12, 0), S_OK);
  EXPECT_EQ(D3D9Api_LightEnable(30, 1), S_OK);
  for (uint32_t i = 0; i < 8; ++i) D3D9Api_LightEnable(10 + i, 0);
  D3D9Api_LightEnable(30, 0);
}

}  // namespace
}  // namespace d3d9_test
