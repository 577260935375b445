// Writes the starting inputs of the font-load fuzz target into the folder given on the command
// line: an option byte followed by font data files from the test writer (every version and bit
// format, compressed and plain glyphs, kerning, supplementary codes, the built-in file).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/font_file_writer.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  using testsupport::FontFileSpec;
  std::vector<std::pair<uint8_t, FontFileSpec>> seeds;
  seeds.push_back({0, testsupport::BuiltInFontFileSpec()});
  int n = 0;
  for (int version : {0, 1}) {
    for (int bit_format : {0, 1, 2}) {
      FontFileSpec spec = testsupport::BuiltInFontFileSpec();
      spec.version = version;
      spec.bit_format = bit_format;
      spec.max_width = 12;
      spec.cell_height = 14;
      const std::vector<std::string> rows = {"..#5#..", ".#...#.", "#a...3#", "#######"};
      for (uint32_t code : {0x41u, 0x42u, 0x3042u, 0x20000u}) {
        testsupport::FontFileGlyph g = testsupport::MakeFontFileGlyph(code, bit_format, rows, 1, -2, 8);
        g.compressed = (code & 1) != 0;
        spec.glyphs.push_back(g);
      }
      spec.glyphs.push_back({0x20, false, 0, 0, 5, 0, 0, 0, {}});
      if (version == 1) spec.kerning = {{0x41, 0x42, -1}, {0x42, 0x41, 2}};
      const uint8_t option = static_cast<uint8_t>((n % 6) | (n % 2 == 0 ? 8 : 0));
      seeds.push_back({option, spec});
      ++n;
    }
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    const testsupport::Bytes file = testsupport::WriteFontFile(seeds[i].second);
    std::ofstream out(folder / ("seed_" + std::to_string(i)), std::ios::binary);
    out.put(static_cast<char>(seeds[i].first));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  return 0;
}
