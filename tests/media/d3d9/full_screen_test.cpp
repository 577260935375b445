// The older device in full screen on a display twice the screen's size: the back buffer takes
// the display mode, the sub back buffer the screen's size, and the present scales the one into
// the other (by whole pixels with point scaling, by a bilinear mix otherwise).
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/media/d3d9/d3d9_fixture.h"

namespace d3d9_test {
namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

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
    display_.primary = 1;
    display_.right = display_.desktop_width = 64;
    display_.bottom = display_.desktop_height = 48;
    display_.color_bits = 32;
    display_.refresh_rate = 60;
    display_.modes = &mode_;
    display_.mode_count = 1;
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
  const std::vector<uint32_t> shown = BackBuffer();
  ASSERT_EQ(shown.size(), 64u * 48u);
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (shown[static_cast<size_t>(y) * 64 + x] != Pattern(x / 2, y / 2) && ++wrong < 5)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << shown[static_cast<size_t>(y) * 64 + x];
  EXPECT_EQ(wrong, 0);
}

TEST_F(FullScreenTest, FilteredScalingMixesNeighboursBilinearly) {
  ASSERT_EQ(Start(32, 24), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  FillScreen();
  ASSERT_EQ(Graphics_D3D9_PresentFrame(), 0);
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

}  // namespace
}  // namespace d3d9_test
