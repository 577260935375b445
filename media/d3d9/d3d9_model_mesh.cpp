// Drawing a model mesh on Direct3D 9 through the model shaders: the shader variants written as
// GLSL from one vertex and one pixel template, their objects made the first time a draw needs
// them, the vertex declaration of a list's layout, the textures of a mesh and of its outline,
// and the mesh draw with its normal and outline passes.
//
// What each variant computes (KIND 0 rigid, 1 four bones, 2 eight bones; LIT; SPECULAR;
// OUTLINE):
//   vertex: the position goes through the world rows of vertex register 94 (rigid) or the
//     weighted sum of the bone rows its bone bytes name (registers 94 + byte, the bytes already
//     three times the slot), then the view (registers 6-8) and the projection (registers 2-5,
//     which end in this device's clip space). OUTLINE moves the view position along the view
//     normal by the outline width (register 42).
//     LIT: for the four device lights (register 14 + 7i, switched on by boolean 4 + 3i; type in
//     booleans 5 + 3i and 6 + 3i) the colour is the global ambient (register 1) + the lights'
//     ambient + the diffuse colour x the sum of light diffuse x max(N.L, 0), with range,
//     attenuation and the spot cone; SPECULAR adds light specular x max(N.H, 0)^power (power in
//     register 13) x the specular colour. Unlit: the diffuse colour alone. The diffuse and
//     specular colours are the material's (registers 11 and 12) or the vertex's, as register 43
//     switches.
//     Both coordinate sets go through the texture transform's rows (registers 88 and 89).
//     NORMAL_MAP: tangent and binormal go the normal's way; per light the way to it and its
//     colours at the vertex's strength are handed on, and the pixel shader does the lighting.
//   pixel: texture 0 (LAYER 1 to 4: with texture 7 at set 1 blended over it by its alpha, added,
//     multiplied, multiplied twice) x the colour, plus the specular (SPECULAR_MAP: x texture 2);
//     NORMAL_MAP lights the normal texture 1 gives in the tangent frame (the layer blend and
//     that normal are the text of media/model/model_glsl.h, shared with the newer device's
//     model shaders). The factor colour's alpha (pixel register 5) scales the alpha; the add
//     colour of pixel register 22 is added and, with its switch, the colour is multiplied by its
//     alpha.
//   SHADOW (lit, shadow maps in use): the vertex shader hands on the world position through each
//     shadow-map slot's light view and projection (registers 44 to 55) and each light's diffuse
//     and specular apart; the pixel shader weighs each light by the factors of the slots it takes
//     (stages 8 to 10, the bias, gradation and light switches of pixel registers 18 to 21), the
//     comparison being the text of media/model/model_glsl.h the newer device uses too.
//   PIXEL_LIGHTS (the alternative of a lit variant, taken with any of device lights 3 to 5 on, or
//     when the variant's own shaders cannot be made, on a device with shader model 3.0): the
//     vertex shader hands on the view position and the colours and lights nothing; the pixel
//     shader lights device lights 0 to 5 (pixel registers 32 + 7i, their types written into the
//     code) at each pixel by the same formulas, the shadow maps and the normal map included.
//   SHADOW_DRAW (drawing into a shadow map): the pixel's depth in red.
//   The outline pass's pixel shader: the outline colour of pixel register 6 (set with the inverse
//     outline width in register 7 by a toon mesh's texture set-up) over the white texture.
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <string>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_constants.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_shaders.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/d3d9/d3d9_textures.h"
#include "media/core/log.h"
#include "media/graphics/graph_handle.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/graphics/camera.h"
#include "media/graphics/graph_records.h"
#include "media/graphics/graphics_state.h"
#include "media/graphics/draw_settings.h"
#include "media/graphics/shadow_maps.h"
#include "media/model/model_draw_shared.h"
#include "media/model/model_glsl.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_model_mesh_detail {

const char kVertexTemplate[] = R"(uniform vec4 vs_c[256];
uniform int vs_b[16];
in vec3 in_position0;
in vec3 in_normal0;
in vec4 in_color0;
in vec4 in_color1;
in vec4 in_texcoord0;
in vec4 in_texcoord1;
#if NORMAL_MAP
in vec3 in_tangent0;
in vec3 in_binormal0;
out vec3 v_tangent;
out vec3 v_binormal;
#endif
#if NORMAL_MAP || PIXEL_LIGHTS
out vec3 v_view;
#endif
#if NORMAL_MAP && !PIXEL_LIGHTS
out vec3 v_to_light[4];
flat out float v_power;
#endif
#if (NORMAL_MAP || SHADOW) && !PIXEL_LIGHTS
out vec3 v_light_diffuse[4];
out vec3 v_light_specular[4];
#endif
#if SHADOW
out vec4 v_light_space[3];
#endif
#if KIND >= 1
in vec4 in_blend_indices0;
in vec4 in_blend_weight0;
#endif
#if KIND == 2
in vec4 in_blend_indices1;
in vec4 in_blend_weight1;
#endif
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_uv0;
out vec2 v_uv1;
out vec3 v_light;
out vec3 v_shine;
out vec3 v_normal;
out vec4 v_base;
out float v_fog;
out float v_depth;
vec4 g_rows[3];
vec3 Rows(int r, vec4 p) { return vec3(dot(vs_c[r], p), dot(vs_c[r + 1], p), dot(vs_c[r + 2], p)); }
vec3 World(vec4 p) { return vec3(dot(g_rows[0], p), dot(g_rows[1], p), dot(g_rows[2], p)); }
vec3 ViewDirection(vec3 d) {
  vec3 v = Rows(6, vec4(World(vec4(d, 0.0)), 0.0));
  return dot(v, v) > 0.0 ? normalize(v) : v;
}
#if KIND >= 1
void AddBones(vec4 bones, vec4 weights) {
  for (int i = 0; i < 4; ++i) {
    if (weights[i] == 0.0) continue;
    int r = 94 + int(bones[i] + 0.5);
    g_rows[0] += weights[i] * vs_c[r];
    g_rows[1] += weights[i] * vs_c[r + 1];
    g_rows[2] += weights[i] * vs_c[r + 2];
  }
}
#endif
void main() {
#if KIND == 0
  g_rows[0] = vs_c[94];
  g_rows[1] = vs_c[95];
  g_rows[2] = vs_c[96];
#else
  g_rows[0] = vec4(0.0);
  g_rows[1] = vec4(0.0);
  g_rows[2] = vec4(0.0);
  AddBones(in_blend_indices0, in_blend_weight0);
#if KIND == 2
  AddBones(in_blend_indices1, in_blend_weight1);
#endif
#endif
  vec3 vp = Rows(6, vec4(World(vec4(in_position0, 1.0)), 1.0));
  vec3 vn = ViewDirection(in_normal0);
#if OUTLINE
  vp += vn * vs_c[42].x;
#endif
  vec4 diffuse_colour = vs_c[43].x != 0.0 ? in_color0 : vs_c[11];
  vec4 specular_colour = vs_c[43].y != 0.0 ? in_color1 : vs_c[12];
#if NORMAL_MAP
  v_tangent = ViewDirection(in_tangent0);
  v_binormal = ViewDirection(in_binormal0);
#endif
#if NORMAL_MAP || PIXEL_LIGHTS
  v_view = vp;
#endif
#if NORMAL_MAP && !PIXEL_LIGHTS
  v_power = vs_c[13].x;
  for (int i = 0; i < 4; ++i) v_to_light[i] = vec3(0.0);
#endif
#if (NORMAL_MAP || SHADOW) && !PIXEL_LIGHTS
  for (int i = 0; i < 4; ++i) {
    v_light_diffuse[i] = vec3(0.0);
    v_light_specular[i] = vec3(0.0);
  }
#endif
#if SHADOW
  // The world position through each shadow-map slot's light view and projection (vertex
  // registers 44 + 4s, four rows a slot; an empty slot's rows leave w = -1).
  vec4 wp = vec4(World(vec4(in_position0, 1.0)), 1.0);
  for (int s = 0; s < 3; ++s) {
    int r = 44 + 4 * s;
    v_light_space[s] = vec4(dot(vs_c[r], wp), dot(vs_c[r + 1], wp), dot(vs_c[r + 2], wp), dot(vs_c[r + 3], wp));
  }
#endif
#if LIT && PIXEL_LIGHTS
  // The pixel shader lights every light itself from the view position and normal; the global
  // ambient and the colours go on.
  v_diffuse = vec4(vs_c[1].rgb, diffuse_colour.a);
  v_specular = specular_colour;
  v_light = vec3(0.0);
  v_shine = vec3(0.0);
#elif LIT
  vec3 diffuse = vec3(0.0);
  vec3 ambient = vec3(0.0);
  vec3 specular = vec3(0.0);
  vec3 eye = dot(vp, vp) > 0.0 ? normalize(-vp) : vec3(0.0, 0.0, -1.0);
  for (int i = 0; i < 4; ++i) {
    if (vs_b[4 + 3 * i] == 0) continue;
    int at = 14 + 7 * i;
    vec3 l;
    vec3 to_light;
    float strength = 1.0;
    if (vs_b[5 + 3 * i] == 0) {
      l = -normalize(vs_c[at + 1].xyz);
      to_light = l;
    } else {
      vec3 d = vs_c[at].xyz - vp;
      float d2 = dot(d, d);
      if (d2 > vs_c[at + 5].x) continue;
      float dist = sqrt(d2);
      l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
      to_light = dist > 0.0 ? d : l;
      float a = vs_c[at + 5].z + vs_c[at + 5].w * dist + vs_c[at + 6].x * d2;
      strength = a > 0.0 ? 1.0 / a : 1.0;
      if (vs_b[6 + 3 * i] != 0) {
        float rho = dot(-l, normalize(vs_c[at + 1].xyz));
        float cone = clamp((rho - vs_c[at + 6].y) * vs_c[at + 6].z, 0.0, 1.0);
        strength *= pow(cone, max(vs_c[at + 5].y, 1e-6));
      }
    }
    ambient += vs_c[at + 4].rgb * strength;
#if NORMAL_MAP
    // The pixel shader lights the mapped normal: the way to the light (a point light's
    // unnormalised, so it interpolates exactly) and the light's colours at this strength.
    v_to_light[i] = to_light;
    v_light_diffuse[i] = vs_c[at + 2].rgb * strength;
    v_light_specular[i] = vs_c[at + 3].rgb * strength;
#endif
    float nl = max(dot(vn, l), 0.0);
    vec3 light_diffuse = vs_c[at + 2].rgb * nl * strength;
    vec3 light_specular = vec3(0.0);
#if SPECULAR
    if (nl > 0.0) light_specular = vs_c[at + 3].rgb * pow(max(dot(vn, normalize(l + eye)), 0.0), vs_c[13].x) * strength;
#endif
#if SHADOW && !NORMAL_MAP
    // The pixel shader weighs each light by the shadow maps it takes.
    v_light_diffuse[i] = light_diffuse;
    v_light_specular[i] = light_specular;
#endif
    diffuse += light_diffuse;
    specular += light_specular;
  }
#if TOON || NORMAL_MAP || SHADOW
  v_diffuse = vec4(vs_c[1].rgb + ambient, diffuse_colour.a);
  v_specular = specular_colour;
#else
  v_diffuse = vec4(min(vs_c[1].rgb + ambient + diffuse_colour.rgb * diffuse, vec3(1.0)), diffuse_colour.a);
  v_specular = vec4(min(specular * specular_colour.rgb, vec3(1.0)), 0.0);
#endif
  v_light = diffuse;
  v_shine = specular;
#else
  v_diffuse = diffuse_colour;
  v_specular = vec4(0.0);
  v_light = vec3(1.0);
  v_shine = vec3(0.0);
#endif
  v_base = diffuse_colour;
  v_normal = vn;
  // Texture coordinates through the texture transform's two rows (registers 88 and 89).
  v_uv0 = vec2(dot(vs_c[88], in_texcoord0), dot(vs_c[89], in_texcoord0));
  v_uv1 = vec2(dot(vs_c[88], in_texcoord1), dot(vs_c[89], in_texcoord1));
  float z = vp.z;
#if FOG == 1
  v_fog = clamp(exp(-z * vs_c[10].z), 0.0, 1.0);
#elif FOG == 2
  v_fog = clamp(exp(-(z * vs_c[10].z) * (z * vs_c[10].z)), 0.0, 1.0);
#elif FOG == 3
  v_fog = clamp(vs_c[10].x + z * vs_c[10].y, 0.0, 1.0);
#else
  v_fog = 1.0;
#endif
  vec4 view = vec4(vp, 1.0);
  gl_Position = vec4(dot(vs_c[2], view), dot(vs_c[3], view), dot(vs_c[4], view), dot(vs_c[5], view));
  v_depth = gl_Position.z / gl_Position.w;
}
)";

const char kPixelTemplate[] = R"(uniform vec4 ps_c[224];
uniform sampler2D stage_texture0;
uniform sampler2D stage_texture1;
uniform sampler2D stage_texture2;
uniform sampler2D stage_texture3;
uniform sampler2D stage_texture4;
uniform sampler2D stage_texture5;
uniform sampler2D stage_texture7;
in vec4 v_diffuse;
in vec4 v_specular;
in vec2 v_uv0;
in vec2 v_uv1;
in vec3 v_light;
in vec3 v_shine;
in vec3 v_normal;
in vec4 v_base;
in float v_fog;
in float v_depth;
#if NORMAL_MAP
in vec3 v_tangent;
in vec3 v_binormal;
#endif
#if NORMAL_MAP || PIXEL_LIGHTS
in vec3 v_view;
#endif
#if NORMAL_MAP && !PIXEL_LIGHTS
in vec3 v_to_light[4];
flat in float v_power;
#endif
#if (NORMAL_MAP || SHADOW) && !PIXEL_LIGHTS
in vec3 v_light_diffuse[4];
in vec3 v_light_specular[4];
#endif
out vec4 colour;
#if SHADOW
uniform sampler2D stage_texture8;
uniform sampler2D stage_texture9;
uniform sampler2D stage_texture10;
in vec4 v_light_space[3];
#endif
)";

// After the shared model pixel text: the shadow-map weighing of the lights.
const char kPixelShadow[] = R"(#if SHADOW
// Float k of the shadow-map registers 18 to 21: five a slot (bias, gradation, then whether
// lights 0, 1 and 2 take the slot).
float ShadowParameter(int k) { return ps_c[18 + k / 4][k % 4]; }
vec3 SlotLights() {
  return vec3(ShadowSlotLight(stage_texture8, v_light_space[0], ShadowParameter(0), ShadowParameter(1)),
              ShadowSlotLight(stage_texture9, v_light_space[1], ShadowParameter(5), ShadowParameter(6)),
              ShadowSlotLight(stage_texture10, v_light_space[2], ShadowParameter(10), ShadowParameter(11)));
}
// Light i's share: the product of the factors of the slots it takes; lights past the third take
// every slot.
float LightShade(int i, vec3 slots) {
  float f = 1.0;
  for (int s = 0; s < 3; ++s)
    if ((i < 3 ? ShadowParameter(5 * s + 2 + i) : 1.0) != 0.0) f *= slots[s];
  return f;
}
#else
vec3 SlotLights() { return vec3(1.0); }
float LightShade(int i, vec3 slots) { return 1.0; }
#endif
#if PIXEL_LIGHTS
// The six device lights at this pixel (view position v_view, unit normal n), each from its block
// of pixel registers 32 + 7i (position, direction, diffuse, specular, ambient x material
// ambient, then range squared, falloff, attenuation 0 and 1, then attenuation 2, the cosine of
// the outer half cone and the inverse of the cosines' difference), as the vertex shader lights
// four: the lights' ambient, their diffuse by N.L and, with SPECULAR, their specular by N.H to
// the material's power (pixel register 4), each at its range, attenuation and cone and the
// diffuse and specular weighed by the shadow maps the light takes.
const int kLightTypes[6] = int[6](LIGHT_TYPE0, LIGHT_TYPE1, LIGHT_TYPE2, LIGHT_TYPE3, LIGHT_TYPE4, LIGHT_TYPE5);
void PixelLights(vec3 n, vec3 slots, out vec3 ambient, out vec3 light, out vec3 shine) {
  ambient = vec3(0.0);
  light = vec3(0.0);
  shine = vec3(0.0);
  vec3 eye = dot(v_view, v_view) > 0.0 ? normalize(-v_view) : vec3(0.0, 0.0, -1.0);
  for (int i = 0; i < 6; ++i) {
    int type = kLightTypes[i];
    if (type == 0) continue;
    int at = 32 + 7 * i;
    vec3 l;
    float strength = 1.0;
    if (type == 3) {
      l = -normalize(ps_c[at + 1].xyz);
    } else {
      vec3 d = ps_c[at].xyz - v_view;
      float d2 = dot(d, d);
      if (d2 > ps_c[at + 5].x) continue;
      float dist = sqrt(d2);
      l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
      float a = ps_c[at + 5].z + ps_c[at + 5].w * dist + ps_c[at + 6].x * d2;
      strength = a > 0.0 ? 1.0 / a : 1.0;
      if (type == 2) {
        float rho = dot(-l, normalize(ps_c[at + 1].xyz));
        float cone = clamp((rho - ps_c[at + 6].y) * ps_c[at + 6].z, 0.0, 1.0);
        strength *= pow(cone, max(ps_c[at + 5].y, 1e-6));
      }
    }
    ambient += ps_c[at + 4].rgb * strength;
    float nl = max(dot(n, l), 0.0);
    float shade = LightShade(i, slots);
    light += ps_c[at + 2].rgb * nl * strength * shade;
#if SPECULAR
    if (nl > 0.0) shine += ps_c[at + 3].rgb * pow(max(dot(n, normalize(l + eye)), 0.0), ps_c[4].x) * strength * shade;
#endif
  }
}
#endif
)";

// Then the body.
const char kPixelBody[] = R"(void main() {
#if SHADOW_DRAW
  // Into a shadow map: the depth in red, the alpha of the texture and the colour.
  colour = vec4(v_depth * 0.5 + 0.5, 0.0, 0.0, texture(stage_texture0, v_uv0).a * v_diffuse.a * ps_c[5].w);
  return;
#endif
  vec3 n = dot(v_normal, v_normal) > 0.0 ? normalize(v_normal) : vec3(0.0, 0.0, -1.0);
  vec3 light = v_light;
  vec3 shine = v_shine;
  vec3 slots = SlotLights();
  // The colour the lights' diffuse adds to: the global ambient and the lights' ambient, or the
  // whole colour of an unlit or vertex-lit variant.
  vec4 diffuse_in = v_diffuse;
#if LIT && PIXEL_LIGHTS
#if NORMAL_MAP
  n = TangentFrameNormal(n, v_tangent, v_binormal, texture(stage_texture1, v_uv0).rgb);
#endif
  vec3 ambient;
  PixelLights(n, slots, ambient, light, shine);
  diffuse_in = vec4(ps_c[1].rgb + ambient, v_diffuse.a);
#elif LIT && NORMAL_MAP
  // The normal from texture 1 in the tangent frame, lit here by the lights the vertex shader
  // handed on.
  n = TangentFrameNormal(n, v_tangent, v_binormal, texture(stage_texture1, v_uv0).rgb);
  vec3 eye = dot(v_view, v_view) > 0.0 ? normalize(-v_view) : vec3(0.0, 0.0, -1.0);
  light = vec3(0.0);
  shine = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    if (dot(v_to_light[i], v_to_light[i]) <= 0.0) continue;
    vec3 l = normalize(v_to_light[i]);
    float nl = max(dot(n, l), 0.0);
    float shade = LightShade(i, slots);
    light += v_light_diffuse[i] * nl * shade;
#if SPECULAR
    if (nl > 0.0) shine += v_light_specular[i] * pow(max(dot(n, normalize(l + eye)), 0.0), v_power) * shade;
#endif
  }
#elif LIT && SHADOW
  // Each light's diffuse and specular as the vertex shader lit them, weighed by its shadow.
  light = vec3(0.0);
  shine = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    float shade = LightShade(i, slots);
    light += v_light_diffuse[i] * shade;
    shine += v_light_specular[i] * shade;
  }
#endif
  vec4 t = Layered(texture(stage_texture0, v_uv0), stage_texture7, v_uv1);
#if TOON && LIT
  float level = clamp(max(light.r, max(light.g, light.b)), 0.0, 1.0);
  vec3 step_colour = texture(stage_texture3, vec2(level, 0.5)).rgb;
#if TOON == 1 && G1
  vec3 lit = min(v_base.rgb * light + step_colour, vec3(1.0));
#else
  vec3 lit = v_base.rgb * step_colour;
#endif
#if TOON == 1
  float shine_level = clamp(max(shine.r, max(shine.g, shine.b)), 0.0, 1.0);
  vec3 shine_colour = texture(stage_texture4, vec2(shine_level, 0.5)).rgb;
#if G2
  shine = shine * shine_colour;
#else
  shine = shine_colour * step(1e-6, shine_level);
#endif
#endif
  vec4 c = clamp(vec4(t.rgb * (lit + diffuse_in.rgb), t.a * diffuse_in.a), 0.0, 1.0);
#if TOON == 2 && SPHERE
  vec3 sphere = texture(stage_texture5, n.xy * vec2(0.5, -0.5) + 0.5).rgb;
#if SPHERE == 2
  c.rgb *= sphere;
#else
  c.rgb += sphere;
#endif
#endif
  vec3 specular = shine * v_specular.rgb;
#elif OUTLINE
  // The outline: the outline colour of pixel register 6, opaque, over the (white) texture.
  vec4 c = t * vec4(ps_c[6].rgb, 1.0);
  vec3 specular = vec3(0.0);
#elif LIT && (NORMAL_MAP || SHADOW || PIXEL_LIGHTS)
  vec4 c = t * vec4(min(diffuse_in.rgb + v_base.rgb * light, vec3(1.0)), diffuse_in.a);
  vec3 specular = min(shine * v_specular.rgb, vec3(1.0));
#else
  vec4 c = t * diffuse_in;
#if TOON == 1
  c.rgb *= texture(stage_texture3, vec2(1.0, 0.5)).rgb;
#endif
  vec3 specular = v_specular.rgb;
#endif
#if SPECULAR_MAP
  specular *= texture(stage_texture2, v_uv0).rgb;
#endif
  c.rgb = min(c.rgb + specular, vec3(1.0));
  c.rgb = mix(ps_c[8].rgb, c.rgb, v_fog);
  c.a *= ps_c[5].w;
  c.rgb = min(c.rgb + ps_c[22].yzw, vec3(1.0));
  if (ps_c[22].x != 0.0) c.rgb *= c.a;
  colour = c;
}
)";

// The vertex variants: kind (3) x lit x specular x outline x toon x fog (4) x normal map x
// shadow maps, then the same lit per pixel; the pixel variants: lit x toon (3) x g1 x g2 x sphere
// (3) x specular x normal map x specular map x second layer (5) x shadow maps, and the one that
// draws into a shadow map. The pixel-lit pixel shaders are kept apart by variant and light types.
constexpr int kVariants = 3 * 2 * 2 * 2 * 2 * 4 * 2 * 2;
constexpr int kPixelVariants = 2 * 3 * 2 * 2 * 3 * 2 * 2 * 2 * 5 * 2 + 2;
constexpr int kShadowDrawPixel = kPixelVariants - 2;
constexpr int kOutlinePixel = kPixelVariants - 1;
// Six base-4 digits.
constexpr int kLightTypeCodes = 4096;

struct ModelShaderObjects {
  IDirect3DVertexShader9* vertex[2 * kVariants];
  IDirect3DPixelShader9* pixel[kPixelVariants];
  std::map<int, IDirect3DPixelShader9*> pixel_lit;
};
ModelShaderObjects g_objects{};

int Bit(int value) { return value != 0 ? 1 : 0; }

int VariantOf(const D3D9ModelShaderVariant& v) {
  const int flags = (v.toon != 0 ? 8 : 0) | (v.lit != 0 ? 4 : 0) | (v.specular != 0 ? 2 : 0) | (v.outline != 0 ? 1 : 0);
  return ((((Bit(v.pixel_lights) * 2 + Bit(v.shadow)) * 2 + Bit(v.normal_map)) * 4 + v.fog) * 3 + v.kind) * 16 + flags;
}

int PixelVariantOf(const D3D9ModelShaderVariant& v) {
  if (v.shadow_draw != 0) return kShadowDrawPixel;
  if (v.outline != 0) return kOutlinePixel;
  const int toon = Bit(v.lit) + 2 * (v.toon + 3 * (Bit(v.g1) + 2 * (Bit(v.g2) + 2 * v.sphere)));
  return toon + 72 * (Bit(v.specular) + 2 * (Bit(v.normal_map) + 2 * (Bit(v.specular_map) + 2 * (v.layer + 5 * Bit(v.shadow)))));
}

bool VariantInRange(const D3D9ModelShaderVariant& v) {
  return v.kind >= 0 && v.kind <= 2 && v.fog >= 0 && v.fog <= 3 && v.toon >= 0 && v.toon <= 2 && v.sphere >= 0 &&
         v.sphere <= 2 && v.layer >= 0 && v.layer <= 4 && v.light_types >= 0 && v.light_types < kLightTypeCodes;
}

// Only the lit pass of a list has a pixel-lit form.
bool HasAlternative(const D3D9ModelShaderVariant& v) {
  return v.lit != 0 && v.outline == 0 && v.shadow_draw == 0 && v.pixel_lights == 0;
}

// Whether the code of a pixel-lit variant can be written.
bool AlternativeWritable(const D3D9ModelShaderVariant& v) {
  return VariantInRange(v) && v.pixel_lights != 0 && v.lit != 0 && v.outline == 0 && v.shadow_draw == 0;
}

int PixelLitKey(const D3D9ModelShaderVariant& v) { return PixelVariantOf(v) * kLightTypeCodes + v.light_types; }

constexpr int kAlphaMultiplyRegister = 22;
constexpr int kPixelFloatConstants = 3;  // the constant kind of pixel floats

const ModelTexture* TextureAt(const ModelHandleData* model, int index) { return MV1_D3D9_TextureAt(model, index); }

IDirect3DTexture9* WhiteTexture() {
  if (GetModelDefaultTextures().white < 0) MV1_CreateDefaultTextures();
  return MV1_D3D9_GraphTexture(GetModelDefaultTextures().white);
}

}  // namespace d3d9_model_mesh_detail

using namespace d3d9_model_mesh_detail;

const ModelTexture* MV1_D3D9_TextureAt(const ModelHandleData* model, int index) {
  const int count = model->base != nullptr ? model->base->texture_count : 0;
  if (model->textures == nullptr || index < 0 || index >= count) return nullptr;
  return &model->textures[index];
}

std::string MV1_D3D9_ModelShaderSource(const D3D9ModelShaderVariant& variant, bool pixel) {
  std::string text = pixel ? "//!stage pixel\n#version 330 core\n" : "//!stage vertex\n#version 330 core\n";
  auto define = [&text](const char* name, int value) {
    text += std::string("#define ") + name + " " + std::to_string(value) + "\n";
  };
  // The pixel shader that draws into a shadow map reads nothing of the other switches.
  D3D9ModelShaderVariant v = variant;
  // The pixel shaders that draw into a shadow map and the outline read nothing of the other
  // switches.
  if (pixel && (v.shadow_draw != 0 || v.outline != 0)) {
    const int outline = v.shadow_draw != 0 ? 0 : 1;
    v = D3D9ModelShaderVariant{};
    v.shadow_draw = 1 - outline;
    v.outline = outline;
  }
  define("SHADOW", v.shadow != 0 ? 1 : 0);
  define("LIT", v.lit != 0 ? 1 : 0);
  define("PIXEL_LIGHTS", v.pixel_lights != 0 ? 1 : 0);
  define("TOON", v.toon);
  define("SPECULAR", v.specular != 0 ? 1 : 0);
  define("NORMAL_MAP", v.normal_map != 0 ? 1 : 0);
  if (pixel) {
    define("G1", v.g1 != 0 ? 1 : 0);
    define("G2", v.g2 != 0 ? 1 : 0);
    define("SPHERE", v.sphere);
    define("SPECULAR_MAP", v.specular_map != 0 ? 1 : 0);
    define("LAYER", v.layer);
    define("SHADOW_DRAW", v.shadow_draw != 0 ? 1 : 0);
    define("OUTLINE", v.outline != 0 ? 1 : 0);
    for (int i = 0; i < 6; ++i)
      define(("LIGHT_TYPE" + std::to_string(i)).c_str(), v.pixel_lights != 0 ? v.light_types >> (2 * i) & 3 : 0);
    return text + kPixelTemplate + kModelPixelGlsl + kPixelShadow + kPixelBody;
  }
  define("KIND", v.kind);
  define("OUTLINE", v.outline != 0 ? 1 : 0);
  define("FOG", v.fog);
  return text + kVertexTemplate;
}

IDirect3DTexture9* MV1_D3D9_GraphTexture(HandleValue handle) {
  GraphHandleData* graph = GetGraphData(handle, 0);
  if (graph == nullptr || graph->image == nullptr || graph->image->piece_count < 1) return nullptr;
  const auto* objects = static_cast<const D3D9TextureObjects*>(graph->image->pieces[0].objects);
  return objects != nullptr ? objects->texture : nullptr;
}

bool MV1_D3D9_AlternativeModelShader(const D3D9ModelShaderVariant& v, D3D9ModelShaderVariant* alternative) {
  if (!HasAlternative(v)) return false;
  // The lights the vertex shader would light are those switched on, whatever the lighting render
  // state (a toon material lights through its gradations with it off).
  const D3D9StateCache& c = GetD3D9StateCache();
  int types = 0;
  for (int i = 0; i < 6; ++i)
    if (c.light_enable[i] != 0) types |= (static_cast<int>(c.lights[i].type) & 3) << (2 * i);
  *alternative = v;
  alternative->pixel_lights = 1;
  alternative->light_types = types;
  return true;
}

namespace {

// The slot of a variant's vertex or pixel shader object.
IDirect3DVertexShader9*& VertexSlot(const D3D9ModelShaderVariant& v) { return g_objects.vertex[VariantOf(v)]; }
IDirect3DPixelShader9*& PixelSlot(const D3D9ModelShaderVariant& v) {
  if (v.pixel_lights != 0) return g_objects.pixel_lit[PixelLitKey(v)];
  return g_objects.pixel[PixelVariantOf(v)];
}

// Both shaders of a variant, each made on first need; false (its failure logged) when one
// cannot be made.
bool MakeShaders(const D3D9ModelShaderVariant& v, IDirect3DVertexShader9** vertex, IDirect3DPixelShader9** pixel) {
  IDirect3DVertexShader9*& vs = VertexSlot(v);
  if (vs == nullptr) {
    const std::string code = MV1_D3D9_ModelShaderSource(v, false);
    if (D3D9Api_CreateVertexShader(code.data(), static_cast<uint32_t>(code.size()), &vs) != S_OK) {
      vs = nullptr;
      LogAddUtf16Text(u"Graphics_D3D9_ModelShader_Setup で頂点シェーダーの作成に失敗しました\n");
      return false;
    }
  }
  IDirect3DPixelShader9*& ps = PixelSlot(v);
  if (ps == nullptr) {
    const std::string code = MV1_D3D9_ModelShaderSource(v, true);
    if (D3D9Api_CreatePixelShader(code.data(), static_cast<uint32_t>(code.size()), &ps) != S_OK) {
      ps = nullptr;
      if (v.pixel_lights != 0) g_objects.pixel_lit.erase(PixelLitKey(v));
      LogAddUtf16Text(u"Graphics_D3D9_ModelShader_Setup でピクセルシェーダーの作成に失敗しました\n");
      return false;
    }
  }
  *vertex = vs;
  *pixel = ps;
  return true;
}

}  // namespace

int Graphics_D3D9_ModelShader_Setup(const D3D9ModelShaderVariant& v, const D3D9ModelShaderVariant* alternative,
                                    int normal_map, int sets) {
  const D3D9BackendState& b = GetD3D9BackendState();
  if (!VariantInRange(v) || b.shaders_usable == 0) return 0;
  // The pixel-lit form reads the lights from pixel registers past shader model 2.0's.
  const bool alternative_applies = b.vs30 != 0 && b.ps30 != 0 && alternative != nullptr && HasAlternative(v) &&
                                   AlternativeWritable(*alternative);
  bool use_alternative = alternative_applies && GetD3D9ShaderSelection().more_than_three_lights != 0;
  IDirect3DVertexShader9* vertex = nullptr;
  IDirect3DPixelShader9* pixel = nullptr;
  if (!use_alternative && !MakeShaders(v, &vertex, &pixel)) {
    if (!alternative_applies) return 0;
    use_alternative = true;
  }
  const D3D9ModelShaderVariant& bound = use_alternative ? *alternative : v;
  if (use_alternative && !MakeShaders(bound, &vertex, &pixel)) return 0;
  if (Graphics_D3D9_StateCache_SetVertexDeclarationByType(normal_map != 0 ? 1 : 0, bound.kind, sets) != 0) return 0;
  Graphics_D3D9_StateCache_SetVertexShader(vertex, 0);
  Graphics_D3D9_StateCache_SetPixelShader(pixel, 0);
  return 1;
}

IUnknown9* MV1_D3D9_ModelShaderObject(const D3D9ModelShaderVariant& v, bool pixel) {
  if (!VariantInRange(v)) return nullptr;
  if (!pixel) return g_objects.vertex[VariantOf(v)];
  if (v.pixel_lights == 0) return g_objects.pixel[PixelVariantOf(v)];
  const auto found = g_objects.pixel_lit.find(PixelLitKey(v));
  return found != g_objects.pixel_lit.end() ? found->second : nullptr;
}

int Graphics_D3D9_ReleaseModelShaders() {
  const bool device = D3D9Api_IsDeviceCreated() != 0;
  const D3D9StateCache& cache = GetD3D9StateCache();
  for (IDirect3DVertexShader9*& shader : g_objects.vertex) {
    if (shader == nullptr) continue;
    if (device && cache.vertex_shader == shader) Graphics_D3D9_StateCache_ClearVertexShader(0);
    D3DApi_Release9(shader);
    shader = nullptr;
  }
  for (IDirect3DPixelShader9*& shader : g_objects.pixel) {
    if (shader == nullptr) continue;
    if (device && cache.pixel_shader == shader) Graphics_D3D9_StateCache_ClearPixelShader(0);
    D3DApi_Release9(shader);
    shader = nullptr;
  }
  for (auto& [key, shader] : g_objects.pixel_lit) {
    if (shader == nullptr) continue;
    if (device && cache.pixel_shader == shader) Graphics_D3D9_StateCache_ClearPixelShader(0);
    D3DApi_Release9(shader);
    shader = nullptr;
  }
  g_objects.pixel_lit.clear();
  return 0;
}

void MV1_D3D9_TextureTransformRows(const ModelFrame& frame, const ModelTexture* first, float rows[8]) {
  float su = 1.0f, sv = 1.0f;
  if (first != nullptr && (std::fabs(first->scale_u - 1.0f) > 1e-4f || std::fabs(first->scale_v - 1.0f) > 1e-4f)) {
    su = first->scale_u;
    sv = first->scale_v;
  }
  // A frame whose transform is switched off keeps whatever matrix it last had: only the scale
  // applies then.
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float* m = frame.texture_transform != 0 ? frame.texture_matrix : kIdentity;
  const float out[8] = {m[0] * su, m[4], m[8], m[12], m[1], m[5] * sv, m[9], m[13]};
  std::memcpy(rows, out, sizeof out);
}

void MV1_D3D9_SetupMeshTextures(D3D9BlendInfo* blend, ModelMesh* mesh) {
  const ModelHandleData* model = mesh->frame->model;
  const ModelMaterial& x = *mesh->material;
  const ModelTexture* texture = x.texture_count >= 1 ? TextureAt(model, x.first_texture) : nullptr;
  float rows[8];
  MV1_D3D9_TextureTransformRows(*mesh->frame, texture, rows);
  Graphics_D3D9_ShaderConstants_Set(&GetD3D9ShaderConstants(), 0, 2, 88, rows, 2, 1);
  IDirect3DTexture9* diffuse = texture != nullptr ? MV1_D3D9_GraphTexture(MV1_GraphOfTexture(texture)) : nullptr;
  if (diffuse != nullptr) {
    MV1_D3D9_SetTextureSampler(texture, 0);
  } else {
    diffuse = WhiteTexture();
  }
  // The record starts with no texture on the first twelve stages, and the first stage reads
  // the first coordinate set straight.
  for (int stage = 0; stage < 12; ++stage) {
    blend->textures[stage] = nullptr;
    blend->stages[stage].texture = 0;
  }
  blend->stages[0].coord_index = 0;
  blend->stages[0].result = 0;
  blend->stage_count = 1;
  blend->textures[0] = diffuse;
  // The normal map goes through the record's second stage (the shader reads it only when the
  // material has one).
  const ModelBaseMaterial* bx = x.base;
  const ModelTexture* normal = bx != nullptr && bx->normal_map != 0 ? TextureAt(model, bx->normal_map_texture) : nullptr;
  IDirect3DTexture9* normal_texture = normal != nullptr ? MV1_D3D9_GraphTexture(MV1_GraphOfTexture(normal)) : nullptr;
  if (normal_texture != nullptr) {
    MV1_D3D9_SetTextureSampler(normal, 1);
    blend->stage_count = 2;
    blend->textures[1] = normal_texture;
  }
  // Toon materials: the outline colour in pixel register 6 (the outline pass draws with it) and
  // the inverse of the outline width in register 7 (0 for no width).
  if (bx != nullptr && (bx->type == 1 || bx->type == 2)) {
    const float inverse = x.outline_width > 0.0f ? 1.0f / x.outline_width : 0.0f;
    const float outline[8] = {x.outline_color[0], x.outline_color[1], x.outline_color[2], x.outline_color[3],
                              inverse, inverse, inverse, inverse};
    Graphics_D3D9_ShaderConstants_Set(&GetD3D9ShaderConstants(), kPixelFloatConstants, 2, 6, outline, 2, 1);
  }
  // The shadow maps in use on stages 8 to 10; the map being drawn into stays off them, as a
  // texture is never read while it is the target.
  const ShadowMapSlots& slots = GetShadowMapSlots();
  if (slots.count != 0) {
    int maps[kShadowMapSlotCount];
    for (int i = 0; i < kShadowMapSlotCount; ++i)
      maps[i] = slots.handles[i] > 0 && slots.handles[i] != GetDrawSettings().draw_target ? slots.handles[i] : 0;
    D3D9PutShadowMapStages(maps, *blend);
  }
}

namespace {

// Binds a toon material's gradations (stages 3 and 4) and sphere map (stage 5) around its normal
// pass, or unbinds them; the material's toon type, 0 for other materials.
int BindToonTextures(ModelMesh* mesh, bool bind) {
  const ModelMaterial& x = *mesh->material;
  const int type = x.base != nullptr ? x.base->type : 0;
  if (type != 1 && type != 2) return 0;
  if (!bind) {
    for (uint32_t stage = 3; stage <= 5; ++stage) D3D9Api_SetTexture(stage, nullptr);
    return type;
  }
  const ModelToonImages images = MV1_ToonImages(mesh->frame->model, x);
  // A gradation of the model's own reads with its texture's sampler; a built-in one is read
  // along its width at the light's strength, clamped at both ends.
  const ModelTexture* gradations[2] = {images.diffuse_texture, images.specular_texture};
  for (int stage = 3; stage <= 4; ++stage) {
    if (gradations[stage - 3] != nullptr) {
      MV1_D3D9_SetTextureSampler(gradations[stage - 3], stage);
      continue;
    }
    Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, stage);
    Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_CLAMP, stage);
  }
  IDirect3DTexture9* white = WhiteTexture();
  IDirect3DTexture9* diffuse = MV1_D3D9_GraphTexture(images.diffuse_gradation);
  IDirect3DTexture9* specular = MV1_D3D9_GraphTexture(images.specular_gradation);
  D3D9Api_SetTexture(3, diffuse != nullptr ? diffuse : white);
  D3D9Api_SetTexture(4, specular != nullptr ? specular : white);
  IDirect3DTexture9* sphere = nullptr;
  if (images.sphere_texture != nullptr) {
    MV1_D3D9_SetTextureSampler(images.sphere_texture, 5);
    sphere = MV1_D3D9_GraphTexture(images.sphere);
  }
  D3D9Api_SetTexture(5, sphere != nullptr ? sphere : white);
  // Stage 6 reads the full-brightness table, filtered linearly and clamped on all three axes;
  // toon type 1 gets the back end's volume there when nothing else holds the stage. The next
  // two-dimensional draw sets its own draw mode again.
  D3D9SetLinearSamplerFilters(6);
  Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, 6);
  Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_CLAMP, 6);
  Graphics_D3D9_StateCache_SetTextureAddressW(D3DTADDRESS_CLAMP, 6);
  IDirect3DVolumeTexture9* volume = GetD3D9BackendState().max_brightness_volume;
  if (type == 1 && volume != nullptr && GetD3D9BlendRecordCache().textures[6] == nullptr)
    D3D9BindStageTexture(6, volume);
  return type;
}

// What a mesh's normal pass reads beyond its first texture: the normal map (bound by the
// texture set-up through the record's second stage), the specular map (stage 2) and the
// second layer (stage 7) with its blend.
struct MeshMaps {
  int normal_map = 0;
  int specular_map = 0;
  int layer = 0;
};

// Binds the specular map and the second layer around the normal pass, or unbinds them.
MeshMaps BindMeshMaps(ModelMesh* mesh, bool bind) {
  const ModelHandleData* model = mesh->frame->model;
  const ModelMaterial& x = *mesh->material;
  MeshMaps maps;
  if (x.base != nullptr && x.base->normal_map != 0) {
    const ModelTexture* normal = TextureAt(model, x.base->normal_map_texture);
    maps.normal_map = normal != nullptr && MV1_D3D9_GraphTexture(MV1_GraphOfTexture(normal)) != nullptr ? 1 : 0;
  }
  maps.specular_map = x.specular_map != 0 ? 1 : 0;
  maps.layer = x.texture_count >= 2 ? (x.second_layer_blend < 0 || x.second_layer_blend > 3 ? 0 : x.second_layer_blend) + 1 : 0;
  if (!bind) {
    if (maps.specular_map != 0) D3D9Api_SetTexture(2, nullptr);
    if (maps.layer != 0) D3D9Api_SetTexture(7, nullptr);
    return maps;
  }
  auto bind_stage = [&](int index, uint32_t stage) {
    const ModelTexture* texture = TextureAt(model, index);
    IDirect3DTexture9* device_texture = texture != nullptr ? MV1_D3D9_GraphTexture(MV1_GraphOfTexture(texture)) : nullptr;
    if (device_texture != nullptr) {
      MV1_D3D9_SetTextureSampler(texture, static_cast<int>(stage));
    }
    // A texture that cannot be had reads as white: the specular and the first layer unchanged
    // (a white layer by alpha or multiplied twice still changes the first).
    D3D9Api_SetTexture(stage, device_texture != nullptr ? device_texture : WhiteTexture());
  };
  if (maps.specular_map != 0) bind_stage(x.specular_map_texture, 2);
  if (maps.layer != 0) bind_stage(x.second_texture, 7);
  return maps;
}

}  // namespace

void MV1_D3D9_SetupOutlineTextures(D3D9BlendInfo* blend) {
  blend->stage_count = 1;
  blend->textures[0] = WhiteTexture();
}

namespace {

bool ShadowMapsInUse() { return GetShadowMapSlots().count != 0; }

// Draws `count` indices of a list from `start` with the current state; packed lists once per
// batch of instances.
void DrawList(ModelFrame* frame, ModelBaseTriangleList* list, ModelTriangleList* model_list, int count, int start,
              int shadow) {
  ModelHandleData* model = frame->model;
  ModelBaseHandleData* base = model->base;
  ModelVertexBufferRecord* record = list->buffer;
  IDirect3DVertexBuffer9* vertices = MV1_D3D9_RecordVertexBuffer(record);
  int base_vertex = list->start_vertex;
  if (model_list != nullptr && model_list->pair != nullptr && model_list->pair->buffer != nullptr) {
    vertices = static_cast<IDirect3DVertexBuffer9*>(model_list->pair->buffer);
    base_vertex = 0;
  }
  Graphics_D3D9_StateCache_SetIndexBuffer(MV1_D3D9_RecordIndexBuffer(record));
  Graphics_D3D9_StateCache_SetVertexBuffer(vertices, record->stride);
  // The list's own vertices (a batch of packed instances holds that many a copy), its triangles
  // from `start`.
  auto draw = [&](int copies) {
    D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base_vertex, 0,
                                 static_cast<uint32_t>(list->vertex_count) * static_cast<uint32_t>(copies),
                                 static_cast<uint32_t>(start), static_cast<uint32_t>(count / 3 * copies));
    ++GetD3D9DrawState().draw_calls;
  };
  if (base->pack != 0) {
    MV1_DrawPackedInstances(
        model, list, [&](int first, int n) { return MV1_D3D9_SetPackedMatrices(frame, list, first, n); },
        [&](int n) { draw(n); });
    return;
  }
  if (list->type == kModelListRigid) {
    MV1_D3D9_SetRigidWorldMatrix(&frame->matrix, shadow);
  } else if (MV1_D3D9_SetSkinningMatrices(frame, list, shadow) != 0) {
    return;
  }
  draw(1);
  if (MV1_CameraRelative(shadow)) MV1_D3D9_RestoreViewMatrix();
}

// One pass over the mesh's lists (all, or the selected one).
// shadow_maps: the record put shadow maps on stages 8 to 10 for the lit lists to read.
// A list without buffers, or whose shaders cannot be had, is drawn by the processor path
// (`pass`, the outline at `width`); `install` puts the shader texture set-up back after it.
void DrawPass(ModelMesh* mesh, int selection, int outline, int shadow, int specular, int toon, const MeshMaps& maps,
              int shadow_maps, const D3D9MeshPass& pass, float width, const std::function<void()>& install) {
  auto on_processor = [&](ModelBaseTriangleList* list) {
    if (outline != 0) MV1_D3D9_DrawOutlineOnProcessor(pass, list, width);
    else MV1_D3D9_DrawListOnProcessor(pass, list);
  };
  ModelFrame* frame = mesh->frame;
  ModelBaseMesh* base_mesh = mesh->base;
  ModelBaseHandleData* base = frame->model->base;
  ModelTriangleList* model_lists = frame->model->triangle_lists;
  const int sets = MV1_D3D9_CoordSlotOf(base_mesh->texcoord_count);
  const int normal_map = mesh->material->base != nullptr && mesh->material->base->normal_map != 0 ? 1 : 0;
  for (int i = 0; i < base_mesh->list_count; ++i) {
    if (selection >= 0 && i != selection) continue;
    ModelBaseTriangleList* list = &base_mesh->lists[i];
    if (list->type < 0 || list->type > 3) continue;
    if (outline != 0 && list->second_index_count == 0) continue;
    // Processor-skinned lists always take the processor path.
    if (list->type == kModelListProcessor || list->buffer == nullptr) {
      on_processor(list);
      continue;
    }
    D3D9ModelShaderVariant v{};
    v.kind = list->type == kModelListRigid && base->pack != 0 ? 1 : list->type;
    // Toon materials light themselves through their gradations under the front end's switch.
    // Drawing into a shadow map writes the depth alone.
    v.shadow_draw = outline == 0 && MV1_DrawingIntoShadowMap() ? 1 : 0;
    v.lit = outline == 0 && v.shadow_draw == 0 &&
                    (toon != 0 ? GetLightingEnable() : GetD3D9StateCache().lighting) != 0
                ? 1
                : 0;
    v.shadow = v.lit != 0 ? shadow_maps : 0;
    v.specular = v.lit != 0 ? specular : 0;
    v.outline = outline;
    v.fog = MV1_ModelFogMode(GetD3D9StateCache().fog_enable, GetD3D9StateCache().fog_vertex_mode);
    if (outline == 0 && toon != 0) {
      const ModelToonSwitches switches = MV1_ToonSwitches(*mesh->material);
      v.toon = toon;
      v.g1 = toon == 1 ? switches.diffuse_gradation : 0;
      v.g2 = toon == 1 && specular != 0 ? switches.specular_gradation : 0;
      v.sphere = toon == 2 ? switches.sphere : 0;
    }
    if (outline == 0) {
      v.normal_map = v.lit != 0 ? maps.normal_map : 0;
      v.specular_map = v.specular != 0 ? maps.specular_map : 0;
      v.layer = maps.layer;
    }
    // With any of lights 3 to 5 on, the lit pass takes the pixel-lit form, which lights all six.
    D3D9ModelShaderVariant alternative{};
    const bool has_alternative = MV1_D3D9_AlternativeModelShader(v, &alternative);
    if (Graphics_D3D9_ModelShader_Setup(v, has_alternative ? &alternative : nullptr, normal_map, sets) == 0) {
      on_processor(list);
      continue;
    }
    if (*pass.installed != kD3D9ShaderTextures) {
      install();
      *pass.installed = kD3D9ShaderTextures;
    }
    ModelTriangleList* model_list = model_lists != nullptr ? &model_lists[list - base->triangle_lists] : nullptr;
    if (outline != 0) {
      DrawList(frame, list, model_list, list->second_index_count, list->second_start_index, shadow);
    } else {
      DrawList(frame, list, model_list, list->main_index_count, list->start_index, shadow);
    }
  }
}

}  // namespace

namespace {
// The toon outline pass of a mesh through the model shaders.
void DrawOutlinePass(ModelMesh* mesh, int selection, int shadow);
}  // namespace

void MV1_D3D9_DrawMesh(ModelMesh* mesh, int selection) {
  if (Graphics_Platform_IsDeviceCreated() == 0) return;
  // Without the model shaders every list goes through the fixed-function pipeline.
  if (GetD3D9BackendState().shaders_usable == 0) {
    MV1_D3D9_DrawMeshOnProcessor(mesh, selection);
    return;
  }
  const int shadow = GetModelDrawSettings().double_matrix_mode != 0 && ShadowMapsInUse() ? 1 : 0;
  ModelShaderSelection codes{};
  D3D9BlendInfo blend{};
  int specular = 0;
  if (!MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular)) return;
  // The record as the mesh material left it: the processor path builds its stages from it.
  const D3D9BlendInfo material_blend = blend;
  D3D9BlendInfo fixed = material_blend;
  int installed = kD3D9ShaderTextures;
  MV1_D3D9_SetupMeshTextures(&blend, mesh);
  Graphics_D3D9_StateCache_SetBlendInfo(&blend, 0, 0, 1);
  ModelBaseMesh* base_mesh = mesh->base;
  for (int i = 0; i < base_mesh->list_count; ++i) base_mesh->lists[i].skinned_this_draw = 0;
  ModelHandleData* model = mesh->frame->model;
  if (model->normal_pass_off == 0) {
    int toon = BindToonTextures(mesh, true);
    MeshMaps maps = BindMeshMaps(mesh, true);
    auto install = [&] {
      blend = material_blend;
      MV1_D3D9_SetupMeshTextures(&blend, mesh);
      Graphics_D3D9_StateCache_SetBlendInfo(&blend, 0, 0, 1);
      toon = BindToonTextures(mesh, true);
      maps = BindMeshMaps(mesh, true);
    };
    DrawPass(mesh, selection, 0, shadow, specular, toon, maps, blend.stage_count > kD3D9FixedStages ? 1 : 0,
             D3D9MeshPass{mesh, &fixed, specular, &installed}, 0.0f, install);
    BindMeshMaps(mesh, false);
    BindToonTextures(mesh, false);
  }
  const ModelMaterial& x = *mesh->material;
  if (model->outline_off != 0 || x.base == nullptr || (x.base->type != 1 && x.base->type != 2) ||
      MV1_DrawingIntoShadowMap())
    return;
  // The outline pass was considered: the lighting goes back to the front end's switch after it.
  if (x.outline_width > 1e-6f || x.outline_min_width > 1e-6f) DrawOutlinePass(mesh, selection, shadow);
  Graphics_D3D9_StateCache_SetLighting(GetLightingEnable() != 0 ? 1 : 0);
}

namespace {

void DrawOutlinePass(ModelMesh* mesh, int selection, int shadow) {
  D3D9BlendInfo outline{};
  const float width = MV1_OutlineWidth(mesh);
  MV1_D3D9_SetupOutlineMaterial(&outline, mesh, width);
  D3D9BlendInfo outline_fixed = outline;
  MV1_D3D9_SetupOutlineTextures(&outline);
  Graphics_D3D9_StateCache_SetBlendInfo(&outline, 0, 0, 1);
  int installed = kD3D9ShaderTextures;
  auto install_outline = [&] { Graphics_D3D9_StateCache_SetBlendInfo(&outline, 0, 0, 1); };
  DrawPass(mesh, selection, 1, shadow, 0, 0, MeshMaps{}, 0, D3D9MeshPass{mesh, &outline_fixed, 0, &installed}, width,
           install_outline);
}

}  // namespace

// The end of a model draw has nothing to put back on this device: a camera-relative draw puts
// the view matrix back after each list.
int MV1_D3D9_EndModelDraw() { return 0; }

}  // namespace ZiDiv
