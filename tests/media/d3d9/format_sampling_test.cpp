// What drawing reads from a texture of each format the older device makes: every channel the
// format holds where the interface puts it (a luminance in red, green and blue alike), and 1
// for each channel it lacks (the green and blue of one- and two-channel formats, the alpha of a
// format without alpha, whatever its unused bits hold). A one- or two-channel drawable graph
// filled grey therefore draws grey. The format queries answer only for what the device makes.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

using FormatSamplingTest = StartedDeviceTest;

// A half float's bits for the few values the cases use (exact in both widths).
uint16_t Half(float v) {
  if (v == 0.25f) return 0x3400;
  if (v == 0.5f) return 0x3800;
  if (v == 0.75f) return 0x3A00;
  if (v == 0.125f) return 0x3000;
  return 0x3C00;  // 1.0
}

void Put(std::vector<uint8_t>& bytes, const void* value, size_t size) {
  const auto* p = static_cast<const uint8_t*>(value);
  bytes.insert(bytes.end(), p, p + size);
}

// One texel of a format as memory holds it, and the red, green, blue and alpha the interface
// samples from it, each 0-1 (-1: the channel is the format's luminance, the red value).
struct SampleCase {
  const char* name;
  D3DFORMAT format;
  std::vector<uint8_t> texel;
  double red, green, blue, alpha;
};

std::vector<SampleCase> Cases() {
  std::vector<SampleCase> cases;
  auto add = [&cases](const char* name, D3DFORMAT format, std::vector<uint8_t> texel, double r, double g, double b,
                      double a) { cases.push_back({name, format, std::move(texel), r, g, b, a}); };
  add("A8R8G8B8", D3DFMT_A8R8G8B8, {0x30, 0x60, 0x90, 0xC0}, 0x90 / 255.0, 0x60 / 255.0, 0x30 / 255.0, 0xC0 / 255.0);
  add("X8R8G8B8", D3DFMT_X8R8G8B8, {0x30, 0x60, 0x90, 0x12}, 0x90 / 255.0, 0x60 / 255.0, 0x30 / 255.0, 1.0);
  {
    const uint16_t v = 20 << 11 | 40 << 5 | 10;
    std::vector<uint8_t> t;
    Put(t, &v, 2);
    add("R5G6B5", D3DFMT_R5G6B5, t, 20 / 31.0, 40 / 63.0, 10 / 31.0, 1.0);
  }
  {
    const uint16_t v = 10 << 10 | 20 << 5 | 30;  // unused top bit 0
    std::vector<uint8_t> t;
    Put(t, &v, 2);
    add("X1R5G5B5", D3DFMT_X1R5G5B5, t, 10 / 31.0, 20 / 31.0, 30 / 31.0, 1.0);
    add("A1R5G5B5", D3DFMT_A1R5G5B5, t, 10 / 31.0, 20 / 31.0, 30 / 31.0, 0.0);
  }
  {
    const uint16_t v = 3 << 12 | 12 << 8 | 6 << 4 | 9;
    std::vector<uint8_t> t;
    Put(t, &v, 2);
    add("A4R4G4B4", D3DFMT_A4R4G4B4, t, 12 / 15.0, 6 / 15.0, 9 / 15.0, 3 / 15.0);
  }
  add("L8", D3DFMT_L8, {0x50}, 0x50 / 255.0, -1, -1, 1.0);
  add("A8L8", D3DFMT_A8L8, {0x50, 0xA0}, 0x50 / 255.0, -1, -1, 0xA0 / 255.0);
  {
    const uint16_t v = 0x5A5A;
    std::vector<uint8_t> t;
    Put(t, &v, 2);
    add("L16", D3DFMT_L16, t, 0x5A5A / 65535.0, -1, -1, 1.0);
  }
  {
    const uint16_t v[2] = {0x4000, 0xC000};
    std::vector<uint8_t> t;
    Put(t, v, 4);
    add("G16R16", D3DFMT_G16R16, t, 0x4000 / 65535.0, 0xC000 / 65535.0, 1.0, 1.0);
  }
  {
    const uint16_t v[4] = {0x4000, 0x8000, 0xC000, 0x2000};
    std::vector<uint8_t> t;
    Put(t, v, 8);
    add("A16B16G16R16", D3DFMT_A16B16G16R16, t, 0x4000 / 65535.0, 0x8000 / 65535.0, 0xC000 / 65535.0,
        0x2000 / 65535.0);
  }
  {
    const uint16_t v = Half(0.25f);
    std::vector<uint8_t> t;
    Put(t, &v, 2);
    add("R16F", D3DFMT_R16F, t, 0.25, 1.0, 1.0, 1.0);
  }
  {
    const uint16_t v[2] = {Half(0.25f), Half(0.75f)};
    std::vector<uint8_t> t;
    Put(t, v, 4);
    add("G16R16F", D3DFMT_G16R16F, t, 0.25, 0.75, 1.0, 1.0);
  }
  {
    const uint16_t v[4] = {Half(0.25f), Half(0.5f), Half(0.75f), Half(0.125f)};
    std::vector<uint8_t> t;
    Put(t, v, 8);
    add("A16B16G16R16F", D3DFMT_A16B16G16R16F, t, 0.25, 0.5, 0.75, 0.125);
  }
  {
    const float v = 0.25f;
    std::vector<uint8_t> t;
    Put(t, &v, 4);
    add("R32F", D3DFMT_R32F, t, 0.25, 1.0, 1.0, 1.0);
  }
  {
    const float v[2] = {0.25f, 0.75f};
    std::vector<uint8_t> t;
    Put(t, v, 8);
    add("G32R32F", D3DFMT_G32R32F, t, 0.25, 0.75, 1.0, 1.0);
  }
  {
    const float v[4] = {0.25f, 0.5f, 0.75f, 0.125f};
    std::vector<uint8_t> t;
    Put(t, v, 16);
    add("A32B32G32R32F", D3DFMT_A32B32G32R32F, t, 0.25, 0.5, 0.75, 0.125);
  }
  return cases;
}

// A value 0-1 as the screen's 8-bit channel holds it.
int Byte(double v) { return static_cast<int>(std::lround(v * 255.0)); }

// Draws stage 0's texture (or its alpha in every channel) over the screen's top-left 4 x 4
// pixels and reads pixel (1, 1) back, 0xRRGGBB.
uint32_t DrawnTexel(IDirect3DTexture9* texture, bool alpha) {
  EXPECT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
  EXPECT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | (alpha ? D3DTA_ALPHAREPLICATE : 0)),
            S_OK);
  EXPECT_EQ(D3D9Api_SetTexture(0, texture), S_OK);
  EXPECT_EQ(D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  const ScreenTexturedVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0},
                                     {3.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                                     {-0.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 0, 1},
                                     {3.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 1, 1}};
  EXPECT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof v[0]), S_OK);
  const std::vector<uint32_t> screen = ReadSurfaceColours(D3D9ScreenSurface());
  EXPECT_EQ(D3D9Api_SetTexture(0, nullptr), S_OK);
  return screen.size() == 64u * 48u ? screen[64 + 1] : 0xDEADBEEFu;
}

// Each format's texel, drawn by the stages, within one step of the interface's value in every
// channel (the screen holds 8 bits a channel; the cases' values lie at most half a step from a
// whole step).
TEST_F(FormatSamplingTest, EveryFormatIsSampledWithTheInterfacesChannels) {
  DrawOnScreen(64, 48, kScreenTexturedFvf);
  for (const auto& state : {std::pair<DWORD, DWORD>{D3DRS_LIGHTING, 0}, {D3DRS_ALPHABLENDENABLE, 0},
                            {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ZENABLE, 0}, {D3DRS_FOGENABLE, 0}})
    ASSERT_EQ(D3D9Api_SetRenderState(state.first, state.second), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), S_OK);
  for (const DWORD state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
    ASSERT_EQ(D3D9Api_SetSamplerState(0, state, D3DTEXF_POINT), S_OK);
  ASSERT_EQ(D3D9Api_SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE), S_OK);
  for (const SampleCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, c.format), S_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D9Api_CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(D3D9Api_GetSurfaceLevel(texture, 0, &level), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(level, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * c.texel.size(), c.texel.data(),
                    c.texel.size());
    ASSERT_EQ(D3D9Api_SurfaceUnlockRect(level), S_OK);
    D3D9ReleaseAndClear(level);
    const uint32_t colour = DrawnTexel(texture, false);
    const uint32_t alpha = DrawnTexel(texture, true);
    const double green = c.green < 0 ? c.red : c.green, blue = c.blue < 0 ? c.red : c.blue;
    const int expected[4] = {Byte(c.red), Byte(green), Byte(blue), Byte(c.alpha)};
    const int drawn[4] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                          static_cast<int>(colour & 0xFF), static_cast<int>(alpha >> 16 & 0xFF)};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(drawn[k], expected[k], 1) << "channel " << "RGBA"[k] << std::hex << ", drawn " << colour << " / "
                                            << alpha;
    D3D9ReleaseAndClear(texture);
  }
}

// Drawable graphs of one and two integer channels filled with grey 128 draw as their formats
// are sampled: the luminance formats (one and two 8-bit channels, one 16-bit) grey in all three
// colour channels, as the software renderer draws them; two 16-bit channels red and green with
// blue 1.
TEST_F(FormatSamplingTest, OneAndTwoChannelDrawableGraphsFilledGreyDrawTheirSampledColour) {
  struct Case {
    int channels, bits;
    D3DFORMAT format;
    uint32_t drawn;
  };
  const Case cases[] = {{1, 8, D3DFMT_L8, 0x808080u},
                        {2, 8, D3DFMT_A8L8, 0x808080u},
                        {1, 16, D3DFMT_L16, 0x808080u},
                        {2, 16, D3DFMT_G16R16, 0x8080FFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bits << " bits");
    GraphCreateSettings settings;
    ASSERT_EQ(InitGraphCreateSettingsForFilter(&settings, 32, 1), 0);
    settings.channel_count = settings.drawable_channel_count = c.channels;
    settings.channel_bits = c.bits;
    const int graph = MakeGraphFromSettings(&settings, 6, 5, 0, 0, 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(GetD3D9BackendState().format_table[GetGraphData(graph)->image->texture_format], c.format);
    ASSERT_EQ(FillGraph(graph, 128, 128, 128, 255), 0);
    ASSERT_EQ(ClearDrawScreen(), 0);
    ASSERT_EQ(DrawGraphAt(3, 2, graph, 0), 0);
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(5, 4)) & 0xFFFFFFu, c.drawn);
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(8, 6)) & 0xFFFFFFu, c.drawn);
    EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(9, 7)) & 0xFFFFFFu, 0u);
    DeleteHandle(graph);
  }
}

// The queries: each usage and resource a format can be made with and asked of says so; sRGB
// reads and writes, device-made level chains and volume textures of formats the device cannot
// hold as volumes are refused, as the creation refuses them.
TEST_F(FormatSamplingTest, TheFormatQueriesAnswerOnlyForWhatTheDeviceMakes) {
  const D3DFORMAT screen = D3DFMT_X8R8G8B8;
  struct Query {
    DWORD usage;
    D3DRESOURCETYPE resource;
    D3DFORMAT format;
    bool usable;
  };
  const Query queries[] = {
      {0, D3DRTYPE_TEXTURE, D3DFMT_L8, true},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8L8, true},
      {D3DUSAGE_QUERY_FILTER, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, true},
      {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
      {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
      {D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
      {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, false},
      {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, true},
      {0, D3DRTYPE_TEXTURE, D3DFMT_D16, false},
      {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_X8R8G8B8, true},
      {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_R5G6B5, false},
      {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8L8, false},
      {D3DUSAGE_RENDERTARGET, D3DRTYPE_VOLUMETEXTURE, D3DFMT_X8R8G8B8, false},
      {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, false},
      {0, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8, true},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(testing::Message() << "usage " << std::hex << q.usage << ", resource " << q.resource << ", format "
                                    << std::dec << q.format);
    const HRESULT answer = D3D9Api_CheckDeviceFormat(0, D3DDEVTYPE_HAL, screen, q.usage, q.resource, q.format);
    EXPECT_EQ(answer == S_OK, q.usable);
    if (q.resource == D3DRTYPE_VOLUMETEXTURE) {
      IDirect3DVolumeTexture9* volume = nullptr;
      const HRESULT made =
          D3D9Api_CreateVolumeTexture(4, 4, 4, 1, q.usage, q.format, D3DPOOL_DEFAULT, &volume, nullptr);
      EXPECT_EQ(made == S_OK, q.usable);
      D3D9ReleaseAndClear(volume);
    }
  }
}

}  // namespace
}  // namespace d3d9_test
