#include "media/soft/mem_img.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/image/base_image.h"
#include "media/soft/soft_memory.h"

namespace ZiDiv::mem_img_detail {

constexpr const char* kSource = "DxMemImg";
constexpr size_t kPaletteBlockBytes = 2048;
constexpr size_t kPaletteBytes = 1024;

MemImgPixelFormat g_screen_format = 0;

int PixelSizeOf(MemImgPixelFormat format, int use_palette, int use_alpha) {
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
  while (v < p) {
    v *= 2;
    ++l;
  }
  return v == pitch ? l : -1;
}

// A base reused after a failed creation may still hold buffers from that attempt.
void FreeBuffers(MemImgBase* base) {
  SoftFree(base->pixels);
  base->pixels = nullptr;
  SoftFree(base->palette);
  base->palette = nullptr;
  base->palette_copy = nullptr;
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
  if (pitch == -1) {
    real_pitch = (row_bytes + 15) / 16 * 16;
    if (real_pitch > INT32_MAX) return -1;
  } else if (pitch < row_bytes) {
    return -1;
  }

  MemImgBase* base = image->base;
  if (base == nullptr) {
    base = static_cast<MemImgBase*>(SoftAllocZeroed(sizeof(MemImgBase), kSource, __LINE__));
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
    auto* block = static_cast<uint8_t*>(SoftAllocZeroed(kPaletteBlockBytes, kSource, __LINE__));
    if (block == nullptr) return -1;
    base->palette = block;
    base->palette_copy = block + kPaletteBytes;
  }

  base->pitch = static_cast<int32_t>(real_pitch);
  base->pitch_log2 = PitchLog2(pitch == -1 ? row_bytes : real_pitch, real_pitch);
  base->color_data = GetMemImgColorData(format, use_alpha, use_palette);

  const size_t bytes = static_cast<size_t>(real_pitch) * static_cast<size_t>(height);
  base->pixels = static_cast<uint8_t*>(SoftAlloc(bytes, kSource, __LINE__));
  if (base->pixels == nullptr) return -1;

  image->width = width;
  image->height = height;
  image->marker = kMemImgMarker;
  image->pixels = base->pixels;
  return 0;
}

int CreateMemImgOfFormat(MEMIMG* image, int width, int height, MemImgPixelFormat format) {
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
  if (image->marker != kMemImgMarker) return;
  MemImgBase* base = image->base;
  if (base != nullptr && --base->ref_count <= 0) {
    mem_img_detail::FreeBuffers(base);
    SoftFree(base);
  }
  image->base = nullptr;
  image->marker = 0;
}

int IsMemImgValid(const MEMIMG* image) {
  return image->marker == kMemImgMarker && image->base != nullptr ? 1 : 0;
}

int MemImgPixelSize(const MEMIMG* image) {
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

}  // namespace ZiDiv
