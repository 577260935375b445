#pragma once
// Frames the program captured, read back as bytes, and how a device frame departs from the
// software renderer's frame of the same demo screen.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/image_fixtures.h"

namespace ostel_program {

// The RGBA bytes of a PNG file, through ImageMagick; empty when it cannot be read.
inline std::string RgbaOf(const std::filesystem::path& png) {
  bool ok = false;
  const std::string bytes = testsupport::RunTool("convert '" + png.string() + "' -depth 8 rgba:- 2>/dev/null", &ok);
  return ok ? bytes : std::string();
}

// Where a 640 x 480 device screen departs from the software one: pixels with a channel more than
// two steps away (the device rounds each blend once where the software renderer truncates),
// counted apart inside the boxes where glyphs are drawn (the message, the choices, the play
// time), where FreeType versions may differ.
struct Departure {
  int outside = 0, inside = 0, inside_total = 0;
};

inline Departure CompareDemoScreens(const std::string& device, const std::string& software) {
  struct Box {
    int x1, y1, x2, y2;
  };
  constexpr Box kGlyphBoxes[] = {{0, 285, 640, 362}, {270, 180, 400, 240}, {520, 455, 640, 480}};
  Departure d;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      bool glyphs = false;
      for (const Box& b : kGlyphBoxes) glyphs = glyphs || (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2);
      const size_t at = (static_cast<size_t>(y) * 640 + x) * 4;
      int most = 0;
      for (size_t c = 0; c < 3; ++c)
        most = std::max(most, std::abs(static_cast<int>(static_cast<uint8_t>(device[at + c])) -
                                       static_cast<int>(static_cast<uint8_t>(software[at + c]))));
      d.inside_total += glyphs ? 1 : 0;
      (glyphs ? d.inside : d.outside) += most > 2 ? 1 : 0;
    }
  return d;
}

// The pixels of two RGBA frames of one size (`width` pixels across) where `a` has a colour
// channel more than `steps` from `b`'s pixel there and, with `neighbour`, from each of `b`'s
// eight neighbours too; and the first of them (row by row).
struct FrameDeparture {
  long long pixels = 0;
  int first_x = -1, first_y = -1;
};

inline FrameDeparture CompareFrames(const std::string& a, const std::string& b, int steps, bool neighbour,
                                    int width = 640) {
  FrameDeparture d;
  if (a.size() != b.size() || width <= 0) return d;
  const int height = static_cast<int>(a.size() / 4 / static_cast<size_t>(width));
  const auto near = [&](size_t at, int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const size_t other = (static_cast<size_t>(y) * width + x) * 4;
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(static_cast<int>(static_cast<uint8_t>(a[at + c])) -
                   static_cast<int>(static_cast<uint8_t>(b[other + c]))) > steps)
        return false;
    return true;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 4;
      bool ok = near(at, x, y);
      for (int dy = -1; dy <= 1 && !ok && neighbour; ++dy)
        for (int dx = -1; dx <= 1 && !ok; ++dx) ok = near(at, x + dx, y + dy);
      if (ok || d.pixels++ != 0) continue;
      d.first_x = x;
      d.first_y = y;
    }
  return d;
}

}  // namespace ostel_program
