/*
 * Turns shader byte code into its parts and back: a header of "//!" lines followed by GLSL source.
 * Parsing walks the header line by line, sorts each binding into its list and takes the rest as
 * source. Writing emits the same line forms from those lists, so the two must change together.
 */
#include "platform/d3d11/shader_code.h"

#include <sstream>

namespace platform::d3d11 {

// After a failure out may hold the parts read so far, so use it only when this returns true.
bool ParseShaderCode(const void* code, size_t size, ShaderCode* out) {
  if (code == nullptr || size == 0) return false;
  const std::string text(static_cast<const char*>(code), size);
  *out = ShaderCode{};
  bool staged = false;
  size_t position = 0;
  while (position < text.size() && text.compare(position, 3, "//!") == 0) {
    size_t end = text.find('\n', position);
    // With no newline left, position ends one past the size, which stops the loop and fails the
    // source check below.
    if (end == std::string::npos) end = text.size();
    std::istringstream line(text.substr(position + 3, end - position - 3));
    std::string word;
    line >> word;
    if (word == "stage") {
      std::string stage;
      line >> stage;
      if (stage == "vertex") out->stage = ShaderStage::kVertex;
      else if (stage == "pixel") out->stage = ShaderStage::kPixel;
      else if (stage == "geometry") out->stage = ShaderStage::kGeometry;
      else return false;
      staged = true;
    } else if (word == "input") {
      ShaderBinding b{};
      if (!(line >> b.semantic >> b.index >> b.name)) return false;
      out->inputs.push_back(b);
    } else if (word == "cbuffer" || word == "texture") {
      ShaderBinding b{};
      if (!(line >> b.index >> b.name)) return false;
      (word == "cbuffer" ? out->constant_buffers : out->textures).push_back(b);
    } else {
      return false;
    }
    position = end + 1;
  }
  if (!staged || position >= text.size()) return false;
  out->source = text.substr(position);
  return true;
}

// Bindings come out grouped by kind, so a header that mixed them returns reordered, though each
// kind keeps its own order.
std::string MakeShaderCode(const ShaderCode& code) {
  std::string text = "//!stage ";
  text += code.stage == ShaderStage::kVertex ? "vertex" : code.stage == ShaderStage::kPixel ? "pixel" : "geometry";
  text += "\n";
  for (const ShaderBinding& b : code.inputs)
    text += "//!input " + b.semantic + " " + std::to_string(b.index) + " " + b.name + "\n";
  for (const ShaderBinding& b : code.constant_buffers)
    text += "//!cbuffer " + std::to_string(b.index) + " " + b.name + "\n";
  for (const ShaderBinding& b : code.textures)
    text += "//!texture " + std::to_string(b.index) + " " + b.name + "\n";
  return text + code.source;
}

}  // namespace platform::d3d11
