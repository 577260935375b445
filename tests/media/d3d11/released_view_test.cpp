// A graph deleted while its texture is still bound for drawing: the state cache lets go of the
// view with it, so that a later pass that puts the cached bindings back (the present's copy to
// the screen in full screen does) never binds a view that is gone.
#include <string>

#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/media/d3d11/scene_compare.h"
#include "tests/support/image_fixtures.h"

namespace d3d11_test {
namespace released_view {

using namespace ZiDiv;
using namespace platform::d3d11;

class ReleasedViewTest : public SceneTest {};

TEST_F(ReleasedViewTest, ADeletedGraphsViewLeavesTheCachedBindings) {
  BeginScene(true);
  const std::string png = testsupport::BuildRgbaPng(testsupport::MakeRgbaPattern(16, 16, 7));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int graph = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
    ASSERT_GT(graph, 0);
    const auto* piece = static_cast<const D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
    ASSERT_NE(piece, nullptr);
    ID3D11ShaderResourceView* const view = piece->view;
    ASSERT_NE(view, nullptr);
    DrawGraphAt(4, 4, graph, 1);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    bool bound = false;
    for (ID3D11ShaderResourceView* slot : GetD3D11StateCache().ps_resources) bound = bound || slot == view;
    ASSERT_TRUE(bound) << "the draw binds the graph's view";
    ASSERT_EQ(ReleaseGraphHandle(graph), 0);
    for (ID3D11ShaderResourceView* slot : GetD3D11StateCache().ps_resources) EXPECT_NE(slot, view);
    // Another graph drawn in the same slot: with the old view still cached, the device would be
    // given freed memory to let go of as the binding changes.
    const int next = MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
    ASSERT_GT(next, 0);
    DrawGraphAt(8, 8, next, 1);
    Graphics_D3D11_FlushVertexBatch(0, 0);
    ASSERT_EQ(ReleaseGraphHandle(next), 0);
  }
  EndScene();
}

}  // namespace released_view
}  // namespace d3d11_test
