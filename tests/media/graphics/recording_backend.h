#pragma once
// A device back end for tests, installed in the Direct3D 11 slot: a 256 maximum texture size,
// textures that are plain 32-bit ARGB arrays in memory, and counts of the calls it receives.
// Every entry but the graph filters' is filled; those it does not record are counted together.
// As a device back end does, it hands the device calls that a loader thread makes (flagged
// async) to the main thread, which runs them while it waits for the load; a call whose flag
// does not match the thread it comes from is refused.
#include <cstdint>
#include <vector>

#include "media/soft/clip_rect.h"

#include "media/graphics/graphics_state.h"

namespace graphics_test {

struct RecordedTexture {
  uint32_t* texels;  // texture_width x texture_height, 0xAARRGGBB
  int width;
  int height;
};

// A filled box drawn on the device, with the state it was drawn in.
struct RecordedBox {
  int x1, y1, x2, y2;
  uint32_t colour;
  int blend_mode, blend_param, draw_target;
};

// A graph drawn at a position on the device: the ints, the floats and the integer flag.
struct RecordedImageDraw {
  int x, y;
  float xf, yf;
  int integer;
};

// The colours of a 2D vertex list drawn on the device, blue, green, red, alpha a vertex.
struct RecordedVertexList {
  std::vector<uint8_t> colours;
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
  // Texture creations, transfers and fills made for a load on a loader thread (flagged async,
  // and so run on the main thread), and user shaders made.
  int loader_calls = 0;
  int user_shaders = 0;
  std::vector<RecordedBox> filled_boxes;
  std::vector<RecordedImageDraw> image_draws;
  std::vector<RecordedVertexList> vertex_lists;
  std::vector<ZiDiv::IntRect> draw_area_rects;  // each clip rectangle handed on, in order
};

inline constexpr int kRecordedMaxTexture = 256;

RecordedCalls& Calls();
const ZiDiv::GraphicsBackend* RecordingBackend();
// The texel at (x, y) of an image, found through its pieces; 0 outside.
uint32_t ReadImageTexel(const ZiDiv::GraphOrigImage* image, int x, int y);

}  // namespace graphics_test
