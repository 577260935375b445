// The Direct3D 11 draw path on the recording device: the blend-table row, pixel shader and
// alpha test each blend situation chooses; the soft border's factors; the vertex batch's
// edges; the general-purpose buffers; the constant buffers' size rule and uploads; the
// colour element of the layouts; the shader packs' slots; and the draw preparation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <atomic>

#include "media/core/async_load.h"
#include "media/core/memory.h"
#include "media/core/system_services.h"
#include "media/core/thread.h"
#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_draw_more.h"
#include "media/d3d11/d3d11_lights.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_transforms.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/model/model_layer.h"
#include "media/model/model_records.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d11;
using testsupport::InstallRecordingDevice;
using testsupport::Recording;

// A vertex of a caller's vertex list: transformed (x, y, z, 1/w), its colour and one coordinate set.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

struct TextureAndView {
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
};

class DrawPathTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    InstallRecordingDevice();
    OpenWindow(640, 480);
    ASSERT_EQ(Start(640, 480), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    const size_t from = Mark();
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
    setup_draws_ = Draws(from).size();
  }
  void TearDown() override {
    for (TextureAndView& t : textures_) {
      D3D11Api_ReleaseShaderResourceView(t.view);
      D3D11Api_ReleaseTexture2D(t.texture);
    }
    DeviceTest::TearDown();
  }
  TextureAndView MakeTexture() {
    D3D11_TEXTURE2D_DESC desc{};
    desc.width = desc.height = 8;
    desc.mip_levels = desc.array_size = 1;
    desc.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.sample_desc.count = 1;
    desc.bind_flags = D3D11_BIND_SHADER_RESOURCE;
    TextureAndView t;
    EXPECT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &t.texture), S_OK);
    EXPECT_EQ(D3D11Api_CreateShaderResourceView(t.texture, nullptr, &t.view), S_OK);
    textures_.push_back(t);
    return t;
  }
  size_t Mark() const { return Recording().calls.size(); }
  std::vector<std::string> Draws(size_t from) const { return Recording().CallsSince(from, "Draw"); }
  std::vector<TextureAndView> textures_;
  size_t setup_draws_ = 0;
};

// Appends `count` vertices of a 2D primitive (contents do not matter here).
bool Append(int topology, int count) { return Graphics_D3D11_BatchAppend(topology, count) != nullptr; }

TEST_F(DrawPathTest, EachBlendSituationChoosesItsRowShaderAlphaTestAndFormat) {
  const TextureAndView draw = MakeTexture(), blend = MakeTexture();
  const D3D11BaseShaders& shaders = GetD3D11BaseShaders();
  const int no_values[6] = {0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    int mode, texture, blend, kind, v0, v1, test_use, channel_use, front_mode, front_ref, color, target_flag, depth;
    int row, table, shader, test_mode, test_ref, format;
  };
  // table: -1 no texture, 0 textured, 1-3 blend-image kinds 0-2; test mode 5 with reference -1
  // is "no alpha test".
  const Case cases[] = {
      {"untextured mode 0", 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 5, -1, 0},
      {"textured, alpha channel", 0, 1, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1},
      {"mode 3 is row 16", 3, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 16, -1, 0, 5, -1, 0},
      {"textured, plain, depth off", 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 2, 5, -1, 1},
      {"textured, plain, depth on", 0, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0, 5, -1, 1},
      {"colour key", 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 0, 5, 16, 1},
      {"drawable target", 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 14, -1, 0, 5, -1, 0},
      {"front-end test, colour off", 17, 1, 0, 0, 0, 0, 0, 0, 7, 100, 1, 0, 1, 17, 0, 8 * 4 + 4 + 1, 7, 100, 1},
      {"front-end test untextured", 1, 0, 0, 0, 0, 0, 0, 0, 2, 50, 0, 0, 0, 1, -1, 1, 2, 50, 0},
      {"cross-fade", 1, 1, 1, 0, 128, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1, 2, 5, 0, 2},
      {"border, range 1", 0, 1, 1, 1, 128, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 3, 7, 128, 2},
      {"border 0 with alpha", 0, 1, 1, 1, 0, 0, 0, 1, -1, 0, 0, 0, 0, 0, 2, 1, 7, 1, 2},
      {"border, range 200", 0, 1, 1, 1, 128, 200, 0, 0, -1, 0, 0, 0, 0, 1, 2, 2, 5, -1, 2},
      {"mask kind", 10, 1, 1, 2, 0, 0, 0, 0, -1, 0, 0, 0, 0, 10, 3, 16 + 2, 5, 0, 2},
      // Row 4 blends but its flag is 0: no alpha test (row 1, flag 1, tests above 0).
      {"multiply row, flag 0", 4, 1, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 1, 4, 0, 0, 5, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetD3D11BlendSettings().draw_target_flag = c.target_flag;
    Graphics_D3D11_StateCache_SetZEnable(c.depth);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetDrawBlendMode(c.mode, 255, no_values, c.test_use, c.channel_use), 0);
    Graphics_D3D11_SetDrawTexture(c.texture ? draw.texture : nullptr, c.texture ? draw.view : nullptr);
    Graphics_D3D11_SetBlendTexture(c.blend ? blend.texture : nullptr, c.blend ? blend.view : nullptr, 8, 8);
    const int values[2] = {c.v0, c.v1};
    Graphics_D3D11_SetBlendImageSettings(c.kind, values);
    Graphics_D3D11_SetAlphaTestSettings(c.front_mode, c.front_ref);
    Graphics_D3D11_SetTextureColorSwitch(c.color);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
    const D3D11BlendSettings& b = GetD3D11BlendSettings();
    const D3D11StateCache& cache = GetD3D11StateCache();
    EXPECT_EQ(b.applied_row, c.row);
    EXPECT_EQ(cache.blend_number, c.row);
    ID3D11PixelShader* expected = c.table < 0 ? shaders.no_texture[c.shader] : shaders.textured[c.table][c.shader];
    EXPECT_EQ(b.applied_pixel_shader, expected);
    EXPECT_EQ(cache.pixel_shader, expected);
    EXPECT_EQ(cache.pixel_shader_owner, 1);
    EXPECT_EQ(cache.alpha_test_mode, c.test_mode);
    EXPECT_EQ(cache.alpha_test_ref, c.test_ref);
    EXPECT_EQ(b.applied_vertex_format, c.format);
    EXPECT_EQ(GetD3D11VertexBatch().texture_mode, c.format);
  }
}

TEST_F(DrawPathTest, BlendImageFactorsAndTheBorderThatDrawsNothing) {
  const TextureAndView draw = MakeTexture(), blend = MakeTexture();
  Graphics_D3D11_SetDrawTexture(draw.texture, draw.view);
  Graphics_D3D11_SetBlendTexture(blend.texture, blend.view, 8, 8);
  const struct {
    int kind, h, b;
    float factor[4];
    int skip;
  } cases[] = {
      {0, 128, 0, {1.0f, 1.0f, 1.0f, 128 / 255.0f}, 0},
      {1, 128, 1, {0.0f, 0.0f, 1.0f, 0.0f}, 0},
      // Each soft-border band, on both sides of its threshold, worked out by hand in whole steps.
      {1, 0, 10, {0.0f, 0.0f, 4.0f, 64 / 255.0f}, 0},
      {1, 51, 64, {0.0f, 0.0f, 4.0f, 0.0f}, 0},
      {1, 52, 64, {0.0f, 0.0f, 4.0f, -2 / 255.0f}, 0},
      {1, 255, 100, {0.0f, 0.0f, 2.0f, -1.0f}, 1},
      {1, 0, 65, {0.0f, 0.0f, 2.0f, 128 / 255.0f}, 0},
      {1, 128, 200, {0.0f, 0.0f, 1.0f, -1 / 255.0f}, 0},
      {1, 0, 129, {0.0f, 0.0f, 1.0f, 255 / 255.0f}, 0},
      {1, 255, 1, {0.0f, 0.0f, 1.0f, 0.0f}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.h) + " " + std::to_string(c.b));
    const int values[2] = {c.h, c.b};
    Graphics_D3D11_SetBlendImageSettings(c.kind, values);
    ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(GetD3D11StateCache().factor_color[i], c.factor[i]) << i;
    EXPECT_EQ(GetD3D11VertexBatch().skip, c.skip);
    // With the skip flag, quads appended and flushed reach no draw call.
    const size_t from = Mark();
    ASSERT_TRUE(Append(4, 6));
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
    EXPECT_EQ(Draws(from).size(), c.skip ? 0u : 1u);
  }
}

TEST_F(DrawPathTest, TheBatchFlushesWhenFullOnAnotherTopologyAndMapsWhenEmpty) {
  const TextureAndView draw = MakeTexture();
  Graphics_D3D11_SetDrawTexture(draw.texture, draw.view);
  ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
  ASSERT_EQ(GetD3D11VertexBatch().texture_mode, 1);
  // 2,334 vertices of VERTEX2D fit; six more reach the capacity of 2,340 and flush first.
  size_t from = Mark();
  for (int i = 0; i < 389; ++i) ASSERT_TRUE(Append(4, 6));
  EXPECT_TRUE(Draws(from).empty());
  EXPECT_EQ(GetD3D11VertexBatch().count, 2334);
  ASSERT_TRUE(Append(4, 6));
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 2334 0"});
  EXPECT_EQ(GetD3D11VertexBatch().count, 6);
  // A line after the quads flushes them.
  from = Mark();
  ASSERT_TRUE(Append(2, 2));
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 6 0"});
  from = Mark();
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 2 0"});
  EXPECT_EQ(Recording().CallsSince(from, "IASetPrimitiveTopology"), std::vector<std::string>{"IASetPrimitiveTopology 2"});
  // An empty flush draws nothing and maps an unmapped buffer (as after a re-creation).
  EXPECT_EQ(setup_draws_, 0u);
  D3D11Api_UnmapAsync(Graphics_D3D11_CommonVertexBuffer(), 0, 0);
  GetD3D11VertexBatch().mapped = nullptr;
  from = Mark();
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_TRUE(Draws(from).empty());
  EXPECT_EQ(Recording().CallsSince(from, "Map").size(), 1u);
  EXPECT_NE(GetD3D11VertexBatch().mapped, nullptr);
  EXPECT_EQ(GetD3D11VertexBatch().write, GetD3D11VertexBatch().mapped);
  // Kind -1 keeps the kind; 1 and 0 set it.
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(1, 0), 0);
  EXPECT_EQ(GetD3D11VertexBatch().kind, 1);
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(GetD3D11VertexBatch().kind, 1);
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
  EXPECT_EQ(GetD3D11VertexBatch().kind, 0);
  // More than a whole batch is refused rather than written past the buffer.
  EXPECT_FALSE(Append(4, 2340));
}

// The batch's vertex format comes from its kind and texture mode; a 3D batch with a blend
// texture draws as the untextured 2D format. Each format holds 65,536 bytes' worth of vertices.
TEST_F(DrawPathTest, EachKindAndTextureModeDrawsTheBatchWithItsFormatsStride) {
  const struct {
    const char* row;
    int kind, texture_mode, format, stride;
  } rows[] = {
      {"2D, no texture", 0, 0, VERTEX_NOTEX_2D, 20},   {"2D, texture", 0, 1, VERTEX2D, 28},
      {"2D, blend texture", 0, 2, VERTEX_BLENDTEX_2D, 40}, {"3D, no texture", 1, 0, VERTEX_NOTEX_3D, 16},
      {"3D, texture", 1, 1, VERTEX_3D, 24},            {"3D, blend texture", 1, 2, VERTEX_NOTEX_2D, 20},
  };
  D3D11VertexBatch& batch = GetD3D11VertexBatch();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(D3D11BatchVertexFormat(r.kind, r.texture_mode), r.format);
    EXPECT_EQ(kD3D11BatchCapacity[r.format], 65536 / r.stride);
    // Three vertices collected under this kind and mode are drawn with the format's stride.
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(r.kind, 0), 0);
    ASSERT_NE(batch.mapped, nullptr);
    batch.texture_mode = r.texture_mode;
    batch.topology = 4;
    batch.count = 3;
    batch.write = batch.mapped + 3 * r.stride;
    const size_t from = Mark();
    ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), 0);
    EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 3 0"});
    const std::vector<std::string> bound = Recording().CallsSince(from, "IASetVertexBuffers");
    ASSERT_FALSE(bound.empty());
    EXPECT_EQ(bound.back(), "IASetVertexBuffers 0 1 " + std::to_string(r.stride));
  }
  // The two formats outside the batch's table.
  EXPECT_EQ(kD3D11BatchCapacity[VERTEX3D], 65536 / 48);
  EXPECT_EQ(kD3D11BatchCapacity[VERTEX3DSHADER], 65536 / 88);
}

// The batch's buffer stays mapped for appending: its draw happens between an unmap and the
// flush's new map. A buffer found unmapped (as after a device re-creation) is mapped by the
// blend set-up, so that a quad appended without a flush is kept and drawn.
TEST_F(DrawPathTest, TheBatchDrawsUnmappedAndTheBlendSetUpMapsAnUnmappedBatch) {
  const TextureAndView draw = MakeTexture();
  Graphics_D3D11_SetDrawTexture(draw.texture, draw.view);
  ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
  ASSERT_TRUE(Append(4, 6));
  size_t from = Mark();
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  std::vector<std::string> calls;
  for (const std::string& call : Recording().CallsSince(from, ""))
    if (call == "Map" || call == "Unmap" || call.rfind("Draw", 0) == 0) calls.push_back(call);
  EXPECT_EQ(calls, (std::vector<std::string>{"Unmap", "Draw 6 0", "Map"}));
  // Unmapped with the batch already on quads of the 2D kind: the next quad needs no flush.
  D3D11VertexBatch& batch = GetD3D11VertexBatch();
  D3D11Api_UnmapAsync(Graphics_D3D11_CommonVertexBuffer(), 0, 0);
  batch.mapped = nullptr;
  batch.write = nullptr;
  ASSERT_EQ(batch.kind, 0);
  ASSERT_EQ(batch.topology, 4);
  ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
  ASSERT_NE(batch.mapped, nullptr);
  EXPECT_EQ(batch.write, batch.mapped);
  from = Mark();
  ASSERT_TRUE(Append(4, 6));
  EXPECT_TRUE(Draws(from).empty());
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 6 0"});
}

// A model draw put off until the next flush is made before an image's vertices are appended,
// so that the image lands over the model as the calls were made.
TEST_F(DrawPathTest, AnAppendLetsAPendingModelDrawRunFirst) {
  ModelHandleData unfilled{};
  MV1_SetPendingDraw(&unfilled);
  ASSERT_EQ(MV1_GetPendingDraw(), &unfilled);
  ASSERT_TRUE(Append(4, 6));
  EXPECT_EQ(MV1_GetPendingDraw(), nullptr);
  EXPECT_EQ(ModelPendingDrawFlag, 0);
  MV1_SetPendingDraw(nullptr);
}

// A geometry shader left bound by other drawing is unbound before the batch draws (the general
// buffer's draw leaves it); and while the library is asked to end, the collected vertices are
// thrown away without a draw.
TEST_F(DrawPathTest, TheBatchDrawsWithoutAGeometryShaderAndDropsItsVerticesOnAnEndRequest) {
  const TextureAndView draw = MakeTexture();
  Graphics_D3D11_SetDrawTexture(draw.texture, draw.view);
  ASSERT_EQ(Graphics_D3D11_ApplyBlendSettings(), 0);
  const uint8_t code[4] = {1, 2, 3, 4};
  ID3D11GeometryShader* geometry = nullptr;
  ASSERT_EQ(D3D11Api_CreateGeometryShader(code, sizeof code, &geometry), S_OK);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetGeometryShader(geometry), 0);
  std::vector<uint8_t> vertices(3 * 20);
  size_t from = Mark();
  ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(VERTEX_NOTEX_2D, 4, vertices.data(), 3, 1), 0);
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 3 0"});
  EXPECT_EQ(GetD3D11StateCache().geometry_shader, geometry);
  ASSERT_TRUE(Append(4, 6));
  from = Mark();
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(GetD3D11StateCache().geometry_shader, nullptr);
  const std::vector<std::string> calls = Recording().CallsSince(from, "");
  const auto unbound = std::find(calls.begin(), calls.end(), "GSSetShader");
  const auto drawn = std::find(calls.begin(), calls.end(), "Draw 6 0");
  ASSERT_NE(drawn, calls.end());
  EXPECT_LT(unbound, drawn);
  Graphics_D3D11_StateCache_ResetGeometryShader();
  D3D11Api_ReleaseGeometryShader(geometry);
  // The end request: nothing drawn, the batch empty and mapped for the next vertices.
  ASSERT_TRUE(Append(4, 6));
  SetEndRequest();
  from = Mark();
  const int result = Graphics_D3D11_FlushVertexBatch(-1, 0);
  ClearEndRequest();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Draws(from).empty());
  EXPECT_EQ(GetD3D11VertexBatch().count, 0);
  EXPECT_NE(GetD3D11VertexBatch().mapped, nullptr);
  EXPECT_EQ(GetD3D11VertexBatch().write, GetD3D11VertexBatch().mapped);
}

TEST_F(DrawPathTest, GeneralBuffersGrowOnceAndRefuseWhatTheDeviceCannotHold) {
  std::vector<uint8_t> vertices(16000);
  const uint16_t indices[3] = {0, 1, 2};
  // The image copies of the start share the vertex buffer: it starts again from none here.
  ASSERT_EQ(Graphics_D3D11_ReleaseGeneralVertexBuffer(), 0);
  ASSERT_EQ(Graphics_D3D11_ReleaseGeneralIndexBuffer(), 0);
  int creations = Recording().Count("CreateBuffer");
  // Ten vertices of VERTEX2D: 280 bytes, and 280 + 16,384 raised to a multiple of 16.
  ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX2D, 4, vertices.data(), 10, indices, 3, DXGI_FORMAT_R16_UINT, 1), 0);
  EXPECT_EQ(GetD3D11GeneralBuffers().vertex_size, 16672u);
  EXPECT_EQ(Recording().Count("CreateBuffer"), creations + 2);
  creations = Recording().Count("CreateBuffer");
  ASSERT_EQ(Graphics_D3D11_DrawFromCommonBuffer(VERTEX_NOTEX_2D, 4, vertices.data(), 800, 1), 0);  // 16,000 bytes
  EXPECT_EQ(Recording().Count("CreateBuffer"), creations);
  EXPECT_EQ(GetD3D11GeneralBuffers().vertex_size, 16672u);
  // The growth is computed in 64 bits: sizes whose 32-bit sum would wrap are refused.
  const struct {
    int64_t needed;
    int64_t grown;
  } growth[] = {{0, 16384}, {1, 16400}, {280, 16672}, {4294967295LL, 4294983680LL}, {8589934592LL, 8589950976LL}};
  for (const auto& g : growth) EXPECT_EQ(D3D11GeneralBufferGrowth(g.needed), g.grown) << g.needed;
  log_folder::LogFolder log;
  EXPECT_EQ(Graphics_D3D11_SetupGeneralVertexBuffer(4294967200LL), -1);
  EXPECT_EQ(GetD3D11GeneralBuffers().vertex, nullptr);
  EXPECT_NE(log.Read().find("汎用描画用の頂点バッファの作成に失敗しました"), std::string::npos);
  // An index format the device does not read is refused.
  EXPECT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX2D, 4, vertices.data(), 3, indices, 3, DXGI_FORMAT_R32G32_FLOAT, 1), -1);
}

// A general-purpose buffer the device cannot make fails the indexed draw, which draws nothing,
// and the log line gives the buffer and the size the draw asked for (vertex count x the
// format's stride, index count x 2 or 4 bytes by the index format), not the grown size; the
// buffer is then absent, and the same draw afterwards makes it and draws.
TEST_F(DrawPathTest, AnIndexedDrawWhoseBufferCannotBeMadeLogsTheSizeItAskedFor) {
  constexpr int kVertex2DStride = 28;
  const struct {
    const char* name;
    bool vertex_fails;
    int index_format, index_bytes;
    const char* text;
  } cases[] = {
      {"vertex buffer", true, DXGI_FORMAT_R16_UINT, 2, "汎用描画用の頂点バッファの作成に失敗しました( サイズ "},
      {"16-bit index buffer", false, DXGI_FORMAT_R16_UINT, 2,
       "汎用描画用のインデックスバッファの作成に失敗しました( サイズ "},
      {"32-bit index buffer", false, DXGI_FORMAT_R32_UINT, 4,
       "汎用描画用のインデックスバッファの作成に失敗しました( サイズ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const D3D11GeneralBuffers& general = GetD3D11GeneralBuffers();
    // Counts whose bytes exceed the buffer that is to fail; an index buffer fails only once the
    // vertex buffer holds what the draw asks of it (the vertex buffer grows first).
    const int vertex_count = c.vertex_fails ? static_cast<int>(general.vertex_size) / kVertex2DStride + 7 : 3;
    const int index_count = c.vertex_fails ? 3 : static_cast<int>(general.index_size) / c.index_bytes + 5;
    std::vector<uint8_t> vertices(static_cast<size_t>(vertex_count) * kVertex2DStride);
    std::vector<uint8_t> indices(static_cast<size_t>(index_count) * c.index_bytes);
    if (!c.vertex_fails) {
      ASSERT_GE(general.vertex_size, static_cast<uint32_t>(vertices.size()));
    }
    const int64_t asked = c.vertex_fails ? static_cast<int64_t>(vertices.size()) : static_cast<int64_t>(indices.size());
    const std::string line = std::string(c.text) + std::to_string(asked) + " byte )\r\n";
    const size_t from = Mark();
    std::string text;
    {
      log_folder::LogFolder log;
      Recording().setup.fail_creation = Recording().creations + 1;
      EXPECT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX2D, 4, vertices.data(), vertex_count, indices.data(),
                                                        index_count, c.index_format, 1),
                -1);
      Recording().setup.fail_creation = 0;
      text = log.Read();
    }
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_TRUE(Recording().CallsSince(from, "DrawIndexed").empty());
    EXPECT_EQ(c.vertex_fails ? general.vertex : general.index, nullptr);
    EXPECT_EQ(c.vertex_fails ? general.vertex_size : general.index_size, 0u);
    // Made on the next draw: the size asked for and 16,384 more, raised to a multiple of 16.
    ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX2D, 4, vertices.data(), vertex_count, indices.data(),
                                                      index_count, c.index_format, 1),
              0);
    EXPECT_EQ(c.vertex_fails ? general.vertex_size : general.index_size,
              static_cast<uint32_t>((asked + 16384 + 15) / 16 * 16));
    EXPECT_EQ(Recording().CallsSince(from, "DrawIndexed").size(), 1u);
  }
}

TEST_F(DrawPathTest, ConstantBuffersTakeMultiplesOfSixteenFreeTheirSlotsOnReleaseAndUploadOnceForTwoDraws) {
  {
    log_folder::LogFolder log;
    EXPECT_EQ(Graphics_D3D11_CreateConstantBuffer(100, 0), nullptr);
    EXPECT_NE(log.Read().find("定数バッファのサイズは１６の倍数である必要があります"), std::string::npos);
  }
  const int live = GetD3D11ConstantBufferCount();
  D3D11ConstantBuffer* record = Graphics_D3D11_CreateConstantBuffer(96, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->size, 96);
  EXPECT_EQ(GetD3D11ConstantBufferCount(), live + 1);
  // Released while bound: the next bind of that slot reaches the device.
  D3D11ConstantBuffer* const records[1] = {record};
  ASSERT_EQ(Graphics_D3D11_SetPSConstantBufferRecords(5, 1, records), 0);
  EXPECT_EQ(Graphics_D3D11_SetPSConstantBufferRecords(13, 2, records), -1);
  ID3D11Buffer* const released[1] = {record->buffer};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVSConstantBuffers(5, 1, released), 0);
  Graphics_D3D11_ReleaseConstantBuffer(record);
  EXPECT_EQ(GetD3D11ConstantBufferCount(), live);
  EXPECT_EQ(GetD3D11StateCache().ps_constants[5], nullptr);
  // A buffer made later at the released one's address is bound to the device on either stage:
  // the cache no longer holds the old one in those slots.
  {
    const size_t bound = Mark();
    ASSERT_EQ(Graphics_D3D11_StateCache_SetVSConstantBuffers(5, 1, released), 0);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetPSConstantBuffers(5, 1, released), 0);
    EXPECT_EQ(Recording().CallsSince(bound, "VSSetConstantBuffers"), std::vector<std::string>{"VSSetConstantBuffers 5 1"});
    EXPECT_EQ(Recording().CallsSince(bound, "PSSetConstantBuffers"), std::vector<std::string>{"PSSetConstantBuffers 5 1"});
    ID3D11Buffer* const none[1] = {nullptr};
    Graphics_D3D11_StateCache_SetVSConstantBuffers(5, 1, none);
    Graphics_D3D11_StateCache_SetPSConstantBuffers(5, 1, none);
  }

  // One field written, two draws: one upload.
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetFactorColor(color), 0);
  const size_t from = Mark();
  ASSERT_TRUE(Append(4, 6));
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  ASSERT_TRUE(Append(4, 6));
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  EXPECT_EQ(Draws(from).size(), 2u);
  EXPECT_EQ(Recording().CallsSince(from, "UpdateSubresource").size(), 1u);
  float stored[4];
  std::memcpy(stored, GetD3D11ConstantBuffers().pixel->memory + kPixelFactorColor, 16);
  EXPECT_EQ(std::memcmp(stored, color, 16), 0);
}

// The seven common buffers, by name: made at start in this order (each later one ahead of the
// earlier in the list of buffers), each a device buffer of its size that only the upload
// writes, bound after a draw to its vertex and pixel slots. The transform buffer holds, past
// its listed fields, the inverse draw-area matrix the vertex shaders read at byte 256.
TEST_F(DrawPathTest, TheSevenCommonBuffersComeInOrderWithTheirSizesAndSlots) {
  const D3D11CommonConstantBuffers& c = GetD3D11ConstantBuffers();
  const struct {
    const char* name;
    const D3D11ConstantBuffer* record;
    unsigned bytes;
    int vertex_slot, pixel_slot;  // -1: none
  } rows[] = {
      {"D3D11CommonConstants", c.common, 768, 0, 0},         {"D3D11TransformConstants", c.transform, 320, 1, -1},
      {"D3D11VertexExtraConstants", c.vertex_extra, 288, 2, -1}, {"D3D11ModelConstants", c.model, 2592, 3, -1},
      {"D3D11PixelConstants", c.pixel, 80, -1, 1},           {"D3D11PixelShadowConstants", c.pixel_shadow, 96, -1, 2},
      {"D3D11FilterConstants", c.filter, 1280, -1, 3},
  };
  ASSERT_TRUE(Append(4, 3));
  ASSERT_EQ(Graphics_D3D11_FlushVertexBatch(-1, 0), 0);
  const D3D11StateCache& cache = GetD3D11StateCache();
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.record, nullptr);
    EXPECT_EQ(row.record->size, static_cast<int>(row.bytes));
    EXPECT_EQ(row.record->memory, reinterpret_cast<const uint8_t*>(row.record + 1));
    if (i > 0) {
      EXPECT_EQ(row.record->next, rows[i - 1].record);
    }
    D3D11_BUFFER_DESC desc{};
    row.record->buffer->GetDesc(&desc);
    EXPECT_EQ(desc.byte_width, row.bytes);
    EXPECT_EQ(desc.usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.bind_flags, static_cast<uint32_t>(D3D11_BIND_CONSTANT_BUFFER));
    EXPECT_EQ(desc.cpu_access_flags, 0u);
    if (row.vertex_slot >= 0) {
      EXPECT_EQ(cache.vs_constants[row.vertex_slot], row.record->buffer);
    }
    if (row.pixel_slot >= 0) {
      EXPECT_EQ(cache.ps_constants[row.pixel_slot], row.record->buffer);
    }
  }
}

// A device buffer of the common set that cannot be made ends the set with its line: the
// buffers made before it are given back and none is kept. Made again, the set is whole.
TEST_F(DrawPathTest, ACommonBufferThatCannotBeMadeGivesBackTheOnesBefore) {
  ASSERT_EQ(Graphics_D3D11_ReleaseConstantBuffers(), 0);
  const int live = GetD3D11ConstantBufferCount();
  {
    log_folder::LogFolder log;
    Recording().setup.fail_creation = Recording().creations + 4;  // the model buffer
    EXPECT_EQ(Graphics_D3D11_CreateConstantBuffers(), -1);
    // The step's text, the failed creation's line after it, then the step's end on a line of
    // its own (after the log's time).
    const std::string text = log.Read();
    const size_t step = text.find("各種シェーダー用定数バッファの作成.... 定数バッファ用の ID3D11Buffer の作成に失敗しました\r\n");
    ASSERT_NE(step, std::string::npos) << text;
    EXPECT_NE(text.find(":失敗\r\n", step), std::string::npos) << text;
    EXPECT_EQ(text.find("成功"), std::string::npos) << text;
  }
  Recording().setup.fail_creation = 0;
  EXPECT_EQ(GetD3D11ConstantBufferCount(), live);
  const D3D11CommonConstantBuffers& c = GetD3D11ConstantBuffers();
  for (const D3D11ConstantBuffer* record : {c.common, c.transform, c.vertex_extra, c.model, c.pixel, c.pixel_shadow, c.filter})
    EXPECT_EQ(record, nullptr);
  {
    log_folder::LogFolder log;
    ASSERT_EQ(Graphics_D3D11_CreateConstantBuffers(), 0);
    EXPECT_NE(log.Read().find("各種シェーダー用定数バッファの作成.... 成功\r\n"), std::string::npos) << log.Read();
  }
  EXPECT_EQ(GetD3D11ConstantBufferCount(), live + 7);
}

// The lights and the material in the common constants, against values worked by hand: a spot
// light at (1, 2, 3) looking along z, seen through a view turned a quarter about y and moved by
// (5, -1, 2), lands at (8, 1, 1) looking along x; a light whose cones are equal takes the
// stand-in 100000; a light that is off keeps its plain ambient; a power below 1e-11 is raised
// to it. Tolerance: one part in a million (single-precision cosines).
TEST_F(DrawPathTest, TheCommonConstantsHoldTheLightsInViewSpaceAndTheMaterial) {
  const float view[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, -1, 2, 1};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewMatrix(view), 0);
  const float material[17] = {0.8f, 0.7f, 0.6f, 1.0f,  0.5f,  0.5f, 0.5f,  1.0f, 0.3f,
                              0.3f, 0.3f, 0.0f, 0.05f, 0.1f, 0.15f, 0.0f, 1e-12f};
  const int32_t extension[4] = {1, 2, 0, 0};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(material, extension), 0);
  LightDescription spot{2, {0.5f, 0.25f, 0.75f, 1}, {0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.6f, 0.8f, 1}, {1, 2, 3}, {0, 0, 1},
                        10, 1.5f, {0.1f, 0.2f, 0.3f}, 0.5f, 1.0f};
  LightDescription even = spot;
  even.theta = even.phi = 0.75f;
  ASSERT_EQ(Graphics_D3D11_SetLightState(0, &spot), 0);
  ASSERT_EQ(Graphics_D3D11_SetLightState(1, &even), 0);
  ASSERT_EQ(Graphics_D3D11_SetLightState(2, &spot), 0);
  ASSERT_EQ(Graphics_D3D11_SetLightEnable(0, 1), 0);
  ASSERT_EQ(Graphics_D3D11_SetLightEnable(1, 1), 0);
  const uint8_t* bytes = GetD3D11ConstantBuffers().common->memory;
  const auto at = [bytes](int offset) {
    float v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
  };
  int32_t type;
  std::memcpy(&type, bytes, 4);
  EXPECT_EQ(type, 2);
  const struct {
    const char* field;
    int offset;
    double value;
  } rows[] = {
      {"position x", 16, 8},           {"position y", 20, 1},          {"position z", 24, 1},
      {"range squared", 28, 100},      {"direction x", 32, 1},         {"direction y", 36, 0},
      {"direction z", 40, 0},          {"falloff", 44, 1.5},           {"diffuse r", 48, 0.5},
      {"diffuse g", 52, 0.25},         {"diffuse b", 56, 0.75},        {"cos half phi", 60, std::cos(0.5)},
      {"specular r", 64, 0.1},         {"specular g", 68, 0.2},        {"specular b", 72, 0.3},
      {"cone factor", 76, 1.0 / (std::cos(0.25) - std::cos(0.5))},     {"ambient r", 80, 0.4 * 0.5},
      {"ambient g", 84, 0.6 * 0.5},    {"ambient b", 88, 0.8 * 0.5},   {"ambient a", 92, 1.0},
      {"attenuation 0", 96, 0.1},      {"attenuation 1", 100, 0.2},    {"attenuation 2", 104, 0.3},
      {"equal cones", 112 + 76, 100000.0},
      {"light off: plain ambient r", 224 + 80, 0.4}, {"light off: plain ambient b", 224 + 88, 0.8},
      {"material diffuse r", 672, 0.8}, {"material diffuse a", 684, 1.0}, {"material specular g", 692, 0.3},
      {"ambient and emissive r", 704, 0.05}, {"ambient and emissive b", 712, 0.15},
      {"power", 720, 1e-11},
  };
  for (const auto& row : rows) EXPECT_NEAR(at(row.offset), row.value, std::fabs(row.value) * 1e-6 + 1e-12) << row.field;
  int32_t sources[3];
  std::memcpy(sources, bytes + 724, sizeof sources);
  EXPECT_EQ(sources[0], 1);
  EXPECT_EQ(sources[1], 2);
  EXPECT_EQ(sources[2], 0);
}

TEST_F(DrawPathTest, VertexColoursArePackedAsBlueGreenRedAlphaBytes) {
  // The layouts' colour elements were turned into B8G8R8A8, once.
  const D3D11BaseVertexFormat& format = GetD3D11BaseVertexFormats()[VERTEX2D];
  EXPECT_EQ(format.elements[1].format, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(format.elements[1].aligned_byte_offset, 16u);
  // Made again: the first set is released before the second is made.
  const int layouts = GetD3D11ObjectCounters().count[kD3D11InputLayout];
  ASSERT_EQ(Graphics_D3D11_CreateBaseInputLayouts(), 0);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11InputLayout], layouts);
  EXPECT_EQ(format.elements[1].format, DXGI_FORMAT_B8G8R8A8_UNORM);
  const struct {
    int mode, param;
    uint8_t bytes[4];
  } cases[] = {
      {0, 128, {48, 32, 16, 255}},  // mode 0: alpha 255 whatever the parameter
      {1, 128, {48, 32, 16, 128}},
      {2, 0, {48, 32, 16, 0}},
      // A parameter beyond a byte stays in the alpha byte instead of reaching red.
      {1, 300, {48, 32, 16, 255}},
  };
  SetBrightnessRGB(16, 32, 48);
  for (const auto& c : cases) {
    SetBlendModeAndParam(c.mode, c.param);
    const uint32_t packed = GetD3D11VertexBatch().color;
    EXPECT_EQ(packed, Graphics_D3D11_GetVertexDiffuseColor());
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    EXPECT_EQ(std::memcmp(bytes, c.bytes, 4), 0) << c.mode;
  }
}

// A device whose vertex colours are not in B8G8R8A8 order (never this one) takes the colour as
// red, green, blue, alpha bytes: alpha x 2^24 + blue x 2^16 + green x 2^8 + red.
TEST_F(DrawPathTest, VertexColoursOutsideBlueGreenRedOrderArePackedRedFirst) {
  GraphicsSystemState& g = GetGraphicsSystemState();
  ASSERT_EQ(g.vertex_color_bgra, 1);
  const struct {
    int mode, param;
    uint32_t packed;
  } cases[] = {
      {0, 128, 255u * 16777216u + 48u * 65536u + 32u * 256u + 16u},
      {1, 129, 129u * 16777216u + 48u * 65536u + 32u * 256u + 16u},
      {2, 0, 48u * 65536u + 32u * 256u + 16u},
  };
  SetBrightnessRGB(16, 32, 48);
  g.vertex_color_bgra = 0;
  for (const auto& c : cases) {
    SetBlendModeAndParam(c.mode, c.param);
    EXPECT_EQ(Graphics_D3D11_GetVertexDiffuseColor(), c.packed) << c.mode;
  }
  g.vertex_color_bgra = 1;
  SetBlendModeAndParam(0, 255);
}

TEST_F(DrawPathTest, ShaderPacksDecodeOnceAndAnEmptySlotTakesNoBytes) {
  const int decodes = GetD3D11ShaderPacks().lz_decodes;
  EXPECT_EQ(Graphics_D3D11_DecodeBaseShaderPacks(), 1);
  EXPECT_EQ(GetD3D11ShaderPacks().lz_decodes, decodes);
  for (const D3D11ShaderSlot& slot : GetD3D11ShaderPacks().base) EXPECT_GT(slot.size, 0u);
  for (const D3D11ShaderSlot& slot : GetD3D11ShaderPacks().mix) EXPECT_GT(slot.size, 0u);
  // Sizes 3, 0, 2: the third slot starts right after the first.
  const uint8_t block[] = {3, 0, 0, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'};
  D3D11ShaderSlot slots[3];
  ASSERT_EQ(D3D11FillShaderSlots(block, sizeof block, 3, slots), 0);
  EXPECT_EQ(slots[0].code, block + 6);
  EXPECT_EQ(slots[1].code, nullptr);
  EXPECT_EQ(slots[1].size, 0u);
  EXPECT_EQ(slots[2].code, block + 9);
  EXPECT_EQ(slots[2].size, 2u);
  EXPECT_EQ(D3D11FillShaderSlots(block, sizeof block - 1, 3, slots), -1);
  // The numbering tables: 84, 20 and 10 sequences, the last storing 2 as 3.
  const D3D11ShaderPacks& packs = GetD3D11ShaderPacks();
  EXPECT_EQ(packs.six_of_four[0], 0);
  EXPECT_EQ(packs.six_of_four[4095], 83);
  EXPECT_EQ(packs.three_of_four[63], 19);
  EXPECT_EQ(packs.three_of_three[26], 9);
  EXPECT_EQ(packs.three_of_three_list[9][0], 3);
  EXPECT_EQ(packs.six_of_four[1], -1);  // 0,0,0,0,0,1 rises
}

TEST_F(DrawPathTest, AFailedThirdTexturedShaderStopsTheShadersWithItsNumber) {
  log_folder::LogFolder log;
  // The release makes nothing; then 7 vertex, 14 untextured and 3 textured pixel shaders.
  Recording().setup.fail_creation = Recording().creations + 7 + 14 + 3;
  EXPECT_EQ(Graphics_D3D11_CreateBaseShaders(), -1);
  EXPECT_NE(log.Read().find("固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.2 の作成に失敗しました"),
            std::string::npos);
  Recording().setup.fail_creation = 0;
  EXPECT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
  EXPECT_EQ(Graphics_D3D11_IsShaderPairUsed(1, 7), 1);
  EXPECT_EQ(Graphics_D3D11_IsShaderPairUsed(1, 5), 0);
  EXPECT_EQ(Graphics_D3D11_IsShaderPairUsed(0, 7), 0);
  // A model layout is made once, from the model pack's shader of its vertex format.
  const int layouts = Recording().Count("CreateInputLayout");
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 0), 0);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 0), 0);
  EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
  EXPECT_EQ(Recording().Count("CreateInputLayout"), layouts + 1);
}

TEST_F(DrawPathTest, PreparationRunsOnceForLikeDrawsAndFollowsTheAlphaRules) {
  const uint32_t kTextured = 0x8000, kTransparent = 0x1, kInteger = 0x2, kAlpha = 0x10000, kTest = 0x20000;
  const uint32_t flags = kTextured | kTransparent | kInteger | kAlpha | kTest;
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  const int count = GetD3D11DrawPreparation().count;
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  EXPECT_EQ(GetD3D11DrawPreparation().count, count);
  const struct {
    const char* name;
    int mode, filter;
    uint32_t flags;
    int test_use, channel_use;
  } cases[] = {
      {"integer, nearest", 0, 0, flags, 1, 1},
      {"float, bilinear", 0, 1, kTextured | kTransparent | kAlpha | kTest, 0, 1},
      {"integer, bilinear", 0, 1, flags, 1, 1},
      {"alpha blend", 1, 0, flags, 0, 1},
      {"blend mode 8, integer, nearest", 8, 0, flags, 1, 1},
      {"not transparent", 0, 0, kTextured | kAlpha | kTest, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetBlendModeAndParam(c.mode, 255);
    SetDrawFilterMode(c.filter);
    Graphics_D3D11_PrepareDrawIfNeeded(c.flags);
    EXPECT_EQ(GetD3D11BlendSettings().alpha_test_use, c.test_use);
    EXPECT_EQ(GetD3D11BlendSettings().alpha_channel_use, c.channel_use);
  }
  // A 2D draw after a 3D one that wrote depth switches depth writing off and asks for another
  // preparation.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetZWriteEnable(1), 0);
  Graphics_D3D11_PrepareDraw(flags);
  EXPECT_EQ(GetD3D11StateCache().depth_stencil.depth_write_mask, D3D11_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(GetD3D11DrawPreparation().reprepare, 1);
  const int before = GetD3D11DrawPreparation().count;
  Graphics_D3D11_PrepareDrawIfNeeded(flags);
  EXPECT_EQ(GetD3D11DrawPreparation().count, before + 1);
}

// The settings the preparation hands to the device on its own, each read straight from the
// draw settings (no setter of the front end in between): the material once it is marked
// changed, specular by the draw's own bit, the filter mode, the anisotropy of all samplers,
// and culling for a draw that asks for the settings' culling (settings 1 back, 2 front).
TEST_F(DrawPathTest, ThePreparationHandsTheMaterialSpecularFilterAnisotropyAndCullingToTheDevice) {
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  D3D11StateCache& cache = GetD3D11StateCache();
  const DrawSettings kept = s;
  const uint32_t kTextured = 0x8000, kSpecular = 0x400, kCulling = 0x4000;
  // Material (step "material"): taken once it is marked changed, and the mark cleared.
  const MaterialParam material{{0.25f, 0.5f, 0.75f, 1.0f}, {0.125f, 0, 0, 0}, {0, 0.375f, 0, 0}, {0, 0, 0.625f, 0}, 7.0f};
  s.material = material;
  s.material_changed = 1;
  Graphics_D3D11_PrepareDraw(kTextured);
  EXPECT_EQ(s.material_changed, 0);
  const float expected_material[17] = {0.25f, 0.5f, 0.75f, 1.0f, 0.125f, 0, 0, 0, 0, 0.375f, 0, 0, 0, 0, 0.625f, 0, 7.0f};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(cache.material[i], expected_material[i]) << i;
  // Specular, filter mode and anisotropy, row by row.
  const struct {
    const char* row;
    uint32_t flags;
    int filter, anisotropy;
    int specular;
  } rows[] = {
      {"specular wanted, bilinear, anisotropy 3", kTextured | kSpecular, 1, 3, 1},
      {"no specular, anisotropic, anisotropy 7", kTextured, 2, 7, 0},
      {"specular wanted, nearest, anisotropy 5", kTextured | kSpecular, 0, 5, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    s.filter_mode = r.filter;
    s.max_anisotropy = r.anisotropy;
    Graphics_D3D11_PrepareDraw(r.flags);
    EXPECT_EQ(cache.specular, r.specular);
    EXPECT_EQ(cache.draw_mode, r.filter);
    EXPECT_EQ(cache.all_anisotropy, r.anisotropy);
  }
  // Culling from the settings, in an order that passes through every pair of modes.
  const struct {
    int setting;
    D3D11_CULL_MODE device;
  } culls[] = {{1, D3D11_CULL_BACK}, {2, D3D11_CULL_FRONT}, {0, D3D11_CULL_NONE},
               {2, D3D11_CULL_FRONT}, {1, D3D11_CULL_BACK}, {0, D3D11_CULL_NONE}};
  for (const auto& c : culls) {
    SCOPED_TRACE(c.setting);
    s.cull_mode = c.setting;
    Graphics_D3D11_PrepareDraw(kTextured | kCulling);
    EXPECT_EQ(cache.rasterizer.cull_mode, c.device);
  }
  s = kept;
}

// An image draw clamps the first four samplers and draws with culling off, whatever the
// settings or a model draw left; a vertex list, which asks for the settings' addressing,
// takes the settings' modes back, U and V apart when they differ.
TEST_F(DrawPathTest, DrawsThatDoNotAskForTheSettingsAddressingOrCullingClampAndCullNothing) {
  const uint32_t kImage = 0x8000;
  D3D11StateCache& cache = GetD3D11StateCache();
  const ScreenVertex triangle[3] = {{10, 10, 0, 1, 0xFFFFFFFFu, 0, 0}, {31, 10, 0, 1, 0xFFFFFFFFu, 3, 0},
                              {10, 27, 0, 1, 0xFFFFFFFFu, 0, 3}};
  const struct {
    const char* row;
    int u, v;
  } rows[] = {{"wrap", D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP},
              {"wrap and mirror", D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR},
              {"border", D3D11_TEXTURE_ADDRESS_BORDER, D3D11_TEXTURE_ADDRESS_BORDER}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    ASSERT_EQ(SetSamplerAddressModes(r.u, r.v, -1), 0);
    Graphics_D3D11_PrepareDrawIfNeeded(kImage);
    for (int i = 0; i < kD3D11SamplerCount; ++i) {
      const bool clamped = i < 4;
      EXPECT_EQ(static_cast<int>(cache.sampler[i].address_u), clamped ? 3 : r.u) << i;
      EXPECT_EQ(static_cast<int>(cache.sampler[i].address_v), clamped ? 3 : r.v) << i;
    }
    ASSERT_EQ(Graphics_D3D11_DrawVertexList2D(triangle, 3, 4, nullptr, 0, 0, 0), 0);
    for (int i = 0; i < kD3D11SamplerCount; ++i) {
      EXPECT_EQ(static_cast<int>(cache.sampler[i].address_u), r.u) << i;
      EXPECT_EQ(static_cast<int>(cache.sampler[i].address_v), r.v) << i;
    }
  }
  SetSamplerAddressModes(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, -1);
  // Back-face culling left on the device (as a model draw leaves it) is switched off for an
  // image, and the next draw prepares again.
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Graphics_D3D11_StateCache_SetCullMode(mode), 0);
    ASSERT_NE(cache.rasterizer.cull_mode, D3D11_CULL_NONE);
    Graphics_D3D11_PrepareDraw(kImage);
    EXPECT_EQ(cache.rasterizer.cull_mode, D3D11_CULL_NONE);
    EXPECT_EQ(GetD3D11DrawPreparation().reprepare, 1);
  }
}

// The front end's texture-coordinate transform reaches the device at the next preparation after
// it was marked unsent (as a model draw leaves it): the vertex-extra constants hold the first two
// rows of its transpose, and it is marked sent.
TEST_F(DrawPathTest, ThePreparationSendsTheFrontEndsTextureTransformOnceItChanged) {
  DrawSettings& s = const_cast<DrawSettings&>(GetDrawSettings());
  const float matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 0, 1};
  s.texture_transform = 1;
  std::memcpy(s.texture_matrix, matrix, sizeof matrix);
  MarkTextureTransformUnsent();
  Graphics_D3D11_PrepareDraw(0x8000);
  EXPECT_EQ(GetDrawSettings().texture_transform_sent, 1);
  float rows[8];
  std::memcpy(rows, GetD3D11ConstantBuffers().vertex_extra->memory + kVertexExtraTextureMatrix, sizeof rows);
  const float expected[8] = {2, 0, 0, 0.25f, 0, 3, 0, 0.5f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
  s.texture_transform = 0;
}

// A flush asked for on a loader thread runs on the main thread and hands its result back.
std::atomic<int> g_flush_started{0};
std::atomic<int> g_flush_done{0};
std::atomic<int> g_flush_result{-2};

void FlushFromLoader(AsyncLoadData*) {
  g_flush_started = 1;
  g_flush_result = Graphics_D3D11_FlushVertexBatch(1, 1);
  g_flush_done = 1;
}

TEST_F(DrawPathTest, AFlushAskedOnALoaderThreadDrawsOnTheMainThread) {
  ASSERT_TRUE(Append(4, 6));
  ASSERT_EQ(InitAsyncLoadSystem(QueryCurrentThreadId()), 0);
  ASSERT_EQ(CreateAsyncLoadThreads(2), 0);
  g_flush_started = 0;
  g_flush_done = 0;
  g_flush_result = -2;
  AsyncLoadData* data = AllocAsyncLoadData(0);
  ASSERT_NE(data, nullptr);
  data->function = FlushFromLoader;
  const size_t from = Mark();
  ASSERT_EQ(QueueAsyncLoadData(data), 0);
  // The loader asks for the flush; while the main thread serves no request, the flush waits
  // for it and nothing is drawn from the loader thread.
  for (int waited = 0; g_flush_started == 0; ++waited) {
    ASSERT_LT(waited, 10000) << "the load did not start";
    SleepMilliseconds(1);
  }
  for (int waited = 0; waited < 50 && g_flush_done == 0; ++waited) SleepMilliseconds(1);
  ASSERT_EQ(g_flush_done, 0) << "the flush ran on the loader thread";
  for (int waited = 0; g_flush_done == 0; ++waited) {
    ASSERT_LT(waited, 10000) << "the posted flush did not run";
    RunMainThreadRequests();
    SleepMilliseconds(1);
  }
  StopAsyncLoadThreads();
  TerminateAsyncLoadSystem();
  EXPECT_EQ(g_flush_result, 0);
  EXPECT_EQ(Draws(from), std::vector<std::string>{"Draw 6 0"});
  EXPECT_EQ(GetD3D11VertexBatch().kind, 1);
  EXPECT_EQ(GetD3D11VertexBatch().count, 0);
}

}  // namespace
}  // namespace d3d11_test

namespace d3d11_test {
namespace {

// The cache keeps the highest enabled light: raised by an enable above it, and when the highest
// is switched off, lowered past the lights below it that are off, to -1 when none is on.
TEST_F(DrawPathTest, TheHighestEnabledLightFallsPastTheLightsThatAreOff) {
  const struct {
    int light, on, highest;
  } steps[] = {{1, 1, 1}, {4, 1, 4}, {2, 1, 4}, {0, 1, 4}, {2, 0, 4}, {4, 0, 1},
               {5, 1, 5}, {5, 0, 1}, {1, 0, 0}, {0, 0, -1}, {3, 1, 3}};
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(i, 0), 0);
  GetD3D11StateCache().highest_light = -1;
  for (const auto& s : steps) {
    ASSERT_EQ(Graphics_D3D11_StateCache_SetLightEnable(s.light, s.on), 0);
    EXPECT_EQ(GetD3D11StateCache().highest_light, s.highest) << "light " << s.light << " set to " << s.on;
  }
  EXPECT_EQ(Graphics_D3D11_StateCache_SetLightEnable(6, 1), -1);
  EXPECT_EQ(GetD3D11StateCache().highest_light, 3);
}

// A lit draw hands the changed light table over and switches lighting on, unless the front end
// switched lighting off; an unlit draw switches it off.
TEST_F(DrawPathTest, ALitDrawTakesTheLightsUnlessLightingIsSwitchedOff) {
  ReleaseAllLights();
  ASSERT_GT(AddDirectionalLight(0.0f, -1.0f, 1.0f), 0);
  const uint32_t lit = 0x200 | 0x800;
  ASSERT_EQ(SetLightingEnable(0), 0);
  Graphics_D3D11_PrepareDraw(lit);
  EXPECT_EQ(GetD3D11StateCache().lighting, 0);
  ASSERT_EQ(SetLightingEnable(1), 0);
  Graphics_D3D11_PrepareDraw(lit);
  EXPECT_EQ(GetD3D11StateCache().lighting, 1);
  EXPECT_EQ(GetD3D11StateCache().light_enable[0], 1) << "the light went to the device";
  EXPECT_EQ(GetDeviceLightCount(), 1);
  Graphics_D3D11_PrepareDraw(0x8000);
  EXPECT_EQ(GetD3D11StateCache().lighting, 0);
  ReleaseAllLights();
}

// The decoded packs are tracked allocations: the tracked count and total rise by at least the
// code they hold while they are decoded and return to where they were once they are released.
// A caller's vertex list draws with the 2D depth settings and no fog, unless it asks for depth
// and fog: then the 3D depth settings and the fog switch of the draw settings are in force.
TEST_F(DrawPathTest, AVertexListTakesThe3DDepthAndTheFogOnlyWhenItAsksForThem) {
  ASSERT_EQ(SetFogSwitch(1), 0);
  ASSERT_EQ(SetUseDepthTest(1), 0);
  const ScreenVertex triangle[3] = {{10, 10, 0, 1, 0xFFFFFFFFu, 0, 0}, {30, 10, 0, 1, 0xFFFFFFFFu, 0, 0},
                              {10, 27, 0, 1, 0xFFFFFFFFu, 0, 0}};
  const struct {
    const char* row;
    int depth_and_fog;
    int fog, depth;
  } cases[] = {{"2D list", 0, 0, 0}, {"list with depth and fog", 1, 1, 1}, {"2D list again", 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const size_t from = Mark();
    ASSERT_EQ(Graphics_D3D11_DrawVertexList2D(triangle, 3, 4, nullptr, 0, c.depth_and_fog, 0), 0);
    EXPECT_EQ(Draws(from).size(), 1u);
    EXPECT_EQ(GetD3D11StateCache().fog_enable, c.fog);
    EXPECT_EQ(GetD3D11StateCache().depth_stencil.depth_enable != 0 ? 1 : 0, c.depth);
  }
  SetFogSwitch(0);
  SetUseDepthTest(0);
}

TEST(ShaderPackMemoryTest, DecodedPacksAreCountedInTheTrackedAllocationsUntilReleased) {
  Graphics_D3D11_ReleaseBaseShaderCode();
  const int count = GetTrackedAllocCount();
  const uint64_t total = GetTrackedAllocTotal();
  ASSERT_EQ(Graphics_D3D11_DecodeBaseShaderPacks(), 1);
  ASSERT_EQ(Graphics_D3D11_ModelShaderCode_Setup(), 1);
  ASSERT_EQ(Graphics_D3D11_DecodeNormal3DShaderPack(), 1);
  uint64_t code = 0;
  for (const D3D11ShaderSlot& slot : GetD3D11ShaderPacks().base) code += slot.size;
  for (const D3D11ShaderSlot& slot : GetD3D11ShaderPacks().mix) code += slot.size;
  for (const D3D11ShaderSlot& slot : GetD3D11ModelShaders().code) code += slot.size;
  for (int i = 0; i < kD3D11Normal3DSlotCount; ++i) code += GetD3D11Normal3DShaderCode()[i].size;
  // Base, channel-mix, filter, model and 3D blocks.
  EXPECT_GE(GetTrackedAllocCount(), count + 5);
  EXPECT_GE(GetTrackedAllocTotal() - total, code);
  Graphics_D3D11_ReleaseBaseShaderCode();
  EXPECT_EQ(GetTrackedAllocCount(), count);
  EXPECT_EQ(GetTrackedAllocTotal(), total);
}

}  // namespace
}  // namespace d3d11_test
