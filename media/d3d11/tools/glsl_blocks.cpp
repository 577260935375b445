/*
 * Holds GLSL text that the shader generators join into whole shaders by plain concatenation, so
 * declarations must come before their use. The alpha-test text reads alpha_ref and alpha_mode, and
 * so has to follow a PixelConstants block.
 */
#include "media/d3d11/tools/glsl_blocks.h"

namespace d3d11_shader_source {

// position_range.w is compared with a squared distance, so it holds the range squared.
const char kCommonBlock[] =
    "struct Light {\n"
    "  ivec4 type;\n"
    "  vec4 position_range;\n"
    "  vec4 direction_falloff;\n"
    "  vec4 diffuse_cos_phi;\n"
    "  vec4 specular_inverse;\n"
    "  vec4 ambient;\n"
    "  vec4 attenuation;\n"
    "};\n"
    "layout(std140) uniform CommonConstants {\n"
    "  Light lights[6];\n"
    "  vec4 material_diffuse;\n"
    "  vec4 material_specular;\n"
    "  vec4 material_ambient_emissive;\n"
    "  vec4 material_power;\n"
    "  vec4 fog_factors;\n"
    "  vec4 fog_color;\n"
    "};\n";

// Under std140 the three floats start at byte 240 and inverse_draw_area aligns up to 256.
const char kTransformBlock[] =
    "layout(std140) uniform TransformConstants {\n"
    "  mat4 draw_area;\n"
    "  mat4 projection;\n"
    "  vec4 view_rows[3];\n"
    "  vec4 world_rows[3];\n"
    "  vec4 model_float;\n"
    "  float use_vertex_diffuse;\n"
    "  float use_vertex_specular;\n"
    "  float specular_enable;\n"
    "  mat4 inverse_draw_area;\n"
    "};\n";

// The pads hold offsets: the standard 3D shaders declare their own copy and read byte 24, here
// pixel_pad0, as textured.
const char kPixelBlock[] =
    "layout(std140) uniform PixelConstants {\n"
    "  vec4 factor_color;\n"
    "  float multiply_alpha;\n"
    "  float alpha_ref;\n"
    "  float pixel_pad0;\n"
    "  float pixel_pad1;\n"
    "  int alpha_mode;\n"
    "  int pixel_mode;\n"
    "  float pixel_pad2;\n"
    "  float pixel_pad3;\n"
    "  vec3 texture_color;\n"
    "  float texture_alpha;\n"
    "  vec4 add_color;\n"
    "};\n";

namespace {

// Leaves the function open for a comparison and closing brace. Alpha 0.5 becomes 128; the
// unclamped reference -1 becomes -255, below every v.
const char kAlphaHead[] =
    "bool AlphaPasses(float a) {\n"
    "  int v = int(floor(clamp(a, 0.0, 1.0) * 255.0 + 0.5));\n"
    "  int r = int(floor(alpha_ref * 255.0 + 0.5));\n";
const char kAlphaModes[] =
    "  switch (alpha_mode) {\n"
    "    case 1: return false;\n"
    "    case 2: return v < r;\n"
    "    case 3: return v == r;\n"
    "    case 4: return v <= r;\n"
    "    case 5: return v > r;\n"
    "    case 6: return v != r;\n"
    "    case 7: return v >= r;\n"
    "    default: return true;\n"
    "  }\n";
const char kAlphaGreater[] = "  return v > r;\n";

}  // namespace

std::string AlphaTest(bool real) { return std::string(kAlphaHead) + (real ? kAlphaModes : kAlphaGreater) + "}\n"; }

// The #if tests the macro's value, so a macro defined as 0 selects the greater-than branch.
std::string AlphaTestChosenBy(const char* macro) {
  return std::string(kAlphaHead) + "#if " + macro + "\n" + kAlphaModes + "#else\n" + kAlphaGreater + "#endif\n}\n";
}

}  // namespace d3d11_shader_source
