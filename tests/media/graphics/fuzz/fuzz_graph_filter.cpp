// Runs graph filters and blends chosen by the input on small software graphs: the entry
// point, the graph sizes, the mode, the rectangle, the destination position and the mode's
// arguments (ints, reals, or handles of the graphs made for the run) all come from the bytes.
//
// Layout: flags (entry point in bits 0-1, back screen as destination in bit 2), source width,
// source height, destination width, destination height, pixel seed; then values for the mode,
// x1, y1, x2, y2, destination x, destination y and the blend ratio; an argument count; the
// arguments. A value is a tag byte and its bytes: 0 int8, 1 int16, 2 int32, 3 one of the
// extremes, 4 a handle of the run. An argument starts with a byte whose low bit asks for a
// real (eight bytes of a double) instead of a value.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/image/base_image.h"

namespace fuzz_graph_filter {

struct Reader {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t Bytes(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t{Byte()} << (8 * i);
    return v;
  }
  int Value(const int handles[4]) {
    switch (Byte() % 5) {
      case 0: return static_cast<int8_t>(Byte());
      case 1: return static_cast<int16_t>(Bytes(2));
      case 2: return static_cast<int32_t>(Bytes(4));
      case 3: {
        static const int kExtremes[6] = {INT_MIN, INT_MAX, 0, -1, 1 << 30, -(1 << 30)};
        return kExtremes[Byte() % 6];
      }
      default: return handles[Byte() % 4];
    }
  }
};

int MakePicture(int width, int height, uint32_t seed) {
  ZiDiv::BASEIMAGE image{};
  if (ZiDiv::CreateBaseImageARGB8(width, height, &image) != 0) return -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width * 4; ++x) {
      seed = seed * 1103515245u + 12345u;
      static_cast<uint8_t*>(image.pixels)[y * image.pitch + x] = static_cast<uint8_t>(seed >> 16);
    }
  const int graph = ZiDiv::MakeGraphFromBaseImage(&image);
  ZiDiv::ReleaseBaseImage(&image);
  return graph;
}

bool Start() {
  ZiDiv::InitializeBaseImageModule();
  ZiDiv::SetCreateGraphSwitchA(0);
  ZiDiv::SetCreateGraphSwitchB(0);
  ZiDiv::SetImageLoadSwitch(0);
  ZiDiv::SetScreenMode(48, 40, 32, 60);
  return ZiDiv::StartGraphicsSystem() == 0;
}

}  // namespace fuzz_graph_filter

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace f = fuzz_graph_filter;
  static const bool started = f::Start();
  if (!started || size < 6) return 0;
  f::Reader in{data, size};
  const int flags = in.Byte();
  const int sw = 1 + in.Byte() % 40, sh = 1 + in.Byte() % 40;
  const int dw = 1 + in.Byte() % 40, dh = 1 + in.Byte() % 40;
  const uint32_t seed = in.Byte();
  const int source = f::MakePicture(sw, sh, seed);
  const int other = f::MakePicture(dw, dh, seed + 1);
  const int blend = f::MakePicture(sw, sh, seed + 2);
  const int small = f::MakePicture(1 + dw / 2, 1 + dh / 4, seed + 3);
  const int handles[4] = {source, other, blend, small};
  const int dest = (flags & 4) != 0 ? ZiDiv::kDrawScreenBack : other;
  const int mode = in.Value(handles);
  int rect[6];
  for (int& v : rect) v = in.Value(handles);
  const int ratio = in.Value(handles);
  ZiDiv::GraphFilterArg args[ZiDiv::GraphFilterArgs::kMax];
  const int count = in.Byte() % (ZiDiv::GraphFilterArgs::kMax + 1);
  for (int i = 0; i < count; ++i) {
    if ((in.Byte() & 1) != 0) {
      const uint64_t bits = uint64_t{in.Bytes(4)} | uint64_t{in.Bytes(4)} << 32;
      double real;
      std::memcpy(&real, &bits, sizeof(real));
      args[i] = ZiDiv::GraphFilterArg(real);
    } else {
      args[i] = ZiDiv::GraphFilterArg(in.Value(handles));
    }
  }
  const ZiDiv::GraphFilterArgs list(args, count);
  switch (flags & 3) {
    case 0: ZiDiv::RunGraphFilter(source, mode, list); break;
    case 1: ZiDiv::RunGraphFilterToGraph(source, dest, mode, list); break;
    case 2:
      ZiDiv::RunGraphFilterRectToGraph(source, dest, rect[0], rect[1], rect[2], rect[3], rect[4],
                                       rect[5], mode, list);
      break;
    default: {
      const int extra[4] = {0, 0, 0, 0};
      ZiDiv::RunGraphFilterCore(1, source, blend, dest, ratio, mode, rect[0], rect[1], rect[2],
                                rect[3], rect[4] / 2, rect[5] / 2, extra, rect[4], rect[5], list);
      break;
    }
  }
  for (int h : handles) ZiDiv::ReleaseGraphHandle(h);
  return 0;
}
