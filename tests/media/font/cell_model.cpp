#include "tests/media/font/cell_model.h"

#include <algorithm>
#include <cstring>

namespace font_test {

namespace {

int FloorDivision(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool Bit(const SourceBitmap& s, int x, int y) {
  if (x < 0 || y < 0 || x >= s.width || y >= s.height) return false;
  return (s.bits[static_cast<size_t>(y) * s.pitch + x / 8] >> (7 - x % 8) & 1) != 0;
}

uint8_t Byte(const SourceBitmap& s, int x, int y) { return s.bits[static_cast<size_t>(y) * s.pitch + x]; }

// The level of output pixel (x, y) on the cache's scale: a mark for plain fonts; for
// anti-aliased fonts 16 levels in memory, 64 (256 for 16 x 16 blocks and byte sources) in a
// texture.
int Level(const ZiDiv::FontHandleData* font, const SourceBitmap& s, int x, int y, int r) {
  const bool tex = font->texture_cache != 0;
  const bool aa = (font->type & 2) != 0;
  const int full = !aa ? 1 : !tex ? 16 : 64;
  int level = 0;
  switch (s.kind) {
    case 0: level = Bit(s, x, y) ? full : 0; break;
    case 5: level = Byte(s, x, y) != 0 ? full : 0; break;
    case 1: case 2: case 3: {
      const int w = s.kind == 1 ? 4 : s.kind == 2 ? 8 : 16;
      int count = 0;
      for (int sy = y * w - r; sy < y * w - r + w; ++sy)
        for (int sx = x * w; sx < x * w + w; ++sx) count += Bit(s, sx, sy) ? 1 : 0;
      if (tex) level = w == 4 ? 4 * count : w == 8 ? count : (count == 256 ? 255 : count);
      else level = w == 4 ? count : w == 8 ? count / 4 : count / 16;
      break;
    }
    case 4: {
      const uint8_t b = Byte(s, x / 2, y);
      const int v = x % 2 == 0 ? b >> 4 : b & 15;
      level = tex ? v * 64 / 15 : (v == 0 ? 0 : v + 1);
      break;
    }
    case 6: level = Byte(s, x, y); break;
    case 7: level = tex ? Byte(s, x, y) : Byte(s, x, y) / 4; break;
    default: level = tex ? Byte(s, x, y) : Byte(s, x, y) * 16 / 255; break;
  }
  if (!aa && level != 0) level = 1;
  return level;
}

}  // namespace

bool InEdgeDisc(int e, int dx, int dy) {
  // The widest half-width of each row offset over the midpoint walk: x = 0, y = e,
  // d = 3 - 2e; offset x reaches y at every step, offset y reaches x when y steps down.
  std::vector<int> half(static_cast<size_t>(e) + 1, -1);
  int x = 0, y = e, d = 3 - 2 * e;
  while (x <= y) {
    half[static_cast<size_t>(x)] = std::max(half[static_cast<size_t>(x)], y);
    if (d >= 0) {
      half[static_cast<size_t>(y)] = std::max(half[static_cast<size_t>(y)], x);
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
    ++x;
  }
  const int row = dy < 0 ? -dy : dy, column = dx < 0 ? -dx : dx;
  return row <= e && column <= half[static_cast<size_t>(row)];
}

namespace {

bool InStamp(bool texture, int e, int dx, int dy) {
  if (dx < -e || dx > e || dy < -e || dy > e) return false;
  static const char* s2[] = {".###.", "#####", "#####", "#####", ".###."};
  static const char* s3[] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
  static const char* s4[] = {"..#####..", ".#######.", "#########", "#########", "#########",
                             "#########", "#########", ".#######.", "..#####.."};
  switch (e) {
    case 1: return texture || dx == 0 || dy == 0;  // eight neighbours, or four in memory
    case 2: return s2[dy + 2][dx + 2] == '#';
    case 3: return s3[dy + 3][dx + 3] == '#';
    case 4: return s4[dy + 4][dx + 4] == '#';
    default: return InEdgeDisc(e, dx, dy);
  }
}

uint32_t WithAlpha(const ZiDiv::ColorFormat& f, int a8) {
  const uint32_t white = f.red_mask | f.green_mask | f.blue_mask;
  return white | (static_cast<uint32_t>(a8) >> (8 - f.alpha_width) << f.alpha_shift);
}

}  // namespace

CellPixels ModelCell(const ZiDiv::FontHandleData* font, const SourceBitmap& s) {
  const bool tex = font->texture_cache != 0;
  const bool aa = (font->type & 2) != 0;
  const bool edge_font = (font->type & 1) != 0;
  const int e = edge_font ? font->edge_size : 0;
  const int cell = font->base.max_width;
  const int w = s.kind == 1 ? 4 : s.kind == 2 ? 8 : s.kind == 3 ? 16 : 1;
  const int r = s.origin_y - FloorDivision(s.origin_y, w) * w;
  const int m = tex ? 1 : 0;
  int gw = (s.width + w - 1) / w, gh = (s.height + r + w - 1) / w;
  gw = std::min(gw, cell - 2 * m - 2 * e);
  gh = std::min(gh, cell - 2 * m - 2 * e);
  std::vector<int> L(static_cast<size_t>(gw) * gh);
  for (int y = 0; y < gh; ++y)
    for (int x = 0; x < gw; ++x) L[y * gw + x] = Level(font, s, x, y, r);
  auto level_at = [&](int x, int y) { return x < 0 || y < 0 || x >= gw || y >= gh ? 0 : L[y * gw + x]; };

  CellPixels c;
  c.size = cell;
  // A texture cell holds white pixels whose alpha bits carry the level; a memory cell holds
  // bytes (bits for plain fonts without edge).
  const ZiDiv::ColorFormat& f = font->cache_image.color_format;
  const uint32_t white = f.red_mask | f.green_mask | f.blue_mask;
  const uint32_t opaque = white | f.alpha_mask;
  c.glyph.assign(static_cast<size_t>(cell) * cell, tex && !edge_font ? white : 0);
  if (tex && edge_font) c.edge.assign(static_cast<size_t>(cell) * cell, 0);
  const int M = !aa ? 1 : !tex ? 16 : (s.kind == 3 || s.kind == 8) ? 256 : 64;

  if (!edge_font) {
    for (int y = 0; y < gh; ++y) {
      for (int x = 0; x < gw; ++x) {
        const int l = level_at(x, y);
        uint32_t v;
        if (!tex) v = l == 0 ? 0 : !aa ? 1 : l - 1;  // memory: the mark, or the level less one
        else if (!aa) v = l != 0 ? opaque : white;
        else if (M == 64) v = l == 0 ? white : WithAlpha(f, 4 * (l - 1));
        else v = WithAlpha(f, l);
        c.glyph[(m + y) * cell + m + x] = v;
      }
    }
    return c;
  }
  // Edge fonts: positions (px, py) of the glyph-plus-edge area; glyph pixel (x, y) sits at
  // (x + e, y + e).
  for (int py = 0; py < gh + 2 * e; ++py) {
    for (int px = 0; px < gw + 2 * e; ++px) {
      const int g = level_at(px - e, py - e);
      // The edge level from every ink pixel whose stamp reaches here, in row order.
      int edge = 0;
      for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx) {
          const int l = level_at(gx, gy);
          if (l == 0 || !InStamp(tex, e, px - (gx + e), py - (gy + e))) continue;
          if (!tex) edge = aa ? std::max(edge, l - 1) : 1;  // memory: the highest level less one
          else edge = M == 1 ? 1 : edge + (M - edge) * l / M;
        }
      }
      const size_t at = static_cast<size_t>(m + py) * cell + m + px;
      if (!tex) {
        // Memory: 1 glyph and 2 edge for plain fonts; the glyph level less one in the low
        // nibble and the edge level in the high nibble for anti-aliased fonts.
        if (!aa) c.glyph[at] = g != 0 ? 1 : edge != 0 ? 2 : 0;
        else c.glyph[at] = static_cast<uint32_t>((g == 0 ? 0 : g - 1) | edge << 4);
        continue;
      }
      auto encode = [&](int level) -> uint32_t {
        if (level == 0) return white;
        if (M == 1) return opaque;
        if (M == 64) return WithAlpha(f, 4 * level - 1);
        return WithAlpha(f, std::min(level, 255));
      };
      if (g == M) {
        c.glyph[at] = opaque;
        c.edge[at] = white;
      } else {
        c.glyph[at] = encode(g);
        c.edge[at] = encode(edge);
      }
    }
  }
  return c;
}

CellPixels ReadCell(const ZiDiv::FontHandleData* font, const ZiDiv::GlyphCacheEntry* slot) {
  CellPixels c;
  const int cell = font->base.max_width;
  c.size = cell;
  c.glyph.resize(static_cast<size_t>(cell) * cell);
  if (font->texture_cache == 0) {
    for (int y = 0; y < cell; ++y) {
      const uint8_t* row = ZiDiv::GetMemoryCellRow(font, slot->slot_index, y);
      for (int x = 0; x < cell; ++x) {
        c.glyph[y * cell + x] = font->memory_bits == 1 ? (row[x / 8] >> (7 - x % 8) & 1) : row[x];
      }
    }
    return c;
  }
  const ZiDiv::BASEIMAGE& image = font->cache_image;
  const int bpp = image.color_format.bytes_per_pixel;
  auto pixel = [&](int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch + x * bpp, bpp);
    return v;
  };
  const int x0 = slot->column * cell, y0 = slot->row * cell;
  const bool edge_font = (font->type & 1) != 0;
  if (edge_font) c.edge.resize(c.glyph.size());
  for (int y = 0; y < cell; ++y) {
    for (int x = 0; x < cell; ++x) {
      c.glyph[y * cell + x] = pixel(x0 + x, y0 + y);
      if (edge_font) c.edge[y * cell + x] = pixel(x0 + x + font->sheet_width, y0 + y);
    }
  }
  return c;
}

}  // namespace font_test
