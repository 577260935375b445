// Graph textures of several mip levels on the older device: an upload writes every level, each
// the two-by-two means of the level above, through the transfer pool (default pool) or in
// place (managed pool); on a device that makes no mip levels the graph gets a texture of one.
#include <cstring>
#include <vector>

#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

using TextureLevelTest = StartedDeviceTest;

// A level of the texture read back (the colour bits only), with its size.
std::vector<uint32_t> ReadLevel(IDirect3DTexture9* texture, int level, UINT* width, UINT* height) {
  IDirect3DSurface9* surface = nullptr;
  if (D3D9Api_GetSurfaceLevel(texture, static_cast<uint32_t>(level), &surface) != S_OK) return {};
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  *width = desc.width;
  *height = desc.height;
  std::vector<uint32_t> out = ReadSurfaceColours(surface);
  D3D9ReleaseAndClear(surface);
  return out;
}

TEST_F(TextureLevelTest, EveryLevelTheDeviceMakesIsTheTwoByTwoMeansOfTheLevelAbove) {
  constexpr int kW = 16, kH = 8, kLevels = 4;
  // Level 0 as the image gives it; each further level from the one above, in integers.
  std::vector<std::vector<uint32_t>> expected(kLevels);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      expected[0].push_back(static_cast<uint32_t>(x * 15) << 16 | static_cast<uint32_t>(y * 31) << 8 |
                            static_cast<uint32_t>((x * 7 + y * 13) & 0xFF));
  for (int k = 1; k < kLevels; ++k) {
    const int pw = kW >> (k - 1), ph = kH >> (k - 1);
    for (int y = 0; y < ph / 2; ++y)
      for (int x = 0; x < pw / 2; ++x) {
        uint32_t v = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) sum += expected[k - 1][static_cast<size_t>(2 * y + dy) * pw + 2 * x + dx] >> shift & 0xFF;
          v |= sum / 4 << shift;
        }
        expected[k].push_back(v);
      }
  }
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(kW, kH, &image), 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t v = expected[0][static_cast<size_t>(y) * kW + x];
      SetBaseImagePixel(&image, x, y, static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                        static_cast<int>(v & 0xFF), 255);
    }
  const int graph = MakeGraphFromBaseImage(&image);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(g->image->piece_count, 1);
  ASSERT_EQ(g->image->pieces[0].texture_width, kW);
  ASSERT_EQ(g->image->pieces[0].texture_height, kH);
  for (int managed : {1, 0}) {
    SCOPED_TRACE(managed != 0 ? "managed pool, written in place" : "default pool, through the transfer pool");
    ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
    g->image->format.managed = static_cast<uint8_t>(managed);
    g->image->mip_count = kLevels;
    ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image), 0);
    const IntRect whole{0, 0, kW, kH};
    ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0), 0);
    auto* o = static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects);
    // The levels the device made (the OpenGL stand-in makes one).
    const int levels = g->image->mip_count;
    ASSERT_TRUE(levels == kLevels || levels == 1) << levels;
    for (int k = 0; k < levels; ++k) {
      SCOPED_TRACE(k);
      UINT w = 0, h = 0;
      const std::vector<uint32_t> texels = ReadLevel(o->texture, k, &w, &h);
      ASSERT_EQ(w, static_cast<UINT>(kW >> k));
      ASSERT_EQ(h, static_cast<UINT>(kH >> k));
      EXPECT_EQ(texels, expected[k]);
    }
    for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
  }
  ReleaseBaseImage(&image);
}

}  // namespace
}  // namespace d3d9_test
