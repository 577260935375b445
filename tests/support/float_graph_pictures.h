#pragma once
// Pictures of four 32-bit float channels for graphs of float textures, with values below 0 and
// above 1, graphs of four float channels that they are transferred into, and the check of a
// texture read back against its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/graphics/graph_handle.h"
#include "media/graphics/graph_load.h"
#include "media/image/base_image.h"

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

// A graph of four 32-bit float channels of the picture's size, the picture transferred into it;
// -1 when it cannot be made.
inline int MakeFloatGraph(const FloatPicture& picture) {
  using namespace ZiDiv;
  BASEIMAGE image{};
  if (CreateBaseImageFloat4(picture.width, picture.height, &image) != 0) return -1;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(static_cast<uint8_t*>(image.pixels) + static_cast<size_t>(y) * image.pitch, picture.At(0, y),
                static_cast<size_t>(picture.width) * 16);
  GraphCreateSettings settings;
  InitGraphCreateSettingsFixed(&settings, 32, 0, 0);
  settings.float_channels = 1;
  settings.channel_count = 4;
  settings.channel_bits = 32;
  int graph = MakeGraphFromSettings(&settings, picture.width, picture.height, 0, 0, 0);
  if (graph >= 0 && BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0) != 0) {
    ReleaseGraphHandle(graph);
    graph = -1;
  }
  ReleaseBaseImage(&image);
  return graph;
}

// Checks level 0 of a texture of four 32-bit floats (`texels`, rows `pitch` bytes apart) of
// texture_width x texture_height against the picture, texel for texel and exactly: the picture's
// texels and, where the texture is larger, its last column and row repeated once beside it.
// Reports the first four that differ; returns how many do.
inline int CountTexelsOffThePicture(const FloatPicture& picture, const uint8_t* texels, size_t pitch,
                                    int texture_width, int texture_height) {
  int wrong = 0;
  const int w = std::min(texture_width, picture.width + 1), h = std::min(texture_height, picture.height + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* expected = picture.At(std::min(x, picture.width - 1), std::min(y, picture.height - 1));
      float got[4];
      std::memcpy(got, texels + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 16, 16);
      for (int k = 0; k < 4; ++k)
        if (got[k] != expected[k] && ++wrong <= 4)
          ADD_FAILURE() << x << "," << y << " channel " << k << ": " << got[k] << " not " << expected[k];
    }
  return wrong;
}

}  // namespace testsupport
