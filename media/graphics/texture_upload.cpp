#include "media/graphics/texture_upload.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "media/core/log.h"
#include "media/core/work_memory.h"
#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_records.h"
#include "media/image/base_image_ops.h"
#include "media/image/convert_pixel_format.h"
#include "media/soft/clip_rect.h"

namespace ZiDiv {

int PrepareGraphUpload(const IntRect* source_rect, int dest_x, int dest_y, const GraphHandleData* graph,
                       const BASEIMAGE* image, const BASEIMAGE* alpha, int blend_graph, int color_key_option,
                       int image_coordinates, GraphUpload* out, const ColorFormat* texel) {
  const GraphOrigImage* orig = graph->image;
  // Source clipped to the image, destination to the graph (or the image), in image coordinates.
  int sx = source_rect->left, sy = source_rect->top;
  int w = source_rect->right - source_rect->left, h = source_rect->bottom - source_rect->top;
  int dx = dest_x, dy = dest_y;
  const auto clip_low = [](int* s, int* d, int* size) {
    int shift = *s < 0 ? -*s : 0;
    if (*d + shift < 0) shift = -*d;
    *s += shift;
    *d += shift;
    *size -= shift;
  };
  clip_low(&sx, &dx, &w);
  clip_low(&sy, &dy, &h);
  const int limit_w = image_coordinates != 0 ? orig->width : graph->width;
  const int limit_h = image_coordinates != 0 ? orig->height : graph->height;
  w = std::min({w, image->width - sx, limit_w - dx});
  h = std::min({h, image->height - sy, limit_h - dy});
  if (w <= 0 || h <= 0) return 0;
  if (image_coordinates == 0) {
    dx += graph->x;
    dy += graph->y;
  }
  *out = GraphUpload{};
  out->dx = dx;
  out->dy = dy;
  out->w = w;
  out->h = h;
  const ColorFormat& from = image->color_format;
  if (texel != nullptr && texel->channel_count != 0 && from.channel_count != 0 &&
      (from.float_flag != 0 || from.bits_per_channel > 8)) {
    // Straight into the texture's layout: the colour key only where the texture has alpha and no
    // alpha image gives it; a blend graph's alpha is its red channel.
    BASEIMAGE& into = out->pixels;
    if (CreateBaseImageInFormat(w, h, texel, &into) != 0) return -1;
    const bool has_alpha = alpha != nullptr && alpha->pixels != nullptr;
    const bool key = color_key_option != 0 && texel->alpha_width != 0 && !has_alpha;
    const ImageRect rect{sx, sy, sx + w, sy + h};
    if (ConvertPixelFormatRect(into.pixels, into.pitch, texel, image->pixels, image->pitch, &from,
                               has_alpha ? alpha->pixels : nullptr, has_alpha ? alpha->pitch : 0,
                               has_alpha ? &alpha->color_format : nullptr, 0, 0, &rect, key ? 1 : 0,
                               orig->color_key & 0xFFFFFFu, 0, blend_graph != 0 ? 1 : 0, 0) < 0) {
      ReleaseBaseImage(&into);
      return -1;
    }
    return 1;
  }
  BASEIMAGE& argb = out->pixels;
  BASEIMAGE alpha_argb{};
  if (CreateBaseImageARGB8(w, h, &argb) != 0) return -1;
  BASEIMAGE source = *image;
  if (BltBaseImageRect(sx, sy, w, h, 0, 0, &source, &argb) != 0) {
    ReleaseBaseImage(&argb);
    return -1;
  }
  bool have_alpha = false;
  if (alpha != nullptr && alpha->pixels != nullptr) {
    BASEIMAGE alpha_source = *alpha;
    have_alpha = CreateBaseImageARGB8(w, h, &alpha_argb) == 0 &&
                 BltBaseImageRect(sx, sy, w, h, 0, 0, &alpha_source, &alpha_argb) == 0;
  }
  const bool source_alpha = image->color_format.alpha_width != 0 || image->color_format.format_code != 0;
  // The key's pixels become transparent when the transfer asks for the key and no alpha
  // image gives the alpha.
  const bool keyed = color_key_option != 0 && !have_alpha;
  const uint32_t key = orig->color_key & 0xFFFFFFu;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(argb.pixels) + static_cast<size_t>(y) * argb.pitch);
    const uint8_t* alpha_row =
        have_alpha ? static_cast<const uint8_t*>(alpha_argb.pixels) + static_cast<size_t>(y) * alpha_argb.pitch
                   : nullptr;
    for (int x = 0; x < w; ++x) {
      uint32_t p = row[x];
      if (alpha_row != nullptr) {
        p = (p & 0xFFFFFFu) | uint32_t{alpha_row[x * 4]} << 24;
      } else if ((orig->format.alpha_channel == 0 && orig->format.alpha_test == 0) || !source_alpha) {
        // An alpha-test graph keeps its transparency in the alpha bits: a source that has them
        // (the glyph cache of a plain font) gives them.
        p |= 0xFF000000u;
      }
      if (keyed && (p & 0xFFFFFFu) == key) p &= 0xFFFFFFu;
      // A blend graph's value is its red channel; the blend shaders read it as alpha.
      if (blend_graph != 0) p = (p & 0xFFFFFFu) | (p & 0xFF0000u) << 8;
      row[x] = p;
    }
  }
  if (alpha_argb.pixels != nullptr) ReleaseBaseImage(&alpha_argb);
  return 1;
}

void ReleaseGraphUpload(GraphUpload* upload) {
  if (upload->pixels.pixels != nullptr) ReleaseBaseImage(&upload->pixels);
  upload->pixels = BASEIMAGE{};
}

int ForEachGraphUploadPiece(const GraphUpload& upload, const GraphOrigImage* orig,
                            const std::function<bool(int index)>& wanted,
                            const std::function<int(const GraphUploadPiece& piece)>& write) {
  const BASEIMAGE& from = upload.pixels;
  const size_t bpp = from.color_format.bytes_per_pixel;
  const int dx = upload.dx, dy = upload.dy, w = upload.w, h = upload.h;
  std::vector<uint8_t> staging;
  for (int i = 0; i < orig->piece_count; ++i) {
    const GraphTexturePiece& p = orig->pieces[i];
    if (p.used_width <= 0 || p.used_height <= 0 || !wanted(i)) continue;
    // At the image's right and bottom edges one more column and row repeat the last ones, so
    // that filtering at the edge reads no stale texels.
    const bool edge_x = p.x + p.used_width == orig->width && p.used_width < p.texture_width;
    const bool edge_y = p.y + p.used_height == orig->height && p.used_height < p.texture_height;
    const int ext_w = p.used_width + (edge_x ? 1 : 0), ext_h = p.used_height + (edge_y ? 1 : 0);
    // The part of the transfer the piece holds, in texels of its texture.
    IntRect cut{}, from_rect{};
    if (ClipTransferRectToOrigTexture(&p, 0, 0, dx, dy, w, h, &cut, &from_rect, 0) != 0) continue;
    const int tx0 = cut.left, ty0 = cut.top;
    int tx1 = cut.right, ty1 = cut.bottom;
    if (tx1 == p.used_width) tx1 = ext_w;
    if (ty1 == p.used_height) ty1 = ext_h;
    const int cw = tx1 - tx0, ch = ty1 - ty0;
    const size_t row_bytes = static_cast<size_t>(cw) * bpp;
    staging.resize(row_bytes * static_cast<size_t>(ch));
    for (int ty = ty0; ty < ty1; ++ty) {
      const int iy = p.y + std::min(ty, p.used_height - 1) - dy;
      const uint8_t* row = static_cast<const uint8_t*>(from.pixels) + static_cast<size_t>(iy) * from.pitch;
      uint8_t* out = &staging[static_cast<size_t>(ty - ty0) * row_bytes];
      // The columns inside the piece in one copy, then the repeated edge column, if any.
      const int inside = std::min(tx1, p.used_width) - tx0;
      std::memcpy(out, row + static_cast<size_t>(p.x + tx0 - dx) * bpp, static_cast<size_t>(inside) * bpp);
      const uint8_t* last = row + static_cast<size_t>(p.x + p.used_width - 1 - dx) * bpp;
      for (int tx = tx0 + inside; tx < tx1; ++tx) std::memcpy(out + static_cast<size_t>(tx - tx0) * bpp, last, bpp);
    }
    GraphUploadPiece piece{i, tx0, ty0, cw, ch, BASEIMAGE{}};
    piece.view.color_format = from.color_format;
    piece.view.width = cw;
    piece.view.height = ch;
    piece.view.pitch = static_cast<int32_t>(row_bytes);
    piece.view.pixels = staging.data();
    const int result = write(piece);
    if (result != 0) return result;
  }
  return 0;
}

namespace texture_upload_detail {

// The smallest power of two not below n (1 for 1).
uint64_t PowerOfTwoAtLeast(int n) {
  uint64_t p = 1;
  while (p < static_cast<uint64_t>(n)) p <<= 1;
  return p;
}

// Places level k of a w x h rectangle at (x, y) of a texture and hands it to `write`, returning
// write's result; sets *stop, writing nothing, when the rectangle no longer reaches the level.
int WriteLevel(int k, const uint32_t* level, int lw, int lh, int x, int y, int texture_width, int texture_height,
               const std::function<int(const ArgbLevel& level)>& write, bool* stop) {
  const int tw = std::max(1, texture_width >> k), th = std::max(1, texture_height >> k);
  const int left = x >> k, top = y >> k;
  const int right = std::min(tw, std::max(left + 1, left + lw)), bottom = std::min(th, std::max(top + 1, top + lh));
  if (right <= left || bottom <= top) {
    *stop = true;
    return 0;
  }
  return write(ArgbLevel{k, left, top, right - left, bottom - top, level, lw});
}

}  // namespace texture_upload_detail

int ForEachArgbLevel(const uint32_t* pixels, int w, int h, int x, int y, int texture_width, int texture_height,
                     int levels, const std::function<int(const ArgbLevel& level)>& write) {
  using namespace texture_upload_detail;
  if (pixels == nullptr || w <= 0 || h <= 0) return -1;
  bool stop = false;
  if (levels <= 1) return WriteLevel(0, pixels, w, h, x, y, texture_width, texture_height, write, &stop);
  // The levels are made in a buffer of two halves, each a rectangle of the powers of two not
  // below the rectangle's width and height, in 32-bit ARGB (the format the levels are halved
  // in): level 0 is the rectangle copied into the first half, each further level the one before
  // halved into the other half.
  const uint64_t half = PowerOfTwoAtLeast(w) * PowerOfTwoAtLeast(h);
  uint32_t* buffer = half <= SIZE_MAX / 2 / sizeof(uint32_t)
                         ? static_cast<uint32_t*>(AllocateWorkMemory(static_cast<size_t>(half) * 2 * sizeof(uint32_t),
                                                                     __FILE__, __LINE__))
                         : nullptr;
  if (buffer == nullptr) {
    LogAddUtf16Text(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  uint32_t* halves[2] = {buffer, buffer + half};
  std::memcpy(halves[0], pixels, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t));
  ColorFormat argb{};
  InitColorFormatARGB8(&argb);
  int lw = w, lh = h, result = 0;
  for (int k = 0; k < levels && result == 0 && !stop; ++k) {
    if (k > 0) {
      // Each pixel the mean (rounded down) of the two by two above it, or of the two beside or
      // over each other where the level is one pixel high or wide; an odd last column or row
      // takes no part.
      const int hw = std::max(1, lw / 2), hh = std::max(1, lh / 2);
      HalveImageSize(&argb, halves[k & 1], hw * 4, halves[(k - 1) & 1], lw * 4, lw == 1 ? 1 : lw & ~1,
                     lh == 1 ? 1 : lh & ~1);
      lw = hw;
      lh = hh;
    }
    result = WriteLevel(k, halves[k & 1], lw, lh, x, y, texture_width, texture_height, write, &stop);
  }
  FreeWorkMemory(buffer);
  return result;
}

}  // namespace ZiDiv
