#pragma once
// Builders of small image files, whole or deliberately damaged, for the image reader tests,
// and a runner for the command-line image tools that make and check real files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// ---- Command-line tools ----
// Whether a program of that name is on the search path.
bool HasTool(const char* program);
// Runs a shell command and returns what it wrote to its standard output; `ok` receives
// whether it exited with status 0.
std::string RunTool(const std::string& command, bool* ok = nullptr);

// ---- PNG ----
std::string PngSignature();
// A chunk with its length, type and correct CRC; `length_override` >= 0 replaces the length.
std::string PngChunk(std::string_view type, std::string_view data, int64_t length_override = -1);
std::string PngHeaderData(uint32_t width, uint32_t height, int depth, int color_type,
                          int interlace = 0);
// A zlib stream of stored blocks holding `raw`.
std::string ZlibStored(std::string_view raw);
// A whole file: IHDR, optional PLTE and tRNS, one IDAT of the rows (each led by its filter
// byte), IEND.
std::string BuildPng(uint32_t width, uint32_t height, int depth, int color_type,
                     std::string_view filtered_rows, std::string_view palette = {},
                     std::string_view transparency = {});

// RGBA pixels, row by row, 4 bytes each.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  // The pixel at (x, y) as 0xAARRGGBB.
  uint32_t Argb(int x, int y) const {
    const uint8_t* p = &bytes[(static_cast<size_t>(y) * width + x) * 4];
    return uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};
// A picture where every byte follows a fixed pseudo-random sequence started by the seed.
RgbaPixels MakeRgbaPattern(int width, int height, uint32_t seed);
// An 8-bit RGBA PNG (colour type 6, unfiltered rows) of the pixels.
std::string BuildRgbaPng(const RgbaPixels& pixels);

// ---- DDS ----
// The magic and a header of `header_size` (the bytes written are always 124 but for the size
// field), then the data. `four_cc` null gives an RGB pixel format of `bit_count` with masks.
struct DdsLayout {
  uint32_t header_size = 124;
  uint32_t width = 4;
  uint32_t height = 4;
  const char* four_cc = "DXT1";
  uint32_t bit_count = 32;
  uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  uint32_t mip_count = 0;  // > 0 sets the mip flags
  bool cube = false;
  uint32_t cube_faces = 0xFC00;  // the face bits a cube map's header holds
};
std::string BuildDds(const DdsLayout& layout, std::string_view data);
// One 4 x 4 block of a "DXT1", "DXT3" or "DXT5" picture (8, 16 or 16 bytes) whose sixteen pixels
// are the R5G6B5 colour `rgb565`, opaque: both colour ends that colour with every 2-bit index 0
// (a DXT1 block of equal ends is in its three-colour mode, where index 0 is colour 0, opaque);
// before it, for DXT3 sixteen 4-bit alphas of 15, for DXT5 both alpha ends 255 with every 3-bit
// index 0.
std::string DxtSolidBlock(const char* four_cc, uint16_t rgb565);
// A level of `width` x `height` pixels in such blocks: ceil(width / 4) x ceil(height / 4) of
// them, row of blocks after row of blocks.
std::string DxtSolidLevel(const char* four_cc, int width, int height, uint16_t rgb565);

// ---- TGA ----
struct TgaLayout {
  int image_type = 2;
  int map_first = 0;
  int map_length = 0;
  int map_bits = 0;
  int width = 1;
  int height = 1;
  int pixel_bits = 24;
  int descriptor = 0;
  bool footer = false;
};
std::string BuildTga(const TgaLayout& layout, std::string_view map, std::string_view data);

// ---- BMP ----
// File header, a 40-byte info header, the table (palette entries or masks) and the data.
std::string BuildBmp(int32_t width, int32_t height, int bit_count, int compression,
                     std::string_view table, std::string_view data);

// Every header the format knows: 12 (core: 16-bit sizes, 3-byte colour entries, rows always
// bottom-up), 40 (masks after the header with bit fields), 52, 56, 108 and 124 (masks inside,
// from 56 on with an alpha mask). The table is the stored colour entries; the masks are
// written where the header keeps them.
struct BmpLayout {
  uint32_t header_size = 40;
  int32_t width = 1;
  int32_t height = 1;  // negative: rows top-down
  int bit_count = 24;
  uint32_t compression = 0;
  uint32_t masks[4] = {};  // red, green, blue, alpha
  uint32_t colors_used = 0;
};
std::string BuildBmpFile(const BmpLayout& layout, std::string_view table, std::string_view data);

// Run-length data (8 or 4 bits per index) of rows of indices given top row first, stored
// bottom-up. Each stretch of a row takes the code that suits it: runs of equal indices (4 bits:
// of a repeating pair), absolute runs of 3 or more (padded to 16 bits), the end-of-line code
// when the rest of the row is index `skip`, and a delta code over 4 or more pixels of `skip`;
// the data ends with the end-of-bitmap code. Pixels of index `skip` may thus be left to the
// reader (an index above 255 codes every pixel).
std::string EncodeBmpRunLength(const std::vector<std::vector<uint8_t>>& rows, bool four_bit, int skip);

// ---- TIFF ----
// A little-endian TIFF of one directory holding the tags of the layout, then the strips (or
// tiles) as given, in order. Bits per sample is written once, which readers take for every
// sample.
struct TiffLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t bits_per_sample = 8;
  uint32_t samples_per_pixel = 1;
  uint32_t photometric = 1;       // 1 black is zero, 2 RGB
  uint32_t compression = 1;       // 1 none, 32773 PackBits
  uint32_t planar = 1;            // 1 contiguous, 2 separate planes
  uint32_t rows_per_strip = 0;    // 0: the height
  uint32_t tile_width = 0;        // above 0: tiles of tile_width x tile_length
  uint32_t tile_length = 0;
  uint32_t extra_samples = 0;     // the last samples that are not colour
  uint32_t extra_sample_kind = 0; // of the first of them: 1 premultiplied alpha, 2 plain alpha
};
std::string BuildTiff(const TiffLayout& layout, const std::vector<std::string>& blocks);
// PackBits: runs of two to 128 equal bytes as repeat codes, the rest in literal runs.
std::string EncodePackBits(std::string_view bytes);

// Little-endian helpers.
std::string Le16(uint32_t value);
std::string Le32(uint32_t value);

}  // namespace testsupport
