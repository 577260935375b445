#pragma once
// The byte code the shader and input-layout creations take: the text of a GLSL 3.30 shader
// behind a header of comment lines that say how it meets the device's slots:
//
//   //!stage vertex                    (or pixel, or geometry)
//   //!input POSITION 0 in_position    a vertex input: semantic, semantic index, GLSL name
//   //!cbuffer 3 Common                a uniform block bound to constant-buffer slot 3
//   //!texture 0 texture0              a sampler uniform bound to resource and sampler slot 0
//
// The header ends at the first line that does not start with "//!"; the rest is the GLSL.
#include <cstddef>
#include <string>
#include <vector>

namespace platform::d3d11 {

enum class ShaderStage { kVertex, kPixel, kGeometry };

struct ShaderBinding {
  std::string name;   // the GLSL name
  std::string semantic;  // inputs only
  unsigned index;     // the semantic index, or the slot
};

struct ShaderCode {
  ShaderStage stage;
  std::vector<ShaderBinding> inputs;
  std::vector<ShaderBinding> constant_buffers;
  std::vector<ShaderBinding> textures;
  std::string source;
};

// Reads the byte code; false when the header is malformed or names no stage.
bool ParseShaderCode(const void* code, size_t size, ShaderCode* out);
// Writes byte code from its parts (the inverse of ParseShaderCode).
std::string MakeShaderCode(const ShaderCode& code);

}  // namespace platform::d3d11
