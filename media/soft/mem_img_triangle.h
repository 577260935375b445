#pragma once
// The software renderer's triangle kernel: one triangle of a MEMIMG filled with the texels
// of a source image, mapped affinely from the texel coordinates of its corners, or with one
// colour, in the blend mode, parameter and brightness of the software draw state and clipped
// to MemImgDrawArea (and to the destination).
//
// Coverage: corners stand at pixel centres; rows from the top corner's to the one above the
// bottom corner's are drawn, and in each row every pixel from the left edge's column to the
// right edge's, both included. Coordinates are 14.18 fixed point inside the kernel, so a
// call with a source whose texel coordinates leave -8,192..8,191 or lie 8,192 or more apart,
// or whose source is wider or taller than 8,192, draws nothing. Corners are held in 64 bits:
// any within 2^42 pixels of the origin are drawn. While all three lie within 2^14 pixels of
// it, each edge steps its truncated slope from its upper corner and the texture plane its
// truncated gradients from the leftmost corner; a triangle reaching farther (a picture zoomed
// far up) starts its edges on the draw area's first row, placed there exactly from the
// corners, and gives each pixel the texel of the plane through the corners exactly, so that
// what shows on the screen lies where the corners put it (and not where steps truncated over
// millions of rows would). A nearer triangle zoomed up so far that its stepped plane could move
// the edge between two texels by 1/16 of a pixel in the draw area takes its texels exactly too.
#include <cstdint>

namespace ZiDiv {

struct MEMIMG;
namespace triangle {
struct ShapeCoverage;
}

// A corner: x, y in destination pixels, u, v in source texels.
struct TriangleVertex {
  int32_t x;
  int32_t y;
  int32_t u;
  int32_t v;
};
using MemImgTriangleVertex = TriangleVertex;

// A corner with x and y held in 64 bits: a picture zoomed far up has corners past the 32-bit
// range.
struct WideTriangleVertex {
  int64_t x;
  int64_t y;
  int32_t u;
  int32_t v;
};

// Draws the triangle of the three `corners` onto `dst`. With a source, texels whose u or v
// fall outside it are skipped; `transparent` (taken only when the source uses its colour
// key) skips key texels, or for a source with alpha the fully transparent ones; `pattern`,
// a format-2 image at least as large as the source, weighs each texel. Without a source
// every pixel takes `colour`, a pixel value of the destination's format (16-bit: the low 16
// bits), and `pattern` and `transparent` play no part.
void MemImgDrawTriangle(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners,
                        int transparent, const MEMIMG* pattern, uint32_t colour);
void MemImgDrawTriangle(MEMIMG* dst, const MEMIMG* src, const WideTriangleVertex* corners,
                        int transparent, const MEMIMG* pattern, uint32_t colour);

// Triangles drawn as one shape: the two halves of a quad, the tiles of a turned tiling. Each
// triangle covers its pixels by the rule above, so triangles that share an edge both cover the
// pixels along it; in a shape, a pixel that an earlier triangle drew (took a texel for, or
// filled) is left alone by the later ones, so that every pixel of the shape is blended once
// and the whole of each triangle's coverage is still drawn. One destination, draw area and
// kernel state for the whole shape.
class MemImgTriangleShape {
 public:
  MemImgTriangleShape() = default;
  ~MemImgTriangleShape();
  MemImgTriangleShape(const MemImgTriangleShape&) = delete;
  MemImgTriangleShape& operator=(const MemImgTriangleShape&) = delete;

  // MemImgDrawTriangle, without the pixels this shape has drawn before.
  void Draw(MEMIMG* dst, const MEMIMG* src, const TriangleVertex* corners, int transparent,
            const MEMIMG* pattern, uint32_t colour);
  void Draw(MEMIMG* dst, const MEMIMG* src, const WideTriangleVertex* corners, int transparent,
            const MEMIMG* pattern, uint32_t colour);

 private:
  triangle::ShapeCoverage* coverage_ = nullptr;
};

}  // namespace ZiDiv
