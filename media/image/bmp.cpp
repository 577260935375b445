// Windows bitmap files: the reader of the load chain and the writer.
#include <cstring>

#include "media/core/log.h"
#include "media/image/color_pack.h"
#include "media/image/dib.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace bmp_detail {

// Builds the value byte by byte, so it works at any alignment and on any host byte order. Widening
// to uint32_t before the shift keeps the top byte out of a signed int's sign bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
// Only the low 16 bits of v are stored; higher bits are dropped.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Describes the stored rows for the copy and expansion helpers. The data pointer is borrowed:
// ReadBmpImage allocates the buffer and frees it once the rows are converted.
struct Layout {
  int32_t width;
  int32_t height;  // absolute
  bool bottom_up;
  const uint8_t* data;
  size_t size;
};

// The palette of the file's table, each entry's reserved byte cleared to 0.
void SetPalette(ColorFormat* format, const uint8_t* table, int entries, int highest) {
  // The blank palette is set up first, so indexes beyond the file's table keep the entries it
  // provides.
  InitColorFormatPal8Blank(format);
  for (int i = 0; i < entries; ++i) {
    format->palette[i] = PaletteEntry{table[i * 4], table[i * 4 + 1], table[i * 4 + 2], 0};
  }
  format->highest_palette_index = highest;
}

// Maps a stored row to its top-down position. In a bottom-up image of height 4, stored row 0 goes
// to output row 3.
int OutputRow(const Layout& l, int64_t row) {
  return static_cast<int>(l.bottom_up ? l.height - 1 - row : row);
}

// 1- or 4-bit rows into one byte per pixel.
void ExpandBits(const Layout& l, uint8_t* out, size_t out_stride, size_t in_stride, int bits) {
  const int per_byte = 8 / bits;
  const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
  for (int64_t row = 0; row < l.height; ++row) {
    const uint8_t* in = l.data + static_cast<size_t>(row) * in_stride;
    uint8_t* dest = out + static_cast<size_t>(OutputRow(l, row)) * out_stride;
    for (int32_t x = 0; x < l.width; ++x) {
      // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0;
      // at 1 bit, x = 9 reads the second byte with a shift of 6.
      const int shift = 8 - bits * (x % per_byte + 1);
      dest[x] = static_cast<uint8_t>(in[x / per_byte] >> shift & mask);
    }
  }
}

// Rows as stored, in top-down order.
void CopyRows(const Layout& l, uint8_t* out, size_t stride, size_t row_bytes) {
  // One stride serves both sides, so the output pitch must equal the file's row stride. Copying
  // only row_bytes leaves the output padding untouched.
  for (int64_t row = 0; row < l.height; ++row) {
    std::memcpy(out + static_cast<size_t>(OutputRow(l, row)) * stride,
                l.data + static_cast<size_t>(row) * stride, row_bytes);
  }
}

void InitX1R5G5B5(ColorFormat* format) {
  // Each colour gets five bits, and bit 15 belongs to none of the three colour masks.
  InitColorFormatFromMasks(format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
}

// The format that bit-field masks choose, or false for masks this reader does not take. The
// bit count must be the layout's own.
bool FormatFromMasks(int bit_count, uint32_t red, uint32_t green, uint32_t blue,
                     ColorFormat* format) {
  // Masks must match exactly. The format is written only when a case matches, so after a false
  // result the caller's copy is unchanged.
  if (bit_count == 32 && red == 0xFF000000u && green == 0xFF0000u && blue == 0xFF00u) {
    InitColorFormatFromMasks(format, 32, red, green, blue, 0, 0, 0, 0);
    return true;
  }
  if (bit_count == 32 && red == 0xFF0000u && green == 0xFF00u && blue == 0xFFu) {
    InitColorFormatXRGB8(format);
    return true;
  }
  if (bit_count == 16 && red == 0xF800u && green == 0x7E0u && blue == 0x1Fu) {
    InitColorFormatR5G6B5(format);
    return true;
  }
  if (bit_count == 16 && red == 0x7C00u && green == 0x3E0u && blue == 0x1Fu) {
    InitX1R5G5B5(format);
    return true;
  }
  return false;
}

// Bitmaps that only the system's drawing takes: drawn into a 24-bit image. The header,
// masks and colour table are read from the bytes after the file header, the pixels from the
// data offset on.
int ReadThroughSystemDrawing(StreamData* stream, int64_t file_size, uint32_t offset, BASEIMAGE* image,
                             int header_only) {
  const int64_t size = file_size - 14;
  // Bounds the allocation, since everything after the 14-byte file header is read into memory at
  // once.
  if (size <= 0 || size > kMaxImageReadBytes + (int64_t{1} << 16)) return -1;
  auto* bytes = static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(size)));
  if (bytes == nullptr) return -1;
  // The caller has already read part of the info header, so the stream goes back to just after the
  // file header.
  if (stream->ops.seek(stream->stream, 14, kSeekFromStart) != 0 ||
      !ReadStreamExact(stream, bytes, static_cast<size_t>(size))) {
    FreeImageMemory(bytes);
    return -1;
  }
  DibLayout layout;
  const size_t header = ParseDibHeader(bytes, static_cast<size_t>(size), &layout);
  int result = -1;
  // A failed parse is tested first, so CanDrawDib never sees a layout that was not filled in. The
  // offset limits keep the subtraction of 14 below from wrapping and the pixel start within the
  // buffer.
  if (header == 0 || !CanDrawDib(layout) || offset < 14 || offset > file_size) {
    LogAddUtf16Text(u"ＤＩＢの作成に失敗しました3\n");
  } else if (header_only != 0) {
    InitColorFormatRGB24(&image->color_format);
    image->width = layout.width;
    image->height = layout.height;
    image->pitch = 0;
    result = 0;
  } else {
    // The buffer begins after the file header, so file offsets shift by 14: a data offset of 54
    // becomes 40.
    const size_t start = offset - 14;
    result = DrawDibThroughSection(layout, bytes + start, static_cast<size_t>(size) - start, image);
  }
  FreeImageMemory(bytes);
  return result;
}

}  // namespace bmp_detail

// Reads the headers first, then picks a format and one of four decoding kinds from bit count and
// compression. Combinations it does not decode go to ReadThroughSystemDrawing, which reads the
// file again from byte 14. The pixel buffer is attached to the image only at the very end, but
// format and size are set earlier, so a later failure leaves those changed.
int ReadBmpImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = bmp_detail;
  // Taken before any read, so it counts the whole file. Later seeks count from the stream's start,
  // so the bitmap has to begin there.
  const int64_t file_size = GetStreamRemaining(stream);
  uint8_t file_header[14];
  if (file_size < 14 || !ReadStreamExact(stream, file_header, 14) || file_header[0] != 'B' ||
      file_header[1] != 'M') {
    return -1;
  }
  const uint32_t offset = d::Le32(file_header + 10);
  uint8_t info[44];
  if (!ReadStreamExact(stream, info, 4)) return -1;
  // The 12-byte core header lays its fields out differently.
  if (d::Le32(info) < 40) return d::ReadThroughSystemDrawing(stream, file_size, offset, image, header_only);
  // Brings info to 44 bytes: the 40-byte header plus the next four, which hold the red mask when
  // compression is 3.
  if (!ReadStreamExact(stream, info + 4, 40)) return -1;
  const uint32_t header_size = d::Le32(info);
  const int32_t width = static_cast<int32_t>(d::Le32(info + 4));
  const int32_t raw_height = static_cast<int32_t>(d::Le32(info + 8));
  const int bit_count = d::Le16(info + 14);
  const uint32_t compression = d::Le32(info + 16);
  // INT32_MIN is refused because its negation below does not fit in int32_t.
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return -1;
  d::Layout layout{};
  layout.width = width;
  layout.height = raw_height < 0 ? -raw_height : raw_height;
  layout.bottom_up = raw_height > 0;
  if (!ImageSizeFits(width, layout.height, 4)) return -1;

  // The colour table follows the header, whatever its size; bit-field masks sit right after
  // the first 40 bytes.
  uint8_t table[1024] = {};
  uint32_t masks[3] = {};
  if (bit_count <= 8) {
    // A 4-bit image has 16 entries or 64 bytes; 8 bits need 1024, exactly the size of the table.
    const size_t bytes = (size_t{1} << bit_count) * 4;
    if (stream->ops.seek(stream->stream, 14 + int64_t{header_size}, kSeekFromStart) != 0 ||
        !ReadStreamExact(stream, table, bytes)) {
      return -1;
    }
  } else if (compression == 3) {
    uint8_t more[8];
    if (!ReadStreamExact(stream, more, 8)) return -1;
    masks[0] = d::Le32(info + 40);
    masks[1] = d::Le32(more);
    masks[2] = d::Le32(more + 4);
  }

  // The layout and format.
  ColorFormat format{};
  // Rounds the row up to whole bytes, then to a multiple of 4. Five 24-bit pixels take 15 bytes
  // and give a stride of 16.
  const size_t stride =
      ((static_cast<size_t>(bit_count) * static_cast<size_t>(width) + 7) / 8 + 3) & ~size_t{3};
  const size_t byte_stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  // Plain rows keep the file's stride. The kinds that expand to one byte per pixel replace it with
  // byte_stride: five 4-bit pixels are stored in 4 bytes but need 8 here.
  size_t out_pitch = stride;
  enum class Kind { kRle8, kRle4, kBits, kRows } kind;
  if (compression == 1 && bit_count == 8) {
    kind = Kind::kRle8;
    d::SetPalette(&format, table, 256, 255);
    out_pitch = byte_stride;
  } else if (compression == 2 && bit_count == 4) {
    kind = Kind::kRle4;
    d::SetPalette(&format, table, 16, 255);
    out_pitch = byte_stride;
  } else if (compression == 0 && (bit_count == 1 || bit_count == 4)) {
    kind = Kind::kBits;
    d::SetPalette(&format, table, 1 << bit_count, 15);
    out_pitch = byte_stride;
  } else if (compression == 0 && bit_count == 8) {
    kind = Kind::kRows;
    d::SetPalette(&format, table, 256, 255);
  } else if (compression == 0 && bit_count == 24) {
    kind = Kind::kRows;
    InitColorFormatRGB24(&format);
  } else if (compression == 0 && bit_count == 32) {
    kind = Kind::kRows;
    // Uncompressed 32-bit pixels keep their fourth byte as alpha, whereas the matching bit-field
    // masks select XRGB8.
    InitColorFormatARGB8(&format);
  } else if (compression == 0 && bit_count == 16) {
    kind = Kind::kRows;
    d::InitX1R5G5B5(&format);
  } else if (compression == 3 && (bit_count == 16 || bit_count == 32) &&
             d::FormatFromMasks(bit_count, masks[0], masks[1], masks[2], &format)) {
    kind = Kind::kRows;
  } else {
    // Other depths, compressions and masks: as the system draws them.
    return d::ReadThroughSystemDrawing(stream, file_size, offset, image, header_only);
  }
  image->color_format = format;
  image->width = width;
  image->height = layout.height;
  // A header-only call stops here with format, width and height set; this path leaves pitch and
  // pixels alone.
  if (header_only != 0) return 0;

  // Also guarantees that file_size - offset below cannot go negative.
  if (offset > static_cast<uint64_t>(file_size) ||
      stream->ops.seek(stream->stream, offset, kSeekFromStart) != 0) {
    return -1;
  }
  layout.size = static_cast<size_t>(file_size - offset);
  // Rows and bit expansions read whole rows; the last row may lack its padding.
  if (kind == Kind::kRows || kind == Kind::kBits) {
    const size_t row_bytes = (static_cast<size_t>(bit_count) * width + 7) / 8;
    // Five 24-bit pixels in two rows need 16 + 15 = 31 bytes, not 32. Run-length data is exempt,
    // since its length does not follow from the image size.
    if (layout.size < stride * (layout.height - 1) + row_bytes) return -1;
  }
  uint8_t* data = static_cast<uint8_t*>(AllocImageMemory(layout.size));
  if (data == nullptr) return -1;
  if (!ReadStreamExact(stream, data, layout.size)) {
    FreeImageMemory(data);
    return -1;
  }
  layout.data = data;
  uint8_t* pixels = static_cast<uint8_t*>(AllocImageMemory(out_pitch * layout.height));
  if (pixels == nullptr) {
    FreeImageMemory(data);
    return -1;
  }
  switch (kind) {
    case Kind::kRle8:
    case Kind::kRle4:
      // Run-length data can skip pixels or end early; clearing first makes those pixels index 0
      // instead of leftover memory.
      std::memset(pixels, 0, out_pitch * layout.height);
      {
        DibLayout rle{};
        rle.width = width;
        rle.height = layout.height;
        // The row direction is passed to the decoder, so OutputRow is not applied to run-length
        // images.
        rle.top_down = !layout.bottom_up;
        rle.compression = kind == Kind::kRle4 ? 2 : 1;
        DecodeDibRunLength(rle, layout.data, layout.size, pixels, out_pitch, nullptr);
      }
      break;
    case Kind::kBits:
      d::ExpandBits(layout, pixels, out_pitch, stride, bit_count);
      break;
    case Kind::kRows:
      if (layout.size < stride * layout.height) {
        std::memset(pixels, 0, out_pitch * layout.height);
      }
      {
        // The last row may lack its padding: copy only the row's bytes.
        const size_t row_bytes = (static_cast<size_t>(bit_count) * width + 7) / 8;
        d::CopyRows(layout, pixels, stride, row_bytes);
      }
      break;
  }
  FreeImageMemory(data);
  image->pitch = static_cast<int32_t>(out_pitch);
  // The image takes over the buffer here; the file data has already been released.
  image->pixels = pixels;
  return 0;
}

// Writes 8-bit images with their palette and the other accepted depths as 24-bit colour. Header
// and rows are built completely in memory before the file is touched, so a failed allocation
// leaves an existing file as it was.
int SaveBaseImageBmp(const char16_t* file_name, const BASEIMAGE* image) {
  namespace d = bmp_detail;
  const ColorFormat& f = image->color_format;
  const int bits = f.color_bits;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
  if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) return -1;
  const bool palette = bits == 8;
  const size_t width = static_cast<size_t>(image->width);
  const size_t height = static_cast<size_t>(image->height);
  // Rows are padded to a multiple of 4: a width of 5 gives 8 bytes with a palette and 16 without.
  const size_t stride = palette ? (width + 3) & ~size_t{3} : (width * 3 + 3) & ~size_t{3};
  const size_t table_bytes = palette ? 1024 : 0;
  const size_t header_bytes = 54 + table_bytes;
  uint8_t* header = static_cast<uint8_t*>(AllocImageMemory(header_bytes));
  if (header == nullptr) {
    LogAddUtf16Text(u"BITMAPINFO構造体用メモリの確保に失敗しました\n");
    return -1;
  }
  std::memset(header, 0, header_bytes);
  header[0] = 'B';
  header[1] = 'M';
  // The total size is headers plus padded rows: a 5x2 colour image gives 54 + 2 * 16 = 86.
  d::Put32(header + 2, static_cast<uint32_t>(header_bytes + height * stride));
  d::Put32(header + 10, static_cast<uint32_t>(header_bytes));
  d::Put32(header + 14, 40);
  d::Put32(header + 18, static_cast<uint32_t>(image->width));
  // A positive height declares bottom-up rows, so it must agree with the row order used when
  // filling the buffer below.
  d::Put32(header + 22, static_cast<uint32_t>(image->height));
  d::Put16(header + 26, 1);
  d::Put16(header + 28, palette ? 8 : 24);
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      header[54 + i * 4] = f.palette[i].blue;
      header[54 + i * 4 + 1] = f.palette[i].green;
      header[54 + i * 4 + 2] = f.palette[i].red;
    }
  }
  uint8_t* rows = static_cast<uint8_t*>(AllocImageMemory(stride * height));
  if (rows == nullptr) {
    FreeImageMemory(header);
    LogAddUtf16Text(u"グラフィック保存用メモリの確保に失敗しました\n");
    return -1;
  }
  // Clears the padding at the end of each row, which the conversion loop does not write.
  std::memset(rows, 0, stride * height);
  BASEIMAGE* source = const_cast<BASEIMAGE*>(image);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(image->pixels) + y * image->pitch;
    uint8_t* out = rows + (height - 1 - y) * stride;  // bottom-up
    if (palette) {
      std::memcpy(out, in, width);
      continue;
    }
    const int bpp = f.bytes_per_pixel;
    for (size_t x = 0; x < width; ++x, out += 3) {
      const uint8_t* p = in + x * bpp;
      // Here red is in the lowest byte, while the file wants blue first, so the outer two bytes
      // trade places.
      if (bpp == 4 && f.red_mask == 0xFFu && f.green_mask == 0xFF00u && f.blue_mask == 0xFF0000u) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      } else if ((bpp == 4 || bpp == 3) && f.red_mask == 0xFF0000u && f.green_mask == 0xFF00u &&
                 f.blue_mask == 0xFFu) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
      } else if (bpp == 2 && f.channel_count == 0 && f.red_width <= 8 && f.green_width <= 8 &&
                 f.blue_width <= 8) {
        const uint32_t v = d::Le16(p);
        // Shifts each channel up to 8 bits and leaves the low bits 0, so a 5-bit 31 becomes 248.
        out[0] = static_cast<uint8_t>(((v & f.blue_mask) >> f.blue_shift) << (8 - f.blue_width));
        out[1] = static_cast<uint8_t>(((v & f.green_mask) >> f.green_shift) << (8 - f.green_width));
        out[2] = static_cast<uint8_t>(((v & f.red_mask) >> f.red_shift) << (8 - f.red_width));
      } else {
        int r = 0, g = 0, b = 0, a = 0;
        // Layouts not matched above go through the general pixel reader, one call per pixel; its
        // alpha is dropped.
        GetBaseImagePixel(source, static_cast<int>(x), static_cast<int>(y), &r, &g, &b, &a);
        out[0] = static_cast<uint8_t>(b);
        out[1] = static_cast<uint8_t>(g);
        out[2] = static_cast<uint8_t>(r);
      }
    }
  }
  DeleteFileByName(file_name);
  WriteFileHandle file = OpenWriteOnlyFile(file_name);
  int result = 0;
  if (file == nullptr) {
    LogAddUtf16Text(u"ＢＭＰセーブ用ファイルのオープンに失敗しました\n");
    result = -1;
  } else {
    // If the header fails to write, the rows are not attempted, but the file is still closed
    // below.
    if (WriteToWriteOnlyFile(file, header, header_bytes, nullptr) != 0 ||
        WriteToWriteOnlyFile(file, rows, stride * height, nullptr) != 0) {
      result = -1;
    }
    // Success is reported the other way round from the writes: 0 from the close means failure, and
    // it fails the save even after both writes succeeded.
    if (CloseWriteOnlyFile(file) == 0) result = -1;
  }
  FreeImageMemory(rows);
  FreeImageMemory(header);
  return result;
}

}  // namespace ZiDiv
