// Graph textures of several mip levels on the older device: an upload writes every level, each
// the two-by-two means of the level above, through the transfer pool (default pool) or in
// place (managed pool); on a device that makes no mip levels the graph gets a texture of one.
// A creation and an upload on a loader thread hand their device calls to the main thread; an
// upload without its level buffer fails and says so.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <utility>
#include <vector>

#include "media/core/async_load.h"
#include "media/core/thread.h"
#include "media/core/work_memory.h"
#include "media/d3d9/d3d9_pools.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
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

// A picture of w x h texels, each of its own colour: its texels (0xRRGGBB, row by row) and the
// picture as a 32-bit base image. 0 or -1.
int MakePatternImage(int w, int h, std::vector<uint32_t>* top, BASEIMAGE* image) {
  top->clear();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      top->push_back(static_cast<uint32_t>(x * 11) << 16 | static_cast<uint32_t>(y * 19) << 8 |
                     static_cast<uint32_t>((x * 7 + y * 13) & 0xFF));
  if (CreateBaseImageXRGB8(w, h, image) != 0) return -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = (*top)[static_cast<size_t>(y) * w + x];
      SetBaseImagePixel(image, x, y, static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                        static_cast<int>(v & 0xFF), 255);
    }
  return 0;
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
    BASEIMAGE image{};
    ASSERT_EQ(MakePatternImage(kW, kH, &top, &image), 0);
    const std::vector<std::vector<uint32_t>> expected = ModelLevels(top, kW, kH, kLevels);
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
      ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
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

// The level a stage samples, read from the screen: a 32 x 32 texture whose four levels are one
// colour each, drawn over a square of `side` pixels (a scale of side / 32, sides that do not
// halve evenly among them) by the stage alone, with the sampler's mip filter, level bias and
// highest level. The level chosen is the scale's level of detail moved by the bias, never more
// detailed than the highest level allowed: the nearest level with point mip filtering, the two
// nearest blended with linear (one, at a scale of an exact level), level 0 with none.
TEST_F(TextureLevelTest, TheSamplerPicksTheLevelByItsMipFilterBiasAndHighestLevel) {
  constexpr uint32_t kColour[4] = {0xC81E28, 0x14BE3C, 0x1E32D2, 0xDCD20A};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D9Api_CreateTexture(32, 32, 4, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
  ASSERT_EQ(texture->GetLevelCount(), 4u);
  for (int level = 0; level < 4; ++level) {
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D9Api_GetSurfaceLevel(texture, static_cast<uint32_t>(level), &surface), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(surface, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < (32 >> level); ++y)
      for (int x = 0; x < (32 >> level); ++x) {
        const uint32_t v = 0xFF000000u | kColour[level];
        std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &v, 4);
      }
    ASSERT_EQ(D3D9Api_SurfaceUnlockRect(surface), S_OK);
    D3D9ReleaseAndClear(surface);
  }
  DrawOnScreen(64, 48, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  for (const auto& state : {std::pair<DWORD, DWORD>{D3DRS_LIGHTING, 0}, {D3DRS_ALPHABLENDENABLE, 0},
                            {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ZENABLE, 0}, {D3DRS_FOGENABLE, 0}})
    ASSERT_EQ(D3D9Api_SetRenderState(state.first, state.second), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0), S_OK);
  ASSERT_EQ(D3D9Api_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE), S_OK);
  ASSERT_EQ(D3D9Api_SetTexture(0, texture), S_OK);
  struct Case {
    int side;
    DWORD mip_filter;
    float bias;
    DWORD highest;
    int level;
  };
  const Case cases[] = {
      {32, D3DTEXF_POINT, 0.0f, 0, 0},  {16, D3DTEXF_POINT, 0.0f, 0, 1},  {8, D3DTEXF_POINT, 0.0f, 0, 2},
      {4, D3DTEXF_POINT, 0.0f, 0, 3},   {25, D3DTEXF_POINT, 0.0f, 0, 0},  {13, D3DTEXF_POINT, 0.0f, 0, 1},
      {6, D3DTEXF_POINT, 0.0f, 0, 2},   {16, D3DTEXF_POINT, 1.0f, 0, 2},  {16, D3DTEXF_POINT, -1.0f, 0, 0},
      {32, D3DTEXF_POINT, 0.0f, 2, 2},  {8, D3DTEXF_POINT, 0.0f, 1, 2},   {8, D3DTEXF_NONE, 0.0f, 0, 0},
      {16, D3DTEXF_LINEAR, 0.0f, 0, 1}, {8, D3DTEXF_LINEAR, 0.0f, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << ", mip filter " << c.mip_filter << ", bias " << c.bias
                                    << ", highest level " << c.highest);
    DWORD bias = 0;
    std::memcpy(&bias, &c.bias, 4);
    const DWORD states[][2] = {{D3DSAMP_MAGFILTER, D3DTEXF_POINT}, {D3DSAMP_MINFILTER, D3DTEXF_POINT},
                               {D3DSAMP_MIPFILTER, c.mip_filter},   {D3DSAMP_MIPMAPLODBIAS, bias},
                               {D3DSAMP_MAXMIPLEVEL, c.highest},    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                               {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}};
    for (const auto& st : states) ASSERT_EQ(D3D9Api_SetSamplerState(0, st[0], st[1]), S_OK);
    ASSERT_EQ(D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
    struct Vertex {
      float x, y, z, rhw;
      uint32_t diffuse;
      float u, v;
    };
    const float e = static_cast<float>(c.side) - 0.5f;
    const Vertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFFu, 0, 0}, {e, -0.5f, 0, 1, 0xFFFFFFFFu, 1, 0},
                         {-0.5f, e, 0, 1, 0xFFFFFFFFu, 0, 1}, {e, e, 0, 1, 0xFFFFFFFFu, 1, 1}};
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), S_OK);
    const std::vector<uint32_t> screen = ReadSurfaceColours(D3D9ScreenSurface());
    ASSERT_EQ(screen.size(), 64u * 48u);
    int wrong = 0;
    for (int y = 0; y < c.side; ++y)
      for (int x = 0; x < c.side; ++x) {
        const uint32_t shown = screen[static_cast<size_t>(y) * 64 + x];
        bool ok = true;
        for (int shift : {16, 8, 0})
          ok = ok && std::abs(static_cast<int>(shown >> shift & 0xFF) - static_cast<int>(kColour[c.level] >> shift & 0xFF)) <= 1;
        if (!ok && ++wrong <= 2) ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown;
      }
    EXPECT_EQ(wrong, 0);
  }
  ASSERT_EQ(D3D9Api_SetTexture(0, nullptr), S_OK);
  D3D9ReleaseAndClear(texture);
}

// Every level of a graph's first piece read back, level 0 first.
std::vector<std::vector<uint32_t>> ReadLevels(const GraphHandleData* g) {
  auto* o = static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects);
  std::vector<std::vector<uint32_t>> out;
  if (o == nullptr || o->texture == nullptr) return out;
  for (int k = 0; k < static_cast<int>(o->texture->GetLevelCount()); ++k) {
    UINT w = 0, h = 0;
    out.push_back(ReadLevel(o->texture, k, &w, &h));
  }
  return out;
}

// A graph of the 20 x 12 pattern picture, with the picture and its texels; both go with it.
struct PatternGraph {
  static constexpr int kW = 20, kH = 12;
  std::vector<uint32_t> top;
  BASEIMAGE image{};
  int graph = -1;
  GraphHandleData* g = nullptr;
  PatternGraph() {
    if (MakePatternImage(kW, kH, &top, &image) == 0) graph = MakeGraphFromBaseImage(&image);
    if (graph >= 0) g = GetGraphData(graph);
  }
  ~PatternGraph() {
    if (graph >= 0) DeleteHandle(graph);
    if (image.pixels != nullptr) ReleaseBaseImage(&image);
  }
};

// A creation and an upload run on a loader thread with async data hand every device call to the
// main thread: the same calls made on the main thread with the data are refused (a thread that
// is no loader cannot post), and from the loader the graph gets the texture the direct calls
// give, every level the two-by-two means of the one above. Pooled textures and surfaces are
// taken and given back there too: none stays in use.
TEST_F(TextureLevelTest, ACreationAndAnUploadFromALoaderThreadReachTheDeviceThroughTheMainThread) {
  struct Case {
    const char* name;
    uint8_t managed;
    int levels;
    IntRect source;
    int dest_x, dest_y;
  };
  const Case cases[] = {
      {"default pool, four levels, the whole picture: a pooled texture", 0, 4, {0, 0, 20, 12}, 0, 0},
      {"default pool, one level, the whole picture: a pooled texture, by lock", 0, 1, {0, 0, 20, 12}, 0, 0},
      {"default pool, four levels, a part: pooled surfaces", 0, 4, {3, 1, 16, 10}, 5, 2},
      {"managed pool, four levels: in place", 1, 4, {0, 0, 20, 12}, 0, 0}};
  constexpr int kW = PatternGraph::kW, kH = PatternGraph::kH;
  PatternGraph pattern;
  ASSERT_NE(pattern.g, nullptr);
  GraphHandleData* g = pattern.g;
  const std::vector<uint32_t>& top = pattern.top;
  BASEIMAGE& image = pattern.image;
  ASSERT_EQ(g->image->piece_count, 1);
  auto* o = static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g->image->format.managed = c.managed;
    g->image->mip_count = c.levels;
    // The direct calls.
    ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
    ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
    ASSERT_EQ(Graphics_D3D9_BltImageToTexture(&c.source, c.dest_x, c.dest_y, g, &image, nullptr, 0, 0, 0, 0), 0);
    const std::vector<std::vector<uint32_t>> direct = ReadLevels(g);
    ASSERT_EQ(static_cast<int>(direct.size()), c.levels);
    // With async data on the main thread, nothing reaches the device.
    ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
    EXPECT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 1), -1);
    EXPECT_EQ(o->texture, nullptr);
    // From a loader thread.
    int created = -2, uploaded = -2, refused_here = -2;
    const uint32_t loader = RunOnLoaderThread([&] {
      created = Graphics_D3D9_CreateImageTextures(g->image, 1);
      uploaded = Graphics_D3D9_BltImageToTexture(&c.source, c.dest_x, c.dest_y, g, &image, nullptr, 0, 0, 0, 1);
    });
    EXPECT_NE(loader, QueryCurrentThreadId());
    EXPECT_EQ(created, 0);
    EXPECT_EQ(uploaded, 0);
    const std::vector<std::vector<uint32_t>> posted = ReadLevels(g);
    EXPECT_EQ(posted, direct);
    // The property itself: the rectangle's texels in level 0, and over the whole picture each
    // level the means of the one above.
    ASSERT_FALSE(posted.empty());
    for (int y = c.source.top; y < c.source.bottom; ++y)
      for (int x = c.source.left; x < c.source.right; ++x)
        ASSERT_EQ(posted[0][static_cast<size_t>(y - c.source.top + c.dest_y) * kW + (x - c.source.left + c.dest_x)],
                  top[static_cast<size_t>(y) * kW + x])
            << x << ", " << y;
    if (c.source.right - c.source.left == kW && c.source.bottom - c.source.top == kH) {
      EXPECT_EQ(posted, ModelLevels(top, kW, kH, c.levels));
    }
    for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
    for (const D3D9PoolTextureEntry& e : GetD3D9TransferPools().textures) EXPECT_EQ(e.in_use, 0);
    // An upload in place with async data, on the main thread: refused, the texture unchanged.
    if (c.managed != 0) {
      const IntRect corner{0, 0, 4, 4};
      BASEIMAGE black{};
      ASSERT_EQ(CreateBaseImageXRGB8(4, 4, &black), 0);
      refused_here = Graphics_D3D9_BltImageToTexture(&corner, 0, 0, g, &black, nullptr, 0, 0, 0, 1);
      ReleaseBaseImage(&black);
      EXPECT_EQ(refused_here, -1);
      EXPECT_EQ(ReadLevels(g), direct);
    }
  }
}

// An upload of several levels whose work buffer cannot be had says so in the log and fails,
// writing nothing and leaving no pooled object in use; the next upload goes through.
// The twins of a texture level's lock, of a cube face level's lock and of a plain surface's
// creation, by both routes: flag 0 calls the method at once; flag 1 from a loader thread runs it
// on the main thread, the loader receiving the result and the out-values (locked memory it then
// writes, the created surface). Flag 1 on the main thread, where there is no loader, is refused
// with -1 and reaches nothing. Odd sizes: level 1 of an 11 x 7 texture (5 x 3), level 1 of face 3
// of a cube of edge 7 (3 x 3), a 7 x 5 plain surface.
TEST_F(TextureLevelTest, TheLockAndPlainSurfaceTwinsCallAtOnceOrThroughTheMainThread) {
  using platform::d3d9::D3DLOCKED_RECT;
  using platform::d3d9::D3DSURFACE_DESC;
  const auto texel = [](int route, int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(route + 1) << 16 | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y);
  };
  // Writes the locked w x h texels of the route.
  const auto write = [&](const D3DLOCKED_RECT& locked, int route, int w, int h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = texel(route, x, y);
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &c, 4);
      }
  };
  // The surface holds the route's w x h texels.
  const auto expect_texels = [&](IDirect3DSurface9* surface, int route, int w, int h) {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(surface, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = 0;
        std::memcpy(&c, static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, 4);
        EXPECT_EQ(c, texel(route, x, y)) << x << ", " << y;
      }
    D3D9Api_SurfaceUnlockRect(surface);
  };
  for (const int route : {0, 1}) {
    SCOPED_TRACE(route == 0 ? "at once" : "from a loader thread");
    IDirect3DTexture9* texture = nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3D9Api_CreateTexture(11, 7, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &texture, nullptr), S_OK);
    ASSERT_EQ(D3D9Api_CreateCubeTexture(7, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &cube, nullptr), S_OK);
    HRESULT results[5] = {-2, -2, -2, -2, -2};
    IDirect3DSurface9* plain = nullptr;
    const auto work = [&] {
      D3DLOCKED_RECT locked{};
      results[0] = D3D9Api_TextureLockRectAsync(texture, 1, &locked, nullptr, 0, route);
      if (results[0] == S_OK) write(locked, route, 5, 3);
      results[1] = D3D9Api_TextureUnlockRectAsync(texture, 1, route);
      locked = D3DLOCKED_RECT{};
      results[2] = D3D9Api_CubeTextureLockRectAsync(cube, 3, 1, &locked, nullptr, 0, route);
      if (results[2] == S_OK) write(locked, route, 3, 3);
      results[3] = D3D9Api_CubeTextureUnlockRectAsync(cube, 3, 1, route);
      results[4] = D3D9Api_CreateOffscreenPlainSurfaceAsync(7, 5, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr,
                                                            route);
    };
    if (route == 0) {
      work();
    } else {
      EXPECT_NE(RunOnLoaderThread(work), QueryCurrentThreadId());
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(results[i], S_OK) << i;
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(D3D9Api_GetSurfaceLevel(texture, 1, &level), S_OK);
    expect_texels(level, route, 5, 3);
    level->Release();
    ASSERT_EQ(D3D9Api_GetCubeMapSurfaceAsync(cube, 3, 1, &level, 0), S_OK);
    expect_texels(level, route, 3, 3);
    level->Release();
    ASSERT_NE(plain, nullptr);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(plain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.width, 7u);
    EXPECT_EQ(desc.height, 5u);
    EXPECT_EQ(desc.format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.pool, D3DPOOL_SYSTEMMEM);
    plain->Release();
    // Flag 1 on the main thread: refused, nothing locked or made.
    D3DLOCKED_RECT refused{};
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(D3D9Api_TextureLockRectAsync(texture, 1, &refused, nullptr, 0, 1), -1);
    EXPECT_EQ(D3D9Api_CubeTextureLockRectAsync(cube, 3, 1, &refused, nullptr, 0, 1), -1);
    EXPECT_EQ(refused.bits, nullptr);
    EXPECT_EQ(D3D9Api_TextureUnlockRectAsync(texture, 1, 1), -1);
    EXPECT_EQ(D3D9Api_CubeTextureUnlockRectAsync(cube, 3, 1, 1), -1);
    EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurfaceAsync(7, 5, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &none, nullptr, 1), -1);
    EXPECT_EQ(none, nullptr);
    texture->Release();
    cube->Release();
  }
}

TEST_F(TextureLevelTest, AnUploadWhoseLevelBufferCannotBeHadSaysSoAndFails) {
  constexpr int kW = PatternGraph::kW, kH = PatternGraph::kH, kLevels = 4;
  PatternGraph pattern;
  ASSERT_NE(pattern.g, nullptr);
  GraphHandleData* g = pattern.g;
  BASEIMAGE& image = pattern.image;
  const IntRect whole{0, 0, kW, kH};
  for (uint8_t managed : {1, 0}) {
    SCOPED_TRACE(managed != 0 ? "managed pool, in place" : "default pool, through a pooled texture");
    log_folder::LogFolder log;
    ASSERT_EQ(Graphics_D3D9_ReleaseImageTextures(g->image), 0);
    g->image->format.managed = managed;
    g->image->mip_count = kLevels;
    ASSERT_EQ(Graphics_D3D9_CreateImageTextures(g->image, 0), 0);
    const std::vector<std::vector<uint32_t>> before = ReadLevels(g);
    SetWorkMemoryFailureForTest(true);
    const int failed = Graphics_D3D9_BltImageToTexture(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, 0);
    SetWorkMemoryFailureForTest(false);
    EXPECT_EQ(failed, -1);
    EXPECT_NE(log.Read().find("テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました"),
              std::string::npos)
        << log.Read();
    EXPECT_EQ(ReadLevels(g), before);
    for (const D3D9PoolSurfaceEntry& e : GetD3D9TransferPools().surfaces) EXPECT_EQ(e.in_use, 0);
    for (const D3D9PoolTextureEntry& e : GetD3D9TransferPools().textures) EXPECT_EQ(e.in_use, 0);
    ASSERT_EQ(Graphics_D3D9_BltImageToTexture(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(ReadLevels(g), ModelLevels(pattern.top, kW, kH, kLevels));
  }
}

}  // namespace
}  // namespace d3d9_test
