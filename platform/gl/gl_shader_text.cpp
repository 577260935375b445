/*
 * Rewrites pixel shader text by plain string search: the body after the sampler's declaration has
 * its reads redirected, is checked for leftover uses of the name, and is then joined behind a
 * generated function that picks the sampler.
 */
#include "platform/gl/gl_shader_text.h"

namespace platform::gl {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string SeveralTexturesSamplerName(int index) { return "ostel_slot0_unit" + std::to_string(index); }

std::string SeveralTexturesPixelSource(const std::string& source, const std::string& name) {
  const std::string declaration = "uniform sampler2D " + name + ";";
  const size_t declared = source.find(declaration);
  if (name.empty() || declared == std::string::npos || source.find(declaration, declared + 1) != std::string::npos)
    return {};
  const std::string call = "texture(" + name + ",";
  std::string body;
  size_t at = declared + declaration.size();
  // The match takes in the name and comma, so with name s, "texture(s, uv)" becomes
  // "ostel_slot0_texture( uv)".
  for (size_t next = source.find(call, at); next != std::string::npos; next = source.find(call, at)) {
    body += source.substr(at, next - at) + "ostel_slot0_texture(";
    at = next + call.size();
  }
  body += source.substr(at);
  // No other use of the name may be left.
  for (size_t found = body.find(name); found != std::string::npos; found = body.find(name, found + 1)) {
    // Only whole identifiers count: for name tex, "tex2" passes but "tex.x" gives the empty
    // result.
    const bool starts = found == 0 || !IsNameCharacter(body[found - 1]);
    const bool ends = found + name.size() >= body.size() || !IsNameCharacter(body[found + name.size()]);
    if (starts && ends) return {};
  }
  // The helper goes in after the check, since it names the sampler itself, and ahead of the body,
  // since GLSL needs functions declared before use.
  std::string out = source.substr(0, declared + declaration.size());
  out += "\nflat in uint ostel_unit;\n";
  for (int i = 1; i < kSeveralTextures; ++i) out += "uniform sampler2D " + SeveralTexturesSamplerName(i) + ";\n";
  out += "vec4 ostel_slot0_texture(vec2 uv) {\n";
  for (int i = 1; i < kSeveralTextures; ++i)
    out += "  if (ostel_unit == " + std::to_string(i) + "u) return texture(" + SeveralTexturesSamplerName(i) + ", uv);\n";
  out += "  return texture(" + name + ", uv);\n}\n";
  return out + body;
}

}  // namespace platform::gl
