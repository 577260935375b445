// Build tool: writes the back end's shader packs as a C++ source. A size-table pack is the
// 16-bit little-endian sizes of its slots followed by the codes back to back, LZ-compressed
// and carried as a Base64 text block; the filter pack is an archive of plain, unkeyed members carried
// the same way.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/d3d11/tools/shader_source.h"
#include "tests/support/archive_encode.h"
#include "tests/support/archive_writer.h"
#include "tests/support/pack_text.h"

namespace {

using testsupport::Bytes;

Bytes SizeTablePack(const std::vector<std::string>& codes) {
  Bytes out;
  for (const std::string& code : codes) {
    if (code.size() > 0xFFFF) throw std::runtime_error("a shader code does not fit its 16-bit size");
    out.push_back(static_cast<uint8_t>(code.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(code.size() >> 8));
  }
  for (const std::string& code : codes) out.insert(out.end(), code.begin(), code.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_shaders OUTPUT.cpp\n");
    return 2;
  }
  try {
    const std::string base = testsupport::PackTextBlock(testsupport::EncodeArchiveLz(SizeTablePack(d3d11_shader_source::BaseSlotCodes())));
    const std::string mix = testsupport::PackTextBlock(testsupport::EncodeArchiveLz(SizeTablePack(d3d11_shader_source::ChannelMixCodes())));
    const std::string model =
        testsupport::PackTextBlock(testsupport::EncodeArchiveLz(SizeTablePack(d3d11_shader_source::ModelSlotCodes())));
    const std::string normal3d =
        testsupport::PackTextBlock(testsupport::EncodeArchiveLz(SizeTablePack(d3d11_shader_source::Normal3DSlotCodes())));
    std::vector<testsupport::ArchiveTreeFile> files;
    for (const auto& [name, code] : d3d11_shader_source::FilterArchiveMembers())
      files.push_back({name, testsupport::Bytes(code.begin(), code.end())});
    testsupport::ArchiveWriteOptions options;
    // The members are stored plain (the whole pack is compressed), so that a shader is made
    // straight from its bytes in the archive image.
    options.lz = false;
    options.keyed = false;
    const std::string filter = testsupport::PackTextBlock(testsupport::EncodeArchiveLz(testsupport::WriteArchive(files, options)));
    std::ofstream file(argv[1], std::ios::binary);
    file << "// Written by media/d3d11/tools/pack_shaders at build time.\n#include <cstddef>\n\nnamespace ZiDiv {\n\n";
    testsupport::WritePackTextDefinition(file, "kD3D11Base2DShaderPackText", base);
    testsupport::WritePackTextDefinition(file, "kD3D11BaseShaderSlotPackText", mix);
    testsupport::WritePackTextDefinition(file, "kD3D11FilterShaderArchiveText", filter);
    testsupport::WritePackTextDefinition(file, "kD3D11ModelShaderPackText", model);
    testsupport::WritePackTextDefinition(file, "kD3D11Normal3DShaderPackText", normal3d);
    file << "}  // namespace ZiDiv\n";
    if (!file) throw std::runtime_error("cannot write the output");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_shaders: %s\n", e.what());
    return 1;
  }
  return 0;
}
