/*
 * Decodes big-endian font table bytes into plain structs and a kerning list, in font units as
 * stored, with no scaling. Each reader checks for null and a minimum size before touching the
 * data; the two metrics readers return false and leave the output untouched when that fails. The
 * kerning reader walks the subtables, hands each usable body to one shared pair reader, then sorts
 * and dedupes what was gathered.
 */
#include "platform/gdi/sfnt_tables.h"

#include <algorithm>

namespace platform {

namespace sfnt_detail {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The cast reinterprets the 16 bits as two's complement: bytes FF 38 give 0xFF38, which becomes
// -200.
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The pairs of one format-0 body at `p` (nPairs, search fields, then the pairs).
void ReadFormat0(const uint8_t* p, size_t available, std::vector<KernTablePair>* pairs) {
  if (available < 8) return;
  // The stored count is capped by the bytes present, six per pair after the 8-byte header: with 68
  // bytes available, at most 10 pairs are read.
  const size_t count = std::min<size_t>(U16(p), (available - 8) / 6);
  const uint8_t* q = p + 8;
  for (size_t i = 0; i < count; ++i, q += 6) pairs->push_back({U16(q), U16(q + 2), S16(q + 4)});
}

}  // namespace sfnt_detail

bool ReadOs2Table(const uint8_t* data, size_t size, Os2Metrics* out) {
  using namespace sfnt_detail;
  // 78 bytes reach just past the last field read, the two bytes at offset 76.
  if (data == nullptr || size < 78) return false;
  out->weight_class = U16(data + 4);
  out->typo_ascender = S16(data + 68);
  out->typo_descender = S16(data + 70);
  out->typo_line_gap = S16(data + 72);
  out->win_ascent = U16(data + 74);
  out->win_descent = U16(data + 76);
  return true;
}

bool ReadHheaTable(const uint8_t* data, size_t size, HheaMetrics* out) {
  using namespace sfnt_detail;
  if (data == nullptr || size < 36) return false;
  out->ascender = S16(data + 4);
  out->descender = S16(data + 6);
  out->line_gap = S16(data + 8);
  out->advance_width_max = U16(data + 10);
  return true;
}

std::vector<KernTablePair> ReadKernTable(const uint8_t* data, size_t size) {
  using namespace sfnt_detail;
  std::vector<KernTablePair> pairs;
  if (data == nullptr || size < 4) return pairs;
  if (U16(data) == 0) {
    // Version 0: u16 version, u16 count; subtables of u16 version, u16 length, u16 coverage.
    // The length is often wrong in large tables (it is 16 bits), so the last subtable reads
    // as many pairs as its count and the table hold.
    const int tables = U16(data + 2);
    size_t offset = 4;
    for (int t = 0; t < tables && offset + 6 <= size; ++t) {
      const uint16_t length = U16(data + offset + 2);
      const uint16_t coverage = U16(data + offset + 4);
      const bool horizontal = (coverage & 1) != 0;
      const bool minimum = (coverage & 2) != 0;
      const bool cross = (coverage & 4) != 0;
      if ((coverage >> 8) == 0 && horizontal && !minimum && !cross) {
        // A 14-byte header plus 11000 pairs takes 66014 bytes, which 16 bits store as 478;
        // trusting that would keep only 77 pairs.
        const size_t end = t + 1 == tables ? size : std::min<size_t>(size, offset + length);
        if (end > offset + 6) ReadFormat0(data + offset + 6, end - offset - 6, &pairs);
      }
      // A length shorter than the subtable header cannot lead to the next one; zero would reread
      // the same header.
      if (length < 6) break;
      offset += length;
    }
  } else if (size >= 8 && U32(data) == 0x00010000u) {
    // Version 1: u32 version, u32 count; subtables of u32 length, u16 coverage, u16 tuple.
    const uint32_t tables = U32(data + 4);
    size_t offset = 8;
    for (uint32_t t = 0; t < tables && offset + 8 <= size; ++t) {
      const uint32_t length = U32(data + offset);
      const uint16_t coverage = U16(data + offset + 4);
      const bool vertical = (coverage & 0x8000) != 0;
      const bool cross = (coverage & 0x4000) != 0;
      const bool variation = (coverage & 0x2000) != 0;
      if ((coverage & 0xFF) == 0 && !vertical && !cross && !variation) {
        // Comparing with the remaining bytes avoids overflow in offset + length; the loop
        // condition keeps size - offset positive.
        const size_t end = length > size - offset ? size : offset + length;
        if (end > offset + 8) ReadFormat0(data + offset + 8, end - offset - 8, &pairs);
      }
      if (length < 8 || length > size - offset) break;
      offset += length;
    }
  }
  // Stability matters: equal pairs stay in table order, so the erase below keeps the value from
  // the earliest subtable.
  std::stable_sort(pairs.begin(), pairs.end(), [](const KernTablePair& a, const KernTablePair& b) {
    return a.left != b.left ? a.left < b.left : a.right < b.right;
  });
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const KernTablePair& a, const KernTablePair& b) {
                            return a.left == b.left && a.right == b.right;
                          }),
              pairs.end());
  return pairs;
}

}  // namespace platform
