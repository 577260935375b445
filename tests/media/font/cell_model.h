#pragma once
// A plain model of what a glyph cell must hold, computed from the description of the levels,
// edges and encodings (each cell pixel pulled from the source, not pushed as the rasterizer
// does), and a reader of the cell a font really holds.
#include <cstdint>
#include <vector>

#include "media/font/font_records.h"
#include "tests/media/font/font_fixture.h"

namespace font_test {

// Cell pixels, row by row: memory caches give a byte (or a bit) per pixel, texture caches the
// pixel value; `edge` holds the right half of an edge font's texture cell.
struct CellPixels {
  int size = 0;
  std::vector<uint32_t> glyph;
  std::vector<uint32_t> edge;
};

// Whether (dx, dy) from the centre lies in the edge stamp of an edge size above 4: the image
// library's filled circle of that radius, each row as wide as the midpoint walk reaches in it.
bool InEdgeDisc(int e, int dx, int dy);

CellPixels ModelCell(const ZiDiv::FontHandleData* font, const SourceBitmap& source);
CellPixels ReadCell(const ZiDiv::FontHandleData* font, const ZiDiv::GlyphCacheEntry* slot);

}  // namespace font_test
