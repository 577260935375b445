#pragma once
// The records of font handles: settings, glyph cache slots, kerning pairs and the font data
// file image a font may be made from.
#include <cstddef>
#include <cstdint>

#include "media/core/handle.h"
#include "media/image/base_image.h"

namespace ZiDiv {

inline constexpr int kFontHandleLimit = 256;
inline constexpr int kFontFaceUnits = 256;
inline constexpr int kFontCharImageLimit = 256;
inline constexpr int kGlyphCacheMaxSlots = 2024;
inline constexpr int kLongCodeListLimit = 1024;
inline constexpr int kCodeTableSize = 65536;
// Cells and edges beyond these cannot be held in the 16-bit cell size.
inline constexpr int kMaxFontCellSize = 4096;
inline constexpr int kMaxFontEdgeSize = 64;

// Font types: bit 0 edge, bit 1 anti-aliasing; 0x10/0x20/0x30 select 4x4, 8x8, 16x16
// supersampling.
enum FontType : int {
  kFontTypeNormal = 0,
  kFontTypeEdge = 1,
  kFontTypeAntialiasing = 2,
  kFontTypeAntialiasingEdge = 3,
  kFontTypeAntialiasing4x4 = 0x12,
  kFontTypeAntialiasing4x4Edge = 0x13,
  kFontTypeAntialiasing8x8 = 0x22,
  kFontTypeAntialiasing8x8Edge = 0x23,
  kFontTypeAntialiasing16x16 = 0x32,
  kFontTypeAntialiasing16x16Edge = 0x33,
};
inline bool FontTypeHasEdge(int type) { return (type & 1) != 0; }
inline bool FontTypeIsAntialiased(int type) { return (type & 2) != 0; }

// Stored verbatim in font data files: 64 bytes, little-endian.
struct FontBaseInfo {
  uint16_t thickness;      // weight / 100
  uint16_t size;
  uint16_t cell_height;
  uint16_t extra_height;
  uint8_t italic;
  uint8_t reserved0;
  uint16_t max_width;      // after cache set-up: the square cell size
  uint16_t char_set_index;
  uint16_t code_format;    // 0xFFFF: none
  int16_t ascent;
  uint16_t reserved1;
  uint32_t kerning_pair_count;
  uint8_t reserved2[40];
};
static_assert(sizeof(FontBaseInfo) == 64);

struct KerningPair {
  uint32_t first;
  uint32_t second;
  int32_t amount;
  int32_t reserved;
};
static_assert(sizeof(KerningPair) == 16);

struct CodeTablePair;

// One cache slot, or one character image of a font.
struct GlyphCacheEntry {
  uint32_t code;
  uint32_t variant;     // variation selector, or 0
  uint8_t in_use;
  uint8_t image;        // 1: the glyph is a graph (slot_index holds it)
  int16_t draw_x;
  int16_t draw_y;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  int32_t slot_index;
  int32_t column;
  int32_t row;
  const KerningPair* kerning;
  uint32_t kerning_count;
  CodeTablePair* back_reference;
};
using FontCharImage = GlyphCacheEntry;

struct CodeTablePair {
  int32_t cached;
  GlyphCacheEntry* entry;
};

// What a glyph source keeps for its font; the source owns what `state` points at.
struct GdiGlyphSource {
  void* state;
  int text_out;  // glyphs drawn as whole text (no outlines): anti-aliasing is dropped
};

struct FontCreateParams {
  int no_texture_cache;  // the use-texture switch, stored inverted
  int wanted_glyph_count;
};

// A font made from a font data file: one allocation holding the file copy, the decoded
// header, the code table and the long-code record list; and the glyph decode buffer, sized
// for the largest compressed glyph of the file.
struct FontFileImage {
  uint8_t* block;
  const uint8_t* image;         // the file copy
  size_t image_size;
  uint8_t* header;              // the decoded header (offsets count from the file start)
  size_t header_size;
  const uint8_t** code_table;   // 65,536 record pointers
  const uint8_t** long_records; // records with codes of 0x10000 and above
  int long_record_count;
  const uint8_t* glyph_data;
  size_t glyph_data_size;
  uint8_t* decode_buffer;
  size_t decode_buffer_size;
  int source_kind;              // 0, 4 or 8
};

struct FontHandleData {
  HandleHeader header;
  int* font_lost_flag;

  FontCreateParams params;  // as the font was made with
  int from_file;
  FontFileImage file;
  GdiGlyphSource* gdi;
  GdiGlyphSource gdi_area;

  FontBaseInfo base;
  char16_t face[kFontFaceUnits];
  char face_narrow[256];
  int type;
  int edge_size;
  int spacing;
  int line_spacing_on;
  int line_spacing;
  int text_format;  // override, -1 none
  int face_test;

  FontCharImage char_images[kFontCharImageLimit];
  int char_image_count;
  KerningPair* kerning;  // GDI fonts own it; file fonts point into their image

  // Glyph cache.
  int texture_cache;
  int cache_bits;  // 32 or 16
  int sheet_width;
  int sheet_height;
  int cells_per_column;
  int capacity;
  BASEIMAGE cache_image;
  int texture_graph;
  int edge_graph;
  int texture_lost;
  int texture_width;
  int texture_height;
  float texture_inv_width;
  float texture_inv_height;
  int dirty;
  int dirty_left, dirty_top, dirty_right, dirty_bottom;
  uint8_t* memory;
  int memory_pitch;
  int memory_bits;
  uint8_t* work;
  size_t work_size;
  BASEIMAGE edge_disc;
  GlyphCacheEntry* slots;  // capacity + 1, the last a terminator
  int ring;
  CodeTablePair* code_table;
  GlyphCacheEntry* long_list[kLongCodeListLimit];
  int long_count;
};

}  // namespace ZiDiv
