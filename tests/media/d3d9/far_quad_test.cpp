// Pictures whose corners lie millions or billions of pixels away on the older device over
// Mesa's software rasteriser: each pixel shows the texel the exact plane through the picture's
// whole-pixel corners gives it (drawn by the rotated blit, the texel of its mapping), as in
// the software renderer (the model and its tolerance in tests/support/far_quad_scenes.h), the
// last row and column included; both paths are held to the model.
#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/far_quad_scenes.h"
#include "tests/support/older_device_start.h"

namespace d3d9_test {
namespace far_quad {

constexpr int kW = 96, kH = 64;

class FarQuadTest : public DeviceTest {
 protected:
  std::vector<uint32_t> Run(const testsupport::FarQuadScene& scene, bool device) {
    if (window_ == 0) OpenWindow(kW, kH);
    EXPECT_TRUE(testsupport::StartOlderDeviceOrSoftware(kW, kH, device));
    ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenBack);
    ZiDiv::SetBackgroundColor(40, 40, 40, 255);
    ZiDiv::ClearDrawTarget();
    const int graph = testsupport::MakeFarQuadGraph(scene.width, scene.height);
    EXPECT_GT(graph, 0);
    EXPECT_EQ(testsupport::DrawFarQuadScene(scene, graph), 0);
    std::vector<uint32_t> picture = ReadDrawTargetColours(kW, kH);
    ResetGraphicsGlobals();
    return picture;
  }
};

TEST_F(FarQuadTest, PicturesWithCornersFarOutShowTheTexelsOfTheirExactPlaneOnEveryPath) {
  for (const testsupport::FarQuadScene& scene : testsupport::FarQuadScenes(kW, kH)) {
    for (const bool device : {true, false}) {
      SCOPED_TRACE(scene.name + (device ? " on the device" : " in software"));
      EXPECT_EQ(testsupport::ExpectFarQuadFrameFollowsTheModel(scene, Run(scene, device), kW, kH), 0);
    }
  }
}

}  // namespace far_quad
}  // namespace d3d9_test
