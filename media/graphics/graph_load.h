#pragma once
// Graphs from image files, file images in memory, bitmaps and base images; transfers of
// images into graphs; divided graphs; and the refill of every graph from its kept source.
//
// With the asynchronous flag a load runs on a loader thread: its handle (or its cells) comes
// back at once, and becomes usable, or is deleted, when the load ends; every look-up of the
// handle waits for that. The public loaders take the flag from the asynchronous-load switch,
// which the engine never turns on. Functions that run inside such a load take an inside-load
// flag: they do not wait for the load they are part of, and the device back end hands their
// device calls to the main thread.
#include <cstddef>
#include <cstdint>

#include "media/graphics/graph_records.h"
#include "media/image/image_load.h"
#include "media/movie/movie.h"

namespace ZiDiv {

struct GraphLoadParams {
  ImageLoadParams image;
  // How a source that is no picture is opened as a movie.
  MovieOpenSettings movie;
  GraphCreateSettings settings;
  int32_t image_load_switch;
  int32_t color_key_cleanup;
  int32_t color_key_from_pixel;
  int32_t no_keep_source;
  // What InitGraphLoadParams fills ends here.
  int32_t replace;
  int32_t handle;
  int32_t whole_handle;
  const char16_t* file_name;
  const void* memory_image;
  size_t memory_size;
  const void* alpha_memory_image;
  size_t alpha_memory_size;
  const BitmapInfo* bitmap_info;
  const void* bitmap_bits;
  const BitmapInfo* alpha_bitmap_info;
  const void* alpha_bitmap_bits;
  BASEIMAGE* base_image;
  BASEIMAGE* alpha_base_image;
  int32_t cell_count;
  int32_t columns;
  int32_t rows;
  int32_t use_float;
  int32_t cell_width;
  float cell_widthf;
  int32_t cell_height;
  float cell_heightf;
  int32_t column_step;
  float column_stepf;
  int32_t row_step;
  float row_stepf;
  int32_t* handles;
  int32_t ignored;
  int32_t reverse;
  int32_t trailing;
  // The name a file image in memory was read under, for the log lines of its load; null when it
  // has none (a file load logs its file name).
  const char16_t* source_name;
};

int InitGraphLoadParams(GraphLoadParams* params);
// The handle (0 when refilling) or -1. With `async` (and not inside a load) the handle comes back
// at once with its load queued for a loader thread.
int LoadGraphFromParams(GraphLoadParams* params, int async = 0, int inside_load = 0);

// `source_name` (narrow, may be null) is the name the image was read under, for the log.
int MakeGraphFromMemoryImage(const void* image, size_t size, const void* alpha_image,
                             size_t alpha_size, int ignored, int reverse,
                             const char* source_name = nullptr);
// Narrow names are in the media layer's narrow format.
int LoadGraphFromFile(const char* file_name, int ignored);
int LoadPatternGraph(const char* file_name);
int RefillGraphFromFile(const char* file_name, int graph, int reverse);
int RefillGraphFromMemory(const void* image, size_t size, int graph, const void* alpha_image,
                          size_t alpha_size, int ignored, int reverse);
int MakeGraphFromBaseImages(BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored, int reverse);
int MakeGraphFromBaseImage(BASEIMAGE* image);
// A graph with the current settings and no restore source, never loaded in the background.
int ConvertBaseImageToGraph(BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored,
                            int inside_load = 0);
// Loads with the caller's settings (the block InitGraphLoadParams fills, copied from `prefix`)
// into a new graph, or, with `replace`, into `handle`: the handle (0 when refilling) or -1.
int CreateGraphFromBaseImageWithParams(const GraphLoadParams* prefix, int replace, int handle,
                                       BASEIMAGE* image, BASEIMAGE* alpha_image, int ignored,
                                       int reverse, int async, int inside_load);
int CreateGraphFromMemoryWithParams(const GraphLoadParams* prefix, int replace, int handle,
                                    const void* image, size_t size, const void* alpha_image,
                                    size_t alpha_size, int ignored, int reverse, int async);
// An 8 x 8 white graph, made on first use.
int GetWhiteGraph();
// A 4 x 4 graph of four float channels, grey noise at alpha 1, made on first use.
int GetNoiseGraph4x4();

// ---- transfers ----

int BltBaseImageToGraphRect(const IntRect* source_rect, int dest_x, int dest_y, int graph,
                            const BASEIMAGE* image, const BASEIMAGE* alpha_image, int blend_graph,
                            int color_key_option, int image_coordinates, int inside_load = 0);
int BltBaseImageToGraphAt(const BASEIMAGE* image, const BASEIMAGE* alpha_image,
                          const IntRect* source_rect, int dest_x, int dest_y, int graph,
                          int color_key_option, int inside_load = 0);
int BltBaseImageToGraph(const BASEIMAGE* image, const BASEIMAGE* alpha_image, int x, int y,
                        int graph, int color_key_option, int inside_load = 0);
// A bitmap pair (bitmap_flag set) or a base-image pair from (x, y) into the graph, which then
// keeps it as its restore source.
int TransferImageToGraph(const BitmapInfo* bitmap, const void* bits, const BitmapInfo* alpha_bitmap,
                         const void* alpha_bits, int bitmap_flag, const BASEIMAGE* image,
                         const BASEIMAGE* alpha_image, int x, int y, int graph);
int TransferImageRectToGraph(const BitmapInfo* bitmap, const void* bits,
                             const BitmapInfo* alpha_bitmap, const void* alpha_bits,
                             int bitmap_flag, const BASEIMAGE* image, const BASEIMAGE* alpha_image,
                             const IntRect* source_rect, int x, int y, int graph);
// The source is a graph, or the current draw screen when `source` names none, at a surface
// and mip level (a software image has only surface 0 at level 0).
int CopyGraphRectToGraph(int source, int source_surface, int source_mip, int x1, int y1, int x2,
                         int y2, int dest_x, int dest_y, int dest);
int CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph);
// Draws a base image at (x, y) through a graph made for the draw, transparent when the image
// has alpha. 0.
int DrawBaseImageAt(int x, int y, BASEIMAGE* image);
int FillGraph(int graph, int red, int green, int blue, int alpha, int inside_load = 0);

// ---- divided graphs ----

int MakeGraphsFromMemoryImage(const void* image, size_t size, int cell_count, int columns,
                              int rows, int cell_width, int cell_height, int32_t* handles,
                              int ignored, int reverse, const void* alpha_image,
                              size_t alpha_size);
// Sets the division of a load: whole cells of that size, float sizes from the ints, steps of
// one cell.
void SetGraphLoadDivision(GraphLoadParams* params, int cell_count, int columns, int rows,
                          int cell_width, int cell_height, int32_t* handles);
// A divided load of an image file in memory with the caller's settings; see
// CreateGraphFromMemoryWithParams.
int LoadDivGraphWithParams(const GraphLoadParams* prefix, int replace, const void* image,
                           size_t size, int cell_count, int columns, int rows, int use_float,
                           int cell_width, float cell_widthf, int cell_height, float cell_heightf,
                           int32_t* handles, int ignored, int reverse, const void* alpha_image,
                           size_t alpha_size, int async, int inside_load);
// 0 or -1. With `async` (and not inside a load) the cells come back at once, their load queued
// for a loader thread.
int LoadDivGraphFromParams(GraphLoadParams* params, int async = 0, int inside_load = 0);
int CreateDivGraphFromGraphImage(const GraphCreateSettings* settings, int replace, int whole,
                                 BASEIMAGE* image, BASEIMAGE* alpha_image, int cell_count,
                                 int columns, int rows, int use_float, int cell_width,
                                 float cell_widthf, int cell_height, float cell_heightf,
                                 int column_step, float column_stepf, int row_step,
                                 float row_stepf, int32_t* handles, int reverse,
                                 int color_key_from_pixel, int image_load_switch,
                                 int inside_load = 0);
int RefillDividedGraphs(BASEIMAGE* image, BASEIMAGE* alpha_image, int cell_count, int columns,
                        int rows, int column_step, float column_stepf, int row_step,
                        float row_stepf, const int32_t* handles, int reverse,
                        int color_key_option, int inside_load = 0);

// ---- restore ----

void ReloadAllGraphsFromSources();
// For tests: how many source decodes the refills have made since the program started.
int GetRestoreDecodeCountForTest();

}  // namespace ZiDiv
