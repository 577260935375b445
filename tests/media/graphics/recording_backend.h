#pragma once
// A device back end for tests, installed in the Direct3D 11 slot: a 256 maximum texture size,
// textures that are plain 32-bit ARGB arrays in memory, and counts of the calls it receives.
// Every entry but the graph filters' is filled; those it does not record are counted together.
#include <cstdint>

#include "media/graphics/graphics_state.h"

namespace graphics_test {

struct RecordedTexture {
  uint32_t* texels;  // texture_width x texture_height, 0xAARRGGBB
  int width;
  int height;
};

struct RecordedCalls {
  int start = 0;
  int shutdown = 0;
  int created_images = 0;
  int released_images = 0;
  int transfers = 0;
  int apply_draw_color = 0;
  int additive_color = 0;
  int clears = 0;
  int presents = 0;
  int presents_while_busy = 0;  // made while the graphics system held its busy flag
  int fills = 0;
  int sub_back_buffers = 0;
  int draw_areas = 0;
  int render_target_slots = 0;
  int target_reapplies = 0;
  // Calls of the entries the fake fills without recording them on their own.
  int unrecorded = 0;
};

inline constexpr int kRecordedMaxTexture = 256;

RecordedCalls& Calls();
const ZiDiv::GraphicsBackend* RecordingBackend();
// The texel at (x, y) of an image, found through its pieces; 0 outside.
uint32_t ReadImageTexel(const ZiDiv::GraphOrigImage* image, int x, int y);

}  // namespace graphics_test
