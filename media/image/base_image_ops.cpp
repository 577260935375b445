/*
 * Clears, fills, copies, halves and mirrors pixel buffers, addressing pixels by pitch and bytes
 * per pixel. Rectangle clears and fills share one clipping row walker that hands each visible span
 * to a small callback. The blit clips against two images itself, then leaves the pixel work to
 * ConvertPixelFormatRect. Circles step through one eighth of the outline and mirror it, testing
 * each point or row against the image edges. Halving works on raw buffers described by a
 * ColorFormat instead of a BASEIMAGE. The code keeps no state between calls; what persists is in
 * the images passed in.
 */
#include "media/image/base_image_ops.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "media/image/color_pack.h"
#include "media/image/compressed_image.h"
#include "media/image/convert_pixel_format.h"
#include "media/image/image_memory.h"
#include "media/image/pixel_bytes.h"

namespace ZiDiv::base_image_ops_detail {

// Does no bounds check, so callers must clip first. The ptrdiff_t casts keep the row offset from
// overflowing int on large images.
uint8_t* PixelAt(BASEIMAGE* image, int x, int y) {
  return static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch +
         static_cast<ptrdiff_t>(x) * image->color_format.bytes_per_pixel;
}

// Runs `row` (start of the row's span, pixel count) over each row of the rectangle clipped to
// the image at all four edges. -1 when x or y lies at or beyond the right or bottom edge or
// the size is not positive; 0 otherwise, also when nothing remains.
template <typename RowFn>
int ForClippedRows(BASEIMAGE* image, int x, int y, int width, int height, RowFn row) {
  if (x >= image->width || y >= image->height || width <= 0 || height <= 0) return -1;
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  // The sum is taken in 64 bits because x + width can exceed int. With x = -3, width = 10 and an
  // image 5 wide, x0 is 0 and x1 is min(7, 5) = 5, so each row callback gets 5 pixels.
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{x} + width, image->width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{y} + height, image->height));
  // The row callbacks rely on this test: they get a positive count and a pointer into existing
  // pixels.
  if (x0 >= x1 || y0 >= y1 || image->pixels == nullptr) return 0;
  for (int r = y0; r < y1; ++r) row(PixelAt(image, x0, r), x1 - x0);
  return 0;
}

uint32_t FillValue(const BASEIMAGE* image, int red, int green, int blue, int alpha) {
  // A 1-byte pixel keeps only the low 8 bits of red, so 256 becomes 0; green, blue and alpha play
  // no part.
  if (image->color_format.bytes_per_pixel == 1) return static_cast<uint32_t>(red) & 0xFF;
  return PackColorInFormat(&image->color_format, red, green, blue, alpha);
}

// Writes one value into a run of pixels: whole 16- and 32-bit stores, bytes for 24-bit.
void FillSpan(uint8_t* p, int count, int bytes, uint32_t value) {
  switch (bytes) {
    case 1:
      std::memset(p, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
      break;
    case 2: {
      const uint16_t v = static_cast<uint16_t>(value);
      // memcpy stores the two bytes without requiring p to be aligned for uint16_t.
      for (int i = 0; i < count; ++i) std::memcpy(p + 2 * i, &v, 2);
      break;
    }
    case 4:
      for (int i = 0; i < count; ++i) std::memcpy(p + 4 * i, &value, 4);
      break;
    case 3:
      for (int i = 0; i < count; ++i) WritePixelBytes(p + 3 * i, 3, value);
      break;
    default:
      break;
  }
}

bool IsInside(const BASEIMAGE* image, int64_t x, int64_t y) {
  // The unsigned cast folds two tests into one: a coordinate of -1 becomes the largest 64-bit
  // value and fails the comparison with the width or height.
  return static_cast<uint64_t>(x) < static_cast<uint64_t>(image->width) &&
         static_cast<uint64_t>(y) < static_cast<uint64_t>(image->height);
}

// Takes 64-bit coordinates so that centre plus radius cannot wrap into the image; narrowing to int
// happens only after the bounds test.
void Plot(BASEIMAGE* image, int64_t x, int64_t y, uint32_t value) {
  if (!IsInside(image, x, y)) return;
  WritePixelBytes(PixelAt(image, static_cast<int>(x), static_cast<int>(y)),
                  image->color_format.bytes_per_pixel, value);
}

// Fills row y from x0 to x1 (inclusive) once; later spans of the same row are ignored.
void FillCircleRow(BASEIMAGE* image, uint8_t* filled, int64_t y, int64_t x0, int64_t x1,
                   uint32_t value) {
  // The range test must come before filled[y], since the table has one byte per image row.
  if (y < 0 || y >= image->height || filled[y]) return;
  filled[y] = 1;
  x0 = std::max<int64_t>(x0, 0);
  x1 = std::min<int64_t>(x1, int64_t{image->width} - 1);
  if (x0 > x1) return;
  // Both ends are inclusive, hence the + 1: a span from 2 to 5 covers 4 pixels.
  FillSpan(PixelAt(image, static_cast<int>(x0), static_cast<int>(y)), static_cast<int>(x1 - x0 + 1),
           image->color_format.bytes_per_pixel, value);
}

// The channels of a 16- or 32-bit format, to average each on its own.
struct Channels {
  uint32_t mask[4];
  int shift[4];
};

Channels ChannelsOf(const ColorFormat& f) {
  return Channels{{f.red_mask, f.green_mask, f.blue_mask, f.alpha_mask},
                  {f.red_shift, f.green_shift, f.blue_shift, f.alpha_shift}};
}

// Averages each channel separately so that a carry from one cannot spill into its neighbour. Four
// blue values 31, 30, 30, 30 sum to 121, and 121 >> 2 gives 30. Channels with a zero mask are
// skipped, which leaves their bits 0.
uint32_t Average(const Channels& c, const uint32_t* pixels, int count, int divide_shift) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    if (c.mask[i] == 0) continue;
    uint64_t sum = 0;
    for (int k = 0; k < count; ++k) sum += (pixels[k] & c.mask[i]) >> c.shift[i];
    out |= static_cast<uint32_t>((sum >> divide_shift) << c.shift[i]) & c.mask[i];
  }
  return out;
}

void SwapBytes(uint8_t* a, uint8_t* b, int count) {
  for (int i = 0; i < count; ++i) std::swap(a[i], b[i]);
}

}  // namespace ZiDiv::base_image_ops_detail

namespace ZiDiv {

int BltBaseImageRect(int source_x, int source_y, int width, int height, int dest_x, int dest_y,
                     BASEIMAGE* source, BASEIMAGE* dest) {
  // Decoding comes before the pixel pointers, pitches and formats are used, because it works in
  // place on both images.
  if (DecodeCompressedBaseImage(source, 1) < 0 || DecodeCompressedBaseImage(dest, 1) < 0) {
    return -1;
  }
  int64_t sx = source_x, sy = source_y, dx = dest_x, dy = dest_y, w = width, h = height;
  // Cutting the source on the left moves the destination right by the same amount, so the
  // remaining pixels land where they would have. With source_x = -3, width = 10 and dest_x = 5,
  // the result is sx = 0, w = 7, dx = 8.
  if (sx < 0) {
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  // The destination is clipped after the source because the steps above may already have raised
  // dx. This step can only raise sx, so the source's left edge needs no second test.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  // Either difference is negative when a start lies beyond its image's edge, which the next test
  // turns into an empty copy.
  w = std::min({w, int64_t{dest->width} - dx, int64_t{source->width} - sx});
  h = std::min({h, int64_t{dest->height} - dy, int64_t{source->height} - sy});
  // Tested before the pixel pointers, so a fully clipped copy succeeds even when an image has no
  // pixels.
  if (w <= 0 || h <= 0) return 0;
  if (source->pixels == nullptr || dest->pixels == nullptr) return -1;
  // The right and bottom edges are exclusive, and clipping has brought all four values within the
  // source size, so the narrowing loses nothing.
  const ImageRect rect{static_cast<int32_t>(sx), static_cast<int32_t>(sy),
                       static_cast<int32_t>(sx + w), static_cast<int32_t>(sy + h)};
  assert(rect.left >= 0 && rect.top >= 0 && rect.right <= source->width &&
         rect.bottom <= source->height);
  assert(dx >= 0 && dy >= 0 && dx + w <= dest->width && dy + h <= dest->height);
  const int result =
      ConvertPixelFormatRect(dest->pixels, dest->pitch, &dest->color_format, source->pixels,
                             source->pitch, &source->color_format, nullptr, 0, nullptr,
                             static_cast<int>(dx), static_cast<int>(dy), &rect, 0, 0, 0, 0, 1);
  return result < 0 ? -1 : 0;
}

int BltBaseImageAt(int dest_x, int dest_y, BASEIMAGE* source, BASEIMAGE* dest) {
  return BltBaseImageRect(0, 0, source->width, source->height, dest_x, dest_y, source, dest);
}

int ClearBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height) {
  const size_t bytes = image->color_format.bytes_per_pixel;
  return base_image_ops_detail::ForClippedRows(
      image, x, y, width, height,
      [bytes](uint8_t* p, int count) { std::memset(p, 0, bytes * static_cast<size_t>(count)); });
}

int FillBaseImage(BASEIMAGE* image, int red, int green, int blue, int alpha) {
  // The rectangle fill reports -1 for an empty size; this guard and the ignored result keep the
  // return value at 0.
  if (image->width > 0 && image->height > 0) {
    FillBaseImageRect(image, 0, 0, image->width, image->height, red, green, blue, alpha);
  }
  return 0;
}

int FillBaseImageRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green,
                      int blue, int alpha) {
  const int bytes = image->color_format.bytes_per_pixel;
  // The colour is packed once here, so the row callback only stores a ready value.
  const uint32_t value = base_image_ops_detail::FillValue(image, red, green, blue, alpha);
  return base_image_ops_detail::ForClippedRows(
      image, x, y, width, height, [bytes, value](uint8_t* p, int count) {
        base_image_ops_detail::FillSpan(p, count, bytes, value);
      });
}

int DrawBaseImageCircle(BASEIMAGE* image, int center_x, int center_y, int radius, int red,
                        int green, int blue, int alpha, int fill_flag) {
  using base_image_ops_detail::FillCircleRow;
  using base_image_ops_detail::Plot;
  const int bytes = image->color_format.bytes_per_pixel;
  if (image->pixels == nullptr || bytes < 1 || bytes > 4) return 0;
  // Unlike the rectangle fills, 1-byte pixels also go through PackColorInFormat here, so red is
  // not used as a palette index.
  const uint32_t value = PackColorInFormat(&image->color_format, red, green, blue, alpha);
  const int64_t cx = center_x;
  const int64_t cy = center_y;
  int64_t x = 0;
  int64_t y = radius;
  // The sign of d decides whether y shrinks on the next step. Radius 3 starts at d = -3 and visits
  // the offsets (0,3), (1,3) and (2,2), with d going -3, 3, 5. A radius of 0 gives one point; a
  // negative radius never enters the loops.
  int64_t d = 3 - 2 * int64_t{radius};
  if (fill_flag == 0) {
    while (x <= y) {
      Plot(image, cx + x, cy + y, value);
      Plot(image, cx - x, cy + y, value);
      Plot(image, cx + x, cy - y, value);
      Plot(image, cx - x, cy - y, value);
      Plot(image, cx + y, cy + x, value);
      Plot(image, cx - y, cy + x, value);
      Plot(image, cx + y, cy - x, value);
      Plot(image, cx - y, cy - x, value);
      if (d >= 0) {
        // Uses y before it is decremented, so the two lines must keep this order.
        d += 4 * (x - y) + 10;
        --y;
      } else {
        d += 4 * x + 6;
      }
      ++x;
    }
    return 0;
  }
  const size_t rows = image->height > 0 ? static_cast<size_t>(image->height) : 0;
  uint8_t* filled = static_cast<uint8_t*>(AllocImageMemory(rows));
  if (filled == nullptr) return -1;
  std::memset(filled, 0, rows);
  // Rows at offset x take the half-width y; the rows at offset y are filled when y is about
  // to decrease, that is with the largest x they will see. Each row keeps its first span,
  // which is its widest, so the filled circle covers exactly its outline's extent.
  while (x <= y) {
    FillCircleRow(image, filled, cy + x, cx - y, cx + y, value);
    FillCircleRow(image, filled, cy - x, cx - y, cx + y, value);
    // With radius 3, rows 0 and 1 away from the centre get half-width 3. At x = 1, d is 3, so the
    // rows 3 away are filled with half-width 1 before y drops to 2. The rows 2 away then get
    // half-width 2.
    if (d >= 0) {
      FillCircleRow(image, filled, cy + y, cx - x, cx + x, value);
      FillCircleRow(image, filled, cy - y, cx - x, cx + x, value);
    }
    if (d >= 0) {
      d += 4 * (x - y) + 10;
      --y;
    } else {
      d += 4 * x + 6;
    }
    ++x;
  }
  // No path returns between the allocation and here, so the row table is always released.
  FreeImageMemory(filled);
  return 0;
}

int HalveImageSize(const ColorFormat* format, void* dest, int dest_pitch, const void* source,
                   int source_pitch, int source_width, int source_height) {
  if ((source_width != 1 && (source_width & 1) != 0) ||
      (source_height != 1 && (source_height & 1) != 0)) {
    return -1;
  }
  if (format->color_bits != 16 && format->color_bits != 32) return -1;
  const int bytes = format->color_bits / 8;
  const base_image_ops_detail::Channels channels = base_image_ops_detail::ChannelsOf(*format);
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(dest);
  auto read = [&](int x, int y) {
    return ReadPixelBytes(in + static_cast<ptrdiff_t>(y) * source_pitch + x * bytes, bytes);
  };
  // A single pixel has nothing to average and is copied bit for bit, including bits outside the
  // channel masks.
  if (source_width == 1 && source_height == 1) {
    std::memcpy(out, in, static_cast<size_t>(bytes));
    return 0;
  }
  // A side of 1 stays 1 while the other still halves, so an 8x1 image becomes 4x1.
  const int out_width = source_width == 1 ? 1 : source_width / 2;
  const int out_height = source_height == 1 ? 1 : source_height / 2;
  for (int y = 0; y < out_height; ++y) {
    uint8_t* row = out + static_cast<ptrdiff_t>(y) * dest_pitch;
    for (int x = 0; x < out_width; ++x) {
      uint32_t pixels[4];
      int count;
      if (source_width == 1) {
        pixels[0] = read(0, 2 * y);
        pixels[1] = read(0, 2 * y + 1);
        count = 2;
      } else if (source_height == 1) {
        pixels[0] = read(2 * x, 0);
        pixels[1] = read(2 * x + 1, 0);
        count = 2;
      } else {
        pixels[0] = read(2 * x, 2 * y);
        pixels[1] = read(2 * x + 1, 2 * y);
        pixels[2] = read(2 * x, 2 * y + 1);
        pixels[3] = read(2 * x + 1, 2 * y + 1);
        count = 4;
      }
      // The shift matches the sample count: 2 divides four samples by 4, and 1 divides a pair by
      // 2.
      const uint32_t value =
          base_image_ops_detail::Average(channels, pixels, count, count == 4 ? 2 : 1);
      WritePixelBytes(row + x * bytes, bytes, value);
    }
  }
  return 0;
}

int FlipBaseImageVertical(BASEIMAGE* image) {
  if (image->color_format.format_code != kColorFormatPlain) return -1;
  const int bytes = image->color_format.bytes_per_pixel;
  if (bytes < 1 || bytes > 4 || image->width <= 0 || image->height <= 1) return 0;
  if (image->pixels == nullptr) return -1;
  // Only pixel bytes are swapped; any padding between the row's end and the pitch stays put.
  const int row_bytes = image->width * bytes;
  // Stopping at half the height keeps pairs from being swapped back. With 5 rows, 0 swaps with 4
  // and 1 with 3, while row 2 stays.
  for (int i = 0; i < image->height / 2; ++i) {
    base_image_ops_detail::SwapBytes(
        base_image_ops_detail::PixelAt(image, 0, i),
        base_image_ops_detail::PixelAt(image, 0, image->height - 1 - i), row_bytes);
  }
  return 0;
}

int FlipBaseImageHorizontal(BASEIMAGE* image) {
  if (image->width == 0 || image->height == 0) return -1;
  const int bytes = image->color_format.bytes_per_pixel;
  if (bytes < 1 || bytes > 4 || image->width < 0 || image->height < 0) return 0;
  if (image->pixels == nullptr) return -1;
  for (int y = 0; y < image->height; ++y) {
    // Swaps whole pixels, so the byte order inside each one is kept; the middle column of an odd
    // width does not move.
    for (int i = 0; i < image->width / 2; ++i) {
      base_image_ops_detail::SwapBytes(
          base_image_ops_detail::PixelAt(image, i, y),
          base_image_ops_detail::PixelAt(image, image->width - 1 - i, y), bytes);
    }
  }
  return 0;
}

}  // namespace ZiDiv
