/*
 * Turns an image file or a block of memory into a base image, and on request into DIB rows or a
 * pair of colour and alpha images. The whole file is first read into one buffer and wrapped as a
 * memory stream, so the format readers see the same kind of input for both sources. The readers
 * are then tried in table order until one accepts the data. After that the steps run in a fixed
 * order: mirror, decompress, premultiply or colour key, DIB. Process-wide colour-key defaults are
 * copied into each parameter block when it is initialised. The rest are helpers for readers and
 * writers: stream checks, file names, RGB rows and a per-thread limit on library messages.
 */
#include "media/image/image_load.h"

#include <cstdio>
#include <cstring>

#include "media/core/char_code.h"
#include "media/core/log.h"
#include "media/image/base_image_ops.h"
#include "media/image/color_pack.h"
#include "media/image/compressed_image.h"
#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace image_load_detail {

using ReaderFunction = int (*)(StreamData*, BASEIMAGE*, int);

// The order decides which reader wins on data that more than one could take.
constexpr ReaderFunction kReaders[] = {
    ReadBmpImage, ReadJpegImage, ReadPngImageDirect, ReadPngImageLibrary, ReadTgaImage,
    ReadDdsImage, ReadTiffImage, ReadBgraRawImage,   ReadDbimRawImage,
};

struct Defaults {
  int color_key_mode = 0;
  uint32_t key_color = 0;
};

// The function-local static is built on first use, so the setters work even when called during
// static initialisation.
Defaults& GetDefaults() {
  static Defaults defaults;
  return defaults;
}

// Matching the bit depth alone is not enough: a 32-bit format with an alpha mask of 0 fails here
// and gets converted. Code that passes this test may treat each pixel as one 0xAARRGGBB word.
bool IsExactArgb8(const ColorFormat& f) {
  return f.format_code == kColorFormatPlain && f.bytes_per_pixel == 4 && f.color_bits == 32 &&
         f.channel_count == 0 && f.float_flag == 0 && f.unused_mask == 0 &&
         f.alpha_mask == 0xFF000000u && f.red_mask == 0xFF0000u && f.green_mask == 0xFF00u &&
         f.blue_mask == 0xFFu;
}

// Replaces the image by a 32-bit ARGB copy unless it is one already. 0 or -1.
int MakeArgb8(BASEIMAGE* image) {
  // An image that already matches keeps its pixel buffer, so pointers into it stay valid. In the
  // other case the buffer is replaced and old pointers dangle.
  if (IsExactArgb8(image->color_format)) return 0;
  BASEIMAGE copy{};
  if (CreateBaseImageARGB8(image->width, image->height, &copy) != 0) return -1;
  if (BltBaseImageAt(0, 0, image, &copy) != 0) {
    ReleaseBaseImage(&copy);
    return -1;
  }
  // The old image is released only once the copy has succeeded, so on -1 the caller still owns an
  // intact image. The assignment hands the copy's pixels over, which is why the copy is not
  // released here.
  ReleaseBaseImage(image);
  *image = copy;
  return 0;
}

// Reads the whole file through the table into an image-memory buffer.
void* ReadWholeFile(const StreamFunctionTable& table, const char16_t* file_name, size_t* size) {
  StreamHandle stream = table.open(file_name, 0, 1, 0);
  if (stream == nullptr) return nullptr;
  void* buffer = nullptr;
  // The length is found by seeking to the end and asking for the position, then the stream is
  // rewound for the read. If any step fails the buffer stays null, and the stream is closed on
  // every path past the open.
  if (table.seek(stream, 0, kSeekFromEnd) == 0) {
    const int64_t length = table.tell(stream);
    // The largest length accepted is 0xFFFFFFFE bytes, because the memory stream opened over the
    // buffer takes a 32-bit size.
    if (length >= 0 && length < int64_t{0xFFFFFFFF} && table.seek(stream, 0, kSeekFromStart) == 0) {
      buffer = AllocImageMemory(static_cast<size_t>(length));
      if (buffer != nullptr &&
          table.read(buffer, 1, static_cast<size_t>(length), stream) != static_cast<size_t>(length)) {
        FreeImageMemory(buffer);
        buffer = nullptr;
      }
      *size = static_cast<size_t>(length);
    }
  }
  table.close(stream);
  return buffer;
}

}  // namespace image_load_detail

// Affects only parameter blocks initialised afterwards; those already filled keep the mode they
// copied.
void SetImageLoadColorKeyMode(int mode) { image_load_detail::GetDefaults().color_key_mode = mode; }
void SetImageLoadTransparentColor(uint32_t color) {
  image_load_detail::GetDefaults().key_color = color;
}

int InitImageLoadParams(ImageLoadParams* params, int header_only) {
  const image_load_detail::Defaults& defaults = image_load_detail::GetDefaults();
  params->header_only = header_only;
  params->stream_functions = GetStreamFunctionTable();
  params->file_ops = GetFileStreamDataOps();
  params->memory_ops = GetMemoryStreamDataOps();
  params->premultiply = 0;
  params->decompress = 0;
  params->color_key_mode = defaults.color_key_mode;
  params->key_color = defaults.key_color;
  return 0;
}

// The image is cleared without being released, so it must not own pixels on entry. Returns 0 with
// the first reader that succeeds, or -1 with the image zeroed.
int ReadImageFromStream(const ImageLoadParams* params, StreamData* stream, BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  for (image_load_detail::ReaderFunction reader : image_load_detail::kReaders) {
    // A reader that refused the data may have moved the position and filled in some fields, so
    // each one starts from the first byte and a zeroed image.
    stream->ops.seek(stream->stream, 0, kSeekFromStart);
    std::memset(image, 0, sizeof(*image));
    if (reader(stream, image, params->header_only) == 0) return 0;
  }
  std::memset(image, 0, sizeof(*image));
  return -1;
}

int PremultiplyBaseImageAlpha(BASEIMAGE* image) {
  // Without alpha there is nothing to multiply by; this counts as success and leaves the format
  // unchanged, even if it is compressed or not 32-bit.
  if (image->color_format.alpha_width == 0) return 0;
  // The loop below steps four bytes per pixel with alpha in byte 3, so blocks are decoded first
  // and the result is then brought to ARGB. On -1 the image still belongs to the caller.
  if (DecodeCompressedBaseImage(image, 1) != 0) return -1;
  if (image_load_detail::MakeArgb8(image) != 0) return -1;
  const BaseImageTables& tables = GetBaseImageTables();
  for (int y = 0; y < image->height; ++y) {
    uint8_t* p = static_cast<uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch;
    for (int x = 0; x < image->width; ++x, p += 4) {
      const uint8_t alpha = p[3];
      p[0] = tables.multiply[p[0]][alpha];
      p[1] = tables.multiply[p[1]][alpha];
      p[2] = tables.multiply[p[2]][alpha];
    }
  }
  return 0;
}

int LoadBaseImageWithParams(const ImageLoadParams* params, const char16_t* file_name,
                            const void* memory_image, size_t memory_size, int from_memory,
                            int make_dib, int mirror, int separate_alpha, BASEIMAGE* out_image,
                            BitmapInfo** out_info, void** out_bits) {
  void* file_buffer = nullptr;
  const void* data = memory_image;
  size_t size = memory_size;
  if (from_memory == 0) {
    file_buffer = image_load_detail::ReadWholeFile(params->stream_functions, file_name, &size);
    if (file_buffer == nullptr) return -1;
    data = file_buffer;
  } else if (memory_image == nullptr) {
    return -1;
  }
  // Memory images can reach this limit where size_t is 64 bits. Without the check the cast below
  // would wrap, and 0x100000010 bytes would be opened as 16.
  if (size > 0xFFFFFFFFu) {
    FreeImageMemory(file_buffer);
    return -1;
  }
  MemoryStream* memory = OpenMemoryStream(data, static_cast<uint32_t>(size));
  if (memory == nullptr) {
    FreeImageMemory(file_buffer);
    return -1;
  }
  StreamData stream{params->memory_ops, memory};
  BASEIMAGE image{};
  const int read = ReadImageFromStream(params, &stream, &image);
  // The stream is closed before the buffer under it is freed. With memory input the file buffer is
  // null and the caller's block is left alone.
  CloseMemoryStream(memory);
  FreeImageMemory(file_buffer);
  if (read != 0) return -1;
  // A header-only load stops before any step that touches pixels, so the DIB outputs are not set
  // even when make_dib is given.
  if (params->header_only != 0) {
    *out_image = image;
    return 0;
  }
  if (mirror != 0) {
    // Flipping needs decoded pixels, so a compressed image that cannot be decoded fails the whole
    // load when mirroring is asked for.
    if (DecodeCompressedBaseImage(&image, 1) != 0 || FlipBaseImageHorizontal(&image) != 0) {
      ReleaseBaseImage(&image);
      return -1;
    }
  }
  // Blocks that cannot be decoded (BC7) stay as read: the decompress flag asks for nothing more.
  if (params->decompress != 0) DecodeCompressedBaseImage(&image, 1);
  if (params->premultiply != 0) {
    // Keying applies only to an image with no alpha of its own and no separate alpha image. With
    // separate_alpha set, such an image goes to the other branch, which leaves it as it is.
    if (image.color_format.alpha_width == 0 && params->color_key_mode == 1 &&
        separate_alpha == 0) {
      if (DecodeCompressedBaseImage(&image, 1) != 0 || image_load_detail::MakeArgb8(&image) != 0) {
        ReleaseBaseImage(&image);
        return -1;
      }
      // The comparison covers all 32 bits, so the key gets full alpha: key 0x00FF00 becomes
      // 0xFF00FF00. A matching pixel becomes 0, which is transparent and already premultiplied,
      // since its colour is 0 too.
      const uint32_t key = params->key_color | 0xFF000000u;
      for (int y = 0; y < image.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) +
                                                    static_cast<size_t>(y) * image.pitch);
        for (int x = 0; x < image.width; ++x) {
          if (row[x] == key) row[x] = 0;
        }
      }
    } else if (PremultiplyBaseImageAlpha(&image) != 0) {
      ReleaseBaseImage(&image);
      return -1;
    }
  }
  if (make_dib != 0) {
    auto* info = static_cast<BitmapInfo*>(AllocImageMemory(sizeof(BitmapInfo) + 4));
    // Conversion is reached only with an info block allocated and the pixels decoded. Results -1
    // and 1 are handled below; with any other the rows remain the image's own pixels.
    const int made = info == nullptr || DecodeCompressedBaseImage(&image, 1) != 0
                         ? -1
                         : ConvertBaseImageToDIB(&image, info, out_bits);
    if (made == -1) {
      FreeImageMemory(info);
      ReleaseBaseImage(&image);
      return -1;
    }
    // Here the DIB rows live in a buffer of their own, so the image's pixels are freed. The null
    // pointer tells the caller that out_bits must be freed separately.
    if (made == 1) {
      FreeImageMemory(image.pixels);
      image.pixels = nullptr;
    }
    *out_info = info;
  }
  *out_image = image;
  return 0;
}

DibSection* LoadImageToDIBInFormat(const char16_t* file_name, const void* memory_image, size_t memory_size,
                                   int from_memory, int mirror, ColorFormat* format) {
  BASEIMAGE image{};
  BitmapInfo* info = nullptr;
  void* bits = nullptr;
  // Mirroring is passed as 0 here and left to CreateDIBGraph below, so it is not applied twice.
  if (LoadBaseImageDefault(file_name, memory_image, memory_size, from_memory, 1, 0, 0, &image, &info, &bits) != 0) {
    return nullptr;
  }
  // The section is created before the rows and the info block are released, as both are its input.
  // A null result still goes through the same cleanup.
  DibSection* section = CreateDIBGraph(info, bits, mirror, format);
  // The rows are the image's own pixels, or a buffer of their own when the image let go of them.
  if (image.pixels != nullptr) {
    ReleaseBaseImage(&image);
  } else {
    FreeImageMemory(bits);
  }
  FreeImageMemory(info);
  return section;
}

DibSection* LoadImageToDIB(const char16_t* file_name, int mirror, ColorFormat* format) {
  return LoadImageToDIBInFormat(file_name, nullptr, 0, 0, mirror, format);
}

// The initialised parameters have premultiply and decompress off, so compressed blocks are decoded
// only when mirroring or a DIB needs it.
int LoadBaseImageDefault(const char16_t* file_name, const void* memory_image, size_t memory_size,
                         int from_memory, int make_dib, int mirror, int separate_alpha,
                         BASEIMAGE* out_image, BitmapInfo** out_info, void** out_bits) {
  ImageLoadParams params;
  InitImageLoadParams(&params, 0);
  return LoadBaseImageWithParams(&params, file_name, memory_image, memory_size, from_memory,
                                 make_dib, mirror, separate_alpha, out_image, out_info, out_bits);
}

// Returns -1 when the colour image fails, 0 when both images are loaded, and 1 when only the
// colour image is. A missing alpha image is therefore no error, and the caller must check for 1
// before using out_alpha_image.
int LoadImageAndAlphaImage(const ImageLoadParams* params, const char16_t* file_name,
                           const void* memory_image, size_t memory_size, int from_memory,
                           const void* alpha_memory_image, size_t alpha_memory_size,
                           int alpha_source, BASEIMAGE* out_image, BASEIMAGE* out_alpha_image,
                           int mirror, int separate_alpha) {
  if (LoadBaseImageWithParams(params, file_name, memory_image, memory_size, from_memory, 0, mirror,
                              separate_alpha, out_image, nullptr, nullptr) != 0) {
    return -1;
  }
  if (out_alpha_image == nullptr) return 1;
  int result = -1;
  if (alpha_source == 0 && file_name != nullptr) {
    // The alpha file is named after the colour file; a colour image from memory has no name.
    char16_t alpha_name[3072 / sizeof(char16_t)];
    MakeAlphaImageFileName(file_name, alpha_name, sizeof(alpha_name));
    result = LoadBaseImageWithParams(params, alpha_name, nullptr, 0, 0, 0, mirror, separate_alpha,
                                     out_alpha_image, nullptr, nullptr);
  } else if (alpha_source == 1) {
    result = LoadBaseImageWithParams(params, nullptr, alpha_memory_image, alpha_memory_size, 1, 0,
                                     mirror, separate_alpha, out_alpha_image, nullptr, nullptr);
  }
  return result == 0 ? 0 : 1;
}

// Puts "_a" before the extension: "img.png" gives "img_a.png", and "dir.x/img" gives "dir.x/img_a"
// because the separator discards the earlier dot. The size is in bytes, not characters.
void MakeAlphaImageFileName(const char16_t* file_name, char16_t* out, size_t size) {
  const size_t capacity = size / sizeof(char16_t);
  if (capacity == 0) return;
  // Only a "." in the last path element starts the extension.
  size_t length = 0;
  size_t dot = static_cast<size_t>(-1);
  for (; file_name[length] != 0; ++length) {
    const char16_t c = file_name[length];
    if (c == u'.') dot = length;
    if (c == u'\\' || c == u'/') dot = static_cast<size_t>(-1);
  }
  if (dot == static_cast<size_t>(-1)) dot = length;
  size_t written = 0;
  auto put = [&](char16_t c) {
    // One unit is kept for the terminator, so a long name is cut but always ended: with room for 6
    // units "img.png" gives "img_a".
    if (written + 1 < capacity) out[written++] = c;
  };
  for (size_t i = 0; i < dot; ++i) put(file_name[i]);
  put(u'_');
  put(u'a');
  for (size_t i = dot; i < length; ++i) put(file_name[i]);
  out[written] = 0;
}

// ---- Stream and file helpers of the readers and writers ----

bool ReadStreamExact(StreamData* stream, void* destination, size_t size) {
  if (size == 0) return true;
  return stream->ops.read(destination, 1, size, stream->stream) == size;
}

// Returns the bytes from the current position to the end and puts the position back: at 100 of 250
// it gives 150 and stays at 100. A failure gives -1, and the position may then have moved.
int64_t GetStreamRemaining(StreamData* stream) {
  const int64_t position = stream->ops.tell(stream->stream);
  if (position < 0 || stream->ops.seek(stream->stream, 0, kSeekFromEnd) != 0) return -1;
  const int64_t end = stream->ops.tell(stream->stream);
  if (stream->ops.seek(stream->stream, position, kSeekFromStart) != 0 || end < position) return -1;
  return end - position;
}

bool NarrowToWideFileName(const char* name, char16_t* buffer, int units) {
  if (name == nullptr) return false;
  // A name that does not fit is refused whole: cut short it would name another file.
  const int size = units * static_cast<int>(sizeof(char16_t));
  // The first call has no buffer and only measures. Both sizes are in bytes, so 512 units allow
  // 1,024.
  const int needed = ConvertCodeFormatString(name, -1, GetCharCodeFormat(), nullptr, 0, GetWideCharCodeFormat());
  if (needed <= 0 || needed > size) return false;
  const int bytes = ConvertCodeFormatString(name, -1, GetCharCodeFormat(), buffer, size, GetWideCharCodeFormat());
  return bytes > 0;
}

// Builds one separately allocated row per line, in red, green, blue order, with alpha added when
// bytes_per_pixel is 4. It must be at least 3, since three bytes are always written. The caller
// frees the rows with FreeRgbRows and the same height.
uint8_t** BuildRgbRows(BASEIMAGE* image, int bytes_per_pixel) {
  const size_t height = static_cast<size_t>(image->height);
  auto** rows = static_cast<uint8_t**>(AllocImageMemory(sizeof(uint8_t*) * height));
  if (rows == nullptr) return nullptr;
  // If a later row cannot be allocated, FreeRgbRows walks the full height, so rows not yet built
  // must be null rather than garbage.
  std::memset(rows, 0, sizeof(uint8_t*) * height);
  for (int y = 0; y < image->height; ++y) {
    rows[y] = static_cast<uint8_t*>(AllocImageMemory(static_cast<size_t>(image->width) * bytes_per_pixel));
    if (rows[y] == nullptr) {
      FreeRgbRows(rows, image->height);
      return nullptr;
    }
    for (int x = 0; x < image->width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      GetBaseImagePixel(image, x, y, &r, &g, &b, &a);
      // Float pixels read as value x 255 unclamped: values past 0 to 1 are stored as 0 or 255,
      // not wrapped around into other colours.
      auto byte = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      uint8_t* p = rows[y] + x * bytes_per_pixel;
      p[0] = byte(r);
      p[1] = byte(g);
      p[2] = byte(b);
      if (bytes_per_pixel == 4) p[3] = byte(a);
    }
  }
  return rows;
}

void FreeRgbRows(uint8_t** rows, int height) {
  if (rows == nullptr) return;
  for (int y = 0; y < height; ++y) FreeImageMemory(rows[y]);
  FreeImageMemory(rows);
}

namespace image_load_detail {
// The lines the current image's read or write may still log; each thread reads its own images.
thread_local int library_messages_left = kMaxLibraryMessagesPerImage;
}  // namespace image_load_detail

// Call this before each image; otherwise the count left by the previous image on this thread
// carries over.
void StartImageLibraryMessages() { image_load_detail::library_messages_left = kMaxLibraryMessagesPerImage; }

void LogImageLibraryMessage(const char* text) {
  int& left = image_load_detail::library_messages_left;
  if (left < 0) return;
  // With a limit of 2, two messages are logged, the third is replaced by the notice, and the
  // counter then rests at -1, which silences the rest.
  if (left-- == 0) {
    LogAddCharText("Further messages of the decoding library about this image are left out\n");
    return;
  }
  char line[1100];
  std::snprintf(line, sizeof line, "%s\n", text != nullptr ? text : "");
  LogAddCharText(line);
}

// The wide name wins when both are given. A narrow name that is null, cannot be converted or does
// not fit gives a null handle, and no file is opened.
WriteFileHandle OpenImageWriteFile(const char16_t* file_name, const char* narrow_file_name) {
  if (file_name != nullptr) return OpenWriteOnlyFile(file_name);
  char16_t wide[512];
  if (!NarrowToWideFileName(narrow_file_name, wide, 512)) return nullptr;
  return OpenWriteOnlyFile(wide);
}

}  // namespace ZiDiv
