// Drawing a model mesh on Direct3D 9 without the model shaders: every list is drawn through the
// fixed-function pipeline from its system-memory vertices (skinned on the processor, and for
// toon materials lit there too, since the stages cannot compute the gradation coordinates), with
// the texture stages of the material; then the toon outline, pushed out along the normals on
// the processor and drawn in the outline colour.
#include <cmath>
#include <cstring>

#include "media/d3d9/d3d9_api.h"
#include "media/d3d9/d3d9_backend.h"
#include "media/d3d9/d3d9_blend.h"
#include "media/d3d9/d3d9_device.h"
#include "media/d3d9/d3d9_draw.h"
#include "media/d3d9/d3d9_model.h"
#include "media/d3d9/d3d9_state_cache.h"
#include "media/graphics/camera.h"
#include "media/graphics/device_transforms.h"
#include "media/graphics/graphics_state.h"
#include "media/model/model_draw_shared.h"

namespace ZiDiv {

using namespace platform::d3d9;

namespace d3d9_model_processor_detail {

constexpr float kIdentity4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kOutlineFormat = 0x42;  // position and diffuse colour
constexpr int kOutlineStride = 16;

// The device world matrix is the identity (set by a skinned list, cleared when a rigid list or a
// new model sets another).
int g_identity_world = 0;

// The frame's local-to-world matrix as a 4x4 row-vector matrix (doubles rounded to floats).
void FrameWorld(const ModelFrame* frame, float world[16]) {
  float rows[12];
  MV1_ShaderMatrixRows(rows, &frame->matrix, 1);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) world[r * 4 + c] = rows[c * 4 + r];
    world[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
  }
}

bool AxisScaled(double x, double y, double z) {
  const double squared = x * x + y * y + z * z;
  return squared < 0.999 || squared > 1.001;
}

// Whether a matrix of the list has an axis whose squared length lies outside 0.999 to 1.001:
// the frame's world for a rigid list, every skinning matrix of the list for the others.
bool ListScaled(const ModelFrame* frame, const ModelBaseTriangleList* list, const float world[16]) {
  if (list->type == kModelListRigid) {
    for (int a = 0; a < 3; ++a)
      if (AxisScaled(world[a * 4], world[a * 4 + 1], world[a * 4 + 2])) return true;
    return false;
  }
  const bool doubles = GetModelDrawSettings().double_matrix_mode != 0;
  // A number outside the frame's matrix pointer list names no matrix (as in the skinning).
  const int table = frame->base != nullptr ? frame->base->skinning_matrix_count : 0;
  for (int k = 0; k < list->matrix_count && k < kModelMaxListMatrices; ++k) {
    const int number = list->matrix_numbers[k];
    if (frame->matrix_pointers == nullptr || number < 0 || number >= table) continue;
    const void* m = frame->matrix_pointers[number];
    if (m == nullptr) continue;
    for (int a = 0; a < 3; ++a) {
      const bool scaled = doubles ? AxisScaled(static_cast<const Matrix4x3D*>(m)->m[0][a],
                                               static_cast<const Matrix4x3D*>(m)->m[1][a],
                                               static_cast<const Matrix4x3D*>(m)->m[2][a])
                                  : AxisScaled(static_cast<const Matrix4x3F*>(m)->m[0][a],
                                               static_cast<const Matrix4x3F*>(m)->m[1][a],
                                               static_cast<const Matrix4x3F*>(m)->m[2][a]);
      if (scaled) return true;
    }
  }
  return false;
}

// A colour channel x 255, truncated, held to 0 to 255 (0 for a value that is not a number).
uint8_t MaterialByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// The graph a model texture shows, when the device holds a texture for it; else 0.
uint32_t StageGraph(const ModelTexture* texture) {
  if (texture == nullptr) return 0;
  const HandleValue graph = MV1_GraphOfTexture(texture);
  return MV1_D3D9_GraphTexture(graph) != nullptr ? static_cast<uint32_t>(graph) : 0;
}

uint32_t HandleWord(HandleValue graph) {
  return graph > 0 && MV1_D3D9_GraphTexture(graph) != nullptr ? static_cast<uint32_t>(graph) : 0;
}

void Clamped(int sampler) {
  Graphics_D3D9_StateCache_SetTextureAddressModeUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
}

HandleValue WhiteGraph() {
  if (GetModelDefaultTextures().white < 0) {
    MV1_CreateDefaultTextures();
    Graphics_D3D9_BeginSceneIfNeeded();
  }
  return GetModelDefaultTextures().white;
}

// Unbinds the shaders and the buffers and selects the vertex format of memory vertices.
void MemoryVertices(uint32_t format) {
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetFVF(format);
}

// The device world matrix of a list: the frame's for a rigid list, else the identity (skinned
// vertices are already in world space).
void ListWorld(const ModelFrame* frame, const ModelBaseTriangleList* list, float world[16]) {
  if (list->type == kModelListRigid) {
    FrameWorld(frame, world);
    SetWorldMatrixToDevice(world);
    g_identity_world = 0;
    return;
  }
  std::memcpy(world, kIdentity4, sizeof kIdentity4);
  if (g_identity_world == 0) {
    SetWorldMatrixToDevice(kIdentity4);
    g_identity_world = 1;
  }
}

const ModelTriangleList* ModelListOf(const ModelFrame* frame, const ModelBaseTriangleList* list) {
  const ModelHandleData* model = frame->model;
  if (model->triangle_lists == nullptr) return nullptr;
  return &model->triangle_lists[list - model->base->triangle_lists];
}

}  // namespace d3d9_model_processor_detail

using namespace d3d9_model_processor_detail;

void MV1_D3D9_SetTextureSampler(const ModelTexture* texture, int sampler) {
  if (texture == nullptr) return;
  Graphics_D3D9_StateCache_SetTextureAddressModeUVW(texture->address_u, texture->address_v, D3DTADDRESS_CLAMP,
                                                    sampler);
  // Minification (17), magnification (16) and mip (18) filters of each filter mode: nearest and
  // bilinear read the top level alone; anisotropic minifies anisotropically between mip levels
  // and magnifies linearly. A mode past those reads as bilinear.
  int minify = D3DTEXF_LINEAR, magnify = D3DTEXF_LINEAR, mip = D3DTEXF_NONE;
  if (texture->filter_mode == 0) {
    minify = magnify = D3DTEXF_POINT;
  } else if (texture->filter_mode == 2) {
    minify = D3DTEXF_ANISOTROPIC;
    mip = D3DTEXF_LINEAR;
  }
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 17, minify);
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 16, magnify);
  Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 18, mip);
}

void MV1_D3D9_DrawListOnProcessor(const D3D9MeshPass& pass, ModelBaseTriangleList* list) {
  ModelFrame* frame = pass.mesh->frame;
  float world[16];
  if (list->type == kModelListRigid) ListWorld(frame, list, world);
  if (*pass.installed != kD3D9FixedMeshTextures) {
    MV1_D3D9_SetupMeshTexturesFixedFunction(pass.blend, pass.mesh, pass.specular);
    *pass.installed = kD3D9FixedMeshTextures;
  }
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  if (list->type != kModelListRigid) ListWorld(frame, list, world);
  // A list whose vertices cannot be had is not drawn.
  if (!MV1_D3D9_SkinOnProcessor(frame->base, list, frame, ModelListOf(frame, list))) return;
  const ModelMaterial& x = *pass.mesh->material;
  const int type = x.base != nullptr ? x.base->type : 0;
  if (type == 1 || type == 2) {
    D3D9ToonLight lights[kD3D9Lights];
    const D3D9ToonInputs in = MV1_D3D9_GatherToonInputs(pass.mesh, lights, kD3D9Lights);
    const float(*matrix)[4] = list->type == kModelListRigid ? reinterpret_cast<const float(*)[4]>(world) : nullptr;
    MV1_D3D9_ComputeToonVertexLighting(list, in, ListScaled(frame, list, world) ? 1 : 0, matrix);
  }
  // Sets beyond the formats the memory vertices have are not drawn.
  const uint32_t format = MV1_D3D9_SoftwareVertexFormat(list->mesh->texcoord_count);
  if (format == 0) return;
  MemoryVertices(format);
  D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(list->vertex_count),
                                 static_cast<uint32_t>(list->main_index_count / 3), list->main_indices, D3DFMT_INDEX16,
                                 MV1_D3D9_SoftwareVertices(list), static_cast<uint32_t>(MV1_D3D9_SoftwareStride(list)));
  ++GetD3D9DrawState().draw_calls;
}

void MV1_D3D9_DrawOutlineOnProcessor(const D3D9MeshPass& pass, ModelBaseTriangleList* list, float width) {
  ModelFrame* frame = pass.mesh->frame;
  float world[16];
  ListWorld(frame, list, world);
  if (*pass.installed != kD3D9FixedOutlineTextures) {
    MV1_D3D9_SetupOutlineTexturesFixedFunction(pass.blend, pass.mesh);
    *pass.installed = kD3D9FixedOutlineTextures;
  }
  Graphics_D3D9_StateCache_ClearVertexShader(0);
  Graphics_D3D9_StateCache_ClearPixelShader(0);
  // The memory vertices as this draw's normal pass placed them; when that pass did not (switched
  // off, or drawn by the model shaders) they are placed and skinned here first, so the outline
  // is not drawn where an earlier draw, or none, left them.
  if (list->skinned_this_draw == 0 && !MV1_D3D9_SkinOnProcessor(frame->base, list, frame, ModelListOf(frame, list)))
    return;
  if (!MV1_D3D9_AllocOutlineVertices(list)) return;
  const uint8_t* from = MV1_D3D9_SoftwareVertices(list);
  uint8_t* to = MV1_D3D9_OutlineVertices(list);
  const int stride = MV1_D3D9_SoftwareStride(list);
  const float* c = pass.mesh->material->outline_color;
  // Blue, green, red (each channel x 255, truncated; a colour past 0 to 1 is held at the ends),
  // alpha.
  const uint8_t colour[4] = {MaterialByte(c[2]), MaterialByte(c[1]), MaterialByte(c[0]), 255};
  for (int k = 0; k < list->vertex_count; ++k) {
    float p[6];
    std::memcpy(p, from + static_cast<size_t>(k) * stride, sizeof p);
    const float moved[3] = {p[0] + width * p[3], p[1] + width * p[4], p[2] + width * p[5]};
    uint8_t* v = to + static_cast<size_t>(k) * kOutlineStride;
    std::memcpy(v, moved, sizeof moved);
    std::memcpy(v + 12, colour, 4);
  }
  MemoryVertices(kOutlineFormat);
  D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(list->vertex_count),
                                 static_cast<uint32_t>(list->second_index_count / 3), list->second_indices,
                                 D3DFMT_INDEX16, to, kOutlineStride);
  ++GetD3D9DrawState().draw_calls;
}

void MV1_D3D9_ClearIdentityWorldMark() { g_identity_world = 0; }

D3D9ToonInputs MV1_D3D9_GatherToonInputs(const ModelMesh* mesh, D3D9ToonLight* lights, int capacity) {
  // The values the back end's material and light setters put in the vertex registers (material
  // colours and power in 11 to 13, the scene's ambient in 1, per light its colours and the
  // ambient product), read from the mirror of the device state, which also holds the lights
  // past those that have registers.
  const D3D9StateCache& cache = GetD3D9StateCache();
  const D3DMATERIAL9& m = cache.material;
  D3D9ToonInputs in{};
  const ModelMaterial& x = *mesh->material;
  in.material_type = x.base != nullptr ? x.base->type : 0;
  const float diffuse[4] = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
  const float specular[4] = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
  for (int c = 0; c < 4; ++c) {
    in.diffuse[c] = MaterialByte(diffuse[c]);
    in.specular[c] = MaterialByte(specular[c]);
  }
  in.scene_ambient[0] = cache.ambient[0] * m.ambient.r + m.emissive.r;
  in.scene_ambient[1] = cache.ambient[1] * m.ambient.g + m.emissive.g;
  in.scene_ambient[2] = cache.ambient[2] * m.ambient.b + m.emissive.b;
  in.power = m.power;
  const MatrixD& view = GetViewMatrixD();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) in.view[r][c] = static_cast<float>(view.m[r * 4 + c]);
  in.sphere_map = x.sphere_map >= 0 ? 1 : 0;
  int count = 0;
  if (GetLightingEnable() != 0) {
    for (int i = 0; i <= cache.highest_light && i < kD3D9Lights && count < capacity; ++i) {
      if (cache.light_enable[i] == 0) continue;
      const D3DLIGHT9& l = cache.lights[i];
      D3D9ToonLight& t = lights[count++];
      t.kind = static_cast<int>(l.type);
      t.position[0] = l.position.x, t.position[1] = l.position.y, t.position[2] = l.position.z;
      t.direction[0] = l.direction.x, t.direction[1] = l.direction.y, t.direction[2] = l.direction.z;
      t.cos_half_inner = std::cos(l.theta / 2.0f);
      t.cos_half_outer = std::cos(l.phi / 2.0f);
      t.diffuse[0] = l.diffuse.r, t.diffuse[1] = l.diffuse.g, t.diffuse[2] = l.diffuse.b;
      t.specular[0] = l.specular.r, t.specular[1] = l.specular.g, t.specular[2] = l.specular.b;
      t.ambient[0] = l.ambient.r * m.ambient.r, t.ambient[1] = l.ambient.g * m.ambient.g;
      t.ambient[2] = l.ambient.b * m.ambient.b;
      t.attenuation[0] = l.attenuation0, t.attenuation[1] = l.attenuation1, t.attenuation[2] = l.attenuation2;
    }
  }
  in.light_count = count;
  in.lights = lights;
  return in;
}

void MV1_D3D9_SetupMeshTexturesFixedFunction(D3D9BlendInfo* blend, ModelMesh* mesh, int specular) {
  const ModelHandleData* model = mesh->frame->model;
  const ModelMaterial& x = *mesh->material;
  const int type = x.base != nullptr ? x.base->type : 0;
  const bool toon = type == 1 || type == 2;
  // Toon materials carry their specular in the vertices' second colour, added by a stage.
  Graphics_D3D9_StateCache_SetSpecularEnable(toon ? 0 : specular);
  const ModelTexture* first = x.texture_count >= 1 ? MV1_D3D9_TextureAt(model, x.first_texture) : nullptr;
  // The texture-coordinate transform of the first four stages: the frame's, with the first
  // texture's scales on its diagonal when they differ from 1.
  const ModelFrame& frame = *mesh->frame;
  if (first != nullptr && (std::fabs(first->scale_u - 1.0f) > 1e-4f || std::fabs(first->scale_v - 1.0f) > 1e-4f)) {
    float m[16];
    std::memcpy(m, frame.texture_transform != 0 ? frame.texture_matrix : kIdentity4, sizeof m);
    m[0] *= first->scale_u;
    m[5] *= first->scale_v;
    SetIndexedMatrixToDevice(1, m, -1);
  } else {
    SetIndexedMatrixToDevice(frame.texture_transform, frame.texture_matrix, -1);
  }
  D3D9ModelStageInputs in{};
  in.type = type;
  in.texture_count = x.texture_count;
  in.white = static_cast<uint32_t>(WhiteGraph());
  in.diffuse = StageGraph(first);
  MV1_D3D9_SetTextureSampler(first, 0);
  int next = 1;
  if (!toon && x.texture_count >= 2) {
    const ModelTexture* second = MV1_D3D9_TextureAt(model, x.second_texture);
    in.second = StageGraph(second);
    MV1_D3D9_SetTextureSampler(second, 1);
    next = 2;
  }
  in.second_layer_blend = x.second_layer_blend;
  in.sphere_map = x.sphere_map;
  in.sphere_mode = x.sphere_mode;
  in.diffuse_gradation_blend = x.diffuse_gradation_blend;
  in.specular_gradation_blend = x.specular_gradation_blend;
  in.temp_register = GetD3D9BackendState().temp_register;
  in.factor = blend->texture_factor;
  in.blend_mode = MV1_ModelBlendMode(mesh, false);
  if (toon) {
    const ModelToonImages images = MV1_ToonImages(model, x);
    if (type == 2 && x.sphere_map >= 0 && x.sphere_mode != 3) {
      in.sphere = HandleWord(images.sphere);
      Clamped(1);
      next = 2;
    }
    // A gradation without a texture of its own takes the built-in one of its number.
    in.diffuse_gradation = HandleWord(x.diffuse_gradation < 0 ? MV1_GetDefaultGradationTexture(x.diffuse_gradation)
                                                              : images.diffuse_gradation);
    Clamped(next);
    const bool builtin = x.specular_gradation < 0 || (x.specular_gradation_blend == 1 && in.temp_register == 0);
    in.specular_gradation = HandleWord(builtin ? MV1_GetDefaultGradationTexture(x.specular_gradation)
                                               : images.specular_gradation);
    if (type == 1) Clamped(next + 1);
  }
  MV1_D3D9_FixedFunctionStages(in, blend);
  // The stages reach the device whether or not it could draw with shaders.
  Graphics_D3D9_StateCache_SetBlendInfo(blend, 0, 1, 0);
}

void MV1_D3D9_SetupOutlineTexturesFixedFunction(D3D9BlendInfo* blend, ModelMesh* mesh) {
  MV1_D3D9_FixedFunctionOutlineStages(static_cast<uint32_t>(WhiteGraph()), blend->texture_factor,
                                      MV1_ModelBlendMode(mesh, false), blend);
  Graphics_D3D9_StateCache_SetBlendInfo(blend, 0, 1, 0);
}

void MV1_D3D9_DrawMeshOnProcessor(ModelMesh* mesh, int selection) {
  ModelShaderSelection codes{};
  D3D9BlendInfo blend{};
  int specular = 0;
  if (!MV1_D3D9_SetupMeshMaterial(&codes, &blend, mesh, &specular)) return;
  ModelBaseMesh* base_mesh = mesh->base;
  for (int i = 0; i < base_mesh->list_count; ++i) base_mesh->lists[i].skinned_this_draw = 0;
  int installed = kD3D9NoTextures;
  const D3D9MeshPass pass{mesh, &blend, specular, &installed};
  ModelHandleData* model = mesh->frame->model;
  auto drawn = [&](int i) {
    const int16_t type = base_mesh->lists[i].type;
    return (selection < 0 || i == selection) && type >= kModelListRigid && type <= kModelListProcessor;
  };
  if (model->normal_pass_off == 0)
    for (int i = 0; i < base_mesh->list_count; ++i)
      if (drawn(i)) MV1_D3D9_DrawListOnProcessor(pass, &base_mesh->lists[i]);
  const ModelMaterial& x = *mesh->material;
  if (model->outline_off != 0 || x.base == nullptr || (x.base->type != 1 && x.base->type != 2) ||
      MV1_DrawingIntoShadowMap())
    return;
  if (x.outline_width > 1e-6f || x.outline_min_width > 1e-6f) {
    D3D9BlendInfo outline{};
    const float width = MV1_OutlineWidth(mesh);
    MV1_D3D9_SetupOutlineMaterial(&outline, mesh, width);
    const D3D9MeshPass outline_pass{mesh, &outline, 0, &installed};
    for (int i = 0; i < base_mesh->list_count; ++i)
      if (drawn(i) && base_mesh->lists[i].second_index_count != 0)
        MV1_D3D9_DrawOutlineOnProcessor(outline_pass, &base_mesh->lists[i], width);
  }
  Graphics_D3D9_StateCache_SetLighting(GetLightingEnable() != 0 ? 1 : 0);
}

}  // namespace ZiDiv
