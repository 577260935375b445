/*
 * Makes the tests' pictures and reads graph pixels back in one format from software or device
 * images.
 */
#include "tests/media/graphics/graphics_fixture.h"

#include "media/image/color_pack.h"
#include "media/soft/mem_img.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/mem_img_pixels.h"

namespace graphics_test {

Rgba MakePattern(int width, int height, uint32_t seed) {
  return testsupport::MakeRgbaPattern(width, height, seed);
}

std::string EncodePng(const Rgba& pixels) { return testsupport::BuildRgbaPng(pixels); }

uint32_t ReadGraphPixel(int graph, int x, int y) {
  ZiDiv::GraphHandleData* g = ZiDiv::GetGraphData(graph);
  // This 0 looks the same as a fully transparent black pixel.
  if (g == nullptr || g->image == nullptr) return 0;
  // Texels are addressed within the whole image, hence the graph's offset; the MEMIMG view takes x
  // and y unshifted.
  if (g->image->format.on_device != 0) return ReadImageTexel(g->image, g->x + x, g->y + y);
  const ZiDiv::MEMIMG& m = g->mem_img;
  const testsupport::MemImgChannels c = testsupport::ReadMemImgChannels(m, x, y);
  // Without alpha bits a pixel counts as opaque: pure red gives 0xFFFF0000.
  const int a = m.base->color_data->alpha_width == 0 ? 255 : c.alpha;
  return uint32_t(a) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

}  // namespace graphics_test
