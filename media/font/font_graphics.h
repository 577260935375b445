#pragma once
// The graphics calls of the glyph cache and the built-in font, gathered in one table so that
// tests can record them. The table starts with the graphics front end's functions.
#include <cstddef>
#include <cstdint>

namespace ZiDiv {

struct BASEIMAGE;
struct ColorFormat;

struct FontGraphicsCalls {
  int (*hardware_drawing)();
  int (*device_exists)();
  int (*max_texture_size)();
  int (*screen_size)(int* width, int* height, int* color_bits);
  const ColorFormat* (*texture_color_format)(int alpha, int color_key, int is_32bit);
  // A graph of the cache's format: bits 16 or 32, with alpha or with a colour key.
  int (*make_cache_graph)(int bits, int alpha, int width, int height);
  int (*make_derived_graph)(int x, int y, int width, int height, int source);
  int (*set_graph_lost_flag)(int graph, int* flag);
  int (*graph_texture_size)(int graph, int* width, int* height);
  // Copies (left, top, right, bottom) of the image to the same place of the graph.
  int (*blt_image_to_graph)(const BASEIMAGE* image, int left, int top, int right, int bottom,
                            int graph);
  int (*release_graph)(int graph);
  int (*graph_size)(int graph, int* width, int* height);
  int (*make_graphs_from_image)(const void* image, size_t size, int count, int columns, int rows,
                                int cell_width, int cell_height, int32_t* handles);
  int (*graph_valid)(int graph);
};

const FontGraphicsCalls& FontGraphics();
// Null puts the front end's functions back.
void SetFontGraphicsCalls(const FontGraphicsCalls* calls);
const FontGraphicsCalls& FrontEndFontGraphicsCalls();

}  // namespace ZiDiv
