// Pictures whose corners lie millions or billions of pixels away on the Direct3D 11 device over
// Mesa's software rasteriser: each pixel shows the texel the exact plane through the picture's
// whole-pixel corners gives it (drawn by the rotated blit, the texel of its mapping), as in
// the software renderer (the model and its tolerance in tests/support/far_quad_scenes.h); both
// paths are held to the model, and so is a device whose graph is split into textures.
#include <cstdint>
#include <vector>

#include "media/d3d11/d3d11_backend.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"
#include "media/soft/clip_rect.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/far_quad_scenes.h"

namespace d3d11_test {
namespace far_quad {

constexpr int kW = 96, kH = 64;

class FarQuadTest : public DeviceTest {
 protected:
  std::vector<uint32_t> Run(const testsupport::FarQuadScene& scene, bool device, int max_texture = 0) {
    if (window_ == 0) OpenWindow(kW, kH);
    PrepareStart(kW, kH, 32);
    ZiDiv::SetGraphicsBackend(ZiDiv::kGraphicsApiDirect3D11, device ? ZiDiv::GetDirect3D11Backend() : nullptr);
    ZiDiv::StartSoftImageManager();
    EXPECT_EQ(ZiDiv::StartGraphicsSystem(), 0);
    EXPECT_EQ(ZiDiv::GetGraphicsApiType(), device ? ZiDiv::kGraphicsApiDirect3D11 : ZiDiv::kGraphicsApiSoftware);
    ZiDiv::SetBackgroundColor(40, 40, 40, 0);
    ZiDiv::ClearDrawTarget();
    const int graph = testsupport::MakeFarQuadGraph(scene.width, scene.height, max_texture);
    EXPECT_GT(graph, 0);
    if (device && max_texture > 0 && graph > 0) {
      EXPECT_GT(ZiDiv::GetGraphData(graph)->tile_count, 1);
    }
    EXPECT_EQ(testsupport::DrawFarQuadScene(scene, graph), 0);
    std::vector<uint32_t> picture;
    const ZiDiv::IntRect whole{0, 0, kW, kH};
    ZiDiv::BASEIMAGE view{};
    if (ZiDiv::LockDrawTargetImage(&whole, &view) == 0) {
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) picture.push_back(ZiDiv::GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
      ZiDiv::UnlockDrawTargetImage();
    }
    ResetGraphicsGlobals();
    return picture;
  }
};

TEST_F(FarQuadTest, PicturesWithCornersFarOutShowTheTexelsOfTheirExactPlaneOnEveryPath) {
  for (const testsupport::FarQuadScene& scene : testsupport::FarQuadScenes(kW, kH)) {
    for (const bool device : {true, false}) {
      SCOPED_TRACE(scene.name + (device ? " on the device" : " in software"));
      EXPECT_EQ(testsupport::ExpectFarQuadFrameFollowsTheModel(scene, Run(scene, device), kW, kH),
                0);
    }
  }
}

// A graph of more texels a side than the device's textures hold (16 here) is drawn texture by
// texture: each texture's part shows the texels of the plane, as one texture's would.
TEST_F(FarQuadTest, PicturesSplitIntoTexturesWithCornersFarOutShowTheTexelsOfTheirExactPlane) {
  int scenes = 0;
  for (const testsupport::FarQuadScene& scene : testsupport::FarQuadScenes(kW, kH)) {
    if (scene.width <= 16 && scene.height <= 16) continue;
    ++scenes;
    SCOPED_TRACE(scene.name + " in textures of 16");
    EXPECT_EQ(testsupport::ExpectFarQuadFrameFollowsTheModel(scene, Run(scene, true, 16), kW, kH), 0);
  }
  EXPECT_GE(scenes, 5);
}

}  // namespace far_quad
}  // namespace d3d11_test
