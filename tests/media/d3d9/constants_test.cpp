// The layered shader-constant sets on a recording device: which runs reach the device, and
// which set's value is in force.
#include <gtest/gtest.h>

#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "tests/media/d3d9/recording_device.h"

namespace {

using namespace ZiDiv;
using d3d9_test::RecordingDevice;
using Calls = std::vector<std::string>;

class ConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDirect3D9ForTest();
    GetD3D9ApiState().device = &device_;
    GetD3D9BackendState().shaders_usable = 1;
    Graphics_D3D9_InitShaderConstants(&set_);
  }
  void TearDown() override { ResetDirect3D9ForTest(); }
  void SetF(int kind, int set_index, int start, float first, int count = 1) {
    float v[16 * 4] = {};
    for (int i = 0; i < count; ++i) v[i * 4] = first + static_cast<float>(i);
    Graphics_D3D9_ShaderConstants_Set(&set_, kind, set_index, start, v, count, 1);
  }
  float Device(int kind, int index) const {
    float f;
    std::memcpy(&f, set_.device_copy[kind] + index * 16, 4);
    return f;
  }
  RecordingDevice device_;
  D3D9ShaderConstantSet set_;
};

TEST_F(ConstantsTest, ASetUploadsAtOnceOnlyWhileActive) {
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1), 0);
  SetF(0, 0, 10, 0.5f);
  EXPECT_EQ(device_.calls, (Calls{"VSF 10 1 0.5"}));

  // Set 0 inactive: stored, uploaded when it becomes active again.
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 0), 0);
  device_.Clear();
  SetF(0, 0, 10, 0.75f);
  EXPECT_TRUE(device_.calls.empty());
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1), 0);
  EXPECT_EQ(device_.calls, (Calls{"VSF 10 1 0.75"}));
  // The same mask again sends nothing.
  device_.Clear();
  EXPECT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1), 0);
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(ConstantsTest, AHigherSetHidesALowerOneAndClearingItGivesTheValueBack) {
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 3);
  SetF(3, 0, 4, 1.0f, 3);  // pixel c4-c6 from set 0
  SetF(3, 1, 5, 9.0f);     // set 1 takes c5
  EXPECT_EQ(set_.in_force[3][4], 0);
  EXPECT_EQ(set_.in_force[3][5], 1);
  EXPECT_EQ(Device(3, 5), 9.0f);

  // Set 0 writing over c4-c6 while set 1 holds c5: the run goes up assembled, c5 stays 9.
  device_.Clear();
  SetF(3, 0, 4, 20.0f, 3);
  EXPECT_EQ(device_.calls, (Calls{"PSF 4 3 20"}));
  EXPECT_EQ(Device(3, 5), 9.0f);
  EXPECT_EQ(Device(3, 6), 22.0f);

  device_.Clear();
  Graphics_D3D9_ShaderConstants_ClearUseArea(&set_, 3, 1, 5, 1);
  EXPECT_EQ(device_.calls, (Calls{"PSF 5 1 21"}));
  EXPECT_EQ(set_.in_force[3][5], 0);

  // Clearing set 0's own use leaves nobody: nothing is uploaded, the device keeps its value.
  device_.Clear();
  Graphics_D3D9_ShaderConstants_ClearUseArea(&set_, 3, 0, 5, 1);
  EXPECT_TRUE(device_.calls.empty());
  EXPECT_EQ(set_.in_force[3][5], kD3D9NoSet);
  EXPECT_EQ(Device(3, 5), 21.0f);
}

TEST_F(ConstantsTest, ChangingTheMaskUploadsOnlyTheRunsWhoseProviderChanged) {
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1);
  SetF(0, 0, 0, 1.0f, 8);
  SetF(0, 0, 94, 5.0f, 4);
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 0);
  SetF(0, 3, 2, 30.0f, 2);  // inactive set 3: stored only
  SetF(0, 3, 94, 40.0f, 1);
  device_.Clear();
  ASSERT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 9), 0);
  // c0-c7 and c94-c97 were unowned under mask 0; all change provider.
  EXPECT_EQ(device_.calls, (Calls{"VSF 0 8 1", "VSF 94 4 40"}));
  EXPECT_EQ(Device(0, 2), 30.0f);
  EXPECT_EQ(Device(0, 4), 5.0f);
  EXPECT_EQ(Device(0, 95), 6.0f);

  // Mask 1 again: only the constants set 3 held go back to set 0.
  device_.Clear();
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1);
  EXPECT_EQ(device_.calls, (Calls{"VSF 2 2 3", "VSF 94 1 5"}));
  // Mask 0 after mask 1 leaves the device as it was.
  device_.Clear();
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 0);
  EXPECT_TRUE(device_.calls.empty());
  EXPECT_EQ(Device(0, 94), 5.0f);
}

TEST_F(ConstantsTest, UsedRangesMergeSplitAndStaySorted) {
  struct Step {
    int mark, start, count;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> ranges;
  };
  const Case cases[] = {
      {"touching ranges join", {{1, 0, 4}, {1, 4, 4}}, {{0, 8}}},
      {"unmark splits", {{1, 0, 4}, {1, 4, 4}, {0, 2, 1}}, {{0, 2}, {3, 8}}},
      {"kept sorted", {{1, 20, 2}, {1, 0, 2}, {1, 10, 2}}, {{0, 2}, {10, 12}, {20, 22}}},
      {"one range bridges three", {{1, 0, 2}, {1, 4, 2}, {1, 8, 2}, {1, 1, 8}}, {{0, 10}}},
      {"unmark trims both sides", {{1, 0, 4}, {1, 6, 4}, {0, 2, 6}}, {{0, 2}, {8, 10}}},
      {"unmark everything", {{1, 3, 4}, {0, 0, 100}}, {}},
      {"count 0 changes nothing", {{1, 3, 4}, {1, 10, 0}, {0, 4, 0}}, {{3, 7}}},
  };
  for (const Case& c : cases) {
    D3D9ConstantRecord record{};
    for (const Step& s : c.steps) Graphics_D3D9_ShaderConstants_SetUseArea(&record, s.mark, s.start, s.count);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < record.range_count; ++i) got.emplace_back(record.ranges[i].start, record.ranges[i].end);
    EXPECT_EQ(got, c.ranges) << c.name;
  }
}

TEST_F(ConstantsTest, RunsPastTheLastConstantAreCutAndBadKindsIgnored) {
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1);
  float v[8 * 4] = {};
  v[0] = 7.0f;
  // Pixel floats end at c223: a run of 8 from c220 keeps 4.
  Graphics_D3D9_ShaderConstants_Set(&set_, 3, 0, 220, v, 8, 1);
  EXPECT_EQ(device_.calls, (Calls{"PSF 220 4 7"}));
  EXPECT_EQ(set_.records[3][0].ranges[0].end, 224);
  device_.Clear();
  Graphics_D3D9_ShaderConstants_Set(&set_, 6, 0, 0, v, 1, 1);
  Graphics_D3D9_ShaderConstants_Set(&set_, 0, 4, 0, v, 1, 1);
  Graphics_D3D9_ShaderConstants_Set(&set_, 2, 0, 16, v, 1, 1);
  EXPECT_EQ(Graphics_D3D9_ShaderConstants_Upload(&set_, 7, 0, nullptr, 1), 0);
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(ConstantsTest, WithoutShadersOnlyTheDeviceCopyChangesAndWithoutADeviceNothingIsSent) {
  Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 1);
  GetD3D9BackendState().shaders_usable = 0;
  SetF(3, 0, 8, 3.0f);
  EXPECT_TRUE(device_.calls.empty());
  EXPECT_EQ(Device(3, 8), 3.0f);
  GetD3D9ApiState().device = nullptr;
  EXPECT_EQ(Graphics_D3D9_ShaderConstants_SetActiveMask(&set_, 3), -1);
  EXPECT_EQ(Graphics_D3D9_ShaderConstants_Upload(&set_, 3, 8, nullptr, 1), -1);
}

}  // namespace
