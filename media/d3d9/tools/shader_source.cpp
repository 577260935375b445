/*
 * Builds GLSL text for the base and filter shader archives by joining strings. The stage programs
 * and member names come from functions shared with the back end's headers, and each stage of a
 * program becomes a few statements working on the same local variables. The two public functions
 * gather the results as pairs of name and code.
 */
#include "media/d3d9/tools/shader_source.h"

#include "media/d3d9/d3d9_base_shaders.h"
#include "media/graphics/tools/filter_shader_source.h"

#include <utility>

namespace d3d9_shader_source {

namespace {

using namespace ZiDiv;

// Pre-transformed vertices: positions in pixels of the target with pixel centres on whole
// coordinates; the device gives the target's size and its depth mapping.
const char kBase2DVertexShader[] = R"(//!stage vertex
#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 2) in vec2 uv;
layout(location = 3) in vec4 specular;
layout(location = 4) in vec2 uv1;
uniform vec2 target_size;
uniform vec2 depth_map;
uniform float depth_bias;
out vec4 v_diffuse;
out vec2 v_uv;
out vec4 v_specular;
out vec2 v_uv1;
void main() {
  vec2 p = (position.xy + 0.5) / target_size * 2.0 - 1.0;
  gl_Position = vec4(p, clamp(clamp(position.z, 0.0, 1.0) + depth_bias, 0.0, 1.0) * depth_map.x + depth_map.y, 1.0);
  v_diffuse = diffuse;
  v_uv = uv;
  v_specular = specular;
  v_uv1 = uv1;
}
)";

// The inputs carry the names and types of the vertex shader's outputs, which GLSL needs to link
// the two stages. The text stops before main so that each shader can add its samplers first.
const char kPixelHead[] =
    "//!stage pixel\n#version 330 core\n"
    "in vec4 v_diffuse;\nin vec2 v_uv;\nin vec4 v_specular;\nin vec2 v_uv1;\n"
    "uniform vec4 ps_c[224];\nout vec4 colour;\n";

// The low four bits choose the source and the flags wrap it. Replication comes before the
// complement, so a texture argument with both flags gives "(1.0 - t.aaaa)". The names t, c and f
// are locals that PixelShader declares.
std::string Argument(int arg) {
  std::string base;
  switch (arg & 0xF) {
    case kTaTexture: base = "t"; break;
    case kTaCurrent: base = "c"; break;
    case kTaFactor: base = "f"; break;
    case kTaSpecular: base = "v_specular"; break;
    default: base = "v_diffuse"; break;
  }
  if ((arg & kTaAlphaReplicate) != 0) base = base + ".aaaa";
  if ((arg & kTaComplement) != 0) base = "(1.0 - " + base + ")";
  return base;
}

std::string Operation(int op, int arg1, int arg2) {
  const std::string a = Argument(arg1), b = Argument(arg2);
  // The weight favours the first argument: at 1 the result is a, at 0 it is b.
  auto mix_by = [&](const char* w) { return "mix(" + b + ", " + a + ", " + w + ")"; };
  switch (op) {
    case kTopSelectArg1: return a;
    case kTopSelectArg2: return b;
    case kTopModulate: return a + " * " + b;
    case kTopModulate2x: return "clamp(2.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case kTopModulate4x: return "clamp(4.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case kTopAdd: return "clamp(" + a + " + " + b + ", 0.0, 1.0)";
    case kTopSubtract: return "clamp(" + a + " - " + b + ", 0.0, 1.0)";
    case kTopBlendDiffuseAlpha: return mix_by("v_diffuse.a");
    case kTopBlendFactorAlpha: return mix_by("f.a");
    case kTopBlendCurrentAlpha: return mix_by("c.a");
    default: return "c";
  }
}

// The program's stages one after the other; `white` makes every stage's texture read white.
std::string PixelShader(const D3D9StageProgram& program, bool white, int ach) {
  // The texture field of the first entry serves as the number of stages. With 0 the loops do not
  // run and the output is the vertex colour.
  const int count = static_cast<int>(program.stages[0].texture);
  std::string s = kPixelHead;
  if (!white)
    for (int i = 0; i < count; ++i) s += "uniform sampler2D stage_texture" + std::to_string(i) + ";\n";
  // The swizzle swaps the first and third components of constant 5, so its x is read as blue and
  // its z as red.
  s += "void main() {\n  vec4 f = ps_c[5].zyxw;\n  vec4 c = v_diffuse;\n  vec4 t;\n";
  for (int i = 0; i < count; ++i) {
    const D3D9StageEntry& e = program.stages[i];
    s += white ? std::string("  t = vec4(1.0);\n")
               : "  t = texture(stage_texture" + std::to_string(i) + (e.coord_index == 1 ? ", v_uv1);\n" : ", v_uv);\n");
    // A disabled alpha operation carries the old alpha through. Colour and alpha go into one
    // assignment, so both read c as the previous stage left it.
    const std::string alpha = e.alpha_op == kTopDisable ? "c" : Operation(e.alpha_op, e.alpha_arg1, e.alpha_arg2);
    s += "  c = vec4((" + Operation(e.color_op, e.color_arg1, e.color_arg2) + ").rgb, (" + alpha + ").a);\n";
  }
  // The test works on alpha rounded to 8 bits: 0.001 rounds to 0 and is discarded, 0.002 rounds to
  // 1 and stays.
  if (ach != 0) s += "  if (floor(c.a * 255.0 + 0.5) == 0.0) discard;\n";
  return s + "  colour = c;\n}\n";
}

// The texture of stage 0 times the vertex colour where the mask on stage 1 is set (reverse:
// where it is clear), the mask read from one channel of its texture.
std::string MaskShader(char channel, bool reverse) {
  std::string s = kPixelHead;
  s += "uniform sampler2D stage_texture0;\nuniform sampler2D stage_texture1;\nvoid main() {\n";
  s += std::string("  float m = texture(stage_texture1, v_uv1).") + channel + ";\n";
  // The two tests are exact opposites, so a mask value draws in just one of the two forms.
  s += reverse ? "  if (m > 0.0) discard;\n" : "  if (m <= 0.0) discard;\n";
  return s + "  colour = texture(stage_texture0, v_uv) * v_diffuse;\n}\n";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> BaseArchiveMembers() {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(kD3D9Base2DVertexShaderName, kBase2DVertexShader);
  for (int v = 0; v < 7; ++v)
    for (int ach = 0; ach < 2; ++ach)
      out.emplace_back(D3D9NoTextureShaderName(v, ach), PixelShader(D3D9NoTextureProgram(v), true, ach));
  for (int blend = 0; blend < 4; ++blend)
    for (int v = 0; v < 7; ++v)
      for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 2; ++t)
          for (int ach = 0; ach < 2; ++ach)
            out.emplace_back(D3D9TexturedShaderName(blend, v, c, t, ach),
                             PixelShader(D3D9TexturedShaderProgram(blend, v, c, t), false, ach));
  out.emplace_back(D3D9MaskShaderName(0), MaskShader('a', false));
  // From 1 on, indices go in pairs for each channel, plain then reversed: 3 gives 'r' plain, 4
  // gives 'r' reversed. Index 8 is the last that the four letters cover.
  for (int i = 1; i < kD3D9MaskShaders; ++i) out.emplace_back(D3D9MaskShaderName(i), MaskShader("argb"[(i - 1) / 2], (i - 1) % 2 != 0));
  return out;
}

std::vector<std::pair<std::string, std::string>> FilterArchiveMembers() {
  // Copies the texture alone; the vertex colour is declared but not applied.
  std::string copy = kPixelHead;
  copy += "uniform sampler2D stage_texture0;\nvoid main() { colour = texture(stage_texture0, v_uv); }\n";
  std::vector<std::pair<std::string, std::string>> out = {{"Copy.pso", copy}};
  for (auto& member : filter_shader_source::FilterShaderMembers(filter_shader_source::FilterShaderForm::kD3D9))
    out.push_back(std::move(member));
  return out;
}

}  // namespace d3d9_shader_source
