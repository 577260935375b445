// The front end's light table handed to a device back end: which lights go to which device
// index, and that a light is sent again only when its index or the table changed.
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "tests/media/graphics/graphics_fixture.h"

namespace light_handover_test {

using namespace ZiDiv;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

int Lighting(int on) {
  Log().push_back("lighting " + std::to_string(on));
  return 0;
}
int Enable(int index, int on) {
  Log().push_back("enable " + std::to_string(index) + " " + std::to_string(on));
  return 0;
}
// The light's kind and the x of its direction tell the lights apart.
int State(int index, const LightDescription* light) {
  Log().push_back("state " + std::to_string(index) + " kind " + std::to_string(light->kind) + " x " +
                  std::to_string(static_cast<int>(light->direction[0] * 100.0f)));
  return 0;
}

// Whether the device exists, as the back end reports it.
int& DevicePresent() {
  static int present = 1;
  return present;
}
int IsCreated() { return DevicePresent(); }

class LightHandover : public graphics_test::GraphicsTest {
 protected:
  void StartDevice() {
    table_ = *graphics_test::RecordingBackend();
    table_.set_lighting = Lighting;
    table_.set_light_enable = Enable;
    table_.set_light_state = State;
    table_.is_device_created = IsCreated;
    DevicePresent() = 1;
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    Log().clear();
  }
  // What one hand-over sends.
  static std::vector<std::string> Refresh() {
    Log().clear();
    RefreshLightsToDevice();
    return Log();
  }
  GraphicsBackend table_{};
};

using Lines = std::vector<std::string>;

TEST_F(LightHandover, LightsAreSentWhenTheTableChangesAndOnlyThose) {
  StartDevice();
  // The default light (1, -1, 1) made at start-up goes to device light 0.
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "state 0 kind 3 x 57", "enable 0 1", "lighting 1"}));
  EXPECT_EQ(GetDeviceLightCount(), 1);
  // Nothing changed: only the lighting switch.
  EXPECT_EQ(Refresh(), (Lines{"lighting 1"}));
  // A second light takes index 1; the default light keeps index 0 and is not sent again.
  const int second = AddDirectionalLight(-3.0f, 0.0f, 4.0f);
  ASSERT_GE(second, 0);
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "state 1 kind 3 x -60", "enable 1 1", "lighting 1"}));
  EXPECT_EQ(GetDeviceLightCount(), 2);
  // Deleting the default light moves the second one down to index 0 and switches index 1 off.
  ASSERT_EQ(DeleteLight(GetDefaultLight()), 0);
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "state 0 kind 3 x -60", "enable 0 1", "enable 1 0", "lighting 1"}));
  EXPECT_EQ(GetDeviceLightCount(), 1);
  // Lighting off reaches the device at once; the table is handed over again but its light
  // kept its index, so it is not sent.
  Log().clear();
  SetLightingEnable(0);
  EXPECT_EQ(Log(), (Lines{"lighting 0"}));
  EXPECT_EQ(Refresh(), (Lines{"lighting 0", "lighting 0"}));
  SetLightingEnable(1);
  // The last light gone: index 0 is switched off and nothing is left on the device.
  ASSERT_EQ(DeleteLight(second), 0);
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "enable 0 0", "lighting 1"}));
  EXPECT_EQ(GetDeviceLightCount(), 0);
  EXPECT_EQ(Refresh(), (Lines{"lighting 1"}));
}

TEST_F(LightHandover, ATableHandedOverWithoutADeviceIsSentToTheNextOne) {
  StartDevice();
  // The device is gone (being made again): only the switch is handed, the lights wait.
  DevicePresent() = 0;
  EXPECT_EQ(Refresh(), (Lines{"lighting 1"}));
  EXPECT_EQ(GetDeviceLightCount(), 0);
  DevicePresent() = 1;
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "state 0 kind 3 x 57", "enable 0 1", "lighting 1"}));
}

TEST_F(LightHandover, ANewDeviceReceivesEveryLightAgain) {
  StartDevice();
  const int second = AddDirectionalLight(0.0f, 0.0f, 1.0f);
  ASSERT_GE(second, 0);
  Refresh();
  EXPECT_EQ(Refresh(), (Lines{"lighting 1"}));
  // The device was made again: both lights are sent though none changed, then only on change.
  ResendAllLightsToDevice();
  EXPECT_EQ(Refresh(), (Lines{"lighting 1", "state 0 kind 3 x 57", "enable 0 1", "state 1 kind 3 x 0", "enable 1 1",
                              "lighting 1"}));
  EXPECT_EQ(Refresh(), (Lines{"lighting 1"}));
}

}  // namespace light_handover_test
