// The graph filters on the older device over Mesa's software rasteriser: the same mode and
// blend-kind tables as the newer device's filter tests, with their models and bounds, run
// through the public filter calls on this device's graphs; then what this device does its own
// way: the two-pass hue shift, the register layouts, the draw state put back after a call,
// the pass cases through the work-target table and the shader cache reset with the device.
#include <string>
#include <vector>

#include "media/d3d9/d3d9_filter.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/camera.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/graph_filter_cases.h"

namespace d3d9_test {
namespace graph_filter {

using namespace ZiDiv;
using namespace filter_cases;
using filter_cases::ModeCase;
using filter_cases::Picture;
using filter_cases::Rgba;

class FilterOnOlderDevice : public DeviceTest {
 protected:
  void StartDevice(int width = 64, int height = 64) {
    if (window_ == 0) OpenWindow(width, height);
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(width, height, 32, 60);
    SetGraphicsBackendRequest(1);
    InstallDirect3D9Backend();
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9) << platform::gl::LastContextError();
    ASSERT_EQ(GraphFilterShadersUsable(), 1);
  }
};

int WorkEntry(int width, int height, int slot) { return GraphFilter_D3D9_WorkTableEntry(0, 8, width, height, slot); }

TEST_F(FilterOnOlderDevice, EachModeMatchesTheSharedModelAndTheProcessorKernel) {
  StartDevice();
  RunFilterModeCases(true);
}

TEST_F(FilterOnOlderDevice, EachBlendKindMatchesTheSharedModelAndTheProcessor) {
  StartDevice();
  RunBlendKindCases();
}

TEST_F(FilterOnOlderDevice, GaussMatchesTheSharedTapModelAndTheProcessorBlur) {
  StartDevice();
  RunGaussCases();
}

TEST_F(FilterOnOlderDevice, DownScaleAveragesBlocksIntoTheReducedRectangle) {
  StartDevice();
  RunDownScaleCase();
}

TEST_F(FilterOnOlderDevice, GradientMapLooksTheLuminanceUpInTheGradientGraph) {
  StartDevice();
  RunGradientMapCases();
}

TEST_F(FilterOnOlderDevice, ScalingModesDoubleTheWholeTextureFromOneCoordinatePair) {
  StartDevice();
  RunScalingCases();
}

TEST_F(FilterOnOlderDevice, ChannelMixPicksItsShaderAndSwapsTheImagesBack) {
  StartDevice();
  RunChannelMixCases();
}

TEST_F(FilterOnOlderDevice, PassesPickTheirWorkTargetsAndCopyBackOnlyWorkResults) {
  StartDevice();
  RunPassCases(WorkEntry);
}

TEST_F(FilterOnOlderDevice, AFailingPassDrawFailsTheCallAndCopiesNothing) {
  StartDevice();
  RunFailingPassCase();
}

TEST_F(FilterOnOlderDevice, ShaderCacheSlotsAreMadeOnceAndResetWithTheDevice) {
  StartDevice();
  RunShaderCacheCase([this] {
    ResetGraphicsGlobals();
    StartDevice();
  });
}

}  // namespace graph_filter
}  // namespace d3d9_test
