#pragma once
// The programs that stand in for the device's fixed-function pipeline: the vertex program of a
// draw without a vertex shader (pre-transformed vertices in pixels, or vertices taken through
// the world, view and projection transforms and lit by the material and the enabled lights),
// and the fragment program of a draw without a pixel shader (the texture stages, specular,
// fog and the alpha test). Both are written out as GLSL for each setting of the state they
// depend on; the key below is that setting.
#include <cstdint>
#include <string>

#include "platform/d3d9/d3d9_types.h"

namespace platform::d3d9 {

inline constexpr int kFixedStages = 8;
inline constexpr int kFixedLights = 8;
inline constexpr int kFixedCoordinateSets = 8;

// What a stage reads its texture as: nothing bound, a plain texture or a volume texture.
enum FixedTextureKind : uint32_t { kStageNoTexture = 0, kStagePlainTexture = 1, kStageVolumeTexture = 2 };

// One texture stage as the programs see it.
struct FixedStage {
  uint32_t color_op, color_arg0, color_arg1, color_arg2;
  uint32_t alpha_op, alpha_arg0, alpha_arg1, alpha_arg2;
  uint32_t result;          // D3DTA_CURRENT or D3DTA_TEMP
  uint32_t coordinate_set;  // the vertices' set the stage reads
  uint32_t transform;       // D3DTSS_TEXTURETRANSFORMFLAGS
  uint32_t texture;         // FixedTextureKind
};

// Every field is a 32-bit word, so that a key compares (and orders) by its bytes.
struct FixedFunctionKey {
  // The vertex program: 1 when a vertex shader of the device's stands in its place (the
  // fragment program then reads that shader's two coordinate sets and its fog in the specular
  // alpha), and otherwise the vertices' layout.
  uint32_t vertex_shader;
  uint32_t transformed;  // untransformed vertices (D3DFVF_XYZ), else pre-transformed ones
  uint32_t normal, diffuse, specular;
  uint32_t coordinate_sizes[kFixedCoordinateSets];  // floats of each set; 0: the vertices lack it
  // Lighting of untransformed vertices: the types of the enabled lights in index order (0 past
  // the last), whether vertex colours serve as the material's colours, and the source of each
  // (diffuse, specular, ambient, emissive: D3DMCS_).
  uint32_t lighting;
  uint32_t light_types[kFixedLights];
  uint32_t color_vertex;
  uint32_t material_sources[4];
  uint32_t local_viewer, normalize_normals;
  uint32_t specular_enable;
  uint32_t fog_enable, fog_table_mode, fog_vertex_mode, range_fog;
  uint32_t flat_shading;
  FixedStage stages[kFixedStages];
  uint32_t alpha_func;  // D3DCMP_ALWAYS when the alpha test is off
};

// The lights' uniforms, filled in index order of the enabled lights (view space), as the
// vertex program reads them.
struct FixedLightUniforms {
  float diffuse[kFixedLights][4], specular[kFixedLights][4], ambient[kFixedLights][4];
  float position[kFixedLights][3], direction[kFixedLights][3];
  // range, falloff, attenuation 0, attenuation 1
  float range_falloff_attenuation[kFixedLights][4];
  // attenuation 2, cos(theta / 2), cos(phi / 2), 0
  float attenuation_cones[kFixedLights][4];
};

// A texture stage operation the programs carry out (others are refused by the device).
bool FixedOperationSupported(DWORD op);
// A stage argument (D3DTA_ value with its modifiers) the programs read.
bool FixedArgumentSupported(DWORD argument);

std::string FixedVertexSource(const FixedFunctionKey& key);
std::string FixedFragmentSource(const FixedFunctionKey& key);

}  // namespace platform::d3d9
