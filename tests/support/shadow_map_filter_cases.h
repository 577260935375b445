#pragma once
// Filters that read from and draw into shadow maps, for either device: each device gives a
// way to make a map of a size, bit depth and float switch, and to read its colour back as a
// picture (the value as red); the cases and their bounds are the same on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "media/core/handle.h"
#include "media/graphics/graph_filter.h"
#include "media/image/base_image.h"
#include "media/image/image_filter.h"
#include "tests/support/graph_filter_cases.h"

namespace filter_cases {

// What a shadow map keeps of a picture drawn into it, and what a pass reading it sees.
inline Picture RedOnly(Picture p) {
  for (uint32_t& c : p.pixels) c = 0xFF000000u | (c & 0x00FF0000u);
  return p;
}

// -1 from make_map when the device has no format for the map. `sampled` turns what the map keeps
// (its value as red) into what a pass reading the map sees, as the device samples the map's
// format (none: the value as red alone).
inline void RunShadowMapFilterCases(const std::function<int(int width, int height, int bit_depth, int float_flag)>& make_map,
                                    const std::function<Picture(int map)>& read_map,
                                    const std::function<Picture(int map, const Picture& kept)>& sampled = nullptr) {
  const int w = 32, h = 24;
  const Picture in = MakePicture(w, h, false);
  const auto invert = [](const BASEIMAGE* s, BASEIMAGE* d) { InvertFilterImage(s, d, 0); };
  const Picture kept = RedOnly(Processor(in, invert));
  const float* weights = nullptr;
  const int size = GetGaussFilterWeights(8, 3.0f, &weights);
  const auto blur = [&](const Picture& p) {
    return Processor(p, [&](const BASEIMAGE* s, BASEIMAGE* d) {
      BASEIMAGE work{};
      CreateBaseImageARGB8(s->width, s->height, &work);
      GaussFilterImage(s, &work, d, size, weights);
      ReleaseBaseImage(&work);
    });
  };
  // The lower-right quarter of the map inverted in place from its upper-left one.
  Picture moved = kept;
  for (int y = h / 4; y < h / 4 + h / 2; ++y)
    for (int x = w / 4; x < w / 4 + w / 2; ++x)
      moved.pixels[static_cast<size_t>(y) * w + x] = 0xFF000000u | (0xFF0000u - (kept.At(x - w / 4, y - h / 4) & 0xFF0000u));
  const struct {
    int bit_depth, float_flag;
  } cases[] = {{32, 0}, {16, 0}, {16, 1}};
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bit_depth << " bits, float " << c.float_flag);
    const int map = make_map(w, h, c.bit_depth, c.float_flag);
    if (map < 0) continue;
    ++made;
    const int from = MakeGraph(in), to = MakeDrawableGraph(w, h);
    // Into the map: one pass straight into it.
    ASSERT_EQ(RunGraphFilterToGraph(from, map, kGraphFilterInvert), 0);
    EXPECT_LE(MaxDifference(read_map(map), kept), 1);
    const Picture seen = sampled ? sampled(map, kept) : kept;
    const Picture blurred = blur(seen);
    // From the map: two passes through a work target into a graph, as from a graph holding
    // what the map holds (the last row repeated below the 24 rows alike); the processor fades
    // the bottom rows into transparency, so it is held against the rows the kernel keeps clear
    // of the edge.
    ASSERT_EQ(RunGraphFilterRectToGraph(map, to, 0, 0, w, h, 0, 0, kGraphFilterGauss, {8, 300}), 0);
    const Picture device = ReadGraph(to);
    EXPECT_LE(MaxDifference(device, blurred, 0, 0, w, h - 8), 3);
    const int same = MakeGraph(seen), from_graph = MakeDrawableGraph(w, h);
    ASSERT_EQ(RunGraphFilterToGraph(same, from_graph, kGraphFilterGauss, {8, 300}), 0);
    EXPECT_LE(MaxDifference(device, ReadGraph(from_graph)), 1);
    DeleteHandle(same);
    DeleteHandle(from_graph);
    // In place at another position: the pass draws into a work target, then the closing copy
    // puts the rectangle into the map.
    ASSERT_EQ(RunGraphFilterRectToGraph(map, map, 0, 0, w / 2, h / 2, w / 4, h / 4, kGraphFilterInvert), 0);
    EXPECT_LE(MaxDifference(read_map(map), moved), 1);
    DeleteHandle(map);
    DeleteHandle(from);
    DeleteHandle(to);
  }
  EXPECT_GT(made, 0) << "the device offers a shadow-map format";
}

}  // namespace filter_cases
