#include "media/d3d11/tools/shader_source.h"
#include "media/graphics/tools/filter_shader_source.h"

#include <utility>

#include "media/d3d11/tools/glsl_blocks.h"

namespace d3d11_shader_source {

namespace {

// ---- Vertex shaders ----------------------------------------------------------------------------
//
// The draw-area constant is the viewport matrix of the draw area (clip space to pixels); 2D
// positions are pixels of the draw target and go back to clip space through its inverse, which
// the constants carry beside it. The 3D formats pass through the world and view rows and the
// projection constant (which ends in the same viewport matrix) first.

struct VertexInput {
  const char* semantic;
  int index;
  const char* name;
  const char* type;
};

struct VertexFormat {
  bool three_d;
  std::vector<VertexInput> inputs;
};

std::string VertexShader(const VertexFormat& f) {
  std::string s = "//!stage vertex\n";
  for (const VertexInput& in : f.inputs)
    s += std::string("//!input ") + in.semantic + " " + std::to_string(in.index) + " " + in.name + "\n";
  s += "//!cbuffer 1 TransformConstants\n#version 330 core\n";
  s += kTransformBlock;
  // The pixel shaders sample texture 0 (the drawn image) at v_uv0 and texture 1 (the blend
  // image or mask) at v_uv1; each input's name says which of the two it feeds, whatever its
  // semantic index.
  bool uv0 = false, uv1 = false, specular = false;
  for (const VertexInput& in : f.inputs) {
    s += std::string("in ") + in.type + " " + in.name + ";\n";
    const std::string name = in.name;
    uv0 = uv0 || name == "in_uv0";
    uv1 = uv1 || name == "in_uv1";
    specular = specular || name == "in_specular";
  }
  s += "out vec4 v_diffuse;\nout vec4 v_specular;\nout vec2 v_uv0;\nout vec2 v_uv1;\n";
  s += "void main() {\n";
  if (f.three_d) {
    s += "  vec4 p = vec4(in_position.xyz, 1.0);\n"
         "  vec4 w = vec4(dot(world_rows[0], p), dot(world_rows[1], p), dot(world_rows[2], p), 1.0);\n"
         "  vec4 v = vec4(dot(view_rows[0], w), dot(view_rows[1], w), dot(view_rows[2], w), 1.0);\n"
         "  vec4 pixels = v * projection;\n"
         "  gl_Position = pixels * inverse_draw_area;\n";
  } else {
    s += "  gl_Position = vec4(in_position.xyz, 1.0) * inverse_draw_area;\n";
  }
  s += "  v_diffuse = in_color;\n";
  s += specular ? "  v_specular = in_specular;\n" : "  v_specular = vec4(0.0);\n";
  s += uv0 ? "  v_uv0 = in_uv0;\n" : "  v_uv0 = vec2(0.0);\n";
  s += uv1 ? "  v_uv1 = in_uv1;\n" : "  v_uv1 = v_uv0;\n";
  s += "}\n";
  return s;
}

std::vector<std::string> BaseVertexShaders() {
  const VertexInput pos4{"POSITION", 0, "in_position", "vec4"};
  const VertexInput pos3{"POSITION", 0, "in_position", "vec3"};
  const VertexInput color{"COLOR", 0, "in_color", "vec4"};
  const VertexInput specular{"COLOR", 1, "in_specular", "vec4"};
  const VertexInput uv0{"TEXCOORD", 0, "in_uv0", "vec2"};
  const VertexInput uv1{"TEXCOORD", 1, "in_uv1", "vec2"};
  // The blend vertex holds the blend image's coordinates first (TEXCOORD 0) and the drawn
  // image's second (TEXCOORD 1).
  const VertexInput blend_first{"TEXCOORD", 0, "in_uv1", "vec2"};
  const VertexInput image_second{"TEXCOORD", 1, "in_uv0", "vec2"};
  const VertexInput normal{"NORMAL", 0, "in_normal", "vec3"};
  const VertexFormat formats[7] = {
      {false, {pos4, color}},
      {false, {pos4, color, uv0}},
      {false, {pos4, color, specular, blend_first, image_second}},
      {true, {pos3, color}},
      {true, {pos3, color, uv0}},
      {true, {pos3, normal, color, specular, uv0, uv1}},
      {true,
       {pos3, {"POSITION", 1, "in_position1", "vec4"}, normal, {"TANGENT", 0, "in_tangent", "vec3"},
        {"BINORMAL", 0, "in_binormal", "vec3"}, color, specular, uv0, uv1}},
  };
  std::vector<std::string> out;
  for (const VertexFormat& f : formats) out.push_back(VertexShader(f));
  return out;
}

// ---- Pixel shaders -----------------------------------------------------------------------------

// What each variant does with the source colour s and the vertex colour d (the table the
// model of the tests follows):
//   0  rgb = s.rgb d.rgb                      a = s.a d.a
//   1  c = s d; rgb = mix(1, c.rgb, c.a)      a = c.a
//   2  rgb = (1 - s.rgb) d.rgb                a = s.a d.a
//   3  rgb = min(4 s.rgb d.rgb, 1)            a = s.a d.a
//   4  rgb = s.rgb d.rgb d.a                  a = s.a d.a
//   5  rgb = (1 - s.rgb) d.rgb d.a            a = s.a d.a
//   6  rgb = min(4 s.rgb d.rgb, 1) d.a        a = s.a d.a
// Without a texture s is white, except that variants 2 and 5 invert the vertex colour:
// rgb = 1 - d.rgb and (1 - d.rgb) d.a.
std::string VariantBody(int variant, bool textured) {
  switch (variant) {
    case 0: return "  vec4 c = s * d;\n";
    case 1: return "  vec4 c = s * d;\n  c.rgb = mix(vec3(1.0), c.rgb, c.a);\n";
    case 2:
      return textured ? "  vec4 c = vec4((1.0 - s.rgb) * d.rgb, s.a * d.a);\n"
                      : "  vec4 c = vec4(1.0 - d.rgb, d.a);\n";
    case 3: return "  vec4 c = vec4(min(s.rgb * d.rgb * 4.0, vec3(1.0)), s.a * d.a);\n";
    case 4: return "  vec4 c = vec4(s.rgb * d.rgb * d.a, s.a * d.a);\n";
    case 5:
      return textured ? "  vec4 c = vec4((1.0 - s.rgb) * d.rgb * d.a, s.a * d.a);\n"
                      : "  vec4 c = vec4((1.0 - d.rgb) * d.a, d.a);\n";
    default: return "  vec4 c = vec4(min(s.rgb * d.rgb * 4.0, vec3(1.0)) * d.a, s.a * d.a);\n";
  }
}

// table: 0 no texture, 1 textured, 2-4 blend-image kinds 0-2.
//   kind 0: s = mix(texture, blend texture, factor.a)
//   kind 1: s = texture, s.a *= clamp(clamp(blend.a + factor.a, 0, 1) * factor.b, 0, 1)
//   kind 2: s = texture, s.a *= blend.a
// The texture-colour bit makes the texture's colour white, the texture-alpha bit its alpha 1.
std::string PixelShader(int table, int variant, bool ignore_color, bool ignore_alpha, bool real_test) {
  const bool textured = table != 0;
  const bool blend = table >= 2;
  std::string s = "//!stage pixel\n//!cbuffer 1 PixelConstants\n";
  if (textured) s += "//!texture 0 texture0\n";
  if (blend) s += "//!texture 1 texture1\n";
  s += "#version 330 core\n";
  s += kPixelBlock;
  if (textured) s += "uniform sampler2D texture0;\n";
  if (blend) s += "uniform sampler2D texture1;\n";
  s += "in vec4 v_diffuse;\nin vec2 v_uv0;\nin vec2 v_uv1;\nlayout(location = 0) out vec4 target0;\n";
  s += AlphaTest(real_test);
  s += "void main() {\n  vec4 d = v_diffuse;\n";
  if (!textured) {
    s += "  vec4 s = vec4(1.0);\n";
  } else {
    s += "  vec4 s = texture(texture0, v_uv0);\n";
    if (table == 2) s += "  s = mix(s, texture(texture1, v_uv1), factor_color.a);\n";
    if (ignore_color) s += "  s.rgb = vec3(1.0);\n";
    if (ignore_alpha) s += "  s.a = 1.0;\n";
    if (table == 3)
      s += "  s.a *= clamp(clamp(texture(texture1, v_uv1).a + factor_color.a, 0.0, 1.0) * factor_color.b, 0.0, 1.0);\n";
    if (table == 4) s += "  s.a *= texture(texture1, v_uv1).a;\n";
  }
  s += VariantBody(variant, textured);
  s += "  c = clamp(c, 0.0, 1.0);\n  if (!AlphaPasses(c.a)) discard;\n  target0 = c;\n}\n";
  return s;
}

// The mask shaders draw the texture where the mask (texture 1) is set, the inverted ones where
// it is clear; the single ones read the mask's red channel, the groups of four channel 0 to 3.
std::string MaskShader(bool inverted, int channel) {
  std::string s = "//!stage pixel\n//!cbuffer 1 PixelConstants\n//!texture 0 texture0\n//!texture 1 texture1\n";
  s += "#version 330 core\n";
  s += kPixelBlock;
  s += "uniform sampler2D texture0;\nuniform sampler2D texture1;\n"
       "in vec4 v_diffuse;\nin vec2 v_uv0;\nin vec2 v_uv1;\nlayout(location = 0) out vec4 target0;\n"
       "void main() {\n";
  s += "  float m = texture(texture1, v_uv1)[" + std::to_string(channel) + "];\n";
  s += inverted ? "  if (m > 0.0) discard;\n" : "  if (m <= 0.0) discard;\n";
  s += "  target0 = texture(texture0, v_uv0) * v_diffuse;\n}\n";
  return s;
}

// The copy's vertex shaders pass their coordinates on twice: as uv and uv2 (the first two, read
// by the copy-style pixel shaders) and as tex0 to tex7 (read by the filter shaders). With two
// coordinates tex1 is the second and every other one the first.
std::string SimpleTransferVertexShader(int coordinates) {
  std::string s = "//!stage vertex\n//!input POSITION 0 in_position\n";
  for (int i = 0; i < coordinates; ++i)
    s += "//!input TEXCOORD " + std::to_string(i) + " in_uv" + std::to_string(i) + "\n";
  s += "#version 330 core\nin vec2 in_position;\n";
  for (int i = 0; i < coordinates; ++i) s += "in vec2 in_uv" + std::to_string(i) + ";\n";
  s += "out vec2 uv;\nout vec2 uv2;\n";
  for (int i = 0; i < 8; ++i) s += "out vec2 tex" + std::to_string(i) + ";\n";
  s += "void main() {\n  uv = in_uv0;\n  uv2 = in_uv1;\n";
  for (int i = 0; i < 8; ++i) {
    const int from = i < coordinates ? i : 0;
    s += "  tex" + std::to_string(i) + " = in_uv" + std::to_string(from) + ";\n";
  }
  s += "  gl_Position = vec4(in_position, 0.0, 1.0);\n}\n";
  return s;
}

const char kSimpleTransferPixelShader[] =
    "//!stage pixel\n//!texture 0 texture0\n#version 330 core\nuniform sampler2D texture0;\n"
    "in vec2 uv;\nin vec2 uv2;\nlayout(location = 0) out vec4 target0;\n"
    "void main() { target0 = texture(texture0, uv); }\n";

}  // namespace

std::vector<std::string> BaseSlotCodes() {
  std::vector<std::string> out = BaseVertexShaders();
  for (int variant = 0; variant < 7; ++variant)
    for (int r = 0; r < 2; ++r) out.push_back(PixelShader(0, variant, false, false, r != 0));
  for (int table = 1; table <= 4; ++table)
    for (int i = 0; i < 56; ++i) out.push_back(PixelShader(table, i / 8, (i & 4) != 0, (i & 2) != 0, (i & 1) != 0));
  out.push_back(MaskShader(false, 0));
  out.push_back(MaskShader(true, 0));
  for (int c = 0; c < 4; ++c) out.push_back(MaskShader(false, c));
  for (int c = 0; c < 4; ++c) out.push_back(MaskShader(true, c));
  out.push_back(SimpleTransferVertexShader(2));
  out.push_back(SimpleTransferVertexShader(8));
  out.push_back(kSimpleTransferPixelShader);
  return out;
}

// One general program: each output channel takes source channel R, G, B or A of texture 0;
// with premultiplied alpha the source is divided by its alpha first and the result multiplied
// by the new alpha.
std::vector<std::string> ChannelMixCodes() {
  std::vector<std::string> out;
  const char* names = "rgba";
  for (int slot = 0; slot < 512; ++slot) {
    const int premultiplied = slot & 1;
    const int a = (slot >> 1) & 3, b = (slot >> 3) & 3, g = (slot >> 5) & 3, r = (slot >> 7) & 3;
    std::string s = "//!stage pixel\n//!texture 0 texture0\n#version 330 core\nuniform sampler2D texture0;\n"
                    "in vec2 uv;\nin vec2 uv2;\nlayout(location = 0) out vec4 target0;\nvoid main() {\n"
                    "  vec4 t = texture(texture0, uv);\n";
    if (premultiplied != 0) s += "  if (t.a > 0.0) t.rgb /= t.a;\n";
    s += std::string("  vec4 c = vec4(t.") + names[r] + ", t." + names[g] + ", t." + names[b] + ", t." + names[a] + ");\n";
    if (premultiplied != 0) s += "  c.rgb *= c.a;\n";
    s += "  target0 = c;\n}\n";
    out.push_back(s);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FilterArchiveMembers() {
  std::vector<std::pair<std::string, std::string>> out = {{"Copy.pso", kSimpleTransferPixelShader}};
  for (auto& member : filter_shader_source::FilterShaderMembers(filter_shader_source::FilterShaderForm::kD3D11)) out.push_back(std::move(member));
  return out;
}

}  // namespace d3d11_shader_source
