/*
 * Translates between separate red, green, blue and alpha values and packed pixel values, driven by
 * the masks, shifts and widths of a ColorFormat. The detail helpers narrow and widen single
 * channels, and the public pack and unpack functions combine them. Screen colours go the same way,
 * but through a format kept in two namespace-level variables that SetScreenColorFormat must set
 * before software screen colours are packed or unpacked. GetBaseImagePixel and SetBaseImagePixel
 * first run a shared check that may decode the image in place, then branch on float, palette or
 * masked pixels.
 */
#include "media/image/color_pack.h"

#include <cstddef>
#include <cstring>

#include "media/image/compressed_image.h"
#include "media/image/pixel_bytes.h"

namespace ZiDiv {

namespace color_pack_detail {

// An 8-bit channel value brought to `width` bits by dropping low bits. Channels wider than
// 8 bits take the value in their top bits.
uint32_t Narrow(int value, int width) {
  // The mask wraps out-of-range input instead of clamping it: 256 becomes 0 and -1 becomes 255.
  // For example, 200 narrowed to 5 bits is 200 >> 3 = 25, and brought to 10 bits it is 200 << 2 =
  // 800.
  const uint32_t v = static_cast<uint32_t>(value) & 0xFF;
  if (width == 0) return 0;
  return width <= 8 ? v >> (8 - width) : v << (width - 8);
}

// A raw channel value of `width` bits brought to 0..255 (rounding down).
int Widen(uint32_t raw, int width) {
  // An absent channel has width 0, which would make the divisor below zero.
  if (width == 0) return 0;
  // The 64-bit arithmetic keeps raw * 255 and the shift from overflowing for wide channels. A
  // 5-bit 31 gives 255 and 25 gives 25 * 255 / 31 = 205, so a 200 that was narrowed to 25 does not
  // come back as 200.
  return static_cast<int>(uint64_t{raw} * 255 / ((uint64_t{1} << width) - 1));
}

uint32_t Raw(uint32_t value, uint32_t mask, int shift) { return (value & mask) >> shift; }

// Leaves alpha out: PackColorInFormat adds it afterwards, and software screen colours go without
// it. The bits of unused_mask are set to 1 in the result.
uint32_t PackMasked(const ColorFormat* f, int red, int green, int blue) {
  return Narrow(red, f->red_width) << f->red_shift |
         Narrow(green, f->green_width) << f->green_shift |
         Narrow(blue, f->blue_width) << f->blue_shift | f->unused_mask;
}

void UnpackWidened(const ColorFormat* f, uint32_t value, int* red, int* green, int* blue) {
  if (red) *red = Widen(Raw(value, f->red_mask, f->red_shift), f->red_width);
  if (green) *green = Widen(Raw(value, f->green_mask, f->green_shift), f->green_width);
  if (blue) *blue = Widen(Raw(value, f->blue_mask, f->blue_shift), f->blue_width);
}

// Until SetScreenColorFormat is called, colours are packed as 0xFFRRGGBB. Both variables are plain
// globals without a lock, so changing them must not overlap with packing or unpacking on another
// thread.
bool screen_is_software = false;
ColorFormat screen_format;

bool IsFloatPixel(const ColorFormat& f) {
  return f.channel_count != 0 && f.bits_per_channel != 0 && f.float_flag != 0;
}

// The address of a float pixel, or null when the format's channels do not fit its pixel size
// or are neither half nor single floats.
uint8_t* FloatPixelAddress(const BASEIMAGE* image, int x, int y, int* channel_bytes,
                           int* channels) {
  const ColorFormat& f = image->color_format;
  *channel_bytes = f.bits_per_channel == 16 ? 2 : f.bits_per_channel == 32 ? 4 : 0;
  *channels = f.channel_count > 4 ? 4 : f.channel_count;
  // Four half floats need 8 bytes, so a smaller pixel size is refused, while a larger one is
  // accepted and its extra bytes are ignored. Channels beyond the fourth are neither read nor
  // written.
  if (*channel_bytes == 0 || *channels * *channel_bytes > f.bytes_per_pixel) return nullptr;
  // The pitch counts bytes, and the products are formed in ptrdiff_t so that large images do not
  // overflow int.
  return static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch +
         static_cast<ptrdiff_t>(x) * f.bytes_per_pixel;
}

// value x 255 truncated toward zero; values beyond the int range saturate, NaN gives 0.
int FloatToChannel(float value) {
  const float scaled = value * 255.0f;
  // NaN is the one value unequal to itself. It would fail both range tests below and reach the
  // cast, which is undefined for it.
  if (!(scaled == scaled)) return 0;
  // 2147483520 is the largest float below 2^31, so whatever passes both tests fits an int. The
  // result is not clamped to 0..255: 2.0 gives 510, and 0.5 gives 127.
  if (scaled >= 2147483520.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int>(scaled);
}

// The checks shared by the pixel reads and writes: decode compressed data, then test the
// point and the pixels.
int PreparePixelAccess(BASEIMAGE* image, int x, int y) {
  // Decoding replaces the pixels, pitch and colour format and frees the compressed buffer, so
  // callers must read those fields after this call, and older pointers into the buffer become
  // stale. It runs before the point is tested, so even a point outside the image triggers it.
  if (DecodeCompressedBaseImage(image, 1) < 0) return -1;
  // The cast turns a negative coordinate into a huge value (-1 becomes 4294967295), so one
  // comparison covers both ends of the range.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->height)) {
    return -1;
  }
  return image->pixels == nullptr ? -1 : 0;
}

}  // namespace color_pack_detail

uint32_t PackColorInFormat(const ColorFormat* format, int red, int green, int blue, int alpha) {
  // Formats with 8-bit channels have a fixed byte order, red lowest, and bypass the masks.
  // Channels past the count are dropped: with two, blue and alpha are lost.
  if (format->channel_count != 0 && format->bits_per_channel == 8) {
    const uint32_t r = static_cast<uint32_t>(red) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(green) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(blue) & 0xFF;
    const uint32_t a = static_cast<uint32_t>(alpha) & 0xFF;
    switch (format->channel_count) {
      case 1:
        return r;
      case 2:
        return r | g << 8;
      case 3:
        return r | g << 8 | b << 16;
      default:
        return r | g << 8 | b << 16 | a << 24;
    }
  }
  if (format->bytes_per_pixel > 1) {
    uint32_t value = color_pack_detail::PackMasked(format, red, green, blue);
    if (format->alpha_width != 0) {
      value |= color_pack_detail::Narrow(alpha, format->alpha_width) << format->alpha_shift;
    }
    return value;
  }
  // Palette search by squared distance. The inputs are not masked here, unlike in the packing
  // above; within 0..255 the largest sum is 3 * 255 * 255 = 195075. All 256 entries are compared,
  // so unused ones must hold sensible colours.
  uint32_t best = 0;
  int best_distance = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = format->palette[i];
    const int dr = e.red - red;
    const int dg = e.green - green;
    const int db = e.blue - blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

void UnpackColorInFormat(const ColorFormat* format, uint32_t value, int* red, int* green, int* blue,
                         int* alpha) {
  using color_pack_detail::Raw;
  const ColorFormat& f = *format;
  // Raw 8-bit values already span 0..255 and widening would return them unchanged, so this branch
  // just saves the divisions. The masks decide here, not channel_count.
  if (f.red_width == 8 && f.green_width == 8 && f.blue_width == 8) {
    if (red) *red = static_cast<int>(Raw(value, f.red_mask, f.red_shift));
    if (green) *green = static_cast<int>(Raw(value, f.green_mask, f.green_shift));
    if (blue) *blue = static_cast<int>(Raw(value, f.blue_mask, f.blue_shift));
  } else {
    color_pack_detail::UnpackWidened(format, value, red, green, blue);
  }
  // A format without alpha has width 0 and reports alpha 0, not 255.
  if (alpha) {
    const uint32_t raw = Raw(value, f.alpha_mask, f.alpha_shift);
    *alpha =
        f.alpha_width == 8 ? static_cast<int>(raw) : color_pack_detail::Widen(raw, f.alpha_width);
  }
}

void SetScreenColorFormat(const ColorFormat* software_screen_format) {
  // With null the old screen_format stays in place but is not consulted while the flag is false.
  color_pack_detail::screen_is_software = software_screen_format != nullptr;
  if (software_screen_format != nullptr) {
    color_pack_detail::screen_format = *software_screen_format;
  }
}

uint32_t PackScreenColor(int red, int green, int blue) {
  if (!color_pack_detail::screen_is_software) {
    // The channels are not masked here, so they must lie in 0..255: a red of 256 would spill into
    // the alpha byte.
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue);
  }
  return color_pack_detail::PackMasked(&color_pack_detail::screen_format, red, green, blue);
}

int UnpackScreenColor(uint32_t color, int* red, int* green, int* blue) {
  if (!color_pack_detail::screen_is_software) {
    if (red) *red = static_cast<int>((color >> 16) & 0xFF);
    if (green) *green = static_cast<int>((color >> 8) & 0xFF);
    if (blue) *blue = static_cast<int>(color & 0xFF);
    return 0;
  }
  color_pack_detail::UnpackWidened(&color_pack_detail::screen_format, color, red, green, blue);
  return 0;
}

uint32_t PackArgbColor(int red, int green, int blue, int alpha) {
  // Alpha needs no mask because the shift by 24 pushes its higher bits out of the 32-bit value.
  return static_cast<uint32_t>(alpha) << 24 | (static_cast<uint32_t>(red) & 0xFF) << 16 |
         (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
}

Float4 MakeFloat4(Float4* out, float x, float y, float z, float w) {
  *out = Float4{x, y, z, w};
  return *out;
}

// Does no decoding and no palette look-up, unlike GetBaseImagePixel. A result of 0 can be a
// failure or a real pixel whose channels are all zero.
uint32_t GetBaseImagePixelARGB(const BASEIMAGE* image, int x, int y) {
  const ColorFormat& f = image->color_format;
  const int bytes = f.bytes_per_pixel;
  if (image->pixels == nullptr || bytes < 2 || bytes > 4) return 0;
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(image->width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(image->height)) {
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(image->pixels) +
                     static_cast<ptrdiff_t>(y) * image->pitch + static_cast<ptrdiff_t>(x) * bytes;
  const uint32_t value = ReadPixelBytes(p, bytes);
  // Each channel goes to the top of its byte (top_bit is the bit above the byte).
  auto place = [value](uint32_t mask, int shift, int width, int top_bit) -> uint32_t {
    // Without this test a missing alpha channel would be shifted by 32, which is undefined. Its
    // byte stays 0.
    if (width == 0) return 0;
    const uint32_t raw = (value & mask) >> shift;
    const int to = top_bit - width;
    // A 5-bit red of 31 has `to` = 24 - 5 = 19 and becomes 0xF80000, that is 248, where
    // GetBaseImagePixel would report 255. Channels wider than 8 bits first lose their low bits,
    // since `to` would fall below the byte.
    return to >= top_bit - 8 ? raw << to : (raw >> (width - 8)) << (top_bit - 8);
  };
  return place(f.blue_mask, f.blue_shift, f.blue_width, 8) |
         place(f.green_mask, f.green_shift, f.green_width, 16) |
         place(f.red_mask, f.red_shift, f.red_width, 24) |
         place(f.alpha_mask, f.alpha_shift, f.alpha_width, 32);
}

int GetBaseImagePixel(BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
  if (color_pack_detail::PreparePixelAccess(image, x, y) < 0) return -1;
  const ColorFormat& f = image->color_format;
  if (color_pack_detail::IsFloatPixel(f)) {
    int channel_bytes, channels;
    const uint8_t* p = color_pack_detail::FloatPixelAddress(image, x, y, &channel_bytes, &channels);
    if (p == nullptr) return -1;
    // Channels the format lacks, alpha included, are reported as 0.
    int values[4] = {0, 0, 0, 0};
    for (int i = 0; i < channels; ++i) {
      float v;
      if (channel_bytes == 2) {
        uint16_t h;
        std::memcpy(&h, p + i * 2, 2);
        v = HalfFloatToFloat(h);
      } else {
        std::memcpy(&v, p + i * 4, 4);
      }
      values[i] = color_pack_detail::FloatToChannel(v);
    }
    if (red) *red = values[0];
    if (green) *green = values[1];
    if (blue) *blue = values[2];
    if (alpha) *alpha = values[3];
    return 0;
  }
  const int bytes = f.bytes_per_pixel;
  const uint8_t* p = static_cast<const uint8_t*>(image->pixels) +
                     static_cast<ptrdiff_t>(y) * image->pitch + static_cast<ptrdiff_t>(x) * bytes;
  // The byte is an index, so the channels, alpha included, come from the palette entry.
  if (bytes == 1) {
    const PaletteEntry& e = f.palette[*p];
    if (red) *red = e.red;
    if (green) *green = e.green;
    if (blue) *blue = e.blue;
    if (alpha) *alpha = e.alpha;
    return 0;
  }
  // As with the other -1 returns, the out values have not been touched.
  if (bytes < 2 || bytes > 4) return -1;
  UnpackColorInFormat(&f, ReadPixelBytes(p, bytes), red, green, blue, alpha);
  return 0;
}

int SetBaseImagePixel(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha) {
  if (color_pack_detail::PreparePixelAccess(image, x, y) < 0) return -1;
  const ColorFormat& f = image->color_format;
  if (color_pack_detail::IsFloatPixel(f)) {
    int channel_bytes, channels;
    uint8_t* p = color_pack_detail::FloatPixelAddress(image, x, y, &channel_bytes, &channels);
    if (p == nullptr) return -1;
    const int values[4] = {red, green, blue, alpha};
    for (int i = 0; i < channels; ++i) {
      // Values are not clamped, so 510 is stored as 2.0.
      const float v = static_cast<float>(values[i]) / 255.0f;
      if (channel_bytes == 2) {
        const uint16_t h = FloatToHalfFloat(v);
        std::memcpy(p + i * 2, &h, 2);
      } else {
        std::memcpy(p + i * 4, &v, 4);
      }
    }
    return 0;
  }
  const int bytes = f.bytes_per_pixel;
  uint8_t* p = static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch +
               static_cast<ptrdiff_t>(x) * bytes;
  // In a palette image this stores the nearest entry's index and leaves the palette unchanged.
  // Reading the pixel back gives that entry's colour and alpha, not the ones passed in.
  WritePixelBytes(p, bytes, PackColorInFormat(&f, red, green, blue, alpha));
  return 0;
}

int GetBaseImageMaxPaletteIndex(const BASEIMAGE* image) {
  const ColorFormat& f = image->color_format;
  if (f.format_code != kColorFormatPlain || f.bytes_per_pixel != 1) return -1;
  // Without pixels, an image that claims a size is an error, while an empty one gives 0, just as
  // the loops below would.
  if (image->pixels == nullptr) return image->width > 0 && image->height > 0 ? -1 : 0;
  int highest = 0;
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row =
        static_cast<const uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
    // Stops at the width, so padding bytes up to the pitch do not count as indices.
    for (int x = 0; x < image->width; ++x) {
      if (row[x] > highest) {
        highest = row[x];
        if (highest == 255) return 255;
      }
    }
  }
  return highest;
}

}  // namespace ZiDiv
