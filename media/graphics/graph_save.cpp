#include "media/graphics/graph_save.h"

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

int WriteByType(const char16_t* name, BASEIMAGE* image, int type, int quality, int level) {
  switch (type) {
    case 0: return SaveBaseImageBmp(name, image);
    case 1: return WriteJpegFile(name, nullptr, image, quality);
    case 2: return WritePngFile(name, nullptr, image, level);
    case 3: return SaveBaseImageDds(name, image, 0, 1);
    default: return -1;
  }
}

bool Inside(int x1, int y1, int x2, int y2, int width, int height) {
  return x1 >= 0 && x1 < x2 && x2 <= width && y1 >= 0 && y1 < y2 && y2 <= height;
}

}  // namespace graph_save_detail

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
  // Graphs on a device are read back by the back end.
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
  return SaveGraphRect(graph, x1, y1, x2, y2, file_name, 2, 80, 1, png_level);
}

}  // namespace ZiDiv
