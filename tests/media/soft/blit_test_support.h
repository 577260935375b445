#pragma once
// Small helpers for building and reading MEMIMGs in the software-renderer tests.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/soft/draw_state.h"
#include "media/soft/mem_img.h"

namespace blit_test_support {

// A MEMIMG that releases itself.
struct Image {
  ZiDiv::MEMIMG img{};
  Image() = default;
  Image(int w, int h, int format, int palette = 0, int alpha = 0, uint32_t key = 0) {
    Create(w, h, format, palette, alpha, key);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { ZiDiv::ReleaseMemImg(&img); }
  int Create(int w, int h, int format, int palette = 0, int alpha = 0, uint32_t key = 0) {
    return ZiDiv::CreateMemImg(&img, w, h, -1, key, format, palette, alpha);
  }
  ZiDiv::MEMIMG* get() { return &img; }
  ZiDiv::MemImgBase* base() const { return img.base; }
  int size() const { return ZiDiv::MemImgPixelSize(&img); }
  uint8_t* At(int x, int y) { return img.pixels + y * img.base->pitch + x * size(); }
  uint32_t Get(int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), static_cast<size_t>(size()));
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(size())); }
  void Fill(uint32_t v) { ZiDiv::FillMemImgRect(&img, nullptr, v); }
  // The whole pixel buffer of the base, padding included.
  std::vector<uint8_t> Bytes() const {
    const auto n = static_cast<size_t>(img.base->pitch) * static_cast<size_t>(img.base->height);
    return std::vector<uint8_t>(img.base->pixels, img.base->pixels + n);
  }
  void SetPalette(int index, uint32_t entry) {
    const int bytes = img.base->format == 0 ? 2 : 4;
    std::memcpy(static_cast<uint8_t*>(img.base->palette) + index * bytes, &entry,
                static_cast<size_t>(bytes));
  }
};

// The kernels' tables built, pattern weights of the plainest pattern graph, mode 0 at full
// strength and white brightness.
inline void ResetKernelState() {
  ZiDiv::BuildMemImgTables();
  ZiDiv::BuildPatternThresholdTable(0, 0);
  ZiDiv::SetMemImgBlendMode(0, 255);
  ZiDiv::SetMemImgDrawBrightness(0xFFFFFF);
}

}  // namespace blit_test_support
