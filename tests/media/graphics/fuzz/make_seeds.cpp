// Writes the starting inputs of the graph-load fuzz target into the folder given on the
// command line: layout bytes followed by images from the test writers (8-bit RGBA, grey,
// palette with transparency, 16-bit, interlaced PNG; 24-bit BMP).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"

namespace make_graph_seeds {

std::string Rows(int width, int height, int bytes_per_pixel) {
  std::string rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(static_cast<char>(y % 5));  // every filter type
    for (int x = 0; x < width * bytes_per_pixel; ++x) rows.push_back(static_cast<char>(x * 7 + y * 13));
  }
  return rows;
}

}  // namespace make_graph_seeds

int main(int argc, char** argv) {
  namespace s = make_graph_seeds;
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  using testsupport::BuildPng;
  const std::string palette("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
  std::string bmp_data;
  for (int i = 0; i < 12 * 8; ++i) bmp_data += std::string{static_cast<char>(i), static_cast<char>(i * 3), static_cast<char>(i * 5)};
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {std::string("\x08\x04\x02\x08\x08\x00", 6), BuildPng(32, 16, 8, 6, s::Rows(32, 16, 4))},
      {std::string("\x04\x02\x02\x10\x08\x01", 6), BuildPng(32, 16, 8, 2, s::Rows(32, 16, 3))},
      {std::string("\x03\x03\x01\x05\x05\x00", 6), BuildPng(16, 5, 8, 0, s::Rows(16, 5, 1))},
      {std::string("\x02\x02\x01\x04\x04\x01", 6),
       BuildPng(8, 4, 2, 3, s::Rows(2, 4, 1), palette, std::string("\x00\x80", 2))},
      {std::string("\x01\x01\x01\x06\x06\x00", 6), BuildPng(6, 6, 16, 6, s::Rows(6, 6, 8))},
      {std::string("\x06\x03\x02\x04\x04\x00", 6), testsupport::BuildBmp(12, -8, 24, 0, "", bmp_data)},
  };
  int index = 0;
  for (const auto& [layout, image] : seeds) {
    std::ofstream out(folder / ("seed_" + std::to_string(index++)), std::ios::binary);
    out << layout << image;
  }
  return 0;
}
