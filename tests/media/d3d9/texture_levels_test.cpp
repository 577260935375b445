// Graph textures of several mip levels on the older device: an upload writes every level, each
// the two-by-two means of the level above, through the transfer pool (default pool) or in
// place (managed pool); on a device that makes no mip levels the graph gets a texture of one.
#include <algorithm>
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

// The levels below level 0 as the formula gives them: each texel the mean (rounded down) of
// the two by two texels above it, of the two beside or over each other where the level above is
// one texel wide or high; an odd last column or row of the level above takes no part.
std::vector<std::vector<uint32_t>> ModelLevels(const std::vector<uint32_t>& top, int w, int h, int levels) {
  std::vector<std::vector<uint32_t>> out{top};
  for (int k = 1; k < levels; ++k) {
    const std::vector<uint32_t>& above = out.back();
    const int pw = std::max(1, w >> (k - 1)), ph = std::max(1, h >> (k - 1));
    const int lw = std::max(1, pw / 2), lh = std::max(1, ph / 2);
    std::vector<uint32_t> level;
    for (int y = 0; y < lh; ++y)
      for (int x = 0; x < lw; ++x) {
        std::vector<uint32_t> taken;
        for (int dy = 0; dy < (ph == 1 ? 1 : 2); ++dy)
          for (int dx = 0; dx < (pw == 1 ? 1 : 2); ++dx)
            taken.push_back(above[static_cast<size_t>(ph == 1 ? 0 : 2 * y + dy) * pw + (pw == 1 ? 0 : 2 * x + dx)]);
        uint32_t v = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t sum = 0;
          for (uint32_t t : taken) sum += t >> shift & 0xFF;
          v |= sum / static_cast<uint32_t>(taken.size()) << shift;
        }
        level.push_back(v);
      }
    out.push_back(level);
  }
  return out;
}

TEST_F(TextureLevelTest, EveryLevelTheDeviceMakesIsTheTwoByTwoMeansOfTheLevelAbove) {
  struct Case {
    const char* name;
    int width, height, levels;
  };
  // Sizes that halve evenly, and ones whose levels come to odd sizes and to one texel across.
  const Case cases[] = {{"16 x 8, four levels", 16, 8, 4}, {"20 x 12: 10 x 6, 5 x 3, 2 x 1", 20, 12, 4},
                        {"12 x 2: 6 x 1, 3 x 1, 1 x 1", 12, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int kW = c.width, kH = c.height, kLevels = c.levels;
    std::vector<uint32_t> top;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        top.push_back(static_cast<uint32_t>(x * 11) << 16 | static_cast<uint32_t>(y * 19) << 8 |
                      static_cast<uint32_t>((x * 7 + y * 13) & 0xFF));
    const std::vector<std::vector<uint32_t>> expected = ModelLevels(top, kW, kH, kLevels);
    BASEIMAGE image{};
    ASSERT_EQ(CreateBaseImageXRGB8(kW, kH, &image), 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t v = top[static_cast<size_t>(y) * kW + x];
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
      // The device makes every level asked for.
      ASSERT_EQ(g->image->mip_count, kLevels);
      ASSERT_EQ(o->texture->GetLevelCount(), static_cast<DWORD>(kLevels));
      for (int k = 0; k < kLevels; ++k) {
        SCOPED_TRACE(k);
        UINT w = 0, h = 0;
        const std::vector<uint32_t> texels = ReadLevel(o->texture, k, &w, &h);
        ASSERT_EQ(w, static_cast<UINT>(std::max(1, kW >> k)));
        ASSERT_EQ(h, static_cast<UINT>(std::max(1, kH >> k)));
        EXPECT_EQ(texels, expected[static_cast<size_t>(k)]);
      }
      for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
    }
    DeleteHandle(graph);
    ReleaseBaseImage(&image);
  }
}

}  // namespace
}  // namespace d3d9_test
