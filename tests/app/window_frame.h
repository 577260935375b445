#pragma once
// What the program's main window showed at a captured frame ("window-NNNNN.rgba", written with
// OSTEL_CAPTURE_WINDOW=1), and the still picture the window tests' games show: four flat
// quadrants, so that a pixel well inside one reads the same however the picture was scaled.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/event_games.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/game_folder_writer.h"
#include "tests/support/image_fixtures.h"

namespace ostel_program {

struct WindowFrame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// The window's frame captured at `frame` in `folder`; empty when there is none.
inline WindowFrame ReadWindowFrame(const std::filesystem::path& folder, int64_t frame) {
  char name[40];
  std::snprintf(name, sizeof name, "window-%05lld.rgba", static_cast<long long>(frame));
  std::ifstream in(folder / name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WindowFrame f;
  if (bytes.size() < 8) return f;
  const auto word = [&](size_t at) {
    return static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                            static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24);
  };
  const int width = word(0), height = word(4);
  if (width <= 0 || height <= 0 || bytes.size() != 8 + static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return f;
  f.width = width;
  f.height = height;
  for (size_t at = 8; at < bytes.size(); at += 4)
    f.pixels.push_back(static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 | static_cast<uint8_t>(bytes[at + 2]));
  return f;
}

// The four quadrant colours of the still picture, left to right, top to bottom.
inline constexpr uint32_t kQuadrants[4] = {0xC82828, 0x28C828, 0x2828C8, 0xDCDC3C};

// The quadrant colour of a point of a picture of width x height.
inline uint32_t QuadrantAt(int x, int y, int width, int height) {
  return kQuadrants[(x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2)];
}

// Where the picture lies in a window: the bounding box of its pixels that are not black.
struct PictureBox {
  int left = -1, top = -1, right = -1, bottom = -1;  // right and bottom exclusive
};

template <typename Pixel>
PictureBox FindPicture(int width, int height, Pixel pixel) {
  PictureBox box{width, height, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (pixel(x, y) == 0) continue;
      if (x < box.left) box.left = x;
      if (y < box.top) box.top = y;
      if (x + 1 > box.right) box.right = x + 1;
      if (y + 1 > box.bottom) box.bottom = y + 1;
    }
  return box;
}

// The colour of a pixel of the grid picture: its column in red and in the low bits of green,
// its row in blue and in the lowest bit of green, and green's top bit always set, so that every
// row and every column of a picture up to 1024 x 512 has a colour of its own and none is black.
inline uint32_t GridColour(int x, int y) {
  return static_cast<uint32_t>(x & 0xFF) << 16 |
         static_cast<uint32_t>(0x80 | (x >> 8) << 2 | (y >> 8)) << 8 | static_cast<uint32_t>(y & 0xFF);
}
// The column and row a grid colour names.
inline int GridColumn(uint32_t colour) { return static_cast<int>((colour >> 16 & 0xFF) | ((colour >> 10) & 0x3) << 8); }
inline int GridRow(uint32_t colour) { return static_cast<int>((colour & 0xFF) | ((colour >> 8) & 0x1) << 8); }

// A picture of width x height whose pixel (x, y) has the colour colour(x, y); and the pictures of
// one colour, of the four quadrants and of the grid.
template <typename Colour>
std::string PictureOf(int width, int height, Colour colour) {
  testsupport::RgbaPixels p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      p.bytes.insert(p.bytes.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255});
    }
  return testsupport::BuildRgbaPng(p);
}
inline std::string FlatPng(int width, int height, uint32_t colour) {
  return PictureOf(width, height, [colour](int, int) { return colour; });
}
inline std::string GridPng(int width, int height) { return PictureOf(width, height, GridColour); }
inline std::string QuadrantPng(int width, int height) {
  return PictureOf(width, height, [&](int x, int y) { return QuadrantAt(x, y, width, height); });
}

// A game of width x height that shows the quadrants over its whole screen and nothing else
// moves; with `inverting`, a white square of 201 x 101 at (100, 50) over them in blend type 4
// (which draws it inverted). The input script ("replay.dat", `frames` long) presses the keys.
inline testsupport::GameFolderContent StillGame(int width, int height, const std::string& game_ini, bool inverting,
                                                std::vector<testsupport::ScriptKeyPress> keys, uint8_t frames) {
  testsupport::CommandListBuilder b;
  b.Command(150, ShowPictureFile(1, 0, 0, 0), {"Picture/quadrants.png"});
  if (inverting) b.Command(150, ShowPictureFile(2, 100, 50, 4), {"Picture/white.png"});
  b.EndlessLoop().Wait(60).EndLoop();
  testsupport::GameFolderContent content = PictureGame(b.Build());
  content.game_dat.options[21] = 1;  // a screen size of the game's own
  content.game_dat.numbers[16] = static_cast<int16_t>(width);
  content.game_dat.numbers[17] = static_cast<int16_t>(height);
  content.game_ini = game_ini;
  content.extra_files.emplace_back("Picture/quadrants.png", QuadrantPng(width, height));
  content.extra_files.emplace_back("Picture/white.png", FlatPng(201, 101, 0xFFFFFF));
  content.replay_runs = {{frames, 0x00}};
  content.script_keys = std::move(keys);
  return content;
}

}  // namespace ostel_program
