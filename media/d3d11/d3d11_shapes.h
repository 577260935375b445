#pragma once
// Untextured shapes on the device. Colours are packed screen colours; each returns -1
// without a device.
#include <cstdint>

namespace ZiDiv {

int Graphics_D3D11_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawTrianglePrimitive(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Radii beyond 32,767 are refused (-1), as the oval's also are, and an oval radius of 0.
int Graphics_D3D11_DrawCircle(int cx, int cy, int r, uint32_t colour, int fill);
int Graphics_D3D11_DrawOval(int cx, int cy, int rx, int ry, uint32_t colour, int fill);
// A quadrangle of float corners in order around it: four lines, or filled as two triangles.
int Graphics_D3D11_DrawQuadShape(const float corners[8], uint32_t colour, int fill);
// Rings: the front end's span table of the draw area drawn as one-pixel rows. A thickness
// below 2 and radii beyond 32,767 are refused (-1).
int Graphics_D3D11_DrawThickCircle(int cx, int cy, int r, uint32_t colour, int thickness);
int Graphics_D3D11_DrawThickOval(int cx, int cy, int rx, int ry, uint32_t colour, int thickness);

}  // namespace ZiDiv
