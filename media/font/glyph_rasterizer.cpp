// One glyph bitmap into one cache cell: supersampled bitmaps scaled down to coverage levels,
// every source mapped onto the cache's level scale, the edge stamped around the glyph, the
// levels encoded into the cache's pixels, and the slot's metrics and registration.
//
// The two caches keep anti-aliased glyphs on different scales: a texture cell holds 64 or 256
// coverage levels as the alpha of white pixels, with the edge in the sheet's right half; a
// memory cell holds 16 levels, one byte a pixel (the level less one), and an edge font's edge
// level in the byte's high nibble.
#include <cstring>

#include "media/font/glyph_cache.h"
#include "media/image/base_image.h"

namespace ZiDiv {

namespace glyph_raster_detail {

GlyphLevelTables g_tables{};

// Level scales a cell can hold: a mark (plain fonts), 16 coverage levels (anti-aliased fonts
// in memory), 64 or 256 (anti-aliased fonts in a texture).
enum LevelMode { kMark, kLevels16, kLevels64, kLevels256 };

const char* const kStamp2[] = {".###.", "#####", "#####", "#####", ".###."};
const char* const kStamp3[] = {"...#...", ".#####.", ".#####.", "#######",
                               ".#####.", ".#####.", "...#..."};
const char* const kStamp4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                               "#########", "#########", ".#######.", "..#####.."};

constexpr int kMaxStampSide = 2 * kMaxFontEdgeSize + 1;
// The stamp offsets of the current glyph; glyphs are rasterized on one thread at a time.
int16_t g_stamp_dx[kMaxStampSide * kMaxStampSide];
int16_t g_stamp_dy[kMaxStampSide * kMaxStampSide];
// The last (rightmost) stamp position of each stamp row, and whether every row is one run:
// then an ink pixel whose left neighbour stamped at least as strongly adds only these.
int16_t g_stamp_right[kMaxStampSide];
int g_stamp_rows = 0;
bool g_stamp_runs = false;

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int FloorMod(int a, int b) { return a - FloorDiv(a, b) * b; }

int BuildStamp(const FontHandleData* font, int edge) {
  int n = 0;
  for (int dy = -edge; dy <= edge; ++dy) {
    for (int dx = -edge; dx <= edge; ++dx) {
      bool on = false;
      if (edge == 1) {
        // A texture cache takes all eight neighbours, a memory cache the four direct ones.
        on = font->texture_cache != 0 || dx == 0 || dy == 0;
      } else if (edge <= 4) {
        const char* const* rows = edge == 2 ? kStamp2 : edge == 3 ? kStamp3 : kStamp4;
        on = rows[dy + edge][dx + edge] == '#';
      } else {
        // A font of such an edge is made only with its disc (its creation fails without one),
        // so the disc is the one shape of these stamps.
        const BASEIMAGE& disc = font->edge_disc;
        on = disc.pixels != nullptr && disc.width == 2 * edge + 1 && disc.height == 2 * edge + 1 &&
             static_cast<const uint8_t*>(disc.pixels)[(dy + edge) * disc.pitch + dx + edge] != 0;
      }
      if (on) {
        g_stamp_dx[n] = static_cast<int16_t>(dx);
        g_stamp_dy[n] = static_cast<int16_t>(dy);
        ++n;
      }
    }
  }
  g_stamp_rows = 0;
  g_stamp_runs = true;
  for (int i = 0; i < n; ++i) {
    const bool row_ends = i + 1 == n || g_stamp_dy[i + 1] != g_stamp_dy[i];
    if (!row_ends && g_stamp_dx[i + 1] != g_stamp_dx[i] + 1) g_stamp_runs = false;
    if (row_ends) g_stamp_right[g_stamp_rows++] = static_cast<int16_t>(i);
  }
  return n;
}

bool KindFits(const FontHandleData* font, int kind) {
  const bool aa = FontTypeIsAntialiased(font->type);
  if (kind == kGlyphBits1 || kind == kGlyphDibBytes) return true;
  if (!aa) return false;
  // Grey 16 is a memory cache's source only (texture caches take grey 64).
  if (kind == kGlyphGray16) return font->texture_cache == 0;
  return kind >= kGlyphBits1x4 && kind <= kGlyphGray256;
}

LevelMode ModeOf(const FontHandleData* font, int kind) {
  if (!FontTypeIsAntialiased(font->type)) return kMark;
  if (font->texture_cache == 0) return kLevels16;
  return kind == kGlyphBits1x16 || kind == kGlyphGray256 ? kLevels256 : kLevels64;
}

int FullLevel(LevelMode mode) {
  switch (mode) {
    case kMark: return 1;
    case kLevels16: return 16;
    case kLevels64: return 64;
    default: return 256;
  }
}

// Set bits of row[start .. start + count) (bits most significant first).
int CountBits(const uint8_t* row, int start, int count) {
  const uint8_t* bc = g_tables.bit_count;
  int total = 0;
  while (count > 0) {
    const int byte = start >> 3, bit = start & 7;
    const int take = count < 8 - bit ? count : 8 - bit;
    const unsigned mask = ((0xFFu >> bit) & (0xFFu << (8 - bit - take))) & 0xFFu;
    total += bc[row[byte] & mask];
    start += take;
    count -= take;
  }
  return total;
}

// Coverage counts of one row of blocks: the w source rows of block row y (those outside the
// bitmap count as empty), each row's bits summed per block through the bit-count table.
void CountBlockRow(const uint8_t* src, int bw, int bh, int pitch, int w, int first_row,
                   int out_w, uint16_t* counts) {
  const uint8_t* bc = g_tables.bit_count;
  for (int x = 0; x < out_w; ++x) counts[x] = 0;
  const int full_blocks = bw / w < out_w ? bw / w : out_w;
  // 8 and 16 times: bits counted per byte, eight bytes at a time, and summed per byte over
  // the block's rows (at most 16 x 8 = 128 per byte).
  uint8_t sums[2 * kMaxFontCellSize + 8];
  const int full_bytes = w == 8 ? full_blocks : w == 16 ? 2 * full_blocks : 0;
  std::memset(sums, 0, static_cast<size_t>(full_bytes));
  for (int sy = first_row; sy < first_row + w; ++sy) {
    if (sy < 0 || sy >= bh) continue;
    const uint8_t* row = src + static_cast<size_t>(sy) * pitch;
    if (w == 4) {
      for (int x = 0; x < full_blocks; ++x) counts[x] = static_cast<uint16_t>(counts[x] + bc[(x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0xF]);
    } else {
      int i = 0;
      for (; i + 8 <= full_bytes; i += 8) {
        uint64_t v, acc;
        std::memcpy(&v, row + i, 8);
        v = v - ((v >> 1) & 0x5555555555555555ull);
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        std::memcpy(&acc, sums + i, 8);
        acc += v;
        std::memcpy(sums + i, &acc, 8);
      }
      for (; i < full_bytes; ++i) sums[i] = static_cast<uint8_t>(sums[i] + bc[row[i]]);
    }
    // A last block cut by the bitmap's width.
    if (full_blocks < out_w && full_blocks * w < bw) {
      counts[full_blocks] = static_cast<uint16_t>(counts[full_blocks] + CountBits(row, full_blocks * w, bw - full_blocks * w));
    }
  }
  if (w == 8) {
    for (int x = 0; x < full_blocks; ++x) counts[x] = static_cast<uint16_t>(counts[x] + sums[x]);
  } else if (w == 16) {
    for (int x = 0; x < full_blocks; ++x) counts[x] = static_cast<uint16_t>(counts[x] + sums[2 * x] + sums[2 * x + 1]);
  }
}

// Fills levels[out_w x out_h] from the source, on the scale of the mode.
void ConvertLevels(int kind, LevelMode mode, const uint8_t* src, int bw, int bh, int pitch, int w,
                   int r, int out_w, int out_h, uint8_t* levels) {
  const int full = mode == kLevels256 ? 255 : FullLevel(mode);
  const bool memory = mode == kLevels16;
  if (w > 1) {
    uint16_t counts[kMaxFontCellSize];
    for (int y = 0; y < out_h; ++y) {
      uint8_t* out = levels + static_cast<size_t>(y) * out_w;
      CountBlockRow(src, bw, bh, pitch, w, y * w - r, out_w, counts);
      for (int x = 0; x < out_w; ++x) {
        const int count = counts[x];
        int level;
        if (memory) level = w == 4 ? count : w == 8 ? count / 4 : count / 16;
        else level = w == 4 ? count * 4 : w == 8 ? count : (count > 255 ? 255 : count);
        out[x] = static_cast<uint8_t>(level);
      }
    }
    return;
  }
  for (int y = 0; y < out_h; ++y) {
    uint8_t* out = levels + static_cast<size_t>(y) * out_w;
    const uint8_t* row = src + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < out_w; ++x) {
      int level = 0;
      switch (kind) {
        case kGlyphBits1:
          level = (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? full : 0;
          break;
        case kGlyphDibBytes:
          level = row[x] != 0 ? full : 0;
          break;
        case kGlyphNibbles: {
          const int v = (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 0xF;
          level = memory ? g_tables.nibble_to_16[v] : g_tables.nibble_to_64[v];
          break;
        }
        case kGlyphGray16:
          level = row[x] > 16 ? 16 : row[x];
          break;
        case kGlyphGray64: {
          const int v = row[x] > 64 ? 64 : row[x];
          level = memory ? v / 4 : v;
          break;
        }
        default:  // kGlyphGray256
          level = memory ? g_tables.byte_to_16[row[x]] : row[x];
          break;
      }
      if (mode == kMark && level != 0) level = 1;
      out[x] = static_cast<uint8_t>(level);
    }
  }
}

// The pixels of a texture sheet's cell: 16- or 32-bit, white with the level in the alpha bits.
// An edge font's edge half lies `half` pixels to the right of its glyph half.
template <typename P>
struct CellImage {
  uint8_t* base;
  size_t pitch;
  int half;
  P white;
  P opaque;
  int alpha_shift;
  int alpha_width;
  P* Row(int y) const { return reinterpret_cast<P*>(base + static_cast<size_t>(y) * pitch); }
  P Alpha(int a8) const {
    if (alpha_width == 0) return white;
    return static_cast<P>(white | (static_cast<uint32_t>(a8) >> (8 - alpha_width) << alpha_shift));
  }
};

template <typename P>
CellImage<P> TextureOf(FontHandleData* font) {
  const ColorFormat& f = font->cache_image.color_format;
  CellImage<P> t;
  t.base = static_cast<uint8_t*>(font->cache_image.pixels);
  t.pitch = static_cast<size_t>(font->cache_image.pitch);
  t.half = font->sheet_width;
  t.white = static_cast<P>(f.red_mask | f.green_mask | f.blue_mask);
  t.opaque = static_cast<P>(t.white | f.alpha_mask);
  t.alpha_shift = f.alpha_shift;
  t.alpha_width = f.alpha_width > 8 ? 8 : f.alpha_width;
  return t;
}

template <typename P>
void ClearTextureCell(FontHandleData* font, int cx, int cy, int cell, bool edge_font) {
  const CellImage<P> t = TextureOf<P>(font);
  const P v = edge_font ? 0 : t.white;
  for (int y = cy; y < cy + cell; ++y) {
    P* row = t.Row(y);
    for (int x = cx; x < cx + cell; ++x) row[x] = v;
    if (edge_font) {
      P* right = row + t.half;
      for (int x = cx; x < cx + cell; ++x) right[x] = 0;
    }
  }
}

// Levels into a texture cell without an edge.
template <typename P>
void WriteCellPlain(const CellImage<P>& t, LevelMode mode, const uint8_t* levels, int out_w,
                    int out_h, int gx, int gy) {
  for (int y = 0; y < out_h; ++y) {
    const uint8_t* lv = levels + static_cast<size_t>(y) * out_w;
    P* row = t.Row(gy + y) + gx;
    for (int x = 0; x < out_w; ++x) {
      const int l = lv[x];
      if (mode == kMark) row[x] = l != 0 ? t.opaque : t.white;
      else if (mode == kLevels64) row[x] = l == 0 ? t.white : t.Alpha(4 * (l - 1));
      else row[x] = t.Alpha(l);
    }
  }
}

// A texture cell with an edge: stamped edge levels accumulate in a grid of the work buffer
// behind the glyph levels; one pass then encodes glyph and edge into the two halves of the cell.
template <typename P>
void WriteCellEdge(FontHandleData* font, const CellImage<P>& t, LevelMode mode,
                   const uint8_t* levels, int out_w, int out_h, int cx, int cy, int m, int e,
                   int stamps) {
  const int M = FullLevel(mode);
  const int shift = mode == kLevels64 ? 6 : 8;
  const int half = t.half;
  const int cols = out_w + 2 * e, rows = out_h + 2 * e;
  uint16_t* grid = reinterpret_cast<uint16_t*>(font->work + ((static_cast<size_t>(out_w) * out_h + 1) & ~size_t{1}));
  std::memset(grid, 0, sizeof(uint16_t) * static_cast<size_t>(cols) * rows);
  ptrdiff_t offsets[kMaxStampSide * kMaxStampSide];
  for (int s = 0; s < stamps; ++s) offsets[s] = g_stamp_dy[s] * cols + g_stamp_dx[s];
  for (int y = 0; y < out_h; ++y) {
    const uint8_t* lv = levels + static_cast<size_t>(y) * out_w;
    uint16_t* centre = grid + static_cast<size_t>(y + e) * cols + e;
    for (int x = 0; x < out_w; ++x) {
      const int l = lv[x];
      if (l == 0) continue;
      uint16_t* p = centre + x;
      if (l == M) {
        // A full level is final wherever it lands, whatever the order: after a full left
        // neighbour only the right end of each stamp row is new.
        const uint16_t full = static_cast<uint16_t>(M);
        if (g_stamp_runs && x > 0 && lv[x - 1] == M) {
          for (int r = 0; r < g_stamp_rows; ++r) p[offsets[g_stamp_right[r]]] = full;
        } else {
          for (int s = 0; s < stamps; ++s) p[offsets[s]] = full;
        }
      } else {
        for (int s = 0; s < stamps; ++s) {
          const int ev = p[offsets[s]];
          p[offsets[s]] = static_cast<uint16_t>(ev + ((M - ev) * l >> shift));
        }
      }
    }
  }
  // The full glyph level as the cell stores it: 256 levels keep their full level as 255.
  const int full_glyph = mode == kLevels256 ? 255 : M;
  auto encode = [&](int level) -> P {
    if (level == 0) return t.white;
    if (mode == kMark) return t.opaque;
    if (mode == kLevels64) return t.Alpha(g_tables.level64_to_alpha[level > 64 ? 64 : level]);
    return t.Alpha(level > 255 ? 255 : level);
  };
  for (int y = 0; y < rows; ++y) {
    P* glyph = t.Row(cy + m + y) + cx + m;
    P* edge = glyph + half;
    const uint16_t* ev = grid + static_cast<size_t>(y) * cols;
    const int gy = y - e;
    const uint8_t* lv = gy >= 0 && gy < out_h ? levels + static_cast<size_t>(gy) * out_w : nullptr;
    for (int x = 0; x < cols; ++x) {
      const int gx = x - e;
      const int g = lv != nullptr && gx >= 0 && gx < out_w ? lv[gx] : 0;
      if (g == full_glyph) {
        glyph[x] = t.opaque;
        edge[x] = t.white;
      } else {
        glyph[x] = encode(g);
        edge[x] = encode(ev[x]);
      }
    }
  }
}

// A memory cell with an edge, one byte a pixel. Plain fonts: 1 for glyph, 2 for edge, a stamp
// never covering a glyph pixel. Anti-aliased fonts: the glyph level less one in the low nibble,
// and in the high nibble the highest (level less one) of the ink pixels whose stamp reaches it.
void WriteMemoryEdge(FontHandleData* font, LevelMode mode, const uint8_t* levels, int out_w,
                     int out_h, int gx, int gy, int stamps) {
  ptrdiff_t offsets[kMaxStampSide * kMaxStampSide];
  const ptrdiff_t pitch = font->memory_pitch;
  for (int s = 0; s < stamps; ++s) offsets[s] = g_stamp_dy[s] * pitch + g_stamp_dx[s];
  for (int y = 0; y < out_h; ++y) {
    const uint8_t* lv = levels + static_cast<size_t>(y) * out_w;
    uint8_t* row = font->memory + static_cast<size_t>(gy + y) * font->memory_pitch + gx;
    for (int x = 0; x < out_w; ++x) {
      const int l = lv[x];
      if (l == 0) continue;
      uint8_t* p = row + x;
      // Marks and maxima do not depend on the order: after a left neighbour of at least this
      // level only the right end of each stamp row is new.
      const bool runs = g_stamp_runs && x > 0 && lv[x - 1] >= l;
      const int count = runs ? g_stamp_rows : stamps;
      if (mode == kMark) {
        *p = 1;
        for (int i = 0; i < count; ++i) {
          uint8_t& b = p[offsets[runs ? g_stamp_right[i] : i]];
          if (b != 1) b = 2;
        }
      } else {
        *p = static_cast<uint8_t>(*p | (l - 1));
        const int raised = (l - 1) << 4;
        for (int i = 0; i < count; ++i) {
          uint8_t& b = p[offsets[runs ? g_stamp_right[i] : i]];
          if ((b & 0xF0) < raised) b = static_cast<uint8_t>((b & 0x0F) | raised);
        }
      }
    }
  }
}

void Unregister(FontHandleData* font, GlyphCacheEntry* slot) {
  if (slot->in_use == 0) return;
  if (slot->back_reference != nullptr) {
    slot->back_reference->cached = 0;
    slot->back_reference->entry = nullptr;
    slot->back_reference = nullptr;
  } else {
    for (int i = 0; i < font->long_count; ++i) {
      if (font->long_list[i] != slot) continue;
      std::memmove(&font->long_list[i], &font->long_list[i + 1],
                   sizeof(font->long_list[0]) * static_cast<size_t>(font->long_count - i - 1));
      --font->long_count;
      break;
    }
  }
  slot->in_use = 0;
}

void Register(FontHandleData* font, GlyphCacheEntry* slot) {
  if (slot->code > 0xFFFF || slot->variant != 0) {
    if (font->long_count >= kLongCodeListLimit) {
      font->long_list[0]->in_use = 0;
      std::memmove(&font->long_list[0], &font->long_list[1],
                   sizeof(font->long_list[0]) * static_cast<size_t>(font->long_count - 1));
      --font->long_count;
    }
    font->long_list[font->long_count++] = slot;
    slot->back_reference = nullptr;
  } else {
    CodeTablePair& pair = font->code_table[slot->code];
    pair.cached = 1;
    pair.entry = slot;
    slot->back_reference = &pair;
  }
  slot->in_use = 1;
}

void PrefetchCell(const FontHandleData* font, int cx, int cy, int cell, bool edge_font) {
  const ColorFormat& f = font->cache_image.color_format;
  const size_t bytes = static_cast<size_t>(cell) * f.bytes_per_pixel;
  const size_t half = static_cast<size_t>(font->sheet_width) * f.bytes_per_pixel;
  const uint8_t* base = static_cast<const uint8_t*>(font->cache_image.pixels) +
                        static_cast<size_t>(cx) * f.bytes_per_pixel;
  for (int y = cy; y < cy + cell; ++y) {
    const uint8_t* row = base + static_cast<size_t>(y) * font->cache_image.pitch;
    for (size_t i = 0; i < bytes; i += 64) {
      __builtin_prefetch(row + i, 1, 3);
      if (edge_font) __builtin_prefetch(row + half + i, 1, 3);
    }
    __builtin_prefetch(row + bytes - 1, 1, 3);
    if (edge_font) __builtin_prefetch(row + half + bytes - 1, 1, 3);
  }
}

void ClearCell(FontHandleData* font, int cx, int cy, int cell, bool edge_font) {
  if (font->texture_cache == 0) {
    std::memset(font->memory + static_cast<size_t>(cy) * font->memory_pitch, 0,
                static_cast<size_t>(cell) * font->memory_pitch);
    return;
  }
  if (font->cache_image.color_format.bytes_per_pixel == 4) ClearTextureCell<uint32_t>(font, cx, cy, cell, edge_font);
  else ClearTextureCell<uint16_t>(font, cx, cy, cell, edge_font);
}

}  // namespace glyph_raster_detail

void BuildGlyphLevelTables() {
  GlyphLevelTables& t = glyph_raster_detail::g_tables;
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int b = 0; b < 8; ++b) n += (i >> b) & 1;
    t.bit_count[i] = static_cast<uint8_t>(n);
    t.byte_to_16[i] = static_cast<uint8_t>(i * 16 / 255);
  }
  for (int i = 0; i < 16; ++i) {
    t.nibble_to_16[i] = static_cast<uint8_t>(i == 0 ? 0 : i + 1);
    t.nibble_to_64[i] = static_cast<uint8_t>(i * 64 / 15);
  }
  for (int i = 0; i <= 64; ++i) t.level64_to_alpha[i] = static_cast<uint8_t>(i == 0 ? 0 : 4 * i - 1);
}

const GlyphLevelTables& GetGlyphLevelTables() { return glyph_raster_detail::g_tables; }

const uint8_t* GetMemoryCellRow(const FontHandleData* font, int slot, int row) {
  const int cell = font->base.max_width;
  return font->memory + (static_cast<size_t>(slot) * cell + row) * font->memory_pitch;
}

int RasterizeGlyphToCache(FontHandleData* font, GlyphCacheEntry* slot, uint32_t code,
                          uint32_t variant, int space, int kind, const void* bits, int width,
                          int height, int pitch, int origin_x, int origin_y, int advance,
                          int update) {
  using namespace glyph_raster_detail;
  if (font == nullptr || slot == nullptr || kind < 0 || kind > kGlyphGray256) return -1;
  if (g_tables.bit_count[1] == 0) BuildGlyphLevelTables();
  const bool has_bitmap = space == 0 && bits != nullptr && width > 0 && height > 0;
  if (has_bitmap && !KindFits(font, kind)) return -1;
  Unregister(font, slot);

  const int w = kind == kGlyphBits1x4 ? 4 : kind == kGlyphBits1x8 ? 8 : kind == kGlyphBits1x16 ? 16 : 1;
  slot->code = code;
  slot->variant = variant;
  slot->image = 0;
  slot->kerning = nullptr;
  slot->kerning_count = 0;
  if (font->kerning != nullptr) {
    const uint32_t n = font->base.kerning_pair_count;
    for (uint32_t i = 0; i < n; ++i) {
      if (font->kerning[i].first != code) continue;
      uint32_t j = i;
      while (j < n && font->kerning[j].first == code) ++j;
      slot->kerning = &font->kerning[i];
      slot->kerning_count = j - i;
      break;
    }
  }

  const bool edge_font = FontTypeHasEdge(font->type);
  const int e = edge_font ? font->edge_size : 0;
  const bool tex = font->texture_cache != 0;
  const int cell = font->base.max_width;
  const int cx = slot->column * cell;
  const int cy = slot->row * cell;
  // The cell's rows lie far apart in a texture sheet: ask for them now, so that their loads
  // overlap the level conversion.
  if (tex) PrefetchCell(font, cx, cy, cell, edge_font);

  // A cell too small for its margins and the edge on both sides holds no glyph: the edge
  // alone would reach past the cell (and past the sheet at its last row).
  const int m = tex ? 1 : 0;
  const int room = cell - 2 * m - 2 * e;
  if (!has_bitmap || room < 0) {
    ClearCell(font, cx, cy, cell, edge_font);
    slot->draw_x = 0;
    slot->draw_y = 0;
    slot->width = 0;
    slot->height = 0;
    slot->advance = static_cast<int16_t>((advance + w / 4) / w + 2 * e);
  } else {
    const int r = FloorMod(origin_y, w);
    int out_w = (width + w - 1) / w;
    int out_h = (height + r + w - 1) / w;
    // Glyphs larger than the cell are cut at its right and bottom, margins kept.
    if (out_w > room) out_w = room;
    if (out_h > room) out_h = room;
    // The block grid runs from the bitmap's left column, whatever the origin: the draw x only
    // places it, rounded a quarter block up and cut toward zero like the advance. The rows are
    // counted from the line top, so the draw y and the first block row's blank rows above the
    // bitmap are taken downward (a glyph reaching above the line top keeps its top rows).
    slot->draw_x = static_cast<int16_t>((origin_x + w / 4) / w);
    slot->draw_y = static_cast<int16_t>(FloorDiv(origin_y, w));
    slot->advance = static_cast<int16_t>((advance + w / 4) / w + 2 * e);
    slot->width = static_cast<uint16_t>(out_w + 2 * e);
    slot->height = static_cast<uint16_t>(out_h + 2 * e);

    const LevelMode mode = ModeOf(font, kind);
    uint8_t* levels = font->work;
    ConvertLevels(kind, mode, static_cast<const uint8_t*>(bits), width, height, pitch, w, r,
                  out_w, out_h, levels);
    ClearCell(font, cx, cy, cell, edge_font);
    const int gx = cx + m + e, gy = cy + m + e;
    const bool wide_pixels = tex && font->cache_image.color_format.bytes_per_pixel == 4;
    const int stamps = edge_font ? BuildStamp(font, e) : 0;
    if (tex) {
      if (!edge_font && wide_pixels) WriteCellPlain(TextureOf<uint32_t>(font), mode, levels, out_w, out_h, gx, gy);
      else if (!edge_font) WriteCellPlain(TextureOf<uint16_t>(font), mode, levels, out_w, out_h, gx, gy);
      else if (wide_pixels) WriteCellEdge(font, TextureOf<uint32_t>(font), mode, levels, out_w, out_h, cx, cy, m, e, stamps);
      else WriteCellEdge(font, TextureOf<uint16_t>(font), mode, levels, out_w, out_h, cx, cy, m, e, stamps);
    } else if (edge_font) {
      WriteMemoryEdge(font, mode, levels, out_w, out_h, gx, gy, stamps);
    } else {
      for (int y = 0; y < out_h; ++y) {
        uint8_t* row = font->memory + static_cast<size_t>(gy + y) * font->memory_pitch;
        const uint8_t* lv = levels + static_cast<size_t>(y) * out_w;
        if (font->memory_bits == 1) {
          for (int x = 0; x < out_w; ++x) {
            if (lv[x] != 0) row[(gx + x) >> 3] |= static_cast<uint8_t>(0x80 >> ((gx + x) & 7));
          }
        } else {
          for (int x = 0; x < out_w; ++x) row[gx + x] = static_cast<uint8_t>(lv[x] != 0 ? lv[x] - 1 : 0);
        }
      }
    }
  }

  Register(font, slot);
  if (update != 0 && tex) {
    if (font->dirty == 0) {
      font->dirty = 1;
      font->dirty_left = cx;
      font->dirty_top = cy;
      font->dirty_right = cx + cell;
      font->dirty_bottom = cy + cell;
    } else {
      if (cx < font->dirty_left) font->dirty_left = cx;
      if (cy < font->dirty_top) font->dirty_top = cy;
      if (cx + cell > font->dirty_right) font->dirty_right = cx + cell;
      if (cy + cell > font->dirty_bottom) font->dirty_bottom = cy + cell;
    }
  }
  return 0;
}

}  // namespace ZiDiv
