// The glyph cache: sizing of the texture sheet or the memory block, its lookup tables, the
// ring of slots, and the caching of a text's glyphs.
#include "media/font/glyph_cache.h"

#include <cstring>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/core/memory.h"
#include "media/file/archive_codec.h"
#include "media/font/font_file.h"
#include "media/font/font_graphics.h"
#include "media/font/glyph_source.h"
#include "media/image/base_image.h"

namespace ZiDiv {

namespace glyph_cache_detail {

// Units that fit the four fixed scratch arrays below. CacheTextGlyphs splits a text into g_codes
// and g_variants, and gathers the glyphs still to be cached in the two candidate arrays. Every
// font shares them, so each call overwrites the results of the one before.
constexpr int kTextBufferUnits = 1024;
uint32_t g_codes[kTextBufferUnits];
uint32_t g_variants[kTextBufferUnits];
uint32_t g_candidate_codes[kTextBufferUnits];
uint32_t g_candidate_variants[kTextBufferUnits];
// Replaces the fixed arrays for a text above 1024 units. It stays allocated after the call because
// the caller may have been given pointers into it; the next long text or ReleaseLongTextBuffer
// frees it.
void* g_long_text_buffer = nullptr;

// The texture sheet for a cell: its width, height and glyph count (0 when no sheet holds a
// cell of this size).
void SizeTextureSheet(const FontHandleData* font, int cell, int wanted, int* width, int* height,
                      int* count) {
  // Starts at 8 x 8 and doubles one side at a time, width first. With no wanted count it grows
  // until the sheet covers 85% of the screen area and holds 10 glyphs. For a 640 x 480 screen the
  // target is 261120 pixels, so a 16-pixel cell ends at 512 x 512 (262144 pixels) with 32 x 32 =
  // 1024 glyphs.
  const FontGraphicsCalls& g = FontGraphics();
  int max_size = g.max_texture_size();
  // An edge font puts a second sheet of the same size to the right in the same texture, so only
  // half the width is available for one sheet.
  int width_limit = FontTypeHasEdge(font->type) ? max_size / 2 : max_size;
  if (width_limit > 8192) width_limit = 8192;
  int height_limit = max_size > 8192 ? 8192 : max_size;
  int sw = 0, sh = 0, bits = 0;
  g.screen_size(&sw, &sh, &bits);
  const int64_t screen_area = int64_t{sw} * sh * 85 / 100;
  int w = 8, h = 8;
  int n = (8 / cell) * (8 / cell);
  if (n <= 2023) {
    while (wanted == 0 ? (int64_t{w} * h < screen_area || n < 10) : n < wanted) {
      if (w < width_limit) {
        if (h < height_limit && h < w) h *= 2;
        else w *= 2;
      } else if (h < height_limit) {
        h *= 2;
      } else {
        // Both sides are at their limits. The count reached so far stands, even if it is below the
        // wanted one, and is 0 when the cell is larger than the sheet.
        break;
      }
      n = (w / cell) * (h / cell);
      if (n > 2023) {
        // The count stops at kGlyphCacheMaxSlots even if the grid has room for more cells.
        n = 2024;
        break;
      }
    }
  } else {
    n = 2024;
  }
  *width = w;
  *height = h;
  *count = n;
}

// The result steers SetupFontGlyphCache: 0 means the sheet is ready, -1 means fall back to the
// memory cache, and -2 (no memory for the sheet's pixels) fails the whole set-up.
int SetupTextureCache(const FontCreateParams* params, FontHandleData* font, int cell, int async) {
  int w = 0, h = 0, n = 0;
  SizeTextureSheet(font, cell, params->wanted_glyph_count, &w, &h, &n);
  if (n <= 0) return -1;  // no sheet holds the cell: the memory cache takes over
  const FontGraphicsCalls& g = FontGraphics();
  const bool aa = FontTypeIsAntialiased(font->type);
  const ColorFormat* format = g.texture_color_format(aa ? 1 : 0, aa ? 0 : 1, font->cache_bits == 32 ? 1 : 0);
  // Cells are written as 16- or 32-bit pixels.
  if (format == nullptr || (format->bytes_per_pixel != 2 && format->bytes_per_pixel != 4)) return -1;
  font->sheet_width = w;
  font->sheet_height = h;
  font->capacity = n;
  font->cells_per_column = h / cell;
  BASEIMAGE& image = font->cache_image;
  image.color_format = *format;
  // The left half holds glyph levels and, for an edge font, the right half holds edge levels.
  // sheet_width stays the width of one half.
  image.width = (FontTypeHasEdge(font->type) ? 2 : 1) * w;
  image.height = h;
  image.pitch = format->bytes_per_pixel * image.width;
  image.mip_count = 0;
  image.cube_map = 0;
  image.pixels = ZIDIV_ALLOC(static_cast<size_t>(image.pitch) * h);
  if (image.pixels == nullptr) {
    LogAddUtf16Text(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
    return -2;
  }
  // Blank pixels have every colour channel full and all bits outside the three colour masks 0.
  const uint32_t white = format->red_mask | format->green_mask | format->blue_mask;
  const size_t pixel_count = static_cast<size_t>(image.width) * h;
  if (format->bytes_per_pixel == 4) {
    uint32_t* p = static_cast<uint32_t*>(image.pixels);
    for (size_t i = 0; i < pixel_count; ++i) p[i] = white;
  } else {
    uint16_t* p = static_cast<uint16_t*>(image.pixels);
    for (size_t i = 0; i < pixel_count; ++i) p[i] = static_cast<uint16_t>(white);
  }
  // CreateGlyphCacheTexture does nothing unless the texture is marked lost, so the mark has to be
  // set before the first creation too.
  font->texture_lost = 1;
  if (CreateGlyphCacheTexture(font, async) != 0) {
    LogAddUtf16Text(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    FreeTrackedMemory(image.pixels);
    image.pixels = nullptr;
    return -1;
  }
  return 0;
}

// Lays the cells in one column, each `cell` rows high, so a slot's row equals its index. It
// overwrites the sheet fields that a failed texture attempt may have left behind.
int SetupMemoryCache(const FontCreateParams* params, FontHandleData* font, int cell) {
  font->texture_cache = 0;
  font->memory_bits = font->type == kFontTypeNormal ? 1 : 8;
  int capacity = params->wanted_glyph_count;
  if (capacity <= 0) {
    // With no wanted count, about 0x50000 pixels are shared out: a cell of 32 gives 327680 / 1024
    // = 320 slots, while a cell of 256 would give 5 and is raised to 20.
    capacity = 0x50000 / (cell * cell);
    if (capacity < 20) capacity = 20;
  }
  if (capacity > kGlyphCacheMaxSlots) capacity = kGlyphCacheMaxSlots;
  font->capacity = capacity;
  font->sheet_width = cell;
  font->sheet_height = capacity * cell;
  font->cells_per_column = capacity;
  // Rounds a row up to whole bytes: a 1-bit cell of 18 pixels takes (18 + 7) / 8 = 3 bytes.
  font->memory_pitch = (font->memory_bits * cell + 7) / 8;
  font->memory = static_cast<uint8_t*>(
      ZIDIV_ALLOC_ZEROED(static_cast<size_t>(font->memory_pitch) * cell * capacity));
  if (font->memory == nullptr) {
    LogAddUtf16Text(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
    return -1;
  }
  return 0;
}

bool IsCharImage(const FontHandleData* font, uint32_t code, uint32_t variant) {
  for (int i = 0; i < font->char_image_count; ++i) {
    if (font->char_images[i].code == code && font->char_images[i].variant == variant) return true;
  }
  return false;
}

// Covers the glyphs that code_table cannot index: codes above 0xFFFF, and any code with a
// variation selector. Both values must match, since one code may be listed with several selectors.
GlyphCacheEntry* FindInLongList(const FontHandleData* font, uint32_t code, uint32_t variant) {
  for (int i = 0; i < font->long_count; ++i) {
    if (font->long_list[i]->code == code && font->long_list[i]->variant == variant) return font->long_list[i];
  }
  return nullptr;
}

// Returns nonzero when the file has no such glyph or its data does not decode; CacheGlyphs then
// leaves the ring where it is. File fonts hold no variation glyphs, so a selector always fails
// here.
int CacheFileGlyph(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code, uint32_t variant,
                   int update) {
  if (variant != 0) return -1;
  FontFileImage& f = font->file;
  const uint8_t* record = nullptr;
  if (code < 0x10000) {
    record = f.code_table[code];
  } else {
    for (int i = 0; i < f.long_record_count; ++i) {
      uint32_t c;
      std::memcpy(&c, f.long_records[i], 4);
      if (c == code) {
        record = f.long_records[i];
        break;
      }
    }
  }
  if (record == nullptr) return -1;
  // The fields are copied out bytewise because a record is a plain byte pointer, with no promise
  // of alignment for 16- or 32-bit reads.
  int16_t dx, dy, adv;
  uint16_t gw, gh;
  uint32_t offset, pitch;
  std::memcpy(&dx, record + 6, 2);
  std::memcpy(&dy, record + 8, 2);
  std::memcpy(&adv, record + 10, 2);
  std::memcpy(&gw, record + 12, 2);
  std::memcpy(&gh, record + 14, 2);
  std::memcpy(&offset, record + 16, 4);
  std::memcpy(&pitch, record + 20, 4);
  // An empty glyph has no bits: its offset was never checked, and nothing is read there.
  const bool empty = gw == 0 || gh == 0;
  const uint8_t* bits = empty ? nullptr : f.glyph_data + offset;
  if (!empty && record[4] != 0) {
    // A nonzero byte 4 marks compressed bits. Input is bounded by what remains of the glyph data
    // and output by the decode buffer. The font has a single decode buffer, so the glyph must be
    // rasterized before the next one is decoded.
    if (DecompressArchiveLz(bits, f.glyph_data_size - offset, f.decode_buffer, f.decode_buffer_size) < 0) return -1;
    bits = f.decode_buffer;
  }
  return RasterizeGlyphToCache(font, slot, code, 0, empty ? 1 : 0, f.source_kind, empty ? nullptr : bits,
                               gw, gh, static_cast<int>(pitch), dx, dy, adv, update);
}

}  // namespace glyph_cache_detail

// Also ends the life of any code and variant pointers that CacheTextGlyphs returned for a long
// text.
void ReleaseLongTextBuffer() {
  using namespace glyph_cache_detail;
  if (g_long_text_buffer != nullptr) FreeTrackedMemory(g_long_text_buffer);
  g_long_text_buffer = nullptr;
}

// Reads one code point as UTF-16, big-endian for format 1201 and little-endian for any other
// value. After a high surrogate it also reads the next unit, so that unit must be readable.
uint32_t ReadWideCharCode(const void* text, int wide_format, int* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  auto unit = [&](int i) -> uint32_t {
    return wide_format == 1201 ? uint32_t{p[2 * i]} << 8 | p[2 * i + 1] : uint32_t{p[2 * i + 1]} << 8 | p[2 * i];
  };
  const uint32_t u = unit(0);
  if (u >= 0xD800 && u < 0xDC00) {
    const uint32_t low = unit(1);
    if (low >= 0xDC00 && low < 0xE000) {
      if (bytes != nullptr) *bytes = 4;
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  // A surrogate without its partner falls through to here and is returned as a code of its own.
  if (bytes != nullptr) *bytes = 2;
  return u;
}

// Needs the font's measurements in `base` and its type and edge size. On failure it frees nothing
// it has stored in the record; those pointers stay where ReleaseFontGlyphCache finds them.
int SetupFontGlyphCache(const FontCreateParams* params, FontHandleData* font, int async) {
  using namespace glyph_cache_detail;
  const bool edge_font = FontTypeHasEdge(font->type);
  int cell = font->base.max_width;
  int cell_height = font->base.cell_height;
  if (edge_font) {
    cell += 2 * font->edge_size;
    cell_height += 2 * font->edge_size;
  }
  // The cell is a square that holds the widest glyph with its edge on both sides. Width 13, height
  // 17 and edge 2 give 17 x 21; the width rounds up to 24 and the height to 22, so the cell is 24.
  // A height of 30 would make it 30.
  cell = (cell + 7) / 8 * 8;
  if (cell_height % 2 != 0) ++cell_height;
  if (cell < cell_height) cell = cell_height;
  // The cell size is held in 16 bits and addresses the cache in int arithmetic.
  if (cell <= 0 || cell > kMaxFontCellSize || cell_height > 0xFFFF) return -1;
  // The measured values are replaced by padded ones, so a second run on the same record would add
  // the edge again unless `base` is restored first.
  font->base.max_width = static_cast<uint16_t>(cell);
  font->base.cell_height = static_cast<uint16_t>(cell_height);
  const FontGraphicsCalls& g = FontGraphics();
  font->texture_cache = g.hardware_drawing() != 0 && params->no_texture_cache == 0 ? 1 : 0;
  font->cache_bits = font->texture_cache != 0 && FontTypeIsAntialiased(font->type) ? 32 : 16;
  font->dirty = 0;
  // Graph handles count as valid from 0 up, so -1 must be in place before any step that might
  // release them.
  font->texture_graph = -1;
  font->edge_graph = -1;

  int texture_result = -1;
  if (font->texture_cache != 0) {
    texture_result = SetupTextureCache(params, font, cell, async);
    if (texture_result == -2) return -1;
  }
  if (texture_result != 0 && SetupMemoryCache(params, font, cell) != 0) return -1;

  // Edge fonts of a texture cache keep a 16-bit grid of edge levels behind the glyph levels; a
  // memory cache stamps its edges into the cell itself.
  const size_t work_cells = static_cast<size_t>(cell + 4) * (cell + 4);
  // For a cell of 24, one grid is 28 x 28 = 784 bytes. An edge font on a texture needs 784 + 2 x
  // 784 + 2 = 2354.
  font->work_size = font->texture_cache != 0 && edge_font ? 3 * work_cells + 2 : work_cells;
  font->work = static_cast<uint8_t*>(ZIDIV_ALLOC(font->work_size));
  if (font->work == nullptr) {
    LogAddUtf16Text(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  // The extra slot is the terminator, which ResetGlyphCache gives slot_index -1.
  font->slots = static_cast<GlyphCacheEntry*>(
      ZIDIV_ALLOC_ZEROED(sizeof(GlyphCacheEntry) * static_cast<size_t>(font->capacity + 1)));
  font->code_table = static_cast<CodeTablePair*>(ZIDIV_ALLOC_ZEROED(sizeof(CodeTablePair) * kCodeTableSize));
  if (font->slots == nullptr || font->code_table == nullptr) return -1;
  if (CreateTextOutDib(params, font, async) != 0) return -1;
  ResetGlyphCache(font);
  return 0;
}

// Can be repeated, as each pointer is cleared and each graph set to -1 once released. Slot
// pointers obtained from FindGlyph or CacheGlyphs are dead afterwards.
void ReleaseFontGlyphCache(FontHandleData* font) {
  const FontGraphicsCalls& g = FontGraphics();
  if (font->memory != nullptr) FreeTrackedMemory(font->memory);
  font->memory = nullptr;
  if (font->work != nullptr) FreeTrackedMemory(font->work);
  font->work = nullptr;
  // The lost flag lives in this record: unregister it before the graph goes.
  if (font->texture_graph >= 0) {
    g.set_graph_lost_flag(font->texture_graph, nullptr);
    g.release_graph(font->texture_graph);
  }
  if (font->edge_graph >= 0) g.release_graph(font->edge_graph);
  font->texture_graph = font->edge_graph = -1;
  if (font->cache_image.pixels != nullptr) FreeTrackedMemory(font->cache_image.pixels);
  font->cache_image.pixels = nullptr;
  if (font->slots != nullptr) FreeTrackedMemory(font->slots);
  font->slots = nullptr;
  if (font->code_table != nullptr) FreeTrackedMemory(font->code_table);
  font->code_table = nullptr;
  font->long_count = 0;
}

// Makes the texture, or makes it again after a loss. Any state of texture_lost other than 1
// returns success at once.
int CreateGlyphCacheTexture(FontHandleData* font, int /*async*/) {
  if (font->texture_lost != 1) return 0;
  font->texture_lost = 0;
  const FontGraphicsCalls& g = FontGraphics();
  const bool aa = FontTypeIsAntialiased(font->type);
  const bool edge_font = FontTypeHasEdge(font->type);
  if (font->edge_graph >= 0) g.release_graph(font->edge_graph);
  font->edge_graph = -1;
  font->texture_graph = g.make_cache_graph(aa ? font->cache_bits : 16, aa ? 1 : 0,
                                           (edge_font ? 2 : 1) * font->sheet_width, font->sheet_height);
  if (font->texture_graph < 0) {
    // Marks the texture lost again, so that a later call retries instead of reporting success
    // without a graph.
    font->texture_lost = 1;
    return -1;
  }
  if (edge_font) {
    // The edge graph is a view of the right half of the same texture, starting at x = sheet_width,
    // and takes no upload of its own.
    font->edge_graph = g.make_derived_graph(font->sheet_width, 0, font->sheet_width,
                                            font->sheet_height, font->texture_graph);
    if (font->edge_graph < 0) {
      g.release_graph(font->texture_graph);
      font->texture_graph = -1;
      font->texture_lost = 1;
      return -1;
    }
  }
  // The graph layer now holds an address inside this record, so the record must not move or be
  // freed until the flag is unregistered.
  g.set_graph_lost_flag(font->texture_graph, &font->texture_lost);
  int tw = 0, th = 0;
  g.graph_texture_size(font->texture_graph, &tw, &th);
  font->texture_width = tw;
  font->texture_height = th;
  font->texture_inv_width = tw > 0 ? 1.0f / static_cast<float>(tw) : 0.0f;
  font->texture_inv_height = th > 0 ? 1.0f / static_cast<float>(th) : 0.0f;
  // A new texture holds none of the old glyphs, so every slot is forgotten and glyphs are cached
  // afresh on demand. During set-up the slots do not exist yet and SetupFontGlyphCache resets them
  // itself.
  if (font->slots != nullptr) ResetGlyphCache(font);
  return 0;
}

// Forgets all cached glyphs but leaves the character images and the pixels alone. The slots must
// exist; the code table may be null.
void ResetGlyphCache(FontHandleData* font) {
  if (font->code_table != nullptr) std::memset(font->code_table, 0, sizeof(CodeTablePair) * kCodeTableSize);
  font->long_count = 0;
  const int per_column = font->cells_per_column > 0 ? font->cells_per_column : 1;
  for (int i = 0; i <= font->capacity; ++i) {
    GlyphCacheEntry& e = font->slots[i];
    std::memset(&e, 0, sizeof(e));
    e.slot_index = i < font->capacity ? i : -1;
    // Slots run down a column before moving to the next: with 32 cells per column, slot 70 is
    // column 2, row 6.
    e.column = i / per_column;
    e.row = i % per_column;
  }
  font->ring = 0;
}

// Uploads the dirty rectangle, which is kept in coordinates of the left half. A memory cache has
// no texture graph, so for it only the dirty mark is cleared.
void FlushGlyphCacheTexture(FontHandleData* font) {
  if (font->dirty == 0) return;
  font->dirty = 0;
  const FontGraphicsCalls& g = FontGraphics();
  if (font->texture_graph < 0) return;
  g.blt_image_to_graph(&font->cache_image, font->dirty_left, font->dirty_top, font->dirty_right,
                       font->dirty_bottom, font->texture_graph);
  if (FontTypeHasEdge(font->type)) {
    // Half the image width equals sheet_width, so the same rectangle shifted by it covers the
    // matching edge levels.
    const int half = font->cache_image.width / 2;
    g.blt_image_to_graph(&font->cache_image, font->dirty_left + half, font->dirty_top,
                         font->dirty_right + half, font->dirty_bottom, font->texture_graph);
  }
}

// Renders glyphs into successive ring slots without checking whether they are already cached; that
// is the caller's task. Returns the slot of the last glyph that succeeded, or null when none did.
// Above `capacity` glyphs, the batch would overwrite its own first ones.
GlyphCacheEntry* CacheGlyphs(int count, const uint32_t* codes, const uint32_t* variants,
                             FontHandleData* font, int update) {
  using namespace glyph_cache_detail;
  if (font == nullptr || font->slots == nullptr || font->capacity <= 0) return nullptr;
  if (font->texture_cache != 0 && FontGraphics().device_exists() == 0) return nullptr;
  const bool gdi = font->from_file == 0;
  if (gdi && BeginGlyphRendering(font) != 0) return nullptr;
  GlyphCacheEntry* last = nullptr;
  for (int i = 0; i < count; ++i) {
    GlyphCacheEntry* slot = &font->slots[font->ring];
    const uint32_t variant = variants != nullptr ? variants[i] : 0;
    const int result = gdi ? RenderGdiGlyph(font, slot, codes[i], variant, update)
                           : CacheFileGlyph(font, slot, codes[i], variant, update);
    // The ring has not moved, so the next glyph reuses this slot and the rest of the batch
    // continues.
    if (result != 0) continue;
    last = slot;
    // After the last slot the ring returns to 0, so the slots filled longest ago are reused first,
    // even if the text being drawn needs them.
    if (++font->ring >= font->capacity) font->ring = 0;
  }
  // One upload serves the whole batch, which is why texts are cached through CacheTextGlyphs
  // rather than glyph by glyph.
  FlushGlyphCacheTexture(font);
  if (gdi) EndGlyphRendering(font);
  return last;
}

// Character images come first and so override the font's own glyph. A glyph not found is cached on
// the spot, and null means that failed. A returned slot may be refilled by later caching, so the
// pointer should not be kept.
GlyphCacheEntry* FindGlyph(FontHandleData* font, uint32_t code, uint32_t variant) {
  using namespace glyph_cache_detail;
  for (int i = 0; i < font->char_image_count; ++i) {
    if (font->char_images[i].code == code && font->char_images[i].variant == variant) return &font->char_images[i];
  }
  if (font->code_table == nullptr) return nullptr;
  if (code <= 0xFFFF && variant == 0) {
    // Both fields are tested because CacheTextGlyphs briefly sets `cached` with no entry behind
    // it.
    if (font->code_table[code].cached != 0 && font->code_table[code].entry != nullptr) return font->code_table[code].entry;
  } else if (GlyphCacheEntry* e = FindInLongList(font, code, variant)) {
    return e;
  }
  return CacheGlyphs(1, &code, &variant, font, 1);
}

// Splits the text into codes and selectors, then caches the missing glyphs in one batch. The
// returned arrays are shared scratch memory, valid until the next call; a negative length means
// the text ends at a zero unit.
int CacheTextGlyphs(FontHandleData* font, const char16_t* text, int length,
                    const uint32_t** codes_out, const uint32_t** variants_out, int* count_out) {
  using namespace glyph_cache_detail;
  if (font == nullptr || text == nullptr || font->code_table == nullptr) return -1;
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  uint32_t* codes = g_codes;
  uint32_t* variants = g_variants;
  uint32_t* cand_codes = g_candidate_codes;
  uint32_t* cand_variants = g_candidate_variants;
  if (length > kTextBufferUnits) {
    if (g_long_text_buffer != nullptr) FreeTrackedMemory(g_long_text_buffer);
    g_long_text_buffer = ZIDIV_ALLOC(static_cast<size_t>(length) * 24);
    if (g_long_text_buffer == nullptr) return -1;
    // The four arrays lie end to end with `length` entries each. That is enough because every code
    // uses up at least one unit.
    codes = static_cast<uint32_t*>(g_long_text_buffer);
    variants = codes + length;
    cand_codes = variants + length;
    cand_variants = cand_codes + length;
  }
  const int wide = GetWideCharCodeFormat();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  int units_left = length;
  int count = 0;
  while (units_left > 0) {
    int bytes = 0;
    const uint32_t code = ReadWideCharCode(p, wide, &bytes);
    // A surrogate pair whose second half lies beyond the given length is dropped and ends the
    // text.
    if (bytes / 2 > units_left) break;
    p += bytes;
    units_left -= bytes / 2;
    uint32_t variant = 0;
    if (units_left > 0) {
      int vbytes = 0;
      const uint32_t next = ReadWideCharCode(p, wide, &vbytes);
      // A selector in this range belongs to the code before it and yields no entry of its own.
      // Other selectors, such as U+FE0F, are treated as separate codes.
      if (next >= 0xE0100 && next <= 0xE01EF && vbytes / 2 <= units_left) {
        variant = next;
        p += vbytes;
        units_left -= vbytes / 2;
      }
    }
    codes[count] = code;
    variants[count] = variant;
    ++count;
  }
  int candidates = 0;
  // At most one ring's worth of glyphs is gathered, so the batch cannot overwrite itself.
  for (int i = 0; i < count && candidates < font->capacity; ++i) {
    const uint32_t code = codes[i], variant = variants[i];
    if (IsCharImage(font, code, variant)) continue;
    if (code <= 0xFFFF && variant == 0) {
      if (font->code_table[code].cached != 0) continue;
      // A temporary mark that filters repeats without a search: "AAB" yields the candidates A and
      // B.
      font->code_table[code].cached = 1;
    } else {
      bool seen = FindInLongList(font, code, variant) != nullptr;
      // Codes outside the table have no mark to set, so repeats are found by scanning the
      // candidates gathered so far.
      for (int j = 0; j < candidates && !seen; ++j) seen = cand_codes[j] == code && cand_variants[j] == variant;
      if (seen) continue;
    }
    cand_codes[candidates] = code;
    cand_variants[candidates] = variant;
    ++candidates;
  }
  for (int i = 0; i < candidates; ++i) {
    // The marks must go before rendering. If one stayed on a glyph that then fails, later calls
    // would take it for cached and skip it.
    if (cand_codes[i] <= 0xFFFF && cand_variants[i] == 0) font->code_table[cand_codes[i]].cached = 0;
  }
  // The result is not checked: a glyph that cannot be rendered still leaves the call successful,
  // and FindGlyph tries it again when asked.
  if (candidates > 0) CacheGlyphs(candidates, cand_codes, cand_variants, font, 1);
  if (codes_out != nullptr) *codes_out = codes;
  if (variants_out != nullptr) *variants_out = variants;
  if (count_out != nullptr) *count_out = count;
  return 0;
}

}  // namespace ZiDiv
