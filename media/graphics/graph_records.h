#pragma once
// The records behind graph handles.
//
// A graph handle (GraphHandleData) shows a rectangle of an image (GraphOrigImage) that it may
// share with graphs derived from it. A hardware image lives in device textures (texture
// pieces, each with a block of back-end texture objects behind the piece array) and each
// graph holds one draw tile per piece its rectangle overlaps; a software image is one MEMIMG
// and each graph holds a MEMIMG view of its own rectangle.
#include <cstddef>
#include <cstdint>

#include "media/core/handle.h"
#include "media/soft/mem_img.h"

namespace ZiDiv {

struct BASEIMAGE;

// The format description of an image that the back ends read.
struct GraphImageFormat {
  uint8_t on_device;
  uint8_t cube_map;
  uint8_t alpha_channel;
  uint8_t drawable;
  uint8_t system_memory;
  uint8_t managed;
  uint8_t platform_layout;
  uint8_t platform_format;
  uint8_t base_format;  // 0 plain, 1 to 11 the special codes of the image's colour format
  uint8_t mip_count;
  uint8_t alpha_test;
  uint8_t float_channels;
  uint8_t color_bits;
  uint8_t channel_count;
  uint8_t channel_bits;
  uint8_t blend_graph;
  uint8_t palette;
  uint8_t multisample_count;
  uint8_t multisample_quality;
};
static_assert(sizeof(GraphImageFormat) == 19);

struct GraphTexturePiece {
  void* objects;  // the back end's texture objects of this piece
  int32_t x;
  int32_t y;
  int32_t used_width;
  int32_t used_height;
  int32_t texture_width;
  int32_t texture_height;
};

// Software images carry these texture formats.
inline constexpr int kSoftTextureFormat16 = 51;
inline constexpr int kSoftTextureFormat16Alpha = 52;
inline constexpr int kSoftTextureFormat32 = 53;
inline constexpr int kSoftTextureFormat32Alpha = 54;

// The most texture pieces one image may have.
inline constexpr int kMaxTexturePieces = 256;

struct GraphOrigImage {
  int32_t ref_count;
  int32_t texture_format;  // TextureFormatIndex, or 51 to 54 for software images
  GraphImageFormat format;
  uint32_t color_key;
  int32_t width;
  int32_t height;
  int32_t depth_buffer;
  int32_t depth_format;  // 1 24-bit, 2 32-bit
  int32_t restored;
  int32_t single_texture;
  int32_t movie;
  MEMIMG mem_img;        // software images
  int32_t mip_count;     // hardware images
  int32_t piece_count;
  GraphTexturePiece* pieces;  // behind the record, then the texture-object blocks
};

struct GraphDrawTile {
  int32_t dest_x, dest_y;
  float dest_xf, dest_yf;
  int32_t source_x, source_y;
  float source_xf, source_yf;
  int32_t width, height;
  float widthf, heightf;
  // Top-left, top-right, bottom-left, bottom-right.
  float vertex_x[4], vertex_y[4], vertex_u[4], vertex_v[4];
  uint8_t upper_left[4];
  GraphTexturePiece* piece;
};

// What a graph was made from, kept to refill it after device loss. Shared by the graphs made
// from one source; its data is behind the record.
struct GraphRestoreSource {
  char16_t* file_name;
  BASEIMAGE* base_image;
  BASEIMAGE* alpha_base_image;
  const void* memory_image;
  size_t memory_size;
  const void* alpha_memory_image;
  size_t alpha_memory_size;
  int32_t reverse;
  int32_t loader_flags;
  int32_t image_load_switch;
  int32_t no_alpha_image;  // the load looked for no separate alpha file
  int32_t ref_count;
};

struct GraphHandleData {
  HandleHeader header;
  // What every draw reads comes first, next to the header, so that a draw of a small graph
  // touches as few cache lines of its record as it can.
  GraphOrigImage* image;
  MEMIMG mem_img;      // software images: the view of this graph's rectangle
  int32_t width, height;
  int* lost_flag;
  GraphRestoreSource* restore_source;
  int32_t source_x, source_y;
  float source_xf, source_yf;
  int32_t x, y;
  float xf, yf;
  float widthf, heightf;
  int32_t keep;
  int32_t conditional_keep;
  int32_t delete_on_device_loss;
  int32_t tile_count;  // hardware images
  // The draw tiles follow the record; it is made with room for four and grows.
};

inline GraphDrawTile* GraphTiles(GraphHandleData* graph) {
  return reinterpret_cast<GraphDrawTile*>(reinterpret_cast<uint8_t*>(graph) +
                                          sizeof(GraphHandleData));
}
inline const GraphDrawTile* GraphTiles(const GraphHandleData* graph) {
  return reinterpret_cast<const GraphDrawTile*>(reinterpret_cast<const uint8_t*>(graph) +
                                                sizeof(GraphHandleData));
}
inline int GraphRecordSize(int tile_count) {
  return static_cast<int>(sizeof(GraphHandleData) + sizeof(GraphDrawTile) * tile_count);
}

// A shadow map: its size is what the graph size queries report; its settings are what the
// back ends make its textures from and what the shaders read of it.
struct ShadowMapHandleData {
  HandleHeader header;
  int32_t width;
  int32_t height;
  int32_t float_flag;      // 16-bit maps: float texels
  int32_t bit_depth;       // 16, or 32 for any other value
  int32_t texture_format;  // chosen by the back end from the two above
  int32_t depth_format;
  float depth_bias;
  float gradation_range;
  float view_projection[16];  // the light's, rows of a row-vector matrix
  void* objects;              // the back end's
};

// The settings every graph image is built from.
struct GraphCreateSettings {
  uint32_t color_key;
  int32_t color_bits;
  int32_t float_channels;
  int32_t channel_count;
  int32_t channel_bits;
  int32_t alpha_test;
  int32_t alpha_channel;
  int32_t cube_map;
  int32_t blend_graph;
  int32_t managed;
  int32_t platform_layout;
  int32_t platform_format;
  int32_t drawable;
  int32_t drawable_alpha_channel;
  int32_t drawable_float;
  int32_t depth_buffer;
  int32_t drawable_mip_levels;
  int32_t drawable_channel_count;
  int32_t depth_bits;
  int32_t multisample_count;
  int32_t multisample_quality;
  int32_t mip_levels;
  int32_t max_texture_size;
  int32_t spare_switch;
  int32_t no_alpha_image;
  int32_t no_palette_texture;
  int32_t keep;
  int32_t conditional_keep;
  int32_t single_texture;
};

}  // namespace ZiDiv
