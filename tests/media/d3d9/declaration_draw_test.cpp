// The OpenGL device's draws of vertices a declaration describes: inputs named by usage, clip
// space with this interface's pixel centres, the depth test and writes, culling by the turn of
// a face on screen, and the indexed draw from memory. Straight on the device, no back end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9_runtime.h"

namespace d3d9_declaration_draw_test {
namespace {

using namespace platform::d3d9;

constexpr int kWidth = 64, kHeight = 48;

// A vertex the way the model layouts hold one: position, four bone bytes, a colour.
struct Vertex {
  float x, y, z;
  uint8_t bytes[4];
  uint32_t colour;
};
constexpr D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
    {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END,
};

// Positions are clip space already; the colour is the vertex colour, or, with c0.x set, the
// four bytes over 255.
const char kVertexShader[] =
    "//!stage vertex\n#version 330 core\n"
    "in vec3 in_position0;\nin vec4 in_blend_indices0;\nin vec4 in_color0;\nin vec4 in_texcoord3;\n"
    "uniform vec4 vs_c[256];\nout vec4 v_diffuse;\n"
    "void main() {\n"
    "  gl_Position = vec4(in_position0, 1.0);\n"
    "  v_diffuse = vs_c[0].x > 0.5 ? in_blend_indices0 / 255.0 : vs_c[0].y > 0.5 ? in_texcoord3 : in_color0;\n"
    "}\n";
const char kPixelShader[] =
    "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\n"
    "void main() { colour = v_diffuse; }\n";

class DeclarationDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    if (OpenGlD3D9Available() == 0) GTEST_SKIP() << "no OpenGL 3.3 context";
    direct3d_ = OpenGlD3D9Runtime().create9(D3D_SDK_VERSION);
    ASSERT_NE(direct3d_, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.back_buffer_width = kWidth, p.back_buffer_height = kHeight;
    p.back_buffer_format = D3DFMT_X8R8G8B8;
    p.back_buffer_count = 1;
    p.swap_effect = D3DSWAPEFFECT_DISCARD;
    p.windowed = 1;
    ASSERT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, 0, 0, &p, &device_), S_OK);
    ASSERT_EQ(device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target_,
                                          nullptr),
              S_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, 0, &depth_,
                                                 nullptr),
              S_OK);
    ASSERT_EQ(device_->SetRenderTarget(0, target_), S_OK);
    ASSERT_EQ(device_->SetDepthStencilSurface(depth_), S_OK);
    ASSERT_EQ(device_->CreateVertexDeclaration(kElements, &declaration_), S_OK);
    ASSERT_EQ(device_->CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, &vertex_shader_), S_OK);
    ASSERT_EQ(device_->CreatePixelShader(kPixelShader, sizeof kPixelShader - 1, &pixel_shader_), S_OK);
    ASSERT_EQ(device_->SetVertexShader(vertex_shader_), S_OK);
    ASSERT_EQ(device_->SetPixelShader(pixel_shader_), S_OK);
    ASSERT_EQ(device_->SetVertexDeclaration(declaration_), S_OK);
    Clear();
  }
  void TearDown() override {
    for (IUnknown9* object : std::initializer_list<IUnknown9*>{pixel_shader_, vertex_shader_, declaration_, depth_,
                                                               target_, device_, direct3d_})
      if (object != nullptr) object->Release();
    EXPECT_EQ(LiveD3D9ObjectCount(), 0);
  }
  void Clear(float z = 1.0f) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, z, 0), S_OK);
  }
  // The target's pixels as 0xRRGGBB.
  std::vector<uint32_t> Pixels() {
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(target_->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
        out[static_cast<size_t>(y) * kWidth + x] = v & 0xFFFFFF;
      }
    EXPECT_EQ(target_->UnlockRect(), S_OK);
    return out;
  }
  static uint32_t At(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kWidth + x]; }
  // Clip-space x and y of the pixel position (px, py), pixel centres on whole numbers.
  static float ClipX(float px) { return px / (kWidth / 2.0f) - 1.0f; }
  static float ClipY(float py) { return 1.0f - py / (kHeight / 2.0f); }
  // A rectangle of the pixel positions [left, right) x [top, bottom) at depth z, as a strip.
  static void Rect(Vertex* out, float left, float top, float right, float bottom, float z, uint32_t colour) {
    const float l = ClipX(left - 0.5f), r = ClipX(right - 0.5f), t = ClipY(top - 0.5f), b = ClipY(bottom - 0.5f);
    out[0] = {l, t, z, {0, 0, 0, 0}, colour};
    out[1] = {r, t, z, {0, 0, 0, 0}, colour};
    out[2] = {l, b, z, {0, 0, 0, 0}, colour};
    out[3] = {r, b, z, {0, 0, 0, 0}, colour};
  }
  HRESULT DrawRect(float left, float top, float right, float bottom, float z, uint32_t colour) {
    Vertex v[4];
    Rect(v, left, top, right, bottom, z, colour);
    return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  }

  IDirect3D9* direct3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* depth_ = nullptr;
  IDirect3DVertexDeclaration9* declaration_ = nullptr;
  IDirect3DVertexShader9* vertex_shader_ = nullptr;
  IDirect3DPixelShader9* pixel_shader_ = nullptr;
};

TEST_F(DeclarationDraw, ElementsFeedTheInputsTheirUsageNamesAndClipSpaceKeepsPixelCentresOnWholeNumbers) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  // Edges between pixel centres land where they would on the original: [4, 12) x [6, 10). Edges
  // a quarter pixel past centres 20 and 40 (at 20.25 and 40.25) leave pixel 20 out and take row
  // 40 in, where centres half a pixel further on would do the opposite.
  ASSERT_EQ(DrawRect(4, 6, 12, 10, 0.5f, 0xFF00FF00u), S_OK);
  ASSERT_EQ(DrawRect(20.75f, 30, 30, 40.75f, 0.5f, 0xFFFF0000u), S_OK);
  const std::vector<uint32_t> p = Pixels();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool green = x >= 4 && x < 12 && y >= 6 && y < 10;
      const bool red = x >= 21 && x < 30 && y >= 30 && y < 41;
      ASSERT_EQ(At(p, x, y), green ? 0x00FF00u : red ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    }
  // Four unsigned bytes arrive as 0..255; an input no element feeds reads 0, 0, 0, 1.
  Vertex v[4];
  Rect(v, 40, 4, 48, 12, 0.5f, 0);
  for (Vertex& vertex : v) {
    const uint8_t bytes[4] = {255, 128, 0, 255};
    std::memcpy(vertex.bytes, bytes, 4);
  }
  const float bytes_switch[4] = {1, 0, 0, 0};
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, bytes_switch, 1), S_OK);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
  const float unfed_switch[4] = {0, 1, 0, 0};
  ASSERT_EQ(device_->SetVertexShaderConstantF(0, unfed_switch, 1), S_OK);
  Rect(v, 50, 4, 58, 12, 0.5f, 0xFFFFFFFFu);
  ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
  const std::vector<uint32_t> q = Pixels();
  EXPECT_EQ(At(q, 44, 8), 0xFF8000u);
  EXPECT_EQ(At(q, 54, 8), 0x000000u);
}

TEST_F(DeclarationDraw, DepthTestAndWritesFollowTheRenderStates) {
  // A near red rectangle first, then a far green one over it.
  struct Case {
    const char* what;
    DWORD z_enable, z_write, z_func;
    float clear_z;
    uint32_t expected;
  };
  for (const Case& c : {Case{"less-or-equal keeps the nearer", 1, 1, D3DCMP_LESSEQUAL, 1.0f, 0xFF0000u},
                        Case{"greater lets the farther in", 1, 1, D3DCMP_GREATER, 0.0f, 0x00FF00u},
                        Case{"no writes: the far one passes against the cleared depth", 1, 0, D3DCMP_LESSEQUAL,
                             1.0f, 0x00FF00u},
                        Case{"no test: the last one drawn", 0, 1, D3DCMP_LESSEQUAL, 1.0f, 0x00FF00u},
                        Case{"never", 1, 1, D3DCMP_NEVER, 1.0f, 0x0000FFu}}) {
    Clear(c.clear_z);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, c.z_enable), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZWRITEENABLE, c.z_write), S_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZFUNC, c.z_func), S_OK);
    ASSERT_EQ(DrawRect(8, 8, 24, 24, 0.25f, 0xFFFF0000u), S_OK);
    ASSERT_EQ(DrawRect(16, 16, 32, 32, 0.75f, 0xFF00FF00u), S_OK);
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 20, 20), c.expected) << c.what;
    EXPECT_EQ(At(p, 28, 28), c.z_func == D3DCMP_NEVER ? 0x0000FFu : 0x00FF00u)
        << c.what;
  }
}

TEST_F(DeclarationDraw, CullingDropsTheFacesThatTurnTheNamedWayOnScreen) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  // On screen (y down): right then down turns clockwise.
  Vertex clockwise[3], counter[3];
  const float t = ClipY(4), b = ClipY(20);
  clockwise[0] = {ClipX(4), t, 0.5f, {}, 0xFFFF0000u};
  clockwise[1] = {ClipX(20), t, 0.5f, {}, 0xFFFF0000u};
  clockwise[2] = {ClipX(4), b, 0.5f, {}, 0xFFFF0000u};
  counter[0] = {ClipX(30), t, 0.5f, {}, 0xFF00FF00u};
  counter[1] = {ClipX(30), b, 0.5f, {}, 0xFF00FF00u};
  counter[2] = {ClipX(46), t, 0.5f, {}, 0xFF00FF00u};
  struct Case {
    DWORD cull;
    bool clockwise_drawn, counter_drawn;
  };
  for (const Case& c : {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
    Clear();
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, c.cull), S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(Vertex)), S_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(Vertex)), S_OK);
    const std::vector<uint32_t> p = Pixels();
    EXPECT_EQ(At(p, 7, 7), c.clockwise_drawn ? 0xFF0000u : 0x0000FFu) << "cull " << c.cull;
    EXPECT_EQ(At(p, 33, 7), c.counter_drawn ? 0x00FF00u : 0x0000FFu) << "cull " << c.cull;
  }
}

TEST_F(DeclarationDraw, TheIndexedDrawFromMemoryReadsOnlyTheVerticesItsRangeNames) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  // Vertices 0-3 a red rectangle, 4-7 a green one; the indices name the green one.
  Vertex v[8];
  Rect(v, 2, 2, 10, 10, 0.5f, 0xFFFF0000u);
  Rect(v + 4, 20, 20, 30, 30, 0.5f, 0xFF00FF00u);
  const uint16_t narrow[6] = {4, 5, 6, 6, 5, 7};
  const uint32_t wide[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2, narrow, D3DFMT_INDEX16, v, sizeof(Vertex)),
            S_OK);
  std::vector<uint32_t> p = Pixels();
  EXPECT_EQ(At(p, 25, 25), 0x00FF00u);
  EXPECT_EQ(At(p, 5, 5), 0x0000FFu);
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, wide, D3DFMT_INDEX32, v, sizeof(Vertex)),
            S_OK);
  p = Pixels();
  EXPECT_EQ(At(p, 5, 5), 0xFF0000u);

  // Refused, with nothing drawn.
  Clear();
  struct Case {
    const char* what;
    UINT min, count, primitives;
    D3DFORMAT format;
    const void* indices;
    UINT stride;
  };
  for (const Case& c : {Case{"an index above the range", 4, 3, 2, D3DFMT_INDEX16, narrow, sizeof(Vertex)},
                        Case{"an index below the range", 5, 3, 2, D3DFMT_INDEX16, narrow, sizeof(Vertex)},
                        Case{"no such index format", 4, 4, 2, D3DFMT_A8R8G8B8, narrow, sizeof(Vertex)},
                        Case{"no indices", 4, 4, 2, D3DFMT_INDEX16, nullptr, sizeof(Vertex)},
                        Case{"no primitive", 4, 4, 0, D3DFMT_INDEX16, narrow, sizeof(Vertex)},
                        Case{"an element past the stride", 4, 4, 2, D3DFMT_INDEX16, narrow, 16}})
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, c.min, c.count, c.primitives, c.indices, c.format,
                                              v, c.stride),
              D3DERR_INVALIDCALL)
        << c.what;
  EXPECT_EQ(At(Pixels(), 25, 25), 0x0000FFu);
}

TEST_F(DeclarationDraw, TheDeclarationAndTheFvfCodeTakeTurnsAndADeclarationNeedsAVertexShader) {
  ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, 0), S_OK);
  Vertex v[4];
  Rect(v, 4, 4, 12, 12, 0.5f, 0xFF00FF00u);
  // Without a vertex shader nothing transforms declared vertices.
  ASSERT_EQ(device_->SetVertexShader(nullptr), S_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->SetVertexShader(vertex_shader_), S_OK);
  // An FVF code set later describes the vertices: these are not pre-transformed, so refused.
  ASSERT_EQ(device_->SetFVF(D3DFVF_DIFFUSE), S_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->SetVertexDeclaration(declaration_), S_OK);
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
  EXPECT_EQ(At(Pixels(), 8, 8), 0x00FF00u);
  // Elements of a type or usage the device cannot read are refused at creation.
  const D3DVERTEXELEMENT9 odd_type[] = {{0, 0, 9, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
  const D3DVERTEXELEMENT9 odd_usage[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, 4, 0}, D3DDECL_END};
  IDirect3DVertexDeclaration9* refused = nullptr;
  EXPECT_EQ(device_->CreateVertexDeclaration(odd_type, &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->CreateVertexDeclaration(odd_usage, &refused), D3DERR_INVALIDCALL);
  EXPECT_EQ(refused, nullptr);
}

}  // namespace
}  // namespace d3d9_declaration_draw_test
