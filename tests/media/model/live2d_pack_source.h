#pragma once
// The source text of media/model/live2d_shader_packs.inc, built from our own archive writer,
// LZ encoder and Base64 block writer; the pack test checks that the file in the tree is this.
#include <string>

#include "tests/support/archive_encode.h"
#include "tests/support/archive_writer.h"
#include "tests/support/builtin_font_image.h"

namespace live2d_pack_source {

// What each pack's archive holds: nothing reads it, so one short text file names the pack.
inline std::vector<testsupport::ArchiveTreeFile> PackFiles(const std::string& back_end) {
  return {{"live2d/" + back_end + ".txt", testsupport::ToBytes("2D-animation shaders for " + back_end + "\n")}};
}

inline std::string PackText(const std::string& back_end) {
  testsupport::ArchiveWriteOptions options;
  options.keyed = true;
  const testsupport::Bytes archive = testsupport::WriteArchive(PackFiles(back_end), options);
  return testsupport::EncodeBase64Block(testsupport::EncodeArchiveLz(archive));
}

inline std::string ArrayOf(const char* name, const std::string& text) {
  std::string out = "char " + std::string(name) + "[] =\n";
  for (size_t at = 0; at < text.size(); at += 96) out += "    \"" + text.substr(at, 96) + "\"\n";
  return out + "    ;\n";
}

inline std::string BuildShaderPackSource() {
  return "// Written by make_live2d_shader_packs (tests/media/model/tools); do not edit by hand.\n"
         "// The shader packs of the 2D-animation layer: Base64 blocks of LZ-packed archives.\n" +
         ArrayOf("kLive2DShaderPackD3D11", PackText("d3d11")) + ArrayOf("kLive2DShaderPackD3D9", PackText("d3d9"));
}

}  // namespace live2d_pack_source
