// Vertex and index buffers of the older device over OpenGL: filled through Lock, drawn with
// DrawIndexedPrimitive from a base vertex and a start index, read back from the screen; ranges
// outside a buffer are refused instead of being read.
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_pools.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_buffer_draw_test {

using namespace ZiDiv;
using namespace platform::d3d9;
using d3d9_test::DeviceTest;

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class BufferDraw : public DeviceTest {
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
    D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(Graphics_D3D9_GetPixel(x, y)) & 0xFFFFFF; }
  // The four corners of the pixels [left, right) x [top, bottom).
  static void Quad(Vertex* out, float left, float top, float right, float bottom, uint32_t diffuse) {
    out[0] = {left - 0.5f, top - 0.5f, 0, 1, diffuse};
    out[1] = {right - 0.5f, top - 0.5f, 0, 1, diffuse};
    out[2] = {left - 0.5f, bottom - 0.5f, 0, 1, diffuse};
    out[3] = {right - 0.5f, bottom - 0.5f, 0, 1, diffuse};
  }
};

TEST_F(BufferDraw, IndexedDrawsReadTheirVerticesFromTheBuffers) {
  const int live = LiveD3D9ObjectCount();
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  ASSERT_EQ(D3D9Api_CreateVertexBuffer(8 * sizeof(Vertex), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_DEFAULT, &vertices),
            S_OK);
  ASSERT_EQ(D3D9Api_CreateIndexBuffer(12 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &indices), S_OK);
  EXPECT_EQ(LiveD3D9ObjectCount(), live + 2);
  // Two quads: green over [4, 12) x [4, 12), red over [20, 30) x [10, 20).
  void* data = nullptr;
  ASSERT_EQ(D3D9Api_LockBuffer(vertices, 0, 0, &data, 0), S_OK);
  void* again = nullptr;
  EXPECT_EQ(D3D9Api_LockBuffer(vertices, 0, 0, &again, 0), D3DERR_INVALIDCALL);  // locked already
  EXPECT_EQ(again, nullptr);
  Quad(static_cast<Vertex*>(data), 4, 4, 12, 12, 0xFF00FF00u);
  Quad(static_cast<Vertex*>(data) + 4, 20, 10, 30, 20, 0xFFFF0000u);
  ASSERT_EQ(D3D9Api_UnlockBuffer(vertices), S_OK);
  // The second half of the indices, 6 on, names the quad's corners 0 to 3.
  ASSERT_EQ(D3D9Api_LockBuffer(indices, 12, 12, &data, 0), S_OK);
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(data, quad, sizeof quad);
  ASSERT_EQ(D3D9Api_UnlockBuffer(indices), S_OK);
  EXPECT_EQ(D3D9Api_LockBuffer(indices, 20, 8, &again, 0), D3DERR_INVALIDCALL);  // past the end
  ASSERT_EQ(D3D9Api_SetStreamSource(0, vertices, 0, sizeof(Vertex)), S_OK);
  ASSERT_EQ(D3D9Api_SetIndices(indices), S_OK);

  // Base vertex 4 draws the red quad only.
  ASSERT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 6, 2), S_OK);
  for (int y = 2; y < 24; ++y)
    for (int x = 2; x < 34; ++x) {
      const bool red = x >= 20 && x < 30 && y >= 10 && y < 20;
      EXPECT_EQ(Pixel(x, y), red ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    }

  // Ranges that would read outside the buffers, or indices outside the stated vertex range.
  struct Case {
    const char* what;
    int32_t base;
    UINT min, count, start, primitives;
  };
  for (const Case& c : {Case{"vertices past the buffer", 5, 0, 4, 6, 2}, Case{"a negative vertex", -1, 0, 4, 6, 2},
                        Case{"indices past the buffer", 0, 0, 4, 7, 2}, Case{"an index above the range", 4, 0, 3, 6, 2},
                        Case{"an index below the range", 4, 1, 3, 6, 2}, Case{"no primitive", 4, 0, 4, 6, 0}})
    EXPECT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, c.min, c.count, c.start, c.primitives),
              D3DERR_INVALIDCALL)
        << c.what;
  EXPECT_EQ(Pixel(8, 8), 0x0000FFu);  // nothing else was drawn

  // 32-bit indices draw the green quad from base vertex 0.
  IDirect3DIndexBuffer9* wide = nullptr;
  ASSERT_EQ(D3D9Api_CreateIndexBuffer(6 * 4, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &wide), S_OK);
  ASSERT_EQ(D3D9Api_LockBuffer(wide, 0, 0, &data, 0), S_OK);
  const uint32_t wide_quad[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(data, wide_quad, sizeof wide_quad);
  ASSERT_EQ(D3D9Api_UnlockBuffer(wide), S_OK);
  ASSERT_EQ(D3D9Api_SetIndices(wide), S_OK);
  ASSERT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), S_OK);
  EXPECT_EQ(Pixel(8, 8), 0x00FF00u);
  EXPECT_EQ(Pixel(3, 8), 0x0000FFu);

  // The device holds what is bound: the buffers go when both let go.
  ASSERT_EQ(D3D9Api_SetStreamSource(0, nullptr, 0, 0), S_OK);
  ASSERT_EQ(D3D9Api_SetIndices(nullptr), S_OK);
  EXPECT_EQ(D3DApi_Release9(vertices), 0u);
  EXPECT_EQ(D3DApi_Release9(indices), 0u);
  EXPECT_EQ(D3DApi_Release9(wide), 0u);
  // (The pixel read-backs keep their system-memory surface in the transfer pool: let go.)
  ASSERT_EQ(Graphics_D3D9_ReleaseSurfacePool(1), 0);
  EXPECT_EQ(LiveD3D9ObjectCount(), live);
  EXPECT_EQ(D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // nothing bound
  // Index formats other than 16 and 32 bits are refused.
  IDirect3DIndexBuffer9* odd = nullptr;
  EXPECT_EQ(D3D9Api_CreateIndexBuffer(8, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &odd), D3DERR_INVALIDCALL);
  EXPECT_EQ(odd, nullptr);
}

}  // namespace d3d9_buffer_draw_test
