// Filling part of a drawable graph on the device: the rectangle takes exactly the colour and
// the alpha asked for, whatever the draw state around the call, and the draw state is as it
// was afterwards.
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/graph_fill_checks.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;

class GraphFillTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(64, 48);
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  }
};

TEST_F(GraphFillTest, APartFilledTakesExactlyItsColourAndAlpha) {
  testsupport::CheckPartFilledTakesExactlyItsColourAndAlpha();
}

TEST_F(GraphFillTest, FillingAGraphMadeFromARectangleLeavesTheRestOfItsImage) {
  testsupport::CheckFillingAGraphMadeFromARectangleLeavesTheRestOfItsImage();
}

}  // namespace
}  // namespace d3d11_test
