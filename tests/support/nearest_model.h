#pragma once
// An independent model of the nearest stretch every window picture is made by, and the table of
// sizes the paths are checked at. The model counts the texel edges a destination pixel's centre
// has reached: edge k (between texels k - 1 and k) lies at k * destination / source pixels, the
// centre of pixel p at p + 1/2; both sides are doubled so that the comparison is of whole
// numbers, and an edge exactly under a centre counts as reached.
#include <cstdint>
#include <vector>

namespace testsupport {

inline int NearestModelTexel(int offset, int source_length, int destination_length) {
  int reached = 0;
  for (int k = 1; k < source_length; ++k) {
    if (2 * static_cast<int64_t>(k) * destination_length <= (2 * static_cast<int64_t>(offset) + 1) * source_length)
      reached = k;
    else
      break;
  }
  return reached;
}

// A source of one size shown at another: scales that are and are not whole, sizes that divide
// evenly and sizes that do not, in both directions.
struct NearestCase {
  const char* name;
  int source_width, source_height;
  int destination_width, destination_height;
};

inline std::vector<NearestCase> NearestScaleCases() {
  return {
      {"1.5x", 64, 48, 96, 72},
      {"1.25x", 64, 48, 80, 60},
      {"3x", 33, 25, 99, 75},
      {"odd sizes, 1001 x 777", 64, 48, 1001, 777},
      {"odd sizes, 333 x 999", 64, 48, 333, 999},
      {"a little smaller", 64, 48, 63, 47},
      {"odd source, odd scale", 7, 5, 13, 11},
  };
}

}  // namespace testsupport
