// A lost older device made again: the graphics come back as they were before the loss. The
// front end's camera (view, projection and viewport matrices) and draw area are what they were, the state mirror keeps fog, material, ambient colour, lights, sampler
// addressing and texture transforms, and the device is handed all of it again: the constants
// the shaders read are the ones they read before, every light is handed over anew, and the
// render-target slots hold their graphs.
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/soft/mem_img.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

using DeviceRestoreTest = StartedDeviceTest;

MatrixD Numbered(double first) {
  MatrixD m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r * 4 + c] = first + r * 4 + c;
  return m;
}

bool SameMatrix(const MatrixD& a, const MatrixD& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What reached the device of one constant kind, as bytes.
std::vector<uint8_t> DeviceConstants(int kind) {
  const D3D9ShaderConstantSet& set = GetD3D9ShaderConstants();
  return std::vector<uint8_t>(set.device_copy[kind],
                              set.device_copy[kind] + D3D9ConstantCount(kind) * D3D9ConstantBytes(kind));
}

// The mirror's values a device loss must not lose.
struct Kept {
  int fog_enable, fog_vertex_mode;
  uint32_t fog_color;
  float fog_start, fog_end, fog_density;
  float ambient[4];
  D3DMATERIAL9 material;
  int cull_mode, address_u3, address_v3, texture_transform0;
  D3DMATRIX texture_matrix0;
  int highest_light, light_enable0, light_enable1;
  D3DLIGHT9 light0, light1;
};

Kept KeptOf(const D3D9StateCache& c) {
  Kept k{};
  k.fog_enable = c.fog_enable, k.fog_vertex_mode = c.fog_vertex_mode, k.fog_color = c.fog_color;
  k.fog_start = c.fog_start, k.fog_end = c.fog_end, k.fog_density = c.fog_density;
  std::memcpy(k.ambient, c.ambient, sizeof k.ambient);
  k.material = c.material;
  k.cull_mode = c.cull_mode, k.address_u3 = c.address_u[3], k.address_v3 = c.address_v[3];
  k.texture_transform0 = c.texture_transform[0], k.texture_matrix0 = c.texture_matrix[0];
  k.highest_light = c.highest_light, k.light_enable0 = c.light_enable[0], k.light_enable1 = c.light_enable[1];
  k.light0 = c.lights[0], k.light1 = c.lights[1];
  return k;
}

TEST_F(DeviceRestoreTest, ALostDeviceComesBackWithTheCameraDrawAreaFogLightsAndMirror) {
  // A 3D scene's settings: camera, draw area, fog, ambient colour and material, two lights, a
  // sampler's addressing and a texture transform.
  ASSERT_EQ(SetDrawAreaRect(8, 4, 40, 30), 0);
  const MatrixD world = Numbered(1), view = Numbered(20), projection = Numbered(40), viewport = Numbered(60);
  ASSERT_EQ(SetWorldMatrixD(&world), 0);
  ASSERT_EQ(SetViewMatrixD(&view), 0);
  ASSERT_EQ(SetProjectionMatrixD(&projection), 0);
  ASSERT_EQ(SetViewportMatrixD(&viewport), 0);
  ASSERT_EQ(SetFogSwitch(1), 0);
  ASSERT_EQ(Graphics_Platform_SetFogMode(3), 0);
  ASSERT_EQ(Graphics_Platform_SetFogColor(0xFF336699u), 0);
  ASSERT_EQ(Graphics_Platform_SetFogStartEnd(10.0f, 500.0f), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogEnable(1), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetFogDensity(0.25f), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetAmbient(0xFF8040C0u), 0);
  D3DMATERIAL9 material{};
  material.diffuse = {0.5f, 0.25f, 0.75f, 1.0f};
  material.ambient = {1.0f, 0.5f, 0.25f, 1.0f};
  material.power = 8.0f;
  const int source[4] = {1, 0, 0, 0};
  ASSERT_EQ(Graphics_D3D9_StateCache_SetMaterial(material, source), 0);
  ASSERT_EQ(SetLightingEnable(1), 0);
  ASSERT_GE(CreateDefaultLight(), 0);
  ASSERT_GE(AddDirectionalLight(0.0f, 0.0f, 1.0f), 0);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_MIRROR, 3), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_WRAP, 3), 0);
  D3DMATRIX transform{};
  for (int i = 0; i < 4; ++i) transform.m[i][i] = 0.5f;
  ASSERT_EQ(Graphics_D3D9_StateCache_SetTextureTransform(1, transform, 0), 0);
  ASSERT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);

  const Kept before = KeptOf(GetD3D9StateCache());
  ASSERT_EQ(before.fog_color, 0xFF336699u);
  ASSERT_EQ(before.light_enable1, 1);
  const IntRect area_before = GetDrawSettings().draw_area;
  const std::vector<uint8_t> vertex_before = DeviceConstants(0), pixel_before = DeviceConstants(3);

  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  // The device is usable again (a kept lost device would still answer lost). Its address says
  // nothing: a device made again may take the freed memory of the lost one.
  ASSERT_NE(GetD3D9ApiState().device, nullptr);
  ASSERT_EQ(GetD3D9ApiState().device->TestCooperativeLevel(), S_OK);

  // The camera and the draw area as before.
  EXPECT_TRUE(SameMatrix(GetViewMatrixD(), view));
  EXPECT_TRUE(SameMatrix(GetProjectionMatrixD(), projection));
  EXPECT_TRUE(SameMatrix(GetViewportMatrixD(), viewport));
  const IntRect& area = GetDrawSettings().draw_area;
  EXPECT_EQ(area.left, area_before.left);
  EXPECT_EQ(area.top, area_before.top);
  EXPECT_EQ(area.right, area_before.right);
  EXPECT_EQ(area.bottom, area_before.bottom);
  // The mirror as before, the ambient colour sent again through its 8-bit channels.
  const D3D9StateCache& c = GetD3D9StateCache();
  const Kept after = KeptOf(c);
  EXPECT_EQ(after.fog_enable, 1);
  EXPECT_EQ(after.fog_vertex_mode, before.fog_vertex_mode);
  EXPECT_EQ(after.fog_color, before.fog_color);
  EXPECT_EQ(after.fog_start, 10.0f);
  EXPECT_EQ(after.fog_end, 500.0f);
  EXPECT_EQ(after.fog_density, 0.25f);
  EXPECT_EQ(D3D9PackedAmbient(after.ambient), 0xFF8040C0u);
  EXPECT_EQ(std::memcmp(&after.material, &before.material, sizeof material), 0);
  EXPECT_EQ(after.address_u3, D3DTADDRESS_MIRROR);
  EXPECT_EQ(after.address_v3, D3DTADDRESS_WRAP);
  EXPECT_EQ(after.texture_transform0, 1);
  EXPECT_EQ(std::memcmp(&after.texture_matrix0, &transform, sizeof transform), 0);
  EXPECT_EQ(after.highest_light, before.highest_light);
  EXPECT_EQ(after.light_enable0, 1);
  EXPECT_EQ(after.light_enable1, 1);
  EXPECT_EQ(std::memcmp(&after.light0, &before.light0, sizeof(D3DLIGHT9)), 0);
  EXPECT_EQ(std::memcmp(&after.light1, &before.light1, sizeof(D3DLIGHT9)), 0);
  EXPECT_EQ(c.reapply, 0);
  // The shaders read what they read before (fog, lights, material, ambient, view and projection),
  // but for the world matrix (c94-c97), the one the draw target's camera set in force.
  const MatrixD& world_now = GetWorldMatrixD();
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) {
      const float want = static_cast<float>(world_now.m[k * 4 + r]);
      EXPECT_EQ(std::memcmp(&GetD3D9ShaderConstants().device_copy[0][(94 + r) * 16 + k * 4], &want, 4), 0) << r << k;
    }
  for (const int kind : {0, 3}) {
    const std::vector<uint8_t> now = DeviceConstants(kind), was = kind == 0 ? vertex_before : pixel_before;
    for (size_t i = 0; i < now.size(); i += 16) {
      if (kind == 0 && i / 16 >= 94 && i / 16 <= 97) continue;
      EXPECT_EQ(std::memcmp(now.data() + i, was.data() + i, 16), 0) << "kind " << kind << " register " << i / 16;
    }
  }
  // The new device holds the fixed-function states: fog, ambient colour, material, lights,
  // sampler addressing, the view and projection of the mirror.
  IDirect3DDevice9* device = GetD3D9ApiState().device;
  const auto render_state = [device](DWORD state) {
    DWORD value = 0xDEADu;
    EXPECT_EQ(device->GetRenderState(state, &value), S_OK) << state;
    return value;
  };
  float fog_start = 0, fog_end = 0, fog_density = 0;
  const DWORD start_bits = render_state(D3DRS_FOGSTART), end_bits = render_state(D3DRS_FOGEND),
              density_bits = render_state(D3DRS_FOGDENSITY);
  std::memcpy(&fog_start, &start_bits, 4);
  std::memcpy(&fog_end, &end_bits, 4);
  std::memcpy(&fog_density, &density_bits, 4);
  EXPECT_EQ(render_state(D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(render_state(D3DRS_FOGVERTEXMODE), static_cast<DWORD>(before.fog_vertex_mode));
  EXPECT_EQ(render_state(D3DRS_FOGCOLOR), 0xFF336699u);
  EXPECT_EQ(fog_start, 10.0f);
  EXPECT_EQ(fog_end, 500.0f);
  EXPECT_EQ(fog_density, 0.25f);
  EXPECT_EQ(render_state(D3DRS_AMBIENT), 0xFF8040C0u);
  D3DMATERIAL9 device_material{};
  ASSERT_EQ(device->GetMaterial(&device_material), S_OK);
  EXPECT_EQ(std::memcmp(&device_material, &material, sizeof material), 0);
  for (DWORD i = 0; i < 2; ++i) {
    D3DLIGHT9 light{};
    BOOL on = 0;
    ASSERT_EQ(device->GetLight(i, &light), S_OK) << i;
    ASSERT_EQ(device->GetLightEnable(i, &on), S_OK) << i;
    EXPECT_EQ(std::memcmp(&light, i == 0 ? &before.light0 : &before.light1, sizeof light), 0) << i;
    EXPECT_EQ(on, 1) << i;
  }
  DWORD address = 0;
  ASSERT_EQ(device->GetSamplerState(3, D3DSAMP_ADDRESSU, &address), S_OK);
  EXPECT_EQ(address, static_cast<DWORD>(D3DTADDRESS_MIRROR));
  // The texture transform of stage 0: switched on, with its matrix.
  DWORD transform_flags = 0;
  ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &transform_flags), S_OK);
  EXPECT_EQ(transform_flags, static_cast<DWORD>(D3DTTFF_COUNT3));
  D3DMATRIX device_texture{};
  ASSERT_EQ(device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0), &device_texture), S_OK);
  EXPECT_EQ(std::memcmp(&device_texture, &transform, sizeof transform), 0);
  D3DMATRIX device_view{};
  ASSERT_EQ(device->GetTransform(D3DTS_VIEW, &device_view), S_OK);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(device_view.m[r][k], static_cast<float>(view.m[r * 4 + k])) << r << k;
  // The front end hands every light over again at its next hand-over.
  ASSERT_EQ(Graphics_D3D9_StateCache_SetLightEnable(1, 0), 0);
  ASSERT_EQ(RefreshLightsToDevice(), 0);
  EXPECT_EQ(c.light_enable[1], 1);
  EXPECT_EQ(GetDeviceLightCount(), 2);
}

// Render-target slots past the first hold the graphs they held before the loss, on the graphs'
// new surfaces.
TEST_F(DeviceRestoreTest, RenderTargetSlotsPastTheFirstHoldTheirGraphsAgain) {
  const int count = GetGraphicsSystemState().render_target_count;
  if (count < 3) GTEST_SKIP() << "the device draws into fewer than three targets at once";
  const int a = MakeScreenGraph(16, 16, 0), b = MakeScreenGraph(16, 16, 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(SetRenderTargetSlot(1, a, 0, 0), 0);
  ASSERT_EQ(SetRenderTargetSlot(2, b, 0, 0), 0);
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  const DrawSettings& s = GetDrawSettings();
  EXPECT_EQ(s.render_targets[1].handle, a);
  EXPECT_EQ(s.render_targets[2].handle, b);
  const auto surface_of = [](int graph) {
    return static_cast<D3D9TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects)->surfaces[0];
  };
  EXPECT_EQ(GetD3D9StateCache().render_targets[1], surface_of(a));
  EXPECT_EQ(GetD3D9StateCache().render_targets[2], surface_of(b));
  DeleteHandle(a);
  DeleteHandle(b);
}

std::vector<std::string> g_input_calls;
int RecordInputEnd() {
  g_input_calls.push_back("input end");
  return 0;
}
int RecordInputStart() {
  g_input_calls.push_back("input start");
  return 0;
}

// A rebuild after a loss opens the input devices again (ended, then started); a change of
// screen mode does not, and instead takes the new size, colour bits and refresh rate; the new
// device is made at the screen's size, and the software images take its format.
TEST_F(DeviceRestoreTest, ALossReopensInputAndAModeChangeTakesTheNewSizeInstead) {
  InputModule& input = GetInputModule();
  const InputModule kept = input;
  input.terminate_input_system = RecordInputEnd;
  input.initialize_input_system = RecordInputStart;
  GraphicsSystemState& g = GetGraphicsSystemState();
  const struct {
    const char* name;
    int change_mode, width, height, refresh;
    std::vector<std::string> input_calls;
    int screen_width, screen_height;
  } cases[] = {
      {"a loss", 0, -1, -1, -1, {"input end", "input start"}, 64, 48},
      {"a mode change", 1, 75, 53, 75, {}, 75, 53},  // odd on purpose
      {"a loss at the new size", 0, -1, -1, -1, {"input end", "input start"}, 75, 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_input_calls.clear();
    // A format the rebuild must replace: the software images take the 32-bit screen's.
    SetMemImgScreenFormat(kMemImgFormatRgb565);
    const int refresh_before = g.screen_refresh;
    ASSERT_EQ(Graphics_Platform_RebuildGraphSystem(c.change_mode, c.width, c.height, 32, c.refresh), 0);
    ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
    EXPECT_EQ(g_input_calls, c.input_calls);
    EXPECT_EQ(g.screen_width, c.screen_width);
    EXPECT_EQ(g.screen_height, c.screen_height);
    EXPECT_EQ(g.screen_color_bits, 32);
    EXPECT_EQ(g.screen_refresh, c.change_mode == 1 ? c.refresh : refresh_before);
    EXPECT_EQ(GetMemImgScreenFormat(), kMemImgFormatXrgb8888);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(GetD3D9BackendState().back_buffer, nullptr);
    ASSERT_EQ(GetD3D9BackendState().back_buffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.width, static_cast<UINT>(c.screen_width));
    EXPECT_EQ(desc.height, static_cast<UINT>(c.screen_height));
  }
  SetMemImgScreenFormat(kMemImgFormatXrgb8888);
  input = kept;
}

// Graphs marked for deletion on device loss are deleted when the device comes back, rather
// than filled again (the white graph is one: its handle is forgotten and the next request makes
// it anew); the other graphs keep their handles and get textures of the new device.
TEST_F(DeviceRestoreTest, GraphsMarkedForDeletionOnLossAreGoneAfterIt) {
  const int kept = MakeScreenGraph(17, 9, 0), marked = MakeScreenGraph(5, 3, 0);
  ASSERT_GT(kept, 0);
  ASSERT_GT(marked, 0);
  ASSERT_EQ(SetGraphDeleteOnDeviceLoss(marked, 1), 0);
  const int white = GetWhiteGraph();
  ASSERT_GT(white, 0);
  platform::d3d9::LoseD3D9DevicesForTest();
  ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  ASSERT_EQ(D3D9Api_IsDeviceCreated(), 1);
  EXPECT_EQ(GetGraphData(marked), nullptr);
  EXPECT_EQ(GetGraphData(white), nullptr);
  const GraphHandleData* g = GetGraphData(kept);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(static_cast<D3D9TextureObjects*>(g->image->pieces[0].objects)->texture, nullptr);
  const int white_again = GetWhiteGraph();
  EXPECT_GT(white_again, 0);
  EXPECT_NE(white_again, white);
  DeleteHandle(kept);
}

// While the library ends, a rebuild releases nothing and makes nothing: no device is made, and
// the graph keeps its texture and its picture.
TEST_F(DeviceRestoreTest, WhileTheLibraryEndsARebuildReleasesAndMakesNothing) {
  const int graph = MakeScreenGraph(13, 7, 0);
  ASSERT_GT(graph, 0);
  log_folder::LogFolder log;
  GetWindowSystemState().closing_stage = 1;
  EXPECT_EQ(Graphics_Platform_RebuildGraphSystem(0, -1, -1, -1, -1), 0);
  GetWindowSystemState().closing_stage = 0;
  EXPECT_EQ(log.Read().find("IDirect3DDevice9 オブジェクトを取得します"), std::string::npos) << log.Read();
  EXPECT_EQ(log.Read().find("Direct3DDevice9 の解放"), std::string::npos) << log.Read();
  EXPECT_NE(static_cast<D3D9TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects)->texture, nullptr);
  EXPECT_EQ(GetD3D9ApiState().device->TestCooperativeLevel(), S_OK);
  DeleteHandle(graph);
}

// The depth and fill states of the mirror go straight to the new device; the depth test is on
// there only when the mirror holds exactly 1 (another non-zero value, as the device took it
// before the loss, leaves it off).
TEST_F(DeviceRestoreTest, TheDepthAndFillStatesReachTheNewDeviceWithTheDepthTestOnlyForOne) {
  struct Case {
    const char* name;
    int z_enable, z_write, z_func, depth_bias, fill_mode;
    DWORD device_z_enable;
  };
  const Case cases[] = {
      {"depth test on", 1, 1, D3DCMP_GREATEREQUAL, 3, D3DFILL_WIREFRAME, 1},
      {"a depth value of 2", 2, 0, D3DCMP_GREATER, 7, D3DFILL_POINT, 0},
      {"depth test off", 0, 1, D3DCMP_NOTEQUAL, 0, D3DFILL_SOLID, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetZEnable(c.z_enable), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetZWriteEnable(c.z_write), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetZFunc(c.z_func), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetDepthBias(c.depth_bias), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetFillMode(c.fill_mode), 0);
    platform::d3d9::LoseD3D9DevicesForTest();
    ASSERT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
    IDirect3DDevice9* device = GetD3D9ApiState().device;
    ASSERT_NE(device, nullptr);
    const auto state = [device](DWORD which) {
      DWORD value = 0xDEADu;
      EXPECT_EQ(device->GetRenderState(which, &value), S_OK) << which;
      return value;
    };
    EXPECT_EQ(state(D3DRS_ZENABLE), c.device_z_enable);
    EXPECT_EQ(state(D3DRS_ZWRITEENABLE), static_cast<DWORD>(c.z_write));
    EXPECT_EQ(state(D3DRS_ZFUNC), static_cast<DWORD>(c.z_func));
    EXPECT_EQ(state(D3DRS_DEPTHBIAS), static_cast<DWORD>(c.depth_bias));
    EXPECT_EQ(state(D3DRS_FILLMODE), static_cast<DWORD>(c.fill_mode));
    // The mirror keeps what it held.
    EXPECT_EQ(GetD3D9StateCache().z_enable, c.z_enable);
  }
}

// The ambient colour handed to the new device: each float channel times 255, truncated, alpha
// in the top byte.
TEST(DeviceRestoreAmbient, TheAmbientColourIsPackedByTruncation) {
  struct Case {
    float r, g, b, a;
    uint32_t packed;
  };
  const Case cases[] = {{0.5f, 0.25f, 1.0f, 1.0f, 0xFF7F3FFFu},
                        {0.0f, 0.0f, 0.0f, 0.0f, 0x00000000u},
                        {1.0f, 1.0f, 1.0f, 1.0f, 0xFFFFFFFFu},
                        {0.999f, 0.004f, 0.003f, 0.5f, 0x7FFE0100u}};
  for (const Case& k : cases) {
    const float ambient[4] = {k.r, k.g, k.b, k.a};
    EXPECT_EQ(D3D9PackedAmbient(ambient), k.packed) << k.r << " " << k.g << " " << k.b << " " << k.a;
  }
}

}  // namespace
}  // namespace d3d9_test
