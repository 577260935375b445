/*
 * Applies image filters and two-graph blends to rectangles of graphs, on the device through the
 * active back end's filter table or on the processor with kernels that work on ARGB base images.
 * The public entry forms lead to RunGraphFilterCore, which clips the rectangle, converts the
 * arguments and then runs the passes in a fixed order: set-up, begin pass, filter step, end of
 * passes, end of filter. A step asks whether shaders are usable; if so it hands its converted
 * values to the device's entry, otherwise it reads the rectangles into images, runs a kernel and
 * writes the result back. The information record carries the clipped rectangle, the current source
 * and destination, and the temporary images between these steps. A process-wide cache of handles
 * outlives the calls and has to be reset when the device is set up again.
 */
#include "media/graphics/graph_filter.h"

#include <cmath>
#include <cstring>

#include "media/core/handle.h"
#include "media/core/memory_arith.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/movie_graph.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/image/image_filter.h"
#include "media/soft/mem_img.h"

namespace ZiDiv {

namespace graph_filter_detail {

// An empty entry is -1, and 0 counts as a possible handle. Static storage starts as zeros, so the
// ready flag is needed to tell an array that was never filled from one that holds handles.
int g_shader_cache[638];
bool g_shader_cache_ready = false;

// Entries of the shader cache that hold the level filter's gamma graph and its gamma.
constexpr int kGammaGraphSlot = 27;
// This entry holds the bit pattern of a float, moved in and out with memcpy, so code that walks
// the cache as handles has to skip it.
constexpr int kGammaValueSlot = 28;

// Filling with 0xFF bytes makes every int -1, the empty mark. Access goes through here so that the
// first use, in whatever order, finds the entries emptied.
int* ShaderCache() {
  if (!g_shader_cache_ready) {
    std::memset(g_shader_cache, 0xFF, sizeof(g_shader_cache));
    g_shader_cache_ready = true;
  }
  return g_shader_cache;
}

// Null stands both for no active back end and for a back end without a filter table; DeviceTable
// treats the two alike.
const GraphFilterBackend* FilterTable() {
  const GraphicsBackend* backend = GetActiveGraphicsBackend();
  return backend != nullptr ? backend->graph_filter : nullptr;
}

// The size of a graph or shadow map; -1 for anything else.
int HandleSize(int handle, int* width, int* height, GraphHandleData** graph) {
  // The graph pointer is cleared first, so after a successful call it is still null when the
  // handle is a shadow map. Callers that get a size must therefore not assume graph data. On -1
  // the width and height are left as they were.
  if (graph != nullptr) *graph = nullptr;
  if (GraphHandleData* g = GetGraphData(handle)) {
    if (graph != nullptr) *graph = g;
    *width = g->width;
    *height = g->height;
    return 0;
  }
  if (const ShadowMapHandleData* s = GetShadowMapData(handle)) {
    *width = s->width;
    *height = s->height;
    return 0;
  }
  return -1;
}

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Saturates instead of wrapping: a destination at 2147483647 with a width of 10 gives a right edge
// of 2147483647, not a negative one.
int ToInt(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// A base-image view of the rectangle of a software image.
void MemImgView(const MEMIMG* image, int x, int y, int width, int height, BASEIMAGE* view) {
  *view = BASEIMAGE{};
  // The view borrows the pixels of the software image, so it must not be released and is valid
  // only as long as that image. The rectangle is not clipped here. Rows step by the pitch of the
  // base image: with a pitch of 1024 and 4-byte pixels, the point (3, 2) lies 2 * 1024 + 3 * 4 =
  // 2060 bytes in.
  view->color_format = *image->base->color_data;
  view->width = width;
  view->height = height;
  view->pitch = image->base->pitch;
  view->pixels = image->pixels + static_cast<ptrdiff_t>(y) * image->base->pitch +
                 static_cast<ptrdiff_t>(x) * MemImgPixelSize(image);
}

// The image drawn unblended, alpha included (draw blend mode 14), at the position of the draw
// target; the blend mode and its parameter are put back after.
int DrawImageUnblended(BASEIMAGE* image, int x, int y) {
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  // The mode is global draw state, so it is read before this change and written back once the draw
  // has returned, whatever the draw's result was.
  SetBlendModeAndParam(14, 255);
  const int result = DrawBaseImageAt(x, y, image);
  SetBlendModeAndParam(mode, param);
  return result;
}

// The draw state a write onto the back screen puts back when drawing went elsewhere.
struct BackScreenWrite {
  // Borrowed from the caller, who still owns and releases the image after the draw.
  BASEIMAGE* image;
  int x, y;
  int target, surface, mip;
  // The area in force and the area as the caller asked for it are kept apart, since clamping to a
  // target can make them differ and both are needed for the way back.
  IntRect area, requested;
};

// Draws onto the back screen as its draw target, then makes the graph (at its face and mip
// level) or the shadow map that drawing went to the draw target again with its draw area; the
// camera is put back by the caller.
int DrawOnBackScreenForAMoment(void* context) {
  const BackScreenWrite& w = *static_cast<const BackScreenWrite*>(context);
  if (SetDrawTargetScreen(kDrawScreenBack) != 0) return -1;
  const int result = DrawImageUnblended(w.image, w.x, w.y);
  // The order of the tests matters: a shadow map needs its own call, a face or mip level other
  // than 0 needs the slot call that can name them, and only a plain target can go through the
  // screen call, which takes no face or mip level.
  if (w.target > 0 && HandleTypeOf(w.target) == HandleType::ShadowMap)
    SetDrawTargetShadowMap(w.target);
  else if (w.surface != 0 || w.mip != 0)
    SetRenderTargetSlot(0, w.target, w.surface, w.mip);
  else
    SetDrawTargetScreen(w.target);
  // The area as it was asked for, which the target clamps to the area it had; should the two
  // differ, the area itself.
  SetDrawAreaRect(w.requested.left, w.requested.top, w.requested.right, w.requested.bottom);
  // Read after the requested area was set, so the comparison sees what the target made of the
  // request. The second call is made only when one of the four edges differs.
  const IntRect now = GetDrawSettings().draw_area;
  if (now.left != w.area.left || now.top != w.area.top || now.right != w.area.right || now.bottom != w.area.bottom)
    SetDrawAreaRect(w.area.left, w.area.top, w.area.right, w.area.bottom);
  return result;
}

// Writes the image onto the back screen unblended, alpha included. On a device (where the
// processor filters when shaders are not usable) the image is drawn at the position: straight
// away while drawing goes to a screen (every screen value draws on the screen's surface), else
// with the back screen made the draw target for the draw alone, so that a graph being drawn into
// is left as it is and the caller's draw target, draw area and camera stay as they were. In
// software it is copied into the screen image.
int DrawImageOnBackScreen(BASEIMAGE* image, int x, int y) {
  if (IsHardwareImageMode() != 0) {
    const DrawSettings& s = GetDrawSettings();
    // A negative draw target is one of the screen values, so no switch of target is needed and the
    // image can be drawn at once.
    if (s.draw_target < 0) return DrawImageUnblended(image, x, y);
    // The target, its face and mip level and both areas are copied now, because switching to the
    // back screen changes the settings they come from.
    BackScreenWrite write{image, x, y, s.draw_target, s.target_surface, s.target_mip, s.draw_area, s.requested_area};
    return RunWithCameraKept(DrawOnBackScreenForAMoment, &write);
  }
  MEMIMG* screen = GetSoftwareScreenImage();
  // This exit comes before the blend mode is touched, so the paths that change the mode all run
  // through the restore at the end.
  if (screen == nullptr || IsMemImgValid(screen) == 0) return -1;
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  SetBlendModeAndParam(14, 255);
  int sx = 0, sy = 0, w = image->width, h = image->height;
  // Cuts off what lies left of or above the screen and moves the start inside the image by the
  // same amount. An image 100 wide at x = -10 is read from column 10, 90 columns wide, and lands
  // at x = 0.
  if (x < 0) { sx = -x; w += x; x = 0; }
  if (y < 0) { sy = -y; h += y; y = 0; }
  if (w > screen->width - x) w = screen->width - x;
  if (h > screen->height - y) h = screen->height - y;
  int result = 0;
  // An image that lies wholly off the screen leaves a width or height of 0 or less; nothing is
  // copied then and the result is still 0.
  if (w > 0 && h > 0)
    result = ConvertBaseImageToMemImg(image, nullptr, screen, sx, sy, w, h, x, y, 0) < 0 ? -1 : 0;
  SetBlendModeAndParam(mode, param);
  return result;
}

}  // namespace graph_filter_detail

using namespace graph_filter_detail;

// An index outside the list reads as 0, so a mode called with too few arguments runs with zeros in
// their place instead of failing. A real argument is converted with saturation, so a value beyond
// the int range ends at its limit.
int GraphFilterArgs::Int(int index) const {
  if (index < 0 || index >= count) return 0;
  return items[index].is_real ? SaturateFloatToInt(items[index].real_value)
                              : items[index].int_value;
}

double GraphFilterArgs::Real(int index) const {
  if (index < 0 || index >= count) return 0.0;
  return items[index].real_value;
}

// Hands out the live array, not a copy: what the caller writes into an entry is what later filters
// and the reset find there.
int* GetGraphFilterShaderCache() { return ShaderCache(); }

int ResetGraphFilterShaderCache() {
  // The shaders and the gamma graph the cache forgets are deleted with it: they belong to the
  // earlier device, and each device set-up (a restore after every loss among them) would
  // otherwise leave another set of them behind. An entry's handle clears the entry itself
  // when deleted; the gamma's value is no handle.
  if (g_shader_cache_ready) {
    for (int i = 0; i < static_cast<int>(sizeof(g_shader_cache) / sizeof(g_shader_cache[0])); ++i) {
      const int handle = g_shader_cache[i];
      // The gamma's bits would pass for a handle: 1.0f is stored as 0x3F800000, which reads as the
      // int 1065353216. Without this test the reset would try to delete that number.
      if (i == kGammaValueSlot || handle < 0) continue;
      // Emptied before the delete, so the entry does not name a handle that is already going away
      // while the deletion runs.
      g_shader_cache[i] = -1;
      DeleteHandle(handle);
    }
  }
  // Also wipes the gamma value the loop passed over, so no gamma of the earlier graph is taken for
  // the content of the next one.
  std::memset(g_shader_cache, 0xFF, sizeof(g_shader_cache));
  g_shader_cache_ready = true;
  return 0;
}

// ---- pixels between graphs and base images ----

namespace graph_filter_detail {

// The rectangle (the whole width x height without one) as 64-bit bounds x1, y1, x2, y2, and a new
// ARGB image of its size, all zero; -1 for an empty rectangle or one too large for an image.
int StartRectImage(const int* rect, int width, int height, BASEIMAGE* image, int64_t bounds[4]) {
  // The edges are widened before they are subtracted. A rectangle from -2147483648 to 2147483647
  // is 4294967295 wide, which would overflow an int but is seen here as larger than INT32_MAX and
  // refused.
  const int64_t x1 = rect != nullptr ? rect[0] : 0, y1 = rect != nullptr ? rect[1] : 0;
  const int64_t x2 = rect != nullptr ? rect[2] : width, y2 = rect != nullptr ? rect[3] : height;
  if (x2 <= x1 || y2 <= y1 || x2 - x1 > INT32_MAX || y2 - y1 > INT32_MAX) return -1;
  if (CreateBaseImageARGB8(static_cast<int>(x2 - x1), static_cast<int>(y2 - y1), image) != 0) return -1;
  // The readers copy only the part of the rectangle that overlaps their source, so the rest has to
  // be zero beforehand; it then reads as transparent black. From here on the caller owns the image
  // and must release it, on its own failures too.
  std::memset(image->pixels, 0, static_cast<size_t>(image->pitch) * image->height);
  bounds[0] = x1;
  bounds[1] = y1;
  bounds[2] = x2;
  bounds[3] = y2;
  return 0;
}

// A rectangle of a graph on the device read back tile by tile: each draw tile that meets the
// rectangle (half-open on both axes) has its part locked in the texture piece it shows and
// copied to its place in the image. What no tile covers stays zero.
int ReadDeviceGraphRect(GraphHandleData* g, BASEIMAGE* image, const int* rect) {
  if (IsHardwareImageMode() == 0) return -1;
  int64_t b[4];
  if (StartRectImage(rect, g->width, g->height, image, b) != 0) return -1;
  const GraphDrawTile* tiles = GraphTiles(g);
  for (int t = 0; t < g->tile_count; ++t) {
    const GraphDrawTile& tile = tiles[t];
    // Intersects the tile with the rectangle. For a tile at x = 256, 256 wide, and a rectangle
    // from 200 to 300, the part runs from 256 to 300 and is copied to column 56 of the image.
    const int64_t left = tile.dest_x > b[0] ? tile.dest_x : b[0], top = tile.dest_y > b[1] ? tile.dest_y : b[1];
    const int64_t right = Min64(int64_t{tile.dest_x} + tile.width, b[2]);
    const int64_t bottom = Min64(int64_t{tile.dest_y} + tile.height, b[3]);
    if (right <= left || bottom <= top) continue;
    const IntRect part{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                       static_cast<int>(bottom)};
    BASEIMAGE view{};
    // The part is given in the graph's coordinates, not the tile's. A failed lock releases the
    // whole image, so the caller is not left with a partly filled one.
    if (Graphics_Platform_LockGraph(g, &part, &view) != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
    // The status is kept until after the unlock, so that a failed copy does not leave the texture
    // locked.
    const int copied = BltBaseImageAt(static_cast<int>(left - b[0]), static_cast<int>(top - b[1]), &view, image);
    Graphics_Platform_UnlockDrawTarget();
    if (copied != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
  }
  return 0;
}

// A rectangle of the back screen on a device, locked and copied in one piece whatever the draw
// target is; what lies beyond the screen stays zero.
int ReadDeviceBackScreenRect(BASEIMAGE* image, const int* rect) {
  int width = 0, height = 0;
  GetScreenSize(&width, &height, nullptr);
  int64_t b[4];
  if (StartRectImage(rect, width, height, image, b) != 0) return -1;
  const IntRect on{static_cast<int>(b[0] > 0 ? b[0] : 0), static_cast<int>(b[1] > 0 ? b[1] : 0),
                   static_cast<int>(Min64(b[2], width)), static_cast<int>(Min64(b[3], height))};
  // A rectangle wholly off the screen is a success with an image of zeros, and the lock is not
  // attempted with an empty area.
  if (on.right <= on.left || on.bottom <= on.top) return 0;
  BASEIMAGE view{};
  if (Graphics_Platform_LockBackScreen(&on, &view) != 0) {
    ReleaseBaseImage(image);
    return -1;
  }
  const int result = BltBaseImageAt(static_cast<int>(on.left - b[0]), static_cast<int>(on.top - b[1]), &view, image);
  Graphics_Platform_UnlockDrawTarget();
  if (result != 0) ReleaseBaseImage(image);
  return result != 0 ? -1 : 0;
}

}  // namespace graph_filter_detail

// Picks one of three sources: the back screen on a device, a graph on the device, or the memory of
// a software image. On 0 the caller owns the new image. A shadow map has no graph data, so it is
// refused here although the size check of the filter call accepts it.
int ReadGraphRectToBaseImage(int handle, BASEIMAGE* image, const int* rect) {
  const MEMIMG* source = nullptr;
  int width = 0, height = 0;
  if (handle == kDrawScreenBack) {
    if (IsHardwareImageMode()) return ReadDeviceBackScreenRect(image, rect);
    source = GetSoftwareScreenImage();
    if (source == nullptr || IsMemImgValid(source) == 0) return -1;
    width = source->width;
    height = source->height;
  } else {
    GraphHandleData* g = GetGraphData(handle);
    if (g == nullptr || g->image == nullptr) return -1;
    if (g->image->format.on_device != 0) return ReadDeviceGraphRect(g, image, rect);
    source = &g->mem_img;
    if (IsMemImgValid(source) == 0) return -1;
    width = g->width;
    height = g->height;
  }
  int64_t b[4];
  if (graph_filter_detail::StartRectImage(rect, width, height, image, b) != 0) return -1;
  const int64_t x1 = b[0], y1 = b[1], x2 = b[2], y2 = b[3];
  // The part of the rectangle that lies on the image.
  const int64_t left = x1 > 0 ? x1 : 0, top = y1 > 0 ? y1 : 0;
  // The graph's size and the size of its memory image are both upper limits, so the smaller one
  // holds. For a rectangle from -10 to 50 over a graph 40 wide, columns 0 to 39 are copied to
  // columns 10 to 49 of the image, and the ten columns at either end stay zero.
  const int64_t right = Min64(x2, Min64(width, source->width));
  const int64_t bottom = Min64(y2, Min64(height, source->height));
  if (right > left && bottom > top) {
    BASEIMAGE view;
    MemImgView(source, static_cast<int>(left), static_cast<int>(top),
               static_cast<int>(right - left), static_cast<int>(bottom - top), &view);
    if (BltBaseImageAt(static_cast<int>(left - x1), static_cast<int>(top - y1), &view, image) != 0) {
      ReleaseBaseImage(image);
      return -1;
    }
  }
  return 0;
}

// Used on the failure paths: frees the images without storing anything, so the destination keeps
// its pixels. It relies on PrepareFilterImages having blanked the three records first, since some
// of them may not have been created yet.
void DropFilterImages(GraphFilterInfo* info) {
  ReleaseBaseImage(&info->source_image);
  ReleaseBaseImage(&info->blend_image);
  ReleaseBaseImage(&info->dest_image);
}

// Reads the source, the blend graph if there is one, and the destination into images. A negative
// width or height means the output has the size of the rectangle read; an explicit rectangle takes
// the place of the one in the record. On 0 the caller has to end with FinishFilterImages or
// DropFilterImages; on -1 there is nothing left to free.
int PrepareFilterImages(GraphFilterInfo* info, int make_blank, int width, int height,
                        const int* rect) {
  int r[4] = {info->x1, info->y1, info->x2, info->y2};
  // A later pass reads what the earlier one wrote, which sits at the destination position.
  if (rect != nullptr) {
    std::memcpy(r, rect, sizeof(r));
  } else if (info->pass > 0) {
    // If the first pass took columns 100 to 150 and wrote them at 20, the second has to read
    // columns 20 to 70; the original position would give it the unfiltered pixels, or nothing of
    // use in another graph.
    r[0] = info->dest_x;
    r[1] = info->dest_y;
    r[2] = info->dest_x + (info->x2 - info->x1);
    r[3] = info->dest_y + (info->y2 - info->y1);
  }
  int out_w = r[2] - r[0], out_h = r[3] - r[1];
  if (width >= 0 && height >= 0) out_w = width, out_h = height;
  info->output_width = out_w;
  info->output_height = out_h;
  // Blanked before the first read, because the record still holds the image fields of the previous
  // pass and a failure below releases all three.
  info->source_image = BASEIMAGE{};
  info->blend_image = BASEIMAGE{};
  info->dest_image = BASEIMAGE{};
  if (ReadGraphRectToBaseImage(info->source, &info->source_image, r) != 0) return -1;
  if (info->blend_form != 0 &&
      ReadGraphRectToBaseImage(info->blend_graph, &info->blend_image, r) != 0) {
    DropFilterImages(info);
    return -1;
  }
  int result;
  if (make_blank) {
    // The new image is not cleared here, so a kernel that asks for a blank destination has to
    // write each pixel that is to be stored.
    result = CreateBaseImageARGB8(out_w, out_h, &info->dest_image);
  } else {
    // Reads what the destination holds now, for a kernel that leaves some pixels alone: those are
    // written back unchanged. The far edges saturate, as the destination position plus the output
    // size could pass the int range.
    const int d[4] = {info->dest_x, info->dest_y, ToInt(int64_t{info->dest_x} + out_w),
                      ToInt(int64_t{info->dest_y} + out_h)};
    result = ReadGraphRectToBaseImage(info->dest, &info->dest_image, d);
  }
  if (result != 0) {
    DropFilterImages(info);
    return -1;
  }
  return 0;
}

// Ends the processor path: the inputs are freed first, then the result is stored and freed. The
// pixel test skips the store when no destination image was made.
int FinishFilterImages(GraphFilterInfo* info) {
  ReleaseBaseImage(&info->source_image);
  ReleaseBaseImage(&info->blend_image);
  if (info->dest_image.pixels != nullptr) {
    // The back screen is a screen value and not a graph, so the result is drawn or copied there by
    // its own path instead of being stored into a graph.
    if (info->dest == kDrawScreenBack) {
      DrawImageOnBackScreen(&info->dest_image, info->dest_x, info->dest_y);
    } else {
      const IntRect whole{0, 0, info->output_width, info->output_height};
      BltBaseImageToGraphRect(&whole, info->dest_x, info->dest_y, info->dest, &info->dest_image,
                              nullptr, 0, 0, 0);
    }
    ReleaseBaseImage(&info->dest_image);
  }
  return 0;
}

// ---- mode steps ----

int ApplyGaussFilter(GraphFilterInfo* info, int pixel_width, float strength) {
  // The weights come back as a pointer that is not freed here; they are fetched before the branch
  // because the device and the processor both need them along with the kernel size.
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(pixel_width, strength, &weights);
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_Gauss(info, size, strength, weights) < 0 ? -1 : 0;
  if (PrepareFilterImages(info, 1, -1, -1, nullptr) != 0) return -1;
  // With a strength this close to zero the image is copied as it is and neither the work image nor
  // the blur is needed.
  if (strength < 1e-7f) {
    BltBaseImageAt(0, 0, &info->source_image, &info->dest_image);
  } else {
    // The blur needs a second image of the output size besides source and destination. If it
    // cannot be made, the images prepared above have to be dropped, or they would leak.
    BASEIMAGE work{};
    if (CreateBaseImageARGB8(info->output_width, info->output_height, &work) != 0) {
      DropFilterImages(info);
      return -1;
    }
    GaussFilterImage(&info->source_image, &work, &info->dest_image, size, weights);
    ReleaseBaseImage(&work);
  }
  return FinishFilterImages(info);
}

// Prepares the images, runs a kernel of source into destination and stores the result.
template <typename F>
int RunProcessorKernel(GraphFilterInfo* info, int make_blank, F kernel) {
  // Wraps the steps every simple kernel shares. A kernel returning anything but 0 drops the
  // images, so nothing is written to the destination; most kernels passed in return 0 at all
  // times, and only the bright clip passes on a result of its own.
  if (PrepareFilterImages(info, make_blank, -1, -1, nullptr) != 0) return -1;
  if (kernel(&info->source_image, &info->dest_image) != 0) {
    DropFilterImages(info);
    return -1;
  }
  return FinishFilterImages(info);
}

int ApplyHsbFilter(GraphFilterInfo* info, int type, float hue, float saturation, float bright,
                   int pma) {
  if (GraphFilterShadersUsable()) {
    float f = hue / 360.0f;
    // Type 0 limits the hue to half a turn either way, other types to one whole turn from 0. After
    // the factor 6 the unit is 60 degrees: a hue of 90 gives 0.25 and then 1.5, while 270 with
    // type 0 is cut from 0.75 to 0.5 and gives 3. The processor kernel takes the values unscaled
    // instead.
    f = type == 0 ? (f < -0.5f ? -0.5f : f > 0.5f ? 0.5f : f) : (f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f);
    float s = saturation / 100.0f;
    s = s < -1.0f ? -1.0f : s > 1.0f ? 1.0f : s;
    return GraphFilter_Platform_Hsb(info, type, f * 6.0f, s, bright / 100.0f, pma) < 0 ? -1 : 0;
  }
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    HsbFilterImage(s, d, type, hue, saturation, bright, pma);
    return 0;
  });
}

int ApplyInvertFilter(GraphFilterInfo* info, int pma) {
  if (GraphFilterShadersUsable()) return GraphFilter_Platform_Invert(info, pma) < 0 ? -1 : 0;
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    InvertFilterImage(s, d, pma);
    return 0;
  });
}

int ApplyLevelFilter(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                     float after_minimum, float after_maximum, int pma) {
  if (GraphFilterShadersUsable()) {
    // Written so that a value that is not a number falls through both tests and becomes 0.
    auto clamp01 = [](float v) { return v > 1.0f ? 1.0f : v > 0.0f ? v : 0.0f; };
    const float min01 = clamp01(minimum / 255.0f), max01 = clamp01(maximum / 255.0f);
    const float amin01 = clamp01(after_minimum / 255.0f), amax01 = clamp01(after_maximum / 255.0f);
    // The negated test also catches a value that is not a number. The lower limit keeps the
    // exponent 1 / gamma finite, at most about 1000.
    if (!(gamma >= 0.001f)) gamma = 0.001f;
    int* cache = ShaderCache();
    // The graph is made on first use and again once the cached handle is no longer valid. It holds
    // one row of 256 pixels, one for each possible byte value.
    if (cache[kGammaGraphSlot] < 0 || IsGraphHandleValid(cache[kGammaGraphSlot]) == 0) {
      GraphCreateSettings settings;
      InitGraphCreateSettingsFixed(&settings, 32, 0, 0);
      cache[kGammaGraphSlot] = MakeGraphFromSettings(&settings, 256, 1, 0, 0, 0);
      if (cache[kGammaGraphSlot] >= 0)
        SetHandleLostFlag(cache[kGammaGraphSlot], &cache[kGammaGraphSlot]);
      // A new graph has no ramp yet. This value is far from any gamma of 0.001 or more, so the
      // comparison below is certain to fill it.
      const float unset = -10000000.0f;
      std::memcpy(&cache[kGammaValueSlot], &unset, sizeof(float));
    }
    float cached;
    std::memcpy(&cached, &cache[kGammaValueSlot], sizeof(float));
    // The ramp is rebuilt only when the gamma moved by more than 0.0001, so repeated calls with
    // one gamma reuse the graph. The negated form also rebuilds it when the cached bits are not a
    // number.
    if (cache[kGammaGraphSlot] >= 0 && !(gamma - cached <= 0.0001f && cached - gamma <= 0.0001f)) {
      BASEIMAGE ramp{};
      if (CreateBaseImageXRGB8(256, 1, &ramp) == 0) {
        const float exponent = 1.0f / gamma;
        uint8_t* p = static_cast<uint8_t*>(ramp.pixels);
        for (int i = 0; i < 256; ++i) {
          // Maps a byte through the power curve: for gamma 2 the exponent is 0.5, and entry 64
          // becomes about 127.75. The result is written to all four bytes of the pixel, so the
          // ramp reads the same in each channel.
          const float v = PowFloat(static_cast<float>(i) / 255.0f, exponent) * 255.0f;
          std::memset(p + i * 4, v > 255.0f ? 255 : SaturateFloatToInt(v), 4);
        }
        const IntRect whole{0, 0, 256, 1};
        BltBaseImageToGraphRect(&whole, 0, 0, cache[kGammaGraphSlot], &ramp, nullptr, 0, 0, 0);
        // Recorded only when the ramp image could be made; otherwise the old value stays and the
        // next call tries again.
        std::memcpy(&cache[kGammaValueSlot], &gamma, sizeof(float));
        ReleaseBaseImage(&ramp);
      }
    }
    // A minimum above its maximum is lowered to it, so 200 and 100 are handed on as 100 and 100,
    // scaled to 0..1.
    return GraphFilter_Platform_Level(info, min01 < max01 ? min01 : max01, max01, gamma,
                                      amin01 < amax01 ? amin01 : amax01, amax01, pma,
                                      cache[kGammaGraphSlot]) < 0
               ? -1
               : 0;
  }
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    LevelFilterImage(s, d, minimum, maximum, gamma, after_minimum, after_maximum, pma);
    return 0;
  });
}

int ApplyMonoFilter(GraphFilterInfo* info, float cb, float cr) {
  if (GraphFilterShadersUsable()) {
    // Brings -100..100 to -0.5..0.5: 100 becomes 0.5, and -150 becomes -0.75 and is cut to -0.5.
    // The processor kernel gets the values before this scaling.
    auto clamp = [](float v) { v /= 200.0f; return v < -0.5f ? -0.5f : v > 0.5f ? 0.5f : v; };
    return GraphFilter_Platform_Mono(info, clamp(cb), clamp(cr)) < 0 ? -1 : 0;
  }
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    MonoFilterImage(s, d, cb, cr);
    return 0;
  });
}

namespace graph_filter_detail {

// Sets a rectangle of a graph to transparent black.
void ClearGraphRect(int graph, int x, int y, int width, int height) {
  // If the temporary image cannot be created the rectangle is left as it is and the caller is not
  // told.
  BASEIMAGE clear{};
  if (CreateBaseImageARGB8(width, height, &clear) != 0) return;
  FillBaseImage(&clear, 0, 0, 0, 0);
  const IntRect whole{0, 0, width, height};
  BltBaseImageToGraphRect(&whole, x, y, graph, &clear, nullptr, 0, 0, 0);
  ReleaseBaseImage(&clear);
}

}  // namespace graph_filter_detail

int ApplyDownScaleFilter(GraphFilterInfo* info, int factor) {
  if (GraphFilterShadersUsable()) return GraphFilter_Platform_DownScale(info, factor) < 0 ? -1 : 0;
  const int w = info->x2 - info->x1, h = info->y2 - info->y1;
  // The divisions drop the remainder: a rectangle 101 wide reduced by 4 gives 25 columns. The
  // source is still read at its full size, as no rectangle is passed.
  if (PrepareFilterImages(info, 1, w / factor, h / factor, nullptr) != 0) return -1;
  DownScaleFilterImage(&info->source_image, &info->dest_image, factor);
  // In place: the reduced image stands alone in the cleared rectangle.
  if (info->source == info->dest && info->pass == 0) ClearGraphRect(info->dest, info->x1, info->y1, w, h);
  return FinishFilterImages(info);
}

int ApplyBrightClipFilter(GraphFilterInfo* info, int comparison, float threshold, int fill,
                          const float fill_color[4], int pma) {
  // Other comparison values are refused before either path is chosen, so the device and the
  // processor reject the same calls.
  if (comparison != 2 && comparison != 5) return -1;
  if (GraphFilterShadersUsable()) {
    float t = threshold / 255.0f;
    t = t > 1.0f ? 1.0f : t > 0.0f ? t : 0.0f;
    return GraphFilter_Platform_BrightClip(info, comparison, t, fill, fill_color, pma) < 0 ? -1 : 0;
  }
  // The destination is read instead of made blank, so pixels the kernel does not write keep what
  // the destination graph held.
  return RunProcessorKernel(info, 0, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    return BrightClipFilterImage(s, d, comparison, threshold, fill, fill_color, pma);
  });
}

int ApplyBrightScaleFilter(GraphFilterInfo* info, int minimum, int maximum, int pma) {
  if (GraphFilterShadersUsable()) {
    // The device takes the range as the processor holds it.
    const int low = minimum < 0 ? 0 : minimum > 254 ? 254 : minimum;
    int high = maximum < 1 ? 1 : maximum > 255 ? 255 : maximum;
    // Keeps the range from having no width: 100 and 100 become 100 and 101. As the low end is at
    // most 254, the high end stays within 255.
    if (low == high) high = low + 1;
    return GraphFilter_Platform_BrightnessScale(info, low, high, pma) < 0 ? -1 : 0;
  }
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    BrightScaleFilterImage(s, d, minimum, maximum, pma);
    return 0;
  });
}

int ApplyTwoColorFilter(GraphFilterInfo* info, float threshold, const float color1[4],
                        const float color2[4], int pma) {
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_TwoColor(info, threshold, color1, color2, pma) < 0 ? -1 : 0;
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    TwoColorFilterImage(s, d, threshold, color1, color2, pma);
    return 0;
  });
}

int ApplyGradientMapFilter(GraphFilterInfo* info, int gradient_graph, int reverse, int pma) {
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_GradientMap(info, gradient_graph, reverse, pma) < 0 ? -1 : 0;
  int gw = 0, gh = 0;
  if (GetGraphDimensions(gradient_graph, &gw, &gh) != 0) return -1;
  BASEIMAGE gradient{};
  // The processor kernel needs the gradient's pixels, so the whole graph is copied first. The copy
  // has to outlive the kernel run and is released after it, whether that run worked or not.
  if (ReadGraphRectToBaseImage(gradient_graph, &gradient, nullptr) != 0) return -1;
  const int result = RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    GradientMapFilterImage(s, d, &gradient, reverse, pma);
    return 0;
  });
  ReleaseBaseImage(&gradient);
  return result;
}

int ApplyReplacementFilter(GraphFilterInfo* info, uint32_t target, uint32_t replacement, int pma) {
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_Replacement(info, target, replacement, pma) < 0 ? -1 : 0;
  return RunProcessorKernel(info, 1, [&](const BASEIMAGE* s, BASEIMAGE* d) {
    ReplacementFilterImage(s, d, target, replacement, pma);
    return 0;
  });
}

int ApplyPremultiplyAlphaFilter(GraphFilterInfo* info) {
  if (GraphFilterShadersUsable()) return GraphFilter_Platform_PremultipliedAlpha(info) < 0 ? -1 : 0;
  return RunProcessorKernel(info, 1, [](const BASEIMAGE* s, BASEIMAGE* d) {
    PremultiplyAlphaImage(s, d);
    return 0;
  });
}

int ApplyInterpolatedAlphaFilter(GraphFilterInfo* info) {
  if (GraphFilterShadersUsable()) return GraphFilter_Platform_InterpolatedAlpha(info) < 0 ? -1 : 0;
  return RunProcessorKernel(info, 1, [](const BASEIMAGE* s, BASEIMAGE* d) {
    InterpolateAlphaImage(s, d);
    return 0;
  });
}

int ApplyYuvToRgbFilter(GraphFilterInfo* info, int chroma_graph) {
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_YuvToRgb(info, chroma_graph) < 0 ? -1 : 0;
  // Without a chroma graph (modes 13 and 15, whose graph is -1) the chroma read below fails: the
  // conversion runs only on the device.
  int full_w = 0, full_h = 0;
  // The kernel is given the size of the whole source graph and not only of the rectangle, while
  // the chroma graph is read whole further down.
  if (HandleSize(info->source, &full_w, &full_h, nullptr) != 0) return -1;
  const bool right_alpha = info->mode == kGraphFilterYuvToRgbChromaRightAlpha;
  if (right_alpha) {
    // This form accepts only the exact left half of the source. For a source of 640 x 480 the
    // rectangle must be 0, 0, 320, 480; the whole 640 columns are then read and the output is 320
    // x 480. A rectangle clipped to a smaller destination is refused as well.
    if (info->x1 != 0 || info->y1 != 0 || info->x2 != full_w / 2 || info->y2 != full_h) return -1;
    const int whole[4] = {0, 0, full_w, full_h};
    if (PrepareFilterImages(info, 1, full_w / 2, full_h, whole) != 0) return -1;
  } else if (PrepareFilterImages(info, 1, -1, -1, nullptr) != 0) {
    return -1;
  }
  BASEIMAGE chroma{};
  // By now the three filter images exist, so a chroma graph that cannot be read has to drop them
  // before returning.
  if (ReadGraphRectToBaseImage(chroma_graph, &chroma, nullptr) != 0) {
    DropFilterImages(info);
    return -1;
  }
  YuvToRgbFilterImage(&info->source_image, &chroma, &info->dest_image, full_w, full_h,
                      right_alpha ? 1 : 0);
  ReleaseBaseImage(&chroma);
  return FinishFilterImages(info);
}

// Bicubic, Lanczos3, SSAO and the float colour scale have no processor kernel. Without usable
// shaders they return 0 and leave the destination untouched, so a caller cannot tell from the
// result that nothing was drawn.
int ApplyBicubicFilter(GraphFilterInfo* info, int width, int height) {
  if (!GraphFilterShadersUsable()) return 0;
  return GraphFilter_Platform_Bicubic(info, width, height) < 0 ? -1 : 0;
}

int ApplyLanczos3Filter(GraphFilterInfo* info, int width, int height) {
  if (!GraphFilterShadersUsable()) return 0;
  return GraphFilter_Platform_Lanczos3(info, width, height) < 0 ? -1 : 0;
}

int ApplySsaoFilter(GraphFilterInfo* info, const GraphFilterParams* params) {
  if (!GraphFilterShadersUsable()) return 0;
  return GraphFilter_Platform_Ssao(info, params) < 0 ? -1 : 0;
}

int ApplyFloatColorScaleFilter(GraphFilterInfo* info, const float reals[8]) {
  if (!GraphFilterShadersUsable()) return 0;
  return GraphFilter_Platform_FloatColorScale(info, reals) < 0 ? -1 : 0;
}

// The mode number itself selects the blend in the kernel, and the ratio in the record already lies
// in 0..1. The last parameter is not used.
int GraphBlendByKind(GraphFilterInfo* info, int /*pma*/) {
  if (GraphFilterShadersUsable()) return GraphFilter_Platform_Blend(info) < 0 ? -1 : 0;
  if (PrepareFilterImages(info, 1, -1, -1, nullptr) != 0) return -1;
  GraphBlendImages(&info->source_image, &info->blend_image, &info->dest_image, info->mode,
                   info->blend_ratio);
  return FinishFilterImages(info);
}

int ChannelMixBlend(GraphFilterInfo* info, int red, int green, int blue, int alpha, int pma) {
  if (GraphFilterShadersUsable())
    return GraphFilter_Platform_ChannelMix(info, red, green, blue, alpha, pma) < 0 ? -1 : 0;
  if (PrepareFilterImages(info, 1, -1, -1, nullptr) != 0) return -1;
  // The order red, green, blue, alpha is what the kernel gets; each entry selects what feeds that
  // output channel.
  const int selectors[4] = {red, green, blue, alpha};
  ChannelMixImages(&info->source_image, &info->blend_image, &info->dest_image, selectors);
  return FinishFilterImages(info);
}

// ---- the dispatcher ----

namespace graph_filter_detail {

// The colour is one packed argument and the alpha a separate one from 0 to 255. A missing alpha
// reads as 0, which makes the colour fully transparent.
void ReadColorArg(const GraphFilterArgs& args, int color_index, int alpha_index, float out[4]) {
  int r = 0, g = 0, b = 0;
  UnpackScreenColor(static_cast<uint32_t>(args.Int(color_index)), &r, &g, &b);
  out[0] = static_cast<float>(r) / 255.0f;
  out[1] = static_cast<float>(g) / 255.0f;
  out[2] = static_cast<float>(b) / 255.0f;
  out[3] = static_cast<float>(args.Int(alpha_index)) / 255.0f;
}

// Packs four arguments given as red, green, blue, alpha with alpha in the top byte: 255, 128, 0,
// 255 becomes 0xFFFF8000. Each is cut to its low 8 bits, so 256 turns into 0 and not 255.
uint32_t PackArgs(const GraphFilterArgs& args, int first) {
  return (static_cast<uint32_t>(args.Int(first + 3) & 0xFF) << 24) |
         (static_cast<uint32_t>(args.Int(first) & 0xFF) << 16) |
         (static_cast<uint32_t>(args.Int(first + 1) & 0xFF) << 8) |
         static_cast<uint32_t>(args.Int(first + 2) & 0xFF);
}

// Turns a byte-style argument into a percentage: 255 gives 100, -255 gives -100 and 128 gives
// about 50.2.
float ScaledArg(const GraphFilterArgs& args, int index) {
  return static_cast<float>(args.Int(index)) * 100.0f / 255.0f;
}

// Converts a filter mode's arguments; -1 for a chroma graph of the wrong size.
int ReadFilterParams(int mode, const GraphFilterArgs& args, int source_w, int source_h,
                     GraphFilterParams* p) {
  // The premultiplied forms sit 18 above their plain ones, so both share a case below.
  // RunFilterStep does the same subtraction, and the two have to stay in step.
  const int base = mode >= kGraphFilterPmaFirst ? mode - 18 : mode;
  if (mode >= kGraphFilterPmaFirst) p->pma = 1;
  switch (base) {
    case kGraphFilterMono:
      p->mono_cb = ScaledArg(args, 0);
      p->mono_cr = ScaledArg(args, 1);
      break;
    case kGraphFilterGauss:
      p->gauss_pixel_width = args.Int(0);
      // Strengths and gammas arrive as whole hundredths: 140 means 1.4 here, and 220 means a gamma
      // of 2.2 in the level case.
      p->gauss_strength = static_cast<float>(args.Int(1)) / 100.0f;
      break;
    // The factor is already in the record, because RunGraphFilterCore needs it for clipping before
    // the arguments are converted.
    case kGraphFilterDownScale:
      break;
    case kGraphFilterBrightClip:
      p->clip_comparison = args.Int(0);
      p->clip_threshold = static_cast<float>(args.Int(1));
      p->clip_fill = args.Int(2);
      // The fill colour is read only when filling is on; otherwise it keeps the zeros the
      // parameters started with.
      if (p->clip_fill != 0) ReadColorArg(args, 3, 4, p->clip_fill_color);
      break;
    case kGraphFilterBrightScale:
      p->scale_minimum = args.Int(0);
      p->scale_maximum = args.Int(1);
      break;
    case kGraphFilterHsb:
      p->hsb_type = args.Int(0);
      p->hsb_hue = static_cast<float>(args.Int(1));
      p->hsb_saturation = ScaledArg(args, 2);
      p->hsb_bright = ScaledArg(args, 3);
      break;
    case kGraphFilterLevel:
      p->level_minimum = static_cast<float>(args.Int(0));
      p->level_maximum = static_cast<float>(args.Int(1));
      p->level_gamma = static_cast<float>(args.Int(2)) / 100.0f;
      p->level_after_minimum = static_cast<float>(args.Int(3));
      p->level_after_maximum = static_cast<float>(args.Int(4));
      break;
    case kGraphFilterTwoColor:
      p->two_threshold = static_cast<float>(args.Int(0));
      ReadColorArg(args, 1, 2, p->two_color1);
      ReadColorArg(args, 3, 4, p->two_color2);
      break;
    case kGraphFilterGradientMap:
      p->gradient_graph = args.Int(0);
      p->gradient_reverse = args.Int(1);
      break;
    case kGraphFilterReplacement:
      p->replace_target = PackArgs(args, 0);
      p->replace_color = PackArgs(args, 4);
      break;
    case kGraphFilterYuvToRgb:
    case kGraphFilterYuvToRgbRightAlpha:
      p->chroma_graph = -1;
      break;
    case kGraphFilterYuvToRgbChroma:
    case kGraphFilterYuvToRgbChromaRightAlpha: {
      p->chroma_graph = args.Int(0);
      int cw = 0, ch = 0;
      if (GetGraphDimensions(p->chroma_graph, &cw, &ch) != 0) return -1;
      // Each axis may have the full, half or quarter size on its own, with remainders dropped: a
      // source of 640 x 480 goes with a chroma graph of 320 x 120, but not with one 200 wide. For
      // a source under 4 pixels the quarter is 0, which is why sizes below 1 are refused
      // separately.
      const bool w_ok = cw == source_w || cw == source_w / 2 || cw == source_w / 4;
      const bool h_ok = ch == source_h || ch == source_h / 2 || ch == source_h / 4;
      if (!w_ok || !h_ok || cw < 1 || ch < 1) return -1;
      break;
    }
    case kGraphFilterBicubic:
    case kGraphFilterLanczos3:
      p->scale_width = args.Int(0);
      p->scale_height = args.Int(1);
      break;
    case kGraphFilterSsao:
      p->ssao_depth_graph = args.Int(0);
      // The arguments are positional: 0 is the depth graph, 1 to 4 the reals, 5 the colour and 6
      // the strength. The one depth graph fills both depth fields.
      for (int i = 0; i < 4; ++i) p->ssao_reals[i] = static_cast<float>(args.Real(1 + i));
      p->ssao_color = args.Int(5);
      p->ssao_strength = static_cast<float>(args.Real(6));
      p->ssao_depth_graph2 = p->ssao_depth_graph;
      break;
    case kGraphFilterFloatColorScale:
      for (int i = 0; i < 8; ++i) p->float_scale[i] = static_cast<float>(args.Real(i));
      break;
    default:
      break;
  }
  return 0;
}

// Chooses the step from the mode. The blend form is tested first because its mode numbers are a
// separate set that overlaps those of the filters.
int RunFilterStep(GraphFilterInfo* info, const GraphFilterParams* p, const GraphFilterArgs& args) {
  if (info->blend_form != 0) {
    // The same two mode numbers are tested where RunGraphFilterCore fills the channel selectors; a
    // change in one place needs the other, or the selectors would arrive as zeros.
    if (info->mode == 1 || info->mode == 18)
      return ChannelMixBlend(info, p->channel_selectors[0], p->channel_selectors[1],
                             p->channel_selectors[2], p->channel_selectors[3], p->pma);
    return GraphBlendByKind(info, p->pma);
  }
  const int mode = info->mode;
  const int base = mode >= kGraphFilterPmaFirst ? mode - 18 : mode;
  switch (base) {
    case kGraphFilterMono: return ApplyMonoFilter(info, p->mono_cb, p->mono_cr);
    case kGraphFilterGauss: return ApplyGaussFilter(info, p->gauss_pixel_width, p->gauss_strength);
    case kGraphFilterDownScale: return ApplyDownScaleFilter(info, info->scale_factor);
    case kGraphFilterBrightClip:
      return ApplyBrightClipFilter(info, p->clip_comparison, p->clip_threshold, p->clip_fill,
                                   p->clip_fill_color, p->pma);
    case kGraphFilterBrightScale:
      return ApplyBrightScaleFilter(info, p->scale_minimum, p->scale_maximum, p->pma);
    case kGraphFilterHsb:
      return ApplyHsbFilter(info, p->hsb_type, p->hsb_hue, p->hsb_saturation, p->hsb_bright,
                            p->pma);
    case kGraphFilterInvert: return ApplyInvertFilter(info, p->pma);
    case kGraphFilterLevel:
      return ApplyLevelFilter(info, p->level_minimum, p->level_maximum, p->level_gamma,
                              p->level_after_minimum, p->level_after_maximum, p->pma);
    case kGraphFilterTwoColor:
      return ApplyTwoColorFilter(info, p->two_threshold, p->two_color1, p->two_color2, p->pma);
    case kGraphFilterGradientMap:
      return ApplyGradientMapFilter(info, p->gradient_graph, p->gradient_reverse, p->pma);
    case kGraphFilterReplacement:
      return ApplyReplacementFilter(info, p->replace_target, p->replace_color, p->pma);
    case kGraphFilterPremultipliedAlpha: return ApplyPremultiplyAlphaFilter(info);
    case kGraphFilterInterpolatedAlpha: return ApplyInterpolatedAlphaFilter(info);
    case kGraphFilterYuvToRgb:
    case kGraphFilterYuvToRgbChroma:
    case kGraphFilterYuvToRgbRightAlpha:
    case kGraphFilterYuvToRgbChromaRightAlpha: return ApplyYuvToRgbFilter(info, p->chroma_graph);
    case kGraphFilterBicubic: return ApplyBicubicFilter(info, p->scale_width, p->scale_height);
    case kGraphFilterLanczos3: return ApplyLanczos3Filter(info, p->scale_width, p->scale_height);
    case kGraphFilterSsao: return ApplySsaoFilter(info, p);
    case kGraphFilterFloatColorScale: return ApplyFloatColorScaleFilter(info, p->float_scale);
    default: (void)args; return 0;
  }
}

}  // namespace graph_filter_detail

// Returns -1 for bad handles, modes or arguments and for a pass that failed, but 0 when clipping
// leaves nothing to filter. It takes the argument list by value, and the rectangle as left, top,
// right, bottom with the far edges excluded.
int RunGraphFilterCore(int blend_form, int source, int blend_graph, int dest, int blend_ratio,
                       int mode, int x1_in, int y1_in, int x2_in, int y2_in, int blend_x_in,
                       int blend_y_in, const int extra[4], int dest_x_in, int dest_y_in,
                       GraphFilterArgs args) {
  int source_w = 0, source_h = 0, dest_w = 0, dest_h = 0;
  GraphHandleData* source_graph = nullptr;
  GraphHandleData* dest_graph = nullptr;
  GraphHandleData* blend_data = nullptr;
  GraphHandleData* target_graph = nullptr;
  if (HandleSize(source, &source_w, &source_h, &source_graph) != 0) return -1;
  // A graph that plays a movie is filtered with the movie's current frame.
  if (source_graph != nullptr) UpdateGraphMovieFrame(source);
  if (dest == kDrawScreenBack) {
    GetScreenSize(&dest_w, &dest_h, nullptr);
  } else if (HandleSize(dest, &dest_w, &dest_h, &dest_graph) != 0) {
    return -1;
  }
  const int target = GetDrawSettings().draw_target;
  // Stays null unless the draw target is a separate render target graph; the back end gets it
  // through the record.
  if (IsGraphRenderTargetSeparate(target) != 0) target_graph = GetGraphData(target);
  // An empty or reversed rectangle from the caller is an error, unlike one that becomes empty
  // through clipping further down, which counts as success.
  if (x2_in <= x1_in || y2_in <= y1_in) return -1;
  if (blend_form == 0) {
    // The unsigned comparison refuses negative modes with the same test as those that are too
    // large.
    if (static_cast<unsigned>(mode) > static_cast<unsigned>(kGraphFilterModeLast)) return -1;
  } else {
    blend_data = GetGraphData(blend_graph);
    if (blend_data == nullptr || static_cast<unsigned>(mode) > 33u) return -1;
    UpdateGraphMovieFrame(blend_graph);
  }
  const int ratio_clamped = blend_ratio < 0 ? 0 : blend_ratio > 255 ? 255 : blend_ratio;
  const float ratio = static_cast<float>(ratio_clamped / 255.0);

  // Clipping, in 64 bits: every coordinate comes from the caller.
  int64_t x1 = x1_in, y1 = y1_in, x2 = x2_in, y2 = y2_in;
  int64_t dx = dest_x_in, dy = dest_y_in, bx = blend_x_in, by = blend_y_in;
  // Cutting the left edge moves the destination and the blend position along. With x1 = -10, a
  // destination of 5 and a blend position of 0, the result is x1 = 0, destination 15, blend 10.
  if (x1 < 0) { dx -= x1; bx -= x1; x1 = 0; }
  if (y1 < 0) { dy -= y1; by -= y1; y1 = 0; }
  // Then a negative destination cuts the source in turn: at -20 the source and blend positions
  // move right by 20 and the destination becomes 0. It has to follow the source cut, which may
  // already have moved the destination back inside. The right edge stays, so the width shrinks.
  if (dx < 0) { bx -= dx; x1 -= dx; dx = 0; }
  if (dy < 0) { by -= dy; y1 -= dy; dy = 0; }
  if (x2 <= x1 || y2 <= y1) return 0;
  x2 = Min64(x2, source_w);
  y2 = Min64(y2, source_h);
  if (x1 >= source_w || y1 >= source_h || x2 <= 0 || y2 <= 0 || dx >= dest_w || dy >= dest_h)
    return 0;
  int64_t w = x2 - x1, h = y2 - y1;
  if (w < 1 || h < 1) return 0;

  GraphFilterParams params{};
  int down_scale = 0, factor = 1;
  if (blend_form == 0 && mode == kGraphFilterDownScale) {
    const int f = args.Int(0);
    // The argument is brought to a factor the filter knows: up to 2 gives 2, 3 and 4 give 4, and
    // anything larger gives 8.
    factor = f < 3 ? 2 : f <= 4 ? 4 : 8;
    down_scale = 1;
    // The limit applies to the reduced size. With factor 4, a width of 400 and 60 columns left in
    // the destination, 100 would not fit, so the source width becomes 60 * 4 = 240.
    if (w / factor > dest_w - dx) w = (dest_w - dx) * factor;
    if (h / factor > dest_h - dy) h = (dest_h - dy) * factor;
  } else {
    w = Min64(w, dest_w - dx);
    h = Min64(h, dest_h - dy);
  }
  if (w < 1 || h < 1) return 0;

  GraphFilterInfo info{};
  info.linear_sampling = 1;
  info.output_write_mode = 0;
  info.blend_form = blend_form != 0 ? 1 : 0;
  info.mode = mode;
  info.source = source;
  info.blend_graph = blend_form != 0 ? blend_graph : -1;
  info.dest = dest;
  // Keeps the destination the caller named, since the plain destination field is changed from pass
  // to pass.
  info.call_dest = dest;
  info.down_scale = down_scale;
  info.blend_ratio = blend_form != 0 ? ratio : 0.0f;
  info.x1 = static_cast<int>(x1);
  info.y1 = static_cast<int>(y1);
  info.x2 = static_cast<int>(x1 + w);
  info.y2 = static_cast<int>(y1 + h);
  info.scale_factor = factor;
  // The blend position is not clipped against any graph, so after the shifts it may lie outside
  // the int range; the other positions are bounded by the graph sizes by now.
  info.blend_x = ToInt(bx);
  info.blend_y = ToInt(by);
  if (extra != nullptr) std::memcpy(info.extra, extra, sizeof(info.extra));
  info.dest_x = static_cast<int>(dx);
  info.dest_y = static_cast<int>(dy);
  info.source_graph = source_graph;
  info.dest_graph = dest_graph;
  info.blend_graph_data = blend_data;
  info.draw_target_graph = target_graph;

  if (blend_form == 0) {
    if (ReadFilterParams(mode, args, source_w, source_h, &params) != 0) return -1;
  } else {
    if (mode == 1 || mode == 18)
      for (int i = 0; i < 4; ++i) params.channel_selectors[i] = args.Int(i);
    if (mode >= 17) params.pma = 1;
  }

  if (GraphFilter_Platform_SetupPasses(&info, &params) < 0) return -1;
  int current = source;
  int output = dest;
  int step_result = 0;
  int result = 0;
  for (int pass = 0; pass < info.pass_count; ++pass) {
    // Source and destination are put back to the call's own before each pass, because the previous
    // round replaced them. The begin step may then redirect the two local handles, which are
    // copied into the record once checked.
    info.pass = pass;
    info.dest = dest;
    info.source = source;
    output = dest;
    if (GraphFilter_Platform_BeginPass(&info, &current, &output) < 0) {
      result = -1;
      break;
    }
    // A redirected output must be the back screen, a graph or a shadow map; anything else ends the
    // call before a step writes to it.
    if (output != kDrawScreenBack && GetGraphData(output) == nullptr &&
        GetShadowMapData(output) == nullptr) {
      result = -1;
      break;
    }
    info.source = current;
    info.dest = output;
    step_result = graph_filter_detail::RunFilterStep(&info, &params, args);
    // A kernel that could not run fails the call; but the YUV forms without a chroma graph,
    // which only the device converts, leave the graph as it is and succeed on the processor.
    const bool device_only = blend_form == 0 &&
                             (mode == kGraphFilterYuvToRgb || mode == kGraphFilterYuvToRgbRightAlpha) &&
                             GraphFilterOnProcessor() != 0;
    if (step_result < 0 && !device_only) {
      result = -1;
      break;
    }
    // A down-scale in place on the device: the pass has drawn the reduced image into a work
    // target, which the end of the filter copies back; until then the filtered rectangle is
    // cleared, so that the reduced image stands alone in it. (The processor kernel clears it
    // itself, between reading the source and storing its result.)
    if (down_scale != 0 && source == dest && pass == 0 && GraphFilterOnProcessor() == 0)
      graph_filter_detail::ClearGraphRect(dest, info.x1, info.y1, static_cast<int>(w), static_cast<int>(h));
    // Chains the passes: the next one reads what this one wrote. A two-pass blur in software thus
    // reads the source first and the destination second.
    current = output;
  }
  // Reached after a break as well, so the device can wind up its state when a pass has failed. The
  // order is fixed: the passes are ended before the filter as a whole.
  GraphFilter_Platform_EndPasses();
  GraphFilter_Platform_EndFilter(&info, output, step_result);
  return result;
}

// Filters the whole graph in place: it is source and destination at once, with both positions at
// 0.
int RunGraphFilter(int graph, int mode, GraphFilterArgs args) {
  int width = 0, height = 0;
  if (GetGraphDimensions(graph, &width, &height) != 0) return -1;
  return RunGraphFilterCore(0, graph, -1, graph, 0, mode, 0, 0, width, height, 0, 0, nullptr, 0, 0,
                            args);
}

// Takes the whole source to the top left corner of the destination; a destination that is smaller
// cuts the result instead of failing the call.
int RunGraphFilterToGraph(int source, int dest, int mode, GraphFilterArgs args) {
  int width = 0, height = 0;
  if (GetGraphDimensions(source, &width, &height) != 0) return -1;
  return RunGraphFilterCore(0, source, -1, dest, 0, mode, 0, 0, width, height, 0, 0, nullptr, 0, 0,
                            args);
}

// Passes the rectangle on unchecked, as RunGraphFilterCore does the validating and clipping.
int RunGraphFilterRectToGraph(int source, int dest, int x1, int y1, int x2, int y2, int dest_x,
                              int dest_y, int mode, GraphFilterArgs args) {
  return RunGraphFilterCore(0, source, -1, dest, 0, mode, x1, y1, x2, y2, 0, 0, nullptr, dest_x,
                            dest_y, args);
}

// ---- the dispatch ----

namespace graph_filter_detail {

// The device table's entry, or null when the back end has none.
template <typename T>
const GraphFilterBackend* DeviceTable(T GraphFilterBackend::*entry) {
  const GraphFilterBackend* table = FilterTable();
  // Checks the one entry about to be called, so a back end may leave out single filters; the
  // caller then sees null just as if there were no table.
  return table != nullptr && table->*entry != nullptr ? table : nullptr;
}

}  // namespace graph_filter_detail

// The processor is the fallback: it is chosen in software mode, when the table or its query is
// absent, and when the device says its shaders are not usable. The answer is asked for afresh at
// each step of a filter, so it must not change between set-up and end.
int GraphFilterOnProcessor() {
  if (GetGraphicsApiType() == kGraphicsApiSoftware) return 1;
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::shaders_usable);
  return t != nullptr && t->shaders_usable() != 0 ? 0 : 1;
}

int GraphFilterShadersUsable() { return GraphFilterOnProcessor() != 0 ? 0 : 1; }

int GraphFilter_Platform_SetupPasses(GraphFilterInfo* info, const GraphFilterParams* params) {
  if (GraphFilterOnProcessor() != 0) {
    const bool gauss = info->blend_form == 0 && info->mode == kGraphFilterGauss;
    // The older device without programmable shaders runs every filter in one pass, on the
    // processor, with a work image; the software renderer blurs in two.
    if (GetGraphicsApiType() == kGraphicsApiDirect3D9) {
      info->pass_count = 1;
      info->work_image = 1;
      return 0;
    }
    // Only the blur takes two passes in software. A work image is asked for by the blur, or when
    // source and destination positions differ on either axis.
    info->pass_count = gauss ? 2 : 1;
    info->work_image = gauss || info->x1 != info->dest_x || info->y1 != info->dest_y ? 1 : 0;
    return 0;
  }
  // With usable shaders the number of passes is the back end's decision, so a missing entry is an
  // error and the call stops before its first pass.
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::setup_passes);
  return t != nullptr ? t->setup_passes(info, params) : -1;
}

// On the processor the source handle is left alone, so it stays what the previous pass wrote, and
// every pass writes straight to the call's destination.
int GraphFilter_Platform_BeginPass(GraphFilterInfo* info, int* source, int* output) {
  if (GraphFilterOnProcessor() != 0) {
    *output = info->dest;
    return 0;
  }
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::begin_pass);
  return t != nullptr ? t->begin_pass(info, source, output) : -1;
}

// The processor path opened nothing on the device, so there is nothing to close.
int GraphFilter_Platform_EndPasses() {
  if (GraphFilterOnProcessor() != 0) return 0;
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::end_passes);
  return t != nullptr ? t->end_passes() : -1;
}

// Receives the last output and the last step's result, so the back end can act on both when it
// finishes the filter.
int GraphFilter_Platform_EndFilter(GraphFilterInfo* info, int last_output, int last_result) {
  if (GraphFilterOnProcessor() != 0) return 0;
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::end_filter);
  return t != nullptr ? t->end_filter(info, last_output, last_result) : -1;
}

// The per-mode twins: the device's entry; in software mode 0 without doing anything (the
// processor kernels do the work there); -1 for a device back end without the entry.
#define OSTEL_FILTER_TWIN(entry, ...)                                    \
  if (GetGraphicsApiType() == kGraphicsApiSoftware) return 0;           \
  const GraphFilterBackend* t = DeviceTable(&GraphFilterBackend::entry); \
  return t != nullptr ? t->entry(__VA_ARGS__) : -1;

// The macro is the whole body, returns included, so a statement added after it would not run. The
// Apply methods call the twins only once shaders are known to be usable, with values already
// limited and scaled for the device.
int GraphFilter_Platform_Blend(GraphFilterInfo* info) { OSTEL_FILTER_TWIN(blend, info) }
int GraphFilter_Platform_ChannelMix(GraphFilterInfo* info, int red, int green, int blue,
                                    int alpha, int pma) {
  OSTEL_FILTER_TWIN(channel_mix, info, red, green, blue, alpha, pma)
}
int GraphFilter_Platform_Mono(GraphFilterInfo* info, float cb, float cr) {
  OSTEL_FILTER_TWIN(mono, info, cb, cr)
}
// The weights are borrowed for the call; the kernel size is the one GetGaussFilterWeights
// returned, not the pixel width the caller asked for.
int GraphFilter_Platform_Gauss(GraphFilterInfo* info, int kernel_size, float strength,
                               const float* weights) {
  OSTEL_FILTER_TWIN(gauss, info, kernel_size, strength, weights)
}
int GraphFilter_Platform_DownScale(GraphFilterInfo* info, int factor) {
  OSTEL_FILTER_TWIN(down_scale, info, factor)
}
// The threshold is expected in 0..1 here, while the processor kernel takes it in the 0..255 scale
// of the argument.
int GraphFilter_Platform_BrightClip(GraphFilterInfo* info, int comparison, float threshold,
                                    int fill, const float* color, int pma) {
  OSTEL_FILTER_TWIN(bright_clip, info, comparison, threshold, fill, color, pma)
}
int GraphFilter_Platform_BrightnessScale(GraphFilterInfo* info, int low, int high, int pma) {
  OSTEL_FILTER_TWIN(brightness_scale, info, low, high, pma)
}
// The hue is in steps of 60 degrees, from -3 to 3 for type 0 and from 0 to 6 otherwise; saturation
// lies in -1..1, and brightness is divided by 100 but not limited.
int GraphFilter_Platform_Hsb(GraphFilterInfo* info, int type, float hue_sixths, float saturation,
                             float bright, int pma) {
  OSTEL_FILTER_TWIN(hsb, info, type, hue_sixths, saturation, bright, pma)
}
int GraphFilter_Platform_Invert(GraphFilterInfo* info, int pma) {
  OSTEL_FILTER_TWIN(invert, info, pma)
}
// The four level bounds are in 0..1 with no minimum above its maximum. The gamma graph is negative
// when it could not be made, so an entry has to be ready for that.
int GraphFilter_Platform_Level(GraphFilterInfo* info, float minimum, float maximum, float gamma,
                               float after_minimum, float after_maximum, int pma,
                               int gamma_graph) {
  OSTEL_FILTER_TWIN(level, info, minimum, maximum, gamma, after_minimum, after_maximum, pma,
                    gamma_graph)
}
int GraphFilter_Platform_TwoColor(GraphFilterInfo* info, float threshold, const float* color1,
                                  const float* color2, int pma) {
  OSTEL_FILTER_TWIN(two_color, info, threshold, color1, color2, pma)
}
int GraphFilter_Platform_GradientMap(GraphFilterInfo* info, int gradient_graph, int reverse,
                                     int pma) {
  OSTEL_FILTER_TWIN(gradient_map, info, gradient_graph, reverse, pma)
}
int GraphFilter_Platform_Replacement(GraphFilterInfo* info, uint32_t target, uint32_t replacement,
                                     int pma) {
  OSTEL_FILTER_TWIN(replacement, info, target, replacement, pma)
}
int GraphFilter_Platform_PremultipliedAlpha(GraphFilterInfo* info) {
  OSTEL_FILTER_TWIN(premultiplied_alpha, info)
}
int GraphFilter_Platform_InterpolatedAlpha(GraphFilterInfo* info) {
  OSTEL_FILTER_TWIN(interpolated_alpha, info)
}
int GraphFilter_Platform_YuvToRgb(GraphFilterInfo* info, int chroma_graph) {
  OSTEL_FILTER_TWIN(yuv_to_rgb, info, chroma_graph)
}
int GraphFilter_Platform_Bicubic(GraphFilterInfo* info, int width, int height) {
  OSTEL_FILTER_TWIN(bicubic, info, width, height)
}
int GraphFilter_Platform_Lanczos3(GraphFilterInfo* info, int width, int height) {
  OSTEL_FILTER_TWIN(lanczos3, info, width, height)
}
int GraphFilter_Platform_Ssao(GraphFilterInfo* info, const GraphFilterParams* params) {
  OSTEL_FILTER_TWIN(ssao, info, params)
}
int GraphFilter_Platform_FloatColorScale(GraphFilterInfo* info, const float* reals) {
  OSTEL_FILTER_TWIN(float_color_scale, info, reals)
}

#undef OSTEL_FILTER_TWIN

}  // namespace ZiDiv
