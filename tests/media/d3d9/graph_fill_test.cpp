// Filling part of a drawable graph on the device: the rectangle takes exactly the colour and
// the alpha asked for, whatever the draw state around the call, and the draw state is as it
// was afterwards.
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/graph_fill_checks.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;

class GraphFillTest : public StartedDeviceTest {
 protected:
  void SetUp() override {
    StartedDeviceTest::SetUp();
    if (HasFatalFailure()) return;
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
}  // namespace d3d9_test
