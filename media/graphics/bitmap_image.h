#pragma once
// A bitmap seen as a base image: over the bitmap's own rows where its layout allows that, else
// a converted copy (bottom-up rows, palettes, run-length data) that the holder frees.
#include "media/image/base_image.h"
#include "media/image/dib.h"

namespace ZiDiv {

class BitmapImage {
 public:
  BitmapImage() = default;
  ~BitmapImage() { Release(); }
  BitmapImage(const BitmapImage&) = delete;
  BitmapImage& operator=(const BitmapImage&) = delete;

  // 0 or -1 (nothing held then).
  int Convert(const BitmapInfo* info, const void* bits) {
    Release();
    if (info == nullptr || ConvertDIBToBaseImage(info, bits, &image_, 0) != 0) {
      image_ = BASEIMAGE{};
      return -1;
    }
    bits_ = bits;
    return 0;
  }
  const BASEIMAGE* get() const { return image_.pixels != nullptr ? &image_ : nullptr; }

 private:
  void Release() {
    if (image_.pixels != nullptr && image_.pixels != bits_) ReleaseBaseImage(&image_);
    image_ = BASEIMAGE{};
    bits_ = nullptr;
  }
  BASEIMAGE image_{};
  const void* bits_ = nullptr;
};

}  // namespace ZiDiv
