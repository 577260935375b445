#pragma once
// Scenes drawn once by the software renderer and once on the Direct3D 11 device, the graphics
// system restarted between, read back through the draw target lock and compared pixel by
// pixel within a tolerance.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "media/core/memory_arith.h"
#include "media/d3d11/d3d11_backend.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/clip_rect.h"
#include "tests/media/d3d11/d3d11_fixture.h"

namespace d3d11_test {

// The screen every scene draws on.
constexpr int kSceneWidth = 96, kSceneHeight = 64;

struct Picture {
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * kSceneWidth + x]; }
};

// A graph made with `settings` whose pixels are `colour(x, y)` (0xRRGGBB, opaque), written in
// with the transfer's blend-graph and colour-key options; -1 when it cannot be made.
inline int MakeFilledGraph(const ZiDiv::GraphCreateSettings& settings, int width, int height,
                           const std::function<uint32_t(int, int)>& colour, int blend_graph, int color_key_option) {
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::CreateBaseImageXRGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      ZiDiv::SetBaseImagePixel(&image, x, y, static_cast<int>(c >> 16), static_cast<int>((c >> 8) & 0xFF),
                               static_cast<int>(c & 0xFF), 255);
    }
  const int graph = ZiDiv::MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
  const ZiDiv::IntRect whole{0, 0, width, height};
  if (graph >= 0)
    ZiDiv::BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, blend_graph, color_key_option, 0);
  ZiDiv::ReleaseBaseImage(&image);
  return graph;
}

// The scene's screen as drawn, read through the draw target lock (empty when the lock fails).
inline Picture ReadScreen() {
  Picture picture;
  const ZiDiv::IntRect whole{0, 0, kSceneWidth, kSceneHeight};
  ZiDiv::BASEIMAGE view{};
  if (ZiDiv::LockDrawTargetImage(&whole, &view) != 0) return picture;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x)
      picture.pixels.push_back(ZiDiv::GetBaseImagePixelARGB(&view, x, y) & 0xFFFFFF);
  ZiDiv::UnlockDrawTargetImage();
  return picture;
}

// Each channel of `a` within `steps` of the same channel of `b`.
inline bool WithinSteps(uint32_t a, uint32_t b, int steps) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > steps) return false;
  return true;
}

// Fails the test where the device picture parts from the software one: a pixel passes within
// `steps` of the software pixel there or, with `neighbour`, equal to the software pixel at one
// of its eight neighbours. The first few wrong pixels are named.
inline void ExpectPicturesAgree(const Picture& soft, const Picture& device, int steps, bool neighbour) {
  const size_t size = static_cast<size_t>(kSceneWidth) * kSceneHeight;
  if (soft.pixels.size() != size || device.pixels.size() != size) {
    ADD_FAILURE() << "pictures of " << soft.pixels.size() << " and " << device.pixels.size() << " pixels, not "
                  << size;
    return;
  }
  int wrong = 0;
  for (int y = 0; y < kSceneHeight; ++y)
    for (int x = 0; x < kSceneWidth; ++x) {
      bool ok = WithinSteps(device.At(x, y), soft.At(x, y), steps);
      for (int dy = -1; dy <= 1 && !ok && neighbour; ++dy)
        for (int dx = -1; dx <= 1 && !ok; ++dx) {
          const int nx = x + dx, ny = y + dy;
          ok = nx >= 0 && ny >= 0 && nx < kSceneWidth && ny < kSceneHeight &&
               WithinSteps(device.At(x, y), soft.At(nx, ny), steps);
        }
      if (!ok && ++wrong <= 4)
        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": device " << device.At(x, y) << ", software "
                      << soft.At(x, y);
    }
  EXPECT_EQ(wrong, 0);
}

class SceneTest : public DeviceTest {
 protected:
  // Starts graphics on the scene's screen of `bits` colour bits, in software or on the device,
  // and clears the screen to dark grey; `back_screen` draws on the back screen.
  void BeginScene(bool device, bool back_screen = false, int bits = 32) {
    // The fast turns read the sine table that the library's start fills.
    ZiDiv::BuildSineTable();
    if (window_ == 0) OpenWindow(kSceneWidth, kSceneHeight);
    PrepareStart(kSceneWidth, kSceneHeight, bits);
    ZiDiv::SetGraphicsBackend(ZiDiv::kGraphicsApiDirect3D11, device ? ZiDiv::GetDirect3D11Backend() : nullptr);
    ZiDiv::StartSoftImageManager();
    EXPECT_EQ(ZiDiv::StartGraphicsSystem(), 0);
    EXPECT_EQ(ZiDiv::GetGraphicsApiType(), device ? ZiDiv::kGraphicsApiDirect3D11 : ZiDiv::kGraphicsApiSoftware)
        << platform::gl::LastContextError();
    if (back_screen) ZiDiv::SetDrawTargetScreen(ZiDiv::kDrawScreenBack);
    ZiDiv::SetBackgroundColor(40, 40, 40, 0);
    ZiDiv::ClearDrawTarget();
  }
  void EndScene() { ResetGraphicsGlobals(); }
};

}  // namespace d3d11_test
