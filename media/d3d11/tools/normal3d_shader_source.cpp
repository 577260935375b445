// The standard 3D shaders: the vertex format with a normal and two colours, lit per vertex by
// the device lights, or unlit, and the pixel shaders of the seven blend variants.
//
// Slots of the pack (2,822), in order:
//   0-3        vertex, six-light family, by fog mode
//   4-7        vertex, unlit, by fog mode
//   8-2359     pixel, six-light family: (light sequence x 7 + variant) x 2 + real test
//              (the 84 sequences fill the first 1,176)
//   2360-2365  empty
//   2366-2525  vertex, three-light family: light sequence x 4 + fog mode (the first 80)
//   2526-2527  empty
//   2528-2541  pixel, unlit: variant x 2 + real test
//   2542-2821  pixel, three-light family: (reduced sequence x 7 + variant) x 2 + real test
//              (the first 140)
//
// What the variants compute:
//   vertex, lit (LIGHTS 3 or 6): the position through the world and view rows and the
//     projection; the diffuse colour (the vertex's or the material's, by the use-vertex-diffuse
//     switch) times the summed diffuse light (max(N.L, 0), with range, attenuation and spot
//     cone) plus the ambient (material emissive, the ambient colour and each light's ambient
//     times the material's), alpha from the diffuse colour; the specular colour (the vertex's or
//     the material's) times the summed specular light when the specular switch is on.
//   vertex, unlit: the vertex colours as they are. FOG 1 exp, 2 exp2, 3 linear give the fog
//     factor of the view depth.
//   pixel: texture 0 (white when the draw has no texture, as the pixel constants' word at byte 24
//     says, when variants 2 and 5 invert the diffuse colour instead; its colour white with the texture-colour
//     switch, its alpha 1 with the texture-alpha switch) and the diffuse colour combined as the
//     blend variant says (the table of the 2D pixel shaders), the specular colour added, the
//     fog mixed in, then the alpha test (REAL 1: the mode and reference of the constants, else
//     "greater than the reference").
#include "media/d3d11/tools/glsl_blocks.h"
#include "media/d3d11/tools/shader_source.h"

namespace d3d11_shader_source {

namespace {

const char kVertexBody[] =
    "in vec3 in_position;\n"
    "in vec3 in_normal;\n"
    "in vec4 in_color;\n"
    "in vec4 in_specular;\n"
    "in vec2 in_uv0;\n"
    "in vec2 in_uv1;\n"
    "out vec4 v_diffuse;\n"
    "out vec4 v_specular;\n"
    "out vec2 v_uv0;\n"
    "out vec2 v_uv1;\n"
    "out float v_fog;\n"
    "vec3 Rows(vec4 r0, vec4 r1, vec4 r2, vec4 p) { return vec3(dot(r0, p), dot(r1, p), dot(r2, p)); }\n"
    "void main() {\n"
    "  vec3 wp = Rows(world_rows[0], world_rows[1], world_rows[2], vec4(in_position, 1.0));\n"
    "  vec3 vp = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(wp, 1.0));\n"
    "#if LIGHTS\n"
    "  vec3 wn = Rows(world_rows[0], world_rows[1], world_rows[2], vec4(in_normal, 0.0));\n"
    "  vec3 n = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(wn, 0.0));\n"
    "  if (dot(n, n) > 0.0) n = normalize(n);\n"
    "  vec3 eye = dot(vp, vp) > 0.0 ? normalize(-vp) : vec3(0.0, 0.0, -1.0);\n"
    "  vec3 diffuse = vec3(0.0);\n"
    "  vec3 ambient = material_ambient_emissive.rgb;\n"
    "  vec3 specular = vec3(0.0);\n"
    "  for (int i = 0; i < LIGHTS; ++i) {\n"
    "    int type = lights[i].type.x;\n"
    "    if (type < 1 || type > 3) continue;\n"
    "    vec3 l;\n"
    "    float strength = 1.0;\n"
    "    if (type == 3) {\n"
    "      l = -normalize(lights[i].direction_falloff.xyz);\n"
    "    } else {\n"
    "      vec3 d = lights[i].position_range.xyz - vp;\n"
    "      float d2 = dot(d, d);\n"
    "      if (d2 > lights[i].position_range.w) continue;\n"
    "      float distance = sqrt(d2);\n"
    "      l = distance > 0.0 ? d / distance : vec3(0.0, 0.0, -1.0);\n"
    "      vec3 a = lights[i].attenuation.xyz;\n"
    "      float divisor = a.x + a.y * distance + a.z * d2;\n"
    "      strength = divisor > 0.0 ? 1.0 / divisor : 1.0;\n"
    "      if (type == 2) {\n"
    "        float rho = dot(-l, normalize(lights[i].direction_falloff.xyz));\n"
    "        float cone = clamp((rho - lights[i].diffuse_cos_phi.w) * lights[i].specular_inverse.w, 0.0, 1.0);\n"
    "        strength *= pow(cone, max(lights[i].direction_falloff.w, 1e-6));\n"
    "      }\n"
    "    }\n"
    "    diffuse += lights[i].diffuse_cos_phi.rgb * max(dot(n, l), 0.0) * strength;\n"
    "    ambient += lights[i].ambient.rgb * strength;\n"
    "    specular += lights[i].specular_inverse.rgb * pow(max(dot(n, normalize(l + eye)), 0.0), material_power.x) * strength;\n"
    "  }\n"
    "  vec4 d = use_vertex_diffuse != 0.0 ? in_color : material_diffuse;\n"
    "  v_diffuse = vec4(clamp(d.rgb * diffuse + ambient, 0.0, 1.0), d.a);\n"
    "  vec4 s = use_vertex_specular != 0.0 ? in_specular : material_specular;\n"
    "  v_specular = specular_enable != 0.0 ? vec4(clamp(s.rgb * specular, 0.0, 1.0), 0.0) : vec4(0.0);\n"
    "#else\n"
    "  v_diffuse = in_color;\n"
    "  v_specular = specular_enable != 0.0 ? in_specular : vec4(0.0);\n"
    "#endif\n"
    "  v_uv0 = in_uv0;\n"
    "  v_uv1 = in_uv1;\n"
    "  float z = vp.z;\n"
    "#if FOG == 1\n"
    "  v_fog = clamp(exp(-z * fog_factors.z), 0.0, 1.0);\n"
    "#elif FOG == 2\n"
    "  v_fog = clamp(exp(-(z * fog_factors.z) * (z * fog_factors.z)), 0.0, 1.0);\n"
    "#elif FOG == 3\n"
    "  v_fog = clamp(fog_factors.x + z * fog_factors.y, 0.0, 1.0);\n"
    "#else\n"
    "  v_fog = 1.0;\n"
    "#endif\n"
    "  vec4 pixels = vec4(vp, 1.0) * projection;\n"
    "  gl_Position = pixels * inverse_draw_area;\n"
    "}\n";

const char kPixelInputs[] =
    "layout(std140) uniform PixelConstants {\n"
    "  vec4 factor_color;\n"
    "  float multiply_alpha;\n"
    "  float alpha_ref;\n"
    "  float textured;\n"
    "  float pixel_pad1;\n"
    "  int alpha_mode;\n"
    "  int pixel_mode;\n"
    "  float pixel_pad2;\n"
    "  float pixel_pad3;\n"
    "  vec3 texture_color;\n"
    "  float texture_alpha;\n"
    "  vec4 add_color;\n"
    "};\n"
    "uniform sampler2D texture0;\n"
    "in vec4 v_diffuse;\n"
    "in vec4 v_specular;\n"
    "in vec2 v_uv0;\n"
    "in vec2 v_uv1;\n"
    "in float v_fog;\n"
    "layout(location = 0) out vec4 target0;\n";

const char kPixelMain[] =
    "void main() {\n"
    "  vec4 d = v_diffuse;\n"
    "  vec4 s = textured != 0.0 ? texture(texture0, v_uv0) : vec4(1.0);\n"
    "  if (texture_color.r != 0.0) s.rgb = vec3(1.0);\n"
    "  if (texture_alpha != 0.0) s.a = 1.0;\n"
    "#if VARIANT == 0\n"
    "  vec4 c = s * d;\n"
    "#elif VARIANT == 1\n"
    "  vec4 c = s * d;\n"
    "  c.rgb = mix(vec3(1.0), c.rgb, c.a);\n"
    "#elif VARIANT == 2\n"
    "  vec4 c = textured != 0.0 ? vec4((1.0 - s.rgb) * d.rgb, s.a * d.a) : vec4(1.0 - d.rgb, d.a);\n"
    "#elif VARIANT == 3\n"
    "  vec4 c = vec4(min(s.rgb * d.rgb * 4.0, vec3(1.0)), s.a * d.a);\n"
    "#elif VARIANT == 4\n"
    "  vec4 c = vec4(s.rgb * d.rgb * d.a, s.a * d.a);\n"
    "#elif VARIANT == 5\n"
    "  vec4 c = textured != 0.0 ? vec4((1.0 - s.rgb) * d.rgb * d.a, s.a * d.a) : vec4((1.0 - d.rgb) * d.a, d.a);\n"
    "#else\n"
    "  vec4 c = vec4(min(s.rgb * d.rgb * 4.0, vec3(1.0)) * d.a, s.a * d.a);\n"
    "#endif\n"
    "  c.rgb += v_specular.rgb;\n"
    "  c = clamp(c, 0.0, 1.0);\n"
    "  c.rgb = mix(fog_color.rgb, c.rgb, v_fog);\n"
    "  if (!AlphaPasses(c.a)) discard;\n"
    "  target0 = c;\n"
    "}\n";

std::string Normal3DVertexShader(int lights, int fog) {
  std::string s =
      "//!stage vertex\n//!input POSITION 0 in_position\n//!input NORMAL 0 in_normal\n//!input COLOR 0 in_color\n"
      "//!input COLOR 1 in_specular\n//!input TEXCOORD 0 in_uv0\n//!input TEXCOORD 1 in_uv1\n"
      "//!cbuffer 0 CommonConstants\n//!cbuffer 1 TransformConstants\n#version 330 core\n";
  s += "#define LIGHTS " + std::to_string(lights) + "\n#define FOG " + std::to_string(fog) + "\n";
  return s + kCommonBlock + kTransformBlock + kVertexBody;
}

std::string Normal3DPixelShader(int variant, int real) {
  std::string s = "//!stage pixel\n//!cbuffer 0 CommonConstants\n//!cbuffer 1 PixelConstants\n//!texture 0 texture0\n"
                  "#version 330 core\n";
  s += "#define VARIANT " + std::to_string(variant) + "\n#define REAL " + std::to_string(real) + "\n";
  return s + kCommonBlock + kPixelInputs + AlphaTestChosenBy("REAL") + kPixelMain;
}

}  // namespace

std::vector<std::string> Normal3DSlotCodes() {
  std::vector<std::string> out(2822);
  for (int fog = 0; fog < 4; ++fog) {
    out[static_cast<size_t>(fog)] = Normal3DVertexShader(6, fog);
    out[static_cast<size_t>(4 + fog)] = Normal3DVertexShader(0, fog);
    for (int sequence = 0; sequence < 20; ++sequence)
      out[static_cast<size_t>(2366 + sequence * 4 + fog)] = Normal3DVertexShader(3, fog);
  }
  for (int variant = 0; variant < 7; ++variant)
    for (int real = 0; real < 2; ++real) {
      const std::string pixel = Normal3DPixelShader(variant, real);
      for (int sequence = 0; sequence < 84; ++sequence)
        out[static_cast<size_t>(8 + (sequence * 7 + variant) * 2 + real)] = pixel;
      out[static_cast<size_t>(2528 + variant * 2 + real)] = pixel;
      for (int sequence = 0; sequence < 10; ++sequence)
        out[static_cast<size_t>(2542 + (sequence * 7 + variant) * 2 + real)] = pixel;
    }
  return out;
}

}  // namespace d3d11_shader_source
