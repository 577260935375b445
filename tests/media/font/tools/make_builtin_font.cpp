// Writes media/font/builtin_font_data.inc: the built-in font data file and the built-in
// bitmap, from the shapes and the writers in tests/support. Run after changing either:
//   make_builtin_font <source root>/media/font/builtin_font_data.inc
#include <fstream>

#include "tests/support/builtin_font_image.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream out(argv[1], std::ios::binary);
  out << testsupport::BuildBuiltInFontSource();
  return out ? 0 : 1;
}
