#pragma once
// Graph handles: look-up, sizes, derived graphs, draw tiles and deletion; the creation
// settings, the texture layout of an image and its set-up; the kept restore source.
#include <cstddef>
#include <cstdint>

#include "media/graphics/graph_records.h"

namespace ZiDiv {

struct ColorFormat;
struct BitmapInfo;

inline constexpr int kGraphHandleLimit = 262144;

// ---- handles ----

// The record of a valid handle of one of the graphics types (graphs, masks, shaders, buffers,
// shadow maps, soft images), or null. Without no_wait its pending background loads finish
// first: the queued one is forced on, and the call waits until every load has ended; a failed
// load leaves no record. The slot and the pending count are read under the type's lock, since
// a loader thread may end a load and delete the record at any moment. Loads that run inside a
// load of the handle pass no_wait, so that a load does not wait for itself.
HandleHeader* GetReadyHandleRecord(HandleType type, int handle, int no_wait);
// The record of a valid graph handle, or null. Without no_wait a pending load finishes first.
GraphHandleData* GetGraphData(int handle, int no_wait = 0);
int IsGraphHandleValid(int handle);
int GetGraphHandleCount();
// Deletes any handle value (the engine passes other handle types too); 0 or -1.
int ReleaseGraphHandle(int handle);
// The screen size for -2 and -4; a graph's size; a shadow map's size. Either out may be null.
int GetGraphDimensions(int handle, int* width, int* height);
int GetGraphTextureSize(int handle, int* width, int* height);
int MakeDerivedGraph(int x, int y, int width, int height, int source);
int MakeDerivedGraphF(int use_float, int x, float xf, int y, float yf, int width, float widthf,
                      int height, float heightf, int source, int inside_load = 0);
int SetGraphDeleteOnDeviceLoss(int handle, int flag);
int SetGraphLostFlagPointer(int handle, int* flag);
int DeleteGraphsMarkedForDeviceLoss();
int IsGraphRenderTargetSeparate(int handle);
// 0 with a device; in software -1 when the current pattern graph is missing or smaller than
// the graph, else 0.
int CheckPatternGraphSize(const GraphHandleData* graph);

// Makes `graph` show (x, y, width, height) of `source`'s image; the graph must be empty.
int SetupDerivedGraph(int graph, int use_float, int x, float xf, int y, float yf, int width,
                      float widthf, int height, float heightf, int source, int inside_load = 0);
// Builds the graph's draw tiles (hardware) or its MEMIMG view (software).
int BuildGraphDrawTiles(int graph, int use_float);

// The delete callback and keep test of the Graph handle type.
int DeleteGraphHandleData(HandleHeader* record);
int IsGraphKeptOnReleaseAll(HandleHeader* record);

// Clips a transfer of (x, y, width, height) in graph coordinates to a tile (or, for the piece
// form, in image coordinates to a texture piece). 0 with the two rectangles, -1 when they do
// not overlap.
int ClipTransferRectToGraphTile(const GraphDrawTile* tile, int source_x, int source_y, int x,
                                int y, int width, int height, IntRect* texture_rect,
                                IntRect* source_rect, int round_to_4);
int ClipTransferRectToOrigTexture(const GraphTexturePiece* piece, int source_x, int source_y,
                                  int x, int y, int width, int height, IntRect* texture_rect,
                                  IntRect* source_rect, int round_to_4);

// ---- creation settings and set-up ----

int InitGraphCreateSettings(GraphCreateSettings* settings);
int InitGraphCreateSettingsFixed(GraphCreateSettings* settings, int color_bits, int alpha_channel,
                                 int alpha_test);
int InitGraphCreateSettingsForFilter(GraphCreateSettings* settings, int color_bits,
                                     int alpha_channel);
// Each stores the negation of its flag.
int SetCreateGraphSwitchA(int flag);
int SetCreateGraphSwitchB(int flag);
int SetImageLoadSwitch(int flag);
int GetImageLoadSwitch();
// The global colour key and the draw-settings reset's graph defaults.
void SetGraphCreateColorKey(uint32_t color);
void ResetGraphCreateDefaults();
// For tests: every global creation setting back to zero.
void ResetGraphCreateSettingsForTest();

// With `async` (and not inside a load) the handle comes back at once and its image is set up on
// a loader thread; a failed set-up deletes it.
int MakeGraphFromSettings(const GraphCreateSettings* settings, int width, int height, int ignored,
                          int palette, int palette_bits, int async = 0, int inside_load = 0);
// `ignored` is taken and not read. Both take the asynchronous flag from the asynchronous-load
// switch.
int MakeEmptyGraph(int width, int height, int ignored);
int MakeScreenGraph(int width, int height, int alpha_channel);
int SetupGraphImages(const GraphCreateSettings* settings, int graph, int width, int height,
                     int alpha_channel, int palette, int palette_bits, int base_format,
                     int mip_levels, int inside_load = 0);
int SetupGraphImageFormat(GraphImageFormat* format, const GraphCreateSettings* settings,
                          int width, int height, int alpha_channel, int palette,
                          int palette_bits, int base_format, int mip_levels);
// The texture sizes along one axis: their count, and the sizes into `list` (room for the
// count; null asks only for the count).
int ListTextureSizes(int size, int* list, int one_texture, int force_power_of_two,
                     int max_size, int block_compressed);
int GetTextureFormatIndex(const GraphImageFormat* format);
const ColorFormat* GetTextureColorFormat(int index);
const ColorFormat* GetTextureColorData(int alpha_channel, int alpha_test, int is_32bit,
                                       int drawable);
// Five fixed screen formats the frame presents copy through: 0 R5G6B5, 1 16-bit with masks
// 0xF800, 0x07C0, 0x003E, 2 X1R5G5B5, 3 32-bit with red in the low byte, 4 X8R8G8B8; null for
// any other index.
const ColorFormat* GetStandardColorData(int index);
int HalveSizeByMipLevel(int width, int height, int level, int* out_width, int* out_height);

// ---- restore source ----

// Exactly one of the sources (file name, memory image, bitmap, base image) or a source graph
// whose record is shared; none keeps nothing.
struct GraphSourceDescription {
  const char16_t* file_name = nullptr;
  const void* memory_image = nullptr;
  size_t memory_size = 0;
  const void* alpha_memory_image = nullptr;
  size_t alpha_memory_size = 0;
  const BitmapInfo* bitmap_info = nullptr;
  const void* bitmap_bits = nullptr;
  const BitmapInfo* alpha_bitmap_info = nullptr;
  const void* alpha_bitmap_bits = nullptr;
  const BASEIMAGE* base_image = nullptr;
  const BASEIMAGE* alpha_base_image = nullptr;
  int reverse = 0;
  int loader_flags = 0;
  int image_load_switch = 0;
  int no_alpha_image = 1;
};
int SetGraphRestoreSource(int graph, const GraphSourceDescription* source, int source_graph,
                          int inside_load = 0);
// Drops one hold on a record; the last frees it.
void ReleaseGraphRestoreSource(GraphRestoreSource* source);

}  // namespace ZiDiv
