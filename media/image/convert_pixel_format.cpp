// The conversion blit's choice of path: plain copies and the palette cases first, then the
// specialised loops for the common layouts, and the general per-pixel path for the rest.
#include "media/image/convert_pixel_format.h"

#include <cstddef>
#include <cstring>

#include "media/image/color_pack.h"
#include "media/image/convert_pixel_internal.h"
#include "media/image/pixel_bytes.h"

namespace ZiDiv::convert_pixel_format_detail {

using convert_pixel_detail::ConvertJob;

// Picks a conversion path for a rectangle of pixels between two formats and runs it.
// ConvertPixelFormatRect rejects empty rectangles, gathers pointers, pitches and options into a
// ConvertJob whose pointers already sit on the rectangle's first pixel, then tests its cases in
// turn, and the first match returns. The helpers before it walk that job row by row. Order
// matters: 8-bit index destinations are handled before the same-layout copy, which would otherwise
// take pairs with equal masks without comparing palettes or reporting the highest index.
bool IsChannelFormat(const ColorFormat& f) {
  return f.channel_count != 0 && f.bits_per_channel != 0;
}

// Float channels, or integer channels of 16 bits.
bool IsWideChannelFormat(const ColorFormat& f) {
  return IsChannelFormat(f) && (f.float_flag != 0 || f.bits_per_channel == 16);
}

// Palette formats count as mask formats too, so callers also test color_bits to tell indices from
// packed colours.
bool IsMaskFormat(const ColorFormat& f) { return f.channel_count == 0; }

// Channel formats carry alpha as their fourth channel, while mask formats have it only when
// alpha_width is not 0.
bool HasAlpha(const ColorFormat& f) {
  return IsChannelFormat(f) ? f.channel_count >= 4 : f.alpha_width != 0;
}

// The row number is widened before the multiplication: row 40000 at a pitch of 65536 is byte
// 2621440000, more than a 32-bit int holds. A negative pitch steps backwards through memory.
uint8_t* RowOf(const ConvertJob& job, int y) {
  return job.dest + static_cast<ptrdiff_t>(y) * job.dest_pitch;
}

const uint8_t* SourceRowOf(const ConvertJob& job, int y) {
  return job.source + static_cast<ptrdiff_t>(y) * job.source_pitch;
}

// Source and destination must not overlap, since memcpy does not allow it.
void CopyRows(const ConvertJob& job, size_t row_bytes) {
  // One copy is possible only when rows touch with no padding in either image. With padding or a
  // narrower rectangle it would overwrite bytes outside the rectangle. A negative pitch turns into
  // a huge size_t here, so it takes the row loop.
  if (job.dest_pitch == job.source_pitch && static_cast<size_t>(job.dest_pitch) == row_bytes) {
    std::memcpy(job.dest, job.source, row_bytes * static_cast<size_t>(job.height));
    return;
  }
  for (int y = 0; y < job.height; ++y) std::memcpy(RowOf(job, y), SourceRowOf(job, y), row_bytes);
}

// Two 4-bit indices per byte: the left pixel in the low nibble.
void PackNibbles(const ConvertJob& job) {
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = SourceRowOf(job, y);
    uint8_t* dp = RowOf(job, y);
    int x = 0;
    // Indices 3 and 10 become the byte 0xA3. Only the low four bits of each index survive.
    for (; x + 1 < job.width; x += 2) {
      *dp++ = static_cast<uint8_t>((sp[x] & 0x0F) | (sp[x + 1] & 0x0F) << 4);
    }
    // With an odd width the last byte is shared with the pixel to the right of the rectangle, so
    // its high nibble is read back and kept.
    if (x < job.width) *dp = static_cast<uint8_t>((*dp & 0xF0) | (sp[x] & 0x0F));
  }
}

// Each source index becomes the destination entry nearest to its colour.
void RemapPalette(const ConvertJob& job) {
  // The nearest-colour match runs once per palette entry rather than once per pixel; the pixel
  // loop is then a table lookup.
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = job.source_format->palette[i];
    map[i] = static_cast<uint8_t>(PackColorInFormat(job.dest_format, e.red, e.green, e.blue, 0));
  }
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = SourceRowOf(job, y);
    uint8_t* dp = RowOf(job, y);
    for (int x = 0; x < job.width; ++x) dp[x] = map[sp[x]];
  }
}

// Packed pixels matched to the nearest palette entry of the destination.
void MatchToPalette(const ConvertJob& job) {
  const ColorFormat& s = *job.source_format;
  const int bytes = s.bytes_per_pixel;
  // Remembers the last match, across row ends too, so a run of equal pixels costs one palette
  // search. The flag is needed because the first pixel may be 0, which would equal the initial
  // last_value without having been matched.
  bool have_last = false;
  uint32_t last_value = 0;
  uint8_t last_index = 0;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = SourceRowOf(job, y);
    uint8_t* dp = RowOf(job, y);
    for (int x = 0; x < job.width; ++x, sp += bytes) {
      const uint32_t value = ReadPixelBytes(sp, bytes);
      if (!have_last || value != last_value) {
        int r, g, b;
        UnpackColorInFormat(&s, value, &r, &g, &b, nullptr);
        last_index = static_cast<uint8_t>(PackColorInFormat(job.dest_format, r, g, b, 0));
        last_value = value;
        have_last = true;
      }
      dp[x] = last_index;
    }
  }
}

// Copies byte by byte because it must also look at each index. The result is 0 when all indices
// are 0.
int CopyIndices(const ConvertJob& job) {
  int highest = 0;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = SourceRowOf(job, y);
    uint8_t* dp = RowOf(job, y);
    for (int x = 0; x < job.width; ++x) {
      dp[x] = sp[x];
      if (sp[x] > highest) highest = sp[x];
    }
  }
  return highest;
}

// Same colour layout in and out, alpha only in the destination: the pixel equal to the key
// gets its alpha bits cleared, every other pixel its alpha bits set. The source's bits outside
// its colour channels are read as ones, so that their contents never hide the key.
void KeySameLayout(const ConvertJob& job) {
  const ColorFormat& s = *job.source_format;
  const ColorFormat& d = *job.dest_format;
  const int bytes = s.bytes_per_pixel;
  // Shifting a 32-bit value by 32 is undefined, so four-byte pixels get their full mask directly.
  // Two bytes give 0xFFFF.
  const uint32_t all = bytes >= 4 ? 0xFFFFFFFFu : (1u << (bytes * 8)) - 1;
  // With red 0x7C00, green 0x03E0 and blue 0x001F in two bytes this is 0x8000. If the key packs to
  // 0xFC1F, a source pixel 0x7C1F is read as 0xFC1F, matches, and is written as 0x7C1F with alpha
  // bit 0x8000 cleared; a pixel 0x0000 is written as 0x8000.
  const uint32_t non_color = all & ~(s.red_mask | s.green_mask | s.blue_mask);
  const uint32_t key = PackColorInFormat(&d, static_cast<int>((job.key_color >> 16) & 0xFF),
                                         static_cast<int>((job.key_color >> 8) & 0xFF),
                                         static_cast<int>(job.key_color & 0xFF), 255) |
                       non_color;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* sp = SourceRowOf(job, y);
    uint8_t* dp = RowOf(job, y);
    for (int x = 0; x < job.width; ++x, sp += bytes, dp += bytes) {
      const uint32_t v = ReadPixelBytes(sp, bytes) | non_color;
      WritePixelBytes(dp, bytes, v == key ? v & ~d.alpha_mask : v);
    }
  }
}

}  // namespace ZiDiv::convert_pixel_format_detail

namespace ZiDiv {

int ConvertPixelFormatRect(void* dest, int dest_pitch, const ColorFormat* dest_format,
                           const void* source, int source_pitch, const ColorFormat* source_format,
                           const void* alpha, int alpha_pitch, const ColorFormat* alpha_format,
                           int dest_x, int dest_y, const ImageRect* source_rect, int color_key_flag,
                           uint32_t key_color, int color_zero_flag, int alpha_from_red_flag,
                           int palette_remap_flag) {
  using namespace convert_pixel_format_detail;
  // Subtracting in 64 bits keeps the sign right: left 2000000000 and right -2000000000 give
  // -4000000000 and are rejected, where 32 bits would wrap to 294967296.
  const int64_t width = int64_t{source_rect->right} - source_rect->left;
  const int64_t height = int64_t{source_rect->bottom} - source_rect->top;
  if (width <= 0 || height <= 0) return -1;
  const ColorFormat& s = *source_format;
  const ColorFormat& d = *dest_format;
  // Block-compressed data has no pixels to convert.
  if (s.format_code != kColorFormatPlain || d.format_code != kColorFormatPlain) return -1;

  // When this is false the job's alpha fields stay null from the value initialisation, and
  // MakeContext takes that as no alpha image.
  const bool use_alpha_image = alpha != nullptr && alpha_format != nullptr && HasAlpha(d);
  ConvertJob job{};
  job.dest_pitch = dest_pitch;
  job.dest_format = dest_format;
  job.source_pitch = source_pitch;
  job.source_format = source_format;
  job.width = static_cast<int>(width);
  job.height = static_cast<int>(height);
  // For top 2, left 3, a pitch of 256 and four-byte pixels the start is 2 * 256 + 3 * 4 = 524
  // bytes in.
  job.source = static_cast<const uint8_t*>(source) +
               static_cast<ptrdiff_t>(source_rect->top) * source_pitch +
               static_cast<ptrdiff_t>(source_rect->left) * s.bytes_per_pixel;
  if (use_alpha_image) {
    job.alpha = static_cast<const uint8_t*>(alpha) +
                static_cast<ptrdiff_t>(source_rect->top) * alpha_pitch +
                static_cast<ptrdiff_t>(source_rect->left) * alpha_format->bytes_per_pixel;
    job.alpha_pitch = alpha_pitch;
    job.alpha_format = alpha_format;
  }
  // One-byte destinations hold indices and take no key.
  job.color_key = color_key_flag != 0 && HasAlpha(d) && !HasAlpha(s) && !use_alpha_image &&
                  alpha_from_red_flag == 0 && d.bytes_per_pixel > 1;
  // The top byte is dropped, so 0xFF102030 and 0x00102030 name the same key.
  job.key_color = key_color & 0xFFFFFF;
  job.color_zero = color_zero_flag != 0;
  job.alpha_from_red = alpha_from_red_flag != 0;
  // Leaves the alpha image out, so the raw copies below test use_alpha_image separately.
  const bool no_options = !job.color_key && !job.color_zero && !job.alpha_from_red;
  // Kept apart from job.dest because a 4-bit destination needs a different x offset from the same
  // row start.
  uint8_t* const dest_origin =
      static_cast<uint8_t*>(dest) + static_cast<ptrdiff_t>(dest_y) * dest_pitch;
  job.dest = dest_origin + static_cast<ptrdiff_t>(dest_x) * d.bytes_per_pixel;

  // Both branches return, so no float or 16-bit channel format gets past this point.
  if (IsWideChannelFormat(s) || IsWideChannelFormat(d)) {
    if (s.float_flag == d.float_flag && s.bits_per_channel == d.bits_per_channel &&
        s.channel_count == d.channel_count && s.bytes_per_pixel == d.bytes_per_pixel &&
        no_options && !use_alpha_image) {
      CopyRows(job, static_cast<size_t>(job.width) * s.bytes_per_pixel);
      return 0;
    }
    return convert_pixel_detail::ConvertGeneral(job);
  }

  if (d.color_bits == 4 && IsMaskFormat(d)) {
    // An odd dest_x would start in the middle of a byte, which PackNibbles cannot do. An even one
    // divides exactly: x 6 is byte 3.
    if (s.color_bits != 8 || (dest_x & 1) != 0) return -1;
    job.dest = dest_origin + dest_x / 2;
    PackNibbles(job);
    return 0;
  }

  if (d.color_bits == 8 && IsMaskFormat(d)) {
    // Equal palettes need no remap and go on to CopyIndices, as do differing ones when the flag is
    // 0; the indices are then copied unchanged.
    if (palette_remap_flag != 0 && s.color_bits == 8 && IsMaskFormat(s) && no_options &&
        std::memcmp(s.palette, d.palette, sizeof(s.palette)) != 0) {
      RemapPalette(job);
      return 0;
    }
    if ((s.color_bits == 16 || s.color_bits == 24 || s.color_bits == 32) && IsMaskFormat(s) &&
        no_options) {
      MatchToPalette(job);
      return 0;
    }
    if (!job.color_zero && !job.alpha_from_red) {
      if (s.color_bits != 8) return -1;
      return CopyIndices(job);
    }
  }

  // Equal colour masks mean the colour bits can move as they are. The raw copy also needs equal
  // alpha masks, while the key case has alpha in the destination only.
  if (IsMaskFormat(s) && IsMaskFormat(d) && s.color_bits == d.color_bits &&
      s.red_mask == d.red_mask && s.green_mask == d.green_mask && s.blue_mask == d.blue_mask) {
    if (s.alpha_mask == d.alpha_mask && no_options && !use_alpha_image) {
      CopyRows(job, static_cast<size_t>(job.width) * s.bytes_per_pixel);
      return 0;
    }
    if (job.color_key && !job.color_zero && s.bytes_per_pixel >= 2 && s.bytes_per_pixel <= 4) {
      KeySameLayout(job);
      return 0;
    }
  }

  // A false result means the specialised loops did not take the job, and the general path does it
  // instead.
  if (convert_pixel_detail::ConvertDirect(job)) return 0;
  return convert_pixel_detail::ConvertGeneral(job);
}

}  // namespace ZiDiv
