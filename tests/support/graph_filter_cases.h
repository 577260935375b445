#pragma once
// The graph filters' cases for both device back ends: pictures, plain models of the device
// formulas (the constants, taps and samples the passes draw with), the processor kernels over
// the same pictures, and the tables of modes and blend kinds with their bounds. Each device
// test runs the same tables through the public filter calls on its own graphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/core/handle.h"
#include "media/graphics/camera.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_filter.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_system.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/shape_draw.h"
#include "media/image/base_image.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/image/image_filter.h"
#include "tests/support/float_graph_pictures.h"

namespace filter_cases {

using namespace ZiDiv;

// 0xAARRGGBB pixels of a w x h picture, row by row.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline uint32_t Pattern(int x, int y, bool alpha) {
  const uint32_t r = (x * 37 + y * 11) & 0xFF, g = (x * 5 + y * 29 + 40) & 0xFF, b = ((x * 13) ^ (y * 7)) & 0xFF;
  const uint32_t a = alpha ? 96 + ((x * 3 + y * 5) & 127) : 255;
  return a << 24 | r << 16 | g << 8 | b;
}

inline Picture MakePicture(int width, int height, bool alpha) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(Pattern(x, y, alpha));
  return p;
}

inline BASEIMAGE ToImage(const Picture& p) {
  BASEIMAGE image{};
  CreateBaseImageARGB8(p.width, p.height, &image);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      SetBaseImagePixel(&image, x, y, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, c >> 24);
    }
  return image;
}

inline Picture FromImage(const BASEIMAGE& image) {
  Picture p{image.width, image.height, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) p.pixels.push_back(GetBaseImagePixelARGB(&image, x, y));
  return p;
}

// A graph holding the picture; its textures at most `max_texture` wide (0: the device's limit).
inline int MakeGraph(const Picture& p, int max_texture = 0) {
  GraphCreateSettings settings;
  InitGraphCreateSettingsFixed(&settings, 32, 1, 0);
  settings.max_texture_size = max_texture;
  const int graph = MakeGraphFromSettings(&settings, p.width, p.height, 0, 0, 0);
  BASEIMAGE image = ToImage(p);
  const IntRect whole{0, 0, p.width, p.height};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &image, nullptr, 0, 0, 0);
  ReleaseBaseImage(&image);
  return graph;
}

inline int MakeDrawableGraph(int width, int height) {
  GraphCreateSettings settings;
  InitGraphCreateSettingsForFilter(&settings, 32, 1);
  return MakeGraphFromSettings(&settings, width, height, 0, 0, 0);
}

// A drawable graph filled with one colour.
inline int MakeFilledDrawableGraph(int width, int height, uint32_t colour) {
  const int graph = MakeDrawableGraph(width, height);
  BASEIMAGE fill = ToImage(Picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, colour)});
  const IntRect whole{0, 0, width, height};
  if (graph >= 0) BltBaseImageToGraphRect(&whole, 0, 0, graph, &fill, nullptr, 0, 0, 0);
  ReleaseBaseImage(&fill);
  return graph;
}

inline Picture ReadGraph(int graph) {
  int w = 0, h = 0;
  GetGraphDimensions(graph, &w, &h);
  const IntRect whole{0, 0, w, h};
  BASEIMAGE view{};
  if (Graphics_Platform_LockGraph(GetGraphData(graph), &whole, &view) != 0) return {};
  Picture p = FromImage(view);
  Graphics_Platform_UnlockDrawTarget();
  return p;
}

inline int Channel(uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); }

// Where the device's filter shaders are not usable (`set_shaders(false)`), a source graph made
// of several textures is read piece by piece: each of its draw tiles that meets the rectangle
// gives its part, so that a rectangle across the pieces' edges is filtered whole. The
// destination (one texture, filled with one colour) takes the inverted colours, alpha kept, at
// the destination position, and keeps its colour elsewhere.
inline void RunTiledSourceOnProcessorCases(const std::function<void(bool)>& set_shaders) {
  const uint32_t fill = 0xFF102030u;
  // `cell`: the source is the cell (cell_x, cell_y, width x height) of a picture of
  // picture_width x picture_height, so that its tiles lie at an offset in the pieces.
  const struct {
    const char* name;
    int width, height, max_texture;
    int x1, y1, x2, y2, dest_x, dest_y;
    bool cell;
    int cell_x, cell_y, picture_width, picture_height;
  } cases[] = {
      {"whole 37x23 in pieces of 16", 37, 23, 16, 0, 0, 37, 23, 0, 0, false, 0, 0, 0, 0},
      {"rectangle across the edges of pieces of 8", 21, 19, 8, 5, 3, 19, 17, 2, 1, false, 0, 0, 0, 0},
      {"rectangle inside the last, partial piece", 21, 19, 8, 17, 17, 21, 19, 0, 0, false, 0, 0, 0, 0},
      {"cell 13x11 at 5,3 of a 29x17 picture in pieces of 8", 13, 11, 8, 1, 2, 12, 11, 0, 0, true, 5, 3, 29, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture whole = MakePicture(c.cell ? c.picture_width : c.width, c.cell ? c.picture_height : c.height, true);
    Picture in{c.width, c.height, {}};
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) in.pixels.push_back(whole.At(x + c.cell_x, y + c.cell_y));
    const int picture = MakeGraph(whole, c.max_texture);
    const int from = c.cell ? MakeDerivedGraph(c.cell_x, c.cell_y, c.width, c.height, picture) : picture;
    const int to = MakeFilledDrawableGraph(c.width, c.height, fill);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    ASSERT_GT(GetGraphData(from)->tile_count, 1);
    set_shaders(false);
    ASSERT_EQ(GraphFilterShadersUsable(), 0);
    const int result = RunGraphFilterRectToGraph(from, to, c.x1, c.y1, c.x2, c.y2, c.dest_x, c.dest_y,
                                                 kGraphFilterInvert, {});
    set_shaders(true);
    ASSERT_EQ(result, 0);
    const Picture out = ReadGraph(to);
    ASSERT_EQ(out.pixels.size(), in.pixels.size());
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int sx = x - c.dest_x + c.x1, sy = y - c.dest_y + c.y1;
        const bool inside = sx >= c.x1 && sx < c.x2 && sy >= c.y1 && sy < c.y2;
        const uint32_t p = inside ? in.At(sx, sy) : 0;
        const uint32_t want = inside ? (p & 0xFF000000u) | (~p & 0xFFFFFFu) : fill;
        wrong += out.At(x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
    if (c.cell) DeleteHandle(from);
    DeleteHandle(picture);
    DeleteHandle(to);
  }
}

// The largest channel difference (alpha included) over the rectangle.
inline int MaxDifference(const Picture& a, const Picture& b, int x1 = 0, int y1 = 0, int x2 = -1, int y2 = -1) {
  if (x2 < 0) x2 = a.width;
  if (y2 < 0) y2 = a.height;
  int worst = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x)
      for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(Channel(a.At(x, y), i) - Channel(b.At(x, y), i)));
  return worst;
}

// The back screen as the draw target would read it: locked through the draw target's own lock
// while the back screen is the draw target (which this makes it).
inline Picture ReadBackScreen(int width, int height) {
  if (SetDrawTargetScreen(kDrawScreenBack) != 0) return {};
  const IntRect whole{0, 0, width, height};
  BASEIMAGE view{};
  if (LockDrawTargetImage(&whole, &view) != 0) return {};
  Picture p = FromImage(view);
  UnlockDrawTargetImage();
  return p;
}

// How many pixels of two pictures differ in the bits of `mask`; -1 when their sizes differ (an
// empty read among them).
inline int DifferingPixels(const Picture& a, const Picture& b, uint32_t mask = 0xFFFFFFFFu) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) count += (a.pixels[i] & mask) != (b.pixels[i] & mask);
  return count;
}

// What a caller may rely on of its draw state: the draw target with its face and level, the
// draw area (as set and as asked for), the blend mode and parameter, and the whole camera.
struct CallerDrawState {
  int target = 0, surface = 0, mip = 0;
  IntRect area{}, requested{};
  int blend_mode = 0, blend_param = 0;
  MatrixD world{}, view{}, projection{}, viewport{};
  ProjectionParams projection_params{};
  CameraRecord camera{};
};

inline CallerDrawState TakeCallerDrawState() {
  CallerDrawState d;
  const DrawSettings& s = GetDrawSettings();
  d.target = s.draw_target;
  d.surface = s.target_surface;
  d.mip = s.target_mip;
  d.area = s.draw_area;
  d.requested = s.requested_area;
  GetBlendModeAndParam(&d.blend_mode, &d.blend_param);
  d.world = GetWorldMatrixD();
  d.view = GetViewMatrixD();
  d.projection = GetProjectionMatrixD();
  d.viewport = GetViewportMatrixD();
  d.projection_params = GetProjectionParams();
  d.camera = GetCameraRecord();
  return d;
}

inline void ExpectSameCallerDrawState(const CallerDrawState& before, const CallerDrawState& after) {
  EXPECT_EQ(after.target, before.target);
  EXPECT_EQ(after.surface, before.surface);
  EXPECT_EQ(after.mip, before.mip);
  const auto rect = [](const IntRect& r) { return std::vector<int>{r.left, r.top, r.right, r.bottom}; };
  EXPECT_EQ(rect(after.area), rect(before.area));
  EXPECT_EQ(rect(after.requested), rect(before.requested));
  EXPECT_EQ(after.blend_mode, before.blend_mode);
  EXPECT_EQ(after.blend_param, before.blend_param);
  const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  EXPECT_TRUE(same(after.world, before.world)) << "world matrix";
  EXPECT_TRUE(same(after.view, before.view)) << "view matrix";
  EXPECT_TRUE(same(after.projection, before.projection)) << "projection matrix";
  EXPECT_TRUE(same(after.viewport, before.viewport)) << "viewport matrix";
  EXPECT_EQ(after.projection_params.kind, before.projection_params.kind);
  EXPECT_EQ(after.projection_params.near_z, before.projection_params.near_z);
  EXPECT_EQ(after.projection_params.far_z, before.projection_params.far_z);
  EXPECT_EQ(after.projection_params.fov, before.projection_params.fov);
  const CameraRecord &a = after.camera, &b = before.camera;
  EXPECT_EQ((std::vector<double>{a.eye.x, a.eye.y, a.eye.z, a.target.x, a.target.y, a.target.z, a.up.x, a.up.y,
                                 a.up.z, a.centre_x, a.centre_y}),
            (std::vector<double>{b.eye.x, b.eye.y, b.eye.z, b.target.x, b.target.y, b.target.z, b.up.x, b.up.y,
                                 b.up.z, b.centre_x, b.centre_y}));
}

// The back screen made to hold `picture` (drawn as it is, of the screen's size); 0 when it does
// in the bits of `screen_mask` (the screen's channels: a screen without alpha keeps none).
inline int PaintBackScreen(const Picture& picture, uint32_t screen_mask) {
  const int graph = MakeGraph(picture);
  if (graph < 0 || SetDrawTargetScreen(kDrawScreenBack) != 0) return -1;
  int mode = 0, param = 0;
  GetBlendModeAndParam(&mode, &param);
  SetBlendModeAndParam(0, 255);
  const int drawn = DrawGraphAt(0, 0, graph, 0);
  SetBlendModeAndParam(mode, param);
  DeleteHandle(graph);
  return drawn == 0 && DifferingPixels(ReadBackScreen(picture.width, picture.height), picture, screen_mask) == 0 ? 0
                                                                                                          : -1;
}

// A 19 x 13 graph filled with `fill` made the draw target, with a draw area (asked for past the
// graph's right edge, so that the area kept differs from the one asked for), a blend mode and a
// camera of the caller's own; the graph, or -1.
inline int DrawIntoAGraphOfTheCallersOwn(uint32_t fill) {
  const int graph = MakeFilledDrawableGraph(19, 13, fill);
  if (graph < 0 || SetDrawTargetScreen(graph) != 0 || SetDrawAreaRect(3, 2, 40, 9) != 0 ||
      SetBlendModeAndParam(1, 100) != 0 ||
      SetCameraEyeTargetUpD(VectorD{10, 20, -300}, VectorD{12, 18, 0}, VectorD{0, 1, 0}) != 0 ||
      SetProjectionNearFar(5.0, 5000.0) != 0)
    return -1;
  return graph;
}

// Where the device's filter shaders are not usable (`set_shaders(false)`), the processor path
// writes the back screen (-2) as a filter's destination, and reads it where the kernel keeps
// what the destination held, while a graph is the draw target. The screen, of `screen_width` x
// `screen_height`, holds a picture; a 19 x 13 graph filled with one colour is the draw target,
// with a draw area, a blend mode and a camera of the caller's own. Inversion writes the inverted
// source (alpha kept) where the rectangle maps to; bright clip (pixels darker than the
// threshold, without fill) writes the source's bright pixels and keeps the screen's under its
// dark ones. A rectangle partly off the source or written partly off the screen is cut to them.
// The rest of the screen and the whole graph drawn into keep their pixels, and the caller's
// draw state is as it was. The screen is compared in the bits of `screen_mask` (its channels).
inline void RunBackScreenWhileAGraphIsDrawnIntoCases(int screen_width, int screen_height, uint32_t screen_mask,
                                                     const std::function<void(bool)>& set_shaders) {
  const uint32_t target_fill = 0xFF5A6B7Cu;
  const int sw = screen_width, sh = screen_height;
  const Picture screen = MakePicture(sw, sh, false);
  // The source: a 17 x 11 picture unlike the screen's at every place the cases compare, its
  // pixels on a checkerboard of black (darker than any threshold above 0) and of colours
  // brighter than 200 in every channel.
  Picture source_picture{17, 11, {}};
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 17; ++x) {
      const uint32_t p = Pattern(x * 3 + 1, y * 2 + 5, false);
      source_picture.pixels.push_back((x + y) % 2 == 0 ? 0xFF000000u : p | 0xFFC8C8C8u);
    }
  const auto invert = [](uint32_t p) { return (p & 0xFF000000u) | (~p & 0xFFFFFFu); };
  const struct {
    const char* name;
    int mode;
    int x1, y1, x2, y2, dest_x, dest_y;
  } cases[] = {
      {"invert: the whole source at 5, 3", kGraphFilterInvert, 0, 0, 17, 11, 5, 3},
      {"invert: a 13 x 9 rectangle at 7, 5", kGraphFilterInvert, 2, 1, 15, 10, 7, 5},
      {"invert: a rectangle partly off the source's left and bottom", kGraphFilterInvert, -4, 4, 9, 16, 20, 9},
      {"invert: written partly off the screen's right and bottom", kGraphFilterInvert, 0, 0, 17, 11, sw - 11, sh - 5},
      {"invert: written partly off the screen's left and top", kGraphFilterInvert, 0, 0, 17, 11, -3, -2},
      {"bright clip: the whole source at 5, 3", kGraphFilterBrightClip, 0, 0, 17, 11, 5, 3},
      {"bright clip: a 13 x 9 rectangle at 30, 21", kGraphFilterBrightClip, 2, 1, 15, 10, 30, 21},
      {"bright clip: written partly off the screen's right and bottom", kGraphFilterBrightClip, 0, 0, 17, 11,
       sw - 11, sh - 5},
      {"bright clip: written partly off the screen's left and top", kGraphFilterBrightClip, 0, 0, 17, 11, -3, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(PaintBackScreen(screen, screen_mask), 0) << "the screen holds its picture";
    const int source = MakeGraph(source_picture);
    ASSERT_GE(source, 0);
    const int drawn_into = DrawIntoAGraphOfTheCallersOwn(target_fill);
    ASSERT_GE(drawn_into, 0);
    const CallerDrawState before = TakeCallerDrawState();
    set_shaders(false);
    ASSERT_EQ(GraphFilterShadersUsable(), 0);
    // Bright clip: pixels darker than 128, kept from the destination (no fill).
    const GraphFilterArgs args =
        c.mode == kGraphFilterBrightClip ? GraphFilterArgs{2, 128, 0, 0, 0} : GraphFilterArgs{};
    const int result =
        RunGraphFilterRectToGraph(source, kDrawScreenBack, c.x1, c.y1, c.x2, c.y2, c.dest_x, c.dest_y, c.mode, args);
    set_shaders(true);
    EXPECT_EQ(result, 0);
    ExpectSameCallerDrawState(before, TakeCallerDrawState());
    EXPECT_EQ(DifferingPixels(ReadGraph(drawn_into), Picture{19, 13, std::vector<uint32_t>(19 * 13, target_fill)}), 0)
        << "the graph drawn into is untouched";
    // The model: a screen pixel takes the source pixel the rectangle maps onto it when that
    // pixel lies in both the rectangle and the source.
    const Picture out = ReadBackScreen(sw, sh);
    ASSERT_EQ(out.width, sw);
    ASSERT_EQ(out.height, sh);
    int wrong = 0, written = 0, kept_under_dark = 0;
    for (int y = 0; y < sh; ++y)
      for (int x = 0; x < sw; ++x) {
        const int sx = x - c.dest_x + c.x1, sy = y - c.dest_y + c.y1;
        const bool inside = sx >= std::max(c.x1, 0) && sx < std::min(c.x2, 17) && sy >= std::max(c.y1, 0) &&
                            sy < std::min(c.y2, 11);
        uint32_t want = screen.At(x, y);
        if (inside) {
          const uint32_t p = source_picture.At(sx, sy);
          const bool dark = p == 0xFF000000u;
          want = c.mode == kGraphFilterInvert ? invert(p) : dark ? screen.At(x, y) : p;
          written += want != screen.At(x, y);
          kept_under_dark += c.mode == kGraphFilterBrightClip && dark;
        }
        if ((out.At(x, y) & screen_mask) != (want & screen_mask) && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << out.At(x, y) << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(written, 0) << "the rectangle reaches the screen";
    if (c.mode == kGraphFilterBrightClip) {
      EXPECT_GT(kept_under_dark, 0) << "some of the screen is kept under dark source pixels";
    }
    DeleteHandle(source);
    DeleteHandle(drawn_into);
  }
}

// While a graph is the draw target, a rectangle of the back screen is read whole: its pixels
// on the screen as the screen holds them, those beyond it zero; the caller's draw state is as it
// was and the graph drawn into keeps its pixels. Pixels on the screen are compared in the bits
// of `screen_mask` (its channels).
inline void RunBackScreenReadWhileAGraphIsDrawnIntoCases(int screen_width, int screen_height, uint32_t screen_mask) {
  const uint32_t target_fill = 0xFF5A6B7Cu;
  const int sw = screen_width, sh = screen_height;
  const Picture screen = MakePicture(sw, sh, false);
  ASSERT_EQ(PaintBackScreen(screen, screen_mask), 0) << "the screen holds its picture";
  const int drawn_into = DrawIntoAGraphOfTheCallersOwn(target_fill);
  ASSERT_GE(drawn_into, 0);
  const struct {
    const char* name;
    bool whole;
    int x1, y1, x2, y2;
  } cases[] = {
      {"the whole screen", true, 0, 0, sw, sh},
      {"a 13 x 7 rectangle", false, 5, 3, 18, 10},
      {"a rectangle partly off the left and bottom", false, -4, sh - 6, 9, sh + 3},
      {"a rectangle partly off the right and top", false, sw - 5, -2, sw + 6, 9},
      {"a rectangle off the screen", false, sw + 1, 2, sw + 8, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CallerDrawState before = TakeCallerDrawState();
    const int rect[4] = {c.x1, c.y1, c.x2, c.y2};
    BASEIMAGE image{};
    ASSERT_EQ(ReadGraphRectToBaseImage(kDrawScreenBack, &image, c.whole ? nullptr : rect), 0);
    const Picture read = FromImage(image);
    ReleaseBaseImage(&image);
    ExpectSameCallerDrawState(before, TakeCallerDrawState());
    ASSERT_EQ(read.width, c.x2 - c.x1);
    ASSERT_EQ(read.height, c.y2 - c.y1);
    int wrong = 0;
    for (int y = 0; y < read.height; ++y)
      for (int x = 0; x < read.width; ++x) {
        const int sx = x + c.x1, sy = y + c.y1;
        const bool on = sx >= 0 && sx < sw && sy >= 0 && sy < sh;
        const uint32_t want = on ? screen.At(sx, sy) : 0u;
        const uint32_t mask = on ? screen_mask : 0xFFFFFFFFu;
        if ((read.At(x, y) & mask) != (want & mask) && ++wrong <= 3)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << read.At(x, y) << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(DifferingPixels(ReadGraph(drawn_into), Picture{19, 13, std::vector<uint32_t>(19 * 13, target_fill)}), 0)
      << "the graph drawn into is untouched";
  DeleteHandle(drawn_into);
}

// ---- plain models of the device formulas ----

struct Rgba {
  float r, g, b, a;
};
inline Rgba Unpack(uint32_t c) {
  return {Channel(c, 2) / 255.0f, Channel(c, 1) / 255.0f, Channel(c, 0) / 255.0f, Channel(c, 3) / 255.0f};
}
inline uint32_t Pack(Rgba c) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

inline Picture MapPixels(const Picture& source, const std::function<Rgba(Rgba)>& f) {
  Picture out = source;
  for (uint32_t& c : out.pixels) c = Pack(f(Unpack(c)));
  return out;
}

inline float Luma(Rgba c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

inline Rgba MonoModel(Rgba s, float cb, float cr) {
  const float y = Luma(s);
  return {y + cr * 1.402f, y - cb * 0.34414f - cr * 0.71414f, y + cb * 1.772f, s.a};
}

inline Rgba HsbModel(Rgba s, int type, float hue6, float sat, float bright) {
  float v[3] = {s.r, s.g, s.b};
  for (float& c : v) c = bright <= 0.0f ? c * (1.0f + bright) : c + (1.0f - c) * bright;
  const float mx = std::max({v[0], v[1], v[2]}), mn = std::min({v[0], v[1], v[2]});
  const float sum = mx + mn;
  const float saturation = mx == mn ? 0.0f : (mx - mn) / (sum < 1.0f ? sum : 2.0f - sum);
  float hue = 0.0f;
  if (type == 1) {
    hue = hue6;
  } else {
    if (mx != mn) {
      const float q[3] = {(mx - v[0]) / (mx - mn), (mx - v[1]) / (mx - mn), (mx - v[2]) / (mx - mn)};
      hue = v[0] == mx ? q[2] - q[1] : v[1] == mx ? q[0] - q[2] + 2.0f : q[1] - q[0] + 4.0f;
    }
    hue += hue6;
  }
  const float h = hue - 6.0f * std::floor(hue / 6.0f);
  float x[3] = {std::clamp(std::fabs(h - 3.0f) - 1.0f, 0.0f, 1.0f), std::clamp(2.0f - std::fabs(h - 2.0f), 0.0f, 1.0f),
                std::clamp(2.0f - std::fabs(h - 4.0f), 0.0f, 1.0f)};
  const float factor = sat > 0.0f ? sat * 5.0f : sat;
  const float ms = std::min((1.0f + factor) * saturation, 1.0f);
  for (float& c : x) {
    c += (0.5f - c) * (1.0f - ms);
    c = sum > 1.0f ? c + (1.0f - c) * (sum - 1.0f) : c * sum;
  }
  return {x[0], x[1], x[2], s.a};
}

// A premultiplied-alpha form: the colour divided by alpha before the filter and multiplied after.
inline std::function<Rgba(Rgba)> Premultiplied(std::function<Rgba(Rgba)> f) {
  return [f](Rgba s) {
    const Rgba plain = s.a > 0 ? Rgba{std::min(s.r / s.a, 1.0f), std::min(s.g / s.a, 1.0f), std::min(s.b / s.a, 1.0f), s.a}
                               : Rgba{0, 0, 0, 0};
    const Rgba t = f(plain);
    const Rgba c{std::clamp(t.r, 0.0f, 1.0f), std::clamp(t.g, 0.0f, 1.0f), std::clamp(t.b, 0.0f, 1.0f), t.a};
    return Rgba{c.r * c.a, c.g * c.a, c.b * c.a, c.a};
  };
}

inline Rgba BrightScaleModel(Rgba s, float low, float scale) {
  float v[3] = {s.r, s.g, s.b};
  const float mx = std::max({v[0], v[1], v[2]}), mn = std::min({v[0], v[1], v[2]});
  const float l = (mx + mn) * 0.5f;
  const float sat = mx == mn ? 0.0f : (mx - mn) / (l > 0.5f ? 2.0f - mx - mn : mx + mn);
  const float lp = (l - low) * scale;
  for (float& c : v) {
    float x = mx == mn ? (&c == &v[0] ? 1.0f : 0.0f) : (c - mn) / (mx - mn);
    x += (0.5f - x) * (1.0f - sat);
    c = lp < 0.0f ? 0.0f : lp <= 0.5f ? x * 2.0f * lp : x + (1.0f - x) * (2.0f * std::min(lp, 1.0f) - 1.0f);
  }
  return {v[0], v[1], v[2], s.a};
}

// The gamma curve as the front writes its 256 x 1 graph.
inline float GammaCurve(float v, float gamma) {
  const int i = static_cast<int>(std::floor(v * 255.0f + 0.5f));
  // single-precision pow through the double function, as the front computes it
  const float base = static_cast<float>(i) / 255.0f, exponent = 1.0f / gamma;
  const float g =
      static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent))) * 255.0f;
  return static_cast<float>(g > 255.0f ? 255 : static_cast<int>(g)) / 255.0f;
}

inline Rgba LevelModel(Rgba s, float lo, float hi, float gamma, float out_lo, float out_hi) {
  // An empty range splits half a step above the minimum.
  const float scale = hi - lo > 0.0f ? 1.0f / (hi - lo) : 1.0e30f;
  if (!(hi - lo > 0.0f)) lo += 0.5f / 255.0f;
  auto level = [&](float c) {
    const float i = std::clamp((c - lo) * scale, 0.0f, 1.0f);
    return out_lo + GammaCurve(i, gamma) * (out_hi - out_lo);
  };
  return {level(s.r), level(s.g), level(s.b), s.a};
}

// The blur as drawn: tap 0 at the texel, tap k at +- (2k - 0.5) texels, each the mean of the two
// texels it falls between, the texture's edge texels repeated; the first pass stored as bytes.
inline Picture GaussModel(const Picture& source, int taps, const float* weights) {
  auto pass = [&](const Picture& in, bool vertical) {
    Picture out = in;
    const int w = in.width, h = in.height;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        float sum[4] = {};
        auto texel = [&](int dx, int i) {
          const int xx = std::clamp(vertical ? x : x + dx, 0, w - 1), yy = std::clamp(vertical ? y + dx : y, 0, h - 1);
          return static_cast<float>(Channel(in.At(xx, yy), i));
        };
        for (int i = 0; i < 4; ++i) {
          sum[i] = texel(0, i) * weights[0];
          for (int k = 1; k < taps; ++k)
            sum[i] += weights[k] * 0.5f *
                      (texel(2 * k - 1, i) + texel(2 * k, i) + texel(-(2 * k - 1), i) + texel(-2 * k, i));
        }
        uint32_t c = 0;
        for (int i = 0; i < 4; ++i)
          c |= static_cast<uint32_t>(std::clamp(static_cast<int>(std::lround(sum[i])), 0, 255)) << (8 * i);
        out.pixels[static_cast<size_t>(y) * w + x] = c;
      }
    return out;
  };
  return pass(pass(source, false), true);
}

// ---- the processor kernels over the same picture ----

inline Picture Processor(const Picture& source, const std::function<void(const BASEIMAGE*, BASEIMAGE*)>& kernel) {
  // The premultiplied-alpha kernels read the image library's tables.
  InitializeBaseImageModule();
  BASEIMAGE in = ToImage(source), out{};
  CreateBaseImageARGB8(source.width, source.height, &out);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) SetBaseImagePixel(&out, x, y, 0, 0, 0, 0);
  kernel(&in, &out);
  Picture p = FromImage(out);
  ReleaseBaseImage(&in);
  ReleaseBaseImage(&out);
  return p;
}

struct ModeCase {
  const char* name;
  int mode;
  GraphFilterArgs args;
  bool alpha;
  std::function<Rgba(Rgba)> model;                                   // per pixel, or null
  std::function<void(const BASEIMAGE*, BASEIMAGE*)> processor;       // issue 38's kernel
  int processor_bound;                                               // per channel
  // Pixels the two sides may put on different sides of a threshold (their luminance sums
  // differ in the last step): left out of the processor comparison.
  float threshold = -1.0f;
  // The bound against the model on the older device where it differs (its two-pass hue
  // shift keeps hue, saturation and lightness in bytes between the passes); 0: one step.
  int older_model_bound = 0;
  // No form on the older device (it leaves the picture as it is).
  bool newer_only = false;
};

// The processor comparison with the pixels whose luminance lies within a step of the
// threshold (0..1) taken out.
inline Picture WithoutThresholdPixels(const Picture& in, const Picture& picture, const Picture& other, float threshold) {
  Picture out = picture;
  if (threshold < 0.0f) return out;
  for (size_t i = 0; i < out.pixels.size(); ++i)
    if (std::fabs(Luma(Unpack(in.pixels[i])) - threshold) < 1.5f / 255.0f) out.pixels[i] = other.pixels[i];
  return out;
}

// The kind's result r of one channel, as the device computes it.
inline float BlendResult(int kind, float s, float b) {
  switch (kind) {
    case 0: return b;
    case 2: return s * b;
    case 3: return std::max(s - b, 0.0f);
    case 4: return std::min(s + b, 1.0f);
    case 5: return 1 - (1 - s) * (1 - b);
    case 6: return s < 0.5f ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    case 7: return b >= 1.0f ? 1.0f : std::min(s / std::max(1 - b, 1 / 255.0f), 1.0f);
    case 8: return std::max(1 - (1 - s) * 256.0f / (255.0f * b + 1.0f), 0.0f);
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: return std::pow(s, b >= 128 / 255.0f ? 0.5f / std::max(b, 1 / 255.0f) : 2 * (1 - b));
    case 12: return b < 128 / 255.0f ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b);
    default: return s + b - 2 * s * b;
  }
}

inline Picture BlendModel(const Picture& source, const Picture& blend, int kind, float ratio) {
  Picture out = source;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    Rgba s = Unpack(source.pixels[i]), b = Unpack(blend.pixels[i]);
    const float f = ratio * b.a, g = s.a;
    Rgba o = s;
    if (kind == 14) {
      const float F = f + (1 - f) * g;
      o = {(s.r * g * (1 - f) + b.r * f) / F, (s.g * g * (1 - f) + b.g * f) / F, (s.b * g * (1 - f) + b.b * f) / F, F};
    } else if (kind == 15) {
      const float A = f + g * (1 - f);
      o = {std::min((b.r * f + s.r * g) / A, 1.0f), std::min((b.g * f + s.g * g) / A, 1.0f),
           std::min((b.b * f + s.b * g) / A, 1.0f), A};
    } else if (kind == 16) {
      o.a = s.a - ratio * (s.a - s.a * b.a);
    } else {
      o.r = s.r + (BlendResult(kind, s.r, b.r) - s.r) * f;
      o.g = s.g + (BlendResult(kind, s.g, b.g) - s.g) * f;
      o.b = s.b + (BlendResult(kind, s.b, b.b) - s.b) * f;
    }
    out.pixels[i] = Pack(o);
  }
  return out;
}

inline Picture BlendPattern(int width, int height) {
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t r = (x * 19 + y * 3 + 7) & 0xFF, g = (255 - x * 4 - y * 9) & 0xFF, b = (x * y * 5) & 0xFF;
      const uint32_t a = (x * 8 + y * 2 + 60) & 0xFF;
      p.pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  return p;
}

// The modes with their models and processor kernels over 64 x 32 pictures.
inline std::vector<ModeCase> FilterModeCases() {
  const float cb = std::clamp(30 * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float cr = std::clamp(-45 * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float fill[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  const float two1[4] = {1.0f, 0.0f, 0.0f, 1.0f}, two2[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  return {
      {"invert", kGraphFilterInvert, {}, true, [](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; },
       [](const BASEIMAGE* s, BASEIMAGE* d) { InvertFilterImage(s, d, 0); }, 0},
      {"mono", kGraphFilterMono, {30, -45}, false, [=](Rgba s) { return MonoModel(s, cb, cr); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { MonoFilterImage(s, d, 30 * 100.0f / 255.0f, -45 * 100.0f / 255.0f); },
       // The processor's offsets in 4,096ths, truncated, against the device's floats.
       1},
      {"hsb shift", kGraphFilterHsb, {0, 60, 40, 20}, false,
       [](Rgba s) { return HsbModel(s, 0, 1.0f, 40 * 100.0f / 255.0f / 100.0f, 20 * 100.0f / 255.0f / 100.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 0, 60, 40 * 100.0f / 255.0f, 20 * 100.0f / 255.0f, 0);
       },
       // Five integer steps with shifts on the processor against floats on the device. The older
       // device keeps the hue in 256ths of a turn between its passes: half of one is 3 steps
       // of a channel, one more for the lightness kept in bytes.
       8, -1.0f, 4},
      // A relative hue past half a turn is held to half a turn, and saturations past either end
      // to full and none, before the device gets them.
      {"hsb, hue past half a turn", kGraphFilterHsb, {0, 300, 40, 20}, false,
       [](Rgba s) { return HsbModel(s, 0, 3.0f, 40 * 100.0f / 255.0f / 100.0f, 20 * 100.0f / 255.0f / 100.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 0, 300, 40 * 100.0f / 255.0f, 20 * 100.0f / 255.0f, 0);
       },
       8, -1.0f, 4},
      {"hsb, saturation past full", kGraphFilterHsb, {0, 60, 400, 20}, false,
       [](Rgba s) { return HsbModel(s, 0, 1.0f, 1.0f, 20 * 100.0f / 255.0f / 100.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 0, 60, 400 * 100.0f / 255.0f, 20 * 100.0f / 255.0f, 0);
       },
       // Full saturation takes six times the pixel's saturation in 256ths: one step more.
       9, -1.0f, 4},
      {"hsb, saturation past none", kGraphFilterHsb, {0, 60, -400, 20}, false,
       [](Rgba s) { return HsbModel(s, 0, 1.0f, -1.0f, 20 * 100.0f / 255.0f / 100.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 0, 60, -400 * 100.0f / 255.0f, 20 * 100.0f / 255.0f, 0);
       },
       8, -1.0f, 4},
      {"hsb lock darker", kGraphFilterHsb, {1, 200, -30, -50}, false,
       [](Rgba s) {
         return HsbModel(s, 1, 200.0f / 360.0f * 6.0f, -30 * 100.0f / 255.0f / 100.0f, -50 * 100.0f / 255.0f / 100.0f);
       },
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 1, 200, -30 * 100.0f / 255.0f, -50 * 100.0f / 255.0f, 0);
       },
       8},
      {"level", kGraphFilterLevel, {40, 200, 150, 10, 240}, false,
       [](Rgba s) { return LevelModel(s, 40 / 255.0f, 200 / 255.0f, 1.5f, 10 / 255.0f, 240 / 255.0f); },
       // The processor steps the range in 256ths and truncates.
       [](const BASEIMAGE* s, BASEIMAGE* d) { LevelFilterImage(s, d, 40, 200, 1.5f, 10, 240, 0); }, 4},
      // An empty input range splits at the minimum, as on the processor (no 1 / 0).
      {"level empty range", kGraphFilterLevel, {100, 100, 100, 0, 255}, false,
       [](Rgba s) { return LevelModel(s, 100 / 255.0f, 100 / 255.0f, 1.0f, 0.0f, 1.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { LevelFilterImage(s, d, 100, 100, 1.0f, 0, 255, 0); }, 1},
      // A minimum above the maximum is held to it: the range is empty at the maximum.
      {"level, minimum above the maximum", kGraphFilterLevel, {200, 50, 100, 0, 255}, false,
       [](Rgba s) { return LevelModel(s, 50 / 255.0f, 50 / 255.0f, 1.0f, 0.0f, 1.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { LevelFilterImage(s, d, 200, 50, 1.0f, 0, 255, 0); }, 1},
      // An after-minimum above the after-maximum is held to it: every colour becomes 10.
      {"level, after-minimum above the after-maximum", kGraphFilterLevel, {40, 200, 100, 240, 10}, false,
       [](Rgba s) { return LevelModel(s, 40 / 255.0f, 200 / 255.0f, 1.0f, 10 / 255.0f, 10 / 255.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { LevelFilterImage(s, d, 40, 200, 1.0f, 240, 10, 0); }, 0},
      {"bright clip fill", kGraphFilterBrightClip, {2, 128, 1, 0x336699, 255}, true,
       [=](Rgba s) { return Luma(s) < 128 / 255.0f ? Rgba{0.2f, 0.4f, 0.6f, 1.0f} : s; },
       [=](const BASEIMAGE* s, BASEIMAGE* d) { BrightClipFilterImage(s, d, 2, 128, 1, fill, 0); }, 1, 128 / 255.0f},
      // Any fill flag but 0 fills, as the processor's does.
      {"bright clip, fill flag 2", kGraphFilterBrightClip, {2, 128, 2, 0x336699, 255}, true,
       [=](Rgba s) { return Luma(s) < 128 / 255.0f ? Rgba{0.2f, 0.4f, 0.6f, 1.0f} : s; },
       [=](const BASEIMAGE* s, BASEIMAGE* d) { BrightClipFilterImage(s, d, 2, 128, 2, fill, 0); }, 1, 128 / 255.0f},
      {"two colour", kGraphFilterTwoColor, {100, 0xFF0000, 255, 0x0000FF, 255}, false,
       [](Rgba s) { return Luma(s) < 100 / 255.0f ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1}; },
       [=](const BASEIMAGE* s, BASEIMAGE* d) { TwoColorFilterImage(s, d, 100, two1, two2, 0); }, 0, 100 / 255.0f},
      {"premultiply", kGraphFilterPremultipliedAlpha, {}, true,
       [](Rgba s) { return Rgba{s.r * s.a, s.g * s.a, s.b * s.a, s.a}; },
       // The processor divides by 256.
       [](const BASEIMAGE* s, BASEIMAGE* d) { PremultiplyAlphaImage(s, d); }, 2},
      {"invert, premultiplied", kGraphFilterInvert + 18, {}, true,
       Premultiplied([](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; }),
       // The processor's divide and multiply tables truncate.
       [](const BASEIMAGE* s, BASEIMAGE* d) { InvertFilterImage(s, d, 1); }, 3},
      {"level, premultiplied", kGraphFilterLevel + 18, {40, 200, 150, 10, 240}, true,
       Premultiplied([](Rgba s) { return LevelModel(s, 40 / 255.0f, 200 / 255.0f, 1.5f, 10 / 255.0f, 240 / 255.0f); }),
       // The level's steps of 256 against 255, on colours the tables divided and truncated.
       [](const BASEIMAGE* s, BASEIMAGE* d) { LevelFilterImage(s, d, 40, 200, 1.5f, 10, 240, 1); }, 8},
      {"hsb, premultiplied", kGraphFilterHsb + 18, {0, 60, 40, 20}, true,
       Premultiplied([](Rgba s) {
         return HsbModel(s, 0, 1.0f, 40 * 100.0f / 255.0f / 100.0f, 20 * 100.0f / 255.0f / 100.0f);
       }),
       [](const BASEIMAGE* s, BASEIMAGE* d) {
         HsbFilterImage(s, d, 0, 60, 40 * 100.0f / 255.0f, 20 * 100.0f / 255.0f, 1);
       },
       9, -1.0f, 4},
      {"brightness scale", kGraphFilterBrightScale, {30, 220}, false,
       [](Rgba s) { return BrightScaleModel(s, 30 / 255.0f, 255.0f / 190.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { BrightScaleFilterImage(s, d, 30, 220, 0); }, 6},
      // Arguments past the ends are held to 0..254 and 1..255 before the device gets them.
      {"brightness scale past the ends", kGraphFilterBrightScale, {-100, 100}, false,
       [](Rgba s) { return BrightScaleModel(s, 0.0f, 255.0f / 100.0f); },
       [](const BASEIMAGE* s, BASEIMAGE* d) { BrightScaleFilterImage(s, d, -100, 100, 0); }, 6},
      {"replacement", kGraphFilterReplacement, {0x25, 0x2D, 0x0D, 0xFF, 0x11, 0x22, 0x33, 0x44}, false,
       [](Rgba s) { return Pack(s) == 0xFF252D0Du ? Unpack(0x44112233u) : s; },
       [](const BASEIMAGE* s, BASEIMAGE* d) { ReplacementFilterImage(s, d, 0xFF252D0Du, 0x44112233u, 0); }, 0},
      {"interpolated alpha", kGraphFilterInterpolatedAlpha, {}, true,
       [](Rgba s) { return Rgba{std::min(s.r / s.a, 1.0f), std::min(s.g / s.a, 1.0f), std::min(s.b / s.a, 1.0f), s.a}; },
       [](const BASEIMAGE* s, BASEIMAGE* d) { InterpolateAlphaImage(s, d); }, 1},
      // Without a fill the pixels past the threshold are cleared.
      {"bright clip greater, no fill", kGraphFilterBrightClip, {5, 100, 0, 0, 0}, true,
       [](Rgba s) { return Luma(s) > 100 / 255.0f ? Rgba{0, 0, 0, 0} : s; }, nullptr, 0, 100 / 255.0f},
      {"bright clip fill greater, premultiplied", kGraphFilterBrightClip + 18, {5, 128, 1, 0x336699, 255}, true,
       Premultiplied([](Rgba s) { return Luma(s) > 128 / 255.0f ? Rgba{0.2f, 0.4f, 0.6f, 1.0f} : s; }), nullptr, 0,
       -1.0f},
      {"brightness scale, premultiplied", kGraphFilterBrightScale + 18, {30, 220}, true,
       Premultiplied([](Rgba s) { return BrightScaleModel(s, 30 / 255.0f, 255.0f / 190.0f); }), nullptr, 0},
      {"two colour, premultiplied", kGraphFilterTwoColor + 18, {100, 0xFF0000, 255, 0x0000FF, 255}, true,
       Premultiplied([](Rgba s) { return Luma(s) < 100 / 255.0f ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1}; }), nullptr, 0,
       -1.0f},
      {"float scale", kGraphFilterFloatColorScale, {0.5, 0.5, 0.5, 1.0, 0.25, 0.0, 0.0, 0.0}, false,
       [](Rgba s) { return Rgba{s.r * 0.5f + 0.25f, s.g * 0.5f, s.b * 0.5f, s.a}; }, nullptr, 0, -1.0f, 0, true},
  };
}

// Runs every mode of the table from a graph into a drawable graph and holds the result against
// the model (one step, or the older device's bound) and the processor kernel: at 64 x 32 in one
// texture, and at 37 x 23 in textures of at most 16 (pieces of several sizes, the last column
// and row narrower than the rest), which the passes assemble first.
inline void RunFilterModeCases(bool older_device) {
  const std::vector<ModeCase> cases = FilterModeCases();
  const struct {
    int width, height, max_texture;
  } sizes[] = {{64, 32, 0}, {37, 23, 16}};
  for (const auto& size : sizes) {
    const int w = size.width, h = size.height;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const Picture source = MakePicture(w, h, false);
    const Picture source_alpha = MakePicture(w, h, true);
    Picture source_premultiplied = source_alpha;
    for (uint32_t& p : source_premultiplied.pixels) {
      const uint32_t a = p >> 24;
      uint32_t c = a << 24;
      for (int i = 0; i < 3; ++i) c |= (Channel(p, i) * a / 255) << (8 * i);
      p = c;
    }
    for (const ModeCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The premultiplied-alpha modes take premultiplied pictures.
      const Picture& in = c.mode >= kGraphFilterPmaFirst ? source_premultiplied : c.alpha ? source_alpha : source;
      const int from = MakeGraph(in, size.max_texture);
      const int to = MakeDrawableGraph(w, h);
      ASSERT_GE(from, 0);
      ASSERT_GE(to, 0);
      if (size.max_texture > 0) {
        ASSERT_GT(GetGraphData(from)->tile_count, 1);
      }
      ASSERT_EQ(RunGraphFilterToGraph(from, to, c.mode, c.args), 0);
      const Picture device = ReadGraph(to);
      ASSERT_EQ(device.pixels.size(), in.pixels.size());
      const Picture model = MapPixels(in, c.model);
      if (older_device && c.newer_only) {
        // The older device has no form of the mode: the destination keeps what it held.
        EXPECT_EQ(MaxDifference(device, Picture{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0u)}), 0);
        DeleteHandle(from);
        DeleteHandle(to);
        continue;
      }
      const int bound = older_device && c.older_model_bound > 0 ? c.older_model_bound : 1;
      EXPECT_LE(MaxDifference(WithoutThresholdPixels(in, device, model, c.threshold), model), bound);
      if (c.processor) {
        const Picture processor = Processor(in, c.processor);
        EXPECT_LE(MaxDifference(WithoutThresholdPixels(in, device, processor, c.threshold), processor),
                  c.processor_bound);
      }
      DeleteHandle(from);
      DeleteHandle(to);
    }
  }
}

// A bright clip without a fill clears the pixels past its threshold to transparent black over
// what the destination held (the pass replaces every channel, alpha 0 included, whatever the
// alpha test of the draws before); the other pixels take the source's colour.
inline void RunClearingClipCase() {
  const Picture in = MakePicture(29, 17, true);
  const int from = MakeGraph(in);
  const int to = MakeFilledDrawableGraph(29, 17, 0xFF102030u);
  ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterBrightClip, {5, 100, 0, 0, 0}), 0);
  const Picture out = ReadGraph(to);
  int cleared = 0, wrong = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 29; ++x) {
      const float luma = Luma(Unpack(in.At(x, y)));
      if (std::fabs(luma - 100 / 255.0f) < 1.5f / 255.0f) continue;
      const bool past = luma > 100 / 255.0f;
      cleared += past;
      wrong += out.At(x, y) != (past ? 0u : in.At(x, y));
    }
  EXPECT_GT(cleared, 0);
  EXPECT_EQ(wrong, 0);
  DeleteHandle(from);
  DeleteHandle(to);
}

// The constants each colour mode hands its shader, read back from the device's copy of the
// registers (c0 onward) and held against the values worked out here from the arguments: the
// threshold in all four lanes, the luminance weights, the fill and the two colours, the
// brightness range, the replacement colours, and the level's and the gradient map's lookup
// rectangle. Lanes a shader does not read are checked too.
inline void RunConstantCases(const float* (*Constants)()) {
  const float luma[4] = {0.299f, 0.587f, 0.114f, 0.0f};
  // A gradient that is the 131 x 3 cell at (5, 3) of a 149 x 9 picture: c1 is the cell inside
  // its texture, in texture fractions (left, top, right, bottom).
  const int sheet = MakeGraph(MakePicture(149, 9, false));
  const int cell = MakeDerivedGraph(5, 3, 131, 3, sheet);
  int tw = 0, th = 0;
  ASSERT_EQ(GetGraphTextureSize(sheet, &tw, &th), 0);
  const float fw = static_cast<float>(tw), fh = static_cast<float>(th);
  const struct {
    const char* name;
    int mode;
    GraphFilterArgs args;
    std::vector<float> registers;
  } cases[] = {
      {"bright clip greater with a fill", kGraphFilterBrightClip, {5, 100, 1, 0x336699, 255},
       {100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 100 / 255.0f, luma[0], luma[1], luma[2], luma[3], 0.2f, 0.4f, 0.6f,
        1.0f}},
      {"bright clip less without a fill", kGraphFilterBrightClip, {2, 51, 0, 0, 0},
       {51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 51 / 255.0f, luma[0], luma[1], luma[2], luma[3]}},
      {"two colour", kGraphFilterTwoColor, {100, 0xFF0000, 255, 0x0000FF, 255},
       {luma[0], luma[1], luma[2], 100 / 255.0f, 1, 0, 0, 1, 0, 0, 1, 1}},
      {"brightness scale", kGraphFilterBrightScale, {30, 220}, {30 / 255.0f, 255 / 190.0f, 0, 0}},
      // Cb 102 and Cr -51 reach the shader as 0.2 and -0.1; green takes both with a minus, as
      // the processor's mono does: -0.2 x 0.34414 + 0.1 x 0.71414.
      {"mono", kGraphFilterMono, {102, -51}, {luma[0], luma[1], luma[2], luma[3], -0.1402f, 0.002586f, 0.3544f, 0}},
      {"replacement", kGraphFilterReplacement, {0x25, 0x2D, 0x0D, 0xFF, 0x11, 0x22, 0x33, 0x44},
       {0x25 / 255.0f, 0x2D / 255.0f, 0x0D / 255.0f, 1.0f, 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
      // The level's lookup is the front's 256 x 1 gamma graph, its whole texture.
      {"level", kGraphFilterLevel, {40, 200, 150, 10, 240},
       {40 / 255.0f, 255 / 160.0f, 10 / 255.0f, 240 / 255.0f, 0, 0, 1, 1}},
      {"gradient map of a cell", kGraphFilterGradientMap, {static_cast<double>(cell), 0},
       {luma[0], luma[1], luma[2], luma[3], 5 / fw, 3 / fh, 136 / fw, 6 / fh}},
  };
  const int from = MakeGraph(MakePicture(19, 13, false));
  const int to = MakeDrawableGraph(19, 13);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunGraphFilterToGraph(from, to, c.mode, c.args), 0);
    const float* got = Constants();
    for (size_t i = 0; i < c.registers.size(); ++i)
      EXPECT_NEAR(got[i], c.registers[i], 1e-6f * std::max(1.0f, std::fabs(c.registers[i]))) << "c" << i / 4 << "." << "xyzw"[i % 4];
  }
  DeleteHandle(from);
  DeleteHandle(to);
  DeleteHandle(cell);
  DeleteHandle(sheet);
}

// Runs every blend kind (but the channel mixes) at two ratios over 32 x 32 pictures against
// the model within one step and the processor within the kind's bound.
inline void RunBlendKindCases() {
  const Picture source = MakePicture(32, 32, true);
  const Picture blend = BlendPattern(32, 32);
  const int from = MakeGraph(source);
  const int with = MakeGraph(blend);
  const int to = MakeDrawableGraph(32, 32);
  // The processor's integer steps (a divide by 256 in place of 255, ceilings) against the
  // device's floats: within 3 steps, SoftLight's power within 4; the own-alpha kinds divide
  // by the new alpha, which magnifies a step where that alpha is small.
  const struct {
    int kind;
    int bound;
  } kinds[] = {{0, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 4}, {9, 3},
               {10, 3}, {11, 4}, {12, 3}, {13, 3}, {14, 4}, {15, 4}, {16, 3}};
  for (int ratio : {255, 140}) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::to_string(k.kind) + " at " + std::to_string(ratio));
      ASSERT_EQ(RunGraphFilterCore(1, from, with, to, ratio, k.kind, 0, 0, 32, 32, 0, 0, nullptr, 0, 0, {}), 0);
      const Picture device = ReadGraph(to);
      EXPECT_LE(MaxDifference(device, BlendModel(source, blend, k.kind, ratio / 255.0f)), 1);
      const Picture processor = Processor(source, [&](const BASEIMAGE* s, BASEIMAGE* d) {
        BASEIMAGE b = ToImage(blend);
        GraphBlendImages(s, &b, d, k.kind, static_cast<float>(ratio / 255.0));
        ReleaseBaseImage(&b);
      });
      EXPECT_LE(MaxDifference(device, processor), k.bound);
    }
  }
  {
    // A blend position (given): the blend picture is read from it for the source rectangle, and
    // the result written at the destination position of a cleared destination. A rectangle that
    // starts left of or above the source moves the destination and the blend position on by as
    // much; a destination position left of or above the destination moves the source rectangle
    // and the blend position on. The clipped values, worked by hand: source part, blend part,
    // destination position and size.
    const struct {
      const char* name;
      int x1, y1, x2, y2, bx, by, dx, dy;
      int read_x, read_y, blend_x, blend_y, at_x, at_y, w, h;
    } cases[] = {
        {"inside", 3, 2, 26, 21, 5, 7, 6, 4, 3, 2, 5, 7, 6, 4, 23, 19},
        {"rectangle starting left of and above the source", -4, -3, 16, 12, 5, 7, 6, 4, 0, 0, 9, 10, 10, 7, 16, 12},
        {"destination position left of and above the destination", 3, 2, 26, 21, 5, 7, -2, -1, 5, 3, 7, 8, 0, 0, 21, 18},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("blend read from a position of its picture: ") + c.name);
      Picture source_part{c.w, c.h, {}}, blend_part{c.w, c.h, {}};
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          source_part.pixels.push_back(source.At(c.read_x + x, c.read_y + y));
          blend_part.pixels.push_back(blend.At(c.blend_x + x, c.blend_y + y));
        }
      BASEIMAGE clear = ToImage(Picture{32, 32, std::vector<uint32_t>(32 * 32, 0xFF102030u)});
      const IntRect all{0, 0, 32, 32};
      BltBaseImageToGraphRect(&all, 0, 0, to, &clear, nullptr, 0, 0, 0);
      ReleaseBaseImage(&clear);
      const int position_given[4] = {1, 0, 0, 0};
      ASSERT_EQ(RunGraphFilterCore(1, from, with, to, 255, 4, c.x1, c.y1, c.x2, c.y2, c.bx, c.by, position_given, c.dx,
                                   c.dy, {}),
                0);
      const Picture device = ReadGraph(to);
      const Picture model = BlendModel(source_part, blend_part, 4, 1.0f);
      int off = 0, outside_wrong = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          if (x >= c.at_x && x < c.at_x + c.w && y >= c.at_y && y < c.at_y + c.h) {
            for (int i = 0; i < 4; ++i)
              off = std::max(off, std::abs(Channel(device.At(x, y), i) - Channel(model.At(x - c.at_x, y - c.at_y), i)));
          } else {
            outside_wrong += device.At(x, y) != 0xFF102030u;
          }
        }
      EXPECT_LE(off, 1);
      EXPECT_EQ(outside_wrong, 0);
    }
  }
  // Ratio 0 leaves the source colours as they are.
  ASSERT_EQ(RunGraphFilterCore(1, from, with, to, 0, 5, 0, 0, 32, 32, 0, 0, nullptr, 0, 0, {}), 0);
  EXPECT_EQ(MaxDifference(ReadGraph(to), source), 0);
}

// The part of the blend graph a blend reads over its output. The blend graph is a 32 x 32 cell
// at (5, 3) of a 41 x 39 sheet (magenta around it) whose quarters are red, green, blue and white;
// the Normal kind at full ratio over an opaque source gives the blend's pixels themselves.
// Without the blend position the whole cell is stretched over the output; with it, the source's
// size is read from the position, or the part up to the end point when that is given. A
// 2 : 1 reduction samples between two texels of one quarter, so every case is exact.
inline void RunBlendRectangleCases() {
  constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
  Picture sheet{41, 39, std::vector<uint32_t>(41 * 39, 0xFFFF00FFu)};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      sheet.pixels[(3 + y) * 41 + 5 + x] = y < 16 ? (x < 16 ? kRed : kGreen) : (x < 16 ? kBlue : kWhite);
  const int whole = MakeGraph(sheet);
  const int cell = MakeDerivedGraph(5, 3, 32, 32, whole);
  ASSERT_GE(cell, 0);
  const Picture source = MakePicture(16, 16, false);
  const int from = MakeGraph(source);
  const int to = MakeDrawableGraph(16, 16);
  const auto quarters = [&](int x, int y) { return y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kWhite); };
  const struct {
    const char* name;
    int blend_x, blend_y;
    int extra[4];
    std::function<uint32_t(int, int)> expected;
  } cases[] = {
      {"no position: the whole cell stretched", 7, 9, {0, 0, 0, 0}, quarters},
      {"position, no end: the source's size from it", 0, 0, {1, 0, 0, 0}, [&](int, int) { return kRed; }},
      {"position (16, 16), no end", 16, 16, {1, 0, 0, 0}, [&](int, int) { return kWhite; }},
      {"position and the end point (32, 32): the whole cell", 0, 0, {1, 32, 32, 1}, quarters},
      {"position (16, 0) to the end point (32, 16)", 16, 0, {1, 32, 16, 1}, [&](int, int) { return kGreen; }},
      {"an end point that is not given is not read", 16, 0, {1, 32, 32, 0}, [&](int, int) { return kGreen; }},
      {"the left half over the output", 0, 0, {1, 16, 32, 1}, [&](int, int y) { return y < 8 ? kRed : kBlue; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunGraphFilterCore(1, from, cell, to, 255, 0, 0, 0, 16, 16, c.blend_x, c.blend_y, c.extra, 0, 0, {}), 0);
    const Picture device = ReadGraph(to);
    ASSERT_EQ(device.pixels.size(), 256u);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) wrong += device.At(x, y) != c.expected(x, y);
    EXPECT_EQ(wrong, 0);
  }
  DeleteHandle(to);
  DeleteHandle(from);
  DeleteHandle(cell);
  DeleteHandle(whole);
}

// A blend whose source or blend image (or both) is the destination, or a cell cut from the
// destination's picture: what the pass reads is the destination as it was before the call, as on the
// processor, although the output rectangle (15 x 13 at (7, 3)) overlaps the rectangle read.
inline void RunBlendReadingItsDestinationCases() {
  const Picture picture = MakePicture(33, 29, false);
  const Picture old = BlendPattern(33, 29);
  enum Use { kPicture, kDestination, kCell };
  const struct {
    const char* name;
    Use source, blend;
  } cases[] = {
      {"the blend image is the destination", kPicture, kDestination},
      {"the blend image is a cell of the destination", kPicture, kCell},
      {"the source is a cell of the destination", kCell, kPicture},
      {"the source is the destination", kDestination, kPicture},
      {"source and blend image are both the destination", kDestination, kDestination},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int to = MakeDrawableGraph(33, 29);
    BASEIMAGE image = ToImage(old);
    const IntRect all{0, 0, 33, 29};
    BltBaseImageToGraphRect(&all, 0, 0, to, &image, nullptr, 0, 0, 0);
    ReleaseBaseImage(&image);
    // The role that is neither the destination nor a cell of it reads a graph of its own: the
    // source the picture, the blend image a copy of the destination's picture.
    const int other = MakeGraph(c.source == kPicture ? picture : old);
    const int cell = MakeDerivedGraph(0, 0, 20, 20, to);
    ASSERT_GE(cell, 0);
    const auto handle = [&](Use use) { return use == kPicture ? other : use == kDestination ? to : cell; };
    const Picture& source = c.source == kPicture ? picture : old;
    const Picture& blend = old;
    const int position_given[4] = {1, 0, 0, 0};
    ASSERT_EQ(RunGraphFilterCore(1, handle(c.source), handle(c.blend), to, 255, 4, 2, 1, 17, 14, 1, 2, position_given,
                                 7, 3, {}),
              0);
    Picture source_part{15, 13, {}}, blend_part{15, 13, {}};
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 15; ++x) {
        source_part.pixels.push_back(source.At(2 + x, 1 + y));
        blend_part.pixels.push_back(blend.At(1 + x, 2 + y));
      }
    const Picture model = BlendModel(source_part, blend_part, 4, 1.0f);
    const Picture device = ReadGraph(to);
    int off = 0, outside_wrong = 0;
    for (int y = 0; y < 29; ++y)
      for (int x = 0; x < 33; ++x) {
        if (x >= 7 && x < 22 && y >= 3 && y < 16) {
          for (int i = 0; i < 4; ++i)
            off = std::max(off, std::abs(Channel(device.At(x, y), i) - Channel(model.At(x - 7, y - 3), i)));
        } else {
          outside_wrong += device.At(x, y) != old.At(x, y);
        }
      }
    EXPECT_LE(off, 1);
    EXPECT_EQ(outside_wrong, 0);
    DeleteHandle(cell);
    DeleteHandle(other);
    DeleteHandle(to);
  }
}

inline bool Valid(int handle) { return handle >= 0 && GetGraphData(handle) != nullptr; }

// Scaling from taps: the whole w x h source into W x H; `taps` texels from `first` left of the
// sample's texel, weighted by `weight` of the distance, normalised; edge texels repeated.
inline Picture ScaleModel(const Picture& in, int out_w, int out_h, int taps, int first, const std::function<double(double)>& weight,
                   bool normalise) {
  Picture out{out_w, out_h, {}};
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x) {
      const double px = (x + 0.5) * in.width / out_w - 0.5, py = (y + 0.5) * in.height / out_h - 0.5;
      const int jx = static_cast<int>(std::floor(px)), jy = static_cast<int>(std::floor(py));
      const double fx = px - jx, fy = py - jy;
      double sum[4] = {}, wsx = 0, wsy = 0;
      for (int k = 0; k < taps; ++k) wsx += weight(fx - (first + k)), wsy += weight(fy - (first + k));
      for (int j = 0; j < taps; ++j)
        for (int k = 0; k < taps; ++k) {
          const double w = weight(fx - (first + k)) * weight(fy - (first + j)) / (normalise ? wsx * wsy : 1.0);
          const uint32_t c = in.At(std::clamp(jx + first + k, 0, in.width - 1), std::clamp(jy + first + j, 0, in.height - 1));
          for (int i = 0; i < 4; ++i) sum[i] += w * Channel(c, i);
        }
      uint32_t c = 0;
      for (int i = 0; i < 4; ++i) c |= static_cast<uint32_t>(std::clamp(static_cast<int>(std::lround(sum[i])), 0, 255)) << (8 * i);
      out.pixels.push_back(c);
    }
  return out;
}

inline double CubicWeight(double x) {
  x = std::fabs(x);
  return x < 1 ? (1.5 * x - 2.5) * x * x + 1 : x < 2 ? ((-0.5 * x + 2.5) * x - 4) * x + 2 : 0;
}

inline double LanczosWeight(double x) {
  x = std::fabs(x);
  if (x < 1e-5) return 1;
  if (x >= 3) return 0;
  const double p = 3.14159265358979 * x;
  return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
}

// The Gauss blur of each width against its tap model and the processor blur, over the whole
// rectangle, its last row and column included: a picture whose texture is exactly its size (the
// edges are the texture's), one of odd sizes in a larger texture, a rectangle with picture on
// every side of it (the blur reads the rectangle alone, its edges repeated), and each written at
// a place of a larger destination (the rest of which stays as it was).
inline void RunGaussCases() {
  const struct {
    int picture_width, picture_height, x1, y1, width, height, pixel_width;
    int dest_x, dest_y, dest_width, dest_height;
    int strength = 300;
  } cases[] = {
      {64, 32, 0, 0, 64, 32, 8, 0, 0, 64, 32},    {64, 32, 0, 0, 64, 32, 16, 0, 0, 64, 32},
      {64, 32, 0, 0, 64, 32, 32, 0, 0, 64, 32},   {64, 64, 0, 0, 64, 64, 8, 0, 0, 64, 64},
      {64, 64, 0, 0, 64, 64, 16, 0, 0, 64, 64},   {37, 29, 0, 0, 37, 29, 8, 0, 0, 37, 29},
      {37, 29, 0, 0, 37, 29, 16, 0, 0, 37, 29},   {64, 64, 0, 0, 64, 64, 8, 0, 16, 64, 96},
      {64, 64, 0, 0, 64, 64, 32, 0, 16, 64, 96},  {64, 64, 0, 0, 64, 64, 8, 3, 5, 80, 75},
      {37, 29, 0, 0, 37, 29, 8, 11, 7, 50, 40},   {50, 40, 6, 5, 37, 29, 16, 0, 0, 37, 29},
      {50, 40, 6, 5, 37, 29, 32, 4, 3, 45, 35},
      // Wide blurs, whose far taps (past the eighth of the 32 and 16 pixel widths) carry weight.
      {37, 29, 0, 0, 37, 29, 32, 0, 0, 37, 29, 1500},  {50, 40, 6, 5, 37, 29, 16, 4, 3, 45, 35, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " from " + std::to_string(c.x1) + "," +
                 std::to_string(c.y1) + " of " + std::to_string(c.picture_width) + "x" +
                 std::to_string(c.picture_height) + ", gauss width " + std::to_string(c.pixel_width) + ", at " +
                 std::to_string(c.dest_x) + "," + std::to_string(c.dest_y) + " of " + std::to_string(c.dest_width) +
                 "x" + std::to_string(c.dest_height) + ", strength " + std::to_string(c.strength));
    const Picture picture = MakePicture(c.picture_width, c.picture_height, true);
    Picture in{c.width, c.height, {}};
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) in.pixels.push_back(picture.At(c.x1 + x, c.y1 + y));
    const float* weights = nullptr;
    const int size = GetGaussFilterWeights(c.pixel_width, static_cast<float>(c.strength) / 100.0f, &weights);
    const int from = MakeGraph(picture);
    const int to = MakeDrawableGraph(c.dest_width, c.dest_height);
    const uint32_t kBackground = 0xFF102030u;
    BASEIMAGE clear = ToImage(Picture{c.dest_width, c.dest_height,
                                      std::vector<uint32_t>(static_cast<size_t>(c.dest_width) * c.dest_height, kBackground)});
    const IntRect whole{0, 0, c.dest_width, c.dest_height};
    BltBaseImageToGraphRect(&whole, 0, 0, to, &clear, nullptr, 0, 0, 0);
    ReleaseBaseImage(&clear);
    ASSERT_EQ(RunGraphFilterRectToGraph(from, to, c.x1, c.y1, c.x1 + c.width, c.y1 + c.height, c.dest_x, c.dest_y,
                                        kGraphFilterGauss, {c.pixel_width, c.strength}),
              0);
    const Picture written = ReadGraph(to);
    ASSERT_EQ(written.width, c.dest_width);
    ASSERT_EQ(written.height, c.dest_height);
    Picture device{c.width, c.height, {}};
    int outside_changed = 0;
    for (int y = 0; y < c.dest_height; ++y)
      for (int x = 0; x < c.dest_width; ++x) {
        const bool inside = x >= c.dest_x && x < c.dest_x + c.width && y >= c.dest_y && y < c.dest_y + c.height;
        if (!inside) outside_changed += written.At(x, y) != kBackground;
      }
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) device.pixels.push_back(written.At(c.dest_x + x, c.dest_y + y));
    EXPECT_EQ(outside_changed, 0);
    // Each pass within a step of the model (the first is stored as bytes, and the rasteriser
    // weighs its linear fetches in 1/256 steps): two steps over both.
    const Picture model = GaussModel(in, size / 2, weights);
    EXPECT_LE(MaxDifference(device, model), 2);
    EXPECT_LE(MaxDifference(device, model, 0, c.height - 1), 2) << "last row";
    EXPECT_LE(MaxDifference(device, model, c.width - 1, 0), 2) << "last column";
    const Picture processor = Processor(in, [&](const BASEIMAGE* s, BASEIMAGE* d) {
      BASEIMAGE work{};
      CreateBaseImageARGB8(s->width, s->height, &work);
      GaussFilterImage(s, &work, d, size, weights);
      ReleaseBaseImage(&work);
    });
    EXPECT_LE(MaxDifference(device, processor), 3);
    DeleteHandle(from);
    DeleteHandle(to);
  }
}

// A down-scale by 4 of a 100 x 60 rectangle writes 25 x 15 at the destination position.
inline void RunDownScaleCase() {
  // 100 x 60 by 4 writes 25 x 15 at the destination position.
  const Picture in = MakePicture(100, 60, false);
  const int from = MakeGraph(in);
  const int to = MakeFilledDrawableGraph(64, 32, 0xFF102030u);
  ASSERT_EQ(RunGraphFilterRectToGraph(from, to, 0, 0, 100, 60, 5, 3, kGraphFilterDownScale, {4}), 0);
  const Picture device = ReadGraph(to);
  const Picture processor = Processor(in, [](const BASEIMAGE* s, BASEIMAGE* d) {
    BASEIMAGE small{};
    CreateBaseImageARGB8(25, 15, &small);
    DownScaleFilterImage(s, &small, 4);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 25; ++x) {
        const uint32_t c = GetBaseImagePixelARGB(&small, x, y);
        SetBaseImagePixel(d, x, y, c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, c >> 24);
      }
    ReleaseBaseImage(&small);
  });
  int worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 5 && x < 30 && y >= 3 && y < 18;
      if (!inside) {
        EXPECT_EQ(device.At(x, y), 0xFF102030u) << x << "," << y;
        continue;
      }
      for (int i = 0; i < 4; ++i)
        worst = std::max(worst, std::abs(Channel(device.At(x, y), i) - Channel(processor.At(x - 5, y - 3), i)));
    }
  EXPECT_LE(worst, 1);
  DeleteHandle(from);
  DeleteHandle(to);

  // The other two factors, each with its own shader and offsets: a rectangle inside a larger
  // picture reduced to odd sizes at a place of a 41 x 27 destination; and rectangles whose sizes
  // the factor does not divide, whose last partial blocks are left out.
  const struct {
    int factor, picture_width, picture_height, x1, y1, width, height, dest_x, dest_y;
  } factors[] = {{2, 60, 40, 3, 1, 50, 30, 7, 5},
                 {8, 99, 57, 2, 1, 96, 56, 29, 19},
                 {4, 61, 45, 2, 3, 53, 38, 3, 2},
                 {2, 33, 25, 1, 2, 31, 21, 9, 4},
                 {8, 99, 57, 0, 0, 99, 57, 27, 17}};
  for (const auto& f : factors) {
    SCOPED_TRACE("down-scale by " + std::to_string(f.factor));
    const Picture picture = MakePicture(f.picture_width, f.picture_height, true);
    Picture rect{f.width, f.height, {}};
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) rect.pixels.push_back(picture.At(f.x1 + x, f.y1 + y));
    const int ow = f.width / f.factor, oh = f.height / f.factor;
    const Picture reduced = Processor(rect, [&](const BASEIMAGE* s, BASEIMAGE* d) {
      BASEIMAGE small{};
      CreateBaseImageARGB8(ow, oh, &small);
      DownScaleFilterImage(s, &small, f.factor);
      BltBaseImageAt(0, 0, &small, d);
      ReleaseBaseImage(&small);
    });
    const int source = MakeGraph(picture);
    const int dest = MakeFilledDrawableGraph(41, 27, 0xFF102030u);
    ASSERT_EQ(RunGraphFilterRectToGraph(source, dest, f.x1, f.y1, f.x1 + f.width, f.y1 + f.height, f.dest_x, f.dest_y,
                                        kGraphFilterDownScale, {f.factor}),
              0);
    const Picture out = ReadGraph(dest);
    int reduced_off = 0, outside_wrong = 0;
    for (int y = 0; y < 27; ++y)
      for (int x = 0; x < 41; ++x) {
        const bool inside = x >= f.dest_x && x < f.dest_x + ow && y >= f.dest_y && y < f.dest_y + oh;
        if (!inside) {
          outside_wrong += out.At(x, y) != 0xFF102030u;
          continue;
        }
        for (int i = 0; i < 4; ++i)
          reduced_off = std::max(reduced_off,
                                 std::abs(Channel(out.At(x, y), i) - Channel(reduced.At(x - f.dest_x, y - f.dest_y), i)));
      }
    EXPECT_LE(reduced_off, 1);
    EXPECT_EQ(outside_wrong, 0);
    DeleteHandle(source);
    DeleteHandle(dest);
  }

  // In place, factor 3 (which reduces by 4), on a 48 x 28 rectangle at (4, 2) of a 64 x 40 graph
  // (a size the factor divides: the device stretches what it does not): the reduced 12 x 7 image
  // stands at (4, 2), the rest of the rectangle is transparent black and everything outside it is
  // as it was.
  const Picture picture = MakePicture(64, 40, true);
  const int graph = MakeDrawableGraph(64, 40);
  BASEIMAGE image = ToImage(picture);
  const IntRect all{0, 0, 64, 40};
  BltBaseImageToGraphRect(&all, 0, 0, graph, &image, nullptr, 0, 0, 0);
  ReleaseBaseImage(&image);
  // Another filter in place has left its result in the work target of this size class: what the
  // down-scale does not write there (the rectangle beyond the reduced image) must not reach the
  // graph.
  const int other = MakeGraph(MakePicture(64, 40, false));
  ASSERT_EQ(RunGraphFilter(other, kGraphFilterInvert), 0);
  DeleteHandle(other);
  ASSERT_EQ(RunGraphFilterRectToGraph(graph, graph, 4, 2, 52, 30, 4, 2, kGraphFilterDownScale, {3}), 0);
  const Picture after = ReadGraph(graph);
  Picture rectangle{48, 28, {}};
  for (int y = 2; y < 30; ++y)
    for (int x = 4; x < 52; ++x) rectangle.pixels.push_back(picture.At(x, y));
  const Picture reduced = Processor(rectangle, [](const BASEIMAGE* s, BASEIMAGE* d) {
    BASEIMAGE small{};
    CreateBaseImageARGB8(12, 7, &small);
    DownScaleFilterImage(s, &small, 4);
    BltBaseImageAt(0, 0, &small, d);
    ReleaseBaseImage(&small);
  });
  int reduced_worst = 0, cleared_wrong = 0, outside_wrong = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t got = after.At(x, y);
      if (x >= 4 && x < 16 && y >= 2 && y < 9) {
        for (int i = 0; i < 4; ++i)
          reduced_worst = std::max(reduced_worst, std::abs(Channel(got, i) - Channel(reduced.At(x - 4, y - 2), i)));
      } else if (x >= 4 && x < 52 && y >= 2 && y < 30) {
        cleared_wrong += got != 0u;
      } else {
        outside_wrong += got != picture.At(x, y);
      }
    }
  EXPECT_LE(reduced_worst, 1);
  EXPECT_EQ(cleared_wrong, 0);
  EXPECT_EQ(outside_wrong, 0);
  DeleteHandle(graph);
}

// The test picture with alpha, each channel multiplied by its alpha (alphas 96 to 223).
inline Picture PremultipliedPicture(int width, int height) {
  Picture picture = MakePicture(width, height, true);
  for (uint32_t& p : picture.pixels) {
    const uint32_t a = p >> 24;
    uint32_t c = a << 24;
    for (int i = 0; i < 3; ++i) c |= (Channel(p, i) * a / 255) << (8 * i);
    p = c;
  }
  return picture;
}

// The gradient map looks the luminance up in a 256 x 1 ramp, straight and reversed.
inline void RunGradientMapCases() {
  // A 256 x 1 gradient: texel i = (i, 255 - i, i / 2).
  Picture gradient{256, 1, {}};
  for (uint32_t i = 0; i < 256; ++i) gradient.pixels.push_back(0xFF000000u | i << 16 | (255 - i) << 8 | i / 2);
  const int ramp = MakeGraph(gradient);
  const Picture in = MakePicture(64, 32, false);
  const int from = MakeGraph(in);
  const int to = MakeDrawableGraph(64, 32);
  for (int reverse : {0, 1}) {
    SCOPED_TRACE(reverse);
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGradientMap, {ramp, reverse}), 0);
    const Picture device = ReadGraph(to);
    const Picture model = MapPixels(in, [&](Rgba s) {
      int i = static_cast<int>(std::floor(Luma(s) * 255.0f + 0.001f));
      if (reverse) i = 255 - i;
      return Unpack(gradient.pixels[i]);
    });
    const Picture processor = Processor(in, [&](const BASEIMAGE* s, BASEIMAGE* d) {
      BASEIMAGE g = ToImage(gradient);
      GradientMapFilterImage(s, d, &g, reverse, 0);
      ReleaseBaseImage(&g);
    });
    // A luminance at a step's edge may take the neighbouring texel: one step of the ramp.
    EXPECT_LE(MaxDifference(device, model), 1);
    EXPECT_LE(MaxDifference(device, processor), 1);
  }
  // The premultiplied form looks up the luminance of the colour divided by its alpha: a
  // premultiplied picture whose alphas run from 96 to 223.
  const Picture premultiplied = PremultipliedPicture(37, 23);
  const int pma_from = MakeGraph(premultiplied);
  const int pma_to = MakeDrawableGraph(37, 23);
  for (int reverse : {0, 1}) {
    SCOPED_TRACE(std::string("premultiplied, reverse ") + std::to_string(reverse));
    ASSERT_EQ(RunGraphFilterToGraph(pma_from, pma_to, kGraphFilterGradientMap + 18, {ramp, reverse}), 0);
    const Picture model = MapPixels(premultiplied, Premultiplied([&](Rgba s) {
      int i = static_cast<int>(std::floor(Luma(s) * 255.0f + 0.001f));
      if (reverse) i = 255 - i;
      return Unpack(gradient.pixels[i]);
    }));
    EXPECT_LE(MaxDifference(ReadGraph(pma_to), model), 1);
  }
  DeleteHandle(pma_from);
  DeleteHandle(pma_to);
}

// A gradient that is a cell of a larger picture (a derived graph at an odd offset, of odd
// width): the map reads only the cell, never the contrasting pixels around it. Every row of the
// cell holds the same ramp, whose columns differ by one step per channel, so a luminance at a
// step's edge taking the neighbouring entry is one level off: the tolerance is 1.
inline void RunGradientCellCases() {
  const int cell_x = 5, cell_y = 3, cell_w = 131, cell_h = 3;
  Picture sheet{149, 9, std::vector<uint32_t>(149 * 9, 0xFF00FF00u)};
  for (int y = cell_y; y < cell_y + cell_h; ++y)
    for (int x = 0; x < cell_w; ++x) {
      const uint32_t k = static_cast<uint32_t>(x);
      sheet.pixels[y * sheet.width + cell_x + x] = 0xFF000000u | (k + 60) << 16 | (200 - k) << 8 | (k / 2 + 10);
    }
  const int whole = MakeGraph(sheet);
  const int cell = MakeDerivedGraph(cell_x, cell_y, cell_w, cell_h, whole);
  ASSERT_GE(cell, 0);
  const auto entry = [&](Rgba s, int reverse) {
    int i = static_cast<int>(std::floor(Luma(s) * 255.0f + 0.001f));
    if (reverse) i = 255 - i;
    return Unpack(sheet.pixels[cell_y * sheet.width + cell_x + ((i * cell_w) >> 8)]);
  };
  for (bool pma : {false, true}) {
    const Picture in = pma ? PremultipliedPicture(37, 23) : MakePicture(37, 23, false);
    const int from = MakeGraph(in);
    const int to = MakeDrawableGraph(37, 23);
    for (int reverse : {0, 1}) {
      SCOPED_TRACE(std::string(pma ? "premultiplied" : "plain") + ", reverse " + std::to_string(reverse));
      ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGradientMap + (pma ? 18 : 0), {cell, reverse}), 0);
      const auto look_up = [&](Rgba s) { return entry(s, reverse); };
      const Picture model = pma ? MapPixels(in, Premultiplied(look_up)) : MapPixels(in, look_up);
      EXPECT_LE(MaxDifference(ReadGraph(to), model), 1);
    }
    DeleteHandle(from);
    DeleteHandle(to);
  }
  DeleteHandle(cell);
  DeleteHandle(whole);
}

// The gradient map of one pixel in bytes: the luminance in 4,096ths (1,224, 2,404 and 466
// parts of red, green and blue; with pma the colour first divided by alpha, 255 x c / alpha
// truncated and held to 255, 0 at alpha 0) picks entry i = Y >> 12, the pixel of the gradient's
// first row at column (i x width) >> 8 (with `reverse`, entry 255 - i is looked up); with pma
// the entry's colour is multiplied by its own alpha, c x alpha / 255 truncated.
inline uint32_t GradientMapModel(uint32_t pixel, const Picture& gradient, int reverse, bool pma) {
  const int a = Channel(pixel, 3);
  int c[3];
  for (int k = 0; k < 3; ++k) c[k] = pma ? (a == 0 ? 0 : std::min(255 * Channel(pixel, k) / a, 255)) : Channel(pixel, k);
  int i = (1224 * c[2] + 2404 * c[1] + 466 * c[0]) >> 12;
  if (reverse) i = 255 - i;
  const uint32_t e = gradient.pixels[static_cast<size_t>((i * gradient.width) >> 8)];
  if (!pma) return e;
  const uint32_t ea = e >> 24;
  uint32_t out = ea << 24;
  for (int k = 0; k < 3; ++k) out |= static_cast<uint32_t>(Channel(e, k)) * ea / 255 << (8 * k);
  return out;
}

inline Picture MapBytes(const Picture& source, const std::function<uint32_t(uint32_t)>& f) {
  Picture out = source;
  for (uint32_t& p : out.pixels) p = f(p);
  return out;
}

// The gradient map reads its lookup graph's first row across the graph's whole width, whatever
// the graph's layout: one tile filling its texture, one of odd width in a larger texture, and a
// cell of a larger picture at an odd place. The first row is a ramp of varied alphas; the rows
// below and the pixels around a cell are other colours, which no lookup may reach. The device,
// the processor and the model all work in bytes: the result is exact (tolerance 0), plain and
// premultiplied, straight and reversed, over a picture of odd size that holds every grey
// besides the test pattern.
inline void RunLookupGraphLayoutCases() {
  const auto first_row = [](int x) {
    const uint32_t a = 255 - static_cast<uint32_t>(x * 7 % 128);
    return a << 24 | static_cast<uint32_t>(x % 256) << 16 | static_cast<uint32_t>(255 - x % 256) << 8 | (x * 3 % 256);
  };
  const struct {
    const char* name;
    int width, height;  // the lookup graph's
    int sheet_x, sheet_y, sheet_w, sheet_h;  // a cell of a sheet this size at this place (width 0: none)
  } cases[] = {
      {"one tile filling its texture", 256, 3, 0, 0, 0, 0},
      {"one tile of odd width", 131, 3, 0, 0, 0, 0},
      {"a cell of a larger picture", 131, 3, 5, 3, 149, 9},
  };
  // The pattern and all 256 greys (the luminance of grey g is g x 4,094 / 4,096, one entry below g).
  Picture in = MakePicture(37, 23, true);
  for (int k = 0; k < 256; ++k) in.pixels[k] = static_cast<uint32_t>(96 + k % 160) << 24 | 0x010101u * k;
  Picture plain = in;
  for (uint32_t& p : plain.pixels) p |= 0xFF000000u;
  const Picture premultiplied = MapBytes(in, [](uint32_t p) {
    const uint32_t a = p >> 24;
    uint32_t c = a << 24;
    for (int i = 0; i < 3; ++i) c |= (Channel(p, i) * a / 255) << (8 * i);
    return c;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Picture gradient{c.width, 1, {}};
    for (int x = 0; x < c.width; ++x) gradient.pixels.push_back(first_row(x));
    int sheet = -1, lookup = -1;
    if (c.sheet_w > 0) {
      Picture whole{c.sheet_w, c.sheet_h, std::vector<uint32_t>(static_cast<size_t>(c.sheet_w) * c.sheet_h, 0xFF00FF00u)};
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          whole.pixels[static_cast<size_t>(c.sheet_y + y) * c.sheet_w + c.sheet_x + x] = y == 0 ? first_row(x) : 0xFFFF00FFu;
      sheet = MakeGraph(whole);
      lookup = MakeDerivedGraph(c.sheet_x, c.sheet_y, c.width, c.height, sheet);
    } else {
      Picture graph{c.width, c.height, std::vector<uint32_t>(static_cast<size_t>(c.width) * c.height, 0xFFFF00FFu)};
      std::copy(gradient.pixels.begin(), gradient.pixels.end(), graph.pixels.begin());
      lookup = MakeGraph(graph);
    }
    ASSERT_GE(lookup, 0);
    for (bool pma : {false, true}) {
      const Picture& source = pma ? premultiplied : plain;
      const int from = MakeGraph(source);
      const int to = MakeDrawableGraph(source.width, source.height);
      for (int reverse : {0, 1}) {
        SCOPED_TRACE(std::string(pma ? "premultiplied" : "plain") + ", reverse " + std::to_string(reverse));
        ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGradientMap + (pma ? 18 : 0), {lookup, reverse}), 0);
        const Picture model = MapBytes(source, [&](uint32_t p) { return GradientMapModel(p, gradient, reverse, pma); });
        EXPECT_EQ(MaxDifference(ReadGraph(to), model), 0);
        const Picture processor = Processor(source, [&](const BASEIMAGE* s, BASEIMAGE* d) {
          BASEIMAGE g = ToImage(gradient);
          GradientMapFilterImage(s, d, &g, reverse, pma ? 1 : 0);
          ReleaseBaseImage(&g);
        });
        EXPECT_EQ(MaxDifference(processor, model), 0);
      }
      DeleteHandle(from);
      DeleteHandle(to);
    }
    DeleteHandle(lookup);
    if (sheet >= 0) DeleteHandle(sheet);
  }
}

// The replacement in bytes: a pixel whose colour (with pma divided by its alpha, 255 x c / alpha
// truncated and held to 255, 0 at alpha 0) and alpha equal the target's becomes the new colour
// (with pma its colour multiplied by its alpha, c x alpha / 255 truncated); any other pixel stays.
inline uint32_t ReplacementModel(uint32_t pixel, uint32_t target, uint32_t fresh, bool pma) {
  const int a = Channel(pixel, 3);
  bool match = a == Channel(target, 3);
  for (int k = 0; k < 3; ++k) {
    const int c = pma ? (a == 0 ? 0 : std::min(255 * Channel(pixel, k) / a, 255)) : Channel(pixel, k);
    match = match && c == Channel(target, k);
  }
  if (!match) return pixel;
  if (!pma) return fresh;
  const uint32_t fa = fresh >> 24;
  uint32_t out = fa << 24;
  for (int k = 0; k < 3; ++k) out |= static_cast<uint32_t>(Channel(fresh, k)) * fa / 255 << (8 * k);
  return out;
}

// The replacement, plain and premultiplied, over a 37 x 23 picture (the test pattern with
// pixels planted in it, the last column and row among them) held exactly to the model, on the
// device and in the processor. Planted: the target itself; in the premultiplied form its
// premultiplied bytes (118, 59, 22 at alpha 150: divided, 200.6, 100.3 and 37.4, which the
// processor's table truncates to the target 200, 100, 37); bytes one below, which divide to
// another colour; the target at another alpha; and colour at alpha 0, which stays as it is.
inline void RunReplacementCases() {
  const uint32_t target = 0x96C86425u, fresh = 0x7FC83219u;
  for (bool pma : {false, true}) {
    SCOPED_TRACE(pma ? "premultiplied" : "plain");
    Picture in = pma ? PremultipliedPicture(37, 23) : MakePicture(37, 23, true);
    const uint32_t planted[] = {target, 0x96763B16u, 0x96753A15u, 0x97C86425u, 0x00102030u,
                                pma ? 0x96763B16u : target};
    const int places[] = {0, 40, 100, 36 + 5 * 37, 22 * 37, 37 * 23 - 1};
    for (size_t k = 0; k < std::size(places); ++k) in.pixels[static_cast<size_t>(places[k])] = planted[k];
    const int from = MakeGraph(in);
    const int to = MakeDrawableGraph(37, 23);
    const GraphFilterArgs args = {0xC8, 0x64, 0x25, 0x96, 0xC8, 0x32, 0x19, 0x7F};
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterReplacement + (pma ? 18 : 0), args), 0);
    const Picture model = MapBytes(in, [&](uint32_t p) { return ReplacementModel(p, target, fresh, pma); });
    int replaced = 0;
    for (size_t i = 0; i < in.pixels.size(); ++i) replaced += model.pixels[i] != in.pixels[i] ? 1 : 0;
    EXPECT_EQ(replaced, 2) << "the planted matches, and only they, are replaced";
    EXPECT_EQ(MaxDifference(ReadGraph(to), model), 0);
    const Picture processor = Processor(in, [&](const BASEIMAGE* s, BASEIMAGE* d) {
      ReplacementFilterImage(s, d, target, fresh, pma ? 1 : 0);
    });
    EXPECT_EQ(MaxDifference(processor, model), 0);
    DeleteHandle(from);
    DeleteHandle(to);
  }
}

// The YUV forms whose alpha comes from the picture's right half (modes 15 and 16): the left
// W x H of a 2W-wide picture (in a wider texture) gets the colour of its own Y, U and V and the
// alpha of the red that the right half's Y and V give, worked out in doubles from the
// conversion's constants. Mode 15 reads one packed picture (Y in blue, U in green, V in red);
// mode 16 a Y plane (in red) and a half-size UV graph (U in red, V in green) whose right half
// belongs to the right half of the picture.
inline void RunYuvRightAlphaCases() {
  const auto red = [](double y, double v) { return 1.16394 * (y - 16.0 / 255.0) + 1.595947 * (v - 128.0 / 255.0); };
  const auto colour = [&](int y8, int u8, int v8, int alpha_y8, int alpha_v8) {
    const double y = y8 / 255.0, u = (u8 - 128) / 255.0, v = v8 / 255.0, l = 1.16394 * (y - 16.0 / 255.0);
    const double rgb[3] = {red(y, v), l - 0.390991 * u - 0.812988 * (v - 128.0 / 255.0), l + 2.017944 * u};
    const double a = red(alpha_y8 / 255.0, alpha_v8 / 255.0);
    const auto byte = [](double c) { return static_cast<uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0)); };
    return byte(a) << 24 | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
  };
  const auto y_at = [](int x, int y) { return (x * 37 + y * 23 + 40) % 220 + 16; };
  const auto u_at = [](int x, int y) { return (x * 53 + y * 19 + 60) & 0xFF; };
  const auto v_at = [](int x, int y) { return (x * 29 + y * 41 + 200) & 0xFF; };
  {
    SCOPED_TRACE("mode 15: 13 x 11 of a packed 26 x 11 picture");
    constexpr int W = 13, H = 11;
    Picture packed{2 * W, H, {}};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < 2 * W; ++x)
        packed.pixels.push_back(0xFF000000u | static_cast<uint32_t>(v_at(x, y)) << 16 |
                                static_cast<uint32_t>(u_at(x, y)) << 8 | static_cast<uint32_t>(y_at(x, y)));
    const int from = MakeGraph(packed);
    const int to = MakeDrawableGraph(W, H);
    ASSERT_EQ(RunGraphFilterRectToGraph(from, to, 0, 0, W, H, 0, 0, kGraphFilterYuvToRgbRightAlpha, {-1}), 0);
    Picture model{W, H, {}};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        model.pixels.push_back(colour(y_at(x, y), u_at(x, y), v_at(x, y), y_at(x + W, y), v_at(x + W, y)));
    // Single-precision arithmetic against doubles, rounded to bytes: one step.
    EXPECT_LE(MaxDifference(ReadGraph(to), model), 1);
    DeleteHandle(from);
    DeleteHandle(to);
  }
  {
    // The planes are the top-left corners of larger pictures (28 x 10 of 32 x 16, 14 x 5 of
    // 20 x 7), so that each fills a different share of its texture.
    SCOPED_TRACE("mode 16: 14 x 10 of a 28 x 10 Y plane with a 14 x 5 UV graph");
    constexpr int W = 14, H = 10;
    Picture luma{32, 16, {}}, chroma{20, 7, {}};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) luma.pixels.push_back(0xFF000000u | static_cast<uint32_t>(y_at(x, y)) << 16);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 20; ++x)
        chroma.pixels.push_back(0xFF000000u | static_cast<uint32_t>(u_at(x, y)) << 16 |
                                static_cast<uint32_t>(v_at(x, y)) << 8);
    const int luma_whole = MakeGraph(luma), chroma_whole = MakeGraph(chroma);
    const int y_graph = MakeDerivedGraph(0, 0, 2 * W, H, luma_whole);
    const int uv_graph = MakeDerivedGraph(0, 0, W, H / 2, chroma_whole);
    ASSERT_GE(y_graph, 0);
    ASSERT_GE(uv_graph, 0);
    const int to = MakeDrawableGraph(W, H);
    ASSERT_EQ(RunGraphFilterRectToGraph(y_graph, to, 0, 0, W, H, 0, 0, kGraphFilterYuvToRgbChromaRightAlpha, {uv_graph}),
              0);
    Picture model{W, H, {}};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        model.pixels.push_back(colour(y_at(x, y), u_at(x / 2, y / 2), v_at(x / 2, y / 2), y_at(x + W, y),
                                      v_at(x / 2 + W / 2, y / 2)));
    EXPECT_LE(MaxDifference(ReadGraph(to), model), 1);
    DeleteHandle(y_graph);
    DeleteHandle(uv_graph);
    DeleteHandle(luma_whole);
    DeleteHandle(chroma_whole);
    DeleteHandle(to);
  }
}

// Bicubic and Lanczos-3 double the whole 16 x 16 texture into 32 x 32.
inline void RunScalingCases() {
  const Picture in = MakePicture(16, 16, true);
  const struct {
    const char* name;
    int mode;
    int taps, first;
    double (*weight)(double);
    bool normalise;
  } cases[] = {{"bicubic", kGraphFilterBicubic, 4, -1, CubicWeight, false},
               {"Lanczos-3", kGraphFilterLanczos3, 6, -2, LanczosWeight, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int from = MakeGraph(in);
    const int to = MakeDrawableGraph(32, 32);
    // The source rectangle and destination position are not used: the whole texture goes to
    // (0, 0)-(32, 32).
    ASSERT_EQ(RunGraphFilterRectToGraph(from, to, 4, 4, 8, 8, 3, 3, c.mode, {32, 32}), 0);
    EXPECT_LE(MaxDifference(ReadGraph(to), ScaleModel(in, 32, 32, c.taps, c.first, c.weight, c.normalise)), 1);
    DeleteHandle(from);
    DeleteHandle(to);
  }
}

// Each channel-mix rule picks its shader slot, and the swapped forms swap the images back.
inline void RunChannelMixCases() {
  const Picture source = MakePicture(16, 16, true);
  const Picture blend = BlendPattern(16, 16);
  const int from = MakeGraph(source);
  const int with = MakeGraph(blend);
  const int to = MakeDrawableGraph(16, 16);
  auto expect = [&](const int sel[4]) {
    Picture out = source;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
      uint32_t c = 0;
      const int place[4] = {2, 1, 0, 3};  // red, green, blue, alpha bytes
      for (int o = 0; o < 4; ++o) {
        const uint32_t pick = sel[o] < 4 ? source.pixels[i] : sel[o] < 8 ? blend.pixels[i] : 0;
        const int channel = sel[o] < 8 ? place[sel[o] & 3] : 0;
        c |= (sel[o] < 8 ? (pick >> (8 * channel) & 0xFF) : 0) << (8 * place[o]);
      }
      out.pixels[i] = c;
    }
    return out;
  };
  const struct {
    int sel[4];
    int slot;
  } cases[] = {
      {{2, 1, 0, 3}, 126 + ((2 * 4 + 1) * 4 * 4 + 0 * 4 + 3) * 2},  // all from the source
      {{6, 5, 4, 7}, 126 + ((2 * 4 + 1) * 4 * 4 + 0 * 4 + 3) * 2},  // all from the blend: swapped
      // Greys: slot 86 + (R x 4 + A) x 2 with the blend's A of 4 to 7 (94 to 117).
      {{1, 1, 1, 4}, 86 + (1 * 4 + 4) * 2},                          // "RGBAMix_SGSGSGBR"
      {{0, 0, 0, 5}, 86 + (0 * 4 + 5) * 2},                          // "RGBAMix_SRSRSRBG"
      {{6, 6, 6, 1}, 86 + (2 * 4 + 5) * 2},                          // "RGBAMix_SBSBSBBG", swapped
      // The source's colour with a blend alpha: slot 78 + A x 2 (86 to 93).
      {{0, 1, 2, 5}, 78 + 5 * 2},                                    // "RGBAMix_SRSGSBBG"
      {{4, 5, 6, 2}, 78 + 6 * 2},                                    // the same, swapped
      {{0, 5, 9, 3}, 84},                                            // the general shader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sel[0]) + std::to_string(c.sel[1]) + std::to_string(c.sel[2]) + std::to_string(c.sel[3]));
    ASSERT_EQ(RunGraphFilterCore(1, from, with, to, 255, 1, 0, 0, 16, 16, 0, 0, nullptr, 0, 0,
                                 {c.sel[0], c.sel[1], c.sel[2], c.sel[3]}),
              0);
    EXPECT_EQ(MaxDifference(ReadGraph(to), expect(c.sel)), 0);
    EXPECT_GE(GetGraphFilterShaderCache()[c.slot], 0);
  }
}

// A graph that is the draw target filtered in place, as the effect screen is each frame: the
// boxes just drawn into it (still waiting to be drawn on the device) are what the filter reads,
// the result replaces them, and drawing goes on into the graph afterwards.
inline void RunDrawTargetSourceCase() {
  const int target = MakeFilledDrawableGraph(37, 21, 0xFF000000u);
  ASSERT_EQ(SetDrawTargetScreen(target), 0);
  ASSERT_EQ(DrawFilledBoxShape(3, 2, 20, 15, PackScreenColor(200, 100, 50)), 0);
  ASSERT_EQ(DrawFilledBoxShape(10, 9, 30, 19, PackScreenColor(20, 180, 240)), 0);
  for (int mode : {kGraphFilterInvert, kGraphFilterHsb}) {
    SCOPED_TRACE(mode);
    const GraphFilterArgs args = mode == kGraphFilterHsb ? GraphFilterArgs{0, 180, 0, 0} : GraphFilterArgs{};
    ASSERT_EQ(RunGraphFilter(target, mode, args), 0);
  }
  // After the inversion and the half turn of the hue: each box's colour inverted and then its
  // hue turned by 180 degrees (which, at unchanged saturation and lightness, is the inversion of
  // the colour within its own range: max + min - c).
  const auto expect = [](int r, int g, int b) {
    r = 255 - r, g = 255 - g, b = 255 - b;
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return 0xFF000000u | static_cast<uint32_t>(hi + lo - r) << 16 | static_cast<uint32_t>(hi + lo - g) << 8 |
           static_cast<uint32_t>(hi + lo - b);
  };
  ASSERT_EQ(DrawFilledBoxShape(33, 0, 37, 4, PackScreenColor(1, 2, 3)), 0);
  const Picture out = ReadGraph(target);
  const struct {
    int x, y;
    uint32_t want;
  } points[] = {{5, 4, expect(200, 100, 50)},  {25, 17, expect(20, 180, 240)}, {12, 10, expect(20, 180, 240)},
                {1, 1, expect(0, 0, 0)},       {34, 1, 0xFF010203u}};
  for (const auto& p : points) {
    const uint32_t got = out.At(p.x, p.y);
    for (int i = 0; i < 4; ++i)
      EXPECT_LE(std::abs(Channel(got, i) - Channel(p.want, i)), 2) << p.x << "," << p.y << " got " << std::hex << got
                                                                    << " want " << p.want;
  }
  DeleteHandle(target);

  // The blur of the effect screen: two boxes drawn into a fresh target and blurred in place at
  // once, against the tap model of the same boxes.
  const int blurred = MakeFilledDrawableGraph(37, 21, 0xFF000000u);
  ASSERT_EQ(SetDrawTargetScreen(blurred), 0);
  ASSERT_EQ(DrawFilledBoxShape(3, 2, 20, 15, PackScreenColor(200, 100, 50)), 0);
  ASSERT_EQ(DrawFilledBoxShape(10, 9, 30, 19, PackScreenColor(20, 180, 240)), 0);
  ASSERT_EQ(RunGraphFilter(blurred, kGraphFilterGauss, {8, 300}), 0);
  Picture boxes{37, 21, std::vector<uint32_t>(37 * 21, 0xFF000000u)};
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 37; ++x) {
      if (x >= 3 && x < 20 && y >= 2 && y < 15) boxes.pixels[y * 37 + x] = 0xFFC86432u;
      if (x >= 10 && x < 30 && y >= 9 && y < 19) boxes.pixels[y * 37 + x] = 0xFF14B4F0u;
    }
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(8, 3.0f, &weights);
  // Within the tap model's two steps, as every blur on the devices.
  EXPECT_LE(MaxDifference(ReadGraph(blurred), GaussModel(boxes, size / 2, weights)), 2);
  SetDrawTargetScreen(kDrawScreenBack);
  DeleteHandle(blurred);
}

// A filter into the back screen: the pass draws the source rectangle into the screen's own
// buffer at the destination position (a 17 x 11 picture inverted at (5, 7) of a 64 x 64 screen
// cleared to one colour), nothing else of the screen changes, and no work result is copied.
inline void RunBackScreenCase() {
  ASSERT_EQ(SetDrawTargetScreen(kDrawScreenBack), 0);
  SetBackgroundColor(0x20, 0x40, 0x60, 255);
  ASSERT_EQ(ClearDrawScreen(), 0);
  const Picture small = MakePicture(17, 11, false);
  const int from = MakeGraph(small);
  for (int mode : {kGraphFilterInvert, kGraphFilterGauss}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(ClearDrawScreen(), 0);
    const GraphFilterArgs args = mode == kGraphFilterGauss ? GraphFilterArgs{8, 200} : GraphFilterArgs{};
    ASSERT_EQ(RunGraphFilterRectToGraph(from, kDrawScreenBack, 0, 0, 17, 11, 5, 7, mode, args), 0);
    Picture want;
    if (mode == kGraphFilterInvert) {
      want = MapPixels(small, [](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; });
    } else {
      const float* weights = nullptr;
      const int size = GetGaussFilterWeights(8, 2.0f, &weights);
      want = GaussModel(small, size / 2, weights);
    }
    const IntRect whole{0, 0, 64, 64};
    BASEIMAGE view{};
    ASSERT_EQ(LockDrawTargetImage(&whole, &view), 0);
    const Picture screen = FromImage(view);
    UnlockDrawTargetImage();
    ASSERT_EQ(screen.width, 64);
    int wrong_inside = 0, wrong_outside = 0, worst = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 5 && x < 22 && y >= 7 && y < 18;
        const uint32_t got = screen.At(x, y) & 0xFFFFFFu;
        if (!inside) {
          wrong_outside += got != 0x204060u;
          continue;
        }
        const uint32_t w = want.At(x - 5, y - 7) & 0xFFFFFFu;
        int d = 0;
        for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(Channel(got, i) - Channel(w, i)));
        worst = std::max(worst, d);
        // The inversion exactly; the blur within its tap model's two steps.
        wrong_inside += d > (mode == kGraphFilterGauss ? 2 : 0);
      }
    EXPECT_EQ(wrong_inside, 0) << "worst " << worst;
    EXPECT_EQ(wrong_outside, 0);
  }
  DeleteHandle(from);
}

// Every filter shader by the rows of the shader cache and the two devices' name tables: after a
// reset, one call of the row fills exactly the row's slots (the level's gamma lookup graph and
// value aside, and the older device's copy shader of slot 48, which no row names), each with the
// shader made from the archive member of the row's name (`Member` gives its bytes; the handle
// keeps a copy of the code it was made from). `older`: the Direct3D 9 device's rows, where the
// hue shift takes two shaders and the occlusion and float scale take none.
struct ShaderRowSlot {
  int slot;
  const char* name;
};
inline void RunShaderTableCases(std::string (*Member)(const char* name), bool older) {
  const Picture in = MakePicture(33, 17, true);
  const int from = MakeGraph(in);
  const int with = MakeGraph(BlendPattern(33, 17));
  const int to = MakeDrawableGraph(33, 17);
  const int gradient = MakeGraph(MakePicture(16, 1, false));
  const int chroma = MakeGraph(MakePicture(16, 8, false));
  ASSERT_GE(chroma, 0);
  const GraphFilterArgs fill{2, 128, 1, 0x336699, 255}, clear{2, 128, 0, 0, 0};
  const GraphFilterArgs fill_greater{5, 128, 1, 0x336699, 255}, clear_greater{5, 128, 0, 0, 0};
  const GraphFilterArgs level{40, 200, 150, 10, 240}, two{100, 0xFF0000, 255, 0x0000FF, 255};
  const GraphFilterArgs replace{0x25, 0x2D, 0x0D, 0xFF, 0x11, 0x22, 0x33, 0x44};
  const GraphFilterArgs shift{0, 60, 40, 20}, lock{1, 200, -30, -50};
  const double grad = static_cast<double>(gradient), uv = static_cast<double>(chroma), depth = static_cast<double>(from);
  struct Row {
    const char* row;
    int mode;
    GraphFilterArgs args;
    std::vector<ShaderRowSlot> newer, older;
  };
  const std::vector<Row> rows = {
      {"Gauss 8", 1, {8, 200}, {{0, "Gauss_08Pixel_PS.pso"}}, {{0, "Gauss_08Pixel_PS.pso"}}},
      {"Gauss 16", 1, {16, 200}, {{1, "Gauss_16Pixel_PS.pso"}}, {{1, "Gauss_16Pixel_PS.pso"}}},
      {"Gauss 32", 1, {32, 200}, {{2, "Gauss_32Pixel_PS.pso"}}, {{2, "Gauss_32Pixel_PS.pso"}}},
      {"bright clip less", 3, clear, {{3, "BrightClipLess.pso"}}, {{3, "BrightClipLess.pso"}}},
      {"bright clip less, PMA", 21, clear, {{4, "BrightClipLess_PMA.pso"}}, {{4, "BrightClipLess_PMA.pso"}}},
      {"bright clip fill less", 3, fill, {{5, "BrightClipFillLess.pso"}}, {{5, "BrightClipFillLess.pso"}}},
      {"bright clip fill less, PMA", 21, fill, {{6, "BrightClipFillLess_PMA.pso"}}, {{6, "BrightClipFillLess_PMA.pso"}}},
      {"bright clip greater", 3, clear_greater, {{7, "BrightClipGreater.pso"}}, {{7, "BrightClipGreater.pso"}}},
      {"bright clip greater, PMA", 21, clear_greater, {{8, "BrightClipGreater_PMA.pso"}},
       {{8, "BrightClipGreater_PMA.pso"}}},
      {"bright clip fill greater", 3, fill_greater, {{9, "BrightClipFillGreater.pso"}}, {{9, "BrightClipFillGreater.pso"}}},
      {"bright clip fill greater, PMA", 21, fill_greater, {{10, "BrightClipFillGreater_PMA.pso"}},
       {{10, "BrightClipFillGreater_PMA.pso"}}},
      {"brightness scale", 4, {30, 220}, {{11, "BrightnessScale.pso"}}, {{11, "BrightnessScale.pso"}}},
      {"brightness scale, PMA", 22, {30, 220}, {{12, "BrightnessScale_PMA.pso"}}, {{12, "BrightnessScale_PMA.pso"}}},
      {"down-scale 2", 2, {2}, {{13, "DownScaleX2.pso"}}, {{13, "DownScaleX2.pso"}}},
      {"down-scale 4", 2, {4}, {{14, "DownScaleX4.pso"}}, {{14, "DownScaleX4.pso"}}},
      {"down-scale 8", 2, {8}, {{15, "DownScaleX8.pso"}}, {{15, "DownScaleX8.pso"}}},
      {"HSB shift", 5, shift, {{16, "Hsb_HSB_BASE.pso"}}, {{16, "Hsb_RGB_TO_HSB.pso"}, {18, "Hsb_HSB_TO_RGB.pso"}}},
      {"HSB shift, PMA", 23, shift, {{17, "Hsb_HSB_BASE_PMA.pso"}},
       {{17, "Hsb_RGB_TO_HSB_PMA.pso"}, {19, "Hsb_HSB_TO_RGB_PMA.pso"}}},
      {"HSB lock", 5, lock, {{18, "Hsb_HSB_HLOCK.pso"}}, {{20, "Hsb_HSB_HLOCK.pso"}}},
      {"HSB lock, PMA", 23, lock, {{19, "Hsb_HSB_HLOCK_PMA.pso"}}, {{21, "Hsb_HSB_HLOCK_PMA.pso"}}},
      {"mono", 0, {30, -45}, {{22, "Mono.pso"}}, {{22, "Mono.pso"}}},
      {"invert", 6, {}, {{23, "Invert.pso"}}, {{23, "Invert.pso"}}},
      {"invert, PMA", 24, {}, {{24, "Invert_PMA.pso"}}, {{24, "Invert_PMA.pso"}}},
      {"level", 7, level, {{25, "Level.pso"}}, {{25, "Level.pso"}}},
      {"level, PMA", 25, level, {{26, "Level_PMA.pso"}}, {{26, "Level_PMA.pso"}}},
      {"two colour", 8, two, {{29, "TwoColor.pso"}}, {{29, "TwoColor.pso"}}},
      {"two colour, PMA", 26, two, {{30, "TwoColor_PMA.pso"}}, {{30, "TwoColor_PMA.pso"}}},
      {"gradient map", 9, {grad, 0}, {{31, "GradientMap.pso"}}, {{31, "GradientMap.pso"}}},
      {"gradient map, PMA", 27, {grad, 0}, {{32, "GradientMap_PMA.pso"}}, {{32, "GradientMap_PMA.pso"}}},
      {"gradient map reversed", 9, {grad, 1}, {{33, "GradientMapRev.pso"}}, {{33, "GradientMapRev.pso"}}},
      {"gradient map reversed, PMA", 27, {grad, 1}, {{34, "GradientMapRev_PMA.pso"}}, {{34, "GradientMapRev_PMA.pso"}}},
      {"replacement", 10, replace, {{35, "Replacement.pso"}}, {{35, "Replacement.pso"}}},
      {"replacement, PMA", 28, replace, {{36, "Replacement_PMA.pso"}}, {{36, "Replacement_PMA.pso"}}},
      {"premultiplied alpha", 11, {}, {{37, "PremultipliedAlpha.pso"}}, {{37, "PremultipliedAlpha.pso"}}},
      {"interpolated alpha", 12, {}, {{38, "InterpolatedAlpha.pso"}}, {{38, "InterpolatedAlpha.pso"}}},
      {"YUV", 13, {}, {{39, "Y2uv2ToRgb.pso"}}, {{39, "Y2uv2ToRgb.pso"}}},
      {"YUV with a UV graph", 14, {uv}, {{40, "Y2uv1ToRgb.pso"}}, {{40, "Y2uv1ToRgb.pso"}}},
      {"YUV, RRA", 15, {}, {{41, "Y2uv2ToRgb_RRA.pso"}}, {{41, "Y2uv2ToRgb_RRA.pso"}}},
      {"YUV with a UV graph, RRA", 16, {uv}, {{42, "Y2uv1ToRgb_RRA.pso"}}, {{42, "Y2uv1ToRgb_RRA.pso"}}},
      {"bicubic", 17, {33, 17}, {{43, "Bicubic.pso"}}, {{43, "Bicubic.pso"}}},
      {"Lanczos-3", 18, {33, 17}, {{44, "Lanczos3.pso"}}, {{44, "Lanczos3.pso"}}},
      {"SSAO", 19, {depth, 4.0, 0.05, 0.0, 0.0, 0x000000, 1.0},
       {{45, "SSAO.pso"}, {46, "SSAO_Blur.pso"}, {47, "SSAO_MIX.pso"}}, {}},
      {"float colour scale", 20, {0.5, 0.5, 0.5, 1.0, 0.25, 0.0, 0.0, 0.0}, {{49, "FloatColorScale.pso"}}, {}},
  };
  // Slot 27 and 28: the level's lookup graph and gamma; 48: no row's.
  const auto unnamed = [](int slot) { return slot == 27 || slot == 28 || slot == 48; };
  const auto check = [&](const std::vector<ShaderRowSlot>& want) {
    const int* cache = GetGraphFilterShaderCache();
    for (int slot = 0; slot < 638; ++slot) {
      if (unnamed(slot)) continue;
      const ShaderRowSlot* row_slot = nullptr;
      for (const ShaderRowSlot& w : want)
        if (w.slot == slot) row_slot = &w;
      if (row_slot == nullptr) {
        EXPECT_EQ(cache[slot], -1) << "slot " << slot << " filled";
        continue;
      }
      const ShaderHandleData* shader = GetShaderData(cache[slot]);
      ASSERT_NE(shader, nullptr) << "slot " << slot << " empty";
      const std::string member = Member(row_slot->name);
      ASSERT_FALSE(member.empty()) << row_slot->name << " is not in the archive";
      ASSERT_NE(shader->code, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(shader->code), static_cast<size_t>(shader->code_size)), member)
          << "slot " << slot << " is not " << row_slot->name;
    }
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    ResetGraphFilterShaderCache();
    ASSERT_EQ(RunGraphFilterToGraph(from, to, r.mode, r.args), 0);
    check(older ? r.older : r.newer);
  }
  // The blend kinds: slot 50 + kind, the kinds 17 to 33 the premultiplied forms of 0 and 2 to 16.
  const char* const kinds[17] = {"Normal",  "",        "Multiple",  "Difference", "Add",       "Screen",
                                 "Overlay", "Dodge",   "Burn",      "Darken",     "Lighten",   "SoftLight",
                                 "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh", "Multiple_AOnly"};
  for (int kind = 0; kind < 34; ++kind) {
    if (kind == 1 || kind == 18) continue;
    const int base = kind >= 17 ? kind - 17 : kind;
    const std::string name = std::string("BasBF_") + kinds[base] + (kind >= 17 ? "_PMA" : "") + ".pso";
    SCOPED_TRACE(name);
    ResetGraphFilterShaderCache();
    ASSERT_EQ(RunGraphFilterCore(1, from, with, to, 255, kind, 0, 0, 33, 17, 0, 0, nullptr, 0, 0, {}), 0);
    check({{50 + kind, name.c_str()}});
  }
  for (int g : {from, with, to, gradient, chroma}) DeleteHandle(g);
}

// A float graph filtered into itself goes through a work target of float channels with the
// graph's channel bits: the halving down-scale of a 7 x 5 graph, every pixel of one colour,
// leaves its 3 x 2 pixels that colour. Four half floats (1.75, -0.5, 2.25, 0.375) come back
// each channel within one step of a half float (2^-10 of it: the target's rounding of the mean
// of equal texels), where a work target of 8-bit channels would hold them to (1, 0, 1, 0.375).
// Four floats whose channels lie between two half floats (1.75 + 2^-20, -0.5 - 2^-21,
// 2.25 + 2^-19, 0.375 + 2^-22) come back within two steps of a float (2^-22 of it), where a work
// target of half floats would round each to the nearest half float, 2^-23 or more of it away.
// A drawable graph of 128 colour bits in four float channels (no channel bits named) is one of
// four floats too. (The work target and the graph have the same channels, so the closing copy
// takes the rows as they are.)
inline void RunFloatWorkTargetCases() {
  const struct {
    const char* name;
    int texture_format, bits;
    float colour[4];
    double step;  // the tolerance, relative to each channel
    bool drawable;
  } cases[] = {
      {"four half floats", 25, 16, {1.75f, -0.5f, 2.25f, 0.375f}, 1.0 / 1024.0, false},
      {"four floats", 26, 32,
       {1.75f + 0x1p-20f, -0.5f - 0x1p-21f, 2.25f + 0x1p-19f, 0.375f + 0x1p-22f}, 0x1p-22, false},
      {"a drawable graph of 128 bits in four float channels", 26, 32,
       {1.75f + 0x1p-20f, -0.5f - 0x1p-21f, 2.25f + 0x1p-19f, 0.375f + 0x1p-22f}, 0x1p-22, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    testsupport::ChannelPicture picture = testsupport::MakeChannelPicture(k.name, k.texture_format, 4, k.bits, 1, 7, 5);
    const size_t bytes = static_cast<size_t>(k.bits / 8);
    for (size_t i = 0; i < picture.bytes.size(); i += bytes) {
      const float value = k.colour[i / bytes % 4];
      if (k.bits == 16) {
        const uint16_t h = FloatToHalfFloat(value);
        picture.bytes[i] = static_cast<uint8_t>(h & 0xFF);
        picture.bytes[i + 1] = static_cast<uint8_t>(h >> 8);
      } else {
        std::memcpy(&picture.bytes[i], &value, 4);
      }
    }
    int graph = -1;
    if (k.drawable) {
      GraphCreateSettings settings;
      InitGraphCreateSettings(&settings);
      settings.drawable = 1;
      settings.drawable_float = 1;
      settings.drawable_channel_count = 4;
      settings.color_bits = 128;
      graph = MakeGraphFromSettings(&settings, picture.width, picture.height, 0, 0, 0);
      BASEIMAGE image{};
      ASSERT_EQ(testsupport::MakeChannelImage(picture, &image), 0);
      ASSERT_EQ(BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0), 0);
      ReleaseBaseImage(&image);
    } else {
      graph = testsupport::MakeChannelGraph(picture, 0);
    }
    ASSERT_GE(graph, 0);
    GraphHandleData* g = GetGraphData(graph);
    ASSERT_EQ(g->image->format.float_channels, 1);
    if (!k.drawable) ASSERT_EQ(g->image->format.channel_bits, k.bits);
    ASSERT_EQ(RunGraphFilter(graph, kGraphFilterDownScale, {2}), 0);
    const IntRect whole{0, 0, picture.width, picture.height};
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_Platform_LockGraph(g, &whole, &view), 0);
    ASSERT_EQ(view.color_format.float_flag, 1);
    ASSERT_EQ(view.color_format.bits_per_channel, k.bits);
    for (int y = 0; y < picture.height / 2; ++y)
      for (int x = 0; x < picture.width / 2; ++x)
        for (int c = 0; c < 4; ++c) {
          const uint8_t* at = static_cast<const uint8_t*>(view.pixels) + static_cast<size_t>(y) * view.pitch +
                              static_cast<size_t>(x) * 4 * bytes + static_cast<size_t>(c) * bytes;
          float got = 0.0f;
          if (k.bits == 16) {
            uint16_t h = 0;
            std::memcpy(&h, at, 2);
            got = HalfFloatToFloat(h);
          } else {
            std::memcpy(&got, at, 4);
          }
          EXPECT_NEAR(got, k.colour[c], std::fabs(k.colour[c]) * k.step) << x << ", " << y << " channel " << c;
        }
    Graphics_Platform_UnlockDrawTarget();
    DeleteHandle(graph);
  }
}

// The passes pick their work targets (`WorkEntry` reads the device's table) and copy back
// only work results.
inline void RunPassCases(int (*WorkEntry)(int width, int height, int slot)) {
  const Picture in = MakePicture(64, 32, false);
  const Picture inverted = MapPixels(in, [](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; });
  {
    SCOPED_TRACE("in place, one pass: work slot 1, copied back");
    const int g = MakeGraph(in);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
    EXPECT_TRUE(Valid(WorkEntry(64, 32, 1)));
    EXPECT_FALSE(Valid(WorkEntry(64, 32, 0)));
    EXPECT_EQ(MaxDifference(ReadGraph(g), inverted), 0);
    DeleteHandle(g);
  }
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(8, 2.0f, &weights);
  const Picture blurred = GaussModel(in, size / 2, weights);
  {
    SCOPED_TRACE("Gauss to another graph: slot 0, then the destination itself");
    const int from = MakeGraph(in);
    const int to = MakeDrawableGraph(64, 32);
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterGauss, {8, 200}), 0);
    EXPECT_TRUE(Valid(WorkEntry(64, 32, 0)));
    EXPECT_LE(MaxDifference(ReadGraph(to), blurred), 2);
    DeleteHandle(from);
    DeleteHandle(to);
  }
  {
    SCOPED_TRACE("Gauss in place over four texture pieces: assembled, slot 0, slot 1, copied back");
    const int g = MakeGraph(in, 32);
    ASSERT_GT(GetGraphData(g)->tile_count, 1);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterGauss, {8, 200}), 0);
    EXPECT_TRUE(Valid(WorkEntry(64, 32, 1)));
    EXPECT_LE(MaxDifference(ReadGraph(g), blurred), 2);
    DeleteHandle(g);
  }
  // Each side of a work target is the smallest power of two that holds the source's: a side
  // that is a power of two already is kept, not doubled.
  const struct {
    const char* name;
    int width, height, work_width, work_height;
  } sizes[] = {
      {"300 x 200 in 512 x 256 work targets", 300, 200, 512, 256},
      {"64 x 32, powers of two, in 64 x 32 work targets", 64, 32, 64, 32},
      {"17 x 5 in 32 x 8 work targets", 17, 5, 32, 8},
      {"1 x 129 in 1 x 256 work targets", 1, 129, 1, 256},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    const Picture picture = MakePicture(c.width, c.height, false);
    const int g = MakeGraph(picture);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
    const int work = WorkEntry(c.width, c.height, 1);
    ASSERT_TRUE(Valid(work));
    int tw = 0, th = 0;
    GetGraphDimensions(work, &tw, &th);
    EXPECT_EQ(tw, c.work_width);
    EXPECT_EQ(th, c.work_height);
    const Picture want = MapPixels(picture, [](Rgba s) { return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a}; });
    const Picture out = ReadGraph(g);
    EXPECT_EQ(out.At(0, 0), want.At(0, 0));
    EXPECT_EQ(out.At(c.width - 1, c.height - 1), want.At(c.width - 1, c.height - 1));
    DeleteHandle(g);
  }
  {
    SCOPED_TRACE("a cell 17 wide from column 24 of its picture, in place: assembled first, only the cell changed");
    const int whole = MakeGraph(in);
    const int cell = MakeDerivedGraph(24, 0, 17, 32, whole);
    ASSERT_GE(cell, 0);
    ASSERT_EQ(RunGraphFilter(cell, kGraphFilterInvert), 0);
    const Picture out = ReadGraph(whole);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x)
        ASSERT_EQ(out.At(x, y), x >= 24 && x < 41 ? inverted.At(x, y) : in.At(x, y)) << x << "," << y;
    DeleteHandle(cell);
    DeleteHandle(whole);
  }
  {
    // The destination cannot be drawn into, so the pass writes a work target; a 17 x 11 source
    // lies in a 32 x 16 texture, far smaller than the place it is written to, near the far
    // corner of a 101 x 51 picture: the work target reaches that place.
    SCOPED_TRACE("17 x 11 written at (83, 39) of a 101 x 51 graph: the work target reaches the destination");
    const Picture small = MakePicture(17, 11, false);
    const Picture large = MakePicture(101, 51, true);
    const int from = MakeGraph(small);
    const int to = MakeGraph(large);
    ASSERT_EQ(RunGraphFilterRectToGraph(from, to, 0, 0, 17, 11, 83, 39, kGraphFilterInvert), 0);
    const Picture out = ReadGraph(to);
    ASSERT_EQ(out.pixels.size(), large.pixels.size());
    for (int y = 0; y < 51; ++y)
      for (int x = 0; x < 101; ++x) {
        const bool inside = x >= 83 && x < 100 && y >= 39 && y < 50;
        const uint32_t s = inside ? small.At(x - 83, y - 39) : 0;
        const uint32_t want = inside ? (s & 0xFF000000u) | (~s & 0x00FFFFFFu) : large.At(x, y);
        ASSERT_EQ(out.At(x, y), want) << x << "," << y;
      }
    DeleteHandle(from);
    DeleteHandle(to);
  }
  {
    SCOPED_TRACE("work targets deleted with every graph are made again");
    ReleaseAllGraphHandles();
    EXPECT_EQ(WorkEntry(64, 32, 1), -1);
    const int g = MakeGraph(in);
    ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
    EXPECT_TRUE(Valid(WorkEntry(64, 32, 1)));
    EXPECT_EQ(MaxDifference(ReadGraph(g), inverted), 0);
  }
}

// A pass that cannot bind its gradient graph fails the call and nothing is copied.
inline void RunFailingPassCase() {
  const Picture in = MakePicture(64, 32, false);
  const int g = MakeGraph(in);
  // The gradient graph is not a graph: the pass cannot bind it.
  EXPECT_EQ(RunGraphFilter(g, kGraphFilterGradientMap, {12345, 0}), -1);
  EXPECT_EQ(MaxDifference(ReadGraph(g), in), 0);
  const int to = MakeDrawableGraph(64, 32);
  const Picture before = ReadGraph(to);
  EXPECT_EQ(RunGraphFilterToGraph(g, to, kGraphFilterGradientMap, {12345, 0}), -1);
  EXPECT_EQ(MaxDifference(ReadGraph(to), before), 0);
}

// Shader cache slots are made once, emptied with their handle, and reset with the device.
inline void RunShaderCacheCase(const std::function<void()>& restart_device) {
  const int g = MakeGraph(MakePicture(16, 16, false));
  ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
  const int shader = GetGraphFilterShaderCache()[23];
  ASSERT_GE(shader, 0);
  ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
  EXPECT_EQ(GetGraphFilterShaderCache()[23], shader);
  // Deleting the shader handle empties its slot; the next call makes it again.
  DeleteHandle(shader);
  EXPECT_EQ(GetGraphFilterShaderCache()[23], -1);
  ASSERT_EQ(RunGraphFilter(g, kGraphFilterInvert), 0);
  EXPECT_GE(GetGraphFilterShaderCache()[23], 0);
  // Three inversions.
  EXPECT_EQ(MaxDifference(ReadGraph(g), MapPixels(MakePicture(16, 16, false), [](Rgba s) {
              return Rgba{1 - s.r, 1 - s.g, 1 - s.b, s.a};
            })),
            0);
  restart_device();
  EXPECT_EQ(GetGraphFilterShaderCache()[23], -1);
}


// A device lost and made again, several times over, with filters between: each device set-up
// lets the earlier device's filter shaders and the level's gamma graph go, so the counts of
// shader and graph handles after each round's filters stay those of the first round, and the
// filters still give their results (a double inversion gives the picture back). The pictures are
// made anew each round (a graph filled by a transfer keeps no source to be refilled from).
inline void RunDeviceLossCase(const std::function<void()>& lose_and_restore) {
  const Picture in = MakePicture(21, 13, false);
  auto shader_count = [] {
    const HandleManager* shaders = GetHandleManager(HandleType::Shader);
    return shaders != nullptr ? shaders->count : -1;
  };
  int graphs = -1, shaders = -1;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int from = MakeGraph(in);
    const int to = MakeDrawableGraph(21, 13);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterLevel, {40, 200, 150, 10, 240}), 0);
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterInvert), 0);
    ASSERT_EQ(RunGraphFilter(to, kGraphFilterInvert), 0);
    EXPECT_EQ(MaxDifference(ReadGraph(to), in), 0);
    if (round == 0) {
      graphs = GetGraphHandleCount();
      shaders = shader_count();
      EXPECT_GT(shaders, 0);
    } else {
      EXPECT_EQ(GetGraphHandleCount(), graphs);
      EXPECT_EQ(shader_count(), shaders);
    }
    DeleteHandle(from);
    DeleteHandle(to);
    lose_and_restore();
  }
}


// The level's gamma graph deleted between two level filters of the same gamma (as every graph
// is when all graphs go): its handle entry falls back to -1, the next level filter makes a new
// graph and fills it although the gamma has not changed, so both results follow the curve.
inline void RunGammaGraphRemadeCase() {
  const Picture in = MakePicture(19, 11, false);
  const Picture model = MapPixels(in, [](Rgba s) {
    return LevelModel(s, 40 / 255.0f, 200 / 255.0f, 1.5f, 10 / 255.0f, 240 / 255.0f);
  });
  const int from = MakeGraph(in);
  const int to = MakeDrawableGraph(19, 11);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RunGraphFilterToGraph(from, to, kGraphFilterLevel, {40, 200, 150, 10, 240}), 0);
    EXPECT_LE(MaxDifference(ReadGraph(to), model), 1);
    const int gamma_graph = GetGraphFilterShaderCache()[27];
    ASSERT_GE(gamma_graph, 0);
    ASSERT_EQ(DeleteHandle(gamma_graph), 0);
    EXPECT_EQ(GetGraphFilterShaderCache()[27], -1) << "the handle entry is the graph's lost flag";
  }
  DeleteHandle(from);
  DeleteHandle(to);
}


// The blend kinds with an alpha of their own (Normal_AlphaCh, Add_AlphaCh and their premultiplied
// forms) at ratio 0 over a source whose left columns have alpha 0: there the new alpha is 0 and
// the output is transparent black, as the processor's, whether the blend writes into another
// graph (which held a colour) or into its source through a work target that an unrelated filter
// used just before; elsewhere the output is the processor's within the kind's bound.
inline void RunOwnAlphaZeroCases() {
  Picture source = MakePicture(21, 13, true);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 10; ++x) source.pixels[static_cast<size_t>(y) * 21 + x] &= 0x00FFFFFFu;
  const Picture blend = BlendPattern(21, 13);
  for (int kind : {14, 15, 31, 32}) {
    for (bool in_place : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (in_place ? ", in place" : ", into another graph"));
      const int from = MakeGraph(source);
      const int with = MakeGraph(blend);
      const int to = in_place ? from : MakeFilledDrawableGraph(21, 13, 0xFF102030u);
      ASSERT_GE(from, 0);
      ASSERT_GE(with, 0);
      ASSERT_GE(to, 0);
      {
        // Another picture of the same size through the work targets first.
        const int other = MakeGraph(MakePicture(21, 13, false));
        ASSERT_EQ(RunGraphFilter(other, kGraphFilterInvert), 0);
        ASSERT_EQ(RunGraphFilterCore(1, other, with, other, 255, 0, 0, 0, 21, 13, 0, 0, nullptr, 0, 0, {}), 0);
        DeleteHandle(other);
      }
      ASSERT_EQ(RunGraphFilterCore(1, from, with, to, 0, kind, 0, 0, 21, 13, 0, 0, nullptr, 0, 0, {}), 0);
      const Picture out = ReadGraph(to);
      int not_cleared = 0;
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 10; ++x) not_cleared += out.At(x, y) != 0u;
      EXPECT_EQ(not_cleared, 0);
      const Picture processor = Processor(source, [&](const BASEIMAGE* s, BASEIMAGE* d) {
        BASEIMAGE b = ToImage(blend);
        GraphBlendImages(s, &b, d, kind, 0.0f);
        ReleaseBaseImage(&b);
      });
      EXPECT_EQ(MaxDifference(processor, Picture{21, 13, std::vector<uint32_t>(21 * 13, 0u)}, 0, 0, 10, 13), 0);
      EXPECT_LE(MaxDifference(out, processor), 4);
      DeleteHandle(from);
      DeleteHandle(with);
      if (!in_place) DeleteHandle(to);
    }
  }
}

}  // namespace filter_cases
