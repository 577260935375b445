// Device creation against a Direct3D object that refuses every device: what each creation is
// asked for (the present parameters, the vertex processing), the retry with software vertex
// processing, the three retries with other screen settings, and the lines each attempt logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_device.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/screen_present.h"
#include "media/window/library_init.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/window/window_state.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_device_creation_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

struct Creation {
  bool ex;
  DWORD behaviour;
  uintptr_t focus;
  D3DPRESENT_PARAMETERS parameters;
  bool has_mode;
  D3DDISPLAYMODEEX mode;
};

// An adapter in R5G6B5 whose caps report the given shader versions, which samples colour with
// up to 2 samples (3 quality levels) and D16 with up to 2 (2 levels), and which makes no device.
class RefusingAdapter final : public IDirect3D9 {
 public:
  RefusingAdapter(DWORD vs, DWORD ps) : vs_(vs), ps_(ps) {}
  UINT AddRef() override { return 1; }
  UINT Release() override { return 1; }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    *mode = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_R5G6B5};
    return S_OK;
  }
  UINT GetAdapterModeCount(UINT, D3DFORMAT format) override { return format == D3DFMT_R5G6B5 ? r5g6b5_modes : 0; }
  HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) override {
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                     DWORD* levels) override {
    if (type > 2) return D3DERR_NOTAVAILABLE;
    *levels = format == D3DFMT_D16 ? 2 : 3;
    return S_OK;
  }
  HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return D3DERR_INVALIDCALL; }
  uintptr_t GetAdapterMonitor(UINT) override { return 0; }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE, D3DCAPS9* caps) override {
    if (adapter != 0) return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->vertex_shader_version = vs_;
    caps->pixel_shader_version = ps_;
    return S_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE, uintptr_t focus, DWORD behaviour, D3DPRESENT_PARAMETERS* p,
                       IDirect3DDevice9** device) override {
    EXPECT_EQ(adapter, 0u);
    creations.push_back({false, behaviour, focus, *p, false, {}});
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE, uintptr_t focus, DWORD behaviour, D3DPRESENT_PARAMETERS* p,
                         D3DDISPLAYMODEEX* mode, IDirect3DDevice9** device) override {
    EXPECT_EQ(adapter, 0u);
    creations.push_back({true, behaviour, focus, *p, mode != nullptr, mode != nullptr ? *mode : D3DDISPLAYMODEEX{}});
    *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  std::vector<Creation> creations;
  UINT r5g6b5_modes = 0;

 private:
  DWORD vs_, ps_;
};

class DeviceCreationTest : public ::testing::Test {
 protected:
  void SetUp() override { d3d9_test::ResetGraphicsGlobals(); }
  void TearDown() override {
    SetDisplayTableForTest(nullptr, 0);
    SwitchPresentVSyncWait(1);
    GetWindowSystemState().main_window = 0;
    d3d9_test::ResetGraphicsGlobals();
  }
};

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

// In window mode, four attempts (as set, at 32 colour bits, at 800 x 600, at 1024 x 768), each
// with the vertex processing the adapter's shaders allow and then in software, every one
// windowed in the adapter's display format with one back buffer, no depth buffer and no refresh
// rate; lockable and copied without multisampling, discarded with it; presented at once when the
// vertical-sync wait is off. The device and focus windows are the game's window. An adapter
// without shader model 2.0 in either stage gets no multisampling.
TEST_F(DeviceCreationTest, EachAttemptAsksForTheWindowedDeviceItsSettingsGiveAndLogsItsFailure) {
  constexpr DWORD kMixed = D3DCREATE_MIXED_VERTEXPROCESSING, kSoftware = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  struct Case {
    const char* name;
    bool ex;
    DWORD vs, ps;
    int samples, quality, wait;
    DWORD first_behaviour;
    D3DMULTISAMPLE_TYPE samples_asked;
    DWORD quality_asked;
    D3DSWAPEFFECT swap;
    DWORD flags, interval;
  };
  const Case cases[] = {
      {"shader model 2.0, no multisampling", false, 0xFFFE0200, 0xFFFF0200, 0, 0, 1, kMixed, D3DMULTISAMPLE_NONE, 0,
       D3DSWAPEFFECT_COPY, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DPRESENT_INTERVAL_ONE},
      {"vertex shaders below 2.0", false, 0xFFFE0101, 0xFFFF0300, 0, 0, 1, kSoftware, D3DMULTISAMPLE_NONE, 0,
       D3DSWAPEFFECT_COPY, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DPRESENT_INTERVAL_ONE},
      {"pixel shaders below 2.0, still multisampled", false, 0xFFFE0300, 0xFFFF0104, 4, 5, 0, kSoftware,
       static_cast<D3DMULTISAMPLE_TYPE>(2), 1, D3DSWAPEFFECT_DISCARD, 0, D3DPRESENT_INTERVAL_IMMEDIATE},
      {"no shader model 2.0: no multisampling", false, 0xFFFE0101, 0xFFFF0104, 4, 5, 0, kSoftware,
       D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_COPY, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DPRESENT_INTERVAL_IMMEDIATE},
      {"4 samples lowered to 2, quality 5 to 1", false, 0xFFFE0300, 0xFFFF0300, 4, 5, 0, kMixed,
       static_cast<D3DMULTISAMPLE_TYPE>(2), 1, D3DSWAPEFFECT_DISCARD, 0, D3DPRESENT_INTERVAL_IMMEDIATE},
      {"the Ex object", true, 0xFFFE0200, 0xFFFF0200, 0, 0, 1, kMixed, D3DMULTISAMPLE_NONE, 0, D3DSWAPEFFECT_COPY,
       D3DPRESENTFLAG_LOCKABLE_BACKBUFFER, D3DPRESENT_INTERVAL_ONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d9_test::ResetGraphicsGlobals();
    log_folder::LogFolder log;
    GetWindowSystemState().window_mode = 1;
    GetWindowSystemState().main_window = 0x5A5A;
    SwitchPresentVSyncWait(c.wait);
    SetScreenSizeValues(65, 47);
    GraphicsSystemState& g = GetGraphicsSystemState();
    g.screen_multisample_count = c.samples;
    g.screen_multisample_quality = c.quality;
    RefusingAdapter adapter(c.vs, c.ps);
    D3D9ApiState& api = GetD3D9ApiState();
    api.direct3d = &adapter;
    api.direct3d_ex = c.ex ? &adapter : nullptr;
    api.ex_disabled = 0;

    EXPECT_EQ(Graphics_D3D9_CreateDeviceAndProbe(), -1);
    EXPECT_EQ(api.device, nullptr);
    ASSERT_EQ(adapter.creations.size(), 8u);
    const UINT sizes[4][2] = {{65, 47}, {65, 47}, {800, 600}, {1024, 768}};
    for (size_t i = 0; i < adapter.creations.size(); ++i) {
      SCOPED_TRACE(i);
      const Creation& made = adapter.creations[i];
      const D3DPRESENT_PARAMETERS& p = made.parameters;
      EXPECT_EQ(made.ex, c.ex);
      EXPECT_FALSE(made.has_mode);  // a windowed device takes no display mode
      EXPECT_EQ(made.behaviour, i % 2 == 0 ? c.first_behaviour : kSoftware);
      EXPECT_EQ(made.focus, 0x5A5Au);
      EXPECT_EQ(p.device_window, 0x5A5Au);
      EXPECT_EQ(p.back_buffer_width, sizes[i / 2][0]);
      EXPECT_EQ(p.back_buffer_height, sizes[i / 2][1]);
      EXPECT_EQ(p.back_buffer_format, D3DFMT_R5G6B5);
      EXPECT_EQ(p.back_buffer_count, 1u);
      EXPECT_EQ(p.multisample_type, c.samples_asked);
      EXPECT_EQ(p.multisample_quality, c.quality_asked);
      EXPECT_EQ(p.swap_effect, c.swap);
      EXPECT_EQ(p.windowed, 1);
      EXPECT_EQ(p.enable_auto_depth_stencil, 0);
      EXPECT_EQ(p.flags, c.flags);
      EXPECT_EQ(p.full_screen_refresh_rate, 0u);
      EXPECT_EQ(p.presentation_interval, c.interval);
    }
    // The adjusted multisampling is the front end's from then on; the window's display format
    // gave the colour depth.
    EXPECT_EQ(g.screen_multisample_count, static_cast<int>(c.samples_asked));
    EXPECT_EQ(g.screen_multisample_quality, static_cast<int>(c.quality_asked));
    EXPECT_EQ(g.screen_color_bits, 16);
    EXPECT_EQ(api.mixed_processing, 0);
    const std::string text = log.Read();
    const char* asking = c.ex ? "IDirect3DDevice9Ex オブジェクトを取得します.... " : "IDirect3DDevice9 オブジェクトを取得します.... ";
    const char* failed = c.ex ? "Direct3DDevice9Ex の作成に失敗しました\r\n" : "Direct3DDevice9 の作成に失敗しました\r\n";
    EXPECT_EQ(Count(text, std::string(asking) + failed), 4u) << text;
    EXPECT_EQ(Count(text, "頂点演算を使用します"), 0u);
    // A refused Ex device makes the next start take the plain object.
    EXPECT_EQ(api.ex_disabled, c.ex ? 1 : 0);
    api.direct3d = nullptr;
    api.direct3d_ex = nullptr;
  }
}

// In full screen (fit mode other than 0) the device is made full screen in the display mode
// chosen, a 16-bit mode as R5G6B5 where the adapter lists such modes and as X1R5G5B5 where it
// does not, at the mode's refresh rate, with the mode passed to an Ex device; a depth other
// than 16 or 32 bits is refused before any device is asked for. Full screen with fit mode 0
// makes a windowed device of the chosen mode's size.
TEST_F(DeviceCreationTest, AFullScreenDeviceTakesTheChosenDisplayMode) {
  struct Case {
    const char* name;
    bool ex;
    int fit;
    int mode_bits;
    UINT r5g6b5_modes;
    size_t creations;
    D3DFORMAT format;
    BOOL windowed;
    UINT refresh;
    D3DSWAPEFFECT swap;
  };
  const Case cases[] = {
      {"16 bits on an adapter with R5G6B5 modes", false, 3, 16, 2, 8, D3DFMT_R5G6B5, 0, 75, D3DSWAPEFFECT_DISCARD},
      {"16 bits on an adapter without R5G6B5 modes", false, 3, 16, 0, 8, D3DFMT_X1R5G5B5, 0, 75,
       D3DSWAPEFFECT_DISCARD},
      {"32 bits, the Ex object", true, 3, 32, 2, 8, D3DFMT_X8R8G8B8, 0, 75, D3DSWAPEFFECT_DISCARD},
      {"fit mode 0: a windowed device", false, 0, 32, 2, 8, D3DFMT_R5G6B5, 1, 0, D3DSWAPEFFECT_COPY},
      {"a 24-bit mode", false, 3, 24, 2, 0, D3DFMT_UNKNOWN, 0, 0, D3DSWAPEFFECT_DISCARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d3d9_test::ResetGraphicsGlobals();
    log_folder::LogFolder log;
    const DisplayModeEntry mode{800, 600, c.mode_bits, 75};
    DisplayInfo display = testsupport::DesktopDisplay(800, 600, &mode);
    display.color_bits = c.mode_bits;
    display.refresh_rate = 75;
    SetDisplayTableForTest(&display, 1);
    GetWindowSystemState().window_mode = 0;
    GetWindowSystemState().main_window = 0x5A5A;
    SetFullScreenFitMode(c.fit);
    SetScreenSizeValues(640, 480);
    GetGraphicsSystemState().screen_color_bits = c.mode_bits == 32 ? 32 : 16;
    RefusingAdapter adapter(0xFFFE0300, 0xFFFF0300);
    adapter.r5g6b5_modes = c.r5g6b5_modes;
    D3D9ApiState& api = GetD3D9ApiState();
    api.direct3d = &adapter;
    api.direct3d_ex = c.ex ? &adapter : nullptr;

    EXPECT_EQ(Graphics_D3D9_CreateDeviceAndProbe(), -1);
    const std::string text = log.Read();
    ASSERT_EQ(adapter.creations.size(), c.creations) << text;
    if (c.creations == 0) {
      EXPECT_NE(text.find("非対応のバックバッファービット深度が指定されました"), std::string::npos) << text;
    } else {
      const Creation& made = adapter.creations[0];
      const D3DPRESENT_PARAMETERS& p = made.parameters;
      EXPECT_EQ(p.back_buffer_width, 800u);
      EXPECT_EQ(p.back_buffer_height, 600u);
      EXPECT_EQ(p.back_buffer_format, c.format);
      EXPECT_EQ(p.windowed, c.windowed);
      EXPECT_EQ(p.full_screen_refresh_rate, c.refresh);
      EXPECT_EQ(p.swap_effect, c.swap);
      EXPECT_EQ(p.back_buffer_count, 1u);
      EXPECT_EQ(p.flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
      EXPECT_EQ(made.has_mode, c.ex && c.windowed == 0);
      if (made.has_mode) {
        EXPECT_EQ(made.mode.size, 24u);
        EXPECT_EQ(made.mode.width, 800u);
        EXPECT_EQ(made.mode.height, 600u);
        EXPECT_EQ(made.mode.refresh_rate, 75u);
        EXPECT_EQ(made.mode.format, c.format);
        EXPECT_EQ(made.mode.scan_line_ordering, 1u);  // progressive
      }
      EXPECT_EQ(text.find("画面解像度を 800 x 600  リフレッシュレートを 75Hz に変更します") != std::string::npos,
                c.windowed == 0)
          << text;
    }
    api.direct3d = nullptr;
    api.direct3d_ex = nullptr;
    SetDisplayTableForTest(nullptr, 0);
  }
}

// Without a Direct3D object the probe stops at once, asks for nothing and logs nothing.
TEST_F(DeviceCreationTest, WithoutTheDirect3DObjectNothingIsTriedOrLogged) {
  log_folder::LogFolder log;
  GetD3D9ApiState().direct3d = nullptr;
  EXPECT_EQ(Graphics_D3D9_CreateDeviceAndProbe(), -1);
  EXPECT_EQ(log.Read(), "");
}

// A game that asks for the older device makes back-end request 1 (2 for its Ex variant) before
// the library starts: the request reaches the installed back end's own choice at once, which
// allows hardware drawing, keeps Direct3D 11 from being tried and sets whether the Ex object is
// tried; after the library is initialised the request is refused and changes nothing.
TEST_F(DeviceCreationTest, ARequestForTheOlderDeviceSetsTheBackEndsExChoiceBeforeTheStart) {
  struct Case {
    int request;
    int ex_disabled;
  };
  for (const Case c : {Case{1, 1}, Case{2, 0}}) {
    SCOPED_TRACE(c.request);
    d3d9_test::ResetGraphicsGlobals();
    InstallDirect3D9Backend();
    SetHardwareDrawBeforeInit(0);
    SetAllowDirect3D11(1);
    GetD3D9ApiState().ex_disabled = 1 - c.ex_disabled;
    EXPECT_EQ(SetGraphicsBackendRequest(c.request), 0);
    EXPECT_EQ(GetD3D9ApiState().ex_disabled, c.ex_disabled);
    EXPECT_EQ(IsHardwareDrawing(), 1);
    EXPECT_EQ(GetGraphicsSystemState().direct3d11_disallowed, 1);

    SetMediaLibraryInitialisedForTest(1);
    GetD3D9ApiState().ex_disabled = 1 - c.ex_disabled;
    EXPECT_EQ(SetGraphicsBackendRequest(c.request), -1);
    EXPECT_EQ(GetD3D9ApiState().ex_disabled, 1 - c.ex_disabled);
    SetMediaLibraryInitialisedForTest(0);
  }
}

}  // namespace
}  // namespace d3d9_device_creation_test
