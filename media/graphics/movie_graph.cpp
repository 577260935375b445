// Movies on graphs.
#include "media/graphics/movie_graph.h"

#include <cstring>

#include "media/core/log.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/movie/mf_movie.h"
#include "media/movie/movie.h"
#include "media/movie/movie_frame.h"
#include "media/movie/theora_decoder.h"
#include "media/soft/mem_img.h"

namespace ZiDiv {

namespace movie_graph_detail {

// The graph's movie: 1 with the handle, 0 for a graph without one, -1 for a bad graph.
int GraphMovie(int graph, int32_t* movie) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return -1;
  *movie = g->image->movie;
  return *movie >= 0 ? 1 : 0;
}

// The frame into the graph's software image: rows copied as they stand when the graph's pixels
// have the frame's layout (32-bit, no alpha), converted otherwise. Either way the frame's black
// stays black: a movie frame is taken into its graph as a loaded image is, without keying out
// the transparent colour, as the devices draw it.
void CopyFrameToMemImg(const BASEIMAGE* frame, GraphHandleData* g) {
  MEMIMG* target = &g->image->mem_img;
  if (IsMemImgValid(target) == 0 || frame->pixels == nullptr) return;
  const int width = frame->width < target->width ? frame->width : target->width;
  const int height = frame->height < target->height ? frame->height : target->height;
  const ColorFormat* format = target->base->color_data;
  const bool same_layout = format != nullptr && format->bytes_per_pixel == 4 &&
                           frame->color_format.bytes_per_pixel == 4 && target->base->use_alpha == 0 &&
                           frame->color_format.alpha_width == 0 && format->blue_shift == 0 &&
                           format->green_shift == 8 && format->red_shift == 16 &&
                           frame->color_format.blue_shift == 0 && frame->color_format.red_shift == 16;
  if (!same_layout) {
    ConvertBaseImageToMemImg(frame, nullptr, target, 0, 0, width, height, 0, 0, 0);
    return;
  }
  target->base->use_color_key = 0;
  const int pitch = target->base->pitch;
  for (int row = 0; row < height; ++row) {
    std::memcpy(target->pixels + static_cast<ptrdiff_t>(row) * pitch,
                static_cast<const uint8_t*>(frame->pixels) + static_cast<ptrdiff_t>(row) * frame->pitch,
                static_cast<size_t>(width) * 4);
  }
}

// A frame that carries its alpha in its right half: the left half as the picture and the right
// half as its alpha image, both views of the frame's pixels (same height, half the width, the
// right one starting half a row in).
void SplitRightHalfAlpha(const BASEIMAGE* frame, BASEIMAGE* colour, BASEIMAGE* alpha) {
  *colour = *frame;
  colour->width = frame->width / 2;
  *alpha = *colour;
  alpha->pixels = static_cast<uint8_t*>(frame->pixels) +
                  static_cast<ptrdiff_t>(colour->width) * frame->color_format.bytes_per_pixel;
}

// The device combines the frame's plane graphs with the YUV filter when its filters run on it
// and the movie brings no alpha of its own.
bool DrawsFromPlanes(int movie_alpha) {
  return IsHardwareImageMode() != 0 && GraphFilterShadersUsable() != 0 && movie_alpha == 0;
}

int MovieAlpha(const MovieHandleData* m) {
  return m->settings.video_alpha != 0 && m->image != nullptr && m->image->color_format.alpha_width != 0 ? 1 : 0;
}

}  // namespace movie_graph_detail

using namespace movie_graph_detail;

int SetupMovieGraph(GraphLoadParams* p, int graph, const char16_t* file_name,
                    const void* memory_image, size_t memory_size, int inside_load) {
  int32_t width = 0, height = 0;
  // A file image in memory is named in the log by the name it was read under.
  const char16_t* logged_name = file_name != nullptr ? file_name : p->source_name != nullptr ? p->source_name : u"";
  const int32_t movie = OpenMovieToHandle(graph, &p->movie, file_name, memory_image,
                                          static_cast<int64_t>(memory_size), &width, &height, inside_load);
  if (movie < 0) {
    LogFormatUtf16(u"Image File Load Error : %s \n", logged_name);
    return -1;
  }
  MovieHandleData* m = GetMovieRecord(movie);
  GraphCreateSettings& s = p->settings;
  const int screen_bits = GetGraphicsSystemState().screen_color_bits;
  s.color_bits = screen_bits != 0 ? screen_bits : 16;
  const int movie_alpha = MovieAlpha(m);
  s.alpha_channel = movie_alpha;
  s.channel_count = 0;
  s.channel_bits = 0;
  s.spare_switch = 1;
  s.alpha_test = 0;
  s.cube_map = 0;
  s.managed = 0;
  s.mip_levels = 0;
  s.platform_format = 0;
  s.platform_layout = 1;
  const int right_half = m->settings.right_half_alpha;
  const int image_width = right_half != 0 ? width / 2 : width;
  // The device draws the frame into the graph (a plain drawable image of one level): from the
  // decode surface of a Theora movie on a device that copies those, or with the filter from the
  // frame's planes.
  const bool surface_copy = m->is_theora != 0 && IsHardwareImageMode() != 0 &&
                            GetGraphicsSystemState().movie_surface_copy != 0;
  s.drawable = surface_copy || (right_half == 0 && DrawsFromPlanes(movie_alpha)) ? 1 : 0;
  if (s.drawable != 0) {
    s.drawable_alpha_channel = 0;
    s.drawable_float = 0;
    s.depth_buffer = 0;
    s.drawable_mip_levels = 0;
    s.drawable_channel_count = 0;
    s.depth_bits = 0;
    s.multisample_count = 0;
    s.multisample_quality = 0;
  }
  if (SetupGraphImages(&s, graph, image_width, height, right_half != 0 || movie_alpha, 0, 0, 0, 0,
                       inside_load) != 0) {
    LogFormatUtf16(u"Graph Handle Setup Error : %s", logged_name);
    DeleteHandle(movie);
    return -1;
  }
  GraphHandleData* g = GetGraphData(graph, inside_load);
  g->image->movie = movie;
  SetMovieUpdateCallback(movie, UpdateMovieGraphFrame, graph);
  return 0;
}

int32_t UpdateMovieGraphFrame(MovieHandleData* m, int32_t graph) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || g->image == nullptr) return 0;
  // A Theora frame decoded into a surface of the device is copied on the device.
  if (g->image->format.on_device != 0 && m->is_theora != 0 && m->settings.right_half_alpha == 0 &&
      GetTheoraDecodeSurface(m->theora) != nullptr) {
    const int fresh = UpdateTheoraFrameImage(m->theora, 0, 0, 1, 0);
    if (fresh == 0 && m->image_transferred != 0) return 0;
    Graphics_Platform_CopyMovieFrameToImage(m->header.handle, graph);
    m->image_transferred = 1;
    return 0;
  }
  if (g->image->format.on_device != 0 && DrawsFromPlanes(MovieAlpha(m))) {
    int32_t y_graph = -1, uv_graph = -1;
    if (m->is_theora != 0) {
      const int fresh = UpdateTheoraFrameImage(m->theora, 0, 1, 0, 0);
      if (fresh == 0 && m->image_transferred != 0) return 0;
      y_graph = GetTheoraYPlaneGraph(m->theora);
      uv_graph = GetTheoraUVPlaneGraph(m->theora);
    } else if (m->mf != nullptr) {
      FetchMfMovieFrame(m, 0, 1, 0);
      y_graph = m->y_plane_graph;
      uv_graph = m->uv_plane_graph;
    } else {
      // The graph path has put its planes into the plane graphs before calling.
      y_graph = m->y_plane_graph;
      uv_graph = m->uv_plane_graph;
    }
    if (y_graph >= 0 && uv_graph >= 0) {
      m->image_transferred = 1;
      if (m->settings.right_half_alpha != 0) {
        // The picture is the left half of the frame (the Y graph may cover whole chroma blocks
        // beyond it).
        RunGraphFilterRectToGraph(y_graph, graph, 0, 0, m->width / 2, m->height, 0, 0,
                                  kGraphFilterYuvToRgbChromaRightAlpha, {uv_graph});
      } else {
        RunGraphFilterToGraph(y_graph, graph, kGraphFilterYuvToRgbChroma, {uv_graph});
      }
      return 0;
    }
    // Without plane graphs the picture form below serves.
  }
  if (m->is_theora != 0) {
    // The device path takes the picture form as well: plane graphs are the device back end's.
    const int fresh = UpdateTheoraFrameImage(m->theora, 1, 0, 0, 0);
    if (fresh == 0 && m->image_transferred != 0) return 0;
    m->image_transferred = 1;
  } else if (m->mf != nullptr) {
    FetchMfMovieFrame(m, 1, 0, 0);
  }
  if (m->image == nullptr) return 0;
  BASEIMAGE colour{}, alpha{};
  const bool right_half = m->settings.right_half_alpha != 0;
  if (right_half) SplitRightHalfAlpha(m->image, &colour, &alpha);
  if (g->image->format.on_device == 0) {
    if (right_half) {
      MEMIMG* target = &g->image->mem_img;
      if (IsMemImgValid(target) != 0 && colour.pixels != nullptr)
        ConvertBaseImageToMemImg(&colour, &alpha, target, 0, 0, g->width, g->height, 0, 0, 0);
    } else {
      CopyFrameToMemImg(m->image, g);
    }
    return 0;
  }
  IntRect rect{g->x, g->y, g->x + g->width, g->y + g->height};
  BltBaseImageToGraphRect(&rect, 0, 0, graph, right_half ? &colour : m->image, right_half ? &alpha : nullptr,
                          0, 0, 0);
  return 0;
}

void UpdateGraphMovieFrame(int graph) {
  GraphHandleData* g = GetGraphData(graph);
  if (g != nullptr && g->image != nullptr && g->image->movie >= 0) UpdateMovieFrame(g->image->movie, 0);
}

int GetGraphMovieState(int graph) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  if (r <= 0) return r;
  const int playing = IsMoviePlaying(movie);
  return playing < 0 ? -1 : playing;
}

int GetGraphMovieFrameCount(int graph) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : GetMovieTotalFrames(movie);
}

int64_t GetGraphMovieFrameTime(int graph) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : GetMovieFrameTime(movie);
}

int PlayGraphMovie(int graph, int play_type, int resume_only) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : PlayMovie(movie, play_type, resume_only);
}

int PauseGraphMovie(int graph, int keep_position) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : PauseMovie(movie, keep_position);
}

int SeekGraphMovie(int graph, int ms) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : SeekMovie(movie, ms);
}

int TellGraphMovie(int graph) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : GetMoviePlayTime(movie);
}

int SetGraphMovieVolume(int volume, int graph) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : SetMovieVolume(volume, movie);
}

int SetGraphMovieRate(int graph, double rate) {
  int32_t movie = -1;
  const int r = GraphMovie(graph, &movie);
  return r <= 0 ? r : SetMoviePlayRate(movie, rate);
}

}  // namespace ZiDiv
