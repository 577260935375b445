// Text drawing and measuring: the entry wrappers, the layout routine that measures and draws
// for all of them, the draws of a texture cache through the graphics front end, and the
// software path that writes cached glyph pixels into MEMIMGs and the font screens.
#include "media/font/text_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory_arith.h"
#include "media/core/print.h"
#include "media/font/font_graphics.h"
#include "media/font/font_handle.h"
#include "media/font/glyph_cache.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/graph_draw.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/mask_screen.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"
#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"
#include "media/soft/mem_img_draw.h"
#include "media/soft/mem_img_rotated.h"
#include "media/window/main_window.h"

namespace ZiDiv {

namespace text_draw_detail {

constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;

int FrontSubRect(int x, int y, int sx, int sy, int w, int h, int graph) {
  return DrawGraphSubRect(x, y, sx, sy, w, h, graph, 1, 0, 0);
}
int FrontSubRectStretchedF(float x1, float y1, float x2, float y2, int sx, int sy, int w, int h,
                           int graph) {
  return DrawGraphSubRectStretchedF(x1, y1, x2, y2, sx, sy, w, h, graph, 1);
}
int FrontGraphAt(int x, int y, int graph) { return DrawGraphAt(x, y, graph, 1); }
int FrontGraphStretchedF(float x1, float y1, float x2, float y2, int graph) {
  return DrawGraphStretchedF(x1, y1, x2, y2, graph, 1);
}
int FrontQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
               int graph) {
  return DrawGraphOnQuadF(x1, y1, x2, y2, x3, y3, x4, y4, graph, 1);
}

const TextDrawCalls kFrontEndCalls = {
    FrontSubRect, FrontSubRectStretchedF, FrontGraphAt, FrontGraphStretchedF, FrontQuadF,
    SetBrightnessRGB, GetBrightnessRGB,
};
const TextDrawCalls* g_calls = &kFrontEndCalls;

// The font screens, both in the screen's format: one with a colour key, one with alpha.
MEMIMG g_key_screen{};
MEMIMG g_alpha_screen{};

int g_drawing = 0;

struct Rgb {
  int r, g, b;
};

// The destination pixel of each value a memory cell can hold, for one text's colours: plain
// fonts [1] text and [2] edge; anti-aliased fonts the glyph level (less one) in the low nibble
// and, for edge fonts, the edge level in the high nibble. A value is kLeave (the pixel stays),
// kWrite, or for edge fonts kUnknown until its first pixel asks for it.
struct GlyphColors {
  enum State : uint8_t { kLeave, kWrite, kUnknown };
  uint32_t value[256];
  State state[256];
};

struct DrawContext {
  FontHandleData* font;
  const TextLayoutRequest* request;
  Rgb text, edge;
  Rgb current;  // the brightness in force (texture path)
  bool brightness_known;
  float scale_x, scale_y;
  float sine, cosine;
  float half_pixel;  // -0.5 when the back end needs the half-pixel offset
  GlyphColors colors;  // software destination only
};

Rgb SplitColor(uint32_t color) {
  Rgb c{};
  UnpackScreenColor(color, &c.r, &c.g, &c.b);
  return c;
}

void SetBrightness(DrawContext& c, const Rgb& rgb) {
  if (c.brightness_known && c.current.r == rgb.r && c.current.g == rgb.g && c.current.b == rgb.b) {
    return;
  }
  g_calls->set_brightness(rgb.r, rgb.g, rgb.b);
  c.current = rgb;
  c.brightness_known = true;
}

// ---- Pixels of the memory cache into a MEMIMG ----------------------------------------------

// An image whose 4-byte pixels carry an alpha byte: A8R8G8B8, or an R5G6B5 word with the alpha
// in byte 2.
bool HasAlphaChannel(const MEMIMG* image) {
  return image->base->use_alpha != 0 && image->base->use_palette == 0 &&
         (image->base->format == kMemImgFormatXrgb8888 || image->base->format == kMemImgFormatRgb565);
}

uint32_t Pack(const MEMIMG* image, const Rgb& c, int alpha) {
  if (image->base->format == kMemImgFormatXrgb8888 && HasAlphaChannel(image)) {
    return uint32_t(alpha) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
  }
  return PackColorInFormat(image->base->color_data, c.r, c.g, c.b, alpha);
}

// The pixel of an anti-aliased edge font's cell value: glyph level g (0 to 15) and edge level
// e. A full glyph covers the edge; a partial one lies over the edge, their alphas and colours
// joined; an edge alone shows at its own level.
uint32_t EdgeLevelPixel(const DrawContext& c, const MEMIMG* image, int g, int e) {
  if (g == 15) return Pack(image, c.text, 255);
  if (g == 0) return Pack(image, c.edge, 16 * e);
  const int a = 16 * g + (15 - g) * e;
  const int f = g * 4096 / a;
  const Rgb mix{c.edge.r + (c.text.r - c.edge.r) * f / 256, c.edge.g + (c.text.g - c.edge.g) * f / 256,
                c.edge.b + (c.text.b - c.edge.b) * f / 256};
  return Pack(image, mix, a);
}

GlyphColors ColorsFor(const DrawContext& c, const MEMIMG* image) {
  GlyphColors colors{};
  const bool edge = FontTypeHasEdge(c.font->type);
  if (!FontTypeIsAntialiased(c.font->type)) {
    colors.value[1] = Pack(image, c.text, 255);
    colors.state[1] = GlyphColors::kWrite;
    if (edge) {
      colors.value[2] = Pack(image, c.edge, 255);
      colors.state[2] = GlyphColors::kWrite;
    }
    return colors;
  }
  if (!edge) {
    // Level g shows the text colour at alpha 16 g; 0 leaves the pixel.
    for (int g = 1; g < 16; ++g) {
      colors.value[g] = Pack(image, c.text, 16 * g);
      colors.state[g] = GlyphColors::kWrite;
    }
    return colors;
  }
  // Glyph and edge levels make 255 values, of which a text uses few.
  for (int v = 1; v < 256; ++v) colors.state[v] = GlyphColors::kUnknown;
  return colors;
}

void StorePixel(uint8_t* out, int size, uint32_t value) {
  if (size == 4) {
    std::memcpy(out, &value, 4);
  } else if (size == 2) {
    const uint16_t v16 = static_cast<uint16_t>(value);
    std::memcpy(out, &v16, 2);
  } else {
    *out = static_cast<uint8_t>(value);
  }
}

// Joins a colour at `alpha` (1 to 254) over a pixel of a font screen that already holds a layer
// (alpha `below` above 0), so that blending the result later gives what blending the two layers
// one after the other gives: both alphas in 255ths, each colour weighted by its share of the
// joined alpha, rounded to the nearest step.
uint32_t JoinOverLayer(const MEMIMG* image, const Rgb& under, int below, const Rgb& c, int alpha) {
  const int keep = 255 - alpha;
  const int joined = alpha * 255 + below * keep;
  const auto mix = [&](int top, int lower) {
    return (top * alpha * 255 + lower * below * keep + joined / 2) / joined;
  };
  return Pack(image, Rgb{mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)}, (joined + 127) / 255);
}

// Lays a character image's pixel, its colour at `alpha` (0 to 255), over a destination pixel:
// over a font screen with alpha the two layers are joined, into a destination without
// an alpha channel the colours are mixed, rounded to the nearest step.
void OverPixel(const MEMIMG* image, uint8_t* out, const Rgb& c, int alpha) {
  if (alpha <= 0) return;
  if (HasAlphaChannel(image)) {
    uint32_t d;
    std::memcpy(&d, out, 4);
    Rgb under{};
    int below = 0;
    UnpackColorInFormat(image->base->color_data, d, &under.r, &under.g, &under.b, &below);
    const uint32_t v = alpha < 255 && below != 0 ? JoinOverLayer(image, under, below, c, alpha)
                                                 : Pack(image, c, alpha > 255 ? 255 : alpha);
    std::memcpy(out, &v, 4);
    return;
  }
  const int size = image->base->color_data->bytes_per_pixel;
  if (alpha >= 255) {
    StorePixel(out, size, Pack(image, c, 255));
    return;
  }
  const int keep = 255 - alpha;
  uint32_t d = 0;
  std::memcpy(&d, out, static_cast<size_t>(size));
  int r = 0, g = 0, b = 0, a = 255;
  UnpackColorInFormat(image->base->color_data, d, &r, &g, &b, &a);
  const auto mix = [&](int top, int under) { return (top * alpha + under * keep + 127) / 255; };
  StorePixel(out, size, Pack(image, Rgb{mix(c.r, r), mix(c.g, g), mix(c.b, b)}, 255));
}

// Paints a glyph-sized block of pixels with its top-left at (x, y) (vertical text: turned a
// quarter clockwise, its top edge at column x - 1 going left), clipped to `clip`. For each row
// gy inside the clip, `row_paint(gy)` gives a callable that paints the glyph's column gx into
// the destination pixel it is given.
template <typename RowPaint>
void PaintBlockPixels(const DrawContext& c, int width, int height, int x, int y, bool vertical,
                      RowPaint row_paint) {
  MEMIMG* image = c.request->destination;
  IntRect clip = c.request->clip;
  clip.left = std::max(clip.left, 0);
  clip.top = std::max(clip.top, 0);
  clip.right = std::min(clip.right, image->width);
  clip.bottom = std::min(clip.bottom, image->height);
  const int size = image->base->color_data->bytes_per_pixel;
  const ptrdiff_t pitch = image->base->pitch;
  // The glyph's rows and columns that land inside the clip.
  int gx0 = 0, gx1 = width, gy0 = 0, gy1 = height;
  if (!vertical) {
    gx0 = std::max(gx0, clip.left - x);
    gx1 = std::min(gx1, clip.right - x);
    gy0 = std::max(gy0, clip.top - y);
    gy1 = std::min(gy1, clip.bottom - y);
  } else {
    gx0 = std::max(gx0, clip.top - y);
    gx1 = std::min(gx1, clip.bottom - y);
    gy0 = std::max(gy0, x - clip.right);
    gy1 = std::min(gy1, x - clip.left);
  }
  if (gx0 >= gx1 || gy0 >= gy1) return;
  for (int gy = gy0; gy < gy1; ++gy) {
    auto paint = row_paint(gy);
    // The destination of the glyph's pixel (gx0, gy) and the step to the next pixel.
    uint8_t* out;
    ptrdiff_t step;
    if (!vertical) {
      out = image->pixels + static_cast<ptrdiff_t>(y + gy) * pitch +
            static_cast<ptrdiff_t>(x + gx0) * size;
      step = size;
    } else {
      out = image->pixels + static_cast<ptrdiff_t>(y + gx0) * pitch +
            static_cast<ptrdiff_t>(x - 1 - gy) * size;
      step = pitch;
    }
    for (int gx = gx0; gx < gx1; ++gx, out += step) paint(gx, out);
  }
}

// Writes one glyph of the memory cache with its top-left at (x, y): each cell value the text
// colours give it replaces the destination pixel (a later glyph's pixel lies over an earlier
// one's); values without ink leave it.
void WriteGlyphPixels(DrawContext& c, GlyphColors& colors, const GlyphCacheEntry* glyph,
                      int x, int y, bool vertical) {
  FontHandleData* font = c.font;
  const MEMIMG* image = c.request->destination;
  const int size = image->base->color_data->bytes_per_pixel;
  PaintBlockPixels(c, glyph->width, glyph->height, x, y, vertical, [&](int gy) {
    const uint8_t* row = GetMemoryCellRow(font, glyph->slot_index, gy);
    return [&, row](int gx, uint8_t* out) {
      const int v = font->memory_bits == 1 ? (row[gx >> 3] >> (7 - (gx & 7)) & 1) : row[gx];
      if (colors.state[v] == GlyphColors::kUnknown) {
        colors.value[v] = EdgeLevelPixel(c, image, v & 15, v >> 4);
        colors.state[v] = GlyphColors::kWrite;
      }
      if (colors.state[v] == GlyphColors::kWrite) StorePixel(out, size, colors.value[v]);
    };
  });
}

// Writes a character image (a graph) with its top-left at (x, y): every pixel that is not
// transparent in the graph (its colour key, or alpha 0) is tinted by the text colour, as the
// texture path tints it through the draw brightness, and laid over the destination at its alpha.
void WriteImagePixels(DrawContext& c, const GlyphCacheEntry* glyph, int x, int y, bool vertical) {
  const GraphHandleData* graph = GetGraphData(glyph->slot_index, 1);
  if (graph == nullptr) return;
  const MEMIMG& source = graph->mem_img;
  if (IsMemImgValid(&source) == 0 || source.base->use_palette != 0) return;
  const MemImgBase& base = *source.base;
  const int size = base.color_data->bytes_per_pixel;
  if (size != 1 && size != 2 && size != 4) return;
  MEMIMG* image = c.request->destination;
  const int width = std::min<int>(glyph->width, source.width);
  const int height = std::min<int>(glyph->height, source.height);
  PaintBlockPixels(c, width, height, x, y, vertical, [&](int gy) {
    const uint8_t* row = source.pixels + static_cast<ptrdiff_t>(gy) * base.pitch;
    return [&, row](int gx, uint8_t* out) {
      uint32_t pixel = 0;
      if (size == 4) std::memcpy(&pixel, row + gx * 4, 4);
      else if (size == 2) pixel = uint32_t(row[gx * 2]) | uint32_t(row[gx * 2 + 1]) << 8;
      else pixel = row[gx];
      if (base.use_color_key != 0 && pixel == base.color_key) return;
      int r = 0, g = 0, b = 0, a = 255;
      UnpackColorInFormat(base.color_data, pixel, &r, &g, &b, &a);
      if (base.use_alpha == 0) a = 255;
      OverPixel(image, out, Rgb{r * c.text.r / 255, g * c.text.g / 255, b * c.text.b / 255}, a);
    };
  });
}

// ---- Glyphs of a texture cache through the graphics front end ------------------------------

// Draws the rectangle (sx, sy, w, h) of the graph as a quad with the given corners.
void DrawGraphQuad(int graph, int sx, int sy, int w, int h, const float (&corners)[8]) {
  const int part = FontGraphics().make_derived_graph(sx, sy, w, h, graph);
  if (part < 0) return;
  g_calls->draw_quad_f(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                       corners[6], corners[7], part);
  FontGraphics().release_graph(part);
}

void DrawTextureGlyph(DrawContext& c, const GlyphCacheEntry* glyph, float pen, float offset,
                      float bx, float by, float advance_scale, float across_scale, int graph,
                      int source_x, int source_y, bool image) {
  const TextLayoutRequest& r = *c.request;
  const int w = glyph->width, h = glyph->height;
  const int dx = glyph->draw_x, dy = glyph->draw_y;
  const float sx = c.scale_x, sy = c.scale_y;
  const float hp = c.half_pixel;
  if (r.rotate != 0) {
    // The rectangle in unscaled text coordinates, corners about the centre, turned. The text
    // lies in them as it lies unturned: raised by half the font's extra height, so that a turn
    // by 0 draws what the plain entry draws at (x - centre x, y - centre y).
    const float grow = image ? 0.0f : 1.0f;
    const float left = pen / advance_scale + dx - grow;
    const float top = offset / across_scale + dy - grow - static_cast<float>(c.font->base.extra_height / 2);
    const float gw = w + 2 * grow, gh = h + 2 * grow;
    const float xs[4] = {left, left + gw, left + gw, left};
    const float ys[4] = {top, top, top + gh, top + gh};
    float corners[8];
    for (int i = 0; i < 4; ++i) {
      const float ux = (xs[i] - r.centre_x) * sx;
      const float uy = (ys[i] - r.centre_y) * sy;
      corners[2 * i] = r.fx + ux * c.cosine - uy * c.sine + hp;
      corners[2 * i + 1] = r.fy + ux * c.sine + uy * c.cosine + hp;
    }
    if (image) {
      g_calls->draw_quad_f(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                           corners[6], corners[7], graph);
    } else {
      DrawGraphQuad(graph, source_x - 1, source_y - 1, w + 2, h + 2, corners);
    }
    return;
  }
  if (r.vertical != 0) {
    const float cell_h = c.font->base.cell_height;
    const float x0 = bx - offset + (cell_h - dy) * sx + hp;
    const float y0 = by + pen + dx * sy + hp;
    const float gw = w * sy, gh = h * sx;
    const float corners[8] = {x0, y0, x0, y0 + gw, x0 - gh, y0 + gw, x0 - gh, y0};
    if (image) {
      g_calls->draw_quad_f(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                           corners[6], corners[7], graph);
    } else {
      DrawGraphQuad(graph, source_x, source_y, w, h, corners);
    }
    return;
  }
  // The rectangle draws below place their corners on the back end's pixel centres themselves;
  // the half-pixel move is for the quads above, whose corners go to the device as they are.
  if (r.stretch != 0) {
    if (image) {
      const float x1 = bx + pen + dx * sx, y1 = by + offset + dy * sy;
      g_calls->draw_graph_stretched_f(x1, y1, x1 + w * sx, y1 + h * sy, graph);
    } else {
      const float x1 = bx + pen + (dx - 1) * sx, y1 = by + offset + (dy - 1) * sy;
      g_calls->draw_sub_rect_stretched_f(x1, y1, x1 + (w + 2) * sx, y1 + (h + 2) * sy,
                                         source_x - 1, source_y - 1, w + 2, h + 2, graph);
    }
    return;
  }
  if (r.integer_position != 0) {
    const int x = static_cast<int>(bx) + dx + static_cast<int>(pen);
    const int y = static_cast<int>(by) + dy + static_cast<int>(offset);
    if (image) g_calls->draw_graph_at(x, y, graph);
    else g_calls->draw_sub_rect(x, y, source_x, source_y, w, h, graph);
    return;
  }
  if (image) {
    const float x1 = bx + pen + dx, y1 = by + offset + dy;
    g_calls->draw_graph_stretched_f(x1, y1, x1 + w, y1 + h, graph);
  } else {
    const float x1 = bx + pen + dx - 1, y1 = by + offset + dy - 1;
    g_calls->draw_sub_rect_stretched_f(x1, y1, x1 + w + 2, y1 + h + 2, source_x - 1,
                                       source_y - 1, w + 2, h + 2, graph);
  }
}

// Where a glyph lands in an unscaled layout at whole pixels, the same place the device draws it
// at: the glyph's top-left (x, y) (vertical text turns it a quarter clockwise, so that (x, y) is
// its top-right) and the pixels it covers.
IntRect PlaceGlyph(const FontHandleData* font, const GlyphCacheEntry* glyph, bool vertical,
                   float pen, float offset, float bx, float by, int* x, int* y) {
  if (vertical) {
    *x = static_cast<int>(bx) - static_cast<int>(offset) + (font->base.cell_height - glyph->draw_y);
    *y = static_cast<int>(by) + static_cast<int>(pen) + glyph->draw_x;
    return {*x - glyph->height, *y, *x, *y + glyph->width};
  }
  *x = static_cast<int>(bx) + glyph->draw_x + static_cast<int>(pen);
  *y = static_cast<int>(by) + glyph->draw_y + static_cast<int>(offset);
  return {*x, *y, *x + glyph->width, *y + glyph->height};
}

void DrawOneGlyph(DrawContext& c, const GlyphCacheEntry* glyph, float pen, float offset, float bx,
                  float by, float advance_scale, float across_scale) {
  FontHandleData* font = c.font;
  const TextLayoutRequest& r = *c.request;
  if (r.destination != nullptr) {
    int x = 0, y = 0;
    PlaceGlyph(font, glyph, r.vertical != 0, pen, offset, bx, by, &x, &y);
    if (glyph->image != 0) WriteImagePixels(c, glyph, x, y, r.vertical != 0);
    else WriteGlyphPixels(c, c.colors, glyph, x, y, r.vertical != 0);
    return;
  }
  if (glyph->image != 0) {
    SetBrightness(c, c.text);
    DrawTextureGlyph(c, glyph, pen, offset, bx, by, advance_scale, across_scale, glyph->slot_index,
                     0, 0, true);
    return;
  }
  const int cell = font->base.max_width;
  const int source_x = glyph->column * cell + 1;
  const int source_y = glyph->row * cell + 1;
  if (FontTypeHasEdge(font->type)) {
    SetBrightness(c, c.edge);
    DrawTextureGlyph(c, glyph, pen, offset, bx, by, advance_scale, across_scale, font->edge_graph,
                     source_x, source_y, false);
  }
  SetBrightness(c, c.text);
  DrawTextureGlyph(c, glyph, pen, offset, bx, by, advance_scale, across_scale, font->texture_graph,
                   source_x, source_y, false);
}

// The kerning amount of the pair (code, next), or 0.
int KerningAmount(const FontHandleData* font, const GlyphCacheEntry* glyph, uint32_t code,
                  uint32_t next) {
  if (glyph != nullptr && glyph->image == 0) {
    for (uint32_t i = 0; i < glyph->kerning_count; ++i) {
      if (glyph->kerning[i].second == next) return glyph->kerning[i].amount;
    }
    return 0;
  }
  const uint32_t n = font->base.kerning_pair_count;
  for (uint32_t i = 0; i < n; ++i) {
    if (font->kerning[i].first != code) continue;
    for (uint32_t j = i; j < n && font->kerning[j].first == code; ++j) {
      if (font->kerning[j].second == next) return font->kerning[j].amount;
    }
    break;
  }
  return 0;
}

struct DrawingFlag {
  DrawingFlag() { g_drawing = 1; }
  ~DrawingFlag() { g_drawing = 0; }
};

// The wide form of a narrow text in the font's text format.
std::vector<char16_t> ToWide(const char* text, int units, int format) {
  std::vector<char> copy;
  if (units >= 0) {
    // The first units, or fewer when the text ends before them: nothing past its terminator
    // is read.
    const size_t unit_size = static_cast<size_t>(std::max(1, GetCodeFormatUnitSize(format)));
    size_t taken = 0;
    while (taken < static_cast<size_t>(units)) {
      const char* unit = text + taken * unit_size;
      bool end = true;
      for (size_t b = 0; b < unit_size; ++b) end = end && unit[b] == 0;
      if (end) break;
      ++taken;
    }
    copy.assign(text, text + taken * unit_size);
    copy.resize(copy.size() + 4, 0);
    text = copy.data();
  }
  const int wide = GetWideCharCodeFormat();
  const int need = ConvertCodeFormatString(text, -1, format, nullptr, 0, wide);
  std::vector<char16_t> out(static_cast<size_t>(std::max(need, 2)) / 2 + 2, 0);
  if (need > 0) ConvertCodeFormatString(text, -1, format, out.data(), static_cast<int>(out.size() * 2), wide);
  return out;
}

// The text format of a font; the default font's is read from its own handle.
int TextFormatOf(int handle) {
  if (handle == kDefaultFontHandle) {
    if (GetFontHandleData(handle) == nullptr) return GetCharCodeFormat();
    handle = GetDefaultFontHandle();
  }
  const int format = GetFontTextFormat(handle);
  return format < 0 ? GetCharCodeFormat() : format;
}

FontHandleData* FontOrReport(int handle) {
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) LogAddUtf16Text(u"フォントハンドル値が異常です\n");
  return font;
}

int WideLength(const char16_t* text, int length) {
  if (length >= 0) return length;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

float Measure(FontHandleData* font, int handle, const char16_t* text, int length, int vertical,
              float scale, TextLayoutResult* result) {
  (void)font;
  TextLayoutRequest request{};
  request.draw = 0;
  request.integer_position = 1;
  request.stretch = scale != 1.0f ? 1 : 0;
  request.scale_x = request.scale_y = scale;
  request.text = text;
  request.length = length;
  request.font = handle;
  request.vertical = vertical;
  return LayoutAndDrawText(request, result);
}

// The pixel a plain font's text of `color` is written as into `image` under the present software
// draw brightness, as the layout writes it.
uint32_t WrittenTextColor(const MEMIMG* image, uint32_t color) {
  Rgb c = SplitColor(color);
  const uint32_t b = MemImgDrawBrightness;
  const int br = b >> 16 & 255, bg = b >> 8 & 255, bb = b & 255;
  if (br != 255 || bg != 255 || bb != 255) {
    c.r = c.r * br / 255;
    c.g = c.g * bg / 255;
    c.b = c.b * bb / 255;
  }
  return Pack(image, c, 255);
}

// The font screen for the font, ready for a text of the size: the colour key chosen and the
// rectangle (grown by `grow`) cleared with it. The screens are as large as the screen, or as the
// size when `fit` asks for more; otherwise the rectangle is cut at the font screen's edge. Null
// when it cannot be made.
MEMIMG* PrepareFontScreen(FontHandleData* font, uint32_t color, uint32_t edge_color, int width,
                          int height, int grow, bool fit) {
  const bool aa = FontTypeIsAntialiased(font->type);
  MEMIMG* screen = aa ? &g_alpha_screen : &g_key_screen;
  int sw = 0, sh = 0, bits = 0;
  FontGraphics().screen_size(&sw, &sh, &bits);
  sw = std::max(sw, 1);
  sh = std::max(sh, 1);
  if (fit) {
    sw = std::max(sw, width + grow);
    sh = std::max(sh, height + grow);
  }
  // Both in the screen's format; the anti-aliased one carries an alpha byte in each 4-byte
  // pixel, so that the blit lays it over the screen by its alpha at any depth.
  const MemImgPixelFormat format = GetMemImgScreenFormat();
  if (IsMemImgValid(screen) != 0 &&
      (screen->width < sw || screen->height < sh || screen->base->format != format)) {
    ReleaseMemImg(screen);
    *screen = MEMIMG{};
  }
  if (IsMemImgValid(screen) == 0) {
    *screen = MEMIMG{};
    // Its colour-key switch stays on, as made: the blit's transparency then skips the pixels of
    // alpha 0 and copies those of alpha 255 exactly.
    if (CreateMemImg(screen, sw, sh, -1, 0, format, 0, aa ? 1 : 0) != 0) return nullptr;
  }
  uint32_t key = 0;
  if (!aa) {
    // The text is written in its colours as the draw brightness leaves them, packed in the
    // screen's format: those must not be the key either, or a dimmed text would vanish where its
    // colour meets the key (on a 16-bit screen, black text at brightness 0 over a key of 0).
    const uint32_t written_text = WrittenTextColor(screen, color);
    const uint32_t written_edge = WrittenTextColor(screen, edge_color);
    const int size = screen->base->color_data->bytes_per_pixel;
    const uint32_t values = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    key = screen->base->color_key & values;
    while (key == color || key == edge_color || key == written_text || key == written_edge) key = (key + 1) & values;
    screen->base->color_key = key;
  }
  // The text's rectangle never reaches past the font screen.
  IntRect rect{0, 0, std::min(width + grow, screen->width), std::min(height + grow, screen->height)};
  if (rect.right > 0 && rect.bottom > 0) FillMemImgRect(screen, &rect, key);
  return screen;
}

IntRect Intersect(const IntRect& a, const IntRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool IsEmptyRect(const IntRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Draws the text into `image` at (x, y) with the software layout, clipped to `clip`.
int DrawIntoImage(int handle, MEMIMG* image, int x, int y, const IntRect& clip,
                  const char16_t* text, int length, uint32_t color, uint32_t edge_color,
                  int vertical) {
  TextLayoutRequest request{};
  request.draw = 1;
  request.x = x;
  request.y = y;
  request.integer_position = 1;
  request.scale_x = request.scale_y = 1.0f;
  request.text = text;
  request.length = length;
  request.color = color;
  request.edge_color = edge_color;
  request.destination = image;
  request.clip = clip;
  request.font = handle;
  request.vertical = vertical;
  return LayoutAndDrawText(request, nullptr) < 0 ? -1 : 0;
}

enum class Placement { kPlain, kScaled, kRotated };

struct Placing {
  Placement kind;
  int x, y;
  float fx, fy;
  double scale_x, scale_y;
  double centre_x, centre_y;
  double angle;
};

// A memory-cache font on a device (the texture switch off, or a cache texture that could not be
// made): the text is rendered into the font screen as on the software path, its colours scaled
// by the draw brightness, and the font screen's rectangle goes to the device as a graph of 32
// bits with alpha, drawn with the present blend mode at white brightness where the software path
// blits it: at the text's point, scaled, or turned about the text point.
int DrawThroughDeviceGraph(FontHandleData* font, int handle, const Placing& at,
                           const char16_t* text, int length, uint32_t color,
                           uint32_t edge_color, int vertical) {
  int br = 255, bg = 255, bb = 255;
  GetBrightnessRGB(&br, &bg, &bb);
  const uint32_t soft_brightness = MemImgDrawBrightness;
  SetMemImgDrawBrightness(uint32_t(br) << 16 | uint32_t(bg) << 8 | uint32_t(bb));
  MEMIMG* screen = nullptr;
  int width = 0, height = 0, origin_x = 0, origin_y = 0;
  IntRect saved_area{};
  uint32_t saved_brightness = 0;
  const int rendered = RenderTextToFontScreen(handle, text, length, color, edge_color, vertical, &screen,
                                              &width, &height, &saved_area, &saved_brightness,
                                              &origin_x, &origin_y);
  SetMemImgDrawBrightness(soft_brightness);
  if (rendered != 0) return -1;
  SetMemImgDrawArea(&saved_area);
  if (width <= 0 || height <= 0) return 0;
  const FontGraphicsCalls& g = FontGraphics();
  const ColorFormat* format = g.texture_color_format(1, 0, 1);
  if (format == nullptr) return -1;
  BASEIMAGE image{};
  if (CreateBaseImageInFormat(width, height, format, &image) != 0) return -1;
  // Each pixel of the font screen with its alpha: a colour-key screen's key is alpha 0, its other
  // pixels opaque.
  const bool aa = FontTypeIsAntialiased(font->type);
  const int size = screen->base->color_data->bytes_per_pixel;
  const uint32_t key = screen->base->color_key;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = screen->pixels + static_cast<ptrdiff_t>(y) * screen->base->pitch;
    uint8_t* out = static_cast<uint8_t*>(image.pixels) + static_cast<ptrdiff_t>(y) * image.pitch;
    for (int x = 0; x < width; ++x, in += size, out += format->bytes_per_pixel) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, in, static_cast<size_t>(size));
      int r = 0, gr = 0, b = 0, a = 255;
      UnpackColorInFormat(screen->base->color_data, pixel, &r, &gr, &b, &a);
      if (!aa) a = pixel == key ? 0 : 255;
      const uint32_t v = a == 0 ? 0 : PackColorInFormat(format, r, gr, b, a);
      std::memcpy(out, &v, static_cast<size_t>(format->bytes_per_pixel));
    }
  }
  const int graph = g.make_cache_graph(32, 1, width, height);
  if (graph < 0 || g.blt_image_to_graph(&image, 0, 0, width, height, graph) != 0) {
    ReleaseBaseImage(&image);
    if (graph >= 0) g.release_graph(graph);
    return -1;
  }
  ReleaseBaseImage(&image);
  SetBrightnessRGB(255, 255, 255);
  // The pattern graph is not for text (as for a texture cache's glyphs).
  const DrawSettings& settings = GetDrawSettings();
  const int pattern = settings.pattern_graph, kind = settings.pattern_kind,
            border = settings.pattern_border, range = settings.pattern_range, fade = settings.pattern_fade;
  if (pattern > 0) SetPatternGraphBorder(0, border, range);
  int result = 0;
  const double sx = at.scale_x, sy = at.scale_y;
  if (at.kind == Placement::kPlain) {
    result = DrawGraphAt(at.x - origin_x, at.y - origin_y, graph, 1);
  } else if (at.kind == Placement::kScaled) {
    const float x = static_cast<float>(at.fx - origin_x * sx), y = static_cast<float>(at.fy - origin_y * sy);
    result = DrawGraphStretchedF(x, y, x + static_cast<float>(width * sx), y + static_cast<float>(height * sy), graph, 1);
  } else {
    // The text point (centre x, centre y) in the font screen.
    const double centre_x = at.centre_x + origin_x, centre_y = at.centre_y + origin_y;
    if (at.angle != 0.0) {
      // The graph's corners about the text point, scaled, turned and moved to (x, y), as a
      // texture cache's glyphs are placed.
      const double s = std::sin(at.angle), co = std::cos(at.angle);
      const double hp = GetNoHalfPixelOffset() == 0 ? -0.5 : 0.0;
      const double xs[4] = {0.0, static_cast<double>(width), static_cast<double>(width), 0.0};
      const double ys[4] = {0.0, 0.0, static_cast<double>(height), static_cast<double>(height)};
      float corners[8];
      for (int i = 0; i < 4; ++i) {
        const double ux = (xs[i] - centre_x) * sx, uy = (ys[i] - centre_y) * sy;
        corners[2 * i] = static_cast<float>(at.x + ux * co - uy * s + hp);
        corners[2 * i + 1] = static_cast<float>(at.y + ux * s + uy * co + hp);
      }
      result = DrawGraphOnQuadF(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6],
                                corners[7], graph, 1);
    } else if (sx != 1.0 || sy != 1.0) {
      const int x = static_cast<int>(at.x - sx * centre_x), y = static_cast<int>(at.y - sy * centre_y);
      result = DrawGraphStretched(x, y, x + static_cast<int>(width * sx), y + static_cast<int>(height * sy), graph, 1);
    } else {
      result = DrawGraphAt(at.x - static_cast<int>(centre_x), at.y - static_cast<int>(centre_y), graph, 1);
    }
  }
  if (pattern > 0) SetPatternGraphWithParams(pattern, kind, kind == 0 ? fade : border, range);
  SetBrightnessRGB(br, bg, bb);
  g.release_graph(graph);
  return result < 0 ? -1 : 0;
}

// The software path of the three wrappers.
int DrawSoftware(FontHandleData* font, int handle, const Placing& at, const char16_t* text,
                 int length, uint32_t color, uint32_t edge_color, int vertical) {
  MEMIMG* target = GetSoftwareDrawTarget();
  if (target == nullptr) {
    if (FontGraphics().hardware_drawing() != 0 && FontGraphics().device_exists() != 0)
      return DrawThroughDeviceGraph(font, handle, at, text, length, color, edge_color, vertical);
    return -1;
  }
  const DrawSettings& settings = GetDrawSettings();
  const IntRect area = settings.draw_area;
  const bool aa = FontTypeIsAntialiased(font->type);
  if (at.kind == Placement::kPlain && !aa &&
      (settings.blend_mode == kBlendNone ||
       (settings.blend_mode == kBlendAlpha && settings.blend_param == 255))) {
    return DrawIntoImage(handle, target, at.x, at.y, area, text, length, color, edge_color,
                         vertical);
  }
  MEMIMG* screen = nullptr;
  int width = 0, height = 0, origin_x = 0, origin_y = 0;
  IntRect saved_area{};
  uint32_t saved_brightness = 0;
  IntRect visible{};
  if (at.kind == Placement::kPlain) {
    // The part of the glyphs' pixels inside the draw area goes through the font screen, placed
    // there as the text lies on the screen.
    TextLayoutResult size{};
    if (Measure(font, handle, text, length, vertical, 1.0f, &size) < 0) return -1;
    visible = Intersect({at.x + size.ink.left, at.y + size.ink.top, at.x + size.ink.right,
                         at.y + size.ink.bottom},
                        area);
    if (IsEmptyRect(visible)) return 0;
    width = visible.right - visible.left;
    height = visible.bottom - visible.top;
    screen = PrepareFontScreen(font, color, edge_color, width, height, 0, true);
    if (screen == nullptr) return -1;
    if (DrawIntoImage(handle, screen, at.x - visible.left, at.y - visible.top, {0, 0, width, height},
                      text, length, color, edge_color, vertical) != 0) {
      return -1;
    }
    saved_area = MemImgDrawArea;
    saved_brightness = MemImgDrawBrightness;
  } else if (RenderTextToFontScreen(handle, text, length, color, edge_color, vertical, &screen,
                                    &width, &height, &saved_area, &saved_brightness, &origin_x,
                                    &origin_y) != 0) {
    return -1;
  }
  if (width <= 0 || height <= 0) {
    SetMemImgDrawArea(&saved_area);
    SetMemImgDrawBrightness(saved_brightness);
    return 0;
  }
  MEMIMG view{};
  MakeDerivedMemImg(&view, screen, 0, 0, width, height);
  SetMemImgDrawBrightness(0xFFFFFF);
  // The glyphs are cut by the draw area alone, as on a device.
  SetMemImgDrawArea(&area);
  if (at.kind == Placement::kPlain) {
    MemImgDraw(target, &view, visible.left, visible.top, 1, nullptr);
  } else if (at.kind == Placement::kScaled) {
    // The text's point (0, 0) lies at the font screen's origin point.
    const int x = static_cast<int>(at.fx - origin_x * at.scale_x);
    const int y = static_cast<int>(at.fy - origin_y * at.scale_y);
    const IntRect to{x, y, x + static_cast<int>(width * at.scale_x), y + static_cast<int>(height * at.scale_y)};
    MemImgDrawScaled(target, &view, &to, 1, nullptr);
  } else {
    const double sx = at.scale_x, sy = at.scale_y;
    // The text point (centre x, centre y) in the font screen.
    const double centre_x = at.centre_x + origin_x, centre_y = at.centre_y + origin_y;
    if (at.angle != 0.0) {
      // The rotated blit turns the image about the middle of its pixel (width / 2, height / 2)
      // and puts that point on the middle of the destination pixel it is given: that point,
      // relative to the text point, scaled and turned, gives the pixel, so that the text point
      // lands on (x, y).
      const double ux = (width / 2 + 0.5 - centre_x) * sx;
      const double uy = (height / 2 + 0.5 - centre_y) * sy;
      const double s = std::sin(at.angle), co = std::cos(at.angle);
      const int cx = static_cast<int>(std::floor(at.x + ux * co - uy * s));
      const int cy = static_cast<int>(std::floor(at.y + ux * s + uy * co));
      MemImgDrawRotated(target, &view, cx, cy, static_cast<float>(at.angle),
                        static_cast<float>(sx), static_cast<float>(sy), 1, 0, 0, nullptr);
    } else if (sx != 1.0 || sy != 1.0) {
      const int x = static_cast<int>(at.x - sx * centre_x);
      const int y = static_cast<int>(at.y - sy * centre_y);
      const IntRect to{x, y, x + static_cast<int>(width * sx), y + static_cast<int>(height * sy)};
      MemImgDrawScaled(target, &view, &to, 1, nullptr);
    } else {
      MemImgDraw(target, &view, at.x - static_cast<int>(centre_x), at.y - static_cast<int>(centre_y), 1,
                 nullptr);
    }
  }
  ReleaseMemImg(&view);
  SetMemImgDrawArea(&saved_area);
  SetMemImgDrawBrightness(saved_brightness);
  return 0;
}

// The rectangle a masked draw brackets holds every glyph of the text, not its first line
// alone: each line feed puts the next line one line advance further across (down for horizontal
// text, left for vertical text, the other way for a negative line spacing), and vertical glyphs
// start at the base, which lies half the extra height left of x. A glyph outside the bracket
// would never reach the screen.
IntRect GrowToEveryLine(const FontHandleData* font, IntRect rect, const char16_t* text, int length,
                        double across, bool vertical) {
  const auto move = [](int& edge, int64_t by) {
    edge = static_cast<int>(std::clamp<int64_t>(int64_t{edge} + by, INT32_MIN, INT32_MAX));
  };
  if (vertical) move(rect.left, -2 * int64_t{font->base.extra_height / 2});
  int64_t feeds = 0;
  for (int i = 0; i < length; ++i) feeds += text[i] == 10 ? 1 : 0;
  if (feeds == 0) return rect;
  const double advance =
      (font->line_spacing_on != 0 ? font->line_spacing : font->base.cell_height - font->base.extra_height) * across;
  // Far enough to leave any draw area; the caller cuts the rectangle to the area.
  const auto reach = static_cast<int64_t>(std::min(std::ceil(std::fabs(advance) * static_cast<double>(feeds)), 1.0e10));
  if (!vertical) {
    if (advance >= 0) move(rect.bottom, reach);
    else move(rect.top, -reach);
  } else {
    if (advance >= 0) move(rect.left, -reach);
    else move(rect.right, reach);
  }
  return rect;
}

// The common steps of the three wide wrappers.
int DrawWide(const Placing& at, const char16_t* text, int length, uint32_t color, int handle,
             uint32_t edge_color, int vertical) {
  if (text == nullptr || length == 0 || text[0] == 0) return 0;
  const DrawSettings& settings = GetDrawSettings();
  if (settings.area_empty != 0 || IsEmptyRect(settings.draw_area)) return 0;
  WaitWhileInactive();
  FontHandleData* font = FontOrReport(handle);
  if (font == nullptr) return -1;
  length = WideLength(text, length);
  // The text's rectangle: nothing is drawn when it starts right of the draw area.
  const IntRect area = settings.draw_area;
  const int e = font->base.extra_height / 2;
  const double across = at.kind == Placement::kScaled ? (vertical != 0 ? at.scale_x : at.scale_y) : 1.0;
  const int cell_h = static_cast<int>(font->base.cell_height * across);
  const int x = at.kind == Placement::kScaled ? static_cast<int>(at.fx) : at.x;
  const int y = at.kind == Placement::kScaled ? static_cast<int>(at.fy) : at.y;
  IntRect rect = area;
  if (at.kind != Placement::kRotated) {
    rect = vertical != 0 ? IntRect{x + e, y, x + 2 * e + cell_h + 3, area.bottom}
                         : IntRect{x, y - e, area.right, y + cell_h + 3};
    if (rect.left >= area.right) return 0;
  }
  if (at.kind != Placement::kRotated) rect = GrowToEveryLine(font, rect, text, length, across, vertical != 0);
  rect = Intersect(rect, area);
  const bool masked = IsMaskScreenActive() != 0;
  if (masked) BeginMaskedDraw(&rect);
  int result = 0;
  if (font->texture_cache == 0) {
    result = DrawSoftware(font, handle, at, text, length, color, edge_color, vertical);
  } else {
    if (font->texture_lost != 0) CreateGlyphCacheTexture(font, 0);
    TextLayoutRequest request{};
    request.draw = 1;
    request.x = x;
    request.y = y;
    request.fx = at.kind == Placement::kScaled ? at.fx : static_cast<float>(at.x);
    request.fy = at.kind == Placement::kScaled ? at.fy : static_cast<float>(at.y);
    request.integer_position = at.kind == Placement::kPlain ? 1 : 0;
    request.stretch = at.kind != Placement::kPlain ? 1 : 0;
    request.scale_x = static_cast<float>(at.kind == Placement::kPlain ? 1.0 : at.scale_x);
    request.scale_y = static_cast<float>(at.kind == Placement::kPlain ? 1.0 : at.scale_y);
    request.rotate = at.kind == Placement::kRotated ? 1 : 0;
    request.centre_x = static_cast<float>(at.centre_x);
    request.centre_y = static_cast<float>(at.centre_y);
    request.angle = static_cast<float>(at.angle);
    request.text = text;
    request.length = length;
    request.color = color;
    request.edge_color = edge_color;
    request.clip = area;
    request.font = handle;
    request.vertical = vertical;
    if (at.kind == Placement::kRotated) {
      request.fx = static_cast<float>(at.x);
      request.fy = static_cast<float>(at.y);
    }
    // The pattern graph is not for text: it is switched off, on the device too, and comes back
    // with its own kind and values.
    const int pattern = settings.pattern_graph, kind = settings.pattern_kind,
              border = settings.pattern_border, range = settings.pattern_range,
              fade = settings.pattern_fade;
    if (pattern > 0) SetPatternGraphBorder(0, border, range);
    result = LayoutAndDrawText(request, nullptr) < 0 ? -1 : 0;
    if (pattern > 0) SetPatternGraphWithParams(pattern, kind, kind == 0 ? fade : border, range);
  }
  if (masked) EndMaskedDraw(&rect);
  return result;
}

}  // namespace text_draw_detail

void SetTextDrawCalls(const TextDrawCalls* calls) {
  text_draw_detail::g_calls = calls != nullptr ? calls : &text_draw_detail::kFrontEndCalls;
}

void ReleaseFontScreens() {
  using namespace text_draw_detail;
  if (IsMemImgValid(&g_key_screen) != 0) ReleaseMemImg(&g_key_screen);
  if (IsMemImgValid(&g_alpha_screen) != 0) ReleaseMemImg(&g_alpha_screen);
  g_key_screen = MEMIMG{};
  g_alpha_screen = MEMIMG{};
}

float LayoutAndDrawText(const TextLayoutRequest& request, TextLayoutResult* result) {
  using namespace text_draw_detail;
  if (result != nullptr) *result = TextLayoutResult{0.0f, 0.0f, 1, 0, IntRect{0, 0, 0, 0}};
  FontHandleData* font = GetFontHandleData(request.font);
  if (font == nullptr) return -1.0f;
  DrawingFlag drawing;
  DrawContext c{};
  c.font = font;
  c.request = &request;
  const bool software = request.destination != nullptr || font->texture_cache == 0;
  if (request.draw != 0 && font->texture_cache != 0 && request.destination == nullptr &&
      FontGraphics().device_exists() == 0) {
    return -1.0f;
  }
  if (request.draw != 0 && software && (request.stretch != 0 || request.rotate != 0)) return -1.0f;
  c.scale_x = request.stretch != 0 ? request.scale_x : 1.0f;
  c.scale_y = request.stretch != 0 ? request.scale_y : 1.0f;
  if (request.rotate != 0) {
    SinCosFloat(request.vertical != 0 ? request.angle + 1.5707964f : request.angle, &c.sine,
                &c.cosine);
  }
  const bool vertical = request.vertical != 0 && request.rotate == 0;
  c.half_pixel = GetNoHalfPixelOffset() == 0 && !software ? -0.5f : 0.0f;
  float bx = request.integer_position != 0 ? static_cast<float>(request.x) : request.fx;
  float by = request.integer_position != 0 ? static_cast<float>(request.y) : request.fy;
  const int half_extra = font->base.extra_height / 2;
  if (vertical) bx -= half_extra * c.scale_y;
  else by -= half_extra * c.scale_y;

  // Colours, scaled by the draw brightness.
  int br = 255, bg = 255, bb = 255;
  if (request.draw != 0) {
    c.text = SplitColor(request.color);
    c.edge = SplitColor(request.edge_color);
    if (software) {
      const uint32_t b = MemImgDrawBrightness;
      br = b >> 16 & 255;
      bg = b >> 8 & 255;
      bb = b & 255;
    } else {
      g_calls->get_brightness(&br, &bg, &bb);
      c.current = Rgb{br, bg, bb};
      c.brightness_known = true;
    }
    if (br != 255 || bg != 255 || bb != 255) {
      for (Rgb* rgb : {&c.text, &c.edge}) {
        rgb->r = rgb->r * br / 255;
        rgb->g = rgb->g * bg / 255;
        rgb->b = rgb->b * bb / 255;
      }
    }
  }

  if (request.draw != 0 && request.destination != nullptr) {
    c.colors = ColorsFor(c, request.destination);
  }
  const uint32_t* codes = nullptr;
  const uint32_t* variants = nullptr;
  int count = 0;
  if (request.text == nullptr ||
      CacheTextGlyphs(font, request.text, request.length < 0 ? -1 : request.length, &codes,
                      &variants, &count) != 0) {
    return -1.0f;
  }
  const float across_scale = vertical ? c.scale_x : c.scale_y;
  const float advance_scale = vertical ? c.scale_y : c.scale_x;
  const float line_advance =
      static_cast<float>(font->line_spacing_on != 0
                             ? font->line_spacing
                             : font->base.cell_height - font->base.extra_height) *
      across_scale;
  float pen = 0.0f, offset = 0.0f, widest = 0.0f;
  int lines = 1;
  // The pixels the glyphs cover, for an unscaled layout at whole pixels.
  const bool whole_pixels = request.integer_position != 0 && request.stretch == 0 && request.rotate == 0;
  IntRect ink{0, 0, 0, 0};
  const uint32_t space_code = GetIdeographicSpaceCode();
  for (int i = 0; i < count; ++i) {
    const uint32_t code = codes[i];
    if (code == 10) {
      ++lines;
      pen = 0.0f;
      offset += line_advance;
      continue;
    }
    const GlyphCacheEntry* glyph = FindGlyph(font, code, variants[i]);
    if (glyph == nullptr) {
      pen += font->spacing * advance_scale;
    } else {
      const bool shown = code != 32 && code != space_code && code != 0x3000 &&
                         (glyph->width != 0 || glyph->height != 0);
      if (shown && request.draw != 0) DrawOneGlyph(c, glyph, pen, offset, bx, by, advance_scale, across_scale);
      if (shown && whole_pixels) {
        int gx = 0, gy = 0;
        const IntRect rect = PlaceGlyph(font, glyph, vertical, pen, offset, bx, by, &gx, &gy);
        if (!IsEmptyRect(rect)) {
          ink = IsEmptyRect(ink) ? rect : IntRect{std::min(ink.left, rect.left), std::min(ink.top, rect.top),
                                                  std::max(ink.right, rect.right), std::max(ink.bottom, rect.bottom)};
        }
      }
      pen += (glyph->advance + font->spacing) * advance_scale;
    }
    if (font->base.kerning_pair_count != 0 && font->kerning != nullptr && i + 1 < count) {
      pen += KerningAmount(font, glyph, code, codes[i + 1]) * advance_scale;
    }
    widest = std::max(widest, pen);
  }
  if (request.draw != 0 && !software) {
    if (c.current.r != br || c.current.g != bg || c.current.b != bb) g_calls->set_brightness(br, bg, bb);
  }
  if (result != nullptr) {
    const float across = (font->base.cell_height - font->base.extra_height) * across_scale + offset;
    result->width = vertical ? across : widest;
    result->height = vertical ? widest : across;
    result->line_count = lines;
    result->char_count = count;
    result->ink = IsEmptyRect(ink) ? IntRect{0, 0, 0, 0}
                                   : IntRect{ink.left - request.x, ink.top - request.y,
                                             ink.right - request.x, ink.bottom - request.y};
  }
  return widest;
}

int RenderTextToFontScreen(int handle, const char16_t* text, int length, uint32_t color,
                           uint32_t edge_color, int vertical, MEMIMG** font_screen, int* width,
                           int* height, IntRect* saved_area, uint32_t* saved_brightness,
                           int* origin_x, int* origin_y) {
  using namespace text_draw_detail;
  FontHandleData* font = GetFontHandleData(handle);
  if (font == nullptr) return -1;
  TextLayoutResult size{};
  if (Measure(font, handle, text, length, vertical, 1.0f, &size) < 0) return -1;
  // The font screen holds the glyphs' pixels, whatever reaches past the pen's extent.
  const IntRect ink = size.ink;
  int w = ink.right - ink.left;
  int h = ink.bottom - ink.top;
  MEMIMG* screen = PrepareFontScreen(font, color, edge_color, w, h, 4, false);
  if (screen == nullptr) return -1;
  // The draw area is the text's size, never more than the font screen.
  w = std::min(w, screen->width);
  h = std::min(h, screen->height);
  *saved_area = MemImgDrawArea;
  *saved_brightness = MemImgDrawBrightness;
  const IntRect inner{0, 0, w, h};
  if (DrawIntoImage(handle, screen, -ink.left, -ink.top, inner, text, length, color, edge_color,
                    vertical) != 0) {
    return -1;
  }
  SetMemImgDrawBrightness(0xFFFFFF);
  *font_screen = screen;
  *width = w;
  *height = h;
  *origin_x = -ink.left;
  *origin_y = -ink.top;
  return 0;
}

// ---- Entries ---------------------------------------------------------------------------------

int DrawTextWithFontCore(int x, int y, const char16_t* text, int length, uint32_t color,
                         int font, uint32_t edge_color, int vertical) {
  using namespace text_draw_detail;
  Placing at{Placement::kPlain, x, y, 0, 0, 1, 1, 0, 0, 0};
  return DrawWide(at, text, length, color, font, edge_color, vertical);
}

int DrawScaledTextCore(float x, float y, double scale_x, double scale_y, const char16_t* text,
                       int length, uint32_t color, int font, uint32_t edge_color, int vertical) {
  using namespace text_draw_detail;
  Placing at{Placement::kScaled, static_cast<int>(x), static_cast<int>(y), x, y, scale_x,
             scale_y, 0, 0, 0};
  return DrawWide(at, text, length, color, font, edge_color, vertical);
}

int DrawScaledTextCoreAt(int x, int y, double scale_x, double scale_y, const char16_t* text,
                         int length, uint32_t color, int font, uint32_t edge_color,
                         int vertical) {
  return DrawScaledTextCore(static_cast<float>(x), static_cast<float>(y), scale_x, scale_y, text,
                            length, color, font, edge_color, vertical);
}

int DrawRotatedTextCore(int x, int y, double scale_x, double scale_y, double centre_x,
                        double centre_y, double angle, uint32_t color, int font,
                        uint32_t edge_color, int vertical, const char16_t* text, int length) {
  using namespace text_draw_detail;
  Placing at{Placement::kRotated, x, y, static_cast<float>(x), static_cast<float>(y), scale_x,
             scale_y, centre_x, centre_y, angle};
  return DrawWide(at, text, length, color, font, edge_color, vertical);
}

int DrawTextWithFontHandle(int x, int y, const char* text, uint32_t color, int font,
                           uint32_t edge_color, int vertical) {
  using namespace text_draw_detail;
  if (text == nullptr || text[0] == 0) return 0;
  const std::vector<char16_t> wide = ToWide(text, -1, TextFormatOf(font));
  return DrawTextWithFontCore(x, y, wide.data(), -1, color, font, edge_color, vertical);
}

int DrawTextDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edge_color) {
  return DrawTextWithFontHandle(x, y, text, color, kDefaultFontHandle, edge_color, 0);
}

int DrawFormattedText(int x, int y, uint32_t color, const char* format, ...) {
  if (format == nullptr) return 0;
  char buffer[2048] = {};
  const int text_format = text_draw_detail::TextFormatOf(kDefaultFontHandle);
  const int unit = std::max(1, GetCodeFormatUnitSize(text_format));
  va_list arguments;
  va_start(arguments, format);
  const int narrow = GetCharCodeFormat();
  CodeFormatVSnPrintf(text_format, 0, narrow, GetWideCharCodeFormat(), buffer,
                      static_cast<int>(sizeof(buffer)) / unit, format, arguments);
  va_end(arguments);
  return DrawTextWithFontHandle(x, y, buffer, color, kDefaultFontHandle, 0, 0);
}

int DrawScaledTextWithFont(float x, float y, double scale_x, double scale_y, const char* text,
                           uint32_t color, int font, uint32_t edge_color, int vertical) {
  using namespace text_draw_detail;
  if (text == nullptr || text[0] == 0) return 0;
  const std::vector<char16_t> wide = ToWide(text, -1, TextFormatOf(font));
  return DrawScaledTextCore(x, y, scale_x, scale_y, wide.data(), -1, color, font, edge_color,
                            vertical);
}

int DrawRotatedTextWithFont(int x, int y, double scale_x, double scale_y, double centre_x,
                            double centre_y, double angle, uint32_t color, int font,
                            uint32_t edge_color, int vertical, const char* text) {
  using namespace text_draw_detail;
  if (text == nullptr || text[0] == 0) return 0;
  const std::vector<char16_t> wide = ToWide(text, -1, TextFormatOf(font));
  return DrawRotatedTextCore(x, y, scale_x, scale_y, centre_x, centre_y, angle, color, font,
                             edge_color, vertical, wide.data(), -1);
}

int GetScaledTextWidthWithFont(double scale, const char16_t* text, int length, int maximum,
                               int font, int vertical) {
  using namespace text_draw_detail;
  FontHandleData* record = FontOrReport(font);
  if (record == nullptr) return -1;
  if (text == nullptr) return 0;
  if (length == 0) {
    length = 0;
    while (text[length] != 0 && (maximum < 0 || length < maximum)) ++length;
  }
  if (length <= 0) return 0;
  const float width = Measure(record, font, text, length, vertical, static_cast<float>(scale), nullptr);
  return width < 0 ? -1 : static_cast<int>(width);
}

int GetTextWidthWithFont(const char16_t* text, int length, int maximum, int font, int vertical) {
  return GetScaledTextWidthWithFont(1.0, text, length, maximum, font, vertical);
}

int GetNarrowTextWidthWithFont(const char* text, int limit, int font, int vertical) {
  using namespace text_draw_detail;
  if (FontOrReport(font) == nullptr) return -1;
  if (text == nullptr) return 0;
  const std::vector<char16_t> wide = ToWide(text, limit, TextFormatOf(font));
  return GetTextWidthWithFont(wide.data(), 0, -1, font, vertical);
}

int GetTextWidthDefaultFont(const char* text, int limit, int vertical) {
  return GetNarrowTextWidthWithFont(text, limit, kDefaultFontHandle, vertical);
}

}  // namespace ZiDiv
