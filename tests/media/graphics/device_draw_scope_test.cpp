// What the front end hands a device around its 2D draws and draw targets, on a recording back
// end: the subtraction built from inversions on a device that cannot subtract, the 2D
// transform sent once per draw area, the draw-target binding, and the masked-draw brackets
// and mask textures of the mask screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/device_draw_scope.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/graphics/graphics_fixture.h"
#include "tests/media/graphics/recording_backend.h"

namespace device_draw_scope_test {

using namespace ZiDiv;

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// The blend mode, parameter and brightness a device call sees.
std::string State(const char* what) {
  const DrawSettings& s = GetDrawSettings();
  char text[96];
  std::snprintf(text, sizeof text, "%s mode %d param %d brightness %06x", what, s.blend_mode, s.blend_param,
                s.brightness);
  return text;
}

int Box(int, int, int, int, uint32_t) {
  Log().push_back(State("box"));
  return 0;
}
int Image(int, int, float, float, GraphHandleData*, int, int) {
  Log().push_back(State("image"));
  return 0;
}
bool g_record_projection = false;
int Projection() {
  if (g_record_projection) Log().push_back(GetDrawSettings().transform_2d != 0 ? "projection 2d" : "projection 3d");
  return 0;
}
int Targets(int target, int, int, GraphHandleData* graph, GraphHandleData* previous, void*) {
  Log().push_back(std::string("targets ") + (target == kDrawScreenBack ? "back" : "graph") +
                  (graph != nullptr ? " record" : "") + (previous != nullptr ? " previous" : ""));
  return 0;
}
int Flag() {
  Log().push_back("flag");
  return 0;
}
int CreateMask(int w, int h) {
  Log().push_back("create mask " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
int CarryMask(int w, int h) {
  Log().push_back("carry mask " + std::to_string(w) + "x" + std::to_string(h));
  return 0;
}
int KeepMask() {
  Log().push_back("keep mask");
  return 0;
}
int Begin(const IntRect* r) {
  Log().push_back("begin " + std::to_string(r->right - r->left) + "x" + std::to_string(r->bottom - r->top));
  return 0;
}
int End(const IntRect*) {
  Log().push_back("end");
  return 0;
}
int UpdateMask(const IntRect*) {
  Log().push_back("update mask");
  return 0;
}

class DeviceDrawScopeTest : public graphics_test::GraphicsTest {
 protected:
  void StartDevice(int native_subtract) {
    table_ = *graphics_test::RecordingBackend();
    table_.draw_filled_box = Box;
    table_.draw_image = Image;
    table_.apply_projection_matrix = Projection;
    table_.set_draw_targets = Targets;
    table_.update_draw_target_flag = Flag;
    table_.create_mask_textures = CreateMask;
    table_.carry_over_mask_textures = CarryMask;
    table_.keep_old_mask_textures = KeepMask;
    table_.begin_masked_draw = Begin;
    table_.end_masked_draw = End;
    table_.update_mask_texture = UpdateMask;
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    SetScreenMode(64, 48, 32, 60);
    SetGraphicsBackend(kGraphicsApiDirect3D11, &table_);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    GetGraphicsSystemState().native_subtract = native_subtract;
    SetDrawTargetScreen(kDrawScreenBack);
    graph_ = MakeScreenGraph(16, 16, 0);
    ASSERT_GT(graph_, 0);
    Log().clear();
  }
  GraphicsBackend table_{};
  int graph_ = -1;
};

TEST_F(DeviceDrawScopeTest, SubtractionIsBuiltFromTwoInversionsOnADeviceThatCannotSubtract) {
  StartDevice(0);
  SetBlendModeAndParam(3, 128);
  SetBrightnessRGB(128, 128, 128);
  Log().clear();
  DrawGraphAt(4, 4, graph_, 0);
  const std::vector<std::string> expected = {
      "box mode 3 param 255 brightness ffffff",
      "image mode 5 param 128 brightness 808080",
      "box mode 3 param 255 brightness ffffff",
  };
  EXPECT_EQ(Log(), expected);
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(s.blend_mode, 3);
  EXPECT_EQ(s.blend_param, 128);
  EXPECT_EQ(s.brightness, 0x808080u);
}

TEST_F(DeviceDrawScopeTest, ADeviceThatSubtractsDrawsModeThreeItself) {
  StartDevice(1);
  SetBlendModeAndParam(3, 200);
  Log().clear();
  DrawGraphAt(4, 4, graph_, 0);
  DrawFilledBoxShape(0, 0, 8, 8, PackScreenColor(1, 2, 3));
  const std::vector<std::string> expected = {"image mode 3 param 200 brightness ffffff",
                                             "box mode 3 param 200 brightness ffffff"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, TheTwoDTransformIsSentOnceUntilTheDrawAreaOrTheProjectionChanges) {
  StartDevice(1);
  g_record_projection = true;
  DrawGraphAt(0, 0, graph_, 0);
  DrawGraphAt(1, 1, graph_, 0);
  SetDrawAreaRect(0, 0, 32, 32);
  DrawGraphAt(2, 2, graph_, 0);
  MatrixD projection{};
  for (int i = 0; i < 4; ++i) projection.m[i * 5] = 1.0;
  SetProjectionMatrixD(&projection);
  DrawGraphAt(3, 3, graph_, 0);
  Leave2DDrawTransform();
  g_record_projection = false;
  // A new projection goes to the device at once (leaving the 2D transform), and the next 2D draw
  // sends its transform again.
  const std::vector<std::string> expected = {
      "projection 2d", "image mode 0 param 0 brightness ffffff", "image mode 0 param 0 brightness ffffff",
      "projection 2d", "image mode 0 param 0 brightness ffffff", "projection 3d", "projection 2d",
      "image mode 0 param 0 brightness ffffff", "projection 3d"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, AChangeOfDrawTargetHandsTheGraphRecordsToTheDevice) {
  StartDevice(1);
  ASSERT_EQ(SetDrawTargetScreen(graph_), 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  const std::vector<std::string> expected = {"flag", "targets graph record", "flag", "targets back previous"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(DeviceDrawScopeTest, MaskedDrawsAreBracketedOnceAndTheMaskTexturesFollowTheBuffer) {
  StartDevice(1);
  ASSERT_EQ(MakeMaskScreen(), 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"create mask 64x48"});
  Log().clear();
  const IntRect outer{0, 0, 64, 48};
  BeginMaskedDraw(&outer);
  DrawGraphAt(0, 0, graph_, 0);
  DrawFilledBoxShape(0, 0, 8, 8, PackScreenColor(1, 2, 3));
  EndMaskedDraw(&outer);
  DrawGraphAt(0, 0, graph_, 0);
  const std::vector<std::string> bracketed = {
      "begin 64x48", "image mode 0 param 0 brightness ffffff", "box mode 0 param 0 brightness ffffff", "end",
      "begin 64x48", "image mode 0 param 0 brightness ffffff", "end"};
  EXPECT_EQ(Log(), bracketed);
  // A larger draw target grows the mask: the old textures kept, new ones made, the old
  // content carried over.
  const int large = MakeScreenGraph(80, 60, 0);
  ASSERT_GT(large, 0);
  Log().clear();
  ASSERT_EQ(SetDrawTargetScreen(large), 0);
  ASSERT_GE(Log().size(), 3u);
  EXPECT_EQ(Log()[0], "keep mask");
  EXPECT_EQ(Log()[1], "create mask 80x60");
  EXPECT_EQ(Log()[2], "carry mask 64x48");
  ReleaseMaskScreen();
  Log().clear();
  DrawGraphAt(0, 0, graph_, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"image mode 0 param 0 brightness ffffff"});
}

}  // namespace device_draw_scope_test
