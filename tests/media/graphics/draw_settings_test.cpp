// The draw settings: the setters' clamps and early returns, what reaches the software
// renderer or the back end, the blend-mode table, and the snapshot.
#include "tests/media/graphics/graphics_fixture.h"

#include "media/soft/draw_state.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

class DeviceSettingsTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    StartOptions o;
    o.hardware = true;
    Start(o);
    Calls() = RecordedCalls{};
  }
};

TEST_F(DeviceSettingsTest, BlendModeClampsAndSkipsUnchangedValues) {
  struct Step { int mode, param, expect_mode, expect_param, expect_calls; };
  const Step steps[] = {
      {1, 300, 1, 255, 1}, {1, 255, 1, 255, 1}, {1, -5, 1, 0, 2}, {40, 0, 40, 0, 3}, {40, 0, 40, 0, 3},
  };
  for (const Step& s : steps) {
    SetBlendModeAndParam(s.mode, s.param);
    int mode = 0, param = 0;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, s.expect_mode);
    EXPECT_EQ(param, s.expect_param);
    EXPECT_EQ(Calls().apply_draw_color, s.expect_calls);
  }
  // The software renderer hears every mode, whatever the back end.
  EXPECT_EQ(MemImgBlendMode, 40);
}

TEST_F(DeviceSettingsTest, BrightnessAndAdditiveColour) {
  SetMemImgDrawBrightness(0xFFFFFF);
  SetBrightnessRGB(300, -1, 128);
  EXPECT_EQ(GetDrawSettings().brightness, 0xFF0080u);
  EXPECT_EQ(Calls().apply_draw_color, 1);
  EXPECT_TRUE(IsWhiteBrightness(MemImgDrawBrightness)) << "a device draws the brightness itself";
  SetBrightnessRGB(255, 0, 128);
  EXPECT_EQ(Calls().apply_draw_color, 1);
  SetAdditiveColor(300, 0, 0);
  int r = 0;
  GetAdditiveColor(&r, nullptr, nullptr);
  EXPECT_EQ(r, 300);
  EXPECT_FLOAT_EQ(GetDrawSettings().add_redf, 300.0f / 255.0f);
  EXPECT_EQ(Calls().additive_color, 1);
}

TEST_F(GraphicsTest, SoftwareSettersTellTheSoftwareRenderer) {
  Start();
  SetBrightnessRGB(10, 20, 30);
  EXPECT_EQ(MemImgDrawBrightness, 0x0A141Eu);
  SetAdditiveColor(1, 2, 3);
  EXPECT_EQ(GetDrawSettings().add_blue, 3);
  EXPECT_EQ(Calls().additive_color, 0);
  SetDrawAreaRect(-5, 2, 1000, 20);
  EXPECT_EQ(MemImgDrawArea.left, 0);
  EXPECT_EQ(MemImgDrawArea.top, 2);
  EXPECT_EQ(MemImgDrawArea.right, 64);
  EXPECT_EQ(MemImgDrawArea.bottom, 20);
}

TEST_F(GraphicsTest, SamplerAddressModes) {
  Start();
  EXPECT_EQ(SetSamplerAddressModes(1, 1, 16), 0);
  for (int i = 0; i < kSamplerCount; ++i) EXPECT_EQ(GetDrawSettings().address_u[i], 3);
  SetSamplerAddressModes(1, 2, 4);
  EXPECT_EQ(GetDrawSettings().address_u[4], 1);
  EXPECT_EQ(GetDrawSettings().address_v[4], 2);
  EXPECT_EQ(GetDrawSettings().address_u[5], 3);
  SetSamplerAddressModes(2, 2, -1);
  for (int i = 0; i < kSamplerCount; ++i) EXPECT_EQ(GetDrawSettings().address_v[i], 2);
}

TEST_F(GraphicsTest, TransparentColourBecomesTheColourKeyOfNewGraphs) {
  Start();
  SetTransparentColor(0x1FF, 0x80, 0x7F);
  int r = 0, g = 0, b = 0;
  EXPECT_EQ(GetTransparentColor(&r, &g, &b), 0);
  EXPECT_EQ(r, 0xFF);
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  EXPECT_EQ(settings.color_key, 0xFF807Fu);
  EXPECT_EQ(settings.alpha_test, 1);
  EXPECT_EQ(settings.managed, 1);
  EXPECT_EQ(settings.depth_buffer, 1);
  EXPECT_EQ(settings.no_alpha_image, 1) << "the switches are stored negated";
  EXPECT_EQ(settings.no_palette_texture, 1);
}

TEST_F(GraphicsTest, SnapshotPutsTargetAreaAndMatricesBack) {
  Start();
  const int graph = MakeEmptyGraph(20, 20, 0);
  SetDrawTargetScreen(kDrawScreenBack);
  SetDrawAreaRect(4, 5, 30, 40);
  SetBlendModeAndParam(2, 128);
  DrawSettings& live = const_cast<DrawSettings&>(GetDrawSettings());
  live.view[3][0] = 12.5;
  live.world[1][1] = 3.0;
  DrawSettingsSnapshot snapshot;
  SaveDrawSettings(&snapshot);
  EXPECT_EQ(snapshot.hardware, 0);
  SetDrawTargetScreen(graph);
  SetBlendModeAndParam(0, 0);
  live.view[3][0] = 0.0;
  live.world[1][1] = 1.0;
  RestoreDrawSettings(&snapshot);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
  EXPECT_EQ(GetDrawSettings().draw_area.left, 4);
  EXPECT_EQ(GetDrawSettings().draw_area.bottom, 40);
  EXPECT_EQ(GetDrawSettings().blend_mode, 2);
  EXPECT_EQ(GetDrawSettings().blend_param, 128);
  EXPECT_EQ(GetDrawSettings().view[3][0], 12.5);
  EXPECT_EQ(GetDrawSettings().world[1][1], 3.0);
}

TEST(DrawBlendModeTable, RowsOfTheEquations) {
  const DrawBlendModeRow* t = GetDrawBlendModeTable();
  EXPECT_EQ(t[0].blending, 0);
  EXPECT_EQ(t[1].color_source, kBlendSrcAlpha);
  EXPECT_EQ(t[1].color_dest, kBlendInvSrcAlpha);
  EXPECT_EQ(t[3].color_source, kBlendInvDestColor);
  EXPECT_EQ(t[16].color_op, kBlendOpReverseSubtract);
  EXPECT_EQ(t[19].variant, 4);
  EXPECT_EQ(t[22].variant, 6);
  EXPECT_EQ(t[23].color_source, kBlendZero);
  EXPECT_EQ(t[25].alpha_source, kBlendZero);
  for (int mode = 26; mode <= 31; ++mode) EXPECT_EQ(t[mode].separate_alpha, 1) << mode;
  int discarding = 0;
  for (int mode = 0; mode < kDrawBlendModeCount; ++mode) discarding += t[mode].discard;
  EXPECT_EQ(discarding, 18);
}

TEST_F(GraphicsTest, ShadersNeedADevice) {
  const uint8_t code[4] = {1, 2, 3, 4};
  EXPECT_EQ(CreatePixelShaderFromCode(code, 4), -1) << "before start";
  Start();
  EXPECT_EQ(CreatePixelShaderFromCode(code, 4), -1) << "software mode";
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

TEST_F(DeviceSettingsTest, DeletingTheSelectedShaderClearsTheSelection) {
  const uint8_t code[4] = {1, 2, 3, 4};
  const int shader = ZiDiv::CreatePixelShaderFromCode(code, 4);
  ASSERT_GE(shader, 0);
  EXPECT_EQ(ZiDiv::GetShaderData(shader)->kind, 1);
  EXPECT_EQ(ZiDiv::GetShaderData(shader)->code_size, 4);
  const_cast<ZiDiv::DrawSettings&>(ZiDiv::GetDrawSettings()).pixel_shader = shader;
  ZiDiv::ReleaseGraphHandle(shader);  // any handle value is accepted
  EXPECT_EQ(ZiDiv::GetDrawSettings().pixel_shader, 0);
  EXPECT_EQ(ZiDiv::GetShaderData(shader), nullptr);
}

}  // namespace
}  // namespace graphics_test
