// JPEG through libjpeg: a source manager over the stream functions, a destination manager over
// a write-only file, fatal errors that return to the caller by a long jump, and the library's
// messages written to the log.
//
// No object with a destructor lives in the functions that set a recovery point; what they
// hold is a plain pointer, released on both paths.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's headers expect these C types to be declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "media/image/image_memory.h"
#include "media/image/image_readers.h"

namespace ZiDiv {

namespace jpeg_detail {

constexpr size_t kBufferBytes = 4096;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// Every message of the library, errors and warnings alike, goes to the log.
void JpegOutputMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  LogImageLibraryMessage(text);
}

void JpegErrorExit(j_common_ptr info) {
  (*info->err->output_message)(info);
  longjmp(reinterpret_cast<ErrorManager*>(info->err)->recovery, 1);
}

struct StreamSource {
  jpeg_source_mgr pub;
  JOCTET* buffer;
  boolean start_of_file;
  StreamData* stream;
  int64_t start;
  int64_t length;  // from the position at set-up to the end
};

void InitSource(j_decompress_ptr info) {
  reinterpret_cast<StreamSource*>(info->src)->start_of_file = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<StreamSource*>(info->src);
  StreamData* stream = source->stream;
  const int64_t position = stream->ops.tell(stream->stream) - source->start;
  int64_t left = source->length - position;
  if (left < 0) left = 0;
  const size_t want = left < static_cast<int64_t>(kBufferBytes) ? static_cast<size_t>(left) : kBufferBytes;
  size_t got = want == 0 ? 0 : stream->ops.read(source->buffer, 1, want, stream->stream);
  if (got == 0) {
    if (source->start_of_file) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    // A fake end-of-image marker ends a truncated file.
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = got;
  source->start_of_file = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<StreamSource*>(info->src);
  if (count <= 0) return;
  while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
    count -= static_cast<long>(source->pub.bytes_in_buffer);
    FillInputBuffer(info);
  }
  source->pub.next_input_byte += count;
  source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// A progressive file may repeat its scans without end, and every scan passes over the whole
// picture: a small file of thousands of scans over a large picture would hold the loader for
// minutes. Real files have a few dozen scans at most; one with more than this is refused.
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) {
    char text[96];
    std::snprintf(text, sizeof text, "JPEG file has more than %d scans", kMaxScans);
    LogImageLibraryMessage(text);
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->recovery, 1);
  }
}

void SetupJpegStreamSource(j_decompress_ptr info, StreamData* stream) {
  if (info->src == nullptr) {
    auto* source = static_cast<StreamSource*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(StreamSource)));
    source->buffer = static_cast<JOCTET*>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kBufferBytes));
    info->src = &source->pub;
  }
  auto* source = reinterpret_cast<StreamSource*>(info->src);
  source->pub.init_source = InitSource;
  source->pub.fill_input_buffer = FillInputBuffer;
  source->pub.skip_input_data = SkipInputData;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = TermSource;
  source->stream = stream;
  source->start = stream->ops.tell(stream->stream);
  source->length = GetStreamRemaining(stream);
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
}

struct FileDestination {
  jpeg_destination_mgr pub;
  WriteFileHandle file;
  JOCTET* buffer;
};

void InitDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->buffer = static_cast<JOCTET*>((*info->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kBufferBytes));
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  if (WriteToWriteOnlyFile(destination->file, destination->buffer, kBufferBytes, nullptr) != 0) {
    ERREXIT(info, JERR_FILE_WRITE);
  }
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kBufferBytes;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<FileDestination*>(info->dest);
  const size_t count = kBufferBytes - destination->pub.free_in_buffer;
  if (count > 0 &&
      WriteToWriteOnlyFile(destination->file, destination->buffer, count, nullptr) != 0) {
    ERREXIT(info, JERR_FILE_WRITE);
  }
}

// One scanline into the image's bytes: grey as it is, colour as blue, green, red, and CMYK
// (as libjpeg delivers Adobe files) multiplied out.
void ConvertLine(const JSAMPLE* in, uint8_t* out, size_t width, int components) {
  if (components == 1) {
    std::memcpy(out, in, width);
  } else if (components == 3) {
    for (size_t x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  } else {
    for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = static_cast<uint8_t>(in[3] * in[2] / 255);
      out[1] = static_cast<uint8_t>(in[3] * in[1] / 255);
      out[2] = static_cast<uint8_t>(in[3] * in[0] / 255);
    }
  }
}

}  // namespace jpeg_detail

int ReadJpegImage(StreamData* stream, BASEIMAGE* image, int header_only) {
  namespace d = jpeg_detail;
  StartImageLibraryMessages();
  uint8_t first = 0;
  if (!ReadStreamExact(stream, &first, 1) || stream->ops.seek(stream->stream, 0, kSeekFromStart) != 0 ||
      first != 0xFF) {
    return -1;
  }
  jpeg_decompress_struct info;
  d::ErrorManager error;
  uint8_t* volatile pixels = nullptr;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = d::JpegErrorExit;
  error.pub.output_message = d::JpegOutputMessage;
  if (setjmp(error.recovery) != 0) {
    FreeImageMemory(pixels);
    jpeg_destroy_decompress(&info);
    return -1;
  }
  jpeg_create_decompress(&info);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = d::LimitScans;
  info.progress = &progress;
  // The decoder's own buffers (a progressive picture keeps every coefficient of the picture
  // until its last scan) stay within the limit of the pixel buffers; a file that would need
  // more is refused by the decoder, which has no backing store to move them to.
  info.mem->max_memory_to_use = static_cast<long>(kMaxImageReadBytes);
  d::SetupJpegStreamSource(&info, stream);
  jpeg_read_header(&info, TRUE);
  if (header_only != 0) {
    image->width = static_cast<int32_t>(info.image_width);
    image->height = static_cast<int32_t>(info.image_height);
    image->pitch = 0;
    jpeg_destroy_decompress(&info);
    return 0;
  }
  if (uint64_t{info.image_width} * info.image_height * 4 > static_cast<uint64_t>(kMaxImageReadBytes)) {
    ERREXIT1(&info, JERR_IMAGE_TOO_BIG, 0);
  }
#ifdef JCS_EXTENSIONS
  // Where the library can deliver blue, green, red itself, the rows need no conversion.
  if (info.out_color_space == JCS_RGB) info.out_color_space = JCS_EXT_BGR;
#endif
  jpeg_start_decompress(&info);
  const int components = info.output_components;
  const bool direct = components == 1 || info.out_color_space != JCS_RGB;
  if (components != 1 && components != 3 && components != 4) ERREXIT(&info, JERR_BAD_IN_COLORSPACE);
  const int channels = components == 4 ? 3 : components;
  const size_t width = info.output_width;
  const size_t height = info.output_height;
  JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             static_cast<JDIMENSION>(width * components), 1);
  pixels = static_cast<uint8_t*>(AllocImageMemory(width * height * channels));
  if (pixels == nullptr) ERREXIT1(&info, JERR_OUT_OF_MEMORY, 0);
  while (info.output_scanline < info.output_height) {
    uint8_t* out = pixels + info.output_scanline * width * channels;
    if (direct && components != 4) {
      JSAMPROW row = out;
      if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
      continue;
    }
    if (jpeg_read_scanlines(&info, line, 1) != 1) break;
    d::ConvertLine(line[0], out, width, components);
  }
  jpeg_finish_decompress(&info);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->pitch = static_cast<int32_t>(width * channels);
  if (channels == 1) {
    InitColorFormatGray8(&image->color_format);
  } else {
    InitColorFormatRGB24(&image->color_format);
  }
  image->pixels = pixels;
  jpeg_destroy_decompress(&info);
  return 0;
}

int WriteJpegFile(const char16_t* file_name, const char* narrow_file_name, BASEIMAGE* image,
                  int quality) {
  namespace d = jpeg_detail;
  StartImageLibraryMessages();
  if (image->width <= 0 || image->height <= 0) return -1;
  WriteFileHandle file = OpenImageWriteFile(file_name, narrow_file_name);
  if (file == nullptr) return -1;
  jpeg_compress_struct info;
  d::ErrorManager error;
  uint8_t** volatile rows = nullptr;
  const int height = image->height;
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = d::JpegErrorExit;
  error.pub.output_message = d::JpegOutputMessage;
  if (setjmp(error.recovery) != 0) {
    FreeRgbRows(rows, height);
    CloseWriteOnlyFile(file);
    jpeg_destroy_compress(&info);
    return -1;
  }
  jpeg_create_compress(&info);
  auto* destination = static_cast<d::FileDestination*>((*info.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(d::FileDestination)));
  destination->file = file;
  destination->pub.init_destination = d::InitDestination;
  destination->pub.empty_output_buffer = d::EmptyOutputBuffer;
  destination->pub.term_destination = d::TermDestination;
  info.dest = &destination->pub;
  info.image_width = static_cast<JDIMENSION>(image->width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  rows = BuildRgbRows(image, 3);
  if (rows == nullptr) ERREXIT1(&info, JERR_OUT_OF_MEMORY, 0);
  jpeg_write_scanlines(&info, rows, static_cast<JDIMENSION>(height));
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const int closed = CloseWriteOnlyFile(file);
  FreeRgbRows(rows, height);
  return closed != 0 ? 0 : -1;
}

int SaveBaseImageJpeg(const char16_t* file_name, BASEIMAGE* image, int quality) {
  return WriteJpegFile(file_name, nullptr, image, quality);
}

}  // namespace ZiDiv
