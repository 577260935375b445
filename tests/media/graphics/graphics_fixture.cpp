#include "tests/media/graphics/graphics_fixture.h"

#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "tests/support/image_fixtures.h"

namespace graphics_test {

Rgba MakePattern(int width, int height, uint32_t seed) {
  return testsupport::MakeRgbaPattern(width, height, seed);
}

std::string EncodePng(const Rgba& pixels) { return testsupport::BuildRgbaPng(pixels); }

uint32_t ReadGraphPixel(int graph, int x, int y) {
  ZiDiv::GraphHandleData* g = ZiDiv::GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return 0;
  if (g->image->format.on_device != 0) return ReadImageTexel(g->image, g->x + x, g->y + y);
  const ZiDiv::MEMIMG& m = g->mem_img;
  const int size = ZiDiv::MemImgPixelSize(&m);
  const uint8_t* p = m.pixels + static_cast<size_t>(y) * m.base->pitch + static_cast<size_t>(x) * size;
  uint32_t value = 0;
  for (int i = 0; i < size && i < 4; ++i) value |= uint32_t{p[i]} << (8 * i);
  int r = 0, gr = 0, b = 0, a = 0;
  ZiDiv::UnpackColorInFormat(m.base->color_data, value, &r, &gr, &b, &a);
  if (m.base->color_data->alpha_width == 0) a = 255;
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(gr) << 8 | uint32_t(b);
}

}  // namespace graphics_test
