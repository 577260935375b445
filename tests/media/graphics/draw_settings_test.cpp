// The draw settings: the setters' clamps and early returns, what reaches the software
// renderer or the back end, the blend-mode table, and the snapshot.
#include "tests/media/graphics/graphics_fixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/image/color_pack.h"
#include "media/image/image_load.h"
#include "media/graphics/screen_present.h"
#include "media/window/library_init.h"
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

TEST_F(DeviceSettingsTest, DrawTargetsAndSlotsReachTheBackEnd) {
  GetGraphicsSystemState().render_target_count = 4;
  const int graph = MakeScreenGraph(40, 30, 0);
  ASSERT_GT(graph, 0);
  // Leaving the front screen makes the sub back buffer it is shown from; a change of target
  // hands the new area on.
  ASSERT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
  EXPECT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(Calls().sub_back_buffers, 1);
  EXPECT_EQ(Calls().draw_areas, 1);
  EXPECT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  EXPECT_EQ(Calls().sub_back_buffers, 1) << "the back screen is not shown on leaving";
  // Other slots are the back end's; slot 0 with a mip level makes the level the target.
  EXPECT_EQ(SetRenderTargetSlot(2, graph, 0, 0), 0);
  EXPECT_EQ(GetDrawSettings().render_targets[2].handle, graph);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
  EXPECT_EQ(SetRenderTargetSlot(4, graph, 0, 0), -1);
  EXPECT_EQ(SetRenderTargetSlot(0, graph, 0, 1), 0);
  EXPECT_EQ(GetDrawTargetScreen(), graph);
  EXPECT_EQ(GetDrawSettings().target_mip, 1);
  // The level's size is the target's size: pixels and locks are bounded by it.
  EXPECT_EQ(GetDrawSettings().target_width, 20);
  EXPECT_EQ(GetDrawSettings().target_height, 15);
  IntRect area{};
  GetDrawAreaRect(&area);
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{0, 0, 20, 15}));
  EXPECT_EQ(Calls().render_target_slots, 2);
  EXPECT_EQ(ReapplyDrawTarget(), 7);
  EXPECT_EQ(Calls().target_reapplies, 1);
}

// Deleting a graph that drawing goes to: as the draw target the front screen takes its place;
// in a further render-target slot the slot is emptied and handed to the back end so.
TEST_F(DeviceSettingsTest, DeletingAGraphInRenderTargetSlotsEmptiesThem) {
  GetGraphicsSystemState().render_target_count = 3;
  const int target = MakeScreenGraph(40, 30, 0);
  const int second = MakeScreenGraph(40, 30, 0);
  const int kept = MakeScreenGraph(40, 30, 0);
  ASSERT_EQ(SetDrawTargetScreen(target), 0);
  ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
  ASSERT_EQ(SetRenderTargetSlot(2, kept, 0, 0), 0);
  const int slot_calls = Calls().render_target_slots;
  ReleaseGraphHandle(second);
  EXPECT_EQ(GetDrawSettings().render_targets[1].handle, -1);
  EXPECT_EQ(GetDrawSettings().render_targets[2].handle, kept);
  EXPECT_EQ(Calls().render_target_slots, slot_calls + 1);
  EXPECT_EQ(GetDrawTargetScreen(), target);
  ReleaseGraphHandle(target);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
}

// A part of a draw target on the device is filled by drawing into it: a filled box in blend mode
// 14 at the fill's alpha, the graph the draw target meanwhile, everything as it was afterwards.
TEST_F(DeviceSettingsTest, FillingPartOfADrawTargetOnTheDeviceDrawsABoxInModeFourteen) {
  const int target = MakeScreenGraph(40, 30, 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  SetDrawAreaRect(3, 4, 20, 20);
  SetBlendModeAndParam(1, 77);
  const int transfers = Calls().transfers;
  ASSERT_EQ(FillGraphRect(target, 5, 6, 10, 8, 300, 20, -3, 0), 0);
  ASSERT_EQ(Calls().filled_boxes.size(), 1u);
  const RecordedBox& box = Calls().filled_boxes[0];
  EXPECT_EQ((std::vector<int>{box.x1, box.y1, box.x2, box.y2}), (std::vector<int>{5, 6, 15, 14}));
  EXPECT_EQ(box.colour, PackScreenColor(255, 20, 0));
  EXPECT_EQ(box.blend_mode, 14);
  EXPECT_EQ(box.blend_param, 0) << "the alpha to write";
  EXPECT_EQ(box.draw_target, target);
  EXPECT_EQ(Calls().transfers, transfers) << "no picture was uploaded";
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  EXPECT_EQ(mode * 1000 + param, 1077);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
  IntRect area{};
  GetDrawAreaRect(&area);
  EXPECT_EQ((std::vector<int>{area.left, area.top, area.right, area.bottom}), (std::vector<int>{3, 4, 20, 20}));
}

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

// The pattern's placement starts fixed to the drawn graph and unmoved, and the reset of the draw
// settings puts it back so, whatever it was.
TEST_F(GraphicsTest, TheResetPutsThePatternBackOnTheDrawnGraphUnmoved) {
  Start();
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(s.pattern_x, 0);
  EXPECT_EQ(s.pattern_y, 0);
  EXPECT_EQ(s.pattern_position_mode, 0);
  SetPatternPlacementForTest(-7, 13, 1);
  ASSERT_EQ(s.pattern_position_mode, 1);
  EXPECT_EQ(ResetDrawSettings(), 0);
  EXPECT_EQ(s.pattern_x, 0);
  EXPECT_EQ(s.pattern_y, 0);
  EXPECT_EQ(s.pattern_position_mode, 0);
}

// Image loads take the transparent colour and the colour-key mode from the draw settings: the
// key as 0x00RRGGBB, and key mode 1 once the settings are reset to their defaults.
TEST_F(GraphicsTest, ImageLoadsTakeTheTransparentColourAndKeyModeOfTheDrawSettings) {
  Start();
  SetImageLoadColorKeyMode(0);
  ASSERT_EQ(ResetDrawSettings(), 0);
  SetTransparentColor(0x1FF, 0x80, 0x7F);
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  EXPECT_EQ(params.color_key_mode, 1);
  EXPECT_EQ(params.key_color, 0xFF807Fu);
  EXPECT_EQ(params.premultiply, 0);
  EXPECT_EQ(params.decompress, 0);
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

// Every field of the creation settings by name: the defaults after the engine's start (its three
// switches turned with 0), the fixed settings and the filters' settings.
TEST_F(GraphicsTest, CreationSettingsOfEachKindFieldByField) {
  Start();
  struct Field {
    const char* name;
    int32_t GraphCreateSettings::*field;
    int32_t defaults, fixed, filter;
  };
  using S = GraphCreateSettings;
  const Field fields[] = {
      {"colour bit depth", &S::color_bits, 0, 16, 32},
      {"float channels", &S::float_channels, 0, 0, 0},
      {"channel count", &S::channel_count, 0, 0, 0},
      {"channel bits", &S::channel_bits, 0, 0, 0},
      {"alpha test", &S::alpha_test, 1, 1, 0},
      {"alpha channel", &S::alpha_channel, 0, 1, 1},
      {"cube map", &S::cube_map, 0, 0, 0},
      {"blend graph", &S::blend_graph, 0, 0, 0},
      {"managed texture", &S::managed, 1, 1, 0},
      {"platform layout switch", &S::platform_layout, 0, 0, 0},
      {"platform texture format", &S::platform_format, 0, 0, 0},
      {"drawable", &S::drawable, 0, 0, 1},
      {"drawable alpha channel", &S::drawable_alpha_channel, 0, 0, 1},
      {"drawable float", &S::drawable_float, 0, 0, 0},
      {"depth buffer", &S::depth_buffer, 1, 0, 0},
      {"drawable mip levels", &S::drawable_mip_levels, 0, 0, 0},
      {"drawable channel count", &S::drawable_channel_count, 0, 0, 0},
      {"depth bits", &S::depth_bits, 0, 0, 0},
      {"multisample count", &S::multisample_count, 0, 0, 0},
      {"multisample quality", &S::multisample_quality, 0, 0, 0},
      {"mip levels", &S::mip_levels, 0, 1, 1},
      {"maximum texture size", &S::max_texture_size, 0, 0, 0},
      {"spare switch", &S::spare_switch, 0, 1, 1},
      {"no alpha-image file", &S::no_alpha_image, 1, 1, 1},
      {"no palette texture", &S::no_palette_texture, 1, 0, 0},
      {"keep flag", &S::keep, 0, 0, 0},
      {"conditional keep flag", &S::conditional_keep, 0, 0, 0},
      {"single texture", &S::single_texture, 0, 0, 0},
  };
  SetTransparentColor(1, 2, 3);
  GraphCreateSettings defaults, fixed, filter;
  InitGraphCreateSettings(&defaults);
  InitGraphCreateSettingsFixed(&fixed, 16, 1, 1);
  InitGraphCreateSettingsForFilter(&filter, 32, 1);
  for (const Field& f : fields) {
    EXPECT_EQ(defaults.*f.field, f.defaults) << f.name;
    EXPECT_EQ(fixed.*f.field, f.fixed) << f.name;
    EXPECT_EQ(filter.*f.field, f.filter) << f.name;
  }
  EXPECT_EQ(defaults.color_key, 0x010203u) << "the transparent colour";
  EXPECT_EQ(fixed.color_key, 0xFF00FFu);
  EXPECT_EQ(filter.color_key, 0xFF00FFu);
  // The switches store the negation of their flag.
  SetCreateGraphSwitchA(1);
  SetCreateGraphSwitchB(1);
  SetImageLoadSwitch(1);
  InitGraphCreateSettings(&defaults);
  EXPECT_EQ(defaults.no_alpha_image, 0);
  EXPECT_EQ(defaults.no_palette_texture, 0);
  EXPECT_EQ(GetImageLoadSwitch(), 0);
}

// The snapshot keeps whether flips wait for the vertical blank; the restore puts it back before
// the library is initialised, and leaves it alone afterwards, when it is fixed.
TEST_F(GraphicsTest, SnapshotKeepsTheFlipsVerticalBlankWait) {
  Start();
  // Both settings are kept: the one saved comes back after the other was set.
  for (const int saved : {0, 1}) {
    SCOPED_TRACE(saved);
    SetWaitVSyncOnFlip(saved);
    DrawSettingsSnapshot kept{};
    SaveDrawSettings(&kept);
    EXPECT_EQ(kept.vsync_wait, saved);
    SetWaitVSyncOnFlip(1 - saved);
    RestoreDrawSettings(&kept);
    EXPECT_EQ(IsWaitVSyncOnFlip(), saved);
  }
  SetWaitVSyncOnFlip(0);
  DrawSettingsSnapshot snapshot{};
  SaveDrawSettings(&snapshot);
  SetWaitVSyncOnFlip(1);
  SetMediaLibraryInitialisedForTest(1);
  RestoreDrawSettings(&snapshot);
  EXPECT_EQ(IsWaitVSyncOnFlip(), 1);
  SetMediaLibraryInitialisedForTest(0);
}

// The snapshot takes the camera's world, view, projection and viewport, and the restore hands
// them back through the camera's setters, for every kind of projection.
TEST_F(GraphicsTest, SnapshotPutsTargetAreaAndMatricesBack) {
  StartOptions o;
  o.width = 640;
  o.height = 480;
  Start(o);
  const int graph = MakeEmptyGraph(20, 20, 0);
  MatrixD explicit_matrix{};
  SetIdentityMatrixD(&explicit_matrix);
  explicit_matrix.m[0] = 0.004;
  explicit_matrix.m[5] = 0.005;
  struct Case {
    const char* name;
    int kind;
  };
  for (const Case c : {Case{"perspective", 0}, Case{"orthographic", 1}, Case{"explicit", 2}}) {
    SCOPED_TRACE(c.name);
    SetDrawTargetScreen(kDrawScreenBack);
    SetDrawAreaRect(4, 5, 300, 400);
    SetBlendModeAndParam(2, 128);
    // The 2D camera moved 100 pixels to the left: world x 320 shows at screen x 420.
    const float d = static_cast<float>(240 / 0.57735026);
    SetCameraEyeTargetUp(VectorF{220, 240, -d}, VectorF{220, 240, -d + 1}, VectorF{0, 1, 0});
    EXPECT_NEAR(ConvertWorldPosToScreenPosD(VectorD{320, 240, 0}).x, 420, 1e-3);
    if (c.kind == 1) {
      SetProjectionKind(1);
      SetProjectionOrthoSize(480);
    } else if (c.kind == 2) {
      SetProjectionMatrixDirect(&explicit_matrix);
    }
    SetProjectionNearFar(d * 0.2, d + 900.0);
    SetProjectionAspect(1.25);
    SetCameraScreenCenterPoint(330, 250);
    MatrixD world{};
    SetIdentityMatrixD(&world);
    world.m[13] = 7;
    SetWorldMatrixD(&world);
    const MatrixD combined = GetCombinedMatrixD();
    const ProjectionParams projection = GetProjectionParams();
    const VectorD shown = ConvertWorldPosToScreenPosD(VectorD{320, 240, 0});
    DrawSettingsSnapshot snapshot;
    SaveDrawSettings(&snapshot);
    EXPECT_EQ(snapshot.hardware, 0);
    EXPECT_EQ(snapshot.world[3][1], 7.0);
    EXPECT_EQ(snapshot.projection_kind, c.kind);

    // A new target resets the area, the blend and the camera; the restore brings them back.
    SetDrawTargetScreen(graph);
    SetBlendModeAndParam(0, 0);
    RestoreDrawSettings(&snapshot);
    EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenBack);
    EXPECT_EQ(GetDrawSettings().draw_area.left, 4);
    EXPECT_EQ(GetDrawSettings().draw_area.bottom, 400);
    EXPECT_EQ(GetDrawSettings().blend_mode, 2);
    EXPECT_EQ(GetDrawSettings().blend_param, 128);
    const ProjectionParams back = GetProjectionParams();
    EXPECT_EQ(back.kind, projection.kind);
    EXPECT_EQ(back.near_z, projection.near_z);
    EXPECT_EQ(back.far_z, projection.far_z);
    EXPECT_EQ(back.aspect_multiplier, 1.25);
    const MatrixD now = GetCombinedMatrixD();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(now.m[i], combined.m[i], 1e-9 * (1 + std::abs(combined.m[i]))) << i;
    const VectorD again = ConvertWorldPosToScreenPosD(VectorD{320, 240, 0});
    EXPECT_NEAR(again.x, shown.x, 1e-6);
    EXPECT_NEAR(again.y, shown.y, 1e-6);
    // Back to the 2D camera for the next kind.
    SetProjectionKind(0);
  }
}

// A restore puts back every field the snapshot holds, each by its own step: the samplers'
// address modes, the anisotropy, the cull mode, the filter and the background colour. The
// brightness is not in the snapshot and stays as it was set after the save.
TEST_F(GraphicsTest, RestoringASnapshotPutsBackEachFieldItHolds) {
  Start();
  SetDrawTargetScreen(kDrawScreenBack);
  DrawSettingsSnapshot snapshot;
  SaveDrawSettings(&snapshot);
  for (int i = 0; i < kSamplerCount; ++i) {
    snapshot.address_u[i] = 1 + i % 4;
    snapshot.address_v[i] = 4 - i % 4;
  }
  snapshot.max_anisotropy = 8;
  snapshot.cull_mode = 2;
  snapshot.filter_mode = 1;
  const int32_t background[4] = {11, 22, 33, 44};
  std::memcpy(snapshot.background, background, sizeof(background));
  SetBrightnessRGB(10, 20, 30);
  RestoreDrawSettings(&snapshot);
  const DrawSettings& s = GetDrawSettings();
  for (int i = 0; i < kSamplerCount; ++i) {
    EXPECT_EQ(s.address_u[i], 1 + i % 4) << "sampler " << i;
    EXPECT_EQ(s.address_v[i], 4 - i % 4) << "sampler " << i;
  }
  EXPECT_EQ(s.max_anisotropy, 8);
  EXPECT_EQ(s.cull_mode, 2);
  EXPECT_EQ(s.filter_mode, 1);
  EXPECT_EQ((std::vector<int>(s.background, s.background + 4)), (std::vector<int>{11, 22, 33, 44}));
  EXPECT_EQ(s.background_set, 1);
  int r = 0, g = 0, b = 0;
  GetBrightnessRGB(&r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
}

// A change of draw target sets the camera that matches 2D drawing on the new target: world
// identity; eye and target over the target's centre, d = (height / 2, in whole rows) / tan 30
// degrees away; a 60-degree perspective with aspect multiplier 1, near d / 10 and far
// d + 20000. The odd height of 21 rows puts the eye 10 / tan 30 away, not 10.5 / tan 30.
TEST_F(GraphicsTest, ChangingTheTargetSetsTheCameraOf2DDrawing) {
  StartOptions o;
  o.width = 640;
  o.height = 480;
  Start(o);
  const int graph = MakeScreenGraph(31, 21, 0);
  ASSERT_GT(graph, 0);
  SetDrawTargetScreen(kDrawScreenBack);
  // A camera of 3D drawing, set before the change: all of it goes.
  SetProjectionKind(1);
  SetProjectionNearFar(1.0, 2.0);
  SetProjectionAspect(2.0);
  MatrixD moved{};
  SetIdentityMatrixD(&moved);
  moved.m[12] = 5.0;
  SetWorldMatrixD(&moved);
  SetCameraEyeTargetUp(VectorF{1, 2, 3}, VectorF{4, 5, 6}, VectorF{0, 0, 1});
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  // tan 30 degrees = 1 / sqrt 3; d is held in single precision, so the tolerance is two of its
  // units in the last place (2^-19 near 17.3).
  const double d = 10.0 * std::sqrt(3.0);
  const double ulp2 = 2.0 * std::ldexp(1.0, -19);
  const ProjectionParams p = GetProjectionParams();
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.fov, static_cast<double>(static_cast<float>(M_PI / 3.0)));
  EXPECT_EQ(p.aspect_multiplier, 1.0);
  EXPECT_NEAR(p.near_z, d / 10.0, ulp2 / 10.0);
  EXPECT_NEAR(p.far_z, d + 20000.0, ulp2 + 20000.0 * 1e-15);
  const CameraRecord& camera = GetCameraRecord();
  EXPECT_EQ(camera.eye.x, 15.5);
  EXPECT_EQ(camera.eye.y, 10.5);
  EXPECT_NEAR(camera.eye.z, -d, ulp2);
  EXPECT_EQ(camera.target.x, 15.5);
  EXPECT_EQ(camera.target.y, 10.5);
  EXPECT_NEAR(camera.target.z, -d + 1.0, ulp2);
  EXPECT_EQ(camera.centre_x, 15.5);
  EXPECT_EQ(camera.centre_y, 10.5);
  const MatrixD& world = GetWorldMatrixD();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(world.m[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(GraphicsTest, CustomBlendFactorsAreStoredOnce) {
  Start();
  DrawSettings& live = const_cast<DrawSettings&>(GetDrawSettings());
  live.changed = 0;
  EXPECT_EQ(SetCustomBlendFactors(4, 5, 0, 1, 0, 0, 1), 0);
  EXPECT_EQ((std::vector<int>(live.custom_blend, live.custom_blend + 7)), (std::vector<int>{4, 5, 0, 1, 0, 0, 1}));
  EXPECT_EQ(live.changed, 1);
  live.changed = 0;
  EXPECT_EQ(SetCustomBlendFactors(4, 5, 0, 1, 0, 0, 1), 0);
  EXPECT_EQ(live.changed, 0) << "nothing changed";
}

// Every mode of the blend-mode table by its number: the colour and alpha factors and
// operations, the pixel variant, the blending, separate-alpha and discard switches.
TEST(DrawBlendModeTable, RowsOfTheEquations) {
  const int Z = kBlendZero, O = kBlendOne, SC = kBlendSrcColor, ISC = kBlendInvSrcColor, SA = kBlendSrcAlpha,
            ISA = kBlendInvSrcAlpha, IDA = kBlendInvDestAlpha, DC = kBlendDestColor, IDC = kBlendInvDestColor;
  const int ADD = kBlendOpAdd, RSUB = kBlendOpReverseSubtract;
  struct Row {
    int mode;
    const char* equation;
    int cs, cd, cop, as, ad, aop, variant, blending, separate, discard;
  };
  const Row rows[] = {
      {0, "src", O, Z, ADD, O, Z, ADD, 0, 0, 0, 1},
      {1, "src*a + dst*(1-a)", SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 1},
      {2, "src*a + dst", SA, O, ADD, SA, O, ADD, 0, 1, 0, 1},
      {3, "src*(1-dst)", IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 1},
      {4, "dst*src", Z, SC, ADD, Z, SA, ADD, 0, 1, 0, 0},
      {5, "src*a + dst", SA, O, ADD, SA, O, ADD, 0, 1, 0, 1},
      {6, "src", O, Z, ADD, O, Z, ADD, 0, 0, 0, 1},
      {7, "src", O, Z, ADD, O, Z, ADD, 0, 0, 0, 1},
      {8, "dst", Z, O, ADD, Z, O, ADD, 0, 1, 0, 0},
      {9, "src*(1-dst)", IDC, Z, ADD, IDA, Z, ADD, 0, 1, 0, 0},
      {10, "src*a + dst*(1-a)", SA, ISA, ADD, SA, ISA, ADD, 2, 1, 0, 1},
      {11, "dst*src", Z, SC, ADD, Z, SA, ADD, 1, 1, 0, 1},
      {12, "src*a + dst*(1-a)", SA, ISA, ADD, SA, ISA, ADD, 3, 1, 0, 1},
      {13, "src*a + dst", SA, O, ADD, SA, O, ADD, 3, 1, 0, 1},
      {14, "src (blending on)", O, Z, ADD, O, Z, ADD, 0, 1, 0, 0},
      {15, "src + dst*(1-a)", O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0},
      {16, "dst - src*a", SA, O, RSUB, SA, O, RSUB, 0, 1, 0, 1},
      {17, "src + dst*(1-a)", O, ISA, ADD, O, ISA, ADD, 4, 1, 0, 1},
      {18, "src + dst", O, O, ADD, O, O, ADD, 4, 1, 0, 1},
      {19, "dst - src", O, O, RSUB, O, O, RSUB, 4, 1, 0, 1},
      {20, "src + dst*(1-a)", O, ISA, ADD, O, ISA, ADD, 5, 1, 0, 1},
      {21, "src + dst*(1-a)", O, ISA, ADD, O, ISA, ADD, 6, 1, 0, 1},
      {22, "src + dst", O, O, ADD, O, O, ADD, 6, 1, 0, 1},
      {23, "0", Z, Z, ADD, Z, Z, ADD, 0, 1, 0, 0},
      {24, "src + dst*(1-a)", O, ISA, ADD, O, ISA, ADD, 0, 1, 0, 0},
      {25, "src + dst", O, O, ADD, Z, O, ADD, 0, 1, 0, 0},
      {26, "src*dst + dst*(1-a)", DC, ISA, ADD, Z, O, ADD, 0, 1, 1, 0},
      {27, "dst*(1-src)", Z, ISC, ADD, Z, ISA, ADD, 0, 1, 1, 0},
      {28, "src*a + dst*(1-a)", SA, ISA, ADD, O, ISA, ADD, 0, 1, 1, 0},
      {29, "src*a + dst", SA, O, ADD, O, O, ADD, 0, 1, 1, 0},
      {30, "src*dst + dst*(1-a)", DC, ISA, ADD, ISA, ISA, ADD, 0, 1, 1, 0},
      {31, "src + dst*(1-src)", O, ISC, ADD, ISA, ISA, ADD, 0, 1, 1, 0},
      {32, "custom (row: src*a + dst*(1-a))", SA, ISA, ADD, SA, ISA, ADD, 0, 1, 0, 0},
  };
  static_assert(sizeof(rows) / sizeof(rows[0]) == kDrawBlendModeCount);
  const DrawBlendModeRow* t = GetDrawBlendModeTable();
  for (const Row& r : rows) {
    const DrawBlendModeRow& m = t[r.mode];
    SCOPED_TRACE(std::to_string(r.mode) + " " + r.equation);
    EXPECT_EQ(m.color_source, r.cs);
    EXPECT_EQ(m.color_dest, r.cd);
    EXPECT_EQ(m.color_op, r.cop);
    EXPECT_EQ(m.alpha_source, r.as);
    EXPECT_EQ(m.alpha_dest, r.ad);
    EXPECT_EQ(m.alpha_op, r.aop);
    EXPECT_EQ(m.variant, r.variant);
    EXPECT_EQ(m.blending, r.blending);
    EXPECT_EQ(m.separate_alpha, r.separate);
    EXPECT_EQ(m.discard, r.discard);
  }
}

TEST_F(GraphicsTest, ShadersNeedADevice) {
  const uint8_t code[4] = {1, 2, 3, 4};
  EXPECT_EQ(CreatePixelShaderFromCode(code, 4), -1) << "before start";
  Start();
  EXPECT_EQ(CreatePixelShaderFromCode(code, 4), -1) << "software mode";
}

// A device that runs no programmable shaders offers no shader model, and no shader is made for
// it (nor a handle left behind).
TEST_F(GraphicsTest, ShadersNeedADeviceThatRunsProgrammableShaders) {
  // The graphics system keeps the table until the fixture ends it, past this body.
  static GraphicsBackend table;
  table = *RecordingBackend();
  table.supported_shader_version = [] { return 0; };
  StartOptions o;
  o.hardware = true;
  o.table = &table;
  Start(o);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  const uint8_t code[4] = {1, 2, 3, 4};
  const int handles = GetHandleManager(HandleType::Shader)->count;
  EXPECT_EQ(CreatePixelShaderFromCode(code, 4), -1);
  EXPECT_EQ(GetHandleManager(HandleType::Shader)->count, handles);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

// Each selection slot that holds a deleted shader goes back to none; a slot holding another
// shader keeps it.
TEST_F(DeviceSettingsTest, DeletingTheSelectedShaderClearsTheSelection) {
  using Slot = int32_t ZiDiv::DrawSettings::*;
  struct Case {
    const char* name;
    Slot slot;
  };
  const Case cases[] = {{"vertex shader", &ZiDiv::DrawSettings::vertex_shader},
                        {"pixel shader", &ZiDiv::DrawSettings::pixel_shader},
                        {"third user shader", &ZiDiv::DrawSettings::user_shader3}};
  const uint8_t code[4] = {1, 2, 3, 4};
  auto& settings = const_cast<ZiDiv::DrawSettings&>(ZiDiv::GetDrawSettings());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int shader = ZiDiv::CreatePixelShaderFromCode(code, 4);
    const int other = ZiDiv::CreatePixelShaderFromCode(code, 4);
    ASSERT_GE(shader, 0);
    ASSERT_GE(other, 0);
    EXPECT_EQ(ZiDiv::GetShaderData(shader)->kind, 1);
    EXPECT_EQ(ZiDiv::GetShaderData(shader)->code_size, 4);
    for (const Case& d : cases) settings.*(d.slot) = other;
    settings.*(c.slot) = shader;
    ZiDiv::ReleaseGraphHandle(shader);  // any handle value is accepted
    for (const Case& d : cases) EXPECT_EQ(settings.*(d.slot), d.slot == c.slot ? 0 : other) << d.name;
    EXPECT_EQ(ZiDiv::GetShaderData(shader), nullptr);
    for (const Case& d : cases) settings.*(d.slot) = 0;
    ZiDiv::ReleaseGraphHandle(other);
  }
}

}  // namespace
}  // namespace graphics_test
