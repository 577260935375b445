// The graph filters on the older device over Mesa's software rasteriser: the same mode and
// blend-kind tables as the newer device's filter tests, with their models and bounds, run
// through the public filter calls on this device's graphs; then what this device does its own
// way: the two-pass hue shift, the register layouts, the draw state put back after a call,
// the pass cases through the work-target table and the shader cache reset with the device.
#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_device.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "media/d3d9/d3d9_filter.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/file/archive_open.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/filter_device_steps.h"
#include "media/graphics/camera.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/shape_draw.h"
#include "media/image/color_pack.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/float_graph_pictures.h"
#include "tests/support/graph_filter_cases.h"
#include "tests/media/d3d9/d3d9_shadow_map_fixture.h"
#include "tests/support/shadow_map_filter_cases.h"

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

// The bytes of a member of this device's filter shader archive; empty when it has none.
std::string FilterArchiveMember(const char* name) {
  D3D9ShaderPacks& packs = GetD3D9ShaderPacks();
  uint64_t position = 0, size = 0;
  if (packs.filter_image == nullptr ||
      FindArchiveFileInfo(&packs.filter_archive, packs.filter_archive.name_format, name, &position, &size) != 0 ||
      position + size > packs.filter_size)
    return {};
  return std::string(reinterpret_cast<const char*>(packs.filter_image) + position, size);
}

TEST_F(FilterOnOlderDevice, EachShaderRowFillsItsCacheSlotWithTheArchiveMemberOfItsName) {
  StartDevice();
  RunShaderTableCases(FilterArchiveMember, true);
}

TEST_F(FilterOnOlderDevice, EachModeMatchesTheSharedModelAndTheProcessorKernel) {
  StartDevice();
  RunFilterModeCases(true);
}

// Where the device runs no programmable shaders the filters run on the processor with one pass:
// the Gauss blur of a graph on the device is the processor's blur once, not twice.
TEST_F(FilterOnOlderDevice, WithoutShadersTheGaussBlurRunsOnceOnTheProcessor) {
  StartDevice();
  D3D9BackendState& backend = GetD3D9BackendState();
  const Picture in = MakePicture(37, 29, false);
  const int g = MakeGraph(in);
  ASSERT_GE(g, 0);
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(8, 2.0f, &weights);
  const auto blur = [&](const BASEIMAGE* s, BASEIMAGE* d) {
    BASEIMAGE work{};
    CreateBaseImageARGB8(s->width, s->height, &work);
    GaussFilterImage(s, &work, d, size, weights);
    ReleaseBaseImage(&work);
  };
  const Picture once = Processor(in, blur);
  const Picture twice = Processor(once, blur);
  ASSERT_GT(MaxDifference(once, twice), 0);
  const int usable = backend.shaders_usable;
  backend.shaders_usable = 0;
  ASSERT_EQ(GraphFilterShadersUsable(), 0);
  const int result = RunGraphFilter(g, kGraphFilterGauss, {8, 200});
  backend.shaders_usable = usable;
  ASSERT_EQ(result, 0);
  EXPECT_EQ(MaxDifference(ReadGraph(g), once), 0);
  DeleteHandle(g);
}

TEST_F(FilterOnOlderDevice, EachBlendKindMatchesTheSharedModelAndTheProcessor) {
  StartDevice();
  RunBlendKindCases();
}

// A shadow map's colour as a picture: its value as red, 0..1 as 0..255.
Picture ReadShadowMapPicture(int map) {
  const d3d9_test::ShadowMapValues values = d3d9_test::ReadShadowMapValues(map);
  if (values.bytes.empty()) return {};
  Picture p{values.width, values.height, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const double v = std::clamp(values(x, y), 0.0, 1.0);
      p.pixels.push_back(0xFF000000u | static_cast<uint32_t>(std::lround(v * 255.0)) << 16);
    }
  return p;
}

// What a pass reading a shadow map sees of its value (red): the device samples a luminance
// format's value in red, green and blue alike, and gives the green and blue a one-channel format
// lacks as 1.
Picture SampledShadowMapPicture(int map, const Picture& kept) {
  const ZiDiv::D3D9ShadowMapObjects* o = ZiDiv::Graphics_D3D9_ShadowMapObjects(ZiDiv::GetShadowMapData(map));
  platform::d3d9::D3DSURFACE_DESC desc{};
  if (o != nullptr && o->surface != nullptr) o->surface->GetDesc(&desc);
  const bool luminance = desc.format == platform::d3d9::D3DFMT_L8 || desc.format == platform::d3d9::D3DFMT_L16;
  Picture p = kept;
  for (uint32_t& c : p.pixels) {
    const uint32_t red = c >> 16 & 0xFF;
    c = 0xFF000000u | red << 16 | (luminance ? red << 8 | red : 0xFFFFu);
  }
  return p;
}

TEST_F(FilterOnOlderDevice, FiltersReadFromAndDrawIntoShadowMaps) {
  StartDevice();
  RunShadowMapFilterCases(
      [](int width, int height, int bit_depth, int float_flag) {
        return d3d9_test::MakeShadowMap(width, height, bit_depth, float_flag);
      },
      ReadShadowMapPicture, SampledShadowMapPicture);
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

TEST_F(FilterOnOlderDevice, AGradientThatIsACellOfALargerPictureIsReadOnlyInsideTheCell) {
  StartDevice();
  RunGradientCellCases();
}

TEST_F(FilterOnOlderDevice, TheGradientMapReadsTheFirstRowOfItsLookupGraphWhateverItsLayout) {
  StartDevice();
  RunLookupGraphLayoutCases();
}

TEST_F(FilterOnOlderDevice, ReplacementTakesExactlyTheTargetsPixelsAndItsPremultipliedFormDividesAsTheProcessor) {
  StartDevice();
  RunReplacementCases();
}

TEST_F(FilterOnOlderDevice, TheRightAlphaYuvFormsTakeTheAlphaFromThePicturesRightHalf) {
  StartDevice();
  RunYuvRightAlphaCases();
}

TEST_F(FilterOnOlderDevice, ABrightClipWithoutAFillClearsThePixelsPastItsThresholdOverTheDestination) {
  StartDevice();
  RunClearingClipCase();
}

TEST_F(FilterOnOlderDevice, EachColourModeHandsItsShaderTheConstantsOfItsArguments) {
  StartDevice();
  RunConstantCases(GraphFilter_D3D9_Constants);
}

// A drawable graph whose drawing goes into a surface of four samples a pixel, copied into its
// texture when it is read: -1 when the device makes no such surface.
int MakeSampledGraph(int width, int height) {
  GraphCreateSettings settings;
  if (InitGraphCreateSettingsForFilter(&settings, 32, 1) != 0) return -1;
  settings.multisample_count = 4;
  const int graph = MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
  const GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr) return -1;
  const auto* o = static_cast<const D3D9TextureObjects*>(g->image->pieces[0].objects);
  return o != nullptr && o->multisample_surface != nullptr ? graph : -1;
}

// A gradient graph (256 x 4) that is the current draw target and draws into a surface of several
// samples a pixel: the gradient map looks up what was drawn into it just before the call, not the
// texture as it was before.
TEST_F(FilterOnOlderDevice, AGradientThatIsTheDrawTargetIsReadWithWhatWasDrawnIntoIt) {
  StartDevice();
  const int gradient = MakeSampledGraph(256, 4);
  ASSERT_GE(gradient, 0);
  const int from = MakeGraph(MakePicture(21, 13, false));
  const int to = MakeDrawableGraph(21, 13);
  ASSERT_EQ(SetDrawTargetScreen(gradient), 0);
  ASSERT_EQ(DrawBoxShape(0, 0, 256, 4, 0x3366CCu, 1), 0);
  ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGradientMap, {gradient, 0}), 0);
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  // The gradient's inner texels hold the box's colour (its first row and column are covered in
  // part), and the map reads its first row as drawn.
  const uint32_t drawn = 0xFF3366CCu;
  const Picture drawn_gradient = ReadGraph(gradient);
  EXPECT_EQ(MaxDifference(drawn_gradient, Picture{256, 4, std::vector<uint32_t>(256 * 4, drawn)}, 1, 1, 255, 3), 0);
  const Picture first_row{256, 1, std::vector<uint32_t>(drawn_gradient.pixels.begin(), drawn_gradient.pixels.begin() + 256)};
  const Picture in = MakePicture(21, 13, false);
  EXPECT_EQ(MaxDifference(ReadGraph(to), MapBytes(in, [&](uint32_t p) { return GradientMapModel(p, first_row, 0, false); })), 0);
  DeleteHandle(from);
  DeleteHandle(to);
  DeleteHandle(gradient);
}

// A filter whose destination draws into a surface of several samples a pixel: after the pass the
// graph's texture holds the result, so a second filter reading that graph reads the first's
// result (the double inversion gives the picture back, texel for texel).
TEST_F(FilterOnOlderDevice, AResultDrawnIntoASampledSurfaceReachesTheGraphsTexture) {
  StartDevice();
  const int sampled = MakeSampledGraph(23, 17);
  ASSERT_GE(sampled, 0);
  const Picture in = MakePicture(23, 17, false);
  const int from = MakeGraph(in);
  const int to = MakeDrawableGraph(23, 17);
  ASSERT_EQ(RunGraphFilterToGraph(from, sampled, kGraphFilterInvert), 0);
  ASSERT_EQ(RunGraphFilterToGraph(sampled, to, kGraphFilterInvert), 0);
  EXPECT_EQ(MaxDifference(ReadGraph(to), in), 0);
  DeleteHandle(from);
  DeleteHandle(to);
  DeleteHandle(sampled);
}

TEST_F(FilterOnOlderDevice, ScalingModesDoubleTheWholeTextureFromOneCoordinatePair) {
  StartDevice();
  RunScalingCases();
}

// A float graph filtered into itself goes through a work target of float channels with the
// graph's channel bits: the halving down-scale of a 7 x 5 graph, every pixel of one colour,
// leaves its 3 x 2 pixels that colour. Four half floats (1.75, -0.5, 2.25, 0.375) come back
// each channel within one step of a half float (2^-10 of it: the target's rounding of the mean
// of equal texels), where a work target of 8-bit channels would hold them to (1, 0, 1, 0.375).
// Four floats whose channels lie between two half floats (1.75 + 2^-20, -0.5 - 2^-21,
// 2.25 + 2^-19, 0.375 + 2^-22) come back within two steps of a float (2^-22 of it), where a work
// target of half floats would round each to the nearest half float, 2^-23 or more of it away.
// (The work target and the graph have the same channels, so the closing copy takes the rows as
// they are.)
TEST_F(FilterOnOlderDevice, AFloatGraphFilteredIntoItselfKeepsItsFloatsThroughTheWorkTarget) {
  StartDevice();
  RunFloatWorkTargetCases();
}

// A channel-mix shader this device cannot make (its shaders switched off after the start) fails
// the step and is logged: one that takes every channel from the source with the mix shaders'
// text alone, one made by name with that text and its name, the general one with the filters'
// text; each leaves its slot empty.
TEST_F(FilterOnOlderDevice, AChannelMixShaderThatCannotBeMadeIsLoggedByItsRule) {
  StartDevice();
  const int from = MakeGraph(MakePicture(16, 16, true));
  const int with = MakeGraph(BlendPattern(16, 16));
  const int to = MakeDrawableGraph(16, 16);
  GraphFilterInfo info{};
  info.blend_form = 1;
  info.mode = 1;
  info.source = from;
  info.blend_graph = with;
  info.dest = to;
  info.call_dest = to;
  info.x2 = info.y2 = 16;
  const struct {
    int sel[4];
    const char* logged;
  } cases[] = {
      {{2, 1, 0, 3}, "RGBAMixS フィルター用シェーダーの作成に失敗しました\r\n"},
      {{1, 1, 1, 4}, "RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SGSGSGBR.pso\r\n"},
      {{0, 5, 9, 3}, "フィルター用シェーダーの作成に失敗しました RGBAMix_Base.pso\r\n"},
  };
  D3D9BackendState& backend = GetD3D9BackendState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const ChannelMixShaderChoice choice = ChooseChannelMixShader(c.sel[0], c.sel[1], c.sel[2], c.sel[3], 0);
    log_folder::LogFolder log;
    ASSERT_EQ(OpenLogFile(), 0);
    backend.shaders_usable = 0;
    const int result = GraphFilter_D3D9_ChannelMix(&info, c.sel[0], c.sel[1], c.sel[2], c.sel[3], 0);
    backend.shaders_usable = 1;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(GetGraphFilterShaderCache()[choice.slot], -1);
    const std::string text = log.Read();
    const size_t at = text.find(c.logged);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("RGBAMixS", at + 1), std::string::npos) << "one line: " << text;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(text[at - 1], ':') << "the text starts its line, after the time stamp";
  }
  // With its shaders the device makes the same shader and the step succeeds.
  EXPECT_EQ(GraphFilter_D3D9_ChannelMix(&info, 2, 1, 0, 3, 0), 0);
  EXPECT_GE(GetGraphFilterShaderCache()[ChooseChannelMixShader(2, 1, 0, 3, 0).slot], 0);
}

TEST_F(FilterOnOlderDevice, ABlendReadsTheWholeTileOrFromItsPositionToItsEndPoint) {
  StartDevice();
  RunBlendRectangleCases();
}

TEST_F(FilterOnOlderDevice, ABlendReadsItsDestinationAsItWasBeforeTheCall) {
  StartDevice();
  RunBlendReadingItsDestinationCases();
}

TEST_F(FilterOnOlderDevice, ChannelMixPicksItsShaderAndSwapsTheImagesBack) {
  StartDevice();
  RunChannelMixCases();
}

TEST_F(FilterOnOlderDevice, TheDrawTargetFilteredInPlaceReadsWhatWasJustDrawnIntoIt) {
  StartDevice();
  RunDrawTargetSourceCase();
}

TEST_F(FilterOnOlderDevice, AFilterIntoTheBackScreenDrawsOnlyItsRectangleThere) {
  StartDevice();
  RunBackScreenCase();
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

// ---- what this device does its own way ----

// A device made again after a loss keeps every handle and sets the filter shader cache up anew:
// the shaders and the level's lookup graph of the earlier device are deleted, not left behind
// for good at each loss, and a shader made in their place keeps its slot.
TEST_F(FilterOnOlderDevice, ADeviceMadeAgainDeletesTheFilterShadersItNoLongerUses) {
  StartDevice();
  const Picture in = MakePicture(16, 16, false);
  const int g = MakeGraph(in);
  const Picture inverted = MapPixels(in, [](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; });
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterLevel, {0, 255, 100, 0, 255}), 0);
    const int shader = GetGraphFilterShaderCache()[23], level = GetGraphFilterShaderCache()[25];
    const int gamma = GetGraphFilterShaderCache()[27];
    ASSERT_NE(GetShaderData(shader), nullptr);
    ASSERT_NE(GetShaderData(level), nullptr);
    ASSERT_TRUE(IsGraphHandleValid(gamma));
    ASSERT_EQ(RestoreGraphicsDevice(), 0);
    EXPECT_EQ(GetShaderData(shader), nullptr) << "the earlier device's shader is left behind";
    EXPECT_EQ(GetShaderData(level), nullptr);
    EXPECT_FALSE(IsGraphHandleValid(gamma)) << "the earlier device's lookup graph is left behind";
    EXPECT_EQ(GetGraphFilterShaderCache()[23], -1);
    // A graph filtered with the new device.
    const int again = MakeGraph(in);
    ASSERT_EQ(RunGraphFilter(again, kGraphFilterInvert), 0);
    EXPECT_EQ(MaxDifference(ReadGraph(again), inverted), 0);
    EXPECT_NE(GetShaderData(GetGraphFilterShaderCache()[23]), nullptr);
    DeleteHandle(again);
  }
  DeleteHandle(g);
}

TEST_F(FilterOnOlderDevice, TheShiftingHueRunsTwoPassesWithTwoShadersAndTheLockedHueOne) {
  StartDevice();
  const int from = MakeGraph(MakePicture(32, 16, false));
  const int to = MakeDrawableGraph(32, 16);
  const struct {
    int type;
    int draws;
    int slots[2];
  } cases[] = {{0, 2, {16, 18}}, {1, 1, {20, -1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ResetGraphFilterShaderCache();
    const int before = GraphFilter_D3D9_PassDraws();
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterHsb, {c.type, 60, 40, 20}), 0);
    EXPECT_EQ(GraphFilter_D3D9_PassDraws() - before, c.draws);
    for (int slot : {16, 17, 18, 19, 20, 21}) {
      const bool made = slot == c.slots[0] || slot == c.slots[1];
      EXPECT_EQ(GetGraphFilterShaderCache()[slot] >= 0, made) << slot;
    }
  }
}

TEST_F(FilterOnOlderDevice, GaussRegistersFollowThisDevicesLayoutAndAreLetGoAfterTheStep) {
  StartDevice();
  const int from = MakeGraph(MakePicture(64, 32, false));
  const int to = MakeDrawableGraph(64, 32);
  const float* weights = nullptr;
  GetGaussFilterWeights(16, 2.0f, &weights);
  ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGauss, {16, 200}), 0);
  // The last pass (vertical) read a 64 x 32 texture: c0 its size, c1-c4 the weights, then one
  // tap a register, (0, d / height).
  const float* c = GraphFilter_D3D9_Constants();
  EXPECT_EQ(c[0], 64.0f);
  EXPECT_EQ(c[1], 32.0f);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(c[4 + k], weights[k]) << k;
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(c[20 + 4 * k], 0.0f) << k;
    EXPECT_FLOAT_EQ(c[21 + 4 * k], (k == 0 ? 0.0f : 2.0f * k - 0.5f) / 32.0f) << k;
  }
  // Layer 1 lets its registers go: layer 0 provides them again (c5, the texture factor, too).
  const D3D9ShaderConstantSet& set = GetD3D9ShaderConstants();
  for (int r = 0; r < 21; ++r) {
    EXPECT_EQ(set.use_marks[3][1][r], 0) << r;
    EXPECT_NE(set.in_force[3][r], 1) << r;
  }
}

TEST_F(FilterOnOlderDevice, TheDrawStateIsPutBackAfterAFilterCall) {
  StartDevice();
  const int target = MakeDrawableGraph(32, 32);
  const int g = MakeGraph(MakePicture(32, 16, false));
  ASSERT_EQ(SetDrawTargetScreen(target), 0);
  SetDrawAreaRect(2, 3, 30, 28);
  SetBlendModeAndParam(1, 128);
  SetDrawFilterMode(0);
  SetAlphaTestMode(5, 40);
  SetFogSwitch(1);
  SetUseDepthTest(1);
  SetLightingEnable(1);
  // A second render target bound beside the draw target: the passes draw into target 0 alone,
  // and the call binds it again.
  const int second = MakeFilledDrawableGraph(32, 32, 0xFF405060u);
  ASSERT_EQ(SetRenderTargetSlot(1, second, 0, 0), 0);
  const DrawSettings before = GetDrawSettings();
  const D3D9StateCache& cache = GetD3D9StateCache();
  IDirect3DSurface9* target_surface = cache.render_targets[0];
  IDirect3DSurface9* second_surface = cache.render_targets[1];
  ASSERT_NE(second_surface, nullptr);
  const Picture second_before = ReadGraph(second);
  // The depth-stencil surface (or none) is attached again.
  IDirect3DSurface9* depth_before = nullptr;
  const platform::d3d9::HRESULT had_depth = D3D9Api_GetDepthStencilSurface(&depth_before);
  for (int mode : {kGraphFilterInvert, kGraphFilterGauss}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(RunGraphFilter(g, mode, {8, 100}), 0);
    const DrawSettings& after = GetDrawSettings();
    EXPECT_EQ(after.draw_target, before.draw_target);
    EXPECT_EQ(after.blend_mode, 1);
    EXPECT_EQ(after.blend_param, 128);
    EXPECT_EQ(after.filter_mode, 0);
    EXPECT_EQ(after.alpha_test_mode, 5);
    EXPECT_EQ(after.alpha_test_ref, 40);
    EXPECT_EQ(after.fog_enable, 1);
    EXPECT_EQ(after.depth_3d_state[0], 1);
    EXPECT_EQ(cache.render_targets[0], target_surface);
    EXPECT_EQ(cache.render_targets[1], second_surface);
    EXPECT_EQ(MaxDifference(ReadGraph(second), second_before), 0) << "a pass drew into the second target";
    EXPECT_EQ(GetLightingEnable(), 1);
    EXPECT_EQ(cache.viewport.x, 2u);
    EXPECT_EQ(cache.viewport.y, 3u);
    EXPECT_EQ(cache.viewport.width, 28u);
    EXPECT_EQ(cache.viewport.height, 25u);
    IDirect3DSurface9* depth_after = nullptr;
    EXPECT_EQ(D3D9Api_GetDepthStencilSurface(&depth_after), had_depth);
    EXPECT_EQ(depth_after, depth_before);
    if (depth_after != nullptr) depth_after->Release();
  }
  if (depth_before != nullptr) depth_before->Release();
  // An ordinary draw after the call draws with its own states into the draw target again.
  ClearRenderTargetSlot(1);
  SetBlendModeAndParam(0, 255);
  SetAlphaTestMode(0, 0);
  SetFogSwitch(0);
  SetUseDepthTest(0);
  SetDrawAreaRect(0, 0, 32, 32);
  ASSERT_EQ(DrawFilledBoxShape(4, 4, 12, 12, PackScreenColor(200, 100, 50)), 0);
  const Picture drawn = ReadGraph(target);
  EXPECT_EQ(drawn.At(6, 6) & 0xFFFFFFu, 0xC86432u);
  EXPECT_NE(drawn.At(20, 20) & 0xFFFFFFu, 0xC86432u);
}

// Also in place, where the passes would write a work target: a call whose steps drew nothing
// copies nothing back.
TEST_F(FilterOnOlderDevice, AmbientOcclusionAndTheFloatScaleHaveNoFormHereAndChangeNothing) {
  StartDevice();
  const Picture in = MakePicture(32, 16, false);
  const int g = MakeGraph(in);
  const int draws = GraphFilter_D3D9_PassDraws();
  EXPECT_EQ(RunGraphFilter(g, kGraphFilterFloatColorScale, {0.5, 0.5, 0.5, 1.0, 0.25, 0.0, 0.0, 0.0}), 0);
  EXPECT_EQ(RunGraphFilter(g, kGraphFilterSsao, {g, 1.0, 0.1, 0.0, 0.0, 0, 1.0, g}), 0);
  EXPECT_EQ(GraphFilter_D3D9_PassDraws(), draws);
  EXPECT_EQ(MaxDifference(ReadGraph(g), in), 0);
}


// A filter written onto the back screen where the device runs no programmable shaders: the
// processor's result is drawn there unblended at the destination position (the rest of the
// screen keeps its colour) and the caller's blend mode stays. The inversion draws a new image;
// the bright clip without a fill reads the screen first, and its pixels past the threshold keep
// the screen's colour there.
TEST_F(FilterOnOlderDevice, WithoutShadersAFilterIntoTheBackScreenDrawsItsResultThere) {
  StartDevice();
  D3D9BackendState& backend = GetD3D9BackendState();
  const Picture in = MakePicture(21, 13, true);
  const uint32_t background = 0x0A141Eu;
  const struct {
    const char* name;
    int mode;
    GraphFilterArgs args;
    std::function<uint32_t(uint32_t)> model;
  } cases[] = {
      {"invert", kGraphFilterInvert, {}, [](uint32_t p) { return ~p & 0xFFFFFFu; }},
      {"bright clip greater, no fill", kGraphFilterBrightClip, {5, 100, 0, 0, 0},
       [&](uint32_t p) {
         const int luma = 1224 * Channel(p, 2) + 2404 * Channel(p, 1) + 466 * Channel(p, 0);
         return luma > 100 * 4096 ? background : p & 0xFFFFFFu;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = MakeGraph(in);
    ASSERT_GE(g, 0);
    ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
    SetBackgroundColor(0x0A, 0x14, 0x1E, 255);
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(SetBlendModeAndParam(1, 100), 0);
    const int usable = backend.shaders_usable;
    backend.shaders_usable = 0;
    const int result = RunGraphFilterRectToGraph(g, kDrawScreenBack, 0, 0, 21, 13, 5, 7, c.mode, c.args);
    backend.shaders_usable = usable;
    ASSERT_EQ(result, 0);
    int mode = -1, param = -1;
    GetBlendModeAndParam(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 100);
    SetBlendModeAndParam(0, 255);
    const std::vector<uint32_t> screen = ReadDrawTargetColours(64, 64);
    ASSERT_EQ(screen.size(), 64u * 64u);
    int wrong = 0, kept = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 5 && x < 26 && y >= 7 && y < 20;
        const uint32_t want = inside ? c.model(in.At(x - 5, y - 7)) : background;
        wrong += screen[static_cast<size_t>(y) * 64 + x] != want;
        kept += inside && want == background;
      }
    EXPECT_EQ(wrong, 0);
    if (c.mode == kGraphFilterBrightClip) {
      EXPECT_GT(kept, 0) << "some pixels lie past the threshold";
    }
    DeleteHandle(g);
  }
}


TEST_F(FilterOnOlderDevice, WithoutShadersASourceOfSeveralTexturesIsReadTileByTile) {
  StartDevice();
  D3D9BackendState& backend = GetD3D9BackendState();
  const int usable = backend.shaders_usable;
  RunTiledSourceOnProcessorCases([&](bool on) { backend.shaders_usable = on ? usable : 0; });
}

// The screen's channels as this device keeps them: red, green and blue (its format has no alpha).
constexpr uint32_t kScreenChannels = 0x00FFFFFFu;

// Runs `cases` on the screen as it stands (the sub back buffer) and then on the back buffer
// itself, the sub back buffer set aside for the while (as full screen shown 1:1 draws).
void OnTheSubBackBufferAndOnTheBackBuffer(const std::function<void()>& cases) {
  D3D9BackendState& backend = GetD3D9BackendState();
  ASSERT_NE(backend.sub_surface, nullptr);
  {
    SCOPED_TRACE("the sub back buffer");
    cases();
  }
  SCOPED_TRACE("the back buffer");
  platform::d3d9::IDirect3DSurface9* const sub = backend.sub_surface;
  backend.sub_surface = nullptr;
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  ASSERT_EQ(backend.bound_target, backend.back_buffer);
  cases();
  backend.sub_surface = sub;
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
}

TEST_F(FilterOnOlderDevice, WithoutShadersTheBackScreenIsADestinationWhileAGraphIsDrawnInto) {
  StartDevice(61, 43);
  D3D9BackendState& backend = GetD3D9BackendState();
  const int usable = backend.shaders_usable;
  OnTheSubBackBufferAndOnTheBackBuffer([&] {
    RunBackScreenWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels,
                                             [&](bool on) { backend.shaders_usable = on ? usable : 0; });
  });
}

TEST_F(FilterOnOlderDevice, TheBackScreenIsReadWhileAGraphIsDrawnInto) {
  StartDevice(61, 43);
  OnTheSubBackBufferAndOnTheBackBuffer([] { RunBackScreenReadWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels); });
}

// The same on a screen of 4 samples a pixel, whose back buffer is never locked in place: the
// read goes through a copy that resolves the samples drawn.
TEST_F(FilterOnOlderDevice, AMultisampledBackScreenIsReadAndIsADestinationWhileAGraphIsDrawnInto) {
  GetGraphicsSystemState().screen_multisample_count = 4;
  StartDevice(61, 43);
  const int samples = GetGraphicsSystemState().screen_multisample_count;
  D3D9BackendState& backend = GetD3D9BackendState();
  const int usable = backend.shaders_usable;
  if (samples >= 2) {
    OnTheSubBackBufferAndOnTheBackBuffer([&] {
      RunBackScreenReadWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels);
      RunBackScreenWhileAGraphIsDrawnIntoCases(61, 43, kScreenChannels,
                                               [&](bool on) { backend.shaders_usable = on ? usable : 0; });
    });
  }
  GetGraphicsSystemState().screen_multisample_count = 1;
  ASSERT_GE(samples, 2);
  EXPECT_EQ(backend.back_buffer_lock, 0);
}

TEST_F(FilterOnOlderDevice, ADeletedGammaGraphIsMadeAndFilledAgainForTheSameGamma) {
  StartDevice();
  RunGammaGraphRemadeCase();
}

TEST_F(FilterOnOlderDevice, EachDeviceSetUpLetsTheEarlierFilterShadersAndGammaGraphGo) {
  StartDevice();
  RunDeviceLossCase([] {
    platform::d3d9::LoseD3D9DevicesForTest();
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  });
}

TEST_F(FilterOnOlderDevice, TheOwnAlphaKindsWriteTransparentBlackWhereTheirAlphaIsZero) {
  StartDevice();
  RunOwnAlphaZeroCases();
}

}  // namespace graph_filter
}  // namespace d3d9_test
