#pragma once
// The device back ends' upload of an image rectangle into a graph's textures: the rectangle
// clipped to the image and the graph, turned into 32-bit pixels with its alpha settled (an
// alpha image, the colour key, a blend graph's value), and cut into the texture pieces it
// reaches, each with the image's last column and row repeated once beside it.
#include <cstdint>
#include <functional>
#include <vector>

#include "media/image/base_image.h"

namespace ZiDiv {

struct GraphHandleData;
struct GraphOrigImage;
struct IntRect;

struct GraphUpload {
  BASEIMAGE argb{};  // w x h pixels 0xAARRGGBB
  int dx = 0, dy = 0, w = 0, h = 0;  // where in the image the rectangle goes
};

// 1 with the rectangle ready in `out` (release it with ReleaseGraphUpload), 0 when nothing of
// it lies inside, -1 when its pixels cannot be made.
int PrepareGraphUpload(const IntRect* source_rect, int dest_x, int dest_y, const GraphHandleData* graph,
                       const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph, int color_key_option,
                       int image_coordinates, GraphUpload* out);
void ReleaseGraphUpload(GraphUpload* upload);

// A piece's share of the upload: where in its texture it goes and its pixels, packed rows of
// `width` 0xAARRGGBB values (also as a view of 32-bit pixels).
struct GraphUploadPiece {
  int index;
  int x, y, width, height;
  const uint32_t* pixels;
  BASEIMAGE view;
};
// Calls `write` for every piece that `wanted` accepts and the rectangle reaches, in order; the
// first non-zero result ends the walk and is returned.
int ForEachGraphUploadPiece(const GraphUpload& upload, const GraphOrigImage* orig,
                            const std::function<bool(int index)>& wanted,
                            const std::function<int(const GraphUploadPiece& piece)>& write);

}  // namespace ZiDiv
