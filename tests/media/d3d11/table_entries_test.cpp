// What the front end reaches through the newer device's table: every entry is there (the three
// that have nothing to do on this device do nothing and answer 0); the front screen keeps a
// re-present timer; coloured vertex lists draw with the draw settings' address modes, the
// picture the older device gives for the same lists.
#include <vector>

#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/backend_table.h"
#include "tests/support/device_table_checks.h"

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
  // The graph filters' table is the back end's too, entry by entry.
  ASSERT_NE(GetDirect3D11Backend()->graph_filter, nullptr);
  EXPECT_EQ(testsupport::EmptyFilterEntries(*GetDirect3D11Backend()->graph_filter), std::vector<int>{});
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropyAll(4), 0);
  EXPECT_EQ(Graphics_Platform_ReleaseTransferPools(), 0);
  EXPECT_EQ(GetDirect3D11Backend()->check_device_lost(), 0);
  // Any graph may be the depth target here, and the dialog-box mode is the older device's.
  EXPECT_EQ(Graphics_Platform_CheckDrawTargetImage(kDrawScreenBack, nullptr), 0);
  EXPECT_EQ(GetDirect3D11Backend()->set_dialog_box_mode(1), 0);
  EXPECT_EQ(Graphics_Platform_SetDialogBoxMode(1), 0);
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
