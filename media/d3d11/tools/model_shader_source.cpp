// The model shaders: one vertex template and one pixel template, each turned into the variant a
// slot of the model pack names by a few #define lines in front of the shared body.
//
// What each variant computes (the slot tables of media/d3d11/d3d11_model_shaders.cpp give the
// index arithmetic):
//
// Vertex shaders (KIND 0 rigid, 1 four bones, 2 eight bones; NORMAL_MAP 0 or 1; FOG 0 to 3):
//   the position goes through the world rows (rigid) or the weighted sum of its bone matrices
//   (the skinning constants, three rows a bone, bone indices already multiplied by three), then
//   the view rows and the projection; the normal (and with a normal map the tangent and
//   binormal) the same way without translation (the bone rows are summed once, so bones turn the
//   tangent frame as they turn the normal). Positions and normals leave in view space.
//   FOG 1 exp, 2 exp2, 3 linear give the fog factor of the view depth; 0 gives 1.
//   OUTLINE 1 moves the position along its normal by the outline width (the model float).
//   SHADOW_DRAW 1 hands the depth on to the pixel shader. SHADOW 1 (shadow maps in use) hands on
//   the world position through each shadow-map slot's light view-projection (the vertex-extra
//   constants, four rows a slot); without it every slot leaves w = -1 ("no map here"). The
//   light numbering of the vertex families changes nothing: the lights are counted in the pixel
//   shaders.
//   Every variant takes both texture-coordinate sets through the texture transform's two rows
//   (vertex-extra constants; the identity unless a transform is set), the sets being
//   (u, v, 1, 1).
//
// The vertex shader hands the transform constants' vertex-colour and specular switches on to the
// pixel shader, which has no transform constants of its own.
//
// Pixel shaders (ALPHA_TEST 0 or 1: the real alpha test with the pixel constants' mode and
// reference, else "greater than the reference"):
//   MODE 0 plain pass: texture 0 x the diffuse colour.
//   MODE 1 lit: for up to LIGHTS lights of the common constants (a light of type 0 is off;
//     1 point, 2 spot, 3 directional, with range, attenuation and the spot cone), diffuse
//     = sum of light diffuse x max(N.L, 0), ambient = emissive + sum of light ambient, specular
//     = sum of light specular x max(N.H, 0)^power when the specular switch is on; colour =
//     texture 0 x (diffuse colour x diffuse + ambient) + specular (x specular map, texture 2).
//     NORMAL_MAP 1 takes the normal from texture 1 in the tangent frame.
//     TOON 1: the summed light intensity picks the colour of the diffuse gradation (texture 3),
//       multiplied (G1 0) or added (G1 1); the specular intensity picks the specular
//       gradation (texture 4), added (G2 0) or multiplied by the light's specular (G2 1).
//     TOON 2: the diffuse gradation (texture 3) as toon 1 multiplied; SPHERE 1 adds the sphere
//       map (texture 5, at the view normal), SPHERE 2 multiplies by it.
//     SHADOW 1: each light's diffuse and specular are scaled by the shadow-map slots that light
//       takes (the pixel-shadow constants: per slot bias, gradation and a switch for each of the
//       first three lights; lights past the third take every slot). A slot's factor: the map's
//       stored depth at the light's uv against the pixel's light depth (stored as the shadow-map
//       draw stores it) minus the bias: 1 while the map is not nearer, falling to 0 over the
//       gradation (at once with gradation 0); 1 outside the map or for an empty slot.
//     LAYER 1 to 4 (other types): the second-layer texture (texture 7) blended over texture 0:
//       1 by its alpha, 2 added, 3 multiplied, 4 multiplied twice over.
//     (The second layer and the normal-map normal are the text of media/model/model_glsl.h,
//     which the older device's model shaders take in too.)
//   MODE 2 unlit: texture 0 x the diffuse colour (with TOON 1 the diffuse gradation at full
//     intensity, LAYER as above); the outline pass draws with it (white texture, the outline
//     colour as the material).
//   MODE 3 drawing into a shadow map: the depth in red, alpha from texture 0 x diffuse alpha.
//   MODE 4 material types 3 to 8: unlit, texture 0 x the diffuse colour.
//   Every mode: fog mixes towards the fog colour, the factor colour's alpha scales the alpha,
//   the add colour is added, and with the multiply-by-alpha switch the colour is multiplied by
//   the alpha.
#include "media/d3d11/tools/glsl_blocks.h"
#include "media/d3d11/tools/shader_source.h"
#include "media/model/model_glsl.h"

namespace d3d11_shader_source {

namespace {

using ZiDiv::kModelPixelGlsl;

const char kVertexBody[] =
    "layout(std140) uniform VertexExtraConstants {\n"
    "  vec4 shadow_rows[12];\n"
    "  vec4 texture_rows[2];\n"
    "};\n"
    "layout(std140) uniform ModelConstants {\n"
    "  vec4 bone_rows[162];\n"
    "};\n"
    "in vec3 in_position;\n"
    "in vec3 in_normal;\n"
    "in vec4 in_diffuse;\n"
    "in vec4 in_specular;\n"
    "in vec4 in_uv0;\n"
    "in vec4 in_uv1;\n"
    "#if NORMAL_MAP\n"
    "in vec3 in_tangent;\n"
    "in vec3 in_binormal;\n"
    "#endif\n"
    "#if KIND >= 1\n"
    "in uvec4 in_bones0;\n"
    "in vec4 in_weights0;\n"
    "#endif\n"
    "#if KIND == 2\n"
    "in uvec4 in_bones1;\n"
    "in vec4 in_weights1;\n"
    "#endif\n"
    "out vec3 v_position;\n"
    "out vec3 v_normal;\n"
    "out vec3 v_tangent;\n"
    "out vec3 v_binormal;\n"
    "out vec4 v_diffuse;\n"
    "out vec4 v_specular;\n"
    "out vec2 v_uv0;\n"
    "out vec2 v_uv1;\n"
    "out float v_fog;\n"
    "out float v_depth;\n"
    "out vec4 v_light_space[3];\n"
    "flat out vec3 v_switches;\n"
    "vec3 Rows(vec4 r0, vec4 r1, vec4 r2, vec4 p) { return vec3(dot(r0, p), dot(r1, p), dot(r2, p)); }\n"
    "// The rows taking this vertex to the world: the world rows, or the weighted sum of its bones'\n"
    "// rows; position, normal, tangent and binormal all go through them.\n"
    "vec4 g_rows[3];\n"
    "vec3 World(vec4 p) { return Rows(g_rows[0], g_rows[1], g_rows[2], p); }\n"
    "#if KIND >= 1\n"
    "void AddBones(uvec4 bones, vec4 weights) {\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    if (weights[i] == 0.0) continue;\n"
    "    int b = int(bones[i]);\n"
    "    g_rows[0] += weights[i] * bone_rows[b];\n"
    "    g_rows[1] += weights[i] * bone_rows[b + 1];\n"
    "    g_rows[2] += weights[i] * bone_rows[b + 2];\n"
    "  }\n"
    "}\n"
    "#endif\n"
    "void main() {\n"
    "#if KIND == 0\n"
    "  g_rows[0] = world_rows[0];\n"
    "  g_rows[1] = world_rows[1];\n"
    "  g_rows[2] = world_rows[2];\n"
    "#else\n"
    "  g_rows[0] = vec4(0.0);\n"
    "  g_rows[1] = vec4(0.0);\n"
    "  g_rows[2] = vec4(0.0);\n"
    "  AddBones(in_bones0, in_weights0);\n"
    "#if KIND == 2\n"
    "  AddBones(in_bones1, in_weights1);\n"
    "#endif\n"
    "#endif\n"
    "  vec3 wp = World(vec4(in_position, 1.0));\n"
    "  vec3 wn = World(vec4(in_normal, 0.0));\n"
    "  vec3 vp = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(wp, 1.0));\n"
    "  vec3 vn = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(wn, 0.0));\n"
    "  if (dot(vn, vn) > 0.0) vn = normalize(vn);\n"
    "#if OUTLINE\n"
    "  vp += vn * model_float.x;\n"
    "#endif\n"
    "  v_position = vp;\n"
    "  v_normal = vn;\n"
    "#if NORMAL_MAP\n"
    "  v_tangent = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(World(vec4(in_tangent, 0.0)), 0.0));\n"
    "  v_binormal = Rows(view_rows[0], view_rows[1], view_rows[2], vec4(World(vec4(in_binormal, 0.0)), 0.0));\n"
    "#else\n"
    "  v_tangent = vec3(0.0);\n"
    "  v_binormal = vec3(0.0);\n"
    "#endif\n"
    "  v_switches = vec3(use_vertex_diffuse, use_vertex_specular, specular_enable);\n"
    "  v_diffuse = in_diffuse;\n"
    "  v_specular = in_specular;\n"
    "  v_uv0 = vec2(dot(texture_rows[0], in_uv0), dot(texture_rows[1], in_uv0));\n"
    "  v_uv1 = vec2(dot(texture_rows[0], in_uv1), dot(texture_rows[1], in_uv1));\n"
    "  for (int s = 0; s < 3; ++s) {\n"
    "#if SHADOW\n"
    "    vec4 w = vec4(wp, 1.0);\n"
    "    v_light_space[s] = vec4(dot(shadow_rows[4 * s], w), dot(shadow_rows[4 * s + 1], w),\n"
    "                            dot(shadow_rows[4 * s + 2], w), dot(shadow_rows[4 * s + 3], w));\n"
    "#else\n"
    "    v_light_space[s] = vec4(0.0, 0.0, 0.0, -1.0);\n"
    "#endif\n"
    "  }\n"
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
    "  v_depth = gl_Position.z / gl_Position.w;\n"
    "}\n";

const char kPixelInputs[] =
    "uniform sampler2D texture0;\n"
    "uniform sampler2D texture1;\n"
    "uniform sampler2D texture2;\n"
    "uniform sampler2D texture3;\n"
    "uniform sampler2D texture4;\n"
    "uniform sampler2D texture5;\n"
    "uniform sampler2D texture7;\n"
    "in vec3 v_position;\n"
    "in vec3 v_normal;\n"
    "in vec3 v_tangent;\n"
    "in vec3 v_binormal;\n"
    "in vec4 v_diffuse;\n"
    "in vec4 v_specular;\n"
    "in vec2 v_uv0;\n"
    "in vec2 v_uv1;\n"
    "in float v_fog;\n"
    "in float v_depth;\n"
    "in vec4 v_light_space[3];\n"
    "flat in vec3 v_switches;\n"
    "layout(location = 0) out vec4 target0;\n";

const char kPixelShadow[] =
    "#if SHADOW\n"
    "uniform sampler2D shadow_map0;\n"
    "uniform sampler2D shadow_map1;\n"
    "uniform sampler2D shadow_map2;\n"
    "layout(std140) uniform PixelShadowConstants {\n"
    "  vec4 shadow_params[6];\n"
    "};\n"
    "float SlotLight(sampler2D map, vec4 lp, vec4 params) { return ShadowSlotLight(map, lp, params.x, params.y); }\n"
    "vec3 SlotLights() {\n"
    "  return vec3(SlotLight(shadow_map0, v_light_space[0], shadow_params[0]),\n"
    "              SlotLight(shadow_map1, v_light_space[1], shadow_params[2]),\n"
    "              SlotLight(shadow_map2, v_light_space[2], shadow_params[4]));\n"
    "}\n"
    "float LightShade(int i, vec3 slots) {\n"
    "  float f = 1.0;\n"
    "  for (int s = 0; s < 3; ++s) {\n"
    "    vec4 a = shadow_params[2 * s];\n"
    "    float on = i == 0 ? a.z : i == 1 ? a.w : i == 2 ? shadow_params[2 * s + 1].x : 1.0;\n"
    "    if (on != 0.0) f *= slots[s];\n"
    "  }\n"
    "  return f;\n"
    "}\n"
    "#else\n"
    "vec3 SlotLights() { return vec3(1.0); }\n"
    "float LightShade(int i, vec3 slots) { return 1.0; }\n"
    "#endif\n";

const char kPixelMain[] =
    "vec4 DiffuseColor() { return v_switches.x != 0.0 ? v_diffuse : material_diffuse; }\n"
    "#if MODE == 1\n"
    "void Lights(vec3 n, out vec3 diffuse, out vec3 ambient, out vec3 specular) {\n"
    "  diffuse = vec3(0.0);\n"
    "  ambient = vec3(0.0);\n"
    "  specular = vec3(0.0);\n"
    "  vec3 eye = dot(v_position, v_position) > 0.0 ? normalize(-v_position) : vec3(0.0, 0.0, -1.0);\n"
    "  vec3 slots = SlotLights();\n"
    "  for (int i = 0; i < LIGHTS; ++i) {\n"
    "    int type = lights[i].type.x;\n"
    "    if (type < 1 || type > 3) continue;\n"
    "    vec3 l;\n"
    "    float strength = 1.0;\n"
    "    if (type == 3) {\n"
    "      l = -normalize(lights[i].direction_falloff.xyz);\n"
    "    } else {\n"
    "      vec3 d = lights[i].position_range.xyz - v_position;\n"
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
    "    float shade = LightShade(i, slots);\n"
    "    diffuse += lights[i].diffuse_cos_phi.rgb * max(dot(n, l), 0.0) * strength * shade;\n"
    "    ambient += lights[i].ambient.rgb * strength;\n"
    "    if (v_switches.z != 0.0) {\n"
    "      vec3 h = normalize(l + eye);\n"
    "      specular += lights[i].specular_inverse.rgb * pow(max(dot(n, h), 0.0), material_power.x) * strength * shade;\n"
    "    }\n"
    "  }\n"
    "}\n"
    "#endif\n"
    "void main() {\n"
    "  vec4 d = DiffuseColor();\n"
    "  vec4 c;\n"
    "#if MODE == 3\n"
    "  c = vec4(v_depth * 0.5 + 0.5, 0.0, 0.0, texture(texture0, v_uv0).a * d.a);\n"
    "#elif MODE == 1\n"
    "  vec3 n = dot(v_normal, v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, -1.0);\n"
    "#if NORMAL_MAP\n"
    "  n = TangentFrameNormal(n, v_tangent, v_binormal, texture(texture1, v_uv0).rgb);\n"
    "#endif\n"
    "  vec3 diffuse, ambient, specular;\n"
    "  Lights(n, diffuse, ambient, specular);\n"
    "  vec4 t = Layered(texture(texture0, v_uv0), texture7, v_uv1);\n"
    "  vec3 lit = d.rgb * diffuse;\n"
    "#if TOON == 1\n"
    "  float level = clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0);\n"
    "  vec3 step_colour = texture(texture3, vec2(level, 0.5)).rgb;\n"
    "#if G1\n"
    "  lit = min(d.rgb * diffuse + step_colour, vec3(1.0));\n"
    "#else\n"
    "  lit = d.rgb * step_colour;\n"
    "#endif\n"
    "  float shine = clamp(max(specular.r, max(specular.g, specular.b)), 0.0, 1.0);\n"
    "  vec3 shine_colour = texture(texture4, vec2(shine, 0.5)).rgb;\n"
    "#if G2\n"
    "  specular = specular * shine_colour;\n"
    "#else\n"
    "  specular = shine_colour * step(1e-6, shine);\n"
    "#endif\n"
    "#elif TOON == 2\n"
    "  float level = clamp(max(diffuse.r, max(diffuse.g, diffuse.b)), 0.0, 1.0);\n"
    "  lit = d.rgb * texture(texture3, vec2(level, 0.5)).rgb;\n"
    "#endif\n"
    "  c = vec4(t.rgb * (lit + ambient + material_ambient_emissive.rgb), t.a * d.a);\n"
    "#if TOON == 2 && SPHERE\n"
    "  vec3 sphere = texture(texture5, n.xy * vec2(0.5, -0.5) + 0.5).rgb;\n"
    "#if SPHERE == 2\n"
    "  c.rgb *= sphere;\n"
    "#else\n"
    "  c.rgb += sphere;\n"
    "#endif\n"
    "#endif\n"
    "  vec4 s = v_switches.y != 0.0 ? v_specular : material_specular;\n"
    "  c.rgb += specular * s.rgb * texture(texture2, v_uv0).rgb;\n"
    "#else\n"
    "  vec4 t = Layered(texture(texture0, v_uv0), texture7, v_uv1);\n"
    "  c = t * d;\n"
    "#if TOON == 1\n"
    "  c.rgb *= texture(texture3, vec2(1.0, 0.5)).rgb;\n"
    "#endif\n"
    "#endif\n"
    "  c = clamp(c, 0.0, 1.0);\n"
    "  c.rgb = mix(fog_color.rgb, c.rgb, v_fog);\n"
    "  c.a *= factor_color.a;\n"
    "  c.rgb = clamp(c.rgb + add_color.rgb, 0.0, 1.0);\n"
    "  if (multiply_alpha != 0.0) c.rgb *= c.a;\n"
    "  if (!AlphaPasses(c.a)) discard;\n"
    "  target0 = c;\n"
    "}\n";

struct Define {
  const char* name;
  int value;
};

std::string Defines(std::initializer_list<Define> defines) {
  std::string s;
  for (const Define& d : defines) s += std::string("#define ") + d.name + " " + std::to_string(d.value) + "\n";
  return s;
}

std::string ModelVertexShader(int kind, int normal_map, int fog, int outline, int shadow_draw, int shadow = 0) {
  std::string s = "//!stage vertex\n";
  s += "//!input POSITION 0 in_position\n//!input NORMAL 0 in_normal\n//!input COLOR 0 in_diffuse\n"
       "//!input COLOR 1 in_specular\n//!input TEXCOORD 0 in_uv0\n//!input TEXCOORD 1 in_uv1\n";
  if (normal_map != 0) s += "//!input TANGENT 0 in_tangent\n//!input BINORMAL 0 in_binormal\n";
  if (kind >= 1) s += "//!input BLENDINDICES 0 in_bones0\n//!input BLENDWEIGHT 0 in_weights0\n";
  if (kind == 2) s += "//!input BLENDINDICES 1 in_bones1\n//!input BLENDWEIGHT 1 in_weights1\n";
  s += "//!cbuffer 0 CommonConstants\n//!cbuffer 1 TransformConstants\n//!cbuffer 2 VertexExtraConstants\n"
       "//!cbuffer 3 ModelConstants\n";
  s += "#version 330 core\n";
  s += Defines({{"KIND", kind}, {"NORMAL_MAP", normal_map}, {"FOG", fog}, {"OUTLINE", outline},
                {"SHADOW_DRAW", shadow_draw}, {"SHADOW", shadow}});
  return s + kCommonBlock + kTransformBlock + kVertexBody;
}

struct PixelVariant {
  int mode = 2;
  int alpha = 0;
  int lights = 0;
  int normal_map = 0;
  int toon = 0;
  int g1 = 0, g2 = 0, sphere = 0;
  int layer = 0;
  int shadow = 0;
};

std::string ModelPixelShader(const PixelVariant& v) {
  std::string s = "//!stage pixel\n//!cbuffer 0 CommonConstants\n//!cbuffer 1 PixelConstants\n";
  for (int slot : {0, 1, 2, 3, 4, 5, 7}) s += "//!texture " + std::to_string(slot) + " texture" + std::to_string(slot) + "\n";
  if (v.shadow != 0) {
    s += "//!cbuffer 2 PixelShadowConstants\n";
    for (int slot = 0; slot < 3; ++slot)
      s += "//!texture " + std::to_string(8 + slot) + " shadow_map" + std::to_string(slot) + "\n";
  }
  s += "#version 330 core\n";
  s += Defines({{"MODE", v.mode}, {"ALPHA_TEST", v.alpha}, {"LIGHTS", v.lights < 1 ? 1 : v.lights},
                {"NORMAL_MAP", v.normal_map}, {"TOON", v.toon}, {"G1", v.g1}, {"G2", v.g2}, {"SPHERE", v.sphere},
                {"LAYER", v.layer}, {"SHADOW", v.shadow}});
  return s + kCommonBlock + kPixelBlock + kPixelInputs + AlphaTestChosenBy("ALPHA_TEST") + kModelPixelGlsl + kPixelShadow + kPixelMain;
}

}  // namespace

std::vector<std::string> ModelSlotCodes() {
  std::vector<std::string> out(2476);
  // Vertex tables.
  for (int f = 0; f < 4; ++f)
    for (int n = 0; n < 2; ++n)
      for (int k = 0; k < 3; ++k) {
        for (int s = 0; s < 2; ++s) {
          out[static_cast<size_t>(2 + f + 4 * (n + 2 * (k + 3 * s)))] = ModelVertexShader(k, n, f, 0, 0, s);
          for (int K = 0; K < 20; ++K)
            out[static_cast<size_t>(632 + K + 20 * (f + 4 * (n + 2 * (k + 3 * s))))] = ModelVertexShader(k, n, f, 0, 0, s);
        }
        out[static_cast<size_t>(578 + f + 4 * (n + 2 * k))] = ModelVertexShader(k, n, f, 1, 0);
        out[static_cast<size_t>(608 + f + 4 * (n + 2 * k))] = ModelVertexShader(k, n, f, 0, 0);
      }
  for (int n = 0; n < 2; ++n)
    for (int k = 0; k < 3; ++k) {
      out[static_cast<size_t>(572 + n + 2 * k)] = ModelVertexShader(k, n, 0, 1, 1);
      out[static_cast<size_t>(602 + n + 2 * k)] = ModelVertexShader(k, n, 0, 0, 1);
    }
  // Pixel tables.
  for (int n = 0; n < 2; ++n) {
    PixelVariant v;
    v.mode = 0;
    v.normal_map = 0;
    out[static_cast<size_t>(n)] = ModelPixelShader(v);
  }
  for (int a = 0; a < 2; ++a) {
    for (int s = 0; s < 2; ++s)
      for (int n = 0; n < 2; ++n) {
        for (int g1 = 0; g1 < 2; ++g1)
          for (int g2 = 0; g2 < 2; ++g2) {
            PixelVariant v{1, a, 0, n, 1, g1, g2, 0, 0, s};
            for (int c = 1; c <= 6; ++c) {
              v.lights = c;
              out[static_cast<size_t>(50 + a + 2 * ((c - 1) + 6 * (n + 2 * (g2 + 2 * (g1 + 2 * s)))))] = ModelPixelShader(v);
            }
            v.lights = 3;
            for (int L = 0; L < 10; ++L)
              out[static_cast<size_t>(1636 + a + 2 * (L + 10 * (n + 2 * (g2 + 2 * (g1 + 2 * s)))))] = ModelPixelShader(v);
          }
        for (int l = 0; l < 5; ++l) {
          PixelVariant v{1, a, 0, n, 0, 0, 0, 0, l, s};
          for (int c = 1; c <= 6; ++c) {
            v.lights = c;
            out[static_cast<size_t>(314 + a + 2 * ((c - 1) + 6 * (n + 2 * (l + 5 * s))))] = ModelPixelShader(v);
          }
          v.lights = 3;
          for (int L = 0; L < 10; ++L)
            out[static_cast<size_t>(2076 + a + 2 * (L + 10 * (n + 2 * (l + 5 * s))))] = ModelPixelShader(v);
        }
      }
    for (int s = 0; s < 2; ++s)
      for (int e = 0; e < 3; ++e) {
        PixelVariant v{1, a, 0, 0, 2, 0, 0, e, 0, s};
        for (int c = 1; c <= 6; ++c) {
          v.lights = c;
          out[static_cast<size_t>(242 + a + 2 * ((c - 1) + 6 * (e + 3 * s)))] = ModelPixelShader(v);
        }
        v.lights = 3;
        for (int L = 0; L < 10; ++L) out[static_cast<size_t>(1956 + a + 2 * (L + 10 * (e + 3 * s)))] = ModelPixelShader(v);
      }
    for (int type = 3; type <= 8; ++type) out[static_cast<size_t>(554 + a + 2 * type)] = ModelPixelShader({4, a});
    // Drawing into a shadow map: toon type 1 (4 slots), toon type 2 (6 slots), the others.
    for (int g1 = 0; g1 < 2; ++g1) out[static_cast<size_t>(1592 + a + 2 * g1)] = ModelPixelShader({3, a});
    for (int e = 0; e < 3; ++e) out[static_cast<size_t>(1604 + a + 4 * e)] = ModelPixelShader({3, a});
    out[static_cast<size_t>(1616 + a)] = ModelPixelShader({3, a});
    // Unlit: toon type 1, toon type 2, the others by layer (layer 0 also draws outlines).
    for (int g1 = 0; g1 < 2; ++g1) {
      PixelVariant v{2, a, 0, 0, 1, g1, 0, 0, 0};
      out[static_cast<size_t>(1618 + a + 2 * g1)] = ModelPixelShader(v);
    }
    out[static_cast<size_t>(1622 + a)] = ModelPixelShader({2, a, 0, 0, 2});
    for (int l = 0; l < 5; ++l) {
      PixelVariant v{2, a, 0, 0, 0, 0, 0, 0, l};
      out[static_cast<size_t>(1626 + a + 2 * l)] = ModelPixelShader(v);
    }
  }
  return out;
}

}  // namespace d3d11_shader_source
