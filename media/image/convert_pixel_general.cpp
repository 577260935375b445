// The general path of the conversion blit: one pixel at a time between any two formats, with
// every per-channel constant worked out once before the loops.
#include <cstddef>
#include <cstring>

#include "media/image/convert_pixel_internal.h"
#include "media/image/pixel_bytes.h"

namespace ZiDiv::convert_pixel_general_detail {

// Converts pixels one at a time between any of the handled formats by way of a neutral
// SourcePixel. MakeContext first turns the job into a Context of masks, widths, scales and flags,
// which the pixel functions then only read. For each pixel ConvertPixel calls ReadSource and hands
// the result to WritePacked for mask formats or WriteChannels for channel formats. ConvertGeneral
// drives this over a rectangle, and BuildGeneralLookup drives it over the 256 values of a one-byte
// source, so a table entry follows the same arithmetic as a directly converted pixel.
enum class SourceKind { kPacked, kPalette, kFloat32, kHalf, kInt16, kChannel8 };
// kNone stands for layouts that neither writer handles: mask formats outside one to four bytes,
// and channels that are not 8, 16 or 32 bits wide. ConvertGeneral does not enter its pixel loop
// for it.
enum class DestKind { kPacked, kFloat32, kHalf, kInt16, kChannel8, kNone };

// The mask is in pixel position and the shift brings it down to bit 0. A width of 0 means the
// format lacks the channel.
struct Channel {
  uint32_t mask;
  int shift;
  int width;
};

// Brings a channel value from one bit width to another: narrowing drops low bits, widening
// fills the new low bits with the fraction v / (2^from - 1), so that the largest value stays
// the largest (a 5-bit 31 becomes 255).
struct Rescale {
  int from;
  int to;

  uint32_t operator()(uint32_t v) const {
    // Comes first so that equal widths, including 0 to 0, pass the value through untouched.
    if (from == to) return v;
    // From 8 to 5 bits, 255 >> 3 gives 31 and 7 gives 0.
    if (to < from) return v >> (from - to);
    // A channel of no width has a largest value of 0, which would be the divisor below.
    if (from == 0) return 0;
    const int k = to - from;
    const uint64_t wide = uint64_t{v} << k;
    // For 16 going from 5 to 8 bits, 16 << 3 is 128 and 16 * 7 / 31 adds 3, giving 131. The 64-bit
    // product leaves room for wide channels.
    return static_cast<uint32_t>(wide + uint64_t{v} * ((uint64_t{1} << k) - 1) /
                                            ((uint64_t{1} << from) - 1));
  }
};

// One source pixel: raw channel values by the source's (effective) masks, and for channel
// formats also the channels as floats from 0 to 1 and as 16-bit values.
struct SourcePixel {
  uint32_t raw[4];
  float unit[4];
  uint16_t wide[4];
};

// Filled once per job and constant afterwards. The palette pointers are borrowed from the job's
// formats, which must outlive it.
struct Context {
  SourceKind source_kind;
  int source_bytes;
  int source_channels;
  Channel source[4];  // red, green, blue, alpha
  const PaletteEntry* source_palette;

  DestKind dest_kind;
  int dest_bytes;
  int dest_channels;
  Channel dest[4];
  uint32_t dest_unused;
  // The largest alpha value at bit 0: 255 for mask 0xFF000000, 1 for mask 0x8000, and 0 without
  // alpha.
  uint32_t full_alpha;

  bool rescale;
  Rescale color[3];
  Rescale source_alpha;

  bool color_key;
  // The key's channels at the source's widths, because they are compared with raw source values
  // before any rescaling.
  uint32_t key_raw[3];

  bool alpha_image;
  int alpha_bytes;
  Channel alpha_red;
  const PaletteEntry* alpha_palette;
  Rescale alpha_image_scale;

  bool alpha_from_red;
  bool color_zero;
};

Channel ChannelOf(uint32_t mask, int shift, int width) { return Channel{mask, shift, width}; }

void MaskChannels(const ColorFormat& f, Channel out[4]) {
  out[0] = ChannelOf(f.red_mask, f.red_shift, f.red_width);
  out[1] = ChannelOf(f.green_mask, f.green_shift, f.green_width);
  out[2] = ChannelOf(f.blue_mask, f.blue_shift, f.blue_width);
  out[3] = ChannelOf(f.alpha_mask, f.alpha_shift, f.alpha_width);
}

bool IsChannelFormat(const ColorFormat& f) {
  return f.channel_count != 0 && f.bits_per_channel != 0;
}

// 8 bits at red 16, green 8, blue 0, alpha 24: how channel-format sources are seen by the
// mask arithmetic.
void Argb8Channels(Channel out[4]) {
  // For channel sources only the widths are used, since ReadSource fills raw directly with values
  // from 0 to 255 and never applies these masks.
  out[0] = ChannelOf(0xFF0000, 16, 8);
  out[1] = ChannelOf(0xFF00, 8, 8);
  out[2] = ChannelOf(0xFF, 0, 8);
  out[3] = ChannelOf(0xFF000000, 24, 8);
}

// Cuts the key down as the source's own precision would: 0x84 becomes 16 in a 5-bit channel. A
// missing channel gives 0, and so does a raw value read through an empty mask, so it cannot
// prevent a match.
uint32_t NarrowKey(uint32_t value8, int width) {
  if (width == 0) return 0;
  return width <= 8 ? value8 >> (8 - width) : value8 << (width - 8);
}

Context MakeContext(const convert_pixel_detail::ConvertJob& job) {
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  Context c{};
  c.source_bytes = s.bytes_per_pixel;
  // The per-pixel arrays hold four channels, so further ones are ignored here; source_bytes still
  // steps over the whole pixel.
  c.source_channels = s.channel_count > 4 ? 4 : s.channel_count;
  c.source_palette = s.palette;
  if (IsChannelFormat(s)) {
    c.source_kind = s.float_flag
                        ? (s.bits_per_channel == 16 ? SourceKind::kHalf : SourceKind::kFloat32)
                    : s.bits_per_channel == 16 ? SourceKind::kInt16
                                               : SourceKind::kChannel8;
    Argb8Channels(c.source);
  } else {
    // One-byte mask formats are read as palette indices. The entry's colour is then split with the
    // format's own masks, just like a packed pixel.
    c.source_kind = s.bytes_per_pixel == 1 ? SourceKind::kPalette : SourceKind::kPacked;
    MaskChannels(s, c.source);
  }

  c.dest_bytes = d.bytes_per_pixel;
  c.dest_channels = d.channel_count > 4 ? 4 : d.channel_count;
  MaskChannels(d, c.dest);
  c.dest_unused = d.unused_mask;
  if (IsChannelFormat(d)) {
    c.dest_kind = d.float_flag ? (d.bits_per_channel == 16 ? DestKind::kHalf : DestKind::kFloat32)
                  : d.bits_per_channel == 16 ? DestKind::kInt16
                                             : DestKind::kChannel8;
    if (d.bits_per_channel != 8 && d.bits_per_channel != 16 && d.bits_per_channel != 32) {
      c.dest_kind = DestKind::kNone;
    }
  } else {
    c.dest_kind =
        d.bytes_per_pixel >= 1 && d.bytes_per_pixel <= 4 ? DestKind::kPacked : DestKind::kNone;
  }
  // The width test avoids relying on the shift of an absent channel.
  c.full_alpha = c.dest[3].width == 0 ? 0 : c.dest[3].mask >> c.dest[3].shift;

  c.rescale = c.source[0].width != c.dest[0].width || c.source[1].width != c.dest[1].width;
  for (int i = 0; i < 3; ++i) c.color[i] = Rescale{c.source[i].width, c.dest[i].width};
  c.source_alpha = c.rescale ? Rescale{c.source[3].width, c.dest[3].width} : Rescale{0, 0};

  c.color_key = job.color_key;
  // Red, green and blue sit at bits 16, 8 and 0 of the key, so i = 1 shifts by 8 and picks green.
  for (int i = 0; i < 3; ++i) {
    const uint32_t key8 = (job.key_color >> (16 - 8 * i)) & 0xFF;
    c.key_raw[i] = NarrowKey(key8, c.source[i].width);
  }

  // A destination of four channels has alpha as its fourth.
  const bool dest_alpha = c.dest[3].width != 0 || (IsChannelFormat(d) && d.channel_count >= 4);
  // Without alpha in the destination the image is never read, even if the job carries one.
  c.alpha_image = job.alpha != nullptr && job.alpha_format != nullptr && dest_alpha;
  if (c.alpha_image) {
    const ColorFormat& a = *job.alpha_format;
    c.alpha_bytes = a.bytes_per_pixel;
    c.alpha_red = ChannelOf(a.red_mask, a.red_shift, a.red_width);
    c.alpha_palette = a.palette;
    c.alpha_image_scale = Rescale{a.red_width, c.dest[3].width};
  }
  c.alpha_from_red = job.alpha_from_red;
  c.color_zero = job.color_zero;
  return c;
}

// Keeps the later conversions to integers in range: converting a float that does not fit the
// integer type is undefined.
float ClampUnit(float v) {
  if (!(v > 0.0f)) return 0.0f;  // also NaN
  return v > 1.0f ? 1.0f : v;
}

// Gives the layout of Argb8Channels, with blue in the low byte and alpha in the top byte.
uint32_t PaletteValue(const PaletteEntry& e) {
  return uint32_t{e.blue} | uint32_t{e.green} << 8 | uint32_t{e.red} << 16 |
         uint32_t{e.alpha} << 24;
}

// Channels that a channel format lacks read as full, so a two-channel source gets blue and alpha
// of 1. Mask formats fill only raw, which is why the writers must check the source kind before
// using unit or wide.
void ReadSource(const Context& c, const uint8_t* p, SourcePixel* out) {
  switch (c.source_kind) {
    case SourceKind::kPacked:
    case SourceKind::kPalette: {
      const uint32_t v = c.source_kind == SourceKind::kPalette ? PaletteValue(c.source_palette[*p])
                                                               : ReadPixelBytes(p, c.source_bytes);
      for (int i = 0; i < 4; ++i) out->raw[i] = (v & c.source[i].mask) >> c.source[i].shift;
      return;
    }
    case SourceKind::kFloat32:
    case SourceKind::kHalf:
      for (int i = 0; i < 4; ++i) {
        float v = 1.0f;
        if (i < c.source_channels) {
          if (c.source_kind == SourceKind::kHalf) {
            uint16_t h;
            // Copied as bytes because the pixel address need not be aligned for the value's type.
            std::memcpy(&h, p + 2 * i, 2);
            v = HalfFloatToFloat(h);
          } else {
            std::memcpy(&v, p + 4 * i, 4);
          }
        }
        v = ClampUnit(v);
        out->unit[i] = v;
        // The fraction is cut off, not rounded: 0.5 becomes 127 here and 32767 in wide.
        out->raw[i] = static_cast<uint32_t>(v * 255.0f);
        out->wide[i] = static_cast<uint16_t>(v * 65535.0f);
      }
      return;
    case SourceKind::kInt16:
      for (int i = 0; i < 4; ++i) {
        uint16_t v = 0xFFFF;
        if (i < c.source_channels) std::memcpy(&v, p + 2 * i, 2);
        // Keeps the high byte, so 0x80FF and 0x8000 look the same to a packed destination and to
        // the colour key.
        out->raw[i] = v >> 8;
        out->unit[i] = static_cast<float>(v) / 65535.0f;
        out->wide[i] = v;
      }
      return;
    case SourceKind::kChannel8:
      for (int i = 0; i < 4; ++i) {
        const uint8_t v = i < c.source_channels ? p[i] : 0xFF;
        out->raw[i] = v;
        out->unit[i] = static_cast<float>(v) / 255.0f;
        // 257 repeats the byte in both halves: 128 becomes 0x8080 and 255 becomes 65535, so full
        // stays full.
        out->wide[i] = static_cast<uint16_t>(v * 257);
      }
      return;
  }
}

// True exactly for the kinds whose unit and wide values ReadSource fills.
bool SourceIsChannelFormat(const Context& c) {
  return c.source_kind != SourceKind::kPacked && c.source_kind != SourceKind::kPalette;
}

// The red of an alpha image's pixel and the largest value of that red.
void AlphaImageRed(const Context& c, const uint8_t* alpha_pixel, uint32_t* red, uint32_t* max) {
  // A one-byte alpha image holds indices, so its red comes from the palette colour, not from the
  // index itself.
  const uint32_t v = c.alpha_bytes == 1 ? PaletteValue(c.alpha_palette[*alpha_pixel])
                                        : ReadPixelBytes(alpha_pixel, c.alpha_bytes);
  *red = (v & c.alpha_red.mask) >> c.alpha_red.shift;
  *max = c.alpha_red.width == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << c.alpha_red.width) - 1);
}

// The alpha of a packed destination, in the destination's alpha width.
uint32_t DestAlpha(const Context& c, const SourcePixel& s, const uint8_t* alpha_pixel) {
  if (c.dest[3].width == 0) return 0;
  if (c.alpha_from_red) return s.raw[0];
  // The key is tested on unscaled source values; after narrowing, different source colours could
  // become equal and be keyed as well. It also takes precedence over an alpha image.
  if (c.color_key) {
    const bool key =
        s.raw[0] == c.key_raw[0] && s.raw[1] == c.key_raw[1] && s.raw[2] == c.key_raw[2];
    return key ? 0 : c.full_alpha;
  }
  if (c.alpha_image) {
    uint32_t red = 0, max = 0;
    AlphaImageRed(c, alpha_pixel, &red, &max);
    // An 8-bit red of 200 becomes 12 in a 4-bit alpha.
    return c.alpha_image_scale(red);
  }
  if (c.source[3].width != 0) return c.source_alpha(s.raw[3]);
  // With no other origin for alpha the pixel is opaque.
  return c.full_alpha;
}

void WritePacked(const Context& c, const SourcePixel& s, const uint8_t* alpha_pixel, uint8_t* out) {
  uint32_t value = 0;
  // Skipping the loop leaves the colour bits 0, while alpha is still worked out from the untouched
  // source values.
  if (!c.color_zero) {
    for (int i = 0; i < 3; ++i) {
      const uint32_t v = c.rescale ? c.color[i](s.raw[i]) : s.raw[i];
      // The mask keeps a value too wide for its channel from spilling into the neighbouring one.
      value |= (v << c.dest[i].shift) & c.dest[i].mask;
    }
  }
  value |= (DestAlpha(c, s, alpha_pixel) << c.dest[3].shift) & c.dest[3].mask;
  // Bits that belong to no channel are written as ones in two-byte and four-byte pixels.
  if (c.dest_bytes == 2 || c.dest_bytes == 4) value |= c.dest_unused;
  WritePixelBytes(out, c.dest_bytes, value);
}

// Writes the fourth channel as the fraction value / max of its full value (full when max is 0).
void WriteFractionAlpha(const Context& c, uint32_t value, uint32_t max, uint8_t* out) {
  if (c.dest_kind == DestKind::kFloat32 || c.dest_kind == DestKind::kHalf) {
    const float f = max == 0 ? 1.0f : static_cast<float>(value) / static_cast<float>(max);
    if (c.dest_kind == DestKind::kFloat32) {
      // Three 4-byte channels come before the fourth; with 2-byte channels the offset is 6.
      std::memcpy(out + 12, &f, 4);
    } else {
      const uint16_t h = FloatToHalfFloat(f);
      std::memcpy(out + 6, &h, 2);
    }
  } else if (c.dest_kind == DestKind::kInt16) {
    // The product is taken in 64 bits because a wide red times 65535 can exceed 32. A value of 128
    // out of 255 gives 32896.
    const uint16_t v = static_cast<uint16_t>(max == 0 ? 0xFFFF : uint64_t{value} * 65535 / max);
    std::memcpy(out + 6, &v, 2);
  } else if (c.dest_kind == DestKind::kChannel8) {
    out[3] = static_cast<uint8_t>(max == 0 ? 0xFF : uint64_t{value} * 255 / max);
  }
}

void WriteChannels(const Context& c, const SourcePixel& s, const uint8_t* alpha_pixel, uint8_t* out) {
  const bool channel_source = SourceIsChannelFormat(c);
  // An alpha image gives the fourth channel its red, as a fraction of that red's largest value.
  const bool alpha_from_image = c.alpha_image && !c.alpha_from_red;
  uint32_t image_red = 0, image_red_max = 0;
  if (alpha_from_image) AlphaImageRed(c, alpha_pixel, &image_red, &image_red_max);
  // With the colour key the fourth channel is 0 for the key's pixels and full for the others.
  const bool keyed = c.color_key && !c.alpha_from_red;
  // Uses the raw source values, so zeroing the colours on output does not affect which pixels
  // match.
  const bool is_key = keyed && s.raw[0] == c.key_raw[0] && s.raw[1] == c.key_raw[1] && s.raw[2] == c.key_raw[2];
  for (int i = 0; i < c.dest_channels; ++i) {
    // Destinations with fewer than four channels never reach this index, so neither the key nor
    // the alpha image writes past their pixel.
    if (i == 3 && keyed) {
      WriteFractionAlpha(c, is_key ? 0 : 1, 1, out);
      continue;
    }
    if (i == 3 && alpha_from_image) {
      WriteFractionAlpha(c, image_red, image_red_max, out);
      continue;
    }
    // Only the three colours are zeroed. The fourth channel still gets its value, even when that
    // value is the source's red.
    const bool zero = c.color_zero && i < 3;
    const int from = i == 3 && c.alpha_from_red ? 0 : i;
    const Channel& sc = c.source[from];
    // The shift is done in 64 bits so that a 32-bit channel gives 0xFFFFFFFF instead of an
    // undefined shift.
    const uint32_t max = sc.width == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << sc.width) - 1);
    switch (c.dest_kind) {
      case DestKind::kFloat32:
      case DestKind::kHalf: {
        float v;
        if (zero) {
          v = 0.0f;
        } else if (channel_source) {
          v = s.unit[from];
        } else {
          // A channel missing from a mask source has no largest value to divide by and is written
          // as full. A 5-bit 16 becomes 16 / 31, about 0.516.
          v = max == 0 ? 1.0f : static_cast<float>(s.raw[from]) / static_cast<float>(max);
        }
        if (c.dest_kind == DestKind::kHalf) {
          const uint16_t h = FloatToHalfFloat(v);
          std::memcpy(out + 2 * i, &h, 2);
        } else {
          std::memcpy(out + 4 * i, &v, 4);
        }
        break;
      }
      case DestKind::kInt16: {
        uint16_t v;
        if (zero) {
          v = 0;
        } else if (channel_source) {
          v = s.wide[from];
        } else {
          v = max == 0 ? 0xFFFF : static_cast<uint16_t>(uint64_t{s.raw[from]} * 65535 / max);
        }
        std::memcpy(out + 2 * i, &v, 2);
        break;
      }
      case DestKind::kChannel8: {
        uint32_t v;
        if (zero) {
          v = 0;
        } else if (channel_source) {
          v = s.raw[from];
        } else {
          // A 5-bit 16 gives 16 * 255 / 31 = 131, the same as Rescale gives for a packed
          // destination.
          v = max == 0 ? 0xFF : static_cast<uint32_t>(uint64_t{s.raw[from]} * 255 / max);
        }
        out[i] = static_cast<uint8_t>(v);
        break;
      }
      default:
        break;
    }
  }
}

// The alpha pointer may be null, because it is read only when the context's alpha_image is set.
void ConvertPixel(const Context& c, const uint8_t* source, const uint8_t* alpha, uint8_t* dest) {
  SourcePixel s;
  ReadSource(c, source, &s);
  if (c.dest_kind == DestKind::kPacked) {
    WritePacked(c, s, alpha, dest);
  } else {
    WriteChannels(c, s, alpha, dest);
  }
}

}  // namespace ZiDiv::convert_pixel_general_detail

namespace ZiDiv::convert_pixel_detail {

int ConvertGeneral(const ConvertJob& job) {
  using namespace convert_pixel_general_detail;
  const Context c = MakeContext(job);
  if (c.dest_kind == DestKind::kNone) return 0;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
    // Follows the context, not job.alpha, since MakeContext may have turned the alpha image down.
    const uint8_t* alpha =
        c.alpha_image ? job.alpha + static_cast<ptrdiff_t>(y) * job.alpha_pitch : nullptr;
    uint8_t* dest = job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
    for (int x = 0; x < job.width; ++x) {
      ConvertPixel(c, source, alpha, dest);
      source += c.source_bytes;
      if (alpha != nullptr) alpha += c.alpha_bytes;
      dest += c.dest_bytes;
    }
  }
  return 0;
}

// The source must have one-byte pixels, because ConvertPixel is pointed at a single index byte.
// The key, zeroing and alpha-from-red options are worked into the entries, so a table is valid
// only for the options and palette it was built with.
void BuildGeneralLookup(const ConvertJob& job, uint32_t lookup[256]) {
  using namespace convert_pixel_general_detail;
  ConvertJob plain = job;
  // An alpha image varies by position and cannot be part of a table indexed by source value alone.
  plain.alpha = nullptr;
  const Context c = MakeContext(plain);
  for (int i = 0; i < 256; ++i) {
    const uint8_t index = static_cast<uint8_t>(i);
    // Sixteen bytes hold the largest pixel a writer produces, four 32-bit floats. Zeroing gives
    // bytes that are not written a defined value.
    uint8_t out[16] = {};
    ConvertPixel(c, &index, nullptr, out);
    lookup[i] = ReadPixelBytes(out, c.dest_bytes);
  }
}

}  // namespace ZiDiv::convert_pixel_detail
