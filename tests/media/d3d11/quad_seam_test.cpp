// Four-cornered pictures and shapes in a blend on the Direct3D 11 device over Mesa's software
// rasteriser: each comes out as its colour blended once over the whole of its outline (no pixel
// of the triangles' shared diagonal, nor of two tiles' shared edge, blended twice), and as the
// software renderer draws it, within a pixel.
#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/quad_seam_scenes.h"

namespace d3d11_test {
namespace quad_seam {

static_assert(kSceneWidth == testsupport::kSeamScreenWidth && kSceneHeight == testsupport::kSeamScreenHeight);

class QuadSeamTest : public SceneTest {
 protected:
  std::vector<uint32_t> Run(const testsupport::SeamScene& scene, bool device) {
    BeginScene(device, true);
    ZiDiv::SetBackgroundColor(100, 100, 100, 255);
    ZiDiv::ClearDrawTarget();
    const int graph = testsupport::MakeSeamGraph(13, 9);
    EXPECT_GT(graph, 0);
    scene.draw(graph);
    std::vector<uint32_t> picture = ReadScreen().pixels;
    EndScene();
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
}  // namespace d3d11_test
