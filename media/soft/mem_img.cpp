/*
 * Builds pixel buffers, hands out views of them, and fills or converts their contents. Creation
 * settles format and pitch, allocates the shared base and sets the record's marker last; filling,
 * copying, converting and deriving first test that marker. Deriving adds to the base's count and
 * releasing subtracts, so the buffers go when the last record lets go. Copies and conversions clip
 * to both images before the pixel converter runs, because it works on raw pointers and pitches.
 */
#include "media/soft/mem_img.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/image/base_image.h"
#include "media/core/memory.h"
#include "media/image/convert_pixel_format.h"

namespace ZiDiv::mem_img_detail {

constexpr const char* kSource = "DxMemImg";
constexpr size_t kPaletteBlockBytes = 2048;
constexpr size_t kPaletteBytes = 1024;

MemImgPixelFormat g_screen_format = 0;

int PixelSizeOf(MemImgPixelFormat format, int use_palette, int use_alpha) {
  // The result sizes the rows and must agree with bytes_per_pixel in the image's colour data,
  // which later addressing uses.
  if (format == 0 && use_alpha) return 4;
  if (use_palette) return 1;
  switch (format) {
    case 0: return 2;
    case 1: return 4;
    case 2: return 1;
    default: return 2;
  }
}

// L when the pitch is 2^L, else -1; P is the pitch, or the row bytes for a derived pitch.
int32_t PitchLog2(int64_t p, int64_t pitch) {
  int64_t v = 1;
  int32_t l = 0;
  // Ten one-byte pixels give a derived pitch of 16: v stops at 16 and the result is 4. A pitch of
  // 400 stops at 512, which differs, so -1 comes back.
  while (v < p) {
    v *= 2;
    ++l;
  }
  return v == pitch ? l : -1;
}

// A base reused after a failed creation may still hold buffers from that attempt.
void FreeBuffers(MemImgBase* base) {
  FreeTrackedMemory(base->pixels);
  base->pixels = nullptr;
  FreeTrackedMemory(base->palette);
  base->palette = nullptr;
  // This points into the palette block, so it is cleared with it and never freed by itself.
  base->palette_copy = nullptr;
}

// Clips a conversion to what both images hold: the source rectangle to the source's
// bounds (and to the alpha image's, when there is one), with the destination point moved
// alike, then to the destination's bounds. The conversion itself checks nothing, so a
// rectangle that reaches past either image would read or write outside it.
void ClipConversion(ImageRect* rect, int32_t src_w, int32_t src_h, int* dst_x, int* dst_y,
                    int32_t dst_w, int32_t dst_h) {
  int64_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  int64_t x = *dst_x, y = *dst_y;
  // A start below 0 on either side moves both starts up by the same amount.
  auto raise = [](int64_t& start, int64_t& other) {
    if (start < 0) {
      other -= start;
      start = 0;
    }
  };
  raise(l, x);
  raise(t, y);
  // With l = -3 and x = 5 the first pass gives 0 and 8; with l = 0 and x = -2 this one gives 2 and
  // 0. It can only raise l, so the earlier result holds.
  raise(x, l);
  raise(y, t);
  // The last term is the room left in the destination: from l = 10 to x = 40 in a 64-wide image, r
  // stops at 34 and 24 columns are converted.
  r = std::min<int64_t>({r, src_w, l + (dst_w - x)});
  b = std::min<int64_t>({b, src_h, t + (dst_h - y)});
  if (r < l || x > dst_w) r = l;
  if (b < t || y > dst_h) b = t;
  *rect = ImageRect{static_cast<int32_t>(std::min<int64_t>(l, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(t, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(r, INT32_MAX)),
                    static_cast<int32_t>(std::min<int64_t>(b, INT32_MAX))};
  *dst_x = static_cast<int>(std::min<int64_t>(x, INT32_MAX));
  *dst_y = static_cast<int>(std::min<int64_t>(y, INT32_MAX));
}

}  // namespace ZiDiv::mem_img_detail

namespace ZiDiv {

int CreateMemImg(MEMIMG* image, int width, int height, int pitch, uint32_t color_key,
                 MemImgPixelFormat format, int use_palette, int use_alpha) {
  using namespace mem_img_detail;
  if (image->marker == kMemImgMarker) return -1;
  if (format == 2 || format == 3) {
    use_palette = 0;
    use_alpha = 0;
  }
  if (use_palette) use_alpha = 0;
  use_palette = use_palette ? 1 : 0;
  use_alpha = use_alpha ? 1 : 0;

  // Sizes are checked before anything is allocated: a negative size, a pitch shorter than
  // a row or a buffer beyond the addressable range is refused without a change.
  if (width < 0 || height < 0 || format < 0 || format > 3) return -1;
  const int pixel_size = PixelSizeOf(format, use_palette, use_alpha);
  const int64_t row_bytes = int64_t{width} * pixel_size;
  int64_t real_pitch = pitch;
  // Twenty row bytes become 32. The upper limit matters because the base stores its pitch in 32
  // bits. A negative pitch other than -1 fails the row test below.
  if (pitch == -1) {
    real_pitch = (row_bytes + 15) / 16 * 16;
    if (real_pitch > INT32_MAX) return -1;
  } else if (pitch < row_bytes) {
    return -1;
  }

  MemImgBase* base = image->base;
  // An unmarked record may carry a base from a failed attempt, which is reused here. The record
  // must therefore be zeroed before first use, since a stray pointer would be dereferenced.
  if (base == nullptr) {
    base = static_cast<MemImgBase*>(AllocTrackedMemoryZeroed(sizeof(MemImgBase), kSource, __LINE__));
    if (base == nullptr) return -1;
    image->base = base;
  } else {
    FreeBuffers(base);
  }

  base->width = width;
  base->height = height;
  base->ref_count = 1;
  base->use_color_key = 1;
  base->color_key = color_key;
  base->format = format;
  base->use_palette = use_palette;
  base->use_alpha = use_alpha;

  if (use_palette) {
    auto* block = static_cast<uint8_t*>(AllocTrackedMemoryZeroed(kPaletteBlockBytes, kSource, __LINE__));
    if (block == nullptr) return -1;
    base->palette = block;
    base->palette_copy = block + kPaletteBytes;
  }

  base->pitch = static_cast<int32_t>(real_pitch);
  base->pitch_log2 = PitchLog2(pitch == -1 ? row_bytes : real_pitch, real_pitch);
  base->color_data = GetMemImgColorData(format, use_alpha, use_palette);

  const size_t bytes = static_cast<size_t>(real_pitch) * static_cast<size_t>(height);
  base->pixels = static_cast<uint8_t*>(AllocTrackedMemoryZeroed(bytes, kSource, __LINE__));
  if (base->pixels == nullptr) return -1;

  // The record is filled only once the allocations have succeeded, so after a failure it still
  // counts as holding no image.
  image->width = width;
  image->height = height;
  image->marker = kMemImgMarker;
  image->pixels = base->pixels;
  return 0;
}

int CreateMemImgOfFormat(MEMIMG* image, int width, int height, MemImgPixelFormat format) {
  // Wiping drops any base pointer without lowering its count, so an image the record still holds
  // has to be released first.
  std::memset(image, 0, sizeof(*image));
  if (format == -1) format = mem_img_detail::g_screen_format;
  return CreateMemImg(image, width, height, -1, 0, format, 0, 0);
}

int SetMemImgScreenFormat(MemImgPixelFormat format) {
  mem_img_detail::g_screen_format = format;
  return 0;
}

MemImgPixelFormat GetMemImgScreenFormat() { return mem_img_detail::g_screen_format; }

void MakeDerivedMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width,
                       int height) {
  if (!IsMemImgValid(parent)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0) return;
  if (int64_t{x} + width > parent->width || int64_t{y} + height > parent->height) return;
  // Base and address are read before the release below, which clears the record when view and
  // parent are the same. At x = 3, y = 2 with 4-byte pixels and a pitch of 64, the view starts 140
  // bytes past the parent's first pixel.
  MemImgBase* base = parent->base;
  uint8_t* pixels = parent->pixels + static_cast<ptrdiff_t>(x) * MemImgPixelSize(parent) +
                    static_cast<ptrdiff_t>(y) * base->pitch;
  // The new hold is taken before the old one is dropped, so a view re-derived from its own
  // base (or from itself) never frees what it is about to show.
  ++base->ref_count;
  ReleaseMemImg(view);
  view->width = width;
  view->height = height;
  view->marker = kMemImgMarker;
  view->pixels = pixels;
  view->base = base;
}

void ReleaseMemImg(MEMIMG* image) {
  // Releasing clears the marker, so a second call on the same record stops here and cannot lower
  // the count twice.
  if (image->marker != kMemImgMarker) return;
  MemImgBase* base = image->base;
  if (base != nullptr && --base->ref_count <= 0) {
    mem_img_detail::FreeBuffers(base);
    FreeTrackedMemory(base);
  }
  image->base = nullptr;
  image->marker = 0;
}

int MemImgPixelSize(const MEMIMG* image) {
  // No validity test is made: the record must hold an image, because its base is dereferenced.
  return image->base->color_data->bytes_per_pixel;
}

void FillMemImgRect(MEMIMG* image, const IntRect* rect, uint32_t value) {
  if (!IsMemImgValid(image)) return;
  IntRect r{0, 0, image->width, image->height};
  if (rect != nullptr) {
    const IntRect bounds = r;
    r = *rect;
    ClipRectToRect(&r, &bounds);
  }
  const int size = MemImgPixelSize(image);
  const int32_t pitch = image->base->pitch;
  const int count = r.right - r.left;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = image->pixels + static_cast<ptrdiff_t>(y) * pitch +
                   static_cast<ptrdiff_t>(r.left) * size;
    // The value is cut to the pixel size: 0x12345678 writes 0x78 to one-byte pixels and 0x5678 to
    // two-byte ones.
    if (size == 1) {
      std::memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
    } else if (size == 2) {
      const auto v = static_cast<uint16_t>(value);
      for (int i = 0; i < count; ++i) std::memcpy(row + 2 * i, &v, 2);
    } else {
      for (int i = 0; i < count; ++i) std::memcpy(row + 4 * i, &value, 4);
    }
  }
}

int CopyMemImgRect(MEMIMG* dst, const MEMIMG* src, const IntRect* src_rect, int dst_x,
                   int dst_y) {
  if (!IsMemImgValid(dst) || !IsMemImgValid(src)) return -1;
  ImageRect rect{0, 0, src->width, src->height};
  if (src_rect != nullptr) rect = {src_rect->left, src_rect->top, src_rect->right, src_rect->bottom};
  mem_img_detail::ClipConversion(&rect, src->width, src->height, &dst_x, &dst_y, dst->width,
                                 dst->height);
  return ConvertPixelFormatRect(dst->pixels, dst->base->pitch, dst->base->color_data,
                                src->pixels, src->base->pitch, src->base->color_data, nullptr, 0,
                                nullptr, dst_x, dst_y, &rect, 0, 0, 0, 0, 0);
}

int ConvertBaseImageToMemImg(const BASEIMAGE* src, const BASEIMAGE* alpha, MEMIMG* dst,
                             int src_x, int src_y, int width, int height, int dst_x,
                             int dst_y, int use_color_key) {
  if (!IsMemImgValid(dst)) return -1;
  MemImgBase* base = dst->base;
  ImageRect rect{src_x, src_y, static_cast<int32_t>(std::clamp<int64_t>(int64_t{src_x} + width, INT32_MIN, INT32_MAX)),
                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{src_y} + height, INT32_MIN, INT32_MAX))};
  int32_t src_w = src->width, src_h = src->height;
  // Formats 2 and 3 convert without the alpha image, so its size limits the area for formats 0 and
  // 1 alone.
  if (alpha != nullptr && base->format < 2) {
    src_w = std::min(src_w, alpha->width);
    src_h = std::min(src_h, alpha->height);
  }
  mem_img_detail::ClipConversion(&rect, src_w, src_h, &dst_x, &dst_y, dst->width, dst->height);

  if (base->format == 2 || base->format == 3) {
    // The single-channel image takes the source's red channel.
    ConvertPixelFormatRect(dst->pixels, base->pitch, base->color_data, src->pixels, src->pitch,
                           &src->color_format, nullptr, 0, nullptr, dst_x, dst_y, &rect, 0, 0, 1,
                           1, 0);
    return 0;
  }

  const int result = ConvertPixelFormatRect(
      dst->pixels, base->pitch, base->color_data, src->pixels, src->pitch, &src->color_format,
      alpha != nullptr ? alpha->pixels : nullptr, alpha != nullptr ? alpha->pitch : 0,
      alpha != nullptr ? &alpha->color_format : nullptr, dst_x, dst_y, &rect, use_color_key,
      base->color_key, 0, 0, 0);
  if (result < 0) return result;
  // The converter's result is taken as the highest palette index, so 15 gives a count of 16. With
  // an alpha image the stored count stays as it was.
  if (alpha == nullptr && base->use_palette) base->palette_count = result + 1;

  if (base->use_palette) {
    // All 256 entries are replaced however small the rectangle, so pixels converted earlier from a
    // source with another palette now look up the new colours. The source must supply 256 entries.
    const PaletteEntry* entries = src->color_format.palette;
    if (base->format == 0) {
      auto* out = static_cast<uint16_t*>(base->palette);
      for (int i = 0; i < 256; ++i) {
        // Red 255, green 128 and blue 8 become 31, 32 and 1, packed as 0xFC01.
        out[i] = static_cast<uint16_t>((entries[i].red >> 3) << 11 | (entries[i].green >> 2) << 5 |
                                       (entries[i].blue >> 3));
      }
      std::memcpy(base->palette_copy, base->palette, 512);
    } else {
      auto* out = static_cast<uint32_t*>(base->palette);
      for (int i = 0; i < 256; ++i) {
        out[i] = uint32_t{entries[i].red} << 16 | uint32_t{entries[i].green} << 8 | entries[i].blue;
      }
      std::memcpy(base->palette_copy, base->palette, 1024);
    }
  }
  // An alpha image keeps the setting made at creation. The flag lives in the shared base, so a
  // change reaches the other views too.
  if (!base->use_alpha) base->use_color_key = use_color_key != 0 ? 1 : 0;
  return 0;
}

}  // namespace ZiDiv
