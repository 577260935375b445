/*
 * Turns raw movie frames in planar or packed YUV layouts into 32-bit pixels, or rearranges them
 * into a luminance plane and an interleaved U, V plane. A decode call first checks the target
 * image, then walks the chroma groups, works out one set of chroma terms per group and adds each
 * pixel's luminance to it. The packed layouts share one decoder and one splitter driven by a table
 * of byte offsets, and the 4:2:0 layouts share a template that differs in where U and V are found.
 * Nothing is kept between calls, and frame and plane sizes are the caller's to guarantee.
 */
#include "media/image/yuv.h"

#include <cstddef>
#include <cstring>

namespace ZiDiv::yuv_detail {

// Full-range YCbCr to RGB in 15-bit fixed point. The chroma terms of one U, V sample are
// worked out once and shared by every pixel it covers.
struct Chroma {
  int32_t blue;
  int32_t green;
  int32_t red;
};

// The large constants are the 128 offset of U and V multiplied out beforehand: 58064 * 128 =
// 7432192, 45940 * 128 = 5880320 and (11272 + 23396) * 128 = 4437504. With u = v = 128 all three
// terms are therefore 0 and the pixel is a pure grey.
inline Chroma MakeChroma(int u, int v) {
  return Chroma{58064 * u - 7432192, 4437504 - 11272 * u - 23396 * v, 45940 * v - 5880320};
}

// Drops the 15 fraction bits without rounding. The upper limit is 255 * 32768 + 1: a sum of
// exactly 8355840 still shifts to 255, and larger sums must be caught before the cast would cut
// them to a byte.
inline uint8_t Clamp15(int32_t sum) {
  if (sum < 0) return 0;
  if (sum >= 8355841) return 255;
  return static_cast<uint8_t>(sum >> 15);
}

// With y = 100, u = 228 and v = 128, blue is 3276800 + 5806400 = 9083200 and clamps to 255, green
// is 3276800 - 1127200 = 2149600 and gives 65, and red stays 100. The sums stay far inside 32 bits
// for byte inputs.
inline void PutPixel(uint8_t* out, int y, const Chroma& c) {
  const int32_t luma = y * 32768;
  out[0] = Clamp15(luma + c.blue);
  out[1] = Clamp15(luma + c.green);
  out[2] = Clamp15(luma + c.red);
  out[3] = 255;
}

// Rows are stepped by the image's pitch, not by the frame width, since the image may be wider than
// the frame. The product is widened first so that large images do not overflow int.
inline uint8_t* ImageRow(BASEIMAGE* image, int y) {
  return static_cast<uint8_t*>(image->pixels) + static_cast<ptrdiff_t>(y) * image->pitch;
}

// The decoders write four bytes per pixel over the frame's size.
bool ImageFits(const BASEIMAGE* image, int width, int height) {
  // The image may be larger than the frame; the surplus is not touched. Negative frame sizes are
  // refused, while a zero size passes and the loops then write nothing.
  return width >= 0 && height >= 0 && image->pixels != nullptr &&
         image->color_format.format_code == kColorFormatPlain &&
         image->color_format.bytes_per_pixel == 4 && image->width >= width &&
         image->height >= height;
}

// Packed 4:2:2 rows: each group of 4 bytes holds two luminance samples and one U, V pair at
// the given byte offsets.
struct PackedOrder {
  int y0, u, y1, v;
};

// The initialisers follow the member order y0, u, y1, v, not the order of the bytes in the frame:
// here U is byte 0 and the first luminance sample is byte 1.
constexpr PackedOrder kUyvy{1, 0, 3, 2};
constexpr PackedOrder kYuy2{0, 1, 2, 3};
constexpr PackedOrder kYvyu{0, 3, 2, 1};

int DecodePacked(const uint8_t* frame, int width, int height, BASEIMAGE* image,
                 const PackedOrder& order) {
  if (!ImageFits(image, width, height)) return -1;
  for (int y = 0; y < height; ++y) {
    // The stride is 2 * width even when width is odd. A width of 5 gives rows of 10 bytes, of
    // which two groups (8 bytes) are decoded into four pixels.
    const uint8_t* in = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* out = ImageRow(image, y);
    for (int g = 0; g < width / 2; ++g, in += 4, out += 8) {
      const Chroma c = MakeChroma(in[order.u], in[order.v]);
      PutPixel(out, in[order.y0], c);
      PutPixel(out + 4, in[order.y1], c);
    }
  }
  return 0;
}

// Both output planes have rows of width bytes, as each group yields two luminance bytes and one U,
// V pair. The output sizes are not checked here, so each plane must have room for width * height
// bytes.
int SplitPacked(const uint8_t* frame, int width, int height, uint8_t* luminance, uint8_t* chroma,
                const PackedOrder& order) {
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = frame + static_cast<ptrdiff_t>(y) * 2 * width;
    uint8_t* luma_row = luminance + static_cast<ptrdiff_t>(y) * width;
    uint8_t* chroma_row = chroma + static_cast<ptrdiff_t>(y) * width;
    for (int g = 0; g < width / 2; ++g, in += 4) {
      luma_row[2 * g] = in[order.y0];
      luma_row[2 * g + 1] = in[order.y1];
      chroma_row[2 * g] = in[order.u];
      chroma_row[2 * g + 1] = in[order.v];
    }
  }
  return 0;
}

// 4:2:0 frames: one chroma sample per 2x2 block; `chroma_at` gives the U and V of block
// (column i, row pair j).
template <typename ChromaAt>
int Decode420(const uint8_t* frame, int width, int height, BASEIMAGE* image, ChromaAt chroma_at) {
  // Works on two image rows at a time so that each chroma sample is fetched and converted once for
  // its four pixels. The halved loop bounds leave an odd last column or row unwritten.
  if (!ImageFits(image, width, height)) return -1;
  for (int j = 0; j < height / 2; ++j) {
    const uint8_t* luma0 = frame + static_cast<ptrdiff_t>(2 * j) * width;
    const uint8_t* luma1 = luma0 + width;
    uint8_t* out0 = ImageRow(image, 2 * j);
    uint8_t* out1 = ImageRow(image, 2 * j + 1);
    for (int i = 0; i < width / 2; ++i) {
      int u, v;
      chroma_at(i, j, &u, &v);
      const Chroma c = MakeChroma(u, v);
      PutPixel(out0 + 8 * i, luma0[2 * i], c);
      PutPixel(out0 + 8 * i + 4, luma0[2 * i + 1], c);
      PutPixel(out1 + 8 * i, luma1[2 * i], c);
      PutPixel(out1 + 8 * i + 4, luma1[2 * i + 1], c);
    }
  }
  return 0;
}

// A zero or negative dimension gives 0 instead of a huge size_t, so the copies below move nothing
// for it.
size_t PlaneSize(int width, int height) {
  return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

}  // namespace ZiDiv::yuv_detail

namespace ZiDiv {

int DecodeNv11FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  using namespace yuv_detail;
  if (!ImageFits(image, width, height)) return -1;
  const uint8_t* chroma_plane = frame + PlaneSize(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* luma = frame + static_cast<ptrdiff_t>(y) * width;
    // The chroma plane has a row for each image row, half as wide as the luminance. At width 8 a
    // row holds 4 bytes, two U, V pairs, each covering four pixels.
    const uint8_t* chroma = chroma_plane + static_cast<ptrdiff_t>(y) * (width / 2);
    uint8_t* out = ImageRow(image, y);
    for (int g = 0; g < width / 4; ++g, luma += 4, chroma += 2, out += 16) {
      const Chroma c = MakeChroma(chroma[0], chroma[1]);
      for (int k = 0; k < 4; ++k) PutPixel(out + 4 * k, luma[k], c);
    }
  }
  return 0;
}

int DecodeNv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  const uint8_t* chroma = frame + yuv_detail::PlaneSize(width, height);
  return yuv_detail::Decode420(frame, width, height, image, [=](int i, int j, int* u, int* v) {
    // Chroma rows are as long as luminance rows, since width / 2 pairs take two bytes each.
    const uint8_t* pair = chroma + static_cast<ptrdiff_t>(j) * width + 2 * i;
    *u = pair[0];
    *v = pair[1];
  });
}

int DecodeYv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  const int chroma_width = width / 2;
  const uint8_t* v_plane = frame + yuv_detail::PlaneSize(width, height);
  // V is stored before U, so the U plane is found by skipping a whole quarter-size V plane.
  const uint8_t* u_plane = v_plane + yuv_detail::PlaneSize(chroma_width, height / 2);
  return yuv_detail::Decode420(frame, width, height, image, [=](int i, int j, int* u, int* v) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(j) * chroma_width + i;
    *u = u_plane[at];
    *v = v_plane[at];
  });
}

int DecodeUyvyFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return yuv_detail::DecodePacked(frame, width, height, image, yuv_detail::kUyvy);
}

int DecodeYuy2FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return yuv_detail::DecodePacked(frame, width, height, image, yuv_detail::kYuy2);
}

int DecodeYvyuFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
  return yuv_detail::DecodePacked(frame, width, height, image, yuv_detail::kYvyu);
}

int SplitNv11FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  const size_t luma_size = yuv_detail::PlaneSize(width, height);
  std::memcpy(luminance, frame, luma_size);
  // The pairs are interleaved in the frame already, so one block copy does. An 8 x 4 frame has 32
  // luminance bytes followed by 16 chroma bytes.
  std::memcpy(chroma, frame + luma_size, yuv_detail::PlaneSize(width / 2, height));
  return 0;
}

int SplitNv12FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  const size_t luma_size = yuv_detail::PlaneSize(width, height);
  std::memcpy(luminance, frame, luma_size);
  std::memcpy(chroma, frame + luma_size, yuv_detail::PlaneSize(width, height / 2));
  return 0;
}

int SplitYv12FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  const size_t luma_size = yuv_detail::PlaneSize(width, height);
  const int chroma_width = width / 2;
  std::memcpy(luminance, frame, luma_size);
  const uint8_t* v_plane = frame + luma_size;
  const uint8_t* u_plane = v_plane + yuv_detail::PlaneSize(chroma_width, height / 2);
  // The two separate planes are woven into U, V pairs, giving the same chroma arrangement as the
  // NV12 split. Output rows advance by width, so an odd width leaves the last byte of each row
  // unwritten.
  for (int j = 0; j < height / 2; ++j) {
    uint8_t* out = chroma + static_cast<ptrdiff_t>(j) * width;
    const ptrdiff_t row = static_cast<ptrdiff_t>(j) * chroma_width;
    for (int i = 0; i < chroma_width; ++i) {
      out[2 * i] = u_plane[row + i];
      out[2 * i + 1] = v_plane[row + i];
    }
  }
  return 0;
}

int SplitUyvyFrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  return yuv_detail::SplitPacked(frame, width, height, luminance, chroma, yuv_detail::kUyvy);
}

int SplitYuy2FrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  return yuv_detail::SplitPacked(frame, width, height, luminance, chroma, yuv_detail::kYuy2);
}

int SplitYvyuFrameToPlanes(const uint8_t* frame, int width, int height, uint8_t* luminance,
                           uint8_t* chroma) {
  return yuv_detail::SplitPacked(frame, width, height, luminance, chroma, yuv_detail::kYvyu);
}

}  // namespace ZiDiv
