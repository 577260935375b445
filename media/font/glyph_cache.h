#pragma once
// The glyph cache of a font: square cells in a texture sheet (hardware drawing) or in memory
// (software), a ring of slots, a code table for codes up to 0xFFFF and a list of at most
// 1,024 supplementary codes and variation sequences; and the rasterizer that turns one glyph
// bitmap of any source kind into a cell.
#include <cstdint>

#include "media/font/font_records.h"

namespace ZiDiv {

// Source kinds of RasterizeGlyphToCache.
enum GlyphSourceKind : int {
  kGlyphBits1 = 0,         // 1 bit per pixel, most significant first
  kGlyphBits1x4 = 1,       // 1 bit per pixel at 4, 8, 16 times the size
  kGlyphBits1x8 = 2,
  kGlyphBits1x16 = 3,
  kGlyphNibbles = 4,       // 4 bits per pixel, high nibble first
  kGlyphDibBytes = 5,      // nonzero byte = ink
  kGlyphGray16 = 6,        // bytes 0..16
  kGlyphGray64 = 7,        // bytes 0..64
  kGlyphGray256 = 8,       // bytes 0..255
};

int SetupFontGlyphCache(const FontCreateParams* params, FontHandleData* font, int async);
void ReleaseFontGlyphCache(FontHandleData* font);
int CreateGlyphCacheTexture(FontHandleData* font, int async);
void ResetGlyphCache(FontHandleData* font);
void FlushGlyphCacheTexture(FontHandleData* font);

// Decodes the text (wide format; length in units, -1 up to the terminator) and caches every
// glyph it needs. The codes and variants stay valid until the next call.
int CacheTextGlyphs(FontHandleData* font, const char16_t* text, int length,
                    const uint32_t** codes, const uint32_t** variants, int* count);
// Frees the buffer a text longer than 1,024 units was decoded into (the module's end).
void ReleaseLongTextBuffer();
GlyphCacheEntry* FindGlyph(FontHandleData* font, uint32_t code, uint32_t variant);
GlyphCacheEntry* CacheGlyphs(int count, const uint32_t* codes, const uint32_t* variants,
                             FontHandleData* font, int update);
// The code at the text and its length in bytes (a terminator: 0 and 2).
uint32_t ReadWideCharCode(const void* text, int wide_format, int* bytes);

// 0, or -1 when the source kind does not fit the cache (the slot stays unregistered).
int RasterizeGlyphToCache(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code,
                          uint32_t variant, int space, int kind, const void* bits, int width,
                          int height, int pitch, int origin_x, int origin_y, int advance,
                          int update);

// The lookup tables, built once by the module start.
struct GlyphLevelTables {
  uint8_t bit_count[256];
  uint8_t byte_to_16[256];    // value x 16 / 255
  uint8_t nibble_to_16[16];   // 0, then value + 1
  uint8_t nibble_to_64[16];   // value x 64 / 15
  uint8_t level64_to_alpha[65];
};
void BuildGlyphLevelTables();
const GlyphLevelTables& GetGlyphLevelTables();

// The memory cache's bytes of a row of the cell of a slot: a bit a pixel for plain fonts, a byte
// for plain edge fonts (1 glyph, 2 edge); anti-aliased fonts a byte holding the glyph's level
// less one (0 to 15), and edge fonts the edge's level in its high nibble.
const uint8_t* GetMemoryCellRow(const FontHandleData* font, int slot, int row);

}  // namespace ZiDiv
