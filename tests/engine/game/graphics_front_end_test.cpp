// The engine on the media layer's graphics front end, started headless in software: what
// start-up tells the front end before the library starts, the graphic cell cache loading a
// writer-made PNG of the game folder into real graphs, and the screen effects tinting and
// blurring the effect screen through the real graph filters.
#include "engine/game/graphics_front_end.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/data_location.h"
#include "engine/data/graph_functions.h"
#include "engine/data/graphic_cell_cache.h"
#include "engine/data/basic_data.h"
#include "engine/game/hot_keys.h"
#include "engine/shell/input_state.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/shell_globals.h"
#include "engine/shell/shell_graphics.h"
#include "engine/shell/system_state.h"
#include "media/core/system_services.h"
#include "media/d3d11/d3d11_model.h"
#include "media/d3d9/d3d9_model.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "media/window/media_modules.h"
#include "tests/engine/shell/game_facts.h"
#include "tests/engine/game/front_end_fixture.h"
#include "tests/engine/game/game_fakes.h"
#include "tests/support/engine_test_environment.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_folder.h"

namespace graphics_front_end_test {

using testsupport::EngineEnvironment;

using Picture = testsupport::RgbaPixels;

Picture MakePicture(int width, int height, uint32_t seed) {
  return testsupport::MakeRgbaPattern(width, height, seed);
}

std::string EncodePng(const Picture& p) { return testsupport::BuildRgbaPng(p); }

using game_test_support::ReadGraph;
using game_test_support::ResetGraphics;


// The engine on the front end, in a fresh game folder (the current folder while it lives)
// whose data root is "Game2/". Graphics are prepared and started as start-up and the media
// library's start do it, headless and in software.
class FrontEndTest : public game_test_support::FrontEndFolderTest {
 protected:
  FrontEndTest() : FrontEndFolderTest("Game2/") {}

  // Prepares and starts graphics through the installed module table.
  void Start(const engine::GraphicsStartRequest& request) {
    ASSERT_EQ(engine::PrepareGraphicsStart(request), 0);
    ZiDiv::GraphicsModule& module = ZiDiv::GetGraphicsModule();
    ASSERT_NE(module.start_soft_image_manager, nullptr);
    ASSERT_NE(module.start_graphics_system, nullptr);
    ASSERT_EQ(module.start_soft_image_manager(), 0);
    ASSERT_EQ(module.start_graphics_system(), 0);
  }
  void StartSoftware() {
    engine::GraphicsStartRequest request;
    request.screen_width = 64;
    request.screen_height = 48;
    request.software = true;
    Start(request);
  }

  // A started 64 x 48 software screen, cleared to black as the draw target; its shell graphics.
  engine::ShellGraphics& StartOnBlackBackScreen() {
    shell_test_support::SetGameScreen(64, 48);
    StartSoftware();
    engine::ShellGraphics& graphics = engine::GetShellGraphics();
    ZiDiv::SetBackgroundColor(0, 0, 0, 255);
    graphics.SetDrawTargetScreen(engine::kBackScreen);
    EXPECT_EQ(ZiDiv::ClearDrawScreen(), 0);
    return graphics;
  }

};

// ---- before the start ----

struct SwitchCase {
  const char* name;
  const char* graphics;  // OSTEL_GRAPHICS, or null for none
  bool software;
  bool old_back_end;
  int software_requested;
  int direct3d11_disallowed;
  int api_type;  // what the start chose
};

// The path a run takes from the game's request and the run's own choice (OSTEL_GRAPHICS).
class PrepareTest : public FrontEndTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    if (GetParam().graphics != nullptr) setenv("OSTEL_GRAPHICS", GetParam().graphics, 1);
    else unsetenv("OSTEL_GRAPHICS");
  }
  void TearDown() override {
    unsetenv("OSTEL_GRAPHICS");
    FrontEndTest::TearDown();
  }
};

TEST_P(PrepareTest, SwitchesFollowTheRequestAndTheRunsChoice) {
  const SwitchCase& c = GetParam();
  engine::GraphicsStartRequest request;
  request.screen_width = 320;
  request.screen_height = 240;
  request.color_bits = 16;
  request.software = c.software;
  request.old_back_end = c.old_back_end;
  ASSERT_EQ(engine::PrepareGraphicsStart(request), 0);
  // The model layer reaches the Direct3D 11 model buffers, shapes and skinning, and its draws.
  EXPECT_EQ(ZiDiv::GetModelBackend(ZiDiv::kGraphicsApiDirect3D11), ZiDiv::GetD3D11ModelBackend());
  EXPECT_EQ(ZiDiv::GetModelBackend(ZiDiv::kGraphicsApiDirect3D9), ZiDiv::GetD3D9ModelBackend());
  EXPECT_EQ(ZiDiv::GetD3D11ModelBackend()->draw_mesh, &ZiDiv::MV1_D3D11_DrawMesh);
  EXPECT_EQ(ZiDiv::GetD3D11ModelBackend()->begin_model_draw, &ZiDiv::MV1_D3D11_BeginModelDraw);
  EXPECT_EQ(ZiDiv::GetD3D11ModelBackend()->end_model_draw, &ZiDiv::MV1_D3D11_EndModelDraw);
  const ZiDiv::GraphicsSystemState& state = ZiDiv::GetGraphicsSystemState();
  EXPECT_EQ(state.software_requested, c.software_requested);
  EXPECT_EQ(state.direct3d11_disallowed, c.direct3d11_disallowed);
  int width = 0, height = 0, bits = 0;
  ZiDiv::GetScreenSize(&width, &height, &bits);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(state.screen_refresh, 60);
  // The three switches were turned with 0: they read 1 in every new graph's settings.
  ZiDiv::GraphCreateSettings settings{};
  ZiDiv::InitGraphCreateSettings(&settings);
  EXPECT_EQ(settings.no_alpha_image, 1);
  EXPECT_EQ(settings.no_palette_texture, 1);
  EXPECT_EQ(ZiDiv::GetImageLoadSwitch(), 1);

  // Started through the module table the library calls: software whenever the run asks for it;
  // the older device when the run or the game asks for it; else the device unless the game's
  // software-mode flag keeps it out.
  ZiDiv::GraphicsModule& module = ZiDiv::GetGraphicsModule();
  ASSERT_NE(module.start_graphics_system, nullptr);
  ASSERT_EQ(module.start_soft_image_manager(), 0);
  ASSERT_EQ(module.start_graphics_system(), 0);
  EXPECT_EQ(ZiDiv::IsGraphicsStarted(), 1);
  EXPECT_EQ(ZiDiv::GetGraphicsApiType(), c.api_type);
  int graph_width = 0, graph_height = 0;
  EXPECT_EQ(ZiDiv::GetGraphDimensions(engine::kBackScreen, &graph_width, &graph_height), 0);
  EXPECT_EQ(graph_width, 320);
  EXPECT_EQ(graph_height, 240);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PrepareTest,
    ::testing::Values(
        // The run's choice of software holds whatever the game asks.
        SwitchCase{"hardware_allowed", "software", false, false, 1, 1, ZiDiv::kGraphicsApiSoftware},
        SwitchCase{"old_back_end", "software", false, true, 1, 1, ZiDiv::kGraphicsApiSoftware},
        SwitchCase{"software", "software", true, false, 1, 1, ZiDiv::kGraphicsApiSoftware},
        SwitchCase{"software_and_old_back_end", "software", true, true, 1, 1, ZiDiv::kGraphicsApiSoftware},
        // Without a choice of the run, the game's.
        SwitchCase{"game_old_back_end", nullptr, false, true, 0, 1, ZiDiv::kGraphicsApiDirect3D9},
        SwitchCase{"game_software", nullptr, true, false, 1, 1, ZiDiv::kGraphicsApiSoftware},
        SwitchCase{"game_software_and_old_back_end", nullptr, true, true, 1, 1, ZiDiv::kGraphicsApiSoftware},
        // The run's choice of the older device holds whatever the game asks.
        SwitchCase{"run_d3d9", "d3d9", false, false, 0, 1, ZiDiv::kGraphicsApiDirect3D9},
        SwitchCase{"run_d3d9_software", "d3d9", true, false, 0, 1, ZiDiv::kGraphicsApiDirect3D9}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST_F(FrontEndTest, TheRequestComesFromTheGameAndItsSettings) {
  shell_test_support::SetGameScreen(320, 240);
  engine::GetShellGlobals().window_scale = 2;
  engine::GetGameIniSettings().old_directx = 1;
  engine::GraphicsStartRequest request = engine::GameGraphicsStartRequest(16, true);
  EXPECT_EQ(request.screen_width, 640);
  EXPECT_EQ(request.screen_height, 480);
  EXPECT_EQ(request.color_bits, 16);
  EXPECT_TRUE(request.software);
  EXPECT_TRUE(request.old_back_end);
  engine::GetShellGlobals().window_scale = 1;
  engine::GetGameIniSettings().old_directx = 0;
  request = engine::GameGraphicsStartRequest(24, false);
  EXPECT_EQ(request.screen_width, 320);
  EXPECT_EQ(request.color_bits, 32);  // any desktop but a 16-bit one
  EXPECT_FALSE(request.software);
  EXPECT_FALSE(request.old_back_end);
}

TEST_F(FrontEndTest, AScreenModeTheFrontEndRefusesFailsThePreparation) {
  engine::GraphicsStartRequest request;
  request.screen_width = 0;
  EXPECT_EQ(engine::PrepareGraphicsStart(request), -1);
  request.screen_width = 640;
  request.color_bits = 24;
  EXPECT_EQ(engine::PrepareGraphicsStart(request), -1);
}

// ---- the graphic cell cache ----

TEST_F(FrontEndTest, TheCellCacheLoadsAGameImageIntoRealGraphs) {
  StartSoftware();
  const Picture picture = MakePicture(48, 32, 7);
  folder_.Write("Game2/CharaChip/hero.png", EncodePng(picture));

  ASSERT_TRUE(engine::LoadGraphic(3, 2, 0, "CharaChip/hero.png"));
  const engine::GraphicCellCache& cache = engine::GetGraphicCellCache();
  ASSERT_EQ(cache.entries.size(), 1u);
  const std::vector<int32_t>& entry = cache.entries[0];
  ASSERT_EQ(entry.size(), 7u);  // the whole image, then 3 x 2 cells

  int32_t width = 0, height = 0;
  EXPECT_EQ(engine::GetGraphFunctions().GetGraphSize(entry[0], width, height), 0);
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 32);
  const std::vector<uint32_t> whole = ReadGraph(entry[0]);
  ASSERT_EQ(whole.size(), 48u * 32u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) ASSERT_EQ(whole[static_cast<size_t>(y) * 48 + x], picture.Argb(x, y)) << x << "," << y;

  // Each cell shows its 16 x 16 rectangle of the image.
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int32_t cell = entry[static_cast<size_t>(1 + r * 3 + c)];
      const std::vector<uint32_t> pixels = ReadGraph(cell);
      ASSERT_EQ(pixels.size(), 16u * 16u) << c << "," << r;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(pixels[static_cast<size_t>(y) * 16 + x], picture.Argb(c * 16 + x, r * 16 + y));
    }
  }

  // A refill in place keeps every handle and shows the new file.
  const Picture changed = MakePicture(48, 32, 99);
  folder_.Write("Game2/CharaChip/hero.png", EncodePng(changed));
  ASSERT_TRUE(engine::ReLoadGraphic(0));
  EXPECT_EQ(cache.entries[0], entry);
  EXPECT_EQ(ReadGraph(entry[6])[0], changed.Argb(32, 16));

  // The release deletes the real handles.
  const int32_t first = entry[0];
  const int32_t last = entry[6];
  ASSERT_TRUE(engine::ReleaseGraphicCells());
  EXPECT_EQ(ZiDiv::IsGraphHandleValid(first), 0);
  EXPECT_EQ(ZiDiv::IsGraphHandleValid(last), 0);
}

TEST_F(FrontEndTest, BytesThatAreNoImageMakeNoGraph) {
  StartSoftware();
  const int before = ZiDiv::GetGraphHandleCount();
  const std::string junk = "\x89PNG not really";
  engine::GraphFunctions& graphs = engine::GetGraphFunctions();
  EXPECT_EQ(graphs.MakeGraphFromMemory(junk.data(), static_cast<int32_t>(junk.size()), "junk"), -1);
  EXPECT_EQ(graphs.MakeGraphFromMemory(junk.data(), -5, "junk"), -1);
  EXPECT_EQ(graphs.MakeGraphFromMemory(nullptr, 0, "junk"), -1);
  int32_t width = 7, height = 7;
  EXPECT_EQ(graphs.GetGraphSize(12345, width, height), -1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(ZiDiv::GetGraphHandleCount(), before);
}

// ---- the shell's graphics ----

TEST_F(FrontEndTest, TheShellsSettingsScreensAndCapturesAreTheFrontEnds) {
  shell_test_support::SetGameScreen(64, 48);
  StartSoftware();
  engine::ShellGraphics& graphics = engine::GetShellGraphics();
  graphics.SetBlendModeAndParam(engine::kBlendAdd, 128);
  graphics.SetBrightnessRGB(10, 20, 30);
  int mode = 0, parameter = 0, red = 0, green = 0, blue = 0;
  ZiDiv::GetBlendModeAndParam(&mode, &parameter);
  ZiDiv::GetBrightnessRGB(&red, &green, &blue);
  EXPECT_EQ(mode, engine::kBlendAdd);
  EXPECT_EQ(parameter, 128);
  EXPECT_EQ(red, 10);
  EXPECT_EQ(green, 20);
  EXPECT_EQ(blue, 30);

  // The back screen in a colour of its own, captured at the screen's size.
  ZiDiv::SetBackgroundColor(10, 200, 30, 255);
  graphics.SetDrawTargetScreen(engine::kBackScreen);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  engine::SystemState state;
  EXPECT_EQ(state.CaptureScreen(1), 1);
  ASSERT_GE(state.captures[0].soft_image.get(), 0);
  const std::vector<uint32_t> screen = ReadGraph(engine::kBackScreen);
  ASSERT_EQ(screen.size(), 64u * 48u);
  EXPECT_EQ(screen[0] & 0xFFFFFFu, 0x0AC81Eu);
  EXPECT_EQ(ReadGraph(state.captures[0].graph), screen);

  // The effect screen is a real graph of the screen's size, and a draw target.
  state.CreateEffectScreen();
  int32_t width = 0, height = 0;
  EXPECT_EQ(engine::GetGraphFunctions().GetGraphSize(state.effect_screen, width, height), 0);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  state.effect_active = 1;
  state.ApplyScreenEffects(0);
  EXPECT_EQ(ZiDiv::GetDrawTargetScreen(), state.effect_screen);

  graphics.ReleaseGraphHandle(state.effect_screen);
  EXPECT_EQ(ZiDiv::IsGraphHandleValid(state.effect_screen), 0);
  state.effect_screen = -1;
}

// ---- the screen effects ----

struct EffectScreenPath {
  const char* name;
  bool software;
  bool old_back_end;
};

class EffectScreenDrawTest : public FrontEndTest, public ::testing::WithParamInterface<EffectScreenPath> {};

// The frame drawn through the effect screen reaches the back screen whole, whatever blend mode
// and brightness the last draw of the frame left (a flash leaves alpha blending at a fraction,
// a picture its own blend and shade): the back screen still holds the frame before, which must
// not show through it. A screen of odd size, on every path.
TEST_P(EffectScreenDrawTest, TheEffectScreenReplacesTheBackScreenWhateverBlendTheFrameLeft) {
  const EffectScreenPath& path = GetParam();
  // A player run before this one (in the same test program) ends with the end request set, under
  // which the devices draw nothing.
  ZiDiv::ClearEndRequest();
  shell_test_support::SetGameScreen(63, 47);
  engine::GraphicsStartRequest request;
  request.screen_width = 63;
  request.screen_height = 47;
  request.software = path.software;
  request.old_back_end = path.old_back_end;
  Start(request);
  engine::ShellGraphics& graphics = engine::GetShellGraphics();
  // The frame before, on the back screen.
  ZiDiv::SetBackgroundColor(10, 200, 30, 255);
  graphics.SetDrawTargetScreen(engine::kBackScreen);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  // This frame, drawn into the effect screen.
  engine::SystemState state;
  state.effect_active = 1;
  state.CreateEffectScreen();
  ASSERT_GE(state.effect_screen, 0);
  state.ApplyScreenEffects(0);
  ZiDiv::SetBackgroundColor(200, 40, 90, 255);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  const struct {
    const char* name;
    int mode, parameter, red, green, blue;
  } left_by_the_frame[] = {
      {"a flash's alpha at a third", engine::kBlendAlpha, 85, 255, 255, 255},
      {"a picture's addition, shaded", engine::kBlendAdd, 128, 10, 20, 30},
  };
  for (const auto& left : left_by_the_frame) {
    SCOPED_TRACE(left.name);
    graphics.SetBlendModeAndParam(left.mode, left.parameter);
    graphics.SetBrightnessRGB(left.red, left.green, left.blue);
    state.ApplyScreenEffects(2);  // no filter: the layer is all zero
    EXPECT_EQ(ZiDiv::GetDrawTargetScreen(), engine::kBackScreen);
    const std::vector<uint32_t> shown = ReadGraph(engine::kBackScreen);
    ASSERT_EQ(shown.size(), 63u * 47u);
    size_t wrong = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      if ((shown[i] & 0xFFFFFFu) != 0xC8285Au && ++wrong < 4) ADD_FAILURE() << "pixel " << i << ": " << std::hex << shown[i];
    }
    EXPECT_EQ(wrong, 0u);
    // The next frame's back screen holds this one.
    ZiDiv::SetBackgroundColor(10, 200, 30, 255);
    ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
    state.ApplyScreenEffects(0);
  }
  graphics.ReleaseGraphHandle(state.effect_screen);
  state.effect_screen = -1;
}

INSTANTIATE_TEST_SUITE_P(Paths, EffectScreenDrawTest,
                         ::testing::Values(EffectScreenPath{"software", true, false},
                                           EffectScreenPath{"older_device", false, true},
                                           EffectScreenPath{"device", false, false}),
                         [](const ::testing::TestParamInfo<EffectScreenPath>& info) { return info.param.name; });

struct EffectCase {
  const char* name;
  engine::EffectLayer layer;
  int32_t color_mode;
  // What the filters are called with directly for the same frame.
  std::vector<std::vector<int>> calls;  // mode, then its arguments
};

class ScreenEffectTest : public FrontEndTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(ScreenEffectTest, TheEffectScreenIsFilteredByTheRealFilters) {
  const EffectCase& c = GetParam();
  StartSoftware();
  const Picture picture = MakePicture(40, 30, 3);
  const std::string png = EncodePng(picture);
  const int screen = ZiDiv::MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  const int reference = ZiDiv::MakeGraphFromMemoryImage(png.data(), png.size(), nullptr, 0, 0, 0);
  ASSERT_GE(screen, 0);
  ASSERT_GE(reference, 0);
  const std::vector<uint32_t> before = ReadGraph(screen);

  engine::SystemState state;
  state.effect_screen = screen;
  state.effect_active = 1;
  state.effect_layers[0] = c.layer;
  state.effect_modes[0] = c.color_mode;
  state.ApplyScreenEffects(1);

  for (const std::vector<int>& call : c.calls) {
    ZiDiv::GraphFilterArgs args;
    for (size_t i = 1; i < call.size(); ++i) args.items[args.count++] = ZiDiv::GraphFilterArg(call[i]);
    ASSERT_EQ(ZiDiv::RunGraphFilter(reference, call[0], args), 0);
  }
  const std::vector<uint32_t> after = ReadGraph(screen);
  EXPECT_NE(after, before);  // the filters changed the screen
  EXPECT_EQ(after, ReadGraph(reference));
  state.effect_screen = -1;  // the test's graphs go with the graphics system
}

engine::EffectLayer Tint() {
  engine::EffectLayer l;
  l.target_hue = 10;
  l.start_hue = 30;
  l.target_saturation = -20;
  l.target_brightness = 40;
  l.color_remaining = 5;
  l.color_total = 10;
  return l;
}

engine::EffectLayer Blur() {
  engine::EffectLayer l;
  l.target_blur = 0;
  l.start_blur = 20;
  l.blur_remaining = 5;
  l.blur_total = 10;
  return l;
}

engine::EffectLayer TintAndBlurHeld() {
  engine::EffectLayer l;
  l.target_hue = 90;
  l.target_saturation = 30;
  l.target_blur = 12;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Layers, ScreenEffectTest,
    ::testing::Values(EffectCase{"tint_on_the_way", Tint(), 0, {{5, 0, 20, -10, 20}}},
                      EffectCase{"tint_in_colour_mode_1", Tint(), 1, {{5, 1, 20, -10, 20}}},
                      EffectCase{"blur_on_the_way", Blur(), 0, {{1, 16, 1000}}},
                      EffectCase{"tint_and_blur_held", TintAndBlurHeld(), 0, {{5, 0, 90, 30, 0}, {1, 16, 1200}}}),
    [](const ::testing::TestParamInfo<EffectCase>& info) { return std::string(info.param.name); });

// ---- the shell's draws ----

TEST_F(FrontEndTest, TheShellsDrawsPutRealPixelsOnTheScreen) {
  engine::ShellGraphics& graphics = StartOnBlackBackScreen();
  graphics.SetBlendModeAndParam(0, 255);
  graphics.SetBrightnessRGB(255, 255, 255);

  // A filled box covers its rectangle, right and bottom edges excluded; an outline only its rim.
  graphics.DrawBoxShape(4, 4, 10, 8, 200, 100, 50, 1);
  graphics.DrawBoxShape(20, 20, 30, 30, 0, 255, 0, 0);
  std::vector<uint32_t> screen = ReadGraph(engine::kBackScreen);
  const auto at = [&](int x, int y) { return screen[size_t(y) * 64 + size_t(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(4, 4), 0xC86432u);
  EXPECT_EQ(at(9, 7), 0xC86432u);
  EXPECT_EQ(at(10, 7), 0u);
  EXPECT_EQ(at(9, 8), 0u);
  EXPECT_EQ(at(20, 20), 0x00FF00u);
  EXPECT_EQ(at(25, 25), 0u);

  // A graph drawn at a point shows its pixels there.
  const int graph = graphics.MakeEmptyGraph(4, 4, 0);
  ASSERT_GE(graph, 0);
  ZiDiv::SetBackgroundColor(10, 20, 30, 255);
  graphics.SetDrawTargetScreen(graph);
  ASSERT_EQ(ZiDiv::ClearDrawScreen(), 0);
  graphics.SetDrawTargetScreen(engine::kBackScreen);
  graphics.DrawGraphAt(40, 2, graph, 0);
  screen = ReadGraph(engine::kBackScreen);
  EXPECT_EQ(at(40, 2), 0x0A141Eu);
  EXPECT_EQ(at(43, 5), 0x0A141Eu);
  EXPECT_EQ(at(44, 5), 0u);
  graphics.ReleaseGraphHandle(graph);
}

// The error band's text: the default font measures and draws white pixels where the text goes.
TEST_F(FrontEndTest, TheShellsTextIsTheDefaultFonts) {
  engine::ShellGraphics& graphics = StartOnBlackBackScreen();
  graphics.SetDefaultFontSize(16);
  const int one = graphics.GetFormattedTextWidth("W");
  EXPECT_GT(one, 0);
  EXPECT_GT(graphics.GetFormattedTextWidth("WW"), one);
  graphics.DrawTextDefaultFont(2, 2, "WW", 0xFFFFFF, 0);
  const std::vector<uint32_t> screen = ReadGraph(engine::kBackScreen);
  size_t white = 0;
  for (uint32_t pixel : screen) white += (pixel & 0xFFFFFFu) == 0xFFFFFFu ? 1 : 0;
  EXPECT_GT(white, 0u);
}

// A screenshot is the frame the frame step drew, written as a PNG that libpng reads back pixel
// for pixel; the notice drawn afterwards is not in it.
TEST_F(FrontEndTest, AScreenshotIsTheFrameAsAPng) {
  engine::ShellGraphics& graphics = StartOnBlackBackScreen();
  graphics.SetBlendModeAndParam(0, 255);
  graphics.SetBrightnessRGB(255, 255, 255);
  graphics.DrawBoxShape(4, 4, 10, 8, 200, 100, 50, 1);
  std::vector<uint8_t>& options = engine::GetBasicData().options;
  if (options.size() < 40) options.resize(40, 0);
  options[engine::kOptionKeyScreenshot] = 1;
  engine::GetGameIniSettings().screenshot = 1;
  game_test_support::ScriptedHotKeyNeighbours services;
  services.window_active = [] { return true; };
  services.set_window_title = [](const std::string&) {};
  services.wait_any_key = [] {};
  services.local_time = [] { return engine::LocalTime{2024, 3, 5, 14, 7, 9}; };
  engine::GetInputState().screenshot_held = 1;
  engine::HandleHotKeys();
  engine::GetInputState().screenshot_held = 0;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, "ScreenShot_2024_0305_14_07_09.png"), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 48u);
  int wrong = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool in_box = x >= 4 && x < 10 && y >= 4 && y < 8;
      const uint8_t* p = &rgb[(size_t(y) * 64 + size_t(x)) * 3];
      const uint8_t want[3] = {uint8_t(in_box ? 200 : 0), uint8_t(in_box ? 100 : 0),
                               uint8_t(in_box ? 50 : 0)};
      if (std::memcmp(p, want, 3) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace graphics_front_end_test
