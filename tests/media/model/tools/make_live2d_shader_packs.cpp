// Writes media/model/live2d_shader_packs.inc: the two shader packs of the 2D-animation layer,
// each an archive (default key) packed with LZ and carried as a Base64 text block.
// Run by hand after changing what the packs hold: make_live2d_shader_packs <output file>.
#include <fstream>
#include <iostream>

#include "tests/media/model/live2d_pack_source.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_live2d_shader_packs <output file>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << live2d_pack_source::BuildShaderPackSource();
  return out ? 0 : 1;
}
