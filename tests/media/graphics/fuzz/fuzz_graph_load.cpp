// Feeds arbitrary bytes to the graph loaders: the first bytes choose a division layout, the
// rest is loaded as one graph, then as divided graphs of that layout, then refilled into the
// cells, and last as a mask stamped onto the mask screen; every handle is released before the
// next input.
#include <cstddef>
#include <cstdint>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/mask_screen.h"
#include "media/image/base_image.h"
#include "media/image/image_load.h"

namespace fuzz_graph_load {

constexpr int kLayoutBytes = 6;
// Larger images are checked by their headers only, so that a run stays fast.
constexpr int64_t kMaxPixels = int64_t{1} << 16;

bool SmallEnough(const uint8_t* data, size_t size) {
  ZiDiv::ImageLoadParams params;
  ZiDiv::InitImageLoadParams(&params, 1);
  ZiDiv::BASEIMAGE header{};
  if (ZiDiv::LoadBaseImageWithParams(&params, nullptr, data, size, 1, 0, 0, 0, &header, nullptr,
                                     nullptr) != 0)
    return false;
  const bool small = int64_t{header.width} * header.height <= kMaxPixels;
  ZiDiv::ReleaseBaseImage(&header);
  return small;
}

bool Start() {
  ZiDiv::InitializeBaseImageModule();
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  ZiDiv::SetScreenMode(64, 48, 32, 60);
  return ZiDiv::StartGraphicsSystem() == 0 && ZiDiv::MakeMaskScreen() == 0;
}

}  // namespace fuzz_graph_load

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace f = fuzz_graph_load;
  static const bool started = f::Start();
  if (!started || size < f::kLayoutBytes) return 0;
  const int count = data[0] % 17;
  const int columns = 1 + data[1] % 8;
  const int rows = 1 + data[2] % 8;
  const int cell_width = 1 + data[3] % 64;
  const int cell_height = 1 + data[4] % 64;
  const int reverse = data[5] & 1;
  data += f::kLayoutBytes;
  size -= f::kLayoutBytes;
  if (!f::SmallEnough(data, size)) return 0;
  const int graph = ZiDiv::MakeGraphFromMemoryImage(data, size, nullptr, 0, 0, reverse);
  if (graph >= 0) {
    const int derived = ZiDiv::MakeDerivedGraph(cell_width / 2, cell_height / 2, cell_width,
                                                cell_height, graph);
    ZiDiv::ReleaseGraphHandle(graph);
    if (derived >= 0) ZiDiv::ReleaseGraphHandle(derived);
  }
  int32_t cells[16];
  if (ZiDiv::MakeGraphsFromMemoryImage(data, size, count, columns, rows, cell_width, cell_height,
                                       cells, 0, reverse, nullptr, 0) == 0) {
    ZiDiv::ReloadAllGraphsFromSources();
    ZiDiv::GraphLoadParams p;
    ZiDiv::InitGraphLoadParams(&p);
    p.replace = 1;
    p.memory_image = data;
    p.memory_size = size;
    ZiDiv::SetGraphLoadDivision(&p, count, columns, rows, cell_width, cell_height, cells);
    p.reverse = reverse ^ 1;
    ZiDiv::LoadDivGraphFromParams(&p);
  }
  ZiDiv::ReleaseAllGraphHandles();
  const int mask = ZiDiv::LoadMaskFromMemory(data, static_cast<int>(size));
  if (mask >= 0) {
    ZiDiv::DrawMaskToMaskScreen(-cell_width, -cell_height, mask, count % 3);
    ZiDiv::ReleaseMaskHandle(mask);
  }
  return 0;
}
