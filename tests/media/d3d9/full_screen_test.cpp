// The older device in full screen on a display twice the screen's size: the back buffer takes
// the display mode, the sub back buffer the screen's size, and the present scales the one into
// the other (by whole pixels with point scaling, by a bilinear mix otherwise).
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/window/main_window.h"
#include "media/window/window_geometry.h"
#include "platform/d3d9/d3d9_runtime.h"
#include "platform/gl/gl_window_image.h"
#include "tests/media/core/log_folder.h"
#include "tests/media/d3d9/d3d9_fixture.h"
#include "tests/support/nearest_model.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

// The blend mode a picture of blend type 4 draws in: the destination's inverse.
constexpr int kInvertingBlend = 10;

uint32_t Pattern(int x, int y) {
  return static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 | static_cast<uint32_t>((x * 5 + y * 71) & 0xFF) << 8 |
         static_cast<uint32_t>((x * 13 ^ y * 3) & 0xFF);
}

class FullScreenTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    OpenWindow(64, 48);
    mode_ = {64, 48, 32, 60};
    display_ = testsupport::DesktopDisplay(64, 48, &mode_);
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = 0;
    SetFullScreenFitMode(3);
  }
  void TearDown() override {
    DeviceTest::TearDown();
    SetDisplayTableForTest(nullptr, 0);
  }
  // The pattern into the sub back buffer.
  static void FillScreen() {
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(32, 24, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint32_t c = Pattern(x, y) | 0xFF000000u;
        std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &c, 4);
      }
    D3D9Api_SurfaceUnlockRect(memory);
    ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, GetD3D9BackendState().sub_surface, nullptr, 0), S_OK);
    memory->Release();
  }
  static std::vector<uint32_t> BackBuffer() {
    std::vector<uint32_t> pixels;
    IDirect3DSurface9* back = GetD3D9BackendState().back_buffer;
    D3DLOCKED_RECT locked{};
    if (D3D9Api_SurfaceLockRect(back, &locked, nullptr, D3DLOCK_READONLY) != S_OK) return pixels;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        uint32_t c;
        std::memcpy(&c, static_cast<const uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, 4);
        pixels.push_back(c & 0xFFFFFF);
      }
    D3D9Api_SurfaceUnlockRect(back);
    return pixels;
  }
  // The back buffer shows the pattern with every pixel doubled across and down.
  static void ExpectThePatternDoubled() {
    const std::vector<uint32_t> shown = BackBuffer();
    ASSERT_EQ(shown.size(), 64u * 48u);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (shown[static_cast<size_t>(y) * 64 + x] != Pattern(x / 2, y / 2) && ++wrong < 5)
          ADD_FAILURE() << x << "," << y << std::hex << ": " << shown[static_cast<size_t>(y) * 64 + x];
    EXPECT_EQ(wrong, 0);
  }
  static void ExpectThePatternMixedBilinearly();
  DisplayModeEntry mode_{};
  DisplayInfo display_{};
};

TEST_F(FullScreenTest, PointScalingDoublesEveryPixel) {
  SetFullScreenScalingMode(1, 0);
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const D3D9BackendState& b = GetD3D9BackendState();
  ASSERT_NE(b.sub_surface, nullptr);  // made by the start in full screen
  D3DSURFACE_DESC desc{};
  b.back_buffer->GetDesc(&desc);
  EXPECT_EQ(desc.width, 64u);
  EXPECT_EQ(desc.height, 48u);
  FillScreen();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  ExpectThePatternDoubled();
}

// A full-screen start keeps the rectangle of the adapter's monitor (the display whose monitor
// handle the adapter reports: this device's adapter 0 reports the first display's, 1) as the
// display rectangle; a windowed start, or an adapter monitor that no display answers for,
// leaves the rectangle as it was. The display lies off the desktop's origin, its sides odd.
TEST_F(FullScreenTest, AFullScreenStartKeepsTheRectangleOfTheAdaptersMonitor) {
  struct Case {
    const char* name;
    int window_mode;
    uintptr_t monitor;
    bool kept;
  };
  const Case cases[] = {{"full screen", 0, 1, true},
                        {"windowed", 1, 1, false},
                        {"full screen, no display of the adapter's monitor", 0, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    display_.monitor = c.monitor;
    display_.left = 1281;
    display_.top = -17;
    display_.right = 1281 + 65;
    display_.bottom = -17 + 49;
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = c.window_mode;
    int* r = GetGraphicsSystemState().fullscreen_display_rect;
    r[0] = r[1] = r[2] = r[3] = -5;
    ASSERT_EQ(Start(32, 24), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    const int expected[4] = {c.kept ? 1281 : -5, c.kept ? -17 : -5, c.kept ? 1281 + 65 : -5, c.kept ? -17 + 49 : -5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], expected[i]) << i;
  }
}

TEST_F(FullScreenTest, FilteredScalingMixesNeighboursBilinearly) {
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  FillScreen();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  ExpectThePatternMixedBilinearly();
}

// The back buffer shows the pattern at twice its size, each pixel the bilinear mix of the four
// texels around the point its centre maps to.
void FullScreenTest::ExpectThePatternMixedBilinearly() {
  const std::vector<uint32_t> shown = BackBuffer();
  ASSERT_EQ(shown.size(), 64u * 48u);
  // The model: the sample at the destination pixel's centre in source texels, edges clamped.
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const double fx = (x + 0.5) / 2 - 0.5, fy = (y + 0.5) / 2 - 0.5;
      const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
      const double ax = fx - x0, ay = fy - y0;
      auto texel = [](int tx, int ty) {
        return Pattern(tx < 0 ? 0 : tx > 31 ? 31 : tx, ty < 0 ? 0 : ty > 23 ? 23 : ty);
      };
      for (int shift : {16, 8, 0}) {
        auto ch = [&](int tx, int ty) { return static_cast<double>(texel(tx, ty) >> shift & 0xFF); };
        const double v = (1 - ay) * ((1 - ax) * ch(x0, y0) + ax * ch(x0 + 1, y0)) +
                         ay * ((1 - ax) * ch(x0, y0 + 1) + ax * ch(x0 + 1, y0 + 1));
        const int got = static_cast<int>(shown[static_cast<size_t>(y) * 64 + x] >> shift & 0xFF);
        if (std::abs(got - v) > 1.5 && ++wrong < 5) ADD_FAILURE() << x << "," << y << " channel " << shift << ": " << got << " not " << v;
      }
    }
  EXPECT_EQ(wrong, 0);
}

// A graph drawn in the inverting blend (a picture's blend type 4) leaves that blend's pixel
// shader bound; the present's smoothed copy (the textured quad) draws the screen through the
// fixed stages all the same, so the display shows the screen and not its inverse.
TEST_F(FullScreenTest, TheScaledCopyIgnoresTheLastDrawsPixelShader) {
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const int graph = MakeEmptyGraph(4, 4, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(FillGraphRect(graph, 0, 0, 4, 4, 200, 100, 50, 255), 0);
  SetDrawTargetScreen(kDrawScreenBack);
  SetBlendModeAndParam(kInvertingBlend, 255);
  ASSERT_EQ(DrawGraphAt(3, 5, graph, 0), 0);
  SetBlendModeAndParam(0, 0);
  FlushPendingDrawing();
  // The draw ran through a pixel shader, which stays bound.
  ASSERT_NE(GetD3D9StateCache().pixel_shader, nullptr);
  FillScreen();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(GetD3D9StateCache().pixel_shader, nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectThePatternMixedBilinearly());
  // The next draw binds the shader it needs again: the same graph in the same blend inverts.
  SetBlendModeAndParam(kInvertingBlend, 255);
  ASSERT_EQ(DrawGraphAt(3, 5, graph, 0), 0);
  SetBlendModeAndParam(0, 0);
  FlushPendingDrawing();
  const std::vector<uint32_t> screen = ReadSurfaceColours(GetD3D9BackendState().sub_surface);
  ASSERT_EQ(screen.size(), 32u * 24u);
  EXPECT_NE(screen[6 * 32 + 4], Pattern(4, 6));
  EXPECT_EQ(screen[0], Pattern(0, 0));
}

// The smoothed copy turns the depth test off and filters sampler 0 for itself; after the present
// the device holds again what the state mirror holds (depth test on, nearest filters here), so
// that the next frame's 3D draws are depth-tested and its graphs sampled as the mirror believes.
TEST_F(FullScreenTest, TheScaledCopyLeavesTheDepthTestAndSamplerFiltersAsTheMirrorHoldsThem) {
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  ASSERT_NE(GetD3D9BackendState().sub_texture, nullptr) << "the copy must take the textured quad";
  ASSERT_EQ(Graphics_D3D9_StateCache_SetZEnable(1), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSamplerFilter(0, 16, D3DTEXF_POINT), 0);
  ASSERT_EQ(Graphics_D3D9_StateCache_SetSamplerFilter(0, 17, D3DTEXF_POINT), 0);
  FillScreen();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectThePatternMixedBilinearly());
  IDirect3DDevice9* device = GetD3D9ApiState().device;
  ASSERT_NE(device, nullptr);
  DWORD z = 7, mag = 7, min = 7;
  ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &z), S_OK);
  ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag), S_OK);
  ASSERT_EQ(device->GetSamplerState(0, D3DSAMP_MINFILTER, &min), S_OK);
  EXPECT_EQ(z, 1u);
  EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(GetD3D9StateCache().z_enable, 1);
}

// A vertex declaration bound through the state mirror stays in force on the device only as long
// as the mirror says so: after the mirror's FVF code, and after the present's smoothed copy (which
// draws its quad with a code of its own), the mirror holds no declaration, so binding it again
// reaches the device, and vertices it describes are drawn as it describes them.
TEST_F(FullScreenTest, ADeclarationBoundAgainAfterACodeIsInForceOnTheDevice) {
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  IDirect3DDevice9* device = GetD3D9ApiState().device;
  // Clip-space corners and a colour: what the declaration describes, 20 bytes a vertex.
  struct Vertex {
    float x, y, z, w;
    uint32_t colour;
  };
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END};
  static const char kVertex[] =
      "//!stage vertex\n#version 330 core\nin vec4 in_position0;\nin vec4 in_color0;\nout vec4 v_diffuse;\n"
      "void main() { gl_Position = in_position0; v_diffuse = in_color0; }\n";
  static const char kPixel[] =
      "//!stage pixel\n#version 330 core\nin vec4 v_diffuse;\nout vec4 colour;\n"
      "void main() { colour = v_diffuse; }\n";
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* vertex_shader = nullptr;
  IDirect3DPixelShader9* pixel_shader = nullptr;
  ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), S_OK);
  ASSERT_EQ(device->CreateVertexShader(kVertex, sizeof kVertex - 1, &vertex_shader), S_OK);
  ASSERT_EQ(device->CreatePixelShader(kPixel, sizeof kPixel - 1, &pixel_shader), S_OK);
  const D3D9StateCache& cache = GetD3D9StateCache();
  struct Case {
    const char* name;
    void (*code)();
    uint32_t colour;
  };
  const Case cases[] = {
      {"the mirror's code", [] { ASSERT_EQ(Graphics_D3D9_StateCache_SetFVF(0x144), 0); }, 0xFF20C040u},
      {"the present's scaled copy",
       [] {
         FillScreen();
         ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
         ExpectThePatternMixedBilinearly();
       },
       0xFFC02060u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexDeclaration(declaration), 0);
    ASSERT_NO_FATAL_FAILURE(c.code());
    EXPECT_EQ(cache.vertex_declaration, nullptr);
    EXPECT_EQ(cache.fvf, 0x144u);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexDeclaration(declaration), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetVertexShader(vertex_shader, 0), 0);
    ASSERT_EQ(Graphics_D3D9_StateCache_SetPixelShader(pixel_shader, 0), 0);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_ALPHABLENDENABLE, 0), S_OK);
    ASSERT_EQ(D3D9Api_SetRenderState(D3DRS_ZENABLE, 0), S_OK);
    ASSERT_EQ(D3D9BindRenderTarget(GetD3D9BackendState().sub_surface), 0);
    // A rectangle with edges at 8 and 16 across and 6 and 12 down of the 32 x 24 screen: the
    // pixels well inside take the colour whichever pixel centres the edges meet, those beyond
    // keep the screen's.
    const Vertex quad[4] = {{-0.5f, 0.5f, 0, 1, c.colour},
                            {0.0f, 0.5f, 0, 1, c.colour},
                            {-0.5f, 0.0f, 0, 1, c.colour},
                            {0.0f, 0.0f, 0, 1, c.colour}};
    ASSERT_EQ(D3D9Api_BeginScene(), S_OK);
    ASSERT_EQ(D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
    ASSERT_EQ(D3D9Api_EndScene(), S_OK);
    const std::vector<uint32_t> screen = ReadSurfaceColours(GetD3D9BackendState().sub_surface);
    ASSERT_EQ(screen.size(), 32u * 24u);
    for (int y = 7; y < 11; ++y)
      for (int x = 9; x < 15; ++x) EXPECT_EQ(screen[static_cast<size_t>(y) * 32 + x], c.colour & 0xFFFFFFu) << x << "," << y;
    for (const int at : {4 * 32 + 10, 13 * 32 + 10, 8 * 32 + 6, 8 * 32 + 17})
      EXPECT_NE(screen[static_cast<size_t>(at)], c.colour & 0xFFFFFFu) << at;
    Graphics_D3D9_StateCache_ClearVertexShader(0);
    Graphics_D3D9_StateCache_ClearPixelShader(0);
  }
  declaration->Release();
  vertex_shader->Release();
  pixel_shader->Release();
}

// A maximised window that may be resized letterboxes the screen; the presents after the window
// module's trigger paint the bands around it in the background colour, three times, then leave
// them alone. Between presents the window is painted over in another colour, so that each band
// shows whether that present painted it.
class MarginTest : public DeviceTest {
 protected:
  static constexpr int kClientWidth = 97, kClientHeight = 75;  // odd on purpose
  void SetUp() override {
    DeviceTest::SetUp();
    // The window's base size (the screen's) comes from the graphics module.
    InstallGraphicsModule();
    OpenWindow(kClientWidth, kClientHeight);
  }
  static std::vector<uint32_t> Window() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kClientWidth) * kClientHeight);
    if (platform::gl::ReadWindowImage(GetMainWindowHandle(), {0, 0, kClientWidth, kClientHeight}, pixels.data()) != 0)
      pixels.clear();
    return pixels;
  }
};

TEST_F(MarginTest, TheBandsAroundTheLetterboxArePaintedOnThreePresentsAfterTheTrigger) {
  // With a background colour the bands take it; without one they are black.
  for (const bool coloured : {true, false}) {
    ASSERT_EQ(Start(32, 16), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    WindowSystemState& w = GetWindowSystemState();
    w.maximised = 1;
    w.resize_allowed = 1;
    w.keep_client_size = 0;
    w.maximised_client = w.client;
    ASSERT_EQ(IsAutomaticFitWindow(), 1);
    // Rate min(96 / 32, 74 / 16) = 3: 96 x 48, left (97 - 96) / 2 = 0, top (75 - 48) / 2 = 13;
    // the right edge, a pixel short, snaps to 97.
    const RECT picture{0, 13, 97, 61};
    if (coloured) SetBackgroundColor(30, 160, 90, 255);
    SetDrawTargetScreen(kDrawScreenBack);
    const uint32_t screen_colour = 0xC83264;
    ASSERT_EQ(D3D9Api_ColorFill(GetD3D9BackendState().sub_surface, nullptr, 0xFF000000u | screen_colour), S_OK);
    w.margin_repaint_trigger = 1;
    const uint32_t band = coloured ? 0x1EA05Au : 0u, over = 0x0A0B0Cu;
    for (int present = 1; present <= 5; ++present) {
      // Painted over between presents (the window has no picture before its first present).
      if (present > 1) {
        ASSERT_EQ(platform::d3d9::FillPresentWindowRect(GetMainWindowHandle(), {0, 0, kClientWidth, kClientHeight}, 10,
                                                        11, 12),
                  0);
      }
      ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
      EXPECT_EQ(w.margin_repaint_trigger, 0);
      const std::vector<uint32_t> shown = Window();
      ASSERT_EQ(shown.size(), static_cast<size_t>(kClientWidth) * kClientHeight);
      const uint32_t expected_band = present <= 3 ? band : over;
      int wrong = 0;
      for (int y = 0; y < kClientHeight; ++y)
        for (int x = 0; x < kClientWidth; ++x) {
          const bool inside = x >= picture.left && x < picture.right && y >= picture.top && y < picture.bottom;
          const uint32_t expected = inside ? screen_colour : expected_band;
          if (shown[static_cast<size_t>(y) * kClientWidth + x] != expected && ++wrong < 4)
            ADD_FAILURE() << "present " << present << " at " << x << "," << y << std::hex << ": "
                          << shown[static_cast<size_t>(y) * kClientWidth + x];
        }
      EXPECT_EQ(wrong, 0) << "present " << present << (coloured ? " coloured" : " black");
    }
    w.maximised = 0;
    w.resize_allowed = 0;
    w.margin_repaint_trigger = 0;
    EndGraphicsSystem();
    EndSoftImageManager();
    ResetGraphicsGlobals();
  }
}

// The screen's pattern (any size) into the sub back buffer.
void FillScreenOfSize(int width, int height) {
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr),
            S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, 0), S_OK);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = Pattern(x, y) | 0xFF000000u;
      std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch + x * 4, &c, 4);
    }
  D3D9Api_SurfaceUnlockRect(memory);
  ASSERT_EQ(D3D9Api_UpdateSurfaceAsync(memory, nullptr, GetD3D9BackendState().sub_surface, nullptr, 0), S_OK);
  memory->Release();
}

// Every pixel of a picture: the model's texel of the screen inside the rectangle, `outside`
// around it.
void ExpectNearestPlacement(const std::vector<uint32_t>& shown, int shown_width, int shown_height, const RECT& dest,
                            int width, int height, uint32_t outside) {
  ASSERT_EQ(shown.size(), static_cast<size_t>(shown_width) * shown_height);
  int wrong = 0;
  for (int y = 0; y < shown_height; ++y)
    for (int x = 0; x < shown_width; ++x) {
      const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
      const uint32_t expected =
          inside ? Pattern(testsupport::NearestModelTexel(x - dest.left, width, dest.right - dest.left),
                           testsupport::NearestModelTexel(y - dest.top, height, dest.bottom - dest.top))
                 : outside;
      const uint32_t got = shown[static_cast<size_t>(y) * shown_width + x] & 0xFFFFFF;
      if (got != expected && ++wrong < 5) ADD_FAILURE() << x << "," << y << std::hex << ": " << got << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

std::vector<uint32_t> WindowPicture(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  if (platform::gl::ReadWindowImage(GetMainWindowHandle(), {0, 0, width, height}, pixels.data()) != 0) pixels.clear();
  return pixels;
}

// Full screen offset without scaling (fit mode 2, in force when the display offers the screen's
// own size): the sub back buffer the start made is copied into the back buffer with a plain
// StretchRect, pixel for pixel; and the present never makes a sub back buffer itself (the draws
// then go to the back buffer as they are).
TEST_F(FullScreenTest, WithFitModeTwoThePresentCopiesTheStartsSubBackBufferAndNeverMakesOne) {
  SetFullScreenFitMode(2);
  ASSERT_EQ(Start(64, 48), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  ASSERT_EQ(GetFullScreenFitModeInUse(), 2);
  D3D9BackendState& b = GetD3D9BackendState();
  ASSERT_NE(b.sub_surface, nullptr);  // made by the start in full screen
  FillScreenOfSize(64, 48);
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  const std::vector<uint32_t> shown = BackBuffer();
  ASSERT_EQ(shown.size(), 64u * 48u);
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (shown[static_cast<size_t>(y) * 64 + x] != Pattern(x, y) && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << shown[static_cast<size_t>(y) * 64 + x];
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(D3D9BindRenderTarget(b.back_buffer), 0);
  D3D9ReleaseAndClear(b.sub_surface);
  D3D9ReleaseAndClear(b.sub_texture);
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(b.sub_surface, nullptr);
  EXPECT_EQ(b.sub_texture, nullptr);
}

// A copy of the sub back buffer that the device refuses (here the back buffer is, for the
// moment, a surface in system memory) fails the present with the line of its place and the
// result in hexadecimal: the window's copy, full screen's plain copy (fit mode 2), and full
// screen's scaled copy (fit mode 3), which also says that the transfer failed, after it.
TEST_F(FullScreenTest, ARefusedCopyOfTheSubBackBufferFailsThePresentWithTheLineOfItsPlace) {
  const struct {
    const char* name;
    int window_mode, fit, width, height;
    const char* line;
    bool transfer_line;
  } cases[] = {
      {"window", 1, 3, 33, 25, "Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x8876086c", false},
      {"full screen, fit mode 2", 0, 2, 64, 48, "Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x8876086c", false},
      {"full screen, fit mode 3", 0, 3, 31, 23, "Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x8876086c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = c.window_mode;
    SetFullScreenFitMode(c.fit);
    SetFullScreenScalingMode(1, 0);
    ASSERT_EQ(Start(c.width, c.height), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_EQ(GetFullScreenFitModeInUse(), c.fit);
    D3D9BackendState& b = GetD3D9BackendState();
    ASSERT_NE(b.sub_surface, nullptr);
    D3DSURFACE_DESC desc{};
    b.back_buffer->GetDesc(&desc);
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, D3DPOOL_SYSTEMMEM, &memory,
                                                  nullptr),
              S_OK);
    IDirect3DSurface9* back = b.back_buffer;
    b.back_buffer = memory;
    std::string text;
    int result = 0;
    {
      log_folder::LogFolder log;
      result = Graphics_D3D9_PresentFrame();
      text = log.Read();
    }
    b.back_buffer = back;
    memory->Release();
    EXPECT_EQ(result, -1);
    const size_t at = text.find(c.line);
    EXPECT_NE(at, std::string::npos) << text;
    const size_t transfer = text.find("サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
    EXPECT_EQ(transfer != std::string::npos, c.transfer_line) << text;
    if (c.transfer_line) {
      EXPECT_LT(at, transfer);
    }
    EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
    EndGraphicsSystem();
    EndSoftImageManager();
    ResetGraphicsGlobals();
  }
}

// The front end's request for the sub back buffer makes it in full screen with a fit mode other
// than 0 when there is none, and in a window leaves it to the first present.
TEST_F(FullScreenTest, TheRequestForTheSubBackBufferMakesItInFullScreenOnly) {
  const struct {
    const char* name;
    int window_mode;
    bool made;
  } cases[] = {{"full screen", 0, true}, {"window", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetDisplayTableForTest(&display_, 1);
    GetWindowSystemState().window_mode = c.window_mode;
    SetFullScreenFitMode(3);
    ASSERT_EQ(Start(31, 23), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    D3D9BackendState& b = GetD3D9BackendState();
    if (b.sub_surface != nullptr) {
      ASSERT_EQ(D3D9BindRenderTarget(b.back_buffer), 0);
      D3D9ReleaseAndClear(b.sub_surface);
      D3D9ReleaseAndClear(b.sub_texture);
    }
    EXPECT_EQ(Graphics_Platform_EnsureSubBackBuffer(1), 0);
    EXPECT_EQ(b.sub_surface != nullptr, c.made);
    EndGraphicsSystem();
    EndSoftImageManager();
    ResetGraphicsGlobals();
  }
}

class NearestScaleTest : public DeviceTest {
 protected:
  // Starts the device on a 33 x 25 window and presents the back screen filled with (32, 64, 96),
  // which the window then shows.
  void StartShowingAPresentedFill() {
    OpenWindow(33, 25);
    ASSERT_EQ(Start(33, 25), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_EQ(D3D9Api_ColorFill(GetD3D9BackendState().sub_surface, nullptr, 0xFF204060u), S_OK);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ASSERT_EQ(WindowPicture(33, 25)[12 * 33 + 16], 0x204060u);
  }
};

// In a window at the game's scale: the swap chain's present stretches the screen into the
// window, each pixel taking the texel under its centre.
TEST_F(NearestScaleTest, TheWindowPresentGivesEachPixelTheTexelUnderItsCentre) {
  const struct {
    const char* name;
    int width, height;  // the screen
    double scale;
    int window_width, window_height;
  } cases[] = {
      {"1.5 times", 64, 48, 1.5, 96, 72},
      {"1.25 times", 64, 48, 1.25, 80, 60},
      {"three times an odd screen", 33, 25, 3, 99, 75},
      {"twice an odd screen", 7, 5, 2, 14, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    OpenWindow(c.window_width, c.window_height);
    SetFullScreenScalingMode(1, 0);
    ASSERT_EQ(Start(c.width, c.height), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = c.scale;
    FillScreenOfSize(c.width, c.height);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    ExpectNearestPlacement(WindowPicture(c.window_width, c.window_height), c.window_width, c.window_height,
                           {0, 0, c.window_width, c.window_height}, c.width, c.height, 0);
  }
}

// A per-pixel transparent window (which nothing in this system makes) is not presented through
// the swap chain: the back screen, locked whole, goes to the window instead, so the window keeps
// its picture, and the draw target (here the front screen) is as it was; when the back screen
// cannot be locked (a lock already held) that present fails. A plain window then presents again.
TEST_F(NearestScaleTest, ALayeredWindowsPresentHandsOverTheBackScreenInsteadOfPresenting) {
  ASSERT_NO_FATAL_FAILURE(StartShowingAPresentedFill());
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenFront), 0);
  ASSERT_EQ(D3D9Api_ColorFill(GetD3D9BackendState().sub_surface, nullptr, 0xFFA0C0E0u), S_OK);
  GetWindowSystemState().per_pixel_transparent = 1;
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
  EXPECT_EQ(WindowPicture(33, 25)[12 * 33 + 16], 0x204060u);
  const IntRect pixel{0, 0, 1, 1};
  BASEIMAGE held{};
  ASSERT_EQ(LockDrawTargetImage(&pixel, &held), 0);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), -1);
  UnlockDrawTargetImage();
  EXPECT_EQ(GetDrawTargetScreen(), kDrawScreenFront);
  // A face of a cube graph as the draw target is the draw target again after the present.
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  settings.drawable = 1;
  settings.cube_map = 1;
  const int graph = MakeGraphFromSettings(&settings, 8, 8, 0, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(SetRenderTargetSlot(0, graph, 3, 0), 0);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(GetDrawTargetScreen(), graph);
  EXPECT_EQ(GetDrawSettings().target_surface, 3);
  GetWindowSystemState().per_pixel_transparent = 0;
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  DeleteHandle(graph);
  EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(WindowPicture(33, 25)[12 * 33 + 16], 0xA0C0E0u);
}

// A minimised window is not presented to (always-run or not): the window keeps its picture until
// a present after it is restored.
TEST_F(NearestScaleTest, AMinimisedWindowIsNotPresentedTo) {
  ASSERT_NO_FATAL_FAILURE(StartShowingAPresentedFill());
  WindowSystemState& w = GetWindowSystemState();
  for (const int always_run : {0, 1}) {
    SCOPED_TRACE(always_run);
    SetAlwaysRunFlag(always_run);
    w.minimised = 1;
    ASSERT_EQ(D3D9Api_ColorFill(GetD3D9BackendState().sub_surface, nullptr, 0xFFA0C0E0u), S_OK);
    EXPECT_EQ(Graphics_D3D9_PresentFrame(), 0);
    w.minimised = 0;
    EXPECT_EQ(WindowPicture(33, 25)[12 * 33 + 16], 0x204060u);
  }
  SetAlwaysRunFlag(0);
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
  EXPECT_EQ(WindowPicture(33, 25)[12 * 33 + 16], 0xA0C0E0u);
}

// The 320 x 240 screen in a window: the top-left 320 x 240 of the screen fills the window's
// 640 x 480 at the window's scale, each pixel the texel under its centre; a scale that is not
// whole (1.5) shows the same quarter of the screen over 960 x 720.
TEST_F(NearestScaleTest, TheHalfResolutionScreenShowsItsQuarterAtTwiceItsSize) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    const int shown_width = static_cast<int>(640 * scale), shown_height = static_cast<int>(480 * scale);
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    OpenWindow(shown_width, shown_height);
    SetFullScreenScalingMode(1, 0);
    ASSERT_EQ(Start(640, 480), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = scale;
    GetScreenModeState().half_resolution = 1;
    FillScreenOfSize(640, 480);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    GetScreenModeState().half_resolution = 0;
    ExpectNearestPlacement(WindowPicture(shown_width, shown_height), shown_width, shown_height,
                           {0, 0, shown_width, shown_height}, 320, 240, 0);
  }
}


// Full screen on desktops the screen does not divide evenly, by nearest texels: the screen's
// copy into the back buffer, kept in shape and centred, gives each pixel the texel under its
// centre (at 2.25 times every fourth row and column from the third lies exactly on a tie), the
// bands around it keep the back buffer's black, and the window shows the back buffer as it is;
// every pixel of the window is compared.
TEST_F(NearestScaleTest, FullScreenAtScalesThatAreNotWholeGivesEachPixelTheTexelUnderItsCentre) {
  const struct {
    int width, height;                  // the screen
    int desktop_width, desktop_height;  // the display
    RECT dest;                          // where the screen is shown
  } cases[] = {
      {64, 48, 96, 72, {0, 0, 96, 72}},            // 1.5 times
      {64, 48, 144, 108, {0, 0, 144, 108}},        // 2.25 times
      {64, 48, 100, 60, {10, 0, 90, 60}},          // 1.25 times, bands at the sides
      {64, 48, 1001, 777, {0, 13, 1001, 763}},     // odd, bands above and below
      {64, 48, 333, 999, {0, 375, 333, 624}},      // narrower than the screen is wide
      {33, 25, 75, 57, {0, 0, 75, 56}},            // an odd screen at 75 / 33, a row of band below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " on " +
                 std::to_string(c.desktop_width) + " x " + std::to_string(c.desktop_height));
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    const DisplayModeEntry mode{c.desktop_width, c.desktop_height, 32, 60};
    const DisplayInfo display = testsupport::DesktopDisplay(c.desktop_width, c.desktop_height, &mode);
    SetDisplayTableForTest(&display, 1);
    OpenWindow(c.desktop_width, c.desktop_height);
    GetWindowSystemState().window_mode = 0;
    SetFullScreenScalingMode(1, 0);
    ASSERT_EQ(Start(c.width, c.height), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
    ASSERT_NE(GetD3D9BackendState().sub_texture, nullptr);  // the copy has a texture to draw from
    FillScreenOfSize(c.width, c.height);
    ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
    const ScreenModeState& m = GetScreenModeState();
    EXPECT_EQ(m.output_left, c.dest.left);
    EXPECT_EQ(m.output_top, c.dest.top);
    EXPECT_EQ(m.output_right, c.dest.right);
    EXPECT_EQ(m.output_bottom, c.dest.bottom);
    ExpectNearestPlacement(WindowPicture(c.desktop_width, c.desktop_height), c.desktop_width, c.desktop_height,
                           c.dest, c.width, c.height, 0);
    SetDisplayTableForTest(nullptr, 0);
  }
}

// A window's sub back buffer is made by its present when there is none. When its texture cannot be made the
// texture's line (with the screen format and the size asked for) is logged and a plain render
// target serves in its place; when that cannot be made either its own line follows, the setup
// fails and drawing stays on the back buffer, until a later setup makes the whole.
class SubBackBufferTest : public DeviceTest {
 protected:
  static constexpr int kWidth = 65, kHeight = 47;  // odd on purpose
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    OpenWindow(kWidth, kHeight);
    ASSERT_EQ(Start(kWidth, kHeight), 0);
    ASSERT_EQ(GetWindowModeFlag(), 1);
  }
};

TEST_F(SubBackBufferTest, EachFailedCreationLogsItsLineAndThePlainTargetServesWhenOnlyTheTextureFails) {
  D3D9BackendState& b = GetD3D9BackendState();
  // The start's first present made one: drawing goes back to the back buffer and it is let go,
  // as before the first present.
  ASSERT_EQ(D3D9BindRenderTarget(b.back_buffer), 0);
  D3D9ReleaseAndClear(b.sub_surface);
  D3D9ReleaseAndClear(b.sub_texture);
  ASSERT_EQ(b.screen_format, static_cast<D3DFORMAT>(D3DFMT_X8R8G8B8));
  // The texture's size: the screen's, or powers of two when the device asks for them.
  const bool power_of_two = GetGraphicsSystemState().power_of_two_required != 0;
  const std::string texture_line = std::string("サブバックバッファ用テクスチャの作成に失敗しました  Format:22  SizeX:") +
                                   (power_of_two ? "128" : "65") + "  SizeY:" + (power_of_two ? "64" : "47") +
                                   " \r\n\r\n";
  // The texture's line is formatted (the log ends it after the text's own line end); the plain
  // target's is added as it stands.
  const std::string target_line = "サブバックバッファの作成に失敗しました\r\n";
  std::string text;
  {
    log_folder::LogFolder log;
    FailD3D9CreationsFromForTest(1);  // the texture and the plain render target
    EXPECT_EQ(Graphics_D3D9_SetupSubBackBuffer(), -1);
    FailD3D9CreationForTest(0);
    text = log.Read();
  }
  const size_t texture_at = text.find(texture_line);
  ASSERT_NE(texture_at, std::string::npos) << text;
  EXPECT_NE(text.find(target_line, texture_at), std::string::npos) << text;
  EXPECT_EQ(b.sub_surface, nullptr);
  EXPECT_EQ(b.sub_texture, nullptr);
  EXPECT_EQ(D3D9ScreenSurface(), b.back_buffer) << "drawing stays on the back buffer";
  {
    log_folder::LogFolder log;
    FailD3D9CreationForTest(1);  // the texture only
    EXPECT_EQ(Graphics_D3D9_SetupSubBackBuffer(), 0);
    FailD3D9CreationForTest(0);
    text = log.Read();
  }
  EXPECT_NE(text.find(texture_line), std::string::npos) << text;
  EXPECT_EQ(text.find(target_line), std::string::npos) << text;
  EXPECT_EQ(b.sub_texture, nullptr);
  ASSERT_NE(b.sub_surface, nullptr);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(b.sub_surface->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.width, static_cast<UINT>(kWidth));
  EXPECT_EQ(desc.height, static_cast<UINT>(kHeight));
  EXPECT_EQ(D3D9ScreenSurface(), b.sub_surface);
  EXPECT_EQ(GetD3D9StateCache().render_targets[0], b.sub_surface);
}

}  // namespace
}  // namespace d3d9_test
