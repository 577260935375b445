// Build tool: writes the older device back end's shader packs as a C++ source. The base and
// filter packs are archives (default key), the slot pack 256 16-bit little-endian sizes and the
// codes after them; each is LZ-compressed and carried as a text block.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/d3d9/tools/shader_source.h"
#include "tests/support/archive_encode.h"
#include "tests/support/archive_writer.h"
#include "tests/support/pack_text.h"

namespace {

using testsupport::Bytes;

Bytes Archive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<testsupport::ArchiveTreeFile> files;
  for (const auto& [name, code] : members) files.push_back({name, Bytes(code.begin(), code.end())});
  // Members stored plain: the back end uses their code where it lies in the opened image.
  testsupport::ArchiveWriteOptions options;
  return testsupport::WriteArchive(files, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_shaders OUTPUT.cpp\n");
    return 2;
  }
  try {
    using testsupport::EncodeArchiveLz;
    using testsupport::PackTextBlock;
    const std::string base = PackTextBlock(EncodeArchiveLz(Archive(d3d9_shader_source::BaseArchiveMembers())));
    // The model shaders come with the model renderer: every slot is empty for now.
    const std::string slots = PackTextBlock(EncodeArchiveLz(Bytes(512, 0)));
    const std::string filter = PackTextBlock(EncodeArchiveLz(Archive(d3d9_shader_source::FilterArchiveMembers())));
    std::ofstream file(argv[1], std::ios::binary);
    file << "// Written by media/d3d9/tools/pack_shaders at build time.\n#include <cstddef>\n\nnamespace ZiDiv {\n\n";
    testsupport::WritePackTextDefinition(file, "kD3D9BaseShaderArchiveText", base);
    testsupport::WritePackTextDefinition(file, "kD3D9BaseShaderSlotPackText", slots);
    testsupport::WritePackTextDefinition(file, "kD3D9FilterShaderArchiveText", filter);
    file << "}  // namespace ZiDiv\n";
    if (!file) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_shaders: %s\n", e.what());
    return 1;
  }
  return 0;
}
