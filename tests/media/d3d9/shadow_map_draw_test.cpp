// Drawing into a shadow map on the older device: the map's level surface and its own depth
// surface take the drawing while it lasts, the nearest depth is what stays in the map's
// colour, a clear empties picture and depth, and a device lost on the way gives the drawing
// to the map's new surfaces.
#include <cstdint>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d9/d3d9_handle_objects.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/shadow_maps.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/d3d9_shadow_map_fixture.h"
#include "tests/support/shadow_map_scene.h"

namespace d3d9_shadow_map_draw_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;
using testsupport::OneChannelKind;
using testsupport::ShadowSceneTriangle;

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Larger than the 64 x 48 screen and its 64 x 64 depth surface, which cannot serve it.
constexpr int kWidth = 96, kHeight = 80;

struct MapFormat {
  const char* what;
  int channel, bit_depth;
};
constexpr MapFormat kFormats[] = {
    {"16-bit integer", 0, 16},
    {"16-bit float", 1, 16},
    {"32-bit float", 0, 32},
};

class ShadowMapDrawTest : public d3d9_test::StartedDeviceTest {
 protected:
  static int MakeShadowMap(const MapFormat& f) { return d3d9_test::MakeShadowMap(kWidth, kHeight, f.bit_depth, f.channel); }
  static const D3D9ShadowMapObjects* Objects(int map) { return Graphics_D3D9_ShadowMapObjects(GetShadowMapData(map)); }
  static IDirect3DSurface9* BoundDepth() {
    IDirect3DSurface9* depth = nullptr;
    D3D9Api_GetDepthStencilSurface(&depth);
    if (depth != nullptr) depth->Release();
    return depth;
  }
  // The triangles in the draw area's pixels, each in the grey of its depth, depth-tested.
  static void DrawScene(const std::vector<ShadowSceneTriangle>& triangles) {
    FlushPendingDrawing();
    ASSERT_EQ(Graphics_D3D9_StateCache_ClearPixelShader(0), 0);
    ASSERT_EQ(D3D9Api_SetFVF(kFvf), S_OK);
    D3D9Api_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    D3D9Api_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    D3D9Api_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D9Api_SetRenderState(D3DRS_ZENABLE, 1);
    D3D9Api_SetRenderState(D3DRS_ZWRITEENABLE, 1);
    D3D9Api_SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (const ShadowSceneTriangle& t : triangles) {
      const auto grey = static_cast<uint32_t>(t.depth * 255.0 + 0.5);
      Vertex v[3];
      for (int k = 0; k < 3; ++k)
        v[k] = {static_cast<float>(t.corners[k][0] * kWidth) - 0.5f, static_cast<float>(t.corners[k][1] * kHeight) - 0.5f,
                static_cast<float>(t.depth), 1.0f, 0xFF000000u | grey << 16 | grey << 8 | grey};
      ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Vertex)), S_OK);
    }
  }
  // The scene's texels against the depths they must keep, `cleared` where nothing was drawn.
  static void ExpectScene(int map, const std::vector<ShadowSceneTriangle>& triangles, double cleared) {
    const d3d9_test::ShadowMapValues picture = d3d9_test::ReadShadowMapValues(map);
    ASSERT_FALSE(picture.bytes.empty()) << "the map's colour reads back";
    // A 16-bit float holds 1/255 steps to within about 1/2048.
    const double tolerance = picture.kind == OneChannelKind::Float16 ? 1e-3 : 1e-4;
    const testsupport::ShadowSceneCheck check =
        testsupport::CheckShadowScene(triangles, kWidth, kHeight, cleared, tolerance, picture);
    EXPECT_EQ(check.wrong, 0) << check.failures;
    for (size_t i = 0; i < check.checked.size(); ++i)
      EXPECT_GT(check.checked[i], 40) << (i < triangles.size() ? "triangle " : "cleared part ") << i;
  }
};

TEST_F(ShadowMapDrawTest, TheMapKeepsTheNearestDepthAndAClearEmptiesPictureAndDepth) {
  int made = 0;
  for (const MapFormat& f : kFormats) {
    SCOPED_TRACE(f.what);
    const int map = MakeShadowMap(f);
    if (map < 0) continue;  // the device has no format for this map
    ++made;
    const D3D9ShadowMapObjects* o = Objects(map);
    const int before = GetDrawTargetScreen();
    IntRect area_before{};
    GetDrawAreaRect(&area_before);

    ASSERT_EQ(BeginShadowMapDraw(map), 0);
    EXPECT_EQ(BeginShadowMapDraw(map), -1) << "one drawing at a time";
    EXPECT_EQ(GetDrawTargetScreen(), map);
    EXPECT_EQ(GetD3D9BackendState().bound_target, o->surface);
    EXPECT_EQ(BoundDepth(), o->depth_surface) << "the map's own depth, not the screen's";
    IntRect area{};
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.right, kWidth);
    EXPECT_EQ(area.bottom, kHeight);

    // Cleared to the far end; the nearest of three triangles stays at every texel.
    SetBackgroundColor(255, 255, 255, 255);
    ASSERT_EQ(ClearDrawScreen(), 0);
    const std::vector<ShadowSceneTriangle> scene = testsupport::ShadowSceneTriangles();
    DrawScene(scene);
    ExpectScene(map, scene, 1.0);
    // A texel the nearest triangle alone covers, read as a pixel of the draw target: its depth as red.
    const auto pixel = static_cast<uint32_t>(Graphics_D3D9_GetPixel(61, 44));
    EXPECT_NEAR(static_cast<int>(pixel >> 16 & 0xFF), 51, 1) << std::hex << pixel;

    // A clear empties the depth with the picture: the farthest triangle alone, drawn again,
    // shows wherever it lies.
    SetBackgroundColor(0, 0, 0, 0);
    ASSERT_EQ(ClearDrawScreen(), 0);
    const std::vector<ShadowSceneTriangle> far_one{scene[2]};
    DrawScene(far_one);
    ExpectScene(map, far_one, 0.0);

    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_EQ(EndShadowMapDraw(), -1);
    EXPECT_EQ(GetDrawTargetScreen(), before);
    GetDrawAreaRect(&area);
    EXPECT_EQ(area.right, area_before.right);
    EXPECT_EQ(area.bottom, area_before.bottom);
    EXPECT_EQ(GetD3D9BackendState().bound_target, D3D9ScreenSurface());
    EXPECT_EQ(BoundDepth(), GetD3D9BackendState().depth_surface);
    ASSERT_EQ(DeleteHandle(map), 0);
  }
  EXPECT_GT(made, 0) << "the device offers a shadow-map format";
}

TEST_F(ShadowMapDrawTest, ADeviceLostWhileDrawingIntoAMapGivesTheDrawingToItsNewSurfaces) {
  const int map = MakeShadowMap(kFormats[2]);
  ASSERT_GE(map, 0);
  const int before = GetDrawTargetScreen();
  ASSERT_EQ(BeginShadowMapDraw(map), 0);
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);

  const D3D9ShadowMapObjects* o = Objects(map);
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->surface, nullptr) << "made again with the device";
  ASSERT_NE(o->depth_surface, nullptr);
  EXPECT_EQ(GetDrawTargetScreen(), map);
  EXPECT_EQ(GetD3D9BackendState().bound_target, o->surface);
  EXPECT_EQ(BoundDepth(), o->depth_surface);
  IntRect area{};
  GetDrawAreaRect(&area);
  EXPECT_EQ(area.right, kWidth);
  EXPECT_EQ(area.bottom, kHeight);

  SetBackgroundColor(255, 255, 255, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  const std::vector<ShadowSceneTriangle> scene = testsupport::ShadowSceneTriangles();
  DrawScene(scene);
  ExpectScene(map, scene, 1.0);

  ASSERT_EQ(EndShadowMapDraw(), 0);
  EXPECT_EQ(GetDrawTargetScreen(), before);
  EXPECT_EQ(GetD3D9BackendState().bound_target, D3D9ScreenSurface());
  EXPECT_EQ(BoundDepth(), GetD3D9BackendState().depth_surface);
  ASSERT_EQ(DeleteHandle(map), 0);
}

TEST_F(ShadowMapDrawTest, AMapThatGoesWhileDrawnIntoGivesTheDrawingBackToTheScreen) {
  const int map = MakeShadowMap(kFormats[2]);
  ASSERT_GE(map, 0);
  ASSERT_EQ(BeginShadowMapDraw(map), 0);
  ASSERT_EQ(DeleteHandle(map), 0);
  EXPECT_EQ(GetShadowMapSlots().draw_mode, 0);
  EXPECT_EQ(GetD3D9BackendState().bound_target, D3D9ScreenSurface());
  EXPECT_EQ(BoundDepth(), GetD3D9BackendState().depth_surface);
  SetBackgroundColor(1, 2, 3, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Graphics_D3D9_GetPixel(10, 10)) & 0xFFFFFFu, 0x010203u);
}

}  // namespace
}  // namespace d3d9_shadow_map_draw_test
