// Movie frames into XRGB pictures or plane graphs, and the take-over of the Theora frame due.
#include "media/movie/movie_frame.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "media/core/handle.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/image/base_image.h"
#include "media/movie/theora_decoder.h"

namespace ZiDiv {

namespace movie_frame_detail {

// How long the take-over waits for a frame the decode thread is still making.
inline constexpr std::chrono::milliseconds kFrameWaitLimit{5000};

inline uint8_t ClampFloat(float value) {
  const int v = static_cast<int>(value);  // toward zero
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Inside a background load (`async`), on a loader thread, the graph is made at once and nothing
// waits while the window is inactive: that wait pumps window messages, which only the main
// thread may do.
int MakePlaneGraph(int width, int height, int channels, int32_t* field, int async) {
  if (*field != -1) return 0;
  GraphCreateSettings settings;
  InitGraphCreateSettings(&settings);
  InitGraphCreateSettingsFixed(&settings, 32, 0, 0);
  settings.channel_count = channels;
  settings.channel_bits = 8;
  const int graph = MakeGraphFromSettings(&settings, width, height, 0, 0, 0, 0, async);
  if (graph < 0) return -1;
  *field = graph;
  SetHandleLostFlag(graph, field);
  return 0;
}

void PlaneImage(const uint8_t* plane, int width, int height, int pitch, int channels,
                BASEIMAGE* image) {
  *image = BASEIMAGE{};
  image->color_format.format_code = 0;
  image->color_format.channel_count = static_cast<uint8_t>(channels);
  image->color_format.bits_per_channel = 8;
  image->color_format.bytes_per_pixel = static_cast<uint8_t>(channels);
  image->width = width;
  image->height = height;
  image->pitch = pitch;
  image->pixels = const_cast<uint8_t*>(plane);
}

// The pixels across (or down) one chroma sample covers: the first of 1, 2 and `most` whose
// whole or rounded-up share of the frame is the chroma plane's size; 2 (4:2:0) for a size that
// fits none.
int ChromaBlock(int frame, int chroma, int most) {
  for (int k = 1; k <= most; k *= 2) {
    if (chroma == frame / k || chroma == (frame + k - 1) / k) return k;
  }
  return 2;
}

// A Y plane widened to whole chroma blocks: the rounded-up half sizes of a frame of odd width or
// height, its last column and row repeated. Kept between frames, one for each thread: a movie
// opened on a loader thread transfers its first frame there.
struct PaddedPlane {
  std::vector<uint8_t> bytes;
  const uint8_t* Fill(const uint8_t* plane, int width, int height, int pitch, int padded_width, int padded_height) {
    bytes.resize(static_cast<size_t>(padded_width) * static_cast<size_t>(padded_height));
    for (int row = 0; row < padded_height; ++row) {
      const uint8_t* from = plane + static_cast<ptrdiff_t>(row < height ? row : height - 1) * pitch;
      uint8_t* to = bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(padded_width);
      std::memcpy(to, from, static_cast<size_t>(width));
      for (int x = width; x < padded_width; ++x) to[x] = from[width - 1];
    }
    return bytes.data();
  }
};

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}

}  // namespace movie_frame_detail

namespace yuv_avx2 {
int ConvertRowsYuv420ToXrgb(const uint8_t* y_plane, int y_pitch, const uint8_t* uv_plane, int uv_pitch,
                            int y_width, int y_height, uint8_t* target, int target_pitch);
}  // namespace yuv_avx2

using namespace movie_frame_detail;

void ConvertYuv420ToXrgb(const uint8_t* y_plane, int y_pitch, const uint8_t* uv_plane,
                         int uv_pitch, int y_width, int y_height, int uv_width, int uv_height,
                         uint8_t* target, int target_pitch) {
  if (y_width <= 0 || y_height <= 0 || uv_width <= 0 || uv_height <= 0) return;
  if (y_width == 2 * uv_width && y_height == 2 * uv_height) {
    const BaseImageTables& t = GetBaseImageTables();
    const uint8_t* clamp = t.clamp + 512;
    // Eight pixels at a time where the processor can; the table loop does the rest of each row.
    const int done = HasAvx2() ? yuv_avx2::ConvertRowsYuv420ToXrgb(y_plane, y_pitch, uv_plane, uv_pitch, y_width,
                                                                   y_height, target, target_pitch)
                               : 0;
    for (int by = 0; by < y_height / 2; ++by) {
      const uint8_t* uv = uv_plane + static_cast<ptrdiff_t>(by) * uv_pitch;
      for (int row = 0; row < 2; ++row) {
        const uint8_t* ys = y_plane + static_cast<ptrdiff_t>(2 * by + row) * y_pitch;
        uint8_t* out = target + static_cast<ptrdiff_t>(2 * by + row) * target_pitch;
        for (int bx = done / 2; bx < y_width / 2; ++bx) {
          const int u = uv[2 * bx];
          const int v = uv[2 * bx + 1];
          const int blue = t.u_to_blue[u];
          const int green = t.u_to_green[u] + t.v_to_green[v];
          const int red = t.v_to_red[v];
          for (int k = 0; k < 2; ++k) {
            const int y = t.y_scale[ys[2 * bx + k]];
            uint8_t* p = out + 8 * bx + 4 * k;
            p[0] = clamp[(y + blue) >> 14];
            p[1] = clamp[(y + green) >> 14];
            p[2] = clamp[(y + red) >> 14];
            p[3] = 255;
          }
        }
      }
    }
    return;
  }
  // Any other chroma size: the pixels a chroma sample covers follow from the two sizes (4:2:0
  // with an odd width or height, whose last sample covers one column or row, 4:2:2, 4:4:4 or
  // 4:1:1), and every pixel takes the sample of its block.
  const int block_w = ChromaBlock(y_width, uv_width, 4);
  const int block_h = ChromaBlock(y_height, uv_height, 2);
  for (int row = 0; row < y_height; ++row) {
    const uint8_t* ys = y_plane + static_cast<ptrdiff_t>(row) * y_pitch;
    const int chroma_row = row / block_h < uv_height ? row / block_h : uv_height - 1;
    const uint8_t* uv = uv_plane + static_cast<ptrdiff_t>(chroma_row) * uv_pitch;
    uint8_t* out = target + static_cast<ptrdiff_t>(row) * target_pitch;
    for (int x = 0; x < y_width; ++x) {
      const int pair = x / block_w < uv_width ? x / block_w : uv_width - 1;
      const float y = (static_cast<float>(ys[x]) - 16.0f) * 1.164f;
      const float u = static_cast<float>(uv[2 * pair]) - 128.0f;
      const float v = static_cast<float>(uv[2 * pair + 1]) - 128.0f;
      out[4 * x + 2] = ClampFloat(y + 1.596f * v);
      out[4 * x + 1] = ClampFloat(y - 0.391f * u - 0.813f * v);
      out[4 * x + 0] = ClampFloat(y + 2.018f * u);
      out[4 * x + 3] = 255;
    }
  }
}

int TransferMoviePlanes(const uint8_t* y_plane, int y_width, int y_height, int y_pitch,
                        const uint8_t* uv_plane, int uv_width, int uv_height, int uv_pitch,
                        int32_t* y_graph, int32_t* uv_graph, int async) {
  // A chroma plane of the rounded-up half size of an odd width or height covers a column or row
  // more than the Y plane: the Y graph is made as wide and high as the chroma blocks, so that
  // the YUV filter sees exact halves and each pixel meets the chroma sample of its own block.
  int graph_width = y_width, graph_height = y_height;
  if (y_width % 2 != 0 && uv_width == (y_width + 1) / 2) graph_width = y_width + 1;
  if (y_height % 2 != 0 && uv_height == (y_height + 1) / 2) graph_height = y_height + 1;
  if (MakePlaneGraph(graph_width, graph_height, 1, y_graph, async) != 0) return -1;
  if (MakePlaneGraph(uv_width, uv_height, 2, uv_graph, async) != 0) return -1;
  const uint8_t* y_source = y_plane;
  int y_source_pitch = y_pitch;
  if (graph_width != y_width || graph_height != y_height) {
    thread_local PaddedPlane padded;
    y_source = padded.Fill(y_plane, y_width, y_height, y_pitch, graph_width, graph_height);
    y_source_pitch = graph_width;
  }
  BASEIMAGE image;
  PlaneImage(y_source, graph_width, graph_height, y_source_pitch, 1, &image);
  IntRect rect{0, 0, graph_width, graph_height};
  BltBaseImageToGraphRect(&rect, 0, 0, *y_graph, &image, nullptr, 0, 0, 0, async);
  PlaneImage(uv_plane, uv_width, uv_height, uv_pitch, 2, &image);
  rect = IntRect{0, 0, uv_width, uv_height};
  BltBaseImageToGraphRect(&rect, 0, 0, *uv_graph, &image, nullptr, 0, 0, 0, async);
  return 0;
}

int UpdateTheoraFrameImage(TheoraDecoder* d, int want_image, int want_planes, int want_surface,
                           int async) {
  // A surface lost with its device is made again before it is written.
  if (want_surface != 0 && (d->surface_lost != 0 || d->surface_device != GetMovieSurfaceDevice())) {
    CreateTheoraDecodeSurface(d, async);
  }
  const bool surface = want_surface != 0 && d->surface_done == 0 && d->surface_exists == 1;
  const bool planes = want_planes != 0 && d->planes_done == 0 && d->no_planes != 1;
  const bool image = want_image != 0 && d->image_valid == 0;
  if (!surface && !planes && !image) return 0;
  const auto deadline = std::chrono::steady_clock::now() + kFrameWaitLimit;
  const TheoraStockFrame* frame = nullptr;
  for (;;) {
    EnterTrackedCriticalSection(&d->lock, __FILE__, __LINE__);
    const int32_t state = d->thread_state;
    if (state == kTheoraEnded) {
      LeaveTrackedCriticalSection(&d->lock);
      return 0;
    }
    if (state != kTheoraSeeking && d->seek_request == 0) {
      for (int k = 0; k < d->stock_count && frame == nullptr; ++k) {
        if (d->stock[k].valid != 0 && d->stock[k].packet == d->current_packet) frame = &d->stock[k];
      }
      if (frame == nullptr && d->end_of_data == 1) {
        LeaveTrackedCriticalSection(&d->lock);
        return 0;
      }
    }
    LeaveTrackedCriticalSection(&d->lock);
    if (frame != nullptr) break;
    // A frame the thread cannot deliver is not waited for without bound.
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    ++d->frame_wait_passes;
    SleepMilliseconds(state == kTheoraSeeking ? 1 : 0);
  }
  if (planes && GetSupportedShaderVersion() > 199) {
    TransferMoviePlanes(frame->y_data, frame->y_width, frame->y_height, frame->y_pitch,
                        frame->uv_data, frame->uv_width, frame->uv_height, frame->uv_pitch,
                        &d->y_plane_graph, &d->uv_plane_graph, async);
    d->planes_done = 1;
  }
  // The surface takes the frame as the XRGB picture converted here.
  if ((image || surface) && d->image_valid == 0) {
    const int width = frame->y_width < d->image.width ? frame->y_width : d->image.width;
    const int height = frame->y_height < d->image.height ? frame->y_height : d->image.height;
    ConvertYuv420ToXrgb(frame->y_data, frame->y_pitch, frame->uv_data, frame->uv_pitch, width,
                        height, frame->uv_width, frame->uv_height,
                        static_cast<uint8_t*>(d->image.pixels), d->image.pitch);
    d->image_valid = 1;
  }
  if (surface && WriteTheoraDecodeSurface(d) == 0) d->surface_done = 1;
  return 1;
}

}  // namespace ZiDiv
