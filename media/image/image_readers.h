#pragma once
// The image-file readers of the load chain and the image-file writers.
//
// Every reader takes a stream positioned at the start of the data, a cleared image to fill
// and a header-only flag. It returns 0 when it recognised the data and filled the image (with
// the header-only flag: format, size and, where known, pitch, and no pixels), -1 otherwise.
// A reader that refuses leaves nothing allocated behind.
#include <cstdint>

#include "media/file/plain_stream.h"
#include "media/file/stream_functions.h"
#include "media/image/base_image.h"

namespace ZiDiv {

int ReadBmpImage(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadJpegImage(StreamData* stream, BASEIMAGE* image, int header_only);
// The image library's own PNG decoder: whole files in memory streams, not interlaced.
int ReadPngImageDirect(StreamData* stream, BASEIMAGE* image, int header_only);
// PNG through libpng, for everything the own decoder refuses.
int ReadPngImageLibrary(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadTgaImage(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadDdsImage(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadTiffImage(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadBgraRawImage(StreamData* stream, BASEIMAGE* image, int header_only);
int ReadDbimRawImage(StreamData* stream, BASEIMAGE* image, int header_only);

// Writers. File names are in the wide format; the JPEG and PNG writers take a narrow name
// (in the current narrow format) when the wide one is null. 0 or -1.
int SaveBaseImageBmp(const char16_t* file_name, const BASEIMAGE* image);
// `images` holds, face after face, each face's mip chain (one image when mip_count < 2).
int SaveBaseImageDds(const char16_t* file_name, const BASEIMAGE* images, int cube_flag,
                     int mip_count);
int WriteJpegFile(const char16_t* file_name, const char* narrow_file_name, BASEIMAGE* image,
                  int quality);
int WritePngFile(const char16_t* file_name, const char* narrow_file_name, BASEIMAGE* image,
                 int compression_level);
int SaveBaseImageJpeg(const char16_t* file_name, BASEIMAGE* image, int quality);
int SaveBaseImagePng(const char16_t* file_name, BASEIMAGE* image, int compression_level);

// The largest pixel buffer a reader makes; larger images are refused rather than allocated
// on the word of a file's header.
inline constexpr int64_t kMaxImageReadBytes = int64_t{1} << 28;

// Whether an image of that size, at `bytes_per_pixel` (1 or more), stays within the limit;
// the check itself cannot overflow.
inline bool ImageSizeFits(int64_t width, int64_t height, int64_t bytes_per_pixel) {
  return width > 0 && height > 0 && width <= kMaxImageReadBytes && height <= kMaxImageReadBytes &&
         width * height <= kMaxImageReadBytes / bytes_per_pixel;
}

// Stream helpers shared by the readers.
// Reads exactly `size` bytes; false on a short read.
bool ReadStreamExact(StreamData* stream, void* destination, std::size_t size);
// The bytes from the current position to the end (the position is kept); -1 on failure.
std::int64_t GetStreamRemaining(StreamData* stream);
// The wide form of a narrow name in the current narrow format, into `buffer` (units); false,
// with nothing written, for a name that does not fit whole.
bool NarrowToWideFileName(const char* name, char16_t* buffer, int units);
// The rows of an image as red, green, blue (and alpha with 4 bytes per pixel) bytes, read
// pixel by pixel: an array of `image->height` row pointers, or null when memory runs out
// (nothing is left allocated then). Freed by FreeRgbRows.
uint8_t** BuildRgbRows(BASEIMAGE* image, int bytes_per_pixel);
void FreeRgbRows(uint8_t** rows, int height);
// Opens a file for writing by the wide name, else the narrow name converted.
WriteFileHandle OpenImageWriteFile(const char16_t* file_name, const char* narrow_file_name);
// Writes a message or warning of a decoding library (plain ASCII, no line end) as a line of the
// library log, the one place where such messages go: never standard error. A damaged file can
// make a library speak once for every tag or chunk it holds, thousands of lines from a file of a
// few kilobytes: of one image's read or write the log keeps the first
// kMaxLibraryMessagesPerImage, then one line saying that the rest are left out.
void LogImageLibraryMessage(const char* text);
inline constexpr int kMaxLibraryMessagesPerImage = 20;
// Starts the count for the next image; each reader and writer that uses a library calls it first.
void StartImageLibraryMessages();

}  // namespace ZiDiv
