// Truevision TGA files: true-colour and colour-mapped, plain and run-length encoded, in any
// of the four row and column orders.
#include <cstring>
#include <vector>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace tga_detail {

constexpr char kSignature[18] = "TRUEVISION-XFILE.";  // with its zero byte

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Run-length packets of `bpp`-byte items into `count` items. Packets may cross rows; the
// decode ends at the last item or when the data runs out.
size_t DecodePackets(const uint8_t* data, size_t size, uint8_t* out, size_t count, size_t bpp) {
  size_t done = 0;
  size_t at = 0;
  while (done < count && at < size) {
    const uint8_t header = data[at++];
    size_t run = (header & 0x7Fu) + 1;
    if (run > count - done) run = count - done;
    if ((header & 0x80u) != 0) {
      if (size - at < bpp) break;
      for (size_t i = 0; i < run; ++i) std::memcpy(out + (done + i) * bpp, data + at, bpp);
      at += bpp;
    } else {
      const size_t available = (size - at) / bpp;
      if (run > available) run = available;
      std::memcpy(out + done * bpp, data + at, run * bpp);
      at += run * bpp;
      if (run == 0) break;
    }
    done += run;
  }
  return done;
}

}  // namespace tga_detail

int ReadTgaImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = tga_detail;
  const int64_t file_size = GetStreamRemaining(stream);
  if (file_size < 18) return -1;
  // A footer counts when its signature matches and there is no extension area.
  int64_t data_end = file_size;
  if (file_size >= 26 && stream->ops.seek(stream->stream, -26, kSeekFromEnd) == 0) {
    uint8_t footer[26];
    if (ReadStreamExact(stream, footer, 26) && std::memcmp(footer + 8, d::kSignature, 18) == 0 &&
        footer[0] == 0 && footer[1] == 0 && footer[2] == 0 && footer[3] == 0) {
      data_end = file_size - 26;
    }
  }
  uint8_t header[18];
  if (stream->ops.seek(stream->stream, 0, kSeekFromStart) != 0 ||
      !ReadStreamExact(stream, header, 18) ||
      stream->ops.seek(stream->stream, header[0], kSeekFromCurrent) != 0) {
    return -1;
  }
  const int type = header[2];
  const int map_first = d::Le16(header + 3);
  const int map_length = d::Le16(header + 5);
  const int map_entry_bits = header[7];
  const int width = d::Le16(header + 12);
  const int height = d::Le16(header + 14);
  const int pixel_bits = header[16];
  const int descriptor = header[17];
  const bool mapped = type == 1 || type == 9;
  if (!ImageSizeFits(width, height, 4)) return -1;
  if (!mapped && type != 2 && type != 10) return -1;
  if (d::Le16(header + 8) != 0 || d::Le16(header + 10) != 0) return -1;
  if (width == 0 || height == 0) return -1;
  if (width > 32768 || height > 32768) return -1;
  const int out_bits = mapped ? map_entry_bits : pixel_bits;
  if (out_bits != 16 && out_bits != 24 && out_bits != 32) return -1;
  // Colour-mapped pixels are one index byte each; the map must fit its 256-entry table.
  if (mapped && (pixel_bits != 8 || map_first + map_length > 256)) return -1;
  const size_t bpp = static_cast<size_t>(out_bits / 8);
  if (out_bits == 16) {
    InitColorFormatFromMasks(&image->color_format, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
  } else if (out_bits == 24) {
    InitColorFormatRGB24(&image->color_format);
  } else {
    InitColorFormatARGB8(&image->color_format);
  }
  image->width = width;
  image->height = height;
  image->pitch = static_cast<int32_t>(static_cast<size_t>(width) * bpp);
  if (header_only != 0) return 0;

  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t item = mapped ? 1 : bpp;
  const int64_t map_entry_bytes = mapped ? static_cast<int64_t>(bpp) : (map_entry_bits + 7) / 8;
  const int64_t map_bytes = static_cast<int64_t>(map_length) * map_entry_bytes;
  // The header's size is taken only as far as the data can give it: plain pixels must all be
  // there, and run-length data must be long enough to cover the image even if every packet
  // were a run of 128. A file that cannot is refused before its pixels are allocated, so that a
  // few bytes never claim a buffer of hundreds of megabytes.
  const int64_t position = stream->ops.tell(stream->stream);
  if (position < 0) return -1;
  const bool packed_data = type == 9 || type == 10;
  // Plain pixels are read wherever they lie; run-length data ends at a usable footer.
  const int64_t pixel_data = (packed_data ? data_end : file_size) - position - map_bytes;
  const int64_t needed = packed_data ? static_cast<int64_t>((count + 127) / 128) * static_cast<int64_t>(1 + item)
                                     : static_cast<int64_t>(count * item);
  if (pixel_data < needed) return -1;
  uint8_t* decoded = static_cast<uint8_t*>(AllocImageMemory(count * bpp));
  if (decoded == nullptr) return -1;
  uint8_t map[256 * 4] = {};
  bool ok = true;
  if (mapped) {
    ok = ReadStreamExact(stream, map + static_cast<size_t>(map_first) * bpp, static_cast<size_t>(map_length) * bpp);
  } else if (stream->ops.seek(stream->stream, map_bytes, kSeekFromCurrent) != 0) {
    ok = false;
  }
  // Colour-map indices are read into the last `count` bytes of the pixel buffer and expanded
  // from the front: pixel i ends no later than index i + 1 begins, so no index is overwritten
  // before it is read.
  uint8_t* items = mapped ? decoded + count * (bpp - 1) : decoded;
  if (ok && !packed_data) {
    ok = ReadStreamExact(stream, items, count * item);
  } else if (ok) {
    const int64_t rest = data_end - stream->ops.tell(stream->stream);
    uint8_t* packed = rest > 0 ? static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(rest))) : nullptr;
    ok = packed != nullptr && ReadStreamExact(stream, packed, static_cast<size_t>(rest));
    if (ok) {
      // Pixels the data does not reach stay 0.
      std::memset(items, 0, count * item);
      d::DecodePackets(packed, static_cast<size_t>(rest), items, count, item);
    }
    FreeImageMemory(packed);
  }
  if (!ok) {
    FreeImageMemory(decoded);
    return -1;
  }
  if (mapped) {
    for (size_t i = 0; i < count; ++i) {
      const size_t index = items[i];
      std::memcpy(decoded + i * bpp, map + index * bpp, bpp);
    }
  }
  // The rows and columns are put in order in place: bottom-up files swap their rows, files
  // stored right to left reverse each row.
  const bool right_to_left = (descriptor & 0x10) != 0;
  const bool top_down = (descriptor & 0x20) != 0;
  const size_t pitch = static_cast<size_t>(image->pitch);
  uint8_t swap[4];
  if (!top_down) {
    std::vector<uint8_t> row(pitch);
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* upper = decoded + static_cast<size_t>(y) * pitch;
      uint8_t* lower = decoded + static_cast<size_t>(height - 1 - y) * pitch;
      std::memcpy(row.data(), upper, pitch);
      std::memcpy(upper, lower, pitch);
      std::memcpy(lower, row.data(), pitch);
    }
  }
  if (right_to_left) {
    for (int y = 0; y < height; ++y) {
      uint8_t* line = decoded + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < width / 2; ++x) {
        uint8_t* left = line + static_cast<size_t>(x) * bpp;
        uint8_t* right = line + static_cast<size_t>(width - 1 - x) * bpp;
        std::memcpy(swap, left, bpp);
        std::memcpy(left, right, bpp);
        std::memcpy(right, swap, bpp);
      }
    }
  }
  image->pixels = decoded;
  return 0;
}

}  // namespace ZiDiv
