/*
 * Writes a rectangle of the draw target or of a graph to an image file. The narrow-name functions
 * convert the name and call their wide forms, which check the rectangle, get a BASEIMAGE view of
 * the pixels and hand it to one writer chosen by type. Device pixels are only viewed between a
 * lock and its unlock, so the file is written or the pixels are copied before the unlock; software
 * graphs are viewed in place. A whole cube or mip-mapped device graph saved as DDS takes a longer
 * path that copies each face level first and writes them together.
 */
#include "media/graphics/graph_save.h"

#include <cstring>
#include <vector>

#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/wide_name.h"
#include "media/image/base_image.h"
#include "media/image/image_readers.h"
#include "media/soft/mem_img.h"

namespace ZiDiv {

namespace graph_save_detail {

// Which room of the whole-graph save the tests make fail: -1 none, 0 the record array, k > 0
// the copy of the k-th face level.
int g_failing_room = -1;

// The quality reaches only the JPEG writer and the level only the PNG writer. The DDS call passes
// one plain image: no cube map, one level.
int WriteByType(const char16_t* name, BASEIMAGE* image, int type, int quality, int level) {
  switch (type) {
    case 0: return SaveBaseImageBmp(name, image);
    case 1: return SaveBaseImageJpeg(name, image, quality);
    case 2: return SaveBaseImagePng(name, image, level);
    case 3: return SaveBaseImageDds(name, image, 0, 1);
    default: return -1;
  }
}

// The right and bottom edges are exclusive and empty or reversed rectangles fail. For 640 by 480,
// (0, 0, 640, 480) passes, while (10, 10, 10, 20) fails because x1 equals x2.
bool Inside(int x1, int y1, int x2, int y2, int width, int height) {
  return x1 >= 0 && x1 < x2 && x2 <= width && y1 >= 0 && y1 < y2 && y2 <= height;
}

// A whole graph on the device as one DDS file: each face (six for a cube map) with each of its
// mip levels, read back one by one and copied; -1 when the back end cannot read faces and
// levels, or any of them fails.
int SaveWholeGraphDds(GraphHandleData* g, const char16_t* name) {
  const GraphOrigImage* image = g->image;
  const int faces = image->format.cube_map != 0 ? 6 : 1;
  const int levels = image->mip_count > 1 ? image->mip_count : 1;
  // A cube map with 3 levels needs 6 * 3 = 18 records; a mip_count of 0 still counts as one level.
  const size_t count = static_cast<size_t>(faces) * static_cast<size_t>(levels);
  auto* copies = g_failing_room == 0
                     ? nullptr
                     : static_cast<BASEIMAGE*>(ZIDIV_ALLOC_ZEROED(sizeof(BASEIMAGE) * count));
  if (copies == nullptr) {
    LogAddUtf16Text(
        u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  size_t made = 0;
  // Frees only the copies counted in made, then the array; every exit after the allocation has to
  // call it.
  const auto release = [&] {
    for (size_t i = 0; i < made; ++i) ReleaseBaseImage(&copies[i]);
    ZIDIV_FREE(copies);
  };
  for (int face = 0; face < faces; ++face)
    for (int level = 0; level < levels; ++level) {
      int w = g->width, h = g->height;
      // Level 0 keeps the graph's own size; the smaller levels get theirs from the shared halving
      // rule.
      if (level > 0) HalveSizeByMipLevel(g->width, g->height, level, &w, &h);
      // The graph's corner within the image shrinks with the level: x = 64 becomes 16 at level 2.
      const IntRect rect{g->x >> level, g->y >> level, (g->x >> level) + w, (g->y >> level) + h};
      BASEIMAGE view{};
      if (Graphics_Platform_LockGraphSurface(g, face, level, &rect, &view) != 0) {
        release();
        return -1;
      }
      BASEIMAGE copy{};
      // Rooms for copies count from 1, so the default -1 never matches. The failed copy is not yet
      // in the array, so release leaves it alone.
      if (static_cast<int>(made) + 1 == g_failing_room ||
          CreateBaseImageInFormat(w, h, &view.color_format, &copy) != 0) {
        Graphics_Platform_UnlockDrawTarget();
        LogAddUtf16Text(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        release();
        return -1;
      }
      // Rows are copied one at a time because the two pitches may differ; 100 pixels of 4 bytes
      // copy 400 bytes whatever the padding.
      const size_t row = static_cast<size_t>(view.color_format.bytes_per_pixel) * static_cast<size_t>(w);
      for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(copy.pixels) + static_cast<size_t>(y) * copy.pitch,
                    static_cast<const uint8_t*>(view.pixels) + static_cast<size_t>(y) * view.pitch, row);
      Graphics_Platform_UnlockDrawTarget();
      // The record is copied with its pixel pointer, so the array now owns the pixels and copy
      // must not be released as well.
      copies[made++] = copy;
    }
  // The writer gets the records face by face, levels inside each face: with 3 levels, face 2 level
  // 1 is record 2 * 3 + 1 = 7.
  const int result = SaveBaseImageDds(name, copies, faces == 6 ? 1 : 0, levels);
  release();
  return result;
}

}  // namespace graph_save_detail

void FailGraphSaveRoomForTest(int room) { graph_save_detail::g_failing_room = room; }

int SaveDrawScreenRectW(int x1, int y1, int x2, int y2, const char16_t* file_name, int type,
                        int jpeg_quality, int /*jpeg_sampling*/, int png_level) {
  const DrawSettings& s = GetDrawSettings();
  if (file_name == nullptr ||
      !graph_save_detail::Inside(x1, y1, x2, y2, s.target_width, s.target_height))
    return -1;
  const IntRect rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&rect, &view) != 0) return -1;
  const int result =
      graph_save_detail::WriteByType(file_name, &view, type, jpeg_quality, png_level);
  // Unlocks whether or not the writer succeeded; the writer's result is kept for the caller.
  UnlockDrawTargetImage();
  return result;
}

int SaveDrawScreenRect(int x1, int y1, int x2, int y2, const char* file_name, int type,
                       int jpeg_quality, int jpeg_sampling, int png_level) {
  const graph_load_detail::WideName name(file_name);
  return SaveDrawScreenRectW(x1, y1, x2, y2, name.get(), type, jpeg_quality, jpeg_sampling,
                             png_level);
}

int SaveScreenRectToJpeg(int x1, int y1, int x2, int y2, const char* file_name, int quality,
                         int sampling) {
  return SaveDrawScreenRect(x1, y1, x2, y2, file_name, 1, quality, sampling, -1);
}

int SaveGraphRectW(int graph, int x1, int y1, int x2, int y2, const char16_t* file_name,
                   int type, int jpeg_quality, int /*jpeg_sampling*/, int png_level) {
  GraphHandleData* g = GetGraphData(graph);
  if (g == nullptr || file_name == nullptr ||
      !graph_save_detail::Inside(x1, y1, x2, y2, g->width, g->height))
    return -1;
  const IntRect rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  // Graphs on a device are read back by the back end; the whole of a cube or mip-mapped one
  // saved as DDS keeps its faces and levels where the back end reads them.
  if (g->image != nullptr && g->image->format.on_device != 0 && type == 3 && x1 == 0 && y1 == 0 &&
      x2 == g->width && y2 == g->height && (g->image->format.cube_map != 0 || g->image->mip_count > 1) &&
      g->image->piece_count == 1 && GetActiveGraphicsBackend() != nullptr &&
      GetActiveGraphicsBackend()->lock_graph_surface != nullptr)
    return graph_save_detail::SaveWholeGraphDds(g, file_name);
  // Other device saves, such as part of a cube map or a graph of several pieces, come here and are
  // written as one flat image.
  if (g->image != nullptr && g->image->format.on_device != 0) {
    if (Graphics_Platform_LockGraph(g, &rect, &view) != 0) return -1;
    const int result = graph_save_detail::WriteByType(file_name, &view, type, jpeg_quality, png_level);
    Graphics_Platform_UnlockDrawTarget();
    return result;
  }
  if (IsMemImgValid(&g->mem_img) == 0) return -1;
  ViewMemImgRect(&g->mem_img, &rect, &view);
  return graph_save_detail::WriteByType(file_name, &view, type, jpeg_quality, png_level);
}

int SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char* file_name, int type,
                  int jpeg_quality, int jpeg_sampling, int png_level) {
  const graph_load_detail::WideName name(file_name);
  return SaveGraphRectW(graph, x1, y1, x2, y2, name.get(), type, jpeg_quality, jpeg_sampling,
                        png_level);
}

int SaveGraphRectToPng(int graph, int x1, int y1, int x2, int y2, const char* file_name,
                       int png_level) {
  // Type 2 makes the quality and sampling values here have no effect; only png_level counts.
  return SaveGraphRect(graph, x1, y1, x2, y2, file_name, 2, 80, 1, png_level);
}

}  // namespace ZiDiv
