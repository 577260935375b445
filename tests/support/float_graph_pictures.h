#pragma once
// Pictures of four 32-bit float channels for graphs of float textures, with values below 0 and
// above 1, pictures in the other layouts of channels wider than 8 bits, graphs that they are
// transferred into or loaded from, and the check of a texture read back against its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"
#include "media/image/color_pack.h"

namespace testsupport {

struct FloatPicture {
  std::string name;
  int width = 0, height = 0;
  std::vector<float> texels;  // four a pixel (r, g, b, a), row by row

  const float* At(int x, int y) const { return &texels[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The 4 x 4 noise picture: pixel k (row by row) is (t, t, t, 1), t the k-th of these greys.
inline FloatPicture NoisePicture() {
  static const float kGreys[16] = {-0.572441f, 0.197599f,  0.575093f,  -0.518323f, -0.267191f, 0.373371f,
                                   0.570049f,  0.168796f,  -0.400464f, -0.727753f, -0.899124f, -0.234358f,
                                   -0.282207f, 0.222607f,  0.469522f,  0.743825f};
  FloatPicture p{"the 4 x 4 noise picture", 4, 4, {}};
  for (float t : kGreys) p.texels.insert(p.texels.end(), {t, t, t, 1.0f});
  return p;
}

// 5 x 3, each channel its own slope through 0: red -1.25..1.0, green 2.5..0.5, blue -0.7..0.5,
// alpha 1, 0.4, -0.2 by row.
inline FloatPicture OddFloatPicture() {
  FloatPicture p{"a 5 x 3 picture", 5, 3, {}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      p.texels.insert(p.texels.end(), {-1.25f + 0.5f * x + 0.125f * y, 2.5f - 0.375f * x - 0.25f * y,
                                       0.3f * static_cast<float>(x * y) - 0.7f, 1.0f - 0.6f * y});
  return p;
}

// The picture as a blend graph holds it: its alpha is its red, and, converted with that option,
// every channel is clamped to 0..1.
inline FloatPicture AlphaFromRed(FloatPicture picture) {
  picture.name += " as a blend graph";
  for (size_t i = 0; i < picture.texels.size(); i += 4) {
    picture.texels[i + 3] = picture.texels[i];
    for (size_t k = 0; k < 4; ++k) picture.texels[i + k] = std::clamp(picture.texels[i + k], 0.0f, 1.0f);
  }
  return picture;
}

// Checks level 0 of a texture piece (`texels`, rows `pitch` bytes apart, texture_width x
// texture_height, `bytes` a texel) byte for byte against the packed rows of a picture of
// picture_width x picture_height in the same layout: the piece at (piece_x, piece_y) holds the
// used_width x used_height pixels of the picture there and, where the texture is larger, their
// last column and row repeated once beside them. Reports the first four texels that differ;
// returns how many do.
inline int CountTexelsOffThePictureBytes(const uint8_t* picture, int picture_width, int bytes, int piece_x,
                                         int piece_y, int used_width, int used_height, const uint8_t* texels,
                                         size_t pitch, int texture_width, int texture_height) {
  int wrong = 0;
  const int w = std::min(texture_width, used_width + 1), h = std::min(texture_height, used_height + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int px = piece_x + std::min(x, used_width - 1), py = piece_y + std::min(y, used_height - 1);
      const uint8_t* expected = picture + (static_cast<size_t>(py) * picture_width + px) * bytes;
      const uint8_t* got = texels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * bytes;
      if (std::memcmp(got, expected, static_cast<size_t>(bytes)) != 0 && ++wrong <= 4) {
        std::string text;
        for (int k = 0; k < bytes; ++k)
          text += std::to_string(got[k]) + "/" + std::to_string(expected[k]) + (k + 1 < bytes ? " " : "");
        ADD_FAILURE() << "texel " << x << "," << y << " (picture " << px << "," << py << "), bytes got/expected: "
                      << text;
      }
    }
  return wrong;
}

// Checks level 0 of a texture of four 32-bit floats (`texels`, rows `pitch` bytes apart) of
// texture_width x texture_height against the picture, texel for texel and exactly: the picture's
// texels and, where the texture is larger, its last column and row repeated once beside it.
// Reports the first four that differ; returns how many do.
inline int CountTexelsOffThePicture(const FloatPicture& picture, const uint8_t* texels, size_t pitch,
                                    int texture_width, int texture_height) {
  return CountTexelsOffThePictureBytes(reinterpret_cast<const uint8_t*>(picture.texels.data()), picture.width, 16,
                                       0, 0, picture.width, picture.height, texels, pitch, texture_width,
                                       texture_height);
}

// A picture in one of the channel layouts of the texture table (16-bit integers, half floats or
// floats; one, two or four channels), packed rows, with values an 8-bit route cannot carry:
// floats below 0, above 1 and between the 8-bit steps, 16-bit integers that are no multiple of
// 257.
struct ChannelPicture {
  const char* name;
  int texture_format;  // the table's index of the layout
  int channels, bits, is_float;
  int width, height;
  std::vector<uint8_t> bytes;
  int Bytes() const { return channels * bits / 8; }
};

inline ChannelPicture MakeChannelPicture(const char* name, int texture_format, int channels, int bits, int is_float,
                                         int width, int height) {
  ChannelPicture p{name, texture_format, channels, bits, is_float, width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < channels; ++k) {
        const float value = -1.3f + 0.4375f * static_cast<float>(x) - 0.6f * static_cast<float>(y) + 0.27f * k;
        if (is_float != 0 && bits == 32) {
          uint8_t b[4];
          std::memcpy(b, &value, 4);
          p.bytes.insert(p.bytes.end(), b, b + 4);
        } else {
          const uint16_t v = is_float != 0 ? ZiDiv::FloatToHalfFloat(value)
                                           : static_cast<uint16_t>(x * 7919 + y * 10007 + k * 31337 + 0x1234);
          p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)});
        }
      }
  return p;
}

// The picture's packed rows in a layout of the same kind of channel with `channels` channels
// (at least the picture's): the channels the picture lacks hold 1.0 (floats) or 0xFFFF.
inline std::vector<uint8_t> WidenedChannelBytes(const ChannelPicture& picture, int channels) {
  const int size = picture.bits / 8;
  uint8_t one[4];
  if (picture.is_float != 0 && size == 4) {
    const float f = 1.0f;
    std::memcpy(one, &f, 4);
  } else {
    const uint16_t v = picture.is_float != 0 ? ZiDiv::FloatToHalfFloat(1.0f) : uint16_t{0xFFFF};
    std::memcpy(one, &v, 2);
  }
  std::vector<uint8_t> out;
  for (size_t at = 0; at < picture.bytes.size(); at += static_cast<size_t>(picture.Bytes())) {
    out.insert(out.end(), picture.bytes.begin() + static_cast<std::ptrdiff_t>(at),
               picture.bytes.begin() + static_cast<std::ptrdiff_t>(at) + picture.Bytes());
    for (int k = picture.channels; k < channels; ++k) out.insert(out.end(), one, one + size);
  }
  return out;
}

// The layouts of channels wider than 8 bits, each as a picture of width x height.
inline std::vector<ChannelPicture> WideChannelPictures(int width, int height) {
  return {MakeChannelPicture("four 16-bit integers", 24, 4, 16, 0, width, height),
          MakeChannelPicture("four half floats", 25, 4, 16, 1, width, height),
          MakeChannelPicture("four floats", 26, 4, 32, 1, width, height),
          MakeChannelPicture("one 16-bit integer", 28, 1, 16, 0, width, height),
          MakeChannelPicture("one half float", 29, 1, 16, 1, width, height),
          MakeChannelPicture("one float", 30, 1, 32, 1, width, height),
          MakeChannelPicture("two 16-bit integers", 32, 2, 16, 0, width, height),
          MakeChannelPicture("two half floats", 33, 2, 16, 1, width, height),
          MakeChannelPicture("two floats", 34, 2, 32, 1, width, height)};
}

// The picture in an image of its layout (release it with ReleaseBaseImage); -1 when it cannot
// be made.
inline int MakeChannelImage(const ChannelPicture& picture, ZiDiv::BASEIMAGE* image) {
  using namespace ZiDiv;
  const ColorFormat* layout = GetTextureColorFormat(picture.texture_format);
  if (layout == nullptr || CreateBaseImageInFormat(picture.width, picture.height, layout, image) != 0) return -1;
  const size_t row = static_cast<size_t>(picture.width) * picture.Bytes();
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(static_cast<uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch,
                picture.bytes.data() + static_cast<size_t>(y) * row, row);
  return 0;
}

// Fixed settings (32 bits, no alpha) for a graph of the picture's layout.
inline void ChannelGraphSettings(const ChannelPicture& picture, ZiDiv::GraphCreateSettings* settings) {
  ZiDiv::InitGraphCreateSettingsFixed(settings, 32, 0, 0);
  settings->float_channels = picture.is_float;
  settings->channel_count = picture.channels;
  settings->channel_bits = picture.bits;
}

// A graph of the picture's layout and size (its textures at most `max_texture` wide and high,
// 0: the device's largest; a blend graph with `blend_graph` set), the picture transferred into
// it in its own layout; -1 when it cannot be made.
inline int MakeChannelGraph(const ChannelPicture& picture, int max_texture, int blend_graph = 0,
                            const ZiDiv::BASEIMAGE* alpha = nullptr) {
  using namespace ZiDiv;
  BASEIMAGE image{};
  if (MakeChannelImage(picture, &image) != 0) return -1;
  GraphCreateSettings settings;
  ChannelGraphSettings(picture, &settings);
  settings.max_texture_size = max_texture;
  settings.blend_graph = blend_graph;
  int graph = MakeGraphFromSettings(&settings, picture.width, picture.height, 0, 0, 0);
  if (graph >= 0 && BltBaseImageToGraph(&image, alpha, 0, 0, graph, 0) != 0) {
    ReleaseGraphHandle(graph);
    graph = -1;
  }
  ReleaseBaseImage(&image);
  return graph;
}

// The float picture as a picture of four 32-bit float channels.
inline ChannelPicture AsChannelPicture(const FloatPicture& picture) {
  ChannelPicture p{picture.name.c_str(), 26, 4, 32, 1, picture.width, picture.height, {}};
  const auto* bytes = reinterpret_cast<const uint8_t*>(picture.texels.data());
  p.bytes.assign(bytes, bytes + picture.texels.size() * sizeof(float));
  return p;
}

// A graph of four 32-bit float channels of the picture's size (a blend graph with `blend_graph`
// set), the picture transferred into it with the alpha image, when one is given; -1 when it
// cannot be made.
inline int MakeFloatGraph(const FloatPicture& picture, int blend_graph = 0, const ZiDiv::BASEIMAGE* alpha = nullptr) {
  return MakeChannelGraph(AsChannelPicture(picture), 0, blend_graph, alpha);
}

// The red of the alpha image made for a picture: (x * 53 + y * 97) mod 256.
inline int AlphaImageRed(int x, int y) { return (x * 53 + y * 97) & 0xFF; }

// An alpha image of the picture's size whose red is AlphaImageRed (green and blue 0).
inline ZiDiv::BASEIMAGE AlphaImageFor(const FloatPicture& picture) {
  ZiDiv::BASEIMAGE alpha{};
  ZiDiv::CreateBaseImageXRGB8(picture.width, picture.height, &alpha);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) ZiDiv::SetBaseImagePixel(&alpha, x, y, AlphaImageRed(x, y), 0, 0, 255);
  return alpha;
}

// The picture as it is held with that alpha image: the alpha is the image's red / 255 and,
// converted with an alpha image, every colour channel is clamped to 0..1.
inline FloatPicture WithAlphaImage(FloatPicture picture) {
  picture.name += " with an alpha image";
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      float* t = &picture.texels[(static_cast<size_t>(y) * picture.width + x) * 4];
      for (int k = 0; k < 3; ++k) t[k] = std::clamp(t[k], 0.0f, 1.0f);
      t[3] = static_cast<float>(AlphaImageRed(x, y)) / 255.0f;
    }
  return picture;
}

// A graph of four 32-bit float channels loaded from the picture, which it keeps as its source
// for a restore; -1 when it cannot be made.
inline int LoadFloatGraphWithSource(const FloatPicture& picture) {
  using namespace ZiDiv;
  const ChannelPicture channels = AsChannelPicture(picture);
  BASEIMAGE image{};
  if (MakeChannelImage(channels, &image) != 0) return -1;
  GraphLoadParams p;
  InitGraphLoadParams(&p);
  ChannelGraphSettings(channels, &p.settings);
  p.base_image = &image;
  const int graph = LoadGraphFromParams(&p);
  ReleaseBaseImage(&image);
  return graph;
}

}  // namespace testsupport
