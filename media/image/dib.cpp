/*
 * Turns device-independent bitmaps into BASEIMAGE pictures and back, and builds new bitmaps for
 * drawing. A header is first parsed into a DibLayout, which is checked for a drawable form; its
 * rows are then decoded or converted into a 24-bit image. Top-down 16-, 24- and 32-bit forms can
 * skip that drawing and be described in place, so the resulting image may point at the caller's
 * own bits. Building a new bitmap goes through such an image and then converts it once more into
 * the wanted depth. No state is kept between calls: ownership of buffers passes through return
 * values and pixel pointers.
 */
#include "media/image/dib.h"

#include <cstring>
#include <utility>

#include "media/core/log.h"
#include "media/image/base_image_ops.h"
#include "media/image/convert_pixel_format.h"
#include "media/image/image_memory.h"

namespace ZiDiv {

namespace dib_detail {

// True for the byte order that 24-bit bitmap rows use, blue in the lowest byte, so that such rows
// can be copied without conversion.
bool IsRgb24(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.channel_count == 0 && f.bytes_per_pixel == 3 &&
         f.red_mask == 0xFF0000u && f.green_mask == 0xFF00u && f.blue_mask == 0xFFu;
}

// The shift and width of a mask, scanning its bits from bit 0.
void MaskShape(uint32_t mask, uint8_t* shift, uint8_t* width) {
  // The bound is tested before the shift, since shifting a 32-bit value by 32 is undefined. An
  // empty mask ends with shift 0 and width 0.
  int s = 0;
  while (s < 32 && (mask >> s & 1u) == 0) ++s;
  // The width stops at the first clear bit: 0x7C00 gives shift 10 and width 5, while a split mask
  // such as 0xF0F reports just its low run of 4.
  int w = 0;
  while (s + w < 32 && (mask >> (s + w) & 1u) != 0) ++w;
  *shift = static_cast<uint8_t>(s < 32 ? s : 0);
  *width = static_cast<uint8_t>(w);
}

uint32_t Le32(const uint8_t* p) {
  // Joining single bytes works at any alignment, which header fields inside a file buffer need.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A mask the system takes: non-zero and one run of set bits.
bool Contiguous(uint32_t mask) {
  if (mask == 0) return false;
  // Adding the lowest bit carries a single run out past its top: 0x7C00 + 0x400 = 0x8000 shares no
  // bit with the mask. With a gap a bit survives: 5 + 1 = 6, and 6 & 5 = 4. A run that reaches bit
  // 31 wraps to 0 and passes as well.
  const uint32_t low = mask & (~mask + 1);  // lowest set bit
  return ((mask + low) & mask) == 0;
}

size_t RowStride(int bit_count, int32_t width) {
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 4 units or
  // 16 bytes.
  return ((static_cast<size_t>(bit_count) * static_cast<size_t>(width) + 31) / 32) * 4;
}

// A run-length code counts only together with its own depth; a mismatched pair is neither
// run-length nor plain, and CanDrawDib refuses it.
bool IsRunLength(const DibLayout& l) {
  return (l.compression == 1 && l.bit_count == 8) || (l.compression == 2 && l.bit_count == 4);
}

bool IsBitFields(const DibLayout& l) { return l.compression == 3 || l.compression == 6; }

// The source format of rows of 16 or 32 bits: bit fields, or the fixed layouts without them.
void PackedFormat(const DibLayout& l, ColorFormat* format) {
  if (IsBitFields(l)) {
    // The alpha mask is passed as 0, so a fourth mask read by ParseDibHeader has no effect on the
    // drawing.
    InitColorFormatFromMasks(format, l.bit_count, l.masks[0], l.masks[1], l.masks[2], 0, 0, 0, 0);
  } else if (l.bit_count == 16) {
    // Without bit fields, 16-bit pixels hold 5 bits per channel and the top bit is unused.
    InitColorFormatFromMasks(format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
  } else if (l.bit_count == 24) {
    InitColorFormatRGB24(format);
  } else {
    InitColorFormatXRGB8(format);
  }
  UpdateColorFormatUnusedMask(format);
}

// The system's route of ConvertDIBToBaseImage: the bitmap drawn into a 24-bit image.
int DrawDib(const BitmapInfo* info, const void* bits, BASEIMAGE* image) {
  // The limit given to the parser is the furthest it can reach: a 256-byte header, four masks and
  // 256 colours of 4 bytes. It is not a measured size, so the caller's block must really hold what
  // its header describes.
  DibLayout layout;
  // The header says how far its masks and colour table reach.
  if (ParseDibHeader(reinterpret_cast<const uint8_t*>(info), 256 + 16 + 1024, &layout) == 0 || bits == nullptr) {
    LogAddUtf16Text(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  // The length of run-length data cannot be worked out from the dimensions, so the header's figure
  // is used. For other forms the size is computed from padded rows.
  size_t size = layout.image_size;
  if (!IsRunLength(layout)) {
    const uint64_t whole = uint64_t{RowStride(layout.bit_count, layout.width)} * static_cast<uint64_t>(layout.height);
    // The product is formed in 64 bits and can exceed size_t where that type has 32.
    if (whole > SIZE_MAX) return -1;
    size = static_cast<size_t>(whole);
  }
  return DrawDibThroughSection(layout, static_cast<const uint8_t*>(bits), size, image);
}

}  // namespace dib_detail

// Returns the number of bytes taken by header, masks and colour table, or 0 when the header is
// refused. After a refusal the layout may be partly filled and should not be used.
size_t ParseDibHeader(const uint8_t* info, size_t available, DibLayout* layout) {
  namespace d = dib_detail;
  std::memset(layout, 0, sizeof(*layout));
  if (available < 12) return 0;
  const uint32_t header_size = d::Le32(info);
  size_t used = header_size;
  int entry_bytes = 4;
  uint32_t colors_used = 0;
  // The 12-byte header has unsigned 16-bit dimensions and 3-byte colours. It states no compression
  // or direction, so those stay at zero: plain rows, bottom-up.
  if (header_size == 12) {
    layout->width = d::Le16(info + 4);
    layout->height = d::Le16(info + 6);
    layout->bit_count = d::Le16(info + 10);
    entry_bytes = 3;
  } else if (header_size >= 40 && header_size <= 256 && available >= header_size) {
    const int32_t width = static_cast<int32_t>(d::Le32(info + 4));
    const int32_t height = static_cast<int32_t>(d::Le32(info + 8));
    // INT32_MIN has no positive counterpart, so it must be refused before the height is negated
    // below.
    if (width <= 0 || height == 0 || height == INT32_MIN) return 0;
    layout->width = width;
    layout->height = height < 0 ? -height : height;
    layout->top_down = height < 0;
    layout->bit_count = d::Le16(info + 14);
    layout->compression = d::Le32(info + 16);
    layout->image_size = d::Le32(info + 20);
    colors_used = d::Le32(info + 32);
    if (d::IsBitFields(*layout)) {
      // The 40-byte header is followed by its masks; longer ones hold them.
      const size_t mask_count = layout->compression == 6 ? 4 : 3;
      // Masks start at offset 40 whether they follow a 40-byte header or lie inside a longer one.
      // Three of them end at byte 52 and four at byte 56, hence the two limits.
      const size_t inside = header_size >= 56 ? 4 : header_size >= 52 ? 3 : 0;
      // Masks outside the header push the colour table further back, so they count towards the
      // bytes used.
      if (inside == 0) used += mask_count * 4;
      if (available < used) return 0;
      for (size_t i = 0; i < 4; ++i) {
        if (i < inside || (inside == 0 && i < mask_count)) layout->masks[i] = d::Le32(info + 40 + i * 4);
      }
    }
  } else {
    return 0;
  }
  // This catches zero dimensions from the 12-byte header, which the branch above does not test.
  if (layout->width <= 0 || layout->height <= 0) return 0;
  if (layout->bit_count >= 1 && layout->bit_count <= 8) {
    const uint32_t full = 1u << layout->bit_count;
    // A count of zero, or one not below the depth's maximum, means the full table: at 4 bits, 10
    // stays 10, while 0 or 300 gives 16. The palette array is therefore not overrun.
    const uint32_t entries = colors_used != 0 && colors_used < full ? colors_used : full;
    const size_t bytes = size_t{entries} * entry_bytes;
    // Both header branches have made sure that used does not exceed available, so the subtraction
    // cannot wrap.
    if (available - used < bytes) return 0;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = info + used + i * entry_bytes;
      layout->palette[i] = PaletteEntry{e[0], e[1], e[2], 0};
    }
    layout->palette_entries = static_cast<int>(entries);
    used += bytes;
  }
  return used;
}

// Decides which layouts DrawDibToRgb24 accepts; its divisions by bit count and its index unpacking
// rely on the depths let through here.
bool CanDrawDib(const DibLayout& l) {
  namespace d = dib_detail;
  if (l.width <= 0 || l.height <= 0) return false;
  switch (l.compression) {
    case 0:
      return l.bit_count == 1 || l.bit_count == 4 || l.bit_count == 8 || l.bit_count == 16 || l.bit_count == 24 ||
             l.bit_count == 32;
    case 1:
    case 2:
      return d::IsRunLength(l) && !l.top_down;  // run-length rows are always stored bottom-up
    case 3:
    case 6:
      if (l.bit_count != 16 && l.bit_count != 32) return false;
      // Each colour mask must be a single run, fit the pixel and share no bit with the others. The
      // fourth mask is not examined.
      for (int i = 0; i < 3; ++i) {
        if (!d::Contiguous(l.masks[i]) || (l.bit_count == 16 && l.masks[i] > 0xFFFFu)) return false;
      }
      return (l.masks[0] & l.masks[1]) == 0 && (l.masks[0] & l.masks[2]) == 0 && (l.masks[1] & l.masks[2]) == 0;
    default:
      return false;
  }
}

// Expands the codes to one index byte per pixel, in top-down order in the output. Both out and
// written need stride x height bytes; written may be null, and otherwise gets a 1 for every pixel
// set. Truncated data simply ends the decoding, leaving the remaining pixels untouched.
void DecodeDibRunLength(const DibLayout& l, const uint8_t* data, size_t size, uint8_t* out, size_t stride,
                        uint8_t* written) {
  const bool four_bit = l.compression == 2;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  int64_t x = 0;
  int64_t y = 0;
  auto put = [&](uint8_t value) {
    // Jumps can carry the position beyond the picture, so the bounds are tested at the write
    // itself.
    if (x < l.width && y < l.height) {
      const size_t at = static_cast<size_t>(l.top_down ? y : l.height - 1 - y) * stride + static_cast<size_t>(x);
      out[at] = value;
      if (written != nullptr) written[at] = 1;
    }
    ++x;
  };
  while (end - p >= 2 && y < l.height) {
    const uint8_t count = p[0];
    const uint8_t value = p[1];
    p += 2;
    if (count > 0) {
      for (int i = 0; i < count && x < l.width; ++i) {
        // In the 4-bit form a run alternates the two halves of its value: count 3 with value 0x12
        // gives 1, 2, 1.
        put(four_bit ? static_cast<uint8_t>((i & 1) == 0 ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    // A zero count introduces an escape: 0 ends the row, 1 ends the picture, 2 moves the position,
    // and 3 or more is the number of literal pixels that follow.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (end - p < 2) break;
      // The move is right and towards later rows. Pixels passed over are not marked as written,
      // which lets the caller tell them from pixels of index 0.
      x += p[0];
      y += p[1];
      p += 2;
    } else {
      // Two 4-bit pixels share a byte: 5 literals take 3 bytes, and the pointer then moves on by
      // 4.
      const size_t bytes = four_bit ? (value + 1u) / 2 : value;
      if (static_cast<size_t>(end - p) < bytes) break;
      // Pixels past the right edge are dropped, yet the pointer still advances by the whole
      // literal length, so the next code is read from the right place.
      for (int i = 0; i < value && x < l.width; ++i) {
        put(four_bit ? static_cast<uint8_t>((i & 1) == 0 ? p[i / 2] >> 4 : p[i / 2] & 15) : p[i]);
      }
      p += (bytes + 1) & ~size_t{1};  // runs end on 16-bit boundaries
    }
  }
}

// Draws any accepted layout into a new 24-bit image stored top-down. The image is cleared first
// and assigned at the very end, so a failure leaves it zeroed with nothing to release.
int DrawDibToRgb24(const DibLayout& l, const uint8_t* bits, size_t bits_size, BASEIMAGE* image) {
  namespace d = dib_detail;
  std::memset(image, 0, sizeof(*image));
  // The limit is 67,108,864 pixels, which 8192 x 8192 just meets. The product is taken in 64 bits
  // so that large dimensions cannot overflow it.
  if (!CanDrawDib(l) || int64_t{l.width} * l.height > (int64_t{1} << 28) / 4) return -1;
  const size_t width = static_cast<size_t>(l.width);
  const size_t height = static_cast<size_t>(l.height);
  const size_t stride = d::RowStride(l.bit_count, l.width);
  const bool run_length = d::IsRunLength(l);
  // The last row may lack its padding: 3 rows of 5 pixels at 24 bits need 16 + 16 + 15 = 47 bytes.
  // The division comes first so that the subtraction cannot wrap. Run-length data is exempt
  // because its decoder watches the end itself.
  if (!run_length && (bits_size / stride < height - 1 ||
                      bits_size - stride * (height - 1) < (static_cast<size_t>(l.bit_count) * width + 7) / 8)) {
    return -1;
  }
  BASEIMAGE out{};
  if (CreateBaseImageRGB24(l.width, l.height, &out) != 0) return -1;
  std::memset(out.pixels, 0, static_cast<size_t>(out.pitch) * height);
  auto* dest = static_cast<uint8_t*>(out.pixels);
  ImageRect row_rect{0, 0, l.width, 1};
  int result = 0;
  if (l.bit_count <= 8) {
    // Indices first, one byte per pixel, then through the palette.
    ColorFormat palette{};
    InitColorFormatPal8Blank(&palette);
    std::memcpy(palette.palette, l.palette, sizeof(l.palette));
    const size_t index_stride = (width + 3) & ~size_t{3};
    // Run-length pictures get a buffer of double size, whose second half holds the written flags
    // at the same offsets as the indices.
    auto* indices = static_cast<uint8_t*>(AllocImageMemory(index_stride * height * (run_length ? 2 : 1)));
    if (indices == nullptr) {
      ReleaseBaseImage(&out);
      return -1;
    }
    uint8_t* written = run_length ? indices + index_stride * height : nullptr;
    if (run_length) {
      // The decoder skips pixels without touching them, so both indices and flags must start at
      // zero.
      std::memset(indices, 0, index_stride * height * 2);
      DecodeDibRunLength(l, bits, bits_size, indices, index_stride, written);
    } else {
      const int per_byte = 8 / l.bit_count;
      const uint8_t mask = static_cast<uint8_t>((1 << l.bit_count) - 1);
      for (size_t row = 0; row < height; ++row) {
        const uint8_t* in = bits + row * stride;
        uint8_t* o = indices + (l.top_down ? row : height - 1 - row) * index_stride;
        for (size_t x = 0; x < width; ++x) {
          // The leftmost pixel sits in the highest bits: at 4 bits, pixel 0 is shifted by 4 and
          // pixel 1 by 0; at 1 bit, pixel 0 is shifted by 7.
          const int shift = 8 - l.bit_count * (static_cast<int>(x % per_byte) + 1);
          o[x] = static_cast<uint8_t>(in[x / per_byte] >> shift & mask);
        }
      }
    }
    // Indices past the table draw black.
    for (int i = l.palette_entries; i < 256; ++i) palette.palette[i] = PaletteEntry{0, 0, 0, 0};
    ImageRect rect{0, 0, l.width, l.height};
    result = ConvertPixelFormatRect(dest, out.pitch, &out.color_format, indices, static_cast<int>(index_stride),
                                    &palette, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0);
    if (written != nullptr) {
      // Pixels the codes skipped keep the black the drawing started from.
      for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
          if (written[y * index_stride + x] == 0) std::memset(dest + y * out.pitch + x * 3, 0, 3);
        }
      }
    }
    FreeImageMemory(indices);
  } else {
    ColorFormat source{};
    d::PackedFormat(l, &source);
    // Rows are converted one at a time, because a bottom-up source has to land in reverse order in
    // the destination.
    for (size_t row = 0; row < height && result >= 0; ++row) {
      uint8_t* o = dest + (l.top_down ? row : height - 1 - row) * out.pitch;
      result = ConvertPixelFormatRect(o, out.pitch, &out.color_format, bits + row * stride, static_cast<int>(stride),
                                      &source, nullptr, 0, nullptr, 0, 0, &row_rect, 0, 0, 0, 0, 0);
    }
  }
  if (result < 0) {
    ReleaseBaseImage(&out);
    return -1;
  }
  *image = out;
  return 0;
}

// Draws into a temporary image and hands the caller a copy of its pixels in memory from
// AllocImageMemory. On failure the image is zeroed.
int DrawDibThroughSection(const DibLayout& l, const uint8_t* bits, size_t bits_size, BASEIMAGE* image) {
  BASEIMAGE section{};
  if (DrawDibToRgb24(l, bits, bits_size, &section) != 0) {
    std::memset(image, 0, sizeof(*image));
    LogAddUtf16Text(u"ＤＩＢの作成に失敗しました3\n");
    return -1;
  }
  const size_t size = static_cast<size_t>(section.pitch) * static_cast<size_t>(section.height);
  void* copy = AllocImageMemory(size);
  if (copy == nullptr) {
    ReleaseBaseImage(&section);
    std::memset(image, 0, sizeof(*image));
    LogAddUtf16Text(u"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  std::memcpy(copy, section.pixels, size);
  *image = section;
  // The structure is copied first and its pixel pointer replaced afterwards; the other way round
  // the copy's address would be lost. Releasing the temporary then frees the drawn buffer and
  // leaves the caller's copy alone.
  image->pixels = copy;
  ReleaseBaseImage(&section);
  return 0;
}

// Describes an image as a top-down bitmap of 8 bits with a palette or of 24 bits. Returns 0 when
// bits points at the image's own pixels, which must not be freed separately, 1 when it is a new
// buffer for the caller to free, and -1 on failure.
int ConvertBaseImageToDIB(BASEIMAGE* image, BitmapInfo* info, void** bits) {
  namespace d = dib_detail;
  const ColorFormat& f = image->color_format;
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
  std::memset(&info->header, 0, sizeof(info->header));
  info->header.size = 40;
  info->header.width = image->width;
  // A negative height marks rows stored top-down, the order the image already has.
  info->header.height = -image->height;
  info->header.planes = 1;
  const size_t width = static_cast<size_t>(image->width);
  const size_t height = static_cast<size_t>(image->height);
  if (f.color_bits == 8 && f.bytes_per_pixel == 1 && f.format_code == kColorFormatPlain) {
    info->header.bit_count = 8;
    std::memcpy(info->colors, f.palette, sizeof(info->colors));
    const size_t stride = (width + 3) & ~size_t{3};
    // Bitmap rows have a fixed padding, so the pixels can be shared just when the image's pitch
    // matches it; otherwise the rows are copied to the required stride.
    if (stride == static_cast<size_t>(image->pitch)) {
      *bits = image->pixels;
      return 0;
    }
    auto* out = static_cast<uint8_t*>(AllocImageMemory(stride * height));
    if (out == nullptr) return -1;
    for (size_t y = 0; y < height; ++y) {
      std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch, width);
    }
    *bits = out;
    return 1;
  }
  info->header.bit_count = 24;
  const size_t stride = (width * 3 + 3) & ~size_t{3};
  if (d::IsRgb24(f) && stride == static_cast<size_t>(image->pitch)) {
    *bits = image->pixels;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(AllocImageMemory(stride * height));
  if (out == nullptr) return -1;
  if (d::IsRgb24(f)) {
    for (size_t y = 0; y < height; ++y) {
      std::memcpy(out + y * stride, static_cast<const uint8_t*>(image->pixels) + y * image->pitch, width * 3);
    }
  } else {
    // This image merely wraps the new buffer so that the blit writes with the bitmap's stride. It
    // is not released, since the buffer goes to the caller.
    BASEIMAGE dest{};
    InitColorFormatRGB24(&dest.color_format);
    dest.width = image->width;
    dest.height = image->height;
    dest.pitch = static_cast<int32_t>(stride);
    dest.pixels = out;
    if (BltBaseImageAt(0, 0, image, &dest) != 0) {
      FreeImageMemory(out);
      return -1;
    }
  }
  *bits = out;
  return 1;
}

// Top-down rows of 16, 24 or 32 bits that need no decoding are described directly; other forms go
// to DrawDib. With a copy_flag of 0 the direct route makes the image point at bits, which must
// then outlive it, whereas the drawn route allocates its pixels whatever the flag.
int ConvertDIBToBaseImage(const BitmapInfo* info, const void* bits, BASEIMAGE* image,
                          int copy_flag) {
  namespace d = dib_detail;
  std::memset(image, 0, sizeof(*image));
  const BitmapInfoHeader& h = info->header;
  const int bit_count = h.bit_count;
  const bool top_down = h.height < 0;
  const bool fields = h.compression == 3 && (bit_count == 16 || bit_count == 24 || bit_count == 32);
  const bool plain = h.compression == 0 && (bit_count == 16 || bit_count == 24);
  // This one form, top-down 32-bit without masks, is refused outright and does not fall through to
  // drawing.
  if (h.size == 40 && top_down && h.compression == 0 && bit_count == 32) return -1;
  if (h.size != 40 || !top_down || (!fields && !plain) || h.width <= 0 || h.height == INT32_MIN) {
    return d::DrawDib(info, bits, image);
  }
  ColorFormat& f = image->color_format;
  if (fields) {
    uint32_t masks[3];
    // With bit fields, the masks occupy the place right after the 40-byte header where the colour
    // table would begin.
    std::memcpy(masks, info->colors, sizeof(masks));
    f.color_bits = static_cast<uint8_t>(bit_count);
    f.bytes_per_pixel = static_cast<uint8_t>(bit_count / 8);
    f.red_mask = masks[0];
    f.green_mask = masks[1];
    f.blue_mask = masks[2];
    d::MaskShape(masks[0], &f.red_shift, &f.red_width);
    d::MaskShape(masks[1], &f.green_shift, &f.green_width);
    d::MaskShape(masks[2], &f.blue_shift, &f.blue_width);
    // Shifting a 32-bit one by 32 is undefined, so full 32-bit pixels are treated apart; for 16
    // bits the formula gives 0xFFFF.
    const uint32_t all = bit_count == 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1;
    // Masks of 5, 6 and 5 bits fill a 16-bit pixel and leave the unused fields at zero. Masks of
    // 5, 5 and 5 leave 0x8000, with shift 15 and width 1.
    if (f.red_width + f.green_width + f.blue_width != bit_count) {
      f.unused_mask = all & ~(masks[0] | masks[1] | masks[2]);
      d::MaskShape(f.unused_mask, &f.unused_shift, &f.unused_width);
    }
  } else if (bit_count == 16) {
    InitColorFormatFromMasks(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    UpdateColorFormatUnusedMask(&f);
  } else {
    InitColorFormatRGB24(&f);
    UpdateColorFormatUnusedMask(&f);
  }
  // The sum is made in 64 bits because a wide picture can exceed the 32-bit pitch. Three 16-bit
  // pixels take 6 bytes and get a pitch of 8.
  const int64_t pitch = (static_cast<int64_t>(f.bytes_per_pixel) * h.width + 3) & ~int64_t{3};
  if (pitch > INT32_MAX) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  image->width = h.width;
  image->height = -h.height;
  image->pitch = static_cast<int32_t>(pitch);
  const size_t size = static_cast<size_t>(image->pitch) * static_cast<size_t>(image->height);
  if (copy_flag == 0) {
    image->pixels = const_cast<void*>(bits);
    return 0;
  }
  void* copy = AllocImageMemory(size);
  if (copy == nullptr) {
    std::memset(image, 0, sizeof(*image));
    return -1;
  }
  std::memcpy(copy, bits, size);
  image->pixels = copy;
  return 0;
}

namespace dib_detail {

// Swaps whole pixels from both ends inwards, so channel order is kept, the middle pixel of an odd
// width stays, and row padding is not moved.
void MirrorRows(uint8_t* bits, size_t stride, int32_t width, int32_t height, int bytes_per_pixel) {
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * stride;
    for (int32_t l = 0, r = width - 1; l < r; ++l, --r) {
      for (int b = 0; b < bytes_per_pixel; ++b) {
        std::swap(row[static_cast<size_t>(l) * bytes_per_pixel + b], row[static_cast<size_t>(r) * bytes_per_pixel + b]);
      }
    }
  }
}

}  // namespace dib_detail

// Makes a new top-down bitmap from another one, optionally mirrored; DeleteDIBGraph releases it,
// and null means failure. A null format keeps 8-bit indexed sources at 8 bits and turns the rest
// into 24 bits; otherwise the format's depth decides, and the format itself may be rewritten.
DibSection* CreateDIBGraph(const BitmapInfo* info, const void* bits, int mirror, ColorFormat* format) {
  namespace d = dib_detail;
  if (info == nullptr || bits == nullptr) return nullptr;
  const BitmapInfoHeader& h = info->header;
  // The 12-byte header keeps its depth at offset 10, where the larger structure has another field,
  // so the byte is read directly.
  const int source_bits = h.size == 12 ? reinterpret_cast<const uint8_t*>(info)[10] : h.bit_count;
  BASEIMAGE source{};
  if (source_bits == 8 && h.size == 40 && h.compression == 0) {
    // 8-bit rows keep their indices: copied top-down into an image of the table's colours.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN ||
        CreateBaseImagePal8(h.width, h.height < 0 ? -h.height : h.height, &source, 0) != 0) {
      return nullptr;
    }
    std::memcpy(source.color_format.palette, info->colors, sizeof(info->colors));
    // The table's fourth byte is reserved in bitmaps, so it is cleared and does not act as alpha
    // or disturb the palette comparison below.
    for (auto& entry : source.color_format.palette) entry.alpha = 0;
    const size_t stride = d::RowStride(8, h.width);
    for (int32_t y = 0; y < source.height; ++y) {
      // In a bottom-up picture of height 4, image row 0 comes from stored row 3.
      const int32_t stored = h.height < 0 ? y : source.height - 1 - y;
      std::memcpy(static_cast<uint8_t*>(source.pixels) + static_cast<size_t>(y) * source.pitch,
                  static_cast<const uint8_t*>(bits) + static_cast<size_t>(stored) * stride, static_cast<size_t>(h.width));
    }
  } else if (ConvertDIBToBaseImage(info, bits, &source, 0) != 0) {
    return nullptr;
  }
  // The conversion without copying may have returned the caller's own bits. Comparing the pointers
  // tells that case apart, and those bits must not be released here.
  const bool source_owned = source.pixels != bits;
  auto release_source = [&] {
    if (source_owned) ReleaseBaseImage(&source);
  };
  // The layout of the new bitmap and the pixel format it stands for.
  int bit_count = 24;
  bool fields = false;
  ColorFormat target{};
  InitColorFormatRGB24(&target);
  if (format != nullptr) {
    if (format->color_bits == 16) {
      bit_count = 16;
      fields = true;
    } else if (format->color_bits > 24 && source_bits != 24) {
      bit_count = 32;
      fields = true;
    } else if (format->color_bits == 32 && source_bits == 24) {
      // A 24-bit source is not widened to 32 bits: the result stays at 24, and the caller's format
      // is rewritten to say so.
      InitColorFormatRGB24(format);
    } else {
      bit_count = format->color_bits;
    }
    if (fields) {
      InitColorFormatFromMasks(&target, bit_count, format->red_mask, format->green_mask, format->blue_mask, 0, 0, 0, 0);
    } else if (bit_count == 8) {
      InitColorFormatPal8Blank(&target);
      std::memcpy(target.palette, format->palette, sizeof(target.palette));
    } else if (bit_count == 16) {
      InitColorFormatFromMasks(&target, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    } else if (bit_count == 32) {
      InitColorFormatXRGB8(&target);
    } else if (bit_count != 24) {
      // Bitmaps of our own come in 8, 16, 24 and 32 bits; any other depth makes no section.
      LogAddUtf16Text(u"ＤＩＢの作成に失敗しました3\n");
      release_source();
      return nullptr;
    }
  } else if (source.color_format.bytes_per_pixel == 1) {
    bit_count = 8;
    target = source.color_format;
  }
  UpdateColorFormatUnusedMask(&target);
  auto* section = static_cast<DibSection*>(AllocImageMemory(sizeof(DibSection)));
  const size_t stride = d::RowStride(bit_count, source.width);
  void* rows = section != nullptr ? AllocImageMemory(stride * static_cast<size_t>(source.height)) : nullptr;
  if (rows == nullptr) {
    // The section carries the header; without it nothing was made. A section without room for
    // its bits is a section made without bits.
    LogAddUtf16Text(section == nullptr ? u"メモリの確保に失敗しました in CreateDIBGraph \n"
                                       : u"ＤＩＢの作成に失敗しました2\n");
    FreeImageMemory(section);
    release_source();
    return nullptr;
  }
  std::memset(section, 0, sizeof(*section));
  // Clearing the whole buffer also gives the padding at the row ends a defined value.
  std::memset(rows, 0, stride * static_cast<size_t>(source.height));
  BitmapInfoHeader& out = section->info.header;
  out.size = 40;
  out.width = source.width;
  out.height = -source.height;
  out.planes = 1;
  out.bit_count = static_cast<uint16_t>(bit_count);
  out.compression = fields ? 3 : 0;
  if (fields) {
    const uint32_t masks[3] = {target.red_mask, target.green_mask, target.blue_mask};
    // Masks go to the start of the colour area, the same place from which ConvertDIBToBaseImage
    // reads them.
    std::memcpy(section->info.colors, masks, sizeof(masks));
  } else if (bit_count == 8) {
    std::memcpy(section->info.colors, target.palette, sizeof(section->info.colors));
  }
  section->stride = static_cast<int32_t>(stride);
  section->bits = rows;
  const ImageRect rect{0, 0, source.width, source.height};
  // Equal palettes mean the indices already fit the target. Remapping is requested just for 8-bit
  // targets whose table differs from the source's.
  const bool remap = bit_count == 8 && std::memcmp(target.palette, source.color_format.palette, sizeof(target.palette)) != 0;
  const int converted = ConvertPixelFormatRect(rows, static_cast<int>(stride), &target, source.pixels, source.pitch,
                                               &source.color_format, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0,
                                               remap ? 1 : 0);
  // The source is no longer needed whether or not the conversion worked, so releasing it before
  // the check covers both outcomes.
  release_source();
  if (converted < 0) {
    LogAddUtf16Text(u"ＤＩＢの作成に失敗しました3\n");
    DeleteDIBGraph(section);
    return nullptr;
  }
  // The stored height is negative and is turned positive again for the row loop. Depths here are
  // 8, 16, 24 or 32, so the division gives whole bytes.
  if (mirror != 0) d::MirrorRows(static_cast<uint8_t*>(rows), stride, out.width, -out.height, bit_count / 8);
  return section;
}

void DeleteDIBGraph(DibSection* section) {
  if (section == nullptr) return;
  // The address of the rows is held in the section, so they are freed before it.
  FreeImageMemory(section->bits);
  FreeImageMemory(section);
}

}  // namespace ZiDiv
