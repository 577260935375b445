// What the front end reaches through the newer device's table: every operation of the dispatch
// has its entry (those that have nothing to do on this device do nothing and answer 0, and the
// shader state is sent again on request); the front screen keeps a
// re-present timer; coloured vertex lists draw with the draw settings' address modes, the
// picture the older device gives for the same lists.
#include <string>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/d3d11/d3d11_state_cache.h"
#include "media/d3d11/d3d11_transforms.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"

#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/backend_table.h"
#include "tests/support/device_table_checks.h"
#include "tests/support/platform_dispatch_rows.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;

class TableEntriesTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(testsupport::kListSceneWidth, testsupport::kListSceneHeight);
    ASSERT_EQ(Start(testsupport::kListSceneWidth, testsupport::kListSceneHeight), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
};

// Every operation of the dispatch, walked by the name of its dispatch function, has its entry in
// this device's table; so do the graph filters. The operations that are the older device's alone
// answer 0 here and change nothing.
TEST_F(TableEntriesTest, EveryOperationOfTheDispatchHasItsEntryByName) {
  const GraphicsBackend& table = *GetDirect3D11Backend();
  EXPECT_EQ(testsupport::EmptyDispatchRows(table), std::vector<std::string>{});
  EXPECT_EQ(testsupport::EmptyBackendEntries(table), std::vector<int>{});
  ASSERT_NE(table.graph_filter, nullptr);
  EXPECT_EQ(testsupport::EmptyFilterEntries(*table.graph_filter), std::vector<int>{});
  EXPECT_EQ(table.get_pixel, &Graphics_D3D11_GetPixel);
  EXPECT_EQ(table.set_view_matrix, &Graphics_D3D11_SetViewMatrix);
  EXPECT_EQ(table.set_world_matrix, &Graphics_D3D11_SetWorldMatrix);
  const int graph = MakeScreenGraph(8, 8, 0);
  ASSERT_GE(graph, 0);
  D3D11StateCache& cache = GetD3D11StateCache();
  cache.changed = 0;
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropyAll(4), 0);
  EXPECT_EQ(Graphics_Platform_ReleaseTransferPools(), 0);
  EXPECT_EQ(Graphics_Platform_RefreshShaderIndex(), 0);
  EXPECT_EQ(Graphics_Platform_CopyMovieFrameToImage(-1, graph), 0);
  EXPECT_EQ(Graphics_Platform_ReleaseIdleWorkTextures(), 0);
  EXPECT_EQ(table.check_device_lost(), 0);
  EXPECT_EQ(cache.changed, 0);
  // Any graph may be the depth target here, and the dialog-box mode is the older device's.
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(kDrawScreenBack, nullptr), 0);
  EXPECT_EQ(table.set_dialog_box_mode(1), 0);
  EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(1), 0);
}

// Invalidating the shader state sends every common constant buffer again and makes the next draw
// choose its shaders again.
TEST_F(TableEntriesTest, InvalidatingTheShaderStateMarksTheConstantsAndTheChoiceForSending) {
  ASSERT_EQ(DrawBoxShape(0, 0, 2, 2, PackScreenColor(1, 2, 3), 1), 0);
  FlushPendingDrawing();
  const D3D11CommonConstantBuffers& buffers = GetD3D11ConstantBuffers();
  const std::vector<D3D11ConstantBuffer*> records = {buffers.common,       buffers.transform, buffers.vertex_extra,
                                                     buffers.model,        buffers.pixel,     buffers.pixel_shadow,
                                                     buffers.filter};
  for (D3D11ConstantBuffer* record : records) {
    ASSERT_NE(record, nullptr);
    record->dirty = 0;
  }
  GetD3D11StateCache().changed = 0;
  GetD3D11DrawPreparation().reprepare = 0;
  EXPECT_EQ(Graphics_Platform_InvalidateShaderState(), 0);
  for (const D3D11ConstantBuffer* record : records) EXPECT_EQ(record->dirty, 1);
  EXPECT_EQ(GetD3D11StateCache().changed, 1);
  EXPECT_EQ(GetD3D11DrawPreparation().reprepare, 1);
}

TEST_F(TableEntriesTest, TheFrontScreenAsDrawTargetStartsTheRepresentTimer) {
  testsupport::ExpectTheFrontScreenTimer(window_);
}

TEST_F(TableEntriesTest, VertexListsDrawWithTheDrawSettingsAddressModes) { testsupport::ExpectTheListScene(); }

// The front end's alpha-test mode decides which texels are drawn: alpha 64 under "greater than
// 128" is dropped, 129 kept, and so on through the functions.
TEST_F(TableEntriesTest, TheAlphaTestModeKeepsTheTexelsItsFunctionPasses) { testsupport::ExpectTheAlphaTestScene(); }

}  // namespace
}  // namespace d3d11_test
