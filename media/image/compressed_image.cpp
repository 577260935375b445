#include "media/image/compressed_image.h"

#include <cstring>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace compressed_image_detail {

struct Rgba {
  uint8_t b, g, r, a;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

Rgba Widen565(uint16_t c) {
  const int r = c >> 11;
  const int g = (c >> 5) & 63;
  const int b = c & 31;
  return Rgba{static_cast<uint8_t>(b * 255 / 31), static_cast<uint8_t>(g * 255 / 63),
              static_cast<uint8_t>(r * 255 / 31), 255};
}

// The four colours of a colour block; three-colour mode only for DXT1 when c0 <= c1.
void ColorTable(const uint8_t* block, bool dxt1, Rgba colors[4]) {
  const uint16_t c0 = Le16(block);
  const uint16_t c1 = Le16(block + 2);
  colors[0] = Widen565(c0);
  colors[1] = Widen565(c1);
  const Rgba& a = colors[0];
  const Rgba& b = colors[1];
  if (!dxt1 || c0 > c1) {
    colors[2] = Rgba{static_cast<uint8_t>((2 * a.b + b.b) / 3), static_cast<uint8_t>((2 * a.g + b.g) / 3),
                     static_cast<uint8_t>((2 * a.r + b.r) / 3), 255};
    colors[3] = Rgba{static_cast<uint8_t>((a.b + 2 * b.b) / 3), static_cast<uint8_t>((a.g + 2 * b.g) / 3),
                     static_cast<uint8_t>((a.r + 2 * b.r) / 3), 255};
  } else {
    colors[2] = Rgba{static_cast<uint8_t>((a.b + b.b) / 2), static_cast<uint8_t>((a.g + b.g) / 2),
                     static_cast<uint8_t>((a.r + b.r) / 2), 255};
    colors[3] = colors[2];
    colors[3].a = 0;
  }
}

// Sixteen alphas of an interpolated (DXT4, DXT5) alpha block.
void InterpolatedAlpha(const uint8_t* block, uint8_t alpha[16]) {
  const int a0 = block[0];
  const int a1 = block[1];
  int values[8] = {a0, a1};
  if (a0 > a1) {
    for (int k = 1; k <= 6; ++k) values[k + 1] = ((7 - k) * a0 + k * a1) / 7;
  } else {
    for (int k = 1; k <= 4; ++k) values[k + 1] = ((5 - k) * a0 + k * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  for (int half = 0; half < 2; ++half) {
    const uint8_t* p = block + 2 + half * 3;
    const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    for (int i = 0; i < 8; ++i) alpha[half * 8 + i] = static_cast<uint8_t>(values[(bits >> (3 * i)) & 7]);
  }
}

void DecodeBlock(const uint8_t* block, int code, uint8_t* out, size_t pitch) {
  const bool dxt1 = code == kColorFormatDxt1;
  uint8_t alpha[16];
  bool has_alpha = false;
  const uint8_t* color_block = block;
  if (code == kColorFormatDxt2 || code == kColorFormatDxt3) {
    for (int i = 0; i < 16; ++i) alpha[i] = static_cast<uint8_t>(((block[i / 2] >> (4 * (i & 1))) & 15) * 255 / 15);
    has_alpha = true;
    color_block = block + 8;
  } else if (code == kColorFormatDxt4 || code == kColorFormatDxt5) {
    InterpolatedAlpha(block, alpha);
    has_alpha = true;
    color_block = block + 8;
  }
  Rgba colors[4];
  ColorTable(color_block, dxt1, colors);
  const uint32_t indices = uint32_t{color_block[4]} | uint32_t{color_block[5]} << 8 |
                           uint32_t{color_block[6]} << 16 | uint32_t{color_block[7]} << 24;
  const bool premultiplied = code == kColorFormatDxt2 || code == kColorFormatDxt4;
  for (int i = 0; i < 16; ++i) {
    Rgba c = colors[(indices >> (2 * i)) & 3];
    if (has_alpha) c.a = alpha[i];
    if (premultiplied) {
      if (c.a != 0) {
        auto undo = [&](uint8_t v) {
          const int value = v * 255 / c.a;
          return static_cast<uint8_t>(value > 255 ? 255 : value);
        };
        c.b = undo(c.b);
        c.g = undo(c.g);
        c.r = undo(c.r);
      } else if (code == kColorFormatDxt2) {
        c.b = c.g = c.r = 0;
      }
    }
    uint8_t* p = out + static_cast<size_t>(i / 4) * pitch + static_cast<size_t>(i % 4) * 4;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.a;
  }
}

}  // namespace compressed_image_detail

int DecodeCompressedBaseImage(BASEIMAGE* image, int free_old) {
  namespace d = compressed_image_detail;
  const int code = image->color_format.format_code;
  if (code == kColorFormatPlain) return 0;
  if (code < kColorFormatDxt1 || code > kColorFormatDxt5) return -1;
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
  const size_t faces = image->cube_map != 0 ? 6 : 1;
  const size_t blocks_across = (static_cast<size_t>(image->width) + 3) / 4;
  const size_t blocks_down = (static_cast<size_t>(image->height) + 3) / 4;
  const size_t block_bytes = code == kColorFormatDxt1 ? 8 : 16;
  const size_t pitch = blocks_across * 16;
  if (pitch > 0x7FFFFFFF) return -1;
  // Each face's mip chain follows its top level in the source; only the top levels are
  // decoded, so each face starts after the previous face's whole chain.
  BASEIMAGE level = *image;
  level.cube_map = 0;
  const int64_t face_bytes = GetBaseImageBufferSize(&level);
  if (face_bytes < 0) return -1;
  // The decoded faces follow one another every height rows, as the faces of any plain image
  // do. A face's last row of blocks may reach past its height: those rows land on the start of
  // the next face, which is decoded afterwards, and past the last face on spare rows at the end.
  const size_t face_rows = static_cast<size_t>(image->height);
  const size_t spare_rows = blocks_down * 4 - face_rows;
  // The decoded picture takes four bytes a pixel, eight times what DXT1 blocks take: it stays
  // within the limit of every picture a reader makes, as the same picture stored plain would.
  const size_t out_bytes = (faces * face_rows + spare_rows) * pitch;
  if (out_bytes > static_cast<size_t>(kMaxImageReadBytes)) return -1;
  uint8_t* out = static_cast<uint8_t*>(AllocImageMemory(out_bytes));
  if (out == nullptr) return -1;
  const uint8_t* source = static_cast<const uint8_t*>(image->pixels);
  for (size_t face = 0; face < faces; ++face) {
    const uint8_t* block = source + face * static_cast<size_t>(face_bytes);
    uint8_t* face_out = out + face * face_rows * pitch;
    for (size_t by = 0; by < blocks_down; ++by) {
      for (size_t bx = 0; bx < blocks_across; ++bx, block += block_bytes) {
        d::DecodeBlock(block, code, face_out + by * 4 * pitch + bx * 16, pitch);
      }
    }
  }
  if (free_old != 0) FreeImageMemory(image->pixels);
  image->pixels = out;
  InitColorFormatARGB8(&image->color_format);
  image->pitch = static_cast<int32_t>(pitch);
  // Only the top levels were decoded: the buffer holds no mip chain any more.
  image->mip_count = 0;
  return 0;
}

}  // namespace ZiDiv
