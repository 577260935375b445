// Graphics start-up and shutdown: the back-end choice and its switches, the software screens,
// the defaults of the draw settings, and the entries of the library's module table.
#include "tests/media/graphics/graphics_fixture.h"

#include <string>
#include <vector>

#include "media/graphics/camera.h"
#include "media/graphics/mask_screen.h"
#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "media/graphics/screen_present.h"
#include "media/window/library_init.h"
#include "media/window/media_modules.h"
#include "media/window/window_geometry.h"
#include "media/window/window_state.h"
#include "media/core/memory.h"
#include "tests/media/core/log_folder.h"

namespace graphics_test {
namespace {

using namespace ZiDiv;

struct ChoiceCase {
  const char* name;
  void (*switches)();
  bool recording_installed;
  int expected_api;
  int expected_starts;
};

TEST_F(GraphicsTest, BackEndChoiceFollowsTheSwitches) {
  const ChoiceCase cases[] = {
      {"default_empty_slot_falls_to_software", [] {}, false, kGraphicsApiSoftware, 0},
      {"default_with_device", [] {}, true, kGraphicsApiDirect3D11, 1},
      {"software_requested", [] { SetHardwareDrawBeforeInit(0); }, true, kGraphicsApiSoftware, 0},
      {"use_hardware_0_selects_software", [] { SetUseHardwareBeforeInit(0); }, true,
       kGraphicsApiSoftware, 0},
      {"request_0_selects_software", [] { SetGraphicsBackendRequest(0); }, true,
       kGraphicsApiSoftware, 0},
      {"direct3d11_disallowed_tries_9_then_software", [] { SetAllowDirect3D11(0); }, true,
       kGraphicsApiSoftware, 0},
      {"request_1_skips_direct3d11", [] { SetGraphicsBackendRequest(1); }, true,
       kGraphicsApiSoftware, 0},
      {"request_3_after_request_1", [] {
         SetGraphicsBackendRequest(1);
         SetGraphicsBackendRequest(3);
       }, true, kGraphicsApiDirect3D11, 1},
      {"hardware_again_after_software", [] {
         SetHardwareDrawBeforeInit(0);
         SetUseHardwareBeforeInit(1);
       }, true, kGraphicsApiDirect3D11, 1},
  };
  for (const ChoiceCase& c : cases) {
    ResetGraphicsGlobals();
    c.switches();
    StartOptions o;
    o.hardware = c.recording_installed;
    ASSERT_EQ(StartGraphics(o), 0) << c.name;
    EXPECT_EQ(GetGraphicsApiType(), c.expected_api) << c.name;
    EXPECT_EQ(Calls().start, c.expected_starts) << c.name;
    EXPECT_EQ(GetSoftwareScreenImage() != nullptr, c.expected_api == kGraphicsApiSoftware) << c.name;
    EXPECT_EQ(GetGraphicsSystemState().device_in_use, c.expected_api != kGraphicsApiSoftware ? 1 : 0)
        << c.name;
  }
}

TEST_F(GraphicsTest, BackendRequestOutOfRangeChangesNothing) {
  EXPECT_EQ(SetGraphicsBackendRequest(4), -1);
  EXPECT_EQ(SetGraphicsBackendRequest(-1), -1);
  EXPECT_EQ(GetGraphicsSystemState().software_requested, 0);
  EXPECT_EQ(GetGraphicsSystemState().direct3d11_disallowed, 0);
  // Before initialisation the query answers whether hardware is allowed.
  EXPECT_EQ(IsHardwareDrawing(), 1);
  SetHardwareDrawBeforeInit(0);
  EXPECT_EQ(IsHardwareDrawing(), 0);
}

TEST_F(GraphicsTest, HeadlessStartFillsTheScreenWithTheBackgroundColour) {
  for (int bits : {16, 32}) {
    ResetGraphicsGlobals();
    SetBackgroundColor(40, 200, 96, 0);
    StartOptions o;
    o.bits = bits;
    o.width = 33;
    o.height = 7;
    ASSERT_EQ(StartGraphics(o), 0);
    MEMIMG* screen = GetSoftwareScreenImage();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->width, 33);
    EXPECT_EQ(screen->height, 7);
    EXPECT_EQ(MemImgPixelSize(screen), bits / 8);
    const uint32_t expected = bits == 16 ? (40u >> 3) << 11 | (200u >> 2) << 5 | (96u >> 3)
                                         : 0x0028C860u;
    for (int y = 0; y < screen->height; ++y) {
      for (int x = 0; x < screen->width; ++x) {
        const uint8_t* p = screen->pixels + y * screen->base->pitch + x * (bits / 8);
        uint32_t v = bits == 16 ? uint32_t(p[0] | p[1] << 8)
                                : uint32_t(p[0] | p[1] << 8 | p[2] << 16);
        ASSERT_EQ(v, expected) << bits << " bits at " << x << "," << y;
      }
    }
    // Colours of the drawing functions are packed for that screen.
    EXPECT_EQ(PackScreenColor(40, 200, 96) & (bits == 16 ? 0xFFFFu : 0xFFFFFFu), expected);
    // Made again (no clear follows), the screen holds the background colour of its making.
    ReleaseSoftwareScreens();
    SetBackgroundColor(7, 129, 250, 0);
    ASSERT_EQ(CreateSoftwareScreens(), 0);
    screen = GetSoftwareScreenImage();
    ASSERT_NE(screen, nullptr);
    const uint32_t again = bits == 16 ? (7u >> 3) << 11 | (129u >> 2) << 5 | (250u >> 3) : 0x000781FAu;
    for (int y = 0; y < screen->height; ++y)
      for (int x = 0; x < screen->width; ++x) {
        const uint8_t* p = screen->pixels + y * screen->base->pitch + x * (bits / 8);
        const uint32_t v = bits == 16 ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] | p[1] << 8 | p[2] << 16);
        ASSERT_EQ(v, again) << bits << " bits, made again, at " << x << "," << y;
      }
  }
}

TEST_F(GraphicsTest, ScreenThatCannotBeMadeFailsTheStart) {
  SetScreenMode(600000000, 1, 32, 60);
  StartSoftImageManager();
  EXPECT_EQ(StartGraphicsSystem(), -1);
  EXPECT_EQ(IsGraphicsStarted(), 0);
  EXPECT_EQ(GetHandleManager(HandleType::Graph)->initialised, 0);
}

// A software screen or its auxiliary image that cannot be made fails the start with its own
// text, once, gives back what was made and leaves the start possible again.
TEST_F(GraphicsTest, EachSoftwareScreenThatCannotBeMadeSaysSoAndFailsTheStart) {
  const std::string screen = "仮画面用の MEMIMG の作成に失敗しました";
  const std::string auxiliary = "補助用の MEMIMG の作成に失敗しました";
  for (const int image : {1, 2}) {
    SCOPED_TRACE(image);
    std::string logged;
    StartSoftImageManager();
    const int blocks = GetTrackedAllocCount();
    {
      log_folder::LogFolder log;
      FailSoftwareScreenForTest(image);
      const int result = StartGraphicsSystem();
      FailSoftwareScreenForTest(0);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(IsGraphicsStarted(), 0);
      EXPECT_EQ(GetSoftwareScreenImage(), nullptr);
      logged = log.Read();
    }
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
    const std::string& said = image == 1 ? screen : auxiliary;
    const std::string& unsaid = image == 1 ? auxiliary : screen;
    const size_t at = logged.find(said + "\r\n");
    ASSERT_NE(at, std::string::npos) << logged;
    EXPECT_EQ(logged.find(said, at + 1), std::string::npos) << logged;
    EXPECT_EQ(logged.find(unsaid), std::string::npos) << logged;
  }
  Start();
  EXPECT_NE(GetSoftwareScreenImage(), nullptr);
}

// The screen's size is the projections' default shape (an aspect below 0 asks for it): the size
// set before the start, or 640 x 480 when the start finds none.
TEST_F(GraphicsTest, TheScreenSizeGivesTheProjectionsTheirDefaultAspect) {
  const struct {
    const char* name;
    bool unset_at_start;
    double aspect;
  } cases[] = {{"641 x 479 set", false, 479.0 / 641.0}, {"none at the start", true, 480.0 / 640.0}};
  for (const auto& c : cases) {
    ResetGraphicsGlobals();
    ASSERT_EQ(SetScreenMode(641, 479, 32, 60), 0);
    if (c.unset_at_start) GetGraphicsSystemState().screen_width = 0;
    SetCreateGraphSwitchA(0);
    SetCreateGraphSwitchB(0);
    SetImageLoadSwitch(0);
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0) << c.name;
    ASSERT_EQ(SetProjectionAspect(-1.0), 0);
    const MatrixD& p = GetProjectionMatrixD();
    EXPECT_DOUBLE_EQ(p.m[0] / p.m[5], c.aspect) << c.name;
  }
}

// Every light goes with the graphics system, the default one too: the next start has its own
// default light and nothing else, and a handle of before names no light.
TEST_F(GraphicsTest, EveryLightGoesWithTheEndAndTheNextStartHasOnlyItsDefaultLight) {
  Start();
  const int light = AddDirectionalLight(0.0f, 0.0f, 1.0f);
  ASSERT_GE(light, 0);
  EXPECT_EQ(GetLightCount(), 2);
  EndGraphicsSystem();
  EXPECT_EQ(GetLightCount(), 0);
  EXPECT_EQ(GetDefaultLight(), -1);
  ASSERT_EQ(StartGraphicsSystem(), 0);
  EXPECT_EQ(GetLightCount(), 1);
  EXPECT_EQ(DeleteLight(light), -1);
  EXPECT_GE(GetDefaultLight(), 0);
}

TEST_F(GraphicsTest, StartDefaultsAndRepeatedStart) {
  Start();
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
  EXPECT_EQ(s.blend_mode, 0);
  EXPECT_EQ(s.blend_param, 0);
  EXPECT_EQ(s.brightness, 0xFFFFFFu);
  EXPECT_EQ(s.filter_mode, 0);
  EXPECT_EQ(s.fog_enable, 0);
  EXPECT_EQ(s.fog_mode, 3);
  EXPECT_EQ(s.fog_end, 1500.0f);
  const ProjectionParams projection = GetProjectionParams();
  EXPECT_EQ(projection.kind, 0);
  EXPECT_EQ(projection.fov, static_cast<double>(1.0471975803375244f));
  // The material of lit drawing, marked to be handed on.
  EXPECT_EQ((std::vector<float>(s.material.diffuse, s.material.diffuse + 4)),
            (std::vector<float>{0.8f, 0.8f, 0.8f, 1.0f}));
  EXPECT_EQ((std::vector<float>(s.material.specular, s.material.specular + 4)),
            (std::vector<float>{0.8f, 0.8f, 0.8f, 0.0f}));
  EXPECT_EQ(s.material.ambient[3], 0.0f);
  EXPECT_EQ(s.material.emissive[0], 0.0f);
  EXPECT_EQ(s.material.power, 20.0f);
  EXPECT_EQ(s.material_changed, 1);
  EXPECT_EQ(s.alpha_test_mode, -1);
  EXPECT_EQ(s.pattern_graph, -1);
  EXPECT_EQ(s.address_u[15], 3);
  EXPECT_EQ(s.draw_area.right, 64);
  EXPECT_EQ(s.draw_area.bottom, 48);
  EXPECT_EQ(GetSupportedShaderVersion(), 0) << "software mode";
  EXPECT_EQ(GetDirectDraw7Object(), nullptr);
  const int graph = MakeEmptyGraph(4, 4, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(StartGraphicsSystem(), 0);
  EXPECT_EQ(IsGraphHandleValid(graph), 1) << "a second start changes nothing";
  EXPECT_EQ(EndGraphicsSystem(), 0);
  EXPECT_EQ(IsGraphHandleValid(graph), 0);
  EXPECT_EQ(EndGraphicsSystem(), 0);
}

TEST_F(GraphicsTest, FontModuleStartsAndEndsWithGraphics) {
  static int started = 0, ended = 0;
  started = ended = 0;
  SetGraphicsFontHooks([] { return ++started, 0; }, [] { return ++ended, 0; });
  EndGraphicsSystem();
  EXPECT_EQ(ended, 1) << "ending when not started still ends the fonts";
  Start();
  EXPECT_EQ(started, 1);
  EndGraphicsSystem();
  EXPECT_EQ(ended, 2);
  SetGraphicsFontHooks(nullptr, nullptr);
}

// The handle types a start registers, by the rows of their table: type, name and limit; and the
// mask module's own.
TEST_F(GraphicsTest, TheStartRegistersTheHandleTypesOfItsTable) {
  Start();
  const struct {
    HandleType type;
    const char16_t* name;
    int limit;
  } rows[] = {{HandleType::Graph, u"Graph", 262144},
              {HandleType::Shader, u"Shader", 4096},
              {HandleType::ShaderConstantBuffer, u"ShaderConstantBuffer", 32768},
              {HandleType::VertexBuffer, u"VertexBuffer", 16384},
              {HandleType::IndexBuffer, u"IndexBuffer", 16384},
              {HandleType::ShadowMap, u"ShadowMap", 8192},
              {HandleType::Mask, u"Mask", 32768}};
  for (const auto& r : rows) {
    const HandleManager* m = GetHandleManager(r.type);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->initialised, 1) << static_cast<int>(r.type);
    EXPECT_EQ(std::u16string(m->name_utf16), std::u16string(r.name));
    EXPECT_EQ(m->limit, r.limit) << static_cast<int>(r.type);
  }
  EndGraphicsSystem();
  for (const auto& r : rows) EXPECT_EQ(GetHandleManager(r.type)->initialised, 0) << static_cast<int>(r.type);
}

// The end goes in its order: the font module first (the graphs still there), then the masks,
// then the models (masks gone, graphs still there), then the graphs. The start makes the mask
// module after the fonts.
TEST_F(GraphicsTest, TheEndReleasesInItsOrder) {
  static std::vector<std::string> steps;
  steps.clear();
  SetGraphicsFontHooks(
      [] { return steps.push_back(std::string("font start, masks ") + (ReleaseAllMaskHandles() == 0 ? "on" : "off")), 0; },
      [] { return steps.push_back("font end, graphs " + std::to_string(GetGraphHandleCount())), 0; });
  SetGraphicsModelHooks(
      [] {
        return steps.push_back(std::string("models, masks ") + (ReleaseAllMaskHandles() == 0 ? "on" : "off") +
                               ", graphs " + std::to_string(GetGraphHandleCount())),
               0;
      },
      [] { return 0; }, [] { return 0; });
  Start();
  ASSERT_GT(MakeEmptyGraph(4, 4, 0), 0);
  EndGraphicsSystem();
  EXPECT_EQ(steps, (std::vector<std::string>{"font start, masks off", "font end, graphs 1", "models, masks off, graphs 1"}));
  SetGraphicsFontHooks(nullptr, nullptr);
  SetGraphicsModelHooks(nullptr, nullptr, nullptr);
}

TEST_F(GraphicsTest, DeviceStartPresentsSixClearedFrames) {
  StartOptions o;
  o.hardware = true;
  Start(o);
  EXPECT_EQ(Calls().clears, 6);
  EXPECT_EQ(Calls().presents, 6);
  EXPECT_EQ(PackScreenColor(1, 2, 3), 0xFF010203u);
  EndGraphicsSystem();
  EXPECT_EQ(Calls().shutdown, 1);
}

// The start and every present of the screen hold the busy flag, which the window's inactive
// wait reads through the module table, and let it go at their end.
TEST_F(GraphicsTest, TheStartAndEveryPresentHoldTheBusyFlagTheInactiveWaitReads) {
  GraphicsModule saved = GetGraphicsModule();
  InstallGraphicsModule();
  StartOptions o;
  o.hardware = true;
  Start(o);
  EXPECT_EQ(Calls().presents_while_busy, 6);
  ASSERT_NE(GetGraphicsModule().is_device_busy, nullptr);
  EXPECT_EQ(GetGraphicsModule().is_device_busy(), 0);
  SetMediaLibraryInitialisedForTest(1);
  EXPECT_EQ(RepresentScreen(), 0);
  EXPECT_EQ(Calls().presents, 7);
  EXPECT_EQ(Calls().presents_while_busy, 7);
  EXPECT_EQ(GetGraphicsModule().is_device_busy(), 0);
  GetGraphicsSystemState().busy = 1;
  EXPECT_EQ(GetGraphicsModule().is_device_busy(), 1);
  GetGraphicsSystemState().busy = 0;
  SetMediaLibraryInitialisedForTest(0);
  EndGraphicsSystem();
  GetGraphicsModule() = saved;
}

// The half-resolution emulation keeps a 320 x 240 screen and shows it at 640 x 480: the window
// the module tells about is made for that size.
TEST_F(GraphicsTest, TheHalfResolutionScreenGetsA640By480Window) {
  GraphicsModule saved = GetGraphicsModule();
  const WindowSystemState saved_window = GetWindowSystemState();
  InstallGraphicsModule();
  GetWindowSystemState().window_mode = 1;
  ASSERT_EQ(SetHalfResolutionEmulation(1), 0);
  int w = 0, h = 0, bits = 0;
  GetModuleScreenMode(&w, &h, &bits);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(GetGraphicsModule().half_resolution_emulation(), 1);
  EXPECT_EQ(GetWindowBaseSize(&w, &h), 480);
  EXPECT_EQ(w, 640);
  GetWindowSystemState() = saved_window;
  GetGraphicsModule() = saved;
}

TEST_F(GraphicsTest, ModuleTableEntriesReachTheFrontEnd) {
  GraphicsModule saved = GetGraphicsModule();
  InstallGraphicsModule();
  GraphicsModule& m = GetGraphicsModule();
  SetScreenMode(80, 60, 32, 60);
  ASSERT_NE(m.start_soft_image_manager, nullptr);
  EXPECT_EQ(m.start_soft_image_manager(), 0);
  EXPECT_EQ(m.start_graphics_system(), 0);
  EXPECT_EQ(m.set_draw_target_screen(kDrawScreenBack), 0);
  EXPECT_EQ(m.get_draw_target_screen(), kDrawScreenBack);
  int w = 0, h = 0, bits = 0;
  GetModuleScreenMode(&w, &h, &bits);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(bits, 32);
  EXPECT_GE(CreateEmptySoftImage(2, 2), 0);
  EXPECT_EQ(m.release_all_soft_image_handles(), 0);
  EXPECT_EQ(m.end_graphics_system(), 0);
  EXPECT_EQ(m.end_soft_image_manager(), 0);
  GetGraphicsModule() = saved;
}

}  // namespace
}  // namespace graphics_test
