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

// How the first channel of a format lies in a texel; false for a format a map never takes.
bool FirstChannel(D3DFORMAT format, OneChannelKind* kind, int* stride) {
  switch (format) {
    case D3DFMT_L16: *kind = OneChannelKind::Unorm16, *stride = 2; return true;
    case D3DFMT_G16R16: *kind = OneChannelKind::Unorm16, *stride = 4; return true;
    case D3DFMT_A16B16G16R16: *kind = OneChannelKind::Unorm16, *stride = 8; return true;
    case D3DFMT_R16F: *kind = OneChannelKind::Float16, *stride = 2; return true;
    case D3DFMT_G16R16F: *kind = OneChannelKind::Float16, *stride = 4; return true;
    case D3DFMT_A16B16G16R16F: *kind = OneChannelKind::Float16, *stride = 8; return true;
    case D3DFMT_R32F: *kind = OneChannelKind::Float32, *stride = 4; return true;
    case D3DFMT_G32R32F: *kind = OneChannelKind::Float32, *stride = 8; return true;
    case D3DFMT_A32B32G32R32F: *kind = OneChannelKind::Float32, *stride = 16; return true;
    default: return false;
  }
}

// The map's colour as values, texel by texel (empty when it cannot be read).
struct MapPicture {
  std::vector<uint8_t> bytes;
  int pitch = 0, stride = 0;
  OneChannelKind kind = OneChannelKind::Float32;
  double operator()(int x, int y) const {
    // The value of texel x of a one-channel row, from its first channel.
    const uint8_t* texel = bytes.data() + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * stride;
    return testsupport::OneChannelValue(texel, 0, kind);
  }
};

class ShadowMapDrawTest : public d3d9_test::StartedDeviceTest {
 protected:
  // A shadow map with its device objects as the handle layer makes it; -1 when the device has
  // no colour format for it.
  static int MakeShadowMap(const MapFormat& f) {
    const int handle = CreateHandle(HandleType::ShadowMap, 0, -1);
    if (handle < 0) return -1;
    ShadowMapHandleData* record = GetShadowMapData(handle);
    record->width = kWidth;
    record->height = kHeight;
    if (Graphics_D3D9_InitShadowMapRecord(record, f.channel, f.bit_depth) != 0 ||
        Graphics_D3D9_CreateShadowMapTextures(record) != 0) {
      DeleteHandle(handle);
      return -1;
    }
    return handle;
  }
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
  static MapPicture ReadMap(int map) {
    MapPicture p;
    IDirect3DSurface9* surface = Objects(map)->surface;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    if (!FirstChannel(desc.format, &p.kind, &p.stride)) return p;
    p.bytes = d3d9_test::ReadSurfaceBytes(surface, &p.pitch);
    return p;
  }
  // The scene's texels against the depths they must keep, `cleared` where nothing was drawn.
  static void ExpectScene(int map, const std::vector<ShadowSceneTriangle>& triangles, double cleared) {
    const MapPicture picture = ReadMap(map);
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
