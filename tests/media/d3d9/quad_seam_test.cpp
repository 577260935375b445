// Four-cornered pictures and shapes in a blend on the older device over Mesa's software
// rasteriser: each comes out as its colour blended once over the whole of its outline (no pixel
// of the triangles' shared diagonal, nor of two tiles' shared edge, blended twice), and as the
// software renderer draws it, within a pixel.
#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/older_device_start.h"
#include "tests/support/quad_seam_scenes.h"

namespace d3d9_test {
namespace quad_seam {

constexpr int kW = testsupport::kSeamScreenWidth, kH = testsupport::kSeamScreenHeight;

class QuadSeamTest : public DeviceTest {
 protected:
  std::vector<uint32_t> Run(const testsupport::SeamScene& scene, bool device) {
    if (window_ == 0) OpenWindow(kW, kH);
    EXPECT_TRUE(testsupport::StartOlderDeviceOrSoftware(kW, kH, device));
    ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenBack);
    ZiDiv::SetBackgroundColor(100, 100, 100, 255);
    ZiDiv::ClearDrawTarget();
    const int graph = testsupport::MakeSeamGraph(13, 9);
    EXPECT_GT(graph, 0);
    scene.draw(graph);
    std::vector<uint32_t> picture = ReadDrawTargetColours(kW, kH);
    ResetGraphicsGlobals();
    return picture;
  }
};

TEST_F(QuadSeamTest, EachScenesColourIsBlendedOnceOverItsWholeOutlineOnTheDevice) {
  for (const testsupport::SeamScene& scene : testsupport::QuadSeamScenes()) {
    SCOPED_TRACE(scene.name);
    const std::vector<uint32_t> device = Run(scene, true);
    testsupport::ExpectDrawnOnceOverItsOutline(scene, device);
    testsupport::ExpectSeamPicturesAgree(Run(scene, false), device);
  }
}

}  // namespace quad_seam
}  // namespace d3d9_test
