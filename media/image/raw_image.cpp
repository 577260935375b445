// The media layer's two raw image formats: "BGRA" (plain 32-bit pixels with 8 or 16 bits per
// channel) and "DBIM" (a base image stored as it lies in memory).
#include <cstring>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace raw_image_detail {

// Turns a stream in one of two uncompressed layouts into a BASEIMAGE whose pixel buffer comes from
// AllocImageMemory. Both readers check a four-byte tag, fill in the size and colour format, stop
// there when only the header is wanted, and otherwise allocate and read the pixels. They return 0
// on success and -1 on failure. The pixel pointer is set to the new buffer only after a complete
// read, but size and format fields may already be filled in when a reader fails, so the return
// value decides.
constexpr uint32_t kDepth8 = 0x08080808u;
constexpr uint32_t kDepth16 = 0x10101010u;

uint32_t Le32(const uint8_t* p) {
  // The bytes 10 27 00 00 give 0x2710, or 10000, whatever the machine's own byte order. Each byte
  // is widened to unsigned first, so shifting the top one by 24 cannot run into a sign bit.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool ReadLe32(StreamData* stream, uint32_t* value) {
  uint8_t bytes[4];
  if (!ReadStreamExact(stream, bytes, 4)) return false;
  *value = Le32(bytes);
  return true;
}

bool ReadLe32s(StreamData* stream, int32_t* value) {
  // The bits are kept as they are, so FF FF FF FF becomes -1; the range checks are left to
  // DbimLayoutFits.
  uint32_t v;
  if (!ReadLe32(stream, &v)) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Whether a DBIM image's layout lies within its stated data size.
bool DbimLayoutFits(const BASEIMAGE& image, uint64_t data_size) {
  const ColorFormat& f = image.color_format;
  if (image.width <= 0 || image.height <= 0 || f.format_code > kColorFormatBc7Srgb) return false;
  if (image.mip_count < 0 || image.mip_count > 32) return false;
  if (image.cube_map != 0 && image.cube_map != 6) return false;
  if (f.format_code == kColorFormatPlain) {
    if (f.bytes_per_pixel == 0 || f.bytes_per_pixel > 16) return false;
    if (f.channel_count != 0 && f.bits_per_channel != 0) {
      // Four channels of 16 bits must state 4 * 16 / 8 = 8 bytes per pixel.
      if (f.channel_count > 4 || f.bytes_per_pixel != f.channel_count * f.bits_per_channel / 8)
        return false;
    } else {
      // Mask and palette layouts: every shift and width must describe bits of a 32-bit value.
      if (f.bytes_per_pixel > 4 || f.color_bits > 32 || f.unused_shift > 31 || f.red_shift > 31 ||
          f.green_shift > 31 || f.blue_shift > 31 || f.alpha_shift > 31 || f.unused_width > 32 ||
          f.red_width > 32 || f.green_width > 32 || f.blue_width > 32 || f.alpha_width > 32) {
        return false;
      }
    }
    // Rows may be padded but not shorter than their pixels: 100 pixels of 4 bytes need a pitch of
    // at least 400. The product is taken in 64 bits because a width from the file can overflow 32.
    if (image.pitch < 0 || int64_t{image.pitch} < int64_t{image.width} * f.bytes_per_pixel)
      return false;
  }
  const int64_t size = GetBaseImageDataSize(&image);
  if (size < 0) return false;
  // A cube map needs the computed size six times: 1000 bytes become 6000. Data beyond the need is
  // accepted.
  const int64_t faces = image.cube_map == 6 ? 6 : 1;
  return static_cast<uint64_t>(size) * faces <= data_size;
}

}  // namespace raw_image_detail

int ReadBgraRawImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = raw_image_detail;
  uint8_t header[16];
  if (!ReadStreamExact(stream, header, 16) || std::memcmp(header, "BGRA", 4) != 0) return -1;
  const uint32_t depth = d::Le32(header + 4);
  if (depth != d::kDepth8 && depth != d::kDepth16) return -1;
  const int32_t width = static_cast<int32_t>(d::Le32(header + 8));
  const int32_t height = static_cast<int32_t>(d::Le32(header + 12));
  // The check uses the stored pixel size, 8 bytes for 16-bit channels, so it covers the wider
  // source rows as well as the 4-byte result.
  if (!ImageSizeFits(width, height, depth == d::kDepth8 ? 4 : 8)) return -1;
  const int64_t row_bytes = int64_t{width} * (depth == d::kDepth8 ? 4 : 8);
  InitColorFormatARGB8(&image->color_format);
  image->width = width;
  image->height = height;
  // The result has 8 bits per channel for both depths, so the pitch does not follow row_bytes.
  image->pitch = width * 4;
  if (header_only != 0) return 0;
  const size_t size = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  uint8_t* pixels = static_cast<uint8_t*>(AllocImageMemory(size));
  if (pixels == nullptr) return -1;
  if (depth == d::kDepth8) {
    if (!ReadStreamExact(stream, pixels, size)) {
      FreeImageMemory(pixels);
      return -1;
    }
  } else {
    // Deep images pass through a buffer of one source row, so the full-size source is never held
    // in memory.
    uint8_t* row = static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(row_bytes)));
    bool ok = row != nullptr;
    for (int32_t y = 0; ok && y < height; ++y) {
      ok = ReadStreamExact(stream, row, static_cast<size_t>(row_bytes));
      // Samples are little-endian: the bytes 34 12 hold 0x1234, and the odd offset picks 12.
      uint8_t* out = pixels + static_cast<size_t>(y) * image->pitch;
      // Each 16-bit channel keeps its high byte.
      for (int32_t i = 0; ok && i < width * 4; ++i) out[i] = row[i * 2 + 1];
    }
    FreeImageMemory(row);
    if (!ok) {
      FreeImageMemory(pixels);
      return -1;
    }
  }
  image->pixels = pixels;
  return 0;
}

int ReadDbimRawImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = raw_image_detail;
  char magic[4];
  if (!ReadStreamExact(stream, magic, 4) || std::memcmp(magic, "DBIM", 4) != 0) return -1;
  // Fields the file does not carry stay zero. This also wipes any pixel pointer already in the
  // image, so the caller must not pass one it still has to free.
  std::memset(image, 0, sizeof(*image));
  uint32_t data_offset = 0;
  uint8_t size_bytes[8];
  uint8_t format_bytes[5];
  if (!d::ReadLe32s(stream, &image->width) || !d::ReadLe32s(stream, &image->height) ||
      !d::ReadLe32s(stream, &image->pitch) || !d::ReadLe32s(stream, &image->mip_count) ||
      !d::ReadLe32s(stream, &image->cube_map) || !d::ReadLe32(stream, &data_offset) ||
      !ReadStreamExact(stream, size_bytes, 8) || !ReadStreamExact(stream, format_bytes, 5)) {
    return -1;
  }
  const uint32_t data_size = d::Le32(size_bytes);
  ColorFormat& f = image->color_format;
  f.format_code = format_bytes[0];
  f.channel_count = format_bytes[1];
  f.bits_per_channel = format_bytes[2];
  f.float_flag = format_bytes[3];
  f.bytes_per_pixel = format_bytes[4];
  // The 31 extra bytes are present only for plain formats without a channel description, the same
  // split DbimLayoutFits makes. Reading them for other formats would consume bytes that are not
  // part of this header.
  if (f.format_code == kColorFormatPlain && (f.bits_per_channel == 0 || f.channel_count == 0)) {
    uint8_t b[31];
    if (!ReadStreamExact(stream, b, 31)) return -1;
    f.color_bits = b[0];
    f.unused_shift = b[1];
    f.unused_width = b[2];
    f.red_width = b[3];
    f.green_width = b[4];
    f.blue_width = b[5];
    f.alpha_width = b[6];
    f.red_shift = b[7];
    f.green_shift = b[8];
    f.blue_shift = b[9];
    f.alpha_shift = b[10];
    f.red_mask = d::Le32(b + 11);
    f.green_mask = d::Le32(b + 15);
    f.blue_mask = d::Le32(b + 19);
    f.alpha_mask = d::Le32(b + 23);
    f.unused_mask = d::Le32(b + 27);
    if (f.color_bits <= 8) {
      if (!d::ReadLe32s(stream, &f.highest_palette_index)) return -1;
      // The depth sets how many entries are read, not the highest index: 4 bits mean 16 entries,
      // and the limit of 8 bits keeps it to 256.
      const size_t entries = size_t{1} << f.color_bits;
      if (!ReadStreamExact(stream, f.palette, entries * sizeof(PaletteEntry))) return -1;
    }
  }
  // Runs for header-only calls too, and before the allocation, so the stated size is bounded
  // first.
  if (!d::DbimLayoutFits(*image, data_size) || data_size > kMaxImageReadBytes) return -1;
  if (header_only != 0) return 0;
  // The offset counts from the start of the stream, not from the end of the header, so a gap
  // between them is allowed.
  if (stream->ops.seek(stream->stream, data_offset, kSeekFromStart) != 0) return -1;
  void* pixels = AllocImageMemory(data_size);
  if (pixels == nullptr) return -1;
  if (!ReadStreamExact(stream, pixels, data_size)) {
    FreeImageMemory(pixels);
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

}  // namespace ZiDiv
