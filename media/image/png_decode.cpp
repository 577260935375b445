// The image library's own PNG decoder: whole, non-interlaced files in memory, inflated in one
// pass with zlib. Everything it does not take goes on to libpng.
#include <zlib.h>

#include <cstring>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace png_decode_detail {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kInflateBlockBytes = 256 * 1024;

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

constexpr uint32_t Type(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
         uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

struct Chunks {
  const uint8_t* ihdr = nullptr;
  const uint8_t* plte = nullptr;
  uint32_t plte_length = 0;
  const uint8_t* trns = nullptr;
  uint32_t trns_length = 0;
  bool idat = false;
};

// Walks the chunks after the signature up to IEND. False for a chunk that runs past the data,
// a second IHDR or PLTE, or a short IHDR.
bool WalkChunks(const uint8_t* data, size_t size, Chunks* chunks) {
  size_t at = 8;
  while (size - at >= 12) {
    const uint32_t length = Be32(data + at);
    const uint32_t type = Be32(data + at + 4);
    if (length > size - at - 12) return false;
    const uint8_t* body = data + at + 8;
    if (type == Type("IEND")) return true;
    if (type == Type("IHDR")) {
      if (chunks->ihdr != nullptr || length < 13) return false;
      chunks->ihdr = body;
    } else if (type == Type("PLTE")) {
      if (chunks->plte != nullptr) return false;
      chunks->plte = body;
      chunks->plte_length = length;
    } else if (type == Type("tRNS")) {
      chunks->trns = body;
      chunks->trns_length = length;
    } else if (type == Type("IDAT")) {
      chunks->idat = true;
    }
    at += size_t{length} + 12;
  }
  return at == size;
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Reverses one row's filter in place; `prior` is the reconstructed row above, or null for the
// first row. False for an unknown filter type.
bool Unfilter(int type, uint8_t* row, const uint8_t* prior, size_t length, size_t left) {
  switch (type) {
    case 0:
      return true;
    case 1:
      for (size_t i = left; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - left]);
      return true;
    case 2:
      if (prior != nullptr) {
        for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      }
      return true;
    case 3:
      if (prior == nullptr) {
        for (size_t i = left; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + (row[i - left] >> 1));
        return true;
      }
      for (size_t i = 0; i < left && i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
      for (size_t i = left; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - left] + prior[i]) >> 1));
      }
      return true;
    case 4:
      if (prior == nullptr) {
        // With a zero row above, Paeth picks the left neighbour.
        for (size_t i = left; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - left]);
        return true;
      }
      for (size_t i = 0; i < left && i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
      for (size_t i = left; i < length; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + Paeth(row[i - left], prior[i], prior[i - left]));
      }
      return true;
    default:
      return false;
  }
}

struct Setup {
  int width;
  int height;
  int depth;
  int color_type;
  int channels;
  const uint8_t* key;  // tRNS of grey and RGB images, else null
};

// One reconstructed row into the output row.
void ConvertRow(const Setup& s, const uint8_t* in, uint8_t* out) {
  const int w = s.width;
  const int step = s.depth == 16 ? 2 : 1;  // 16-bit samples keep their high byte
  if (s.depth < 8) {
    const int per_byte = 8 / s.depth;
    const int mask = (1 << s.depth) - 1;
    const int scale = s.depth == 1 ? 255 : s.depth == 2 ? 85 : 17;
    for (int x = 0; x < w; ++x) {
      const int raw = in[x / per_byte] >> (8 - s.depth * (x % per_byte + 1)) & mask;
      if (s.color_type == 3) {
        out[x] = static_cast<uint8_t>(raw);
      } else if (s.key == nullptr) {
        out[x] = static_cast<uint8_t>(raw * scale);
      } else {
        uint8_t* p = out + x * 4;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(raw * scale);
        p[3] = raw == s.key[1] ? 0 : 255;
      }
    }
    return;
  }
  switch (s.color_type) {
    case 0:
      if (s.key == nullptr) {
        for (int x = 0; x < w; ++x) out[x] = in[x * step];
      } else {
        const uint8_t key = s.depth == 16 ? s.key[0] : s.key[1];
        for (int x = 0; x < w; ++x, out += 4) {
          const uint8_t g = in[x * step];
          out[0] = out[1] = out[2] = g;
          out[3] = g == key ? 0 : 255;
        }
      }
      return;
    case 2:
      if (s.key == nullptr) {
        for (int x = 0; x < w; ++x, in += 3 * step, out += 3) {
          out[0] = in[2 * step];
          out[1] = in[step];
          out[2] = in[0];
        }
      } else {
        const int k = s.depth == 16 ? 0 : 1;
        for (int x = 0; x < w; ++x, in += 3 * step, out += 4) {
          out[0] = in[2 * step];
          out[1] = in[step];
          out[2] = in[0];
          out[3] = in[0] == s.key[k] && in[step] == s.key[k + 2] && in[2 * step] == s.key[k + 4] ? 0 : 255;
        }
      }
      return;
    case 3:
      std::memcpy(out, in, static_cast<size_t>(w));
      return;
    case 4:
      for (int x = 0; x < w; ++x, in += 2 * step, out += 4) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[step];
      }
      return;
    default:
      if (step == 1) {
        // Red and blue change places; the loop works on whole pixels so that it vectorises.
        for (int x = 0; x < w; ++x) {
          uint32_t v;
          std::memcpy(&v, in + x * 4, 4);
          v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
          std::memcpy(out + x * 4, &v, 4);
        }
        return;
      }
      for (int x = 0; x < w; ++x, in += 8, out += 4) {
        out[0] = in[4];
        out[1] = in[2];
        out[2] = in[0];
        out[3] = in[6];
      }
      return;
  }
}

// Feeds the IDAT chunks, in file order, to a zlib stream one row at a time.
class RowInflater {
 public:
  RowInflater(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~RowInflater() {
    if (started_) inflateEnd(&z_);
  }
  RowInflater(const RowInflater&) = delete;
  RowInflater& operator=(const RowInflater&) = delete;

  bool Start() {
    started_ = inflateInit(&z_) == Z_OK;
    return started_;
  }

  // Fills `out` completely; false when the stream ends early or is damaged.
  bool Fill(uint8_t* out, size_t size) {
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out > 0) {
      if (ended_) return false;
      if (z_.avail_in == 0 && !NextChunk()) return false;
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z_.avail_in == 0)) {
        return false;
      }
    }
    return true;
  }

  // True when the stream ends right here, with no further output.
  bool EndsHere() {
    uint8_t extra;
    while (!ended_) {
      z_.next_out = &extra;
      z_.avail_out = 1;
      if (z_.avail_in == 0 && !NextChunk()) return false;
      const int status = inflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) return false;
      if (status == Z_STREAM_END) {
        ended_ = true;
      } else if (status != Z_OK && !(status == Z_BUF_ERROR && z_.avail_in == 0)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Moves the input to the next IDAT; false at IEND or the end of the data. The chunk walk
  // has already checked that every chunk lies within the data.
  bool NextChunk() {
    while (size_ - at_ >= 12) {
      const uint32_t length = Be32(data_ + at_);
      const uint32_t type = Be32(data_ + at_ + 4);
      const uint8_t* body = data_ + at_ + 8;
      if (type == Type("IEND")) return false;
      at_ += size_t{length} + 12;
      if (type == Type("IDAT") && length > 0) {
        z_.next_in = const_cast<Bytef*>(body);
        z_.avail_in = length;
        return true;
      }
    }
    return false;
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 8;
  z_stream z_{};
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace png_decode_detail

int ReadPngImageDirect(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = png_decode_detail;
  if (stream->ops.read != GetMemoryStreamDataOps().read) return -1;
  const MemoryStream* memory = static_cast<const MemoryStream*>(stream->stream);
  const uint8_t* data = static_cast<const uint8_t*>(memory->data);
  const size_t size = memory->size;
  if (size < 8 || std::memcmp(data, d::kSignature, 8) != 0) return -1;
  d::Chunks chunks;
  if (!d::WalkChunks(data, size, &chunks) || chunks.ihdr == nullptr || !chunks.idat) return -1;
  const uint8_t* ihdr = chunks.ihdr;
  if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return -1;
  const uint32_t width = d::Be32(ihdr);
  const uint32_t height = d::Be32(ihdr + 4);
  const int depth = ihdr[8];
  const int color_type = ihdr[9];
  if (!ImageSizeFits(width, height, 1)) return -1;
  d::Setup setup{static_cast<int>(width), static_cast<int>(height), depth, color_type, 0, nullptr};
  ColorFormat& format = image->color_format;
  const bool trns = chunks.trns != nullptr;
  switch (color_type) {
    case 0:
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
      setup.channels = 1;
      if (trns && chunks.trns_length < 2) return -1;
      if (trns) setup.key = chunks.trns;
      trns ? InitColorFormatARGB8(&format) : InitColorFormatGray8(&format);
      break;
    case 2:
      if (depth != 8 && depth != 16) return -1;
      setup.channels = 3;
      if (trns && chunks.trns_length < 6) return -1;
      if (trns) setup.key = chunks.trns;
      trns ? InitColorFormatARGB8(&format) : InitColorFormatRGB24(&format);
      break;
    case 3: {
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
      setup.channels = 1;
      const uint32_t entries = 1u << depth;
      // A palette with fewer entries than the depth can index is left to libpng.
      if (chunks.plte == nullptr || chunks.plte_length < entries * 3) return -1;
      InitColorFormatPal8Blank(&format);
      for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* rgb = chunks.plte + i * 3;
        format.palette[i] = PaletteEntry{rgb[2], rgb[1], rgb[0], 0};
      }
      format.highest_palette_index = static_cast<int32_t>(entries - 1);
      if (trns) {
        for (uint32_t i = 0; i < 256; ++i) {
          format.palette[i].alpha = i < chunks.trns_length ? chunks.trns[i] : 255;
        }
        // The entries' fourth byte is their alpha now, no longer unused: the layout of
        // InitColorFormatPal8 with alpha.
        format.alpha_width = 8;
        format.alpha_shift = 24;
        format.alpha_mask = 0xFF000000u;
        format.unused_mask = 0;
        format.unused_shift = 0;
        format.unused_width = 0;
      }
      break;
    }
    case 4:
    case 6:
      if (depth != 8 && depth != 16) return -1;
      setup.channels = color_type == 4 ? 2 : 4;
      InitColorFormatARGB8(&format);
      break;
    default:
      return -1;
  }
  const int64_t pitch = int64_t{format.bytes_per_pixel} * width;
  const int64_t row_bytes = (int64_t{width} * depth * setup.channels + 7) / 8;
  const int64_t inflate_size = int64_t{height} * (1 + row_bytes);
  if (pitch * height > kMaxImageReadBytes || inflate_size > kMaxImageReadBytes) return -1;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(pitch);
  if (header_only != 0) return 0;

  // The filtered rows are inflated a block at a time, large enough that zlib's copying of its
  // window stays small next to the output; the block's first slot keeps the row above.
  const size_t stride = static_cast<size_t>(row_bytes) + 1;
  const size_t block_rows = stride < d::kInflateBlockBytes ? d::kInflateBlockBytes / stride : 1;
  uint8_t* pixels = static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(pitch * height)));
  uint8_t* rows = static_cast<uint8_t*>(AllocImageMemory(stride * (block_rows + 1)));
  const size_t left = static_cast<size_t>(depth * setup.channels >= 8 ? depth * setup.channels / 8 : 1);
  bool ok = pixels != nullptr && rows != nullptr;
  {
    d::RowInflater inflater(data, size);
    ok = ok && inflater.Start();
    for (uint32_t y0 = 0; ok && y0 < height; y0 += static_cast<uint32_t>(block_rows)) {
      const size_t count = height - y0 < block_rows ? height - y0 : block_rows;
      ok = inflater.Fill(rows + stride, count * stride);
      for (size_t i = 0; ok && i < count; ++i) {
        uint8_t* row = rows + (i + 1) * stride;
        const uint8_t* prior = y0 + i == 0 ? nullptr : row - stride + 1;
        uint8_t* out = pixels + (y0 + i) * static_cast<size_t>(pitch);
        if (d::Unfilter(row[0], row + 1, prior, static_cast<size_t>(row_bytes), left)) {
          d::ConvertRow(setup, row + 1, out);
        } else {
          // A row of an unknown filter type is skipped and its pixels left 0. The next row sees
          // it as the image holds it: 0 for whole-byte samples, which are rebuilt from the
          // output; packed samples are rebuilt in the row buffer, where it stays as stored.
          std::memset(out, 0, static_cast<size_t>(pitch));
          if (depth >= 8) std::memset(row + 1, 0, static_cast<size_t>(row_bytes));
        }
      }
      if (ok) std::memcpy(rows, rows + count * stride, stride);
    }
    ok = ok && inflater.EndsHere();
  }
  FreeImageMemory(rows);
  if (!ok) {
    FreeImageMemory(pixels);
    image->pixels = nullptr;
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

}  // namespace ZiDiv
