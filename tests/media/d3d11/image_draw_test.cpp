// Graph images on the Direct3D 11 back end over Mesa's software rasteriser, against the
// software renderer: each scene is drawn through the public draw calls once in software and
// once on the device (the graphics system restarted between) and read back through the draw
// target lock; the two pictures must agree within the scene's tolerance.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_shapes.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/draw_scenes.h"

namespace d3d11_test {
namespace image_draw {

using namespace ZiDiv;
using namespace platform::d3d11;

constexpr int kScreenWidth = kSceneWidth, kScreenHeight = kSceneHeight;

using testsupport::DrawScene;
using testsupport::SceneMatch;

uint32_t Texel(int x, int y) { return testsupport::SceneTexel(x, y); }

// A graph of the size filled with the texels, its textures at most `max_texture` wide (0:
// the device's limit).
int MakePatternGraph(int width, int height, int max_texture) {
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.color_key = 0xFF00FF;
  settings.max_texture_size = max_texture;
  return MakeFilledGraph(settings, width, height, Texel, 0, 1);
}

using Match = SceneMatch;
using Scene = DrawScene;

class ImageDrawTest : public SceneTest {
 protected:
  // Draws the scene on a screen cleared to dark grey and reads it back; `device` chooses
  // the back end.
  Picture Run(const Scene& scene, bool device) {
    BeginScene(device);
    const int graph = MakePatternGraph(20, 12, scene.max_texture);
    EXPECT_GE(graph, 0);
    if (device && graph >= 0 && scene.max_texture > 0) {
      EXPECT_GT(GetGraphData(graph)->tile_count, 1);
    }
    if (graph >= 0) scene.draw(graph);
    Picture picture = ReadScreen();
    EndScene();
    return picture;
  }
  void OpenWindowOnce() {
    // The fast turns read the sine table that the library's start fills.
    BuildSineTable();
    if (window_ == 0) OpenWindow(kScreenWidth, kScreenHeight);
  }
};

TEST_F(ImageDrawTest, ScenesOnTheDeviceMatchTheSoftwareRenderer) {
  const std::vector<Scene> scenes = testsupport::DrawPathScenes();
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    ExpectPicturesAgree(soft, device, testsupport::SceneMatchSteps(scene.match),
                        testsupport::SceneMatchNeighbours(scene.match));
  }
}

TEST_F(ImageDrawTest, DrawsThroughABlendGraphMatchTheSoftwareRenderer) {
  for (const Scene& scene : testsupport::PatternBlendScenes()) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    ExpectPicturesAgree(soft, device, testsupport::SceneMatchSteps(scene.match),
                        testsupport::SceneMatchNeighbours(scene.match));
  }
}

// The device drops its blend texture with the old device's textures; the blend graph set before
// the loss is handed to the new device, so the same draws give the same frame.
TEST_F(ImageDrawTest, ABlendGraphSetBeforeADeviceLossBlendsTheDrawsAfterIt) {
  for (const testsupport::PatternAcrossLossCase& c : testsupport::PatternAcrossLossCases()) {
    SCOPED_TRACE(c.name);
    BeginScene(true);
    int graph = -1, pattern = -1;
    testsupport::LoadSceneGraphsWithSources(8, &graph, &pattern);
    ASSERT_GE(graph, 0);
    ASSERT_GE(pattern, 0);
    ASSERT_GT(GetGraphData(graph)->tile_count, 1);
    testsupport::SetPatternAcrossLoss(c, pattern);
    testsupport::DrawPatternAcrossLossFrame(graph);
    const Picture before = ReadScreen();
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    testsupport::DrawPatternAcrossLossFrame(graph);
    const Picture after = ReadScreen();
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    int differ = 0;
    for (size_t i = 0; i < after.pixels.size(); ++i) differ += after.pixels[i] != before.pixels[i] ? 1 : 0;
    EXPECT_EQ(differ, 0);
    // The blend graph shows in the frame: without it the same draws differ.
    SetPatternGraphWithParams(-1, c.kind, 0, 0);
    testsupport::DrawPatternAcrossLossFrame(graph);
    EXPECT_FALSE(ReadScreen().pixels == before.pixels);
    EndScene();
  }
}

TEST_F(ImageDrawTest, DrawsThroughAMaskMatchTheSoftwareRenderer) {
  for (const Scene& scene : testsupport::MaskScenes()) {
    SCOPED_TRACE(scene.name);
    const Picture soft = Run(scene, false);
    const Picture device = Run(scene, true);
    ExpectPicturesAgree(soft, device, 0, false);
  }
}

// A texture wider than the image repeats the last column and row once, so that filtering at
// the image's edge reads the edge again; nothing more of the texture is written.
TEST_F(ImageDrawTest, AnUploadRepeatsTheLastColumnAndRowInsideALargerTexture) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  // Textures of powers of two: the image's 20 x 12 pixels go into 32 x 16.
  GetGraphicsSystemState().power_of_two_required = 1;
  GetGraphicsSystemState().non_power_of_two_conditional = 0;
  const int graph = MakePatternGraph(20, 12, 0);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_EQ(g->image->piece_count, 1);
  const GraphTexturePiece& piece = g->image->pieces[0];
  ASSERT_EQ(piece.texture_width, 32);
  ASSERT_EQ(piece.texture_height, 16);
  auto* objects = static_cast<D3D11TextureObjects*>(piece.objects);
  D3D11_TEXTURE2D_DESC desc{};
  objects->texture->GetDesc(&desc);
  ASSERT_EQ(desc.format, DXGI_FORMAT_R8G8B8A8_UNORM);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &staging), S_OK);
  // Known bytes first, to see which texels the upload leaves alone.
  std::vector<uint32_t> marker(32 * 16, 0x12345678u);
  D3D11Api_UpdateSubresource(objects->texture, 0, nullptr, marker.data(), 32 * 4, 0);
  const IntRect whole{0, 0, 20, 12};
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(20, 12, &image), 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) SetBaseImagePixel(&image, x, y, x * 10, y * 20, 7, 255);
  ASSERT_EQ(BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0), 0);
  ReleaseBaseImage(&image);
  D3D11Api_CopyResource(staging, objects->texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint32_t texel;
      std::memcpy(&texel, static_cast<uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch + x * 4, 4);
      const int ix = x < 20 ? x : 19, iy = y < 12 ? y : 11;
      // The texture is the alpha-test row's 32-bit format: red in the low byte.
      const uint32_t expected = x <= 20 && y <= 12
                                    ? 0xFF000000u | 7u << 16 | static_cast<uint32_t>(iy * 20) << 8 |
                                          static_cast<uint32_t>(ix * 10)
                                    : 0x12345678u;
      if (texel != expected && ++wrong <= 4)
        ADD_FAILURE() << "texel " << x << "," << y << std::hex << ": " << texel << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
  D3D11Api_UnmapAsync(staging, 0, 0);
  D3D11Api_ReleaseTexture2D(staging);
}

// A re-created device makes every graph's textures again and the graphs are filled from what
// they were made from: the next frame shows what the last one did.
TEST_F(ImageDrawTest, AfterTheDeviceIsMadeAgainTheGraphsDrawAsBefore) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  BASEIMAGE image{};
  ASSERT_EQ(CreateBaseImageXRGB8(20, 12, &image), 0);
  testsupport::FillOpaqueBaseImage(&image, Texel);
  const int loaded = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  ASSERT_GE(loaded, 0);
  const int tiled = MakePatternGraph(20, 12, 8);
  ASSERT_GE(tiled, 0);
  const auto frame = [&] {
    SetBackgroundColor(40, 40, 40, 0);
    ClearDrawTarget();
    DrawGraphAt(5, 5, loaded, 0);
    DrawGraphStretched(40, 10, 80, 34, loaded, 0);
    return ReadScreen();
  };
  const Picture before = frame();
  ASSERT_EQ(before.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  EXPECT_EQ(before.At(5, 5), Texel(0, 0));
  const int live = LiveObjectSum();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  // Nothing of the old device is left behind (states made on first use come back later).
  EXPECT_LE(LiveObjectSum(), live);
  // Each piece of the other graph has a texture of the new device.
  GraphHandleData* g = GetGraphData(tiled);
  for (int i = 0; i < g->image->piece_count; ++i)
    EXPECT_NE(static_cast<D3D11TextureObjects*>(g->image->pieces[i].objects)->view, nullptr);
  const Picture after = frame();
  EXPECT_TRUE(after.pixels == before.pixels);
}

// A graph of the size filled with the texels, made from a base image so that a re-created
// device fills it again from the kept source.
int MakeRestorableGraph(int width, int height) {
  BASEIMAGE image{};
  if (CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  testsupport::FillOpaqueBaseImage(&image, Texel);
  const int graph = MakeGraphFromBaseImage(&image);
  ReleaseBaseImage(&image);
  return graph;
}

// A re-created device deletes the graphs marked for deletion on device loss instead of filling
// them again (the white graph is one: its handle is forgotten and the next request makes it
// anew); the graphs without the mark keep their handles and their pictures.
TEST_F(ImageDrawTest, AfterTheDeviceIsMadeAgainTheGraphsMarkedForDeletionAreGone) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int kept = MakeRestorableGraph(21, 13);
  const int marked = MakeRestorableGraph(7, 5);
  ASSERT_GE(kept, 0);
  ASSERT_GE(marked, 0);
  ASSERT_EQ(SetGraphDeleteOnDeviceLoss(marked, 1), 0);
  const int white = GetWhiteGraph();
  ASSERT_GT(white, 0);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(GetGraphData(marked), nullptr);
  EXPECT_EQ(GetGraphData(white), nullptr);
  ASSERT_NE(GetGraphData(kept), nullptr);
  const int white_again = GetWhiteGraph();
  ASSERT_GT(white_again, 0);
  EXPECT_NE(white_again, white);
  SetBackgroundColor(40, 40, 40, 0);
  ClearDrawTarget();
  DrawGraphAt(3, 4, kept, 0);
  DrawGraphAt(40, 30, white_again, 0);
  const Picture after = ReadScreen();
  ASSERT_EQ(after.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  // Exact: opaque texels drawn unscaled at whole positions, the last column and row included.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{20, 12}, std::pair{19, 11}})
    EXPECT_EQ(after.At(3 + x, 4 + y), Texel(x, y)) << x << "," << y;
  EXPECT_EQ(after.At(40, 30), 0xFFFFFFu);
  EXPECT_EQ(after.At(47, 37), 0xFFFFFFu);
  EXPECT_EQ(after.At(48, 38), 0x282828u);
}

// The vertices the draws leave in the batch: corners, texture coordinates and the order of the
// two triangles.
struct Corner {
  float x, y, u, v;
};

// The last `n` vertices appended to the batch, as position and texture coordinates.
std::vector<Corner> LastVertices(int n) {
  const D3D11VertexBatch& b = GetD3D11VertexBatch();
  std::vector<Corner> out;
  if (b.count < n || b.write == nullptr) return out;
  const uint8_t* at = b.write - static_cast<size_t>(n) * 28;
  for (int i = 0; i < n; ++i, at += 28) {
    float f[7];
    std::memcpy(f, at, sizeof f);
    out.push_back(Corner{f[0], f[1], f[5], f[6]});
  }
  return out;
}

// An image drawn with its transparent colour and an alpha test: a stretched draw in whole pixels
// counts as drawn in whole pixels (alpha test, no blend of its edges) unless the draws are
// filtered bilinearly, where it blends by the alpha channel as a draw at fractions does; a draw
// at its own size in whole pixels keeps the alpha test whatever the filter.
TEST_F(ImageDrawTest, AStretchInWholePixelsKeepsTheAlphaTestUnlessFilteredBilinearly) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int graph = MakePatternGraph(13, 7, 0);
  ASSERT_GE(graph, 0);
  GraphHandleData* g = GetGraphData(graph);
  ASSERT_NE(g, nullptr);
  g->image->format.alpha_channel = 0;
  g->image->format.alpha_test = 1;
  SetBlendModeAndParam(0, 255);
  const struct {
    const char* name;
    int filter;
    bool stretched;
    int test_use, channel_use;
  } cases[] = {
      {"stretched, nearest", 0, true, 1, 0},
      {"stretched, bilinear", 1, true, 0, 1},
      {"own size, bilinear", 1, false, 1, 0},
      {"stretched, nearest again", 0, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDrawFilterMode(c.filter);
    ASSERT_EQ(c.stretched ? DrawGraphStretched(5, 6, 32, 20, graph, 1) : DrawGraphAt(5, 6, graph, 1), 0);
    EXPECT_EQ(GetD3D11BlendSettings().alpha_test_use, c.test_use);
    EXPECT_EQ(GetD3D11BlendSettings().alpha_channel_use, c.channel_use);
  }
  SetDrawFilterMode(0);
}

TEST_F(ImageDrawTest, ImageDrawsWriteTheirCornersInQuadOrder) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth * 4, kScreenHeight * 4), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int wide = MakePatternGraph(40, 20, 0), square = MakePatternGraph(31, 31, 0);
  ASSERT_GE(wide, 0);
  ASSERT_GE(square, 0);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  // A 31 x 31 graph turned by 0.5 about (100, 100) in nearest mode: centre (99.5, 99.5), half
  // 15.5, the bottom corners mirrored through the centre.
  const auto turned = [&](float gx, float gy) {
    const float dx = gx - 15.5f, dy = gy - 15.5f;
    return Corner{99.5f + (dx * c - dy * s), 99.5f + (dy * c + dx * s), gx / 31, gy / 31};
  };
  struct Case {
    const char* name;
    std::function<void()> draw;
    std::vector<Corner> expected;  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {"an image overlapping the left edge by 10 pixels is cut there",
       [&] { DrawGraphAt(-10, 7, wide, 0); },
       {{0, 7, 10.0f / 40, 0}, {30, 7, 1, 0}, {0, 27, 10.0f / 40, 1}, {30, 27, 1, 1}}},
      {"an image wholly inside is written as it stands",
       [&] { DrawGraphAt(3, 4, wide, 0); },
       {{3, 4, 0, 0}, {43, 4, 1, 0}, {3, 24, 0, 1}, {43, 24, 1, 1}}},
      {"a stretch from (100, 0) to (0, 50) mirrors",
       [&] { DrawGraphStretched(100, 0, 0, 50, wide, 0); },
       {{100, 0, 0, 0}, {0, 0, 1, 0}, {100, 50, 0, 1}, {0, 50, 1, 1}}},
      {"31 x 31 turned by 0.5 about an int centre",
       [&] { DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.5, square, 0, 0, 0); },
       {turned(0, 0), turned(31, 0), turned(0, 31), turned(31, 31)}},
      // Centre (100.5, 50.5); the turned edges fall on whole pixels and move back by a half.
      {"a quarter turn about (100.25, 50) is snapped to half pixels",
       [&] { DrawGraphRotatedTurnF(100.25f, 50.0f, 1.0, 3.14159265358979 / 2, square, 0, 0, 0); },
       {{115.5f, 34.5f, 0, 0}, {115.5f, 65.5f, 1, 0}, {84.5f, 34.5f, 0, 1}, {84.5f, 65.5f, 1, 1}}},
      {"a horizontal turn flag of 2 does not mirror",
       [&] { DrawGraphRotatedTurnF(100.0f, 100.0f, 1.0, 0.0, square, 0, 2, 0); },
       {{84, 84, 0, 0}, {115, 84, 1, 0}, {84, 115, 0, 1}, {115, 115, 1, 1}}},
      {"the fast turn keeps the float centre and does not snap",
       [&] { DrawGraphRotatedTurnFastF(100.25f, 50.0f, 1.0f, 0.0f, wide, 0, 0, 0); },
       {{80.25f, 40, 0, 0}, {120.25f, 40, 1, 0}, {80.25f, 60, 0, 1}, {120.25f, 60, 1, 1}}},
      {"a quarter turn of an even graph about (100.25, 50) lies on half pixels already",
       [&] { DrawGraphRotatedTurnF(100.25f, 50.0f, 1.0, 3.14159265358979 / 2, wide, 0, 0, 0); },
       {{110.5f, 30.5f, 0, 0}, {110.5f, 70.5f, 1, 0}, {90.5f, 30.5f, 0, 1}, {90.5f, 70.5f, 1, 1}}},
  };
  SetDrawFilterMode(0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    k.draw();
    const std::vector<Corner> got = LastVertices(6);
    ASSERT_EQ(got.size(), 6u);
    // Top-left, top-right, bottom-left, bottom-right, bottom-left, top-right.
    static const int kCorner[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
      const Corner& e = k.expected[kCorner[i]];
      EXPECT_NEAR(got[i].x, e.x, 1e-3) << i;
      EXPECT_NEAR(got[i].y, e.y, 1e-3) << i;
      EXPECT_NEAR(got[i].u, e.u, 1e-5) << i;
      EXPECT_NEAR(got[i].v, e.v, 1e-5) << i;
    }
  }
}

// Through a blend graph a turn in nearest mode about a fractional centre keeps its corners where
// the turn puts them: the edges that fall on whole pixels are not moved back by a half, as they
// are without one.
TEST_F(ImageDrawTest, ATurnThroughABlendGraphLeavesItsEdgesOnWholePixels) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth * 4, kScreenHeight * 4), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int square = MakePatternGraph(31, 31, 0);
  ASSERT_GE(square, 0);
  SetDrawFilterMode(0);
  SetPatternGraphWithParams(testsupport::MakeScenePatternGraph(), 1, 100, 0);
  // Centre (100.5, 50.5), half 15.5, a quarter turn: (x, y) of a corner goes to
  // (100.5 - (gy - 15.5), 50.5 + (gx - 15.5)).
  const float expected[4][2] = {{116, 35}, {116, 66}, {85, 35}, {85, 66}};
  Graphics_D3D11_FlushVertexBatch(0, 0);
  ASSERT_EQ(DrawGraphRotatedTurnF(100.25f, 50.0f, 1.0, 3.14159265358979 / 2, square, 0, 0, 0), 0);
  const D3D11VertexBatch& b = GetD3D11VertexBatch();
  ASSERT_EQ(b.texture_mode, 2);
  ASSERT_GE(b.count, 6);
  // Six vertices of 40 bytes: top-left, top-right, bottom-left, bottom-right, bottom-left,
  // top-right.
  const uint8_t* at = b.write - 6 * 40;
  static const int kCorner[6] = {0, 1, 2, 3, 2, 1};
  for (int i = 0; i < 6; ++i, at += 40) {
    float xy[2];
    std::memcpy(xy, at, sizeof xy);
    EXPECT_NEAR(xy[0], expected[kCorner[i]][0], 1e-3) << i;
    EXPECT_NEAR(xy[1], expected[kCorner[i]][1], 1e-3) << i;
  }
  SetPatternGraphWithParams(-1, 1, 0, 0);
}

// Lines sit on pixel centres, their ends pulled back by 0.1 along a straight line; a box
// outline is four one-pixel bands.
TEST_F(ImageDrawTest, ShapeVerticesSitWhereTheirPixelsAre) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const auto last = [](int n) {
    const D3D11VertexBatch& b = GetD3D11VertexBatch();
    std::vector<std::pair<float, float>> out;
    const uint8_t* at = b.write - static_cast<size_t>(n) * 20;
    for (int i = 0; i < n; ++i, at += 20) {
      float f[2];
      std::memcpy(f, at, sizeof f);
      out.emplace_back(f[0], f[1]);
    }
    return out;
  };
  using Points = std::vector<std::pair<float, float>>;
  struct Case {
    const char* name;
    std::function<void()> draw;
    Points expected;
  } cases[] = {
      {"a line to the right", [] { DrawLineShape(10, 5, 20, 5, PackScreenColor(255, 255, 255), 1); },
       {{10.4f, 5.5f}, {20.4f, 5.5f}}},
      {"a line to the left", [] { DrawLineShape(20, 5, 10, 5, PackScreenColor(255, 255, 255), 1); },
       {{20.6f, 5.5f}, {10.6f, 5.5f}}},
      {"a line down", [] { DrawLineShape(3, 2, 3, 9, PackScreenColor(255, 255, 255), 1); },
       {{3.5f, 2.4f}, {3.5f, 9.4f}}},
      {"a diagonal line", [] { DrawLineShape(1, 2, 7, 9, PackScreenColor(255, 255, 255), 1); },
       {{1.5f, 2.5f}, {7.5f, 9.5f}}},
      {"a box outline's top and right bands",
       [] { DrawBoxOutlineShape(10, 10, 20, 20, PackScreenColor(255, 255, 255)); },
       {{10, 10}, {20, 10}, {10, 11}, {20, 11}, {10, 11}, {20, 10},
        {19, 11}, {20, 11}, {19, 20}, {20, 20}, {19, 20}, {20, 11}}},
      {"a filled box given backwards", [] { DrawFilledBoxShape(30, 20, 10, 5, PackScreenColor(255, 255, 255)); },
       {{10, 5}, {30, 5}, {10, 20}, {30, 20}, {10, 20}, {30, 5}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    k.draw();
    const int n = static_cast<int>(k.expected.size());
    // The outline writes 24 vertices; its first twelve are the top and right bands.
    const int written = GetD3D11VertexBatch().count;
    ASSERT_GE(written, n);
    const Points got = last(written);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(got[i].first, k.expected[i].first, 1e-5) << i;
      EXPECT_NEAR(got[i].second, k.expected[i].second, 1e-5) << i;
    }
  }
}

// Filling fills drawable images only: another image is left as it is and 2 says so.
TEST_F(ImageDrawTest, FillingAnImageThatIsNotDrawableReturnsTwo) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int plain = MakePatternGraph(8, 8, 0), drawable = MakeScreenGraph(8, 8, 0);
  ASSERT_GE(plain, 0);
  ASSERT_GE(drawable, 0);
  EXPECT_EQ(Graphics_D3D11_FillImage(GetGraphData(plain)->image, 1, 2, 3, 4, 0), 2);
  EXPECT_EQ(Graphics_D3D11_FillImage(GetGraphData(drawable)->image, 10, 20, 30, 255, 0), 0);
  const IntRect rect{0, 0, 8, 8};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(drawable), &rect, &view), 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 7, 7) & 0xFFFFFF, 0x0A141Eu);
  Graphics_D3D11_UnlockDrawTarget();
  ASSERT_EQ(Graphics_D3D11_LockGraph(GetGraphData(plain), &rect, &view), 0);
  EXPECT_EQ(GetBaseImagePixelARGB(&view, 1, 0) & 0xFFFFFF, Texel(1, 0));
  Graphics_D3D11_UnlockDrawTarget();
}

// A quad that is no parallelogram is drawn as a grid spread over it: the whole image lies
// inside the quad, its top-left texel at the top-left corner, its bottom-right one at the
// bottom-right corner, and nothing outside.
TEST_F(ImageDrawTest, AQuadThatIsNoParallelogramIsCoveredByAGrid) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int graph = MakePatternGraph(20, 12, 0);
  ASSERT_GE(graph, 0);
  SetBackgroundColor(40, 40, 40, 0);
  ClearDrawTarget();
  // A trapezoid: the top edge 20 wide, the bottom 60.
  ASSERT_EQ(DrawGraphOnQuadF(30, 10, 50, 10, 70, 50, 10, 50, graph, 0), 0);
  const Picture p = ReadScreen();
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  EXPECT_EQ(p.At(30, 10), Texel(0, 0));
  EXPECT_EQ(p.At(69, 49), Texel(19, 11));
  for (const auto& [x, y] : {std::pair{29, 10}, {50, 10}, {9, 49}, {70, 49}, {40, 9}, {40, 50}, {12, 20}})
    EXPECT_EQ(p.At(x, y), 0x282828u) << x << "," << y;
  EXPECT_NE(p.At(40, 30), 0x282828u);
}

// Oval radii beyond 32,767 would overflow the oval's steps: ovals that large are refused and
// nothing is drawn, a circle-shaped one too; an oval radius of 0 too, and a negative one draws as
// its size. A circle of such a radius is drawn (its walk costs the area's rows): a radius of
// 70,000 about the middle covers the whole screen, and its outline misses it.
TEST_F(ImageDrawTest, OvalsOfHugeOrNoRadiusAreRefusedWhileHugeCirclesDraw) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const uint32_t white = PackScreenColor(255, 255, 255);
  SetBackgroundColor(40, 40, 40, 0);
  ClearDrawTarget();
  struct Case {
    int rx, ry, fill, result;
  } cases[] = {{32768, 5, 1, -1}, {5, 46341, 0, -1}, {0, 5, 1, -1}, {70000, 70000, 1, -1}, {INT32_MIN, 7, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rx);
    EXPECT_EQ(Graphics_D3D11_DrawOval(40, 30, c.rx, c.ry, white, c.fill), c.result);
  }
  EXPECT_EQ(Graphics_D3D11_DrawCircle(40, 30, 70000, white, 0), 0);
  EXPECT_EQ(Graphics_D3D11_DrawCircle(40, 30, -1, white, 1), -1);
  const Picture untouched = ReadScreen();
  ASSERT_EQ(untouched.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
  for (uint32_t p : untouched.pixels) ASSERT_EQ(p, 0x282828u);
  EXPECT_EQ(Graphics_D3D11_DrawOval(40, 30, -6, -3, white, 1), 0);
  const Picture drawn = ReadScreen();
  // A single pixel reads back with an alpha of 0xFF whatever the screen holds there.
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(40 - 6, 30)), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(0, 0)), 0xFF282828u);
  EXPECT_EQ(drawn.At(40 - 6, 30), 0xFFFFFFu);
  EXPECT_EQ(drawn.At(40 + 6, 30), 0xFFFFFFu);
  EXPECT_EQ(drawn.At(40, 30 - 3), 0xFFFFFFu);
  EXPECT_EQ(drawn.At(40, 30 - 4), 0x282828u);
  EXPECT_EQ(Graphics_D3D11_DrawCircle(40, 30, 70000, white, 1), 0);
  const Picture covered = ReadScreen();
  for (uint32_t p : covered.pixels) ASSERT_EQ(p, 0xFFFFFFu);
}

// A filled circle or oval keeps its row map in the shared work buffer: when that buffer cannot
// grow, the draw logs the memory failure, reports -1 and draws nothing; an outline needs no row
// map and still draws. With memory again the fill draws (odd area height: the last row too).
TEST_F(ImageDrawTest, AFillWhoseRowMapCannotBeHadLogsTheFailureAndDrawsNothing) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const uint32_t white = PackScreenColor(255, 255, 255);
  SetDrawAreaRect(0, 0, kScreenWidth, 41);
  const struct Case {
    const char* name;
    std::function<int()> fill, outline;
    int x, y;  // a pixel of the fill inside the outline
  } cases[] = {
      {"circle", [&] { return Graphics_D3D11_DrawCircle(40, 30, 10, white, 1); },
       [&] { return Graphics_D3D11_DrawCircle(40, 30, 10, white, 0); }, 40, 40},
      {"oval", [&] { return Graphics_D3D11_DrawOval(40, 30, 9, 5, white, 1); },
       [&] { return Graphics_D3D11_DrawOval(40, 30, 9, 5, white, 0); }, 33, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBackgroundColor(40, 40, 40, 0);
    ClearDrawTarget();
    ReleaseShapeWorkBuffers();
    FailShapeWorkBufferGrowthForTest(1);
    {
      log_folder::LogFolder log;
      EXPECT_EQ(c.fill(), -1);
      EXPECT_NE(log.Read().find("メモリの確保に失敗しました in G_D3D_DrawCircle"), std::string::npos) << log.Read();
    }
    const Picture untouched = ReadScreen();
    ASSERT_EQ(untouched.pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
    for (uint32_t p : untouched.pixels) ASSERT_EQ(p, 0x282828u);
    EXPECT_EQ(c.outline(), 0);
    EXPECT_EQ(ReadScreen().At(c.x, c.y), c.x == 40 ? 0xFFFFFFu : 0x282828u);
    FailShapeWorkBufferGrowthForTest(-1);
    ClearDrawTarget();
    EXPECT_EQ(c.fill(), 0);
    const Picture filled = ReadScreen();
    EXPECT_EQ(filled.At(c.x, c.y), 0xFFFFFFu);
    EXPECT_EQ(filled.At(40, 30), 0xFFFFFFu);
    EXPECT_EQ(filled.At(40, 41), 0x282828u);  // below the draw area
  }
  SetDrawAreaRect(0, 0, kScreenWidth, kScreenHeight);
}

// Non-finite positions, scales and angles come from game data: nothing is drawn and the draw
// reports -1; a scale of 0 too.
TEST_F(ImageDrawTest, TurnedDrawsRefuseWhatIsNotFinite) {
  OpenWindowOnce();
  ASSERT_EQ(Start(kScreenWidth, kScreenHeight), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  const int graph = MakePatternGraph(20, 12, 0);
  ASSERT_GE(graph, 0);
  const float inf = INFINITY, nan = NAN;
  struct Case {
    float x, y;
    double scale, angle;
  } cases[] = {{nan, 10, 1, 0}, {10, inf, 1, 0}, {10, 10, nan, 0}, {10, 10, 1, inf}, {10, 10, 0, 1}};
  const int64_t before = GetD3D11VertexBatch().count;
  for (const Case& c : cases) EXPECT_EQ(DrawGraphRotatedTurnF(c.x, c.y, c.scale, c.angle, graph, 0, 0, 0), -1);
  EXPECT_EQ(GetD3D11VertexBatch().count, before);
}

}  // namespace image_draw
}  // namespace d3d11_test
