// The front end's shadow-map slots on the older device: filling a slot, a light's switch for
// it, a new device and the map's deletion each reach the shaders' registers, from the settings
// the map's handle record keeps.
#include <cstring>
#include <vector>

#include "media/core/handle.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/shadow_maps.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/media/d3d9/d3d9_shadow_map_fixture.h"

namespace d3d9_shadow_map_slots_test {
namespace {

using namespace ZiDiv;

// Register `index` of a kind (0 vertex floats, 3 pixel floats) as the device was last given it.
std::vector<float> Register(int kind, int index) {
  std::vector<float> v(4);
  std::memcpy(v.data(), &GetD3D9ShaderConstants().device_copy[kind][index * 16], 16);
  return v;
}

// The five pixel floats of a slot (bias, gradation, three lights' switches).
std::vector<float> SlotParameters(int slot) {
  std::vector<float> all;
  for (int r = 18; r < 22; ++r)
    for (float v : Register(3, r)) all.push_back(v);
  return std::vector<float>(all.begin() + 5 * slot, all.begin() + 5 * slot + 5);
}

using ShadowMapSlotsTest = d3d9_test::StartedDeviceTest;

TEST_F(ShadowMapSlotsTest, SlotsLightSwitchesAndANewDeviceReachTheShaderRegisters) {
  const int map = d3d9_test::MakeShadowMap(32, 32, 32, 0);
  ASSERT_GE(map, 0);
  ShadowMapHandleData* record = GetShadowMapData(map);
  record->depth_bias = 0.004f;
  record->gradation_range = 0.25f;
  for (int i = 0; i < 16; ++i) record->view_projection[i] = static_cast<float>(i + 1);  // row r, column c: 4r + c + 1
  const std::vector<float> empty_row{0, 0, 0, -1}, empty_slot{1, 0, 1, 1, 1};
  ASSERT_EQ(SetShadowMapSlot(2, map), 0);

  const auto expect_slot_two = [&](const char* when, const std::vector<float>& parameters) {
    SCOPED_TRACE(when);
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      // Transposed: register r of the slot holds column r of the light's matrix.
      EXPECT_EQ(Register(0, 52 + r), (std::vector<float>{static_cast<float>(r + 1), static_cast<float>(r + 5),
                                                         static_cast<float>(r + 9), static_cast<float>(r + 13)}));
      EXPECT_EQ(Register(0, 44 + r), empty_row);
      EXPECT_EQ(Register(0, 48 + r), empty_row);
    }
    EXPECT_EQ(SlotParameters(2), parameters);
    EXPECT_EQ(SlotParameters(0), empty_slot);
    EXPECT_EQ(SlotParameters(1), empty_slot);
  };
  expect_slot_two("the slot filled", {0.004f, 0.25f, 1, 1, 1});

  // The lights in device order: the default one, then a second switched off for slot 2, a
  // third on; a fourth off changes nothing (past the first three).
  const int second = AddDirectionalLight(0, -1, 0);
  const int third = AddDirectionalLight(0, 0, 1);
  const int fourth = AddDirectionalLight(1, 0, 0);
  ASSERT_GE(fourth, 0);
  SetLightShadowMapSwitch(second, 2, 0);
  SetLightShadowMapSwitch(fourth, 2, 0);
  SetLightShadowMapSwitch(third, 1, 0);  // another slot: not this one's
  RefreshLightsToDevice();
  expect_slot_two("the lights' switches", {0.004f, 0.25f, 1, 0, 1});

  // A new device gets the same registers.
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  expect_slot_two("a new device", {0.004f, 0.25f, 1, 0, 1});

  // The map goes: its slot is empty again.
  ASSERT_EQ(DeleteHandle(map), 0);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(Register(0, 52 + r), empty_row);
  EXPECT_EQ(SlotParameters(2), empty_slot);
}

}  // namespace
}  // namespace d3d9_shadow_map_slots_test

