// Four-cornered pictures and shapes drawn in a blend by the software renderer: a picture turned
// and zoomed, on four corners, a thick line and turned tiles come out as their colour blended
// once over the whole of their outline, the diagonal their triangles share included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/image/base_image.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/support/quad_seam_scenes.h"

namespace {

using namespace ZiDiv;

class QuadSeamTest : public graphics_test::GraphicsTest {};

std::vector<uint32_t> ReadScreen() {
  std::vector<uint32_t> pixels;
  const IntRect whole{0, 0, testsupport::kSeamScreenWidth, testsupport::kSeamScreenHeight};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&whole, &view) != 0) return pixels;
  for (int y = 0; y < whole.bottom; ++y)
    for (int x = 0; x < whole.right; ++x) pixels.push_back(GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
  UnlockDrawTargetImage();
  return pixels;
}

TEST_F(QuadSeamTest, EachScenesColourIsBlendedOnceOverItsWholeOutlineInSoftware) {
  graphics_test::StartOptions o;
  o.width = testsupport::kSeamScreenWidth;
  o.height = testsupport::kSeamScreenHeight;
  Start(o);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  const int graph = testsupport::MakeSeamGraph(13, 9);
  ASSERT_GT(graph, 0);
  for (const testsupport::SeamScene& scene : testsupport::QuadSeamScenes()) {
    SCOPED_TRACE(scene.name);
    SetBlendModeAndParam(0, 255);
    SetBackgroundColor(100, 100, 100, 255);
    ClearDrawTarget();
    scene.draw(graph);
    testsupport::ExpectDrawnOnceOverItsOutline(scene, ReadScreen());
  }
}

}  // namespace
