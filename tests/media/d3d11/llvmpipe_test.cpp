// The Direct3D 11 back end over OpenGL on Mesa's software rasteriser, headless: the life cycle
// (start, clears, presents, resize, a forced re-creation, releases) back to no live object; the
// present's placement of the screen read back from the back buffer; and the fall back to the
// software renderer when no OpenGL 3.3 context can be had.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/d3d11/d3d11_draw.h"
#include "media/d3d11/d3d11_shaders.h"
#include "media/d3d11/d3d11_targets.h"
#include "media/graphics/mask_screen.h"
#include "media/graphics/screen_present.h"
#include "media/image/color_pack.h"
#include "media/image/base_image.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/shape_draw.h"
#include "platform/gl/gl_window_image.h"
#include "tests/media/d3d11/d3d11_fixture.h"
#include "tests/support/nearest_model.h"

namespace d3d11_test {
namespace llvmpipe {

using namespace ZiDiv;
using namespace platform::d3d11;

uint32_t Pattern(int x, int y) {
  return 0xFF000000u | static_cast<uint32_t>((x * 37 + y * 11) & 0xFF) << 16 |
         static_cast<uint32_t>((x * 5 + y * 71) & 0xFF) << 8 | static_cast<uint32_t>((x * 13 ^ y * 3) & 0xFF);
}

// Writes the pattern into the screen's draw target (as 0xAARRGGBB, stored R, G, B, A).
void FillScreen(int width, int height) {
  const D3D11ScreenResources& screen = GetD3D11ScreenResources();
  ASSERT_NE(screen.sub_texture, nullptr);
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = Pattern(x, y);
      uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  D3D11Api_UpdateSubresource(screen.sub_texture, 0, nullptr, bytes.data(), static_cast<uint32_t>(width) * 4, 0);
}

struct ReadPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What a single-sampled texture of four 8-bit channels, red first, holds now.
ReadPicture ReadTexture(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  D3D11Api_Texture2DGetDesc(texture, &desc);
  desc.usage = D3D11_USAGE_STAGING;
  desc.bind_flags = 0;
  desc.cpu_access_flags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* staging = nullptr;
  ReadPicture picture;
  if (D3D11Api_CreateTexture2D(&desc, nullptr, &staging) != S_OK) return picture;
  D3D11Api_CopyResource(staging, texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
    picture.width = static_cast<int>(desc.width);
    picture.height = static_cast<int>(desc.height);
    for (int y = 0; y < picture.height; ++y) {
      const auto* row = static_cast<const uint8_t*>(mapped.data) + static_cast<size_t>(y) * mapped.row_pitch;
      for (int x = 0; x < picture.width; ++x)
        picture.pixels.push_back(uint32_t{row[x * 4]} << 16 | uint32_t{row[x * 4 + 1]} << 8 | row[x * 4 + 2]);
    }
    D3D11Api_UnmapAsync(staging, 0, 0);
  }
  D3D11Api_ReleaseTexture2D(staging);
  return picture;
}

// What the back buffer of the main window holds now.
ReadPicture ReadBackBuffer() { return ReadTexture(GetD3D11OutputWindows().records[0].back_buffer); }

// The bilinear sample of the pattern at a point of the source in texel units (texel centres at
// .5), clamped at the edges, channel by channel.
uint32_t BilinearModel(double u, double v, int width, int height) {
  const double fx = u - 0.5, fy = v - 0.5;
  const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
  const double ax = fx - x0, ay = fy - y0;
  auto texel = [&](int x, int y) {
    return Pattern(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
  };
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    auto c = [&](int x, int y) { return static_cast<double>((texel(x, y) >> shift) & 0xFF); };
    const double top = c(x0, y0) * (1 - ax) + c(x0 + 1, y0) * ax;
    const double bottom = c(x0, y0 + 1) * (1 - ax) + c(x0 + 1, y0 + 1) * ax;
    out |= static_cast<uint32_t>(std::lround(top * (1 - ay) + bottom * ay)) << shift;
  }
  return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  return true;
}

class LlvmpipeTest : public DeviceTest {
 protected:
  void StartOnDevice(int window_width, int window_height, int width, int height) {
    OpenWindow(window_width, window_height);
    ASSERT_EQ(Start(width, height), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11) << platform::gl::LastContextError();
  }
  // Checks the screen at the destination rectangle: exact with nearest sampling, else against
  // the bilinear model within one step per channel.
  void ExpectPlaced(const ReadPicture& shown, const D3D11CopyRect& dest, int width, int height, bool nearest) {
    int wrong = 0;
    for (int y = dest.top; y < dest.bottom; ++y) {
      for (int x = dest.left; x < dest.right; ++x) {
        const double u = (x - dest.left + 0.5) * width / (dest.right - dest.left);
        const double v = (y - dest.top + 0.5) * height / (dest.bottom - dest.top);
        const uint32_t expected =
            nearest ? Pattern(testsupport::NearestModelTexel(x - dest.left, width, dest.right - dest.left),
                              testsupport::NearestModelTexel(y - dest.top, height, dest.bottom - dest.top)) &
                          0xFFFFFF
                    : BilinearModel(u, v, width, height);
        if (!Near(shown.At(x, y), expected, nearest ? 0 : 1) && ++wrong < 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  void StartMultisampledScreen();
  void ExpectWindowShowsTheBoxOverTheBackground(uint32_t box);
};

TEST_F(LlvmpipeTest, StartsClearsPresentsResizesIsMadeAgainAndEndsWithNoLiveObject) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48, 64, 48);
  EXPECT_EQ(GetSupportedShaderVersion(), 500);
  EXPECT_EQ(GetGraphicsSystemState().max_texture_size, 16384);
  // The start's clears left the background colour; the presents made the screen's target.
  ASSERT_NE(GetD3D11ScreenResources().sub_texture, nullptr);
  ReadPicture shown = ReadBackBuffer();
  ASSERT_EQ(shown.width, 64);
  EXPECT_EQ(shown.At(10, 10), 0u);
  SetBackgroundColor(40, 80, 120, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_EQ(ReadBackBuffer().At(63, 47), 0x285078u);

  FillScreen(64, 48);
  ASSERT_EQ(PresentScreen(), -1);  // the library is not initialised: the flip refuses
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  shown = ReadBackBuffer();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(shown.At(x, y), Pattern(x, y) & 0xFFFFFF) << x << "," << y;

  // The window grows: the back buffer follows it and the screen is scaled by the rates.
  platform::PlaceWindow(window_, 0, 0, 128, 96);
  GetWindowSystemState().client = {0, 0, 128, 96};
  GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = 2;
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  shown = ReadBackBuffer();
  ASSERT_EQ(shown.width, 128);
  ExpectPlaced(shown, {0, 0, 128, 96}, 64, 48, false);

  // A forced re-creation: a new device, the same window, presents go on.
  const int presents_before = LiveObjectSum();
  ASSERT_EQ(RestoreGraphicsDevice(), 0);
  ASSERT_EQ(Graphics_Platform_IsDeviceCreated(), 1);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_EQ(ReadBackBuffer().width, 128);
  EXPECT_GT(presents_before, baseline_);

  // Releasing twice is harmless; the end leaves nothing alive.
  EXPECT_EQ(Graphics_D3D11_ReleaseDeviceObjects(), 0);
  EXPECT_EQ(Graphics_D3D11_ReleaseDeviceObjects(), 0);
  EXPECT_EQ(LiveObjectSum(), baseline_);
  EndGraphicsSystem();
  EXPECT_EQ(LiveObjectSum(), baseline_);
  EXPECT_EQ(platform::d3d11::LoadedRuntimeModuleCount(), 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("Graphics Device:llvmpipe"), std::string::npos) << text.substr(0, 4000);
  EXPECT_NE(text.find("のオブジェクト合計数 : 0"), std::string::npos);
}

// A sub back buffer made while the back buffer is the draw target takes over what the back
// buffer shows (the smaller of both sizes, texel for texel), the back buffer is cleared to 0, and
// drawing goes on into the new target; a second call keeps the one that exists. Sizes that are
// odd, and a back buffer wider but lower than the screen.
TEST_F(LlvmpipeTest, ANewSubBackBufferTakesOverTheBackBuffersPictureWhichIsCleared) {
  const struct {
    int window_width, window_height, width, height;
  } cases[] = {{37, 23, 37, 23}, {41, 19, 33, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_width);
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    StartOnDevice(c.window_width, c.window_height, c.width, c.height);
    D3D11OutputWindow& output = GetD3D11OutputWindows().records[0];
    ASSERT_EQ(Graphics_D3D11_ReleaseSubBackBuffer(), 0);
    ASSERT_EQ(Graphics_D3D11_SetRenderTargetSlot(output.back_buffer, output.back_buffer_rtv, 0), 0);
    const int bw = static_cast<int>(output.back_buffer_desc.width), bh = static_cast<int>(output.back_buffer_desc.height);
    ASSERT_EQ(bw, c.window_width);
    std::vector<uint8_t> bytes(static_cast<size_t>(bw) * bh * 4);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const uint32_t p = Pattern(x, y);
        uint8_t* at = &bytes[(static_cast<size_t>(y) * bw + x) * 4];
        at[0] = static_cast<uint8_t>(p >> 16);
        at[1] = static_cast<uint8_t>(p >> 8);
        at[2] = static_cast<uint8_t>(p);
        at[3] = 255;
      }
    D3D11Api_UpdateSubresource(output.back_buffer, 0, nullptr, bytes.data(), static_cast<uint32_t>(bw) * 4, 0);
    ASSERT_EQ(Graphics_D3D11_SetupSubBackBuffer(), 0);
    const D3D11ScreenResources& screen = GetD3D11ScreenResources();
    ASSERT_NE(screen.sub_texture, nullptr);
    EXPECT_EQ(screen.sub_multisample_texture, nullptr);
    EXPECT_EQ(GetD3D11StateCache().targets[0].texture, screen.sub_texture);
    const ReadPicture sub = ReadTexture(screen.sub_texture);
    ASSERT_EQ(sub.width, c.width);
    ASSERT_EQ(sub.height, c.height);
    int wrong = 0;
    for (int y = 0; y < std::min(bh, c.height); ++y)
      for (int x = 0; x < std::min(bw, c.width); ++x)
        if (sub.At(x, y) != (Pattern(x, y) & 0xFFFFFF) && ++wrong < 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << sub.At(x, y);
    EXPECT_EQ(wrong, 0);
    const ReadPicture back = ReadBackBuffer();
    EXPECT_EQ(std::count(back.pixels.begin(), back.pixels.end(), 0u), static_cast<long>(back.pixels.size()));
    ID3D11Texture2D* const made = screen.sub_texture;
    EXPECT_EQ(Graphics_D3D11_SetupSubBackBuffer(), 0);
    EXPECT_EQ(screen.sub_texture, made);
  }
}

TEST_F(LlvmpipeTest, ThePresentPlacesTheScreenInTheBackBuffer) {
  const struct {
    const char* name;
    int window_width, window_height;  // the client, and so the back buffer
    int width, height;                // the screen
    double scale;
    int scaling_mode;
    bool half;
    D3D11CopyRect dest;
    bool nearest;
  } cases[] = {
      {"unscaled", 64, 48, 64, 48, 1, 0, false, {0, 0, 64, 48}, true},
      {"twice, filtered", 128, 96, 64, 48, 2, 0, false, {0, 0, 128, 96}, false},
      {"twice, nearest", 128, 96, 64, 48, 2, 1, false, {0, 0, 128, 96}, true},
      {"three times, filtered", 192, 144, 64, 48, 3, 0, false, {0, 0, 192, 144}, false},
      {"320 x 240 shown at 640 x 480", 640, 480, 320, 240, 1, 0, true, {0, 0, 640, 480}, true},
      {"scaled beyond the window: cut", 100, 60, 64, 48, 2, 1, false, {0, 0, 100, 60}, true},
      {"1.5 times, nearest", 96, 72, 64, 48, 1.5, 1, false, {0, 0, 96, 72}, true},
      {"1.25 times, nearest", 80, 60, 64, 48, 1.25, 1, false, {0, 0, 80, 60}, true},
      {"three times an odd screen, nearest", 99, 75, 33, 25, 3, 1, false, {0, 0, 99, 75}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    if (c.half) {
      ASSERT_EQ(SetHalfResolutionEmulation(1), 0);
    }
    StartOnDevice(c.window_width, c.window_height, c.width, c.height);
    GetScreenModeState().scaling_mode = c.half ? 1 : c.scaling_mode;
    GetWindowSystemState().scale_x = GetWindowSystemState().scale_y = c.scale;
    FillScreen(c.width, c.height);
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
    const ReadPicture shown = ReadBackBuffer();
    ASSERT_EQ(shown.width, c.window_width);
    // Where the screen is cut by the back buffer, the source shrinks in proportion: the pixels
    // keep their scale.
    const int shown_width = c.half ? 320 : static_cast<int>(c.dest.right / c.scale);
    const int shown_height = c.half ? 240 : static_cast<int>(c.dest.bottom / c.scale);
    ExpectPlaced(shown, c.dest, std::min(shown_width, c.width), std::min(shown_height, c.height), c.nearest);
    // The window shows the back buffer as it is.
    ReadPicture window;
    window.width = c.window_width;
    window.height = c.window_height;
    window.pixels.resize(static_cast<size_t>(window.width) * window.height);
    ASSERT_EQ(platform::gl::ReadWindowImage(window_, {0, 0, window.width, window.height}, window.pixels.data()), 0);
    ExpectPlaced(window, c.dest, std::min(shown_width, c.width), std::min(shown_height, c.height), c.nearest);
  }
}

// Full screen on desktops of sizes that do not divide evenly, by nearest sampling: the screen,
// kept in shape and centred, shows each window pixel the texel under its centre, and the bands
// around it are the background colour; in the back buffer and in the window.
TEST_F(LlvmpipeTest, FullScreenAtScalesThatAreNotWholeGivesEachPixelTheTexelUnderItsCentre) {
  const struct {
    int desktop_width, desktop_height;
    D3D11CopyRect dest;
  } cases[] = {
      {96, 72, {0, 0, 96, 72}},          // 1.5 times
      {100, 60, {10, 0, 90, 60}},        // 1.25 times, bands at the sides
      {1001, 777, {0, 13, 1001, 763}},   // odd, bands above and below
      {333, 999, {0, 375, 333, 624}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop_width) + " x " + std::to_string(c.desktop_height));
    if (window_ != 0) platform::DestroyClassWindow(window_);
    window_ = 0;
    ResetGraphicsGlobals();
    const DisplayInfo display = testsupport::DesktopDisplay(c.desktop_width, c.desktop_height);
    SetDisplayTableForTest(&display, 1);
    OpenWindow(c.desktop_width, c.desktop_height);
    GetWindowSystemState().window_mode = 0;
    ASSERT_EQ(Start(64, 48), 0);
    ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
    GetScreenModeState().scaling_mode = 1;
    SetBackgroundColor(10, 20, 30, 255);
    FillScreen(64, 48);
    ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
    const ScreenModeState& m = GetScreenModeState();
    ASSERT_EQ(m.output_left, c.dest.left);
    ASSERT_EQ(m.output_top, c.dest.top);
    ASSERT_EQ(m.output_right, c.dest.right);
    ASSERT_EQ(m.output_bottom, c.dest.bottom);
    ReadPicture window;
    window.width = c.desktop_width;
    window.height = c.desktop_height;
    window.pixels.resize(static_cast<size_t>(window.width) * window.height);
    ASSERT_EQ(platform::gl::ReadWindowImage(window_, {0, 0, window.width, window.height}, window.pixels.data()), 0);
    for (const ReadPicture& shown : {ReadBackBuffer(), window}) {
      ASSERT_EQ(shown.width, c.desktop_width);
      ExpectPlaced(shown, c.dest, 64, 48, true);
      int wrong = 0;
      for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
          const bool inside = x >= c.dest.left && x < c.dest.right && y >= c.dest.top && y < c.dest.bottom;
          if (!inside && shown.At(x, y) != 0x0A141Eu && ++wrong < 5) ADD_FAILURE() << "band at " << x << "," << y;
        }
      EXPECT_EQ(wrong, 0);
    }
    SetDisplayTableForTest(nullptr, 0);
  }
}

// Full screen at a display mode of the screen's own size shows the screen 1:1 from the back
// buffer's top left corner: where the back buffer is smaller than the screen (odd sizes, the
// window's client area after the mode), the picture is cut at its right and bottom edges, each
// shown pixel the screen's own, never squeezed to fit.
TEST_F(LlvmpipeTest, FullScreenAtTheScreensOwnModeCutsThePictureAtASmallerBackBuffer) {
  StartOnDevice(65, 49, 65, 49);
  FillScreen(65, 49);
  WindowSystemState& w = GetWindowSystemState();
  w.window_mode = 0;
  GetScreenModeState().fit_in_force = kFitMultiple;
  w.client = {0, 0, 51, 37};
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const ReadPicture shown = ReadBackBuffer();
  ASSERT_EQ(shown.width, 51);
  ASSERT_EQ(shown.height, 37);
  int wrong = 0;
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 51; ++x)
      if (shown.At(x, y) != (Pattern(x, y) & 0xFFFFFF) && ++wrong < 5)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y);
  EXPECT_EQ(wrong, 0);
  w.window_mode = 1;
}

TEST_F(LlvmpipeTest, DesktopFullScreenIsLetterboxedInTheBackgroundColour) {
  const DisplayInfo display = testsupport::DesktopDisplay(320, 180);
  SetDisplayTableForTest(&display, 1);
  OpenWindow(320, 180);
  GetWindowSystemState().window_mode = 0;
  ASSERT_EQ(Start(64, 48), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  SetBackgroundColor(10, 20, 30, 255);
  FillScreen(64, 48);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const ReadPicture shown = ReadBackBuffer();
  ASSERT_EQ(shown.width, 320);
  // 64 x 48 in 320 x 180 keeps its shape: 240 x 180 at x 40, bars in the background colour.
  for (int y : {0, 90, 179}) {
    EXPECT_EQ(shown.At(0, y), 0x0A141Eu);
    EXPECT_EQ(shown.At(39, y), 0x0A141Eu);
    EXPECT_EQ(shown.At(280, y), 0x0A141Eu);
  }
  ExpectPlaced(shown, {40, 0, 280, 180}, 64, 48, false);
  SetDisplayTableForTest(nullptr, 0);
}

// How many devices the log says were made.
int DevicesMade(const std::string& log) {
  const std::string line = "ID3D11Device オブジェクトを取得します.... 成功";
  int n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// What the rebuild's neighbours saw, in order: the hook (with the device it found), and the
// input system's end and start.
std::vector<std::string> g_rebuild_calls;
d3d::ID3D11Device* g_device_at_hook = nullptr;
void RecordHook() {
  g_rebuild_calls.push_back("hook");
  g_device_at_hook = GetD3D11ApiState().device;
}
int RecordInputEnd() {
  g_rebuild_calls.push_back("input end");
  return 0;
}
int RecordInputStart() {
  g_rebuild_calls.push_back("input start");
  return 0;
}

// The rebuild calls the back end's hook first, while the old device still stands; without a
// change of size it opens the input devices again (with one it does not); while the library
// ends it calls the hook and releases, makes and opens nothing.
TEST_F(LlvmpipeTest, TheRebuildCallsItsHookFirstReopensInputOnlyWithoutASizeChangeAndMakesNothingWhileEnding) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48, 64, 48);
  InputModule& input = GetInputModule();
  const InputModule kept = input;
  input.terminate_input_system = RecordInputEnd;
  input.initialize_input_system = RecordInputStart;
  Graphics_D3D11_SetBeforeRebuildHook(RecordHook);
  const struct {
    const char* name;
    int change_size;
    int closing_stage;
    std::vector<std::string> calls;
    bool new_device;
  } cases[] = {
      {"a loss", 0, 0, {"hook", "input end", "input start"}, true},
      {"a size change", 1, 0, {"hook"}, true},
      {"while ending", 0, 1, {"hook"}, false},
  };
  for (const auto& c : cases) {
    g_rebuild_calls.clear();
    d3d::ID3D11Device* before = GetD3D11ApiState().device;
    const int made_before = DevicesMade(log.Read());
    GetWindowSystemState().closing_stage = c.closing_stage;
    EXPECT_EQ(Graphics_Platform_RebuildGraphSystem(c.change_size, 64, 48, 32, 60), 0) << c.name;
    GetWindowSystemState().closing_stage = 0;
    EXPECT_EQ(g_rebuild_calls, c.calls) << c.name;
    EXPECT_EQ(g_device_at_hook, before) << c.name;
    EXPECT_NE(before, nullptr) << c.name;
    EXPECT_EQ(DevicesMade(log.Read()) - made_before, c.new_device ? 1 : 0) << c.name;
    EXPECT_EQ(Graphics_Platform_IsDeviceCreated(), 1) << c.name;
  }
  EXPECT_EQ(Graphics_D3D11_SetBeforeRebuildHook(nullptr), RecordHook);
  input = kept;
}

// The window's activation asks whether the device was lost: a working device is left alone; a
// removed one (its presents fail) is replaced by a new one that presents the screen again.
// A mask screen made again for a draw target larger than it grows, and what its screen
// texture held is kept in the top-left corner of the new one, at the old size.
TEST_F(LlvmpipeTest, AGrownMaskScreenKeepsItsOldContentInTheTopLeftCorner) {
  StartOnDevice(64, 48, 64, 48);
  ASSERT_EQ(MakeMaskScreen(), 0);
  const D3D11MaskObjects& mask = GetD3D11MaskObjects();
  ASSERT_NE(mask.screen_target_view, nullptr);
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  D3D11Api_ClearRenderTargetView(mask.screen_target_view, colour);
  // An odd-sized graph, wider and higher than the screen.
  GraphCreateSettings settings;
  InitGraphCreateSettingsForFilter(&settings, 32, 1);
  const int graph = MakeGraphFromSettings(&settings, 75, 53, 0, 0, 0);
  ASSERT_GT(graph, 0);
  ASSERT_EQ(SetDrawTargetScreen(graph), 0);
  ASSERT_EQ(RecreateMaskScreen(), 0);
  const ReadPicture grown = ReadTexture(mask.screen_texture);
  ASSERT_EQ(grown.width, 75);
  ASSERT_EQ(grown.height, 53);
  int kept = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) kept += grown.At(x, y) == 0x336699u ? 1 : 0;
  EXPECT_EQ(kept, 64 * 48);
  SetDrawTargetScreen(kDrawScreenBack);
  ReleaseMaskScreen();
}

TEST_F(LlvmpipeTest, TheActivationsDeviceTestRebuildsARemovedDeviceAndLeavesAWorkingOne) {
  log_folder::LogFolder log;
  StartOnDevice(64, 48, 64, 48);
  EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  EXPECT_EQ(DevicesMade(log.Read()), 1);
  // A mask screen in use is made again with the new device's textures.
  ASSERT_EQ(MakeMaskScreen(), 0);
  ASSERT_NE(GetD3D11MaskObjects().screen_texture, nullptr);
  platform::d3d11::LoseD3D11DevicesForTest();
  EXPECT_EQ(D3D11Api_IsDeviceRemoved(), 1);
  EXPECT_EQ(Graphics_Platform_PresentFrame(), -1);
  EXPECT_EQ(Graphics_Platform_CheckDeviceLost(), 0);
  EXPECT_EQ(DevicesMade(log.Read()), 2);
  EXPECT_EQ(D3D11Api_IsDeviceRemoved(), 0);
  EXPECT_NE(GetD3D11MaskObjects().screen_texture, nullptr);
  EXPECT_NE(GetD3D11MaskObjects().mask_texture, nullptr);
  EXPECT_EQ(IsMaskScreenEnabled(), 1);
  // Drawing goes on into the new mask screen texture, as mask use is still on: a box drawn over
  // a mask that protects every pixel leaves the screen as it was.
  EXPECT_EQ(GetD3D11StateCache().targets[0].texture, GetD3D11MaskObjects().screen_texture);
  ClearMaskScreen(1);
  ASSERT_EQ(DrawFilledBoxShape(0, 0, 64, 48, PackScreenColor(255, 0, 0)), 0);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_NE(ReadBackBuffer().At(31, 23), 0xFF0000u);
  SetBackgroundColor(40, 80, 120, 255);
  EXPECT_NE(GetD3D11ApiState().device, nullptr);
  ASSERT_EQ(ClearDrawScreen(), 0);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_EQ(ReadBackBuffer().At(63, 47), 0x285078u);
}

// What the window shows now, the whole client area.
ReadPicture ReadWindow(platform::WindowHandle window, int width, int height) {
  ReadPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  if (platform::gl::ReadWindowImage(window, {0, 0, width, height}, picture.pixels.data()) != 0) picture.pixels.clear();
  return picture;
}

// Opens a 63 x 45 window and starts the device on it with a screen of 4 samples a pixel, which
// it draws into, cleared to the background (10, 20, 30).
void LlvmpipeTest::StartMultisampledScreen() {
  OpenWindow(63, 45);
  GetGraphicsSystemState().screen_multisample_count = 4;
  ASSERT_EQ(Start(63, 45), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  ASSERT_NE(GetD3D11ScreenResources().sub_multisample_texture, nullptr);
  SetDrawTargetScreen(kDrawScreenBack);
  SetBackgroundColor(10, 20, 30, 255);
  ClearDrawScreen();
}

// The window shows `box` on (7, 5) to (41, 33), exclusive, and the background elsewhere.
void LlvmpipeTest::ExpectWindowShowsTheBoxOverTheBackground(uint32_t box) {
  const ReadPicture shown = ReadWindow(window_, 63, 45);
  ASSERT_FALSE(shown.pixels.empty());
  int wrong = 0;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 63; ++x) {
      const bool inside = x >= 7 && x < 41 && y >= 5 && y < 33;
      const uint32_t expected = inside ? box : 0x0A141Eu;
      if (shown.At(x, y) != expected && ++wrong < 5)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

// A box drawn on a multisampled screen and presented at once shows in the window: the present
// resolves the multisample texture into the one it copies from.
TEST_F(LlvmpipeTest, ABoxDrawnOnAMultisampledScreenShowsInTheWindow) {
  ASSERT_NO_FATAL_FAILURE(StartMultisampledScreen());
  ASSERT_EQ(DrawBoxShape(7, 5, 41, 33, 0x40C080, 1), 0);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  ASSERT_NE(GetD3D11ScreenResources().sub_multisample_texture, nullptr);
  ExpectWindowShowsTheBoxOverTheBackground(0x40C080u);
}

// A pixel read from a multisampled screen before any present is the colour drawn there: the
// read resolves the samples first (a box pixel, and one of the background beside it).
TEST_F(LlvmpipeTest, APixelReadFromAMultisampledScreenIsTheResolvedColour) {
  ASSERT_NO_FATAL_FAILURE(StartMultisampledScreen());
  ASSERT_EQ(DrawBoxShape(7, 5, 41, 33, 0x40C080, 1), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(20, 20)), 0xFF40C080u);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(41, 20)), 0xFF0A141Eu);
  ASSERT_EQ(DrawBoxShape(50, 36, 57, 41, 0xE01020, 1), 0);
  EXPECT_EQ(static_cast<uint32_t>(GetDrawScreenPixel(53, 38)), 0xFFE01020u);
}

// A half-transparent box drawn through the mask screen on a multisampled screen starts from
// the screen's pixels: red at 128 over (10, 20, 30) gives (133, 10, 15) where the mask lets
// it through (255 x 128 / 255 + 10 x 127 / 255 = 132.98, 20 x 127 / 255 = 9.96,
// 30 x 127 / 255 = 14.94), the rest of the screen keeping the background.
TEST_F(LlvmpipeTest, AMaskedDrawOnAMultisampledScreenBlendsWithTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartMultisampledScreen());
  ASSERT_EQ(MakeMaskScreen(), 0);
  ClearMaskScreen(0);
  SetBlendModeAndParam(1, 128);
  ASSERT_EQ(DrawBoxShape(7, 5, 41, 33, 0xFF0000, 1), 0);
  SetBlendModeAndParam(0, 255);
  EnableMaskScreen(0);
  ReleaseMaskScreen();
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  ExpectWindowShowsTheBoxOverTheBackground(0x850A0Fu);
  GetGraphicsSystemState().screen_multisample_count = 1;
}

// The present sends the whole cached state again: a binding changed on the device behind the
// state cache's back (here the transform constants taken out of vertex slot 1, so that nothing
// drawn lands on the screen) holds only until the next present, after which a box shows again.
TEST_F(LlvmpipeTest, ThePresentPutsRightAStateChangedBehindTheCachesBack) {
  OpenWindow(63, 45);
  ASSERT_EQ(Start(63, 45), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D11);
  SetDrawTargetScreen(kDrawScreenBack);
  SetBackgroundColor(10, 20, 30, 255);
  const auto box_shows = [&] {
    ClearDrawScreen();
    EXPECT_EQ(DrawBoxShape(7, 5, 41, 33, 0x40C080, 1), 0);
    EXPECT_EQ(Graphics_Platform_FlushVertices(0), 0);
    BASEIMAGE view{};
    const IntRect pixel{20, 20, 21, 21};
    if (LockDrawTargetImage(&pixel, &view) != 0) return false;
    const uint32_t colour = GetBaseImagePixelARGB(&view, 0, 0) & 0xFFFFFF;
    UnlockDrawTargetImage();
    return colour == 0x40C080u;
  };
  ASSERT_TRUE(box_shows());
  ID3D11Buffer* none = nullptr;
  D3D11Api_VSSetConstantBuffers(1, 1, &none);
  EXPECT_FALSE(box_shows()) << "the unbound constants are not seen by the drawing";
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  EXPECT_TRUE(box_shows());
}

// The 320 x 240 emulation after a start that fell back to a 640 x 480 screen: the present shows
// the screen's top-left 320 x 240 at twice its size, not the whole screen.
TEST_F(LlvmpipeTest, The320x240EmulationShowsTheScreensTopLeftQuarterTwiceAsLarge) {
  StartOnDevice(640, 480, 640, 480);
  GetScreenModeState().half_resolution = 1;
  GetScreenModeState().scaling_mode = 1;
  FillScreen(640, 480);
  ASSERT_EQ(Graphics_Platform_PresentFrame(), 0);
  const ReadPicture shown = ReadWindow(window_, 640, 480);
  ASSERT_FALSE(shown.pixels.empty());
  ExpectPlaced(shown, {0, 0, 640, 480}, 320, 240, true);
}

TEST_F(LlvmpipeTest, WithoutAnOpenGlContextTheStartLogsItsStepAndDrawsInSoftware) {
  log_folder::LogFolder log;
  platform::gl::SetContextsRefusedForTest(1);
  OpenWindow(64, 48);
  ASSERT_EQ(Start(64, 48), 0);
  EXPECT_EQ(GetGraphicsApiType(), kGraphicsApiSoftware);
  EXPECT_NE(GetSoftwareScreenImage(), nullptr);
  EXPECT_EQ(LiveObjectSum(), baseline_);
  EXPECT_EQ(platform::d3d11::LoadedRuntimeModuleCount(), 0);
  const std::string text = log.Read();
  EXPECT_NE(text.find("IDXGIAdapter を取得します.... 失敗"), std::string::npos) << text;
  EXPECT_EQ(text.find("Graphics Device:"), std::string::npos);
}

// An indexed draw from a caller's arrays reads its indices as the index format says: a box of
// two triangles, (5, 3) to (20, 17) exclusive, drawn on a 33 x 25 screen from 16-bit indices,
// from 32-bit ones, and from 32-bit ones above 65,535 (its corners are the last four of 65,541
// vertices, the others all at the origin), shows in the draw colour over the background.
TEST_F(LlvmpipeTest, AnIndexedDrawReadsItsIndicesInTheirFormat) {
  struct NoTextureVertex {
    float x, y, z, rhw;
    uint32_t diffuse;  // blue, green, red, alpha bytes
  };
  static_assert(sizeof(NoTextureVertex) == 20, "the untextured 2D vertex is 20 bytes");
  StartOnDevice(33, 25, 33, 25);
  SetBackgroundColor(10, 20, 30, 255);
  const struct {
    const char* name;
    int index_format;
    uint32_t first;  // the index of the box's first corner
  } cases[] = {
      {"16-bit indices", DXGI_FORMAT_R16_UINT, 0},
      {"32-bit indices", DXGI_FORMAT_R32_UINT, 0},
      {"32-bit indices above 65,535", DXGI_FORMAT_R32_UINT, 65537},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ClearDrawScreen(), 0);
    std::vector<NoTextureVertex> vertices(c.first + 4, NoTextureVertex{0, 0, 0, 1, 0xFF40C080u});
    const float corners[4][2] = {{5, 3}, {20, 3}, {5, 17}, {20, 17}};
    for (int i = 0; i < 4; ++i) {
      vertices[c.first + i].x = corners[i][0];
      vertices[c.first + i].y = corners[i][1];
    }
    const uint32_t order[6] = {0, 1, 2, 2, 1, 3};
    std::vector<uint16_t> short_indices;
    std::vector<uint32_t> long_indices;
    for (uint32_t i : order) {
      short_indices.push_back(static_cast<uint16_t>(c.first + i));
      long_indices.push_back(c.first + i);
    }
    const void* indices = c.index_format == DXGI_FORMAT_R16_UINT ? static_cast<const void*>(short_indices.data())
                                                                 : static_cast<const void*>(long_indices.data());
    Graphics_D3D11_PrepareDrawIfNeeded(0x20);
    ASSERT_EQ(Graphics_D3D11_DrawIndexedUserPrimitive(VERTEX_NOTEX_2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
                                                      vertices.data(), static_cast<int>(vertices.size()), indices, 6,
                                                      c.index_format, 1),
              0);
    FlushPendingDrawing();
    const ReadPicture shown = ReadTexture(GetD3D11ScreenResources().sub_texture);
    ASSERT_EQ(shown.width, 33);
    int wrong = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 33; ++x) {
        const uint32_t expected = x >= 5 && x < 20 && y >= 3 && y < 17 ? 0x40C080u : 0x0A141Eu;
        if (shown.At(x, y) != expected && ++wrong < 5)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << shown.At(x, y) << " not " << expected;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace llvmpipe
}  // namespace d3d11_test
