/*
 * Describes pixel layouts as ColorFormat records, allocates and views pixel buffers laid out by
 * them, and computes buffer sizes, half floats and lookup tables. A create call first fills the
 * image's format, because the pitch is derived from its bytes per pixel, and then allocates;
 * release frees the buffer and zeroes the record. Views share the source's buffer and pitch and
 * own nothing. The lookup tables and their started flag are the only shared state, and
 * initialization has to run before the tables hold useful values.
 */
#include "media/image/base_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "media/image/image_memory.h"

namespace ZiDiv {

namespace base_image_detail {

// The mask is built in 64 bits, so even a width of 32 does not shift out of range. Width 6 at
// shift 5 gives 63 << 5 = 0x7E0; width 0 marks the channel as absent with mask 0.
void SetChannel(uint8_t* width, uint8_t* shift, uint32_t* mask, int w, int s) {
  *width = static_cast<uint8_t>(w);
  *shift = static_cast<uint8_t>(s);
  *mask = w == 0 ? 0 : static_cast<uint32_t>(((uint64_t{1} << w) - 1) << s);
}

// The shared part of the three 8-bit-per-channel presets (red at 16, green at 8, blue at 0).
void SetRgb8Channels(ColorFormat* format, int bytes_per_pixel) {
  // Only the fields below are written. The palette, unused_shift and unused_width keep what the
  // record held, so presets that need them set them after this call.
  format->format_code = kColorFormatPlain;
  format->channel_count = 0;
  format->bits_per_channel = 0;
  format->float_flag = 0;
  format->bytes_per_pixel = static_cast<uint8_t>(bytes_per_pixel);
  format->color_bits = static_cast<uint8_t>(bytes_per_pixel * 8);
  SetChannel(&format->red_width, &format->red_shift, &format->red_mask, 8, 16);
  SetChannel(&format->green_width, &format->green_shift, &format->green_mask, 8, 8);
  SetChannel(&format->blue_width, &format->blue_shift, &format->blue_mask, 8, 0);
  SetChannel(&format->alpha_width, &format->alpha_shift, &format->alpha_mask, 0, 0);
  format->unused_mask = 0;
  format->highest_palette_index = 0;
}

// Blue is 5 bits at shift 0 in both 16-bit layouts, so only red and green are parameters.
void Set16BitChannels(ColorFormat* format, int red_width, int red_shift, int green_width,
                      int green_shift) {
  // This must come first: it sets the 2-byte size and clears alpha, but also writes 8-bit colour
  // channels that the calls below replace.
  SetRgb8Channels(format, 2);
  SetChannel(&format->red_width, &format->red_shift, &format->red_mask, red_width, red_shift);
  SetChannel(&format->green_width, &format->green_shift, &format->green_mask, green_width,
             green_shift);
  SetChannel(&format->blue_width, &format->blue_shift, &format->blue_mask, 5, 0);
}

// Palette formats: one byte per pixel indexing entries read as 0xAARRGGBB.
void SetPal8Channels(ColorFormat* format, bool alpha) {
  SetRgb8Channels(format, 1);
  if (alpha) {
    SetChannel(&format->alpha_width, &format->alpha_shift, &format->alpha_mask, 8, 24);
  } else {
    format->unused_mask = 0xFF000000u;
    format->unused_shift = 24;
    format->unused_width = 8;
  }
  // Set last, because the shared preset resets the index to 0.
  format->highest_palette_index = 255;
}

// Shift of the lowest set bit and the length of the run of set bits from there.
void MeasureMask(uint32_t mask, uint8_t* width, uint8_t* shift) {
  *width = 0;
  *shift = 0;
  // Without this return the search for the lowest set bit would never find one and would shift
  // past bit 31.
  if (mask == 0) return;
  int s = 0;
  while (((mask >> s) & 1) == 0) ++s;
  // The bound stops a mask that reaches bit 31, such as 0xFF000000, from being shifted by 32. Only
  // the lowest run counts: 0x7E0 gives shift 5 and width 6.
  int w = 0;
  while (s + w < 32 && ((mask >> (s + w)) & 1) != 0) ++w;
  *width = static_cast<uint8_t>(w);
  *shift = static_cast<uint8_t>(s);
}

// A mask of the low color_bits bits: 16 gives 0xFFFF. Sizes of 32 and up are answered directly,
// which keeps the shift count below 64.
uint32_t AllBitsMask(int color_bits) {
  return color_bits >= 32 ? 0xFFFFFFFFu : static_cast<uint32_t>((uint64_t{1} << color_bits) - 1);
}

// Sets the size fields and allocates the pixels. The pitch and the buffer size are worked out
// in 64 bits; sizes whose pitch would not fit the record are refused.
int AllocatePixels(BASEIMAGE* image, int width, int height, int64_t pitch) {
  // The record is completed before the checks, so a refused size still leaves a null pixel pointer
  // that ReleaseBaseImage accepts.
  image->width = width;
  image->height = height;
  image->pixels = nullptr;
  image->mip_count = 0;
  image->cube_map = 0;
  if (width < 0 || height < 0 || pitch > INT32_MAX) {
    image->pitch = 0;
    return -1;
  }
  image->pitch = static_cast<int32_t>(pitch);
  // Both factors are known to be non-negative here, so the conversions to size_t keep their
  // values.
  image->pixels = AllocImageMemory(static_cast<size_t>(pitch) * static_cast<size_t>(height));
  return image->pixels == nullptr ? -1 : 0;
}

// Expects color_format to be filled already. The row is rounded up to a multiple of 4 bytes: 5
// pixels of 3 bytes are 15 bytes and get a pitch of 16. A negative width passes through here and
// is refused by AllocatePixels.
int CreateWithPresetPitch(BASEIMAGE* image, int width, int height) {
  const int64_t row = int64_t{width} * image->color_format.bytes_per_pixel;
  return AllocatePixels(image, width, height, (row + 3) / 4 * 4);
}

// Guards against a second start or an unmatched stop. It does not control access to the tables.
bool started = false;
BaseImageTables tables;

}  // namespace base_image_detail

int InitColorFormatARGB8(ColorFormat* format) {
  base_image_detail::SetRgb8Channels(format, 4);
  // Alpha has to follow the shared preset, which clears it.
  base_image_detail::SetChannel(&format->alpha_width, &format->alpha_shift, &format->alpha_mask, 8,
                                24);
  format->unused_shift = 0;
  format->unused_width = 0;
  return 0;
}

int InitColorFormatXRGB8(ColorFormat* format) {
  base_image_detail::SetRgb8Channels(format, 4);
  // The top byte belongs to the pixel but to no channel, so it is recorded as unused and the alpha
  // width stays 0.
  format->unused_mask = 0xFF000000u;
  format->unused_shift = 24;
  format->unused_width = 8;
  return 0;
}

int InitColorFormatRGB24(ColorFormat* format) {
  base_image_detail::SetRgb8Channels(format, 3);
  return 0;
}

int InitColorFormatR5G6B5(ColorFormat* format) {
  // The masks come out as 0xF800, 0x7E0 and 0x1F, which use all 16 bits, so nothing is unused.
  base_image_detail::Set16BitChannels(format, 5, 11, 6, 5);
  format->unused_shift = 0;
  format->unused_width = 0;
  return 0;
}

int InitColorFormatX1R5G5B5(ColorFormat* format) {
  base_image_detail::Set16BitChannels(format, 5, 10, 5, 5);
  format->unused_mask = 0x8000;
  return 0;
}

int InitColorFormatPal8(ColorFormat* format, int alpha_flag) {
  base_image_detail::SetPal8Channels(format, alpha_flag != 0);
  for (int i = 0; i < 256; ++i) {
    PaletteEntry& entry = format->palette[i];
    // Multiplying before dividing spreads the eight levels over the full range: level 3 gives 765
    // / 7 = 109 and level 7 reaches 255.
    entry.red = static_cast<uint8_t>((i & 7) * 255 / 7);
    entry.green = static_cast<uint8_t>(((i >> 3) & 7) * 255 / 7);
    entry.blue = static_cast<uint8_t>(((i >> 5) & 3) * 85);
    entry.alpha = alpha_flag ? 255 : 0;
  }
  return 0;
}

int InitColorFormatGray8(ColorFormat* format) {
  base_image_detail::SetPal8Channels(format, false);
  for (int i = 0; i < 256; ++i) {
    const uint8_t v = static_cast<uint8_t>(i);
    // Alpha is 0 because this format marks the top byte of an entry as unused.
    format->palette[i] = PaletteEntry{v, v, v, 0};
  }
  return 0;
}

// Leaves the palette entries as they were, so a reused record still holds its old colours until
// the caller writes new ones.
int InitColorFormatPal8Blank(ColorFormat* format) {
  base_image_detail::SetPal8Channels(format, false);
  return 0;
}

int InitColorFormatFromMasks(ColorFormat* format, int color_bits, uint32_t red_mask,
                             uint32_t green_mask, uint32_t blue_mask, uint32_t alpha_mask,
                             int channel_count, int bits_per_channel, int float_flag) {
  // Clearing first also sets the plain format code and a highest palette index of 0, so the mask
  // branch need not write them.
  std::memset(format, 0, sizeof(*format));
  // Both counts must be nonzero to select a channel format. The masks and color_bits then stay 0,
  // and four channels of 16 bits give 4 * 16 / 8 = 8 bytes per pixel.
  if (channel_count != 0 && bits_per_channel != 0) {
    format->format_code = kColorFormatPlain;
    format->channel_count = static_cast<uint8_t>(channel_count);
    format->bits_per_channel = static_cast<uint8_t>(bits_per_channel);
    format->float_flag = static_cast<uint8_t>(float_flag);
    format->bytes_per_pixel = static_cast<uint8_t>(channel_count * bits_per_channel / 8);
    return 0;
  }
  format->color_bits = static_cast<uint8_t>(color_bits);
  format->bytes_per_pixel = static_cast<uint8_t>(color_bits / 8);
  format->red_mask = red_mask;
  format->green_mask = green_mask;
  format->blue_mask = blue_mask;
  format->alpha_mask = alpha_mask;
  base_image_detail::MeasureMask(red_mask, &format->red_width, &format->red_shift);
  base_image_detail::MeasureMask(green_mask, &format->green_width, &format->green_shift);
  base_image_detail::MeasureMask(blue_mask, &format->blue_width, &format->blue_shift);
  base_image_detail::MeasureMask(alpha_mask, &format->alpha_width, &format->alpha_shift);
  // Bits inside the pixel that no channel claims. With 16 bits and masks 0x7C00, 0x3E0 and 0x1F,
  // the rest is 0x8000, measured as width 1 at shift 15.
  format->unused_mask = base_image_detail::AllBitsMask(color_bits) &
                        ~(red_mask | green_mask | blue_mask | alpha_mask);
  base_image_detail::MeasureMask(format->unused_mask, &format->unused_width, &format->unused_shift);
  return 0;
}

namespace base_image_detail {

// One format number: the masks of a mask format, or the channels of a channel one.
struct FormatNumberRow {
  uint32_t number;
  // Bits per pixel of a mask format; 0 in the channel rows, whose size follows from their
  // channels.
  int bits;
  uint32_t red, green, blue, alpha;
  // All 0 in the mask rows, which is what makes InitColorFormatFromMasks take its mask branch.
  int channels, channel_bits, float_flag;
};

// Each number appears once, so the order of rows does not affect the lookup. A number added here
// is accepted without further code, provided it has either masks or channels.
constexpr FormatNumberRow kFormatNumberRows[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
    {27, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
    {30, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
    {34, 0, 0, 0, 0, 0, 2, 16, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
    {36, 0, 0, 0, 0, 0, 4, 16, 0},
    {50, 0, 0, 0, 0, 0, 1, 8, 0},
    {51, 0, 0, 0, 0, 0, 2, 8, 0},
    {60, 0, 0, 0, 0, 0, 2, 8, 0},
    {81, 0, 0, 0, 0, 0, 1, 16, 0},
    {111, 0, 0, 0, 0, 0, 1, 16, 1},
    {112, 0, 0, 0, 0, 0, 2, 16, 1},
    {113, 0, 0, 0, 0, 0, 4, 16, 1},
    {114, 0, 0, 0, 0, 0, 1, 32, 1},
    {115, 0, 0, 0, 0, 0, 2, 32, 1},
    {116, 0, 0, 0, 0, 0, 4, 32, 1},
};

}  // namespace base_image_detail

// A linear search that writes to the record only after a match, so a failed lookup leaves the
// caller's format intact.
int InitColorFormatFromFormatNumber(ColorFormat* format, uint32_t number) {
  for (const base_image_detail::FormatNumberRow& r : base_image_detail::kFormatNumberRows) {
    if (r.number != number) continue;
    return InitColorFormatFromMasks(format, r.bits, r.red, r.green, r.blue, r.alpha, r.channels, r.channel_bits,
                                    r.float_flag);
  }
  return -1;
}

int UpdateColorFormatUnusedMask(ColorFormat* format) {
  const int used =
      format->red_width + format->green_width + format->blue_width + format->alpha_width;
  // When the widths add up to the whole pixel, nothing is left over. Otherwise the mask is the
  // remainder: 32 bits with three 8-bit channels in the low bytes gives 0xFF000000.
  if (used == format->color_bits) {
    format->unused_mask = 0;
  } else {
    format->unused_mask =
        base_image_detail::AllBitsMask(format->color_bits) &
        ~(format->red_mask | format->green_mask | format->blue_mask | format->alpha_mask);
  }
  return 0;
}

int CreateBaseImageARGB8(int width, int height, BASEIMAGE* image) {
  InitColorFormatARGB8(&image->color_format);
  return base_image_detail::CreateWithPresetPitch(image, width, height);
}

int CreateBaseImageXRGB8(int width, int height, BASEIMAGE* image) {
  InitColorFormatXRGB8(&image->color_format);
  return base_image_detail::CreateWithPresetPitch(image, width, height);
}

int CreateBaseImageRGB24(int width, int height, BASEIMAGE* image) {
  InitColorFormatRGB24(&image->color_format);
  return base_image_detail::CreateWithPresetPitch(image, width, height);
}

int CreateBaseImagePal8(int width, int height, BASEIMAGE* image, int alpha_flag) {
  InitColorFormatPal8(&image->color_format, alpha_flag);
  return base_image_detail::CreateWithPresetPitch(image, width, height);
}

int CreateBaseImageFloat4(int width, int height, BASEIMAGE* image) {
  std::memset(&image->color_format, 0, sizeof(image->color_format));
  ColorFormat& format = image->color_format;
  format.format_code = kColorFormatPlain;
  format.channel_count = 4;
  format.bits_per_channel = 32;
  format.float_flag = 1;
  format.bytes_per_pixel = 16;
  // Rows of 16-byte pixels are already multiples of 4, so no rounding is needed. The 64-bit
  // product lets an oversized width be refused: 134217727 pixels still fit the pitch field, one
  // more does not.
  return base_image_detail::AllocatePixels(image, width, height, int64_t{width} * 16);
}

int CreateBaseImageInFormat(int width, int height, const ColorFormat* format, BASEIMAGE* image) {
  // The caller may pass the image's own format to allocate in the layout it already has; the copy
  // is then skipped.
  if (&image->color_format != format) image->color_format = *format;
  return base_image_detail::CreateWithPresetPitch(image, width, height);
}

int ReleaseBaseImage(BASEIMAGE* image) {
  if (image->pixels != nullptr) FreeImageMemory(image->pixels);
  // Zeroing makes a second release of this same record harmless. Other copies of the record and
  // views keep pointers to the freed buffer and must not be used afterwards.
  std::memset(image, 0, sizeof(*image));
  return 0;
}

int DeriveBaseImage(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view) {
  // x2 and y2 are exclusive, so they may equal the source's width and height. A refused call
  // leaves the view untouched.
  if (x1 < 0 || y1 < 0 || x1 >= x2 || y1 >= y2 || x2 > source->width || y2 > source->height) {
    return -1;
  }
  if (source->color_format.format_code != kColorFormatPlain) return -1;
  // A single level is stored with either 0 or 1 in the mip field; images with mip maps have
  // levels after the first and are never derived.
  if (source->mip_count > 1 || source->mip_count < 0) return -1;
  // The copy allows source and view to be the same record, since the offset below is computed from
  // the original pointer and pitch.
  const BASEIMAGE copy = *source;
  *view = copy;
  view->width = x2 - x1;
  view->height = y2 - y1;
  if (copy.pixels != nullptr) {
    // The pitch stays that of the source, so stepping by it skips the pixels outside the view.
    // With 4-byte pixels and a pitch of 40, the corner (2, 1) lies 2 * 4 + 40 = 48 bytes in.
    view->pixels = static_cast<uint8_t*>(copy.pixels) +
                   static_cast<ptrdiff_t>(x1) * copy.color_format.bytes_per_pixel +
                   static_cast<ptrdiff_t>(y1) * copy.pitch;
  }
  return 0;
}

int64_t GetBaseImageBufferSize(const BASEIMAGE* image) {
  const int code = image->color_format.format_code;
  if (code > kColorFormatBc7Srgb) return -1;
  const int64_t faces = image->cube_map == 6 ? 6 : 1;
  const int levels = image->mip_count >= 2 ? image->mip_count : 1;
  int64_t w = image->width > 0 ? image->width : 0;
  int64_t h = image->height > 0 ? image->height : 0;
  int64_t face = 0;
  if (code == kColorFormatPlain) {
    // Level 0 includes its row padding, while further levels are packed. A 5x4 image of 3-byte
    // pixels with pitch 16 and two levels takes 64 + 3 * 2 * 2 = 76 bytes.
    face = int64_t{image->pitch} * h;
    for (int level = 1; level < levels; ++level)
      face += int64_t{image->color_format.bytes_per_pixel} * std::max<int64_t>(1, w >> level) *
              std::max<int64_t>(1, h >> level);
    return face * faces;
  }
  const int64_t block_bytes = code == kColorFormatDxt1 ? 8 : 16;
  // Rounding before halving can enlarge later levels. A 9x9 DXT1 image with two levels becomes
  // 12x12: 9 blocks, then 6x6 pixels in 4 blocks, 104 bytes in all. Halving 9 directly would give
  // a 4x4 second level of one block.
  if (levels > 1) {
    w = (w + 3) & ~int64_t{3};
    h = (h + 3) & ~int64_t{3};
  }
  for (int level = 0; level < levels; ++level)
    face += (std::max<int64_t>(1, h >> level) + 3) / 4 * ((std::max<int64_t>(1, w >> level) + 3) / 4) * block_bytes;
  return face * faces;
}

// Counts a single face, as cube_map is not read, and halves block sizes from the unrounded width
// and height. Results can therefore differ from GetBaseImageBufferSize, which follows the readers'
// buffer layout.
int64_t GetBaseImageDataSize(const BASEIMAGE* image) {
  const int code = image->color_format.format_code;
  if (code > kColorFormatBc7Srgb) return -1;
  const int64_t width = image->width > 0 ? image->width : 0;
  const int64_t height = image->height > 0 ? image->height : 0;
  const int levels = image->mip_count >= 2 ? image->mip_count : 1;
  if (code == kColorFormatPlain) {
    int64_t size = int64_t{image->pitch} * height;
    int64_t total = size;
    for (int level = 1; level < levels; ++level) {
      // Further levels are derived from the byte size of the one before, a quarter each but at
      // least 8 bytes: 64 bytes with three levels gives 64 + 16 + 8 = 88.
      size /= 4;
      if (size < 8) size = 8;
      total += size;
    }
    return total;
  }
  // Block-compressed levels: every partial 4x4 block counts as a whole one, and each level
  // halves the width and height (never below 1 pixel), so that a level of 2x2 pixels is
  // still one block.
  const int64_t block_bytes = code == kColorFormatDxt1 ? 8 : 16;
  int64_t w = width;
  int64_t h = height;
  int64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    total += (h + 3) / 4 * ((w + 3) / 4) * block_bytes;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

float HalfFloatToFloat(uint16_t half) {
  // Zero needs its own case, because the exponent adjustment below would turn it into a small
  // nonzero number.
  if (half == 0) return 0.0f;
  // The sign moves from bit 15 to bit 31, the exponent bias changes from 15 to 127 by adding 112,
  // and the 10 mantissa bits move to the top of the 23. So 0x3C00 has exponent 15 + 112 = 127 and
  // gives 1.0.
  const uint32_t bits = (uint32_t{half} & 0x8000u) << 16 |
                        ((((uint32_t{half} >> 10) & 31u) + 112u) << 23) |
                        (uint32_t{half} & 0x3FFu) << 13;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint16_t FloatToHalfFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if (bits == 0) return 0;
  // Reverses the bias change: 1.0f has exponent 127, which becomes 15 and yields 0x3C00.
  int exponent = static_cast<int>((bits >> 23) & 0xFF) - 112;
  // Magnitudes too small for the half exponent become plain zero, without their sign.
  if (exponent < 0) return 0;
  // An exponent above 31 would not fit its five bits and would spill into the sign bit.
  if (exponent > 31) exponent = 31;
  return static_cast<uint16_t>(((bits >> 16) & 0x8000u) | (static_cast<uint32_t>(exponent) << 10) |
                               ((bits & 0x7FE000u) >> 13));
}

// Does not check the started flag. The tables are all zero before the first initialization and
// stay filled after termination.
const BaseImageTables& GetBaseImageTables() { return base_image_detail::tables; }

int InitializeBaseImageModule() {
  if (base_image_detail::started) return -1;
  BaseImageTables& t = base_image_detail::tables;
  for (int v = -512; v < 768; ++v) {
    // The offset of 512 lets negative values index the array: v = -3 is stored at entry 509 as 0.
    t.clamp[v + 512] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  for (int i = 0; i < 256; ++i) {
    // Chroma 128 contributes nothing and luma 16 is black. Adding the terms for one colour and
    // shifting right by 14 gives values from -277 to 534 over all byte inputs, which fits the
    // clamp table's range; changing a factor means checking that again.
    t.v_to_red[i] = 26148 * (i - 128);
    t.u_to_green[i] = -6406 * (i - 128);
    t.v_to_green[i] = -13320 * (i - 128);
    t.u_to_blue[i] = 33062 * (i - 128);
    t.y_scale[i] = 19070 * (i - 16);
  }
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Both tables round down: multiply[128][128] is 16384 / 255 = 64, and divide[64][128] is
      // 16320 / 128 = 127.
      t.multiply[a][c] = static_cast<uint8_t>(a * c / 255);
      const int divided = c == 0 ? 0 : 255 * a / c;
      // Quotients pass 255 when a is larger than c, as in 255 * 200 / 100 = 510, and must be
      // limited before they are narrowed to a byte.
      t.divide[a][c] = static_cast<uint8_t>(divided > 255 ? 255 : divided);
    }
  }
  base_image_detail::started = true;
  return 0;
}

int TerminateBaseImageModule() {
  if (!base_image_detail::started) return -1;
  // Only the flag changes. A later initialization is then accepted and writes the same table
  // values again.
  base_image_detail::started = false;
  return 0;
}

}  // namespace ZiDiv
