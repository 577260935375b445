/*
 * Turns a FixedFunctionKey into the text of two GLSL 3.30 shaders that reproduce Direct3D 9's
 * fixed vertex and texture-stage processing. The key settles which attributes, lights, stages and
 * tests appear in the text, while values such as matrices, light colours and fog distances stay
 * uniforms, so the text depends on the key alone. The vertex builder writes position, lit colours,
 * fog and one coordinate per stage; the fragment builder reads these and chains the stages through
 * the registers current and temp. Both builders must declare the shared varyings alike and agree
 * on the stage count, which is why they use the same helpers.
 */
#include "platform/d3d9/gl_fixed_function.h"

namespace platform::d3d9 {

namespace gl_fixed_function_detail {

std::string Number(int value) { return std::to_string(value); }

// The expression of a stage argument, with its complement and alpha-replicate modifiers.
std::string ArgumentText(DWORD argument) {
  // The low four bits select the register and the two modifier flags then wrap its name. The
  // result stays a single operand, so CombineText can append .a or multiply it without precedence
  // trouble: D3DTA_TEXTURE with both modifiers gives (vec4(1.0) - vec4(texel.a)).
  std::string base;
  switch (argument & 0xF) {
    case D3DTA_TEXTURE: base = "texel"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TFACTOR: base = "texture_factor"; break;
    case D3DTA_SPECULAR: base = "v_specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    default: base = "v_diffuse"; break;
  }
  if ((argument & D3DTA_ALPHAREPLICATE) != 0) base = "vec4(" + base + ".a)";
  if ((argument & D3DTA_COMPLEMENT) != 0) base = "(vec4(1.0) - " + base + ")";
  return base;
}

// The expression of a stage operation on its arguments (arg0 only for the three-argument ones).
std::string CombineText(DWORD op, DWORD arg0, DWORD arg1, DWORD arg2) {
  // Operands go in without further parentheses, but the returned sum or product is not itself
  // enclosed; the caller must wrap it before taking .rgb or .a.
  const std::string a0 = ArgumentText(arg0), a1 = ArgumentText(arg1), a2 = ArgumentText(arg2);
  auto blend = [&](const std::string& alpha) { return a1 + " * " + alpha + " + " + a2 + " * (1.0 - " + alpha + ")"; };
  switch (op) {
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - vec4(0.5))";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    // A sum that eases towards 1 instead of overshooting: 0.5 with 0.5 gives 0.5 + 0.5 * 0.5 =
    // 0.75.
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " * (vec4(1.0) - " + a1 + ")";
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("v_diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA: return blend("texel.a");
    case D3DTOP_BLENDFACTORALPHA: return blend("texture_factor.a");
    // For a first argument already multiplied by its alpha, so only the second one is scaled here.
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - texel.a)";
    case D3DTOP_BLENDCURRENTALPHA: return blend("current.a");
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + " + a1 + ".a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + vec4(" + a1 + ".a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - " + a1 + ".a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(vec4(1.0) - " + a1 + ") * " + a2 + " + vec4(" + a1 + ".a)";
    // The 0..1 colours stand for signed vectors, hence the 0.5 taken off each side and the factor
    // 4. Two copies of (0.5, 0.5, 1.0) give 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3: return "vec4(4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5)))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return a0 + " * " + a1 + " + (vec4(1.0) - " + a0 + ") * " + a2;
    default: return a1;  // D3DTOP_SELECTARG1
  }
}

// Indexed by the D3DCMPFUNC value, 1 (never) to 8 (always), so the order is fixed; entry 0 only
// pads. The texts rely on the local v and the uniform alpha_ref of the fragment shader.
const char* const kComparisons[] = {"false", "false", "v < alpha_ref", "v == alpha_ref", "v <= alpha_ref",
                                    "v > alpha_ref", "v != alpha_ref", "v >= alpha_ref", "true"};

// A vertex's coordinate set as four components: the missing component after the last given
// one is 1, the rest 0, so that a transform's third row moves two-component coordinates.
std::string ExpandedSet(const FixedFunctionKey& key, uint32_t set) {
  // A set that is out of range or absent from the vertex has no attribute declared for it, so
  // naming it would not compile; zeros stand in.
  if (set >= static_cast<uint32_t>(kFixedCoordinateSets) || key.coordinate_sizes[set] == 0) return "vec4(0.0)";
  const std::string c = "coordinate" + Number(static_cast<int>(set));
  switch (key.coordinate_sizes[set]) {
    case 1: return "vec4(" + c + ".x, 1.0, 0.0, 0.0)";
    case 2: return "vec4(" + c + ".xy, 1.0, 0.0)";
    case 3: return "vec4(" + c + ".xyz, 1.0)";
    default: return c;
  }
}

// The colour a material source names: the vertex's colour when vertex colours serve and the
// vertex has it, else the material's own.
std::string MaterialColour(const FixedFunctionKey& key, uint32_t source, const char* material) {
  // The attribute has to be present as well as selected: otherwise diffuse_in holds only its white
  // default, which would replace the material's colour.
  if (key.color_vertex != 0 && source == D3DMCS_COLOR1 && key.diffuse != 0) return "diffuse_in";
  if (key.color_vertex != 0 && source == D3DMCS_COLOR2 && key.specular != 0) return "specular_in";
  return material;
}

// fog_params holds the start in x, the end in y and the density in z. The factor is 1 for no fog
// and 0 for full fog: start 10, end 20 and depth 15 give (20 - 15) / 10 = 0.5. Equal start and end
// would divide by zero and yield 1 instead. The result is not clamped, so callers do that; depth
// is pasted in bare and must be a simple name.
std::string FogFactor(DWORD mode, const std::string& depth) {
  switch (mode) {
    case D3DFOG_LINEAR:
      return "(fog_params.y == fog_params.x ? 1.0 : (fog_params.y - " + depth + ") / (fog_params.y - fog_params.x))";
    case D3DFOG_EXP: return "exp(-fog_params.z * " + depth + ")";
    case D3DFOG_EXP2: return "exp(-(fog_params.z * " + depth + ") * (fog_params.z * " + depth + "))";
    default: return "1.0";
  }
}

// The stages that take part: up to the first whose colour operation is off.
int StageCount(const FixedFunctionKey& key) {
  int count = 0;
  while (count < kFixedStages && key.stages[count].color_op != D3DTOP_DISABLE) ++count;
  return count;
}

// GLSL 3.30 requires the interpolation qualifier of a varying to match in both stages, so each
// builder takes it from here for v_diffuse and v_specular.
std::string Qualifier(const FixedFunctionKey& key) { return key.flat_shading != 0 ? "flat " : ""; }

}  // namespace gl_fixed_function_detail

using namespace gl_fixed_function_detail;

// Keep this list in step with CombineText, which would quietly treat an unlisted operation as
// selecting argument 1. D3DTOP_DISABLE passes although CombineText has no case for it: as a colour
// operation it ends the chain, as an alpha operation it keeps the current alpha.
bool FixedOperationSupported(DWORD op) {
  switch (op) {
    case D3DTOP_DISABLE: case D3DTOP_SELECTARG1: case D3DTOP_SELECTARG2: case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X: case D3DTOP_MODULATE4X: case D3DTOP_ADD: case D3DTOP_ADDSIGNED:
    case D3DTOP_ADDSIGNED2X: case D3DTOP_SUBTRACT: case D3DTOP_ADDSMOOTH: case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA: case D3DTOP_BLENDFACTORALPHA: case D3DTOP_BLENDTEXTUREALPHAPM:
    case D3DTOP_BLENDCURRENTALPHA: case D3DTOP_MODULATEALPHA_ADDCOLOR: case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: case D3DTOP_MODULATEINVCOLOR_ADDALPHA: case D3DTOP_DOTPRODUCT3:
    case D3DTOP_MULTIPLYADD: case D3DTOP_LERP:
      return true;
    default:
      return false;
  }
}

bool FixedArgumentSupported(DWORD argument) {
  // Bits above 0x3F, beyond the selector and the two modifiers, are refused, and so are selectors
  // past D3DTA_TEMP, which ArgumentText would otherwise read as the diffuse colour. For example,
  // 0x12, the complemented texture, passes and 0x06 does not.
  return (argument & ~DWORD{0x3F}) == 0 && (argument & 0xF) <= D3DTA_TEMP;
}

std::string FixedVertexSource(const FixedFunctionKey& key) {
  // The attribute locations are a contract with whatever sets up the vertex arrays: 0 position, 1
  // diffuse, 3 specular, 5 normal, and 6 onwards the coordinate sets. An attribute is declared
  // only when the key says the vertex has it.
  std::string s = "#version 330 core\nlayout(location = 0) in vec4 position;\n";
  if (key.diffuse != 0) s += "layout(location = 1) in vec4 diffuse;\n";
  if (key.specular != 0) s += "layout(location = 3) in vec4 specular;\n";
  if (key.normal != 0) s += "layout(location = 5) in vec3 normal;\n";
  for (int i = 0; i < kFixedCoordinateSets; ++i)
    if (key.coordinate_sizes[i] != 0) s += "layout(location = " + Number(6 + i) + ") in vec4 coordinate" + Number(i) + ";\n";
  s +=
      "uniform vec2 target_size;\nuniform vec2 depth_map;\nuniform float depth_bias;\n"
      "uniform vec2 clip_target_size;\nuniform vec2 clip_depth_map;\n"
      "uniform mat4 world_view;\nuniform mat4 projection;\nuniform mat3 normal_matrix;\n"
      "uniform vec4 material_diffuse;\nuniform vec4 material_ambient;\nuniform vec4 material_specular;\n"
      "uniform vec4 material_emissive;\nuniform float material_power;\nuniform vec4 global_ambient;\n"
      "uniform vec4 light_diffuse[8];\nuniform vec4 light_specular[8];\nuniform vec4 light_ambient[8];\n"
      "uniform vec3 light_position[8];\nuniform vec3 light_direction[8];\nuniform vec4 light_range[8];\n"
      "uniform vec4 light_cones[8];\nuniform mat4 texture_matrix[8];\nuniform vec3 fog_params;\n";
  const std::string flat = Qualifier(key);
  s += flat + "out vec4 v_diffuse;\n" + flat + "out vec4 v_specular;\n";
  s += "out vec2 v_uv;\nout vec2 v_uv1;\nout vec4 v_stage[8];\nout float v_fog;\nout float v_depth;\n";
  s += "void main() {\n";
  // These locals exist whatever the vertex carries, so the later code can name them freely; the
  // defaults are white diffuse and black specular with zero alpha.
  s += key.diffuse != 0 ? "  vec4 diffuse_in = diffuse;\n" : "  vec4 diffuse_in = vec4(1.0);\n";
  s += key.specular != 0 ? "  vec4 specular_in = specular;\n" : "  vec4 specular_in = vec4(0.0);\n";
  // Both branches put the top of the image at y = -1, so the transformed one negates y while the
  // pixel one leaves it. Adding clip.w / width moves the result by half a pixel, since a pixel
  // spans 2 / width after the division by w. In the pixel branch x = 0 on a target 640 wide
  // becomes 0.5 / 640 * 2 - 1, the centre of the first column; multiplying by w at the end is
  // undone by the perspective division, which leaves the position intact.
  if (key.transformed != 0) {
    // Through the transforms into this interface's clip space (depth 0..w, y up, pixel centres
    // on whole coordinates), then OpenGL's.
    s +=
        "  vec4 eye = world_view * vec4(position.xyz, 1.0);\n"
        "  vec4 clip = projection * eye;\n"
        "  v_depth = clip.w != 0.0 ? clip.z / clip.w : clip.z;\n"
        "  clip.z += depth_bias * clip.w;\n"
        "  gl_Position = vec4(clip.x + clip.w / clip_target_size.x, clip.w / clip_target_size.y - clip.y,\n"
        "                     clip.z * clip_depth_map.x + clip.w * clip_depth_map.y, clip.w);\n";
  } else {
    // Pixels of the target, centres on whole coordinates; rhw makes the interpolation perspective.
    s +=
        "  float w = position.w > 0.0 ? 1.0 / position.w : 1.0;\n"
        "  vec2 p = (position.xy + 0.5) / target_size * 2.0 - 1.0;\n"
        "  float z = clamp(clamp(position.z, 0.0, 1.0) + depth_bias, 0.0, 1.0);\n"
        "  v_depth = z;\n"
        "  gl_Position = vec4(p, z * depth_map.x + depth_map.y, 1.0) * w;\n";
  }
  if (key.transformed != 0 && key.lighting != 0) {
    // With no normal, n is zero and ndl never exceeds 0, so lights add ambient but neither diffuse
    // nor specular. The length test keeps normalize away from a zero vector, whose result is
    // undefined.
    s += key.normal != 0 ? "  vec3 n = normal_matrix * normal;\n" : "  vec3 n = vec3(0.0);\n";
    if (key.normalize_normals != 0) s += "  if (dot(n, n) > 0.0) n = normalize(n);\n";
    s += "  vec4 cd = " + MaterialColour(key, key.material_sources[0], "material_diffuse") + ";\n";
    s += "  vec4 cs = " + MaterialColour(key, key.material_sources[1], "material_specular") + ";\n";
    s += "  vec4 ca = " + MaterialColour(key, key.material_sources[2], "material_ambient") + ";\n";
    s += "  vec4 ce = " + MaterialColour(key, key.material_sources[3], "material_emissive") + ";\n";
    // Eye space has the viewer at the origin looking along +z, so (0, 0, -1) points back to a
    // distant viewer.
    s += key.local_viewer != 0 ? "  vec3 to_eye = length(eye.xyz) > 0.0 ? normalize(-eye.xyz) : vec3(0.0, 0.0, -1.0);\n"
                               : "  vec3 to_eye = vec3(0.0, 0.0, -1.0);\n";
    s += "  vec3 ambient_sum = vec3(0.0), diffuse_sum = vec3(0.0), specular_sum = vec3(0.0);\n";
    s += "  vec3 l;\n  float attenuation, ndl;\n";
    // The first zero type ends the list, so lights have to be packed from index 0; one placed
    // after a gap would be ignored.
    for (int i = 0; i < kFixedLights && key.light_types[i] != 0; ++i) {
      const std::string k = "[" + Number(i) + "]";
      if (key.light_types[i] == D3DLIGHT_DIRECTIONAL) {
        s += "  l = normalize(-light_direction" + k + ");\n  attenuation = 1.0;\n";
      } else {
        s += "  {\n    vec3 d = light_position" + k + " - eye.xyz;\n    float dist = length(d);\n";
        s += "    l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);\n";
        // light_range holds the range in x, the spot falloff in y, and the constant and linear
        // terms in z and w; the quadratic term is light_cones.x. With terms 1, 0.1 and 0, a
        // distance of 10 gives 1 / (1 + 1) = 0.5, and beyond the range the light gives nothing.
        s += "    attenuation = dist <= light_range" + k + ".x ? 1.0 / (light_range" + k + ".z + light_range" + k +
             ".w * dist + light_cones" + k + ".x * dist * dist) : 0.0;\n";
        if (key.light_types[i] == D3DLIGHT_SPOT) {
          s += "    float rho = dot(normalize(light_direction" + k + "), -l);\n";
          // light_cones.y and .z are the cosines of the inner and outer cone. With 0.9 and 0.8, a
          // rho of 0.85 gives 0.5 raised to the falloff. Testing the inner cone first means equal
          // cosines never reach the division.
          s += "    attenuation *= rho > light_cones" + k + ".y ? 1.0 : rho <= light_cones" + k +
               ".z ? 0.0 : pow((rho - light_cones" + k + ".z) / (light_cones" + k + ".y - light_cones" + k +
               ".z), light_range" + k + ".y);\n";
        }
        s += "  }\n";
      }
      // Ambient is added before the facing test, so it also reaches surfaces turned away from the
      // light.
      s += "  ambient_sum += light_ambient" + k + ".rgb * attenuation;\n";
      s += "  ndl = dot(n, l);\n  if (ndl > 0.0) {\n";
      s += "    diffuse_sum += light_diffuse" + k + ".rgb * ndl * attenuation;\n";
      if (key.specular_enable != 0)
        s += "    specular_sum += light_specular" + k +
             ".rgb * (material_power > 0.0 ? pow(max(dot(n, normalize(l + to_eye)), 0.0), material_power) : 1.0) * "
             "attenuation;\n";
      s += "  }\n";
    }
    s += "  v_diffuse = vec4(clamp(ca.rgb * (global_ambient.rgb + ambient_sum) + cd.rgb * diffuse_sum + ce.rgb, 0.0, "
         "1.0), cd.a);\n";
    // The alpha comes from the vertex, not from the lighting.
    s += "  v_specular = vec4(clamp(cs.rgb * specular_sum, 0.0, 1.0), specular_in.a);\n";
  } else {
    s += "  v_diffuse = diffuse_in;\n  v_specular = specular_in;\n";
  }
  // Table fog takes precedence: when a table mode is set, the fragment shader computes the factor
  // per pixel and does not read v_fog.
  if (key.transformed != 0 && key.fog_vertex_mode != D3DFOG_NONE && key.fog_table_mode == D3DFOG_NONE) {
    s += std::string("  float fog_distance = ") + (key.range_fog != 0 ? "length(eye.xyz)" : "abs(eye.z)") + ";\n";
    s += "  v_fog = clamp(" + FogFactor(key.fog_vertex_mode, "fog_distance") + ", 0.0, 1.0);\n";
  } else {
    s += "  v_fog = specular_in.a;\n";
  }
  s += "  vec4 c;\n";
  for (int i = 0; i < kFixedStages; ++i) {
    const FixedStage& st = key.stages[i];
    const std::string out = "  v_stage[" + Number(i) + "]";
    // Stages outside the active chain still get a value, so no element of v_stage is left
    // undefined.
    if (i >= StageCount(key)) {
      s += out + " = vec4(0.0);\n";
      continue;
    }
    s += "  c = " + ExpandedSet(key, st.coordinate_set) + ";\n";
    // The low byte of the transform flags is the number of components to keep; outside 1 to 4 the
    // coordinates pass through without the matrix. The matrix is chosen by stage, not by
    // coordinate set, so two stages can move the same set differently.
    const uint32_t count = st.transform & 0xFF;
    if (count == 0 || count > 4) {
      s += out + " = c;\n";
      continue;
    }
    s += "  c = texture_matrix[" + Number(i) + "] * c;\n";
    static const char* const kKept[] = {"", "vec4(c.x, 0.0, 0.0, 0.0)", "vec4(c.xy, 0.0, 0.0)", "vec4(c.xyz, 0.0)", "c"};
    static const char* const kLast[] = {"", "c.x", "c.y", "c.z", "c.w"};
    // Projection divides by the last kept component: with a count of 3, (2, 4, 2, 0) becomes (1,
    // 2, 1, 0). A zero divisor leaves the coordinates alone, and a count of 1 has no other
    // component to divide.
    if ((st.transform & D3DTTFF_PROJECTED) != 0 && count > 1)
      s += "  c = " + std::string(kLast[count]) + " != 0.0 ? c / " + kLast[count] + " : c;\n";
    s += out + " = " + kKept[count] + ";\n";
  }
  // These are the untransformed first two sets, outside the stage matrices; the fragment builder
  // below reads v_stage rather than these when the vertex shader comes from this function.
  s += "  v_uv = " + ExpandedSet(key, 0) + ".xy;\n  v_uv1 = " + ExpandedSet(key, 1) + ".xy;\n";
  return s + "}\n";
}

std::string FixedFragmentSource(const FixedFunctionKey& key) {
  const std::string flat = Qualifier(key);
  std::string s = "#version 330 core\n" + flat + "in vec4 v_diffuse;\n" + flat + "in vec4 v_specular;\n";
  // With a vertex shader in the key, only v_uv, v_uv1 and the two colours are expected from it, so
  // stage coordinates, fog and depth must be found another way below.
  s += key.vertex_shader != 0 ? "in vec2 v_uv;\nin vec2 v_uv1;\n" : "in vec4 v_stage[8];\nin float v_fog;\nin float v_depth;\n";
  s += "uniform vec4 texture_factor;\nuniform float alpha_ref;\nuniform vec4 fog_color;\nuniform vec3 fog_params;\n";
  const int count = StageCount(key);
  for (int i = 0; i < count; ++i) {
    // A sampler is declared only for a stage that samples, with its type following the texture
    // kind; the names must match those used in the sampling code below.
    if (key.stages[i].texture == kStagePlainTexture) s += "uniform sampler2D stage_texture" + Number(i) + ";\n";
    if (key.stages[i].texture == kStageVolumeTexture) s += "uniform sampler3D stage_volume" + Number(i) + ";\n";
  }
  s += "layout(location = 0) out vec4 colour;\n";
  s += "void main() {\n  vec4 current = v_diffuse;\n  vec4 temp = vec4(0.0);\n  vec4 texel;\n  vec4 coordinate;\n";
  for (int i = 0; i < count; ++i) {
    const FixedStage& st = key.stages[i];
    if (key.vertex_shader != 0)
      s += std::string("  coordinate = vec4(") + (st.coordinate_set == 1 ? "v_uv1" : "v_uv") + ", 0.0, 0.0);\n";
    else
      s += "  coordinate = v_stage[" + Number(i) + "];\n";
    switch (st.texture) {
      case kStagePlainTexture: s += "  texel = texture(stage_texture" + Number(i) + ", coordinate.xy);\n"; break;
      case kStageVolumeTexture: s += "  texel = texture(stage_volume" + Number(i) + ", coordinate.xyz);\n"; break;
      // A stage without a texture reads opaque black.
      default: s += "  texel = vec4(0.0, 0.0, 0.0, 1.0);\n"; break;
    }
    const std::string colour_part = CombineText(st.color_op, st.color_arg0, st.color_arg1, st.color_arg2);
    // A dot product of the colours goes to every channel, alpha too.
    const std::string alpha_part = st.color_op == D3DTOP_DOTPRODUCT3 ? colour_part
                                   : st.alpha_op == D3DTOP_DISABLE
                                       ? std::string("current")
                                       : CombineText(st.alpha_op, st.alpha_arg0, st.alpha_arg1, st.alpha_arg2);
    // Colour and alpha are computed separately and stored in one assignment, so both see the
    // registers as the previous stage left them. The clamp at each stage matters: 0.8 + 0.8
    // followed by a modulate with 0.5 gives 0.5, not 0.8. A stage writing temp leaves current
    // unchanged for the next one.
    s += std::string("  ") + (st.result == D3DTA_TEMP ? "temp" : "current") + " = clamp(vec4((" + colour_part +
         ").rgb, (" + alpha_part + ").a), 0.0, 1.0);\n";
  }
  // Specular is added after the last stage and before fog, so fog covers the highlights too.
  if (key.specular_enable != 0) s += "  current.rgb = min(current.rgb + v_specular.rgb, vec3(1.0));\n";
  if (key.fog_enable != 0) {
    std::string factor;
    // Table fog works from depth per pixel. Otherwise the factor arrives from the vertices, in the
    // specular alpha when a vertex shader supplied them.
    if (key.fog_table_mode != D3DFOG_NONE)
      factor = FogFactor(key.fog_table_mode, key.vertex_shader != 0 ? "gl_FragCoord.z" : "v_depth");
    else
      factor = key.vertex_shader != 0 ? "v_specular.a" : "v_fog";
    s += "  float fog = clamp(" + factor + ", 0.0, 1.0);\n";
    // Only rgb is blended, so the alpha test below sees the alpha the stages produced.
    s += "  current.rgb = mix(fog_color.rgb, current.rgb, fog);\n";
  }
  if (key.alpha_func != 0 && key.alpha_func != D3DCMP_ALWAYS) {
    // Alpha is rounded to a whole number from 0 to 255, which makes the equality tests exact, so
    // alpha_ref must be on that scale too: an alpha of 0.2 becomes 51.
    s += "  float v = floor(current.a * 255.0 + 0.5);\n  if (!(";
    // Values above 8 use the last entry, which passes every pixel, rather than reading past the
    // table.
    s += kComparisons[key.alpha_func <= 8 ? key.alpha_func : 8];
    s += ")) discard;\n";
  }
  return s + "  colour = current;\n}\n";
}

}  // namespace platform::d3d9
