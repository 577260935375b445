// What the front end reaches through the newer device's table: every entry is there (the three
// that have nothing to do on this device do nothing and answer 0); the front screen keeps a
// re-present timer; coloured vertex lists draw with the draw settings' address modes, the
// picture the older device gives for the same lists.
#include <string>
#include <vector>

#include "media/graphics/screen_present.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/backend_table.h"
#include "tests/support/vertex_list_scene.h"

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

TEST_F(TableEntriesTest, EveryEntryOfTheTableIsFilled) {
  EXPECT_EQ(testsupport::EmptyBackendEntries(*GetDirect3D11Backend()), std::vector<int>{});
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropyAll(4), 0);
  EXPECT_EQ(Graphics_Platform_ReleaseTransferPools(), 0);
  EXPECT_EQ(GetDirect3D11Backend()->check_device_lost(), 0);
}

TEST_F(TableEntriesTest, TheFrontScreenAsDrawTargetStartsTheRepresentTimer) {
  const int graph = MakeScreenGraph(16, 16, 0);
  ASSERT_GE(graph, 0);
  struct Case {
    const char* name;
    int target;
    bool timer;
  };
  const Case cases[] = {{"front screen", kDrawScreenFront, true}, {"back screen", kDrawScreenBack, false},
                        {"graph", graph, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::KillWindowTimer(window_, kFrontScreenTimerId);
    ASSERT_EQ(SetDrawTargetScreen(c.target), 0);
    EXPECT_EQ(platform::KillWindowTimer(window_, kFrontScreenTimerId) == 0, c.timer);
  }
}

TEST_F(TableEntriesTest, VertexListsDrawWithTheDrawSettingsAddressModes) {
  ASSERT_TRUE(testsupport::DrawListScene());
  const std::vector<uint32_t> picture = testsupport::ReadListScene();
  ASSERT_EQ(picture.size(), static_cast<size_t>(testsupport::kListSceneWidth) * testsupport::kListSceneHeight);
  std::vector<int> where;
  EXPECT_EQ(testsupport::ListSceneDepartures(picture, &where), 0)
      << (where.empty() ? "" : std::to_string(where[0]) + "," + std::to_string(where[1]));
}

}  // namespace
}  // namespace d3d11_test
