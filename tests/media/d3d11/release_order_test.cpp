// The order in which the back end lets go of what it made: the vertex buffers before the
// layouts, shaders and constant buffers, those before the screen's depth buffer and brightness
// volume, those before the output window's swap chain; and a second release finds nothing to do.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_device.h"
#include "media/d3d11/d3d11_shaders.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/d3d11_recording_device.h"

namespace d3d11_test {
namespace {

using namespace ZiDiv;

class ReleaseOrderTest : public DeviceTest {};

TEST_F(ReleaseOrderTest, DeviceObjectsGoBuffersThenLayoutsShadersConstantsThenScreenResourcesThenWindows) {
  StartRecorded();
  if (HasFatalFailure()) return;
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  const struct {
    const char* row;
    const void* object;
  } rows[] = {
      {"the vertex batch's buffer", Graphics_D3D11_CommonVertexBuffer()},
      {"the first base input layout", GetD3D11BaseShaders().layouts[0]},
      {"the first base vertex shader", GetD3D11BaseShaders().vertex[0]},
      {"the common constant buffer", GetD3D11ConstantBuffers().common->buffer},
      {"the depth buffer's view", screen.depth_view},
      {"the brightness volume", screen.brightness_texture},
      {"output window 0's swap chain", GetD3D11OutputWindows().records[0].swap_chain},
  };
  for (const auto& row : rows) ASSERT_NE(row.object, nullptr) << row.row;
  testsupport::RecordingDevice& device = testsupport::Recording();
  device.destroyed.clear();
  ASSERT_EQ(Graphics_D3D11_ReleaseDeviceObjects(), 0);
  const std::vector<const void*> destroyed = device.destroyed;
  size_t previous = 0;
  const char* previous_row = "the start";
  for (const auto& row : rows) {
    const auto at = std::find(destroyed.begin(), destroyed.end(), row.object);
    ASSERT_NE(at, destroyed.end()) << row.row << " was not released";
    const size_t index = static_cast<size_t>(at - destroyed.begin());
    EXPECT_GE(index, previous) << row.row << " went before " << previous_row;
    previous = index;
    previous_row = row.row;
  }
  // A second release in a row finds every slot empty.
  device.destroyed.clear();
  EXPECT_EQ(Graphics_D3D11_ReleaseDeviceObjects(), 0);
  EXPECT_TRUE(device.destroyed.empty());
}

}  // namespace
}  // namespace d3d11_test
