// The start of the Direct3D 11 back end: the test-play log holds every step in the order the
// start takes them (libraries, factory, adapters, device, swap chain, capabilities and formats,
// then the vertex buffer, the shaders, the constant buffers, the input layouts, the copy
// objects and the depth buffer); a full-screen start records the desktop rectangle of the
// display in use; vertices waiting when the device is made again are not drawn on the new one.
#include <cstring>
#include <string>
#include <vector>

#include "media/d3d11/d3d11_constant_buffers.h"
#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_image.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/camera.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/shape_draw.h"
#include "media/window/library_init.h"
#include "media/window/main_window.h"
#include "media/window/media_modules.h"
#include "media/window/window_state.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {
namespace device_start {

using namespace ZiDiv;
using namespace platform::d3d11;

class DeviceStartTest : public DeviceTest {};

TEST_F(DeviceStartTest, TheStartLogsEveryStepInOrder) {
  log_folder::LogFolder log;
  OpenWindow(64, 48);
  ASSERT_EQ(Start(64, 48), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  EndGraphicsSystem();
  const std::vector<std::string> steps = {
      "d3d11.dll の読み込み.... 成功",
      "dxgi.dll の読み込み.... 成功",
      "API CreateDXGIFactory2 のアドレスを取得します.... ",
      "IDXGIAdapter を列挙",
      "\tAdapter No.0 Desc:",
      "API D3D11CreateDevice のアドレスを取得します.... 成功",
      "IDXGIAdapter を取得します.... 成功",
      "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
      "ID3D11Device オブジェクトを取得します.... 成功",
      "IDXGIDevice1 を取得します.... ",
      "[ウインドウモード 64x48 ( ",
      "IDXGISwapChain",
      "IDXGIOutput を取得します.... 成功",
      "Graphics Device:",
      "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
      "使用する機能レベル:D3D_FEATURE_LEVEL_11_",
      "同時にレンダリングできるバッファの数:8",
      "最大テクスチャサイズ　幅:16384 高さ:16384",
      "標準描画用の頂点バッファの作成.... 成功",
      "シェーダーコード関係の初期化.... 成功",
      "各種シェーダー用定数バッファの作成.... 成功",
      "各種 ID3D11InputLayout の作成.... 成功",
      "画像の単純転送処理の初期化... 成功",
      "深度バッファを作成します.... 成功",
  };
  const std::string text = log.Read();
  size_t from = 0;
  for (const std::string& step : steps) {
    const size_t at = text.find(step, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << step << "\n" << text;
    from = at + step.size();
  }
}

// The log names every adapter with its memory in megabytes and every output with its desktop
// rectangle (left, top, right, bottom), then each interface the device start asks for, the
// frame latency it sets, and at the end each library it frees.
TEST_F(DeviceStartTest, TheLogNamesEachAdapterOutputAndQueryWithTheirValues) {
  log_folder::LogFolder log;
  testsupport::RecordingDeviceSetup setup;
  setup.adapters = {{u"Card A", {{{0, 0, 1024, 768}, 1}, {{1024, 16, 2048, 801}, 1}}},
                    {u"Card B", {{{-800, 3, 0, 603}, 1}}}};
  StartRecorded(setup);
  EndGraphicsSystem();
  const std::vector<std::string> lines = {
      "IDXGIAdapter を列挙\r\n",
      "\tAdapter No.0 Desc:Card A  VRAM:256MB\r\n",
      "\t\tOutput Device No.0 Name: ( 0, 0 )-( 1024, 768 )\r\n",
      "\t\tOutput Device No.1 Name: ( 1024, 16 )-( 2048, 801 )\r\n",
      "\tAdapter No.1 Desc:Card B  VRAM:256MB\r\n",
      "\t\tOutput Device No.0 Name: ( -800, 3 )-( 0, 603 )\r\n",
      "IDXGIAdapter を取得します.... 成功\r\n",
      "IDXGIAdapter1 を取得します.... 成功\r\n",
      "IDXGIAdapter2 を取得します.... 成功\r\n",
      "IDXGIAdapter3 を取得します.... 成功\r\n",
      "IDXGIAdapter4 を取得します.... 成功\r\n",
      "Direct3D 11 FeatureLevel 11_0 以上を対象とします\r\n",
      "ID3D11Device オブジェクトを取得します.... 成功\r\n",
      "IDXGIDevice1 を取得します.... 成功\r\n",
      "IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\r\n",
      "Graphics Device:Card A\r\n",
      "d3d11.dll の解放 1\r\n",
      "dxgi.dll の解放 1\r\n",
      "Direct3D11 のオブジェクト数を出力\r\n",
  };
  const std::string text = log.Read();
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    from = at + line.size();
  }
}

// Two displays side by side, the second chosen: a full-screen start with a fit mode in force
// records the second display's desktop rectangle.
TEST_F(DeviceStartTest, AFullScreenStartRecordsTheDesktopRectangleOfTheDisplayInUse) {
  testsupport::InstallRecordingDevice();
  DisplayInfo displays[2] = {testsupport::DesktopDisplay(1280, 720), testsupport::DesktopDisplay(1366, 768)};
  displays[1].primary = 0;
  displays[1].left = 1280;
  displays[1].top = 16;
  displays[1].right = 1280 + 1366;
  displays[1].bottom = 16 + 768;
  SetDisplayTableForTest(displays, 2);
  ASSERT_EQ(SelectDisplay(1), 0);
  OpenWindow(640, 480);
  GetWindowSystemState().window_mode = 0;
  GetScreenModeState().requested_fit = kFitDesktopIfLarger;
  GetScreenModeState().fit_in_force = kFitDesktopIfLarger;
  ASSERT_EQ(Start(640, 480), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  const int* r = GetGraphicsSystemState().fullscreen_display_rect;
  EXPECT_EQ(r[0], 1280);
  EXPECT_EQ(r[1], 16);
  EXPECT_EQ(r[2], 1280 + 1366);
  EXPECT_EQ(r[3], 16 + 768);
  EndGraphicsSystem();
  SetDisplayTableForTest(nullptr, 0);
}

// The main window's swap chain: two buffers of R8G8B8A8 for shader input and drawing, at 60 Hz
// when no refresh rate is set. In a window the buffers take the screen's size and the log names
// the window's rectangle; in full screen with a fit they take the chosen mode's size, the swap
// chain starts in full-screen state and the log names the mode and its size.
TEST_F(DeviceStartTest, TheMainSwapChainTakesTheScreenOrTheFullScreenModeAndLogsIt) {
  {
    log_folder::LogFolder log;
    testsupport::InstallRecordingDevice();
    OpenWindow(640, 480);
    // The window's rectangle as the window code keeps it, its sides all different.
    GetWindowSystemState().window_rect = {13, 27, 661, 519};
    PrepareStart(640, 480, 32);
    GetGraphicsSystemState().screen_refresh = 0;
    SetGraphicsBackend(kGraphicsApiDirect3D11, GetDirect3D11Backend());
    StartSoftImageManager();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    const D3D11OutputWindow& r = GetD3D11OutputWindows().records[0];
    const DXGI_SWAP_CHAIN_DESC& d = r.swap_chain_desc;
    EXPECT_EQ(d.buffer_desc.width, 640u);
    EXPECT_EQ(d.buffer_desc.height, 480u);
    EXPECT_EQ(d.buffer_desc.refresh_rate.numerator, 60u);
    EXPECT_EQ(d.buffer_desc.refresh_rate.denominator, 1u);
    EXPECT_EQ(d.buffer_desc.format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(d.buffer_usage, 0x30u);
    EXPECT_EQ(d.buffer_count, 2u);
    EXPECT_EQ(d.windowed, 1);
    EXPECT_EQ(r.fullscreen, 0);
    EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 0);
    EXPECT_EQ(testsupport::Recording().Count("MakeWindowAssociation 3"), 1);
    const std::string line = "[ウインドウモード 640x480 ( 13, 27 )-( 661, 519 )]\r\n";
    EndGraphicsSystem();
    EXPECT_NE(log.Read().find(line), std::string::npos) << line << log.Read();
  }
  {
    log_folder::LogFolder log;
    ResetGraphicsGlobals();
    testsupport::InstallRecordingDevice();
    DisplayInfo display = testsupport::DesktopDisplay(1366, 768);
    SetDisplayTableForTest(&display, 1);
    GetWindowSystemState().window_mode = 0;
    GetScreenModeState().requested_fit = kFitDesktopIfLarger;
    GetScreenModeState().fit_in_force = kFitDesktopIfLarger;
    ASSERT_EQ(Start(640, 480), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    const D3D11OutputWindow& r = GetD3D11OutputWindows().records[0];
    const DisplayModeEntry& mode = GetScreenModeState().chosen;
    ASSERT_GT(mode.width, 0);
    // (The first present then fits the buffers to the window, which a test window does not
    // make cover the display: the mode's size is read from the log.)
    EXPECT_EQ(r.swap_chain_desc.windowed, 0);
    EXPECT_EQ(r.fullscreen, 1);
    EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 1);
    const std::string line =
        "[フルスクリーンモード " + std::to_string(mode.width) + "x" + std::to_string(mode.height) + "]\r\n";
    EndGraphicsSystem();
    SetDisplayTableForTest(nullptr, 0);
    EXPECT_NE(log.Read().find(line), std::string::npos) << line << log.Read();
  }
}

// Vertices appended for the old device are dropped when the device objects are made again.
TEST_F(DeviceStartTest, ANewDeviceStartsWithAnEmptyBatch) {
  StartRecorded();
  ASSERT_NE(Graphics_D3D11_BatchAppend(4, 6), nullptr);
  ASSERT_GT(GetD3D11VertexBatch().count, 0);
  ASSERT_EQ(Graphics_D3D11_CreateDeviceObjects(), 0);
  EXPECT_EQ(GetD3D11VertexBatch().count, 0);
  EndGraphicsSystem();
}

// The full re-apply sends the whole cached state though the cache already holds it: every state
// object, the shaders and the input layout, the draw texture, the targets and the viewport, the
// four vertex and four pixel constant slots and all seven constant buffers' contents.
TEST_F(DeviceStartTest, TheFullReapplySendsEveryCachedValue) {
  StartRecorded();
  // A shape drawn (the batch's layout and buffer bound), then a draw texture set and applied, so
  // that the cache holds them.
  ASSERT_EQ(DrawBoxShape(1, 1, 5, 5, 0xFFFFFF, 1), 0);
  FlushPendingDrawing();
  const int graph = MakeEmptyGraph(8, 8, 0);
  ASSERT_GT(graph, 0);
  const auto* o = static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  ASSERT_EQ(Graphics_D3D11_SetDrawTexture(o->texture, o->view), 0);
  Graphics_D3D11_ApplyBlendSettings();
  Graphics_D3D11_RestoreStateCache();
  const size_t from = testsupport::Recording().calls.size();
  Graphics_D3D11_RestoreStateCache();
  const struct {
    const char* call;
    size_t count;
  } expected[] = {
      {"OMSetBlendState", 1},        {"OMSetDepthStencilState", 1},      {"RSSetState", 1},
      {"PSSetSamplers", 1},          {"HSSetShader", 1},                 {"DSSetShader", 1},
      {"CSSetShader", 1},            {"PSSetShader", 1},                 {"VSSetShader", 1},
      {"GSSetShader", 1},            {"IASetInputLayout", 1},            {"IASetPrimitiveTopology", 1},
      {"IASetVertexBuffers", 1},     {"OMSetRenderTargets", 1},          {"RSSetViewports", 2},
      {"PSSetShaderResources", 1},   {"VSSetConstantBuffers 0 4", 1},    {"PSSetConstantBuffers 0 4", 1},
      {"UpdateSubresource", 7},
  };
  for (const auto& e : expected)
    EXPECT_GE(testsupport::Recording().CallsSince(from, e.call).size(), e.count) << e.call;
  EndGraphicsSystem();
}

// What the start writes of the device's capabilities, row by row, and the names it gives itself
// and the adapter.
TEST_F(DeviceStartTest, TheStartWritesEveryCapability) {
  StartRecorded();
  const GraphicsSystemState& g = GetGraphicsSystemState();
  const struct {
    const char* name;
    int value, expected;
  } rows[] = {
      {"subtractive blending done natively", g.native_subtract, 1},
      {"square textures only", g.square_textures_only, 0},
      {"power-of-two texture sizes required", g.power_of_two_required, 0},
      {"non-power-of-two texture sizes allowed", g.non_power_of_two_conditional, 1},
      {"largest texture width", g.max_texture_width, 16384},
      {"largest texture height", g.max_texture_height, 16384},
      {"largest texture side", g.max_texture_size, 16384},
      {"simultaneous render targets", g.render_target_count, 8},
      {"2D drawing needs no half-pixel offset", g.no_half_pixel_offset, 1},
      {"vertex colours in B8G8R8A8 order", g.vertex_color_bgra, 1},
      {"largest vertex index", g.max_vertex_index, 65535},
      {"largest primitive count per draw", g.max_primitive_count, 2147483647},
  };
  for (const auto& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
  EXPECT_EQ(std::u16string(g.backend_name), u"DirectX 11");
  EXPECT_EQ(std::u16string(g.device_name), u"Recording adapter");
  EndGraphicsSystem();
}

// The shader model the device offers, by its feature level: the 9 levels give 200, the 10
// levels 400, the 11 levels 500, any other 0.
TEST_F(DeviceStartTest, TheShaderModelFollowsTheFeatureLevel) {
  StartRecorded();
  const struct {
    const char* name;
    int level, model;
  } rows[] = {
      {"9_1", D3D_FEATURE_LEVEL_9_1, 200},   {"9_2", D3D_FEATURE_LEVEL_9_2, 200},
      {"9_3", D3D_FEATURE_LEVEL_9_3, 200},   {"10_0", D3D_FEATURE_LEVEL_10_0, 400},
      {"10_1", D3D_FEATURE_LEVEL_10_1, 400}, {"11_0", D3D_FEATURE_LEVEL_11_0, 500},
      {"11_1", D3D_FEATURE_LEVEL_11_1, 500}, {"12_0", 0xC000, 0},
  };
  const auto kept = GetD3D11ApiState().feature_level;
  for (const auto& r : rows) {
    GetD3D11ApiState().feature_level = static_cast<int32_t>(r.level);
    EXPECT_EQ(GetSupportedShaderVersion(), r.model) << r.name;
  }
  GetD3D11ApiState().feature_level = kept;
  EndGraphicsSystem();
}

// The set-up after a device is made writes the defaults whatever was set before: the pixel
// switches off, no alpha test asked for, no blend or draw texture, the cross-fade kind, neither
// alpha switch, and an empty batch of textured 2D vertices whose buffer is mapped.
TEST_F(DeviceStartTest, TheSetUpWritesTheDefaultsWhateverWasSetBefore) {
  StartRecorded();
  const int graph = MakeEmptyGraph(8, 8, 0);
  ASSERT_GT(graph, 0);
  const auto* o = static_cast<D3D11TextureObjects*>(GetGraphData(graph)->image->pieces[0].objects);
  Graphics_D3D11_SetTextureColorSwitch(1);
  Graphics_D3D11_SetTextureAlphaSwitch(1);
  Graphics_D3D11_SetPixelModeSwitch(1);
  Graphics_D3D11_SetKeepDestAlpha(1);
  Graphics_D3D11_SetAlphaTestSettings(3, 77);
  Graphics_D3D11_SetDrawTexture(o->texture, o->view);
  Graphics_D3D11_SetBlendTexture(o->texture, o->view, 8, 8);
  const int values[2] = {10, 20};
  Graphics_D3D11_SetBlendImageSettings(1, values);
  D3D11BlendSettings& b = GetD3D11BlendSettings();
  b.alpha_test_use = b.alpha_channel_use = 1;
  ASSERT_NE(Graphics_D3D11_BatchAppend(4, 6), nullptr);
  ASSERT_EQ(Graphics_D3D11_SetupDeviceState(), 0);
  EXPECT_EQ(b.texture_color, 0);
  EXPECT_EQ(b.texture_alpha, 0);
  EXPECT_EQ(b.pixel_mode, 0);
  EXPECT_EQ(b.keep_dest_alpha, 0);
  EXPECT_EQ(b.alpha_test_mode, -1);
  EXPECT_EQ(b.alpha_test_ref, 0);
  EXPECT_EQ(b.draw_texture, nullptr);
  EXPECT_EQ(b.blend_texture, nullptr);
  EXPECT_EQ(b.blend_image_kind, 0);
  EXPECT_EQ(b.alpha_test_use, 0);
  EXPECT_EQ(b.alpha_channel_use, 0);
  const D3D11VertexBatch& batch = GetD3D11VertexBatch();
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(batch.kind, 0);
  EXPECT_NE(batch.mapped, nullptr);
  EXPECT_EQ(batch.write, batch.mapped);
  EndGraphicsSystem();
}

// The start makes the base shader set and no other vertex shader: the seven of the base vertex
// formats and the two simple-transfer ones (the copies draw with these); the pixel shaders of the
// five tables (14 + 224), the ten mask ones and the simple-transfer one, besides the one of the
// window's exact nearest stretch.
TEST_F(DeviceStartTest, TheStartMakesTheBaseShaderSetAndTheCopiesDrawWithIt) {
  const int vertex = GetD3D11ObjectCounters().count[kD3D11VertexShader];
  const int pixel = GetD3D11ObjectCounters().count[kD3D11PixelShader];
  StartRecorded();
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11VertexShader] - vertex, 7 + 2);
  EXPECT_EQ(GetD3D11ObjectCounters().count[kD3D11PixelShader] - pixel, 14 + 224 + 10 + 1 + 1);
  EndGraphicsSystem();
}

// After the device is made again its constant buffers are new; the restore passes the front
// end's world and view matrices again, so the transform constants hold them (transposed rows).
TEST_F(DeviceStartTest, TheRestoreSendsTheFrontEndsMatricesToTheNewDevice) {
  StartRecorded();
  MatrixD world{}, view{};
  for (int i = 0; i < 4; ++i) world.m[i * 5] = view.m[i * 5] = 1.0;
  world.m[12] = 5.0;
  world.m[13] = -7.0;
  view.m[14] = 30.0;
  SetWorldMatrixD(&world);
  SetViewMatrixD(&view);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  EXPECT_EQ(TransformConstantRows(kTransformWorld), TransposedRows(world));
  EXPECT_EQ(TransformConstantRows(kTransformView), TransposedRows(view));
  EndGraphicsSystem();
}

// The fog set before the device is made again reaches the new device's common constants: the
// factors end / (end - start) and -1 / (end - start), the density (1 from the set-up) and e, then
// the colour's channels over 255 and 1.
TEST_F(DeviceStartTest, TheRestoreWritesTheFogConstantsOfTheNewDevice) {
  StartRecorded();
  ASSERT_EQ(Graphics_Platform_SetFogColor(0x336699), 0);
  ASSERT_EQ(Graphics_Platform_SetFogStartEnd(2.0f, 7.0f), 0);
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_NE(GetD3D11ConstantBuffers().common, nullptr);
  float fog[8];
  std::memcpy(fog, GetD3D11ConstantBuffers().common->memory + 736, sizeof fog);
  const float expected[8] = {7.0f / 5.0f, -1.0f / 5.0f, 1.0f, 2.7182817f, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fog[i], expected[i]) << i;
  EndGraphicsSystem();
}

// The restore forgets the old device's draw texture (the blend is worked out again at the next
// draw), clears both alpha switches, and writes the texture-colour, texture-alpha and pixel-mode
// switches into the pixel constants again (a new device's constants start empty). Without a
// device it reports -1.
TEST_F(DeviceStartTest, TheRestoreForgetsTheDrawTextureAndWritesThePixelSwitchesAgain) {
  StartRecorded();
  ASSERT_EQ(Graphics_D3D11_SetTextureColorSwitch(1), 0);
  ASSERT_EQ(Graphics_D3D11_SetTextureAlphaSwitch(1), 0);
  ASSERT_EQ(Graphics_D3D11_SetPixelModeSwitch(1), 0);
  ASSERT_EQ(Graphics_D3D11_SetKeepDestAlpha(1), 0);
  D3D11BlendSettings& blend = GetD3D11BlendSettings();
  // Only compared with null: the restore drops the old device's texture without touching it.
  static char old_texture;
  blend.draw_texture = reinterpret_cast<d3d::ID3D11Texture2D*>(&old_texture);
  blend.alpha_test_use = 1;
  blend.alpha_channel_use = 1;
  uint8_t* pixel = GetD3D11ConstantBuffers().pixel->memory;
  std::memset(pixel + kPixelModeSwitch, 0, static_cast<size_t>(kPixelTextureAlpha + 4 - kPixelModeSwitch));
  ASSERT_EQ(Graphics_D3D11_RestoreDeviceStates(), 0);
  EXPECT_EQ(blend.draw_texture, nullptr);
  EXPECT_EQ(blend.draw_view, nullptr);
  EXPECT_EQ(blend.alpha_test_use, 0);
  EXPECT_EQ(blend.alpha_channel_use, 0);
  EXPECT_EQ(blend.keep_dest_alpha, 1);
  float floats[4];
  int32_t mode = 0;
  std::memcpy(floats, pixel + kPixelTextureColor, 12);
  std::memcpy(floats + 3, pixel + kPixelTextureAlpha, 4);
  std::memcpy(&mode, pixel + kPixelModeSwitch, 4);
  for (float f : floats) EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(mode, 1);
  EndGraphicsSystem();
  EXPECT_EQ(Graphics_D3D11_RestoreDeviceStates(), -1);
}

// The factory: CreateDXGIFactory2 when the library has it (and swap chains through its
// CreateSwapChainForHwnd), else CreateDXGIFactory1 (and the older CreateSwapChain); the sixth
// factory asked for last either way. Each step is logged, with its outcome on the same line.
TEST_F(DeviceStartTest, TheFactoryAndTheSwapChainFollowTheFormsTheLibraryOffers) {
  const struct {
    const char* name;
    bool no_factory2, no_factory6;
    std::vector<std::string> lines;
    bool no_factory1 = false, no_factory = false;
    // Lines that must not be written at all.
    std::vector<std::string> absent = {};
  } cases[] = {
      {"the second form",
       false,
       false,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 成功\r\n", "IDXGIFactory2 を作成します.... 成功\r\n",
        "API CreateDXGIFactory6 のアドレスを取得します.... 成功\r\n", "IDXGISwapChain2 を作成します.... 成功\r\n",
        "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x00000000"}},
      {"the first form, no sixth",
       true,
       true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗\r\n",
        "API CreateDXGIFactory1 のアドレスを取得します.... 成功\r\n", "IDXGIFactory1 を作成します.... 成功\r\n",
        "API CreateDXGIFactory6 のアドレスを取得します.... 失敗\r\n", "IDXGISwapChain を作成します.... 成功\r\n",
        "IDXGIFactory->CreateSwapChain の戻り値：0x00000000"}},
      {"the plain form only",
       true,
       true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗\r\n",
        "API CreateDXGIFactory1 のアドレスを取得します.... 失敗\r\n",
        "API CreateDXGIFactory のアドレスを取得します.... 成功\r\n", "IDXGIFactory を作成します.... 成功\r\n",
        "API CreateDXGIFactory6 のアドレスを取得します.... 失敗\r\n", "IDXGISwapChain を作成します.... 成功\r\n",
        "IDXGIFactory->CreateSwapChain の戻り値：0x00000000"},
       true},
      // With no form at all the factory fails before the sixth is looked for, and the start
      // falls back to the software renderer.
      {"no form at all",
       true,
       true,
       {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗\r\n",
        "API CreateDXGIFactory1 のアドレスを取得します.... 失敗\r\n",
        "API CreateDXGIFactory のアドレスを取得します.... 失敗\r\n"},
       true,
       true,
       {"IDXGIFactory を作成します", "API CreateDXGIFactory6", "IDXGISwapChain"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_folder::LogFolder log;
    ResetGraphicsGlobals();
    testsupport::RecordingDeviceSetup setup;
    setup.no_factory = c.no_factory;
    setup.no_factory1 = c.no_factory1;
    setup.no_factory2 = c.no_factory2;
    setup.no_factory6 = c.no_factory6;
    testsupport::InstallRecordingDevice(setup);
    if (window_ == 0) OpenWindow(640, 480);
    ASSERT_EQ(Start(640, 480), 0);
    ASSERT_EQ(GetGraphicsApiType(), c.no_factory ? kGraphicsApiSoftware : kGraphicsApiDirect3D11);
    EXPECT_EQ(testsupport::Recording().Count("CreateSwapChainForHwnd") > 0, !c.no_factory2);
    EXPECT_EQ(testsupport::Recording().Count("CreateDXGIFactory") > 0, !c.no_factory);
    EndGraphicsSystem();
    const std::string text = log.Read();
    size_t from = 0;
    for (const std::string& line : c.lines) {
      const size_t at = text.find(line, from);
      ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << text;
      from = at + line.size();
    }
    for (const std::string& line : c.absent) EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace device_start
}  // namespace d3d11_test

namespace d3d11_test {
namespace device_start {

// Output window 0's swap chain goes into full-screen state and out of it once each, a repeated
// request changing nothing.
TEST_F(DeviceStartTest, TheFullScreenSwitchActsOnlyOnAChange) {
  StartRecorded();
  const size_t from = testsupport::Recording().calls.size();
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 1);
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(0), 0);
  EXPECT_EQ(Graphics_D3D11_SetFullscreenState(0), 0);
  EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 0);
  EXPECT_EQ(testsupport::Recording().CallsSince(from, "SetFullscreenState"),
            (std::vector<std::string>{"SetFullscreenState 1", "SetFullscreenState 0"}));
  EndGraphicsSystem();
}

// In full screen with a display-mode change, the window losing the activation takes the swap
// chain out of its full-screen state and keeps the device with everything on it; regaining it
// puts the swap chain back, and the screen draws and presents as before.
TEST_F(DeviceStartTest, TheWindowsActivationTakesTheSwapChainOutOfFullScreenAndBack) {
  StartRecorded();
  WindowSystemState& w = GetWindowSystemState();
  w.window_mode = 0;
  GetScreenModeState().requested_fit = GetScreenModeState().fit_in_force = 1;
  ASSERT_EQ(Graphics_D3D11_SetFullscreenState(1), 0);
  InstallGraphicsModule();
  SetMediaLibraryInitialisedForTest(1);
  w.active = 1;
  const size_t from = testsupport::Recording().calls.size();
  EXPECT_EQ(HandleWindowActivation(0, 0, 0), 0);
  EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 0);
  EXPECT_EQ(D3D11Api_IsDeviceCreated(), 1);
  EXPECT_EQ(HandleWindowActivation(1, 0, 0), 0);
  EXPECT_EQ(GetD3D11OutputWindows().swap_chain_fullscreen, 1);
  EXPECT_EQ(testsupport::Recording().CallsSince(from, "SetFullscreenState"),
            (std::vector<std::string>{"SetFullscreenState 0", "SetFullscreenState 1"}));
  EXPECT_EQ(D3D11Api_IsDeviceCreated(), 1);
  EXPECT_EQ(ClearDrawScreen(), 0);
  EXPECT_EQ(Graphics_Platform_PresentFrame(), 0);
  SetMediaLibraryInitialisedForTest(0);
  GetGraphicsModule() = GraphicsModule{};
  w.window_mode = 1;
  GetScreenModeState().requested_fit = GetScreenModeState().fit_in_force = 0;
  EndGraphicsSystem();
}

}  // namespace device_start
}  // namespace d3d11_test

namespace d3d11_test {
namespace device_start {

// Each creation of the sub back buffer failing in turn: -1, its text with the format and the
// screen's size (the log ends each line itself, so the text's own line end leaves an empty line),
// and nothing half made left behind.
TEST_F(DeviceStartTest, EachFailingSubBackBufferCreationLogsItsTextWithFormatAndSize) {
  StartRecorded();
  const struct {
    int multisample;
    int failing;  // 1-based among the sub back buffer's creations
    const char* text;
  } cases[] = {
      {2, 1, "サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:28  SizeX:640  SizeY:480 \r\n\r\n"},
      {1, 1, "サブバックバッファ用テクスチャの作成に失敗しました  Format:28  SizeX:640  SizeY:480 \r\n\r\n"},
      {1, 2, "サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:28  SizeX:640  SizeY:480 \r\n\r\n"},
      {1, 3, "サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:28  SizeX:640  SizeY:480 \r\n\r\n"},
  };
  GraphicsSystemState& g = GetGraphicsSystemState();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log_folder::LogFolder log;
    Graphics_D3D11_ReleaseSubBackBuffer();
    g.screen_multisample_count = c.multisample;
    testsupport::Recording().setup.fail_creation = testsupport::Recording().creations + c.failing;
    EXPECT_EQ(Graphics_D3D11_SetupSubBackBuffer(), -1);
    testsupport::Recording().setup.fail_creation = 0;
    EXPECT_NE(log.Read().find(c.text), std::string::npos) << log.Read();
    // Nothing half made is kept: the next call makes the whole.
    EXPECT_EQ(GetD3D11ScreenResources().sub_texture, nullptr);
    EXPECT_EQ(GetD3D11ScreenResources().sub_multisample_texture, nullptr);
  }
  g.screen_multisample_count = 1;
  Graphics_D3D11_ReleaseSubBackBuffer();
  EXPECT_EQ(Graphics_D3D11_SetupSubBackBuffer(), 0);
  EndGraphicsSystem();
}

}  // namespace device_start
}  // namespace d3d11_test
