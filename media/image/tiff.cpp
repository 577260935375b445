// TIFF through libtiff's client interface over the stream functions, read strip by strip as
// RGBA; the library's messages written to the log.
#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace tiff_detail {

struct Client {
  StreamData* stream;
  int64_t start;
  int64_t length;  // measured at the start
};

int64_t Position(const Client* client) {
  return client->stream->ops.tell(client->stream->stream) - client->start;
}

tmsize_t TiffStreamRead(thandle_t handle, void* data, tmsize_t size) {
  auto* client = static_cast<Client*>(handle);
  int64_t left = client->length - Position(client);
  if (left <= 0 || size <= 0) return 0;
  const int64_t want = size < left ? size : left;
  return static_cast<tmsize_t>(
      client->stream->ops.read(data, 1, static_cast<size_t>(want), client->stream->stream));
}

tmsize_t TiffStreamWrite(thandle_t, void*, tmsize_t size) { return size; }

toff_t TiffStreamSeek(thandle_t handle, toff_t offset, int origin) {
  auto* client = static_cast<Client*>(handle);
  int64_t target;
  if (origin == SEEK_CUR) {
    target = Position(client) + static_cast<int64_t>(offset);
  } else if (origin == SEEK_END) {
    target = client->length + static_cast<int64_t>(offset);
  } else {
    target = static_cast<int64_t>(offset);
  }
  if (target < 0) return static_cast<toff_t>(-1);
  client->stream->ops.seek(client->stream->stream, client->start + target, kSeekFromStart);
  return static_cast<toff_t>(Position(client));
}

int TiffStreamClose(thandle_t) { return 0; }
toff_t TiffStreamSize(thandle_t handle) { return static_cast<toff_t>(static_cast<Client*>(handle)->length); }
int TiffStreamMap(thandle_t, void**, toff_t*) { return 0; }
void TiffStreamUnmap(thandle_t, void*, toff_t) {}

// The library's errors and warnings, as "module: message" lines of the log.
void TiffMessage(const char* module, const char* format, va_list arguments) {
  char message[1024];
  std::vsnprintf(message, sizeof message, format, arguments);
  char text[1100];
  std::snprintf(text, sizeof text, "%s%s%s", module != nullptr ? module : "", module != nullptr ? ": " : "", message);
  LogImageLibraryMessage(text);
}

// The library's message handlers are its process-wide ones: set to the log's once.
void RouteTiffMessagesToTheLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(TiffMessage);
    TIFFSetWarningHandler(TiffMessage);
  });
}

// One row of libtiff's RGBA values (red in the low byte) as blue, green, red, alpha bytes.
void StoreRgbaRow(const uint32_t* in, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x, out += 4) {
    const uint32_t v = in[x];
    out[0] = static_cast<uint8_t>(TIFFGetB(v));
    out[1] = static_cast<uint8_t>(TIFFGetG(v));
    out[2] = static_cast<uint8_t>(TIFFGetR(v));
    out[3] = static_cast<uint8_t>(TIFFGetA(v));
  }
}

// Reads every strip into the image; false when a strip cannot be read.
bool ReadStrips(TIFF* tiff, uint32_t width, uint32_t height, uint32_t rows_per_strip, uint32_t* strip,
                uint8_t* pixels) {
  const size_t pitch = size_t{width} * 4;
  for (uint32_t row = 0; row < height; row += rows_per_strip) {
    if (TIFFReadRGBAStrip(tiff, row, strip) == 0) return false;
    const uint32_t lines = rows_per_strip < height - row ? rows_per_strip : height - row;
    // The strip holds its rows bottom first.
    for (uint32_t i = 0; i < lines; ++i) {
      StoreRgbaRow(strip + size_t{i} * width, width, pixels + size_t{row + lines - 1 - i} * pitch);
    }
  }
  return true;
}

// Reads a tiled image whole, top row first, in one pass over its tiles: the setup that a read of
// one tile makes (the directory's fields, the conversion's tables) is made once, not once a
// tile, which for a picture of a quarter of a million tiles is most of the time. The RGBA
// values (red in the low byte) are turned into blue, green, red, alpha bytes in place.
bool ReadTiles(TIFF* tiff, uint32_t width, uint32_t height, uint8_t* pixels) {
  uint32_t* raster = reinterpret_cast<uint32_t*>(pixels);
  if (TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 1) == 0) return false;
  const size_t count = size_t{width} * height;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = raster[i];
    uint8_t* out = pixels + i * 4;
    out[0] = static_cast<uint8_t>(TIFFGetB(v));
    out[1] = static_cast<uint8_t>(TIFFGetG(v));
    out[2] = static_cast<uint8_t>(TIFFGetR(v));
    out[3] = static_cast<uint8_t>(TIFFGetA(v));
  }
  return true;
}

// Bytes libtiff decodes one strip or tile of `columns` x `rows` pixels into before it turns
// them into RGBA: every sample of every plane, at the file's bits per sample. Saturates
// instead of wrapping.
uint64_t DecodedBlockBytes(uint64_t columns, uint64_t rows, uint64_t bits_per_sample,
                           uint64_t samples, bool separate_planes) {
  uint64_t row_bits = 0, row_bytes = 0, block = 0;
  if (__builtin_mul_overflow(columns, separate_planes ? 1 : samples, &row_bits) ||
      __builtin_mul_overflow(row_bits, bits_per_sample, &row_bits))
    return UINT64_MAX;
  row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  if (__builtin_mul_overflow(row_bytes, rows, &block) ||
      __builtin_mul_overflow(block, separate_planes ? samples : 1, &block))
    return UINT64_MAX;
  return block;
}

}  // namespace tiff_detail

int ReadTiffImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = tiff_detail;
  StartImageLibraryMessages();
  d::Client client{stream, stream->ops.tell(stream->stream), GetStreamRemaining(stream)};
  if (client.start < 0 || client.length < 2) return -1;
  char order[2];
  if (!ReadStreamExact(stream, order, 2) ||
      !((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M')) ||
      stream->ops.seek(stream->stream, -2, kSeekFromCurrent) != 0) {
    return -1;
  }
  d::RouteTiffMessagesToTheLog();
  TIFF* tiff = TIFFClientOpen("Read", "r", &client, d::TiffStreamRead, d::TiffStreamWrite,
                              d::TiffStreamSeek, d::TiffStreamClose, d::TiffStreamSize,
                              d::TiffStreamMap, d::TiffStreamUnmap);
  if (tiff == nullptr) return -1;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rows_per_strip = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  // A missing or oversized rows-per-strip covers the whole image.
  if (TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) == 0 || rows_per_strip == 0 ||
      rows_per_strip > height) {
    rows_per_strip = height;
  }
  if (width == 0 || height == 0 || uint64_t{width} * height * 4 > static_cast<uint64_t>(kMaxImageReadBytes)) {
    TIFFClose(tiff);
    return -1;
  }
  // Tiled files are read tile by tile: each tile arrives as a whole tile of rows, bottom row
  // first, with its part inside the image in the top-left corner of the picture.
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  if (tiled && (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) == 0 ||
                TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_length) == 0 || tile_width == 0 ||
                tile_length == 0 ||
                uint64_t{tile_width} * tile_length * 4 > static_cast<uint64_t>(kMaxImageReadBytes))) {
    TIFFClose(tiff);
    return -1;
  }
  // libtiff allocates what the sample layout asks for when a strip or tile is read: a file
  // claiming thousands of samples per pixel must not reach it with a small picture size.
  uint16_t bits_per_sample = 1, samples_per_pixel = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples_per_pixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const uint64_t block_bytes = d::DecodedBlockBytes(
      tiled ? tile_width : width, tiled ? tile_length : rows_per_strip, bits_per_sample,
      samples_per_pixel, planar == PLANARCONFIG_SEPARATE);
  if (block_bytes > static_cast<uint64_t>(kMaxImageReadBytes)) {
    TIFFClose(tiff);
    return -1;
  }
  uint32_t* strip = nullptr;
  uint8_t* pixels = nullptr;
  const size_t pitch = size_t{width} * 4;
  if (header_only == 0) {
    // A tiled image is read whole into the pixels; a striped one strip by strip.
    if (!tiled) strip = static_cast<uint32_t*>(AllocImageMemory(size_t{rows_per_strip} * pitch));
    pixels = static_cast<uint8_t*>(AllocImageMemory(size_t{height} * pitch));
    if ((!tiled && strip == nullptr) || pixels == nullptr) {
      FreeImageMemory(strip);
      FreeImageMemory(pixels);
      TIFFClose(tiff);
      return -1;
    }
  }
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(pitch);
  InitColorFormatARGB8(&image->color_format);
  const bool read = header_only != 0 ||
                    (tiled ? d::ReadTiles(tiff, width, height, pixels)
                           : d::ReadStrips(tiff, width, height, rows_per_strip, strip, pixels));
  TIFFClose(tiff);
  FreeImageMemory(strip);
  if (!read) {
    FreeImageMemory(pixels);
    return -1;
  }
  image->pixels = pixels;
  return 0;
}

}  // namespace ZiDiv
