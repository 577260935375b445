// A quad whose corners lie so far out that single precision cannot place them to the pixel,
// cut to a rectangle about the draw area in exact arithmetic before a device draws it.
#pragma once

#include <cstdint>
#include <vector>

#include "media/soft/clip_rect.h"

namespace ZiDiv {

// A corner farther out than this (2^20 pixels) is held by a device's single precision on a
// grid coarser than a sixteenth of a pixel: the quad is cut before the device sees it.
inline constexpr double kFarQuadReach = 1048576.0;

// A point of a cut piece: its place on the screen and its texture position in texels.
struct FarQuadPoint {
  double x, y, u, v;
};

// Whether any of the corners lies past kFarQuadReach; false when one is not finite (the
// device refuses such a quad itself).
bool IsFarQuad(const float corners[8]);

// The two triangles of a w x h picture on the corners top-left, top-right, bottom-left,
// bottom-right (whole pixels, as the software renderer holds them), each cut to `guard`: a
// convex piece each (none for a triangle outside it or of no area). Every point takes the
// texture position the plane through its triangle's own corners gives it there, exactly.
std::vector<std::vector<FarQuadPoint>> CutFarQuad(const int64_t corners[8], int w, int h,
                                                  const IntRect& guard);

// The part of a piece whose texture position lies inside [u0, u1] x [v0, v1].
std::vector<FarQuadPoint> CutToTexels(const std::vector<FarQuadPoint>& piece, double u0, double u1,
                                      double v0, double v1);

}  // namespace ZiDiv
