// The older device's decode surfaces for Theora movies: offered while the device runs, written
// with the frame's rows (an odd width, a pitch wider than the rows), copied by a stretch as the
// movie-frame copy does, and taken back when the device ends.
#include <cstring>
#include <vector>

#include "media/graphics/graphics_state.h"
#include "media/movie/theora_decoder.h"
#include "tests/media/d3d9/d3d9_fixture.h"

namespace {

using namespace ZiDiv;
using namespace platform::d3d9;

class MovieSurfaceTest : public d3d9_test::DeviceTest {};

TEST_F(MovieSurfaceTest, TheDeviceOffersSurfacesThatHoldTheFrameWritten) {
  EXPECT_EQ(GetMovieSurfaceDevice(), nullptr);
  OpenWindow(64, 48);
  ASSERT_EQ(Start(64, 48), 0);
  ASSERT_EQ(GetGraphicsApiType(), kGraphicsApiDirect3D9);
  const MovieSurfaceDevice* device = GetMovieSurfaceDevice();
  ASSERT_NE(device, nullptr);
  // The device tells graph creation that it copies decode surfaces, so movie graphs are drawable.
  EXPECT_EQ(GetGraphicsSystemState().movie_surface_copy, 1);
  constexpr int kWidth = 5, kHeight = 3, kPitch = 24;
  std::vector<uint8_t> frame(static_cast<size_t>(kPitch) * kHeight, 0xEE);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t pixel = 0xFF000000u | static_cast<uint32_t>(40 * x + 7) << 16 | static_cast<uint32_t>(60 * y + 3) << 8 |
                             static_cast<uint32_t>(x * y + 11);
      std::memcpy(frame.data() + y * kPitch + x * 4, &pixel, 4);
    }
  }
  void* surface = device->create(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(device->write(surface, frame.data(), kPitch, kWidth, kHeight), 0);
  // The copy the graph side makes: a stretch of the whole frame into a target of the device.
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(D3D9Api_CreateRenderTarget(kWidth, kHeight, D3DFMT_X8R8G8B8, 0, 0, 0, &target, nullptr), S_OK);
  const RECT whole{0, 0, kWidth, kHeight};
  ASSERT_EQ(D3D9Api_StretchRect(static_cast<IDirect3DSurface9*>(surface), &whole, target, &whole, D3DTEXF_NONE), S_OK);
  IDirect3DSurface9* memory = nullptr;
  ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
  ASSERT_EQ(D3D9Api_GetRenderTargetData(target, memory), S_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, D3DLOCK_READONLY), S_OK);
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t want, got;
      std::memcpy(&want, frame.data() + y * kPitch + x * 4, 4);
      std::memcpy(&got, static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4, 4);
      differing += (want & 0xFFFFFF) != (got & 0xFFFFFF);
    }
  }
  D3D9Api_SurfaceUnlockRect(memory);
  EXPECT_EQ(differing, 0);
  memory->Release();
  target->Release();
  device->release(surface);
  // The device's end takes the offer back.
  EndGraphicsSystem();
  EXPECT_EQ(GetMovieSurfaceDevice(), nullptr);
  EXPECT_EQ(GetGraphicsSystemState().movie_surface_copy, 0);
}

}  // namespace
