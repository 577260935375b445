#pragma once
// A started graphics system for each test: software by default, or with the recording back
// end in the Direct3D 11 slot. Every global setting is put back between tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_restore.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/screen_mode.h"
#include "media/graphics/soft_image.h"
#include "media/image/base_image.h"
#include "tests/media/graphics/recording_backend.h"
#include "tests/support/image_fixtures.h"

namespace graphics_test {

struct StartOptions {
  bool hardware = false;
  int width = 64;
  int height = 48;
  int bits = 32;
  // The table of a hardware start: the recording back end's unless given.
  const ZiDiv::GraphicsBackend* table = nullptr;
};

inline void ResetGraphicsGlobals() {
  ZiDiv::EndGraphicsSystem();
  ZiDiv::EndSoftImageManager();
  ZiDiv::ResetGraphicsSystemStateForTest();
  ZiDiv::ClearDrawSettingsForTest();
  ZiDiv::ResetGraphCreateSettingsForTest();
  ZiDiv::ResetScreenModeStateForTest();
  ZiDiv::ResetGraphicsRestoreForTest();
  Calls() = RecordedCalls{};
}

// Starts graphics the way the engine does: the three switches turned with 0 first.
inline int StartGraphics(const StartOptions& o) {
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  ZiDiv::SetScreenMode(o.width, o.height, o.bits, 60);
  if (o.hardware)
    ZiDiv::SetGraphicsBackend(ZiDiv::kGraphicsApiDirect3D11, o.table != nullptr ? o.table : RecordingBackend());
  ZiDiv::StartSoftImageManager();
  return ZiDiv::StartGraphicsSystem();
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGraphicsGlobals(); }
  void TearDown() override { ResetGraphicsGlobals(); }
  void Start(StartOptions o = {}) { ASSERT_EQ(StartGraphics(o), 0); }
};

// RGBA pixels, row by row.
using Rgba = testsupport::RgbaPixels;

// A picture where every pixel differs from its neighbours.
Rgba MakePattern(int width, int height, uint32_t seed = 1);
// An 8-bit RGBA PNG of the pixels, written by the test writers.
std::string EncodePng(const Rgba& pixels);
// The graph's pixel at (x, y) as 0xAARRGGBB, read from its MEMIMG view or its textures.
uint32_t ReadGraphPixel(int graph, int x, int y);

}  // namespace graphics_test
