// PNG through libpng: the reader for what the own decoder refuses (interlaced images, streams
// that are not whole files in memory) and the PNG writer.
//
// libpng reports fatal errors by a long jump back into the function that set the recovery
// point, so no object with a destructor lives in these functions; everything they hold is a
// plain pointer, released on both paths.
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace png_lib_detail {

struct ReadContext {
  StreamData* stream;
  int64_t length;  // from the position at set-up to the end
  int64_t start;
};

void SetupPngStreamRead(png_structp png, ReadContext* context, StreamData* stream) {
  context->stream = stream;
  context->start = stream->ops.tell(stream->stream);
  context->length = GetStreamRemaining(stream);
  png_set_read_fn(png, context, nullptr);
}

void PngStreamRead(png_structp png, png_bytep data, png_size_t size) {
  auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
  const int64_t position = context->stream->ops.tell(context->stream->stream) - context->start;
  if (context->length < 0 || static_cast<int64_t>(size) > context->length - position ||
      !ReadStreamExact(context->stream, data, size)) {
    png_error(png, "Read Error");
  }
}

// The library's errors and warnings go to the log; an error then returns to the recovery point.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  char text[1024];
  std::snprintf(text, sizeof text, "libpng error: %s", message != nullptr ? message : "");
  LogImageLibraryMessage(text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp message) {
  char text[1024];
  std::snprintf(text, sizeof text, "libpng warning: %s", message != nullptr ? message : "");
  LogImageLibraryMessage(text);
}

void PngFileWrite(png_structp png, png_bytep data, png_size_t size) {
  auto file = static_cast<WriteFileHandle>(png_get_io_ptr(png));
  if (WriteToWriteOnlyFile(file, data, size, nullptr) != 0) png_error(png, "Write Error");
}

// Copies rows of grey (with alpha) or colour into 32-bit ARGB, alpha from the key when given.
void ToArgb(const uint8_t* in, size_t in_pitch, uint8_t* out, int width, int height,
            int channels, const int* key) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = in + static_cast<size_t>(y) * in_pitch;
    uint8_t* d = out + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, s += channels, d += 4) {
      if (channels <= 2) {
        d[0] = d[1] = d[2] = s[0];
        d[3] = channels == 2 ? s[1] : (s[0] == key[0] ? 0 : 255);
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = s[0] == key[0] && s[1] == key[1] && s[2] == key[2] ? 0 : 255;
      }
    }
  }
}

}  // namespace png_lib_detail

int ReadPngImageLibrary(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = png_lib_detail;
  StartImageLibraryMessages();
  uint8_t signature[8];
  if (!ReadStreamExact(stream, signature, 8) || png_sig_cmp(signature, 0, 8) != 0 ||
      stream->ops.seek(stream->stream, 0, kSeekFromStart) != 0) {
    return -1;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, d::PngError, d::PngWarning);
  if (png == nullptr) return -1;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return -1;
  }
  d::ReadContext context{};
  uint8_t* volatile pixels = nullptr;
  png_bytep* volatile row_pointers = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    FreeImageMemory(row_pointers);
    FreeImageMemory(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    return -1;
  }
  d::SetupPngStreamRead(png, &context, stream);
  png_set_read_fn(png, &context, d::PngStreamRead);
  png_set_sig_bytes(png, 0);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int color_type = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &color_type, &interlace, nullptr, nullptr);
  if (width > 0x7FFFFFF || height > 0x7FFFFFF ||
      uint64_t{width} * height * 4 > static_cast<uint64_t>(kMaxImageReadBytes)) {
    png_error(png, "Image too large");
  }
  png_set_strip_16(png);
  // Grey samples of 1, 2 and 4 bits become 8-bit levels, as the own decoder gives them.
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  png_set_packing(png);
  png_set_packswap(png);
  png_set_bgr(png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  const int channels = png_get_channels(png, info);

  // The colour format and, for grey and colour keys, the key in delivered sample values.
  ColorFormat format{};
  bool to_argb = false;
  int key[3] = {-1, -1, -1};
  png_bytep trans_alpha = nullptr;
  int trans_count = 0;
  png_color_16p trans_color = nullptr;
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                        png_get_tRNS(png, info, &trans_alpha, &trans_count, &trans_color) != 0;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    InitColorFormatPal8Blank(&format);
    for (int i = 0; i < count && i < 256; ++i) {
      format.palette[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
      if (has_trns) format.palette[i].alpha = i < trans_count ? trans_alpha[i] : 255;
    }
    if (has_trns) {
      // The entries' fourth byte is their alpha, no longer unused.
      format.alpha_width = 8;
      format.alpha_shift = 24;
      format.alpha_mask = 0xFF000000u;
      format.unused_mask = 0;
      format.unused_shift = 0;
      format.unused_width = 0;
    }
  } else if (color_type == PNG_COLOR_TYPE_GRAY && !has_trns) {
    InitColorFormatGray8(&format);
  } else if (color_type == PNG_COLOR_TYPE_RGB && !has_trns) {
    InitColorFormatRGB24(&format);
  } else {
    InitColorFormatARGB8(&format);
    to_argb = color_type != PNG_COLOR_TYPE_RGB_ALPHA;
    if (has_trns && trans_color != nullptr) {
      // Keys are stored at the file's depth: 16-bit samples keep their high byte, and grey
      // levels below 8 bits are widened as the samples are.
      auto level = [&](int v) {
        if (depth == 16) return v >> 8;
        if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) return v * (255 / ((1 << depth) - 1));
        return v;
      };
      if (color_type == PNG_COLOR_TYPE_GRAY) {
        key[0] = level(trans_color->gray);
      } else {
        key[0] = level(trans_color->blue);
        key[1] = level(trans_color->green);
        key[2] = level(trans_color->red);
      }
    }
  }
  image->color_format = format;
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(to_argb ? width * 4 : row_bytes);
  if (header_only == 0) {
    row_pointers = static_cast<png_bytep*>(AllocImageMemory(sizeof(png_bytep) * height));
    if (row_pointers == nullptr) png_error(png, "Out of memory");
    // libpng writes the rows straight into the image's own buffer.
    pixels = static_cast<uint8_t*>(AllocImageMemory(row_bytes * height));
    if (pixels == nullptr) png_error(png, "Out of memory");
    for (png_uint_32 y = 0; y < height; ++y) row_pointers[y] = pixels + y * row_bytes;
    png_read_image(png, row_pointers);
    FreeImageMemory(row_pointers);
    row_pointers = nullptr;
    png_read_end(png, nullptr);
    if (to_argb) {
      uint8_t* argb = static_cast<uint8_t*>(AllocImageMemory(size_t{width} * 4 * height));
      if (argb == nullptr) png_error(png, "Out of memory");
      d::ToArgb(pixels, row_bytes, argb, static_cast<int>(width), static_cast<int>(height),
                channels, key);
      FreeImageMemory(pixels);
      pixels = argb;
    }
    image->pixels = pixels;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return 0;
}

int WritePngFile(const char16_t* file_name, const char* narrow_file_name, BASEIMAGE* image,
                 int compression_level) {
  namespace d = png_lib_detail;
  StartImageLibraryMessages();
  if (image->width <= 0 || image->height <= 0) return -1;
  WriteFileHandle file = OpenImageWriteFile(file_name, narrow_file_name);
  if (file == nullptr) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, d::PngError, d::PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    if (png != nullptr) png_destroy_write_struct(&png, nullptr);
    CloseWriteOnlyFile(file);
    return -1;
  }
  uint8_t** volatile rows = nullptr;
  const int height = image->height;
  if (setjmp(png_jmpbuf(png)) != 0) {
    FreeRgbRows(rows, height);
    CloseWriteOnlyFile(file);
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  const bool alpha = image->color_format.alpha_width != 0;
  const int bytes = alpha ? 4 : 3;
  png_set_write_fn(png, file, d::PngFileWrite, nullptr);
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_compression_level(png, compression_level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(height),
               8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  rows = BuildRgbRows(image, bytes);
  if (rows == nullptr) png_error(png, "Out of memory");
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const int closed = CloseWriteOnlyFile(file);
  FreeRgbRows(rows, height);
  return closed != 0 ? 0 : -1;
}

int SaveBaseImagePng(const char16_t* file_name, BASEIMAGE* image, int compression_level) {
  return WritePngFile(file_name, nullptr, image, compression_level);
}

}  // namespace ZiDiv
